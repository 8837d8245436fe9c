// Appearances: equality by byte values, de-duplication, renaming, digests.
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dappfile_test {

// Tests how an appearance file shares materials, keeps names apart, builds digest names and stays
// consistent when parts of it are freed or copied. The fixture supplies a fresh file and frees it
// at the end, so the tests free only what the file did not take. Named puts the material into the
// file before the appearance is added, which lets appearances of one look share a material.
class DappFileTest : public DvfTest {
 protected:
  ~DappFileTest() override { dappFileFree(file); }
  dappAppearance* Named(const char* name, dappMaterial* material) {
    dappAppearance* a = dappAppearanceCreate();
    a->name = dpgStrdup(name);
    a->material = dappFileAddMaterial(file, material);
    if (a->material != material) free(material);  // an equal one was kept
    return a;
  }
  dappFile* file = dappFileCreate();
};

TEST_F(DappFileTest, ColourAppearanceIsSharedAndNamedByItsBytes) {
  const float red[3] = {1, 0, 0};
  dappAppearance* a = dappFileGetCreateAppearanceFromColor(file, red);
  EXPECT_EQ(dappFileGetCreateAppearanceFromColor(file, red), a);
  EXPECT_STREQ(a->name, "Cff0000");
  // First and last being the same material shows that asking twice for red stored it once.
  EXPECT_EQ(file->firstMaterial, file->lastMaterial);
  EXPECT_FLOAT_EQ(a->material->diffuse[0], 0.85f);
  EXPECT_FLOAT_EQ(a->material->power, 32.0f);
  // 0.5 and 0.501 both give the byte 128, so they are one colour; 0.505
  // gives 129.
  const float g1[3] = {0.5f, 0.5f, 0.5f}, g2[3] = {0.501f, 0.5f, 0.5f}, g3[3] = {0.505f, 0.5f, 0.5f};
  // The comparison returns 0 for equal. 0.5 x 255 = 127.5 and 0.501 x 255 = 127.755 both round to
  // 128, while 0.505 x 255 = 128.775 rounds to 129.
  EXPECT_EQ(dappColorEqual(g1, g2), 0);
  EXPECT_EQ(dappColorEqual(g1, g3), 1);
  dappMaterial* m1 = dappMaterialCreate();
  dappMaterial* m2 = dappMaterialCreate();
  std::memcpy(m1->ambient, g1, sizeof g1);
  std::memcpy(m2->ambient, g2, sizeof g2);
  dappMaterial* kept = dappFileAddMaterial(file, m1);
  EXPECT_EQ(dappFileAddMaterial(file, m2), kept);
  // The file kept m1 and did not take m2, so m2 is still the test's to free before the variable is
  // reused.
  dappMaterialFree(m2);
  m2 = dappMaterialCreate();
  std::memcpy(m2->ambient, g3, sizeof g3);
  EXPECT_EQ(dappFileAddMaterial(file, m2), m2);
}

// Colours come from files: values that are no number or too large for a
// byte's arithmetic count as byte 0 instead of overflowing.
TEST_F(DappFileTest, ColourBytesOfValuesOutOfRange) {
  const float cases[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
  for (float v : cases) EXPECT_EQ(dappColorByte(v), 0) << v;
  EXPECT_EQ(dappColorByte(1.0f), 255);
  EXPECT_EQ(dappColorByte(0.5f), 128);
}

TEST_F(DappFileTest, SameNameDifferentLooksIsRenamed) {
  const float c1[3] = {1, 0, 0}, c2[3] = {0, 1, 0}, c3[3] = {0, 0, 1};
  dappAppearance* a = dappFileAddAppearance(file, Named("gear", dappMaterialFromColor(c1)));
  dappAppearance* b = dappFileAddAppearance(file, Named("gear", dappMaterialFromColor(c2)));
  dappAppearance* c = dappFileAddAppearance(file, Named("gear", dappMaterialFromColor(c3)));
  EXPECT_STREQ(a->name, "gear");
  EXPECT_STREQ(b->name, "gear_0");
  EXPECT_STREQ(c->name, "gear_1");
  // An equal one of the same name is appended; lookups find the first.
  dappAppearance* d = dappFileAddAppearance(file, Named("gear", dappMaterialFromColor(c1)));
  EXPECT_STREQ(d->name, "gear");
  EXPECT_EQ(dappFileFindAppearance(file, "gear"), a);
  EXPECT_EQ(file->lastAppearance, d);
  // Without a name: error 4000, nothing added.
  dappAppearance* nameless = dappAppearanceCreate();
  EXPECT_EQ(dappFileAddAppearance(file, nameless), nullptr);
  EXPECT_NE(console.Console().find("Error:4000"), std::string::npos);
  dappAppearanceFree(nameless);
}

TEST_F(DappFileTest, AllThousandNamesTakenIgnoresTheNewOne) {
  const float c1[3] = {1, 0, 0};
  dappFileAddAppearance(file, Named("p", dappMaterialFromColor(c1)));
  for (int i = 0; i < 1000; ++i) {
    // Red stays 0 while green takes 200 values and blue 5, so the 1000 colours differ from each
    // other and from the first one; i = 999 gives the bytes 0, 199, 4. Each therefore needs a new
    // name, which uses up p_0 to p_999.
    const float c[3] = {0, static_cast<float>(i % 200) / 255.0f, static_cast<float>(i / 200) / 255.0f};
    dappFileAddAppearance(file, Named("p", dappMaterialFromColor(c)));
  }
  // Blue 255 lies outside the loop's 0 to 4, so this look matches no stored appearance and would
  // need a free name.
  const float other[3] = {0, 0, 1};
  dappAppearance* extra = Named("p", dappMaterialFromColor(other));
  dappAppearance* got = dappFileAddAppearance(file, extra);
  // The caller gets the last numbered appearance instead of its own. The extra one stays outside
  // the file and is freed below, while its material already belongs to the file.
  EXPECT_STREQ(got->name, "p_999");
  EXPECT_NE(console.Console().find("NEW APPEARANCE IGNORED"), std::string::npos);
  dappAppearanceFree(extra);
}

TEST_F(DappFileTest, DigestNames) {
  struct Case {
    void (*set)(dappAppearance*);
    const char* digest;
  };
  // An untouched appearance gives DEFAULT. Opacity 0.5 becomes byte 128, hex 80, and green set to
  // 0 with red and blue left at 1 gives ff00ff.
  const Case cases[] = {
      {[](dappAppearance*) {}, "DEFAULT"},
      {[](dappAppearance* a) { a->material->opacity = 0.5f; }, "O80"},
      {[](dappAppearance* a) { a->material->diffuse[1] = 0; }, "Dff00ff"},
      {[](dappAppearance* a) { a->material->power = 10; }, "S00000014"},
      {[](dappAppearance* a) {
         a->diffuseTexture = dappFileAddTexture(a->file, dappTextureCreate());
         a->diffuseTexture->name = dpgStrdup("wood.png");
         a->diffuseTexture->clampV = 1;
       },
       "Twood.png01"},
  };
  for (const Case& c : cases) {
    dappAppearance* a = dappAppearanceCreate();
    a->material = dappMaterialCreate();
    // Set by hand because the texture case adds its texture through a->file; the appearance itself
    // is not put into the file's list.
    a->file = file;
    c.set(a);
    EXPECT_STREQ(dappAppearanceMakeName(a), c.digest);
    // The appearance never joined the file, so the link is taken back before it is freed. Its
    // material was not added to the file either and is freed separately.
    a->file = nullptr;
    free(a->material);
    dappAppearanceFree(a);
  }
}

TEST_F(DappFileTest, FreeingATextureClearsEverySlot) {
  dappTexture* t = dappFileAddTexture(file, dappTextureCreate());
  dappAppearance* a = dappFileAddAppearance(file, Named("t", dappMaterialCreate()));
  // One texture sits in two slots, so clearing only the first match would leave the other pointing
  // at freed memory.
  a->diffuseTexture = a->bumpTexture = t;
  dappTextureFree(t);
  EXPECT_EQ(a->diffuseTexture, nullptr);
  EXPECT_EQ(a->bumpTexture, nullptr);
  EXPECT_EQ(file->firstTexture, nullptr);
}

TEST_F(DappFileTest, CopyPointsAtTheCopiesAndLinksPartners) {
  const float c[3] = {0.2f, 0.4f, 0.6f};
  dappAppearance* a = dappFileGetCreateAppearanceFromColor(file, c);
  dappFile* copy = dappFileCopy(file, true);
  dappAppearance* b = copy->firstAppearance;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->material, copy->firstMaterial);
  EXPECT_NE(b->material, a->material);
  // The copy is equal by value (0) although its material is another object, so each file can be
  // freed without the other.
  EXPECT_EQ(dappAppearanceEqual(a, b), 0);
  EXPECT_EQ(a->partner, b);
  EXPECT_EQ(b->partner, a);
  dappFileFree(copy);
  // Freeing the copy must reset the partner link in the source, which lives on until the fixture
  // frees it.
  EXPECT_EQ(a->partner, nullptr);
}

}  // namespace dappfile_test
