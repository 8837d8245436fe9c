// Mesh, text, image and callout records: index widths and triangle order,
// what is not written at all, the older mesh encoding, text run colours,
// images of every pixel type with their tables and transparency, and
// callouts that store only their own values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/document/model/callout.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/textobject.h"
#include "engine/native/nativemesh.h"
#include "engine/native/tests/natobjects.h"
#include "qor_common/strings/ostext.h"
#include "engine/native/tests/streamtest.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using natfix::Pt;
using natfix::W;
using Tri = std::array<int32_t, 3>;

class Objects : public nattest::StreamTest {
 protected:
  // A mesh of n points in a row and the triangles (kind 2 for those listed
  // in edgeOnly).
  GrObjectHandle Mesh(int32_t points, const std::vector<Tri>& tris, const std::vector<bool>& edgeOnly = {}) {
    const SegmentStyle keys{2, 1, kNoKey};
    GrObjectHandle m = Own(NewMeshObject(points, static_cast<int32_t>(tris.size()), &keys));
    MeshHeader* h = OBJ_Rec<GrMeshObject>(m)->mesh;
    auto* p = static_cast<FloatPoint3D*>(SL_HandleData(h->points));
    for (int32_t i = 0; i < points; ++i) p[i] = FloatPoint3D{static_cast<float>(i), static_cast<float>(i % 7), 1};
    auto* t = static_cast<MeshTriangle*>(SL_HandleData(h->triangles));
    for (size_t i = 0; i < tris.size(); ++i) {
      std::memcpy(t[i].vertex, tris[i].data(), 12);
      t[i].kind = i < edgeOnly.size() && edgeOnly[i] ? 2 : 0;
    }
    RecomputeObjectBounds(m);
    return m;
  }
  static const MeshHeader* H(GrObjectHandle m) { return OBJ_Rec<GrMeshObject>(m)->mesh; }
  static const MeshTriangle* T(GrObjectHandle m) {
    return static_cast<const MeshTriangle*>(SL_HandleData(H(m)->triangles));
  }
  // The record's flags word (little-endian, after tag and id) of a stream
  // holding one mesh and nothing before it.
  static uint32_t RecordFlags(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at + 6]) | uint32_t(b[at + 7]) << 8 | uint32_t(b[at + 8]) << 16 | uint32_t(b[at + 9]) << 24;
  }
  // The mesh's own key record comes first: the tag 0xF910 is found after it.
  static size_t MeshAt(const std::vector<uint8_t>& b) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == 0xF9 && b[i + 1] == 0x10) return i;
    return b.size();
  }
};

// ---- meshes -----------------------------------------------------------------------------------

TEST_F(Objects, MeshIndicesAreAsNarrowAsThePointsAllow) {
  const struct {
    int32_t points;
    uint32_t width;  // the record's width flags
  } cases[] = {{200, 0x400}, {300, 0x200}, {70000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    GrObjectHandle m = Mesh(c.points, {{0, 1, c.points - 1}, {c.points - 2, 3, 4}});
    const auto bytes = Write({m}, 1);
    const size_t at = MeshAt(bytes);
    ASSERT_LT(at, bytes.size());
    EXPECT_EQ(RecordFlags(bytes, at) & 0x600, c.width);
    GrObjectHandle back = ReadOk(bytes);
    ASSERT_EQ(OBJ_Type(back), GROBJ_MESH);
    ASSERT_EQ(H(back)->pointCount, c.points);
    EXPECT_EQ(std::memcmp(SL_HandleData(H(back)->points), SL_HandleData(H(m)->points), 12u * c.points), 0);
    ASSERT_EQ(H(back)->triangleCount, 2);
    EXPECT_EQ(T(back)[0].vertex[2], c.points - 1);
    EXPECT_EQ(T(back)[1].vertex[0], c.points - 2);
  }
}

TEST_F(Objects, MeshesThatCannotBeDrawnAreNotWrittenAtAll) {
  GrObjectHandle twoPoints = Mesh(2, {{0, 1, 1}});
  GrObjectHandle noTriangles = Mesh(5, {});
  GrObjectHandle outside = Mesh(5, {{0, 1, 2}});
  EXPECT_EQ(Write({twoPoints, noTriangles}, 1), Stream([](W&) {}));  // no key record, no prelude
  EXPECT_EQ(Write({outside}, 0), Stream([](W&) {}));                  // outside any 3D group
}

// An information node (a text node of a companion tree) keeps its place
// among the objects about it, its text and its own children; one without
// text reads back without text.
TEST_F(Objects, InformationNodesKeepTheirPlaceTextAndChildren) {
  const FloatPoint3D a{0, 0, 0}, b{5, 5, 0};
  const SegmentStyle keys{1, 1, kNoKey};
  GrObjectHandle first = Own(NewLineObject(&a, &b, &keys));
  GrObjectHandle node = Own(NewInfoNodeObject());
  GrObjectHandle last = Own(NewLineObject(&b, &a, &keys));
  OBJ_Header(first)->id = 7;
  OBJ_Header(node)->id = 8;
  OBJ_Header(last)->id = 9;
  Handle text = nullptr;
  ASSERT_EQ(STR_NewTextHandle(&text, u"M6 \u00D7 20"), 0);
  OBJ_Rec<GrInfoNodeObject>(node)->text = text;
  GrObjectHandle inner = NewInfoNodeObject();
  OBJ_Header(inner)->id = 10;
  AddChildren(node, inner, false);
  GrObjectHandle back = ReadOk(Write({first, node, last}));
  ASSERT_EQ(Count(back), 3);
  EXPECT_EQ(OBJ_Header(back)->id, 7);
  GrObjectHandle read = Nth(back, 1);
  ASSERT_EQ(OBJ_Type(read), GROBJ_INFONODE);
  EXPECT_EQ(OBJ_Header(read)->id, 8);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(OBJ_Rec<GrInfoNodeObject>(read)->text))),
            u"M6 \u00D7 20");
  GrObjectHandle child = OBJ_FirstChild(read);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(OBJ_Header(child)->id, 10);
  EXPECT_EQ(OBJ_Rec<GrInfoNodeObject>(child)->text, nullptr);
  EXPECT_EQ(OBJ_Header(Nth(back, 2))->id, 9);
}

