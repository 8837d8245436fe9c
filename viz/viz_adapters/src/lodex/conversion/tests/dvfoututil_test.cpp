// The writers' helpers: file-name fixing and encoding, relative paths, flat
// names; the writer registry and a conversion's registers; folder listing
// and removal.
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgdir.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfoututil_test {

using Util = DvfTest;

// Copies a heap string into a std::string and frees it, so a call that returns malloc'ed text can
// stand directly inside an expectation. A null result becomes "<null>", which then fails the
// comparison with a readable message instead of crashing; free accepts the null.
std::string Take(char* text) {
  std::string out = text ? text : "<null>";
  free(text);
  return out;
}

TEST_F(Util, FixNameEncodesFixesOrLeavesNames) {
  dpgSetLanguage(DPG_LANG_ENGLISH);
  // The test names are UTF-8 bytes, so the character set must be set before the first call:
  // \xE4\xB8\xAD then counts as one character with code 0x4E2D, giving "@4E2D", and not as three
  // bytes.
  dpgLanguages.systemCharSet = DPG_CS_UTF8;
  struct Case {
    uint8_t encode;
    // Replacement pairs in one string, the character to replace and then its substitute: "/_:-"
    // turns '/' into '_' and ':' into '-'. The pairs run one after the other over the result so
    // far, so "abbc" takes "a" to "b" and then to "c".
    const char* table;
    const char* name;
    const char* expected;
  } cases[] = {
      {1, nullptr, "\xC3\xA9@x", "@VQ@@x"},         // é, '@' doubled
      {1, nullptr, "\xE4\xB8\xAD", "@4E2D"},        // a code above 255
      {1, "/_", "a/\xC3\xA9", "a_@VQ"},             // the table applies while encoding
      {0, "/_", "a/b", "a_b"},
      {0, "/_:-", "c:/x@y", "c-_x@y"},              // pairs in order, '@' single without encoding
      {1, "ab", "a@b", "b@@b"},                     // plain name: fixed, then '@' doubled
      {1, nullptr, "plain@name", "plain@name"},     // no table, nothing above 127: unchanged
      {0, "ab" "bc", "a", "c"},                     // a later pair sees an earlier result
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed apart from the two settings under test. The cast only fits the literal to the field's
    // type; a string literal must not be written through it.
    dvfFile conversion{};
    conversion.encodeFileNames = c.encode;
    conversion.fixTable = const_cast<char*>(c.table);
    EXPECT_EQ(Take(dvfFileFixName(&conversion, c.name)), c.expected);
  }
}

// The last part of the base is a file name and does not count as a folder. Shared leading folders
// drop out, and each base folder left over becomes one "../": from /o/a/b/top.ed to /o/p.ol, a and
// b remain, giving "../../p.ol". With no shared folder the target comes back unchanged, not as
// "../y/p.ol".
TEST_F(Util, RelativePaths) {
  struct Case {
    const char* base;
    const char* target;
    const char* expected;
  } cases[] = {
      {"out/asm/top.ed", "out/parts/p1.ol", "../parts/p1.ol"},
      {"a/b/top.ed", "a/b/c/p.ol", "c/p.ol"},
      {"top.ed", "p.ol", "p.ol"},                  // no common folder
      {"x/top.ed", "y/p.ol", "y/p.ol"},
      {"/o/a/b/top.ed", "/o/p.ol", "../../p.ol"},
      {"a/bc/top.ed", "a/bd/p.ol", "../bd/p.ol"},  // folders compared whole
  };
  for (const Case& c : cases) EXPECT_EQ(Take(dvfPathMakeRelative(c.base, c.target)), c.expected) << c.base;
}

TEST_F(Util, FlatNamesAndZeroVectors) {
  // The copy is passed no buffer size, so the array has to hold the whole name and its terminator;
  // here that is 7 characters and one more.
  char flat[16];
  dvfNameCopyFlat(flat, "a/b\\c.d");
  EXPECT_STREQ(flat, "a_b_c.d");
  EXPECT_EQ(dvfVectorIsZero(0.0f, -0.0f, 0.0f), 1);
  // The comparison with zero is exact, without a tolerance: 1e-30 already counts as a direction.
  // Negative zero equals zero, while NaN equals nothing and so is not a zero vector.
  EXPECT_EQ(dvfVectorIsZero(0.0f, 1e-30f, 0.0f), 0);
  EXPECT_EQ(dvfVectorIsZero(NAN, 0.0f, 0.0f), 0);
}

int ShapeA(dvfFile*, dvfAssembly*) { return 0; }
int ShapeB(dvfFile*, dvfAssembly*) { return 0; }
int Asm(dvfFile*) { return 1; }

TEST_F(Util, RegistryTakesEachWriterForItsOwnKind) {
  // The registry is shared by the whole process, so it is emptied before the test, which expects
  // unregistered kinds to give null, and again after it, so that ShapeA does not reach a later
  // test.
  dvfWriterRegistryClear();
  EXPECT_TRUE(dvfWriterRegisterShape(DVF_WRITER_HNG_V1, ShapeA));
  EXPECT_FALSE(dvfWriterRegisterShape(DVF_WRITER_ED_V3A, ShapeA));  // an assembly kind
  EXPECT_FALSE(dvfWriterRegisterAssembly(DVF_WRITER_OL_V8, Asm));   // a shape kind
  // DVF_WRITER_KINDS is the number of kinds and so one past the last valid one; it must be refused
  // like a kind of the wrong sort.
  EXPECT_FALSE(dvfWriterRegisterAssembly(DVF_WRITER_KINDS, Asm));
  EXPECT_TRUE(dvfWriterRegisterAssembly(DVF_WRITER_ED_V3A, Asm));
  EXPECT_EQ(dvfWriterShape(DVF_WRITER_HNG_V1), &ShapeA);
  EXPECT_EQ(dvfWriterShape(DVF_WRITER_OL_V8), nullptr);
  EXPECT_EQ(dvfWriterAssembly(DVF_WRITER_ED_V3A), &Asm);
  EXPECT_EQ(dvfWriterKindOfShape(ShapeA), DVF_WRITER_HNG_V1);
  EXPECT_EQ(dvfWriterKindOfShape(ShapeB), -1);
  EXPECT_STREQ(dvfWriterName(DVF_WRITER_ED_V3A), "ed v3a");
  dvfWriterRegistryClear();
  EXPECT_EQ(dvfWriterShape(DVF_WRITER_HNG_V1), nullptr);
}

TEST_F(Util, RegistersIgnoreNullAndRepeatedWritersAndStopAtTheirSize) {
  dvfFile conversion{};
  dvfFileAddShapeWriter(&conversion, nullptr);
  dvfFileAddShapeWriter(&conversion, ShapeA);
  dvfFileAddShapeWriter(&conversion, ShapeB);
  // Adding ShapeA again neither lengthens the register nor moves it: it keeps slot 0, ahead of
  // ShapeB.
  dvfFileAddShapeWriter(&conversion, ShapeA);
  ASSERT_EQ(conversion.shapeWriterCount, 2);
  EXPECT_EQ(conversion.shapeWriters[0], &ShapeA);
  EXPECT_EQ(conversion.shapeWriters[1], &ShapeB);
  dvfFileClearShapeWriters(&conversion);
  EXPECT_EQ(conversion.shapeWriterCount, 0);
  // Distinct writers beyond the register's size are refused with an error.
  static int (*const many[])(dvfFile*) = {
      [](dvfFile*) { return 1; }, [](dvfFile*) { return 2; }, [](dvfFile*) { return 3; },
      [](dvfFile*) { return 4; }, [](dvfFile*) { return 5; }};
  // Five writers must outnumber DVF_ASSEMBLY_WRITERS_MAX for the error to appear. If that limit is
  // raised to five or more, this list has to grow with it.
  for (auto* w : many) dvfFileAddAssemblyWriter(&conversion, w);
  EXPECT_EQ(conversion.assemblyWriterCount, DVF_ASSEMBLY_WRITERS_MAX);
  EXPECT_NE(console.Console().find("Error:11233"), std::string::npos);
}

TEST_F(Util, DirectoryListingAndRemoval) {
  TS_TempDir dir{"dpgdir"};
  const std::string root = dir / "tree";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(DpgWriteFile(root + "/sub/f.txt", "x"));
  ASSERT_TRUE(DpgWriteFile(root + "/g.txt", "y"));
  // A link to a folder outside: removed as a link, its target kept.
  const std::string kept = dir / "kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0700), 0);
  ASSERT_TRUE(DpgWriteFile(kept + "/k.txt", "k"));
  ASSERT_EQ(symlink(kept.c_str(), (root + "/link").c_str()), 0);

  char** entries = nullptr;
  const int n = dpgDirList((root + "/").c_str(), &entries);
  std::string names;
  // The caller owns both the strings and the array. The comma operator finishes the copy into
  // names before the entry is freed.
  for (int i = 0; i < n; ++i) names += std::string(entries[i]) + ";", free(entries[i]);
  free(entries);
  // The three entries are sub/, g.txt and link; f.txt lies one level deeper and is not listed. A
  // folder is told by its trailing slash, which the link must not carry although it leads to one.
  EXPECT_EQ(n, 3);
  EXPECT_NE(names.find("sub/;"), std::string::npos);
  EXPECT_NE(names.find("g.txt;"), std::string::npos);
  EXPECT_NE(names.find("link;"), std::string::npos);  // not listed as a folder

  // A path without any slash does not fail but lists the single entry "a:/", while a missing
  // folder given with its slash returns -1.
  EXPECT_EQ(dpgDirList("nodrive", &entries), 1);
  EXPECT_STREQ(entries[0], "a:/");
  free(entries[0]);
  free(entries);
  EXPECT_EQ(dpgDirList((dir / "missing/").c_str(), &entries), -1);

  EXPECT_EQ(dpgDirRemove(root.c_str()), 0);
  struct stat st;
  // lstat looks at the name itself, so a link left behind at this name would also be found.
  EXPECT_NE(lstat(root.c_str(), &st), 0);
  EXPECT_EQ(DpgReadFile(kept + "/k.txt"), "k");
  EXPECT_EQ(dpgDirRemove(root.c_str()), -1);
  EXPECT_NE(console.Console().find("Error:1035"), std::string::npos);
}

}  // namespace dvfoututil_test
