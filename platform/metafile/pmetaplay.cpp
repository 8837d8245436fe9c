// pmetaplay.cpp: the metafile player (pmetaplay.h). The SVG tree is walked
// once, each element drawn by the entry of its name in a table; styles are
// inherited down the walk as a plain record.
#include "platform/metafile/pmetaplay.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/metafile/pmetaprivate.h"

namespace {

// Limits against hostile files: nesting of groups, uses and patterns; the
// elements drawn in one play (a use of a group of uses multiplies them);
// the pixels of all decoded images together.
constexpr int kMaxDepth = 32;
constexpr int64_t kMaxElements = 500000;
constexpr int64_t kMaxImagePixels = int64_t(64) << 20;
constexpr double kMaxTileSide = 4096;  // device pixels of a pattern's tile
// Coordinates beyond this are refused as numbers: cairo's fixed point
// cannot hold them.
constexpr double kMaxCoordinate = 1e7;

void LogToStderr(const char* line) { std::fprintf(stderr, "metafile player: %s\n", line); }

std::atomic<PMF_LogProc> gLog{LogToStderr};

// ---- values -------------------------------------------------------------------------------

const char* SkipSeparators(const char* p) {
  while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return p;
}

// Reads a number after separators; null when there is none or it is not a
// finite value within kMaxCoordinate.
const char* ReadNumber(const char* p, double* value) {
  p = SkipSeparators(p);
  if (*p == '+') ++p;
  // Only the characters a number may hold are handed over: the rest of a
  // long path's data is not measured for each of its numbers.
  const char* end = p;
  while ((*end >= '0' && *end <= '9') || *end == '.' || *end == 'e' || *end == 'E' ||
         *end == '-' || *end == '+')
    ++end;
  auto [next, ec] = std::from_chars(p, end, *value);
  if (ec != std::errc() || !std::isfinite(*value) || std::fabs(*value) > kMaxCoordinate)
    return nullptr;
  return next;
}

// A length attribute: a number, "px", "pt" (cairo's document units) or a
// percentage (a fraction, for gradient coordinates).
std::optional<double> ParseLength(const std::string& text) {
  double v = 0;
  const char* p = ReadNumber(text.c_str(), &v);
  if (!p) return std::nullopt;
  if (*p == '%') return v / 100.0;
  if (std::strcmp(p, "pt") == 0) return v * 96.0 / 72.0;  // a point as CSS pixels
  return v;
}

std::optional<std::string> Attr(xmlNodePtr node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

double NumberAttr(xmlNodePtr node, const char* name, double fallback) {
  auto a = Attr(node, name);
  if (!a) return fallback;
  auto v = ParseLength(*a);
  return v ? *v : fallback;
}

bool Named(xmlNodePtr node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string NameOf(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

// "#id" or "url(#id)" to "id"; empty for anything else (other files).
std::string LocalRef(std::string text) {
  if (text.rfind("url(", 0) == 0) {
    const size_t close = text.find(')');
    if (close == std::string::npos) return {};
    text = text.substr(4, close - 4);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\'' || text.front() == '"'))
      text.erase(0, 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\'' || text.back() == '"'))
      text.pop_back();
  }
  return text.size() > 1 && text[0] == '#' ? text.substr(1) : std::string();
}

// A transform list: matrix, translate, scale, rotate, skewX, skewY. False
// (out untouched) for anything malformed.
bool ParseTransform(const char* p, cairo_matrix_t* out) {
  cairo_matrix_t total;
  cairo_matrix_init_identity(&total);
  for (p = SkipSeparators(p); *p; p = SkipSeparators(p)) {
    const char* name = p;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) ++p;
    const std::string fn(name, size_t(p - name));
    p = SkipSeparators(p);
    if (*p != '(') return false;
    ++p;
    double a[6];
    int n = 0;
    for (;;) {
      p = SkipSeparators(p);
      if (*p == ')') break;
      if (n == 6 || !(p = ReadNumber(p, &a[n]))) return false;
      ++n;
    }
    ++p;
    cairo_matrix_t t;
    if (fn == "matrix" && n == 6) {
      cairo_matrix_init(&t, a[0], a[1], a[2], a[3], a[4], a[5]);
    } else if (fn == "translate" && (n == 1 || n == 2)) {
      cairo_matrix_init_translate(&t, a[0], n == 2 ? a[1] : 0);
    } else if (fn == "scale" && (n == 1 || n == 2)) {
      cairo_matrix_init_scale(&t, a[0], n == 2 ? a[1] : a[0]);
    } else if (fn == "rotate" && (n == 1 || n == 3)) {
      const double r = a[0] * M_PI / 180;
      cairo_matrix_init_rotate(&t, r);
      if (n == 3) {
        cairo_matrix_t c;
        cairo_matrix_init_translate(&c, a[1], a[2]);
        cairo_matrix_t back;
        cairo_matrix_init_translate(&back, -a[1], -a[2]);
        cairo_matrix_multiply(&t, &back, &t);
        cairo_matrix_multiply(&t, &t, &c);
      }
    } else if ((fn == "skewX" || fn == "skewY") && n == 1) {
      const double k = std::tan(a[0] * M_PI / 180);
      if (!std::isfinite(k)) return false;
      cairo_matrix_init(&t, 1, fn == "skewY" ? k : 0, fn == "skewX" ? k : 0, 1, 0, 0);
    } else {
      return false;
    }
    // Later transforms of the list apply first.
    cairo_matrix_multiply(&total, &t, &total);
  }
  *out = total;
  return true;
}

