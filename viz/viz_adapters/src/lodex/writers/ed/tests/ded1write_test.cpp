// The ED v1 writer's records beyond the golden assembly: type codes by
// version, names on one line, instances written through their template,
// nameless components, placements of mirrored transforms, and the
// attribute groups each version uses by default.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/tests/threeparts.h"
#include "viz/viz_adapters/src/lodex/writers/ed/ded1write.h"

namespace ded1write_test {

// Writes small trees with the ED writer and searches the resulting text for whole records. Each
// test hangs components under the fixture conversion's root, calls Text to write and read back a
// file in a temporary folder, and compares lines. Many expectations leave out the record number
// and start at " 0 0 "; those that spell numbers out depend on how many records come before, so a
// new generated property would shift them.
class EdWrite : public threeparts::WriterTest {
 protected:
  std::string Text(const ded1wOptions& options) {
    const std::string path = dir / "x.ed";
    // A failed write returns a marker text, so searches for a record fail and show the marker.
    if (ded1wFileWrite(conversion, path.c_str(), options) != 1) return "<failed>";
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Leaves the options other than the version at their defaults.
  std::string Text(int version) {
    ded1wOptions options;
    options.version = version;
    return Text(options);
  }
  TS_TempDir dir{"edwrite"};
};

TEST_F(EdWrite, TypeCodesByVersion) {
  // Index 2 is the byte the writer reads the type code from.
  Child(conversion->root, "five")->flagBytes[2] = 5;
  Child(conversion->root, "special")->flagBytes[2] = 29;
  // Each call overwrites the same file, but the text is read back before the next write.
  const std::string v1 = Text(1), v1a = Text(2);
  // The root takes 1-8 (its C, I, Length_Unit and location records).
  EXPECT_NE(v1.find("\nC 9 1\n"), std::string::npos) << v1;
  EXPECT_NE(v1a.find("\nC 9 1 5\n"), std::string::npos) << v1a;
  EXPECT_NE(v1.find("\nC 17 1 29\n"), std::string::npos) << v1;
  EXPECT_NE(v1a.find("\nC 17 1 29\n"), std::string::npos) << v1a;
}

TEST_F(EdWrite, TextsStayOnOneLine) {
  // Covers both kinds of line break, in a name and in an attribute value. The final CR turns into
  // a trailing space, which the expected text includes.
  dvfAssembly* c = Child(conversion->root, "two\nlines\r");
  dvfAttributeListSetValue(&c->attributes, dpgSymbolGetCreate("Note", true), "a\nb");
  const std::string text = Text(1);
  EXPECT_NE(text.find(" 0 0 two lines \n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0 0 a b\n"), std::string::npos) << text;
}

TEST_F(EdWrite, InstancesAreWrittenThroughTheirTemplate) {
  dvfAssembly* holder = dvfAssemblyCreate();
  dvfFileAddAssembly(conversion, holder);
  dvfAssembly* bolt = Child(holder, "bolt");
  dvfAttributeListSetValue(&bolt->attributes, dpgSymbolGetCreate("Material", true), "steel");
  dvfAssemblySetShapeName(bolt, "bolt.???");
  Child(bolt, "thread");
  // Has no name of its own, so the name in the output must come from the template.
  dvfAssembly* use = Child(conversion->root, nullptr);
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(use, bolt), 0);
  ded1wOptions options;
  // Differs from the default "ol", which shows that the option is really used.
  options.shapeExtension = "hng";
  const std::string text = Text(options);
  // The unnamed instance takes the template's name, shape, attributes and
  // children.
  EXPECT_NE(text.find(" 0 0 bolt\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0 0 bolt.hng\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0 0 steel\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0 0 thread\n"), std::string::npos) << text;
  // The name of the template is not changed by the extension.
  EXPECT_STREQ(bolt->shapeName, "bolt.???");
}

TEST_F(EdWrite, ANamelessComponentIsReportedAndLeftOut) {
  // Without a template there is no name to fall back on, so this reaches error 11091. The child
  // has a name and must still be missing, since the writer returns before the children.
  dvfAssembly* nameless = Child(conversion->root, nullptr);
  Child(nameless, "lost");
  const std::string text = Text(1);
  EXPECT_EQ(dpgMessages.lastError, 11091);
  EXPECT_EQ(text.find("lost"), std::string::npos) << text;
}

TEST_F(EdWrite, MirrorsBecomeAHalfTurnAndANegativeScale) {
  const double mirror[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  dvfAssemblySetMatrix(conversion, Child(conversion->root, "mirrored"), mirror);
  const double stretched[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
  dvfAssemblySetMatrix(conversion, Child(conversion->root, "stretched"), stretched);
  const std::string text = Text(1);
  // The z mirror equals a half-turn about z times -1: 180 as the third angle, no translation, and
  // -1 as the seventh number.
  EXPECT_NE(text.find(" 0 0 0.000000 0.000000 180.000000 0.000000 0.000000 0.000000 -1.000000\n"),
            std::string::npos)
      << text;
  // Uneven factors are written in full as "scale", and their mean, (1 + 2 + 3) / 3 = 2, ends the
  // "location" value.
  EXPECT_NE(text.find(" 0 0 1.000000 2.000000 3.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0 0 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 2.000000\n"), std::string::npos)
      << text;
}

TEST_F(EdWrite, AttributeGroupsByVersion) {
  dvfAssembly* c = Child(conversion->root, "part");
  // The repeated name checks that a second set with the same text reuses the first one's T line.
  for (const char* name : {"Purchase", "Purchase", "Stock"}) {
    dvfPropertySet* set = dvfPropertySetCreate();
    set->text = strdup(name);
    dvfAssemblyAddPropertySet(c, set);
    dvfPropertySetAddValue(set, name, "x");
  }
  // Neither call sets useAttributeGroups, so the version alone decides.
  const std::string v1 = Text(1), v1a = Text(2);
  EXPECT_EQ(v1.find("\nT "), std::string::npos) << v1;
  // One T line per group name, at its first use.
  size_t count = 0;
  // Restarts one character past each match, so that every T line is counted once.
  for (size_t at = v1a.find("\nT "); at != std::string::npos; at = v1a.find("\nT ", at + 1)) ++count;
  EXPECT_EQ(count, 2u) << v1a;
}

TEST_F(EdWrite, ReferencesAndSourcesOfTheModel) {
  dvfFileAddExternalReference(conversion, "/data/parts/wheel.prt", "wheel.hns");
  dvfFileAddExternalReference(conversion, "hub.prt", nullptr);
  dvfAssembly* c = Child(conversion->root, "wheel");
  dvfAssemblySetSource(c, 3, "/data/parts/wheel.prt");
  c->source.part = strdup("W-1");
  const std::string text = Text(1);
  EXPECT_NE(text.find(" 0 0 xref_lookup\nV 5 3 0 0 /data/parts/wheel.prt:wheel.hns\nV 6 3 0 0 hub.prt:hub.prt\n"),
            std::string::npos)
      << text;
  // The directory is stripped from the source path. The regular expression leaves the record
  // numbers open.
  EXPECT_TRUE(std::regex_search(text, std::regex(" 0 0 hnSourceFileName\nV [0-9]+ [0-9]+ 0 0 wheel.prt\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(" 0 0 hnSourcePartName\nV [0-9]+ [0-9]+ 0 0 W-1\n"))) << text;
  // The source has no form, and an empty field must produce no property.
  EXPECT_EQ(text.find("hnSourceFormName"), std::string::npos) << text;
}

}  // namespace ded1write_test
