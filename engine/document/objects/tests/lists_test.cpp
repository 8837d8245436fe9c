// Object lists, ids and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "platform/tick/ptick.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

GrObjectHandle Group() { return NewObject(0, GROBJ_GROUP); }

std::vector<GrObjectHandle> Chain(GrObjectHandle first) {
  std::vector<GrObjectHandle> v;
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    if (OBJ_Header(p)->next) EXPECT_EQ(OBJ_Header(OBJ_Header(p)->next)->previous, p);
    v.push_back(p);
  }
  return v;
}

TEST(GrList, UnlinkFirstChildMovesOwnersLink) {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle a = Group(), b = Group(), c = Group();
  AddChildren(layer, a, false);
  AddChildren(layer, b, false);
  AddChildren(layer, c, false);
  EXPECT_EQ(Chain(OBJ_FirstChild(layer)), (std::vector<GrObjectHandle>{a, b, c}));
  UnlinkObject(nullptr, a);
  EXPECT_EQ(OBJ_FirstChild(layer), b);
  EXPECT_EQ(OBJ_Header(b)->previous, nullptr);
  EXPECT_EQ(OBJ_Header(a)->parent, nullptr);
  UnlinkObject(nullptr, c);
  EXPECT_EQ(Chain(OBJ_FirstChild(layer)), (std::vector<GrObjectHandle>{b}));
  OBJ_DisposeList(&a);
  OBJ_DisposeList(&c);
  OBJ_DisposeList(&layer);
}

TEST(GrList, ReversingATreeReversesEveryList) {
  // Three objects whose second has two children: third, second, first, and
  // the children reversed too.
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle a = Group(), b = Group(), c = Group(), b1 = Group(), b2 = Group();
  AddChildren(layer, a, false);
  AddChildren(layer, b, false);
  AddChildren(layer, c, false);
  AddChildren(b, b1, false);
  AddChildren(b, b2, false);
  GrObjectHandle head = OBJ_FirstChild(layer);
  ReverseObjectTree(&head);
  (void)OBJ_SetFirstChild(layer, head);
  EXPECT_EQ(Chain(head), (std::vector<GrObjectHandle>{c, b, a}));
  EXPECT_EQ(OBJ_Header(c)->previous, nullptr);
  EXPECT_EQ(Chain(OBJ_FirstChild(b)), (std::vector<GrObjectHandle>{b2, b1}));
  EXPECT_EQ(OBJ_Header(b2)->parent, b);
  GrObjectHandle none = nullptr;
  ReverseObjectTree(&none);
  EXPECT_EQ(none, nullptr);
  OBJ_DisposeList(&layer);
}

TEST(GrList, ReleasingClippedChildrenMovesThemSelectedToTheLayersFront) {
  // A layer holding a, then a clip rectangle with two children inside a
  // group: the children end up first in the layer, selected, in their
  // order; the rectangle keeps neither children nor its clipping flag.
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle a = Group(), group = Group();
  GrObjectHandle clip = MakePath(GROBJ_RECTANGLE, P(0, 0), {P(10, 0), P(10, 10), P(0, 10), P(0, 0)});
  GrObjectHandle k1 = MakePath(GROBJ_POLYLINE, P(50, 50), {P(60, 70)}), k2 = Group();
  AddChildren(layer, a, false);
  AddChildren(layer, group, false);
  AddChildren(group, clip, false);
  AddChildren(clip, k1, false);
  AddChildren(clip, k2, false);
  OBJ_Header(clip)->subObjects = 1;
  OBJ_SetSelection(clip, kSelSelected);
  RecomputeObjectBounds(layer);
  ReleaseClippedChildren(clip);
  EXPECT_EQ(Chain(OBJ_FirstChild(layer)), (std::vector<GrObjectHandle>{k1, k2, a, group}));
  EXPECT_EQ(OBJ_Header(k1)->parent, layer);
  EXPECT_EQ(OBJ_Header(k2)->parent, layer);
  EXPECT_EQ(OBJ_Selection(k1) & kSelSelectedMask, kSelSelected);
  EXPECT_EQ(OBJ_Selection(k2) & kSelSelectedMask, kSelSelected);
  EXPECT_EQ(OBJ_Selection(clip), 0);
  EXPECT_EQ(OBJ_FirstChild(clip), nullptr);
  EXPECT_EQ(OBJ_Header(clip)->subObjects, 0);
  // The layer's box takes in the released child.
  EXPECT_GE(OBJ_Bounds(layer).maxX, 60);
  // Without children, or outside any layer, nothing changes.
  OBJ_Header(clip)->subObjects = 1;
  ReleaseClippedChildren(clip);
  EXPECT_EQ(OBJ_Header(clip)->subObjects, 1);
  GrObjectHandle stray = Group(), kid = Group();
  AddChildren(stray, kid, false);
  OBJ_Header(stray)->subObjects = 1;
  ReleaseClippedChildren(stray);
  EXPECT_EQ(OBJ_FirstChild(stray), kid);
  EXPECT_EQ(OBJ_Header(stray)->subObjects, 1);
  OBJ_DisposeList(&stray);
  OBJ_DisposeList(&layer);
}

