// Shape preparation and re-tessellation over B-rep bodies built directly:
// a box of planes measures as the box once tessellated, a cylinder follows
// the chord height, faces that cannot be tessellated are counted as lost,
// the size-relative tolerance comes from the shape's own size, and the
// clean-up strips what the output does not want.
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"

#include <cmath>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmassprops.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvfbrepfixtures.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfprepare_test {

using namespace dvfbrep_fixtures;

constexpr double kPi = 3.141592653589793;

class DvfPrepareTest : public DvfTest {
 protected:
  DvfPrepareTest() {
    dvfResetTessellation();
    conversion_ = dvfFileCreate(nullptr);
    node_ = dvfAssemblyCreate();
    dvfAssemblyAddChild(conversion_->root, node_);
    shape_ = dvfAssemblyCreateShape(node_);
  }
  ~DvfPrepareTest() override {
    dvfFileFree(conversion_);
    dvfResetTessellation();
  }
  static int32_t Triangles(const dotPolyform* pf) {
    int32_t n = 0;
    for (const dotLod* l = pf ? pf->levels : nullptr; l; l = l->next)
      for (const dotGroup* g = l->groups; g; g = g->next) n += g->triangleCount;
    return n;
  }
  int32_t ShapeTriangles() const {
    int32_t n = 0;
    for (dvfBody* b = node_->shape->bodies; b; b = b->next)
      for (dglRegion* r = b->regions; r; r = r->next)
        for (dglShell* s = r->shells; s; s = s->next)
          for (dglFace* f = s->faces; f; f = f->next) n += Triangles(f->polyform);
    return n;
  }
  dvfFile* conversion_;
  dvfAssembly* node_;
  dvfShape* shape_;
};

// Six planes tessellated anew are a closed solid: area 2(ab + bc + ca),
// volume abc and the centre of the box.
TEST_F(DvfPrepareTest, BoxOfPlanesTessellatesToAClosedSolid) {
  const double lo[3] = {1, 2, 3}, size[3] = {2, 3, 4};
  dglShell* shell = AddBox(shape_, lo, size);
  int32_t count = -1;
  EXPECT_EQ(dvfShapeRetessellate(conversion_, node_, 0, &count), 0);
  EXPECT_EQ(count, 6);
  for (dglFace* f = shell->faces; f; f = f->next) EXPECT_GE(Triangles(f->polyform), 2);
  dvfShapeCalcMassProps(shape_, dvfMassPropOptions{});
  EXPECT_NEAR(shape_->area.value, 2 * (6 + 12 + 8), 1e-4);
  EXPECT_NEAR(shape_->volume.value, 24, 1e-4);
  EXPECT_NEAR(shape_->centre[0].value, 2, 1e-4);
  EXPECT_NEAR(shape_->centre[1].value, 3.5, 1e-4);
  EXPECT_NEAR(shape_->centre[2].value, 5, 1e-4);
}

