// The viewer preferences file: what each key does, keys missing from a file
// keeping their values, the header rule, and a saved file read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefmethod.h"
#include "engine/frontend/feprefs.h"
#include "engine/render/record/renderrecord.h"
#include "engine/frontend/tests/privatedirs.h"

namespace {

// Checks the viewer preferences on three levels: text parsed and formatted in memory, the file in
// the user's preferences folder, and the engine method that sets one preference. The text tests
// work on their own records, which start from Defaults. The file and method tests share the
// process-wide record of FE_GetPrefs and the one file at FE_PrefsFilePath, so they set the record
// to its defaults before use and again at the end. Wherever a value is expected to come from the
// file, the record is reset between saving and loading, or the old value would pass for a loaded
// one.
ViewerPrefs Defaults() {
  ViewerPrefs p;
  FE_DefaultPrefs(&p);
  return p;
}

// Passes the length along, so a text may contain zero bytes. The result is 0, or -127 when no
// valid header is found; p holds the starting values and is changed in place.
int Parse(const std::string& text, ViewerPrefs* p) {
  return ParsePreferences(text.data(), text.size(), p);
}

// Tests put this in front of their own lines to get past the header rule.
const std::string kHeader = "QorView Preferences File 10.34\n";

TEST(PrefsTest, TwoLineFileChangesOnlyItsKeyAndMissingKeysKeepTheirValues) {
  ViewerPrefs p = Defaults();
  // No key of the file sets this field, so a value other than the default shows that parsing
  // leaves it alone.
  p.objectBehavior = 2;
  ASSERT_EQ(Parse(kHeader + "Tool Hand: 2\n", &p), 0);
  ViewerPrefs d = Defaults();
  // Each tool owns two bits 16 places apart: value 1 is the low bit and value 2 the high one. The
  // hand is on by default, so "2" clears 0x1 and sets 0x10000.
  EXPECT_EQ(p.toolsA, (d.toolsA & ~0x1u) | 0x10000u);
  EXPECT_EQ(p.toolsB, d.toolsB);
  // Reading a tool key also sets this flag, although the file has no line for it.
  EXPECT_EQ(p.toolFlags, d.toolFlags | 0x1000000u);
  EXPECT_EQ(p.lineWidth, d.lineWidth);
  EXPECT_EQ(p.fontSize, d.fontSize);
  EXPECT_EQ(std::u16string(p.fontName), std::u16string(d.fontName));
  // Missing keys are never zero: the annotation age keeps "keep all", so
  // the next connect drops no redlining.
  EXPECT_EQ(p.annotationAge, -1);
  EXPECT_EQ(p.useDefaultPrinter, 1);
  EXPECT_EQ(p.useLayerColor, 1);
  EXPECT_EQ(p.antiAliasing, 1);
  EXPECT_EQ(p.imageResolution, 200.0);
  EXPECT_EQ(p.minFramesPerSecond, 15.0f);
  EXPECT_EQ(p.hotspotFrameWidth, 2.0f);
  EXPECT_EQ(p.objectBehavior, 2);
}

TEST(PrefsTest, EachKeyOnItsOwn) {
  // The checks are lambdas without captures, so they convert to plain function pointers.
  struct Case {
    const char* line;
    bool (*check)(const ViewerPrefs&);
  };
  // Line widths stand in the file in points and in the record in millimetres, a factor of 72 /
  // 25.4 = 2.83465: 8.5039 gives 3.0 and 283.4645 gives 100. A value that is refused leaves the
  // default of 3.0. For tools, 0 clears both bits and a value that is no number leaves them as
  // they were. AutostartOnLoadAnimations is stored inverted, so 0 in the file sets
  // animationsOffOnLoad.
  const Case cases[] = {
      {"Tool Hand: 2", [](const ViewerPrefs& p) { return (p.toolsA & 0x10001) == 0x10000; }},
      {"tool hand: 0", [](const ViewerPrefs& p) { return (p.toolsA & 0x10001) == 0; }},
      {"Tool Hand: x", [](const ViewerPrefs& p) { return (p.toolsA & 0x10001) == 1; }},
      {"Tool Stop Animatons: 2", [](const ViewerPrefs& p) { return (p.toolsB & 0x100010) == 0x100000; }},
      {"Tool Search: 0", [](const ViewerPrefs& p) { return (p.toolsA & 0x80008000u) == 0; }},
      {"Toolbar top: 1", [](const ViewerPrefs& p) { return (p.toolFlags & 0x2000000) != 0; }},
      {"Toolbar right: 1", [](const ViewerPrefs& p) { return (p.toolFlags & 0x4000000) != 0; }},
      {"Auto-Hide Redlining tools: 0", [](const ViewerPrefs& p) { return !(p.toolFlags & 0x80000000u); }},
      {"Redlining color: 10 20 30;", [](const ViewerPrefs& p) { return p.red == 10 && p.green == 20 && p.blue == 30; }},
      {"Redlining color: 10 x 30", [](const ViewerPrefs& p) { return p.red == 10 && p.green == 0 && p.blue == 30; }},
      {"Redlining line width: 8.5039", [](const ViewerPrefs& p) { return std::abs(p.lineWidth - 3.0) < 5e-5; }},
      {"Redlining line width: 0", [](const ViewerPrefs& p) { return p.lineWidth == 3.0; }},
      {"Redlining font size: 0", [](const ViewerPrefs& p) { return p.fontSize == 12; }},
      {"Redlining font size: 20", [](const ViewerPrefs& p) { return p.fontSize == 20; }},
      {"Redlining font: No Such Face Anywhere", [](const ViewerPrefs& p) { return std::u16string(p.fontName) == Defaults().fontName; }},
      {"Redlining annotation age: 30", [](const ViewerPrefs& p) { return p.annotationAge == 30; }},
      // Values outside their ranges, or no finite numbers, are not taken.
      {"Redlining line width: nan", [](const ViewerPrefs& p) { return p.lineWidth == 3.0; }},
      {"Redlining line width: inf", [](const ViewerPrefs& p) { return p.lineWidth == 3.0; }},
      {"Redlining line width: 1e308", [](const ViewerPrefs& p) { return p.lineWidth == 3.0; }},
      {"Redlining line width: 300", [](const ViewerPrefs& p) { return p.lineWidth == 3.0; }},
      {"Redlining line width: 283.4645", [](const ViewerPrefs& p) { return std::abs(p.lineWidth - 100) < 1e-4; }},
      {"Redlining font size: 1001", [](const ViewerPrefs& p) { return p.fontSize == 12; }},
      {"Redlining font size: 99999999999", [](const ViewerPrefs& p) { return p.fontSize == 12; }},
      {"Redlining font size: 1000", [](const ViewerPrefs& p) { return p.fontSize == 1000; }},
      {"Redlining annotation age: -2", [](const ViewerPrefs& p) { return p.annotationAge == -1; }},
      {"Redlining annotation age: 2147483647", [](const ViewerPrefs& p) { return p.annotationAge == -1; }},
      {"Redlining annotation age: 36500", [](const ViewerPrefs& p) { return p.annotationAge == 36500; }},
      {"Minimal Frames per second: nan", [](const ViewerPrefs& p) { return p.minFramesPerSecond == 15.0f; }},
      {"Minimal Frames per second: 0", [](const ViewerPrefs& p) { return p.minFramesPerSecond == 15.0f; }},
      {"Minimal Frames per second: 1e308", [](const ViewerPrefs& p) { return p.minFramesPerSecond == 15.0f; }},
      {"Hotspot frame width: nan", [](const ViewerPrefs& p) { return p.hotspotFrameWidth == 2.0f; }},
      {"Hotspot frame width: 5000", [](const ViewerPrefs& p) { return p.hotspotFrameWidth == 2.0f; }},
      {"Hotspot frame width: 0.5", [](const ViewerPrefs& p) { return p.hotspotFrameWidth == 0.5f; }},
      {"Minimal Frames per second: 7.5", [](const ViewerPrefs& p) { return p.minFramesPerSecond == 7.5f; }},
      {"AutostartOnLoadAnimations: 0", [](const ViewerPrefs& p) { return p.animationsOffOnLoad == 1; }},
      {"WEQT: 1", [](const ViewerPrefs& p) { return p.weqtMenu == 1; }},
      {"Use Anti-Aliasing: 0", [](const ViewerPrefs& p) { return p.antiAliasing == 0; }},
      {"Use default printer: 2", [](const ViewerPrefs& p) { return p.useDefaultPrinter == 0; }},
      {"Use layer color: 0", [](const ViewerPrefs& p) { return p.useLayerColor == 0; }},
      {"Use VBO: 1", [](const ViewerPrefs& p) { return p.useVBO == 1; }},
      // The key's first letter, then its text anywhere, in any case.
      {"uSE OLD USE vbo: 1", [](const ViewerPrefs& p) { return p.useVBO == 1; }},
      {"TOOL old TOOL ZOOM OUT: 2", [](const ViewerPrefs& p) { return (p.toolsA & 0x40004) == 0x40000; }},
      {"Use 16Bit Normal: 1", [](const ViewerPrefs& p) { return p.use16BitNormals == 1; }},
      {"Use OpenGL for 2D:: 1", [](const ViewerPrefs& p) { return p.openGLFor2D == 1; }},
      {"# Use VBO: 1", [](const ViewerPrefs& p) { return p.useVBO == 0; }},
      {"Some other key: 1", [](const ViewerPrefs& p) { return p.toolsA == Defaults().toolsA && p.useVBO == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh record for each line, so no case depends on the one before it.
    ViewerPrefs p = Defaults();
    // The status is 0 even for lines with unusable values or unknown keys: a bad line costs its
    // own key and not the file. The header ends in a bare line feed and the tested line in CR LF,
    // and both are accepted.
    ASSERT_EQ(Parse(kHeader + c.line + "\r\n", &p), 0);
    EXPECT_TRUE(c.check(p));
  }
}

TEST(PrefsTest, HeaderLineMustComeFirstWithAVersion) {
  struct Case {
    const char* text;
    int status;
  };
  // Comments and blank lines may precede the header, but a key may not. A header line without a
  // version does not count and the search goes on, so the fourth text is accepted by a later line,
  // while the fifth has no such line and fails.
  const Case cases[] = {
      {"Tool Hand: 2\nQorView Preferences File 10.34\n", -127},
      {"", -127},
      {"# a comment\n\n   \nQorView Preferences File 10.34\nTool Hand: 2\n", 0},
      {"QorView Preferences File\nQorView Preferences File 0.001\nQorView Preferences File: 1.0\n", 0},
      {"QorView Preferences File x\nTool Hand: 2\n", -127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ViewerPrefs p = Defaults();
    ViewerPrefs before = p;
    EXPECT_EQ(Parse(c.text, &p), c.status);
    // Compares the whole record, so a refused file must not have changed a single field, not even
    // through a key that stands before the header.
    if (c.status != 0) EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
  }
}

TEST(PrefsTest, SavedFileReadsBackTheSameRecord) {
  ViewerPrefs p = Defaults();
  p.toolsA = 0x00F0000F;
  p.toolsB = 0x00300004;
  p.toolFlags = 0x87000000u;
  p.red = 1;
  p.green = 2;
  // Larger than a byte can hold: colour components must survive saving and loading without being
  // cut to 255.
  p.blue = 300;
  p.lineWidth = 1.25;
  p.fontSize = 9;
  p.annotationAge = 0;
  p.useDefaultPrinter = 0;
  p.useLayerColor = 0;
  p.antiAliasing = 0;
  p.weqtMenu = 1;
  p.minFramesPerSecond = 20.5f;
  p.animationsOffOnLoad = 1;
  p.useVBO = 1;
  p.use16BitNormals = 1;
  p.openGLFor2D = 1;
  p.hotspotFrameWidth = 3.5f;
  // Set to show that the field stays out of the file; after reading back, the default is expected
  // instead of 5.
  p.objectBehavior = 5;
  char text[8192];
  size_t n = FormatPreferences(&p, "\r\n", text, sizeof(text));
  ASSERT_GT(n, 0u);
  // Built from the returned length, so nothing here relies on a terminating zero.
  std::string s(text, n);
  EXPECT_EQ(s.rfind("QorView Preferences File 10.34\r\n", 0), 0u);
  // The line breaks on both sides are part of the search, so the entry must be a complete line.
  EXPECT_NE(s.find("\r\nRedlining color: 1 2 300;\r\n"), std::string::npos);
  // 1.25 mm times 2.83465 is 3.5433 with four decimals.
  EXPECT_NE(s.find("\r\nRedlining line width: 3.5433\r\n"), std::string::npos);
  // toolsB has 0x100000 set and 0x10 clear, the pair of bits for this tool, which is written as 2.
  // The key's spelling is part of the file format and must match what the parser looks for.
  EXPECT_NE(s.find("\r\nTool Stop Animatons: 2\r\n"), std::string::npos);
  EXPECT_NE(s.find("\r\n" + std::string(76, '#') + "\r\n"), std::string::npos);
  ViewerPrefs back = Defaults();
  ASSERT_EQ(Parse(s, &back), 0);
  EXPECT_EQ(back.toolsA, p.toolsA);
  EXPECT_EQ(back.toolsB, p.toolsB);
  EXPECT_EQ(back.toolFlags, p.toolFlags);
  EXPECT_EQ(back.blue, 300);
  // Four decimals in the file lose a little of the width, so it cannot be compared exactly.
  EXPECT_NEAR(back.lineWidth, p.lineWidth, 1e-4);
  EXPECT_EQ(back.fontSize, 9);
  EXPECT_EQ(back.annotationAge, 0);
  EXPECT_EQ(back.useDefaultPrinter, 0);
  EXPECT_EQ(back.useLayerColor, 0);
  EXPECT_EQ(back.antiAliasing, 0);
  EXPECT_EQ(back.weqtMenu, 1);
  EXPECT_EQ(back.minFramesPerSecond, 20.5f);
  EXPECT_EQ(back.animationsOffOnLoad, 1);
  EXPECT_EQ(back.useVBO, 1);
  EXPECT_EQ(back.use16BitNormals, 1);
  EXPECT_EQ(back.openGLFor2D, 1);
  EXPECT_EQ(back.hotspotFrameWidth, 3.5f);
  EXPECT_EQ(back.objectBehavior, Defaults().objectBehavior);  // not written
}

TEST(PrefsTest, LoadWritesDefaultsWhenNoFileAndReadsTheUsersFile) {
  char path[4096];
  ASSERT_TRUE(FE_PrefsFilePath(path, sizeof(path), true));
  EXPECT_EQ(std::string(path), PrivateConfigHome() +
                                   "/KORVATH/QorDraw/Preferences/QorView 7.3 Preferences.prf");
  // Removes a file left behind earlier, so that the load really finds none.
  std::remove(path);
  FE_DefaultPrefs(FE_GetPrefs());
  // A missing file is no error: the load succeeds and writes one with the defaults.
  ASSERT_EQ(LoadPreferences(), 0);
  std::ifstream written(path);
  ASSERT_TRUE(written.good());  // the defaults were written
  { std::ofstream(path) << kHeader << "Redlining annotation age: 14\n"; }
  // The temporary stream above is closed at the end of its statement, so the text has reached the
  // file before it is loaded.
  ASSERT_EQ(LoadPreferences(), 0);
  EXPECT_EQ(FE_GetPrefs()->annotationAge, 14);
  FE_DefaultPrefs(FE_GetPrefs());
}

// What lies at a path: its kind, its bytes (a file) or its target (a link).
struct PathState {
  bool exists = false;
  // File type and permission bits together, so a changed mode counts as a change too.
  mode_t kind = 0;
  std::string content;
  // Compares all three members, which makes "left as it was" a single comparison.
  bool operator==(const PathState&) const = default;
};
PathState StateOf(const std::string& path) {
  PathState st;
  struct stat info {};
  // Looks at the link itself. Following it would describe the target instead, and would fail for a
  // link that points to itself.
  if (lstat(path.c_str(), &info) != 0) return st;
  st.exists = true;
  st.kind = info.st_mode & (S_IFMT | 0777);
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof(target));
    // readlink writes no terminating zero, so the length must come from its result; a failure
    // gives an empty target.
    st.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    // A file that may not be read gives an empty content here, so for that case the comparison
    // rests on type and mode.
    st.content.assign(std::istreambuf_iterator<char>(in), {});
  }
  return st;
}

// A file at the preferences' name that cannot be used: the load leaves the
// defaults in force and the file as it was; the next save moves a file that
// was not read aside (a link's target, the link staying a link) and writes
// a new one, and leaves anything that is no file alone. As root every file
// can be read, so a link to itself stands in for the unreadable file there.
TEST(PrefsTest, AFileThatCannotBeUsedLeavesTheDefaultsAndStaysUntilASave) {
  char buffer[4096];
  ASSERT_TRUE(FE_PrefsFilePath(buffer, sizeof(buffer), true));
  const std::string path = buffer, folder = path.substr(0, path.rfind('/'));
  const std::string other = folder + "/elsewhere.prf";
  // Permission bits do not keep root from reading, which changes both how the unreadable case is
  // made and whether a save can succeed.
  const bool root = geteuid() == 0;
  auto write = [](const std::string& at, const std::string& bytes) {
    std::ofstream(at, std::ios::binary) << bytes;
  };
  struct Case {
    const char* what;
    // Captures the paths above, hence std::function. A failed assertion inside leaves just the
    // lambda; the test itself goes on.
    std::function<void()> make;
    bool saves;         // a save moves it aside and writes a new file
    std::string moved;  // where the file that was not read goes
  };
  const std::string aside = path + ".damaged";
  const Case cases[] = {
      {"empty", [&] { write(path, ""); }, true, aside},
      {"garbage", [&] { write(path, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); },
       true, aside},
      {"truncated", [&] { write(path, kHeader.substr(0, 12)); }, true, aside},
      {"no header", [&] { write(path, "Tool Hand: 2\nRedlining annotation age: 3\n"); }, true,
       aside},
      {"zeros", [&] { write(path, std::string(4096, '\0')); }, true, aside},
      {"folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false, ""},
      {"unreadable",
       [&] {
         if (root) {
           // Opening a link to itself fails for root as well. It leads to no file that could be
           // moved aside, so the save is expected to fail in this variant.
           ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
         } else {
           write(path, kHeader + "Redlining annotation age: 5\n");
           ASSERT_EQ(chmod(path.c_str(), 0), 0);
         }
       },
       !root, aside},
      {"link to a damaged file",
       [&] {
         // The damaged bytes lie in the target. The save must therefore set the target aside under
         // its own name with the suffix, next to the target and not next to the link.
         write(other, "garbage");
         ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
       },
       true, other + ".damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the folder before each case; otherwise a file set aside by the previous case would
    // make the checks below fail or pass wrongly.
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
    c.make();
    // Both places are recorded before the load, because in the link case the load could harm
    // either the link or its target.
    const PathState before = StateOf(path), beforeOther = StateOf(other);
    ViewerPrefs* p = FE_GetPrefs();
    FE_DefaultPrefs(p);
    const ViewerPrefs defaults = *p;
    // An unusable file still counts as a successful load; the caller gets the defaults and no
    // error.
    EXPECT_EQ(LoadPreferences(), 0);
    EXPECT_EQ(std::memcmp(p, &defaults, sizeof(defaults)), 0);
    EXPECT_TRUE(StateOf(path) == before);
    EXPECT_TRUE(StateOf(other) == beforeOther);
    // Loading must not move anything; that is left to the save.
    EXPECT_FALSE(StateOf(aside).exists);

    // A value that is neither the default nor in any of the files made above, so finding it again
    // proves that the new file was written.
    p->annotationAge = 77;
    EXPECT_EQ(SavePreferences() == 0, c.saves);
    if (c.saves) {
      // The file that was not read is kept, byte for byte; a link stays.
      const PathState kept = StateOf(c.moved);
      // In the link case the set-aside file is the former target, so it is compared with the
      // target's earlier bytes; otherwise with those of the file at the path.
      EXPECT_EQ(kept.content, (c.moved == aside ? before : beforeOther).content);
      if (S_ISLNK(before.kind)) EXPECT_TRUE(StateOf(path) == before);
      // Without this reset the 77 still in memory would hide a load that reads nothing.
      FE_DefaultPrefs(p);
      EXPECT_EQ(LoadPreferences(), 0);
      EXPECT_EQ(p->annotationAge, 77);
    } else {
      EXPECT_TRUE(StateOf(path) == before);
    }
    chmod(path.c_str(), 0600);
  }
  // Leaves an empty folder to the tests that follow, without the last case's link and files.
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  FE_DefaultPrefs(FE_GetPrefs());
}

// A preferences file reached through a link is read through it and written
// through it: the link stays, its target gets the new preferences.
TEST(PrefsTest, ALinkAtTheNameIsReadAndWrittenThrough) {
  char buffer[4096];
  ASSERT_TRUE(FE_PrefsFilePath(buffer, sizeof(buffer), true));
  const std::string path = buffer, folder = path.substr(0, path.rfind('/'));
  const std::string target = folder + "/shared/prefs.prf";
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "/shared'").c_str()),
            0);
  { std::ofstream(target) << kHeader << "Redlining annotation age: 9\n"; }
  // A relative target is resolved from the folder of the link, not from the working directory. A
  // save that used the link's text as a path by itself would write to the wrong place.
  ASSERT_EQ(symlink("shared/prefs.prf", path.c_str()), 0);
  ViewerPrefs* p = FE_GetPrefs();
  FE_DefaultPrefs(p);
  ASSERT_EQ(LoadPreferences(), 0);
  EXPECT_EQ(p->annotationAge, 9);
  p->annotationAge = 21;
  ASSERT_EQ(SavePreferences(), 0);
  struct stat st {};
  // stat would follow the link and report a regular file; lstat shows whether the link was
  // replaced by one.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  FE_DefaultPrefs(p);
  ASSERT_EQ(LoadPreferences(), 0);
  EXPECT_EQ(p->annotationAge, 21);
  // Reads the target by its own path, so the new value is known to be in there and not in a file
  // that took the link's place.
  std::ifstream in(target);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("annotation age: 21"),
            std::string::npos);
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  FE_DefaultPrefs(p);
}

}  // namespace

