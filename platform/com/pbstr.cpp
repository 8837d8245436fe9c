// pbstr.cpp: BSTR allocation (pbstr.h).
#include "platform/com/pbstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// The length word sits 4 bytes before the text; the block starts there.
constexpr uint32_t kMaxUnits = 0x3FFFFFF0;

}  // namespace

BSTR COM_AllocStringLen(const char16_t* text, uint32_t count) {
  // The cap holds the byte count to 0x7FFFFFE0, so it fits the u32 length word.
  if (count > kMaxUnits) return nullptr;
  // Three units take 4 + (3 + 1) * 2 = 12 bytes; the length word then says 6, leaving out the
  // terminator.
  auto* block = static_cast<uint8_t*>(std::malloc(4 + (size_t(count) + 1) * sizeof(char16_t)));
  if (!block) return nullptr;
  const uint32_t bytes = count * sizeof(char16_t);
  std::memcpy(block, &bytes, 4);
  auto* out = reinterpret_cast<char16_t*>(block + 4);
  if (text)
    std::memcpy(out, text, bytes);
  else
    std::memset(out, 0, bytes);
  out[count] = 0;
  return out;
}

BSTR COM_AllocString(const char16_t* text) {
  if (!text) return nullptr;
  return COM_AllocString(std::u16string_view(text));
}

BSTR COM_AllocString(std::u16string_view text) {
  // Must come before the narrowing cast, which would turn a size of 0x100000001 into 1.
  if (text.size() > kMaxUnits) return nullptr;
  return COM_AllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

void COM_FreeString(BSTR text) {
  // The block malloc gave starts at the length word, so free needs that address.
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - 4);
}

uint32_t COM_StringLen(const char16_t* text) {
  if (!text) return 0;
  uint32_t bytes;
  // Only a pointer to a BSTR's first unit works here; a plain literal has no length word before
  // it.
  std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - 4, 4);
  return bytes / sizeof(char16_t);
}

std::u16string_view COM_StringView(const char16_t* text) {
  return text ? std::u16string_view(text, COM_StringLen(text)) : std::u16string_view();
}
