// benchscene.h: the drawing and the port the render benchmarks share, so
// that the renderer's and the off-screen benchmark's figures are of one
// document: 100,000 small shapes in a 2000 x 2000 mm square (seed 11), every
// other one a blue-filled rectangle outlined with pen 1 (black), the others
// open polylines of three points with pen 2 (red), alternating between two
// layers. Header only: every bench_*.cpp is a program of its own.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"

namespace benchscene {

constexpr int kObjects = 100000;
constexpr float kExtent = 2000;  // millimetres, both ways

struct Shape {
  int16_t type;  // GROBJ_RECTANGLE (closed: 5 points) or GROBJ_POLYLINE (3)
  FloatPoint pts[5];
  int n;
};

inline std::vector<Shape> MakeShapes() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> at(0, kExtent - 20), size(2, 18);
  std::vector<Shape> shapes(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    float x = at(rng), y = at(rng), w = size(rng), h = size(rng);
    Shape& s = shapes[i];
    if (i % 2 == 0) {
      s = {GROBJ_RECTANGLE, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}, 5};
    } else {
      s = {GROBJ_POLYLINE, {{x, y}, {x + w, y + h}, {x + w, y}}, 3};
    }
  }
  return shapes;
}

// A visible, printable and exportable layer appended to the drawing.
inline GrObjectHandle NewLayer(DocumentRecord* doc) {
  GrObjectHandle l = NewObject(0, GROBJ_LAYER);
  GrLayerObject* r = OBJ_Rec<GrLayerObject>(l);
  r->visible = r->printable = r->exportable = 1;
  AppendObjects(&doc->objects.drawing, l, nullptr, false);
  return l;
}

// Fills doc with the pens, the two layers and the shapes; fills are drawn.
inline void BuildDocument(DocumentRecord* doc, const std::vector<Shape>& shapes) {
  PenEntry pens[2]{};
  pens[0].key = 1;
  pens[0].width = 1;
  pens[0].color = ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1};
  pens[1] = pens[0];
  pens[1].key = 2;
  pens[1].color = ColorSpec{{0.8f, 0.1f, 0.1f, 0}, kColorRefRGB, 1};
  SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens);
  doc->prefs.window.hotspotDisplay = kDisplayFull;
  GrObjectHandle layers[2] = {NewLayer(doc), NewLayer(doc)};
  ColorSpec fill{{0.3f, 0.6f, 1, 0}, kColorRefRGB, 1};
  std::vector<GrObjectHandle> made(shapes.size());
  for (int i = 0; i < int(shapes.size()); ++i) {
    const Shape& s = shapes[i];
    GrObjectHandle o = NewObject(s.n - 1, s.type);
    OBJ_SetPathStart(o, {s.pts[0].x, s.pts[0].y, 0});
    if (s.type == GROBJ_RECTANGLE) SetFillSpecSolid(OBJ_FillForWrite(o), &fill);
    FloatBounds3D b = kEmptyFloatBounds3D;
    for (int k = 0; k < s.n; ++k) {
      if (k > 0) OBJ_SetPathSegment(o, k - 1, PathSegment{0, {1 + i % 2, 1, kNoKey}, {s.pts[k].x, s.pts[k].y, 0}});
      b.minX = std::min(b.minX, s.pts[k].x);
      b.maxX = std::max(b.maxX, s.pts[k].x);
      b.minY = std::min(b.minY, s.pts[k].y);
      b.maxY = std::max(b.maxY, s.pts[k].y);
    }
    b.minZ = b.maxZ = 0;
    OBJ_SetBounds(o, b);
    made[i] = o;
  }
  // Linked back to front, each shape put in front of its layer's list: the
  // lists end in the shapes' order without a walk to their ends per shape.
  for (int i = int(made.size()) - 1; i >= 0; --i) AddChildren(layers[i % 2], made[i], true);
}

// Frees what BuildDocument made.
inline void DisposeDocument(DocumentRecord* doc) {
  OBJ_DisposeList(&doc->objects.drawing);
  SL_DisposeHandle(doc->tables.pens);
}

// An off-screen port of width x height pixels showing the world from 0, 0
// up at `scale` pixels a millimetre, with the renderer's visible area set to
// it. The caller disposes of the port.
inline GPort NewWorldPort(int width, int height, double scale) {
  GPort port = nullptr;
  const Rect r{0, 0, height, width};
  OSG_NewOffscreenPort(&port, &r, 50);
  MAP_SetWorldToDevice(0, height / scale, scale);
  FloatBounds area;
  MAP_RectToWorldBounds(&area, &r);
  RND_SetVisibleArea(&area);
  return port;
}

}  // namespace benchscene
