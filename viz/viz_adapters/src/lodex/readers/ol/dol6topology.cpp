// dol6topology.cpp: regions, shells, faces, lists, edges, wireframes,
// markups and datums of OL v6-v8 files.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6topology.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6attr.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6polyform.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

namespace {

// Bit 0 of the conversion's second flag word: faces are kept by id.
constexpr uint32_t kFaceIds = 0x1;
// Bucket count of the table that OL_ReadRegion makes for a node and OL_FaceId fills.
constexpr int kFaceIdBuckets = 1543;

// Turns the tag into its token and has dol6ExpectRead take that keyword and n values with the
// given reader. A negative result means failure, so callers chain calls with || and stop at the
// first one. The chain must follow the order of the fields in the record.
template <class T>
int OL_Field(dol6Reader* r, int tag, int n, T* out, int (*read)(dol6Reader*, int, T*)) {
  return dol6ExpectRead(r, dol6Token(tag), n, out, read);
}

// Gives 1 for every child, the answer the callbacks in these readers give for a child they do not
// take.
int OL_SkipChildren(dol6Reader* r) {
  return dol6ReadChildren(r, [](int) { return 1; });
}

// A count of numbers that follow, each taking 4 bytes of a binary record.
int OL_Count(dol6Reader* r, int tag, int32_t* n) {
  if (OL_Field(r, tag, 1, n, dol6ReadInts) < 0) return -1;
  // Bounds the loops that run on this count. With a binary length of 100, a count of 25 passes (4
  // * 25 = 100) and 26 is refused. Text records have no such bound, only the test for a negative
  // count.
  if (*n < 0 || (!r->ascii && 4L * *n > r->length)) return dol6Unexpected(r);
  return 0;
}

// The next number of a kind, its entry holding the object.
dol6IdEntry* OL_Define(dol6Reader* r, dol6IdKind kind, void* object) {
  // Numbers are not stored in the record: an object's number is its place among the records of its
  // kind, counted from the reader's nextIndex. The counter moves on even when no entry can be had.
  // The caller still owns the object when null comes back and has to free it.
  int32_t index = r->nextIndex[kind]++;
  dol6IdEntry* e = dol6IdMapEntry(&r->maps[kind], index);
  if (e) e->object = object;
  return e;
}

// A negative index means "none" and succeeds without recording anything. Otherwise the mention is
// stored whether or not the object has been read yet. The word goes with it and carries the token
// of the referring record, and for a face's surface also the sense bit.
int OL_Reference(dol6Reader* r, dol6IdKind kind, int32_t index, int word, void* referrer) {
  if (index < 0) return 0;
  return dol6IdMapAddReference(&r->maps[kind], index, word, referrer) < 0 ? dol6Unexpected(r) : 0;
}

// A bad appearance number does not fail the read. With three appearances, 2 is found, 3 gives the
// warning and null, and -1 gives null silently. The appearance table must be filled before any
// topology is read.
dappAppearance* OL_Appearance(dol6Reader* r, int32_t index, const char* warning) {
  if (index < 0) return nullptr;
  if (index >= r->appearanceCount) {
    dpgWarning(1, warning, index);
    return nullptr;
  }
  return r->appearances[index];
}

// ---- faces -----------------------------------------------------------------------

// The first value of the type attribute read as a hexadecimal number.
bool OL_FaceType(dol6Reader* r, const dvfAttributeList* attributes, uint32_t* t) {
  if (!r->typeAttribute) return false;
  dvfAttribute* a = dvfAttributeListGetCreate(const_cast<dvfAttributeList*>(attributes), r->typeAttribute, 0);
  if (!a || a->count < 1 || !a->values[0]) return false;
  char* end = nullptr;
  // Conversion stops at the first character that is no hexadecimal digit, so "2A5 x" gives 0x2A5.
  // Only text with no leading number at all counts as having no type.
  unsigned long v = strtoul(a->values[0], &end, 16);
  if (end == a->values[0]) return false;  // no hexadecimal number: a plain face
  *t = static_cast<uint32_t>(v);
  return true;
}

// Hands the face's polyform to a planar or screen datum markup: the first
// level's reference point becomes the anchor, and the groups drawn on top
// (decal offset 1) go to the text level unless the whole level is either.
void OL_MoveDatumPolyform(dglMarkup* m, dglFace* face) {
  dotPolyform* p = face->polyform;
  // The polyform is taken off the face first, because OL_FaceToDatum frees the face later while
  // the markup keeps the polyform.
  face->polyform = nullptr;
  if (!p) return;
  dotPolyformFree(m->polyform);
  m->polyform = p;
  dotLod* level = p->levels;
  if (!level) return;
  if (level->hasRef) {
    for (int k = 0; k < 3; ++k) m->point[k] = level->ref[k];
    m->kind |= kDglMarkupPointValid;
    // The point now lives in the markup as its anchor, so the level must no longer claim a
    // reference point of its own.
    level->hasRef = 0;
  }
  if (!level->groups) return;
  // Offsets 1,1 make the whole level kind 1 and nothing moves. Offsets 0,0 leave it at kind 0,
  // also without a move. Offsets 0,1,0 keep the first and third groups and move the second to the
  // text level. A first group of 1 followed by zeros is also split.
  bool allOne = true, restZero = true;
  for (dotGroup* g = level->groups; g; g = g->next) {
    if (g->fileByte != 1) allOne = false;
    if (g != level->groups && g->fileByte != 0) restZero = false;
  }
  if (allOne) {
    level->kind = 1;
    return;
  }
  level->kind = 0;
  if (level->groups->fileByte != 1 && restZero) return;
  dotLod* text = nullptr;
  // The variable "at" addresses the link that leads to the current group. Unlinking a group
  // rewrites that link and leaves "at" in place, so the group that follows is tested next and none
  // is passed over. At least one group stays in the level, because allOne was false.
  for (dotGroup** at = &level->groups; *at;) {
    dotGroup* g = *at;
    if (g->fileByte != 1) {
      at = &g->next;
      continue;
    }
    *at = g->next;
    g->next = nullptr;
    // The text level is made only when the first group moves, and later groups join the same one.
    if (!text) text = dglMarkupGetCreateLod(m, kDglTextLod, true);
    dotLodAddGroup(text, g);
  }
}

// A face whose type says it is a datum becomes a datum markup of the
// shell, which takes the face's attributes and properties, and the face is
// freed; 1 when that happened.
int OL_FaceToDatum(dol6Reader* r, dglFace* face, const dvfAttributeList* attributes, dvfProperty** properties) {
  uint32_t t;
  if (!OL_FaceType(r, attributes, &t)) return 0;
  dglMarkup* m = nullptr;
  // Bits 8 to 11 of the type choose how the datum is drawn: 0x2A5 gives 0x200. When the value
  // matches none of the three kinds, the function returns 0 with the face and its properties
  // untouched, and the caller goes on with an ordinary face.
  const uint32_t draw = t & 0xF00;
  if (draw == kDglMarkupPlanar) m = dglMarkupCreatePlanar(r->shape->octree);
  else if (draw == kDglMarkupScreen) m = dglMarkupCreateScreen(r->shape->octree);
  else if (draw == kDglMarkupPlacement) m = dglMarkupCreatePlacement();
  if (!m) return 0;
  // A placement markup takes no polyform, so the face's own stays with the face.
  if (draw != kDglMarkupPlacement) OL_MoveDatumPolyform(m, face);
  m->kind = (m->kind & ~kDglMarkupTypeMask) | (t & kDglMarkupTypeMask);
  // The attributes passed in are those inside the face, so they have to be copied before the face
  // is freed below.
  dvfAttributeListCopy(&m->attributes, attributes);
  dvfPropertyListFree(m->properties);
  // The property list changes owner here. The caller's pointer is then cleared, because
  // OL_ReadFace frees whatever it still holds once this function returns.
  m->properties = *properties;
  *properties = nullptr;
  dglShell* shell = face->shell;
  dglShellRemoveFace(shell, face);
  dglShellAddMarkup(shell, m);
  // After this the caller's face pointer is dead, and a result of 1 means it must not be used
  // again.
  dglFaceFree(face);
  return 1;
}

// Faces the "Layer" attribute marks as datum faces, when the type says
// nothing.
void OL_FaceDatumLayer(dglFace* face, const dvfAttributeList* attributes) {
  // Only the last value starting with "hnDatum" counts. Values "hnDatumFace" then
  // "hnDatumCosmetic" give the cosmetic kind. If the last one is neither of these two names, the
  // face's kind is left alone, even when an earlier value would have matched.
  dvfAttribute* a = dvfAttributeListGetCreate(const_cast<dvfAttributeList*>(attributes), dpgLayerSymbol, 0);
  if (!a) return;
  const char* last = nullptr;
  for (int i = 0; i < a->count; ++i)
    if (a->values[i] && strncmp(a->values[i], "hnDatum", 7) == 0) last = a->values[i];
  if (!last) return;
  if (strcmp(last, "hnDatumFace") == 0) face->datumKind = kDol6FaceDatum;
  else if (strcmp(last, "hnDatumCosmetic") == 0) face->datumKind = kDol6FaceCosmetic;
}

// Does nothing unless the node has a table, which OL_ReadRegion makes only when the conversion
// asks for face ids.
void OL_FaceId(dol6Reader* r, dglFace* face, const dvfAttributeList* attributes) {
  dpgHash* table = r->node ? r->node->table : nullptr;
  if (!table) return;
  const char* id = dvfAttributeListGetHnId(attributes);
  if (!id || !id[0]) return;
  // The first character of the id is a prefix and is skipped: "F12" gives 12. The number itself,
  // cut to 32 bits, serves as the hash key in place of a pointer. Text without digits after the
  // prefix gives 0.
  long value = strtol(id + 1, nullptr, 10);
  const void* key = reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
  // The first face with an id keeps it. A later face with the same number is still read into the
  // shell but is not entered in the table.
  if (dpgHashFindKDatum(table, key)) {
    dpgWarning(1, "FaceID (%d) already refers to another face not storing in Map\n", static_cast<int>(value));
    return;
  }
  dpgHashAddKDatum(table, key, face);
}

int OL_ReadFace(dol6Reader* r, dglShell* shell) {
  dglFace* face = dglFaceCreate();
  // The face joins the shell before its record is read, so the error returns below leave it with
  // the shell and do not free it.
  dglShellAddFace(shell, face);
  int32_t appearance = -1, surface = -1, loops = 0;
  uint8_t sense = 0;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_APPEARANCE, 1, &appearance, dol6ReadInts) < 0 ||
      OL_Field(r, DOL6_TAG_SURFACE, 1, &surface, dol6ReadInts) < 0 ||
      OL_Field(r, DOL6_TAG_SURFACE_SENSE, 1, &sense, dol6ReadBytes) < 0 ||
      OL_Count(r, DOL6_TAG_LOOP_COUNT, &loops) < 0)
    return -1;
  face->appearance = OL_Appearance(r, appearance, "Face appearance index (%d) too high - ignored\n");
  const bool analytic = dol6Wants(r, kDol6OutputAnalytical);
  // A nonzero sense byte travels as an extra bit in the reference word, so the fix-up gets it
  // together with the surface number.
  if (analytic && surface >= 0 &&
      OL_Reference(r, DOL6_ID_SURFACE, surface, dol6Token(DOL6_TAG_FACE) | (sense ? kDol6SenseBit : 0), face) < 0)
    return -1;
  // Loop numbers are read even when no analytic output is wanted, since the reader has to get past
  // them to reach the children. Only the references are left out.
  for (int32_t i = 0; i < loops; ++i) {
    int32_t loop;
    if (OL_Field(r, DOL6_TAG_LOOP, 1, &loop, dol6ReadInts) < 0) return -1;
    if (analytic && OL_Reference(r, DOL6_ID_LOOP, loop, dol6Token(DOL6_TAG_FACE), face) < 0) return -1;
  }
  dvfProperty* properties = nullptr;
  int status = dol6ReadChildren(r, [&](int t) -> int {
    if (t == dol6Token(DOL6_TAG_ATTRIBUTE_USE)) return dol6ReadAttributeUse(r, &face->attributes);
    if (t == dol6Token(DOL6_TAG_PROPERTY)) return dol6ReadProperty(r, &properties);
    if (t == dol6Token(DOL6_TAG_POLYFORM)) {
      dotPolyform* p = nullptr;
      if (dol6ReadPolyform(r, &p) < 0) return -1;
      if (p) dglFaceSetPolyform(face, p);
      return 0;
    }
    return 1;
  });
  // Runs after all children are read, because the attributes that decide about a datum, the
  // properties and the polyform arrive as children. The layer is asked only when the type
  // attribute gives no number. A face turned into a datum gets neither a datum kind nor an entry
  // in the id table.
  if (status == 0 && !OL_FaceToDatum(r, face, &face->attributes, &properties)) {
    uint32_t t;
    if (!OL_FaceType(r, &face->attributes, &t)) OL_FaceDatumLayer(face, &face->attributes);
    OL_FaceId(r, face, &face->attributes);
  }
  // A face of the part keeps no properties; a datum made of it took them.
  dvfPropertyListFree(properties);
  return status;
}

