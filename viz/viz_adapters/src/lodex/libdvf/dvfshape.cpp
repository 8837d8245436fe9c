// dvfshape.cpp: shapes, bodies, features, regions and shells (dvfshape.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

// Row-major, with the translation in elements 12 to 14. It starts every new body and is the
// pattern dvfBodyMergeInto compares with.
const float kIdentityF[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Analytic geometry is transformed in double precision and meshes in float; this narrows one
// matrix for the mesh side.
void ToFloat(float out[16], const double* m) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

// The float form of an optional double matrix (null stays null).
const float* FloatOrNull(float buf[16], const double* m) {
  // The result points into the caller's buffer, so that buffer must live as long as the pointer is
  // used. Null means "no transform" throughout the copy functions.
  if (!m) return nullptr;
  ToFloat(buf, m);
  return buf;
}

// A polyform copy needs an octree to go into, so without one the copy is simply null and the owner
// ends up without a mesh.
dotPolyform* CopyPolyform(dotOctree* octree, dotPolyform* source, const float* matrix) {
  return source && octree ? dotPolyformCopy(octree, source, matrix) : nullptr;
}

// The curve takes the double matrix and the mesh its float form; both must describe the same
// placement or the two would drift apart.
dglEdge* CopyEdge(dotOctree* octree, const dglEdge* edge, const double* matrix, const float* fm) {
  dglEdge* e = dglEdgeCreate(edge->curve ? dglCurveCopy(edge->curve, matrix) : nullptr);
  dglEdgeSetPolyform(e, CopyPolyform(octree, edge->polyform, fm));
  // The copy is in no list yet, so the mark that the source edge is listed must not come along.
  e->flags = edge->flags & ~kDglEdgeListed;
  dvfAttributeListCopy(&e->attributes, &edge->attributes);
  return e;
}

// Frees the whole subtree through dvfFeatureListFree but does not unlink the feature. The id is
// left alone because it comes from the shared string pool, while the name is the feature's own
// copy.
void FeatureFreeOne(dvfFeature* f) {
  dvfFeatureListFree(f->subFeatures);
  free(f->name);
  dvfAttributeListFree(&f->attributes);
  dpgQDelete(f);
}

}  // namespace

// ---- shapes -------------------------------------------------------------------

dvfShape* dvfShapeCreate() {
  // With its mass-property block a shape outgrows the block pools.
  auto* s = static_cast<dvfShape*>(dpgCalloc(1, sizeof(dvfShape)));
  // Every shape has an octree of its own, and the meshes of its bodies are copied into or
  // registered with that one.
  s->octree = dotOctreeCreate();
  return s;
}

dvfShape* dvfAssemblyCreateShape(dvfAssembly* node) {
  // A shape the node already had is freed first, so pointers into it are invalid after this call.
  dvfShapeFree(node->shape);
  node->shape = dvfShapeCreate();
  return node->shape;
}

// The loop over the bodies ends because dvfBodyFree unlinks each body through its shape pointer; a
// body listed here must therefore point back to this shape. The octree goes only after the bodies
// whose polyforms use it.
void dvfShapeFree(dvfShape* shape) {
  if (!shape) return;
  while (shape->bodies) dvfBodyFree(shape->bodies);
  dvfFeatureListFree(shape->features);
  dotOctreeFree(shape->octree);
  free(shape->materialName);
  // Matches the dpgCalloc in dvfShapeCreate; a shape must not be handed to the pool's dpgQDelete.
  free(shape);
}

// Unlinking first lets a body move over from another shape without staying in both lists. The body
// goes to the front, so the list runs newest first.
void dvfShapeAddBody(dvfShape* shape, dvfBody* body) {
  dvfBodyUnlink(body);
  body->next = shape->bodies;
  shape->bodies = body;
  body->shape = shape;
}

// Makes a fresh body, region and shell on each call and links them from the top down. Use
// dvfReaderGetCreateShell instead when content with the same keys should share a shell.
dglShell* dvfShapeAddShell(dvfShape* shape, uint8_t kind) {
  dvfBody* body = dvfBodyCreate();
  body->kind = kind;
  dvfShapeAddBody(shape, body);
  dglRegion* region = dglRegionCreate();
  dvfBodyAddRegion(body, region);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  return shell;
}

