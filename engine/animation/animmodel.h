// animmodel.h: the animation model. An object that carries object
// information can hold a list of sequences; a sequence is a list of steps
// played one after the other; a step lasts a given time and holds atoms; an
// atom is one effect: a transform (rotate, scale, translate, shear) or the
// change of one drawing attribute.
//
// Records. AnimSequence, AnimStep and AnimAtom are zero-filled Handles
// (AnimNewSequence, AnimNewStep, AnimNewAtom); read them through AnimSeq,
// AnimStp and AnimAtm. Lists are singly linked through each record's first
// field, in the order of play (steps, atoms) or of start time (sequences).
// Names are UTF-16 Handles without a terminator. Times are seconds.
//
// Ownership: an object owns its sequence list (GrObjectHeader::sequences);
// a sequence owns its name and steps; a step owns its name and atoms.
//
// Validity: names are unique among an object's sequences and within a
// sequence's steps (compared exactly, case-sensitive); two automatic
// sequences of one object with the same conflict class never overlap in
// time (touching is fine); a sequence handed over from a file has steps.
//
// Every operation answers 0 or an AnimStatus (or kErrMemory). A refused
// change leaves the record as it was, except where an operation says so.
// Everything here runs on the engine's UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// ---- codes ----------------------------------------------------------------------------

enum AnimStatus : int {
  kAnimError = 700,            // missing record or argument, unknown command
  kAnimWrongClass = 701,       // the atom is of the other class
  kAnimWrongAttr = 702,        // the attribute kind does not take this value
  kAnimWrongTransform = 703,   // the transform kind does not take this operation
  kAnimIllegalValue = 704,     // value out of range
  kAnimNotAnObject = 705,      // the object carries no object information
  kAnimOverlap = 706,          // automatic sequences of one object would overlap
  kAnimNameUsed = 707,
  kAnimEmpty = 708,            // the sequence has no steps
  kAnimIllegalParameter = 709, // negative repeat count
  kAnimRelativeColor = 710,
};
// The message of a status is string 9000 + status.

// Sequence flags.
constexpr uint32_t kSeqConflictClass = 0x4;
constexpr uint32_t kSeqUnlisted = 0x8;
constexpr uint32_t kSeqGroup = 0x10;
constexpr uint32_t kSeqDisabled = 0x20;
constexpr uint32_t kSeqShiftable = 0x40;
constexpr uint32_t kSeqOnDemand = 0x1000;

// Sequence classes (AnimSequenceClass), also the masks of the queries.
constexpr int32_t kSeqClassOnDemand = 1;
constexpr int32_t kSeqClassAutomatic = 2;
constexpr int32_t kSeqClassDisabled = 4;

// Atom classes and flags.
constexpr int32_t kAtomTransform = 1;
constexpr int32_t kAtomAttribute = 2;
constexpr uint32_t kAtomRelative = 0x1;
constexpr uint32_t kAtomStartGiven = 0x2;
constexpr uint32_t kAtomPercent = 0x4;
constexpr uint32_t kAtomTargetGiven = 0x8;

enum AnimTransformKind : int32_t { kAnimRotate = 1, kAnimScale = 2, kAnimTranslate = 3, kAnimShear = 4 };
enum AnimApplyTo : int32_t { kApplyElements = 1, kApplyPatterns = 2, kApplyAll = 3 };

enum AnimAttrKind : int32_t {
  kAttrHighlightColor = 1,
  kAttrVisibility = 2,
  kAttrInteractivity = 3,
  kAttrStrokeWidth = 4,
  kAttrStrokeColor = 5,
  kAttrFillColor = 6,
  kAttrTextColor = 7,
  kAttrTextFont = 8,
  kAttrInteger9 = 9,
  kAttrTextSize = 10,
  kAttrRasterIntensity = 11,
};
enum AnimAttrValueClass : int32_t {
  kValueNone = -1,
  kValueInteger = 1,
  kValueFloat = 2,
  kValueColor = 3,
  kValueFlag = 4,
};
// The value class of an attribute kind (-1 for codes outside 1-11).
int32_t AnimAttrValueClass(int32_t kind);

// ---- records -----------------------------------------------------------------------------

