// Hatch style definitions into hatchings: the tile's lines and their
// spacing, replacement by name, and the definitions that are refused because
// they could never finish a tile.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/hatchlib/hatchlib.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace hatch_test {

namespace {

// Millimetre VDC; sizes of the interior style in VDC.
CgmBin Picture() {
  // The picture is left open in its body with metric scaling of factor 1.0, so one VDC is one
  // millimetre. Callers append the elements under test and must then add endPicture() and end()
  // themselves.
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
  return bin;
}

// Lays the parameters out in file order: index, style, the direction numbers, duty cycle, gap
// count, gaps, line types. The count comes from the list itself, so it cannot disagree with the
// gaps. Index -3, style 0, {10, 10, 0, 0}, duty 4 and gaps {1} give -3 0 10 10 0 0 4 1 1 1.
CgmBytes Definition(int index, int style, std::initializer_list<int> dirs, int duty,
                    std::initializer_list<int> gaps) {
  CgmBytes b;
  b.i16(index).i16(style);
  for (int v : dirs) b.i16(v);
  b.i16(duty).i16(static_cast<int>(gaps.size()));
  for (int g : gaps) b.i16(g);
  // Each gap needs a line type after the whole gap list; type 1 is used throughout because these
  // tests look only at geometry.
  for (size_t k = 0; k < gaps.size(); k++) b.i16(1);
  return b;
}

// The end of each line's first segment; its start goes to starts.
std::vector<FloatPoint3D> Lines(const HatchingEntry& e, std::vector<FloatPoint3D>* starts) {
  // Walks the tile's objects as siblings. The result and starts stay parallel, entry k of both
  // describing the same line, provided the caller passes starts in empty.
  std::vector<FloatPoint3D> out;
  for (GrObjectHandle o = OBJ_FirstChild(e.objects); o; o = OBJ_Header(o)->next) {
    out.push_back(OBJ_PathEnd(o, 0));
    starts->push_back(OBJ_PathStart(o));
  }
  return out;
}

}  // namespace

using CgmHatch = CgmDocumentTest;

