// animmodel.cpp: the records, their setters, the structure operations, the
// conflict rule and the normalising of sequences.
#include "engine/animation/animmodel.h"

#include <cstring>
#include <string>

#include "base/qorassert.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/resource/osresource.h"

namespace {

// Null until AnimSetOverrideProc installs a callback; while it is null, Record does nothing and
// the edits themselves still go through.
AnimOverrideProc gOverride = nullptr;

// Reports an edit to the callback. Sequences with no object or no name are left out, so edits made
// while a sequence is still being built go unreported. The callers here pass code 1 with a shift,
// 2 with a start time, 4 for on demand and 8 for disabled.
void Record(GrObjectHandle obj, Handle seq, int32_t code, double value, bool always) {
  if (gOverride && obj && AnimSeq(seq)->name) gOverride(obj, seq, code, value, always);
}

int NewRecord(int32_t size, Handle* out) {
  *out = nullptr;
  return SL_NewClearHandle(size, out);
}

// Replaces the name held in a slot; an empty name leaves the slot null. The new copy is made
// before the old handle goes, so a failed allocation keeps the old name, and `name` may even be a
// view into the handle being replaced.
int SetName(Handle* slot, std::u16string_view name) {
  Handle h = nullptr;
  if (!name.empty()) {
    int status = SL_NewHandleFromBytes(int32_t(name.size() * sizeof(char16_t)), &h, name.data());
    if (status != kNoErr) return status;
  }
  SL_DisposeHandle(*slot);
  *slot = h;
  return kNoErr;
}

bool IsColorKind(int32_t kind) { return AnimAttrValueClass(kind) == kValueColor; }

// Start and end of an automatic sequence: e = (r + 1) x T + s.
void Interval(const AnimSequence* s, Handle seq, double* start, double* end) {
  *start = s->start;
  *end = (s->repeat + 1.0) * AnimSequenceDuration(seq) + s->start;
}

// The 1-based position in the list from `first` of the first automatic
// sequence that overlaps `seq`, or -1.
int32_t ConflictInList(Handle seq, Handle first) {
  // Disabled and on-demand sequences have no fixed place in time, so they neither cause nor meet a
  // conflict. The list need not contain `seq`, which lets AnimAttachSequence ask before it links
  // anything.
  const AnimSequence* s = AnimSeq(seq);
  if (!s || !AnimIsAutomatic(s)) return -1;
  double a = 0, b = 0;
  // With start 1, steps that total 1.5 s and a repeat of 2, the interval is 1 to (2 + 1) x 1.5 + 1
  // = 5.5.
  Interval(s, seq, &a, &b);
  int32_t pos = 0;
  for (Handle r = first; r; r = AnimSeq(r)->next) {
    ++pos;
    const AnimSequence* o = AnimSeq(r);
    if (r == seq || !AnimIsAutomatic(o)) continue;
    // Two sequences compete when their conflict-class bits are equal; those of different classes
    // may overlap freely.
    if ((o->flags & kSeqConflictClass) != (s->flags & kSeqConflictClass)) continue;
    double c = 0, d = 0;
    Interval(o, r, &c, &d);
    // The first two tests find an end of the other interval strictly inside this one, the third an
    // interval that covers this one. Touching ends are allowed: 0..2 and 2..4 pass, since 2 < 2
    // fails and c <= a fails. The two inequalities in the third test let an instant sequence sit
    // on an edge: 1..1 beside 1..3 passes because c == b, while 2..2 inside 1..3 conflicts.
    if ((a < c && c < b) || (a < d && d < b) || (c <= a && d >= b && c != b && d != a)) return pos;
  }
  return -1;
}

// The list a sequence is checked against: its object's, when attached.
Handle OwnerList(Handle seq) {
  GrObjectHandle obj = AnimSeq(seq)->object;
  return obj ? OBJ_Sequences(obj) : nullptr;
}

// A sequence without an object has no conflicts by definition, so the setters and step operations
// accept any timing while it is being built. AnimAttachSequence makes the check when it joins a
// list. The setters change the record first, call this, and put the old value back on a conflict,
// because the test reads the record itself.
bool HasConflict(Handle seq) {
  if (!AnimSeq(seq)->object) return false;
  return ConflictInList(seq, OwnerList(seq)) > 0;
}

// Frees an atom list.
void FreeAtoms(Handle atom) {
  while (atom) {
    Handle next = AnimAtm(atom)->next;
    SL_DisposeHandle(atom);
    atom = next;
  }
}

// Compares names exactly, case included. `self` is skipped, so an item may be given the name it
// already has. `steps` tells which record type the list holds, and it must match, as the links are
// read from that type.
bool NameUsedBySibling(Handle first, Handle self, std::u16string_view name, bool steps) {
  for (Handle h = first; h; h = steps ? AnimStp(h)->next : AnimSeq(h)->next) {
    if (h == self) continue;
    Handle n = steps ? AnimStp(h)->name : AnimSeq(h)->name;
    if (AnimNameOf(n) == name) return true;
  }
  return false;
}

// Unlinks `step` from its sequence's list; false when it is not there.
bool UnlinkFromSequence(Handle step) {
  // Clears the step's link but leaves its `sequence` field set; a caller that keeps the step must
  // clear that too, as AnimUnlinkStep does.
  Handle seq = AnimStp(step)->sequence;
  if (!seq) return false;
  Handle* link = &AnimSeq(seq)->steps;
  while (*link && *link != step) link = &AnimStp(*link)->next;
  if (!*link) return false;
  *link = AnimStp(step)->next;
  AnimStp(step)->next = nullptr;
  return true;
}

// Gives every atom of the step its duration and the matching flag 0x2.
void ApplyDurationToAtoms(Handle step, double d) {
  // The bit set here is the one MarkFrom sets for a start value. A later duration of 0 therefore
  // clears it even after a From setter ran, and a non-zero duration sets it with no start value
  // stored.
  for (Handle a = AnimStp(step)->atoms; a; a = AnimAtm(a)->next) {
    AnimAtom* at = AnimAtm(a);
    at->stepDuration = d;
    if (d != 0) at->flags |= kAtomStartGiven;
    else at->flags &= ~kAtomStartGiven;
  }
}

bool IsFlagAtom(const AnimAtom* a) {
  return a->atomClass == kAtomAttribute && AnimAttrValueClass(a->kind) == kValueFlag;
}

// The pause prefix of step names (string 4074).
std::u16string PausePrefix() {
  // An empty result means the string could not be loaded or is empty, and InsertPauseStep then
  // leaves the pause without a name.
  char16_t text[256] = {};
  if (OS_LoadStringResource(text, 4074) != kNoErr) return {};
  return text;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// 1 + the largest number that follows the prefix (ignoring case) in the
// names of the sequence's steps; 1 when none.
int32_t NextStepNumber(Handle seq, const std::u16string& prefix) {
  int32_t best = 0;
  for (Handle s = AnimSeq(seq)->steps; s; s = AnimStp(s)->next) {
    std::u16string_view n = AnimNameOf(AnimStp(s)->name);
    // A name that is just the prefix, or shorter, has no number to read. This test also keeps n[i]
    // in range in the comparison below.
    if (n.size() <= prefix.size()) continue;
    bool match = true;
    for (size_t i = 0; i < prefix.size() && match; ++i) match = Lower(n[i]) == Lower(prefix[i]);
    if (!match) continue;
    int64_t v = 0;
    size_t i = prefix.size();
    bool digits = false;
    // Reading stops at the first character that is not a digit: with the prefix "ab", the steps
    // "ab3" and "AB12x" give 3 and 12, so the result is 13. The limit on v ends the loop once nine
    // digits are read, so v stays at or below 999999999 and both the cast and the + 1 fit in 32
    // bits.
    while (i < n.size() && n[i] >= u'0' && n[i] <= u'9' && v < 100000000) {
      v = v * 10 + (n[i++] - u'0');
      digits = true;
    }
    if (digits && v > best) best = int32_t(v);
  }
  return best + 1;
}

// Inserts an empty step of duration d after `step` (AnimInsertPauseStep).
int InsertPauseStep(Handle step, double d) {
  // The step must belong to a sequence, since the numbering below walks that sequence's steps.
  Handle seq = AnimStp(step)->sequence;
  Handle pause = nullptr;
  int status = AnimNewStep(&pause);
  if (status != kNoErr) return status;
  const std::u16string prefix = PausePrefix();
  if (!prefix.empty()) {
    std::string num = std::to_string(NextStepNumber(seq, prefix));
    std::u16string name = prefix + std::u16string(num.begin(), num.end());
    status = SetName(&AnimStp(pause)->name, name);
    if (status != kNoErr) {
      AnimDisposeStep(pause);
      return status;
    }
  }
  AnimStp(pause)->duration = d;
  // The pause is linked by hand and not through AnimAppendStep, which adds at the end and refuses
  // a step without a name.
  AnimStp(pause)->sequence = seq;
  AnimStp(pause)->next = AnimStp(step)->next;
  AnimStp(step)->next = pause;
  // The conflict test needs the pause in the list to count its duration. When it fails, the pause
  // is unlinked before it is freed, so the list is as it was.
  if (HasConflict(seq)) {
    UnlinkFromSequence(pause);
    AnimDisposeStep(pause);
    return kAnimOverlap;
  }
  return kNoErr;
}

void ConvertIdsUpToLayer(GrObjectHandle obj) {
  // Starts with the object itself and climbs through its parents. The walk ends at the layer,
  // whose own id is left alone, or at an object without a parent.
  for (GrObjectHandle o = obj; o && OBJ_Type(o) != GROBJ_LAYER; o = OBJ_Header(o)->parent)
    if (Handle info = OBJ_Info(o)) ConvertAutoIdToObjId(info);
}

// The points of a transform atom that follow its object: centres and axis
// points, in both blocks. Translations have none. False for an unknown kind.
template <typename F>
bool ForEachPoint(AnimAtom* a, F f) {
  // A rotation has its centre at v[0..2] and its axis point at v[3..5], hence two points. Scale
  // and shear have just the centre; their v[3] onwards holds factors, which must not be moved like
  // positions. A translation is an offset, so it succeeds with nothing visited. `currentBlock` is
  // not touched.
  int points = 0;
  switch (a->kind) {
    case kAnimRotate: points = 2; break;
    case kAnimScale:
    case kAnimShear: points = 1; break;
    case kAnimTranslate: return true;
    default: return false;
  }
  for (AnimBlock* b : {&a->startBlock, &a->targetBlock})
    for (int p = 0; p < points; ++p) f(&b->v[3 * p]);
  return true;
}

}  // namespace

// ---- codes and records ---------------------------------------------------------------------------

int32_t AnimAttrValueClass(int32_t kind) {
  switch (kind) {
    case kAttrHighlightColor:
    case kAttrStrokeColor:
    case kAttrFillColor:
    case kAttrTextColor: return kValueColor;
    case kAttrVisibility:
    case kAttrInteractivity: return kValueFlag;
    case kAttrStrokeWidth:
    case kAttrTextSize:
    case kAttrRasterIntensity: return kValueFloat;
    case kAttrTextFont:
    case kAttrInteger9: return kValueInteger;
    default: return kValueNone;
  }
}

int AnimNewSequence(Handle* out, uint8_t mode) {
  // The record comes cleared, so a new sequence has start 0 and no flags, which AnimIsAutomatic
  // counts as automatic. It has no name yet, and AnimAttachSequence refuses it until it gets one.
  int status = NewRecord(sizeof(AnimSequence), out);
  if (status == kNoErr) AnimSeq(*out)->mode = mode;
  return status;
}
int AnimNewStep(Handle* out) { return NewRecord(sizeof(AnimStep), out); }
int AnimNewAtom(Handle* out) { return NewRecord(sizeof(AnimAtom), out); }

// The length comes from the handle's size, with no terminator stored: 6 bytes are 3 characters.
// The view points into the handle and is valid only until that name is replaced or disposed of.
std::u16string_view AnimNameOf(Handle name) {
  if (!name || SL_GetHandleSize(name) <= 0) return {};
  return {static_cast<const char16_t*>(SL_HandleData(name)),
          size_t(SL_GetHandleSize(name)) / sizeof(char16_t)};
}

// `max` counts characters without the terminator, so `out` must have room for max + 1. Longer
// names are cut: with max 4, "abcdef" becomes "abcd" and out[4] is 0. A null sequence gives an
// empty string.
void AnimGetSequenceName(char16_t* out, Handle sequence, int32_t max) {
  if (!out) return;
  out[0] = 0;
  if (!sequence || max <= 0) return;
  std::u16string_view n = AnimNameOf(AnimSeq(sequence)->name);
  const size_t count = n.size() < size_t(max) ? n.size() : size_t(max);
  std::memcpy(out, n.data(), count * sizeof(char16_t));
  out[count] = 0;
}

// ---- atom setters -----------------------------------------------------------------------------------

int AnimSetAttrAtom(Handle atom, int32_t kind) {
  // Call this before the value setters: it wipes all values and blocks, and the setters check the
  // class and kind it stores. Flags, step and timing are kept.
  if (!atom) return kNoErr;
  if (kind < 0 || kind > 11) return kAnimWrongAttr;
  AnimAtom* a = AnimAtm(atom);
  a->atomClass = kAtomAttribute;
  a->startValue = a->targetValue = a->currentValue = AnimValue{};
  a->applyTo = 0;
  a->startBlock = a->targetBlock = a->currentBlock = AnimBlock{};
  a->kind = kind;
  return kNoErr;
}

namespace {

// Common head of the value setters: 0 with *a set when the kind takes the
// value, 1 when the kind ignores it, else a status.
int CheckAttr(Handle atom, AnimAtom** a) {
  *a = AnimAtm(atom);
  // This tests the class alone. Whether the kind takes the value is for each setter to decide
  // after the call.
  return (*a)->atomClass == kAtomAttribute ? kNoErr : kAnimWrongClass;
}

// One percent bit serves both the start and the target value, so whichever setter ran last decides
// for the two. Give both ends in the same unit: a percent start followed by a plain float target
// leaves the bit clear.
void MarkFrom(AnimAtom* a, bool percent) {
  a->flags |= kAtomStartGiven;
  if (percent) a->flags |= kAtomPercent;
  else a->flags &= ~kAtomPercent;
}
void MarkTo(AnimAtom* a, bool percent) {
  a->flags |= kAtomTargetGiven;
  if (percent) a->flags |= kAtomPercent;
  else a->flags &= ~kAtomPercent;
}

bool InKinds(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds)
    if (k == kind) return true;
  return false;
}

int SetPercent(Handle atom, float percent, bool from) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckAttr(atom, &a)) return s;
  if (InKinds(a->kind, {kAttrStrokeWidth, kAttrTextSize})) {
    // Widths and text sizes may go above 100 percent, while the kinds in the next branch stop at
    // 100. Writing the test as a negated comparison also refuses NaN, for which every comparison
    // is false.
    if (!(percent >= 0)) return kAnimIllegalValue;
  } else if (InKinds(a->kind, {kAttrStrokeColor, kAttrFillColor, kAttrTextColor,
                               kAttrRasterIntensity})) {
    if (!(percent >= 0 && percent <= 100)) return kAnimIllegalValue;
  } else if (a->kind >= 1 && a->kind <= 9) {
    // The remaining kinds from 1 to 9 have no percent form. The call succeeds but stores nothing,
    // so a caller can't take success as proof that a value was set.
    return kNoErr;
  } else {
    return kAnimWrongAttr;
  }
  if (from) {
    a->startValue.f = percent;
    MarkFrom(a, true);
  } else {
    a->targetValue.f = percent;
    MarkTo(a, true);
  }
  return kNoErr;
}

