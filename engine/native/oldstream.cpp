// oldstream.cpp: the record stream of version 3 and 4 native files and the
// decoding of its object records (oldformats.h).
//
// A payload is the writer's in-memory object record of that time, stored
// big-endian: a 10-byte prefix (id, length of the object information at the
// end, edit lock, sub-object flag), for drawn objects a header (line ends,
// point count, the fill colour when the record header's fill flag is set),
// the type's data and the object information. Points are two f32, or three
// in documents shown as 3D views; keys are i16.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/document/model/textobject.h"
#include "engine/native/fileformat.h"
#include "engine/native/oldbytes.h"
#include "engine/native/oldformats.h"
#include "engine/filter/rasterfilter.h"
#include "engine/filter/tiff/tiffread.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/url/osurl.h"

namespace {

// The 32-bit records of the writer's time: the common header (76 bytes
// with the selection word), the drawing header (44 with its fill), and the
// fixed fields of each path type. Point records kept their sizes.
constexpr int32_t kStoredPathHeader = 136;
constexpr int32_t kStoredEllipseHeader = 144;
constexpr int32_t kStoredBezierHeader = 140;
constexpr int32_t kStoredCentre = 12;
constexpr int32_t kStoredThreadTail = 20;
constexpr int32_t kStoredHalfThreadTail = 44;

// Fixed record sizes of the records that have no point list.
constexpr uint32_t kOldTextSize = 344;
constexpr uint32_t kOldRasterSize = 160;
constexpr uint32_t kOldPlacedSize = 112;

// Prefix and common header offsets of a payload.
constexpr int32_t kPrefixSize = 10;
constexpr int32_t kPlacedPathBytes = 256;

bool IsDrawnType(int type) { return (type >= 1 && type <= 8) || (type >= 10 && type <= 12); }

struct Decoded {
  int32_t id = 0;
  int32_t infoLength = 0;
  int8_t editLock = 0;
  int8_t subObject = 0;
  uint8_t lineEnds[4] = {1, 0, 4, 0};
  int32_t count = 0;
  bool filled = false;
  ColorSpec fill{};
};

FloatPoint3D Point(OldBytes& in, bool is3D) {
  FloatPoint3D p{};
  p.x = in.f32();
  p.y = in.f32();
  if (is3D) p.z = in.f32();
  return p;
}

SegmentStyle Keys(OldBytes& in) {
  SegmentStyle s{};
  s.pen = in.i16();
  s.lineStyle = in.i16();
  s.shadow = in.i16();
  return s;
}

// The prefix, and for drawn objects the common header, of a payload. In
// stays at the start of the type data.
bool DecodeOldObjectHeader(OldBytes& in, const OldRecordHeader* h, Decoded* d) {
  d->id = in.i32();
  d->infoLength = in.i32();
  d->editLock = in.i8();
  d->subObject = in.i8();
  if (!IsDrawnType(h->type)) return in.ok();
  d->lineEnds[kLineCap] = in.u8();
  d->lineEnds[kLineJoin] = in.u8();
  const int8_t miter = in.i8();
  d->lineEnds[kLineMiter] = static_cast<uint8_t>(miter <= 0 ? 4 : miter);
  d->lineEnds[kLineOverprint] = in.u8();
  d->count = in.i32();
  if (h->fillFlag) {
    d->filled = true;
    d->fill = in.color();
  }
  return in.ok() && d->count >= 0;
}

// The size check of drawn objects: the record the writer had must be the
// one the point count makes.
bool SizeFits(int type, const OldRecordHeader* h, int32_t count) {
  switch (type) {
    case GROBJ_TEXT: return h->objectSize == kOldTextSize;
    case GROBJ_RASTER: return h->objectSize == kOldRasterSize;
    case GROBJ_PLACEDFILE: return h->objectSize == kOldPlacedSize;
    default: break;
  }
  const int32_t expected = OldStoredObjectSize(static_cast<int16_t>(type), count);
  return expected > 0 && h->objectSize == static_cast<uint32_t>(expected);
}

void ApplyHeader(GrObjectHandle obj, const Decoded& d) {
  GrObjectHeader* hdr = OBJ_Header(obj);
  hdr->id = d.id;
  hdr->editLock = d.editLock;
  hdr->subObjects = d.subObject;
  hdr->state = kObjLive;
  OBJ_SetSelection(obj, 0);
  if (GrDrawHeader* draw = OBJ_Draw(obj)) {
    std::memcpy(draw->lineEnds, d.lineEnds, 4);
    // Without memory for the fill the object is read unfilled.
    if (FillSpec* f = d.filled ? OBJ_FillForWrite(obj) : nullptr) SetFillSpecSolid(f, &d.fill);
  }
}

// ---- paths -----------------------------------------------------------------------------------

// Types 1-4: a start point and `count` segments (end point and keys); the
// rectangle and polygon add their centre. Null for a record that does not
// hold the path, and also, with *status kErrMemory, when the path or what
// its points carry (depths, styles apart) found no memory: a path read in
// part would be drawn in a wrong shape.
GrObjectHandle DecodeOldPath(OldBytes& in, int type, int32_t count, bool is3D, int* status) {
  if (type == GROBJ_RECTANGLE && count != 4) return nullptr;
  const int32_t stride = is3D ? 18 : 14;
  if (int64_t{count} * stride > in.left()) return nullptr;
  if (IMP_ChargePoints(count) != kNoErr) return nullptr;
  GrObjectHandle obj = NewObject(count, static_cast<int16_t>(type));
  if (!obj) return *status = kErrMemory, nullptr;
  int st = OBJ_SetPathStart(obj, Point(in, is3D));
  for (int32_t i = 0; i < count && st == kNoErr; ++i) {
    const FloatPoint3D end = Point(in, is3D);
    st = OBJ_SetPathSegment(obj, i, PathSegment{0, Keys(in), end});
  }
  if (st != kNoErr) {
    *status = st;
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  if (type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) {
    const FloatPoint3D centre = Point(in, is3D);
    std::memcpy(OBJ_PointTail(obj), &centre, sizeof(centre));
  }
  if (!in.ok()) DeleteObject(&obj, nullptr, false);
  return obj;
}

// Types 5-7. In 2D: centre, rotation (360 is 0), second angle, size and
// arcs of angles; threads add their tail. In 3D: the centre and arcs of
// points and a start angle; threads are not decoded in 3D. Null for a
// record that does not hold the ellipse, and also, with *status kErrMemory,
// when the ellipse, its placed points or its arc styles found no memory.
GrObjectHandle DecodeOldEllipse(OldBytes& in, int type, int32_t count, bool is3D, int* status) {
  const int32_t stride = is3D ? 34 : 14;
  if (int64_t{count} * stride > in.left()) return nullptr;
  if (IMP_ChargePoints(count) != kNoErr) return nullptr;
  GrObjectHandle obj = NewObject(count, static_cast<int16_t>(type));
  if (!obj) return *status = kErrMemory, nullptr;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  e->centre = Point(in, is3D);
  if (!is3D) {
    const float rotation = in.f32();
    e->rotation = rotation == 360.0f ? 0.0f : rotation;
    e->tilt = in.f32();
    e->radius = in.f32();
  }
  for (int32_t i = 0; i < count; ++i) {
    ArcSegment a{};
    if (is3D) {
      a.start = Point(in, true);
      a.end = Point(in, true);
      a.startAngle = in.f32();
      a.endAngle = 0;
    } else {
      a.startAngle = in.f32();
      a.endAngle = in.f32();
    }
    a.style = Keys(in);
    // The 3D form's points are kept as stored: placed.
    int st = is3D ? OBJ_PlaceArcPoints(obj, i, a.start, a.end) : kNoErr;
    if (st == kNoErr) st = OBJ_SetArc(obj, i, a);
    if (st != kNoErr) {
      *status = st;
      DeleteObject(&obj, nullptr, false);
      return nullptr;
    }
  }
  if (!is3D && (type == GROBJ_THREAD || type == GROBJ_HALFTHREAD)) {
    auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(obj, count));
    tail->axisEnd.x = in.f32();
    tail->axisEnd.y = in.f32();
    tail->axisEnd.z = 0;
    tail->length = in.f32();
    tail->pitch = in.f32();
  }
  if (!in.ok()) DeleteObject(&obj, nullptr, false);
  return obj;
}

// Type 8: a start point and node value, then per node the two control
// points, the end point, the keys and the node value. Null for a record
// that does not hold the path, and also, with *status kErrMemory, when the
// path found no memory.
GrObjectHandle DecodeOldBezier(OldBytes& in, int32_t count, bool is3D, int* status) {
  const int32_t stride = is3D ? 44 : 32;
  if (int64_t{count} * stride > in.left()) return nullptr;
  if (IMP_ChargePoints(count) != kNoErr) return nullptr;
  GrObjectHandle obj = NewObject(count, GROBJ_BEZIER);
  if (!obj) return *status = kErrMemory, nullptr;
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  b->start = Point(in, is3D);
  b->startKind = in.i16();
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(obj));
  for (int32_t i = 0; i < count; ++i) {
    BezierNode& n = nodes[i];
    n.selected = 0;
    n.c1 = Point(in, is3D);
    n.c2 = Point(in, is3D);
    n.end = Point(in, is3D);
    n.style = Keys(in);
    n.kind = in.i16();
  }
  if (!in.ok()) DeleteObject(&obj, nullptr, false);
  return obj;
}

