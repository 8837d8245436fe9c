// The HNS readers and writer: byte vectors of the binary form built from
// the layout, the ascii form's checks, and one assembly written in both
// encodings and read back to the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <fstream>
#include <sstream>

#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/tests/hngfixture.h"
#include "viz/viz_adapters/src/lodex/readers/tests/everyprefix.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"

namespace dhnsread_test {

using namespace hngfixture;

// The tree below a node as text: what the readers keep of a file.
void Dump(const dvfAssembly* n, int depth, std::ostringstream& out) {
  // Two spaces for each level, so the same nodes nested differently give different text.
  const std::string pad(size_t(2 * depth), ' ');
  // Missing names print as "-" because a null char pointer must not be streamed. The int casts
  // make the flag bytes print as numbers rather than as characters.
  out << pad << (n->name ? n->name : "-") << " shape=" << (n->shapeName ? n->shapeName : "-")
      << " units=" << int(n->flagBytes[0]) << int(n->flagBytes[1]) << " rel=" << int(n->flagBytes[4])
      << " hide=" << int(n->flagBytes[5]) << " inh=" << int(n->inheritance);
  // The largest float in the first value marks a box that was not set, and such a box is left out.
  // Of a set box only the first and last of its six values enter the text, so a change in the
  // other four goes unnoticed here.
  if (n->box[0] != 3.4028235e38f) out << " box=" << n->box[0] << "," << n->box[5];
  out << " m=";
  // Values within 1e-12 of zero, -0.0 among them, print as 0, so rounding noise and the sign of
  // zero do not make two trees differ. The stream's default six digits also hide the gap between
  // 0.6 and the float nearest to it.
  for (double v : n->matrix) out << (std::fabs(v) < 1e-12 ? 0.0 : v) << ",";
  // An appearance without a material adds nothing, and the third diffuse value is not part of the
  // comparison.
  if (n->appearance && n->appearance->material)
    out << " diffuse=" << n->appearance->material->diffuse[0] << "," << n->appearance->material->diffuse[1];
  out << "\n";
  for (const dvfViewable* v = n->viewables; v; v = v->next)
    out << pad << " viewable " << int(v->kind) << " " << (v->fileText ? v->fileText : "") << " "
        << (v->name ? v->name : "") << " " << v->value1 << "\n";
  for (const dvfAuthorState* s = n->authorStates; s; s = s->next)
    out << pad << " state " << int(s->byte) << " " << (s->text[0] ? s->text[0] : "") << " "
        << (s->text[1] ? s->text[1] : "") << " " << s->value << "\n";
  // Each attribute shows its last value. One with no values prints as empty, because values[count
  // - 1] would then index before the array.
  for (int i = 0; i < n->attributes.count; ++i) {
    const dvfAttribute* a = n->attributes.entries[i];
    // What the writer adds about the converting program has a test of its own.
    if (std::string(a->symbol->name).rfind("Adapter_", 0) == 0) continue;
    out << pad << " attr " << a->symbol->name << "=" << (a->count ? a->values[a->count - 1] : "") << "\n";
  }
  // The first value of each property is printed without a count check, so a property in a set must
  // have at least one value.
  for (const dvfPropertySet* s = n->propertySets; s; s = s->next)
    for (int i = 0; i < s->properties.count; ++i)
      out << pad << " set " << (s->text ? s->text : "") << " " << s->properties.entries[i]->symbol->name << "="
          << s->properties.entries[i]->values[0] << "\n";
  // The instanced component is written out again below each instance, so a part used three times
  // appears three times. This tells what each instance refers to but not whether the instances
  // share one node, and it ends only if no component contains itself.
  if (n->subAssembly) {
    out << pad << " instances:\n";
    Dump(n->subAssembly, depth + 1, out);
  }
  // Children are visited in list order, so two trees compare equal only if siblings stand in the
  // same order.
  for (const dvfAssembly* c = n->firstChild; c; c = c->next) Dump(c, depth + 1, out);
}

// Renders a file as one string for EXPECT_EQ: the tree below the root, then one line for each
// view. Assemblies held outside the root appear only where an instance leads to them.
std::string Tree(const dvfFile* f) {
  std::ostringstream out;
  Dump(f->root, 0, out);
  for (const dvfView* v = f->views; v; v = v->next) {
    out << "view " << (v->name ? v->name : "") << " m=";
    // Elements 0 to 10 cover the rotation part of the 4x4 matrix; a translation in 12 to 14 is not
    // compared. Rounding to six decimals drops noise, and adding 0.0 turns -0 into 0.
    for (int i = 0; i < 11; ++i) out << std::round(v->matrix[i] * 1e6) / 1e6 + 0.0 << ",";
    out << "\n";
  }
  return out.str();
}

// Gives each test a console capture and an empty conversion named test.hns. Tests read into its
// root through ReadBinary or ReadAscii and then inspect both the tree and what was said on the
// console.
class Hns : public ::testing::Test {
 protected:
  Hns() {
    dpgStringTablesInit();
    dhnsRegisterReaders();
    conversion = dvfFileCreate("test.hns");
  }
  // The conversion is freed before the purge, so none of it is still in use when the purge runs.
  ~Hns() override {
    dvfFileFree(conversion);
    dpgPurge();
  }
  // Starts over with an empty root, since a read adds to the tree it is given. Pointers into the
  // old tree are dead afterwards. The console keeps its earlier text, which is why callers note
  // its size and search from there.
  void Fresh() {
    dvfFileFree(conversion);
    conversion = dvfFileCreate("test.hns");
  }
  // Reads from memory, so "test.hns" is just the name handed to the reader and no such file has to
  // exist. The result is 1 for success and 0 for failure.
  int ReadBinary(const Bytes& file, int flags = 0) {
    return dhnsAssemblyReadBytes(conversion, conversion->root, file.data(), file.size(), "test.hns", flags);
  }
  // The ascii reader takes a path, so the text goes to a file in the capture's directory first,
  // overwriting that of an earlier call.
  int ReadAscii(const std::string& text, int flags = 0) {
    const std::string path = console.dir() / "test.hns";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // read begins.
    std::ofstream(path) << text;
    return dhnsAsciiAssemblyRead(conversion, conversion->root, path.c_str(), flags);
  }
  // Declared ahead of the conversion and built before the constructor's body runs, so it is
  // already in place for set-up, and it outlives the destructor's body.
  DpgCapture console;
  dvfFile* conversion;
};

// A text stored in place: twice its length as a varuint, then its bytes with no terminator. The
// doubling keeps the number even, while an odd number n refers to symbol (n - 1) / 2. So "axle"
// starts with 8, and 7 means symbol 3.
Bytes Inline(const std::string& text) {
  Bytes b = VarUint(uint32_t(2 * text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// Wraps records as a structure section. The last argument of Tag says that children follow, and
// each record opened that way needs its own kEnd, which is why the section adds one here.
Bytes Structure(const Bytes& records) {
  Bytes out = Tag(2, {}, 0, true);
  Append(&out, records);
  Append(&out, kEnd);
  return out;
}

// The bytes are put together by hand rather than by dhnsBinaryBuild, so a mistake shared by the
// builder and the parser would still show.
TEST_F(Hns, BinaryFieldsFromTheLayout) {
  // Symbols "part", "bolt", "nut", "washer"; component names by symbol 3
  // (7), symbol 0 (1) and inline (8 and four bytes).
  Bytes symbols = VarUint(4);
  // Inside the symbol table a length is stored as it is, not doubled as Inline does, because no
  // choice between text and symbol has to be encoded.
  for (const char* s : {"part", "bolt", "nut", "washer"}) {
    Append(&symbols, VarUint(uint32_t(std::strlen(s))));
    symbols.insert(symbols.end(), s, s + std::strlen(s));
  }
  Bytes c0 = VarUint(7);                   // washer
  // 300 does not fit in a byte. The reader must warn and leave the unit at 0 rather than wrap it
  // to 44.
  Append(&c0, VarUint(300));               // model length unit out of range
  Bytes c1 = VarUint(1);                   // part
  // The custom unit 2 is followed by its float factor. The reader has to step over those four
  // bytes even though it does not support the unit, or it would misread the display unit behind
  // them.
  Append(&c1, VarUint(2));                 // a custom unit with its factor
  Append(&c1, F32({25.4f}));
  Append(&c1, VarUint(4));                 // display length unit
  Bytes c2 = Inline("axle");
  // Flag 2 says a model length unit follows the name, and true opens a child list that runs to the
  // kEnd after the thumbnail.
  Bytes records = Tag(32, c0, 2, true);
  Bytes shape = Inline("washer.hng");
  Append(&shape, F32({0, 0, 0, 1, 2, 3}));
  // Flag 1 announces the six box floats after the file name; without it the record would end at
  // the name.
  Append(&records, Tag(35, shape, 1));
  Bytes thumb = Inline("w.png");
  Append(&thumb, VarUint(7));
  Append(&records, Tag(51, thumb, 1));
  Append(&records, kEnd);
  // Flags 2 and 4 announce the model and display units. There are no children here, so no kEnd
  // follows.
  Append(&records, Tag(32, c1, 2 | 4));
  // The last component becomes the root of the tree, so the root below is called "axle".
  // Components are numbered by position: washer 0, part 1, axle 2.
  Append(&records, Tag(32, c2, 0, true));
  Bytes moved = VarUint(0);                // only a translation
  Append(&moved, Le(0, 0));
  for (double d : {1.0, 2.0, 3.0}) {
    // Copies the bits of the double and writes the low word before the high one, giving eight
    // little-endian bytes. For 1.0 that is the word 0 followed by 0x3FF00000.
    uint64_t u;
    std::memcpy(&u, &d, 8);
    Append(&moved, Le(uint32_t(u), 4));
    Append(&moved, Le(uint32_t(u >> 32), 4));
  }
  // Flag 2 stands for a translation alone, so the reader must supply the identity rotation, as the
  // checks of m[0] and m[5] confirm.
  Append(&records, Tag(33, moved, 2));
  // Flags 32 and 64 are the two hide bits. They arrive in flagBytes[5] as 1 and 2, so both
  // together give 3.
  Append(&records, Tag(33, VarUint(1), 32 | 64));
  Append(&records, kEnd);
  Bytes props = Tag(3, {}, 0, true);
  // Component numbers in this section are stored as steps from the previous one, starting at -1.
  Append(&props, Tag(42, VarUint(3), 1, true));  // -1 + 3: component 2
  Bytes minus1 = Inline("Delta");
  // Flag value 4 makes this a signed 16-bit number, so FF FF reads as -1. The FF of "Count" below
  // has flag value 3, an unsigned byte, and reads as 255.
  Append(&minus1, {0xFF, 0xFF});
  Append(&props, Tag(43, minus1, 4));
  Bytes byte = Inline("Count");
  Append(&byte, {0xFF});
  Append(&props, Tag(43, byte, 3));
  Bytes text = Inline("Note");
  Append(&text, Inline("hello"));
  // With no number type in the low bits the value is a text, and 0x100 is the mark that has to
  // reach the attribute's flags.
  Append(&props, Tag(43, text, 0x100));
  // This kEnd closes the component's property list and the next one closes the section.
  Append(&props, kEnd);
  Append(&props, kEnd);
  const Bytes file = File({{1, Tag(1, symbols)}, {2, Structure(records)}, {3, props}}, "HN-HNS0301");

  ASSERT_EQ(ReadBinary(file), 1) << console.Console();
  const std::string said = console.Console();
  EXPECT_NE(said.find("Unit value 300 outside ubyte range."), std::string::npos) << said;
  EXPECT_NE(said.find("Custom units are not currently supported."), std::string::npos) << said;
  // The records hold just what their flags announce and the version is not newer than the
  // reader's, so neither of these messages may appear.
  EXPECT_EQ(said.find("Extra information"), std::string::npos) << said;
  EXPECT_EQ(said.find("Minor version"), std::string::npos) << said;
  dvfAssembly* root = conversion->root;
  EXPECT_STREQ(root->name, "axle");
  ASSERT_TRUE(root->firstChild && root->firstChild->next);
  // The root's children are instance nodes; the component's own name, units and shape sit on the
  // node behind subAssembly.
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
  // The custom unit is kept on the node although the reader warned about it, and the 4 in the next
  // check shows that its factor was stepped over.
  EXPECT_EQ(part->flagBytes[0], 2);
  EXPECT_EQ(part->flagBytes[1], 4);
  // The translation sits in elements 12 to 14 of the matrix, so 1, 2, 3 from the file become
  // m[12], m[13] and m[14].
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
  // Byte 9 is the last character of the ten-character magic, so "HN-HNS0301" becomes "HN-HNS0303":
  // same major version, higher minor one. The file must still be read, with a warning.
  newer[9] = '3';
  const size_t before = console.Console().size();
  ASSERT_EQ(ReadBinary(newer), 1);
  EXPECT_NE(console.Console().find("Minor version of HNS file", before), std::string::npos);
}

TEST_F(Hns, BinaryFailures) {
  // 9 is odd and so means symbol (9 - 1) / 2 = 4, while this file has no symbol section at all.
  Bytes unknownSymbol = Tag(32, VarUint(9));  // symbol 4 of none
  Bytes selfInstance = Tag(32, Inline("a"), 0, true);
  // Index 0 is the very component whose child list is still open, which would make the tree
  // endless.
  Append(&selfInstance, Tag(33, VarUint(0)));  // a component instancing itself
  Append(&selfInstance, kEnd);
  Bytes farInstance = Tag(32, Inline("a"), 0, true);
  Append(&farInstance, Tag(33, VarUint(5)));
  Append(&farInstance, kEnd);
  Bytes badProps = Tag(3, {}, 0, true);
  // The first step counts from -1, so 4 gives component 3, while the file has only component 0.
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
  // Each file must be refused with 0 and with its own message, so that a case cannot pass by
  // failing for some other reason.
  for (const Case& c : cases) {
    Fresh();
    // The console gathers text over all cases. Searching from this point keeps a message of an
    // earlier case from satisfying this one.
    const size_t before = console.Console().size();
    EXPECT_EQ(ReadBinary(c.file), 0) << c.what;
    EXPECT_NE(console.Console().find(c.message, before), std::string::npos) << c.what << ": "
                                                                            << console.Console().substr(before);
  }
}

TEST_F(Hns, AsciiChecks) {
  // The smallest frame the ascii reader accepts; cases about the version or the type write their
  // own first line in place of this one.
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
    // A case without a message demands a completely silent read, so an unexpected warning fails it
    // too.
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
  // Both indexes in the instance count from 0: component "a", and the single entry of the
  // appearance table.
  ASSERT_EQ(ReadAscii(head + "<appearance_table><appearance base_color=\"1,0.5,0\"/></appearance_table>\n"
                             "<component name=\"a\"/>\n<component name=\"b\">\n"
                             "<component_instance index=\"0\" orientation=\"1,0,0,0,1,0,0,0,1\">"
                             "<appearance_override index=\"0\" not_child=\"true\"/></component_instance>\n"
                             "</component>\n" + tail),
            1)
      << console.Console();
  const dvfAssembly* inst = conversion->root->firstChild;
  ASSERT_TRUE(inst && inst->appearance);
  // The base colour is scaled by 0.85 for the diffuse part: 1 becomes 0.85, 0.5 becomes 0.425 and
  // 0 stays 0.
  EXPECT_FLOAT_EQ(inst->appearance->material->diffuse[0], 0.85f);
  EXPECT_FLOAT_EQ(inst->appearance->material->diffuse[1], 0.425f);
  EXPECT_EQ(inst->appearance->material->diffuse[2], 0.0f);
  // The not_child attribute arrives as inheritance 2.
  EXPECT_EQ(inst->inheritance, 2);
  EXPECT_EQ(inst->matrix[0], 1.0);
  // The nine orientation numbers must be spread over the rows of a 4x4 matrix. Copied one after
  // another, the fifth of them, a 1, would land in element 4.
  EXPECT_EQ(inst->matrix[4], 0.0);
}

// A record of the shared table, with its fields given by slot.
dhnsRecord Rec(uint16_t id, std::vector<std::pair<int, std::string>> texts,
               std::vector<std::pair<int, std::vector<double>>> numbers = {}, std::vector<dhnsRecord> children = {}) {
  dhnsRecord r;
  r.id = id;
  // The table tells which flag bit belongs to each slot. The id must be in the table, since the
  // definition is used for each slot given.
  const dhnsRecordDef* def = dhnsRecordFind(id);
  for (auto& [slot, text] : texts) {
    // Presence is recorded twice, in the field and as a bit in the record's flags, and the two
    // have to agree. Code that sets a field by hand, as the next test does, must set both.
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
  // Slot 0 is the appearance index and slot 2 the path of the instance. Rec handles texts and
  // numbers; the switch in slot 1 and the id list in slot 4 are filled in by hand together with
  // their flag bits 1 and 4.
  dhnsRecord face = Rec(DHNS_INSTANCE_APPEARANCE_OVERRIDE, {{2, "1/2"}}, {{0, {0}}});
  face.fields[1].present = true;  // donot_recurse
  face.flags |= 1;
  face.fields[4].present = true;
  face.fields[4].list = {"f1", "f2"};
  face.flags |= 4;
  dhnsRecord structure = Rec(DHNS_SECTION_STRUCTURE, {});
  // Proxies and components share one numbering: "sub" is 0, "again" 1, "web" 2 and "top" 3. The
  // three instances in "top" therefore each use a proxy, and "top", being last, becomes the root.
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
  // Both encodings come from the same document, so one set of expectations can serve all four
  // rounds.
  ASSERT_TRUE(dhnsBinaryBuild(doc, &binary));
  const std::string ascii = dhnsAsciiBuild(doc);
  // The kind expected for a proxy's file is 5 by default and 4 under kDhnsReferenceKind4,
  // whichever encoding is read.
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
    // Collects the node behind each instance in file order, so used[0] and used[1] belong to the
    // two proxies of lib/sub.
    for (const dvfAssembly* n = root->firstChild; n; n = n->next) used.push_back(n->subAssembly);
    ASSERT_EQ(used.size(), 3u);
    ASSERT_TRUE(used[0] && used[2]);
    EXPECT_EQ(used[0], used[1]) << "one node for the file of both proxies";
    // The shared node takes its name from the first proxy; "again" does not rename it.
    EXPECT_STREQ(used[0]->name, "sub");
    EXPECT_EQ(used[0]->source.kind, c.fileKind);
    // "lib/sub" gains the extension and so meets the "lib/sub.hns" of the second proxy, which is
    // what makes the two share a node.
    EXPECT_STREQ(used[0]->source.path, "lib/sub.hns");
    // A URL has kind 6 in all rounds and its path is left as given.
    EXPECT_EQ(used[2]->source.kind, 6);
    EXPECT_STREQ(used[2]->source.path, "http://host/w.hns");
    // The warning is expected just in the rounds that ask for kind 4 references, and must be
    // absent from the others.
    EXPECT_EQ(console.Console().find("not supported", before) != std::string::npos, c.flags != 0);
    const dvfAppearanceOverride* o = root->overrides;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->next, nullptr);
    ASSERT_TRUE(o->appearance && o->appearance->material);
    // The ambient part takes the base colour unscaled, unlike the diffuse part checked in
    // AsciiChecks.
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
  // This proxy has a name in slot 0 but no file name in slot 1. Both readers refuse it, each in
  // its own words: the binary one quotes the name, the ascii one gives a number.
  bad.sections.push_back(Rec(DHNS_SECTION_STRUCTURE, {}, {}, {Rec(DHNS_PROXY, {{0, "lost"}})}));
  Bytes noFile;
  ASSERT_TRUE(dhnsBinaryBuild(bad, &noFile));
  Fresh();
  EXPECT_EQ(ReadBinary(noFile), 0);
  EXPECT_NE(console.Console().find("proxy [lost] does not have a file name"), std::string::npos);
  Fresh();
  EXPECT_EQ(ReadAscii(dhnsAsciiBuild(bad)), 0);
  EXPECT_NE(console.Console().find("Component_proxy 1 does not have a name or file_name"), std::string::npos);
  // The document has no appearance table, so index 3 cannot be found. The children are replaced as
  // a whole, which also removes the faulty proxy.
  bad.sections[0].children = {Rec(DHNS_COMPONENT, {{0, "c"}}, {}, {Rec(DHNS_INSTANCE_APPEARANCE_OVERRIDE, {}, {{0, {3}}})})};
  Bytes farOverride;
  ASSERT_TRUE(dhnsBinaryBuild(bad, &farOverride));
  Fresh();
  EXPECT_EQ(ReadBinary(farOverride), 0);
  EXPECT_NE(console.Console().find("Failed to locate appearance 3"), std::string::npos);
}

// Globals, because the reader and writer hooks are plain functions with no place for state of
// their own. The test sets both to 0 before each round.
int gShapesRead = 0, gShapesWritten = 0;
int StandInShape(dvfFile*, dvfAssembly* node, const char*) {
  ++gShapesRead;
  // Gives the node an empty shape, so the test can see afterwards whether the node still holds one
  // or has let it go.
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
  // These few bytes are all the shape file contains. StandInShape ignores its path, so no real
  // geometry is needed.
  std::ofstream(dir + "/p.bgf") << "ZEK-BIZ2";
  const std::string text = "<HN_FILE type=\"HNS\" version=\"0301\"><section_structure>"
                           "<component name=\"p\"><shape_source file_name=\"p.bgf\"/></component>"
                           "<component name=\"top\"><component_instance index=\"0\"/></component>"
                           "</section_structure></HN_FILE>\n";
  // This hook is not tied to a conversion and would outlast the test, so the last line of the test
  // takes it out again.
  dvfSetShapeReader(DVF_SHAPE_BGF, StandInShape);
  for (int flags : {kDhnsReadShapes, kDhnsReadShapes | int(kDvfReadShapeWrite)}) {
    SCOPED_TRACE(flags);
    // Done here instead of through Fresh because this conversion gets a path in the test's
    // directory. The writer and the output flag must be set on it before the read, as shapes may
    // be written while the read is running.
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
    // Without the write flag the shape stays on the node and the written mark is clear. With it
    // the shape is gone and the mark tells that it was written, not missing.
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
  // The holder keeps the components apart from the root, so the root's tree reaches Bolt and Arm
  // only through instances.
  dvfAssembly* holder = dvfAssemblyCreate();
  dvfFileAddAssembly(f, holder);
  dvfAssembly* bolt = dvfAssemblyCreate();
  dvfAssemblySetName(bolt, "Bolt");
  dvfAssemblySetShapeName(bolt, "bolt.hng");
  bolt->flagBytes[0] = 3;
  for (int k = 0; k < 3; ++k) bolt->box[k] = -1.0f, bolt->box[k + 3] = 1.0f;
  dvfAssemblyAddChild(holder, bolt);
  // Bolt and Arm carry the same property on purpose: the repeated texts are what gives the binary
  // file a symbol section, which BothEncodingsGiveTheSameTree looks for.
  dvfAssemblyAddPropertyValue(bolt, "Material", "steel");
  dvfAssembly* arm = dvfAssemblyCreate();
  dvfAssemblySetName(arm, "Arm");
  dvfAssemblyAddChild(holder, arm);
  dvfAssemblyAddPropertyValue(arm, "Material", "steel");
  // Adds one use of a component below a parent. A null matrix or name leaves the new node as it
  // was created, and the node is returned so that a caller can add an appearance or properties to
  // that use alone.
  auto instance = [&](dvfAssembly* parent, dvfAssembly* of, const double* m, const char* name) {
    dvfAssembly* n = dvfAssemblyCreate();
    dvfAssemblySetAssemblyInstance(n, of);
    if (m) dvfAssemblySetMatrix(f, n, m);
    if (name) dvfAssemblySetName(n, name);
    dvfAssemblyAddChild(parent, n);
    return n;
  };
  // The translation is in the last row, so this moves by 10, 20, 30.
  const double shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  // A quarter turn about z, taking the x axis to y, plus a shift of 5 along z. Its values are
  // exact as floats, so even the narrow rotations of older versions give them back unchanged.
  const double turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  // The bolt sits inside Arm, and Arm is itself placed below the root, so a reader has to follow
  // instances through two levels.
  instance(arm, bolt, shifted, nullptr);
  dvfAssembly* root = f->root;
  dvfAssemblySetName(root, "Machine");
  dvfAssembly* first = instance(root, bolt, turned, "Bolt left");
  const float red[3] = {1, 0, 0};
  first->appearance = dappFileGetCreateAppearanceFromColor(f->appearances, red);
  // These settings and the "Torque" property belong to this one use; the other bolt instances must
  // not pick them up.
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
  // The state keeps these pointers, so it is given heap copies of its own rather than literals.
  s->text[0] = strdup("Exploded");
  s->text[1] = strdup("machine.hna");
  dvfAssemblyAddAuthorState(root, s);
  dvfView* view = dvfViewCreate();
  dvfObjectSetName(&view->name, "Front");
  // A quarter turn about x with no translation, so the eleven elements that Tree prints hold all
  // there is to compare.
  const double front[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  std::memcpy(view->matrix, front, sizeof front);
  dvfFileAddView(f, view);
  dvfPropertySet* set = dvfPropertySetCreate();
  set->text = strdup("Purchasing");
  dvfAssemblyAddPropertySet(root, set);
  // The value has characters that markup must escape, so the ascii form is tested on more than
  // plain words.
  dvfPropertySetAddValue(set, "Supplier", "ACME & Sons <east>");
}

TEST_F(Hns, BothEncodingsGiveTheSameTree) {
  BuildAssembly(conversion);
  // Without this flag the writer leaves the author states out and the trees read back would lack
  // them.
  conversion->outputFlags |= kDvfOutputAuthorState;
  // Taken before the first write, so a writer that changed the model would not change the
  // expectation with it.
  const std::string original = Tree(conversion);
  const std::string dir = console.dir().path();
  ASSERT_EQ(dhnswFileWrite(conversion, (dir + "/b.hns").c_str(), 4, false), 1) << console.Console();
  ASSERT_EQ(dhnswFileWrite(conversion, (dir + "/a.hns").c_str(), 4, true), 1) << console.Console();
  // An older version as a third witness: what BuildAssembly makes must survive it as well.
  ASSERT_EQ(dhnswFileWrite(conversion, (dir + "/old.hns").c_str(), 2, false), 1) << console.Console();
  std::string trees[3];
  const char* names[3] = {"/b.hns", "/a.hns", "/old.hns"};
  for (int i = 0; i < 3; ++i) {
    dvfFile* back = dvfFileCreate((dir + names[i]).c_str());
    // Through the type detection and dispatch, as the import reads them.
    ASSERT_GT(dvfAssemblyFileRead(back, back->root, (dir + names[i]).c_str(), 1), 0)
        << names[i] << console.Console();
    // The text is taken before the file is freed, since the tree goes with it.
    trees[i] = Tree(back);
    dvfFileFree(back);
  }
  // All three comparisons meet in the binary tree: it must equal the model, and the other two
  // files must equal it.
  EXPECT_EQ(trees[0], original);
  EXPECT_EQ(trees[1], trees[0]);
  EXPECT_EQ(trees[2], trees[0]);
  // Repeated texts became symbols in the binary form, not in the ascii.
  dhnBytes bin;
  ASSERT_TRUE(dhnFileLoad((dir + "/b.hns").c_str(), &bin));
  dhnsDocument doc;
  ASSERT_TRUE(dhnsBinaryParse(bin.data(), bin.size(), "b.hns", false, &doc));
  std::ifstream ascii(dir + "/a.hns");
  // The extra parentheses around the first iterator keep the compiler from taking this line as the
  // declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(ascii)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("section_symbols"), std::string::npos);
  // The ampersand and the opening bracket are escaped; the closing bracket is left as it is.
  EXPECT_NE(text.find("ACME &amp; Sons &lt;east>"), std::string::npos);
  EXPECT_NE(text.find("description=\"Purchasing\""), std::string::npos);
  // The index begins after the ten-character magic and eight more bytes, so byte 18 is the id of
  // the first section listed.
  EXPECT_EQ(bin[18], DHNS_SECTION_SYMBOLS) << "the symbols come first in the index";
}

// Every truncation of a valid file ends cleanly: no binary HNG or HNS file
// that stops short is read; an ascii one may end where its last element
// closed. Past its magic (the root's start tag for the ascii form) each that
// fails is said to be cut short where it ends.
TEST_F(Hns, EveryTruncationEndsCleanly) {
  // The fixture registers just the HNS readers, and the first of the three files below is an HNG
  // shape.
  dhngRegisterReaders();
  // These turn the readers' results into yes or no. A shape read succeeds with exactly 1, an
  // assembly read with a number above 0.
  const auto shape = [](dvfFile* c, const char* path) { return dvfShapeFileRead(c, c->root, path) == 1; };
  const auto assembly = [](dvfFile* c, const char* path) { return dvfAssemblyFileRead(c, c->root, path, 0) > 0; };
  const std::string corpus = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/fuzz/corpus/";
  // The last argument is the length from which a failure has to be reported as cut short: 10
  // characters of magic for the binary files, 35 for the ascii file's <HN_FILE type="HNS"
  // version="0301">.
  everyprefix::ReadEveryPrefix(corpus + "fuzz_hng_read/cube_normals.hng", true, shape, 0, 10);
  everyprefix::ReadEveryPrefix(corpus + "fuzz_hns_read/binary.hns", true, assembly, 0, 10);
  everyprefix::ReadEveryPrefix(corpus + "fuzz_hns_read/ascii.hns", false, assembly, 0, 35);
}

// The records of a document with that id, at any depth.
void FindRecords(const dhnsRecord& r, uint16_t id, std::vector<const dhnsRecord*>* out) {
  // A record comes before its children, so the results stand in document order. They point into
  // the document, which must outlive them and stay unchanged.
  if (r.id == id) out->push_back(&r);
  for (const dhnsRecord& c : r.children) FindRecords(c, id, out);
}
std::vector<const dhnsRecord*> Records(const dhnsDocument& doc, uint16_t id) {
  std::vector<const dhnsRecord*> out;
  for (const dhnsRecord& s : doc.sections) FindRecords(s, id, &out);
  return out;
}

// Binary mode keeps the bytes as they are on disk. A file that does not exist gives an empty
// string, which the test of the .etb lists relies on.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The four writer versions: the container and the width of rotations, the
// attribute mark on properties, the instance appearance overrides of
// version 5, and version 2's list of model Author State entries beside the
// file in place of their records.
TEST_F(Hns, WriterVersionsTwoToFive) {
  BuildAssembly(conversion);
  conversion->outputFlags |= kDvfOutputAuthorState;
  dvfAssembly* root = conversion->root;
  // 0.6 and 0.8 make a proper rotation but have no exact float value, so the number read back
  // tells how wide it was stored.
  const double tilted[16] = {0.6, 0.8, 0, 0, -0.8, 0.6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The last child of the root is the instance of Arm; the check of lastChild's matrix after
  // reading back depends on this.
  dvfAssemblySetMatrix(conversion, root->lastChild, tilted);
  dvfAssemblyAddPropertyValue(root, "Grade", "A");
  // The mark 0x100 on the attribute corresponds to bit 0x20 in the flags of the parsed property
  // record.
  dvfAttributeListFindByName(&root->attributes, "Grade")->flags |= 0x100;
  const float blue[3] = {0, 0, 1};
  dvfAssemblyGetCreateAppearanceOverride(root, dappFileGetCreateAppearanceFromColor(conversion->appearances, blue),
                                         1, "Bolt left", "f7");
  // A second entry of another kind, with a file but no name. BuildAssembly's entry has kind 3;
  // this one has kind 1 and is the one version 2 moves out of the file.
  dvfAuthorState* model = dvfAuthorStateCreate();
  model->byte = 1;
  model->text[1] = strdup("model.hna");
  dvfAssemblyAddAuthorState(root, model);
  const std::string dir = console.dir().path();
  struct Case {
    int version;
    const char* magic;
    bool wide, marked, overrides, etb;
  } cases[] = {{2, "HN-HNS0202", false, false, false, true},
               {3, "HN-HNS0202", false, false, false, false},
               {4, "HN-HNS0301", true, true, false, false},
               {5, "HN-HNS0301", true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string path = dir + "/v" + std::to_string(c.version) + ".hns";
    ASSERT_EQ(dhnswFileWrite(conversion, path.c_str(), c.version, false), 1) << console.Console();
    const std::string bytes = FileText(path);
    EXPECT_EQ(bytes.substr(0, 10), c.magic);
    dhnsDocument doc;
    ASSERT_TRUE(dhnsBinaryParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "v", false, &doc));
    bool marked = false;
    for (const dhnsRecord* p : Records(doc, DHNS_PROPERTY))
      marked = marked || (p->fields[0].text == "Grade" && (p->flags & 0x20));
    EXPECT_EQ(marked, c.marked);
    // The model has an override in each round; below version 5 it is left out and the write still
    // succeeds.
    EXPECT_EQ(Records(doc, DHNS_INSTANCE_APPEARANCE_OVERRIDE).size(), c.overrides ? 1u : 0u);
    bool modelRecord = false;
    for (const dhnsRecord* r : Records(doc, DHNS_MODEL_ALTERNATE_REP))
      modelRecord = modelRecord || r->fields[1].text == "model.hna";
    EXPECT_EQ(modelRecord, !c.etb);
    const std::string etb = FileText(dir + "/v" + std::to_string(c.version) + ".etb");
    // Version 2 lists just the kind 1 entry, under the root's name, so machine.hna does not
    // appear. For the other versions the expected empty text means that no list was written.
    EXPECT_EQ(etb, c.etb ? "0<@@>Machine<@@>model<@@><@@>model<@@>model.hna<@@>1\n" : "");

    dvfFile* back = dvfFileCreate(path.c_str());
    ASSERT_GT(dvfAssemblyFileRead(back, back->root, path.c_str(), 1), 0) << console.Console();
    const double* m = back->root->lastChild->matrix;
    // Compared exactly on purpose: a rotation stored as a float comes back as 0.6000000238, not as
    // 0.6.
    EXPECT_EQ(m[0], c.wide ? 0.6 : double(0.6f));
    const dvfAppearanceOverride* o = back->root->overrides;
    EXPECT_EQ(o != nullptr, c.overrides);
    // Only the version 5 round has an override to look into; the line above has already checked
    // its presence for each version.
    if (o) {
      EXPECT_STREQ(o->name, "Bolt left");
      EXPECT_EQ(o->flags, 0u) << "not recursive";
      ASSERT_EQ(o->count, 1);
      EXPECT_STREQ(o->names[0], "f7");
      EXPECT_FLOAT_EQ(o->appearance->material->ambient[2], 1.0f);
    }
    dvfFileFree(back);
  }
  // Without outputAuthorState the file names no Author State; an entry
  // whose kind is not set fails the file.
  conversion->outputFlags &= ~kDvfOutputAuthorState;
  dhnsDocument doc;
  // Builds the records without writing a file, which is enough to see what the writer would put
  // in.
  ASSERT_TRUE(dhnswDocument(conversion, 4, &doc));
  EXPECT_TRUE(Records(doc, DHNS_MODEL_ALTERNATE_REP).empty() && Records(doc, DHNS_MODEL_VIEW_STATE).empty());
  conversion->outputFlags |= kDvfOutputAuthorState;
  // The conversion has owned this entry since it was added, and the pointer is still good, so the
  // kind can be cleared in place.
  model->byte = 0;
  EXPECT_FALSE(dhnswDocument(conversion, 4, &doc));
  EXPECT_NE(console.Console().find("Error:11089:"), std::string::npos);
}

// Attribute groups get sections of their own unless "useAttributeGroups"
// is 0; the root records the converting program and a component read from
// a file of its own that file, unless their attributes say so already.
TEST_F(Hns, PropertySectionsAndWhereComponentsComeFrom) {
  BuildAssembly(conversion);
  dvfAssembly* wheel = dvfAssemblyCreate();
  dvfAssemblySetName(wheel, "Wheel");
  // A component with a source file but no attributes about it, so the writer has to add the file,
  // part and form names itself.
  dvfAssemblySetSource(wheel, 3, "/src/parts/wheel.prt");
  wheel->source.part = strdup("P1");
  wheel->source.form = strdup("F2");
  dvfAssemblyAddChild(conversion->root, wheel);
  dvfAssembly* known = dvfAssemblyCreate();
  dvfAssemblySetName(known, "Known");
  dvfAssemblySetSource(known, 3, "/src/parts/known.prt");
  // This component already states its source file, and the writer must not add known.prt beside or
  // in place of it.
  dvfAssemblyAddPropertyValue(known, "Source_file_name", "given.prt");
  dvfAssemblyAddChild(conversion->root, known);
  for (int groups : {1, 0}) {
    SCOPED_TRACE(groups);
    drcpRecipe* recipe = DvfTestRecipe({{"useAttributeGroups", groups ? "1" : "0"}});
    // The recipe is lent to the conversion while the document is built. The second swap gives the
    // conversion its own back, so the one made here can be closed and the next round starts clean
    // of it.
    std::swap(conversion->recipe, recipe);
    dhnsDocument doc;
    ASSERT_TRUE(dhnswDocument(conversion, 4, &doc)) << console.Console();
    std::swap(conversion->recipe, recipe);
    drcpRecipeClose(recipe);
    // With groups on, the named set gets a third section. With groups off the section is gone but
    // its property is not, as the "Supplier" check in both rounds shows.
    const std::vector<std::string> names = groups ? std::vector<std::string>{"", "", "Purchasing"}
                                                  : std::vector<std::string>{"", ""};
    EXPECT_EQ(doc.names, names);
    // The component's own section, by component id, holds its properties.
    std::map<std::string, std::string> props;
    // Values under one name are joined in document order with a semicolon after each, so a
    // property written twice shows as a longer text instead of being hidden by the map.
    for (const dhnsRecord* p : Records(doc, DHNS_PROPERTY)) props[p->fields[0].text] += p->fields[1].text + ";";
    EXPECT_EQ(props["Supplier"], "ACME & Sons <east>;");
    EXPECT_EQ(props["Adapter_name"], std::string(dpgProgramName()) + ";");
    EXPECT_EQ(props["Adapter_platform"], "i486_nt;");
    // One value for each of the two components: the wheel's path cut down to its file name, and
    // the text that "Known" brought along.
    EXPECT_EQ(props["Source_file_name"], "wheel.prt;given.prt;");
    EXPECT_EQ(props["Source_part_name"], "P1;");
    EXPECT_EQ(props["Source_form_name"], "F2;");
  }
  // An Adapter_name of the root's own keeps the writer's out.
  dvfAssemblyAddPropertyValue(conversion->root, "Adapter_name", "mine");
  dhnsDocument doc;
  ASSERT_TRUE(dhnswDocument(conversion, 4, &doc));
  // A single Adapter_name on the root keeps back the other attribute of that kind too, so a file
  // does not mix two programs' details.
  for (const dhnsRecord* p : Records(doc, DHNS_PROPERTY)) EXPECT_NE(p->fields[0].text, "Adapter_platform");
}

// From outputHNView 911 on a drawing keeps its two flag bytes and its
// sheets and an ECAD source its type; template libraries without children
// are proxies naming their files; shape names left open take the shape
// files' extension.
TEST_F(Hns, DrawingSheetsProxiesAndShapeNames) {
  dvfAssembly* root = conversion->root;
  dvfAssemblySetName(root, "Plant");
  dvfViewable* drawing = dvfViewableCreate(1);
  dvfViewableSetFileText(drawing, "plant.dwg");
  dvfViewableSetFlag(drawing, 1);
  dvfViewableSetFlag2(drawing, 1);
  // The first sheet fills all five fields and the second just its paper type, so the test sees
  // both what is written and what is left out.
  dvfDrawingSheet* a3 = dvfDrawingSheetCreate();
  a3->paperType = 1;
  a3->paperUnit = 2;
  a3->paperSize[0] = 420, a3->paperSize[1] = 297;
  a3->orientation = 1;
  // The quotes in the name have to pass through an ascii attribute that is itself quoted.
  a3->name = strdup("Sheet \"1\"");
  dvfViewableAddDrawingSheet(drawing, a3);
  dvfDrawingSheet* plain = dvfDrawingSheetCreate();
  plain->paperType = 4;
  dvfViewableAddDrawingSheet(drawing, plain);
  dvfAssemblyAddViewable(root, drawing);
  dvfViewable* ecad = dvfViewableCreate(6);
  dvfViewableSetFileText(ecad, "board.brd");
  ecad->value2 = 7;
  dvfAssemblyAddViewable(root, ecad);

  // The sources are registered with their output names first. The libraries below use the same
  // kinds and paths, so the writer can name /out/sub as a neighbour of /out/plant.
  conversion->source = dvfFileFindSource(conversion, 3, "/src/plant.asm", nullptr, nullptr, nullptr, "/out/plant", true);
  dvfFileFindSource(conversion, 4, "/src/sub.asm", nullptr, nullptr, nullptr, "/out/sub", true);
  dvfFileFindSource(conversion, 6, "http://host/w.hns", nullptr, nullptr, nullptr, "http://host/w.map", true);
  // The first element spells out the tuple so that the list has a type; the second then converts
  // to it.
  for (auto [kind, path, name] : {std::tuple{4, "/src/sub.asm", "lib_sub"}, {6, "http://host/w.hns", "lib_w"}}) {
    dvfAssembly* library = dvfAssemblyCreate();
    dvfAssemblySetName(library, name);
    dvfAssemblySetSource(library, kind, path);
    // The library is added to the file but not below the root, and it has no children, so the
    // writer makes a proxy of it when it meets the instance.
    dvfFileAddAssembly(conversion, library);
    dvfAssembly* use = dvfAssemblyCreate();
    ASSERT_EQ(dvfAssemblySetAssemblyInstance(use, library), 0);
    dvfAssemblyAddChild(root, use);
  }
  dvfAssembly* part = dvfAssemblyCreate();
  dvfAssemblySetName(part, "Part");
  dvfAssemblySetShapeName(part, "plant_1.???");
  dvfAssemblyAddChild(root, part);
  // Five bytes, so that the terminating zero is copied with the four characters.
  std::memcpy(conversion->shapeExtension, ".hng", 5);

  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    // With proxyMap set to 1, the URL proxy is expected to name its .map output in slot 3.
    drcpRecipe* recipe = DvfTestRecipe({{"proxyMap", "1"}});
    std::swap(conversion->recipe, recipe);
    dhnsDocument doc;
    ASSERT_TRUE(dhnswDocument(conversion, version, &doc)) << console.Console();
    std::swap(conversion->recipe, recipe);
    drcpRecipeClose(recipe);
    Bytes bin;
    ASSERT_TRUE(dhnsBinaryBuild(doc, &bin));
    const std::string dir = console.dir().path();
    std::ofstream(dir + "/a.hns") << dhnsAsciiBuild(doc);
    dhnsDocument fromBinary, fromAscii;
    ASSERT_TRUE(dhnsBinaryParse(bin.data(), bin.size(), "b", false, &fromBinary));
    ASSERT_TRUE(dhnsAsciiParse((dir + "/a.hns").c_str(), false, &fromAscii)) << console.Console();
    // The same expectations run over both parsed documents, so the two encodings must carry the
    // same fields.
    for (const dhnsDocument* d : {&fromBinary, &fromAscii}) {
      const auto drawings = Records(*d, DHNS_DRAWING_SOURCE);
      ASSERT_EQ(drawings.size(), 1u);
      const auto sheets = Records(*d, DHNS_DRAWING_SHEET);
      const auto ecads = Records(*d, DHNS_ECAD_SOURCE);
      ASSERT_EQ(ecads.size(), 1u);
      if (version == 3) {
        // Bits 4 and 8 announce the drawing's two flag bytes. Version 3 writes neither, nor any
        // sheets, nor the ECAD type, though the model has them all.
        EXPECT_EQ(drawings[0]->flags & 12, 0u);
        EXPECT_TRUE(sheets.empty());
        EXPECT_FALSE(ecads[0]->fields[3].present);
      } else {
        if (d == &fromBinary) EXPECT_EQ(drawings[0]->flags & 12, 12u);
        ASSERT_EQ(sheets.size(), 2u);
        // The slots of a sheet are paper type, unit, size, orientation and name, in that order.
        EXPECT_EQ(sheets[0]->fields[0].numbers, std::vector<double>{1});
        EXPECT_EQ(sheets[0]->fields[1].numbers, std::vector<double>{2});
        EXPECT_EQ(sheets[0]->fields[2].numbers, (std::vector<double>{420, 297}));
        EXPECT_EQ(sheets[0]->fields[3].numbers, std::vector<double>{1});
        EXPECT_EQ(sheets[0]->fields[4].text, "Sheet \"1\"");
        EXPECT_EQ(sheets[1]->fields[0].numbers, std::vector<double>{4});
        // Fields the model left unset must be absent, not written as zeros or empty texts.
        EXPECT_FALSE(sheets[1]->fields[1].present || sheets[1]->fields[2].present || sheets[1]->fields[4].present);
        EXPECT_EQ(ecads[0]->fields[3].numbers, std::vector<double>{7});
      }
      const auto proxies = Records(*d, DHNS_PROXY);
      ASSERT_EQ(proxies.size(), 2u);
      EXPECT_EQ(proxies[0]->fields[0].text, "lib_sub");
      // The file is named relative to the assembly being written: /out/sub beside /out/plant
      // becomes sub.hns. The URL below is kept whole.
      EXPECT_EQ(proxies[0]->fields[1].text, "sub.hns");
      EXPECT_EQ(proxies[0]->fields[4].text, "sub");
      EXPECT_EQ(proxies[1]->fields[1].text, "http://host/w.hns");
      EXPECT_EQ(proxies[1]->fields[3].text, "http://host/w.map");
      const auto shapes = Records(*d, DHNS_SHAPE_SOURCE);
      ASSERT_EQ(shapes.size(), 1u);
      EXPECT_EQ(shapes[0]->fields[0].text, "plant_1.hng");
    }
    // Read back: the drawing's flag bytes, the proxies' files.
    dvfFile* back = dvfFileCreate("back.hns");
    ASSERT_EQ(dhnsAssemblyReadBytes(back, back->root, bin.data(), bin.size(), "back.hns", 0), 1) << console.Console();
    const dvfViewable* v = back->root->viewables;
    ASSERT_NE(v, nullptr);
    // Each flag counts 1, so 2 means both came back and 0 that version 3 dropped both.
    EXPECT_EQ(dvfViewableGetFlag(v) + dvfViewableGetFlag2(v), version == 3 ? 0 : 2);
    // The first child is the use of lib_sub and the next that of lib_w, in the order the loop
    // above added them.
    const dvfAssembly* sub = back->root->firstChild->subAssembly;
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->name, "lib_sub");
    EXPECT_STREQ(sub->source.path, "sub.hns");
    EXPECT_EQ(back->root->firstChild->next->subAssembly->source.kind, 6);
    dvfFileFree(back);
  }
  // The extension was filled in on the written records alone, so the second round, too, started
  // from the open name.
  EXPECT_STREQ(conversion->root->lastChild->shapeName, "plant_1.???") << "the model keeps the open name";
}

}  // namespace dhnsread_test
