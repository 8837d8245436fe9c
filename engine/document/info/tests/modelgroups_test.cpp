// Organising model groups after a native file is read: pieces of one model
// gathered under one group, numbers made unique, and only the first model
// group measured through its model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/info/modelgroups.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"

namespace {

using ModelGroupTest = DocModelTest;

GrObjectHandle Piece(GrObjectHandle layer, int16_t type, int32_t flags, int32_t number) {
  GrObjectHandle g = NewGroupObject();
  OBJ_Header(g)->type = type;
  OBJ_Rec<GrGroupObject>(g)->containerFlags = flags;
  if (number >= 0) {
    EXPECT_EQ(AttachModelViewState(g, 1), 0);
    MVS_State(OBJ_ModelState(g))->modelNumber = number;
  }
  AddChildren(layer, g, false);
  return g;
}
int32_t Flags(GrObjectHandle g) { return OBJ_Rec<GrGroupObject>(g)->containerFlags; }
int32_t Number(GrObjectHandle g) {
  const ModelViewState* s = MVS_State(OBJ_ModelState(g));
  return s ? s->modelNumber : -1;
}
std::vector<GrObjectHandle> Children(GrObjectHandle g) {
  std::vector<GrObjectHandle> v;
  for (GrObjectHandle c = OBJ_FirstChild(g); c; c = OBJ_Header(c)->next) v.push_back(c);
  return v;
}

TEST_F(ModelGroupTest, PiecesOfOneModelGatherUnderOneGroup) {
  Doc doc;
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  PushObject(&doc->objects.drawing, layer);
  // Two pieces of a referenced model (old number 5) around a plain group,
  // a model of its own data in two pieces (7), a lone model (9), and a
  // nested model that reuses the old number 5 with data of its own.
  GrObjectHandle l1 = Piece(layer, GROBJ_3DGROUP, kContainerLinkedFile | kContainerModelView, 5);
  GrObjectHandle plain = Piece(layer, GROBJ_GROUP, 0, -1);
  GrObjectHandle l2 = Piece(layer, GROBJ_3DGROUP, kContainerLinkedFile | kContainerModelView, 5);
  GrObjectHandle u1 = Piece(layer, GROBJ_3DGROUP, kContainerModelView, 7);
  GrObjectHandle u2 = Piece(layer, GROBJ_3DGROUP, kContainerModelView, 7);
  GrObjectHandle lone = Piece(layer, GROBJ_GROUP, 0, 9);
  GrObjectHandle nest = Piece(layer, GROBJ_GROUP, 0, -1);
  GrObjectHandle inner = NewGroupObject();
  AttachModelViewState(inner, 1);
  MVS_State(OBJ_ModelState(inner))->modelNumber = 5;
  AddChildren(nest, inner, false);

  SetObjectIdsEnabled(false);
  GrObjectHandle first = OrganiseModelGroups(doc.get());
  EXPECT_TRUE(EngineStateFlags & kEngIdsSuspended) << "the id suspension comes back";
  SetObjectIdsEnabled(true);

  const std::vector<GrObjectHandle> top = Children(layer);
  ASSERT_EQ(top.size(), 5u);
  GrObjectHandle g1 = top[0], g2 = top[2];
  EXPECT_EQ(top[1], plain);
  EXPECT_EQ(top[3], lone);
  EXPECT_EQ(top[4], nest);
  EXPECT_EQ(first, g1);

  // The referenced model: a new 3D group holding both pieces as plain
  // groups that keep their states, renumbered from the first free number.
  EXPECT_EQ(OBJ_Type(g1), GROBJ_3DGROUP);
  EXPECT_EQ(Flags(g1), kContainerModelParent | kContainerModelView);
  EXPECT_EQ(Children(g1), (std::vector<GrObjectHandle>{l1, l2}));
  for (GrObjectHandle p : {l1, l2}) {
    EXPECT_EQ(OBJ_Type(p), GROBJ_GROUP);
    EXPECT_EQ(Flags(p), kContainerLinkedFile);
    EXPECT_EQ(Number(p), 1);
  }
  ASSERT_NE(OBJ_Info(g1), nullptr);
  EXPECT_NE(OBJ_Header(g1)->id, 0) << "ids run while the groups are made";
  char16_t id[64];
  GetObjectInfoId(id, OBJ_Info(g1), 64);
  const std::string n = std::to_string(OBJ_Header(g1)->id);
  EXPECT_EQ(std::u16string(id), u"AUTOID_" + std::u16string(n.begin(), n.end()));

  // The model of its own data: the group carries the state, the pieces
  // none; not the first model group, so not measured through its model.
  EXPECT_EQ(Number(g2), 2);
  EXPECT_EQ(Flags(g2), kContainerModelParent);
  EXPECT_EQ(Children(g2), (std::vector<GrObjectHandle>{u1, u2}));
  for (GrObjectHandle p : {u1, u2}) {
    EXPECT_EQ(OBJ_ModelState(p), nullptr);
    EXPECT_EQ(OBJ_Type(p), GROBJ_GROUP);
    EXPECT_EQ(Flags(p), 0);
  }
  // Lone models keep their place and take the next numbers.
  EXPECT_EQ(Number(lone), 3);
  EXPECT_EQ(Flags(lone), kContainerModelParent);
  EXPECT_EQ(Number(inner), 4);
  EXPECT_EQ(Children(nest), (std::vector<GrObjectHandle>{inner}));
}

TEST_F(ModelGroupTest, ARootThatIsA3DGroupIsLeftAlone) {
  Doc doc;
  GrObjectHandle root = NewGroupObject();
  OBJ_Header(root)->type = GROBJ_3DGROUP;
  doc->objects.root = root;
  EXPECT_EQ(OrganiseModelGroups(doc.get()), root);
  doc->objects.root = nullptr;
  OBJ_DisposeList(&root);
  // No models: nothing to return.
  Doc empty;
  PushObject(&empty->objects.drawing, NewObject(0, GROBJ_LAYER));
  EXPECT_EQ(OrganiseModelGroups(empty.get()), nullptr);
}

TEST_F(ModelGroupTest, NewModelGroupsAndMakingOne) {
  Doc doc;
  GrObjectHandle g = nullptr;
  EXPECT_EQ(NewModelGroup(GROBJ_POLYLINE, true, &g), -127);
  EXPECT_EQ(g, nullptr);
  ASSERT_EQ(NewModelGroup(GROBJ_GROUP, false, &g), 0);
  EXPECT_EQ(Flags(g), kContainerModelParent);
  char16_t name[64];
  GetObjectInfoName(name, OBJ_Info(g), 64);
  EXPECT_NE(name[0], 0);
  // Without a number a group is no model group; with one it becomes an
  // editable 3D group measured through its model.
  OBJ_Header(g)->editLock = 1;
  EXPECT_FALSE(MakeModelGroup(g));
  EXPECT_EQ(OBJ_Type(g), GROBJ_GROUP);
  AttachModelViewState(g, 0);
  MVS_State(OBJ_ModelState(g))->modelNumber = 3;
  EXPECT_FALSE(MakeModelGroup(g)) << "no children";
  EXPECT_EQ(OBJ_Type(g), GROBJ_3DGROUP);
  EXPECT_EQ(OBJ_Header(g)->editLock, 0);
  EXPECT_TRUE(Flags(g) & kContainerModelView);
  int32_t number = 0;
  EXPECT_EQ(FindFirstModelGroup(g, &number), g);
  EXPECT_EQ(number, 3);
  OBJ_DisposeList(&g);
}

}  // namespace

namespace {

TEST_F(ModelGroupTest, NumbersHeldInsideAModelAreNotGivenAgain) {
  Doc doc;
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  PushObject(&doc->objects.drawing, layer);
  // Numbers 1 and 3 are taken: the counter starts at 2; the second model
  // would get 3, which a part inside the first model keeps.
  GrObjectHandle a = Piece(layer, GROBJ_GROUP, 0, 1);
  GrObjectHandle b = Piece(layer, GROBJ_GROUP, 0, 7);
  GrObjectHandle part = NewGroupObject();
  AttachModelViewState(part, 1);
  MVS_State(OBJ_ModelState(part))->modelNumber = 3;
  AddChildren(a, part, false);
  OrganiseModelGroups(doc.get());
  EXPECT_EQ(Number(a), 2);
  EXPECT_EQ(Number(part), 3);
  EXPECT_EQ(Number(b), 4);
}

}  // namespace
