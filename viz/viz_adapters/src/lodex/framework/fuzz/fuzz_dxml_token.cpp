// Fuzz target: the XML-like tokenizer over any bytes, plain or gzip, to the
// end or the first error, with an unexpected-token report at each start tag
// it does not know.
#include <cstdint>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"
#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzinput::Write(data, size)) return 0;
  dpgRunGuarded(0, [&] {
    dxmlToken table[] = {{1, "hns", 0}, {2, "assembly", 0}, {3, "name", 0}, {4, "file", 0}, {0, nullptr, 0}};
    dfuFile* f = dxmlOpen(fuzzinput::Path().c_str(), nullptr, 0, table);
    fuzzinput::Remove();
    if (!f) return 0;
    for (int i = 0; i < 100000; ++i) {
      int kind = dxmlNext(f);
      if (kind == DXML_EOF || kind == DXML_ERROR) break;
      (void)dxmlTokenName(f);
      if (kind == DXML_START && f->xmlId == 0) dxmlReportUnexpected(f, DXML_START, 2);
    }
    dfuFileClose(f);
    return 0;
  });
  return 0;
}
