// epspaths.cpp: objects as path operators: colours and the line state they
// need, outlines of filled shapes (with clipping of their children), strokes
// run by run, the pieces the walk cuts from styled runs, line-end symbols
// and the patches that join arcs of different widths.
//
// Every stroke goes through the walk's run cutter (ExportDashedSegments):
// it shortens runs for their line ends, draws the ends and hands us one
// pen-down stretch at a time, so dashes and arrowed ends look as the engine
// draws them in any interpreter.
#include <algorithm>
#include <cmath>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/render/export/exportwalk.h"
#include "engine/filter/eps/epsinternal.h"

namespace {

constexpr double kRad = M_PI / 180;
constexpr double kCircle = 0.552276;  // control distance of a quarter circle

EpsContext* Ctx(OutputDriverRecord* d) { return EPS_Context(d); }

// The colour record of a spec: process and spot colours as CMYK, RGB as its
// complement with no black, as the file's colour model knows only CMYK.
EpsColor ColorRecord(const DocTables* t, const ColorSpec& spec) {
  EpsColor e{{0, 0, 0, 1}, kDocColorProcess, 1, {}};
  auto fromRgb = [&](float rgb[3]) {
    uint16_t v[3];
    RGBToRGB255(rgb, v);
    RGB255ToCMYK(v, e.cmyk);
  };
  if (spec.reference == kColorRefCMYK) {
    std::copy(spec.values, spec.values + 4, e.cmyk);
    e.tint = spec.tint;
  } else if (spec.reference == kColorRefRGB) {
    float rgb[3] = {spec.values[0], spec.values[1], spec.values[2]};
    fromRgb(rgb);
  } else if (spec.reference > 0) {
    DocColorEntry base{};
    float tint = 1;
    if (!ResolveDocColor(t, spec.reference, &base, &tint)) return e;
    tint *= spec.tint;
    if (base.kind == kDocColorRGB) {
      float rgb[3] = {base.values[0], base.values[1], base.values[2]};
      ApplyTintToRGB(rgb, tint);
      fromRgb(rgb);
    } else if (base.kind == kDocColorSpot) {
      std::copy(base.values, base.values + 4, e.cmyk);
      e.kind = kDocColorSpot;
      e.tint = tint;
      e.name = base.name;
    } else {
      std::copy(base.values, base.values + 4, e.cmyk);
      ScaleCMYKByTint(e.cmyk, tint);
    }
  }
  return e;
}

bool SameColor(const EpsColor& a, const EpsColor& b) {
  return std::equal(a.cmyk, a.cmyk + 4, b.cmyk) && a.kind == b.kind && a.tint == b.tint && a.name == b.name;
}

std::string Num(double v) { return AI_FormatNumber(v); }

// The operator line of a colour: spot, grey or CMYK.
std::string FormatColor(const EpsColor& e, bool stroke) {
  std::string out;
  if (e.kind == kDocColorSpot) {
    for (float v : e.cmyk) out += Num(v * e.tint) + " ";
    char name[64] = {};
    for (size_t i = 0; i < e.name.size() && i < 63; ++i) name[i] = e.name[i] < 256 ? char(e.name[i]) : '?';
    out += AI_FormatPSString(name) + " " + Num(1 - e.tint) + (stroke ? " X" : " x");
  } else if (std::fabs(e.cmyk[0]) < 0.0001 && std::fabs(e.cmyk[1]) < 0.0001 && std::fabs(e.cmyk[2]) < 0.0001) {
    out = Num(1 - e.cmyk[3]) + (stroke ? " G" : " g");
  } else {
    out = Num(e.cmyk[0]) + " " + Num(e.cmyk[1]) + " " + Num(e.cmyk[2]) + " " + Num(e.cmyk[3]) +
          (stroke ? " K" : " k");
  }
  return out;
}

int SetCached(EpsContext* c, int16_t* cache, int16_t value, const char* op) {
  if (*cache == value) return kNoErr;
  *cache = value;
  return AI_WriteLine(c, std::to_string(value) + " " + op);
}

// Pieces arrive already cut by the walk: the file's own dash is solid.
int SetSolidDash(EpsContext* c) {
  if (c->dash[0] == 0) return kNoErr;
  std::fill(std::begin(c->dash), std::end(c->dash), 0.0f);
  return AI_WriteLine(c, "[]0 d");
}

// The pen of a run: colour and width (the halo's when a shadow run).
int SetRunPen(OutputDriverRecord* d, const StrokeRun* run) {
  EpsContext* c = Ctx(d);
  const ColorSpec& colour = d->shadowInProgress ? run->shadow.color : run->pen.color;
  int st = AI_SetColor(c, colour, true);
  if (st == kNoErr) st = AI_SetLineWidth(c, run->width);
  if (st == kNoErr) st = SetSolidDash(c);
  return st;
}

int MoveOrLine(EpsContext* c, double x, double y, const char* op) {
  AI_AppendPoint(c, x, y);
  return AI_EndOperator(c, op);
}

// The lower-case operator of a cubic by the control points that matter: a
// first control on the start or a second on the end is left out.
int WriteCurve(EpsContext* c, FloatPoint p0, FloatPoint c1, FloatPoint c2, FloatPoint p3, bool corner) {
  const bool first = !(std::fabs(c1.x - p0.x) < 0.01 && std::fabs(c1.y - p0.y) < 0.01);
  const bool second = !(std::fabs(c2.x - p3.x) < 0.01 && std::fabs(c2.y - p3.y) < 0.01);
  const char* op;
  if (first && second) {
    AI_AppendPoint(c, c1.x, c1.y);
    AI_AppendPoint(c, c2.x, c2.y);
    op = corner ? "C" : "c";
  } else if (first) {
    AI_AppendPoint(c, c1.x, c1.y);
    op = corner ? "Y" : "y";
  } else if (second) {
    AI_AppendPoint(c, c2.x, c2.y);
    op = corner ? "V" : "v";
  } else {
    op = corner ? "L" : "l";
  }
  AI_AppendPoint(c, p3.x, p3.y);
  return AI_EndOperator(c, op);
}

// ---- outlines ----------------------------------------------------------------------------

int AddPoint(OutlinePath* p, double x, double y) {
  return OutlinePathAddPoint(p, FloatPoint{static_cast<float>(x), static_cast<float>(y)});
}
int AddOp(OutlinePath* p, char op) { return OutlinePathAddOp(p, static_cast<uint16_t>(op)); }

int BuildPolyOutline(OutputDriverRecord*, GrObjectHandle obj, OutlinePath path) {
  OutlinePath p = path;
  const FloatPoint3D start = OBJ_PathStart(obj);
  int s = AddPoint(&p, start.x, start.y);
  if (s == kNoErr) s = AddOp(&p, 'm');
  for (int32_t i = 0; s == kNoErr && i < OBJ_PointCount(obj); ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    s = AddPoint(&p, e.x, e.y);
    if (s == kNoErr) s = AddOp(&p, 'l');
  }
  return s;
}

// The arc a..b in cubics of at most a quarter turn; the first joins the
// path with 'l' when it continues it, else starts it with 'm'.
int AddArc(OutlinePath* p, GrObjectHandle obj, double a, double b, bool joined) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  bool first = true;
  int s = kNoErr;
  while (s == kNoErr && b - a > 0.0001) {
    double end = b;
    ClampToNextQuadrant(a, &end);
    const BezierQuad q = EllipseArcToBezier(e->rotation, e->tilt, a, end, e->radius, &e->centre);
    if (first) {
      s = AddPoint(p, q.p0.x, q.p0.y);
      if (s == kNoErr) s = AddOp(p, joined ? 'l' : 'm');
      first = false;
    }
    for (const FloatPoint3D* pt : {&q.c1, &q.c2, &q.p3})
      if (s == kNoErr) s = AddPoint(p, pt->x, pt->y);
    if (s == kNoErr) s = AddOp(p, 'c');
    a = end;
  }
  return s;
}

