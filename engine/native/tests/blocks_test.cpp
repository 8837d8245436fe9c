// The pending blocks of the object stream: object information (every part
// and attribute type, the reader's rules for older files, link
// conversions) and model view states (assembly roots by relative path,
// dropped references, projection views, smoothing, the colours and node
// names of older files).
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/modelview.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/linktarget.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativesave.h"
#include "engine/native/opendispatch.h"
#include "engine/native/tests/natobjects.h"
#include "engine/native/tests/streamtest.h"

namespace {

using natfix::Pt;
using natfix::W;

// Objects come about in two ways here: Line and natobj build them in memory for Write, while
// Polyline and natfix spell out bytes for Read, so writer and reader can be tested apart. An
// information block stands before its object in the stream, which is why the hand-made ones that
// should load are followed by a Polyline to take them.
class Blocks : public nattest::StreamTest {
 protected:
  // Runs from (0,0) to (1,1) like Polyline, so a written Line can be compared byte for byte with
  // hand-made bytes. After OBJ_SetInfo the information belongs with the object, and callers do not
  // dispose it themselves.
  GrObjectHandle Line(Handle info = nullptr) {
    const SegmentStyle s{1, 1, kNoKey};
    const FloatPoint3D a{0, 0, 0}, b{1, 1, 0};
    GrObjectHandle o = Own(NewLineObject(&a, &b, &s));
    OBJ_SetInfo(o, info);
    return o;
  }
  static void Polyline(W& w, int32_t id) {
    natfix::PolylineHead(w, 0xF902, id, 1, {0, 0});
    natfix::Point(w, {1, 1}, false);
  }
  // A null handle gives an empty text, so comparing through Text does not tell a missing text from
  // an empty one. Otherwise the text is read up to its terminating zero, which the handle must
  // contain.
  static std::u16string Text(Handle h) { return h ? static_cast<const char16_t*>(SL_HandleData(h)) : u""; }
  // The index is not checked against attributeCount. The reference points into the information's
  // own data, so it must not outlive the object.
  static const ObjectInfoAttribute& Attr(GrObjectHandle o, int i) {
    return INFO_Attributes(OBJ_Info(o))[i];
  }
  // Gives the object's own state rather than a copy: some tests change it through this pointer to
  // set up a case before saving.
  static ModelViewState* State(GrObjectHandle o) { return MVS_State(OBJ_ModelState(o)); }
  // The test's folder, where models lie beside the documents.
  static std::string Folder() {
    // Path("x") ends in a separator and the "x", so dropping two characters leaves the bare
    // folder: "/tmp/t/x" becomes "/tmp/t", without a trailing separator.
    std::string f = Path("x");
    f.resize(f.size() - 2);
    return f;
  }
  static std::vector<std::u16string> Names(Handle nodes) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < CountAssemblyNodes(nodes); ++i) out.push_back(AssemblyNodes(nodes)[i].name);
    return out;
  }
};

// ---- object information -----------------------------------------------------------------------------

TEST_F(Blocks, InformationWithOnlyAnIdIsItsFlagsIdAndCounts) {
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  SetObjectInfoId(info, u"p1");
  GrObjectHandle o = Line(info);
  // The line gets its id when it is created, so the expected bytes take it from the object's
  // header. The three zeros show that absent parts still take four bytes each. As the whole stream
  // is compared, one byte too many or too few fails the test.
  const auto want = Stream([&](W& w) {
    w.u16(0xFA00).u16(0x0002).text(u"p1", false).i32(0).i32(0).i32(0);
    natfix::PolylineHead(w, 0xF902, OBJ_Header(o)->id, 1, {0, 0});
    natfix::Point(w, {1, 1}, false);
  });
  EXPECT_EQ(Write({o}), want);
}

