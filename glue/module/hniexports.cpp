// hniexports.cpp: the library's exported entry points (base/hnimport.h),
// looked up by name by the engine.
#include "glue/hnientry.h"

extern "C" __attribute__((visibility("default"))) int32_t hngOpenHNFile(HNImportContext* c) {
  return HNLODEX_open_file(c);
}

extern "C" __attribute__((visibility("default"))) int32_t hngGetViewablesFromHNFile(
    HNImportContext* c) {
  return HNLODEX_get_viewables_from_file(c);
}