// A filled ellipse smaller than a point across (a dot marker: a tenth of a
// millimetre) grows to a point about its centre. The engine draws every mark
// at least a pixel wide at any zoom; a file drawn by an antialiasing reader
// would shade a dot a third of a pixel wide too faint to see at the page's
// resolution, and a scatter plot would lose its points.
constexpr double kLeastMarkPoints = 1.0;
void GrowTinyMark(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path, int32_t firstItem) {
  if (GetObjectFillKind(obj) == kFillNone || !path) return;
  const FloatBounds3D b = OBJ_Bounds(obj);
  const double across = std::max(b.maxX - b.minX, b.maxY - b.minY) * d->scale;
  if (!(across > 0) || across >= kLeastMarkPoints) return;
  const double k = kLeastMarkPoints / across;
  const double cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
  auto* items = static_cast<OutlineItem*>(SL_HandleData(path));
  const int32_t count = SL_GetHandleSize(path) / int32_t(sizeof(OutlineItem));
  for (int32_t i = firstItem; i < count; ++i) {
    if (items[i].kind != kOutlinePoint) continue;
    items[i].x = float(cx + (items[i].x - cx) * k);
    items[i].y = float(cy + (items[i].y - cy) * k);
  }
}

int BuildEllipseOutline(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path) {
  OutlinePath p = path;
  const int32_t n = OBJ_PointCount(obj);
  if (n < 1) return kNoErr;
  const int32_t firstItem = path ? SL_GetHandleSize(path) / int32_t(sizeof(OutlineItem)) : 0;
  int s = kNoErr;
  bool joined = false;
  for (int32_t i = 0; s == kNoErr && i < n;) {
    // A run of segments that meet end to start is one arc.
    const ArcAngles g = OBJ_ArcAnglesAt(obj, i);
    double a = g.startAngle, b = g.endAngle;
    int32_t k = i + 1;
    for (; k < n; ++k) {
      const ArcAngles h = OBJ_ArcAnglesAt(obj, k);
      if (std::fabs(h.startAngle - b) > 0.0001) break;
      b = h.endAngle;
    }
    s = AddArc(&p, obj, a, b, joined);
    joined = true;
    i = k;
  }
  // Closed by a line to the first segment's start (a chord for open arcs).
  const FloatPoint3D first = OBJ_ArcStart(obj, 0);
  if (s == kNoErr) s = AddPoint(&p, first.x, first.y);
  if (s == kNoErr) s = AddOp(&p, 'l');
  if (s == kNoErr) GrowTinyMark(d, obj, p, firstItem);
  return s;
}

