// Tests of the log writer: settings from log.prf, byte-exact log files,
// section logs and their fall-backs, timing marks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/osutils/osutils.h"
#include "testsupport/tstemp.h"

namespace fs = std::filesystem;

namespace {

// The fixed time lets the tests compare whole files byte for byte: header lines show it as
// 05/03/26, 14:05:09 and line stamps as 05/03 14:05:09.042.
void FixedClock(DateTimeRecord* out) {
  *out = DateTimeRecord{2026, 5, 3, 14, 5, 9, 1, 42};  // Sunday 3 May, 14:05:09.042
}
int32_t FixedPid() { return 1234; }

// Global because the sink is a plain function with no context argument. It outlives a test, so a
// test that reads it must clear it first.
std::vector<std::u16string> gDebugLines;
void DebugSink(const char16_t* text) { gDebugLines.push_back(text); }

// The bytes a UTF-16LE file with a byte-order mark holding text must have.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    // Low byte first, one UTF-16 unit at a time, so a character beyond the basic plane needs no
    // special case: U+1F600 is the units D83D DE00 and becomes the bytes 3D D8 00 DE.
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails instead of throwing.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own folder tree, clock, process id and locale. The log's settings are
// process-wide, so TearDown has to undo whatever SetUp or a test body installed, or it would reach
// the next test.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TS_TempTemplate("qor_log");
    // mkdtemp replaces the placeholder characters in pattern itself, so pattern holds the real
    // folder name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "prog");
    fs::create_directories(root_ / "tmp");
    for (const char* v : {"XDG_CONFIG_HOME", "TMPDIR"}) {
      const char* value = std::getenv(v);
      // The value is copied because a later setenv may invalidate getenv's pointer. nullopt
      // records a variable that was not set, which TearDown must unset rather than set to an empty
      // string.
      saved_.push_back({v, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    // Must follow the two setenv calls, as the preferences folder is derived from the environment
    // here.
    OS_InitGlobals();  // the preferences folder under root_
    prefs_ = root_ / "config" / "KORVATH" / "QorDraw";
    OS_SetClockProc(FixedClock);
    OS_SetLogPidProc(FixedPid);
    OS_SetTimeLocale("C");
    char16_t program[kFilePathChars] = {};
    OS_GetProgramPath(program);
    // Expected start of every main log that lets its header lines through. The version is empty in
    // these tests, which leaves two spaces before the closing marks.
    header_ = u"### LOG FOR \"" + std::u16string(program) +
              u"\", Version:  ###\r\n### BEGIN: 05/03/26, 14:05:09 ###\r\n";
  }
  void TearDown() override {
    // Closing comes first, while the file's folder still exists; the folder tree is removed last.
    OS_CloseLog();
    OS_SetLogIndent(0);
    OS_InitLogFrom(nullptr);  // defaults again
    OS_SetClockProc(nullptr);
    OS_SetLogPidProc(nullptr);
    OS_SetDebugOutputProc(nullptr);
    OS_SetTimeLocale(nullptr);
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // Runs after the environment is restored, so the folders no longer point into the tree about
    // to be deleted.
    OS_InitGlobals();
    fs::remove_all(root_);
  }
  // Writes log.prf and starts the log from it.
  int Init(const std::string& settings) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes
    // log.prf before the next line reads it.
    std::ofstream(root_ / "prog" / "log.prf", std::ios::binary) << settings;
    return OS_InitLogFrom(STR_Utf8ToU16((root_ / "prog").string()).c_str());
  }
  std::u16string U(const fs::path& p) { return STR_Utf8ToU16(p.string()); }

  fs::path root_, prefs_;
  std::u16string header_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Log, WithoutSettingsNothingIsWritten) {
  EXPECT_NE(OS_InitLogFrom(U(root_ / "prog").c_str()), 0);  // no log.prf
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"error %d\r\n", 5), 0);
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, true, 4, 0, 0, 206, u"import\r\n"), 0);
  // A message that is merely filtered out returns 0, but a trace (type 16) and a null text are
  // refused with an error, even when no log is configured.
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, false, 16, 0, 0, 0, u"trace\r\n"), kErrRefused);
  EXPECT_EQ(OS_WriteLogText("x.cpp", 1, false, 1, 0, 0, 0, nullptr), kErrRefused);
  EXPECT_FALSE(OS_LogPasses(false, 1, 0, 0));
  // fs::is_empty throws for a missing folder, so this also requires that the preferences folder
  // exists.
  EXPECT_TRUE(fs::is_empty(prefs_));
}

