// cgmhatch.cpp: HATCH STYLE DEFINITION into hatchings of the document.
//
// A definition under a negative hatch index becomes the hatching
// "CGM_Hatching_<n>": one tile of parallel (or crossing) lines whose spacing
// repeats the gap widths of the definition across the duty cycle. The tile is
// the rectangle after which the lines repeat along x and y, doubled until it
// is at least 10 mm on each side, so the renderer can repeat it.
//
// Definitions that cannot make a finite tile are refused with 601: a duty
// cycle of 0 or less, gaps of both signs or all zero (the lines would never
// leave the tile and the passes would not end), a direction of length 0.
// The number of lines of one tile is capped as a last guard.
#include "engine/cgm/cgmhatch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/doctables.h"
#include "engine/document/document.h"
#include "engine/document/grbounds.h"
#include "engine/document/grbuild.h"
#include "engine/document/grtransform.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr int32_t kMaxHatchLinesPerTile = 20000;

// True when a piece of length 0.01 or more of the segment a-b lies inside
// the bounds (Liang-Barsky clipping).
bool SegmentCrossesBounds(double ax, double ay, double bx, double by, const FloatBounds& r) {
  double t0 = 0, t1 = 1, dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - r.minX, r.maxX - ax, ay - r.minY, r.maxY - ay};
  for (int k = 0; k < 4; k++) {
    if (std::fabs(p[k]) < 1e-12) {
      if (q[k] < 0) return false;
      continue;
    }
    double t = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return (t1 - t0) * std::hypot(dx, dy) >= 0.01;
}

}  // namespace

int ValidateCgmHatchDefinition(const CgmHatchDefinition& def) {
  if (!(def.dutyCycle > 0) || !std::isfinite(def.dutyCycle)) return kErrCgmParamsExhausted;
  if (def.gaps.empty() || def.gaps.size() != def.lineTypes.size()) return kErrCgmParamsExhausted;
  bool positive = false, negative = false;
  for (int32_t g : def.gaps) {
    positive = positive || g > 0;
    negative = negative || g < 0;
  }
  if (positive == negative) return kErrCgmParamsExhausted;  // mixed signs, or all zero
  int dirs = def.style == 1 ? 2 : 1;
  for (int d = 0; d < dirs; d++)
    if (std::hypot(def.direction[2 * d], def.direction[2 * d + 1]) < 1e-9) return kErrCgmParamsExhausted;
  return kNoErr;
}

FloatBounds HatchTileBounds(const CgmHatchDefinition& def) {
  double len = std::hypot(def.direction[0], def.direction[1]);
  double ux = def.direction[0] / len, uy = def.direction[1] / len, d = def.dutyCycle;
  double w, h;
  if (std::fabs(d * ux) < 0.0001 || std::fabs(d * uy) < 0.0001) {
    w = h = 2 * d;
  } else {
    w = d / std::fabs(uy);
    h = d / std::fabs(ux);
  }
  while (w < 10 || h < 10) {
    w *= 2;
    h *= 2;
  }
  return FloatBounds{0, 0, static_cast<float>(w), static_cast<float>(h)};
}

int BuildCgmHatchLines(CgmReaderRecord* rec, const CgmHatchDefinition& def, GrObjectHandle* lines) {
  int s = ValidateCgmHatchDefinition(def);
  if (s != kNoErr) return s;
  FloatBounds tile = HatchTileBounds(def);
  double sum = 0;
  for (int32_t g : def.gaps) sum += g;
  double unit = def.dutyCycle / sum;  // gaps all of one sign: unit carries it
  ColorSpec black = kBlackColorSpec;
  int32_t pen = GetCgmPenForWidth(rec, black, std::fabs(unit));
  double reach = 2 * std::max(tile.maxX - tile.minX, tile.maxY - tile.minY);
  int32_t n = static_cast<int32_t>(def.gaps.size());
  int32_t made = 0;
  int dirs = def.style == 1 ? 2 : 1;
  for (int d = 0; d < dirs; d++) {
    double len = std::hypot(def.direction[2 * d], def.direction[2 * d + 1]);
    double vx = def.direction[2 * d] / len, vy = def.direction[2 * d + 1] / len;
    double nx = -vy, ny = vx;
    for (int pass = 0; pass < 2; pass++) {
      // Forward from the base line; backward from one gap of the last pair
      // before it.
      int32_t k = pass == 0 ? 0 : n - 1;
      double offset = pass == 0 ? 0 : -def.gaps[n - 1] * unit;
      if (pass == 1) k = n >= 2 ? n - 2 : 0;
      int misses = 0;
      while (misses < 2) {
        if (++made > kMaxHatchLinesPerTile) return kErrCgmParamsExhausted;
        double cx = offset * nx, cy = offset * ny;
        double ax = cx - reach * vx, ay = cy - reach * vy, bx = cx + reach * vx, by = cy + reach * vy;
        if (SegmentCrossesBounds(ax, ay, bx, by, tile)) {
          FloatPoint3D a = {static_cast<float>(ax), static_cast<float>(ay), 0};
          FloatPoint3D b = {static_cast<float>(bx), static_cast<float>(by), 0};
          SegmentStyle style = {pen, CgmLineStyleKey(rec, def.lineTypes[k]), -256};
          GrObjectHandle line = NewLineObject(&a, &b, &style);
          if (!line) return kErrMemory;
          PushObject(lines, line);
        } else {
          misses++;
        }
        if (pass == 0) {
          offset += def.gaps[k] * unit;
          k = (k + 1) % n;
        } else {
          offset -= def.gaps[k] * unit;
          k = (k + n - 1) % n;
        }
      }
    }
  }
  return kNoErr;
}

