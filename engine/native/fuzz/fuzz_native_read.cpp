// Fuzz target: the native drawing reader. Each input is read as a native
// drawing (plain, or compressed when its magic says so) into a new
// document window, under a small import budget as an open in the engine
// reads it; a document that opens is walked, written again as the
// save writes it, and closed, so that every object the reader made is
// looked at, stored and freed.
//
// Seeds: native files holding objects of every kind and the object records
// of every version band, as the native tests write them and build them
// from the format's tables.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/cgm/fuzz/fuzzengine.h"
#include "engine/document/import/importlimits.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeread.h"
#include "engine/native/nativesave.h"
#include "engine/native/opendispatch.h"
#include "qor_common/memory/osmemhandles.h"

namespace {
fuzzengine::MemoryFile* gInput = nullptr;
fuzzengine::MemoryFile* gSaved = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gInput = fuzzengine::Start();
  gSaved = new fuzzengine::MemoryFile;
  // A bigger budget would only make more of the same objects and points.
  if (!IMP_SetLimitsFromText("floor=16777216,objects=200000,points=2000000,pixels=2000000")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gInput->Set(data, size)) return 0;
  FileRecord file{};
  OS_InitFileRecord(gInput->Path(), &file);
  WindowRef w = fuzzengine::NewDocumentWindow();
  if (!w) return 0;
  const bool compressed = size >= 4 && data[0] == 'Q' && data[1] == 'O' && data[2] == 'R' && data[3] == 'Z';
  int status = 0;
  fuzzengine::WithPortOf(w, [&] {
    ImportScope scope(u"fuzz input", static_cast<int64_t>(size));
    status = compressed ? OpenCompressedNativeFile(GetDocumentRecord(w), &file) : OpenNativeFile(&file, GetDocumentRecord(w), true);
    if (status == 0) status = scope.status();
  });
  if (status == 0 && gSaved->Set(nullptr, 0)) {
    FileRecord saved{};
    OS_InitFileRecord(gSaved->Path(), &saved);
    if (OS_OpenFile(&saved, kFileOpenReadWrite, false) == 0) {
      Handle layers = NAT_AllLayersTable(GetDocumentRecord(w));
      WriteNativeFile(GetDocumentRecord(w), &saved, layers);
      SL_DisposeHandle(layers);
      OS_CloseFile(&saved);
    }
  }
  fuzzengine::WalkAndClose(w);
  return 0;
}