TEST_F(Objects, EdgeOnlyTrianglesFollowTheOthersAndTheCarriedPartsComeBack) {
  GrObjectHandle m = Mesh(6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}}, {true, false, true, false});
  auto* r = OBJ_Rec<GrMeshObject>(m);
  r->meshFlags = 0x400;  // made from patches
  r->meshValue = 0.75f;
  // One attached record and one list entry of two items.
  MeshHeader* h = r->mesh;
  ASSERT_EQ(OSM_NewPtr(sizeof(MeshAttachedRecord), &h->records), 0);
  h->recordCount = 1;
  h->recordSize = sizeof(MeshAttachedRecord);
  auto* rec = static_cast<MeshAttachedRecord*>(h->records);
  ASSERT_EQ(OSM_NewPtr(16, &rec->pairs), 0);
  rec->count = 2;
  static_cast<float*>(rec->pairs)[3] = 4.5f;
  rec->flags = 0x100;
  rec->a[15] = -2.5;
  rec->c[2] = 9;
  ASSERT_EQ(OSM_NewPtr(sizeof(MeshPair), reinterpret_cast<Ptr*>(&h->pairs)), 0);
  h->pairCount = 1;
  ASSERT_EQ(SL_NewHandle(96, &h->pairs[0].data, true), 0);
  h->pairs[0].count = 2;
  static_cast<float*>(SL_HandleData(h->pairs[0].data))[23] = 1.25f;

  const auto bytes = Write({m}, 1);
  EXPECT_EQ(RecordFlags(bytes, MeshAt(bytes)), 0x400u | 0x50 | 0x80 | 0x100 | 0x1000);
  GrObjectHandle back = ReadOk(bytes);
  ASSERT_EQ(H(back)->triangleCount, 4);
  // The other kinds first, then kind 2, each in its order.
  const Tri order[4] = {{1, 2, 3}, {3, 4, 5}, {0, 1, 2}, {2, 3, 4}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::memcmp(T(back)[i].vertex, order[i].data(), 12), 0) << i;
    EXPECT_EQ(T(back)[i].kind, i < 2 ? 0 : 2) << i;
  }
  const auto* b = OBJ_Rec<GrMeshObject>(back);
  EXPECT_EQ(b->meshFlags & 0xE00, 0x600u);  // 0x200 and the patch mark 0x400
  EXPECT_FLOAT_EQ(b->meshValue, 0.75f);
  EXPECT_EQ(b->style.pen, 2);
  ASSERT_EQ(H(back)->recordCount, 1);
  const auto* rb = static_cast<const MeshAttachedRecord*>(H(back)->records);
  EXPECT_EQ(rb->count, 2);
  EXPECT_FLOAT_EQ(static_cast<const float*>(rb->pairs)[3], 4.5f);
  EXPECT_EQ(rb->flags, 0x100);
  EXPECT_DOUBLE_EQ(rb->a[15], -2.5);
  EXPECT_FLOAT_EQ(rb->c[2], 9);
  ASSERT_EQ(H(back)->pairCount, 1);
  EXPECT_EQ(H(back)->pairs[0].count, 2);
  EXPECT_FLOAT_EQ(static_cast<const float*>(SL_HandleData(H(back)->pairs[0].data))[23], 1.25f);
}

