// Object information: texts, attributes, copies, automatic ids, finders,
// fragments and regions.
#include <cstring>
#include <unordered_set>

#include "engine/document/info/asvalues.h"
#include "engine/document/records/grobject.h"
#include "engine/document/info/tests/infotest.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/strings/ostext.h"

namespace {

// Reads at most 255 characters into the 256-element buffer, which leaves room for the terminator.
// A longer id would come back cut, so this helper suits only the short ids compared here.
std::u16string Id(Handle info) {
  char16_t t[256];
  GetObjectInfoId(t, info, 255);
  return t;
}

// The value is a newly made text handle. The tests pass the result to an add or replace call and
// never dispose of the handle themselves, because from then on it belongs to the object
// information.
ObjectInfoAttribute StringAttr(const char16_t* name, const char16_t* value) {
  ObjectInfoAttribute a{};
  STR_CopyBoundedW(a.name, name, kInfoAttrNameChars);
  a.type = INFOATTR_STRING;
  STR_NewTextHandle(&a.value.h, value);
  return a;
}

}  // namespace

// The default type is kept as a null handle in the header, and the getters supply its text. The
// short form "grobject" and the display form "Graphic Object" must both lead to that null when
// set.
TEST_F(InfoTest, TypeNameStoresNothingForGraphicObject) {
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  char16_t t[256];
  for (const char16_t* given : {u"grobject", u"Graphic Object"}) {
    ASSERT_EQ(SetObjectInfoType(given, info), 0);
    EXPECT_EQ(INFO_Header(info)->type, nullptr) << "stored " << int(given[0]);
    GetObjectInfoType(t, info, 255);
    EXPECT_EQ(Str(t), u"grobject");
    ASSERT_TRUE(GetObjectInfoTypeNameN(info, t));
    EXPECT_EQ(Str(t), u"Graphic Object");
    std::u16string whole;
    ASSERT_TRUE(GetObjectInfoTypeName(info, &whole));
    EXPECT_EQ(whole, u"Graphic Object");
  }
  ASSERT_EQ(SetObjectInfoType(u"grnode", info), 0);
  // The limit counts characters without the terminator: 3 cuts "grnode" to "grn".
  GetObjectInfoType(t, info, 3);
  EXPECT_EQ(Str(t), u"grn");
  EXPECT_EQ(SetObjectInfoType(nullptr, info), -127);
  EXPECT_EQ(SetObjectInfoId(nullptr, u"x"), -127);
  EXPECT_FALSE(GetObjectInfoTypeNameN(nullptr, t));
  // Filled beforehand so that the check below can tell a cleared string from one left untouched
  // when the getter fails.
  std::u16string none = u"kept?";
  EXPECT_FALSE(GetObjectInfoTypeName(nullptr, &none));
  EXPECT_EQ(none, u"");
  DisposeObjectInfo(info);
}

// An id longer than the bounded getter takes: the whole-text getter gives
// every character, the bounded one the first 255. A type's display form
// comes whole too.
TEST_F(InfoTest, WholeTextGettersGiveLongIdsWhole) {
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  std::u16string longId(400, u'i');
  // The last character differs from the rest, so a copy that loses or replaces the end of the text
  // cannot compare equal.
  longId.back() = u'I';
  ASSERT_EQ(SetObjectInfoId(info, longId.c_str()), 0);
  ASSERT_EQ(SetObjectInfoType(u"grnode", info), 0);
  std::u16string type, id;
  ASSERT_TRUE(GetObjectInfoTypeName(info, &type));
  EXPECT_EQ(type, u"grnode");
  CopyObjectInfoId(&id, info);
  EXPECT_EQ(id, longId);
  char16_t shortId[256];
  GetObjectInfoId(shortId, info, 255);
  EXPECT_EQ(Str(shortId), longId.substr(0, 255));
  // The string still holds the 400 characters from the call above, so this shows that a null
  // handle clears the output.
  CopyObjectInfoId(&id, nullptr);
  EXPECT_EQ(id, u"");
  DisposeObjectInfo(info);
}

