// Fuzz target: the package extractor. Each input is written as a package
// and extracted into a private folder, which is removed again; nothing may
// land outside it.
//
// Seeds: a package with a folder entry, a nested file and a '\' name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/filter/hn/hnzip.h"
#include "platform/tempfolder/ptempfolder.h"
#include "qor_common/strings/oscharset.h"

namespace {
std::string gRoot;  // holds the input file and the extraction folder
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRoot = PTF_MakePrivateFolder("qor-fuzz-hnzip");
  if (gRoot.empty()) std::abort();
  // Keeps every run small: a few entries, a megabyte.
  HN_SetUnzipLimits({64, 1 << 20, 1});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = gRoot + "in.zip", target = gRoot + "out/";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  UnzipArchive(OS_PathFromUtf8(archive.c_str()).c_str(), OS_PathFromUtf8(target.c_str()).c_str());
  PTF_RemoveTree(target);
  // Whatever the package said, only the input and the (removed) folder
  // may be in the root.
  if (PTF_ListFiles(gRoot).size() != 1) std::abort();
  return 0;
}
