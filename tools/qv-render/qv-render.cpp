// qv-render: renders a whole drawing off-screen and writes it as a PNG (or
// a JPEG when OUT ends in .jpg or .jpeg).
//
//   qv-render FILE OUT.png [--dpi N | --width N]
//
// FILE is a document script (.docscript, see tools/docdump/docscript.h), a
// PNG or a JPEG file (imported as one raster object), or any other file the
// engine's open path reads (a CGM metafile, plain or gzip), opened into a
// document window as the viewer opens it: the window exists only inside
// this process, whose run folder is a private temporary one. --dpi sets the
// resolution (default 200); --width sets the output width in pixels and
// derives the resolution from the drawing's width. Exit status 0 on
// success, 1 on a failure (with a message naming the status), 2 on a usage
// error.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/document/document.h"
#include "engine/native/opendispatch.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/services/renderservices.h"
#include "engine/src/filter/jpeg/jpegfilter.h"
#include "engine/src/filter/png/pngfilter.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "tools/docdump/docscript.h"

namespace {

int Usage() {
  std::cerr << "usage: qv-render FILE OUT.png [--dpi N | --width N]\n";
  return 2;
}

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

// The document's contents from the file; a message on failure.
bool Open(const std::string& path, DocumentRecord* doc, std::string* error) {
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
  if (OS_OpenFile(&file, kFileOpenRead, false) != 0) {
    *error = "cannot open " + path;
    return false;
  }
  int type = 0;
  const bool png = PNG_IsPngFile(&type, &file) == 1;
  const bool jpeg = !png && JPG_IsJpegFile(&file, &type) == 1;
  if (png || jpeg) {
    // A layer to import into.
    GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
    auto* l = OBJ_Rec<GrLayerObject>(layer);
    l->visible = l->printable = l->exportable = l->active = 1;
    AppendObjects(&doc->objects.drawing, layer, nullptr, false);
    const int status = png ? PNG_ImportFile(&file, doc) : JPG_ImportFile(&file, doc);
    OS_CloseFile(&file);
    if (status != 0) *error = path + ": import failed with status " + std::to_string(status);
    return status == 0;
  }
  OS_CloseFile(&file);
  if (!EndsWith(path, ".docscript")) {
    *error = "no reader opens " + path;
    return false;
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (!DD_RunScript(text.str(), doc, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}


bool NoEvent(EventRecord*) { return false; }

// The engine's windows for one run: a private run folder (so nothing of the
// user's session is touched or joined) and the application's windows.
class Engine {
 public:
  ~Engine() {
    CloseWindow();
    Exit();
  }
  // The document window goes before the document model, the application's
  // windows after it.
  void CloseWindow() {
    if (window_) CloseDocumentWindow(window_);
    window_ = 0;
  }
  void Exit() {
    if (started_) Win_ExitApplication();
    started_ = false;
    OS_SetAppProcs(nullptr);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    folder_.clear();
  }
  // Opens the file through the engine's open path into a new document
  // window; its document, or null with a message.
  DocumentRecord* Open(const std::string& path, std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvrenderXXXXXX";
    if (!mkdtemp(folder.data())) {
      *error = "cannot make a run folder";
      return nullptr;
    }
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    static AppProcs procs{[] { return 0; }, [] {}, NoEvent, nullptr};
    OS_SetAppProcs(&procs);
    started_ = Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive);
    if (!started_) {
      *error = "cannot start the engine's windows";
      return nullptr;
    }
    // Texts find their faces in the font list, which the viewer builds at
    // start: without it every text would be measured without a font.
    FNT_StartFontService();
    FNT_BuildFontList();
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    const int status = OpenDocumentFile(&file, 0, &window_);
    DocumentRecord* doc = status == 0 ? GetDocumentRecord(window_) : nullptr;
    if (!doc) *error = path + ": open failed with status " + std::to_string(status);
    return doc;
  }

 private:
  std::string folder_;
  bool started_ = false;
  WindowRef window_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return Usage();
  const std::string in = argv[1], out = argv[2];
  double dpi = 200, width = 0;
  if (argc == 5) {
    double v = 0;
    if (!PositiveNumber(argv[4], &v)) return Usage();
    if (std::strcmp(argv[3], "--dpi") == 0) dpi = v;
    else if (std::strcmp(argv[3], "--width") == 0) width = v;
    else return Usage();
  }
  setenv("EGL_PLATFORM", "surfaceless", 0);
  const int init = DOC_InitDocumentModel();
  Handle document = init == 0 ? NewDocumentRecord() : nullptr;
  if (!document) {
    std::cerr << "qv-render: cannot make a document (status " << init << ")\n";
    return 1;
  }
  DocumentRecord* doc = DOC_Record(document);
  InstallRendererServices();
  RND_InstallBasicPainters();
  OGL_InstallPortHooks();
  std::string error;
  Engine engine;
  int status = 0;
  if (!Open(in, doc, &error)) {
    // Not a script or a raster: the engine's own open path.
    if (error.rfind("no reader opens", 0) == 0) {
      error.clear();
      doc = engine.Open(in, &error);
    } else {
      doc = nullptr;
    }
    status = doc ? 0 : -1;
  }
  if (status == 0 && width > 0) {
    FloatBounds area{};
    if (GetDrawingArea(doc, 1, &area)) dpi = width * 25.4 / (area.maxX - area.minX);
  }
  PixMap pm = nullptr;
  const bool jpeg = EndsWith(out, ".jpg") || EndsWith(out, ".jpeg");
  if (status == 0) {
    PixmapRequest req{nullptr, &dpi, 24, kPixelTypeRGB24};
    status = RenderDocumentToPixmap(&req, kAreaDrawing, 1, 0, 1, doc);
    pm = req.pixmap;
    if (status != 0) error = "render failed with status " + std::to_string(status);
    else if (!pm) error = "the drawing is empty", status = -1;
  }
  if (status == 0) {
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(out.c_str()).c_str(), &file);
    status = OS_OpenFile(&file, kFileOpenWrite, true);
    if (status == 0) {
      if (jpeg) {
        JpegDataTarget target{&file, nullptr};
        status = JPG_WritePixmap(pm, dpi, JPG_ExportSettings()->quality, &target);
      } else {
        status = PNG_WritePixmapToFile(pm, dpi, &file, 0);
      }
      OS_CloseFile(&file);
      if (status != 0) std::remove(out.c_str());  // no partial picture left behind
    }
    if (status != 0) error = "cannot write " + out + " (status " + std::to_string(status) + ")";
  }
  if (pm) PM_DisposePixMap(&pm);
  DisposeDocumentRecord(document);
  engine.CloseWindow();
  DOC_DisposeDocumentModel();
  engine.Exit();
  if (status != 0) {
    std::cerr << "qv-render: " << error << "\n";
    return 1;
  }
  return 0;
}
