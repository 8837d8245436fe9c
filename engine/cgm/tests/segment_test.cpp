// Segments into groups: the objects of a segment become one group, an empty
// segment makes nothing, nested segments nest, a stray END SEGMENT does
// nothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/records/grobject.h"

namespace segment_test {

namespace {

void ReadInto(WindowRef w, const CgmBin& bin) { EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0); }

CgmBytes Line(int x) { return CgmBytes().i16(x).i16(0).i16(x).i16(10); }

}  // namespace

using CgmSegments = CgmDocumentTest;

TEST_F(CgmSegments, SegmentsBecomeGroups) {
  CgmBin bin;
  bin.begin().picture()
      .elem(0, 6, CgmBytes().i16(1))  // three lines that do not continue each other
      .elem(4, 1, Line(0)).elem(4, 1, Line(5)).elem(4, 1, Line(9))
      .elem(0, 7)
      .elem(0, 6, CgmBytes().i16(2)).elem(0, 7)  // empty
      .elem(0, 7)                                // stray
      .elem(0, 6, CgmBytes().i16(3))             // nested
      .elem(4, 1, Line(20))
      .elem(0, 6, CgmBytes().i16(4)).elem(4, 1, Line(30)).elem(0, 7)
      .elem(0, 7)
      .elem(4, 1, Line(40))
      .endPicture()
      .end();
  WindowRef w = Open();
  ReadInto(w, bin);
  auto top = ObjectChain(GetDocFirstObject(GetDocumentRecord(w)));
  ASSERT_EQ(top.size(), 3u);  // newest first: the line, the nested segment, the first segment
  EXPECT_EQ(OBJ_Type(top[0]), GROBJ_POLYLINE);
  ASSERT_EQ(OBJ_Type(top[2]), GROBJ_GROUP);
  EXPECT_EQ(ObjectChain(OBJ_FirstChild(top[2])).size(), 3u);
  ASSERT_EQ(OBJ_Type(top[1]), GROBJ_GROUP);
  auto outer = ObjectChain(OBJ_FirstChild(top[1]));
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(OBJ_Type(outer[0]), GROBJ_GROUP);
  EXPECT_EQ(OBJ_Type(outer[1]), GROBJ_POLYLINE);
  for (GrObjectHandle child : outer) EXPECT_EQ(OBJ_Header(child)->parent, top[1]);
}

TEST_F(CgmSegments, SegmentLeftOpenIsFreed) {
  CgmBin bin;
  bin.begin().picture().elem(0, 6, CgmBytes().i16(1)).elem(4, 1, Line(0));
  WindowRef w = Open();
  {
    CgmMemoryReader reader(bin.bytes);
    reader.rec->window = w;
    ObjDocumentScope scope(GetDocumentRecord(w));
    EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
    EXPECT_TRUE(reader.rec->truncated);
  }
  // The cut metafile's empty picture layer is folded away and the open
  // segment's line freed with it (the sanitizer build sees a leak).
  EXPECT_EQ(GetDocFirstObject(GetDocumentRecord(w)), nullptr);
}

}  // namespace segment_test
