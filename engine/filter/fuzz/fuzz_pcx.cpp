// Fuzz target: the PCX reader. Each input is decoded from memory as the
// import decodes a file, under a small import budget, and the pixel map it
// makes is freed.
//
// Seeds: the plane and bit combinations of the reader's tests.
#include <cstdint>
#include <cstdlib>

#include "engine/document/import/importlimits.h"
#include "engine/filter/pcx/pcxfilter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Larger pictures would only decode more of the same rows.
  if (!IMP_SetLimitsFromText("floor=16777216,pixels=4000000")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImportScope scope(u"fuzz input", int64_t(size));
  PixMap pm = nullptr;
  int type = 0;
  double h = 0, v = 0;
  if (PCX_DecodePixmap(data, int64_t(size), &pm, &type, &h, &v) == 0) PM_DisposePixMap(&pm);
  return 0;
}
