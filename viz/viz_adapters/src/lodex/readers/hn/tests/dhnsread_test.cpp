// The HNS readers and writer: byte vectors of the binary form built from
// the layout, the ascii form's checks, and one assembly written in both
// encodings and read back to the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/tests/hngfixture.h"
#include "viz/viz_adapters/src/lodex/readers/tests/everyprefix.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"

namespace dhnsread_test {

using namespace hngfixture;

// The tree below a node as text: what the readers keep of a file.
void Dump(const dvfAssembly* n, int depth, std::ostringstream& out) {
  const std::string pad(size_t(2 * depth), ' ');
  out << pad << (n->name ? n->name : "-") << " shape=" << (n->shapeName ? n->shapeName : "-")
      << " units=" << int(n->flagBytes[0]) << int(n->flagBytes[1]) << " rel=" << int(n->flagBytes[4])
      << " hide=" << int(n->flagBytes[5]) << " inh=" << int(n->inheritance);
  if (n->box[0] != 3.4028235e38f) out << " box=" << n->box[0] << "," << n->box[5];
  out << " m=";
  for (double v : n->matrix) out << (std::fabs(v) < 1e-12 ? 0.0 : v) << ",";
  if (n->appearance && n->appearance->material)
    out << " diffuse=" << n->appearance->material->diffuse[0] << "," << n->appearance->material->diffuse[1];
  out << "\n";
  for (const dvfViewable* v = n->viewables; v; v = v->next)
    out << pad << " viewable " << int(v->kind) << " " << (v->fileText ? v->fileText : "") << " "
        << (v->name ? v->name : "") << " " << v->value1 << "\n";
  for (const dvfAuthorState* s = n->authorStates; s; s = s->next)
    out << pad << " state " << int(s->byte) << " " << (s->text[0] ? s->text[0] : "") << " "
        << (s->text[1] ? s->text[1] : "") << " " << s->value << "\n";
  for (int i = 0; i < n->attributes.count; ++i) {
    const dvfAttribute* a = n->attributes.entries[i];
    out << pad << " attr " << a->symbol->name << "=" << (a->count ? a->values[a->count - 1] : "") << "\n";
  }
  for (const dvfPropertySet* s = n->propertySets; s; s = s->next)
    for (int i = 0; i < s->properties.count; ++i)
      out << pad << " set " << (s->text ? s->text : "") << " " << s->properties.entries[i]->symbol->name << "="
          << s->properties.entries[i]->values[0] << "\n";
  if (n->subAssembly) {
    out << pad << " instances:\n";
    Dump(n->subAssembly, depth + 1, out);
  }
  for (const dvfAssembly* c = n->firstChild; c; c = c->next) Dump(c, depth + 1, out);
}

std::string Tree(const dvfFile* f) {
  std::ostringstream out;
  Dump(f->root, 0, out);
  for (const dvfView* v = f->views; v; v = v->next) {
    out << "view " << (v->name ? v->name : "") << " m=";
    for (int i = 0; i < 11; ++i) out << std::round(v->matrix[i] * 1e6) / 1e6 + 0.0 << ",";
    out << "\n";
  }
  return out.str();
}

class Hns : public ::testing::Test {
 protected:
  Hns() {
    dpgStringTablesInit();
    dhnsRegisterReaders();
    conversion = dvfFileCreate("test.hns");
  }
  ~Hns() override {
    dvfFileFree(conversion);
    dpgPurge();
  }
  void Fresh() {
    dvfFileFree(conversion);
    conversion = dvfFileCreate("test.hns");
  }
  int ReadBinary(const Bytes& file, int flags = 0) {
    return dhnsAssemblyReadBytes(conversion, conversion->root, file.data(), file.size(), "test.hns", flags);
  }
  int ReadAscii(const std::string& text, int flags = 0) {
    const std::string path = console.dir() / "test.hns";
    std::ofstream(path) << text;
    return dhnsAsciiAssemblyRead(conversion, conversion->root, path.c_str(), flags);
  }
  DpgCapture console;
  dvfFile* conversion;
};

Bytes Inline(const std::string& text) {
  Bytes b = VarUint(uint32_t(2 * text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

Bytes Structure(const Bytes& records) {
  Bytes out = Tag(2, {}, 0, true);
  Append(&out, records);
  Append(&out, kEnd);
  return out;
}

TEST_F(Hns, BinaryFieldsFromTheLayout) {
  // Symbols "part", "bolt", "nut", "washer"; component names by symbol 3
  // (7), symbol 0 (1) and inline (8 and four bytes).
  Bytes symbols = VarUint(4);
  for (const char* s : {"part", "bolt", "nut", "washer"}) {
    Append(&symbols, VarUint(uint32_t(std::strlen(s))));
    symbols.insert(symbols.end(), s, s + std::strlen(s));
  }
  Bytes c0 = VarUint(7);                   // washer
  Append(&c0, VarUint(300));               // model length unit out of range
  Bytes c1 = VarUint(1);                   // part
  Append(&c1, VarUint(2));                 // a custom unit with its factor
  Append(&c1, F32({25.4f}));
  Append(&c1, VarUint(4));                 // display length unit
  Bytes c2 = Inline("axle");
  Bytes records = Tag(32, c0, 2, true);
  Bytes shape = Inline("washer.hng");
  Append(&shape, F32({0, 0, 0, 1, 2, 3}));
  Append(&records, Tag(35, shape, 1));
  Bytes thumb = Inline("w.png");
  Append(&thumb, VarUint(7));
  Append(&records, Tag(51, thumb, 1));
  Append(&records, kEnd);
  Append(&records, Tag(32, c1, 2 | 4));
  Append(&records, Tag(32, c2, 0, true));
  Bytes moved = VarUint(0);                // only a translation
  Append(&moved, Le(0, 0));
  for (double d : {1.0, 2.0, 3.0}) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    Append(&moved, Le(uint32_t(u), 4));
    Append(&moved, Le(uint32_t(u >> 32), 4));
  }
  Append(&records, Tag(33, moved, 2));
  Append(&records, Tag(33, VarUint(1), 32 | 64));
  Append(&records, kEnd);
  Bytes props = Tag(3, {}, 0, true);
  Append(&props, Tag(42, VarUint(3), 1, true));  // -1 + 3: component 2
  Bytes minus1 = Inline("Delta");
  Append(&minus1, {0xFF, 0xFF});
  Append(&props, Tag(43, minus1, 4));
  Bytes byte = Inline("Count");
  Append(&byte, {0xFF});
  Append(&props, Tag(43, byte, 3));
  Bytes text = Inline("Note");
  Append(&text, Inline("hello"));
  Append(&props, Tag(43, text, 0x100));
  Append(&props, kEnd);
  Append(&props, kEnd);
  const Bytes file = File({{1, Tag(1, symbols)}, {2, Structure(records)}, {3, props}}, "HN-HNS0301");

  ASSERT_EQ(ReadBinary(file), 1) << console.Console();
  const std::string said = console.Console();
  EXPECT_NE(said.find("Unit value 300 outside ubyte range."), std::string::npos) << said;
  EXPECT_NE(said.find("Custom units are not currently supported."), std::string::npos) << said;
  EXPECT_EQ(said.find("Extra information"), std::string::npos) << said;
  EXPECT_EQ(said.find("Minor version"), std::string::npos) << said;
  dvfAssembly* root = conversion->root;
  EXPECT_STREQ(root->name, "axle");
  ASSERT_TRUE(root->firstChild && root->firstChild->next);
  const dvfAssembly* washer = root->firstChild->subAssembly;
  const dvfAssembly* part = root->firstChild->next->subAssembly;
  ASSERT_TRUE(washer && part);
  EXPECT_STREQ(washer->name, "washer");
  EXPECT_EQ(washer->flagBytes[0], 0);
  EXPECT_STREQ(washer->shapeName, "washer.hng");
  EXPECT_EQ(washer->box[5], 3.0f);
  ASSERT_TRUE(washer->viewables);
  EXPECT_EQ(washer->viewables->kind, 8);
  EXPECT_EQ(washer->viewables->value1, 7);
  EXPECT_STREQ(part->name, "part");
  EXPECT_EQ(part->flagBytes[0], 2);
  EXPECT_EQ(part->flagBytes[1], 4);
  const double* m = root->firstChild->matrix;
  EXPECT_EQ(m[0], 1.0);
  EXPECT_EQ(m[5], 1.0);
  EXPECT_EQ(m[12], 1.0);
  EXPECT_EQ(m[14], 3.0);
  EXPECT_EQ(root->firstChild->next->flagBytes[5], 3) << "hide self and hide child";
  // Properties of component 2 (the root): -1, 255 and a marked text.
  const dvfAttribute* a = dvfAttributeListFindByName(&root->attributes, "Delta");
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->values[0], "-1");
  a = dvfAttributeListFindByName(&root->attributes, "Count");
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->values[0], "255");
  a = dvfAttributeListFindByName(&root->attributes, "Note");
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->values[0], "hello");
  EXPECT_TRUE(a->flags & 0x100);

