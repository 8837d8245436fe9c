// dvfolregister.cpp: the OL writers as the writing stage calls them.
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfol4write.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"

namespace {

// The conversion itself must not be null here, since its recipe is read directly; a null recipe
// passes a null adapter on, and the recipe options then take their defaults.
dvfOLOptions OL_Options(const dvfFile* conversion) {
  return dvfOLOptionsFromRecipe(conversion, conversion->recipe ? conversion->recipe->adapter : nullptr);
}

// The node's shape file in the conversion's folder, or -1 without a name.
template <class Write>
int OL_WriteTo(dvfFile* conversion, dvfAssembly* node, Write write) {
  // A node without a shape counts as success and write is not called, so the registered writers do
  // not raise error 11205 for it.
  if (!node->shape) return 0;
  char* path = dvfFileShapeOutputPath(conversion, node, "ol");
  if (!path) return -1;
  const int status = write(path);
  // The path belongs to this function and is freed once write returns, so the callback must not
  // keep the pointer.
  free(path);
  return status;
}

// The writer id is a template argument because the registration passes no id along; each
// instantiation is a function of its own with the id built in.
template <int Id>
int OL_WriteShape(dvfFile* conversion, dvfAssembly* node) {
  return OL_WriteTo(conversion, node, [&](const char* path) {
    return dvfOLShapeWrite(conversion, node, path, Id, OL_Options(conversion));
  });
}

// Only two options reach the v4 writer, and the text flag is turned round: ascii false becomes
// binary true.
int OL4_WriteShape(dvfFile* conversion, dvfAssembly* node) {
  const dvfOLOptions o = OL_Options(conversion);
  dvfOL4Options options;
  options.binary = !o.ascii;
  options.analytical = o.analytical;
  return OL_WriteTo(conversion, node,
                    [&](const char* path) { return dvfOL4ShapeWrite(conversion, node, path, options); });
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
