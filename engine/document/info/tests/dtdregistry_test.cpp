// The DTD registry: the built-in default, files from two folders where the
// second wins, lookups by profile pattern, elements and attributes ignoring
// case, and the information check it answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "engine/document/dtd/dtdregistry.h"
#include "engine/document/dtd/object2cgm.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace dtdregistry_test {

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::u16string Wide(const std::string& s) { return OS_PathFromUtf8(s.c_str()); }

// The information checks ask the registry, as the program's assembly has
// them do.
class DtdRegistry : public ::testing::Test {
 protected:
  void SetUp() override { INFO_SetDtdLookup(DTD_LookupProfileDtd); }
  void TearDown() override {
    DTD_DisposeAll();
    INFO_SetDtdLookup(nullptr);
  }
};

TEST_F(DtdRegistry, WithoutFilesOnlyTheDefault) {
  ASSERT_EQ(DTD_LoadAll(nullptr, 0), 0);
  EXPECT_EQ(DTD_Count(), 1);
  DtdRegistryEntry current;
  ASSERT_TRUE(DTD_GetCurrent(&current));
  EXPECT_EQ(current.name, u"_DEFAULT_DTD_");
  EXPECT_TRUE(current.path.empty());
  EXPECT_TRUE(DTD_HasElement(u"grobject", &current));
  EXPECT_TRUE(DTD_HasElement(u"GROBJECT", &current));
  EXPECT_TRUE(DTD_HasElement(u"grnode", &current));
  EXPECT_FALSE(DTD_HasElement(u"layer", &current));
  DtdAttribute a{};
  ASSERT_TRUE(DTD_FindAttribute(&current, u"grobject", u"LinkURI", &a));
  EXPECT_EQ(a.type, kDtdLink);
  EXPECT_FALSE(DTD_HasAttribute(&current, u"grobject", u"name"));
  DtdRegistryEntry e;
  EXPECT_FALSE(DTD_FindWebCgm(&e, 18));
  EXPECT_TRUE(e.name.empty());
}

