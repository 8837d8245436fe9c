// Text formats and callout styles: keys, name lookup, merges that rename
// and renumber paragraphs and callouts, and the BOM style kept at key 2.
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/tables/tests/tabletest.h"
#include "engine/document/model/textformats.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using Formats = TablesTest;

TextFormatEntry Format(int32_t key, const std::u16string& name, float size) {
  TextFormatEntry e{};
  e.key = key;
  SetName(e.name, name);
  e.style.size = size;
  e.style.lineSpacing = kTEAutoLineSpacing;
  e.alignment = 1;
  return e;
}

// A text object whose paragraph uses the style id.
GrObjectHandle Text(int32_t paraStyleId) {
  TextAttributes a;
  InitTextAttributes(&a);
  a.styleInfo.paraStyleId = paraStyleId;
  const FloatPoint3D at{0, 0, 0};
  const FloatBounds box{0, 0, 10, 50};
  return NewTextObject(&at, &box, u"label", &a);
}

TEST_F(Formats, KeysAndNames) {
  TextFormatList list{};
  ASSERT_EQ(DuplicateTextFormatList(&DOC_Defaults()->textFormats, &list), 0);
  EXPECT_EQ(NewTextFormatKey(list.formats), 2);
  TextFormatEntry two = Format(2, u"Two", 10), four = Format(4, u"Four", 10);
  ASSERT_TRUE(AddTextFormatEntry(&list.formats, &two) && AddTextFormatEntry(&list.formats, &four));
  EXPECT_EQ(NewTextFormatKey(list.formats), 3);
  EXPECT_EQ(FindTextFormatKeyByName(list.formats, u"NORMAL"), 1);
  EXPECT_EQ(FindTextFormatKeyByName(list.formats, u"normal"), -1);
  EXPECT_EQ(FindTextFormatKeyByName(list.formats, u"fOUR"), -1);
  EXPECT_EQ(FindTextFormatKeyByName(list.formats, u"FOUR"), 4);

  // Scaling keeps automatic line spacing and scales the tab stops.
  TabStop stop{10, 1};
  Handle tabs = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(stop), &tabs, &stop), 0);
  TextFormatEntry tabbed = Format(2, u"Two", 10);
  tabbed.tabStops = tabs;
  ASSERT_TRUE(ReplaceTextFormatEntry(list.formats, &tabbed));
  SL_DisposeHandle(tabs);
  ScaleTextFormats(list.formats, 2);
  const auto* e = static_cast<const TextFormatEntry*>(SL_HandleData(list.formats));
  EXPECT_EQ(e[0].style.size, 24.0f);
  EXPECT_EQ(e[0].style.lineSpacing, kTEAutoLineSpacing);
  EXPECT_EQ(static_cast<const TabStop*>(SL_HandleData(e[1].tabStops))->position, 20.0f);
  DisposeTextFormatList(&list);
  EXPECT_EQ(list.current.styleInfo.paraStyleId, -1);
}

TEST_F(Formats, MergeRenamesAndRenumbersParagraphs) {
  TextFormatList src{}, dst{};
  ASSERT_EQ(DuplicateTextFormatList(&DOC_Defaults()->textFormats, &src), 0);
  ASSERT_EQ(DuplicateTextFormatList(&DOC_Defaults()->textFormats, &dst), 0);
  TextFormatEntry caption = Format(2, u"Caption", 9), dstCaption = Format(2, u"Caption", 14);
  TextFormatEntry body = Format(3, u"Body", 10), dstBody = Format(3, u"Body", 10);
  ASSERT_TRUE(AddTextFormatEntry(&src.formats, &caption) && AddTextFormatEntry(&src.formats, &body));
  ASSERT_TRUE(AddTextFormatEntry(&dst.formats, &dstCaption) && AddTextFormatEntry(&dst.formats, &dstBody));
  Objects objects;
  GrObjectHandle captionText = Text(2), bodyText = Text(3);
  ASSERT_NE(captionText, nullptr);
  objects.Add(captionText);
  objects.Add(bodyText);
  ASSERT_EQ(MergeTextFormats(&src, &dst, objects.first), 0);
  EXPECT_EQ(CountTextFormats(dst.formats), 4);
  EXPECT_EQ(FindTextFormatKeyByName(dst.formats, u"Caption-1"), 4);
  EXPECT_TRUE(TE_UsesParagraphStyle(OBJ_Rec<GrTextObject>(captionText)->text, 4));
  EXPECT_FALSE(TE_UsesParagraphStyle(OBJ_Rec<GrTextObject>(captionText)->text, 2));
  EXPECT_TRUE(TE_UsesParagraphStyle(OBJ_Rec<GrTextObject>(bodyText)->text, 3));

  // The reduced list keeps the first format and those the texts use.
  TextFormatList used{};
  ASSERT_EQ(CollectUsedTextFormats(nullptr, dst.formats, objects.first, &used), 0);
  EXPECT_EQ(CountTextFormats(used.formats), 3);
  EXPECT_EQ(FindTextFormatByKey(used.formats, 2), -1);
  DisposeTextFormatList(&used);
  DisposeTextFormatList(&src);
  DisposeTextFormatList(&dst);
}

