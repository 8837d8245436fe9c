// qv-client: a command-line host over the control library, for tests and
// for trying the engine by hand. It connects like a control (finding or
// starting the engine), runs one command and closes its connection.
//
//   qv-client ping                 connect and handshake; prints the engine's pid
//   qv-client prefs                the engine's viewer preferences (method 84)
//   qv-client method N [A [B [C [R]]]]
//                                  method N with the texts as fields A, B, C, R;
//                                  prints the result and the reply that came
//   qv-client shutdown             ends the running engine and waits for it
//   qv-client open FILE [--gl | --gdi] [--no-toolbar] [--size WxH] [--snapshot OUT.png] ...
//                                  makes a control window (800x600 unless
//                                  --size comes first) whose pixels it hands
//                                  to the engine, opens FILE in it and waits
//                                  for the engine to draw; then, in order,
//                                  each --size resizes the window (the engine
//                                  refits the view), each --snapshot
//                                  writes the window's pixels (with the
//                                  engine's view window composited) as a PNG and
//                                  each --copy-view asks the engine for the
//                                  view as a metafile (request 0xF00A) and
//                                  moves the SVG file it wrote to OUT.svg;
//                                  each --drag TOOL:X1,Y1,X2,Y2 makes the
//                                  tool current and drags the left button in
//                                  the window as a person does (the pointer
//                                  and buttons forwarded, then the click)
//
// The engine: the running engine of the user's session; when none runs, the
// program $QOR_ENGINE names, else QorEngine73 beside this program, else the
// engine of the build tree this program was built in.
//
// Display mode: --gl and --gdi choose it for this run only. The mode is an
// engine-wide preference that the engine keeps in its preferences file, so
// setting it in the user's engine would change every control's view and the
// user's file. Instead the open runs in an engine of its own, started in a
// private session folder (run folder and preferences) that goes with it.
//
// Exit status: 0 when the command ran; 1, with the reason on stderr, when it
// failed; 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "control/client/engchannel.h"
#include "control/client/engwindow.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"
#include "base/qorprogram.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr char kUsage[] =
    "usage: qv-client ping | prefs | shutdown | method N [A [B [C [R]]]]\n"
    "       qv-client open FILE [--gl | --gdi] [--no-toolbar] [--size WxH] [--snapshot OUT.png] "
    "[--copy-view OUT.svg] [--drag TOOL:X1,Y1,X2,Y2] ...\n";
constexpr char kHelp[] =
    "usage: qv-client ping | prefs | shutdown | method N [A [B [C [R]]]]\n"
    "       qv-client open FILE [--gl | --gdi] [--no-toolbar] [--size WxH] [--snapshot OUT.png] "
    "[--copy-view OUT.svg] [--drag TOOL:X1,Y1,X2,Y2] ...\n"
    "Talks to the engine as a viewer control does, starting it when none runs\n"
    "($QOR_ENGINE, else QorEngine73 beside this program or in its build tree).\n"
    "  ping        connect and shake hands; prints the engine's process id\n"
    "  prefs       the engine's viewer preferences\n"
    "  method N    calls method N with the texts as fields A, B, C and R\n"
    "  shutdown    ends the running engine\n"
    "  open FILE   opens FILE in an 800x600 control window, then in order:\n"
    "    --size WxH          resizes the window (first: the window's size)\n"
    "    --snapshot OUT.png  writes the window's pixels\n"
    "    --copy-view OUT.svg the engine's copy of the view as SVG\n"
    "    --drag TOOL:X1,Y1,X2,Y2\n"
    "                        with the tool (hand, zoom-in, zoom-out) current, a\n"
    "                        left-button drag in the window from X1,Y1 to X2,Y2;\n"
    "                        prints the click's result and the view it left\n"
    "    --gl, --gdi         (first) OpenGL or device display mode, for this run\n"
    "                        only: the open runs in a private engine of its own\n"
    "    --no-toolbar        (first) the view without the engine's tool bar\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "Example: qv-client open samples/catalogue.cgm --snapshot view.png\n"
    "Exit status: 0 done, 1 failed (the reason on stderr), 2 usage error.\n";

int Usage(const std::string& what) { return QOR_UsageError("qv-client", what.c_str(), kUsage); }

int Fail(const std::string& what) {
  std::fprintf(stderr, "qv-client: %s\n", what.c_str());
  return kExitFailure;
}

