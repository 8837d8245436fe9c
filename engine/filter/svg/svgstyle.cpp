// svgstyle.cpp: styles, paint and named colours: the presentation
// attributes an element carries, their inheritance, and how a finished
// style becomes the engine's pens, line styles, fills and line ends.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tables/tableindex.h"
#include "engine/links/targets/hotspots.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

struct KeywordColor {
  const char* name;
  const char* text;
};
// The colour keywords of SVG 1.1 (the CSS list, "gray" and "grey" both).
const KeywordColor kKeywords[] = {
    {"aliceblue", "rgb(240, 248, 255)"},
    {"antiquewhite", "rgb(250, 235, 215)"},
    {"aqua", "rgb(0, 255, 255)"},
    {"aquamarine", "rgb(127, 255, 212)"},
    {"azure", "rgb(240, 255, 255)"},
    {"beige", "rgb(245, 245, 220)"},
    {"bisque", "rgb(255, 228, 196)"},
    {"black", "rgb(0, 0, 0)"},
    {"blanchedalmond", "rgb(255, 235, 205)"},
    {"blue", "rgb(0, 0, 255)"},
    {"blueviolet", "rgb(138, 43, 226)"},
    {"brown", "rgb(165, 42, 42)"},
    {"burlywood", "rgb(222, 184, 135)"},
    {"cadetblue", "rgb(95, 158, 160)"},
    {"chartreuse", "rgb(127, 255, 0)"},
    {"chocolate", "rgb(210, 105, 30)"},
    {"coral", "rgb(255, 127, 80)"},
    {"cornflowerblue", "rgb(100, 149, 237)"},
    {"cornsilk", "rgb(255, 248, 220)"},
    {"crimson", "rgb(220, 20, 60)"},
    {"cyan", "rgb(0, 255, 255)"},
    {"darkblue", "rgb(0, 0, 139)"},
    {"darkcyan", "rgb(0, 139, 139)"},
    {"darkgoldenrod", "rgb(184, 134, 11)"},
    {"darkgray", "rgb(169, 169, 169)"},
    {"darkgreen", "rgb(0, 100, 0)"},
    {"darkgrey", "rgb(169, 169, 169)"},
    {"darkkhaki", "rgb(189, 183, 107)"},
    {"darkmagenta", "rgb(139, 0, 139)"},
    {"darkolivegreen", "rgb(85, 107, 47)"},
    {"darkorange", "rgb(255, 140, 0)"},
    {"darkorchid", "rgb(153, 50, 204)"},
    {"darkred", "rgb(139, 0, 0)"},
    {"darksalmon", "rgb(233, 150, 122)"},
    {"darkseagreen", "rgb(143, 188, 143)"},
    {"darkslateblue", "rgb(72, 61, 139)"},
    {"darkslategray", "rgb(47, 79, 79)"},
    {"darkslategrey", "rgb(47, 79, 79)"},
    {"darkturquoise", "rgb(0, 206, 209)"},
    {"darkviolet", "rgb(148, 0, 211)"},
    {"deeppink", "rgb(255, 20, 147)"},
    {"deepskyblue", "rgb(0, 191, 255)"},
    {"dimgray", "rgb(105, 105, 105)"},
    {"dimgrey", "rgb(105, 105, 105)"},
    {"dodgerblue", "rgb(30, 144, 255)"},
    {"firebrick", "rgb(178, 34, 34)"},
    {"floralwhite", "rgb(255, 250, 240)"},
    {"forestgreen", "rgb(34, 139, 34)"},
    {"fuchsia", "rgb(255, 0, 255)"},
    {"gainsboro", "rgb(220, 220, 220)"},
    {"ghostwhite", "rgb(248, 248, 255)"},
    {"gold", "rgb(255, 215, 0)"},
    {"goldenrod", "rgb(218, 165, 32)"},
    {"gray", "rgb(128, 128, 128)"},
    {"grey", "rgb(128, 128, 128)"},
    {"green", "rgb(0, 128, 0)"},
    {"greenyellow", "rgb(173, 255, 47)"},
    {"honeydew", "rgb(240, 255, 240)"},
    {"hotpink", "rgb(255, 105, 180)"},
    {"indianred", "rgb(205, 92, 92)"},
    {"indigo", "rgb(75, 0, 130)"},
    {"ivory", "rgb(255, 255, 240)"},
    {"khaki", "rgb(240, 230, 140)"},
    {"lavender", "rgb(230, 230, 250)"},
    {"lavenderblush", "rgb(255, 240, 245)"},
    {"lawngreen", "rgb(124, 252, 0)"},
    {"lemonchiffon", "rgb(255, 250, 205)"},
    {"lightblue", "rgb(173, 216, 230)"},
    {"lightcoral", "rgb(240, 128, 128)"},
    {"lightcyan", "rgb(224, 255, 255)"},
    {"lightgoldenrodyellow", "rgb(250, 250, 210)"},
    {"lightgray", "rgb(211, 211, 211)"},
    {"lightgreen", "rgb(144, 238, 144)"},
    {"lightgrey", "rgb(211, 211, 211)"},
    {"lightpink", "rgb(255, 182, 193)"},
    {"lightsalmon", "rgb(255, 160, 122)"},
    {"lightseagreen", "rgb(32, 178, 170)"},
    {"lightskyblue", "rgb(135, 206, 250)"},
    {"lightslategray", "rgb(119, 136, 153)"},
    {"lightslategrey", "rgb(119, 136, 153)"},
    {"lightsteelblue", "rgb(176, 196, 222)"},
    {"lightyellow", "rgb(255, 255, 224)"},
    {"lime", "rgb(0, 255, 0)"},
    {"limegreen", "rgb(50, 205, 50)"},
    {"linen", "rgb(250, 240, 230)"},
    {"magenta", "rgb(255, 0, 255)"},
    {"maroon", "rgb(128, 0, 0)"},
    {"mediumaquamarine", "rgb(102, 205, 170)"},
    {"mediumblue", "rgb(0, 0, 205)"},
    {"mediumorchid", "rgb(186, 85, 211)"},
    {"mediumpurple", "rgb(147, 112, 219)"},
    {"mediumseagreen", "rgb(60, 179, 113)"},
    {"mediumslateblue", "rgb(123, 104, 238)"},
    {"mediumspringgreen", "rgb(0, 250, 154)"},
    {"mediumturquoise", "rgb(72, 209, 204)"},
    {"mediumvioletred", "rgb(199, 21, 133)"},
    {"midnightblue", "rgb(25, 25, 112)"},
    {"mintcream", "rgb(245, 255, 250)"},
    {"mistyrose", "rgb(255, 228, 225)"},
    {"moccasin", "rgb(255, 228, 181)"},
    {"navajowhite", "rgb(255, 222, 173)"},
    {"navy", "rgb(0, 0, 128)"},
    {"oldlace", "rgb(253, 245, 230)"},
    {"olive", "rgb(128, 128, 0)"},
    {"olivedrab", "rgb(107, 142, 35)"},
    {"orange", "rgb(255, 165, 0)"},
    {"orangered", "rgb(255, 69, 0)"},
    {"orchid", "rgb(218, 112, 214)"},
    {"palegoldenrod", "rgb(238, 232, 170)"},
    {"palegreen", "rgb(152, 251, 152)"},
    {"paleturquoise", "rgb(175, 238, 238)"},
    {"palevioletred", "rgb(219, 112, 147)"},
    {"papayawhip", "rgb(255, 239, 213)"},
    {"peachpuff", "rgb(255, 218, 185)"},
    {"peru", "rgb(205, 133, 63)"},
    {"pink", "rgb(255, 192, 203)"},
    {"plum", "rgb(221, 160, 221)"},
    {"powderblue", "rgb(176, 224, 230)"},
    {"purple", "rgb(128, 0, 128)"},
    {"red", "rgb(255, 0, 0)"},
    {"rosybrown", "rgb(188, 143, 143)"},
    {"royalblue", "rgb(65, 105, 225)"},
    {"saddlebrown", "rgb(139, 69, 19)"},
    {"salmon", "rgb(250, 128, 114)"},
    {"sandybrown", "rgb(244, 164, 96)"},
    {"seagreen", "rgb(46, 139, 87)"},
    {"seashell", "rgb(255, 245, 238)"},
    {"sienna", "rgb(160, 82, 45)"},
    {"silver", "rgb(192, 192, 192)"},
    {"skyblue", "rgb(135, 206, 235)"},
    {"slateblue", "rgb(106, 90, 205)"},
    {"slategray", "rgb(112, 128, 144)"},
    {"slategrey", "rgb(112, 128, 144)"},
    {"snow", "rgb(255, 250, 250)"},
    {"springgreen", "rgb(0, 255, 127)"},
    {"steelblue", "rgb(70, 130, 180)"},
    {"tan", "rgb(210, 180, 140)"},
    {"teal", "rgb(0, 128, 128)"},
    {"thistle", "rgb(216, 191, 216)"},
    {"tomato", "rgb(255, 99, 71)"},
    {"turquoise", "rgb(64, 224, 208)"},
    {"violet", "rgb(238, 130, 238)"},
    {"wheat", "rgb(245, 222, 179)"},
    {"white", "rgb(255, 255, 255)"},
    {"whitesmoke", "rgb(245, 245, 245)"},
    {"yellow", "rgb(255, 255, 0)"},
    {"yellowgreen", "rgb(154, 205, 50)"},
};

