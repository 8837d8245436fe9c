// The web host's guards and its JSON: what a hostile page or local user
// can send must be refused, and what a page sends must read exactly; pages
// of the real engine: the requests wspage.h shows are answered, one page at
// a screen's size does not hold another's requests, and a page larger than
// a screen is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "control/engconnection.h"
#include "host/qorview/qvbrowser.h"
#include "host/web/wsaccess.h"
#include "host/web/wsindex.h"
#include "host/web/wsjson.h"
#include "host/web/wspage.h"

namespace web_test {

TEST(WebJson, ReadsRequestsExactly) {
  WSJ_Value v;
  std::string error;
  ASSERT_TRUE(WSJ_Parse(R"( {"id":7,"op":"invoke","args":[1.5,-2,true,false,null,"a\"b\\c\n\u00e9\ud83d\ude00",{"$obj":3}],"e":[]} )",
                        &v, &error))
      << error;
  ASSERT_EQ(v.kind, kWSJObject);
  EXPECT_EQ(v.Member(u"id")->number, 7);
  EXPECT_EQ(v.Member(u"op")->text, u"invoke");
  const WSJ_Value& args = *v.Member(u"args");
  ASSERT_EQ(args.items.size(), 7u);
  EXPECT_EQ(args.items[0].number, 1.5);
  EXPECT_EQ(args.items[1].number, -2);
  EXPECT_TRUE(args.items[2].boolean);
  EXPECT_EQ(args.items[3].kind, kWSJBool);
  EXPECT_EQ(args.items[4].kind, kWSJNull);
  EXPECT_EQ(args.items[5].text, u"a\"b\\c\n\u00e9\U0001F600");
  EXPECT_EQ(args.items[6].Member(u"$obj")->number, 3);
  EXPECT_EQ(v.Member(u"missing"), nullptr);
  // UTF-8 in the text itself reads as the same UTF-16.
  ASSERT_TRUE(WSJ_Parse("\"\xc3\xa9\xf0\x9f\x98\x80\"", &v, &error));
  EXPECT_EQ(v.text, u"\u00e9\U0001F600");
}

