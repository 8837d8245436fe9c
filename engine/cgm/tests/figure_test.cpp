// Figures and compound lines: open pieces chained into one path with
// connecting segments (invisible, or the edge after CONNECTING EDGE), the
// path closed at the end, closed primitives as pieces of their own, nested
// BEGIN elements ignored.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/records/grobject.h"

namespace figure_test {

namespace {

void ReadInto(WindowRef w, const CgmBin& bin) { EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0); }

std::vector<GrObjectHandle> Objects(WindowRef w) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) out.push_back(o);
  return out;
}

// A picture of metric scale 1 with visible edges of 0.5 mm.
CgmBin Picture() {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 5, CgmBytes().i16(3))
      .elem(0, 4)
      .elem(5, 30, CgmBytes().i16(1))
      .elem(5, 28, CgmBytes().fixed(0.5));
  return bin;
}

struct Node {
  float x, y;
  bool visible;
};

std::vector<Node> Nodes(GrObjectHandle path) {
  std::vector<Node> out;
  const auto* n = static_cast<const BezierNode*>(GetObjectPoints(path));
  for (int32_t k = 0; k < OBJ_PointCount(path); k++)
    out.push_back({n[k].end.x, n[k].end.y, n[k].style.pen != -256});
  return out;
}

}  // namespace

using CgmFigures = CgmDocumentTest;

TEST_F(CgmFigures, OpenPiecesChainIntoOneClosedPath) {
  struct Case {
    const char* name;
    bool connectingEdge;
  } cases[] = {{"invisible link", false}, {"connecting edge", true}};
  for (const Case& c : cases) {
    CgmBin bin = Picture();
    bin.elem(0, 8).elem(4, 1, Points({0, 0, 10, 0}));
    if (c.connectingEdge) bin.elem(4, 21);
    bin.elem(4, 1, Points({20, 0, 30, 0})).elem(0, 9).endPicture().end();
    WindowRef w = Open();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u) << c.name;
    ASSERT_EQ(OBJ_Type(objects[0]), GROBJ_BEZIER) << c.name;
    auto nodes = Nodes(objects[0]);
    ASSERT_EQ(nodes.size(), 4u) << c.name;
    const Node want[] = {{10, 0, true}, {20, 0, c.connectingEdge}, {30, 0, true}, {0, 0, false}};
    for (size_t k = 0; k < 4; k++) {
      EXPECT_NEAR(nodes[k].x, want[k].x, 1e-4) << c.name << " node " << k;
      EXPECT_NEAR(nodes[k].y, want[k].y, 1e-4) << c.name << " node " << k;
      // The closing segment is invisible again: the flag served one link.
      EXPECT_EQ(nodes[k].visible, want[k].visible) << c.name << " node " << k;
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmFigures, ClosedPiecesAndNesting) {
  // A circle inside a figure closes the open piece and joins as a piece of
  // its own: one object in the end.
  CgmBin bin = Picture();
  bin.elem(0, 8)
      .elem(4, 1, Points({0, 0, 10, 0, 10, 10}))
      .elem(4, 12, Points({50, 50}).i16(5))
      .elem(0, 9)
      .endPicture()
      .end();
  WindowRef w = Open();
  ReadInto(w, bin);
  EXPECT_EQ(Objects(w).size(), 1u);

  // BEGIN FIGURE inside a compound line is ignored, and so is its END: the
  // compound line holds both polylines, without a closing segment back.
  CgmBin nested = Picture();
  nested.elem(0, 15)
      .elem(4, 1, Points({0, 0, 10, 0}))
      .elem(0, 8)
      .elem(4, 1, Points({10, 0, 10, 10}))
      .elem(0, 9)
      .elem(0, 16)
      .endPicture()
      .end();
  WindowRef w2 = Open();
  ReadInto(w2, nested);
  auto objects = Objects(w2);
  ASSERT_EQ(objects.size(), 1u);
  auto nodes = Nodes(objects[0]);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NEAR(nodes[1].x, 10, 1e-4);
  EXPECT_NEAR(nodes[1].y, 10, 1e-4);
}

// A compound text path is collected like a compound line and kept for the
// text along it, not drawn; END COMPOUND LINE does not end it, and a second
// one replaces the first.
TEST_F(CgmFigures, CompoundTextPathIsKeptNotDrawn) {
  CgmBin bin = Picture();
  bin.elem(0, 17)
      .elem(4, 1, Points({0, 0, 10, 0}))
      .elem(0, 16)  // not this path's end
      .elem(4, 1, Points({10, 0, 10, 10}))
      .elem(0, 18);
  bin.elem(0, 17).elem(4, 1, Points({0, 0, 5, 5})).elem(4, 1, Points({20, 0, 30, 0})).elem(0, 18)
      .endPicture().end();
  WindowRef w = Open();
  auto reader = ReadCgmWithReader(w, bin.bytes);
  EXPECT_EQ(reader->rec->faultyCount, 0);
  EXPECT_TRUE(Objects(w).empty());
  GrObjectHandle path = reader->rec->compoundTextPath;
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(OBJ_Type(path), GROBJ_BEZIER);
  // The second path: its two pieces, the invisible link between them, and
  // no segment back to the start.
  auto nodes = Nodes(path);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes[0].visible);
  EXPECT_FALSE(nodes[1].visible);
  EXPECT_FLOAT_EQ(nodes[2].x, 30);
  EXPECT_FLOAT_EQ(nodes[2].y, 0);
}