TEST_F(Blocks, InformationComesBackWholeInBothTextForms) {
  // The id holds an e acute, a character outside ASCII, so a mix-up between the two text encodings
  // shows in the comparison and not just in the length.
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    GrObjectHandle o = Line(natobj::FullInfo(u"id \u00E9"));
    // Set by hand so that there is a value to compare: in the 2594 layout the key travels with the
    // information and must come back unchanged as 6.
    INFO_Header(OBJ_Info(o))->entryKey = 6;
    GrObjectHandle back = ReadOk(Write({o}, 0, wide), 2594, wide);
    const ObjectInfoHeader* a = INFO_Header(OBJ_Info(o));
    const ObjectInfoHeader* b = INFO_Header(OBJ_Info(back));
    ASSERT_NE(b, nullptr);
    for (auto field : {&ObjectInfoHeader::type, &ObjectInfoHeader::id, &ObjectInfoHeader::name,
                       &ObjectInfoHeader::screenTip, &ObjectInfoHeader::numberLabel})
      EXPECT_EQ(Text(b->*field), Text(a->*field));
    EXPECT_EQ(b->hotspotFlags, 1);
    EXPECT_EQ(b->entryKey, 6);
    // The sizes must agree before the bytes are compared, or memcmp could run past the end of the
    // shorter handle.
    ASSERT_EQ(SL_GetHandleSize(b->region), SL_GetHandleSize(a->region));
    EXPECT_EQ(std::memcmp(SL_HandleData(b->region), SL_HandleData(a->region), SL_GetHandleSize(a->region)), 0);
    ObjectViewContext view{};
    ASSERT_TRUE(GetObjectInfoViewContext(OBJ_Info(back), &view));
    EXPECT_EQ(view.kind, 2);
    EXPECT_FLOAT_EQ(view.rect.maxX, 4);
    // The loop below indexes both lists by the first one's count, so a short list has to end the
    // test here.
    ASSERT_EQ(b->attributeCount, a->attributeCount);
    for (int i = 0; i < a->attributeCount; ++i) {
      const ObjectInfoAttribute &x = Attr(o, i), &y = Attr(back, i);
      SCOPED_TRACE(std::string(x.name, x.name + std::char_traits<char16_t>::length(x.name)));
      EXPECT_EQ(std::u16string(y.name), std::u16string(x.name));
      EXPECT_EQ(std::u16string(y.prefix), std::u16string(x.prefix));
      EXPECT_EQ(Text(y.nameSpace), Text(x.nameSpace));
      // The type decides which member of value holds the data. A mismatch therefore stops the test
      // before the wrong member is read, for instance a number taken for a handle.
      ASSERT_EQ(y.type, x.type);
      if (x.type == INFOATTR_INTEGER) EXPECT_EQ(y.value.i, x.value.i);
      // Compared without a tolerance, since a stored real has to come back exactly.
      if (x.type == INFOATTR_REAL) EXPECT_EQ(y.value.f, x.value.f);
      if (x.type == INFOATTR_STRING || x.type == INFOATTR_LINK) EXPECT_EQ(Text(y.value.h), Text(x.value.h));
      if (x.type == INFOATTR_DATA) {
        ASSERT_EQ(SL_GetHandleSize(y.value.h), 5);
        EXPECT_EQ(std::memcmp(SL_HandleData(y.value.h), SL_HandleData(x.value.h), 5), 0);
      }
    }
  }
}