  // Read flag 4 leaves the properties out; a newer minor version warns.
  Fresh();
  ASSERT_EQ(ReadBinary(file, kDhnsSkipProperties), 1);
  EXPECT_EQ(conversion->root->attributes.count, 0);
  Fresh();
  Bytes newer = file;
  newer[9] = '3';
  const size_t before = console.Console().size();
  ASSERT_EQ(ReadBinary(newer), 1);
  EXPECT_NE(console.Console().find("Minor version of HNS file", before), std::string::npos);
}

TEST_F(Hns, BinaryFailures) {
  Bytes unknownSymbol = Tag(32, VarUint(9));  // symbol 4 of none
  Bytes selfInstance = Tag(32, Inline("a"), 0, true);
  Append(&selfInstance, Tag(33, VarUint(0)));  // a component instancing itself
  Append(&selfInstance, kEnd);
  Bytes farInstance = Tag(32, Inline("a"), 0, true);
  Append(&farInstance, Tag(33, VarUint(5)));
  Append(&farInstance, kEnd);
  Bytes badProps = Tag(3, {}, 0, true);
  Append(&badProps, Tag(42, VarUint(4), 1));
  Append(&badProps, kEnd);
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"other magic", File({{2, Structure({})}}, "HN-HNG0100"), "not recognised as a HNS file"},
      {"no structure", File({}, "HN-HNS0301"), "Failed to locate an internal structure section"},
      {"symbol out of range", File({{2, Structure(unknownSymbol)}}, "HN-HNS0301"), "Symbol index 4 out of range"},
      {"nameless component", File({{2, Structure(Tag(32, VarUint(0)))}}, "HN-HNS0301"), "does not have a name"},
      {"instance of itself", File({{2, Structure(selfInstance)}}, "HN-HNS0301"), "would contain itself"},
      {"instance past the table", File({{2, Structure(farInstance)}}, "HN-HNS0301"), "Failed to locate component 5"},
      {"property component past the table",
       File({{2, Structure(Tag(32, Inline("a")))}, {3, badProps}}, "HN-HNS0301"),
       "Failed to locate property component 3"},
  };
  for (const Case& c : cases) {
    Fresh();
    const size_t before = console.Console().size();
    EXPECT_EQ(ReadBinary(c.file), 0) << c.what;
    EXPECT_NE(console.Console().find(c.message, before), std::string::npos) << c.what << ": "
                                                                            << console.Console().substr(before);
  }
}

