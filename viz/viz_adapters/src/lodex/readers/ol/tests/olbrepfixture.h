// olbrepfixture.h: the B-rep records of OL files written byte by byte for
// the reader's tests, on top of olfixture.h: bodies naming regions, regions
// with shells, faces, loops of coedges, edges, curves, pscurves, surfaces,
// wireframes, attributes, markups and datums. Each writer takes the reals
// of its section's width (32-bit in sections 0-3, 64-bit in section 4).
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/readers/ol/tests/olfixture.h"

namespace olfixture {

// Tag ids of the records and the enumeration values of the geometry types.
enum : uint32_t {
  kAttribute = 3, kAttributeVisibility = 4, kBody = 8, kAttributeUse = 10, kRegion = 11, kShell = 12,
  kFace = 13, kCurveList = 14, kWireframe = 15, kLoop = 16, kCoedge = 17, kEdge = 18, kSurface = 19,
  kCurve = 20, kPSCurve = 21, kPolyform = 22, kNote = 32, kDatumFaceLabel = 36, kLeaderLine = 38,
  kEdgeList = 39, kAttributeRule = 43, kFeature = 44, kDatumPoint = 45, kDatumPointDouble = 202,
  kProperty = 210,
};
enum : uint8_t { kCNone, kCCircle, kCComposite, kCDegenerate, kCEllipse, kCLine, kCNurb, kCPolyline };
enum : uint8_t { kSNone, kSCone, kSCylinder, kSExtrude, kSNurb, kSPlane, kSRevolve, kSRuled, kSSphere, kSTorus };

struct Brep : Bytes {
  bool wide = false;  // reals of the section: 64-bit when set

  void Real(double v) {
    if (wide) F64(v);
    else F32(static_cast<float>(v));
  }
  void Reals(std::initializer_list<double> v) {
    for (double x : v) Real(x);
  }
  void Ints(std::initializer_list<int32_t> v) {
    for (int32_t x : v) I32(x);
  }

  // attribute: a name and its value texts.
  void Attribute(const std::string& name, std::initializer_list<std::string> values) {
    size_t at = Open(kAttribute, false);
    Str(name);
    I32(static_cast<int32_t>(values.size()));
    for (const std::string& v : values) Str(v);
    Close(at);
  }
  void AttributeUse(int32_t attribute, std::initializer_list<int32_t> values) {
    size_t at = Open(kAttributeUse, false);
    I32(attribute);
    I32(static_cast<int32_t>(values.size()));
    Ints(values);
    Close(at);
  }
  // A body naming regions; its children follow until End().
  void Body(std::initializer_list<int32_t> regions) {
    size_t at = Open(kBody, true);
    U8(1);
    for (int i = 0; i < 6; ++i) F32(0);
    U8(0);
    I32(static_cast<int32_t>(regions.size()));
    Ints(regions);
    Close(at);
  }
  void Region() { Close(Open(kRegion, true)); }
  void Shell(std::initializer_list<int32_t> wireframes = {}) {
    size_t at = Open(kShell, true);
    I32(static_cast<int32_t>(wireframes.size()));
    Ints(wireframes);
    Close(at);
  }
  // A face with its children following until End().
  void Face(int32_t surface, uint8_t sense, std::initializer_list<int32_t> loops, int32_t appearance = -1) {
    size_t at = Open(kFace, true);
    I32(appearance);
    I32(surface);
    U8(sense);
    I32(static_cast<int32_t>(loops.size()));
    Ints(loops);
    Close(at);
  }
  void Edge(int32_t curve, double start, double end) {
    size_t at = Open(kEdge, false);
    I32(curve);
    Reals({start, end});
    Close(at);
  }
  void Wireframe(std::initializer_list<int32_t> edges) {
    size_t at = Open(kWireframe, false);
    I32(static_cast<int32_t>(edges.size()));
    Ints(edges);
    Close(at);
  }
  void CurveList(std::initializer_list<int32_t> curves) {
    size_t at = Open(kCurveList, false);
    I32(-1);
    I32(static_cast<int32_t>(curves.size()));
    Ints(curves);
    Close(at);
  }
  // A loop (outerLoop -2, -1 or the index of its outer loop) with its
  // coedges: edge, sense, primary and secondary pscurve.
  void Loop(int32_t outer, std::initializer_list<std::array<int32_t, 4>> coedges) {
    size_t at = Open(kLoop, true);
    I32(outer);
    Close(at);
    for (const auto& c : coedges) {
      size_t e = Open(kCoedge, false);
      I32(c[0]);
      U8(static_cast<uint8_t>(c[1]));
      I32(c[2]);
      I32(c[3]);
      Close(e);
    }
    End();
  }
  // A curve or pscurve record of one geometry: the type, the flag, then the
  // fields the caller writes in `fields` (with this record's reals).
  template <class Fields>
  void CurveRecord(uint32_t tag, uint8_t type, uint8_t flag, Fields fields) {
    size_t at = Open(tag, false);
    U8(type);
    U8(flag);
    fields();
    U8(kCNone);  // no secondary geometry
    Close(at);
  }
  void Line(uint32_t tag, std::initializer_list<double> point, std::initializer_list<double> direction) {
    CurveRecord(tag, kCLine, 0, [&] {
      Reals(point);
      Reals(direction);
    });
  }
  template <class Fields>
  void SurfaceRecord(uint8_t type, int16_t flags, Fields fields) {
    size_t at = Open(kSurface, false);
    U8(type);
    I16(flags);
    fields();
    U8(kSNone);
    Close(at);
  }
};

}  // namespace olfixture