TEST(GrList, AppendInsertReplace) {
  GrObjectHandle owner = Group(), other = Group();
  GrObjectHandle a = Group(), b = Group(), c = Group(), d = Group();
  OBJ_Header(c)->parent = other;
  GrObjectHandle head = nullptr;
  AppendObjects(&head, a, owner, false);
  AppendObjects(&head, c, OBJ_KeepParents(), false);
  EXPECT_EQ(OBJ_Header(a)->parent, owner);
  EXPECT_EQ(OBJ_Header(c)->parent, other);  // parent -1 keeps the chain's parents
  AppendObjects(&head, b, owner, true);
  EXPECT_EQ(Chain(head), (std::vector<GrObjectHandle>{b, a, c}));

  // A member not in the list counts as the first: the chain is prepended.
  InsertObjectsBefore(&head, d, owner);
  EXPECT_EQ(Chain(head), (std::vector<GrObjectHandle>{d, b, a, c}));
  UnlinkObject(&head, d);
  EXPECT_EQ(head, b);
  InsertObjectsBefore(&head, d, a);
  EXPECT_EQ(Chain(head), (std::vector<GrObjectHandle>{b, d, a, c}));
  EXPECT_EQ(OBJ_Header(d)->parent, OBJ_Header(a)->parent);

  GrObjectHandle e = Group(), kid = Group();
  AddChildren(e, kid, false);
  ReplaceObject(&head, e, b);
  EXPECT_EQ(Chain(head), (std::vector<GrObjectHandle>{e, d, a, c}));
  EXPECT_EQ(OBJ_Header(kid)->parent, e);
  EXPECT_EQ(OBJ_Header(b)->next, nullptr);
  EXPECT_TRUE(IsInSiblingList(head, c));
  EXPECT_FALSE(IsInSiblingList(head, b));
  OBJ_DisposeList(&head);
  OBJ_DisposeList(&b);
  OBJ_DisposeList(&owner);
  OBJ_DisposeList(&other);
}

TEST(GrIds, CountedPerDocument) {
  FakeDocProcs procs;
  FakeDoc one, two;
  GrObjectHandle layer = MakeLayer(u"L");
  OBJ_Header(layer)->id = 41;
  one.objects.drawing = layer;
  {
    ObjDocumentScope scope(one.doc());
    EXPECT_EQ(NextFreeObjectId(nullptr), 42);
    EXPECT_EQ(NextFreeObjectId(nullptr), 43);
    GrObjectHandle g = Group();  // a new object takes its id from the current document
    EXPECT_EQ(OBJ_Header(g)->id, 44);
    AddChildren(layer, g, false);
    // The second document starts its own count, explicitly or through a scope.
    EXPECT_EQ(NextFreeObjectId(two.doc()), 1);
    ObjDocumentScope inner(two.doc());
    EXPECT_EQ(NextFreeObjectId(nullptr), 2);
  }
  // After the counter runs out, the lowest id from 1 that no object holds.
  OBJ_Header(layer)->id = 1;
  GrObjectHandle g2 = Group();
  OBJ_Header(g2)->id = 3;
  AddChildren(layer, g2, false);
  one.objects.idCounter = 0xFFFFFFFFu;
  EXPECT_EQ(NextFreeObjectId(one.doc()), 2);
  OBJ_Header(OBJ_FirstChild(layer))->id = 2;
  EXPECT_EQ(NextFreeObjectId(one.doc()), 4);
  ResetObjectIdCounter(one.doc());
  EXPECT_EQ(NextFreeObjectId(one.doc()), 4);
  OBJ_DisposeList(&layer);
}

