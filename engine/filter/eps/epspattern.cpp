// epspattern.cpp: hatching fills as pattern definitions in the setup and
// pattern-fill operators on the paths.
//
// A definition holds the hatching's tile, drawn by the ordinary path writers
// into pattern layers: each layer is a string of operators that the prolog
// runs when the pattern paints, preceded by its paint style (the colours
// and overprint the layer starts with). The interpreter repeats the tile
// over the filled path, which clips it.
//
// One definition serves every fill of one hatching in one pair of colours;
// the fills name it by a short name, the hatching's name and the
// definition's index.
#include <algorithm>
#include <cmath>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/records/objectfill.h"
#include "engine/render/export/exportwalk.h"
#include "engine/filter/eps/epsinternal.h"

namespace {

std::string Num(double v) { return AI_FormatNumber(v); }

const HatchingEntry* HatchingOf(const DocTables* t, int32_t key) {
  if (!t->hatchings || CountHatchings(t) <= 0) return nullptr;
  const auto* all = static_cast<const HatchingEntry*>(SL_HandleData(t->hatchings));
  const int32_t at = FindHatchingByKey(t, key);
  return at >= 0 ? all + at : all;  // an unknown key takes the first hatching
}

bool Defined(const ColorSpec& c) { return c.reference != kColorRefFillDefault; }

std::string ColourName(const DocTables* t, const ColorSpec& spec) {
  float cmyk[4];
  ColorSpecToCMYK(t, &spec, cmyk);
  char16_t name[64] = {};
  FormatCMYKColorName(name, cmyk, 1.0f);
  return EPS_Ansi(name);
}

// The hatching's name and the fill's colours.
std::string FullName(const DocTables* t, const HatchingEntry* h, const FillSpec& fill) {
  std::string name = EPS_Ansi(h->name);
  ColorSpec fore{}, back{};
  GetFillSpecForeground(&fill, &fore);
  GetFillSpecBackground(&fill, &back);
  if (Defined(back)) name += " B: " + ColourName(t, back);
  if (Defined(fore)) name += " F: " + ColourName(t, fore);
  return name.substr(0, 255);
}

std::string ShortName(const EpsContext* c, const std::string& full) {
  for (size_t i = 0; i < c->patterns.size(); ++i)
    if (c->patterns[i].full == full) return c->patterns[i].shortName.substr(0, 29) + std::to_string(i);
  return "Unknown Pattern";
}

// A colour spec of direct CMYK values.
ColorSpec DirectCmyk(const DocTables* t, const ColorSpec& spec) {
  ColorSpec out{{0, 0, 0, 0}, kColorRefCMYK, 1.0f};
  ColorSpecToCMYK(t, &spec, out.values);
  return out;
}

// The tile drawn with the hatching's own tables, as the engine draws it.
int WriteTile(EpsContext* c, const HatchingEntry* h) {
  DocTables& t = c->d->tables;
  const DocTables saved = t;
  t.pens = h->pens;
  t.lineStyles = h->lineStyles;
  t.shadows = h->shadows;
  t.colors = h->colors;
  t.hatchings = nullptr;
  t.patterns = nullptr;
  ClearTableCountCache();
  GrObjectHandle head = h->objects;
  const int s = ExportObjectList(c->d, &head);
  t = saved;
  ClearTableCountCache();
  return s;
}

int CloseLayer(EpsContext* c) {
  c->patternMode = 1;
  return AI_WriteLines(c, {"%AI6_EndPatternLayer", ") &"});
}

int WriteDefinition(EpsContext* c, const HatchingEntry* h, const FillSpec& fill, const std::string& shortName) {
  DocTables& tables = c->d->tables;
  UpdateObjectBounds(h->objects, nullptr, 0);
  const FloatBounds3D b = OBJ_Bounds(h->objects);
  const double s = c->d->scale;
  const double x0 = b.minX * s, y0 = b.minY * s, x1 = b.maxX * s, y1 = b.maxY * s;
  const std::string name = AI_FormatPSString(shortName);
  int st = AI_WriteLine(c, "%AI3_BeginPattern: " + name);
  if (st == kNoErr) st = AI_WriteLine(c, name + " " + Num(x0) + " " + Num(y0) + " " + Num(x1) + " " + Num(y1) + " [");
  if (st == kNoErr) st = AI_WriteLine(c, "%AI3_Tile");
  c->patternMode = 1;
  c->patternFlags = 0;
  c->paintChanged = 1;
  ColorSpec fore{}, back{};
  GetFillSpecForeground(&fill, &fore);
  GetFillSpecBackground(&fill, &back);
  if (st == kNoErr && Defined(back)) {
    // The background opens the first layer: the tile's rectangle in it.
    const EpsColor kept = c->fill;
    st = AI_SetColor(c, DirectCmyk(&tables, back), false);
    c->patternFlags |= 2;
    c->paintChanged = 1;
    if (st == kNoErr) st = AI_FlushPatternStyle(c);
    c->fill = kept;
    const double corners[5][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    for (int i = 0; i < 5 && st == kNoErr; ++i)
      st = AI_WriteLine(c, Num(corners[i][0]) + " " + Num(corners[i][1]) + (i == 0 ? " m" : " L"));
    if (st == kNoErr) st = AI_WriteLine(c, "f");
  }
  if (st == kNoErr && Defined(fore)) {
    const ColorSpec direct = DirectCmyk(&tables, fore);
    st = AI_SetColor(c, direct, true);
    if (st == kNoErr) st = AI_SetColor(c, direct, false);
    // From here the tile's own colours give way to the fill's.
    c->patternFlags |= 1;
  }
  if (st == kNoErr) st = WriteTile(c, h);
  c->paintChanged = 0;
  if (st == kNoErr && c->patternMode == 2) st = CloseLayer(c);
  EPS_ResetCaches(c);
  c->patternMode = 0;
  c->patternFlags = 0;
  c->paintChanged = 0;
  if (st == kNoErr) st = AI_WriteLines(c, {"] E", "%AI3_EndPattern"});
  return st;
}

// Depth first, children before the next sibling: every live object whose
// fill is the hatching.
template <typename Visit>
void EachHatchFill(GrObjectHandle first, int32_t key, Visit&& visit) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    FillSpec fill{};
    if (GetObjectFillSpec(o, &fill) && fill.kind == kFillHatching && fill.key == key) visit(fill);
    if (OBJ_FirstChild(o)) EachHatchFill(OBJ_FirstChild(o), key, visit);
  }
}