// ---- styles ---------------------------------------------------------------------------------

struct Paint {
  enum Kind { None, Color, Ref } kind = None;
  double r = 0, g = 0, b = 0;
  std::string ref;  // the id of a gradient or pattern
};

// What the elements inherit (the defaults are SVG's).
struct Style {
  Paint fill{Paint::Color, 0, 0, 0, {}};  // black
  double fillOpacity = 1;
  cairo_fill_rule_t fillRule = CAIRO_FILL_RULE_WINDING;
  Paint stroke;
  double strokeOpacity = 1;
  double strokeWidth = 1;
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
  double miterLimit = 4;
  std::vector<double> dashes;
  double dashOffset = 0;
  cairo_fill_rule_t clipRule = CAIRO_FILL_RULE_WINDING;
  double stopOpacity = 1;  // read for gradient stops only
  Paint stopColor{Paint::Color, 0, 0, 0, {}};
};

struct NamedColor {
  const char* name;
  uint8_t r, g, b;
};
constexpr NamedColor kNamedColors[] = {
    {"black", 0, 0, 0},     {"white", 255, 255, 255}, {"red", 255, 0, 0},
    {"lime", 0, 255, 0},    {"green", 0, 128, 0},     {"blue", 0, 0, 255},
    {"yellow", 255, 255, 0}, {"gray", 128, 128, 128}, {"grey", 128, 128, 128},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A colour or paint value; false when not understood.
bool ParsePaint(const std::string& v, Paint* out) {
  Paint p;
  if (v == "none") {
    *out = p;
    return true;
  }
  if (v.rfind("url(", 0) == 0) {
    p.kind = Paint::Ref;
    p.ref = LocalRef(v);
    if (p.ref.empty()) return false;
    *out = p;
    return true;
  }
  p.kind = Paint::Color;
  if (v.rfind("rgb(", 0) == 0) {
    const char* s = v.c_str() + 4;
    double c[3];
    for (double& x : c) {
      if (!(s = ReadNumber(s, &x))) return false;
      if (*s == '%') {
        x /= 100;
        ++s;
      } else {
        x /= 255;
      }
      x = std::clamp(x, 0.0, 1.0);
    }
    if (*SkipSeparators(s) != ')') return false;
    p.r = c[0], p.g = c[1], p.b = c[2];
    *out = p;
    return true;
  }
  if (!v.empty() && v[0] == '#' && (v.size() == 7 || v.size() == 4)) {
    const bool shortForm = v.size() == 4;
    int d[6];
    for (size_t i = 1; i < v.size(); ++i)
      if ((d[i - 1] = HexDigit(v[i])) < 0) return false;
    auto channel = [&](int i) {
      return shortForm ? d[i] * 17 / 255.0 : (d[2 * i] * 16 + d[2 * i + 1]) / 255.0;
    };
    p.r = channel(0), p.g = channel(1), p.b = channel(2);
    *out = p;
    return true;
  }
  for (const NamedColor& n : kNamedColors)
    if (v == n.name) {
      p.r = n.r / 255.0, p.g = n.g / 255.0, p.b = n.b / 255.0;
      *out = p;
      return true;
    }
  return false;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, e - a + 1);
}

}  // namespace

// ---- the player ---------------------------------------------------------------------------

namespace {

struct Player {
  std::unordered_map<std::string, xmlNodePtr> ids;
  std::unordered_map<xmlNodePtr, cairo_surface_t*> images;  // decoded once per play
  std::vector<xmlNodePtr> active;  // uses and patterns being drawn (cycles)
  std::set<std::string> logged;
  int64_t elements = 0;
  int64_t imagePixels = 0;
  double opacity = 1;  // the element's own opacity, read with its style