const std::unordered_map<std::string_view, const char*>& KeywordTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, const char*>();
    t->reserve(147);
    for (const KeywordColor& k : kKeywords) t->emplace(k.name, k.text);
    return t;
  }();
  return *table;
}

bool Contains(std::string_view v, std::string_view what) { return v.find(what) != std::string_view::npos; }
bool StartsWith(std::string_view v, std::string_view what) { return v.substr(0, what.size()) == what; }

// A keyword value compared over the value's own length: a leading part of
// the keyword is taken ("rou" for round); an empty value is not.
int Keyword(std::string_view v, std::initializer_list<const char*> words) {
  if (v.empty()) return -1;
  int i = 0;
  for (const char* w : words) {
    if (std::string_view(w).substr(0, v.size()) == v) return i;
    ++i;
  }
  return -1;
}

ColorSpec RgbSpec(double r, double g, double b) {
  return ColorSpec{{float(r), float(g), float(b), 0}, kColorRefRGB, 1.0f};
}

int ParseRgb(std::string_view v, SvgPaint* out) {
  size_t i = v.find("rgb(") + 4;
  double c[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    i = SVG_SkipBlanks(v, i);
    double n = 0;
    const int used = SVG_ParseNumber(v.substr(i), &n, false);
    if (used > 0) {
      i += size_t(used);
      if (i < v.size() && v[i] == '%') {
        c[k] = std::clamp(n, 0.0, 100.0) * 0.01;
        ++i;
      } else {
        c[k] = std::clamp(n, 0.0, 255.0) / 255.0;
      }
    }
    i = SVG_SkipSeparator(v, i);
  }
  out->kind = 1;
  out->color = RgbSpec(c[0], c[1], c[2]);
  out->type = kPaintColor;
  return 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A dash of no length, in user units: short enough that no pattern has it
// as a real dash (a thousandth of a millimetre and less is drawn as a dot).
constexpr float kSvgNoLengthDash = 0.001f;

int ParseDash(std::string_view v, LineStyleEntry* dash) {
  if (Contains(v, "none")) {
    dash->key = 1;
    dash->kind = 0;
    return 0;
  }
  std::memset(dash->name, 0, sizeof(dash->name));
  dash->startEnd = dash->endEnd = 1;
  dash->scale = 0;
  dash->kind = 1;
  for (float& d : dash->dashes) d = 0;
  int count = 0;
  size_t i = SVG_SkipBlanks(v, 0);
  while (i < v.size() && count < 6) {
    double n = 0;
    const int used = SVG_ParseNumber(v.substr(i), &n, false);
    if (used == 0) return kErrRefused;
    dash->dashes[count++] = float(n);
    i = SVG_SkipSeparator(v, i + size_t(used));
  }
  // An odd count repeats the last length once.
  if (count % 2 == 1 && count < 6) dash->dashes[count] = dash->dashes[count - 1];
  // A dash of no length is a dash still (its caps draw a dot): it is kept
  // as the shortest dash, which line styles hold as a dash and the renderer
  // draws as a dot. Without a gap, or with a negative length, the line is
  // solid.
  if (!(dash->dashes[0] >= 0) || !(dash->dashes[1] > 0)) {
    dash->kind = 0;
    for (float& d : dash->dashes) d = 0;
  } else {
    // The gap after it gives up that length, so the pattern keeps its period.
    for (int k = 0; k < 6; k += 2)
      if (dash->dashes[k] == 0 && dash->dashes[k + 1] > kSvgNoLengthDash) {
        dash->dashes[k] = kSvgNoLengthDash;
        dash->dashes[k + 1] -= kSvgNoLengthDash;
      }
  }
  return 0;
}

// The user's language as the code systemLanguage values are tested against.
std::string UserLanguageCode() {
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LC_MESSAGES");
  if (!lang || !*lang) lang = std::getenv("LANG");
  std::string l = lang ? lang : "";
  auto is = [&](const char* p) { return l.compare(0, std::strlen(p), p) == 0; };
  if (is("de")) return "de";
  if (is("en") || l == "C" || l == "POSIX" || l.empty() || is("C.")) return "en";
  if (is("fr")) return "fr";
  if (is("it")) return "it";
  if (is("ja")) return "ja";
  if (is("es")) return "es";
  if (is("ko")) return "ko";
  if (is("zh_CN") || is("zh_SG")) return "zh-CN";
  if (is("zh")) return "zh-TW";
  return "";
}

bool FeatureListPasses(std::string_view v) {
  static const char* const kFeatures[] = {
      "http://www.w3.org/TR/SVGMobile/Tiny/feature#base",
      "http://www.w3.org/TR/SVGMobile/Tiny/feature#interactivity",
      "http://www.w3.org/TR/SVGMobile/Tiny/feature#all"};
  size_t i = SVG_SkipBlanks(v, 0);
  if (i >= v.size()) return false;
  while (i < v.size()) {
    size_t e = i;
    while (e < v.size() && !SVG_IsBlank(v[e])) ++e;
    const std::string_view item = v.substr(i, e - i);
    bool known = false;
    for (const char* f : kFeatures) known = known || item == f;
    if (!known) return false;
    i = SVG_SkipBlanks(v, e);
  }
  return true;
}

int ParseFontFamily(SvgImportContext* ctx, std::string_view v, SvgStyle* style) {
  for (int16_t& f : style->fonts) f = -1;
  int found = 0;
  // The first family the drawing names, unless it is a generic one.
  std::u16string named;
  bool first = true;
  size_t i = 0;
  while (i <= v.size() && found < kSvgFontSlots) {
    i = SVG_SkipBlanks(v, i);
    size_t e = v.find(',', i);
    if (e == std::string_view::npos) e = v.size();
    std::string_view name = v.substr(i, e - i);
    while (!name.empty() && SVG_IsBlank(name.back())) name.remove_suffix(1);
    if (name.empty() || StartsWith(name, "inherit")) break;
    if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    std::u16string family;
    if (name == "serif") family = u"Times New Roman";
    else if (name == "sans-serif") family = u"Arial";
    else if (name == "monospace") family = u"Courier New";
    else family = SVG_Utf16(name).substr(0, 256);
    const bool generic = name == "serif" || name == "sans-serif" || name == "monospace" ||
                         name == "cursive" || name == "fantasy";
    if (first && !generic) named = family.substr(0, kFontNameLength - 1);
    first = false;
    const int16_t id = SVG_FindFontId(ctx, family);
    if (id >= 0) {
      style->fonts[found++] = id;
    } else {
      const std::string msg = std::string(name) + ": font not found.";
      SVG_Report(ctx, nullptr, nullptr, msg.c_str(), false);
    }
    if (e >= v.size()) break;
    i = e + 1;
  }
  if (found == 0) style->fonts[0] = ctx->defaultFont;
  // The face that draws the text stands in for that family (it is not
  // installed, or an installed face takes its name): the document keeps
  // the drawing's own name, which exports write. Without memory for the
  // note only the exports lose the name, never the drawing.
  if (!named.empty() && style->fonts[0] >= 0)
    (void)DOC_NoteFontName(ctx->doc, uint16_t(style->fonts[0]), 0, named.c_str());
  return 0;
}

double FontSizePoints(SvgImportContext* ctx, double userUnits) { return userUnits * 72.0 / ctx->dpi; }

// The style attribute: only fill, stroke, stroke-width and font-size; its
// parse errors are not reported.
void ParseStyleAttribute(SvgImportContext* ctx, std::string_view v, SvgStyle* style) {
  size_t i = 0;
  while (i < v.size()) {
    size_t e = v.find(';', i);
    if (e == std::string_view::npos) e = v.size();
    std::string_view decl = v.substr(i, e - i);
    if (decl.empty()) break;  // a doubled ";" ends the declarations
    decl = decl.substr(SVG_SkipBlanks(decl, 0));
    struct Prop {
      const char* name;
      int prop;
    } props[] = {{"fill", kPropFill}, {"stroke-width", kPropWidth}, {"stroke", kPropStroke},
                 {"font-size", kPropFontSize}};
    for (const Prop& p : props) {
      const size_t n = std::strlen(p.name);
      if (decl.substr(0, n) != p.name) continue;
      size_t c = SVG_SkipBlanks(decl, n);
      if (c >= decl.size() || decl[c] != ':') continue;
      std::string_view value = decl.substr(SVG_SkipBlanks(decl, c + 1));
      if (Contains(value, "inherit")) {
        style->specified[p.prop] = 0;
        break;
      }
      style->specified[p.prop] = 1;
      if (p.prop == kPropFill || p.prop == kPropStroke) {
        SvgPaint paint = p.prop == kPropFill ? style->fill : style->stroke;
        if (SVG_ParsePaint(ctx, value, true, &paint) == 0)
          (p.prop == kPropFill ? style->fill : style->stroke) = paint;
      } else {
        double n = 0;
        SVG_ParseNumber(value, &n, true);
        if (p.prop == kPropWidth) style->strokeWidth = n;
        else style->fontSize = FontSizePoints(ctx, n);
      }
      break;
    }
    i = e + 1;
  }
}

}  // namespace

