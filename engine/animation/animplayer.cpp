// animplayer.cpp: the player, its event queue and its timers.
#include "engine/animation/animplayer.h"

#include <cstring>
#include <vector>

#include "engine/document/model/callout.h"
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/animation/animmodel.h"
#include "platform/input/pinput.h"
#include "qor_common/osshell/ostimers.h"
#include "platform/tick/ptick.h"

namespace {

// Turns the sequences attached to a drawing's objects into a queue of step events sorted by time,
// and consumes that queue as the clock advances. Scheduling lays a sequence's steps end to end and
// queues their events. The window timer and the paint hook read the clock and take due events off
// the head, which flips the running and active marks that the run time reads when it draws. The
// end of a last step queues the next play, so a repeating sequence feeds itself. Time, timers and
// repaints go through gEnv, and the clock has to be read before events are processed, because an
// event is judged against the stored elapsed time.
constexpr int32_t kQueueStep = 100;

uint32_t DefaultTick() { return static_cast<uint32_t>(PIN_NowMs()); }
int DefaultSetTimer(WindowRef w, uint32_t id, uint32_t ms) { return OS_SetTimer(w, id, ms); }
bool DefaultKillTimer(WindowRef w, uint32_t id) { return OS_KillTimer(w, id); }
void DefaultPaintNow(WindowRef w) {
  EventRecord e = EVT_MakeEvent(EVT_UPDATE);
  OS_PostEvent(&e, w);
}

const AnimPlayerEnv kDefaults{DefaultTick, DefaultSetTimer, DefaultKillTimer, DefaultPaintNow};
AnimPlayerEnv gEnv = kDefaults;

// The data pointer is fetched from the handle at each use instead of being kept, because queueing
// an event can resize the block behind it.
AnimEvent* Queue(const AnimScheduler* s) { return static_cast<AnimEvent*>(SL_HandleData(s->queue)); }

bool IsLive(GrObjectHandle o) { return OBJ_Header(o)->state != kObjDeleted; }

// Visits every live object of the tree from first, owners before their
// children; the visitor answers false to skip the object's children.
template <typename F>
void ForEachObject(GrObjectHandle first, F visit) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    PTK_Tick();
    // A deleted object takes its whole subtree with it: the recursion below is skipped too, so
    // sequences on its children are neither listed nor scheduled.
    if (!IsLive(o)) continue;
    visit(o);
    // The visitor is copied at each level. The lambdas passed in this file capture by reference,
    // so all copies still write to the same outer variables.
    ForEachObject(OBJ_FirstChild(o), visit);
  }
}

bool StepHasTransform(Handle step) {
  for (Handle a = AnimStp(step)->atoms; a; a = AnimAtm(a)->next)
    if (AnimAtm(a)->atomClass == kAtomTransform) return true;
  return false;
}

bool IsLastStep(Handle step) { return AnimStp(step)->next == nullptr; }
// A step without a sequence is not a first step, so its events count no play.
bool IsFirstStep(Handle step) {
  Handle seq = AnimStp(step)->sequence;
  return seq && AnimSeq(seq)->steps == step;
}

// A player redraws only while its document is open (never while it is
// disposed with it): the record it holds is the window's.
void Redraw(const AnimPlayer* p) {
  QOR_ASSERT(p->doc && p->doc == GetDocumentRecord(p->window));
  // Invalidated before the hook is called, since a hook that paints at once would otherwise draw
  // from the old cache.
  p->doc->cacheValid = 0;
  gEnv.paintNow(p->window);
}

void ReadClock(AnimPlayer* p) {
  // Unsigned subtraction stays right when the millisecond counter wraps: start 0xFFFFFFF0 and tick
  // 0x10 give 0x20, or 32 ms. While stopped, the last value read is kept, which freezes the
  // picture.
  if (!p->stopped) p->elapsed = gEnv.tick() - p->startTick;
}

// The begin time of a sequence's play scheduled with b.
double PlayBegin(Handle seq, double b) {
  // An on-demand sequence with start -1 has no start of its own and begins at b itself. Otherwise
  // start is an offset: start 2 with b 5 begins at 7.
  return AnimIsOnDemand(AnimSeq(seq)) && AnimSeq(seq)->start == -1 ? b : AnimSeq(seq)->start + b;
}