TEST_F(Objects, MeshesOfTheOlderEncoding) {
  // 1792: a patch grid of 1 x 1 patches (16 points) with knots and no
  // triangles; then a mesh of 1536 with triangles, kinds and big-endian
  // doubles; then one of 1280 whose doubles have their end bytes exchanged.
  const auto grid = [](W& w) {
    w.u16(0xF910).i32(5).u16(0x01 | 0x04).i32(4).i32(0x400).i32(1).i32(1).i32(0).i32(0);
    for (int i = 0; i < 16; ++i) w.f64(i % 5 == 0 ? 1 : 0);
    w.f32(0.5f);
    for (int i = 0; i < 16 * 3; ++i) w.f32(static_cast<float>(i));
    for (int i = 0; i < 4; ++i) w.f64(i);
  };
  GrObjectHandle g = ReadOk(Stream(grid), 1792);
  ASSERT_EQ(OBJ_Type(g), GROBJ_MESH);
  EXPECT_TRUE(OBJ_Rec<GrMeshObject>(g)->meshFlags & 0x400);
  EXPECT_EQ(H(g)->pointCount, 0);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrMeshObject>(g)->meshValue, 0.5f);

  const auto triangles = [](W& w, uint32_t version) {
    w.u16(0xF910).i32(6).u16(0x10 | 0x40 | 0x80).i32(4);
    if (version >= 1536) w.i32(0);
    w.i32(0).i32(0).i32(0).i32(0);
    for (int i = 0; i < 16; ++i) w.f64(i % 5 == 0 ? 1 : 0);
    w.i32(3).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0);
    w.i32(1);
    if (version >= 1536) w.i16(2);
    w.i32(0).i32(1).i32(2).i16(7).i16(8).i16(9);
    // One attached record: no pairs, flags, two matrices, four values.
    w.i32(1).i32(0).i32(0x10);
    for (int i = 0; i < 32; ++i) {
      if (version >= 1536) {
        w.f64(i == 31 ? 3.5 : 0);
      } else {
        uint64_t u;
        const double d = i == 31 ? 3.5 : 0;
        std::memcpy(&u, &d, 8);
        // Little-endian bytes with the first and last exchanged.
        uint8_t b[8];
        for (int k = 0; k < 8; ++k) b[k] = static_cast<uint8_t>(u >> (8 * k));
        std::swap(b[0], b[7]);
        for (uint8_t x : b) w.u8(x);
      }
    }
    w.f32(0).f32(0).f32(0).f32(0);
  };
  for (uint32_t version : {1536u, 1280u}) {
    SCOPED_TRACE(version);
    GrObjectHandle m = ReadOk(Stream([&](W& w) { triangles(w, version); }), version);
    ASSERT_EQ(OBJ_Type(m), GROBJ_MESH);
    ASSERT_EQ(H(m)->triangleCount, 1);
    EXPECT_EQ(T(m)[0].kind, version >= 1536 ? 2 : 0);
    EXPECT_EQ(T(m)[0].vertex[2], 2);
    ASSERT_EQ(H(m)->recordCount, 1);
    EXPECT_DOUBLE_EQ(static_cast<const MeshAttachedRecord*>(H(m)->records)->b[15], 3.5);
    EXPECT_EQ(OBJ_Rec<GrMeshObject>(m)->meshFlags & 0xE00, 0xA00u);  // no patches
  }
}

TEST_F(Objects, DamagedOrWithdrawnMeshes) {
  natfix::LE withdrawn;
  withdrawn.i32(1).i32(0);  // one attached record, no pairs
  withdrawn.i32(0x101);
  for (int i = 0; i < 32; ++i) withdrawn.u32(0).u32(0);
  for (int i = 0; i < 4; ++i) withdrawn.f32(0);
  // A mesh whose attached record has 0x1 and 0x100 is dropped without
  // error; the object after it is read.
  GrObjectHandle list = ReadOk(Stream([&](W& w) {
    natfix::MeshLE(w, 7, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, 0x80);
    w.raw(withdrawn.b);
    natfix::PolylineHead(w, 0xF902, 8, 1, {0, 0});
    natfix::Point(w, {1, 1}, false);
  }));
  ASSERT_EQ(Count(list), 1);
  EXPECT_EQ(OBJ_Type(list), GROBJ_POLYLINE);

  int status = 0;
  EXPECT_EQ(Read(Stream([](W& w) { natfix::MeshLE(w, 7, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}, {}); }), 2594,
                 &status),
            nullptr);
  EXPECT_EQ(status, kErrBadFile);  // an index past the points
  natfix::LE many;
  many.i32(7).u32(0x50).f32(0).i32(0x10000000);
  EXPECT_EQ(Read(Stream([&](W& w) { w.u16(0xF910).raw(many.b); }), 2594, &status), nullptr);
  EXPECT_EQ(status, kErrBadFile);  // more points than bytes
}