int BuildBezierOutline(OutputDriverRecord*, GrObjectHandle obj, OutlinePath path) {
  OutlinePath p = path;
  const FloatPoint3D start = OBJ_Rec<GrBezierObject>(obj)->start;
  int s = AddPoint(&p, start.x, start.y);
  if (s == kNoErr) s = AddOp(&p, 'm');
  FloatPoint3D p0{}, c1{}, c2{}, p3{};
  for (int32_t i = 0; s == kNoErr && i < OBJ_PointCount(obj); ++i) {
    if (!GetBezierSegment(&p3, &p0, &c2, &c1, obj, i)) break;
    for (const FloatPoint3D* q : {&c1, &c2, &p3})
      if (s == kNoErr) s = AddPoint(&p, q->x, q->y);
    if (s == kNoErr) s = AddOp(&p, 'c');
  }
  if (s == kNoErr) s = AddPoint(&p, start.x, start.y);
  if (s == kNoErr) s = AddOp(&p, 'l');
  return s;
}

// A filled shape: its outline painted with the fill colour; a shape with
// children clips them. The stroke follows through the per-type slots.
int FillObject(OutputDriverRecord* d, GrObjectHandle obj, int16_t* drawStroke) {
  EpsContext* c = Ctx(d);
  *drawStroke = 1;
  OutlinePath path = nullptr;
  c->inPath = 1;
  int s = ExportObjectOutline(&path, d, obj);
  if (s != kNoErr || !path) {
    c->inPath = 0;
    return s;
  }
  const bool children = OBJ_Header(obj)->subObjects != 0 && OBJ_FirstChild(obj);
  FillSpec fill{};
  GetObjectFillSpec(obj, &fill);
  // A fill holding pixels is drawn as the engine's picture of it inside the
  // outline; when it cannot be pictured, the fill is left out.
  PixMap picture = nullptr;
  FloatBounds pictureArea{};
  bool image = AI_FillNeedsImage(c, fill);
  if (image) {
    s = AI_RenderFillImage(c, obj, &picture, &pictureArea);
    image = s == kNoErr && picture;
  }
  // A shape that fills by the nonzero rule (SVG's default) says so to the
  // reader, and the even-odd rule the engine's other shapes fill by comes
  // back after it.
  const GrDrawHeader* drawn = OBJ_Draw(obj);
  const bool nonzero = drawn && (drawn->lineEnds[kLineOverprint] & kFillNonZero) != 0;
  if (s == kNoErr && nonzero) s = AI_WriteLine(c, "0 XR");
  bool painted = false;
  if (!image && fill.kind == kFillSolid) {
    s = AI_SetColor(c, fill.color, false);
    painted = true;
  } else if (!image && fill.kind == kFillHatching) {
    s = AI_SetHatchingFill(c, fill);
    painted = true;
  }
  // A fill of the fourth kind has no picture in the engine either.
  if (s == kNoErr && painted) {
    s = AI_WritePathItems(c, path);
    if (s == kNoErr) s = AI_WriteLine(c, "f");
  }
  if (s == kNoErr && image) {
    s = AI_WriteLine(c, "q");
    if (s == kNoErr) s = AI_WritePathItems(c, path);
    if (s == kNoErr) s = AI_WriteLines(c, {"h", "W", "n"});
    if (s == kNoErr) {
      s = AI_WriteFillImage(c, picture, pictureArea);
      picture = nullptr;
    }
    if (s == kNoErr) s = AI_EndClipGroup(c);
  }
  if (s == kNoErr && nonzero) s = AI_WriteLine(c, "1 XR");
  if (s == kNoErr && children) {
    s = AI_WriteLine(c, "q");
    if (s == kNoErr) s = AI_WritePathItems(c, path);
    if (s == kNoErr) s = AI_WriteLine(c, "h");
    if (s == kNoErr) s = AI_WriteLine(c, "W");
    if (s == kNoErr) s = AI_WriteLine(c, "n");
    if (s == kNoErr) OBJ_EditChildren(obj, [&](GrObjectHandle* head) { s = ExportObjectList(d, head); });
    if (s == kNoErr) s = AI_EndClipGroup(c);
    d->currentObject = obj;
  }
  PM_DisposePixMap(&picture);
  SL_DisposeHandle(path);
  c->inPath = 0;
  return s;
}

