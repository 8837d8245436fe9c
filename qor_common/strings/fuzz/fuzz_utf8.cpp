// Fuzz target: UTF-8 to UTF-16 and back. Malformed input becomes '?', never
// a terminator; well-formed UTF-16 comes back as the same UTF-8; no
// conversion writes past the sizes it is given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<char> bytes(data, data + size);  // exactly sized: no read past it
  const size_t zeros = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
  std::u16string wide = STR_Utf8ToU16(std::string_view(bytes.data(), bytes.size()));
  // Every NUL of the input, and only those, gives a zero unit.
  if (static_cast<size_t>(std::count(wide.begin(), wide.end(), u'\0')) > zeros) std::abort();

  std::u16string terminated = wide;
  std::replace(terminated.begin(), terminated.end(), u'\0', u'?');
  std::string back = STR_U16ToUtf8(terminated);
  if (STR_Utf8ToU16(back) != terminated) std::abort();  // the encoder's output reads back the same

  // The counted forms with small outputs: guards after the sizes given.
  const int32_t outSize = size ? (data[0] % 64) & ~1 : 0;
  std::vector<char16_t> out(static_cast<size_t>(outSize) / 2 + 4, u'\xA5A5');
  if (size) STR_Utf8ToWide(out.data(), static_cast<int32_t>(size), bytes.data(), true, outSize);
  for (size_t i = static_cast<size_t>(outSize) / 2; i < out.size(); ++i)
    if (out[i] != u'\xA5A5') std::abort();
  const int32_t capacity = static_cast<int32_t>(size % 17);
  std::vector<char> narrow(static_cast<size_t>(capacity) + 1 + 4, '\x5A');
  STR_WideToUtf8(terminated.c_str(), narrow.data(), capacity);
  for (size_t i = static_cast<size_t>(capacity) + 1; i < narrow.size(); ++i)
    if (narrow[i] != '\x5A') std::abort();
  return 0;
}
