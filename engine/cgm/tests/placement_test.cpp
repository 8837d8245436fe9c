// What depends on the writer's converter version (placement of pictures at
// their end, attributes carried from one picture to the next), the
// document's own layers while a metafile is read into it, and a RECTANGLE
// that gives a view context its area.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmpicture.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"

namespace placement_test {

namespace {

std::unique_ptr<CgmMemoryReader> ReadInto(WindowRef w, const CgmBin& bin) {
  auto reader = ReadCgmWithReader(w, bin.bytes);
  EXPECT_EQ(reader->rec->faultyCount, 0);
  return reader;
}

// Every object of the document, layers walked into.
void Collect(GrObjectHandle first, std::vector<GrObjectHandle>* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_LAYER) Collect(OBJ_FirstChild(o), out);
    else out->push_back(o);
  }
}

double PenWidth(WindowRef w, GrObjectHandle line) {
  DocTables t;
  PenEntry pen;
  if (!GetDocTables(GetDocumentRecord(w), &t) || !GetPenEntry(&t, OBJ_SegStyle(line, 0).pen, &pen)) return -1;
  return pen.width;
}

std::u16string InfoText(Handle info, void (*get)(char16_t*, Handle, int32_t)) {
  char16_t buf[256] = {};
  get(buf, info, 255);
  return buf;
}

}  // namespace

using CgmWriterRules = CgmDocumentTest;

// One fixture per branch of each converter-version threshold.
TEST_F(CgmWriterRules, ConverterVersionThresholds) {
  struct Case {
    const char* name;
    const char* description;
    float lineY;         // where a line drawn at y = 90 under a downward extent ends up
    double secondWidth;  // the line width of picture 2 after picture 1 set 2 mm
  } cases[] = {
      // Pictures are placed (mirrored the right way up) before converter 1.35.
      {"own 1.34", "QorDraw CGM Filter 1.34", 10, 2},
      {"own 1.35", "QorDraw CGM Filter 1.35", 90, 2},
      // Attributes carry over from picture to picture before converter 2.05.
      {"own 2.04", "QorDraw CGM Filter 2.04", 90, 2},
      {"own 2.05", "QorDraw CGM Filter 2.05", 90, -1},
      {"other writer", "another program", 10, -1},
  };
  for (const Case& c : cases) {
    CgmBin bin;
    bin.begin().description(c.description);
    for (int picture = 1; picture <= 2; picture++) {
      bin.elem(0, 3, CgmBytes().str("p" + std::to_string(picture)))
          .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
          .elem(2, 3, CgmBytes().i16(3))
          .elem(2, 6, Points({0, 100, 100, 0}))
          .elem(0, 4);
      if (picture == 1) bin.elem(5, 3, CgmBytes().fixed(2));
      bin.elem(4, 1, Points({10 * picture, 90, 10 * picture + 5, 90})).endPicture();
    }
    bin.end();
    WindowRef w = Open();
    ReadInto(w, bin);
    std::vector<GrObjectHandle> objects;
    Collect(GetDocFirstObject(GetDocumentRecord(w)), &objects);
    ASSERT_EQ(objects.size(), 2u) << c.name;
    GrObjectHandle second = nullptr;
    for (GrObjectHandle o : objects) {
      EXPECT_NEAR(OBJ_PathStart(o).y, c.lineY, 1e-3) << c.name;
      if (std::fabs(OBJ_PathStart(o).x - 20) < 1e-3 ||
          std::fabs(OBJ_PathStart(o).x - 80) < 1e-3)
        second = o;
    }
    ASSERT_NE(second, nullptr) << c.name;
    if (c.secondWidth > 0)
      EXPECT_NEAR(PenWidth(w, second), c.secondWidth, 1e-4) << c.name;
    else
      EXPECT_GT(std::fabs(PenWidth(w, second) - 2), 0.01) << c.name;
    CloseDocumentWindow(w);
  }
}

