// The keyed tables: new keys, merges that rename and renumber, the count
// cache, used lists, deep copies of hatchings and patterns.
#include <map>
#include <optional>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/records/docseams.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/tables/tests/tabletest.h"

namespace tables_test {

namespace {

using Keyed = TablesTest;

TEST_F(Keyed, NewPenKeyTakesTheFirstFreeKeyBelowTheLimit) {
  Tables t;
  EXPECT_EQ(NewPenKey(&t), 5);
  PenEntry five = Pen(5, u"five", 1), seven = Pen(7, u"seven", 1);
  ASSERT_TRUE(AddPenEntry(&t, &five));
  ASSERT_TRUE(AddPenEntry(&t, &seven));
  EXPECT_EQ(NewPenKey(&t), 6);

  DocTables full{};
  const int32_t n = kKeyLimit - 1;
  ASSERT_EQ(SL_NewHandle(n * static_cast<int32_t>(sizeof(PenEntry)), &full.pens, true), 0);
  for (int32_t i = 0; i < n; ++i) static_cast<PenEntry*>(SL_HandleData(full.pens))[i].key = i + 1;
  EXPECT_EQ(NewPenKey(&full), 0);
  PenEntry more = Pen(99, u"more", 9);
  EXPECT_EQ(MergePenEntry(&more, &full), -1);  // nowhere to go
  SL_DisposeHandle(full.pens);
}

// A key is looked for at its own slot first: a key that sits elsewhere, or
// whose slot holds another key, must still find its own entry, and an
// absent key reads the first pen, as a copied entry does.
TEST_F(Keyed, PenLookupsFindKeysOutsideTheirSlot) {
  Tables t;  // keys 1-4 at indices 0-3
  // Index 4 holds key 7 (slot of key 5), index 5 key 5, index 6 key 6.
  for (PenEntry p : {Pen(7, u"seven", 0.7f), Pen(5, u"five", 0.5f), Pen(6, u"six", 0.6f)})
    ASSERT_TRUE(AddPenEntry(&t, &p));
  PenEntry first;
  ASSERT_TRUE(GetPenEntry(&t, 1, &first));
  const struct {
    int32_t key;
    float width;
  } cases[] = {{5, 0.5f}, {6, 0.6f}, {7, 0.7f}, {2, 0}, {8, first.width}, {0, first.width}};
  // Scanned, and through the key index of a render or bounds pass.
  for (bool indexed : {false, true}) {
    std::optional<TableKeyScope> scope;
    if (indexed) scope.emplace(&t);
    for (const auto& c : cases) {
      PenEntry pen;
      ASSERT_TRUE(GetPenEntry(&t, c.key, &pen)) << c.key;
      const float want = c.width > 0 ? c.width : pen.width;
      if (c.key >= 5 && c.key <= 7) EXPECT_EQ(pen.key, c.key);
      EXPECT_EQ(pen.width, want) << c.key << (indexed ? " indexed" : "");
      EXPECT_EQ(GetPenWidth(&t, c.key), want) << c.key << (indexed ? " indexed" : "");
    }
  }
  EXPECT_EQ(GetPenWidth(&t, kNoKey), 0);
  EXPECT_EQ(GetPenWidth(nullptr, 5), 0);
  DocTables none{};
  EXPECT_EQ(GetPenWidth(&none, 1), 0);
  EXPECT_FALSE(GetPenEntry(&none, 1, &first));
}

// A stored table may hold one key twice: every read, whole entry or width,
// finds the first of them, wherever the second sits.
TEST_F(Keyed, PenLookupsFindTheFirstOfADuplicatedKey) {
  Tables t;  // keys 1-4 at indices 0-3
  // Key 6 at index 4 and again at index 5, its own slot.
  const PenEntry twice[] = {Pen(6, u"first", 0.6f), Pen(6, u"second", 0.9f)};
  ASSERT_EQ(SL_AppendToHandle(t->pens, twice, sizeof(twice)), 0);
  for (bool indexed : {false, true}) {
    std::optional<TableKeyScope> scope;
    if (indexed) scope.emplace(&t);
    PenEntry pen;
    ASSERT_TRUE(GetPenEntry(&t, 6, &pen));
    EXPECT_EQ(std::u16string(pen.name), u"first");
    EXPECT_EQ(GetPenWidth(&t, 6), 0.6f);
  }
}

// The key index of a pass answers only for what it saw: an entry added or
// removed while it lives is found as a scan finds it, and a nested scope
// over other tables leaves the outer one's index to it again.
TEST_F(Keyed, KeyIndexFollowsChangesMadeWhileItLives) {
  Tables t, other;
  PenEntry eight = Pen(8, u"eight", 0.8f);
  ASSERT_TRUE(AddPenEntry(&t, &eight));
  TableKeyScope scope(&t);
  EXPECT_EQ(FindPenByKey(&t, 8), 4);
  EXPECT_EQ(FindPenByKey(&t, 9), -1);
  PenEntry nine = Pen(9, u"nine", 0.9f);
  ASSERT_TRUE(AddPenEntry(&t, &nine));
  EXPECT_EQ(FindPenByKey(&t, 9), 5);
  {
    TableKeyScope inner(&other);
    EXPECT_EQ(FindPenByKey(&other, 9), -1);
  }
  EXPECT_EQ(FindPenByKey(&t, 9), 5);
  // Removed (the entry after it moves down), and added again at the end.
  SL_DeleteHandleBytes(t->pens, sizeof(PenEntry), 4 * sizeof(PenEntry));
  EXPECT_EQ(FindPenByKey(&t, 9), 4);
  ASSERT_TRUE(AddPenEntry(&t, &eight));
  EXPECT_EQ(FindPenByKey(&t, 8), 5);
}

// The keys a tree uses, gathered in one walk, are what the one-key
// questions answer for every key: segments of every object, children of a
// group, fills of each kind with their colours, and nothing of a deleted
// object or its children.
TEST_F(Keyed, KeyUsageOfATreeAgreesWithTheOneKeyQuestions) {
  Objects objects;
  objects.Add(Polyline({5, 5, 6}, {7, kNoKey, 7}));
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, Polyline({8}), false);
  objects.Add(group);
  GrObjectHandle gone = Polyline({9}, {11});
  OBJ_Header(gone)->state = kObjDeleted;
  objects.Add(gone);
  GrObjectHandle goneGroup = NewGroupObject();
  AddChildren(goneGroup, Polyline({10}), false);
  OBJ_Header(goneGroup)->state = kObjDeleted;
  objects.Add(goneGroup);
  const ColorSpec tinted{{0, 0, 0, 0}, 12, 0.5f}, fore{{0, 0, 0, 0}, 13, 1}, back{{0, 0, 0, 0}, 14, 1};
  GrObjectHandle solid = Polyline({1});
  SetFillSpecSolid(OBJ_FillForWrite(solid), &tinted);
  objects.Add(solid);
  for (auto [kind, key] : {std::pair{kFillHatching, 3}, std::pair{kFillPattern, 4}}) {
    GrObjectHandle o = Polyline({2});
    FillSpec f;
    InitFillSpec(&f);
    FillKeyPair pair{key, nullptr};
    SetFillSpecReference(&pair, &f, kind);
    if (kind == kFillHatching) {
      ASSERT_TRUE(SetFillSpecForeground(&f, &fore));
      ASSERT_TRUE(SetFillSpecBackground(&f, &back));
    }
    SetObjectFillSpec(o, &f);
    objects.Add(o);
  }
  TreeKeyUsage used;
  CollectTreeKeyUsage(objects.first, &used);
  for (int32_t key : {kNoKey, -4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(used.UsesPen(key), ObjectTreeUsesPen(objects.first, key));
    EXPECT_EQ(used.UsesLineStyle(key), ObjectTreeUsesLineStyle(objects.first, key));
    EXPECT_EQ(used.UsesShadow(key), ObjectTreeUsesShadow(objects.first, key));
    EXPECT_EQ(used.UsesColor(key), ObjectTreeUsesColor(objects.first, key));
    EXPECT_EQ(used.UsesHatching(key), ObjectTreeUsesHatching(objects.first, key));
    EXPECT_EQ(used.UsesPattern(key), ObjectTreeUsesPattern(objects.first, key));
  }
  // The fixture reaches what it means to.
  EXPECT_TRUE(used.UsesPen(8) && used.UsesShadow(7) && used.UsesColor(14) && used.UsesPattern(0));
  EXPECT_FALSE(used.UsesPen(9) || used.UsesPen(10) || used.UsesShadow(11));
}

TEST_F(Keyed, MergingAClashingNameRenamesItUntilUnique) {
  Tables dest;
  PenEntry thin = Pen(9, u"Thin", 0.5f);
  EXPECT_EQ(MergePenEntry(&thin, &dest), 5);
  EXPECT_EQ(std::u16string(thin.name), u"Thin-1");
  PenEntry again = Pen(9, u"Thin", 0.7f);
  EXPECT_EQ(MergePenEntry(&again, &dest), 6);
  EXPECT_EQ(std::u16string(again.name), u"Thin-1-1");
  // Identical values under another key map to it; with the same key nothing.
  PenEntry same = Pen(11, u"Thin-1", 0.5f);
  EXPECT_EQ(MergePenEntry(&same, &dest), 5);
  PenEntry fixed = Pen(3, u"Thin", 2);
  EXPECT_EQ(MergePenEntry(&fixed, &dest), -1);
  // A pen that names itself as partner keeps doing so under its new key;
  // another non-fixed partner becomes the thin pen.
  PenEntry other = Pen(20, u"Other", 1);
  other.partner = 21;
  const int32_t key = MergePenEntry(&other, &dest);
  PenEntry added;
  ASSERT_TRUE(GetPenEntry(&dest, key, &added));
  EXPECT_EQ(added.partner, 3);
  PenEntry self;
  ASSERT_TRUE(GetPenEntry(&dest, 5, &self));
  EXPECT_EQ(self.partner, 5);
}

TEST_F(Keyed, LongNamesCountUpAtTheirEnd) {
  struct Case {
    std::u16string in, out;
    bool changed;
  } cases[] = {
      {u"a", u"b", true}, {u"8", u"9", true}, {u"9", u"A", true}, {u"Y", u"Z", true},
      {u"Z", u"a", true}, {u"xz", u"yz", true}, {u"z.", u"z.", false}, {u"", u"", false},
  };
  for (const Case& c : cases) {
    std::u16string s = c.in;
    EXPECT_EQ(IncrementNameSuffix(static_cast<int32_t>(s.size()), s.data()), c.changed) << std::string(c.in.begin(), c.in.end());
    EXPECT_EQ(s, c.out);
  }
  // A clash of a 31-unit name counts its last character up.
  Tables dest;
  const std::u16string name31 = u"abcdefghijklmnopqrstuvwxyzABCDa";
  PenEntry first = Pen(5, name31, 1);
  ASSERT_TRUE(AddPenEntry(&dest, &first));
  PenEntry clash = Pen(5, name31, 2);
  EXPECT_EQ(MergePenEntry(&clash, &dest), 6);
  EXPECT_EQ(std::u16string(clash.name), u"abcdefghijklmnopqrstuvwxyzABCDb");
}

// Source pens 5 and 6 are the destination's 6 and 5: every segment moves
// exactly once, although each old key is the other's new key.
TEST_F(Keyed, MergeThatSwapsKeysRenumbersEveryObjectOnce) {
  Tables src, dest;
  PenEntry a = Pen(5, u"A", 0.5f), b = Pen(6, u"B", 0.6f);
  PenEntry b2 = Pen(5, u"B", 0.6f), a2 = Pen(6, u"A", 0.5f);
  ASSERT_TRUE(AddPenEntry(&src, &a) && AddPenEntry(&src, &b));
  ASSERT_TRUE(AddPenEntry(&dest, &b2) && AddPenEntry(&dest, &a2));
  Objects objects;
  objects.Add(Polyline({5, 6, 5, 1}));
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, Polyline({6, 6}), false);
  objects.Add(group);