// ---- texts -----------------------------------------------------------------------------------

GrObjectHandle DecodeOldText(OldBytes& in, DocumentRecord* doc, int* status) {
  OldTextFields f{};
  f.position.x = in.f32();
  f.position.y = in.f32();
  f.position.z = in.f32();
  f.box.minY = in.f32();
  f.box.minX = in.f32();
  f.box.maxY = in.f32();
  f.box.maxX = in.f32();
  for (double& m : f.matrix) m = in.f32();
  const int32_t length = in.i32();
  f.hAlign = in.i16();
  f.vAlign = in.i16();
  in.skip(2);
  f.width = in.i16();
  f.textValue = in.f32();
  f.frameLineWidth = in.f32();
  f.runs.text = in.color();
  f.runs.second = in.color();
  f.frameOutline = in.color();
  f.frameFill = in.color();
  f.frameWidth = in.f32();
  f.frameHeight = in.f32();
  f.frameKind = in.u8();
  f.frameFollowsBox = in.u8();
  const int32_t styleBytes = in.i32();
  if (!in.ok() || length <= 0 || styleBytes < 0 || int64_t{styleBytes} + length > in.left()) return nullptr;
  const uint8_t* styles = in.bytes(styleBytes);
  const uint8_t* text = in.bytes(length);
  Handle runTable = nullptr;
  if (styleBytes > 0 && CopyOldStyleRuns(&runTable, styles, styleBytes) != kNoErr) return nullptr;
  if (runTable) SwapOldStyleRuns(runTable);
  GrObjectHandle obj = nullptr;
  *status = NewOldTextObject(f, doc, text, length, runTable, &obj);
  SL_DisposeHandle(runTable);
  return obj;
}

