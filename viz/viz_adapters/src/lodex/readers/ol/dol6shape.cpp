// dol6shape.cpp: section 0 of OL files and the whole-file readers.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6attr.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6geometry.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6polyform.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6topology.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

namespace {

// Tables grow by this many entries whenever their count reaches a multiple.
constexpr int kTableStep = 16;

// The capacity is stored nowhere: it follows from the count, so a table must start as null with
// count 0, and only this function may grow it. With 15 entries the next goes into the existing
// block; at 16 the block first grows to 32.
template <class T>
void OL_Append(T** table, int* count, T value) {
  if (*count % kTableStep == 0)
    *table = static_cast<T*>(dpgRealloc(*table, sizeof(T) * static_cast<size_t>(*count + kTableStep)));
  (*table)[(*count)++] = value;
}

// Binary records carry no field tags, so there the order of the calls to this function is the file
// layout: swapping or leaving out a call shifts every later field of the record. In ascii a field
// out of order fails on its keyword instead.
template <class T>
int OL_Field(dol6Reader* r, int tag, int n, T* out, int (*read)(dol6Reader*, int, T*)) {
  return dol6ExpectRead(r, dol6Token(tag), n, out, read);
}

// Ends a record that takes no children (any found are skipped).
int OL_EndRecord(dol6Reader* r) {
  // Answering 1 for each child sends it to the skip with a warning. Data left unread after the
  // known fields are dropped first, by dol6EndFields.
  return dol6ReadChildren(r, [](int) { return 1; });
}

// An optional string field: a copy, or null when absent.
int OL_StringField(dol6Reader* r, int tag, char** out) {
  *out = nullptr;
  if (dol6ExpectKeyword(r, dol6Token(tag)) < 0) return -1;
  int length = dol6ReadString(r);
  if (length < 0) return -1;
  // In ascii the length counts one extra, so "abc" gives 4 and an empty quoted text 1, which still
  // makes a copy; only 0 means no string. The copy is needed because the next string read
  // overwrites r->text. The caller owns it.
  if (length > 0) *out = dpgStrdup(r->text);
  return 0;
}

// symbols: the count and the texts, without braces of its own in ascii.
int OL_ReadSymbols(dol6Reader* r) {
  // A second symbols record replaces the first table. Pointer and count are reset together,
  // because OL_Append allocates only when the count is at a multiple of the step. Just the array
  // is freed: the texts are interned.
  free(r->symbols);
  r->symbols = nullptr;
  r->symbolCount = 0;
  int32_t n = 0;
  if (OL_Field(r, DOL6_TAG_VALUE_COUNT, 1, &n, dol6ReadInts) < 0) return -1;
  if (n < 0) return dol6Unexpected(r);
  // The table grows as texts are read, so a count far larger than the data ends in a failed read
  // and not in one huge allocation.
  for (int32_t i = 0; i < n; ++i) {
    if (dol6ReadString(r) < 0) return -1;
    // An empty text is stored too, since symbol references count entries by position.
    OL_Append(&r->symbols, &r->symbolCount, static_cast<const char*>(dpgStringGetCreate(r->text, true)));
  }
  return 0;
}

int OL_ReadMaterial(dol6Reader* r) {
  // The material belongs to this function until it is offered to the appearance file, so each
  // failure before that must free it.
  dappMaterial* m = dappMaterialCreate();
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_AMBIENT_COLOR, 3, m->ambient, dol6ReadFloats) < 0 ||
      OL_Field(r, DOL6_TAG_DIFFUSE_COLOR, 3, m->diffuse, dol6ReadFloats) < 0 ||
      OL_Field(r, DOL6_TAG_SPECULAR_COLOR, 3, m->specular, dol6ReadFloats) < 0 ||
      OL_Field(r, DOL6_TAG_SPECULAR_POWER, 1, &m->power, dol6ReadFloats) < 0 ||
      OL_Field(r, DOL6_TAG_EMISSIVE_COLOR, 3, m->emissive, dol6ReadFloats) < 0 ||
      OL_Field(r, DOL6_TAG_OPACITY, 1, &m->opacity, dol6ReadFloats) < 0 || OL_EndRecord(r) < 0) {
    dappMaterialFree(m);
    return -1;
  }
  // The file may hand back a different record than the one offered; the new one is then not needed
  // and is freed here.
  dappMaterial* kept = dappFileAddMaterial(r->conversion->appearances, m);
  if (kept != m) dappMaterialFree(m);
  // The entry is added even when the file returned an earlier record. If the third material equals
  // the first, entries 0 and 2 hold the same pointer and index 2 in the file still finds it.
  OL_Append(&r->materials, &r->materialCount, kept);
  return 0;
}

