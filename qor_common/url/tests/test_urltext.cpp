// URL text operations: recognition, splitting, combining, canonical form,
// resolution against a document, escaping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/url/osurl.h"
#include "testsupport/tstemp.h"

namespace test_urltext {

namespace {

std::string U8(const std::u16string& s) { return STR_U16ToUtf8(s); }

std::u16string Canonical(const char16_t* url) {
  std::u16string s(url);
  Url_Canonicalise(s.data());
  return s.c_str();
}

struct Resolved {
  std::u16string url, file;
};

// The arrays are copied into strings on return, so the result does not refer to the local buffers.
Resolved Resolve(const char16_t* link, const char16_t* base) {
  char16_t url[600], file[300];
  Url_Resolve(link, base, url, 600, file, 300);
  return {url, file};
}

std::u16string Combine(const char16_t* base, const char16_t* ref, int flags) {
  char16_t out[600];
  Url_Combine(base, ref, out, 600, flags);
  return out;
}

TEST(UrlScheme, KnownSchemesIgnoringCase) {
  for (const char16_t* yes : {u"http://x", u"HTTPS://x", u"Ftp:x", u"telnet:", u"wais:x",
                              u"news:a", u"gopher://g", u"MailTo:a@b", u"archie:x"})
    EXPECT_TRUE(Url_HasScheme(yes)) << U8(yes);
  // The colon is required and a leading space is not skipped. "file:" is not among these schemes;
  // Url_IsFileScheme recognises it separately.
  for (const char16_t* no : {u"", u"http", u"file:///x", u"C:\\x", u"www.x.com", u" http:"})
    EXPECT_FALSE(Url_HasScheme(no)) << U8(no);
  EXPECT_FALSE(Url_HasScheme(nullptr));
  EXPECT_TRUE(Url_IsFileScheme(u"FILE:///c:/x"));
  EXPECT_FALSE(Url_IsFileScheme(u"files:x"));
  EXPECT_TRUE(IsWebUrl(u"https://x"));
}

TEST(UrlSplit, CutsPiecesInPlace) {
  struct Case {
    const char16_t* url;
    const char16_t *scheme, *host, *path, *relative, *fragment;
  };
  const Case cases[] = {
      {u"URL: http://Host:8/p/q?x#frag", u"http", u"Host:8", u"p/q?x", nullptr, u"frag"},
      {u"http://host", u"http", u"host", nullptr, nullptr, nullptr},
      {u"http://host/", u"http", u"host", u"", nullptr, nullptr},
      {u"C:\\dir\\a.cgm", u"C", nullptr, u"\\dir\\a.cgm", nullptr, nullptr},
      {u"mailto:a@b", u"mailto", nullptr, nullptr, u"a@b", nullptr},
      {u"/abs/x", nullptr, nullptr, u"abs/x", nullptr, nullptr},
      {u"a b/c d#", nullptr, nullptr, nullptr, u"ab/c d", u""},
      {u"x/y:z", nullptr, nullptr, nullptr, u"x/y:z", nullptr},
      {u"", nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // Tells null from empty: a null expectation is met by a null piece alone.
  auto same = [](const char16_t* got, const char16_t* want) {
    return want ? got && std::u16string(got) == want : got == nullptr;
  };
  for (const Case& c : cases) {
    // Url_Split cuts the text it is given and the pieces point into it, so each case gets its own
    // writable copy that lives as long as the pieces are read.
    std::u16string text(c.url);
    UrlParts p;
    Url_Split(text.data(), &p);
    EXPECT_TRUE(same(p.scheme, c.scheme)) << U8(c.url);
    EXPECT_TRUE(same(p.host, c.host)) << U8(c.url);
    EXPECT_TRUE(same(p.path, c.path)) << U8(c.url);
    EXPECT_TRUE(same(p.relative, c.relative)) << U8(c.url);
    EXPECT_TRUE(same(p.fragment, c.fragment)) << U8(c.url);
  }
}

TEST(UrlCombine, ReferenceWinsBaseFillsIn) {
  struct Case {
    const char16_t *base, *ref;
    int flags;
    const char16_t* want;
  };
  // A relative name replaces what follows the last slash of the base path, and slashes inside a
  // query do not count. The base's fragment survives with "/x" but not with "g". Without
  // kUrlSeparators the path loses its leading slash and gives "b/g". A drive path comes out with a
  // doubled backslash after the colon, which canonicalising folds into one.
  const Case cases[] = {
      {u"http://a/b/c/", u"g", kUrlAll, u"http://a/b/c/g"},
      {u"http://a/b/c/d?q/r", u"g", kUrlAll, u"http://a/b/c/g"},
      {u"http://a/b/", u"ftp://x/y", kUrlAll, u"ftp://x/y"},
      {u"http://a/b/c#f", u"http://B/z", kUrlAll, u"http://B/z"},
      {u"http://a/b/c#f", u"/x", kUrlAll, u"http://a/x#f"},
      {u"http://a/b/c#f", u"g#h", kUrlAll, u"http://a/b/g#h"},
      {u"http://a/b/c#f", u"g", kUrlAll, u"http://a/b/g"},
      {u"http://a/b/c", u"g", kUrlScheme | kUrlHost | kUrlSeparators, u"http://a"},
      {u"http://a/b/c", u"g", kUrlPath, u"b/g"},
      {u"C:\\dir\\", u"b.cgm", kUrlAll, u"C:\\\\dir\\b.cgm"},
      {u"\\\\srv\\share\\", u"C:\\x", kUrlAll, u"C:\\\\x"},
      {nullptr, u"g", kUrlAll, u"g"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(Combine(c.base, c.ref, c.flags)), U8(c.want))
        << U8(c.base ? c.base : u"(null)") << " + " << U8(c.ref);
}

TEST(UrlFolder, UpToLastSeparatorElseColon) {
  char16_t out[64];
  // A separator takes precedence over a colon, so the colon in "http:" plays no part. "C:x" has no
  // separator and is cut after its colon, and "abc" has neither, so its folder is empty.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"http://a/b/c", u"http://a/b/"}, {u"C:\\d\\x.cgm", u"C:\\d\\"},
      {u"C:x", u"C:"},                   {u"abc", u""}};
  for (auto [in, want] : cases) {
    Url_GetFolder(in, out, 64);
    EXPECT_EQ(U8(out), U8(want));
  }
  Url_GetFolder(u"http://a/b/c", out, 5);  // cut to capacity, terminated
  EXPECT_EQ(U8(out), "http");
}

TEST(UrlCanonicalise, HostPortsAndSegments) {
  // In the first case the scheme is lower-cased, the host is taken from after the '@' so that
  // "User" keeps its case, and the final dot and port 80 go. Then "/." is folded and "b/.."
  // cancels out, leaving /A/C with its case intact. Port 21 is dropped for ftp but kept for http,
  // where it is not the default.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"HTTP://User@Host.Example.COM.:80/A/./b/../C", u"http://User@host.example.com/A/C"},
      {u"http://h:8080/x", u"http://h:8080/x"},
      {u"http://h:/x", u"http://h/x"},
      {u"http://h:21/x", u"http://h:21/x"},
      {u"ftp://H:21/", u"ftp://h/"},
      {u"gopher://h:70", u"gopher://h"},
      {u"http://a/b//c", u"http://a/b/c"},
      {u"http://a/../g", u"http://a/g"},
      {u"http://a/b/c/..", u"http://a/b/"},
      {u"C:\\\\dir\\.\\x\\..\\b.cgm", u"C:\\dir\\b.cgm"},
      {u"../../a/./b/../c", u"../../a/c"},
      {u"../a/../../b", u"../../b"},
      // Parameters, query and fragment stop the walk...
      {u"http://a/b/c;p/../x", u"http://a/b/c;p/../x"},
      {u"http://a/b/c?q=/../x", u"http://a/b/c?q=/../x"},
      // ...until the walk has changed something; then it goes on to the end.
      {u"http://a/b/./c;p/../x", u"http://a/b/x"},
      {u"file:c:\\a\\..\\b", u"file:c:\\a\\..\\b"},
      {u"news:Comp.Lang@Host.COM", u"news:Comp.Lang@host.com"},
      {u"news:Comp.LANG", u"news:comp.lang"},
      {u"", u""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(U8(Canonical(in)), U8(want)) << U8(in);
}

// The examples of RFC 3986 section 5.4 on which the link resolution agrees
// with the RFC (base http://a/b/c/d;p?q).
TEST(UrlResolve, AgreesWithRfc3986Examples) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"g:h", u"g:h"},
      {u"g", u"http://a/b/c/g"},
      {u"./g", u"http://a/b/c/g"},
      {u"g/", u"http://a/b/c/g/"},
      {u"/g", u"http://a/g"},
      {u"g?y", u"http://a/b/c/g?y"},
      {u"g#s", u"http://a/b/c/g#s"},
      {u"g?y#s", u"http://a/b/c/g?y#s"},
      {u"g;x", u"http://a/b/c/g;x"},
      {u"g;x?y#s", u"http://a/b/c/g;x?y#s"},
      {u"./", u"http://a/b/c/"},
      {u"..", u"http://a/b/"},
      {u"../", u"http://a/b/"},
      {u"../g", u"http://a/b/g"},
      {u"../..", u"http://a/"},
      {u"../../", u"http://a/"},
      {u"../../g", u"http://a/g"},
      {u"../../../g", u"http://a/g"},
      {u"../../../../g", u"http://a/g"},
      {u"/./g", u"http://a/g"},
      {u"/../g", u"http://a/g"},
      {u".g", u"http://a/b/c/.g"},
      {u"g..", u"http://a/b/c/g.."},
      {u"..g", u"http://a/b/c/..g"},
      {u"./../g", u"http://a/b/g"},
      {u"./g/.", u"http://a/b/c/g/"},
      {u"g/./h", u"http://a/b/c/g/h"},
      {u"g/../h", u"http://a/b/c/h"},
      {u"g?y/./x", u"http://a/b/c/g?y/./x"},
      {u"g#s/./x", u"http://a/b/c/g#s/./x"},
      {u"http:g", u"http:g"},
  };
  for (auto [link, want] : cases)
    EXPECT_EQ(U8(Resolve(link, u"http://a/b/c/d;p?q").url), U8(want)) << U8(link);
}

// Where the older resolution differs from RFC 3986, on purpose.
TEST(UrlResolve, KnownDifferencesFromRfc3986) {
  // A link's final dot is dropped, which shortens "g." and leaves nothing of ".". A bare query or
  // fragment replaces the last segment of the base instead of being added to it. In "g;x=1/../y"
  // nothing is folded before the semicolon, so the walk stops there and the ".." stays.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"//g", u"http://g/"},                    // RFC: http://g
      {u"?y", u"http://a/b/c/?y"},               // RFC: http://a/b/c/d;p?y
      {u"#s", u"http://a/b/c/#s"},               // RFC: http://a/b/c/d;p?q#s
      {u"g.", u"http://a/b/c/g"},                // RFC: http://a/b/c/g.
      {u".", u""},                               // RFC: http://a/b/c/
      {u"g;x=1/../y", u"http://a/b/c/g;x=1/../y"},  // RFC: http://a/b/c/y
  };
  for (auto [link, want] : cases)
    EXPECT_EQ(U8(Resolve(link, u"http://a/b/c/d;p?q").url), U8(want)) << U8(link);
}

TEST(UrlResolve, LinksOfDocuments) {
  struct Case {
    const char16_t *link, *base, *url, *file;
  };
  // The file name is the last segment of the resolved URL, or "noname.html" when the URL ends in a
  // separator; a blank link leaves both outputs empty. Surrounding spaces are trimmed, and the
  // separators follow the base, so "sub/b.cgm" becomes "sub\b.cgm" under a drive.
  const Case cases[] = {
      {u"../img/a.cgm", u"http://WWW.Example.COM:80/docs/x/y.cgm",
       u"http://www.example.com/docs/img/a.cgm", u"a.cgm"},
      {u"HTTP://WWW.EXAMPLE.COM", nullptr, u"http://www.example.com/", u"noname.html"},
      {u"  http://h/x/  ", nullptr, u"http://h/x/", u"noname.html"},
      {u"b.cgm", u"C:\\dir\\a.cgm", u"C:\\dir\\b.cgm", u"b.cgm"},
      {u"sub/b.cgm", u"C:\\dir\\a.cgm", u"C:\\dir\\sub\\b.cgm", u"b.cgm"},
      {u"..\\b.cgm.", u"C:\\dir\\a.cgm", u"C:\\b.cgm", u"b.cgm"},
      // Steps above a drive's root are dropped; the drive stays.
      {u"..\\..\\..\\b.cgm", u"C:\\dir\\a.cgm", u"C:\\b.cgm", u"b.cgm"},
      // https is a web address: never joined to a local folder.
      {u"https://Host/a/b.svg", u"C:\\dir\\a.cgm", u"https://host/a/b.svg", u"b.svg"},
      {u"img/x.png", u"https://h/d/page.svg", u"https://h/d/img/x.png", u"x.png"},
      // Documents of this platform: links written with either slash.
      {u"../img/a.cgm", u"/home/u/docs/x.qor", u"/home/u/img/a.cgm", u"a.cgm"},
      {u"sub\\b.cgm", u"/home/u/docs/x.qor", u"/home/u/docs/sub/b.cgm", u"b.cgm"},
      {u"plain.cgm", nullptr, u"plain.cgm", u"plain.cgm"},
      {u"dir/./", nullptr, u"dir/", u"noname.html"},
      {u"http://h/a/b/../", nullptr, u"http://h/a/", u"noname.html"},
      {u" \t ", u"C:\\x", u"", u""},
  };
  for (const Case& c : cases) {
    const Resolved r = Resolve(c.link, c.base);
    EXPECT_EQ(U8(r.url), U8(c.url)) << U8(c.link);
    EXPECT_EQ(U8(r.file), U8(c.file)) << U8(c.link);
  }
}

TEST(UrlResolve, LongLinkIsCutAndOutputsStayInBounds) {
  std::u16string link(2000, u'a');
  char16_t url[600], file[8];
  Url_Resolve(link.c_str(), nullptr, url, 600, file, 8);
  // The link is cut to 511 units although the buffer has room for 599, so the limit lies in the
  // link and not in the output size. The file name fills its 8 units with 7 letters and a
  // terminator.
  EXPECT_EQ(std::u16string(url).size(), 511u);
  EXPECT_EQ(std::u16string(file).size(), 7u);
}

std::string Escape(const std::u16string& s) {
  // In the worst case each UTF-8 byte becomes three characters such as "%20", and one more holds
  // the terminator.
  std::string out(kUrlMaxUtf8 * 3 + 1, '\0');
  // Url_Escape returns the length without the terminator, so resizing to it leaves just the
  // escaped text.
  out.resize(static_cast<size_t>(Url_Escape(s.c_str(), out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

TEST(UrlEscape, FixedCases) {
  EXPECT_EQ(Escape(u"a \u00e9"), "a%20%C3%A9");
  // Reserved characters stay as they are, but '%' is itself escaped: "%41" turns into "%2541".
  // Text that is already escaped must therefore not be passed through again.
  EXPECT_EQ(Escape(u"http://h/a b?x=1&y=%41#f~"), "http://h/a%20b?x=1&y=%2541#f~");
  EXPECT_EQ(Escape(u"\U0001F600"), "%F0%9F%98%80");
  EXPECT_EQ(Escape(std::u16string(1, char16_t(0xD800)) + u"x"), "%EF%BF%BDx");  // lone surrogate
  EXPECT_EQ(Escape(u"<>\"\\^`{|}[]"), "%3C%3E%22%5C%5E%60%7B%7C%7D%5B%5D");
  // The UTF-8 form is cut at 2048 bytes, at a character boundary.
  EXPECT_EQ(Escape(std::u16string(1500, u'\u00e9')).size(), 1024u * 6);
  // A small output takes whole escapes only.
  char small[5];
  // After "ab" the escape "%20" and a terminator would need six characters in all, one more than
  // there are. Output stops there instead of skipping ahead to "cd".
  EXPECT_EQ(Url_Escape(u"ab cd", small, 5), 2);
  EXPECT_STREQ(small, "ab");
}

// Python's quote with the same safe set is the oracle, over random text.
TEST(UrlEscape, MatchesPythonQuote) {
  // The fixed seed makes the same texts on each run, so a failing index can be reproduced.
  std::mt19937 rng(1234);
  const char16_t pool[] = u"aZ09 -._~!#$&'()*+,/:;=?@%\"<>\\^`{|}\t\u00e9\u00ff\u20ac\u4e2d";
  std::vector<std::u16string> texts;
  for (int i = 0; i < 200; ++i) {
    std::u16string s;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) {
      // This character takes two UTF-16 units and four UTF-8 bytes. It cannot sit in the pool,
      // which is picked from unit by unit and would yield half a pair.
      if (rng() % 10 == 0) {
        s += u"\U0001F600";
      } else {
        // The subtraction keeps the literal's terminator out of the choice; a zero would end the
        // text early for Url_Escape but not for Python.
        s += pool[rng() % (sizeof pool / sizeof pool[0] - 1)];
      }
    }
    texts.push_back(s);
  }
  std::string dir = TS_TempTemplate("urlquote");
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string input = dir + "/in.txt";
  {
    std::ofstream f(input);
    for (const auto& s : texts) {
      // The texts travel as hex, so tabs, quotes and spaces survive the line-based file and the
      // strip() in the script. The bytes are unsigned because a negative char would print as
      // ffffffc3 instead of c3.
      for (unsigned char b : U8(s)) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        f << hex;
      }
      f << '\n';
    }
  }
  // The backslashes serve two layers: C++ turns \\\" into \", which the shell passes to Python as
  // a plain quote. Python's quote leaves letters, digits and "_.-~" alone by itself, so the safe
  // list names just the rest.
  const std::string cmd =
      "python3 -c \"import sys, urllib.parse\n"
      "for line in open(sys.argv[1]):\n"
      "    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe=\\\"!#$&'()*+,/:;=?@\\\"))\" " +
      input;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> expected;
  // A text has at most 30 characters of four bytes, or 360 characters once escaped, so fgets does
  // not split a line.
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    expected.push_back(l);
  }
  // A Python that is missing or fails shows up here as a non-zero status.
  EXPECT_EQ(pclose(p), 0);
  std::remove(input.c_str());
  rmdir(dir.c_str());
  // Stops the test if lines are missing, since the loop below would otherwise index past the end
  // of expected.
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Escape(texts[i]), expected[i]) << i;
}

TEST(UrlUnescape, BytesBecomeUnitsAndNothingIsReadPastTheEnd) {
  // An escape needs two hex digits after the '%'. In "a%%41" the first '%' is followed by another
  // and stays, then "%41" becomes 'A'. Each escape gives one unit, so the two bytes of an accented
  // letter become two separate characters.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"%41%62c", u"Abc"},
      {u"%C3%A9", u"\u00C3\u00A9"},  // bytes, not UTF-8
      {u"a%2fb", u"a/b"},
      {u"100%", u"100"},  // a final '%' ends the text
      {u"%A", u"%A"},     // too short to be an escape
      {u"%4", u"%4"},
      {u"%zz%g1", u"%zz%g1"},
      {u"a%%41", u"a%A"},
      {u"", u""},
  };
  for (auto [in, want] : cases) {
    // An exact-size heap copy, so that a read past the terminator is caught
    // by the address sanitizer.
    const size_t n = std::u16string_view(in).size() + 1;
    std::unique_ptr<char16_t[]> text(new char16_t[n]);
    std::copy(in, in + n, text.get());
    Url_Unescape(text.get());
    EXPECT_EQ(U8(text.get()), U8(want)) << U8(in);
  }
  std::u16string round(u"x y");
  std::string esc = Escape(round);
  // Escaped text is plain ASCII, so widening it byte by byte loses nothing. Unescaping shortens
  // "x%20y" in place, which is why the check reads up to the terminator and not to the string's
  // old size.
  std::u16string back(esc.begin(), esc.end());
  Url_Unescape(back.data());
  EXPECT_EQ(U8(back.c_str()), "x y");
}

}  // namespace

}  // namespace test_urltext
