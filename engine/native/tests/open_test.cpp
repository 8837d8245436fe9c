// Format detection on small made files (every code, the order between the
// detectors, the start-up cut-off), the open into a new document window with
// its failure paths, and the table repairs after loading.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/document.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/docapp.h"
#include "engine/native/fileformat.h"
#include "engine/native/formattable.h"
#include "engine/native/opendispatch.h"
#include "engine/links/views/viewports.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Open : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qoropenXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
    setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    StartDocumentApp();
  }
  static void TearDownTestSuite() {
    StopDocumentApp();
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    CloseTestDocumentWindows();
    NAT_SetStartingUp(false);
  }

  static std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static int Detect(const std::string& path, int16_t* code) {
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    return GetFileFormatFromFile(&file, code);
  }

  static std::string folder_;
};
std::string Open::folder_;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void PutBE32(Bytes* b, size_t at, uint32_t v) {
  if (b->size() < at + 4) b->resize(at + 4);
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A native header of the current layouts: magic, version, writer version,
// a zero password field; padded to 1,024 bytes as a real file's directory
// and tables would follow (the older layouts keep their password field at
// 224).
Bytes Native(const char* magic, uint32_t version) {
  Bytes b(1024, 0);
  std::memcpy(b.data(), magic, 4);
  PutBE32(&b, 4, version);
  PutBE32(&b, 8, version);
  b[12] = 0, b[13] = 1;
  return b;
}

// The tagged layout: no magic, the version at 34; its chunks start at 1,024.
Bytes Tagged(uint32_t version) {
  Bytes b(120, 0x20);
  PutBE32(&b, 34, version);
  b.resize(1024, 0);
  return b;
}

Bytes Gzip(const Bytes& data) {
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/gz.tmp";
  gzFile gz = gzopen(path.c_str(), "wb");
  gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
  gzclose(gz);
  std::ifstream in(path, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return out;
}

// A JPEG of w x h pixels, red and green stripes.
Bytes Jpeg(int w = 2, int h = 2) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w, c.image_height = h, c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(w) * 3, 0);
  for (int x = 0; x < w; ++x) row[size_t(x) * 3 + x % 2] = 255;
  JSAMPROW rows[1] = {row.data()};
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  Bytes b(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return b;
}

const char kClearCgm[] = "BEGMF 'made';\nMFVERSION 1;\nMFELEMLIST 'DRAWINGPLUS';\nBEGPIC 'p';\n"
                         "BEGPICBODY;\nLINE (0,0) (100,100);\nENDPIC;\nENDMF;\n";

Bytes Pcx() {
  Bytes b(200, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  b[8] = 9, b[10] = 9;  // 10 x 10 pixels
  b[65] = 1;            // one plane
  return b;
}

Bytes Bmp() {
  Bytes b(70, 0);
  b[0] = 'B', b[1] = 'M', b[14] = 40, b[18] = 2, b[22] = 2, b[26] = 1, b[28] = 24;
  return b;
}

Bytes Padded(const std::string& s, size_t size) {
  Bytes b = Text(s);
  b.resize(size, ' ');
  return b;
}

// The four keyword records of a CALS header and some data after it.
Bytes Cals() {
  Bytes b;
  for (const char* r : {"rtype: 1", "rorient: 000,270", "rpelcnt: 000010,000010", "rdensty: 0200"}) {
    Bytes rec = Padded(r, 128);
    b.insert(b.end(), rec.begin(), rec.end());
  }
  b.resize(2100, ' ');
  return b;
}

TEST_F(Open, DetectionGivesEveryCode) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    int16_t code;
  } cases[] = {
      {"a.qor", Native("QORF", 2594), 0, kFormatNative2594},
      {"b.qor", Native("QORZ", 2594), 0, kFormatCompressed2594},
      {"c.qor", Native("QORF", 2565), 0, kFormatNative2565},
      {"d.qor", Native("QORZ", 2565), 0, kFormatCompressed2565},
      {"e.qor", Native("QORF", 1793), 0, kFormatNative1793},
      {"f.qor", Native("QORZ", 1793), 0, kFormatCompressed1793},
      {"g.qor", Native("QORF", 1792), 0, kFormatNative1792},
      {"h.qor", Native("QORZ", 1792), 0, kFormatCompressed1792},
      {"i.qor", Native("QORF", 1616), 0, kFormatNative1536},
      {"j.qor", Native("QORF", 1280), 0, kFormatNative1280},
      {"k.qor", Native("QORF", 1027), 0, kFormatNative1024},
      {"l.qor", Native("QORF", 784), 0, kFormatNative768},
      {"m.qor", Tagged(609), 0, kFormatNativeTagged},
      // Newer than this engine: 140 at once, nothing else tried.
      {"n.qor", Native("QORF", 2600), 140, kFormatUnknown},
      {"o.qor", Native("QORZ", 2600), 140, kFormatUnknown},
      // A version between the written ones: the layout fits, the version is unknown.
      {"p.qor", Native("QORF", 1300), 140, kFormatUnknown},
      // Only the newest layouts know the compressed magic.
      {"q.qor", Native("QORZ", 1536), 0, kFormatUnknown},
      {"r.cgm", Text(kClearCgm), 0, kFormatCgm},
      {"s.cgz", Gzip(Text(kClearCgm)), 0, kFormatCgm},
      {"t.gz", Gzip(Text("just words, not a metafile")), 0, kFormatUnknown},
      {"u.ED", Text("anything"), 0, kFormat3DViewing},
      {"v.hnz", Bytes{}, 0, kFormat3DViewing},
      {"w.svg",
       Text("\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- a > b -->\n<!DOCTYPE svg [ <!ENTITY e 'x'> ]>\n"
            "<svg xmlns='http://www.w3.org/2000/svg'/>"),
       0, kFormatSvg},
      // The namespace decides, not the prefix: a prefixed root in SVG's is SVG,
      // an unprefixed svg in another namespace is not.
      {"wa.svg", Text("<svg:svg xmlns:svg='http://www.w3.org/2000/svg'/>"), 0, kFormatSvg},
      {"wb.svg", Text("<svg xmlns='urn:other'/>"), 0, kFormatUnknown},
      {"x.xml", Text("<?xml version='1.0'?><html><svg/></html>"), 0, kFormatUnknown},
      {"y.tif", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, 0, kFormatTiff},
      {"z.tif", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}, 0, kFormatTiff},
      {"ba.jpg", Jpeg(), 0, kFormatJpeg},
      {"bb.png", png, 0, kFormatPng},
      {"bc.pcx", Pcx(), 0, kFormatPcx},
      {"bd.bmp", Bmp(), 0, kFormatBmp},
      {"be.cal", Cals(), 0, kFormatCals},
      {"bi.cal", Padded("srcdocid: NONE", 2100), 0, kFormatUnknown},  // no CALS keywords
      {"bf.bin", Bytes{}, 0, kFormatUnknown},
      {"bg.txt", Text("plain text that no detector takes"), 0, kFormatUnknown},
      // A PNG's name does not matter, nor does a JPEG's signature inside another file.
      {"bh.cgm", png, 0, kFormatPng},
  };
  for (const Case& c : cases) {
    int16_t code = 0;
    EXPECT_EQ(Detect(Write(c.name, c.bytes), &code), c.status) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST_F(Open, StartUpTriesNativeAndCgmOnly) {
  NAT_SetStartingUp(true);
  int16_t code = 0;
  EXPECT_EQ(Detect(Write("s1.svg", Text("<svg/>")), &code), 0);
  EXPECT_EQ(code, kFormatUnknown);
  EXPECT_EQ(Detect(Write("s2.cgm", Text(kClearCgm)), &code), 0);
  EXPECT_EQ(code, kFormatCgm);
  EXPECT_EQ(Detect(Write("s3.qor", Native("QORF", 2594)), &code), 0);
  EXPECT_EQ(code, kFormatNative2594);
}

TEST_F(Open, MissingFileGivesThePlatformStatus) {
  int16_t code = 0;
  EXPECT_LT(Detect(folder_ + "/nothing-here.cgm", &code), 0);
  EXPECT_EQ(code, kFormatUnknown);
}

TEST_F(Open, OpeningMakesAFrontWindowOrLeavesNone) {
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
  } cases[] = {
      {"o1.txt", Text("not a drawing"), 142},
      {"o2.svg", Text("<svg><g>"), 142},        // cut: not well-formed
      {"o3.qor", Native("QORF", 2594), 142},    // a header with no drawing behind it
      {"o4.qor", Native("QORF", 2600), 140},
      {"o5.png", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, -1},  // cut: reader fails
  };
  for (const Case& c : cases) {
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(Write(c.name, c.bytes).c_str()).c_str(), &file);
    WindowRef w = 1;
    const int status = OpenDocumentFile(&file, 0, &w);
    if (c.status == -1) EXPECT_NE(status, 0) << c.name;
    else EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(w, 0u) << c.name;
    EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u) << c.name;
    EXPECT_FALSE(NAT_Importing());
    EXPECT_FALSE(NAT_OpeningNewWindow());
  }

  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(Write("o6.cgm", Text(kClearCgm)).c_str()).c_str(), &file);
  WindowRef w = 0;
  ASSERT_EQ(OpenDocumentFile(&file, 0, &w), 0);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), w);
  DocumentRecord* doc = GetDocumentRecord(w);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->fileFormat, kFormatCgm);
  char16_t name[kFilePathChars];
  GetDocFileName(doc, name);
  EXPECT_EQ(std::u16string(name), std::u16string(file.path));
  // Every layer got an id.
  ASSERT_NE(doc->objects.drawing, nullptr);
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next)
    EXPECT_GT(OBJ_Header(l)->id, 0);
}

