// fedrawslices.cpp: views drawn in slices (fedrawslices.h).
#include "engine/frontend/fedrawslices.h"

#include <map>
#include <memory>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feview.h"
#include "engine/render/passes/renderpasses.h"
#include "platform/tick/ptick.h"
#include "platform/window/pwindow.h"
#include "qor_common/osshell/osshell.h"

namespace {

// The frame's timer that runs the next slice. Its period is the shortest:
// the loop looks at its requests before every timer it runs.
constexpr uintptr_t kSliceTimer = 1003;
// A slice holds the ticks of long work back (they answer the others busy)
// for its length and this much more: only an object that alone draws that
// long lets them through.
constexpr int32_t kTickGraceMs = 50;

// kFE_DrawSliceMs unless the engine is told otherwise (QOR_DRAW_SLICE_MS;
// 0 draws every view whole).
int32_t gSliceMs = kFE_DrawSliceMs;

// A request answered when the draw is complete.
struct Holder {
  uint64_t token;
  bool replace;
};

struct PendingDraw {
  EngRequestHeader header;  // the control and size the picture is for
  WindowPrefs view;         // the scroll offsets and zoom it shows
  bool window = false;      // the view window's frame (else the view cache)
  RenderSlice slice{};
  bool present = false;
  std::vector<Holder> holders;
};

std::map<uint32_t, std::unique_ptr<PendingDraw>> gDraws;  // document window -> its draw
uint32_t gLastServed = 0;

WindowRef Frame() {
  const ShellState* shell = OS_GetShellState();
  return shell && shell->frame && PW_IsWindow(shell->frame) ? shell->frame : 0;
}

bool SameView(const PendingDraw& d, const EngRequestHeader& header, const WindowPrefs& view) {
  const Rect& a = d.header.client;
  const Rect& b = header.client;
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right &&
         d.header.controlWindow == header.controlWindow && d.view.scrollX == view.scrollX &&
         d.view.scrollY == view.scrollY && d.view.zoom == view.zoom;
}

// One slice of the draw, into what it draws (deadline 0: the rest whole).
int DrawSlice(PendingDraw* d) {
  return d->window ? FE_RenderViewWindowSlice(d->header, &d->slice) : FE_RenderViewCacheSlice(d->header, &d->slice);
}

void Join(PendingDraw* d, const FE_DrawAsk& ask) {
  d->present = d->present || ask.present;
  if (!ask.hold) return;
  if (const uint64_t token = OS_HoldAnswer()) d->holders.push_back(Holder{token, ask.replace});
}

// One slice, from the draw's place until the slice's time is up.
int RunSlice(PendingDraw* d) {
  const bool slices = gSliceMs > 0 && Frame();
  d->slice.deadlineMs = slices ? PTK_NowMs() + gSliceMs : 0;
  if (slices) PTK_WorkStartIn(gSliceMs + kTickGraceMs);
  return DrawSlice(d);
}

// Every control that waits for the draw has given up on it (cancelled, or
// gone): nobody would see the picture.
bool AllGaveUp(const PendingDraw& d) {
  if (d.holders.empty()) return false;
  for (const Holder& h : d.holders)
    if (!OS_AnswerGivenUp(h.token)) return false;
  return true;
}

void OnSliceTimer(PW_Window, uint32_t, uintptr_t, uint32_t);

void Finish(uint32_t docWindow, int32_t result) {
  auto it = gDraws.find(docWindow);
  if (it == gDraws.end()) return;
  std::unique_ptr<PendingDraw> d = std::move(it->second);
  gDraws.erase(it);
  RND_EndSlice(&d->slice);
  if (gDraws.empty())
    if (const WindowRef frame = Frame()) PW_KillTimer(frame, kSliceTimer);
  DocumentRecord* doc = FE_ResolveDocument(docWindow);
  // The view window's last slice showed its frame; the cache is shown here.
  if (doc && !d->window) {
    doc->cacheValid = result == kEngRequestDone;
    if (result == kEngRequestDone && d->present) PresentDocView(d->header, doc, ClassifyDocumentContent(doc), false);
  }
  // A control that gave up on the draw (cancelled its request) is told it
  // failed, whatever the draw came to.
  for (const Holder& h : d->holders) {
    const bool gaveUp = OS_AnswerGivenUp(h.token);
    OS_ReleaseAnswer(h.token, h.replace || gaveUp, gaveUp ? kEngRequestNothing : result);
  }
}

// The next slice of one draw; the draws under way take turns.
void OnSliceTimer(PW_Window, uint32_t, uintptr_t, uint32_t) {
  if (gDraws.empty()) {
    if (const WindowRef frame = Frame()) PW_KillTimer(frame, kSliceTimer);
    return;
  }
  auto it = gDraws.upper_bound(gLastServed);
  if (it == gDraws.end()) it = gDraws.begin();
  const uint32_t w = it->first;
  gLastServed = w;
  PendingDraw* d = it->second.get();
  if (!FE_IsLiveDocument(w) || AllGaveUp(*d)) {
    Finish(w, kEngRequestNothing);
    return;
  }
  const int status = RunSlice(d);
  if (status != kRenderSliceStopped) Finish(w, status == 0 ? kEngRequestDone : kEngRequestNothing);
}

}  // namespace

