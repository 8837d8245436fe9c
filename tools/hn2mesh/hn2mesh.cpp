// hn2mesh: runs the 3D import of a file into a context of its own (no
// engine) and writes the meshes the engine would get as OBJ: one "g" per
// mesh with the path of its assembly groups, the colour as a comment, the
// vertices in the engine's units (1000 per file unit, times the scale).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "base/qortypes.h"
#include "platform/plugin/pplugin.h"
#include "qor_common/files/osfilereason.h"
#include "viz/viz_adapters/src/lodex/framework/framework.h"
#include "viz/viz_adapters/src/lodex/hnimport/hnimport.h"
#include "viz/viz_adapters/src/lodex/libdvf/libdvf.h"

namespace {

// What a failed import says of the file, in the words every tool uses: a
// file that ends before its data does is cut short where its data ended (in
// the engine's words and status); a file the import could not place
// (kErrBadArg) that is neither a shape nor an assembly by its first bytes
// is not a 3D model; any other failure is the import's (a missing recipe, a
// damaged model: the library's message, which follows, says which). The
// import's status in brackets.
std::string FailureWords(const std::string& file, int status, int64_t cutShortAt, const char* refusal) {
  if (status == kHNTruncated && cutShortAt >= 0)
    return OS_CutShortAt(cutShortAt, false) + " " + OS_StatusBrackets(kErrEndOfData);
  // A model past the import's budget: what it would make, as the engine says it.
  if ((status == kHNTooMany || status == kHNTooDeep) && refusal && refusal[0])
    return "not supported: " + std::string(refusal) + " " + OS_StatusBrackets(status);
  uint8_t head[64] = {};
  size_t n = 0;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  const bool model = dvfShapeFileType(head, n) != DVF_SHAPE_UNKNOWN ||
                     dvfAssemblyFileType(head, n) != DVF_ASM_UNKNOWN;
  // A file of no kind the import reads is a bad file, as every tool says,
  // whatever the import called it.
  if (status == kErrBadArg && !model) return OS_NotAFile("3D model") + " " + OS_StatusBrackets(kErrBadFile);
  return "the 3D import failed " + OS_StatusBrackets(status);
}

const char kUsage[] =
    "usage: hn2mesh [options] FILE\n"
    "Reads FILE (.ol, .hng, .ed, .hns) through the 3D library's import and writes the\n"
    "meshes it hands over as OBJ to standard output.\n"
    "\n"
    "options:\n"
    "  -o FILE       write the OBJ to FILE instead\n"
    "  --scale S     the import's scale preference (default 1)\n"
    "  --recipe DIR  the folder of the recipe HN2QOR.hnr (default: this program's)\n"
    "  --viewables   list the 2D viewables instead of reading the model\n"
    "  --help        this text\n"
    "\n"
    "Example: hn2mesh samples/assembly.hns -o assembly-meshes.obj\n"
    "Exit status: 0 when the import succeeded, 1 when it failed (its status\n"
    "and the library's last message on standard error), 2 for bad arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string file, out, recipe = PPL_ProgramFolder();
  float scale = 1.0f;
  bool viewables = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "hn2mesh: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o") {
      out = value();
    } else if (a == "--scale") {
      char* end = nullptr;
      const std::string v = value();
      scale = std::strtof(v.c_str(), &end);
      if (!end || *end || !(scale > 0)) {
        std::fprintf(stderr, "hn2mesh: --scale needs a positive number\n");
        return 2;
      }
    } else if (a == "--recipe") {
      recipe = value();
    } else if (a == "--viewables") {
      viewables = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "hn2mesh: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "hn2mesh: one file only\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A file that cannot be read at all is named in the words every tool
  // uses before the import starts.
  if (const std::string problem = OS_FileProblem(file.c_str()); !problem.empty()) {
    std::fprintf(stderr, "hn2mesh: cannot open %s: %s\n", file.c_str(), problem.c_str());
    return 1;
  }
  HNLODEX_set_recipe_folder(recipe.c_str());
  auto host = HN_NewHost(file);
  host->context.preferences.scale = scale;
  if (viewables) {
    const int n = HNLODEX_get_viewables_from_file(&host->context);
    for (const std::u16string& v : host->viewables) std::printf("%s\n", HNLODEX_utf8(v.c_str()).c_str());
    return n >= 0 ? 0 : 1;
  }
  const int status = static_cast<int16_t>(HNLODEX_open_file(&host->context) & 0xFFFF);
  if (status != 0) {
    std::fprintf(stderr, "hn2mesh: cannot open %s: %s\n", file.c_str(), FailureWords(file, status, host->context.cutShortAt, host->context.refusal).c_str());
    if (dpgMessages.lastMessage[0]) std::fprintf(stderr, "%s", dpgMessages.lastMessage);
    return 1;
  }
  for (const std::u16string& line : host->log) std::fprintf(stderr, "%s\n", HNLODEX_utf8(line.c_str()).c_str());
  if (out.empty()) {
    HN_WriteHostObj(*host, std::cout);
    return 0;
  }
  std::ofstream o(out);
  if (o) HN_WriteHostObj(*host, o);
  if (o) o.close();
  if (!o) {
    std::fprintf(stderr, "hn2mesh: cannot write %s: %s\n", out.c_str(), OS_WriteFailureReason(out.c_str(), kErrOpen).c_str());
    return 1;
  }
  return 0;
}
