// nativeobjects.cpp: the records of objects that are more than geometry:
// text blocks (0xF911), raster images (0xF912) and callouts (0xF914)
// (nativerecords.h).
//
// A text block stores its placement and frame, then its styled text in the
// text engine's own format, each run with its colours. An image stores its
// placement and pixel size, then its pixels: PNG-coded as this writer
// makes them (coding 2), or TIFF-coded in older files (coding 1: a length,
// then TIFF data whose offsets are positions in the file). A callout stores only the values
// in which it departs from its callout style, then its parts (leader, text,
// shape) as a nested list; after reading, every value that equals the
// style's becomes "as the style" again.
#include <cmath>
#include <cstring>

#include "engine/document/model/callout.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/textobject.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativerecords.h"
#include "engine/filter/png/pngfilter.h"
#include "engine/filter/rasterfilter.h"
#include "engine/filter/tiff/tiffread.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"

#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

// Image codings.
constexpr uint16_t kCodingNone = 0;
constexpr uint16_t kCodingTiff = 1;
constexpr uint16_t kCodingPng = 2;
constexpr uint16_t kCodingWhiteTransparent = 0x100;

// The line-end bytes every text, image and callout has.
void FixedLineEnds(GrObjectHandle obj) {
  uint8_t* e = OBJ_Draw(obj)->lineEnds;
  e[kLineCap] = 1, e[kLineJoin] = 0, e[kLineMiter] = 4, e[kLineOverprint] = 0;
}

// ---- text blocks --------------------------------------------------------------------------------

// The record keeps all sixteen matrix values (the object keeps them
// compactly: OBJ_GetTextMatrix16) and the alignment codes in 16 bits each
// (the object in a byte each).
template <class IO, class T, class F, class M>
void TextFieldsShape(IO& io, T& t, int16_t& hAlign, int16_t& vAlign, F& frame, M& matrix) {
  io.reals(&t.position.x, 3);
  for (auto& v : matrix) io.realOf64(v);
  io.u16(reinterpret_cast<uint16_t&>(hAlign));
  io.u16(reinterpret_cast<uint16_t&>(vAlign));
  io.real(t.textValue);
  io.real(frame.frameLineWidth);
  io.color(frame.frameOutline);
  io.color(frame.frameFill);
  io.real(frame.frameWidth);
  io.real(frame.frameHeight);
  io.u8(frame.frameKind);
  io.u8(frame.frameFollowsBox);
}

// ---- images -------------------------------------------------------------------------------------

float ExtentOf(int32_t pixels, float resolution) {
  return resolution > 0 ? static_cast<float>(pixels * 25.4 / resolution) : 0.0f;
}

// The resolution at which `pixels` pixels span `extent` millimetres: the
// f32 from which a reader derives that extent, or the nearest to it (the
// few values around it are tried). Images scaled in the drawing keep their
// size so also where the exact words below are not read.
float ResolutionForExtent(int32_t pixels, float extent, float resolution) {
  if (pixels <= 0 || !(extent > 0)) return resolution;
  const float guess = static_cast<float>(pixels * 25.4 / extent);
  float up = guess, down = guess;
  for (int i = 0; i < 16; ++i) {
    if (ExtentOf(pixels, up) == extent) return up;
    if (ExtentOf(pixels, down) == extent) return down;
    up = std::nextafter(up, 1e30f);
    down = std::nextafter(down, 0.0f);
  }
  return guess;
}

// The size of an image in the drawing follows from its pixels and
// resolutions, but only to the nearest step the f32 resolutions allow. The
// writer keeps the exact size in the two words the format leaves unused
// (their f32 bits); the reader takes them when they agree with the size the
// resolutions give (files of other writers hold other values there).
float ExactExtent(int32_t stored, float derived) {
  float v = 0;
  std::memcpy(&v, &stored, 4);
  return std::isfinite(v) && v > 0 && std::fabs(v - derived) <= 0.01f * derived ? v : derived;
}
int32_t ExtentWord(float extent) {
  int32_t w = 0;
  std::memcpy(&w, &extent, 4);
  return w;
}

// The decoded map in the pixel type the record names.
int GiveStoredType(PixMap* pm, int16_t depth) {
  const int now = PM_GetPixelType(*pm);
  if (now == depth || PM_PixelSizeOfType(depth) == 0) return kNoErr;
  if (now == kPixelTypeIndexed && depth == kPixelTypeGray) {
    PM_Record(*pm)->pixelType = kPixelTypeGray;  // the same bytes; the table came with them
    return kNoErr;
  }
  if (now != kPixelTypeRGB24 || (depth != kPixelTypeRGB16 && depth != kPixelTypeARGB32)) return kNoErr;
  PixMap converted = nullptr;
  const int st = PM_DuplicatePixMap(depth, &converted, *pm);
  if (st != kNoErr) return st == kErrMemory ? kErrMemory : kErrBadFile;
  PM_DisposePixMap(pm);
  *pm = converted;
  return kNoErr;
}