bool ParseSize(const char* text, int32_t* w, int32_t* h) {
  char tail = 0;
  return std::sscanf(text, "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0 && *w <= 16384 &&
         *h <= 16384;
}

// Request 0xF00A: the engine writes the view as an SVG file and replies
// its path; the file is moved to `out`.
int CopyView(EngConnection* conn, const char* out) {
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  ENG_PutU32(header + kEngHdrRecordSize, kEngHeaderSize);
  ENG_PutU32(header + kEngHdrKind, EngKindHeader);
  const int32_t result = EngSend(conn, EngMsgCopyView, header, sizeof(header));
  std::u16string path;
  if (result != 1 || !EngReadPathReply(conn, &path) || path.empty()) {
    return Fail("the engine made no copy of the view (it answered " + std::to_string(result) + ")");
  }
  const std::string from = STR_U16ToUtf8(path);
  std::error_code ec;
  std::filesystem::rename(from, out, ec);
  if (ec) {
    std::filesystem::copy_file(from, out, std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove(from);
  }
  if (ec) return Fail(std::string("cannot write ") + out + ": " + OS_WriteFailureReason(out, 0));
  std::printf("view copied: %s (made as %s)\n", out, from.c_str());
  return 0;
}

// One step of an open command, after the file was opened.
struct OpenStep {
  enum Kind { kSize, kSnapshot, kCopyView, kDrag } kind;
  int32_t width, height;
  std::string path;
  uint32_t tool = 0;
  Point from{}, to{};
};

// "TOOL:X1,Y1,X2,Y2" of --drag; false when it does not read so.
bool ParseDrag(const char* text, OpenStep* step) {
  static const struct {
    const char* name;
    uint32_t word;
  } kTools[] = {{"hand", 0x1}, {"zoom-in", 0x2}, {"zoom-out", 0x4}};
  const char* colon = std::strchr(text, ':');
  if (!colon) return false;
  const std::string name(text, colon);
  step->tool = 0;
  for (const auto& t : kTools)
    if (name == t.name) step->tool = t.word;
  int x1, y1, x2, y2;
  char end;
  if (step->tool == 0 || std::sscanf(colon + 1, "%d,%d,%d,%d%c", &x1, &y1, &x2, &y2, &end) != 4)
    return false;
  step->from = Point{x1, y1};
  step->to = Point{x2, y2};
  return true;
}

// A drag as a person makes it in the control's window: the moves and the
// buttons forwarded to the engine, then the click request of the press
// with the tool current; the view is drawn again and its new values told.
int Drag(EngConnection* conn, const OpenStep& step) {
  const Point a = step.from, b = step.to, middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
  const struct {
    uint32_t kind;
    Point at;
  } input[] = {{kPWInputMove, a},      {kPWInputLeftDown, a}, {kPWInputMove, middle},
               {kPWInputMove, b},      {kPWInputLeftUp, b}};
  uint8_t entries[sizeof(input) / sizeof(input[0]) * kPWInputEntry];
  for (size_t i = 0; i < sizeof(input) / sizeof(input[0]); ++i)
    PW_EncodeInput(entries + i * kPWInputEntry, input[i].kind, input[i].at, 0);
  if (EngSend(conn, kPWKindInput, entries, sizeof(entries)) != int32_t(sizeof(input) / sizeof(input[0])))
    return Fail("the engine did not take the forwarded input");
  std::vector<uint8_t> record(kEngInputSize, 0);
  EngRequestHeader h = EngHeaderOf(conn);
  h.kind = EngKindInput;
  h.recordSize = kEngInputSize;
  h.stateWord = step.tool;
  ENG_EncodeHeader(h, record.data());
  ENG_PutI32(record.data() + 72, a.x);
  ENG_PutI32(record.data() + 76, a.y);
  const int32_t result = EngSend(conn, EngMsgClick, record.data(), kEngInputSize);
  // A drag that changed the view replies it as method 3 does.
  std::vector<uint8_t> block(kEngMethodBlockSize);
  ENG_PutI32(block.data() + kEngMethodCode, EngMethodGetViewOffset);
  float x = 0, y = 0, zoom = 0;
  if (EngReadMethodReply(conn, block.data())) {
    x = ENG_GetF32(block.data() + kEngFieldR);
    y = ENG_GetF32(block.data() + kEngFieldR + 4);
    zoom = ENG_GetF32(block.data() + kEngFieldR + 8);
  }
  std::printf("drag: result %d, scroll %g %g, zoom %g\n", result, x, y, zoom);
  if (EngCallMethod(conn, EngMethodUpdateView, block.data()) != 10)
    return Fail("the engine did not redraw after the drag");
  return 0;
}

// The parsed open command: the file, the display mode (0 keep, 1 OpenGL,
// 2 device), the first window size and the steps.
struct OpenPlan {
  std::string file;
  int mode = 0;
  bool toolbar = true;
  int32_t width = 800, height = 600;
  std::vector<OpenStep> steps;
};

// Parses argv[2...] of "open"; "" or the usage error.
std::string ParseOpen(int argc, char** argv, OpenPlan* plan) {
  if (argc < 3 || argv[2][0] == 0) return "open needs a FILE";
  plan->file = argv[2];
  int i = 3;
  for (; i < argc && (std::strcmp(argv[i], "--gl") == 0 || std::strcmp(argv[i], "--gdi") == 0 ||
                      std::strcmp(argv[i], "--no-toolbar") == 0);
       ++i) {
    if (std::strcmp(argv[i], "--no-toolbar") == 0)
      plan->toolbar = false;
    else
      plan->mode = std::strcmp(argv[i], "--gl") == 0 ? 1 : 2;
  }
  if (i < argc && std::strcmp(argv[i], "--size") == 0) {
    if (i + 1 >= argc || !ParseSize(argv[i + 1], &plan->width, &plan->height))
      return "--size needs WIDTHxHEIGHT (1 to 16384 each)";
    i += 2;
  }
  for (; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option != "--size" && option != "--snapshot" && option != "--copy-view" &&
        option != "--drag")
      return option == "--gl" || option == "--gdi" || option == "--no-toolbar"
                 ? option + " must come right after FILE"
                                                   : "unknown option " + option;
    if (i + 1 >= argc || argv[i + 1][0] == 0) return option + " needs a value";
    OpenStep step{OpenStep::kSnapshot, 0, 0, argv[i + 1]};
    if (option == "--size") {
      step.kind = OpenStep::kSize;
      if (!ParseSize(argv[i + 1], &step.width, &step.height))
        return "--size needs WIDTHxHEIGHT (1 to 16384 each)";
    } else if (option == "--copy-view") {
      step.kind = OpenStep::kCopyView;
    } else if (option == "--drag") {
      step.kind = OpenStep::kDrag;
      if (!ParseDrag(argv[i + 1], &step))
        return "--drag needs TOOL:X1,Y1,X2,Y2 (TOOL hand, zoom-in or zoom-out)";
    }
    plan->steps.push_back(step);
  }
  return {};
}

int OpenCommand(EngConnection* conn, const OpenPlan& plan) {
  int32_t w = plan.width, h = plan.height;
  if (plan.mode != 0) {
    // The display mode, an engine-wide preference, is set before the open
    // (in this run's own engine: see the top of the file).
    std::vector<uint8_t> pref(kEngMethodBlockSize);
    if (EngCallMethod(conn, EngMethodSetPreference, pref.data(), nullptr, u"use_opengl_for_2d", nullptr,
                      plan.mode == 1 ? u"1" : u"0") != 10)
      return Fail("the engine did not take the display mode");
  }
  // Every request carries the tool bar's option word: 0 shows no bar.
  if (!plan.toolbar) conn->toolOptions = 0;
  PG_Surface* surface = EngHandOverWindowSurface(conn, nullptr, w, h);
  if (!surface) return Fail("the engine did not take the window's pixels");
  std::error_code ec;
  const std::string path = std::filesystem::absolute(plan.file, ec).string();
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string r = STR_Utf8ToU16(path);
  int32_t result = EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                                 r.c_str());
  const bool replied = EngReadMethodReply(conn, block.data());
  if (result != 10 || !replied || !conn->docWindow) {
    PW_DisposeSharedSurface(surface);
    // What the file system says is told here; else the engine's words for
    // what is wrong with the file (field C of its reply), as every tool
    // says them.
    std::string problem = OS_FileProblem(path.c_str());
    if (problem.empty() && replied) {
      std::vector<char16_t> why(kEngFieldUnits + 1, 0);
      ENG_GetText(block.data() + kEngFieldC, kEngFieldUnits, why.data());
      problem = STR_U16ToUtf8(why.data());
    }
    return Fail("cannot open " + plan.file + ": " +
                (problem.empty() ? "the engine refused it (its log has the status)" : problem));
  }
  int rc = 0;
  for (const OpenStep& step : plan.steps) {
    if (step.kind == OpenStep::kSize) {
      PG_Surface* fresh = EngHandOverWindowSurface(conn, surface, step.width, step.height);
      if (!fresh) {
        rc = Fail("the engine did not take the resized window");
        break;
      }
      surface = fresh;
      result = EngCallMethod(conn, EngMethodUpdateView, block.data());
      if (result != 10)
        rc = Fail("the engine did not redraw (it answered " + std::to_string(result) + ")");
    } else if (step.kind == OpenStep::kCopyView) {
      rc = CopyView(conn, step.path.c_str());
    } else if (step.kind == OpenStep::kDrag) {
      rc = Drag(conn, step);
    } else if (EngCompositeEngineWindowsWaiting(conn, surface) < 0) {
      // What the window shows: its pixels with the engine's view window.
      rc = Fail("the engine did not hand its windows' pixels over");
    } else if (!EngWriteSurfacePng(surface, step.path.c_str())) {
      rc = Fail("cannot write " + step.path + ": " + OS_WriteFailureReason(step.path.c_str(), 0));
    }
    if (rc != 0) break;
  }
  PW_DisposeSharedSurface(surface);
  return rc;
}

