// hniexports.cpp: the library's exported entry points (glue/hnientry.h).
// The engine looks up hngOpenHNFile and hngGetViewablesFromHNFile by name;
// the others are offered to hosts that build octrees from their own meshes
// and ask whether a model changed. Their arguments are the published ones:
// the two marked "unused" are not read, except that the second of
// hngAddSurfaceToOctree carries the import context whose mesh callbacks
// reach the host's mesh.
#include "glue/hnientry.h"

#define HNG_EXPORT extern "C" __attribute__((visibility("default")))

HNG_EXPORT int32_t hngAddSurfaceToOctree(void* mesh, HNImportContext* context, dotOctree* octree, void* /*unused*/,
                                         dotLod* lod, dappAppearance* appearance, uint32_t* flags) {
  return HNLODEX_add_surface_to_octree(mesh, context, octree, lod, appearance, flags);
}

HNG_EXPORT int32_t hngCreateOctreePolyformLodFile(dotOctree** octree, dotPolyform** polyform, dotLod** lod,
                                                  dappFile** file) {
  return HNLODEX_create_octree_polyform_lod_file(octree, polyform, lod, file);
}

HNG_EXPORT int32_t hngDecimOctreeReduce(dotOctree* octree) { return HNLODEX_decim_octree_reduce(octree); }

HNG_EXPORT void hngDpgQPurge() { HNLODEX_purge(); }

HNG_EXPORT void hngFileDotOctreeFree(dappFile* file, dotOctree* octree) { HNLODEX_free_file_and_octree(file, octree); }

HNG_EXPORT dappAppearance* hngFileGetCreateAppearanceFromColor(dappFile* file, const float* rgb) {
  return HNLODEX_appearance_from_colour(file, rgb);
}

HNG_EXPORT int32_t hngGetViewablesFromHNFile(HNImportContext* c) { return HNLODEX_get_viewables_from_file(c); }

HNG_EXPORT bool hngHasFileChanged(const char16_t* path, const DateTimeRecord* date) {
  return HNLODEX_has_file_changed(path, date);
}

HNG_EXPORT int32_t hngOpenHNFile(HNImportContext* c) { return HNLODEX_open_file(c); }
