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

#include <cstring>

#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/geometry/hatchlib/hatchlib.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Turns CGM hatch style definitions into document hatchings and back. On reading, the parameters
// fill a definition that is validated, laid out as a tile of clipped lines, grouped, and stored in
// the hatching table under a name built from its index. The definition travels with the group as a
// byte blob in its object info, so writing decodes that blob instead of analysing lines.
// Validation must come before the tile and line steps, which divide by the direction's length and
// the sum of the gaps. A separate entry point imports a whole file into a document.
constexpr int32_t kMaxHatchLinesPerTile = 20000;

// True when a piece of length 0.01 or more of the segment a-b lies inside
// the bounds (Liang-Barsky clipping).
// The piece of the segment a-b inside r as parameters t0 <= t1 along it;
// false when less than 0.01 of it lies inside.
bool SegmentPieceInBounds(double ax, double ay, double bx, double by, const FloatBounds& r,
                          double* t0out, double* t1out) {
  double t0 = 0, t1 = 1, dx = bx - ax, dy = by - ay;
  // The segment meets edge k at t = q/p; a negative p means it enters there and raises t0, a
  // positive p means it leaves and lowers t1. For bounds 0 to 10 on both axes, (-5,5) to (15,5)
  // has p = -20, 20, 0, 0 and q = -5, 15, 5, 5, giving t0 = 0.25 and t1 = 0.75.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - r.minX, r.maxX - ax, ay - r.minY, r.maxY - ay};
  for (int k = 0; k < 4; k++) {
    // Parallel to this edge there is no crossing to divide for, so only the side counts. A segment
    // lying exactly on the edge has q = 0 and stays in.
    if (std::fabs(p[k]) < 1e-12) {
      if (q[k] < 0) return false;
      continue;
    }
    double t = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  *t0out = t0;
  *t1out = t1;
  // Tests length rather than t, so a line that only touches a corner counts as outside.
  return (t1 - t0) * std::hypot(dx, dy) >= 0.01;
}

// Widening to 64 bits keeps abs defined for the lowest int32_t. Index -3 gives CGM_Hatching_3, the
// name 3 would also give; the reader skips indexes of 0 or more before it gets here.
std::u16string HatchingName(int32_t index) {
  std::u16string name = u"CGM_Hatching_";
  for (char c : std::to_string(std::abs(static_cast<int64_t>(index)))) name += static_cast<char16_t>(c);
  return name;
}

// The shifts fix the byte order, lowest byte first, so a blob does not depend on the machine that
// wrote it.
void PutLE(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; k++) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}
uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; k--) v = (v << 8) | p[k];
  return v;
}
void PutF64(std::vector<uint8_t>* out, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  PutLE(out, u, 8);
}
double GetF64(const uint8_t* p) {
  uint64_t u = GetLE(p, 8);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

double DirectionDegrees(double x, double y) { return std::atan2(y, x) * 180.0 / M_PI; }

// Two angles in degrees, compared on the circle.
bool SameDirection(double a, double b) {
  // Takes the shorter way round: 359.995 and 0.001 differ by 359.994, which becomes 0.006 and
  // matches.
  double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d) <= 0.01;
}

}  // namespace

// Layout: index at byte 0, style at 2, four direction doubles from 4, duty cycle at 36, gap count
// at 44, then 8 bytes per gap and line type from 48. DecodeCgmHatchDefinition has these offsets as
// literals, so both must change together.
std::vector<uint8_t> EncodeCgmHatchDefinition(const CgmHatchDefinition& def) {
  std::vector<uint8_t> out;
  out.reserve(kCgmHatchBlobHead + 8 * def.gaps.size());
  PutLE(&out, static_cast<uint16_t>(def.index), 2);
  PutLE(&out, static_cast<uint16_t>(def.style), 2);
  for (double d : def.direction) PutF64(&out, d);
  PutF64(&out, def.dutyCycle);
  PutLE(&out, static_cast<uint32_t>(def.gaps.size()), 4);
  for (size_t k = 0; k < def.gaps.size(); k++) {
    PutLE(&out, static_cast<uint32_t>(def.gaps[k]), 4);
    PutLE(&out, static_cast<uint32_t>(k < def.lineTypes.size() ? def.lineTypes[k] : 1), 4);
  }
  return out;
}