// ---- raster images, groups, layers ---------------------------------------------------------------

GrObjectHandle DecodeOldRaster(OldBytes& in, int32_t* rasterCode) {
  int32_t v[7];
  for (int32_t& x : v) x = in.i32();
  const int32_t hRes = in.i32();
  const int32_t vRes = in.i32();
  const uint16_t kind = in.u16();
  const uint16_t depth = in.u16();
  in.skip(8);
  if (!in.ok()) return nullptr;
  // The bounds are the image's pixels (top, left, bottom, right).
  const int64_t width = int64_t{v[6]} - v[4], height = int64_t{v[5]} - v[3];
  if (width < 0 || height < 0 || width > 0x7FFFFFF || height > 0x7FFFFFF) return nullptr;
  auto extent = [](int64_t pixels, int32_t res) {
    return res > 0 ? static_cast<float>(pixels * 25.4 / res) : 0.0f;
  };
  const FloatPoint3D position{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  const FloatBounds box{0, 0, extent(height, vRes), extent(width, hRes)};
  *rasterCode = OldRasterCode(kind, depth);
  return NewRasterObject(&position, &box, 0, 0, 0, hRes, vRes);
}

GrObjectHandle DecodeOldLayer(OldBytes& in) {
  const uint8_t* name = in.bytes(32);
  uint16_t color[3];
  for (uint16_t& c : color) c = in.u16();
  uint8_t flags[6];
  for (uint8_t& f : flags) f = in.u8();
  const int32_t kind = in.i32();
  if (!in.ok()) return nullptr;
  GrObjectHandle layer = OLD_NewLayer(name, color);
  if (!layer) return nullptr;
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  l->reserved = flags[0];
  l->active = flags[1];
  l->visible = flags[2];
  l->locked = flags[3];
  l->printable = flags[4];
  l->exportable = flags[5];
  l->kind = kind;
  return layer;
}

// The object information at the end of the payload.
int DecodeOldObjectInfo(const uint8_t* payload, int32_t payloadLength, int32_t infoLength, GrObjectHandle obj) {
  if (infoLength == 0) return kNoErr;
  if (infoLength < 0 || infoLength > payloadLength - kPrefixSize) return kErrBadFile;
  Handle info = nullptr;
  const int st = ReadOldObjectInfoRecord(payload + payloadLength - infoLength, infoLength, &info,
                                         OBJ_Header(obj)->id);
  if (st != kNoErr) return st;
  if (info) {
    DisposeObjectInfo(OBJ_Info(obj));
    if (OBJ_SetInfo(obj, info) != kNoErr) {  // then the object had none
      DisposeObjectInfo(info);
      return kErrMemory;
    }
  }
  return kNoErr;
}

// Type 11: a group that shows the placed file; its path follows the record.
int DecodeOldPlacedFile(bool is3D, const OldRecordHeader* h, const uint8_t* payload, DocumentRecord* doc,
                        GrObjectHandle* out, FileRecord* file) {
  *out = nullptr;
  if (is3D || h->objectSize == 0) return kNoErr;
  OldBytes in(payload, static_cast<int32_t>(h->length));
  Decoded d;
  if (!DecodeOldObjectHeader(in, h, &d) || !SizeFits(GROBJ_PLACEDFILE, h, d.count)) return kErrBadHandle;
  in.skip(12 + 16 + 64 + 2);
  const int16_t skipFlag = in.i16();
  in.skip(4);
  const int32_t skipLength = in.i32();
  in.skip(4);
  if (!in.ok()) return kErrBadHandle;
  GrObjectHandle group = NewGroupObject();
  if (!group) return kErrMemory;
  OBJ_Header(group)->id = d.id;
  int st = DecodeOldObjectInfo(payload, static_cast<int32_t>(h->length), d.infoLength, group);
  uint8_t path[kPlacedPathBytes + 1] = {};
  int16_t unused = 0;
  if (st == kNoErr) st = OS_ReadShortBE(file, &unused);
  if (st == kNoErr) st = OS_ReadBytes(file, path, kPlacedPathBytes);
  if (st == kNoErr && skipFlag != 0) {
    int64_t left = 0;
    st = OS_GetBytesLeft(file, &left);
    if (st == kNoErr && (skipLength < 0 || skipLength > left)) st = kErrBadFile;
    if (st == kNoErr) st = OS_SetFilePos(file, skipLength, kFilePosRelative);
  }
  char16_t name[kPlacedPathBytes + 1] = {};
  if (st == kNoErr) st = OldTextToUnicode(path, kPlacedPathBytes, name, kPlacedPathBytes + 1);
  if (st == kNoErr && !OBJ_Info(group)) {
    Handle* slot = OBJ_ExtraSlot(group, kObjInfo);
    st = slot ? NewObjectInfoWithAutoId(slot, d.id) : kErrMemory;
  }
  if (st == kNoErr) st = SetObjectInfoName(OBJ_Info(group), name);
  if (st == kNoErr) {
    SetContainerFlags(group, kContainerLinkedFile);
    // The path is stored relative to the drawing: the reference holds it
    // against the drawing's folder, found or not, so that a save elsewhere
    // writes it relative to the new place and it still names the same file.
    char16_t full[kFilePathChars] = {};
    for (int32_t i = 0; i < kFilePathChars - 1 && name[i]; ++i) full[i] = name[i];
    if (file) ResolveRelativePath(full, kFilePathChars, file->path);
    FileRecord ref{};
    OS_InitFileRecord(full, &ref);
    int32_t key = 0;
    st = FindOrAddFileReference(&key, &ref, doc, kFormat3DViewing);
    if (st == kNoErr) st = AttachModelViewState(group, key);
  }
  if (st != kNoErr) {
    DeleteObject(&group, nullptr, false);
    return st;
  }
  *out = group;
  return kNoErr;
}

}  // namespace

