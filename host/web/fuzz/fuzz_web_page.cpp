// Fuzz target: what a page sends over its socket, handled as the server
// handles it: each line of an input is one text message of the page,
// handed to a page of the real engine (WSP_Request); once the page's worker
// has handled it, every message it queued is read, as the server sends them.
// Checked: every text message the page gets is a JSON object; a picture
// message has its rectangle header; and the engine goes away only when the
// page asked it to shut down. The page (a window of 320 x 200 whose folder
// holds a small drawing) is made afresh every 32 inputs, and whenever the
// engine went.
//
// Seeds: requests of every op, with good and bad members, arguments and
// objects, sizes just inside and past a screen's, and names outside the
// folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "control/client/engconnection.h"
#include "host/web/wsjson.h"
#include "host/web/wspage.h"

namespace {

std::string gFolder;
WSP_Page* gPage = nullptr;
int gInputs = 0;
// A page has asked the engine to end. A request whose answer the control
// gave up waiting for (a loaded machine) still reaches the engine, which may
// then end during a later input, of that page or the next; it holds until
// the engine has gone.
bool gAskedToEnd = false;

void ReapEngines() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

WSP_Page* Page() {
  if (gPage && ++gInputs % 32 != 0) return gPage;
  WSP_DisposePage(gPage);
  ReapEngines();
  std::string error;
  gPage = WSP_NewPage(gFolder + "/root", 320, 200, &error);
  if (!gPage) {
    std::fprintf(stderr, "fuzz_web_page: no page: %s\n", error.c_str());
    std::abort();
  }
  return gPage;
}

// Waits (up to 10 s) until the engine that was asked to end has decided
// to: it lets go of its lock on the engine's name then, and takes no more
// controls, so the next page starts a new engine. A shutdown whose answer
// the control gave up waiting for may not have reached the engine yet.
void WaitForTheEndingEngine() {
  const std::string lock = gFolder + "/run/qorview/QorView3Class.lock";
  for (int i = 0; i < 1000; ++i) {
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);  // drops the lock taken to look
    if (free) return;
    usleep(10 * 1000);
  }
}

// Reads what the page queued, as the server sends it.
void Drain(WSP_Page* page) {
  WSP_Message m;
  while (WSP_NextMessage(page, &m)) {
    if (m.binary) {
      if (m.bytes.size() < 16) std::abort();
      continue;
    }
    WSJ_Value v;
    std::string why;
    if (!WSJ_Parse(m.bytes, &v, &why) || v.kind != kWSJObject || !v.Member(u"type")) {
      std::fprintf(stderr, "fuzz_web_page: the page was sent %s (%s)\n", m.bytes.c_str(), why.c_str());
      std::abort();
    }
  }
}

}  // namespace

// A page's worker is a detached thread. When an input ends its page, the
// worker may still be running its thread-local destructors as the leak check
// after that input runs: the C library's list of those destructors (a block it
// frees as the thread ends) is then reachable from no thread the check scans.
// It is the library's own bookkeeping, never ours, so only that one caller is
// left out of the check.
extern "C" const char* __lsan_default_suppressions() { return "leak:__cxa_thread_atexit_impl\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/qorfuzzwebXXXXXX";
  if (!mkdtemp(folder)) std::abort();
  gFolder = folder;
  for (const char* sub : {"/run", "/config", "/root"}) mkdir((gFolder + sub).c_str(), 0700);
  {
    std::ifstream in(QOR_SOURCE_ROOT "/samples/sample.cgm", std::ios::binary);
    std::ofstream out(gFolder + "/root/sample.cgm", std::ios::binary);
    out << in.rdbuf();
  }
  setenv("XDG_RUNTIME_DIR", (gFolder + "/run").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (gFolder + "/config").c_str(), 1);
  setenv("QOR_ENGINE", QOR_ENGINE_PATH, 1);
  std::atexit([] {
    WSP_DisposePage(gPage);
    gPage = nullptr;
    WSP_WaitForPages(30000);
    EngShutdownEngine(nullptr);
    for (int i = 0; i < 500; ++i) {
      const pid_t p = waitpid(-1, nullptr, WNOHANG);
      if (p < 0) break;
      if (p == 0) usleep(10 * 1000);
    }
    std::system(("rm -rf " + gFolder).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  WSP_Page* page = Page();
  // Asking the engine to go is the page's right; it is then made again.
  if (input.find("ShutDown") != std::string_view::npos) gAskedToEnd = true;
  const bool mayEnd = gAskedToEnd;
  size_t at = 0;
  for (int n = 0; n < 16 && at <= input.size(); ++n) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const bool handed = WSP_Request(page, input.substr(at, end - at));
    if (handed && !WSP_Settle(page, 60000)) {
      std::fprintf(stderr, "fuzz_web_page: the page's control did not answer in a minute\n");
      std::abort();
    }
    Drain(page);
    const bool alive = handed && WSP_Tick(page);
    if (!alive) {
      if (!mayEnd) {
        std::fprintf(stderr, "fuzz_web_page: the page lost its engine\n");
        std::abort();
      }
      WSP_DisposePage(gPage);
      gPage = nullptr;
      gInputs = 0;
      gAskedToEnd = false;
      WaitForTheEndingEngine();
      break;
    }
    at = end + 1;
  }
  return 0;
}