void ScheduleOne(AnimScheduler* s, Handle seq, double a, double b) {
  // A sequence that fails to reset is left out alone; the caller's loop goes on with the object's
  // next one, unlike in AnimScheduleTree.
  if (AnimResetSequence(seq) != kNoErr) return;
  AnimScheduleSequence(a, b, s, seq);
}

}  // namespace

void AnimSetPlayerEnv(const AnimPlayerEnv* env) {
  // The defaults are put back first, so a null entry means the default and not whatever an earlier
  // call installed. The environment is shared by all players.
  gEnv = kDefaults;
  if (!env) return;
  if (env->tick) gEnv.tick = env->tick;
  if (env->setTimer) gEnv.setTimer = env->setTimer;
  if (env->killTimer) gEnv.killTimer = env->killTimer;
  if (env->paintNow) gEnv.paintNow = env->paintNow;
}

const AnimPlayerEnv* AnimGetPlayerEnv() { return &gEnv; }

// ---- the scheduler ----------------------------------------------------------------------

void AnimSchedulerInit(AnimScheduler* s, const DocumentRecord* doc) {
  *s = AnimScheduler{};
  s->window = DOC_FindDocumentWindow(doc);
}

// The zeroed record also loses its window, so AnimStop and AnimRestart call AnimSchedulerInit
// straight afterwards; without that no timer would be armed again. The run counts and the serial
// counter start over as well.
void AnimSchedulerClear(AnimScheduler* s) {
  if (s->window) {
    gEnv.killTimer(s->window, kAnimEventTimer);
    gEnv.killTimer(s->window, kAnimFrameTimer);
  }
  SL_DisposeHandle(s->queue);
  *s = AnimScheduler{};
}

void AnimQueueEvent(AnimScheduler* s, const AnimEvent& e) {
  if (s->count >= s->capacity) {
    const int32_t grown = s->capacity + kQueueStep;
    const int32_t bytes = grown * int32_t(sizeof(AnimEvent));
    // The first growth makes the block, later ones resize it: capacity goes 0, 100, 200 and so on.
    int status = s->queue ? SL_SetHandleSize(s->queue, bytes) : SL_NewHandle(bytes, &s->queue, true);
    if (status != kNoErr) return;  // dropped; the capacity stays
    s->capacity = grown;
  }
  // Taken after the possible resize above, so that it points at the current block.
  AnimEvent* q = Queue(s);
  // With times 1, 2, 2, 3 queued, a new event at 2 goes to index 1, ahead of both others. For
  // steps laid end to end this puts the next step's begin before the previous step's end, so the
  // running count goes 1, 2, 1 and does not touch 0, which would kill the frame timer between
  // steps.
  int32_t at = 0;
  while (at < s->count && q[at].time < e.time) ++at;
  // The ranges overlap, hence memmove. An event later than all others moves zero bytes and is
  // appended.
  std::memmove(q + at + 1, q + at, size_t(s->count - at) * sizeof(AnimEvent));
  q[at] = e;
  ++s->count;
}

// The pointer leads into the queue's own block, so use it before anything queues, processes or
// clears events.
const AnimEvent* AnimQueuedEvents(const AnimScheduler* s) { return s->count ? Queue(s) : nullptr; }

