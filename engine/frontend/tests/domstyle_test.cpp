// The DOM's style, highlight and view methods served by the engine program.
#include <string>

#include "engine/frontend/tests/scriptengine.h"

namespace domstyle_methods_test {

// Each test works on a freshly opened drawing, so a background or highlight set by one is not
// carried into the next through the same document handle. The calls are built field by field,
// because the style methods do not all take the property's name in the same field.
class DomStyleMethods : public ScriptEngineTest {
 protected:
  void SetUp() override {
    doc_ = Open(Fixture("objects.cgm"));
    ASSERT_NE(doc_, 0u) << Errors();
  }
  void TearDown() override { Close(doc_); }
  uint32_t doc_ = 0;
};

TEST_F(DomStyleMethods, PictureBackgroundIsSetReadAndRemoved) {
  ScriptCall set(EngMethodSetPictureStyleProperty, doc_);
  set.A(u"background-color").R(u"#a0b1c2");
  ASSERT_EQ(Send(set), 10);
  ScriptCall get(EngMethodGetPictureStyleProperty, doc_);
  // Reading takes the property's name in field R; setting and removing take it in A, as setting
  // needs R for the value.
  get.R(u"background-color");
  ASSERT_EQ(Send(get), 10);
  // The colour comes back in capitals whatever the case it was set in, so the comparison is with
  // "#A0B1C2".
  EXPECT_EQ(get.RText(), u"#A0B1C2");
  ScriptCall remove(EngMethodRemovePictureStyleProperty, doc_);
  remove.A(u"background-color");
  ASSERT_EQ(Send(remove), 10);
  ScriptCall again(EngMethodGetPictureStyleProperty, doc_);
  again.R(u"background-color");
  ASSERT_EQ(Send(again), 10);
  // A removed property is still a successful read with an empty text; only a call without a
  // property name gets -1.
  EXPECT_EQ(again.RText(), u"");
  ScriptCall empty(EngMethodGetPictureStyleProperty, doc_);
  EXPECT_EQ(Send(empty), -1);
}

TEST_F(DomStyleMethods, NodeStylesHighlightsAndViews) {
  ScriptCall style(EngMethodSetStyleProperty, doc_);
  style.A(u"stroke-color").B(u"nut").R(u"#ff0000");
  EXPECT_EQ(Send(style), 10);
  ScriptCall highlight(EngMethodHighlight, doc_);
  highlight.A(u"zoom+newHighlight").B(u"nut").I32(kEngFieldR, 0);
  EXPECT_EQ(Send(highlight), 10);
  ScriptCall noNode(EngMethodHighlight, doc_);
  noNode.A(u"zoom").I32(kEngFieldR, 0);
  EXPECT_EQ(Send(noNode), -1);
  struct {
    const char16_t* text;
    // A view needs exactly four numbers: three, five or four words that are not numbers are each
    // refused.
    int32_t result;
  } const kViews[] = {{u"0 0 50 40", 10}, {u"0 0 50", -1}, {u"0 0 50 40 60", -1}, {u"a b c d", -1}};
  for (const auto& v : kViews) {
    ScriptCall view(EngMethodSetView, doc_);
    view.R(v.text);
    EXPECT_EQ(Send(view), v.result) << STR_U16ToUtf8(v.text);
  }
}

// The engine connects companion files to the same style states: a
// picture background set by a file is read back by the script method.
TEST_F(DomStyleMethods, CompanionFileBackgroundIsReadBack) {
  const std::string path = PrivateConfigHome() + "/../style.xcf";
  std::ofstream(path, std::ios::binary) << "<webcgm background-color=\"#0a1b2c\"/>";
  ScriptCall apply(EngMethodApplyCompanionFile, doc_);
  apply.R(STR_Utf8ToU16(path));
  // Only a negative result is a failure here, since the file sets the picture's background and
  // names no object.
  ASSERT_GE(Send(apply), 0);
  ScriptCall get(EngMethodGetPictureStyleProperty, doc_);
  get.R(u"background-color");
  ASSERT_EQ(Send(get), 10);
  EXPECT_EQ(get.RText(), u"#0A1B2C");
}

}  // namespace domstyle_methods_test
