// Fuzz target: the whole CGM reader, as the engine runs it. The services
// the engine starts first (fonts and the font service among them, so texts
// are measured with real faces) are started once; each input is read from
// a file in memory into a new document window (either encoding, plain or
// gzip, as detection decides) with the window's port current; the document
// is then walked (dumped) and closed, so every object the reader made is
// looked at and freed.
#include <cstdint>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/fuzz/fuzzengine.h"

namespace {
fuzzengine::MemoryFile* gInput = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gInput = fuzzengine::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gInput->Set(data, size)) return 0;
  WindowRef w = fuzzengine::NewDocumentWindow();
  if (!w) return 0;
  bool truncated = false;
  fuzzengine::WithPortOf(w, [&] { ImportCgmFile(w, gInput->Path(), nullptr, &truncated); });
  fuzzengine::WalkAndClose(w);
  return 0;
}
