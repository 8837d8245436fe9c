// cgmwdriver.cpp: the CGM writer on the export driver: set-up and
// tear-down, the metafile head, the picture descriptor and body preamble,
// layers, the drawing's extent and the VDC scale, and the registration.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <zlib.h>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/cgmwriter/cgmwslots.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"

namespace {

CgmWriterOptions gOptions;

int Emit(CgmDriverContext* c, int cls, int id) { return CGM_EmitElement(cls, id, c); }
int EmitInts(CgmDriverContext* c, int cls, int id, std::initializer_list<int32_t> v) {
  c->params.Clear();
  c->params.ints = v;
  return Emit(c, cls, id);
}
int EmitText(CgmDriverContext* c, int cls, int id, const std::u16string& text) {
  c->params.Clear();
  c->params.text = text;
  return Emit(c, cls, id);
}
int EmitPoints(CgmDriverContext* c, int cls, int id, std::initializer_list<CgmWPoint> v) {
  c->params.Clear();
  c->params.points = v;
  return Emit(c, cls, id);
}

bool IsUnicodeProfile(int p) { return p == 1 || p == 2 || p == 17 || p == 18 || p == 20 || p == 21; }

// Runs steps in order, stopping at the first non-zero status.
template <typename... F>
int Seq(F... steps) {
  int s = kNoErr;
  ((s == kNoErr ? (s = steps()) : 0), ...);
  return s;
}

GrObjectHandle FirstObject(CgmDriverContext* c) {
  DocumentRecord* doc = c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
  return doc ? doc->objects.drawing : nullptr;
}

// The widest pen of the document's tables.
double WidestPen(const CgmDriverContext* c) {
  double w = 0;
  const DocTables& t = c->head->tables;
  const int32_t n = t.pens ? static_cast<int32_t>(SL_GetHandleSize(t.pens) / sizeof(PenEntry)) : 0;
  const auto* pens = n ? static_cast<const PenEntry*>(SL_HandleData(t.pens)) : nullptr;
  for (int32_t i = 0; i < n; ++i) w = std::max(w, double(pens[i].width));
  return w;
}

// The drawing's extent: the union of the live objects of the exported
// layers as their cached boxes give it.
void ComputeExtent(CgmDriverContext* c) {
  c->extent = FloatBounds{0, 0, 0, 0};
  GrObjectHandle first = FirstObject(c);
  if (!first) return;
  FloatBounds3D box{};
  GetObjectTreeBounds(&box, first, c->settings.hiddenContent ? 0 : kLayerFilterExportable);
  if (OBJ_BoundsEmpty(&box)) return;
  c->extent = FloatBounds{box.minY, box.minX, box.maxY, box.maxX};
}

// The scale for integer VDC: the largest coordinate just fits the
// precision; SCALING MODE's factor undoes it.
void ChooseVdcScale(CgmDriverContext* c) {
  c->metricFactor = 1.0;
  if (c->settings.vdcType == kCgmVdcReal) return;
  const FloatBounds& e = c->extent;
  const double largest = std::max({1.0, std::fabs(double(e.minX)), std::fabs(double(e.maxX)),
                                   std::fabs(double(e.minY)), std::fabs(double(e.maxY))});
  const double m = (largest + WidestPen(c) / 2) * c->scale + 1;
  const double limit = c->settings.vdcType == kCgmVdcInt16 ? 32767.0 : 2147483647.0;
  const double f = m / limit;
  c->metricFactor = f;
  c->scale /= f;
}

// MAXIMUM COLOUR INDEX: the last entry of the colour table in indexed
// colour; in direct colour only the default white and black (0 and 1) can
// be named by index. Some readers refuse a metafile that promises more
// entries than its COLOUR TABLE gives.
int32_t HighestColourIndex(const CgmDriverContext* c) {
  if (c->colourMode != 0) return 1;
  return std::max<int32_t>(1, static_cast<int32_t>(c->colourList.size() / 3) - 1);
}

// The VDC extent written: for "all" the drawing grown by one unit.
void VdcExtent(const CgmDriverContext* c, CgmWPoint* a, CgmWPoint* b) {
  const double g = c->settings.extentMode == kCgmExtentAll ? 1.0 : 0.0;
  const FloatBounds& e = c->extent;
  // FloatBounds' top is its smaller y: the picture's y axis points up.
  *a = CGM_ToVdc(c, e.minX - g, e.minY - g);
  *b = CGM_ToVdc(c, e.maxX + g, e.maxY + g);
}

// Hairlines: a hairline pen is written at least a thousandth of the
// picture's larger side wide (a pixel of the picture seen whole on a screen
// or page, the nominal line width of scaled widths). Readers that draw
// absolute widths to scale left thinner lines a faint trace or nothing.
void ChooseThinnestWidth(CgmDriverContext* c) {
  CgmWPoint a, b;
  VdcExtent(c, &a, &b);
  c->thinnestWidth = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) / 1000;
}