const char* SVG_ColorKeyword(std::string_view name) {
  const auto& t = KeywordTable();
  auto it = t.find(name);
  return it == t.end() ? nullptr : it->second;
}

bool SVG_PlainNumber(std::string_view v, double* out) {
  const int used = SVG_ParseNumber(v, out, true);
  return used > 0 && SVG_SkipBlanks(v, size_t(used)) == v.size();
}

void SVG_InitStyle(SvgStyle* style, int16_t defaultFont) {
  *style = SvgStyle{};
  style->color = style->fill = style->stroke = SvgPaint{0, ColorSpec{{0, 0, 0, 0}, 0, 0}, 0};
  for (int16_t& f : style->fonts) f = -1;
  style->fonts[0] = defaultFont;
  style->dash = LineStyleEntry{};
  style->dash.startEnd = style->dash.endEnd = 1;
  style->dash.key = 1;
  style->dash.scale = 1.0f;
  style->render = 1;
}

void SVG_DefaultStyle(SvgStyle* style, int16_t defaultFont) {
  SVG_InitStyle(style, defaultFont);
  style->color = style->fill = SvgPaint{1, RgbSpec(0, 0, 0), kPaintColor};
  style->stroke = SvgPaint{0, ColorSpec{{0, 0, 0, 0}, kColorRefNone, 1.0f}, kPaintNone};
  style->dash.kind = 0;
  style->cap = 0;
  style->join = 0;
  style->strokeWidth = 1.0;
  style->miterLimit = 4;
  style->fontSize = 10.0;
  style->weight = 0;
  style->visibility = 1;
  style->space = 0;
  style->anchor = 0;
}