// A merge that runs out of memory says so, whether a format could not be
// added or a text's paragraphs could not take their format's new key: the
// caller must not keep objects whose paragraphs name the wrong format.
TEST_F(Formats, MergeWithoutMemoryFails) {
  TextFormatList src{}, dst{};
  ASSERT_EQ(DuplicateTextFormatList(&DOC_Defaults()->textFormats, &src), 0);
  ASSERT_EQ(DuplicateTextFormatList(&DOC_Defaults()->textFormats, &dst), 0);
  TextFormatEntry caption = Format(2, u"Caption", 9);
  ASSERT_TRUE(AddTextFormatEntry(&src.formats, &caption));
  Objects objects;
  GrObjectHandle text = Text(2);
  ASSERT_NE(text, nullptr);
  objects.Add(text);

  RefuseAll refuse;
  const int merged = MergeTextFormats(&src, &dst, objects.first);
  const int swapped = ReplaceParagraphStyleInTree(objects.first, 2, 7);
  refuse.Restore();
  EXPECT_EQ(merged, kErrMemory);
  EXPECT_EQ(swapped, kErrMemory);
  EXPECT_TRUE(TE_UsesParagraphStyle(OBJ_Rec<GrTextObject>(text)->text, 2));

  // With memory the same swap succeeds.
  EXPECT_EQ(ReplaceParagraphStyleInTree(objects.first, 2, 7), 0);
  EXPECT_TRUE(TE_UsesParagraphStyle(OBJ_Rec<GrTextObject>(text)->text, 7));
  DisposeTextFormatList(&src);
  DisposeTextFormatList(&dst);
}

GrObjectHandle Callout(int32_t style) { return NewCalloutObject(style); }
int32_t StyleOf(GrObjectHandle callout) { return OBJ_Rec<GrCalloutObject>(callout)->styleKey; }

TEST_F(Formats, BomStyleMovesToKeyTwoWithItsCallouts) {
  Tables t;
  // A table whose "BOM" style sits at key 5 and another style holds key 2.
  CalloutStyle* styles = static_cast<CalloutStyle*>(SL_HandleData(t->calloutStyles));
  styles[1].key = 5;
  styles[1].numbering = kCalloutNumberDecimal;
  CalloutStyle other = styles[0];
  other.key = 2;
  SetName(other.name, u"Other");
  ASSERT_TRUE(AppendCalloutStyle(&t, &other));
  Objects objects;
  GrObjectHandle bom = Callout(5), plain = Callout(2);
  objects.Add(bom);
  objects.Add(plain);
  ASSERT_EQ(CheckBOMCalloutStyle(&t, objects.first), 0);
  CalloutStyle s;
  ASSERT_TRUE(GetCalloutStyle(&t, &s, 2));
  EXPECT_EQ(std::u16string(s.name), u"BOM");
  EXPECT_EQ(s.numbering, kCalloutNumberNone);
  ASSERT_TRUE(GetCalloutStyle(&t, &s, 5));
  EXPECT_EQ(std::u16string(s.name), u"Other");
  EXPECT_EQ(StyleOf(bom), 2);
  EXPECT_EQ(StyleOf(plain), 5);

  // Without any "BOM" style one is inserted second; the holder of key 2 moves.
  Tables u;
  styles = static_cast<CalloutStyle*>(SL_HandleData(u->calloutStyles));
  SetName(styles[1].name, u"Renamed");
  GrObjectHandle renamed = Callout(2);
  objects.Add(renamed);
  ASSERT_EQ(CheckBOMCalloutStyle(&u, objects.first), 0);
  ASSERT_EQ(CountCalloutStyles(u->calloutStyles), 3);
  styles = static_cast<CalloutStyle*>(SL_HandleData(u->calloutStyles));
  EXPECT_EQ(styles[1].key, 2);
  EXPECT_EQ(std::u16string(styles[1].name), u"BOM");
  EXPECT_EQ(std::u16string(styles[2].name), u"Renamed");
  EXPECT_EQ(StyleOf(renamed), styles[2].key);
  EXPECT_EQ(styles[2].key, 3);
}

TEST_F(Formats, CalloutStyleMergeKeepsEveryCalloutsLook) {
  Tables src, dst;
  // The source's "Normal" differs from the target's; "Boxed" is new.
  CalloutStyle* s = static_cast<CalloutStyle*>(SL_HandleData(src->calloutStyles));
  s[0].margin = 5;
  CalloutStyle boxed = s[1];
  boxed.key = 3;
  SetName(boxed.name, u"Boxed");
  boxed.shapeKind = kCalloutShapeRectangle;
  ASSERT_TRUE(AppendCalloutStyle(&src, &boxed));
  Objects objects;
  GrObjectHandle normal = Callout(1), bom = Callout(2), box = Callout(3);
  objects.Add(normal);
  objects.Add(bom);
  objects.Add(box);
  ASSERT_EQ(MergeCalloutStyles(&src, &dst, objects.first), 0);
  CalloutStyle got;
  ASSERT_TRUE(GetCalloutStyle(&dst, &got, StyleOf(normal)));
  EXPECT_EQ(std::u16string(got.name), u"Normal-1");
  EXPECT_EQ(got.margin, 5.0f);
  EXPECT_EQ(StyleOf(bom), 2);  // identical BOM style, same key
  ASSERT_TRUE(GetCalloutStyle(&dst, &got, StyleOf(box)));
  EXPECT_EQ(got.shapeKind, kCalloutShapeRectangle);
  EXPECT_EQ(CountCalloutStyles(dst->calloutStyles), 4);

  // Inserting into a table of two puts the new style second.
  CalloutStyle extra = boxed;
  SetName(extra.name, u"Extra");
  extra.key = 9;
  ASSERT_EQ(InsertCalloutStyle(&dst->calloutStyles, &extra), 0);
  s = static_cast<CalloutStyle*>(SL_HandleData(dst->calloutStyles));
  EXPECT_EQ(s[1].key, 9);
  EXPECT_EQ(s[2].key, 2);
  Handle empty = nullptr;
  EXPECT_EQ(InsertCalloutStyle(&empty, &extra), kErrBadHandle);
}

}  // namespace
