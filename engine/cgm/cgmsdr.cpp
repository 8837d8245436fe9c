// cgmsdr.cpp: building and reading structured data records.
#include "engine/cgm/cgmsdr.h"

#include <algorithm>

namespace {

// Builds SDR members from values or from decoded members, and reads them back with type and count
// checks. Store is what the two adding paths switch on: it says whether a type's values live in
// ints, reals or text. SdrAddMember and SdrAddReadMember each fill a local member and append it
// only once every check has passed, so a refused member leaves the record as it was. The getters
// test the member before they touch their output, and the text getters all walk the packed strings
// through SdrStringAt.
enum class Store { kInt, kReal, kText, kNone };

Store StoreOf(int32_t type) {
  switch (type) {
    case kSdrI: case kSdrIF16: case kSdrIF32: case kSdrIX: case kSdrUI8: case kSdrUI32: case kSdrUI16:
      return Store::kInt;
    case kSdrR: case kSdrVDC:
      return Store::kReal;
    case kSdrSF:
      return Store::kText;
    // Any type not listed above lands here, and kNone is what makes both adding paths refuse it.
    default:
      return Store::kNone;
  }
}

// Number of zero-terminated strings in a packed text.
int64_t CountStrings(const std::u16string& text) {
  // Each string carries its own zero, so counting zeros counts empty strings too: "a", zero, zero
  // holds two. Text after the last zero is not counted.
  return std::count(text.begin(), text.end(), u'\0');
}

// Stored value of an integer in a type's width, as the reader would give it
// back (IF16 and IX are 16-bit, UI8 a byte).
int32_t Narrow(int32_t type, int32_t v) {
  // For example, IX 40000 becomes -25536 and UI8 300 becomes 44; IF32 and the other types pass
  // unchanged.
  switch (type) {
    case kSdrIF16: case kSdrIX: return static_cast<int16_t>(v);
    case kSdrUI8: return static_cast<uint8_t>(v);
    default: return v;
  }
}

}  // namespace

bool SdrTypeReadable(int32_t type) { return StoreOf(type) != Store::kNone; }

bool SdrTypeWritable(int32_t type) {
  return SdrTypeReadable(type) && type != kSdrI && type != kSdrUI32 && type != kSdrUI16;
}

int SdrAddMember(SdrRecord* sdr, int32_t type, int32_t count, std::span<const int32_t> ints,
                 std::span<const float> reals, std::span<const std::u16string> strings) {
  if (!SdrTypeWritable(type) || count < 0) return kErrCgmParamsExhausted;
  // The clamp comes before the size checks, so a count of 50000 needs only 32000 values in the
  // span.
  if (count > kSdrMaxCount - 1) count = kSdrMaxCount;
  SdrMember m;
  m.type = static_cast<int16_t>(type);
  m.count = count;
  const size_t n = static_cast<size_t>(count);
  switch (StoreOf(type)) {
    case Store::kInt:
      // A span longer than the count is accepted, and the values beyond the count are ignored.
      if (ints.size() < n) return kErrCgmParamsExhausted;
      for (size_t i = 0; i < n; i++) m.ints.push_back(Narrow(type, ints[i]));
      break;
    case Store::kReal:
      if (reals.size() < n) return kErrCgmParamsExhausted;
      m.reals.assign(reals.begin(), reals.begin() + static_cast<ptrdiff_t>(n));
      break;
    case Store::kText:
      if (strings.size() < n) return kErrCgmParamsExhausted;
      for (size_t i = 0; i < n; i++) {
        // A zero inside a string would split it in two on the way back.
        std::u16string_view s = strings[i];
        // Without a zero, find gives npos and min keeps the whole string; "ab", zero, "cd" is
        // stored as "ab".
        s = s.substr(0, std::min(s.size(), s.find(u'\0')));
        m.text.append(s);
        m.text.push_back(u'\0');
      }
      break;
    case Store::kNone:
      return kErrCgmParamsExhausted;
  }
  sdr->members.push_back(std::move(m));
  return kNoErr;
}

int SdrAddInts(SdrRecord* sdr, int32_t type, std::initializer_list<int32_t> values) {
  return SdrAddMember(sdr, type, static_cast<int32_t>(values.size()),
                      std::span<const int32_t>(values.begin(), values.size()), {}, {});
}

int SdrAddReals(SdrRecord* sdr, int32_t type, std::initializer_list<float> values) {
  return SdrAddMember(sdr, type, static_cast<int32_t>(values.size()), {},
                      std::span<const float>(values.begin(), values.size()), {});
}

int SdrAddStrings(SdrRecord* sdr, std::initializer_list<std::u16string_view> values) {
  // SdrAddMember takes a span of owning strings, so the views are copied into a vector that lives
  // until the call returns.
  std::vector<std::u16string> strings(values.begin(), values.end());
  return SdrAddMember(sdr, kSdrSF, static_cast<int32_t>(strings.size()), {}, {}, strings);
}

