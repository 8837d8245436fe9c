// One engine per user session: a second start hands its command line over
// and ends; the first sees it as an open-documents event.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/channel/pchannel.h"
#include "platform/runfolder/prunfolder.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osshell.h"
#include "testsupport/tstemp.h"

namespace {

int gReport = -1;  // the first engine writes what it opens here

bool FirstEngineEvents(EventRecord* e) {
  if (e->what == EVT_OPEN_DOCUMENTS) {
    auto list = reinterpret_cast<DocList>(e->message);
    std::string line;
    for (int32_t i = 0; i < OS_CountDocEntries(list); ++i) {
      DocEntry d = OS_GetDocEntry(list, i);
      line += std::to_string(d.kind) + ":";
      if (d.kind == kDocEntryOpen) {
        std::u16string p = static_cast<FileRecord*>(d.data)->path;
        line += std::string(p.begin(), p.end());
      }
      line += ";";
    }
    line += "\n";
    (void)!write(gReport, line.data(), line.size());
    return true;
  }
  if (e->what == EVT_COPY_DATA && reinterpret_cast<CopyDataRecord*>(e->message)->kind == 255) {
    OS_RequestQuit();
    return true;
  }
  return e->what == EVT_QUIT_REQUEST;
}

std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, timeoutMs) == 1 && read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

int WaitExit(pid_t pid, int timeoutMs) {
  int status = 0;
  for (int i = 0; i < timeoutMs / 10; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return 101;
}

pid_t StartEngine(const char16_t* commandLine) {
  pid_t pid = fork();
  if (pid == 0) {
    AppProcs procs{[] { return 0; }, [] {}, FirstEngineEvents, nullptr};
    OS_SetAppProcs(&procs);
    static int instance;
    WinMain(&instance, nullptr, commandLine, kShowMinNoActive);
    // The exit status tells the test how the start went.
    _exit(static_cast<int>(OS_GetStartReport().outcome));
  }
  return pid;
}

constexpr int kRan = static_cast<int>(ShellStart::kRan);

TEST(SingleInstance, SecondStartHandsOverItsCommandLineAndEnds) {
  std::string tmpl = TS_TempTemplate("qorinsttest");
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  gReport = pipeFds[1];
  pid_t first = StartEngine(u"");
  // Its own empty command line gives the empty entry.
  EXPECT_EQ(ReadLine(pipeFds[0], 30000), "0:;");

  pid_t second = StartEngine(u"\"C:\\a b.cgm\"");
  EXPECT_EQ(WaitExit(second, 30000), static_cast<int>(ShellStart::kHandedOver));
  EXPECT_EQ(ReadLine(pipeFds[0], 30000), "1:C:\\a b.cgm;");
  // A second start without arguments sends nothing.
  pid_t third = StartEngine(u"");
  EXPECT_EQ(WaitExit(third, 30000), static_cast<int>(ShellStart::kAlreadyRunning));
  EXPECT_EQ(ReadLine(pipeFds[0], 300), "");

  // The shut-down request ends the first engine cleanly.
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect(kFrameClassName, 10000, &client), 0);
  EXPECT_EQ(PCH_ClientServerPid(client), first);
  int32_t result = -1;
  EXPECT_EQ(PCH_SendRequest(client, 255, nullptr, 0, &result, 10000), 0);
  EXPECT_EQ(result, 0);
  PCH_ClientClose(client);
  EXPECT_EQ(WaitExit(first, 30000), kRan);
  close(pipeFds[0]);
  close(pipeFds[1]);
  std::string cmd = std::string("rm -rf '") + tmpl + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(SingleInstance, UnusableRunFolderFallsBackThenFailsWithTheReason) {
  std::string tmpl = TS_TempTemplate("qorinsttest");
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::string root = tmpl;
  std::string blocker = root + "/not-a-folder";
  ASSERT_EQ(std::system(("touch '" + blocker + "'").c_str()), 0);
  std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("XDG_RUNTIME_DIR", blocker.c_str(), 1);

  // The session's folder cannot be made: the temporary folder's takes over.
  setenv("TMPDIR", root.c_str(), 1);
  char folder[512];
  ASSERT_EQ(PRF_GetRunFolder(folder, sizeof(folder)), 0);
  EXPECT_EQ(std::string(folder), root + "/qorview-" + std::to_string(geteuid()));

  // Neither is usable: the start fails and says which folders it tried.
  setenv("TMPDIR", blocker.c_str(), 1);
  EXPECT_EQ(PRF_GetRunFolder(folder, sizeof(folder)), kErrOpenAccess);
  std::string why = PRF_RunFolderError();
  EXPECT_NE(why.find(blocker + "/qorview:"), std::string::npos) << why;
  EXPECT_NE(why.find(blocker + "/qorview-"), std::string::npos) << why;
  EXPECT_EQ(WaitExit(StartEngine(u"a.cgm"), 30000), static_cast<int>(ShellStart::kNoRunFolder));

  if (savedTmp.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", savedTmp.c_str(), 1);
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
