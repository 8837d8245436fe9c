// The writer on the export walk: documents built by scripts exported
// through ExportDocument and read back element by element by the engine's
// reader. The metafile's head and picture, layers, the attribute cache,
// how strokes, fills and arcs become elements, clipping and protection
// regions, integer VDC, and the tiling of rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmnames.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/callout.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/grwalk.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/document/tests/docapp.h"
#include "engine/document/texts/textdraw.h"
#include "engine/document/model/textobject.h"
#include "engine/render/services/tests/renderparts.h"
#include "engine/animation/animcgm.h"
#include "engine/animation/animmodel.h"
#include "engine/filter/svg/svgreader.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tstemp.h"
#include "tools/docdump/docscript.h"

// The renderer's cache disposal (renderhelpers.h).
void RND_DisposeOffscreenCaches();

namespace driver_test {

class Driver : public ::testing::Test {
 protected:
  WindowRef window = 0;
  DocumentRecord* doc = nullptr;
  TS_TempDir dir{"cgmwdrv"};
  CgmWriterOptions saved;

  static void SetUpTestSuite() {
    StartDocumentApp();
    const OutputWriters writers{nullptr, CGM_WriterProcs(), nullptr};
    OUT_SetWriters(&writers);
    // The system's faces, for the texts' font names and metrics.
    FNT_StartFontService();
    ASSERT_EQ(FNT_BuildFontList(), 0);
  }
  static void TearDownTestSuite() {
    OUT_SetWriters(nullptr);
    FNT_DisposeGlobalFontList();
    FNT_StopFontService();
    RND_DisposeOffscreenCaches();
    StopDocumentApp();
  }
  void SetUp() override {
    saved = *CGM_WriterOptions();
    NewDocument();
  }
  // An empty document in a window of its own.
  static void MakeDocument(WindowRef* w, DocumentRecord** d) {
    ASSERT_EQ(Win_NewWindow(w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
    Handle h = NewDocumentRecord();
    ASSERT_NE(h, nullptr);
    Win_SetWindowData(*w, h);
    *d = DOC_Record(h);
    GrObjectHandle defaults = (*d)->objects.drawing;
    (*d)->objects.drawing = nullptr;
    OBJ_DisposeList(&defaults);
  }
  void NewDocument() { MakeDocument(&window, &doc); }
  // A written metafile read into a document of its own, beside the test's;
  // the window closes with it.
  struct ReadBack {
    WindowRef window = 0;
    DocumentRecord* doc = nullptr;
    explicit ReadBack(const std::string& path) {
      MakeDocument(&window, &doc);
      EXPECT_EQ(ImportCgmFile(GetDocumentRecord(window), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
    }
    ~ReadBack() {
      if (window) CloseDocumentWindow(window);
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
  };
  // A new, empty document in place of the test's.
  void Fresh() {
    CloseDocumentWindow(window);
    NewDocument();
  }
  void TearDown() override {
    CloseDocumentWindow(window);
    *CGM_WriterOptions() = saved;
  }

  void Script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(DD_RunScript(text, doc, &error)) << error;
  }
  // The objects of the first layer, top first.
  std::vector<GrObjectHandle> Objects(int layer = 0) {
    GrObjectHandle l = doc->objects.drawing;
    for (int i = 0; i < layer; ++i) l = OBJ_Header(l)->next;
    std::vector<GrObjectHandle> out;
    for (GrObjectHandle o = OBJ_FirstChild(l); o; o = OBJ_Header(o)->next) out.push_back(o);
    return out;
  }
  // Makes `owner` clip `child`: the child moves from its layer into the
  // owner's child list.
  void Clip(GrObjectHandle owner, GrObjectHandle child) {
    OBJ_EditChildren(OBJ_Header(child)->parent,
                     [&](GrObjectHandle* head) { UnlinkObject(head, child); });
    AddChildren(owner, child, false);
    OBJ_Header(owner)->subObjects = 1;
    RecomputeObjectBounds(owner);
  }

  // The file Export writes in that encoding.
  std::string WrittenPath(int16_t encoding) const {
    return dir / (encoding == kCgmWriteBinary ? "d.cgm" : "d.txt.cgm");
  }

  // Exports the document with the settings; the elements the reader sees,
  // as "class/id: parameters".
  std::vector<std::string> Export(const CgmWriterOptions& o, int* status = nullptr) {
    *CGM_WriterOptions() = o;
    const std::string path = WrittenPath(o.encoding);
    FileRecord file{};
    const std::u16string wide = OS_PathFromUtf8(path.c_str());
    OS_InitFileRecord(wide.c_str(), &file);
    EXPECT_EQ(OS_OpenFile(&file, kFileOpenWrite, true), 0);
    const int s = ExportDocument(&file, nullptr, GetDocumentRecord(window), kDriverCgm, 1.0);
    OS_CloseFile(&file);
    if (status) *status = s;
    else EXPECT_EQ(s, 0);
    int16_t encoding = 0;
    bool gz = false;
    std::vector<std::string> seen;
    if (DetectCgmEncoding(wide.c_str(), &encoding, &gz) != kNoErr) return seen;
    CgmReaderRecord* rec = nullptr;
    EXPECT_EQ(NewCgmReader(encoding, &rec), kNoErr);
    EXPECT_EQ(OpenCgmStream(rec, wide.c_str(), gz), kNoErr);
    rec->observer = [](CgmReaderRecord* r, int cls, int id, int st, void* ctx) {
      std::string params = CgmFormatParameters(r->params, 4000);
      // Colour indexes are shown as the reader's table resolves them, so
      // that colour checks hold in indexed and direct colour alike; "#n"
      // stays for an index the table does not hold.
      if (cls == 5 && (id == 4 || id == 14 || id == 23 || id == 29) && params.rfind("#", 0) == 0) {
        const size_t k = std::stoul(params.substr(1));
        const auto& table = r->attrs.colourTable;
        if (k < table.size() && table[k].current.index < 0) {
          char b[96];
          const float* v = table[k].current.c;
          std::snprintf(b, sizeof b, "rgb(%.4g,%.4g,%.4g)", v[0], v[1], v[2]);
          params = b;
        }
      }
      static_cast<std::vector<std::string>*>(ctx)->push_back(
          std::to_string(cls) + "/" + std::to_string(id) + (st ? " status " + std::to_string(st) : "") + ": " +
          params);
    };
    rec->observerContext = &seen;
    EXPECT_EQ(ReadCgmMetafile(rec), kNoErr);
    EXPECT_FALSE(rec->truncated);
    EXPECT_EQ(rec->faultyCount, 0);
    CloseCgmStream(rec);
    DisposeCgmReader(rec);
    return seen;
  }
  // The body's elements: between the body preamble and END PICTURE.
  static std::vector<std::string> Body(const std::vector<std::string>& all) {
    auto begin = std::find_if(all.begin(), all.end(), [](const std::string& s) { return s.rfind("5/20:", 0) == 0; });
    auto end = std::find_if(all.begin(), all.end(), [](const std::string& s) { return s.rfind("0/5:", 0) == 0; });
    if (begin == all.end() || end == all.end() || begin > end) return all;
    return {begin + 1, end};
  }
  static int Count(const std::vector<std::string>& all, const std::string& prefix) {
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
  static std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += s + "\n";
    return out;
  }
};

TEST_F(Driver, HeadPictureAndEndInOrder) {
  Script("layer \"A\" standard\npolyline 0 0 10 0 10 10\n");
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    std::vector<std::string> ids;
    for (const auto& s : all) ids.push_back(s.substr(0, s.find(':')));
    // Clear text closes the defaults with a word of its own.
    ids.erase(std::remove(ids.begin(), ids.end(), "1/102"), ids.end());
    // Our own profile opens the body with the preferences structure.
    const auto aps = std::find(ids.begin(), ids.end(), "0/21");
    ASSERT_NE(aps, ids.end());
    EXPECT_EQ(*(aps - 1), "0/4");
    ids.erase(aps, std::find(aps, ids.end(), "0/23") + 1);
    const std::vector<std::string> head = {"0/1", "1/1", "1/2", "1/11", "1/13", "1/14", "1/3", "1/101", "3/2", "1/7", "1/8", "1/10", "1/9",
                                           "1/4", "1/5", "1/15", "1/17", "0/3", "2/1", "2/6", "2/2", "2/3", "2/5",
                                           "2/7", "0/4", "3/7", "3/8", "3/9", "3/6", "3/2", "5/34", "5/30", "3/4", "5/19", "5/20"};
    ASSERT_GE(ids.size(), head.size() + 2);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + head.size()), head) << Joined(all);
    EXPECT_EQ(ids[ids.size() - 2], "0/5");
    EXPECT_EQ(ids.back(), "0/2");
    // The extent: the drawing grown by one unit.
    EXPECT_EQ(Count(all, "2/6: (-1,-1) (11,11)"), 1) << encoding;
  }
  // Version 4's element sets.
  EXPECT_EQ(Count(Export(CgmWriterOptions{}), "1/11: 1 [-1 6]"), 1);
}

// A clear-text reader that applies REAL PRECISION and VDC REAL PRECISION
// as declared: a range within the 32-bit integers is fixed point with the
// decimals the significant digits leave after the range's whole digits
// (truncated toward minus infinity, as a fixed-point whole part is); a wider
// range is floating point with that many significant digits.
struct DeclaredReal {
  double min = 0, max = 0;
  int digits = 0;
  double Applied(double v) const {
    const double range = std::max(std::fabs(min), std::fabs(max));
    int whole = 1;
    for (double m = range; m >= 10; m /= 10) ++whole;
    if (range <= 2147483647.0) {
      const double unit = std::pow(10.0, -std::max(0, digits - whole));
      return std::floor(v / unit + 1e-9) * unit;
    }
    if (v == 0) return 0;
    const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
    return std::round(v * scale) / scale;
  }
};

// Every coordinate of the clear-text metafile's extents and shapes as the
// reader above holds it, beside the value written.
std::vector<std::pair<double, double>> CoordinatesAsDeclared(const std::string& text, std::string* problem) {
  std::vector<std::pair<double, double>> out;
  std::optional<DeclaredReal> vdc;
  std::string element;
  bool quoted = false;
  for (char ch : text) {
    if (ch == '\'') quoted = !quoted;
    if (ch != ';' || quoted) {
      element += ch;
      continue;
    }
    std::istringstream in(element);
    element.clear();
    std::string keyword;
    in >> keyword;
    std::vector<double> numbers;
    for (std::string token; in >> token;) {
      std::replace(token.begin(), token.end(), ',', ' ');
      std::istringstream values(token);
      for (double v; values >> v;) numbers.push_back(v);
    }
    if (keyword == "VDCREALPREC") {
      if (numbers.size() != 3) *problem += "VDCREALPREC without three values\n";
      else vdc = DeclaredReal{numbers[0], numbers[1], static_cast<int>(numbers[2])};
    } else if (keyword == "MAXVDCEXT" || keyword == "VDCEXT" || keyword == "RECT" || keyword == "LINE" ||
               keyword == "POLYGON" || keyword == "ELLIPSE") {
      if (!vdc) {
        *problem += keyword + " before any VDC REAL PRECISION\n";
        continue;
      }
      for (double v : numbers) out.push_back({v, vdc->Applied(v)});
    }
  }
  return out;
}

TEST_F(Driver, ClearTextCoordinatesKeepTheirDecimalsInAReaderThatAppliesThePrecision) {
  // A drawing of 9.7 by 20.4 units, and one far from the origin whose
  // coordinates need nine significant digits for their four decimals
  // (12345.6875 is exact in the document's single precision).
  for (const char* script : {"layer \"A\" standard\nrect 0.35 0.45 10.05 20.85\nstyle 1 1 -256\n"
                             "polyline 1.25 2.5 7.75 19.125\nstyle 1 1 -256\n",
                             "layer \"A\" standard\nrect 12345.6875 -3.0625 12350.4375 2.8125\nstyle 1 1 -256\n"}) {
    Fresh();
    Script(script);
    CgmWriterOptions o;
    o.profile = 1;
    o.encoding = kCgmWriteClearText;
    Export(o);
    std::ifstream in(WrittenPath(o.encoding), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string problem;
    const auto coordinates = CoordinatesAsDeclared(text, &problem);
    EXPECT_EQ(problem, "") << script;
    EXPECT_GE(coordinates.size(), 12u) << text;
    int lost = 0;
    std::string first;
    for (const auto& [written, held] : coordinates)
      if (std::fabs(held - written) > 0.00005 && !lost++)
        first = std::to_string(written) + " held as " + std::to_string(held);
    EXPECT_EQ(lost, 0) << script << "the first: " << first << "\n" << text.substr(0, 1500);
  }
}

TEST_F(Driver, AttributesAreWrittenOnlyWhenTheyChange) {
  // Three lines in one pen, then one in another: one LINE WIDTH for the
  // first three.
  Script("layer \"A\" standard\npolyline 0 0 10 0\npolyline 0 2 10 2\npolyline 0 4 10 4\npolyline 0 6 10 6\n"
         "style 3 1 -256\n");
  const auto body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "5/3:"), 2) << Joined(body);
  EXPECT_EQ(Count(body, "4/1:"), 4);
  EXPECT_EQ(Count(body, "5/4:"), 1);
}

TEST_F(Driver, StrokesAndAreas) {
  // A rectangle of one pen with a solid fill: one POLYGON whose edge is the
  // outline, no POLYLINE. With two pens: an invisible edge and the runs.
  Script("layer \"A\" standard\nrect 0 0 10 5\nstyle 1 1 -256\nfill solid 5\n");
  auto body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/7:"), 1) << Joined(body);
  EXPECT_EQ(Count(body, "4/1:"), 0);
  ASSERT_EQ(Count(body, "5/30:"), 1);
  EXPECT_EQ(*std::find_if(body.begin(), body.end(), [](auto& s) { return s.rfind("5/30:", 0) == 0; }), "5/30: 1");
  Fresh();
  Script("layer \"A\" standard\nrect 0 0 10 5\nfill solid 5\n");  // pens 1 and 3 alternate
  body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/7:"), 1) << Joined(body);
  EXPECT_EQ(Count(body, "5/30: 0"), 1);
  EXPECT_GE(Count(body, "4/1:"), 2);
}

// A drawing read from SVG fills by the nonzero rule. A shape whose
// nonzero area differs from its even-odd one (a pentagram) is written as
// the POLYGON SET of its area's contours with an invisible edge, and its
// outline is stroked apart, crossing lines and all; a shape whose areas
// agree (a square), and one that asks for the even-odd rule, keep their
// area element, the square with its outline as the edge.
TEST_F(Driver, NonzeroShapesThatCoverAnAreaTwiceBecomePolygonSets) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='100'>"
      "<polygon points='50,5 79,95 2,35 98,35 21,95' stroke='black'/>"
      "<polygon points='150,5 179,95 102,35 198,35 121,95' stroke='black' fill-rule='evenodd'/>"
      "<polygon points='210,10 290,10 290,90 210,90' stroke='black'/></svg>";
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    Fresh();
    Script("layer \"A\" standard\n");
    ASSERT_EQ(SVG_ImportMemory(doc, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()), nullptr), 0);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto body = Body(Export(o));
    ASSERT_EQ(Count(body, "4/8:"), 1) << Joined(body);
    const auto set = std::find_if(body.begin(), body.end(), [](auto& s) { return s.rfind("4/8:", 0) == 0; });
    // The pentagram's outline: its five points and the five corners where
    // its lines cross, each edge invisible, the last one closing.
    EXPECT_EQ(set->rfind("4/8: 10 ", 0), 0u) << *set;
    EXPECT_NE(set->find("[0 0 0 0 0 0 0 0 0 2]"), std::string::npos) << *set;
    const auto edge = std::find_if(std::make_reverse_iterator(set), body.rend(),
                                   [](auto& s) { return s.rfind("5/30:", 0) == 0; });
    ASSERT_NE(edge, body.rend());
    EXPECT_EQ(*edge, "5/30: 0");
    // The pentagram's own five lines, stroked after its area.
    const auto stroke = std::find_if(set, body.end(), [](auto& s) { return s.rfind("4/1: 6 ", 0) == 0; });
    EXPECT_NE(stroke, body.end()) << Joined(body);
    // The other two: POLYGON with the outline as its edge.
    EXPECT_EQ(Count(body, "4/7:"), 2) << Joined(body);
    EXPECT_EQ(Count(body, "5/30: 1"), 1) << Joined(body);
  }
}

