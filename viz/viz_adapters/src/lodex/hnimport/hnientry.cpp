// hnientry.cpp: the import and the viewables query of one file, the bodies
// of the library's two entry points (hnilodex.h).
#include <string>

#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

namespace {

// The host's progress callback also says whether the import is still
// wanted (the engine's control may have given up or gone): the readers'
// and the walk's ticks ask it, so that a file that takes long to read ends
// as soon as nobody waits for it.
bool ImportUnwanted(void* context) {
  auto* c = static_cast<HNImportContext*>(context);
  return c->fnProgress && c->progressWanted && c->fnProgress(c) != kHNOk;
}

// Everything of the import goes: conversions, shapes, then every pooled
// block and interned text.
int Finish(HNImport* import, int status) {
  dvconSetCancelHook(nullptr, nullptr);
  HNLODEX_free(import);
  import->context->conversion = nullptr;
  HNLODEX_end_job();
  dpgPurge();
  return status;
}

// A read that failed because a file ended before its data did is said as
// such, with where the data ended, rather than as a failed read.
int CutShort(HNImportContext* c, int status) {
  const long long at = dpgLastCutShort();
  if ((status != kHNReadFailed && status != kHNFatal) || at < 0) return status;
  c->cutShortAt = at;
  return kHNTruncated;
}

}  // namespace

int32_t HNLODEX_open_file(HNImportContext* c) {
  if (!c) return kHNBadArgument;
  c->cutShortAt = -1;
  dpgClearCutShort();
  HNImport import{};
  import.context = c;
  dvconSetCancelHook(ImportUnwanted, c);
  const std::string path = HNLODEX_utf8(c->filePath);
  int status = HNLODEX_load_dvfFile(&import.conversion, path, c->structureOnly == 0, c);
  if (status != kHNOk) return CutShort(c, Finish(&import, status)) & 0xFFFF;
  c->conversion = import.conversion;
  // Coordinates reach the engine in thousandths of the file's unit, scaled.
  const double s = 1000.0 * c->preferences.scale;
  const double start[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
  dvfAssembly* root = dvfFileGetRootAssembly(import.conversion);
  if (root) {
    import.readingStack.push_back(path);
    status = dpgRunGuarded(kHNFatal, [&]() {
      // Even a structure-only walk visits every path: it is counted first.
      int st = HNLODEX_preprocess_structure(&import, root, c->structureOnly == 0);
      if (st == kHNOk) st = HNLODEX_load_hn_assembly_file(&import, root, start, nullptr, nullptr, nullptr);
      return st;
    });
  }
  return CutShort(c, Finish(&import, status)) & 0xFFFF;
}

int32_t HNLODEX_get_viewables_from_file(HNImportContext* c) {
  if (!c) return 0;
  c->viewableCount = 0;
  HNImport import{};
  import.context = c;
  int count = 0;
  if (HNLODEX_load_dvfFile(&import.conversion, HNLODEX_utf8(c->filePath), c->structureOnly == 0) == kHNOk) {
    dvfAssembly* root = dvfFileGetRootAssembly(import.conversion);
    if (root) count = HNLODEX_get_viewables(c, root);
  }
  Finish(&import, 0);
  return count;
}
