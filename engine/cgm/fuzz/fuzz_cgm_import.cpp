// Fuzz target: the whole CGM reader, as the engine runs it. The services
// the engine starts first (fonts and the font service among them, so texts
// are measured with real faces) are started once; each input is read from
// a file in memory into a new document window (either encoding, plain or
// gzip, as detection decides) with the window's port current; the document
// is then walked (dumped) and closed, so every object the reader made is
// looked at and freed.
#include <cstdint>
#include <cstdlib>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/fuzz/fuzzengine.h"
#include "engine/document/import/importlimits.h"

namespace {
fuzzengine::MemoryFile* gInput = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gInput = fuzzengine::Start();
  // Each input runs under a budget, as an open in the engine does, but a
  // small one: what a bigger budget would add is more of the same work
  // (pixels shaded, objects made), which costs the run inputs without
  // reaching new code.
  if (!IMP_SetLimitsFromText("floor=16777216,objects=200000,points=2000000,pixels=2000000"))
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gInput->Set(data, size)) return 0;
  WindowRef w = fuzzengine::NewDocumentWindow();
  if (!w) return 0;
  bool truncated = false;
  fuzzengine::WithPortOf(w, [&] {
    ImportScope scope(u"fuzz input", static_cast<int64_t>(size));
    ImportCgmFile(GetDocumentRecord(w), gInput->Path(), nullptr, &truncated);
  });
  fuzzengine::WalkAndClose(w);
  return 0;
}
