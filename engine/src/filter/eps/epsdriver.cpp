// epsdriver.cpp: the illustration writer's set-up, its line writer and
// PostScript strings, the document frame (header comments, our prolog,
// setup, trailer), layers, groups and the registration for kind 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/document/document.h"
#include "engine/document/grbounds.h"
#include "engine/src/filter/eps/epsinternal.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

// Writes a drawing as Encapsulated PostScript whose body uses the short operators of the
// illustration format, defined by a small prolog. Setup allocates a context for each export,
// converts the driver's scale to points and fills its slots; through these come the header, then
// layers, groups and paths, then the trailer and, if wanted, a TIFF preview. The settings are
// module-wide and are copied into the context at setup, so a change made later reaches only the
// next export. Nearly all text passes through AI_WriteLine, which limits the line length, and the
// first write error ends a sequence of lines.
constexpr double kPointsPerMm = 2.8346457;  // 72 / 25.4
constexpr int kMaxLine = 256;
constexpr const char* kLineEnd = "\r\n";

EpsExportSettings gEps{u"eps", 2, 0, 1, 1};
AiExportSettings gAi{u"ai", 0, 0, 0, 0, 0};

// The procedures the body uses, and nothing else. Fill and stroke colours
// are separate states, as in the illustration format: the colour operators
// only record a colour, the painting operators apply it.
const char* const kProlog[] = {
    "%%BeginResource: procset QorDraw_EPS 1.0 0",
    "/QorDraw_EPS 60 dict def QorDraw_EPS begin",
    "/_fc {0 setgray} def /_sc {0 setgray} def",
    "/g {/_fg exch def /_fc {_fg setgray} def} bind def",
    "/G {/_sg exch def /_sc {_sg setgray} def} bind def",
    "/k {4 array astore /_fa exch def /_fc {_fa aload pop setcmykcolor} def} bind def",
    "/K {4 array astore /_sa exch def /_sc {_sa aload pop setcmykcolor} def} bind def",
    "/x {pop pop k} bind def /X {pop pop K} bind def",
    "/m /moveto load def /l /lineto load def /L /lineto load def",
    "/c /curveto load def /C /curveto load def",
    "/v {currentpoint 6 2 roll curveto} bind def /V /v load def",
    "/y {2 copy curveto} bind def /Y /y load def",
    "/w /setlinewidth load def /J /setlinecap load def /j /setlinejoin load def",
    "/M /setmiterlimit load def /d /setdash load def",
    "/i {pop} def /R {pop} def /O {pop} def /XR {pop} def",
    "/f {_fc fill} bind def /F /f load def /n /newpath load def /N /newpath load def",
    "/S {_sc stroke} bind def /s {closepath S} bind def",
    "/B {gsave _fc fill grestore S} bind def /b {closepath B} bind def",
    "/h /closepath load def /H {} def /W /clip load def",
    "/q /gsave load def /Q /grestore load def",
    "/u {} def /U {} def /Lb {10 {pop} repeat} bind def /Ln {pop} def /LB {} def",
    "/annotatepage {} def",
    "end",
    "%%EndResource",
};

// The union of the exported layers' objects, in world units; false when the
// drawing is empty.
bool DrawingBounds(OutputDriverRecord* d, FloatBounds3D* box) {
  DocumentRecord* doc = d->document ? DOC_Record(d->document) : nullptr;
  if (!doc || !doc->objects.drawing) return false;
  // Widened by the pens, so that a frame's strokes are not cropped.
  UpdateDocBounds(doc, &d->tables, 4);
  *box = FloatBounds3D{};
  GetObjectTreeBounds(box, doc->objects.drawing, kLayerFilterExportable);
  return !OBJ_BoundsEmpty(box);
}

std::string Utf8OfAnsi(const char16_t* text) {
  char buffer[1024];
  STR_WideToAnsi(text, buffer, sizeof buffer);
  return buffer;
}

// Stops at the first line that fails and returns its status, so a nonzero result can mean that
// some of the lines are already in the file.
int WriteLines(EpsContext* c, std::initializer_list<const char*> lines) {
  for (const char* l : lines)
    if (int s = AI_WriteLine(c, l)) return s;
  return kNoErr;
}

