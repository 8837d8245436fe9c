// Recipes: the layers in order, the identity checks, the confinement of
// names to their folders and the typed getters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"

namespace drcprecipe_test {

// ASSERT_TRUE returns from the function it stands in, which must be void. A failure here is
// recorded but does not stop the calling test.
void WriteFile(const std::string& path, const std::string& text) { ASSERT_TRUE(DpgWriteFile(path, text)) << path; }

// A recipe folder of the program "HN2QOR" (its backslash spelling without
// a final separator, as an installer on another system would set it).
struct RecipeKit {
  // Declared first because the initialisers of the members below build their paths from it.
  TS_TempDir dir{"drcp"};
  std::string recipes = dir / "recipe";
  std::string source = dir / "src";
  TS_ScopedEnv env;
  DpgCapture capture;
  RecipeKit() : env("HNVIEW_HN2QOR_RECIPE", Backslashed(dir / "recipe").c_str()) {
    mkdir(recipes.c_str(), 0700);
    mkdir(source.c_str(), 0700);
    WriteFile(recipes + "/HN2QOR.hnr",
              "file=HN2QOR-hnr\nver=5\n"
              "adapter/outputShape=0\nadapter/scale=2.5\nadapter/funit=in\n"
              "adapter/attrFlag/Colour=7\nadapter/layer=default\n");
  }
  static std::string Backslashed(std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  // Global values and the output mode are process-wide; left set, they would reach the recipes of
  // the next test.
  ~RecipeKit() {
    drcpGlobalClear();
    drcpSetOutputMode(nullptr);
  }
};

// The marker default keeps a missing key apart from an empty text.
std::string Key(drcpRecipe* r, const char* key) { return drcpNodeGetString(r->adapter, key, "<none>"); }

TEST(DrcpRecipe, LayersOverrideInOrder) {
  RecipeKit kit;
  // Each layer gives outputShape a value of its own (0 default, 2 mode, 3 user, 1 global, 9 source
  // overlay), so the value read back names the layer that won.
  WriteFile(kit.recipes + "/HN2QOR_pellmark.rcp",
            "file=HN2QOR-pellmark-rcp\nver=5\nadapter/layer=mode\nadapter/outputShape=2\n");
  WriteFile(kit.dir / "user.rcp", "file=*-rcp\nver=*\nadapter/layer=user\nadapter/outputShape=3\n");
  WriteFile(kit.source + "/hnview_overlay_recipe.rcp", "file=HN2QOR-rcp\nver=5\nadapter/outputShape=9\n");
  // Must come before the open, since only recipes opened later receive global values.
  drcpGlobalSetValue("adapter/outputShape", "1");
  drcpGlobalSetValue("adapter/new/deep", "x");
  drcpSetOutputMode("pellmark");

  drcpRecipe* r = drcpRecipeOpen("HN2QOR", (kit.dir / "user.rcp").c_str());
  ASSERT_NE(nullptr, r) << kit.capture.Console();
  // The global values were applied after this file but are not a file, so the path still names the
  // user overlay.
  EXPECT_EQ(kit.dir / "user.rcp", r->path);
  EXPECT_EQ("user", Key(r, "layer"));
  EXPECT_EQ("1", Key(r, "outputShape"));  // the global value beats every file
  EXPECT_STREQ("x", drcpNodeGetString(dregNodeGetCreateChildFromName(r->adapter, "new", 0), "deep", nullptr));
  EXPECT_EQ(0, r->overlay);

  // Taken before the source overlay is read: the copy must keep 1 while the original changes to 9,
  // which shows that they share no values.
  drcpRecipe* before = drcpRecipeCopy(r);
  EXPECT_EQ(1, drcpRecipeOpenSourceOverlay(r, kit.source.c_str()));
  EXPECT_EQ("9", Key(r, "outputShape"));  // a source overlay read later wins
  EXPECT_EQ(1, r->overlay);
  EXPECT_EQ("1", Key(before, "outputShape"));
  EXPECT_EQ(0, drcpRecipeOpenSourceOverlay(r, kit.dir.c_str()));  // none there
  drcpRecipeClose(before);

  // An empty overlayFileName switches source overlays off.
  drcpNodeSetPathValue(r->root, "adapter/overlayFileName", "");
  // This folder's overlay was read successfully above, so the 0 can only come from the empty name.
  EXPECT_EQ(0, drcpRecipeOpenSourceOverlay(r, kit.source.c_str()));
  drcpRecipeClose(r);
}

TEST(DrcpRecipe, RefusesFilesOfAnotherProgramOrVersion) {
  RecipeKit kit;
  // The overlay rows fail one check each: no "ver" gives 10007, version 4 gives 10008 and another
  // program's identity 10009. The last row shows that an overlay may also carry the default
  // recipe's own identity.
  struct Case {
    const char* defaultText;
    const char* overlayText;  // null: no user overlay
    int error;
  } cases[] = {
      {"file=HN2QOR-hnrx\nver=5\n", nullptr, 10002},
      {"file=HN2QOR-hnr\nver=6\n", nullptr, 10002},
      {"file=HN2QOR-hnr\nver=5\n", "file=HN2QOR-rcp\n", 10007},
      {"file=HN2QOR-hnr\nver=5\n", "file=HN2QOR-rcp\nver=4\n", 10008},
      {"file=HN2QOR-hnr\nver=5\n", "file=OTHER-rcp\nver=5\n", 10009},
      {"file=HN2QOR-hnr\nver=5\n", "file=HN2QOR-hnr\nver=*\n", 0},
  };
  for (const Case& c : cases) {
    WriteFile(kit.recipes + "/HN2QOR.hnr", c.defaultText);
    if (c.overlayText) WriteFile(kit.recipes + "/mine.rcp", c.overlayText);
    // The overlay is found by its bare name in the recipe folder.
    drcpRecipe* r = drcpRecipeOpen("HN2QOR", c.overlayText ? "mine.rcp" : nullptr);
    if (c.error == 0) {
      EXPECT_NE(nullptr, r) << c.overlayText;
    } else {
      EXPECT_EQ(nullptr, r) << c.defaultText << c.overlayText;
      EXPECT_EQ(c.error, dpgMessages.lastError) << c.defaultText << c.overlayText;
    }
    // Also reached with null in the rows that expect an error.
    drcpRecipeClose(r);
  }
  // The loop's last row left a valid default recipe behind, so the error comes from the absent
  // overlay.
  EXPECT_EQ(nullptr, drcpRecipeOpen("HN2QOR", "absent.rcp"));
  EXPECT_EQ(10005, dpgMessages.lastError);
  {
    // The folder exists but holds no OTHER.hnr, which is a different error from having no folder
    // at all.
    TS_ScopedEnv other("HNVIEW_OTHER_RECIPE", kit.recipes.c_str());
    EXPECT_EQ(nullptr, drcpRecipeOpen("OTHER", nullptr));
    EXPECT_EQ(10001, dpgMessages.lastError);
  }
  {
    // Overrides the kit's folder within this block. With both installation roots gone too, no
    // recipe folder can be worked out.
    TS_ScopedEnv noDir("HNVIEW_HN2QOR_RECIPE", nullptr);
    TS_ScopedEnv noRoot("HNVIEW_HN2QOR_HOME", nullptr);
    TS_ScopedEnv noHome("HNVIEW_HOME", nullptr);
    EXPECT_EQ(nullptr, drcpRecipeOpen("HN2QOR", nullptr));
    EXPECT_EQ(10000, dpgMessages.lastError);
  }
}

TEST(DrcpRecipe, NamesStayInsideTheirFolders) {
  RecipeKit kit;
  // Its wildcard identity would pass the checks for an overlay, so only its location can get it
  // refused.
  WriteFile(kit.dir / "outside.rcp", "file=*-rcp\nver=*\nadapter/layer=escaped\n");
  // Climbing out by ".." or through a symbolic link is "not there".
  ASSERT_EQ(0, symlink((kit.dir / "outside.rcp").c_str(), (kit.recipes + "/link.rcp").c_str()));
  EXPECT_EQ(nullptr, drcpRecipeOpen("HN2QOR", "link.rcp"));
  EXPECT_EQ(10005, dpgMessages.lastError);
  EXPECT_EQ(nullptr, drcpRecipeOpen("HN2QOR", "../outside.rcp"));
  EXPECT_EQ(10005, dpgMessages.lastError);

  drcpRecipe* r = drcpRecipeOpen("HN2QOR", nullptr);
  ASSERT_NE(nullptr, r);
  // Seen from the source folder this name leads to the real outside.rcp, so the 0 is not due to a
  // missing file.
  drcpNodeSetPathValue(r->root, "adapter/overlayFileName", "../outside.rcp");
  EXPECT_EQ(0, drcpRecipeOpenSourceOverlay(r, kit.source.c_str()));
  drcpNodeSetPathValue(r->root, "adapter/overlayFileName", "link.rcp");
  // The recipe folder is passed as the source here because the link lies in it.
  EXPECT_EQ(0, drcpRecipeOpenSourceOverlay(r, kit.recipes.c_str()));
  // Reading outside.rcp by either route would have changed this to "escaped".
  EXPECT_EQ("default", Key(r, "layer"));
  drcpRecipeClose(r);
}

TEST(DrcpRecipe, TypedGettersAndUnits) {
  RecipeKit kit;
  drcpRecipe* r = drcpRecipeOpen("HN2QOR", nullptr);
  ASSERT_NE(nullptr, r);
  EXPECT_DOUBLE_EQ(2.5, drcpNodeGetFloat(r->adapter, "scale", 1.0));
  EXPECT_DOUBLE_EQ(1.0, drcpNodeGetFloat(r->adapter, "absent", 1.0));
  // The recipe file spells it "Colour": the lookup ignores case.
  EXPECT_EQ(7, drcpAttrFlag(r, "colour"));
  EXPECT_EQ(0, drcpAttrIcon(r, "colour"));
  drcpNodeSetPathValue(r->adapter, "n", "12abc");
  drcpNodeSetPathValue(r->adapter, "e", "");
  drcpNodeSetPathValue(r->adapter, "w", "x");
  // Three cases differ: "12abc" gives its leading 12, an empty text gives the default 5, and "x"
  // is present without digits and gives 0, not the default.
  EXPECT_EQ(12, drcpNodeGetInt(r->adapter, "n", 5));
  EXPECT_EQ(5, drcpNodeGetInt(r->adapter, "e", 5));
  EXPECT_EQ(0, drcpNodeGetInt(r->adapter, "w", 5));
  // Unlike the number getters, the string getter returns an empty text as it is.
  EXPECT_STREQ("", drcpNodeGetString(r->adapter, "e", "d"));
  EXPECT_STREQ("d", drcpNodeGetString(nullptr, "e", "d"));
  EXPECT_EQ(nullptr, r->filter);

  // Unit names must match exactly: "inch" and "MM" are unknown although "in" and "mm" are valid.
  struct {
    const char* unit;
    double metres;
  } units[] = {{"in", 0.0254}, {"mm", 0.001}, {"yd", 0.9144}, {"inch", -1}, {"Default", -1}, {"MM", -1}};
  for (auto& u : units) {
    drcpNodeSetPathValue(r->adapter, "funit", u.unit);
    EXPECT_DOUBLE_EQ(u.metres, drcpRecipeGetUnit(r)) << u.unit;
  }
  // The key is set only after the recipe was opened; neither setting it nor copying makes the
  // filter node.
  drcpNodeSetPathValue(r->adapter, "addFilter", "1");
  drcpRecipe* copy = drcpRecipeCopy(r);
  EXPECT_EQ(nullptr, copy->filter);
  drcpRecipeClose(copy);
  drcpRecipeClose(r);
}

}  // namespace drcprecipe_test
