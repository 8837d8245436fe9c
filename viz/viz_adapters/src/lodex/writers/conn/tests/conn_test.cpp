// The connection output beyond the golden assembly: which groups and
// positions a gbf file holds, read back field by field as big-endian, and
// the "_ps" file's names, instance numbers, orders, placements, item names
// and adapter component.
#include <gtest/gtest.h>

#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/tests/threeparts.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dgbfwrite.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dpswrite.h"

namespace conn_test {

// A reader of the gbf layout, independent of the writer.
struct Gbf {
  // One group as stored: positions holds three floats per point, and words holds the raw triangle
  // words, including the leading 3 of each triangle.
  struct Group {
    std::string name;
    float colour[3];
    std::vector<float> positions;
    std::vector<uint32_t> words;
  };
  std::vector<Group> groups;
  bool ok = false;

  // Stops at the first field that does not match and leaves ok false. The reads inside each
  // condition depend on || going from left to right and stopping at the first mismatch.
  explicit Gbf(const std::string& b) {
    size_t at = 0;
    // Has to be asked before each run of reads, since the readers below advance without checking
    // the end.
    auto need = [&](size_t n) { return at + n <= b.size(); };
    auto u = [&](int bytes) {
      uint32_t v = 0;
      // The cast to uint8_t keeps a byte such as 0xFE from being sign-extended where char is
      // signed.
      for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(b[at++]);
      return v;
    };
    auto f = [&]() {
      const uint32_t bits = u(4);
      float v;
      std::memcpy(&v, &bits, 4);
      return v;
    };
    // The header takes 11 bytes: 1 + 2 + 4 + 2 + 2.
    if (!need(11) || u(1) != 0xFE || u(2) != 3 || u(4) != 1 || u(2) != 6 || u(2) != 9) return;
    while (at < b.size()) {
      Group g;
      // Two 16-bit marks and the 32-bit name length make 8 bytes.
      if (!need(8) || u(2) != 2 || u(2) != 2) return;
      const uint32_t length = u(4);
      if (!need(length)) return;
      g.name = b.substr(at, length);
      at += length;
      // Covers the two marks and the three colour floats: 2 + 2 + 12.
      if (!need(16) || u(2) != 3 || u(2) != 3) return;
      for (float& c : g.colour) c = f();
      // Covers the three fixed fields and the position count: 2 + 4 + 2 + 4.
      if (!need(12) || u(2) != 5 || u(4) != 1 || u(2) != 1) return;
      const uint32_t count = u(4);
      // Asks for 12 bytes per position plus the 4 of the word count that follows them.
      if (!need(12 * size_t(count) + 4)) return;
      for (uint32_t i = 0; i < 3 * count; ++i) g.positions.push_back(f());
      const uint32_t words = u(4);
      if (!need(4 * size_t(words))) return;
      for (uint32_t i = 0; i < words; ++i) g.words.push_back(u(4));
      groups.push_back(g);
    }
    // Reached only when the last group ends exactly at the end of the bytes, so trailing data
    // fails as well.
    ok = true;
  }
};

class Conn : public threeparts::WriterTest {
 protected:
  // Passing another nz asks for a vertex with a different normal at the same position, which the
  // test of shared numbers needs.
  dotCoord* Coord(dvfShape* shape, float x, float y, float z, float nz = 1) {
    const float p[3] = {x, y, z}, n[3] = {0, 0, nz};
    return dotOctreeGetCreateCoord(shape->octree, kDotAttrNormal, p, n, nullptr, nullptr);
  }
  // The marker text lets a failure be tested by equality, and it shows up in the output of the
  // other checks.
  std::string Ps(const dpswOptions& options = {}) {
    std::string text;
    return dpswText(conversion, options, &text) ? text : "<failed>";
  }
};

TEST_F(Conn, GroupsComeFromTheFinestLevelsOfBodiesAndFaces) {
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  dvfBody* body = dvfBodyCreate();
  dvfShapeAddBody(shape, body);
  dotPolyform* whole = dvfBodyGetCreatePolyform(shape, body);
  dotLod* fine = dotPolyformGetCreateLod(whole, 0, 10, nullptr);
  // With near distance 10 this level must be skipped; its triangle at x = 5 and 6 would otherwise
  // add a group.
  dotLod* coarse = dotPolyformGetCreateLod(whole, 10, -1, nullptr);
  // Two vertices at one position (different normals) share a number.
  dotGroup* g = dotLodGetCreateGroup(fine, nullptr, kDotAttrNormal);
  dotGroupAddTriangle(shape->octree, g, Coord(shape, 0, 0, 0), Coord(shape, 1, 0, 0), Coord(shape, 0, 1, 0));
  dotGroupAddTriangle(shape->octree, g, Coord(shape, 1, 0, 0, -1), Coord(shape, 2, 0, 0), Coord(shape, 0, 1, 0));
  dotGroupAddTriangle(shape->octree, dotLodGetCreateGroup(coarse, nullptr, kDotAttrNormal), Coord(shape, 5, 0, 0),
                      Coord(shape, 6, 0, 0), Coord(shape, 5, 1, 0));
  // A group of lines only is not written.
  dotGroupAddLine(shape->octree, dotLodGetCreateGroup(fine, nullptr, 0), Coord(shape, 0, 0, 0), Coord(shape, 0, 0, 1));
  // A face's polyform follows the body's, in a green group.
  dglRegion* region = dglRegionCreate();
  dvfBodyAddRegion(body, region);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  dglFace* face = dglFaceCreate();
  dglShellAddFace(shell, face);
  // The face gets a polyform of its own, reached through region, shell and face, so the second
  // half of the group walk is exercised too.
  dotPolyform* facePolyform = dotPolyformCreate();
  dotOctreeAddPolyform(shape->octree, facePolyform);
  dglFaceSetPolyform(face, facePolyform);
  const float green[3] = {0, 1, 0};
  dotGroup* faceGroup = dotLodGetCreateGroup(dotPolyformGetCreateLod(facePolyform, 0, -1, nullptr),
                                             dappFileGetCreateAppearanceFromColor(conversion->appearances, green), 0);
  dotGroupAddTriangle(shape->octree, faceGroup, Coord(shape, 0, 0, 9), Coord(shape, 1, 0, 9), Coord(shape, 0, 1, 9));

  // Only the fine triangle group and the face's group count; the coarse group and the line group
  // do not.
  EXPECT_EQ(dgbfwCountGroups(shape), 2);
  std::string bytes;
  ASSERT_TRUE(dgbfwShapeBytes(shape, &bytes));
  const Gbf gbf(bytes);
  ASSERT_TRUE(gbf.ok);
  ASSERT_EQ(gbf.groups.size(), 2u);
  const Gbf::Group& first = gbf.groups[0];
  EXPECT_EQ(first.name, "G1");
  // The group was created without an appearance, so its colour is the default white.
  EXPECT_EQ(first.colour[0], 1.0f);
  // Four positions: the second triangle (listed first) numbers (0,1,0),
  // (2,0,0), (1,0,0); the first adds (0,0,0).
  const std::vector<float> positions = {0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(first.positions, positions);
  // The triangle listed first has corners (1,0,0), (2,0,0), (0,1,0), numbered 2, 1, 0. The other
  // has (0,0,0), (1,0,0), (0,1,0), which gives 3, 2, 0. Each is preceded by its corner count 3.
  const std::vector<uint32_t> words = {3, 2, 1, 0, 3, 3, 2, 0};
  EXPECT_EQ(first.words, words);
  EXPECT_EQ(gbf.groups[1].name, "G2");
  // The writer copies the diffuse colour as it is, so the 0.85 for an input of 1 comes from the
  // appearance created for the colour.
  EXPECT_FLOAT_EQ(gbf.groups[1].colour[1], 0.85f);
  // Three distinct positions of three floats each.
  EXPECT_EQ(gbf.groups[1].positions.size(), 9u);
}

TEST_F(Conn, NothingToWrite) {
  // The root has no shape yet, which is an error, unlike a shape without triangles.
  EXPECT_EQ(dgbfwShapeWrite(conversion, conversion->root, "."), -1);
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  dvfBody* body = dvfBodyCreate();
  dvfShapeAddBody(shape, body);
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, body);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(p, 0, -1, nullptr), nullptr, 0);
  dotGroupAddLine(shape->octree, g, Coord(shape, 0, 0, 0), Coord(shape, 1, 0, 0));
  dotGroupAddPoint(shape->octree, g, Coord(shape, 2, 0, 0));
  dvfAssemblySetShapeName(conversion->root, "lines.???");
  // The folder need not exist, because the call returns before it builds a path or opens a file.
  EXPECT_EQ(dgbfwShapeWrite(conversion, conversion->root, "no/such/folder"), 0);
}