int WriteHeader(EpsContext* c) {
  OutputDriverRecord* d = c->d;
  FloatBounds3D box{};
  const bool any = DrawingBounds(d, &box);
  const double s = d->scale;
  char16_t user[kOSNameChars];
  OS_GetUserName(user);
  // The title: the destination's name, else the window's title.
  char16_t title[kFileNameChars] = {};
  const FileRecord* named = d->nameFile ? d->nameFile : d->outputFile;
  if (named && named->name[0]) STR_CopyBoundedW(title, named->name, kFileNameChars - 1);
  else Win_GetWindowTitle(d->window, title);
  char16_t date[kOSDateTextChars], time[kOSDateTextChars];
  OS_GetDateText(date);
  OS_GetTimeText(time);
  const std::string when = Utf8OfAnsi(date) + " " + Utf8OfAnsi(time);
  // The scale already includes the conversion to points, so at an export scale of 1 an edge at
  // 25.4 mm lies at 25.4 * 2.8346457 = 72 points, plus the offset. An empty drawing gets a box of
  // four zeros.
  const double x0 = any ? box.minX * s + c->xOffset : 0, y0 = any ? box.minY * s + c->yOffset : 0;
  const double x1 = any ? box.maxX * s + c->xOffset : 0, y1 = any ? box.maxY * s + c->yOffset : 0;
  int st = kNoErr;
  // This has to come before the first PostScript line, because the binary header of an EPS file
  // with a preview stands at the very start of the file.
  if (c->previewKind == kEpsPreviewTiff) {
    // A drawing too small or too large for a picture goes without one and
    // the file is plain EPS.
    if (!EPS_PreviewFits(x0, y0, x1, y1)) c->previewKind = 1;
    else st = AI_WriteDosHeaderPlace(c);
  }
  if (st == kNoErr) st = WriteLines(c, {"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: QorDraw 7.3"});
  if (st == kNoErr) st = AI_WriteLine(c, "%%For: " + AI_FormatPSString(Utf8OfAnsi(user)));
  if (st == kNoErr) st = AI_WriteLine(c, "%%Title: " + AI_FormatPSString(Utf8OfAnsi(title)));
  if (st == kNoErr) st = AI_WriteLine(c, "%%CreationDate: " + AI_FormatPSString(when));
  // The corners are already in points, hence scale 1 and offsets 0. This box is in whole numbers,
  // while the next comment gives the same corners with four decimals.
  if (st == kNoErr) st = AI_WriteLine(c, "%%BoundingBox: " + AI_FormatBoundingBox(x0, y0, x1, y1, 1, 0, 0));
  if (st == kNoErr)
    st = AI_WriteLine(c, "%%HiResBoundingBox: " + AI_FormatNumber(x0, 4) + " " + AI_FormatNumber(y0, 4) + " " +
                             AI_FormatNumber(x1, 4) + " " + AI_FormatNumber(y1, 4));
  if (st == kNoErr)
    st = WriteLines(c, {"%%DocumentProcessColors: Cyan Yellow Magenta Black",
                        "%%DocumentSuppliedResources: procset QorDraw_EPS 1.0 0", "%AI5_FileFormat 3",
                        "%AI3_ColorUsage: Color", "%%TemplateBox: 284 360 284 360", "%%EndComments",
                        "%%BeginProlog"});
  for (const char* l : kProlog)
    if (st == kNoErr) st = AI_WriteLine(c, l);
  // The procedure dictionary opened by the begin line stays open for the whole body, since the
  // operators are looked up in it; the end line in EndDocument closes it. The last lines set the
  // starting colours, line style and an undashed pen.
  if (st == kNoErr)
    st = WriteLines(c, {"%%EndProlog", "%%BeginSetup", "QorDraw_EPS begin", "%%EndSetup",
                        "0 g 0 G 0 i 0 J 0 j 1 w 4 M []0 d 1 XR", "%AI3_Note:"});
  return st;
}

int BeginDocument(OutputDriverRecord* d) { return WriteHeader(EPS_Context(d)); }

int EndDocument(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  const int st =
      WriteLines(c, {"%%PageTrailer", "gsave annotatepage grestore showpage", "%%Trailer", "end", "%%EOF"});
  // The preview follows the complete PostScript text. The kind is tested again here because
  // WriteHeader may have switched the preview off for a drawing whose size does not fit.
  if (st != kNoErr || c->previewKind != kEpsPreviewTiff) return st;
  return AI_WriteTiffPreview(c);
}