TEST_F(Log, MainLogIsUtf16WithHeaderLines) {
  // Covers a comment line and blanks before a keyword. A bare file name is placed in the
  // preferences folder.
  ASSERT_EQ(Init("# a comment\n  file: run.log\noption: 1\n"), 0);
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"%ls has %d items, %s\r\n", u"Löwe", 3,
                        u"\U0001F600"),
            0);
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, true, 2, 0, 0, 0, u"no section: main log\r\n"), 0);
  OS_CloseLog();
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"),
            Utf16File(header_ + u"Löwe has 3 items, \U0001F600\r\nno section: main log\r\n" +
                      u"### END: 05/03/26, 14:05:09 ###\r\n"));
  // Closed: nothing more is written, and closing again is harmless.
  std::string closed = ReadBytes(prefs_ / "run.log");
  // Writing after the close still reports success; only the unchanged bytes show that the line was
  // dropped.
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"late\r\n"), 0);
  OS_CloseLog();
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), closed);
}

TEST_F(Log, ASecondProcessLeavesARunningProcesssLogAlone) {
  // A second start reads the same log.prf while the first engine writes the
  // log: it must neither truncate the file nor put its lines into it.
  ASSERT_EQ(Init("file: run.log\noption: 1\n"), 0);
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"first\r\n"), 0);
  // The child starts with a copy of the parent's log state, then reads the settings again as a
  // second start would.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OS_InitLogFrom(U(root_ / "prog").c_str());
    OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"second start\r\n");
    OS_CloseLog();
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent's results: 0 means its log lets nothing pass. _exit skips the exit handlers and
    // stream buffers inherited from the parent.
    _exit(OS_LogPasses(false, 1, 0, 0) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"still first\r\n"), 0);
  OS_CloseLog();
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"),
            Utf16File(header_ + u"first\r\nstill first\r\n### END: 05/03/26, 14:05:09 ###\r\n"));
  // Once the first has closed it, the next start owns the file again.
  ASSERT_EQ(Init("file: run.log\noption: 1\n"), 0);
  OS_CloseLog();
  // The lines of the first run are gone: a start that owns the file truncates it.
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), Utf16File(header_ + u"### END: 05/03/26, 14:05:09 ###\r\n"));
}

