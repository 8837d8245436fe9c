// dol6polyform.h: the tessellated form of an OL body, face or edge.
//
// A polyform record holds one vertex table shared by its levels of detail;
// each level holds meshes, each mesh an appearance and lists of triangles,
// strips, fans, polylines, lines and points that index the table. The
// reader turns each vertex into a coordinate of the shape's octree (equal
// vertices of the whole shape become one), each level into a dotLod and
// each mesh into a dotGroup, so the meshes reach the engine as they were
// tessellated.
//
// Bad indexes never fail a read: strip, fan and polyline indexes out of
// range become 0, triangles, lines and points with one are dropped, each
// with a warning. A field that cannot be read fails the polyform.
#pragma once

#include <cstdint>

struct dol6Reader;
struct dotPolyform;

// Reads the current polyform record (its tag just read) with its levels.
// `*out` is the new polyform, linked into the shape's octree, or null when
// the conversion wants no tessellation (the record is then skipped without
// a warning). 0 or -1; on failure nothing of the polyform is left.
int dol6ReadPolyform(dol6Reader* r, dotPolyform** out);

// Unpacks a 32-bit packed normal: the low 16 bits a, the high 16 bits b.
// a > 0 gives the direction of polar angle a x pi / 65,536 and azimuth
// b x 2 pi / 65,536; a = 0 an axis chosen by b (0-2: +z, +y, +x; 3-5:
// -x, -y, -z; above: +z).
void dol6UnpackNormal(uint32_t packed, float normal[3]);
