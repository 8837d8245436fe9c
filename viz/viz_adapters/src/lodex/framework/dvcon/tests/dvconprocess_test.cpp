// Child programs: arguments reach them as words, their lines are split as
// the protocol says, stopping ends even a stubborn one, and an external
// program's reported status decides the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconprocess.h"

namespace dvconprocess_test {

// A shell script in the capture's folder, made executable: its path.
std::string Script(const DpgCapture& capture, const std::string& name, const std::string& body) {
  std::string path = capture.dir() / name;
  // The "#!/bin/sh" line lets the system start the script directly as a program, with no shell
  // command line in between.
  EXPECT_TRUE(DpgWriteFile(path, "#!/bin/sh\n" + body));
  chmod(path.c_str(), 0755);
  return path;
}

// Running (a zombie left for the system to reap no longer runs).
bool Alive(pid_t pid) {
  std::string stat = DpgReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one to look for. The state letter comes two characters later: in "123 (sh) S 1" the ')' is
  // at 7 and the 'S' at 9. Text without a ')', as for a process that is gone, counts as not
  // running.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Of the negative results, -2 means that no line came in time and the others mean the end. A wait
// of 0 sets no limit: the "tail" line below is read that way about a second before it is written.
std::string Line(dvconProcess* p, int waitMs = 0) {
  char buf[256];
  int n = dvconProcessReadLine(p, buf, sizeof buf, waitMs);
  return n == -2 ? "<wait>" : n < 0 ? "<end>" : std::string(buf, static_cast<size_t>(n));
}

TEST(DvconProcess, ArgumentsAreWordsNotCommands) {
  DpgCapture capture;
  std::string marker = capture.dir() / "touched";
  std::string echo = Script(capture, "args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  // If the arguments went through a shell, the part after the semicolon would create the marker
  // file.
  std::string evil = "x; touch " + marker;
  char* argv[] = {echo.data(), const_cast<char*>("two words"), evil.data(), const_cast<char*>("$(id)"), nullptr};
  dvconProcess* p = dvconProcessStart("args", argv, nullptr, -1);
  ASSERT_NE(nullptr, p);
  // While a program runs under a name, starting that name again hands back the same process and no
  // second one.
  EXPECT_EQ(p, dvconProcessStart("args", argv, nullptr, -1));  // the running one again
  EXPECT_EQ("[two words]\n", Line(p));
  EXPECT_EQ("[" + evil + "]\n", Line(p));
  EXPECT_EQ("[$(id)]\n", Line(p));
  EXPECT_EQ("<end>", Line(p));
  EXPECT_EQ(-4, p->state);
  dvconProcessStop(p);
  // Looked at only after the program has ended and been stopped, so a stray touch would have left
  // its file by now.
  EXPECT_NE(0, access(marker.c_str(), F_OK));

  char* missing[] = {const_cast<char*>("/nonexistent/program"), nullptr};
  EXPECT_EQ(nullptr, dvconProcessStart("missing", missing, nullptr, -1));
  EXPECT_NE(std::string::npos, capture.Console().find("Failed to execute program [/nonexistent/program]"));
}

TEST(DvconProcess, LinesSplitAtNewlinesAndStatusBytes) {
  DpgCapture capture;
  dpgMessages.errorLevel = 3;
  // The shell's printf turns the escapes into bytes: a carriage return before the first newline,
  // and a byte 1 in the middle of the second line. The reader drops the carriage return and ends a
  // line before the byte 1, so "b" comes back without a newline. The sleep leaves a gap for the
  // timed read.
  std::string sh = Script(capture, "lines.sh", "printf 'a\\r\\nb\\001Sstep\\n'; sleep 1; printf 'tail'\n");
  char* argv[] = {sh.data(), nullptr};
  dvconProcess* p = dvconProcessStart("lines", argv, nullptr, -1);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("a\n", Line(p));
  EXPECT_EQ("b", Line(p));
  EXPECT_EQ("\x01Sstep\n", Line(p));
  EXPECT_EQ("<wait>", Line(p, 20));  // nothing within the wait
  EXPECT_EQ("tail", Line(p));        // a last line without newline still counts
  EXPECT_EQ("<end>", Line(p));
  dvconProcessStop(p);
  EXPECT_NE(std::string::npos, capture.Console().find("Lost connection or program aborted"));

  // At most size - 1 bytes per call; the rest follows.
  std::string longer = Script(capture, "long.sh", "printf 'abcdefgh\\n'\n");
  char* argv2[] = {longer.data(), nullptr};
  p = dvconProcessStart("long", argv2, nullptr, -1);
  char small[4];
  // Four bytes leave room for three characters and the closing zero, so "abcdefgh" arrives as
  // "abc" and then "defgh" with its newline.
  ASSERT_EQ(3, dvconProcessReadLine(p, small, sizeof small, 0));
  EXPECT_STREQ("abc", small);
  EXPECT_EQ("defgh\n", Line(p));
  dvconProcessStop(p);
}

TEST(DvconProcess, StopAsksThenEnds) {
  DpgCapture capture;
  std::string got = capture.dir() / "got";
  // A polite child ends when told "X"; a stubborn one ignores it and the
  // terminate signal, and must still be gone (with its own child) after Stop.
  std::string polite = Script(capture, "polite.sh", "read line; echo \"$line\" > '" + got + "'\n");
  // An ignored signal stays ignored in programs the shell starts, so the sleep shrugs off the
  // terminate signal as well. The script prints the sleep's process id, then waits so that it
  // doesn't end by itself.
  std::string stubborn = Script(capture, "stubborn.sh", "trap '' TERM; sleep 60 & echo $!; wait\n");
  char* a1[] = {polite.data(), nullptr};
  dvconProcess* p = dvconProcessStart("polite", a1, nullptr, -1);
  ASSERT_NE(nullptr, p);
  dvconProcessStop(p);
  // Read straight after Stop, so Stop must have given the child time to take the "X" and write its
  // file.
  EXPECT_EQ("X\n", DpgReadFile(got));

  char* a2[] = {stubborn.data(), nullptr};
  p = dvconProcessStart("stubborn", a2, nullptr, -1);
  ASSERT_NE(nullptr, p);
  pid_t pid = p->pid;
  // Reading this line also makes sure the trap is in place before Stop is called, since the script
  // sets it first.
  pid_t grandchild = static_cast<pid_t>(std::stoi(Line(p)));
  dvconProcessStop(p);
  // Signal 0 only asks whether the process exists. An ended child that nobody has waited for would
  // still exist, so a failure here shows it was reaped too.
  EXPECT_NE(0, kill(pid, 0));  // ended and reaped
  // The sleep is not the test's own child and can't be waited for, so it is polled for up to 100
  // times 10 ms, about a second.
  for (int i = 0; i < 100 && Alive(grandchild); ++i) usleep(10000);
  EXPECT_FALSE(Alive(grandchild));
}

TEST(DvconProcess, ExternalProgramReportsItsStatus) {
  struct Case {
    const char* body;
    int result;
    const char* console;  // expected in the console
  };
  // A reported EXITSTATUS outranks the script's own exit code: the second script exits with 0 but
  // reports 3 and fails. Without a report the exit code decides, as the last two show. The space
  // in the output file's name checks that it arrives as one argument.
  const Case cases[] = {
      {"echo \"out=$1\"; echo EXITSTATUS:0\n", 1, "ext.sh: out=/work out/a.hns\n"},
      {"echo working; echo EXITSTATUS:3\n", 0, "External process \"ext.sh\" failed, returned 3\n"},
      {"echo working\n", 1, "ext.sh: working\n"},
      {"exit 5\n", 0, "External process \"ext.sh\" failed, returned 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    DpgCapture capture;
    dvconState saved = dvconAdapter;
    // This points at a literal that must not be freed; the saved state is copied back over it
    // below.
    dvconAdapter.outputFile = const_cast<char*>("/work out/a.hns");
    std::string sh = Script(capture, "ext.sh", c.body);
    EXPECT_EQ(c.result, dvconRunExternal(sh.c_str()));
    dvconAdapter = saved;
    std::string console = capture.Console();
    EXPECT_NE(std::string::npos, console.find(c.console)) << console;
    EXPECT_NE(std::string::npos, console.find("Running external process ext.sh")) << console;
  }
  DpgCapture capture;
  // A program that can't be launched is only reported and still gives 1, unlike one that runs and
  // fails.
  EXPECT_EQ(1, dvconRunExternal("/nonexistent/post"));
  EXPECT_NE(std::string::npos, capture.Console().find("Failed to launch external process \"/nonexistent/post\""));
}

TEST(DvconProcess, AskFlipReadsOneAnswer) {
  DpgCapture capture;
  dvconState saved = dvconAdapter;
  // Either case of 'y' and 'q' counts; other letters, such as 'x', are taken as no.
  const std::pair<const char*, int> answers[] = {{"y", 1}, {"Y", 1}, {"q", 2}, {"Q", 2}, {"n", 0}, {"x", 0}};
  for (const auto& [answer, expected] : answers) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(fromChild));
    dvconPipeInitOn(toChild[0], fromChild[1]);
    dvconAdapter.mode = 2;
    // A single byte with no newline, while the write end stays open: the answer has to be taken as
    // soon as it arrives.
    ASSERT_EQ(1, write(toChild[1], answer, 1));
    EXPECT_EQ(expected, dvconAskFlip(12, 3)) << answer;
    // This pipe blocks, so the read loop below ends only once the last write end is closed. The
    // loop at the end leaves this descriptor out, as closing it twice could hit another file that
    // got its number.
    close(fromChild[1]);
    std::string sent;
    char buf[256];
    ssize_t n;
    while ((n = read(fromChild[0], buf, sizeof buf)) > 0) sent.append(buf, static_cast<size_t>(n));
    // The literal is split after "\x01" because 'F' is a hex digit and would otherwise become part
    // of the escape.
    EXPECT_EQ("\nSection with 12 triangles, 3 flipped. Flip (y/n/q) ? \x01" "F\n", sent);
    for (int fd : {toChild[0], toChild[1], fromChild[0]}) close(fd);
  }
  dvconAdapter = saved;
}

}  // namespace dvconprocess_test
