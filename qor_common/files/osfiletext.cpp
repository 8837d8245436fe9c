// osfiletext.cpp: counted and length-prefixed texts, text handles and the
// byte-order repair of UTF-16 text of unknown order.
#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "qor_common/files/osfileprivate.h"
#include "qor_common/memory/osmemhandles.h"

using namespace qor_files;

namespace {

constexpr bool kLittleEndianMachine = std::endian::native == std::endian::little;

// Turns units read from a file into machine order: big-endian units are
// swapped on a little-endian machine; units stored in machine order are
// repaired by classification.
void UnitsFromFile(char16_t* units, int32_t count, int32_t flags) {
  // Text the classification cannot decide is left as it stands, because the added flag turns off
  // the swap of mixed text.
  if (flags & kTextMachineOrder) {
    OS_FixTextByteOrder(units, count, flags | kTextNativeIfMixed);
  } else if (kLittleEndianMachine) {
    SL_SwapShorts(units, count);
  }
}

// Writes `count` units big-endian.
int WriteUnitsBE(FileRecord* rec, const char16_t* text, int32_t count) {
  // The batch bounds the stack buffer to 2048 bytes: 2500 units go out as 1024, 1024 and 452. A
  // failure in a later batch leaves the earlier ones written.
  constexpr int32_t kBatch = 1024;
  uint8_t b[kBatch * 2];
  for (int32_t i = 0; i < count; i += kBatch) {
    int32_t n = count - i < kBatch ? count - i : kBatch;
    for (int32_t k = 0; k < n; ++k) {
      // Shifting takes the high byte first whatever the machine's order: 0x20AC is written as 20
      // AC.
      b[2 * k] = static_cast<uint8_t>(text[i + k] >> 8);
      b[2 * k + 1] = static_cast<uint8_t>(text[i + k]);
    }
    int status = OS_WriteBytes(rec, b, 2 * n);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

// UTF-16 to code page 1252 (one byte per unit; a pair or a character the
// page lacks becomes '?').
std::string ToWestern(const char16_t* text, int32_t count) {
  std::u16string terminated(text, static_cast<size_t>(count));
  // The first call has no buffer and only measures; the second converts with one byte more for the
  // terminator, and the resize trims the string to what was made.
  int32_t needed = STR_WideToWestern(terminated.c_str(), nullptr, 0);
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  int32_t made = STR_WideToWestern(terminated.c_str(), out.data(), needed + 1);
  out.resize(static_cast<size_t>(made));
  return out;
}

int WriteCount32(FileRecord* rec, uint32_t n) {
  return OS_WriteLongBE(rec, static_cast<int32_t>(n));
}

// Writes a four-byte count, then the characters without a terminator. Three wide characters take 4
// + 6 bytes, three narrow ones 4 + 3. The width is not recorded, so the reader must be given the
// same `wide`.
int WriteTextBody(const char16_t* text, int32_t count, FileRecord* rec, bool wide) {
  if (text == nullptr || count == 0) return WriteCount32(rec, 0);
  if (wide) {
    int status = WriteCount32(rec, static_cast<uint32_t>(count));
    if (status != kNoErr) return status;
    return WriteUnitsBE(rec, text, count);
  }
  // The count is the number of bytes that follow, so that the reader always
  // finds the next field where it is.
  std::string bytes = ToWestern(text, count);
  int status = WriteCount32(rec, static_cast<uint32_t>(bytes.size()));
  if (status != kNoErr) return status;
  return OS_WriteBytes(rec, bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

// Judges the order by where the zero bytes lie, which works for text whose characters are all
// below U+0100. Bytes 00 41 00 42 leave only `big` standing and are swapped; 41 00 42 00 leave
// only `little` and stay.
void OS_FixTextByteOrder(char16_t* units, int32_t count, int32_t flags) {
  if (units == nullptr || count <= 0) return;
  bool little = true;
  bool big = true;
  for (int32_t i = 0; i < count && (little || big); ++i) {
    uint8_t b[2];
    std::memcpy(b, units + i, 2);  // memory order
    // A zero unit fails both tests, so a count that takes in the terminator makes any text mixed.
    if (!(b[0] != 0 && b[1] == 0)) little = false;
    if (!(b[0] == 0 && b[1] != 0)) big = false;
  }
  bool mixed = !little && !big;
  if (big || (mixed && !(flags & kTextNativeIfMixed))) SL_SwapShorts(units, count);
}

// There is no capacity to check against: the buffer must have room for 256 bytes, the longest text
// of 255 and its terminator.
int OS_ReadPString(FileRecord* rec, char* buffer) {
  if (buffer == nullptr) return kErrBadArg;
  buffer[0] = 0;
  uint8_t n = 0;
  int status = OS_ReadBytes(rec, &n, 1);
  if (status != kNoErr) return status;
  // Zero first, so a text cut short by the end of the data stays terminated.
  std::memset(buffer, 0, static_cast<size_t>(n) + 1);
  return OS_ReadBytes(rec, buffer, n);
}

int OS_WritePString(FileRecord* rec, const char* text) {
  if (text == nullptr) text = "";
  // 255 is the most the length byte can hold. A longer text is refused before anything is written,
  // so no stray length is left in the file.
  size_t len = strnlen(text, 256);
  if (len >= 256) return kErrRefused;
  uint8_t n = static_cast<uint8_t>(len);
  int status = OS_WriteBytes(rec, &n, 1);
  if (status != kNoErr) return status;
  return OS_WriteBytes(rec, text, n);
}

int OS_ReadCountedTextW(FileRecord* rec, char16_t* buffer, int32_t capacity, int32_t flags) {
  if (buffer == nullptr || capacity < 1) return kErrBadArg;
  buffer[0] = 0;
  uint8_t n = 0;
  int status = OS_ReadBytes(rec, &n, 1);
  if (status != kNoErr) return status;
  // All the units are read here, even those the caller has no room for, so that the stream ends up
  // at the next field. With 40 units and a capacity of 32, 80 bytes are read, 31 units kept and
  // the terminator put at index 31.
  char16_t units[256] = {};
  status = OS_ReadBytes(rec, units, 2 * n);
  if (status != kNoErr) return status;
  int32_t keep = n < capacity ? n : capacity - 1;
  UnitsFromFile(units, keep, flags);
  std::memcpy(buffer, units, static_cast<size_t>(keep) * 2);
  buffer[keep] = 0;
  return kNoErr;
}

int OS_WriteCountedTextW(FileRecord* rec, const char16_t* text) {
  // A null text has length 0 and is written as a single zero byte.
  int32_t len = BoundedLength(text, 256);
  if (len >= 256) return kErrRefused;
  uint8_t n = static_cast<uint8_t>(len);
  int status = OS_WriteBytes(rec, &n, 1);
  if (status != kNoErr) return status;
  return WriteUnitsBE(rec, text, len);
}

int OS_ReadCountedText(FileRecord* rec, char16_t* buffer, int32_t capacity, bool wide,
                       int32_t flags) {
  if (wide) return OS_ReadCountedTextW(rec, buffer, capacity, flags);
  if (buffer == nullptr || capacity < 1) return kErrBadArg;
  buffer[0] = 0;
  char bytes[257] = {};
  int status = OS_ReadPString(rec, bytes);
  if (status != kNoErr) return status;
  // A zero byte inside the stored text ends it here, though all its bytes have been read.
  int32_t n = static_cast<int32_t>(std::strlen(bytes));
  if (n > 0) STR_WesternToWide(buffer, bytes, n, capacity * 2);
  return kNoErr;
}

int OS_WriteCountedText(FileRecord* rec, const char16_t* text, bool wide) {
  if (wide) return OS_WriteCountedTextW(rec, text);
  int32_t len = BoundedLength(text, 256);
  if (len >= 256) return kErrRefused;
  std::string bytes = ToWestern(text, len);
  // The length byte counts converted bytes, not UTF-16 units, so the limit is tested again after
  // the conversion.
  if (bytes.size() > 255) return kErrRefused;
  return OS_WritePString(rec, bytes.c_str());
}

// On success the caller owns the handle; on failure `*out` stays null.
int OS_ReadTextHandle(FileRecord* rec, Handle* out, bool wide, int32_t flags) {
  if (out == nullptr) return kErrBadArg;
  *out = nullptr;
  uint8_t head[4];
  int status = OS_ReadBytes(rec, head, 4);
  if (status != kNoErr) return status;
  uint32_t n = (static_cast<uint32_t>(head[0]) << 24) | (static_cast<uint32_t>(head[1]) << 16) |
               (static_cast<uint32_t>(head[2]) << 8) | head[3];
  // The count comes from the file: it must fit in the file before anything
  // is allocated for it.
  int64_t needed = wide ? 2 * static_cast<int64_t>(n) : static_cast<int64_t>(n);
  int64_t left = 0;
  status = OS_GetBytesLeft(rec, &left);
  if (status != kNoErr) return status;
  if (needed > left) return kErrEndOfData;
  // The handle holds UTF-16 whatever the file's width, plus a terminator: 5 characters need 12
  // bytes. The limit below also keeps the later casts to int32_t in range.
  int64_t handleBytes = 2 * static_cast<int64_t>(n) + 2;
  if (handleBytes > INT32_MAX) return kErrMemory;

  Handle h = nullptr;
  status = SL_NewHandle(static_cast<int32_t>(handleBytes), &h, true);
  if (status != kNoErr) return kErrMemory;
  auto* text = static_cast<char16_t*>(SL_HandleData(h));
  if (n > 0) {
    if (wide) {
      status = OS_ReadBytes(rec, text, static_cast<int32_t>(needed));
      if (status == kNoErr) UnitsFromFile(text, static_cast<int32_t>(n), flags);
    } else {
      // Narrow text needs a buffer of its own, as each byte widens to a two-byte unit in the
      // handle.
      std::vector<char> bytes(static_cast<size_t>(n) + 1, '\0');
      status = OS_ReadBytes(rec, bytes.data(), static_cast<int32_t>(n));
      if (status == kNoErr) {
        STR_WesternToWide(text, bytes.data(), static_cast<int32_t>(n),
                          static_cast<int32_t>(handleBytes));
      }
    }
  }
  if (status != kNoErr) {
    SL_DisposeHandle(h);
    return status;
  }
  *out = h;
  return kNoErr;
}

int OS_WriteTextHandle(Handle text, FileRecord* rec, bool wide) {
  const auto* units = static_cast<const char16_t*>(SL_HandleData(text));
  // The handle's size bounds the search, so a text that fills its handle without a terminator is
  // still written whole.
  int32_t count = BoundedLength(units, SL_GetHandleSize(text) / 2);
  return WriteTextBody(units, count, rec, wide);
}

// Nothing but the terminator bounds this text, so it must have one; null is written as a zero
// count.
int OS_WriteText(const char16_t* text, FileRecord* rec, bool wide) {
  return WriteTextBody(text, BoundedLength(text, INT32_MAX), rec, wide);
}