int SetFloat(Handle atom, float value, bool from) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckAttr(atom, &a)) return s;
  // Known kinds of another value class are passed over with success and left unchanged; an atom
  // whose kind is outside 1 to 11 gets an error.
  if (AnimAttrValueClass(a->kind) != kValueFloat) return a->kind >= 1 && a->kind <= 11 ? kNoErr : kAnimWrongAttr;
  if (from) {
    a->startValue.f = value;
    MarkFrom(a, false);
  } else {
    a->targetValue.f = value;
    MarkTo(a, false);
  }
  return kNoErr;
}

int SetColor(Handle atom, const uint16_t rgb[3], bool from) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckAttr(atom, &a)) return s;
  // Stricter than the number setters: a kind that is not a colour is an error here, not a silent
  // success. `rgb` must not be null, as it is read without a test.
  if (!IsColorKind(a->kind)) return kAnimWrongAttr;
  AnimValue& v = from ? a->startValue : a->targetValue;
  for (int i = 0; i < 3; ++i) v.rgb[i] = rgb[i];
  if (from) MarkFrom(a, false);
  else MarkTo(a, false);
  return kNoErr;
}

int CheckTransform(Handle atom, int32_t kind, AnimAtom** a) {
  *a = AnimAtm(atom);
  // Transform kinds are numbered apart from attribute kinds, so the class has to be tested before
  // the kind means anything.
  if ((*a)->atomClass != kAtomTransform) return kAnimWrongClass;
  return (*a)->kind == kind ? kNoErr : kAnimWrongTransform;
}

