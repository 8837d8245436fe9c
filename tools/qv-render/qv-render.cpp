// qv-render: renders a whole drawing off-screen and writes it as a PNG (or
// a JPEG when OUT ends in .jpg or .jpeg).
//
//   qv-render FILE OUT.png [--dpi N | --width N] [--page] [--opengl]
//
// FILE is a document script (.docscript, see tools/docdump/docscript.h) or
// any file the engine's open path reads (a CGM metafile, plain or gzip, a
// native drawing, SVG, a 3D file through the 3D library found as
// TE_Find3DLibrary says, or a picture: PNG, JPEG, TIFF, BMP, PCX, CALS),
// opened into a document window as the viewer opens it. The program starts the engine's
// application in itself through the engine's own start-up (drawing
// platform, pen patterns, preferences, hatch library, fonts), so that it
// draws what the engine draws; its run and preferences folder is a private
// temporary one, so nothing of the user's session is touched or joined.
//
// Size: --dpi sets the resolution; --width the output width in pixels (the
// resolution follows from the drawn area's width). Without either the
// drawing is drawn at 200 dpi, but no larger than kDefaultLongestSide
// pixels on its longer side: a drawing in large units would otherwise make
// a picture of hundreds of megabytes. The picture keeps one pixel of
// background around the drawing, so that lines on the drawing's own edges
// (a frame) are drawn whole on every side.
//
// --page draws the page of a document opened into a window (a metafile's
// VDC extent, as the viewer shows it) instead of the drawing's extent, edge
// to edge: a picture that lines up with another program's picture of the
// same metafile.
//
// --opengl draws 2D through OpenGL too, as the viewer does with its "Use
// OpenGL for 2D" preference on: the drawing device of that mode shown by
// itself.
//
// SIGTERM, SIGINT and SIGHUP stop the program at once, in the middle of a
// long import or render too: exit status 128 + the signal, and no picture
// or run folder left behind.
//
// Exit status 0 on success; 1 on a failure, with a line on stderr naming the
// file and the reason in words; 2 on a usage error.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "base/qorprogram.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "tools/toolengine/toolengine.h"
#include "tools/docdump/docscript.h"

namespace {

constexpr char kUsage[] = "usage: qv-render FILE OUT.png [--dpi N | --width N] [--page] [--opengl]\n";
constexpr char kHelp[] =
    "usage: qv-render FILE OUT.png [--dpi N | --width N] [--page] [--opengl]\n"
    "Renders the whole drawing in FILE off-screen and writes it to OUT as a PNG\n"
    "(or a JPEG when OUT ends in .jpg or .jpeg).\n"
    "FILE: a CGM metafile (binary or clear text, plain or gzip), a PNG or JPEG\n"
    "picture, a 3D file (HNS and the others the 3D library reads, drawn through\n"
    "off-screen OpenGL), or a document script (.docscript).\n"
    "  --dpi N     resolution in dots per inch\n"
    "  --width N   width of the picture in pixels\n"
    "Without either: 200 dpi, at most 2048 pixels on the longer side.\n"
    "  --page      the page of a metafile (its VDC extent) instead of the\n"
    "              drawing's extent, edge to edge\n"
    "  --opengl    draw 2D through OpenGL too, as the viewer does with \"Use\n"
    "              OpenGL for 2D\" on\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "Example: qv-render samples/catalogue.cgm catalogue.png --width 800\n"
    "Exit status: 0 written, 1 failed (the reason on stderr), 2 usage error;\n"
    "SIGTERM, SIGINT and SIGHUP stop it at once with 128 + the signal.\n";

// The longer side of a picture whose size the user did not choose.
constexpr double kDefaultLongestSide = 2048;
constexpr double kDefaultDpi = 200;

int Usage(const std::string& what) { return QOR_UsageError("qv-render", what.c_str(), kUsage); }

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

bool PositiveNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end && *end == 0 && std::isfinite(*out) && *out > 0;
}

