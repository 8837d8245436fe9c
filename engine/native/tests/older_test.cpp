// Version 3 and 4 native files, built from the format's tables and opened
// through the engine's open path: the document block (directory, tables,
// views, layer names), the record stream with its children lists and
// re-synchronisation, the object records of each type, and the 8-bit texts
// checked against the system's iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/document/records/docseams.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativelayers.h"
#include "engine/native/oldformats.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/opendispatch.h"
#include "engine/native/tests/nattest.h"
#include "engine/native/tests/oldfixture.h"
#include "qor_common/memory/tests/refuseone.h"
#include "qor_common/print/osprint.h"

namespace older_test {

using natfix::W;
using oldfix::Arc;
using oldfix::OldFile;
using oldfix::Seg;

// 8-bit text to UTF-16 by the C library's converters.
std::u16string Iconv(const char* from, const std::string& in) {
  // The target is named UTF-16LE with its byte order, so the output carries no byte order mark and
  // the loop below can join low byte and high byte directly.
  iconv_t cd = iconv_open("UTF-16LE", from);
  // iconv_open reports failure as -1 cast to iconv_t, not as null. The "?" returned here is a
  // marker callers compare against to tell an unavailable converter from a wrong text.
  if (cd == reinterpret_cast<iconv_t>(-1)) return u"?";
  std::string src = in;
  // Four output bytes for one input byte is ample for the character sets used here, and the extra
  // 4 keep the buffer non-empty for an empty input.
  std::string dst(in.size() * 4 + 4, '\0');
  char* ip = src.data();
  char* op = dst.data();
  size_t il = src.size(), ol = dst.size();
  // iconv moves op past the last byte it wrote, so op, not the size of dst, ends the loop that
  // collects the characters.
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  std::u16string out;
  for (char* p = dst.data(); p + 1 < op; p += 2)
    out += static_cast<char16_t>(uint8_t(p[0]) | (uint8_t(p[1]) << 8));
  return out;
}

// Fetches the text through a handle that TE_GetText hands out and that is disposed of here once
// copied; n counts UTF-16 units, not bytes. Closing carriage returns and nulls are stripped so
// that tests can compare with the plain words. A failed fetch gives an empty string.
std::u16string TextOf(GrObjectHandle obj) {
  Handle h = nullptr;
  int32_t n = 0;
  if (TE_GetText(OBJ_Rec<GrTextObject>(obj)->text, &h, &n) != 0 || !h) return u"";
  std::u16string s(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(n));
  SL_DisposeHandle(h);
  while (!s.empty() && (s.back() == u'\r' || s.back() == 0)) s.pop_back();
  return s;
}

// The layers of a document in list order and their first children.
GrObjectHandle Nth(GrObjectHandle first, int i) {
  while (first && i-- > 0) first = OBJ_Header(first)->next;
  return first;
}
// Counts siblings along `next` only; children of the objects are not included, and a null start
// gives 0.
int Count(GrObjectHandle first) {
  int n = 0;
  for (; first; first = OBJ_Header(first)->next) ++n;
  return n;
}
// Gives null when the drawing has no layer of that name, which several tests rely on to show that
// a layer was not read.
GrObjectHandle LayerNamed(DocumentRecord* doc, const char16_t* name) {
  return FindLayerByName(doc->objects.drawing, name);
}

// Adds only InLayer to the base fixture. A typical test fills an OldFile, builds its bytes, opens
// them and walks the resulting objects from the layer "Parts".
class OlderFormats : public nattest::NativeWindowsTest {
 protected:
  // A file whose stream is one layer "Parts" holding what `objects` wrote.
  static OldFile InLayer(uint32_t version, void (*objects)(W&)) {
    // `objects` is a plain function pointer, so the lambdas passed in cannot capture; whatever
    // they write has to be fixed inside them.
    OldFile f;
    f.version = version;
    // The colour is three 16-bit words of which the document keeps the high byte: 0xFFFF is
    // expected as 255 and 0x8000 as 128.
    oldfix::Layer(f.stream, 1, "Parts", {0xFFFF, 0x8000, 0}, 0, 1);
    // A children list belongs to the record written just before it, so the layer has to come
    // first. EndList closes that list after `objects` has run, and any list opened inside must
    // have been closed by then.
    oldfix::Children(f.stream);
    objects(f.stream);
    oldfix::EndList(f.stream);
    return f;
  }
};

TEST_F(OlderFormats, LayersAndTheirObjectsOpenInBothVersions) {
  // In hexadecimal these are 0x300, 0x310, 0x400 and 0x403: two versions of the 3 series and two
  // of the 4 series.
  for (uint32_t v : {768u, 784u, 1024u, 1027u}) {
    SCOPED_TRACE(v);
    OldFile f = InLayer(v, [](W& w) {
      // The last argument, 1, is the lock that comes back as editLock.
      oldfix::Polyline(w, 7, 0, 0, {{10, 0}, {10, 10}}, 1);
      oldfix::Group(w, 8);
      oldfix::Children(w);
      oldfix::Polyline(w, 9, 1, 1, {{2, 2}});
      oldfix::EndList(w);
    });
    // Starting at -1 keeps the failure message telling even if the open returns without setting a
    // status.
    int status = -1;
    DocumentRecord* doc = OpenBytes(f.Build(), &status);
    ASSERT_NE(doc, nullptr) << status;
    GrObjectHandle parts = LayerNamed(doc, u"Parts");
    ASSERT_NE(parts, nullptr);
    const auto* l = OBJ_Rec<GrLayerObject>(parts);
    EXPECT_EQ(l->color[0], 255);
    EXPECT_EQ(l->color[1], 128);
    EXPECT_EQ(l->color[2], 0);
    EXPECT_EQ(l->active, 1);
    // The records are pushed in front: the group read last leads the list.
    GrObjectHandle group = OBJ_FirstChild(parts);
    ASSERT_EQ(OBJ_Type(group), GROBJ_GROUP);
    EXPECT_EQ(OBJ_Header(group)->id, 8);
    GrObjectHandle inner = OBJ_FirstChild(group);
    ASSERT_EQ(OBJ_Type(inner), GROBJ_POLYLINE);
    // Nesting shows in both directions: the group's first child is the polyline, and the
    // polyline's parent is the group.
    EXPECT_EQ(OBJ_Header(inner)->parent, group);
    EXPECT_EQ(OBJ_Header(group)->subObjects, 0) << "a group's children are members";
    GrObjectHandle line = OBJ_Header(group)->next;
    ASSERT_EQ(OBJ_Type(line), GROBJ_POLYLINE);
    EXPECT_EQ(OBJ_Header(line)->id, 7);
    EXPECT_EQ(OBJ_Header(line)->editLock, 1);
    EXPECT_EQ(OBJ_PointCount(line), 2);
    EXPECT_FLOAT_EQ(OBJ_PathEnd(line, 1).y, 10);
    EXPECT_EQ(OBJ_SegStyle(line, 1).shadow, kNoKey);
    // The standard layers the file lacks are added.
    EXPECT_NE(GetStandardLayer(doc), nullptr);
  }
}

TEST_F(OlderFormats, DirectoryWord20StopsBeforeTheObjects) {
  OldFile f = InLayer(768, [](W& w) { oldfix::Polyline(w, 7, 0, 0, {{1, 1}}); });
  f.word20 = 1;
  int status = -1;
  DocumentRecord* doc = OpenBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  // The open itself succeeds. What is left out is the whole object stream, so even the layer is
  // absent and not just its polyline.
  EXPECT_EQ(LayerNamed(doc, u"Parts"), nullptr);
}

// Damaged and unusual streams: what is read, what is skipped.
TEST_F(OlderFormats, RecordStreamEdgeCases) {
  // InLayer runs `stream` between the opening and the end of the children list of "Parts", so the
  // odd bytes always sit inside a valid layer.
  struct Case {
    const char* what;
    void (*stream)(W&);
    int lines;  // polylines in the layer "Parts"
  } cases[] = {
      {"a header of type 20 is skipped",
       [](W& w) {
         // A record header is 12 bytes: type, a second word, the length and the stored size. The
         // length of 8 matches the eight zeros, so skipping by it lands exactly on the polyline.
         w.u16(20).u16(0).u32(8).u32(8).zeros(8);
         oldfix::Polyline(w, 7, 0, 0, {{1, 1}});
       },
       1},
      {"a record whose size does not fit its points gives no object",
       [](W& w) {
         // The body holds two segments while the stored size is that of three. Only the polyline
         // with id 8 is counted.
         oldfix::Polyline(w, 7, 0, 0, {{1, 1}, {2, 2}}, 0, oldfix::StoredSize(1, 3));
         oldfix::Polyline(w, 8, 0, 0, {{1, 1}});
       },
       1},
      {"garbage between records is scanned over",
       [](W& w) {
         oldfix::Polyline(w, 7, 0, 0, {{1, 1}});
         // Nine bytes, so the next header lies at an odd distance from the end of the last record
         // and cannot be found by a scan in steps of two or four from there.
         w.u32(0xDEADBEEF).u32(0xFFFFFFFF).u8(7);
         oldfix::Polyline(w, 8, 0, 0, {{1, 1}});
       },
       2},
      {"a record longer than the file is not believed",
       [](W& w) {
         oldfix::Polyline(w, 7, 0, 0, {{1, 1}});
         // Type 1 is a valid type, so only the length gives this header away. Going by it would
         // pass the end of the file and lose the polyline that follows.
         w.u16(1).u16(0).u32(0x7FFFFFF0).u32(100);
         oldfix::Polyline(w, 8, 0, 0, {{1, 1}});
       },
       2},
      {"children of nothing are not part of the drawing",
       [](W& w) {
         // No record stands between the start of the layer's own list and this one, so the new
         // list has no owner and its polyline is dropped.
         oldfix::Children(w);
         oldfix::Polyline(w, 7, 0, 0, {{1, 1}});
         oldfix::EndList(w);
       },
       0},
      {"type 9 records give no object",
       [](W& w) {
         W p;
         oldfix::Prefix(p, 5);
         oldfix::DrawHeader(p, 0).zeros(20);
         oldfix::Record(w, 9, p, 64);
         oldfix::Polyline(w, 7, 0, 0, {{1, 1}});
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    DocumentRecord* doc = OpenBytes(InLayer(1027, c.stream).Build(), &status);
    // All the cases have to open: damage in the stream costs the records concerned, not the
    // document.
    ASSERT_NE(doc, nullptr) << status;
    GrObjectHandle parts = LayerNamed(doc, u"Parts");
    ASSERT_NE(parts, nullptr);
    int lines = 0;
    for (GrObjectHandle o = OBJ_FirstChild(parts); o; o = OBJ_Header(o)->next)
      lines += OBJ_Type(o) == GROBJ_POLYLINE;
    EXPECT_EQ(lines, c.lines);
    // The total has to equal the polylines, which shows that the odd records did not turn into
    // objects of some other type.
    EXPECT_EQ(Count(OBJ_FirstChild(parts)), c.lines);
  }
}

TEST_F(OlderFormats, AStreamThatStartsWithChildrenIsAnEmptyDrawing) {
  OldFile f;
  oldfix::Children(f.stream);
  oldfix::Layer(f.stream, 1, "Parts", {0, 0, 0}, 0);
  oldfix::EndList(f.stream);
  oldfix::Layer(f.stream, 2, "After", {0, 0, 0}, 0);
  int status = -1;
  DocumentRecord* doc = OpenBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  EXPECT_EQ(LayerNamed(doc, u"Parts"), nullptr);
  // "After" stands outside the ownerless list and is still not read, so the whole drawing is given
  // up and not only that list.
  EXPECT_EQ(LayerNamed(doc, u"After"), nullptr);
}

TEST_F(OlderFormats, EllipsesAndThreads) {
  OldFile f = InLayer(1024, [](W& w) {
    // The stored rotation of 360 degrees is expected back as 0.
    oldfix::Ellipse(w, 5, 7, 360.0f, 90, 10, {{0, 360}});
    // The two arcs run from 10 to 100 and from 100 to 350 degrees, leaving 20 degrees open. Their
    // styles are pen 3, line style 5 and shadow 2. The checks below expect a full turn from 0 to
    // 360, with the pen kept, the line style set to 1 and the shadow dropped.
    oldfix::Ellipse(w, 6, 8, 0, 90, 20, {{10, 100, 3, 5, 2}, {100, 350, 3, 5, 2}});
  });
  int status = -1;
  DocumentRecord* doc = OpenBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  GrObjectHandle parts = LayerNamed(doc, u"Parts");
  ASSERT_NE(parts, nullptr);
  GrObjectHandle thread = OBJ_FirstChild(parts);
  GrObjectHandle ellipse = OBJ_Header(thread)->next;
  ASSERT_EQ(OBJ_Type(ellipse), GROBJ_ELLIPSE);
  EXPECT_EQ(OBJ_Rec<GrEllipseObject>(ellipse)->rotation, 0.0f);
  // At angle 0 the point lies one radius to the right of the centre: 50 + 10 = 60.
  EXPECT_NEAR(OBJ_ArcStart(ellipse, 0).x, 60, 1e-3) << "the arc's points follow from its angles";
  ASSERT_EQ(OBJ_Type(thread), GROBJ_THREAD);
  const int32_t n = OBJ_PointCount(thread);
  // Stops the test before arcs[0] and arcs[n - 1] are used on an empty list. The exact number of
  // arcs is left open; only their ends, continuity and styles are checked.
  ASSERT_GE(n, 1);
  std::vector<ArcSegment> arcs(static_cast<size_t>(n));
  OBJ_CopyArcs(thread, 0, n, arcs.data());
  EXPECT_FLOAT_EQ(arcs[0].startAngle, 0);
  EXPECT_FLOAT_EQ(arcs[n - 1].endAngle, 360);
  EXPECT_TRUE(EllipseRangeIsContinuous(0, 360, thread));
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(arcs[i].style.lineStyle, 1);
    EXPECT_EQ(arcs[i].style.shadow, kNoKey);
    EXPECT_EQ(arcs[i].style.pen, 3);
  }
  // The tail is stored directly behind the last arc, so the address of point n, one past the end,
  // is where it begins.
  const auto* tail = static_cast<const GrThreadTail*>(GetObjectPointAddress(thread, n));
  EXPECT_FLOAT_EQ(tail->length, 20);
  EXPECT_FLOAT_EQ(tail->pitch, 1.5f);
}

// Mac Roman texts, and Shift-JIS ones in a file whose first layer carries
// the Japanese name of the background layer; the next file reads Mac
// Roman again.
TEST_F(OlderFormats, EightBitTextsFollowTheFilesCharacterSet) {
  // Mac Roman letters and signs that code page 1252 also has.
  const std::string roman = "Ma\x8A" "e \xA5 \x8E\xA7";
  const std::string japanese = "\x83\x6F\x83\x62\x83\x4E\x83\x4F\x83\x89\x83\x45\x83\x93\x83\x68";
  const std::string label = "\x95\x94\x95\x69";  // "部品"
  struct Case {
    // Decides whether the file gets a layer name table with the Japanese background name; nothing
    // else in the file states its character set.
    bool marked;
    std::string text;
    const char* charset;
  } cases[] = {{false, roman, "MACINTOSH"}, {true, label, "SHIFT_JIS"}, {false, roman, "MACINTOSH"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    OldFile f;
    if (c.marked) f.Block(oldfix::kLayers, oldfix::LayerNameEntry(japanese, 1));
    // The layer's own name is written in the same character set as the text, so finding the layer
    // below also tests the conversion of names from the record stream.
    const std::string layerName = c.marked ? label : std::string("Parts");
    oldfix::Layer(f.stream, 1, layerName, {0, 0, 0}, 0);
    oldfix::Children(f.stream);
    oldfix::Text(f.stream, 5, c.text);
    oldfix::EndList(f.stream);
    int status = -1;
    DocumentRecord* doc = OpenBytes(f.Build(), &status);
    ASSERT_NE(doc, nullptr) << status;
    const std::u16string expected = Iconv(c.charset, c.text);
    // Without this check a system lacking the converter would look like a text the engine had read
    // wrongly.
    ASSERT_NE(expected, u"?");
    GrObjectHandle layer = LayerNamed(doc, Iconv(c.charset, layerName).c_str());
    ASSERT_NE(layer, nullptr);
    GrObjectHandle text = OBJ_FirstChild(layer);
    ASSERT_EQ(OBJ_Type(text), GROBJ_TEXT);
    EXPECT_EQ(TextOf(text), expected);
  }
}

TEST_F(OlderFormats, TextRecords) {
  OldFile f = InLayer(1027, [](W& w) {
    oldfix::Text(w, 5, "Valve", 0, -1);
    oldfix::Text(w, 6, "", 0);  // no text: no object
    oldfix::Text(w, 7, "Pump", 12, 1);
  });
  int status = -1;
  DocumentRecord* doc = OpenBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  GrObjectHandle parts = LayerNamed(doc, u"Parts");
  ASSERT_EQ(Count(OBJ_FirstChild(parts)), 2);
  GrObjectHandle pump = OBJ_FirstChild(parts);
  GrObjectHandle valve = OBJ_Header(pump)->next;
  EXPECT_EQ(TextOf(valve), u"Valve");
  EXPECT_EQ(TextOf(pump), u"Pump");
  struct Expect {
    GrObjectHandle obj;
    // A stored spacing of 0 is expected as the marker value -1e31, while 12 stays 12. The
    // comparison is exact, so the marker has to match to the last bit.
    float lineSpacing;
    // The stored alignments are translated: -1 is expected as 2 and 1 as 4.
    uint16_t alignment;
  } expects[] = {{valve, -1e31f, 2}, {pump, 12, 4}};
  for (const Expect& e : expects) {
    TEStyleInfo info{};
    ASSERT_TRUE(TE_GetStyle(OBJ_Rec<GrTextObject>(e.obj)->text, &info, true));
    EXPECT_EQ(info.style.lineSpacing, e.lineSpacing);
    EXPECT_EQ(info.alignment, e.alignment);
  }
}

TEST_F(OlderFormats, TablesAreConvertedAndLineStyleKeysRemapped) {
  OldFile f = InLayer(1027, [](W& w) {
    // The three segments share pen 5 and differ in line style, with keys 5, 20 and 21, one for
    // each entry of the line style table below.
    oldfix::Polyline(w, 7, 0, 0, {{1, 1, 5, 5, -256}, {2, 2, 5, 20, -256}, {3, 3, 5, 21, -256}});
  });
  std::vector<uint8_t> pens;
  for (int32_t k = 1; k <= 3; ++k) {
    // The third pen gets key 5 and not 3, so a lookup that confused key with position would fail.
    // Its width is 0.25 * 3 = 0.75.
    const auto e = oldfix::PenEntry(k == 3 ? 5 : k, "Pen " + std::to_string(k), 0.25f * k, 5, {0xFF00, 0x8000, 0x1234});
    pens.insert(pens.end(), e.begin(), e.end());
  }
  pens.insert(pens.end(), 10, 0xEE);  // stray bytes after the last entry
  f.Block(oldfix::kPens, pens);
  std::vector<uint8_t> styles;
  for (auto [key, name] : {std::pair<int32_t, std::string>{5, "Dashed"}, {20, "CGM_Phantom_Line"}, {21, "Hatch"}}) {
    const auto e = oldfix::LineStyleEntry(key, name);
    styles.insert(styles.end(), e.begin(), e.end());
  }
  f.Block(oldfix::kLineStyles, styles);
  int status = -1;
  DocumentRecord* doc = OpenBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  // The ten stray bytes at the end must not count as a fourth pen.
  ASSERT_EQ(CountPens(&doc->tables), 3);
  PenEntry pen{};
  ASSERT_TRUE(GetPenEntry(&doc->tables, 5, &pen));
  EXPECT_EQ(pen.key, 5);
  EXPECT_EQ(std::u16string(pen.name), u"Pen 3");
  EXPECT_FLOAT_EQ(pen.width, 0.75f);
  EXPECT_EQ(pen.lineStyle, 7) << "pens follow their line style's new key";
  EXPECT_EQ(pen.display[0], 255);
  EXPECT_EQ(pen.display[1], 128);
  // Of each 16-bit colour word the high byte is kept, so 0x1234 becomes 0x12.
  EXPECT_EQ(pen.display[2], 0x12);
  const int32_t phantom = CgmLineStyleNameToKey(u"CGM_Phantom_Line");
  // A result of 0 would mean that the name is unknown, and the check of the second segment would
  // then prove nothing.
  ASSERT_NE(phantom, 0);
  EXPECT_GE(FindLineStyleByKey(&doc->tables, 7), 0);
  EXPECT_GE(FindLineStyleByKey(&doc->tables, 30), 0) << "Hatch: 21 + 9";
  // The shift depends on the key: 5 becomes 7, 7 becomes 10 and 20 becomes 29. The name matters
  // too, because the same key 20 with a CGM name takes the key of that name, as the second segment
  // shows.
  EXPECT_EQ(MapOldLineStyleKey(20, u"Hatch"), 29);
  EXPECT_EQ(MapOldLineStyleKey(7, u"x"), 10);
  GrObjectHandle line = OBJ_FirstChild(LayerNamed(doc, u"Parts"));
  EXPECT_EQ(OBJ_SegStyle(line, 0).lineStyle, 7);
  EXPECT_EQ(OBJ_SegStyle(line, 1).lineStyle, phantom);
  EXPECT_EQ(OBJ_SegStyle(line, 2).lineStyle, 30);
}

// The layer import reads the names of version 3 and 4 files from their
// layer name table.
TEST_F(OlderFormats, LayerNamesOfVersion4Files) {
  OldFile f = InLayer(1027, [](W& w) { oldfix::Polyline(w, 7, 0, 0, {{1, 1}}); });
  std::vector<uint8_t> table = oldfix::LayerNameEntry("Parts", 3);
  // "Notes" is in the table but has no layer in the stream, so finding it below shows that the
  // names come from the table.
  const auto second = oldfix::LayerNameEntry("Notes", 0);
  table.insert(table.end(), second.begin(), second.end());
  f.Block(oldfix::kLayers, table);
  nattest::MemFile file(f.Build());
  Handle names = nullptr;
  ASSERT_EQ(ReadOldLayerNameTable(file.get(), &names), 0);
  ASSERT_NE(names, nullptr);
  // The handle holds the entries without a count, so its size is what tells how many there are.
  // The caller has to dispose of it.
  ASSERT_EQ(SL_GetHandleSize(names), int32_t(2 * sizeof(LayerTableEntry)));
  const auto* e = static_cast<const LayerTableEntry*>(SL_HandleData(names));
  EXPECT_EQ(std::u16string(e[0].name), u"Parts");
  // The second argument of LayerNameEntry comes back as the `selected` value.
  EXPECT_EQ(e[0].selected, 3);
  EXPECT_EQ(std::u16string(e[1].name), u"Notes");
  SL_DisposeHandle(names);

  // Imported into another document: the layer requested by name arrives.
  nattest::WriteAll(Path("v4layers.qor"), f.Build());
  // The import takes a FileRecord and opens the file itself, so the bytes have to be on disk; the
  // memory file used above would not do.
  FileRecord source{};
  OS_InitFileRecord(U16(Path("v4layers.qor")).c_str(), &source);
  WindowRef target = Open();
  ASSERT_NE(target, 0);
  AddDefaultLayers(GetDocumentRecord(target));
  Handle request = NAT_LayerRequest(u"Parts");
  EXPECT_EQ(ImportLayersFromFile(GetDocumentRecord(target), &source, request, nullptr), 0);
  SL_DisposeHandle(request);
  GrObjectHandle parts = LayerNamed(GetDocumentRecord(target), u"Parts");
  ASSERT_NE(parts, nullptr);
  // The layer arrives with its objects, not just its name.
  EXPECT_EQ(OBJ_Type(OBJ_FirstChild(parts)), GROBJ_POLYLINE);
}

TEST_F(OlderFormats, ObjectInformationAndPlacedFiles) {
  OldFile f = InLayer(1027, [](W& w) {
    // A polyline with an information record naming it.
    W info;
    info.i32(0).u8(1).zeros(3).i32(0).zeros(4);
    oldfix::Name32(info, "Seal");
    // These five bytes follow the name and count towards the size given to Prefix; the name must
    // still read as "Seal" alone.
    info.raw({'r', 'i', 'n', 'g', 0});
    W p;
    oldfix::Prefix(p, 7, info.size());
    oldfix::DrawHeader(p, 1);
    p.f32(0).f32(0).f32(5).f32(5).i16(1).i16(1).i16(-256).raw(info.b);
    // The information record is appended after the points and raises the length of the body, but
    // the stored size is worked out from type and segment count alone. The reader learns the size
    // of the information from the prefix.
    oldfix::Record(w, 1, p, oldfix::StoredSize(1, 1));
    // A placed file: the record, then an i16 and the 256-byte path.
    W placed;
    oldfix::Prefix(placed, 8);
    oldfix::DrawHeader(placed, 1);
    placed.zeros(12 + 16 + 64 + 2).i16(0).zeros(4).i32(0).zeros(4);
    oldfix::Record(w, 11, placed, 112);
    // These 2 + 256 bytes lie outside the length of the record, so the reader has to take them
    // because of the record's type. If it did not, the path would be left in the stream in front
    // of the next polyline.
    w.i16(0);
    const std::string path = "parts/pump.mdl";
    w.raw(std::vector<uint8_t>(path.begin(), path.end())).zeros(256 - path.size());
    oldfix::Polyline(w, 9, 0, 0, {{1, 1}});
  });
  int status = -1;
  DocumentRecord* doc = ReadBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  GrObjectHandle parts = LayerNamed(doc, u"Parts");
  ASSERT_EQ(Count(OBJ_FirstChild(parts)), 3) << ObjDumpTree(OBJ_FirstChild(parts));
  GrObjectHandle last = OBJ_FirstChild(parts);
  GrObjectHandle placed = OBJ_Header(last)->next;
  GrObjectHandle seal = OBJ_Header(placed)->next;
  // A placed file becomes a group flagged as linked, with the path as the name in its information
  // record.
  ASSERT_EQ(OBJ_Type(placed), GROBJ_GROUP);
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(placed)->containerFlags & kContainerLinkedFile, kContainerLinkedFile);
  char16_t name[300] = {};
  ASSERT_NE(OBJ_Info(placed), nullptr);
  // The limit of 299 leaves one unit of the 300 for the closing null.
  GetObjectInfoName(name, OBJ_Info(placed), 299);
  EXPECT_EQ(std::u16string(name), u"parts/pump.mdl");
  EXPECT_NE(OBJ_ModelState(placed), nullptr);
  ASSERT_NE(OBJ_Info(seal), nullptr);
  GetObjectInfoName(name, OBJ_Info(seal), 299);
  EXPECT_EQ(std::u16string(name), u"Seal");
}

// Drawn records read where any one allocation is refused: each gives its
// whole object (depths, placed points and styles apart included) or fails
// with kErrMemory and gives nothing; never an object read in part nor one
// dropped with success.
TEST_F(OlderFormats, DrawnRecordsOutOfMemoryFailWhole) {
  struct Case {
    const char* name;
    bool is3D;
    // Serves both as the record type in the header and as the object type expected from the
    // decoder.
    int type;
    int32_t count;
    void (*body)(W& p);  // what follows the draw header
    void (*check)(GrObjectHandle obj);
  } cases[] = {
      {"3D path", true, 1, 2,
       [](W& p) {
         // The start point comes first, then for each segment its end point and the words for pen,
         // line style and shadow. The depths 3, 6 and 9 all differ, and so do the pens, so a lost
         // or shared value shows.
         p.f32(1).f32(2).f32(3);
         p.f32(4).f32(5).f32(6).i16(2).i16(1).i16(-256);
         p.f32(7).f32(8).f32(9).i16(3).i16(1).i16(-256);
       },
       [](GrObjectHandle obj) {
         EXPECT_FLOAT_EQ(OBJ_PathStart(obj).z, 3);
         EXPECT_FLOAT_EQ(OBJ_PathEnd(obj, 0).z, 6);
         EXPECT_FLOAT_EQ(OBJ_PathEnd(obj, 1).z, 9);
         EXPECT_NE(OBJ_SegStyle(obj, 0).pen, OBJ_SegStyle(obj, 1).pen);
       }},
      {"3D ellipse", true, 5, 2,
       [](W& p) {
         // After the centre, each arc has two placed points, an angle and its style. The depths 2,
         // 3, 4 and 5 cannot be derived from the angles, so they have to come from the record.
         p.f32(0).f32(0).f32(1);
         p.f32(1).f32(0).f32(2).f32(0).f32(1).f32(3).f32(0).i16(2).i16(1).i16(-256);
         p.f32(0).f32(1).f32(4).f32(-1).f32(0).f32(5).f32(90).i16(3).i16(1).i16(-256);
       },
       [](GrObjectHandle obj) {
         EXPECT_TRUE(OBJ_ArcsPlaced(obj));
         EXPECT_FLOAT_EQ(OBJ_ArcStart(obj, 0).z, 2);
         EXPECT_FLOAT_EQ(OBJ_ArcEnd(obj, 1).z, 5);
         EXPECT_NE(OBJ_SegStyle(obj, 0).pen, OBJ_SegStyle(obj, 1).pen);
       }},
      {"2D thread", false, 6, 2,
       [](W& p) {
         p.f32(50).f32(40).f32(0).f32(90).f32(20);
         p.f32(10).f32(100).i16(2).i16(1).i16(-256);
         p.f32(100).f32(350).i16(3).i16(1).i16(-256);
         p.f32(60).f32(40).f32(20).f32(1.5f);
       },
       [](GrObjectHandle obj) {
         EXPECT_FLOAT_EQ(OBJ_Rec<GrEllipseObject>(obj)->radius, 20);
         EXPECT_NE(OBJ_SegStyle(obj, 0).pen, OBJ_SegStyle(obj, 1).pen);
       }},
      {"3D Bezier", true, 8, 1,
       [](W& p) {
         // A Bezier point is followed by one more word. The node holds two control points and then
         // its end, so the end depth is the 4 and not the 2 or 3 before it.
         p.f32(0).f32(0).f32(1).i16(0);
         p.f32(1).f32(0).f32(2).f32(2).f32(0).f32(3).f32(3).f32(0).f32(4).i16(2).i16(1).i16(-256).i16(0);
       },
       [](GrObjectHandle obj) {
         EXPECT_FLOAT_EQ(OBJ_PathStart(obj).z, 1);
         EXPECT_FLOAT_EQ(OBJ_Nodes(obj)[0].end.z, 4);
         EXPECT_EQ(OBJ_SegStyle(obj, 0).pen, 2);
       }},
  };
  WindowRef w = NewUntitledDocumentWindow();
  ObjDocumentScope scope(GetDocumentRecord(w));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    W p;
    oldfix::Prefix(p, 1);
    oldfix::DrawHeader(p, c.count);
    c.body(p);
    // The header is made by hand with lengths that fit the body, so the decoder can be called
    // without a file and a refused allocation is the only reason left for it to fail.
    const OldRecordHeader header{static_cast<uint16_t>(c.type), 0, static_cast<uint32_t>(p.b.size()),
                                 oldfix::StoredSize(c.type, c.count)};
    int failures = 0;
    RefuseEachInTurn(
        [&](int n) {
          GrObjectHandle obj = nullptr;
          int32_t rasterCode = 0;
          RefuseNth refuse(n);
          const int st = DecodeOldRecord(c.is3D, &header, p.b.data(), GetDocumentRecord(w), &obj, nullptr, &rasterCode);
          // Allocation has to work again before the checks, which may allocate themselves.
          refuse.Restore();
          if (!obj) {
            EXPECT_EQ(st, kErrMemory);
            // An object may be absent only because the refusal really took place; a failure before
            // allocation number n was reached would be a different fault.
            EXPECT_TRUE(RefuseNth::Reached());
            ++failures;
            return;
          }
          EXPECT_EQ(st, 0);
          EXPECT_EQ(OBJ_Type(obj), c.type);
          // Reached also when a refused allocation did not stop the decoder. The object then has
          // to be as complete as without the refusal.
          c.check(obj);
          OBJ_DisposeList(&obj);
        },
        32);
    // If no round had failed, the refusals would never have touched the decoder and the checks
    // above would prove little.
    EXPECT_GE(failures, 1);
  }
}

}  // namespace older_test

