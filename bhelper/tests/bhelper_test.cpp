// The browser helper: its configuration, the extension matcher, the
// wrapper page and what it does with each navigation, against a browser
// that records what it was asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bhelper/bhohelper.h"
#include "qor_common/strings/oscharset.h"

namespace bhelper_test {

std::string N(const std::u16string& s) { return STR_U16ToUtf8(s); }

TEST(BhoConfig, ExtensionListsFromTheFile) {
  const std::string path = ::testing::TempDir() + "/framewellbho.cfg";
  const struct {
    const char* text;
    const char16_t* list;
  } cases[] = {
      {"<EXTENSIONS>.cgm .cgmz</EXTENSIONS>\n", u".cgm .cgmz"},
      // Two blank-separated extensions without .cgm: it is added.
      {"# viewer types\n<EXTENSIONS>.svg .qor</EXTENSIONS>\n", u".svg .qor;.cgm"},
      // Only the first complete line counts; the line must start with the tag.
      {" <EXTENSIONS>.svg</EXTENSIONS>\n<EXTENSIONS>.tif</EXTENSIONS>\n", u".tif;.cgm"},
      {"<EXTENSIONS>.svg\n</EXTENSIONS>\n<EXTENSIONS>.ed</EXTENSIONS>", u".ed;.cgm"},
      // A list that does not start with '.' is ignored.
      {"<EXTENSIONS>svg .qor</EXTENSIONS>\n", u";.cgm"},
      {"<EXTENSIONS></EXTENSIONS>\n", u";.cgm"},
      {"", u";.cgm"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << c.text;
    std::u16string list;
    EXPECT_TRUE(bhoReadConfig(path.c_str(), &list));
    EXPECT_EQ(N(list), N(c.list)) << c.text;
  }
  std::remove(path.c_str());
  std::u16string list = u"x";
  EXPECT_FALSE(bhoReadConfig(path.c_str(), &list));
  EXPECT_EQ(N(list), ";.cgm");
}

TEST(BhoMatch, ExtensionsEndThePathBeforeTheFragment) {
  const std::u16string list = u".cgm;.svg .qor";
  const struct {
    const char16_t* url;
    bool match;
  } cases[] = {
      {u"file:///d/a.cgm#id(12)", true},
      {u"http://h/x/a.cgm#name(valve)", true},
      {u"http://h/x/a.cgm", true},
      {u"http://h/x/a.svg", true},
      {u"file:///d/a.qor#x", true},
      // A query between the path and the fragment: the path does not end
      // in the extension.
      {u"http://h/a.cgm?v=1#id(1)", false},
      {u"http://h/get?f=a.cgm", false},
      // A folder name holding ".cgm" and no fragment: not at the end.
      {u"file:///d.cgm/readme.txt", false},
      {u"file:///d/a.cgmx#id(1)", false},
      {u"file:///d/a.pdf", false},
      {u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bhoMatchExtension(list, c.url) == 0, c.match) << N(c.url);
  // The URL is matched lower-cased: an extension configured in upper case
  // never matches.
  EXPECT_NE(bhoMatchExtension(u".CGM", u"file:///d/a.cgm"), 0);
  EXPECT_EQ(bhoMatchExtension(u"svg;.cgm", u"file:///a.cgm"), 0);
  EXPECT_NE(bhoMatchExtension(u"svg;.cgm", u"file:///a.svg"), 0);  // "svg" is no extension
}

TEST(BhoPage, WrapperPageNamesTheFileAndItsType) {
  EXPECT_EQ(N(bhoMimeTypeOfUrl(u"file:///d/A.CGM#id(1)")), "image/cgm;Version=4;ProfileId=WebCGM");
  EXPECT_EQ(N(bhoMimeTypeOfUrl(u"http://h/p/a.svg?x=1")), "image/svg+xml");
  EXPECT_EQ(N(bhoMimeTypeOfUrl(u"http://h/p.d/readme")), "");
  EXPECT_EQ(N(bhoWrapperPage(u"file:///d/a.cgm", u"image/cgm")),
            "<HTML>\n<HEAD>\n<TITLE>file:///d/a.cgm</TITLE>\n</HEAD>\n<BODY topmargin=\"0\" "
            "leftmargin=\"0\">\n<OBJECT type=\"image/cgm\" width=\"100%\" height=\"100%\">\n "
            "<PARAM name=\"src\" value=\"file:///d/a.cgm\">\n</OBJECT>\n</BODY>\n</HTML>");
  // A URL cannot add markup to the page.
  const std::string page = N(bhoWrapperPage(u"file:///d/\"><script>x</script>&.cgm", u"image/cgm"));
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("value=\"file:///d/&quot;&gt;&lt;script&gt;x&lt;/script&gt;&amp;.cgm\""),
            std::string::npos);
}

// A browser that records what the helper asked of it.
struct FakeBrowser {
  bool document = true, complete = true, viewer = false, writes = true, navigates = true;
  std::vector<std::string> calls;
  std::u16string property;
};

const BHO_BrowserOps kFakeOps = {
    [](void* b, const char16_t* name, const std::u16string& value) {
      auto* f = static_cast<FakeBrowser*>(b);
      f->calls.push_back("put " + N(name) + "=" + N(value));
      f->property = value;
      return true;
    },
    [](void* b) { return static_cast<FakeBrowser*>(b)->document; },
    [](void* b, const std::u16string& url) {
      auto* f = static_cast<FakeBrowser*>(b);
      if (f->viewer) f->calls.push_back("viewer " + N(url));
      return f->viewer;
    },
    [](void* b) { return static_cast<FakeBrowser*>(b)->complete; },
    [](void* b, const std::u16string& page) {
      auto* f = static_cast<FakeBrowser*>(b);
      const std::string p = N(page);
      const size_t at = p.find("<PARAM");
      f->calls.push_back("write " + p.substr(at, p.find('>', at) - at + 1));
      return f->writes;
    },
    [](void* b, const std::u16string& url, const std::u16string& frame) {
      auto* f = static_cast<FakeBrowser*>(b);
      f->calls.push_back("navigate " + N(url) + " [" + N(frame) + "]");
      return f->navigates;
    },
};

class BhoNavigate : public ::testing::Test {
 protected:
  void SetUp() override { bhoCreate(&helper_, Of(&top_), "/nonexistent/framewellbho.cfg"); }
  BHO_Browser Of(FakeBrowser* b) { return BHO_Browser{&kFakeOps, b}; }
  BHO_Helper helper_;
  FakeBrowser top_, frame_;
};

TEST_F(BhoNavigate, FileUrlWithFragmentShowsTheWrapperPage) {
  EXPECT_EQ(N(helper_.extensions), ";.cgm");
  EXPECT_TRUE(bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/A.cgm#id(part12)", u"main"));
  // The property is set on the site's browser, the page written into the
  // navigating one.
  EXPECT_EQ(top_.calls, std::vector<std::string>{"put _webCGMFragmentURL=file:///d/A.cgm#id(part12)"});
  EXPECT_EQ(frame_.calls,
            std::vector<std::string>{"write <PARAM name=\"src\" value=\"file:///d/A.cgm\">"});
}

TEST_F(BhoNavigate, FallbacksForTheFileOfAFileUrl) {
  // A page that embeds a viewer gets the full URL.
  frame_.viewer = true;
  EXPECT_TRUE(bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/a.cgm#id(1)", u""));
  EXPECT_EQ(frame_.calls, std::vector<std::string>{"viewer file:///d/a.cgm#id(1)"});
  // A document still loading: no page is written; the browser navigates to
  // the file without its fragment, in the event's frame.
  frame_ = FakeBrowser{};
  frame_.complete = false;
  EXPECT_TRUE(bhoBeforeNavigate(&helper_, Of(&frame_), u"ftp://h/a.cgm#id(1)", u"right"));
  EXPECT_EQ(frame_.calls, std::vector<std::string>{"navigate ftp://h/a.cgm [right]"});
  // No document at all; and "https:" is not "http:": it takes this road too.
  frame_ = FakeBrowser{};
  frame_.document = false;
  EXPECT_TRUE(bhoBeforeNavigate(&helper_, Of(&frame_), u"https://h/a.cgm#id(1)", u""));
  EXPECT_EQ(frame_.calls, std::vector<std::string>{"navigate https://h/a.cgm []"});
  // Nothing worked: the navigation goes on.
  frame_ = FakeBrowser{};
  frame_.writes = frame_.navigates = false;
  EXPECT_FALSE(bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/a.cgm#id(1)", u""));
  EXPECT_EQ(frame_.calls.size(), 2u);
}

TEST_F(BhoNavigate, HttpAndUnmatchedUrlsNavigateAsTheyAre) {
  EXPECT_FALSE(bhoBeforeNavigate(&helper_, Of(&frame_), u"http://h/a.cgm#name(valve)", u""));
  EXPECT_EQ(N(top_.property), "http://h/a.cgm#name(valve)");
  EXPECT_TRUE(frame_.calls.empty());
  top_.calls.clear();
  // Without a fragment only the browser is kept; other URLs are not looked at.
  EXPECT_FALSE(bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/a.cgm", u""));
  EXPECT_FALSE(bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/a.html#top", u""));
  EXPECT_FALSE(bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/a.cgm?x#id(1)", u""));
  EXPECT_TRUE(top_.calls.empty());
  EXPECT_TRUE(frame_.calls.empty());
}

TEST_F(BhoNavigate, FailedNavigationShowsTheFileOnlyAfterAMatch) {
  EXPECT_FALSE(bhoNavigateError(&helper_, u"file:///d/a.cgm#id(1)"));
  EXPECT_TRUE(top_.calls.empty());
  bhoBeforeNavigate(&helper_, Of(&frame_), u"file:///d/a.cgm", u"");
  frame_.document = false;
  EXPECT_TRUE(bhoNavigateError(&helper_, u"file:///d/b.cgm#id(2)"));
  EXPECT_EQ(frame_.calls, std::vector<std::string>{"navigate file:///d/b.cgm []"});
  bhoRelease(&helper_);
  EXPECT_FALSE(bhoNavigateError(&helper_, u"file:///d/b.cgm#id(2)"));
}

}  // namespace bhelper_test
