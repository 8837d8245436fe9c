// Package extraction: folders, time stamps, replacement, and the packages
// that are refused (escaping names, more bytes than the package's limit,
// entries longer than they say, too many entries).
#include "engine/filter/hn/hnzip.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace hnzip_test {

struct Entry {
  std::string name;
  std::string data;
};

void WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    info.tmz_date = {7, 6, 5, 4, 2, 2021};  // 4 March 2021, 05:06:07
    ASSERT_EQ(zipOpenNewFileInZip(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_BEST_COMPRESSION), ZIP_OK);
    zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HNZipTest : public ::testing::Test {
 protected:
  ~HNZipTest() override { HN_SetUnzipLimits(saved_); }
  bool Unzip(const std::string& archive) {
    return UnzipArchive(OS_PathFromUtf8(archive.c_str()).c_str(),
                        OS_PathFromUtf8(out_.c_str()).c_str());
  }
  TS_TempDir dir_{"qorzip"};
  std::string out_ = dir_ / "out";
  HNUnzipLimits saved_ = HN_GetUnzipLimits();
};

TEST_F(HNZipTest, FoldersEitherSeparatorStampsAndReplacement) {
  WriteZip(dir_ / "p.hnz", {{"top.hns", "HN-HNS0301"},
                            {"shapes/", ""},
                            {"shapes\\deep\\a.ol", "ZEK-OL08B"},
                            {"shapes/deep/b.ol", "ZEK-OL08B"}});
  ASSERT_TRUE(Unzip(dir_ / "p.hnz"));
  EXPECT_EQ(Read(out_ + "/top.hns"), "HN-HNS0301");
  EXPECT_EQ(Read(out_ + "/shapes/deep/a.ol"), "ZEK-OL08B");
  EXPECT_TRUE(std::filesystem::exists(out_ + "/shapes/deep/b.ol"));
  struct stat st;
  ASSERT_EQ(stat((out_ + "/top.hns").c_str(), &st), 0);
  std::tm tm{};
  const time_t when = st.st_mtime;
  localtime_r(&when, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2021);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 4);
  EXPECT_EQ(tm.tm_hour, 5);
  // The same package again replaces the files silently.
  std::ofstream(out_ + "/top.hns") << "changed";
  ASSERT_TRUE(Unzip(dir_ / "p.hnz"));
  EXPECT_EQ(Read(out_ + "/top.hns"), "HN-HNS0301");
}

TEST_F(HNZipTest, EscapingNamesAreRefused) {
  for (const char* name : {"../evil.txt", "a/../../evil.txt", "..\\evil.txt", "/tmp/evil.txt",
                           "\\evil.txt", "C:evil.txt", "ok/..\\..\\evil.txt"}) {
    const std::string zip = dir_ / "bad.zip";
    std::filesystem::remove(zip);
    WriteZip(zip, {{"fine.txt", "x"}, {name, "evil"}});
    EXPECT_FALSE(Unzip(zip)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "evil.txt")) << name;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil.txt") && Read("/tmp/evil.txt") == "evil");
  // "a/../b" stays inside but is refused as well: no ".." is taken.
  WriteZip(dir_ / "dots.zip", {{"./a/./b.txt", "y"}});
  EXPECT_TRUE(Unzip(dir_ / "dots.zip"));
  EXPECT_EQ(Read(out_ + "/a/b.txt"), "y");
}

TEST_F(HNZipTest, TheByteLimitGrowsWithThePackage) {
  // 4 MB of zeros pack into a few kilobytes. The limit is the floor or
  // `ratio` bytes per byte of the package, whichever is more; a package
  // whose directory declares more is refused before a byte is written.
  const int64_t data = 4 << 20;
  WriteZip(dir_ / "bomb.zip", {{"zeros.bin", std::string(size_t(data), '\0')}});
  const int64_t size = int64_t(std::filesystem::file_size(dir_ / "bomb.zip"));
  ASSERT_LT(size * 100, data);
  const int64_t fits = (data + size - 1) / size;  // the least ratio that holds it
  struct Case {
    const char* what;
    HNUnzipLimits limits;
    bool extracted;
  } cases[] = {
      {"floor just above", {100, data, 1}, true},
      {"floor just below", {100, data - 1, 1}, false},
      {"ratio just above", {100, 1, fits}, true},
      {"ratio just below", {100, 1, fits - 1}, false},
      {"the defaults", HNUnzipLimits{10000, int64_t{64} << 20, 100}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out_);
    HN_SetUnzipLimits(c.limits);
    EXPECT_EQ(Unzip(dir_ / "bomb.zip"), c.extracted);
    EXPECT_EQ(std::filesystem::exists(out_ + "/zeros.bin"), c.extracted);
  }
  EXPECT_EQ(HN_UnzipByteLimit({1, 64 << 20, 100}, 1 << 20), int64_t{100} << 20);
  EXPECT_EQ(HN_UnzipByteLimit({1, 64 << 20, 100}, 186), int64_t{64} << 20);
  EXPECT_EQ(HN_UnzipByteLimit({1, 64 << 20, 100}, INT64_MAX / 2), INT64_MAX);
}