TEST_F(Driver, CirclesAndArcs) {
  // A whole circle of one pen: CIRCLE with an empty interior and a visible
  // edge; a quarter: CIRCULAR ARC CENTRE; a quarter whose centre lies
  // outside the drawing: CIRCULAR ARC 3 POINT; a tilted whole ellipse:
  // ELLIPSE.
  Script("layer \"A\" standard\nellipse 0 0 10 90\nstyle 1 1 -256\n");
  auto body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/12: (0,0) 10"), 1) << Joined(body);
  EXPECT_EQ(Count(body, "5/22: 4"), 1);
  EXPECT_EQ(Count(body, "5/30: 1"), 1);  // again: a layer starts with no attributes known
  Fresh();
  Script("layer \"A\" standard\nellipse 0 0 10 90 0 0 90\nstyle 1 1 -256\n");
  body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/15:"), 1) << Joined(body);
  Fresh();
  // The drawing's extent is the arc's box grown by 1: its centre (0, 0)
  // lies outside for an arc of 30 to 60 degrees.
  Script("layer \"A\" standard\nellipse 0 0 10 90 0 30 60\nstyle 1 1 -256\n");
  body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/13:"), 1) << Joined(body);
  Fresh();
  Script("layer \"A\" standard\nellipse 0 0 10 30 20\nstyle 1 1 -256\n");
  body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/17:"), 1) << Joined(body);
  // Converted to curves: POLYBEZIER at version 3 and up, POLYLINE below.
  CgmWriterOptions o;
  o.ellipsesAsPolylines = 1;
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "4/26:"), 1) << Joined(body);
  o.version = 2;
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "4/1:"), 1) << Joined(body);
}

TEST_F(Driver, BezierBelowVersionThree) {
  // One bent segment gives 9 points and the end; a straight one 1.
  Script("layer \"A\" standard\nbezier 0 0 0 5 10 5 10 0 10 0 20 0 20 0\nstyle 1 1 -256\n");
  CgmWriterOptions o;
  o.version = 2;
  const auto body = Body(Export(o));
  ASSERT_EQ(Count(body, "4/1: 11 "), 1) << Joined(body);
  o.version = 3;
  EXPECT_EQ(Count(Body(Export(o)), "4/26: 2 7 "), 1);
}

TEST_F(Driver, IntegerVdcFillsItsRange) {
  // With 16-bit VDC the largest coordinate comes to 32,767 and SCALING MODE
  // carries the factor that undoes it.
  Script("layer \"A\" standard\npolyline 0 0 100 0 100 50\nstyle 1 1 -256\n");
  CgmWriterOptions o;
  o.vdcType = kCgmVdcInt16;
  o.scalingMode = 1;
  o.extentMode = kCgmExtentMinimal;
  const auto all = Export(o);
  // M = (100 + the widest pen 0.3 / 2) x 1 + 1; F = M / 32767: 100 is
  // written as 100 / F, which the reader scales back.
  const double f = (100 + 0.15 + 1) / 32767.0;
  const auto scaling = *std::find_if(all.begin(), all.end(), [](auto& s) { return s.rfind("2/1:", 0) == 0; });
  EXPECT_NEAR(std::stod(scaling.substr(scaling.rfind(' ') + 1)), f, 1e-8) << scaling;
  const auto line = *std::find_if(all.begin(), all.end(), [](auto& s) { return s.rfind("4/1:", 0) == 0; });
  double x = 0, x2 = 0, y = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "4/1: 3 [(0,0) (%lf,0) (%lf,%lf)]", &x, &x2, &y), 3) << line;
  EXPECT_NEAR(x, 100, f / 2 + 1e-6) << line;
  EXPECT_NEAR(y, 50, f / 2 + 1e-6) << line;
  // The extent's far corner is the largest coordinate just inside 32,767.
  EXPECT_EQ(Count(all, "1/17: (0,0) (" + std::to_string(std::lround(100 / f)) + ","), 1) << Joined(all);
}

TEST_F(Driver, LayersAsPicturesOrEscapes) {
  Script("layer \"One\" standard\npolyline 0 0 10 0\nlayer \"Two\"\npolyline 0 5 10 5\n");
  // One picture per layer: not for version 4 (structures hold the layers).
  CgmWriterOptions o;
  o.picturePerLayer = 1;
  EXPECT_EQ(Count(Export(o), "0/3:"), 1);
  o.version = 3;
  auto all = Export(o);
  EXPECT_EQ(Count(all, "0/3:"), 2) << Joined(all);
  EXPECT_EQ(Count(all, "0/3: \"One\""), 1);
  // ATA profiles below version 4: an escape per layer when more than one
  // layer has content.
  o = CgmWriterOptions{};
  o.profile = 6;
  o.version = 3;
  all = Export(o);
  EXPECT_EQ(Count(all, "6/1:"), 2) << Joined(all);
  Fresh();
  Script("layer \"One\" standard\npolyline 0 0 10 0\nlayer \"Empty\"\n");
  all = Export(o);
  EXPECT_EQ(Count(all, "6/1:"), 0) << Joined(all);
  // With a picture per layer and no layer to export, no picture at all.
  Fresh();
  Script("layer \"Kept out\"\npolyline 0 0 10 0\n");
  OBJ_Rec<GrLayerObject>(doc->objects.drawing)->exportable = 0;
  o = CgmWriterOptions{};
  o.picturePerLayer = 1;
  o.version = 3;
  all = Export(o);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(Count(all, "0/3:"), 0);
  EXPECT_EQ(all.back().rfind("0/2:", 0), 0u);
}

TEST_F(Driver, ClippingAndProtectionRegions) {
  Script("layer \"A\" standard\nrect 0 0 20 20\nstyle 1 1 -256\nrect 2 2 18 18\nstyle 1 1 -256\n"
         "polyline -5 10 25 10\nstyle 1 1 -256\n");
  auto objects = Objects();
  ASSERT_EQ(objects.size(), 3u);
  // The outer rectangle clips the inner, which clips the line.
  Clip(objects[1], objects[2]);
  Clip(objects[0], objects[1]);
  // A profile without protection regions (CALS).
  CgmWriterOptions o;
  o.profile = 9;
  o.version = 3;
  auto body = Body(Export(o));
  // Nested clips below version 4 keep the outer rectangle.
  EXPECT_EQ(Count(body, "3/5:"), 1) << Joined(body);
  EXPECT_EQ(Count(body, "3/5: (0,0) (20,20)"), 1);
  EXPECT_EQ(Count(body, "3/6: 1"), 1);
  EXPECT_EQ(Count(body, "3/6: 0"), 1);
  // Version 4 without protection regions (WebCGM 1.0): the children are
  // not clipped.
  o.profile = 2;
  o.version = 4;
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "3/5:"), 0) << Joined(body);
  // Protection regions (version 3 and up in the other profiles): BEGIN
  // PROTECTION REGION, the outline, END, the indicator 2, the children, the
  // indicator 1; the clipping object writes no fill of its own.
  for (int16_t profile : {9, 2}) {
    o.profile = profile;
    o.version = 3;
    EXPECT_EQ(Count(Body(Export(o)), "0/13:"), 0) << profile;
  }
  o.profile = 1;
  o.version = 3;
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "0/13:"), 2) << Joined(body);
  const auto first = std::find_if(body.begin(), body.end(), [](auto& s) { return s.rfind("0/13:", 0) == 0; });
  ASSERT_NE(first, body.end());
  std::vector<std::string> ids;
  for (auto it = first; it != body.end(); ++it) ids.push_back(it->substr(0, it->find(':')));
  const std::vector<std::string> opening = {"0/13", "4/7", "0/14", "3/17"};
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4), opening) << Joined(body);
  EXPECT_EQ(Count(body, "3/17: 1 2"), 1);
  EXPECT_EQ(Count(body, "3/17: 1 1"), 1);
  EXPECT_EQ(Count(body, "3/17: 2 2"), 1);
  // At version 4 each clipping object without information of its own is
  // bracketed, with its children, by a structure.
  o.version = 4;
  o.profile = 18;
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "0/21: \"QorG1\" \"grnode\""), 1) << Joined(body);
  EXPECT_EQ(Count(body, "0/21: \"QorG2\" \"grnode\""), 1);
  const auto outer = std::find(body.begin(), body.end(), "0/21: \"QorG1\" \"grnode\" 0");
  ASSERT_NE(outer, body.end());
  // The inner structure and the line lie inside the outer one.
  const auto inner = std::find(outer, body.end(), "0/21: \"QorG2\" \"grnode\" 0");
  const auto line = std::find_if(inner, body.end(), [](const std::string& e) { return e.rfind("4/1:", 0) == 0; });
  ASSERT_NE(line, body.end());
  EXPECT_EQ(std::count(line, body.end(), "0/23: "), 3) << Joined(body);  // inner, outer, layer
}

TEST_F(Driver, RastersAreTiledWithinTheProfilesLimits) {
  // 3,000 cells across with tiles of at most 1,024 (the profile's width
  // limit of 1,000 gives 3 of 1,000); a 1-bit raster of 1,010 is one tile
  // of 1,024 cells (1-bit tiles are whole multiples of 16).
  Script("layer \"A\" standard\nraster 0 0 300 2 3000 2\n");
  CgmWriterOptions o;
  o.maxTileWidth = 1000;
  auto body = Body(Export(o));
  EXPECT_EQ(Count(body, "0/19: (0,2) 0 1 3 1 1000 2 "), 1) << Joined(body);
  EXPECT_EQ(Count(body, "4/29:"), 3);
  // Versions 1 and 2: one CELL ARRAY.
  o.version = 2;
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "4/9:"), 1) << Joined(body);
  EXPECT_EQ(Count(body, "0/19:"), 0);
  Fresh();
  Script("layer \"A\" standard\nraster 0 0 101 2 1010 2\n");
  GrObjectHandle raster = Objects()[0];
  PixMap bitonal = nullptr;
  ASSERT_EQ(PM_NewPixMap(&bitonal, 1, Rect{0, 0, 2, 1010}, 0), 0);
  PM_DisposePixMap(&OBJ_Rec<GrRasterObject>(raster)->pixmap);
  OBJ_Rec<GrRasterObject>(raster)->pixmap = bitonal;
  body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "0/19: (0,2) 0 1 1 1 1024 2 "), 1) << Joined(body);
  EXPECT_EQ(Count(body, "4/28:"), 1);
  // A coloured 1-bit raster: the tile's two colours are its table's, bit 0
  // the background and bit 1 the foreground, in both encodings.
  ColorTable table = nullptr;
  ASSERT_EQ(CT_NewColorTable(2, &table, kCTLayoutBGRA), 0);
  ASSERT_EQ(CT_SetEntryColor(table, 0, ColorQuad{0, 255, 255, 255}), 0);  // yellow
  ASSERT_EQ(CT_SetEntryColor(table, 1, ColorQuad{128, 0, 0, 255}), 0);    // navy
  ASSERT_EQ(PM_SetColorTable(table, bitonal), 0);
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    CgmWriterOptions o;
    o.encoding = encoding;
    body = Body(Export(o));
    EXPECT_EQ(Count(body, "4/28: 5 16 rgb(1,1,0) rgb(0,0,0.502)"), 1) << encoding << "\n" << Joined(body);
  }
}