// The document a script builds; a message on failure.
bool RunScript(const std::string& path, DocumentRecord* doc, std::string* error) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (!DD_RunScript(text.str(), doc, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// SIGTERM, SIGINT and SIGHUP end the program at once: a thread waits for
// them (they are blocked in every thread) and removes what the program made
// (a picture being written, the private folder, the engine's named mutex)
// before it exits with 128 + the signal. Once the program is cleaning up by
// itself it finishes that instead.
struct StopState {
  std::mutex lock;
  bool ending = false;   // the main thread is cleaning up
  std::string folder;    // the private folder, once made
  std::string writing;   // the output while it is being written
};
StopState gStop;

void StopOnSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    std::lock_guard<std::mutex> hold(gStop.lock);
    if (gStop.ending) return;  // main finishes its own clean-up and exits
    if (!gStop.writing.empty()) std::remove(gStop.writing.c_str());
    OS_CloseMutex();
    if (!gStop.folder.empty()) std::filesystem::remove_all(gStop.folder);
    std::fprintf(stderr, "qv-render: stopped by signal %d\n", signal);
    _exit(128 + signal);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "qv-render", kHelp); answered >= 0)
    return answered;
  std::vector<std::string> files;
  double dpi = 0, width = 0;
  bool wantPage = false;
  bool openGL = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--page") {
      wantPage = true;
    } else if (arg == "--opengl") {
      openGL = true;
    } else if (arg == "--dpi" || arg == "--width") {
      double v = 0;
      if (i + 1 >= argc || !PositiveNumber(argv[i + 1], &v))
        return Usage(arg + " needs a positive number");
      if (dpi > 0 || width > 0) return Usage("give --dpi or --width, once");
      if (arg == "--width" && v < 3) return Usage("--width needs at least 3 pixels");
      (arg == "--dpi" ? dpi : width) = v;
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return Usage(files.size() < 2 ? "FILE and OUT are needed" : "too many files");
  const std::string in = files[0], out = files[1];
  // A file that cannot be read at all is named before anything starts.
  if (const std::string problem = OS_FileProblem(in.c_str()); !problem.empty()) {
    std::cerr << "qv-render: cannot open " << in << ": " << problem << "\n";
    return kExitFailure;
  }
  StopOnSignals();
  setenv("EGL_PLATFORM", "surfaceless", 0);
  // 3D files are read by the 3D library: the one beside this program, else
  // the one beside the engine, and they are drawn through off-screen OpenGL.
  TE_Find3DLibrary(QV_BUILD_TREE_ENGINE);
  std::string error;
  TE_Engine engine;
  {
    std::lock_guard<std::mutex> hold(gStop.lock);
    if (!engine.Start("qvrender", &error)) {
      std::cerr << "qv-render: " << error << "\n";
      return kExitFailure;
    }
    gStop.folder = engine.folder();
  }
  // A script builds a document of its own; every other file opens through
  // the engine's open path into a document window, as the viewer opens it.
  Handle document = nullptr;
  DocumentRecord* doc = nullptr;
  bool page = false;
  if (EndsWith(in, ".docscript")) {
    document = NewDocumentRecord();
    doc = document ? DOC_Record(document) : nullptr;
    if (!doc) error = "cannot make a document: not enough memory";
    else if (!RunScript(in, doc, &error)) doc = nullptr;
  } else {
    doc = engine.Open(in, &error);
    page = wantPage && doc && doc->prefs.window.extentX > 0 && doc->prefs.window.extentY > 0;
  }
  int status = doc ? 0 : -1;
  // The page edge to edge; the drawing with one pixel of background on each
  // side, so that its far edges land on the picture's last pixels instead
  // of one past them.
  FloatBounds area{};
  if (page) area = FloatBounds{0, 0, doc->prefs.window.extentY, doc->prefs.window.extentX};
  const bool have = page || (status == 0 && GetDrawingArea(doc, 1, &area, &status));
  if (status != 0 && error.empty())
    error = "cannot measure the drawing in " + in + " " + OS_StatusBrackets(status);
  const double w = have ? double(area.maxX) - area.minX : 0,
               h = have ? double(area.maxY) - area.minY : 0;
  const double margins = page ? 0 : 2;  // pixels
  if (status == 0 && dpi <= 0) {
    if (width > 0) {
      // A hundredth of a pixel less: the renderer widens the area in single
      // precision, and a picture one pixel wider than asked would follow.
      dpi = w > 0 ? (width - margins - 0.01) * 25.4 / w : kDefaultDpi;
    } else {
      dpi = kDefaultDpi;
      const double longer = std::max(w, h);
      if (longer > 0 && longer * dpi / 25.4 + margins > kDefaultLongestSide)
        dpi = (kDefaultLongestSide - margins - 0.01) * 25.4 / longer;
    }
  }
  PixMap pm = nullptr;
  if (openGL) RDV_SetGLFor2D(true);
  const bool jpeg = EndsWith(out, ".jpg") || EndsWith(out, ".jpeg");
  if (status == 0) {
    if (page) {
      status = RenderAreaToPixmap(doc, &pm, &area, 1, dpi, 0, 1, kPixelTypeRGB24);
    } else if (have) {
      // The drawing's extent measured above is the area drawn, with a pixel
      // of margin: measuring it again would cost as much as it did here.
      status = RenderAreaToPixmap(doc, &pm, &area, 1, dpi, 25.4 / dpi, 1, kPixelTypeRGB24);
    }
    if (status == kErrRenderSize)
      error = "cannot draw " + in + ": the picture would be too large " + OS_StatusBrackets(status);
    else if (status == kErrMemory)
      error = "cannot draw " + in + ": not enough memory for the picture " +
              OS_StatusBrackets(status);
    else if (status != 0)
      error = "cannot draw " + in + " " + OS_StatusBrackets(status);
    else if (!pm)
      error = "nothing to draw: the drawing in " + in + " is empty", status = -1;
  }
  if (status == 0) {
    {
      std::lock_guard<std::mutex> hold(gStop.lock);
      gStop.writing = out;
    }
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(out.c_str()).c_str(), &file);
    status = OS_OpenFile(&file, kFileOpenWrite, true);
    if (status == 0) {
      if (jpeg) {
        JpegDataTarget target{&file, nullptr};
        status = JPG_WritePixmap(pm, dpi, JPG_ExportSettings()->quality, &target);
      } else {
        // zlib's default level, as other programs write the pictures they
        // draw: the export's level 9 makes a large picture take several
        // times as long for a few percent of its size.
        status = PNG_WritePixmapToFileAtLevel(pm, dpi, &file, 0, -1);
      }
      OS_CloseFile(&file);
      if (status != 0) std::remove(out.c_str());  // no partial picture left behind
    }
    if (status != 0) error = "cannot write " + out + ": " + OS_WriteFailureReason(out.c_str(), status);
  }
  std::lock_guard<std::mutex> hold(gStop.lock);
  gStop.ending = true;
  if (pm) PM_DisposePixMap(&pm);
  if (document) DisposeDocumentRecord(document);
  // A file cut short is drawn as far as it was read, and the run still
  // fails: the picture is not the whole drawing.
  const std::string cutShort = status == 0 ? engine.cutShort() : std::string();
  engine.Stop();
  if (status != 0) {
    std::cerr << "qv-render: " << error << "\n";
    return kExitFailure;
  }
  if (!cutShort.empty()) {
    std::cerr << "qv-render: " << in << ": " << cutShort << "; drew what came before it into " << out << " "
              << OS_StatusBrackets(kErrEndOfData) << "\n";
    return kExitFailure;
  }
  return 0;
}