// Bit 0 of the flags tells what the untyped parent pointer is: clear for a shape, set for a
// feature. Flag and pointer must change together, because dvfFeatureUnlink casts by the flag.
// Features are appended, which keeps their order.
void dvfShapeAddFeature(dvfShape* shape, dvfFeature* feature) {
  feature->flags &= ~1u;
  feature->parent = shape;
  feature->next = nullptr;
  dvfFeature** at = &shape->features;
  while (*at) at = &(*at)->next;
  *at = feature;
}

dvfBody* dvfShapeGetCreateBody(dvfShape* shape, uint8_t kind, int32_t id,
                               const dvfAttributeList* attributes) {
  // Kind, id and attributes must all match; dvfAttributeListEqual returns 0 for equal lists.
  // Bodies that differ only in attributes therefore stay apart.
  for (dvfBody* b = shape->bodies; b; b = b->next)
    if (b->kind == kind && b->id == id && dvfAttributeListEqual(&b->attributes, attributes) == 0)
      return b;
  dvfBody* b = dvfBodyCreate();
  b->kind = kind;
  b->id = id;
  // The attributes are copied, so the caller's list can change or go away afterwards.
  dvfAttributeListCopy(&b->attributes, attributes);
  dvfShapeAddBody(shape, b);
  return b;
}

void dvfShapeSetAppearance(dvfShape* shape, dappAppearance* appearance) {
  for (dvfBody* b = shape->bodies; b; b = b->next) dvfBodySetAppearance(b, appearance);
}

namespace {

// Groups without an appearance are skipped, so the map function is not called with null. Whatever
// it returns is stored as it is.
void MapPolyform(dotPolyform* polyform, dvfAppearanceMap map, void* context) {
  if (!polyform) return;
  for (dotLod* l = polyform->levels; l; l = l->next)
    for (dotGroup* g = l->groups; g; g = g->next)
      if (g->appearance) g->appearance = map(g->appearance, context);
}

// Serves every record type that has `next` and `appearance`, under the same rule: null appearances
// are left null.
template <class T>
void MapList(T* first, dvfAppearanceMap map, void* context) {
  for (T* t = first; t; t = t->next)
    if (t->appearance) t->appearance = map(t->appearance, context);
}

}  // namespace

// Reaches appearances on meshes, faces, curve lists, markup leaders and datums. An edge shared by
// two coedges is visited through both, and the second visit passes in what the first one stored,
// so the map should accept its own results.
void dvfShapeMapAppearances(dvfShape* shape, dvfAppearanceMap map, void* context) {
  if (!shape) return;
  for (dvfBody* b = shape->bodies; b; b = b->next) {
    MapPolyform(b->polyform, map, context);
    for (dglRegion* r = b->regions; r; r = r->next)
      for (dglShell* s = r->shells; s; s = s->next) {
        MapList(s->faces, map, context);
        for (dglFace* f = s->faces; f; f = f->next) {
          MapPolyform(f->polyform, map, context);
          for (dglLoop* l = f->loops; l; l = l->next)
            for (dglCoedge* c = l->coedges; c; c = c->next)
              if (c->edge) MapPolyform(c->edge->polyform, map, context);
        }
        MapList(s->curveLists, map, context);
        for (dglCurveList* c = s->curveLists; c; c = c->next)
          for (int i = 0; i < c->count; ++i)
            if (c->edges[i]) MapPolyform(c->edges[i]->polyform, map, context);
        // Edge lists are handled by their edges' meshes alone, without the MapList call the other
        // lists get.
        for (dglEdgeList* e = s->edgeLists; e; e = e->next)
          for (int i = 0; i < e->count; ++i)
            if (e->edges[i]) MapPolyform(e->edges[i]->polyform, map, context);
        for (dglMarkup* m = s->markups; m; m = m->next) {
          for (int i = 0; i < m->leaderCount; ++i)
            if (m->leaders[i].appearance) m->leaders[i].appearance = map(m->leaders[i].appearance, context);
          MapPolyform(m->polyform, map, context);
        }
        MapList(s->datumPoints, map, context);
        MapList(s->datumAxes, map, context);
        MapList(s->datumCsys, map, context);
      }
  }
}

