// epsdriver.cpp: the illustration writer's set-up, its line writer and
// PostScript strings, the document frame (header comments, our prolog,
// setup, trailer), layers, groups and the registration for kind 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/render/export/printtiles.h"
#include "engine/filter/eps/epsinternal.h"
#include "qor_common/print/osprint.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr double kPointsPerMm = 2.8346457;  // 72 / 25.4
constexpr int kMaxLine = 256;
constexpr const char* kLineEnd = "\r\n";

EpsExportSettings gEps{u"eps", 2, 0, 1, 1};
AiExportSettings gAi{u"ai", 0, 0, 0, 0, 0};

// The procedures the body uses, and nothing else. Fill and stroke colours
// are separate states, as in the illustration format: the colour operators
// only record a colour, the painting operators apply it.
const char* const kProlog[] = {
    "%%BeginResource: procset QorDraw_EPS 1.1 0",
    "/QorDraw_EPS 160 dict def QorDraw_EPS begin",
    "/_fc {0 setgray} def /_sc {0 setgray} def",
    "/_pf false def",
    "/g {/_fg exch def /_fc {_fg setgray} def /_pf false def} bind def",
    "/G {/_sg exch def /_sc {_sg setgray} def} bind def",
    "/k {4 array astore /_fa exch def /_fc {_fa aload pop setcmykcolor} def /_pf false def} bind def",
    "/K {4 array astore /_sa exch def /_sc {_sa aload pop setcmykcolor} def} bind def",
    "/x {pop pop k} bind def /X {pop pop K} bind def",
    "/m /moveto load def /l /lineto load def /L /lineto load def",
    "/c /curveto load def /C /curveto load def",
    "/v {currentpoint 6 2 roll curveto} bind def /V /v load def",
    "/y {2 copy curveto} bind def /Y /y load def",
    "/w /setlinewidth load def /J /setlinecap load def /j /setlinejoin load def",
    "/M /setmiterlimit load def /d /setdash load def",
    // The fill rule (XR: 1 even-odd, as the engine fills, 0 non-zero) rules
    // fills and clips alike, so that a star's middle and a ring's hole stay
    // open.
    "/i {pop} def /R {pop} def /O {pop} def /_eo true def /XR {1 eq /_eo exch def} bind def",
    "/_fill {_pf {_tiles} {_fc _eo {eofill} {fill} ifelse} ifelse} bind def",
    "/f {_fill} bind def /F /f load def /n /newpath load def /N /newpath load def",
    "/S {_sc stroke} bind def /s {closepath S} bind def",
    "/B {gsave _fill grestore S} bind def /b {closepath B} bind def",
    "/h /closepath load def /H {} def /W {_eo {eoclip} {clip} ifelse} bind def",
    "/q /gsave load def /Q /grestore load def",
    "/u {} def /U {} def /Lb {10 {pop} repeat} bind def /Ln {pop} def /LB {} def",
    "/annotatepage {} def",
    // Faces re-encoded: the differences of the setup over the face's own
    // encoding (codes set the position, names fill it and move on).
    "/_wd [] def /TE {] /_wd exch def} bind def",
    "/_diff {0 exch {dup type /integertype eq {exch pop} {3 copy put pop 1 add} ifelse} forall pop} bind def",
    "/_reencode {/_dd exch def findfont dup length dict begin",
    " {1 index /FID ne {def} {pop pop} ifelse} forall",
    " /Encoding Encoding 256 array copy def Encoding _dd _diff pop",
    " currentdict end definefont pop} bind def",
    "/TZ {pop pop pop /_bn exch def /_nn exch def ] dup length 0 eq {pop _wd} if",
    " _nn exch _bn exch _reencode} bind def",
    "/Z {pop /_bn exch def /_nn exch def _nn exch _bn exch _reencode} bind def",
    // Text: the matrix and start of a run, its face and size, its painting
    // (0 fill, 1 outline, 2 both, 3 none); the outline's width is a page width.
    "/_tm [1 0 0 1 0 0] def /_tr 0 def /_tf /Courier def /_ts 12 def",
    "/_show {gsave /_cm matrix currentmatrix def _tm concat 0 0 moveto _tf findfont _ts scalefont setfont",
    " _tr 0 eq {_fc show} if",
    " _tr 1 eq {false charpath _cm setmatrix _sc stroke} if",
    " _tr 2 eq {dup gsave _fc show grestore false charpath _cm setmatrix _sc stroke} if",
    " _tr 3 eq {pop} if grestore} bind def",
    "/To {pop} def /TO {} def /Tp {pop 6 array astore /_tm exch def} bind def /TP {} def",
    "/Tr {/_tr exch def} bind def /Tf {/_ts exch def /_tf exch def} bind def /Tx {_show} bind def",
    "/Tv {pop} def /Tz {pop pop} def /TA {pop} def /TY {pop} def /TV {pop} def /TW {pop pop pop} def",
    "/TG {pop} def /Ti {pop pop pop} def /Th {5 {pop} repeat} bind def /Tq {pop} def /Tg {pop} def",
    "/Tw {pop} def /Ts {pop} def /Tt {pop} def /Xb {pop pop} def /XB {} def /TC {pop pop pop} def",
    "/Ta {pop} def /Tl {pop pop} def /Tc {pop} def /Tk {pop pop} def /TX {pop} def",
    "/z {pop pop pop /_ts exch def /_tf exch def} bind def /t {exch pop _show} bind def /T {} def",
    "/a {/_tm exch def /_tr 2 def} bind def /e {/_tm exch def /_tr 0 def} bind def",
    "/r {/_tm exch def /_tr 1 def} bind def /o {/_tm exch def /_tr 3 def} bind def",
    // Rasters: the pixel rows follow the operator in hexadecimal; a mask
    // paints its clear bits in the fill colour.
    "/XG {pop pop} def",
    "/XI {/_mk exch def pop pop pop /_nc exch def /_bt exch def /_ih exch def /_iw exch def",
    " pop pop pop pop /_im exch def gsave _im 4 get _im 5 get translate _im 0 get _im 3 get neg scale",
    " /_buf _iw _nc mul _bt mul 7 add 8 idiv string def",
    " _mk 1 eq {_fc _iw _ih false [1 0 0 1 0 0] {currentfile _buf readhexstring pop} imagemask}",
    " {_iw _ih _bt [1 0 0 1 0 0] {currentfile _buf readhexstring pop}",
    " _nc 3 eq {false 3 colorimage} {image} ifelse} ifelse grestore} bind def",
    "/` {pop pop pop pop pop gsave concat} bind def /~ {grestore} def",
    // Patterns: a definition keeps its box and the strings of its layers; a
    // fill with one lays the tile, through the fill's matrix, over the path
    // it clips to, from the tile's own corner at the pattern's origin.
    "/_pd 60 dict def /@ {cvx} bind def /& {cvx} bind def",
    "/E {/_pe exch def 4 array astore _pd 3 1 roll [exch _pe] put} bind def",
    "/p {/_pm exch def 9 {pop} repeat dup _pd exch known",
    " {_pd exch get aload pop /_pa exch def /_pb exch def /_pf true def} {pop} ifelse} bind def",
    "/_tiles {gsave _eo {eoclip} {clip} ifelse pathbbox newpath 4 array astore /_ub exch def /_inv _pm matrix invertmatrix def",
    " /_mnx 1e30 def /_mny 1e30 def /_mxx -1e30 def /_mxy -1e30 def",
    " [[0 1] [2 1] [2 3] [0 3]] {aload pop _ub exch get exch _ub exch get exch _inv transform",
    " dup _mny lt {dup /_mny exch def} if dup _mxy gt {dup /_mxy exch def} if pop",
    " dup _mnx lt {dup /_mnx exch def} if dup _mxx gt {dup /_mxx exch def} if pop} forall",
    " /_xs _pb 2 get _pb 0 get sub def /_ys _pb 3 get _pb 1 get sub def _pm concat",
    " _xs 0 gt _ys 0 gt and {_mxx _mnx sub _xs div 3 add _mxy _mny sub _ys div 3 add mul 250000 lt {",
    " _mny _pb 1 get sub _ys div floor cvi 1 sub 1 _mxy _pb 1 get sub _ys div floor cvi 1 add {/_j exch def",
    " _mnx _pb 0 get sub _xs div floor cvi 1 sub 1 _mxx _pb 0 get sub _xs div floor cvi 1 add {/_i exch def",
    " gsave _i _xs mul _j _ys mul translate 20 dict begin _pa {exec} forall end grestore} for} for",
    " } if} if grestore} bind def",
    "end",
    "%%EndResource",
};