TEST_F(DtdRegistry, FilesOfTheUsersFolderWinAndProfilesFindTheirPattern) {
  TS_TempDir program("dtdprog"), user("dtduser");
  const std::string webcgm =
      "<!ELEMENT GROBJECT EMPTY>\n<!ATTLIST GROBJECT content CDATA #IMPLIED linkuri CDATA #IMPLIED>\n";
  Write(program / "WebCGM20_custom.dtd", webcgm);
  Write(program / "grexchange28.dtd", "<!ELEMENT layer EMPTY>\n<!ATTLIST layer layername CDATA #IMPLIED>\n");
  Write(user / "GREXCHANGE28.DTD", "<!ELEMENT layer EMPTY>\n<!ATTLIST layer layerdesc CDATA #IMPLIED>\n");
  Write(user / "notes.txt", "<!ELEMENT nothing EMPTY>\n");
  Write(user / "broken.dtd", "");
  const std::u16string folders[] = {Wide(program.path() + "/"), Wide(user.path() + "/")};
  const char16_t* list[] = {folders[0].c_str(), folders[1].c_str()};
  ASSERT_EQ(DTD_LoadAll(list, 2), 0);
  EXPECT_EQ(DTD_Count(), 3);  // the default, WebCGM20_custom, one grexchange28

  DtdRegistryEntry e;
  ASSERT_TRUE(DTD_FindWebCgm(&e, 18));
  EXPECT_EQ(e.name, u"WebCGM20_custom");
  EXPECT_TRUE(DTD_HasElement(u"grobject", &e));
  EXPECT_TRUE(DTD_HasAttribute(&e, u"grobject", u"CONTENT"));
  // Profile 21 wants its own DTD and does not take 2.0's.
  EXPECT_FALSE(DTD_FindWebCgm(&e, 21));
  EXPECT_FALSE(DTD_FindS1000D(&e, 17));
  ASSERT_TRUE(DTD_FindAta(3, &e));
  EXPECT_TRUE(DTD_HasAttribute(&e, u"layer", u"layerdesc"));
  EXPECT_FALSE(DTD_HasAttribute(&e, u"layer", u"layername"));
  EXPECT_NE(std::string(OS_PathToUtf8(e.path.c_str())).find(user.path()), std::string::npos);
  EXPECT_FALSE(DTD_FindAta(4, &e));

  // The information check reaches the registry: the WebCGM 2.0 DTD exists.
  bool found = false;
  ProfileDtd d{};
  EXPECT_EQ(FindProfileDtd(&d, 18, &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(FindProfileDtd(&d, 21, &found), kMissingWebCgmDtd);
  DTD_DisposeAll();
  EXPECT_EQ(FindProfileDtd(&d, 18, &found), kMissingWebCgmDtd);
}

TEST_F(DtdRegistry, AFileNamedAsTheDefaultReplacesIt) {
  TS_TempDir dir("dtddef");
  Write(dir / "_default_dtd_.dtd", "<!ELEMENT grobject EMPTY>\n<!ATTLIST grobject partnumber CDATA #IMPLIED>\n");
  const std::u16string folder = Wide(dir.path() + "/");
  const char16_t* list[] = {folder.c_str()};
  ASSERT_EQ(DTD_LoadAll(list, 1), 0);
  EXPECT_EQ(DTD_Count(), 1);
  DtdRegistryEntry current;
  ASSERT_TRUE(DTD_GetCurrent(&current));
  EXPECT_TRUE(DTD_HasAttribute(&current, u"grobject", u"partnumber"));
  EXPECT_FALSE(DTD_HasAttribute(&current, u"grobject", u"linkuri"));
  // An empty name registers nothing.
  EXPECT_EQ(DTD_Register(u"", nullptr, nullptr, 0), 0);
  EXPECT_EQ(DTD_Count(), 1);
}

// A load left to the first reader runs once, before that reader's own
// work: a DTD registered first lands after the loaded ones and replaces
// the loaded one of its name, and a disposal drops a load still waiting.
int gLoads = 0;
std::u16string gFolder;
int LoadTheFolder() {
  ++gLoads;
  const char16_t* list[] = {gFolder.c_str()};
  return DTD_LoadAll(list, 1);
}

TEST_F(DtdRegistry, ALoadLeftToTheFirstReaderRunsOnceBeforeIt) {
  TS_TempDir dir("dtdlater");
  Write(dir / "aecma.dtd", "<!ELEMENT grobject EMPTY>\n<!ATTLIST grobject fromfile CDATA #IMPLIED>\n");
  gFolder = Wide(dir.path() + "/");
  gLoads = 0;
  DTD_LoadOnFirstUse(LoadTheFolder);
  EXPECT_EQ(gLoads, 0);
  EXPECT_EQ(DTD_Count(), 2);  // the default and aecma
  EXPECT_EQ(gLoads, 1);
  DtdRegistryEntry e;
  EXPECT_TRUE(DTD_FindAecma(&e, 0));
  EXPECT_EQ(gLoads, 1);

  DTD_DisposeAll();
  DTD_LoadOnFirstUse(LoadTheFolder);
  ASSERT_EQ(DTD_Register(u"AECMA", nullptr, nullptr, 0), 0);
  EXPECT_EQ(gLoads, 2);
  EXPECT_EQ(DTD_Count(), 2);
  ASSERT_TRUE(DTD_FindAecma(&e, 0));
  EXPECT_FALSE(DTD_HasAttribute(&e, u"grobject", u"fromfile"));

  DTD_DisposeAll();
  DTD_LoadOnFirstUse(LoadTheFolder);
  DTD_DisposeAll();
  EXPECT_EQ(DTD_Count(), 0);
  ProfileDtd dtd{};
  EXPECT_FALSE(DTD_LookupProfileDtd("aecma", &dtd));
  EXPECT_EQ(gLoads, 2);
}

}  // namespace dtdregistry_test
