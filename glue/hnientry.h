// hnientry.h: the bodies of the 3D library's exported entry points. The
// engine looks up two of them by name after loading the library, the import
// and the viewables query (base/hnimport.h). The others are the library's
// offer to a host that builds octrees from its own meshes (an export
// direction) and asks whether a model's files changed; nothing here calls
// them. They are written by the library's import path, which walks the
// in-house libraries; the exports only forward to them.
#pragma once

#include <cstdint>

#include "base/hnimport.h"

struct dotOctree;
struct dotPolyform;
struct dotLod;
struct dappFile;
struct dappAppearance;
struct DateTimeRecord;

// hngOpenHNFile: the import's status in the low 16 bits.
int32_t HNLODEX_open_file(HNImportContext* context);
// hngGetViewablesFromHNFile: the number of 2D viewables reported.
int32_t HNLODEX_get_viewables_from_file(HNImportContext* context);

// hngAddSurfaceToOctree: the triangles of an engine mesh into the group of
// `lod` with `appearance`, their corners shared through the octree. The
// mesh is the host's: the library reaches its faces, vertices and face
// count through the context's mesh callbacks. Bit 0 of *flags set: the
// faces of every kind but 2, and bit 0x10 set when there are faces of kind
// 2; clear: those faces alone. 0; -70 for a missing argument or callback,
// -50 when the group cannot be made.
int32_t HNLODEX_add_surface_to_octree(void* mesh, HNImportContext* context, dotOctree* octree, dotLod* lod,
                                       dappAppearance* appearance, uint32_t* flags);
// hngCreateOctreePolyformLodFile: an empty octree, a polyform in it, its
// level of detail (near 0, far -1) and an empty appearance file. 0; -70 for
// a null out-pointer.
int32_t HNLODEX_create_octree_polyform_lod_file(dotOctree** octree, dotPolyform** polyform, dotLod** lod,
                                                 dappFile** file);
// hngDecimOctreeReduce: vertex normals (creases from 70 degrees) and the
// reduction of the triangles of the octree's first level of detail within
// 0.0005 of the octree's diagonal and 5 degrees of normal. 0; -70 for an
// octree without a level of detail.
int32_t HNLODEX_decim_octree_reduce(dotOctree* octree);
// hngDpgQPurge: frees every pooled block and the string and symbol tables.
void HNLODEX_purge();
// hngFileDotOctreeFree: frees the appearance file and the octree.
void HNLODEX_free_file_and_octree(dappFile* file, dotOctree* octree);
// hngFileGetCreateAppearanceFromColor: the file's appearance of that
// colour (three f32), made when missing.
dappAppearance* HNLODEX_appearance_from_colour(dappFile* file, const float* rgb);
// hngHasFileChanged: whether the model at `path` (".ol", or ".ed", ".hns",
// ".edz", ".hnz" with the shape files its nodes name, beside it) has a file
// written later than `date`; false for other extensions.
bool HNLODEX_has_file_changed(const char16_t* path, const DateTimeRecord* date);
