// Layers: the defaults of a new document, the active layer, showing and
// locking with objects, deletion, unique renaming, merging and the table.
#include "engine/document/model/grhooks.h"
#include "engine/document/info/tests/infotest.h"
#include "engine/document/model/layers.h"
#include "qor_common/strings/ostext.h"

namespace {
// The pointer leads into the layer's own record, so a write through it changes the layer at once;
// the tests set visible, locked and kind this way, past the layer functions.
GrLayerObject* L(GrObjectHandle l) { return OBJ_Rec<GrLayerObject>(l); }
std::u16string Name(GrObjectHandle l) { return L(l)->name; }
}  // namespace

TEST_F(InfoTest, NewDocumentLayersAndRoot) {
  Doc doc;
  ASSERT_TRUE(AddDefaultLayers(doc.get()));
  GrObjectHandle first = doc->objects.drawing;
  ASSERT_EQ(first, GetStandardLayer(doc.get()));
  EXPECT_EQ(Name(first), u"Standard layer");
  EXPECT_EQ(GetActiveLayer(doc.get()), first);
  // Layers hang in one sibling list headed by objects.drawing: the standard layer first, the
  // background as its next.
  GrObjectHandle bg = OBJ_Header(first)->next;
  ASSERT_EQ(bg, GetBackgroundLayer(doc.get()));
  EXPECT_EQ(Name(bg), u"Background");
  EXPECT_FALSE(L(bg)->printable);
  EXPECT_FALSE(L(bg)->exportable);
  EXPECT_EQ(CountLayers(doc.get()), 2);
  GrObjectHandle root = doc->objects.root;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(OBJ_FirstChild(root), first);
  EXPECT_EQ(FindObjectByInfoId(root, kRootObjectId), root);

  // With 2 as the last argument the table has room for exactly one entry, the standard layer, and
  // a lookup of Background gives -1. With 0, Background is found at index 0 although it is second
  // in the document's list.
  Handle table = nullptr;
  ASSERT_EQ(BuildLayerTable(first, &table, 2), 0);
  ASSERT_EQ(SL_GetHandleSize(table), static_cast<int32_t>(sizeof(LayerTableEntry)));
  EXPECT_EQ(FindLayerTableEntry(table, u"Standard layer"), 0);
  EXPECT_EQ(FindLayerTableEntry(table, u"Background"), -1);
  SL_DisposeHandle(table);
  ASSERT_EQ(BuildLayerTable(first, &table, 0), 0);
  EXPECT_EQ(FindLayerTableEntry(table, u"Background"), 0) << "the last layer comes first";
  SL_DisposeHandle(table);
}

TEST_F(InfoTest, ActiveLayerFollowsTheViewMode) {
  struct Case {
    uint16_t mode;
    bool changes;
  } cases[] = {{0, true}, {17, true}, {33, false}};
  for (const Case& c : cases) {
    Doc doc;
    AddDefaultLayers(doc.get());
    GrObjectHandle extra = NewLayer(doc.get(), u"Details");
    // The layer starts hidden and locked, so the check below can tell whether activating it also
    // showed and unlocked it.
    L(extra)->visible = 0;
    L(extra)->locked = 1;
    doc->prefs.window.viewMode3D = c.mode;
    SetActiveLayer(doc.get(), extra);
    // Compared with c.changes, the test covers both outcomes: modes 0 and 17 must switch to the
    // layer, mode 33 must keep the former active one.
    EXPECT_EQ(GetActiveLayer(doc.get()) == extra, c.changes) << c.mode;
    EXPECT_EQ(L(extra)->visible == 1 && L(extra)->locked == 0, c.changes) << c.mode;
  }
}