// ---- lists -------------------------------------------------------------------------

// Both kinds of list become the shell's curve lists with their appearance
// and attributes: a curve list names bare curves, each of which gets an
// edge of its own, an edge list names edges of the file's edge numbering.
// The shell's edge lists are its wireframes, which hold no appearance.
struct OL_ListKind {
  // What differs between the two lists: the count and member fields, the id map the members are
  // looked up in, and the warning. listTag is the word stored with each reference.
  int countTag, memberTag, listTag;
  dol6IdKind members;
  const char* warning;
};

const OL_ListKind kCurveListKind = {DOL6_TAG_CURVE_COUNT, DOL6_TAG_CURVE, DOL6_TAG_CURVE_LIST, DOL6_ID_CURVE,
                                    "CurveList appearance index (%d) too high - ignored\n"};
const OL_ListKind kEdgeListKind = {DOL6_TAG_EDGE_COUNT, DOL6_TAG_EDGE, DOL6_TAG_EDGE_LIST, DOL6_ID_EDGE,
                                   "EdgeList appearance index (%d) too high - ignored\n"};

// Only the appearance and attributes are set here. Members are recorded as references with the
// list as referrer, so the list has no curves until the fix-up has run.
int OL_ReadList(dol6Reader* r, dglShell* shell, const OL_ListKind& kind) {
  dglCurveList* list = dglCurveListCreate();
  dglShellAddCurveList(shell, list);
  int32_t appearance = -1, n = 0;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_APPEARANCE, 1, &appearance, dol6ReadInts) < 0 ||
      OL_Count(r, kind.countTag, &n) < 0)
    return -1;
  list->appearance = OL_Appearance(r, appearance, kind.warning);
  for (int32_t i = 0; i < n; ++i) {
    int32_t member;
    if (OL_Field(r, kind.memberTag, 1, &member, dol6ReadInts) < 0 ||
        OL_Reference(r, kind.members, member, dol6Token(kind.listTag), list) < 0)
      return -1;
  }
  return dol6ReadChildren(r, [&](int t) {
    return t == dol6Token(DOL6_TAG_ATTRIBUTE_USE) ? dol6ReadAttributeUse(r, &list->attributes) : 1;
  });
}

