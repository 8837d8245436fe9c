// The interpreter: element switches, writer detection, precisions and the
// document scale, and the attribute state turned into document resources.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Reads the bytes to the end with an optional target window; the record
// stays for inspection.
struct Read {
  // Kept as a member so that the record, and the attribute state the tests inspect, live as long
  // as the Read object.
  CgmMemoryReader reader;
  int status;
  // The defaults leave every switch bit set and give no document. Window and switches go into the
  // record before the read starts, since handlers consult them while elements are carried out.
  Read(const CgmBin& bin, WindowRef window = 0, uint32_t switches = 0xFFFFFFFFu)
      : reader(bin.bytes) {
    reader.rec->window = window;
    reader.rec->options.elementSwitches = switches;
    // The seam is installed only with a window; without one the read runs without a document,
    // which several tests below rely on.
    if (window) reader.rec->documentSeam = CgmImportDocumentSeam();
    // The result is stored, not checked, so a test that depends on a successful read has to assert
    // status itself.
    status = ReadCgmMetafile(reader.rec);
  }
  // Lets a test write r->attrs for the reader's record; r.reader.rec is the same record where a
  // function wants the pointer itself.
  CgmReaderRecord* operator->() { return reader.rec; }
};

// Element handlers are plain functions, so the count has to sit outside them. It runs on across
// reads and must be set to 0 before each one.
int gRectangles = 0;
int CountRectangle(CgmReaderRecord*, int, int) {
  gRectangles++;
  return kNoErr;
}

std::string Utf8(const char16_t* s) { return STR_U16ToUtf8(s); }

}  // namespace

TEST(CgmInterpreter, ElementSwitchDropsWithoutLogLine) {
  // The handler is set for the class and element, not for one reader, so it would stay in force
  // for later tests; the saved one goes back at the end.
  CgmElementHandler saved = CGM_GetElementHandler(4, 11);
  CGM_SetElementHandler(4, 11, CountRectangle);
  CgmBin bin;
  bin.begin().picture()
      .elem(4, 11, CgmBytes().i16(0).i16(0).i16(5).i16(5))
      .elem(5, 3, CgmBytes().fixed(2))
      .endPicture().end();
  gRectangles = 0;
  Read all(bin);
  EXPECT_EQ(gRectangles, 1);
  gRectangles = 0;
  // Switch n is bit n - 1: switch 10 clears bit 9 and leaves the other 31 set. The same bytes are
  // read as before, so the count falling from 1 to 0 comes from the switch alone.
  Read dropped(bin, 0, ~(1u << 9));  // switch 10: RECTANGLE
  EXPECT_EQ(gRectangles, 0);
  EXPECT_TRUE(dropped.reader.lines.empty());
  // The rest is still read: a scaled width of 2 is twice the nominal width.
  EXPECT_NEAR(dropped->attrs.widths[0].currentSize[1], 2 * dropped->nominalLineWidth, 1e-9);
  CGM_SetElementHandler(4, 11, saved);
}

