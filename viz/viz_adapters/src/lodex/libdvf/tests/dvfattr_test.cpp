// Attribute lists, property lists and layer visibility.
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"

#include <string>

#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfattr_test {

// Tests attribute lists, property lists and the layer rules that decide what is hidden, first on
// bare lists and then on a shell whose objects carry layers. Symbols and values are interned, so
// several checks compare pointers instead of text. The fixture's two lists start empty and are
// freed after the test; lists made inside a test are freed there. The equality function returns 0
// for equal.
class DvfAttrTest : public DvfTest {
 protected:
  ~DvfAttrTest() override {
    dvfAttributeListFree(&a);
    dvfAttributeListFree(&b);
  }
  static dpgSymbol* Sym(const char* name) { return dpgSymbolGetCreate(name, true); }
  dvfAttributeList a{}, b{};
};

TEST_F(DvfAttrTest, AddKeepsValuesUniqueAndGrowsInBlocks) {
  dvfAttributeListAddValue(&a, dpgLayerSymbol, "L1");
  dvfAttributeListAddValue(&a, dpgLayerSymbol, "L1");
  ASSERT_EQ(a.count, 1);
  EXPECT_EQ(a.entries[0]->count, 1);
  // The entry holds 17 values before it moves again: the pointer the list
  // holds stays the entry's (a stale one would lose values).
  for (int i = 0; i < 40; ++i)
    dvfAttributeListAddValue(&a, dpgLayerSymbol, ("v" + std::to_string(i)).c_str());
  // L1 plus v0 to v39 make 41 values, so the last index, 40, holds v39 and index 1 holds v0.
  ASSERT_EQ(a.entries[0]->count, 41);
  EXPECT_STREQ(a.entries[0]->values[40], "v39");
  // Pointer equality: the list holds the interned string itself. Passing false looks the string up
  // without creating it.
  EXPECT_EQ(a.entries[0]->values[1], dpgStringGetCreate("v0", false));
}

TEST_F(DvfAttrTest, CopyReversesMergeKeepsValuesEqualIgnoresOrder) {
  dvfAttributeListSetValue(&a, Sym("X"), "x1");
  dvfAttributeListSetValue(&a, Sym("Y"), "y1");
  dvfAttributeListCopy(&b, &a);
  ASSERT_EQ(b.count, 2);
  // The source order X, Y comes out as Y, X; the equality check after it shows that entry order
  // does not count.
  EXPECT_EQ(b.entries[0]->symbol, Sym("Y"));
  EXPECT_EQ(dvfAttributeListEqual(&a, &b), 0);
  dvfAttributeList c{};
  dvfAttributeListSetValue(&c, Sym("X"), "mine");
  // X in the source now holds x1 and x2 and carries the mark, so the merge below can show what
  // happens to values and flags separately.
  dvfAttributeListAddValueMarked(&a, Sym("X"), "x2");
  dvfAttributeListMerge(&c, &a);
  // On a symbol both lists have, the merge leaves the target's values alone but takes over the
  // flag. Y was absent from the target and is added, which makes two entries.
  EXPECT_EQ(c.entries[0]->count, 1);
  EXPECT_STREQ(c.entries[0]->values[0], "mine");
  EXPECT_EQ(c.entries[0]->flags, kDvfAttrMarked);
  EXPECT_EQ(c.count, 2);
  dvfAttributeListUnion(&c, &a);
  // Unlike the merge, the union adds the missing values: mine, x1 and x2.
  EXPECT_EQ(c.entries[0]->count, 3);
  dvfAttributeListFree(&c);
  // Equality: values in another order are equal, another value is not.
  dvfAttributeList d{}, e{};
  const char* v1[] = {"p", "q"};
  const char* v2[] = {"q", "p"};
  dvfAttributeListSetValues(&d, Sym("Z"), 2, v1);
  dvfAttributeListSetValues(&e, Sym("Z"), 2, v2);
  EXPECT_EQ(dvfAttributeListEqual(&d, &e), 0);
  // Setting replaces the whole value list, so p alone now stands against p and q.
  dvfAttributeListSetValue(&e, Sym("Z"), "p");
  EXPECT_EQ(dvfAttributeListEqual(&d, &e), 1);
  EXPECT_EQ(dvfAttributeListEqual(nullptr, &b) == 0, false);
  dvfAttributeList empty{};
  // A null list equals an empty one, but not a list with entries, as the check against b shows.
  EXPECT_EQ(dvfAttributeListEqual(nullptr, &empty), 0);
  dvfAttributeListFree(&d);
  dvfAttributeListFree(&e);
}

TEST_F(DvfAttrTest, ReservedIdsHoldOneValue) {
  dvfAttributeListSetHnId(&a, "first");
  // Setting the id again replaces the value, where adding would have left two.
  dvfAttributeListSetHnId(&a, "second");
  EXPECT_STREQ(dvfAttributeListGetHnId(&a), "second");
  EXPECT_EQ(dvfAttributeListFindByName(&a, "!hnId")->count, 1);
  EXPECT_EQ(dvfAttributeListGetHnSId(&a), nullptr);
  // A name that was never interned cannot be in a list, so the lookup ends in null.
  EXPECT_EQ(dvfAttributeListFindByName(&a, "never interned"), nullptr);
}