struct AnimSequence {
  Handle next;
  Handle steps;
  GrObjectHandle object;  // set when attached
  Handle name;
  double start;           // seconds from the start of play; -1 on demand only
  int32_t repeat;         // repeats after the first play; never negative
  uint8_t mode;           // 1 spatial (4x4 matrix), 0 planar (3x3 matrices)
  uint8_t restore;        // non-zero: the effect is removed after the last play
  uint32_t flags;
  double referenceTime;   // measuring base of an on-demand sequence; 0
  uint8_t active;         // player: the first step began
  int32_t iteration;      // player: number of the current play, 0 reset
};

struct AnimStep {
  Handle next;
  Handle atoms;
  Handle sequence;
  Handle name;
  double duration;      // 0: an instant step
  uint8_t running;      // player: between the begin and end events
  int32_t beginSerial;  // player: serial of the event that began it
};

// An attribute value by class: integer (kept as i16 by the run time), f32,
// colour (three channels 0-255), flag byte. A percentage is an f32.
struct AnimValue {
  int32_t i;
  float f;
  uint16_t rgb[3];
  uint8_t flag;
};

// Rotate: centre x y z, axis point x y z, angle (radians). Scale: centre,
// factors. Translate: offset. Shear: centre, first value, second value.
struct AnimBlock {
  float v[7];
};

struct AnimAtom {
  Handle next;
  Handle step;
  int32_t atomClass;    // kAtomTransform or kAtomAttribute; 0 unset
  uint32_t flags;
  double stepStart;     // absolute start of the owning step (AnimSetStepTimes)
  double stepDuration;  // of the owning step (AnimSetStepDuration)
  int32_t kind;         // AnimTransformKind or AnimAttrKind
  // attribute atoms
  AnimValue startValue, targetValue, currentValue;
  // transform atoms
  int32_t applyTo;
  AnimBlock startBlock, targetBlock, currentBlock;
};

inline AnimSequence* AnimSeq(Handle h) { return static_cast<AnimSequence*>(SL_HandleData(h)); }
inline AnimStep* AnimStp(Handle h) { return static_cast<AnimStep*>(SL_HandleData(h)); }
inline AnimAtom* AnimAtm(Handle h) { return static_cast<AnimAtom*>(SL_HandleData(h)); }

int AnimNewSequence(Handle* out, uint8_t mode);
int AnimNewStep(Handle* out);
int AnimNewAtom(Handle* out);

// ---- names ----------------------------------------------------------------------------------

// The name of a record's name Handle (empty when none).
std::u16string_view AnimNameOf(Handle name);
// Copies at most max characters of the sequence's name into out and
// terminates it (out holds max + 1); empty when unnamed.
void AnimGetSequenceName(char16_t* out, Handle sequence, int32_t max);

// ---- atom setters ----------------------------------------------------------------------------
// Each answers 0 and does nothing for a null atom; each checks the class
// (701) before the kind. The attribute value setters set flag 0x2 (from) or
// 0x8 (to) and clear 0x4; the percent setters set 0x4 as well; the
// transform setters leave the flags alone. "Ignored" kinds answer 0 with no
// change.

// Class 2, values cleared, kind stored; 702 above 11 or below 0.
int AnimSetAttrAtom(Handle atom, int32_t kind);
// Kinds 8, 9; 704 below 0; kinds 1-7, 10, 11 ignored; 702 otherwise.
int AnimSetIntFrom(Handle atom, int32_t value);
// Kinds 2, 3 (-1, 0 or 1) and 8, 9 (0 or more); 704 out of range; other
// kinds 1-11 ignored; 702 for 0 or above 11.
int AnimSetIntTo(Handle atom, int32_t value);
// Kinds 2, 3; other kinds 1-11 ignored; 702 otherwise.
int AnimSetFlagTo(Handle atom, uint8_t value);
// Kinds 4, 10, 11; other kinds 1-11 ignored; 702 otherwise.
int AnimSetFloatFrom(Handle atom, float value);
int AnimSetFloatTo(Handle atom, float value);
// Kinds 4, 10 (0 or more) and 5, 6, 7, 11 (0 to 100); 704 out of range;
// kinds 1, 2, 3, 8, 9 ignored; 702 otherwise.
int AnimSetPercentFrom(Handle atom, float percent);
int AnimSetPercentTo(Handle atom, float percent);
// Colour kinds (1, 5, 6, 7); 702 otherwise.
int AnimSetColorFrom(Handle atom, const uint16_t rgb[3]);
int AnimSetColorTo(Handle atom, const uint16_t rgb[3]);
// Flag 0x1; 710 for the colour kinds of class 2; 700 for a null atom.
int AnimSetRelative(Handle atom);
// Class 1, values cleared, kind and apply-to stored.
int AnimSetTransformAtom(Handle atom, int32_t kind, int32_t applyTo);
// Rotate only (703 otherwise): centre and axis point go into both blocks.
int AnimSetRotateCenter(Handle atom, const FloatPoint3D* point);
int AnimSetRotateAxis(Handle atom, const FloatPoint3D* point);
int AnimSetRotateAngles(Handle atom, float start, float target);
int AnimSetScaleCenter(Handle atom, const FloatPoint3D* point);
int AnimSetScaleFactors(Handle atom, const FloatPoint3D* start, const FloatPoint3D* target);
int AnimSetTranslation(Handle atom, const FloatPoint3D* start, const FloatPoint3D* target);
int AnimSetShearCenter(Handle atom, const FloatPoint3D* point);
// Each pair: first, second shear value.
int AnimSetShearValues(Handle atom, const float start[2], const float target[2]);