// Lays one play of the steps out from PlayBegin, advancing t by each timed step. Beginning at 5
// with timed steps of 2 and 3 seconds, it queues begin 5, end 7, begin 7 and end 10. A further
// play is queued by AnimProcessNextEvent when the last step ends.
void AnimScheduleSequence(double, double b, AnimScheduler* s, Handle sequence) {
  if (!sequence) return;
  const AnimSequence* q = AnimSeq(sequence);
  if (q->flags & kSeqDisabled) return;
  double t = PlayBegin(sequence, b);
  const bool spatial = q->mode != 0;
  for (Handle st = q->steps; st; st = AnimStp(st)->next) {
    // One serial is shared by a step's begin and end events, so that an end can be matched to the
    // begin it belongs to. Numbering starts at 1, which leaves 0 free as the value that skips the
    // match.
    const int32_t serial = ++s->serial;
    const double d = AnimStp(st)->duration;
    int16_t begin = 0, end = 0;
    // An instant step takes no time, so t stays put and the following step begins at the same
    // moment.
    if (AnimStp(st)->atoms && d == 0) {
      AnimQueueEvent(s, {t, kEventInstantStep, st, serial});
      continue;
    }
    // The spatial mode decides before the atoms are looked at. In a planar sequence a step with
    // neither atoms nor duration queues nothing, while one with a duration but no atoms is still
    // queued and acts as a pause.
    if (spatial) begin = kEventSpatialBegin, end = kEventSpatialEnd;
    else if (StepHasTransform(st)) begin = kEventTransformBegin, end = kEventTransformEnd;
    else if (d == 0) continue;
    else begin = kEventStepBegin, end = kEventStepEnd;
    AnimQueueEvent(s, {t, begin, st, serial});
    AnimQueueEvent(s, {t + d, end, st, serial});
    t += d;
  }
}

void AnimScheduleTree(AnimScheduler* s, GrObjectHandle first, double a, double b, int32_t cls) {
  ForEachObject(first, [&](GrObjectHandle o) {
    for (Handle q = OBJ_Sequences(o); q; q = AnimSeq(q)->next) {
      // The class is compared for equality, not as a mask. Sequences of other classes are passed
      // over without being reset.
      if (AnimSequenceClass(q) != cls) continue;
      // A sequence that cannot be reset is not played, nor are the
      // object's later ones.
      if (AnimResetSequence(q) != kNoErr) break;
      AnimScheduleSequence(a, b, s, q);
    }
  });
}

void AnimControlTree(GrObjectHandle first, int32_t command, double number, int32_t integer) {
  ForEachObject(first, [&](GrObjectHandle o) { AnimControlObjectSequences(o, command, number, integer); });
}

void AnimProcessNextEvent(AnimScheduler* s, AnimPlayer* p) {
  if (!s->count) return;
  // Copied out because the memmove below overwrites the head entry.
  const AnimEvent e = Queue(s)[0];
  // Judged by the player's stored clock, not by a time from the caller. An event at 1.5 stays
  // queued while elapsed is 1499 ms.
  if (e.time > AnimElapsedSeconds(p)) return;
  // Removed before it is handled, since handling the end of a last step may queue new events and
  // so shift or resize the entries.
  std::memmove(Queue(s), Queue(s) + 1, size_t(s->count - 1) * sizeof(AnimEvent));
  --s->count;
  AnimStep* step = AnimStp(e.step);
  Handle seq = step->sequence;
  AnimSequence* q = seq ? AnimSeq(seq) : nullptr;
  switch (e.kind) {
    case kEventStepBegin:
    case kEventTransformBegin:
    case kEventSpatialBegin:
      // A step begun again while it still runs is not counted twice, but it takes the new serial
      // below. If it ran under serial 4 and begins again under 9, the end carrying 4 is ignored
      // and the one carrying 9 ends it.
      if (!step->running) {
        ++s->running;
        step->running = 1;
        if (e.kind == kEventTransformBegin) ++s->runningTransform;
        if (e.kind == kEventSpatialBegin) ++s->runningSpatial;
        if (q && IsFirstStep(e.step)) {
          // The iteration is 1 during the first play. AnimEvalAtomLive uses iteration - 1 to shift
          // the step times of later plays.
          ++q->iteration;
          q->active = 1;
        }
      }
      step->beginSerial = e.serial;
      break;
    case kEventInstantStep:
      if (q && IsFirstStep(e.step)) {
        ++q->iteration;
        q->active = 1;
      }
      break;
    // The three end kinds. An end whose step is already off is dropped, which keeps the running
    // counts from going below what the begins added.
    default: {
      if (!step->running) break;
      if (e.serial != 0 && e.serial != step->beginSerial) break;
      step->running = 0;
      --s->running;
      if (e.kind == kEventTransformEnd) --s->runningTransform;
      if (e.kind == kEventSpatialEnd) --s->runningSpatial;
      if (e.serial == 0 || !q || !IsLastStep(e.step)) break;
      // The iteration counts from 1, so repeat is the number of extra plays: repeat 0 plays once,
      // and repeat 2 replays after iterations 1 and 2 and finishes after 3.
      if (q->iteration <= q->repeat) {
        // The next play begins when this one ends.
        const double b = AnimIsOnDemand(q) && q->start == -1 ? e.time : e.time - q->start;
        AnimScheduleSequence(e.time, b, s, seq);
      } else {
        // Back to 0 so that a later start counts from 1 again. Unless restore is set the sequence
        // stays active, and the run time keeps applying its final state.
        AnimSeq(seq)->iteration = 0;
        if (AnimSeq(seq)->restore) AnimSeq(seq)->active = 0;
      }
      break;
    }
  }
  // Counts above 1 need no action because the flags were set on the way through 1. kPlayerMoved is
  // not cleared here when the last transform ends.
  if (s->runningTransform == 1) p->flags |= kPlayerMoved | kPlayerTransformsRun;
  else if (s->runningTransform == 0) p->flags &= ~kPlayerTransformsRun;
  if (s->runningSpatial == 1) p->flags |= kPlayerMoved | kPlayerSpatialRun;
  else if (s->runningSpatial == 0) p->flags &= ~kPlayerSpatialRun;
  AnimUpdateFrameTimer(s);
}

