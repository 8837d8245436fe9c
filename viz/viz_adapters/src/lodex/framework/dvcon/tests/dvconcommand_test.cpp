// The adapter's commands: encoded names, convert-mode and worker-mode
// commands as a parent sends them, and the tree of files to convert.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

namespace dvconcommand_test {

std::string Text(const char* t) { return t ? t : "<null>"; }

// The seven texts in one line, for comparisons that show every field.
std::string Show(const dvconConversion& c) {
  return "R=" + Text(c.recipe) + " F=" + Text(c.source) + " W=" + Text(c.workspace) + " P=" + Text(c.part) +
         " M=" + Text(c.form) + " N=" + Text(c.outputName) + " O=" + Text(c.outputPath);
}

// A parent on the other end of two pipes; the adapter state comes back at
// the end.
struct Parent {
  int toChild[2], fromChild[2];
  dvconState saved = dvconAdapter;
  dvconCommandState savedCommands = dvconCommands;
  DpgCapture capture;
  Parent(int mode) {
    EXPECT_EQ(0, pipe(toChild));
    EXPECT_EQ(0, pipe(fromChild));
    fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
    dvconPipeInitOn(toChild[0], fromChild[1]);
    dvconAdapter.mode = mode;
    dvconAdapter.depthCurrent = dvconAdapter.depthDefault = -1;
  }
  ~Parent() {
    dvconFileTreeClear();
    free(dvconAdapter.recipeName);
    free(dvconAdapter.outputPath);
    free(dvconAdapter.outputBase);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    dvconAdapter = saved;
    dvconCommands = savedCommands;
  }
  void Say(const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), write(toChild[1], text.data(), text.size())); }
  void Hangup() {
    close(toChild[1]);
    toChild[1] = -1;
  }
  std::string Heard() {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fromChild[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // The next command as text, or "<end>".
  std::string Next() {
    dvconConversion c;
    if (dvconChildCommandRead(&c) == 0) return "<end>";
    std::string shown = Show(c);
    dvconConversionFree(&c);
    return shown;
  }
};

TEST(DvconCommand, DecodesParentNames) {
  DpgCapture capture;
  int saved = dpgLanguages.systemCharSet;
  dpgLanguages.systemCharSet = DPG_CS_UTF8;
  const std::pair<const char*, const char*> cases[] = {
      {"a@_b", "a b"},          {"x@HHy", "xy"},        {"@0041", "A"},   {"@@0041", "@0041"},
      {"@WW", "\xc3\xbf"},     {"@20AC", "\xe2\x82\xac"}, {"@zz@", "@zz@"}, {"plain", "plain"},
      {"@004", "@004"},
  };
  for (const auto& [in, expected] : cases) {
    char* text = dpgStrdup(in);
    dvconDecodeText(text);
    EXPECT_STREQ(expected, text) << in;
    free(text);
  }
  // A code the system set cannot hold stays encoded, with an error.
  dpgLanguages.systemCharSet = DPG_CS_ASCII;
  char* text = dpgStrdup("a@20ACb");
  dvconDecodeText(text);
  EXPECT_STREQ("a@20ACb", text);
  free(text);
  dpgLanguages.systemCharSet = saved;
  EXPECT_NE(std::string::npos, capture.Console().find("Cannot decode '@20AC' to System character set"));
}

TEST(DvconCommand, ConvertModeCommands) {
  Parent parent(2);
  parent.Say("C\nFpart.prt\nRr.rcp\nC\n");
  EXPECT_EQ("R=r.rcp F=part.prt W=<null> P=<null> M=<null> N=<null> O=<null>", parent.Next());
  // Time-outs and verbosity between commands; an unknown letter is an error
  // and reading goes on.
  parent.Say("T800 5 30\nV2 3 4\nVMtracer 30\nQ\nC\nWws\nPp\nMform\nNout\nOdir\nZignored\nC\nX\n");
  EXPECT_EQ("R=<null> F=<null> W=ws P=p M=form N=out O=dir", parent.Next());
  EXPECT_EQ(800, dvconAdapter.protocolVersion);
  EXPECT_EQ(5, dvconAdapter.timeoutShort);
  EXPECT_EQ(30, dvconAdapter.timeoutLong);
  EXPECT_EQ(2, dpgMessages.errorLevel);
  EXPECT_EQ(4, dpgMessages.verbose);
  EXPECT_EQ(0x30u, dpgMonitors[dpgMonitorRegister("tracer")].mask);
  EXPECT_NE(std::string::npos, parent.capture.Console().find("Unknown command Q given"));
  EXPECT_EQ("<end>", parent.Next());  // 'X'
  EXPECT_EQ(2, dvconCommands.conversions);
  // A time-out below 1 turns the heartbeat off.
  parent.Say("T700 0 30\nX\n");
  EXPECT_EQ("<end>", parent.Next());
  EXPECT_EQ(0, dvconAdapter.timeoutLong);
  // The link ending inside a command ends the reader.
  parent.Say("C\nFa.prt\n");
  parent.Hangup();
  EXPECT_EQ("<end>", parent.Next());
}

TEST(DvconCommand, WorkerRunCommands) {
  Parent parent(3);
  dvconAdapter.outputPath = dpgStrdup("default-out");
  dvconAdapter.recipeName = dpgStrdup("main.rcp");
  struct Case {
    const char* line;
    const char* expected;
    int conversionType, fileType, depthLimit;
  };
  const Case cases[] = {
      {"$SERVER$ helper 800 $RUN$ a prt rep x ws out\n",
       "R=main.rcp F=ws/a.prt W=<null> P=<null> M=rep N=<null> O=out", 0, 3, -1},
      {"$RUN$ a viewsingle master_rep x wsname:W out\n",
       "R=main.rcp F=a.asm W=W P=<null> M=<null> N=<null> O=out", 3, 2, 1},
      {"$RUN$ b.asm SingleLevel\n", "R=main.rcp F=b.asm W=<null> P=<null> M=<null> N=<null> O=default-out", 1, 2, 1},
      {"$RUN$ gen<inst> prt rep@_1 x dir@_x o@_1\n",
       "R=main.rcp F=dir x/inst.prt W=<null> P=gen M=rep 1 N=<null> O=o 1", 0, 3, -1},
      {"$RUN$ model.ext ignore\n", "R=main.rcp F=model W=<null> P=<null> M=<null> N=<null> O=default-out", 0, 0, -1},
      {"$RUN$ d drwall\n", "R=main.rcp F=d.drw W=<null> P=<null> M=<null> N=<null> O=default-out", 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    dvconAdapter.conversionType = 0;
    dvconAdapter.depthCurrent = -1;
    parent.Say(std::string("$UNKNOWN$ ignored\n") + c.line);
    EXPECT_EQ(c.expected, parent.Next());
    EXPECT_EQ(c.conversionType, dvconAdapter.conversionType);
    EXPECT_EQ(c.fileType, dvconAdapter.fileType);
    EXPECT_EQ(c.depthLimit, dvconAdapter.depthCurrent);
  }
  EXPECT_EQ(1, dvconAdapter.serverKind);
  EXPECT_EQ(800, dvconAdapter.protocolVersion);
  // A helper hears "ready" before each command; protocol 800 is told the log.
  std::string heard = parent.Heard();
  EXPECT_EQ(0u, heard.find("$MSG$ LOGID: <NO LOG>\n$HELPER$ READY\n$MSG$ LOGID: <NO LOG>\n")) << heard;
  parent.Say("$EXIT$\n");
  EXPECT_EQ("<end>", parent.Next());
  // After the exit command count the reader ends without reading.
  dvconCommands.exitCommandCount = dvconCommands.conversions;
  EXPECT_EQ("<end>", parent.Next());
  EXPECT_NE(std::string::npos, parent.capture.Console().find("Exiting after 6 conversions"));
}

TEST(DvconCommand, FileTreeKeepsEachFileOnce) {
  Parent parent(0);
  dvconLinkClose();  // plain mode without a parent: the tree is all there is
  dvconAdapter.outputBase = dpgStrdup("combined");
  dvconAdapter.outputPath = dpgStrdup("out");
  auto texts = [](const char* source) {
    dvconConversion c = {};
    c.source = const_cast<char*>(source);
    return c;
  };
  dvconConversion top = texts("top.asm");
  dvconAddFile(nullptr, &top, 1, false, nullptr);
  dvconFileNode* root = dvconFileTreeRoot();
  dvconFileNode* a = root->child;
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("combined", a->texts.outputName);  // the -o name once
  EXPECT_EQ(nullptr, dvconAdapter.outputBase);
  EXPECT_STREQ("out", a->texts.outputPath);

  dvconConversion p1 = texts("p1.prt"), p2 = texts("p2.prt"), p3 = texts("p3.prt"), self = texts("top.asm");
  dvconAddFile(a, &p1, 2, false, nullptr);
  dvconAddFile(a, &p2, 2, false, nullptr);
  dvconAddFile(a, &p3, 3, false, nullptr);
  dvconAddFile(a, &self, 2, false, nullptr);  // the parent itself
  auto order = [&] {
    std::string s;
    for (dvconFileNode* n = a->child; n; n = n->next) s += Text(n->texts.source) + ":" + std::to_string(n->depth) + " ";
    return s;
  };
  EXPECT_EQ("p1.prt:2 p2.prt:2 p3.prt:3 ", order());
  // p3 again, shallower and wanted behind p1: one node, moved up, smaller depth.
  dvconAddFile(a, &p3, 2, false, a->child);
  EXPECT_EQ("p1.prt:2 p3.prt:2 p2.prt:2 ", order());
  // p1 again behind p3: it stands before, so it stays.
  dvconAddFile(a, &p1, 3, false, a->child->next);
  EXPECT_EQ("p1.prt:2 p3.prt:2 p2.prt:2 ", order());
  // A new file behind p1; the same file as a merge child is another conversion.
  dvconConversion p4 = texts("p4.prt");
  dvconAddFile(a, &p4, 2, false, a->child);
  dvconAddFile(a, &p1, 2, true, nullptr);
  EXPECT_EQ("p1.prt:2 p4.prt:2 p3.prt:2 p2.prt:2 p1.prt:2 ", order());

  // The walk: depth first, texts borrowed from the nodes.
  std::string walk;
  dvconConversion c;
  while (dvconChildMultiFileCommandGet(&c) == 1) walk += Text(c.source) + " ";
  EXPECT_EQ("top.asm p1.prt p4.prt p3.prt p2.prt p1.prt ", walk);

  // A depth limit of 1 keeps the files a top-level assembly references out.
  dvconFileTreeClear();
  dvconAdapter.depthCurrent = 1;
  dvconAddFile(nullptr, &top, 1, false, nullptr);
  dvconAddFile(root->child, &p1, 2, false, nullptr);
  EXPECT_EQ(nullptr, root->child->child);
}

TEST(DvconCommand, CommandsFeedTheTree) {
  Parent parent(2);
  parent.Say("C\nFa.prt\nC\nC\nFb.prt\nC\nX\n");
  std::string walk;
  dvconConversion c;
  while (dvconChildMultiFileCommandGet(&c) == 1) walk += Text(c.source) + " ";
  EXPECT_EQ("a.prt b.prt ", walk);
  // A pending action stops the walk before anything is read.
  parent.Say("C\nFc.prt\nC\n");
  dpgMessages.pendingAction = 1;
  EXPECT_EQ(0, dvconChildMultiFileCommandGet(&c));
}

}  // namespace dvconcommand_test
