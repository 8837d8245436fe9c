// feprint.cpp: printing a document: the print record, header and footer,
// the fitted scale, the bracket of changes made for the job, the sheets.
#include "engine/frontend/feprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/grobject.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/layers.h"
#include "engine/document/records/textattrs.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feview.h"
#include "engine/links/views/linkfollow.h"
#include "engine/links/views/viewports.h"
#include "engine/render/export/printtiles.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/print/osprint.h"

namespace {

// Drawing mode bit while the temporary header/footer layer is deleted.
constexpr uint32_t kDrawTemporaryObjects = 0x1000;
constexpr size_t kSettingsAt = 72, kInputSettingsAt = 84;

void DecodeStyle(const uint8_t* p, PrintTextStyle* s) {
  ENG_GetText(p, kPrintFontUnits, s->fontName);
  s->size = static_cast<int16_t>(ENG_GetU16(p + 128));
  s->style = ENG_GetU16(p + 130);
  s->alignment = static_cast<int16_t>(ENG_GetU16(p + 132));
  s->flags = ENG_GetU16(p + 134);
}

void EncodeStyle(const PrintTextStyle& s, uint8_t* p) {
  ENG_PutText(p, kPrintFontUnits, s.fontName);
  ENG_PutU16(p + 128, static_cast<uint16_t>(s.size));
  ENG_PutU16(p + 130, s.style);
  ENG_PutU16(p + 132, static_cast<uint16_t>(s.alignment));
  ENG_PutU16(p + 134, s.flags);
}

// The settings part (1,328 bytes), wherever a record carries it.
void DecodeSettings(const uint8_t* p, PrintRequestRecord* out) {
  ENG_GetText(p, kPrintTextUnits, out->headerText);
  ENG_GetText(p + 512, kPrintTextUnits, out->footerText);
  DecodeStyle(p + 1024, &out->headerStyle);
  DecodeStyle(p + 1160, &out->footerStyle);
  out->headerMinimum = ENG_GetF32(p + 1296);
  out->footerMinimum = ENG_GetF32(p + 1300);
  out->headerOffset = ENG_GetF32(p + 1304);
  out->footerOffset = ENG_GetF32(p + 1308);
  out->scale = ENG_GetF32(p + 1312);
  out->currentViewOnly = ENG_GetI32(p + 1316);
  out->useScale = ENG_GetI32(p + 1320);
  out->orientation = static_cast<int16_t>(ENG_GetU16(p + 1324));
}

bool HasText(const char16_t* t) { return t[0] != 0; }

// A finite number or the fallback: the record comes from another process.
double Finite(float v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

// The path or file name of the document for the placeholders.
std::u16string DocumentPath(const DocumentRecord* doc) {
  char16_t path[kFilePathChars] = {};
  GetDocFileName(doc, path);
  return path;
}

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The document's state that printing changes, put back when it ends.
struct PrintBracket {
  WindowRef window = 0;
  DocumentRecord* doc = nullptr;
  WindowPrefs prefs{};
  bool hasPrefs = false;
  double movedX = 0, movedY = 0;
  std::vector<uint8_t> printable;  // per layer, in list order
  GrObjectHandle headerFooterLayer = nullptr;
  int32_t clipFrameId = 0;         // the clip frames' id (current view only)
};

constexpr int32_t kMoveEverything = kMoveGeometry | kMoveFill | kMoveModelViews | kMoveAllLayers;

void MoveLayers(DocumentRecord* doc, double dx, double dy) {
  // Moves this small leave the drawing where it is: not worth a walk of it.
  if (std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01) return;
  ObjDocumentScope scope(doc);
  MoveObjectsInPlane(doc->objects.drawing, false, nullptr, kMoveEverything, dx, dy);
  // A rotated model turns about its centre, which moves with the drawing.
  if (doc->rotationInForce) {
    doc->rotationCentre[0] = float(doc->rotationCentre[0] + dx);
    doc->rotationCentre[1] = float(doc->rotationCentre[1] + dy);
  }
}

// The id the clip frames of the running print share; 0 while none.
int32_t gClipFrameId = 0;


// A closed outline without pen over x 0..width, y bottom..top.
GrObjectHandle NewClipFrame(double width, double bottom, double top) {
  const SegmentStyle none{kNoKey, 1, kNoKey};
  const FloatPoint3D p[5] = {{0, float(bottom), 0}, {float(width), float(bottom), 0},
                             {float(width), float(top), 0}, {0, float(top), 0}, {0, float(bottom), 0}};
  GrObjectHandle frame = NewLineObject(&p[0], &p[1], &none);
  for (int i = 2; i < 5 && frame; ++i)
    if (InsertPolylinePoint(&p[i], &none, frame, OBJ_PointCount(frame)) != 0) DeleteObject(&frame, nullptr, false);
  if (frame) RecomputeObjectBounds(frame);
  return frame;
}

// Printing the current view only: every layer's objects become the
// children of a frame over the drawing between the header and footer
// bands (add), so that nothing shows outside it; or they go back to their
// layers and the frames are deleted. The frames share one id, *id.
void ClipLayersToPrintArea(DocumentRecord* doc, bool add, int32_t* id, double headerBand,
                           double footerBand, double width, double height) {
  ObjDocumentScope scope(doc);
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next) {
    if (OBJ_Type(l) != GROBJ_LAYER) continue;
    GrObjectHandle frame = nullptr;
    if (add) {
      const GrObjectHandle members = OBJ_FirstChild(l);
      if (!members || !(frame = NewClipFrame(width, footerBand, height - headerBand))) continue;
      // The frame keeps its members in its side record: without room for
      // them the layer is printed unclipped, as without a frame.
      if (OBJ_ReserveChildren(frame) != kNoErr) {
        DeleteObject(&frame, nullptr, false);
        continue;
      }
      if (*id == 0) *id = OBJ_Header(frame)->id;
      OBJ_Header(frame)->id = *id;
      (void)OBJ_SetFirstChild(frame, members);
      for (GrObjectHandle c = members; c; c = OBJ_Header(c)->next) OBJ_Header(c)->parent = frame;
      OBJ_Header(frame)->parent = l;
      (void)OBJ_SetFirstChild(l, frame);
    } else {
      frame = OBJ_FirstChild(l);
      if (!frame || *id == 0 || OBJ_Header(frame)->id != *id) continue;
      const GrObjectHandle members = OBJ_TakeChildren(frame);
      (void)OBJ_SetFirstChild(l, members);
      for (GrObjectHandle c = members; c; c = OBJ_Header(c)->next) OBJ_Header(c)->parent = l;
      OBJ_Header(frame)->parent = nullptr;
      DeleteObject(&frame, nullptr, false);
    }
  }
  if (!add) *id = 0;
}

// Saves every layer's printable flag and makes it its visibility (save), or
// puts the saved flags back.
void SwapLayerPrintFlags(GrObjectHandle first, bool save, std::vector<uint8_t>* saved) {
  size_t i = 0;
  if (save) saved->clear();
  for (GrObjectHandle l = first; l; l = OBJ_Header(l)->next, ++i) {
    if (OBJ_Type(l) != GROBJ_LAYER) continue;
    auto* layer = OBJ_Rec<GrLayerObject>(l);
    if (save) {
      saved->resize(i + 1);
      (*saved)[i] = layer->printable;
      layer->printable = layer->visible;
    } else if (i < saved->size()) {
      layer->printable = (*saved)[i];
    }
  }
}

// The drawing's bounds: the visible area of the control (current view
// only) or every object of the document.
bool DrawingBounds(const PrintRequestRecord& rec, DocumentRecord* doc, FloatBounds* out) {
  if (rec.currentViewOnly) {
    const Rect& c = rec.header.client;
    return FE_VisibleArea(doc->prefs.window, c.right - c.left, c.bottom - c.top, out);
  }
  FloatBounds3D box;
  GetObjectTreeBounds(&box, doc->objects.drawing, 0);
  if (OBJ_BoundsEmpty(&box)) return false;
  *out = FloatBounds{box.minY, box.minX, box.maxY, box.maxX};
  return true;
}

// One header or footer text in the layer; false when it cannot be made.
bool MakeHeaderFooterText(GrObjectHandle layer, bool header, bool perSheet, double scale,
                          double x, double y, const PrintRequestRecord& rec, const DocumentRecord* doc) {
  char16_t text[kPrintTextUnits];
  std::memcpy(text, header ? rec.headerText : rec.footerText, sizeof text);
  text[kPrintTextUnits - 1] = 0;
  ExpandPrintPlaceholders(text, kPrintTextUnits, doc);
  const PrintTextStyle& style = header ? rec.headerStyle : rec.footerStyle;
  TextAttributes attrs;
  InitTextAttributes(&attrs);
  const int32_t font = FNT_GetFontID(style.fontName);
  if (font >= 0) attrs.styleInfo.style.fontId = static_cast<uint16_t>(font);
  attrs.styleInfo.style.face = style.style;
  // The document scales by the print scale: a text divided by it prints at
  // its nominal size.
  if (style.size > 0) attrs.styleInfo.style.size = static_cast<float>(style.size / scale);
  attrs.styleInfo.alignment = style.alignment == 1   ? kTEAlignCentre
                              : style.alignment == 2 ? kTEAlignRight
                                                     : kTEAlignLeft;
  attrs.hAlign = style.alignment == 1 ? 1 : style.alignment == 2 ? -1 : 0;
  // A header stands on its baseline at the foot of its band; a footer
  // hangs from the top of its band, so that neither reaches into the
  // drawing.
  attrs.vAlign = header ? 4 : 0;
  (void)perSheet;  // texts are made untransformed either way
  const FloatPoint3D at{static_cast<float>(x), static_cast<float>(y), 0};
  GrObjectHandle obj = NewTextObject(&at, nullptr, text, &attrs);
  if (!obj) return false;
  RecomputeObjectBounds(obj);
  AddToLayer(layer, obj);
  return true;
}

struct Bands {
  double sheetWidth, sheetHeight;  // mm on paper
  double header, footer;           // mm on paper
  double scale;                    // m
  double width, height;            // drawing extent as set for the job (mm)
  double padding;                  // added below to reach whole sheets
};

bool EverySheet(const PrintTextStyle& s, const PrintRequestRecord& rec) {
  return rec.useScale && (s.flags & kPrintEverySheet);
}

// Texts on every sheet of the grid, with the given scale.
bool PlaceHeaderFooterPerSheet(GrObjectHandle layer, const Bands& b, const PrintRequestRecord& rec,
                               const DocumentRecord* doc, double overlapX, double overlapY) {
  int32_t down = 0, across = 0;
  CountPrintTiles(&down, &across, doc);
  const double m = b.scale;
  // The tile maths counts the sheet in drawing millimetres.
  const double sheetW = b.sheetWidth / m, sheetH = b.sheetHeight / m;
  const double columnStep = sheetW - overlapX, rowStep = sheetH - overlapY;
  const bool header = HasText(rec.headerText) && EverySheet(rec.headerStyle, rec);
  const bool footer = HasText(rec.footerText) && EverySheet(rec.footerStyle, rec);
  double headerY = b.height + (Finite(rec.headerOffset) - b.header) / m;
  double footerY = b.height - sheetH - (Finite(rec.footerOffset) - b.footer) / m;
  for (int32_t row = 0; row < down; ++row) {
    double fy = footerY;
    if (row == down - 1 && !(rec.footerStyle.flags & kPrintPaddedToSheets))
      fy = (b.footer - Finite(rec.footerOffset)) / m;
    for (int32_t column = 0; column < across; ++column) {
      const double dx = column * columnStep;
      if (header && !MakeHeaderFooterText(layer, true, true, m,
                                          dx + AlignedX(rec.headerStyle.alignment, sheetW, overlapX),
                                          headerY, rec, doc))
        return false;
      if (footer && !MakeHeaderFooterText(layer, false, true, m,
                                          dx + AlignedX(rec.footerStyle.alignment, sheetW, overlapX),
                                          fy, rec, doc))
        return false;
    }
    headerY -= rowStep;
    footerY -= rowStep;
  }
  return true;
}

GrObjectHandle MakeHeaderFooterLayer(DocumentRecord* doc, const Bands& b,
                                     const PrintRequestRecord& rec,
                                     double overlapX, double overlapY) {
  const bool header = HasText(rec.headerText), footer = HasText(rec.footerText);
  if (!header && !footer) return nullptr;
  ObjDocumentScope scope(doc);
  GrObjectHandle layer = NewLayer(doc, kHeaderFooterLayerName);
  if (!layer) return nullptr;
  const double m = b.scale;
  bool ok = true;
  if (header && !EverySheet(rec.headerStyle, rec))
    ok = MakeHeaderFooterText(layer, true, false, m, AlignedX(rec.headerStyle.alignment, b.width, 0),
                              b.height + (Finite(rec.headerOffset) - b.header) / m, rec, doc);
  if (ok && footer && !EverySheet(rec.footerStyle, rec))
    ok = MakeHeaderFooterText(layer, false, false, m, AlignedX(rec.footerStyle.alignment, b.width, 0),
                              (b.footer - Finite(rec.footerOffset)) / m, rec, doc);
  // A text that failed stops the others; the job prints without them.
  if (ok && (EverySheet(rec.headerStyle, rec) || EverySheet(rec.footerStyle, rec)))
    PlaceHeaderFooterPerSheet(layer, b, rec, doc, overlapX, overlapY);
  return layer;
}

// Start the job, every sheet of the grid, end the job.
int PrintAllTiles(DocumentRecord* doc, Handle printer) {
  const int32_t count = CountPrintTiles(nullptr, nullptr, doc);
  DrawModeFlags |= kDrawPrinting;
  int status = OSP_StartDoc(printer);
  if (status == 0) {
    for (int32_t i = 1; i <= count; ++i) {
      // A sheet whose page will not start is skipped; its page is ended all
      // the same so that the job stays in step.
      if (OSP_StartPage(printer) == 0 && OSP_OpenPrintPort(printer) == 0) PrintTile(doc, i);
      OSP_EndPage(printer);
    }
    status = OSP_EndDoc(printer);
  }
  OSP_ClosePrintPort(printer);
  DrawModeFlags &= ~kDrawPrinting;
  return status;
}

int16_t RoundPercent(double v) {
  const double r = std::round(v);
  return static_cast<int16_t>(std::clamp(r, 1.0, 32767.0));
}

bool ShowPageView(DocumentRecord* doc, const char16_t* prefix, int32_t n) {
  std::u16string key = prefix;
  for (char c : std::to_string(n)) key += static_cast<char16_t>(c);
  ViewPortHeader* entry = FindViewPortByKey(doc->viewPortList, key.c_str());
  if (!entry) return false;
  LK_ApplyViewPort(doc, entry);
  return true;
}

Handle GetPrinter(bool* dialogShown) {
  Handle printer = nullptr;
  *dialogShown = false;
  if (FE_GetPrefs()->useDefaultPrinter) {
    OSP_NewDefaultPrintRecord(&printer);
  } else {
    *dialogShown = true;
    OSP_NewPrintRecordByDialog(&printer);
  }
  return printer;
}

int32_t PrintRequest(const FE_Request& request) {
  const WindowRef window = request.header.docWindow;
  if (!FE_RequestLive(request)) return kEngRequestNothing;
  PrintRequestRecord rec;
  FE_DecodePrintRecord(request.record, &rec);
  rec.header = request.header;
  FE_PrintWithPrinter(window, request.doc, &rec, request.code == EngMsgPrintMenu);
  return 0;
}

// What printing the pages changes and puts back: the view (each page is
// shown by its view port), the layers' states the view ports set, and the
// drawing's place. The tiles count from the page area's corner at the
// origin, while the objects keep the coordinates their file gave them (the
// view shows the drawing from its extent's corner): for the job the drawing
// is moved so that the corner lies at the origin, as a print of the view
// moves it, and back afterwards.
class PageJobScope {
 public:
  PageJobScope(WindowRef window, DocumentRecord* doc) : window_(window), doc_(doc) {
    prefs_ = doc->prefs.window;
    hasPrefs_ = true;
    const FloatBounds3D& e = prefs_.extent;
    if (hasPrefs_ && e.maxX > e.minX && e.maxY > e.minY && std::isfinite(e.minX) &&
        std::isfinite(e.minY) && std::fabs(e.minX) < 1e6 && std::fabs(e.minY) < 1e6) {
      movedX_ = -e.minX;
      movedY_ = -e.minY;
    }
    for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next) {
      if (OBJ_Type(l) != GROBJ_LAYER) continue;
      const GrLayerObject* r = OBJ_Rec<GrLayerObject>(l);
      layers_.push_back(Layer{l, r->visible, r->locked, r->printable, r->exportable, r->active});
    }
    MoveLayers(doc, movedX_, movedY_);
  }
  ~PageJobScope() {
    MoveLayers(doc_, -movedX_, -movedY_);
    ObjDocumentScope scope(doc_);
    for (const Layer& k : layers_) {
      ShowLayer(k.visible ? 1 : 0, doc_, k.layer);
      LockLayer(k.locked ? 1 : 0, doc_, k.layer);
      OBJ_Rec<GrLayerObject>(k.layer)->locked = k.locked;
      OBJ_Rec<GrLayerObject>(k.layer)->printable = k.printable;
      SetLayerExportable(doc_, k.exportable ? 1 : 0, k.layer);
      if (k.active) SetActiveLayer(doc_, k.layer);
    }
    if (hasPrefs_) SetDocWindowPrefs(doc_, &prefs_);
    LoadDocViewGlobals(GetDocumentRecord(window_));
  }
  PageJobScope(const PageJobScope&) = delete;
  PageJobScope& operator=(const PageJobScope&) = delete;

