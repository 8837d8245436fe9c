// epstext.cpp: text objects and the fonts they use: the font lists of the
// header, copies of the Type 1 outline files, each face re-encoded to the
// user's character set, the text frame and the runs in the text operators of
// either writer set.
//
// Texts in a Type 1 face stay text in the file (an interpreter sets them in
// the copied face, and a reader of the file finds the words). Other faces
// cannot be named to an interpreter, so their glyphs are written as filled
// outlines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/document/model/textobject.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/render/export/exporttext.h"
#include "engine/render/export/exportwalk.h"
#include "engine/filter/eps/epsinternal.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr double kPointsPerMm = 2.8346457;
constexpr float kUnset = -1e31f;

std::string Num(double v, int decimals = 3) { return AI_FormatNumber(v, decimals); }

// ---- fonts ---------------------------------------------------------------------------

// The entries of the fonts the texts use, in the order the export found them.
std::vector<const FontEntry*> UsedFonts(const EpsContext* c) {
  std::vector<const FontEntry*> out;
  Handle ids = c->d->fontList;
  if (!ids) return out;
  const int32_t n = SL_GetHandleSize(ids) / int32_t(sizeof(uint16_t));
  const auto* id = static_cast<const uint16_t*>(SL_HandleData(ids));
  for (int32_t i = 0; i < n; ++i)
    if (const FontEntry* e = FNT_FindFont(FNT_GetFontList(), id[i])) out.push_back(e);
  return out;
}

std::string NameOf(Handle h) { return h ? EPS_Ansi(static_cast<const char16_t*>(SL_HandleData(h))) : std::string(); }

// PostScript names of an entry with the style each stands for: the plain
// one, then the bold, italic and bold-italic variants the face has.
std::vector<std::pair<std::string, int32_t>> FaceNames(const FontEntry* e) {
  std::vector<std::pair<std::string, int32_t>> out;
  if (e->postScriptName[0]) out.emplace_back(EPS_Ansi(e->postScriptName), 0);
  const Handle variants[3] = {e->boldName, e->italicName, e->boldItalicName};
  for (int32_t style = 1; style <= 3; ++style)
    if (std::string name = NameOf(variants[style - 1]); !name.empty()) out.emplace_back(name, style);
  return out;
}

// The outline file of a face in a style, as the font service knows it.
bool FontFilePath(const FontEntry* e, int32_t style, std::string* path) {
  char file[1024];
  if (!FNT_ServiceFontInfo(EPS_Ansi(e->faceName).c_str(), file, nullptr, style)) return false;
  *path = file;
  return true;
}

// One segment of an outline file: its type (1 text, 2 binary, 3 end) and
// bytes. A file without segment headers is one text segment.
struct FontSegment {
  int type;
  std::string bytes;
};

// Reads the next segment. False at the end of the file.
bool ReadSegment(std::istream& in, bool* plain, FontSegment* out) {
  if (*plain) return false;
  for (;;) {
    int first = in.get();
    if (first == EOF) return false;
    if (first != 0x80) {
      if (in.tellg() == std::streampos(1)) {
        // The text form of an outline file: every byte is text.
        in.unget();
        out->type = 1;
        out->bytes.assign(std::istreambuf_iterator<char>(in), {});
        *plain = true;
        return true;
      }
      in.get();  // a pair that is no header is skipped
      continue;
    }
    const int type = in.get();
    if (type == EOF) return false;
    out->type = type;
    if (type == 3) return true;
    unsigned char length[4];
    if (!in.read(reinterpret_cast<char*>(length), 4)) return false;
    const uint32_t n = length[0] | length[1] << 8 | length[2] << 16 | uint32_t(length[3]) << 24;
    out->bytes.resize(n);
    in.read(out->bytes.data(), n);
    out->bytes.resize(size_t(in.gcount()));
    return true;
  }
}

// Text split at carriage returns and line feeds, a CR LF pair being one end.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