TEST_F(Hns, AsciiChecks) {
  const std::string head = "<HN_FILE type=\"HNS\" version=\"0301\">\n<section_structure>\n";
  const std::string tail = "</section_structure>\n</HN_FILE>\n";
  struct Case {
    const char* what;
    std::string text;
    int result;
    const char* message;  // or null: nothing said
  } cases[] = {
      {"plain", head + "<component name=\"a\"/>\n" + tail, 1, nullptr},
      {"minor version", "<HN_FILE type=\"HNS\" version=\"0203\">\n<section_structure>\n<component name=\"a\"/>\n" + tail,
       1, "Minor version of HNS file"},
      {"major version", "<HN_FILE type=\"HNS\" version=\"0401\">\n" + tail, 0, "this parser supports up to version"},
      {"wrong type", "<HN_FILE type=\"HNP\" version=\"0301\">\n" + tail, 0, "expecting a HNS file"},
      {"instance without index",
       head + "<component name=\"a\"/>\n<component name=\"b\">\n<component_instance />\n</component>\n" + tail, 0,
       "Failed to locate component 2, instanced on line"},
      {"a number too large",
       head + "<component name=\"a\"/>\n<component name=\"b\">\n<component_instance index=\"0\" "
              "translation=\"1,1e999,0\"/>\n</component>\n" + tail,
       0, "Failed to read 3 floating point numbers"},
      {"six numbers of nine",
       head + "<component name=\"a\"/>\n<component name=\"b\">\n<component_instance index=\"0\" "
              "orientation=\"1,0,0,0,1,0\"/>\n</component>\n" + tail,
       0, "Failed to read 9 floating point numbers"},
      {"drawing sheet skipped",
       head + "<component name=\"a\">\n<drawing_sheet name=\"s\"><x /></drawing_sheet>\n"
              "<shape_source file_name=\"a.hng\"/>\n</component>\n" + tail,
       1, "Unexpected token"},
      {"nameless component", head + "<component />\n" + tail, 1, "does not have a name - line"},
      {"end tag of another element", head + "<component name=\"a\">\n</view>\n" + tail, 0, "expected token"},
  };
  for (const Case& c : cases) {
    Fresh();
    const size_t before = console.Console().size();
    EXPECT_EQ(ReadAscii(c.text), c.result) << c.what << ": " << console.Console().substr(before);
    const std::string said = console.Console().substr(before);
    if (c.message)
      EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
    else
      EXPECT_EQ(said, "") << c.what;
  }
  Fresh();
  ASSERT_EQ(ReadAscii(head + "<component name=\"a\">\n<shape_source file_name=\"a.hng\"/>\n</component>\n" + tail), 1);
  EXPECT_STREQ(conversion->root->shapeName, "a.hng") << "the skipped element left the component whole";
  // An appearance with only a base colour, and an identity orientation.
  Fresh();
  ASSERT_EQ(ReadAscii(head + "<appearance_table><appearance base_color=\"1,0.5,0\"/></appearance_table>\n"
                             "<component name=\"a\"/>\n<component name=\"b\">\n"
                             "<component_instance index=\"0\" orientation=\"1,0,0,0,1,0,0,0,1\">"
                             "<appearance_override index=\"0\" not_child=\"true\"/></component_instance>\n"
                             "</component>\n" + tail),
            1)
      << console.Console();
  const dvfAssembly* inst = conversion->root->firstChild;
  ASSERT_TRUE(inst && inst->appearance);
  EXPECT_FLOAT_EQ(inst->appearance->material->diffuse[0], 0.85f);
  EXPECT_FLOAT_EQ(inst->appearance->material->diffuse[1], 0.425f);
  EXPECT_EQ(inst->appearance->material->diffuse[2], 0.0f);
  EXPECT_EQ(inst->inheritance, 2);
  EXPECT_EQ(inst->matrix[0], 1.0);
  EXPECT_EQ(inst->matrix[4], 0.0);
}