// The union of the objects the export takes (exportable layers, or the
// printable ones for a print), in world units; false when it is empty, or
// (*status kErrMemory) when the walk could not store a box: its stale box
// would crop the page.
bool DrawingBounds(OutputDriverRecord* d, FloatBounds3D* box, int* status) {
  *status = kNoErr;
  DocumentRecord* doc = d->document ? DOC_Record(d->document) : nullptr;
  if (!doc || !doc->objects.drawing) return false;
  // Widened by the pens, so that a frame's strokes are not cropped.
  *status = UpdateDocBounds(doc, &d->tables, 4);
  if (*status != kNoErr) return false;
  *box = FloatBounds3D{};
  GetObjectTreeBounds(box, doc->objects.drawing,
                      d->kind == kDriverEmbeddedEps ? kLayerFilterPrintable : kLayerFilterExportable);
  return !OBJ_BoundsEmpty(box);
}

// The page bounds (points) of the drawing, all 0 for an empty one; the
// status of measuring it.
struct PageBounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
int Page(EpsContext* c, PageBounds* p) {
  FloatBounds3D box{};
  *p = PageBounds{};
  int status = kNoErr;
  if (!DrawingBounds(c->d, &box, &status)) return status;
  const double s = c->d->scale;
  *p = {box.minX * s + c->xOffset, box.minY * s + c->yOffset, box.maxX * s + c->xOffset, box.maxY * s + c->yOffset};
  return kNoErr;
}

