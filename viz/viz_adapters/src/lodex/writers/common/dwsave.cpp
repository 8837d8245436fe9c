// dwsave.cpp: saving a file in a writer's folder (dwsave.h).
#include "viz/viz_adapters/src/lodex/writers/common/dwsave.h"

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"

int dwSaveIn(const dvfFile* conversion, const char* folder, const char* path, const void* data, size_t size) {
  const char* root = conversion ? dvfOutputRoot(conversion) : nullptr;
  return dvfOutputSaveIn(root ? root : folder, path, data, size);
}
