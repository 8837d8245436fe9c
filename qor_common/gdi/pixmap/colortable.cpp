// colortable.cpp: colour tables, entry layouts, searches, default colours
// and grey ramps.
#include "qor_common/gdi/pixmap/colortable.h"

#include <cstring>

namespace {

// Builds colour tables as handles holding a small header followed by packed entries, and reads,
// writes, searches and converts those entries. Every layout is translated through ColorQuad by
// CT_UnpackEntry and CT_PackEntry, so the searches, the grey test and the conversions need no
// layout cases of their own. Table functions first get count and layout from ReadHeader, whose
// zero result for an unusable handle makes their count checks fail before any entry is touched.
// New tables come from MakeTable, which leaves disposal of an older table to its caller, and that
// lets each caller choose when the old one is given up.
struct TableHeader {
  uint16_t layout;
  uint16_t count;
};
// The header is copied whole with memcpy and the entries start at kCTHeaderBytes, so padding or a
// new field here would shift every entry.
static_assert(sizeof(TableHeader) == kCTHeaderBytes);

TableHeader ReadHeader(ColorTable table) {
  // Stays zero for a null handle, one without data, or one too small for a header; callers then
  // see count 0 and layout 0.
  TableHeader h{0, 0};
  if (table && SL_HandleData(table) && SL_GetHandleSize(table) >= kCTHeaderBytes)
    std::memcpy(&h, SL_HandleData(table), sizeof h);
  return h;
}

// Goes through memcpy because an entry pointer supplied by a caller need not be 2-byte aligned.
inline uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Makes a table without disposing anything first.
int MakeTable(int32_t count, int layout, ColorTable* out) {
  *out = nullptr;
  // The header keeps the count in 16 bits, so a larger one would be stored truncated.
  if (count < 0 || count > kCTMaxCount) return kErrBadArg;
  // Cannot overflow: the largest case is 4 + 65535 * 8 = 524284 bytes. An unknown layout has size
  // 0 and yields a header alone.
  int32_t bytes = kCTHeaderBytes + count * CT_EntrySize(layout);
  Handle h = nullptr;
  int err = SL_NewHandle(bytes, &h, true);
  if (err) return err;
  TableHeader hdr{static_cast<uint16_t>(layout), static_cast<uint16_t>(count)};
  std::memcpy(SL_HandleData(h), &hdr, sizeof hdr);
  *out = h;
  return kNoErr;
}

}  // namespace

// Also the stride used to step through entries, so it must agree with the offsets in
// CT_UnpackEntry and CT_PackEntry.
int32_t CT_EntrySize(int layout) {
  switch (layout) {
    case kCTLayoutRGB16: return 6;
    case kCTLayoutBGR: return 3;
    case kCTLayoutRGBA: return 4;
    case kCTLayoutBGRA: return 4;
    case kCTLayoutRGB: return 3;
    case kCTLayoutIndexedRGB16: return 8;
    default: return 0;
  }
}

int CT_NewColorTable(int32_t count, ColorTable* out, int layout) {
  if (!out) return kErrBadHandle;
  // The old table goes before the count is checked, so a refused count still leaves *out null.
  CT_DisposeColorTable(out);
  return MakeTable(count, layout, out);
}

// Takes the variable rather than the handle so that it can be cleared, which makes a second call
// on it harmless.
void CT_DisposeColorTable(ColorTable* table) {
  if (!table || !*table) return;
  SL_DisposeHandle(*table);
  *table = nullptr;
}

uint8_t* CT_GetEntries(ColorTable table) {
  if (!table || !SL_HandleData(table)) return nullptr;
  return static_cast<uint8_t*>(SL_HandleData(table)) + kCTHeaderBytes;
}

int32_t CT_GetCount(ColorTable table) { return ReadHeader(table).count; }
int CT_GetLayout(ColorTable table) { return ReadHeader(table).layout; }
int32_t CT_GetEntrySize(ColorTable table) { return CT_EntrySize(ReadHeader(table).layout); }

