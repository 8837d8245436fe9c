// cgmwtextout.cpp: text objects as TEXT or RESTRICTED TEXT elements, one
// per run of equal attributes, with the text attributes CGM needs (each
// written only when it changes) and the object's frame as an area.
//
// Orientation: the up vector is the image of (0, 1) under the object's
// matrix and the base vector the image of (1, 0), both in VDC. Character
// height is the font's cap height at the run's size: CGM measures the
// height of a capital, not the em.
#include <algorithm>
#include <cmath>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/dtd/object2cgm.h"
#include "engine/document/model/textobject.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr double kMetricSize = 96 * kTextPointsPerMm;  // the metrics' size in document units
constexpr float kUnsetValue = -1e31f;

bool Near(double a, double b) { return std::fabs(a - b) <= 0.0001; }
double Round(double v, int decimals) {
  const double unit = std::pow(10.0, decimals);
  return std::round(v * unit) / unit;  // half away from zero
}

int Emit(CgmDriverContext* c, int cls, int id) { return CGM_EmitElement(cls, id, c); }

int SetOrientation(CgmDriverContext* c, const Matrix3& m) {
  const double v[4] = {m.m[3] * c->scale, m.m[4] * c->scale, m.m[0] * c->scale, m.m[1] * c->scale};
  double* cached = c->cache.orientation;
  if (Near(v[0], cached[0]) && Near(v[1], cached[1]) && Near(v[2], cached[2]) && Near(v[3], cached[3]))
    return kNoErr;
  c->params.Clear();
  c->params.reals.assign(v, v + 4);
  const int s = Emit(c, 5, 16);
  if (s == kNoErr) std::copy(v, v + 4, cached);
  return s;
}

int SetAlignment(CgmDriverContext* c, int32_t h, int32_t v) {
  CgmAttributeCache& a = c->cache;
  if (a.alignH == h && a.alignV == v && Near(a.alignCont[0], 0) && Near(a.alignCont[1], 0)) return kNoErr;
  c->params.Clear();
  c->params.ints = {h, v};
  c->params.reals = {0, 0};
  const int s = Emit(c, 5, 18);
  if (s == kNoErr) a.alignH = h, a.alignV = v, a.alignCont[0] = a.alignCont[1] = 0;
  return s;
}

int SetTextColour(CgmDriverContext* c, const ColorSpec& v0) {
  const ColorSpec v = c->overrideActive ? c->colourOverride : v0;
  const ColorSpec& cached = c->cache.textColour;
  bool same = cached.reference == v.reference && Near(cached.tint, v.tint);
  for (int k = 0; same && k < 4; ++k) same = Near(cached.values[k], v.values[k]);
  if (same) return kNoErr;
  c->params.Clear();
  c->params.colour = v;
  const int s = Emit(c, 5, 14);
  if (s == kNoErr) c->cache.textColour = v;
  return s;
}

int SetFontIndex(CgmDriverContext* c, int32_t index) {
  if (c->cache.fontIndex == index) return kNoErr;
  c->params.Clear();
  c->params.ints = {index};
  const int s = Emit(c, 5, 10);
  if (s == kNoErr) c->cache.fontIndex = index;
  return s;
}

int SetReal(CgmDriverContext* c, double* cached, double v, double written, int id) {
  if (std::fabs(*cached - v) <= 0.0001) return kNoErr;
  c->params.Clear();
  c->params.reals = {written};
  const int s = Emit(c, 5, id);
  if (s == kNoErr) *cached = v;
  return s;
}

// TEXT or RESTRICTED TEXT with the first part of the string, then APPEND
// TEXT for the rest, each at most `limit` characters.
int WriteString(CgmDriverContext* c, const std::u16string& text, CgmWPoint start, int32_t type, double dx,
                double dy) {
  const size_t limit = static_cast<size_t>(std::clamp<int>(c->settings.maxTextLength, 60, 16000));
  size_t at = std::min(limit, text.size());
  c->params.Clear();
  c->params.points = {start};
  c->params.ints = {at == text.size() ? 1 : 0};
  c->params.text = text.substr(0, at);
  if (type > 0) c->params.reals = {dx, dy};
  if (int s = Emit(c, 4, type > 0 ? 5 : 4)) return s;
  while (at < text.size()) {
    const size_t n = std::min(limit, text.size() - at);
    c->params.Clear();
    c->params.ints = {at + n == text.size() ? 1 : 0};
    c->params.text = text.substr(at, n);
    if (int s = Emit(c, 4, 6)) return s;
    at += n;
  }
  return kNoErr;
}

// The restricted text type in force: the setting from version 3 on, the
// older kind mapped below.
int32_t RestrictedType(const CgmDriverContext* c) {
  const CgmWriterOptions& o = c->settings;
  if (o.textType <= 0) return o.textType;
  if (o.version >= 3) return o.textType;
  return o.textKind == 2 ? 2 : o.textKind == 3 ? 4 : 1;
}