  ~Player() {
    for (auto& [node, surface] : images)
      if (surface) cairo_surface_destroy(surface);
  }
  // Each different thing skipped is reported once a play.
  void Skip(const std::string& what) {
    if (logged.size() < 64 && logged.insert(what).second) pmf_Log("skipped " + what);
  }
  xmlNodePtr Find(const std::string& id) const {
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
  }
};

bool ParseCap(const std::string& v, cairo_line_cap_t* out) {
  if (v == "butt") *out = CAIRO_LINE_CAP_BUTT;
  else if (v == "round") *out = CAIRO_LINE_CAP_ROUND;
  else if (v == "square") *out = CAIRO_LINE_CAP_SQUARE;
  else return false;
  return true;
}

bool ParseJoin(const std::string& v, cairo_line_join_t* out) {
  if (v == "miter") *out = CAIRO_LINE_JOIN_MITER;
  else if (v == "round") *out = CAIRO_LINE_JOIN_ROUND;
  else if (v == "bevel") *out = CAIRO_LINE_JOIN_BEVEL;
  else return false;
  return true;
}

bool ParseRule(const std::string& v, cairo_fill_rule_t* out) {
  if (v == "nonzero") *out = CAIRO_FILL_RULE_WINDING;
  else if (v == "evenodd") *out = CAIRO_FILL_RULE_EVEN_ODD;
  else return false;
  return true;
}

bool ParseOpacity(const std::string& v, double* out) {
  double x = 0;
  const char* p = ReadNumber(v.c_str(), &x);
  if (!p) return false;
  if (*p == '%') x /= 100;
  *out = std::clamp(x, 0.0, 1.0);
  return true;
}

bool ParseDashes(const std::string& v, std::vector<double>* out) {
  std::vector<double> d;
  if (v != "none") {
    const char* p = v.c_str();
    while (*(p = SkipSeparators(p))) {
      double x = 0;
      if (!(p = ReadNumber(p, &x)) || x < 0 || d.size() >= 64) return false;
      d.push_back(x);
    }
    double sum = 0;
    for (double x : d) sum += x;
    if (sum <= 0) d.clear();  // all zero: a solid line
  }
  *out = std::move(d);
  return true;
}

// Applies one property; false when its name or value is not understood.
bool SetProperty(Player& pl, Style* s, const std::string& name, const std::string& v) {
  if (name == "fill") return ParsePaint(v, &s->fill);
  if (name == "stroke") return ParsePaint(v, &s->stroke);
  if (name == "fill-opacity") return ParseOpacity(v, &s->fillOpacity);
  if (name == "stroke-opacity") return ParseOpacity(v, &s->strokeOpacity);
  if (name == "opacity") return ParseOpacity(v, &pl.opacity);
  if (name == "fill-rule") return ParseRule(v, &s->fillRule);
  if (name == "clip-rule") return ParseRule(v, &s->clipRule);
  if (name == "stroke-linecap") return ParseCap(v, &s->cap);
  if (name == "stroke-linejoin") return ParseJoin(v, &s->join);
  if (name == "stroke-dasharray") return ParseDashes(v, &s->dashes);
  if (name == "stroke-width" || name == "stroke-miterlimit" || name == "stroke-dashoffset") {
    auto x = ParseLength(v);
    if (!x) return false;
    if (name == "stroke-width" && *x >= 0) s->strokeWidth = *x;
    else if (name == "stroke-miterlimit" && *x >= 1) s->miterLimit = *x;
    else if (name == "stroke-dashoffset") s->dashOffset = *x;
    else return false;
    return true;
  }
  if (name == "stop-color") return ParsePaint(v, &s->stopColor) && s->stopColor.kind == Paint::Color;
  if (name == "stop-opacity") return ParseOpacity(v, &s->stopOpacity);
  return false;
}

constexpr const char* kPresentationAttrs[] = {
    "fill",           "stroke",          "fill-opacity",      "stroke-opacity",
    "opacity",        "fill-rule",       "clip-rule",         "stroke-linecap",
    "stroke-linejoin", "stroke-dasharray", "stroke-width",    "stroke-miterlimit",
    "stroke-dashoffset", "stop-color",   "stop-opacity"};

// The element's presentation attributes, then its style attribute.
void ReadStyle(Player& pl, xmlNodePtr node, Style* s) {
  pl.opacity = 1;
  for (const char* a : kPresentationAttrs)
    if (auto v = Attr(node, a); v && !SetProperty(pl, s, a, Trim(*v)))
      pl.Skip(std::string("property ") + a + ":" + Trim(*v).substr(0, 40));
  auto style = Attr(node, "style");
  if (!style) return;
  size_t start = 0;
  while (start < style->size()) {
    size_t end = style->find(';', start);
    if (end == std::string::npos) end = style->size();
    const std::string item = style->substr(start, end - start);
    start = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Trim(item.substr(0, colon)), value = Trim(item.substr(colon + 1));
    if (!name.empty() && !SetProperty(pl, s, name, value))
      pl.Skip("property " + name.substr(0, 40) + ":" + value.substr(0, 40));
  }
}

// ---- path data ----------------------------------------------------------------------------

// Adds the path data to cairo's current path; false (the path so far kept)
// at the first thing not understood.
bool AddPathData(cairo_t* cr, const char* p) {
  double cx = 0, cy = 0, sx = 0, sy = 0;  // current point, start of the figure
  double qx = 0, qy = 0;                  // last control point (S, T)
  char cmd = 0, last = 0;
  for (;;) {
    p = SkipSeparators(p);
    if (!*p) return true;
    const char* before = p;
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
      cmd = *p++;
    } else if (cmd == 0) {
      return false;
    } else if (cmd == 'M') {
      cmd = 'L';  // coordinates after a move are lines
    } else if (cmd == 'm') {
      cmd = 'l';
    }
    const bool rel = cmd >= 'a';
    const double ox = rel ? cx : 0, oy = rel ? cy : 0;
    double a[6];
    auto read = [&](int n) {
      for (int i = 0; i < n; ++i)
        if (!(p = ReadNumber(p, &a[i]))) return false;
      return true;
    };
    switch (cmd) {
      case 'M': case 'm':
        if (!read(2)) return false;
        cx = sx = a[0] + ox, cy = sy = a[1] + oy;
        cairo_move_to(cr, cx, cy);
        break;
      case 'L': case 'l':
        if (!read(2)) return false;
        cx = a[0] + ox, cy = a[1] + oy;
        cairo_line_to(cr, cx, cy);
        break;
      case 'H': case 'h':
        if (!read(1)) return false;
        cx = a[0] + ox;
        cairo_line_to(cr, cx, cy);
        break;
      case 'V': case 'v':
        if (!read(1)) return false;
        cy = a[0] + (rel ? cy : 0);
        cairo_line_to(cr, cx, cy);
        break;
      case 'C': case 'c': case 'S': case 's': {
        const bool smooth = cmd == 'S' || cmd == 's';
        if (!read(smooth ? 4 : 6)) return false;
        double x1, y1;
        if (smooth) {
          const bool follows = last == 'C' || last == 'c' || last == 'S' || last == 's';
          x1 = follows ? 2 * cx - qx : cx, y1 = follows ? 2 * cy - qy : cy;
          std::copy(a, a + 4, a + 2);
        } else {
          x1 = a[0] + ox, y1 = a[1] + oy;
        }
        qx = a[2] + ox, qy = a[3] + oy;
        cx = a[4] + ox, cy = a[5] + oy;
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, sx, sy);
        cairo_curve_to(cr, x1, y1, qx, qy, cx, cy);
        break;
      }
      case 'Q': case 'q': {
        if (!read(4)) return false;
        const double x1 = a[0] + ox, y1 = a[1] + oy, x = a[2] + ox, y = a[3] + oy;
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, sx, sy);
        cairo_curve_to(cr, cx + 2.0 / 3 * (x1 - cx), cy + 2.0 / 3 * (y1 - cy),
                       x + 2.0 / 3 * (x1 - x), y + 2.0 / 3 * (y1 - y), x, y);
        qx = x1, qy = y1, cx = x, cy = y;
        break;
      }
      case 'Z': case 'z':
        cairo_close_path(cr);
        cx = sx, cy = sy;
        break;
      default:
        return false;  // arcs and the rest: cairo does not write them
    }
    // A repeated close takes nothing: whatever stands after it is no
    // coordinate and no command.
    if (p == before) return false;
    last = cmd;
  }
}