TEST_F(Driver, UnstrokedRunsOfHotspotsAreKept) {
  // A run without a pen draws nothing, unless its object carries object
  // information: then it is written thin and black, so the hotspot's shape
  // stays in the file.
  Script("layer \"A\" standard\npolyline 0 0 10 0 10 10\nstyle -256 1 -256\n");
  EXPECT_EQ(Count(Body(Export(CgmWriterOptions{})), "4/1:"), 0);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  OBJ_SetInfo(Objects()[0], info);
  const auto body = Body(Export(CgmWriterOptions{}));
  EXPECT_EQ(Count(body, "4/1: 3 "), 1) << Joined(body);
  EXPECT_EQ(Count(body, "5/3: 0.01"), 1);
  EXPECT_EQ(Count(body, "5/4: rgb(0,0,0)"), 1);
}

TEST_F(Driver, CompressedMetafilesForTheZippedProfile) {
  Script("layer \"A\" standard\npolyline 0 0 10 0 10 10\n");
  CgmWriterOptions o;
  o.zipped = 1;
  for (int16_t profile : {21, 1}) {
    o.profile = profile;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "4/1: 3 "), 1) << profile;  // the reader reads it either way
    std::ifstream in(dir / "d.cgm", std::ios::binary);
    unsigned char magic[2] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    // Only the zipped profile compresses.
    EXPECT_EQ(magic[0] == 0x1F && magic[1] == 0x8B, profile == 21) << profile;
  }
}

// ---- line types ---------------------------------------------------------------------------

// The first element of the body with the prefix ("" when none).
std::string First(const std::vector<std::string>& all, const std::string& prefix) {
  for (const auto& s : all)
    if (s.rfind(prefix, 0) == 0) return s;
  return "";
}

TEST_F(Driver, LineStylesBecomeStandardOrDefinedLineTypes) {
  // Default styles: 2 dashed (5, 5), 3 dashed (10, 2, 5, 3), 7 an arrow at
  // the start, 15 solid.
  const std::string script =
      "layer \"A\" standard\npolyline 0 0 40 0 40 20\nstyle 1 2 -256\npolyline 0 5 40 5\nstyle 1 3 -256\n"
      "polyline 0 10 40 10\nstyle 1 7 -256\npolyline 0 15 40 15\nstyle 1 15 -256\n";
  struct Case {
    const char* what;
    int16_t profile, version, mode, encoding;
    std::vector<std::string> expected;  // prefixes that must appear
    std::vector<std::string> absent;
  } cases[] = {
      // Dashed and dotted styles defined, solid ones standard: one POLYLINE
      // per dashed run; the arrowed style is cut into solid pieces.
      {"for non-solid", 1, 4, kCgmLineTypesForNonSolid, kCgmWriteBinary,
       {"2/17: -2 10 2 [10000 10000]", "2/17: -3 20 4 [10000 2000 5000 3000]", "5/2: -2", "5/2: -3"},
       {"2/17: -15", "2/17: -7", "5/2: -15", "5/2: -7"}},
      {"for non-solid, clear text", 1, 4, kCgmLineTypesForNonSolid, kCgmWriteClearText,
       {"2/17: -2 10 2 [10000 10000]", "2/17: -3 20 4 [10000 2000 5000 3000]", "5/2: -2"}, {"2/17: -15"}},
      // Every style defined: the solid one too, as one element over 10 units.
      {"all defined", 1, 4, kCgmLineTypesDefined, kCgmWriteBinary,
       {"2/17: -15 10 1 10000", "2/17: -7 10 1 10000", "5/2: -15", "5/2: -2"}, {"2/17: -1 "}},
      // Standard types within the profile's ceiling: 2 stays 2, 3 maps to
      // 11 (allowed up to 15 in WebCGM 2.0), 15 to 14.
      {"standard types", 18, 4, kCgmLineTypesMapToV1, kCgmWriteBinary, {"5/2: 2", "5/2: 11", "5/2: 14"},
       {"2/17:", "5/2: -"}},
      // Type 11 is above profile 1's ceiling of 5: style 3 is defined.
      {"above the ceiling", 1, 4, kCgmLineTypesMapToV1, kCgmWriteBinary, {"5/2: 2", "2/17: -3 ", "5/2: -3"},
       {"5/2: 11", "2/17: -2 "}},
      // Below version 3 no definitions: standard types, the rest cut.
      {"version 2", 1, 2, kCgmLineTypesDefined, kCgmWriteBinary, {"5/2: 2"}, {"2/17:", "5/2: -", "5/2: 11"}},
      // Always cut: only solid type 1.
      {"split", 1, 4, kCgmLineTypesSplit, kCgmWriteBinary, {}, {"2/17:", "5/2: -", "5/2: 2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fresh();
    Script(script);
    CgmWriterOptions o;
    o.profile = k.profile;
    o.version = k.version;
    o.lineStyleMode = k.mode;
    o.encoding = k.encoding;
    const auto all = Export(o);
    for (const std::string& e : k.expected) EXPECT_EQ(Count(all, e), 1) << e << "\n" << Joined(all);
    for (const std::string& e : k.absent) EXPECT_EQ(Count(all, e), 0) << e << "\n" << Joined(all);
    const auto body = Body(all);
    if (k.mode == kCgmLineTypesSplit) {
      // Cut dashes: many POLYLINEs for the two dashed runs.
      EXPECT_GT(Count(body, "4/1:"), 10) << Joined(body);
    } else {
      // Style 2's run is whole: the first object's run of two segments is
      // one POLYLINE of three points.
      EXPECT_EQ(Count(body, "4/1: 3 "), 1) << Joined(body);
    }
  }
}

TEST_F(Driver, DefinedLineTypesReadBackAsTheirStyles) {
  // A dashed rectangle with a fill: the edge carries the defined type, and
  // the reader turns the definition back into a dashed style of the same
  // proportions.
  Script("layer \"A\" standard\nrect 0 0 40 20\nstyle 1 3 -256\nfill solid 5\n");
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto body = Body(Export(o));
    EXPECT_EQ(Count(body, "5/27: -3"), 1) << Joined(body);
    EXPECT_EQ(Count(body, "4/1:"), 0);
    const std::string path = WrittenPath(encoding);
    const ReadBack back(path);
    std::vector<GrObjectHandle> found;
    for (GrObjectHandle o2 = GetDocFirstObject(GetDocumentRecord(back.window)); o2; o2 = NextInTree(o2))
      if (OBJ_Type(o2) >= GROBJ_POLYLINE && OBJ_Type(o2) <= GROBJ_POLYGON) found.push_back(o2);
    ASSERT_FALSE(found.empty());
    LineStyleEntry style{};
    ASSERT_TRUE(GetLineStyleEntry(&back.doc->tables, OBJ_SegStyle(found[0], 0).lineStyle, &style));
    EXPECT_EQ(style.kind & 1, 1);
    ASSERT_GT(style.dashes[0], 0);
    const double unit = style.dashes[0] / 10.0;
    const double expected[4] = {10, 2, 5, 3};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(style.dashes[i], expected[i] * unit, 0.01 * unit) << i;
  }
}

// ---- hatchings -----------------------------------------------------------------------------

// A hatching whose objects draw in their own red pen (key 5 of its private
// tables); `objects` become its object list.
int32_t AddRedHatching(DocumentRecord* doc, const char16_t* name, GrObjectHandle objects) {
  HatchingEntry h{};
  h.key = NewHatchingKey(&doc->tables);
  std::u16string n(name);
  std::copy(n.begin(), n.end(), h.name);
  DocTables own{};
  for (int32_t key : {kColorKeyWhite, kColorKeyBlack}) {
    DocColorEntry fixed{};
    EXPECT_TRUE(LookupDocColor(&doc->tables, key, &fixed));
    EXPECT_TRUE(AddDocColor(&own, &fixed));
  }
  DocColorEntry red{};
  red.values[0] = 1;
  red.key = 3;
  red.tint = 1;
  red.kind = kDocColorRGB;
  EXPECT_TRUE(AddDocColor(&own, &red));
  PenEntry pen{};
  pen.key = 5;
  pen.width = 0.25f;
  pen.color = ColorSpec{{0, 0, 0, 0}, 3, 1.0f};
  pen.lineStyle = 1;
  pen.shadow = kNoKey;
  EXPECT_TRUE(AddPenEntry(&own, &pen));
  h.pens = own.pens;
  h.colors = own.colors;
  h.objects = objects;
  EXPECT_TRUE(AddHatchingEntry(&doc->tables, &h));
  return h.key;
}

GrObjectHandle RedDiagonal() {
  const FloatPoint3D a{0, 0, 0}, b{4, 4, 0};
  const SegmentStyle style{5, 1, kNoKey};
  return NewLineObject(&a, &b, &style);
}

TEST_F(Driver, HatchingsAreDrawnByTheirLinesInTheirOwnPens) {
  // The clipping of hatch lines to the filled outline comes from the
  // geometry service.
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  // A hatching whose tile is one diagonal drawn in its own red pen (key 5
  // of its private tables, colour key 3).
  const int32_t key = AddRedHatching(doc, u"red diagonal", RedDiagonal());
  Script("layer \"A\" standard\nrect 0 0 20 10\nstyle 1 1 -256\nfill hatch " + std::to_string(key) + "\n");
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto body = Body(Export(o));
    // The diagonals in red, each inside the rectangle, then its outline in
    // black.
    int red = 0, inside = 0;
    bool inRed = false;
    for (const std::string& e : body) {
      if (e.rfind("5/4:", 0) == 0) inRed = e == "5/4: rgb(1,0,0)";
      if (e.rfind("4/1:", 0) != 0 || !inRed) continue;
      ++red;
      double x0, y0, x1, y1;
      if (std::sscanf(e.c_str(), "4/1: 2 [(%lf,%lf) (%lf,%lf)]", &x0, &y0, &x1, &y1) == 4)
        inside += std::min({x0, x1, y0, y1}) >= -0.001 && std::max(x0, x1) <= 20.001 && std::max(y0, y1) <= 10.001 &&
                  std::fabs((x1 - x0) - (y1 - y0)) < 0.01;
    }
    EXPECT_GE(red, 6) << Joined(body);
    EXPECT_EQ(inside, red) << Joined(body);
    EXPECT_EQ(Count(body, "5/4: rgb(0,0,0)"), 1) << Joined(body);
  }
  // The document's own tables are not changed by the export.
  PenEntry kept{};
  EXPECT_FALSE(GetPenEntry(&doc->tables, 5, &kept) && kept.color.reference == 3 &&
               std::fabs(kept.width - 0.25f) < 1e-6);
}

// A line style that only a hatching's lines use still gets its line-type
// definition: the hatch lines are written with that type.
TEST_F(Driver, LineStylesOfHatchingsAloneAreDefined) {
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  GrObjectHandle dashed = RedDiagonal();
  OBJ_SetSegStyle(dashed, 0, SegmentStyle{5, 2, kNoKey});  // default style 2: dashes of 5 and 5
  const int32_t key = AddRedHatching(doc, u"dashed diagonal", dashed);
  Script("layer \"A\" standard\nrect 0 0 20 10\nstyle 1 1 -256\nfill hatch " + std::to_string(key) + "\n");
  CgmWriterOptions o;
  o.lineStyleMode = kCgmLineTypesForNonSolid;
  const auto all = Export(o);
  EXPECT_EQ(Count(all, "2/17: -2 10 2 [10000 10000]"), 1) << Joined(all);
  EXPECT_GE(Count(Body(all), "5/2: -2"), 1) << Joined(all);
}

TEST_F(Driver, HatchingsNamedByTheirInformationIdAreHatchIndices) {
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  // The id of the hatching's first object names the metafile's hatch when
  // the profile allows that index; otherwise the hatching is drawn as lines.
  const struct {
    int16_t profile;
    const char16_t* id;
    int32_t index;  // 0: drawn as lines
  } cases[] = {{1, u"3", 3}, {1, u"19", 19}, {1, u"20", 0}, {3, u"3", 3}, {3, u"9", 0}, {19, u"6", 6}, {1, u"x", 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << k.profile << " id " << OS_PathToUtf8(k.id));
    Fresh();
    GrObjectHandle line = RedDiagonal();
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(NewObjectInfo(OBJ_ExtraSlot(line, kObjInfo)), kNoErr);
    ASSERT_EQ(SetObjectInfoId(OBJ_Info(line), k.id), kNoErr);
    const int32_t key = AddRedHatching(doc, u"diagonal", line);
    Script("layer \"A\" standard\nrect 0 0 20 10\nstyle 1 1 -256\nfill hatch " + std::to_string(key) + "\n");
    for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
      SCOPED_TRACE(encoding);
      CgmWriterOptions o;
      o.profile = k.profile;
      o.encoding = encoding;
      const auto body = Body(Export(o));
      const int lines = Count(body, "4/1:");
      if (k.index == 0) {
        EXPECT_EQ(Count(body, "5/24:"), 0) << Joined(body);
        EXPECT_GE(lines, 6) << Joined(body);
        continue;
      }
      // One filled rectangle in the hatching's red, no drawn lines.
      EXPECT_EQ(Count(body, "5/24: " + std::to_string(k.index)), 1) << Joined(body);
      EXPECT_EQ(Count(body, "5/22: 3"), 1) << Joined(body);
      EXPECT_EQ(Count(body, "5/23: rgb(1,0,0)"), 1) << Joined(body);
      EXPECT_EQ(lines, 0) << Joined(body);
    }
  }
}