// The metafile's name: the name-source file's name without its extension.
std::u16string MetafileName(const CgmDriverContext* c) {
  const FileRecord* f = c->head->nameFile ? c->head->nameFile : c->head->outputFile;
  std::u16string name = f ? std::u16string(f->name) : std::u16string();
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
  const int p = c->settings.profile;
  if ((p >= 3 && p <= 8) || p == 10 || p == 16) {
    // These profiles want a name of exactly 33 characters.
    name.resize(std::min<size_t>(name.size(), 32));
    name.resize(33, u' ');
  }
  return name;
}

int WriteVdcPrecision(CgmDriverContext* c) {
  c->params.Clear();
  if (c->settings.vdcType == kCgmVdcReal) {
    c->params.ints = {0, 9, 23};
    return Emit(c, 3, 2);
  }
  const bool b16 = c->settings.vdcType == kCgmVdcInt16;
  c->params.ints = {b16 ? 16 : 32, b16 ? -32767 : -2147483647, b16 ? 32767 : 2147483647};
  return Emit(c, 3, 1);
}

int WritePictureDescriptor(CgmDriverContext* c) {
  CgmWPoint a, b;
  VdcExtent(c, &a, &b);
  c->params.Clear();
  c->params.ints = {c->settings.scalingMode};
  c->params.reals = {c->metricFactor};
  return Seq([&] { return Emit(c, 2, 1); }, [&] { return EmitPoints(c, 2, 6, {a, b}); },
             [&] { return EmitInts(c, 2, 2, {c->colourMode}); }, [&] { return EmitInts(c, 2, 3, {0}); },
             [&] { return EmitInts(c, 2, 5, {0}); }, [&] { return CGM_WriteLineTypeDefinitions(c); },
             [&] { return CGM_WriteHatchStyleDefinitions(c); }, [&] { return EmitInts(c, 2, 7, {}); });
}

int WriteBodyPreamble(CgmDriverContext* c) {
  const int p = c->settings.profile;
  int s = CGM_WritePreferencesStructure(c);
  if (s == kNoErr && c->settings.version >= 2 && !(p >= 2 && p <= 5) && p != 10 && !(p >= 16 && p <= 21))
    s = Seq([&] { return EmitInts(c, 3, 7, {1}); }, [&] { return EmitInts(c, 3, 8, {1}); },
            [&] { return EmitInts(c, 3, 9, {1}); });
  if (s == kNoErr) s = EmitInts(c, 3, 6, {0});
  if (s == kNoErr) s = WriteVdcPrecision(c);
  if (s == kNoErr && c->colourMode == 0) {
    c->params.Clear();
    c->params.ints = {0};
    s = Emit(c, 5, 34);
  }
  if (s == kNoErr) s = CGM_WritePatternTables(c);
  if (s == kNoErr) s = CGM_SetEdgeVisibility(c, 1);
  if (s == kNoErr) s = CGM_SetTransparency(c, 1);
  if (s == kNoErr && c->settings.version >= 3 && c->settings.textType > 0)
    s = EmitInts(c, 5, 42, {c->settings.textType});
  if (s == kNoErr) s = EmitInts(c, 5, 19, {c->utf16 ? 4 : 1});
  if (s == kNoErr) s = EmitInts(c, 5, 20, {2});
  if (s == kNoErr) s = CGM_WriteViewStructures(c);
  return s;
}

int BeginPicture(CgmDriverContext* c, const std::u16string& name) {
  CGM_ResetAttributeCache(c);
  c->clipNesting = 0;
  int s = EmitText(c, 0, 3, name);
  ++c->depth;
  if (s == kNoErr) s = WritePictureDescriptor(c);
  // BEGIN PICTURE BODY lines up with BEGIN PICTURE.
  --c->depth;
  if (s == kNoErr) s = EmitInts(c, 0, 4, {});
  ++c->depth;
  return s == kNoErr ? WriteBodyPreamble(c) : s;
}