// A record of the shared table, with its fields given by slot.
dhnsRecord Rec(uint16_t id, std::vector<std::pair<int, std::string>> texts,
               std::vector<std::pair<int, std::vector<double>>> numbers = {}, std::vector<dhnsRecord> children = {}) {
  dhnsRecord r;
  r.id = id;
  const dhnsRecordDef* def = dhnsRecordFind(id);
  for (auto& [slot, text] : texts) {
    r.fields[slot].present = true;
    r.fields[slot].text = text;
    r.flags |= def->fields[slot].flag;
  }
  for (auto& [slot, values] : numbers) {
    r.fields[slot].present = true;
    r.fields[slot].numbers = values;
    r.flags |= def->fields[slot].flag;
  }
  r.children = std::move(children);
  return r;
}

// Component proxies and instance appearance overrides, in both encodings:
// a proxy's file becomes one referring node for every proxy of it (".hns"
// added to a plain name; a linked reference under read flag 1), a URL a
// reference as given; an override keeps its appearance, path, recursion
// and face ids.
TEST_F(Hns, ProxiesAndInstanceOverrides) {
  dhnsRecord face = Rec(DHNS_INSTANCE_APPEARANCE_OVERRIDE, {{2, "1/2"}}, {{0, {0}}});
  face.fields[1].present = true;  // donot_recurse
  face.flags |= 1;
  face.fields[4].present = true;
  face.fields[4].list = {"f1", "f2"};
  face.flags |= 4;
  dhnsRecord structure = Rec(DHNS_SECTION_STRUCTURE, {});
  structure.children = {
      Rec(DHNS_APPEARANCE_TABLE, {}, {}, {Rec(DHNS_APPEARANCE, {}, {{0, {1, 0, 0}}})}),
      Rec(DHNS_PROXY, {{0, "sub"}, {1, "lib/sub"}}),
      Rec(DHNS_PROXY, {{0, "again"}, {1, "lib/sub.hns"}}),
      Rec(DHNS_PROXY, {{0, "web"}, {1, "http://host/w.hns"}}),
      Rec(DHNS_COMPONENT, {{0, "top"}}, {},
          {Rec(DHNS_INSTANCE, {}, {{0, {0}}}), Rec(DHNS_INSTANCE, {}, {{0, {1}}}),
           Rec(DHNS_INSTANCE, {}, {{0, {2}}}), face}),
  };
  dhnsDocument doc;
  doc.sections.push_back(structure);
  doc.names.push_back("");
  Bytes binary;
  ASSERT_TRUE(dhnsBinaryBuild(doc, &binary));
  const std::string ascii = dhnsAsciiBuild(doc);
  struct Case {
    bool ascii;
    int flags, fileKind;
  } cases[] = {{false, 0, 5}, {true, 0, 5}, {false, kDhnsReferenceKind4, 4}, {true, kDhnsReferenceKind4, 4}};
  dpgMessages.warningLevel = 2;  // the URL warning's
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ascii ? "ascii" : "binary") + " flags " + std::to_string(c.flags));
    Fresh();
    const size_t before = console.Console().size();
    ASSERT_EQ(c.ascii ? ReadAscii(ascii, c.flags) : ReadBinary(binary, c.flags), 1) << console.Console();
    const dvfAssembly* root = conversion->root;
    EXPECT_STREQ(root->name, "top");
    std::vector<const dvfAssembly*> used;
    for (const dvfAssembly* n = root->firstChild; n; n = n->next) used.push_back(n->subAssembly);
    ASSERT_EQ(used.size(), 3u);
    ASSERT_TRUE(used[0] && used[2]);
    EXPECT_EQ(used[0], used[1]) << "one node for the file of both proxies";
    EXPECT_STREQ(used[0]->name, "sub");
    EXPECT_EQ(used[0]->source.kind, c.fileKind);
    EXPECT_STREQ(used[0]->source.path, "lib/sub.hns");
    EXPECT_EQ(used[2]->source.kind, 6);
    EXPECT_STREQ(used[2]->source.path, "http://host/w.hns");
    EXPECT_EQ(console.Console().find("not supported", before) != std::string::npos, c.flags != 0);
    const dvfAppearanceOverride* o = root->overrides;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->next, nullptr);
    ASSERT_TRUE(o->appearance && o->appearance->material);
    EXPECT_FLOAT_EQ(o->appearance->material->ambient[0], 1.0f);
    EXPECT_EQ(o->flags, 0u) << "not recursive";
    EXPECT_STREQ(o->name, "1/2");
    ASSERT_EQ(o->count, 2);
    EXPECT_STREQ(o->names[0], "f1");
    EXPECT_STREQ(o->names[1], "f2");
  }
  // A proxy without a file, and an override of an appearance not in the
  // table, fail the read.
  dhnsDocument bad;
  bad.sections.push_back(Rec(DHNS_SECTION_STRUCTURE, {}, {}, {Rec(DHNS_PROXY, {{0, "lost"}})}));
  Bytes noFile;
  ASSERT_TRUE(dhnsBinaryBuild(bad, &noFile));
  Fresh();
  EXPECT_EQ(ReadBinary(noFile), 0);
  EXPECT_NE(console.Console().find("proxy [lost] does not have a file name"), std::string::npos);
  Fresh();
  EXPECT_EQ(ReadAscii(dhnsAsciiBuild(bad)), 0);
  EXPECT_NE(console.Console().find("Component_proxy 1 does not have a name or file_name"), std::string::npos);
  bad.sections[0].children = {Rec(DHNS_COMPONENT, {{0, "c"}}, {}, {Rec(DHNS_INSTANCE_APPEARANCE_OVERRIDE, {}, {{0, {3}}})})};
  Bytes farOverride;
  ASSERT_TRUE(dhnsBinaryBuild(bad, &farOverride));
  Fresh();
  EXPECT_EQ(ReadBinary(farOverride), 0);
  EXPECT_NE(console.Console().find("Failed to locate appearance 3"), std::string::npos);
}

