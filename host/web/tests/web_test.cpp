// The web host's guards and its JSON: what a hostile page or local user
// can send must be refused, and what a page sends must read exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/web/wsaccess.h"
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

}  // namespace web_test
