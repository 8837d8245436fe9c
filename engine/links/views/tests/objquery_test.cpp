// The object query language and selection by criteria on a small document:
// rectangles with ids, names, tips and attributes, text objects, a group,
// a hidden layer; the selection word's bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/links/views/tests/linkparts.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/objquery.h"
#include "engine/links/views/selection.h"
#include "engine/links/views/tests/linktestutil.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace objquery_test {
namespace {

// The name is stored in the struct itself, cut to kInfoAttrNameChars, while the value is a
// separately allocated text handle. Copying the struct therefore copies only the handle, not the
// text.
ObjectInfoAttribute StringAttr(const char16_t* name, const char16_t* value) {
  ObjectInfoAttribute a{};
  STR_CopyBoundedW(a.name, name, kInfoAttrNameChars);
  a.type = INFOATTR_STRING;
  STR_NewTextHandle(&a.value.h, value);
  return a;
}

// The application is started once for the suite, but SetUp builds a new document for each test, so
// a test may select, lock or add objects without affecting the next one.
class Query : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartDocumentApp();
    AddLinksForTests();
  }
  static void TearDownTestSuite() {
    // The object hooks go before the application stops, so a suite that runs later in this process
    // starts without them.
    OBJ_SetHooks(nullptr);
    StopDocumentApp();
  }

  // pump-1 "Feed pump" (tip "Main VALVE"; colour red), valve-2 "Valve
  // housing" (colour green), plain-3 without a name, a rectangle without
  // information, the texts "Pump 12" and "pump 123", and a group g-5 holding
  // valve-6 "inner valve". A hidden layer holds hidden-7 "hidden valve".
  void SetUp() override {
    w_ = linktest::OpenDoc(u"/tmp/query.qvd");
    doc_ = GetDocumentRecord(w_);
    // The scope stays open for the whole test because the tests use object handles directly.
    // AddRect opens its own scope on the same document inside this one.
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    pump_ = linktest::AddRect(w_, 0, 0, 10, 10, u"pump-1", u"Feed pump");
    Handle info = OBJ_Info(pump_);
    ASSERT_EQ(SetObjectInfoScreenTip(info, u"Main VALVE"), 0);
    // The attribute is "Color" here and "color" on valve_. A query for either spelling has to
    // reach both, which shows that attribute names are compared without case.
    ObjectInfoAttribute red = StringAttr(u"Color", u"red");
    ASSERT_EQ(AddObjectInfoAttribute(info, &red), 0);
    valve_ = linktest::AddRect(w_, 20, 0, 30, 10, u"valve-2", u"Valve housing");
    ObjectInfoAttribute green = StringAttr(u"color", u"green");
    ASSERT_EQ(AddObjectInfoAttribute(OBJ_Info(valve_), &green), 0);
    plain_ = linktest::AddRect(w_, 40, 0, 50, 10, u"plain-3", u"");
    bare_ = linktest::AddRect(w_, 60, 0, 70, 10, nullptr, nullptr);
    // AddRect attaches information even when id and name are null. It is detached before it is
    // disposed, so that bare_ never refers to a dead handle.
    Handle none = OBJ_Info(bare_);
    OBJ_SetInfo(bare_, nullptr);
    DisposeObjectInfo(none);
    const FloatPoint3D at{0, 20, 0};
    text_ = NewTextObject(&at, nullptr, u"Pump 12", nullptr);
    text2_ = NewTextObject(&at, nullptr, u"pump 123", nullptr);
    ASSERT_TRUE(text_ && text2_);
    AddToActiveLayer(doc_, text_);
    AddToActiveLayer(doc_, text2_);
    // AddRect links the rectangle into the active layer. It must be unlinked there before
    // AddChildren, or the same object would hang in the layer's list and in the group's list at
    // once.
    inner_ = linktest::AddRect(w_, 0, 40, 5, 45, u"valve-6", u"inner valve");
    RemoveFromLayer(inner_);
    group_ = NewGroupObject();
    AddChildren(group_, inner_, false);
    Handle gi = nullptr;
    // The group gets an id but no name, so a name search does not match the group itself and goes
    // on to its child.
    ASSERT_EQ(NewObjectInfo(&gi), 0);
    ASSERT_EQ(SetObjectInfoId(gi, u"g-5"), 0);
    OBJ_SetInfo(group_, gi);
    AddToActiveLayer(doc_, group_);
    GrObjectHandle hidden = NewLayer(doc_, u"hidden");
    ASSERT_NE(hidden, nullptr);
    // Only this layer is hidden. Passing it to AddRect explicitly keeps hidden_ off the active
    // layer, where the other objects are.
    OBJ_Rec<GrLayerObject>(hidden)->visible = 0;
    hidden_ = linktest::AddRect(w_, 0, 60, 5, 65, u"hidden-7", u"hidden valve", hidden);
  }
  void TearDown() override {
    // The scope was opened on this document, so it has to end before the window and its document
    // are closed.
    scope_.reset();
    CloseTestDocumentWindows();
  }

  // Searches from the top of the drawing, across layers, and checks for each query that the
  // returned count agrees with the length of the list.
  std::vector<GrObjectHandle> Run(const char16_t* query) {
    std::vector<GrObjectHandle> out;
    const int32_t n = QRY_QueryObjects(doc_->objects.drawing, query, &out);
    EXPECT_EQ(n, static_cast<int32_t>(out.size()));
    return out;
  }
  // Sorting makes the comparison independent of the order in which objects are found. An object
  // without information yields an empty id, so an unexpected match still shows up in the list.
  static std::vector<std::u16string> IdsOf(const std::vector<GrObjectHandle>& objs) {
    std::vector<std::u16string> ids;
    for (GrObjectHandle o : objs) {
      char16_t t[256] = {};
      if (Handle info = OBJ_Info(o)) GetObjectInfoId(t, info, 255);
      ids.push_back(t);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The object may be first in its layer, so unlinking can change the list head. That is why it
  // runs inside OBJ_EditChildren, which supplies a pointer to the head.
  static void RemoveFromLayer(GrObjectHandle obj) {
    GrObjectHandle layer = OBJ_Header(obj)->parent;
    OBJ_EditChildren(layer, [&](GrObjectHandle* head) { UnlinkObject(head, obj); });
  }
  // Counts objects selected as a whole. An object with only some segments selected is counted in
  // pointSelectedCount instead.
  int32_t Selected() const { return OBJ_DocState(doc_)->selectedCount; }

  WindowRef w_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  GrObjectHandle pump_, valve_, plain_, bare_, text_, text2_, inner_, group_, hidden_;
};

using IdList = std::vector<std::u16string>;

// The expected ids are in sorted order, as IdsOf returns them. For name_cont=valve, valve-2
// matches directly and valve-6 is reached through the unmatched group g-5. The tip "Main VALVE"
// does not bring in pump-1, because only names are compared, and hidden-7 is skipped with its
// layer.
TEST_F(Query, KeywordsSelectByInformationAndText) {
  struct Case {
    const char16_t* query;
    IdList ids;
  } cases[] = {
      {u"#qoreval(name_cont=valve)", {u"valve-2", u"valve-6"}},
      {u"qoreval(name_cont=VALVE)", {u"valve-2", u"valve-6"}},
      {u"qoreval(  name_cont = pump )", {u"pump-1"}},
      {u"qoreval(id_cont=-2)", {u"valve-2"}},
      {u"qoreval(name_ex)", {u"pump-1", u"valve-2", u"valve-6"}},
      // g-5 and plain-3 have information without a name.
      {u"qoreval(name_nex)", {u"g-5", u"plain-3"}},
      {u"qoreval(tip_ex)", {u"pump-1"}},
      {u"qoreval(tip_eq=main valve)", {u"pump-1"}},
      {u"qoreval(tip_cont=valve)", {u"pump-1"}},
      // A selected group is not entered: valve-6 is not tested.
      {u"qoreval(tip_neq=main valve)", {u"g-5", u"plain-3", u"valve-2"}},
      {u"QOREVAL(OBJ_EX)", {u"g-5", u"plain-3", u"pump-1", u"valve-2"}},
      {u"qoreval(attr_eq=color,cont=RED)", {u"pump-1"}},
      {u"qoreval(attr_cont=COLOR,cont=ee)", {u"valve-2"}},
      {u"qoreval(attr_neq=color,cont=red,newHighlight)", {u"valve-2"}},
      {u"qoreval(name_cont=valve,newHighlight)", {u"valve-2", u"valve-6"}},
      // Values may hold commas: only a behaviour option is cut off.
      {u"qoreval(name_cont=valve,housing)", {}},
      {u"qoreval(name_cont=)", {}},
      {u"qoreval(name_cont)", {}},
      {u"qoreval(name_foo=x)", {}},
      {u"qoreval(name_cont=valve", {}},
      {u"name_cont=valve", {}},
      {u"qoreval()", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + STR_LengthW(c.query)));
    EXPECT_EQ(IdsOf(Run(c.query)), c.ids);
    // The cases share one document, so a mark left by one query could change the result of the
    // next.
    EXPECT_EQ(Selected(), 0) << "a query leaves no selection behind";
  }
}

