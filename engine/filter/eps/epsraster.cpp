// epsraster.cpp: raster objects as image operators with their pixels in
// hexadecimal, in the newer raster form or as an embedded image document of
// the older writer set, and pattern fills as pictures of their tiles
// clipped by the object's outline.
//
// The image fills the raster's box, as the engine draws it: the pixel size
// on the page is the box divided by the pixel count, so a raster whose
// stored resolution disagrees with its box still lands where it is seen.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/document/records/docprefs.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/document.h"
#include "engine/render/export/exportpictures.h"
#include "engine/filter/eps/epsinternal.h"
#include "qor_common/print/osprint.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

constexpr double kPointsPerMm = 2.8346457;
// Pictures of fills are drawn at two pixels a point: fine enough that the
// tile's lines and pixels keep their places on a page.
constexpr double kFillImageDpi = 144;

std::string Num(double v) { return AI_FormatNumber(v); }

// The raster's extent with its minimum corner at its position.
FloatBounds PlacedBounds(const GrRasterObject* r) {
  const float w = r->box.maxX - r->box.minX, h = r->box.maxY - r->box.minY;
  return FloatBounds{r->position.y, r->position.x, r->position.y + h, r->position.x + w};
}

// A raster's pixels as the file can take them (1-bit, 8-bit grey and
// 24-bit RGB as they are, others as 24-bit copies), their count and the
// raster's place.
struct RasterPixels {
  PixMap pm = nullptr;
  bool owned = false;
  int32_t w = 0, h = 0;
  FloatBounds at{};
  RasterPixels() = default;
  RasterPixels(const RasterPixels&) = delete;
  RasterPixels& operator=(const RasterPixels&) = delete;
  ~RasterPixels() {
    if (owned) PM_DisposePixMap(&pm);
  }
};
int WritablePixels(const GrRasterObject* r, RasterPixels* out) {
  const int type = PM_GetPixelType(r->pixmap);
  out->pm = r->pixmap;
  if (type != kPixelTypeBilevel && type != kPixelTypeGray && type != kPixelTypeRGB24) {
    // The copy replaces (and would dispose) what its destination holds.
    out->pm = nullptr;
    if (int s = PM_DuplicatePixMap(kPixelTypeRGB24, &out->pm, r->pixmap)) return s;
    out->owned = true;
  }
  Rect pixels{};
  PM_GetBounds(out->pm, &pixels);
  out->w = pixels.right - pixels.left;
  out->h = pixels.bottom - pixels.top;
  out->at = PlacedBounds(r);
  return kNoErr;
}

// The rows from top to bottom, each (columns x bits + 7) / 8 bytes as
// upper-case hexadecimal, 32 bytes a line behind the prefix. The maps of 1
// and 8 bits keep white at 0, the file at the top of the range.
int WritePixelRows(EpsContext* c, PixMap pm, const char* prefix) {
  static const char kHex[] = "0123456789ABCDEF";
  Rect b{};
  PM_GetBounds(pm, &b);
  const int32_t columns = b.right - b.left, rows = b.bottom - b.top;
  const int bits = PM_GetPixelSize(pm);
  const int type = PM_GetPixelType(pm);
  const bool invert = type == kPixelTypeBilevel || type == kPixelTypeGray;
  const int32_t rowBytes = PM_GetRowBytes(pm);
  const int32_t used = (columns * bits + 7) / 8;
  const uint8_t* data = PM_GetPixMapBits(pm);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = data + int64_t(y) * rowBytes;
    for (int32_t at = 0; at < used; at += 32) {
      std::string line = prefix;
      for (int32_t i = at; i < std::min(used, at + 32); ++i) {
        const uint8_t v = invert ? uint8_t(255 - row[i]) : row[i];
        line += kHex[v >> 4];
        line += kHex[v & 15];
      }
      if (int s = AI_WriteLine(c, line)) return s;
    }
  }
  return kNoErr;
}

