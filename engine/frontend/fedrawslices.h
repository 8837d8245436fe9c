// fedrawslices.h: views drawn in slices, so that one long draw holds no
// other control.
//
// The engine serves every control on its one thread. A view that takes long
// to draw (a drawing of a million lines, a model of a hundred thousand
// meshes) is drawn in slices: a slice runs
// for kFE_DrawSliceMs, stops before the next object of the plane and keeps
// its place (RenderSlice, renderrecord.h); the loop then serves what the
// other controls asked meanwhile, and a timer of the frame runs the next
// slice. The request that asked for the draw is answered only when the
// picture is complete (its result is held, OS_HoldAnswer), and the picture
// is shown in its control then, so a control never sees half a view.
//
// Meanwhile the document is the draw's: a request naming it that its
// control asks again after a busy answer (a method) is answered busy; a
// paint or pointer input, which a control takes busy as it is, has the
// rest of the draw made at once and is then served (FE_DrawPending,
// checked by the dispatcher); a render that needs the picture at once (a
// copy, a print) finishes it whole there and then, and a document that
// closes or whose controls all gave up ends its draw.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "qor_common/wire/osengwire.h"

// How long a slice draws before it stops at an object's boundary, unless
// the engine's QOR_DRAW_SLICE_MS says otherwise (0: every view drawn whole).
constexpr int32_t kFE_DrawSliceMs = 50;

// What the draw does once its picture is complete.
struct FE_DrawAsk {
  bool present;  // shows the picture in the control (PresentDocView)
  bool hold;     // the request being served is answered then, not before
  bool replace;  // ... with the draw's result (1 drawn, -1 failed) as its own
};

// A result of FE_RenderViewCacheOf and the slices: the draw goes on in
// later slices.
constexpr int kFE_DrawGoesOn = 2;

// Draws the document's view cache (its image made and its mapping set by
// the caller, feview.cpp) starting now: 1 complete in this first slice, -1
// failed, kFE_DrawGoesOn when it goes on in slices (the ask is kept for its
// end). A document with a draw under way joins it instead (restarted when
// the view it draws changed).
int FE_DrawViewCacheInSlices(const EngRequestHeader& header, const FE_DrawAsk& ask);
// The same for the document's view window (a document drawn through
// OpenGL, a 3-D model): its frame waits unshown in the window's context
// between slices and is shown by the last one.
int FE_DrawViewWindowInSlices(const EngRequestHeader& header, const FE_DrawAsk& ask);

// Whether the document's draw is under way.
bool FE_DrawPending(uint32_t docWindow);

// Ends the document's draw that is under way: its held requests are
// answered with `result` (those that asked for the draw's result; the
// others with their own), it is presented when asked and `result` is 1.
// `result` 1 says the caller has just made the picture whole.
void FE_EndPendingDraw(uint32_t docWindow, int32_t result);

// Draws the rest of the document's draw under way now, in one go, and
// ends it as complete (for a request that cannot be answered busy).
void FE_FinishPendingDraw(uint32_t docWindow);

// The slice length in milliseconds (tests; 0 draws every view whole).
// Answers the one before.
int32_t FE_SetDrawSliceMs(int32_t ms);