int BeginLayer(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  // Forgetting the remembered state at a layer's start means that nothing written in an earlier
  // layer is taken as still in force.
  EPS_ResetCaches(c);
  const GrLayerObject* l = d->currentLayer ? OBJ_Rec<GrLayerObject>(d->currentLayer) : nullptr;
  if (!l) return kNoErr;
  char text[96];
  // Lb in the prolog removes exactly ten operands, so this line must keep ten numbers. A visible
  // layer with colour 255, 0, 0 gives "1 1 1 1 0 0 0 255 0 0 Lb".
  std::snprintf(text, sizeof text, "%d 1 1 1 0 0 0 %u %u %u Lb", l->visible ? 1 : 0, l->color[0], l->color[1],
                l->color[2]);
  int st = AI_WriteLine(c, "%AI5_BeginLayer");
  if (st == kNoErr) st = AI_WriteLine(c, text);
  // The operator is passed as the suffix because AI_WriteLine shortens only the text before it; a
  // long name can never push Ln off the line.
  if (st == kNoErr) st = AI_WriteLine(c, AI_FormatPSString(Utf8OfAnsi(l->name)), " Ln");
  return st;
}

int EndLayer(OutputDriverRecord* d) { return WriteLines(EPS_Context(d), {"LB", "%AI5_EndLayer"}); }

// Groups are brackets only; a 3D container has no form in the file.
int BeginGroup(OutputDriverRecord* d) {
  // No opening bracket is written for a 3D container, and EndGroup makes the same test to leave
  // out the closing one, so u and U stay paired.
  if (d->currentObject && OBJ_Type(d->currentObject) == GROBJ_3DGROUP) {
    d->descend = 0;
    return kNoErr;
  }
  return AI_WriteLine(EPS_Context(d), "u");
}
int EndGroup(OutputDriverRecord* d) {
  if (d->currentObject && OBJ_Type(d->currentObject) == GROBJ_3DGROUP) return kNoErr;
  return AI_WriteLine(EPS_Context(d), "U");
}

int Setup(OutputDriverRecord* d, int16_t kind) {
  if (!d) return kErrCannotExport;
  if (kind != kDriverEps) return kErrBadHandle;
  auto** slot = static_cast<EpsContext**>(OUT_WriterArea(d));
  // The writer area holds only a pointer to this context; the context lives until Dispose deletes
  // it.
  EpsContext* c = new (std::nothrow) EpsContext{};
  if (!c) return kErrMemory;
  *slot = c;
  c->d = d;
  d->features = 0;
  c->ai = gAi;
  // Multiplying keeps the scale chosen for the export: at 0.5, one millimetre becomes about 1.417
  // points. WriteHeader relies on this having been done.
  d->scale *= kPointsPerMm;
  d->decimalSeparator = '.';
  d->writerFills = 1;
  d->writerLayers = 1;
  d->passCount = 1;
  d->driverDashes = 0;
  c->formatVersion = gEps.formatVersion;
  c->previewKind = gEps.previewKind;
  EPS_ResetCaches(c);
  OutputWriterSlots& s = d->slots;
  // All slots are cleared first, so those not assigned below or by EPS_InstallPathSlots stay empty
  // and keep nothing from an earlier writer.
  s = OutputWriterSlots{};
  s.beginDocument = BeginDocument;
  s.endDocument = EndDocument;
  s.beginGroup = BeginGroup;
  s.endGroup = EndGroup;
  if (c->ai.writerSet == 1) {
    // The older set writes a layer as a group.
    s.beginLayer = BeginGroup;
    s.endLayer = EndGroup;
  } else {
    s.beginLayer = BeginLayer;
    s.endLayer = EndLayer;
  }
  EPS_InstallPathSlots(&s);
  return kNoErr;
}

void Dispose(OutputDriverRecord* d) {
  auto** slot = static_cast<EpsContext**>(OUT_WriterArea(d));
  // An export whose setup failed before the context was stored has nothing to free, and since the
  // pointer is cleared afterwards a second call does nothing.
  if (!slot || !*slot) return;
  delete *slot;
  *slot = nullptr;
}

// Characters an escaped string spends on one byte.
int EscapedSize(unsigned char ch) {
  // Control bytes and those from 127 up are written as a backslash and three octal digits, four
  // characters in all; a parenthesis or backslash only gains a backslash in front.
  if (ch < 32 || ch >= 127) return 4;
  if (ch == '(' || ch == ')' || ch == '\\') return 2;
  return 1;
}

void LogCut(const std::string& text, size_t length) {
  char16_t start[32] = {};
  // At most 31 characters are copied, which leaves the last element of the zeroed array as the
  // terminator. Bytes are widened one by one, without decoding.
  const size_t n = std::min<size_t>({length, text.size(), 31});
  for (size_t i = 0; i < n; ++i) start[i] = static_cast<unsigned char>(text[i]);
  OS_WriteLog("src\\filter\\illutils", 57, true, 2, 0x4000, 0, 0,
              u"A string is cutted (export to ai). String starts with: %ls\r\n", start);
}

}  // namespace