TEST_F(Driver, HatchStyleDefinitionsReadBackAsTheSameHatchingInBothEncodings) {
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  // A hatching that came from a metafile's definition carries it; its
  // group's id is an automatic one that must not be taken for an index.
  CgmHatchDefinition def;
  def.index = -21;
  def.style = 1;
  def.direction[0] = 1;
  def.direction[1] = 0;
  def.direction[2] = 0;
  def.direction[3] = 1;
  def.dutyCycle = 4;
  def.gaps = {1, 2};
  def.lineTypes = {1, 2};
  GrObjectHandle group = NewGroupObject();
  ASSERT_NE(group, nullptr);
  AddChildren(group, RedDiagonal(), true);
  ASSERT_EQ(AttachHatchDefinition(group, u"CGM_Hatching_21", def), kNoErr);
  const int32_t key = AddRedHatching(doc, u"CGM_Hatching_21", group);
  Script("layer \"A\" standard\nrect 0 0 20 10\nstyle 1 1 -256\nfill hatch " + std::to_string(key) +
         "\nrect 30 0 40 10\nstyle 1 1 -256\nfill hatch " + std::to_string(key) + "\n");
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.profile = 1;
    o.encoding = encoding;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "2/18:"), 1) << Joined(all);
    const auto body = Body(all);
    EXPECT_EQ(Count(body, "5/24: -21"), 1) << Joined(body);
    EXPECT_EQ(Count(body, "4/1:"), 0) << Joined(body);
    ReadBack back(WrittenPath(encoding));
    // Both rectangles come back filled with the one hatching of that name,
    // carrying the same definition.
    DocTables t{};
    ASSERT_TRUE(GetDocTables(GetDocumentRecord(back.window), &t));
    const int32_t at = FindHatchingByName(&t, u"CGM_Hatching_21");
    ASSERT_GE(at, 0);
    const HatchingEntry& h = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings))[at];
    CgmHatchDefinition read;
    ASSERT_TRUE(GetHatchingCgmDefinition(h, &read));
    EXPECT_EQ(read.style, def.style);
    EXPECT_EQ(read.gaps, def.gaps);
    EXPECT_EQ(read.lineTypes, def.lineTypes);
    EXPECT_NEAR(read.dutyCycle, def.dutyCycle, 1e-4);
    int hatched = 0;
    std::pair<int32_t, int*> want{h.key, &hatched};
    WalkObjects(
        back.doc->objects.drawing,
        [](GrObjectHandle x, uint32_t, void* context) {
          auto* w = static_cast<std::pair<int32_t, int*>*>(context);
          if (GetObjectFillKind(x) == kFillHatching && OBJ_Fill(x)->key == w->first) ++*w->second;
          return true;
        },
        kWalkEverything, &want);
    EXPECT_EQ(hatched, 2);
  }
}

// ---- patterns --------------------------------------------------------------------------------

// A pattern entry whose tile is a raster of w x h pixels over a 4 x 4 box;
// `paint` fills its bits.
template <typename Paint>
int32_t AddPattern(DocumentRecord* doc, const char16_t* name, int type, int32_t w, int32_t h, Paint paint) {
  const FloatPoint3D origin{0, 0, 0};
  const FloatBounds box{0, 0, 4, 4};
  PatternEntry e{};
  e.key = NewPatternKey(&doc->tables);
  std::u16string n(name);
  std::copy(n.begin(), n.end(), e.name);
  e.objects = NewRasterObject(&origin, &box, w, h, type, 96, 96);
  EXPECT_NE(e.objects, nullptr);
  PixMap pm = OBJ_Rec<GrRasterObject>(e.objects)->pixmap;
  paint(PM_GetPixMapBits(pm), PM_Record(pm)->rowBytes);
  EXPECT_TRUE(AddPatternEntry(&doc->tables, &e));
  return e.key;
}

TEST_F(Driver, PatternFillsReadBackWithTheirCellsInBothEncodings) {
  // A colour tile of four cells (red, green / blue, white, top row first),
  // and a two-colour tile used by three rectangles: two in direct red share
  // one table entry, the one in direct blue gets the next.
  const int32_t quad = AddPattern(doc, u"quad", kPixelTypeARGB32, 2, 2, [](uint8_t* bits, int32_t rowBytes) {
    const uint8_t rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int k = 0; k < 4; ++k) {
      uint8_t* px = bits + (k / 2) * rowBytes + (k % 2) * 4;
      px[0] = 0;
      std::copy(rgb[k], rgb[k] + 3, px + 1);
    }
  });
  const int32_t stripe = AddPattern(doc, u"stripe", kPixelTypeBilevel, 2, 2, [](uint8_t* bits, int32_t rowBytes) {
    bits[0] = 0xC0;  // top row set (foreground), bottom row clear
    bits[rowBytes] = 0;
  });
  Script("layer \"A\" standard\nrect 0 0 20 10\nfill pattern " + std::to_string(quad) + "\nrect 30 0 50 10\nfill pattern " +
         std::to_string(stripe) + "\nrect 60 0 80 10\nfill pattern " + std::to_string(stripe) +
         "\nrect 90 0 110 10\nfill pattern " + std::to_string(stripe) + "\n");
  const ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1.0f}, blue{{0, 0, 1, 0}, kColorRefRGB, 1.0f};
  const std::vector<GrObjectHandle> objs = Objects();
  ASSERT_EQ(objs.size(), 4u);
  int stripeIndex = 0;
  for (GrObjectHandle o : objs) {
    FillSpec& fill = (*OBJ_FillForWrite(o));
    if (fill.key == stripe) {
      ASSERT_TRUE(SetFillSpecForeground(&fill, stripeIndex++ == 1 ? &blue : &red));
    }
  }
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "5/32:"), 3) << Joined(all);
    const auto body = Body(all);
    EXPECT_EQ(Count(body, "5/22: 2"), 1) << Joined(body);
    // Drawn top first: the red stripes (2), blue (3), red again (2), the quad (1).
    EXPECT_EQ(Count(body, "5/25:"), 4) << Joined(body);
    EXPECT_EQ(Count(body, "4/7:"), 4);

    const ReadBack back(WrittenPath(encoding));
    // The fills from left to right.
    std::vector<std::pair<float, FillSpec>> found;
    for (GrObjectHandle x = GetDocFirstObject(GetDocumentRecord(back.window)); x; x = NextInTree(x))
      if (GetObjectFillKind(x) == kFillPattern) found.push_back({OBJ_Bounds(x).minX, (*OBJ_FillForWrite(x))});
    ASSERT_EQ(found.size(), 4u);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FillSpec> fills;
    for (const auto& f : found) fills.push_back(f.second);
    // The colour tile: its corners keep their colours and places.
    PatternEntry p{};
    ASSERT_GE(GetPatternEntry(&back.doc->tables, fills[0].key, &p), 0);
    ASSERT_NE(p.objects, nullptr);
    PixMap pm = OBJ_Rec<GrRasterObject>(p.objects)->pixmap;
    Rect b{};
    PM_GetBounds(pm, &b);
    const int32_t w = b.right - b.left, h = b.bottom - b.top;
    ASSERT_GT(w, 1);
    ASSERT_GT(h, 1);
    const struct { Point at; uint8_t r, g, bl; } corners[] = {{{0, 0}, 255, 0, 0},
                                                              {{w - 1, 0}, 0, 255, 0},
                                                              {{0, h - 1}, 0, 0, 255},
                                                              {{w - 1, h - 1}, 255, 255, 255}};
    for (const auto& k : corners) {
      ColorQuad q{};
      ASSERT_EQ(PM_GetPixelColor(k.at, &q, pm), 0);
      EXPECT_EQ(q.red, k.r) << k.at.x << "," << k.at.y;
      EXPECT_EQ(q.green, k.g);
      EXPECT_EQ(q.blue, k.bl);
    }
    // The stripes: the shared entry and the blue one are different patterns,
    // their foregrounds red and blue.
    EXPECT_EQ(fills[1].key, fills[3].key);
    EXPECT_NE(fills[1].key, fills[2].key);
    EXPECT_NE(fills[0].key, fills[1].key);
    ColorSpec fg{};
    uint16_t rgb[3];
    ASSERT_TRUE(GetFillSpecForeground(&fills[1], &fg));
    ColorSpecToRGB255(&back.doc->tables, &fg, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[2], 0);
    ASSERT_TRUE(GetFillSpecForeground(&fills[2], &fg));
    ColorSpecToRGB255(&back.doc->tables, &fg, rgb);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[2], 255);
  }
}

// ---- colours ---------------------------------------------------------------------------------

TEST_F(Driver, PatternsDrawnByObjectsAreWrittenAsTheirCells) {
  // The tile is drawn by the renderer, as in the engine.
  AddRendererForTests();
  // A 4 x 4 mm tile drawn by two areas without outline: black on the left
  // half, white on the right. It lies away from the origin: its cells are
  // drawn from its own corner.
  Script("layer \"Tile\" standard\nrect 10 20 12 24\nstyle -256 1 -256\nfill solid 2\n"
         "rect 12 20 14 24\nstyle -256 1 -256\nfill solid 1\n");
  GrObjectHandle tileLayer = doc->objects.drawing;
  PatternEntry e{};
  e.key = NewPatternKey(&doc->tables);
  std::copy_n(u"halves", 6, e.name);
  e.objects = OBJ_FirstChild(tileLayer);
  (void)OBJ_SetFirstChild(tileLayer, nullptr);
  for (GrObjectHandle o = e.objects; o; o = OBJ_Header(o)->next) OBJ_Header(o)->parent = nullptr;
  ASSERT_TRUE(AddPatternEntry(&doc->tables, &e));
  doc->objects.drawing = nullptr;
  OBJ_DisposeList(&tileLayer);
  Script("layer \"A\" standard\nrect 0 0 20 10\nfill pattern " + std::to_string(e.key) + "\n");
  const ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1.0f};
  ASSERT_TRUE(SetFillSpecForeground(OBJ_FillForWrite(Objects()[0]), &red));
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    // 4 mm at 100 cells an inch: 16 cells a side.
    ASSERT_EQ(Count(all, "5/32:"), 1) << Joined(all);
    EXPECT_EQ(First(all, "5/32:").rfind("5/32: 1 16 16", 0), 0u) << First(all, "5/32:").substr(0, 80);
    EXPECT_EQ(Count(Body(all), "5/25: 1"), 1) << Joined(all);
    const ReadBack back(WrittenPath(encoding));
    FillSpec fill{};
    for (GrObjectHandle x = GetDocFirstObject(GetDocumentRecord(back.window)); x; x = NextInTree(x))
      if (GetObjectFillKind(x) == kFillPattern) fill = (*OBJ_FillForWrite(x));
    PatternEntry p{};
    ASSERT_GE(GetPatternEntry(&back.doc->tables, fill.key, &p), 0);
    ASSERT_NE(p.objects, nullptr);
    ASSERT_EQ(OBJ_Type(p.objects), GROBJ_RASTER);
    PixMap pm = OBJ_Rec<GrRasterObject>(p.objects)->pixmap;
    Rect b{};
    PM_GetBounds(pm, &b);
    const int32_t w = b.right - b.left;
    ASSERT_GE(w, 8);
    // The tile's ink takes the fill's red; its white stays white. The
    // reader keeps a two-colour tile as ink and paper.
    ColorSpec ink{};
    ASSERT_TRUE(GetFillSpecForeground(&fill, &ink));
    EXPECT_NEAR(ink.values[0], 1, 0.01);
    EXPECT_NEAR(ink.values[1], 0, 0.01);
    ColorQuad left{}, right{};
    ASSERT_EQ(PM_GetPixelColor(Point{w / 8, 4}, &left, pm), 0);
    ASSERT_EQ(PM_GetPixelColor(Point{w - 1 - w / 8, 4}, &right, pm), 0);
    EXPECT_NE(left.red + left.green + left.blue, right.red + right.green + right.blue);
  }
}

