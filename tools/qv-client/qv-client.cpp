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
//   qv-client open FILE [--gl | --gdi] [--size WxH] [--snapshot OUT.png] ...
//                                  --gl or --gdi first sets the engine's
//                                  display mode ("use_opengl_for_2d", an
//                                  engine-wide preference kept in its file);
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
//                                  moves the SVG file it wrote to OUT.svg
//
// Exit status: 0 when the command ran, 1 with a line on stderr otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "control/engchannel.h"
#include "control/engwindow.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwshared.h"
#include "qor_common/strings/oscharset.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qv-client ping | prefs | shutdown | method N [A [B [C [R]]]]\n"
               "       qv-client open FILE [--gl | --gdi] [--size WxH] [--snapshot OUT.png] "
               "[--copy-view OUT.svg] ...\n");
  return 1;
}

bool ParseSize(const char* text, int32_t* w, int32_t* h) {
  char tail = 0;
  return std::sscanf(text, "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0 && *w <= 16384 &&
         *h <= 16384;
}

// Writes the surface (32 bits, blue green red unused) as an RGB PNG.
bool WritePng(const PG_Surface* s, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(s->width) * 3);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, s->width, s->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < s->height; ++y) {
      const uint8_t* in = s->bits + static_cast<size_t>(y) * s->rowBytes;
      for (int32_t x = 0; x < s->width; ++x) {
        row[x * 3] = in[x * 4 + 2];
        row[x * 3 + 1] = in[x * 4 + 1];
        row[x * 3 + 2] = in[x * 4];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(path);
  return ok;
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
    std::fprintf(stderr, "qv-client: the engine made no copy of the view (result %d)\n", result);
    return 1;
  }
  const std::string from = STR_U16ToUtf8(path);
  std::error_code ec;
  std::filesystem::rename(from, out, ec);
  if (ec) {
    std::filesystem::copy_file(from, out, std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove(from);
  }
  if (ec) {
    std::fprintf(stderr, "qv-client: cannot write %s\n", out);
    return 1;
  }
  std::printf("view copied: %s\n", out);
  return 0;
}

int OpenCommand(EngConnection* conn, int argc, char** argv) {
  int32_t w = 800, h = 600;
  int i = 3;
  // The display mode, an engine-wide preference, is set before the open.
  for (; i < argc && (std::strcmp(argv[i], "--gl") == 0 || std::strcmp(argv[i], "--gdi") == 0);
       ++i) {
    std::vector<uint8_t> pref(kEngMethodBlockSize);
    const bool gl = std::strcmp(argv[i], "--gl") == 0;
    if (EngCallMethod(conn, EngMethodSetPreference, pref.data(), nullptr, u"use_opengl_for_2d", nullptr,
                      gl ? u"1" : u"0") != 10) {
      std::fprintf(stderr, "qv-client: the engine did not take the display mode\n");
      return 1;
    }
  }
  if (i + 1 < argc && std::strcmp(argv[i], "--size") == 0) {
    if (!ParseSize(argv[i + 1], &w, &h)) return Usage();
    i += 2;
  }
  PG_Surface* surface = EngHandOverWindowSurface(conn, nullptr, w, h);
  if (!surface) {
    std::fprintf(stderr, "qv-client: the engine did not take the window's pixels\n");
    return 1;
  }
  std::error_code ec;
  const std::string path = std::filesystem::absolute(argv[2], ec).string();
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string r = STR_Utf8ToU16(path);
  int32_t result = EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr, r.c_str());
  if (result != 10 || !EngReadMethodReply(conn, block.data()) || !conn->docWindow) {
    std::fprintf(stderr, "qv-client: the engine could not open %s (result %d; see its log)\n",
                 path.c_str(), result);
    PW_DisposeSharedSurface(surface);
    return 1;
  }
  int rc = 0;
  for (; i + 1 < argc && rc == 0; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) {
      if (!ParseSize(argv[i + 1], &w, &h)) { rc = Usage(); break; }
      PG_Surface* fresh = EngHandOverWindowSurface(conn, surface, w, h);
      if (!fresh) {
        std::fprintf(stderr, "qv-client: the engine did not take the resized window\n");
        rc = 1;
        break;
      }
      surface = fresh;
      result = EngCallMethod(conn, EngMethodUpdateView, block.data());
      if (result != 10) {
        std::fprintf(stderr, "qv-client: the engine did not redraw (result %d)\n", result);
        rc = 1;
      }
    } else if (std::strcmp(argv[i], "--copy-view") == 0) {
      rc = CopyView(conn, argv[i + 1]);
    } else if (std::strcmp(argv[i], "--snapshot") == 0) {
      // What the window shows: its pixels with the engine's view window.
      if (EngCompositeEngineWindows(conn, surface) < 0) {
        std::fprintf(stderr, "qv-client: the engine did not hand its windows' pixels over\n");
        rc = 1;
      } else if (!WritePng(surface, argv[i + 1])) {
        std::fprintf(stderr, "qv-client: cannot write %s\n", argv[i + 1]);
        rc = 1;
      }
    } else {
      rc = Usage();
    }
  }
  if (rc == 0 && i != argc) rc = Usage();
  PW_DisposeSharedSurface(surface);
  return rc;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "shutdown") {
    EngShutdownEngine(nullptr);
    return 0;
  }
  if (cmd != "ping" && cmd != "prefs" && cmd != "method" && cmd != "open") return Usage();
  if ((cmd == "method" || cmd == "open") && argc < 3) return Usage();
  EngConnection* conn = nullptr;
  int status = EngOpenConnection(EngNewControlWindow(), &conn);
  if (status != 0) {
    std::fprintf(stderr, "qv-client: cannot find or start the engine (status %d)\n", status);
    return 1;
  }
  int rc = 0;
  if (cmd == "open") {
    rc = OpenCommand(conn, argc, argv);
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
