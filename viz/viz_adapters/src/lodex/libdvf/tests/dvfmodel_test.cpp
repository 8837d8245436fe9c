// The assembly tree: children, templates, instances, cycles, ownership.
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfmodel_test {

// Checks the links of the assembly tree and who owns what hangs in it. Node makes an assembly that
// belongs to nobody; adding it to a parent or to the file's templates hands it over, and the
// destructor then frees it with the file. A node that a test leaves loose or unlinks must be freed
// by that test. Calls that would break the tree return -1, and the tests then check that the nodes
// are as they were.
class DvfModelTest : public DvfTest {
 protected:
  ~DvfModelTest() override { dvfFileFree(file); }
  dvfAssembly* Node(const char* name) {
    dvfAssembly* a = dvfAssemblyCreate();
    dvfAssemblySetName(a, name);
    return a;
  }
  dvfFile* file = dvfFileCreate("/models/top.hns");
};

TEST_F(DvfModelTest, AddingAChildMovesIt) {
  dvfAssembly* p1 = Node("p1");
  dvfAssembly* p2 = Node("p2");
  dvfAssembly* c = Node("c");
  dvfAssembly* d = Node("d");
  dvfAssemblyAddChild(file->root, p1);
  dvfAssemblyAddChild(file->root, p2);
  dvfAssemblyAddChild(p1, c);
  dvfAssemblyAddChild(p1, d);
  // c still hangs under p1, so adding it to p2 has to take it out of the first list, leaving d as
  // both first and last child there.
  EXPECT_EQ(dvfAssemblyAddChild(p2, c), 0);
  EXPECT_EQ(p1->firstChild, d);
  EXPECT_EQ(p1->lastChild, d);
  EXPECT_EQ(p2->firstChild, c);
  EXPECT_EQ(c->parent, p2);
  EXPECT_TRUE(c->flags & kDvfAsmChild);
  // Removing an only child must clear both ends of the parent's list. From here on d has no owner,
  // hence the free below.
  dvfAssemblyUnlink(d);
  EXPECT_EQ(p1->firstChild, nullptr);
  EXPECT_EQ(p1->lastChild, nullptr);
  dvfAssemblyFree(d);
}

TEST_F(DvfModelTest, CyclesAreRefused) {
  dvfAssembly* a = Node("a");
  dvfAssembly* b = Node("b");
  dvfAssemblyAddChild(file->root, a);
  dvfAssemblyAddChild(a, b);
  // b already lies below a, so this would close the loop a, b, a. The parent check further down
  // shows that a refused call does not detach the node first.
  EXPECT_EQ(dvfAssemblyAddChild(b, a), -1);
  EXPECT_EQ(dvfAssemblyAddChild(a, a), -1);
  EXPECT_EQ(a->parent, file->root);
  EXPECT_NE(console.Console().find("Error:11001"), std::string::npos);
  // A template that instances itself through a child: refused too.
  dvfAssembly* t = Node("t");
  dvfFileAddAssembly(file, t);
  dvfAssembly* inner = Node("inner");
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(inner, t), 0);
  dvfAssembly* t2 = Node("t2");
  dvfFileAddAssembly(file, t2);
  dvfAssembly* self = Node("self");
  dvfAssemblyAddChild(t2, self);
  // As the child of a template this node could be instanced by others, but not by itself.
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(self, self), -1);
  EXPECT_EQ(self->subAssembly, nullptr);
  dvfAssemblyFree(inner);
}

