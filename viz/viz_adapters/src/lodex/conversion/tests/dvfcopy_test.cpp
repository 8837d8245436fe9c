// Copies of a conversion: its settings and sources, not its model; the
// attributes it registers.
#include "viz/viz_adapters/src/lodex/conversion/dvfcopy.h"

#include <array>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace dvfcopy_test {

using Copies = DvfTest;

// A writer that does nothing: the clone test needs only a function to register, so that the writer
// count has something to carry over.
int Shape(dvfFile*, dvfAssembly*) { return 0; }

TEST_F(Copies, ACloneCarriesTheSettingsAndSourcesButNotTheModel) {
  dvfFile* f = DvfTestConversion({{"outputShape", "1"}}, "top");
  f->outputFolder = dpgStrdup("/out");
  f->outputFlags = 0x80440;
  f->lengthFactor = 0.002;
  dvfFileAddShapeWriter(f, Shape);
  f->skipCount = 1;
  // The array holds skipCount rows of two numbers, so the count of 1 and this allocation belong
  // together and must change together.
  f->skip = static_cast<int32_t(*)[2]>(dpgMalloc(sizeof(int32_t[2])));
  f->skip[0][0] = 3, f->skip[0][1] = 5;
  dvfFileLayerListSet(f, "hnDatumNote", false);
  // Registered before the external reference below, because the clone is later expected to hold
  // the external record second in its list.
  dvfSource* own = dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/top.prt", nullptr, nullptr, nullptr, "top", true);
  f->source = own;
  dvfFileAddExternalReference(f, "/p/x.hns", "x");
  // The original gets a shape only so that the null shape expected on the clone's root proves the
  // model was left behind.
  dvfAssemblyCreateShape(f->root);
  dappFileGetCreateMaterialFromColor(f->appearances, std::array<float, 3>{1, 0, 0}.data());
  const int flagged = dvfFileRegisterAttribute(f, "Material");

  dvfFile* c = dvfFileClone(f);
  EXPECT_STREQ(c->name, "top");
  // Same text at another address: each conversion owns its name, so both can be freed.
  EXPECT_NE(c->name, f->name);
  EXPECT_STREQ(c->outputFolder, "/out");
  EXPECT_EQ(c->outputFlags, 0x80440u);
  EXPECT_DOUBLE_EQ(c->lengthFactor, 0.002);
  EXPECT_EQ(c->shapeWriterCount, 1);
  EXPECT_EQ(c->skip[0][1], 5);
  EXPECT_EQ(c->layerCount, 1);
  EXPECT_EQ(c->root->shape, nullptr);  // the model stays with the original
  ASSERT_NE(c->source, nullptr);
  EXPECT_NE(c->source, own);
  // The two records point at each other, so either conversion's source leads to the matching one
  // in the other.
  EXPECT_EQ(c->source->counterpart, own);
  EXPECT_EQ(own->counterpart, c->source);
  EXPECT_EQ(c->sources->next->kind, DVF_SOURCE_EXTERNAL);
  EXPECT_NE(c->recipe, f->recipe);
  EXPECT_STREQ(drcpNodeGetString(c->recipe->adapter, "outputShape", ""), "1");
  EXPECT_EQ(c->registeredCount, 1);
  // Asking again for a name already registered gives back its old index. The count is checked
  // first, since this call could itself add an entry.
  EXPECT_EQ(dvfFileRegisterAttribute(c, "Material"), flagged);
  // The original goes first, so that a text the copy merely shared would be gone when it is read
  // below.
  dvfFileFree(f);
  // The copy stands alone once the original is gone.
  EXPECT_STREQ(c->sources->next->outputName, "x");
  dvfFileFree(c);
}

TEST_F(Copies, RegisteredAttributesTakeTheirFlagAndIconFromTheRecipe) {
  dvfFile* f = DvfTestConversion({{"attrFlag/Weight", "4"}, {"attrIcon/Weight", "7"}}, "top");
  // The result is the attribute's index in the registered arrays: "Colour" gets 0, "Weight" gets
  // 1, and the repeated "Colour" gets 0 again without a new entry.
  EXPECT_EQ(dvfFileRegisterAttribute(f, "Colour"), 0);
  EXPECT_EQ(dvfFileRegisterAttribute(f, "Weight"), 1);
  EXPECT_EQ(dvfFileRegisterAttribute(f, "Colour"), 0);  // once
  ASSERT_EQ(f->registeredCount, 2);
  // No attrFlag key names "Colour", so its flag is 0; "Weight" takes its 4 and 7 from the recipe.
  EXPECT_EQ(f->registeredFlags[0], 0);
  EXPECT_EQ(f->registeredFlags[1], 4);
  EXPECT_EQ(f->registeredIcons[1], 7);
  EXPECT_STREQ(f->registeredSymbols[1]->name, "Weight");
  dvfFileFree(f);
}

}  // namespace dvfcopy_test
