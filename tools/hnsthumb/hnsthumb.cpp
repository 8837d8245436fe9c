// hnsthumb: the thumbnail generator the 3D conversion adapter starts after it
// wrote an assembly file: a small picture of the model, drawn off-screen by
// the engine's own renderer (OpenGL through Mesa, as the viewer draws 3D),
// so that the thumbnail shows what opening the file shows.
//
//   hnsthumb FILE -p FOLDER [-ED] [-r RECIPE]
//
// FILE is the assembly file written (.hns or .ed, with its shape files
// beside it); the picture goes to FOLDER/<FILE's name without extension>
// "_thumbnail.png", the model fitted with one pixel of background around it,
// kThumbnailSide pixels on its longer side. -ED names the adapter's kind of
// output and changes nothing here. RECIPE, when given, is a text file of
// "key=value" lines of which "thumbnailSize" (pixels on the longer side,
// 16 to 1024) is read.
//
// The adapter reads the program's standard output as status lines, each
// starting with the byte 0x01 and a letter: "I" a line of information, "O"
// the picture written (its path), then "FS" when it succeeded or "FE" and
// the reason when it failed. Those lines are written only when standard
// output is not a terminal; a person running it by hand reads plain lines,
// and every failure is also said on standard error. Exit status 0 written,
// 1 failed, 2 usage.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "base/qorprogram.h"
#include "engine/document/model/document.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/strings/oscharset.h"
#include "tools/toolengine/toolengine.h"

namespace {

constexpr int kThumbnailSide = 128;
constexpr int kSmallestSide = 16, kLargestSide = 1024;

// Status lines are for the adapter, which reads them through a pipe. A person
// at a terminal gets the same news as plain lines instead, without the
// control byte and letters, so that nothing unreadable reaches the screen.
bool ToAdapter() {
  static const bool piped = !isatty(fileno(stdout));
  return piped;
}

void Status(char letter, const std::string& text) {
  if (ToAdapter()) {
    std::printf("\x01%c%s\n", letter, text.c_str());
  } else if (letter == 'I' || letter == 'O') {
    std::printf("%s%s\n", letter == 'O' ? "wrote " : "", text.c_str());
  }
  std::fflush(stdout);
}

// A failure is the adapter's failure line and, for whoever reads the
// program's errors, a plain line naming the program.
int Fail(const std::string& reason) {
  Status('F', "E" + reason);
  std::fprintf(stderr, "hnsthumb: %s\n", reason.c_str());
  return kExitFailure;
}

constexpr char kHelp[] =
    "usage: hnsthumb FILE -p FOLDER [-ED] [-r RECIPE]\n"
    "Draws a thumbnail of the 3D assembly FILE (.hns or .ed, its shape files\n"
    "beside it) off-screen and writes it to FOLDER as NAME_thumbnail.png, NAME\n"
    "being FILE's name without its extension; the model fills the longer side\n"
    "of the picture (128 pixels, or RECIPE's thumbnailSize). Tells its progress\n"
    "in status lines on standard output, each a byte 0x01 and a letter first,\n"
    "when that is a pipe; on a terminal in plain lines. Failures also go to\n"
    "standard error.\n"
    "  -p FOLDER   the folder of the thumbnail\n"
    "  -r RECIPE   a file of key=value lines; thumbnailSize is read from it\n"
    "  -ED         the converter's kind of output (changes nothing here)\n"
    "  --help      this text\n"
    "Example: hnsthumb samples/assembly.hns -p thumbnails\n"
    "Exit status: 0 written, 1 failed (the reason in the last status line),\n"
    "2 usage error.\n";

int Usage(const std::string& what) {
  Status('F', "E" + what);
  std::fprintf(stderr, "hnsthumb: %s\nusage: hnsthumb FILE -p FOLDER [-ED] [-r RECIPE]\n", what.c_str());
  return kExitUsage;
}

// The thumbnail size a recipe file asks for; the default when it names
// none. False with a reason for a file that cannot be read or a size out
// of range.
bool RecipeSide(const std::string& path, int* side, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the recipe " + path + ": " + OS_FileProblem(path.c_str());
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, eq, "thumbnailSize") != 0) continue;
    char* end = nullptr;
    const long v = std::strtol(line.c_str() + eq + 1, &end, 10);
    if (!end || *end || v < kSmallestSide || v > kLargestSide) {
      *error = "thumbnailSize in " + path + " must be a number of pixels from 16 to 1024";
      return false;
    }
    *side = int(v);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, folder, recipe;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a == "-p" || a == "-r") {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      (a == "-p" ? folder : recipe) = argv[++i];
    } else if (a == "-ED") {
      // The adapter's kind of output: the file's content says the rest.
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return Usage("one file only");
    }
  }
  if (file.empty() || folder.empty()) return Usage("FILE and -p FOLDER are needed");
  int side = kThumbnailSide;
  std::string error;
  if (!recipe.empty() && !RecipeSide(recipe, &side, &error)) return Fail(error);
  if (const std::string problem = OS_FileProblem(file.c_str()); !problem.empty())
    return Fail("cannot open " + file + ": " + problem);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return Fail("no folder " + folder);
  const std::string out =
      (std::filesystem::path(folder) / (std::filesystem::path(file).stem().string() + "_thumbnail.png")).string();

  setenv("EGL_PLATFORM", "surfaceless", 0);
  // The 3D library as the engine finds it: beside this program when
  // installed, else beside the engine (of the build tree, run from there).
  if (TE_Find3DLibrary(HNSTHUMB_BUILD_TREE_ENGINE).empty())
    return Fail("cannot draw " + file + ": the 3D library is missing");
  Status('I', "Drawing " + file);
  TE_Engine engine;
  if (!engine.Start("hnsthumb", &error)) return Fail(error);
  DocumentRecord* doc = engine.Open(file, &error);
  if (!doc) return Fail(error);
  int status = 0;
  FloatBounds area{};
  if (!GetDrawingArea(doc, 1, &area, &status) || status != 0)
    return Fail("cannot measure the model in " + file + " " + OS_StatusBrackets(status));
  const double longer = std::max(double(area.maxX) - area.minX, double(area.maxY) - area.minY);
  if (!(longer > 0)) return Fail("nothing to draw: the model in " + file + " is empty");
  // One pixel of background on each side; a hundredth of a pixel less, as
  // the renderer widens the area in single precision.
  const double dpi = (side - 2 - 0.01) * 25.4 / longer;
  PixMap pm = nullptr;
  status = RenderAreaToPixmap(doc, &pm, &area, 1, dpi, 25.4 / dpi, 1, kPixelTypeRGB24);
  if (status != 0 || !pm) {
    if (pm) PM_DisposePixMap(&pm);
    return Fail("cannot draw " + file + " " + OS_StatusBrackets(status != 0 ? status : -1));
  }
  FileRecord record{};
  OS_InitFileRecord(OS_PathFromUtf8(out.c_str()).c_str(), &record);
  status = OS_OpenFile(&record, kFileOpenWrite, true);
  if (status == 0) {
    status = PNG_WritePixmapToFile(pm, dpi, &record, 0);
    OS_CloseFile(&record);
    if (status != 0) std::remove(out.c_str());  // no partial picture left behind
  }
  PM_DisposePixMap(&pm);
  engine.Stop();
  if (status != 0) return Fail("cannot write " + out + ": " + OS_WriteFailureReason(out.c_str(), status));
  Status('O', out);
  Status('F', "S");
  return 0;
}
