// cgmtext.cpp: TEXT, RESTRICTED TEXT and APPEND TEXT into text objects.
//
// Text arrives in runs. TEXT or RESTRICTED TEXT opens a text, APPEND TEXT
// adds runs to it, and the element whose final flag is set closes it. Each
// run keeps the font, height, expansion, spacing and colour in force when it
// arrived; closing the text makes one text object of all runs. The object's
// matrix carries the character orientation (the up vector fixes the unit of
// height, the base vector slant and width), the expansion and the fitting of
// restricted text into its box; its anchor and position follow the text
// alignment.
//
// Sizes below 1 point cannot be laid out, so such texts are laid out with
// every size multiplied by one factor and the matrix scaled down by it: the
// drawn size stays what the file asked for.
#include <algorithm>
#include <cmath>

#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtext.h"
#include "engine/document/grbuild.h"
#include "engine/document/textattrs.h"
#include "engine/document/textobject.h"
#include "engine/document/viewentry.h"
#include "engine/document/objectfill.h"
#include "engine/document/doccolors.h"
#include "engine/document/doctables.h"
#include "engine/document/document.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr double kPtPerMm = 2.8346457;
// Size 96 in millimetres: font metrics are measured at size 96.
constexpr double kMetricSizeMm = 272.1259765625;

double Round(double v, double unit) { return std::round(v / unit) * unit; }

bool ContainsText(std::u16string_view hay, std::u16string_view needle) {
  return hay.find(needle) != std::u16string_view::npos;
}

// Metrics of a font entry (measured at size 96) at `size` points, in mm.
void ScaledMetrics(const CgmFontEntry& f, double size, double out[8]) {
  for (int k = 0; k < 8; k++) out[k] = f.metrics[k] * size / kMetricSizeMm;
}

// Placing a text point as given: a degenerate restricted text becomes a dot
// (both deltas empty) or a line along the base or up vector.
int AddDegenerateRestrictedText(CgmReaderRecord* rec, FloatPoint at, double dw, double dh) {
  ColorSpec colour = GetCgmTextColour(rec);
  FloatPoint3D p = {at.x, at.y, 0};
  if (dw < 1e-7 && dh < 1e-7) {
    ViewEntry view{};
    if (rec->window) GetDocCurrentView(rec->window, &view);
    GrObjectHandle dot = NewEllipseObject(&view, &p, 1, -256, 0.1, 90, 0, 0, 360);
    if (!dot) return kErrMemory;
    FillSpec fill;
    InitFillSpec(&fill);
    SetFillSpecSolid(&fill, &colour);
    SetObjectFillSpec(dot, &fill);
    ApplyCgmPen(dot, rec, -256, 1);
    return InsertCgmObject(dot, rec);
  }
  const float* o = rec->attrs.charOrientation;
  double vx = dw >= 1e-7 ? o[2] : o[0], vy = dw >= 1e-7 ? o[3] : o[1];
  double len = std::hypot(vx, vy), delta = dw >= 1e-7 ? dw : dh;
  if (len < 1e-12) { vx = dw >= 1e-7 ? 1 : 0; vy = dw >= 1e-7 ? 0 : 1; len = 1; }
  FloatPoint3D end = {static_cast<float>(at.x + vx / len * delta),
                      static_cast<float>(at.y + vy / len * delta), 0};
  SegmentStyle style = {GetCgmPenForWidth(rec, colour, 0.02), 1, -256};
  GrObjectHandle line = NewLineObject(&p, &end, &style);
  if (!line) return kErrMemory;
  return InsertCgmObject(line, rec);
}

// Anchor codes of the effective alignment: paragraph alignment, horizontal
// and vertical anchor of the object.
void AlignmentCodes(int16_t h, int16_t v, uint16_t* para, int16_t* hAnchor, int16_t* vAnchor) {
  switch (h) {
    case 2: *para = kTEAlignCentre; *hAnchor = 1; break;
    case 3: *para = kTEAlignRight; *hAnchor = -1; break;
    default: *para = kTEAlignLeft; *hAnchor = 0; break;
  }
  switch (v) {
    case 1: case 2: *vAnchor = 1; break;
    case 3: *vAnchor = 2; break;
    case 5: case 6: *vAnchor = 3; break;
    default: *vAnchor = 4; break;
  }
}

