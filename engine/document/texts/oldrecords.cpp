// oldrecords.cpp: view-port lists, object information, links and styled text
// of older native files.
#include "engine/document/texts/oldrecords.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

bool gShiftJis = false;

uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
float BEFloat(const uint8_t* p) {
  const uint32_t u = BE32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The old view-port record.
constexpr int32_t kOldViewFixed = 316;
constexpr int32_t kOldViewEntry = 36;
constexpr int32_t kOldViewNameBytes = 288;
constexpr int32_t kOldLayerNameBytes = 32;

// Length of the text before its first zero byte, within max bytes.
int32_t BoundedLength(const uint8_t* text, int32_t max) {
  int32_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

}  // namespace

void OLD_SetShiftJisFile(bool shiftJis) { gShiftJis = shiftJis; }
bool OLD_IsShiftJisFile() { return gShiftJis; }

int OldTextToUnicode(const uint8_t* text, int32_t maxBytes, char16_t* out, int32_t outChars) {
  if (!out || outChars < 1 || maxBytes < 0 || (!text && maxBytes > 0)) return kErrBadHandle;
  out[0] = 0;
  const int32_t n = text ? BoundedLength(text, maxBytes) : 0;
  if (n == 0) return 0;
  const char* s = reinterpret_cast<const char*>(text);
  const int32_t outBytes = outChars * 2;
  if (gShiftJis) STR_ShiftJisToWide(out, s, n, outBytes);
  else STR_MacRomanToWide(n, s, out, outBytes);
  out[outChars - 1] = 0;
  return 0;
}

int32_t UnicodeToFileText(char* out, const char16_t* text, int32_t outSize) {
  if (!out || outSize < 1) return 0;
  out[0] = 0;
  if (!text) return 0;
  if (STR_ScriptOfText(text, 0) == kScriptJapanese) {
    STR_WideToShiftJis(text, out, outSize);
  } else {
    STR_WideToMacRoman(out, text, outSize);
  }
  out[outSize - 1] = 0;
  return static_cast<int32_t>(std::strlen(out));
}

// ---- view ports ---------------------------------------------------------------

int ConvertOldViewList(const uint8_t* block, int32_t size, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (size <= 0) return 0;
  if (!block) return kErrBadHandle;
  // First pass: check every record against the block and size the list.
  int64_t newSize = 0;
  for (int32_t at = 0; at < size;) {
    if (size - at < kOldViewFixed) return kErrBadFile;
    const uint8_t* r = block + at;
    const uint32_t recSize = BE32(r);
    const uint32_t count = BE32(r + 312);
    if (recSize < uint32_t(kOldViewFixed) || recSize > uint32_t(size - at) ||
        (recSize - kOldViewFixed) / kOldViewEntry < count)
      return kErrBadFile;
    newSize += kViewPortHeaderSize + int64_t{kViewPortLayerSize} * count;
    if (newSize > 0x7FFFFFFF) return kErrBadFile;
    at += static_cast<int32_t>(recSize);
  }
  Handle list = nullptr;
  if (SL_NewHandle(static_cast<int32_t>(newSize), &list, true) != 0) return kErrMemory;
  uint8_t* dst = static_cast<uint8_t*>(SL_HandleData(list));
  for (int32_t at = 0; at < size;) {
    const uint8_t* r = block + at;
    const uint32_t count = BE32(r + 312);
    ViewPortHeader h{};
    h.size = kViewPortHeaderSize + kViewPortLayerSize * count;
    OldTextToUnicode(r + 4, kOldViewNameBytes, h.keyName, kViewPortNameChars);
    const float left = BEFloat(r + 292), top = BEFloat(r + 296), scale = BEFloat(r + 300);
    const int16_t width = static_cast<int16_t>(BE16(r + 304));
    const int16_t height = static_cast<int16_t>(BE16(r + 306));
    // A zero scale would make the rectangle infinite: keep the corner only.
    const float k = scale != 0 ? scale : 1.0f;
    h.rect.minY = top - height / k;
    h.rect.minX = left;
    h.rect.maxY = top;
    h.rect.maxX = left + width / k;
    h.layerCount = count;
    std::memcpy(dst, &h, sizeof(h));
    dst += sizeof(h);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = r + kOldViewFixed + kOldViewEntry * i;
      ViewPortLayer l{};
      OldTextToUnicode(e, kOldLayerNameBytes, l.name, kViewPortNameChars);
      l.flags = BE32(e + kOldLayerNameBytes);
      std::memcpy(dst, &l, sizeof(l));
      dst += sizeof(l);
    }
    at += static_cast<int32_t>(BE32(r));
  }
  AssignViewPortNames(list);
  *out = list;
  return 0;
}

