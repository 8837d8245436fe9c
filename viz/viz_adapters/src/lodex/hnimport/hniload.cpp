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
#include "viz/viz_adapters/src/lodex/conversion/dvfconvert.h"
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

int HNLODEX_load_dvfFile(dvfFile** out, const std::string& path, bool readGeometry,
                         const HNImportContext* context) {
  *out = nullptr;
  if (!HNLODEX_recipe_exists()) return kHNNoRecipe;
  // Messages go nowhere but the message state: the engine shows its own.
  dpgSetConsole(0);
  dpgSetProgramName(kProgram);
  dpgStringTablesInit();
  dvfFile* conversion = nullptr;
  const int status = dpgRunGuarded(kHNFatal, [&]() -> int {
    // The recipe is looked up beside the library; a recipe that cannot be
    // read means the conversion cannot be set up.
    setenv("HNVIEW_HN2QOR_RECIPE", LibraryFolder().c_str(), 1);
    HNLODEX_register_readers();
    // The conversion is set up from the recipe as a converter's is (axes,
    // units, tolerances, layers); the import writes nothing of it.
    dvfJobTexts job{};
    job.source = path.c_str();
    conversion = dvfFileInit(job);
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

void HNLODEX_free(HNImport* import) {
  // Shapes still in the table were read for uses the walk did not reach.
  for (auto& entry : import->shapes) dvfShapeFree(entry.second.shape);
  import->shapes.clear();
  dvfFileFree(import->conversion);
  import->conversion = nullptr;
  for (dvfFile* f : import->references) dvfFileFree(f);
  import->references.clear();
}
