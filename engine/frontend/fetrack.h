// fetrack.h: following the mouse while a button is held, and the rubber
// band drawn meanwhile.
//
// A drag is a loop that polls the buttons and the pointer until the button
// is released, as a person holds and moves it; it blocks the engine's
// message loop for its duration. Each poll first lets the next input that
// is waiting take effect (what a control forwarded for this drag, else
// injected input), so that drags scripted by a control or a test run
// exactly as a person's would. When nothing is waiting and no input provider
// is installed, the input state cannot change any more: the drag ends as a
// release there instead of waiting for ever.
//
// Feedback (the zoom tools' and the redlining tools' rubber bands) is drawn through the drawing
// device of the port it lies over by inverting strokes, so that drawing the
// same band again takes it off. A stroke that cannot be drawn (no memory)
// stops the feedback: nothing more is drawn, and its end answers the
// failure so that the caller redraws what a band may have been left on.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/port/gport.h"

struct RenderDevice;

// Which button a drag follows.
enum class FE_Button { kLeft, kRight };

// One poll: the pointer in the client coordinates of `window` (0: screen
// coordinates) into *pointer; true while the button is held.
bool FE_PollDrag(uint32_t window, FE_Button button, Point* pointer);

// The pointer pinned into the rectangle (right and bottom edges excluded).
Point FE_PinPoint(Point p, const Rect& r);

// Rubber-band feedback over a port.
struct FE_Feedback {
  RenderDevice* device = nullptr;
  bool overlay = false;  // an OpenGL overlay group is open
};
// Opens the feedback device over the port; false without one.
bool FE_BeginFeedback(FE_Feedback* feedback, GPort port);
// The same over a view window's OpenGL port: the band is inverted in the
// frame the view was last rendered into, in device pixels of the current
// mapping; false when the port's context cannot be made current.
bool FE_BeginGLFeedback(FE_Feedback* feedback, GPort glPort);
// The band from a to b (device pixels of the port, corners included): a
// stippled frame one pixel wide that inverts what it covers.
void FE_FeedbackRect(FE_Feedback* feedback, Point a, Point b);
// A polyline through count device points, width pixels wide: in the
// colour, or with a null colour inverting what it covers (drawn again, it
// is taken off).
void FE_FeedbackPolyline(FE_Feedback* feedback, const Point* points, int32_t count,
                         const PortRGB* color, float width);
// Shows what was drawn.
void FE_FeedbackShow(FE_Feedback* feedback);
// Closes the feedback: 0 when every band was drawn as asked (taken off
// where drawn again), else the first failure (kErrMemory); the picture may
// then hold part of a band until it is drawn again.
int FE_EndFeedback(FE_Feedback* feedback);
