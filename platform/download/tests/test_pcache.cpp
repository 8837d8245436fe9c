// The download cache's helpers: file: URLs become local paths only for this
// machine, and the system's media-type table is read by extension.
#include <gtest/gtest.h>

#include <string>

#include "platform/download/pcache.h"

namespace test_pcache {

TEST(DownloadCache, FileUrlsNameLocalPathsOnly) {
  struct Case {
    const char* url;
    bool local;
    const char* path;
  };
  // The scheme matches in either case, and the host may be missing, empty or "localhost"; the path
  // is cut at ? or # and its escapes are decoded, so a%20b becomes "a b". An escaped zero byte is
  // refused, as is a path without a leading slash.
  for (const Case& c : {Case{"file:///d/a%20b.cgm", true, "/d/a b.cgm"},
                        Case{"FILE://localhost/d/x.cgm#id(1)", true, "/d/x.cgm"},
                        Case{"file:/d/y.cgm?q", true, "/d/y.cgm"},
                        Case{"file://server/share/a.cgm", false, ""},
                        Case{"file:///d/a%00.cgm", false, ""},
                        Case{"http://h/a.cgm", false, ""},
                        Case{"file:relative.cgm", false, ""}}) {
    std::string path;
    EXPECT_EQ(PDL_FileUrlToPath(c.url, &path), c.local) << c.url;
    // The path is compared only for accepted URLs; what a refusal leaves in it is not tested.
    if (c.local) EXPECT_EQ(path, c.path) << c.url;
  }
}

TEST(DownloadCache, MediaTypesOfExtensions) {
  EXPECT_EQ(PDL_SystemMimeType(".svg"), "image/svg+xml");
  // The leading dot is optional and capitals match too.
  EXPECT_EQ(PDL_SystemMimeType("TIF"), "image/tiff");
  EXPECT_EQ(PDL_SystemMimeType(".htm"), "text/html");
  EXPECT_EQ(PDL_SystemMimeType(".nosuchext"), "");
  EXPECT_EQ(PDL_SystemMimeType(""), "");
  EXPECT_EQ(PDL_SystemMimeType(nullptr), "");
}

}  // namespace test_pcache