int WriteIdentity(EpsContext* c) {
  OutputDriverRecord* d = c->d;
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
  const std::string when = EPS_Ansi(date) + " " + EPS_Ansi(time);
  int st = AI_WriteLine(c, "%%For: " + AI_FormatPSString(EPS_Ansi(user)));
  if (st == kNoErr) st = AI_WriteLine(c, "%%Title: " + AI_FormatPSString(EPS_Ansi(title)));
  if (st == kNoErr) st = AI_WriteLine(c, "%%CreationDate: " + AI_FormatPSString(when));
  return st;
}

int WriteBoxes(EpsContext* c, const PageBounds& p) {
  int st = AI_WriteLine(c, "%%BoundingBox: " + AI_FormatBoundingBox(p.x0, p.y0, p.x1, p.y1, 1, 0, 0));
  if (st == kNoErr)
    st = AI_WriteLine(c, "%%HiResBoundingBox: " + AI_FormatNumber(p.x0, 4) + " " + AI_FormatNumber(p.y0, 4) + " " +
                             AI_FormatNumber(p.x1, 4) + " " + AI_FormatNumber(p.y1, 4));
  return st;
}

int WriteProlog(EpsContext* c) {
  int st = AI_WriteLine(c, "%%BeginProlog");
  for (const char* l : kProlog)
    if (st == kNoErr) st = AI_WriteLine(c, l);
  return st;
}

// The fonts' copies and encodings, and the hatchings' patterns: the end of
// every setup.
int WriteSetupResources(EpsContext* c, bool hatchings) {
  int st = kNoErr;
  if (EPS_HasFonts(c)) {
    // The older frame names its faces only; the newer one carries them.
    if (c->embedFonts && !EPS_Version3(c)) st = AI_WriteFontRider(c);
    if (st == kNoErr && !EPS_Version3(c)) st = AI_WriteEncodingDifferences5(c);
    if (st == kNoErr) st = AI_WriteFontEncodings(c);
  }
  if (st == kNoErr && hatchings) st = AI_WritePatternDefinitions(c);
  return st;
}

