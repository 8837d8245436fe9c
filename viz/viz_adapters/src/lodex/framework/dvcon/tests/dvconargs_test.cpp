// The adapter's command line: what each option sets, pages and errors that
// end the job, and the glue's own command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

namespace dvconargs_test {

// Runs word lists through dvconParseArgs and checks what they leave in the process-wide adapter,
// message, monitor and environment state. Args holds one test's surroundings: it saves
// dvconAdapter, captures the console and puts the adapter back at the end, while its Parse builds
// the argv and returns the count and files as a Parsed. The Args must exist before the first
// parse, and a test that parses twice through it sees the first call's settings still in place.
struct Parsed {
  int count = 0;
  std::vector<std::string> files;
};

// Parses `words` as an adapter program's command line; the adapter state
// comes back as it was afterwards.
struct Args {
  // A shallow copy: the destructor frees the five texts and then restores these pointers, so the
  // texts must be null when an Args is made.
  dvconState saved = dvconAdapter;
  DpgCapture capture;
  ~Args() {
    for (char* text : {dvconAdapter.recipeName, dvconAdapter.outputBase, dvconAdapter.outputPath,
                       dvconAdapter.workerAlias, dvconAdapter.workerType})
      free(text);
    // Recipe settings live outside dvconAdapter, so restoring the struct would not undo them.
    drcpSetOutputMode(nullptr);
    drcpGlobalClear();
    dvconAdapter = saved;
  }
  Parsed Parse(std::vector<std::string> words, int adapterProgram = 1) {
    std::vector<char*> argv;
    // The pointers lead into `words`, a by-value parameter that lives until Parse returns.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char** files = nullptr;
    Parsed p;
    p.count = dvconParseArgs(static_cast<int>(words.size()), argv.data(), adapterProgram, &files);
    // `files` may stay null when the job ends early; the names are copied because the list is
    // freed next.
    for (int i = 0; files && files[i]; ++i) p.files.push_back(files[i]);
    dpgOptionFreeWords(files);
    return p;
  }
};

TEST(DvconArgs, OptionsSetTheAdapterAndMessageState) {
  Args args;
  // "-pellmark" also begins with "-p", and must select the conversion mode, not a path "ellmark".
  // Options such as "-TI" take the next word, so "x" is no file and the count is 2.
  Parsed p = args.Parse({"conv", "-vcvt", "-ve", "-vw3", "-vmdvconargsmod", "3", "-vm", "5", "-d2", "-EW",
                         "mesh", "-pellmark", "-oout", "-p/base", "-rmine.rcp", "-DeDVCON_ARGS_TEST", "on",
                         "-Dradapter/outputShape", "1", "-Smiley", "-TI", "x", "a.ol", "b.ol"});
  EXPECT_EQ(2, p.count);
  EXPECT_EQ((std::vector<std::string>{"a.ol", "b.ol"}), p.files);
  EXPECT_EQ(0, dpgMessages.console);
  EXPECT_EQ(2, dpgMessages.stampMode);
  EXPECT_EQ(2, dpgMessages.errorLevel);
  EXPECT_EQ(3, dpgMessages.warningLevel);
  // Registering the name again is expected to give the index whose mask the parse set.
  EXPECT_EQ(3u, dpgMonitors[dpgMonitorRegister("dvconargsmod")].mask);
  EXPECT_EQ(5u, dpgMonitors[1].mask);
  EXPECT_EQ(2, dvconAdapter.depthDefault);
  EXPECT_EQ(3, dvconAdapter.mode);
  EXPECT_STREQ("mesh", dvconAdapter.workerType);
  EXPECT_EQ(1, dvconAdapter.conversionMode);
  EXPECT_STREQ("out", dvconAdapter.outputBase);
  EXPECT_STREQ("/base", dvconAdapter.outputPath);
  EXPECT_STREQ("mine.rcp", dvconAdapter.recipeName);
  EXPECT_TRUE(dvconAdapter.smiley);
  EXPECT_STREQ("on", getenv("DVCON_ARGS_TEST"));
  unsetenv("DVCON_ARGS_TEST");
  // Args does not restore monitor masks or the environment, so both are reset by hand.
  dpgMonitors[1].mask = 0;

  // The level is still 2 from the bare "-ve", so reading 0 proves that the explicit number was
  // stored.
  args.Parse({"conv", "-ve0"});
  EXPECT_EQ(0, dpgMessages.errorLevel);
}

TEST(DvconArgs, TheGluesCommandLine) {
  Args args;
  TS_ScopedEnv env("HNVIEW_HN2QOR_RECIPE", nullptr);
  Parsed p = args.Parse({"HN2QOR", "/data/part.ol", "-DeHNVIEW_HN2QOR_RECIPE", "/opt/kit", "-vc"}, 0);
  EXPECT_EQ(1, p.count);
  EXPECT_EQ(std::vector<std::string>{"/data/part.ol"}, p.files);
  EXPECT_STREQ("/opt/kit", getenv("HNVIEW_HN2QOR_RECIPE"));
  EXPECT_EQ(0, dpgMessages.console);
}

TEST(DvconArgs, PagesAndErrorsEndTheJob) {
  {
    Args args;
    EXPECT_EQ(0, args.Parse({"conv", "-Gz", "a.ol"}).count);
    EXPECT_EQ(1008, dpgMessages.lastError);
    EXPECT_EQ(1, dpgMessages.jobFailed);
    EXPECT_NE(std::string::npos, args.capture.Console().find("Option -h gives further help\n"));
  }
  {
    Args args;
    EXPECT_EQ(0, args.Parse({"conv", "-h", "a.ol"}).count);
    std::string page = args.capture.Console();
    EXPECT_NE(std::string::npos, page.find("Command Line : conv [options] <files>\n"));
    EXPECT_NE(std::string::npos, page.find("  -o<name>   : Set output file basename\n"));
    EXPECT_NE(std::string::npos, page.find("default 1\n"));
    EXPECT_EQ(std::string::npos, page.find("-CP"));  // extended page only
    EXPECT_EQ(1, dpgMessages.pendingAction);
  }
  {
    Args args;
    EXPECT_EQ(0, args.Parse({"conv", "-H"}).count);
    EXPECT_NE(std::string::npos, args.capture.Console().find("  -CP        : Use piped communication to server\n"));
  }
  {
    Args args;
    dvconInit("conv", nullptr, nullptr, "1.0");
    EXPECT_EQ(0, args.Parse({"conv", "-I"}).count);
    std::string listing = args.capture.Console();
    EXPECT_NE(std::string::npos, listing.find("conv - Version : 1.0"));
    EXPECT_NE(std::string::npos, listing.find("    dvcon - Conversion Utility Library. Version : "));
  }
  {
    // "-G" alone: no graphics window here.
    Args args;
    // The fatal error leaves Parse midway, and the guard returns -7, which no file count can
    // equal.
    int r = dpgRunGuarded(-7, [&] { return args.Parse({"conv", "-G"}).count; });
    EXPECT_EQ(-7, r);
    EXPECT_NE(std::string::npos, args.capture.Console().find("Graphics options not supported"));
  }
}

}  // namespace dvconargs_test
