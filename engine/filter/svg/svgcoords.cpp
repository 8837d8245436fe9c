// svgcoords.cpp: numbers, lengths and units, transforms, the root svg
// element's viewport, and the placement of finished objects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"

namespace {

// Turns SVG's textual geometry into the document's millimetre space, where y grows upwards.
// SVG_StartSvg reads the root's size and view box and leaves the scale, the flip height and the
// viewport matrix in the import context. Transform lists are then built directly in flipped
// coordinates, so they depend on that flip height being set first. When an object is finished,
// SVG_SetPlacement combines its matrix with the viewport and makes the result current, and
// SVG_PlaceObject moves the object through that current matrix. The number and length parsers
// underneath report how many characters they used, so callers can continue from there.
constexpr double kDegToRadNeg = -0.01745329252;

bool StartsWith(std::string_view v, std::string_view what) { return v.substr(0, what.size()) == what; }

// m = m x b.
void Then(Matrix3* m, const Matrix3& b) { MTX_Multiply3(&b, m, m); }

// Reads up to `most` numbers separated by blanks and commas up to ")".
// The count read, or -1 when the closing parenthesis is missing.
int ReadArguments(std::string_view v, size_t* i, double* out, int most) {
  // The position is moved only on success. Separators are optional, so "10-5)" gives 10 and -5.
  int count = 0;
  size_t p = SVG_SkipBlanks(v, *i);
  while (p < v.size() && v[p] != ')') {
    // One number more than the caller has room for is an error, which also keeps out[] within
    // bounds.
    if (count == most) return -1;
    const int used = SVG_ParseNumber(v.substr(p), &out[count], false);
    if (used == 0) return -1;
    ++count;
    p = SVG_SkipSeparator(v, p + size_t(used));
  }
  if (p >= v.size()) return -1;
  *i = p + 1;
  return count;
}

}  // namespace

// Returns the characters used, skipped blanks included, or 0 with *value untouched when there is
// no number. Parsing stops at the first character that cannot belong, so "1.2.3" reads 1.2 and
// leaves ".3". Example: "1.50e2" collects mantissa 150 and exponent -2, the suffix brings the
// exponent to 0, and the result is 150.
int SVG_ParseNumber(std::string_view text, double* value, bool skipBlanks) {
  size_t i = skipBlanks ? SVG_SkipBlanks(text, 0) : 0;
  const size_t start = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t mantissa = 0;
  int significant = 0, exponent = 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    // Leading zeros do not use up significant digits: ".05" gets exponent -1 from the zero and -2
    // from the 5, giving 5e-2.
    if (c == '0' && significant == 0) {
      if (point) --exponent;  // leading zeros of a fraction scale it
      continue;
    }
    // Nineteen decimal digits are the most that fit a uint64_t whatever their values; later
    // fraction digits are dropped.
    if (significant < 19) {
      mantissa = mantissa * 10 + uint64_t(c - '0');
      ++significant;
      if (point) --exponent;
    } else if (!point) {
      ++exponent;  // further integer digits count for the magnitude only
    }
  }
  if (!digits) return 0;  // a lone sign or point is no number
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
    // The exponent is taken only when a digit follows. In "2em" the "e" is therefore left in
    // place, and the unit parser can still find "em".
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      int64_t e = 0;
      int count = 0;
      for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
        if (++count <= 9) e = e * 10 + (text[j] - '0');
      if (count > 9) e = 2147483647;
      // Summed in 64 bits and clamped, so a huge exponent in the file cannot overflow the int.
      exponent = int(std::clamp<int64_t>(int64_t(exponent) + (expNegative ? -e : e), -100000, 100000));
      i = j;
    }
  }
  (void)start;
  // The decimal mantissa and its power of ten, converted exactly.
  char buffer[48];
  // The text holds no decimal point, so strtod gives the same result whatever decimal sign the
  // locale uses.
  std::snprintf(buffer, sizeof(buffer), "%llue%d", static_cast<unsigned long long>(mantissa), exponent);
  const double v = std::strtod(buffer, nullptr);
  *value = negative ? -v : v;
  return int(i);
}