// The binary header's place when the file gets a preview. A drawing too
// small or too large for a picture goes without one and the file is plain
// EPS.
int WritePreviewPlace(EpsContext* c, const PageBounds& p) {
  if (c->previewKind != kEpsPreviewTiff) return kNoErr;
  if (EPS_PreviewFits(p.x0, p.y0, p.x1, p.y1)) return AI_WriteDosHeaderPlace(c);
  c->previewKind = 1;
  return kNoErr;
}

// The newer frame of a file: the structured header, our prolog, the setup.
int WriteFrame5(EpsContext* c) {
  PageBounds p;
  int st = Page(c, &p);
  const bool hatchings = EPS_UsesHatchings(c);
  if (st == kNoErr) st = WritePreviewPlace(c, p);
  if (st == kNoErr) st = AI_WriteLines(c, {"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: QorDraw 7.3"});
  if (st == kNoErr) st = WriteIdentity(c);
  if (st == kNoErr) st = WriteBoxes(c, p);
  if (st == kNoErr) st = AI_WriteLine(c, "%%DocumentProcessColors: Cyan Yellow Magenta Black");
  if (st == kNoErr) st = AI_WriteFontList(c, false);
  if (st == kNoErr)
    st = AI_WriteLines(c, {"%%DocumentSuppliedResources: procset QorDraw_EPS 1.1 0", "%AI5_FileFormat 3",
                           "%AI3_ColorUsage: Color", "%%TemplateBox: 284 360 284 360", "%%EndComments"});
  if (st == kNoErr) st = WriteProlog(c);
  if (st == kNoErr) st = AI_WriteLines(c, {"%%EndProlog", "%%BeginSetup"});
  if (st == kNoErr) st = AI_WriteFontList(c, true);
  if (st == kNoErr) st = AI_WriteLine(c, "QorDraw_EPS begin");
  if (st == kNoErr) st = WriteSetupResources(c, hatchings);
  if (st == kNoErr) st = AI_WriteLines(c, {"%%EndSetup", "0 g 0 G 0 i 0 J 0 j 1 w 4 M []0 d 1 XR", "%AI3_Note:"});
  return st;
}

// The older frame: its own header comments, layers as groups, the older
// text and raster forms.
int WriteFrame3(EpsContext* c) {
  PageBounds p;
  int st = Page(c, &p);
  if (st == kNoErr) st = WritePreviewPlace(c, p);
  if (st == kNoErr) st = AI_WriteLines(c, {"%!PS-Adobe-2.0 EPSF-1.2", "%%Creator: QorDraw(TM)"});
  if (st == kNoErr) st = WriteIdentity(c);
  if (st == kNoErr) st = AI_WriteLine(c, "%%DocumentProcSets: QorDraw_EPS 1.1 0");
  if (st == kNoErr) st = AI_WriteFontList(c, false);
  if (st == kNoErr) st = AI_WriteLine(c, "%%BoundingBox: " + AI_FormatBoundingBox(p.x0, p.y0, p.x1, p.y1, 1, 0, 0));
  if (st == kNoErr)
    st = AI_WriteLines(c, {"%%TemplateBox: 284 360 284 360", "%%DocumentProcessColors: Cyan Yellow Magenta Black",
                           "%%ColorUsage: Color", "%%EndComments"});
  if (st == kNoErr) st = WriteProlog(c);
  if (st == kNoErr) st = AI_WriteLines(c, {"%%EndProlog", "%%BeginSetup", "QorDraw_EPS begin"});
  if (st == kNoErr) st = WriteSetupResources(c, EPS_UsesHatchings(c));
  if (st == kNoErr) st = AI_WriteLines(c, {"%%EndSetup", "0 g 0 G 0 i 0 J 0 j 1 w 4 M []0 d", "%%Note:"});
  return st;
}