int NewOldTextObject(const OldTextFields& f, DocumentRecord* doc, const uint8_t* text, int32_t length,
                     Handle runTable, GrObjectHandle* out) {
  *out = nullptr;
  GrObjectHandle obj = NewObject(1, GROBJ_TEXT);
  if (!obj) return kErrMemory;
  const GrTextFrame frame = {f.frameLineWidth, f.frameOutline, f.frameFill, f.frameWidth,
                             f.frameHeight,    f.frameKind,    f.frameFollowsBox};
  if (OBJ_SetTextMatrix16(obj, f.matrix) != kNoErr || OBJ_SetTextFrame(obj, &frame) != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return kErrMemory;
  }
  auto* t = OBJ_Rec<GrTextObject>(obj);
  t->position = f.position;
  t->box = f.box;
  t->hAlign = OBJ_TextAlignCode(f.hAlign);
  t->vAlign = OBJ_TextAlignCode(f.vAlign);
  t->textValue = f.textValue;
  ApplyDocLineEnds(obj);
  // One style for the whole text, the runs' own fonts and sizes over it;
  // the run colours lead the text as its first item.
  TEStyleInfo info{};
  TE_SetMixedStyle(&info.style);
  info.paraStyleId = 0;
  info.tabStops = nullptr;
  info.alignment = f.hAlign == -1 ? 2 : f.hAlign == 1 ? 4 : 1;
  info.style.lineSpacing = f.width >= 1 ? static_cast<float>(f.width) : -1e31f;
  Handle colors = nullptr;
  TextRunColors runs = f.runs;
  int st = TextElementProc(nullptr, kTEMsgMakeData, &colors, &runs) ? kNoErr : kErrMemory;
  TEHandle te = nullptr;
  if (st == kNoErr) st = TE_New(&f.box, &te, &info, colors);
  TextElementProc(nullptr, kTEMsgFreeData, &colors, nullptr);
  if (st == kNoErr) {
    TE_SetElementProc(te, TextElementProc);
    OBJ_Rec<GrTextObject>(obj)->text = te;
    st = InsertOldStyledText(doc, obj, &info, text, length, runTable);
  }
  if (st != kNoErr) {
    // A text that cannot be built gives no object; only memory ends the read.
    DeleteObject(&obj, nullptr, false);
    return st == kErrMemory ? kErrMemory : kNoErr;
  }
  *out = obj;
  return kNoErr;
}