// Document-structure readers take lines of at most 255 characters with
// their line end: a font's longer text lines are cut where PostScript does
// not notice, after a blank outside a string, or inside a string with a
// backslash before the line end (which the string leaves out).
constexpr size_t kLongestFontLine = 253;
std::vector<std::string> DscLines(const std::string& line) {
  std::vector<std::string> out;
  std::string rest = line;
  while (rest.size() > kLongestFontLine) {
    int depth = 0;
    size_t cut = std::string::npos;
    for (size_t i = 0; i < kLongestFontLine; ++i) {
      const char ch = rest[i];
      if (depth > 0 && ch == '\\') {
        ++i;
        continue;
      }
      if (ch == '(') ++depth;
      else if (ch == ')' && depth > 0) --depth;
      else if (ch == ' ' && depth == 0) cut = i;
    }
    if (cut != std::string::npos) {
      out.push_back(rest.substr(0, cut));
      rest = rest.substr(cut + 1);
      continue;
    }
    // No blank outside a string: continue a string on the next line, or
    // (a hexadecimal string or number run) cut between digits, which
    // hexadecimal strings and eexec data ignore.
    size_t at = kLongestFontLine - 1;
    int inside = 0;
    for (size_t i = 0; i < at; ++i) {
      if (inside > 0 && rest[i] == '\\') ++i;  // an escape and what it escapes
      else if (rest[i] == '(') ++inside;
      else if (rest[i] == ')' && inside > 0) --inside;
    }
    // Never between a backslash and what it escapes.
    if (at > 1 && rest[at - 1] == '\\') --at;
    out.push_back(rest.substr(0, at) + (inside > 0 ? "\\" : ""));
    rest = rest.substr(at);
  }
  out.push_back(rest);
  return out;
}

// Binary segments as hexadecimal, 126 bytes (252 digits) a line, so that a
// line with its end stays within the 255 characters.
constexpr size_t kFontHexBytes = 126;

}  // namespace

int AI_CopyFontFile(EpsContext* c, const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kErrFontFileMissing;
  bool plain = false;
  FontSegment seg;
  while (ReadSegment(in, &plain, &seg)) {
    if (seg.type == 3) break;
    if (seg.type == 1) {
      for (const std::string& line : TextLines(seg.bytes))
        for (const std::string& piece : DscLines(line))
          if (int s = AI_WriteLongLine(c, piece)) return s;
    } else if (seg.type == 2) {
      static const char kHex[] = "0123456789ABCDEF";
      for (size_t at = 0; at < seg.bytes.size(); at += kFontHexBytes) {
        std::string line;
        for (size_t i = at; i < std::min(seg.bytes.size(), at + kFontHexBytes); ++i) {
          const auto b = static_cast<unsigned char>(seg.bytes[i]);
          line += kHex[b >> 4];
          line += kHex[b & 15];
        }
        if (int s = AI_WriteLongLine(c, line)) return s;
      }
    } else {
      return kErrFontFileBad;
    }
  }
  return kNoErr;
}

namespace {

int EmbedFontFile(EpsContext* c, const FontEntry* e, int32_t style) {
  std::string path;
  if (!FontFilePath(e, style, &path)) return kErrFontFileMissing;
  return AI_CopyFontFile(c, path.c_str());
}

// The items of a face's own encoding ("dup CODE /NAME put" lines after
// "/Encoding " in the file's first text segment): a name alone when its code
// follows the previous one, else the code before it; the first opens the
// array unless `open` is false. Nothing for a missing file or one whose
// first segment is not text.
std::vector<std::string> OwnEncodingItems(const FontEntry* e, bool open) {
  std::vector<std::string> items;
  std::string path;
  if (!FontFilePath(e, 0, &path)) return items;
  std::ifstream in(path, std::ios::binary);
  bool plain = false;
  FontSegment seg;
  if (!in || !ReadSegment(in, &plain, &seg) || seg.type != 1) return items;
  std::string lower = seg.bytes;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) { return char(std::tolower(ch)); });
  const size_t at = lower.find("/encoding ");
  if (at == std::string::npos) return items;
  std::vector<std::string> lines = TextLines(seg.bytes.substr(at));
  long previous = -2;
  for (size_t i = 2; i < lines.size() && lines[i].rfind("dup", 0) == 0; ++i) {
    long code = 0;
    char name[128];
    if (std::sscanf(lines[i].c_str(), "dup %ld %127s put", &code, name) != 2) break;
    std::string item;
    if (items.empty() && open) item = "[" + std::to_string(code) + name;
    else if (code == previous + 1) item = name;
    else item = std::to_string(code) + name;
    items.push_back(item);
    previous = code;
  }
  return items;
}