 private:
  struct Layer {
    GrObjectHandle layer;
    uint8_t visible, locked, printable, exportable, active;
  };
  WindowRef window_;
  DocumentRecord* doc_;
  WindowPrefs prefs_{};
  bool hasPrefs_ = false;
  double movedX_ = 0, movedY_ = 0;
  std::vector<Layer> layers_;
};

}  // namespace

void FE_DecodePrintRecord(const uint8_t* in, PrintRequestRecord* out) {
  std::memset(out, 0, sizeof *out);
  ENG_DecodeHeader(in, &out->header);
  DecodeSettings(in + kSettingsAt, out);
}

void FE_EncodePrintRecord(const PrintRequestRecord& in, uint8_t* out) {
  std::memset(out, 0, kEngPrintSize);
  EngRequestHeader h = in.header;
  h.recordSize = kEngPrintSize;
  h.kind = EngKindPrint;
  ENG_EncodeHeader(h, out);
  uint8_t* p = out + kSettingsAt;
  ENG_PutText(p, kPrintTextUnits, in.headerText);
  ENG_PutText(p + 512, kPrintTextUnits, in.footerText);
  EncodeStyle(in.headerStyle, p + 1024);
  EncodeStyle(in.footerStyle, p + 1160);
  ENG_PutF32(p + 1296, in.headerMinimum);
  ENG_PutF32(p + 1300, in.footerMinimum);
  ENG_PutF32(p + 1304, in.headerOffset);
  ENG_PutF32(p + 1308, in.footerOffset);
  ENG_PutF32(p + 1312, in.scale);
  ENG_PutI32(p + 1316, in.currentViewOnly);
  ENG_PutI32(p + 1320, in.useScale);
  ENG_PutU16(p + 1324, static_cast<uint16_t>(in.orientation));
}