// The source is only read and stays the caller's. Target and source must be different shapes:
// features are appended to the target while the source's list is being walked, and on one shape
// that walk would not end.
void dvfShapeMerge(dvfShape* target, dvfShape* source, const double* matrix,
                   dappAppearance* appearance, bool mergeBodies) {
  for (dvfBody* b = source->bodies; b; b = b->next) {
    // Merged bodies share one placement, so here the matrix is worked into the copied geometry.
    // Separate bodies, below, keep their geometry as it is and take the matrix into their own
    // placement.
    if (mergeBodies) {
      dvfBody* into = dvfShapeGetCreateBody(target, b->kind, b->id, &b->attributes);
      dvfBodyMergeInto(target, into, b, matrix, appearance);
      continue;
    }
    // No matrix is passed, because the placement is multiplied in next; passing it here too would
    // apply it twice.
    dvfBody* copy = dvfBodyCopy(target, b, nullptr);
    if (matrix) {
      float m[16];
      ToFloat(m, matrix);
      // With row vectors the left factor acts first: the body's own placement, then the merge
      // matrix.
      dvfMatrix4fMultiply(copy->matrix, copy->matrix, m);
    }
    if (appearance) dvfBodySetAppearance(copy, appearance);
    dvfShapeAddBody(target, copy);
  }
  for (dvfFeature* f = source->features; f; f = f->next)
    dvfShapeAddFeature(target, dvfFeatureCopy(f));
}

// Creates the node's shape on first use. The vertex is turned, then scaled, and stored in the
// shape's octree.
dotCoord* dvfAssemblyAddCoord(const dvfFile* conversion, dvfAssembly* node, uint8_t attributes,
                              const float point[3], const float* normal, const float* colour,
                              const float* uv) {
  if (!node->shape) dvfAssemblyCreateShape(node);
  float p[3] = {point[0], point[1], point[2]};
  float n[3] = {0, 0, 0};
  if (normal) std::memcpy(n, normal, sizeof n);
  // The new values are read from the untouched inputs, so overwriting p and n in turn does no
  // harm. The point (1, 2, 3) becomes (1, 3, -2), and the normal turns the same way to stay on its
  // surface.
  if (conversion && conversion->axisMode == kDvfAxisZupToYup) {
    p[1] = point[2], p[2] = -point[1];
    if (normal) n[1] = normal[2], n[2] = -normal[1];
  }
  // Only the position is scaled; the normal is a direction and keeps its length. With a factor of
  // 0.001 the turned point (1, 3, -2) is stored as (0.001, 0.003, -0.002).
  if (conversion && (conversion->unitFlags & kDvfUnitScale)) {
    const float f = static_cast<float>(conversion->lengthFactor);
    for (float& v : p) v *= f;
  }
  return dotOctreeGetCreateCoord(node->shape->octree, attributes, p, normal ? n : nullptr, colour,
                                 uv);
}

// The reader state works as a cursor: as long as its kind, id and attributes stay the same,
// repeated calls return the same body.
dvfBody* dvfReaderGetCreateBody(const dvfReaderState* reader, dvfAssembly* node) {
  if (!node->shape) dvfAssemblyCreateShape(node);
  return dvfShapeGetCreateBody(node->shape, reader->kind, reader->id, &reader->attributes);
}

// Finds the place level by level: the body by the reader's state, the region by regionKey, the
// shell by shellKey. Whatever is missing is created, the shape included.
dglShell* dvfReaderGetCreateShell(const dvfReaderState* reader, dvfAssembly* node) {
  dglRegion* region = dvfBodyGetCreateRegion(dvfReaderGetCreateBody(reader, node), reader->regionKey);
  for (dglShell* s = region->shells; s; s = s->next)
    if (s->key == reader->shellKey) return s;
  dglShell* shell = dglShellCreate();
  shell->key = reader->shellKey;
  dglRegionAddShell(region, shell);
  return shell;
}