TEST_F(Log, SettingsLines) {
  // An absolute path is used as it stands, outside the preferences folder.
  const std::string file = "file: " + (root_ / "out.log").string() + "\n";
  struct Case {
    std::string settings;
    int32_t type;
    uint32_t areaLow, areaHigh;
    bool written;
  } cases[] = {
      {"option: 1\ntype: 1\n", 4, 0, 0, false},
      {"option: 1\ntype: 1\n", 5, 0, 0, true},
      {"option: 1\ntype: *\n", 4, 0, 0, true},
      {"option: 1\ntype: *\n", 0x40000000, 0, 0, true},
      {"option: 1\n", 16, 0, 0, false},                 // traces never
      {"option: 1\n", 32, 0, 0, false},                 // default type 15
      {"option: 1\n", 1, 0x20, 0, false},               // default area low word
      {"option: 1\n", 1, 0, 0x00010000, true},          // default area high word
      {"option: 1\narea: 0\n", 1, 0, 0, false},         // areas 0/0 as well
      {"option: 1\narea: 4294967296\n", 1, 0, 1, true},  // bit 32: the high word
      {"option: 1\narea: 4294967296\n", 1, 0xFFFFFFFF, 0, false},
      {"option: 1\narea: -1\n", 1, 0, 0x80000000, true},
      {"option: 1\narea: 99999999999999999999\n", 1, 0, 0x80000000, false},  // clamped
      {"option: 1\narea: 99999999999999999999\n", 1, 0, 0x40000000, true},
      {"option: 1\narea: *\n", 1, 0x20, 0, true},
      {"option: 0\n", 1, 0, 0, false},
      {"\t#option: 1\ntype: 1\n", 1, 0, 0, false},     // a comment line
      {"option: 1\ntype: 32\n", 32, 0, 0, true},
      {"option: 1\ntype: 32", 32, 0, 0, false},        // last line without line end ignored
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Init(file + c.settings), 0) << c.settings;
    OS_WriteLog("x.cpp", 1, false, c.type, c.areaLow, c.areaHigh, 0, u"m\r\n");
    OS_CloseLog();
    std::string bytes = ReadBytes(root_ / "out.log");
    // Searches for the message instead of comparing the file, because the settings also decide
    // whether header lines appear. The length 6 is explicit, as the literal's zero bytes would
    // otherwise end it after one character.
    EXPECT_EQ(bytes.find(std::string("m\0\r\0\n\0", 6)) != std::string::npos, c.written)
        << c.settings << " type " << c.type;
  }
}

TEST_F(Log, KeywordsAreTestedInOrder) {
  // "file: mytype.log" contains "type": it sets the type (no number: 0) and
  // names no file, so nothing is written anywhere.
  EXPECT_EQ(Init("file: mytype.log\noption: 1\n"), 0);
  EXPECT_FALSE(OS_LogPasses(false, 1, 0, 0));
  EXPECT_FALSE(fs::exists(prefs_ / "mytype.log"));
  // With area 0 the header lines are suppressed too: the file holds the mark.
  EXPECT_EQ(Init("file: run.log\noption: 1\narea: 0\n"), 0);
  OS_WriteLog("x.cpp", 1, false, 0, 0, 0, 0, u"#x\r\n");
  // Read while the log is still open, so the mark must have reached the file already and no end
  // line is expected.
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), "\xFF\xFE");
}

TEST_F(Log, TimeStampErrorCodeAndIndent) {
  // 17 is 1 (write the file) plus 16 (put the time and process id before each line).
  ASSERT_EQ(Init("file: run.log\noption: 17\n"), 0);
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"x\r\n");
  // A leading # keeps the stamp off the line, and the # itself stays in the text.
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"#no prefix\r\n");
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 206, u"import failed\r\n");
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, -50, u"#m\r\n");
  // Only the low 16 bits decide whether an error line follows: 0x10000 has none set, so none is
  // written, while 206 and -50 each add one, ended by a bare line feed.
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0x10000, u"#low bits 0\r\n");
  OS_SetLogIndent(2);
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"#in\r\n");
  OS_SetLogIndent(0);
  // A format whose placeholders sit far out is not cut by the prefix.
  std::u16string pad(1100, u'.');
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, (pad + u"%d\r\n").c_str(), 7);
  std::u16string expected = header_ + u"05/03 14:05:09.042-1234\tx\r\n" + u"#no prefix\r\n" +
                            u"05/03 14:05:09.042-1234\timport failed\r\nErrorcode: 206\n" +
                            u"#m\r\nErrorcode: -50\n" + u"#low bits 0\r\n" + u"\t\t#in\r\n" +
                            u"05/03 14:05:09.042-1234\t" + pad + u"7\r\n";
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), Utf16File(expected));
}

