// natobjects.h: documents furnished with objects of every kind, for the
// native save and open tests (and the fuzz target's seeds).
#pragma once

#include <cstring>
#include <string>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/records/viewentry.h"
#include "engine/native/filesettings.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace natobj {

// Small builders each return one finished object that stands alone, and AddEveryKind joins their
// results to the standard layer of a document. Image and BezierPath reach the layer inside a
// group, the other objects directly. Callout and ModelGroup also take the document, because they
// work with its styles or its file references. Each builder sets its points, styles and fields
// first and leaves any bounds to the end. The values are fixed and mostly differ from field to
// field, so a value lost or exchanged in a save and open shows.
inline FloatPoint3D P(float x, float y, float z = 0) { return FloatPoint3D{x, y, z}; }

// Information with every part and one attribute of each stored type.
inline Handle FullInfo(const char16_t* id) {
  Handle info = nullptr;
  NewObjectInfo(&info);
  SetObjectInfoType(u"part", info);
  SetObjectInfoId(info, id);
  SetObjectInfoName(info, u"Pump housing");
  SetObjectInfoScreenTip(info, u"tip \u00E9");
  SetObjectInfoNumberLabel(info, u"42");
  const FloatPoint tri[3] = {{0, 0}, {4, 0}, {2, 3}};
  NewRegion(3, &INFO_Header(info)->region, kRegionPolygon, tri);
  const ObjectViewContext view{2, FloatBounds{1, 2, 3, 4}};
  SetObjectInfoViewContext(info, &view);
  INFO_Header(info)->hotspotFlags = 1;
  // Each attribute name is copied with sizeof, so its terminating null goes along: u"count" takes
  // 12 bytes. The type must match the member of value that is filled: i, f or h.
  ObjectInfoAttribute a{};
  std::memcpy(a.name, u"count", sizeof(u"count"));
  a.type = INFOATTR_INTEGER;
  a.value.i = -7;
  AddObjectInfoAttribute(info, &a);
  a = ObjectInfoAttribute{};
  std::memcpy(a.name, u"weight", sizeof(u"weight"));
  a.type = INFOATTR_REAL;
  a.value.f = 2.5f;
  AddObjectInfoAttribute(info, &a);
  a = ObjectInfoAttribute{};
  STR_NewTextHandle(&a.nameSpace, u"http://example.com/ns");
  std::memcpy(a.prefix, u"ex", sizeof(u"ex"));
  std::memcpy(a.name, u"note", sizeof(u"note"));
  a.type = INFOATTR_STRING;
  STR_NewTextHandle(&a.value.h, u"a note");
  AddObjectInfoAttribute(info, &a);
  // Clearing the record between attributes matters most here: without it the blob would carry the
  // namespace handle, the prefix and the text handle of the note.
  a = ObjectInfoAttribute{};
  std::memcpy(a.name, u"blob", sizeof(u"blob"));
  a.type = INFOATTR_DATA;
  const uint8_t bytes[5] = {0, 1, 2, 0xFE, 0xFF};
  SL_NewHandleFromBytes(5, &a.value.h, bytes);
  AddObjectInfoAttribute(info, &a);
  a = ObjectInfoAttribute{};
  std::memcpy(a.name, u"linkuri", sizeof(u"linkuri"));
  a.type = INFOATTR_LINK;
  STR_NewTextHandle(&a.value.h, u"other.cgm#id(part1)");
  AddObjectInfoAttribute(info, &a);
  return info;
}

// A polyline whose second half has another pen, filled, with odd line
// ends and an edit lock.
inline GrObjectHandle TwoPenPolyline() {
  const SegmentStyle a{1, 1, kNoKey}, b{3, 2, 2};
  FloatPoint3D p0 = P(0, 0), p1 = P(10, 0);
  GrObjectHandle o = NewLineObject(&p0, &p1, &a);
  // The assignment inside the argument reuses p1 for each new point. The path runs (0,0), (10,0),
  // (10,10), (0,10), (-5,5), the first two segments with style a and the last two with b.
  InsertPolylinePoint(&(p1 = P(10, 10)), &a, o, 1);
  InsertPolylinePoint(&(p1 = P(0, 10)), &b, o, 2);
  InsertPolylinePoint(&(p1 = P(-5, 5)), &b, o, 3);
  ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1};
  SetFillSpecSolid(OBJ_FillForWrite(o), &red);
  OBJ_Draw(o)->lineEnds[kLineCap] = 2;
  OBJ_Draw(o)->lineEnds[kLineMiter] = 7;
  OBJ_Header(o)->editLock = 1;
  // Bounds are computed only after the last point is in; computed earlier they would miss the
  // point at x = -5.
  RecomputeObjectBounds(o);
  return o;
}