// The encoding number of a face's character set and whether it is none of
// the four East Asian sets.
void ScriptCodes(const FontEntry* e, long* number, long* other) {
  switch (FNT_GetFontCharset(e->fontId)) {
    case 1792: *number = 3, *other = 0; break;
    case 2048: *number = 25, *other = 0; break;
    case 2304: *number = 1, *other = 0; break;
    case 2560: *number = 2, *other = 0; break;
    default: *number = 0, *other = 1; break;
  }
}

int WriteEncoding5(EpsContext* c, const FontEntry* e, const std::string& n) {
  int s = AI_WriteLine(c, "%AI3_BeginEncoding: _" + n + " " + n);
  long number = 0, other = 0;
  ScriptCodes(e, &number, &other);
  if (e->encodingFlag) {
    const std::vector<std::string> items = OwnEncodingItems(e, c->formatVersion != 1);
    for (const std::string& item : items)
      if (s == kNoErr) s = AI_WriteLine(c, item);
    const char* open = items.empty() ? "[" : "";
    if (s == kNoErr) s = AI_WriteLine(c, open + ("/_" + n + "/" + n + " 0 " + std::to_string(number) + " 0 TZ"));
  } else if (s == kNoErr) {
    s = AI_WriteLine(c, "[/_" + n + "/" + n + " 0 " + std::to_string(number) + " " + std::to_string(other) + " TZ");
  }
  if (s == kNoErr)
    s = AI_WriteLine(c, e->kind == kFontKindType1 ? "%AI3_EndEncoding AdobeType" : "%AI3_EndEncoding TrueType");
  if (s == kNoErr && c->formatVersion == 0) s = AI_WriteLine(c, "%AI55J_Tsume: None");
  return s;
}

int WriteEncoding3(EpsContext* c, const FontEntry* e, const std::string& n) {
  int s = AI_WriteLine(c, "%%BeginEncoding: _" + n + " " + n);
  if (s == kNoErr) s = AI_WriteLine(c, "[");
  if (s == kNoErr && e->encodingFlag) {
    for (const std::string& item : OwnEncodingItems(e, false))
      if (s == kNoErr) s = AI_WriteLine(c, item);
  } else if (s == kNoErr) {
    s = AI_WriteEncodingDifferences3(c);
  }
  if (s == kNoErr) s = AI_WriteLine(c, "]/_" + n + "/" + n + " 0 Z");
  if (s == kNoErr) s = AI_WriteLine(c, "%%EndEncoding");
  return s;
}

// ---- the frame ---------------------------------------------------------------------------

int AddPoint(OutlinePath* p, FloatPoint q) { return OutlinePathAddPoint(p, q); }
int AddOp(OutlinePath* p, char op) { return OutlinePathAddOp(p, static_cast<uint16_t>(op)); }

int FrameRect(OutputDriverRecord*, OutlinePath path, FloatPoint bl, FloatPoint br, FloatPoint tr, FloatPoint tl) {
  OutlinePath p = path;
  int s = kNoErr;
  char op = 'm';
  for (FloatPoint q : {bl, br, tr, tl, bl}) {
    if (s == kNoErr) s = AddPoint(&p, q);
    if (s == kNoErr) s = AddOp(&p, op);
    op = 'l';
  }
  return s;
}

