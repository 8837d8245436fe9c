// Fuzz target: the CALS reader. Each input is decoded from memory as the
// import decodes a file, under a small import budget, and the pixel map it
// makes is freed.
//
// Seeds: upright, turned and upper-case pages of the reader's tests.
#include <cstdint>
#include <cstdlib>

#include "engine/document/import/importlimits.h"
#include "engine/filter/cals/calsfilter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Larger pictures would only decode more of the same rows.
  if (!IMP_SetLimitsFromText("floor=16777216,pixels=4000000")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImportScope scope(u"fuzz input", int64_t(size));
  CALS_IsCalsData(data, int64_t(size), nullptr);
  PixMap pm = nullptr;
  double dpi = 0;
  if (CALS_DecodePixmap(data, int64_t(size), &pm, &dpi) == 0) PM_DisposePixMap(&pm);
  return 0;
}
