// cgmwattrs.cpp: attribute elements, each written only when its value
// differs from the last one written (the context's attribute cache).
#include <algorithm>
#include <cmath>

#include "engine/cgmwriter/cgmwriter.h"

namespace {

// Equal colours: the same reference and tint, and for direct colours the
// same components.
bool SameColour(const ColorSpec& a, const ColorSpec& b) {
  if (a.reference != b.reference || std::fabs(a.tint - b.tint) > 0.0001) return false;
  // A negative reference marks a direct colour, the one case where the components count. For other
  // references they are ignored, so specs that differ only there compare equal.
  if (a.reference < 0)
    for (int k = 0; k < 4; ++k)
      if (std::fabs(a.values[k] - b.values[k]) > 0.0001) return false;
  return true;
}

// The cache must mirror what the metafile already holds. It is therefore updated only after the
// element was emitted without error, and a failed write is tried again on the next call.
int Colour(CgmDriverContext* c, ColorSpec* cached, const ColorSpec& v, int cls, int id) {
  if (SameColour(*cached, v)) return kNoErr;
  c->params.Clear();
  c->params.colour = v;
  const int s = CGM_EmitElement(cls, id, c);
  if (s == kNoErr) *cached = v;
  return s;
}

int Integer(CgmDriverContext* c, int32_t* cached, int32_t v, int cls, int id) {
  if (*cached == v) return kNoErr;
  c->params.Clear();
  c->params.ints = {v};
  const int s = CGM_EmitElement(cls, id, c);
  if (s == kNoErr) *cached = v;
  return s;
}

int Width(CgmDriverContext* c, double* cached, double width, int cls, int id) {
  // Negative widths count as zero before the comparison, so -1 after a cached 0 writes nothing.
  if (width < 0) width = 0;
  // The comparison and the cache use the unscaled width, not the value written.
  if (std::fabs(*cached - width) < 0.0001) return kNoErr;
  c->params.Clear();
  // A hairline pen (thinner than 0.05 mm: drawn a pixel wide here at any
  // zoom) is written at least the picture's thinnest width; real pens keep
  // their widths.
  constexpr double kHairline = 0.05;
  const double written = width * c->scale;
  // With a scale of 100 and a thinnest width of 5, a pen of 0.02 gives 2 and is raised to 5, while
  // a pen of 0.06 is written as 6.
  c->params.reals = {width < kHairline ? std::max(written, c->thinnestWidth) : written};
  const int s = CGM_EmitElement(cls, id, c);
  if (s == kNoErr) *cached = width;
  return s;
}

// Caps and joins of the current object: its codes 0, 1, 2 become CGM's
// butt, round, projecting square (2, 3, 4) and mitre, round, bevel.
void CapAndJoin(const CgmDriverContext* c, int32_t* cap, int32_t* join) {
  // Without a current object, or with one whose type lies outside the polyline to bezier range,
  // both results are 2 (butt and mitre). Codes above 2 are treated as 2, so a cap code of 7 gives
  // 4.
  GrObjectHandle o = c->head ? c->head->currentObject : nullptr;
  const int type = o ? OBJ_Type(o) : 0;
  const bool drawn = type >= GROBJ_POLYLINE && type <= GROBJ_BEZIER;
  const uint8_t* ends = drawn ? reinterpret_cast<const uint8_t*>(&OBJ_Rec<GrPathObject>(o)->draw.lineEnds) : nullptr;
  *cap = (ends ? std::min<int32_t>(ends[kLineCap], 2) : 0) + 2;
  *join = (ends ? std::min<int32_t>(ends[kLineJoin], 2) : 0) + 2;
}

// Cap and join are cached separately, so a change of one does not rewrite the other. Nothing is
// written or cached unless version3 is set.
int CapJoinPair(CgmDriverContext* c, int32_t* cachedCap, int32_t* cachedJoin, int capId, int joinId) {
  if (!c->version3) return kNoErr;
  int32_t cap, join;
  CapAndJoin(c, &cap, &join);
  if (*cachedCap != cap) {
    c->params.Clear();
    c->params.ints = {cap, 3};
    // Returning before the assignment keeps the old cap in the cache, so the cap is written again
    // next time.
    if (int s = CGM_EmitElement(5, capId, c)) return s;
    *cachedCap = cap;
  }
  return Integer(c, cachedJoin, join, 5, joinId);
}

}  // namespace