int32_t OldRasterCode(uint16_t kind, uint16_t depth) {
  int32_t code = 0;
  switch (kind & 0x7F) {
    case 0: code = 1; break;
    case 1: code = 8; break;
    case 2: code = depth == 8 ? 24 : 50; break;
    default: code = 0; break;
  }
  return code | (kind & 0x80);
}

int32_t OldStoredObjectSize(int16_t type, int32_t count) {
  if (count < 0 || count > 0x1000000) return 0;
  int64_t size = 0;
  switch (type) {
    case GROBJ_POLYLINE:
    case GROBJ_LINE: size = kStoredPathHeader + int64_t{count} * sizeof(PathSegment) - 4; break;
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
      size = kStoredPathHeader + int64_t{type == GROBJ_RECTANGLE ? 4 : count} * sizeof(PathSegment) + kStoredCentre - 4;
      break;
    case GROBJ_ELLIPSE: size = kStoredEllipseHeader + int64_t{count} * sizeof(ArcSegment); break;
    case GROBJ_THREAD: size = kStoredEllipseHeader + int64_t{count} * sizeof(ArcSegment) + kStoredThreadTail; break;
    case GROBJ_HALFTHREAD:
      size = kStoredEllipseHeader + int64_t{count} * sizeof(ArcSegment) + kStoredHalfThreadTail;
      break;
    case GROBJ_BEZIER: size = kStoredBezierHeader + int64_t{count} * sizeof(BezierNode) - 4; break;
    default: return 0;
  }
  return static_cast<int32_t>(size - 16);
}

