// Downloads against loopback servers: success, HTTP error, stalled server,
// refused schemes. The target must only change on success, and no partial
// file may stay behind.
#include "platform/download/pdownload.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/download/tests/loopserver.h"

namespace {

std::string MakeTempDir() {
  const char* base = getenv("TMPDIR");
  // mkdtemp replaces the six X characters in place, so pattern holds the new folder's name
  // afterwards; an empty string reports failure, which SetUp asserts against.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pdltest-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a server or a download touches it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

void RemoveDir(const std::string& dir) {
  for (const std::string& n : ListDir(dir)) unlink((dir + "/" + n).c_str());
  rmdir(dir.c_str());
}

bool WaitForNoWorkers(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (PDL_ActiveDownloads() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Counted once more after the loop, so a worker that ends just at the deadline still gives true.
  return PDL_ActiveDownloads() == 0;
}

// Whether a library whose file name holds `name` is mapped into this process.
bool Mapped(const char* name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// Read as the program starts, before any test runs: the libraries linked
// in are mapped and their start-up code has run by then.
const bool gCurlMappedAtStart = Mapped("libcurl.so");

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The served files and the targets live in separate folders, so a listing of out_ shows only
    // what downloads left there.
    served_ = MakeTempDir();
    out_ = MakeTempDir();
    ASSERT_FALSE(served_.empty());
    ASSERT_FALSE(out_.empty());
  }
  void TearDown() override {
    // An abandoned worker may still have a partial file in out_, so the folders go only after it
    // ends, or after 15 s at the latest.
    WaitForNoWorkers(15);
    RemoveDir(served_);
    RemoveDir(out_);
  }
  std::string served_, out_;
};

TEST_F(DownloadTest, FetchesFileAndReplacesTarget) {
  std::string body;
  // The bytes repeat every 256 steps but for i / 256, which shifts each block by one: byte 0 is 0,
  // while byte 256 is 1793, stored as 1. Neighbouring blocks thus differ, and a lost or swapped
  // one shows in the comparison.
  for (int i = 0; i < 70000; ++i) body.push_back(static_cast<char>(i * 7 + i / 256));
  WriteFile(served_ + "/img a.bin", body);
  const std::string target = out_ + "/target.bin";
  WriteFile(target, "old");
  LoopHttpServer server(served_);
  ASSERT_NE(server.port(), 0);

  // Starts as true so that the check below proves the call itself cleared it.
  bool timedOut = true;
  EXPECT_EQ(PDL_DownloadToFile(server.Url("img%20a.bin").c_str(), target.c_str(), 10000,
                               &timedOut),
            0);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(ReadFile(target), body);
  // A single name means the temporary file was renamed over the target and not left beside it.
  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"target.bin"});
}

// libcurl and the libraries it brings are loaded by the first download, not
// at the start of every program that could download.
TEST_F(DownloadTest, LibraryLoadedByTheFirstDownload) {
  // Uses the value taken at start-up because another test may have loaded libcurl by now, and it
  // stays mapped once opened; the test therefore holds in any order.
  EXPECT_FALSE(gCurlMappedAtStart);
  WriteFile(served_ + "/a.txt", "a");
  LoopHttpServer server(served_);
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(PDL_DownloadToFile(server.Url("a.txt").c_str(), (out_ + "/a.txt").c_str(), 10000, nullptr), 0);
  EXPECT_TRUE(Mapped("libcurl.so"));
}

TEST_F(DownloadTest, HttpErrorFailsAndKeepsTarget) {
  const std::string target = out_ + "/target.bin";
  WriteFile(target, "old");
  LoopHttpServer server(served_);
  ASSERT_NE(server.port(), 0);

  bool timedOut = true;
  // The server answers 404 with an error page, so the transfer itself completes; the page must not
  // end up in the target.
  EXPECT_EQ(PDL_DownloadToFile(server.Url("missing.png").c_str(), target.c_str(), 10000,
                               &timedOut),
            kErrExternalFS);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"target.bin"});
}

TEST_F(DownloadTest, StalledServerIsAbandonedAtTheLimit) {
  const std::string target = out_ + "/target.bin";
  WriteFile(target, "old");
  LoopStalledServer server;
  ASSERT_NE(server.port(), 0);

  bool timedOut = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PDL_DownloadToFile(server.Url("slow.png").c_str(), target.c_str(), 700, &timedOut),
            kErrExternalFS);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(timedOut);
  // The lower bound leaves 50 ms of slack under the 700 ms limit. The upper one lies below the
  // worker's own transfer limit, about 5.7 s here, so passing both shows that the caller's wait
  // ended the call.
  EXPECT_GE(waited, std::chrono::milliseconds(650));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  // The abandoned worker stops by itself at its next progress report, well
  // before its own 5 s backstop, and takes its partial file along.
  ASSERT_TRUE(WaitForNoWorkers(3));
  // Looked at only once no worker is left, since before that a partial file could still be there.
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"target.bin"});
}

TEST_F(DownloadTest, RefusesOtherSchemesAndMissingArguments) {
  const std::string target = out_ + "/target.bin";
  WriteFile(served_ + "/secret.txt", "secret");
  const std::string fileUrl = "file://" + served_ + "/secret.txt";
  // The file: URL names a file that exists, so its failure comes from the scheme and not from a
  // missing source. The last URL has no scheme at all and must not be taken for http.
  for (const char* url : {fileUrl.c_str(), "dict://127.0.0.1/x", "127.0.0.1/x"})
    EXPECT_EQ(PDL_DownloadToFile(url, target.c_str(), 1000, nullptr), kErrExternalFS) << url;
  EXPECT_EQ(PDL_DownloadToFile(nullptr, target.c_str(), 1000, nullptr), kErrRefused);
  EXPECT_EQ(PDL_DownloadToFile("", target.c_str(), 1000, nullptr), kErrRefused);
  EXPECT_EQ(PDL_DownloadToFile("http://127.0.0.1/", "", 1000, nullptr), kErrRefused);
  // No target was created beforehand, so an empty folder shows that no refused call left a target
  // or a partial file.
  EXPECT_TRUE(ListDir(out_).empty());
}

TEST_F(DownloadTest, UnwritableFolderFails) {
  LoopHttpServer server(served_);
  ASSERT_NE(server.port(), 0);
  WriteFile(served_ + "/a.bin", "x");
  // The URL is a good one, so the failure comes from the target's folder: the temporary file is
  // created there, and the folder does not exist.
  EXPECT_EQ(PDL_DownloadToFile(server.Url("a.bin").c_str(), (out_ + "/no/such/dir/t.bin").c_str(),
                               5000, nullptr),
            kErrExternalFS);
}

}  // namespace