// The description string and the metafile version together decide how a file is treated. Each row
// is one combination, with the values the record must hold after the read.
TEST(CgmInterpreter, WriterDetection) {
  struct Case {
    const char* description;
    int version;
    int16_t own;
    int32_t converter;
    bool clipSwitch;
    int16_t pictureLayers;
    uint8_t interCap;
  };
  // The converter version is the number after "CGM Filter" times 100, so 1.40 gives 140 and 5.005
  // gives 500.5, rounded to 501; -1 means none was taken. The first two rows differ in metafile
  // version alone, which changes clipping and layers. The last row shows that the words "CGM
  // Filter" are not enough without a known program name.
  const Case cases[] = {
      {"QorDraw CGM Filter 1.40", 4, 1, 140, false, 0, 0},
      {"QorDraw CGM Filter 1.40", 3, 1, 140, true, 1, 0},
      {"Tarnwick QorView, CGM Filter 5.005", 1, 1, 501, true, 1, 0},  // half away from zero
      {"QorConvert ATA GRAPHICS.GREXCHANGE", 1, 1, -1, true, 0, 0},
      {"Other ATA GRAPHICS.GREXCHANGE", 1, 0, -1, true, 1, 0},
      {"InterCAP CGM version 7", 1, 0, -1, true, 1, 1},
      {"CGM Filter 2.0 by someone else", 4, 0, -1, true, 1, 0},
  };
  for (const Case& c : cases) {
    CgmBin bin;
    bin.begin().version(c.version).description(c.description)
        .picture().elem(3, 5, CgmBytes().i16(0).i16(0).i16(10).i16(10)).endPicture().end();
    Read r(bin);
    EXPECT_EQ(r->ownWriter, c.own) << c.description;
    EXPECT_EQ(r->converterVersion, c.converter) << c.description;
    // Every file here carries a clip rectangle element, so false in the first row means that the
    // element was read without switching clipping on.
    EXPECT_EQ(r->attrs.hasClipRect, c.clipSwitch) << c.description;
    EXPECT_EQ(r->pictureLayers, c.pictureLayers) << c.description;
    EXPECT_EQ(r->interCap, c.interCap) << c.description;
  }
}

// Precision elements take effect from the next element on, so the parameters below change width as
// the file proceeds. A value written at the wrong width would shift everything after it in its
// element.
TEST(CgmInterpreter, PrecisionsChangeHowLaterElementsDecode) {
  CgmBin bin;
  // The integer precision element is itself still written in 16 bits; integers after it take 32.
  // Enumerated values stay at 16 bits throughout, hence the i16 that opens the real precision and
  // the one for the VDC type.
  bin.begin()
      .elem(1, 4, CgmBytes().i16(32))                      // integer precision 32
      .elem(1, 5, CgmBytes().i16(0).i32(9).i32(23))        // real: IEEE single
      .elem(1, 3, CgmBytes().i16(1))                       // VDC type real
      .elem(1, 7, CgmBytes().i32(16))                      // colour precision 16
      .elem(1, 10, CgmBytes().i16(0).i16(0).i16(0).i16(1000).i16(1000).i16(1000))
      .elem(0, 3, CgmBytes().str("p"))
      .elem(3, 2, CgmBytes().i16(0).i32(12).i32(52))       // VDC real: IEEE double (E, I, I)
      .elem(2, 2, CgmBytes().i16(1))                       // direct colour
      .elem(2, 6, CgmBytes().f64(0).f64(0).f64(200).f64(100))
      .elem(0, 4)
      .elem(5, 4, CgmBytes().i16(500).i16(250).i16(1000))  // LINE COLOUR
      .elem(5, 12, CgmBytes().f32(1.25f))                  // CHARACTER EXPANSION
      .endPicture().end();
  Read r(bin);
  ASSERT_EQ(r.status, kNoErr);
  EXPECT_FALSE(r->truncated);
  EXPECT_EQ(r->vdcType, 2);
  // The extent is kept as two corners, x before y, so index 2 is the x of the second corner. It
  // was written as a double, unlike the expansion factor, which follows the separate precision for
  // ordinary reals.
  EXPECT_DOUBLE_EQ(r->current.vdcExtent[2], 200);
  const CgmColour& line = r->attrs.colours[0].currentColour;
  // Direct colours are scaled by the colour extent, here 0 to 1000: 500 becomes 0.5 and 250
  // becomes 0.25.
  EXPECT_FLOAT_EQ(line.c[0], 0.5f);
  EXPECT_FLOAT_EQ(line.c[1], 0.25f);
  EXPECT_DOUBLE_EQ(r->attrs.charExpansion, 1.25);
}

