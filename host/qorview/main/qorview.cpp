// qorview: the desktop viewer. Shows a drawing in a window on the X
// display, with the viewer control inside it, as a browser would show a
// page of one control.
//
//   qorview [--size WxH] [--trace] [--param NAME=VALUE]... [FILE_OR_URL[#fragment]]
//   qorview --batch SCRIPT [--param NAME=VALUE]... [FILE_OR_URL[#fragment]]
//
// FILE_OR_URL: a drawing file, a file:, http:, https: or ftp: URL of one,
// or an HTML page whose OBJECT shows the viewer; a WebCGM fragment
// ("#id(part12)", "#name(valve,zoom)") picks the object or view to show, as
// the browser helper hands it to the viewer. Files dropped on the window
// open in it.
//
// Keys: + and - zoom, Home shows the whole drawing, the arrows pan, Ctrl+O
// opens a file, Ctrl+P prints, Ctrl+Q quits; the engine's tool bar in the
// window offers the rest (pan and zoom tools, home, print, the magnifier
// and global view).
//
// --param gives the control a setting as a page's PARAM line would (SRC,
// TOOLS, HSVISIBLE, ALLOWJUMPS, SCALE, VIEW, ...), through the property bag
// the control loads when it is made.
//
// --trace prints the engine's answer to each click and its notifications
// on standard output, for tests that drive the window from outside.
//
// --batch runs the script's lines (see qvbatch.cpp) against the control
// without a window and prints what came back; "-" reads standard input.
//
// The engine: the running engine of the user's session, else the program
// $QOR_ENGINE names, else QorEngine73 beside this program, else the engine
// of the build tree this program was built in.
//
// Exit status: 0 done; 1 failed (the reason on stderr; a window that
// showed only why its file could not be opened ends with 1); 2 usage error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/qorprogram.h"
#include "control/client/engconnection.h"
#include "host/qorview/qvhost.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr char kUsage[] =
    "usage: qorview [--size WxH] [--trace] [--param NAME=VALUE]... [FILE_OR_URL[#fragment]]\n"
    "       qorview --batch SCRIPT [--param NAME=VALUE]... [FILE_OR_URL[#fragment]]\n";
constexpr char kHelp[] =
    "usage: qorview [--size WxH] [--trace] [--param NAME=VALUE]... [FILE_OR_URL[#fragment]]\n"
    "       qorview --batch SCRIPT [--param NAME=VALUE]... [FILE_OR_URL[#fragment]]\n"
    "Shows a drawing (CGM, native drawings, SVG, images, 3D files) in a window.\n"
    "FILE_OR_URL is a file, a file:, http:, https: or ftp: URL, or an HTML page\n"
    "with the viewer in it; a WebCGM fragment (#id(part12), #name(valve,zoom))\n"
    "selects what to show. Files dropped on the window open in it.\n"
    "Keys: + - zoom, Home whole drawing, arrows pan, Ctrl+O open, Ctrl+P print,\n"
    "Ctrl+Q quit, F1 About, Ctrl+E Preferences, Ctrl+F Search, Alt+Return the\n"
    "properties.\n"
    "A file that cannot be opened says why in the window.\n"
    "Mouse: the wheel turned towards you zooms in, away from you out. A click\n"
    "on a part follows its link, with a zoom tool too (Ctrl+click zooms there);\n"
    "a drag pans with the hand and zooms to its box with a zoom tool, wherever\n"
    "it starts. The right button on a document of several pages (a multi-page\n"
    "TIFF) offers \"Print all pages...\" and each page.\n"
    "  --size WxH      the window's size (800x600)\n"
    "  --param NAME=VALUE  a setting of the control, as a page's PARAM line\n"
    "                  (SRC, TOOLS, HSVISIBLE, ALLOWJUMPS, SCALE, VIEW, ...)\n"
    "  --trace         prints the engine's answer to each click and its\n"
    "                  notifications on standard output\n"
    "  --batch SCRIPT  no window: runs the script's lines (open, call, get, put,\n"
    "                  size, click, drag, wheel, snapshot, expect notify) and\n"
    "                  prints the results; - reads standard input; a line\n"
    "                  that fails is named on stderr and the exit status is 1\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "The engine is the session's running one, else $QOR_ENGINE, else\n"
    "QorEngine73 beside this program. An engine started for the viewer writes\n"
    "to QorEngine73.log in the run folder ($XDG_RUNTIME_DIR/qorview) and ends\n"
    "10 s after the last viewer or page using it has gone.\n"
    "Example: qorview 'samples/catalogue.cgm#id(casing)'\n"
    "Exit status: 0 done, 1 failed (the reason on stderr; a window that showed\n"
    "only why its file could not be opened ends with 1), 2 usage error.\n";

int Usage(const std::string& what) { return QOR_UsageError("qorview", what.c_str(), kUsage); }

bool ParseSize(const char* text, int32_t* w, int32_t* h) {
  char tail = 0;
  return std::sscanf(text, "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0 && *w <= 16384 &&
         *h <= 16384;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "qorview", kHelp); answered >= 0)
    return answered;
  const char* batch = nullptr;
  const char* target = nullptr;
  int32_t width = 800, height = 600;
  bool trace = false;
  QVH_Params params;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--batch") == 0) {
      if (i + 1 >= argc || !*argv[i + 1]) return Usage("--batch needs a SCRIPT");
      batch = argv[++i];
    } else if (std::strcmp(argv[i], "--size") == 0) {
      if (i + 1 >= argc || !ParseSize(argv[i + 1], &width, &height))
        return Usage("--size needs WIDTHxHEIGHT (1 to 16384 each)");
      ++i;
    } else if (std::strcmp(argv[i], "--param") == 0) {
      const char* eq = i + 1 < argc ? std::strchr(argv[i + 1], '=') : nullptr;
      if (!eq || eq == argv[i + 1]) return Usage("--param needs NAME=VALUE");
      params.emplace_back(STR_Utf8ToU16(std::string(argv[i + 1], static_cast<size_t>(eq - argv[i + 1]))), STR_Utf8ToU16(eq + 1));
      ++i;
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      trace = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage(std::string("unknown option ") + argv[i]);
    } else if (target) {
      return Usage("one FILE_OR_URL at most");
    } else if (!*argv[i]) {
      return Usage("the FILE_OR_URL is empty");
    } else {
      target = argv[i];
    }
  }
#ifdef QV_BUILD_TREE_ENGINE
  // Run from its build folder, the engine built beside it.
  EngUseBuildTreeEngine(QV_BUILD_TREE_ENGINE);
#endif
  QVH_Host host;
  host.width = width;
  host.height = height;
  host.params = std::move(params);
  QVH_InitHost(&host, nullptr);
  int status = 0;
  if (batch) {
    FILE* script = std::strcmp(batch, "-") == 0 ? stdin : std::fopen(batch, "r");
    if (!script) {
      std::fprintf(stderr, "qorview: cannot read %s\n", batch);
      status = 1;
    } else {
      if (target && !QVH_Open(&host, QVH_UrlOfArgument(target))) {
        std::fprintf(stderr, "qorview: %s\n", host.error.c_str());
        status = 1;
      }
      if (status == 0) status = QVH_RunBatch(&host, script, batch, stdout);
      if (script != stdin) std::fclose(script);
    }
  } else {
    status = QVH_RunWindow(&host, nullptr, target ? QVH_UrlOfArgument(target) : std::u16string(),
                           trace ? stdout : nullptr);
  }
  QVH_DisposeHost(&host);
  return status;
}