int OL_ReadTexture(dol6Reader* r) {
  dappTexture* t = dappTextureCreate();
  uint8_t matrixSet = 0, minify = 0, magnify = 0;
  // The first failure sticks in status: the remaining reads are passed over and one cleanup below
  // serves them all.
  int status = dol6OpenRecord(r);
  if (status == 0) status = OL_StringField(r, DOL6_TAG_IMAGE_MAP, &t->name);
  if (status == 0) status = OL_StringField(r, DOL6_TAG_DETAIL_MAP, &t->detailMap);
  if (status == 0) status = OL_Field(r, DOL6_TAG_MATRIX_SET, 1, &matrixSet, dol6ReadBytes);
  // The 16 matrix values are in the file only when the flag is nonzero. Reading them regardless
  // would consume the bytes of the fields that follow.
  if (status == 0 && matrixSet) status = OL_Field(r, DOL6_TAG_MATRIX, 16, t->matrix, dol6ReadFloats);
  if (status == 0) status = OL_Field(r, DOL6_TAG_MINIFY, 1, &minify, dol6ReadBytes);
  if (status == 0) status = OL_Field(r, DOL6_TAG_MAGNIFY, 1, &magnify, dol6ReadBytes);
  if (status == 0) status = OL_Field(r, DOL6_TAG_CLAMP_U, 1, &t->clampU, dol6ReadBytes);
  if (status == 0) status = OL_Field(r, DOL6_TAG_CLAMP_V, 1, &t->clampV, dol6ReadBytes);
  if (status == 0) status = OL_EndRecord(r);
  if (status < 0) {
    dappTextureFree(t);
    return -1;
  }
  t->minify = minify;
  t->magnify = magnify;
  dappTexture* kept = dappFileAddTexture(r->conversion->appearances, t);
  if (kept != t) dappTextureFree(t);
  // As with materials, one entry for each record read keeps the table in step with the file's
  // numbering.
  OL_Append(&r->textures, &r->textureCount, kept);
  return 0;
}

// A table entry by index: none for a negative index, none with the warning
// for one past the table.
template <class T>
T* OL_Indexed(T** table, int count, int32_t index, const char* warning) {
  // With a count of 3, indexes 0 to 2 give an entry, -1 quietly means none, and 3 warns and gives
  // none. A bad index therefore costs the reference but not the whole read.
  if (index < 0) return nullptr;
  if (index >= count) {
    dpgWarning(1, warning, index);
    return nullptr;
  }
  return table[index];
}

int OL_ReadAppearance(dol6Reader* r) {
  dappAppearance* a = dappAppearanceCreate();
  // The file refers to materials and textures by number; the numbers are held here and turned into
  // pointers once the record is complete.
  int32_t material = -1, diffuse = -1, opacity = -1, environment = -1, bump = -1;
  int status = dol6OpenRecord(r);
  if (status == 0) status = OL_StringField(r, DOL6_TAG_NAME, &a->name);
  if (status == 0) status = OL_Field(r, DOL6_TAG_MATERIAL, 1, &material, dol6ReadInts);
  if (status == 0) status = OL_Field(r, DOL6_TAG_DIFFUSE_TEXTURE, 1, &diffuse, dol6ReadInts);
  if (status == 0) status = OL_Field(r, DOL6_TAG_DIFFUSE_MODULATE, 1, &a->diffuseModulate, dol6ReadBytes);
  if (status == 0) status = OL_Field(r, DOL6_TAG_OPACITY_TEXTURE, 1, &opacity, dol6ReadInts);
  if (status == 0) status = OL_Field(r, DOL6_TAG_ENVIRONMENT_TEXTURE, 1, &environment, dol6ReadInts);
  if (status == 0) status = OL_Field(r, DOL6_TAG_BUMP_TEXTURE, 1, &bump, dol6ReadInts);
  if (status == 0) status = OL_EndRecord(r);
  if (status < 0) {
    dappAppearanceFree(a);
    return -1;
  }
  // The lookup sees only what has been read so far, so a material or texture must come before the
  // appearance that uses it. A later one counts as too high and is dropped.
  a->material = OL_Indexed(r->materials, r->materialCount, material,
                           "Appearance material index (%d) too high - ignored\n");
  a->diffuseTexture = OL_Indexed(r->textures, r->textureCount, diffuse,
                                 "Appearance diffuse texture index (%d) too high - ignored\n");
  a->opacityTexture = OL_Indexed(r->textures, r->textureCount, opacity,
                                 "Appearance opacity texture index (%d) too high - ignored\n");
  a->environmentTexture = OL_Indexed(r->textures, r->textureCount, environment,
                                     "Appearance environment texture index (%d) too high - ignored\n");
  a->bumpTexture = OL_Indexed(r->textures, r->textureCount, bump,
                              "Appearance bump texture index (%d) too high - ignored\n");
  // The file refuses an appearance without a name (with its error); the
  // table keeps the place so later indexes still match, with no appearance.
  dappAppearance* kept = dappFileAddAppearance(r->conversion->appearances, a);
  // A refused appearance comes back as null, which also differs from `a`, so the same test frees
  // it. Users of the appearance table must expect null entries.
  if (kept != a) dappAppearanceFree(a);
  OL_Append(&r->appearances, &r->appearanceCount, kept);
  return 0;
}