TEST_F(Open, RasterFilesOpenAsOneRasterObject) {
  struct Case {
    const char* file;
    int16_t code;
  } cases[] = {
      {"rgb24.bmp", kFormatBmp}, {"rle4.bmp", kFormatBmp}, {"rgb24.pcx", kFormatPcx},
      {"bw1.pcx", kFormatPcx},   {"rgb-tiles-lzw2.tif", kFormatTiff}, {"bw-g4.tif", kFormatTiff},
      {"page-090.cal", kFormatCals},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(QOR_SOURCE_ROOT) + "/engine/filter/tests/data/" + c.file;
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    WindowRef w = 0;
    ASSERT_EQ(OpenDocumentFile(&file, 0, &w), 0);
    DocumentRecord* doc = GetDocumentRecord(w);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->fileFormat, c.code);
    int rasters = 0;
    for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next)
      for (GrObjectHandle o = OBJ_FirstChild(l); o; o = OBJ_Header(o)->next)
        if (OBJ_Type(o) == GROBJ_RASTER && OBJ_Rec<GrRasterObject>(o)->pixmap) ++rasters;
    EXPECT_EQ(rasters, 1);
    CloseDocumentWindow(w);
  }
}

// A TIFF of several images opens as pages: a layer and a view port per
// image, the first page alone shown; an image asked for by number opens
// alone.
TEST_F(Open, AMultiPageTiffOpensAsPagesWithAViewPortEach) {
  const std::string data = std::string(QOR_SOURCE_ROOT) + "/engine/filter/tests/data/";
  const std::string pages = folder_ + "/pages.tif";
  ASSERT_EQ(std::system(("tiffcp '" + data + "bw-g4.tif' '" + data + "rgb-tiles-lzw2.tif' '" +
                         data + "bw-g3.tif' '" + pages + "'").c_str()),
            0)
      << "tiffcp (package libtiff-tools) made no file";
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(pages.c_str()).c_str(), &file);
  WindowRef w = 0;
  ASSERT_EQ(OpenDocumentFile(&file, 0, &w), 0);
  DocumentRecord* doc = GetDocumentRecord(w);
  ASSERT_NE(doc, nullptr);
  const Handle list = GetDocViewPortList(GetDocumentRecord(w));
  ASSERT_EQ(CountViewPorts(list), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::u16string name = u"Page " + std::u16string(1, char16_t(u'0' + n));
    GrObjectHandle layer = FindLayerByName(GetDocFirstObject(doc), name.c_str());
    ASSERT_NE(layer, nullptr);
    // The page's one picture, shown at the start for the first page only.
    GrObjectHandle picture = OBJ_FirstChild(layer);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(OBJ_Type(picture), GROBJ_RASTER);
    EXPECT_EQ(OBJ_Header(picture)->next, nullptr);
    EXPECT_EQ(OBJ_Rec<GrLayerObject>(layer)->visible != 0, n == 1);
    // Its view port shows its picture, its layer alone visible.
    ViewPortHeader* vp = FindViewPortByKey(list, name.c_str());
    ASSERT_NE(vp, nullptr);
    FloatBounds box{};
    GetObjectBounds(&box, picture);
    EXPECT_EQ(vp->rect.minX, box.minX);
    EXPECT_EQ(vp->rect.maxY, box.maxY);
    ASSERT_EQ(vp->layerCount, 3u);
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_EQ((ViewPortLayers(vp)[k].flags & kViewLayerVisible) != 0, int32_t(k) + 1 == n) << k;
  }
  CloseDocumentWindow(w);
  // The second image alone, by number: one picture, no pages.
  ASSERT_EQ(OpenDocumentFile(&file, 2, &w), 0);
  EXPECT_EQ(CountViewPorts(GetDocViewPortList(GetDocumentRecord(w))), 0);
  EXPECT_EQ(FindLayerByName(GetDocFirstObject(GetDocumentRecord(w)), u"Page 1"), nullptr);
  CloseDocumentWindow(w);
}