int EndPicture(CgmDriverContext* c) {
  --c->depth;
  return EmitInts(c, 0, 5, {});
}

// ---- slots ------------------------------------------------------------------------------

int BeginDocument(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  ComputeExtent(c);
  ChooseVdcScale(c);
  ChooseThinnestWidth(c);
  if (int s = CGM_ChooseColorMode(c)) return s;
  if (int s = CGM_BuildLineTypeMap(c)) return s;
  if (c->settings.zipped && c->settings.profile == 21 && d->outputFile) {
    // The compressed stream writes to the output file's descriptor, which
    // the export driver keeps open and closes.
    const std::string path = OS_PathToUtf8(d->outputFile->path);
    gzFile gz = gzopen(path.c_str(), "wb");
    if (!gz) return kErrBadArg;
    c->gz = gz;
  }
  const CgmWriterOptions& o = c->settings;
  const int32_t set = o.version <= 2 ? o.version : o.version + 2;
  CgmWPoint a, b;
  VdcExtent(c, &a, &b);
  int s = EmitText(c, 0, 1, MetafileName(c));
  ++c->depth;
  if (s == kNoErr) s = EmitInts(c, 1, 1, {o.version});
  if (s == kNoErr) {
    // Readers take the description as plain ASCII.
    std::u16string text = CGM_BuildMetafileDescription(c);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] < 32 || text[i] > 126) {
        text.resize(i);
        break;
      }
    s = EmitText(c, 1, 2, text);
  }
  if (s == kNoErr) s = EmitInts(c, 1, 11, {1, -1, set});
  if (s == kNoErr) s = CGM_WriteFontList(c);
  if (s == kNoErr) s = CGM_WriteCharacterSetList(c);
  if (s == kNoErr) s = EmitInts(c, 1, 3, {o.vdcType == kCgmVdcReal ? 1 : 0});
  // The VDC precision travels in the defaults so that the picture's extent
  // is read at it (the reader's default precision is 16-bit integer or
  // fixed-point real).
  if (s == kNoErr && o.vdcType != kCgmVdcInt16) {
    c->params.Clear();
    if (o.vdcType == kCgmVdcReal) c->params.ints = {0, 9, 23};
    else c->params.ints = {32, -2147483647, 2147483647};
    s = CGM_WriteMetafileDefaults(c, 3, o.vdcType == kCgmVdcReal ? 2 : 1);
  }
  if (s == kNoErr)
    s = Seq([&] { return EmitInts(c, 1, 7, {8, 0, 255}); },
            [&] { return EmitInts(c, 1, 8, {c->colourIndexBits, 0, (1 << c->colourIndexBits) - 1}); },
            [&] { return EmitInts(c, 1, 10, {0, 0, 0, 255, 255, 255}); },
            [&] { return EmitInts(c, 1, 9, {HighestColourIndex(c)}); },
            [&] { return EmitInts(c, 1, 4, {16, -32767, 32767}); }, [&] { return EmitInts(c, 1, 5, {0, 9, 23}); },
            [&] { return EmitInts(c, 1, 15, {1}); });
  if (s == kNoErr && o.version >= 2) s = EmitPoints(c, 1, 17, {a, b});
  if (s != kNoErr || o.picturePerLayer) return s;
  return BeginPicture(c, u"Picture 1");
}

int EndDocument(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  int s = kNoErr;
  if (!c->settings.picturePerLayer) s = EndPicture(c);
  --c->depth;
  if (s == kNoErr) s = EmitInts(c, 0, 2, {});
  if (s == kNoErr && c->settings.encoding == kCgmWriteClearText) s = CGM_StreamWrite(c, "\r\n", 2);
  if (c->gz) {
    if (gzclose(static_cast<gzFile>(c->gz)) != Z_OK && s == kNoErr) s = -12;
    c->gz = nullptr;
  }
  return s;
}

const GrLayerObject* Layer(OutputDriverRecord* d) {
  return d->currentLayer ? OBJ_Rec<GrLayerObject>(d->currentLayer) : nullptr;
}