// ---- elements -------------------------------------------------------------------------------

void DrawElement(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& inherited, int depth);

void DrawChildren(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth) {
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) DrawElement(pl, cr, c, s, depth + 1);
}

bool Enter(Player& pl, xmlNodePtr node) {
  if (std::find(pl.active.begin(), pl.active.end(), node) != pl.active.end()) {
    pl.Skip("a reference to itself");
    return false;
  }
  pl.active.push_back(node);
  return true;
}

bool MakeTileSource(Player& pl, cairo_t* cr, xmlNodePtr pattern, const Style& s, int depth);
cairo_pattern_t* MakeGradient(Player& pl, cairo_t* cr, xmlNodePtr node, double opacity);

// Makes the paint the source; false when nothing is to be drawn with it.
bool SetSource(Player& pl, cairo_t* cr, const Paint& paint, double opacity, const Style& s,
               int depth) {
  if (paint.kind == Paint::None) return false;
  if (paint.kind == Paint::Color) {
    cairo_set_source_rgba(cr, paint.r, paint.g, paint.b, opacity);
    return true;
  }
  xmlNodePtr def = pl.Find(paint.ref);
  if (Named(def, "linearGradient") || Named(def, "radialGradient")) {
    cairo_pattern_t* g = MakeGradient(pl, cr, def, opacity);
    if (!g) return false;
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
    return true;
  }
  if (Named(def, "pattern")) {
    if (depth >= kMaxDepth || !Enter(pl, def)) return false;
    const bool made = MakeTileSource(pl, cr, def, s, depth);
    pl.active.pop_back();
    return made;
  }
  pl.Skip("paint url(#" + paint.ref.substr(0, 40) + ")");
  return false;
}