TEST(CgmInterpreter, ScaleFromScalingModeAndDefaultsPerPicture) {
  CgmBin bin;
  bin.begin();
  // Defaults: metric 0.5 mm per VDC unit; the first picture keeps them, the
  // second changes to abstract within itself, the third is back to metric.
  CgmBin defaults;
  // Built in a builder of its own because the defaults element carries whole encoded elements as
  // its parameter; the bytes are then nested in the file below.
  defaults.elem(2, 1, CgmBytes().i16(1).f32(0.5f));
  bin.elem(1, 12, CgmBytes().append(CgmBytes{defaults.bytes}));
  bin.picture().endPicture();
  // The scaling mode has to stand between the start of the picture and the start of its body, so
  // this picture is spelled out element by element.
  bin.elem(0, 3, CgmBytes().str("two")).elem(2, 1, CgmBytes().i16(0).f32(0)).elem(0, 4).endPicture();
  bin.elem(0, 3, CgmBytes().str("three")).elem(0, 4).endPicture().end();
  std::vector<double> scales;
  CgmMemoryReader reader(bin.bytes);
  reader.rec->observerContext = &scales;
  // Class 0, element 5 ends a picture, so one scale is recorded per picture, after its own header
  // has been applied. The lambda captures nothing and reaches the vector through the context
  // pointer.
  reader.rec->observer = [](CgmReaderRecord* rec, int cls, int id, int, void* context) {
    if (cls == 0 && id == 5) static_cast<std::vector<double>*>(context)->push_back(rec->docScale);
  };
  // The user scale multiplies the file's own: the metric pictures give 0.5 * 2 = 1 and the
  // abstract one 1 * 2 = 2. The third value being 1 again shows that the second picture's mode
  // ended with it.
  reader.rec->options.userScale = 2.0f;
  ASSERT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
  // Without a document an abstract picture is one unit per VDC unit, times
  // the user scale.
  EXPECT_EQ(scales, (std::vector<double>{1.0, 2.0, 1.0}));
}

TEST(CgmInterpreter, ColourTableAndIndexes) {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p"))
      .elem(5, 34, CgmBytes().u8(0).u8(10).u8(20).u8(30))  // entry 0, in the picture header
      .elem(0, 4)
      .elem(5, 34, CgmBytes().u8(300 % 256).u8(255).u8(255).u8(0))
      .endPicture().end();
  Read r(bin);
  // Colour table entry 0 also sets the background, here because it is defined in the picture
  // header.
  EXPECT_TRUE(r->hasBackground);
  EXPECT_NEAR(r->background.c[0], 10 / 255.0, 1e-6);
  // One more than the highest index defined. The index is a single byte, so 300 % 256 = 44 was
  // written, and 44 + 1 = 45, although the file set only entries 0 and 44.
  EXPECT_EQ(r->attrs.colourTableDefined, 45);
  EXPECT_FLOAT_EQ(CgmColourIndexToColour(r.reader.rec, 44).c[1], 1.0f);
  // Indexes beyond the table take the standard colours: 12 is blue (as 4).
  CgmColour blue = CgmColourIndexToColour(r.reader.rec, 300);
  // Index 300 lies past the 45 entries, so the lookup above falls back to the standard colours.
  // 300 and 12 both leave 4 when divided by 8 and give the same colour.
  CgmColour twelve = DefaultCgmColour(12);
  EXPECT_EQ(std::vector<float>(blue.c, blue.c + 3), std::vector<float>(twelve.c, twelve.c + 3));
  EXPECT_EQ(std::vector<float>(twelve.c, twelve.c + 3), (std::vector<float>{0, 0, 1}));
  // A negative index gives black.
  CgmColour negative = DefaultCgmColour(-3);
  EXPECT_EQ(std::vector<float>(negative.c, negative.c + 3), (std::vector<float>{0, 0, 0}));
}

