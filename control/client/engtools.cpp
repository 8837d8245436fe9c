// engtools.cpp: the control's tool configuration and its choice of the
// active tool.
#include <vector>

#include "control/client/engchannel.h"

namespace {

struct ToolBits {
  uint32_t code;
  bool wordB;       // in configured word 2
  uint32_t shown;   // the menu-only bit is 16 bits higher
  bool redlining;   // offered only while redlining is on
};

// The order matters: when the wanted tool is not available, EngCmd_SetActiveTool takes the first
// entry that qualifies, which is pan if it is offered.
constexpr ToolBits kTools[] = {
    {kToolPan, false, 0x1, false},          {kToolZoomIn, false, 0x2, false},
    {kToolZoomOut, false, 0x4, false},      {kTool3DRotate, true, 0x40, false},
    {kToolDrawElement, false, 0x200, true}, {kToolAddAnnotation, false, 0x400, true},
    {kToolDeleteAnnotation, false, 0x800, true}, {kToolCircle, true, 0x1, true},
    {kToolRectangle, true, 0x2, true},      {kToolLine, true, 0x4, true},
};

// The request is nothing but a header filled from the connection, so callers store their new tool
// state there before calling.
void SendConfigRequest(EngConnection* conn) {
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  EngSend(conn, EngMsgConfigTools, header, kEngHeaderSize);
}

}  // namespace

void EngCmd_ConfigTools2(EngConnection* conn, uint32_t mode, uint32_t set1, uint32_t set2,
                         uint32_t selectedTool, bool top, bool right) {
  if (!conn) return;
  uint32_t w1 = 0, w2 = 0, options = 0;
  if (mode != 0) {
    // The low half holds tools shown outright, the high half those for the menu only, and a tool
    // stays in one half: set1 0x00030001 becomes 0x00020001, as bit 0x1 is already shown.
    w1 = set1 & 0xFFFF;
    for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1)
      if (bit != 0x2000 && (set1 & (bit << 16)) && !(w1 & bit)) w1 |= bit << 16;
    w2 = set2 & 0x7F;
    for (uint32_t bit = 1; bit <= 0x40; bit <<= 1)
      if ((set2 & (bit << 16)) && !(w2 & bit)) w2 |= bit << 16;
    // This mode bit moves every shown tool to the menu: 0x00020001 becomes 0x00030000.
    if (mode & 0x20000000) {
      for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1)
        if (w1 & bit) w1 = (w1 & ~bit) | (bit << 16);
      for (uint32_t bit = 1; bit <= 0x40; bit <<= 1)
        if (w2 & bit) w2 = (w2 & ~bit) | (bit << 16);
    }
    if (w1 == 0 && w2 == 0) {
      selectedTool = 0;
    } else {
      uint32_t value = selectedTool & ~kToolRedliningOn;
      // Either half counts as offered, so a tool found only in the menu can be selected too.
      bool offered = (selectedTool & (w1 | (w1 >> 16))) != 0;
      bool redliningTool = value == kToolDrawElement || value == kToolAddAnnotation ||
                           value == kToolDeleteAnnotation || value == kToolExportRedlining ||
                           value == kToolImportRedlining;
      if (value == kToolPan || value == kToolZoomIn || value == kToolZoomOut) {
        if (!offered) selectedTool = 0;
      } else if (!(redliningTool && (selectedTool & kToolRedliningOn) && offered)) {
        selectedTool = 0;
      }
      // With no tools at all, options stays 0, and EngCmd_SetActiveTool then ignores its calls.
      options = mode | (top ? 0x2000000u : 0) | (right ? 0x4000000u : 0);
    }
  }
  conn->toolsA = conn->currentA = w1;
  conn->toolsB = conn->currentB = w2;
  conn->toolOptions = options;
  EngCmd_ConfigTools(conn, w1, w2, selectedTool, options);
  conn->activeTool = selectedTool;
  SendConfigRequest(conn);
}

void EngCmd_SetActiveTool(EngConnection* conn, uint32_t tool) {
  if (!conn || conn->toolOptions == 0) return;
  // Whether redlining is on comes from the active tool, not from the argument, whose flag is
  // stripped below. Choosing a tool therefore cannot turn redlining on or off.
  bool redlining = (conn->activeTool & kToolRedliningOn) != 0;
  auto has = [&](const ToolBits& t, bool menuCounts) {
    uint32_t word = t.wordB ? conn->toolsB : conn->toolsA;
    return (word & t.shown) || (menuCounts && (word & (t.shown << 16)));
  };
  uint32_t wanted = tool & ~kToolRedliningOn, chosen = 0;
  for (const ToolBits& t : kTools)
    if (t.code == wanted && has(t, true) && (!t.redlining || redlining)) chosen = t.code;
  for (size_t i = 0; !chosen && i < sizeof(kTools) / sizeof(kTools[0]); ++i) {
    const ToolBits& t = kTools[i];
    if (has(t, !t.redlining || redlining)) chosen = t.code;
  }
  // When nothing qualifies, the active tool stays as it was and no request is sent.
  if (!chosen) return;
  conn->activeTool = chosen | (redlining ? kToolRedliningOn : 0);
  SendConfigRequest(conn);
}
