// Walkers: visit orders on a small tree with hidden, locked and deleted
// members; the resource key walkers and the selection style setters.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/document/model/doctables.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/objects/tests/objtestutil.h"

namespace {

struct Tree {
  FakeDocProcs procs;
  FakeDoc doc;
  std::map<int32_t, std::string> names;
  std::map<std::string, GrObjectHandle> by;

  GrObjectHandle Add(const std::string& name, GrObjectHandle obj, GrObjectHandle owner) {
    OBJ_Header(obj)->id = static_cast<int32_t>(names.size()) + 100;
    names[OBJ_Header(obj)->id] = name;
    by[name] = obj;
    if (owner) AddChildren(owner, obj, false);
    else AppendObjects(&doc.objects.drawing, obj, nullptr, false);
    return obj;
  }
  GrObjectHandle Line(const std::string& name, GrObjectHandle owner, int32_t pen = 1) {
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 1), P(2, 0)});
    SetSegmentPen(o, 0, pen);
    SetSegmentPen(o, 1, pen);
    return Add(name, o, owner);
  }

  // L1: a, g (b, c selected), k callout (k1), d deleted group (e)
  // L2 hidden and locked: f      L3 deleted: h
  Tree() {
    GrObjectHandle l1 = Add("L1", MakeLayer(u"one"), nullptr);
    Line("a", l1);
    GrObjectHandle g = Add("g", NewObject(0, GROBJ_GROUP), l1);
    Line("b", g);
    Line("c", g);
    OBJ_SetSelection(g, kSelChildren);
    OBJ_SetSelection(by["c"], kSelSelected);
    GrObjectHandle k = Add("k", NewCalloutObject(3), l1);
    Line("k1", k);
    GrObjectHandle d = Add("d", NewObject(0, GROBJ_GROUP), l1);
    Line("e", d, 9);
    OBJ_Header(d)->state = kObjDeleted;
    GrObjectHandle l2 = Add("L2", MakeLayer(u"two", false, true), nullptr);
    Line("f", l2, 6);
    GrObjectHandle l3 = Add("L3", MakeLayer(u"three"), nullptr);
    Line("h", l3);
    OBJ_Header(l3)->state = kObjDeleted;
    EngineStateFlags = 0;
  }
  ~Tree() { OBJ_DisposeList(&doc.objects.drawing); }
};

struct Visit {
  Tree* tree;
  std::string order;
  int stopAfter = -1;
};

bool Record(GrObjectHandle obj, uint32_t typeBit, void* ctx) {
  auto* v = static_cast<Visit*>(ctx);
  EXPECT_EQ(typeBit, OBJ_TypeBit(OBJ_Type(obj)));
  v->order += (v->order.empty() ? "" : " ") + v->tree->names[OBJ_Header(obj)->id];
  return v->stopAfter < 0 || --v->stopAfter > 0;
}

TEST(GrWalk, VisitOrders) {
  const uint32_t noLayers = kAllTypesMask & ~OBJ_TypeBit(GROBJ_LAYER);
  struct Row {
    int32_t flags;
    uint32_t mask;
    const char* order;
  } rows[] = {
      {kWalkEverything, noLayers, "a g b c k k1 f"},
      {kWalkAll, kAllTypesMask, "L1 a g b c k k1"},
      {kWalkAll | kWalkChildrenFirst, noLayers, "a b c g k1 k"},
      {kWalkAll | kWalkBackward | kWalkHiddenLayers | kWalkLockedLayers, noLayers, "f k k1 g c b a"},
      {kWalkSelected, noLayers, "c"},
      {kWalkAll | kWalkDeleted | kWalkDeletedLayers, noLayers, "a g b c k k1 d e h"},
      {kWalkAll | kWalkNoDescent, kAllTypesMask, "L1"},
      {kWalkAll | kWalkHiddenLayers, noLayers, "a g b c k k1"},  // locked still keeps L2 out
      {kWalkAll, OBJ_TypeBit(GROBJ_GROUP) | OBJ_TypeBit(GROBJ_CALLOUT), "g k"},
  };
  Tree t;
  for (const Row& r : rows) {
    Visit v{&t, {}};
    EXPECT_TRUE(WalkDocument(t.doc.doc(), Record, r.flags, r.mask, &v));
    EXPECT_EQ(v.order, r.order) << std::hex << r.flags;
    EXPECT_EQ(EngineStateFlags & kEngInLayerWalk, 0);  // the layer walk puts its bit back
  }
  // The walk of one list: no layer rules.
  Visit list{&t, {}};
  EXPECT_TRUE(WalkObjects(OBJ_FirstChild(t.by["g"]), Record, kWalkAll, &list));
  EXPECT_EQ(list.order, "b c");
}