void SVG_InheritStyle(const SvgStyle* parent, SvgStyle* own) {
  if (!parent) return;
  const uint8_t* s = own->specified;
  if (!s[kPropColor]) own->color = parent->color;
  if (!s[kPropFill]) own->fill = parent->fill;
  if (!s[kPropStroke]) own->stroke = parent->stroke;
  if (!s[kPropDash]) own->dash = parent->dash;
  if (!s[kPropCap]) own->cap = parent->cap;
  if (!s[kPropJoin]) own->join = parent->join;
  if (!s[kPropWidth]) own->strokeWidth = parent->strokeWidth;
  if (!s[kPropMiter]) own->miterLimit = parent->miterLimit;
  if (!s[kPropFonts]) std::memcpy(own->fonts, parent->fonts, sizeof(own->fonts));
  if (!s[kPropFontSize]) own->fontSize = parent->fontSize;
  if (!s[kPropWeight]) own->weight = parent->weight;
  if (!s[kPropVisibility]) own->visibility = parent->visibility;
  if (!s[kPropBase]) own->base = parent->base;
  if (!s[kPropSpace]) own->space = parent->space;
  if (!s[kPropAnchor]) own->anchor = parent->anchor;
  if (!s[kPropFillRule]) own->evenOdd = parent->evenOdd;
}

int SVG_ParseColor(std::string_view v, SvgPaint* out) {
  if (!v.empty() && v[0] == '#') {
    size_t e = 0;
    while (e < v.size() && !SVG_IsBlank(v[e])) ++e;
    const std::string_view hex = v.substr(1, e - 1);
    if (hex.size() != 3 && hex.size() != 6) return kErrRefused;
    int d[6];
    for (size_t k = 0; k < hex.size(); ++k)
      if ((d[k] = HexDigit(hex[k])) < 0) return kErrRefused;
    double c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = hex.size() == 3 ? (d[k] * 16 + d[k]) / 255.0 : (d[2 * k] * 16 + d[2 * k + 1]) / 255.0;
    out->kind = 1;
    out->color = RgbSpec(c[0], c[1], c[2]);
    out->type = kPaintColor;
    return 0;
  }
  if (Contains(v, "inherit")) {
    out->type = kPaintInherit;
    return 0;
  }
  if (Contains(v, "currentColor")) {
    out->type = kPaintCurrentColor;
    return 0;
  }
  if (Contains(v, "rgb(")) return ParseRgb(v, out);
  const char* text = SVG_ColorKeyword(v);
  if (!text) return kErrRefused;
  return ParseRgb(text, out);
}

int SVG_ParsePaint(SvgImportContext* ctx, std::string_view v, bool skipBlanks, SvgPaint* out) {
  if (skipBlanks) v = v.substr(SVG_SkipBlanks(v, 0));
  if (Contains(v, "none")) {
    *out = SvgPaint{0, ColorSpec{{0, 0, 0, 0}, kColorRefNone, 1.0f}, kPaintNone};
    return 0;
  }
  if (!Contains(v, "url(")) return SVG_ParseColor(v, out);
  size_t i = SVG_SkipBlanks(v, v.find("url(") + 4);
  if (i >= v.size() || v[i] != '#') return kErrRefused;
  const size_t close = v.find(')', i);
  if (close == std::string_view::npos) return kErrRefused;
  const std::u16string id = SVG_Utf16(v.substr(i + 1, close - i - 1));
  int32_t key = SVG_FindNamedColor(ctx, id);
  if (key < 0) {
    // A colour defined later in the file: made black now, set when its
    // solidColor element comes.
    SvgPaint black{1, RgbSpec(0, 0, 0), kPaintColor};
    key = SVG_DefineNamedColor(ctx, id, &black);
    if (key < 0) return kErrMemory;
  }
  DocColorEntry entry{};
  LookupDocColor(&ctx->doc->tables, key, &entry);
  out->kind = 1;
  out->color = ColorSpec{{entry.values[0], entry.values[1], entry.values[2], entry.values[3]}, key,
                         entry.tint};
  out->type = kPaintNamed;
  return 0;
}

int32_t SVG_FindNamedColor(SvgImportContext* ctx, std::u16string_view name) {
  const std::u16string n(name.substr(0, 31));
  const DocTables* t = &ctx->doc->tables;
  const int32_t index = FindDocColorByName(t, n.c_str());
  return index < 0 ? -1 : static_cast<DocColorEntry*>(SL_HandleData(t->colors))[index].key;
}

int32_t SVG_DefineNamedColor(SvgImportContext* ctx, std::u16string_view name, const SvgPaint* paint) {
  DocTables* t = &ctx->doc->tables;
  const std::u16string n(name.substr(0, 31));
  const int32_t index = FindDocColorByName(t, n.c_str());
  DocColorEntry e{};
  e.values[0] = paint->color.values[0];
  e.values[1] = paint->color.values[1];
  e.values[2] = paint->color.values[2];
  e.tint = paint->color.tint;
  e.kind = kDocColorRGB;
  std::memcpy(e.name, n.c_str(), (n.size() + 1) * sizeof(char16_t));
  if (index >= 0) {
    DocColorEntry* existing = static_cast<DocColorEntry*>(SL_HandleData(t->colors)) + index;
    std::memcpy(existing->values, e.values, sizeof(e.values));
    existing->tint = e.tint;
    existing->kind = kDocColorRGB;
    return existing->key;
  }
  e.key = CountDocColors(t) + 1;
  if (FindDocColorById(t, e.key) >= 0) e.key = NewDocColorKey(t);
  if (e.key <= 0) return -1;
  return AddDocColor(t, &e) ? e.key : -1;
}