void InsertRunColour(TEHandle te, const ColorSpec& second, const ColorSpec& colour) {
  TextRunColors colours = {second, colour};
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(sizeof(colours), &h, &colours)) return;
  TE_InsertItem(te, h);
  SL_DisposeHandle(h);
}

int BuildText(CgmReaderRecord* rec, bool vertical) {
  const CgmAttributeState& a = rec->attrs;
  auto& runs = rec->textRuns;
  int16_t h = 0, v = 0;
  GetCgmEffectiveAlignment(a.textAlignH, a.textAlignV, a.textPath, &h, &v);
  bool restricted = rec->restrictedBox[0] > 0.0001 && rec->restrictedBox[1] > 0.0001;

  // Smallest size (at most 1) and the tallest run's metrics.
  double smallest = 1, metrics[8] = {};
  std::vector<double> sizes;
  for (const CgmTextRun& r : runs) {
    CgmFontEntry f = GetCgmFontEntry(r.fontIndex, rec);
    double size = CgmFontSizeFromHeight(r.height, f.metrics[1]);
    sizes.push_back(size);
    smallest = std::min(smallest, size);
    if (r.height > metrics[1]) ScaledMetrics(f, size, metrics);
  }
  double g = 1, k = 1;
  if (smallest < 1 && smallest > 0) g = 1 / smallest;
  if (!vertical && restricted) {
    int16_t type = a.restrictedTextType;
    double c = (type == 2 || type == 4) ? metrics[1] : metrics[0] - metrics[3];
    double d = c > 0.0001 ? rec->restrictedBox[1] / c : 1;
    if (d > 1) {
      for (double& m : metrics) m *= d;
      g *= d;
      k = 1;
    } else {
      k = d / g;  // the laid-out sizes are g times too large; then d fits the box
    }
  } else {
    k = 1 / g;
  }
  for (double& m : metrics) m *= g;

  uint16_t para = 0;
  int16_t hAnchor = 0, vAnchor = 0;
  AlignmentCodes(h, v, &para, &hAnchor, &vAnchor);
  if (vertical) para = kTEAlignCentre;

  GrObjectHandle obj = nullptr;
  ColorSpec previous{};
  for (size_t i = 0; i < runs.size(); i++) {
    const CgmTextRun& r = runs[i];
    CgmFontEntry f = GetCgmFontEntry(r.fontIndex, rec);
    TextAttributes ta;
    InitTextAttributes(&ta);
    ta.styleInfo.alignment = para;
    ta.hAlign = hAnchor;
    ta.vAlign = vAnchor;
    ta.styleInfo.style.fontId = static_cast<uint16_t>(f.fontId);
    ta.styleInfo.style.face = static_cast<uint16_t>(f.style);
    ta.styleInfo.style.size = static_cast<float>(std::max(1.0, Round(sizes[i] * g, 0.001)));
    ta.styleInfo.style.charSpacing = static_cast<float>(r.spacing);
    ta.text = r.colour;
    std::u16string text = r.text;
    if (vertical) {
      std::u16string split;
      for (size_t c = 0; c < text.size(); c++) {
        split += text[c];
        if (c + 1 < text.size() || i + 1 < runs.size()) split += u'\r';
      }
      text = split;
    }
    if (!obj) {
      FloatPoint3D origin = {0, 0, 0};
      obj = NewTextObject(&origin, nullptr, text.c_str(), &ta);
      if (!obj) return kErrMemory;
      previous = r.colour;
      continue;
    }
    TEHandle te = OBJ_Rec<GrTextObject>(obj)->text;
    if (!EqualColorSpecs(&previous, &r.colour)) InsertRunColour(te, ta.second, r.colour);
    previous = r.colour;
    if (!text.empty()) {
      int st = TE_InsertText(static_cast<int32_t>(text.size()), te, text.data(), &ta.styleInfo);
      if (st != kNoErr) {
        DeleteObject(&obj, nullptr, false);
        return st;
      }
    }
  }
  int st = UpdateTextObject(obj);
  if (st != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return st;
  }

  // Matrix: orientation, expansion, the size factor, restricted fitting.
  Matrix3 m = CgmTextMatrix(runs[0].expansion, rec);
  if (std::fabs(k - 1) > 0.0001)
    for (int q = 0; q < 9; q++) if (q != 2 && q != 5 && q != 8) m.m[q] *= k;
  auto* t = OBJ_Rec<GrTextObject>(obj);
  double blockW = t->box.maxX - t->box.minX, blockH = t->box.maxY - t->box.minY;
  if (restricted) {
    double baseLen = std::hypot(m.m[0], m.m[1]), upLen = std::hypot(m.m[3], m.m[4]);
    double fw = blockW > 0.0001 && baseLen > 1e-12 ? Round(rec->restrictedBox[0] / (blockW * baseLen), 0.0001) : 1;
    double fh = blockH > 0.0001 && upLen > 1e-12 ? Round(rec->restrictedBox[1] / (blockH * upLen), 0.0001) : 1;
    double wf = fw, hf = 1;
    int16_t type = a.restrictedTextType;
    if (vertical) {
      if (type == 4 || type == 5) wf = hf = std::min(fw, fh);
      else if (type == 6) wf = hf = std::min({fw, fh, 1.0});
      else { wf = fw; hf = fh; }
    } else if (type >= 4 && type <= 6) {
      wf = hf = std::min(fw, 1.0);
    }
    m.m[0] *= wf; m.m[1] *= wf;
    m.m[3] *= hf; m.m[4] *= hf;
  }
  std::copy(m.m, m.m + 9, t->matrix);

  // Offset from the anchor to the text point, in layout millimetres.
  double offX = 0, offY = 0;
  if (h == 4) offX = -blockW * a.textAlignContH;
  double firstLine = TE_GetLineOffset(t->text, 1) / kPtPerMm;
  // Anchored at the top the box lies below the origin: moving the origin up
  // by the first line's offset less the ascent (cap height) puts the ascent
  // (cap line) of the first line on the text point.
  switch (v) {
    case 1: offY = firstLine - metrics[0]; break;
    case 2: offY = firstLine - metrics[1]; break;
    case 6: offY = blockH * a.textAlignContV; break;
    default: break;
  }
  FloatPoint off = {static_cast<float>(offX * m.m[0] + offY * m.m[3]),
                    static_cast<float>(offX * m.m[1] + offY * m.m[4])};
  t->position = {rec->textPoint.x + off.x, rec->textPoint.y + off.y, 0};
  st = UpdateTextObject(obj);
  if (st != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return st;
  }
  return InsertCgmObject(obj, rec);
}

