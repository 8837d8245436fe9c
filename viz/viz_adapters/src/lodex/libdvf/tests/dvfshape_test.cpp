// Shapes, bodies, shells: body identity, vertex conversion, merging, copies.
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

#include <array>

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfshape_test {

// Each test gets its own conversion file and one assembly node. The destructor body runs before
// the base class's, so both are freed while the string and symbol tables still exist; dpgPurge
// comes after. The node starts without a shape: a test creates it with dvfAssemblyCreateShape or
// lets a reader or vertex call do so.
class DvfShapeTest : public DvfTest {
 protected:
  ~DvfShapeTest() override {
    dvfAssemblyFree(node);
    dvfFileFree(file);
  }
  // One triangle in the body polyform of a new body of the node's shape.
  dvfBody* BodyWithTriangle(int id, float x) {
    // Reads node->shape directly, so the test must have created the shape first.
    dvfBody* b = dvfShapeGetCreateBody(node->shape, DVF_BODY_SOLID, id, nullptr);
    dotPolyform* p = dvfBodyGetCreatePolyform(node->shape, b);
    // The level runs from 0 to -1 without a reference point, and the group has no appearance and
    // vertex type 0, so its vertices carry positions only.
    dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(p, 0, -1, nullptr), nullptr, 0);
    // The triangle spans x to x + 1 and 0 to 1 in y. With x = 0 the octree's box starts at 0,
    // which the merge test relies on.
    const float a[3] = {x, 0, 0}, c[3] = {x + 1, 0, 0}, d[3] = {x, 1, 0};
    dotOctree* o = node->shape->octree;
    // The corners must live in the same octree as the triangle, since the group stores what
    // dotOctreeGetCreateCoord returns.
    dotGroupAddTriangle(o, g, dotOctreeGetCreateCoord(o, 0, a, nullptr, nullptr, nullptr),
                        dotOctreeGetCreateCoord(o, 0, c, nullptr, nullptr, nullptr),
                        dotOctreeGetCreateCoord(o, 0, d, nullptr, nullptr, nullptr));
    return b;
  }
  // Member initialisers run after the base constructor, so the string tables are set up before the
  // file and the node are created.
  dvfFile* file = dvfFileCreate(nullptr);
  dvfAssembly* node = dvfAssemblyCreate();
};

TEST_F(DvfShapeTest, BodyFoundByKindIdAndAttributesInAnyOrder) {
  dvfShape* s = dvfAssemblyCreateShape(node);
  // Both lists end up with A = 1 and B = 2, entered in opposite order.
  dvfAttributeList x{}, y{};
  dvfAttributeListSetValue(&x, dpgSymbolGetCreate("A", true), "1");
  dvfAttributeListSetValue(&x, dpgSymbolGetCreate("B", true), "2");
  dvfAttributeListSetValue(&y, dpgSymbolGetCreate("B", true), "2");
  dvfAttributeListSetValue(&y, dpgSymbolGetCreate("A", true), "1");
  dvfBody* b = dvfShapeGetCreateBody(s, 1, 7, &x);
  // Found again although y lists the attributes the other way round, so the comparison must not
  // depend on their order.
  EXPECT_EQ(dvfShapeGetCreateBody(s, 1, 7, &y), b);
  // Same id and attributes but another kind: a new body. The next line does the same for the id
  // alone.
  EXPECT_NE(dvfShapeGetCreateBody(s, 0, 7, &y), b);
  EXPECT_NE(dvfShapeGetCreateBody(s, 1, 8, &y), b);
  // Three bodies exist now: (1, 7), (0, 7) and (1, 8). The last one created heads the list.
  EXPECT_EQ(s->bodies->id, 8);  // newest first
  // The lookups leave the lists with the caller, which frees them.
  dvfAttributeListFree(&x);
  dvfAttributeListFree(&y);
}