int16_t SVG_FindFontId(SvgImportContext* ctx, std::u16string_view family) {
  for (const SvgFontCacheEntry& c : ctx->fontCache)
    if (STR_CompareNoCaseW(c.name.c_str(), std::u16string(family).c_str()) == 0) return c.id;
  const std::u16string name(family);
  int16_t id = -1;
  Handle list = FNT_GetFontList();
  const int32_t n = FNT_CountFonts(list);
  for (int32_t i = 0; i < n && id < 0; ++i) {
    const FontEntry* f = FNT_GetFontEntry(list, i);
    if (!f) continue;
    if (!name.empty() && name[0] == u'@') {
      if (f->faceName[0] && STR_CompareNoCaseW(f->faceName, name.c_str()) == 0) id = int16_t(f->fontId);
      continue;
    }
    if (!f->postScriptName[0]) continue;
    if (STR_CompareNoCaseW(f->postScriptName, name.c_str()) == 0 && f->faceName[0] != u'@')
      id = int16_t(f->fontId);
    else if (STR_CompareNoCaseW(f->faceName, name.c_str()) == 0)
      id = int16_t(f->fontId);
  }
  // The platform maps the usual Windows face names onto installed faces.
  if (id < 0) {
    const int32_t matched = FNT_GetFontID(name.c_str());
    if (matched > 0) id = int16_t(matched);
  }
  if (ctx->fontCache.size() < 16) ctx->fontCache.push_back({id, name});
  return id;
}

namespace {

// A keyword property with a word it does not know (stroke-linecap="miter")
// stays unspecified, as SVG takes an invalid presentation value: the
// property is inherited or has its initial value, the element is drawn,
// and the log says what was passed over.
int IgnoredKeyword(SvgImportContext* ctx, const SvgAttr& a) {
  const std::string text = std::string(a.localName) + "=\"" +
                           std::string(a.value.substr(0, 40)) + "\" is not a value of it, the default is used.";
  SVG_Report(ctx, nullptr, nullptr, text.c_str(), false);
  return 0;
}

}  // namespace

int SVG_ParsePresentationAttribute(SvgImportContext* ctx, const SvgAttr& a, SvgStyle* style,
                                   bool* consumed) {
  *consumed = false;
  if (ctx->defsDepth > 0) return 0;
  const std::string_view v = a.value;
  const std::string_view name = a.localName;
  const bool plain = SVG_IsPlain(a);
  const bool xmlSide = plain || SVG_InNamespace(a, kXLinkNamespace) ||
                       SVG_InNamespace(a, kXmlNamespace) ||
                       SVG_InNamespace(a, kSvgExtensionNamespace);
  auto is = [&](const char* n, bool ns) { return ns && name == n; };
  if (StartsWith(v, "inherit") &&
      (plain || SVG_InNamespace(a, kXmlNamespace))) {
    static const char* const kInheritable[] = {
        "color", "fill", "stroke", "stroke-dasharray", "stroke-linecap", "stroke-linejoin",
        "stroke-width", "stroke-miterlimit", "font-family", "font-size", "font-weight",
        "visibility", "text-anchor", "space", "base"};
    for (const char* n : kInheritable)
      if (name == n) return *consumed = true, 0;
  }
  uint8_t* spec = style->specified;
  auto take = [&](int prop) {
    *consumed = true;
    return spec[prop] == 0;
  };
  if (is("color", plain)) {
    if (!take(kPropColor)) return 0;
    if (SVG_ParsePaint(ctx, v, false, &style->color) != 0) return kErrRefused;
    spec[kPropColor] = 1;
  } else if (is("fill", plain)) {
    if (!take(kPropFill)) return 0;
    if (SVG_ParsePaint(ctx, v, false, &style->fill) != 0) return kErrRefused;
    spec[kPropFill] = 1;
  } else if (is("stroke", plain)) {
    if (!take(kPropStroke)) return 0;
    if (SVG_ParsePaint(ctx, v, false, &style->stroke) != 0) return kErrRefused;
    spec[kPropStroke] = 1;
  } else if (is("stroke-dasharray", plain)) {
    if (!take(kPropDash)) return 0;
    if (ParseDash(v, &style->dash) != 0) return kErrRefused;
    spec[kPropDash] = 1;
  } else if (is("stroke-linecap", plain)) {
    if (!take(kPropCap)) return 0;
    const int k = Keyword(v, {"butt", "round", "square"});
    if (k < 0) return IgnoredKeyword(ctx, a);
    style->cap = uint32_t(k);
    spec[kPropCap] = 1;
  } else if (is("stroke-linejoin", plain)) {
    if (!take(kPropJoin)) return 0;
    const int k = Keyword(v, {"miter", "round", "bevel"});
    if (k < 0) return IgnoredKeyword(ctx, a);
    style->join = uint32_t(k);
    spec[kPropJoin] = 1;
  } else if (is("stroke-width", plain)) {
    if (!take(kPropWidth)) return 0;
    if (!SVG_PlainNumber(v, &style->strokeWidth)) return kErrRefused;
    spec[kPropWidth] = 1;
  } else if (is("stroke-miterlimit", plain)) {
    if (!take(kPropMiter)) return 0;
    double n = 0;
    if (!SVG_PlainNumber(v, &n)) return kErrRefused;
    style->miterLimit = int16_t(std::clamp(n, -32768.0, 32767.0));
    spec[kPropMiter] = 1;
  } else if (is("font-family", plain)) {
    if (!take(kPropFonts)) return 0;
    ParseFontFamily(ctx, v, style);
    spec[kPropFonts] = 1;
  } else if (is("font-size", plain)) {
    if (!take(kPropFontSize)) return 0;
    double n = 0;
    if (!SVG_PlainNumber(v, &n)) return kErrRefused;
    style->fontSize = FontSizePoints(ctx, n);
    spec[kPropFontSize] = 1;
  } else if (is("font-weight", plain)) {
    if (!take(kPropWeight)) return 0;
    if (StartsWith(v, "bold") || StartsWith(v, "bolder") || StartsWith(v, "600") ||
        StartsWith(v, "700") || StartsWith(v, "800") || StartsWith(v, "900"))
      style->weight = 1;
    else if (StartsWith(v, "normal") || StartsWith(v, "lighter") || StartsWith(v, "100") ||
             StartsWith(v, "200") || StartsWith(v, "300") || StartsWith(v, "400") ||
             StartsWith(v, "500"))
      style->weight = 0;
    else
      return IgnoredKeyword(ctx, a);
    spec[kPropWeight] = 1;
  } else if (is("visibility", plain)) {
    if (!take(kPropVisibility)) return 0;
    const int k = Keyword(v, {"visible", "hidden", "collapse"});
    if (k < 0) return IgnoredKeyword(ctx, a);
    style->visibility = k == 0 ? 1 : 0;
    spec[kPropVisibility] = 1;
  } else if (is("fill-rule", plain)) {
    // SVG fills by the nonzero rule unless told evenodd; another value is
    // taken and changes nothing.
    if (!take(kPropFillRule)) return 0;
    const int k = Keyword(v, {"nonzero", "evenodd"});
    if (k >= 0) {
      style->evenOdd = uint8_t(k);
      spec[kPropFillRule] = 1;
    }
  } else if (is("clip-rule", plain)) {
    *consumed = true;
  } else if (is("text-anchor", plain)) {
    if (!take(kPropAnchor)) return 0;
    const int k = Keyword(v, {"start", "middle", "end"});
    if (k < 0) return IgnoredKeyword(ctx, a);
    style->anchor = int16_t(k == 2 ? -1 : k);
    spec[kPropAnchor] = 1;
  } else if (is("space", xmlSide)) {
    if (v == "preserve") style->space = 1;
    else if (v == "default") style->space = 0;
    else return 0;  // another value is not consumed
    *consumed = true;
    spec[kPropSpace] = 1;
  } else if (is("base", xmlSide)) {
    *consumed = true;
    if (spec[kPropBase]) return 0;
    // The field holds 2,047 bytes; a longer base is cut there.
    style->base = std::string(v.substr(0, kSvgBaseBytes - 1));
    spec[kPropBase] = 1;
  } else if (is("requiredExtensions", xmlSide)) {
    *consumed = true;
    style->render = 0;
  } else if (is("requiredFeatures", xmlSide)) {
    *consumed = true;
    if (!FeatureListPasses(v)) style->render = 0;
  } else if (is("systemLanguage", xmlSide)) {
    *consumed = true;
    if (v.empty()) return kErrRefused;
    const std::string code = UserLanguageCode();
    if (code.empty() || !Contains(v, code)) style->render = 0;
  } else if (is("version", xmlSide) || is("baseProfile", xmlSide)) {
    *consumed = true;
  } else if (is("style", xmlSide)) {
    *consumed = true;
    ParseStyleAttribute(ctx, v, style);
  } else if (SVG_InNamespace(a, kSvgExtensionNamespace) && name == "apstype") {
    *consumed = true;
  }
  return 0;
}