TEST_F(Driver, ColoursGoThroughTheColourTableInBothEncodings) {
  // An RGB red, a process green and red at half tint: indexed colour, one
  // table entry each after white and black, and every fill read back as
  // its colour.
  const int32_t k = NewDocColorKey(&doc->tables);
  DocColorEntry red{{1, 0, 0, 0}, k, 1, kDocColorRGB, {}};
  DocColorEntry green{{1, 0, 1, 0}, k + 1, 1, kDocColorProcess, {}};
  DocColorEntry halfRed{{float(k), 0, 0, 0}, k + 2, 0.5f, kDocColorTint, {}};
  for (DocColorEntry* e : {&red, &green, &halfRed}) ASSERT_TRUE(AddDocColor(&doc->tables, e));
  const std::string K = std::to_string(k), K1 = std::to_string(k + 1), K2 = std::to_string(k + 2);
  Script("layer \"A\" standard\nrect 0 0 10 10\nfill solid " + K + "\nrect 20 0 30 10\nfill solid " + K1 +
         "\nrect 40 0 50 10\nfill solid " + K2 + "\n");
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "2/2: 0"), 1) << Joined(all);
    // White, black, red, green and the tint: five entries from index 0,
    // and MAXIMUM COLOUR INDEX promises no more than the table holds
    // (readers refuse a metafile whose table falls short of it).
    ASSERT_EQ(Count(all, "5/34: 5 0 rgb(1,1,1) rgb(0,0,0) "), 1) << Joined(all);
    EXPECT_EQ(Count(all, "1/9: 4"), 1) << Joined(all);
    const auto body = Body(all);
    std::vector<std::string> fills;
    for (const auto& e : body)
      if (e.rfind("5/23:", 0) == 0) fills.push_back(e);
    std::sort(fills.begin(), fills.end());
    const std::vector<std::string> want = {"5/23: rgb(0,1,0)", "5/23: rgb(1,0,0)", "5/23: rgb(1,0.502,0.502)"};
    EXPECT_EQ(fills, want) << Joined(body);
  }
}

TEST_F(Driver, TooManyColoursForTheTableAreWrittenDirect) {
  std::string script = "layer \"A\" standard\n";
  const int32_t k = NewDocColorKey(&doc->tables);
  for (int i = 0; i < 300; ++i) {
    DocColorEntry e{{float(i % 20) / 19, float(i / 20) / 14, 0.5f, 0}, k + i, 1, kDocColorRGB, {}};
    ASSERT_TRUE(AddDocColor(&doc->tables, &e));
    script += "rect " + std::to_string(i) + " 0 " + std::to_string(i + 1) + " 1\nfill solid " + std::to_string(k + i) + "\n";
  }
  Script(script);
  const auto all = Export(CgmWriterOptions{});
  EXPECT_EQ(Count(all, "2/2: 1"), 1);
  EXPECT_EQ(Count(all, "5/34:"), 0);
  // In direct colour only the default white and black have indexes.
  EXPECT_EQ(Count(all, "1/9: 1"), 1) << Joined(all);
  EXPECT_EQ(Count(Body(all), "5/23: rgb("), 300);
}

TEST(CgmColourIndex, TableAndMonochromeRules) {
  CgmDriverContext c;
  c.colourMode = 0;
  c.colourList = {255, 255, 255, 0, 0, 0, 255, 0, 0};
  auto rgb = [](float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1.0f}; };
  auto cmyk = [](float cy, float m, float y, float k) { return ColorSpec{{cy, m, y, k}, kColorRefCMYK, 1.0f}; };
  struct Case {
    bool monochrome;
    ColorSpec colour;
    int32_t index;
  };
  const Case cases[] = {
      {false, kNoColorSpec, 1},
      {false, rgb(1, 1, 1), 0},
      {false, rgb(0, 0, 0), 1},
      {false, rgb(1, 0, 0), 2},
      {false, rgb(0, 0, 1), 1},  // not in the table: black
      {false, cmyk(0, 0, 0, 0), 0},
      {false, cmyk(0, 0, 0, 1), 1},
      {false, cmyk(0, 1, 1, 0), 2},
      {false, ColorSpec{{0, 0, 0, 0}, kColorKeyWhite, 1.0f}, 0},
      {false, ColorSpec{{0, 0, 0, 0}, kColorKeyBlack, 1.0f}, 1},
      // Direct colours are black only when they are black.
      {true, rgb(0.2f, 0.2f, 0.2f), 0},
      {true, rgb(0, 0, 0), 1},
      {true, cmyk(0, 0, 0, 0), 0},
      {true, cmyk(0, 0.2f, 0, 0), 1},
      {true, ColorSpec{{0, 0, 0, 0}, kColorKeyWhite, 1.0f}, 0},
  };
  for (const Case& k : cases) {
    c.monochrome = k.monochrome;
    EXPECT_EQ(CGM_ColourIndex(&c, k.colour), k.index)
        << k.monochrome << " " << k.colour.reference << " " << k.colour.values[0] << " " << k.colour.values[1];
  }
}

// ---- application structures ---------------------------------------------------------------

// Gives an object information with an id, a name, a screen tip, a link and
// a string attribute.
void GiveInfo(GrObjectHandle obj, const char16_t* id, const char16_t* name, const char16_t* tip,
              const char16_t* link) {
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  ASSERT_EQ(SetObjectInfoId(info, id), 0);
  ASSERT_EQ(SetObjectInfoName(info, name), 0);
  ASSERT_EQ(SetObjectInfoScreenTip(info, tip), 0);
  if (link) {
    const std::u16string text(link);
    Handle h = nullptr;
    ASSERT_EQ(SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * 2), &h, text.c_str()), 0);
    ASSERT_EQ(AddLinkAttribute(info, h), 0);
  }
  ObjectInfoAttribute a{};
  std::memcpy(a.name, u"partnumber", sizeof(u"partnumber"));
  a.type = INFOATTR_STRING;
  const std::u16string value = std::u16string(u"PN-") + id;
  ASSERT_EQ(SL_NewHandleFromBytes(static_cast<int32_t>((value.size() + 1) * 2), &a.value.h, value.c_str()), 0);
  ASSERT_EQ(AddObjectInfoAttribute(info, &a), 0);
  OBJ_SetInfo(obj, info);
}

// "id|name|tip|links|partnumber" of every object with information, and the
// layers' names, in tree order.
std::vector<std::string> Described(WindowRef w) {
  std::vector<std::string> out;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = NextInTree(o)) {
    if (OBJ_Type(o) == GROBJ_LAYER) {
      const auto* l = OBJ_Rec<GrLayerObject>(o);
      GrObjectHandle child = OBJ_FirstChild(o);
      if (child) out.push_back("layer " + OS_PathToUtf8(l->name));
      continue;
    }
    Handle info = OBJ_Info(o);
    if (!info) continue;
    char16_t id[256], name[256], tip[2028];
    GetObjectInfoId(id, info, 255);
    GetObjectInfoName(name, info, 255);
    GetObjectInfoScreenTip(tip, info);
    if (std::u16string(id).rfind(u"Qor", 0) == 0) continue;  // the writer's own groups
    std::string line = OS_PathToUtf8(id) + "|" + OS_PathToUtf8(name) + "|" + OS_PathToUtf8(tip) + "|";
    ObjectInfoAttribute link{};
    if (GetObjectInfoLink(info, 0, &link) && link.value.h)
      line += OS_PathToUtf8(static_cast<const char16_t*>(SL_HandleData(link.value.h)));
    ObjectInfoAttribute part{};
    if (FindObjectInfoAttribute(info, u"partnumber", &part) && part.value.h)
      line += "|" + OS_PathToUtf8(static_cast<const char16_t*>(SL_HandleData(part.value.h)));
    out.push_back(line);
  }
  return out;
}

TEST_F(Driver, WebCgmStructuresReadBackWithTheirIdsNamesLinksAndLayers) {
  // Two layers; a hotspot rectangle with a link, a polyline described
  // without link, and a group without information holding two polylines.
  Script("layer \"Parts\" standard\nrect 0 0 10 10\npolyline 20 0 30 5\ngroup\npolyline 0 20 10 20\n"
         "polyline 0 25 10 25\nend\nlayer \"Notes\"\npolyline 40 40 50 50\n");
  GrObjectHandle parts = doc->objects.drawing;
  std::vector<GrObjectHandle> p;
  for (GrObjectHandle o = OBJ_FirstChild(parts); o; o = OBJ_Header(o)->next) p.push_back(o);
  ASSERT_EQ(p.size(), 3u);
  std::vector<GrObjectHandle> notes;
  for (GrObjectHandle o = OBJ_FirstChild(OBJ_Header(parts)->next); o; o = OBJ_Header(o)->next)
    notes.push_back(o);
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_EQ(OBJ_Type(p[0]), GROBJ_RECTANGLE);
  GiveInfo(p[0], u"pump", u"Pump housing", u"The housing", u"parts.cgm#id(pump2)");
  GiveInfo(p[1], u"bolt7", u"Bolt", u"M8 bolt", nullptr);
  GiveInfo(notes[0], u"note1", u"Note", u"A note", u"https://example.com/n1");
  const std::vector<std::string> before = Described(window);
  ASSERT_EQ(before.size(), 5u) << Joined(before);
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.profile = 18;
    o.encoding = encoding;
    const auto all = Export(o);
    // Layers as "layer" structures, the group as a "grnode", the described
    // objects under their own ids.
    EXPECT_EQ(Count(all, "0/21: \"QorL1\" \"layer\""), 1) << Joined(all);
    EXPECT_EQ(Count(all, "0/21: \"QorL2\" \"layer\""), 1);
    EXPECT_EQ(Count(all, "0/21: \"QorG1\" \"grnode\""), 1) << Joined(all);
    EXPECT_EQ(Count(all, "0/21: \"pump\" \"grobject\""), 1);
    EXPECT_EQ(Count(all, "0/21:"), Count(all, "0/23:"));
    const std::string path = WrittenPath(encoding);
    const ReadBack back(path);
    std::vector<std::string> after = Described(back.window);
    std::vector<std::string> expected = before;
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << Joined(after);
  }
  // Version 3 writes no structure at all.
  CgmWriterOptions o;
  o.profile = 18;
  o.version = 3;
  EXPECT_EQ(Count(Export(o), "0/21:"), 0);
}

TEST_F(Driver, StructureIdentifiersAreUniqueAndFollowTheProfile) {
  // A group whose generated identifier is taken by an object already.
  Script("layer \"A\" standard\ngroup\npolyline 0 0 10 0\npolyline 0 5 10 5\nend\npolyline 20 0 30 0\n");
  const auto objects = Objects();
  ASSERT_EQ(OBJ_Type(objects[0]), GROBJ_GROUP);
  GiveInfo(objects[1], u"QorG1", u"Taken", u"", nullptr);
  CgmWriterOptions o;
  auto all = Export(o);
  EXPECT_EQ(Count(all, "0/21: \"QorG2\" \"grobject\""), 1) << Joined(all);
  EXPECT_EQ(Count(all, "0/21: \"QorG1\" \"grobject\""), 1);  // the object's own
  // Profile 1 layers carry their colour and state.
  EXPECT_EQ(Count(all, "0/21: \"QorL1\" \"grobject\""), 1);
  EXPECT_EQ(Count(all, "9/1: \"info\""), 1) << Joined(all);
  // Profile 7: the object's structure without name or screen tip.
  o.profile = 7;
  all = Export(o);
  EXPECT_EQ(Count(all, "0/21: \"QorG1\""), 1) << Joined(all);
  EXPECT_EQ(Count(all, "9/1: \"name\""), 0);
  EXPECT_EQ(Count(all, "9/1: \"screentip\""), 0);
}

// The view ports the reader hands up, for the view structures' test.
std::vector<ViewContextRecord>* gViews = nullptr;

TEST_F(Driver, NamedViewsTravelAsViewStructures) {
  // One named view with two layer states.
  Script("layer \"A\" standard\npolyline 0 0 40 30\n");
  std::vector<uint8_t> entry(kViewPortHeaderSize + 2 * kViewPortLayerSize, 0);
  auto* h = reinterpret_cast<ViewPortHeader*>(entry.data());
  h->size = static_cast<uint32_t>(entry.size());
  std::memcpy(h->name, u"qorvp_1", sizeof(u"qorvp_1"));
  std::memcpy(h->keyName, u"Detail A", sizeof(u"Detail A"));
  h->rect = FloatBounds{5, 10, 25, 30};  // top, left, bottom, right
  h->layerCount = 2;
  auto* layers = reinterpret_cast<ViewPortLayer*>(entry.data() + kViewPortHeaderSize);
  std::memcpy(layers[0].name, u"A", sizeof(u"A"));
  layers[0].flags = 0x4 | 0x10 | 0x20;
  std::memcpy(layers[1].name, u"B", sizeof(u"B"));
  layers[1].flags = 0x8;
  Handle list = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(static_cast<int32_t>(entry.size()), &list, entry.data()), 0);
  SetDocViewPortList(GetDocumentRecord(window), list);
  std::vector<ViewContextRecord> views;
  gViews = &views;
  CgmApsSeam seam = *CGM_ApsSeam();
  seam.addViewPort = [](CgmReaderRecord*, const ViewContextRecord& r) {
    gViews->push_back(r);
    return 0;
  };
  CGM_SetApsSeam(&seam);
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    views.clear();
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "0/21: \"qorvp_1\" \"grobject\""), 1) << Joined(all);
    views.clear();  // the element listing read the file too
    const ReadBack back(WrittenPath(encoding));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].keyName, u"Detail A");
    EXPECT_NEAR(views[0].rect.minX, 10, 0.001);
    EXPECT_NEAR(views[0].rect.maxX, 30, 0.001);
    EXPECT_NEAR(views[0].rect.maxY - views[0].rect.minY, 20, 0.001);
    ASSERT_EQ(views[0].layers.size(), 2u);
    EXPECT_EQ(views[0].layers[1].name, u"B");
    EXPECT_EQ(views[0].layers[1].state, 0x8);
  }
  // WebCGM keeps no layer states; profile 7 writes no views.
  CgmWriterOptions o;
  o.profile = 18;
  auto all = Export(o);
  EXPECT_EQ(Count(all, "0/21: \"qorvp_1\""), 1);
  EXPECT_EQ(Count(all, "9/1: \"qorlayer\""), 0);
  o.profile = 7;
  EXPECT_EQ(Count(Export(o), "0/21: \"qorvp_1\""), 0);
  CGM_SetApsSeam(nullptr);
  gViews = nullptr;
}