TEST_F(InfoTest, ShowLockDeleteWithObjects) {
  Doc doc;
  AddDefaultLayers(doc.get());
  GrObjectHandle layer = NewLayer(doc.get(), u"Parts");
  GrObjectHandle g = InfoGroup(u"g", u"");
  AddToLayer(layer, g);
  EXPECT_EQ(OBJ_Header(g)->parent, layer);
  EXPECT_EQ(GetObjectLayer(g, doc.get()), layer);
  // Selected first, so that locking the layer has a selection to clear.
  OBJ_SetSelection(g, kSelSelected);
  LockLayer(1, doc.get(), layer);
  EXPECT_EQ(L(layer)->locked, 1);
  EXPECT_EQ(OBJ_Selection(g), 0) << "locking deselects";
  // A value of -1 flips the present state: locked goes from 1 to 0 here, and below visible goes
  // from 0 back to 1. Mind the argument order, as SetLayerExportable takes the document first.
  LockLayer(-1, doc.get(), layer);
  EXPECT_EQ(L(layer)->locked, 0);
  ShowLayer(0, doc.get(), layer);
  EXPECT_EQ(L(layer)->visible, 0);
  ShowLayer(-1, doc.get(), layer);
  EXPECT_EQ(L(layer)->visible, 1);
  SetLayerExportable(doc.get(), -1, layer);
  EXPECT_EQ(L(layer)->exportable, 0);
  // A layer outside the document is left alone.
  GrObjectHandle loose = NewLayer(nullptr, u"Loose");
  ShowLayer(0, doc.get(), loose);
  EXPECT_EQ(L(loose)->visible, 1);
  OBJ_DisposeList(&loose);

  // Neither default layer can be deleted, so the count stays at 3: the two defaults and Parts.
  DeleteLayer(GetStandardLayer(doc.get()), doc.get());
  DeleteLayer(GetBackgroundLayer(doc.get()), doc.get());
  EXPECT_EQ(CountLayers(doc.get()), 3);
  // Made active before its deletion, to show that the active layer then falls back to the standard
  // layer.
  SetActiveLayer(doc.get(), layer);
  DeleteLayer(layer, doc.get());
  EXPECT_EQ(CountLayers(doc.get()), 2);
  EXPECT_EQ(GetActiveLayer(doc.get()), GetStandardLayer(doc.get()));
  // The root's child list and objects.drawing name the same first layer; a deletion has to keep
  // the two in step.
  EXPECT_EQ(OBJ_FirstChild(doc->objects.root), doc->objects.drawing);
}

TEST_F(InfoTest, InsertedLayersAreRenamedOrMerged) {
  Doc doc;
  AddDefaultLayers(doc.get());
  NewLayer(doc.get(), u"Details");
  // The first pass finds Details taken and gives Details Copy; the second finds both taken and
  // adds a number.
  for (const char16_t* expected : {u"Details Copy", u"Details Copy 1"}) {
    GrObjectHandle in = NewLayer(nullptr, u"Details");
    ASSERT_TRUE(InsertLayer(in, doc.get()));
    EXPECT_EQ(doc->objects.drawing, in);
    EXPECT_EQ(Name(in), expected);
  }
  // The name has 30 characters. The suffix needs 5, so the name is cut to 26 and the result is 26
  // + 5 = 31. The suffix comes although no layer of the document bears the name.
  char16_t longName[kLayerNameChars] = u"abcdefghijklmnopqrstuvwxyz1234";
  RenameLayerUnique(doc->objects.drawing, longName);
  EXPECT_EQ(Str(longName), u"abcdefghijklmnopqrstuvwxyz Copy");
  EXPECT_EQ(STR_LengthW(longName), 31);

  // A standard layer from elsewhere gives its objects to ours.
  GrObjectHandle other = NewLayer(nullptr, u"Standard layer");
  L(other)->kind = kLayerStandard;
  GrObjectHandle g = InfoGroup(u"moved", u"");
  AddToLayer(other, g);
  // An unchanged count shows that the incoming layer was merged and not added to the list.
  const int32_t before = CountLayers(doc.get());
  ASSERT_TRUE(InsertLayer(other, doc.get()));
  EXPECT_EQ(CountLayers(doc.get()), before);
  EXPECT_EQ(OBJ_FirstChild(GetStandardLayer(doc.get())), g);
  EXPECT_EQ(OBJ_Header(g)->parent, GetStandardLayer(doc.get()));
}

TEST_F(InfoTest, StandardLayersRepairedAfterReading) {
  GrObjectHandle first = NewLayer(nullptr, u"Ebene");
  L(first)->kind = kLayerStandard;
  GrObjectHandle ordinary = NewLayer(nullptr, u"Mine");
  // Pushing puts Mine in front of Ebene. The repair keeps this order, gives the standard layer its
  // usual name and adds the missing background at the end; the head is taken from its return
  // value.
  PushObject(&first, ordinary);
  first = FixStandardLayers(first);
  std::vector<std::u16string> names;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) names.push_back(Name(o));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Mine", u"Standard layer", u"Background"}));
  OBJ_DisposeList(&first);
}