TEST_F(Blocks, InformationReaderRules) {
  // Two blocks before an object: the object takes the second (the first is
  // freed: the leak check of the set-up sees it).
  natfix::InfoSpec first, second;
  first.id = u"a";
  second.id = u"b";
  GrObjectHandle o = ReadOk(Stream([&](W& w) {
    natfix::Info(w, first, 2594, false);
    natfix::Info(w, second, 2594, false);
    Polyline(w, 1);
  }));
  EXPECT_EQ(Text(INFO_Header(OBJ_Info(o))->id), u"b");

  natfix::InfoSpec s;
  s.id = u"x";
  natfix::InfoAttr longName;
  // A name of 40 characters is longer than the attribute's name field. The reader keeps the first
  // 31, leaving room for the terminator, and still has to step over all 40 in the stream.
  longName.name = std::u16string(40, u'n');
  longName.text = u"v";
  natfix::InfoAttr empty;
  empty.name = u"bytes";
  // Data of length zero comes back as a handle of size 0, not as a null handle, so code that uses
  // the value can tell empty data from none.
  empty.type = 4;
  natfix::InfoAttr other;
  other.name = u"other";
  // A type the reader has no value for: the attribute is kept with its type number, its value
  // stays null, and reading goes on with the next one.
  other.type = 7;
  natfix::InfoAttr integer;
  integer.name = u"n";
  integer.type = 1;
  integer.i = 12;
  s.attributes = {longName, empty, other, integer};
  o = ReadOk(Stream([&](W& w) {
    natfix::Info(w, s, 2594, false);
    Polyline(w, 1);
  }));
  ASSERT_EQ(INFO_Header(OBJ_Info(o))->attributeCount, 4);
  EXPECT_EQ(std::u16string(Attr(o, 0).name), std::u16string(31, u'n'));
  EXPECT_NE(Attr(o, 1).value.h, nullptr);
  EXPECT_EQ(SL_GetHandleSize(Attr(o, 1).value.h), 0);
  EXPECT_EQ(Attr(o, 2).type, 7);
  EXPECT_EQ(Attr(o, 2).value.h, nullptr);
  EXPECT_EQ(Attr(o, 3).value.i, 12);  // read in step after them

  // A 1792 file whose attribute has no namespace fields.
  natfix::InfoAttr bare;
  bare.name = u"linkuri";
  bare.type = 3;
  bare.text = u"target";
  // Leaves the namespace fields out of the bytes altogether. A reader that still expected them
  // would take the bytes of the text for a namespace and lose its place.
  bare.withNamespace = false;
  natfix::InfoSpec old;
  old.attributes = {bare};
  o = ReadOk(Stream([&](W& w) {
    natfix::Info(w, old, 1792, false);
    Polyline(w, 1);
  }), 1792);
  ASSERT_EQ(INFO_Header(OBJ_Info(o))->attributeCount, 1);
  EXPECT_EQ(std::u16string(Attr(o, 0).name), u"linkuri");
  EXPECT_EQ(Text(Attr(o, 0).value.h), u"target");
}