// ---- markups and datums --------------------------------------------------------------

int OL_ReadLeader(dol6Reader* r, dglMarkup* m) {
  uint8_t start = 0, end = 0, weight = 0, style = 0;
  int32_t n = 0;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_START_ARROW_STYLE, 1, &start, dol6ReadBytes) < 0 ||
      OL_Field(r, DOL6_TAG_END_ARROW_STYLE, 1, &end, dol6ReadBytes) < 0 ||
      OL_Field(r, DOL6_TAG_WEIGHT, 1, &weight, dol6ReadBytes) < 0 ||
      OL_Field(r, DOL6_TAG_LINE_STYLE, 1, &style, dol6ReadBytes) < 0 || OL_Field(r, DOL6_TAG_POINT_COUNT, 1, &n, dol6ReadInts) < 0)
    return -1;
  // A binary point takes 12 bytes of the record.
  if (!r->ascii && n > 0 && 12L * n > r->length) return dol6Unexpected(r);
  // Three doubles per point in memory, although the file's values are floats. A count of zero or
  // less allocates nothing and adds no leader, but the children are still skipped.
  double* points = n > 0 ? static_cast<double*>(dpgMalloc(sizeof(double) * 3 * static_cast<size_t>(n))) : nullptr;
  for (int32_t i = 0; i < n; ++i)
    if (OL_Field(r, DOL6_TAG_POINT, 3, points + 3 * i, dol6ReadFloatsAsDoubles) < 0) {
      free(points);
      return -1;
    }
  if (n > 0) {
    // Style 2 of the file is the kernel's style 11.
    auto style11 = [](uint8_t s) { return static_cast<uint8_t>(s == 2 ? 11 : s); };
    // The end style goes before the start style in this call, the reverse of the order in the
    // file.
    dglMarkupAddLeader(m, style11(end), style11(start), nullptr, n, points);
  }
  free(points);
  return OL_SkipChildren(r);
}