TEST_F(Open, ExportOptionNames) {
  char16_t out[32];
  struct Case {
    int16_t format;
    uint32_t flags;
    const char16_t* name;
  } cases[] = {{1, 0, u"OptEPS.prf"},    {2, 0, u"OptCGM.prf"},  {2, 1, u"OptCGMExp.prf"},
               {12, 1, u"OptJPEG.prf"},  {13, 0, u"OptPNG.prf"}, {13, 1, u"OptPNG.prf"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(ExportOptionFileName(out, c.format, c.flags));
    EXPECT_EQ(std::u16string(out), c.name);
  }
  EXPECT_FALSE(ExportOptionFileName(out, 4, 0));
}

// A file name finds its format's row by the extension of its last
// component, in any case; a dot in a folder's name is no extension.
TEST_F(Open, RowsByName) {
  struct Case {
    const char16_t* path;
    int16_t code;  // kFormatUnknown: no row
  } cases[] = {
      {u"a/b.CGM", kFormatCgm},          {u"x.JPEG", kFormatJpeg},
      {u"x.jpg", kFormatJpeg},           {u"model.Hnz", kFormat3DViewing},
      {u"c:\\out\\view.eps", kFormatEps}, {u"d.tiff", kFormatTiff},
      {u"dir.png/file", kFormatUnknown}, {u"noext", kFormatUnknown},
      {u"a.tar.gz", kFormatUnknown},     {u"x.", kFormatUnknown},
      {u"x.pn", kFormatUnknown},         {u"x.pngx", kFormatUnknown},
  };
  for (const Case& c : cases) {
    const FileFormatRow* row = FMT_RowOfName(c.path);
    EXPECT_EQ(row ? row->code : kFormatUnknown, c.code) << OS_PathToUtf8(c.path);
  }
  EXPECT_EQ(FMT_Row(kFormatUnknown), nullptr);
  // Each band of the native header has its reader; the illustration is
  // written only.
  for (int16_t code : {kFormatNative1792, kFormatCompressed2565, kFormatNativeTagged})
    EXPECT_NE(FMT_Row(code)->read, nullptr) << code;
  EXPECT_EQ(FMT_Row(kFormatEps)->read, nullptr);
  EXPECT_NE(FMT_Row(kFormatEps)->write, nullptr);
}

// ---- the repairs ----

template <typename T>
std::vector<T> Table(Handle h) {
  const T* p = static_cast<const T*>(SL_HandleData(h));
  return std::vector<T>(p, p + SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(T)));
}
template <typename T>
void Append(Handle h, const T& entry) {
  const int32_t size = SL_GetHandleSize(h);
  ASSERT_EQ(SL_SetHandleSize(h, size + static_cast<int32_t>(sizeof(T))), 0);
  std::memcpy(static_cast<uint8_t*>(SL_HandleData(h)) + size, &entry, sizeof(T));
}