int TextHandler(CgmReaderRecord* rec, int, int id) {
  const CgmParameterBlock& p = rec->params;
  if (id == 6) {
    int32_t fin = 0;
    std::u16string_view text;
    int s = CgmParamInt(p, 0, &fin);
    if (s == kNoErr) s = CgmParamText(p, 1, &text);
    if (s != kNoErr) return s;
    if (rec->textRuns.empty()) return kNoErr;  // no text is open
    return AddCgmTextRun(rec, text, fin != 0);
  }
  rec->textRuns.clear();
  FloatPoint at;
  int s = CgmParamPoint(p, 0, &at);
  if (s != kNoErr) return s;
  rec->textPoint = at;
  if (id == 4) {
    int32_t fin = 0;
    std::u16string_view text;
    s = CgmParamInt(p, 1, &fin);
    if (s == kNoErr) s = CgmParamText(p, 2, &text);
    if (s != kNoErr) return s;
    rec->restrictedBox[0] = rec->restrictedBox[1] = 0;
    return AddCgmTextRun(rec, text, fin != 0);
  }
  double dw = 0, dh = 0;
  int32_t fin = 0;
  std::u16string_view text;
  s = CgmParamReal(p, 1, &dw);
  if (s == kNoErr) s = CgmParamReal(p, 2, &dh);
  if (s == kNoErr) s = CgmParamInt(p, 3, &fin);
  if (s == kNoErr) s = CgmParamText(p, 4, &text);
  if (s != kNoErr) return s;
  dw = std::fabs(dw);
  dh = std::fabs(dh);
  if (dw < 1e-7 || dh < 1e-7) return AddDegenerateRestrictedText(rec, at, dw, dh);
  rec->restrictedBox[0] = dw;
  rec->restrictedBox[1] = dh;
  return AddCgmTextRun(rec, text, fin != 0);
}

}  // namespace