// A hidden layer (written only with the hidden-content setting) is clipped
// away: a clip rectangle of one unit outside the drawing.
int ClipHiddenLayer(CgmDriverContext* c) {
  const GrLayerObject* l = Layer(c->head);
  if (!l || l->visible) return kNoErr;
  const FloatBounds& e = c->extent;
  return Seq([&] { return EmitPoints(c, 3, 5, {CGM_ToVdc(c, e.minX - 1, e.minY - 1), CGM_ToVdc(c, e.minX, e.minY)}); },
             [&] { return EmitInts(c, 3, 6, {1}); });
}
int UnclipHiddenLayer(CgmDriverContext* c) {
  const GrLayerObject* l = Layer(c->head);
  if (!l || l->visible) return kNoErr;
  return EmitInts(c, 3, 6, {0});
}

int BeginLayerPicture(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  const GrLayerObject* l = Layer(d);
  int s = BeginPicture(c, l ? std::u16string(l->name) : u"Picture");
  ++c->depth;
  return s;
}
int EndLayerPicture(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  c->depth = static_cast<int16_t>(c->depth - 1);
  return EndPicture(c);
}

int BeginLayerEscape(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  CGM_ResetAttributeCache(c);
  if (c->layerNumber < 256) {
    ++c->layerNumber;
    if (int s = EmitInts(c, 6, 1, {-4000, c->layerNumber})) return s;
  }
  return ClipHiddenLayer(c);
}
int EndLayerEscape(OutputDriverRecord* d) { return UnclipHiddenLayer(CGM_Context(d)); }

// Layers as structures (version 4); below version 4 only the nesting moves.
int BeginLayerPlain(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  CGM_ResetAttributeCache(c);
  if (int s = CGM_BeginLayerStructure(c, d->currentLayer)) return s;
  ++c->depth;
  return ClipHiddenLayer(c);
}
int EndLayerPlain(OutputDriverRecord* d) {
  CgmDriverContext* c = CGM_Context(d);
  --c->depth;
  if (int s = UnclipHiddenLayer(c)) return s;
  return CGM_EndLayerStructure(c);
}

// Layers that hold at least one live object.
int32_t LayersWithContent(OutputDriverRecord* d) {
  DocumentRecord* doc = d->document ? DOC_Record(d->document) : nullptr;
  int32_t n = 0;
  for (GrObjectHandle l = doc ? doc->objects.drawing : nullptr; l; l = OBJ_Header(l)->next) {
    if (OBJ_Type(l) != GROBJ_LAYER || !OBJ_IsLive(l)) continue;
    for (GrObjectHandle o = OBJ_FirstChild(l); o; o = OBJ_Header(o)->next)
      if (OBJ_IsLive(o)) {
        ++n;
        break;
      }
  }
  return n;
}

int PrepareNothing(OutputDriverRecord*, GrObjectHandle) { return 0; }

int Setup(OutputDriverRecord* d, int16_t) {
  auto* c = new (std::nothrow) CgmDriverContext;
  if (!c) return kErrMemory;
  // The site's profile file, then the profile's rules, go into the global
  // settings, where they stay: the next export starts from them. A missing
  // file leaves the settings as they are.
  LoadCGMExportProfile(kDriverCgm);
  CGM_NormalizeWriterOptions(&gOptions);
  *static_cast<CgmDriverContext**>(OUT_WriterArea(d)) = c;
  if (int s = CGM_InitContext(c, d, gOptions)) return s;
  const CgmWriterOptions& o = c->settings;
  d->passCount = 1;
  d->writerFills = 1;
  d->writerLayers = 1;
  d->decimalSeparator = '.';
  d->driverDashes = 0;
  c->utf16 = (d->features & kFeatureNonRomanText) && o.encoding == kCgmWriteBinary && IsUnicodeProfile(o.profile);
  OutputWriterSlots& s = d->slots;
  s = OutputWriterSlots{};
  s.beginDocument = BeginDocument;
  s.endDocument = EndDocument;
  if (o.picturePerLayer) {
    s.beginLayer = BeginLayerPicture;
    s.endLayer = EndLayerPicture;
  } else if (CGM_IsAtaProfile(o.profile) && (o.version < 4 || o.profile == 7 || CGM_ApsSwitchedOff(o))) {
    // ATA layers are escapes, and only when more than one layer has content.
    if (LayersWithContent(d) > 1) {
      s.beginLayer = BeginLayerEscape;
      s.endLayer = EndLayerEscape;
    }
  } else {
    s.beginLayer = BeginLayerPlain;
    s.endLayer = EndLayerPlain;
  }
  s.prepareObject = PrepareNothing;
  CGM_InstallDrawingSlots(&s);
  CGM_InstallStructureSlots(&s);
  CGM_InstallCalloutSlot(&s);
  return CGM_MergeHatchingTables(c);
}