  ASSERT_EQ(MergePens(&src, &dest, objects.first), 0);
  EXPECT_EQ(SegmentPens(objects.first), (std::vector<int32_t>{6, 5, 6, 1}));
  EXPECT_EQ(SegmentPens(OBJ_FirstChild(group)), (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(CountPens(&dest), 6);
  // The source keeps its entries, under the keys they took.
  EXPECT_EQ(FindPenByName(&src, u"A"), 4);
  PenEntry moved;
  ASSERT_TRUE(GetPenEntry(&src, 6, &moved));
  EXPECT_EQ(std::u16string(moved.name), u"A");
}

TEST_F(Keyed, MergingATableIntoItselfChangesNothing) {
  Tables t;
  PenEntry a = Pen(5, u"A", 0.5f), b = Pen(7, u"B", 0.6f);
  ASSERT_TRUE(AddPenEntry(&t, &a) && AddPenEntry(&t, &b));
  ShadowEntry s{};
  s.key = 6;
  SetName(s.name, u"S");
  ASSERT_TRUE(AddShadowEntry(&t, &s));
  Objects objects;
  objects.Add(Polyline({5, 7, 3}, {6, kNoKey, 1}));
  ASSERT_EQ(MergeDocColors(&t, &t, objects.first), 0);
  ASSERT_EQ(MergeShadows(&t, &t, objects.first), 0);
  ASSERT_EQ(MergeLineStyles(&t, &t, objects.first), 0);
  ASSERT_EQ(MergePens(&t, &t, objects.first), 0);
  ASSERT_EQ(MergeHatchings(&t, &t, objects.first), 0);
  ASSERT_EQ(MergePatterns(&t, &t, objects.first), 0);
  ASSERT_EQ(MergeCalloutStyles(&t, &t, objects.first), 0);
  EXPECT_EQ(CountPens(&t), 6);
  EXPECT_EQ(CountShadows(&t), 5);
  EXPECT_EQ(CountPatterns(&t), 1);
  EXPECT_EQ(CountCalloutStyles(t->calloutStyles), 2);
  EXPECT_EQ(SegmentPens(objects.first), (std::vector<int32_t>{5, 7, 3}));
  EXPECT_EQ(SegmentShadows(objects.first), (std::vector<int32_t>{6, kNoKey, 1}));
}

// Shadow and line-style merges carry the source pens with them.
TEST_F(Keyed, ShadowMergeRenumbersObjectsAndSourcePens) {
  Tables src, dest;
  ShadowEntry s{}, other{};
  s.key = 5;
  SetName(s.name, u"Halo");
  s.width = 1;
  other = s;
  SetName(other.name, u"Other");
  ASSERT_TRUE(AddShadowEntry(&src, &s));
  other.key = 5;
  ASSERT_TRUE(AddShadowEntry(&dest, &other));
  s.key = 6;
  ASSERT_TRUE(AddShadowEntry(&dest, &s));  // identical, under 6
  PenEntry pen = Pen(5, u"P", 1, 1, 5);
  ASSERT_TRUE(AddPenEntry(&src, &pen));
  Objects objects;
  objects.Add(Polyline({5, 5}, {5, 1}));
  ASSERT_EQ(MergeShadows(&src, &dest, objects.first), 0);
  EXPECT_EQ(SegmentShadows(objects.first), (std::vector<int32_t>{6, 1}));
  PenEntry after;
  ASSERT_TRUE(GetPenEntry(&src, 5, &after));
  EXPECT_EQ(after.shadow, 6);
  // The pen now equals a destination pen using shadow 6 and maps onto it.
  PenEntry same = Pen(8, u"P", 1, 1, 6);
  ASSERT_TRUE(AddPenEntry(&dest, &same));
  ASSERT_EQ(MergePens(&src, &dest, objects.first), 0);
  EXPECT_EQ(SegmentPens(objects.first), (std::vector<int32_t>{8, 8}));
}

TEST_F(Keyed, EveryChangeClearsTheCountCache) {
  Tables t;
  CacheTableCounts(&t);
  EXPECT_EQ(CountPens(&t), 4);
  PenEntry p = Pen(5, u"x", 1);
  ASSERT_TRUE(AddPenEntry(&t, &p));
  EXPECT_EQ(CountPens(&t), 5);

  CacheTableCounts(&t);
  DocColorEntry c{};
  c.key = 16;
  SetName(c.name, u"c");
  ASSERT_TRUE(AddDocColor(&t, &c));
  EXPECT_EQ(CountDocColors(&t), 16);

  Tables other;
  CacheTableCounts(&t);
  ASSERT_EQ(MergePens(&t, &other, nullptr), 0);
  EXPECT_EQ(CountPens(&other), 5);
  CacheTableCounts(&t);
  RemovePatternEntry(&t, 1);
  EXPECT_EQ(CountPatterns(&t), 0);
  EXPECT_EQ(CountLineStyles(&other), 16);
}

// Patterns of an existing name take the destination's key, as hatchings
// do, so objects keep drawing the pattern of that name; new names arrive
// as deep copies.
TEST_F(Keyed, PatternAndHatchingMergesMatchByName) {
  Tables src, dest;
  // dest: "qorviewdefaultpattern" at 1 and "stripes" at 2; src: "stripes"
  // at 1 and the default at 2.
  PatternEntry stripes{};
  SetName(stripes.name, u"stripes");
  stripes.key = 2;
  stripes.objects = Polyline({1});
  ASSERT_TRUE(AddPatternEntry(&dest, &stripes));
  RemovePatternEntry(&src, 1);
  PatternEntry s1 = CopyPatternEntry(&stripes);
  s1.key = 1;
  ASSERT_TRUE(AddPatternEntry(&src, &s1));
  PatternEntry def{};
  GetPatternEntry(&dest, 1, &def);
  PatternEntry s2 = CopyPatternEntry(&def);
  s2.key = 2;
  ASSERT_TRUE(AddPatternEntry(&src, &s2));

  HatchingEntry h{};
  h.key = 1;
  SetName(h.name, u"diagonal");
  h.objects = Polyline({1, 1});
  ASSERT_TRUE(AddHatchingEntry(&src, &h));

  Objects objects;
  GrObjectHandle a = Polyline({1}), b = Polyline({1}), c = Polyline({1});
  OBJ_FillForWrite(a)->kind = kFillPattern;
  OBJ_FillForWrite(a)->key = 1;
  OBJ_FillForWrite(b)->kind = kFillPattern;
  OBJ_FillForWrite(b)->key = 2;
  OBJ_FillForWrite(c)->kind = kFillHatching;
  OBJ_FillForWrite(c)->key = 1;
  objects.Add(a);
  objects.Add(b);
  objects.Add(c);
  ASSERT_EQ(MergePatterns(&src, &dest, objects.first), 0);
  ASSERT_EQ(MergeHatchings(&src, &dest, objects.first), 0);
  EXPECT_EQ(OBJ_Fill(a)->key, 2);
  EXPECT_EQ(OBJ_Fill(b)->key, 1);
  EXPECT_EQ(CountPatterns(&dest), 2);
  ASSERT_EQ(CountHatchings(&dest), 1);
  HatchingEntry copied{};
  GetHatchingEntry(&dest, 1, &copied);
  EXPECT_NE(copied.objects, h.objects);
  EXPECT_EQ(OBJ_PointCount(copied.objects), 2);
  EXPECT_EQ(OBJ_Fill(c)->key, 1);
}

TEST_F(Keyed, DuplicatedTablesAreIndependentOfTheirSource) {
  Tables src;
  HatchingEntry h{};
  h.key = 1;
  SetName(h.name, u"cross");
  h.objects = Polyline({1, 2});
  PenEntry pen = Pen(1, u"own", 0.1f);
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(pen), &h.pens, &pen), 0);
  ASSERT_TRUE(AddHatchingEntry(&src, &h));
  ColorSpec red{{0, 1, 1, 0}, kColorRefCMYK, 1};
  SetFillSpecSolid(&src->currentFill, &red);
  {
    DocTables copy{};
    InitFillSpec(&copy.currentFill);
    ASSERT_TRUE(DuplicateDocumentTables(&src, &copy));
    HatchingEntry c{};
    GetHatchingEntry(&copy, 1, &c);
    EXPECT_NE(c.objects, h.objects);
    EXPECT_NE(c.pens, h.pens);
    EXPECT_EQ(copy.currentFill.kind, kFillSolid);
    DisposeDocumentTables(&copy);
  }
  HatchingEntry still{};
  GetHatchingEntry(&src, 1, &still);
  EXPECT_EQ(OBJ_PointCount(still.objects), 2);
  EXPECT_EQ(SL_GetHandleSize(still.pens), static_cast<int32_t>(sizeof(PenEntry)));

