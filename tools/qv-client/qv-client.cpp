// qv-client: a command-line host over the control library, for tests and
// for trying the engine by hand. It connects like a control (finding or
// starting the engine: QorEngine73 beside it, or the program $QOR_ENGINE
// names), runs one command and closes its connection.
//
//   qv-client ping                 connect and handshake; prints the engine's pid
//   qv-client prefs                the engine's viewer preferences (method 84)
//   qv-client method N [A [B [C [R]]]]
//                                  method N with the texts as fields A, B, C, R;
//                                  prints the result and the reply that came
//   qv-client shutdown             ends the running engine
//
// Exit status: 0 when the command ran, 1 with a line on stderr otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/engchannel.h"
#include "qor_common/strings/oscharset.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qv-client ping | prefs | shutdown | method N [A [B [C [R]]]]\n");
  return 1;
}

std::string Text(const std::u16string& s) { return STR_U16ToUtf8(s); }

void PrintReply(EngConnection* conn, int32_t result) {
  static uint8_t reply[0x42000];
  int32_t length = EngReadReply(conn, reply, sizeof(reply));
  std::printf("reply %d bytes\n", length);
  if (length == static_cast<int32_t>(kEngMethodBlockSize) && ENG_GetU32(reply + 24) == EngKindMethod) {
    char16_t r[kEngFieldUnits];
    ENG_GetText(reply + kEngFieldR, kEngFieldUnits, r);
    std::printf("block code %d doc %u R \"%s\" R-words %d %d %d\n",
                ENG_GetI32(reply + kEngMethodCode), ENG_GetU32(reply + 28),
                Text(r).c_str(), ENG_GetI32(reply + kEngFieldR), ENG_GetI32(reply + kEngFieldR + 4),
                ENG_GetI32(reply + kEngFieldR + 8));
  } else if (result > 0 && length == result && ENG_CheckStringList(reply, length) >= 0) {
    conn->replyTaken = false;  // read it again as the list it is
    std::vector<std::u16string> list;
    int32_t count = EngReadStringList(conn, &list, result);
    std::printf("list %d\n", count);
    for (auto& s : list) std::printf("  \"%s\"\n", Text(s).c_str());
  } else if (length == static_cast<int32_t>(kEngHeaderSize) && ENG_GetU32(reply + 24) == EngKindHeader) {
    std::printf("status header state %u\n", ENG_GetU32(reply + 32));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "shutdown") {
    EngShutdownEngine(nullptr);
    return 0;
  }
  if (cmd != "ping" && cmd != "prefs" && cmd != "method") return Usage();
  if (cmd == "method" && argc < 3) return Usage();
  EngConnection* conn = nullptr;
  int status = EngOpenConnection(EngNewControlWindow(), &conn);
  if (status != 0) {
    std::fprintf(stderr, "qv-client: cannot find or start the engine (status %d)\n", status);
    return 1;
  }
  int rc = 0;
  if (cmd == "ping") {
    std::printf("engine %d handshake ok\n", conn->enginePid);
  } else if (cmd == "prefs") {
    const EngPrefsRecord& p = conn->prefs;
    std::printf("tools %08x %08x flags %08x\n", p.toolsA, p.toolsB, p.toolFlags);
    std::printf("redlining color %u %u %u width %.4f font \"%s\" size %d age %d\n", p.red,
                p.green, p.blue, p.lineWidth, Text(p.fontName).c_str(), p.fontSize,
                p.annotationAge);
    std::printf("printer %u behaviour %d antialiasing %u weqt %u autostart %u\n",
                p.useDefaultPrinter, p.objectBehavior, p.antiAliasing, p.weqtMenu,
                p.autostartAnimations);
  } else {
    int32_t code = std::atoi(argv[2]);
    std::u16string f[4];
    for (int i = 0; i < 4 && 3 + i < argc; ++i) f[i] = STR_Utf8ToU16(argv[3 + i]);
    std::vector<uint8_t> block(kEngMethodBlockSize);
    int32_t result = EngCallMethod(conn, code, block.data(), f[0].c_str(), f[1].c_str(),
                                   f[2].c_str(), f[3].c_str());
    std::printf("result %d\n", result);
    PrintReply(conn, result);
  }
  EngCloseConnection(conn);
  return rc;
}