int SdrAddReadMember(SdrRecord* sdr, const SdrMember& decoded) {
  const Store store = StoreOf(decoded.type);
  if (store == Store::kNone || decoded.count < 0) return kErrCgmParamsExhausted;
  SdrMember m;
  m.type = decoded.type;
  m.count = std::min(decoded.count, kSdrMaxCount);
  const size_t n = static_cast<size_t>(m.count);
  switch (store) {
    case Store::kInt:
      // The list is compared with the uncut count: a member claiming 40000 values must hold 40000,
      // although only 32000 are kept.
      if (decoded.ints.size() != static_cast<size_t>(decoded.count)) return kErrCgmParamsExhausted;
      m.ints.assign(decoded.ints.begin(), decoded.ints.begin() + static_cast<ptrdiff_t>(n));
      break;
    case Store::kReal:
      if (decoded.reals.size() != static_cast<size_t>(decoded.count)) return kErrCgmParamsExhausted;
      m.reals.assign(decoded.reals.begin(), decoded.reals.begin() + static_cast<ptrdiff_t>(n));
      break;
    case Store::kText: {
      if (CountStrings(decoded.text) != decoded.count) return kErrCgmParamsExhausted;
      size_t end = 0;
      // Moves just past the n-th zero. The CountStrings check guarantees that each find succeeds;
      // npos + 1 would wrap to 0 and restart the search. With "a" and "bc" and a count of 2, end
      // goes to 2 and then 5.
      for (size_t k = 0; k < n; k++) end = decoded.text.find(u'\0', end) + 1;
      m.text.assign(decoded.text, 0, end);
      break;
    }
    case Store::kNone:
      return kErrCgmParamsExhausted;
  }
  sdr->members.push_back(std::move(m));
  return kNoErr;
}

int SdrFromDecoded(const CgmSdr& decoded, SdrRecord* out) {
  for (const SdrMember& m : decoded.members) {
    int status = SdrAddReadMember(out, m);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

int64_t SdrStringListSize(std::span<const std::u16string> strings) {
  int64_t size = 0;
  // One more unit for the zero, two bytes per unit: "ab" and an empty string give 6 + 2 = 8.
  for (const std::u16string& s : strings) size += (static_cast<int64_t>(s.size()) + 1) * 2;
  return size;
}

bool SdrGetInt32s(const SdrMember& m, int32_t n, int32_t* out) {
  // The list size is tested besides the count because the copy below writes as many values as the
  // list holds, and the caller's array has room for n.
  if (m.type != kSdrIF32 || m.count != n || m.ints.size() != static_cast<size_t>(n)) return false;
  std::copy(m.ints.begin(), m.ints.end(), out);
  return true;
}

bool SdrGetInt16s(const SdrMember& m, int32_t n, int16_t* out) {
  if (m.type != kSdrIF16 || m.count != n || m.ints.size() != static_cast<size_t>(n)) return false;
  for (int32_t i = 0; i < n; i++) out[i] = static_cast<int16_t>(m.ints[static_cast<size_t>(i)]);
  return true;
}

bool SdrGetReals(const SdrMember& m, int32_t n, float* out) {
  if (m.type != kSdrR || m.count != n || m.reals.size() != static_cast<size_t>(n)) return false;
  std::copy(m.reals.begin(), m.reals.end(), out);
  return true;
}

// The result is a view into m.text and must not outlive the member or a change to its text. Every
// call walks from the start of the text.
std::u16string_view SdrStringAt(const SdrMember& m, int32_t n) {
  if (m.type != kSdrSF || n < 0) return {};
  std::u16string_view all = m.text;
  size_t at = 0;
  for (int32_t k = 0; k < n; k++) {
    size_t z = all.find(u'\0', at);
    if (z == std::u16string_view::npos) return {};
    at = z + 1;
  }
  // After the last zero, at equals the text size. With only "a" stored, asking for string 1 gives
  // at = 2 and an empty result, which looks the same as a stored empty string.
  if (at >= all.size()) return {};
  size_t z = all.find(u'\0', at);
  // A last string without its zero is returned up to the end of the text.
  return all.substr(at, z == std::u16string_view::npos ? std::u16string_view::npos : z - at);
}

bool SdrGetString(const SdrMember& m, std::u16string* out) {
  if (m.type != kSdrSF || m.count != 1) return false;
  *out = std::u16string(SdrStringAt(m, 0));
  return true;
}

bool SdrGetStrings(const SdrMember& m, int32_t slotChars, int32_t n, std::vector<std::u16string>* out) {
  if (m.type != kSdrSF || m.count != n || slotChars < 1) return false;
  out->clear();
  for (int32_t k = 0; k < n; k++) {
    std::u16string_view s = SdrStringAt(m, k);
    // One character of the slot is kept free, so slotChars 32 keeps 31 characters and slotChars 1
    // gives empty strings.
    out->emplace_back(s.substr(0, std::min(s.size(), static_cast<size_t>(slotChars - 1))));
  }
  return true;
}

bool SdrMemberIs(const SdrRecord& sdr, int32_t i, int32_t type, int32_t count) {
  // The negative test must come first, since a negative i cast to size_t would turn into a huge
  // index.
  if (i < 0 || static_cast<size_t>(i) >= sdr.members.size()) return false;
  const SdrMember& m = sdr.members[static_cast<size_t>(i)];
  return m.type == type && m.count == count;
}

bool MatchAttributeShape(const SdrRecord& sdr, int32_t members, int32_t type, int32_t count) {
  return static_cast<int32_t>(sdr.members.size()) == members && SdrMemberIs(sdr, 0, type, count);
}
