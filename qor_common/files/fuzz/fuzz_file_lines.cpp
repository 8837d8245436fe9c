// Fuzz target: the file line and counted-text readers over damaged files.
// Input: byte 0 bit 0 reads through a whole-file buffer, bits 1-3 choose the
// reader, bit 4 swapped order (lines) or wide text (counted texts), bit 5
// machine order; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qor_common/files/fuzz/fuzzfile.h"
#include "qor_common/memory/osmemhandles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  FuzzFile file(data + 1, size - 1, data[0] & 1);
  FileRecord* rec = file.get();
  if (!rec) return 0;
  const int reader = ((data[0] >> 1) & 7) % 7;
  // Guard units after each buffer show a reader that writes past capacity.
  char narrow[kLineMaxBuffer + 8];
  char16_t wide[kLineMaxBuffer + 8];
  std::memset(narrow, 0x5A, sizeof narrow);
  std::fill(wide, wide + kLineMaxBuffer + 8, u'\x5A5A');
  // Each loop ends: every read consumes input or reports the end.
  for (int guard = 0; guard < 1 << 20; ++guard) {
    int status = 0;
    switch (reader) {
      case 0: status = OS_ReadLine(narrow, rec, 17); break;
      case 1: status = OS_ReadLineMax(narrow, rec); break;
      case 2: status = OS_ReadLineW(rec, wide, data[0] & 16 ? kByteOrderSwapped : kByteOrderNative); break;
      case 3: status = OS_ReadPString(rec, narrow); break;
      case 4: status = OS_ReadCountedText(rec, wide, 40, data[0] & 16, data[0] & 32 ? kTextMachineOrder : 0); break;
      case 5: {
        Handle text = nullptr;
        status = OS_ReadTextHandle(rec, &text, data[0] & 16, data[0] & 32 ? kTextMachineOrder : 0);
        if (text) SL_DisposeHandle(text);
        break;
      }
      case 6: {
        int32_t v;
        status = OS_ReadLongBE(rec, &v);
        break;
      }
    }
    if (status != 0) break;
  }
  // Nothing past each reader's capacity was written.
  const size_t narrowLimit[] = {17, kLineMaxBuffer, 0, 256, 0, 0, 0};
  const size_t wideLimit[] = {0, 0, kLineMaxBuffer, 0, 40, 0, 0};
  for (size_t i = narrowLimit[reader] ? narrowLimit[reader] : sizeof narrow; i < sizeof narrow; ++i)
    if (narrow[i] != 0x5A) std::abort();
  for (size_t i = wideLimit[reader] ? wideLimit[reader] : kLineMaxBuffer + 8; i < kLineMaxBuffer + 8; ++i)
    if (wide[i] != u'\x5A5A') std::abort();
  return 0;
}