// A circle about the centre in the text's own space, in quarter-turn
// cubics through the text's matrix, then moved to the origin.
int FrameEllipse(OutputDriverRecord*, OutlinePath path, FloatPoint origin, FloatPoint centre, double r,
                 const Matrix3* m) {
  OutlinePath p = path;
  const double k = 0.552276 * r, x = centre.x, y = centre.y;
  auto put = [&](double px, double py) {
    FloatPoint q{static_cast<float>(px), static_cast<float>(py)}, w;
    MTX_TransformPoint3(m, &q, &w);
    return AddPoint(&p, FloatPoint{w.x + origin.x, w.y + origin.y});
  };
  int s = put(x + r, y);
  if (s == kNoErr) s = AddOp(&p, 'm');
  const double quarters[4][6] = {{x + r, y + k, x + k, y + r, x, y + r},
                                 {x - k, y + r, x - r, y + k, x - r, y},
                                 {x - r, y - k, x - k, y - r, x, y - r},
                                 {x + k, y - r, x + r, y - k, x + r, y}};
  for (const auto& q : quarters) {
    for (int i = 0; i < 6 && s == kNoErr; i += 2) s = put(q[i], q[i + 1]);
    if (s == kNoErr) s = AddOp(&p, 'c');
  }
  return s;
}

int WriteTextFrame(EpsContext* c, GrObjectHandle obj) {
  const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const bool fill = frame.frameFill.reference != kColorRefNone;
  const bool edge = frame.frameLineWidth != -256;
  if (!fill && !edge) return kNoErr;
  OutlinePath path = nullptr;
  int s = ExportTextFrame(obj, &path, c->d);
  if (s != kNoErr || !path) return s;
  if (OutlinePathCount(path) > 0) {
    if (fill) s = AI_SetColor(c, frame.frameFill, false);
    if (s == kNoErr && edge) s = AI_SetColor(c, frame.frameOutline, true);
    if (s == kNoErr && edge) s = AI_SetLineWidth(c, frame.frameLineWidth);
    if (s == kNoErr) s = AI_WritePathItems(c, path);
    if (s == kNoErr) s = AI_WriteLine(c, fill && edge ? "B" : edge ? "S" : "f");
  }
  SL_DisposeHandle(path);
  return s;
}

// ---- runs --------------------------------------------------------------------------------

TextAttributes Attributes(GrObjectHandle part) {
  TextAttributes a{};
  bool first = true;
  GatherTextAttributes(part, &a, kTextAttrAll, &first);
  return a;
}

bool Set(float v) { return v != kUnset && v != kTEMixedF32; }

// The page point of a run's start moved along its baseline by `offset`
// layout points.
FloatPoint Anchor(GrObjectHandle part, double offset) {
  const GrTextObject* t = OBJ_Rec<GrTextObject>(part);
  Matrix3 m = TextObjectMatrix(part);
  m.m[6] = m.m[7] = 0;
  FloatPoint along{static_cast<float>(offset / kPointsPerMm), 0}, w;
  MTX_TransformPoint3(&m, &along, &w);
  return FloatPoint{t->position.x + w.x, t->position.y + w.y};
}

// "a b c d x y" of the text matrix and the anchor on the page.
std::string MatrixAndAnchor(EpsContext* c, GrObjectHandle part, double offset) {
  const Matrix3 m = TextObjectMatrix(part);
  const FloatPoint a = Anchor(part, offset);
  std::string out = Num(m.m[0]) + " " + Num(m.m[1]) + " " + Num(m.m[3]) + " " + Num(m.m[4]);
  AI_AppendPoint(c, a.x, a.y);
  out += " " + c->line;
  c->line.clear();
  return out;
}

struct RunPaint {
  bool fill, outline;
};