// Fills nearly every kind of field, makes both sorts of copy, then disposes of the source before
// reading either. The loop checks what both copies carry; the checks after it cover the number
// label and the connection pairs, which only the full copy keeps.
TEST_F(InfoTest, DuplicateIsDeepAndLeavesNumberLabelAndBomPairsToTheFullCopy) {
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfoWithAutoId(&info, 12), 0);
  EXPECT_EQ(Id(info), u"AUTOID_12");
  SetObjectInfoName(info, u"bolt");
  SetObjectInfoScreenTip(info, u"tip");
  SetObjectInfoNumberLabel(info, u"42");
  SetObjectInfoNamespace(u"urn:x", info);
  // The rectangle's values run minY, minX, maxY, maxX, so the maxY read back below is 3, not 4.
  const ObjectViewContext vc{2, {1, 2, 3, 4}};
  SetObjectInfoViewContext(info, &vc);
  const FloatPoint pts[2] = {{0, 0}, {5, 5}};
  ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, kRegionRect, 2, pts), 0);
  ObjectInfoAttribute a = StringAttr(u"content", u"hello");
  ASSERT_EQ(AddObjectInfoAttribute(info, &a), 0);
  Handle link = nullptr;
  STR_NewTextHandle(&link, u"other.cgm#id(a)");
  ASSERT_EQ(AddLinkAttribute(info, link), 0);
  const BomConnection pair{1, 7};
  // Put straight into the header field, so the information owns the block from here on.
  SL_NewHandleFromBytes(sizeof(pair), &INFO_Header(info)->bomConnections, &pair);

  Handle copy = nullptr, full = nullptr;
  ASSERT_EQ(DuplicateObjectInfo(info, &copy), 0);
  ASSERT_EQ(DuplicateObjectInfoFull(info, &full), 0);
  DisposeObjectInfo(info);  // the copies must not share anything with it

  for (Handle c : {copy, full}) {
    char16_t t[2048];
    EXPECT_EQ(Id(c), u"AUTOID_12");
    GetObjectInfoName(t, c, 255);
    EXPECT_EQ(Str(t), u"bolt");
    GetObjectInfoScreenTip(t, c);
    EXPECT_EQ(Str(t), u"tip");
    GetObjectInfoNamespace(t, c, 255);
    EXPECT_EQ(Str(t), u"urn:x");
    ObjectViewContext got;
    ASSERT_TRUE(GetObjectInfoViewContext(c, &got));
    EXPECT_EQ(got.rect.maxY, 3);
    EXPECT_EQ(RegionShapeCount(INFO_Header(c)->region), 1);
    // The two are the "content" text and the link; the lookup below also shows that attribute
    // names match without regard to case.
    ASSERT_EQ(INFO_Header(c)->attributeCount, 2);
    ObjectInfoAttribute found;
    ASSERT_TRUE(FindObjectInfoAttribute(c, u"CONTENT", &found));
    EXPECT_EQ(Str(static_cast<char16_t*>(SL_HandleData(found.value.h))), u"hello");
    EXPECT_EQ(CountObjectInfoLinks(c), 1);
  }
  char16_t label[256];
  GetObjectInfoNumberLabel(label, copy);
  EXPECT_EQ(Str(label), u"");
  EXPECT_EQ(INFO_Header(copy)->bomConnections, nullptr);
  GetObjectInfoNumberLabel(label, full);
  EXPECT_EQ(Str(label), u"42");
  ASSERT_NE(INFO_Header(full)->bomConnections, nullptr);
  DisposeObjectInfo(copy);
  DisposeObjectInfo(full);
}

