// ferotate.h: turning a document's model with the mouse.
//
// The 3D Rotate tool's drag and every right-button drag in the view window
// turn the document's model transform (its rotation matrix, applied about
// the centre of the model box that the window preferences keep) while the
// button is held. With the key Z, Y or X held when the drag starts the
// model turns about that axis by the pointer's angle around the box centre;
// with none it turns freely: moving across turns it about y, moving up and
// down about x, by the distance over a third of the box's diagonal (in
// radians).
//
// Each step of the drag draws one frame into the view window. Frames keep
// to a rate between the "Minimal Frames per second" preference and 30 by a
// detail factor (1 to 8, steps of 1.25): while frames are too slow, groups
// of a 3D scene smaller than factor x 20 pixels are left out; the view is
// drawn whole once the button comes up.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/frontend/fetrack.h"

struct DocumentRecord;

// The fastest frame rate the detail factor aims below, and its bounds.
constexpr double kRotationMaxFps = 30, kRotationDetailStep = 1.25, kRotationDetailMost = 8;

// The drag from `start` (client coordinates) while `button` is held. True
// when the pointer moved (the model turned); false and nothing changed for
// a document that locks rotation (bit 0 of its view options) or has no
// usable model box or zoom.
bool RotateInView(uint32_t docWindow, DocumentRecord* doc, Point start, FE_Button button);

// One frame into the view window at the detail factor (null: in full),
// timed: a rate below `minimalFps` raises the factor by 1.25 (at most 8), one
// above 30 lowers it (at least 1). False when the renderer left objects out.
bool RenderRotationFrame(double* detailFactor, uint32_t docWindow, DocumentRecord* doc, double minimalFps);

// The detail factor after a frame of `elapsedMs` milliseconds (0: too short
// to time, kept).
double FE_NextDetailFactor(double factor, uint64_t elapsedMs, double minimalFps);

// The middle button: the model's rotation undone and the view fitted to the
// model box (within the zoom range), or, without a box, the document's
// origin at 100 %; drawn again.
void ResetRotation(uint32_t docWindow, DocumentRecord* doc);