// Case is ignored but the whole text must agree: "pump 12" equals "Pump 12" and not "pump 123".
// Only the matching text receives information, with the type the highlight uses.
TEST_F(Query, TextQueriesGiveTextsInformationForTheHighlight) {
  std::vector<GrObjectHandle> found = Run(u"qoreval(text_eq=pump 12,newHighlight)");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], text_);
  Handle info = OBJ_Info(text_);
  ASSERT_NE(info, nullptr);
  char16_t type[256] = {};
  GetObjectInfoType(type, info, 255);
  EXPECT_EQ(std::u16string(type), kTextHighlightType);
  EXPECT_EQ(OBJ_Info(text2_), nullptr);

  found = Run(u"qoreval(text_cont=PUMP)");
  EXPECT_EQ(found.size(), 2u);
  // Rectangles and the group have no text, and they are not reported as differing from it.
  found = Run(u"qoreval(text_neq=pump 12)");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], text2_);
}

// With an unknown keyword nothing is tested, so the two objects selected beforehand are what gets
// collected. Collecting clears their marks, and the same query run again finds nothing.
TEST_F(Query, UnknownKeywordCollectsThePriorSelectionAndClearsIt) {
  SelectObject(plain_, 1, false, false);
  SelectObject(bare_, 1, false, false);
  EXPECT_EQ(Selected(), 2);
  std::vector<GrObjectHandle> found = Run(u"qoreval(foo)");
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(OBJ_Selection(plain_), 0);
  EXPECT_EQ(OBJ_Selection(bare_), 0);
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(Run(u"qoreval(foo)").empty());
}