// The state keeps its own numbering and replaces values it can't use, so what the file says and
// what is kept differ. Each element below has its expected result further down.
TEST(CgmInterpreter, AttributeValuesAsKept) {
  CgmBin bin;
  bin.begin().picture()
      .elem(5, 37, CgmBytes().i16(2).i16(1))    // LINE CAP butt
      .elem(5, 44, CgmBytes().i16(4).i16(1))    // EDGE CAP projecting
      .elem(5, 38, CgmBytes().i16(3))           // LINE JOIN round
      .elem(5, 45, CgmBytes().i16(9))           // EDGE JOIN other: mitre
      .elem(5, 16, CgmBytes().i16(0).i16(0).i16(0).i16(0))  // CHARACTER ORIENTATION all zero
      .elem(5, 17, CgmBytes().i16(7))           // TEXT PATH out of range
      .elem(5, 42, CgmBytes().i16(9))           // RESTRICTED TEXT TYPE out of range
      .elem(5, 15, CgmBytes().i16(-12))         // CHARACTER HEIGHT negative
      .elem(5, 12, CgmBytes().fixed(0.00001))   // tiny expansion factor ignored
      .endPicture().end();
  Read r(bin);
  const CgmAttributeState& a = r->attrs;
  // Caps and joins are renumbered from 0: butt 2 becomes 0, projecting 4 becomes 2 and round join
  // 3 becomes 1. The unknown join 9 falls to 0, mitre.
  EXPECT_EQ(a.lineCap, 0);
  EXPECT_EQ(a.edgeCap, 2);
  EXPECT_EQ(a.lineJoin, 1);
  EXPECT_EQ(a.edgeJoin, 0);
  // An orientation of four zeros has no direction, so the default is kept: up vector (0, 1), base
  // vector (1, 0).
  EXPECT_EQ(std::vector<float>(a.charOrientation, a.charOrientation + 4),
            (std::vector<float>{0, 1, 1, 0}));
  EXPECT_EQ(a.textPath, 0);
  EXPECT_EQ(a.restrictedTextType, 1);
  // The sign of a negative height is dropped, while the tiny expansion factor leaves the previous
  // 1.0 in place.
  EXPECT_DOUBLE_EQ(a.charHeight, 12);
  EXPECT_DOUBLE_EQ(a.charExpansion, 1.0);
}

TEST(CgmInterpreter, WidthDefaultsBySpecificationMode) {
  // No file is read here. The defaults are computed from fields set by hand: the extent, the
  // document scale and the specification mode.
  CgmReaderRecord* rec = nullptr;
  ASSERT_EQ(NewCgmReader(kCgmEncodingBinary, &rec), kNoErr);
  rec->current.vdcExtent[2] = 2000;
  rec->current.vdcExtent[3] = 1000;
  rec->docScale = 0.1;
  struct Case {
    int16_t mode;
    double line, marker;
  };
  // Mode 0 takes a fraction of the 2000 unit side at the document scale: 2000 * 0.1 * 0.001 = 0.2
  // for lines and 2.0 for markers. Mode 2 gives the bare fractions 0.001 and 0.01, and mode 3
  // gives millimetres.
  const Case cases[] = {{0, 2000 * 0.1 * 0.001, 2000 * 0.1 * 0.01}, {1, 0.1, 1.5},
                        {2, 0.001, 0.01}, {3, 0.35, 2.5}};
  for (const Case& c : cases) {
    rec->current.lineWidthMode = rec->current.markerSizeMode = c.mode;
    EXPECT_NEAR(GetCgmAttributeWidth(rec, kCgmKindLine), c.line, 1e-12);
    EXPECT_NEAR(GetCgmAttributeWidth(rec, kCgmKindMarker), c.marker, 1e-12);
  }
  // The mode is still 3 from the last case; a width that has been set replaces the default of
  // 0.35.
  SetCgmAttributeWidth(0.7, rec, kCgmKindLine);
  EXPECT_DOUBLE_EQ(GetCgmAttributeWidth(rec, kCgmKindLine), 0.7);
  // This record came from NewCgmReader directly, so the test must dispose of it itself.
  DisposeCgmReader(rec);
}