inline GrObjectHandle BezierPath() {
  const SegmentStyle s{2, 1, kNoKey};
  const FloatPoint3D start = P(0, 0), c1 = P(3, 4), c2 = P(6, 4), end = P(9, 0);
  GrObjectHandle o = NewBezierObject(&start, 0, &c1, &c2, &end, &s, 0);
  // A node whose controls lie on its ends, one with only the first control
  // apart, and a straight one.
  FloatPoint3D e2 = P(12, -3), e3 = P(15, 0), k3 = P(13, 2), e4 = P(20, 0);
  // The point arguments are first control, second control and new end. A segment starts where the
  // last one ended, so passing that old end as first control puts the control on the start.
  InsertBezierPoint(o, kAppendIndex, &s, 0, &end, &e2, &e2);
  InsertBezierPoint(o, kAppendIndex, &s, 1, &k3, &e3, &e3);
  // The controls lie on the ends as in the first insertion; what differs is the argument before
  // them, 1 here and 0 there.
  InsertBezierPoint(o, kAppendIndex, &s, 1, &e3, &e4, &e4);
  RecomputeObjectBounds(o);
  return o;
}

// An 8x4 image of the pixel type with a pattern in every pixel; with
// `transparent` its first column is transparent (its alpha, or its table
// entry for indexed maps).
inline GrObjectHandle Image(int pixelType, bool transparent) {
  const FloatPoint3D at = P(30, 40);
  // The size is that of the pixels at 96 to the inch, in millimetres: 4 rows give about 1.06 and 8
  // columns about 2.12. The extent of the rows comes before that of the columns.
  const FloatBounds box{0, 0, 4 * 25.4f / 96, 8 * 25.4f / 96};
  GrObjectHandle o = NewRasterObject(&at, &box, 8, 4, pixelType, 96, 96);
  PixMap pm = OBJ_Rec<GrRasterObject>(o)->pixmap;
  PixMapRecord* r = PM_Record(pm);
  uint8_t* bits = PM_GetPixMapBits(pm);
  // The loop runs over whole rows, padding included, and the sum wraps at 256: y = 3, i = 8 gives
  // 286, stored as 30.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t i = 0; i < r->rowBytes; ++i) bits[y * r->rowBytes + i] = static_cast<uint8_t>(17 * y + 29 * i + 3);
  if (transparent) {
    if (pixelType == kPixelTypeARGB32) {
      // Alpha is the first of a pixel's four bytes, and 255 means transparent, not opaque.
      for (int32_t y = 0; y < 4; ++y) bits[y * r->rowBytes] = 255;
    } else if (r->colorTable) {
      ColorQuad q{};
      // The pattern leaves 3 in bits[0], so entry 3 is the one changed. Reading the entry first
      // keeps its colour and alters only the alpha.
      CT_GetEntryColor(r->colorTable, bits[0], &q);
      q.alpha = 255;
      CT_SetEntryColor(r->colorTable, bits[0], q);
    }
    PM_SetTransparency(pm, kPMTransparencyPerPixel);
  } else if (pixelType == kPixelTypeARGB32) {
    // The pattern also fell on the alpha bytes. They are cleared because the image test compares
    // rows byte for byte, and these bytes mean nothing in an opaque image.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) bits[y * r->rowBytes + 4 * x] = 0;  // the unused alpha
  } else if (pixelType == kPixelTypeRGB16) {
    // The second byte of each pixel is the high one: 0x94 at x = 2 in the first row becomes 0x14.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) bits[y * r->rowBytes + 2 * x + 1] &= 0x7F;  // bit 15 unused
  }
  return o;
}