// The frame inside a print job: the drawing at the page's device space
// (pixels, y down) at the print's scale, moved by the tile's offsets.
int WriteEmbeddedFrame(EpsContext* c) {
  const long x = std::lround(c->xOffset), y = std::lround(c->yOffset);
  c->xOffset = c->yOffset = 0;
  PrintSettings ps{};
  const DocumentRecord* doc = OUT_WindowDocument(c->d);
  Handle setup = doc ? doc->pageSetup : nullptr;
  int st = setup ? OSP_GetPrintSettings(&ps, setup) : kErrPrinter;
  if (st != kNoErr) return st;
  PageBounds p;
  st = Page(c, &p);
  if (st != kNoErr) return st;
  const bool hatchings = EPS_UsesHatchings(c);
  st = AI_WriteLines(c, {"%%BeginDocument: QorDraw(TM)", "%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: QorDraw(TM)"});
  if (st == kNoErr) st = WriteIdentity(c);
  if (st == kNoErr) st = WriteBoxes(c, p);
  if (st == kNoErr) st = AI_WriteLine(c, "%%DocumentProcessColors: Cyan Yellow Magenta Black");
  if (st == kNoErr) st = AI_WriteFontList(c, false);
  if (st == kNoErr)
    st = AI_WriteLines(c, {"%%DocumentSuppliedResources: procset QorDraw_EPS 1.1 0", "%AI5_FileFormat 3",
                           "%AI3_ColorUsage: Color", "%%EndComments"});
  if (st == kNoErr) st = WriteProlog(c);
  const long n = std::lround(ps.resolutionX * ps.scale / 100.0);
  char line[128];
  std::snprintf(line, sizeof line, "%ld 72 div %ld 72 div scale", n, n);
  if (st == kNoErr) st = AI_WriteLines(c, {"%/showpage{}def", "/copypage{}def", line});
  std::snprintf(line, sizeof line, "[1 0 0 -1 %ld neg %ld] concat", x, y);
  if (st == kNoErr) st = AI_WriteLines(c, {line, "%%EndProlog", "%%BeginSetup", "QorDraw_EPS begin"});
  if (st == kNoErr) st = WriteSetupResources(c, hatchings);
  if (st == kNoErr)
    st = AI_WriteLines(c, {"/_AI3_savepage save def", "%%EndSetup", "0 g 0 G 0 i 0 J 0 j 1 w 4 M []0 d 1 XR",
                           "%%AI3_Note:"});
  return st;
}

int BeginDocument(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  if (EPS_Printing(c)) return WriteEmbeddedFrame(c);
  return EPS_Version3(c) ? WriteFrame3(c) : WriteFrame5(c);
}

int EndDocument(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  if (EPS_Printing(c))
    return AI_WriteLines(c, {"%%PageTrailer", "_AI3_savepage restore", "gsave annotatepage grestore", "%%Trailer",
                             "end", "%%EndDocument"});
  const int st = EPS_Version3(c) ? AI_WriteLines(c, {"%%Trailer", "end", "%%EOF"})
                                 : AI_WriteLines(c, {"%%PageTrailer", "gsave annotatepage grestore showpage",
                                                     "%%Trailer", "end", "%%EOF"});
  if (st != kNoErr || c->previewKind != kEpsPreviewTiff) return st;
  return AI_WriteTiffPreview(c);
}

int BeginLayer(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  EPS_ResetCaches(c);
  const GrLayerObject* l = d->currentLayer ? OBJ_Rec<GrLayerObject>(d->currentLayer) : nullptr;
  if (!l) return kNoErr;
  char text[96];
  // A print states whether the layer may be changed and printed; an export
  // has every layer editable and printable.
  const int editable = EPS_Printing(c) ? (l->locked ? 0 : 1) : 1;
  const int printable = EPS_Printing(c) ? (l->printable ? 1 : 0) : 1;
  std::snprintf(text, sizeof text, "%d 1 %d %d 0 0 0 %u %u %u Lb", l->visible ? 1 : 0, editable, printable,
                l->color[0], l->color[1], l->color[2]);
  int st = AI_WriteLine(c, "%AI5_BeginLayer");
  if (st == kNoErr) st = AI_WriteLine(c, text);
  if (st == kNoErr) st = AI_WriteLine(c, AI_FormatPSString(EPS_Ansi(l->name)), " Ln");
  return st;
}

