// Data-management access and package export: the package lists and the
// manifest (checked by an outside XML reader, the zip by unzip), each
// access method, and downloads through the local-folder synchronisation
// library loaded as the recipe names it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconpackage.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconvaultry.h"

namespace dvconvaultry_test {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(char** list) {
  std::vector<std::string> out;
  for (char** p = list; p && *p; ++p) out.push_back(*p);
  return out;
}

TEST(DvconPackage, ListsManifestAndZipList) {
  DpgCapture capture;
  // Lines end with a newline or a zero byte; the last one, unended, is not
  // an entry yet; a carriage return before the newline is not part of it.
  const std::string pkgsync = capture.dir() / "pkgsync";
  std::ofstream(pkgsync, std::ios::binary) << std::string("a.prt\nb.prt\r\n\nc.asm", 19) << std::string(1, '\0')
                                           << std::string(300, 'x') << "\npartial";
  char** list = nullptr;
  int count = 0;
  ASSERT_EQ(0, dvconPkgSyncRead(pkgsync.c_str(), &list, &count));
  ASSERT_EQ(4, count);
  EXPECT_EQ((std::vector<std::string>{"a.prt", "b.prt", "c.asm", std::string(255, 'x')}), Names(list));
  dvconListFree(list);
  EXPECT_EQ(-1, dvconPkgSyncRead((capture.dir() / "none").c_str(), &list, &count));

  // The manifest of two entries, each with its group of one.
  char a[] = "a.prt", b[] = "b&c.prt";
  char* entries[] = {a, b, nullptr};
  char** updated = nullptr;
  ASSERT_EQ(0, dvconUpdatedListCreate(entries, 2, &updated));
  const std::string manifest = capture.dir() / "hnoa_manifest.xml";
  ASSERT_EQ(0, dvconManifestWrite(entries, 2, updated, fopen(manifest.c_str(), "wb")));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SynchedContents>\n"
            "   <contentHolder name=\"a.prt\">\n      <contentItem>a.prt</contentItem>\n   </contentHolder>\n"
            "   <contentHolder name=\"b&amp;c.prt\">\n      <contentItem>b&amp;c.prt</contentItem>\n"
            "   </contentHolder>\n</SynchedContents>\n",
            ReadFile(manifest));
  TS_RunResult lint = TS_Run("xmllint --noout --nonet " + TS_Quote(manifest));
  EXPECT_EQ(0, lint.exit) << lint.Both();

  // Zip list: the updated items, the entries, the manifest last.
  char** zip = nullptr;
  int zipCount = 0;
  ASSERT_EQ(0, dvconZipListCreate(entries, updated, "hnoa_manifest.xml", &zip, 2, &zipCount));
  EXPECT_EQ(5, zipCount);
  EXPECT_EQ((std::vector<std::string>{"a.prt", "b&c.prt", "a.prt", "b&c.prt", "hnoa_manifest.xml"}), Names(zip));
  dvconListFree(zip);

  // Missing arguments.
  EXPECT_EQ(-1, dvconUpdatedListCreate(nullptr, 1, &zip));
  EXPECT_EQ(-1, dvconUpdatedListCreate(entries, -1, &zip));
  EXPECT_EQ(-1, dvconZipListCreate(entries, nullptr, "m", &zip, 2, &zipCount));
  EXPECT_EQ(-1, dvconManifestWrite(entries, 2, nullptr, fopen(manifest.c_str(), "wb")));
  dvconUpdatedListFree(updated);
  const std::string console = capture.Console();
  EXPECT_NE(std::string::npos, console.find("Failed to create list of Updated files for Package export."));
  EXPECT_NE(std::string::npos, console.find("13036"));
}