int OL_ReadMarkup(dol6Reader* r, dglShell* shell, uint32_t kind) {
  dglMarkup* m = dglMarkupCreateFloating();
  dglShellAddMarkup(shell, m);
  uint8_t placement = 0;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_POINT, 3, m->point, dol6ReadFloatsAsDoubles) < 0 ||
      OL_Field(r, DOL6_TAG_PLACEMENT, 1, &placement, dol6ReadBytes) < 0 ||
      dol6ExpectKeyword(r, dol6Token(DOL6_TAG_TEXT)) < 0)
    return -1;
  int length = dol6ReadString(r);
  if (length < 0) return -1;
  // Replaces the kind set by dglMarkupCreateFloating altogether. Only the low four bits of the
  // placement byte are kept: 0x13 becomes 3 before the shift. The point has just been read, so it
  // is marked valid.
  m->kind = kind | kDglMarkupPointValid | (static_cast<uint32_t>(placement & 0xF) << kDglMarkupPlacementShift);
  // dol6ReadString leaves its text in r->text, which is used here before any child is read.
  // Version 6 text has its control codes converted first, and an empty string sets no text.
  if (length > 0) {
    if (r->version == 6) dglMarkupSetText(m, dol6ConvertV6Text(r->text).c_str());
    else dglMarkupSetText(m, r->text);
  }
  int status = dol6ReadChildren(r, [&](int t) -> int {
    if (t == dol6Token(DOL6_TAG_ATTRIBUTE_USE)) return dol6ReadAttributeUse(r, &m->attributes);
    if (t == dol6Token(DOL6_TAG_PROPERTY)) return dol6ReadProperty(r, &m->properties);
    if (t == dol6Token(DOL6_TAG_LEADER_LINE)) return OL_ReadLeader(r, m);
    return 1;
  });
  return status;
}