double GetCgmExpansionFactor(const CgmReaderRecord* rec) {
  if (rec->attrs.asf[kAsfCharExpansion] == 0) return rec->attrs.charExpansion;
  const std::u16string& d = rec->description;
  bool ata = (ContainsText(d, u"ATA GRAPHICS") && rec->metafileVersion == 1) ||
             ContainsText(d, u"MIL-D-28003A");
  return ata && rec->attrs.textBundle == 2 ? 0.7 : 1.0;
}

ColorSpec GetCgmTextColour(CgmReaderRecord* rec) {
  return GetCgmAspectColour(rec, kAsfTextColour, kCgmKindText, true);
}

CgmFontEntry GetCgmFontEntry(int32_t index, CgmReaderRecord* rec) {
  if (index >= 1 && index <= static_cast<int32_t>(rec->fonts.size())) return rec->fonts[index - 1];
  CgmFontEntry e;
  e.cgmName = u"Helvetica";
  e.fontId = FindCgmTextFont(u"");
  e.style = 0;
  MeasureCgmFont(&e);
  return e;
}

double CgmFontSizeFromHeight(double height, double capMetric) {
  if (capMetric < 0.0001) capMetric = 80;
  return height * 96 * kPtPerMm / capMetric;
}

Matrix3 CgmTextMatrix(double expansion, const CgmReaderRecord* rec) {
  const float* o = rec->attrs.charOrientation;
  double u = std::hypot(o[0], o[1]);
  if (u < 0.0001) u = 1;
  Matrix3 m = kIdentityMatrix3;
  m.m[0] = expansion * o[2] / u;
  m.m[1] = expansion * o[3] / u;
  m.m[3] = o[0] / u;
  m.m[4] = o[1] / u;
  return m;
}

void GetCgmEffectiveAlignment(int16_t h, int16_t v, int16_t path, int16_t* outH, int16_t* outV) {
  if (h == 0) h = path == 1 ? 3 : (path == 2 || path == 3) ? 2 : 1;
  if (v == 0) v = path == 3 ? 1 : 4;
  *outH = h;
  *outV = v;
}

int AddCgmTextRun(CgmReaderRecord* rec, std::u16string_view text, bool final) {
  const CgmAttributeState& a = rec->attrs;
  CgmTextRun run;
  run.height = a.charHeight;
  run.expansion = GetCgmExpansionFactor(rec);
  run.spacing = a.asf[kAsfCharSpacing] == 0 ? a.charSpacing : 0;
  run.fontIndex = a.asf[kAsfTextFont] == 0 ? a.textFontIndex : 1;
  run.colour = GetCgmTextColour(rec);
  run.text.assign(text);
  rec->textRuns.push_back(std::move(run));
  return final ? FlushCgmText(rec) : kNoErr;
}

int FlushCgmText(CgmReaderRecord* rec) {
  auto& runs = rec->textRuns;
  int status = kNoErr;
  int16_t path = rec->attrs.textPath;
  if (!runs.empty() && path >= 0 && path <= 3) {
    if (path == 1 || path == 2) {
      for (CgmTextRun& r : runs) std::reverse(r.text.begin(), r.text.end());
      std::reverse(runs.begin(), runs.end());
    }
    // A text without any character has nothing to lay out.
    bool any = false;
    for (const CgmTextRun& r : runs) any = any || !r.text.empty();
    if (any) status = BuildText(rec, path >= 2);
  }
  runs.clear();
  return status;
}

void CgmInstallTextHandlers() {
  CgmRegister(4, 4, TextHandler);
  CgmRegister(4, 5, TextHandler);
  CgmRegister(4, 6, TextHandler);
  CgmRegister(1, 21, ReadCgmFontProperties);
}