TEST_F(CgmHatch, DefinitionsBecomeTilesOfEvenlySpacedLines) {
  struct Case {
    const char* name;
    int style;
    std::initializer_list<int> dirs;
    int duty;
    std::initializer_list<int> gaps;
    double spacing;  // distance between neighbouring lines of one direction
  };
  // The expected spacing is the duty cycle times a gap's share of the gap sum: 4 * 1/1 = 4 for a
  // single gap, and 6 * 1/2 = 3 for two equal gaps.
  const Case cases[] = {
      {"45 degrees, one gap", 0, {10, 10, 0, 0}, 4, {1}, 4.0},
      {"horizontal, two equal gaps", 0, {1, 0, 0, 0}, 6, {1, 1}, 3.0},
      {"crossing", 1, {10, 10, -10, 10}, 4, {1}, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a document of its own, since all of them define index -3 and would otherwise
    // find the hatching of the case before.
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(2, 18, Definition(-3, c.style, c.dirs, c.duty, c.gaps)).endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
    DocTables t;
    ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
    // The name carries the index without its sign, so definition -3 is looked up as 3.
    int32_t at = FindHatchingByName(&t, u"CGM_Hatching_3");
    ASSERT_GE(at, 0);
    HatchingEntry e{};
    ASSERT_GE(GetHatchingEntry(&t, static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings))[at].key, &e), 0);
    std::vector<FloatPoint3D> starts;
    auto lines = Lines(e, &starts);
    ASSERT_GE(lines.size(), 3u);
    // Distance of every line of the first direction from the origin along
    // its normal: neighbours lie one spacing apart.
    double dx = c.dirs.begin()[0], dy = c.dirs.begin()[1], len = std::hypot(dx, dy);
    // The unit normal is the direction turned by 90 degrees: (10, 10) gives about (-0.707, 0.707).
    // A point's dot product with it is the same anywhere along one line, so it identifies the line
    // whatever segment the tile cut from it.
    double nx = -dy / len, ny = dx / len;
    std::vector<double> offsets;
    for (size_t k = 0; k < lines.size(); k++) {
      double ex = lines[k].x - starts[k].x, ey = lines[k].y - starts[k].y;
      // A segment of the first direction has almost no extent along the normal. The limit is a
      // thousandth of the segment's own length, so short and long segments are judged alike. In
      // the crossing case a segment along (-10, 10) lies wholly along the normal and is skipped.
      if (std::fabs(ex * nx + ey * ny) > 1e-3 * std::hypot(ex, ey)) continue;  // other direction
      offsets.push_back(starts[k].x * nx + starts[k].y * ny);
    }
    // Sorting makes the test independent of the order in which the tile stores its lines. Two
    // segments on the same line would show up as a spacing of 0 and fail below.
    std::sort(offsets.begin(), offsets.end());
    ASSERT_GE(offsets.size(), 3u);
    for (size_t k = 1; k < offsets.size(); k++) EXPECT_NEAR(offsets[k] - offsets[k - 1], c.spacing, 1e-3);
    // The tile starts at the origin and covers at least 10 mm each way.
    const FloatBounds3D b = OBJ_Bounds(e.objects);
    EXPECT_NEAR(b.minX, 0, 1e-3);
    EXPECT_NEAR(b.minY, 0, 1e-3);
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmHatch, RefusedAndIgnoredDefinitionsMakeNoHatching) {
  struct Case {
    const char* name;
    CgmBytes def;
    int faulty;
  };
  // The first five cases count as one faulty element each, while the last two are passed over
  // without a fault. The positive index is 4 on purpose: if its sign were ignored, it would
  // produce the very name searched for below.
  const Case cases[] = {
      {"duty cycle 0", Definition(-4, 0, {1, 0, 0, 0}, 0, {1}), 1},
      {"negative duty cycle", Definition(-4, 0, {1, 0, 0, 0}, -5, {1}), 1},
      {"gaps of both signs", Definition(-4, 0, {1, 0, 0, 0}, 5, {2, -1}), 1},
      {"all gaps zero", Definition(-4, 0, {1, 0, 0, 0}, 5, {0, 0}), 1},
      {"zero direction", Definition(-4, 0, {0, 0, 0, 0}, 5, {1}), 1},
      {"positive index", Definition(4, 0, {1, 0, 0, 0}, 5, {1}), 0},
      {"style 2", Definition(-4, 2, {1, 0, 0, 0}, 5, {1}), 0},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(2, 18, c.def).endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, c.faulty) << c.name;
    DocTables t;
    ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
    EXPECT_LT(FindHatchingByName(&t, u"CGM_Hatching_4"), 0) << c.name;
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmHatch, ARepeatedIndexReplacesItsHatchingUnderTheSameKey) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(2, 18, Definition(-2, 0, {1, 0, 0, 0}, 4, {1}))
      .elem(2, 18, Definition(-2, 0, {0, 1, 0, 0}, 4, {1}))
      .endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
  // Counts entries by name over the whole table, because a lookup by name would not reveal a
  // second entry left behind by the first definition.
  int same = 0;
  const auto* all = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings));
  for (int32_t k = 0; k < CountHatchings(&t); k++)
    if (std::u16string_view(all[k].name) == u"CGM_Hatching_2") {
      same++;
      std::vector<FloatPoint3D> starts;
      auto lines = Lines(all[k], &starts);
      ASSERT_FALSE(lines.empty());
      // The first definition is horizontal and the second vertical. Equal x at both ends of a line
      // therefore shows that the later tile is the one stored.
      EXPECT_NEAR(lines[0].x, starts[0].x, 1e-3) << "the vertical definition won";
    }
  EXPECT_EQ(same, 1);
}

