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
      {u"x.cgm /zz y.cgm", {"1:x.cgm", "99:/zz y.cgm"}},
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
