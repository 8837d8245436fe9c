// Small builders shared by the object tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/records/grobject.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

inline FloatPoint3D P(float x, float y, float z = 0) { return {x, y, z}; }

// A path of the type through start and the points (style pen 1, 1, -256).
inline GrObjectHandle MakePath(int16_t type, FloatPoint3D start, std::vector<FloatPoint3D> pts) {
  GrObjectHandle o = NewObject(static_cast<int32_t>(pts.size()), type);
  OBJ_SetPathStart(o, start);
  for (size_t i = 0; i < pts.size(); ++i) OBJ_SetPathSegment(o, int32_t(i), {0, {1, 1, kNoKey}, pts[i]});
  return o;
}

// Changes one key of segment i's style.
inline void SetSegmentPen(GrObjectHandle o, int32_t i, int32_t pen) {
  SegmentStyle s = OBJ_SegStyle(o, i);
  s.pen = pen;
  OBJ_SetSegStyle(o, i, s);
}
inline void SetSegmentShadow(GrObjectHandle o, int32_t i, int32_t shadow) {
  SegmentStyle s = OBJ_SegStyle(o, i);
  s.shadow = shadow;
  OBJ_SetSegStyle(o, i, s);
}
// Moves segment i's end point along x.
inline void ShiftSegmentEndX(GrObjectHandle o, int32_t i, float dx) {
  FloatPoint3D e = OBJ_PathEnd(o, i);
  e.x += dx;
  OBJ_SetPathEnd(o, i, e);
}

inline GrObjectHandle MakeLayer(const char16_t* name, bool visible = true, bool locked = false) {
  GrObjectHandle l = NewObject(0, GROBJ_LAYER);
  auto* r = OBJ_Rec<GrLayerObject>(l);
  for (int i = 0; name[i] && i < kLayerNameChars - 1; ++i) r->name[i] = name[i];
  r->visible = visible;
  r->locked = locked;
  r->printable = r->exportable = 1;
  return l;
}

// A stand-in for the document record: the object state it embeds.
struct FakeDoc {
  ObjectDocState objects = {};
  uint8_t lineEnds[4] = {1, 0, 4, 0};
  bool hasLineEnds = false;
  DocumentRecord* doc() { return reinterpret_cast<DocumentRecord*>(this); }
};

// Installs procs that reach a FakeDoc for the lifetime of the object.
class FakeDocProcs {
 public:
  FakeDocProcs() {
    ObjDocProcs p = {};
    p.state = [](DocumentRecord* d) { return &reinterpret_cast<FakeDoc*>(d)->objects; };
    p.lineEnds = [](DocumentRecord* d, uint8_t out[4]) {
      auto* f = reinterpret_cast<FakeDoc*>(d);
      if (!f->hasLineEnds) return false;
      std::memcpy(out, f->lineEnds, 4);
      return true;
    };
    p.thickPen = [](DocumentRecord*, double) { return int32_t{2}; };
    p.thinPen = [](DocumentRecord*, double) { return int32_t{3}; };
    saved_ = *OBJ_SetDocProcs(&p);
  }
  ~FakeDocProcs() { OBJ_SetDocProcs(&saved_); }

 private:
  ObjDocProcs saved_;
};