TEST_F(Open, ColorRepairs) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  DocumentRecord* doc = GetDocumentRecord(w);
  Handle colors = doc->tables.colors;
  auto before = Table<DocColorEntry>(colors);
  ASSERT_GE(before.size(), 2u);
  // Colour 2 (second position) loses its name; a new colour gets tint 1.5,
  // another a NaN value; a tint of colour 2 stays; the first entry is never examined.
  DocColorEntry* e = static_cast<DocColorEntry*>(SL_HandleData(colors));
  e[0].tint = 7;
  e[1].name[0] = 0;
  DocColorEntry tint = before[1];
  tint.key = 40, tint.kind = kDocColorTint, tint.values[0] = 2;
  Append(colors, tint);
  DocColorEntry nan = before[1];
  nan.key = 41, nan.values[2] = std::nanf("");
  Append(colors, nan);
  // A tint of colour 42, which goes: the tint goes after it.
  DocColorEntry tintOfBad = tint;
  tintOfBad.key = 43, tintOfBad.values[0] = 42;
  Append(colors, tintOfBad);
  DocColorEntry bad = before[1];
  bad.key = 42, bad.tint = 1.5f;
  Append(colors, bad);
  ASSERT_TRUE(NAT_RepairColorTable(doc));
  auto after = Table<DocColorEntry>(colors);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after[0].tint, 7.0f);
  EXPECT_EQ(std::memcmp(&after[1], &before[1], sizeof(DocColorEntry)), 0);
  EXPECT_EQ(after.back().key, 40);
}