// The blocks are laid out by kind. Rotate: centre at 0, axis point at 3, angle at 6. Scale: centre
// at 0, factors at 3. Shear: centre at 0, two values at 3 and 4. Translate: the offset at 0. The
// setters below and ForEachPoint must agree on these positions.
void PutPoint(AnimBlock* b, int at, const FloatPoint3D* p) {
  b->v[at] = p->x;
  b->v[at + 1] = p->y;
  b->v[at + 2] = p->z;
}

int SetCentre(Handle atom, int32_t kind, int at, const FloatPoint3D* p) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckTransform(atom, kind, &a)) return s;
  if (!p) return kAnimError;
  // The same point goes into both blocks, so the centre or axis point is equal at the start and at
  // the target.
  PutPoint(&a->startBlock, at, p);
  PutPoint(&a->targetBlock, at, p);
  return kNoErr;
}

}  // namespace

int AnimSetIntFrom(Handle atom, int32_t value) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckAttr(atom, &a)) return s;
  // Flag kinds are not handled here: they take a target but no start value, so this call succeeds
  // for them without storing anything.
  if (AnimAttrValueClass(a->kind) == kValueInteger) {
    if (value < 0) return kAnimIllegalValue;
    a->startValue.i = value;
    MarkFrom(a, false);
    return kNoErr;
  }
  return a->kind >= 1 && a->kind <= 11 ? kNoErr : kAnimWrongAttr;
}

