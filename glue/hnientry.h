// hnientry.h: the bodies of the 3D library's two exported entry points
// (base/hnimport.h), which the engine looks up by name after loading the
// library. They are written by the library's import path, which walks the
// in-house libraries; the exports only forward to them.
#pragma once

#include <cstdint>

#include "base/hnimport.h"

// hngOpenHNFile: the import's status in the low 16 bits.
int32_t HNLODEX_open_file(HNImportContext* context);
// hngGetViewablesFromHNFile: the number of 2D viewables reported.
int32_t HNLODEX_get_viewables_from_file(HNImportContext* context);
