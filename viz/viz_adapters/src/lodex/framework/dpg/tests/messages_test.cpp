// The message channel: levels, the fail and abort lists, the console and the
// log, stamps, progress, fatal errors and their guard, the system unit.
#include <gtest/gtest.h>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcommalocale.h"

namespace messages_test {

// DpgCapture sets the error level to 1, so a level 2 error is printed only if a list asks for it.
// A fail entry is enough by itself; an abort entry counts only while abortAction is not 0. The
// number and text of the last error are recorded even when nothing is printed, but errorCount
// counts printed errors alone.
TEST(DpgMessages, ErrorLevelsAndListsDecideWhatIsPrinted) {
  struct Case {
    const char* name;
    int level, abortAction;
    bool failListed, abortListed;
    const char* printed;  // null: nothing
    int jobFailed, pending;
  } cases[] = {
      {"within level", 1, 0, false, false, "p Error:77: bad\n", 0, 0},
      {"above level, unlisted", 2, 1, false, false, nullptr, 0, 0},
      {"above level, fail listed", 2, 1, true, false,
       "p Error:77: bad\nThe adapter has been configured to fail the current job when this error occurs\n",
       1, 0},
      {"both lists", 2, 1, true, true,
       "p Error:77: bad\nThe adapter has been configured to fail the current job and exit when this "
       "error occurs\n",
       1, 1},
      {"abort listed, restart", 2, 2, false, true,
       "p Error:77: bad\nThe adapter has been configured to restart after the current job when this "
       "error occurs\n",
       0, 2},
      {"abort listed without an abort action", 2, 0, false, true, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case gives empty lists, zero counts and an empty console. It must
    // come before the settings below, which its constructor would otherwise reset.
    DpgCapture cap;
    // Messages show only the last component of the program's path, here "p".
    dpgSetProgramName("/bin/p");
    dpgMessages.abortAction = c.abortAction;
    if (c.failListed) dpgFailListAdd(77);
    if (c.abortListed) dpgAbortListAdd(77);
    EXPECT_EQ(-1, dpgError(77, c.level, "%s\n", "bad"));
    EXPECT_EQ(c.printed ? c.printed : "", cap.Console());
    EXPECT_EQ(c.printed ? 1 : 0, dpgMessages.errorCount);
    EXPECT_EQ(77, dpgMessages.lastError);
    EXPECT_STREQ("bad\n", dpgMessages.lastMessage);
    EXPECT_EQ(c.jobFailed, dpgMessages.jobFailed);
    EXPECT_EQ(c.pending, dpgMessages.pendingAction);
  }
}

TEST(DpgMessages, PendingExitIsNotReplacedByRestart) {
  DpgCapture cap;
  dpgAbortListAdd(5);
  dpgAbortListAdd(6);
  // Action 1 asks for an exit and 2 for a restart. The exit is made pending first, and the later
  // restart must not weaken it.
  dpgMessages.abortAction = 1;
  dpgError(5, 1, "x\n");
  dpgMessages.abortAction = 2;
  dpgError(6, 1, "y\n");
  EXPECT_EQ(1, dpgMessages.pendingAction);
  // A negative number empties a list.
  dpgAbortListAdd(-1);
  // Emptying the list does not withdraw an action that is already pending, so it is zeroed by
  // hand. abortAction is still 2, so error 5 would set it again if it were still listed.
  dpgMessages.pendingAction = 0;
  dpgError(5, 1, "x\n");
  EXPECT_EQ(0, dpgMessages.pendingAction);
}

TEST(DpgMessages, ResetStartsTheChannelAfresh) {
  DpgCapture cap;
  std::string log = cap.dir() / "job.log";
  dpgSetProgramName("conv");
  dpgFailListAdd(9);
  // With the console off and a log open, the messages of this test go to the log alone, which is
  // read back at the end.
  dpgSetConsole(0);
  ASSERT_EQ(0, dpgLogFileOpen(log.c_str(), 0));
  dpgError(9, 1, "failed\n");
  EXPECT_EQ(1, dpgMessages.jobFailed);
  dpgMessagesReset();
  EXPECT_EQ(nullptr, dpgMessages.logFile);
  // Descriptor 2 is the start-up console, not the capture's file. The capture's destructor brings
  // back the state saved before the test.
  EXPECT_EQ(2, dpgMessages.console);
  EXPECT_EQ(0, dpgMessages.lastError);
  EXPECT_STREQ("", dpgMessages.lastMessage);
  EXPECT_EQ(0, dpgMessages.jobFailed);
  EXPECT_STREQ("<unknown program>", dpgProgramName());
  EXPECT_EQ(1, dpgMessages.failCount);  // the recipe's lists stay
  EXPECT_EQ("conv Error:9: failed\nThe adapter has been configured to fail the current job when this "
            "error occurs\n",
            DpgReadFile(log));
}

TEST(DpgMessages, WarningsFollowTheirLevel) {
  DpgCapture cap;
  // The result tells whether the level let the warning through: 2 is above the limit of 1, so the
  // text is dropped and not counted.
  EXPECT_EQ(0, dpgWarning(2, "hidden\n"));
  EXPECT_EQ(1, dpgWarning(1, "shown %d\n", 3));
  EXPECT_EQ("<unknown program> Warning: shown 3\n", cap.Console());
  EXPECT_EQ(1, dpgMessages.warningCount);
}

TEST(DpgMessages, ConsoleOffWritesNothingButFatalStillReachesStandardError) {
  DpgCapture cap;
  dpgSetConsole(0);  // -vc without a log file
  EXPECT_EQ(0, dpgMessages.console);
  dpgPrint("a\n");
  // With neither console nor log the error reaches nobody, so errorCount stays 0. dpgWarning still
  // returns 1 for a level that is within the limit.
  dpgError(1, 1, "b\n");
  EXPECT_EQ(1, dpgWarning(1, "c\n"));
  EXPECT_EQ(0, dpgMessages.errorCount);
  EXPECT_EQ("", cap.Console());
  // The fatal message goes to descriptor 2; send that to our file.
  int saved = dup(2);
  // The real standard error is kept in saved and put back before the checks run, so that only the
  // fatal message lands in the capture's file.
  dup2(cap.fd(), 2);
  // dpgFatal does not return to the lambda: the guard gives back its own status 207, not the 0
  // below. The console, which was off, is left at descriptor 2.
  int status = dpgRunGuarded(207, [] {
    dpgFatal("gone %d\n", 9);
    return 0;
  });
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(207, status);
  EXPECT_EQ(2, dpgMessages.console);
  EXPECT_EQ("\n<unknown program> Fatal: gone 9\n", cap.Console());
}

TEST(DpgMessages, ProgressIsErasedOnTheConsoleOnly) {
  DpgCapture cap;
  std::string log = cap.dir() / "run.log";
  ASSERT_EQ(0, dpgLogFileOpen(log.c_str(), 0));
  dpgPrintProgress("%d%%", 10);
  dpgPrintProgress("%d%%", 100);
  dpgPrint("done\n");
  // Each progress text is followed by as many backspaces as it has characters, 3 for "10%" and 4
  // for "100%", so the next output starts on top of it.
  EXPECT_EQ("10%\b\b\b100%\b\b\b\bdone\n", cap.Console());
  // Closing the log first makes sure that buffered text is in the file before it is read.
  dpgLogFileOpen(nullptr, 0);
  EXPECT_EQ("done\n", DpgReadFile(log));
}

TEST(DpgMessages, LogFileModes) {
  DpgCapture cap;
  std::string base = cap.dir() / "x";
  ASSERT_EQ(0, dpgLogFileOpen((base + ".log").c_str(), 0));
  dpgPrint("one\n");
  // A leading > means append. It is not part of the name, as logName shows, and the file ends up
  // holding both lines.
  ASSERT_EQ(0, dpgLogFileOpen((">" + base + ".log").c_str(), 0));  // append
  dpgPrint("two\n");
  EXPECT_STREQ((base + ".log").c_str(), dpgMessages.logName);
  // Mode 2 takes a base name and adds the next free number and ".log". The second call finds
  // x_1.log in place and moves on to x_2.log.
  ASSERT_EQ(0, dpgLogFileOpen(base.c_str(), 2));  // new numbered file
  EXPECT_STREQ((base + "_1.log").c_str(), dpgMessages.logName);
  ASSERT_EQ(0, dpgLogFileOpen(base.c_str(), 2));
  EXPECT_STREQ((base + "_2.log").c_str(), dpgMessages.logName);
  dpgLogFileOpen(nullptr, 0);
  EXPECT_EQ("one\ntwo\n", DpgReadFile(base + ".log"));

  // Console off with a log file: log only; a failed open turns it off.
  dpgSetConsole(0);
  ASSERT_EQ(0, dpgLogFileOpen((base + ".log").c_str(), 0));
  // Console off is -1 while a log is open and 0 when there is none. A failed open leaves no log
  // behind, so the value falls back to 0.
  EXPECT_EQ(-1, dpgMessages.console);
  EXPECT_EQ(-1, dpgLogFileOpen((cap.dir() / "no/such/dir/x.log").c_str(), 0));
  EXPECT_EQ(0, dpgMessages.console);
}

// The clock hooks are plain functions, so the test moves time by setting this variable.
uint64_t gNowMs = 0;
uint64_t FakeMs() { return gNowMs; }
// Thirty years of 365 days are 10950 days. The 7 leap days between 1970 and 2000 are not counted,
// so the date falls 7 days before 2000-01-01, on 1999-12-25; 3600 * 5 + 62 seconds make it
// 05:01:02.
long long FakeSeconds() { return 86400LL * 365 * 30 + 3600 * 5 + 62; }

TEST(DpgMessages, TimeStamps) {
  DpgCapture cap;
  dpgSetProgramName("prog");
  dpgSetClock(FakeMs, FakeSeconds);
  // Mode 1 prints seconds since the first stamped line. With runTime at 0 that line sets the start
  // at 1000 ms, so 3500 ms is shown as 2.500. Mode 2 prints the local date and time, hence the
  // fixed TZ.
  dpgMessages.stampMode = 1;
  dpgMessages.runTime = 0;
  gNowMs = 1000;
  dpgPrintStamped("a\n");
  gNowMs = 3500;
  dpgWarning(1, "b\n");
  dpgMessages.stampMode = 2;
  TS_ScopedEnv tz("TZ", "UTC");
  tzset();
  dpgError(3, 1, "c\n");
  dpgSetClock(nullptr, nullptr);
  EXPECT_EQ("[0.000] a\n[2.500] prog Warning: b\n[1999-12-25 05:01:02] prog Error:3: c\n",
            cap.Console());
}

TEST(DpgMessages, MonitorLinesFollowTheMask) {
  DpgCapture cap;
  dpgSetProgramName("prog");
  // A mask given before the library registers stays in force.
  int early = dpgMonitorRegister("mtest");
  dpgMonitors[early].mask = 0x4;
  int index = dpgMonitorRegister("mtest");
  EXPECT_EQ(early, index);
  dpgMonitorSetInfo(index, "Test Library", dpgReleaseText);
  EXPECT_STREQ("Test Library", dpgMonitors[index].description);
  // A line is printed when its bits meet the mask: 0x1 & 0x4 is 0, 0x4 & 0x4 is not. Index 0 is
  // never on, not even with every bit set.
  dpgMonitorPrint(index, 0x1, "off\n");
  dpgMonitorPrint(index, 0x4, "on %d\n", 1);
  EXPECT_EQ("prog MONITOR:mtest: on 1\n", cap.Console());
  EXPECT_FALSE(dpgMonitorOn(0, 0xFFFFFFFF));
}

TEST(DpgMessages, RegisterGrowsByEightAndKeepsIndexes) {
  int first = dpgMonitorRegister("grow0");
  // The name passed in is a temporary that dies with the statement, so the register must keep its
  // own copy. Asking for a known name returns its old index, which growth must not change: grow7
  // stays 7 after grow0.
  for (int i = 1; i < 20; ++i) dpgMonitorRegister(("grow" + std::to_string(i)).c_str());
  EXPECT_EQ(first + 7, dpgMonitorRegister("grow7"));
  EXPECT_STREQ("grow19", dpgMonitors[dpgMonitorRegister("grow19")].name);
  EXPECT_STREQ("", dpgMonitors[1].name);
}

// A fatal error deep inside nested calls ends only the guarded call: the
// entry point returns its failure status and the process goes on.
int Depth(int n) {
  if (n > 0) return Depth(n - 1) + 1;
  // The fatal error is raised at the bottom of the recursion, and only when a guard is there to
  // catch it.
  if (dpgMessages.guardDepth > 0) dpgFatal("too deep\n");
  return 0;
}

int gHookCalls = 0;
void Hook() { ++gHookCalls; }

TEST(DpgMessages, FatalInsideNestedCallsReturnsFromTheGuard) {
  DpgCapture cap;
  dpgSetFatalHook(Hook);
  gHookCalls = 0;
  int inner = -5;
  // The inner guard ends the nested calls with 208, and the outer lambda goes on to return its own
  // 1. The hook runs once, and guardDepth is back at 0. Without a fatal error a guard simply
  // passes on the result of its function, as the last check shows.
  int outer = dpgRunGuarded(207, [&] {
    inner = dpgRunGuarded(208, [] { return Depth(10); });
    return 1;
  });
  EXPECT_EQ(208, inner);
  EXPECT_EQ(1, outer);
  EXPECT_EQ(1, gHookCalls);
  EXPECT_STREQ("too deep\n", dpgMessages.lastMessage);
  EXPECT_EQ(0, dpgMessages.guardDepth);
  EXPECT_EQ(3, dpgRunGuarded(207, [] { return 3; }));
}

// The limit fails the large requests below but leaves small ones working.
bool FailLarge(size_t size) { return size > 1000; }

// Each call asks for more than 1000 bytes and must end in a fatal error that the guard turns into
// 207. The calloc message gives the product, 100 * 30 = 3000 bytes.
TEST(DpgMessages, ExhaustedHeapEndsTheConversion) {
  DpgCapture cap;
  dpgSetAllocFailure(FailLarge);
  struct Case {
    const char* name;
    void (*call)();
    const char* message;
  } cases[] = {
      {"malloc", [] { free(dpgMalloc(5000)); }, "Malloc failure allocating 5000 bytes - Enough memory?\n"},
      {"realloc", [] { free(dpgRealloc(nullptr, 2000)); },
       "Realloc failure allocating 2000 bytes - Enough memory?\n"},
      {"calloc", [] { free(dpgCalloc(100, 30)); }, "Calloc failure allocating 3000 bytes - Enough memory?\n"},
      {"strdup", [] { free(dpgStrdup(std::string(2000, 'a').c_str())); }, "Strdup failure - Enough memory?\n"},
  };
  int saved = dup(2);
  dup2(cap.fd(), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(207, dpgRunGuarded(207, [&] {
                c.call();
                return 0;
              }));
    EXPECT_STREQ(c.message, dpgMessages.lastMessage);
  }
  dup2(saved, 2);
  close(saved);
  dpgSetAllocFailure(nullptr);
  // Sizes of 0 and null texts give null, not a fatal error.
  EXPECT_EQ(nullptr, dpgMalloc(0));
  EXPECT_EQ(nullptr, dpgCalloc(0, 0));
  EXPECT_EQ(nullptr, dpgStrdup(nullptr));
  void* p = dpgMalloc(8);
  // Resizing to 0 releases the block, so p must not be freed or used after this.
  EXPECT_EQ(nullptr, dpgRealloc(p, 0));
}

TEST(DpgMessages, SystemUnitFromEnvironmentText) {
  DpgCapture cap;
  struct Case {
    const char* text;
    int matched;
    const char* abbreviation;
    float metres;
  } cases[] = {
      {"mm", 1, "mm", 0.001f},     {"inch", 1, "in", 0.0254f}, {"kilometer", 1, "km", 1000.0f},
      {"Millimetre", 0, "m", 1.0f}, {"yd", 1, "yd", 0.9144f},
  };
  // One capture serves all the cases, so the console check after the loop also proves that the
  // known units print nothing. An unknown text gives 0 and a warning, and the unit becomes the
  // metre.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.matched, dpgSetUnitFromText(c.text));
    EXPECT_STREQ(c.abbreviation, dpgSystemUnit.abbreviation);
    EXPECT_FLOAT_EQ(c.metres, dpgSystemUnit.metresPerUnit);
  }
  EXPECT_EQ("<unknown program> Warning: Unknown units [Millimetre] set by HNVIEW_UNIT\n", cap.Console());
  // The unit is kept outside the message state, so DpgCapture does not restore it; later tests get
  // metres.
  dpgSetUnitFromText("m");
}

TEST(DpgMessages, NumbersAreWrittenInTheCLocale) {
  DpgCommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "localedef could not make a locale with a decimal comma";
  DpgCapture cap;
  comma.Enter();
  char check[16];
  // The control: snprintf follows the thread's locale, so a comma here proves that the locale was
  // active when dpgPrint wrote its points. The results are checked only after Leave().
  snprintf(check, sizeof check, "%.1f", 2.5);
  dpgPrint("%.2f %g\n", 1.5, 0.25);
  comma.Leave();
  EXPECT_STREQ("2,5", check);  // the locale does write a comma
  EXPECT_EQ("1.50 0.25\n", cap.Console());
}

TEST(DpgMessages, ReadKeyAsksAgainUntilAKeyMatches) {
  DpgCapture cap;
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  // The pipe holds exactly two keys, and with its writing end closed the third read meets end of
  // file instead of waiting.
  ASSERT_EQ(2, write(pipeFds[1], "xY", 2));
  close(pipeFds[1]);
  int saved = dup(0);
  dup2(pipeFds[0], 0);
  // x is not in the list, so the prompt is repeated; Y matches without regard to case, and the
  // letter from the list, y, is returned. The second call finds no more input and gives -1, after
  // the standard prompt that stands in for null.
  int key = dpgReadKey("Create path [a] (y/n) ? ", "yn", 0);
  int end = dpgReadKey(nullptr, "yn", 0);
  dup2(saved, 0);
  close(saved);
  close(pipeFds[0]);
  EXPECT_EQ('y', key);
  EXPECT_EQ(-1, end);
  EXPECT_EQ("\nCreate path [a] (y/n) ? Invalid key, must be one of: yn\nCreate path [a] (y/n) ? "
            "\nPress key to continue...\n",
            cap.Console());
  dpgSetConsole(0);
  // With the console off there is nobody to ask, so the answer is -1 at once.
  EXPECT_EQ(-1, dpgReadKey(nullptr, nullptr, 0));
}

}  // namespace messages_test