TEST_F(DvfShapeTest, CoordsFollowAxisModeAndUnit) {
  const float p[3] = {1, 2, 3}, n[3] = {0, 1, 0};
  // This mode maps (x, y, z) to (x, z, -y), so the point (1, 2, 3) becomes (1, 3, -2).
  file->axisMode = kDvfAxisZupToYup;
  dotCoord* c = dvfAssemblyAddCoord(file, node, kDotAttrNormal, p, n, nullptr, nullptr);
  // Adding the first vertex created the node's shape; the test never did so itself.
  ASSERT_NE(node->shape, nullptr);
  EXPECT_EQ(c->point->x, 1.0f);
  EXPECT_EQ(c->point->y, 3.0f);
  EXPECT_EQ(c->point->z, -2.0f);
  // The normal turns with the point: (0, 1, 0) becomes (0, 0, -1), held in the first three
  // attribute floats.
  EXPECT_EQ(c->attr[2], -1.0f);
  // Turning is switched off so that the second vertex shows the scaling alone: z is 3 * 10 = 30.
  file->axisMode = 0;
  file->unitFlags = kDvfUnitScale;
  file->lengthFactor = 10;
  c = dvfAssemblyAddCoord(file, node, kDotAttrNormal, p, n, nullptr, nullptr);
  EXPECT_EQ(c->point->z, 30.0f);
  EXPECT_EQ(c->attr[1], 1.0f);  // normals are not scaled
  // Equal vertices are shared.
  EXPECT_EQ(dvfAssemblyAddCoord(file, node, kDotAttrNormal, p, n, nullptr, nullptr), c);
}

TEST_F(DvfShapeTest, MergeWithoutMergingPutsTheTransformIntoTheCopy) {
  dvfAssemblyCreateShape(node);
  BodyWithTriangle(1, 0);
  dvfShape* target = dvfShapeCreate();
  // Matrices keep the translation in elements 12 to 14; this one moves by 5 along x.
  const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  // With false as the last argument the body is copied and the shift stays in its matrix, so the
  // vertices keep their values.
  dvfShapeMerge(target, node->shape, shift, nullptr, false);
  ASSERT_NE(target->bodies, nullptr);
  EXPECT_EQ(target->bodies->matrix[12], 5.0f);
  EXPECT_EQ(target->octree->boxMin[0], 0.0f);  // geometry untouched
  // Merging bodies moves the geometry instead.
  dvfShape* merged = dvfShapeCreate();
  dvfShapeMerge(merged, node->shape, shift, nullptr, true);
  // The shift is now in the vertices: the box starts at 0 + 5 = 5 and the matrix has no
  // translation left.
  EXPECT_EQ(merged->bodies->matrix[12], 0.0f);
  EXPECT_EQ(merged->octree->boxMin[0], 5.0f);
  EXPECT_EQ(dotOctreeCountTriangles(merged->octree, 0), 1);
  // A second merge lands in the same body.
  dvfShapeMerge(merged, node->shape, nullptr, nullptr, true);
  // The source body matches the one merged before, so no second body appears. This time there is
  // no shift, so the new triangle lies at x = 0 to 1, apart from the first at 5 to 6, and both are
  // counted.
  EXPECT_EQ(merged->bodies->next, nullptr);
  EXPECT_EQ(dotOctreeCountTriangles(merged->octree, 0), 2);
  // These shapes belong to no assembly, so the fixture does not free them.
  dvfShapeFree(target);
  dvfShapeFree(merged);
}