TEST(CgmInterpreter, LineTypesAndDashDefinitions) {
  EXPECT_EQ(StandardCgmLineStyleKey(11), 3);
  EXPECT_EQ(StandardCgmLineStyleKey(3), 4);
  EXPECT_EQ(StandardCgmLineStyleKey(16), 0);
  struct Case {
    std::vector<int32_t> elements;
    double cycle;
    int32_t kind;
    std::vector<double> lengths;
  };
  // Kind 0 is solid, 1 dashed and 2 dotted. The elements are proportions that share out the cycle:
  // 3 and 1 over a cycle of 4 give lengths 3 and 1. An odd count is written twice so that dashes
  // and gaps still alternate.
  const Case cases[] = {
      {{0, 1, 0, 1}, 1, 2, {1}},
      {{3, 1}, 4, 1, {3, 1}},
      {{2, 1, 1}, 4, 1, {2, 1, 1, 2, 1, 1}},  // three elements repeat, cycle doubled
      {{5}, 4, 0, {}},                         // one element: solid
      {{3, 1, 0, 0}, 0.00001, 0, {}},          // no cycle: solid
  };
  for (const Case& c : cases) {
    CgmBytes p;
    p.i16(-7).fixed(c.cycle);
    for (int32_t e : c.elements) p.i16(e);
    CgmBin bin;
    bin.begin().elem(2, 3, CgmBytes().i16(3)).elem(2, 17, p).end();  // widths in mm
    Read r(bin);
    // The definition is still pending because the file has no primitive, and that is what would
    // turn it into a line style.
    ASSERT_EQ(r->attrs.pendingLineTypes.size(), 1u);
    const CgmLineTypeDefinition& d = r->attrs.pendingLineTypes[0];
    EXPECT_EQ(d.dashKind, c.kind) << c.elements.size();
    for (size_t k = 0; k < c.lengths.size(); k++) EXPECT_NEAR(d.lengths[k], c.lengths[k], 1e-9);
  }
  // Without a document a defined type maps to the solid style.
  CgmBin bin;
  bin.begin().elem(2, 17, CgmBytes().i16(-3).fixed(4).i16(3).i16(1)).picture()
      .elem(4, 1, CgmBytes().i16(0).i16(0).i16(1).i16(1)).endPicture().end();
  Read r(bin);
  // Key 1 is the solid style. The defined type -3 and the undefined -4 both end there, as there is
  // no document to hold a new style.
  EXPECT_EQ(CgmLineStyleKey(r.reader.rec, -3), 1);
  EXPECT_EQ(CgmLineStyleKey(r.reader.rec, -4), 1);
}

TEST(CgmInterpreter, FontListThroughTheSubstitutionTable) {
  CgmBin bin;
  bin.begin().elem(1, 13, CgmBytes().str("TIMES_BOLD").str("HERSHEY:SIMPLEX_ROMAN").str("Unknown"))
      .end();
  Read r(bin);
  ASSERT_EQ(r->fonts.size(), 3u);
  EXPECT_EQ(r->fonts[0].style, 1);
  // The colon in the file's name is kept as a slash.
  EXPECT_EQ(r->fonts[1].cgmName, u"HERSHEY/SIMPLEX_ROMAN");
  EXPECT_EQ(r->fonts[2].style, 0);
  std::u16string face;
  // Starts at a value no font style has, so the check below fails if the mapping leaves it alone.
  int16_t style = -1;
  // The name is found although it is written in lower case.
  EXPECT_TRUE(MapCgmFontName(u"hershey/triplex-italic", &face, &style));
  EXPECT_EQ(face, u"Times");
  EXPECT_EQ(style, 3);
}

// ---- into a document --------------------------------------------------------------------------

using CgmStyles = CgmDocumentTest;