// An ATA layer holds objects of any picture: they are placed as they come,
// by the extent of their own picture, while the picture's layer is placed
// whole at its end.
TEST_F(CgmWriterRules, ObjectsOnAtaLayersArePlacedAsTheyCome) {
  CgmBytes ata;  // ESCAPE -4000 with the layer number 7
  ata.i16(-4000).u8(6).i16(6).i16(1).i16(7);
  CgmBin bin;
  bin.begin().description("ATA GRAPHICS.GREXCHANGE 2.4");
  for (int picture = 1; picture <= 2; picture++) {
    int x0 = picture == 1 ? 50 : 200;
    bin.elem(0, 3, CgmBytes().str("p" + std::to_string(picture)))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
        .elem(2, 6, Points({x0, 20, x0 + 100, 120}))
        .elem(0, 4)
        .elem(4, 1, Points({x0 + 10, 30, x0 + 10, 40}))  // on the picture's layer
        .elem(6, 1, ata)
        .elem(4, 1, Points({x0 + 20, 30, x0 + 20, 40}))  // on the ATA layer
        .endPicture();
  }
  bin.end();
  WindowRef w = Open();
  ReadInto(w, bin);
  std::vector<GrObjectHandle> objects;
  Collect(GetDocFirstObject(GetDocumentRecord(w)), &objects);
  ASSERT_EQ(objects.size(), 4u);
  for (GrObjectHandle o : objects) {
    const FloatPoint3D& p = OBJ_PathStart(o);
    EXPECT_TRUE(std::fabs(p.x - 10) < 1e-3 || std::fabs(p.x - 20) < 1e-3) << p.x;
    EXPECT_NEAR(p.y, 10, 1e-3);
  }
}

// The document keeps the metafile's name; every picture starts with the
// background of colour index 0 (white here: none of its own), whatever the
// picture before set.
// The InterCAP writer's named layer takes the objects after its name, each
// placed by its picture's extent as it comes.
TEST_F(CgmWriterRules, InterCapObjectsOnTheirNamedLayerArePlaced) {
  CgmBin bin;
  bin.begin().description("InterCAP CGM version 7").elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 6, Points({50, 20, 150, 120}))
      .elem(0, 4)
      .elem(7, 2, CgmBytes().i16(-5138).str("Wiring"))
      .elem(4, 1, Points({60, 30, 60, 40}))
      .endPicture()
      .end();
  WindowRef w = Open();
  ReadInto(w, bin);
  GrObjectHandle layer = FindLayerByName(GetDocFirstObject(GetDocumentRecord(w)), u"Wiring");
  ASSERT_NE(layer, nullptr);
  GrObjectHandle line = OBJ_FirstChild(layer);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(OBJ_Header(line)->next, nullptr);
  EXPECT_NEAR(OBJ_PathStart(line).x, 10, 1e-3);
  EXPECT_NEAR(OBJ_PathStart(line).y, 10, 1e-3);
}

TEST_F(CgmWriterRules, MetafileNameAndEachPicturesBackground) {
  CgmBin bin;
  bin.begin("Zeichnung");
  for (int picture = 1; picture <= 2; picture++) {
    bin.elem(0, 3, CgmBytes().str("p" + std::to_string(picture)))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
        .elem(2, 6, Points({0, 0, 100, 50}));
    if (picture == 1) bin.elem(2, 7, CgmBytes().u8(255).u8(0).u8(0));
    bin.elem(0, 4).elem(4, 1, Points({10, 10, 20, 20})).endPicture();
  }
  bin.end();
  WindowRef w = Open();
  ReadInto(w, bin);
  DocumentRecord* doc = GetDocumentRecord(w);
  ASSERT_NE(doc->metafileName, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(doc->metafileName))),
            u"Zeichnung");
  auto count = [&](const char16_t* name) {
    GrObjectHandle layer = FindLayerByName(GetDocFirstObject(doc), name);
    int n = 0;
    for (GrObjectHandle o = layer ? OBJ_FirstChild(layer) : nullptr; o; o = OBJ_Header(o)->next) n++;
    return n;
  };
  EXPECT_EQ(count(u"p1"), 2);  // the line and the red background
  EXPECT_EQ(count(u"p2"), 1);
}