int gShapesRead = 0, gShapesWritten = 0;
int StandInShape(dvfFile*, dvfAssembly* node, const char*) {
  ++gShapesRead;
  dvfAssemblyCreateShape(node);
  return 0;
}
int CountingWriter(dvfFile*, dvfAssembly*) {
  ++gShapesWritten;
  return 0;
}

// Read flag 2 reads each shape source; with 8 as well each shape is written
// and let go as soon as it is read.
TEST_F(Hns, ShapesReadAndWrittenAsTheyCome) {
  const std::string dir = console.dir().path();
  std::ofstream(dir + "/p.bgf") << "ZEK-BIZ2";
  const std::string text = "<HN_FILE type=\"HNS\" version=\"0301\"><section_structure>"
                           "<component name=\"p\"><shape_source file_name=\"p.bgf\"/></component>"
                           "<component name=\"top\"><component_instance index=\"0\"/></component>"
                           "</section_structure></HN_FILE>\n";
  dvfSetShapeReader(DVF_SHAPE_BGF, StandInShape);
  for (int flags : {kDhnsReadShapes, kDhnsReadShapes | int(kDvfReadShapeWrite)}) {
    SCOPED_TRACE(flags);
    dvfFileFree(conversion);
    conversion = dvfFileCreate((dir + "/a.hns").c_str());
    dvfFileAddShapeWriter(conversion, CountingWriter);
    conversion->outputFlags2 |= kDvfOutNoPreparation;
    gShapesRead = gShapesWritten = 0;
    ASSERT_EQ(ReadAscii(text, flags), 1) << console.Console();
    const dvfAssembly* part = conversion->root->firstChild ? conversion->root->firstChild->subAssembly : nullptr;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(gShapesRead, 1);
    const bool written = flags & kDvfReadShapeWrite;
    EXPECT_EQ(gShapesWritten, written ? 1 : 0);
    EXPECT_EQ(part->shape == nullptr, written);
    EXPECT_EQ((part->flags & kDvfAsmShapeWritten) != 0, written);
  }
  dvfSetShapeReader(DVF_SHAPE_BGF, nullptr);
}