// Links of older files go through the links module's conversions: those
// of writer 1280 are put into canonical form, those before 1792 re-encoded.
TEST_F(Blocks, OlderLinksGoThroughTheLinkConversions) {
  static std::vector<std::string> calls;
  calls.clear();
  // Replaces the link by a new handle with the tag appended, so the resulting text records which
  // conversions ran and in what order. The size counts the terminator: "t" with "+n" is three
  // characters, hence (3 + 1) * 2 = 8 bytes.
  const auto mark = [](Handle* link, const char16_t* tag) {
    std::u16string t = static_cast<const char16_t*>(SL_HandleData(*link));
    t += tag;
    SL_DisposeHandle(*link);
    return SL_NewHandleFromBytes(static_cast<int32_t>((t.size() + 1) * 2), link, t.c_str());
  };
  // A lambda that captures cannot become a plain function pointer. Being static, this copy can be
  // used by the two conversions below without a capture.
  static decltype(mark) sMark = mark;
  NativeLinkConversion procs{
      [](Handle* link) { return sMark(link, u"+n"); },
      [](Handle* link) { return sMark(link, u"+c"); },
  };
  NAT_SetLinkConversion(&procs);
  natfix::InfoAttr link;
  link.name = u"linkuri";
  link.type = 5;
  link.text = u"t";
  natfix::InfoSpec s;
  s.attributes = {link};
  // The first two cases differ in the writer alone, which shows that "+n" depends on the writer
  // and not on the file's version. Where both conversions run, "+n" has to come first, as the
  // second one works on the result of the first.
  struct Case {
    uint32_t version, writer;
    std::u16string want;
  } cases[] = {{1536, 1280, u"t+n+c"}, {1536, 1536, u"t+c"}, {1792, 1792, u"t"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Starts at a value that is not success, so the check for 0 passes only if Read has set it.
    int status = -1;
    GrObjectHandle o = Read(Stream([&](W& w) {
      natfix::Info(w, s, c.version, false);
      Polyline(w, 1);
    }), c.version, &status, false, c.writer);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Text(Attr(o, 0).value.h), c.want);
  }
  // A conversion that fails ends the read with its status.
  procs.convertLegacy = [](Handle*) { return kErrBadHandle; };
  NAT_SetLinkConversion(&procs);
  int status = 0;
  EXPECT_EQ(Read(Stream([&](W& w) {
              natfix::Info(w, s, 1536, false);
              Polyline(w, 1);
            }), 1536, &status),
            nullptr);
  // The conversion's own status reaches the caller unchanged and is not turned into kErrBadFile.
  EXPECT_EQ(status, kErrBadHandle);
  // Takes the test's conversions out again. The rest of the test needs the engine's own, and so do
  // the tests that follow.
  NAT_SetLinkConversion(nullptr);

  // The engine's own conversions: an object link of a 1536 file asking for
  // the older highlight comes back asking for today's; a link to a file is
  // left as it was stored.
  const auto encoded = [](int32_t kind, const char16_t* text, uint32_t behavior) {
    LinkTargetRecord r{};
    r.kind = kind;
    // The kind chooses the field: an object link keeps its text in target, a file link in
    // filePart. copy writes no terminator, so the text ends properly only because the record was
    // zeroed first.
    std::u16string(text).copy(kind == kLinkObject ? r.target : r.filePart, std::char_traits<char16_t>::length(text));
    r.behavior = behavior;
    Handle h = nullptr;
    EXPECT_EQ(EncodeLinkTarget(&r, &h), 0);
    const std::u16string t = Text(h);
    SL_DisposeHandle(h);
    return t;
  };
  const struct {
    std::u16string stored, want;
  } links[] = {
      {encoded(kLinkObject, u"12", kBehaviorHighlight), encoded(kLinkObject, u"12", kBehaviorFull | kBehaviorNewHighlight)},
      {encoded(kLinkFile, u"parts.cgm", 0), encoded(kLinkFile, u"parts.cgm", 0)},
  };
  for (const auto& l : links) {
    SCOPED_TRACE(std::string(l.stored.begin(), l.stored.end()));
    link.text = l.stored;
    // The list holds copies, so a changed link has to be put into it again. Without this line
    // every round would read the text of the round before.
    s.attributes = {link};
    status = -1;
    GrObjectHandle o = Read(Stream([&](W& w) {
      natfix::Info(w, s, 1536, false);
      Polyline(w, 1);
    }), 1536, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Text(Attr(o, 0).value.h), l.want);
  }
  // Guards the first pair: if the encoder left the behavior out, both texts would be equal and the
  // loop would pass without any conversion.
  EXPECT_NE(links[0].stored, links[0].want);
}

TEST_F(Blocks, DamagedInformationIsRefused) {
  // Both streams end right after the figure 1000000. The expected status is kErrBadFile, so the
  // reader has to reject the number itself as damage.
  int status = 0;
  EXPECT_EQ(Read(Stream([](W& w) { w.u16(0xFA00).u16(0).i32(0).i32(0).i32(1000000); }), 2594, &status), nullptr);
  EXPECT_EQ(status, kErrBadFile);
  EXPECT_EQ(Read(Stream([](W& w) { w.u16(0xFA00).u16(0x10).i32(1).i32(3).i32(1000000); }), 2594, &status), nullptr);
  EXPECT_EQ(status, kErrBadFile);
}

// ---- model view states ------------------------------------------------------------------------------