// The list is built as index 0 "linkuri" (a.cgm), 1 "content", 2 "LinkURI" (b.cgm), and the checks
// below depend on that order.
TEST_F(InfoTest, AttributesByNameTypeAndEmptiness) {
  Handle info = nullptr;
  NewObjectInfo(&info);
  Handle l1 = nullptr, l2 = nullptr;
  STR_NewTextHandle(&l1, u"a.cgm");
  AddLinkAttribute(info, l1);
  ObjectInfoAttribute s = StringAttr(u"content", u"x");
  AddObjectInfoAttribute(info, &s);
  ObjectInfoAttribute upper{};
  STR_CopyBoundedW(upper.name, u"LinkURI", kInfoAttrNameChars);
  upper.type = INFOATTR_LINK;
  STR_NewTextHandle(&l2, u"b.cgm");
  upper.value.h = l2;
  AddObjectInfoAttribute(info, &upper);

  ObjectInfoAttribute got;
  // Links are numbered from 1, so 2 is b.cgm and 3 is past the end. The handle that comes back is
  // the stored one itself, not a copy, so it must not be disposed of here.
  ASSERT_TRUE(GetObjectInfoLink(info, 2, &got));
  EXPECT_EQ(got.value.h, l2);
  EXPECT_FALSE(GetObjectInfoLink(info, 3, &got));
  EXPECT_EQ(CountObjectInfoAttributes(info, u"linkuri"), 2);
  // The ordinal asked for starts at 1 but the answer is an index from 0: the first string
  // attribute stands at index 1.
  EXPECT_EQ(FindNthObjectInfoAttributeOfType(info, INFOATTR_STRING, 1), 1);
  EXPECT_EQ(FindObjectInfoAttributeIndex(info, u"missing"), -1);
  EXPECT_TRUE(HasNonEmptyLink(info));

  // Replacing frees the old value (the sanitizer build would report a leak).
  ObjectInfoAttribute r = StringAttr(u"content", u"y");
  ASSERT_TRUE(ReplaceObjectInfoAttribute(info, u"content", &r));
  ASSERT_TRUE(FindObjectInfoAttribute(info, u"content", &got));
  EXPECT_EQ(Str(static_cast<char16_t*>(SL_HandleData(got.value.h))), u"y");

  // Taking out index 0 moves the others down: "content" goes to 0 and "LinkURI" from 2 to 1, which
  // the last lookup confirms. An index out of range is an error, while a name that is not there
  // counts as success.
  ASSERT_EQ(RemoveObjectInfoAttribute(0, info), 0);
  EXPECT_EQ(RemoveObjectInfoAttribute(5, info), -127);
  EXPECT_EQ(RemoveObjectInfoAttribute(-1, info), -127);
  EXPECT_EQ(RemoveObjectInfoAttributeByName(info, u"nothing"), 0);
  EXPECT_EQ(INFO_Header(info)->attributeCount, 2);
  EXPECT_EQ(FindObjectInfoAttributeIndex(info, u"LINKURI"), 1);
  DisposeObjectInfo(info);

  // Integers and reals count as filled without any block. Data and links with a block of zero
  // bytes are empty, as is a string without a block. A viewport is empty only when it has no
  // block, since a zero-byte one counts as filled. The unknown type 9 is empty.
  struct Case {
    int32_t type;
    int32_t bytes;  // -1: no block
    bool empty;
  } cases[] = {{INFOATTR_INTEGER, -1, false}, {INFOATTR_REAL, -1, false}, {INFOATTR_DATA, 0, true},
               {INFOATTR_DATA, 3, false},     {INFOATTR_STRING, -1, true}, {INFOATTR_LINK, 0, true},
               {INFOATTR_VIEWPORT, -1, true}, {INFOATTR_VIEWPORT, 0, false}, {9, -1, true}};
  for (const Case& c : cases) {
    ObjectInfoAttribute a{};
    a.type = c.type;
    if (c.bytes >= 0) SL_NewHandle(c.bytes, &a.value.h, true);
    EXPECT_EQ(IsObjectInfoAttributeEmpty(&a), c.empty) << "type " << c.type << " bytes " << c.bytes;
    // Only types 3 to 6 have their handle disposed of; for the others null is passed and the value
    // is not read as a handle.
    SL_DisposeHandle(a.type >= 3 && a.type <= 6 ? a.value.h : nullptr);
  }
}

