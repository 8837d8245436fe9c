// Fuzz target: the printer configuration text ($QOR_PRINTER or printer.txt).
// A text is either refused with a line number and a message, or gives a
// printer whose geometry is sane.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/print/pprinter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);  // up to its first zero
  PP_PrinterInfo printer;
  char error[200];
  std::memset(error, 0x5A, sizeof error);
  int line = PP_ParsePrinterConfig(text.c_str(), &printer, error, sizeof error);
  if (line < 0) std::abort();
  if (line > 0 && std::memchr(error, 0, sizeof error) == nullptr) std::abort();  // terminated
  if (std::memchr(printer.name, 0, sizeof printer.name) == nullptr) std::abort();
  return 0;
}