void Dispose(OutputDriverRecord* d) {
  auto** slot = static_cast<CgmDriverContext**>(OUT_WriterArea(d));
  if (!slot || !*slot) return;
  if ((*slot)->gz) gzclose(static_cast<gzFile>((*slot)->gz));
  DisposeCGMProfileTables();
  CGM_DisposeColourSurvey(*slot);
  delete *slot;
  *slot = nullptr;
}

const char16_t* const kProfileNames[] = {
    u"ISO_8632_:_1999", u"WebCGM_1.0", u"ATA_GREXCHANGE_V2.8", u"ATA_GREXCHANGE_V2.7",
    u"ATA_GREXCHANGE_V2.6", u"ATA_GREXCHANGE_V2.5", u"ATA_GREXCHANGE_V2.4", u"ATA_GREXCHANGE_V2.5/QorDraw",
    u"CALS_MIL-D-28003A", u"SAE_J2008", u"Model_Profile_(ISO_8632:1992/Am.1:1994)",
    u"ISO_ISP_12071-1_(FCG11)_(Draft)", u"ISO_ISP_12071-2_(FCG23)_(Draft)", u"ISO_ISP_12071-3_(FCG32)_(Draft)",
    u"ISO_ISP_12071-4_(FCG33)_(Draft)", u"ATA_GREXCHANGE_V2.9", u"S1000D_V2.2", u"WebCGM_2.0",
    u"ATA_GREXCHANGE_V2.10", u"S1000D_V2.3", u"WebCGM_2.1"};

}  // namespace

// Scripts name the profile in free text and rely on an export whatever they
// wrote ("WebCGM 2.0" reaches here cut at its blank), so a name no profile
// has selects the first profile, as no name does. The log keeps the name,
// so that whoever reads the metafile's description can find out why.
int CGM_SelectProfile(const char16_t* name) {
  const int16_t id = CGM_FindProfileId(name);
  if (!id && name && name[0])
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                u"CGM export: no profile is named \"%ls\"; the metafile is written under %ls\r\n", name,
                kProfileNames[0]);
  gOptions.profile = id ? id : 1;
  return kNoErr;
}


CgmWriterOptions* CGM_WriterOptions() { return &gOptions; }

CgmDriverContext* CGM_Context(OutputDriverRecord* d) {
  auto** slot = static_cast<CgmDriverContext**>(OUT_WriterArea(d));
  return slot ? *slot : nullptr;
}

int16_t CGM_FindProfileId(const char16_t* name) {
  if (!name) return 0;
  auto lower = [](char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; };
  for (size_t i = 0; i < std::size(kProfileNames); ++i) {
    const char16_t* a = kProfileNames[i];
    const char16_t* b = name;
    while (*a && *b && lower(*a) == lower(*b)) ++a, ++b;
    if (!*a && !*b) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

int16_t CGM_GetProfileId(const char16_t* name) {
  const int16_t id = CGM_FindProfileId(name);
  return id ? id : 1;
}

const char16_t* CGM_ProfileName(int16_t id) {
  return id >= 1 && static_cast<size_t>(id) <= std::size(kProfileNames) ? kProfileNames[id - 1] : nullptr;
}

const OutputWriterProcs* CGM_WriterProcs() {
  static constexpr OutputWriterProcs kProcs = {
      sizeof(CgmDriverContext*), Setup, Dispose, nullptr, nullptr, nullptr,
      // Fonts used only by text formats and callout styles are named too
      // when the preferences structure carries those.
      [](OutputDriverRecord* d) {
        const CgmDriverContext* c = CGM_Context(d);
        return c && CGM_WritesPreferencesStructure(c);
      },
      nullptr};
  return &kProcs;
}

void CGM_TakeImportProfileFields(const CgmImportProfileWriterFields& f) {
  if (f.scalingMode >= 0) gOptions.scalingMode = f.scalingMode;
  if (f.maxTextLength >= 0) gOptions.maxTextLength = f.maxTextLength;
  if (f.useAps >= 0) gOptions.useAps = f.useAps;
  if (f.jpegQuality >= 0) gOptions.jpegQuality = f.jpegQuality;
}