// Structures that cross a figure. The first case is a 52-byte file that made
// END FIGURE join a group as if it were a path (a heap over-read): a segment
// holding a line is opened, a figure begins, the segment ends inside it.
TEST_F(CgmFigures, StructuresThatCrossAFigureDoNotBecomePieces) {
  const std::vector<uint8_t> crossing = {
      0x00, 0x22, 0x01, 0x74,                          // BEGIN METAFILE "t"
      0x10, 0x22, 0x00, 0x04,                          // METAFILE VERSION 4
      0x00, 0x62, 0x01, 0x70, 0x00, 0x80,              // BEGIN PICTURE "p", BODY
      0x30, 0xc2, 0x00, 0x00,                          // CLIP INDICATOR off
      0x00, 0xc2, 0x00, 0x01,                          // BEGIN SEGMENT 1
      0x40, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x0a,  // POLYLINE
      0x01, 0x00,                                      // BEGIN FIGURE
      0x00, 0xe0,                                      // END SEGMENT, inside it
      0x40, 0x28, 0x00, 0x14, 0x00, 0x00, 0x00, 0x1e, 0x00, 0x0a,  // POLYLINE
      0x01, 0x20,                                      // END FIGURE
      0x00, 0xa0, 0x00, 0x40};                         // END PICTURE, METAFILE
  ASSERT_EQ(crossing.size(), 52u);

  auto aps = [](CgmBin& b, const char* id) {
    b.elem(0, 21, CgmBytes().str(id).str("grobject").i16(0)).elem(0, 22);
  };
  const CgmBytes off = CgmBytes().i16(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* shape;  // the document's tree (its one picture layer folded away)
    int faulty;
  } cases[] = {
      // The END SEGMENT inside is refused; the segment never ends, so what
      // it holds (the line, then the figure's path) goes with it.
      {"segment ends inside the figure", crossing, "", 1},
      // A segment that began inside the figure is closed with it (it holds
      // nothing: the figure took the line); the END SEGMENT after is stray.
      {"figure ends inside a segment",
       Picture().elem(3, 6, off).elem(0, 8).elem(0, 6, CgmBytes().i16(1))
           .elem(4, 1, Points({0, 0, 10, 0})).elem(0, 9).elem(0, 7).endPicture().end().bytes,
       "bezier\n", 0},
      // The structure's END inside the figure is refused and its END after
      // the figure closes it round both the line and the figure's path.
      {"structure ends inside the figure",
       [&] {
         CgmBin b = Picture();
         b.elem(3, 6, off);
         aps(b, "o1");
         b.elem(4, 1, Points({0, 0, 10, 0})).elem(0, 8).elem(0, 23)
             .elem(4, 1, Points({20, 0, 30, 0})).elem(0, 9).elem(0, 23).endPicture().end();
         return b.bytes;
       }(),
       "group\n  bezier\n  polyline\n", 1},
      // With clipping on, the clip group open round the figure stays open
      // while CLIP INDICATOR turns clipping off inside it.
      {"clip group ends inside the figure",
       Picture().elem(0, 8).elem(4, 1, Points({0, 0, 10, 0})).elem(3, 6, off)
           .elem(4, 1, Points({20, 0, 30, 0})).elem(0, 9).endPicture().end().bytes,
       "bezier\n", 0},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmReadResult r = ReadCgmInto(w, c.bytes);
    EXPECT_EQ(r.faulty, c.faulty) << c.name;
    EXPECT_EQ(DocTreeShape(w), c.shape) << c.name;
    CloseDocumentWindow(w);
  }
}

}  // namespace figure_test