int AnimSetIntTo(Handle atom, int32_t value) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckAttr(atom, &a)) return s;
  const int32_t c = AnimAttrValueClass(a->kind);
  if (c == kValueFlag) {
    // A flag target may be -1, 0 or 1. The byte stored below holds -1 as 255, because the cast to
    // uint8_t wraps.
    if (value < -1 || value > 1) return kAnimIllegalValue;
  } else if (c == kValueInteger) {
    if (value < 0) return kAnimIllegalValue;
  } else {
    return a->kind >= 1 && a->kind <= 11 ? kNoErr : kAnimWrongAttr;
  }
  a->targetValue.i = value;
  if (c == kValueFlag) a->targetValue.flag = uint8_t(value);
  MarkTo(a, false);
  return kNoErr;
}

int AnimSetFlagTo(Handle atom, uint8_t value) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckAttr(atom, &a)) return s;
  // Unlike AnimSetIntTo, this stores the byte as given, with no range check.
  if (AnimAttrValueClass(a->kind) != kValueFlag) return a->kind >= 1 && a->kind <= 11 ? kNoErr : kAnimWrongAttr;
  a->targetValue.flag = value;
  MarkTo(a, false);
  return kNoErr;
}

int AnimSetFloatFrom(Handle atom, float value) { return SetFloat(atom, value, true); }
int AnimSetFloatTo(Handle atom, float value) { return SetFloat(atom, value, false); }
int AnimSetPercentFrom(Handle atom, float percent) { return SetPercent(atom, percent, true); }
int AnimSetPercentTo(Handle atom, float percent) { return SetPercent(atom, percent, false); }
int AnimSetColorFrom(Handle atom, const uint16_t rgb[3]) { return SetColor(atom, rgb, true); }
int AnimSetColorTo(Handle atom, const uint16_t rgb[3]) { return SetColor(atom, rgb, false); }

// A null atom is an error here, whereas the value setters treat it as nothing to do. The class is
// tested together with the kind, because the same numbers on a transform atom mean something else
// and are accepted.
int AnimSetRelative(Handle atom) {
  if (!atom) return kAnimError;
  AnimAtom* a = AnimAtm(atom);
  if (a->atomClass == kAtomAttribute && InKinds(a->kind, {1, 5, 6, 7})) return kAnimRelativeColor;
  a->flags |= kAtomRelative;
  return kNoErr;
}

// The kind is stored unchecked. An unknown one shows up later as kAnimWrongTransform, from a
// setter or from the code that moves points. Like AnimSetAttrAtom, this clears earlier values, so
// it has to come before the setters.
int AnimSetTransformAtom(Handle atom, int32_t kind, int32_t applyTo) {
  if (!atom) return kNoErr;
  AnimAtom* a = AnimAtm(atom);
  a->atomClass = kAtomTransform;
  a->startValue = a->targetValue = a->currentValue = AnimValue{};
  a->startBlock = a->targetBlock = a->currentBlock = AnimBlock{};
  a->kind = kind;
  a->applyTo = applyTo;
  return kNoErr;
}

int AnimSetRotateCenter(Handle atom, const FloatPoint3D* p) { return SetCentre(atom, kAnimRotate, 0, p); }
int AnimSetRotateAxis(Handle atom, const FloatPoint3D* p) { return SetCentre(atom, kAnimRotate, 3, p); }
int AnimSetScaleCenter(Handle atom, const FloatPoint3D* p) { return SetCentre(atom, kAnimScale, 0, p); }
int AnimSetShearCenter(Handle atom, const FloatPoint3D* p) { return SetCentre(atom, kAnimShear, 0, p); }

int AnimSetRotateAngles(Handle atom, float start, float target) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckTransform(atom, kAnimRotate, &a)) return s;
  a->startBlock.v[6] = start;
  a->targetBlock.v[6] = target;
  return kNoErr;
}

int AnimSetScaleFactors(Handle atom, const FloatPoint3D* start, const FloatPoint3D* target) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckTransform(atom, kAnimScale, &a)) return s;
  if (!start || !target) return kAnimError;
  PutPoint(&a->startBlock, 3, start);
  PutPoint(&a->targetBlock, 3, target);
  return kNoErr;
}

int AnimSetTranslation(Handle atom, const FloatPoint3D* start, const FloatPoint3D* target) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckTransform(atom, kAnimTranslate, &a)) return s;
  if (!start || !target) return kAnimError;
  PutPoint(&a->startBlock, 0, start);
  PutPoint(&a->targetBlock, 0, target);
  return kNoErr;
}

int AnimSetShearValues(Handle atom, const float start[2], const float target[2]) {
  if (!atom) return kNoErr;
  AnimAtom* a = nullptr;
  if (int s = CheckTransform(atom, kAnimShear, &a)) return s;
  if (!start || !target) return kAnimError;
  a->startBlock.v[3] = start[0];
  a->startBlock.v[4] = start[1];
  a->targetBlock.v[3] = target[0];
  a->targetBlock.v[4] = target[1];
  return kNoErr;
}

// ---- atoms -----------------------------------------------------------------------------------------

int AnimAppendAtom(Handle atom, Handle step) {
  // The step takes over the atom and frees it with its other atoms. The atom does not pick up the
  // step's timing here: its duration arrives with the next AnimSetStepDuration and its start with
  // the next AnimSetStepTimes.
  if (!atom || !step) return kAnimError;
  Handle* link = &AnimStp(step)->atoms;
  while (*link) link = &AnimAtm(*link)->next;
  *link = atom;
  AnimAtm(atom)->next = nullptr;
  AnimAtm(atom)->step = step;
  return kNoErr;
}

int AnimRemoveAtom(Handle step, int32_t n) {
  if (!step || n < 1) return kAnimError;
  Handle* link = &AnimStp(step)->atoms;
  // Positions count from 1. For n = 3 the link advances twice and ends on the pointer to the third
  // atom, so removing the head needs no special case. A list that is too short ends in kAnimError.
  for (int32_t i = 1; *link && i < n; ++i) link = &AnimAtm(*link)->next;
  if (!*link) return kAnimError;
  Handle atom = *link;
  *link = AnimAtm(atom)->next;
  SL_DisposeHandle(atom);
  return kNoErr;
}

void AnimDisposeAtoms(Handle step) {
  if (!step) return;
  FreeAtoms(AnimStp(step)->atoms);
  AnimStp(step)->atoms = nullptr;
}