void AnimProcessDueEvents(double now, AnimScheduler* s, AnimPlayer* p) {
  if (p->halted) return;
  while (s->count && Queue(s)[0].time <= now) {
    const int32_t before = s->count;
    AnimProcessNextEvent(s, p);
    // An event that AnimProcessNextEvent refused leaves the count unchanged, and without this test
    // the loop would spin on it forever. The count alone is not enough: a finished step that
    // queues another play can also leave it as high as before, so the head is compared with the
    // player's clock too.
    if (s->count >= before && Queue(s)[0].time <= now && Queue(s)[0].time > AnimElapsedSeconds(p))
      break;  // due by now but not by the player's clock
  }
  AnimUpdateFrameTimer(s);
}

void AnimUpdateFrameTimer(AnimScheduler* s) {
  if (!s->window) return;
  // With two or more steps running the timer is left as it is, because it was armed when the count
  // passed 1.
  if (s->running == 1 && s->count > 0) gEnv.setTimer(s->window, kAnimFrameTimer, kAnimFrameMs);
  else if (s->running == 0) gEnv.killTimer(s->window, kAnimFrameTimer);
}

void AnimRescheduleTimer(AnimPlayer* p, AnimScheduler* s) {
  double now = AnimElapsedSeconds(p);
  // Due events go first, so that the wait below is measured to an event still to come. At time 0
  // nothing is processed here; events at 0 get a timer of 0 ms instead.
  if (now > 0) AnimProcessDueEvents(now, s, p);
  if (!s->window) return;
  if (s->count) {
    const double wait = Queue(s)[0].time - now;
    // Rounded to the nearest millisecond: a wait of 0.0308 s arms 31 ms. An overdue event gives 0
    // instead of a negative value that would not fit the unsigned type.
    const uint32_t ms = wait > 0 ? uint32_t(wait * 1000 + 0.5) : 0;
    gEnv.setTimer(s->window, kAnimEventTimer, ms);
  } else {
    gEnv.killTimer(s->window, kAnimEventTimer);
  }
}

// ---- making and freeing ------------------------------------------------------------------

Handle AnimGetPlayer(const DocumentRecord* doc) { return doc ? doc->animationPlayer : nullptr; }

