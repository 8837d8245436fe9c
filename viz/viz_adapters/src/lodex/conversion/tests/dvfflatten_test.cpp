// Flattening and merging conversions: an assembly of three components
// condensed into one shape (placements, appearances switched to the new
// appearance file, references to unread shapes kept), and a linked file's
// model merged into the conversion that instanced it.
#include "viz/viz_adapters/src/lodex/conversion/dvfflatten.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace dvfflatten_test {

// The node's shape gets a solid body with one face: the triangle (x, 0, 0),
// (x + 1, 0, 0), (x, 1, 0) in the given appearance (none: none).
void AddFace(dvfAssembly* node, float x, dappAppearance* appearance) {
  dvfShape* shape = node->shape ? node->shape : dvfAssemblyCreateShape(node);
  dvfBody* body = dvfShapeGetCreateBody(shape, DVF_BODY_SOLID, 1, nullptr);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(dvfBodyGetCreateRegion(body, 1), shell);
  dglFace* face = dglFaceCreate();
  face->appearance = appearance;
  dotPolyform* p = dotPolyformCreate();
  dotOctreeAddPolyform(shape->octree, p);
  dglFaceSetPolyform(face, p);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(p, 0, -1, nullptr), appearance, 0);
  const float a[3] = {x, 0, 0}, b[3] = {x + 1, 0, 0}, c[3] = {x, 1, 0};
  dotOctree* o = shape->octree;
  dotGroupAddTriangle(o, g, dotOctreeGetCreateCoord(o, 0, a, nullptr, nullptr, nullptr),
                      dotOctreeGetCreateCoord(o, 0, b, nullptr, nullptr, nullptr),
                      dotOctreeGetCreateCoord(o, 0, c, nullptr, nullptr, nullptr));
  dglShellAddFace(shell, face);
}

dvfAssembly* Child(dvfAssembly* parent, const char* name, double x, double y, double z) {
  dvfAssembly* n = dvfAssemblyCreate();
  dvfAssemblySetName(n, name);
  n->matrix[12] = x, n->matrix[13] = y, n->matrix[14] = z;
  dvfAssemblyAddChild(parent, n);
  return n;
}

// A face as the test sees it: its first corner and its appearances.
struct Face {
  std::array<float, 3> corner;
  const dappAppearance* appearance;
  const dappAppearance* groupAppearance;
};

std::vector<Face> Faces(const dvfShape* shape) {
  std::vector<Face> out;
  for (const dvfBody* b = shape->bodies; b; b = b->next)
    for (const dglRegion* r = b->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next)
        for (const dglFace* f = s->faces; f; f = f->next) {
          const dotGroup* g = f->polyform->levels->groups;
          std::array<float, 3> lowest{1e30f, 1e30f, 1e30f};
          for (const dotCoord* c : g->triangles->c)
            lowest = std::min(lowest, std::array<float, 3>{c->point->x, c->point->y, c->point->z});
          out.push_back({lowest, f->appearance, g->appearance});
        }
  std::sort(out.begin(), out.end(), [](const Face& a, const Face& b) { return a.corner < b.corner; });
  return out;
}

const char* Name(const dappAppearance* a) { return a && a->name ? a->name : "<none>"; }

class Flatten : public DvfTest {
 protected:
  // An assembly "asm": two instances of the template "part" placed at
  // x = 10 (red) and y = 10 (green), and below a sub-assembly lifted by 5
  // in z a component with a shape of its own whose face is blue, lifted by
  // 1 more, and one naming a shape file not read.
  dvfFile* Assembly() {
    dvfFile* f = DvfTestConversion({}, "asm");
    auto colour = [&](float r, float g, float b) {
      const float c[3] = {r, g, b};
      return dappFileGetCreateAppearanceFromColor(f->appearances, c);
    };
    dappAppearance *red = colour(1, 0, 0), *green = colour(0, 1, 0), *blue = colour(0, 0, 1);
    dvfAssembly* part = dvfAssemblyCreate();
    dvfAssemblySetName(part, "part");
    AddFace(part, 0, nullptr);
    dvfFileAddAssembly(f, part);
    dvfAssemblySetName(f->root, "asm");
    dvfAssembly* c1 = Child(f->root, "c1", 10, 0, 0);
    c1->appearance = red;
    dvfAssemblySetAssemblyInstance(c1, part);
    dvfAssembly* c2 = Child(f->root, "c2", 0, 10, 0);
    c2->appearance = green;
    dvfAssemblySetAssemblyInstance(c2, part);
    dvfAssembly* sub = Child(f->root, "sub", 0, 0, 5);
    AddFace(Child(sub, "c3", 0, 0, 1), 0, blue);
    dvfAssemblySetShapeName(Child(sub, "later", 1, 2, 3), "later.hng");
    dvfView* v = dvfViewCreate();
    dvfObjectSetName(&v->name, "front");
    dvfFileAddView(f, v);
    return f;
  }
};