// The datum passes to the shell. It must not be in a list yet, as appending overwrites its link.
void dvfReaderAddDatumPoint(const dvfReaderState* reader, dvfAssembly* node,
                            dglDatumPoint* datum) {
  const dvfFile* c = reader->conversion;
  const bool zUp = c && c->axisMode == kDvfAxisZupToYup;
  // Lengths follow the vertices' rule (dvfAssemblyAddCoord), so that a
  // datum stays on the geometry it marks.
  const double k = c && (c->unitFlags & kDvfUnitScale) ? c->lengthFactor : 1.0;
  // Turn and scale go into one matrix, so the datum is transformed once. With row vectors (x, y,
  // z) gives (kx, kz, -ky): for k = 1 the point (1, 2, 3) becomes (1, 3, -2), the same as a vertex
  // in dvfAssemblyAddCoord.
  if (zUp) {
    // Rows: x stays, y goes to -z, z goes to y.
    const double m[16] = {k, 0, 0, 0, 0, 0, -k, 0, 0, k, 0, 0, 0, 0, 0, 1};
    dglDatumPointTransform(datum, m, kDvfDatumUnitMarker);
  } else if (k != 1.0) {
    dglDatumPointScale(datum, k, kDvfDatumUnitMarker);
  }
  datum->appearance = reader->appearance;
  dglShell* shell = dvfReaderGetCreateShell(reader, node);
  // The reader's attributes are merged into those the datum already has, rather than replacing
  // them.
  dvfAttributeListMerge(&datum->attributes, &reader->attributes);
  dglShellAddDatumPoint(shell, datum);
}

// Faces and curve lists are added at the front of a shell and so stand in reverse reading order;
// this turns them round. The other lists are appended and need no turning. A second call would
// undo the first.
void dvfShapeReverseShellLists(dvfShape* shape) {
  if (!shape) return;
  for (dvfBody* b = shape->bodies; b; b = b->next)
    for (dglRegion* r = b->regions; r; r = r->next)
      for (dglShell* s = r->shells; s; s = s->next) {
        dglListReverse(&s->faces);
        dglListReverse(&s->curveLists);
      }
}

// ---- bodies --------------------------------------------------------------------

dvfBody* dvfBodyCreate() {
  dvfBody* b = dpgQNew<dvfBody>();
  // A body must start from the identity, since its matrix is multiplied and applied without a
  // check for being set; zeros would collapse the geometry to a point.
  std::memcpy(b->matrix, kIdentityF, sizeof kIdentityF);
  return b;
}

// Clears only the links to the shape and the next body; regions and polyform stay with the body. A
// body without a shape just has its links reset.
void dvfBodyUnlink(dvfBody* body) {
  if (dvfShape* s = body->shape) {
    for (dvfBody** at = &s->bodies; *at; at = &(*at)->next)
      if (*at == body) {
        *at = body->next;
        break;
      }
  }
  body->next = nullptr;
  body->shape = nullptr;
}

void dvfBodyFree(dvfBody* body) {
  if (!body) return;
  dvfBodyUnlink(body);
  // Each region is taken off the list before it is freed, because dglRegionFree does not touch the
  // body's list.
  while (dglRegion* r = body->regions) {
    body->regions = r->next;
    dglRegionFree(r);
  }
  if (body->polyform) dotPolyformFree(body->polyform);
  dvfAttributeListFree(&body->attributes);
  dpgQDelete(body);
}

// Regions go to the front. The region must not be in another body's list, since that list is not
// updated here.
void dvfBodyAddRegion(dvfBody* body, dglRegion* region) {
  region->next = body->regions;
  body->regions = region;
  region->body = body;
}

// Keys are compared within this body only; the same key in another body means another region.
dglRegion* dvfBodyGetCreateRegion(dvfBody* body, int32_t key) {
  for (dglRegion* r = body->regions; r; r = r->next)
    if (r->key == key) return r;
  dglRegion* r = dglRegionCreate();
  r->key = key;
  dvfBodyAddRegion(body, r);
  return r;
}

// Takes ownership and frees the polyform it replaces. The comparison keeps a polyform from being
// freed when it is set again on its own body; null just clears the body's mesh.
void dvfBodySetPolyform(dvfBody* body, dotPolyform* polyform) {
  if (body->polyform && body->polyform != polyform) dotPolyformFree(body->polyform);
  body->polyform = polyform;
}

dotPolyform* dvfBodyGetCreatePolyform(dvfShape* shape, dvfBody* body) {
  if (!body->polyform) {
    body->polyform = dotPolyformCreate();
    // The new polyform is registered with the shape's octree, so `shape` must be the one the body
    // belongs to.
    dotOctreeAddPolyform(shape->octree, body->polyform);
  }
  return body->polyform;
}

// Covers the body's mesh and its faces. Curve lists keep their colours here, whereas
// dglShellSetAppearance changes those too.
void dvfBodySetAppearance(dvfBody* body, dappAppearance* appearance) {
  if (body->polyform) dotPolyformSetAppearance(body->polyform, appearance);
  for (dglRegion* r = body->regions; r; r = r->next)
    for (dglShell* s = r->shells; s; s = s->next)
      for (dglFace* f = s->faces; f; f = f->next) {
        f->appearance = appearance;
        if (f->polyform) dotPolyformSetAppearance(f->polyform, appearance);
      }
}

