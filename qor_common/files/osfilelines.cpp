// osfilelines.cpp: narrow and UTF-16 line readers.
//
// One reader serves all three entry points; it reads unit by unit (from the
// buffer when there is one) and looks one unit ahead to join CR LF and LF CR
// pairs, putting the unit back when it belongs to the next line.
#include <cstring>
#include <utility>

#include "qor_common/files/osfile.h"
#include "qor_common/files/osfileprivate.h"

using namespace qor_files;

namespace {

// A narrow or UTF-16 unit source over a record.
template <typename Unit>
struct UnitSource {
  FileRecord* rec;
  bool swap;  // UTF-16 only: swap the bytes of every unit

  // 0 with the unit, kErrEndOfData at the end of the data, or another read
  // status.
  int Next(Unit* unit) {
    if (rec->buffer != nullptr && rec->reading != 0 &&
        rec->valid - rec->pos >= static_cast<int32_t>(sizeof(Unit))) {
      std::memcpy(unit, rec->data + rec->pos, sizeof(Unit));
      rec->pos += sizeof(Unit);
    } else {
      int status = OS_ReadBytes(rec, unit, sizeof(Unit));
      if (status != kNoErr) return status;
    }
    if constexpr (sizeof(Unit) == 2) {
      if (swap) *unit = static_cast<Unit>((*unit >> 8) | (*unit << 8));
    }
    return kNoErr;
  }

  // Puts the last unit back. Inside the buffer this is a step back; across a
  // refill or without a buffer it is a relative seek.
  void Back() {
    constexpr int32_t n = sizeof(Unit);
    if (rec->buffer != nullptr && rec->reading != 0 && rec->pos >= n) {
      rec->pos -= n;
    } else {
      OS_SetFilePos(rec, -n, kFilePosRelative);
    }
  }
};

enum class LineStyle {
  kWhole,   // one line whatever its length, cut to the capacity
  kPieces,  // pieces of at most `limit` units
};

template <typename Unit>
int ReadLineUnits(UnitSource<Unit>& src, Unit* buffer, int32_t capacity, LineStyle style,
                  int32_t limit) {
  if (buffer == nullptr || capacity < 1) return kErrBadArg;
  buffer[0] = 0;
  FileRecord* rec = src.rec;
  if (rec == nullptr) return kErrBadArg;
  if (rec->stream == nullptr && rec->buffer == nullptr) return kErrBadArg;
  const bool buffered = rec->buffer != nullptr && rec->reading != 0;
  int32_t keep = capacity - 1;
  if (style == LineStyle::kPieces && keep > limit) keep = limit;

  int32_t stored = 0;
  bool any = false;
  int status = kNoErr;
  for (;;) {
    if (style == LineStyle::kPieces && stored == keep && any) {
      // The piece is full. A line end right behind it belongs to it; else
      // the rest of the line is the next piece.
      Unit next = 0;
      if (src.Next(&next) != kNoErr) break;
      if (next != '\r' && next != '\n') {
        src.Back();
        break;
      }
      Unit after = 0;
      if (src.Next(&after) == kNoErr) {
        bool pair = (next == '\r' && after == '\n') || (next == '\n' && after == '\r');
        if (!pair) src.Back();
      }
      break;
    }
    Unit c = 0;
    status = src.Next(&c);
    if (status != kNoErr) break;
    if (c == 0) {
      // A zero unit ends the data; leave it so later calls see the end too.
      src.Back();
      status = kErrEndOfData;
      break;
    }
    if (c == '\r' || c == '\n') {
      Unit next = 0;
      if (src.Next(&next) == kNoErr) {
        bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
        if (!pair) src.Back();
      }
      status = kNoErr;
      any = true;
      break;
    }
    any = true;
    if (stored < keep) buffer[stored++] = c;
  }
  buffer[stored] = 0;
  if (status == kErrEndOfData && style == LineStyle::kPieces && buffered) {
    return (any || stored > 0) ? kNoErr : kErrEndOfData;
  }
  return status;
}

}  // namespace

int OS_ReadLine(char* buffer, FileRecord* rec, int32_t capacity) {
  UnitSource<char> src{rec, false};
  return ReadLineUnits(src, buffer, capacity, LineStyle::kWhole, 0);
}

int OS_ReadLineMax(char* buffer, FileRecord* rec, int32_t capacity) {
  UnitSource<char> src{rec, false};
  return ReadLineUnits(src, buffer, capacity, LineStyle::kPieces, kLineMaxChars);
}

int OS_ReadLineW(FileRecord* rec, char16_t* buffer, char16_t byteOrderMark, int32_t capacity) {
  UnitSource<char16_t> src{rec, byteOrderMark == kByteOrderSwapped};
  return ReadLineUnits(src, buffer, capacity, LineStyle::kPieces, kLineMaxChars);
}