int DrawTextRunBody(OutputDriverRecord* d, GrObjectHandle obj, int32_t flags) {
  CgmDriverContext* c = CGM_Context(d);
  const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  if (!t->text) return kNoErr;
  const Matrix3 m = TextObjectMatrix(obj);
  if (int s = SetOrientation(c, m)) return s;

  Handle chars = nullptr;
  int32_t length = -1;
  if (TE_GetText(t->text, &chars, &length) != 0 || !chars) {
    SL_DisposeHandle(chars);
    return kNoErr;
  }
  const std::u16string text(static_cast<const char16_t*>(SL_HandleData(chars)), static_cast<size_t>(std::max(length, 0)));
  SL_DisposeHandle(chars);
  if (text.empty()) return kNoErr;
  TextAttributes attrs{};
  bool first = true;
  GatherTextAttributes(obj, &attrs, kTextAttrAll, &first);
  const TextStyle& style = attrs.styleInfo.style;
  const double size = style.size > 0 ? style.size : 12;

  // The start point: the object's origin; a whole object is raised by its
  // baseline shift.
  FloatPoint start{t->position.x, t->position.y};
  auto along = [&](double up) {
    FloatPoint v{0, static_cast<float>(up)}, w;
    Matrix3 linear = m;
    linear.m[6] = linear.m[7] = 0;
    MTX_TransformPoint3(&linear, &v, &w);
    start.x += w.x;
    start.y += w.y;
  };
  if ((flags & (kPartStarts | kPartEnds)) == (kPartStarts | kPartEnds) && style.baselineShift != kTEMixedF32 &&
      std::fabs(style.baselineShift) > 0.0001)
    along(style.baselineShift / kTextPointsPerMm);

  const int32_t face = style.face == 0xFE00 ? 0 : style.face & 3;
  const int32_t index = CGM_FontIndexFor(c, style.fontId, face);
  const float* metrics = CGM_GetFontMetrics(c, index);
  const double k = size / kMetricSize;
  const double cap = metrics[1] * k, descent = metrics[3] * k;

  const int32_t h = t->hAlign == 1 ? 2 : t->hAlign == -1 ? 3 : 1;
  const int32_t vCode = t->vAlign == 0 ? 1 : t->vAlign;  // the top is the first line's cap
  const int32_t v = vCode == 1 ? 2 : vCode == 2 ? 3 : vCode == 3 ? 5 : 4;
  if (vCode >= 1 && vCode <= 3) {
    const double boxHeight = t->box.maxY - t->box.minY;
    const double offset = TE_GetLineOffset(t->text, 1) / kTextPointsPerMm;
    const double dist = vCode == 1 ? cap - offset : vCode == 2 ? (cap + boxHeight) / 2 - offset
                                                               : boxHeight - offset + descent;
    if (std::fabs(dist) > 0.0001) along(dist);
  }
  if (int s = SetAlignment(c, h, v)) return s;
  if (int s = SetTextColour(c, attrs.text)) return s;
  if (int s = SetFontIndex(c, index)) return s;
  const double upLength = Round(std::hypot(m.m[3], m.m[4]), 5);
  const double height = Round(cap * (upLength < 0.0001 ? 0.1 : upLength), 4);
  if (int s = SetReal(c, &c->cache.charHeight, height, height * c->scale, 15)) return s;
  // The spacing added to each advance widens the characters by as much.
  if (style.charSpacing != kTEMixedF32 && style.charSpacing != kUnsetValue && std::fabs(style.charSpacing) > 0.0001)
    if (int s = SetReal(c, &c->cache.expansion, 1 + style.charSpacing, 1 + style.charSpacing, 12)) return s;

  const int32_t type = RestrictedType(c);
  if (type < 0 || type > 6) return kNoErr;
  double dx = 0, dy = 0;
  if (type > 0) {
    const double baseLength = Round(std::hypot(m.m[0], m.m[1]), 5);
    const double tall = (type == 2 || type == 4) ? cap : size / kTextPointsPerMm + descent;
    dx = (t->box.maxX - t->box.minX) * std::max(0.1, baseLength) * c->scale;
    dy = tall * std::max(0.1, upLength) * c->scale;
  }
  return WriteString(c, text, CGM_ToVdc(c, start.x, start.y), type, dx, dy);
}

// The frame's path: four corners, or the centre and the images of the
// ellipse's axes.
int FrameRect(OutputDriverRecord* d, OutlinePath, FloatPoint bl, FloatPoint br, FloatPoint tr, FloatPoint tl) {
  CgmDriverContext* c = CGM_Context(d);
  c->pieceList = {CGM_ToVdc(c, bl.x, bl.y), CGM_ToVdc(c, br.x, br.y), CGM_ToVdc(c, tr.x, tr.y),
                  CGM_ToVdc(c, tl.x, tl.y)};
  return kNoErr;
}
int FrameEllipse(OutputDriverRecord* d, OutlinePath, FloatPoint origin, FloatPoint centre, double radius,
                 const Matrix3* m) {
  CgmDriverContext* c = CGM_Context(d);
  FloatPoint pts[3] = {centre, {static_cast<float>(centre.x + radius), centre.y},
                       {centre.x, static_cast<float>(centre.y + radius)}};
  c->pieceList.clear();
  for (FloatPoint& p : pts) {
    FloatPoint q;
    MTX_TransformPoint3(m, &p, &q);
    c->pieceList.push_back(CGM_ToVdc(c, q.x + origin.x, q.y + origin.y));
  }
  return kNoErr;
}

