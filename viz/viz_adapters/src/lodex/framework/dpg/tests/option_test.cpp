// The command-line parser: argument types, word sources, response files and
// wild-card files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

namespace option_test {

// One row per argument type; longer names first where they share a prefix.
const dpgOptionRow kTable[] = {
    {"vc1", 1, 11}, {"vc", 1, 10}, {"vt", 1, 12}, {"G", 1, 13}, {"a", 2, 2},  {"b", 3, 3},
    {"c", 4, 4},    {"e", 5, 5},   {"f", 6, 6},   {"g", 7, 7},  {"i", 8, 8},  {"k", 9, 9},
    {"m", 10, 100}, {"n", 11, 110}, {"x", 42, 42}, {"?", 1, 0},  {"", 0, 0},
};

// What one parse gave, flattened to text so a whole run compares in one check. "~" stands for a
// null pointer and differs from an empty string: "-k Y" gives "9(,Y) ", an empty joined part and
// no null.
struct Parse {
  std::string options;  // "result(arg,second) " per option, "E" per error
  std::vector<std::string> files;
};

// Runs the parser over `words` (argv[0] included) to the end.
Parse ParseAll(std::vector<std::string> words, const char* env = nullptr) {
  // The pointers lead into the buffers of `words`, so `words` must not change while argv is in
  // use. The closing null is not counted in the size passed on.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Parse out;
  int count = 0;
  char** files = nullptr;
  char *arg, *second;
  // Each call yields one option, and the parser keeps its place between calls. The limit of 100
  // ends the test even if the parser never returns 0.
  for (int guard = 0; guard < 100; ++guard) {
    int r = dpgOptionGet(static_cast<int>(words.size()), argv.data(), env, kTable, &count, &files, &arg,
                         &second);
    if (r == 0) break;
    // Parsing goes on after an error, so the words behind a bad option are still recorded. `arg`
    // and `second` are not read in this case.
    if (r < 0) {
      out.options += "E ";
      continue;
    }
    out.options += std::to_string(r) + "(" + (arg ? arg : "~") + "," + (second ? second : "~") + ") ";
  }
  // The list is copied into strings before it is freed below.
  for (int i = 0; i < count; ++i) out.files.push_back(files[i]);
  // The list must end in a null entry even when no file was given, so `files` itself may not be
  // null here.
  EXPECT_EQ(nullptr, files[count]);
  dpgOptionFreeWords(files);
  dpgOptionGet(0, nullptr, nullptr, kTable, &count, &files, &arg, &second);
  return out;
}

// The number before the bracket is the row's third field in kTable. For some rows it differs from
// the type, so mixing the two up shows: "-mX" "Y" has type 10 and gives "100(X,Y) ". Where a
// joined text is required but absent, the next word is not consumed: "-g" "Y" gives an error and
// leaves Y as a file.
TEST(DpgOption, ArgumentTypesTakeJoinedAndNextWords) {
  DpgCapture capture;
  struct Case {
    std::vector<std::string> args;
    const char* options;
    std::vector<std::string> files;
  } cases[] = {
      {{"-aX", "f1"}, "2(X,~) ", {"f1"}},
      {{"-a", "X", "f1"}, "2(X,~) ", {"f1"}},
      {{"-a"}, "E ", {}},
      {{"-bX", "f1"}, "3(X,~) ", {"f1"}},
      {{"-b", "Y"}, "3(Y,~) ", {}},
      {{"-b"}, "3(~,~) ", {}},
      {{"-c", "f1"}, "4(~,~) ", {"f1"}},
      {{"-c7", "f1"}, "4(7,~) ", {"f1"}},
      {{"-e", "Y"}, "5(Y,~) ", {}},
      {{"-e"}, "5(~,~) ", {}},
      {{"-fX", "f1"}, "6(X,~) ", {"f1"}},
      {{"-f", "f1"}, "E ", {"f1"}},
      {{"-gX", "Y"}, "7(X,Y) ", {}},
      {{"-gX"}, "7(X,~) ", {}},
      {{"-g", "Y"}, "E ", {"Y"}},
      {{"-i", "Y"}, "8(Y,~) ", {}},
      {{"-i"}, "E ", {}},
      {{"-k", "Y"}, "9(,Y) ", {}},
      {{"-kX", "Y"}, "9(X,Y) ", {}},
      {{"-kX"}, "E ", {}},
      {{"-mX", "Y"}, "100(X,Y) ", {}},
      {{"-m", "Y"}, "E ", {"Y"}},
      {{"-mX"}, "E ", {}},
      {{"-n", "Y"}, "110(Y,~) ", {}},
      {{"-nX", "Y"}, "110(X,Y) ", {}},
      {{"-nX"}, "110(X,~) ", {}},
      {{"-x"}, "E ", {}},
      // Two type-1 options in one word; the longer name wins over its prefix.
      {{"-vcvt"}, "10(~,~) 12(~,~) ", {}},
      {{"-vc1"}, "11(~,~) ", {}},
      // "z" left after "-G" matches no row.
      {{"-Gz"}, "13(~,~) E ", {}},
      {{"-q", "f1"}, "E ", {"f1"}},
      // After "--" every word is a file, even one starting with '-'.
      {{"--", "-vt", "f1"}, "", {"-vt", "f1"}},
  };
  for (auto& c : cases) {
    // "prog" takes the place of argv[0], which is never reported as a file.
    std::vector<std::string> words{"prog"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Parse p = ParseAll(words);
    EXPECT_EQ(c.options, p.options) << c.args[0];
    EXPECT_EQ(c.files, p.files) << c.args[0];
  }
  // The messages are checked once after all rows, as substrings, so their order does not matter.
  std::string console = capture.Console();
  EXPECT_NE(std::string::npos, console.find("Error:1003: String expected joining or after option -a"));
  EXPECT_NE(std::string::npos, console.find("Error:1004: String expected joining option -f"));
  EXPECT_NE(std::string::npos, console.find("Error:1005: String expected after option -i"));
  EXPECT_NE(std::string::npos, console.find("Error:1006: String expected joining and after option -m"));
  EXPECT_NE(std::string::npos, console.find("Error:1007: Option -x is an invalid type [42]"));
  // The message names the letter left over from "-Gz", not the whole word.
  EXPECT_NE(std::string::npos, console.find("Error:1008: unrecognised parameter -z"));
}

// Two variables are read before argv: the one named by the caller, then HNVIEW_ plus the program's
// name in capitals, here OPTPROG from "/bin/optprog". "-unknown" and "stray" vanish without an
// error or a file, while the equally unknown "-q" from argv gives the "E ".
TEST(DpgOption, EnvironmentWordsComeFirstAndSkipWhatTheyCannotServe) {
  DpgCapture capture;
  TS_ScopedEnv own("QORTEST_OPTS", "-vt -unknown stray -aA");
  TS_ScopedEnv program("HNVIEW_OPTPROG", "-c5");
  Parse p = ParseAll({"/bin/optprog", "-q", "f1"}, "QORTEST_OPTS");
  EXPECT_EQ("12(~,~) 2(A,~) 4(5,~) E ", p.options);
  EXPECT_EQ(std::vector<std::string>{"f1"}, p.files);
  EXPECT_STREQ("optprog", dpgProgramName());
}

// Words of a response file take the place of the "@" word, at any depth. So -c9 from the inner
// file comes after -vt and before the outer file's "-a".
TEST(DpgOption, ResponseFilesNestAndQuoteWords) {
  DpgCapture capture;
  TS_TempDir dir("dpgopt");
  std::string inner = dir / "inner.rsp";
  std::string outer = dir / "outer.rsp";
  {
    FILE* f = fopen(inner.c_str(), "wb");
    fputs("-c9\n", f);
    fclose(f);
    f = fopen(outer.c_str(), "wb");
    // After C escaping the file holds "a\"b" in quotes, which must be read as the one word a"b.
    fprintf(f, "-vt \"my file.ol\"\n@%s \"a\\\"b\" -a\n", inner.c_str());
    fclose(f);
  }
  // The response file's last "-a" takes no word from argv; its source ends.
  Parse p = ParseAll({"prog", "@" + outer, "f2"});
  EXPECT_EQ("12(~,~) 4(9,~) E ", p.options);
  EXPECT_EQ((std::vector<std::string>{"my file.ol", "a\"b", "f2"}), p.files);

  // A missing file is an error; a file naming itself stops at the nesting
  // limit instead of running out of memory.
  std::string self = dir / "self.rsp";
  {
    FILE* f = fopen(self.c_str(), "wb");
    fprintf(f, "@%s\n", self.c_str());
    fclose(f);
  }
  // Each bad response file costs one "E " and no more, and f3 behind them is still found.
  p = ParseAll({"prog", "@" + dir / "none.rsp", "@" + self, "f3"});
  EXPECT_EQ("E E ", p.options);
  EXPECT_EQ(std::vector<std::string>{"f3"}, p.files);
  std::string console = capture.Console();
  EXPECT_NE(std::string::npos, console.find("Error:1001: Failed to open ["));
  EXPECT_NE(std::string::npos, console.find("nest too deeply"));
}

// Slot 0 is kept as an empty string, as argv[0] would be, so five words give a count of 6. A
// closing quote ends a word even without a blank after it, which parts x\y from four, and an
// unclosed quote runs to the end of the text.
TEST(DpgOption, SplitWordsKeepsWordZeroEmpty) {
  char text[] = "  one\t\"two three\" \"x\\\\y\"four \"open";
  char** words = nullptr;
  int n = dpgOptionSplitWords(text, 0, &words);
  // This must stop the test on failure, since the lines below index the list up to words[6].
  ASSERT_EQ(6, n);
  EXPECT_STREQ("", words[0]);
  EXPECT_STREQ("one", words[1]);
  EXPECT_STREQ("two three", words[2]);
  EXPECT_STREQ("x\\y", words[3]);
  EXPECT_STREQ("four", words[4]);
  EXPECT_STREQ("open", words[5]);
  EXPECT_EQ(nullptr, words[6]);
  // A single free releases this list, while the file lists go through dpgOptionFreeWords.
  free(words);
}

TEST(DpgOption, WildCardsExpandInTheirFolder) {
  DpgCapture capture;
  TS_TempDir dir("dpgglob");
  // b.ol is made before a.ol, so the expected order below shows that matches are sorted and not
  // listed as created.
  for (const char* name : {"b.ol", "a.ol", "c.txt"}) fclose(fopen((dir / name).c_str(), "wb"));
  char** files = nullptr;
  int count = 0;
  // The backslash must work as a folder separator, and the names come back in the form `dir /
  // name` gives.
  std::string pattern = dir.path() + "\\*.ol";
  dpgOptionAddFiles(pattern.c_str(), &files, &count);
  // The second call appends to the same list. A pattern without a match is kept as it stands,
  // which makes 2 + 1 = 3 entries.
  dpgOptionAddFiles("nothing-here-*.x", &files, &count);
  ASSERT_EQ(3, count);
  EXPECT_EQ(dir / "a.ol", files[0]);
  EXPECT_EQ(dir / "b.ol", files[1]);
  EXPECT_STREQ("nothing-here-*.x", files[2]);
  dpgOptionFreeWords(files);
}

}  // namespace option_test