int AnimCopyAtoms(Handle source, Handle target) {
  if (!source || !target) return kAnimError;
  for (Handle a = AnimStp(source)->atoms; a; a = AnimAtm(a)->next) {
    Handle copy = nullptr;
    // The duplicate still carries the source's `next` and `step`; AnimAppendAtom overwrites both.
    // The two steps must differ, or the walk would keep meeting its own copies. If a duplicate
    // fails, the atoms already copied stay in the target.
    int status = SL_DuplicateHandle(a, &copy);
    if (status != kNoErr) return status;
    AnimAppendAtom(copy, target);
  }
  return kNoErr;
}

int32_t AnimCountAtoms(Handle step) {
  int32_t n = 0;
  for (Handle a = step ? AnimStp(step)->atoms : nullptr; a; a = AnimAtm(a)->next) ++n;
  return n;
}

// ---- steps ------------------------------------------------------------------------------------------

int AnimAppendStep(Handle sequence, Handle step) {
  if (!sequence || !step) return kAnimError;
  std::u16string_view name = AnimNameOf(AnimStp(step)->name);
  // Names tell steps apart, so an empty one is refused with the same status as one already taken.
  if (name.empty() || NameUsedBySibling(AnimSeq(sequence)->steps, step, name, true))
    return kAnimNameUsed;
  Handle* link = &AnimSeq(sequence)->steps;
  while (*link) link = &AnimStp(*link)->next;
  *link = step;
  AnimStp(step)->next = nullptr;
  AnimStp(step)->sequence = sequence;
  // On overlap the step is taken out again and still belongs to the caller, who must free it or
  // use it elsewhere. After success the sequence owns it.
  if (HasConflict(sequence)) {
    *link = nullptr;
    AnimStp(step)->sequence = nullptr;
    return kAnimOverlap;
  }
  return kNoErr;
}

int AnimRemoveStep(Handle step, Handle sequence) {
  // Success frees the step and its atoms, so the handle is dead afterwards. AnimUnlinkStep takes a
  // step out and keeps it alive.
  if (!step || !sequence || AnimStp(step)->sequence != sequence) return kAnimError;
  if (!UnlinkFromSequence(step)) return kAnimError;
  AnimDisposeStep(step);
  return kNoErr;
}

Handle AnimUnlinkStep(Handle sequence, int32_t n) {
  if (!sequence || n < 1) return nullptr;
  Handle s = AnimSeq(sequence)->steps;
  for (int32_t i = 1; s && i < n; ++i) s = AnimStp(s)->next;
  if (!s) return nullptr;
  // The step now belongs to the caller. Its atoms and name stay with it, and clearing `sequence`
  // keeps later calls from searching the old list.
  UnlinkFromSequence(s);
  AnimStp(s)->sequence = nullptr;
  return s;
}

void AnimDisposeStep(Handle step) {
  if (!step) return;
  // Frees the atoms, name and record but does not touch the list the step is in, so a linked step
  // must be unlinked first.
  FreeAtoms(AnimStp(step)->atoms);
  SL_DisposeHandle(AnimStp(step)->name);
  SL_DisposeHandle(step);
}

int AnimCopySteps(Handle source, Handle target) {
  if (!source || !target) return kAnimError;
  Handle* link = &AnimSeq(target)->steps;
  while (*link) link = &AnimStp(*link)->next;
  for (Handle s = AnimSeq(source)->steps; s; s = AnimStp(s)->next) {
    Handle copy = nullptr;
    int status = SL_DuplicateHandle(s, &copy);
    if (status != kNoErr) return status;
    AnimStep* c = AnimStp(copy);
    // The duplicated bytes still point at the source's atoms, name and next step. They are cleared
    // before anything can fail, since disposing of the copy would otherwise free the source's
    // data.
    c->next = c->atoms = c->name = nullptr;
    c->sequence = target;
    *link = copy;
    link = &c->next;
    std::u16string_view n = AnimNameOf(AnimStp(s)->name);
    // The copy is already linked, so after a failure the target owns the partial step and frees it
    // with the rest. Source and target must be different sequences, as the loop would otherwise
    // walk onto its own copies.
    if ((status = SetName(&AnimStp(copy)->name, n)) != kNoErr) return status;
    if ((status = AnimCopyAtoms(s, copy)) != kNoErr) return status;
  }
  return kNoErr;
}

int AnimSetStepName(Handle step, std::u16string_view name) {
  if (!step || name.empty()) return kAnimError;
  if (Handle seq = AnimStp(step)->sequence) {
    if (NameUsedBySibling(AnimSeq(seq)->steps, step, name, true)) return kAnimNameUsed;
  }
  if (AnimNameOf(AnimStp(step)->name) == name) return kNoErr;
  return SetName(&AnimStp(step)->name, name);
}

// After a successful call with d = 0 the handle may be gone: an empty step that is in a sequence
// is freed. Callers must not use it again without knowing that it has atoms.
int AnimSetStepDuration(Handle step, double d) {
  if (!step) return kAnimError;
  AnimStep* s = AnimStp(step);
  // An empty instant step does nothing: it leaves its sequence. A step of
  // no sequence stays with its caller, who still holds it.
  if (d == 0 && !s->atoms && s->sequence && UnlinkFromSequence(step)) {
    AnimDisposeStep(step);
    return kNoErr;
  }
  const double old = s->duration;
  s->duration = d;
  int status = kNoErr;
  // Only a longer step can reach a neighbour, so shortening skips the test and works even in a
  // sequence that already overlaps. The step's growth counts once for each run: with a repeat of
  // 1, one second more moves the end by two.
  if (s->sequence && AnimSeq(s->sequence)->object && d > old && HasConflict(s->sequence)) {
    AnimStp(step)->duration = old;
    status = kAnimOverlap;
  }
  ApplyDurationToAtoms(step, d);
  return status;
}

double AnimGetStepDuration(Handle step) { return step ? AnimStp(step)->duration : 0; }

// Each step starts where the one before it ends. From t = 1 with durations 2, 0 and 1.5, the atoms
// get starts 1, 3 and 3. The values are not kept up to date by step edits, so this has to run
// again after them.
void AnimSetStepTimes(Handle sequence, double t) {
  if (!sequence) return;
  for (Handle s = AnimSeq(sequence)->steps; s; s = AnimStp(s)->next) {
    for (Handle a = AnimStp(s)->atoms; a; a = AnimAtm(a)->next) AnimAtm(a)->stepStart = t;
    t += AnimStp(s)->duration;
  }
}

