// Libraries ordered after what they instance; cycles reported and broken;
// empty libraries dropped.
#include "viz/viz_adapters/src/lodex/conversion/dvforder.h"

#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace dvforder_test {

// Each test starts with an empty conversion that also owns the libraries added to it, so tearing
// it down frees them too. The helpers build small libraries, and Names lists them from the head of
// the list, which makes the order easy to compare.
class Libraries : public DvfTest {
 protected:
  void SetUp() override { f = DvfTestConversion({}, "top"); }
  void TearDown() override { dvfFileFree(f); }
  // A library with one child (so that it is not empty); added first in the list.
  dvfAssembly* Library(const char* name) {
    dvfAssembly* l = dvfAssemblyCreate();
    dvfAssemblySetName(l, name);
    dvfFileAddAssembly(f, l);
    // This child is always the first one; the tests use it through firstChild and expect its name,
    // such as "L.part", in the order of children.
    Child(l, (std::string(name) + ".part").c_str());
    return l;
  }
  dvfAssembly* Child(dvfAssembly* parent, const char* name) {
    dvfAssembly* c = dvfAssemblyCreate();
    dvfAssemblySetName(c, name);
    dvfAssemblyAddChild(parent, c);
    return c;
  }
  std::string Names() const {
    std::string out;
    for (dvfAssembly* l = f->assemblies; l; l = l->next) out += std::string(l->name ? l->name : "?") + " ";
    return out;
  }
  dvfFile* f = nullptr;
};

TEST_F(Libraries, EachComesAfterWhatItInstances) {
  dvfAssembly* c = Library("C");
  dvfAssembly* b = Library("B");
  dvfAssembly* a = Library("A");
  Library("D");  // depends on nothing
  // The instance points at a child inside B, not at B itself, and still makes A depend on B.
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(Child(a, "useB"), b->firstChild), 0);
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(Child(b, "useC"), c->firstChild), 0);
  EXPECT_EQ(Names(), "D A B C ");
  EXPECT_EQ(dvfFileOrderLibraries(f), 0);
  // A needs B and B needs C, so these three end up reversed, while D needs nothing and keeps its
  // place in front.
  EXPECT_EQ(Names(), "D C B A ");
}

TEST_F(Libraries, ChildrenComeAfterTheSiblingsTheyInstance) {
  dvfAssembly* l = Library("L");
  dvfAssembly* x = Child(l, "x");
  dvfAssembly* y = Child(l, "y");
  Child(y, "inner");
  // The link sits one level down, below x, yet it is x as a whole that must move behind its
  // sibling y.
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(Child(x, "useY"), y), 0);
  EXPECT_EQ(dvfFileOrderLibraries(f), 0);
  std::string order;
  for (dvfAssembly* n = l->firstChild; n; n = n->next) order += std::string(n->name) + " ";
  EXPECT_EQ(order, "L.part y x ");
  // Moving children must also update the parent's pointer to its last child.
  EXPECT_EQ(l->lastChild, x);
}

TEST_F(Libraries, ACycleIsBrokenAtOneInstanceLink) {
  dvfAssembly* b = Library("B");
  dvfAssembly* a = Library("A");
  // Files can describe what the model's own calls refuse: link by hand.
  dvfAssembly* useB = Child(a, "useB");
  dvfAssembly* useA = Child(b, nullptr);
  useB->subAssembly = b;
  useA->subAssembly = a;
  // A cycle is reported on the console, but the call still returns 0 because cutting the link lets
  // the ordering finish.
  EXPECT_EQ(dvfFileOrderLibraries(f), 0);
  EXPECT_NE(console.Console().find("Error:11099: Circular dependency found in library files"), std::string::npos);
  EXPECT_EQ(useB->subAssembly, nullptr);  // the first library's link is cut
  EXPECT_EQ(useA->subAssembly, a);
  // Only B's link to A remains, so A has to come first.
  EXPECT_EQ(Names(), "A B ");
  // A node instancing its own library loses the link, keeping its name.
  dvfAssembly* self = Child(b->firstChild, nullptr);
  self->subAssembly = b;
  EXPECT_EQ(dvfFileOrderLibraries(f), 0);
  EXPECT_NE(console.Console().find("Error:11098"), std::string::npos);
  EXPECT_EQ(self->subAssembly, nullptr);
  // The node was created without a name, so "B" is taken from the library it pointed to before the
  // link was cut.
  EXPECT_STREQ(self->name, "B");
}

TEST_F(Libraries, EmptyLibrariesWithoutASourceAreDropped) {
  dvfAssembly* empty = dvfAssemblyCreate();
  dvfAssemblySetName(empty, "empty");
  dvfFileAddAssembly(f, empty);
  dvfAssembly* file = dvfAssemblyCreate();
  dvfAssemblySetName(file, "file");
  // The source is what keeps this library, which has no children either.
  dvfAssemblySetSource(file, kDvfSourceAssemblyFile, "/p/file.hns");
  dvfFileAddAssembly(f, file);
  dvfAssembly* used = dvfAssemblyCreate();
  dvfAssemblySetName(used, "used");
  dvfFileAddAssembly(f, used);
  // This one is empty and has no source, but the root instances it, so dropping it would leave
  // that link pointing at freed memory.
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(Child(f->root, "useUsed"), used), 0);
  EXPECT_EQ(dvfFileOrderLibraries(f), 0);
  EXPECT_EQ(Names(), "used file ");
}

}  // namespace dvforder_test