TEST_F(DvfModelTest, InstancingNeedsAChildlessTemplateOrItsChild) {
  dvfAssembly* t = Node("t");
  dvfAssembly* child = Node("tc");
  dvfFileAddAssembly(file, t);
  EXPECT_TRUE(t->flags & kDvfAsmTemplate);
  EXPECT_EQ(file->assemblies, t);
  dvfAssembly* user = Node("user");
  dvfAssemblyAddChild(file->root, user);
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(user, t), 0);
  dvfAssemblyAddChild(t, child);
  dvfAssembly* user2 = Node("user2");
  dvfAssemblyAddChild(file->root, user2);
  // The same call succeeded for the first user while t was childless; now that t has a child, only
  // that child can be instanced.
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(user2, t), -1);
  EXPECT_NE(console.Console().find("Bad dvfAssemblySetAssemblyInstance"), std::string::npos);
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(user2, child), 0);
  dvfAssembly* loose = Node("loose");
  // A node that is neither a template nor below one is refused, and user2 keeps the instance it
  // already had.
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(user2, loose), -1);
  EXPECT_EQ(user2->subAssembly, child);
  dvfAssemblyFree(loose);
  // Freeing the user leaves the template alone (it is shared).
  dvfAssemblyTreeFree(file->root->firstChild);
  // Cleared by hand, or freeing the file would reach the freed nodes again.
  file->root->firstChild = file->root->lastChild = nullptr;
  EXPECT_EQ(t->firstChild, child);
}

TEST_F(DvfModelTest, MatrixScalesTranslationByTheUnit) {
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  dvfAssembly* a = Node("a");
  dvfAssemblySetMatrix(file, a, m);
  EXPECT_EQ(a->matrix[12], 10.0);
  file->unitFlags = kDvfUnitScale;
  file->lengthFactor = 0.5;
  // Starts again from m, so the factor applies once: 10 becomes 5 and 30 becomes 15, while the
  // entries outside the translation stay unscaled.
  dvfAssemblySetMatrix(file, a, m);
  EXPECT_EQ(a->matrix[12], 5.0);
  EXPECT_EQ(a->matrix[14], 15.0);
  EXPECT_EQ(a->matrix[0], 1.0);
  EXPECT_EQ(a->tolerance, kDvfNotSet);
  EXPECT_GT(a->box[0], a->box[3]);  // empty box
  dvfAssemblyFree(a);
}

TEST_F(DvfModelTest, ListsHangInOrderAndFreeWithTheNode) {
  dvfAssembly* a = Node("a");
  dvfAssemblyAddChild(file->root, a);
  dvfViewable* v1 = dvfViewableCreate(kDvfViewable2D);
  dvfViewable* v2 = dvfViewableCreate(1);
  dvfAssemblyAddViewable(a, v1);
  dvfAssemblyAddViewable(a, v2);
  EXPECT_EQ(a->viewables, v1);
  EXPECT_EQ(v1->next, v2);
  dvfViewableSetFlag(v2, 3);
  EXPECT_EQ(dvfViewableGetFlag(v2), 3);
  EXPECT_EQ(dvfViewableGetFlag(v1), 0);
  dvfPropertySet* set = dvfPropertySetCreate();
  dvfAssemblyAddPropertySet(a, set);
  dvfPropertySetAddValue(set, "Material", "steel");
  // Adding an equal value again does not store it twice, so the count stays 1.
  dvfPropertySetAddValue(set, "Material", "steel");
  EXPECT_EQ(dvfAttributeListFindByName(&set->properties, "Material")->count, 1);
  dvfAssemblyAddPropertyValue(a, "PartNo", "42");
  dvfAppearanceOverride* o = dvfAssemblyGetCreateAppearanceOverride(a, nullptr, 0, "n", "p/q");
  // The path is not part of the key: a second path under the same name yields the same override,
  // which then counts two.
  EXPECT_EQ(dvfAssemblyGetCreateAppearanceOverride(a, nullptr, 0, "n", "p/r"), o);
  EXPECT_EQ(o->count, 2);
  EXPECT_EQ(o->flags, 1u);
  dvfView* view = dvfViewCreate();
  dvfObjectSetName(&view->name, "front");
  dvfFileAddView(file, view);
  EXPECT_EQ(file->views, view);
  dvfAssemblyCreateShape(a);
  // Everything goes with the conversion (the sanitizer build checks it).
}

}  // namespace dvfmodel_test