// The copy belongs to no shape yet; the caller adds it. The placement is copied unchanged and
// `matrix` acts on the geometry alone. Without a target there is no octree, and the meshes are
// left out.
dvfBody* dvfBodyCopy(dvfShape* target, const dvfBody* body, const double* matrix) {
  dvfBody* b = dvfBodyCreate();
  b->id = body->id;
  b->kind = body->kind;
  std::memcpy(b->matrix, body->matrix, sizeof b->matrix);
  dvfAttributeListCopy(&b->attributes, &body->attributes);
  dotOctree* octree = target ? target->octree : nullptr;
  // Regions are added at the front, so the copy lists them in the reverse of the source's order.
  for (const dglRegion* r = body->regions; r; r = r->next)
    dvfBodyAddRegion(b, dglRegionCopy(octree, r, matrix));
  float fm[16];
  b->polyform = CopyPolyform(octree, body->polyform, FloatOrNull(fm, matrix));
  return b;
}

void dvfBodyMergeInto(dvfShape* target, dvfBody* targetBody, const dvfBody* source,
                      const double* matrix, dappAppearance* appearance) {
  // The copied geometry moves into a body that keeps its own matrix, so the source body's
  // placement has to be worked into the coordinates, followed by the merge matrix if there is one.
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = source->matrix[i];
  if (matrix) {
    float a[16], b[16];
    ToFloat(b, matrix);
    dvfMatrix4fMultiply(a, source->matrix, b);
    for (int i = 0; i < 16; ++i) m[i] = a[i];
  }
  bool identity = true;
  // An exact comparison is enough: an untouched placement is copied from kIdentityF bit for bit.
  // Passing null instead of an identity lets the copies go through without a transform and its
  // rounding.
  for (int i = 0; i < 16; ++i) identity = identity && m[i] == kIdentityF[i];
  const double* transform = identity ? nullptr : m;
  for (const dglRegion* r = source->regions; r; r = r->next) {
    dglRegion* copy = dglRegionCopy(target->octree, r, transform);
    dvfBodyAddRegion(targetBody, copy);
    // Set on the fresh copies, so faces that were already in the target body, and those of the
    // source, keep their appearance.
    if (appearance)
      for (dglShell* s = copy->shells; s; s = s->next)
        for (dglFace* f = s->faces; f; f = f->next) {
          f->appearance = appearance;
          if (f->polyform) dotPolyformSetAppearance(f->polyform, appearance);
        }
  }
  if (!source->polyform) return;
  float fm[16];
  // Copied into the target's octree first, so that the merge below works on two polyforms of the
  // same octree.
  dotPolyform* copy = dotPolyformCopy(target->octree, source->polyform, FloatOrNull(fm, transform));
  if (appearance) dotPolyformSetAppearance(copy, appearance);
  // The first mesh is simply handed over. A later one is merged into it, and the copy, which
  // nothing owns, is then freed.
  if (!targetBody->polyform) {
    targetBody->polyform = copy;
    return;
  }
  dotPolyformMerge(target->octree, targetBody->polyform, copy);
  dotPolyformFree(copy);
}

// Multiplies placements for row vectors, a acting before b. Shifting by 1 in x and then scaling by
// 2 gives a translation of 1 * 2 + 0 = 2 in element 12. The last column is set to 0, 0, 0, 1
// instead of being computed, so projective matrices are not supported.
void dvfMatrix4fMultiply(float out[16], const float a[16], const float b[16]) {
  // Built in a local array so that `out` may be one of the factors, as in dvfShapeMerge, where
  // copy->matrix is both.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                     a[i * 4 + 3] * b[12 + j];
  for (int i = 0; i < 3; ++i) r[i * 4 + 3] = 0.0f;
  r[15] = 1.0f;
  std::memcpy(out, r, sizeof r);
}

// ---- features ------------------------------------------------------------------

dvfFeature* dvfFeatureCreate() { return dpgQNew<dvfFeature>(); }