bool CT_IsGrayTable(ColorTable table) {
  int32_t count = CT_GetCount(table);
  if (count <= 0) return false;
  const uint8_t* e = CT_GetEntries(table);
  int layout = CT_GetLayout(table);
  int32_t size = CT_EntrySize(layout);
  for (int32_t i = 0; i < count; ++i, e += size) {
    ColorQuad q;
    CT_UnpackEntry(e, layout, &q);
    // Compares unpacked 8-bit values, so 16-bit components that differ only in their low bytes
    // still count as equal.
    if (q.red != q.green || q.green != q.blue) return false;
  }
  return true;
}

void CT_UnpackEntry(const void* entry, int layout, ColorQuad* out) {
  if (!out) return;
  *out = ColorQuad{0, 0, 0, 0};
  if (!entry) return;
  const uint8_t* p = static_cast<const uint8_t*>(entry);
  switch (layout) {
    // ColorQuad lists blue first, hence the offsets run backwards from blue at 4 to red at 0.
    case kCTLayoutRGB16:
      *out = {static_cast<uint8_t>(Get16(p + 4) >> 8), static_cast<uint8_t>(Get16(p + 2) >> 8),
              static_cast<uint8_t>(Get16(p) >> 8), 0};
      break;
    case kCTLayoutBGR: *out = {p[0], p[1], p[2], 0}; break;
    case kCTLayoutRGBA: *out = {p[2], p[1], p[0], p[3]}; break;
    case kCTLayoutBGRA: *out = {p[0], p[1], p[2], p[3]}; break;
    case kCTLayoutRGB: *out = {p[2], p[1], p[0], 0}; break;
    case kCTLayoutIndexedRGB16:
      *out = {static_cast<uint8_t>(Get16(p + 6) >> 8), static_cast<uint8_t>(Get16(p + 4) >> 8),
              static_cast<uint8_t>(Get16(p + 2) >> 8), 0};
      break;
    default: break;
  }
}

void CT_PackEntry(void* entry, ColorQuad c, int layout, int32_t index) {
  if (!entry) return;
  uint8_t* p = static_cast<uint8_t*>(entry);
  switch (layout) {
    case kCTLayoutRGB16:
      // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080. Unpacking takes
      // the high byte and gets 0x80 back, so a round trip loses nothing.
      Put16(p, static_cast<uint16_t>(c.red * 257));
      Put16(p + 2, static_cast<uint16_t>(c.green * 257));
      Put16(p + 4, static_cast<uint16_t>(c.blue * 257));
      break;
    case kCTLayoutBGR: p[0] = c.blue; p[1] = c.green; p[2] = c.red; break;
    case kCTLayoutRGBA: p[0] = c.red; p[1] = c.green; p[2] = c.blue; p[3] = c.alpha; break;
    case kCTLayoutBGRA: p[0] = c.blue; p[1] = c.green; p[2] = c.red; p[3] = c.alpha; break;
    case kCTLayoutRGB: p[0] = c.red; p[1] = c.green; p[2] = c.blue; break;
    case kCTLayoutIndexedRGB16:
      Put16(p, static_cast<uint16_t>(index));
      Put16(p + 2, static_cast<uint16_t>(c.red * 257));
      Put16(p + 4, static_cast<uint16_t>(c.green * 257));
      Put16(p + 6, static_cast<uint16_t>(c.blue * 257));
      break;
    default: break;
  }
}

int CT_GetEntryColor(ColorTable table, int32_t index, ColorQuad* out) {
  int32_t count = CT_GetCount(table);
  // A null table reports count 0, so this one test covers it as well as a bad index.
  if (!out || count <= 0 || index < 0 || index >= count) return kErrBadHandle;
  int layout = CT_GetLayout(table);
  CT_UnpackEntry(CT_GetEntries(table) + index * CT_EntrySize(layout), layout, out);
  return kNoErr;
}