TEST_F(InfoTest, AutomaticIds) {
  Handle info = nullptr;
  NewObjectInfo(&info);
  // Lower case on purpose: the prefix is recognised in either case and written back in capitals,
  // giving "AUTOID_7".
  SetObjectInfoId(info, u"autoid_3");
  ASSERT_EQ(RenumberAutoId(info, 7), 0);
  EXPECT_EQ(Id(info), u"AUTOID_7");
  ASSERT_EQ(ConvertAutoIdToObjId(info), 0);
  EXPECT_EQ(Id(info), u"OBJ_7");
  // After the conversion the id no longer has the automatic prefix, so renumbering reports success
  // and changes nothing.
  ASSERT_EQ(RenumberAutoId(info, 9), 0);
  EXPECT_EQ(Id(info), u"OBJ_7");
  DisposeObjectInfo(info);

  Doc doc;
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  PushObject(&doc->objects.drawing, layer);
  GrObjectHandle a = InfoGroup(u"AUTOID_1", u""), b = InfoGroup(u"AUTOID_1", u""),
                 c = InfoGroup(u"plain", u"");
  AddChildren(layer, a, false);
  AddChildren(layer, b, false);
  AddChildren(layer, c, false);
  // An id that is not automatic is left as it is, and that is a success; only the missing object
  // below is an error.
  EXPECT_EQ(MakeAutoIdUnique(c, doc.get()), 0);
  EXPECT_EQ(Id(OBJ_Info(c)), u"plain");
  EXPECT_EQ(MakeAutoIdUnique(nullptr, doc.get()), -70);
  // Both say AUTOID_1; one other holder is enough to renumber.
  OBJ_Header(a)->id = OBJ_Header(b)->id;
  EXPECT_FALSE(IsObjectInfoIdUnique(b, doc.get()));
  ASSERT_EQ(MakeAutoIdUnique(b, doc.get()), 0);
  EXPECT_TRUE(IsObjectInfoIdUnique(b, doc.get()));
  EXPECT_NE(Id(OBJ_Info(a)), Id(OBJ_Info(b)));
  // The new number is the object's own id from its header, so the expected text is built from that
  // field and not from a fixed number.
  EXPECT_EQ(Id(OBJ_Info(b)),
            u"AUTOID_" + OS_PathFromUtf8(std::to_string(OBJ_Header(b)->id).c_str()));
}

TEST_F(InfoTest, FragmentsAndFinders) {
  // The leading '#' is optional, and a second word after the id, such as "zoom", is dropped. Empty
  // text, a query and an unknown keyword each have their own status.
  struct Case {
    const char16_t* fragment;
    int status;
    const char16_t* id;
    const char16_t* name;
  } cases[] = {
      {u"", -72, u"", u""},
      {u"id(p1)", 0, u"p1", u""},
      {u"#name(Bolt)", 0, u"", u"Bolt"},
      {u"#id(p1, zoom),name(Bolt)", 0, u"p1", u"Bolt"},
      {u"#QorEval(//x)", -60, u"", u""},
      {u"#paragraph(3)", -127, u"", u""},
  };
  for (const Case& c : cases) {
    // Left uninitialised, yet both are compared for the failing fragments too: the parser must
    // write empty texts even when it returns an error.
    char16_t id[256], name[256];
    EXPECT_EQ(ParseObjectFragment(c.fragment, id, name), c.status) << int(c.fragment[0]);
    EXPECT_EQ(Str(id), c.id);
    EXPECT_EQ(Str(name), c.name);
  }

  GrObjectHandle root = NewGroupObject();
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  (void)OBJ_SetFirstChild(root, layer);
  // The tree is root, layer, then g1 holding g2, then g3, so a walk meets g1, g2, g3. The names of
  // g1 and g3 differ from g2's only in the capital, which the name searches below rely on.
  GrObjectHandle g1 = InfoGroup(u"p1", u"Bolt"), g2 = InfoGroup(u"p2", u"bolt"),
                 g3 = InfoGroup(u"p3", u"Bolt");
  AddChildren(layer, g1, false);
  AddChildren(g1, g2, false);  // inside a group: the search descends
  AddChildren(layer, g3, false);
  GrObjectHandle found = nullptr;
  ASSERT_EQ(FindObjectByFragment(&found, root, u"#name(Bolt)"), 0);
  EXPECT_EQ(found, g1);
  ASSERT_EQ(FindObjectByFragment(&found, root, u"#id(p2)"), 0);
  EXPECT_EQ(found, g2);
  // The id is tried first and matches nothing, so the name decides. The match is exact in case:
  // "bolt" passes over g1 and finds the nested g2.
  ASSERT_EQ(FindObjectByFragment(&found, root, u"#id(nothing),name(bolt)"), 0);
  EXPECT_EQ(found, g2);
  // Without a query procedure a query cannot be answered. The result is set to null, although it
  // still held g2 from the search before.
  EXPECT_EQ(FindObjectByFragment(&found, root, u"qoreval(x)"), -60);
  EXPECT_EQ(found, nullptr);
  INFO_SetQueryProc(
      [](GrObjectHandle r, const char16_t*) -> GrObjectHandle { return OBJ_FirstChild(r); });
  ASSERT_EQ(FindObjectByFragment(&found, root, u"qoreval(x)"), 0);
  EXPECT_EQ(found, layer);
  INFO_SetQueryProc(nullptr);
  // The search begins after the object given, so g1 is not found again. "Bolt" skips g2 and
  // reaches g3, while "*" accepts any name and stops at g2. An empty id matches nothing.
  EXPECT_EQ(FindNextObjectByInfoName(layer, u"Bolt", g1), g3);
  EXPECT_EQ(FindNextObjectByInfoName(layer, u"*", g1), g2);
  EXPECT_EQ(FindNextObjectByInfoId(layer, u"", nullptr), nullptr);
  // Gathered in one walk, the ids are those the search finds.
  std::unordered_set<std::u16string> ids;
  CollectObjectInfoIds(layer, &ids);
  // "p4" belongs to no object and "Bolt" is only a name, so neither may appear among the gathered
  // ids.
  for (const char16_t* id : {u"p1", u"p2", u"p3", u"p4", u"Bolt"})
    EXPECT_EQ(ids.count(id) != 0, FindNextObjectByInfoId(layer, id, nullptr) != nullptr) << int(id[1]);
  // Each call adds at most the one object it is given, and the loop does the walking. The layer
  // has no information, which leaves the three groups.
  int32_t counter = 0;
  for (GrObjectHandle o = layer; o; o = NextInTree(o)) CountObjectsWithInfo(o, 0, &counter);
  EXPECT_EQ(counter, 3);
  (void)OBJ_SetFirstChild(root, nullptr);
  // The layer was unhooked from the root just above, so its tree is freed here and the root
  // separately, with nothing freed twice.
  OBJ_DisposeList(&layer);
  OBJ_DisposeList(&root);
}

