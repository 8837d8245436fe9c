// Url_DownloadToFile against loopback servers: the library global, escaping
// of the URL, HTTP errors and the 10-second limit.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/download/pdownload.h"
#include "platform/download/tests/loopserver.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "qor_common/url/osurl.h"

namespace {

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, which differs from the "old" content the tests start with.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class UrlDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    for (std::string* dir : {&served_, &out_}) {
      // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so the
      // real folder name is known after the call and is copied to the member then.
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/urldl-XXXXXX";
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
      *dir = pattern;
    }
    target_ = out_ + "/target.png";
    // The old content lets a test see whether a failed download touched the target. The temporary
    // stream closes at the end of the statement, so the text is in the file before the record is
    // made.
    std::ofstream(target_) << "old";
    ASSERT_EQ(OS_NewFileRecord(&file_, OS_PathFromUtf8(target_.c_str()).c_str()), 0);
    ASSERT_EQ(Url_LoadLibrary(), 0);
  }
  void TearDown() override {
    Url_FreeLibrary();
    OS_DisposeFileRecord(file_);
    // A download can still be active when the test body ends, as after a timeout. Wait up to 15
    // seconds for the count to reach zero before removing the folders it may be using.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (PDL_ActiveDownloads() != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string& dir : {served_, out_}) {
      if (DIR* d = opendir(dir.c_str())) {
        // rmdir needs an empty folder, so the files go first; the name test passes over "." and
        // "..".
        while (dirent* e = readdir(d))
          if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
            std::remove((dir + "/" + e->d_name).c_str());
        closedir(d);
      }
      rmdir(dir.c_str());
    }
  }
  std::string served_, out_, target_;
  FileRecord* file_ = nullptr;
};

TEST_F(UrlDownloadTest, RefusesWithoutLibraryFileOrUrl) {
  EXPECT_EQ(Url_DownloadToFile(file_, nullptr), kErrRefused);
  EXPECT_EQ(Url_DownloadToFile(nullptr, u"http://127.0.0.1/x"), kErrRefused);
  EXPECT_EQ(Url_DownloadToFile(file_, u""), kErrRefused);
  // TearDown frees the library again after this, so Url_FreeLibrary has to cope with a library
  // that is already gone.
  Url_FreeLibrary();
  EXPECT_EQ(UrlMonModule, nullptr);
  EXPECT_EQ(URL_DownloadToFile(file_, u"http://127.0.0.1/x"), kErrRefused);
  EXPECT_EQ(ReadFile(target_), "old");
}

TEST_F(UrlDownloadTest, DownloadsEscapedUrlAndFailsOn404) {
  // The name holds a two-byte UTF-8 letter and a space, so the server finds the file if the URL
  // was escaped properly. The byte 0x89 checks that content arrives unaltered.
  std::ofstream(served_ + "/\xc3\xa9 a.png", std::ios::binary) << "PNG\x89 data";
  LoopHttpServer server(served_);
  ASSERT_NE(server.port(), 0);
  const std::u16string base = OS_PathFromUtf8(server.Url("").c_str());

  // The missing file is asked for first, while the target still holds "old". An HTTP error keeps
  // the library loaded, unlike a timeout, so the next download can go ahead.
  EXPECT_EQ(Url_DownloadToFile(file_, (base + u"missing.png").c_str()), kErrExternalFS);
  EXPECT_EQ(ReadFile(target_), "old");
  EXPECT_NE(UrlMonModule, nullptr);

  EXPECT_EQ(Url_DownloadToFile(file_, (base + u"\u00e9 a.png").c_str()), kNoErr);
  EXPECT_EQ(ReadFile(target_), "PNG\x89 data");

  // Only web schemes are fetched.
  const std::u16string local = u"file://" + OS_PathFromUtf8(served_.c_str()) + u"/\u00e9 a.png";
  EXPECT_EQ(Url_DownloadToFile(file_, local.c_str()), kErrExternalFS);
}

TEST_F(UrlDownloadTest, StalledServerTimesOutAndClearsLibrary) {
  LoopStalledServer server;
  ASSERT_NE(server.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Url_DownloadToFile(file_, OS_PathFromUtf8(server.Url("slow.png").c_str()).c_str()),
            kErrExternalFS);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait may end up to 100 ms before the nominal limit or less than 3 seconds after it.
  EXPECT_GE(waited, std::chrono::milliseconds(kUrlDownloadTimeoutMs - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(kUrlDownloadTimeoutMs + 3000));
  EXPECT_EQ(UrlMonModule, nullptr);
  // The import does not use the library again.
  EXPECT_EQ(Url_DownloadToFile(file_, u"http://127.0.0.1/x"), kErrRefused);
  EXPECT_EQ(ReadFile(target_), "old");
}

}  // namespace
