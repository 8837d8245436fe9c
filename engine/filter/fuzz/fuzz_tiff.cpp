// Fuzz target: the TIFF reader. Each input is decoded from memory as the
// import decodes a file, under a small import budget, and the pixel map it
// makes is freed.
//
// Seeds: strips and tiles, chunky and planar, every coding, both byte orders and a thumbnail chain from the reader's tests.
#include <cstdint>
#include <cstdlib>

#include "engine/document/import/importlimits.h"
#include "engine/filter/tiff/tiffread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Larger pictures would only decode more of the same rows.
  if (!IMP_SetLimitsFromText("floor=16777216,pixels=4000000")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImportScope scope(u"fuzz input", int64_t(size));
  const TiffData tiff{data, int64_t(size), 0};
  int32_t count = 0;
  TIFF_CountImagesInData(tiff, &count);
  // The default image, and the second one: the choice walks the chain twice.
  for (int32_t number : {0, 2}) {
    PixMap pm = nullptr;
    int type = 0;
    double h = 0, v = 0;
    if (TIFF_DecodeImage(tiff, number, 0, &pm, &type, &h, &v) == 0) PM_DisposePixMap(&pm);
  }
  return 0;
}