// A finer chord height makes more triangles, each within it; the faces
// are tessellated anew, not kept.
TEST_F(DvfPrepareTest, CylinderFollowsTheChordHeight) {
  const double base[3] = {0, 0, 0};
  dglFace* f = AddCylinder(shape_, base, 1, 1);
  dvfSetMaxChordHeight(0.05);
  int32_t count = 0;
  dvfShapeRetessellate(conversion_, node_, 0, &count);
  EXPECT_EQ(count, 1);
  const int32_t coarse = Triangles(f->polyform);
  dvfSetMaxChordHeight(0.002);
  dvfShapeRetessellate(conversion_, node_, 0, &count);
  const int32_t fine = Triangles(f->polyform);
  EXPECT_GT(fine, coarse);
  double area = 0;
  for (const dotTriangle* t = f->polyform->levels->groups->triangles; t; t = t->next) {
    const dotPoint *a = t->c[0]->point, *b = t->c[1]->point, *c = t->c[2]->point;
    const double e[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    const double g[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
    area += 0.5 * std::sqrt(std::pow(e[1] * g[2] - e[2] * g[1], 2) +
                            std::pow(e[2] * g[0] - e[0] * g[2], 2) +
                            std::pow(e[0] * g[1] - e[1] * g[0], 2));
  }
  // A chord height h leaves the polygon's area within a factor 1 - 2h/r.
  EXPECT_GT(area, 2 * kPi * (1 - 2 * 0.002));
  EXPECT_LT(area, 2 * kPi);
}

// A face the kernel cannot tessellate any more loses the tessellation it
// had; one that fails the face check is left as it was; faces without a
// surface are left alone; missing tessellations are only filled in.
TEST_F(DvfPrepareTest, LostAndMissingTessellations) {
  const double lo[3] = {0, 0, 0}, size[3] = {1, 1, 1};
  dglShell* shell = AddBox(shape_, lo, size);
  ASSERT_EQ(dvfShapeRetessellate(conversion_, node_, 0, nullptr), 0);
  // Break one face: its boundary folds onto a line and encloses nothing.
  dglFace* broken = shell->faces;
  while (broken->loops) dglLoopFree(broken->loops);
  dglFaceAddLoop(broken, Loop({{0, 0}, {1, 0}, {2, 0}, {0, 0}}));
  // Another fails the check: a plane whose frame should come from a
  // boundary it does not have.
  dglShell* other = NewShell(shape_, DVF_BODY_SOLID, 5);
  dglFace* unchecked = dglFaceCreate();
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglFaceSetSurface(unchecked, dglSurfaceCreatePlane(nullptr, x, y, z));
  dglShellAddFace(other, unchecked);
  dotPolyform* old = dotPolyformCreate();
  dotOctreeAddPolyform(shape_->octree, old);
  dglFaceSetPolyform(unchecked, old);
  int32_t count = 0;
  EXPECT_EQ(dvfShapeRetessellate(conversion_, node_, 0, &count), 1);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(broken->polyform, nullptr);
  EXPECT_EQ(unchecked->polyform, old);

  dotPolyform* kept = shell->faces->next->polyform;
  dglFaceSetPolyform(shell->faces->next->next, nullptr);
  EXPECT_EQ(dvfShapeTessellateMissing(conversion_, node_), 1);
  EXPECT_EQ(shell->faces->next->polyform, kept);
  EXPECT_NE(shell->faces->next->next->polyform, nullptr);
}

// The size-relative tolerance of a 2 m long plate (the shape's vertices
// are in metres): 0.05 % of its diagonal, handed on as 0.001; the
// conversion forgets the size so that the next shape is measured for itself.
TEST_F(DvfPrepareTest, ToleranceFromTheShapesOwnSize) {
  dglShell* shell = NewShell(shape_, DVF_BODY_SOLID, 1);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  AddFace(shell, dglSurfaceCreatePlane(o, x, y, z), {{0, 0}, {2, 0}, {2, 1e-4}, {0, 1e-4}, {0, 0}});
  ASSERT_EQ(dvfShapeRetessellate(conversion_, node_, 0, nullptr), 0);
  conversion_->lengthFactor = 0.001;
  conversion_->tolerance.flags = kDvfTolRelative;
  EXPECT_EQ(dvfAssemblyMeasureSize(conversion_, node_), 0);
  EXPECT_NEAR(dvfTessellation.tolerance, 0.05 * 2 * 0.01 * 0.001, 1e-12);
  EXPECT_NEAR(dvfTessellation.maxChordHeight, 0.001, 1e-9);
  EXPECT_EQ(conversion_->flags2 & kDvfSizeKnown, 0u);

  dvfFileSetSourceSize(conversion_, 2000);
  EXPECT_NE(conversion_->flags2 & kDvfSizeKnown, 0u);

  dvfAssembly* empty = dvfAssemblyCreate();
  dvfAssemblyAddChild(conversion_->root, empty);
  EXPECT_EQ(dvfAssemblyMeasureSize(conversion_, empty), -1);
  EXPECT_NE(console.Console().find("Failed to get assembly size"), std::string::npos);
}

TEST_F(DvfPrepareTest, PruneEmptyFreesWhatHoldsNothing) {
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(shape_->octree, pf);
  dotLod* full = dotPolyformGetCreateLod(pf, 0, -1, nullptr);
  dotLod* hollow = dotPolyformGetCreateLod(pf, 5, -1, nullptr);
  dotLodGetCreateGroup(hollow, nullptr, 0);
  dotGroup* g = dotLodGetCreateGroup(full, nullptr, 0);
  dotLodGetCreateGroup(full, nullptr, 1);  // a second, empty group
  const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  dotCoord* v[3];
  for (int i = 0; i < 3; ++i) v[i] = dotOctreeGetCreateCoord(shape_->octree, 0, p[i], nullptr, nullptr, nullptr);
  dotGroupAddTriangle(shape_->octree, g, v[0], v[1], v[2]);

  dotPolyform* slot = pf;
  EXPECT_FALSE(dvfPolyformPruneEmpty(&slot));
  ASSERT_EQ(slot, pf);
  ASSERT_NE(pf->levels, nullptr);
  EXPECT_EQ(pf->levels->next, nullptr);  // the hollow level went
  EXPECT_EQ(pf->levels->groups, g);
  EXPECT_EQ(g->next, nullptr);

  dotGroupEmpty(g);
  EXPECT_TRUE(dvfPolyformPruneEmpty(&slot));
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(dvfPolyformPruneEmpty(&slot));
}

// Tessellation wanted, analytic geometry not: the faces keep their
// triangles and lose surfaces and loops; the surface body goes out as a
// solid and before the datum body.
TEST_F(DvfPrepareTest, OutputKeepsTheTessellationAndOrdersBodies) {
  const double lo[3] = {0, 0, 0}, size[3] = {1, 1, 1}, base[3] = {5, 0, 0};
  NewShell(shape_, DVF_BODY_DATUM, 9);  // nothing in it: freed
  AddCylinder(shape_, base, 1, 1);
  AddBox(shape_, lo, size, DVF_BODY_SURFACE, 1);
  dvfBodyGetCreatePolyform(shape_, dvfShapeGetCreateBody(shape_, DVF_BODY_DATUM, 7, nullptr));
  conversion_->outputFlags = kDvfOutputTessellation | kDvfOutputSidedSolid;
  dvfShapePrepareForOutput(conversion_, node_);
  ASSERT_EQ(node_->shape, shape_);
  int kinds = 0;
  for (dvfBody* b = shape_->bodies; b; b = b->next) {
    EXPECT_EQ(b->kind, DVF_BODY_SOLID);
    ++kinds;
    for (dglRegion* r = b->regions; r; r = r->next)
      for (dglShell* s = r->shells; s; s = s->next)
        for (dglFace* f = s->faces; f; f = f->next) {
          EXPECT_EQ(f->surface, nullptr);
          EXPECT_EQ(f->loops, nullptr);
          EXPECT_GT(Triangles(f->polyform), 0);
        }
  }
  EXPECT_EQ(kinds, 2);  // both datum bodies held nothing
  EXPECT_GT(ShapeTriangles(), 12);
  // The node's box came from the tessellation.
  EXPECT_FLOAT_EQ(node_->box[0], 0);
  EXPECT_FLOAT_EQ(node_->box[3], 6);
  // Node tolerances record the settings the shape was tessellated with.
  EXPECT_DOUBLE_EQ(node_->maxEdgeAngle, 1.309);
}

// Neither tessellation nor analytic geometry wanted: nothing is left and
// the node loses its shape, unless mass properties are wanted and found.
TEST_F(DvfPrepareTest, ShapeWithNothingToWriteIsDropped) {
  const double lo[3] = {0, 0, 0}, size[3] = {1, 1, 1};
  AddBox(shape_, lo, size);
  dvfShapePrepareForOutput(conversion_, node_);
  EXPECT_EQ(node_->shape, nullptr);

  shape_ = dvfAssemblyCreateShape(node_);
  AddBox(shape_, lo, size);
  ASSERT_EQ(dvfShapeRetessellate(conversion_, node_, 0, nullptr), 0);
  conversion_->outputFlags = kDvfOutputMassProps;
  dvfShapePrepareForOutput(conversion_, node_);
  ASSERT_EQ(node_->shape, shape_);
  EXPECT_EQ(shape_->bodies, nullptr);
  EXPECT_TRUE(shape_->volume.set);
  EXPECT_NEAR(shape_->volume.value, 1, 1e-5);
}

std::vector<std::string> Layers(const dvfAttributeList* a) {
  std::vector<std::string> out;
  if (const dvfAttribute* e = dvfAttributeListFindByName(a, "Layer"))
    for (int i = 0; i < e->count; ++i) out.push_back(e->values[i]);
  return out;
}

// Markups go on the layer of their draw kind or type whatever the output;
// with datum layers asked for, datum geometry goes on its layers too, and
// a shell holding only annotations is kept.
TEST_F(DvfPrepareTest, MarkupsAndDatumsGoOnTheirLayers) {
  dglShell* s = NewShell(shape_, DVF_BODY_DATUM, 3);
  dglMarkup* planar = dglMarkupCreatePlanar(shape_->octree);
  const double n[3] = {0, 0, 1}, pts[6] = {0, 0, 0, 5, 0, 0};
  dglMarkupSetNormal(planar, n);
  dglMarkupAddLeader(planar, 0, 0, nullptr, 2, pts);
  dglShellAddMarkup(s, planar);
  dglMarkup* screen = dglMarkupCreateScreen(shape_->octree);
  dglShellAddMarkup(s, screen);
  dglMarkup* dimension = dglMarkupCreateFloating();
  dimension->kind = (dimension->kind & ~kDglMarkupTypeMask) | DGL_MARKUP_DIMENSION;
  dglShellAddMarkup(s, dimension);
  dglMarkup* unknown = dglMarkupCreateFloating();
  unknown->kind = (unknown->kind & ~kDglMarkupTypeMask) | 20;
  dglShellAddMarkup(s, unknown);
  const double p[3] = {1, 2, 3};
  dglShellAddDatumPoint(s, dglDatumPointCreate(p));
  dglShellAddDatumAxis(s, dglDatumAxisCreate(p, n, 1));
  dglCurveList* wire = dglCurveListCreate();
  const double d[3] = {1, 0, 0};
  dglCurveListAddEdge(wire, dglEdgeCreate(dglCurveCreateLine(p, d)));
  dglShellAddCurveList(s, wire);

  conversion_->outputFlags = kDvfOutputDatumLayers | kDvfOutputTessellation;
  dvfShapePrepareForOutput(conversion_, node_);
  ASSERT_EQ(node_->shape, shape_);
  EXPECT_EQ(Layers(&planar->attributes), std::vector<std::string>{"hnDatumAnnotation"});
  EXPECT_EQ(planar->leaderCount, 0);  // drawn into its leader level
  EXPECT_NE(dglMarkupGetCreateLod(planar, kDglLeaderLod, false)->groups, nullptr);
  EXPECT_EQ(Layers(&screen->attributes), std::vector<std::string>{"hnDatumScreen"});
  EXPECT_FALSE(dvfFileLayerNotListed(conversion_, "hnDatumScreen"));
  EXPECT_EQ(Layers(&dimension->attributes), std::vector<std::string>{"hnDatumDimension"});
  EXPECT_TRUE(Layers(&unknown->attributes).empty());
  EXPECT_EQ(Layers(&s->datumPoints->attributes), std::vector<std::string>{"hnDatumPoint"});
  EXPECT_EQ(Layers(&s->datumAxes->attributes), std::vector<std::string>{"hnDatumPoint"});
  ASSERT_EQ(s->curveLists, wire);
  EXPECT_EQ(Layers(&wire->attributes), std::vector<std::string>{"hnDatumCurve"});
  EXPECT_NE(wire->edges[0]->polyform, nullptr);  // the wire tessellated
  EXPECT_EQ(wire->edges[0]->curve, nullptr);     // and its curve let go
}

// A text of a shape's mesh (a markup string at an anchor) is stroked into
// lines when the shape is prepared: writers take geometry, not markup.
TEST_F(DvfPrepareTest, PendingTextsBecomeStrokes) {
  dvfBody* body = dvfShapeGetCreateBody(shape_, DVF_BODY_SOLID, 0, nullptr);
  dotLod* level = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape_, body), 0, -1, nullptr);
  dotGroup* g = dotLodGetCreateGroup(level, nullptr, 0);
  const float at[3] = {0, 0, 0}, dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  dotGroupAddText(shape_->octree, g, dotOctreeGetCreateCoord(shape_->octree, 0, at, nullptr, nullptr, nullptr), dir, up,
                  "HI");
  ASSERT_NE(g->texts, nullptr);
  dvfShapePrepareForOutput(conversion_, node_);
  ASSERT_NE(node_->shape, nullptr);
  int texts = 0, lines = 0;
  for (const dotLod* l = node_->shape->bodies->polyform->levels; l; l = l->next)
    for (const dotGroup* x = l->groups; x; x = x->next) {
      for (const dotText* t = x->texts; t; t = t->next) ++texts;
      for (const dotLine* k = x->lines; k; k = k->next) ++lines;
    }
  EXPECT_EQ(texts, 0);
  EXPECT_GE(lines, 4) << "the three strokes of H and the one of I";
}