// ---- callouts -------------------------------------------------------------------------------------

constexpr int32_t kCalloutTextChars = 64;  // 63 characters kept

int ReadCalloutText(NatIn& in, char16_t* field) {
  Handle text = nullptr;
  in.fail(ReadNativeString(in.wide(), in.file(), &text));
  if (!in.ok()) return in.status();
  const auto* t = static_cast<const char16_t*>(SL_HandleData(text));
  // An empty text leaves the style's.
  if (t && t[0]) {
    int32_t n = 0;
    for (; n < kCalloutTextChars - 1 && t[n]; ++n) field[n] = t[n];
    field[n] = 0;
  }
  SL_DisposeHandle(text);
  return kNoErr;
}

void WriteCalloutText(NatOut& out, const char16_t* field) {
  char16_t text[kCalloutTextChars] = {};
  for (int32_t i = 0; i < kCalloutTextChars - 1 && field[i]; ++i) text[i] = field[i];
  out.fail(WriteNativeString(out.file(), text, out.wide()));
}

}  // namespace


// ---- information nodes and placed files ----------------------------------------------------------

int ReadInfoNodeRecord(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  int32_t id = 0;
  Handle text = nullptr;
  int st = OS_ReadLongBE(s->file, &id);
  if (st == kNoErr) st = ReadNativeString(s->wide != 0, s->file, &text);
  if (st != kNoErr) return st;
  GrObjectHandle node = NewInfoNodeObject();
  if (!node) {
    SL_DisposeHandle(text);
    return kErrMemory;
  }
  // An empty text is stored as a count of 0: the node had none.
  const auto* t = static_cast<const char16_t*>(SL_HandleData(text));
  if (t && t[0]) OBJ_Rec<GrInfoNodeObject>(node)->text = text;
  else SL_DisposeHandle(text);
  OBJ_Header(node)->id = id;
  OBJ_Header(node)->editLock = s->editLock;
  NAT_TakePendingBlocks(s, node, false);
  PushObject(list, node);
  return ReadChildObjects(node, s);
}

int WriteInfoNodeRecord(NativeStreamState* s, GrObjectHandle obj) {
  int st = WriteObjectPrelude(s, obj);
  if (st == kNoErr) st = WriteStreamTag(s, kTagInfoNode);
  if (st == kNoErr) st = OS_WriteLongBE(s->file, OBJ_Header(obj)->id);
  if (st == kNoErr) {
    const auto* text = static_cast<const char16_t*>(SL_HandleData(OBJ_Rec<GrInfoNodeObject>(obj)->text));
    st = WriteNativeString(s->file, text, s->wide != 0);
  }
  return st == kNoErr ? WriteChildObjects(obj, s) : st;
}

int ReadPlacedFileRecord(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  int32_t id = 0;
  GrBox box{};
  int st = OS_ReadLongBE(s->file, &id);
  if (st == kNoErr) st = NAT_ReadReals(s->file, &box.xy.minY, 4);
  if (st == kNoErr) st = NAT_ReadReals(s->file, &box.z.maxZ, 2);
  if (st != kNoErr) return st;
  GrObjectHandle obj = NewObject(0, GROBJ_PLACEDFILE);
  if (!obj) return kErrMemory;
  OBJ_Rec<GrPlacedFileObject>(obj)->cachedBox = box;
  OBJ_Header(obj)->id = id;
  NAT_TakeCurrentState(s, obj, kTakeLineAttributes);
  return NAT_FinishObject(s, obj, list, true);
}

int WritePlacedFileRecord(NativeStreamState* s, GrObjectHandle obj) {
  int st = WriteObjectPrelude(s, obj);
  if (st == kNoErr) st = WriteStreamTag(s, kTagPlacedFile);
  if (st == kNoErr) st = OS_WriteLongBE(s->file, OBJ_Header(obj)->id);
  const GrBox box = OBJ_Rec<GrPlacedFileObject>(obj)->cachedBox;
  if (st == kNoErr) st = OS_WriteFloat32sBE(&box.xy.minY, s->file, 4);
  if (st == kNoErr) st = OS_WriteFloat32sBE(&box.z.maxZ, s->file, 2);
  if (st != kNoErr) return st;
  return OBJ_Header(obj)->subObjects ? WriteChildObjects(obj, s) : kNoErr;
}

// ---- text blocks ------------------------------------------------------------------------------------