namespace older_test {

// The blocks only version 4 has, and the views: the print set-up, the view
// ports, the links attached to the objects read, the trailer, the view
// table with its current view.
TEST_F(OlderFormats, Version4DocumentBlock) {
  OldFile f = InLayer(1027, [](W& w) {
    W info;
    info.i32(0).u8(0).zeros(3).i32(0).zeros(4);
    oldfix::Name32(info, "Valve");
    W p;
    oldfix::Prefix(p, 7, info.size());
    oldfix::DrawHeader(p, 1);
    p.f32(0).f32(0).f32(5).f32(5).i16(1).i16(1).i16(-256).raw(info.b);
    oldfix::Record(w, 1, p, oldfix::StoredSize(1, 1));
  });
  W print;
  // The fields add up to the 120 bytes checked below. 72 and 72 are the resolution, 792 and 612
  // the page with its height first, and 80 the scale.
  print.zeros(4).i16(72).i16(72).zeros(8).i16(0).i16(0).i16(792).i16(612).zeros(26).i16(80).zeros(68);
  ASSERT_EQ(print.size(), 120);
  f.Block(oldfix::kPrint, print.b);
  W port;
  // The entry begins with its own size: 4 + 288 + 12 + 4 + 4 + 4 = 316 bytes, then 36 for one
  // layer, a 32-byte name and a 4-byte value.
  port.i32(316 + 36);
  const std::string portName = "Detail";
  port.raw(std::vector<uint8_t>(portName.begin(), portName.end())).zeros(288 - portName.size());
  port.f32(0).f32(100).f32(1).i16(200).i16(100).zeros(4).i32(1);
  oldfix::Name32(port, "Parts");
  port.i32(1);
  f.Block(oldfix::kViewPorts, port.b);
  W link;
  // 344 is the size of the entry including this word: 4 + 4 + 32 + 300 + 4. The 7 is the id of the
  // polyline above, by which the link finds its object.
  link.i32(344).i32(7);
  oldfix::Name32(link, "Detail");
  const std::string target = "other.qor";
  link.raw(std::vector<uint8_t>(target.begin(), target.end())).zeros(300 - target.size()).i32(0);
  f.Block(oldfix::kLinks, link.b);
  f.Block(oldfix::kTrailer, {1, 2, 3, 4, 5});
  W views;
  for (int32_t key : {1, 2}) {
    views.i32(key);
    oldfix::Name32(views, key == 1 ? "Top" : "Iso");
    for (float v : {30.f, 90.f, 0.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) views.f32(v);
    // i % 5 picks the diagonal of a 4 x 4 matrix, giving the identity. In the next loop i % 4 does
    // the same for a 3 x 3 one with 2 on the diagonal, which is why plane.m[8] is expected to be
    // 2.
    for (int i = 0; i < 16; ++i) views.f32(i % 5 == 0 ? 1.0f : 0.0f);
    for (int i = 0; i < 9; ++i) views.f32(i % 4 == 0 ? 2.0f : 0.0f);
  }
  f.Block(oldfix::kViews, views.b);
  // The front end encodes view-port links; here a plain "file#view".
  const DocViewPortLinkProc saved = DOC_SetViewPortLinkProc([](const char16_t* file, const char16_t* view, Handle* out) {
    const std::u16string text = std::u16string(file) + u"#" + view;
    // The size is in bytes and includes the closing null, hence one unit more, times two.
    return SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * 2), out, text.c_str());
  });
  int status = -1;
  DocumentRecord* doc = OpenBytes(f.Build(), &status);
  // Put back before the first ASSERT, which would leave the function and keep the test's procedure
  // installed for later tests.
  DOC_SetViewPortLinkProc(saved);
  ASSERT_NE(doc, nullptr) << status;