int DecodeOldRecord(bool is3D, const OldRecordHeader* h, const uint8_t* payload, DocumentRecord* doc,
                    GrObjectHandle* out, FileRecord* file, int32_t* rasterCode) {
  *out = nullptr;
  *rasterCode = 0;
  const int type = h->type;
  if (type < 1 || type > 14) return kErrBadHandle;
  if (type == GROBJ_PLACEDFILE) return DecodeOldPlacedFile(is3D, h, payload, doc, out, file);
  if (h->objectSize == 0) return kNoErr;
  const int32_t length = static_cast<int32_t>(h->length);
  OldBytes in(payload, length);
  Decoded d;
  if (!DecodeOldObjectHeader(in, h, &d)) return kNoErr;
  if (IsDrawnType(type) && !SizeFits(type, h, d.count)) return kNoErr;
  if (IMP_ChargeObjects(1) != kNoErr) return kErrImportBudget;
  int st = kNoErr;
  GrObjectHandle obj = nullptr;
  switch (type) {
    case GROBJ_POLYLINE:
    case GROBJ_LINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON: obj = DecodeOldPath(in, type, d.count, is3D, &st); break;
    case GROBJ_ELLIPSE: obj = DecodeOldEllipse(in, type, d.count, is3D, &st); break;
    case GROBJ_THREAD:
    case GROBJ_HALFTHREAD:
      // Threads of 3D drawings carry a payload nobody decodes; an object of
      // only its type would have no arcs to draw, so none is made.
      if (!is3D) obj = DecodeOldEllipse(in, type, d.count, false, &st);
      break;
    case GROBJ_BEZIER: obj = DecodeOldBezier(in, d.count, is3D, &st); break;
    case GROBJ_MESH: break;  // not decoded, and an empty mesh is nothing to show
    case GROBJ_TEXT: obj = DecodeOldText(in, doc, &st); break;
    case GROBJ_RASTER: obj = DecodeOldRaster(in, rasterCode); break;
    case GROBJ_GROUP:
      in.skip(6);
      if (in.ok()) obj = NewGroupObject();
      break;
    case GROBJ_LAYER: obj = DecodeOldLayer(in); break;
    default: break;
  }
  if (!obj) {
    if (st == kNoErr && IMP_Status() != kNoErr) st = IMP_Status();
    return st;
  }
  ApplyHeader(obj, d);
  if (type == GROBJ_ELLIPSE && !is3D) RecomputeEllipseGeometry(obj);
  if (type == GROBJ_THREAD || type == GROBJ_HALFTHREAD) RecomputeEllipseGeometry(obj);
  st = DecodeOldObjectInfo(payload, length, d.infoLength, obj);
  if (st != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return st;
  }
  *out = obj;
  return kNoErr;
}

// ---- the record stream ----------------------------------------------------------------------------