namespace {

// Names in table order. They are copied out as strings, so a list taken before a change can be
// compared with one taken after it.
std::vector<std::string> PenNames(WindowRef w) {
  DocTables t;
  GetDocTables(GetDocumentRecord(w), &t);
  std::vector<std::string> names;
  const auto* pens = static_cast<const PenEntry*>(SL_HandleData(t.pens));
  for (int32_t k = 0; k < CountPens(&t); k++) names.push_back(Utf8(pens[k].name));
  return names;
}

}  // namespace

TEST_F(CgmStyles, PensAreSharedByLook) {
  WindowRef w = Open();
  std::vector<std::string> before = PenNames(w);
  // An empty file that is never read: the reader merely supplies a record, whose window and
  // attributes the test sets by hand.
  CgmMemoryReader reader(CgmBin().bytes);
  CgmReaderRecord* rec = reader.rec;
  rec->window = w;
  rec->current.lineWidthMode = 3;
  SegmentStyle a, b, c;
  SetCgmAttributeWidth(0.35, rec, kCgmKindLine);
  SetCgmAttributeColour(kCgmKindLine, 4, rec, CgmColour{4, 0, {}});
  GetCgmLineStyleRecord(rec, &a);
  // Emptying the cache forces the next request to search the document's pen table, where it must
  // find the pen just made instead of adding a twin.
  ResetCgmPenCache(kCgmKindLine, rec);
  GetCgmLineStyleRecord(rec, &b);  // found in the table, not in the cache
  SetCgmAttributeWidth(0.36, rec, kCgmKindLine);
  GetCgmLineStyleRecord(rec, &c);
  EXPECT_EQ(a.pen, b.pen);
  EXPECT_NE(a.pen, c.pen);
  EXPECT_EQ(a.shadow, -256);
  std::vector<std::string> after = PenNames(w);
  // Three requests add two pens, since the first two share one. New pens go to the end of the
  // table and are named after their width with three decimals.
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(after[after.size() - 2], "0.350-1");
  EXPECT_EQ(after.back(), "0.360-1");
}

TEST_F(CgmStyles, DirectColoursMatchWithinTolerance) {
  WindowRef w = Open();
  CgmMemoryReader reader(CgmBin().bytes);
  reader.rec->window = w;
  // Colours no default table entry holds.
  ColorSpec grey{{0.3f, 0.6f, 0.9f, 0}, kColorRefRGB, 1};
  ColorSpec near{{0.3005f, 0.6f, 0.9f, 0}, kColorRefRGB, 1};
  ColorSpec red{{0.9f, 0.2f, 0.1f, 0}, kColorRefRGB, 1};
  // The order matters: the first colour makes an entry, the second, 0.0005 away in red, must reuse
  // it, and the third makes another. Names are numbered by entries made, so the third colour is
  // "CGM_Color 2" and not 3.
  int32_t k1 = GetDocColorForSpec(grey, reader.rec);
  int32_t k2 = GetDocColorForSpec(near, reader.rec);
  int32_t k3 = GetDocColorForSpec(red, reader.rec);
  EXPECT_EQ(k1, k2);
  EXPECT_NE(k1, k3);
  DocTables t;
  GetDocTables(GetDocumentRecord(w), &t);
  DocColorEntry e;
  ASSERT_TRUE(LookupDocColor(&t, k1, &e));
  EXPECT_EQ(Utf8(e.name), "CGM_Color 1");
  ASSERT_TRUE(LookupDocColor(&t, k3, &e));
  EXPECT_EQ(Utf8(e.name), "CGM_Color 2");
  // Black is the table's own.
  EXPECT_EQ(GetDocColorForSpec(ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1}, reader.rec), kColorKeyBlack);
}

