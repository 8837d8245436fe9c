// dvfolregister.cpp: the OL writers as the writing stage calls them.
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfol4write.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"

namespace {

dregNode* OL_Recipe(const dvfFile* conversion) {
  return conversion->recipe ? conversion->recipe->adapter : nullptr;
}

// A node without a shape has nothing to write.
template <int Id>
int OL_WriteShape(dvfFile* conversion, dvfAssembly* node) {
  if (!node->shape) return 0;
  const std::string path = dvfOLShapePath(conversion->outputFolder, node->shapeName);
  return dvfOLShapeWrite(conversion, node, path.c_str(), Id, dvfOLOptionsFromRecipe(conversion, OL_Recipe(conversion)));
}

int OL4_WriteShape(dvfFile* conversion, dvfAssembly* node) {
  if (!node->shape) return 0;
  const dvfOLOptions o = dvfOLOptionsFromRecipe(conversion, OL_Recipe(conversion));
  dvfOL4Options options;
  options.binary = !o.ascii;
  options.analytical = o.analytical;
  const std::string path = dvfOLShapePath(conversion->outputFolder, node->shapeName);
  return dvfOL4ShapeWrite(conversion, node, path.c_str(), options);
}

}  // namespace

void dvfOLRegisterWriters() {
  dvfWriterRegisterShape(DVF_WRITER_OL_V4, OL4_WriteShape);
  dvfWriterRegisterShape(DVF_WRITER_OL_V6, OL_WriteShape<DVF_OL_V6>);
  dvfWriterRegisterShape(DVF_WRITER_OL_V7, OL_WriteShape<DVF_OL_V7>);
  dvfWriterRegisterShape(DVF_WRITER_OL_V7A, OL_WriteShape<DVF_OL_V7A>);
  dvfWriterRegisterShape(DVF_WRITER_OL_V7B, OL_WriteShape<DVF_OL_V7B>);
  dvfWriterRegisterShape(DVF_WRITER_OL_V8, OL_WriteShape<DVF_OL_V8>);
}