TEST(GrIds, SuspendedAndRepaired) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  SetObjectIdsEnabled(false);
  GrObjectHandle a = Group(), b = Group();
  SetObjectIdsEnabled(true);
  EXPECT_EQ(OBJ_Header(a)->id, 0);
  AddChildren(a, b, false);
  AssignMissingIds(nullptr, a);
  EXPECT_NE(OBJ_Header(a)->id, 0);
  EXPECT_NE(OBJ_Header(b)->id, OBJ_Header(a)->id);

  // Two objects with id 7: the first one in depth-first order is renumbered.
  GrObjectHandle c = Group(), d = Group();
  AddChildren(b, c, false);
  AppendObjects(&a, d, nullptr, false);
  OBJ_Header(c)->id = 7;
  OBJ_Header(d)->id = 7;
  OBJ_Header(b)->id = -1;
  EXPECT_EQ(MakeObjectIdsUnique(a, nullptr), 0);
  EXPECT_NE(OBJ_Header(c)->id, 7);
  EXPECT_EQ(OBJ_Header(d)->id, 7);
  EXPECT_EQ(OBJ_Header(b)->id, 0);
  EXPECT_EQ(FindObjectById(a, 7), d);
  EXPECT_EQ(HighestObjectId(a, 0), 7u);
  EXPECT_EQ(HighestObjectId(a, 9), 9u);
  // Depth-first order: a, b, c, then d.
  EXPECT_EQ(NextInTree(a), b);
  EXPECT_EQ(NextInTree(b), c);
  EXPECT_EQ(NextInTree(c), d);
  EXPECT_EQ(NextInTree(d), nullptr);
  OBJ_DisposeList(&a);
}

// Records which services deletion asks for, in order.
std::vector<std::string> gCalls;
ObjectHooks RecordingHooks() {
  ObjectHooks h = *OBJ_GetHooks();
  h.selectObject = [](GrObjectHandle, int32_t, bool, int32_t) { gCalls.push_back("select"); };
  h.removeFromBomItems = [](GrObjectHandle) { gCalls.push_back("bom"); };
  h.disposeInfo = [](Handle info) {
    gCalls.push_back("info");
    SL_DisposeHandle(info);
  };
  h.disposeSequences = [](GrObjectHandle o) {
    gCalls.push_back("sequences");
    SL_DisposeHandle(OBJ_Sequences(o));
  };
  h.disposeModelState = [](Handle s) {
    gCalls.push_back("model");
    SL_DisposeHandle(s);
  };
  h.releaseDisplayLists = [](GrObjectHandle) { gCalls.push_back("lists"); };
  return h;
}

TEST(GrDelete, FreesEverythingInOrderAndLeavesNoHandles) {
  const int32_t start = SL_CountHandlesInUse();
  {
    ObjHooksScope hooks(RecordingHooks());
    GrObjectHandle g = Group();
    SL_NewHandle(8, OBJ_ExtraSlot(g, kObjInfo), true);
    SL_NewHandle(8, OBJ_ExtraSlot(g, kObjSequences), true);
    SL_NewHandle(8, OBJ_ExtraSlot(g, kObjModelState), true);
    gCalls.clear();
    DeleteObject(&g, nullptr, false);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"select", "bom", "info", "sequences", "model", "lists"}));
  }
  // One object of every type with what it owns, in a tree, then torn down.
  GrObjectHandle layer = MakeLayer(u"L");
  FloatPoint3D c = P(0, 0), e = P(10, 0);
  FloatPoint3D corners[4] = {P(0, 0), P(1, 0), P(1, 1), P(0, 1)};
  FloatBounds box = {0, 0, 10, 20};
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, NewLineObject(&c, &e, nullptr), false);
  GrObjectHandle rect = NewRectangleObject(corners, 1, kNoKey);
  OBJ_FillForWrite(rect)->kind = kFillHatching;  // a fill owns its definition
  SL_NewHandle(sizeof(FillDefinition), &OBJ_FillForWrite(rect)->definition, true);
  AddChildren(group, rect, false);
  AddChildren(layer, group, false);
  AddChildren(layer, NewRegularPolygonObject(&c, 6, nullptr, 1, kNoKey, 5, 90, 0), false);
  AddChildren(layer, NewEllipseObject(nullptr, &c, 1, kNoKey, 5, 90, 0, 0, 360), false);
  AddChildren(layer, NewThreadObject(nullptr, &c, 5, 90, 0), false);
  AddChildren(layer, NewHalfThreadObject(nullptr, &c, 5, 90, 0), false);
  AddChildren(layer, NewBezierObject(&c, 0, &c, &e, &e, nullptr, kBezierDecide), false);
  AddChildren(layer, NewMeshObject(4, 2, nullptr), false);
  AddChildren(layer, NewTextObject(&c, &box, u"Label", nullptr), false);
  AddChildren(layer, NewRasterObject(&c, &box, 4, 3, kPixelTypeRGB24, 72, 72), false);
  AddChildren(layer, NewCalloutObject(1), false);
  GrObjectHandle node = NewInfoNodeObject();
  Handle chars = nullptr;
  SL_NewHandle(10, &chars, true);
  OBJ_Rec<GrInfoNodeObject>(node)->text = chars;
  AddChildren(layer, node, false);
  GrObjectHandle placed = NewObject(0, GROBJ_PLACEDFILE);
  AddChildren(layer, placed, false);
  for (GrObjectHandle p = OBJ_FirstChild(layer); p; p = OBJ_Header(p)->next) {
    EXPECT_EQ(OBJ_Header(p)->parent, layer);
  }
  EXPECT_GT(SL_CountHandlesInUse(), start + 14);
  OBJ_DisposeList(&layer);
  EXPECT_EQ(SL_CountHandlesInUse(), start);
}

