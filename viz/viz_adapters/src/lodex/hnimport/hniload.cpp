// hniload.cpp: starting a conversion and reading the file into it
// (hnilodex.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
#include "platform/plugin/pplugin.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfconvert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/bgf/dbgfread.h"
#include "viz/viz_adapters/src/lodex/readers/ed/ded1read.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol5read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"

namespace {

constexpr const char* kProgram = "HN2QOR";
// The release the framework announces in its version lines.
constexpr const char* kVersion = "QorView 3D import 1.0";

std::string gRecipeFolder;  // empty: the library's own folder

std::string LibraryFolder() {
  if (!gRecipeFolder.empty()) return gRecipeFolder;
  return PPL_FolderOfAddress(reinterpret_cast<const void*>(&LibraryFolder));
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

void HNLODEX_set_recipe_folder(const char* folder) {
  gRecipeFolder = folder ? folder : "";
  if (!gRecipeFolder.empty() && gRecipeFolder.back() != '/') gRecipeFolder += '/';
}

void HNLODEX_register_readers() {
  static bool done = false;
  if (done) return;
  done = true;
  dhngRegisterReaders();
  dhnsRegisterReaders();
  ded1rRegisterReader();
  dol6RegisterReaders();
  dol5RegisterReaders();
  dbgfRegisterReader();
}

bool HNLODEX_recipe_exists() {
  const std::string path = LibraryFolder() + kProgram + ".hnr";
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

namespace {

// The adapter started for one file as a converter is: its command line of
// five words (the program, the file, the recipe folder put into the
// environment, the console off), the file tree it makes of that line, and
// the seven texts of the one job in it. The glue keeps the conversions it
// reads itself, so every load starts the tree afresh: a file named twice
// in one model (two references to it) is a job again, not a duplicate.
int StartAdapter(const std::string& path, dvconConversion* job) {
  dvconFileTreeClear();
  dvconSetFailedCount(0);
  dvconInit(kProgram, "Import HNView formats to QorDraw.", nullptr, kVersion);
  std::string file = path, option = "-DeHNVIEW_HN2QOR_RECIPE", folder = LibraryFolder(), quiet = "-vc",
              program = kProgram;
  char* argv[] = {program.data(), file.data(), option.data(), folder.data(), quiet.data()};
  char** files = nullptr;
  const int count = dvconParseArgs(5, argv, 0, &files);
  dpgOptionFreeWords(files);
  // The file goes into the tree as it was named: the parser would take a
  // name with '*', '?' or '[' for a pattern of other files.
  char* only[] = {file.data(), nullptr};
  const int init = count > 0 ? dvconChildInitFiles(1, only) : -1;
  if (init < 0) {
    dpgError(13000, 1, "Call to dvconChildInitFiles failed\n");
    return kHNReadFailed;
  }
  if (dvconChildMultiFileCommandGet(job) != 1) {
    dpgError(13000, 1, "Call to dvconChildMultiFileCommandGet failed\n");
    return kHNReadFailed;
  }
  return kHNOk;
}

}  // namespace

int HNLODEX_load_dvfFile(dvfFile** out, const std::string& path, bool readGeometry,
                         const HNImportContext* context) {
  *out = nullptr;
  if (!HNLODEX_recipe_exists()) return kHNNoRecipe;
  dpgStringTablesInit();
  dvfFile* conversion = nullptr;
  const int status = dpgRunGuarded(kHNFatal, [&]() -> int {
    HNLODEX_register_readers();
    dvconConversion job{};
    if (const int started = StartAdapter(path, &job); started != kHNOk) return started;
    // The conversion is set up from the recipe as a converter's is (axes,
    // units, tolerances, layers); the import writes nothing of it.
    conversion = dvfFileInit(dvfJobTexts{job.recipe, job.source, job.workspace, job.part, job.form,
                                         job.outputName, job.outputPath});
    if (!conversion || !conversion->source) return kHNNoConversion;
    conversion->flags &= ~kDvfReadLods;
    int read;
    const std::string ext = LowerExtension(path);
    if (ext != ".ol" && ext != ".hng")
      read = dvfAssemblyFileRead(conversion, conversion->root, path.c_str(), 1);
    else
      read = readGeometry ? HNLODEX_read_shape(context, conversion, conversion->root, path.c_str()) : 1;
    return read == 0 || read == -1 ? kHNReadFailed : kHNOk;
  });
  if (status != kHNOk) {
    dvfFileFree(conversion);
    return status;
  }
  *out = conversion;
  return kHNOk;
}

void HNLODEX_end_job() {
  // The glue keeps and frees its conversions itself: the job only ends.
  if (dvconCurrentFile() && dvconCurrentFile() != dvconFileTreeRoot()) dvconChildFileLoaded(1, nullptr);
  dvconFileTreeClear();
  // The reset forgets the last message, which a program that imports
  // without the engine shows when the import failed.
  const int lastError = dpgMessages.lastError;
  std::string lastMessage = dpgMessages.lastMessage;
  dvconReset();
  dpgMessages.lastError = lastError;
  snprintf(dpgMessages.lastMessage, sizeof dpgMessages.lastMessage, "%s", lastMessage.c_str());
}

void HNLODEX_free(HNImport* import) {
  // Shapes still in the table were read for uses the walk did not reach.
  for (auto& entry : import->shapes) dvfShapeFree(entry.second.shape);
  import->shapes.clear();
  dvfFileFree(import->conversion);
  import->conversion = nullptr;
  for (dvfFile* f : import->references) dvfFileFree(f);
  import->references.clear();
}