TEST_F(Conn, NamesInstancesAndOrders) {
  // The template "nut" hangs under a separate holder, not under the root, so it reaches the text
  // only through the instance that uses it.
  dvfAssembly* holder = dvfAssemblyCreate();
  dvfFileAddAssembly(conversion, holder);
  dvfAssembly* nut = Child(holder, "nut");
  for (int i = 0; i < 3; ++i) Child(conversion->root, "bolt");
  // Has no name of its own, so both its component name and its class must come from the template.
  dvfAssembly* use = Child(conversion->root, nullptr);
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(use, nut), 0);
  const std::string text = Ps();
  for (int i = 1; i <= 3; ++i) {
    // The root is component 1, so bolt i has number i + 1.
    const std::string n = std::to_string(i + 1);
    // The root has four children and base 0: the bolts get orders 4, 3 and 2, which is 5 - i, and
    // the nut gets 1.
    EXPECT_NE(text.find(n + " COMPONENT-NAME bolt_" + std::to_string(i) + "\n" + n + " CLASS-NAME bolt\n" + n +
                        " INSTANCE " + std::to_string(i) + "\n" + n + " PARENT-NAME root_1\n" + n +
                        " COMPONENT-ORDER " + std::to_string(5 - i) + "\n" + n +
                        " ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n"),
              std::string::npos)
        << text;
  }
  EXPECT_NE(text.find("5 COMPONENT-NAME nut_1\n5 CLASS-NAME nut\n"), std::string::npos) << text;
  // The root with an identity matrix has no ORIENTATION line.
  EXPECT_EQ(text.find("1 ORIENTATION"), std::string::npos) << text;
  // The item line directly after the order confirms that the root has no ORIENTATION, and it is
  // empty because the root has no shape name.
  EXPECT_NE(text.find("1 PARENT-NAME NULL\n1 COMPONENT-ORDER 1\n1 ITEM-NAME\n"), std::string::npos) << text;
  // A component with neither name nor template fails the file.
  Child(conversion->root, nullptr);
  // One nameless child is enough to lose the whole text, although the components before it were
  // valid.
  EXPECT_EQ(Ps(), "<failed>");
  EXPECT_EQ(dpgMessages.lastError, 11225);
}

