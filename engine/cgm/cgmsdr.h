// cgmsdr.h: structured data records (SDRs), the values of application
// structure attributes, for the reader and for the writer.
//
// An SDR is a list of members; each member is one CGM data type, a count and
// that many values. In memory a member keeps integer types in `ints`, real
// and VDC types in `reals`, string lists in `text` (every string followed by
// its zero, back to back) and UI8 bytes in `ints` one per value. The decoders
// deliver exactly this shape (CgmSdr in cgmparams.h), so the reader keeps the
// decoded members after filtering them through SdrAddReadMember.
//
// Counts: one member holds at most kSdrMaxCount values; a longer one is cut
// (reader) or clamped (writer), which bounds what one member can allocate.
//
// Types the reader accepts: 6 I, 9 IF16, 10 IF32, 11 IX, 12 R, 14 SF, 16 VDC,
// 18 UI8, 19 UI32, 22 UI16. The writer does not write I, UI32 or UI16. Any
// other type gives kErrCgmParamsExhausted and nothing is added.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cgm/cgmparams.h"

using SdrMember = CgmSdrMember;
using SdrRecord = CgmSdr;

// SdrDataType
enum SdrDataType : int16_t {
  kSdrI = 6,
  kSdrIF16 = 9,
  kSdrIF32 = 10,
  kSdrIX = 11,
  kSdrR = 12,
  kSdrSF = 14,
  kSdrVDC = 16,
  kSdrUI8 = 18,
  kSdrUI32 = 19,
  kSdrUI16 = 22,
};

constexpr int32_t kSdrMaxCount = 32000;

// True when the type is read (or written) at all.
bool SdrTypeReadable(int32_t type);
bool SdrTypeWritable(int32_t type);

// Writer side. Appends a member of `count` values: integer types take
// `ints`, R and VDC `reals`, SF `strings` (count strings); the unused spans
// may be empty. A count above 31,999 is stored as 32,000 (and only that
// many values are copied). kErrCgmParamsExhausted for a type the writer does
// not write, a negative count or fewer values than the count; nothing is
// appended then.
int SdrAddMember(SdrRecord* sdr, int32_t type, int32_t count, std::span<const int32_t> ints,
                 std::span<const float> reals, std::span<const std::u16string> strings);
// Shorthands of SdrAddMember for one kind of value.
int SdrAddInts(SdrRecord* sdr, int32_t type, std::initializer_list<int32_t> values);
int SdrAddReals(SdrRecord* sdr, int32_t type, std::initializer_list<float> values);
int SdrAddStrings(SdrRecord* sdr, std::initializer_list<std::u16string_view> values);

// Reader side: appends a decoded member, cut to 32,000 values;
// kErrCgmParamsExhausted for a type the reader does not take or a member whose
// values do not match its count (nothing appended).
int SdrAddReadMember(SdrRecord* sdr, const SdrMember& decoded);
// Every member of a decoded record through SdrAddReadMember; the first
// refused member stops the copy (what came before stays) and gives
// kErrCgmParamsExhausted.
int SdrFromDecoded(const CgmSdr& decoded, SdrRecord* out);

// Byte size of `count` strings back to back in their stored form (UTF-16
// with a terminating zero each).
int64_t SdrStringListSize(std::span<const std::u16string> strings);

// Reading. Each answers false (and leaves the output alone) unless the
// member has the type and exactly the count asked for.
bool SdrGetInt32s(const SdrMember& m, int32_t n, int32_t* out);  // IF32
bool SdrGetInt16s(const SdrMember& m, int32_t n, int16_t* out);  // IF16
bool SdrGetReals(const SdrMember& m, int32_t n, float* out);     // R
// SF with count 1: the string.
bool SdrGetString(const SdrMember& m, std::u16string* out);
// SF with count n: the strings, each cut to slotChars - 1 characters.
bool SdrGetStrings(const SdrMember& m, int32_t slotChars, int32_t n, std::vector<std::u16string>* out);
// The n-th string (from 0) of an SF member; empty when there is none.
std::u16string_view SdrStringAt(const SdrMember& m, int32_t n);

// True when the record has exactly `members` members and the first has the
// type and count given.
bool MatchAttributeShape(const SdrRecord& sdr, int32_t members, int32_t type, int32_t count);
// True when member `i` exists with the type and count.
bool SdrMemberIs(const SdrRecord& sdr, int32_t i, int32_t type, int32_t count);