int OL_DatumChildren(dol6Reader* r, dvfAttributeList* attributes) {
  return dol6ReadChildren(r, [&](int t) {
    return t == dol6Token(DOL6_TAG_ATTRIBUTE_USE) ? dol6ReadAttributeUse(r, attributes) : 1;
  });
}

// flags and colour of a datum: bit 0 gives it the colour's appearance.
int OL_DatumLook(dol6Reader* r, uint8_t* flags, dappAppearance** appearance) {
  // The colour is read whatever the flags say, to get past the field. Without bit 0, or without a
  // conversion to hold appearances, the look is null. Bytes 255, 51, 0 become 1, 0.2, 0.
  uint8_t colour[3];
  if (OL_Field(r, DOL6_TAG_FLAGS, 1, flags, dol6ReadBytes) < 0 || OL_Field(r, DOL6_TAG_COLOR, 3, colour, dol6ReadBytes) < 0)
    return -1;
  *appearance = nullptr;
  if ((*flags & 1) && r->conversion) {
    // The file's components are bytes; appearances take them from 0 to 1.
    const float c[3] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
    *appearance = dappFileGetCreateAppearanceFromColor(r->conversion->appearances, c);
  }
  return 0;
}

// Its point is always in floats, unlike the datum point below, whose reals follow the width set on
// the reader. It also has no flags or colour and so gets no appearance.
int OL_ReadGeompoint(dol6Reader* r, dglShell* shell) {
  double p[3];
  uint8_t style;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_POINT, 3, p, dol6ReadFloatsAsDoubles) < 0 ||
      OL_Field(r, DOL6_TAG_POINT_STYLE, 1, &style, dol6ReadBytes) < 0)
    return -1;
  dglDatumPoint* d = dglDatumPointCreate(p);
  dglShellAddDatumPoint(shell, d);
  return OL_DatumChildren(r, &d->attributes);
}

// The datum is made only after all its fields are read, so a failed record leaves nothing to free.
// The axis and coordinate system readers work the same way.
int OL_ReadDatumPoint(dol6Reader* r, dglShell* shell) {
  double p[3];
  uint8_t flags;
  dappAppearance* look;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_POINT, 3, p, dol6ReadReal) < 0 || OL_DatumLook(r, &flags, &look) < 0)
    return -1;
  dglDatumPoint* d = dglDatumPointCreate(p);
  d->appearance = look;
  dglShellAddDatumPoint(shell, d);
  return OL_DatumChildren(r, &d->attributes);
}

int OL_ReadDatumAxis(dol6Reader* r, dglShell* shell) {
  double p[3], axis[3];
  uint8_t flags;
  dappAppearance* look;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_POINT, 3, p, dol6ReadReal) < 0 ||
      OL_Field(r, DOL6_TAG_AXIS, 3, axis, dol6ReadReal) < 0 || OL_DatumLook(r, &flags, &look) < 0)
    return -1;
  // Bit 1 of the flags is passed on as 1 or 0. Flags of 3 therefore give both an appearance and a
  // 1 here.
  dglDatumAxis* d = dglDatumAxisCreate(p, axis, (flags & 2) ? 1 : 0);
  d->appearance = look;
  dglShellAddDatumAxis(shell, d);
  return OL_DatumChildren(r, &d->attributes);
}

