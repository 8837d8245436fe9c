// Fuzz target: the engine's open by content. Each input is a file that the
// ordinary open detects (native headers, CGM plain or gzip, SVG, TIFF, JPEG,
// PNG, PCX, BMP, CALS) and reads with its reader into a new document window,
// with the repairs after loading; an opened document is walked and closed.
#include <cstdint>

#include "engine/cgm/fuzz/fuzzengine.h"
#include "engine/native/opendispatch.h"

namespace {
fuzzengine::MemoryFile* gInput = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gInput = fuzzengine::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gInput->Set(data, size)) return 0;
  FileRecord file{};
  OS_InitFileRecord(gInput->Path(), &file);
  WindowRef w = 0;
  if (OpenDocumentFile(&file, 0, &w) == 0 && w) fuzzengine::WalkAndClose(w);
  OS_CloseFile(&file);
  OS_EndFileBuffer(&file);
  return 0;
}