void AssignViewPortNames(Handle list) {
  const int32_t total = SL_GetHandleSize(list);
  uint8_t* base = static_cast<uint8_t*>(SL_HandleData(list));
  int32_t number = 1;
  for (int32_t at = 0; base && total - at >= kViewPortHeaderSize; ++number) {
    ViewPortHeader h;
    std::memcpy(&h, base + at, sizeof(h));
    if (h.size < uint32_t(kViewPortHeaderSize) || h.size > uint32_t(total - at)) break;
    const std::string name = "qorvp_" + std::to_string(number);
    std::memset(h.name, 0, sizeof(h.name));
    for (size_t i = 0; i < name.size(); ++i) h.name[i] = static_cast<char16_t>(name[i]);
    std::memcpy(base + at, &h, sizeof(h));
    at += static_cast<int32_t>(h.size);
  }
}

// ---- style runs ---------------------------------------------------------------------

int CopyOldStyleRuns(Handle* out, const uint8_t* stored, int32_t length) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (length > 0 && !stored) return kErrBadHandle;
  if (length < 3) {
    // Only the count, or nothing: an empty table.
    uint8_t count[2] = {0, 0};
    if (length == 2) std::memcpy(count, stored, 2);
    return SL_NewHandleFromBytes(2, out, count) == 0 ? 0 : kErrMemory;
  }
  const int32_t runs = BE16(stored);
  const int32_t need = 2 + runs * int32_t(sizeof(OldStyleRun));
  if (need > length) return kErrBadFile;
  return SL_NewHandleFromBytes(need, out, stored) == 0 ? 0 : kErrMemory;
}

void SwapOldStyleRuns(Handle table) {
  const int32_t size = SL_GetHandleSize(table);
  uint8_t* p = static_cast<uint8_t*>(SL_HandleData(table));
  if (!p || size < 2) return;
  const uint16_t count = BE16(p);
  std::memcpy(p, &count, 2);
  for (int32_t i = 0; i < count && 2 + (i + 1) * 20 <= size; ++i) {
    uint8_t* r = p + 2 + i * 20;
    OldStyleRun run;
    run.offset = static_cast<int32_t>(BE32(r));
    run.lineHeight = static_cast<int16_t>(BE16(r + 4));
    run.ascent = static_cast<int16_t>(BE16(r + 6));
    run.fontId = static_cast<int16_t>(BE16(r + 8));
    run.face = r[10];
    run.filler = r[11];
    run.size = static_cast<int16_t>(BE16(r + 12));
    for (int k = 0; k < 3; ++k) run.rgb[k] = BE16(r + 14 + 2 * k);
    std::memcpy(r, &run, sizeof(run));
  }
}

int32_t OldStyleRunCount(Handle table) {
  const int32_t size = SL_GetHandleSize(table);
  const auto* p = static_cast<const uint8_t*>(SL_HandleData(table));
  if (!p || size < 2) return 0;
  uint16_t count;
  std::memcpy(&count, p, 2);
  // Never more runs than the Handle holds.
  return std::min<int32_t>(count, (size - 2) / int32_t(sizeof(OldStyleRun)));
}

bool OldStyleRunAt(Handle table, int32_t index, OldStyleRun* out) {
  if (!out || index < 0 || index >= OldStyleRunCount(table)) return false;
  std::memcpy(out, static_cast<const uint8_t*>(SL_HandleData(table)) + 2 + index * int32_t(sizeof(OldStyleRun)),
              sizeof(OldStyleRun));
  return true;
}

namespace {

// Inserts count characters, paragraph by paragraph with a layout after each
// when piecewise is set.
int InsertChars(TEHandle te, const char16_t* s, int32_t count, const TEStyleInfo* info, bool piecewise) {
  if (count <= 0) return 0;
  if (!piecewise) return TE_InsertText(count, te, s, info);
  int32_t from = 0;
  while (from < count) {
    int32_t to = from;
    while (to < count && s[to] != u'\r') ++to;
    if (to < count) ++to;  // the paragraph break goes with its paragraph
    if (const int st = TE_InsertAndCal(to - from, s + from, te, info)) return st;
    from = to;
  }
  return 0;
}

uint16_t MapStoredFont(const DocumentRecord* doc, int16_t stored) {
  const TEFontProcs* fp = TE_GetFontProcs();
  const uint16_t fallback = fp && fp->defaultFontId ? fp->defaultFontId() : 0xFFFF;
  if (!doc || !doc->fontList) return fallback;
  const int32_t pairs = SL_GetHandleSize(doc->fontList) / 4;
  const auto* p = static_cast<const uint16_t*>(SL_HandleData(doc->fontList));
  for (int32_t i = 0; i < pairs; ++i)
    if (p[2 * i] == static_cast<uint16_t>(stored)) return p[2 * i + 1];
  return fallback;
}

}  // namespace

