// The DTD reader: a sample profile DTD compared with what libxml2 reads from
// the same file, the declaration rules one by one, and information checked
// against a DTD and converted for CGM output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/document/dtd/dtdparse.h"
#include "engine/document/info/tests/infotest.h"
#include "engine/document/dtd/object2cgm.h"
#include "qor_common/strings/ostext.h"

namespace {

// Checks the DTD reader in two ways: a sample file is compared line by line with a Python script's
// listing of it, and short inline DTDs try one declaration rule at a time. The later tests use a
// parsed DTD as the profile's rules while object information is converted for CGM output. They
// reach it through a global pointer and a lookup function, which have to be set before the
// conversions and cleared before the parsed DTD goes out of scope.
const std::string kData = QOR_TEST_DATA;

// Owns the element list and frees it on leaving scope. Handles taken from it, as in Lookup and
// ProfileDtd, are borrowed and must not outlive it; a copy of the struct would free the same list
// twice.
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

// Fixed and required are tested first, since hasDefault only separates the remaining two: a plain
// default value reads "none", no default "implied".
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
      // The "-" stands for no default, so that every attribute line has the same number of fields.
      const char* def = a[k].defaultValue ? static_cast<const char*>(SL_HandleData(a[k].defaultValue)) : "-";
      out.push_back(std::string("A ") + e[i].name + " " + a[k].name + " " + Presence(a[k]) + " " + def);
    }
  }
  // Both listings are sorted, so the comparison does not depend on the order of declarations.
  std::sort(out.begin(), out.end());
  return out;
}

// The same lines from the oracle script, with its type column dropped.
std::vector<std::string> OracleLines(const std::string& dtd) {
  const std::string cmd = "/usr/bin/python3 " + kData + "/dtd_lists.py " + dtd;
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  // A command that cannot be started gives an empty list, which the caller rejects before
  // comparing.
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
      // The rest keeps its leading space, so it is joined without another one: "A layer layername
      // cdata implied -" becomes "A layer layername implied -".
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
    // The attribute is declared as plain CDATA; it is the name linkuri that makes it a link.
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
    // Of the three attributes, w and k are recorded and n, an NMTOKEN, is not. k follows one with
    // the default 'x' and a required one, so anything carried over would show in it.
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
    // Each entity names the one before it three times, so e39 in full would be 8 times 3 to the
    // 39th CDATA words. The test asks only that parsing succeeds and still finds g.
    for (int i = 1; i < 40; ++i)
      text += "<!ENTITY % e" + std::to_string(i) + " \"%e" + std::to_string(i - 1) + ";%e" +
              std::to_string(i - 1) + ";%e" + std::to_string(i - 1) + ";\">";
    text += "<!ELEMENT g EMPTY><!ATTLIST g a %e39; #IMPLIED b %e39; #IMPLIED>";
    Parsed p;
    EXPECT_EQ(Parse(text, &p), 0);
    ASSERT_NE(p.element("g"), nullptr);
  }
  Parsed none;
  // Text without declarations is no error: the status is 0 and so is the count.
  EXPECT_EQ(Parse("  \r\n <!-- only a comment --> ", &none), 0);
  EXPECT_EQ(none.count, 0);
  EXPECT_NE(LoadDtdFile(u"/nonexistent/folder/x.dtd", &none.elements, &none.count), 0);
}

// ---- information for CGM output ----


namespace {

// Lookup receives only a name, so it finds the parsed DTD through this pointer.
Parsed* gRegistered = nullptr;
bool Lookup(const char* name, ProfileDtd* out) {
  // Other names are refused, which is how the test gets a profile whose DTD is missing.
  if (!gRegistered || std::strstr(name, "WebCGM2") == nullptr) return false;
  *out = {gRegistered->elements, gRegistered->count};
  return true;
}

// The value starts as zero, so a caller sets only the member that fits the type.
ObjectInfoAttribute Attr(const char16_t* name, int32_t type) {
  ObjectInfoAttribute a{};
  STR_CopyBoundedW(a.name, name, kInfoAttrNameChars);
  a.type = type;
  return a;
}

std::u16string TextOf(Handle h) { return h ? static_cast<const char16_t*>(SL_HandleData(h)) : u""; }

}  // namespace

TEST_F(InfoTest, AttributeConversionsForCgm) {
  struct Case {
    float value;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where plain truncation would
    // give 2 and -2.
    int32_t expected;
  } reals[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {0.0f, 0}};
  for (const Case& c : reals) {
    ObjectInfoAttribute s = Attr(u"w", INFOATTR_REAL), t = Attr(u"w", INFOATTR_INTEGER);
    s.value.f = c.value;
    ASSERT_TRUE(ConvertObjectInfoAttribute(&t, &s, false, 18));
    EXPECT_EQ(t.value.i, c.expected) << c.value;
  }
  ObjectInfoAttribute s = Attr(u"w", INFOATTR_STRING), t = Attr(u"w", INFOATTR_INTEGER);
  EXPECT_FALSE(ConvertObjectInfoAttribute(&t, &s, false, 18));

  ObjectInfoAttribute link = Attr(u"target", INFOATTR_LINK), out = Attr(u"target", INFOATTR_LINK);
  STR_NewTextHandle(&link.value.h, u"Drawing.QOR#id(a.qor)");
  // With true as the third argument the name gets the QorLink_ prefix. Only the file's extension
  // changes to .cgm; the a.qor after the '#' stays.
  ASSERT_TRUE(ConvertObjectInfoAttribute(&out, &link, true, 18));
  EXPECT_EQ(Str(out.name), u"QorLink_target");
  // The handle has a fixed size however short the text, because the window name sits at a set
  // position inside it.
  EXPECT_EQ(SL_GetHandleSize(out.value.h), kCgmLinkUnits * 2);
  EXPECT_EQ(TextOf(out.value.h), u"Drawing.cgm#id(a.qor)");
  // The conversion made a handle of its own, so result and source are freed separately.
  SL_DisposeHandle(out.value.h);
  SL_DisposeHandle(link.value.h);

  // A link longer than the slot before the window name is cut before it.
  Handle longLink = nullptr, built = nullptr;
  STR_NewTextHandle(&longLink, std::u16string(3000, u'x').c_str());
  ASSERT_EQ(BuildCgmLinkTarget(&built, longLink, false, 18), 0);
  // One unit before the window slot is left for the terminator, hence the length of
  // kCgmLinkWindowAt - 1.
  EXPECT_EQ(TextOf(built).size(), static_cast<size_t>(kCgmLinkWindowAt - 1));
  SL_DisposeHandle(built);
  SL_DisposeHandle(longLink);
}