TEST_F(Log, LongLinesAreCut) {
  ASSERT_EQ(Init("file: run.log\noption: 1\n"), 0);
  OS_SetLogIndent(1);
  std::u16string longText(9000, u'a');
  OS_WriteLogText("x.cpp", 1, false, 1, 0, 0, 3, longText.c_str());
  OS_SetLogIndent(0);
  // The indent tab counts towards kLogMaxLine, leaving room for one character less of text. The
  // error code is added after the cut, so it survives.
  std::u16string expected = header_ + u"\t" + std::u16string(kLogMaxLine - 1, u'a') +
                            u"Errorcode: 3\n";
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), Utf16File(expected));
}

TEST_F(Log, DebugOutputAndMemoryHook) {
  gDebugLines.clear();
  OS_SetDebugOutputProc(DebugSink);
  ASSERT_EQ(Init("option: 4\n"), 0);  // no file: only the debugger output
  OS_WriteLog("x.cpp", 1, false, 1, 0, 0, 0, u"to debugger %d\r\n", 1);
  // The memory module reports through the hook the log installed.
  SL_LogProc hook = SL_SetLogProc(nullptr);
  SL_SetLogProc(hook);
  ASSERT_NE(hook, nullptr);
  hook("osmemhandles.cpp", 1, 1, 0, u"out of memory\r\n");
  hook("osmemhandles.cpp", 1, 16, 0, u"leak report\r\n");  // a trace: refused
  EXPECT_EQ(gDebugLines, (std::vector<std::u16string>{u"to debugger 1\r\n", u"out of memory\r\n"}));
}

TEST_F(Log, SectionLogNestsAndReceivesSectionMessages) {
  ASSERT_EQ(Init("file: run.log\noption: 1\n"), 0);
  fs::path sectionPath = root_ / "docs" / "deep" / "drawing.cgm.LOG";  // folders made
  char16_t path[kFilePathChars];
  std::u16string given = U(sectionPath);
  // The path is copied into a full-size buffer, terminator included, because the call writes back
  // the name of the file it really opened.
  std::copy(given.c_str(), given.c_str() + given.size() + 1, path);
  ASSERT_EQ(OS_OpenSectionLog(path, u"Import of file: drawing.cgm"), 0);
  EXPECT_EQ(std::u16string(path), given);
  OS_WriteLog("x.cpp", 1, true, 4, 0, 0, 0, u"outer\r\n");
  // Opening or beginning a section inside an open one starts no new file, and the inner title is
  // not written. The nesting still has to be unwound: the file stays open after the first two
  // closing calls below and closes with the third.
  EXPECT_EQ(OS_OpenSectionLog(path, u"inner"), kErrRefused);
  EXPECT_EQ(OS_BeginLogSection(path, u"inner"), -1);
  EXPECT_EQ(OS_GetSectionLogNesting(), 2);
  OS_WriteLog("x.cpp", 1, true, 4, 0, 0, 0, u"inner\r\n");
  OS_WriteLog("x.cpp", 1, false, 4, 0, 0, 0, u"main\r\n");
  OS_CloseSectionLog();
  OS_EndLogSection();
  EXPECT_TRUE(OS_IsSectionLogOpen());
  OS_CloseSectionLog();
  EXPECT_FALSE(OS_IsSectionLogOpen());
  OS_CloseSectionLog();  // nothing open: nothing happens
  EXPECT_EQ(ReadBytes(sectionPath),
            Utf16File(u"Import of file: drawing.cgm\r\n### BEGIN: 05/03/26, 14:05:09 ###\r\n"
                      u"outer\r\ninner\r\n### END: 05/03/26, 14:05:09 ###\r\n"));
  // The main log is still open here, hence no end line; it received only the message whose section
  // flag was false.
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), Utf16File(header_ + u"main\r\n"));

  char16_t empty[kFilePathChars] = {};
  EXPECT_EQ(OS_OpenSectionLog(empty, u"t"), kErrRefused);
  EXPECT_EQ(OS_OpenSectionLog(nullptr, u"t"), kErrRefused);
  EXPECT_FALSE(OS_IsSectionLogOpen());
}

