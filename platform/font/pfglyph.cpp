// pfglyph.cpp: glyphs in font units with the synthetic styles, their metrics
// at the font's size, and outlines as quadratic records.
#include <ft2build.h>
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/font/pfontprivate.h"

namespace {

struct Pt {
  double x, y;
};

// Appends one polygon's records to out while building them.
class RecordWriter {
 public:
  explicit RecordWriter(std::vector<uint8_t>* out) : out_(out) {}

  void Begin(Pt start) {
    polyStart_ = out_->size();
    PF_PolygonHeader h{0, PF_TT_POLYGON_TYPE, Fx(start)};
    Put(&h, sizeof h);
    curveType_ = 0;
  }
  void Line(Pt p) {
    Open(PF_TT_PRIM_LINE);
    Point(p);
  }
  // A quadratic segment with an explicit end point: a record of its own, so
  // that the end is not taken for a control point of a longer spline.
  void Quad(Pt c, Pt e) {
    curveType_ = 0;
    Open(PF_TT_PRIM_QSPLINE);
    Point(c);
    Point(e);
    curveType_ = 0;
  }
  // A run of TrueType B-spline points (controls, with an on-curve end).
  void Spline(const std::vector<Pt>& pts) {
    curveType_ = 0;
    Open(PF_TT_PRIM_QSPLINE);
    for (const Pt& p : pts) Point(p);
    curveType_ = 0;
  }
  void End() {
    uint32_t cb = static_cast<uint32_t>(out_->size() - polyStart_);
    std::memcpy(out_->data() + polyStart_, &cb, sizeof cb);
  }

 private:
  static PF_PointFX Fx(Pt p) {
    return {static_cast<int32_t>(std::lround(p.x * 65536.0)),
            static_cast<int32_t>(std::lround(p.y * 65536.0))};
  }
  void Put(const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    out_->insert(out_->end(), b, b + n);
  }
  void Open(uint16_t type) {
    if (curveType_ == type) return;
    curveStart_ = out_->size();
    PF_PolyCurveHead c{type, 0};
    Put(&c, sizeof c);
    curveType_ = type;
  }
  void Point(Pt p) {
    PF_PointFX fx = Fx(p);
    Put(&fx, sizeof fx);
    uint16_t count;
    std::memcpy(&count, out_->data() + curveStart_ + 2, sizeof count);
    ++count;
    std::memcpy(out_->data() + curveStart_ + 2, &count, sizeof count);
  }