int CGM_SetLineColor(CgmDriverContext* c, const ColorSpec& v) {
  // An active override replaces the caller's colour before the cache is consulted. The cache then
  // holds the override, so once it ends the next differing colour is written again. Edges work the
  // same way; auxiliary and fill colours ignore the override.
  return Colour(c, &c->cache.lineColour, c->overrideActive ? c->colourOverride : v, 5, 4);
}
int CGM_SetEdgeColor(CgmDriverContext* c, const ColorSpec& v) {
  return Colour(c, &c->cache.edgeColour, c->overrideActive ? c->colourOverride : v, 5, 29);
}
int CGM_SetAuxColor(CgmDriverContext* c, const ColorSpec& v) { return Colour(c, &c->cache.auxColour, v, 3, 3); }
int CGM_SetFillColor(CgmDriverContext* c, const ColorSpec& v) { return Colour(c, &c->cache.fillColour, v, 5, 23); }
int CGM_SetLineWidth(CgmDriverContext* c, double width) { return Width(c, &c->cache.lineWidth, width, 5, 3); }
int CGM_SetEdgeWidth(CgmDriverContext* c, double width) { return Width(c, &c->cache.edgeWidth, width, 5, 28); }
int CGM_SetLineType(CgmDriverContext* c, int32_t type) { return Integer(c, &c->cache.lineType, type, 5, 2); }
int CGM_SetEdgeType(CgmDriverContext* c, int32_t type) { return Integer(c, &c->cache.edgeType, type, 5, 27); }
int CGM_SetInteriorStyle(CgmDriverContext* c, int32_t style) {
  return Integer(c, &c->cache.interiorStyle, style, 5, 22);
}
int CGM_SetEdgeVisibility(CgmDriverContext* c, int32_t on) {
  return Integer(c, &c->cache.edgeVisibility, on, 5, 30);
}
int CGM_SetTransparency(CgmDriverContext* c, int32_t on) {
  // These profiles leave transparency to the reader.
  if (c->settings.profile == 2 || c->settings.profile == 17) return kNoErr;
  return Integer(c, &c->cache.transparency, on, 3, 4);
}
int CGM_SetTransparentCellColour(CgmDriverContext* c, int32_t on) {
  return Integer(c, &c->cache.transparentCellColour, on, 3, 20);
}

// Only colour and width come from the caller: cap and join are read from the current object and
// the line type from runLineType, so both must be set beforehand. The first error ends the
// sequence, but attributes already written stay cached.
int CGM_SetLineAttributes(CgmDriverContext* c, const ColorSpec& colour, double width) {
  if (int s = CapJoinPair(c, &c->cache.lineCap, &c->cache.lineJoin, 37, 38)) return s;
  if (int s = CGM_SetLineColor(c, colour)) return s;
  if (int s = CGM_SetLineWidth(c, width)) return s;
  return CGM_SetLineType(c, c->runLineType);
}

int CGM_SetEdgeAttributes(CgmDriverContext* c, const ColorSpec& colour, double width) {
  if (int s = CapJoinPair(c, &c->cache.edgeCap, &c->cache.edgeJoin, 44, 45)) return s;
  if (int s = CGM_SetEdgeColor(c, colour)) return s;
  if (int s = CGM_SetEdgeWidth(c, width)) return s;
  return CGM_SetEdgeType(c, c->runLineType);
}

// Edge visibility stays off after this call, so a later shape that needs its edge has to switch it
// on again.
int CGM_SetSolidFill(CgmDriverContext* c, const ColorSpec& v) {
  if (int s = CGM_SetEdgeVisibility(c, 0)) return s;
  if (int s = CGM_SetInteriorStyle(c, 1)) return s;
  return CGM_SetFillColor(c, v);
}