int SVG_StartSolidColor(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs) {
  if (!SVG_IsRendered(ctx)) return SVG_PushElement(ctx, nullptr, kSvgSolidColor, nullptr, 0, nullptr);
  SvgPaint paint{};
  bool haveColor = false;
  std::u16string id;
  int status = 0;
  for (const SvgAttr& a : attrs) {
    const std::string_view n = a.localName;
    if (n == "solid-color") {
      if (SVG_ParseColor(a.value, &paint) != 0 || paint.type != kPaintColor) status = kErrRefused;
      haveColor = true;
    } else if (n == "solid-opacity") {
      double o = 0;
      if (!SVG_PlainNumber(a.value, &o)) status = kErrRefused;
    } else if (n == "id") {
      id = SVG_Utf16(a.value);
    }
    if (status != 0) break;
  }
  int16_t render = 0;
  if (status == 0 && !id.empty()) {
    if (!haveColor) paint = SvgPaint{1, RgbSpec(0, 0, 0), kPaintColor};
    render = SVG_DefineNamedColor(ctx, id, &paint) >= 0 ? 1 : 0;
  }
  const int pushed = SVG_PushElement(ctx, nullptr, kSvgSolidColor, nullptr, render, nullptr);
  return status != 0 ? status : pushed;
}

// ---- pens and line styles by value ---------------------------------------------------------
//
// Every stroked element asks for the pen of its width and colour, and a new
// one needs a free key and a free name: scanning the table for each would
// make a file of thousands of stroke colours quadratic. The import keeps
// the pen and line-style tables indexed instead (the index follows entries
// appended by anyone) and answers exactly what the scans answer: the first
// entry of equal values, the first free key, the least free name number.

namespace {

// Values of a pen's colour compare within a tolerance (EqualColorSpecs:
// 0.0001). On a grid ten times as coarse, the values within the tolerance
// of one value lie in its cell or the next one down or up, so a lookup
// tries the one or two cells each compared value may be in, and compares
// every candidate itself.
constexpr double kColorCell = 0.001;
constexpr double kColorReach = 0.0002;  // the tolerance, with room for rounding

// Hashes one more number into a cell key.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

uint64_t FloatBits(float v) {
  v += 0.0f;  // -0 equals 0
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Values beyond any colour's range share the last cells: floats that far
// out are equal within the tolerance only when they are the same.
int64_t ColorCell(double v) { return static_cast<int64_t>(std::floor(std::clamp(v, -1e12, 1e12) / kColorCell)); }

// The colour values a pen comparison looks at (RGB 3, CMYK 4, else none),
// and the tint; false when one is not finite: such a colour equals nothing.
int ComparedValues(const ColorSpec& c, double out[5]) {
  const int n = c.reference == kColorRefRGB ? 3 : c.reference == kColorRefCMYK ? 4 : 0;
  for (int k = 0; k < n; ++k) out[k] = c.values[k];
  out[n] = c.tint;
  for (int k = 0; k <= n; ++k)
    if (!std::isfinite(out[k])) return -1;
  return n + 1;
}

uint64_t PenCellKey(float width, int32_t reference, const int64_t* cells, int count) {
  uint64_t h = Mix(FloatBits(width), static_cast<uint32_t>(reference));
  for (int k = 0; k < count; ++k) h = Mix(h, static_cast<uint64_t>(cells[k]));
  return h;
}

uint64_t LineStyleKey(const LineStyleEntry& e) {
  uint64_t h = Mix(static_cast<uint32_t>(e.startEnd), static_cast<uint32_t>(e.endEnd));
  h = Mix(Mix(h, FloatBits(e.scale)), static_cast<uint32_t>(e.kind));
  for (float d : e.dashes) h = Mix(h, FloatBits(d));
  return h;
}

bool LineStyleComparable(const LineStyleEntry& e) {
  if (std::isnan(e.scale)) return false;
  for (float d : e.dashes)
    if (std::isnan(d)) return false;
  return true;
}

}  // namespace

// Entry indices by a hash of their values, in ascending order: the first
// and last index of each hash, and after each entry the next one of its
// hash (-1 at the end). A new pen costs no allocation of its own.
struct IndexChains {
  std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> ends;
  std::vector<int32_t> next;