void FE_DefaultPrintRecord(const EngRequestHeader& header, PrintRequestRecord* out) {
  std::memset(out, 0, sizeof *out);
  out->header = header;
  out->orientation = 1;
  out->headerStyle.size = out->footerStyle.size = 10;
}

void ExpandPrintPlaceholders(char16_t* text, size_t capacity, const DocumentRecord* doc) {
  if (!text || capacity == 0) return;
  const std::u16string in = text;
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != u'$') {
      out += in[i];
      continue;
    }
    const std::u16string word = in.substr(i + 1, 4);
    if (word == u"PATH") {
      out += DocumentPath(doc);
    } else if (word == u"NAME") {
      out += FileNameOf(DocumentPath(doc));
    } else if (word == u"DATE" || word == u"TIME") {
      char16_t t[kOSDateTextChars] = {};
      if (word == u"DATE")
        OS_GetDateText(t);
      else
        OS_GetTimeText(t);
      out += t;
    } else if (word == u"PAGE") {
      // A page number has no meaning for one drawing cut into sheets: the
      // word goes with what introduces it ("p.", "- ").
      out.erase(out.size() - std::min<size_t>(2, out.size()));
    } else {
      continue;  // the dollar sign alone goes
    }
    i += 4;
  }
  const size_t n = std::min(out.size(), capacity - 1);
  std::memcpy(text, out.data(), n * sizeof(char16_t));
  text[n] = 0;
}

