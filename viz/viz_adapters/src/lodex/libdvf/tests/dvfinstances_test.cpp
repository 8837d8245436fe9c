// Shared sub-assemblies: the cycle check and the instance count visit each
// node once, however many paths lead through it; the budget's limits just
// under and just over; cycles and chains far deeper than any stack.
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

#include <vector>

#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfinstances_test {

class DvfInstancesTest : public DvfTest {
 protected:
  ~DvfInstancesTest() override { dvfFileFree(file); }
  dvfAssembly* Node(const char* name) {
    dvfAssembly* a = dvfAssemblyCreate();
    dvfAssemblySetName(a, name);
    return a;
  }
  // `levels` templates below a holder, each instancing the one before
  // `fanOut` times, and the root instancing the last once: fanOut^levels
  // paths to the first template. The templates, first to last.
  std::vector<dvfAssembly*> Fan(int levels, int fanOut) {
    dvfAssembly* holder = Node("holder");
    dvfFileAddAssembly(file, holder);
    std::vector<dvfAssembly*> t;
    for (int k = 0; k < levels; ++k) {
      t.push_back(Node(("t" + std::to_string(k)).c_str()));
      dvfAssemblyAddChild(holder, t.back());
      for (int i = 0; k > 0 && i < fanOut; ++i) {
        dvfAssembly* use = Node("use");
        EXPECT_EQ(dvfAssemblySetAssemblyInstance(use, t[size_t(k) - 1]), 0);
        EXPECT_EQ(dvfAssemblyAddChild(t.back(), use), 0);
      }
    }
    dvfAssembly* top = Node("top");
    dvfAssemblyAddChild(file->root, top);
    EXPECT_EQ(dvfAssemblySetAssemblyInstance(top, t.back()), 0);
    return t;
  }
  dvfFile* file = dvfFileCreate("/models/top.hns");
};

TEST_F(DvfInstancesTest, SharedPartsAreVisitedOnce) {
  // 3^40 paths: a walk of them would not end. Building the model runs the
  // cycle check at every instance, and the checks below walk it whole.
  const std::vector<dvfAssembly*> t = Fan(41, 3);
  dvfAssembly* stranger = Node("stranger");
  dvfAssemblyAddChild(t[0], Node("leaf"));
  EXPECT_TRUE(dvfAssemblyContains(file->root, t[0]->firstChild));
  EXPECT_FALSE(dvfAssemblyContains(file->root, stranger));
  // A cycle through the shared parts is still refused.
  dvfAssembly* back = Node("back");
  EXPECT_EQ(dvfAssemblyAddChild(t[0], back), 0);
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(back, t[40]), -1);
  EXPECT_EQ(back->subAssembly, nullptr);
  dvfAssemblyFree(stranger);

  dvfInstanceCount count;
  EXPECT_EQ(dvfInstancesCount(file->root, dvfInstanceBudget{}, &count), kDvfErrTooManyInstances);
  EXPECT_NE(console.Console().find("Error:11300"), std::string::npos);
}