// Fill and outline colours of a run, and the outline's solid pen.
int SetRunPaint(EpsContext* c, const TextAttributes& a, RunPaint* paint) {
  paint->fill = a.text.reference != kColorRefNone;
  paint->outline = a.second.reference != kColorRefNone && a.textValue > 0.0001f;
  int s = paint->fill ? AI_SetColor(c, a.text, false) : kNoErr;
  if (s == kNoErr && paint->outline) {
    if (c->dash[0] != 0) {
      std::fill(std::begin(c->dash), std::end(c->dash), 0.0f);
      s = AI_WriteLine(c, "[]0 d");
    }
    if (s == kNoErr) s = AI_SetColor(c, a.second, true);
    if (s == kNoErr) s = AI_SetLineWidth(c, a.textValue);
  }
  return s;
}

std::string FontName(const TextStyle& style) {
  char16_t name[kFontNameLength];
  FNT_GetPostScriptName(FNT_GetFontList(), style.fontId, name, style.face == 0xFE00 ? 0 : style.face & 3);
  return EPS_Ansi(name);
}

// The text-format lines of the newer operators that say "no change" to a
// reader of the file.
const char* const kTextFormat5[] = {"100 100 Tz", "%_0 0 100 100 Xu", "%AI55J_GlyphSubst: GlyphSubstNone", "1 TA",
                                    "%_ 0 XL", "0 TY", "0 TV", "100 100 200 TW", "25 TG", "0 0 0 Ti",
                                    "0 0 2 2 3 Th", "0 Tq", "0 Tg", "0 Tw"};
const char* const kTextFormat5Short[] = {"%AI55J_GlyphSubst: GlyphSubstNone", "1 TA", "%_ 0 XL", "100 100 200 TW",
                                         "0 0 0 Ti", "0 0 2 2 3 Th", "0 Tq", "0 Tw"};

int WriteRun5(EpsContext* c, GrObjectHandle part, const TextAttributes& a, const std::string& text, double offset) {
  int s = AI_WriteLine(c, "0 To");
  if (s == kNoErr) s = AI_WriteLine(c, MatrixAndAnchor(c, part, offset) + " 0 Tp");
  if (s == kNoErr && c->formatVersion != 2) s = AI_WriteLine(c, "0 Tv");
  if (s == kNoErr) s = AI_WriteLine(c, "TP");
  if (c->formatVersion == 2)
    for (const char* l : kTextFormat5Short)
      if (s == kNoErr) s = AI_WriteLine(c, l);
  if (c->formatVersion != 2)
    for (const char* l : kTextFormat5)
      if (s == kNoErr) s = AI_WriteLine(c, l);
  RunPaint paint{};
  if (s == kNoErr) s = SetRunPaint(c, a, &paint);
  const int mode = paint.fill ? (paint.outline ? 2 : 0) : (paint.outline ? 1 : 3);
  if (s == kNoErr) s = AI_WriteLine(c, std::to_string(mode) + " Tr");
  const TextStyle& style = a.styleInfo.style;
  char size[64];
  std::snprintf(size, sizeof size, "%f", style.size * (c->d->scale / kPointsPerMm));
  if (s == kNoErr) s = AI_WriteLine(c, "/_" + FontName(style) + " " + size + " Tf");
  for (const char* l : {"0 Ts", "0 Tt", "36 0 Xb", "XB", "0 0 5 TC", "0 Ta", "0 0 Tl", "0 Tc"})
    if (s == kNoErr) s = AI_WriteLine(c, l);
  const int32_t keep = AI_FitEscapedLength(text, 247);
  if (s == kNoErr) s = AI_WriteLine(c, AI_FormatPSString(text.substr(0, size_t(keep))) + " Tx");
  for (const char* l : {"1 0 Tk", "(\\r) TX", "TO"})
    if (s == kNoErr) s = AI_WriteLine(c, l);
  return s;
}