// Fills and strokes cairo's current path by the style, then clears it.
void PaintPath(Player& pl, cairo_t* cr, const Style& s, int depth) {
  if (SetSource(pl, cr, s.fill, s.fillOpacity, s, depth)) {
    cairo_set_fill_rule(cr, s.fillRule);
    cairo_fill_preserve(cr);
  }
  if (s.strokeWidth > 0 && SetSource(pl, cr, s.stroke, s.strokeOpacity, s, depth)) {
    // A stroke thinner than a device pixel is drawn one pixel wide, as
    // the context's own pens draw: a view recorded at several times the
    // screen's resolution keeps its hairlines when played at screen size.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const double scale = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    const double device = s.strokeWidth * scale;
    cairo_set_line_width(cr, device < 1 && scale > 0 ? 1 / scale : s.strokeWidth);
    cairo_set_line_cap(cr, s.cap);
    cairo_set_line_join(cr, s.join);
    cairo_set_miter_limit(cr, s.miterLimit);
    if (s.dashes.empty()) {
      cairo_set_dash(cr, nullptr, 0, 0);
    } else {
      // An odd list repeats to an even one.
      std::vector<double> d = s.dashes;
      if (d.size() % 2) d.insert(d.end(), s.dashes.begin(), s.dashes.end());
      cairo_set_dash(cr, d.data(), int(d.size()), s.dashOffset);
    }
    cairo_stroke_preserve(cr);
  }
  cairo_new_path(cr);
}

void DrawGroup(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth) {
  DrawChildren(pl, cr, node, s, depth);
}

void DrawPath(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth) {
  auto d = Attr(node, "d");
  if (!d) return;
  cairo_new_path(cr);
  if (!AddPathData(cr, d->c_str())) pl.Skip("path data past " + d->substr(0, 20));
  PaintPath(pl, cr, s, depth);
}

void DrawRect(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth) {
  const double w = NumberAttr(node, "width", 0), h = NumberAttr(node, "height", 0);
  if (w <= 0 || h <= 0) return;
  if (Attr(node, "rx") || Attr(node, "ry")) pl.Skip("rounded rectangle corners");
  cairo_new_path(cr);
  cairo_rectangle(cr, NumberAttr(node, "x", 0), NumberAttr(node, "y", 0), w, h);
  PaintPath(pl, cr, s, depth);
}

std::optional<std::string> Href(xmlNodePtr node) {
  // libxml2 finds xlink:href and a plain href alike.
  return Attr(node, "href");
}

void DrawImage(Player& pl, cairo_t* cr, xmlNodePtr node, const Style&, int) {
  cairo_surface_t* image = nullptr;
  if (auto it = pl.images.find(node); it != pl.images.end()) {
    image = it->second;
  } else {
    std::string why;
    auto href = Href(node);
    image = pmf_DecodeDataImage(href ? href->c_str() : nullptr, kMaxImagePixels - pl.imagePixels,
                                &why);
    if (!image) pl.Skip(why);
    else
      pl.imagePixels += int64_t(cairo_image_surface_get_width(image)) *
                        cairo_image_surface_get_height(image);
    pl.images[node] = image;
  }
  if (!image) return;
  const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  const double w = NumberAttr(node, "width", iw), h = NumberAttr(node, "height", ih);
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, NumberAttr(node, "x", 0), NumberAttr(node, "y", 0));
  cairo_scale(cr, w / iw, h / ih);
  cairo_set_source_surface(cr, image, 0, 0);
  // Our recorder's images are device pixels copied as blits copy them.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, iw, ih);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawUse(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth) {
  auto href = Href(node);
  const std::string id = href ? LocalRef(*href) : std::string();
  xmlNodePtr target = id.empty() ? nullptr : pl.Find(id);
  if (!target) {
    pl.Skip("use of a missing or outside element");
    return;
  }
  if (!Enter(pl, target)) return;
  cairo_translate(cr, NumberAttr(node, "x", 0), NumberAttr(node, "y", 0));
  // A symbol is drawn as a group where it is used.
  if (Named(target, "symbol")) {
    Style inner = s;
    ReadStyle(pl, target, &inner);
    DrawChildren(pl, cr, target, inner, depth + 1);
  } else {
    DrawElement(pl, cr, target, s, depth + 1);
  }
  pl.active.pop_back();
}