TEST_F(CgmWriterRules, DocumentLayersComeBackAsKeptLayers) {
  WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  AddDefaultLayers(doc);
  // A layer the document described itself keeps its description.
  GrObjectHandle background = GetBackgroundLayer(doc);
  ASSERT_NE(background, nullptr);
  Handle own = nullptr;
  ASSERT_EQ(NewObjectInfo(&own), 0);
  ASSERT_EQ(SetObjectInfoId(own, u"mine"), 0);
  OBJ_SetInfo(background, own);

  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("drawing")).elem(0, 4)
      .elem(4, 1, Points({0, 0, 10, 10})).endPicture()
      .elem(0, 3, CgmBytes().str("second")).elem(0, 4)
      .elem(4, 1, Points({0, 0, 10, 10})).endPicture().end();
  ReadInto(w, bin);

  GrObjectHandle standard = GetStandardLayer(doc);
  ASSERT_NE(standard, nullptr);
  Handle info = OBJ_Info(standard);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(InfoText(info, GetObjectInfoType), u"layer");
  EXPECT_EQ(InfoText(info, GetObjectInfoName), std::u16string(OBJ_Rec<GrLayerObject>(standard)->name));
  EXPECT_EQ(InfoText(info, GetObjectInfoId), u"AUTOID_" + [&] {
    std::u16string n;
    for (char ch : std::to_string(OBJ_Header(standard)->id)) n.push_back(ch);
    return n;
  }());
  EXPECT_NE(INFO_Header(info)->hotspotFlags & kKeptLayerFlag, 0);
  ASSERT_EQ(OBJ_Info(background), own);
  EXPECT_EQ(InfoText(own, GetObjectInfoId), u"mine");
  EXPECT_NE(INFO_Header(own)->hotspotFlags & kKeptLayerFlag, 0);
  // The pictures' own layers are not marked.
  GrObjectHandle picture = FindLayerByName(GetDocFirstObject(doc), u"drawing");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(OBJ_Info(picture), nullptr);
}

namespace {

std::vector<ViewContextRecord>* gViews = nullptr;

}  // namespace

TEST_F(CgmWriterRules, RectangleInAViewContextIsItsArea) {
  std::vector<ViewContextRecord> views;
  gViews = &views;
  CgmApsSeam seam{nullptr, [](CgmReaderRecord*, const ViewContextRecord& r) {
                    gViews->push_back(r);
                    return 0;
                  }};
  seam.encodeLink = CGM_ApsSeam()->encodeLink;
  CGM_SetApsSeam(&seam);
  CgmBytes name;
  name.str("name");
  CgmBytes sdr;
  sdr.i16(14).i16(1).str("Detail");  // one string member
  name.u8(static_cast<uint32_t>(sdr.b.size())).append(sdr);
  CgmBin bin;
  bin.begin().version(4).elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4)
      .elem(0, 21, CgmBytes().str("QorVP1").str("grobject").i16(0))
      .elem(9, 1, name)
      .elem(0, 22)
      .elem(4, 11, Points({30, 40, 10, 20}))
      .elem(0, 23)
      .endPicture().end();
  WindowRef w = Open();
  ReadInto(w, bin);
  CGM_SetApsSeam(nullptr);
  gViews = nullptr;
  std::vector<GrObjectHandle> objects;
  Collect(GetDocFirstObject(GetDocumentRecord(w)), &objects);
  EXPECT_TRUE(objects.empty()) << "the rectangle draws nothing";
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].keyName, u"Detail");
  EXPECT_FLOAT_EQ(views[0].rect.minX, 10);
  EXPECT_FLOAT_EQ(views[0].rect.minY, 20);
  EXPECT_FLOAT_EQ(views[0].rect.maxX, 30);
  EXPECT_FLOAT_EQ(views[0].rect.maxY, 40);
}

}  // namespace placement_test
