// osembedded.cpp: lookup in the table of embedded resource files.
#include "qor_common/resource/osembedded.h"

#include <cstring>

const RES_EmbeddedFile* RES_FindEmbedded(const char* name) {
  if (!name) return nullptr;
  // The generator sorts the table by name (byte order), so a binary search
  // finds any file in a few comparisons.
  size_t lo = 0, hi = kResEmbeddedFileCount;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = std::strcmp(kResEmbeddedFiles[mid].name, name);
    if (c == 0) return &kResEmbeddedFiles[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}