// ---- text blocks ------------------------------------------------------------------------------------

// A turned, framed text of a red run and a blue one.
GrObjectHandle RedAndBlueText() {
  TextAttributes a{};
  InitTextAttributes(&a);
  a.text = ColorSpec{{1, 0, 0, 0}, kColorRefRGB, 1};
  a.frameLineWidth = 0.3f;
  a.frameKind = 1;
  const FloatPoint3D at{3, 4, 0};
  GrObjectHandle t = NewTextObject(&at, nullptr, u"red", &a);
  TEHandle te = OBJ_Rec<GrTextObject>(t)->text;
  const TextRunColors blue{kNoColorSpec, ColorSpec{{0, 0, 1, 0}, kColorRefRGB, 0.5f}};
  Handle item = nullptr;
  EXPECT_EQ(SL_NewHandleFromBytes(sizeof(blue), &item, &blue), 0);
  EXPECT_TRUE(TE_InsertItem(te, item));
  SL_DisposeHandle(item);
  EXPECT_EQ(TE_InsertText(5, te, u" blue", nullptr), 0);
  UpdateTextObject(t);
  Matrix3 turned = OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(t));
  turned.m[1] = 0.5;
  EXPECT_EQ(OBJ_SetTextMatrix3(t, turned), 0);
  return t;
}

// A text as the text engine stores it, colours with its runs.
std::vector<uint8_t> StoredText(TEHandle te) {
  filetest::TempFile f;
  EXPECT_EQ(TE_WriteText(f.Open(kFileOpenWrite), te, true), 0);
  return f.Bytes();
}

TEST_F(Objects, TextRunsKeepTheirColours) {
  GrObjectHandle t = Own(RedAndBlueText());
  GrObjectHandle back = ReadOk(Write({t}));
  ASSERT_EQ(OBJ_Type(back), GROBJ_TEXT);
  const auto* r = OBJ_Rec<GrTextObject>(back);
  EXPECT_DOUBLE_EQ(OBJ_TextMatrix3(r).m[1], 0.5);
  EXPECT_FLOAT_EQ(OBJ_TextFrame(r)->frameLineWidth, 0.3f);
  EXPECT_EQ(OBJ_TextFrame(r)->frameKind, 1);
  const auto bytes = StoredText(r->text);
  EXPECT_EQ(bytes, StoredText(OBJ_Rec<GrTextObject>(t)->text));
  const uint8_t tint[4] = {0x3F, 0x00, 0x00, 0x00};  // 0.5, the blue run's tint
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), tint, tint + 4), bytes.end());
}

// Refused any one allocation, a text record reads with every run's colours
// or the read fails with kErrMemory and keeps no text: never a text whose
// runs lost their colours.
TEST_F(Objects, TextsReadWithTheirColoursOrTheReadFails) {
  GrObjectHandle t = Own(RedAndBlueText());
  const std::vector<uint8_t> bytes = Write({t});
  const std::vector<uint8_t> want = StoredText(OBJ_Rec<GrTextObject>(t)->text);
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    GrObjectHandle back = nullptr;
    if (const int st = ReadRefusing(bytes, n, &back); st != kNoErr) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_EQ(back, nullptr);
      ++failures;
      return;
    }
    ASSERT_EQ(Count(back), 1);
    ASSERT_EQ(OBJ_Type(back), GROBJ_TEXT);
    EXPECT_EQ(StoredText(OBJ_Rec<GrTextObject>(back)->text), want);
  });
  EXPECT_GE(failures, 1);
}