int EndLayer(OutputDriverRecord* d) { return AI_WriteLines(EPS_Context(d), {"LB", "%AI5_EndLayer"}); }

// Groups are brackets only (none inside a pattern tile); a 3D container has
// no form in a file, and a print draws it as a picture.
int BeginGroup(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  if (d->currentObject && OBJ_Type(d->currentObject) == GROBJ_3DGROUP) {
    d->descend = 0;
    return EPS_Printing(c) ? AI_Write3DObjectAsRaster(c, d->currentObject) : kNoErr;
  }
  return c->patternMode != 0 ? kNoErr : AI_WriteLine(c, "u");
}
int EndGroup(OutputDriverRecord* d) {
  EpsContext* c = EPS_Context(d);
  if (d->currentObject && OBJ_Type(d->currentObject) == GROBJ_3DGROUP) return kNoErr;
  return c->patternMode != 0 ? kNoErr : AI_WriteLine(c, "U");
}

int Setup(OutputDriverRecord* d, int16_t kind) {
  if (!d) return kErrCannotExport;
  if (kind != kDriverEps && kind != kDriverEmbeddedEps) return kErrBadHandle;
  PrintSettings print{};
  if (kind == kDriverEmbeddedEps) {
    // A print takes the printer's settings; without them nothing is sent.
    const DocumentRecord* doc = OUT_WindowDocument(d);
    Handle setup = doc ? doc->pageSetup : nullptr;
    if (!setup) return kErrPrinter;
    if (int st = OSP_GetPrintSettings(&print, setup)) return st;
  }
  auto** slot = static_cast<EpsContext**>(OUT_WriterArea(d));
  EpsContext* c = new (std::nothrow) EpsContext{};
  if (!c) return kErrMemory;
  *slot = c;
  c->d = d;
  d->features = 0;
  c->ai = gAi;
  d->decimalSeparator = '.';
  d->writerFills = 1;
  d->writerLayers = 1;
  d->passCount = 1;
  d->driverDashes = 0;
  if (kind == kDriverEmbeddedEps) {
    // Page points at 100 %: the frame scales to the printer.
    d->scale = kPointsPerMm;
    float x = 0, y = 0;
    OUT_GetEmbeddedTileOffset(&x, &y);
    c->ai.xOffset = x;
    c->ai.yOffset = y;
    c->xOffset = x;
    c->yOffset = y;
    c->formatVersion = 0;
    c->previewKind = 0;
    c->ai.writerSet = 0;
  } else {
    d->scale *= kPointsPerMm;
    c->formatVersion = gEps.formatVersion;
    c->previewKind = gEps.previewKind;
  }
  c->embedFonts = gEps.embedFonts != 0;
  EPS_ResetCaches(c);
  // The file is a picture: what the view hides stays out of it.
  d->skipHidden = 1;
  OutputWriterSlots& s = d->slots;
  s = OutputWriterSlots{};
  s.beginDocument = BeginDocument;
  s.endDocument = EndDocument;
  s.beginGroup = BeginGroup;
  s.endGroup = EndGroup;
  if (EPS_Version3(c)) {
    // The older set writes a layer as a group.
    s.beginLayer = BeginGroup;
    s.endLayer = EndGroup;
  } else {
    s.beginLayer = BeginLayer;
    s.endLayer = EndLayer;
  }
  EPS_InstallPathSlots(&s);
  EPS_InstallTextSlots(&s);
  EPS_InstallRasterSlots(&s);
  return kNoErr;
}

void Dispose(OutputDriverRecord* d) {
  auto** slot = static_cast<EpsContext**>(OUT_WriterArea(d));
  if (!slot || !*slot) return;
  delete *slot;
  *slot = nullptr;
}

