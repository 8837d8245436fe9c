// Fuzz target: the SVG reader. Each input is imported from memory into a
// new document with its default layers, under a small import budget, and
// the document is freed.
//
// Seeds: the picture tests' fixtures (every shape, the path grammar,
// transforms, paint notations, definitions, links and switch).
#include <cstdint>
#include <cstdlib>

#include "engine/document/docassembly.h"
#include "engine/document/model/document.h"
#include "engine/document/import/importlimits.h"
#include "engine/filter/svg/svgreader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DOC_AssembleModel();
  if (DOC_InitDocumentModel() != 0) std::abort();
  if (!IMP_SetLimitsFromText("floor=16777216,objects=20000,points=200000,pixels=4000000")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Handle document = NewDocumentWithLayers();
  if (!document) return 0;
  {
    ImportScope scope(u"fuzz input", int64_t(size));
    SVG_ImportMemory(DOC_Record(document), data, int64_t(size), nullptr);
  }
  DisposeDocumentRecord(document);
  return 0;
}