// ---- strokes -----------------------------------------------------------------------------

int DotHead(OutputDriverRecord* d, FloatPoint centre, double r, const ColorSpec* colour);

// A straight run shorter than this share of its pen's width is a point, not
// a line. Plotting programs draw points as lines a unit long with a wide
// pen; the screen shows each as a dot of the pen's width, but the walk
// takes segments shorter than kShortestStroke for no length at all (and
// draws nothing), and a stroke with flat ends would leave a sliver far
// thinner than any printed dot: a scatter plot would lose every point. Such
// a run is drawn as that dot, as the metafile reader makes a line of no
// length.
constexpr double kPointShareOfPen = 0.1;
constexpr double kShortestStroke = 0.01;

// The dot of a run of straight segments that is a point: true (with the
// status in *status) when the run was one and its dot is written.
bool StrokePointRun(OutputDriverRecord* d, GrObjectHandle obj, int32_t first, int32_t count, int* status) {
  const int type = OBJ_Type(obj);
  if (type != GROBJ_POLYLINE && type != GROBJ_RECTANGLE && type != GROBJ_POLYGON) return false;
  PenEntry pen{};
  if (!GetPenEntry(&d->tables, OBJ_SegStyle(obj, first).pen, &pen) || !(pen.width > 0)) return false;
  const FloatPoint3D start = first == 0 ? OBJ_PathStart(obj) : OBJ_PathEnd(obj, first - 1);
  FloatPoint3D at = start;
  double length = 0;
  for (int32_t i = first; i < first + count; ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    length += std::hypot(double(e.x) - at.x, double(e.y) - at.y);
    at = e;
  }
  if (!(length < std::max(kPointShareOfPen * pen.width, kShortestStroke))) return false;
  const FloatPoint centre{float((double(start.x) + at.x) / 2), float((double(start.y) + at.y) / 2)};
  *status = DotHead(d, centre, pen.width / 2, &pen.color);
  return true;
}

