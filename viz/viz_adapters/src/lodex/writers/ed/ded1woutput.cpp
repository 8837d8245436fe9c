// ded1woutput.cpp: the ED v1 writers of the writing stage (ded1woutput.h).
#include "viz/viz_adapters/src/lodex/writers/ed/ded1woutput.h"

#include <cstdlib>

#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/writers/ed/ded1write.h"

namespace {

// Shared body of both ED writers: they differ only in the version passed on, 1 for V1 and 2 for
// V1A. Without an output path it reports 11092 and returns 0; otherwise the result of
// ded1wFileWrite is handed back.
int WriteEd(dvfFile* conversion, int version) {
  char* path = dvfFileAssemblyOutputPath(conversion, "ed");
  if (!path) {
    dpgError(11092, 1, "No assembly file name for the ED output\n");
    return 0;
  }
  // A conversion may have no recipe, in which case the adapter node is null.
  dregNode* adapter = conversion->recipe ? conversion->recipe->adapter : nullptr;
  ded1wOptions options;
  options.version = version;
  options.utf8 = drcpNodeGetInt(adapter, "outputUTF8Ed", 0) != 0;
  // The default is -1, not 0, so an unset value is passed on differently from one set to 0.
  options.useAttributeGroups = drcpNodeGetInt(adapter, "useAttributeGroups", -1);
  options.authorState = (conversion->outputFlags & kDvfOutputAuthorState) != 0;
  // The shape extension is kept with its dot (".ol").
  options.shapeExtension = conversion->shapeExtension[0] == '.' ? conversion->shapeExtension + 1 : "ol";
  const int written = ded1wFileWrite(conversion, path, options);
  free(path);
  return written;
}

}  // namespace

int dvfWriteEdV1(dvfFile* conversion) { return WriteEd(conversion, 1); }
int dvfWriteEdV1a(dvfFile* conversion) { return WriteEd(conversion, 2); }

void ded1wRegisterWriters() {
  dvfWriterRegisterAssembly(DVF_WRITER_ED_V1, dvfWriteEdV1);
  dvfWriterRegisterAssembly(DVF_WRITER_ED_V1A, dvfWriteEdV1a);
}