int WriteTextFrame(CgmDriverContext* c, GrObjectHandle obj) {
  const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const bool line = frame.frameLineWidth != -256;
  const bool fill = frame.frameFill.reference != -256;
  if (!line && !fill) return kNoErr;
  c->pieceList.clear();
  OutlinePath path = nullptr;
  if (int s = ExportTextFrame(obj, &path, c->head)) return s;
  SL_DisposeHandle(path);
  const std::vector<CgmWPoint> pts = c->pieceList;
  c->pieceList.clear();
  if (pts.size() != 3 && pts.size() != 4) return kNoErr;
  int s = fill ? CGM_SetInteriorStyle(c, 1) : CGM_SetInteriorStyle(c, 4);
  if (s == kNoErr && fill) s = CGM_SetFillColor(c, frame.frameFill);
  if (s == kNoErr) s = CGM_SetEdgeVisibility(c, 1);
  if (s == kNoErr) s = CGM_SetTransparency(c, 1);
  if (s == kNoErr) s = CGM_SetEdgeType(c, 1);
  if (s == kNoErr) s = CGM_SetEdgeWidth(c, line ? frame.frameLineWidth : 0);
  if (s == kNoErr) s = CGM_SetEdgeColor(c, line ? frame.frameOutline : frame.frameFill);
  if (s != kNoErr) return s;
  if (pts.size() == 4) return CGM_WritePolygonElement(c, {pts[0], pts[1], pts[2], pts[3], pts[0]});
  return CGM_WriteEllipseElement(c, pts[0], pts[1], pts[2]);
}

// The type of a text-box structure: "para" where the profile's DTD
// declares it, else "grobject".
std::u16string TextBoxType(const CgmDriverContext* c) {
  ProfileDtd dtd{};
  bool found = false;
  if (FindProfileDtd(&dtd, c->settings.profile, &found) != 0 || !found) return u"grobject";
  return DtdFindElement(dtd.elements, dtd.count, "para") ? u"para" : u"grobject";
}

// A text written in several runs is bracketed by a text-box structure (at
// version 4), unless its own information structure already brackets it.
int DrawTextRun(OutputDriverRecord* d, GrObjectHandle obj, int32_t flags) {
  CgmDriverContext* c = CGM_Context(d);
  const bool several = (flags & kPartStarts) && !(flags & kPartEnds);
  GrObjectHandle whole = d->currentObject;
  if (several && c->settings.version >= 4 && !CGM_ApsSwitchedOff(c->settings) && whole &&
      OBJ_Header(whole)->id != c->lastDescribedObject) {
    CgmWAps aps;
    aps.type = TextBoxType(c);
    aps.id = CGM_MakeUniqueApsId(c, u"QorTB", &c->apsTextBoxCounter);
    if (int s = CGM_WriteApsHeader(c, aps)) return s;
    ++c->depth;
    c->textBoxOpen = true;
  }
  const int s = DrawTextRunBody(d, obj, flags);
  if ((flags & kPartEnds) && c->textBoxOpen) {
    c->textBoxOpen = false;
    const int e = CGM_EndAps(c);
    return s != kNoErr ? s : e;
  }
  return s;
}

int WriteTextObject(CgmDriverContext* c, GrObjectHandle obj) {
  if (int s = WriteTextFrame(c, obj)) return s;
  return ExportTextObject(obj, c->head, true);
}

int DrawText(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = CGM_Context(d);
  const Matrix3 m = TextObjectMatrix(obj);
  double s = 1;
  if (!MTX_GetUniformScale3(&m, &s) || std::fabs(s - 1) < 0.0001 || s <= 0) return WriteTextObject(c, obj);
  // A uniformly scaled text is written as a copy whose sizes carry the
  // scale, so that the character height and not the orientation holds it.
  GrObjectHandle copy = nullptr;
  if (int st = DuplicateObject(obj, &copy)) return st;
  double all[16];
  OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(copy), all);
  for (int k : {0, 1, 3, 4}) all[k] /= s;  // its rows x and y
  int st = OBJ_SetTextMatrix16(copy, all);
  if (st == kNoErr) st = ScaleTextObject(s, copy);
  if (st == kNoErr) st = WriteTextObject(c, copy);
  OBJ_DisposeList(&copy);
  return st;
}

}  // namespace

void CGM_InstallTextSlots(OutputWriterSlots* s) {
  s->drawText = DrawText;
  s->drawTextRun = DrawTextRun;
  s->drawTextFrameRect = FrameRect;
  s->drawTextFrameEllipse = FrameEllipse;
}