int CT_SetEntryColor(ColorTable table, int32_t index, ColorQuad color) {
  int32_t count = CT_GetCount(table);
  if (count <= 0 || index < 0 || index >= count) return kErrBadHandle;
  int layout = CT_GetLayout(table);
  CT_PackEntry(CT_GetEntries(table) + index * CT_EntrySize(layout), color, layout, index);
  return kNoErr;
}

int32_t CT_FindNearestEntry(ColorQuad color, const void* entries, int layout, int32_t entrySize,
                            int32_t count) {
  if (!entries || count <= 0) return 0;
  const uint8_t* e = static_cast<const uint8_t*>(entries);
  // Larger than any real distance (at most 9 * 255 * 255 = 585225), so the first entry is always
  // accepted.
  uint32_t best = 0xFFFFFFFFu;
  int32_t bestIndex = 0;
  for (int32_t i = 0; i < count; ++i, e += entrySize) {
    ColorQuad q;
    CT_UnpackEntry(e, layout, &q);
    int dr = q.red - color.red, dg = q.green - color.green, db = q.blue - color.blue;
    // The weights make green differences count most: being off by 10 costs 400 in green, 300 in
    // red and 200 in blue.
    uint32_t d = static_cast<uint32_t>(3 * dr * dr + 4 * dg * dg + 2 * db * db);
    // Strictly less, so the earliest of equally near entries is kept.
    if (d < best) {
      best = d;
      bestIndex = i;
      if (d == 0) break;
    }
  }
  return bestIndex;
}

int32_t CT_FindExactEntry(ColorQuad color, const void* entries, int layout, int32_t entrySize,
                          int32_t count) {
  if (!entries || count <= 0) return -1;
  const uint8_t* e = static_cast<const uint8_t*>(entries);
  for (int32_t i = 0; i < count; ++i, e += entrySize) {
    ColorQuad q;
    CT_UnpackEntry(e, layout, &q);
    if (CT_SameRGB(q, color)) return i;
  }
  return -1;
}

int32_t CT_FindColor(ColorTable table, ColorQuad color) {
  int32_t count = CT_GetCount(table);
  if (count <= 0) return -1;
  int layout = CT_GetLayout(table);
  return CT_FindExactEntry(color, CT_GetEntries(table), layout, CT_EntrySize(layout), count);
}

int32_t CT_NearestColor(ColorTable table, ColorQuad color) {
  int32_t count = CT_GetCount(table);
  if (count <= 0) return 0;
  int layout = CT_GetLayout(table);
  return CT_FindNearestEntry(color, CT_GetEntries(table), layout, CT_EntrySize(layout), count);
}

int CT_DuplicateColorTable(ColorTable source, ColorTable* out) {
  if (!source || !out) return kNoErr;
  CT_DisposeColorTable(out);
  Handle copy = nullptr;
  // Copies the whole block, header included, so layout and count need no separate step.
  int err = SL_NewHandleFromBytes(SL_GetHandleSize(source), &copy, SL_HandleData(source));
  if (err) return err;
  *out = copy;
  return kNoErr;
}

int CT_ConvertEntries(const void* source, int sourceLayout, void* dest, int destLayout,
                      int32_t count) {
  if (!source || !dest || count <= 0) return kErrBadHandle;
  int32_t ss = CT_EntrySize(sourceLayout), ds = CT_EntrySize(destLayout);
  // More than a shortcut: a byte copy keeps the low halves of 16-bit components and the stored
  // index values, which unpacking would drop.
  if (sourceLayout == destLayout) {
    std::memcpy(dest, source, static_cast<size_t>(count) * ss);
    return kNoErr;
  }
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(dest);
  for (int32_t i = 0; i < count; ++i, s += ss, d += ds) {
    ColorQuad q;
    CT_UnpackEntry(s, sourceLayout, &q);
    CT_PackEntry(d, q, destLayout, i);
  }
  return kNoErr;
}