int AnimNewPlayer(DocumentRecord* doc) {
  // The player's timers and repaints go to the window; a record that no
  // window shows gets none.
  const WindowRef docWindow = DOC_FindDocumentWindow(doc);
  if (!doc || !docWindow) return kErrBadHandle;
  Handle h = nullptr;
  int status = SL_NewClearHandle(sizeof(AnimPlayer), &h);
  if (status != kNoErr) return status;
  std::vector<Handle> listed;
  ForEachObject(doc->objects.drawing, [&](GrObjectHandle o) {
    for (Handle q = OBJ_Sequences(o); q; q = AnimSeq(q)->next) {
      // The result is not checked here, so a sequence that cannot be reset is still listed.
      // Scheduling resets it again and does check.
      AnimResetSequence(q);
      if (!(AnimSeq(q)->flags & kSeqUnlisted)) listed.push_back(q);
    }
  });
  Handle list = nullptr;
  if (!listed.empty() &&
      (status = SL_NewHandleFromBytes(int32_t(listed.size() * sizeof(Handle)), &list, listed.data())) != kNoErr) {
    // The document's old player has not been touched yet, so a failure up to this point leaves the
    // document as it was.
    SL_DisposeHandle(h);
    return status;
  }
  if (doc->animationPlayer) AnimDisposePlayer(doc->animationPlayer);
  doc->animationPlayer = h;
  AnimPlayer* p = AnimPlayerOf(h);
  p->window = docWindow;
  p->doc = doc;
  p->list = list;
  AnimSchedulerInit(&p->scheduler, doc);
  // This only fills the queue; no timer is armed until AnimRescheduleTimer runs.
  AnimScheduleTree(&p->scheduler, doc->objects.drawing, 0, 0, kSeqClassAutomatic);
  p = AnimPlayerOf(h);
  p->startTick = gEnv.tick();
  p->elapsed = 0;
  // Keeps AnimBeforePaint from consuming the queue before play starts.
  p->halted = 1;
  p->stopped = 0;
  return kNoErr;
}

// The document's animationPlayer still holds the handle afterwards, so the caller has to replace
// or clear it, as AnimNewPlayer does.
void AnimDisposePlayer(Handle player) {
  if (!player) return;
  AnimPlayer* p = AnimPlayerOf(player);
  AnimSchedulerClear(&p->scheduler);
  SL_DisposeHandle(p->list);
  SL_DisposeHandle(player);
}

// ---- play ------------------------------------------------------------------------------------

double AnimElapsedSeconds(const AnimPlayer* p) { return p->elapsed / 1000.0; }

void AnimRedraw(DocumentRecord* doc) {
  if (!doc) return;
  doc->cacheValid = 0;
  // The player knows its window; a document without one is looked up.
  const Handle player = doc->animationPlayer;
  const WindowRef w = player ? AnimPlayerOf(player)->window : DOC_FindDocumentWindow(doc);
  if (w) gEnv.paintNow(w);
}

// Plays the queue as it stands, without scheduling anything: the automatic sequences come from
// AnimNewPlayer. Their times count from 0, which is why the clock is set to 0 here.
void AnimStartPlay(Handle player) {
  if (!player) return;
  AnimPlayer* p = AnimPlayerOf(player);
  Redraw(p);
  p->startTick = gEnv.tick();
  p->elapsed = 0;
  p->halted = 0;
  p->stopped = 0;
  p->busy = 0;
  AnimRescheduleTimer(p, &p->scheduler);
}

void AnimStartGroupSequence(AnimScheduler* s, double now, double delay, GrObjectHandle object) {
  // The search starts below the object, so its own sequences are not scheduled; descendants at any
  // depth are.
  GrObjectHandle children = OBJ_FirstChild(object);
  ForEachObject(children, [&](GrObjectHandle o) {
    for (Handle q = OBJ_Sequences(o); q; q = AnimSeq(q)->next)
      if (AnimSequenceClass(q) == kSeqClassOnDemand) ScheduleOne(s, q, now, now + delay);
  });
  AnimControlTree(children, kAnimCmdStepTimes, now + delay, 0);
}