int ReadTextRecord(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  NatIn in(s->file, s->wide != 0);
  int32_t id = 0;
  in.i32(id);
  GrTextObject fields{};
  GrTextFrame frame = kDefaultTextFrame;
  double matrix[16] = {};
  int16_t hAlign = 0, vAlign = 0;
  TextFieldsShape(in, fields, hAlign, vAlign, frame, matrix);
  if (!in.ok()) return in.status();
  TEHandle text = nullptr;
  int st = TE_ReadText(s->file, &text);
  if (st != kNoErr) return st;
  GrObjectHandle obj = NewObject(1, GROBJ_TEXT);
  if (!obj) {
    TE_Dispose(&text);
    return kErrMemory;
  }
  if (OBJ_SetTextMatrix16(obj, matrix) != kNoErr || OBJ_SetTextFrame(obj, &frame) != kNoErr) {
    TE_Dispose(&text);
    DeleteObject(&obj, nullptr, false);
    return kErrMemory;
  }
  auto* t = OBJ_Rec<GrTextObject>(obj);
  t->position = fields.position;
  t->hAlign = OBJ_TextAlignCode(hAlign);
  t->vAlign = OBJ_TextAlignCode(vAlign);
  t->textValue = fields.textValue;
  t->text = text;
  FixedLineEnds(obj);
  NAT_TakeCurrentState(s, obj, 0);
  OBJ_Header(obj)->id = id;
  UpdateTextObject(obj);
  return NAT_FinishObject(s, obj, list, true);
}

int WriteTextRecord(NativeStreamState* s, GrObjectHandle obj) {
  int st = WriteObjectPrelude(s, obj);
  if (st == kNoErr) st = WriteStreamTag(s, kTagText);
  if (st != kNoErr) return st;
  NatOut out(s->file, s->wide != 0);
  auto* t = OBJ_Rec<GrTextObject>(obj);
  out.i32(t->obj.hdr.id);
  double matrix[16];
  OBJ_GetTextMatrix16(t, matrix);
  GrTextFrame frame = *OBJ_TextFrame(t);
  int16_t hAlign = t->hAlign, vAlign = t->vAlign;
  TextFieldsShape(out, *t, hAlign, vAlign, frame, matrix);
  if (!out.ok()) return out.status();
  if (!t->text) return kErrBadHandle;
  // Each run's colours go with it through the text objects' element
  // procedure, whatever callback the text has for now.
  const TEElementProc own = TE_GetElementProc(t->text);
  TE_SetElementProc(t->text, TextElementProc);
  TXO_SetWriteVersion(static_cast<int32_t>(s->version));
  st = TE_WriteText(s->file, t->text, s->wide != 0);
  TXO_SetWriteVersion(0x7FFFFFFF);
  TE_SetElementProc(OBJ_Rec<GrTextObject>(obj)->text, own);
  if (st != kNoErr) return st;
  return OBJ_Header(obj)->subObjects ? WriteChildObjects(obj, s) : kNoErr;
}

// ---- raster images ------------------------------------------------------------------------------------

int ReadRasterRecord(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  NatIn in(s->file, s->wide != 0);
  int32_t id = 0, bounds[4] = {0, 0, 0, 0}, intensity = 100, extents[2] = {0, 0};
  FloatPoint3D position{};
  float res[2] = {0, 0};
  int16_t depth = 0;
  uint16_t coding = 0;
  in.i32(id);
  in.reals(&position.x, 3);
  in.i32s(bounds, 4);
  in.reals(res, 2);
  if (s->version >= 1792) in.i32(intensity);
  in.i32s(extents, 2);
  in.i16(depth);
  in.u16(coding);
  if (!in.ok()) return in.status();
  // The bounds are the image's pixels (top, left, bottom, right); its size
  // in the drawing follows from them and the resolutions.
  const int64_t width = int64_t{bounds[3]} - bounds[1], height = int64_t{bounds[2]} - bounds[0];
  if (width < 0 || height < 0 || width > 0x7FFFFFF || height > 0x7FFFFFF) return kErrBadFile;
  const FloatBounds box{0, 0, ExactExtent(extents[1], ExtentOf(static_cast<int32_t>(height), res[1])),
                        ExactExtent(extents[0], ExtentOf(static_cast<int32_t>(width), res[0]))};
  GrObjectHandle obj = NewRasterObject(&position, &box, 0, 0, depth, res[0], res[1]);
  if (!obj) return kErrMemory;
  int st = kNoErr;
  switch (coding & 0xFF) {
    case kCodingTiff:
      // The record's pixel depth is the pixel map's type when it names one.
      st = TIFF_ReadEmbedded(PM_PixelSizeOfType(depth) != 0 ? depth : 0, s->file, obj);
      break;
    case kCodingPng: {
      PixMap pm = nullptr;
      st = PNG_ReadEmbeddedPixmap(s->file, &pm);
      if (st == kNoErr) st = GiveStoredType(&pm, depth);
      if (st == kNoErr) OBJ_Rec<GrRasterObject>(obj)->pixmap = pm;
      else PM_DisposePixMap(&pm);
      break;
    }
    default:
      break;
  }
  auto* r = OBJ_Rec<GrRasterObject>(obj);
  if (st == kNoErr && r->pixmap && (coding & kCodingWhiteTransparent))
    SetPixmapTransparentColor(r->pixmap, ColorQuad{255, 255, 255, 0});
  if (st != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return st;
  }
  r->quality = intensity;
  NAT_TakeCurrentState(s, obj, 0);
  OBJ_Header(obj)->id = id;
  RecomputeObjectBounds(obj);
  return NAT_FinishObject(s, obj, list, false);
}