TEST_F(InfoTest, RegionsKeepTheirShapesValid) {
  Handle region = nullptr;
  ASSERT_EQ(AddRegionShape(&region, kRegionPolygon, 0, nullptr), 0);
  ASSERT_NE(region, nullptr) << "a missing region is made even for no points";
  EXPECT_EQ(RegionShapeCount(region), 0);
  const FloatPoint rect[2] = {{0, 0}, {2, 1}};
  const FloatPoint tri[3] = {{0, 0}, {1, 0}, {0, 1}};
  ASSERT_EQ(AddRegionShape(&region, kRegionRect, 2, rect), 0);
  ASSERT_EQ(AddRegionShape(&region, kRegionPolygon, 3, tri), 0);
  // With a region already there, adding no points succeeds but adds no shape, so the count below
  // stays at the rectangle and the triangle.
  EXPECT_EQ(AddRegionShape(&region, kRegionPolygon, 0, nullptr), 0);
  // Kinds and counts that do not fit are refused and change nothing.
  EXPECT_EQ(AddRegionShape(&region, kRegionRect, 3, tri), -127);
  EXPECT_EQ(AddRegionShape(&region, 5, 3, tri), -127);
  EXPECT_EQ(AddRegionShape(&region, kRegionBezier, 3, tri), -127);
  EXPECT_EQ(RegionShapeCount(region), 2);

  GrObjectHandle g = InfoGroup(u"r", u"");
  // The information now owns the region, and disposing of the group frees it. The local handle
  // still names the same block, which is how the move is seen through it below.
  INFO_Header(OBJ_Info(g))->region = region;
  MoveObjectRegion(g, 10, 20);
  int32_t kind, count;
  const FloatPoint* pts;
  // Shapes are indexed from 0, so 1 is the triangle and 2 is past the end. Its second point (1, 0)
  // moved by (10, 20) is (11, 20).
  ASSERT_TRUE(GetRegionShape(region, 1, &kind, &count, &pts));
  EXPECT_EQ(kind, kRegionPolygon);
  EXPECT_EQ(count, 3);
  EXPECT_FLOAT_EQ(pts[1].x, 11);
  EXPECT_FLOAT_EQ(pts[1].y, 20);
  EXPECT_FALSE(GetRegionShape(region, 2, &kind, &count, &pts));

  const ObjectViewContext vc{2, {0, 0, 10, 10}};
  SetObjectInfoViewContext(OBJ_Info(g), &vc);
  // Moves x by 1 and y by 2: minX goes from 0 to 1 and maxY from 10 to 12.
  MoveObjectViewContext(g, 1, 2);
  FloatBounds zoom;
  GetObjectZoomRect(&zoom, g);
  EXPECT_FLOAT_EQ(zoom.minX, 1);
  EXPECT_FLOAT_EQ(zoom.maxY, 12);
  OBJ_DisposeList(&g);
}