int StrokeRuns(OutputDriverRecord* d, GrObjectHandle obj) {
  if (OBJ_Type(obj) == GROBJ_ELLIPSE && OBJ_Rec<GrEllipseObject>(obj)->radius < 1e-7) return kNoErr;
  for (int32_t i = 0, n = OBJ_PointCount(obj); i < n;) {
    const int32_t count = ExportRunLength(obj, i, false);
    int s = kNoErr;
    if (OBJ_SegStyle(obj, i).pen != kNoKey && !StrokePointRun(d, obj, i, count, &s))
      s = ExportDashedSegments(i, d, obj, count);
    if (s != kNoErr) return s;
    i += count;
  }
  return OBJ_Type(obj) == GROBJ_ELLIPSE ? ExportSegmentWidthJoins(obj, d) : kNoErr;
}

// Closed shapes are one group of runs, as the editor keeps them together.
int StrokeClosed(OutputDriverRecord* d, GrObjectHandle obj) {
  EpsContext* c = Ctx(d);
  int s = AI_WriteLine(c, "u");
  if (s == kNoErr) s = StrokeRuns(d, obj);
  if (s == kNoErr) s = AI_WriteLine(c, "U");
  return s;
}

int StrokeShadows(OutputDriverRecord* d, GrObjectHandle obj) {
  const bool closed = OBJ_Type(obj) == GROBJ_RECTANGLE || OBJ_Type(obj) == GROBJ_POLYGON;
  EpsContext* c = Ctx(d);
  int s = closed ? AI_WriteLine(c, "u") : kNoErr;
  if (s == kNoErr) s = ExportShadowRuns(d, obj);
  if (s == kNoErr && closed) s = AI_WriteLine(c, "U");
  return s;
}

int PrepareObject(OutputDriverRecord* d, GrObjectHandle obj) {
  EpsContext* c = Ctx(d);
  const GrDrawHeader* h = OBJ_Draw(obj);
  if (!h) return kNoErr;
  const int8_t miter = static_cast<int8_t>(h->lineEnds[kLineMiter]);
  int s = SetCached(c, &c->cap, static_cast<int8_t>(h->lineEnds[kLineCap]), "J");
  if (s == kNoErr) s = SetCached(c, &c->join, static_cast<int8_t>(h->lineEnds[kLineJoin]), "j");
  if (s == kNoErr) s = SetCached(c, &c->miter, miter <= 0 ? 1 : miter, "M");
  const uint8_t over = h->lineEnds[kLineOverprint];
  if (c->patternMode != 0) {
    // Inside a tile the overprint goes with the layer's paint style.
    if (c->strokeOverprint != (over & 1) || c->fillOverprint != ((over >> 1) & 1)) c->paintChanged = 1;
    c->strokeOverprint = over & 1;
    c->fillOverprint = (over >> 1) & 1;
    return s;
  }
  if (s == kNoErr && c->strokeOverprint != (over & 1)) {
    c->strokeOverprint = over & 1;
    s = AI_WriteLine(c, std::to_string(over & 1) + " R");
  }
  if (s == kNoErr && c->fillOverprint != ((over >> 1) & 1)) {
    c->fillOverprint = (over >> 1) & 1;
    s = AI_WriteLine(c, std::to_string((over >> 1) & 1) + " O");
  }
  return s;
}

// ---- pieces ------------------------------------------------------------------------------

int LinePart(OutputDriverRecord* d, StrokeRun* run, FloatPoint from, FloatPoint to, int32_t flags) {
  EpsContext* c = Ctx(d);
  int s = kNoErr;
  if (flags & kPartStarts) {
    s = SetRunPen(d, run);
    if (s == kNoErr) s = MoveOrLine(c, from.x, from.y, "m");
  }
  if (s == kNoErr) s = MoveOrLine(c, to.x, to.y, "l");
  if (s == kNoErr && (flags & kPartEnds)) s = AI_WriteLine(c, "S");
  return s;
}

