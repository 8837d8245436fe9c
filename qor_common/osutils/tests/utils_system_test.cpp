// Tests of system information, the preferences folder and prefspath.txt.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qor_common/strings/oscharset.h"
#include "qor_common/osutils/osutils.h"
#include "testsupport/tstemp.h"

namespace fs = std::filesystem;

namespace {

// Checks what the OS layer reports about version, screen, user, language and system colours, then
// how it finds the preferences folder. The SystemInfo tests call the functions directly and put
// back the screen values and locale variable they change, because these belong to the whole
// process. The folder tests share a fixture that points XDG_CONFIG_HOME into a fresh temporary
// directory and restores the environment afterwards. They either work the folder out anew with
// OS_ComputePrefsFolder or ask OS_GetPrefsFolder for the remembered one, which follows a change
// only after OS_InitGlobals.
TEST(SystemInfo, VersionScreenAndUser) {
  EXPECT_EQ(OS_GetOSVersion() & 0xFF0000, 0x600000);
  EXPECT_EQ(OS_GetOSVersion() & 0xFF00, 0);
  EXPECT_EQ(OS_GetScreenDpi(), 96);
  EXPECT_EQ(OS_GetScreenDepth(), 32);
  // A depth of 0 keeps the stored depth, so it still reads 32 below while the resolution moves to
  // 120.
  OS_SetScreenInfo(0, 120);
  EXPECT_EQ(OS_GetScreenDepth(), 32);
  EXPECT_EQ(OS_GetScreenDpi(), 120);
  OS_SetScreenInfo(32, 96);

  char16_t name[kOSNameChars];
  OS_GetUserName(name);
  passwd* pw = getpwuid(geteuid());
  EXPECT_EQ(std::u16string(name), pw ? STR_Utf8ToU16(pw->pw_name) : u"UNKNOWN");
}

TEST(SystemInfo, LanguageCodes) {
  struct Case {
    uint16_t langId;
    int32_t code;
  } cases[] = {
      {0x0407, 1}, {0x0807, 1}, {0x0409, 2}, {0x0809, 2}, {0x040C, 3}, {0x0410, 4},
      {0x0411, 5}, {0x0C0A, 6}, {0x0412, 7}, {0x0804, 8}, {0x0404, 9}, {0x0C04, 9},
      {0x1004, 9}, {0x1404, 9}, {0x0419, -1}, {0x0000, -1},
  };
  // German 0x0407 and 0x0807 share code 1, but Chinese needs the whole id: 0x0804 gives 8 and
  // 0x0404 gives 9 although their low bytes match.
  for (const Case& c : cases) EXPECT_EQ(OS_UILanguageFromLangId(c.langId), c.code) << c.langId;

  struct Name {
    const char* locale;
    uint16_t langId;
  } names[] = {
      {"de_DE.UTF-8", 0x0407}, {"zh_CN.UTF-8", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK.UTF-8", 0x0C04},
      {"zh", 0x0804},          {"C", 0x0409},           {"C.UTF-8", 0x0409}, {"POSIX", 0x0409},
      {"ja_JP.eucJP", 0x0411}, {"fr_CA@euro", 0x040C},  {"xx_YY", 0},        {"", 0},
      {nullptr, 0},
  };
  // An encoding or modifier after the name has no effect, and a region may fall back to its
  // language: fr_CA@euro gives 0x040C. Unknown, empty and null names all give 0.
  for (const Name& n : names)
    EXPECT_EQ(OS_LangIdFromLocaleName(n.locale), n.langId) << (n.locale ? n.locale : "null");

  EXPECT_EQ(OS_AnsiCodePageFromLangId(0x0411), 932);
  EXPECT_EQ(OS_AnsiCodePageFromLangId(0x0804), 936);
  EXPECT_EQ(OS_AnsiCodePageFromLangId(0x0404), 950);
  EXPECT_EQ(OS_AnsiCodePageFromLangId(0x0419), 1251);
  EXPECT_EQ(OS_AnsiCodePageFromLangId(0x0407), 1252);

  OS_SetUILanguageId(0x0804);
  EXPECT_EQ(OS_GetUILanguage(), 8);
  EXPECT_EQ(OS_GetKeyboardScript(0), kScriptSimplifiedChinese);
  EXPECT_EQ(OS_GetKeyboardScript(0x0411), kScriptJapanese);
  EXPECT_EQ(OS_GetKeyboardScript(0x0407), kScriptLatin1);
  EXPECT_EQ(OS_GetKeyboardScript(0x0439), 0);  // Hindi has no ANSI code page
  // With the id back at 0 the language comes from the locale again, which the LC_ALL checks below
  // depend on.
  OS_SetUILanguageId(0);
  const char* saved = std::getenv("LC_ALL");
  // Copied because a later setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  setenv("LC_ALL", "it_IT.UTF-8", 1);
  EXPECT_EQ(OS_GetUILanguage(), 4);
  setenv("LC_ALL", "qq_QQ", 1);
  EXPECT_EQ(OS_GetUILanguage(), -1);
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST(SystemInfo, SystemColours) {
  int16_t face[3], other[3];
  ASSERT_TRUE(OS_GetSysColor(1, face));
  for (int code : {18, 22}) {
    ASSERT_TRUE(OS_GetSysColor(code, other));
    EXPECT_EQ(std::vector<int16_t>(other, other + 3), std::vector<int16_t>(face, face + 3));
  }
  ASSERT_TRUE(OS_GetSysColor(2, face));
  ASSERT_TRUE(OS_GetSysColor(19, other));
  EXPECT_EQ(std::vector<int16_t>(other, other + 3), std::vector<int16_t>(face, face + 3));
  ASSERT_TRUE(OS_GetSysColor(15, other));
  EXPECT_EQ(std::vector<int16_t>(other, other + 3), (std::vector<int16_t>{0, 0, 0}));
  // The 7s are markers: a refused colour code must leave the caller's buffer unwritten.
  int16_t untouched[3] = {7, 7, 7};
  EXPECT_FALSE(OS_GetSysColor(23, untouched));
  EXPECT_FALSE(OS_GetSysColor(-1, untouched));
  EXPECT_EQ(untouched[0], 7);
  EXPECT_FALSE(OS_GetSysColor(0, nullptr));
}

// A private configuration folder per test, restored afterwards.
class PrefsFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the pattern's trailing characters in place, so the string holds the real
  // directory name afterwards. An unset variable is saved as nullopt rather than as an empty
  // string, so that TearDown can unset it again.
  void SetUp() override {
    std::string pattern = TS_TempTemplate("qor_prefs");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* v : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(v);
      saved_.push_back({v, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  // The globals are set up last, once the variables are back, so that no later test gets a
  // remembered folder inside the deleted directory.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    fs::remove_all(root_);
    OS_InitGlobals();
  }
  // Bypasses the remembered folder, so each call sees the current environment and prefspath.txt.
  // The buffer starts uninitialised; the function must terminate it even when it fails, as the
  // case without HOME expects an empty string.
  std::u16string Compute(bool* ok = nullptr) {
    char16_t out[kOSPathChars];
    bool known = OS_ComputePrefsFolder(out);
    if (ok) *ok = known;
    return out;
  }
  // Creates the folder first, since a stream cannot create missing directories. Each call replaces
  // the previous contents.
  void WritePrefsPath(const std::string& bytes) {
    fs::create_directories(Default());
    std::ofstream(Default() / "prefspath.txt", std::ios::binary) << bytes;
  }
  fs::path Default() const { return root_ / "config" / "KORVATH" / "QorDraw"; }
  std::u16string U(const fs::path& p) const { return STR_Utf8ToU16(p.string()); }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PrefsFolder, CreatedPrivateWhenMissing) {
  bool ok = false;
  EXPECT_EQ(Compute(&ok), U(Default()));
  EXPECT_TRUE(ok);
  struct stat st{};
  ASSERT_EQ(stat(Default().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The HOME form when the XDG variable is unset or not absolute.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(Compute(), U(root_ / ".config" / "KORVATH" / "QorDraw"));
  // XDG_CONFIG_HOME is still relative here, so without HOME no base directory remains and the call
  // must fail.
  unsetenv("HOME");
  EXPECT_EQ(Compute(&ok), u"");
  EXPECT_FALSE(ok);
}

TEST_F(PrefsFolder, PrefsPathRedirects) {
  fs::create_directories(root_ / "shared prefs");
  std::string target = (root_ / "shared prefs").string();
  struct Case {
    std::string firstLine;
    bool redirects;
  } cases[] = {
      {target + "/  \r\nsecond line\r\n", true},  // trailing separator and blanks cut
      {target + "\\\t \n", true},                 // a trailing backslash as well
      {target, true},                             // a last line without a line end
      {(root_ / "missing").string() + "\n", false},
      {"\n" + target + "\n", false},              // only the first line counts
      {"", false},
  };
  for (const Case& c : cases) {
    WritePrefsPath(c.firstLine);
    EXPECT_EQ(Compute(), c.redirects ? U(target) : U(Default())) << c.firstLine;
  }
}

TEST_F(PrefsFolder, ComputedOnceAndNotRedirectedWhenCreated) {
  // Drops a folder remembered from an earlier test, so the first request below computes it in this
  // test's directory.
  OS_InitGlobals();
  char16_t first[kOSPathChars], again[kOSPathChars];
  ASSERT_TRUE(OS_GetPrefsFolder(first));
  EXPECT_EQ(std::u16string(first), U(Default()));
  // Later changes are not seen until the globals are set up again.
  fs::create_directories(root_ / "elsewhere");
  WritePrefsPath((root_ / "elsewhere").string() + "\n");
  ASSERT_TRUE(OS_GetPrefsFolder(again));
  EXPECT_EQ(std::u16string(again), U(Default()));
  OS_InitGlobals();
  ASSERT_TRUE(OS_GetPrefsFolder(again));
  EXPECT_EQ(std::u16string(again), U(root_ / "elsewhere"));
}

}  // namespace