// A datum plane shows its outline, in the datum curve appearance, and its
// area in the datum face appearance only when the output asks for it; the
// two appearances are made once in the conversion's appearance file.
TEST_F(DvfPrepareTest, DatumPlaneFaceIsOutlined) {
  const dappAppearance* curveLook = nullptr;
  const dappAppearance* faceLook = nullptr;
  for (bool area : {false, true}) {
    dglShell* s = NewShell(shape_, DVF_BODY_DATUM, area ? 2 : 1);
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    dglFace* f = AddFace(s, dglSurfaceCreatePlane(o, x, y, z), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    f->datumKind = 1;
    conversion_->outputFlags = area ? kDvfOutputDatumPlaneFace : 0;
    dvfShapeTessellateFace(node_, f, conversion_);
    ASSERT_NE(f->polyform, nullptr);
    bool lines = false, triangles = false;
    for (const dotGroup* g = f->polyform->levels->groups; g; g = g->next) {
      ASSERT_NE(g->appearance, nullptr);
      if (g->lines) {
        lines = true;
        EXPECT_STREQ(g->appearance->name, "hnDatumCurve");
        if (curveLook) EXPECT_EQ(g->appearance, curveLook);
        curveLook = g->appearance;
      }
      if (g->triangles) {
        triangles = true;
        faceLook = g->appearance;
      }
    }
    EXPECT_TRUE(lines);
    EXPECT_EQ(triangles, area);
  }
  ASSERT_NE(faceLook, nullptr);
  EXPECT_STREQ(faceLook->name, "hnDatumFace");
  EXPECT_FLOAT_EQ(faceLook->material->opacity, 0.25f);
  EXPECT_FLOAT_EQ(faceLook->material->diffuse[0], 1.0f);
  EXPECT_EQ(curveLook->material->ambient[1], kDvfDatumCurveColour[1]);
  EXPECT_EQ(dappFileFindAppearance(conversion_->appearances, "hnDatumCurve"), curveLook);
  // A datum plane of its own appearance keeps it for its outline.
  dglShell* s = NewShell(shape_, DVF_BODY_DATUM, 3);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglFace* f = AddFace(s, dglSurfaceCreatePlane(o, x, y, z), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  f->datumKind = 1;
  const float red[3] = {1, 0, 0};
  f->appearance = dappFileGetCreateAppearanceFromColor(conversion_->appearances, red);
  conversion_->outputFlags = 0;
  dvfShapeTessellateFace(node_, f, conversion_);
  ASSERT_NE(f->polyform, nullptr);
  for (const dotGroup* g = f->polyform->levels->groups; g; g = g->next)
    if (g->lines) EXPECT_EQ(g->appearance, f->appearance);
}

// Preparation gives up on a face the kernel cannot make ready: it keeps
// what was tessellated of it and loses its surface, or it goes.
TEST_F(DvfPrepareTest, FacesFailingTheCheckKeepOnlyTheirTessellation) {
  dglShell* s = NewShell(shape_, DVF_BODY_SOLID, 1);
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglFace* kept = dglFaceCreate();
  dglFaceSetSurface(kept, dglSurfaceCreatePlane(nullptr, x, y, z));
  dglShellAddFace(s, kept);
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(shape_->octree, pf);
  dglFaceSetPolyform(kept, pf);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
  const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  dotCoord* v[3];
  for (int i = 0; i < 3; ++i) v[i] = dotOctreeGetCreateCoord(shape_->octree, 0, p[i], nullptr, nullptr, nullptr);
  dotGroupAddTriangle(shape_->octree, g, v[0], v[1], v[2]);
  dglFace* dropped = dglFaceCreate();
  dglFaceSetSurface(dropped, dglSurfaceCreatePlane(nullptr, x, y, z));
  dglShellAddFace(s, dropped);

  conversion_->outputFlags = kDvfOutputTessellation | kDvfOutputAnalytical;
  dvfShapePrepareForOutput(conversion_, node_);
  ASSERT_EQ(s->faces, kept);
  EXPECT_EQ(kept->next, nullptr);
  EXPECT_EQ(kept->surface, nullptr);
  EXPECT_EQ(kept->polyform, pf);
}

}  // namespace dvfprepare_test
