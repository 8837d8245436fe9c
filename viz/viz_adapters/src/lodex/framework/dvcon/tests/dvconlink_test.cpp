// The adapter's link: the exact bytes of each mode's status lines, the
// heartbeat's pace, the line reader, and the socket link.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

namespace dvconlink_test {

uint64_t fakeNow = 0;
uint64_t FakeClock() { return fakeNow; }

// A child's link over two pipes: what the child sends is read from `fromChild`,
// what the parent says is written to `toChild`.
struct Link {
  int toChild[2], fromChild[2];
  dvconState saved = dvconAdapter;
  DpgCapture capture;
  Link(int mode, int protocol) {
    EXPECT_EQ(0, pipe(toChild));
    EXPECT_EQ(0, pipe(fromChild));
    fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
    dvconPipeInitOn(toChild[0], fromChild[1]);
    dvconAdapter.mode = mode;
    dvconAdapter.protocolVersion = protocol;
    dvconSetClock(FakeClock);
    fakeNow = 1000;
  }
  ~Link() {
    dvconSetOutputFile(nullptr);
    dvconSetClock(nullptr);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    dvconAdapter = saved;
  }
  std::string Sent() {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fromChild[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  void Say(const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), write(toChild[1], text.data(), text.size())); }
};

TEST(DvconLink, ConvertModeSendsMarkedLines) {
  Link link(2, 800);
  dvconAdapter.timeoutShort = dvconAdapter.timeoutLong = 10;
  dvconStatus(1, "Reading");
  dvconAdapter.timeoutCurrent = 10;
  dvconProgressTick();  // due at once: nothing was sent yet
  fakeNow += 4999;
  dvconProgressTick();  // sooner than 10 x 500 ms after the last one
  fakeNow += 1;
  dvconProgressTick();
  dvconComplete();
  dvconSetOutputFile("out/a.ol");
  dvconSetOutputFile("out/b.ol");  // once per job
  dvconMessage("note %d\n", 7);
  dvconChildCompleteCommand(0);
  EXPECT_EQ(std::string("\x01sReading\n\x01" "A\n\x01" "A\n\x01" "C\n\x01Oout/a.ol\n\x01Inote 7\n\x01" "FS\n"), link.Sent());
  dvconChildCompleteCommand(-1);
  EXPECT_EQ(std::string("\x01" "FE\n"), link.Sent());
  EXPECT_EQ(1, dvconAdapter.failedCount);
  EXPECT_EQ(2, dvconAdapter.jobNumber);
  // Before protocol 800 a short status is an 'S' too.
  dvconAdapter.protocolVersion = 700;
  dvconStatus(1, "Old");
  EXPECT_EQ(std::string("\x01SOld\n"), link.Sent());
}

TEST(DvconLink, WorkerLinesFollowTheProtocolVersion) {
  for (int protocol : {700, 800}) {
    Link link(3, protocol);
    const std::string nl = protocol >= 800 ? "\n" : "";
    dvconAdapter.timeoutShort = 60;
    dvconAdapter.timeoutLong = 3600;
    dvconStatus(1, "Tessellating");
    EXPECT_EQ("$TIME$ 60 Tessellating" + nl, link.Sent());
    fakeNow += 29999;  // a heartbeat is due after 60 x 500 ms
    dvconProgressTick();
    EXPECT_EQ("", link.Sent());
    fakeNow += 1;
    dvconProgressTick();
    EXPECT_EQ("$TIME$ 60" + nl, link.Sent());
    dvconStatus(0, "Quiet");
    fakeNow += 100000;
    dvconProgressTick();
    EXPECT_EQ("", link.Sent());

    dvconChildCompleteCommand(0);  // no output file
    EXPECT_EQ("$ERROR$ Output file name has not been specified\n", link.Sent());
    EXPECT_EQ(1, dvconAdapter.failedCount);
    dvconSetOutputFile("/out/part.ol");
    dvconChildCompleteCommand(0);
    EXPECT_EQ("$DONE$ \\out\\part.ol" + nl, link.Sent());
  }
}

// Alone the heartbeat turns a spinner behind the step's status on the
// console; the next line takes the spinner's place.
TEST(DvconLink, PlainModeSpinsOnTheConsole) {
  Link link(0, 0);
  dvconAdapter.timeoutShort = 2;
  dvconAdapter.timeoutLong = 4;
  dvconStatus(1, "Reading");
  dvconProgressTick();  // not due before 2 x 500 ms
  fakeNow += 1000;
  dvconProgressTick();
  fakeNow += 999;
  dvconProgressTick();
  fakeNow += 1;
  dvconProgressTick();
  dpgPrint("done\n");
  dvconStatus(0, "Quiet");
  fakeNow += 100000;
  dvconProgressTick();
  dvconAdapter.smiley = true;
  dvconStatus(2, "Writing");
  fakeNow += 2000;
  dvconProgressTick();
  EXPECT_EQ("Reading : |\b/\bdone\nQuiet : Writing : :-|", link.capture.Console());
  EXPECT_EQ("", link.Sent());
}

TEST(DvconLink, LineReaderJoinsCarriageReturnsAndDropsTheEndMark) {
  Link link(0, 0);
  link.Say("first\r\nsecond line that is long\n<!>");
  char line[64];
  EXPECT_EQ(6, dvconChildReadLine(line, sizeof line));
  EXPECT_STREQ("first\n", line);
  EXPECT_EQ(7, dvconChildReadLine(line, 8));  // at most size - 1 bytes
  EXPECT_STREQ("second ", line);
  EXPECT_EQ(18, dvconChildReadLine(line, sizeof line));
  EXPECT_STREQ("line that is long\n", line);
  // The end mark left after the last line was dropped; "end" waits for its
  // newline across reads outside worker mode.
  link.Say("end");
  link.Say("ing\n");
  EXPECT_EQ(7, dvconChildReadLine(line, sizeof line));
  EXPECT_STREQ("ending\n", line);
  // A worker's line ends where the data received run out.
  dvconAdapter.mode = 3;
  link.Say("$JOB");
  EXPECT_EQ(4, dvconChildReadLine(line, sizeof line));
  EXPECT_STREQ("$JOB", line);
  close(link.toChild[1]);
  link.toChild[1] = -1;
  EXPECT_EQ(-1, dvconChildReadLine(line, sizeof line));
}

TEST(DvconLink, SocketLinkReachesTheServer) {
  DpgCapture capture;
  dvconState saved = dvconAdapter;
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address));
  socklen_t size = sizeof address;
  ASSERT_EQ(0, getsockname(server, reinterpret_cast<sockaddr*>(&address), &size));
  ASSERT_EQ(0, listen(server, 1));
  int port = ntohs(address.sin_port);

  ASSERT_EQ(0, dvconConnect("127.0.0.1", port));
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(6, dvconChildWrite("hello\n", 6));
  char buf[16] = {};
  EXPECT_EQ(6, recv(peer, buf, sizeof buf, 0));
  EXPECT_STREQ("hello\n", buf);
  ASSERT_EQ(4, send(peer, "go\r\n", 4, 0));
  char line[16];
  EXPECT_EQ(3, dvconChildReadLine(line, sizeof line));
  EXPECT_STREQ("go\n", line);
  dvconLinkClose();
  close(peer);
  close(server);  // nothing listens on the port now

  EXPECT_EQ(-1, dvconConnect("127.0.0.1", port));
  EXPECT_EQ(13002, dpgMessages.lastError);
  EXPECT_NE(std::string::npos, capture.Console().find("Connecting to server \"127.0.0.1\" on port"));
  dvconAdapter = saved;
}

}  // namespace dvconlink_test