// ---- the document's own resources -------------------------------------------------------------

TEST_F(Driver, CalloutsReadBackAsCalloutsUnderOurOwnProfile) {
  Script("layer \"A\" standard\ncallout 1\npolyline 0 0 30 20\ntext 32 20 \"7\"\nend\n");
  GrObjectHandle callout = Objects()[0];
  ASSERT_EQ(OBJ_Type(callout), GROBJ_CALLOUT);
  auto* r = OBJ_Rec<GrCalloutObject>(callout);
  r->shapeKind = kCalloutShapeCircle;
  r->extraSetting = 9;
  std::memcpy(r->prefix, u"Pos ", sizeof(u"Pos "));
  ASSERT_EQ(ApplyCalloutStyle(nullptr, callout, doc), 0);
  ASSERT_NE(FindCalloutShape(callout), nullptr);
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "0/21: \"QorCo1\" \"grobject\""), 1) << Joined(all);
    EXPECT_EQ(Count(all, "0/21:"), Count(all, "0/23:"));
    const ReadBack back(WrittenPath(encoding));
    GrObjectHandle read = nullptr;
    for (GrObjectHandle o2 = GetDocFirstObject(GetDocumentRecord(back.window)); o2; o2 = NextInTree(o2))
      if (OBJ_Type(o2) == GROBJ_CALLOUT) read = o2;
    ASSERT_NE(read, nullptr) << ObjDumpTree(GetDocFirstObject(GetDocumentRecord(back.window)));
    const auto* b = OBJ_Rec<GrCalloutObject>(read);
    EXPECT_EQ(b->shapeKind, kCalloutShapeCircle);
    EXPECT_EQ(b->extraSetting, 9);
    EXPECT_EQ(std::u16string(b->prefix), u"Pos ");
    EXPECT_NE(FindCalloutLeader(read), nullptr);
  }
  // Another profile brackets the pieces without the callout's settings, and
  // they come back as a group.
  CgmWriterOptions o;
  o.profile = 18;
  const auto all = Export(o);
  EXPECT_EQ(Count(all, "0/21: \"QorCo1\" \"grobject\""), 1) << Joined(all);
  EXPECT_EQ(Count(all, "9/1: \"info\""), 0);
  const ReadBack back(dir / "d.cgm");
  int callouts = 0, groups = 0;
  for (GrObjectHandle o2 = GetDocFirstObject(GetDocumentRecord(back.window)); o2; o2 = NextInTree(o2)) {
    callouts += OBJ_Type(o2) == GROBJ_CALLOUT;
    groups += OBJ_Type(o2) == GROBJ_GROUP;
  }
  EXPECT_EQ(callouts, 0);
  EXPECT_EQ(groups, 1);
}

TEST_F(Driver, PreferencesAndTablesReadBackFromThePreferencesStructure) {
  Script("layer \"A\" standard\npolyline 0 0 40 30\n");
  // A colour, a pen of that colour and a dashed line style of the
  // document's own; preferences off their defaults.
  DocColorEntry teal{{0.8f, 0.1f, 0.3f, 0.05f}, 0, 1.0f, kDocColorProcess, u"Teal"};
  teal.key = 40;
  ASSERT_TRUE(AddDocColor(&doc->tables, &teal));
  PenEntry pen{};
  pen.key = 30;
  std::memcpy(pen.name, u"Outline", sizeof(u"Outline"));
  pen.width = 0.65f;
  pen.color = ColorSpec{{0, 0, 0, 0}, 40, 1.0f};
  pen.lineStyle = 1;
  pen.shadow = kColorRefNone;
  pen.partner = kColorRefNone;
  pen.display[0] = 10;
  ASSERT_TRUE(AddPenEntry(&doc->tables, &pen));
  LineStyleEntry style{};
  style.key = 50;
  std::memcpy(style.name, u"Long dash", sizeof(u"Long dash"));
  style.startEnd = style.endEnd = 1;
  style.kind = 1;
  const float dashes[6] = {6, 1.5f, 0.5f, 1.5f, 0, 0};
  std::copy(dashes, dashes + 6, style.dashes);
  ASSERT_TRUE(AddLineStyleEntry(&doc->tables, &style));
  DocPrefs prefs{};
  ASSERT_TRUE(GetDocPrefs(GetDocumentRecord(window), &prefs));
  prefs.grid.spacing = 7.5f;
  prefs.thread.values[3] = 2.25f;
  prefs.shadow.minimumWidth = 0.4f;
  prefs.line.join = 2;
  SetDocPrefs(GetDocumentRecord(window), &prefs);
  struct Case {
    int16_t profile, encoding, vdc;
    bool written;
  } cases[] = {
      {1, kCgmWriteBinary, kCgmVdcReal, true},
      {1, kCgmWriteClearText, kCgmVdcReal, true},
      // Lengths travel in VDC units and come back through the file's scale.
      {1, kCgmWriteBinary, kCgmVdcInt32, true},
      {8, kCgmWriteBinary, kCgmVdcReal, true},
      {18, kCgmWriteBinary, kCgmVdcReal, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.profile) + " " + std::to_string(k.encoding) + " " + std::to_string(k.vdc));
    CgmWriterOptions o;
    o.profile = k.profile;
    o.encoding = k.encoding;
    o.vdcType = k.vdc;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "0/21: \"QorStructure\" \"grobject\""), k.written ? 1 : 0) << Joined(all);
    if (!k.written) continue;
    EXPECT_EQ(Count(all, "9/1: \"pen\""), CountPens(&doc->tables));
    const ReadBack back(WrittenPath(k.encoding));
    DocPrefs read{};
    ASSERT_TRUE(GetDocPrefs(GetDocumentRecord(back.window), &read));
    EXPECT_NEAR(read.grid.spacing, 7.5, 1e-4);
    EXPECT_NEAR(read.thread.values[3], 2.25, 1e-3);
    EXPECT_NEAR(read.shadow.minimumWidth, 0.4, 1e-3);
    EXPECT_EQ(read.line.join, 2);
    DocTables t{};
    ASSERT_TRUE(GetDocTables(GetDocumentRecord(back.window), &t));
    const PenEntry* outline = nullptr;
    for (int32_t i = 0; i < CountPens(&t); ++i) {
      const auto* e = static_cast<const PenEntry*>(SL_HandleData(t.pens)) + i;
      if (std::u16string(e->name) == u"Outline") outline = e;
    }
    ASSERT_NE(outline, nullptr);
    EXPECT_NEAR(outline->width, 0.65, 1e-3);
    EXPECT_EQ(outline->display[0], 10);
    // The pen's colour is the read copy of Teal.
    DocColorEntry colour{};
    ASSERT_GT(FindDocColorById(&t, outline->color.reference), 0);
    ASSERT_TRUE(LookupDocColor(&t, outline->color.reference, &colour));
    EXPECT_EQ(std::u16string(colour.name), u"Teal");
    EXPECT_NEAR(colour.values[0], 0.8, 1e-4);
    const LineStyleEntry* dashed = nullptr;
    for (int32_t i = 0; i < CountLineStyles(&t); ++i) {
      const auto* e = static_cast<const LineStyleEntry*>(SL_HandleData(t.lineStyles)) + i;
      if (std::u16string(e->name) == u"Long dash") dashed = e;
    }
    ASSERT_NE(dashed, nullptr);
    EXPECT_EQ(dashed->kind, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(dashed->dashes[i], dashes[i], 1e-3) << i;
  }
}

// ---- animation sequences --------------------------------------------------------------------

// One line per sequence, step and atom with every value the structure
// carries.
std::string DumpSequences(Handle first) {
  std::string out;
  char b[256];
  for (Handle q = first; q; q = AnimSeq(q)->next) {
    const AnimSequence& s = *AnimSeq(q);
    std::snprintf(b, sizeof b, "seq %s start %.3f repeat %d mode %d restore %d flags %x\n",
                  OS_PathToUtf8(std::u16string(AnimNameOf(s.name)).c_str()).c_str(), s.start, s.repeat, s.mode,
                  s.restore ? 1 : 0, s.flags & ~3u);
    out += b;
    for (Handle st = s.steps; st; st = AnimStp(st)->next) {
      std::snprintf(b, sizeof b, " step %s %.3f\n",
                    OS_PathToUtf8(std::u16string(AnimNameOf(AnimStp(st)->name)).c_str()).c_str(),
                    AnimStp(st)->duration);
      out += b;
      for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next) {
        const AnimAtom& t = *AnimAtm(a);
        std::snprintf(b, sizeof b, "  atom %d/%d flags %x apply %d", t.atomClass, t.kind, t.flags, t.applyTo);
        out += b;
        if (t.atomClass == kAtomTransform) {
          for (float v : t.startBlock.v) out += " " + std::to_string(v);
          out += " ->";
          for (float v : t.targetBlock.v) out += " " + std::to_string(v);
        } else {
          std::snprintf(b, sizeof b, " i %d-%d f %g-%g rgb %d,%d,%d-%d,%d,%d flag %d", t.startValue.i, t.targetValue.i,
                        t.startValue.f, t.targetValue.f, t.startValue.rgb[0], t.startValue.rgb[1],
                        t.startValue.rgb[2], t.targetValue.rgb[0], t.targetValue.rgb[1], t.targetValue.rgb[2],
                        t.targetValue.flag);
          out += b;
        }
        out += "\n";
      }
    }
  }
  return out;
}

