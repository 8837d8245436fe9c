// Fuzz target: the redlining store's index file. Each input is the index
// as the store finds it in its folder; whatever is read must write back and
// read again to the same entries (a store that cannot round-trip its own
// index would lose mark-up at the next addition).
//
// Seeds: indexes in both byte orders, with malformed and over-long lines.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/native/redlinestore.h"
#include "qor_common/strings/oscharset.h"

namespace {
std::string gFolder;

std::vector<RedlineIndexEntry> Entries() {
  std::vector<RedlineIndexEntry> out;
  for (int32_t i = 0; i < RED_EntryCount(); ++i) out.push_back(*RED_Entry(i));
  return out;
}
bool Same(const std::vector<RedlineIndexEntry>& a, const std::vector<RedlineIndexEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].url != b[i].url || a[i].fileName != b[i].fileName || a[i].description != b[i].description ||
        OS_CompareDateTime(&a[i].made, &b[i].made) != 0)
      return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/qorfuzzredXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  gFolder = tmpl;
  RED_SetStoreFolder(OS_PathFromUtf8(gFolder.c_str()).c_str());
  std::atexit([] {
    std::remove((gFolder + "/qorredlining.db").c_str());
    rmdir(gFolder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string index = gFolder + "/qorredlining.db";
  FILE* f = std::fopen(index.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;
  LoadRedliningIndex();
  const std::vector<RedlineIndexEntry> read = Entries();
  if (SaveRedliningIndex() != 0) std::abort();
  LoadRedliningIndex();
  if (!Same(read, Entries())) std::abort();
  DisposeRedliningIndex();
  return 0;
}