TEST_F(Blocks, AssemblyRootsAreStoredByTheirFileBesideTheDocument) {
  GrObjectHandle group = Own(natobj::ModelGroup(doc_, Folder()));
  const auto bytes = Write({group});
  // The root's path, relative to the stream's file in the same folder: the
  // bare file name.
  natfix::W name;
  name.text(u"pump.hns", false);
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), name.b.begin(), name.b.end()), bytes.end());
  const std::string folder = Folder();
  // The path must not appear anywhere in the stream, or the saved file would stop finding its
  // models once the folder is moved. A plain byte search is enough because the text is stored in
  // the narrow form.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), folder.begin(), folder.end()), bytes.end());
  GrObjectHandle back = ReadOk(bytes);
  ASSERT_EQ(OBJ_Type(back), GROBJ_3DGROUP);
  const ModelViewState* s = State(back);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(CountAssemblyNodes(s->assembly), 1);
  const AssemblyNode& root = AssemblyNodes(s->assembly)[0];
  EXPECT_EQ(std::u16string(root.name), u"pump.hns");
  // Children in their order; ids given again in reading order (the file
  // holds the last child first), ranges over each subtree.
  EXPECT_EQ(Names(root.children), (std::vector<std::u16string>{u"frame.asm", u"cover.prt"}));
  const AssemblyNode& frame = AssemblyNodes(root.children)[0];
  const AssemblyNode& cover = AssemblyNodes(root.children)[1];
  EXPECT_EQ(Names(frame.children), std::vector<std::u16string>{u"bolt.prt"});
  EXPECT_EQ(AssemblyNodes(frame.children)[0].transform.m[12], 5);
  EXPECT_EQ(cover.flags, 3);
  // The root is read first and gets 0, then cover gets 1, frame 2 and bolt 3. So frame covers 2 to
  // 3 with its one child, and the root covers 0 to 3.
  EXPECT_EQ(root.lowestId, 0);
  EXPECT_EQ(root.highestId, 3);
  EXPECT_EQ(cover.id, 1);
  EXPECT_EQ(frame.lowestId, 2);
  EXPECT_EQ(frame.highestId, 3);
  EXPECT_EQ(CountModelNodeOverrides(s->overrides), 1);
  // The projection is held as an untyped block, so it is checked for null before the cast gives it
  // its layout.
  ASSERT_NE(s->savedProjection, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const SavedProjectionView*>(s->savedProjection)->name), u"Iso");
  EXPECT_EQ(s->modelNumber, 1);
  EXPECT_FLOAT_EQ(s->offsetX, 100);
}

TEST_F(Blocks, AStateWhoseFileIsGoneIsDroppedAndSavingResetsTheColour) {
  GrObjectHandle kept = Own(natobj::ModelGroup(doc_, Folder()));
  State(kept)->display.value4 = 5;
  GrObjectHandle gone = Own(natobj::ModelGroup(doc_, Folder()));
  // A key for which the document has no file. Saving has no path to write for it, so the writer
  // drops the whole state, in the open document as well as in the stream.
  State(gone)->fileKey = 77;
  const auto bytes = Write({kept, gone});
  // The open document's state loses its colour with the save.
  EXPECT_EQ(State(kept)->display.value4, kNoKey);
  EXPECT_EQ(OBJ_ModelState(gone), nullptr);
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(gone)->containerFlags & kContainerLinkedFile, 0);
  GrObjectHandle back = ReadOk(bytes);
  // Only the state is lost: the group itself is still written and read in its place after the
  // first one.
  ASSERT_EQ(Count(back), 2);
  EXPECT_NE(OBJ_ModelState(back), nullptr);
  GrObjectHandle second = Nth(back, 1);
  EXPECT_EQ(OBJ_ModelState(second), nullptr);
  // Written with the flag, cleared again by the reader.
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(second)->containerFlags & kContainerLinkedFile, 0);
}

