// Assembly trees: running ids, insertion order, id ranges, deep copies and
// what a model view state does with its tree.
#include <string>
#include <vector>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/info/tests/infotest.h"
#include "engine/document/model/modelstate.h"

namespace {

// Builds small assembly trees and checks their ids, child order, id ranges and ownership. Adding a
// child moves it: the parent's handle takes over the contents and the local struct is left empty,
// so a tree has to be built from the leaves up. Disposing the root then frees the whole tree,
// unless a model view state has taken it over.
std::u16string Name(const AssemblyNode& n) { return n.name; }

std::vector<std::u16string> ChildNames(const AssemblyNode& n) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < CountAssemblyNodes(n.children); ++i) out.push_back(Name(AssemblyNodes(n.children)[i]));
  return out;
}

// A root with children 1 (which has child 2) and 3, made in that order.
AssemblyNode SmallTree() {
  AssemblyNode root, a, b, c;
  MakeAssemblyNode(&root, u"pump.hns", true);
  MakeAssemblyNode(&a, u"frame", false);
  MakeAssemblyNode(&b, u"bolt", false);
  MakeAssemblyNode(&c, u"cover", false);
  // The bolt has to go into the frame before the frame goes into the root, because the local frame
  // is emptied by its own move. Ids follow the order of making, not of adding: pump 0, frame 1,
  // bolt 2, cover 3.
  EXPECT_EQ(AddAssemblyChild(&a, &b, false), 0);
  EXPECT_EQ(AddAssemblyChild(&root, &a, false), 0);
  EXPECT_EQ(AddAssemblyChild(&root, &c, false), 0);
  return root;
}

TEST_F(InfoTest, AssemblyIdsRunFromEachRoot) {
  AssemblyNode n[4];
  MakeAssemblyNode(&n[0], u"root", true);
  for (int i = 1; i < 4; ++i) MakeAssemblyNode(&n[i], u"part", false);
  EXPECT_EQ(n[0].id, 0);
  EXPECT_EQ(n[1].id, 1);
  EXPECT_EQ(n[3].id, 3);
  EXPECT_EQ(n[3].state, 1);
  EXPECT_EQ(n[3].extra, -1);
  // Making a root restarts the count, so the next part gets id 1 again instead of 4.
  MakeAssemblyNode(&n[0], u"another root", true);
  MakeAssemblyNode(&n[1], u"part", false);
  EXPECT_EQ(n[1].id, 1);
  // Names keep 255 characters.
  std::u16string longName(300, u'x');
  MakeAssemblyNode(&n[2], longName.c_str(), false);
  EXPECT_EQ(Name(n[2]).size(), 255u);
}

TEST_F(InfoTest, AssemblyChildrenGoFrontOrBackAndUnnamedOnesAreLeftOut) {
  AssemblyNode parent, a, b, c, unnamed;
  MakeAssemblyNode(&parent, u"p", true);
  MakeAssemblyNode(&c, u"C", false);
  MakeAssemblyNode(&b, u"B", false);
  MakeAssemblyNode(&a, u"A", false);
  // Each node goes to the front, so adding C, B, A reads back as A, B, C.
  for (AssemblyNode* n : {&c, &b, &a}) ASSERT_EQ(AddAssemblyChild(&parent, n, true), 0);
  EXPECT_EQ(ChildNames(parent), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(a.name[0], 0);  // the moved child owns nothing any more
  EXPECT_EQ(a.state, 0);
  InitAssemblyNode(&unnamed);
  // Leaving out an unnamed node still returns 0; only the unchanged count of 3 shows it.
  EXPECT_EQ(AddAssemblyChild(&parent, &unnamed, false), 0);
  EXPECT_EQ(CountAssemblyNodes(parent.children), 3);
  DisposeAssemblyNode(&parent);
  EXPECT_EQ(parent.children, nullptr);
  EXPECT_EQ(parent.id, -1);
}

TEST_F(InfoTest, AssemblyRangesCoverEachSubtree) {
  AssemblyNode root = SmallTree();
  SeedAssemblyIdRanges(root.children);
  // The root is not in the list being computed, so its range starts at its own id 0 and is widened
  // by its descendants to 0..3. The frame with its bolt covers 1..2.
  root.lowestId = root.highestId = root.id;
  ComputeAssemblyIdRanges(root.children, &root.lowestId, &root.highestId);
  const AssemblyNode& one = AssemblyNodes(root.children)[0];
  const AssemblyNode& two = AssemblyNodes(one.children)[0];
  const AssemblyNode& three = AssemblyNodes(root.children)[1];
  EXPECT_EQ(root.lowestId, 0);
  EXPECT_EQ(root.highestId, 3);
  EXPECT_EQ(one.lowestId, 1);
  EXPECT_EQ(one.highestId, 2);
  EXPECT_EQ(three.lowestId, 3);
  EXPECT_EQ(three.highestId, 3);
  EXPECT_TRUE(AssemblyNodeIsBelow(&two, &one));
  EXPECT_FALSE(AssemblyNodeIsBelow(&three, &one));
  DisposeAssemblyNode(&root);
}

TEST_F(InfoTest, AssemblyCopiesAreDeepAndModelStatesCopyAndFreeTheirTrees) {
  // Starts as a non-null dummy so that the null check proves the call wrote the result.
  Handle copy = reinterpret_cast<Handle>(1);
  EXPECT_EQ(CopyAssemblyChildren(nullptr, &copy), 0);
  EXPECT_EQ(copy, nullptr);

  Handle state = nullptr;
  ASSERT_EQ(NewModelViewState(&state, 1), 0);
  AssemblyNode root = SmallTree();
  // Copies the struct's bytes, so the state now owns the child handles and the local root must not
  // be disposed as well.
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(root), &MVS_State(state)->assembly, &root), 0);
  Handle dup = nullptr;
  ASSERT_EQ(DuplicateModelViewState(state, &dup), 0);
  // The copy's nodes own their own children: freeing the original leaves
  // the copy whole (the sanitizer build sees any shared block).
  DisposeModelViewState(state);
  const AssemblyNode& r = AssemblyNodes(MVS_State(dup)->assembly)[0];
  EXPECT_EQ(Name(r), u"pump.hns");
  EXPECT_EQ(ChildNames(r), (std::vector<std::u16string>{u"frame", u"cover"}));
  EXPECT_EQ(ChildNames(AssemblyNodes(r.children)[0]), (std::vector<std::u16string>{u"bolt"}));
  DisposeModelViewState(dup);
}

}  // namespace