TEST_F(Driver, AnimationSequencesReadBackWhole) {
  CGM_SetSequenceSeam(AnimCgmSequenceSeam());
  Script("layer \"A\" standard\nrect 0 0 10 10\n");
  GrObjectHandle obj = Objects()[0];
  GiveInfo(obj, u"lever", u"Lever", u"", nullptr);
  // Two sequences: a spatial one that restores, with a rotation and a fill
  // colour change, then a translation and a visibility flag; a planar one
  // with a scale, a shear, a stroke width and a font index.
  Handle first = nullptr, second = nullptr, step = nullptr, atom = nullptr;
  FloatPoint3D centre{1, 2, 0}, axis{1, 2, 1}, from{0.5f, 0.5f, 1}, to{2, 3, 1};
  ASSERT_EQ(AnimNewSequence(&first, 1), 0);
  ASSERT_EQ(AnimSetSequenceName(first, u"open"), 0);
  ASSERT_EQ(AnimSetSequenceStart(1.5, first), 0);
  ASSERT_EQ(AnimSetSequenceRepeat(first, 2), 0);
  ASSERT_EQ(AnimSetRestore(first, 2), 0);
  ASSERT_EQ(AnimNewStep(&step), 0);
  ASSERT_EQ(AnimSetStepName(step, u"turn"), 0);
  ASSERT_EQ(AnimSetStepDuration(step, 2.25), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  AnimSetTransformAtom(atom, kAnimRotate, kApplyAll);
  ASSERT_EQ(AnimSetRotateCenter(atom, &centre), 0);
  ASSERT_EQ(AnimSetRotateAxis(atom, &axis), 0);
  ASSERT_EQ(AnimSetRotateAngles(atom, 0, 3.5f), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  ASSERT_EQ(AnimSetAttrAtom(atom, kAttrFillColor), 0);
  const uint16_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  ASSERT_EQ(AnimSetColorFrom(atom, red), 0);
  ASSERT_EQ(AnimSetColorTo(atom, blue), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimAppendStep(first, step), 0);
  ASSERT_EQ(AnimNewStep(&step), 0);
  ASSERT_EQ(AnimSetStepName(step, u"slide"), 0);
  ASSERT_EQ(AnimSetStepDuration(step, 1), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  AnimSetTransformAtom(atom, kAnimTranslate, kApplyElements);
  ASSERT_EQ(AnimSetTranslation(atom, &from, &to), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  ASSERT_EQ(AnimSetAttrAtom(atom, kAttrVisibility), 0);
  ASSERT_EQ(AnimSetFlagTo(atom, 1), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimAppendStep(first, step), 0);
  ASSERT_EQ(AnimAttachSequence(obj, first), 0);
  ASSERT_EQ(AnimNewSequence(&second, 0), 0);
  ASSERT_EQ(AnimSetSequenceName(second, u"grow"), 0);
  ASSERT_EQ(AnimSetSequenceStart(20, second), 0);
  ASSERT_EQ(AnimNewStep(&step), 0);
  ASSERT_EQ(AnimSetStepName(step, u"g1"), 0);
  ASSERT_EQ(AnimSetStepDuration(step, 0.5), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  AnimSetTransformAtom(atom, kAnimScale, kApplyPatterns);
  ASSERT_EQ(AnimSetScaleCenter(atom, &centre), 0);
  ASSERT_EQ(AnimSetScaleFactors(atom, &from, &to), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  AnimSetTransformAtom(atom, kAnimShear, kApplyAll);
  const float shear0[2] = {0, 0.25f}, shear1[2] = {0.5f, -0.25f};
  ASSERT_EQ(AnimSetShearCenter(atom, &centre), 0);
  ASSERT_EQ(AnimSetShearValues(atom, shear0, shear1), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  ASSERT_EQ(AnimSetAttrAtom(atom, kAttrStrokeWidth), 0);
  ASSERT_EQ(AnimSetFloatFrom(atom, 0.25f), 0);
  ASSERT_EQ(AnimSetFloatTo(atom, 1.5f), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimNewAtom(&atom), 0);
  ASSERT_EQ(AnimSetAttrAtom(atom, kAttrTextFont), 0);
  ASSERT_EQ(AnimSetIntFrom(atom, 3), 0);
  ASSERT_EQ(AnimSetIntTo(atom, 7), 0);
  ASSERT_EQ(AnimAppendAtom(atom, step), 0);
  ASSERT_EQ(AnimAppendStep(second, step), 0);
  ASSERT_EQ(AnimAttachSequence(obj, second), 0);
  const std::string before = DumpSequences(OBJ_Sequences(obj));
  ASSERT_NE(before.find("seq grow"), std::string::npos) << before;
  const std::string id = "\"sequences" + std::to_string(OBJ_Header(obj)->id) + "\" \"draviksequences\"";
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    // The drawing's own extent: read back in place, so the centres stay.
    o.extentMode = kCgmExtentMinimal;
    const auto all = Export(o);
    EXPECT_EQ(Count(all, "0/21: " + id), 1) << Joined(all);
    EXPECT_EQ(Count(all, "9/1: \"atom\""), 8);
    const ReadBack back(WrittenPath(encoding));
    GrObjectHandle lever = nullptr;
    for (GrObjectHandle o2 = GetDocFirstObject(GetDocumentRecord(back.window)); o2; o2 = NextInTree(o2))
      if (OBJ_Sequences(o2)) lever = o2;
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(DumpSequences(OBJ_Sequences(lever)), before);
  }
  // Only our own profile carries them.
  CgmWriterOptions o;
  o.profile = 18;
  EXPECT_EQ(Count(Export(o), "0/21: " + id), 0);
}

// ---- text -------------------------------------------------------------------------------

// Sets the font, style (bits: 1 bold, 2 italic), size (points) and colour
// of every run of a text object.
void SetTextLook(GrObjectHandle text, const char16_t* face, int style, float size, ColorSpec colour) {
  TextAttributes a{};
  bool first = true;
  GatherTextAttributes(text, &a, kTextAttrAll, &first);
  const int32_t id = FNT_GetFontID(face);
  ASSERT_GE(id, 0) << "font missing";
  a.styleInfo.style.fontId = static_cast<uint16_t>(id);
  a.styleInfo.style.face = static_cast<uint16_t>(style);
  a.styleInfo.style.size = size;
  a.text = colour;
  ApplyTextAttributes(text, &a, kTextAttrFont | kTextAttrSize | kTextAttrFace | kTextAttrColors);
}

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1.0f}; }

std::vector<std::string> Matching(const std::vector<std::string>& all, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& s : all)
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  return out;
}

// A document read from a file names its fonts as the file did, not by the
// faces that stand for them here (choosing those is each reader's own
// business); the profiles that map names map the document's names.
TEST_F(Driver, FontsKeepTheNamesTheirDocumentGaveThem) {
  Script("layer \"A\" standard\ntext 0 20 \"Times\"\ntext 0 0 \"Oblique\"\n");
  auto objs = Objects();
  ASSERT_EQ(objs.size(), 2u);
  SetTextLook(objs[0], u"Nimbus Sans", 2, 12, Rgb(0, 0, 0));
  SetTextLook(objs[1], u"Nimbus Roman", 0, 12, Rgb(0, 0, 0));
  const int32_t sans = FNT_GetFontID(u"Nimbus Sans"), serif = FNT_GetFontID(u"Nimbus Roman");
  ASSERT_GE(sans, 0);
  ASSERT_GE(serif, 0);
  ASSERT_EQ(DOC_NoteFontName(doc, uint16_t(serif), 0, u"Times-Roman"), 0);
  ASSERT_EQ(DOC_NoteFontName(doc, uint16_t(sans), 2, u"HelveticaOblique"), 0);
  const auto all = Export(CgmWriterOptions{});
  const std::string list = First(all, "1/13:");
  // The oblique face's plain entry is its family as the document named it.
  for (const char* name : {"\"Times-Roman\"", "\"HelveticaOblique\""})
    EXPECT_NE(list.find(name), std::string::npos) << name << "\n" << list;
  EXPECT_EQ(list.find("Nimbus"), std::string::npos) << list;
  // Each text takes its own name's index.
  const auto body = Body(all);
  const std::vector<std::string> names = {"Times-Roman", "HelveticaOblique"};
  for (const std::string& n : names) {
    const size_t at = list.find("\"" + n + "\"");
    ASSERT_NE(at, std::string::npos);
    int index = 0;
    for (size_t k = list.find('"'); k != std::string::npos && k <= at; k = list.find('"', list.find('"', k + 1) + 1))
      ++index;
    EXPECT_GE(Count(body, "5/10: " + std::to_string(index)), 1) << n << "\n" << Joined(body);
  }
  CgmWriterOptions ata;
  ata.profile = 16;  // an ATA profile: standard names only
  const std::string mapped = First(Export(ata), "1/13:");
  EXPECT_NE(mapped.find("\"TIMES-ROMAN\""), std::string::npos) << mapped;
}

TEST_F(Driver, DocumentWithoutTextNamesOneFont) {
  Script("layer \"A\" standard\npolyline 0 0 10 0\n");
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    CgmWriterOptions o;
    o.encoding = encoding;
    const auto all = Export(o);
    const auto fonts = Matching(all, "1/13:");
    ASSERT_EQ(fonts.size(), 1u) << Joined(all);
    EXPECT_NE(fonts[0].find("HELVETICA"), std::string::npos) << fonts[0];
    EXPECT_EQ(Count(all, "4/4:"), 0);
  }
}

TEST_F(Driver, TextRunsWithTheirFontsHeightsColoursAndAlignment) {
  // Two texts in two faces and colours, one bold, under a profile that
  // names faces as they are and one that maps them through the
  // substitution table; both encodings.
  Script("layer \"A\" standard\ntext 0 20 \"Alpha\"\ntext 0 0 \"Beta\"\n");
  auto objs = Objects();
  ASSERT_EQ(objs.size(), 2u);
  // "Beta" is drawn (and written) first.
  SetTextLook(objs[0], u"Liberation Serif", 0, 24, Rgb(1, 0, 0));
  SetTextLook(objs[1], u"Liberation Sans", 1, 12, Rgb(0, 0, 1));
  std::vector<FontSubstEntry> savedTable = *CGM_FontSubstitutions();
  *CGM_FontSubstitutions() = {{u"liberation sans", u"HELVETICA", 0, 0},
                              {u"liberation sans", u"HELVETICA-BOLD", 1, 0},
                              {u"liberation serif", u"TIMES-ROMAN", 0, 0},
                              {u"*", u"COURIER", 0, 0}};
  struct Case {
    int16_t profile;
    std::vector<std::string> fontNames;  // FONT LIST's names
    std::string serifName, boldName;     // the names the two runs select
  };
  const Case cases[] = {
      // Faces as they are, with an entry of the bold cut that a run uses.
      {18, {"Liberation Serif", "Liberation Sans", "Liberation Sans Bold"}, "Liberation Serif",
       "Liberation Sans Bold"},
      {3, {"HELVETICA", "HELVETICA-BOLD", "TIMES-ROMAN"}, "TIMES-ROMAN", "HELVETICA-BOLD"},
  };
  for (const Case& k : cases)
    for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
      SCOPED_TRACE("profile " + std::to_string(k.profile) + " encoding " + std::to_string(encoding));
      CgmWriterOptions o;
      o.profile = k.profile;
      o.encoding = encoding;
      const auto all = Export(o);
      const auto fontList = Matching(all, "1/13:");
      ASSERT_EQ(fontList.size(), 1u) << Joined(all);
      std::vector<std::string> names;
      for (size_t at = fontList[0].find('"'); at != std::string::npos; at = fontList[0].find('"', at + 1)) {
        const size_t end = fontList[0].find('"', at + 1);
        if (end == std::string::npos) break;
        names.push_back(fontList[0].substr(at + 1, end - at - 1));
        at = end;
      }
      if (names.empty()) names.push_back(fontList[0]);  // shown in the failure below
      EXPECT_EQ(names, k.fontNames) << fontList[0];
      auto indexOf = [&](const std::string& n) {
        return std::to_string(std::find(names.begin(), names.end(), n) - names.begin() + 1);
      };
      const auto body = Body(all);
      const auto texts = Matching(body, "4/4:");
      ASSERT_EQ(texts.size(), 2u) << Joined(body);
      EXPECT_NE(texts[0].find("Beta"), std::string::npos);
      EXPECT_NE(texts[1].find("Alpha"), std::string::npos);
      // Font index, colour and height before each run.
      std::vector<std::string> before[2];
      int run = 0;
      for (const auto& e : body) {
        if (e.rfind("4/4:", 0) == 0) {
          if (++run == 2) break;
          continue;
        }
        before[run].push_back(e);
      }
      auto has = [&](int r, const std::string& prefix) { return Count(before[r], prefix) == 1; };
      EXPECT_TRUE(has(1, "5/10: " + indexOf(k.serifName))) << Joined(body);
      EXPECT_TRUE(has(0, "5/10: " + indexOf(k.boldName))) << Joined(body);
      EXPECT_TRUE(has(1, "5/14: rgb(1,0,0)")) << Joined(body);
      EXPECT_TRUE(has(0, "5/14: rgb(0,0,1)")) << Joined(body);
      // Orientation once (both texts upright), alignment once (both top
      // left, written at the first cap line).
      EXPECT_EQ(Count(body, "5/16: 0 1 1 0"), 1) << Joined(body);
      EXPECT_EQ(Count(body, "5/18: 1 2 0 0"), 1) << Joined(body);
      // The cap height of 24 points is about 6 mm, of 12 points about 3;
      // each face's own: the serif's caps are lower than the sans serif's
      // (about 0.66 and 0.73 of the size), so twice the size is less than
      // twice the height.
      const auto heights = Matching(body, "5/15:");
      ASSERT_EQ(heights.size(), 2u) << Joined(body);
      const double h12 = std::stod(heights[0].substr(6)), h24 = std::stod(heights[1].substr(6));
      EXPECT_NEAR(h24, 24 / 2.8346457 * 0.7, 1.2);
      EXPECT_GT(h24 / h12, 1.75);
      EXPECT_LT(h24 / h12, 1.95);
      if (k.profile != 18) continue;
      // Read back, the bold cut's name gives the face in bold again.
      const std::string path = WrittenPath(encoding);
      const ReadBack back(path);
      std::vector<uint16_t> faces;
      for (GrObjectHandle t = GetDocFirstObject(GetDocumentRecord(back.window)); t; t = NextInTree(t)) {
        if (OBJ_Type(t) != GROBJ_TEXT) continue;
        TextAttributes a{};
        bool first = true;
        GatherTextAttributes(t, &a, kTextAttrFace, &first);
        faces.push_back(a.styleInfo.style.face & 3);
      }
      std::sort(faces.begin(), faces.end());
      EXPECT_EQ(faces, (std::vector<uint16_t>{0, 1}));
    }
  *CGM_FontSubstitutions() = savedTable;
}

TEST_F(Driver, FacesOutsideTheStandardSetCarryFontProperties) {
  Script("layer \"A\" standard\ntext 0 20 \"Alpha\"\ntext 0 0 \"Beta\"\n");
  auto objs = Objects();
  SetTextLook(objs[0], u"Liberation Serif", 0, 24, Rgb(1, 0, 0));
  SetTextLook(objs[1], u"Liberation Sans", 1, 12, Rgb(0, 0, 1));
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.profile = 18;
    o.encoding = encoding;
    const auto all = Export(o);
    // One element per entry of FONT LIST: index, family, posture, weight,
    // width, design group and structure.
    const auto props = Matching(all, "1/21:");
    ASSERT_EQ(props.size(), 3u) << Joined(all);
    EXPECT_EQ(props[2],
              "1/21: 1 10 {11:1=3} 4 5 {14:1=\"Liberation Sans\"} 5 5 {11:1=1} 6 5 {11:1=7} 7 2 {11:1=5} "
              "13 1 {18:3=[0 0 0]} 14 1 {11:1=0}")
        << Joined(props);
    EXPECT_NE(props[0].find("{14:1=\"Liberation Serif\"} 5 5 {11:1=1} 6 5 {11:1=5}"), std::string::npos);
  }
  // A profile whose names are the standard PostScript ones writes none, and
  // neither does version 2.
  CgmWriterOptions o;
  o.profile = 3;
  EXPECT_EQ(Count(Export(o), "1/21:"), 0);
  o.profile = 18;
  o.version = 2;
  EXPECT_EQ(Count(Export(o), "1/21:"), 0);
}

TEST_F(Driver, TextsOfDifferentFacesKeepTheirPlacesAndSizesWhenReadBack) {
  // Each face has its own cap height: the metafile's character heights and
  // cap-line positions must come from the face itself, or the reader (which
  // measures the face) sizes and places each text differently.
  Script("layer \"A\" standard\ntext 0 20 \"Alpha\"\ntext 0 0 \"Beta\"\ntext 0 40 \"Gamma\"\n");
  const auto objs = Objects();
  ASSERT_EQ(objs.size(), 3u);
  SetTextLook(objs[0], u"Liberation Serif", 0, 24, Rgb(0, 0, 0));
  SetTextLook(objs[1], u"Liberation Sans", 0, 12, Rgb(0, 0, 0));
  SetTextLook(objs[2], u"Liberation Mono", 0, 18, Rgb(0, 0, 0));
  struct Placed {
    double x, y;
    float size;
  };
  auto placed = [](GrObjectHandle first) {
    std::vector<Placed> out;
    for (GrObjectHandle o = first; o; o = NextInTree(o)) {
      if (OBJ_Type(o) != GROBJ_TEXT) continue;
      TextAttributes a{};
      bool f = true;
      GatherTextAttributes(o, &a, kTextAttrSize, &f);
      const auto* t = OBJ_Rec<GrTextObject>(o);
      out.push_back({t->position.x, t->position.y, a.styleInfo.style.size});
    }
    std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.y < b.y; });
    return out;
  };
  const std::vector<Placed> before = placed(doc->objects.drawing);
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    CgmWriterOptions o;
    o.encoding = encoding;
    Export(o);
    const std::string path = WrittenPath(encoding);
    const ReadBack back(path);
    const std::vector<Placed> after = placed(GetDocFirstObject(GetDocumentRecord(back.window)));
    ASSERT_EQ(after.size(), before.size());
    // The reader moves the picture's corner to its origin: compare each
    // text's place relative to the first.
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(after[i].x - after[0].x, before[i].x - before[0].x, 0.05) << i;
      EXPECT_NEAR(after[i].y - after[0].y, before[i].y - before[0].y, 0.05) << i;
      EXPECT_NEAR(after[i].size, before[i].size, before[i].size * 0.02) << i;
    }
  }
}