namespace {

void StartOnObject(AnimPlayer* p, GrObjectHandle o, std::u16string_view name, double now, double delay) {
  Handle q = AnimFindSequence(o, name);
  if (!q) return;
  if (AnimSeq(q)->flags & kSeqGroup) {
    AnimStartGroupSequence(&p->scheduler, now, delay, o);
    return;
  }
  // The steps are laid out from where the play begins, so that the run
  // time's local times start at 0 with the first step (also after a delay).
  AnimSetStepTimes(q, PlayBegin(q, now + delay));
  AnimScheduleSequence(now, now + delay, &p->scheduler, q);
}

bool IsStop(std::u16string_view name) {
  static constexpr std::u16string_view kStop = u"$STOP";
  if (name.size() != kStop.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    // Folds ASCII letters only, so the result does not depend on the locale.
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (c != kStop[i]) return false;
  }
  return true;
}

}  // namespace

void AnimStartSequence(DocumentRecord* doc, std::u16string_view key, std::u16string_view name,
                       bool byId, double delay) {
  Handle player = AnimGetPlayer(doc);
  if (!player) return;
  AnimPlayer* p = AnimPlayerOf(player);
  GrObjectHandle tree = p->doc->objects.drawing;
  // A stop empties the queue but leaves steps marked as running. Such a step would not be counted
  // at its next begin yet would be subtracted at its end, so the marks are cleared first.
  if (p->stopped) {
    AnimControlTree(tree, kAnimCmdClearRunState, 0, 0);
    p->stopped = 0;
  }
  // The start tick is not moved, so the time spent stopped counts as play time: stopped at 4 s and
  // resumed 10 s later, play goes on at 14 s. The queue was emptied by the stop, so nothing is
  // overdue.
  p->elapsed = gEnv.tick() - p->startTick;
  const double now = AnimElapsedSeconds(p);
  // The lookups take a null-terminated string, which a view does not promise.
  const std::u16string text(key);
  if (byId) {
    GrObjectHandle o = FindNextObjectByInfoId(tree, text.c_str(), nullptr);
    if (!o) return;
    if (IsStop(name)) {
      AnimControlObjectSequences(o, kAnimCmdClearRunState, 0, 0);
      return;
    }
    StartOnObject(p, o, name, now, delay);
  } else {
    bool any = false;
    // A name may belong to several objects and all of them are started, while an id addresses the
    // first match alone.
    for (GrObjectHandle o = FindNextObjectByInfoName(tree, text.c_str(), nullptr); o;
         o = FindNextObjectByInfoName(tree, text.c_str(), o)) {
      any = true;
      if (IsStop(name)) AnimControlObjectSequences(o, kAnimCmdClearRunState, 0, 0);
      else StartOnObject(p, o, name, now, delay);
    }
    if (!any) return;
  }
  // Called once, after all matches are queued, so the timer is set for the earliest event.
  AnimRescheduleTimer(p, &p->scheduler);
}

void AnimRestart(Handle player) {
  if (!player) return;
  AnimPlayer* p = AnimPlayerOf(player);
  GrObjectHandle tree = p->doc->objects.drawing;
  AnimControlTree(tree, kAnimCmdDeactivate, 0, 0);
  AnimSchedulerClear(&p->scheduler);
  AnimSchedulerInit(&p->scheduler, p->doc);
  AnimScheduleTree(&p->scheduler, tree, 0, 0, kSeqClassAutomatic);
  p->startTick = gEnv.tick();
  p->elapsed = 0;
  p->stopped = 0;
  p->halted = 0;
  AnimRescheduleTimer(p, &p->scheduler);
}

void AnimStop(Handle player, bool rewind) {
  if (!player) return;
  AnimPlayer* p = AnimPlayerOf(player);
  AnimSchedulerClear(&p->scheduler);
  AnimSchedulerInit(&p->scheduler, p->doc);
  if (rewind) {
    AnimControlTree(p->doc->objects.drawing, kAnimCmdDeactivate, 0, 0);
    p->flags = 0;
  } else {
    p->stopped = 1;
    // Keeps the low four bits, so the marks for running transforms survive and the frozen picture
    // is still drawn without skipping by stored bounds. 0x1A becomes 0x0A: kPlayerMoved goes.
    p->flags &= 0xF;
  }
  Redraw(p);
}

