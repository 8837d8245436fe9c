// modelviewservices.cpp: the renderer's entries of the model-view services.
#include "engine/geometry/views/modelviewservices.h"

#include "engine/document/model/modelview.h"
#include "engine/geometry/views/projection.h"

namespace {

bool ModelViewMatrix(Matrix4* out, int32_t code, double parameter) {
  if (code < kViewCodeSide || code > kViewCodeDistance) return false;
  // The distance of code 910 is measured with, never written back into the
  // state: a box is only a measurement.
  double distance = parameter;
  GetStandardViewMatrix(&distance, out, code);
  return true;
}

void InitModelProjectionView(ViewEntry* view, int32_t key, const char16_t* name, double a,
                             double b) {
  InitProjectionView(view, key, name, a, b, GetProjectionTrueLength());
}

}  // namespace

const ModelViewServices* GEO_ModelViewServices() {
  static constexpr ModelViewServices kServices = {ModelViewMatrix, GetCurrentProjectionView,
                                                  InitModelProjectionView};
  return &kServices;
}