bool DecodeCgmHatchDefinition(const uint8_t* bytes, size_t count, CgmHatchDefinition* out) {
  if (!bytes || count < static_cast<size_t>(kCgmHatchBlobHead)) return false;
  int32_t n = static_cast<int32_t>(GetLE(bytes + 44, 4));
  // The size must fit the count exactly: two gaps need the head plus 16 bytes. This keeps the loop
  // below inside the blob, and a negative count is refused before it could turn into a huge
  // size_t.
  if (n < 0 || count != static_cast<size_t>(kCgmHatchBlobHead) + 8 * static_cast<size_t>(n)) return false;
  CgmHatchDefinition d;
  // Index -3 is stored as 65533; the cast to int16_t brings the sign back.
  d.index = static_cast<int16_t>(GetLE(bytes, 2));
  d.style = static_cast<int16_t>(GetLE(bytes + 2, 2));
  for (int k = 0; k < 4; k++) d.direction[k] = GetF64(bytes + 4 + 8 * k);
  d.dutyCycle = GetF64(bytes + 36);
  for (int32_t k = 0; k < n; k++) {
    d.gaps.push_back(static_cast<int32_t>(GetLE(bytes + 48 + 8 * k, 4)));
    d.lineTypes.push_back(static_cast<int32_t>(GetLE(bytes + 52 + 8 * k, 4)));
  }
  *out = std::move(d);
  return true;
}