// The text record stores all sixteen matrix values, which the object keeps
// as the two scales (floats, or doubles where they are no floats), a turn
// or none, and a named rest or a rest of its own: each kind comes back bit
// for bit, is written again to the same bytes, and survives a copy of the
// object. The stored form keeps 32-bit reals: a scale no float holds is
// stored as its float and read back as one, in the record.
TEST_F(Objects, TextMatrixRestsComeBackAsTheyWere) {
  const double nz = -0.0;
  const struct {
    const char* name;
    double rest[12];  // values 2, 5, 6, 7, 8, then the tail 9-15
    uint8_t kind;
  } cases[] = {
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kTextRestZero},
      {"identity", {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, kTextRestIdentity},
      {"plane", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, kTextRestPlane},
      {"negative zero", {0, 0, 0, 0, 1, nz, 0, 0, 0, 0, 0, 0}, kTextRestOwn},
      {"negative zero in the nine", {0, nz, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, kTextRestOwn},
      {"widened", {0, 0, 0, 0, 1, 0, 1, 0, 2.5, -3, 0, 1}, kTextRestOwn},
      {"projected", {0.125, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, kTextRestOwn},
      {"translated", {0, 0, 3, -4, 1, 0, 1, 0, 0, 0, 0, 1}, kTextRestOwn},
  };
  const struct {
    const char* name;
    double turn[2];  // values 1 and 3
    bool turned;
  } turns[] = {{"upright", {0, 0}, false}, {"turned", {0.25, -0.25}, true}, {"-0 turn", {0, nz}, true}};
  const struct {
    const char* name;
    double scales[2];  // values 0 and 4
    bool wide;
  } scales[] = {{"float scales", {0.5, nz}, false}, {"a scale no float holds", {0.5, 0.1}, true}};
  for (const auto& c : cases)
   for (const auto& turn : turns)
    for (const auto& scale : scales) {
    SCOPED_TRACE(std::string(c.name) + ", " + turn.name + ", " + scale.name);
    const FloatPoint3D at{1, 2, 0};
    GrObjectHandle t = Own(NewTextObject(&at, nullptr, u"M8", nullptr));
    double m[16] = {scale.scales[0], turn.turn[0], 0, turn.turn[1], scale.scales[1]};
    const int restAt[12] = {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int k = 0; k < 12; ++k) m[restAt[k]] = c.rest[k];
    ASSERT_EQ(OBJ_SetTextMatrix16(t, m), 0);
    EXPECT_EQ(OBJ_Rec<GrTextObject>(t)->restKind, c.kind);
    EXPECT_EQ((OBJ_Rec<GrTextObject>(t)->sideParts & kTextSideTurn) != 0, turn.turned);
    EXPECT_EQ((OBJ_Rec<GrTextObject>(t)->sideParts & kTextSideScales) != 0, scale.wide);
    const bool block = c.kind == kTextRestOwn || turn.turned || scale.wide;
    EXPECT_EQ(OBJ_Rec<GrTextObject>(t)->side != nullptr, block);
    const Matrix3 nine = OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(t));
    EXPECT_EQ(std::memcmp(nine.m, m, sizeof nine.m), 0);
    GrObjectHandle copy = nullptr;
    ASSERT_EQ(DuplicateObject(t, &copy), 0);
    Own(copy);
    double got[16];
    OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(copy), got);
    EXPECT_EQ(std::memcmp(got, m, sizeof m), 0);
    if (block) EXPECT_NE(OBJ_Rec<GrTextObject>(copy)->side, OBJ_Rec<GrTextObject>(t)->side);
    const auto bytes = Write({t});
    GrObjectHandle back = ReadOk(bytes);
    ASSERT_EQ(OBJ_Type(back), GROBJ_TEXT);
    double stored[16];
    std::memcpy(stored, m, sizeof m);
    for (int k : {0, 4}) stored[k] = static_cast<float>(m[k]);
    OBJ_GetTextMatrix16(OBJ_Rec<GrTextObject>(back), got);
    EXPECT_EQ(std::memcmp(got, stored, sizeof m), 0);
    EXPECT_EQ(OBJ_Rec<GrTextObject>(back)->sideParts & kTextSideScales, 0);
    EXPECT_EQ(Write({back}), bytes);
  }
}