  ASSERT_NE(doc->viewTable, nullptr);
  ASSERT_EQ(SL_GetHandleSize(doc->viewTable), int32_t(2 * sizeof(ViewEntry)));
  const auto* v = static_cast<const ViewEntry*>(SL_HandleData(doc->viewTable));
  EXPECT_EQ(v[1].key, 2);
  EXPECT_FLOAT_EQ(v[1].xAngle, 30);
  EXPECT_DOUBLE_EQ(v[1].plane.m[8], 2);
  EXPECT_EQ(doc->currentView, 2);

  ASSERT_NE(doc->viewPortList, nullptr);
  const auto* vp = static_cast<const ViewPortHeader*>(SL_HandleData(doc->viewPortList));
  EXPECT_EQ(std::u16string(vp->keyName), u"Detail");
  EXPECT_EQ(vp->layerCount, 1u);

  GrObjectHandle line = OBJ_FirstChild(LayerNamed(doc, u"Parts"));
  ASSERT_NE(OBJ_Info(line), nullptr);
  EXPECT_EQ(CountObjectInfoLinks(OBJ_Info(line)), 1);

  ASSERT_NE(doc->nativeBlock, nullptr);
  // The five bytes of the trailer are kept with the document at their full length.
  EXPECT_EQ(SL_GetHandleSize(doc->nativeBlock), 5);