int OL_ReadDatumCsys(dol6Reader* r, dglShell* shell) {
  double p[3], x[3], z[3];
  uint8_t flags;
  dappAppearance* look;
  if (dol6OpenRecord(r) < 0 || OL_Field(r, DOL6_TAG_POINT, 3, p, dol6ReadReal) < 0 ||
      OL_Field(r, DOL6_TAG_AXIS_X, 3, x, dol6ReadReal) < 0 || OL_Field(r, DOL6_TAG_AXIS_Z, 3, z, dol6ReadReal) < 0 ||
      OL_DatumLook(r, &flags, &look) < 0)
    return -1;
  // The file gives only the origin and the x and z axes, so null is passed for y.
  dglDatumCsys* d = dglDatumCsysCreate(p, x, nullptr, z, (flags & 2) ? 1 : 0);
  d->appearance = look;
  dglShellAddDatumCsys(shell, d);
  return OL_DatumChildren(r, &d->attributes);
}

// ---- shells and regions ----------------------------------------------------------------

// A shell child's reader: the output keys it needs (0: always read) and
// the markup kind it makes.
int OL_ReadShellChild(dol6Reader* r, dglShell* shell, int tag) {
  // One row per markup tag. A child whose keys are nonzero and not wanted is skipped whole, while
  // the datum labels have keys 0 and are always read.
  struct MarkupTag {
    int tag;
    uint32_t kind;
    uint32_t keys;
  };
  static const MarkupTag kMarkups[] = {
      {DOL6_TAG_NOTE, DGL_MARKUP_NOTE, kDol6OutputAnnotFloat},
      {DOL6_TAG_SURFACE_FINISH, DGL_MARKUP_SURFACE_FINISH, kDol6OutputAnnotFloat},
      {DOL6_TAG_TOLERANCE, DGL_MARKUP_TOLERANCE, kDol6OutputAnnotFloat},
      {DOL6_TAG_DIMENSION, DGL_MARKUP_DIMENSION, kDol6OutputAnnotFloat},
      {DOL6_TAG_DATUM_FACE_LABEL, DGL_MARKUP_DATUM_PLANE_LABEL, 0},
      {DOL6_TAG_DATUM_CURVE_LABEL, DGL_MARKUP_DATUM_CURVE_LABEL, 0},
      {DOL6_TAG_DATUM_POINT_LABEL, DGL_MARKUP_DATUM_POINT_LABEL, 0},
      {DOL6_TAG_DATUM_AXIS_LABEL, DGL_MARKUP_DATUM_AXIS_LABEL, 0},
      {DOL6_TAG_DATUM_CSYS_LABEL, DGL_MARKUP_DATUM_CSYS_LABEL, 0},
  };
  for (const MarkupTag& m : kMarkups)
    if (m.tag == tag) return m.keys && !dol6Wants(r, m.keys) ? dol6SkipTag(r, false) : OL_ReadMarkup(r, shell, m.kind);
  // The double-precision forms switch every later real of the file to 64 bits.
  if (tag >= DOL6_TAG_DATUM_POINT_DOUBLE && tag <= DOL6_TAG_DATUM_CSYS_DOUBLE) {
    if (r->node) r->node->flags |= kDvfAsmDouble;
    dol6SetWideReals(r, true);
    // Maps each double tag to its plain one by its distance from the first, which needs both
    // groups of tags to be numbered in the same order. The same readers then serve both forms,
    // because dol6ReadReal follows the width just set. The switch happens even if the datum itself
    // is skipped below.
    tag = DOL6_TAG_DATUM_POINT + (tag - DOL6_TAG_DATUM_POINT_DOUBLE);
  }
  switch (tag) {
    case DOL6_TAG_FACE: return OL_ReadFace(r, shell);
    case DOL6_TAG_CURVE_LIST:
      return dol6Wants(r, kDol6OutputCurve) ? OL_ReadList(r, shell, kCurveListKind) : dol6SkipTag(r, false);
    case DOL6_TAG_EDGE_LIST:
      return dol6Wants(r, kDol6OutputCurve) ? OL_ReadList(r, shell, kEdgeListKind) : dol6SkipTag(r, false);
    case DOL6_TAG_GEOMPOINT:
      return dol6Wants(r, kDol6OutputDatumPoint) ? OL_ReadGeompoint(r, shell) : dol6SkipTag(r, false);
    case DOL6_TAG_DATUM_POINT:
      return dol6Wants(r, kDol6OutputDatumPoint) ? OL_ReadDatumPoint(r, shell) : dol6SkipTag(r, false);
    case DOL6_TAG_DATUM_AXIS:
      return dol6Wants(r, kDol6OutputDatumAxis) ? OL_ReadDatumAxis(r, shell) : dol6SkipTag(r, false);
    case DOL6_TAG_DATUM_CSYS:
      return dol6Wants(r, kDol6OutputDatumCsys) ? OL_ReadDatumCsys(r, shell) : dol6SkipTag(r, false);
    default: return 1;
  }
}