double AlignedX(int32_t alignment, double width, double margin) {
  if (alignment == 2) return width - margin;
  if (alignment == 1) return width / 2;
  return margin;
}

double HeaderFooterHeight(const PrintRequestRecord& rec, bool header) {
  const PrintTextStyle& s = header ? rec.headerStyle : rec.footerStyle;
  FontMeasureState saved;
  GPort port = FNT_BeginMeasure(&saved);
  int32_t font = FNT_GetFontID(s.fontName);
  if (font < 0) font = 0;
  OSG_SetFont(static_cast<int16_t>(font), std::max<int16_t>(s.size, 1), s.style);
  FloatPoint3D metrics{};
  const bool ok = FNT_GetPortFontMetrics(&metrics);
  FNT_EndMeasure(&saved, port);
  // The size is taken as pixels of a screen at 100 %.
  const double text = ok ? (metrics.x + metrics.y) / MAP_GetScreenScale() : 0;
  return text + Finite(header ? rec.headerOffset : rec.footerOffset);
}

int PrintDocument(WindowRef window, DocumentRecord* doc, PrintRequestRecord* rec, Handle printer) {
  PrintSettings settings;
  if (!doc) return kErrBadArg;
  if (OSP_GetPrintSettings(&settings, printer) != 0) return kErrPrinter;
  if (rec->footerStyle.flags & kPrintEverySheet) rec->footerStyle.flags |= kPrintPaddedToSheets;

  // The sheet on paper, in millimetres.
  const double s = settings.scale > 0 ? settings.scale : 100;
  Rect sheetRect;
  GetPrintSheetRect(doc, &sheetRect);
  Bands b{};
  b.sheetWidth = std::round(sheetRect.right * s / 100) / kPointsPerMm;
  b.sheetHeight = std::round(sheetRect.bottom * s / 100) / kPointsPerMm;
  if (HasText(rec->headerText))
    b.header = std::max(HeaderFooterHeight(*rec, true), Finite(rec->headerMinimum));
  if (HasText(rec->footerText))
    b.footer = std::max(HeaderFooterHeight(*rec, false), Finite(rec->footerMinimum));

  FloatBounds drawing{};
  if (!DrawingBounds(*rec, doc, &drawing)) drawing = FloatBounds{0, 0, 1, 1};
  const double dw = std::max<double>(drawing.maxX - drawing.minX, 0.01);
  const double dh = std::max<double>(drawing.maxY - drawing.minY, 0.01);

  if (rec->useScale) {
    b.scale = rec->scale > 0 && std::isfinite(rec->scale) ? rec->scale / 100.0 : s / 100.0;
  } else {
    const double fit = std::min((b.sheetHeight - b.header - b.footer) / dh, b.sheetWidth / dw);
    b.scale = std::floor(fit * 100) / 100;
  }
  // A header and footer that leave no room, or a drawing too large for a
  // hundredth, still print at the smallest scale a printer takes.
  if (!(b.scale >= 0.01)) b.scale = 0.01;
  const double m = b.scale;

  PrintBracket keep;
  keep.window = window;
  keep.doc = doc;
  keep.prefs = doc->prefs.window;
  keep.hasPrefs = true;
  WindowPrefs p = keep.prefs;
  b.width = dw;
  b.height = dh + (b.header + b.footer) / m;
  if (rec->footerStyle.flags & kPrintPaddedToSheets) {
    // Whole sheets, so that the footer of the last row sits where the
    // others do.
    const double sheetH = b.sheetHeight / m, step = sheetH - p.value6;
    double padded = sheetH;
    if (step > 0.001)
      while (padded < b.height - 1e-6) padded += step;
    b.padding = std::max(0.0, padded - b.height);
    b.height = padded;
  }
  p.extentX = static_cast<float>(b.width);
  p.extentY = static_cast<float>(b.height);
  SetDocWindowPrefs(doc, &p);
  LoadDocViewGlobals(doc);

  keep.movedX = -drawing.minX;
  keep.movedY = b.footer / m - drawing.minY + b.padding;
  MoveLayers(doc, keep.movedX, keep.movedY);
  if (rec->currentViewOnly) {
    ClipLayersToPrintArea(doc, true, &keep.clipFrameId, b.header / m, b.footer / m, b.width, b.height);
    gClipFrameId = keep.clipFrameId;
  }
  keep.headerFooterLayer = MakeHeaderFooterLayer(doc, b, *rec, p.value5, p.value6);

  int16_t previousScale = settings.scale;
  OSP_SetPrintScale(printer, RoundPercent(m * 100));
  SwapLayerPrintFlags(doc->objects.drawing, true, &keep.printable);
  const int status = PrintAllTiles(doc, printer);
  SwapLayerPrintFlags(doc->objects.drawing, false, &keep.printable);
  OSP_SetPrintScale(printer, previousScale);

  // Everything back as it was.
  if (keep.headerFooterLayer) {
    DrawModeFlags |= kDrawTemporaryObjects;
    DeleteLayer(keep.headerFooterLayer, doc);
    DrawModeFlags &= ~kDrawTemporaryObjects;
  }
  MoveLayers(doc, -keep.movedX, -keep.movedY);
  if (keep.hasPrefs) SetDocWindowPrefs(doc, &keep.prefs);
  LoadDocViewGlobals(doc);
  ClipLayersToPrintArea(doc, false, &keep.clipFrameId, 0, 0, 0, 0);
  gClipFrameId = 0;
  return status;
}