// A callout of style 1 with a leader and a label.
inline GrObjectHandle Callout(DocumentRecord* doc) {
  GrObjectHandle c = NewCalloutObject(1);
  const SegmentStyle s{1, 1, kNoKey};
  const FloatPoint3D a = P(50, 50), b = P(60, 60);
  GrObjectHandle leader = NewLineObject(&a, &b, &s);
  const FloatPoint3D at = P(61, 61);
  GrObjectHandle label = NewTextObject(&at, nullptr, u"7", nullptr);
  AddChildren(c, leader, false);
  AddChildren(c, label, true);
  auto* r = OBJ_Rec<GrCalloutObject>(c);
  r->shapeKind = 4;
  r->shapeWidth = 12;
  r->margin = 1.5f;
  std::memcpy(r->prefix, u"(", sizeof(u"("));
  // This follows the children and the callout's own values, so that the finished callout is what
  // gets compared with its style. Fields not set here, such as shapeHeight, stay as the style has
  // them.
  StoreCalloutStyleOverrides(c, doc);
  UpdateObjectBounds(c, &doc->tables, 0);
  return c;
}

// A 3D group showing a model file of `modelsFolder`, with an assembly tree,
// node changes, a saved projection and a mesh (a tetrahedron, its last face
// drawn only as edges).
inline GrObjectHandle ModelGroup(DocumentRecord* doc, const std::string& modelsFolder) {
  GrObjectHandle g = NewGroupObject();
  // The object is built as a plain group and keeps that record; only the type makes it a 3D group.
  OBJ_Header(g)->type = GROBJ_3DGROUP;
  OBJ_Rec<GrGroupObject>(g)->containerFlags = kContainerLinkedFile | 0x10;
  FileRecord ref{};
  OS_InitFileRecord(OS_PathFromUtf8((modelsFolder + "/pump.hns").c_str()).c_str(), &ref);
  int32_t key = 0;
  FindOrAddFileReference(&key, &ref, doc, 28);
  // The settings the model was brought in with (a file stores them always).
  FileReferenceEntry* entries = FileReferenceEntries(doc->fileReferences);
  // The reference may have been in the document already, so an entry that has settings keeps them
  // and only one without gets a new block.
  for (int32_t i = 0; i < CountFileReferences(doc->fileReferences); ++i)
    if (entries[i].key == key && !entries[i].settings) OSM_NewPtr(sizeof(FileSettings28), &entries[i].settings);
  AttachModelViewState(g, key);
  ModelViewState* s = MVS_State(OBJ_ModelState(g));
  AssemblyNode root, frame, bolt, cover;
  MakeAssemblyNode(&root, u"pump.hns", true);
  MakeAssemblyNode(&frame, u"frame.asm", false);
  MakeAssemblyNode(&bolt, u"bolt.prt", false);
  MakeAssemblyNode(&cover, u"cover.prt", false);
  bolt.transform.m[12] = 5;
  cover.flags = 3;
  // The tree is joined from the leaf up: frame holds bolt before it goes under root, and root is
  // complete before its bytes are copied to the state. A child added to root after that copy would
  // not reach the stored node, and whatever root refers to is then shared with it, so the local
  // must not be disposed of.
  AddAssemblyChild(&frame, &bolt, false);
  AddAssemblyChild(&root, &frame, false);
  AddAssemblyChild(&root, &cover, false);
  SL_NewHandleFromBytes(sizeof(root), &s->assembly, &root);
  s->modelNumber = 1;
  s->viewKind = 2;
  s->offsetX = 100;
  s->offsetY = 80;
  s->viewCode = 909;
  OSM_NewPtr(sizeof(SavedProjectionView), &s->savedProjection);
  auto* view = reinterpret_cast<SavedProjectionView*>(s->savedProjection);
  std::memcpy(view->name, u"Iso", sizeof(u"Iso"));
  view->angle1 = 30;
  view->angle2 = 330;
  ModelNodeOverride o{};
  o.kind = kOverrideVisibility;
  SL_NewHandle(sizeof(ModelNodePathElement), &o.path, true);
  STR_NewTextHandle(&ModelNodePathElements(o.path)[0].name, u"bolt.prt");
  // Both are 1, in keeping with the tree above, where bolt.prt is the only child of frame.asm.
  ModelNodePathElements(o.path)[0].siblings = ModelNodePathElements(o.path)[0].position = 1;
  AddModelNodeOverride(&s->overrides, &o);

  const SegmentStyle keys{4, 1, kNoKey};
  GrObjectHandle mesh = NewMeshObject(4, 4, &keys);
  MeshHeader* h = OBJ_Rec<GrMeshObject>(mesh)->mesh;
  auto* pts = static_cast<FloatPoint3D*>(SL_HandleData(h->points));
  pts[0] = P(0, 0, 0), pts[1] = P(10, 0, 0), pts[2] = P(0, 10, 0), pts[3] = P(0, 0, 10);
  auto* tri = static_cast<MeshTriangle*>(SL_HandleData(h->triangles));
  // The corners of all four faces run so that the normals point outward: 0, 2, 1 gives a normal
  // along -z, away from the fourth point.
  tri[0] = {{0, 2, 1}, 0};
  tri[1] = {{0, 1, 3}, 0};
  tri[2] = {{0, 3, 2}, 0};
  // The face of kind 2 stands last because the writer puts such triangles after the others; in
  // another place, the order read back would differ from the one built here.
  tri[3] = {{1, 2, 3}, 2};
  OBJ_Rec<GrMeshObject>(mesh)->meshValue = 0.5f;
  RecomputeObjectBounds(mesh);
  const SegmentStyle line{1, 1, kNoKey};
  const FloatPoint3D a = P(0, 0, 0), b = P(5, 5, 5);
  AddChildren(g, NewLineObject(&a, &b, &line), false);
  // The mesh has to be inside a 3D group, since the native writer leaves out a mesh that stands
  // outside one.
  AddChildren(g, mesh, false);
  return g;
}