int OL_ReadBody(dol6Reader* r) {
  dvfBody* body = dvfBodyCreate();
  // The body is attached to the shape before its fields are read, which is why the failure returns
  // below do not free it. After a failed read the shape can hold a partly filled body.
  dvfShapeAddBody(r->shape, body);
  uint8_t type = 0, matrixSet = 0;
  // The box is read to move past its field; the values are not kept.
  float box[6];
  int32_t regions = 0;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_BODY_TYPE, 1, &type, dol6ReadBytes) < 0 ||
      OL_Field(r, DOL6_TAG_BOUNDING_BOX, 6, box, dol6ReadFloats) < 0 ||
      OL_Field(r, DOL6_TAG_MATRIX_SET, 1, &matrixSet, dol6ReadBytes) < 0)
    return -1;
  if (matrixSet && OL_Field(r, DOL6_TAG_MATRIX, 16, body->matrix, dol6ReadFloats) < 0) return -1;
  // The count is checked before the loop trusts it: 100 regions need 400 bytes, so a binary record
  // of 200 bytes is rejected at once.
  if (OL_Field(r, DOL6_TAG_REGION_COUNT, 1, &regions, dol6ReadInts) < 0) return -1;
  // A binary region index takes 4 bytes of the record.
  if (regions < 0 || (!r->ascii && 4L * regions > r->length)) return dol6Unexpected(r);
  body->kind = type;
  for (int32_t i = 0; i < regions; ++i) {
    int32_t region;
    if (OL_Field(r, DOL6_TAG_REGION, 1, &region, dol6ReadInts) < 0) return -1;
    // Only the region's number is known here, so the body is filed under it in the region map,
    // with the body token telling what kind of object refers to the region.
    if (dol6IdMapAddReference(&r->maps[DOL6_ID_REGION], region, dol6Token(DOL6_TAG_BODY), body) < 0)
      return dol6Unexpected(r);
  }
  return dol6ReadChildren(r, [&](int t) {
    if (t == dol6Token(DOL6_TAG_ATTRIBUTE_USE)) return dol6ReadAttributeUse(r, &body->attributes);
    if (t != dol6Token(DOL6_TAG_POLYFORM)) return 1;
    dotPolyform* polyform = nullptr;
    // A polyform record can be read successfully and still yield no polyform; the body is then
    // left as it is.
    if (dol6ReadPolyform(r, &polyform) < 0) return -1;
    if (polyform) dvfBodySetPolyform(body, polyform);
    return 0;
  });
}

