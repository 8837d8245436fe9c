// dvffile.cpp: the conversion record (dvffile.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

// Builds and frees the conversion record that holds everything read from one file. Creation sets
// up the root, the appearance file and the defaults, and the remaining fields start as zero.
// Freeing first detaches assemblies from the record, then releases what the record owns. Datum
// appearances are found by name or added on demand, and entries for written files can move from
// one record to another.
const float kDvfDatumCurveColour[3] = {0.9f, 0.55f, 0.1f};

namespace {
// Takes over the material on every path, so callers must not use it afterwards. They build one on
// each call, and it is freed at once when the appearance already exists.
dappAppearance* DatumAppearance(dvfFile* conversion, const char* name, dappMaterial* material) {
  if (dappAppearance* found = dappFileFindAppearance(conversion->appearances, name)) {
    dappMaterialFree(material);
    return found;
  }
  dappAppearance* a = dappAppearanceCreate();
  a->name = dpgStrdup(name);
  a->material = dappFileAddMaterial(conversion->appearances, material);
  // The appearance file may answer with a different material; ours is then held by nobody and must
  // be freed here.
  if (a->material != material) dappMaterialFree(material);
  return dappFileAddAppearance(conversion->appearances, a);
}
}  // namespace

dappAppearance* dvfFileDatumFaceAppearance(dvfFile* conversion) {
  dappMaterial* m = dappMaterialCreate();
  m->opacity = 0.25f;
  return DatumAppearance(conversion, "hnDatumFace", m);
}

dappAppearance* dvfFileDatumCurveAppearance(dvfFile* conversion) {
  return DatumAppearance(conversion, "hnDatumCurve", dappMaterialFromColor(kDvfDatumCurveColour));
}

dvfFile* dvfFileCreate(const char* path) {
  // Zeroed memory runs no constructors, so the settings with defaults of their own are assigned
  // below.
  auto* f = static_cast<dvfFile*>(dpgCalloc(1, sizeof(dvfFile)));
  f->sourcePath = path ? dpgStrdup(path) : nullptr;
  f->root = dvfAssemblyCreate();
  f->root->owner = f;
  f->appearances = dappFileCreate();
  f->lengthFactor = 0.001;
  f->tolerance = dvfToleranceRecipe{};
  f->massProps = dvfMassPropOptions{};
  // Four bytes: the three characters and the terminator.
  std::memcpy(f->shapeExtension, ".ol", 4);
  return f;
}

void dvfFileFree(dvfFile* conversion) {
  if (!conversion) return;
  dvfAssembly* root = conversion->root;
  conversion->root = nullptr;
  // Both links are cut before the tree is freed, so that freeing cannot reach the half-dismantled
  // record through them.
  if (root) root->owner = nullptr;
  dvfAssemblyTreeFree(root);
  // Each template is unlinked, loses its owner and its template mark, and only then is freed, so
  // the tree free sees a lone assembly rather than the rest of the list.
  while (dvfAssembly* a = conversion->assemblies) {
    conversion->assemblies = a->next;
    a->next = nullptr;
    a->owner = nullptr;
    a->flags &= ~kDvfAsmTemplate;
    dvfAssemblyTreeFree(a);
  }
  while (conversion->views) dvfViewFree(conversion->views);
  dappFileFree(conversion->appearances);
  // Frees only the array, because the names in it are interned.
  free(conversion->layers);
  free(conversion->sourcePath);
  dvfLodRelease(conversion->lod);
  drcpRecipeClose(conversion->recipe);
  // The source field points into this list, so it is not freed separately.
  while (dvfSource* s = conversion->sources) {
    conversion->sources = s->next;
    dvfSourceClear(s);
    free(s);
  }
  for (char* text : {conversion->name, conversion->sourceOutputPath, conversion->outputFolder,
                     conversion->outputSubfolder, conversion->conversionName, conversion->repositoryText,
                     conversion->repositoryVersion, conversion->repositoryDescription, conversion->fixTable})
    free(text);
  free(conversion->skip);
  for (int32_t i = 0; i < conversion->writtenCount; ++i) {
    free(conversion->writtenFiles[i].root);
    free(conversion->writtenFiles[i].path);
  }
  free(conversion->writtenFiles);
  free(conversion->registeredSymbols);
  free(conversion->registeredFlags);
  free(conversion->registeredIcons);
  free(conversion);
}

int dvfMonitor() {
  // The static initialiser registers once, on the first call; later calls return the same number.
  static const int monitor = dpgMonitorRegister("dvf");
  return monitor;
}

dvfAssembly* dvfFileGetRootAssembly(const dvfFile* conversion) {
  return conversion ? conversion->root : nullptr;
}

dvfWrittenFile* dvfFileAddWrittenFile(dvfFile* conversion, char* root, char* path) {
  // Capacity goes 0, 8, 16, 32. Growing may move the array, so a pointer returned earlier must not
  // be used after another add.
  if (conversion->writtenCount == conversion->writtenCapacity) {
    conversion->writtenCapacity = conversion->writtenCapacity ? 2 * conversion->writtenCapacity : 8;
    conversion->writtenFiles = static_cast<dvfWrittenFile*>(dpgRealloc(
        conversion->writtenFiles, sizeof(dvfWrittenFile) * static_cast<size_t>(conversion->writtenCapacity)));
  }
  dvfWrittenFile* entry = &conversion->writtenFiles[conversion->writtenCount++];
  *entry = dvfWrittenFile{};
  entry->root = root;
  entry->path = path;
  return entry;
}

void dvfFileTakeWrittenFiles(dvfFile* to, dvfFile* from) {
  for (int32_t i = 0; i < from->writtenCount; ++i) {
    // The whole entry is copied, identity included, and its strings change owner without being
    // duplicated. The two records must differ, since the loop runs to the source's count while the
    // target's grows.
    const dvfWrittenFile& w = from->writtenFiles[i];
    *dvfFileAddWrittenFile(to, w.root, w.path) = w;
  }
  // Without this both records would free the same strings. The emptied array stays with its record
  // for reuse.
  from->writtenCount = 0;
}
