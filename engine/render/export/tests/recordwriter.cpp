// recordwriter.cpp: the recording writer.
#include "recordwriter.h"

#include <algorithm>
#include <cstdio>

#include "engine/render/export/exportstroke.h"

namespace {

// Stands in for the real output writers and records what the output driver asks of them.
// RW_Install registers one Setup for all three writers; Setup copies the configuration into the
// driver and fills its slots with the functions here. Each slot function turns its call into a
// line of text, and Log appends that to gLog and returns the answer configured for the call, or 0.
// RW_Install clears the configuration, so a test changes RW_Config after it and before the export
// starts, then reads the log before RW_Uninstall empties it.
RecordWriterConfig gConfig;
std::vector<std::string> gLog;

// Two decimals keep the lines stable against rounding noise. A tiny negative such as -0.001 prints
// as -0.00 and is turned into 0.00, so the sign of a zero cannot fail a comparison.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  std::string s = b;
  return s == "-0.00" ? "0.00" : s;
}
std::string Pt(FloatPoint p) { return Num(p.x) + "," + Num(p.y); }
std::string Id(GrObjectHandle o) { return o ? std::to_string(OBJ_Header(o)->id) : "-"; }
// Stops at the terminator and gives an empty string for null. Each unit from 128 up becomes one
// '?', so a surrogate pair gives two.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
  return out;
}

// The line is stored before onCall runs, so the callback finds it in the log. Answers are looked
// up after the callback, which can therefore still set the result of this very call. An answer for
// one object wins over the general one: "drawText:7" is tried before "drawText". A null object has
// the key "drawText:-".
int Log(OutputDriverRecord* d, const std::string& name, GrObjectHandle obj, const std::string& line) {
  gLog.push_back(line);
  if (gConfig.onCall) gConfig.onCall(d, name, obj);
  auto it = gConfig.answers.find(name + ":" + Id(obj));
  if (it == gConfig.answers.end()) it = gConfig.answers.find(name);
  return it == gConfig.answers.end() ? 0 : it->second;
}

// Slots without an object argument. The name decides what is added: the current layer's name for
// the layer calls, the current object's id for the group calls, nothing for others.
// d->currentLayer must be set when a layer slot is called. The answer lookup uses the current
// object's id for all of them.
int Plain(OutputDriverRecord* d, const char* name) {
  std::string line = name;
  if (std::string(name).find("Layer") != std::string::npos)
    line += "(" + Narrow(OBJ_Rec<GrLayerObject>(d->currentLayer)->name) + ")";
  else if (std::string(name).find("Group") != std::string::npos)
    line += "(" + Id(d->currentObject) + ")";
  return Log(d, name, d->currentObject, line);
}
int Object(OutputDriverRecord* d, const char* name, GrObjectHandle o) {
  return Log(d, name, o, std::string(name) + "(" + Id(o) + ")");
}