// massProperty: each value present is kept with its "set" byte; values the
// file leaves unset keep what the shape had.
int OL_ReadMassProperty(dol6Reader* r) {
  dvfShape* shape = r->shape;
  char* name = nullptr;
  // OL_StringField leaves the name null whenever it fails, so this return has nothing to free.
  if (dol6OpenRecord(r) < 0 || OL_StringField(r, DOL6_TAG_MATERIAL_NAME, &name) < 0) return -1;
  // The shape takes over the copied name. A record without one keeps the name the shape already
  // had.
  if (name) {
    free(shape->materialName);
    shape->materialName = name;
  }
  // The rows stand in file order, each a set byte followed by its values when that byte is
  // nonzero. Reordering them would misread binary files.
  struct Value {
    int setTag, tag, n;
    dvfMassValue* out;
  } values[] = {{DOL6_TAG_SURFACE_AREA_SET, DOL6_TAG_SURFACE_AREA, 1, &shape->area},
                {DOL6_TAG_VOLUME_SET, DOL6_TAG_VOLUME, 1, &shape->volume},
                {DOL6_TAG_MASS_SET, DOL6_TAG_MASS, 1, &shape->mass},
                {DOL6_TAG_DENSITY_SET, DOL6_TAG_DENSITY, 1, &shape->density},
                {DOL6_TAG_CENTER_OF_MASS_SET, DOL6_TAG_CENTER_OF_MASS, 3, shape->centre},
                {DOL6_TAG_INERTIA_TENSOR_SET, DOL6_TAG_INERTIA_TENSOR, 9, shape->inertia}};
  for (const Value& v : values) {
    uint8_t set = 0;
    if (OL_Field(r, v.setTag, 1, &set, dol6ReadBytes) < 0) return -1;
    if (!set) continue;
    // Sized for the longest row, the 9 values of the inertia tensor; a longer row needs a larger
    // buffer.
    double read[9];
    // dol6ReadReal takes 32-bit or 64-bit items according to the reader's current setting, so this
    // one function serves both mass property records. The shape is touched only after the whole
    // value has been read.
    if (OL_Field(r, v.tag, v.n, read, dol6ReadReal) < 0) return -1;
    for (int i = 0; i < v.n; ++i) v.out[i] = {read[i], 1};
  }
  return OL_EndRecord(r);
}

// shapeTolerances: a flag byte, then one 64-bit value for each bit set,
// whatever the width of other reals.
int OL_ReadShapeTolerances(dol6Reader* r) {
  uint8_t flags = 0;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_FLAGS, 1, &flags, dol6ReadBytes) < 0) return -1;
  double values[4];
  // Bit b selects tag 206 + b. Flags of 5 (bits 0 and 2) mean two values follow, for tags 206 and
  // 208, which end up in tolerance and maxEdgeAngle.
  for (int bit = 0; bit < 4; ++bit)
    if ((flags & (1 << bit)) && OL_Field(r, DOL6_TAG_MODEL_TOLERANCE + bit, 1, &values[bit], dol6ReadDoubles) < 0)
      return -1;
  // The values are read even without a node, to keep the position in the file right. Entries whose
  // bit is clear were never filled in, so the copy must test the same bits as the read.
  if (r->node) {
    double* out[] = {&r->node->tolerance, &r->node->maxEdgeLength, &r->node->maxEdgeAngle, &r->node->maxChordHeight};
    for (int bit = 0; bit < 4; ++bit)
      if (flags & (1 << bit)) *out[bit] = values[bit];
  }
  return OL_EndRecord(r);
}

int OL_ReadSections(dol6Reader* r) {
  // The header must come first: it fills the section directory tested below.
  if (dol6ReadHeader(r) < 0) return -1;
  const dol6Section* s = r->sections;
  // Section 0 goes before the others because later records index its symbol, material, texture and
  // appearance tables.
  if (s[0].present && (dol6BeginSection(r, 0) < 0 || dol6ReadShapeSection(r) < 0)) return -1;
  if (s[1].present && (dol6BeginSection(r, 1) < 0 || dol6ReadTopologySection(r) < 0)) return -1;
  // Sections 2 to 4 are read only when the conversion asks for output that needs them; section 1
  // is read whenever it is present.
  if (s[2].present && dol6Wants(r, kDol6OutputWireframe | kDol6OutputAnalytical) &&
      (dol6BeginSection(r, 2) < 0 || dol6ReadWireframeSection(r) < 0))
    return -1;
  if ((s[3].present || s[4].present) && dol6Wants(r, kDol6OutputAnalytical)) {
    // Section 4 carries the same records in double precision: preferred.
    const int n = s[4].present ? 4 : 3;
    int status = dol6BeginSection(r, n) < 0 ? -1 : dol6ReadGeometrySection(r);
    // The node is marked as double precision before the status is looked at, so the flag is set
    // even when reading section 4 fails.
    if (n == 4 && r->node) r->node->flags |= kDvfAsmDouble;
    if (status < 0) return -1;
  }
  return 0;
}

// The sections, then with the file closed the fix-up of a complete read.
int OL_ReadShape(dol6Reader* r) {
  int status = OL_ReadSections(r);
  if (r->file) dfuFileClose(r->file);
  // Cleared so that dol6ReaderFree, which runs later, does not close the file a second time.
  r->file = nullptr;
  // The fix-up runs only after every wanted section was read, as a broken read can leave
  // references without their objects. Its outcome does not change the status returned.
  if (status == 0) dol6ReadFixup(r);
  return status;
}

