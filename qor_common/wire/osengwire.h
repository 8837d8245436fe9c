// osengwire.h: the records that the engine and the viewer control exchange.
//
// The control sends requests (a code and a record) over the channel
// transport; the engine answers with a result and, where it has more to
// say, a reply in the channel memory (ossharedmem.h), of which the asking
// control also gets its own copy with the result. Both sides build and read
// the records here, so neither includes the other.
//
// Every record is little-endian with fixed offsets; nothing is copied as a
// struct. Texts are UTF-16 little-endian. Where the two sides once described
// a record differently, the side that writes it decides: the control writes
// the request header and the method block, the engine the replies.
//
// Readers take the byte count they were given and check every offset,
// length and count against it before reading; a record that does not add up
// is refused, never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/qortypes.h"
#include "qor_common/wire/osengcodes.h"

// ---- little-endian fields ----------------------------------------------------------

inline void ENG_PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void ENG_PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void ENG_PutI32(uint8_t* p, int32_t v) { ENG_PutU32(p, static_cast<uint32_t>(v)); }
inline void ENG_PutF32(uint8_t* p, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  ENG_PutU32(p, u);
}
inline void ENG_PutF64(uint8_t* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
inline uint16_t ENG_GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ENG_GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t ENG_GetI32(const uint8_t* p) { return static_cast<int32_t>(ENG_GetU32(p)); }
inline float ENG_GetF32(const uint8_t* p) {
  uint32_t u = ENG_GetU32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
inline double ENG_GetF64(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// Copies a UTF-16 text into a field of `units` units: at most units - 1
// units and a NUL, the rest of the field zeroed. A null text is empty.
void ENG_PutText(uint8_t* field, size_t units, const char16_t* text);
// Reads a field of `units` units up to its first NUL; a field without one
// is cut to units - 1. out holds units units. Returns the length.
size_t ENG_GetText(const uint8_t* field, size_t units, char16_t* out);

// ---- the handshake ---------------------------------------------------------------------

// The engine answers the connect request with this value once its channel
// memory is mapped. A control that gets another answer leaves that engine
// alone and ends only its own connection; the busy answer
// (kChannelBusyResult) is no other answer: it is asked again.
constexpr int32_t kEngHandshake = 0x51564B73;

// The engine's answer to a shutdown request while other controls are
// connected: it goes on serving them, and only the asking control's
// documents and connection are closed (0: the engine ends).
constexpr int32_t kEngShutdownShared = 1;

// The engine's answer to a connect request once it has decided to end
// (a peer accepted just before): the control finds or starts another
// engine instead.
constexpr int32_t kEngEndingAnswer = 0x51564B45;

// ---- record sizes ----------------------------------------------------------------------

constexpr uint32_t kEngHeaderSize = 72, kEngMethodBlockSize = 16460, kEngHitTestSize = 84,
                   kEngInputSize = 1412, kEngPrintSize = 1400, kEngPrintSettingsSize = 1328,
                   kEngNoteHeadSize = 604, kEngNoteMinSize = 606, kEngNoteMaxTextUnits = 15999,
                   kEngMagnifierSize = 60, kEngMagnifierPointSize = 64, kEngGlobalViewSize = 60,
                   kEngMagnifierInputSize = 120, kEngGlobalViewInputSize = 124,
                   kEngPrefsSize = 120, kEngPathReplySize = 1024;

// ---- the request header (72 bytes) --------------------------------------------------------

struct EngRequestHeader {
  uint32_t controlWindow;   // 0: where the engine draws and posts notifications
  Rect client;              // 4: the control's client area (top, left, bottom, right)
  uint32_t recordSize;      // 20
  uint32_t kind;            // 24
  uint32_t docWindow;       // 28: the engine's document window; 0 = none yet
  uint32_t stateWord;       // 32: active tool (0x100 while redlining); result in replies
  uint16_t showFlags;       // 36: 2 hotspots, 4 objects
  uint8_t toolbarByte;      // 38: 1 = the engine draws its tool bar; the view
                            //     refits to a resized control while it is set
  uint8_t linkByte;         // 39: 1 = clicks on links are followed
  uint8_t suspendDrawing;   // 40: non-zero while a script batches changes
  float rotation;           // 44: degrees
  uint32_t allowedToolsA;   // 48
  uint32_t allowedToolsB;   // 52
  uint32_t shownToolsA;     // 56
  uint32_t shownToolsB;     // 60
  uint32_t toolOptions;     // 64
  uint32_t viewStyle;       // 68: bit 4 = on-load animations are not started
};

// The control's start values.
EngRequestHeader ENG_DefaultHeader();
// The header in its 72 bytes and back. The engine decodes a request's header
// once, when the request comes in, and hands the record to its handlers.
void ENG_EncodeHeader(const EngRequestHeader& h, uint8_t* out);  // 72 bytes
void ENG_DecodeHeader(const uint8_t* in, EngRequestHeader* h);   // 72 bytes

// Offsets of the header words that are checked or replaced in place.
constexpr size_t kEngHdrControlWindow = 0, kEngHdrRecordSize = 20, kEngHdrKind = 24,
                 kEngHdrDocWindow = 28, kEngHdrState = 32;

// ---- the method block (16,460 bytes) -------------------------------------------------------

constexpr size_t kEngMethodCode = 72, kEngFieldA = 76, kEngFieldB = 4172, kEngFieldC = 8268,
                 kEngFieldR = 12364;
constexpr size_t kEngFieldUnits = 2048;

// Method results.
constexpr int32_t kEngMethodDone = 10, kEngMethodNothing = -1, kEngMethodOk = 1;
// Results of the other requests that answer whether they did anything (a
// view drawn, a point inside, a note placed): done, or nothing done (no live
// document, nothing there).
constexpr int32_t kEngRequestDone = 1, kEngRequestNothing = -1;

// ---- the preferences record (120 bytes, reply of method 84) ----------------------------------

struct EngPrefsRecord {
  uint32_t controlWindow;      // 4
  uint32_t toolsA;             // 8: default tool word A
  uint32_t toolsB;             // 12
  uint32_t toolFlags;          // 16
  uint16_t red, green, blue;   // 20, 22, 24: redlining colour
  double lineWidth;            // 28: millimetres
  int32_t fontSize;            // 36
  char16_t fontName[32];       // 40
  int32_t annotationAge;       // 104: days, -1 keeps all
  uint32_t useDefaultPrinter;  // 108
  int32_t objectBehavior;      // 112
  uint8_t antiAliasing;        // 116
  uint8_t weqtMenu;            // 117
  uint8_t autostartAnimations; // 118
};
void ENG_EncodePrefs(const EngPrefsRecord& p, uint8_t* out);  // 120 bytes, tag 0x100E at 0
// False unless count is 120 and the tag is 0x100E.
bool ENG_DecodePrefs(const uint8_t* in, size_t count, EngPrefsRecord* p);

// ---- the hit record (at byte 8192 of the channel memory) -------------------------------------

constexpr uint32_t kEngHitMarker = 0xABCD00;
constexpr size_t kEngHitIdMaxUnits = 4092, kEngHitNameMaxUnits = 2047;
constexpr size_t kEngHitAreaSize = 0x42000 - 8192;

struct EngHitInfo {
  char16_t id[256];
  char16_t name[256];
  int32_t linkCount;
  uint32_t infoFlags;
  float x, y;
};

// Encodes a hit record into out (capacity bytes): id and name (cut to their
// bounds), link count, flags, point. Returns its size, 0 when it does not fit.
size_t ENG_EncodeHit(uint8_t* out, size_t capacity, const char16_t* id, size_t idUnits,
                     const char16_t* name, size_t nameUnits, int32_t linkCount, uint32_t flags,
                     float x, float y);
// Reads a hit record of the area (capacity bytes from the marker). 1 with a
// record copied (texts cut to 255 units), 0 with the marker and a size of 0
// (info untouched), -1 without the marker or for lengths that leave the
// record or the area.
int ENG_DecodeHit(const uint8_t* area, size_t capacity, EngHitInfo* info);

// ---- string lists ------------------------------------------------------------------------------

// Size of the list of the first `count` NUL-terminated strings of `strings`
// (which holds `units` units): 4 + sum(4 + 2 x length); 0 for no strings or
// count < 1; -1 when the buffer holds fewer strings than count.
int64_t ENG_StringListSize(const char16_t* strings, size_t units, int32_t count);
// Writes the list into out (exactly size bytes). False when the strings do
// not fill exactly that size.
bool ENG_EncodeStringList(uint8_t* out, size_t size, const char16_t* strings, size_t units,
                          int32_t count);
// Checks a list of `size` bytes: the count and every length must lie within
// it and use it up exactly. Returns the count, or -1.
int32_t ENG_CheckStringList(const uint8_t* list, size_t size);
