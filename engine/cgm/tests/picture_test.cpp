// Pictures into the document: picture layers and selection, the document's
// layers set aside and put back, placement of pictures with reversed
// extents, nominal sizes from the extent, backgrounds, the page, the ATA
// layer escape, picture in picture and the InterCAP layer names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/layers.h"

namespace picture_test {

namespace {

// Reads hand-made bytes into the document of a window; the reader stays
// for looking at its record.
std::unique_ptr<CgmMemoryReader> ReadInto(WindowRef w, const CgmBin& bin,
                                          const CgmReaderOptions& options = {}) {
  auto reader = ReadCgmWithReader(w, bin.bytes, &options);
  EXPECT_EQ(reader->rec->faultyCount, 0);
  return reader;
}

// A picture of metric scale 1 (one VDC unit a millimetre) with an extent
// and one polyline.
void AddPicture(CgmBin* bin, const std::string& name, std::initializer_list<int> extent,
                std::initializer_list<int> line) {
  bin->elem(0, 3, CgmBytes().str(name))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 6, Points(extent))
      .elem(0, 4)
      .elem(4, 1, Points(line))
      .endPicture();
}

std::u16string NameOf(GrObjectHandle layer) {
  return std::u16string(OBJ_Rec<GrLayerObject>(layer)->name);
}

std::vector<GrObjectHandle> Children(GrObjectHandle o) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle c = OBJ_FirstChild(o); c; c = OBJ_Header(c)->next) out.push_back(c);
  return out;
}

GrObjectHandle Layer(WindowRef w, const std::u16string& name) {
  return FindLayerByName(GetDocFirstObject(GetDocumentRecord(w)), name.c_str());
}

FloatPoint3D FirstPoint(GrObjectHandle o) {
  return OBJ_PathStart(o);
}

class CgmPictures : public CgmDocumentTest {
 protected:
  // A window whose document has its standard and background layers.
  static WindowRef OpenWithLayers() {
    WindowRef w = Open();
    AddDefaultLayers(GetDocumentRecord(w));
    return w;
  }
};

}  // namespace

TEST_F(CgmPictures, PicturesMakeLayersAndTheDocumentKeepsItsOwn) {
  const std::string longName(40, 'n');
  CgmBin bin;
  bin.begin();
  AddPicture(&bin, "", {0, 0, 100, 100}, {0, 0, 10, 10});
  AddPicture(&bin, longName, {0, 0, 100, 100}, {20, 20, 30, 30});
  AddPicture(&bin, "third", {0, 0, 100, 100}, {40, 40, 50, 50});
  bin.end();

  WindowRef w = OpenWithLayers();
  ReadInto(w, bin);
  DocumentRecord* doc = GetDocumentRecord(w);
  // Three picture layers, the last one active, then the document's own.
  GrObjectHandle first = Layer(w, u"Picture 1");
  ASSERT_NE(first, nullptr);
  GrObjectHandle second = Layer(w, std::u16string(32, u'n'));
  ASSERT_NE(second, nullptr) << "the name is cut to 32 characters";
  GrObjectHandle third = Layer(w, u"third");
  ASSERT_NE(third, nullptr);
  for (GrObjectHandle l : {first, second, third}) EXPECT_EQ(Children(l).size(), 1u);
  EXPECT_EQ(GetActiveLayer(doc), third);
  ASSERT_NE(GetStandardLayer(doc), nullptr);
  ASSERT_NE(GetBackgroundLayer(doc), nullptr);
  EXPECT_EQ(Children(GetStandardLayer(doc)).size(), 0u);
  EXPECT_EQ(CountLayers(doc), 5);

  // Only the second picture: its one layer is folded into the document's
  // active layer, and the other pictures' elements are dropped.
  CgmReaderOptions only2;
  only2.pictureToImport = 2;
  WindowRef w2 = OpenWithLayers();
  ReadInto(w2, bin, only2);
  DocumentRecord* doc2 = GetDocumentRecord(w2);
  EXPECT_EQ(CountLayers(doc2), 2);
  GrObjectHandle standard = GetStandardLayer(doc2);
  ASSERT_NE(standard, nullptr);
  auto objects = Children(standard);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_FLOAT_EQ(FirstPoint(objects[0]).x, 20);
  EXPECT_EQ(GetActiveLayer(doc2), standard);
}