namespace {

int DrawInSlices(const EngRequestHeader& header, const FE_DrawAsk& ask, bool window) {
  const uint32_t w = header.docWindow;
  DocumentRecord* doc = FE_ResolveDocument(w);
  if (!doc) return kEngRequestNothing;
  if (auto it = gDraws.find(w); it != gDraws.end()) {
    PendingDraw* d = it->second.get();
    // Another view of the document than the one under way: it starts
    // again, for everybody who waits for it.
    if (!SameView(*d, header, doc->prefs.window) || d->window != window) {
      RND_EndSlice(&d->slice);
      d->header = header;
      d->view = doc->prefs.window;
      d->window = window;
    }
    // Whoever joins moves the draw on by a slice: paints that come one
    // after another faster than the timer's turn would otherwise hold it
    // where it is.
    const int status = RunSlice(d);
    if (status != kRenderSliceStopped) {
      d->present = d->present || ask.present;
      Finish(w, status == 0 ? kEngRequestDone : kEngRequestNothing);
      return status == 0 ? kEngRequestDone : kEngRequestNothing;
    }
    Join(d, ask);
    return kFE_DrawGoesOn;
  }
  auto d = std::make_unique<PendingDraw>();
  d->header = header;
  d->view = doc->prefs.window;
  d->window = window;
  const int status = RunSlice(d.get());
  if (status != kRenderSliceStopped) {
    if (!window) doc->cacheValid = status == 0;
    return status == 0 ? kEngRequestDone : kEngRequestNothing;
  }
  // Only a draw that a request waits for goes on in slices: its control is
  // answered when the picture is there, and nobody else asks about the
  // document meanwhile but other controls. A draw of the view cache the
  // loop started on its own (a posted paint), or one without a loop to
  // come back from, is made whole now, as the control that posted it
  // expects. The view window's frame is shown by its own last slice, so
  // the loop's paint of a model goes on in slices as well: the model that
  // holds a control's request for long holds the loop's paint as long.
  // (A timer set for nothing stops itself at its first turn.)
  const bool sliced = (ask.hold || window) && PW_SetTimer(Frame(), kSliceTimer, 1, OnSliceTimer);
  const uint64_t token = sliced && ask.hold ? OS_HoldAnswer() : 0;
  if (!sliced || (ask.hold && !token)) {
    d->slice.deadlineMs = 0;
    const int whole = DrawSlice(d.get());
    RND_EndSlice(&d->slice);
    if (!window) doc->cacheValid = whole == 0;
    return whole == 0 ? kEngRequestDone : kEngRequestNothing;
  }
  if (!window) doc->cacheValid = 0;
  d->present = ask.present;
  if (token) d->holders.push_back(Holder{token, ask.replace});
  gDraws[w] = std::move(d);
  return kFE_DrawGoesOn;
}

}  // namespace

int FE_DrawViewCacheInSlices(const EngRequestHeader& header, const FE_DrawAsk& ask) {
  return DrawInSlices(header, ask, false);
}

int FE_DrawViewWindowInSlices(const EngRequestHeader& header, const FE_DrawAsk& ask) {
  return DrawInSlices(header, ask, true);
}

bool FE_DrawPending(uint32_t docWindow) { return docWindow && gDraws.count(docWindow) != 0; }

void FE_EndPendingDraw(uint32_t docWindow, int32_t result) { Finish(docWindow, result); }

void FE_FinishPendingDraw(uint32_t docWindow) {
  auto it = gDraws.find(docWindow);
  if (it == gDraws.end()) return;
  PendingDraw* d = it->second.get();
  d->slice.deadlineMs = 0;
  const int status = FE_IsLiveDocument(docWindow) ? DrawSlice(d) : -1;
  Finish(docWindow, status == 0 ? kEngRequestDone : kEngRequestNothing);
}

int32_t FE_SetDrawSliceMs(int32_t ms) {
  const int32_t old = gSliceMs;
  gSliceMs = ms < 0 ? 0 : ms;
  return old;
}
