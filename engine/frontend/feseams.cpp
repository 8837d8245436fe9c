// feseams.cpp: the service tables of feseams.h and their defaults.
#include "engine/frontend/feseams.h"

#include "engine/filter/tiff/tiffread.h"

namespace {

int StoreNothing(uint32_t) { return kErrUnavailable; }
bool NoRedliningFile(uint32_t, char16_t*, size_t) { return false; }
void LoadNothing(uint32_t, const char16_t*) {}
void Nothing() {}
int ImportNothing(FileRecord*, const char16_t*, double, double, uint32_t) {
  return kErrUnavailable;
}
constexpr FE_RedliningStore kNoStore{StoreNothing, NoRedliningFile, LoadNothing, Nothing, Nothing,
                                     ImportNothing};

int NoProfile(const char16_t*) { return kNoErr; }
// The engine's own TIFF reader counts the images.
constexpr FE_ExportServices kNoExport{NoProfile, TIFF_CountImages};

int32_t NoQuery(GrObjectHandle, const char16_t*, std::vector<GrObjectHandle>*) { return 0; }
void NoHighlightColor(GrObjectHandle, uint32_t, const uint16_t*) {}
void NoHighlightNow(uint32_t, GrObjectHandle, const uint16_t*) {}
bool NoState(GrObjectHandle) { return false; }
bool NoOverride(GrObjectHandle, FE_StyleAttr, const FE_StyleValue*) { return false; }
bool NoBackground(GrObjectHandle, const uint16_t*, double) { return false; }
constexpr FE_LinkServices kNoLinks{NoQuery,  NoHighlightColor, NoHighlightNow, nullptr,
                                   NoState, NoOverride,       NoBackground};

GrObjectHandle NoRedliningObject(uint32_t, Point) { return nullptr; }
void NoDrag(uint32_t, GrObjectHandle, Point) {}
void NoDraw(uint32_t, uint32_t, Point) {}
bool NoRemove(uint32_t, Point) { return false; }
constexpr FE_RedliningTools kNoRedliningTools{NoRedliningObject, NoDrag, NoDraw, NoRemove};

FE_RedliningStore gStore = kNoStore;
FE_RedliningTools gRedliningTools = kNoRedliningTools;
FE_ExportServices gExport = kNoExport;
FE_LinkServices gLinks = kNoLinks;

}  // namespace

// The pointer is to the live table, not a snapshot: one kept by a caller shows the entries of a
// later set call.
const FE_RedliningStore* FE_GetRedliningStore() { return &gStore; }

void FE_SetRedliningStore(const FE_RedliningStore* store) {
  // The whole table is replaced, so an entry left null falls back to its default and not to the
  // procedure set before.
  gStore = store ? *store : kNoStore;
#define KEEP(m) if (!gStore.m) gStore.m = kNoStore.m
  KEEP(storeDocument); KEEP(redliningFile); KEEP(loadStored); KEEP(closeStore);
  KEEP(updateIndex); KEEP(importLayer);
#undef KEEP
}

const FE_ExportServices* FE_GetExportServices() { return &gExport; }

void FE_SetExportServices(const FE_ExportServices* services) {
  gExport = services ? *services : kNoExport;
  if (!gExport.selectCgmProfile) gExport.selectCgmProfile = kNoExport.selectCgmProfile;
  if (!gExport.countTiffImages) gExport.countTiffImages = kNoExport.countTiffImages;
}

const FE_LinkServices* FE_GetLinkServices() { return &gLinks; }

void FE_SetLinkServices(const FE_LinkServices* services) {
  gLinks = services ? *services : kNoLinks;
// showObject is not among the entries kept below, so its null stays visible to callers. A new
// entry in the struct needs its own KEEP here, or a null one would be called.
#define KEEP(m) if (!gLinks.m) gLinks.m = kNoLinks.m
  KEEP(queryObjects); KEEP(setHighlightColor); KEEP(showHighlightNow); KEEP(ensureState);
  KEEP(setOverride); KEEP(setRootBackground);
#undef KEEP
}

const FE_RedliningTools* FE_GetRedliningTools() { return &gRedliningTools; }

void FE_SetRedliningTools(const FE_RedliningTools* tools) {
  gRedliningTools = tools ? *tools : kNoRedliningTools;
#define KEEP(m) if (!gRedliningTools.m) gRedliningTools.m = kNoRedliningTools.m
  KEEP(objectAt); KEEP(drag); KEEP(draw); KEEP(remove);
#undef KEEP
}
