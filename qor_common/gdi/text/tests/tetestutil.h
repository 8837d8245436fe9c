// tetestutil.h: the fixed test font, text formats and a recording element
// callback shared by the text engine's tests.
//
// Test font: testsupport/tsfixedfont.h (every character advances half the
// size, 5 points at size 10). Format 1: font 1, size 10, automatic spacing, no
// tab stops. Format 2: font 3, size 20. Item data: 4-byte Handles compared
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "qor_common/files/tests/filetestutil.h"
#include "qor_common/gdi/text/teprivate.h"
#include "qor_common/gdi/text/textengine.h"
#include "testsupport/tsfixedfont.h"

namespace tetest {

// The pinned test font (testsupport/tsfixedfont.h).
using tsfont::Advances;
using tsfont::DefaultId;
using tsfont::Draw;
using tsfont::FontState;
using tsfont::GetFont;
using tsfont::gFont;
using tsfont::Kind;
using tsfont::Metrics;
using tsfont::SetFont;
using tsfont::Styles;

inline TextStyle Style(uint16_t font, float size) {
  return TextStyle{font, 0, size, kTEAutoLineSpacing, 0, 0, 0};
}

inline Handle gFormatTabs = nullptr;  // tab stops of format 2 when set

inline bool Formats(int32_t id, TextFormatEntry* out) {
  if (id != 1 && id != 2) return false;
  *out = TextFormatEntry{};
  out->key = id;
  out->style = id == 1 ? Style(1, 10) : Style(3, 20);
  out->tabStops = id == 2 ? gFormatTabs : nullptr;
  out->alignment = 1;
  return true;
}

// A recording element callback that owns 4-byte item data.
struct Recorded {
  int32_t message;
  int32_t kind;          // TERunInfo kind for 3, the item's value for 10
  std::u16string text;   // characters of a fragment
  float x, y;
  bool selected;
};
inline std::vector<Recorded> gLog;

inline bool Recorder(TEHandle, int32_t message, void* element, void* data) {
  switch (message) {
    case kTEMsgDraw: {
      auto* info = static_cast<TERunInfo*>(element);
      gLog.push_back({message, info->kind, std::u16string(info->text, info->count), info->origin.x,
                      info->origin.y, info->selected != 0});
      return true;
    }
    case kTEMsgItemState: {
      // kind: the value the item's data holds (0 without data).
      int32_t value = 0;
      if (element) std::memcpy(&value, SL_HandleData(static_cast<Handle>(element)), sizeof value);
      gLog.push_back({message, value, u"", 0, 0, false});
      return true;
    }
    case kTEMsgFreeData: {
      auto* h = static_cast<Handle*>(element);
      SL_DisposeHandle(*h);
      *h = nullptr;
      return true;
    }
    case kTEMsgCompareData: {
      auto* pair = static_cast<Handle*>(data);
      *static_cast<bool*>(element) =
          SL_GetHandleSize(pair[0]) == SL_GetHandleSize(pair[1]) &&
          std::memcmp(SL_HandleData(pair[0]), SL_HandleData(pair[1]),
                      static_cast<size_t>(SL_GetHandleSize(pair[0]))) == 0;
      return true;
    }
    case kTEMsgReadData: {
      int32_t v = 0;
      if (OS_ReadLongBE(static_cast<FileRecord*>(element), &v)) return false;
      (void)SL_NewHandleFromBytes(4, static_cast<Handle*>(data), &v);  // null: no memory
      return true;
    }
    case kTEMsgWriteData: {
      int32_t v;
      std::memcpy(&v, SL_HandleData(static_cast<Handle>(data)), 4);
      return OS_WriteLongBE(static_cast<FileRecord*>(element), v) == 0;
    }
    default:
      return false;
  }
}

// Item data holding one value; the caller frees it.
inline Handle Data(int32_t v) {
  Handle h = nullptr;
  SL_NewHandleFromBytes(4, &h, &v);
  return h;
}

// Installs font, formats and callback for each test and checks that every
// Handle a test made is freed again.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const TEFontProcs procs = {SetFont, GetFont, Advances, Metrics, Kind,
                                      DefaultId, Styles, nullptr, nullptr, Draw};
    TE_SetFontProcs(&procs);
    TE_ParagraphStyleSlot = Formats;
    TE_SetDefaultElementProc(Recorder);
    gLog.clear();
    gFont = FontState{};
    handlesBefore_ = SL_CountHandlesInUse();
  }
  void TearDown() override {
    TE_Dispose(&te);
    SL_DisposeHandle(gFormatTabs);
    gFormatTabs = nullptr;
    EXPECT_EQ(SL_CountHandlesInUse(), handlesBefore_) << "a Handle leaked";
    TE_SetDefaultElementProc(nullptr);
    TE_ParagraphStyleSlot = nullptr;
    TE_SetFontProcs(nullptr);
  }

  // A text in format 1 with the given frame width (0: no limit).
  void Make(float width = 0, uint16_t alignment = kTEAlignLeft) {
    TE_Dispose(&te);
    FloatBounds frame = {0, 0, 0, width};
    TEStyleInfo info{};
    info.paraStyleId = 1;
    info.style = Style(1, 10);
    info.alignment = alignment;
    ASSERT_EQ(TE_New(&frame, &te, &info, nullptr), 0);
  }
  // Replaces the whole text by typing.
  void Type(const std::u16string& s, const TEStyleInfo* info = nullptr) {
    ASSERT_EQ(TE_ReplaceSelection(te, s.data(), static_cast<int32_t>(s.size()), info), 0);
  }
  std::u16string Text() {
    Handle h = nullptr;
    int32_t len = -1;
    EXPECT_EQ(TE_GetText(te, &h, &len), 0);
    std::u16string s(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
    SL_DisposeHandle(h);
    return s;
  }
  int32_t ParagraphCount() {
    int32_t n = 0;
    for (Handle p = TE_Record(te)->firstParagraph; p; p = TE_Para(p)->header.next) ++n;
    return n;
  }
  Handle Paragraph(int32_t k) {
    Handle p = TE_Record(te)->firstParagraph;
    while (p && k-- > 0) p = TE_Para(p)->header.next;
    return p;
  }
  // Element types of a paragraph, e.g. "IR" for an item and a run. Its
  // leading item, kept in its record, comes first.
  std::string Shape(Handle para) {
    std::string s = "I";
    for (Handle e = TE_Para(para)->firstElement; e; e = TE_Node(e)->next)
      s += TE_NodeType(e) == kTENodeItem ? 'I' : 'R';
    return s;
  }
  // The caret's paragraph number and character index.
  std::pair<int32_t, int32_t> Caret() {
    TEPosition pos;
    TE_GetCaretPosition(te, &pos);
    int32_t k = 0;
    for (Handle p = TE_Record(te)->firstParagraph; p && p != pos.paragraph; p = TE_Para(p)->header.next) ++k;
    return {k, TE_PositionToIndex(&pos)};
  }
  // Selects from (paragraph, index) to (paragraph, index).
  void Select(int32_t pa, int32_t a, int32_t pb, int32_t b) {
    TEPosition anchor{}, caret{};
    ASSERT_TRUE(TE_IndexToPosition(te, Paragraph(pa), a, &anchor));
    ASSERT_TRUE(TE_IndexToPosition(te, Paragraph(pb), b, &caret));
    TE_SetSelectionPositions(te, &caret, &anchor);
    ASSERT_EQ(TE_MarkSelection(te, 1), 0);
  }

  TEHandle te = nullptr;
  int32_t handlesBefore_ = 0;
};

using filetest::TempFile;

}  // namespace tetest
