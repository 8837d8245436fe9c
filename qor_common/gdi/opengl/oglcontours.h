// oglcontours.h: the outline of the area a closed polygon fills by a
// winding rule, as contours that cross nowhere (GLU's boundary-only
// tessellation). A writer whose format fills only by the even-odd rule
// draws a nonzero fill with them: the even-odd interior of the contours is
// the polygon's interior by the rule asked for.
//
// Needs no OpenGL context: the tessellator only hands the contours back.
#pragma once

#include <cstdint>
#include <vector>

// Which winding numbers are inside.
enum class OglWinding : uint8_t {
  kNonZero,    // every winding but 0
  kAbsTwoUp,   // |winding| >= 2: where a nonzero fill covers an area twice
};

struct OglContourPoint {
  double x, y;
};

// The contours of the area of the closed polygon of the points (the last
// edge returns to the first point) under the rule, each a loop of points
// without its first point repeated; outer contours run counter-clockwise
// and holes clockwise. False when the tessellator could not be made or
// failed (nothing in *out); an empty area gives no contour.
bool ogl_WindingContours(const std::vector<OglContourPoint>& polygon, OglWinding rule,
                         std::vector<std::vector<OglContourPoint>>* out);