// Every kind of object on the standard layer of the document.
inline void AddEveryKind(DocumentRecord* doc, const std::string& modelsFolder) {
  // The scope lasts to the end of the function, so the builders that are not handed the document
  // run within it too.
  ObjDocumentScope scope(doc);
  GrObjectHandle layer = GetStandardLayer(doc);
  GrObjectHandle poly = TwoPenPolyline();
  OBJ_SetInfo(poly, FullInfo(u"poly1"));
  const SegmentStyle s{1, 1, kNoKey};
  const FloatPoint3D a = P(0, 20), b = P(5, 25), c = P(20, 20);
  GrObjectHandle line = NewLineObject(&a, &b, &s);
  // The type is set by hand, while poly keeps the one NewLineObject gave it.
  OBJ_Header(line)->type = GROBJ_LINE;
  // A path with a sub-object.
  AddChildren(line, NewLineObject(&b, &c, &s), false);
  // Adding the child is not enough for a path: its header must also be marked as having
  // sub-objects. The group below needs no such mark.
  OBJ_Header(line)->subObjects = 1;
  const FloatPoint3D corners[4] = {P(0, 0), P(4, 0), P(4, 3), P(0, 3)};
  GrObjectHandle rect = NewRectangleObject(corners, 1, kNoKey);
  GrObjectHandle polygon = NewRegularPolygonObject(&c, 6, nullptr, 1, kNoKey, 5, 90, 10);
  const FillKeyPair hatch{1, nullptr};
  SetFillSpecReference(&hatch, OBJ_FillForWrite(polygon), kFillHatching);
  NewFillDefinition(OBJ_FillForWrite(polygon));
  const FloatPoint3D ref = P(2, 3), second = P(4, 5);
  SetFillSpecPoints(&ref, OBJ_FillForWrite(polygon), &second);
  ViewEntry view{};
  // One copy of the current view serves the ellipse and both threads, so all three are built in
  // the same projection.
  CopyProjectionView(doc->viewTable, &view, doc->currentView);
  const FloatPoint3D centre = P(40, 10);
  GrObjectHandle arc = NewEllipseObject(&view, &centre, 1, kNoKey, 6, 60, 15, 10, 200);
  GrObjectHandle thread = NewThreadObject(&view, &centre, 4, 90, 0);
  GrObjectHandle half = NewHalfThreadObject(&view, &centre, 3, 80, 45);
  const FloatPoint3D at = P(5, 60);
  GrObjectHandle text = NewTextObject(&at, nullptr, u"Text \u00E9\u4E2D", nullptr);
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, Image(kPixelTypeARGB32, true), false);
  AddChildren(group, Image(kPixelTypeIndexed, false), false);
  AddChildren(group, BezierPath(), false);
  OBJ_SetInfo(group, FullInfo(u"group1"));
  // The callout and the model group are built in the list itself, before the loop adds anything.
  // The order of the list is the order in which the objects are added to the layer.
  for (GrObjectHandle o : {poly, line, rect, polygon, arc, thread, half, text, group, Callout(doc),
                           ModelGroup(doc, modelsFolder)})
    AddToLayer(layer, o);
  // This waits until every object is on the layer, as bounds taken earlier would leave out those
  // added later.
  UpdateObjectBounds(layer, &doc->tables, 0);
}

}  // namespace natobj