// A text keeps a frame block only while its frame is not the default: a
// plain text reads back without one, a framed one with its own copy of the
// frame, and the bytes written again are the same either way.
TEST_F(Objects, OnlyAFramedTextKeepsAFrameBlock) {
  const FloatPoint3D at{1, 2, 0};
  GrObjectHandle plain = Own(NewTextObject(&at, nullptr, u"plain", nullptr));
  EXPECT_EQ(OBJ_Rec<GrTextObject>(plain)->frameBlock, nullptr);
  const auto plainBytes = Write({plain});
  GrObjectHandle plainBack = ReadOk(plainBytes);
  ASSERT_EQ(OBJ_Type(plainBack), GROBJ_TEXT);
  EXPECT_EQ(OBJ_Rec<GrTextObject>(plainBack)->frameBlock, nullptr);
  EXPECT_EQ(Write({plainBack}), plainBytes);

  TextAttributes a{};
  InitTextAttributes(&a);
  a.frameFill = ColorSpec{{0, 0.5f, 0, 0}, kColorRefRGB, 1};
  a.frameWidth = 12;
  a.frameHeight = -0.0f;  // differs from the default only in its sign bit
  a.frameFollowsBox = 0;
  GrObjectHandle framed = Own(NewTextObject(&at, nullptr, u"framed", &a));
  const GrTextFrame want = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(framed));
  EXPECT_NE(OBJ_Rec<GrTextObject>(framed)->frameBlock, nullptr);
  EXPECT_EQ(want.frameWidth, 12);
  EXPECT_TRUE(std::signbit(want.frameHeight));
  const auto framedBytes = Write({framed});
  GrObjectHandle back = ReadOk(framedBytes);
  ASSERT_EQ(OBJ_Type(back), GROBJ_TEXT);
  EXPECT_TRUE(OBJ_SameTextFrame(OBJ_TextFrame(OBJ_Rec<GrTextObject>(back)), &want));
  EXPECT_EQ(Write({back}), framedBytes);
  GrObjectHandle copy = nullptr;
  ASSERT_EQ(DuplicateObject(back, &copy), 0);
  Own(copy);
  EXPECT_NE(OBJ_Rec<GrTextObject>(copy)->frameBlock, OBJ_Rec<GrTextObject>(back)->frameBlock);
  EXPECT_TRUE(OBJ_SameTextFrame(OBJ_TextFrame(OBJ_Rec<GrTextObject>(copy)), &want));
  // The default frame again lets the block go.
  ASSERT_EQ(OBJ_SetTextFrame(copy, &kDefaultTextFrame), 0);
  EXPECT_EQ(OBJ_Rec<GrTextObject>(copy)->frameBlock, nullptr);
  EXPECT_TRUE(OBJ_SameTextFrame(OBJ_TextFrame(OBJ_Rec<GrTextObject>(back)), &want));
}

// ---- images -----------------------------------------------------------------------------------------

TEST_F(Objects, ImagesOfEveryPixelTypeComeBackPixelForPixel) {
  const struct {
    int type;
    bool transparent;
  } cases[] = {{kPixelTypeBilevel, false}, {kPixelTypeGray, false},  {kPixelTypeIndexed, true},
               {kPixelTypeRGB16, false},   {kPixelTypeRGB24, false}, {kPixelTypeARGB32, false},
               {kPixelTypeARGB32, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.transparent ? " transparent" : ""));
    GrObjectHandle image = Own(natobj::Image(c.type, c.transparent));
    auto* r = OBJ_Rec<GrRasterObject>(image);
    r->quality = 80;
    // Scaled in the drawing: its size is its own, not its pixels'.
    r->box.maxX = 7.123f;
    r->box.maxY = 1.5f;
    if (c.type == kPixelTypeBilevel) {
      CT_SetEntryColor(PM_GetColorTable(r->pixmap), 1, ColorQuad{0, 0, 200, 0});  // red, not black
    }
    GrObjectHandle back = ReadOk(Write({image}));
    ASSERT_EQ(OBJ_Type(back), GROBJ_RASTER);
    const auto* b = OBJ_Rec<GrRasterObject>(back);
    EXPECT_EQ(b->quality, 80);
    EXPECT_EQ(b->box.maxX, 7.123f);
    EXPECT_EQ(b->box.maxY, 1.5f);
    EXPECT_EQ(std::memcmp(&b->position, &r->position, 12), 0);
    const PixMapRecord* p = PM_Record(r->pixmap);
    const PixMapRecord* q = PM_Record(b->pixmap);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->pixelType, p->pixelType);
    EXPECT_EQ(q->transparency, p->transparency);
    const int32_t width = 8 * p->pixelSize;
    for (int32_t y = 0; y < 4; ++y) {
      const uint8_t* a = PM_GetPixMapBits(r->pixmap) + y * p->rowBytes;
      const uint8_t* z = PM_GetPixMapBits(b->pixmap) + y * q->rowBytes;
      EXPECT_EQ(std::memcmp(a, z, static_cast<size_t>(width / 8)), 0) << "row " << y;
    }
    if (p->colorTable) {
      ASSERT_NE(q->colorTable, nullptr);
      for (int32_t i = 0; i < CT_GetCount(p->colorTable); ++i) {
        ColorQuad x{}, y{};
        CT_GetEntryColor(p->colorTable, i, &x);
        CT_GetEntryColor(q->colorTable, i, &y);
        EXPECT_EQ(std::memcmp(&x, &y, 4), 0) << "entry " << i;
      }
    }
  }
}