int InsertOldStyledText(DocumentRecord* doc, GrObjectHandle textObj, const TEStyleInfo* style,
                        const uint8_t* text, int32_t length, Handle runTable) {
  if (OBJ_Type(textObj) != GROBJ_TEXT || !style || length < 0 || (!text && length > 0))
    return kErrBadHandle;
  TEHandle te = OBJ_Rec<GrTextObject>(textObj)->text;
  if (!te) return kErrBadHandle;
  length = BoundedLength(text, length);
  const int32_t runs = OldStyleRunCount(runTable);
  std::u16string wide;
  if (runs == 0 && length > 0) {
    // Every byte gives at most one unit, Mac Roman specials up to five.
    try {
      wide.assign(static_cast<size_t>(length) * 5 + 1, u'\0');
    } catch (...) {
      return kErrMemory;
    }
    const char* s = reinterpret_cast<const char*>(text);
    const int32_t outBytes = static_cast<int32_t>(wide.size() * 2);
    if (gShiftJis) STR_ShiftJisToWide(wide.data(), s, length, outBytes);
    else STR_MacRomanToWide(length, s, wide.data(), outBytes);
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  }
  int st = 0;
  if (runs == 0) {
    st = InsertChars(te, wide.data(), static_cast<int32_t>(wide.size()), style,
                     style->style.size < 6.0f);
  } else {
    // Run offsets count stored bytes; with Mac Roman one byte is one unit
    // except for the spelled-out specials, so offsets map byte to unit by
    // converting each run's bytes on their own.
    bool piecewise = false;
    std::vector<OldStyleRun> table(static_cast<size_t>(runs));
    for (int32_t i = 0; i < runs; ++i) {
      OldStyleRunAt(runTable, i, &table[static_cast<size_t>(i)]);
      piecewise |= table[static_cast<size_t>(i)].size < 6;
    }
    const TEFontProcs* fp = TE_GetFontProcs();
    // Characters already inserted: a run whose offset goes back (only a
    // damaged table has one) never inserts them twice.
    int32_t done = 0;
    for (int32_t i = 0; i < runs && st == 0; ++i) {
      const OldStyleRun* r = &table[static_cast<size_t>(i)];
      const int32_t from = std::max(done, std::min(r->offset, length));
      const int32_t to = i + 1 < runs ? std::max(from, std::min(table[static_cast<size_t>(i) + 1].offset, length))
                                      : length;
      if (to <= from) continue;
      done = to;
      TEStyleInfo info = *style;
      info.style.fontId = MapStoredFont(doc, r->fontId);
      info.style.size = r->size;
      const int32_t variants = fp && fp->fontStyles ? fp->fontStyles(info.style.fontId) : 0;
      info.style.face = 0;
      if ((r->face & 1) && (variants & 1)) info.style.face |= 1;
      if ((r->face & 2) && (variants & 2)) info.style.face |= 2;
      std::u16string part(static_cast<size_t>(to - from) * 5 + 1, u'\0');
      const char* s = reinterpret_cast<const char*>(text) + from;
      if (gShiftJis) STR_ShiftJisToWide(part.data(), s, to - from, static_cast<int32_t>(part.size() * 2));
      else STR_MacRomanToWide(to - from, s, part.data(), static_cast<int32_t>(part.size() * 2));
      part.resize(std::char_traits<char16_t>::length(part.c_str()));
      st = InsertChars(te, part.data(), static_cast<int32_t>(part.size()), &info, piecewise);
    }
  }
  UpdateTextObject(textObj);
  return st;
}

// ---- object information and links -------------------------------------------------

namespace {

constexpr int32_t kOldInfoNameBytes = 32;
constexpr int32_t kOldLinkViewBytes = 32;
constexpr int32_t kOldLinkFileBytes = 300;
constexpr int32_t kLinkFileChars = 512;
constexpr int32_t kLinkViewChars = 256;

// The stored bytes as a data attribute of the given type.
int AddDataAttribute(Handle info, const char16_t* name, int32_t type, const void* bytes, int32_t n) {
  ObjectInfoAttribute a{};
  STR_CopyBoundedW(a.name, name, kInfoAttrNameChars);
  a.type = type;
  int st = SL_NewHandleFromBytes(n, &a.value.h, bytes);
  if (st == 0) st = AddObjectInfoAttribute(info, &a);
  if (st != 0) SL_DisposeHandle(a.value.h);
  return st;
}

// Point count of a link record that fits `size` bytes, or -1.
int32_t LinkPointCount(const uint8_t* r, int32_t size) {
  if (size < kOldLinkFixed) return -1;
  const uint32_t recSize = BE32(r);
  const int32_t count = static_cast<int32_t>(BE32(r + 340));
  if (recSize < uint32_t(kOldLinkFixed) || recSize > uint32_t(size) || count < 0 ||
      count > (static_cast<int32_t>(recSize) - kOldLinkFixed) / 8)
    return -1;
  return count;
}

}  // namespace