// A fatal error (a coordinate that is no number) unwinds through the read,
// so the reader's file and tables are freed on the way out either way.
struct OL_ReaderFree {
  // The tables go first, because their pointers live in the record that free then releases. The
  // record comes from dpgCalloc, hence free and not delete.
  void operator()(dol6Reader* r) const {
    dol6ReaderFree(r);
    free(r);
  }
};
using OL_OwnedReader = std::unique_ptr<dol6Reader, OL_ReaderFree>;

// The registered function type has no version parameter, so each version gets its own instance
// with the number built in.
template <int Version>
int OL_ReadVersion(dvfFile* conversion, dvfAssembly* node, const char* path) {
  return dol6ShapeRead(conversion, node, path, Version);
}

// The node's instance number selects the shape within the package, so the node must not be null
// here.
int OL_ReadPackage(dvfFile* conversion, dvfAssembly* node, const char* path) {
  return dol6PackageShapeRead(conversion, node, path, node->instanceNumber);
}

}  // namespace

// The reader must already stand inside section 0, after dol6BeginSection. Subtracting the token
// base turns a token back into its tag id, for example 262 into 5, a material.
int dol6ReadShapeSection(dol6Reader* r) {
  return dol6ReadRecords(r, [&](int t) {
    switch (t - kDol6TokenBase) {
      case DOL6_TAG_SYMBOLS: return OL_ReadSymbols(r);
      case DOL6_TAG_ATTRIBUTE: return dol6ReadAttribute(r);
      case DOL6_TAG_ATTRIBUTE_RULE: return dol6ReadAttributeRule(r);
      case DOL6_TAG_ATTRIBUTE_VISIBILITY: return dol6ReadAttributeVisibility(r);
      case DOL6_TAG_FEATURE: return dol6ReadFeature(r);
      case DOL6_TAG_MATERIAL: return OL_ReadMaterial(r);
      case DOL6_TAG_TEXTURE: return OL_ReadTexture(r);
      case DOL6_TAG_APPEARANCE: return OL_ReadAppearance(r);
      case DOL6_TAG_BODY: return OL_ReadBody(r);
      case DOL6_TAG_MASS_PROPERTY: return OL_ReadMassProperty(r);
      case DOL6_TAG_MASS_PROPERTY_DOUBLE:
        // The shape's data are double precision from here on.
        if (r->node) r->node->flags |= kDvfAsmDouble;
        // The switch must come before the record is read, since its values go through
        // dol6ReadReal. It is not undone here, so real fields of later records are 64-bit too.
        dol6SetWideReals(r, true);
        return OL_ReadMassProperty(r);
      case DOL6_TAG_SHAPE_TOLERANCES: return OL_ReadShapeTolerances(r);
      default: return 1;
    }
  });
}

int dol6ShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path, int version) {
  // The zeroed record lets the owner free it even when opening fails halfway.
  OL_OwnedReader r(static_cast<dol6Reader*>(dpgCalloc(1, sizeof(dol6Reader))));
  int status = dol6ReaderOpen(r.get(), conversion, node, path, version);
  return status == 0 ? OL_ReadShape(r.get()) : status;
}

// Differs from dol6ShapeRead only in the opening: the version comes from the shape found in the
// package and not from the caller.
int dol6PackageShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path, int index) {
  OL_OwnedReader r(static_cast<dol6Reader*>(dpgCalloc(1, sizeof(dol6Reader))));
  int status = dol6PackageReaderOpen(r.get(), conversion, node, path, index);
  return status == 0 ? OL_ReadShape(r.get()) : status;
}

// Binary and ascii kinds of a version share one reader, because dol6ReaderOpen takes the encoding
// from the file's own id.
void dol6RegisterReaders() {
  dvfSetShapeReader(DVF_SHAPE_OL8_BINARY, OL_ReadVersion<8>);
  dvfSetShapeReader(DVF_SHAPE_OL8_ASCII, OL_ReadVersion<8>);
  dvfSetShapeReader(DVF_SHAPE_OL7_BINARY, OL_ReadVersion<7>);
  dvfSetShapeReader(DVF_SHAPE_OL7_ASCII, OL_ReadVersion<7>);
  dvfSetShapeReader(DVF_SHAPE_OL6_BINARY, OL_ReadVersion<6>);
  dvfSetShapeReader(DVF_SHAPE_OL6_ASCII, OL_ReadVersion<6>);
  dvfSetShapeReader(DVF_SHAPE_PACKAGE, OL_ReadPackage);
}