  std::vector<uint8_t>* out_;
  size_t polyStart_ = 0;
  size_t curveStart_ = 0;
  uint16_t curveType_ = 0;
};

Pt Mid(Pt a, Pt b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
Pt Lerp(Pt a, Pt b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Cubic to quadratics within 1/32 of an output unit (pixels): the number of
// pieces follows the cubic's third-difference error bound.
void CubicToQuads(RecordWriter* w, Pt p0, Pt c1, Pt c2, Pt p3) {
  double dx = p3.x - 3 * c2.x + 3 * c1.x - p0.x;
  double dy = p3.y - 3 * c2.y + 3 * c1.y - p0.y;
  double err = std::sqrt(3.0) / 36.0 * std::hypot(dx, dy);
  int n = std::clamp(static_cast<int>(std::ceil(std::cbrt(err / (1.0 / 32.0)))), 1, 64);
  for (int i = 0; i < n; ++i) {
    // Split off the first of the n - i remaining pieces.
    double t = 1.0 / (n - i);
    Pt a = Lerp(p0, c1, t), b = Lerp(c1, c2, t), c = Lerp(c2, p3, t);
    Pt d = Lerp(a, b, t), e = Lerp(b, c, t);
    Pt m = Lerp(d, e, t);
    Pt q = {(3 * (a.x + d.x) - p0.x - m.x) / 4, (3 * (a.y + d.y) - p0.y - m.y) / 4};
    w->Quad(q, m);
    p0 = m;
    c1 = e;
    c2 = c;
  }
}

}  // namespace

void pf_OutlineRecords(const FT_Outline* outline, const double t[4], std::vector<uint8_t>* out) {
  out->clear();
  RecordWriter w(out);
  int first = 0;
  for (int c = 0; c < outline->n_contours; ++c) {
    int last = outline->contours[c];
    int n = last - first + 1;
    if (n < 2) {
      first = last + 1;
      continue;
    }
    auto at = [&](int k) {
      const FT_Vector& v = outline->points[first + ((k % n) + n) % n];
      return Pt{t[0] * v.x + t[2] * v.y, t[1] * v.x + t[3] * v.y};
    };
    auto tag = [&](int k) { return FT_CURVE_TAG(outline->tags[first + ((k % n) + n) % n]); };
    // Start on the first on-curve point; a contour of conic controls only
    // starts at the midpoint of its last and first controls.
    int s = -1;
    for (int k = 0; k < n; ++k)
      if (tag(k) == FT_CURVE_TAG_ON) {
        s = k;
        break;
      }
    Pt start = s >= 0 ? at(s) : Mid(at(n - 1), at(0));
    w.Begin(start);
    int k = s >= 0 ? s + 1 : 0;
    int end = s >= 0 ? s + n : n;  // index of the start point again
    Pt cur = start;
    while (k <= end) {
      bool atStart = k == end;
      int tg = atStart ? FT_CURVE_TAG_ON : tag(k);
      if (tg == FT_CURVE_TAG_ON) {
        Pt p = atStart ? start : at(k);
        if (!atStart) w.Line(p);  // the polygon closes itself back to its start
        cur = p;
        ++k;
      } else if (tg == FT_CURVE_TAG_CONIC) {
        std::vector<Pt> pts;
        while (k <= end && (k == end ? false : tag(k) == FT_CURVE_TAG_CONIC)) {
          pts.push_back(at(k));
          ++k;
        }
        Pt e = (k >= end) ? start : at(k);
        pts.push_back(e);
        w.Spline(pts);
        cur = e;
        ++k;
      } else {  // cubic: two controls then an on-curve point
        Pt c1 = at(k);
        Pt c2 = (k + 1 < end) ? at(k + 1) : c1;
        Pt e = (k + 2 < end) ? at(k + 2) : start;
        CubicToQuads(&w, cur, c1, c2, e);
        cur = e;
        k += 3;
      }
    }
    w.End();
    first = last + 1;
  }
}

bool pf_LoadGlyph(const PF_Font* font, uint32_t ch, double* advanceUnits) {
  if (!font || !font->face) return false;
  FT_UInt g = PF_GetCharIndex(font, ch);
  if (FT_Load_Glyph(font->face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    return false;
  FT_GlyphSlot slot = font->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  double adv = static_cast<double>(slot->metrics.horiAdvance);
  if (font->synBold) {
    FT_Pos strength = font->unitsPerEm / 32;
    FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    adv += strength;
  }
  if (font->synItalic) {
    FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // x += 0.2 y
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (advanceUnits) *advanceUnits = adv;
  return true;
}

bool pf_GlyphAdvance(const PF_Font* font, uint32_t ch, double* advanceUnits) {
  if (!font || !font->face) return false;
  // The advance is read from the font's metrics, apart from the glyph's
  // outline, so a glyph whose outline is damaged still has one; the missing
  // glyph's (glyph 0) stands in for a glyph that has none.
  FT_Fixed adv = 0;
  const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  if (FT_Get_Advance(font->face, PF_GetCharIndex(font, ch), flags, &adv) != 0 &&
      FT_Get_Advance(font->face, 0, flags, &adv) != 0)
    return false;
  double units = static_cast<double>(adv);
  if (font->synBold) units += font->unitsPerEm / 32;  // as pf_LoadGlyph widens it
  if (advanceUnits) *advanceUnits = units;
  return true;
}

namespace {

bool AdvanceUnits(const PF_Font* font, uint32_t ch, double* units) {
  return pf_LoadGlyph(font, ch, units) || pf_GlyphAdvance(font, ch, units);
}

// The glyph as a load makes it: false only when memory ran out (a glyph
// that cannot be loaded is made, as not loaded).
bool MakeGlyph(const PF_Font* font, uint32_t ch, const PF_Mat2* mat, pf_Glyph* out) {
  double adv = 0;
  out->loaded = pf_LoadGlyph(font, ch, &adv);
  if (!out->loaded) return true;
  FT_Outline* outline = &font->face->glyph->outline;
  PF_Mat2 m = mat ? *mat : PF_Mat2{1, 0, 0, 1};
  double k = font->scale;
  double t[4] = {m.eM11 * k, m.eM12 * k, m.eM21 * k, m.eM22 * k};

  // Exact box: the outline scaled into 26.6 pixels.
  PF_GlyphMetrics gm{};
  if (outline->n_points > 0) {
    FT_Outline copy;
    if (FT_Outline_New(pf_Library(), outline->n_points, outline->n_contours, &copy)) return false;
    FT_Outline_Copy(outline, &copy);
    FT_Matrix fm{static_cast<FT_Fixed>(std::lround(t[0] * 64 * 65536)),
                 static_cast<FT_Fixed>(std::lround(t[2] * 64 * 65536)),
                 static_cast<FT_Fixed>(std::lround(t[1] * 64 * 65536)),
                 static_cast<FT_Fixed>(std::lround(t[3] * 64 * 65536))};
    FT_Outline_Transform(&copy, &fm);
    FT_BBox box;
    FT_Outline_Get_BBox(&copy, &box);
    FT_Outline_Done(pf_Library(), &copy);
    auto fl = [](FT_Pos v) { return static_cast<int32_t>(std::floor(v / 64.0)); };
    auto ce = [](FT_Pos v) { return static_cast<int32_t>(std::ceil(v / 64.0)); };
    int32_t left = fl(box.xMin), right = ce(box.xMax), top = ce(box.yMax), bottom = fl(box.yMin);
    gm.blackBoxX = static_cast<uint32_t>(std::max(1, right - left));
    gm.blackBoxY = static_cast<uint32_t>(std::max(1, top - bottom));
    gm.glyphOrigin = {left, top};
  } else {
    gm.blackBoxX = 1;
    gm.blackBoxY = 1;
    gm.glyphOrigin = {0, 0};
  }
  gm.cellIncX = static_cast<int16_t>(std::lround(adv * t[0]));
  gm.cellIncY = static_cast<int16_t>(std::lround(adv * t[1]));
  out->metrics = gm;
  pf_OutlineRecords(outline, t, &out->records);
  return true;
}

}  // namespace

double PF_GetCharAdvance(const PF_Font* font, uint32_t ch) {
  if (!font) return 0;
  double adv = 0;
  if (!pf_CachedAdvance(font, ch, &adv, AdvanceUnits)) return 0;
  return adv * font->scale;
}

std::shared_ptr<const pf_Glyph> pf_GlyphOf(const PF_Font* font, uint32_t ch, const PF_Mat2* mat) {
  return font ? pf_CachedGlyph(font, ch, mat, MakeGlyph) : nullptr;
}

int64_t PF_GetGlyphOutline(const PF_Font* font, uint32_t ch, int format,
                           PF_GlyphMetrics* metrics, uint32_t bufferSize, void* buffer,
                           const PF_Mat2* mat) {
  if (!font || (format != PF_GGO_METRICS && format != PF_GGO_NATIVE)) return -1;
  const std::shared_ptr<const pf_Glyph> glyph = pf_GlyphOf(font, ch, mat);
  if (!glyph || !glyph->loaded) return -1;
  if (metrics) *metrics = glyph->metrics;
  if (format == PF_GGO_METRICS) return 0;
  const std::vector<uint8_t>& records = glyph->records;
  if (buffer && bufferSize) {
    if (bufferSize < records.size()) return -1;
    if (!records.empty()) std::memcpy(buffer, records.data(), records.size());
  }
  return static_cast<int64_t>(records.size());
}