TEST(GrDelete, SelectedOnlyEntersPartlySelectedGroups) {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle group = Group(), keep = Group(), gone = Group(), outside = Group();
  AddChildren(group, keep, false);
  AddChildren(group, gone, false);
  AddChildren(layer, group, false);
  AddChildren(layer, outside, false);
  OBJ_SetSelection(group, kSelChildren);
  OBJ_SetSelection(gone, kSelSelectedAlt);
  GrObjectHandle head = OBJ_FirstChild(layer);
  DeleteObjectList(&head, true, false, false);
  (void)OBJ_SetFirstChild(layer, head);
  EXPECT_EQ(Chain(OBJ_FirstChild(layer)), (std::vector<GrObjectHandle>{group, outside}));
  EXPECT_EQ(Chain(OBJ_FirstChild(group)), (std::vector<GrObjectHandle>{keep}));
  EXPECT_EQ(EngineStateFlags & kEngDeletingList, 0);  // restored after the list
  OBJ_DisposeList(&layer);
}

TEST(GrDelete, SelectedPointsCutThePath) {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle path =
      MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0), P(2, 0), P(3, 0), P(4, 0), P(5, 0), P(6, 0)});
  AddChildren(layer, path, false);
  OBJ_SetSegSelected(path, 2, 1);  // P3
  OBJ_SetSegSelected(path, 3, 1);  // P4
  OBJ_SetSelection(path, kSelPoints);
  GrObjectHandle head = OBJ_FirstChild(layer);
  GrObjectHandle var = path;
  DeleteSelectedPoints(&var, &head);
  (void)OBJ_SetFirstChild(layer, head);
  const auto members = Chain(head);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1], path);
  EXPECT_EQ(OBJ_PointCount(path), 2);  // P0-P1-P2
  EXPECT_EQ(OBJ_PathEnd(path, 1).x, 2);
  GrObjectHandle cut = members[0];     // P4-P5-P6, in front, same parent
  EXPECT_EQ(OBJ_PathStart(cut).x, 4);
  EXPECT_EQ(OBJ_PointCount(cut), 2);
  EXPECT_EQ(OBJ_Header(cut)->parent, layer);
  EXPECT_EQ(OBJ_Selection(path) & kSelPoints, 0);
  OBJ_DisposeList(&layer);
}

TEST(GrDelete, EmptyGroupsByKeepRule) {
  FakeDocProcs procs;
  FakeDoc doc;
  struct Row {
    int16_t type;
    int32_t flags;
    bool kept;
  } rows[] = {{GROBJ_GROUP, 0, false}, {GROBJ_GROUP, 0x2, false}, {GROBJ_GROUP, 0x18, true},
              {GROBJ_GROUP, 0x10, false}, {GROBJ_3DGROUP, 0xA, true}, {GROBJ_3DGROUP, 0x8, false}};
  GrObjectHandle layer = MakeLayer(u"L");
  doc.objects.drawing = layer;
  std::vector<int32_t> keptIds;
  for (const Row& r : rows) {
    GrObjectHandle g = Group();
    OBJ_Header(g)->type = r.type;
    OBJ_Rec<GrGroupObject>(g)->containerFlags = r.flags;
    // Each inside a plain group, which becomes empty in turn when its child goes.
    GrObjectHandle outer = Group();
    AddChildren(outer, g, false);
    AddChildren(layer, outer, false);
    if (r.kept) keptIds.push_back(OBJ_Header(g)->id);
  }
  DeleteEmptyGroups(doc.doc());
  std::vector<int32_t> left;
  for (GrObjectHandle p = OBJ_FirstChild(layer); p; p = OBJ_Header(p)->next) {
    ASSERT_NE(OBJ_FirstChild(p), nullptr);
    left.push_back(OBJ_Header(OBJ_FirstChild(p))->id);
  }
  EXPECT_EQ(left, keptIds);
  OBJ_DisposeList(&layer);
}

}  // namespace

