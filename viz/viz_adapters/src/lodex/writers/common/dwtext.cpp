// dwtext.cpp: formatted text of the line-oriented writers (dwtext.h).
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"

#include <cmath>
#include <cstdarg>

namespace {

// The text is tried in a 1024-byte stack buffer first, and only a longer one is formatted again
// into a heap string of the exact size. A result of 1023 characters still fits with its
// terminator; 1024 takes the second pass. A negative result appends nothing.
void Append(std::string* out, const char* format, va_list args) {
  char buffer[1024];
  va_list again;
  // The first formatting call uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = dpgVFormat(buffer, sizeof buffer, format, args);
  if (n >= 0 && size_t(n) < sizeof buffer) {
    out->append(buffer, size_t(n));
  } else if (n > 0) {
    std::string big(size_t(n) + 1, '\0');
    dpgVFormat(big.data(), big.size(), format, again);
    out->append(big.data(), size_t(n));
  }
  va_end(again);
}

}  // namespace

void dwAppendf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Append(out, format, args);
  va_end(args);
}

std::string dwFormat(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  Append(&out, format, args);
  va_end(args);
  return out;
}

// The limit is half of the last digit "%f" prints: -4e-7 becomes 0.0, while -6e-7 stays and prints
// as "-0.000001".
double dwPrintable(double value) { return std::fabs(value) < 5e-7 ? 0.0 : value; }
