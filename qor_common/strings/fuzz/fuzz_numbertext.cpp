// Fuzz target: number text from outside (preferences, profiles, fields).
// Integers stay in range, reals come out finite or not at all, and writing a
// real back never overruns.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);  // up to its first zero
  std::u16string wide = STR_Utf8ToU16(text);
  int32_t i = 0;
  STR_ParseIntA(text.c_str(), &i);
  STR_ParseIntW(wide.c_str(), &i);
  double v = 0;
  // Each form on its own: refused means 0, accepted means finite.
  for (int form = 0; form < 4; ++form) {
    bool ok = form == 0   ? STR_ParseRealA(text.c_str(), &v)
              : form == 1 ? STR_ParseRealExpA(text.c_str(), &v)
              : form == 2 ? STR_ParseRealW(wide.c_str(), &v)
                          : STR_ParseRealExpW(wide.c_str(), &v);
    if (!std::isfinite(v) || (!ok && v != 0)) std::abort();
  }
  if (STR_ParseRealExpA(text.c_str(), &v)) {
    // The largest text a real can give: sign, 309 digits, separator, decimals.
    char16_t out[512];
    for (int32_t decimals : {0, 4, -4, 12}) {
      out[0] = 0;
      STR_AppendRealW(out, true, decimals, v);
    }
  }
  return 0;
}
