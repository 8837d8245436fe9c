// Base64 decoding and XML 1.0 name repair.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_common/strings/osbase64.h"
#include "qor_common/strings/osxmlname.h"

namespace {

// Decodes from a heap copy of exactly the text, into a heap block of exactly
// length * 3 / 4 bytes, so ASan sees any read or write beyond either.
std::string Decode(const std::string& text) {
  std::vector<char> in(text.begin(), text.end());
  std::vector<unsigned char> out(text.size() * 3 / 4);
  const int32_t n = STR_DecodeBase64(in.data(), static_cast<int32_t>(in.size()), out.data());
  EXPECT_LE(n, static_cast<int32_t>(out.size())) << text;
  return std::string(out.begin(), out.begin() + n);
}

TEST(Base64, DecodesGroupsBlanksPaddingAndShortGroups) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"TWFu", "Man"},         {"TWE=", "Ma"},           {"TQ==", "M"},
      {"T WFu", "Man"},        {" T W F u", "Man"},      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},    {"Zm9vYmE=", "fooba"},    {"Zm9vYmE", "fooba"},   // short group
      {"Zm9vY", "foo"},        {"", ""},
      {"TWE=TWFu", "Ma"},      {"TW=u", "M"},            {"TWFu ", "Man"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
  // Bytes outside the alphabet count as 0; '=' in place 1 or 2 as well.
  EXPECT_EQ(Decode("A!AA"), std::string(3, '\0'));
  EXPECT_EQ(Decode("=AAA"), std::string(3, '\0'));
  // Two blanks: only one is skipped, the other counts as 0 (T W 0 F).
  EXPECT_EQ(Decode("TW  Fu"), "M`\x05");
  // All byte values survive.
  EXPECT_EQ(Decode("AP+A/w=="), std::string("\x00\xFF\x80\xFF", 4));
}

TEST(XmlName, RepairsNames) {
  const struct {
    std::u16string in, out;
    bool kept;
  } cases[] = {
      {u"1abc", u"_abc", false},        {u"a b", u"a_b", false},
      {u"x:y-z.1", u"x:y-z.1", true},   {u"_\u00E9\u0300\u00B7", u"_\u00E9\u0300\u00B7", true},
      {u":a", u":a", true},             {u"-a", u"_a", false},
      {u"\u4E00\u3005", u"\u4E00\u3005", true},  {u"a\U0001F600", u"a__", false},
      {u"", u"", false},
  };
  for (const auto& c : cases) {
    std::u16string s = c.in;
    EXPECT_EQ(XML_RepairName(s.data()), c.kept);
    EXPECT_EQ(s, c.out);
  }
  EXPECT_FALSE(XML_RepairName(nullptr));
}

TEST(XmlName, RepairsChars) {
  std::u16string s = u"a\u0001b\tc\uFFFE\uFFFD";
  EXPECT_FALSE(XML_RepairChars(s.data()));
  EXPECT_EQ(s, u"a_b\tc_\uFFFD");
  std::u16string ok = u"ab\r\n\U0001F600";  // a pair is a valid XML character
  EXPECT_TRUE(XML_RepairChars(ok.data()));
  EXPECT_EQ(ok, u"ab\r\n\U0001F600");
  const char16_t lone[] = {0xDC00, 0xD800, u'x', 0};
  std::u16string bad(lone);
  EXPECT_FALSE(XML_RepairChars(bad.data()));
  EXPECT_EQ(bad, u"__x");
  std::u16string empty;
  EXPECT_FALSE(XML_RepairChars(empty.data()));
}

// The classes against libxml2's own predicates, for every BMP unit.
TEST(XmlName, ClassesMatchLibxml2) {
  void* lib = dlopen("libxml2.so.2", RTLD_NOW);
  if (!lib) GTEST_FAIL() << "libxml2 not loadable (package libxml2-dev, scripts/install-deps)";
  using Pred = int (*)(unsigned int);
  const auto base = reinterpret_cast<Pred>(dlsym(lib, "xmlIsBaseChar"));
  const auto ideo = reinterpret_cast<Pred>(dlsym(lib, "xmlIsIdeographic"));
  const auto digit = reinterpret_cast<Pred>(dlsym(lib, "xmlIsDigit"));
  const auto comb = reinterpret_cast<Pred>(dlsym(lib, "xmlIsCombining"));
  const auto ext = reinterpret_cast<Pred>(dlsym(lib, "xmlIsExtender"));
  ASSERT_TRUE(base && ideo && digit && comb && ext);
  int letters = 0;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    const bool letter = base(u) || ideo(u);
    letters += letter;
    ASSERT_EQ(XML_IsLetter(c), letter) << std::hex << u;
    const bool nameChar = letter || digit(u) || comb(u) || ext(u) || u == '-' || u == '.' ||
                          u == ':' || u == '_';
    ASSERT_EQ(XML_IsNameChar(c), nameChar) << std::hex << u;
  }
  EXPECT_GT(letters, 30000);
  dlclose(lib);
}

}  // namespace