TEST_F(DvfShapeTest, ShellCopyReversesFacesAndReverseRestoresOrder) {
  dvfAssemblyCreateShape(node);
  dvfBody* b = BodyWithTriangle(1, 0);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(dvfBodyGetCreateRegion(b, 3), shell);
  // Asking for key 3 again returns the region made above instead of a second one.
  EXPECT_EQ(dvfBodyGetCreateRegion(b, 3), shell->region);
  dglFace* fa = dglFaceCreate();
  dglFace* fb = dglFaceCreate();
  // The flags serve as labels here, to recognise the faces in the copy, where the pointers differ.
  fa->readerFlag = 'A';
  fb->readerFlag = 'B';
  // A new face goes to the front of the list, so B must be added first to get A, B.
  dglShellAddFace(shell, fb);
  dglShellAddFace(shell, fa);  // list: A, B
  dglShell* copy = dglShellCopy(node->shape->octree, shell, nullptr);
  // The original reads A, B and the copy B, A. Code that needs the original order has to reverse
  // the list once more.
  EXPECT_EQ(copy->faces->readerFlag, 'B');
  EXPECT_EQ(copy->faces->next->readerFlag, 'A');
  // The copy was never put into a region, so the test frees it.
  dglShellFree(copy);
  // Works in place on the shells of the shape: A, B becomes B, A, and fb heads the list.
  dvfShapeReverseShellLists(node->shape);
  EXPECT_EQ(shell->faces, fb);
  float m[16];
  // Scales by 2 and moves by (1, 1, 1); the second matrix only moves by 3 along x.
  const float a[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  dvfMatrix4fMultiply(m, a, t);
  EXPECT_EQ(m[0], 2.0f);
  // The product applies a first, then t: 1 * 1 + 1 * 3 = 4. With the operands swapped the result
  // would be 3 * 2 + 1 = 7, so this value pins the order.
  EXPECT_EQ(m[12], 4.0f);
  EXPECT_EQ(m[15], 1.0f);
}

TEST_F(DvfShapeTest, ReaderStateFindsItsBodyAndShell) {
  dvfReaderState r{};
  // Kind and id choose the body, regionKey the region in it and shellKey the shell in that region.
  r.kind = DVF_BODY_SURFACE;
  r.id = 4;
  r.regionKey = 1;
  r.shellKey = 2;
  // The node has no shape yet; this one call creates shape, body, region and shell.
  dglShell* s = dvfReaderGetCreateShell(&r, node);
  ASSERT_NE(node->shape, nullptr);
  EXPECT_EQ(dvfReaderGetCreateShell(&r, node), s);
  EXPECT_EQ(s->region->body, dvfReaderGetCreateBody(&r, node));
  // Only the shell key changes, so the new shell lands in the same region, in front of s.
  r.shellKey = 3;
  EXPECT_NE(dvfReaderGetCreateShell(&r, node), s);
  EXPECT_EQ(s->region->shells->key, 3);  // newest first
  // Another id means another body, although kind and keys are unchanged.
  r.id = 5;
  EXPECT_NE(dvfReaderGetCreateBody(&r, node), s->region->body);
}

// A datum point read from a Z-up file in millimetres lands where the
// vertices do: turned to Y up and scaled to metres; it takes the reader's
// appearance and attributes and is appended after the shell's others.
TEST_F(DvfShapeTest, ReaderDatumPointTakesTheModelsAxesAndUnits) {
  file->axisMode = kDvfAxisZupToYup;
  // The length factor is left as dvfFileCreate set it; the results below correspond to 0.001.
  file->unitFlags = kDvfUnitScale;
  dvfReaderState r{};
  r.conversion = file;
  // The checks only compare this pointer, so no real appearance is needed behind it.
  r.appearance = reinterpret_cast<dappAppearance*>(0x10);
  dvfAttributeListAddValue(&r.attributes, dpgLayerSymbol, "Datums");
  const double first[3] = {0, 0, 0}, p[3] = {1000, 2000, 3000};
  // A first point is added so that the position of the second one in the list can be seen.
  dvfReaderAddDatumPoint(&r, node, dglDatumPointCreate(first));
  dglDatumPoint* d = dglDatumPointCreate(p);
  dvfReaderAddDatumPoint(&r, node, d);
  dglShell* s = dvfReaderGetCreateShell(&r, node);
  ASSERT_EQ(s->datumPoints->next, d);
  EXPECT_EQ(d->shell, s);
  // (1000, 2000, 3000) turns to (1000, 3000, -2000) and is scaled by 0.001 to (1, 3, -2).
  EXPECT_DOUBLE_EQ(d->point[0], 1);
  EXPECT_DOUBLE_EQ(d->point[1], 3);
  EXPECT_DOUBLE_EQ(d->point[2], -2);
  EXPECT_EQ(d->appearance, r.appearance);
  const dvfAttribute* layer = dvfAttributeListFindByName(&d->attributes, "Layer");
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(layer->values[0], "Datums");
  // Converted once: the marker keeps a second conversion off.
  dglDatumPointTransform(d, std::array<double, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}.data(),
                         kDvfDatumUnitMarker);
  // The matrix would have doubled the value to 2 if the conversion had been applied again.
  EXPECT_DOUBLE_EQ(d->point[0], 1);
  // The point has its own attribute list; this one stays with the test.
  dvfAttributeListFree(&r.attributes);
}