// ---- atoms and steps --------------------------------------------------------------------------

// Appends the atom to the step and links it; 700 when either is missing.
int AnimAppendAtom(Handle atom, Handle step);
// Removes and frees the n-th atom (1-based); 700 when there is none.
int AnimRemoveAtom(Handle step, int32_t n);
void AnimDisposeAtoms(Handle step);
// Deep-copies the source step's atoms onto the end of the target's list.
int AnimCopyAtoms(Handle sourceStep, Handle targetStep);
int32_t AnimCountAtoms(Handle step);

// 707 when the step has no name or its name is used in the sequence;
// appends; in an attached sequence a conflict unlinks it again (706).
int AnimAppendStep(Handle sequence, Handle step);
// Unlinks the step from the sequence and frees it.
int AnimRemoveStep(Handle step, Handle sequence);
// Unlinks the n-th step (1-based) without freeing it; null when none.
Handle AnimUnlinkStep(Handle sequence, int32_t n);
void AnimDisposeStep(Handle step);
// Name and atoms copied, the copies appended to the target sequence.
int AnimCopySteps(Handle sourceSequence, Handle targetSequence);
// 700 for a missing argument; another step's name in the same sequence 707.
int AnimSetStepName(Handle step, std::u16string_view name);
// A zero duration on a step without atoms removes and frees the step.
// Otherwise stores it (in an attached sequence a longer duration that makes
// a conflict is restored, 706); every atom then takes the duration, with
// flag 0x2 set for a non-zero duration and cleared for 0.
int AnimSetStepDuration(Handle step, double seconds);
double AnimGetStepDuration(Handle step);
// Gives every atom of each step its step's absolute start, from t.
void AnimSetStepTimes(Handle sequence, double t);
// Splits timed flag-only steps, drops empty instant steps (not in a group
// sequence) and re-applies the duration.
int AnimNormaliseStep(Handle step);

// ---- sequences ------------------------------------------------------------------------------

// 4 disabled, else 1 on demand, else 2.
int32_t AnimSequenceClass(Handle sequence);
bool AnimIsAutomatic(const AnimSequence* s);
bool AnimIsOnDemand(const AnimSequence* s);
// Sum of the step durations.
double AnimSequenceDuration(Handle sequence);

int AnimSetSequenceName(Handle sequence, std::u16string_view name);
// Checks conflicts when attached (restoring the old start, 706); lays out
// the step times from the new start (from 0 for -1).
int AnimSetSequenceStart(double seconds, Handle sequence);
// 709 negative, 700 missing; conflicts restore the old count (706).
int AnimSetSequenceRepeat(Handle sequence, int32_t count);
int AnimSetRestore(Handle sequence, uint8_t value);
int AnimSetDisabled(Handle sequence, bool on);
// Re-applies the start and normalises every step.
int AnimResetSequence(Handle sequence);
// 1-based position of the first automatic sequence of the object that
// overlaps the given one, or -1.
int32_t AnimFindConflict(Handle sequence, GrObjectHandle object);