// Method 56: the key names a preference by containment (first name of the
// list wins); a value that does not parse, a frame width out of range or an
// empty key changes nothing (-1); a key naming nothing is accepted. The
// OpenGL preference switches the view mode and reaches the file.
TEST(PrefsTest, SetPreferenceMethod) {
  // Installs the preference methods as the table that DispatchMethod searches; without it the
  // requests below would have no handler.
  constexpr FE_MethodTableProc kTables[] = {FE_PreferenceMethods};
  ASSERT_TRUE(FE_SetMethodTables(kTables));
  ViewerPrefs* p = FE_GetPrefs();
  FE_DefaultPrefs(p);
  // Builds a whole method request in memory and hands it to the dispatcher directly, without the
  // channel: the key goes into field B, the value into field R. The vector starts zeroed, so
  // fields not written here are zero.
  auto set = [](const char16_t* key, const char16_t* value) {
    std::vector<uint8_t> block(kEngMethodBlockSize);
    EngRequestHeader h = ENG_DefaultHeader();
    h.recordSize = kEngMethodBlockSize;
    h.kind = EngKindMethod;
    ENG_EncodeHeader(h, block.data());
    ENG_PutI32(block.data() + kEngMethodCode, EngMethodSetPreference);
    ENG_PutText(block.data() + kEngFieldB, kEngFieldUnits, key);
    ENG_PutText(block.data() + kEngFieldR, kEngFieldUnits, value);
    return DispatchMethod(h, block.data(), kEngMethodBlockSize);
  };
  struct Case {
    const char16_t* key;
    const char16_t* value;
    int32_t result;
  } cases[] = {
      {u"hotspot_frame_width", u"1000.5", -1}, {u"hotspot_frame_width", u"0.001", 10},
      {u"my DEFAULT_TOOLSET here", u"5,6", 10}, {u"default_toolset", u"5", -1},
      {u"redlining_linecolor", u"1,2,70000", -1}, {u"redlining_linecolor", u"1,2,3", 10},
      {u"use_opengl_for_2d", u"on", -1},        {u"", u"1", -1},
      {u"no such preference", u"x", 10},
      // Values outside their ranges are refused as values that do not parse.
      {u"redlining_linewidth", u"1e308", -1},   {u"redlining_linewidth", u"0", -1},
      {u"redlining_linewidth", u"nan", -1},     {u"redlining_fontsize", u"1001", -1},
      {u"redlining_annotation_age", u"-2", -1}, {u"image_resolution", u"0", -1},
      {u"image_resolution", u"1e9", -1},        {u"image_resolution", u"300", 10},
  };
  // The cases run in order on one record, and accepted values stay. The checks after the loop read
  // what the last accepted value of each preference left behind.
  for (const Case& c : cases)
    EXPECT_EQ(set(c.key, c.value), c.result) << std::string(c.key, c.key + 5) << "...";
  EXPECT_FLOAT_EQ(p->hotspotFrameWidth, 0.001f);
  // Both come from the accepted "5,6", whose key merely contains the preference's name. The later
  // "5" lacks its second number and was refused without changing the first.
  EXPECT_EQ(p->toolsA, 5u);
  EXPECT_EQ(p->toolsB, 6u);
  // Set by "1,2,3"; the earlier colour with 70000 as a component was refused.
  EXPECT_EQ(p->blue, 3);
  // "on" is no number, so the preference is still off before the next step turns it on.
  EXPECT_EQ(p->openGLFor2D, 0);
  EXPECT_EQ(set(u"use_opengl_for_2d", u"1"), 10);
  EXPECT_TRUE(GLFor2DEnabled);
  // "autostart_onload_animations" leaves the OpenGL preference alone.
  EXPECT_EQ(set(u"autostart_onload_animations", u"0"), 10);
  EXPECT_EQ(p->openGLFor2D, 1);
  // Stored inverted, as in the file: autostart 0 means that animations are off on load.
  EXPECT_EQ(p->animationsOffOnLoad, 1);
  char path[4096];
  ASSERT_TRUE(FE_PrefsFilePath(path, sizeof(path), true));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // Nothing in this test saves, so the line can be in the file only because the method wrote the
  // preferences itself.
  EXPECT_NE(text.str().find("Use OpenGL for 2D: 1"), std::string::npos);
  // Checks the way back and also leaves the global view mode switched off for tests that run later
  // in the same process.
  EXPECT_EQ(set(u"use_opengl_for_2d", u"0"), 10);
  EXPECT_FALSE(GLFor2DEnabled);
  FE_DefaultPrefs(p);
}