TEST_F(CgmStyles, ClosedPrimitiveStyles) {
  WindowRef w = Open();
  CgmMemoryReader reader(CgmBin().bytes);
  CgmReaderRecord* rec = reader.rec;
  rec->window = w;
  // Hollow with invisible edges would leave nothing to see, so the style must still supply a thin
  // pen, 0.02 wide, in the fill colour.
  rec->attrs.interiorStyle = 0;  // hollow
  rec->attrs.edgeVisibility = 0;
  SetCgmAttributeColour(kCgmKindFill, 2, rec, CgmColour{2, 0, {}});
  CgmClosedStyle s;
  GetCgmClosedStyle(rec, &s);
  ASSERT_GT(s.pen, 0);
  DocTables t;
  GetDocTables(GetDocumentRecord(w), &t);
  PenEntry pen;
  ASSERT_TRUE(GetPenEntry(&t, s.pen, &pen));
  EXPECT_NEAR(pen.width, 0.02, 1e-6);
  float rgb[3];
  ColorSpecToRGB(&t, &pen.color, rgb);
  EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{1, 0, 0}));  // the fill colour
  EXPECT_EQ(s.fill.reference, kColorRefNone);

  // Interior style by bundle: hatched with the fill bundle index.
  rec->attrs.asf[kAsfInteriorStyle] = 1;
  rec->attrs.asf[kAsfHatchIndex] = 1;
  rec->attrs.fillBundle = 5;
  GetCgmClosedStyle(rec, &s);
  // The individual interior style is still 0 from above, so 3, hatched, can only have come from
  // the bundle setting; the bundle index 5 serves as the hatch index.
  EXPECT_EQ(s.interiorStyle, 3);
  EXPECT_EQ(s.hatchIndex, 5);
}

TEST_F(CgmStyles, LineTypeDefinitionsBecomeLineStyles) {
  WindowRef w = Open();
  // Definitions become line styles before the next primitive is carried out.
  CgmElementHandler saved = CGM_GetElementHandler(4, 1);
  // The polyline draws nothing in this test, but its arrival still makes the interpreter turn the
  // pending definitions into line styles.
  CGM_SetElementHandler(4, 1, CgmNoEffect);
  CgmBin bin;
  bin.begin()
      .elem(2, 3, CgmBytes().i16(3))  // widths in mm
      .elem(2, 17, CgmBytes().i16(-7).fixed(4).i16(3).i16(1))
      .elem(2, 17, CgmBytes().i16(-8).fixed(1).i16(0).i16(1).i16(0).i16(1))
      .elem(2, 17, CgmBytes().i16(-9).fixed(4).i16(3).i16(1))  // same dashes as -7
      .picture().elem(4, 1, CgmBytes().i16(0).i16(0).i16(1).i16(1)).endPicture().end();
  Read r(bin, w);
  int32_t dashed = CgmLineStyleKey(r.reader.rec, -7);
  int32_t dotted = CgmLineStyleKey(r.reader.rec, -8);
  // Keys up to 16 belong to the document's own styles, so a higher one shows that a style was
  // added.
  EXPECT_GT(dashed, 16);
  EXPECT_EQ(CgmLineStyleKey(r.reader.rec, -9), dashed);
  DocTables t;
  GetDocTables(GetDocumentRecord(w), &t);
  LineStyleEntry e;
  ASSERT_TRUE(GetLineStyleEntry(&t, dashed, &e));
  // The name joins the index without its sign and the lengths with one decimal. It starts with 7
  // because -7 was defined first; -9 has the same dashes and reuses that entry.
  EXPECT_EQ(Utf8(e.name), "7-3.0-1.0");
  EXPECT_EQ(e.kind, 1);
  ASSERT_TRUE(GetLineStyleEntry(&t, dotted, &e));
  // A dot of size 1 is the document's own dotted style (its size -256).
  EXPECT_EQ(e.kind, 2);
  EXPECT_LE(dotted, 16);
  EXPECT_FLOAT_EQ(e.dashes[0], -256.0f);
  CGM_SetElementHandler(4, 1, saved);
}