int PrintPagesFitted(WindowRef window, DocumentRecord* doc, Handle printer) {
  PrintSettings settings;
  if (!doc) return kErrBadArg;
  if (OSP_GetPrintSettings(&settings, printer) != 0) return kErrPrinter;
  const double s = settings.scale > 0 ? settings.scale : 100;
  Rect sheetRect;
  GetPrintSheetRect(doc, &sheetRect);
  const double sheetW = std::round(sheetRect.right * s / 100);
  const double sheetH = std::round(sheetRect.bottom * s / 100);
  const WindowPrefs p = doc->prefs.window;
  const double w = std::max(1.0, std::round(Finite(p.extentX) * kPointsPerMm));
  const double h = std::max(1.0, std::round(Finite(p.extentY) * kPointsPerMm));
  const double scale = std::floor(std::min(sheetW / w, sheetH / h) * 100);
  const int16_t previousScale = settings.scale;
  OSP_SetPrintScale(printer, RoundPercent(scale));
  PageJobScope keep(window, doc);
  DrawModeFlags |= kDrawPrinting;
  int status = OSP_StartDoc(printer);
  if (status == 0) {
    // Documents made in German name their page views so.
    const char16_t* prefix =
        FindViewPortByKey(doc->viewPortList, u"Seite 1") ? u"Seite " : u"Page ";
    const int32_t last = std::max(1, CountLayers(doc) - 2);
    for (int32_t n = 1; n <= last; ++n) {
      ShowPageView(doc, prefix, n);
      if (OSP_StartPage(printer) == 0 && OSP_OpenPrintPort(printer) == 0) PrintTile(doc, 1);
      OSP_EndPage(printer);
    }
    status = OSP_EndDoc(printer);
  }
  OSP_ClosePrintPort(printer);
  DrawModeFlags &= ~kDrawPrinting;
  OSP_SetPrintScale(printer, previousScale);
  return status;
}