  void Clear() {
    ends.clear();
    next.clear();
  }
  void Add(uint64_t hash, int32_t i) {
    if (next.size() <= size_t(i)) next.resize(size_t(i) + 1, -1);
    auto [at, added] = ends.try_emplace(hash, i, i);
    if (added) return;
    next[size_t(at->second.second)] = i;
    at->second.second = i;
  }
  // The first index of the hash, -1 when none.
  int32_t First(uint64_t hash) const {
    auto at = ends.find(hash);
    return at == ends.end() ? -1 : at->second.first;
  }
  int32_t Next(int32_t i) const { return next[size_t(i)]; }
};

struct SvgStyleIndex {
  TableIndex pens, lineStyles;
  // Pens by width, colour reference and the cells of the compared colour
  // values; line styles by their compared values.
  IndexChains penCells, styleValues;
};

namespace {

SvgStyleIndex& StyleIndex(SvgImportContext* ctx) {
  if (!ctx->styleIndex) ctx->styleIndex = std::make_shared<SvgStyleIndex>();
  SvgStyleIndex& x = *ctx->styleIndex;
  const DocTables* t = &ctx->doc->tables;
  x.pens.Sync<PenEntry>(
      t->pens, SL_GetHandleSize(t->pens) / static_cast<int32_t>(sizeof(PenEntry)),
      [&] { x.penCells.Clear(); },
      [&](const PenEntry& p, int32_t i) {
        double v[5];
        const int n = ComparedValues(p.color, v);
        if (n < 0 || std::isnan(p.width)) return;  // equals no pen
        int64_t cells[5];
        for (int k = 0; k < n; ++k) cells[k] = ColorCell(v[k]);
        x.penCells.Add(PenCellKey(p.width, p.color.reference, cells, n), i);
      });
  x.lineStyles.Sync<LineStyleEntry>(
      t->lineStyles, SL_GetHandleSize(t->lineStyles) / static_cast<int32_t>(sizeof(LineStyleEntry)),
      [&] { x.styleValues.Clear(); },
      [&](const LineStyleEntry& e, int32_t i) {
        if (LineStyleComparable(e)) x.styleValues.Add(LineStyleKey(e), i);
      });
  return x;
}

// FindPenByWidthAndColor through the index: the key of the first pen of
// exactly this width and an equal colour, -1 when none.
int32_t IndexedPen(const SvgStyleIndex& x, const DocTables* t, const PenEntry& pen) {
  double v[5];
  const int n = ComparedValues(pen.color, v);
  if (n < 0 || std::isnan(pen.width)) return -1;
  int64_t low[5], high[5];
  for (int k = 0; k < n; ++k) {
    low[k] = ColorCell(v[k] - kColorReach);
    high[k] = ColorCell(v[k] + kColorReach);
  }
  const auto* pens = static_cast<const PenEntry*>(SL_HandleData(t->pens));
  int32_t first = -1;
  // Every combination of each value's low or high cell (the same cell
  // twice when a value is not near a cell edge).
  for (int combo = 0; combo < (1 << n); ++combo) {
    int64_t cells[5];
    bool repeat = false;
    for (int k = 0; k < n; ++k) {
      const bool up = (combo >> k) & 1;
      if (up && high[k] == low[k]) repeat = true;
      cells[k] = up ? high[k] : low[k];
    }
    if (repeat) continue;
    for (int32_t i = x.penCells.First(PenCellKey(pen.width, pen.color.reference, cells, n)); i >= 0;
         i = x.penCells.Next(i)) {
      if (first >= 0 && i >= first) break;
      if (pens[i].width == pen.width && EqualColorSpecs(&pens[i].color, &pen.color)) {
        first = i;
        break;
      }
    }
  }
  return first < 0 ? -1 : pens[first].key;
}

// FindLineStyleByValue through the index.
int32_t IndexedLineStyle(const SvgStyleIndex& x, const DocTables* t, const LineStyleEntry& e) {
  if (!LineStyleComparable(e)) return -1;
  const auto* styles = static_cast<const LineStyleEntry*>(SL_HandleData(t->lineStyles));
  for (int32_t i = x.styleValues.First(LineStyleKey(e)); i >= 0; i = x.styleValues.Next(i)) {
    const LineStyleEntry& s = styles[i];
    if (s.startEnd == e.startEnd && s.endEnd == e.endEnd && s.scale == e.scale && s.kind == e.kind &&
        std::equal(s.dashes, s.dashes + 6, e.dashes))
      return s.key;
  }
  return -1;
}

}  // namespace

int32_t SVG_PenForStroke(SvgImportContext* ctx, double widthMm, const ColorSpec* color) {
  if (color->reference == kColorRefNone) return kNoKey;
  DocTables* t = &ctx->doc->tables;
  PenEntry pen{};
  pen.width = float(widthMm);
  pen.color = *color;
  pen.lineStyle = 1;
  pen.shadow = kNoKey;
  SvgStyleIndex& x = StyleIndex(ctx);
  if (const int32_t found = IndexedPen(x, t, pen); found >= 0) return found;
  pen.key = x.pens.NewKey(kFixedPens + 1);
  if (pen.key <= 0) return 1;
  char width[32];
  std::snprintf(width, sizeof(width), "%.2f", widthMm);
  std::string w = width;
  while (!w.empty() && w.back() == '0') w.pop_back();
  if (!w.empty() && w.back() == '.') w.pop_back();
  const std::string stem = w + "-";
  const int32_t n = x.pens.FirstFreeSuffix(
      stem, [&](const std::string& candidate) { return x.pens.HasName(SVG_Utf16(candidate)); });
  if (n > 0) {
    const std::u16string name = SVG_Utf16(stem + std::to_string(n));
    std::memcpy(pen.name, name.c_str(), std::min<size_t>(name.size(), kEntryNameChars - 1) * 2);
  }
  pen.partner = pen.key;
  pen.display[0] = 128;
  pen.display[1] = 128;
  pen.display[2] = 255;
  return AddPenEntry(t, &pen) ? pen.key : 1;
}

int32_t SVG_LineStyleForDash(SvgImportContext* ctx, double scale, const LineStyleEntry* dash) {
  if (dash->kind == 0) return 1;
  DocTables* t = &ctx->doc->tables;
  LineStyleEntry e = *dash;
  for (float& d : e.dashes) d = float(d * scale * ctx->s);
  SvgStyleIndex& x = StyleIndex(ctx);
  if (const int32_t found = IndexedLineStyle(x, t, e); found >= 0) return found;
  e.key = x.lineStyles.NewKey(kFixedLineStyles + 1);
  if (e.key <= 0) return 1;
  if (!e.name[0]) {
    const std::u16string name = SVG_Utf16(std::to_string(e.key));
    std::memcpy(e.name, name.c_str(), name.size() * 2);
  }
  return AddLineStyleEntry(t, &e) ? e.key : 1;
}

namespace {

// Whether an object of the list, or of their children, says visible itself.
bool ShowsSomething(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next)
    if (OBJ_IsLive(o) && (GetVisibilityAttribute(o) == 1 || ShowsSomething(OBJ_FirstChild(o))))
      return true;
  return false;
}

// Hides the objects of the list that take their visibility from their
// group, down to those holding one that says visible.
int HideInherited(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o) || GetVisibilityAttribute(o) != -1) continue;
    int st = 0;
    if (ShowsSomething(OBJ_FirstChild(o))) {
      st = HideInherited(OBJ_FirstChild(o));
    } else {
      st = SVG_EnsureInfo(o);
      if (st == 0) st = SetVisibilityAttribute(o, 0);
    }
    if (st != 0) return st;
  }
  return 0;
}

}  // namespace

