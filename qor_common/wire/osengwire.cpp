// osengwire.cpp: encoding and checked decoding of the engine-control records.
#include "qor_common/wire/osengwire.h"

void ENG_PutText(uint8_t* field, size_t units, const char16_t* text) {
  if (!field || units == 0) return;
  std::memset(field, 0, units * 2);
  // Stopping one unit short leaves the last unit at the zero from the memset, which ends the text:
  // a 32-unit field takes at most 31 units, and a longer text is cut.
  for (size_t i = 0; text && text[i] && i + 1 < units; ++i) ENG_PutU16(field + 2 * i, text[i]);
}

size_t ENG_GetText(const uint8_t* field, size_t units, char16_t* out) {
  size_t n = 0;
  if (!out || units == 0) return 0;
  // A null field skips the loop, so out still becomes an empty terminated text and the result is
  // 0.
  for (; field && n + 1 < units; ++n) {
    char16_t c = ENG_GetU16(field + 2 * n);
    if (!c) break;
    out[n] = c;
  }
  out[n] = 0;
  return n;
}

EngRequestHeader ENG_DefaultHeader() {
  EngRequestHeader h{};
  h.recordSize = kEngHeaderSize;
  h.kind = EngKindHeader;
  h.stateWord = 1;
  h.toolbarByte = 1;
  h.linkByte = 1;
  h.allowedToolsA = h.shownToolsA = 0xC1D03E2F;
  h.allowedToolsB = h.shownToolsB = 127;
  h.toolOptions = 0x81000000;
  return h;
}

void ENG_EncodeHeader(const EngRequestHeader& h, uint8_t* out) {
  // Bytes 41 to 43 belong to no field; clearing the record first gives them a fixed value.
  std::memset(out, 0, kEngHeaderSize);
  ENG_PutU32(out, h.controlWindow);
  ENG_PutI32(out + 4, h.client.top);
  ENG_PutI32(out + 8, h.client.left);
  ENG_PutI32(out + 12, h.client.bottom);
  ENG_PutI32(out + 16, h.client.right);
  ENG_PutU32(out + 20, h.recordSize);
  ENG_PutU32(out + 24, h.kind);
  ENG_PutU32(out + 28, h.docWindow);
  ENG_PutU32(out + 32, h.stateWord);
  ENG_PutU16(out + 36, h.showFlags);
  out[38] = h.toolbarByte;
  out[39] = h.linkByte;
  out[40] = h.suspendDrawing;
  ENG_PutF32(out + 44, h.rotation);
  ENG_PutU32(out + 48, h.allowedToolsA);
  ENG_PutU32(out + 52, h.allowedToolsB);
  ENG_PutU32(out + 56, h.shownToolsA);
  ENG_PutU32(out + 60, h.shownToolsB);
  ENG_PutU32(out + 64, h.toolOptions);
  ENG_PutU32(out + 68, h.viewStyle);
}

void ENG_DecodeHeader(const uint8_t* in, EngRequestHeader* h) {
  h->controlWindow = ENG_GetU32(in);
  // The braces fill Rect in its member order, which must stay top, left, bottom, right to match
  // the offsets used when encoding.
  h->client = Rect{ENG_GetI32(in + 4), ENG_GetI32(in + 8), ENG_GetI32(in + 12), ENG_GetI32(in + 16)};
  h->recordSize = ENG_GetU32(in + 20);
  h->kind = ENG_GetU32(in + 24);
  h->docWindow = ENG_GetU32(in + 28);
  h->stateWord = ENG_GetU32(in + 32);
  h->showFlags = ENG_GetU16(in + 36);
  h->toolbarByte = in[38];
  h->linkByte = in[39];
  h->suspendDrawing = in[40];
  h->rotation = ENG_GetF32(in + 44);
  h->allowedToolsA = ENG_GetU32(in + 48);
  h->allowedToolsB = ENG_GetU32(in + 52);
  h->shownToolsA = ENG_GetU32(in + 56);
  h->shownToolsB = ENG_GetU32(in + 60);
  h->toolOptions = ENG_GetU32(in + 64);
  h->viewStyle = ENG_GetU32(in + 68);
}