// Returns the characters used, leading blanks included. Without a known unit it returns 0 and code
// 0, which SVG_LengthToPixels treats as pixels; whatever text remains is for the caller to judge.
int SVG_ParseUnit(std::string_view text, int* unit) {
  const size_t i = SVG_SkipBlanks(text, 0);
  struct U {
    const char* name;
    int code;
  } units[] = {{"%", 9}, {"px", 3}, {"mm", 7}, {"cm", 6}, {"in", 8},
               {"pt", 4}, {"pc", 5}, {"em", 1}, {"ex", 2}};
  for (const U& u : units)
    if (StartsWith(text.substr(i), u.name)) {
      *unit = u.code;
      return int(i + std::strlen(u.name));
    }
  *unit = 0;
  return 0;
}

// Absolute units go through inches: at 96 dpi, 12pt is 16 pixels and so is 1pc. The result is in
// pixels, and callers multiply by the context's scale to get millimetres.
double SVG_LengthToPixels(SvgImportContext* ctx, double value, int unit, int axis) {
  const double dpi = ctx->dpi;
  switch (unit) {
    case 4: return value * dpi / 72;
    case 5: return value * dpi / 72 * 12;
    case 6: return value * dpi / 25.4 * 10;
    case 7: return value * dpi / 25.4;
    case 8: return value * dpi;
    // Font-relative units have no font size to refer to here and yield 0; RootFontSize handles
    // them for the root's font-size.
    case 1: case 2: return 0;
    // The references are in millimetres, hence the conversion back to pixels: 50% of a 254 mm wide
    // view box at 96 dpi is 480 pixels. The page axes serve the root's own width and height, which
    // are read before the view box is stored.
    case 9: {
      double reference = 0;  // mm
      const double* vb = ctx->viewBox;
      switch (axis) {
        case kAxisX: reference = vb[2]; break;
        case kAxisY: reference = vb[3]; break;
        case kAxisPageW: reference = ctx->doc->prefs.window.extentX; break;
        case kAxisPageH: reference = ctx->doc->prefs.window.extentY; break;
        // Lengths with no direction use the diagonal divided by the square root of two: a 300 x
        // 400 box gives about 353.55.
        default: reference = std::sqrt(vb[2] * vb[2] + vb[3] * vb[3]) * 0.707106; break;
      }
      return value * 0.01 * reference * dpi / 25.4;
    }
    default: return value;
  }
}

int SVG_ParseLength(SvgImportContext* ctx, std::string_view text, double* pixels, int axis) {
  double value = 0;
  const int used = SVG_ParseNumber(text, &value, true);
  if (used == 0) return kErrRefused;
  int unit = 0;
  const int unitUsed = SVG_ParseUnit(text.substr(size_t(used)), &unit);
  // Only blanks may follow the unit, so "10 20" or an unknown unit is refused and *pixels keeps
  // its previous value.
  if (SVG_SkipBlanks(text, size_t(used + unitUsed)) != text.size()) return kErrRefused;
  *pixels = SVG_LengthToPixels(ctx, value, unit, axis);
  return 0;
}

double SVG_FirstNumber(std::string_view v) {
  double n = 0;
  return SVG_ParseNumber(v, &n, true) > 0 ? n : 0;
}

// The scale is the shorter of the two transformed unit vectors, so a rotation leaves it unchanged
// and an uneven scale gives its smaller factor. A null or collapsed matrix answers 1 rather than
// 0.
double SVG_MatrixScale(const Matrix3* m) {
  if (!m) return 1;
  const double sx = std::hypot(m->m[0], m->m[1]);
  const double sy = std::hypot(m->m[3], m->m[4]);
  const double k = std::min(sx, sy);
  return k == 0 ? 1 : k;
}