int AnimNormaliseStep(Handle step) {
  if (!step) return kAnimError;
  Handle seq = AnimStp(step)->sequence;
  // A step without a sequence counts as not in a group, and it is neither freed nor split; its
  // caller still holds it.
  const bool group = seq && (AnimSeq(seq)->flags & kSeqGroup);
  AnimStep* s = AnimStp(step);
  if (!s->atoms && s->duration == 0) {
    // Group sequences keep their empty steps: they only start their children.
    if (group) return kNoErr;
    if (seq && UnlinkFromSequence(step)) AnimDisposeStep(step);
    return kNoErr;
  }
  // A step of 2 s that holds nothing but flag atoms becomes a 0 s step followed by a 2 s pause.
  // The total is unchanged, so the steps after it keep their start times. One atom of another sort
  // is enough to leave the step as it is.
  if (s->duration != 0 && s->atoms && seq) {
    bool onlyFlags = true;
    for (Handle a = s->atoms; a && onlyFlags; a = AnimAtm(a)->next) onlyFlags = IsFlagAtom(AnimAtm(a));
    if (onlyFlags) {
      // Flags switch at the step's start; a pause keeps the timing.
      int status = InsertPauseStep(step, s->duration);
      if (status != kNoErr) return status;
      AnimStp(step)->duration = 0;
    }
  }
  // Setting the duration again looks like a no-op but hands it to the atoms. After a split this
  // writes 0 to them; the step itself stays, because it has atoms.
  return AnimSetStepDuration(step, AnimStp(step)->duration);
}

// ---- sequences ------------------------------------------------------------------------------------

bool AnimIsOnDemand(const AnimSequence* s) { return (s->flags & kSeqOnDemand) || s->start == -1; }

// A start of -1 means on demand, with or without the flag, so an automatic sequence needs a start
// above -1 as well as both flags clear.
bool AnimIsAutomatic(const AnimSequence* s) {
  return !(s->flags & (kSeqDisabled | kSeqOnDemand)) && s->start > -1;
}

int32_t AnimSequenceClass(Handle sequence) {
  if (!sequence) return 0;
  const AnimSequence* s = AnimSeq(sequence);
  // Disabled is tested first because a sequence can be disabled and on demand at once.
  if (s->flags & kSeqDisabled) return kSeqClassDisabled;
  return AnimIsOnDemand(s) ? kSeqClassOnDemand : kSeqClassAutomatic;
}

// The length of one run, without repeats or start time; Interval adds those. A null sequence gives
// 0.
double AnimSequenceDuration(Handle sequence) {
  double t = 0;
  for (Handle s = sequence ? AnimSeq(sequence)->steps : nullptr; s; s = AnimStp(s)->next)
    t += AnimStp(s)->duration;
  return t;
}

int AnimSetSequenceName(Handle sequence, std::u16string_view name) {
  if (!sequence || name.empty()) return kAnimError;
  // Siblings are known only through the object, so a name given before attaching is checked when
  // AnimAttachSequence runs.
  if (AnimSeq(sequence)->object && NameUsedBySibling(OwnerList(sequence), sequence, name, false))
    return kAnimNameUsed;
  if (AnimNameOf(AnimSeq(sequence)->name) == name) return kNoErr;
  return SetName(&AnimSeq(sequence)->name, name);
}

int AnimSetSequenceStart(double seconds, Handle sequence) {
  if (!sequence) return kAnimError;
  const double old = AnimSeq(sequence)->start;
  AnimSeq(sequence)->start = seconds;
  if (HasConflict(sequence)) {
    AnimSeq(sequence)->start = old;
    return kAnimOverlap;
  }
  // On-demand sequences have no start on the clock, so their step times count from 0. The list is
  // not sorted again: its order by start is set when a sequence is attached.
  AnimSetStepTimes(sequence, seconds == -1 ? 0 : seconds);
  return kNoErr;
}

int AnimSetSequenceRepeat(Handle sequence, int32_t count) {
  if (!sequence) return kAnimError;
  if (count < 0) return kAnimIllegalParameter;
  const int32_t old = AnimSeq(sequence)->repeat;
  AnimSeq(sequence)->repeat = count;
  // Repeats lengthen the interval: steps of 2 s from start 1 end at 3 with a repeat of 0 and at 7
  // with a repeat of 2, which may run into the next sequence.
  if (HasConflict(sequence)) {
    AnimSeq(sequence)->repeat = old;
    return kAnimOverlap;
  }
  return kNoErr;
}

int AnimSetRestore(Handle sequence, uint8_t value) {
  if (!sequence) return kAnimError;
  AnimSeq(sequence)->restore = value;
  return kNoErr;
}

int AnimSetDisabled(Handle sequence, bool on) {
  if (!sequence) return kAnimError;
  if (on) {
    AnimSeq(sequence)->flags |= kSeqDisabled;
    Record(AnimSeq(sequence)->object, sequence, 8, 0, true);
  } else {
    AnimSeq(sequence)->flags &= ~kSeqDisabled;
  }
  return kNoErr;
}

int AnimResetSequence(Handle sequence) {
  if (!sequence) return kAnimError;
  // Passing the sequence's own start repeats the conflict test and refreshes the step times. Doing
  // this before the normalising works because the steps below are split or dropped without moving
  // the later ones. An error part-way leaves the earlier steps normalised.
  int status = AnimSetSequenceStart(AnimSeq(sequence)->start, sequence);
  if (status != kNoErr) return status;
  for (Handle s = AnimSeq(sequence)->steps; s;) {
    Handle next = AnimStp(s)->next;  // read first: the step may go, or gain a pause after it
    if ((status = AnimNormaliseStep(s)) != kNoErr) return status;
    s = next;
  }
  return kNoErr;
}

int32_t AnimFindConflict(Handle sequence, GrObjectHandle object) {
  if (!sequence || !object) return -1;
  return ConflictInList(sequence, OBJ_Sequences(object));
}