TEST_F(Open, LineStyleRepairs) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  Handle styles = GetDocumentRecord(w)->tables.lineStyles;
  LineStyleEntry base = Table<LineStyleEntry>(styles)[1];
  const int32_t n = static_cast<int32_t>(Table<LineStyleEntry>(styles).size());
  auto make = [&](int32_t key, int32_t kind, std::initializer_list<float> d, const char16_t* name) {
    LineStyleEntry e = base;
    e.key = key, e.kind = kind;
    int i = 0;
    for (float v : d) e.dashes[i++] = v;
    std::u16string s(name);
    std::memset(e.name, 0, sizeof(e.name));
    std::memcpy(e.name, s.data(), std::min<size_t>(s.size(), kEntryNameChars - 1) * 2);
    return e;
  };
  Append(styles, make(100, 1, {2, 1, 3, 0, 0, 0}, u"Keeps two"));
  Append(styles, make(101, 1, {0, 1, 2, 2, 0, 0}, u"Becomes solid"));
  Append(styles, make(102, 0, {5, 0, 3, 3, 0, 0}, u"Solid"));
  Append(styles, make(103, 1, {1, 1, 1, 1, 1, 1}, u"-dash"));
  Append(styles, make(104, 1, {2, 1, 0, 0, 0, 0}, u"-a name of exactly 31 units ..."));
  LineStyleEntry broken = make(200, 0, {0, 0, 0, 0, 0, 0}, u"No ends");
  broken.endEnd = 0;
  Append(styles, broken);
  ASSERT_TRUE(NAT_RepairLineStyleTable(GetDocumentRecord(w)));
  auto t = Table<LineStyleEntry>(styles);
  ASSERT_EQ(static_cast<int32_t>(t.size()), n + 5);  // the broken one removed
  auto name = [](const LineStyleEntry& e) { return std::u16string(e.name); };
  EXPECT_EQ(name(t[n]), u"???Keeps two");
  EXPECT_EQ(t[n].kind & 1, 1);
  EXPECT_EQ(t[n].dashes[2], 0.0f);
  EXPECT_EQ(name(t[n + 1]), u"???Becomes solid");
  EXPECT_EQ(t[n + 1].kind & 1, 0);
  EXPECT_EQ(t[n + 1].dashes[1], 0.0f);
  EXPECT_EQ(name(t[n + 2]), u"Solid");
  EXPECT_EQ(t[n + 2].dashes[2], 0.0f);
  EXPECT_EQ(name(t[n + 3]), u"???-dash");
  EXPECT_EQ(name(t[n + 4]), u"???-a name of exactly 31 units ");  // marked, cut to 31
}

TEST_F(Open, PenRepairs) {
  WindowRef w = NewUntitledDocumentWindow();
  ASSERT_NE(w, 0u);
  Handle pens = GetDocumentRecord(w)->tables.pens;
  auto before = Table<PenEntry>(pens);
  ASSERT_GE(before.size(), 4u);
  const PenEntry defaultPen3 = before[2];
  PenEntry* p = static_cast<PenEntry*>(SL_HandleData(pens));
  p[2].width = 0;
  PenEntry nine = before[1];
  nine.key = 9, nine.width = 0;
  PenEntry ten = before[1];
  ten.key = 10, ten.lineStyle = 999, ten.shadow = -5, ten.partner = 77, ten.color.reference = 555;
  // Pen 11's partner is pen 9, which goes: pen 11 becomes its own partner.
  PenEntry eleven = before[1];
  eleven.key = 11, eleven.partner = 9;
  Append(pens, ten);
  Append(pens, eleven);
  Append(pens, nine);
  ASSERT_TRUE(NAT_RepairPenTable(GetDocumentRecord(w)));
  auto t = Table<PenEntry>(pens);
  ASSERT_EQ(t.size(), before.size() + 2);  // pen 9 removed
  EXPECT_EQ(t.back().key, 11);
  EXPECT_EQ(t.back().partner, 11);
  t.pop_back();
  EXPECT_EQ(std::memcmp(&t[2], &defaultPen3, sizeof(PenEntry)), 0);
  const PenEntry& fixed = t.back();
  EXPECT_EQ(fixed.key, 10);
  EXPECT_EQ(fixed.lineStyle, 1);
  EXPECT_EQ(fixed.shadow, -256);
  EXPECT_EQ(fixed.partner, 10);
  EXPECT_EQ(fixed.color.reference, 2);
}