// The line distance of the older operators: the run's own, else the
// face's ascent at the run's size, else the size.
double Leading(const TextStyle& style) {
  if (Set(style.lineSpacing) && style.lineSpacing > 0) return style.lineSpacing;
  FontMeasureState saved{};
  GPort lent = FNT_BeginMeasure(&saved);
  OSG_SetFont(static_cast<int16_t>(style.fontId), style.size, style.face == 0xFE00 ? 0 : style.face & 3);
  FloatPoint3D metrics{};
  const bool ok = FNT_GetPortFontMetrics(&metrics);
  FNT_EndMeasure(&saved, lent);
  return ok && metrics.x > 0 ? metrics.x : style.size;
}

int WriteRun3(EpsContext* c, GrObjectHandle part, const TextAttributes& a, const std::string& text, double offset) {
  RunPaint paint{};
  int s = SetRunPaint(c, a, &paint);
  const TextStyle& style = a.styleInfo.style;
  const double k = c->d->scale / kPointsPerMm;
  if (s == kNoErr)
    s = AI_WriteLine(c, "/_" + FontName(style) + " " + Num(style.size * k) + " " + Num(Leading(style) * k) + " 0 0 z");
  const char* op = paint.fill ? (paint.outline ? "]a" : "]e") : (paint.outline ? "]r" : "]o");
  if (s == kNoErr) s = AI_WriteLine(c, "[" + MatrixAndAnchor(c, part, offset) + op);
  const int32_t keep = AI_FitEscapedLength(text, 245);
  if (s == kNoErr)
    s = AI_WriteLine(c, std::to_string(keep) + " " + AI_FormatPSString(text.substr(0, size_t(keep))) + "t");
  if (s == kNoErr) s = AI_WriteLine(c, "T");
  return s;
}

// A face the file cannot name: the glyphs as one filled compound path in
// the run's colour, so that the holes of the letters stay open.
int WriteGlyphOutlines(EpsContext* c, GrObjectHandle part, const TextAttributes& a) {
  GrObjectHandle paths = nullptr;
  if (!EXP_TextToOutlineObjects(part, &paths)) return kNoErr;
  int s = a.text.reference != kColorRefNone ? AI_SetColor(c, a.text, false) : kNoErr;
  bool any = false;
  for (GrObjectHandle p = paths; s == kNoErr && p; p = OBJ_Header(p)->next) {
    if (OBJ_Type(p) != GROBJ_BEZIER) continue;
    const FloatPoint3D start = OBJ_Rec<GrBezierObject>(p)->start;
    AI_AppendPoint(c, start.x, start.y);
    s = AI_EndOperator(c, "m");
    FloatPoint3D p0{}, c1{}, c2{}, p3{};
    for (int32_t i = 0; s == kNoErr && i < OBJ_PointCount(p); ++i) {
      if (!GetBezierSegment(&p3, &p0, &c2, &c1, p, i)) break;
      // Straight contour pieces come as curves whose controls lie on their ends.
      const bool straight = c1.x == p0.x && c1.y == p0.y && c2.x == p3.x && c2.y == p3.y;
      if (!straight) {
        AI_AppendPoint(c, c1.x, c1.y);
        AI_AppendPoint(c, c2.x, c2.y);
      }
      AI_AppendPoint(c, p3.x, p3.y);
      s = AI_EndOperator(c, straight ? "l" : "c");
    }
    if (s == kNoErr) s = AI_WriteLine(c, "h");
    any = true;
  }
  if (s == kNoErr && any) s = AI_WriteLine(c, a.text.reference != kColorRefNone ? "f" : "n");
  OBJ_DisposeList(&paths);
  return s;
}