  // A letter page at 72 dpi, portrait at 80 %, on the default printer
  // where there is one.
  if (!doc->pageSetup) GTEST_SKIP() << "no default printer";
  PrintSettings s{};
  ASSERT_EQ(OSP_GetPrintSettings(&s, doc->pageSetup), 0);
  EXPECT_EQ(s.orientation, 1);
  EXPECT_EQ(s.scale, 80);
  // The settings count the sheet in points of the scaled page.
  EXPECT_EQ((s.paper.right - s.paper.left) * 80 / 100, 612);
  // At 80 % the sheet counts more points than the paper: 792 becomes 990, and 990 * 80 / 100 is
  // 792 again. The width of 612 likewise becomes 765.
  EXPECT_EQ((s.paper.bottom - s.paper.top) * 80 / 100, 792);
}

// Documents shown as 3D views store three coordinates per point.
TEST_F(OlderFormats, PointsOf3DDocuments) {
  OldFile f = InLayer(1024, [](W& w) {
    W p;
    oldfix::Prefix(p, 3);
    oldfix::DrawHeader(p, 1);
    // Both points are written with three coordinates, although type, count and stored size are
    // those of a flat polyline.
    p.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).i16(2).i16(1).i16(-256);
    oldfix::Record(w, 1, p, oldfix::StoredSize(1, 1));
  });
  // Only this setting of the document tells the reader to expect a depth in each point; the record
  // itself does not show it.
  f.view3D = true;
  int status = -1;
  DocumentRecord* doc = ReadBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  GrObjectHandle line = OBJ_FirstChild(LayerNamed(doc, u"Parts"));
  ASSERT_EQ(OBJ_Type(line), GROBJ_POLYLINE);
  EXPECT_FLOAT_EQ(OBJ_PathStart(line).z, 3);
  EXPECT_FLOAT_EQ(OBJ_PathEnd(line, 0).z, 6);
  EXPECT_EQ(OBJ_SegStyle(line, 0).pen, 2);
}

}  // namespace older_test