TEST_F(DvfInstancesTest, CountsEveryPathWithoutWalkingIt) {
  // top -> t2 (2 uses of t1 (3 uses of t0)): root 1, top 1, t2 1, 2 uses,
  // 2 x t1, 6 uses, 6 x t0.
  const std::vector<dvfAssembly*> t = Fan(3, 0);
  for (int i = 0; i < 2; ++i) {
    dvfAssembly* u = Node("u");
    dvfAssemblySetAssemblyInstance(u, t[1]);
    dvfAssemblyAddChild(t[2], u);
  }
  for (int i = 0; i < 3; ++i) {
    dvfAssembly* u = Node("u");
    dvfAssemblySetAssemblyInstance(u, t[0]);
    dvfAssemblyAddChild(t[1], u);
  }
  dvfInstanceCount count;
  ASSERT_EQ(dvfInstancesCount(file->root, dvfInstanceBudget{}, &count), 0);
  EXPECT_EQ(count.instances, 1 + 1 + 1 + 2 + 2 + 6 + 6);
  EXPECT_EQ(count.uses[t[0]], 6);
  EXPECT_EQ(count.uses[t[2]], 1);
  EXPECT_EQ(count.depth, 6);  // root, top, t2, use, t1, use, t0

  struct Case {
    const char* what;
    dvfInstanceBudget budget;
    int status;
  } cases[] = {
      {"instances just enough", {19, 1, 6}, 0},
      {"one instance short", {18, 1, 6}, kDvfErrTooManyInstances},
      {"depth just enough", {100, 1, 6}, 0},
      {"one level short", {100, 1, 5}, kDvfErrTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dvfInstancesCount(file->root, c.budget, &count), c.status);
  }
  // What the placements make: triangles, and the memory of the instances,
  // meshes and triangles together; a refused charge leaves what was made.
  dvfInstanceMade made;
  const dvfInstanceBudget small{100, 10, 6, dvfInstancesBytes(5, 3, 10)};
  EXPECT_EQ(dvfInstancesCharge(&made, {5, 0, 0}, small), 0);
  EXPECT_EQ(dvfInstancesCharge(&made, dvfInstancesTimes({0, 1, 3}, 3), small), 0);
  EXPECT_EQ(dvfInstancesCharge(&made, {0, 0, 2}, small), kDvfErrTooManyTriangles);
  EXPECT_EQ(dvfInstancesCharge(&made, {0, 0, 1}, small), 0);
  EXPECT_EQ(dvfInstancesCharge(&made, {0, 1, 0}, {100, 10, 6, dvfInstancesBytes(5, 3, 11)}), kDvfErrTooMuchMemory);
  EXPECT_EQ(made.instances, 5);
  EXPECT_EQ(made.meshes, 3);
  EXPECT_EQ(made.triangles, 10);
  // Counts of placements far past any budget saturate rather than wrap.
  const dvfInstanceMade huge = dvfInstancesTimes({1, 1'000'000, 1'000'000'000}, 10'000'000'000);
  EXPECT_GT(huge.triangles, 0);
  EXPECT_GT(dvfInstancesBytes(huge.instances, huge.meshes, huge.triangles), 0);
  EXPECT_EQ(dvfInstancesCharge(&made, huge, dvfInstanceBudget{}), kDvfErrTooManyTriangles);
  EXPECT_EQ(dvfInstancesCharge(&made, {0, huge.meshes, 0}, dvfInstanceBudget{}), kDvfErrTooMuchMemory);
}

TEST_F(DvfInstancesTest, CyclesAndLongChains) {
  // A cycle the model would refuse, made by hand as a damaged model might
  // hold one: counted as an error, not followed for ever.
  dvfAssembly* a = Node("a");
  dvfAssembly* b = Node("b");
  dvfAssemblyAddChild(file->root, a);
  dvfAssemblyAddChild(a, b);
  b->subAssembly = a;
  dvfInstanceCount count;
  EXPECT_EQ(dvfInstancesCount(file->root, dvfInstanceBudget{}, &count), kDvfErrCycle);
  b->subAssembly = nullptr;
  // 40,000 levels, by instance and by child: counted without recursion.
  dvfAssembly* holder = Node("holder");
  dvfFileAddAssembly(file, holder);
  dvfAssembly* last = Node("c0");
  dvfAssemblyAddChild(holder, last);
  for (int k = 1; k < 20000; ++k) {
    dvfAssembly* c = Node("c");
    dvfAssembly* use = Node("use");
    dvfAssemblyAddChild(holder, c);
    ASSERT_EQ(dvfAssemblySetAssemblyInstance(use, last), 0);
    ASSERT_EQ(dvfAssemblyAddChild(c, use), 0);
    last = c;
  }
  EXPECT_EQ(dvfAssemblySetAssemblyInstance(b, last), 0);
  dvfInstanceBudget deep;
  deep.depth = 100000;
  ASSERT_EQ(dvfInstancesCount(file->root, deep, &count), 0);
  EXPECT_EQ(count.depth, 3 + 2 * 19999);
  EXPECT_EQ(dvfInstancesCount(file->root, dvfInstanceBudget{}, &count), kDvfErrTooDeep);
}

}  // namespace dvfinstances_test