int CT_ConvertColorTable(ColorTable* out, ColorTable source, int layout) {
  int32_t count = CT_GetCount(source);
  if (!out || count <= 0) return kErrBadHandle;
  ColorTable made = nullptr;
  // Built in a local first, so a failure leaves the caller's table in *out untouched.
  int err = MakeTable(count, layout, &made);
  if (err) return err;
  // A table of an unknown layout holds no entry bytes; there is nothing to convert.
  if (CT_EntrySize(layout) > 0)
    CT_ConvertEntries(CT_GetEntries(source), CT_GetLayout(source), CT_GetEntries(made), layout,
                      count);
  // Released only after the entries are converted, so source may be the very table held in *out.
  CT_DisposeColorTable(out);
  *out = made;
  return kNoErr;
}

void CT_FillDefaultColors(void* dest) {
  if (!dest) return;
  ColorQuad* q = static_cast<ColorQuad*>(dest);
  static const uint8_t kCube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  static const uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  int n = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        // Skips only the last of the 216 combinations, so the cube fills 0..214 and the ramps
        // start at 215.
        if (r == 5 && g == 5 && b == 5) continue;  // black goes last
        // Blue is the first member and the innermost loop: entry 1 is red FF, green FF, blue CC.
        q[n++] = {kCube[b], kCube[g], kCube[r], 0};
      }
  for (int i = 0; i < 10; ++i) q[n++] = {0, 0, kRamp[i], 0};
  for (int i = 0; i < 10; ++i) q[n++] = {0, kRamp[i], 0, 0};
  for (int i = 0; i < 10; ++i) q[n++] = {kRamp[i], 0, 0, 0};
  for (int i = 0; i < 10; ++i) q[n++] = {kRamp[i], kRamp[i], kRamp[i], 0};
  // n is 255 here: 215 cube entries plus four ramps of 10.
  q[n] = {0, 0, 0, 0};
}

int CT_NewDefaultColorTable(ColorTable* out) {
  if (!out) return kErrBadHandle;
  CT_DisposeColorTable(out);
  int err = MakeTable(256, kCTLayoutBGRA, out);
  if (err) return err;
  CT_FillDefaultColors(CT_GetEntries(*out));
  return kNoErr;
}

int CT_NewGrayRamp(int32_t count, ColorTable* out) {
  if (!out) return kErrBadHandle;
  // Checked before disposal, so a refused count keeps the old table. A count of 1 would divide by
  // zero below.
  if (count == 1 || count < 0 || count > kCTMaxCount) return kErrBadArg;
  CT_DisposeColorTable(out);
  int err = MakeTable(count, kCTLayoutBGRA, out);
  if (err || count == 0) return err;
  // Rounding down can leave entry 0 short of white: 4 entries give step 85 and levels 255, 170,
  // 85, 0, but 100 entries give step 2 and start at 198. Above 256 entries the step is 0 and all
  // are black.
  int32_t step = 255 / (count - 1);
  // Works because MakeTable was asked for the BGRA layout, whose entries have the shape of
  // ColorQuad.
  ColorQuad* q = reinterpret_cast<ColorQuad*>(CT_GetEntries(*out));
  for (int32_t k = 0; k < count; ++k) {
    uint8_t v = static_cast<uint8_t>((count - 1 - k) * step);
    q[k] = {v, v, v, 0};
  }
  return kNoErr;
}

void CT_PortRGBToQuad(ColorQuad* out, const PortRGB* rgb) {
  if (!out || !rgb) return;
  *out = {static_cast<uint8_t>(rgb->blue), static_cast<uint8_t>(rgb->green),
          static_cast<uint8_t>(rgb->red), 0};
}

uint32_t CT_RGB16ToPixel(const uint16_t* rgb) {
  if (!rgb) return 0;
  // Assembled as bytes and then copied, so the memory order is the same on any machine while the
  // numeric value follows its byte order. Components 0x1234, 0x5678, 0x9ABC give bytes 00 12 56
  // 9A.
  uint8_t bytes[4] = {0, static_cast<uint8_t>(rgb[0] >> 8), static_cast<uint8_t>(rgb[1] >> 8),
                      static_cast<uint8_t>(rgb[2] >> 8)};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}