// Lines that do not continue each other (so none merges), in a picture of a
// version 4 metafile with clipping off; with `nested`, inside that many
// application structures, one in the other.
Bytes Lines(int count, int nested = 0) {
  CgmBin b;
  b.begin().version(4).picture().elem(3, 6, CgmBytes().i16(0));
  for (int i = 0; i < nested; ++i)
    b.elem(0, 21, CgmBytes().str("o" + std::to_string(i)).str("grobject").i16(0)).elem(0, 22);
  for (int i = 0; i < count; ++i) b.elem(4, 1, Points({2 * i, 0, 2 * i + 1, 10}));
  for (int i = 0; i < nested; ++i) b.elem(0, 23);
  return b.endPicture().end().bytes;
}

// Each limit of an import's budget, for a file that comes to exactly the
// limit (it opens) and one unit past it (it fails with the limit's status,
// leaving no document). What a file comes to is measured by opening it once
// under the default limits.
TEST_F(Open, BudgetsLetAFileAtTheLimitThroughAndStopItOnePast) {
  struct Case {
    const char* name;
    const char* file;
    Bytes bytes;
    // Sets the limit for what the file came to (`used`; `fileBytes` on disk)
    // plus `over` (0 or 1 unit past it).
    void (*set)(ImportLimits* l, const ImportUsage& used, int64_t fileBytes, int over);
    int status;
  } cases[] = {
      {"bytes expanded in all", "b1.cgz", Gzip(Lines(200)),
       [](ImportLimits* l, const ImportUsage& u, int64_t, int over) {
         l->expandedFloor = l->expandedTotal = u.expanded - over;
       },
       kErrImportBudget},
      {"bytes expanded per byte of the file", "b2.cgz", Gzip(Lines(200)),
       [](ImportLimits* l, const ImportUsage& u, int64_t file, int over) {
         l->expandedFloor = 0;
         l->expansionRatio = (u.expanded + file - 1) / file - over;
       },
       kErrImportBudget},
      {"objects", "b3.cgm", Lines(50),
       [](ImportLimits* l, const ImportUsage& u, int64_t, int over) { l->objects = u.objects - over; },
       kErrImportBudget},
      {"points", "b4.cgm", Lines(50),
       [](ImportLimits* l, const ImportUsage& u, int64_t, int over) { l->points = u.points - over; },
       kErrImportBudget},
      {"pixels of a raster", "b5.jpg", Jpeg(40, 30),
       [](ImportLimits* l, const ImportUsage& u, int64_t, int over) { l->pixels = u.pixels - over; },
       kErrImportBudget},
      {"pixels of a cell array", "b6.cgm",
       CgmBin().begin().picture()
           .elem(4, 9, Points({0, 0, 30, 20, 30, 0}).i16(30).i16(20).i16(8).i16(0).append([] {
             CgmBytes rows;
             for (int r = 0; r < 20; ++r) rows.i16(30).u8(1).u8(0);
             return rows;
           }()))
           .endPicture().end().bytes,
       [](ImportLimits* l, const ImportUsage& u, int64_t, int over) { l->pixels = u.pixels - over; },
       kErrImportBudget},
      {"nesting", "b7.cgm", Lines(1, 7),
       [](ImportLimits* l, const ImportUsage&, int64_t, int over) { l->nesting = 7 - over; },
       kErrImportTooDeep},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.file, c.bytes);
    auto open = [&](WindowRef* w) {
      FileRecord file{};
      OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
      return OpenDocumentFile(&file, 0, w);
    };
    IMP_ResetLimits();
    WindowRef w = 0;
    ASSERT_EQ(open(&w), 0) << c.name;
    CloseDocumentWindow(w);
    const ImportUsage used = IMP_LastUsage();
    for (int over : {0, 1}) {
      IMP_ResetLimits();
      c.set(IMP_Limits(), used, int64_t(c.bytes.size()), over);
      w = 0;
      EXPECT_EQ(open(&w), over ? c.status : 0) << c.name << (over ? ", one past" : ", at");
      EXPECT_EQ(w != 0, !over) << c.name;
      if (w) CloseDocumentWindow(w);
      EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u) << c.name;
      if (over) EXPECT_FALSE(IMP_LastFailure().empty()) << c.name;
    }
  }
  IMP_ResetLimits();
}

}  // namespace