// Attaches a named sequence to an object that can be animated, ordered by
// start (stable). A null object makes a free-standing list in *list (a
// reader's list before its object exists): then the object checks and the
// id change are skipped. See the implementation for the steps.
int AnimAttachSequence(GrObjectHandle object, Handle sequence, Handle* list = nullptr);
// Hands a list read from a file to a new object: 705 when it cannot be
// animated, 708 for a first sequence without steps, 700 when the object
// has sequences already (the list is then not taken).
int AnimSetObjectSequences(Handle list, GrObjectHandle object);
// Unlinks the sequence from the object and frees it.
int AnimRemoveSequence(Handle sequence, GrObjectHandle object);
void AnimRemoveObjectSequences(GrObjectHandle object);
void AnimDisposeSequence(Handle sequence);
void AnimDisposeSequenceList(Handle first);
// Deep copies, in order, linked to the target; a failure removes every
// sequence of the target again.
int AnimCopyObjectSequences(GrObjectHandle source, GrObjectHandle target);

// ---- lookups ------------------------------------------------------------------------------------

Handle AnimFindSequence(GrObjectHandle object, std::u16string_view name);
Handle AnimGetSequenceAt(GrObjectHandle object, int32_t n);  // 1-based
int32_t AnimCountObjectSequences(GrObjectHandle object);
bool ObjectCanBeAnimated(GrObjectHandle object);
// Any object of the list or its sub-lists has sequences.
bool ListHasAnimations(GrObjectHandle first);
// Any sequence in the tree has that mode byte or the group flag.
bool AnimTreeHasMode(GrObjectHandle first, uint8_t mode);

// ---- commands and moves -----------------------------------------------------------------------

// Commands of AnimControlObjectSequences.
enum AnimCommand : int32_t {
  kAnimCmdClearRunState = 1,
  kAnimCmdFollowTransform = 2,  // argument: 1 spatial, 0 planar
  kAnimCmdReset = 3,
  kAnimCmdDeactivate = 5,
  kAnimCmdShiftStart = 6,       // f64 shift, shiftable sequences only
  kAnimCmdChangeStart = 7,      // f64 time
  kAnimCmdPlayMode = 16,        // i32: 2 automatic, 4 on demand, 8 disabled
  kAnimCmdStepTimes = 17,       // f64 time
};
// One command on every sequence of the object, in list order; the first
// error ends it. `number` carries the f64 argument, `integer` the others.
int AnimControlObjectSequences(GrObjectHandle object, int32_t command, double number,
                               int32_t integer);
// Adds the offset to the centres and axis points of the transform atoms of
// the object's planar sequences; 703 stops at an unknown kind.
int AnimMoveObjectSequences(GrObjectHandle object, double dx, double dy, double dz);
// Moves a start by a shift (on-demand starts stay; 704 below 0) and
// changes it (-1 or 0 and more; 704 otherwise), without a conflict check.
int AnimShiftSequenceStart(double shift, Handle sequence);
int AnimChangeSequenceStart(Handle sequence, double t);

// Where changes of a named sequence's start and play mode are recorded
// (the override list of the nearest 3D model): code 1 shift, 2 new start,
// 4 on demand, 8 disabled, with the value. Null (the default): nothing is
// recorded. `always` is set for the disabled flag, which records even
// while recording is suspended.
using AnimOverrideProc = void (*)(GrObjectHandle object, Handle sequence, int32_t code,
                                  double value, bool always);
void AnimSetOverrideProc(AnimOverrideProc proc);

// ---- interpolation ------------------------------------------------------------------------------

// a..b' over d at t (b' = a + b for a relative atom): a for d <= 0, b' past d.
float AnimInterpolateFloat(float a, float b, bool relative, double t, double d);
// Evaluate an attribute atom at local time t of a step of duration d into
// the value it reads and writes. A negative t changes nothing. See the
// implementation for the rules of each class.
int AnimEvalFloatAttr(Handle atom, float* value, double t, double d);
int AnimEvalIntAttr(Handle atom, int16_t* value, double t, double d);
int AnimEvalColorAttr(Handle atom, uint16_t rgb[3], double t, double d);
int AnimEvalFlagAttr(Handle atom, int16_t* value, double t, double d);
// Evaluates a transform atom's current block at t and multiplies its 2D
// (3D) transform onto m (m = m x M); 703 for a kind without one (m is
// left as it was).
int AnimTransformMatrix3(Matrix3* m, double t, double d, Handle atom);
int AnimTransformMatrix4(Matrix4* m, double t, double d, Handle atom);
