// hnlibrary.h: binding the 3D library on first use.
#pragma once

#include "base/hnimport.h"

struct HNLibrary {
  HNOpenFileFn openFile;
  HNGetViewablesFn getViewables;
};

// The library's entry points, loading it on the first call; null (with a
// log line naming the reason) when the library or an entry point cannot be
// bound. A library once bound stays loaded.
const HNLibrary* HN_BindLibrary();