int OL_ReadShell(dol6Reader* r, dglRegion* region) {
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  int32_t n = 0;
  if (dol6OpenRecord(r) < 0 || OL_Count(r, DOL6_TAG_WIREFRAME_COUNT, &n) < 0) return -1;
  // The wireframe numbers are read in any case, to get past them; this only decides whether the
  // shell refers to them.
  const bool wanted = dol6Wants(r, kDol6OutputWireframe | kDol6OutputAnalytical);
  for (int32_t i = 0; i < n; ++i) {
    int32_t wireframe;
    if (OL_Field(r, DOL6_TAG_WIREFRAME, 1, &wireframe, dol6ReadInts) < 0) return -1;
    if (wanted && OL_Reference(r, DOL6_ID_WIREFRAME, wireframe, dol6Token(DOL6_TAG_SHELL), shell) < 0) return -1;
  }
  // The callback gets a token, and taking off the base gives back the tag that OL_ReadShellChild
  // compares.
  int status = dol6ReadChildren(r, [&](int t) { return OL_ReadShellChild(r, shell, t - kDol6TokenBase); });
  // Faces and curve lists were put first as they came: back to file order.
  dglListReverse(&shell->faces);
  dglListReverse(&shell->curveLists);
  return status;
}

int OL_ReadRegion(dol6Reader* r) {
  dglRegion* region = dglRegionCreate();
  // Once the region is in the map, later failures return without freeing it, as the map entry
  // holds it. Only a failed entry leaves it to be freed here.
  if (!OL_Define(r, DOL6_ID_REGION, region)) {
    dglRegionFree(region);
    return dol6Unexpected(r);
  }
  // The table is made once per node and shared by all its regions, so a face id repeated in
  // another region counts as a duplicate.
  if (r->conversion && (r->conversion->flags2 & kFaceIds) && r->node && !r->node->table)
    r->node->table = dpgHashCreate(kFaceIdBuckets, dpgHashPointer, dpgHashPointerCompare);
  if (dol6OpenRecord(r) < 0) return -1;
  int status = dol6ReadChildren(r, [&](int t) { return t == dol6Token(DOL6_TAG_SHELL) ? OL_ReadShell(r, region) : 1; });
  dglListReverse(&region->shells);
  return status;
}

// Takes the next wireframe number and records its edges as references. The list stays without
// edges until the fix-up, so edges may come later in the file than the wireframe that names them.
int OL_ReadWireframe(dol6Reader* r) {
  dglEdgeList* list = dglEdgeListCreate();
  if (!OL_Define(r, DOL6_ID_WIREFRAME, list)) {
    dglEdgeListFree(list);
    return dol6Unexpected(r);
  }
  int32_t n = 0;
  if (dol6OpenRecord(r) < 0 || OL_Count(r, DOL6_TAG_EDGE_COUNT, &n) < 0) return -1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t edge;
    if (OL_Field(r, DOL6_TAG_EDGE, 1, &edge, dol6ReadInts) < 0 ||
        OL_Reference(r, DOL6_ID_EDGE, edge, dol6Token(DOL6_TAG_WIREFRAME), list) < 0)
      return -1;
  }
  return OL_SkipChildren(r);
}

}  // namespace