// A sub-feature is found through its parent; a top-level feature needs `shape`, the one that lists
// it. With a null shape a top-level feature loses only its own links. Nothing is freed.
void dvfFeatureUnlink(dvfFeature* feature, dvfShape* shape) {
  dvfFeature** head = nullptr;
  if (feature->flags & 1) head = &static_cast<dvfFeature*>(feature->parent)->subFeatures;
  else if (shape) head = &shape->features;
  for (dvfFeature** at = head; at && *at; at = &(*at)->next)
    if (*at == feature) {
      *at = feature->next;
      break;
    }
  feature->next = nullptr;
  feature->parent = nullptr;
}

// Does not unlink: a feature that is still listed has to go through dvfFeatureUnlink first, or its
// list keeps a pointer to freed memory.
void dvfFeatureFree(dvfFeature* feature) {
  if (feature) FeatureFreeOne(feature);
}

// Frees the given feature and all its following siblings, each with its subtree. The next pointer
// is read before the feature is gone.
void dvfFeatureListFree(dvfFeature* first) {
  while (first) {
    dvfFeature* next = first->next;
    FeatureFreeOne(first);
    first = next;
  }
}

void dvfFeatureAddSubFeature(dvfFeature* parent, dvfFeature* sub) {
  // Bit 0 marks the parent pointer as a feature, the counterpart of dvfShapeAddFeature, which
  // clears it.
  sub->flags |= 1;
  sub->parent = parent;
  sub->next = nullptr;
  dvfFeature** at = &parent->subFeatures;
  while (*at) at = &(*at)->next;
  *at = sub;
}

void dvfFeatureSetId(dvfFeature* feature, const char* id) {
  // The id is a pooled string, which is why copies share the pointer and freeing a feature leaves
  // it alone.
  feature->id = dpgStringGetCreate(id, true);
}

void dvfFeatureSetName(dvfFeature* feature, const char* name) {
  // Duplicated before the old name is freed, so the feature's own current name can be passed in.
  // Null removes the name.
  char* copy = name ? dpgStrdup(name) : nullptr;
  free(feature->name);
  feature->name = copy;
}

// Copies the whole subtree in order. Parent, next and the parent flag are left out, because they
// are set when the copy is added to a shape or a feature.
dvfFeature* dvfFeatureCopy(const dvfFeature* feature) {
  dvfFeature* f = dvfFeatureCreate();
  f->id = feature->id;
  f->name = feature->name ? dpgStrdup(feature->name) : nullptr;
  dvfAttributeListCopy(&f->attributes, &feature->attributes);
  f->type = feature->type;
  for (const dvfFeature* s = feature->subFeatures; s; s = s->next)
    dvfFeatureAddSubFeature(f, dvfFeatureCopy(s));
  return f;
}

// `w` is the indent in columns, and each level of sub-features adds 2. The "%*c" prints one blank
// padded to that width, so even a width of 0 gives one blank.
void dglFeatureDump(const dvfFeature* feature, int w) {
  dpgPrint("\n%*cfeature {\n", w, ' ');
  dpgPrint("%*ctype       : \"%d\"\n", w + 2, ' ', feature->type);
  if (feature->id) dpgPrint("%*cid         : \"%s\"\n", w + 2, ' ', feature->id);
  if (feature->name) dpgPrint("%*cname       : \"%s\"\n", w + 2, ' ', feature->name);
  dglAttributesDump(&feature->attributes, w + 2);
  for (const dvfFeature* f = feature->subFeatures; f; f = f->next) dglFeatureDump(f, w + 2);
  dpgPrint("%*c}\n", w, ' ');
}

// ---- regions and shells -----------------------------------------------------------

dglRegion* dglRegionCreate() { return dpgQNew<dglRegion>(); }

void dglRegionFree(dglRegion* region) {
  if (!region) return;
  // The region pointer is cleared before the shell is freed, so dglShellUnlink finds no owner and
  // does not search a list that is being taken apart. The region itself is not unlinked from its
  // body; that is up to the caller.
  while (dglShell* s = region->shells) {
    region->shells = s->next;
    s->region = nullptr;
    dglShellFree(s);
  }
  dpgQDelete(region);
}

// Shells go to the front, and a shell that is still in another region must be unlinked first.
void dglRegionAddShell(dglRegion* region, dglShell* shell) {
  shell->next = region->shells;
  region->shells = shell;
  shell->region = region;
}