int WriteRaster5(EpsContext* c, const GrRasterObject* r, const RasterPixels& px) {
  int s = kNoErr;
  PixMap pm = px.pm;
  const int32_t w = px.w, h = px.h;
  const FloatBounds& at = px.at;
  const double sx = w > 0 ? (at.maxX - at.minX) * c->d->scale / w : 0;
  const double sy = h > 0 ? (at.maxY - at.minY) * c->d->scale / h : 0;
  // A one-bit map with a transparent colour paints its set pixels only, in
  // the document's second colour.
  const bool mask = PM_GetTransparency(r->pixmap) != 0 && PM_GetPixelSize(pm) == 1;
  if (mask) s = AI_SetColor(c, ColorSpec{{0, 0, 0, 0}, 2, 1.0f}, false);
  const int bits = PM_GetPixelSize(pm) < 24 ? PM_GetPixelSize(pm) : 8;
  const bool grey = PM_GetPixelType(pm) != kPixelTypeRGB24;
  if (s == kNoErr) s = AI_WriteLines(c, {"%AI5_File:", "%AI5_BeginRaster", "() 1 XG"});
  if (s == kNoErr) {
    AI_AppendPoint(c, at.minX, at.maxY);
    const std::string corner = c->line;
    c->line.clear();
    char tail[160];
    std::snprintf(tail, sizeof tail, " ] 0 0 %d %d %d %d %d %s %d", int(w), int(h), int(w), int(h), bits,
                  grey ? "1 0 0 0" : "3 0 0 0", mask ? 1 : 0);
    s = AI_WriteLine(c, "[ " + Num(sx) + " 0 0 " + Num(sy) + " " + corner + tail);
  }
  if (s == kNoErr) s = AI_WriteLine(c, "XI");
  if (s == kNoErr) s = WritePixelRows(c, pm, "%");
  if (s == kNoErr) s = AI_WriteLines(c, {"%AI5_EndRaster", "N"});
  return s;
}

// Whole points, half away from zero.
long RoundPoints(double mm) { return std::lround(mm * kPointsPerMm); }

// The older set places an image as a document of its own inside the file.
int WriteRaster3(EpsContext* c, const GrRasterObject* r, const RasterPixels& px) {
  int s = kNoErr;
  PixMap pm = px.pm;
  const int32_t w = px.w, h = px.h;
  const FloatBounds& at = px.at;
  const double width = at.maxX - at.minX, height = at.maxY - at.minY;
  // The embedded document draws its picture over (0, 0, width, height) in
  // points; the placing matrix takes that box to the page.
  const double k = c->d->scale / kPointsPerMm;
  AI_AppendPoint(c, at.minX, at.minY);
  const std::string corner = c->line;
  c->line.clear();
  const std::string box = "0 0 " + std::to_string(RoundPoints(width)) + " " + std::to_string(RoundPoints(height));
  if (s == kNoErr) s = AI_WriteLine(c, "[" + Num(k) + " 0 0 " + Num(k) + " " + corner + "] " + box);
  std::string title;
  if (const FileRecord* f = c->d->outputFile; f && f->name[0]) title = EPS_Ansi(f->name);
  const std::string name = AI_FormatPSString(title + "1");
  if (s == kNoErr) s = AI_WriteLine(c, name + "`");
  if (s == kNoErr) s = AI_WriteLine(c, "%%BeginDocument: " + name);
  if (s == kNoErr) s = AI_WriteLines(c, {"%!PS-Adobe-3.0", "%%Creator: (QorDraw 7.3)"});
  if (s == kNoErr) s = AI_WriteLine(c, "%%Title: " + name);
  if (s == kNoErr) s = AI_WriteLine(c, "%%BoundingBox: " + AI_FormatBoundingBox(0, 0, width, height, kPointsPerMm, 0, 0));
  if (s == kNoErr)
    s = AI_WriteLines(c, {"%%EndComments", "%%BeginProlog", "%%EndProlog", "%%BeginSetup", "%%EndSetup",
                          "gsave", "6 dict begin"});
  const int bits = PM_GetPixelSize(pm) == 1 || PM_GetPixelSize(pm) == 8 ? PM_GetPixelSize(pm) : 8;
  const bool colour = PM_GetPixelType(pm) == kPixelTypeRGB24;
  const long buffer = (long(w) * (colour ? 3 : 1) * bits + 7) / 8;
  // The picture's own scale: its pixels over the box, whatever the stored
  // resolution says.
  const double xs = w > 0 ? RoundPoints(width) / double(w) : 1, ys = h > 0 ? RoundPoints(height) / double(h) : 1;
  for (const std::string& l :
       {"/buffer " + std::to_string(buffer) + " string def", "/rows " + std::to_string(h) + " def",
        "/cols " + std::to_string(w) + " def", "/bits " + std::to_string(bits) + " def",
        "/resolution " + std::to_string(int(r->hRes)) + " def",
        std::string("/beginimage {cols rows bits [cols 0 0 rows neg 0 rows] {currentfile buffer readhexstring pop}"),
        std::string(colour ? "false 3 colorimage" : "image"), std::string("} def"),
        "cols " + Num(xs) + " mul rows " + Num(ys) + " mul scale", std::string("beginimage")})
    if (s == kNoErr) s = AI_WriteLine(c, l);
  if (s == kNoErr) s = WritePixelRows(c, pm, "");
  if (s == kNoErr) s = AI_WriteLines(c, {"end", "grestore", "", "%%EndDocument", "~"});
  return s;
}

