// dvfattr.cpp: layers (dvfattr.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

// ---- layers -----------------------------------------------------------------

bool dvfFileLayerNotListed(const dvfFile* conversion, const char* layer) {
  // Names are interned, so equal layers have equal pointers and no text is compared. The lookup
  // does not create the name: one that was never interned gives null, cannot be in the list, and
  // skips the loop.
  const char* key = dpgStringGetCreate(layer, false);
  for (int i = 0; key && i < conversion->layerCount; ++i)
    if (conversion->layers[i] == key) return false;
  return true;
}

bool dvfLayerHidden(const dvfAttributeList* attributes, const dvfFile* conversion, int mode) {
  if (!conversion || conversion->layerCount == 0 || !dpgLayerSymbol) return false;
  const dvfAttribute* e = dvfAttributeListGetCreate(const_cast<dvfAttributeList*>(attributes),
                                                    dpgLayerSymbol, 0);
  if (!e) return false;
  int listed = 0;
  for (int i = 0; i < e->count; ++i)
    if (!dvfFileLayerNotListed(conversion, e->values[i])) ++listed;
  // For an object on layers A and B with only A listed, `listed` is 1 and the count 2: mode 1
  // keeps it visible, any other mode hides it.
  if (mode == 1) return listed == e->count;
  return listed > 0;
}

void dvfFileLayerListSet(dvfFile* conversion, const char* layer, bool remove) {
  const char* key = dpgStringGetCreate(layer, true);
  if (!key) return;
  int at = -1;
  for (int i = 0; i < conversion->layerCount; ++i)
    if (conversion->layers[i] == key) at = i;
  if (!remove) {
    if (at >= 0) return;
    // The array grows in blocks of 16, and its capacity is not stored but follows from the count:
    // at 0, 16 or 32 names the block may be full and is extended by 16 places.
    if (conversion->layerCount % 16 == 0)
      conversion->layers = static_cast<const char**>(dpgRealloc(
          conversion->layers, sizeof(const char*) * static_cast<size_t>(conversion->layerCount + 16)));
    conversion->layers[conversion->layerCount++] = key;
    return;
  }
  if (at < 0) return;
  // Later names move down one place, so the order of the list is kept.
  for (int i = at + 1; i < conversion->layerCount; ++i) conversion->layers[i - 1] = conversion->layers[i];
  // The pointer must become null with the count at 0, as the next addition hands it to dpgRealloc.
  if (--conversion->layerCount == 0) {
    free(conversion->layers);
    conversion->layers = nullptr;
  }
}

namespace {

// Takes out and frees the members of a shell list that the layers hide.
template <class T>
void RemoveHidden(T** first, const dvfFile* conversion, int mode, void (*free)(T*)) {
  // `at` points at the link leading to the current item, so removing the first item needs no
  // special case. After a removal it stays put, because that link already leads to the next item.
  for (T** at = first; *at;) {
    T* item = *at;
    if (dvfLayerHidden(&item->attributes, conversion, mode)) {
      *at = item->next;
      item->next = nullptr;
      item->shell = nullptr;
      // This is the function passed in, which hides the C library's free here.
      free(item);
    } else {
      at = &item->next;
    }
  }
}

}  // namespace

void dvfShapeRemoveHiddenLayers(dvfFile* conversion, dvfAssembly* node, int defaultMode) {
  if (!node || !node->shape || !conversion || conversion->layerCount == 0) return;
  // A layer mode of 0 means not set.
  const int mode = conversion->layerMode ? conversion->layerMode : defaultMode;
  for (dvfBody* b = node->shape->bodies; b; b = b->next)
    for (dglRegion* r = b->regions; r; r = r->next)
      for (dglShell* s = r->shells; s; s = s->next) {
        // Each member is judged by its own attributes alone. Shells, regions and bodies stay in
        // place even when all their members are removed.
        RemoveHidden(&s->faces, conversion, mode, dglFaceFree);
        RemoveHidden(&s->curveLists, conversion, mode, dglCurveListFree);
        RemoveHidden(&s->markups, conversion, mode, dglMarkupFree);
      }
  dvconProgressTick();
}