// A shell's markups and datums are copied in order with their attributes
// and moved by the matrix; the original and the copy free everything
// (the sanitizer build checks that nothing is left).
TEST_F(DvfShapeTest, ShellCopiesMarkupsAndDatumsInOrder) {
  dvfAssemblyCreateShape(node);
  dvfReaderState r{};
  dglShell* s = dvfReaderGetCreateShell(&r, node);
  // Each round adds one item of every sort at x = 1 and then x = 2, so both order and movement
  // show in the copy.
  for (double x : {1.0, 2.0}) {
    dglMarkup* m = dglMarkupCreateFloating();
    dglMarkupSetText(m, x == 1 ? "first" : "second");
    dvfAttributeListAddValue(&m->attributes, dpgLayerSymbol, "Notes");
    // The value is handed over to the property list, which is why it is not freed here.
    dvfPropertyListSet(&m->properties, "weight", dvfValueCreateDouble(x));
    dglShellAddMarkup(s, m);
    const double p[3] = {x, 0, 0}, a[3] = {0, 0, 1}, z[3] = {0, 0, 1};
    dglShellAddDatumPoint(s, dglDatumPointCreate(p));
    dglShellAddDatumAxis(s, dglDatumAxisCreate(p, a, 1));
    dglShellAddDatumCsys(s, dglDatumCsysCreate(p, a, nullptr, z, 1));
  }
  const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  dglShell* c = dglShellCopy(node->shape->octree, s, shift);
  ASSERT_NE(c->markups, nullptr);
  // Unlike faces, markups keep their order in the copy.
  EXPECT_STREQ(c->markups->text, "first");
  EXPECT_STREQ(c->markups->next->text, "second");
  EXPECT_EQ(c->markups->shell, c);
  EXPECT_NE(dvfAttributeListFindByName(&c->markups->attributes, "Layer"), nullptr);
  ASSERT_NE(c->markups->properties, nullptr);
  // Property names are interned, so comparing pointers is enough; false asks for the existing
  // string without creating one.
  EXPECT_EQ(c->markups->properties->name, dpgStringGetCreate("weight", false));
  EXPECT_EQ(c->markups->properties->value->real, 1);
  // The copy is moved by 10 along x: 1 becomes 11, and the second item goes from 2 to 12.
  EXPECT_DOUBLE_EQ(c->datumPoints->point[0], 11);
  EXPECT_DOUBLE_EQ(c->datumPoints->next->point[0], 12);
  EXPECT_DOUBLE_EQ(c->datumAxes->next->point[0], 12);
  EXPECT_DOUBLE_EQ(c->datumCsys->point[0], 11);
  dglShellFree(c);
}

// Edges keep their ids through copies: the split numbering and the
// writers read them from the copy.
TEST_F(DvfShapeTest, EdgeAttributesTravelWithCopies) {
  dvfAssemblyCreateShape(node);
  dvfReaderState r{};
  dglShell* s = dvfReaderGetCreateShell(&r, node);
  dglCurveList* wires = dglCurveListCreate();
  dglEdge* e = dglEdgeCreate(nullptr);
  dvfAttributeListSetHnId(&e->attributes, "E7");
  // The same edge goes into the wires here and into the face edges below, so the copy must carry
  // the id over in both lists.
  dglCurveListAddEdge(wires, e);
  dglShellAddCurveList(s, wires);
  dglEdgeList* faceEdges = dglShellGetCreateEdgeList(s);
  // A second request returns the existing edge list, already linked to its shell.
  EXPECT_EQ(dglShellGetCreateEdgeList(s), faceEdges);
  EXPECT_EQ(faceEdges->shell, s);
  dglEdgeListAddEdge(faceEdges, e);
  dglShell* c = dglShellCopy(node->shape->octree, s, nullptr);
  EXPECT_STREQ(dvfAttributeListGetHnId(&c->curveLists->edges[0]->attributes), "E7");
  EXPECT_STREQ(dvfAttributeListGetHnId(&c->edgeLists->edges[0]->attributes), "E7");
  // A single edge can be copied without a shell; the copy is in no list, so it is freed by hand.
  dglEdge* copy = dglEdgeCopy(nullptr, e, nullptr);
  EXPECT_STREQ(dvfAttributeListGetHnId(&copy->attributes), "E7");
  dglEdgeFree(copy);
  dglShellFree(c);
}