TEST(GrWalk, StopsAndFiltersByVisibility) {
  Tree t;
  Visit v{&t, {}, 2};
  EXPECT_FALSE(WalkDocument(t.doc.doc(), Record, kWalkAll, kAllTypesMask, &v));
  EXPECT_EQ(v.order, "L1 a");

  ObjectHooks h = *OBJ_GetHooks();
  h.visibilityAttribute = [](GrObjectHandle o) { return OBJ_Type(o) == GROBJ_GROUP ? 0 : -1; };
  ObjHooksScope hooks(h);
  Visit seen{&t, {}};
  EXPECT_TRUE(WalkDocument(t.doc.doc(), Record, kWalkAll | kWalkVisibleNow,
                           kAllTypesMask & ~OBJ_TypeBit(GROBJ_LAYER), &seen));
  EXPECT_EQ(seen.order, "a k k1");
}

TEST(GrKeys, PensAcrossHiddenLayersCalloutsAndDeletedObjects) {
  Tree t;
  GrObjectHandle first = t.doc.objects.drawing;
  EXPECT_TRUE(ObjectTreeUsesPen(first, 6));   // only inside the hidden, locked layer
  EXPECT_FALSE(ObjectTreeUsesPen(first, 9));  // only on a deleted object's child
  ReplacePenKeyInTree(first, 9, 4);
  EXPECT_EQ(OBJ_SegStyle(t.by["e"], 0).pen, 9);
  ReplacePenKeyInTree(first, 0, 5);  // old key 0: every slot
  for (const char* n : {"a", "b", "c", "k1", "f"}) EXPECT_EQ(OBJ_SegStyle(t.by[n], 1).pen, 5) << n;
  auto* k = OBJ_Rec<GrCalloutObject>(t.by["k"]);
  EXPECT_EQ(k->leaderPen, 5);
  EXPECT_EQ(k->shapePen, 5);
  EXPECT_EQ(k->leaderLineStyle, kCalloutAsStyle);
  ReplaceLineStyleKeyInTree(first, 1, 8);
  EXPECT_TRUE(ObjectTreeUsesLineStyle(first, 8));
  EXPECT_FALSE(ObjectTreeUsesLineStyle(first, 1));
  EXPECT_TRUE(ObjectTreeUsesShadow(first, kNoKey));

  ReplaceCalloutStyleKeyInTree(first, 3, 7);
  EXPECT_TRUE(ObjectTreeUsesCalloutStyle(first, 7));
  EXPECT_TRUE(ObjectTreeUsesCalloutStyle(first, 0));
  EXPECT_FALSE(ObjectTreeUsesCalloutStyle(first, 3));
}

TEST(GrKeys, ColoursHatchingsAndPatterns) {
  Tree t;
  GrObjectHandle first = t.doc.objects.drawing;
  // A colour only in a callout's shape fill is replaced but not reported.
  auto* k = OBJ_Rec<GrCalloutObject>(t.by["k"]);
  k->shapeFill = {};
  k->shapeFill.kind = kFillSolid;
  k->shapeFill.color.reference = 12;
  EXPECT_FALSE(ObjectTreeUsesColor(first, 12));
  ReplaceColorKeyInTree(first, 12, 13);
  EXPECT_EQ(k->shapeFill.color.reference, 13);

  FillSpec& fa = (*OBJ_FillForWrite(t.by["a"]));
  fa.kind = kFillHatching;
  fa.key = 4;
  FillSpec& fb = (*OBJ_FillForWrite(t.by["b"]));
  fb.kind = kFillPattern;
  fb.key = 4;
  EXPECT_TRUE(ObjectTreeUsesHatching(first, 4));
  EXPECT_TRUE(ObjectTreeUsesHatching(first, 0));
  EXPECT_FALSE(ObjectTreeUsesHatching(first, 5));
  ReplaceHatchingKeyInTree(first, 4, 6);
  EXPECT_EQ(fa.key, 6);
  EXPECT_EQ(fb.key, 4);  // a pattern keeps its key
  ReplacePatternKeyInTree(first, 4, 2);
  EXPECT_TRUE(ObjectUsesPattern(t.by["b"], 2));

  // A text object's frame and run colours.
  TextAttributes attrs;
  InitTextAttributes(&attrs);
  attrs.text.reference = 21;
  attrs.frameFill.reference = 22;
  const FloatPoint3D pos = P(0, 0);
  GrObjectHandle text = t.Add("x", NewTextObject(&pos, nullptr, u"abc", &attrs), t.by["L1"]);
  EXPECT_TRUE(ObjectTreeUsesColor(first, 22));
  EXPECT_TRUE(ObjectTreeUsesColor(first, 21));
  ReplaceColorKeyInTree(first, 21, 31);
  EXPECT_FALSE(ObjectTreeUsesColor(first, 21));
  EXPECT_TRUE(ObjectUsesColor(text, 31));
}