namespace dvconlink_test {

TEST(DvconLink, RestartAsksTheHelperAndResetStartsAfresh) {
  Link link(2, 800);
  EXPECT_EQ(-1, dvconServerRestart());  // convert mode serves no helper
  EXPECT_EQ(13025, dpgMessages.lastError);
  dvconAdapter.mode = 3;
  dvconAdapter.serverKind = 1;
  link.Say("$WORKER$ BUSY\n");
  EXPECT_EQ(-1, dvconServerRestart());
  EXPECT_EQ("$HELPER$ RESTART\n", link.Sent());
  EXPECT_NE(std::string::npos, link.capture.Console().find("helper returned \"BUSY\""));
  link.Say("$WORKER$ OKAY\n");
  EXPECT_EQ(0, dvconServerRestart());
  EXPECT_EQ(4, dvconAdapter.mode);
  EXPECT_EQ(1, dpgMessages.pendingAction);

  dvconAdapter.depthDefault = 3;
  dvconReset();
  EXPECT_EQ(0, dvconAdapter.mode);
  EXPECT_EQ(0, dvconAdapter.link);
  EXPECT_EQ(-1, dvconAdapter.depthDefault);
  EXPECT_EQ(0, dpgMessages.jobFailed);
  EXPECT_STREQ("<unknown program>", dpgProgramName());
}

}  // namespace dvconlink_test