void AnimBeforePaint(Handle player) {
  if (!player) return;
  AnimPlayer* p = AnimPlayerOf(player);
  ReadClock(p);
  AnimProcessDueEvents(AnimElapsedSeconds(p), &p->scheduler, p);
}

bool AnimHandleTimer(DocumentRecord* doc, uint32_t id) {
  Handle player = AnimGetPlayer(doc);
  if (!player || (id != kAnimEventTimer && id != kAnimFrameTimer)) return false;
  AnimPlayer* p = AnimPlayerOf(player);
  if (id == kAnimFrameTimer) {
    // Repaints from the frame timer are held back while the event timer is being handled, which
    // ends in a repaint of its own.
    if (!p->busy) Redraw(p);
    return true;
  }
  p->busy = 1;
  ReadClock(p);
  // Takes one event; the call below it processes any others that are due and sets the timer for
  // the next.
  AnimProcessNextEvent(&p->scheduler, p);
  AnimRescheduleTimer(p, &p->scheduler);
  Redraw(p);
  p = AnimPlayerOf(player);
  p->busy = 0;
  return true;
}

// ---- queries --------------------------------------------------------------------------------

int32_t AnimCountListed(const DocumentRecord* doc) {
  Handle player = AnimGetPlayer(doc);
  if (!player || !AnimPlayerOf(player)->list) return 0;
  return SL_GetHandleSize(AnimPlayerOf(player)->list) / int32_t(sizeof(Handle));
}

Handle AnimListedSequence(const DocumentRecord* doc, int32_t index) {
  // The count is 0 without a player or a list, so this test also guards the dereferences below.
  if (index < 0 || index >= AnimCountListed(doc)) return nullptr;
  return static_cast<Handle*>(SL_HandleData(AnimPlayerOf(AnimGetPlayer(doc))->list))[index];
}

bool AnimHasSequencesOfClass(const DocumentRecord* doc, int32_t mask) {
  for (int32_t i = 0, n = AnimCountListed(doc); i < n; ++i)
    if (AnimSequenceClass(AnimListedSequence(doc, i)) & mask) return true;
  return false;
}

void AnimGetSequenceObjectId(Handle sequence, char16_t* out, int32_t max) {
  // Ended at once, so the caller gets an empty string when there is no object or no info.
  out[0] = 0;
  GrObjectHandle o = sequence ? AnimSeq(sequence)->object : nullptr;
  if (o && OBJ_Type(o) == GROBJ_CALLOUT) {
    if (GrObjectHandle text = FindCalloutText(o)) o = text;
  }
  if (o && OBJ_Info(o)) GetObjectInfoId(out, OBJ_Info(o), max + 1);
}

bool AnimGetListedObjectId(const DocumentRecord* doc, int32_t index, char16_t* out, int32_t max) {
  Handle q = AnimListedSequence(doc, index);
  if (!q) return false;
  AnimGetSequenceObjectId(q, out, max);
  return true;
}

bool AnimGetListedSequenceName(const DocumentRecord* doc, int32_t index, char16_t* out, int32_t max) {
  Handle q = AnimListedSequence(doc, index);
  if (!q) return false;
  AnimGetSequenceName(out, q, max);
  return true;
}

GrObjectHandle AnimFindObjectById(const DocumentRecord* doc, const char16_t* id) {
  GrObjectHandle tree = doc ? doc->objects.drawing : nullptr;
  return tree && id && id[0] ? FindNextObjectByInfoId(tree, id, nullptr) : nullptr;
}

bool AnimGetObjectSequenceName(const DocumentRecord* doc, const char16_t* id, int32_t index, char16_t* out,
                               int32_t max) {
  // The index counts from 0 here, while AnimGetSequenceAt counts from 1.
  Handle q = AnimGetSequenceAt(AnimFindObjectById(doc, id), index + 1);
  if (!q) return false;
  AnimGetSequenceName(out, q, max);
  return true;
}

int32_t AnimGetObjectSequenceClass(const DocumentRecord* doc, const char16_t* id, int32_t index) {
  return AnimSequenceClass(AnimGetSequenceAt(AnimFindObjectById(doc, id), index + 1));
}