TEST_F(Blocks, AProjectionViewWithoutRecordIsTheEnginesCurrentOne) {
  // Static so that the lambda below can return its address without a capture, which the function
  // pointer in the services would not allow.
  static ViewEntry current{};
  // Copies 12 bytes, five characters and the terminator at two bytes each.
  std::memcpy(current.name, u"Front", sizeof(u"Front"));
  current.xAngle = 10;
  current.yAngle = 300;
  ModelViewServices services{};
  services.currentProjectionView = [] { return static_cast<const ViewEntry*>(&current); };
  MVS_SetViewServices(&services);
  GrObjectHandle group = Own(natobj::ModelGroup(doc_, Folder()));
  // The group owns this block, so it is freed before the pointer is cleared. Clearing alone would
  // leak it, and freeing alone would leave a dangling pointer for the writer.
  OSM_DisposePtr(State(group)->savedProjection);
  State(group)->savedProjection = nullptr;
  GrObjectHandle back = ReadOk(Write({group}));
  // Removed before the first ASSERT, because a failing ASSERT leaves the function at once and
  // would leave the services installed for later tests.
  MVS_SetViewServices(nullptr);
  const auto* view = reinterpret_cast<const SavedProjectionView*>(State(back)->savedProjection);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::u16string(view->name), u"Front");
  EXPECT_FLOAT_EQ(view->angle1, 10);
  // The second angle changes its sense on the way: 300 becomes 360 - 300 = 60, while the first
  // stays at 10.
  EXPECT_FLOAT_EQ(view->angle2, 60);
}

TEST_F(Blocks, SmoothingOfStoredStatesAndOfCompressedFiles) {
  WindowRef w = NewUntitledDocumentWindow();
  DocumentRecord* doc = GetDocumentRecord(w);
  {
    ObjDocumentScope scope(doc);
    GrObjectHandle g = natobj::ModelGroup(doc, Folder());
    // The value as stored. It is not expected back as 1: the reader raises it to 2 for the plain
    // file and to 3 for the compressed one, as the table below has it.
    State(g)->viewKind = 1;
    AddToLayer(GetStandardLayer(doc), g);
  }
  const std::string plain = Path("smooth.qor");
  char16_t why[256] = {};
  ASSERT_EQ(SaveNativeFileSafely(doc, U16(plain).c_str(), nullptr, why, 256), 0);
  // The same file compressed: its first 72 bytes, the length of the rest,
  // the rest deflated.
  const auto bytes = nattest::ReadAll(plain);
  // compressBound gives the largest size the result can have. compress then sets size to the bytes
  // really used, and only those are copied into the file.
  uLongf size = compressBound(static_cast<uLong>(bytes.size() - 72));
  std::vector<uint8_t> packed(size);
  ASSERT_EQ(compress(packed.data(), &size, bytes.data() + 72, static_cast<uLong>(bytes.size() - 72)), Z_OK);
  natfix::W z;
  z.raw(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 72));
  // Turns the fourth letter of the magic from F to Z, which marks the file as compressed. The
  // header itself stays uncompressed, so the reader can see this before it inflates anything.
  z.b[3] = 'Z';
  z.u32(static_cast<uint32_t>(bytes.size() - 72));
  z.raw(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(size)));
  const std::string compressed = Path("smooth.qvd");
  nattest::WriteAll(compressed, z.b);
  for (const auto& [path, want] : {std::pair{plain, 2}, std::pair{compressed, 3}}) {
    SCOPED_TRACE(path);
    FileRecord file{};
    OS_InitFileRecord(U16(path).c_str(), &file);
    int16_t code = 0;
    ASSERT_EQ(GetFileFormatFromFile(&file, &code), 0);
    // Each file gets a document of its own, so the group found below cannot come from the file
    // opened before.
    WindowRef opened = NewUntitledDocumentWindow();
    ASSERT_EQ(OpenOneFile(GetDocumentRecord(opened), &file, code, 0), 0);
    GrObjectHandle group = nullptr;
    for (GrObjectHandle o = GetDocumentRecord(opened)->objects.drawing; o && !group; o = NextInTree(o))
      if (OBJ_Type(o) == GROBJ_3DGROUP) group = o;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(State(group)->viewKind, want);
  }
}