// A session of this run's own (see the top of the file): a private folder
// holding the run folder and the preferences folder, made the process's
// own before the engine is started and removed, with the engine ended,
// when it goes. The engine's messages go to a file there and are shown
// only when it fails to start.
class PrivateSession {
 public:
  bool Start(std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-client-XXXXXX";
    if (!mkdtemp(folder.data())) {
      *error = "cannot make a private session folder in " + folder.substr(0, folder.rfind('/')) +
               ": " + std::strerror(errno);
      return false;
    }
    folder_ = folder;
    const std::string run = folder_ + "/run", config = folder_ + "/config";
    if (mkdir(run.c_str(), 0700) != 0 || mkdir(config.c_str(), 0700) != 0) {
      *error = "cannot make a private session folder in " + folder_;
      return false;
    }
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return true;
  }
  // Connects, starting the engine with its stderr in the session's folder.
  int Connect(EngConnection** conn) {
    const std::string log = folder_ + "/engine.err";
    const int saved = dup(2);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) dup2(file, 2);
    const int status = EngOpenConnection(EngNewControlWindow(), conn);
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
    }
    if (file >= 0) close(file);
    if (status == 0) enginePid_ = (*conn)->enginePid;
    return status;
  }
  // What the engine said, for a failed start.
  std::string EngineMessages() const {
    std::ifstream in(folder_ + "/engine.err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ~PrivateSession() {
    if (enginePid_ > 0) {
      EngShutdownEngine(nullptr);
      // The engine is this process's child: wait (at most 10 s) so that
      // nothing of it outlives the folder.
      for (int i = 0; i < 1000; ++i) {
        if (waitpid(enginePid_, nullptr, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!folder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
  }

 private:
  std::string folder_;
  pid_t enginePid_ = 0;
};

// Why no connection came, in words.
std::string ConnectFailure(int status) {
  if (status == kEngNotFound) {
    std::string path;
    if (!EngFindEngineExe(&path)) {
      const char* named = std::getenv("QOR_ENGINE");
      return named && *named ? std::string("no engine runs, and $QOR_ENGINE (") + named +
                                   ") is no program to start"
                             : "no engine runs, and no engine program was found to start: set "
                               "QOR_ENGINE to the path of QorEngine73";
    }
    return "the engine " + path + " did not start (its messages are above)";
  }
  if (status == kEngHandshakeMismatch) return "the program answering as the engine is no engine of this version";
  if (status == kEngNoChannel) return "the engine's channel memory could not be mapped";
  if (status == kEngPrefsRefused) return "the engine did not answer the preferences request";
  return "cannot connect to the engine " + OS_StatusBrackets(status);
}

std::string Text(const std::u16string& s) { return STR_U16ToUtf8(s); }

void PrintReply(EngConnection* conn, int32_t result) {
  static uint8_t reply[0x42000];
  int32_t length = EngReadReply(conn, reply, sizeof(reply));
  std::printf("reply %d bytes\n", length);
  EngRequestHeader h{};
  if (length >= static_cast<int32_t>(kEngHeaderSize)) ENG_DecodeHeader(reply, &h);
  if (length == static_cast<int32_t>(kEngMethodBlockSize) && h.kind == EngKindMethod) {
    char16_t r[kEngFieldUnits];
    ENG_GetText(reply + kEngFieldR, kEngFieldUnits, r);
    std::printf("block code %d doc %u R \"%s\" R-words %d %d %d\n",
                ENG_GetI32(reply + kEngMethodCode), h.docWindow, Text(r).c_str(),
                ENG_GetI32(reply + kEngFieldR), ENG_GetI32(reply + kEngFieldR + 4),
                ENG_GetI32(reply + kEngFieldR + 8));
  } else if (result > 0 && length == result && ENG_CheckStringList(reply, length) >= 0) {
    conn->replyTaken = false;  // read it again as the list it is
    std::vector<std::u16string> list;
    int32_t count = EngReadStringList(conn, &list, result);
    std::printf("list %d\n", count);
    for (auto& s : list) std::printf("  \"%s\"\n", Text(s).c_str());
  } else if (length == static_cast<int32_t>(kEngHeaderSize) && h.kind == EngKindHeader) {
    std::printf("status header state %u\n", h.stateWord);
  }
}

bool ParseMethodCode(const char* text, int32_t* code) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *code = static_cast<int32_t>(v);
  return true;
}

// Whether the process has ended: gone, or a zombie its new parent has not
// reaped yet (an engine whose starter has ended is adopted by the system).
bool ProcessEnded(int32_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// Waits (at most 10 s) for the process to end; true when it did.
bool WaitForEnd(int32_t pid) {
  for (int i = 0; i < 1000; ++i) {
    waitpid(pid, nullptr, WNOHANG);  // an engine this process started
    if (ProcessEnded(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "qv-client", kHelp); answered >= 0)
    return answered;
  if (argc < 2) return Usage("a command is needed");
  const std::string cmd = argv[1];
  OpenPlan plan;
  int32_t code = 0;
  if (cmd == "open") {
    if (std::string why = ParseOpen(argc, argv, &plan); !why.empty()) return Usage(why);
  } else if (cmd == "method") {
    if (argc < 3 || !ParseMethodCode(argv[2], &code))
      return Usage("method needs a number N");
    if (argc > 7) return Usage("method takes at most four texts");
  } else if (cmd == "ping" || cmd == "prefs" || cmd == "shutdown") {
    if (argc > 2) return Usage(cmd + " takes no arguments");
  } else {
    return Usage("unknown command " + cmd);
  }
#ifdef QV_BUILD_TREE_ENGINE
  // Run from its build folder, the engine built beside it.
  EngUseBuildTreeEngine(QV_BUILD_TREE_ENGINE);
#endif
  if (cmd == "shutdown") {
    PCH_Client* client = nullptr;
    if (PCH_ClientConnect("QorView3Class", 0, &client) != kNoErr)
      return Fail("no engine is running in this session");
    const int32_t pid = PCH_ClientServerPid(client);
    PCH_ClientClose(client);
    if (!EngShutdownEngine(nullptr)) return Fail("the engine did not take the shut-down request");
    if (!WaitForEnd(pid))
      return Fail("the engine (pid " + std::to_string(pid) + ") is still running after 10 s");
    return 0;
  }
  PrivateSession session;
  EngConnection* conn = nullptr;
  int status = 0;
  if (plan.mode != 0) {
    std::string error;
    if (!session.Start(&error)) return Fail(error);
    status = session.Connect(&conn);
    if (status != 0) {
      std::fputs(session.EngineMessages().c_str(), stderr);
      return Fail(ConnectFailure(status));
    }
  } else {
    status = EngOpenConnection(EngNewControlWindow(), &conn);
    if (status != 0) return Fail(ConnectFailure(status));
  }
  int rc = 0;
  if (cmd == "open") {
    rc = OpenCommand(conn, plan);
  } else if (cmd == "ping") {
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
