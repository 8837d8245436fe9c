// The writers' output for one three-component assembly against golden
// files that make-three-parts.py writes from the formats' layouts alone:
// the ED file and its etb side file, the Author State XML file (which
// xmllint must also accept), the connection output's "_ps" file and the
// bolt's big-endian gbf file. Then the output folder's confinement.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"
#include "viz/viz_adapters/src/lodex/writers/tests/threeparts.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dgbfwrite.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dpswrite.h"
#include "viz/viz_adapters/src/lodex/writers/ed/ded1write.h"

namespace threeparts_test {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Golden(const char* name) {
  return Slurp(std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/writers/tests/data/" + name);
}

class ThreeParts : public ::testing::Test {
 protected:
  ThreeParts() {
    dpgSetConsole(0);
    dpgStringTablesInit();
    conversion = threeparts::Make();
  }
  ~ThreeParts() override {
    dvfFileFree(conversion);
    dpgPurge();
  }
  dvfFile* conversion;
  TS_TempDir dir{"threeparts"};
};

TEST_F(ThreeParts, EachFormatMatchesItsGoldenFile) {
  ded1wOptions ed;
  ed.version = 2;
  ed.utf8 = true;
  ed.authorState = true;
  ASSERT_EQ(ded1wFileWrite(conversion, (dir / "three_parts.ed").c_str(), ed), 1);
  dpswOptions ps;
  ps.outputName = "out";
  ASSERT_EQ(dpswWrite(conversion, dir.c_str(), ps), 1);
  ASSERT_EQ(dgbfwShapeWrite(conversion, conversion->root->firstChild, dir.c_str()), 0);
  for (const char* name : {"three_parts.ed", "three_parts.etb", "bracket_view.hna", "_ps", "bolt.gbf"}) {
    SCOPED_TRACE(name);
    const std::string golden = Golden(name);
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Slurp(dir / name), golden);
  }
  // The nut has no shape of its own: no gbf file.
  EXPECT_NE(access((dir / "sub/nut.gbf").c_str(), F_OK), 0);
  const std::string lint = "xmllint --noout --nonet " + dir / "bracket_view.hna" + " 2>/dev/null";
  EXPECT_EQ(std::system(lint.c_str()), 0);
  // The HNS output writes the tree's documents on their own: the same file.
  const std::string beside = dir / "beside";
  ASSERT_EQ(dasTreeWrite(conversion, conversion->root, beside.c_str()), 0);
  EXPECT_EQ(Slurp(beside + "/bracket_view.hna"), Golden("bracket_view.hna"));
}

// Author State and shape file names come from the scene: a name that
// would leave the output folder writes nothing.
TEST_F(ThreeParts, NamesFromTheSceneStayInsideTheOutputFolder) {
  const std::string out = dir / "out";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  dvfAuthorState* state = conversion->root->authorStates;
  const struct {
    const char* name;
    bool written;
    const char* path;
  } cases[] = {
      {"sub\\view.hna", true, "out/sub/view.hna"},
      {"../escaped.hna", false, "escaped.hna"},
      {"sub/../../escaped.hna", false, "escaped.hna"},
      {"", false, "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    free(state->text[1]);
    state->text[1] = strdup(c.name);
    EXPECT_EQ(dasFileWrite(conversion, conversion->root, state, out.c_str()), c.written ? 0 : -1);
    if (!c.written) {
      EXPECT_EQ(dpgMessages.lastError, 11079);
      continue;
    }
    EXPECT_EQ(access((dir / c.path).c_str(), F_OK), 0);
  }
  // An absolute name outside the folder.
  free(state->text[1]);
  state->text[1] = strdup((dir / "escaped.hna").c_str());
  EXPECT_EQ(dasFileWrite(conversion, conversion->root, state, out.c_str()), -1);
  EXPECT_NE(access((dir / "escaped.hna").c_str(), F_OK), 0);
  dvfAssembly* bolt = conversion->root->firstChild;
  dvfAssemblySetShapeName(bolt, "../../bolt.???");
  EXPECT_EQ(dgbfwShapeWrite(conversion, bolt, out.c_str()), -1);
  EXPECT_EQ(dpgMessages.lastError, 11221);
  EXPECT_NE(access((dir / "bolt.gbf").c_str(), F_OK), 0);
}

// A folder standing where a file goes makes the final rename fail, whatever
// the rights the tests run with.
TEST_F(ThreeParts, AFileThatCannotBeWrittenIsReportedAndLeavesNothing) {
  for (const char* name : {"x.ed", "_ps", "bolt.gbf"}) ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
  EXPECT_EQ(ded1wWriteV1(conversion, (dir / "x.ed").c_str()), 0);
  EXPECT_EQ(dpgMessages.lastError, 11092);
  dpswOptions ps;
  EXPECT_EQ(dpswWrite(conversion, dir.c_str(), ps), 0);
  EXPECT_EQ(dpgMessages.lastError, 11223);
  EXPECT_EQ(dgbfwShapeWrite(conversion, conversion->root->firstChild, dir.c_str()), -1);
  EXPECT_EQ(dpgMessages.lastError, 11221);
  // No temporary file is left behind.
  EXPECT_EQ(TS_Run("ls " + TS_Quote(dir.path())).out, "_ps\nbolt.gbf\nx.ed\n");
}

}  // namespace threeparts_test