// Elements met in the drawing that draw nothing there.
void DrawNothing(Player&, cairo_t*, xmlNodePtr, const Style&, int) {}

struct ElementKind {
  const char* name;
  void (*draw)(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth);
};
constexpr ElementKind kElementKinds[] = {
    {"g", DrawGroup},           {"path", DrawPath},          {"rect", DrawRect},
    {"use", DrawUse},           {"image", DrawImage},        {"defs", DrawNothing},
    {"symbol", DrawNothing},    {"clipPath", DrawNothing},   {"pattern", DrawNothing},
    {"linearGradient", DrawNothing}, {"radialGradient", DrawNothing}, {"mask", DrawNothing},
    {"title", DrawNothing},     {"desc", DrawNothing},       {"metadata", DrawNothing},
};

const ElementKind* KindOf(xmlNodePtr node) {
  for (const ElementKind& k : kElementKinds)
    if (Named(node, k.name)) return &k;
  return nullptr;
}

// Clips to the clip path the reference names (its figures, each in its own
// transform, by its clip rule or the referring element's).
void ApplyClipPath(Player& pl, cairo_t* cr, const std::string& ref, const Style& s, int depth) {
  xmlNodePtr clip = pl.Find(LocalRef(ref));
  if (!Named(clip, "clipPath")) {
    pl.Skip("clip " + ref.substr(0, 40));
    return;
  }
  if (depth >= kMaxDepth || !Enter(pl, clip)) return;
  Style cs = s;
  ReadStyle(pl, clip, &cs);
  if (auto nested = Attr(clip, "clip-path")) ApplyClipPath(pl, cr, *nested, cs, depth + 1);
  cairo_new_path(cr);
  cairo_fill_rule_t rule = cs.clipRule;
  for (xmlNodePtr c = clip->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (!Named(c, "path") && !Named(c, "rect")) {
      pl.Skip("clip figure " + NameOf(c));
      continue;
    }
    Style fs = cs;
    ReadStyle(pl, c, &fs);
    rule = fs.clipRule;
    cairo_save(cr);  // the path stays in device space across the restore
    cairo_matrix_t m;
    if (auto t = Attr(c, "transform"); t && ParseTransform(t->c_str(), &m)) cairo_transform(cr, &m);
    if (Named(c, "path")) {
      if (auto d = Attr(c, "d")) AddPathData(cr, d->c_str());
    } else {
      cairo_rectangle(cr, NumberAttr(c, "x", 0), NumberAttr(c, "y", 0),
                      std::max(0.0, NumberAttr(c, "width", 0)),
                      std::max(0.0, NumberAttr(c, "height", 0)));
    }
    cairo_restore(cr);
  }
  cairo_set_fill_rule(cr, rule);
  cairo_clip(cr);  // no figures: everything clipped away
  pl.active.pop_back();
}

void DrawElement(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& inherited, int depth) {
  const ElementKind* kind = KindOf(node);
  if (!kind) {
    pl.Skip("element " + NameOf(node).substr(0, 40));
    return;
  }
  if (kind->draw == DrawNothing) return;
  if (depth > kMaxDepth) {
    pl.Skip("elements nested too deep");
    return;
  }
  if (++pl.elements > kMaxElements) {
    pl.Skip("elements past the limit of one play");
    return;
  }
  Style s = inherited;
  ReadStyle(pl, node, &s);
  const double opacity = pl.opacity;
  if (opacity <= 0) return;
  cairo_save(cr);
  if (auto t = Attr(node, "transform")) {
    cairo_matrix_t m;
    cairo_matrix_t probe;
    if (ParseTransform(t->c_str(), &m) && (probe = m, cairo_matrix_invert(&probe) == CAIRO_STATUS_SUCCESS))
      cairo_transform(cr, &m);
    else {
      pl.Skip("transform " + t->substr(0, 40));
      cairo_restore(cr);
      return;  // a singular transform draws nothing
    }
  }
  if (auto clip = Attr(node, "clip-path")) ApplyClipPath(pl, cr, *clip, s, depth);
  if (Attr(node, "mask")) pl.Skip("mask");
  if (opacity < 1) cairo_push_group(cr);
  kind->draw(pl, cr, node, s, depth);
  if (opacity < 1) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_restore(cr);
}