int ReadOldObjectInfoRecord(const uint8_t* r, int32_t size, Handle* out, int32_t number) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!r) return 0;
  if (size < kOldInfoFixed) return kErrBadFile;
  Handle info = nullptr;
  int st = NewObjectInfoWithAutoId(&info, number);
  if (st != 0) return st;
  if (const int32_t stored = static_cast<int32_t>(BE32(r)); stored != 0) {
    char16_t id[16] = {};
    STR_AppendIntW(id, stored, false);
    st = SetObjectInfoId(info, id);
  }
  if (st == 0 && r[16] != 0) {
    char16_t name[kInfoTextMax + 1];
    st = OldTextToUnicode(r + 16, kOldInfoNameBytes, name, kInfoTextMax + 1);
    if (st == 0) st = SetObjectInfoName(info, name);
  }
  if (st == 0 && (r[4] & 1)) INFO_Header(info)->hotspotFlags |= 1;
  const int32_t dataBytes = size - kOldInfoFixed;
  if (st == 0 && dataBytes > 0) {
    const uint8_t* data = r + kOldInfoFixed;
    if (BE32(r + 8) == 0) {
      // One UTF-16 unit per stored byte is always room enough.
      std::vector<char16_t> text(static_cast<size_t>(dataBytes) + 1);
      st = OldTextToUnicode(data, dataBytes, text.data(), dataBytes + 1);
      const int32_t units = STR_LengthW(text.data());
      if (st == 0)
        st = AddDataAttribute(info, u"$datastring", INFOATTR_STRING, text.data(), (units + 1) * 2);
    } else {
      st = AddDataAttribute(info, u"$databin", INFOATTR_DATA, data, dataBytes);
    }
  }
  if (st != 0) {
    DisposeObjectInfo(info);
    return st;
  }
  *out = info;
  return 0;
}

int ReadOldLinkRecord(const uint8_t* r, int32_t size, GrObjectHandle obj) {
  if (!r || !obj) return kErrBadHandle;
  const int32_t count = LinkPointCount(r, size);
  if (count < 0) return kErrBadFile;
  Handle info = OBJ_Info(obj);
  if (!info) return 0;
  const uint8_t* view = r + 8;
  const uint8_t* file = r + 8 + kOldLinkViewBytes;
  if (view[0] != 0) {
    char16_t fileText[kLinkFileChars + 1];
    char16_t viewText[kLinkViewChars + 1];
    int st = OldTextToUnicode(file, kOldLinkFileBytes, fileText, kLinkFileChars + 1);
    if (st == 0) st = OldTextToUnicode(view, kOldLinkViewBytes, viewText, kLinkViewChars + 1);
    if (st != 0) return st;
    char16_t viewPort[kLinkViewChars + 8] = u"qorvp_";
    STR_ConcatBoundedW(viewPort, viewText, kLinkViewChars + 8);
    Handle link = nullptr;
    st = DOC_EncodeViewPortLink(fileText, viewPort, &link);
    if (st == 0) st = AddLinkAttribute(info, link);
    if (st != 0) {
      SL_DisposeHandle(link);
      return st;
    }
  }
  if (count > 0) {
    std::vector<FloatPoint> points(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      points[i] = {BEFloat(r + kOldLinkFixed + 8 * i), BEFloat(r + kOldLinkFixed + 8 * i + 4)};
    // The record holds a link area of any number of points; only counts a
    // polybezier can have are read as one, other areas keep their corners.
    const int32_t kind = RegionShapeFits(kRegionBezier, count)    ? kRegionBezier
                         : RegionShapeFits(kRegionPolygon, count) ? kRegionPolygon
                         : RegionShapeFits(kRegionRect, count)    ? kRegionRect
                                                                  : 0;
    if (kind != 0) {
      Handle region = nullptr;
      const int st = NewRegion(count, &region, kind, points.data());
      if (st != 0) return st;
      FreeObjectInfoRegion(info);
      INFO_Header(info)->region = region;
    }
  }
  return 0;
}

int ReadOldLinkTable(const uint8_t* block, int32_t size, DocumentRecord* doc) {
  if (!doc || (size > 0 && !block)) return kErrBadHandle;
  for (int32_t at = 0; at < size; at += static_cast<int32_t>(BE32(block + at)))
    if (LinkPointCount(block + at, size - at) < 0) return kErrBadFile;
  int st = 0;
  for (int32_t at = 0; at < size; at += static_cast<int32_t>(BE32(block + at))) {
    const uint8_t* r = block + at;
    const int32_t recSize = static_cast<int32_t>(BE32(r));
    if (GrObjectHandle obj = FindObjectById(doc->objects.drawing, static_cast<int32_t>(BE32(r + 4))))
      st = ReadOldLinkRecord(r, recSize, obj);
  }
  return st;
}