// The function's name is also its text in the log and its key in the answers, so renaming one
// changes what tests must look for.
#define PLAIN(n) \
  int n(OutputDriverRecord* d) { return Plain(d, #n); }
#define OBJECT(n) \
  int n(OutputDriverRecord* d, GrObjectHandle o) { return Object(d, #n, o); }

PLAIN(beginDocument) PLAIN(endDocument) PLAIN(beginPass) PLAIN(beginGroup) PLAIN(endGroup)
PLAIN(beginLayer) PLAIN(endLayer)
OBJECT(beginObject) OBJECT(endObject) OBJECT(prepareObject) OBJECT(objectPrologue)
OBJECT(objectEpilogue) OBJECT(drawPolyline) OBJECT(drawRectangle) OBJECT(drawPolygon)
OBJECT(drawEllipse) OBJECT(drawBezier) OBJECT(drawMesh) OBJECT(drawText) OBJECT(drawFileReference)
OBJECT(drawRaster) OBJECT(drawCallout) OBJECT(drawInfoNode) OBJECT(drawShadowPolyline)
OBJECT(drawShadowRectangle) OBJECT(drawShadowPolygon) OBJECT(drawShadowEllipse)
OBJECT(drawShadowBezier)

int fillObject(OutputDriverRecord* d, GrObjectHandle o, int16_t* drawStroke) {
  // The "drawStroke" answer goes out through the pointer and not as the result, and has no form
  // without an id. With no such answer the caller's value stays as it was; the returned status
  // comes from the "fillObject" answers.
  auto it = gConfig.answers.find("drawStroke:" + Id(o));
  if (it != gConfig.answers.end()) *drawStroke = static_cast<int16_t>(it->second);
  return Object(d, "fillObject", o);
}
// Adds a fixed outline, a move to (0,0) and a line to (1,1), to the caller's path, whatever the
// object's real shape. This gives fillOutlinePath, which logs the path's count, something to
// report.
int BuildOutline(OutputDriverRecord* d, const char* name, GrObjectHandle o, OutlinePath path) {
  OutlinePathAddPoint(&path, {0, 0});
  OutlinePathAddOp(&path, 'm');
  OutlinePathAddPoint(&path, {1, 1});
  OutlinePathAddOp(&path, 'l');
  return Object(d, name, o);
}
int buildPolyOutline(OutputDriverRecord* d, GrObjectHandle o, OutlinePath p) {
  return BuildOutline(d, "buildPolyOutline", o, p);
}
int buildEllipseOutline(OutputDriverRecord* d, GrObjectHandle o, OutlinePath p) {
  return BuildOutline(d, "buildEllipseOutline", o, p);
}
int buildBezierOutline(OutputDriverRecord* d, GrObjectHandle o, OutlinePath p) {
  return BuildOutline(d, "buildBezierOutline", o, p);
}
int fillOutlinePath(OutputDriverRecord* d, OutlinePath p, GrObjectHandle o) {
  return Log(d, "fillOutlinePath", o,
             "fillOutlinePath(" + Id(o) + "," + std::to_string(OutlinePathCount(p)) + ")");
}
int drawTextRun(OutputDriverRecord* d, GrObjectHandle text, int32_t flags) {
  // The line shows only the flags, but the answer can still be chosen by the text object's id.
  return Log(d, "drawTextRun", text, "drawTextRun(" + std::to_string(flags) + ")");
}
int drawTextFrameRect(OutputDriverRecord* d, OutlinePath, FloatPoint bl, FloatPoint br, FloatPoint tr,
                      FloatPoint tl) {
  // From here on the logged word can differ from the answer key: this call is logged as
  // "frameRect" but answered under "drawTextFrameRect". RW_Lines needs the first, gConfig.answers
  // the second.
  return Log(d, "drawTextFrameRect", nullptr,
             "frameRect(" + Pt(bl) + " " + Pt(br) + " " + Pt(tr) + " " + Pt(tl) + ")");
}
int drawTextFrameEllipse(OutputDriverRecord* d, OutlinePath, FloatPoint origin, FloatPoint centre,
                         double radius, const Matrix3*) {
  return Log(d, "drawTextFrameEllipse", nullptr,
             "frameEllipse(" + Pt(origin) + " " + Pt(centre) + " " + Num(radius) + ")");
}
// Of the eight band points only 0 and 3 are logged, with the colour's reference number.
int drawWidthJoin(OutputDriverRecord* d, const FloatPoint band[8], const ColorSpec* color) {
  return Log(d, "drawWidthJoin", nullptr,
             "widthJoin(" + Pt(band[0]) + " " + Pt(band[3]) + " " + std::to_string(color->reference) + ")");
}
int drawThreadArc(OutputDriverRecord* d, StrokeRun*, double a, double b, int32_t flags) {
  return Log(d, "drawThreadArc", nullptr,
             "threadArc(" + Num(a) + " " + Num(b) + " " + std::to_string(flags) + ")");
}
// The short name given here, such as "dashedPolyRun", is both the logged word and the answer key.
// The list of empty slots uses the full name, "drawDashedPolyRun".
int DashedRun(OutputDriverRecord* d, const char* name, StrokeRun* r) {
  return Log(d, name, r->object,
             std::string(name) + "(" + Num(r->travelled) + " " + Num(r->runLength) + ")");
}
int drawDashedPolyRun(OutputDriverRecord* d, StrokeRun* r) { return DashedRun(d, "dashedPolyRun", r); }
int drawDashedEllipseRun(OutputDriverRecord* d, StrokeRun* r) { return DashedRun(d, "dashedEllipseRun", r); }
int drawDashedBezierRun(OutputDriverRecord* d, StrokeRun* r) { return DashedRun(d, "dashedBezierRun", r); }
// The object comes from the run, so a single object's parts can be given their own answer, as with
// "drawLinePart:7".
int drawLinePart(OutputDriverRecord* d, StrokeRun* r, FloatPoint a, FloatPoint b, int32_t flags) {
  return Log(d, "drawLinePart", r->object,
             "line(" + Pt(a) + " " + Pt(b) + " " + std::to_string(flags) + ")");
}
int drawArcPart(OutputDriverRecord* d, StrokeRun* r, double a0, double a1, int32_t flags) {
  return Log(d, "drawArcPart", r->object,
             "arc(" + Num(a0) + " " + Num(a1) + " " + std::to_string(flags) + ")");
}
int drawBezierPart(OutputDriverRecord* d, StrokeRun* r, FloatPoint p0, FloatPoint c1, FloatPoint c2,
                   FloatPoint p3, int32_t flags) {
  return Log(d, "drawBezierPart", r->object,
             "bez(" + Pt(p0) + " " + Pt(c1) + " " + Pt(c2) + " " + Pt(p3) + " " + std::to_string(flags) + ")");
}
int drawArrowHead(OutputDriverRecord* d, FloatPoint tip, FloatPoint l, FloatPoint r, const ColorSpec* c) {
  return Log(d, "drawArrowHead", nullptr,
             "arrow(" + Pt(tip) + " " + Pt(l) + " " + Pt(r) + " " + std::to_string(c->reference) + ")");
}
int drawDotHead(OutputDriverRecord* d, FloatPoint centre, double radius, const ColorSpec* c) {
  return Log(d, "drawDotHead", nullptr,
             "dot(" + Pt(centre) + " " + Num(radius) + " " + std::to_string(c->reference) + ")");
}

// These settings and the list of empty slots are taken over once, here; answers and onCall are
// read at each call and may change during an export. Setup does not go through Log, so onCall is
// not told of it and only the plain "setup" key can make it fail.
int Setup(OutputDriverRecord* d, int16_t kind) {
  d->kind = kind;
  d->decimalSeparator = static_cast<int16_t>(gConfig.separator);
  d->driverDashes = gConfig.driverDashes;
  d->passCount = gConfig.passCount;
  d->writerFills = gConfig.writerFills;
  d->writerLayers = gConfig.writerLayers;
  RW_FillSlots(d);
  gLog.push_back("setup(" + std::to_string(kind) + ")");
  auto it = gConfig.answers.find("setup");
  return it == gConfig.answers.end() ? 0 : it->second;
}

}  // namespace

// Returns the global itself, so a reference kept by a test still refers to the live configuration
// after another RW_Install.
RecordWriterConfig& RW_Config() { return gConfig; }
std::vector<std::string>& RW_Log() { return gLog; }

std::string RW_Joined() {
  std::string s;
  for (const std::string& e : gLog) s += (s.empty() ? "" : " ") + e;
  return s;
}

// Searching backwards from position 0 can match only at the start of a line: "begin" finds
// "beginPass" but not a line with the word further in. An empty prefix returns the whole log.
std::vector<std::string> RW_Lines(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : gLog)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

void RW_FillSlots(OutputDriverRecord* d) {
  // Filled by position, so this list, kNames below and the struct's declaration must keep one
  // order. Many slots share a signature, and two of them swapped would still compile but log each
  // other's names.
  OutputWriterSlots s{beginDocument, endDocument, beginPass, beginGroup, endGroup, beginLayer,
                      endLayer, beginObject, endObject, prepareObject, fillObject, buildPolyOutline,
                      buildEllipseOutline, buildBezierOutline, fillOutlinePath, objectPrologue,
                      objectEpilogue, drawPolyline, drawRectangle, drawPolygon, drawEllipse,
                      drawBezier, drawMesh, drawText, drawTextRun, drawTextFrameRect,
                      drawTextFrameEllipse, drawFileReference, drawRaster, drawCallout,
                      drawInfoNode, drawShadowPolyline, drawShadowRectangle, drawShadowPolygon,
                      drawShadowEllipse, drawShadowBezier, drawWidthJoin, drawThreadArc,
                      drawDashedPolyRun, drawDashedEllipseRun, drawDashedBezierRun, drawLinePart,
                      drawArcPart, drawBezierPart, drawArrowHead, drawDotHead};
  // Empty slots by name: the table's order gives each name its place.
  static const char* const kNames[kWriterSlotCount] = {
      "beginDocument", "endDocument", "beginPass", "beginGroup", "endGroup", "beginLayer",
      "endLayer", "beginObject", "endObject", "prepareObject", "fillObject", "buildPolyOutline",
      "buildEllipseOutline", "buildBezierOutline", "fillOutlinePath", "objectPrologue",
      "objectEpilogue", "drawPolyline", "drawRectangle", "drawPolygon", "drawEllipse",
      "drawBezier", "drawMesh", "drawText", "drawTextRun", "drawTextFrameRect",
      "drawTextFrameEllipse", "drawFileReference", "drawRaster", "drawCallout", "drawInfoNode",
      "drawShadowPolyline", "drawShadowRectangle", "drawShadowPolygon", "drawShadowEllipse",
      "drawShadowBezier", "drawWidthJoin", "drawThreadArc", "drawDashedPolyRun",
      "drawDashedEllipseRun", "drawDashedBezierRun", "drawLinePart", "drawArcPart",
      "drawBezierPart", "drawArrowHead", "drawDotHead"};
  // Treats the struct as an array of pointers, which relies on it holding kWriterSlotCount
  // pointers of one size and nothing else. A name in gConfig.empty that is not in kNames has no
  // effect.
  void** slots = reinterpret_cast<void**>(&s);
  for (int i = 0; i < kWriterSlotCount; ++i)
    if (std::find(gConfig.empty.begin(), gConfig.empty.end(), kNames[i]) != gConfig.empty.end())
      slots[i] = nullptr;
  d->slots = s;
}

void RW_Install() {
  gConfig = RecordWriterConfig{};
  gLog.clear();
  static constexpr OutputWriterProcs kProcs{0, Setup};
  // All three places get the same procs, so only the kind in the "setup(...)" line tells which
  // writer was asked for.
  const OutputWriters writers{&kProcs, &kProcs, &kProcs};
  OUT_SetWriters(&writers);
}

void RW_Uninstall() {
  OUT_SetWriters(nullptr);
  gConfig = RecordWriterConfig{};
  gLog.clear();
}