int SVG_ApplyStyle(SvgImportContext* ctx, const SvgStyle* style, GrObjectHandle obj, bool convert,
                   double scale) {
  if (!obj) return 0;
  scale = std::fabs(scale);
  SvgPaint stroke = style->stroke.type == kPaintCurrentColor ? style->color : style->stroke;
  SvgPaint fill = style->fill.type == kPaintCurrentColor ? style->color : style->fill;
  if (style->specified[kPropVisibility]) {
    const int type = OBJ_Type(obj);
    const bool container = type == GROBJ_GROUP || type == GROBJ_LAYER;
    if (!style->visibility && container && ShowsSomething(OBJ_FirstChild(obj))) {
      // Visibility is inherited and a child may set it back: a hidden group
      // whose member says visible hides the others one by one instead.
      if (int st = HideInherited(OBJ_FirstChild(obj)); st != 0) return st;
    } else {
      if (int st = SVG_EnsureInfo(obj); st != 0) return st;
      if (int st = SetVisibilityAttribute(obj, style->visibility ? 1 : 0); st != 0) return st;
    }
  }
  const int type = OBJ_Type(obj);
  if (type < GROBJ_POLYLINE || type > GROBJ_BEZIER) return 0;
  const ColorSpec none{{0, 0, 0, 0}, kColorRefNone, 1.0f};
  const int32_t pen = SVG_PenForStroke(ctx, scale * style->strokeWidth * ctx->s,
                                       stroke.kind ? &stroke.color : &none);
  const int32_t lineStyle = SVG_LineStyleForDash(ctx, scale, &style->dash);
  GrDrawHeader* draw = OBJ_Draw(obj);
  draw->lineEnds[kLineCap] = uint8_t(style->cap);
  draw->lineEnds[kLineJoin] = uint8_t(style->join);
  draw->lineEnds[kLineMiter] = uint8_t(std::clamp<int>(style->miterLimit, 0, 255));
  if (style->evenOdd) draw->lineEnds[kLineOverprint] &= uint8_t(~kFillNonZero);
  else draw->lineEnds[kLineOverprint] |= kFillNonZero;
  const bool setFill = type != GROBJ_POLYLINE || OBJ_PointCount(obj) >= 2;
  if (setFill) {
    if (fill.kind == 1) {
      FillSpec* f = OBJ_FillForWrite(obj);
      if (!f) return kErrMemory;
      SetFillSpecSolid(f, &fill.color);
    } else {
      OBJ_ClearFill(obj);
    }
  }
  auto convertPoint = [&](FloatPoint3D* p) {
    p->x = float(p->x * ctx->s);
    p->y = float(SVG_FlipY(ctx, p->y));
    p->z = 0;
  };
  const int32_t n = OBJ_PointCount(obj);
  if (type == GROBJ_BEZIER) {
    auto* b = OBJ_Rec<GrBezierObject>(obj);
    if (convert) convertPoint(&b->start);
    BezierNode* nodes = OBJ_Nodes(obj);
    for (int32_t i = 0; i < n; ++i) {
      if (convert) {
        convertPoint(&nodes[i].c1);
        convertPoint(&nodes[i].c2);
        convertPoint(&nodes[i].end);
      }
      if (nodes[i].style.pen != kNoKey) nodes[i].style.pen = pen;
      nodes[i].style.lineStyle = lineStyle;
      nodes[i].style.shadow = kNoKey;
    }
  } else if (type == GROBJ_ELLIPSE) {
    // One style for every arc: the heads go, nothing is made.
    (void)OBJ_SetAllSegStyles(obj, SegmentStyle{pen, lineStyle, kNoKey});
  } else if (type != GROBJ_THREAD && type != GROBJ_HALFTHREAD) {
    if (convert) {
      // Converted ends may need float ends: made before any point moves.
      for (int32_t i = 0; i < n; ++i) {
        FloatPoint3D e = OBJ_PathEnd(obj, i);
        convertPoint(&e);
        if (int st = OBJ_ReservePathEnd(obj, e)) return st;
      }
      FloatPoint3D start = OBJ_PathStart(obj);
      convertPoint(&start);
      if (int st = OBJ_ReservePathEnd(obj, start)) return st;
      [[maybe_unused]] const int startSt = OBJ_SetPathStart(obj, start);  // reserved
      QOR_ASSERT(startSt == kNoErr);
    }
    for (int32_t i = 0; i < n; ++i) {
      if (convert) {
        FloatPoint3D e = OBJ_PathEnd(obj, i);
        convertPoint(&e);
        [[maybe_unused]] const int st = OBJ_SetPathEnd(obj, i, e);  // reserved above
        QOR_ASSERT(st == kNoErr);
      }
      OBJ_SetSegStyle(obj, i, SegmentStyle{pen, lineStyle, kNoKey});
    }
  }
  return 0;
}