namespace {

void ParseHeader(const uint8_t* b, OldRecordHeader* h) {
  h->type = OLD_BE16(b);
  h->fillFlag = OLD_BE16(b + 2);
  h->length = OLD_BE32(b + 4);
  h->objectSize = OLD_BE32(b + 8);
}

bool IsListMark(const OldRecordHeader& h) {
  return (h.type == kOldChildrenBegin || h.type == kOldChildrenEnd) && h.length == 0 && h.objectSize == 0 &&
         h.fillFlag == 0;
}

bool IsObjectHeader(const OldRecordHeader& h) {
  return h.type >= 1 && h.type <= 14 && h.length != 0 && h.objectSize != 0;
}

// The buffer holds at least `bytes`: 0, kErrMemory when it cannot grow.
int GrowRecordBuffer(OldStreamState* s, int64_t bytes) {
  if (SL_GetHandleSize(s->buffer) >= bytes) return kNoErr;
  if (bytes > 0x7FFFFFFF) return kErrMemory;
  return SL_SetHandleSize(s->buffer, static_cast<int32_t>(bytes)) == kNoErr ? kNoErr : kErrMemory;
}

// What the record list does with an object just decoded.
int FinishOldObject(FileRecord* file, OldStreamState* s, GrObjectHandle* obj, int32_t rasterCode) {
  switch (OBJ_Type(*obj)) {
    case GROBJ_BEZIER:
      RemoveTrailingEndNode(obj);
      if (!*obj) return kNoErr;  // nothing but an open end: no path left
      break;
    case GROBJ_TEXT: {
      const FloatBounds& b = OBJ_Rec<GrTextObject>(*obj)->box;
      if (std::fabs(b.maxX - b.minX) < 0.0001f || std::fabs(b.maxY - b.minY) < 0.0001f) UpdateTextObject(*obj);
      break;
    }
    case GROBJ_RASTER: {
      const int type = rasterCode & 0x7F;
      const int st = TIFF_ReadEmbedded(PM_PixelSizeOfType(type) != 0 ? type : 0, file, *obj);
      if (st != kNoErr) {
        DeleteObject(obj, nullptr, false);
        return st;
      }
      PixMap pm = OBJ_Rec<GrRasterObject>(*obj)->pixmap;
      if ((rasterCode & 0x80) && pm) SetPixmapTransparentColor(pm, ColorQuad{255, 255, 255, 0});
      break;
    }
    case GROBJ_THREAD:
    case GROBJ_HALFTHREAD: {
      // Thread arcs draw with the plain line and no shadow; arcs that do not
      // run round without gaps are joined and cut where the view needs them.
      const int32_t n = OBJ_PointCount(*obj);
      for (int32_t i = 0; i < n; ++i) {
        SegmentStyle style = OBJ_SegStyle(*obj, i);
        style.lineStyle = 1;
        style.shadow = kNoKey;
        if (int st = OBJ_SetSegStyle(*obj, i, style)) {
          DeleteObject(obj, nullptr, false);
          return st;
        }
      }
      if (n > 0 && !EllipseRangeIsContinuous(0, 360, *obj) && MergeJoinableEllipseSegments(*obj) == kNoErr) {
        const int32_t m = OBJ_PointCount(*obj);
        if (m > 0) {
          int st = OBJ_SetArcAngles(*obj, 0, 0, OBJ_ArcAnglesAt(*obj, 0).endAngle);
          if (st == kNoErr) st = OBJ_SetArcAngles(*obj, m - 1, OBJ_ArcAnglesAt(*obj, m - 1).startAngle, 360);
          if (st != kNoErr) {
            DeleteObject(obj, nullptr, false);
            return st;
          }
          ViewEntry view{};
          if (GetDocCurrentView(s->doc, &view)) SplitEllipseAtProjectionAngles(&view, *obj);
          RecomputeEllipseGeometry(*obj);
        }
      }
      break;
    }
    default:
      break;
  }
  return kNoErr;
}

}  // namespace

int ResyncOldRecords(FileRecord* file, OldRecordHeader* out) {
  int32_t p = 0;
  int st = OS_GetFilePos(file, &p);
  if (st != kNoErr) return st;
  int64_t left = 0;
  st = OS_GetBytesLeft(file, &left);
  if (st != kNoErr) return st;
  const int64_t size = p + left;
  for (int32_t at = std::max(0, p - 13);; ++at) {
    uint8_t b[kOldRecordHeaderSize];
    st = OS_ReadBytesAt(at, file, b, kOldRecordHeaderSize);
    if (st != kNoErr) return st;
    OldRecordHeader h;
    ParseHeader(b, &h);
    const int64_t after = int64_t{at} + kOldRecordHeaderSize;
    const bool object = h.type >= 1 && h.type <= 14 && h.length != 0 && h.objectSize != 0 &&
                        h.objectSize < 10ull * h.length && h.fillFlag <= 1 && size - after >= h.length &&
                        after != p;
    if (IsListMark(h) || object) {
      *out = h;
      return kNoErr;
    }
  }
}