TEST_F(DvfAttrTest, LayerVisibilityByMode) {
  dvfFile* f = dvfFileCreate(nullptr);
  dvfAttributeListAddValue(&a, dpgLayerSymbol, "L1");
  dvfAttributeListAddValue(&a, dpgLayerSymbol, "L2");
  dvfAttributeListGetCreate(&b, dpgLayerSymbol, 2);  // a Layer attribute without values
  EXPECT_FALSE(dvfLayerHidden(&a, f, 2));  // an empty list hides nothing
  // Passing false puts a layer on the file's list and true takes it off. The repeated call must
  // not list L1 twice, or one removal would leave it hidden.
  dvfFileLayerListSet(f, "L1", false);
  dvfFileLayerListSet(f, "L1", false);
  EXPECT_EQ(f->layerCount, 1);
  // Mode 2 hides when at least one layer is listed, mode 1 only when none is left unlisted. With
  // L1 listed and L2 not, the two modes differ.
  EXPECT_TRUE(dvfLayerHidden(&a, f, 2));
  EXPECT_FALSE(dvfLayerHidden(&a, f, 1));
  // An attribute without values has no unlisted layer, so mode 1 hides it, and no listed one, so
  // mode 2 does not. A list with no Layer attribute at all stays visible even in mode 1.
  EXPECT_TRUE(dvfLayerHidden(&b, f, 1));
  EXPECT_FALSE(dvfLayerHidden(&b, f, 2));
  dvfAttributeList none{};
  EXPECT_FALSE(dvfLayerHidden(&none, f, 1));
  dvfFileLayerListSet(f, "L2", false);
  EXPECT_TRUE(dvfLayerHidden(&a, f, 1));
  EXPECT_TRUE(dvfLayerHidden(&a, f, 2));
  dvfFileLayerListSet(f, "L1", true);
  dvfFileLayerListSet(f, "L2", true);
  // Removing the last layer also resets the array pointer to null.
  EXPECT_EQ(f->layers, nullptr);
  EXPECT_TRUE(dvfFileLayerNotListed(f, "L1"));
  dvfFileFree(f);
}

TEST_F(DvfAttrTest, PropertyListsReplaceAndCopyReversed) {
  dvfProperty* list = nullptr;
  dvfPropertyListSet(&list, "mass", dvfValueCreateDouble(2.5));
  dvfPropertyListSet(&list, "name", dvfValueCreateString("bolt"));
  dvfPropertyListSet(&list, "mass", dvfValueCreateInt(3));
  // New properties go to the front, so the list reads name, mass. The second mass replaced the
  // value where it stood, changing its kind from double to int.
  ASSERT_EQ(list->next->name, dpgStringGetCreate("mass", false));
  EXPECT_EQ(list->next->value->kind, DVF_VALUE_INT);
  EXPECT_EQ(list->next->value->integer, 3);
  dvfProperty* copy = nullptr;
  dvfPropertyListCopy(&copy, list);
  // The copy runs the other way, mass then name.
  EXPECT_EQ(copy->name, list->next->name);
  EXPECT_STREQ(copy->next->value->text, "bolt");
  dvfPropertyListFree(copy);
  dvfPropertyListFree(list);
}

// Faces, curve lists and markups on a listed layer are freed from the
// shell; the rest stays. Without a layer mode of its own the conversion
// takes the caller's default.
TEST_F(DvfAttrTest, HiddenLayersAreRemovedFromShells) {
  dvfFile* file = dvfFileCreate(nullptr);
  dvfAssembly* node = dvfAssemblyCreate();
  dvfAssemblyAddChild(file->root, node);
  dvfReaderState r{};
  dvfAssemblyCreateShape(node);
  dglShell* s = dvfReaderGetCreateShell(&r, node);
  auto layered = [](dvfAttributeList* a, const char* layer) {
    if (layer) dvfAttributeListAddValue(a, dpgLayerSymbol, layer);
  };
  // Faces, curve lists and markups each get three objects: one on Hidden, one on Shown and one
  // with no layer.
  for (const char* layer : {"Hidden", "Shown", static_cast<const char*>(nullptr)}) {
    dglFace* f = dglFaceCreate();
    layered(&f->attributes, layer);
    dglShellAddFace(s, f);
    dglCurveList* l = dglCurveListCreate();
    layered(&l->attributes, layer);
    dglShellAddCurveList(s, l);
    dglMarkup* m = dglMarkupCreateFloating();
    layered(&m->attributes, layer);
    dglShellAddMarkup(s, m);
  }
  // An empty layer list hides nothing.
  dvfShapeRemoveHiddenLayers(file, node, 2);
  int faces = 0;
  for (dglFace* f = s->faces; f; f = f->next) ++faces;
  EXPECT_EQ(faces, 3);

  dvfFileLayerListSet(file, "Hidden", false);
  dvfShapeRemoveHiddenLayers(file, node, 2);
  auto count = [](auto* first) {
    int n = 0;
    for (auto* p = first; p; p = p->next) {
      // The walk also checks what is left, so a right count with the wrong object removed still
      // fails.
      const dvfAttribute* a = dvfAttributeListFindByName(&p->attributes, "Layer");
      EXPECT_TRUE(!a || std::string(a->values[0]) != "Hidden");
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(s->faces), 2);
  EXPECT_EQ(count(s->curveLists), 2);
  EXPECT_EQ(count(s->markups), 2);
  // Mode 1 hides an object only when all its layers are listed: "Shown"
  // is not, so nothing more goes; with it listed too, the layered ones go.
  dvfFileLayerListSet(file, "Other", false);
  dvfShapeRemoveHiddenLayers(file, node, 1);
  EXPECT_EQ(count(s->faces), 2);
  dvfFileLayerListSet(file, "Shown", false);
  file->layerMode = 1;
  // The file's own mode is now set, so the 2 passed here is only an unused default. Shown is
  // listed by now and its objects go, leaving the one without a layer.
  dvfShapeRemoveHiddenLayers(file, node, 2);
  EXPECT_EQ(count(s->faces), 1);
  EXPECT_EQ(count(s->markups), 1);
  // The node was added under the root, so freeing the file frees it and its shape too.
  dvfFileFree(file);
}

}  // namespace dvfattr_test