int AnimAttachSequence(GrObjectHandle object, Handle sequence, Handle* list) {
  // Two ways in: with an object the sequence joins that object's list, otherwise it joins the
  // loose list in `list`. A loose list can later be handed over whole through
  // AnimSetObjectSequences. The list owns the sequence on success; on any error it is still the
  // caller's.
  if (!sequence || (!object && !list)) return kAnimError;
  if (object && !ObjectCanBeAnimated(object)) return kAnimNotAnObject;
  Handle* head = object ? OBJ_ExtraSlot(object, kObjSequences) : list;
  if (!head) return kErrMemory;
  std::u16string_view name = AnimNameOf(AnimSeq(sequence)->name);
  if (name.empty() || NameUsedBySibling(*head, sequence, name, false)) return kAnimNameUsed;
  if (ConflictInList(sequence, *head) > 0) return kAnimOverlap;
  const bool first = *head == nullptr;
  AnimSeq(sequence)->object = object;
  // Keeps the list ordered by start, with equal starts in order of arrival: a new 0 put into -1,
  // 0, 2 goes between 0 and 2. On-demand sequences with start -1 come to the front.
  Handle* link = head;
  while (*link && !(AnimSeq(*link)->start > AnimSeq(sequence)->start)) link = &AnimSeq(*link)->next;
  AnimSeq(sequence)->next = *link;
  *link = sequence;
  // Animated objects keep stable ids: scripts and links name them.
  if (first && object) ConvertIdsUpToLayer(object);
  return kNoErr;
}

// Gives a ready-made list to an object that has none. Names and overlaps are not tested here, as
// AnimAttachSequence did that if it built the list, and ids are not converted. Ownership passes to
// the object, so `object` is set on every sequence and later conflict tests find the list.
int AnimSetObjectSequences(Handle list, GrObjectHandle object) {
  if (!list || !object) return kAnimError;
  if (!ObjectCanBeAnimated(object) && OBJ_Type(object) != GROBJ_CALLOUT) return kAnimNotAnObject;
  if (!AnimSeq(list)->steps) return kAnimEmpty;
  if (OBJ_Sequences(object)) return kAnimError;
  if (OBJ_SetSequences(object, list) != kNoErr) return kErrMemory;
  for (Handle s = list; s; s = AnimSeq(s)->next) AnimSeq(s)->object = object;
  return kNoErr;
}

int AnimRemoveSequence(Handle sequence, GrObjectHandle object) {
  if (!sequence || !object || !OBJ_Sequences(object)) return kAnimError;
  Handle* link = OBJ_ExtraSlot(object, kObjSequences);  // there: no allocation
  while (*link && *link != sequence) link = &AnimSeq(*link)->next;
  // A sequence that is not in this object's list is refused and not freed.
  if (!*link) return kAnimError;
  *link = AnimSeq(sequence)->next;
  AnimDisposeSequence(sequence);
  return kNoErr;
}

void AnimRemoveObjectSequences(GrObjectHandle object) {
  if (!object) return;
  AnimDisposeSequenceList(OBJ_Sequences(object));
  OBJ_SetSequences(object, nullptr);
}

// Does not unlink the sequence. Whoever calls it must have taken it out of its list first, or be
// giving up the whole list.
void AnimDisposeSequence(Handle sequence) {
  if (!sequence) return;
  for (Handle s = AnimSeq(sequence)->steps; s;) {
    Handle next = AnimStp(s)->next;
    AnimDisposeStep(s);
    s = next;
  }
  SL_DisposeHandle(AnimSeq(sequence)->name);
  SL_DisposeHandle(sequence);
}

void AnimDisposeSequenceList(Handle first) {
  while (first) {
    Handle next = AnimSeq(first)->next;
    AnimDisposeSequence(first);
    first = next;
  }
}

int AnimCopyObjectSequences(GrObjectHandle source, GrObjectHandle target) {
  if (!source || !target) return kAnimError;
  Handle* link = OBJ_ExtraSlot(target, kObjSequences);
  if (!link) return kErrMemory;
  while (*link) link = &AnimSeq(*link)->next;
  int status = kNoErr;
  for (Handle s = OBJ_Sequences(source); s && status == kNoErr; s = AnimSeq(s)->next) {
    Handle copy = nullptr;
    if ((status = SL_DuplicateHandle(s, &copy)) != kNoErr) break;
    AnimSequence* c = AnimSeq(copy);
    // As in AnimCopySteps, the copied pointers still belong to the source and must be cleared
    // before any step that can fail. The copies go behind the target's own sequences, with no test
    // of names or overlaps, and the two objects must differ.
    c->next = c->steps = c->name = nullptr;
    c->object = target;
    *link = copy;
    link = &c->next;
    if ((status = SetName(&AnimSeq(copy)->name, AnimNameOf(AnimSeq(s)->name))) == kNoErr)
      status = AnimCopySteps(s, copy);
  }
  if (status != kNoErr) AnimRemoveObjectSequences(target);
  return status;
}

// ---- lookups --------------------------------------------------------------------------------------

Handle AnimFindSequence(GrObjectHandle object, std::u16string_view name) {
  for (Handle s = object ? OBJ_Sequences(object) : nullptr; s; s = AnimSeq(s)->next)
    if (AnimNameOf(AnimSeq(s)->name) == name) return s;
  return nullptr;
}

// Counts from 1; a position past the end gives null because the walk runs off the list.
Handle AnimGetSequenceAt(GrObjectHandle object, int32_t n) {
  if (!object || n < 1) return nullptr;
  Handle s = OBJ_Sequences(object);
  for (int32_t i = 1; s && i < n; ++i) s = AnimSeq(s)->next;
  return s;
}

int32_t AnimCountObjectSequences(GrObjectHandle object) {
  int32_t n = 0;
  for (Handle s = object ? OBJ_Sequences(object) : nullptr; s; s = AnimSeq(s)->next) ++n;
  return n;
}

bool ObjectCanBeAnimated(GrObjectHandle object) {
  if (!object) return false;
  if (OBJ_Info(object)) return true;
  // A callout without info of its own qualifies through its text object. The sequences still go on
  // the callout itself, not on the text.
  if (OBJ_Type(object) != GROBJ_CALLOUT) return false;
  GrObjectHandle text = FindCalloutText(object);
  return text && OBJ_Info(text);
}

// Looks at `first`, the siblings after it and everything below them, and stops at the first hit.
bool ListHasAnimations(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Sequences(o)) return true;
    if (ListHasAnimations(OBJ_FirstChild(o))) return true;
  }
  return false;
}

