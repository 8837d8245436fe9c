// Damaged metafiles: bit flips and cuts of the fixtures, a bounded seeded
// count, read to the end with no crash, no hang, and a status the reader may
// give; imports into a document leave its object tree
// linked throughout.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>

#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/records/grobject.h"
#include "qor_common/strings/oscharset.h"

namespace mutation_test {

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(QOR_TEST_DATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One mutation: a few flipped bits, sometimes a cut, sometimes a header
// word made long-form or given a huge length.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937* rng) {
  std::uniform_int_distribution<size_t> pos(0, bytes.size() - 1);
  int kind = (*rng)() % 4;
  int flips = 1 + (*rng)() % 8;
  for (int k = 0; k < flips; k++) bytes[pos(*rng)] ^= static_cast<uint8_t>(1u << ((*rng)() % 8));
  if (kind == 1) bytes.resize(pos(*rng));
  if (kind == 2) {
    size_t at = pos(*rng) & ~size_t{1};
    if (at + 1 < bytes.size()) bytes[at + 1] |= 0x1F;  // long form
  }
  if (kind == 3) {
    size_t at = pos(*rng);
    for (size_t k = at; k < at + 4 && k < bytes.size(); k++) bytes[k] = 0xFF;
  }
  return bytes;
}

// The links of a list and its subtrees agree: each member's previous is
// the member before it, its parent is the list's owner, and it is live. A
// damaged import must not leave a half-linked object behind. Returns the
// number of objects, or -1 at the first fault (the reason in *fault).
int CheckList(GrObjectHandle first, GrObjectHandle parent, int depth, std::string* fault) {
  if (depth > 64) return *fault = "nesting deeper than the reader allows", -1;
  int count = 0;
  GrObjectHandle previous = nullptr;
  for (GrObjectHandle o = first; o; previous = o, o = OBJ_Header(o)->next) {
    const GrObjectHeader* h = OBJ_Header(o);
    if (!OBJ_IsLive(o)) return *fault = "an object marked deleted in the tree", -1;
    if (h->previous != previous) return *fault = "a broken previous link", -1;
    if (h->parent != parent) return *fault = "a child whose parent is another object", -1;
    if (++count > 1000000) return *fault = "a list that does not end", -1;
    int below = CheckList(OBJ_HeaderFirstChild(h), o, depth + 1, fault);
    if (below < 0) return -1;
    count += below;
  }
  return count;
}

}  // namespace

TEST(CgmMutation, DamagedFilesReadWithoutHarm) {
  const char* fixtures[] = {"plot-binary.cgm", "plot-v1.cgm", "gnuplot.cgm", "allelm01.cgm"};
  std::mt19937 rng(20261214);
  for (const char* name : fixtures) {
    std::vector<uint8_t> original = ReadFixture(name);
    ASSERT_GT(original.size(), 100u) << name;
    for (int round = 0; round < 300; round++) {
      std::vector<uint8_t> bytes = Mutate(original, &rng);
      CgmMemoryReader reader(bytes);
      int status = ReadCgmMetafile(reader.rec);
      EXPECT_TRUE(status == kNoErr || status == kErrMemory) << name << " round " << round;
      EXPECT_LE(reader.rec->faultyCount, static_cast<int32_t>(bytes.size() / 2 + 1));
    }
  }
}

using CgmMutationImport = CgmDocumentTest;

TEST_F(CgmMutationImport, DamagedGzipFilesImportIntoConsistentDocuments) {
  std::vector<uint8_t> original = ReadFixture("allelm01.cgm");
  std::mt19937 rng(7);
  std::string path = Path("mutated.cgm.gz");
  int withObjects = 0;  // documents the walk found objects in
  for (int round = 0; round < 40; round++) {
    std::vector<uint8_t> bytes = Mutate(original, &rng);
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(gz);
    if (round % 4 == 3) {
      // A cut in the compressed stream itself.
      std::filesystem::resize_file(path, std::filesystem::file_size(path) * 2 / 3);
    }
    WindowRef w = Open();
    int status = ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr);
    EXPECT_TRUE(status == kNoErr || status == kErrBadArg || status == kErrEndOfData)
        << "round " << round << " status " << status;
    std::string fault;
    int count = CheckList(OBJ_DocState(GetDocumentRecord(w))->drawing, nullptr, 0, &fault);
    EXPECT_GE(count, 0) << "round " << round << ": " << fault;
    if (count > 1) withObjects++;
    CloseDocumentWindow(w);
  }
  EXPECT_GT(withObjects, 10);
}

}  // namespace mutation_test