namespace older_test {

TEST(OldRaster, KindWordAndDepthGiveThePixelCoding) {
  struct Case {
    // Bit 0x80 of the kind passes into the code unchanged: 0x82 at depth 8 is kind 2, which gives
    // 24, plus 0x80. The depth decides between 24 and 50 for kind 2, and kind 5 gives 0.
    uint16_t kind, depth;
    int32_t code;
  } cases[] = {{0, 1, 1}, {1, 8, 8}, {2, 8, 24}, {2, 32, 50}, {5, 8, 0}, {0x82, 8, 24 | 0x80}, {0x80, 1, 1 | 0x80}};
  for (const Case& c : cases) EXPECT_EQ(OldRasterCode(c.kind, c.depth), c.code) << c.kind << " " << c.depth;
}

// A raster record and the TIFF-coded pixels after it (a 2 x 2 grey image,
// black is zero), white transparent.
TEST_F(OlderFormats, RasterImagesReadThePixelsAfterTheirRecord) {
  OldFile f = InLayer(1027, [](W& w) {
    W p;
    oldfix::Prefix(p, 4);
    oldfix::DrawHeader(p, 1);
    p.i32(10).i32(20).i32(0).i32(0).i32(0).i32(2).i32(2).i32(72).i32(72).u16(0x81).u16(8).zeros(8);
    oldfix::Record(w, 12, p, oldfix::StoredSize(12, 1));
    // Offsets in the pixel data count from the start of the whole file, not from the TIFF header.
    // `w` is the file's stream itself, so its size already includes the layer record; the 4 is the
    // length word written next.
    const uint32_t at = static_cast<uint32_t>(w.b.size()) + 4 + 1024;  // the stream starts at 1024
    // The directory takes 2 bytes for the count, 8 * 12 for the entries and 4 for the next offset,
    // 102 in all. The pixels thus begin 8 + 102 = 110 bytes after `at`, and the length written
    // below is 114 with the four pixels.
    const uint32_t ifd = at + 8, pixels = ifd + 2 + 8 * 12 + 4;
    w.u32(pixels + 4 - at);
    // "MM" declares big-endian TIFF data, so the numbers that follow have to be written in that
    // order.
    w.u8('M').u8('M').u16(42).u32(ifd);
    w.u16(8);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
      w.u16(tag).u16(type).u32(1);
      // A value of type 3 is 16 bits wide and sits in the first half of the 4-byte value field;
      // the rest is padding.
      if (type == 3) w.u16(static_cast<uint16_t>(value)).u16(0);
      else w.u32(value);
    };
    // TIFF wants its tags in ascending order. These describe a 2 x 2 image of 8 bits a sample,
    // uncompressed, in one strip of 4 bytes; adding an entry means changing the count above and
    // the 8 in `pixels`.
    entry(256, 3, 2);
    entry(257, 3, 2);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, pixels);
    entry(278, 3, 2);
    entry(279, 4, 4);
    w.u32(0);
    w.u8(0).u8(255).u8(255).u8(0);
    oldfix::Polyline(w, 5, 0, 0, {{1, 1}});
  });
  int status = -1;
  DocumentRecord* doc = ReadBytes(f.Build(), &status);
  ASSERT_NE(doc, nullptr) << status;
  GrObjectHandle line = OBJ_FirstChild(LayerNamed(doc, u"Parts"));
  ASSERT_EQ(OBJ_Type(line), GROBJ_POLYLINE) << "the record after the pixels is read";
  GrObjectHandle image = OBJ_Header(line)->next;
  ASSERT_EQ(OBJ_Type(image), GROBJ_RASTER);
  const auto* r = OBJ_Rec<GrRasterObject>(image);
  ASSERT_NE(r->pixmap, nullptr);
  EXPECT_FLOAT_EQ(r->position.x, 10);
  // Two pixels at 72 to the inch, in millimetres: 2 * 25.4 / 72, about 0.71.
  EXPECT_FLOAT_EQ(r->box.maxX, 2 * 25.4f / 72);
  EXPECT_NE(PM_GetTransparency(r->pixmap), 0) << "white is transparent";
}