TEST_F(Log, SectionLogFallsBackToPrefsThenTemp) {
  // Without log.prf the section log still works: imports always keep one.
  OS_InitLogFrom(U(root_ / "prog").c_str());
  // A regular file in the middle of the path makes it impossible to create the folder sub, which
  // forces the fall-back.
  std::ofstream(root_ / "blocker") << "a file, not a folder";
  std::u16string given = U(root_ / "blocker" / "sub" / "x.LOG");
  char16_t path[kFilePathChars];
  std::copy(given.c_str(), given.c_str() + given.size() + 1, path);
  ASSERT_EQ(OS_OpenSectionLog(path, u"t"), 0);
  EXPECT_EQ(std::u16string(path), U(prefs_ / "Log" / "x.LOG"));
  OS_CloseSectionLog();
  // Six bytes are the mark, the title t and a carriage return, two bytes each.
  EXPECT_EQ(ReadBytes(prefs_ / "Log" / "x.LOG").substr(0, 6), std::string("\xFF\xFEt\0\r\0", 6));

  // With the "Log" folder blocked as well, the temporary folder is used ...
  fs::remove_all(prefs_ / "Log");
  std::ofstream(prefs_ / "Log") << "blocks the folder";
  // The first open replaced path with the fall-back name, so the blocked path has to be put back
  // before trying again.
  std::copy(given.c_str(), given.c_str() + given.size() + 1, path);
  // ... but never through a link planted there by someone else.
  std::ofstream(root_ / "victim") << "keep";
  fs::create_symlink(root_ / "victim", root_ / "tmp" / "x.LOG");
  EXPECT_NE(OS_OpenSectionLog(path, u"t"), 0);
  EXPECT_FALSE(OS_IsSectionLogOpen());
  EXPECT_EQ(std::u16string(path), given);  // unchanged on failure
  EXPECT_EQ(ReadBytes(root_ / "victim"), "keep");

  fs::remove(root_ / "tmp" / "x.LOG");
  // Same path as the failed call, which left it unchanged; only the link is gone.
  ASSERT_EQ(OS_OpenSectionLog(path, u"t"), 0);
  EXPECT_EQ(std::u16string(path), U(root_ / "tmp" / "x.LOG"));
  OS_CloseSectionLog();
  struct stat st{};
  // lstat does not follow links, so a link left at this name would show up as one and fail the
  // regular-file check.
  ASSERT_EQ(lstat((root_ / "tmp" / "x.LOG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Log, TimingMarks) {
  ASSERT_EQ(Init("file: run.log\noption: 1\ntype: *\n"), 0);
  int slots[5];
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(OS_StartTimingMark(&slots[i]), 0);
    EXPECT_EQ(slots[i], i);
  }
  int extra = -7;
  // All five slots, 0 to 4, are taken: the sixth start fails and leaves its output untouched.
  EXPECT_EQ(OS_StartTimingMark(&extra), -1);
  EXPECT_EQ(extra, -7);
  EXPECT_EQ(OS_EndTimingMark(2), 0);  // frees slot 2 and writes only a trace
  EXPECT_EQ(OS_EndTimingMark(2), -1);
  ASSERT_EQ(OS_StartTimingMark(&extra), 0);
  // The slot freed above is handed out again.
  EXPECT_EQ(extra, 2);
  EXPECT_EQ(OS_ClearTimingMark(4), 0);
  EXPECT_EQ(OS_ClearTimingMark(5), -1);
  EXPECT_EQ(OS_ClearTimingMark(-1), -1);
  EXPECT_EQ(OS_EndTimingMark(5), -1);
  // Although type: * lets every type bit through, ending a mark leaves no line, as its message is
  // a trace.
  EXPECT_EQ(ReadBytes(prefs_ / "run.log"), Utf16File(header_));
}

}  // namespace
