// Damaged metafiles: bit flips and cuts of the fixtures, a bounded seeded
// count, read to the end with no crash, no hang, and a status the reader may
// give; imports into a document leave it dumpable.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>

#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/grdump.h"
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
    int status = ImportCgmFile(w, OS_PathFromUtf8(path.c_str()).c_str(), nullptr, nullptr);
    EXPECT_TRUE(status == kNoErr || status == kErrBadArg || status == kErrEndOfData)
        << "round " << round << " status " << status;
    EXPECT_FALSE(ObjDumpDocument(GetDocumentRecord(w)).empty());
    CloseDocumentWindow(w);
  }
}

}  // namespace mutation_test
