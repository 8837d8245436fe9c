// Reduced table copies, merges with renumbering, scaling, and a layer moved
// between two open documents through the transfer buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/transforms/docmerge.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/tables/tests/tabletest.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// The tables' count cache starts empty and the transfer buffer is left
// empty by every test.
class Merge : public DocWindowsTest {
 protected:
  // The count cache outlives a single test, so it is emptied before the base set-up runs; counts
  // left from an earlier test's tables would otherwise be there when this one starts.
  void SetUp() override {
    ClearTableCountCache();
    DocWindowsTest::SetUp();
  }
  // GoogleTest calls this even when an ASSERT ends the test body early, so a transfer that stopped
  // halfway leaves no objects in the buffer for the next test.
  void TearDown() override {
    ClearTransferBuffer();
    DocWindowsTest::TearDown();
  }
};

// Fields not set here are zero from the value initialisation, so two styles made by this helper
// differ only in key, name and dash length.
LineStyleEntry Style(int32_t key, const std::u16string& name, float dash) {
  LineStyleEntry s{};
  s.key = key;
  SetName(s.name, name);
  s.startEnd = s.endEnd = 1;
  s.kind = 1;
  s.dashes[0] = dash;
  s.dashes[1] = dash;
  return s;
}

// Precondition: name must fit in e.name, because the loop copies every unit of it; the units after
// it stay zero. Only the first colour component is set.
DocColorEntry Color(int32_t key, const std::u16string& name, float c) {
  DocColorEntry e{};
  e.values[0] = c;
  e.key = key;
  e.tint = 1;
  e.kind = 0;
  for (size_t i = 0; i < name.size(); ++i) e.name[i] = name[i];
  return e;
}

TEST_F(Merge, ReducedCopyKeepsFixedEntriesAndWhatTheObjectsUse) {
  Tables src;
  // The cast makes the returned temporary an lvalue so that its address can be taken. It lives
  // until the end of the full expression, so the pointer is good only during the call.
  ASSERT_TRUE(AddLineStyleEntry(&src, &(const LineStyleEntry&)Style(20, u"Used", 1)));
  ASSERT_TRUE(AddLineStyleEntry(&src, &(const LineStyleEntry&)Style(21, u"Unused", 2)));
  ASSERT_TRUE(AddPenEntry(&src, &(const PenEntry&)Pen(7, u"P7", 0.5f, 20)));
  ASSERT_TRUE(AddPenEntry(&src, &(const PenEntry&)Pen(8, u"P8", 0.5f, 21)));
  Objects objs;
  objs.Add(Polyline({7, 1}));
  DocTables out;
  CollectUsedTableEntries(objs.first, &src, &out);
  // The object draws with pens 7 and 1, and P8 is dropped: P7 and four others make 5. Style 20 is
  // named by no object and is reached only through P7; style 21 hangs on P8 alone and is not among
  // the 17.
  EXPECT_EQ(CountPens(&out), 5);
  EXPECT_GE(FindPenByKey(&out, 7), 0);
  EXPECT_LT(FindPenByKey(&out, 8), 0);
  EXPECT_EQ(CountLineStyles(&out), 17);
  EXPECT_GE(FindLineStyleByKey(&out, 20), 0);
  EXPECT_EQ(CountShadows(&out), 4);
  EXPECT_GE(FindDocColorById(&out, 1), 0);
  EXPECT_GE(FindDocColorById(&out, 2), 0);
  EXPECT_EQ(CountDocColors(&out), 2);
  DisposeDocumentTables(&out);

  Handle pens, styles, shadows, colors, callouts;
  GetTablesUsedByObjects(&src, objs.first, &pens, &styles, &shadows, &colors, &callouts);
  EXPECT_EQ(SL_GetHandleSize(pens) / int32_t(sizeof(PenEntry)), 5);
  // The caller owns the five results. The callout table has its own dispose function, so it stays
  // out of the loop.
  for (Handle h : {pens, styles, shadows, colors}) SL_DisposeHandle(h);
  DisposeCalloutStyleTable(callouts);
}

TEST_F(Merge, ColoursMergeFirstSoPensCompareWithTheTargetsKeys) {
  Tables src, dst;
  // Source colour 3 is the destination's colour 5 (same name and values).
  ASSERT_TRUE(AddDocColor(&dst, &(const DocColorEntry&)Color(NewDocColorKey(&dst), u"Filler", 0.1f)));
  const int32_t dstKey = NewDocColorKey(&dst);
  ASSERT_TRUE(AddDocColor(&dst, &(const DocColorEntry&)Color(dstKey, u"Blue", 0.7f)));
  // Steps past keys the source already holds, so Blue gets a free one; the search ignores the keys
  // of dst.
  int32_t srcKey = 3;
  while (FindDocColorById(&src, srcKey) >= 0) ++srcKey;
  ASSERT_TRUE(AddDocColor(&src, &(const DocColorEntry&)Color(srcKey, u"Blue", 0.7f)));
  const ColorSpec blueSrc = {{0.7f, 0, 0, 0}, srcKey, 1};
  const ColorSpec blueDst = {{0.7f, 0, 0, 0}, dstKey, 1};
  // The two pens agree in key, name, width and style and differ only in the colour key. Compared
  // before the colours are mapped, they would look different and the merge would add a second pen.
  ASSERT_TRUE(AddPenEntry(&src, &(const PenEntry&)Pen(9, u"BluePen", 0.3f, 1, kNoKey, blueSrc)));
  ASSERT_TRUE(AddPenEntry(&dst, &(const PenEntry&)Pen(9, u"BluePen", 0.3f, 1, kNoKey, blueDst)));
  Objects objs;
  GrObjectHandle o = Polyline({9});
  SetFillSpecSolid(OBJ_FillForWrite(o), &blueSrc);
  objs.Add(o);
  const int32_t pensBefore = CountPens(&dst);
  // The merge rewrites the objects in place: the fill of o goes in with srcKey and comes out with
  // dstKey.
  ASSERT_EQ(MergeDocumentTables(&src, objs.first, &dst), 0);
  EXPECT_EQ(OBJ_Fill(o)->color.reference, dstKey);
  EXPECT_EQ(SegmentPens(o), (std::vector<int32_t>{9}));  // the same pen once colours agree
  EXPECT_EQ(CountPens(&dst), pensBefore);
}

