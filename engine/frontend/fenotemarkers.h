// fenotemarkers.h: the markers of redlining notes anchored in 3D models.
//
// A redlining note can be anchored to an object of a 3D model (its object
// information carries flag 0x40). The 3D view shows a small circle round
// each such object where the model's view puts it, so that the note's
// place can be found after the model was turned. The markers are drawn
// over the frame, in the redlining pen's colour (or the colour an
// animation gives the object), one pixel wide.
//
// Each marker is the object's box, seen through the view of the 3D group
// holding it (the document's current view with the group's scene settings
// and offsets, as the renderer sets up the scene), circled by a closed
// Bezier path of five cubic segments scaled to run round that box widened
// by the pen's width.
//
// UI thread only.
#pragma once

#include <cstdint>

struct RenderRecord;

// Draws the markers of the record's document through its device, inside
// an overlay group of the visible area. Mode 1 is the OpenGL overlay of
// the view window, which also turns each model by the document's model
// rotation about its centre; mode 0 leaves the rotation out. The number
// of markers drawn.
int32_t DrawRedliningMarkers3D(RenderRecord* rec, int mode);