namespace {

int gCalloutFrees = 0;

TEST(GrDelete, ACalloutsItemGoesThroughTheHooks) {
  ObjectHooks hooks{};
  hooks.freeCalloutItem = [](GrObjectHandle o) {
    EXPECT_EQ(OBJ_Rec<GrCalloutObject>(o)->bomItemId, 12);
    ++gCalloutFrees;
  };
  {
    ObjHooksScope scope(hooks);
    GrObjectHandle c = NewCalloutObject(2);
    OBJ_Rec<GrCalloutObject>(c)->bomItemId = 12;
    DeleteObject(&c, nullptr, false);
    EXPECT_EQ(gCalloutFrees, 1);
  }
  GrObjectHandle c = NewCalloutObject(2);
  DeleteObject(&c, nullptr, false);
  EXPECT_EQ(gCalloutFrees, 1);
}

}  // namespace

namespace {

// A layer of three groups (ids 1-3) whose second holds two (ids 4, 5), the
// first of those one more (6).
GrObjectHandle SmallTree() {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle g[6];
  for (int i = 0; i < 6; ++i) {
    g[i] = Group();
    OBJ_Header(g[i])->id = i + 1;
  }
  for (int i : {0, 1, 2}) AddChildren(layer, g[i], false);
  AddChildren(g[1], g[3], false);
  AddChildren(g[1], g[4], false);
  AddChildren(g[3], g[5], false);
  return layer;
}

std::vector<int32_t> gFreed;

}  // namespace