// An assembly with what the files carry: a part instanced three times
// (translated, rotated, renamed), a sub-assembly, an appearance override,
// viewables, an author state, a view, properties of components and
// instances and a named property set.
void BuildAssembly(dvfFile* f) {
  dvfAssembly* holder = dvfAssemblyCreate();
  dvfFileAddAssembly(f, holder);
  dvfAssembly* bolt = dvfAssemblyCreate();
  dvfAssemblySetName(bolt, "Bolt");
  dvfAssemblySetShapeName(bolt, "bolt.hng");
  bolt->flagBytes[0] = 3;
  for (int k = 0; k < 3; ++k) bolt->box[k] = -1.0f, bolt->box[k + 3] = 1.0f;
  dvfAssemblyAddChild(holder, bolt);
  dvfAssemblyAddPropertyValue(bolt, "Material", "steel");
  dvfAssembly* arm = dvfAssemblyCreate();
  dvfAssemblySetName(arm, "Arm");
  dvfAssemblyAddChild(holder, arm);
  dvfAssemblyAddPropertyValue(arm, "Material", "steel");
  auto instance = [&](dvfAssembly* parent, dvfAssembly* of, const double* m, const char* name) {
    dvfAssembly* n = dvfAssemblyCreate();
    dvfAssemblySetAssemblyInstance(n, of);
    if (m) dvfAssemblySetMatrix(f, n, m);
    if (name) dvfAssemblySetName(n, name);
    dvfAssemblyAddChild(parent, n);
    return n;
  };
  const double shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const double turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  instance(arm, bolt, shifted, nullptr);
  dvfAssembly* root = f->root;
  dvfAssemblySetName(root, "Machine");
  dvfAssembly* first = instance(root, bolt, turned, "Bolt left");
  const float red[3] = {1, 0, 0};
  first->appearance = dappFileGetCreateAppearanceFromColor(f->appearances, red);
  first->inheritance = 1;
  first->flagBytes[5] = 1;
  dvfAssemblyAddPropertyValue(first, "Torque", "12 Nm");
  instance(root, bolt, nullptr, nullptr);
  dvfAssembly* third = instance(root, arm, shifted, nullptr);
  dvfAssemblyAddPropertyValue(third, "Side", "right");
  dvfViewable* v = dvfViewableCreate(1);
  dvfViewableSetFileText(v, "machine.cgm");
  dvfObjectSetName(&v->name, "Drawing");
  v->value1 = 3;
  dvfAssemblyAddViewable(root, v);
  dvfAuthorState* s = dvfAuthorStateCreate();
  s->byte = 3;
  s->text[0] = strdup("Exploded");
  s->text[1] = strdup("machine.hna");
  dvfAssemblyAddAuthorState(root, s);
  dvfView* view = dvfViewCreate();
  dvfObjectSetName(&view->name, "Front");
  const double front[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  std::memcpy(view->matrix, front, sizeof front);
  dvfFileAddView(f, view);
  dvfPropertySet* set = dvfPropertySetCreate();
  set->text = strdup("Purchasing");
  dvfAssemblyAddPropertySet(root, set);
  dvfPropertySetAddValue(set, "Supplier", "ACME & Sons <east>");
}

TEST_F(Hns, BothEncodingsGiveTheSameTree) {
  BuildAssembly(conversion);
  const std::string original = Tree(conversion);
  const std::string dir = console.dir().path();
  ASSERT_EQ(dhnswFileWrite(conversion, (dir + "/b.hns").c_str(), 301, false), 1) << console.Console();
  ASSERT_EQ(dhnswFileWrite(conversion, (dir + "/a.hns").c_str(), 301, true), 1) << console.Console();
  ASSERT_EQ(dhnswFileWrite(conversion, (dir + "/old.hns").c_str(), 202, false), 1) << console.Console();
  std::string trees[3];
  const char* names[3] = {"/b.hns", "/a.hns", "/old.hns"};
  for (int i = 0; i < 3; ++i) {
    dvfFile* back = dvfFileCreate((dir + names[i]).c_str());
    // Through the type detection and dispatch, as the import reads them.
    ASSERT_GT(dvfAssemblyFileRead(back, back->root, (dir + names[i]).c_str(), 1), 0)
        << names[i] << console.Console();
    trees[i] = Tree(back);
    dvfFileFree(back);
  }
  EXPECT_EQ(trees[0], original);
  EXPECT_EQ(trees[1], trees[0]);
  EXPECT_EQ(trees[2], trees[0]);
  // Repeated texts became symbols in the binary form, not in the ascii.
  dhnBytes bin;
  ASSERT_TRUE(dhnFileLoad((dir + "/b.hns").c_str(), &bin));
  dhnsDocument doc;
  ASSERT_TRUE(dhnsBinaryParse(bin.data(), bin.size(), "b.hns", false, &doc));
  std::ifstream ascii(dir + "/a.hns");
  const std::string text((std::istreambuf_iterator<char>(ascii)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("section_symbols"), std::string::npos);
  EXPECT_NE(text.find("ACME &amp; Sons &lt;east>"), std::string::npos);
  EXPECT_NE(text.find("description=\"Purchasing\""), std::string::npos);
  EXPECT_EQ(bin[18], DHNS_SECTION_SYMBOLS) << "the symbols come first in the index";
}

// Every truncation of a valid file ends cleanly: no binary HNG or HNS file
// that stops short is read; an ascii one may end where its last element
// closed.
TEST_F(Hns, EveryTruncationEndsCleanly) {
  dhngRegisterReaders();
  const auto shape = [](dvfFile* c, const char* path) { return dvfShapeFileRead(c, c->root, path) == 1; };
  const auto assembly = [](dvfFile* c, const char* path) { return dvfAssemblyFileRead(c, c->root, path, 0) > 0; };
  const std::string corpus = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/fuzz/corpus/";
  everyprefix::ReadEveryPrefix(corpus + "fuzz_hng_read/cube_normals.hng", true, shape);
  everyprefix::ReadEveryPrefix(corpus + "fuzz_hns_read/binary.hns", true, assembly);
  everyprefix::ReadEveryPrefix(corpus + "fuzz_hns_read/ascii.hns", false, assembly);
}

}  // namespace dhnsread_test