TEST_F(Merge, ScalingChangesAbsoluteSizesOnly) {
  Tables t;
  ASSERT_TRUE(AddPenEntry(&t, &(const PenEntry&)Pen(7, u"Thin", 0.13f)));
  ShadowEntry automatic{};
  automatic.key = 7;
  SetName(automatic.name, u"Auto");
  automatic.width = 0;
  ASSERT_TRUE(AddShadowEntry(&t, &automatic));
  // Scales the tables in place, so the pen's 0.13 reads back as 0.26. Pen and shadow can both have
  // key 7 because keys are looked up per table.
  ScaleDocumentTables(2, &t);
  PenEntry p;
  ASSERT_TRUE(GetPenEntry(&t, 7, &p));
  EXPECT_FLOAT_EQ(p.width, 0.26f);
  ShadowEntry s;
  GetShadowEntry(&t, 7, &s);
  EXPECT_FLOAT_EQ(s.width, 0);
}

// Uses EXPECT because ASSERT needs a function returning void. A missing pen is thus recorded as a
// failure and the test goes on.
float PenWidth(WindowRef w, int32_t key) {
  DocTables t;
  PenEntry p{};
  EXPECT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
  EXPECT_TRUE(GetPenEntry(&t, key, &p));
  return p.width;
}

TEST_F(Merge, LayerMovesBetweenDocumentsWithRenumberedKeys) {
  const WindowRef src = Open();
  const WindowRef dst = Open();
  DocumentRecord* doc = GetDocumentRecord(dst);
  // Both documents have a pen 5, different in each; the object uses the
  // source's.
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(src), &t));
  ASSERT_TRUE(AddPenEntry(&t, &(const PenEntry&)Pen(5, u"Heavy", 0.7f)));
  // One local t serves both documents, so the source's tables must be back in their record before
  // t is filled from the target's.
  SetDocTables(GetDocumentRecord(src), &t);
  ASSERT_TRUE(GetDocTables(doc, &t));
  ASSERT_TRUE(AddPenEntry(&t, &(const PenEntry&)Pen(5, u"Hairline", 0.05f)));
  SetDocTables(doc, &t);

  GrObjectHandle layer = NewLayer(GetDocumentRecord(src), u"Imported");
  ASSERT_TRUE(layer);
  GrObjectHandle line = Polyline({5, 1});
  AddToLayer(layer, line);
  OBJ_Header(line)->id = 1;
  // Confirms that key 5 means the 0.7 pen in the source; the width comparison after the transfer
  // rests on it.
  ASSERT_FLOAT_EQ(PenWidth(src, 5), 0.7f);

  // An object in the target that holds id 1 already.
  GrObjectHandle own = NewLayer(doc, u"Own");  // linked into the document
  GrObjectHandle ownLine = Polyline({1});
  AddToLayer(own, ownLine);
  OBJ_Header(ownLine)->id = 1;

  ASSERT_EQ(TransferObjectsToDocument(GetDocumentRecord(src), GetDocumentRecord(dst), layer), 0);
  GrObjectHandle moved = nullptr;
  // Ends on the last top-level object. The arriving layer is expected there, behind Own.
  for (GrObjectHandle h = GetDocFirstObject(doc); h; h = OBJ_Header(h)->next) moved = h;
  ASSERT_EQ(OBJ_Type(moved), GROBJ_LAYER);
  GrObjectHandle copy = OBJ_FirstChild(moved);
  ASSERT_EQ(OBJ_Type(copy), GROBJ_POLYLINE);
  // Same look: the copy's pen is as wide in the target as it was in the source.
  const int32_t key = SegmentPens(copy)[0];
  // Key 5 is taken in the target by the 0.05 pen, so the copy needs another key, while pen 1 keeps
  // its own.
  EXPECT_NE(key, 5);
  EXPECT_FLOAT_EQ(PenWidth(dst, key), 0.7f);
  EXPECT_FLOAT_EQ(PenWidth(dst, 5), 0.05f);
  EXPECT_EQ(SegmentPens(copy)[1], 1);
  EXPECT_NE(OBJ_Header(copy)->id, OBJ_Header(ownLine)->id);
  // The source is unchanged; the buffer is empty again.
  EXPECT_EQ(SegmentPens(line)[0], 5);
  // Read before TearDown clears the buffer, so it is the transfer itself that must have emptied
  // it.
  EXPECT_EQ(DOC_TransferBuffer()->objects, nullptr);
  EXPECT_EQ(DOC_TransferBuffer()->viewMode3D, 4096);
}

}  // namespace