// A pattern tile's layers are strings of operators: an image there could
// not read its pixels from the file, so a tile's raster is not drawn.
int DrawRaster(OutputDriverRecord* d, GrObjectHandle obj) {
  EpsContext* c = EPS_Context(d);
  return c->patternMode != 0 ? kNoErr : AI_WriteRaster(c, obj);
}

const PatternEntry* PatternOf(const DocTables* t, int32_t key) {
  const int32_t at = FindPatternByKey(t, key);
  if (at < 0 || !t->patterns) return nullptr;
  return static_cast<const PatternEntry*>(SL_HandleData(t->patterns)) + at;
}


}  // namespace

int AI_WriteRaster(EpsContext* c, GrObjectHandle raster) {
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(raster);
  if (!r->pixmap) return kNoErr;
  RasterPixels px;
  if (int s = WritablePixels(r, &px)) return s;
  return EPS_Version3(c) ? WriteRaster3(c, r, px) : WriteRaster5(c, r, px);
}

namespace {

// A raster anywhere in the list, children included.
bool HoldsRaster(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_Type(o) == GROBJ_RASTER && OBJ_Rec<GrRasterObject>(o)->pixmap) return true;
    if (HoldsRaster(OBJ_FirstChild(o))) return true;
  }
  return false;
}

const HatchingEntry* HatchingOf(const DocTables* t, int32_t key) {
  const int32_t at = FindHatchingByKey(t, key);
  if (at < 0 || !t->hatchings) return nullptr;
  return static_cast<const HatchingEntry*>(SL_HandleData(t->hatchings)) + at;
}

}  // namespace

bool AI_FillNeedsImage(EpsContext* c, const FillSpec& fill) {
  if (fill.kind == kFillHatching) {
    const HatchingEntry* h = HatchingOf(&c->d->tables, fill.key);
    return h && HoldsRaster(h->objects);
  }
  if (fill.kind == kFillPattern) {
    const PatternEntry* p = PatternOf(&c->d->tables, fill.key);
    return p && HoldsRaster(p->objects);
  }
  return false;
}

int AI_RenderFillImage(EpsContext* c, GrObjectHandle obj, PixMap* out, FloatBounds* area) {
  *out = nullptr;
  DocumentRecord* doc = c->d->document ? DOC_Record(c->d->document) : nullptr;
  return EXP_RenderFillImage(doc, obj, kFillImageDpi, out, area);
}

int AI_WriteFillImage(EpsContext* c, PixMap pm, const FloatBounds& area) {
  const FloatPoint3D at{area.minX, area.minY, 0};
  const FloatBounds box{0, 0, area.maxY - area.minY, area.maxX - area.minX};
  GrObjectHandle image = NewRasterObject(&at, &box, 0, 0, kPixelTypeRGB24, kFillImageDpi, kFillImageDpi);
  // A picture that cannot be made leaves the fill out, the export goes on.
  if (!image) {
    PM_DisposePixMap(&pm);
    return kNoErr;
  }
  auto* r = OBJ_Rec<GrRasterObject>(image);
  PM_DisposePixMap(&r->pixmap);
  r->pixmap = pm;
  RecomputeObjectBounds(image);
  const int s = AI_WriteRaster(c, image);
  DeleteObject(&image, nullptr, false);
  return s;
}

void EPS_InstallRasterSlots(OutputWriterSlots* s) { s->drawRaster = DrawRaster; }

int AI_Write3DObjectAsRaster(EpsContext* c, GrObjectHandle group) {
  PrintSettings print{};
  const DocumentRecord* doc = OUT_WindowDocument(c->d);
  Handle setup = doc ? doc->pageSetup : nullptr;
  double resolution = 72;
  if (setup && OSP_GetPrintSettings(&print, setup) == kNoErr && print.scale > 100) resolution = 72.0 * print.scale / 100;
  GrObjectHandle raster = EXP_RenderModelToRaster(DOC_Record(c->d->document), group, resolution);
  // A scene that cannot be pictured is left out; the print goes on.
  if (!raster) return kNoErr;
  const int s = AI_WriteRaster(c, raster);
  DeleteObject(&raster, nullptr, false);
  return s;
}