TEST_F(CgmHatch, PatternTableBecomesATileAt96PixelsPerInch) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  // Pattern size 254 mm square (VDC in mm), a 2 x 2 table of red, green /
  // blue, black cells (indexed colours 2, 3, 4, 1).
  bin.elem(5, 33, CgmBytes().i16(0).i16(254).i16(254).i16(0))
      .elem(5, 32, CgmBytes().i16(7).i16(2).i16(2).i16(0).u8(2).u8(3).u8(4).u8(1))
      .elem(5, 32, CgmBytes().i16(7).i16(1).i16(1).i16(0).u8(2).u8(0))
      .endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
  // Unlike a hatch definition, a second pattern table with index 7 does not replace the first. The
  // plain name still belongs to the 2 x 2 table, and the 1 x 1 table gets the suffixed name.
  int32_t at = FindPatternByName(&t, u"CGM_Pattern7");
  ASSERT_GE(at, 0);
  EXPECT_GE(FindPatternByName(&t, u"CGM_Pattern7_1"), 0) << "a taken name gets a suffix";
  const auto* all = static_cast<const PatternEntry*>(SL_HandleData(t.patterns));
  GrObjectHandle r = all[at].objects;
  ASSERT_EQ(OBJ_Type(r), GROBJ_RASTER);
  PixMapRecord* pm = PM_Record(OBJ_Rec<GrRasterObject>(r)->pixmap);
  ASSERT_NE(pm, nullptr);
  // 254 mm is 10 inches, so 10 * 96 = 960 pixels, and each of the two cells per side covers 480.
  EXPECT_EQ(pm->bounds.right - pm->bounds.left, 960);  // 254 mm at 96 ppi
  EXPECT_EQ(pm->bounds.bottom - pm->bounds.top, 960);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrRasterObject>(r)->hRes, 96);
  auto pixel = [&](int x, int y) {
    // Pixels take four bytes and rows are rowBytes apart. The first byte of a pixel is skipped;
    // red, green and blue follow it.
    const uint8_t* p = PM_GetPixMapBits(OBJ_Rec<GrRasterObject>(r)->pixmap) + y * pm->rowBytes + 4 * x;
    return std::array<int, 3>{p[1], p[2], p[3]};
  };
  // The samples lie 10 pixels in from the corners, well inside the 480-pixel cells. Red at the top
  // left shows that the table's first row becomes the top row of the pixmap.
  EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(950, 10), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pixel(10, 950), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(pixel(950, 950), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(CgmHatch, OversizedPatternIsRefusedBeforeAllocation) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(5, 33, CgmBytes().i16(0).i16(30000).i16(30000).i16(0))
      .elem(5, 32, CgmBytes().i16(1).i16(1).i16(1).i16(0).u8(2).u8(0))
      .endPicture().end();
  // At 96 pixels per inch, 30000 mm comes to about 113386 pixels a side, which would be some 51 GB
  // at four bytes per pixel. A table of a single cell is enough to ask for that, so the size alone
  // must make the element faulty.
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 1);
}

namespace {

// The hatching of a name in the window's document, or a zero entry.
HatchingEntry HatchingNamed(WindowRef w, const char16_t* name) {
  DocTables t;
  HatchingEntry e{};
  if (!GetDocTables(GetDocumentRecord(w), &t)) return e;
  int32_t at = FindHatchingByName(&t, name);
  // This copies the entry but not what its handles refer to: the objects still belong to the
  // document's table, so callers must not delete them or use them after the document is closed.
  // Callers recognise a missing name by null objects.
  if (at >= 0) e = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings))[at];
  return e;
}

// A writer that records what it is asked to emit.
struct Emitted {
  std::vector<std::vector<uint8_t>> elements;
  // The status Record returns for every element; 0 lets the writer go on.
  int failWith = 0;
};
int Record(void* context, int cls, int id, const uint8_t* data, int32_t length) {
  auto* e = static_cast<Emitted*>(context);
  EXPECT_EQ(cls, 2);
  EXPECT_EQ(id, 18);
  // The bytes are copied, so they can be decoded after the writer has returned. Storing comes
  // before the status is returned, so an element that is answered with a failure is still counted.
  e->elements.emplace_back(data, data + length);
  return e->failWith;
}

// A filled rectangle whose fill is the hatching of `key`, as a drawing.
GrObjectHandle HatchedRectangle(int32_t key) {
  const FloatPoint3D corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  GrObjectHandle r = NewRectangleObject(corners, 1, -256);
  FillSpec fill;
  InitFillSpec(&fill);
  fill.kind = kFillHatching;
  // The rectangle refers to its hatching by key alone, so the key must come from the same tables
  // that the writer is given. The caller owns the returned object.
  fill.key = key;
  SetObjectFillSpec(r, &fill);
  return r;
}

