// Fuzz target: the OL container over any bytes. The first byte picks single
// files of version 6, 7 or 8 or a package shape index; the rest is the file.
// The header is read and every section the directory lists is walked record
// by record, the fields of polyform records read as strings, symbols and
// numbers, everything else skipped with its children.
#include <cstdint>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

namespace {

void WalkSection(dol6Reader* r, int n) {
  if (dol6BeginSection(r, n) < 0) return;
  for (int i = 0; i < 10000; ++i) {
    int token = dol6NextTag(r);
    if (token < 0 || token == kDol6EndToken) return;
    if (token == dol6Token(DOL6_TAG_POLYFORM)) {
      const char* s = nullptr;
      int32_t values[4];
      double reals[2];
      if (dol6OpenRecord(r) < 0 || dol6ReadString(r) < 0 || dol6ReadSymbol(r, dol6Token(123), &s) < 0 ||
          dol6ExpectRead(r, dol6Token(95), 4, values, dol6ReadInts) < 0 ||
          dol6ExpectRead(r, dol6Token(177), 2, reals, dol6ReadReal) < 0)
        return;
    } else if (dol6SkipTag(r, true) < 0) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  if (!fuzzinput::Write(data + 1, size - 1)) return 0;
  dpgRunGuarded(0, [&] {
    dvfAssembly* node = dvfAssemblyCreate();
    dol6Reader* r = static_cast<dol6Reader*>(calloc(1, sizeof(dol6Reader)));
    const char* path = fuzzinput::Path().c_str();
    int status = (mode & 4) ? dol6PackageReaderOpen(r, nullptr, node, path, mode >> 3)
                            : dol6ReaderOpen(r, nullptr, node, path, 6 + (mode & 3) % 3);
    fuzzinput::Remove();
    if (status == 0 && dol6ReadHeader(r) == 0) {
      dol6SetWideReals(r, (mode & 128) != 0);
      for (int n = 0; n < kDol6SectionCount; ++n)
        if (r->sections[n].present) WalkSection(r, n);
    }
    dol6ReaderFree(r);
    free(r);
    dvfAssemblyFree(node);
    return 0;
  });
  return 0;
}