void ENG_EncodePrefs(const EngPrefsRecord& p, uint8_t* out) {
  // Clears the gaps at bytes 26, 27 and 119, which no field covers.
  std::memset(out, 0, kEngPrefsSize);
  ENG_PutU32(out, EngKindPrefs);
  ENG_PutU32(out + 4, p.controlWindow);
  ENG_PutU32(out + 8, p.toolsA);
  ENG_PutU32(out + 12, p.toolsB);
  ENG_PutU32(out + 16, p.toolFlags);
  ENG_PutU16(out + 20, p.red);
  ENG_PutU16(out + 22, p.green);
  ENG_PutU16(out + 24, p.blue);
  ENG_PutF64(out + 28, p.lineWidth);
  ENG_PutI32(out + 36, p.fontSize);
  ENG_PutText(out + 40, 32, p.fontName);
  ENG_PutI32(out + 104, p.annotationAge);
  ENG_PutU32(out + 108, p.useDefaultPrinter);
  ENG_PutI32(out + 112, p.objectBehavior);
  out[116] = p.antiAliasing;
  out[117] = p.weqtMenu;
  out[118] = p.autostartAnimations;
}

bool ENG_DecodePrefs(const uint8_t* in, size_t count, EngPrefsRecord* p) {
  // The count is tested before the tag is read, so a short buffer is not touched. On refusal
  // nothing in p has been written yet.
  if (!in || count != kEngPrefsSize || ENG_GetU32(in) != EngKindPrefs) return false;
  p->controlWindow = ENG_GetU32(in + 4);
  p->toolsA = ENG_GetU32(in + 8);
  p->toolsB = ENG_GetU32(in + 12);
  p->toolFlags = ENG_GetU32(in + 16);
  p->red = ENG_GetU16(in + 20);
  p->green = ENG_GetU16(in + 22);
  p->blue = ENG_GetU16(in + 24);
  p->lineWidth = ENG_GetF64(in + 28);
  p->fontSize = ENG_GetI32(in + 36);
  ENG_GetText(in + 40, 32, p->fontName);
  p->annotationAge = ENG_GetI32(in + 104);
  p->useDefaultPrinter = ENG_GetU32(in + 108);
  p->objectBehavior = ENG_GetI32(in + 112);
  p->antiAliasing = in[116];
  p->weqtMenu = in[117];
  p->autostartAnimations = in[118];
  return true;
}

size_t ENG_EncodeHit(uint8_t* out, size_t capacity, const char16_t* id, size_t idUnits,
                     const char16_t* name, size_t nameUnits, int32_t linkCount, uint32_t flags,
                     float x, float y) {
  // A null text counts as empty whatever length came with it, so the copy loops below never read
  // through it.
  if (!id) idUnits = 0;
  if (!name) nameUnits = 0;
  if (idUnits > kEngHitIdMaxUnits) idUnits = kEngHitIdMaxUnits;
  if (nameUnits > kEngHitNameMaxUnits) nameUnits = kEngHitNameMaxUnits;
  // The name gets what is left of 8,184 bytes after the id and its length
  // word (nothing after an id of the full 4,092 units).
  size_t used = 4 + 2 * idUnits;
  // used can exceed 8184 (4,092 id units give 8188), and the unsigned subtraction would then wrap
  // to a huge room. An id of 4,000 units uses 8004 bytes, leaving 180 bytes, or 90 name units.
  size_t room = used < 8184 ? 8184 - used : 0;
  if (2 * nameUnits > room) nameUnits = room / 2;
  // Marker and size word, the two length-prefixed texts, then 16 bytes for link count, flags and
  // point. An id of 2 units and a name of 3 give 8 + 8 + 10 + 16 = 42. The total is tested before
  // the first write, so a record that does not fit leaves out unchanged.
  size_t size = 8 + 4 + 2 * idUnits + 4 + 2 * nameUnits + 16;
  if (!out || size > capacity) return 0;
  uint8_t* p = out;
  ENG_PutU32(p, kEngHitMarker);
  ENG_PutU32(p + 4, static_cast<uint32_t>(size));
  p += 8;
  // Text lengths in a hit record are in bytes, while those in a string list are in units.
  ENG_PutU32(p, static_cast<uint32_t>(2 * idUnits));
  for (size_t i = 0; i < idUnits; ++i) ENG_PutU16(p + 4 + 2 * i, id[i]);
  p += 4 + 2 * idUnits;
  ENG_PutU32(p, static_cast<uint32_t>(2 * nameUnits));
  for (size_t i = 0; i < nameUnits; ++i) ENG_PutU16(p + 4 + 2 * i, name[i]);
  p += 4 + 2 * nameUnits;
  ENG_PutI32(p, linkCount);
  ENG_PutU32(p + 4, flags);
  ENG_PutF32(p + 8, x);
  ENG_PutF32(p + 12, y);
  return size;
}