// A region finds its shells by key, and the appearance given to a region
// reaches every face, wire and their tessellations, but not the groups of
// the built-in wireframe appearance.
TEST_F(DvfShapeTest, RegionShellsByKeyAndTheirAppearance) {
  dglRegion* region = dglRegionCreate();
  // Key 3 makes the first shell and key 4 a second one in front of it.
  dglShell* a = dglRegionGetCreateShell(region, 3);
  EXPECT_EQ(dglRegionGetCreateShell(region, 3), a);
  dglShell* b = dglRegionGetCreateShell(region, 4);
  EXPECT_EQ(region->shells, b);
  EXPECT_EQ(b->key, 4);
  EXPECT_EQ(b->region, region);
  dglFace* f = dglFaceCreate();
  dotOctree* o = dotOctreeCreate();
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(o, pf);
  dotLod* level = dotPolyformGetCreateLod(pf, 0, -1, nullptr);
  dotGroup* plain = dotLodGetCreateGroup(level, nullptr, 0);
  // The address of a static serves as a distinct appearance; only pointer identity counts in the
  // checks.
  static int wireframe;
  dappAppearance* saved = dotWireframeAppearance;
  // Must be set before the group is created, so that the group carries the appearance the setter
  // compares with.
  dotWireframeAppearance = reinterpret_cast<dappAppearance*>(&wireframe);
  dotGroup* wires = dotLodGetCreateGroup(level, dotWireframeAppearance, 0);
  dglFaceSetPolyform(f, pf);
  dglShellAddFace(a, f);
  dglCurveList* list = dglCurveListCreate();
  dglShellAddCurveList(b, list);
  static int red;
  dappAppearance* appearance = reinterpret_cast<dappAppearance*>(&red);
  dglRegionSetAppearance(region, appearance);
  // The face hangs in shell a and the curve list in shell b, so the checks cover both shells.
  EXPECT_EQ(f->appearance, appearance);
  EXPECT_EQ(plain->appearance, appearance);
  EXPECT_EQ(wires->appearance, dotWireframeAppearance);
  EXPECT_EQ(list->appearance, appearance);
  // This is a global that outlives the test. The checks above are EXPECT, which do not end the
  // test, so the old value is restored even after a failure.
  dotWireframeAppearance = saved;
  dglRegionFree(region);
  dotOctreeFree(o);
}

TEST_F(DvfShapeTest, FeatureDumpNestsSubFeatures) {
  dvfFeature* top = dvfFeatureCreate();
  // The top feature has a type and a name but no id, the sub-feature an id but no name; the dump
  // leaves out what is unset, yet prints type 0.
  top->type = 3;
  dvfFeatureSetName(top, "hole");
  dvfAttributeListAddValue(&top->attributes, dpgLayerSymbol, "L1");
  dvfFeature* sub = dvfFeatureCreate();
  dvfFeatureSetId(sub, "F2");
  dvfFeatureAddSubFeature(top, sub);
  DpgCapture cap;
  dglFeatureDump(top, 0);
  // Attributes come before sub-features, and each nested block is indented by two more spaces.
  EXPECT_EQ(cap.Console(),
            "\n"
            " feature {\n"
            "  type       : \"3\"\n"
            "  name       : \"hole\"\n"
            "  attribute {\n"
            "    name       : \"Layer\"\n"
            "    valueCount : 1\n"
            "      [0] : \"L1\"\n"
            "  }\n"
            "\n"
            "  feature {\n"
            "    type       : \"0\"\n"
            "    id         : \"F2\"\n"
            "  }\n"
            " }\n");
  // The sub-feature belongs to top since it was added, so it is not freed separately.
  dvfFeatureFree(top);
}

}  // namespace dvfshape_test
