// Deep copies: a tree owning something of every kind copied, its source
// freed first, the copy still whole (run under ASan); selection copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

std::u16string InfoId(GrObjectHandle o) {
  // The buffer is zeroed and one unit longer than the limit passed, so the returned string always
  // finds a terminator.
  char16_t buf[256] = {};
  GetObjectInfoId(buf, OBJ_Info(o), 255);
  return buf;
}

// Builds a layer holding a polygon, a raster and a group with a mesh and a callout, copies it,
// frees the source and then walks the copy. The walk follows child and next links in the order of
// the AddChildren calls, so a new object must be added to both halves at the same place.
TEST(Duplicate, CopyOfATreeOutlivesItsSource) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  GrObjectHandle layer = MakeLayer(u"Parts");
  Handle info = nullptr;
  // The info carries an automatic id, which is what lets the test expect a new id text in the copy
  // rather than the source's.
  ASSERT_EQ(NewObjectInfoWithAutoId(&info, 1), 0);
  OBJ_SetInfo(layer, info);
  OBJ_Header(layer)->id = NextFreeObjectId(nullptr);

  GrObjectHandle poly = MakePath(GROBJ_POLYGON, P(0, 0), {P(4, 0), P(4, 4), P(0, 0)});
  FillSpec fill;
  InitFillSpec(&fill);
  const FillKeyPair pair = {7, nullptr};
  SetFillSpecReference(&pair, &fill, kFillHatching);
  const FloatPoint3D ref = P(1, 2);
  ASSERT_TRUE(SetFillSpecPoints(&ref, &fill, nullptr));
  SetObjectFillSpec(poly, &fill);
  *OBJ_FillListSlot(poly) = 42;

  const FloatPoint3D pos = P(0, 0);
  const FloatBounds box = {0, 0, 2, 2};
  GrObjectHandle raster = NewRasterObject(&pos, &box, 3, 3, 36, 72, 72);
  const SegmentStyle style = {1, 1, kNoKey};
  GrObjectHandle mesh = NewMeshObject(3, 1, &style);
  ASSERT_TRUE(raster && mesh);
  // A nonzero buffer id on the source, like the 42 in the fill list slot above, makes the later
  // checks for 0 prove that the copy does not inherit it.
  OBJ_Rec<GrMeshObject>(mesh)->vertexBufferId = 9;
  auto* pts = static_cast<FloatPoint3D*>(SL_HandleData(OBJ_Rec<GrMeshObject>(mesh)->mesh->points));
  // The third vertex gets a z unlike the others, so reading 7 from the copy shows that the point
  // data itself came across.
  pts[2] = P(5, 6, 7);
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, mesh, false);
  // A callout owns its tab stops: the copy must own its own.
  GrObjectHandle callout = NewCalloutObject(0);
  ASSERT_TRUE(callout);
  Handle tabs = nullptr;
  ASSERT_EQ(SL_NewHandle(2 * sizeof(TabStop), &tabs, true), 0);
  // The second stop is set, not the first, so that a copy of only one element would be noticed.
  static_cast<TabStop*>(SL_HandleData(tabs))[1].position = 36;
  // The callout takes over the handle, so the test never frees it directly; it goes with the
  // layer.
  OBJ_Rec<GrCalloutObject>(callout)->text.styleInfo.tabStops = tabs;
  AddChildren(group, callout, false);
  AddChildren(layer, poly, false);
  AddChildren(layer, raster, false);
  AddChildren(layer, group, false);

  GrObjectHandle copy = nullptr;
  ASSERT_EQ(DuplicateObject(layer, &copy), 0);
  ASSERT_TRUE(copy);
  // Both ids are compared while the source still exists, since the layer's header is gone after
  // the dispose below.
  const int32_t copyId = OBJ_Header(copy)->id;
  EXPECT_NE(copyId, OBJ_Header(layer)->id);
  // The info text must follow the copy's own object id: id 12 would read AUTOID_12. The lambda
  // widens the digits one by one because std::to_string gives a narrow string.
  EXPECT_EQ(InfoId(copy), u"AUTOID_" + [&] {
    std::u16string s;
    for (char c : std::to_string(copyId)) s += char16_t(c);
    return s;
  }());
  // Ten bytes are the five UTF-16 units of the name; the terminator is not compared.
  EXPECT_EQ(std::memcmp(OBJ_Rec<GrLayerObject>(copy)->name, u"Parts", 10), 0);
  OBJ_DisposeList(&layer);  // the source goes first

  GrObjectHandle cpoly = OBJ_FirstChild(copy);
  ASSERT_EQ(OBJ_Type(cpoly), GROBJ_POLYGON);
  // A parent link copied as it stood would point at the freed layer.
  EXPECT_EQ(OBJ_Header(cpoly)->parent, copy);
  ASSERT_NE(OBJ_FillListSlot(cpoly), nullptr);
  // The source held 42 here; the slot belongs to one object and starts again at 0 in the copy.
  EXPECT_EQ(*OBJ_FillListSlot(cpoly), 0);
  FloatPoint3D second, gotRef;
  FillSpec cf;
  ASSERT_TRUE(GetObjectFillSpec(cpoly, &cf));
  ASSERT_TRUE(GetFillSpecPoints(&cf, &second, &gotRef));
  EXPECT_FLOAT_EQ(gotRef.y, 2);
  GrObjectHandle craster = OBJ_Header(cpoly)->next;
  ASSERT_EQ(OBJ_Type(craster), GROBJ_RASTER);
  ColorQuad q;
  // Only the status is checked: the pixel (1, 1) of the 3 by 3 raster must be readable, whatever
  // its colour.
  EXPECT_EQ(PM_GetPixelColor({1, 1}, &q, OBJ_Rec<GrRasterObject>(craster)->pixmap), 0);
  GrObjectHandle cgroup = OBJ_Header(craster)->next;
  GrObjectHandle cmesh = OBJ_FirstChild(cgroup);
  ASSERT_EQ(OBJ_Type(cmesh), GROBJ_MESH);
  EXPECT_EQ(OBJ_Rec<GrMeshObject>(cmesh)->vertexBufferId, 0);
  auto* cpts = static_cast<FloatPoint3D*>(SL_HandleData(OBJ_Rec<GrMeshObject>(cmesh)->mesh->points));
  EXPECT_FLOAT_EQ(cpts[2].z, 7);
  GrObjectHandle ccallout = OBJ_Header(cmesh)->next;
  ASSERT_EQ(OBJ_Type(ccallout), GROBJ_CALLOUT);
  Handle ctabs = OBJ_Rec<GrCalloutObject>(ccallout)->text.styleInfo.tabStops;
  ASSERT_TRUE(ctabs);
  // The size is checked before the second stop is read, and the handle must still be alive
  // although the source callout is gone.
  EXPECT_EQ(SL_GetHandleSize(ctabs), int32_t(2 * sizeof(TabStop)));
  EXPECT_FLOAT_EQ(static_cast<TabStop*>(SL_HandleData(ctabs))[1].position, 36);
  OBJ_DisposeList(&copy);
}