// The record buffer grows for a long record; when it cannot, a record
// above 32,767 bytes is taken for a damaged header and skipped, a smaller
// one fails the open.
TEST_F(OlderFormats, ARecordTheBufferCannotHold) {
  // Static because the allocator is made of plain function pointers, whose lambdas cannot capture
  // a local variable.
  static size_t refuse;
  static const SL_Allocator failing{
      [](size_t bytes) { return bytes >= refuse && bytes < refuse + 256 ? nullptr : std::malloc(bytes); },
      [](void* block, size_t bytes) { return bytes >= refuse && bytes < refuse + 256 ? nullptr : std::realloc(block, bytes); },
      std::free};
  for (int32_t segments : {2855, 2141}) {  // 39,996 and 29,998 bytes
    SCOPED_TRACE(segments);
    OldFile f = InLayer(1027, [](W&) {});
    // InLayer serves only to set the version here. The stream is written again by hand because the
    // number of segments varies, which a lambda without captures could not be told.
    f.stream.b.clear();
    oldfix::Layer(f.stream, 1, "Parts", {0, 0, 0}, 0);
    oldfix::Children(f.stream);
    std::vector<Seg> segs(static_cast<size_t>(segments), Seg{1, 1});
    oldfix::Polyline(f.stream, 7, 0, 0, segs);
    oldfix::Polyline(f.stream, 8, 0, 0, {{2, 2}});
    oldfix::EndList(f.stream);
    // 2855 segments give 18 + 8 + 14 * 2855 = 39,996 bytes and 2141 give 30,000, one on each side
    // of the limit of 32,767.
    const int32_t length = 18 + 8 + 14 * segments;
    // The 12 is the size of a record header. The allocator refuses requests from here up to 255
    // bytes more, so other allocations, smaller or larger, still succeed.
    refuse = static_cast<size_t>(length) + 12;
    const std::vector<uint8_t> bytes = f.Build();
    nattest::WriteAll(Path("big.qor"), bytes);
    FileRecord file{};
    OS_InitFileRecord(U16(Path("big.qor")).c_str(), &file);
    int16_t code = 0;
    ASSERT_EQ(GetFileFormatFromFile(&file, &code), 0);
    WindowRef w = NewUntitledDocumentWindow();
    // File, format code and window are prepared beforehand, so the refusals meet only the open.
    // The old allocator returns before any check can leave the function.
    const SL_Allocator* before = SL_SetAllocator(&failing);
    const int st = OpenOneFile(GetDocumentRecord(w), &file, code, 0);
    SL_SetAllocator(before);
    if (length > 32767) {
      ASSERT_EQ(st, 0);
      GrObjectHandle parts = LayerNamed(GetDocumentRecord(w), u"Parts");
      ASSERT_NE(parts, nullptr);
      ASSERT_EQ(Count(OBJ_FirstChild(parts)), 1);
      // The long polyline is gone and the short one after it remains, so reading picked up again
      // at the next record.
      EXPECT_EQ(OBJ_Header(OBJ_FirstChild(parts))->id, 8);
    } else {
      EXPECT_EQ(st, kErrMemory);
    }
  }
}

}  // namespace older_test