namespace {
// The values as a list of texts.
std::vector<std::u16string> Values(const char16_t* name, GrObjectHandle obj) {
  Handle h = nullptr;
  const int32_t n = GetAppStructureAttributeValues(name, &h, obj);
  std::vector<std::u16string> out;
  const char16_t* p = static_cast<const char16_t*>(SL_HandleData(h));
  for (int32_t i = 0; i < n; ++i) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  SL_DisposeHandle(h);
  return out;
}
using V = std::vector<std::u16string>;
}  // namespace

TEST_F(InfoTest, AppStructureValuesUnderEitherSeparator) {
  // The separator is process-wide: put back the one found, even when a check
  // fails, so later tests in this program see what they would see alone.
  struct Restore {
    char16_t found = STR_GetDecimal();
    ~Restore() { STR_SetDecimal(found); }
  } restore;
  for (char16_t sep : {u'.', u','}) {
    // The expected texts below are the same on both passes: numbers must come out with a point
    // even when the process uses a comma, and the separator must still be set afterwards.
    STR_SetDecimal(sep);
    GrObjectHandle g = InfoGroup(u"g1", u"Bolt");
    Handle info = OBJ_Info(g);
    const FloatPoint rect[2] = {{0, 0}, {2.5f, 1.25f}};
    const FloatPoint tri[3] = {{0, 0}, {1, 0}, {0.125f, 1}};
    AddRegionShape(&INFO_Header(info)->region, kRegionRect, 2, rect);
    AddRegionShape(&INFO_Header(info)->region, kRegionPolygon, 3, tri);
    const ObjectViewContext vc{1, {1, 2, 3.5f, 4}};
    SetObjectInfoViewContext(info, &vc);
    Handle link = nullptr;
    STR_NewTextHandle(&link, u"parts.cgm#id(p1)");
    AddLinkAttribute(info, link);
    // Stored with a capital but asked for as "content" below: stored attributes match without
    // regard to case, unlike the built-in "name".
    ObjectInfoAttribute content = StringAttr(u"Content", u"hex bolt");
    AddObjectInfoAttribute(info, &content);

    EXPECT_EQ(Values(u"screentip", g), V{u""});
    EXPECT_EQ(Values(u"name", g), V{u"Bolt"});
    EXPECT_EQ(Values(u"Name", g), V{}) << "names are case-sensitive";
    // Each shape gives one text: a leading number, 1 for the rectangle and 3 for the polygon, then
    // x and y of each point. The outer parentheses keep the macro from splitting its argument at
    // the comma.
    EXPECT_EQ(Values(u"region", g), (V{u"1 0 0 2.5 1.25", u"3 0 0 1 0 0.125 1"}));
    // The rectangle is stored as minY 1, minX 2, maxY 3.5, maxX 4 but written x first, hence "2 1
    // 4 3.5".
    EXPECT_EQ(Values(u"viewcontext", g), V{u"2 1 4 3.5"}) << "kind 1 still answers its rectangle";
    EXPECT_EQ(Values(u"content", g), V{u"hex bolt"});
    // A link gives three values: the part before the '#', then two that are empty for this link.
    EXPECT_EQ(Values(u"linkuri", g), (V{u"parts.cgm", u"", u""}));
    EXPECT_EQ(Values(u"layername", g), V{}) << "not a layer";
    EXPECT_EQ(Values(u"interactivity", g), V{u"on"});
    EXPECT_EQ(Values(u"visibility", g), V{u""});
    EXPECT_EQ(STR_GetDecimal(), sep);
    OBJ_DisposeList(&g);
  }

  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  STR_CopyBoundedW(OBJ_Rec<GrLayerObject>(layer)->name, u"Parts", kLayerNameChars);
  OBJ_Rec<GrLayerObject>(layer)->locked = 1;
  // The name and lock are already set on the layer, yet nothing is answered until it has an
  // information record.
  EXPECT_EQ(Values(u"layername", layer), V{}) << "no information, no values";
  // Created directly in the layer's own slot, so it goes with the layer when that is disposed of.
  NewObjectInfo(OBJ_ExtraSlot(layer, kObjInfo));
  EXPECT_EQ(Values(u"layername", layer), V{u"Parts"});
  EXPECT_EQ(Values(u"interactivity", layer), V{u"off"});
  OBJ_DisposeList(&layer);
}