// Looks only in this region and creates the shell when the key is not found, so a null result does
// not occur.
dglShell* dglRegionGetCreateShell(dglRegion* region, int32_t key) {
  for (dglShell* s = region->shells; s; s = s->next)
    if (s->key == key) return s;
  dglShell* s = dglShellCreate();
  s->key = key;
  dglRegionAddShell(region, s);
  return s;
}

void dglRegionSetAppearance(dglRegion* region, dappAppearance* appearance) {
  for (dglShell* s = region->shells; s; s = s->next) dglShellSetAppearance(s, appearance);
}

// The copy has no body yet. Shells A, B, C are first gathered as C, B, A, and adding each of them
// at the front then gives A, B, C again.
dglRegion* dglRegionCopy(dotOctree* octree, const dglRegion* region, const double* matrix) {
  dglRegion* r = dglRegionCreate();
  r->key = region->key;
  // Copies go first, so walk the source back to front to keep its order.
  dglShell* copies = nullptr;
  for (const dglShell* s = region->shells; s; s = s->next) {
    dglShell* c = dglShellCopy(octree, s, matrix);
    c->next = copies;
    copies = c;
  }
  while (copies) {
    dglShell* next = copies->next;
    dglRegionAddShell(r, copies);
    copies = next;
  }
  return r;
}

dglShell* dglShellCreate() { return dpgQNew<dglShell>(); }

// Leaves the shell's content alone. A shell without a region only has its links reset.
void dglShellUnlink(dglShell* shell) {
  if (dglRegion* r = shell->region) {
    for (dglShell** at = &r->shells; *at; at = &(*at)->next)
      if (*at == shell) {
        *at = shell->next;
        break;
      }
  }
  shell->next = nullptr;
  shell->region = nullptr;
}

namespace {

// Appending keeps insertion order but walks the whole list each time, so the cost grows with its
// length.
template <class T>
void AppendTo(T** first, T* item, dglShell* shell) {
  item->next = nullptr;
  T** at = first;
  while (*at) at = &(*at)->next;
  *at = item;
  item->shell = shell;
}

// Each record is taken off the list and loses its links before it is freed, so the free function
// sees a lone record and the list head does not point at freed memory.
template <class T>
void FreeAll(T** first, void (*free)(T*)) {
  while (T* item = *first) {
    *first = item->next;
    item->next = nullptr;
    item->shell = nullptr;
    free(item);
  }
}

}  // namespace

// Unlinks itself first, so it can be called on a shell that is still in its region, as the
// clean-up in dvfprepare.cpp does.
void dglShellFree(dglShell* shell) {
  if (!shell) return;
  dglShellUnlink(shell);
  FreeAll(&shell->faces, dglFaceFree);
  FreeAll(&shell->curveLists, dglCurveListFree);
  FreeAll(&shell->edgeLists, dglEdgeListFree);
  FreeAll(&shell->markups, dglMarkupFree);
  FreeAll(&shell->datumPoints, dglDatumPointFree);
  FreeAll(&shell->datumAxes, dglDatumAxisFree);
  FreeAll(&shell->datumCsys, dglDatumCsysFree);
  dpgQDelete(shell);
}

// Adding at the front takes constant time however many faces there are, at the price of reverse
// order, which dvfShapeReverseShellLists puts right.
void dglShellAddFace(dglShell* shell, dglFace* face) {
  face->next = shell->faces;
  shell->faces = face;
  face->shell = shell;
}

void dglShellAddCurveList(dglShell* shell, dglCurveList* list) {
  list->next = shell->curveLists;
  shell->curveLists = list;
  list->shell = shell;
}

// Appended, as are markups and datums, so these lists are already in reading order and
// dvfShapeReverseShellLists leaves them out.
void dglShellAddEdgeList(dglShell* shell, dglEdgeList* list) {
  AppendTo(&shell->edgeLists, list, shell);
}
void dglShellAddMarkup(dglShell* shell, dglMarkup* markup) {
  AppendTo(&shell->markups, markup, shell);
}
void dglShellAddDatumPoint(dglShell* shell, dglDatumPoint* datum) {
  AppendTo(&shell->datumPoints, datum, shell);
}
void dglShellAddDatumAxis(dglShell* shell, dglDatumAxis* datum) {
  AppendTo(&shell->datumAxes, datum, shell);
}
void dglShellAddDatumCsys(dglShell* shell, dglDatumCsys* datum) {
  AppendTo(&shell->datumCsys, datum, shell);
}