TEST_F(HNZipTest, AnEntryLongerThanItSaysIsCutAtItsSize) {
  // A directory that declares 1 KB for an entry whose data inflates to
  // 4 MB: the declared sizes pass, the writing stops at the declared size.
  const std::string zeros(4 << 20, '\0');
  std::string deflated(compressBound(uLong(zeros.size())), '\0');
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = uInt(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_out = uInt(deflated.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  deflated.resize(z.total_out);
  deflateEnd(&z);
  zipFile zf = zipOpen((dir_ / "liar.zip").c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip2(zf, "liar.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1), ZIP_OK);
  zipWriteInFileInZip(zf, deflated.data(), unsigned(deflated.size()));
  zipCloseFileInZipRaw(zf, 1024, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), 1024));
  zipClose(zf, nullptr);
  HN_SetUnzipLimits({100, 1 << 20, 1});
  Unzip(dir_ / "liar.zip");
  ASSERT_TRUE(std::filesystem::exists(out_ + "/liar.bin"));
  EXPECT_LE(std::filesystem::file_size(out_ + "/liar.bin"), uintmax_t{1024});
}

// Every truncation of a valid package is refused: its directory, at the
// end, is never whole. The first 32 lengths, the last 24 (the end record)
// and about 64 between.
TEST_F(HNZipTest, EveryTruncationIsRefused) {
  WriteZip(dir_ / "p.hnz", {{"top.hns", std::string(300, 'h')}, {"shapes/a.ol", std::string(500, 'o')}});
  const std::string whole = Read(dir_ / "p.hnz");
  ASSERT_TRUE(Unzip(dir_ / "p.hnz"));
  const size_t step = std::max<size_t>(1, whole.size() / 64);
  for (size_t n = 0; n < whole.size(); n += n < 32 || n + 24 >= whole.size() ? 1 : step) {
    std::ofstream(dir_ / "cut.hnz", std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(n));
    EXPECT_FALSE(Unzip(dir_ / "cut.hnz")) << "cut to " << n << " of " << whole.size();
  }
}

TEST_F(HNZipTest, TooManyEntriesIsRefusedBeforeExtracting) {
  // A directory that claims 100,000 entries (a zip64 end record, as a
  // 16-bit count cannot say it): refused from the count alone.
  std::string b;
  auto u16 = [&](uint16_t v) { b += char(v & 0xFF), b += char(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
  auto u64 = [&](uint64_t v) { u32(uint32_t(v)), u32(uint32_t(v >> 32)); };
  u32(0x06064b50), u64(44), u16(45), u16(45), u32(0), u32(0), u64(100000), u64(100000), u64(0), u64(0);
  u32(0x07064b50), u32(0), u64(0), u32(1);
  u32(0x06054b50), u16(0), u16(0), u16(0xFFFF), u16(0xFFFF), u32(0xFFFFFFFF), u32(0xFFFFFFFF), u16(0);
  std::ofstream(dir_ / "many.zip", std::ios::binary) << b;
  HN_SetUnzipLimits({10000, 1 << 20, 1});
  EXPECT_FALSE(Unzip(dir_ / "many.zip"));
  // And a real one past a small limit.
  std::vector<Entry> entries;
  for (int i = 0; i < 20; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  WriteZip(dir_ / "twenty.zip", entries);
  HN_SetUnzipLimits({19, 1 << 20, 1});
  EXPECT_FALSE(Unzip(dir_ / "twenty.zip"));
  EXPECT_FALSE(std::filesystem::exists(out_ + "/f0"));
  EXPECT_FALSE(Unzip(dir_ / "missing.zip"));
}

}  // namespace hnzip_test
