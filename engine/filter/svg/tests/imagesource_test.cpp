// Where an SVG image's bytes come from: a picture on an HTTP server (one
// the test starts on 127.0.0.1) is fetched and drawn, through a redirect
// to another http address too; a redirect to a local file, a body that is
// no picture, one past the size cap and a missing one are not, each with
// its one error line, and nothing of the downloads stays behind. A local
// file that is no picture is refused after its first bytes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/document/tests/docparts.h"
#include "engine/document/import/importlog.h"
#include "engine/document/import/importrefs.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/records/grobject.h"
#include "engine/filter/svg/svgreader.h"
#include "engine/filter/svg/tests/svgimportlog.h"
#include "platform/download/pdownload.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/osbase64.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace imagesource_test {

// A PNG of 2 x 1 pixels (red, blue), base64.
constexpr char kTwoPixelPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

std::string TwoPixelPng() {
  std::vector<unsigned char> bytes(sizeof(kTwoPixelPng));
  bytes.resize(size_t(STR_DecodeBase64(kTwoPixelPng, int32_t(sizeof(kTwoPixelPng) - 1), bytes.data())));
  return std::string(bytes.begin(), bytes.end());
}

std::string Svg(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='100' height='50'>" + body + "</svg>";
}

// An HTTP server on 127.0.0.1 that answers each path from a table, one
// request a connection, until it goes.
class TinyHttpServer {
 public:
  struct Answer {
    std::string path, head, body;
  };
  explicit TinyHttpServer(std::vector<Answer> answers) : answers_(std::move(answers)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      const size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      for (const Answer& a : answers_)
        if (a.path == path) reply = a.head + "Connection: close\r\n\r\n" + a.body;
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      close(c);
    }
  }

  std::vector<Answer> answers_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SvgImageSource : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    OS_SetScreenInfo(0, 96);
  }
  void SetUp() override {
    handle_ = NewDocumentWithLayers();
    ASSERT_NE(handle_, nullptr);
    doc_ = DOC_Record(handle_);
  }
  void TearDown() override { DisposeDocumentRecord(handle_); }

  // Imports the drawing from a file in `folder` with the import log on;
  // the log's text.
  int ImportLogged(const std::string& folder, const std::string& svg, std::string* log) {
    return SVGT_ImportLogged(doc_, folder + "/drawing.svg", svg, log);
  }
  size_t Rasters() {
    size_t n = 0;
    for (GrObjectHandle o = OBJ_FirstChild(GetStandardLayer(doc_)); o; o = OBJ_Header(o)->next)
      n += OBJ_IsLive(o) && OBJ_Type(o) == GROBJ_RASTER;
    return n;
  }
  static size_t ErrorLines(const std::string& log) {
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("<image> syntax not supported", at)) != std::string::npos; ++at)
      ++lines;
    return lines;
  }

  Handle handle_ = nullptr;
  DocumentRecord* doc_ = nullptr;
};

TEST_F(SvgImageSource, PicturesFromTheNetworkAreFetchedWithinTheirLimits) {
  TS_TempDir dir("svgremote");
  // The downloads' folders go under the test's own temporary folder.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  const std::string tmp = dir.path() + "/tmp";
  ASSERT_EQ(std::system(("mkdir -p " + tmp).c_str()), 0);
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::string png = TwoPixelPng();
  // A picture a redirect to a file would reach: it must not be drawn.
  std::ofstream(dir.path() + "/local.png", std::ios::binary) << png;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                         std::to_string(png.size()) + "\r\n";
  TinyHttpServer server({
      {"/p.png", ok, png},
      {"/moved.png", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: /p.png\r\n", ""},
      {"/tofile.png",
       "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: file://" + dir.path() + "/local.png\r\n", ""},
      {"/notes.png", "HTTP/1.1 200 OK\r\nContent-Length: 31\r\n", "root:x:0:0:root:/root:/bin/sh\n\n"},
      // Says it is past the cap: refused before its body comes.
      {"/huge.png", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((int64_t{64} << 20) + 1) + "\r\n",
       png},
  });
  ASSERT_GT(server.port(), 0);
  std::string log;
  ASSERT_EQ(ImportLogged(dir.path(),
                         Svg("<image width='10' height='5' xlink:href='" + server.Url("/p.png") + "'/>"
                             "<image width='10' height='5' xlink:href='" + server.Url("/moved.png") + "'/>"
                             "<image width='10' height='5' xlink:href='" + server.Url("/tofile.png") + "'/>"
                             "<image width='10' height='5' xlink:href='" + server.Url("/notes.png") + "'/>"
                             "<image width='10' height='5' xlink:href='" + server.Url("/huge.png") + "'/>"
                             "<image width='10' height='5' xlink:href='" + server.Url("/missing.png") + "'/>"),
                         &log),
            0);
  EXPECT_EQ(Rasters(), 2u) << log;
  EXPECT_EQ(ErrorLines(log), 4u) << log;
  // Nothing of the downloads is left.
  for (int i = 0; i < 500 && PDL_ActiveDownloads() > 0; ++i) usleep(10000);
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + tmp + ")\"").c_str()), 0) << "downloads left in " << tmp;
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The bytes this thread has read from files so far.
long long BytesReadByThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// A file named as an image that is no picture is refused after the bytes
// that tell a picture, whatever its size: not a block of it more.
TEST_F(SvgImageSource, AFileThatIsNoPictureIsReadNoFurtherThanItsFirstBytes) {
  TS_TempDir dir("svghead");
  std::ofstream(dir.path() + "/notes.png", std::ios::binary) << std::string(64 * 1024, 'x');
  const std::string svg = Svg("<image width='10' height='5' xlink:href='notes.png'/>");
  std::ofstream(dir.path() + "/drawing.svg", std::ios::binary) << svg;
  ImportRefScope refs({kImportRefsLocal, u""});
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8((dir.path() + "/drawing.svg").c_str()).c_str(), &file);
  const long long before = BytesReadByThisThread();
  ASSERT_GE(before, 0);
  ASSERT_EQ(SVG_ImportFile(doc_, &file), 0);
  const long long read = BytesReadByThisThread() - before;
  EXPECT_EQ(Rasters(), 0u);
  // The drawing's own bytes and the picture test's; a buffered read of the
  // file would take a whole block of it (4 KB or more).
  EXPECT_LT(read, static_cast<long long>(svg.size()) + 1024) << read << " bytes read";
}

}  // namespace imagesource_test