TEST_F(Objects, ImageRecordsOfOlderFiles) {
  // PNG-coded pixels with white made transparent; before 1792 no
  // intensity (100).
  PixMap pm = nullptr;
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeRGB24, Rect{0, 0, 2, 2}, 0), 0);
  PM_GetPixMapBits(pm)[0] = 0;  // the first pixel not white
  Handle png = nullptr;
  int32_t length = 0;
  ASSERT_EQ(PNG_EncodePixmapToMemory(pm, &png, &length), 0);
  PM_DisposePixMap(&pm);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto* data = static_cast<const uint8_t*>(SL_HandleData(png));
  const std::vector<uint8_t> pngBytes(data, data + length);
  SL_DisposeHandle(png);
  GrObjectHandle list = ReadOk(Stream([&](W& w) {
    natfix::RasterHead(w, 1536, 4, {1, 2, 0}, 2, 2, 72, 72, kPixelTypeARGB32, 0x102);
    w.raw(signature).raw(pngBytes);
    natfix::PolylineHead(w, 0xF902, 5, 1, {0, 0});
    natfix::Point(w, {1, 1}, false);
  }), 1536);
  ASSERT_EQ(Count(list), 2);
  const auto* r = OBJ_Rec<GrRasterObject>(list);
  EXPECT_EQ(r->quality, 100);
  EXPECT_FLOAT_EQ(r->box.maxX, 2 * 25.4f / 72);
  const uint8_t* bits = PM_GetPixMapBits(r->pixmap);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(PM_GetTransparency(r->pixmap), kPMTransparencyPerPixel);
  EXPECT_EQ(bits[0], 0);    // the first pixel stays opaque
  EXPECT_EQ(bits[4], 255);  // the white one is transparent

  // TIFF-coded pixels: a length, then TIFF data whose offsets are
  // positions in the file (a 2 x 2 grey image, black-is-zero, written here
  // entry by entry); the record's depth asks for an 8-bit grey map.
  const auto tiffImage = [](uint32_t claimedLength) {
    return Stream([&](W& w) {
      natfix::RasterHead(w, 2594, 4, {1, 2, 0}, 2, 2, 72, 72, kPixelTypeGray, 1);
      const uint32_t at = static_cast<uint32_t>(w.b.size()) + 4;  // where the TIFF data starts
      const uint32_t ifd = at + 8, pixels = ifd + 2 + 8 * 12 + 4;
      w.u32(claimedLength ? claimedLength : pixels + 4 - at);
      w.u8('M').u8('M').u16(42).u32(ifd);
      w.u16(8);
      const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        w.u16(tag).u16(type).u32(1);
        if (type == 3) w.u16(static_cast<uint16_t>(value)).u16(0);
        else w.u32(value);
      };
      entry(256, 3, 2);       // width
      entry(257, 3, 2);       // height
      entry(258, 3, 8);       // bits a sample
      entry(259, 3, 1);       // no compression
      entry(262, 3, 1);       // black is zero
      entry(273, 4, pixels);  // the strip, where it stands in the file
      entry(278, 3, 2);       // rows a strip
      entry(279, 4, 4);       // its bytes
      w.u32(0);               // no next image
      w.u8(0).u8(255).u8(255).u8(0);
      natfix::PolylineHead(w, 0xF902, 5, 1, {0, 0});
      natfix::Point(w, {1, 1}, false);
    });
  };
  GrObjectHandle tiffList = ReadOk(tiffImage(0));
  ASSERT_EQ(Count(tiffList), 2);  // the polyline after it is read where it stands
  const auto* t = OBJ_Rec<GrRasterObject>(tiffList);
  ASSERT_NE(t->pixmap, nullptr);
  EXPECT_EQ(PM_GetPixelType(t->pixmap), kPixelTypeGray);
  const uint8_t* grey = PM_GetPixMapBits(t->pixmap);
  const int32_t row = PM_GetRowBytes(t->pixmap);
  // The map's grey runs the other way (0 white): black pixels are 255.
  EXPECT_EQ((std::array<int, 4>{grey[0], grey[1], grey[row], grey[row + 1]}), (std::array<int, 4>{255, 0, 0, 255}));
  // Data said to run past the end of the file: the file ends inside the
  // record, so the half-made image goes and nothing after it is read.
  int status = -1;
  EXPECT_EQ(Read(tiffImage(100000), 2594, &status), nullptr);
  EXPECT_EQ(status, 0);
}

// ---- callouts ------------------------------------------------------------------------------------------