EpsExportSettings* EPS_Settings() { return &gEps; }
AiExportSettings* AI_Settings() { return &gAi; }

// Gives null when the driver has no writer area or Setup has not stored a context yet.
EpsContext* EPS_Context(OutputDriverRecord* d) {
  auto** slot = static_cast<EpsContext**>(OUT_WriterArea(d));
  return slot ? *slot : nullptr;
}

// The remembered values are set outside the usual ranges, such as -1 for the line width and cap,
// 255 for the overprint flags and -512 for the first dash, so that they match no ordinary setting.
void EPS_ResetCaches(EpsContext* c) {
  c->fill = EpsColor{{-1, 0, 0, 0}, -1, 0, {}};
  c->stroke = c->fill;
  c->cap = c->join = c->miter = -1;
  c->strokeOverprint = c->fillOverprint = 255;
  c->lineWidth = -1;
  std::fill(std::begin(c->dash), std::end(c->dash), 0.0f);
  c->dash[0] = -512;
}

// Applies no length limit and no cut; callers that need the limit go through AI_WriteLine.
int AI_WriteLongLine(EpsContext* c, const std::string& text) {
  std::string line = text + kLineEnd;
  return OS_WriteBytes(c->d->outputFile, line.data(), static_cast<int32_t>(line.size()));
}

int AI_WriteLine(EpsContext* c, const std::string& text, const char* suffix) {
  // Room is kept for the suffix, the two line-end characters and one more. With the suffix " Ln"
  // the text may have 256 - 3 - 2 - 1 = 250 characters; with an empty suffix, 253.
  const int budget = kMaxLine - static_cast<int>(std::strlen(suffix)) - 2 - 1;
  std::string kept = text;
  if (static_cast<int>(kept.size()) > budget) {
    LogCut(text, budget);
    kept.resize(budget);
  }
  return AI_WriteLongLine(c, kept + suffix);
}

// Returns how many source bytes fit, not how long the result is, and never splits an escape. For
// the text a(b and a limit of 6, the count starts at 3, a makes it 4 and the parenthesis 6; b
// would make 7, so the result is 2.
int32_t AI_FitEscapedLength(const std::string& text, int32_t limit) {
  int32_t used = 3;  // the parentheses and a terminator
  int32_t n = 0;
  for (unsigned char ch : text) {
    if (used + EscapedSize(ch) > limit) break;
    used += EscapedSize(ch);
    ++n;
  }
  return n;
}

// The text is measured before it is escaped, so a cut falls between source bytes, and the
// shortening is logged. The text a(b becomes (a\(b).
std::string AI_FormatPSString(const std::string& text) {
  const int32_t keep = AI_FitEscapedLength(text, 256);
  if (keep < static_cast<int32_t>(text.size())) LogCut(text, keep);
  std::string out = "(";
  for (int32_t i = 0; i < keep; ++i) {
    const unsigned char ch = text[i];
    if (EscapedSize(ch) == 4) {
      char esc[8];
      // The code is padded to three octal digits, so a digit that follows in the text is not read
      // as part of it: byte 9 followed by 1 is written \0111.
      std::snprintf(esc, sizeof esc, "\\%03o", ch);
      out += esc;
    } else {
      if (EscapedSize(ch) == 2) out += '\\';
      out += static_cast<char>(ch);
    }
  }
  return out + ")";
}

std::string AI_FormatBoundingBox(double minX, double minY, double maxX, double maxY, double s, double dx,
                                 double dy) {
  auto v = [](double x) { return static_cast<int>(static_cast<int16_t>(static_cast<int32_t>(x))); };
  char text[64];
  // Minimums are rounded down and maximums up, so the whole-number box encloses the exact one:
  // 10.2 to 20.1 becomes 10 to 21.
  std::snprintf(text, sizeof text, "%d %d %d %d", v(std::floor(minX * s + dx)), v(std::floor(minY * s + dy)),
                v(std::ceil(maxX * s + dx)), v(std::ceil(maxY * s + dy)));
  return text;
}

std::string AI_FormatNumber(double value, int decimals) {
  char text[64] = {};
  STR_AppendRealA(false, decimals, value, text);
  return text;
}

void EPS_RegisterWriter() {
  OutputWriterProcs procs{};
  // The driver reserves room for a pointer only, which is why Setup allocates the context itself
  // and Dispose has to be registered along with it.
  procs.areaSize = sizeof(EpsContext*);
  procs.setup = Setup;
  procs.dispose = Dispose;
  OUT_SetWriter(kDriverEps, &procs);
}
