// The viewer as a browser, in the process: command-line arguments as URLs,
// URLs as local files, and the pages that hold a viewer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/qorview/qvbrowser.h"
#include "qor_common/strings/oscharset.h"

namespace qvbrowser_test {

std::string N(const std::u16string& s) { return STR_U16ToUtf8(s); }

TEST(QvBrowser, ArgumentsBecomeUrls) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string here = cwd;
  // A file whose name holds '#' is the file, not a fragment.
  const std::string odd = ::testing::TempDir() + "/odd#name.cgm";
  std::ofstream(odd) << "x";
  const struct {
    std::string arg, url;
  } cases[] = {
      {"http://h/a.cgm#id(1)", "http://h/a.cgm#id(1)"},
      {"FILE:///d/a.cgm", "FILE:///d/a.cgm"},
      {"/d/a b.cgm#name(valve)", "file:///d/a%20b.cgm#name(valve)"},
      {"/d/../e/./a.cgm", "file:///e/a.cgm"},
      {"sub/a.cgm#id(2)", "file://" + here + "/sub/a.cgm#id(2)"},
      // One letter before ':' is a drive, not a scheme.
      {"c:a.cgm", "file://" + here + "/c:a.cgm"},
      {"/d/%41.cgm", "file:///d/%2541.cgm"},
  };
  for (const auto& c : cases) EXPECT_EQ(N(QVH_UrlOfArgument(c.arg.c_str())), c.url) << c.arg;
  EXPECT_EQ(N(QVH_UrlOfArgument(odd.c_str())).find('#'), std::string::npos);
  std::remove(odd.c_str());
}

TEST(QvBrowser, UrlsBecomeLocalFiles) {
  QVH_Browser b;
  QVH_InitBrowser(&b, "/nonexistent/framewellbho.cfg");
  const struct {
    const char16_t* url;
    const char* path;  // null: refused
  } cases[] = {
      {u"file:///d/a%20b.cgm#id(1)", "/d/a b.cgm"},
      {u"file://localhost/d/a.cgm?x=1", "/d/a.cgm"},
      {u"file:/d/a.cgm", "/d/a.cgm"},
      {u"file://server/share/a.cgm", nullptr},
      {u"file:///d/a%00.cgm", nullptr},
      {u"file:///d/a%4.cgm", nullptr},
      {u"mailto:someone", nullptr},
      {u"/plain/path.cgm#id(1)", "/plain/path.cgm"},
  };
  for (const auto& c : cases) {
    std::string path;
    const bool ok = QVH_LocalFileOf(&b, c.url, &path);
    EXPECT_EQ(ok, c.path != nullptr) << N(c.url) << " " << b.error;
    if (ok && c.path) EXPECT_EQ(path, c.path) << N(c.url);
  }
  // Downloads are http, https and ftp only, and a failed one says so.
  std::string path;
  EXPECT_FALSE(QVH_LocalFileOf(&b, u"http://127.0.0.1:9/none.cgm", &path));
  EXPECT_NE(b.error.find("cannot download http://127.0.0.1:9/none.cgm"), std::string::npos) << b.error;
  QVH_DisposeBrowser(&b);
}

TEST(QvBrowser, PagesNameTheirViewer) {
  QVH_Browser b;
  QVH_InitBrowser(&b, "/nonexistent/framewellbho.cfg");
  const struct {
    const char16_t* html;
    const char* source;  // null: no viewer
    const char* type;
  } cases[] = {
      {u"<object type='image/cgm'><param name='src' value='a.cgm'></object>",
       "http://h/docs/a.cgm", "image/cgm"},
      {u"<p><object type='image/svg+xml' data='/top/b.svg'></object></p>", "http://h/top/b.svg",
       "image/svg+xml"},
      {u"<object type='image/cgm;Version=4;ProfileId=WebCGM'><param name=src value='ftp://x/c.cgm'>",
       "ftp://x/c.cgm", "image/cgm;Version=4;ProfileId=WebCGM"},
      // MIME types are compared as they stand, case included.
      {u"<object type='IMAGE/CGM'><param name='src' value='a.cgm'></object>", nullptr, ""},
      {u"<object type='image/cgm'></object>", nullptr, ""},
      {u"<p>no viewer", nullptr, ""},
  };
  for (const auto& c : cases) {
    const bool shown = QVH_LoadPage(&b, c.html, u"http://h/docs/page.html?x#top");
    EXPECT_EQ(shown, c.source != nullptr) << N(c.html);
    if (shown && c.source) {
      EXPECT_EQ(N(b.source), c.source);
      EXPECT_EQ(N(b.mimeType), c.type);
    }
  }
  QVH_DisposeBrowser(&b);
}

TEST(QvBrowser, WhatCameFromTheNetworkNamesNoLocalFile) {
  QVH_Browser b;
  QVH_InitBrowser(&b, "/nonexistent/framewellbho.cfg");
  const struct {
    const char16_t* html;
    const char16_t* base;
    bool shown;
  } cases[] = {
      {u"<object type='image/cgm' data='file:///etc/passwd'></object>", u"http://h/page.html", false},
      {u"<object type='image/cgm' data='file://localhost/home/x.cgm'></object>", u"https://h/p.html", false},
      {u"<object type='image/cgm'><param name='src' value='file:///x.cgm'></object>", u"ftp://h/p.html", false},
      {u"<object type='image/cgm' data='c:/x.cgm'></object>", u"http://h/p.html", true},  // a name on the server
      {u"<object type='image/cgm' data='http://other/a.cgm'></object>", u"http://h/p.html", true},
      // A local page names local files, as its author's own.
      {u"<object type='image/cgm' data='file:///srv/a.cgm'></object>", u"file:///srv/p.html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(N(c.html) + " in " + N(c.base));
    EXPECT_EQ(QVH_LoadPage(&b, c.html, c.base), c.shown) << b.error;
    if (!c.shown) EXPECT_NE(b.error.find("from the network"), std::string::npos) << b.error;
  }
  // A drawing from the network follows its links on the network only.
  b.pageUrl = u"http://h/docs/a.cgm";
  EXPECT_FALSE(QVH_MayFollow(&b, u"file:///etc/passwd"));
  EXPECT_FALSE(QVH_MayFollow(&b, u"/home/someone/b.cgm"));
  EXPECT_TRUE(QVH_MayFollow(&b, u"http://h/docs/b.cgm"));
  b.pageUrl = u"file:///docs/a.cgm";
  EXPECT_TRUE(QVH_MayFollow(&b, u"file:///docs/b.cgm"));
  QVH_DisposeBrowser(&b);
}

}  // namespace qvbrowser_test