TEST_F(Objects, CalloutsStoreWhatDepartsFromTheirStyle) {
  GrObjectHandle c = Own(natobj::Callout(doc_));
  const auto bytes = Write({c});
  GrObjectHandle back = ReadOk(bytes);
  ASSERT_EQ(OBJ_Type(back), GROBJ_CALLOUT);
  const auto* a = OBJ_Rec<GrCalloutObject>(c);
  const auto* b = OBJ_Rec<GrCalloutObject>(back);
  EXPECT_EQ(b->shapeKind, 4);
  EXPECT_FLOAT_EQ(b->shapeWidth, 12);
  EXPECT_EQ(b->shapeHeight, kCalloutAsStyleF);
  EXPECT_FLOAT_EQ(b->margin, 1.5f);
  EXPECT_EQ(std::u16string(b->prefix), u"(");
  EXPECT_EQ(b->suffix[0], kCalloutAsStyle);
  EXPECT_EQ(std::memcmp(&b->leaderPen, &a->leaderPen, 12), 0);
  EXPECT_EQ(b->start, a->start);
  EXPECT_EQ(b->labelFlags, a->labelFlags);
  ASSERT_NE(FindCalloutText(back), nullptr);
  ASSERT_NE(FindCalloutLeader(back), nullptr);

  // From the format's bytes: texts keep 63 characters; the two values of
  // 2565 exist only from then on; a leader with the style's keys leaves
  // them "as the style".
  natfix::CalloutSpec spec;
  spec.id = 3;
  spec.extra2565[1] = 5;
  spec.values[0] = 9;
  spec.first = std::u16string(100, u'x');
  const auto leader = [](W& w) {
    natfix::Key(w, 0xFE01, 3);  // the keys of the style's leader
    natfix::Key(w, 0xFE03, 1);
    natfix::PolylineHead(w, 0xF902, 4, 1, {0, 0});
    natfix::Point(w, {5, 5}, false);
    natfix::End(w);
  };
  for (uint32_t version : {2565u, 2564u}) {
    SCOPED_TRACE(version);
    GrObjectHandle o = ReadOk(Stream([&](W& w) {
      natfix::Callout(w, spec, version, false);
      leader(w);
    }), version);
    ASSERT_EQ(OBJ_Type(o), GROBJ_CALLOUT);
    const auto* r = OBJ_Rec<GrCalloutObject>(o);
    EXPECT_EQ(std::char_traits<char16_t>::length(r->prefix), 63u);
    EXPECT_EQ(r->start, version >= 2565 ? 5 : kCalloutAsStyle);
    EXPECT_EQ(r->extraSetting, 9);
    EXPECT_EQ(r->leaderPen, kCalloutAsStyle);  // the leader has the style's keys
    EXPECT_EQ(r->leaderShadow, kCalloutAsStyle);
  }
}

}  // namespace

// Sub-objects of paths, ellipses and Bezier paths (kept in the owner's side
// record) and members of groups and callouts (kept in their records) come
// back with their owner, in order, and are written again as they were read.
TEST_F(Objects, ChildrenComeBackWithEveryKindOfOwner) {
  const FloatPoint3D a{0, 0, 0}, b{10, 5, 0}, c{3, 4, 0};
  const FloatPoint3D corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const struct {
    const char* name;
    GrObjectHandle (*make)(const FloatPoint3D*, const FloatPoint3D*);
    bool sub;
  } cases[] = {
      {"rectangle", [](const FloatPoint3D* cs, const FloatPoint3D*) { return NewRectangleObject(cs, 1, kNoKey); }, true},
      {"polygon", [](const FloatPoint3D*, const FloatPoint3D* p) { return NewRegularPolygonObject(p, 5, nullptr, 1, kNoKey, 4, 90, 0); }, true},
      {"ellipse", [](const FloatPoint3D*, const FloatPoint3D* p) { return NewEllipseObject(nullptr, p, 1, kNoKey, 4, 90, 0, 0, 360); }, true},
      {"Bezier", [](const FloatPoint3D*, const FloatPoint3D* p) { return NewBezierObject(p, 0, p, p, p, nullptr, kBezierDecide); }, true},
      {"group", [](const FloatPoint3D*, const FloatPoint3D*) { return NewGroupObject(); }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GrObjectHandle owner = Own(k.make(corners, &c));
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(AddChildren(owner, NewLineObject(&a, &b, nullptr), false), 0);
    ASSERT_EQ(AddChildren(owner, NewLineObject(&b, &c, nullptr), false), 0);
    if (k.sub) OBJ_Header(owner)->subObjects = 1;
    RecomputeObjectBounds(owner);
    const auto bytes = Write({owner});
    GrObjectHandle back = ReadOk(bytes);
    ASSERT_EQ(OBJ_Type(back), OBJ_Type(owner));
    EXPECT_EQ(OBJ_PointCount(back), OBJ_PointCount(owner));
    EXPECT_EQ(OBJ_Header(back)->subObjects, OBJ_Header(owner)->subObjects);
    ASSERT_EQ(Count(OBJ_FirstChild(back)), 2);
    for (GrObjectHandle o = OBJ_FirstChild(back); o; o = OBJ_Header(o)->next) EXPECT_EQ(OBJ_Header(o)->parent, back);
    EXPECT_EQ(OBJ_PathEnd(Nth(OBJ_FirstChild(back), 1), 0).y, 4);
    EXPECT_EQ(Write({back}), bytes);
  }
}