bool AnimTreeHasMode(GrObjectHandle first, uint8_t mode) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    for (Handle s = OBJ_Sequences(o); s; s = AnimSeq(s)->next)
      if (AnimSeq(s)->mode == mode || (AnimSeq(s)->flags & kSeqGroup)) return true;
    if (AnimTreeHasMode(OBJ_FirstChild(o), mode)) return true;
  }
  return false;
}

// ---- commands and moves --------------------------------------------------------------------------

void AnimSetOverrideProc(AnimOverrideProc proc) { gOverride = proc; }

int AnimShiftSequenceStart(double shift, Handle sequence) {
  if (!sequence) return kAnimError;
  AnimSequence* s = AnimSeq(sequence);
  // An on-demand sequence has no start to shift, so the call succeeds without change.
  if (s->start == -1) return kNoErr;
  const double t = s->start + shift;
  // Negative results are refused, not clamped. Start 1 shifted by -2 would give -1, which reads as
  // on demand and not as a time.
  if (t < 0) return kAnimIllegalValue;
  s->start = t;
  AnimSetStepTimes(sequence, t);
  Record(s->object, sequence, 1, shift, false);
  return kNoErr;
}

int AnimChangeSequenceStart(Handle sequence, double t) {
  if (!sequence) return kAnimError;
  AnimSequence* s = AnimSeq(sequence);
  if (t == s->start) return kNoErr;
  // Accepts -1 or a time of at least 0; the negated test refuses NaN too. Unlike
  // AnimSetSequenceStart, this and AnimShiftSequenceStart make no conflict test.
  if (t != -1 && !(t >= 0)) return kAnimIllegalValue;
  s->start = t;
  AnimSetStepTimes(sequence, t);
  if (t == -1) Record(s->object, sequence, 4, -1, false);
  else Record(s->object, sequence, 2, t, false);
  return kNoErr;
}

namespace {

int FollowTransform(Handle sequence, bool spatial) {
  Matrix3 m3{};
  Matrix4 m4{};
  // Both current matrices are read once, before the walk, so every point of the sequence moves by
  // the same transform.
  MTX_GetCurrent3(&m3);
  MTX_GetCurrent4(&m4);
  for (Handle st = AnimSeq(sequence)->steps; st; st = AnimStp(st)->next)
    for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next) {
      AnimAtom* at = AnimAtm(a);
      if (at->atomClass != kAtomTransform) continue;
      bool known = ForEachPoint(at, [&](float* p) {
        if (spatial) {
          FloatPoint3D q{p[0], p[1], p[2]};
          MTX_TransformPoint4(&q, &q, &m4);
          p[0] = q.x, p[1] = q.y, p[2] = q.z;
        } else {
          // The planar case maps x and y and leaves z as it was.
          FloatPoint q{p[0], p[1]};
          MTX_TransformPoint3(&m3, &q, &q);
          p[0] = q.x, p[1] = q.y;
        }
      });
      if (!known) return kAnimWrongTransform;
    }
  return kNoErr;
}

void ClearRunStates(Handle sequence) {
  for (Handle st = AnimSeq(sequence)->steps; st; st = AnimStp(st)->next) {
    AnimStp(st)->running = 0;
    AnimStp(st)->beginSerial = 0;
  }
}

}  // namespace

// Applies one command to each sequence of the object. The first failure ends the walk, and
// sequences handled before it keep their change. What `number` and `integer` mean depends on the
// command.
int AnimControlObjectSequences(GrObjectHandle object, int32_t command, double number,
                               int32_t integer) {
  if (!object) return kAnimError;
  for (Handle s = OBJ_Sequences(object); s; s = AnimSeq(s)->next) {
    int status = kNoErr;
    switch (command) {
      case kAnimCmdClearRunState: ClearRunStates(s); break;
      case kAnimCmdFollowTransform: status = FollowTransform(s, integer == 1); break;
      case kAnimCmdReset: status = AnimResetSequence(s); break;
      case kAnimCmdDeactivate:
        AnimSeq(s)->active = 0;
        AnimSeq(s)->iteration = 0;
        ClearRunStates(s);
        break;
      case kAnimCmdShiftStart:
        if (AnimSeq(s)->flags & kSeqShiftable) status = AnimShiftSequenceStart(number, s);
        break;
      case kAnimCmdChangeStart: status = AnimChangeSequenceStart(s, number); break;
      // These commands are accepted without effect; an unknown one falls to the default and is an
      // error.
      case 4:
      case 8:
      case 9: break;
      case kAnimCmdPlayMode: {
        AnimSequence* q = AnimSeq(s);
        // The two flags are set as a pair, so a sequence never leaves here both on demand and
        // disabled. Any other `integer` leaves the switch before Record, so nothing changes and
        // nothing is reported.
        if (integer == 2) q->flags &= ~(kSeqOnDemand | kSeqDisabled);
        else if (integer == 4) q->flags = (q->flags | kSeqOnDemand) & ~kSeqDisabled;
        else if (integer == 8) q->flags = (q->flags | kSeqDisabled) & ~kSeqOnDemand;
        else break;
        Record(object, s, integer, q->start, false);
        break;
      }
      case kAnimCmdStepTimes: AnimSetStepTimes(s, number); break;
      default: status = kAnimError; break;
    }
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

int AnimMoveObjectSequences(GrObjectHandle object, double dx, double dy, double dz) {
  if (!object) return kAnimError;
  for (Handle s = OBJ_Sequences(object); s; s = AnimSeq(s)->next) {
    // Sequences whose mode is not 0 keep their points.
    if (AnimSeq(s)->mode != 0) continue;
    for (Handle st = AnimSeq(s)->steps; st; st = AnimStp(st)->next)
      for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next) {
        AnimAtom* at = AnimAtm(a);
        if (at->atomClass != kAtomTransform) continue;
        // Rotation centre and axis point shift by the same amount, so the direction between them
        // stays the same. The sum is made in double and rounded to float once. With dx = -10, a
        // centre at x = 25 goes to 15 in both the start and the target block.
        bool known = ForEachPoint(at, [&](float* p) {
          p[0] = float(p[0] + dx);
          p[1] = float(p[1] + dy);
          p[2] = float(p[2] + dz);
        });
        if (!known) return kAnimWrongTransform;
      }
  }
  return kNoErr;
}
