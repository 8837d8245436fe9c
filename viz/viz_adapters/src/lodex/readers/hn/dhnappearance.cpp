// dhnappearance.cpp: appearance records read (see dhnappearance.h).
#include "viz/viz_adapters/src/lodex/readers/hn/dhnappearance.h"

#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

// Builds a material and an appearance from one record's colours, the bits of f telling which
// arguments count, and returns the conversion's existing appearance if an equal one is found under
// the same name, so results may be shared.
dappAppearance* dhnAppearanceMake(dvfFile* conversion, uint32_t f, const float base[3], const float ambient[3],
                                  const float diffuse[3], const float emissive[3], const float specular[4],
                                  float opacity) {
  dappMaterial* m = dappMaterialCreate();
  for (int i = 0; i < 3; ++i) {
    // A colour's own bit wins over base: f = 1 with base 0.5 gives ambient 0.5 and diffuse 0.425.
    m->ambient[i] = (f & 2) ? ambient[i] : (f & 1) ? base[i] : 1.0f;
    m->diffuse[i] = (f & 4) ? diffuse[i] : (f & 1) ? 0.85f * base[i] : 0.85f;
    m->emissive[i] = (f & 8) ? emissive[i] : 0.0f;
    m->specular[i] = (f & 16) ? specular[i] : 0.8f;
  }
  m->power = (f & 16) ? specular[3] : 32.0f;
  // Without bit 32 the opacity stays as dappMaterialCreate left it.
  if (f & 32) m->opacity = opacity;
  dappFile* file = conversion->appearances;
  dappMaterial* used = dappFileAddMaterial(file, m);
  // The file may answer with another material; m is then surplus and freed here.
  if (used != m) dappMaterialFree(m);
  dappAppearance* a = dappAppearanceCreate();
  a->material = used;
  dappAppearanceMakeName(a);
  dappAppearance* found = dappFileFindAppearance(file, a->name);
  // A matching name alone is not enough for reuse.
  if (found && dappAppearanceEqual(found, a)) {
    dappAppearanceFree(a);
    return found;
  }
  dappAppearance* added = dappFileAddAppearance(file, a);
  if (added != a) dappAppearanceFree(a);
  return added;
}