TEST(GrKeys, SelectionSetters) {
  Tree t;
  GrObjectHandle a = t.by["a"];
  // Only the selected point records of an object with selected points.
  OBJ_SetSelection(a, kSelPoints);
  OBJ_SetSegSelected(a, 1, 1);
  ApplyPenToSelectedSegments(nullptr, a, 3);
  EXPECT_EQ(OBJ_SegStyle(a, 0).pen, 1);
  EXPECT_EQ(OBJ_SegStyle(a, 1).pen, 3);
  ApplyPenToSelectedSegments(nullptr, a, kNoKey);
  EXPECT_EQ(OBJ_SegStyle(a, 1).pen, kNoKey);
  EXPECT_EQ(OBJ_SegStyle(a, 1).lineStyle, 1);
  // Records without a pen keep their line style and shadow.
  SetSelectedSegmentsLineStyle(a, 9);
  EXPECT_EQ(OBJ_SegStyle(a, 1).lineStyle, 1);
  // A wholly selected object changes every record; unselected ones nothing.
  GrObjectHandle b = t.by["b"];
  ApplyPenToSelectedSegments(nullptr, b, 3);
  EXPECT_EQ(OBJ_SegStyle(b, 0).pen, 1);
  OBJ_SetSelection(b, kSelSelected);
  SetSegmentShadow(b, 0, 2);
  ClearShadowOfSelectedSegments(b);
  EXPECT_EQ(OBJ_SegStyle(b, 0).shadow, kNoKey);
  SetSelectedSegmentsLineStyle(b, 9);
  EXPECT_EQ(OBJ_SegStyle(b, 1).lineStyle, 9);
  EXPECT_EQ(MaxPenWidthOfObject(b), 0);  // no tables without a document
  // A pen the tables know brings its line style and shadow to every
  // selected record; one they do not know changes only the pen.
  DocTables tables{};
  PenEntry pen{};
  pen.key = 7;
  pen.lineStyle = 5;
  pen.shadow = 4;
  ASSERT_TRUE(AddPenEntry(&tables, &pen));
  ApplyPenToSelectedSegments(&tables, b, 7);
  for (int32_t k = 0; k < OBJ_PointCount(b); ++k) {
    EXPECT_EQ(OBJ_SegStyle(b, k).pen, 7) << k;
    EXPECT_EQ(OBJ_SegStyle(b, k).lineStyle, 5) << k;
    EXPECT_EQ(OBJ_SegStyle(b, k).shadow, 4) << k;
  }
  ApplyPenToSelectedSegments(&tables, b, 8);
  EXPECT_EQ(OBJ_SegStyle(b, OBJ_PointCount(b) - 1).pen, 8);
  EXPECT_EQ(OBJ_SegStyle(b, OBJ_PointCount(b) - 1).lineStyle, 5);
  DisposeDocumentTables(&tables);
}

// The one-pass pen and line style setter leaves every record as the two
// setters one after the other do: for pens known and unknown, "none" and
// the default, whole selections and selected points.
TEST(GrKeys, PenAndLineStyleInOnePassMatchTwo) {
  DocTables tables{};
  PenEntry pen{};
  pen.key = 7;
  pen.lineStyle = 5;
  pen.shadow = 4;
  ASSERT_TRUE(AddPenEntry(&tables, &pen));
  struct Case {
    int32_t pen;
    int32_t selection;
  };
  const Case cases[] = {{7, kSelSelected}, {8, kSelSelected}, {kNoKey, kSelSelected},
                        {-1, kSelSelected}, {7, kSelPoints}, {7, 0}};
  auto make = [](int32_t selection) {
    GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 1), P(2, 0), P(3, 1)});
    for (int32_t k = 0; k < 3; ++k) {
      SetSegmentPen(o, k, k == 2 ? kNoKey : 2);
      SetSegmentShadow(o, k, 3);
    }
    OBJ_SetSelection(o, selection);
    if (selection == kSelPoints) OBJ_SetSegSelected(o, 1, 1);
    return o;
  };
  for (const Case& c : cases) {
    GrObjectHandle two = make(c.selection), one = make(c.selection);
    ApplyPenToSelectedSegments(&tables, two, c.pen);
    SetSelectedSegmentsLineStyle(two, 9);
    ApplyPenAndLineStyleToSelectedSegments(&tables, one, c.pen, 9);
    for (int32_t k = 0; k < 3; ++k) {
      const SegmentStyle a = OBJ_SegStyle(two, k), b = OBJ_SegStyle(one, k);
      EXPECT_EQ(a.pen, b.pen) << c.pen << " " << k;
      EXPECT_EQ(a.lineStyle, b.lineStyle) << c.pen << " " << k;
      EXPECT_EQ(a.shadow, b.shadow) << c.pen << " " << k;
    }
    OBJ_DisposeList(&two);
    OBJ_DisposeList(&one);
  }
  DisposeDocumentTables(&tables);
}

}  // namespace