TEST_F(Query, ResultsAreCutAtTheLimit) {
  // The cut is exercised only while kQueryMaxResults is below 1100. Raising the limit means adding
  // more rectangles here.
  for (int i = 0; i < 1100; ++i) linktest::AddRect(w_, 0, 0, 1, 1, nullptr, u"many");
  Ptr block = nullptr;
  EXPECT_EQ(EvaluateFragmentQuery(u"qoreval(name_cont=many)", doc_->objects.drawing, &block),
            kQueryMaxResults);
  ASSERT_NE(block, nullptr);
  // The result block belongs to the caller, who releases it with OSM_DisposePtr.
  OSM_DisposePtr(block);
  EXPECT_EQ(Selected(), 0) << "dropped matches are still unmarked";
  // The variable still holds the disposed pointer at this point, so the null checked next must
  // have been written by the call itself.
  EXPECT_EQ(EvaluateFragmentQuery(u"qoreval(name_cont=nothing)", doc_->objects.drawing, &block), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(EvaluateFragmentQuery(nullptr, doc_->objects.drawing, &block), 0);
}

TEST_F(Query, TheFragmentSeamFindsTheFirstMatch) {
  GrObjectHandle obj = nullptr;
  INFO_SetQueryProc(QRY_FirstMatch);
  EXPECT_EQ(FindObjectByFragment(&obj, doc_->objects.drawing, u"#qoreval(id_cont=plain)"), 0);
  EXPECT_EQ(obj, plain_);
  EXPECT_EQ(FindObjectByFragment(&obj, doc_->objects.drawing, u"#qoreval(id_cont=none)"), -60);
  // The query procedure is global and has to be removed again. The checks above are EXPECTs, which
  // do not end the test, so this line is reached even if one fails.
  INFO_SetQueryProc(nullptr);
}

// For the second argument, 1 selects, -1 deselects and -2 only refreshes. Selecting inner_ marks
// its group with kSelChildren, but the group is not counted, so the total is 1 and not 2.
TEST_F(Query, SelectionKeepsCountsAndGroupMarks) {
  SelectObject(inner_, 1, false, false);
  EXPECT_EQ(OBJ_Selection(group_), kSelChildren);
  EXPECT_EQ(Selected(), 1);
  SelectObject(inner_, -1, false, false);
  EXPECT_EQ(OBJ_Selection(inner_), 0);
  EXPECT_EQ(OBJ_Selection(group_), 0);
  EXPECT_EQ(Selected(), 0);
  SelectObject(inner_, -2, false, false);
  EXPECT_EQ(OBJ_Selection(inner_), 0) << "a refresh selects nothing";
  // An object locked against editing refuses selection without any error being returned to check;
  // its mark simply stays 0.
  OBJ_Header(plain_)->editLock = 1;
  SelectObject(plain_, 1, false, false);
  EXPECT_EQ(OBJ_Selection(plain_), 0);
  OBJ_Header(plain_)->editLock = 0;

  // Segments: the object is counted once however many segments are selected.
  SelectObject(pump_, 1, false, false);
  // Choosing one segment turns a whole selection into a point selection, so the object moves from
  // selectedCount to pointSelectedCount.
  SelectSegment(pump_, 0, 1, false);
  EXPECT_EQ(OBJ_Selection(pump_), kSelPoints) << "the object itself is deselected";
  SelectSegment(pump_, 2, 1, false);
  EXPECT_EQ(CountSelectedSegments(pump_), 2);
  EXPECT_EQ(OBJ_DocState(doc_)->pointSelectedCount, 1);
  EXPECT_EQ(Selected(), 0);
  SelectSegment(pump_, 0, -1, false);
  EXPECT_EQ(OBJ_Selection(pump_), kSelPoints);
  // Segment 2 is the last one selected. Once it goes, the object's mark and its place in the point
  // count must go too.
  SelectSegment(pump_, 2, 0, false);
  EXPECT_EQ(OBJ_Selection(pump_), 0);
  EXPECT_EQ(OBJ_DocState(doc_)->pointSelectedCount, 0);
  // An index beyond the rectangle's segments is ignored and must not leave a kSelPoints mark with
  // no segment behind it.
  SelectSegment(pump_, 99, 1, false);
  EXPECT_EQ(OBJ_Selection(pump_), 0);

  // Selecting the object drops its selected segments.
  SelectSegment(pump_, 1, 1, false);
  SelectObject(pump_, 1, false, false);
  EXPECT_EQ(OBJ_Selection(pump_), kSelSelected);
  EXPECT_EQ(CountSelectedSegments(pump_), 0);
  EXPECT_EQ(OBJ_DocState(doc_)->pointSelectedCount, 0);
}

TEST_F(Query, CriteriaTable) {
  struct Case {
    int32_t criterion, op;
    const char16_t *text, *text2;
    int32_t scope;
    std::vector<GrObjectHandle> preselected;
    std::vector<GrObjectHandle> expected;
  };
  // In the third case bare_ and text_ have no information, so an id test leaves them selected and
  // the result is three objects. In the fifth case bare_ is deselected, because having information
  // is a question that applies to it. Where group_ is expected, inner_ is missing: a matched group
  // is not entered.
  const std::vector<Case> cases = {
      // Case is ignored; hidden layers are not searched.
      {kCritInfoName, kOpContains, u"VALVE", nullptr, 0, {}, {valve_, inner_}},
      {kCritInfoId, kOpEquals, u"PUMP-1", nullptr, 0, {}, {pump_}},
      // Objects the criterion does not apply to keep their state.
      {kCritInfoId, kOpEquals, u"pump-1", nullptr, 0, {bare_, text_}, {pump_, bare_, text_}},
      // Within the selection only selected objects are tested.
      {kCritInfoName, kOpContains, u"valve", nullptr, kSelScopeWithinSelection, {pump_, valve_},
       {valve_}},
      {kCritHasInfo, kOpExists, u"", nullptr, 0, {bare_}, {pump_, valve_, plain_, group_}},
      {kCritAttribute, kOpExists, u"COLOR", nullptr, 0, {}, {pump_, valve_}},
      {kCritAttribute, kOpNotExists, u"color", nullptr, 0, {}, {plain_, group_}},
      {kCritAttribute, kOpDiffers, u"color", u"RED", 0, {}, {valve_}},
      {kCritText, kOpEquals, u"PUMP 12", nullptr, 0, {}, {text_}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    for (GrObjectHandle o : c.preselected) SelectObject(o, 1, false, false);
    SelectByCriteria(c.criterion, c.op, c.text, c.text2, 0, c.scope);
    std::vector<GrObjectHandle> got;
    // The comparison is with kSelSelected exactly. When inner_ is selected, group_ carries
    // kSelChildren and so stays out of the list.
    for (GrObjectHandle o : {pump_, valve_, plain_, bare_, text_, text2_, group_, inner_, hidden_})
      if (OBJ_Selection(o) == kSelSelected) got.push_back(o);
    std::vector<GrObjectHandle> want = c.expected;
    // Ordering by handle value has no meaning of its own; it only lets the two lists be compared
    // as sets.
    auto order = [](GrObjectHandle a, GrObjectHandle b) { return a < b; };
    std::sort(got.begin(), got.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Selected(), static_cast<int32_t>(want.size())) << "the count follows the marks";
    // Clears the active layer for the next case, including the kSelChildren mark on the group.
    SelectObjectList(OBJ_FirstChild(GetActiveLayer(doc_)), 0, false);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(OBJ_Selection(group_), 0);
  }
}

// The second string is the one searched for: "LV" lies in "Valve" once case is ignored. kOpExists
// looks only at the value, so "a" passes with an empty text. kOpNotExists gives false even for an
// empty value, and so does an operator number that is not known, here 9.
TEST_F(Query, CompareCriterionTextOperators) {
  struct Case {
    const char16_t *value, *text;
    int32_t op;
    bool caseSensitive, result;
  } cases[] = {
      {u"Valve", u"VALVE", kOpEquals, false, true},   {u"Valve", u"VALVE", kOpEquals, true, false},
      {u"Valve", u"valv", kOpEquals, false, false},   {u"Valve", u"LV", kOpContains, false, true},
      {u"Valve", u"LV", kOpContains, true, false},    {u"", u"x", kOpExists, false, false},
      {u"a", u"", kOpExists, false, true},            {u"", u"", kOpNotExists, false, false},
      {u"Valve", u"valve", kOpDiffers, false, true},  {u"a", u"a", 9, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareCriterionText(c.value, c.op, c.text, c.caseSensitive), c.result)
        << int(c.op) << " " << std::string(c.value, c.value + STR_LengthW(c.value));
}

}  // namespace
}  // namespace objquery_test