namespace {

// A length-prefixed text at *pos within [0, end): copies at most 255 units.
bool TakeHitText(const uint8_t* area, size_t end, size_t* pos, char16_t* out) {
  if (*pos + 4 > end) return false;
  uint32_t bytes = ENG_GetU32(area + *pos);
  // An odd byte count cannot be UTF-16. Comparing with what remains, rather than adding bytes to
  // the position, avoids an overflow; the test above keeps the subtraction from going below zero.
  if (bytes % 2 || bytes > end - *pos - 4) return false;
  // Only the copy is cut, while the position moves on by the full length. A text of 300 units
  // yields 255, yet *pos advances by 604, so the next field is still found.
  size_t units = bytes / 2, n = units < 255 ? units : 255;
  for (size_t i = 0; i < n; ++i) out[i] = ENG_GetU16(area + *pos + 4 + 2 * i);
  out[n] = 0;
  *pos += 4 + bytes;
  return true;
}

}  // namespace

int ENG_DecodeHit(const uint8_t* area, size_t capacity, EngHitInfo* info) {
  if (!area || capacity < 8 || ENG_GetU32(area) != kEngHitMarker) return -1;
  uint32_t size = ENG_GetU32(area + 4);
  // Must come before the range test below, which would turn this empty state into an error.
  if (size == 0) return 0;
  if (size > capacity || size < 8) return -1;
  // Decoding goes into a local record, so a failure halfway leaves the caller's info as it was.
  EngHitInfo got{};
  size_t pos = 8;
  if (!TakeHitText(area, size, &pos, got.id) || !TakeHitText(area, size, &pos, got.name) ||
      pos + 16 > size)
    return -1;
  got.linkCount = ENG_GetI32(area + pos);
  got.infoFlags = ENG_GetU32(area + pos + 4);
  got.x = ENG_GetF32(area + pos + 8);
  got.y = ENG_GetF32(area + pos + 12);
  // With a null info the call only checks the record.
  if (info) *info = got;
  return 1;
}

int64_t ENG_StringListSize(const char16_t* strings, size_t units, int32_t count) {
  if (!strings || count < 1) return 0;
  int64_t size = 4;
  size_t pos = 0;
  for (int32_t i = 0; i < count; ++i) {
    size_t len = 0;
    while (pos + len < units && strings[pos + len]) ++len;
    if (pos + len >= units) return -1;  // no terminator inside the buffer
    // An empty string still costs its 4-byte length word. "ab" and "c" give 4 + 8 + 6 = 18.
    size += 4 + 2 * static_cast<int64_t>(len);
    pos += len + 1;
  }
  return size;
}

bool ENG_EncodeStringList(uint8_t* out, size_t size, const char16_t* strings, size_t units,
                          int32_t count) {
  // For a count of at least 1, a match also shows that each string ends inside units, which is why
  // the scan below needs no bound of its own.
  if (!out || ENG_StringListSize(strings, units, count) != static_cast<int64_t>(size)) return false;
  ENG_PutU32(out, static_cast<uint32_t>(count));
  size_t at = 4, pos = 0;
  for (int32_t i = 0; i < count; ++i) {
    size_t len = 0;
    while (strings[pos + len]) ++len;
    ENG_PutU32(out + at, static_cast<uint32_t>(len));
    for (size_t k = 0; k < len; ++k) ENG_PutU16(out + at + 4 + 2 * k, strings[pos + k]);
    at += 4 + 2 * len;
    pos += len + 1;
  }
  return true;
}

int32_t ENG_CheckStringList(const uint8_t* list, size_t size) {
  if (!list || size < 4) return -1;
  uint32_t count = ENG_GetU32(list);
  // Each entry needs at least its length word, so 12 bytes can hold no more than 2 entries. This
  // bounds the loop before it starts.
  if (count > (size - 4) / 4) return -1;
  size_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 4 > size) return -1;
    uint32_t len = ENG_GetU32(list + at);
    // Halving the remaining bytes avoids doubling len, which could wrap in 32 bits: 0x80000000
    // doubled would become 0 and pass.
    if (len > (size - at - 4) / 2) return -1;
    at += 4 + 2 * static_cast<size_t>(len);
  }
  // Leftover bytes are refused too. A list of just a zero count is valid and returns 0.
  return at == size ? static_cast<int32_t>(count) : -1;
}
