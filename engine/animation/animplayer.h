// animplayer.h: the animation player of a document.
//
// Every open document has one player (DocumentRecord::animationPlayer). It
// keeps a clock that runs from the moment play starts, a queue of timed
// events that begin and end the steps of the scheduled sequences, and two
// timers on the document window: 1024 fires at the next event, 1025 repaints
// every 30 ms while a step runs. Events only switch steps on and off and
// count plays; what an object looks like at a moment is computed at paint
// time by the run time (animruntime.h) from the running steps and the clock.
//
// Lifecycle: halted after AnimNewPlayer (events queued, no timer, painting
// processes nothing) -> playing (AnimStartPlay or AnimRestart: the clock
// from 0) -> stopped (AnimStop without rewind: the clock and the picture
// frozen, the queue empty) or rewound (AnimStop with rewind: every sequence
// inactive). From stopped, starting a sequence by name first clears the run
// states of all sequences and then plays it on the running clock.
//
// Time, timers and repainting come from AnimPlayerEnv, so that tests step a
// clock instead of sleeping. Missing records give no error: a document
// without a player, an unknown object or sequence and an empty queue leave
// the state as it was. Everything runs on the engine's UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/osshell/osevents.h"

// Event kinds.
enum AnimEventKind : int16_t {
  kEventStepBegin = 1,       // a timed step of a planar sequence without transforms
  kEventStepEnd = 2,
  kEventInstantStep = 3,     // a step with atoms and duration 0 (no end event)
  kEventTransformBegin = 4,  // a step of a planar sequence with a transform atom
  kEventTransformEnd = 5,
  kEventSpatialBegin = 6,    // a timed step of a spatial sequence
  kEventSpatialEnd = 7,
};

struct AnimEvent {
  double time;  // seconds of play
  int16_t kind;
  Handle step;
  int32_t serial;
};

struct AnimScheduler {
  WindowRef window;          // timer owner
  int32_t capacity;          // entries allocated: 100, then 100 more when full
  int32_t count;             // queued events
  int32_t serial;            // last serial given to a scheduled step
  Handle queue;              // AnimEvent entries sorted by time
  int32_t running;           // steps between their begin and end events
  int32_t runningTransform;  // of kinds 4/5
  int32_t runningSpatial;    // of kinds 6/7
};

// Player flags; any non-zero value tells the renderer not to skip objects
// by their stored bounds.
constexpr uint32_t kPlayerTransformsRun = 0x2;
constexpr uint32_t kPlayerSpatialRun = 0x8;
constexpr uint32_t kPlayerMoved = 0x10;

struct AnimPlayer {
  WindowRef window;     // the document's window, found once when the player is made
  // The record of the document that owns the player (its animationPlayer):
  // the player lives and dies with it, so the frames and the runtime reach
  // the document without looking the window up.
  DocumentRecord* doc;
  uint32_t startTick;   // clock milliseconds at the start of play
  uint32_t elapsed;     // milliseconds of play
  uint32_t flags;
  uint8_t busy;         // the next-event timer is being handled
  uint8_t halted;       // 1 until play is started
  uint8_t stopped;      // 1 after a stop without rewind: the clock is frozen
  int32_t selector;     // document-time evaluation: 0 automatic, 1 on demand, 2 disabled
  AnimScheduler scheduler;
  Handle list;          // the document's listed sequences (Handle entries), tree order
};

inline AnimPlayer* AnimPlayerOf(Handle player) { return static_cast<AnimPlayer*>(SL_HandleData(player)); }

constexpr uint32_t kAnimEventTimer = 1024;
constexpr uint32_t kAnimFrameTimer = 1025;
constexpr uint32_t kAnimFrameMs = 30;

// The clock, the timers and the repaint. Null entries keep the defaults:
// the platform's monotonic milliseconds, the window timers, and a repaint
// that invalidates the document's view cache and posts an update event.
struct AnimPlayerEnv {
  uint32_t (*tick)();
  int (*setTimer)(WindowRef window, uint32_t id, uint32_t ms);
  bool (*killTimer)(WindowRef window, uint32_t id);
  // Paints the document window at once (its view cache already invalid).
  void (*paintNow)(WindowRef docWindow);
};
void AnimSetPlayerEnv(const AnimPlayerEnv* env);  // copied; null: the defaults
const AnimPlayerEnv* AnimGetPlayerEnv();

// ---- making and freeing ------------------------------------------------------------------

