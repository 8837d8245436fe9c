// everyprefix.h: a reader fed every truncation of a valid file must end
// cleanly: no read past the bytes there are, nothing leaked, a fatal error
// caught as a conversion catches it, and, for formats whose every part is
// counted or closed, no success from a file that stops short.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

namespace everyprefix {

// Reads the whole file and then its prefixes, each into a fresh
// conversion of that path: every length up to 32 bytes (where the magic,
// the header and the first counts lie), then about 64 lengths spread over
// the rest, so that the loop stays cheap under the sanitizers. `skip`
// bytes at the start of the source are not the file's (a fuzz input's own
// choices). `read` (conversion, path) answers whether the read succeeded.
// With `strict`, no prefix may succeed. From `cutFrom` bytes on (a length
// that holds the file's magic), a prefix that fails must have been noted
// as cut short where it ends (dpgLastCutShort), which the import then says;
// a prefix or a whole file that reads must leave no note.
template <class Read>
void ReadEveryPrefix(const std::string& source, bool strict, Read read, size_t skip = 0,
                     size_t cutFrom = std::string::npos) {
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.erase(0, std::min(skip, bytes.size()));
  ASSERT_FALSE(bytes.empty()) << source;
  TS_TempDir dir("everyprefix");
  const std::string name = source.substr(source.find_last_of('/') + 1);
  const std::string path = dir / name;
  auto attempt = [&](size_t length) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(length));
    dvfFile* conversion = dvfFileCreate(path.c_str());
    dpgClearCutShort();
    const bool ok = dpgRunGuarded(0, [&] { return read(conversion, path.c_str()) ? 1 : 0; }) == 1;
    dvfFileFree(conversion);
    if (!ok && length >= cutFrom && length < bytes.size())
      EXPECT_EQ(dpgLastCutShort(), (long long)length) << name << " cut to " << length << " of " << bytes.size();
    // One that reads lacked nothing, and leaves no note to be said of a
    // later failure.
    if (ok) EXPECT_EQ(dpgLastCutShort(), -1) << name << " read at " << length << " of " << bytes.size();
    return ok;
  };
  ASSERT_TRUE(attempt(bytes.size())) << name << " whole";
  const size_t step = std::max<size_t>(1, bytes.size() / 64);
  for (size_t length = 0; length < bytes.size(); length += length < 32 ? 1 : step) {
    const bool ok = attempt(length);
    if (strict) EXPECT_FALSE(ok) << name << " cut to " << length << " of " << bytes.size() << " bytes";
  }
}

}  // namespace everyprefix