int FE_PrintWithPrinter(WindowRef window, DocumentRecord* doc, PrintRequestRecord* rec, bool allPages) {
  if (!doc) return kErrBadArg;
  // The busy word tells the control that a long job runs; the page
  // printing of a multi-page document goes without it.
  std::unique_ptr<FE_BusyScope> busy;
  if (!allPages) busy = std::make_unique<FE_BusyScope>();
  bool dialogShown = false;
  Handle printer = GetPrinter(&dialogShown);
  // No printer (none configured, or the dialog was cancelled): nothing to do.
  if (!printer) return 0;
  Handle previousSetup = doc->pageSetup;
  doc->pageSetup = printer;
  int status;
  if (allPages) {
    OSP_SetOrientation(printer, 2);
    status = PrintPagesFitted(window, doc, printer);
  } else {
    if (rec->orientation == 1 || rec->orientation == 2) OSP_SetOrientation(printer, rec->orientation);
    status = PrintDocument(window, doc, rec, printer);
  }
  // Printing draws and lays out, never closes: the record is still the
  // window's.
  QOR_ASSERT(doc == GetDocumentRecord(window));
  doc->pageSetup = previousSetup;
  OSP_DisposePrintRecord(printer);
  busy.reset();
  if (dialogShown && !allPages) PostDocRedraw(window, doc, false);
  return status;
}

int32_t PrintFromClickRecord(const uint8_t* input, uint32_t count) {
  if (!input || count < kInputSettingsAt + kEngPrintSettingsSize) return kEngRequestNothing;
  PrintRequestRecord rec;
  std::memset(&rec, 0, sizeof rec);
  ENG_DecodeHeader(input, &rec.header);
  DecodeSettings(input + kInputSettingsAt, &rec);
  if (!FE_IsLiveDocument(rec.header.docWindow)) return kEngRequestNothing;
  FE_PrintWithPrinter(rec.header.docWindow, FE_ResolveDocument(rec.header.docWindow), &rec, false);
  return 0;
}

bool FE_IsPrintClipFrame(GrObjectHandle obj) {
  return gClipFrameId != 0 && (DrawModeFlags & kDrawPrinting) && OBJ_Type(obj) == GROBJ_POLYLINE &&
         OBJ_FirstChild(obj) && OBJ_Header(obj)->id == gClipFrameId;
}

std::span<const FE_RequestEntry> FE_PrintRequests() {
  static constexpr FE_RequestEntry kTable[] = {
      {EngMsgPrint, PrintRequest},
      {EngMsgPrintMenu, PrintRequest},
  };
  return kTable;
}