// Sets faces and curve lists together with their meshes. Edge lists, markups and datums keep what
// they have.
void dglShellSetAppearance(dglShell* shell, dappAppearance* appearance) {
  for (dglFace* f = shell->faces; f; f = f->next) {
    f->appearance = appearance;
    if (f->polyform) dotPolyformSetAppearance(f->polyform, appearance);
  }
  for (dglCurveList* l = shell->curveLists; l; l = l->next) {
    l->appearance = appearance;
    for (int32_t i = 0; i < l->count; ++i)
      if (l->edges[i] && l->edges[i]->polyform) dotPolyformSetAppearance(l->edges[i]->polyform, appearance);
  }
}

// Overwrites every leader and every group, including those that had no appearance. A markup
// without a polyform only has its leaders set.
void dglMarkupSetAppearance(dglMarkup* markup, dappAppearance* appearance) {
  for (int32_t i = 0; i < markup->leaderCount; ++i) markup->leaders[i].appearance = appearance;
  for (dotLod* l = markup->polyform ? markup->polyform->levels : nullptr; l; l = l->next)
    for (dotGroup* g = l->groups; g; g = g->next) g->appearance = appearance;
}

// Takes the face out without freeing it, so the caller owns it afterwards. Its next pointer is
// cleared: code walking the list must read it beforehand.
void dglShellRemoveFace(dglShell* shell, dglFace* face) {
  for (dglFace** at = &shell->faces; *at; at = &(*at)->next)
    if (*at == face) {
      *at = face->next;
      break;
    }
  face->next = nullptr;
  face->shell = nullptr;
}

// The matrix acts on curves, markups and datums in double and on meshes in its float form.
// Appearances are shared with the source, not copied.
dglShell* dglShellCopy(dotOctree* octree, const dglShell* shell, const double* matrix) {
  dglShell* s = dglShellCreate();
  s->key = shell->key;
  float fm[16];
  const float* m = FloatOrNull(fm, matrix);
  // A copied face takes over its mesh, attributes and marks; surface and loops are not carried
  // across, so it counts as tessellated-only later on.
  for (const dglFace* f = shell->faces; f; f = f->next) {
    dglFace* c = dglFaceCreate();
    c->appearance = f->appearance;
    c->readerFlag = f->readerFlag;
    c->datumKind = f->datumKind;
    dvfAttributeListCopy(&c->attributes, &f->attributes);
    dglFaceSetPolyform(c, CopyPolyform(octree, f->polyform, m));
    // Faces, and curve lists below, are added at the front, so the copy holds them in the reverse
    // of the source's order, while the appended lists keep theirs.
    dglShellAddFace(s, c);
  }
  for (const dglCurveList* l = shell->curveLists; l; l = l->next) {
    dglCurveList* c = dglCurveListCreate();
    c->appearance = l->appearance;
    dvfAttributeListCopy(&c->attributes, &l->attributes);
    for (int i = 0; i < l->count; ++i) {
      dglCurveListAddEdge(c, CopyEdge(octree, l->edges[i], matrix, m));
    }
    dglShellAddCurveList(s, c);
  }
  for (const dglEdgeList* l = shell->edgeLists; l; l = l->next) {
    dglEdgeList* c = dglEdgeListCreate();
    for (int i = 0; i < l->count; ++i) {
      dglEdgeListAddEdge(c, CopyEdge(octree, l->edges[i], matrix, m));
    }
    dglShellAddEdgeList(s, c);
  }
  for (const dglMarkup* k = shell->markups; k; k = k->next)
    dglShellAddMarkup(s, dglMarkupCopy(octree, k, matrix));
  for (const dglDatumPoint* d = shell->datumPoints; d; d = d->next) {
    dglDatumPoint* c = dglDatumPointCopy(d, matrix);
    c->appearance = d->appearance;
    dglShellAddDatumPoint(s, c);
  }
  for (const dglDatumAxis* d = shell->datumAxes; d; d = d->next) {
    dglDatumAxis* c = dglDatumAxisCopy(d, matrix);
    c->appearance = d->appearance;
    dglShellAddDatumAxis(s, c);
  }
  for (const dglDatumCsys* d = shell->datumCsys; d; d = d->next) {
    dglDatumCsys* c = dglDatumCsysCopy(d, matrix);
    c->appearance = d->appearance;
    dglShellAddDatumCsys(s, c);
  }
  return s;
}