// Builds the complete info first and only then replaces what the group carries, so a failure while
// building leaves the group's old info in place.
int AttachHatchDefinition(GrObjectHandle group, const char16_t* name, const CgmHatchDefinition& def) {
  Handle info = nullptr;
  if (NewObjectInfoWithAutoId(&info, OBJ_Header(group)->id) != kNoErr || !info) return kErrMemory;
  std::vector<uint8_t> blob = EncodeCgmHatchDefinition(def);
  ObjectInfoAttribute attr{};
  std::u16string_view an(kCgmHatchAttrName);
  // The name is cut to leave room for the ending zero, which the zero-initialised attr already
  // holds.
  std::copy(an.begin(), an.begin() + std::min<size_t>(an.size(), kInfoAttrNameChars - 1), attr.name);
  attr.type = INFOATTR_DATA;
  if (SetObjectInfoName(info, name) != kNoErr ||
      SL_NewHandleFromBytes(static_cast<int32_t>(blob.size()), &attr.value.h, blob.data()) != kNoErr) {
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  // Until the attribute is added, its handle belongs to this function and is cleared separately;
  // after that, disposing of the info is enough.
  if (AddObjectInfoAttribute(info, &attr) != kNoErr) {
    ClearObjectInfoAttribute(&attr);
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  if (OBJ_Info(group)) DisposeObjectInfo(OBJ_Info(group));
  if (OBJ_SetInfo(group, info) != kNoErr) {
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  return kNoErr;
}

bool StandardCgmHatchDefinition(int32_t index, CgmHatchDefinition* out) {
  struct Row {
    int16_t style;
    int16_t first;  // 45 or 135 degrees
    int16_t duty;   // thousandths of an inch
    int32_t gaps[2];
  };
  static const Row kRows[13] = {
      {0, 45, 28, {4, 0}},  {0, 135, 28, {4, 0}}, {1, 45, 28, {4, 0}},  {0, 45, 49, {7, 0}},
      {0, 135, 49, {7, 0}}, {1, 45, 49, {7, 0}},  {0, 45, 70, {3, 7}},  {0, 135, 70, {3, 7}},
      {0, 45, 70, {10, 0}}, {0, 135, 70, {10, 0}}, {1, 45, 70, {10, 0}}, {0, 45, 98, {4, 10}},
      {0, 135, 98, {4, 10}}};
  if (index < -13 || index > -1) return false;
  // Index -1 is row 0 and -13 is row 12.
  const Row& r = kRows[-index - 1];
  CgmHatchDefinition d;
  d.index = static_cast<int16_t>(index);
  d.style = r.style;
  d.direction[0] = r.first == 45 ? 10 : -10;
  d.direction[1] = 10;
  if (r.style == 1) {
    d.direction[2] = -10;
    d.direction[3] = 10;
  }
  // Thousandths of an inch become millimetres: 28 gives 0.7112.
  d.dutyCycle = r.duty * 0.0254;
  // A zero in the row is only padding: {4, 0} is a definition with one gap.
  for (int32_t g : r.gaps)
    if (g) {
      d.gaps.push_back(g);
      d.lineTypes.push_back(1);
    }
  *out = std::move(d);
  return true;
}

bool IsStandardCgmHatchDefinition(const CgmHatchDefinition& def) {
  // The local named std does not disturb std::fabs below, because a name before :: is looked up
  // among namespaces and types only.
  CgmHatchDefinition std;
  if (!StandardCgmHatchDefinition(def.index, &std)) return false;
  if (def.style != std.style) return false;
  // Directions are compared by angle, so (1,1) from GetHatchingCgmDefinition matches the (10,10)
  // of the table.
  if (!SameDirection(DirectionDegrees(def.direction[0], def.direction[1]),
                     DirectionDegrees(std.direction[0], std.direction[1])))
    return false;
  if (def.style == 1 && !SameDirection(DirectionDegrees(def.direction[2], def.direction[3]),
                                       DirectionDegrees(std.direction[2], std.direction[3])))
    return false;
  if (std::fabs(def.dutyCycle - std.dutyCycle) > 0.01) return false;
  // Gaps must agree as numbers, not just in proportion: the duty cycle divided by their sum also
  // sets the pen width, so {8} draws thinner lines than {4}.
  return def.gaps == std.gaps && def.lineTypes == std.lineTypes;
}

bool GetHatchingCgmDefinition(const HatchingEntry& hatching, CgmHatchDefinition* out) {
  GrObjectHandle first = hatching.objects;
  Handle info = first ? OBJ_Info(first) : nullptr;
  if (!info) return false;
  char16_t name[256] = {};
  GetObjectInfoName(name, info, 256);
  std::u16string_view n(name);
  size_t at = n.find(u"CGM_Hatching_");
  if (at == std::u16string_view::npos) return false;
  int64_t number = 0;
  size_t p = at + 13;
  bool digits = false;
  // Stops once the number reaches 100000, so a long run of digits cannot overflow. Only the
  // presence of a nonzero number matters here; the index itself comes from the blob.
  for (; p < n.size() && n[p] >= u'0' && n[p] <= u'9' && number < 100000; p++, digits = true)
    number = number * 10 + (n[p] - u'0');
  if (!digits || number == 0) return false;
  ObjectInfoAttribute attr{};
  if (!GetObjectInfoAttribute(0, &attr, info) || attr.type != INFOATTR_DATA || !attr.value.h) return false;
  std::u16string an(attr.name), want(kCgmHatchAttrName);
  if (an.size() != want.size()) return false;
  for (size_t k = 0; k < an.size(); k++) {
    char16_t a = an[k], b = want[k];
    // Folds ASCII letters only, so the attribute name matches in either case without depending on
    // a locale.
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  CgmHatchDefinition d;
  if (!DecodeCgmHatchDefinition(static_cast<const uint8_t*>(SL_HandleData(attr.value.h)),
                                static_cast<size_t>(SL_GetHandleSize(attr.value.h)), &d))
    return false;
  for (int v = 0; v < 2; v++) {
    double& x = d.direction[2 * v];
    double& y = d.direction[2 * v + 1];
    double len = std::hypot(x, y);
    // A direction without length, such as an unused second one, becomes exactly (0,0) instead of
    // being divided by nearly zero.
    if (len < 1e-12) {
      x = y = 0;
      continue;
    }
    x /= len;
    y /= len;
    // Diagonals are written exactly: (+-1, +-1).
    if (std::fabs(std::fabs(x) - std::fabs(y)) < 0.0001) {
      // (10,10) is first scaled to about (0.7071,0.7071); dividing by the larger part and rounding
      // gives exactly (1,1), with the signs kept.
      double m = std::max(std::fabs(x), std::fabs(y));
      x = std::round(x / m);
      y = std::round(y / m);
    }
  }
  *out = std::move(d);
  return true;
}

int WriteCgmHatchStyleDefinitions(CgmHatchWriter* w) {
  if (!w || w->version <= 2 || !w->tables || !w->emitElement) return kNoErr;
  int16_t profile = w->profile;
  // These profiles accept custom definitions, the next group only the 13 standard ones; for any
  // other profile nothing is written and kNoErr is returned.
  bool any = profile == 1 || profile == 2 || profile == 11 || profile == 17 || profile == 18 ||
             profile == 20 || profile == 21;
  bool builtInOnly = (profile >= 3 && profile <= 8) || profile == 10 || profile == 16 || profile == 19;
  if (!any && !builtInOnly) return kNoErr;
  int32_t count = CountHatchings(w->tables);
  // The map runs parallel to the hatching table: entry k keeps {0, 0} unless its definition was
  // emitted.
  w->hatchMap.assign(static_cast<size_t>(std::max(count, 0)), {0, 0});
  const auto* all = w->tables->hatchings ? static_cast<const HatchingEntry*>(SL_HandleData(w->tables->hatchings)) : nullptr;
  int32_t written = 0;
  for (int32_t k = 0; k < count && all; k++) {
    // Outside profile 1 at most 32 definitions go out. Skipped hatchings do not count towards the
    // limit.
    if (profile != 1 && written >= 32) break;
    const HatchingEntry& e = all[k];
    if (!(w->usage ? w->usage->UsesHatching(e.key) : ObjectTreeUsesHatching(w->drawing, e.key))) continue;
    CgmHatchDefinition d;
    if (!GetHatchingCgmDefinition(e, &d)) continue;
    if (profile != 1 && d.gaps.size() > 8) continue;
    if (builtInOnly && !IsStandardCgmHatchDefinition(d)) continue;
    // Encodes afresh instead of passing the stored blob on, because the directions have been
    // normalised since.
    std::vector<uint8_t> blob = EncodeCgmHatchDefinition(d);
    int s = w->emitElement(w->context, 2, 18, blob.data(), static_cast<int32_t>(blob.size()));
    if (s != kNoErr) return s;
    // Recorded only after the element was emitted, so the map never names a definition the output
    // lacks.
    w->hatchMap[static_cast<size_t>(k)] = {e.key, d.index};
    written++;
  }
  return kNoErr;
}

int ValidateCgmHatchDefinition(const CgmHatchDefinition& def) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(def.dutyCycle > 0) || !std::isfinite(def.dutyCycle)) return kErrCgmParamsExhausted;
  if (def.gaps.empty() || def.gaps.size() != def.lineTypes.size()) return kErrCgmParamsExhausted;
  bool positive = false, negative = false;
  for (int32_t g : def.gaps) {
    positive = positive || g > 0;
    negative = negative || g < 0;
  }
  if (positive == negative) return kErrCgmParamsExhausted;  // mixed signs, or all zero
  // The second direction is checked only for crossing hatches; style 0 may leave it at (0,0).
  int dirs = def.style == 1 ? 2 : 1;
  for (int d = 0; d < dirs; d++)
    if (std::hypot(def.direction[2 * d], def.direction[2 * d + 1]) < 1e-9) return kErrCgmParamsExhausted;
  return kNoErr;
}

FloatBounds HatchTileBounds(const CgmHatchDefinition& def) {
  double len = std::hypot(def.direction[0], def.direction[1]);
  double ux = def.direction[0] / len, uy = def.direction[1] / len, d = def.dutyCycle;
  double w, h;
  // Lines along an axis never cross that axis, so dividing by the sine or cosine would blow up; a
  // square of two duty cycles repeats just as well.
  if (std::fabs(d * ux) < 0.0001 || std::fabs(d * uy) < 0.0001) {
    w = h = 2 * d;
  } else {
    // Lines d apart meet the x axis every d/|uy| and the y axis every d/|ux|. At 45 degrees with d
    // = 1.778 both are about 2.51, and two doublings give 10.06.
    w = d / std::fabs(uy);
    h = d / std::fabs(ux);
  }
  // Doubling both sides keeps each a whole multiple of the repeat, so the pattern still joins at
  // the tile's edges.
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
  // Gaps {-4} with a duty cycle of 0.7112 give a unit of -0.1778, so gap times unit is never
  // negative and pass 0 always moves along the normal.
  double unit = def.dutyCycle / sum;  // gaps all of one sign: unit carries it
  ColorSpec black = kBlackColorSpec;
  int32_t pen = GetCgmPenForWidth(rec, black, std::fabs(unit));
  // No point of the tile is farther from the origin than its diagonal, at most 1.42 times the
  // longer side, so twice that side each way spans the tile.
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
      // For gaps {3, 7} and a unit of 0.1778, pass 0 tries offsets 0, 0.5334, 1.778 and pass 1
      // tries -1.2446, -1.778, so the spacing carries on across the base line.
      double offset = pass == 0 ? 0 : -def.gaps[n - 1] * unit;
      if (pass == 1) k = n >= 2 ? n - 2 : 0;
      int misses = 0;
      // One miss must not end a pass: in direction (10,-10) the base line only touches the tile's
      // corner, yet the next lines forward cross it. Misses add up over the pass and need not be
      // consecutive.
      while (misses < 2) {
        // Counts every line tried, misses included, over both passes and directions. Lines already
        // made stay in the list on this return, and the caller deletes them.
        if (++made > kMaxHatchLinesPerTile) return kErrCgmParamsExhausted;
        double cx = offset * nx, cy = offset * ny;
        double ax = cx - reach * vx, ay = cy - reach * vy, bx = cx + reach * vx, by = cy + reach * vy;
        double t0 = 0, t1 = 1;
        if (SegmentPieceInBounds(ax, ay, bx, by, tile, &t0, &t1)) {
          // The piece inside the tile: the hatching repeats at the tile's
          // size, which is then its lines' extent, so neighbouring tiles
          // continue each other's lines without gaps or overlaps.
          FloatPoint3D a = {static_cast<float>(ax + t0 * (bx - ax)), static_cast<float>(ay + t0 * (by - ay)), 0};
          FloatPoint3D b = {static_cast<float>(ax + t1 * (bx - ax)), static_cast<float>(ay + t1 * (by - ay)), 0};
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
  // A non-negative index, an empty list or an unknown style skips the element without an error,
  // whereas a pair count that does not fit is one.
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
  // Checked before any object is built, so nothing needs freeing when there is no document to
  // define the hatching in.
  DocTables tables;
  if (!rec->window || !CgmGetTables(rec, &tables)) return kNoErr;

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
  // From here the lines belong to the group, and the failure path below deletes the group alone.
  AddChildren(group, lines, true);
  std::u16string hatchName = HatchingName(def.index);
  s = AttachHatchDefinition(group, hatchName.c_str(), def);
  if (s != kNoErr) {
    DeleteObject(&group, nullptr, false);
    return s;
  }
  RecomputeObjectBounds(group);
  const FloatBounds3D b = OBJ_Bounds(group);
  // Puts the lower left corner of the lines at (0,0); the bounds are stale after the move and are
  // computed again.
  MoveObjectInPlane(group, -b.minX, -b.minY, nullptr, kMoveGeometry | kMoveFill);
  RecomputeObjectBounds(group);

  // The lines' pens and line styles are the document's: the hatching keeps
  // its own copies of the tables they come from.
  CgmGetTables(rec, &tables);
  HatchingEntry e{};
  // Copies no ending zero; the zero-initialised e supplies it. The name has at most 18 units, 13
  // of prefix and 5 digits.
  std::copy(hatchName.begin(), hatchName.end(), e.name);
  e.objects = group;
  // The chain stops at the first failure, leaving later handles null from e{}. The group is
  // already in e.objects, so releasing the entry is the only cleanup done.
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
  // Key 0 means no entry was replaced.
  if (e.key == 0) e.key = NewHatchingKey(&tables);
  if (!AddHatchingEntry(&tables, &e)) {
    FreeHatchingEntry(&e);
    return kErrMemory;
  }
  // tables is a local record, so the added entry counts for the reader only once it is handed
  // back.
  CgmSetTables(rec, &tables);
  auto& defined = rec->attrs.definedHatches;
  if (std::find(defined.begin(), defined.end(), def.index) == defined.end()) defined.push_back(def.index);
  return kNoErr;
}

namespace {
int HatchHandler(CgmReaderRecord* rec, int, int) { return ReadCgmHatchStyleDefinition(rec); }
}  // namespace

// Class 2, id 18 is the pair WriteCgmHatchStyleDefinitions emits under.
void CgmInstallHatchHandlers() { CgmRegister(2, 18, HatchHandler); }

// Detection serves as a gate: its status stops an unusable file before the import starts, while
// the encoding and gzip results are not used further.
int ReadCgmHatchLibrary(const char16_t* path, DocumentRecord* doc) {
  int16_t encoding = -1;
  bool gzipped = false;
  int status = DetectCgmEncoding(path, &encoding, &gzipped);
  if (status != kNoErr) return status;
  // The library is read when a drawing first needs its hatchings, which
  // may be in the middle of another import: it is none of that import's
  // budget, progress or log.
  ImportAside aside;
  // aside is destroyed only after this call has returned, so the whole import runs under it.
  return ImportCgmResourceFile(doc, path);
}
