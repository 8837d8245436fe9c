// Relative file paths of native documents in Windows, colon-separated and
// POSIX notation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/url/osurl.h"

namespace {

// Strings are compared and reported as UTF-8, because a std::string can be streamed into a gtest
// message and std::ostream has no inserter for std::u16string.
std::string U8(const std::u16string& s) { return STR_U16ToUtf8(s); }

TEST(LinkPath, Notations) {
  // A drive counts as absolute once a separator follows its colon; a leading double backslash or a
  // leading slash is enough by itself.
  for (const char16_t* p : {u"C:\\x", u"\\\\srv\\x", u"/home/x", u"/"})
    EXPECT_TRUE(Url_IsAbsolutePath(p)) << U8(p);
  // "C:x" is relative to a drive's current folder, so the colon alone must not make a path
  // absolute. The colon notation "Vol:x" is refused the same way.
  for (const char16_t* p : {u"C:", u"C:x", u"x\\y", u"Vol:x", u"", u"..\\x"})
    EXPECT_FALSE(Url_IsAbsolutePath(p)) << U8(p);
  EXPECT_FALSE(Url_IsAbsolutePath(nullptr));

  // A backslash decides for Windows notation here, even without a drive ("a\b"); colons or slashes
  // alone do not.
  EXPECT_TRUE(Url_IsWindowsPath(u"C:\\"));
  EXPECT_TRUE(Url_IsWindowsPath(u"a\\b"));
  EXPECT_FALSE(Url_IsWindowsPath(u"Vol:a:b"));
  EXPECT_FALSE(Url_IsWindowsPath(u"/a/b"));

  char16_t v[16];
  // What counts as the volume depends on the notation: a drive keeps its separator, a colon path
  // gives the name without its colon, a POSIX path gives the root, and a bare name is returned
  // whole.
  const std::pair<const char16_t*, const char16_t*> volumes[] = {
      {u"c:\\a\\b", u"c:\\"}, {u"Vol:a:b", u"Vol"}, {u"/a/b", u"/"}, {u"name", u"name"}};
  for (auto [path, want] : volumes) {
    Url_GetVolume(path, v, 16);
    EXPECT_EQ(U8(v), U8(want));
  }

  // A step counts when ".." is followed by the separator passed in. So "..\..\x" gives 2, while a
  // final ".." with nothing after it gives 0.
  EXPECT_EQ(Url_CountParentSteps(u"..\\..\\x", u'\\'), 2);
  EXPECT_EQ(Url_CountParentSteps(u"..:x", u':'), 1);
  EXPECT_EQ(Url_CountParentSteps(u"../x", u'\\'), 0);
  EXPECT_EQ(Url_CountParentSteps(u"..", u'\\'), 0);
  // A zero separator is refused rather than matched with the terminator
  // (exactly sized, so a read past the end shows under the sanitizers).
  const std::vector<char16_t> bare = {u'.', u'.', 0};
  EXPECT_EQ(Url_CountParentSteps(bare.data(), 0), 0);
}

TEST(LinkPath, MakeRelative) {
  struct Case {
    const char16_t *base, *target, *want;
    bool changed;
  };
  // In the first case the common folder is C:\a\, which leaves one folder (b) to climb out of,
  // hence one "..\" before c\x.tif. The common part has to end at a separator: "ab" and "ac" share
  // a letter but no folder. Windows paths match without regard to case, and a target on another
  // volume or in another notation stays as it is.
  const Case cases[] = {
      {u"C:\\a\\b\\doc.qor", u"C:\\a\\c\\x.tif", u"..\\c\\x.tif", true},
      {u"c:\\A\\b\\doc.qor", u"C:\\a\\B\\x.tif", u"x.tif", true},
      {u"C:\\a\\ab\\doc.qor", u"C:\\a\\ac\\x.tif", u"..\\ac\\x.tif", true},
      {u"C:\\a\\b\\c\\doc.qor", u"C:\\x.tif", u"..\\..\\..\\x.tif", true},
      {u"C:\\a\\doc.qor", u"D:\\a\\x.tif", u"D:\\a\\x.tif", false},
      {u"C:\\a\\doc.qor", u"a\\x.tif", u"a\\x.tif", false},
      {u"/home/u/a/doc.qor", u"/home/u/b/x.tif", u"../b/x.tif", true},
      {u"/home/U/doc.qor", u"/home/u/x.tif", u"../u/x.tif", true},  // POSIX keeps case
      {u"C:\\a\\doc.qor", u"/home/x.tif", u"/home/x.tif", false},
  };
  for (const Case& c : cases) {
    // The path is rewritten in place, so each case needs a writable buffer. std::u16string::copy
    // adds no terminator, which is why the next line writes one.
    char16_t target[64];
    std::u16string(c.target).copy(target, 63);
    target[std::u16string(c.target).size()] = 0;
    EXPECT_EQ(Url_MakeRelative(c.base, target, 64), c.changed) << U8(c.target);
    EXPECT_EQ(U8(target), U8(c.want)) << U8(c.target);
  }
  // A result that does not fit leaves the target alone.
  char16_t small[10] = u"C:\\x.tif";
  // The result "..\..\..\x.tif" takes 14 units and a terminator, more than the 10 available.
  EXPECT_FALSE(MakeRelativePath(u"C:\\a\\b\\c\\doc.qor", small, 10));
  EXPECT_EQ(U8(small), "C:\\x.tif");
}

TEST(LinkPath, ResolveRelative) {
  struct Case {
    const char16_t *rel, *base, *want;
  };
  // The document's name is dropped from the base, each parent step removes one more folder, and
  // the rest is joined in the notation of the base. With "..\x.tif" on "Vol:dir:doc", doc and then
  // dir go, which leaves "Vol:x.tif".
  const Case cases[] = {
      {u"..\\c\\x.tif", u"C:\\a\\b\\doc.qor", u"C:\\a\\c\\x.tif"},
      {u".\\x.tif", u"C:\\a\\doc.qor", u"C:\\a\\x.tif"},
      {u"./x.tif", u"C:\\a\\doc.qor", u"C:\\a\\x.tif"},
      {u"sub:x.tif", u"C:\\a\\doc.qor", u"C:\\a\\sub\\x.tif"},
      {u"..\\x.tif", u"Vol:dir:doc", u"Vol:x.tif"},
      {u"sub\\x", u"Vol:dir:doc", u"Vol:dir:sub:x"},
      {u"../c/x.tif", u"/home/u/b/doc.qor", u"/home/u/c/x.tif"},
      {u"..\\c\\x.tif", u"/home/u/b/doc.qor", u"/home/u/c/x.tif"},
      // Left alone: too many steps, absolute, empty base.
      {u"..\\..\\..\\x", u"C:\\a\\doc", u"..\\..\\..\\x"},
      {u"C:\\abs\\x", u"C:\\a\\doc", u"C:\\abs\\x"},
      {u"x.tif", u"", u"x.tif"},
      {u"x.tif", u"doc", u"x.tif"},
  };
  for (const Case& c : cases) {
    char16_t rel[kLinkPathMaxChars + 1];
    const std::u16string r(c.rel);
    r.copy(rel, kLinkPathMaxChars);
    rel[r.size()] = 0;
    // The links that are left alone return kNoErr too, so the result code does not tell a caller
    // whether the text changed.
    EXPECT_EQ(Url_ResolveRelativePath(rel, kLinkPathMaxChars + 1, c.base), kNoErr) << U8(c.rel);
    EXPECT_EQ(U8(rel), U8(c.want)) << U8(c.rel);
  }
}

TEST(LinkPath, ResolveRefusesResultsThatDoNotFit) {
  // The folder part of the base is 404 units (C:\, 400 letters and a separator), so joining the
  // 200-unit link would need 604.
  const std::u16string base = u"C:\\" + std::u16string(400, u'd') + u"\\doc.qor";
  std::u16string rel(200, u'x');
  // Padding with zeros gives the string the full capacity promised to the call and also terminates
  // the link after its 200 letters.
  rel.resize(kLinkPathMaxChars + 1);
  EXPECT_EQ(ResolveRelativePath(rel.data(), kLinkPathMaxChars + 1, base.c_str()), kErrBadArg);
  EXPECT_EQ(std::u16string(rel.c_str()), std::u16string(200, u'x'));

  char16_t small[12] = u"x.tif";
  // "C:\a\b\x.tif" is 12 units long, so with its terminator it misses the buffer by one.
  EXPECT_EQ(Url_ResolveRelativePath(small, 12, u"C:\\a\\b\\doc.qor"), kErrBadArg);
  EXPECT_EQ(U8(small), "x.tif");
}

TEST(LinkPath, RoundTrip) {
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"C:\\a\\b\\doc.qor", u"C:\\a\\c\\x.tif"},
      {u"C:\\a\\b\\c\\doc.qor", u"C:\\x\\y\\z.stp"},
      {u"C:\\a\\doc.qor", u"C:\\a\\sub\\m.jt"},
      {u"/srv/p/q/doc.qor", u"/srv/r/m.jt"},
  };
  for (auto [base, target] : pairs) {
    char16_t path[kLinkPathMaxChars + 1];
    const std::u16string t(target);
    t.copy(path, kLinkPathMaxChars);
    path[t.size()] = 0;
    // This must hold before resolving: a target left absolute would pass through the resolver
    // untouched and the final comparison would succeed without testing anything.
    ASSERT_TRUE(Url_MakeRelative(base, path, kLinkPathMaxChars + 1)) << U8(target);
    EXPECT_FALSE(Url_IsAbsolutePath(path));
    ASSERT_EQ(Url_ResolveRelativePath(path, kLinkPathMaxChars + 1, base), kNoErr);
    EXPECT_EQ(U8(path), U8(target));
  }
}

}  // namespace
