// dconnoutput.cpp: the connection output's writers of the writing stage
// (dconnoutput.h).
#include "viz/viz_adapters/src/lodex/writers/conn/dconnoutput.h"

#include <cstdlib>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dgbfwrite.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dpswrite.h"

namespace {

// Copies the allocated path into a string and frees it, so callers have nothing to release. A null
// path becomes an empty folder name.
std::string Folder(const dvfFile* conversion) {
  char* path = dpgFileNameCorvale(conversion->outputFolder, conversion->typeFolders, conversion->outputSubfolder,
                                  nullptr, nullptr);
  std::string out = path ? path : "";
  free(path);
  return out;
}

}  // namespace

int dvfWriteGbf(dvfFile* conversion, dvfAssembly* node) {
  return dgbfwShapeWrite(conversion, node, Folder(conversion).c_str());
}

int dvfWritePs(dvfFile* conversion) {
  dpswOptions options;
  // With no conversion name, item names start with the separator alone, as in ".TOP".
  options.outputName = conversion->conversionName ? conversion->conversionName : "";
  options.outputLink = (conversion->outputFlags & kDvfOutputLink) != 0;
  return dpswWrite(conversion, Folder(conversion).c_str(), options);
}

// The gbf writer is registered per shape and gets a node; the "_ps" writer runs once per
// conversion. Their results differ too: dvfWriteGbf returns 0 on success, dvfWritePs returns 1.
void dconnRegisterWriters() {
  dvfWriterRegisterShape(DVF_WRITER_GBF, dvfWriteGbf);
  dvfWriterRegisterAssembly(DVF_WRITER_PS, dvfWritePs);
}