// ---- paint servers ----------------------------------------------------------------------

cairo_pattern_t* MakeGradient(Player& pl, cairo_t* cr, xmlNodePtr node, double opacity) {
  const bool linear = Named(node, "linearGradient");
  cairo_pattern_t* g;
  if (linear) {
    g = cairo_pattern_create_linear(NumberAttr(node, "x1", 0), NumberAttr(node, "y1", 0),
                                    NumberAttr(node, "x2", 1), NumberAttr(node, "y2", 0));
  } else {
    const double cx = NumberAttr(node, "cx", 0.5), cy = NumberAttr(node, "cy", 0.5);
    const double r = NumberAttr(node, "r", 0.5);
    if (r < 0) return nullptr;
    g = cairo_pattern_create_radial(NumberAttr(node, "fx", cx), NumberAttr(node, "fy", cy), 0, cx,
                                    cy, r);
  }
  int stops = 0;
  for (xmlNodePtr c = node->children; c && stops < 256; c = c->next) {
    if (!Named(c, "stop")) continue;
    Style ss;
    ReadStyle(pl, c, &ss);
    const double offset = std::clamp(NumberAttr(c, "offset", 0), 0.0, 1.0);
    cairo_pattern_add_color_stop_rgba(g, offset, ss.stopColor.r, ss.stopColor.g, ss.stopColor.b,
                                      ss.stopOpacity * opacity);
    ++stops;
  }
  const auto spread = Attr(node, "spreadMethod");
  cairo_pattern_set_extend(g, spread == "reflect"  ? CAIRO_EXTEND_REFLECT
                              : spread == "repeat" ? CAIRO_EXTEND_REPEAT
                                                   : CAIRO_EXTEND_PAD);
  // Gradient space to user space: its transform, then for bounding-box
  // units the box of the figure being painted.
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  if (auto t = Attr(node, "gradientTransform"); t && !ParseTransform(t->c_str(), &m))
    pl.Skip("gradient transform");
  if (Attr(node, "gradientUnits") != "userSpaceOnUse") {
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_matrix_t box;
    cairo_matrix_init(&box, x1 - x0, 0, 0, y1 - y0, x0, y0);
    cairo_matrix_multiply(&m, &m, &box);
  }
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS || stops == 0) {
    cairo_pattern_destroy(g);
    return nullptr;
  }
  cairo_pattern_set_matrix(g, &m);
  return g;
}

// Makes the pattern element's tile, repeated, the source of cr; false
// (source unchanged) for an empty or singular tile.
bool MakeTileSource(Player& pl, cairo_t* cr, xmlNodePtr node, const Style& s, int depth) {
  const double w = NumberAttr(node, "width", 0), h = NumberAttr(node, "height", 0);
  if (!(w > 0 && h > 0)) return false;
  if (Attr(node, "patternUnits") != "userSpaceOnUse" || Attr(node, "viewBox"))
    pl.Skip("pattern units other than user space");
  // cairo renders the tile at device size before repeating it.
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const double scale = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
  if (w * scale > kMaxTileSide || h * scale > kMaxTileSide) {
    pl.Skip("pattern tile too large");
    return false;
  }
  cairo_rectangle_t extents{0, 0, w, h};
  cairo_surface_t* tile = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* tc = cairo_create(tile);
  cairo_set_antialias(tc, cairo_get_antialias(cr));
  Style ts = s;
  ReadStyle(pl, node, &ts);
  DrawChildren(pl, tc, node, ts, depth + 1);
  cairo_destroy(tc);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  // Tile space to user space: the tile's place, then the pattern's transform.
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, NumberAttr(node, "x", 0), NumberAttr(node, "y", 0));
  cairo_matrix_t t;
  if (auto pt = Attr(node, "patternTransform"); pt && ParseTransform(pt->c_str(), &t))
    cairo_matrix_multiply(&m, &m, &t);
  const bool usable = cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS;
  if (usable) {
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
  }
  cairo_pattern_destroy(p);
  return usable;
}

// ---- the document -----------------------------------------------------------------------

void CollectIds(Player& pl, xmlNodePtr root) {
  std::vector<xmlNodePtr> stack{root};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (auto id = Attr(n, "id")) pl.ids.emplace(*id, n);
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
  }
}

