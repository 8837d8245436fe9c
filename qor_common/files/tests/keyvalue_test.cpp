// Key-value lines: splitting, reading a key file buffered and unbuffered,
// and writing key lines.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/oskeyvalue.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/ostext.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The parser is handed the address of state, and Collect casts it back to the whole Collector, so
// state has to stay the first member.
struct Collector {
  KeyValueParseState state;
  Pairs pairs;
  int stopAfter = -1;  // status 7 after this many lines
};

// Records the pair, then answers 0 to go on or 7 to stop. The count is at least 1 by the time it
// is compared, so the default stopAfter of -1 never matches.
int Collect(const char* key, const char* value, KeyValueParseState* state) {
  auto* c = reinterpret_cast<Collector*>(state);
  c->pairs.emplace_back(key, value);
  return static_cast<int>(c->pairs.size()) == c->stopAfter ? 7 : 0;
}

// Splits one line into a fresh Collector and hands back the pairs reported; a line of blanks
// reports none, which gives an empty list.
Pairs Split(const char* line, int kind = 0, bool wholeLine = false) {
  Collector c;
  c.state.wholeLine = wholeLine;
  EXPECT_EQ(SplitKeyValueLine(Collect, &c.state, line, kind), 0);
  return c.pairs;
}

TEST(KeyValue, SplitsLines) {
  EXPECT_EQ(Split("Width: 12"), (Pairs{{"Width", "12"}}));
  // Blanks before the key go, and so does the whole mix of colons, spaces and tabs after it, but
  // the blank that ends the value is kept.
  EXPECT_EQ(Split(" \tName:: \t:a b "), (Pairs{{"Name", "a b "}}));
  EXPECT_EQ(Split("Key:"), (Pairs{{"Key", ""}}));
  EXPECT_EQ(Split("Section"), (Pairs{{"Section", ""}}));
  EXPECT_EQ(Split(" \t "), Pairs{});
  // Kind 5 with wholeLine set gives the line uncut as both key and value, semicolons and comma
  // included.
  EXPECT_EQ(Split("Arial; Helvetica,b;", 5, true), (Pairs{{"Arial; Helvetica,b;", "Arial; Helvetica,b;"}}));
  EXPECT_EQ(Split("a: b", 3, true), (Pairs{{"a", "b"}}));  // not a whole-line kind
  EXPECT_EQ(ParseKeyValueLine(Collect, nullptr, nullptr, 0), -10);
}

// Parses the shared key file and returns the parser's status, so a callback's own status comes
// through. The size is asked first because the whole-file buffer is started with it, and the
// buffer is ended before its record is disposed.
int ReadKeys(bool buffered, Collector* c) {
  FileRecord* rec = nullptr;
  const std::u16string path = OS_PathFromUtf8(QOR_TEST_DATA "/keys.txt");
  EXPECT_EQ(OS_NewFileRecord(&rec, path.c_str()), 0);
  EXPECT_EQ(OS_OpenFile(rec, kFileOpenRead, false), 0);
  if (buffered) {
    int32_t size = 0;
    EXPECT_EQ(OS_GetFileSize(rec, &size), 0);
    EXPECT_EQ(OS_StartFileBuffer(rec, size, kFileBufferWhole), 0);
  }
  const int status = ParseTextFileLines(Collect, &c->state, rec, 0);
  if (buffered) OS_EndFileBuffer(rec);
  OS_DisposeFileRecord(rec);
  return status;
}

TEST(KeyValue, ReadsAKeyFileWithItsLastLineBufferedOrNot) {
  for (bool buffered : {false, true}) {
    Collector c;
    EXPECT_EQ(ReadKeys(buffered, &c), 0);
    EXPECT_EQ(c.pairs, (Pairs{{"Width", "12"}, {"Name", "a b"}})) << buffered;
  }
}

TEST(KeyValue, CallbackStatusEndsTheReading) {
  Collector c;
  // Collect answers 7 on the first pair, so the file's second key must not arrive.
  c.stopAfter = 1;
  EXPECT_EQ(ReadKeys(true, &c), 7);
  EXPECT_EQ(c.pairs.size(), 1u);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeyValue, WritesKeyLines) {
  const std::string path = ::testing::TempDir() + "/charset_keys_out.txt";
  FileRecord* rec = nullptr;
  ASSERT_EQ(OS_NewFileRecord(&rec, OS_PathFromUtf8(path.c_str()).c_str()), 0);
  ASSERT_EQ(OS_OpenFile(rec, kFileOpenWrite, true), 0);
  // The decimal sign is a setting outside this test, so it is put back once the real numbers are
  // written.
  const char16_t saved = STR_GetDecimal();
  STR_SetDecimal(u',');
  EXPECT_EQ(WriteKeyIntLine(rec, "Width", -42), 0);
  // With a comma set, 2.50004 is written as 2,5 and 3.0 as 3: rounded, without trailing zeros or a
  // bare decimal sign.
  EXPECT_EQ(WriteKeyRealLine(2.50004, rec, "Zoom"), 0);
  EXPECT_EQ(WriteKeyRealLine(3.0, rec, "Scale"), 0);
  STR_SetDecimal(saved);
  EXPECT_EQ(WriteKeyIntLine(rec, std::string(300, 'k').c_str(), 1), -70);  // too long: nothing
  // The record is disposed before the file is read back, so the comparison sees the finished
  // output; it also shows that the refused key left no partial line.
  OS_DisposeFileRecord(rec);
  const std::string le = STR_GetLineEndA();
  EXPECT_EQ(ReadAll(path), "Width: -42" + le + "Zoom: 2,5" + le + "Scale: 3" + le);
  std::remove(path.c_str());
}

}  // namespace