int ReadOldRecordList(FileRecord* file, OldStreamState* s, GrObjectHandle* list) {
  if (int st = IMP_CheckNesting(s->depth + 1)) return st;
  GrObjectHandle last = nullptr;  // the object read last, not yet given children
  OldRecordHeader h{};
  int st = OS_ReadBytes(file, SL_HandleData(s->buffer), kOldRecordHeaderSize);
  if (st == kNoErr) ParseHeader(static_cast<const uint8_t*>(SL_HandleData(s->buffer)), &h);
  while (st == kNoErr) {
    if (IsObjectHeader(h)) {
      int64_t left = 0;
      st = OS_GetBytesLeft(file, &left);
      if (st != kNoErr) return st;
      const int64_t need = int64_t{h.length} + kOldRecordHeaderSize;
      bool damaged = int64_t{h.length} > left;
      if (!damaged) {
        const int grown = GrowRecordBuffer(s, need);
        if (grown != kNoErr) {
          if (h.length <= 32767) return grown;
          damaged = true;
        }
      }
      if (!damaged) {
        auto* data = static_cast<uint8_t*>(SL_HandleData(s->buffer));
        st = OS_ReadBytes(file, data + kOldRecordHeaderSize, static_cast<int32_t>(h.length));
        if (st != kNoErr) return st;
        GrObjectHandle obj = nullptr;
        int32_t rasterCode = 0;
        st = DecodeOldRecord(s->is3D, &h, data + kOldRecordHeaderSize, s->doc, &obj, file, &rasterCode);
        if (st != kNoErr) return st;
        ++s->records;
        int32_t pos = 0, size = 0;
        if (OS_GetFilePos(file, &pos) == kNoErr && OS_GetFileSize(file, &size) == kNoErr) {
          st = IMP_Progress(pos, size);
          if (st != kNoErr) {
            DeleteObject(&obj, nullptr, false);
            return st;
          }
        }
        if (obj) {
          st = FinishOldObject(file, s, &obj, rasterCode);
          if (st != kNoErr) return st;
        }
        if (obj) {
          RecomputeObjectBounds(obj);
          PushObject(list, obj);
          last = obj;
        }
        st = OS_ReadBytes(file, SL_HandleData(s->buffer), kOldRecordHeaderSize);
        if (st == kNoErr) ParseHeader(static_cast<const uint8_t*>(SL_HandleData(s->buffer)), &h);
        continue;
      }
    } else if (IsListMark(h) && h.type == kOldChildrenBegin) {
      GrObjectHandle children = nullptr;
      ++s->depth;
      const int inner = ReadOldRecordList(file, s, &children);
      --s->depth;
      const bool endedAtMark = inner == kErrEndOfData;
      if (inner != kNoErr && !endedAtMark) {
        OBJ_DisposeList(&children);
        return inner;
      }
      if (last) {
        if (children) {
          if (int kept = OBJ_SetFirstChild(last, children)) {
            OBJ_DisposeList(&children);
            return kept;
          }
          const int type = OBJ_Type(last);
          if (type != GROBJ_GROUP && type != GROBJ_LAYER) OBJ_Header(last)->subObjects = 1;
          SetObjectsParent(children, last);
          RecomputeObjectBounds(last);
        }
        last = nullptr;
      } else {
        // Children of nothing are not part of the drawing; a list that ended
        // at its own end mark also ends the list around it.
        OBJ_DisposeList(&children);
        if (endedAtMark) return kErrEndOfData;
      }
      st = OS_ReadBytes(file, SL_HandleData(s->buffer), kOldRecordHeaderSize);
      if (st == kNoErr) ParseHeader(static_cast<const uint8_t*>(SL_HandleData(s->buffer)), &h);
      continue;
    } else if (IsListMark(h)) {
      return kErrEndOfData;
    }
    // Anything else is a damaged header: scan for the next good one.
    st = ResyncOldRecords(file, &h);
  }
  return st;
}
