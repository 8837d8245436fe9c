// Fuzz target: the text parser of the ascii formats over any bytes, plain or
// gzip. The first byte picks the parser options (case-insensitive keywords,
// escaped and joined strings) and the comment pairs; the rest is the file.
// Every token is read to the end, with pushed-back tokens and number lists
// mixed in as the readers use them.
#include <cstdint>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"
#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t options = data[0];
  if (!fuzzinput::Write(data + 1, size - 1)) return 0;
  dpgRunGuarded(0, [&] {
    dfuFile* f = dfuFileReadOpen(fuzzinput::Path().c_str(), nullptr, 0);
    fuzzinput::Remove();
    if (!f) return 0;
    dfuParseKeyword keywords[] = {{300, 0, "solid"}, {301, 0, "facet"}, {302, 0, "endsolid"}, {0, 0, ""}};
    uint32_t flags = ((options & 1) ? DFU_PARSE_NOCASE : 0) | ((options & 2) ? DFU_PARSE_ESCAPES : 0) |
                     ((options & 4) ? DFU_PARSE_JOIN : 0) | DFU_C_NUMERIC;
    dfuFileParseInit(f, flags, nullptr, nullptr, nullptr, keywords);
    if (options & 8) dfuFileParseAddComment(f, "/*", "*/");
    if (options & 16) dfuFileParseAddComment(f, "#", nullptr);
    if (options & 32) dfuFileParseAddComment(f, "//", "\n");
    for (int i = 0; i < 100000; ++i) {
      int t = dfuFileParseToken(f);
      if (t == PARSER_EOF || t == PARSER_ERROR) break;
      (void)dfuFileParseTokenText(f);
      if (t == 300) {
        dfuFileParsePushBack(f);
        dfuFileParseToken(f);
        double d[3];
        dfuFileParseDoubles(f, 3, d);
      } else if (t == 301) {
        int32_t n[2];
        dfuFileParseInts(f, 2, n);
      } else if (t == 302) {
        dfuFileParseReadLine(f);
      } else if (t == '|') {
        dfuFileParseReadTo(f, '|');
      }
    }
    dfuFileClose(f);
    return 0;
  });
  return 0;
}