// Makes the document's player (replacing one it had): every sequence of the
// tree reset, the listed ones collected, the automatic ones scheduled from
// 0; halted, no timer armed. The player's timers and repaints go to the
// document's window. 0, kErrBadHandle without a document or when the
// document has no window, or kErrMemory.
int AnimNewPlayer(DocumentRecord* doc);
// Kills the timers, frees the queue, the list and the player.
void AnimDisposePlayer(Handle player);
// The player of a document, or null (also for a null record).
Handle AnimGetPlayer(const DocumentRecord* doc);

// ---- the scheduler ------------------------------------------------------------------------

// An empty queue whose timers go to the document's window (no timers
// without a document or a window).
void AnimSchedulerInit(AnimScheduler* s, const DocumentRecord* doc);
// Kills both timers, frees the queue and zeroes the record.
void AnimSchedulerClear(AnimScheduler* s);
// Inserts before the first event of equal or later time (so among equal
// times the last queued comes first). A queue that cannot grow drops it.
void AnimQueueEvent(AnimScheduler* s, const AnimEvent& e);
// The queued events in order (tests and dumps); null when empty.
const AnimEvent* AnimQueuedEvents(const AnimScheduler* s);
// Queues one play of a sequence: from b (on demand) or start + b.
void AnimScheduleSequence(double a, double b, AnimScheduler* s, Handle sequence);
// Resets and schedules every sequence of the class (AnimSequenceClass) in
// the tree from first.
void AnimScheduleTree(AnimScheduler* s, GrObjectHandle first, double a, double b, int32_t cls);
// AnimControlObjectSequences on every object of a tree.
void AnimControlTree(GrObjectHandle first, int32_t command, double number, int32_t integer);
// Processes the first event when it is due by the player's elapsed time.
void AnimProcessNextEvent(AnimScheduler* s, AnimPlayer* p);
// Processes every event due at now (not while halted), then the frame timer.
void AnimProcessDueEvents(double now, AnimScheduler* s, AnimPlayer* p);
// Frame timer on while exactly one step runs with events queued, off when
// none runs.
void AnimUpdateFrameTimer(AnimScheduler* s);
// Processes due events and arms the next-event timer (or kills it).
void AnimRescheduleTimer(AnimPlayer* p, AnimScheduler* s);

// ---- play ----------------------------------------------------------------------------------

double AnimElapsedSeconds(const AnimPlayer* p);
// Starts play: the clock from 0, halted and stopped cleared, the timer armed.
void AnimStartPlay(Handle player);
// Starts the named sequence of the object named (or, by id, identified) by
// key, after delay seconds. "$STOP" (any case) clears the object's run
// states instead.
void AnimStartSequence(DocumentRecord* doc, std::u16string_view key, std::u16string_view name,
                       bool byId, double delay);
// Schedules the on-demand sequences of the object's children.
void AnimStartGroupSequence(AnimScheduler* s, double now, double delay, GrObjectHandle object);
// Every sequence inactive, the automatic ones scheduled from 0, play from 0.
void AnimRestart(Handle player);
// Stops play: the queue emptied; with rewind every sequence inactive and
// the picture back to its unanimated state, without it the clock frozen.
void AnimStop(Handle player, bool rewind);
// Marks the view cache invalid and paints the document's window at once
// (null: nothing).
void AnimRedraw(DocumentRecord* doc);

// What a paint does first: unless stopped, the clock is read and the due
// events processed.
void AnimBeforePaint(Handle player);
// The timers of the document's window; false for another id or no player.
bool AnimHandleTimer(DocumentRecord* doc, uint32_t id);

// ---- queries -----------------------------------------------------------------------------

int32_t AnimCountListed(const DocumentRecord* doc);
// A listed sequence's class shares a bit with the mask.
bool AnimHasSequencesOfClass(const DocumentRecord* doc, int32_t mask);
// The index-th listed sequence (from 0), or null.
Handle AnimListedSequence(const DocumentRecord* doc, int32_t index);
// The id of the object a sequence animates (a callout's text object for a
// callout), at most max units, terminated (out holds max + 1).
void AnimGetSequenceObjectId(Handle sequence, char16_t* out, int32_t max);
bool AnimGetListedObjectId(const DocumentRecord* doc, int32_t index, char16_t* out, int32_t max);
bool AnimGetListedSequenceName(const DocumentRecord* doc, int32_t index, char16_t* out, int32_t max);
// The first object under the root with that id.
GrObjectHandle AnimFindObjectById(const DocumentRecord* doc, const char16_t* id);
bool AnimGetObjectSequenceName(const DocumentRecord* doc, const char16_t* id, int32_t index,
                               char16_t* out, int32_t max);
// The class of the object's index-th sequence (from 0), 0 when none.
int32_t AnimGetObjectSequenceClass(const DocumentRecord* doc, const char16_t* id, int32_t index);