// Needs flipH and s from the context. A source y sits at H - y * s, so operations tied to the SVG
// origin are wrapped in a shift by -H and back by H. *out is written only on success.
int SVG_ParseTransformList(SvgImportContext* ctx, std::string_view v, Matrix3* out) {
  const double H = ctx->flipH, s = ctx->s;
  Matrix3 result = kIdentityMatrix3;
  size_t i = SVG_SkipBlanks(v, 0);
  // An empty list (transform="") is no transform, as SVG reads it.
  if (i >= v.size()) {
    *out = result;
    return kNoErr;
  }
  static const char* const kNames[] = {"matrix", "translate", "scale", "rotate", "skewX", "skewY"};
  for (;;) {
    int kind = -1;
    // The loop ends at the first match; no name is a prefix of another, so their order does not
    // matter.
    for (int k = 0; k < 6 && kind < 0; ++k)
      if (StartsWith(v.substr(i), kNames[k])) kind = k, i += std::strlen(kNames[k]);
    if (kind < 0) return kErrRefused;
    i = SVG_SkipBlanks(v, i);
    if (i >= v.size() || v[i] != '(') return kErrRefused;
    ++i;
    double a[6] = {0, 0, 0, 0, 0, 0};
    const int n = ReadArguments(v, &i, a, 6);
    Matrix3 t = kIdentityMatrix3;
    switch (kind) {
      case 0: {
        if (n != 6) return kErrRefused;
        MTX_Translate3(0, -H, &t);
        // Moving to upward y negates the terms that mix x and y, and the vertical translation:
        // with Y = -y, x' = a*x + c*y becomes a*x - c*Y. Translations are scaled to millimetres;
        // the other four factors have no unit.
        Then(&t, Matrix3{{a[0], -a[1], 0, -a[2], a[3], 0, a[4] * s, -a[5] * s, 1}});
        MTX_Translate3(0, H, &t);
        break;
      }
      case 1:
        if (n != 1 && n != 2) return kErrRefused;
        // A pure shift is the same around every origin, so it needs no -H and H pair; only its y
        // changes sign.
        MTX_Translate3(a[0] * s, -(n == 2 ? a[1] : 0) * s, &t);
        break;
      case 2:
        if (n != 1 && n != 2) return kErrRefused;
        MTX_Translate3(0, -H, &t);
        MTX_Scale3(a[0], n == 2 ? a[1] : a[0], &t);
        MTX_Translate3(0, H, &t);
        break;
      case 3: {
        if (n != 1 && n != 3) return kErrRefused;
        // The centre is converted to document coordinates, and without one the SVG origin at (0,
        // H) is used. The angle is negated because a clockwise turn with y down is a negative turn
        // with y up.
        const double cx = n == 3 ? a[1] * s : 0, cy = H - (n == 3 ? a[2] : 0) * s;
        MTX_Translate3(-cx, -cy, &t);
        MTX_Rotate3(a[0] * kDegToRadNeg, &t);
        MTX_Translate3(cx, cy, &t);
        break;
      }
      default: {
        if (n != 1) return kErrRefused;
        // Rounding removes the error of the shortened degree constant: at 45 degrees the tangent
        // is about 5e-12 off and comes out as exactly -1.
        const double shear = std::round(std::tan(a[0] * kDegToRadNeg) * 1e10) / 1e10;
        MTX_Translate3(0, -H, &t);
        if (kind == 4) MTX_Shear3(shear, 0, &t);
        else MTX_Shear3(0, shear, &t);
        MTX_Translate3(0, H, &t);
        break;
      }
    }
    if (n < 0) return kErrRefused;
    // The later transform acts first: "A B" is B, then A.
    MTX_Multiply3(&result, &result, &t);
    i = SVG_SkipBlanks(v, i);
    if (i >= v.size()) break;
    // A comma must be followed by another transform, so a trailing one is refused; between two
    // transforms it is optional.
    if (v[i] == ',') {
      i = SVG_SkipBlanks(v, i + 1);
      if (i >= v.size()) return kErrRefused;
    }
  }
  *out = result;
  return 0;
}

int SVG_ParseViewBox(std::string_view v, double out[4]) {
  size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    const int used = SVG_ParseNumber(v.substr(i), &out[k], true);
    if (used == 0) return kErrRefused;
    i += size_t(used);
    if (k < 3) i = SVG_SkipSeparator(v, i);
  }
  return i == v.size() ? 0 : kErrRefused;
}