int BezierPart(OutputDriverRecord* d, StrokeRun* run, FloatPoint p0, FloatPoint c1, FloatPoint c2, FloatPoint p3,
               int32_t flags) {
  EpsContext* c = Ctx(d);
  int s = kNoErr;
  if (flags & kPartStarts) {
    s = SetRunPen(d, run);
    if (s == kNoErr) s = MoveOrLine(c, p0.x, p0.y, "m");
  }
  if (s == kNoErr) s = WriteCurve(c, p0, c1, c2, p3, false);
  if (s == kNoErr && (flags & kPartEnds)) s = AI_WriteLine(c, "S");
  return s;
}

// An arc of the run's ellipse (angles in degrees) in quarter-turn cubics.
int WriteArc(OutputDriverRecord* d, StrokeRun* run, double a0, double a1, int32_t flags) {
  EpsContext* c = Ctx(d);
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(run->object);
  int s = kNoErr;
  bool first = true;
  while (s == kNoErr && a1 - a0 > 1e-6) {
    double end = a1;
    ClampToNextQuadrant(a0, &end);
    const BezierQuad q = EllipseArcToBezier(e->rotation, e->tilt, a0, end, e->radius, &e->centre);
    if (first && (flags & kPartStarts)) {
      s = SetRunPen(d, run);
      if (s == kNoErr) s = MoveOrLine(c, q.p0.x, q.p0.y, "m");
    }
    first = false;
    AI_AppendPoint(c, q.c1.x, q.c1.y);
    AI_AppendPoint(c, q.c2.x, q.c2.y);
    AI_AppendPoint(c, q.p3.x, q.p3.y);
    if (s == kNoErr) s = AI_EndOperator(c, "c");
    a0 = end;
  }
  if (s == kNoErr && (flags & kPartEnds)) s = AI_WriteLine(c, "S");
  return s;
}

int ArcPart(OutputDriverRecord* d, StrokeRun* run, double a0, double a1, int32_t flags) {
  return WriteArc(d, run, a0, a1, flags);
}
int ThreadArc(OutputDriverRecord* d, StrokeRun* run, double a0, double a1, int32_t) {
  return WriteArc(d, run, a0, a1, kPartStarts | kPartEnds);
}

int ArrowHead(OutputDriverRecord* d, FloatPoint a, FloatPoint b, FloatPoint t, const ColorSpec* colour) {
  EpsContext* c = Ctx(d);
  int s = AI_SetColor(c, *colour, false);
  if (s == kNoErr) s = MoveOrLine(c, a.x, a.y, "m");
  if (s == kNoErr) s = MoveOrLine(c, b.x, b.y, "l");
  if (s == kNoErr) s = MoveOrLine(c, t.x, t.y, "l");
  if (s == kNoErr) s = MoveOrLine(c, a.x, a.y, "l");
  if (s == kNoErr) s = AI_WriteLine(c, "f");
  return s;
}

int DotHead(OutputDriverRecord* d, FloatPoint centre, double r, const ColorSpec* colour) {
  EpsContext* c = Ctx(d);
  const double x = centre.x, y = centre.y, k = kCircle * r;
  int s = AI_SetColor(c, *colour, false);
  if (s == kNoErr) s = MoveOrLine(c, x, y - r, "m");
  const double quarters[4][6] = {{x + k, y - r, x + r, y - k, x + r, y},
                                 {x + r, y + k, x + k, y + r, x, y + r},
                                 {x - k, y + r, x - r, y + k, x - r, y},
                                 {x - r, y - k, x - k, y - r, x, y - r}};
  for (const auto& q : quarters) {
    if (s != kNoErr) break;
    for (int i = 0; i < 6; i += 2) AI_AppendPoint(c, q[i], q[i + 1]);
    s = AI_EndOperator(c, "c");
  }
  if (s == kNoErr) s = AI_WriteLine(c, "f");
  return s;
}