CgmHatchDefinition Def(int index, int style, std::array<double, 4> dirs, double duty,
                       std::vector<int32_t> gaps) {
  CgmHatchDefinition d;
  d.index = static_cast<int16_t>(index);
  d.style = static_cast<int16_t>(style);
  std::copy(dirs.begin(), dirs.end(), d.direction);
  d.dutyCycle = duty;
  d.gaps = gaps;
  // Keeps one line type per gap, the pairing the encoded form relies on; a test that wants other
  // types overwrites the list.
  d.lineTypes.assign(gaps.size(), 1);
  return d;
}

}  // namespace

TEST(CgmHatchBuiltIns, ThirteenDefinitionsAndTheirComparison) {
  CgmHatchDefinition d;
  // The built-ins run from -1 to -13, so 0 and -14 test the first index beyond either end.
  EXPECT_FALSE(StandardCgmHatchDefinition(0, &d));
  EXPECT_FALSE(StandardCgmHatchDefinition(-14, &d));
  ASSERT_TRUE(StandardCgmHatchDefinition(-7, &d));
  EXPECT_EQ(d.style, 0);
  EXPECT_DOUBLE_EQ(d.dutyCycle, 70 * 0.0254);
  EXPECT_EQ(d.gaps, (std::vector<int32_t>{3, 7}));
  ASSERT_TRUE(StandardCgmHatchDefinition(-11, &d));
  EXPECT_EQ(d.style, 1);
  EXPECT_EQ((std::array<double, 4>{d.direction[0], d.direction[1], d.direction[2], d.direction[3]}),
            (std::array<double, 4>{10, 10, -10, 10}));
  for (int i = -13; i <= -1; i++) {
    ASSERT_TRUE(StandardCgmHatchDefinition(i, &d));
    EXPECT_TRUE(IsStandardCgmHatchDefinition(d)) << i;
    // Every built-in makes a finite tile.
    EXPECT_EQ(ValidateCgmHatchDefinition(d), kNoErr) << i;
  }
  struct Case {
    const char* name;
    CgmHatchDefinition def;
    bool standard;
  };
  // Directions are compared by where they point, not by length: (0.7071, 0.7071) matches (1, 1),
  // and (-2, 2) is accepted as the second direction of -6. The reversed (-1, -1) counts as
  // different, and a duty cycle 0.02 mm off is already beyond the tolerance.
  const Case cases[] = {
      {"-4 as a unit direction", Def(-4, 0, {0.7071, 0.7071, 0, 0}, 49 * 0.0254, {7}), true},
      {"-4 duty cycle 0.02 off", Def(-4, 0, {1, 1, 0, 0}, 49 * 0.0254 + 0.02, {7}), false},
      {"-4 other gap", Def(-4, 0, {1, 1, 0, 0}, 49 * 0.0254, {6}), false},
      {"-4 opposite direction", Def(-4, 0, {-1, -1, 0, 0}, 49 * 0.0254, {7}), false},
      {"-6 other second direction", Def(-6, 1, {1, 1, 1, 0}, 49 * 0.0254, {7}), false},
      {"-6 crosshatch", Def(-6, 1, {1, 1, -2, 2}, 49 * 0.0254, {7}), true},
      {"-20 has no built-in", Def(-20, 0, {1, 1, 0, 0}, 1, {1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStandardCgmHatchDefinition(c.def), c.standard) << c.name;
}

TEST(CgmHatchBlob, StoredBytesRoundTripAndWrongLengthsAreRefused) {
  CgmHatchDefinition d = Def(-19, 1, {10, 10, -10, 10}, 4.0, {1, 2, 3});
  d.lineTypes = {1, 2, 3};
  std::vector<uint8_t> blob = EncodeCgmHatchDefinition(d);
  // A fixed part of 48 bytes is followed by 8 bytes for each gap with its line type, 72 bytes for
  // three gaps.
  ASSERT_EQ(blob.size(), 48u + 3 * 8);
  EXPECT_EQ(blob[0], 0xED);  // -19, low byte first
  EXPECT_EQ(blob[44], 3);
  CgmHatchDefinition back;
  ASSERT_TRUE(DecodeCgmHatchDefinition(blob.data(), blob.size(), &back));
  EXPECT_EQ(back.index, -19);
  EXPECT_EQ(back.style, 1);
  EXPECT_DOUBLE_EQ(back.direction[2], -10);
  EXPECT_DOUBLE_EQ(back.dutyCycle, 4.0);
  EXPECT_EQ(back.gaps, d.gaps);
  EXPECT_EQ(back.lineTypes, d.lineTypes);
  EXPECT_FALSE(DecodeCgmHatchDefinition(blob.data(), blob.size() - 1, &back));
  // Byte 44 is the low byte of the gap count. Turning 3 into 255 calls for 48 + 255 * 8 = 2088
  // bytes where only 72 exist, so decoding must check the count against the length before reading
  // the lists.
  blob[44] = 0xFF;  // a count the bytes do not hold
  EXPECT_FALSE(DecodeCgmHatchDefinition(blob.data(), blob.size(), &back));
}

TEST_F(CgmHatch, ReadDefinitionsAreWrittenBackByProfile) {
  // Definitions read from a file: -4 as the built-in (in thousandths of an
  // inch: 49 x 0.0254 mm is not a whole VDC, so the file's unit is 0.0254 mm),
  // -5 with 9 lines.
  WindowRef w = Open();
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(0.0254f)).elem(0, 4);
  bin.elem(2, 18, Definition(-4, 0, {10, 10, 0, 0}, 49, {7}))
      .elem(2, 18, Definition(-5, 0, {1, 0, 0, 0}, 90, {1, 1, 1, 1, 1, 1, 1, 1, 1}))
      .endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  HatchingEntry four = HatchingNamed(w, u"CGM_Hatching_4"), five = HatchingNamed(w, u"CGM_Hatching_5");
  ASSERT_NE(four.objects, nullptr);
  ASSERT_NE(five.objects, nullptr);

  CgmHatchDefinition d;
  ASSERT_TRUE(GetHatchingCgmDefinition(four, &d));
  EXPECT_EQ(d.index, -4);
  EXPECT_EQ(d.direction[0], 1);  // a diagonal is written as (1, 1)
  EXPECT_EQ(d.direction[1], 1);
  // 49 units of 0.0254 mm are 1.2446 mm. The tolerance allows for the scale being stored in the
  // file as a 32-bit float.
  EXPECT_NEAR(d.dutyCycle, 49 * 0.0254, 1e-4);

  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
  // Both hatchings have to be used by the drawing, as the writer emits only those it finds in use
  // there.
  GrObjectHandle drawing = HatchedRectangle(four.key);
  PushObject(&drawing, HatchedRectangle(five.key));
  struct Case {
    int16_t profile, version;
    size_t written;
  };
  // Profile 1 gets both definitions, 3 and 18 only the built-in -4, and 9 none. The last case
  // repeats profile 1 with version 2, where nothing is written at all.
  const Case cases[] = {{1, 4, 2}, {3, 4, 1}, {18, 4, 1}, {9, 4, 0}, {1, 2, 0}};
  for (const Case& c : cases) {
    Emitted out;
    CgmHatchWriter writer;
    writer.version = c.version;
    writer.profile = c.profile;
    writer.tables = &t;
    writer.drawing = drawing;
    writer.emitElement = Record;
    writer.context = &out;
    EXPECT_EQ(WriteCgmHatchStyleDefinitions(&writer), kNoErr);
    EXPECT_EQ(out.elements.size(), c.written) << "profile " << c.profile;
    if (!out.elements.empty()) {
      CgmHatchDefinition first;
      ASSERT_TRUE(DecodeCgmHatchDefinition(out.elements[0].data(), out.elements[0].size(), &first));
      EXPECT_EQ(first.index, -4);
      bool mapped = false;
      // The map pairs a hatching's key in the document with the index it was written under.
      for (auto [key, index] : writer.hatchMap) mapped = mapped || (key == four.key && index == -4);
      EXPECT_TRUE(mapped);
    }
  }
  // An emitter failure ends the writing with its status.
  Emitted failing;
  failing.failWith = -50;
  CgmHatchWriter writer;
  writer.tables = &t;
  writer.drawing = drawing;
  writer.emitElement = Record;
  writer.context = &failing;
  EXPECT_EQ(WriteCgmHatchStyleDefinitions(&writer), -50);
  // Two hatchings are in use, so a single recorded element shows that the writer stopped at the
  // first failure.
  EXPECT_EQ(failing.elements.size(), 1u);
  // A hatching the drawing does not use is not written.
  Emitted none;
  writer.context = &none;
  writer.drawing = nullptr;
  EXPECT_EQ(WriteCgmHatchStyleDefinitions(&writer), kNoErr);
  EXPECT_TRUE(none.elements.empty());
  DeleteObjectList(&drawing, false, false, false);
}

TEST_F(CgmHatch, TheLibraryLoadsTheNineteenStandardHatchings) {
  std::u16string folder;
  for (char c : std::string(QOR_TEST_DATA "/../../../../resources/hatchings")) folder += static_cast<char16_t>(c);
  // Clears any reader first, so that the next load fails for want of a reader and not because of
  // the folder, which is the valid one.
  HL_SetLibraryReader(nullptr);
  EXPECT_NE(patternProc(folder.c_str()), kNoErr) << "no reader installed";
  HL_SetLibraryReader([](const char16_t* path, WindowRef w) { return ReadCgmHatchLibrary(path, GetDocumentRecord(w)); });
  std::u16string missing;
  for (char c : Path("")) missing += static_cast<char16_t>(c);
  EXPECT_NE(patternProc(missing.c_str()), kNoErr) << "no library in that folder";
  // The failed loads must leave no standard hatching registered.
  EXPECT_FALSE(HL_HasStandardHatching(1));

  ASSERT_EQ(patternProc(folder.c_str()), kNoErr);
  for (int32_t i = 1; i <= 19; i++) EXPECT_TRUE(HL_HasStandardHatching(i)) << i;
  EXPECT_FALSE(HL_HasStandardHatching(20));
  // The library is loaded into the default tables, not into those of an open document.
  DocTables& global = DOC_Defaults()->tables;
  int32_t count = CountHatchings(&global);
  EXPECT_EQ(count, 19);
  // Hatching 1: horizontal lines 2 mm apart, the tile at the origin, and the
  // definition kept for the writer.
  const auto* all = static_cast<const HatchingEntry*>(SL_HandleData(global.hatchings));
  const HatchingEntry* one = nullptr;
  for (int32_t k = 0; k < count; k++)
    if (std::u16string_view(all[k].name) == u"CGM_Hatching_1") one = &all[k];
  ASSERT_NE(one, nullptr);
  std::vector<FloatPoint3D> starts;
  auto lines = Lines(*one, &starts);
  ASSERT_GE(lines.size(), 5u);
  std::vector<double> ys;
  for (size_t k = 0; k < lines.size(); k++) {
    EXPECT_NEAR(lines[k].y, starts[k].y, 1e-4);
    ys.push_back(starts[k].y);
  }
  std::sort(ys.begin(), ys.end());
  for (size_t k = 1; k < ys.size(); k++) EXPECT_NEAR(ys[k] - ys[k - 1], 2.0, 1e-3);
  EXPECT_NEAR(OBJ_Bounds(one->objects).minY, 0, 1e-3);
  CgmHatchDefinition d;
  ASSERT_TRUE(GetHatchingCgmDefinition(*one, &d));
  EXPECT_EQ(d.index, -1);

  // Loading again keeps one entry per name and the keys.
  int32_t key1 = one->key;
  ASSERT_EQ(patternProc(folder.c_str()), kNoErr);
  EXPECT_EQ(CountHatchings(&global), 19);
  EXPECT_EQ(FindHatchingByKey(&global, key1) >= 0, true);
  // The reader is global state, so it is removed again for the tests that follow.
  HL_SetLibraryReader(nullptr);
}

}  // namespace hatch_test