int ReadCgmHatchStyleDefinition(CgmReaderRecord* rec) {
  const CgmParameterBlock& p = rec->params;
  CgmHatchDefinition def;
  int32_t index = 0, style = 0, count = 0;
  int s = CgmParamInt(p, 0, &index);
  if (s == kNoErr) s = CgmParamInt(p, 1, &style);
  for (int k = 0; k < 4 && s == kNoErr; k++) s = CgmParamReal(p, 2 + k, &def.direction[k]);
  if (s == kNoErr) s = CgmParamReal(p, 6, &def.dutyCycle);
  if (s == kNoErr) s = CgmParamInt(p, 7, &count);
  std::span<const int32_t> pairs;
  if (s == kNoErr) s = CgmParamInts(p, 8, &pairs);
  if (s != kNoErr) return s;
  if (index >= 0 || count <= 0 || (style != 0 && style != 1)) return kNoErr;
  if (pairs.size() != static_cast<size_t>(count) * 2) return kErrCgmParamsExhausted;
  def.index = static_cast<int16_t>(index);
  def.style = static_cast<int16_t>(style);
  for (int32_t k = 0; k < count; k++) {
    def.gaps.push_back(pairs[2 * k]);
    def.lineTypes.push_back(pairs[2 * k + 1]);
  }
  s = ValidateCgmHatchDefinition(def);
  if (s != kNoErr) return s;
  DocTables tables;
  if (!rec->window || !GetDocTables(rec->window, &tables)) return kNoErr;

  GrObjectHandle lines = nullptr;
  s = BuildCgmHatchLines(rec, def, &lines);
  if (s != kNoErr) {
    if (lines) DeleteObjectList(&lines, false, false, false);
    return s;
  }
  GrObjectHandle group = NewGroupObject();
  if (!group) {
    DeleteObjectList(&lines, false, false, false);
    return kErrMemory;
  }
  AddChildren(group, lines, true);
  RecomputeObjectBounds(group);
  const FloatBounds3D& b = OBJ_Header(group)->bounds;
  MoveObject(group, -b.minX, -b.minY, 0, nullptr, kMoveGeometry | kMoveFill);
  RecomputeObjectBounds(group);

  // The lines' pens and line styles are the document's: the hatching keeps
  // its own copies of the tables they come from.
  GetDocTables(rec->window, &tables);
  HatchingEntry e{};
  std::u16string name = u"CGM_Hatching_";
  for (char c : std::to_string(-static_cast<int32_t>(def.index))) name += static_cast<char16_t>(c);
  std::copy(name.begin(), name.end(), e.name);
  e.objects = group;
  if (SL_DuplicateHandle(tables.pens, &e.pens) || SL_DuplicateHandle(tables.lineStyles, &e.lineStyles) ||
      SL_DuplicateHandle(tables.shadows, &e.shadows) || SL_DuplicateHandle(tables.colors, &e.colors)) {
    FreeHatchingEntry(&e);
    return kErrMemory;
  }
  int32_t at = FindHatchingByName(&tables, e.name);
  if (at >= 0) {
    HatchingEntry old{};
    std::u16string_view want(e.name);
    // Replace the entry of that name, keeping its key.
    for (int32_t key = 1; key <= NewHatchingKey(&tables); key++) {
      if (GetHatchingEntry(&tables, key, &old) >= 0 && want == std::u16string_view(old.name)) {
        e.key = key;
        RemoveHatchingEntry(&tables, key);
        break;
      }
    }
  }
  if (e.key == 0) e.key = NewHatchingKey(&tables);
  if (!AddHatchingEntry(&tables, &e)) {
    FreeHatchingEntry(&e);
    return kErrMemory;
  }
  SetDocTables(rec->window, &tables);
  return kNoErr;
}

namespace {
int HatchHandler(CgmReaderRecord* rec, int, int) { return ReadCgmHatchStyleDefinition(rec); }
}  // namespace

void CgmInstallHatchHandlers() { CgmRegister(2, 18, HatchHandler); }