int WidthJoin(OutputDriverRecord* d, const FloatPoint p[8], const ColorSpec* colour) {
  EpsContext* c = Ctx(d);
  int s = AI_SetColor(c, *colour, false);
  if (s == kNoErr) s = MoveOrLine(c, p[0].x, p[0].y, "m");
  for (int i = 1; i <= 3; ++i) AI_AppendPoint(c, p[i].x, p[i].y);
  if (s == kNoErr) s = AI_EndOperator(c, "c");
  if (s == kNoErr) s = MoveOrLine(c, p[4].x, p[4].y, "l");
  for (int i = 5; i <= 7; ++i) AI_AppendPoint(c, p[i].x, p[i].y);
  if (s == kNoErr) s = AI_EndOperator(c, "c");
  if (s == kNoErr) s = MoveOrLine(c, p[0].x, p[0].y, "l");
  if (s == kNoErr) s = AI_WriteLine(c, "F");
  return s;
}

}  // namespace

void AI_AppendPoint(EpsContext* c, double x, double y) {
  const double s = c->d->scale;
  if (!c->line.empty()) c->line += ' ';
  c->line += Num(x * s + c->xOffset) + " " + Num(y * s + c->yOffset);
}

int AI_EndOperator(EpsContext* c, const char* op) {
  std::string text = c->line.empty() ? std::string(op) : c->line + " " + op;
  c->line.clear();
  return AI_WriteLine(c, text);
}

int AI_SetColor(EpsContext* c, const ColorSpec& color, bool stroke) {
  const EpsColor e = ColorRecord(&c->d->tables, color);
  EpsColor& cache = stroke ? c->stroke : c->fill;
  if (SameColor(cache, e)) return kNoErr;
  // A tile's forced foreground stands for every colour of its objects.
  if (c->patternFlags & 1) return kNoErr;
  cache = e;
  if (c->patternMode != 0) {
    c->paintChanged = 1;
    return kNoErr;
  }
  return AI_WriteLine(c, FormatColor(e, stroke));
}

std::string AI_FormatColorLine(const EpsColor& color, bool stroke) { return FormatColor(color, stroke); }

int AI_SetLineWidth(EpsContext* c, double mm) {
  const float w = static_cast<float>(mm);
  if (c->lineWidth == w) return kNoErr;
  c->lineWidth = w;
  return AI_WriteLine(c, Num(mm * c->d->scale) + " w");
}

int AI_WritePathItems(EpsContext* c, OutlinePath path) {
  const OutlineItem* items = OutlinePathItems(path);
  for (int32_t i = 0, n = OutlinePathCount(path); i < n; ++i) {
    if (items[i].kind == kOutlinePoint) {
      AI_AppendPoint(c, items[i].x, items[i].y);
    } else {
      const char op[2] = {static_cast<char>(items[i].code), 0};
      if (int s = AI_EndOperator(c, op)) return s;
    }
  }
  return kNoErr;
}

// At the end of a clip group the interpreter's state is back to what it was
// at the "q", which we do not know any more.
int AI_EndClipGroup(EpsContext* c) {
  const int s = AI_WriteLine(c, "Q");
  EPS_ResetCaches(c);
  return s;
}

void EPS_InstallPathSlots(OutputWriterSlots* s) {
  s->prepareObject = PrepareObject;
  s->fillObject = FillObject;
  s->buildPolyOutline = BuildPolyOutline;
  s->buildEllipseOutline = BuildEllipseOutline;
  s->buildBezierOutline = BuildBezierOutline;
  s->drawPolyline = StrokeRuns;
  s->drawRectangle = s->drawPolygon = StrokeClosed;
  s->drawEllipse = StrokeRuns;
  s->drawBezier = StrokeRuns;
  s->drawShadowPolyline = s->drawShadowRectangle = s->drawShadowPolygon = s->drawShadowEllipse =
      s->drawShadowBezier = StrokeShadows;
  s->drawLinePart = LinePart;
  s->drawArcPart = ArcPart;
  s->drawBezierPart = BezierPart;
  s->drawThreadArc = ThreadArc;
  s->drawArrowHead = ArrowHead;
  s->drawDotHead = DotHead;
  s->drawWidthJoin = WidthJoin;
}