TEST_F(CgmPictures, ReversedExtentsArePlacedTheRightWayUp) {
  struct Case {
    const char* name;
    std::string picture;
    std::initializer_list<int> extent;
    float x, y;
  } cases[] = {
      {"plain", "p", {0, 0, 100, 100}, 10, 90},
      {"shifted", "p", {50, 20, 150, 120}, -40, 70},
      {"y down", "p", {0, 100, 100, 0}, 10, 10},
      {"x left", "p", {100, 0, 0, 100}, 90, 90},
      {"both", "p", {100, 100, 0, 0}, 90, 10},
      // An unnamed picture's layer is "Picture 1": placed all the same.
      {"y down, unnamed", "", {0, 100, 100, 0}, 10, 10},
      {"both, unnamed", "", {100, 100, 0, 0}, 90, 10},
  };
  for (const Case& c : cases) {
    CgmBin bin;
    bin.begin();
    AddPicture(&bin, c.picture, c.extent, {10, 90, 20, 80});
    bin.end();
    WindowRef w = Open();
    ReadInto(w, bin);
    GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w));
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_NEAR(FirstPoint(o).x, c.x, 1e-3) << c.name;
    EXPECT_NEAR(FirstPoint(o).y, c.y, 1e-3) << c.name;
    CloseDocumentWindow(w);
  }
}

// Two unnamed pictures, y running down, the second with a red background:
// each is placed on its own numbered layer, given its background, and the
// last one becomes the active layer.
TEST_F(CgmPictures, UnnamedPicturesArePlacedOnTheirNumberedLayers) {
  CgmBin bin;
  bin.begin();
  AddPicture(&bin, "", {0, 100, 100, 0}, {10, 90, 20, 80});
  bin.elem(0, 3, CgmBytes().str(""))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 6, Points({0, 50, 100, 0}))
      .elem(2, 7, CgmBytes().u8(255).u8(0).u8(0))
      .elem(0, 4)
      .elem(4, 1, Points({30, 40, 40, 30}))
      .endPicture()
      .end();
  WindowRef w = OpenWithLayers();
  ReadInto(w, bin);
  GrObjectHandle first = Layer(w, u"Picture 1"), second = Layer(w, u"Picture 2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto one = Children(first), two = Children(second);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(FirstPoint(one[0]).y, 10, 1e-3) << "the first picture is the right way up";
  ASSERT_EQ(two.size(), 2u) << "the line and the background behind it";
  EXPECT_NEAR(FirstPoint(two[0]).y, 10, 1e-3) << "the second picture is the right way up";
  EXPECT_EQ(OBJ_Type(two[1]), GROBJ_RECTANGLE);
  // The layer's bounds hold the placed line (y 10 to 20).
  EXPECT_LE(OBJ_Bounds(second).minY, 10.001f);
  EXPECT_GE(OBJ_Bounds(second).maxY, 19.999f);
  EXPECT_EQ(GetActiveLayer(GetDocumentRecord(w)), second);
}

TEST_F(CgmPictures, NominalSizesAndPageFollowTheExtent) {
  struct Case {
    std::initializer_list<int> extent;
    double marker;
    float pageW, pageH;
  } cases[] = {
      {{0, 0, 1000, 500}, 10, 1000, 500},
      {{0, 0, 5, 3}, 0.05, 10, 10},      // a page is at least 10 by 10
      {{0, 300, 200, 0}, 3, 200, 300},   // the larger side, whatever its sign
  };
  for (const Case& c : cases) {
    CgmBin bin;
    bin.begin();
    AddPicture(&bin, "p", c.extent, {0, 0, 1, 1});
    bin.end();
    WindowRef w = Open();
    auto reader = ReadInto(w, bin);
    EXPECT_NEAR(reader->rec->nominalMarkerSize, c.marker, 1e-9);
    EXPECT_NEAR(reader->rec->nominalLineWidth, c.marker / 10, 1e-9);
    WindowPrefs prefs{};
    ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(w), &prefs));
    EXPECT_FLOAT_EQ(prefs.extentX, c.pageW);
    EXPECT_FLOAT_EQ(prefs.extentY, c.pageH);
    CloseDocumentWindow(w);
  }
}