  // Information nodes are duplicated like every other object: the copy owns
  // its own node, and freeing it leaves the source's alone.
  PatternEntry text{};
  text.key = 7;
  SetName(text.name, u"text");
  text.objects = NewInfoNodeObject();
  ASSERT_TRUE(AddPatternEntry(&src, &text));
  Handle dup = DuplicatePatternTable(src->patterns);
  ASSERT_NE(dup, nullptr);
  DocTables view{};
  view.patterns = dup;
  PatternEntry copied{};
  GetPatternEntry(&view, 7, &copied);
  EXPECT_NE(copied.objects, nullptr);
  EXPECT_NE(copied.objects, text.objects);
  DisposePatternTable(dup);
  PatternEntry kept{};
  GetPatternEntry(&src, 7, &kept);
  EXPECT_EQ(kept.objects, text.objects);
}

TEST_F(Keyed, UsedListsCountDependantTables) {
  Tables t;
  ShadowEntry frameOnly{}, unused{};
  frameOnly.key = 5;
  SetName(frameOnly.name, u"frame");
  unused.key = 6;
  SetName(unused.name, u"unused");
  ASSERT_TRUE(AddShadowEntry(&t, &frameOnly) && AddShadowEntry(&t, &unused));
  CalloutStyle style;
  InitBomCalloutStyle(&style);
  style.key = 3;
  SetName(style.name, u"framed");
  style.shapeShadow = 5;
  ASSERT_TRUE(AppendCalloutStyle(&t, &style));
  Ptr list = ListShadowsUsedByObjects(&t, nullptr);
  ASSERT_NE(list, nullptr);
  const int32_t* idx = static_cast<const int32_t*>(list);
  EXPECT_EQ(idx[0], 4);
  EXPECT_EQ(idx[1], -1);
  Handle subset = CopyShadowsByIndex(&t, list);
  EXPECT_EQ(SL_GetHandleSize(subset), 5 * static_cast<int32_t>(sizeof(ShadowEntry)));
  SL_DisposeHandle(subset);
  OSM_DisposePtr(list);

  // Pens: an object's pen, and the 3D display pens 1 and 3 are fixed anyway.
  PenEntry p7 = Pen(7, u"p7", 1, 20), p8 = Pen(8, u"p8", 1);
  ASSERT_TRUE(AddPenEntry(&t, &p7) && AddPenEntry(&t, &p8));
  Objects objects;
  objects.Add(Polyline({7}));
  list = ListPensUsedByObjects(&t, objects.first);
  idx = static_cast<const int32_t*>(list);
  EXPECT_EQ(idx[0], 4);
  EXPECT_EQ(idx[1], -1);
  OSM_DisposePtr(list);
}

TEST_F(Keyed, NamedEntriesMergeThroughTheObjectInformation) {
  static std::map<GrObjectHandle, int32_t> keys;
  DocInfoKeyProcs procs{[](GrObjectHandle o) { return keys.count(o) ? keys[o] : 0; },
                        [](GrObjectHandle o, int32_t k) { keys[o] = k; }, nullptr};
  DOC_SetInfoKeyProcs(&procs);
  Tables src, dest;
  NamedEntry a{}, b{};
  a.key = 1;
  SetName(a.name, u"1");
  a.flags = 1;
  b = a;
  b.color = kBlackColorSpec;  // same name, other colour
  ASSERT_TRUE(AddNamedEntry(&src, &a));
  ASSERT_TRUE(AddNamedEntry(&dest, &b));
  Objects objects;
  GrObjectHandle o = Polyline({1});
  objects.Add(o);
  keys[o] = 1;
  EXPECT_TRUE(ObjectTreeUsesNamedEntry(objects.first, 1));
  ASSERT_EQ(MergeNamedEntries(&src, &dest, objects.first), 0);
  EXPECT_EQ(keys[o], 2);
  EXPECT_EQ(FindNamedEntryByName(&dest, u"1-1"), 1);
  DOC_SetInfoKeyProcs(nullptr);
  keys.clear();
}

TEST_F(Keyed, CgmLineStyleNames) {
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"CGM_Solid", 1},        {u"CGM_Dash", 2},         {u"CGM_Center_Line", 3}, {u"CGM_Dot", 4},
      {u"CGM_Dash_Dot_Dot", 6}, {u"CGM_Double_Arrow", 10}, {u"CGM_Break_Line2", 16}, {u"cgm_solid", 0},
      {u"CGM_Unknown", 0},      {u"", 0},
  };
  for (auto [name, key] : cases) EXPECT_EQ(CgmLineStyleNameToKey(name), key);
  EXPECT_EQ(CgmLineStyleNameToKey(nullptr), 0);
}

}  // namespace

}  // namespace tables_test