int WriteTextPart(OutputDriverRecord* d, GrObjectHandle part, int32_t) {
  EpsContext* c = EPS_Context(d);
  const GrTextObject* t = OBJ_Rec<GrTextObject>(part);
  if (!t->text) return kNoErr;
  const TextAttributes a = Attributes(part);
  const TextStyle& style = a.styleInfo.style;
  if (FNT_GetFontKind(style.fontId) != kFontKindType1) return WriteGlyphOutlines(c, part, a);
  Handle chars = nullptr;
  int32_t length = -1;
  if (TE_GetText(t->text, &chars, &length) != kNoErr || !chars || length <= 0) {
    SL_DisposeHandle(chars);
    return kNoErr;
  }
  const std::u16string wide(static_cast<const char16_t*>(SL_HandleData(chars)), size_t(length));
  SL_DisposeHandle(chars);
  auto write = [&](const std::string& text, double offset) {
    return EPS_OlderText(c) ? WriteRun3(c, part, a, text, offset) : WriteRun5(c, part, a, text, offset);
  };
  const float spacing = style.charSpacing;
  if (!Set(spacing) || std::fabs(spacing) < 1e-6f || wide.size() < 2) return write(EPS_Ansi(wide.c_str()), 0);
  // Spaced characters: each its own text at the sum of the advances before it.
  float* advances = FNT_GetCharAdvances(int32_t(wide.size()), wide.c_str(), style.fontId, style.size,
                                        style.face == 0xFE00 ? 0 : style.face & 3, spacing);
  if (!advances) return kErrMemory;
  int s = kNoErr;
  double offset = 0;
  for (size_t i = 0; i < wide.size() && s == kNoErr; ++i) {
    const char16_t one[2] = {wide[i], 0};
    s = write(EPS_Ansi(one), offset);
    offset += advances[i];
  }
  OSM_DisposePtr(advances);
  return s;
}

int WriteText(OutputDriverRecord* d, GrObjectHandle obj) {
  EpsContext* c = EPS_Context(d);
  if (int s = WriteTextFrame(c, obj)) return s;
  // Every part is written from its own baseline start.
  return ExportTextObject(obj, d, false);
}

}  // namespace

bool EPS_HasFonts(const EpsContext* c) { return !UsedFonts(c).empty(); }

int AI_WriteFontList(EpsContext* c, bool include) {
  int s = kNoErr;
  bool first = true;
  for (const FontEntry* e : UsedFonts(c)) {
    const bool listed = c->formatVersion != 1 || e->kind == kFontKindType1;
    if (!listed) continue;
    for (const auto& face : FaceNames(e)) {
      const std::string& name = face.first;
      std::string head;
      if (include && c->formatVersion != 1) head = "%%IncludeFont: ";
      else if (include) head = first ? "%%IncludeFont: " : "%%+ ";
      else head = first ? "%%DocumentFonts: " : "%%+ ";
      first = false;
      if (s == kNoErr) s = AI_WriteLine(c, head + name);
    }
  }
  return s;
}

int AI_WriteFontRider(EpsContext* c) {
  int s = kNoErr;
  bool opened = false;
  for (const FontEntry* e : UsedFonts(c)) {
    if (e->kind != kFontKindType1) continue;
    if (!opened) {
      s = AI_WriteLines(c, {"%AI3_BeginRider", "currentpacking true setpacking"});
      opened = true;
    }
    for (const auto& [name, style] : FaceNames(e))
      if (s == kNoErr) s = EmbedFontFile(c, e, style);
    if (s != kNoErr) return s;
  }
  if (opened) s = AI_WriteLines(c, {"setpacking", "%AI3_EndRider"});
  return s;
}

int AI_WriteFontEncodings(EpsContext* c) {
  int s = kNoErr;
  for (const FontEntry* e : UsedFonts(c)) {
    if (e->kind != kFontKindType1) continue;
    for (const auto& face : FaceNames(e)) {
      const std::string& name = face.first;
      if (s == kNoErr) s = EPS_OlderText(c) ? WriteEncoding3(c, e, name) : WriteEncoding5(c, e, name);
    }
  }
  return s;
}

void EPS_InstallTextSlots(OutputWriterSlots* s) {
  s->drawText = WriteText;
  s->drawTextRun = WriteTextPart;
  s->drawTextFrameRect = FrameRect;
  s->drawTextFrameEllipse = FrameEllipse;
}