TEST(GrDelete, WholeTreeMeetsTheHooksOfDeletionInItsOrder) {
  // The same tree freed member by member and whole: the same hooks for the
  // same objects in the same order, nothing left, and the owner that named
  // the list names none.
  ObjectHooks h = RecordingHooks();
  h.selectObject = [](GrObjectHandle o, int32_t, bool, int32_t) {
    gCalls.push_back("select");
    gFreed.push_back(OBJ_Header(o)->id);
  };
  ObjHooksScope hooks(h);
  std::vector<std::string> calls[2];
  std::vector<int32_t> freed[2];
  const int32_t start = SL_CountHandlesInUse();
  for (int whole = 0; whole < 2; ++whole) {
    GrObjectHandle layer = SmallTree();
    SL_NewHandle(8, OBJ_ExtraSlot(OBJ_FirstChild(layer), kObjInfo), true);
    gCalls.clear();
    gFreed.clear();
    GrObjectHandle head = OBJ_FirstChild(layer);
    if (whole) OBJ_DisposeWholeTree(&head);
    else OBJ_DisposeList(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(OBJ_FirstChild(layer), nullptr);
    EXPECT_EQ(EngineStateFlags & kEngDeletingList, 0);
    calls[whole] = gCalls;
    freed[whole] = gFreed;
    OBJ_DisposeWholeTree(&layer);
    EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(SL_CountHandlesInUse(), start);
  }
  EXPECT_EQ(freed[0], (std::vector<int32_t>{1, 6, 4, 5, 2, 3}));
  EXPECT_EQ(freed[1], freed[0]);
  EXPECT_EQ(calls[1], calls[0]);
}

TEST(GrList, LayerKeepsItsLastMemberThroughEveryEdit) {
  // Each edit runs after the layer's end was asked for (and kept); the end
  // asked for again is the end a walk finds.
  GrObjectHandle layer = SmallTree(), other = MakeLayer(u"M");
  AddChildren(other, Group(), false);
  auto head = [&] { return GrObjectHandle{OBJ_FirstChild(layer)}; };
  auto last = [&] { return Chain(head()).back(); };
  auto second = [&] { return GrObjectHandle{OBJ_Header(head())->next}; };
  struct Edit {
    const char* what;
    std::function<void()> run;
  };
  GrObjectHandle spare = nullptr;
  const std::vector<Edit> edits = {
      {"append at the end", [&] { AddChildren(layer, Group(), false); }},
      {"put in front", [&] { AddChildren(layer, Group(), true); }},
      {"insert in the middle",
       [&] { OBJ_EditChildren(layer, [&](GrObjectHandle* h) { InsertObjectsBefore(h, Group(), second()); }); }},
      {"push a chain of two in front", [&] {
         GrObjectHandle a = Group();
         AppendObjects(&a, Group(), layer, false);
         OBJ_EditChildren(layer, [&](GrObjectHandle* h) { AppendObjects(h, a, layer, true); });
       }},
      {"delete the last", [&] {
         GrObjectHandle victim = last();
         OBJ_EditChildren(layer, [&](GrObjectHandle* h) { DeleteObject(&victim, h, false); });
       }},
      {"move the last to another layer", [&] {
         GrObjectHandle moved = last();
         UnlinkObject(nullptr, moved);
         AddChildren(other, moved, false);
       }},
      {"move the last into a group of the layer", [&] {
         GrObjectHandle moved = last();
         UnlinkObject(nullptr, moved);
         AddChildren(second(), moved, false);
       }},
      {"take one back from the other layer", [&] {
         GrObjectHandle moved = OBJ_FirstChild(other);
         UnlinkObject(nullptr, moved);
         AddChildren(layer, moved, false);
       }},
      {"replace the last", [&] {
         GrObjectHandle old = last();
         spare = Group();
         OBJ_EditChildren(layer, [&](GrObjectHandle* h) { ReplaceObject(h, spare, old); });
         OBJ_DisposeList(&old);
       }},
      {"reverse the list", [&] { OBJ_EditChildren(layer, [](GrObjectHandle* h) { ReverseObjectTree(h); }); }},
      {"link one after the last by hand, as readers do", [&] {
         GrObjectHandle end = last(), added = Group();
         OBJ_Header(end)->next = added;
         OBJ_Header(added)->previous = end;
         OBJ_Header(added)->parent = layer;
       }},
      {"cut the last off by hand, copying a link", [&] {
         GrObjectHandle end = last();
         GrObjectHandle before = OBJ_Header(end)->previous;
         OBJ_Header(before)->next = OBJ_Header(end)->next;
         DeleteObject(&end, nullptr, false);
       }},
      {"delete the selected, the last among them", [&] {
         OBJ_SetSelection(last(), kSelSelected);
         OBJ_EditChildren(layer, [](GrObjectHandle* h) { DeleteObjectList(h, true, false, false); });
       }},
      {"take every member away", [&] {
         GrObjectHandle all = OBJ_TakeChildren(layer);
         OBJ_DisposeList(&all);
       }},
      {"a first member again", [&] { AddChildren(layer, Group(), false); }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    OBJ_LastInList(head());
    e.run();
    EXPECT_EQ(OBJ_LastInList(head()), head() ? last() : nullptr);
  }
  // A chain cut from the layer's list still names the layer as parent; its
  // end is its own, not the layer's.
  AddChildren(layer, Group(), false);
  AddChildren(layer, Group(), false);
  OBJ_LastInList(head());
  GrObjectHandle cut = second();
  OBJ_Header(head())->next = nullptr;
  OBJ_Header(cut)->previous = nullptr;
  EXPECT_EQ(OBJ_LastInList(cut), Chain(cut).back());
  EXPECT_EQ(OBJ_LastInList(head()), head());
  OBJ_DisposeList(&cut);
  OBJ_DisposeList(&layer);
  OBJ_DisposeList(&other);
}

TEST(GrList, TreeEditsCountChangesOfLinksTypesAndStates) {
  GrObjectHandle a = Group(), b = Group();
  uint64_t before = OBJ_TreeEdits();
  OBJ_Header(a)->next = b;
  EXPECT_GT(OBJ_TreeEdits(), before);
  // Stores that change nothing, reads and the parent link do not count.
  before = OBJ_TreeEdits();
  OBJ_Header(a)->next = b;
  OBJ_Header(a)->next = OBJ_Header(a)->next;
  OBJ_Header(b)->parent = a;
  OBJ_Header(a)->type = GROBJ_GROUP;
  EXPECT_EQ(OBJ_Header(a)->type, GROBJ_GROUP);
  EXPECT_EQ(OBJ_TreeEdits(), before);
  for (auto edit : std::vector<std::function<void()>>{
           [&] { (void)OBJ_SetFirstChild(a, b); },
           [&] { OBJ_Header(b)->previous = OBJ_FirstChild(a); },  // a copied link
           [&] { OBJ_Header(a)->type = GROBJ_3DGROUP; },
           [&] { OBJ_Header(b)->state = kObjDeleted; },
           [&] { std::swap(OBJ_Header(a)->next, OBJ_Header(a)->previous); }}) {
    before = OBJ_TreeEdits();
    edit();
    EXPECT_GT(OBJ_TreeEdits(), before);
  }
  OBJ_Header(a)->next = OBJ_Header(a)->previous = nullptr;
  (void)OBJ_SetFirstChild(a, nullptr);
  OBJ_Header(b)->previous = nullptr;
  OBJ_Header(b)->parent = nullptr;
  OBJ_Header(a)->type = GROBJ_GROUP;
  OBJ_DisposeList(&a);
  OBJ_DisposeList(&b);
}

namespace {

// An owner of the type for the children tests: a 3-D group is a group
// retyped, as the model code makes one.
GrObjectHandle OwnerOfType(int16_t type) {
  GrObjectHandle o = NewObject(2, type == GROBJ_3DGROUP ? GROBJ_GROUP : type);
  if (o) OBJ_Header(o)->type = type;
  return o;
}

// Two lines linked as a chain, as a caller hands them over.
GrObjectHandle TwoLines() {
  const FloatPoint3D a = P(0, 0), b = P(1, 1);
  GrObjectHandle first = NewLineObject(&a, &b, nullptr);
  GrObjectHandle second = NewLineObject(&b, &a, nullptr);
  AppendObjects(&first, second, nullptr, false);
  return first;
}

const int16_t kEveryType[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 98};

}  // namespace

// Groups, layers, callouts and information nodes keep their first child in
// the record; every other object in its side record once it gets children.
// Either way the children are linked, copied, unlinked and freed alike, and
// nothing else of the owner changes.
TEST(GrList, EveryTypeKeepsItsChildren) {
  for (int16_t type : kEveryType) {
    SCOPED_TRACE(type);
    const int32_t handles = SL_CountHandlesInUse();
    GrObjectHandle owner = OwnerOfType(type);
    ASSERT_NE(owner, nullptr);
    const int32_t size = SL_GetHandleSize(owner);
    const int32_t points = OBJ_PointCount(owner);
    const FloatBounds3D box = OBJ_Bounds(owner);
    EXPECT_EQ(OBJ_FirstChild(owner), nullptr);
    GrObjectHandle kids = TwoLines();
    const GrObjectHandle second = OBJ_Header(kids)->next;
    ASSERT_EQ(AddChildren(owner, kids, false), kNoErr);
    EXPECT_EQ(OBJ_FirstChild(owner), kids);
    EXPECT_EQ(OBJ_Extras(owner) != nullptr, !OBJ_KeepsChildren(type));
    EXPECT_EQ(OBJ_Header(kids)->parent, owner);
    EXPECT_EQ(OBJ_Header(second)->parent, owner);
    EXPECT_EQ(SL_GetHandleSize(owner), size);
    EXPECT_EQ(OBJ_PointCount(owner), points);
    const FloatBounds3D after = OBJ_Bounds(owner);
    EXPECT_EQ(std::memcmp(&box, &after, sizeof box), 0);

    // A copy has copies of the children; the source keeps its own.
    GrObjectHandle copy = nullptr;
    ASSERT_EQ(DuplicateObject(owner, &copy), kNoErr);
    ASSERT_NE(copy, nullptr);
    const std::vector<GrObjectHandle> copied = Chain(OBJ_FirstChild(copy));
    ASSERT_EQ(copied.size(), 2u);
    for (GrObjectHandle c : copied) {
      EXPECT_NE(c, kids);
      EXPECT_NE(c, second);
      EXPECT_EQ(OBJ_Header(c)->parent, copy);
    }
    EXPECT_EQ(Chain(OBJ_FirstChild(owner)), (std::vector<GrObjectHandle>{kids, second}));
    OBJ_DisposeList(&copy);

    // Unlinking the first child moves the owner's link; taking the rest
    // leaves it none.
    UnlinkObject(nullptr, kids);
    EXPECT_EQ(OBJ_FirstChild(owner), second);
    OBJ_DisposeList(&kids);
    GrObjectHandle rest = OBJ_TakeChildren(owner);
    EXPECT_EQ(rest, second);
    EXPECT_EQ(OBJ_FirstChild(owner), nullptr);
    ASSERT_EQ(AddChildren(owner, rest, true), kNoErr);
    EXPECT_EQ(OBJ_FirstChild(owner), second);
    OBJ_DisposeList(&owner);
    EXPECT_EQ(SL_CountHandlesInUse(), handles);
  }
}

// An owner without room for children (no side record, none to be had)
// refuses them: the owner and the chain stay as they were. Types that keep
// their children need no memory for them.
TEST(GrList, ChildrenRefusedWithoutRoomLeaveBothAsTheyWere) {
  for (int16_t type : kEveryType) {
    SCOPED_TRACE(type);
    GrObjectHandle owner = OwnerOfType(type);
    GrObjectHandle kids = TwoLines();
    const int32_t handles = SL_CountHandlesInUse();
    RefuseOne::calls = 0;
    RefuseOne::refused = 1;
    const SL_Allocator* old = SL_SetAllocator(&RefuseOne::allocator);
    const int st = AddChildren(owner, kids, false);
    SL_SetAllocator(old);
    if (OBJ_KeepsChildren(type)) {
      EXPECT_EQ(st, kNoErr);
      EXPECT_EQ(OBJ_FirstChild(owner), kids);
    } else {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_EQ(OBJ_FirstChild(owner), nullptr);
      EXPECT_EQ(OBJ_Extras(owner), nullptr);
      EXPECT_EQ(OBJ_Header(kids)->parent, nullptr);
      EXPECT_EQ(Chain(kids).size(), 2u);
      EXPECT_EQ(SL_CountHandlesInUse(), handles);
      OBJ_DisposeList(&kids);
    }
    OBJ_DisposeList(&owner);
  }
}

// A copy of a path with sub-objects finds its memory or leaves no trace:
// each allocation refused in turn.
TEST(GrList, CopyWithSubObjectsIsWholeOrNone) {
  GrObjectHandle owner = MakePath(GROBJ_POLYGON, P(0, 0), {P(4, 0), P(4, 4), P(0, 0)});
  ASSERT_EQ(AddChildren(owner, TwoLines(), false), kNoErr);
  OBJ_Header(owner)->subObjects = 1;
  const int32_t handles = SL_CountHandlesInUse();
  bool copied = false;
  for (int refused = 1; refused < 40 && !copied; ++refused) {
    SCOPED_TRACE(refused);
    GrObjectHandle copy = nullptr;
    RefuseOne::calls = 0;
    RefuseOne::refused = refused;
    const SL_Allocator* old = SL_SetAllocator(&RefuseOne::allocator);
    const int st = DuplicateObject(owner, &copy);
    SL_SetAllocator(old);
    copied = st == kNoErr;
    if (copied) {
      EXPECT_EQ(Chain(OBJ_FirstChild(copy)).size(), 2u);
      EXPECT_EQ(OBJ_PointCount(copy), 3);
      OBJ_DisposeList(&copy);
    } else {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_EQ(copy, nullptr);
    }
    EXPECT_EQ(SL_CountHandlesInUse(), handles);
    EXPECT_EQ(Chain(OBJ_FirstChild(owner)).size(), 2u);
  }
  EXPECT_TRUE(copied);
  OBJ_DisposeList(&owner);
}

// The walks over every object of a drawing (its bounds, a visit of each,
// its deletion) tick as they go: on a drawing of a million objects each
// takes long enough that the engine's other controls must be answered
// meanwhile.
TEST(GrList, WalksOverManyObjectsTick) {
  static int ticks = 0;
  const PTK_TickProc before = PTK_SetTickProc([] { ++ticks; });
  const int32_t period = PTK_SetTickPeriod(0);
  GrObjectHandle layer = MakeLayer(u"L");
  for (int i = 0; i < 4096; ++i) {
    FloatPoint3D a = P(float(i), 0), b = P(float(i), 1);
    AddChildren(layer, NewLineObject(&a, &b, nullptr), false);
  }
  struct Walk {
    const char* name;
    std::function<void()> run;
  } walks[] = {
      {"bounds", [&] {
         FloatBounds3D box = kEmptyFloatBounds3D;
         UnionListBounds(OBJ_FirstChild(layer), &box, false);
         EXPECT_EQ(box.maxX, 4095.0f);
       }},
      {"visit", [&] {
         WalkObjectList(nullptr, OBJ_FirstChild(layer), [](GrObjectHandle, uint32_t, void*) { return true; },
                        kWalkEverything, ~0u, nullptr);
       }},
      {"delete", [&] { OBJ_DisposeList(&layer); }},
  };
  for (const Walk& w : walks) {
    ticks = 0;
    w.run();
    EXPECT_GE(ticks, 4096 / 64) << w.name;
  }
  EXPECT_EQ(layer, nullptr);
  PTK_SetTickPeriod(period);
  PTK_SetTickProc(before);
}
