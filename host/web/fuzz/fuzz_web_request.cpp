// The web host's JSON reader on any bytes a page could send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/web/wsjson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WSJ_Value v;
  std::string error;
  if (WSJ_Parse(std::string_view(reinterpret_cast<const char*>(data), size), &v, &error) &&
      v.kind == kWSJString) {
    // What reads must write back to the same text.
    WSJ_Value again;
    if (!WSJ_Parse(WSJ_Quote(v.text), &again, nullptr) || again.text != v.text) __builtin_trap();
  }
  return 0;
}