// Files before 2594 kept a model's colour in its state; files up to 1792
// named parts and assemblies "_XPR" and "_XAS".
TEST_F(Blocks, ColoursAndNodeNamesOfOlderFiles) {
  ModelNodeOverride o{};
  o.kind = kOverrideVisibility;
  ASSERT_EQ(SL_NewHandle(2 * sizeof(ModelNodePathElement), &o.path, true), 0);
  STR_NewTextHandle(&ModelNodePathElements(o.path)[0].name, u"pump_XAS");
  STR_NewTextHandle(&ModelNodePathElements(o.path)[1].name, u"bolt_XPR");
  // The engine writes the override in its 1792 form to a file of its own, and these bytes are then
  // set into the hand-made block. The test thus need not repeat the layout of an override.
  filetest::TempFile entry;
  ASSERT_EQ(WriteModelNodeOverride(entry.Open(kFileOpenWrite), &o, 1792, false), 0);
  FreeModelNodeOverride(&o);
  const auto entryBytes = entry.Bytes();
  // The document may already have named entries, so the test counts how many are added: the
  // state's colour has to make exactly one.
  const int32_t namedBefore = CountNamedEntries(&doc_->tables);
  GrObjectHandle group = ReadOk(Stream([&](W& w) {
    w.u16(0xFC00).i32(0).i32(0);
    w.i32(0);  // no roots
    w.i32(1).raw(entryBytes);
    w.i32(0);  // no node texts
    w.u16(0x800).u16(50).i32(1).i32(3).f32(72).i32(1);  // a colour in the state; none stored before 2565
    // Puts 1 at places 0, 4 and 8 and 0 elsewhere, the identity matrix of three rows.
    for (int i = 0; i < 9; ++i) w.f64(i % 4 == 0 ? 1 : 0);
    w.i32(2).i32(0).f32(0).f32(0).f32(0).u16(902);
    natfix::Group(w, 1792, 30, 0, true);
    natfix::InfoSpec part;
    part.id = u"part";
    natfix::Info(w, part, 1792, false);  // the key goes to the information of the objects
    Polyline(w, 31);
    natfix::End(w);
  }), 1792);
  ASSERT_EQ(OBJ_Type(group), GROBJ_3DGROUP);
  EXPECT_EQ(CountNamedEntries(&doc_->tables), namedBefore + 1);
  // The state comes before the group and its child in the stream, so the reader has to hold on to
  // the colour's key until the child's information has been read.
  const int32_t key = GetObjectInfoEntryKey(OBJ_FirstChild(group));
  EXPECT_GT(key, 0);
  const ModelViewState* s = State(group);
  ASSERT_EQ(CountModelNodeOverrides(s->overrides), 1);
  const ModelNodeOverride& read = ModelNodeOverrides(s->overrides)[0];
  // Only the ending changes: "pump_XAS" becomes "pump_ASM" and, in the second element, "bolt_XPR"
  // becomes "bolt_PRT".
  EXPECT_EQ(Text(ModelNodePathElements(read.path)[0].name), u"pump_ASM");
  EXPECT_EQ(Text(ModelNodePathElements(read.path)[1].name), u"bolt_PRT");
}

TEST_F(Blocks, DamagedModelStatesAreRefused) {
  int status = 0;
  EXPECT_EQ(Read(Stream([](W& w) { w.u16(0xFC00).i32(0).i32(0).i32(1000000); }), 2594, &status), nullptr);
  EXPECT_EQ(status, kErrBadFile);
  // Children nested past any assembly's depth.
  EXPECT_EQ(Read(Stream([](W& w) {
              w.u16(0xFC00).i32(0).i32(0).i32(1).text(u"", false);
              // Each round writes one child: a count of 1, its name, two integers and 16 reals.
              // The next round's child lies inside it, so the tree gets 300 levels deep, and the 0
              // after the loop closes the innermost one. A reader that recurses needs a limit
              // here, or a file could exhaust the stack.
              for (int i = 0; i < 300; ++i) {
                w.i32(1).str(u"n", false).i32(0).i32(0);
                for (int k = 0; k < 16; ++k) w.f64(0);
              }
              w.i32(0);
            }), 2594, &status),
            nullptr);
  EXPECT_EQ(status, kErrBadFile);
}

}  // namespace