int SVG_ParsePreserveAspectRatio(std::string_view v, bool* defer, int16_t* align, bool* meet) {
  size_t i = 0;
  // The word counts only at the very start; found later in the value, it makes the whole value
  // invalid.
  if (v.find("defer") != std::string_view::npos) {
    if (!StartsWith(v, "defer")) return kErrRefused;
    *defer = true;
    i = SVG_SkipBlanks(v, 5);
  }
  const std::string_view rest = v.substr(i);
  if (StartsWith(rest, "none") && rest.size() == 4) {
    *align = 0;
    return 0;
  }
  static const char* const kAligns[] = {"xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid", "xMidYMid",
                                        "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
  // Codes run from 1 to 9 in rows of three, which SVG_StartSvg splits again: code 5 is column 1,
  // row 1, the middle both ways. Code 0 is kept for "none".
  int code = -1;
  for (int k = 0; k < 9 && code < 0; ++k)
    if (StartsWith(rest, kAligns[k])) code = k + 1;
  if (code < 0) return kErrRefused;
  *align = int16_t(code);
  // Each alignment name has eight characters.
  i += 8;
  if (i == v.size()) return 0;
  i = SVG_SkipBlanks(v, i);
  const std::string_view tail = v.substr(i);
  if (tail == "slice") *meet = false;
  else if (tail == "meet") *meet = true;
  else return kErrRefused;
  return 0;
}

namespace {

constexpr int kUnitEm = 1, kUnitEx = 2;  // SVG_ParseUnit's codes

// A font size in em or ex on the root, taken against the document's default
// size (the style the root inherits): the size every relative size of the
// drawing starts from. False for any other value (read as everywhere else).
bool RootFontSize(std::string_view v, const SvgStackEntry* parent, SvgStyle* style) {
  double n = 0;
  const int used = SVG_ParseNumber(v, &n, true);
  if (used <= 0 || !parent || !parent->style || style->specified[kPropFontSize]) return false;
  int unit = 0;
  const int u = SVG_ParseUnit(v.substr(size_t(used)), &unit);
  if ((unit != kUnitEm && unit != kUnitEx) || SVG_SkipBlanks(v, size_t(used + u)) != v.size())
    return false;
  // With an inherited size of 16, "2em" gives 32 and "2ex" gives 16. Marking the property as
  // specified records that the root set it itself.
  style->fontSize = n * parent->style->fontSize * (unit == kUnitEx ? 0.5 : 1.0);
  style->specified[kPropFontSize] = 1;
  return true;
}

}  // namespace

int SVG_StartSvg(SvgImportContext* ctx, const char* localName, const char* prefix,
                 const std::vector<SvgAttr>& attrs) {
  if (ctx->root) {
    // A nested svg is pushed as not rendered, so its children are skipped while its end tag still
    // finds an entry to pop.
    SVG_Report(ctx, localName, prefix, "as a child element is not supported, element ignored.",
               false);
    return SVG_PushElement(ctx, nullptr, kSvgSvg, nullptr, 0, nullptr);
  }
  SvgStackEntry* parent = SVG_TopElement(ctx);
  if (!SVG_IsRendered(ctx)) return SVG_PushElement(ctx, nullptr, kSvgSvg, nullptr, 0, nullptr);
  ctx->root = NewGroupObject();
  // The entry is pushed even on this failure to keep the stack level. StartElement recognises the
  // missing root with kErrMemory and lets the whole import fail.
  if (!ctx->root) return SVG_PushElement(ctx, nullptr, kSvgSvg, nullptr, 0, nullptr), kErrMemory;
  ctx->viewport = kIdentityMatrix3;
  auto style = std::make_unique<SvgStyle>();
  SVG_InitStyle(style.get(), ctx->defaultFont);
  double width = 100, height = 100, vb[4] = {0, 0, 0, 0};
  bool haveViewBox = false, defer = false, meet = true;
  int16_t align = 5;
  int status = 0;
  for (const SvgAttr& a : attrs) {
    const std::string_view n = a.localName;
    const bool plain = SVG_IsPlain(a);
    if (plain && n == "id") {
      continue;
    } else if (plain && n == "width") {
      status = SVG_ParseLength(ctx, a.value, &width, kAxisPageW);
    } else if (plain && n == "height") {
      status = SVG_ParseLength(ctx, a.value, &height, kAxisPageH);
    } else if (plain && n == "viewBox") {
      if (SVG_ParseViewBox(a.value, vb) != 0) {
        const std::string text(a.value);
        // A second try for numbers with something attached: "10px 20px 300px 200px" gives 10, 20,
        // 300, 200, the text between being skipped.
        if (std::sscanf(text.c_str(), "%lf %*s %lf %*s %lf %*s %lf", &vb[0], &vb[1], &vb[2], &vb[3]) < 4)
          status = kErrBadHandle;
      }
      haveViewBox = status == 0;
    } else if (plain && n == "preserveAspectRatio") {
      // When RootFontSize declines a value, the condition fails and font-size goes on to the
      // general attribute reader below.
      status = SVG_ParsePreserveAspectRatio(a.value, &defer, &align, &meet);
    } else if (plain && n == "font-size" && RootFontSize(a.value, parent, style.get())) {
      continue;
    } else {
      bool consumed = false;
      status = SVG_ParsePresentationAttribute(ctx, a, style.get(), &consumed);
      if (status == kErrRefused) {
        // One value the reader cannot take does not cost the whole drawing:
        // the property keeps its default, as other viewers draw it.
        SVG_Report(ctx, localName, prefix,
                   (std::string("attribute ") + a.localName + ": syntax not supported, attribute ignored.")
                       .c_str(),
                   false);
        status = 0;
        continue;
      }
      if (status == 0 && !consumed)
        if (Handle* info = OBJ_ExtraSlot(ctx->root, kObjInfo))
          status = SVG_AddExtensionAttribute(ctx, a, info, OBJ_Header(ctx->root)->id);
        else
          status = kErrMemory;
    }
    if (status != 0) break;
  }
  int16_t render = 0;
  if (status == 0 && style->render == 1) {
    SVG_TakeChild(ctx, parent ? parent->style.get() : nullptr, style.get());
    const double s = ctx->s;
    // The page is at least 10 mm in each direction, even when the file gives a width or height of
    // 0.
    const double W = std::max(width * s, 10.0), Hv = std::max(height * s, 10.0);
    ctx->viewportW = W;
    ctx->viewportH = Hv;
    if (haveViewBox && vb[2] > 0 && vb[3] > 0) {
      for (int k = 0; k < 4; ++k) ctx->viewBox[k] = vb[k] * s;
      ctx->haveViewBox = true;
      const double vx = ctx->viewBox[0], vy = ctx->viewBox[1], vw = ctx->viewBox[2],
                   vh = ctx->viewBox[3];
      // With this height the box's bottom edge lands at 0 and its top at vh, so the viewport
      // matrix has to remove only the horizontal offset vx.
      ctx->flipH = vy + vh;
      Matrix3 m = kIdentityMatrix3;
      MTX_Translate3(-vx, 0, &m);
      const double sx = W / vw, sy = Hv / vh;
      if (align == 0) {
        MTX_Scale3(sx, sy, &m);
      } else {
        // For a 200 x 100 page and a 50 x 50 box the factors are 4 and 2. "meet" takes 2 and
        // centres with dx = 50; "slice" takes 4 and centres with dy = -50, overflowing the page.
        const double k = meet ? std::min(sx, sy) : std::max(sx, sy);
        MTX_Scale3(k, k, &m);
        const int col = (align - 1) % 3, row = (align - 1) / 3;
        const double dx = col == 0 ? 0 : col == 1 ? (W - k * vw) / 2 : W - k * vw;
        // Rows count from the top while y grows upwards, so the YMin row gets the full remaining
        // height and the YMax row gets 0.
        const double dy = row == 0 ? Hv - k * vh : row == 1 ? (Hv - k * vh) / 2 : 0;
        MTX_Translate3(dx, dy, &m);
      }
      ctx->viewport = m;
    } else {
      ctx->flipH = height * s;
    }
    render = 1;
  }
  // The entry carries the identity, not the viewport: SVG_SetPlacement multiplies the viewport in
  // later, and storing it here would apply it twice. After a failure render is still 0, so the
  // children are not drawn.
  const int pushed = SVG_PushElement(ctx, ctx->root, kSvgSvg, &kIdentityMatrix3, render, std::move(style));
  return status != 0 ? status : pushed;
}

namespace {

// The object through the current Matrix3 (groups and layers stay: their
// children were placed one by one; the centres of their own transform
// animations follow). 0, or the status of a refusal (TransformObject).
int PlaceGeometry(GrObjectHandle obj) {
  Matrix3 m;
  MTX_GetCurrent3(&m);
  const int type = OBJ_Type(obj);
  if (type == GROBJ_GROUP || type == GROBJ_LAYER) {
    if (OBJ_Sequences(obj)) OBJ_GetHooks()->controlSequences(obj, 2, 0);
    return kNoErr;
  }
  if (type == GROBJ_RASTER) {
    const bool axisParallel = std::fabs(m.m[1]) < 0.0001 && std::fabs(m.m[2]) < 0.0001 &&
                              std::fabs(m.m[3]) < 0.0001 && std::fabs(m.m[5]) < 0.0001;
    // A picture scaled evenly and not turned stays a plain rectangle, so its position, box and
    // resolution are updated directly; other cases go through TransformObject.
    if (axisParallel && std::fabs(std::fabs(m.m[0]) - std::fabs(m.m[4])) < 0.0001) {
      auto* r = OBJ_Rec<GrRasterObject>(obj);
      const FloatPoint corners[2] = {{r->position.x, r->position.y},
                                     {r->position.x + (r->box.maxX - r->box.minX),
                                      r->position.y + (r->box.maxY - r->box.minY)}};
      FloatPoint a, b;
      MTX_TransformPoint3(&m, &corners[0], &a);
      MTX_TransformPoint3(&m, &corners[1], &b);
      // A negative scale swaps the corners, so they are sorted again before the box is built.
      const float minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
      const float minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
      r->position = FloatPoint3D{minX, minY, 0};
      r->box = FloatBounds{0, 0, maxY - minY, maxX - minX};
      const PixMapRecord* pr = PM_Record(r->pixmap);
      const int32_t pixelWidth = pr ? pr->bounds.right - pr->bounds.left : 0;
      // The resolution follows the new width: 300 pixels across 25.4 mm give 300 per inch. The
      // test avoids dividing by a zero width.
      if (maxX > minX && pixelWidth > 0) r->hRes = r->vRes = float(pixelWidth / ((maxX - minX) / 25.4));
      OBJ_SetBounds(obj, FloatBounds3D{minY, minX, maxY, maxX, 0, 0});
      return kNoErr;
    }
  }
  return TransformObject(nullptr, obj, false, kXformGeometry | kXformFill);
}

}  // namespace

// The element's matrix acts first, then the viewport. It must run before SVG_PlaceObject, which
// reads the current matrix set here. The returned scale is that of the combined matrix.
double SVG_SetPlacement(SvgImportContext* ctx, const Matrix3* elementMatrix) {
  Matrix3 m = elementMatrix ? *elementMatrix : kIdentityMatrix3;
  MTX_Multiply3(&ctx->viewport, &m, &m);
  MTX_SetCurrent3(&m);
  return SVG_MatrixScale(&m);
}

int SVG_PlaceObject(SvgImportContext* ctx, GrObjectHandle obj) {
  if (!obj) return 0;
  // A refused transformation returns before the animations are placed, so they are not moved
  // without their object.
  if (int st = PlaceGeometry(obj)) return st;
  SVG_PlaceAnimations(ctx, obj);
  return 0;
}
