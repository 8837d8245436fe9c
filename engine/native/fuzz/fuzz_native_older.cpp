// Fuzz target: the readers of the older native formats (versions 3 and 4,
// the tagged format of release 2). Each input is read as a native drawing
// into a new document window under a small import budget, as an open in
// the engine reads it, and its layer names are read as the layer import
// reads them; a document that opens is walked and closed, so that every
// object the readers made is looked at and freed.
//
// Seeds: files of each version with every record type, the document
// block's tables, damaged headers, and tagged files with every tag
// (make-older-corpus.py).
#include <cstdint>
#include <cstdlib>

#include "engine/cgm/fuzz/fuzzengine.h"
#include "engine/document/import/importlimits.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeread.h"
#include "engine/native/oldformats.h"
#include "qor_common/memory/osmemhandles.h"

namespace {
fuzzengine::MemoryFile* gInput = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gInput = fuzzengine::Start();
  // A bigger budget would only make more of the same objects and points.
  if (!IMP_SetLimitsFromText("floor=16777216,objects=200000,points=2000000,pixels=2000000")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gInput->Set(data, size)) return 0;
  FileRecord file{};
  OS_InitFileRecord(gInput->Path(), &file);
  if (OS_OpenFile(&file, kFileOpenRead, false) == 0) {
    Handle names = nullptr;
    ReadOldLayerNameTable(&file, &names);
    SL_DisposeHandle(names);
    OS_CloseFile(&file);
  }
  WindowRef w = fuzzengine::NewDocumentWindow();
  if (!w) return 0;
  fuzzengine::WithPortOf(w, [&] {
    ImportScope scope(u"fuzz input", static_cast<int64_t>(size));
    OpenNativeFile(&file, GetDocumentRecord(w), true);
  });
  fuzzengine::WalkAndClose(w);
  return 0;
}