// The recording's own coordinates: its view box, else its size.
bool ViewBox(xmlNodePtr root, double box[4]) {
  if (auto vb = Attr(root, "viewBox")) {
    const char* p = vb->c_str();
    for (int i = 0; i < 4; ++i)
      if (!(p = ReadNumber(p, &box[i]))) return false;
  } else {
    box[0] = box[1] = 0;
    box[2] = NumberAttr(root, "width", 0);
    box[3] = NumberAttr(root, "height", 0);
  }
  return box[2] > 0 && box[3] > 0;
}

// Lays premultiplied ARGB pixels over the context at (x, y).
bool Composite(PG_DC* dc, cairo_surface_t* surface, int32_t x, int32_t y) {
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // A context without pixels (a printer's) takes the image as it stands,
  // without blending: what the recording leaves uncovered goes down as
  // paper white there, not as black.
  if (!PG_DCSurface(dc)) {
    for (int j = 0; j < h; ++j) {
      uint8_t* p = data + size_t(j) * size_t(stride);
      for (int i = 0; i < w; ++i, p += 4) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + (255 - p[3]));
        p[3] = 255;
      }
    }
  }
  // The context blends straight (not premultiplied) colours.
  for (int j = 0; j < h; ++j) {
    uint8_t* p = data + size_t(j) * size_t(stride);
    for (int i = 0; i < w; ++i, p += 4) {
      const unsigned a = p[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (p[c] * 255 + a / 2) / a));
    }
  }
  return PG_DrawAlphaImage(dc, x, y, w, h, data, stride);
}

}  // namespace

void pmf_Log(const std::string& line) {
  if (PMF_LogProc proc = gLog.load()) proc(line.c_str());
}

PMF_LogProc PMF_SetLogProc(PMF_LogProc proc) { return gLog.exchange(proc); }

int PMF_PlayMetafileBytes(PG_DC* dc, const uint8_t* bytes, size_t size, const Rect* rect) {
  if (!dc || !bytes || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
    return kErrBadArg;
  if (size > kPMF_MaxFileBytes || size > size_t(INT32_MAX)) return kErrBadFile;
  // No network, no DTD loading, no entity substitution; a document type
  // declaration is refused outright, so no entity of the file's own can
  // grow an attribute either (the recorder never writes one).
  xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes), int(size), "metafile.svg",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return kErrBadFile;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  double box[4];
  if (doc->intSubset || !Named(root, "svg") || !ViewBox(root, box)) {
    xmlFreeDoc(doc);
    return kErrBadFile;
  }
  // Only the part of the rectangle inside the clip is drawn.
  Rect area = *rect;
  Rect clip;
  if (PG_GetClipBox(dc, &clip) != PG_REGION_ERROR) {
    area.left = std::max(area.left, clip.left);
    area.top = std::max(area.top, clip.top);
    area.right = std::min(area.right, clip.right);
    area.bottom = std::min(area.bottom, clip.bottom);
  }
  int status = kNoErr;
  if (area.right > area.left && area.bottom > area.top) {
    const int64_t w = int64_t(area.right) - area.left, h = int64_t(area.bottom) - area.top;
    cairo_surface_t* surface =
        w > 32767 || h > 32767 || w * h * 4 > kPGMaxSurfaceBytes
            ? nullptr
            : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      status = kErrMemory;
    } else {
      cairo_t* cr = cairo_create(surface);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);  // as the context's own drawing
      // The view box stretched onto the rectangle, as a metafile plays.
      cairo_translate(cr, double(rect->left) - area.left, double(rect->top) - area.top);
      cairo_scale(cr, (double(rect->right) - rect->left) / box[2],
                  (double(rect->bottom) - rect->top) / box[3]);
      cairo_translate(cr, -box[0], -box[1]);
      Player pl;
      CollectIds(pl, root);
      Style s;
      ReadStyle(pl, root, &s);
      DrawChildren(pl, cr, root, s, 0);
      if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        pmf_Log(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr)));
      cairo_destroy(cr);
      if (!Composite(dc, surface, area.left, area.top)) status = kErrMemory;
    }
    if (surface) cairo_surface_destroy(surface);
  }
  xmlFreeDoc(doc);
  return status;
}

int PMF_PlayMetafile(PG_DC* dc, const char* path, const Rect* rect) {
  if (!dc || !path || !rect) return kErrBadArg;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kErrOpen;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kErrOpen;
  }
  if (uint64_t(st.st_size) > kPMF_MaxFileBytes) {
    close(fd);
    return kErrBadFile;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  if (done != bytes.size()) return kErrOpen;
  return PMF_PlayMetafileBytes(dc, bytes.data(), bytes.size(), rect);
}