TEST(WebJson, RefusesWhatIsNotJson) {
  const char* const bad[] = {
      "", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "1.", "-", "1e", "tru", "nul",
      "\"open", "\"\\x\"", "\"\\u12g4\"", "\"a\tb\"", "[1] 2", "{a:1}",
      "\"\xc0\xaf\"",          // an overlong '/'
      "\"\xed\xa0\x80\"",      // a surrogate in UTF-8
      "\"\xe2\x82\"",          // cut short
      "\"\xf5\x80\x80\x80\"",  // past U+10FFFF
  };
  for (const char* text : bad) {
    WSJ_Value v;
    std::string error;
    EXPECT_FALSE(WSJ_Parse(text, &v, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Nesting is bounded: a page cannot run the server's stack down.
  std::string deep(kWSJMaxDepth + 1, '[');
  deep += std::string(kWSJMaxDepth + 1, ']');
  WSJ_Value v;
  EXPECT_FALSE(WSJ_Parse(deep, &v, nullptr));
  EXPECT_TRUE(WSJ_Parse(deep.substr(1, deep.size() - 2), &v, nullptr));
}

TEST(WebJson, WritesAnyTextAsTheSameString) {
  const std::u16string texts[] = {u"", u"plain", u"q\"b\\", u"\n\t\x01", u"\u00e9\u20ac",
                                  u"\U0001F600", std::u16string(1, char16_t(0xD800)) + u"x"};
  for (const std::u16string& t : texts) {
    WSJ_Value v;
    ASSERT_TRUE(WSJ_Parse(WSJ_Quote(t), &v, nullptr)) << WSJ_Quote(t);
    EXPECT_EQ(v.text, t) << WSJ_Quote(t);
  }
  EXPECT_EQ(WSJ_Quote(u"\x01"), "\"\\u0001\"");
  EXPECT_EQ(WSJ_Number(12), "12");
  EXPECT_EQ(WSJ_Number(-0.25), "-0.25");
  EXPECT_EQ(WSJ_Number(0.1), "0.10000000000000001");
  EXPECT_EQ(WSJ_Number(1.0 / 0.0), "null");
}

// The address printed at the start: the page asked for when the root has
// it, else the catalogue when it is there, else the root (its index or the
// listing); names reach the listing escaped.
TEST(WebIndex, TheStartAddressIsAPageTheRootHolds) {
  const std::string root = ::testing::TempDir() + "/web-index-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  std::ofstream(root + "/b.html") << "b";
  std::ofstream(root + "/a.htm") << "a";
  std::ofstream(root + "/drawing.cgm") << "not a page";
  ASSERT_EQ(mkdir((root + "/folder.html").c_str(), 0700), 0);
  EXPECT_EQ(WSI_Pages(root), (std::vector<std::string>{"a.htm", "b.html"}));
  std::string path, error;
  EXPECT_TRUE(WSI_StartPage(root, "b.html", "catalogue.html", &path, &error));
  EXPECT_EQ(path, "b.html");
  EXPECT_TRUE(WSI_StartPage(root, "", "catalogue.html", &path, &error));
  EXPECT_EQ(path, "");
  EXPECT_TRUE(WSI_StartPage(root, "", "b.html", &path, &error));
  EXPECT_EQ(path, "b.html");
  EXPECT_FALSE(WSI_StartPage(root, "../b.html", "", &path, &error));
  EXPECT_NE(error.find("its pages: a.htm, b.html"), std::string::npos) << error;
  EXPECT_FALSE(WSI_StartPage(root, "folder.html", "", &path, &error));
  EXPECT_EQ(WSI_Html("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(QVH_EncodeUrlPath("sub/a b&c?#.html"), "sub/a%20b&c%3F%23.html");
  const std::string listing = WSI_Listing({"<b>.html"}, "T0K");
  EXPECT_NE(listing.find("<a href=\"/%3Cb%3E.html?token=T0K\">&lt;b&gt;.html</a>"), std::string::npos)
      << listing;
  EXPECT_NE(WSI_NotFoundPage("<x>", "T0K").find("<code>&lt;x&gt;</code>"), std::string::npos);
  for (const char* name : {"b.html", "a.htm", "drawing.cgm"}) std::remove((root + "/" + name).c_str());
  rmdir((root + "/folder.html").c_str());
  rmdir(root.c_str());
}

TEST(WebAccess, TokensAreFreshAndComparedWhole) {
  const std::string a = WSA_NewToken(), b = WSA_NewToken();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(WSA_TokenMatches(a, a));
  EXPECT_FALSE(WSA_TokenMatches(a, b));
  EXPECT_FALSE(WSA_TokenMatches(a, a.substr(0, 63)));
  EXPECT_FALSE(WSA_TokenMatches(a, a + "0"));
  EXPECT_FALSE(WSA_TokenMatches(a, ""));
  EXPECT_FALSE(WSA_TokenMatches("", ""));
}

TEST(WebAccess, OnlyPagesOfThisServerOpenSockets) {
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8123", "127.0.0.1:8123", true},
      {"http://localhost:8123", "localhost:8123", true},
      {"http://localhost:8123", "127.0.0.1:8123", false},  // another origin than the host
      {"http://127.0.0.1:8124", "127.0.0.1:8123", false},  // another port
      {"http://evil.example", "127.0.0.1:8123", false},
      {"http://evil.example:8123", "evil.example:8123", false},  // a rebound name
      {"null", "127.0.0.1:8123", false},                          // a file: page
      {"", "127.0.0.1:8123", false},
      {"https://127.0.0.1:8123", "127.0.0.1:8123", false},
      {"http://127.0.0.1:8123", "127.0.0.1:81234", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WSA_SameOrigin(c.origin, c.host, 8123), c.allowed) << c.origin << " " << c.host;
}

TEST(WebAccess, QueryValues) {
  EXPECT_EQ(WSA_QueryValue("token=abc", "token"), "abc");
  EXPECT_EQ(WSA_QueryValue("a=1&token=abc&b=2", "token"), "abc");
  EXPECT_EQ(WSA_QueryValue("xtoken=abc", "token"), "");
  EXPECT_EQ(WSA_QueryValue("tokenx=abc", "token"), "");
  EXPECT_EQ(WSA_QueryValue("token", "token"), "");
  EXPECT_EQ(WSA_QueryValue("", "token"), "");
}

TEST(WebPage, DrawingsOnlyFromUnderTheRoot) {
  const std::string root = ::testing::TempDir() + "/web-root-" + std::to_string(getpid());
  const std::string outside = root + "-outside";
  ASSERT_EQ(system(("mkdir -p " + root + "/sub " + outside).c_str()), 0);
  std::ofstream(root + "/a.cgm") << "x";
  std::ofstream(root + "/sub/b.cgm") << "x";
  std::ofstream(outside + "/secret.cgm") << "x";
  ASSERT_EQ(symlink((outside + "/secret.cgm").c_str(), (root + "/link.cgm").c_str()), 0);
  std::string path;
  EXPECT_TRUE(WSP_ResolveUnderRoot(root, "a.cgm", &path));
  EXPECT_EQ(path.substr(path.size() - 6), "/a.cgm");
  EXPECT_TRUE(WSP_ResolveUnderRoot(root, "sub/b.cgm", &path));
  for (const char* name : {"", "/etc/passwd", "../x", "sub/../../x", "sub\\..\\..\\x", "..",
                           "link.cgm", "missing.cgm"}) {
    path = "unchanged";
    EXPECT_FALSE(WSP_ResolveUnderRoot(root, name, &path)) << name;
    EXPECT_EQ(path, "unchanged") << name;
  }
  ASSERT_EQ(system(("rm -rf " + root + " " + outside).c_str()), 0);
}

TEST(WebPage, NoLargerThanAScreen) {
  struct Case {
    int32_t width, height;
    bool allowed;
  } cases[] = {
      {7680, 4320, true}, {7681, 4320, false}, {7680, 4321, false},  // landscape, just under and over
      {4320, 7680, true}, {4321, 7680, false}, {4320, 7681, false},  // portrait
      {1, 1, true},       {0, 600, false},     {800, -1, false},      {8192, 8192, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WSP_PageSizeAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
  std::string error;
  EXPECT_EQ(WSP_NewPage("/", 8192, 8192, &error), nullptr);
  EXPECT_NE(error.find("more than a screen shows"), std::string::npos) << error;
}

// The reply to request `id` among the page's messages, waited for up to
// waitMs ("" none); frames go to *frames. Id -1 takes what is waiting.
std::string ReplyTo(WSP_Page* page, int id, std::vector<WSP_Message>* frames = nullptr,
                    int waitMs = 60000, std::vector<std::string>* texts = nullptr) {
  const std::string tag = "\"id\":" + std::to_string(id) + ",";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    WSP_Message m;
    while (WSP_NextMessage(page, &m)) {
      if (m.binary) {
        if (frames) frames->push_back(m);
      } else if (m.bytes.find(tag) != std::string::npos) {
        return m.bytes;
      } else if (texts) {
        texts->push_back(m.bytes);
      }
    }
    if (id < 0 || std::chrono::steady_clock::now() >= deadline) return "";
    usleep(1000);
  }
}

// A session of the test's own (its engine, preferences and run folder)
// whose root holds the sample and the example catalogue's drawing; at the
// end the engine is shut down and the folder goes.
class PageSession {
 public:
  PageSession() : folder_(::testing::TempDir() + "/web-pages-" + std::to_string(getpid())) {
    const std::string src = QOR_SOURCE_ROOT;
    ok_ = system(("rm -rf " + folder_ + " && mkdir -p " + folder_ + "/run " + folder_ + "/config " +
                  folder_ + "/root && cp " + src + "/samples/sample.cgm " + src +
                  "/host/web/examples/catalogue.cgm " + folder_ + "/root/")
                     .c_str()) == 0;
    setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    setenv("QOR_ENGINE", QOR_ENGINE_PATH, 1);
  }
  ~PageSession() {
    EXPECT_TRUE(WSP_WaitForPages(60000)) << "a page let go did not end its control";
    EngShutdownEngine(nullptr);
    for (int i = 0; i < 1000; ++i) {
      const pid_t p = waitpid(-1, nullptr, WNOHANG);
      if (p < 0 && errno == ECHILD) break;
      if (p == 0) usleep(10 * 1000);
    }
    system(("rm -rf " + folder_).c_str());
  }
  bool ok() const { return ok_; }
  std::string Root() const { return folder_ + "/root"; }

 private:
  std::string folder_;
  bool ok_ = false;
};

// The request lines shown at the top of wspage.h: each is answered, none
// with an error, so that the header shows requests a page can really send.
TEST(WebPage, TheHeadersRequestExamplesAreAnswered) {
  std::ifstream header(std::string(QOR_SOURCE_ROOT) + "/host/web/wspage.h");
  std::vector<std::string> examples;
  for (std::string line; std::getline(header, line);)
    if (line.rfind("//   {", 0) == 0) examples.push_back(line.substr(5, line.rfind('}') - 4));
  ASSERT_GE(examples.size(), 8u);
  PageSession session;
  ASSERT_TRUE(session.ok());
  std::string error;
  WSP_Page* page = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(page, nullptr) << error;
  for (size_t i = 0; i < examples.size(); ++i) {
    ASSERT_TRUE(WSP_Request(page, examples[i])) << examples[i];
    const std::string reply = ReplyTo(page, int(i) + 1);
    EXPECT_NE(reply, "") << examples[i];
    EXPECT_EQ(reply.find("\"error\""), std::string::npos) << examples[i] << " -> " << reply;
  }
  WSP_DisposePage(page);
}

// The page is told the control's cursor when it changes, as the CSS cursor
// of the same meaning: "no document" before a drawing is open, another
// once one is, and nothing again while the cursor stays.
TEST(WebPage, ThePageIsToldTheCursorWhenItChanges) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  std::string error;
  WSP_Page* page = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(page, nullptr) << error;
  auto cursorsOfMove = [&](int id) {
    std::vector<std::string> texts, cursors;
    const std::string request =
        R"({"id":)" + std::to_string(id) + R"(,"op":"input","type":"move","x":160,"y":100})";
    EXPECT_TRUE(WSP_Request(page, request));
    EXPECT_NE(ReplyTo(page, id, nullptr, 60000, &texts), "") << id;
    for (const std::string& t : texts)
      if (t.find("\"type\":\"cursor\"") != std::string::npos) cursors.push_back(t);
    return cursors;
  };
  std::vector<std::string> told = cursorsOfMove(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("\"id\":9005,\"css\":\"not-allowed\""), std::string::npos) << told[0];
  EXPECT_TRUE(cursorsOfMove(2).empty());
  ASSERT_TRUE(WSP_Request(page, R"({"id":3,"op":"open","src":"sample.cgm"})"));
  EXPECT_NE(ReplyTo(page, 3).find("\"value\":true"), std::string::npos);
  told = cursorsOfMove(4);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].find("9005"), std::string::npos) << told[0];
  EXPECT_TRUE(cursorsOfMove(5).empty());
  WSP_DisposePage(page);
}

TEST(WebPage, AHugePageHoldsNoOtherPagesRequests) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  const std::string folder = session.Root();
  std::string error;
  WSP_Page* big = WSP_NewPage(folder, 800, 600, &error);
  ASSERT_NE(big, nullptr) << error;
  WSP_Page* small = WSP_NewPage(folder, 320, 200, &error);
  ASSERT_NE(small, nullptr) << error;
  for (WSP_Page* page : {big, small}) {
    ASSERT_TRUE(WSP_Request(page, R"({"id":1,"op":"open","src":"sample.cgm"})"));
    EXPECT_NE(ReplyTo(page, 1).find("\"value\":true"), std::string::npos);
  }
  // Past a screen: a clear error, and the page keeps its size.
  ASSERT_TRUE(WSP_Request(big, R"({"id":2,"op":"resize","width":8192,"height":8192})"));
  EXPECT_NE(ReplyTo(big, 2).find("more than a screen shows"), std::string::npos);

  // A screen's size: the request is answered, and the new picture is made
  // a slice at a time, each slice as many pixels as a small page's.
  constexpr int32_t kW = 4000, kH = 3000;
  std::vector<WSP_Message> frames;
  ASSERT_TRUE(WSP_Request(big, R"({"id":3,"op":"resize","width":4000,"height":3000})"));
  EXPECT_NE(ReplyTo(big, 3, &frames).find("\"value\":true"), std::string::npos);
  frames.clear();  // the picture as it was before
  // The frames of the new size together are the whole new picture, each
  // row once; meanwhile the other page is answered.
  const WSP_FrameState before = WSP_GetFrameState(big);
  int64_t area = 0;
  for (int i = 0; i < 60000 && area < int64_t{kW} * kH; ++i) {
    ReplyTo(big, -1, &frames);
    area = 0;
    for (const WSP_Message& f : frames) {
      ASSERT_GE(f.bytes.size(), 16u);
      int32_t head[4];
      std::memcpy(head, f.bytes.data(), 16);
      EXPECT_EQ(head[0], 0);
      EXPECT_EQ(head[2], kW);
      area += int64_t{head[2]} * head[3];
    }
    if (i % 50 == 0) {
      ASSERT_TRUE(WSP_Request(small, R"({"id":9,"op":"input","type":"move","x":5,"y":5})"));
      ASSERT_NE(ReplyTo(small, 9), "") << "turn " << i;
    }
    usleep(1000);
  }
  EXPECT_EQ(area, int64_t{kW} * kH);
  const WSP_FrameState state = WSP_GetFrameState(big);
  EXPECT_GT(state.slices - before.slices, 10);
  EXPECT_LE(state.largestSlicePixels, 320 * 1024);
  WSP_DisposePage(small);
  WSP_DisposePage(big);
}

// A metafile of `count` lines, gzip-compressed: its import runs for
// seconds.
void WriteManyLines(const std::string& path, int count) {
  auto elem = [](std::string* out, int cls, int id, const std::string& params) {
    const uint16_t head = static_cast<uint16_t>(cls << 12 | id << 5 | params.size());
    out->push_back(static_cast<char>(head >> 8));
    out->push_back(static_cast<char>(head & 0xFF));
    *out += params;
    if (params.size() % 2) out->push_back(0);
  };
  std::string start, line, tail;
  elem(&start, 0, 1, std::string("\x01t", 2));                // begin metafile "t"
  elem(&start, 1, 1, std::string("\x00\x04", 2));              // version 4
  elem(&start, 0, 3, std::string("\x01p", 2));                // begin picture "p"
  elem(&start, 0, 4, "");                                     // picture body
  elem(&line, 4, 1, std::string("\0\0\0\0\0\x0a\0\x0a", 8));  // a line (0,0)-(10,10)
  elem(&tail, 0, 5, "");
  elem(&tail, 0, 2, "");
  gzFile gz = gzopen(path.c_str(), "wb1");
  ASSERT_NE(gz, nullptr);
  std::string block;
  for (int i = 0; i < 65536; ++i) block += line;
  gzwrite(gz, start.data(), static_cast<unsigned>(start.size()));
  for (int i = 0; i < count / 65536; ++i) gzwrite(gz, block.data(), static_cast<unsigned>(block.size()));
  gzwrite(gz, tail.data(), static_cast<unsigned>(tail.size()));
  gzclose(gz);
}

// One page imports a drawing that takes long: its control waits for the
// engine on the page's own thread. The server's thread hands the other
// page's requests over at once and that page is answered meanwhile; the
// page let go mid-import has its import cancelled, after which the engine
// serves the other page again.
TEST(WebPage, APageImportingHoldsNoOtherPage) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  WriteManyLines(session.Root() + "/long.cgz", 4 * 1024 * 1024);
  std::string error;
  WSP_Page* slow = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(slow, nullptr) << error;
  WSP_Page* other = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(other, nullptr) << error;
  ASSERT_TRUE(WSP_Request(other, R"({"id":1,"op":"open","src":"sample.cgm"})"));
  EXPECT_NE(ReplyTo(other, 1).find("\"value\":true"), std::string::npos);
  ASSERT_TRUE(WSP_Settle(slow, 60000));

  ASSERT_TRUE(WSP_Request(slow, R"({"id":1,"op":"open","src":"long.cgz"})"));
  usleep(300 * 1000);
  ASSERT_EQ(ReplyTo(slow, 1, nullptr, 0), "") << "the import was over too soon to show anything";
  // Requests of either page are taken at once, and the other page's
  // control answers those it can without the engine.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WSP_Request(slow, R"({"id":2,"op":"release","obj":1})"));
  ASSERT_TRUE(WSP_Request(other, R"({"id":2,"op":"release","obj":1})"));
  ASSERT_TRUE(WSP_Request(other, R"({"id":3,"op":"nothing"})"));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0)
      << "handing requests over held the server";
  EXPECT_NE(ReplyTo(other, 2, nullptr, 5000).find("\"value\":false"), std::string::npos);
  EXPECT_NE(ReplyTo(other, 3, nullptr, 5000).find("unknown op"), std::string::npos);
  EXPECT_EQ(ReplyTo(slow, 1, nullptr, 0), "") << "the other page's answers waited for the import";

  // Let go mid-import: the import is cancelled and the other page's
  // drawing is served again.
  WSP_DisposePage(slow);
  for (int i = 0; i < 20000 && WSP_RunningPages() > 1; ++i) usleep(1000);
  EXPECT_EQ(WSP_RunningPages(), 1) << "the import went on after its page went";
  ASSERT_TRUE(WSP_Request(other, R"({"id":4,"op":"invoke","obj":0,"name":"ZoomIn","kind":"method","args":[]})"));
  EXPECT_NE(ReplyTo(other, 4, nullptr, 20000), "");
  WSP_DisposePage(other);
}

}  // namespace web_test