GrObjectHandle FirstObject(EpsContext* c) {
  DocumentRecord* doc = c->d->document ? DOC_Record(c->d->document) : nullptr;
  return doc ? doc->objects.drawing : nullptr;
}

}  // namespace

bool EPS_UsesHatchings(EpsContext* c) {
  const DocTables& t = c->d->tables;
  const int32_t n = CountHatchings(&t);
  for (int32_t i = 0; i < n; ++i) {
    const HatchingEntry& h = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings))[i];
    bool used = false;
    EachHatchFill(FirstObject(c), h.key, [&](const FillSpec&) { used = true; });
    if (used) return true;
  }
  return false;
}

int AI_WritePatternDefinitions(EpsContext* c) {
  c->patterns.clear();
  const DocTables& t = c->d->tables;
  const int32_t n = CountHatchings(&t);
  int st = kNoErr;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    const HatchingEntry* h = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings)) + i;
    if (!h->objects) continue;
    EachHatchFill(FirstObject(c), h->key, [&](const FillSpec& fill) {
      const std::string full = FullName(&t, h, fill);
      if (st != kNoErr || ShortName(c, full) != "Unknown Pattern") return;
      c->patterns.push_back({full, EPS_Ansi(h->name).substr(0, 32)});
      st = WriteDefinition(c, h, fill, ShortName(c, full));
    });
  }
  return st;
}

int AI_SetHatchingFill(EpsContext* c, const FillSpec& fill) {
  const DocTables& t = c->d->tables;
  const HatchingEntry* h = HatchingOf(&t, fill.key);
  const std::string name = h ? ShortName(c, FullName(&t, h, fill)) : "Unknown Pattern";
  FloatPoint3D reference{}, second{};
  GetFillSpecPoints(&fill, &second, &reference);
  Matrix3 m;
  GetFillSpecMatrix(&fill, &m);
  // The engine lays the tile from its own lower-left corner at the
  // reference point: the pattern's origin moves back by that corner.
  double cx = 0, cy = 0;
  if (h && h->objects) {
    UpdateObjectBounds(h->objects, nullptr, 0);
    const FloatBounds3D b = OBJ_Bounds(h->objects);
    cx = m.m[0] * b.minX + m.m[3] * b.minY;
    cy = m.m[1] * b.minX + m.m[4] * b.minY;
  }
  AI_AppendPoint(c, reference.x + m.m[6] - cx, reference.y + m.m[7] - cy);
  const std::string origin = c->line;
  c->line.clear();
  const int st = AI_WriteLine(c, AI_FormatPSString(name) + " 0 0 1 1 0 0 0 0 0 [" + Num(m.m[0]) + " " +
                                     Num(m.m[1]) + " " + Num(m.m[3]) + " " + Num(m.m[4]) + " " + origin + "] p");
  c->fill = EpsColor{{-1, 0, 0, 0}, -1, 0, {}};
  return st;
}

int AI_FlushPatternStyle(EpsContext* c) {
  if (c->patternMode == 0 || !c->paintChanged) return kNoErr;
  c->paintChanged = 0;
  int st = c->patternMode == 2 ? CloseLayer(c) : kNoErr;
  auto overprint = [](uint8_t v) { return std::to_string(v == 255 ? 0 : v); };
  const std::string fill = c->fill.cmyk[0] < 0 ? "0 g" : AI_FormatColorLine(c->fill, false);
  const std::string stroke = c->stroke.cmyk[0] < 0 ? "0 G" : AI_FormatColorLine(c->stroke, true);
  if (st == kNoErr)
    st = AI_WriteLine(c, "(" + overprint(c->fillOverprint) + " O " + overprint(c->strokeOverprint) + " R " + fill);
  if (st == kNoErr) st = AI_WriteLine(c, stroke);
  if (st == kNoErr) st = AI_WriteLines(c, {") @", "(", "%AI6_BeginPatternLayer"});
  c->patternMode = 2;
  c->lineWidth = -1;
  c->cap = c->join = c->miter = -1;
  std::fill(std::begin(c->dash), std::end(c->dash), 0.0f);
  c->dash[0] = -512;
  return st;
}