TEST_F(Conn, PlacementsAndItemNames) {
  // The translation sits in the last row, so 0.5 in element 12 must appear as 50.000000 in the
  // file.
  const double moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1};
  const double scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  dvfAssembly* a = Child(conversion->root, "a");
  dvfAssemblySetMatrix(conversion, a, moved);
  dvfAssemblySetShapeName(a, "sub/part.ol");
  dvfAssembly* b = Child(conversion->root, "b");
  dvfAssemblySetMatrix(conversion, b, scaled);
  // Loses its extension first and then the "_pd" part, leaving only the output name "OUT".
  dvfAssemblySetShapeName(b, "_pd.ol");
  dvfAssembly* c = Child(conversion->root, "c");
  // Has dots in the folder and inside the file name; both must survive as "@" while ".ol" is
  // dropped.
  dvfAssemblySetShapeName(c, "v1.2/part.x.ol");
  dvfAttributeListSetValue(&c->attributes, dpgSymbolGetCreate("Colour", true), "red");
  // The adapter is written only if the root has an item, so the root needs a shape name here.
  dvfAssemblySetShapeName(conversion->root, "top.ol");
  dpswOptions options;
  options.outputName = "out";
  options.outputLink = true;
  const std::string text = Ps(options);
  // The root's item line is empty, and its item "OUT.TOP" appears on component 2. The first real
  // child therefore starts at number 3.
  EXPECT_NE(text.find("1 ITEM-NAME\n2 COMPONENT-NAME ADAPTER_PART\n2 CLASS-NAME ADAPTER_PART\n2 INSTANCE 1\n"
                      "2 PARENT-NAME root_1\n2 COMPONENT-ORDER 1\n2 ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n"
                      "2 ITEM-NAME OUT.TOP\n3 COMPONENT-NAME a_1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("3 ORIENTATION 50.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n3 ITEM-NAME OUT.SUB.PART\n"),
            std::string::npos)
      << text;
  // The scale is dropped (with a warning).
  EXPECT_NE(text.find("4 ORIENTATION 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n4 ITEM-NAME OUT\n"),
            std::string::npos)
      << text;
  // The attribute has number 1 though its component is the fifth: attributes are counted
  // separately from components.
  EXPECT_NE(text.find("5 ITEM-NAME OUT.V1@2.PART@X\n1 ATTRIBUTE c_1:CLASS:Colour:red:0:1:1\n"), std::string::npos)
      << text;
  // The root's children are numbered after the adapter, and their orders
  // count down from the base (one component past the root) plus three.
  EXPECT_NE(text.find("3 COMPONENT-ORDER 4\n"), std::string::npos) << text;
  // With base 1 and three children the orders are 4, 3 and 2, which leaves 1 to the adapter.
  EXPECT_NE(text.find("5 COMPONENT-ORDER 2\n"), std::string::npos) << text;
}

}  // namespace conn_test
