// The OL container over both encodings: identification, the directory,
// sections plain and compressed, skipping, every primitive field reader,
// the checks on counts and indexes, and package files.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"
#include "viz/viz_adapters/src/lodex/readers/ol/tests/olfixture.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/readers/tests/everyprefix.h"

namespace dol6read_test {

using olfixture::Bytes;
using olfixture::Section;

constexpr int kUnknownTag = 250;  // no keyword: a record no section knows

class Dol6Read : public DvfTest {
 protected:
  Dol6Read() : node(dvfAssemblyCreate()) {}
  ~Dol6Read() override {
    dol6ReaderFree(&r);
    dvfAssemblyFree(node);
  }
  std::string Write(const std::string& bytes, const char* name = "shape.ol") {
    std::string path = console.dir() / name;
    EXPECT_TRUE(DpgWriteFile(path, bytes));
    return path;
  }
  int Open(const std::string& bytes, int version) {
    return dol6ReaderOpen(&r, nullptr, node, Write(bytes).c_str(), version);
  }
  dvfAssembly* node;
  dol6Reader r{};
};

// The records of section 0 used by the encoding tests: an unknown record
// with a child, then a polyform record with one field of every kind and an
// empty child list.
std::string SampleRecords(bool big) {
  Bytes b{big, {}};
  size_t at = b.Open(kUnknownTag, true);
  b.I32(99);
  b.Close(at);
  size_t child = b.Open(5, false);
  b.Str("skipped");
  b.Close(child);
  b.End();

  at = b.Open(22, true);
  b.I32(-70000);
  b.I16(-300);
  b.U8(200);
  b.F32(1.5f);
  b.F32(0.25f);  // a 32-bit real
  b.F64(2.125);
  b.Str("left wing");
  b.I32(5);  // symbol 2
  b.I32(4);  // inline 2 bytes
  b.Raw("hi");
  b.I32(0);  // no symbol
  b.U8(2);   // enumeration value
  b.I32(0);  // no string
  b.Close(at);
  b.End();
  return b.b;
}

const char* const kSampleAscii =
    "ZEK-OL07A?\n"
    "header { sectionCount { 1 } section { 0, 0 } }\n"
    "section { sectionNumber { 0 }\n"
    "  // an unknown record, braces nested\n"
    "  note { id { 99 } material { name { \"skipped\" } } }\n"
    "  polyform { id { -70000 } flags { -300 } type { 200 } (a comment)\n"
    "    scaleZ { 1.5 } weight { 0.25 } offset { 2.125 }\n"
    "    name { \"left \" \"wing\" } text { \"s2\" } value { hi } materialName { }\n"
    "    drawType { sphere } value { }\n"
    "  }\n"
    "}\n";

// Reads what SampleRecords and kSampleAscii hold, the same way for both.
void ReadSample(dol6Reader* r) {
  const char* symbols[] = {dpgStringGetCreate("s0", true), dpgStringGetCreate("s1", true),
                           dpgStringGetCreate("s2", true)};
  r->symbols = static_cast<const char**>(malloc(sizeof symbols));
  memcpy(r->symbols, symbols, sizeof symbols);
  r->symbolCount = 3;

  ASSERT_EQ(dol6ReadHeader(r), 0);
  ASSERT_TRUE(r->sections[0].present);
  ASSERT_EQ(dol6BeginSection(r, 0), 0);
  // The unknown record goes with its child, with one warning.
  int token = dol6NextTag(r);
  EXPECT_TRUE(token == kUnknownTag + kDol6TokenBase || token == dol6Token(DOL6_TAG_NOTE));
  EXPECT_EQ(dol6SkipTag(r, true), 0);
  EXPECT_EQ(dpgMessages.warningCount, 1);

  ASSERT_EQ(dol6NextTag(r), 279);
  ASSERT_EQ(dol6OpenRecord(r), 0);
  if (!r->ascii) {
    EXPECT_TRUE(r->tagWord & kDol6ChildrenBit);
  }
  int32_t i32 = 0;
  int16_t i16 = 0;
  uint8_t u8 = 0;
  float f = 0;
  double real = 0, f64 = 0;
  ASSERT_EQ(dol6ExpectRead(r, dol6Token(DOL6_TAG_ID), 1, &i32, dol6ReadInts), 0);
  ASSERT_EQ(dol6ExpectRead(r, dol6Token(DOL6_TAG_FLAGS), 1, &i16, dol6ReadShorts), 0);
  ASSERT_EQ(dol6ExpectRead(r, dol6Token(DOL6_TAG_TYPE), 1, &u8, dol6ReadBytes), 0);
  ASSERT_EQ(dol6ExpectRead(r, dol6Token(DOL6_TAG_SCALE_Z), 1, &f, dol6ReadFloats), 0);
  ASSERT_EQ(dol6ExpectRead(r, dol6Token(DOL6_TAG_WEIGHT), 1, &real, dol6ReadReal), 0);
  ASSERT_EQ(dol6ExpectRead(r, dol6Token(DOL6_TAG_OFFSET), 1, &f64, dol6ReadDoubles), 0);
  EXPECT_EQ(i32, -70000);
  EXPECT_EQ(i16, -300);
  EXPECT_EQ(u8, 200);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(real, 0.25);
  EXPECT_EQ(f64, 2.125);
  ASSERT_EQ(dol6ExpectKeyword(r, dol6Token(DOL6_TAG_NAME)), 0);
  EXPECT_GT(dol6ReadString(r), 0);
  EXPECT_STREQ(r->text, "left wing");
  const char* s = nullptr;
  ASSERT_EQ(dol6ReadSymbol(r, dol6Token(DOL6_TAG_TEXT), &s), 0);
  EXPECT_EQ(s, symbols[2]);
  ASSERT_EQ(dol6ReadSymbol(r, dol6Token(DOL6_TAG_VALUE), &s), 0);
  EXPECT_EQ(s, dpgStringGetCreate("hi", false));
  ASSERT_EQ(dol6ReadSymbol(r, dol6Token(DOL6_TAG_MATERIAL_NAME), &s), 0);
  EXPECT_EQ(s, nullptr);
  const int shapes[] = {dol6Token(DOL6_TAG_PLANE), dol6Token(DOL6_TAG_CYLINDER), dol6Token(DOL6_TAG_SPHERE)};
  ASSERT_EQ(dol6ReadEnum(r, dol6Token(DOL6_TAG_DRAW_TYPE), shapes, 3, &u8), 0);
  EXPECT_EQ(u8, 2);
  ASSERT_EQ(dol6ExpectKeyword(r, dol6Token(DOL6_TAG_VALUE)), 0);
  EXPECT_EQ(dol6ReadString(r), 0);
  EXPECT_STREQ(r->text, "");
  // The polyform's end, then the section's.
  EXPECT_EQ(dol6NextTag(r), kDol6EndToken);
  EXPECT_EQ(dol6NextTag(r), kDol6EndToken);
  EXPECT_EQ(dpgMessages.warningCount, 1);
  EXPECT_EQ(dpgMessages.errorCount, 0);
}

TEST_F(Dol6Read, IdentifiesVersionsAndEncodings) {
  struct Case {
    std::string id;
    int version;
    int error;  // 0: opens
  } cases[] = {
      {"ZEK-OL08BL", 8, 0},     {"ZEK+OL08BB", 8, 0},     {"ZEK+OL07AB", 7, 0},
      {"ZEK-OL06Bx", 6, 0},     {"ZEK+OL06BL", 6, 11139}, {"ZEK-OL06XL", 6, 11139},
      {"ZEK-OL07BL", 8, 11138}, {"ZEK-OL0", 7, 11138},    {"ZEK-OL08bL", 8, 11138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    dpgMessages.lastError = 0;
    int status = Open(c.id, c.version);
    EXPECT_EQ(status, c.error ? -1 : 0);
    EXPECT_EQ(dpgMessages.lastError, c.error);
    EXPECT_EQ(r.file != nullptr, c.error == 0);
    EXPECT_EQ(node->shape != nullptr, c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(r.ascii, c.id[8] == 'A');
      if (!r.ascii) {
        EXPECT_EQ((r.file->flags & DFU_SWAP) != 0, c.id[9] == 'B');
      }
    }
    dol6ReaderFree(&r);
    dvfShapeFree(node->shape);
    node->shape = nullptr;
  }
  EXPECT_EQ(dol6ReaderOpen(&r, nullptr, node, (console.dir() / "missing.ol").c_str(), 8), -1);
  EXPECT_EQ(dpgMessages.lastError, 11137);
  dvfAssemblyCreateShape(node);
  EXPECT_EQ(Open("ZEK-OL08BL", 8), -1);
  EXPECT_EQ(dpgMessages.lastError, 11136);
}

class Dol6Binary : public Dol6Read, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(Dol6Binary, ReadsEveryFieldKindInBothByteOrdersPlainOrCompressed) {
  auto [big, gzip] = GetParam();
  // Sections 3 and 5 are listed too: 5 and above are ignored, 3 is only
  // recorded.
  std::string file = olfixture::Binary("ZEK-OL08", big,
                                       {{0, SampleRecords(big), gzip, gzip}, {3, "", false, false},
                                        {5, "", false, false}});
  ASSERT_EQ(Open(file, 8), 0);
  ReadSample(&r);
  EXPECT_TRUE(r.sections[3].present);
  EXPECT_EQ(std::string(console.Console()).find("compression"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Orders, Dol6Binary, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_F(Dol6Read, ReadsTheSameRecordsFromAscii) {
  ASSERT_EQ(Open(kSampleAscii, 7), 0);
  ReadSample(&r);
}

TEST_F(Dol6Read, AsciiSkipLeavesTheNextKeywordAndTheParentsBrace) {
  // "material" without values, then a bare unknown keyword before "}".
  ASSERT_EQ(Open("ZEK-OL08A\n"
                 "header { sectionCount { 0 } }\n"
                 "section { sectionNumber { 0 } material id { 4 } body { mass } }",
                 8),
            0);
  r.sections[0].present = true;
  ASSERT_EQ(dol6ReadHeader(&r), 0);
  ASSERT_EQ(dol6BeginSection(&r, 0), 0);
  ASSERT_EQ(dol6NextTag(&r), dol6Token(DOL6_TAG_MATERIAL));
  ASSERT_EQ(dol6SkipTag(&r, true), 0);
  int32_t id = 0;
  ASSERT_EQ(dol6ExpectRead(&r, dol6Token(DOL6_TAG_ID), 1, &id, dol6ReadInts), 0);
  EXPECT_EQ(id, 4);
  ASSERT_EQ(dol6NextTag(&r), dol6Token(DOL6_TAG_BODY));
  ASSERT_EQ(dol6OpenRecord(&r), 0);
  ASSERT_EQ(dol6NextTag(&r), dol6Token(DOL6_TAG_MASS));
  ASSERT_EQ(dol6SkipTag(&r, false), 0);
  EXPECT_EQ(dol6NextTag(&r), kDol6EndToken);  // the body's "}"
  EXPECT_EQ(dol6NextTag(&r), kDol6EndToken);  // the section's "}"
  EXPECT_EQ(dpgMessages.warningCount, 1);
}

// Binary files whose counts, lengths and indexes are wrong fail cleanly.
TEST_F(Dol6Read, RefusesBadCountsLengthsAndIndexes) {
  struct Case {
    const char* name;
    std::string records;
    int error;
  };
  auto rec = [](auto fill) {
    Bytes b;
    fill(b);
    return b.b;
  };
  std::vector<Case> cases = {
      {"negative length", rec([](Bytes& b) { b.U32(22); b.I32(-4); }), 0},
      {"skip past the end", rec([](Bytes& b) { b.U32(kUnknownTag | 0x1000000u); b.I32(100); b.I32(1); }), 11124},
      {"symbol index", rec([](Bytes& b) { b.U32(22); b.I32(4); b.I32(7); }), 0},
      {"enumeration value", rec([](Bytes& b) { b.U32(22); b.I32(1); b.U8(3); }), 11122},
      {"long string", rec([](Bytes& b) { b.U32(22); b.I32(4); b.I32(kDol6TextMax + 1); }), 0},
      {"negative string", rec([](Bytes& b) { b.U32(22); b.I32(4); b.I32(-2); }), 0},
      {"short string", rec([](Bytes& b) { b.U32(22); b.I32(8); b.I32(100); b.Raw("abcd"); }), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dpgMessages.lastError = 0;
    ASSERT_EQ(Open(olfixture::Binary("ZEK-OL06", false, {{0, c.records}}), 6), 0);
    ASSERT_EQ(dol6ReadHeader(&r), 0);
    ASSERT_EQ(dol6BeginSection(&r, 0), 0);
    int token = dol6NextTag(&r);
    int status = -1;
    if (token == kUnknownTag + kDol6TokenBase) {
      status = dol6SkipTag(&r, false);
    } else if (token == 279) {
      const char* s = nullptr;
      uint8_t e = 0;
      const int list[] = {1, 2, 3};
      if (std::string(c.name) == "symbol index") status = dol6ReadSymbol(&r, 0, &s);
      if (std::string(c.name) == "enumeration value") status = dol6ReadEnum(&r, 0, list, 3, &e);
      if (std::string(c.name).find("string") != std::string::npos) status = dol6ReadString(&r);
    }
    EXPECT_EQ(status, -1);
    EXPECT_EQ(dpgMessages.lastError, c.error);
    dol6ReaderFree(&r);
    dvfShapeFree(node->shape);
    node->shape = nullptr;
  }
}

TEST_F(Dol6Read, SectionsAreCheckedAgainstTheDirectory) {
  // The record says section 1 where the directory says 0.
  Section wrong{1, ""};
  wrong.directoryNumber = 0;
  ASSERT_EQ(Open(olfixture::Binary("ZEK-OL08", true, {wrong}), 8), 0);
  ASSERT_EQ(dol6ReadHeader(&r), 0);
  EXPECT_EQ(dol6BeginSection(&r, 0), -1);
  EXPECT_EQ(dpgMessages.lastError, 11122);
  EXPECT_EQ(dol6BeginSection(&r, 2), -1);  // not in the directory
  EXPECT_EQ(dpgMessages.lastError, 11125);
  dol6ReaderFree(&r);
  dvfShapeFree(node->shape);
  node->shape = nullptr;

  // A compressed section the directory calls plain is read, with a warning.
  ASSERT_EQ(Open(olfixture::Binary("ZEK-OL08", false, {{0, "", true, false}}), 8), 0);
  ASSERT_EQ(dol6ReadHeader(&r), 0);
  ASSERT_EQ(dol6BeginSection(&r, 0), 0);
  EXPECT_NE(console.Console().find("Section 0 compression flag is wrong"), std::string::npos);
  EXPECT_EQ(dol6NextTag(&r), kDol6EndToken);
}

TEST_F(Dol6Read, PackagesOpenTheirBinaryShapes) {
  std::string shapes[] = {
      olfixture::Binary("ZEK-OL08", false, {{0, ""}}),
      olfixture::Binary("ZEK-OL06", true, {{0, SampleRecords(true), true, true}}),
      kSampleAscii,
  };
  std::string path = Write(olfixture::Package({shapes[0], shapes[1], shapes[2]}), "pack.ol");
  ASSERT_EQ(dol6PackageReaderOpen(&r, nullptr, node, path.c_str(), 1), 0);
  EXPECT_EQ(r.version, 6);
  ReadSample(&r);
  dol6ReaderFree(&r);
  dvfShapeFree(node->shape);
  node->shape = nullptr;

  struct Case {
    int index;
    int error;
  } cases[] = {{3, 11229}, {-1, 11229}, {2, 11230}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(dol6PackageReaderOpen(&r, nullptr, node, path.c_str(), c.index), -1);
    EXPECT_EQ(dpgMessages.lastError, c.error);
    EXPECT_EQ(r.file, nullptr);
    EXPECT_EQ(node->shape, nullptr);
  }
  std::string notPackage = Write("ZEK-PL02\3\0\0\0", "other.ol");
  EXPECT_EQ(dol6PackageReaderOpen(&r, nullptr, node, notPackage.c_str(), 0), -1);
  EXPECT_EQ(dpgMessages.lastError, 11228);
}

// Every truncation of a valid file ends cleanly, the B-rep sections and
// their fix-up read too: no binary file that stops short is read, nor an
// ascii one whose records are left open.
TEST_F(Dol6Read, EveryTruncationEndsCleanly) {
  dol6RegisterReaders();
  const auto read = [](dvfFile* c, const char* path) {
    c->outputFlags = kDol6OutputTessellation | kDol6OutputAnalytical | kDol6OutputWireframe | kDol6OutputCurve;
    return dvfShapeFileRead(c, c->root, path) == 1;
  };
  const std::string corpus = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/fuzz/corpus/";
  // The inputs of the fuzz target begin with its mode byte.
  // Past their magic, files are said to be cut short where they end.
  for (const char* name : {"mesh_binary_v8.ol", "brep_binary_v8.ol", "ascii_v7.ol", "brep_ascii_v8.ol"})
    everyprefix::ReadEveryPrefix(corpus + "fuzz_ol_shape/" + name, true, read, 1, 10);
  // A package of two shapes, its second (last) one read: its directory and
  // both shapes must be whole. The second is a gzip stream: cut anywhere in
  // it, the file is said to be cut short at its length.
  const auto second = [&](dvfFile* c, const char* path) {
    c->root->instanceNumber = 1;
    return read(c, path);
  };
  everyprefix::ReadEveryPrefix(corpus + "fuzz_ol_shape/package_gzip.ol", true, second, 1, 8);
}

}  // namespace dol6read_test