int WriteRasterRecord(NativeStreamState* s, GrObjectHandle obj) {
  int st = WriteObjectPrelude(s, obj);
  if (st == kNoErr) st = WriteStreamTag(s, kTagRaster);
  if (st != kNoErr) return st;
  const auto* r = OBJ_Rec<GrRasterObject>(obj);
  Rect bounds{};
  const bool pixels = r->pixmap && PM_GetPixMapBits(r->pixmap) && PM_GetBounds(r->pixmap, &bounds) == kNoErr;
  if (!pixels) bounds = Rect{};
  const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  NatOut out(s->file, s->wide != 0);
  out.i32(r->obj.hdr.id);
  out.reals(&r->position.x, 3);
  const int32_t stored[4] = {0, 0, height, width};
  out.i32s(stored, 4);
  out.real(ResolutionForExtent(width, r->box.maxX - r->box.minX, r->hRes));
  out.real(ResolutionForExtent(height, r->box.maxY - r->box.minY, r->vRes));
  out.i32(r->quality);
  out.i32(pixels ? ExtentWord(r->box.maxX - r->box.minX) : 0);
  out.i32(pixels ? ExtentWord(r->box.maxY - r->box.minY) : 0);
  out.i16(static_cast<int16_t>(pixels ? PM_GetPixelType(r->pixmap) : 0));
  out.u16(pixels ? kCodingPng : kCodingNone);
  if (out.ok() && pixels) out.fail(PNG_WriteEmbeddedPixmap(s->file, r->pixmap));
  return out.status();
}

// ---- callouts ------------------------------------------------------------------------------------------

int ReadCalloutRecord(NativeStreamState* s, uint16_t, GrObjectHandle* list) {
  NatIn in(s->file, s->wide != 0);
  int32_t id = 0, style = 0;
  in.i32(id);
  in.i32(style);
  if (!in.ok()) return in.status();
  GrObjectHandle obj = NewCalloutObject(style);
  if (!obj) return kErrMemory;
  auto* c = OBJ_Rec<GrCalloutObject>(obj);
  if (s->version >= 2565) {
    in.i32(c->labelFlags);
    in.i32(c->start);
  }
  in.i32(c->shapeKind);
  in.real(c->shapeWidth);
  in.real(c->shapeHeight);
  in.i32(c->extraSetting);
  in.i32(c->placement);
  in.real(c->margin);
  if (in.ok()) ReadCalloutText(in, OBJ_Rec<GrCalloutObject>(obj)->prefix);
  if (in.ok()) ReadCalloutText(in, OBJ_Rec<GrCalloutObject>(obj)->suffix);
  if (!in.ok()) {
    DeleteObject(&obj, nullptr, false);
    return in.status();
  }
  NAT_TakeCurrentState(s, obj, 0);
  OBJ_Header(obj)->id = id;
  NAT_TakePendingBlocks(s, obj, false);
  PushObject(list, obj);
  const int st = ReadChildObjects(obj, s);
  if (st != kNoErr) return st;
  if (GrObjectHandle text = FindCalloutText(obj)) OBJ_GetHooks()->hotspotRegionFromObject(text);
  if (DocumentRecord* doc = NAT_StreamDocument(s)) StoreCalloutStyleOverrides(obj, doc);
  UpdateObjectBounds(obj, nullptr, 0);
  return kNoErr;
}

int WriteCalloutRecord(NativeStreamState* s, GrObjectHandle obj) {
  int st = WriteObjectPrelude(s, obj);
  if (st == kNoErr) st = WriteStreamTag(s, kTagCallout);
  if (st != kNoErr) return st;
  const auto* c = OBJ_Rec<GrCalloutObject>(obj);
  NatOut out(s->file, s->wide != 0);
  out.i32(c->obj.hdr.id);
  out.i32(c->styleKey);
  out.i32(c->labelFlags);
  out.i32(c->start);
  out.i32(c->shapeKind);
  out.real(c->shapeWidth);
  out.real(c->shapeHeight);
  out.i32(c->extraSetting);
  out.i32(c->placement);
  out.real(c->margin);
  WriteCalloutText(out, c->prefix);
  WriteCalloutText(out, c->suffix);
  if (!out.ok()) return out.status();
  return WriteChildObjects(obj, s);
}