// The edge is entered in the map before its record is read, so it keeps its number and stays with
// the map when a later step fails.
int dol6ReadEdge(dol6Reader* r) {
  dglEdge* edge = dglEdgeCreate(nullptr);
  dol6IdEntry* e = OL_Define(r, DOL6_ID_EDGE, edge);
  if (!e) {
    dglEdgeFree(edge);
    return dol6Unexpected(r);
  }
  int32_t curve = -1;
  double range[2] = {0, 0};
  int status = dol6OpenRecord(r);
  if (status == 0) status = OL_Field(r, DOL6_TAG_CURVE, 1, &curve, dol6ReadInts);
  if (status == 0) {
    // Section 4 stores the range as doubles under a tag of its own, the other sections as floats.
    status = r->section == 4 ? OL_Field(r, DOL6_TAG_CURVE_RANGE_DOUBLE, 2, range, dol6ReadDoubles)
                             : OL_Field(r, DOL6_TAG_CURVE_RANGE, 2, range, dol6ReadFloatsAsDoubles);
  }
  if (status < 0) return -1;
  // The range waits beside the edge until the edge gets its curve.
  auto* kept = static_cast<dol6EdgeRange*>(dpgMalloc(sizeof(dol6EdgeRange)));
  *kept = {edge, {range[0], range[1]}};
  // The entry owns one kept range at a time, so an earlier one is freed before it is replaced.
  free(e->secondary);
  e->secondary = kept;
  // The referrer is the kept range and not the edge, so whoever resolves the curve finds both the
  // edge and its two limits. Without analytic output the range is still kept, but no curve is
  // asked for.
  if (curve >= 0 && dol6Wants(r, kDol6OutputAnalytical) &&
      OL_Reference(r, DOL6_ID_CURVE, curve, dol6Token(DOL6_TAG_EDGE), kept) < 0)
    return -1;
  status = dol6ReadChildren(r, [&](int t) -> int {
    if (t == dol6Token(DOL6_TAG_ATTRIBUTE_USE)) return dol6ReadAttributeUse(r, &edge->attributes);
    if (t == dol6Token(DOL6_TAG_POLYFORM)) {
      dotPolyform* p = nullptr;
      if (dol6ReadPolyform(r, &p) < 0) return -1;
      if (p) dglEdgeSetPolyform(edge, p);
      return 0;
    }
    return 1;
  });
  return status;
}

// Edges are worth reading only if wireframes, curves or analytic geometry are wanted, since those
// are the outputs that refer to them; otherwise they are skipped whole. Regions are always read.
int dol6ReadTopologySection(dol6Reader* r) {
  return dol6ReadRecords(r, [&](int t) {
    if (t == dol6Token(DOL6_TAG_REGION)) return OL_ReadRegion(r);
    if (t != dol6Token(DOL6_TAG_EDGE)) return 1;
    return dol6Wants(r, kDol6OutputWireframe | kDol6OutputCurve | kDol6OutputAnalytical) ? dol6ReadEdge(r)
                                                                                       : dol6SkipTag(r, false);
  });
}

// Edges here go on with the numbering of section 1, because both sections take their numbers from
// the same counter in the reader.
int dol6ReadWireframeSection(dol6Reader* r) {
  return dol6ReadRecords(r, [&](int t) {
    if (t == dol6Token(DOL6_TAG_WIREFRAME)) return OL_ReadWireframe(r);
    return t == dol6Token(DOL6_TAG_EDGE) ? dol6ReadEdge(r) : 1;
  });
}

// Two backslashes and "S1^2;" become "%+1%-2%#". Outside a fraction "^", ";" and line feeds are
// copied unchanged.
std::string dol6ConvertV6Text(const char* text) {
  std::string out;
  // Inside a stacked fraction: 1 before its "^", 2 after it.
  int fraction = 0;
  // Each test looks at the next character only after the one before it has matched, so a code cut
  // off by the end of the text is never read past its terminator.
  for (const char* p = text; *p;) {
    if (p[0] == '%' && p[1] == '%' && p[2] == 'Z') {
      p += 3;
    } else if (p[0] == '%' && p[1] == '%' && p[2] == 'v') {
      out += "%|";
      p += 3;
    } else if (p[0] == '%' && p[1] == '%' && p[2] == 'S') {
      out += "%1S";
      p += 3;
      // The character after the code is copied without being examined, so a ";" there does not
      // close a fraction. The test covers a text that ends right after the code.
      if (*p) out += *p++;
    } else if (p[0] == '\\' && p[1] == '\\' && p[2] == 'S' && !fraction) {
      out += "%+";
      fraction = 1;
      p += 3;
    } else if (fraction == 1 && *p == '^') {
      out += "%-";
      fraction = 2;
      ++p;
    } else if (fraction == 2 && (*p == ';' || *p == '\n')) {
      out += "%#";
      fraction = 0;
      // The character that ends the fraction is consumed, so a line feed used for this does not
      // appear in the result.
      ++p;
    } else {
      out += *p++;
    }
  }
  // Closes a fraction the text leaves open: two backslashes and "S1" give "%+1%#".
  if (fraction) out += "%#";
  return out;
}