// A recipe folder, a workgroup folder with the local library and a store.
struct Vault {
  DpgCapture capture;
  std::string home = capture.dir() / "wgm";
  std::string recipes = capture.dir() / "recipe";
  TS_ScopedEnv recipeEnv{"HNVIEW_HN2QOR_RECIPE", recipes.c_str()};
  TS_ScopedEnv homeEnv{"KORVATH_WGM_HOME", home.c_str()};
  dvconState saved = dvconAdapter;
  Vault() {
    fs::create_directories(home + "/store/ws1");
    fs::create_directories(recipes);
    fs::copy_file(VWGM_LOCAL, home + "/vwgmlocal.so");
    std::ofstream(home + "/store/ws1/a.prt") << "part a";
    std::ofstream(home + "/store/ws1/b.prt") << "part b";
    dvconAdapter.conversionType = 0;
  }
  ~Vault() {
    dvconVwgmTerminate();
    dvconPackageReset();
    dvconAdapter = saved;
  }
  drcpRecipe* Recipe(const std::string& values) {
    std::ofstream(recipes + "/HN2QOR.hnr") << "file=HN2QOR-hnr\nver=5\n" << values;
    return drcpRecipeOpen("HN2QOR", nullptr);
  }
  // The access's result, "local name|extra|dependents", or "failed".
  std::string Access(drcpRecipe* recipe, const char* source, const char* workspace, int dependents = 0) {
    char buffer[1024];
    const char *local = nullptr, *extra = nullptr;
    if (!dvconVaultryAccess(recipe, source, workspace, nullptr, nullptr, buffer, sizeof buffer, &local, &extra,
                            &dependents))
      return "failed";
    return std::string(local ? local : "<null>") + "|" + (extra ? extra : "<null>") + "|" + std::to_string(dependents);
  }
};

TEST(DvconVaultry, AccessMethods) {
  Vault v;
  // Through the adapter: the source as it is, the workspace beside it.
  drcpRecipe* r = v.Recipe("adapter/vaultryMethod=2\n");
  EXPECT_EQ("a.prt|ws1|0", v.Access(r, "a.prt", "ws1", 1));
  dvconVwgmTerminate();
  drcpRecipeClose(r);

  // No access configured.
  r = v.Recipe("");
  EXPECT_EQ("failed", v.Access(r, "a.prt", "ws1"));
  EXPECT_NE(std::string::npos, v.capture.Console().find("No method of accessing Vaultry dataset - cannot convert [a.prt]"));
  dvconVwgmTerminate();
  drcpRecipeClose(r);

  // The workgroup manager without its configuration, or without a library.
  r = v.Recipe("adapter/vaultryMethod=3\nadapter/VWGMDllName=vwgmlocal.so\n");
  {
    TS_ScopedEnv unset("KORVATH_WGM_HOME", nullptr);
    EXPECT_EQ("failed", v.Access(r, "a.prt", "ws1"));
  }
  EXPECT_NE(std::string::npos, v.capture.Console().find("Environment variable KORVATH_WGM_HOME not set"));
  EXPECT_NE(std::string::npos, v.capture.Console().find("VWGM worker not available"));
  dvconVwgmTerminate();
  drcpRecipeClose(r);
  for (const char* name : {"missing.so", "../wgm/vwgmlocal.so"}) {
    r = v.Recipe(std::string("adapter/vaultryMethod=3\nadapter/VWGMDllName=") + name + "\n");
    EXPECT_EQ("failed", v.Access(r, "a.prt", "ws1")) << name;
    dvconVwgmTerminate();
    drcpRecipeClose(r);
  }
  EXPECT_NE(std::string::npos, v.capture.Console().find("Failed to find VWGM DLL"));
  // An access method of no meaning ends the conversion.
  r = v.Recipe("adapter/vaultryMethod=7\n");
  EXPECT_EQ(-5, dpgRunGuarded(-5, [&] { return v.Access(r, "a.prt", "ws1") == "failed" ? 0 : 1; }));
  EXPECT_NE(std::string::npos, v.capture.Console().find("Vaultry access method incorrectly configured (7)"));
  dvconVwgmTerminate();
  drcpRecipeClose(r);
  // A version above the library's.
  r = v.Recipe("adapter/vaultryMethod=3\nadapter/VWGMDllName=vwgmlocal.so\nadapter/VWGMVersionMin=2\n");
  EXPECT_EQ("failed", v.Access(r, "a.prt", "ws1"));
  EXPECT_NE(std::string::npos, v.capture.Console().find("Incompatible VWGM worker version (1), at least version 2"));
  dvconVwgmTerminate();
  drcpRecipeClose(r);
}