// A picture in abstract units (no SCALING MODE, so VDC has no size) fits
// the new document's drawing area, an A4 page turned to the picture's own
// orientation, instead of one millimetre per VDC unit: clip art of 32767
// units is no 33-metre drawing.
TEST_F(CgmPictures, AbstractPicturesFitTheDrawingArea) {
  struct Case {
    std::initializer_list<int> extent;
    float pageW, pageH;
  } cases[] = {
      {{0, 0, 32767, 23660}, 32767 * 210.0f / 23660, 210},  // landscape, height limits
      {{0, 0, 32767, 16000}, 297, 16000 * 297.0f / 32767},   // wide, width limits
      {{0, 0, 1000, 2000}, 148.5f, 297},                      // portrait: the area turns
  };
  for (const Case& c : cases) {
    CgmBin bin;
    bin.begin().elem(0, 3, CgmBytes().str("p")).elem(2, 6, Points(c.extent)).elem(0, 4)
        .elem(4, 1, Points({0, 0, 1000, 1000})).endPicture().end();
    WindowRef w = Open();
    ReadInto(w, bin);
    WindowPrefs prefs{};
    ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(w), &prefs));
    EXPECT_NEAR(prefs.extentX, c.pageW, 0.01);
    EXPECT_NEAR(prefs.extentY, c.pageH, 0.01);
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmPictures, ColouredBackgroundsGoBehindThePicture) {
  struct Case {
    const char* name;
    int r, g, b;
    bool rectangle;
  } cases[] = {{"red", 255, 0, 0, true}, {"white", 255, 255, 255, false}, {"black", 0, 0, 0, false}};
  for (const Case& c : cases) {
    CgmBin bin;
    bin.begin().elem(0, 3, CgmBytes().str("p"))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
        .elem(2, 6, Points({0, 0, 100, 50}))
        .elem(2, 7, CgmBytes().u8(c.r).u8(c.g).u8(c.b))
        .elem(0, 4)
        .elem(4, 1, Points({10, 10, 20, 20}))
        .endPicture()
        .end();
    WindowRef w = OpenWithLayers();
    // The background also becomes the animated background of the
    // document's root: opacity -1 when it is drawn, 0 when not.
    static struct {
      GrObjectHandle root;
      uint16_t rgb[3];
      float opacity;
      int calls;
    } seen;
    seen = {};
    const CgmSequenceSeam saved = *CGM_SequenceSeam();
    CgmSequenceSeam seam = saved;
    seam.setRootBackground = [](GrObjectHandle root, const uint16_t rgb[3], float opacity) {
      seen.root = root;
      std::copy(rgb, rgb + 3, seen.rgb);
      seen.opacity = opacity;
      ++seen.calls;
      return true;
    };
    CGM_SetSequenceSeam(&seam);
    ReadInto(w, bin);
    CGM_SetSequenceSeam(&saved);
    EXPECT_EQ(seen.calls, 1) << c.name;
    EXPECT_EQ(seen.root, GetDocRootObject(GetDocumentRecord(w))) << c.name;
    EXPECT_EQ(seen.rgb[0], c.r) << c.name;
    EXPECT_EQ(seen.rgb[1], c.g) << c.name;
    EXPECT_EQ(seen.rgb[2], c.b) << c.name;
    EXPECT_EQ(seen.opacity, c.rectangle ? -1.0f : 0.0f) << c.name;
    GrObjectHandle standard = GetStandardLayer(GetDocumentRecord(w));
    auto objects = Children(standard);
    ASSERT_EQ(objects.size(), c.rectangle ? 2u : 1u) << c.name;
    if (c.rectangle) {
      // The rectangle of the extent comes last: it is drawn first.
      GrObjectHandle rect = objects.back();
      EXPECT_EQ(OBJ_Type(rect), GROBJ_RECTANGLE) << c.name;
      EXPECT_FLOAT_EQ(OBJ_Bounds(rect).maxX, 100) << c.name;
      EXPECT_FLOAT_EQ(OBJ_Bounds(rect).maxY, 50) << c.name;
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmPictures, AtaLayerEscapeOnlyInThatProfile) {
  // ESCAPE -4000 with a record of one integer: layer number 7.
  CgmBytes sdr;
  sdr.u8(6).i16(6).i16(1).i16(7);
  CgmBytes sdr8;
  sdr8.u8(6).i16(6).i16(1).i16(8);
  auto metafile = [&](const std::string& description, bool second) {
    CgmBin bin;
    bin.begin().description(description).elem(0, 3, CgmBytes().str("p")).elem(0, 4)
        .elem(6, 1, CgmBytes().i16(-4000).append(sdr))
        .elem(4, 1, Points({0, 0, 10, 10}));
    if (second) bin.elem(6, 1, CgmBytes().i16(-4000).append(sdr8)).elem(4, 1, Points({5, 5, 9, 9}));
    bin.endPicture().end();
    return bin;
  };
  // The picture's layer, left empty, goes; the ATA layers keep their lines.
  WindowRef w = OpenWithLayers();
  ReadInto(w, metafile("ATA GRAPHICS.GREXCHANGE 2.4", true));
  GrObjectHandle ata = Layer(w, u"ATA_Layer_7");
  ASSERT_NE(ata, nullptr);
  EXPECT_EQ(Children(ata).size(), 1u);
  ASSERT_NE(Layer(w, u"ATA_Layer_8"), nullptr);
  EXPECT_EQ(Children(Layer(w, u"ATA_Layer_8")).size(), 1u);
  EXPECT_EQ(Layer(w, u"p"), nullptr);
  EXPECT_EQ(CountLayers(GetDocumentRecord(w)), 4);

  // A single ATA layer is folded into the document's active layer, like a
  // single picture layer.
  WindowRef one = OpenWithLayers();
  ReadInto(one, metafile("ATA GRAPHICS.GREXCHANGE 2.4", false));
  EXPECT_EQ(Layer(one, u"ATA_Layer_7"), nullptr);
  EXPECT_EQ(Layer(one, u"p"), nullptr);
  EXPECT_EQ(Children(GetStandardLayer(GetDocumentRecord(one))).size(), 1u);

  WindowRef other = OpenWithLayers();
  ReadInto(other, metafile("some other writer", true));
  EXPECT_EQ(Layer(other, u"ATA_Layer_7"), nullptr);
}

TEST_F(CgmPictures, PictureInPictureOnlyFromItsWriters) {
  // ESCAPE 22: a record of the mode (type 5, one value) and a colour index
  // (type 2, one value).
  CgmBytes record;
  record.u8(11).i16(5).i16(1).i16(1).i16(2).i16(1).u8(3);
  for (const char* description : {"ProfileId:WebCGM", "some other writer"}) {
    CgmBin bin;
    bin.begin().description(description).picture()
        .elem(6, 1, CgmBytes().i16(22).append(record))
        .endPicture()
        .end();
    WindowRef w = Open();
    auto reader = ReadInto(w, bin);
    bool web = std::string(description).find("WebCGM") != std::string::npos;
    EXPECT_EQ(reader->rec->transparentCellOn, web ? 1 : -1) << description;
    EXPECT_EQ(reader->rec->transparentCellRawIndex, web ? 3 : -1) << description;
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmPictures, InterCapApplicationDataNamesTheLayer) {
  CgmBin bin;
  bin.begin().description("InterCAP CGM version 7").picture()
      .elem(7, 2, CgmBytes().i16(-5138).str("Wiring"))
      .elem(4, 1, Points({0, 0, 10, 10}))
      .endPicture()
      .end();
  WindowRef w = OpenWithLayers();
  auto reader = ReadInto(w, bin);
  EXPECT_EQ(reader->rec->currentLayerName, u"Wiring");
  GrObjectHandle layer = Layer(w, u"Wiring");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(GetActiveLayer(GetDocumentRecord(w)), layer);
}

// The import looks its layers up by name: pictures that come back to a
// layer, a layer of the document's own name taken back, and layers that
// repeat a name keep the order, contents and active layer a walk of the
// list gives.
TEST_F(CgmPictures, LayersFoundAgainByNameKeepTheirOrderAndContents) {
  CgmBin bin;
  bin.begin();
  AddPicture(&bin, "a", {0, 0, 100, 100}, {0, 0, 1, 1});
  AddPicture(&bin, "b", {0, 0, 100, 100}, {0, 0, 2, 2});
  AddPicture(&bin, "a", {0, 0, 100, 100}, {0, 0, 3, 3});
  AddPicture(&bin, "Standard layer", {0, 0, 100, 100}, {0, 0, 4, 4});
  AddPicture(&bin, "c", {0, 0, 100, 100}, {0, 0, 5, 5});
  AddPicture(&bin, "b", {0, 0, 100, 100}, {0, 0, 6, 6});
  bin.end();
  WindowRef w = OpenWithLayers();
  DocumentRecord* doc = GetDocumentRecord(w);
  ReadInto(w, bin);
  std::vector<std::pair<std::u16string, size_t>> layers;
  for (GrObjectHandle l = GetDocFirstObject(doc); l; l = OBJ_Header(l)->next)
    layers.emplace_back(NameOf(l), Children(l).size());
  const std::vector<std::pair<std::u16string, size_t>> want = {
      {u"a", 2}, {u"Standard layer", 1}, {u"c", 1}, {u"b", 2}, {u"Background", 0}};
  EXPECT_EQ(layers, want);
  EXPECT_EQ(GetActiveLayer(doc), Layer(w, u"b"));
  int active = 0;
  for (GrObjectHandle l = GetDocFirstObject(doc); l; l = OBJ_Header(l)->next)
    active += OBJ_Rec<GrLayerObject>(l)->active;
  EXPECT_EQ(active, 1);
}

// The background goes behind the object placed first; the end of the
// layer the placing remembered is used only while it still ends the layer.
TEST_F(CgmPictures, TheRememberedLayerEndIsCheckedBeforeUse) {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 6, Points({0, 0, 100, 50}))
      .elem(2, 7, CgmBytes().u8(255).u8(0).u8(0))
      .elem(0, 4)
      .elem(4, 1, Points({10, 10, 20, 20}))
      .elem(4, 1, Points({40, 10, 50, 20}))
      .elem(4, 1, Points({70, 10, 80, 20}))
      .endPicture()
      .end();
  WindowRef w = OpenWithLayers();
  auto reader = ReadInto(w, bin);
  GrObjectHandle standard = GetStandardLayer(GetDocumentRecord(w));
  auto objects = Children(standard);
  ASSERT_EQ(objects.size(), 4u) << "three lines and the background";
  EXPECT_NEAR(FirstPoint(objects[2]).x, 10, 1e-3) << "the first line stays behind the others";
  EXPECT_EQ(OBJ_Type(objects[3]), GROBJ_RECTANGLE) << "the background behind the first line";

  CgmReaderRecord* rec = reader->rec;
  const FloatPoint3D corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct Case {
    const char* what;
    GrObjectHandle hint, owner;
  } cases[] = {
      {"the end itself", objects[3], standard},
      {"a member before the end", objects[1], standard},
      {"another layer's end", objects[3], Layer(w, u"Background")},
      {"no hint", nullptr, standard},
  };
  for (const Case& c : cases) {
    rec->layerTail = c.hint;
    rec->layerTailOwner = c.owner;
    EXPECT_EQ(CgmLayerTail(rec, standard), objects[3]) << c.what;
  }
  // An object disposed since: its handle reads as empty, never as a member.
  GrObjectHandle stale = NewRectangleObject(corners, 1, -256);
  DeleteObjectList(&stale, false, false, false);
  rec->layerTail = stale;
  rec->layerTailOwner = standard;
  EXPECT_EQ(CgmLayerTail(rec, standard), objects[3]) << "a disposed hint";
  CloseDocumentWindow(w);
}

}  // namespace picture_test