TEST(Duplicate, DeletedSourceGivesNothing) {
  GrObjectHandle a = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 1)});
  OBJ_Header(a)->state = kObjDeleted;
  // Starts as a non-null dummy that is never followed, so the null check below proves that
  // DuplicateObject writes the result even when it copies nothing.
  GrObjectHandle copy = reinterpret_cast<GrObjectHandle>(&a);
  EXPECT_EQ(DuplicateObject(a, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  OBJ_DisposeList(&a);
}

TEST(Duplicate, SelectedCopies) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  // A polyline of four segments whose second and third segments are selected.
  GrObjectHandle line = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0), P(4, 0)});
  // Segment indices count from 0, so 1 and 2 run from x 1 to 2 and from 2 to 3.
  OBJ_SetSegSelected(line, 1, 1);
  OBJ_SetSegSelected(line, 2, 1);
  // The object's own selection state is set to match its segments, as the group's is to match its
  // selected child.
  OBJ_SetSelection(line, kSelPoints);
  // A group whose only selected child is a line; a locked selected object.
  GrObjectHandle group = NewGroupObject();
  GrObjectHandle inner = MakePath(GROBJ_LINE, P(5, 5), {P(6, 6)});
  GrObjectHandle other = MakePath(GROBJ_LINE, P(7, 7), {P(8, 8)});
  AddChildren(group, inner, false);
  AddChildren(group, other, false);
  OBJ_SetSelection(inner, kSelSelected);
  OBJ_SetSelection(group, kSelChildren);
  GrObjectHandle locked = MakePath(GROBJ_LINE, P(9, 9), {P(10, 10)});
  // Selected but locked: the first copy below must leave it out, the second must include it.
  OBJ_Header(locked)->editLock = 1;
  OBJ_SetSelection(locked, kSelSelected);
  GrObjectHandle list = nullptr;
  AppendObjects(&list, line, nullptr, false);
  AppendObjects(&list, group, nullptr, false);
  AppendObjects(&list, locked, nullptr, false);

  GrObjectHandle out = nullptr;
  ASSERT_EQ(CopyObjectList(list, &out, true, false), 0);
  std::vector<GrObjectHandle> got;
  for (GrObjectHandle h = out; h; h = OBJ_Header(h)->next) got.push_back(h);
  // Two of three: the locked line is missing, and the group is represented by its one selected
  // child.
  ASSERT_EQ(got.size(), 2u);
  // The polyline of the selected segments only.
  EXPECT_EQ(OBJ_Type(got[0]), GROBJ_POLYLINE);
  // The start plus each segment's end, so two copied segments give the three values 1, 2, 3.
  std::vector<float> xs = {OBJ_PathStart(got[0]).x};
  for (int32_t i = 0; i < OBJ_PointCount(got[0]); ++i) xs.push_back(OBJ_PathEnd(got[0], i).x);
  EXPECT_EQ(xs, (std::vector<float>{1, 2, 3}));
  // The line of the group, without the group.
  EXPECT_EQ(OBJ_Type(got[1]), GROBJ_LINE);
  EXPECT_FLOAT_EQ(OBJ_PathStart(got[1]).x, 5);
  // Lifted out of its group, the copy is a top-level object and must not point back to the source
  // group.
  EXPECT_EQ(OBJ_Header(got[1])->parent, nullptr);
  // The copied segments must not be left counted as selected points in the document.
  EXPECT_EQ(doc.objects.pointSelectedCount, 0);
  // The source is untouched.
  EXPECT_EQ(OBJ_PointCount(line), 4);
  OBJ_DisposeList(&out);

  // With the two flags swapped, selection and lock no longer filter: line, group and locked line
  // all come across. The count is of top-level objects, so the group is one whatever it holds.
  ASSERT_EQ(CopyObjectList(list, &out, false, true), 0);
  int n = 0;
  for (GrObjectHandle h = out; h; h = OBJ_Header(h)->next) ++n;
  EXPECT_EQ(n, 3);
  OBJ_DisposeList(&out);
  OBJ_DisposeList(&list);
}

}  // namespace