TEST(DvconVaultry, DownloadsThroughTheLocalLibrary) {
  Vault v;
  drcpRecipe* r = v.Recipe("adapter/vaultryMethod=3\nadapter/VWGMDllName=vwgmlocal.so\n");
  // The model alone: dependents are not passed on without CAD handles.
  EXPECT_EQ(v.home + "/cache/ws1/a.prt|<null>|0", v.Access(r, "a.prt", "ws1", 1));
  EXPECT_EQ("part a", ReadFile(v.home + "/cache/ws1/a.prt"));
  EXPECT_FALSE(fs::exists(v.home + "/cache/ws1/b.prt"));
  // Names that are not in the store, or climb out of it, fail the access.
  for (const char* bad : {"c.prt", "../ws1/a.prt"}) {
    EXPECT_EQ("failed", v.Access(r, bad, "ws1")) << bad;
  }
  EXPECT_EQ("failed", v.Access(r, "a.prt", ".."));
  EXPECT_NE(std::string::npos, v.capture.Console().find("VWGM worker failed to sync file \"c.prt:WkSp:ws1\""));
  dvconVwgmCloseFile();
  dvconVwgmTerminate();
  drcpRecipeClose(r);

  // With CAD handles the dependents come too, except for a view of the
  // model alone.
  fs::remove_all(v.home + "/cache");
  r = v.Recipe("adapter/vaultryMethod=3\nadapter/VWGMDllName=vwgmlocal.so\nadapter/VWGMCadHandleSupported=1\n");
  dvconAdapter.conversionType = 3;
  EXPECT_EQ(v.home + "/cache/ws1/a.prt|<null>|0", v.Access(r, "a.prt", "ws1", 1));
  EXPECT_FALSE(fs::exists(v.home + "/cache/ws1/b.prt"));
  dvconAdapter.conversionType = 0;
  EXPECT_EQ(v.home + "/cache/ws1/a.prt|:HNVIEW_INTERNAL:|1", v.Access(r, "a.prt", "ws1", 1));
  EXPECT_EQ("part b", ReadFile(v.home + "/cache/ws1/b.prt"));
  drcpRecipeClose(r);
}

TEST(DvconVaultry, PackageExportZipsEveryEntryWithItsManifest) {
  Vault v;
  const std::string out = v.capture.dir() / "out", gathered = v.capture.dir() / "gathered";
  fs::create_directories(out);
  std::ofstream(out + "/pkgsync") << "a.prt\nb.prt\n";
  // Package entries name models of no workspace.
  std::ofstream(v.home + "/store/a.prt") << "part a";
  std::ofstream(v.home + "/store/b.prt") << "part b";
  drcpRecipe* r = v.Recipe("adapter/vaultryMethod=3\nadapter/VWGMDllName=vwgmlocal.so\n");
  EXPECT_EQ(0, dvconGetPackageSync());  // no access method yet
  dvconSetPackageSync(1, out.c_str());
  dvconSetSourceOutputPath(gathered.c_str());
  // Each entry synchronised in turn, its folder's files gathered.
  EXPECT_EQ(v.home + "/cache/b.prt|<null>|0", v.Access(r, "a.prt", "ws1"));
  EXPECT_EQ(1, dvconGetPackageSync());
  EXPECT_EQ("part a", ReadFile(gathered + "/a.prt"));
  EXPECT_EQ("part b", ReadFile(gathered + "/b.prt"));
  ASSERT_NE(nullptr, dvconGetUpdatedList());

  const std::string zip = v.capture.dir() / "a.hno";
  std::ofstream(gathered + "/stray.tmp") << "not listed";
  ASSERT_EQ(0, dvconPackageExport(out.c_str(), gathered.c_str(), dvconGetUpdatedList(), zip.c_str()));
  TS_RunResult test = TS_Run("unzip -t " + TS_Quote(zip));
  EXPECT_EQ(0, test.exit) << test.Both();
  TS_RunResult listing = TS_Run("unzip -Z1 " + TS_Quote(zip) + " | sort");
  EXPECT_EQ("a.prt\nb.prt\nhnoa_manifest.xml\n", listing.out);
  TS_RunResult lint = TS_Run("xmllint --noout --nonet " + TS_Quote(gathered + "/hnoa_manifest.xml"));
  EXPECT_EQ(0, lint.exit) << lint.Both();
  EXPECT_NE(std::string::npos, ReadFile(gathered + "/hnoa_manifest.xml").find("<contentHolder name=\"b.prt\">"));
  drcpRecipeClose(r);

  // Without a "pkgsync" list there is no package.
  fs::remove(out + "/pkgsync");
  EXPECT_EQ(-1, dvconPackageExport(out.c_str(), gathered.c_str(), nullptr, zip.c_str()));
}

}  // namespace dvconvaultry_test