TEST_F(InfoTest, InformationForCgmOutput) {
  Parsed dtd;
  ASSERT_EQ(Parse("<!ELEMENT grobject EMPTY><!ELEMENT layer EMPTY>"
                  "<!ATTLIST grobject linkuri CDATA #IMPLIED weight CDATA #IMPLIED count %integer; #IMPLIED>",
                  &dtd),
            0);
  gRegistered = &dtd;
  INFO_SetDtdLookup(Lookup);

  GrObjectHandle g = InfoGroup(u"p1", u"Bolt");
  Handle info = OBJ_Info(g);
  SetObjectInfoScreenTip(info, u"tip");
  ObjectInfoAttribute count = Attr(u"count", INFOATTR_REAL), again = Attr(u"COUNT", INFOATTR_INTEGER),
                      other = Attr(u"other", INFOATTR_INTEGER);
  count.value.f = 2.5f;
  AddObjectInfoAttribute(info, &count);
  // COUNT differs from count only in case and still fits the DTD; it is the undeclared "other",
  // added next, that makes the check fail.
  AddObjectInfoAttribute(info, &again);
  ProfileDtd d{dtd.elements, dtd.count};
  EXPECT_TRUE(ObjectInfoFitsDtd(&d, info));
  AddObjectInfoAttribute(info, &other);
  EXPECT_FALSE(ObjectInfoFitsDtd(&d, info));

  struct Case {
    int32_t profile;
    bool tip;
    int32_t attributes;  // -1: nothing written
  } cases[] = {{18, true, 1}, {20, false, 3}, {2, true, 3}, {13, true, 3}};
  for (const Case& c : cases) {
    Handle outInfo = nullptr;
    ASSERT_EQ(ObjectInfoToCgm(g, info, &outInfo, c.profile, false), 0) << c.profile;
    ASSERT_NE(outInfo, nullptr) << c.profile;
    char16_t tip[kInfoScreenTipMax + 1];
    GetObjectInfoScreenTip(tip, outInfo);
    EXPECT_EQ(Str(tip) == u"tip", c.tip) << c.profile;
    EXPECT_EQ(INFO_Header(outInfo)->attributeCount, c.attributes) << c.profile;
    if (c.profile == 18) {
      ObjectInfoAttribute a;
      ASSERT_TRUE(GetObjectInfoAttribute(0, &a, outInfo));
      EXPECT_EQ(a.type, INFOATTR_INTEGER) << "the declared type wins";
      // The value is the first attribute's 2.5 rounded to 3; the later COUNT holds 0 and does not
      // replace it.
      EXPECT_EQ(a.value.i, 3);
    }
    DisposeObjectInfo(outInfo);
  }
  EXPECT_TRUE(DtdAllowsLinkUri(18, info));
  EXPECT_FALSE(DtdAllowsLinkUri(2, info)) << "its DTD is missing";
  EXPECT_TRUE(DtdAllowsLinkUri(13, info)) << "no DTD for the profile";

  // A type the DTD lacks writes nothing, except grnode which always fits.
  SetObjectInfoType(u"para", info);
  Handle none = nullptr;
  // The status is 0 although nothing was written, so a caller has to test the handle and not just
  // the status.
  ASSERT_EQ(ObjectInfoToCgm(g, info, &none, 18, false), 0);
  EXPECT_EQ(none, nullptr);
  SetObjectInfoType(u"grnode", info);
  EXPECT_TRUE(ObjectInfoFitsDtd(&d, info));
  // A grouping node's information is written, but only with what the DTD
  // declares for it (nothing here).
  Handle node = nullptr;
  ASSERT_EQ(ObjectInfoToCgm(g, info, &node, 18, false), 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(INFO_Header(node)->attributeCount, 0);
  DisposeObjectInfo(node);

  // The native structure: only grobject information, id from the object.
  SetObjectInfoType(u"grobject", info);
  SetObjectInfoId(info, u"42");
  // The object's id and the information's id differ on purpose: 7 turns up in the new id "QorO7",
  // while the old "42" survives as the integer attribute "info".
  OBJ_Header(g)->id = 7;
  Handle native = nullptr;
  ASSERT_EQ(ObjectInfoToCgm(g, info, &native, kProfileNative, false), 0);
  char16_t id[256];
  GetObjectInfoId(id, native, 255);
  EXPECT_EQ(Str(id), u"QorO7");
  ObjectInfoAttribute a;
  ASSERT_TRUE(FindObjectInfoAttribute(native, u"info", &a));
  EXPECT_EQ(a.value.i, 42);
  DisposeObjectInfo(native);

  // The parsed DTD is freed when this test ends, so the lookup and the pointer are cleared first;
  // a later test would otherwise read freed handles.
  INFO_SetDtdLookup(nullptr);
  gRegistered = nullptr;
  OBJ_DisposeList(&g);
}