TEST_F(Flatten, AnAssemblyBecomesOneShapePlacedAndPaintedAsItWasShown) {
  dvfFile* flat = dvfFileFlatten(Assembly(), true);  // the original is freed
  ASSERT_NE(flat, nullptr);
  dvfAssembly* root = flat->root;
  EXPECT_STREQ(root->name, "asm");
  ASSERT_NE(root->shape, nullptr);
  ASSERT_NE(root->shape->bodies, nullptr);
  EXPECT_EQ(root->shape->bodies->next, nullptr);  // one body of one kind, id and attributes
  const std::vector<Face> faces = Faces(root->shape);
  ASSERT_EQ(faces.size(), 3u);
  // Sorted by corner: the blue face at z = 6, the green at y = 10, the red
  // at x = 10.
  EXPECT_EQ(faces[0].corner, (std::array<float, 3>{0, 0, 6}));
  EXPECT_EQ(faces[1].corner, (std::array<float, 3>{0, 10, 0}));
  EXPECT_EQ(faces[2].corner, (std::array<float, 3>{10, 0, 0}));
  const char* want[] = {"C0000ff", "C00ff00", "Cff0000"};
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_STREQ(Name(faces[i].appearance), want[i]) << i;
    EXPECT_EQ(faces[i].groupAppearance, faces[i].appearance) << i;
    // Every appearance is one of the new conversion's.
    ASSERT_NE(faces[i].appearance, nullptr);
    EXPECT_EQ(faces[i].appearance->file, flat->appearances) << i;
  }
  // The shape file never read stays a reference, placed where it was.
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(root->firstChild, root->lastChild);
  EXPECT_STREQ(root->firstChild->shapeName, "later.hng");
  EXPECT_EQ(root->firstChild->matrix[12], 1.0);
  EXPECT_EQ(root->firstChild->matrix[14], 8.0);
  EXPECT_EQ(flat->assemblies, nullptr);
  ASSERT_NE(flat->views, nullptr);
  EXPECT_STREQ(flat->views->name, "front");
  dvfFileFree(flat);
}

TEST_F(Flatten, WithoutMergingShapesTheOriginalIsLeftWhole) {
  dvfFile* f = Assembly();
  dvfFile* flat = dvfFileFlatten(f, false);
  EXPECT_EQ(Faces(flat->root->shape).size(), 3u);
  ASSERT_NE(f->assemblies->shape, nullptr);
  EXPECT_EQ(Faces(f->assemblies->shape).size(), 1u);
  EXPECT_EQ(f->root->firstChild->appearance->file, f->appearances);
  EXPECT_NE(f->views, nullptr);
  EXPECT_NE(flat->views, nullptr);
  dvfFileFree(f);
  // The flattened model holds nothing of the original's.
  EXPECT_EQ(Faces(flat->root->shape)[0].appearance->file, flat->appearances);
  dvfFileFree(flat);
}

class Merge : public DvfTest {
 protected:
  TS_TempDir dir{"dvfmerge"};
  std::string top = dir / "top.prt", linked = dir / "b.prt";
  void SetUp() override {
    ASSERT_TRUE(DpgWriteFile(top, "top"));
    ASSERT_TRUE(DpgWriteFile(linked, "b"));
  }
  dvfFile* Conversion(const std::string& path, const char* name) {
    dvfFile* f = DvfTestConversion({}, name);
    f->source = dvfFileFindSource(f, DVF_SOURCE_CONVERTED, path.c_str(), nullptr, nullptr, nullptr, name, true);
    f->sourcePath = dpgStrdup(path.c_str());
    dvfAssemblySetName(f->root, name);
    return f;
  }
  // The linked file: its root "b" has a green face and a child instancing
  // the library "lib_x" of its own.
  dvfFile* Linked(const char* name) {
    dvfFile* o = Conversion(linked, name);
    const float green[3] = {0, 1, 0};
    AddFace(o->root, 0, dappFileGetCreateAppearanceFromColor(o->appearances, green));
    dvfAssembly* x = dvfAssemblyCreate();
    dvfAssemblySetName(x, "lib_x");
    dvfAssembly* content = Child(x, "x", 0, 0, 0);
    dvfFileAddAssembly(o, x);
    dvfAssemblySetAssemblyInstance(Child(o->root, "use_x", 1, 0, 0), content);
    dvfView* v = dvfViewCreate();
    dvfObjectSetName(&v->name, "side");
    dvfFileAddView(o, v);
    return o;
  }
};

TEST_F(Merge, ALinkedFilesModelReplacesThePlaceholderItsLinkInstanced) {
  dvfFile* t = Conversion(top, "top");
  dvfAssembly* link = Child(t->root, "link", 0, 0, 0);
  dvfAssembly* placeholder =
      dvfAssemblyInstanceSource(t, link, DVF_SOURCE_LINKED, linked.c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(std::string(placeholder->name).rfind("lib_", 0), 0u) << placeholder->name;
  EXPECT_EQ(placeholder->firstChild, nullptr);  // a linked file is not converted here
  EXPECT_EQ(link->subAssembly, placeholder);

  dvfFileMerge(t, Linked("b"));
  ASSERT_NE(link->subAssembly, nullptr);
  dvfAssembly* b = link->subAssembly;
  EXPECT_STREQ(b->name, "b");
  EXPECT_EQ(b->parent, placeholder);
  ASSERT_NE(b->shape, nullptr);
  const std::vector<Face> faces = Faces(b->shape);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].appearance->file, t->appearances);
  EXPECT_EQ(faces[0].groupAppearance, faces[0].appearance);
  EXPECT_STREQ(Name(faces[0].appearance), "C00ff00");
  // Its library moved along and is still what its node instances.
  dvfAssembly* useX = b->lastChild;
  ASSERT_NE(useX->subAssembly, nullptr);
  EXPECT_EQ(useX->subAssembly->parent->owner, t);
  EXPECT_STREQ(t->assemblies->name, "lib_x");
  ASSERT_NE(t->views, nullptr);
  EXPECT_STREQ(t->views->name, "side");

  // The same file merged twice is two copies of one library: refused.
  dvfFileMerge(t, Linked("b2"));
  EXPECT_NE(console.Console().find("Error:11103"), std::string::npos) << console.Console();
  EXPECT_EQ(link->subAssembly, b);
  EXPECT_EQ(placeholder->firstChild, placeholder->lastChild);
  dvfFileFree(t);
}

}  // namespace dvfflatten_test
