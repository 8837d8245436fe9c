// The control's tool configuration and its choice of the active tool, on a
// connection record without an engine (nothing is sent).
#include <gtest/gtest.h>

#include "control/client/engchannel.h"

namespace {

// Checks how the tool settings of a connection record are worked out and which tool ends up
// active, without a window or an engine. Table rows go through one call on a freshly zeroed
// record, so no row sees the result of the one before, and the trace names the row that failed.
// The two tool words, the options and the active tool are the shared state: configuration fills
// them, and a later tool request is judged against them.
TEST(ToolsTest, ConfigToolsTwoTable) {
  struct Case {
    const char* what;
    uint32_t mode, set1, set2, selected;
    bool top, right;
    uint32_t w1, w2, options, active;
  };
  // For these low tools the menu bit lies 16 above the shown bit: 0x7 moved to the menu becomes
  // 0x70000, and 0x10001 keeps only 0x1. Top adds 0x02000000 to the options and right adds
  // 0x04000000, so 0x81000000 becomes 0x87000000.
  const Case cases[] = {
      {"mode 0: no tools, the selected tool kept", 0, 0xFFFF, 0x7F, 4, true, true, 0, 0, 0, 4},
      {"all shown to the menu", 0x20000000, 0x7, 0, 1, false, false, 0x70000, 0, 0x20000000, 1},
      {"menu bit dropped when shown", 1, 0x10001, 0, 2, false, false, 0x1, 0, 1, 0},
      {"import's menu bit never kept", 1, 0x20000001, 0, 1, false, false, 0x1, 0, 1, 1},
      {"search's menu bit is the top bit", 1, 0x80000001u, 0, 1, false, false, 0x80000001u, 0, 1, 1},
      {"word 2 menu bits", 1, 0x1, 0x400001, 1, false, false, 0x1, 0x400001, 1, 1},
      {"redlining tool without its bit", 1, 0x201, 0, 512, false, false, 0x201, 0, 1, 0},
      {"redlining tool with its bit", 1, 0x201, 0, 0x300, false, false, 0x201, 0, 1, 0x300},
      {"other values become 0", 1, 0x1, 0x40, 0x1000000, false, false, 0x1, 0x40, 1, 0},
      {"top and right", 0x81000000u, 0x1, 0, 1, true, true, 0x1, 0, 0x87000000u, 1},
      {"nothing offered", 5, 0x2000, 0, 1, true, false, 0x2000, 0, 5 | 0x2000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngConnection conn{};
    EngCmd_ConfigTools2(&conn, c.mode, c.set1, c.set2, c.selected, c.top, c.right);
    EXPECT_EQ(conn.toolsA, c.w1);
    EXPECT_EQ(conn.toolsB, c.w2);
    EXPECT_EQ(conn.toolOptions, c.options);
    EXPECT_EQ(conn.activeTool, c.active);
  }
}

TEST(ToolsTest, SetActiveToolFallsBackInOrder) {
  struct Case {
    const char* what;
    uint32_t w1, w2, options, active, requested, expected;
  };
  // The 0x100 bit of the active tool carries over: from 0x101 a request for 512 gives 0x300, while
  // from 1 it gives plain 512.
  const Case cases[] = {
      {"offered pan stays", 0x1, 0, 1, 2, 1, 1},
      {"menu-only zoom out is offered", 0x40000, 0, 1, 1, 4, 4},
      {"not offered: first offered", 0x2, 0, 1, 1, 4, 2},
      {"3D rotation by word 2", 0x0, 0x400000, 1, 1, kTool3DRotate, kTool3DRotate},
      {"redlining tool needs redlining on", 0x200, 0, 1, 1, 512, 512},
      {"redlining tool while redlining", 0x1 | 0x200, 0, 1, 0x101, 512, 0x300},
      {"menu-only redlining tool only while redlining", 0x2000000, 0, 1, 1, 512, 1},
      {"circle while redlining", 0, 0x1, 1, 0x101, kToolCircle, kToolCircle | 0x100},
      {"no options: nothing changes", 0x1, 0, 0, 2, 1, 2},
      {"nothing offered: nothing changes", 0, 0, 1, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngConnection conn{};
    conn.toolsA = c.w1;
    conn.toolsB = c.w2;
    conn.toolOptions = c.options;
    conn.activeTool = c.active;
    EngCmd_SetActiveTool(&conn, c.requested);
    EXPECT_EQ(conn.activeTool, c.expected);
  }
}

}  // namespace

namespace {

// The refused empty link comes first, so the test also shows that it leaves no home file behind.
TEST(CommandsTest, OpenLinkRemembersTheHomeFileOnlyTheFirstTime) {
  EngConnection conn{};
  EXPECT_EQ(EngCmd_OpenLink(&conn, u""), -100);
  EXPECT_EQ(EngCmd_OpenLink(nullptr, u"a.cgm"), -100);
  EXPECT_EQ(EngCmd_OpenLink(&conn, u"first.cgm#id(x)"), 1);  // no engine: nothing sent
  EXPECT_EQ(EngCmd_OpenLink(&conn, u"second.cgm"), 1);
  EXPECT_EQ(conn.homeFile, u"first.cgm#id(x)");
  EXPECT_EQ(conn.currentDocument, u"second.cgm");
}

}  // namespace