// Characters an escaped string spends on one byte.
int EscapedSize(unsigned char ch) {
  if (ch < 32 || ch >= 127) return 4;
  if (ch == '(' || ch == ')' || ch == '\\') return 2;
  return 1;
}

void LogCut(const std::string& text, size_t length) {
  char16_t start[32] = {};
  const size_t n = std::min<size_t>({length, text.size(), 31});
  for (size_t i = 0; i < n; ++i) start[i] = static_cast<unsigned char>(text[i]);
  OS_WriteLog("src\\filter\\illutils", 57, true, 2, 0x4000, 0, 0,
              u"A string is cutted (export to ai). String starts with: %ls\r\n", start);
}

}  // namespace

EpsExportSettings* EPS_Settings() { return &gEps; }
AiExportSettings* AI_Settings() { return &gAi; }

EpsContext* EPS_Context(OutputDriverRecord* d) {
  auto** slot = static_cast<EpsContext**>(OUT_WriterArea(d));
  return slot ? *slot : nullptr;
}

void EPS_ResetCaches(EpsContext* c) {
  c->fill = EpsColor{{-1, 0, 0, 0}, -1, 0, {}};
  c->stroke = c->fill;
  c->cap = c->join = c->miter = -1;
  c->strokeOverprint = c->fillOverprint = 255;
  c->lineWidth = -1;
  std::fill(std::begin(c->dash), std::end(c->dash), 0.0f);
  c->dash[0] = -512;
}

int AI_WriteLongLine(EpsContext* c, const std::string& text) {
  std::string line = text + kLineEnd;
  if (EPS_Printing(c) && !c->d->outputFile) {
    // A print sends the text to the printer as it goes.
    const DocumentRecord* doc = OUT_WindowDocument(c->d);
    Handle setup = doc ? doc->pageSetup : nullptr;
    return setup ? OSP_PostScriptPassThrough(line.c_str(), setup) : kErrPrinter;
  }
  return OS_WriteBytes(c->d->outputFile, line.data(), static_cast<int32_t>(line.size()));
}

int AI_WriteLines(EpsContext* c, std::initializer_list<const char*> lines) {
  for (const char* l : lines)
    if (int s = AI_WriteLine(c, l)) return s;
  return kNoErr;
}

std::string EPS_Ansi(const char16_t* text) {
  char buffer[1024];
  STR_WideToAnsi(text, buffer, sizeof buffer);
  return buffer;
}

int AI_WriteLine(EpsContext* c, const std::string& text, const char* suffix) {
  // Inside a pattern tile, what follows a change of colour opens a layer.
  if (c->patternMode != 0 && c->paintChanged)
    if (int s = AI_FlushPatternStyle(c)) return s;
  const int budget = kMaxLine - static_cast<int>(std::strlen(suffix)) - 2 - 1;
  std::string kept = text;
  if (static_cast<int>(kept.size()) > budget) {
    LogCut(text, budget);
    kept.resize(budget);
  }
  return AI_WriteLongLine(c, kept + suffix);
}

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

std::string AI_FormatPSString(const std::string& text) {
  const int32_t keep = AI_FitEscapedLength(text, 256);
  if (keep < static_cast<int32_t>(text.size())) LogCut(text, keep);
  std::string out = "(";
  for (int32_t i = 0; i < keep; ++i) {
    const unsigned char ch = text[i];
    if (EscapedSize(ch) == 4) {
      char esc[8];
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
  std::snprintf(text, sizeof text, "%d %d %d %d", v(std::floor(minX * s + dx)), v(std::floor(minY * s + dy)),
                v(std::ceil(maxX * s + dx)), v(std::ceil(maxY * s + dy)));
  return text;
}

std::string AI_FormatNumber(double value, int decimals) {
  char text[64] = {};
  STR_AppendRealA(false, decimals, value, text);
  return text;
}

const OutputWriterProcs* EPS_WriterProcs() {
  static constexpr OutputWriterProcs kProcs = {sizeof(EpsContext*), Setup, Dispose, nullptr,
                                               nullptr, nullptr, nullptr, nullptr};
  return &kProcs;
}
