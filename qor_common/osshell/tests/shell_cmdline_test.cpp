// The command line as a DocList.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osshell.h"

namespace {

// Entries rendered as "kind:text" for comparison.
std::vector<std::string> Render(DocList list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < OS_CountDocEntries(list); ++i) {
    DocEntry e = OS_GetDocEntry(list, i);
    std::u16string text;
    if (e.kind == kDocEntryOpen || e.kind == kDocEntryPrint)
      text = static_cast<FileRecord*>(e.data)->path;
    else if (e.kind == kDocEntryRest)
      text = static_cast<const char16_t*>(e.data);
    out.push_back(std::to_string(e.kind) + ":" + std::string(text.begin(), text.end()));
  }
  return out;
}

TEST(CommandLine, ParsesTokensSwitchesAndQuotes) {
  struct Case {
    const char16_t* text;
    std::vector<std::string> entries;
  } cases[] = {
      {u"\"C:\\a b.cgm\"", {"1:C:\\a b.cgm"}},
      {u"-p x.cgm y.cgm", {"2:x.cgm", "2:y.cgm"}},
      {u"x.cgm /Embedding y.cgm", {"1:x.cgm"}},
      // '/' starts an absolute path unless it spells one of the switches.
      {u"x.cgm /zz y.cgm", {"1:x.cgm", "1:/zz", "1:y.cgm"}},
      {u"a.cgm /home/u/b.cgm c.cgm", {"1:a.cgm", "1:/home/u/b.cgm", "1:c.cgm"}},
      {u"/p /home/u/x.cgm", {"2:/home/u/x.cgm"}},
      {u"/home/u/x.cgm /dde /home/u/y.cgm", {"1:/home/u/x.cgm"}},
      {u"x.cgm -zz y.cgm", {"1:x.cgm", "99:-zz y.cgm"}},
      {u"a.cgm 'unclosed quote", {"1:a.cgm", "1:unclosed quote"}},
      {u"\"\" b.cgm", {"1:b.cgm"}},
      {u"/P a.cgm -unknown b.cgm", {"2:a.cgm", "2:b.cgm"}},  // skipped while printing
      {u"a.cgm -AUTOMATION b.cgm", {"1:a.cgm"}},
      {u"  \t ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    DocList list = nullptr;
    ASSERT_EQ(OS_ParseCommandLine(c.text, &list), 0);
    EXPECT_EQ(Render(list), c.entries);
    EXPECT_EQ(OS_DisposeDocList(list), nullptr);
  }
}

TEST(CommandLine, PathTooLongForAFileRecordLosesNoOtherEntry) {
  // A handed-over command line may hold a token no file record can name; the
  // files around it must still open.
  std::u16string text = u"a.cgm " + std::u16string(600, u'x') + u" b.cgm";
  DocList list = nullptr;
  EXPECT_EQ(OS_ParseCommandLine(text.c_str(), &list), 0);
  EXPECT_EQ(Render(list), (std::vector<std::string>{"1:a.cgm", "1:b.cgm"}));
  OS_DisposeDocList(list);
}

TEST(CommandLine, ArgumentsBecomeAbsoluteQuotedPathsAndKnownSwitches) {
  // What a start's arguments turn into once parsed, as the running engine
  // sees them after a hand-over from /work/dir.
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> entries;
    int skipped;
  } cases[] = {
      {{"a.cgm", "/abs/b.cgm", "./c.cgm", "sub/d e.cgm"},
       {"1:/work/dir/a.cgm", "1:/abs/b.cgm", "1:/work/dir/c.cgm", "1:/work/dir/sub/d e.cgm"}, 0},
      {{"/p", "x.cgm", "-P", "/y.cgm"}, {"2:/work/dir/x.cgm", "2:/y.cgm"}, 0},
      // Anything that is not one of the switches is a file, even with a '-'.
      {{"-zz", "/zz", "/Embedding", "after.cgm"}, {"1:/work/dir/-zz", "1:/zz"}, 0},
      // A file named like a switch is reached through its path.
      {{"./-p", "/dde/x.cgm"}, {"1:/work/dir/-p", "1:/dde/x.cgm"}, 0},
      {{"it's \"quoted\".cgm", "say \"hi\".cgm", ""},
       {"1:/work/dir/say \"hi\".cgm"}, 2},
      // An overlong NUL (C0 80) must not end the line: later files still come.
      {{"bad\xC0\x80.cgm", "next.cgm"}, {"1:/work/dir/bad??.cgm", "1:/work/dir/next.cgm"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"QorEngine73"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    int skipped = -1;
    std::u16string text =
        OS_CommandLineFromArgs(static_cast<int>(argv.size()), argv.data(), "/work/dir/", &skipped);
    EXPECT_EQ(skipped, c.skipped);
    DocList list = nullptr;
    ASSERT_EQ(OS_ParseCommandLine(text.c_str(), &list), 0);
    std::vector<std::string> got = Render(list);
    OS_DisposeDocList(list);
    // Render narrows UTF-16 unit by unit; the cases are ASCII apart from '?'.
    EXPECT_EQ(got, c.entries);
  }
}

std::vector<std::string> gOpened;
bool RecordOpen(EventRecord* e) {
  if (e->what != EVT_OPEN_DOCUMENTS) return false;
  EXPECT_EQ(e->whereH | e->whereV | e->wheel | e->modifiers, 0);
  for (const std::string& s : Render(reinterpret_cast<DocList>(e->message))) gOpened.push_back(s);
  return true;
}

TEST(CommandLine, OpenCommandLineHandsOneListAndAnEmptyLineGivesTheEmptyEntry) {
  AppProcs procs{[] { return 0; }, [] {}, RecordOpen, nullptr};
  OS_SetAppProcs(&procs);
  gOpened.clear();
  EXPECT_EQ(OS_OpenCommandLine(u""), 0);
  EXPECT_EQ(OS_OpenCommandLine(u"/Embedding"), 0);
  EXPECT_EQ(OS_OpenCommandLine(u"a.cgm"), 0);
  EXPECT_EQ(gOpened, (std::vector<std::string>{"0:", "0:", "1:a.cgm"}));
  OS_SetAppProcs(nullptr);
}

}  // namespace
