// The three-component assembly the writers' golden files describe (made
// independently by make-three-parts.py): a bracket with a bolt, turned a
// quarter turn about z and moved 0.5 along x, red, with a shape of two
// triangles sharing an edge, and a nut moved 0.25 along y at twice its
// size, hidden, with a property set. The root carries a named view and a
// view-state Author State entry with its document, and a model entry.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfauthorstate.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace threeparts {

inline void SetAttribute(dvfAttributeList* list, const char* name, const char* value) {
  dvfAttributeListSetValue(list, dpgSymbolGetCreate(name, true), value);
}

inline dvfAsDocument* ViewState() {
  dvfAsDocument* d = dvfAsDocumentCreate();
  d->fileType = 3;
  dvfAsItem key;
  key.type = DVF_AS_KEY;
  key.id = "k1";
  key.name = "Start";
  key.flags = DVF_AS_ITEM_TIME | DVF_AS_ITEM_PREFERRED;
  key.time = 50;
  dvfAsScript script;
  script.id = "s1";
  script.bodies.push_back({"js", true, "show(\"bolt\");\nzoom(2) && fit()"});
  key.scripts.push_back(script);
  dvfAsProp prop;
  prop.id = "p1";
  prop.name = "bolt";
  prop.flags = DVF_AS_POSITION | DVF_AS_SCALE | DVF_AS_ORIENTATION_DEFAULT | DVF_AS_SELF_VISIBILITY |
               DVF_AS_SELF_VISIBLE | (uint32_t(DVF_AS_WIREFRAME) << DVF_AS_SELF_RENDER_SHIFT);
  prop.position[0] = 0.5;
  prop.scale[0] = prop.scale[1] = prop.scale[2] = 2;
  prop.shapeSource = "bolt.ol";
  dvfAsLayer layer;
  layer.name = "Hidden <lines>";
  layer.self = 2;
  layer.child = 1;
  prop.layers.push_back(layer);
  dvfAsSection section;
  section.name = "Cut A";
  section.flags = 1;
  prop.sections.push_back(section);
  prop.pmi.push_back("pmi7");
  dvfAsProp leaf;
  leaf.name = "nut";
  prop.children.push_back(leaf);
  key.props.push_back(prop);
  d->items.push_back(key);
  dvfAsItem shot;
  shot.type = DVF_AS_SHOT;
  shot.name = "Line\nbreak";
  shot.flags = DVF_AS_ITEM_TIME | DVF_AS_ITEM_ABSOLUTE | DVF_AS_ITEM_COST;
  shot.time = 2.5;
  shot.cost = 3;
  d->items.push_back(shot);
  return d;
}

// The bolt's shape: one body whose finest level holds one red group of two
// triangles sharing the edge (1,0,0)-(0,1,0).
inline void BoltShape(dvfFile* f, dvfAssembly* bolt) {
  dvfShape* shape = dvfAssemblyCreateShape(bolt);
  dvfBody* body = dvfBodyCreate();
  body->kind = DVF_BODY_SOLID;
  dvfShapeAddBody(shape, body);
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, body);
  dotLod* level = dotPolyformGetCreateLod(p, 0, -1, nullptr);
  dotGroup* g = dotLodGetCreateGroup(level, bolt->appearance, 0);
  const float pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  dotCoord* c[4];
  for (int i = 0; i < 4; ++i) c[i] = dvfAssemblyAddCoord(f, bolt, 0, pts[i], nullptr, nullptr, nullptr);
  // Added second, the triangle (1, 3, 2) comes first in the group's list.
  dotGroupAddTriangle(shape->octree, g, c[0], c[1], c[2]);
  dotGroupAddTriangle(shape->octree, g, c[1], c[3], c[2]);
}

inline dvfFile* Make() {
  dvfFile* f = dvfFileCreate("bracket.hns");
  dvfAssembly* root = f->root;
  dvfAssemblySetName(root, "bracket");
  SetAttribute(&root->attributes, "Part_Number", "BR-100");
  dvfView* view = dvfViewCreate();
  dvfObjectSetName(&view->name, "Front");
  view->matrix[12] = 1.5;
  dvfFileAddView(f, view);
  dvfAuthorState* state = dvfAuthorStateCreate();
  state->byte = 3;
  state->text[0] = strdup("Exploded");
  state->text[1] = strdup("bracket_view.hna");
  state->value = 1;
  state->document = ViewState();
  dvfAssemblyAddAuthorState(root, state);
  dvfAuthorState* model = dvfAuthorStateCreate();  // goes to the etb file
  model->byte = 1;
  model->text[0] = strdup("Default");
  model->text[1] = strdup("bracket_model.hna");
  dvfAssemblyAddAuthorState(root, model);

  dvfAssembly* bolt = dvfAssemblyCreate();
  dvfAssemblySetName(bolt, "bolt");
  const double turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1};
  dvfAssemblySetMatrix(f, bolt, turn);
  dvfAssemblySetShapeName(bolt, "bolt.???");
  const float red[3] = {1, 0, 0};
  bolt->appearance = dappFileGetCreateAppearanceFromColor(f->appearances, red);
  const float box[6] = {0, 0, 0, 1, 1, 0};
  std::memcpy(bolt->box, box, sizeof box);
  SetAttribute(&bolt->attributes, "Material", "steel");
  dvfAssemblyAddChild(root, bolt);
  BoltShape(f, bolt);

  dvfAssembly* nut = dvfAssemblyCreate();
  dvfAssemblySetName(nut, "nut");
  const double scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0.25, 0, 1};
  dvfAssemblySetMatrix(f, nut, scaled);
  dvfAssemblySetShapeName(nut, "sub/nut.???");
  nut->flagBytes[5] = 1;  // hidden
  dvfPropertySet* set = dvfPropertySetCreate();
  set->text = strdup("Purchase");
  dvfAssemblyAddPropertySet(nut, set);
  dvfPropertySetAddValue(set, "Vendor", "ACME & Sons");
  dvfAssemblyAddChild(root, nut);
  return f;
}

// The writers' own tests: a conversion whose root is named "root", with
// messages off, freed with everything interned at the end.
class WriterTest : public ::testing::Test {
 protected:
  WriterTest() {
    dpgSetConsole(0);
    dpgStringTablesInit();
    conversion = dvfFileCreate("x.hns");
    dvfAssemblySetName(conversion->root, "root");
  }
  ~WriterTest() override {
    dvfFileFree(conversion);
    dpgPurge();
  }
  // A new child of `parent`, named when a name is given.
  dvfAssembly* Child(dvfAssembly* parent, const char* name) {
    dvfAssembly* c = dvfAssemblyCreate();
    if (name) dvfAssemblySetName(c, name);
    dvfAssemblyAddChild(parent, c);
    return c;
  }
  dvfFile* conversion;
};

}  // namespace threeparts
