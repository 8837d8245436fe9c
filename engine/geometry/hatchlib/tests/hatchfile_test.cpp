// The hatch library file: a clear-text metafile that begins with its
// BEGMF element and holds one well-formed hatch style definition for each
// of the indexes 1 to 19 (stored under -1 to -19) and nothing else in its
// picture body.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string LibraryText() {
  // The tests' data folder would be engine/geometry/hatchlib/tests/data of
  // the source tree (the compiler's file name may be relative to anywhere,
  // and the folder itself need not exist).
  std::string tests = QOR_TEST_DATA;
  tests.erase(tests.rfind('/'));
  std::ifstream in(tests + "/../../../../resources/hatchings/DefaultHatchings.qor");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The elements of a clear-text metafile: text between ';', comments
// (between '%') removed.
std::vector<std::string> Elements(const std::string& text) {
  std::string plain;
  bool comment = false;
  for (char c : text) {
    if (c == '%') {
      comment = !comment;
      continue;
    }
    if (!comment) plain += c;
  }
  std::vector<std::string> out;
  std::stringstream s(plain);
  std::string e;
  while (std::getline(s, e, ';')) {
    size_t a = e.find_first_not_of(" \t\r\n");
    if (a != std::string::npos) out.push_back(e.substr(a));
  }
  return out;
}

TEST(HatchLibrary, NineteenWellFormedDefinitions) {
  std::string text = LibraryText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("BEGMF", 0), 0u);  // detected by content: the first element
  std::set<int> indexes;
  for (const std::string& e : Elements(text)) {
    std::stringstream s(e);
    std::string name;
    s >> name;
    if (name != "HATCHSTYLEDEF") continue;
    int index = 0, count = 0;
    std::string style;
    double d[4], duty = 0;
    s >> index >> style >> d[0] >> d[1] >> d[2] >> d[3] >> duty >> count;
    ASSERT_TRUE(s) << e;
    EXPECT_TRUE(style == "PARALLEL" || style == "CROSSHATCH") << e;
    EXPECT_GT(duty, 0) << e;
    EXPECT_TRUE(d[0] != 0 || d[1] != 0) << e;
    ASSERT_GE(count, 1) << e;
    int gap = 0, type = 0, sum = 0;
    for (int k = 0; k < count; ++k) {
      s >> gap;
      EXPECT_GT(gap, 0) << e;
      sum += gap;
    }
    for (int k = 0; k < count; ++k) {
      s >> type;
      EXPECT_TRUE(type >= 1 && type <= 5) << e;
    }
    ASSERT_TRUE(s) << e;
    std::string rest;
    EXPECT_FALSE(s >> rest) << "extra values: " << e;
    EXPECT_GT(sum, 0);
    EXPECT_TRUE(indexes.insert(-index).second) << "index twice: " << e;
  }
  std::set<int> want;
  for (int i = 1; i <= 19; ++i) want.insert(i);
  EXPECT_EQ(indexes, want);
}

}  // namespace