TEST_F(Driver, ATextOfSeveralRunsIsBracketedAsATextBox) {
  // "Alpha Beta" with its first three characters in another face: two runs.
  Script("layer \"A\" standard\ntext 0 0 \"Alpha Beta\"\n");
  GrObjectHandle text = Objects()[0];
  SetTextLook(text, u"Liberation Sans", 0, 12, Rgb(0, 0, 0));
  TEHandle te = OBJ_Rec<GrTextObject>(text)->text;
  TE_MoveCaret(0, te, kTEMoveTextStart);
  TE_CollapseSelection(te, kTEMoveStartSide);
  TEPosition anchor{}, caret{};
  ASSERT_TRUE(TE_GetCaretPosition(te, &anchor));
  caret = anchor;
  ASSERT_TRUE(TE_MovePosition(te, &caret, kTEMoveForward, 3));
  TE_SetSelectionPositions(te, &caret, &anchor);
  TEStyleInfo info{};
  info.style.fontId = static_cast<uint16_t>(FNT_GetFontID(u"Liberation Serif"));
  ASSERT_TRUE(TE_SetStyle(te, kTEMaskFont, &info));
  CgmWriterOptions o;
  auto body = Body(Export(o));
  ASSERT_EQ(Count(body, "4/4:"), 2) << Joined(body);
  // No DTD here: the structure is a "grobject".
  EXPECT_EQ(Count(body, "0/21: \"QorTB1\" \"grobject\""), 1) << Joined(body);
  const auto begin = std::find(body.begin(), body.end(), "0/21: \"QorTB1\" \"grobject\" 0");
  ASSERT_NE(begin, body.end());
  EXPECT_EQ(std::count_if(begin, body.end(), [](const std::string& e) { return e.rfind("4/4:", 0) == 0; }), 2);
  // A text described by its own information is bracketed by that alone.
  Handle info2 = nullptr;
  ASSERT_EQ(NewObjectInfo(&info2), 0);
  ASSERT_EQ(SetObjectInfoId(info2, u"label"), 0);
  OBJ_SetInfo(text, info2);
  body = Body(Export(o));
  EXPECT_EQ(Count(body, "0/21: \"QorTB"), 0) << Joined(body);
  EXPECT_EQ(Count(body, "0/21: \"label\""), 1);
  // Below version 4 nothing brackets it.
  o.version = 3;
  EXPECT_EQ(Count(Body(Export(o)), "0/21:"), 0);
}

TEST_F(Driver, LongStringsAreAppendedAndRestrictedTextCarriesItsBox) {
  Script("layer \"A\" standard\ntext 0 0 \"" + std::string(150, 'x') + "\"\n");
  CgmWriterOptions o;
  o.maxTextLength = 60;
  auto body = Body(Export(o));
  const auto texts = Matching(body, "4/4:"), appended = Matching(body, "4/6:");
  ASSERT_EQ(texts.size(), 1u) << Joined(body);
  ASSERT_EQ(appended.size(), 2u);
  // The final flag and the characters of each piece.
  EXPECT_NE(texts[0].find(" 0 \"" + std::string(60, 'x') + "\""), std::string::npos) << texts[0];
  EXPECT_EQ(appended[0], "4/6: 0 \"" + std::string(60, 'x') + "\"");
  EXPECT_EQ(appended[1], "4/6: 1 \"" + std::string(30, 'x') + "\"");
  // Boxed-cap restricted text: its type up front, the box's width.
  o.textType = 2;
  o.maxTextLength = 16000;
  body = Body(Export(o));
  ASSERT_EQ(Count(body, "4/5:"), 1) << Joined(body);
  EXPECT_EQ(Count(body, "4/4:"), 0);
  const auto all = Export(o);
  EXPECT_EQ(Count(all, "5/42: 2"), 1);
  const std::string r = Matching(body, "4/5:")[0];
  // The reader shows the start point first, then the box.
  ASSERT_NE(r.find(") "), std::string::npos) << r;
  const double width = std::stod(r.substr(r.find(") ") + 2));
  const GrTextObject* t = OBJ_Rec<GrTextObject>(Objects()[0]);
  EXPECT_NEAR(width, t->box.maxX - t->box.minX, 0.01) << r;
}

TEST_F(Driver, FramedTextWritesItsFrameFirst) {
  Script("layer \"A\" standard\ntext 0 0 \"Boxed\" 30 10\n");
  GrTextFrame frame = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(Objects()[0]));
  frame.frameLineWidth = 0.5f;
  frame.frameOutline = Rgb(0, 1, 0);
  frame.frameFollowsBox = 1;
  ASSERT_EQ(OBJ_SetTextFrame(Objects()[0], &frame), kNoErr);
  const auto body = Body(Export(CgmWriterOptions{}));
  const auto polygon = std::find_if(body.begin(), body.end(), [](auto& s) { return s.rfind("4/7:", 0) == 0; });
  const auto text = std::find_if(body.begin(), body.end(), [](auto& s) { return s.rfind("4/4:", 0) == 0; });
  ASSERT_NE(polygon, body.end()) << Joined(body);
  ASSERT_NE(text, body.end());
  EXPECT_LT(polygon, text);
  EXPECT_EQ(polygon->rfind("4/7: 5 ", 0), 0u) << *polygon;  // the rectangle closed
  EXPECT_EQ(Count(body, "5/22: 4"), 1) << Joined(body);   // empty interior
  EXPECT_EQ(Count(body, "5/29: rgb(0,1,0)"), 1);
}

// Every text object under `first`, depth first.
void CollectTexts(GrObjectHandle first, std::vector<GrObjectHandle>* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_TEXT) out->push_back(o);
    CollectTexts(OBJ_FirstChild(o), out);
  }
}

// The texts drawn black on white into a grey picture whose top left shows
// the world point (left, top) at `scale` pixels a millimetre (by default x
// 0..60 mm, y 0..40 mm at 4).
TS_Image DrawTexts(const std::vector<GrObjectHandle>& texts, double left = 0, double top = 40, double scale = 4) {
  constexpr int kW = 240, kH = 160;
  GPort port = nullptr;
  Rect r{0, 0, kH, kW};
  TS_Image grey(kW, kH, 1);
  if (OSG_NewOffscreenPort(&port, &r, 50) != 0) return grey;
  OSG_SetPort(port);
  OSG_EraseRect(&r);
  MAP_InitTransforms(96);
  MAP_SetWorldToDevice(left, top, scale);
  TextDrawState state = *TXD_DrawState();
  state.zoom = scale;
  TXD_SetDrawState(&state);
  for (GrObjectHandle t : texts) DrawTextObject(t, false);
  PG_Surface* surface = PG_DCSurface(OSG_PortRecord(port)->dc);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const PG_Color c = PG_GetPixel(surface, x, y);
      *grey.at(x, y) = static_cast<uint8_t>(((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) / 3);
    }
  TXD_SetDrawState(nullptr);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
  return grey;
}

// The fewest differing pixels over the shifts of `b` by up to `reach`
// pixels: one shift for the whole picture, so glyphs must keep their places
// relative to each other.
int LeastDiffering(const TS_Image& a, const TS_Image& b, int reach, int slack) {
  int best = a.width * a.height;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      TS_Image moved(b.width, b.height, 1);
      std::fill(moved.pixels.begin(), moved.pixels.end(), 255);
      for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
          const int sx = x - dx, sy = y - dy;
          if (sx >= 0 && sy >= 0 && sx < b.width && sy < b.height) *moved.at(x, y) = *b.at(sx, sy);
        }
      best = std::min(best, TS_CountDiffering(a, moved, slack));
    }
  return best;
}

int Ink(const TS_Image& g) {
  return static_cast<int>(std::count_if(g.pixels.begin(), g.pixels.end(), [](uint8_t v) { return v < 128; }));
}

TEST_F(Driver, TextReadBackDrawsTheSameGlyphs) {
  // The source drawing is the reference: the metafile read back by the
  // engine's reader must draw the same glyphs in the same places. The same
  // comparison with one glyph left out of the source must fail.
  const std::string script = "layer \"A\" standard\ntext 4 30 \"Alpha 42\"\n";
  auto look = [&] { SetTextLook(Objects()[0], u"Liberation Serif", 0, 36, Rgb(0, 0, 0)); };
  auto texts = [&] {
    std::vector<GrObjectHandle> v;
    CollectTexts(doc->objects.drawing, &v);
    return v;
  };
  // The reader places the metafile's picture in its own units: the read
  // back is drawn in the frame that maps the drawings' bounds onto each
  // other.
  auto bounds = [&] {
    FloatBounds3D b{};
    GetObjectTreeBounds(&b, doc->objects.drawing, 0);
    return b;
  };
  FloatBounds3D source{};
  auto drawBack = [&] {
    const FloatBounds3D b = bounds();
    const double k = (b.maxX - b.minX) / (source.maxX - source.minX);
    return DrawTexts(texts(), b.minX - source.minX * k, b.maxY - (source.maxY - 40) * k, 4 / k);
  };
  Script(script);
  look();
  source = bounds();
  const TS_Image reference = DrawTexts(texts());
  ASSERT_GT(Ink(reference), 1500);
  for (int16_t encoding : {kCgmWriteBinary, kCgmWriteClearText}) {
    SCOPED_TRACE(encoding);
    Fresh();
    Script(script);
    look();
    CgmWriterOptions o;
    o.encoding = encoding;
    Export(o);
    const std::string path = WrittenPath(encoding);
    Fresh();
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(window), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
    ASSERT_EQ(texts().size(), 1u);
    const TS_Image back = drawBack();
    const int differing = LeastDiffering(reference, back, 8, 96);
    EXPECT_LT(differing, Ink(reference) / 10) << "ink " << Ink(reference) << " back " << Ink(back);
  }
  // One glyph fewer in the metafile.
  Fresh();
  Script("layer \"A\" standard\ntext 4 30 \"Alpa 42\"\n");
  look();
  Export(CgmWriterOptions{});
  Fresh();
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(window), OS_PathFromUtf8((dir / "d.cgm").c_str()).c_str(), nullptr, nullptr), kNoErr);
  EXPECT_GE(LeastDiffering(reference, drawBack(), 8, 96), Ink(reference) / 10);
}

// A drawing read from SVG names its texts' faces itself: a face that is not
// installed (a drawing tool's own caption font) or one that an installed
// face stands in for is written under the drawing's name, not the face
// that draws it here; a generic family keeps the face that stands for it.
TEST_F(Driver, FontsOfAnSvgDrawingKeepTheDrawingsNames) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
      "<text x='10' y='20' font-family='osifont' font-size='12'>Caption</text>"
      "<text x='10' y='50' font-family=\"'Bookman Old Style', serif\" font-size='12'>Note</text>"
      "<text x='10' y='80' font-family='monospace' font-size='12'>Code</text></svg>";
  Script("layer \"A\" standard\n");
  ASSERT_EQ(SVG_ImportMemory(doc, reinterpret_cast<const uint8_t*>(svg.data()), int64_t(svg.size()), nullptr), 0);
  ASSERT_EQ(Objects().size(), 3u);
  const std::string list = First(Export(CgmWriterOptions{}), "1/13:");
  ASSERT_FALSE(list.empty());
  for (const char* name : {"\"osifont\"", "\"Bookman Old Style\""})
    EXPECT_NE(list.find(name), std::string::npos) << name << "\n" << list;
  EXPECT_EQ(list.find("monospace"), std::string::npos) << list;
  EXPECT_EQ(list.find("DejaVu"), std::string::npos) << list;

  // The same caption read from a metafile.
  Fresh();
  Script("layer \"A\" standard\n");
  const std::string path = dir / "caption.cgm";
  std::ofstream(path) << "BEGMF 'c'; MFVERSION 1; FONTLIST 'osifont'; BEGPIC 'p'; VDCEXT (0,0) (100,100); "
                         "BEGPICBODY; TEXTFONTINDEX 1; CHARHEIGHT 5; TEXT (10,10) final 'Caption'; ENDPIC; ENDMF;";
  ASSERT_EQ(ImportCgmFile(GetDocumentRecord(window), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr), kNoErr);
  std::vector<GrObjectHandle> texts;
  CollectTexts(doc->objects.drawing, &texts);
  ASSERT_EQ(texts.size(), 1u);
  const std::string fromCgm = First(Export(CgmWriterOptions{}), "1/13:");
  EXPECT_NE(fromCgm.find("\"osifont\""), std::string::npos) << fromCgm;
}

}  // namespace driver_test
