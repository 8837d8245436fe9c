// The DTD reader: a sample profile DTD compared with what libxml2 reads from
// the same file, and the declaration rules one by one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/document/dtdparse.h"
#include "engine/document/info/tests/infotest.h"

namespace {

const std::string kData = QOR_TEST_DATA;

struct Parsed {
  Handle elements = nullptr;
  int32_t count = 0;
  ~Parsed() { DisposeDtdElements(elements, count); }
  const DtdElement* element(const char* name) const { return DtdFindElement(elements, count, name); }
  const DtdAttribute* attr(const char* el, const char* name) const {
    return DtdFindAttribute(element(el), name);
  }
};

int Parse(const std::string& text, Parsed* out) {
  return ParseDtdText(text.data(), static_cast<int32_t>(text.size()), &out->elements, &out->count);
}

const char* Presence(const DtdAttribute& a) {
  if (a.presence == kDtdFixed) return "fixed";
  if (a.presence == kDtdRequired) return "required";
  return a.hasDefault ? "none" : "implied";
}

// "E name" and "A element name presence default" lines, sorted.
std::vector<std::string> OurLines(const Parsed& p) {
  std::vector<std::string> out;
  const auto* e = static_cast<const DtdElement*>(SL_HandleData(p.elements));
  for (int32_t i = 0; i < p.count; ++i) {
    out.push_back(std::string("E ") + e[i].name);
    const auto* a = static_cast<const DtdAttribute*>(SL_HandleData(e[i].attributes));
    for (int32_t k = 0; k < e[i].attributeCount; ++k) {
      const char* def = a[k].defaultValue ? static_cast<const char*>(SL_HandleData(a[k].defaultValue)) : "-";
      out.push_back(std::string("A ") + e[i].name + " " + a[k].name + " " + Presence(a[k]) + " " + def);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same lines from the oracle script, with its type column dropped.
std::vector<std::string> OracleLines(const std::string& dtd) {
  const std::string cmd = "/usr/bin/python3 " + kData + "/dtd_lists.py " + dtd;
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof(line), p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.rfind("A ", 0) == 0) {
      std::istringstream in(s);
      std::string tag, el, name, type;
      in >> tag >> el >> name >> type;
      std::string rest;
      std::getline(in, rest);
      s = "A " + el + " " + name + rest;
    }
    out.push_back(s);
  }
  EXPECT_EQ(pclose(p), 0) << "the oracle needs /usr/bin/python3 with lxml";
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(InfoTest, SampleDtdReadsAsLibxml2ReadsIt) {
  const std::string path = kData + "/sample.dtd";
  Parsed p;
  ASSERT_EQ(LoadDtdFile(OS_PathFromUtf8(path.c_str()).c_str(), &p.elements, &p.count), 0);
  const std::vector<std::string> oracle = OracleLines(path);
  ASSERT_FALSE(oracle.empty());
  EXPECT_EQ(OurLines(p), oracle);
  // The types the oracle cannot tell apart (every built-in type is CDATA to it).
  struct Case {
    const char* element;
    const char* name;
    uint16_t type;
  } cases[] = {{"grobject", "weight", kDtdFloat},      {"grobject", "count", kDtdInteger},
               {"grobject", "linkuri", kDtdLink},      {"grobject", "visibility", kDtdString},
               {"grobject", "profile", kDtdString},    {"layer", "layername", kDtdString}};
  for (const Case& c : cases) {
    const DtdAttribute* a = p.attr(c.element, c.name);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(a->type, c.type) << c.name;
  }
}

TEST_F(InfoTest, DtdDeclarationRules) {
  {
    Parsed p;
    ASSERT_EQ(Parse("<!ELEMENT grobject EMPTY><!ATTLIST grobject linkuri CDATA #IMPLIED>", &p), 0);
    const DtdAttribute* a = p.attr("grobject", "linkuri");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, kDtdLink);
    EXPECT_EQ(a->presence, kDtdImplied);
    EXPECT_EQ(a->hasDefault, 0);
    EXPECT_EQ(a->defaultValue, nullptr);
  }
  {
    Parsed p;
    ASSERT_EQ(Parse("<!ELEMENT g EMPTY><!ATTLIST g id ID #REQUIRED name CDATA #IMPLIED>", &p), 0);
    EXPECT_EQ(p.element("g")->attributeCount, 0) << "both belong to the header";
  }
  {
    // A declaration that sets no type is not recorded, whatever came before.
    Parsed p;
    ASSERT_EQ(Parse("<!ENTITY % special \"CDATA\"><!ELEMENT g EMPTY>"
                    "<!ATTLIST g w %float; 'x' n NMTOKEN #REQUIRED k CDATA #IMPLIED>",
                    &p),
              0);
    ASSERT_EQ(p.element("g")->attributeCount, 2);
    EXPECT_EQ(p.attr("g", "w")->type, kDtdFloat);
    EXPECT_EQ(p.attr("g", "n"), nullptr);
    EXPECT_EQ(p.attr("g", "k")->hasDefault, 0) << "each declaration starts clean";
  }
  {
    // An unresolved reference leaves the list as written: the type stays unknown.
    Parsed p;
    ASSERT_EQ(Parse("<!ELEMENT g EMPTY><!ATTLIST g a %nothing; #IMPLIED>", &p), 0);
    EXPECT_EQ(p.element("g")->attributeCount, 0);
  }
  {
    // Entities that grow by reference stop at the bound instead of blowing up.
    std::string text = "<!ENTITY % e0 \"CDATA CDATA CDATA CDATA CDATA CDATA CDATA CDATA\">";
    for (int i = 1; i < 40; ++i)
      text += "<!ENTITY % e" + std::to_string(i) + " \"%e" + std::to_string(i - 1) + ";%e" +
              std::to_string(i - 1) + ";%e" + std::to_string(i - 1) + ";\">";
    text += "<!ELEMENT g EMPTY><!ATTLIST g a %e39; #IMPLIED b %e39; #IMPLIED>";
    Parsed p;
    EXPECT_EQ(Parse(text, &p), 0);
    ASSERT_NE(p.element("g"), nullptr);
  }
  Parsed none;
  EXPECT_EQ(Parse("  \r\n <!-- only a comment --> ", &none), 0);
  EXPECT_EQ(none.count, 0);
  EXPECT_NE(LoadDtdFile(u"/nonexistent/folder/x.dtd", &none.elements, &none.count), 0);
}
