// oldtagged.cpp: the tagged format of release 2 (oldformats.h).
//
// From offset 1024 the file is a run of chunks: a four-letter tag, an i16
// value (the point count of object chunks) and the tag's payload. Lists are
// read front first and reversed at the end, so that every list of the new
// tree is in file order. A tag that is not known, or a payload that cannot
// be read, is skipped by scanning forward for the next known tag.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativefields.h"
#include "engine/native/oldbytes.h"
#include "engine/native/oldformats.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Packs the first letter into the top byte, so Tag("RECT") is 0x52454354 and compares equal to the
// four file bytes read big-endian. The parameter takes arrays of five chars only, so a tag of
// another length does not compile.
constexpr uint32_t Tag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint8_t(t[3]);
}

// The tags a re-synchronisation stops at (the layer tags are not among them).
constexpr uint32_t kResyncTags[] = {
    Tag("MEND"), Tag("POLY"), Tag("RECT"), Tag("TEXT"), Tag("LEND"), Tag("LINE"), Tag("LOST"),
    Tag("MAST"), Tag("MARK"), Tag("LAYL"), Tag("GEND"), Tag("GRST"), Tag("IGEW"), Tag("LAYE"),
    Tag("AGEW"), Tag("BEZI"), Tag("DOKU"), Tag("ELLI"), Tag("FOST"), Tag("FEND")};

constexpr int32_t kTaggedStart = 1024;
// Read as an i16 this is -256, so it cannot collide with a grey percentage of 0 to 100. SetFill
// clears the fill for it, and the text reader turns it into kNoColorSpec.
constexpr uint16_t kNoFillWord = 0xFF00;
// Nine extended reals of 12 bytes each: 9 * 12 = 108.
constexpr int32_t kMatrixBytes = 108;
constexpr int32_t kPathBytes = 256;
// The two sizes differ because a stored record has a 2-byte id and three bytes that are not
// copied, while the table form widens the id to 4 bytes: 330 - 3 - 1 + 2 = 328 with the pad byte
// before the font kind counted.
constexpr int32_t kFontChunkRecord = 330;
constexpr int32_t kFontRecord = 328;

// One instance is shared by the whole recursion. The version decides whether attribute blocks
// carry an id, and depth is raised and lowered only by ReadNested.
struct TaggedState {
  DocumentRecord* doc;  // null: numbers map to 1
  FileRecord* file;
  uint32_t version;
  int32_t depth;
};

// The values hold until ReadObjectChunk overwrites them from the file. Only id can keep its
// default after a good read, since files below version 609 do not store it.
struct Attributes {
  int32_t id = 0;
  uint8_t editLock = 0;
  uint8_t subObject = 0;
  uint8_t cap = 1;
  uint8_t join = 0;
  int16_t miter = 4;
  uint16_t fillWord = kNoFillWord;
};

// A solid grey: the colour with id 2 (black) at word / 100.
ColorSpec GreyOfWord(int16_t word) { return ColorSpec{{0, 0, 0, 1}, kColorKeyBlack, word / 100.0f}; }

// ---- numbers into the document's tables ---------------------------------------------------------

int32_t MapOldPenNumber(DocumentRecord* doc, int16_t n) {
  if (n == kNoKey) return kNoKey;
  if (!doc) return 1;
  if (FindPenByKey(&doc->tables, n) >= 0) return n;
  if (n <= 0) return 1;
  PenEntry e{};
  e.key = n;
  std::u16string name = u"Pen_";
  for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
  // The terminator is not copied; it comes from the zeroed entry. The longest name is "Pen_32767",
  // nine characters.
  std::char_traits<char16_t>::copy(e.name, name.c_str(), name.size());
  e.width = 0.13f;
  e.color = ColorSpec{{0, 0, 0, 1}, kColorKeyBlack, 1.0f};
  e.lineStyle = 1;
  e.shadow = kNoKey;
  e.partner = 1;
  e.display[0] = 128;
  e.display[1] = 128;
  e.display[2] = 255;
  if (!AddPenEntry(&doc->tables, &e)) return 1;
  ClearTableCountCache();
  return n;
}

// Numbers 1 to 6 have fixed counterparts; the rest move up by ten, so 7 becomes key 17. A key that
// is not in the table yet is added as a plain style with scale 1.
int32_t MapOldLineStyleNumber(DocumentRecord* doc, int16_t n) {
  switch (n) {
    case 1:
    case 2:
    case 3: return n;
    case 4: return 7;
    case 5: return 8;
    case 6: return 10;
    default: break;
  }
  // Widened before the addition, so that 32767 gives 32777 instead of overflowing an i16. The
  // result can be zero or negative, as -10 gives 0, which the next line turns into style 1.
  const int32_t key = int32_t{n} + 10;
  if (!doc || key <= 0 || key >= kKeyLimit) return 1;
  if (FindLineStyleByKey(&doc->tables, key) >= 0) return key;
  LineStyleEntry e{};
  e.key = key;
  std::u16string name = u"Style_";
  for (char c : std::to_string(key)) name += static_cast<char16_t>(c);
  std::char_traits<char16_t>::copy(e.name, name.c_str(), name.size());
  e.startEnd = 1;
  e.endEnd = 1;
  e.scale = 1.0f;
  e.kind = 0;
  if (!AddLineStyleEntry(&doc->tables, &e)) return 1;
  ClearTableCountCache();
  return key;
}

// Works like the pen mapping, with -32768 as the stored mark for "no shadow". A missing positive
// number gets an entry of width 0 in white under its own key.
int32_t MapOldShadowNumber(DocumentRecord* doc, int16_t n) {
  if (n == -32768) return kNoKey;
  if (!doc) return 1;
  if (FindShadowByKey(&doc->tables, n) >= 0) return n;
  if (n <= 0) return 1;
  ShadowEntry e{};
  e.key = n;
  std::u16string name = u"Shadow_";
  for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
  std::char_traits<char16_t>::copy(e.name, name.c_str(), name.size());
  e.width = 0;
  e.color = ColorSpec{{0, 0, 0, 0}, kColorKeyWhite, 1.0f};
  e.startClass = 1;
  e.endClass = 1;
  if (!AddShadowEntry(&doc->tables, &e)) return 1;
  ClearTableCountCache();
  return n;
}

// All three numbers are read before any is mapped, so a triple cut off by the end of the file adds
// nothing to the tables. The plain style returned then is only a filler; callers notice the
// failure through in.ok().
SegmentStyle ReadTriple(NatIn& in, DocumentRecord* doc) {
  int16_t pen = 0, lineStyle = 0, shadow = 0;
  in.i16(pen);
  in.i16(lineStyle);
  in.i16(shadow);
  if (!in.ok()) return SegmentStyle{1, 1, kNoKey};
  return SegmentStyle{MapOldPenNumber(doc, pen), MapOldLineStyleNumber(doc, lineStyle), MapOldShadowNumber(doc, shadow)};
}

// Only x and y are stored, 8 bytes in all; z keeps the zero of the initialiser.
FloatPoint3D ReadPoint(NatIn& in) {
  FloatPoint3D p{};
  in.real(p.x);
  in.real(p.y);
  return p;
}

// ---- object payloads --------------------------------------------------------------------------

// A count of records of `bytes` each that the rest of the file holds.
bool CountFits(NatIn& in, int16_t n, int32_t bytes) {
  // A count of zero or less returns false without recording a failure in the reader. The caller
  // then returns null and ReadObjectChunk skips the chunk.
  if (n <= 0) return false;
  // The file check comes before the charge, so a count that the rest of the file cannot hold does
  // not use up the point budget. Both come before the callers allocate an object of n points.
  in.fail(NAT_CheckCount(in.file(), n, bytes));
  if (in.ok()) in.fail(IMP_ChargePoints(n));
  return in.ok();
}

// A record is two points and a style triple, 8 + 8 + 6 = 22 bytes. The path is continuous, so only
// the first record's start is used: records AB, BC, CD give the start A and the segment ends B, C,
// D.
GrObjectHandle ReadLineChunk(TaggedState* s, NatIn& in, int16_t n) {
  if (!CountFits(in, n, 22)) return nullptr;
  GrObjectHandle obj = NewObject(n, GROBJ_POLYLINE);
  if (!obj) return in.fail(kErrMemory), nullptr;
  for (int16_t i = 0; i < n && in.ok(); ++i) {
    const FloatPoint3D a = ReadPoint(in), b = ReadPoint(in);
    const SegmentStyle style = ReadTriple(in, s->doc);
    if (i == 0 && OBJ_SetPathStart(obj, a) != kNoErr) in.fail(kErrMemory);
    if (OBJ_SetPathSegment(obj, i, PathSegment{0, style, b}) != kNoErr) in.fail(kErrMemory);
  }
  // After a failure this is an object filled in part; ReadObjectChunk deletes it because in.ok()
  // is false.
  return obj;
}

// The payload has a fixed size, four points and four triples, so the chunk's value is not needed.
// All of it is read before the object is made, and a short payload has nothing to clean up.
GrObjectHandle ReadRectChunk(TaggedState* s, NatIn& in) {
  FloatPoint3D p[4];
  for (FloatPoint3D& q : p) q = ReadPoint(in);
  SegmentStyle styles[4];
  for (SegmentStyle& st : styles) st = ReadTriple(in, s->doc);
  if (!in.ok()) return nullptr;
  GrObjectHandle obj = NewObject(4, GROBJ_RECTANGLE);
  if (!obj) return in.fail(kErrMemory), nullptr;
  if (OBJ_SetPathStart(obj, p[0]) != kNoErr) {
    in.fail(kErrMemory);
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  // The corners were stored as two diagonals: P1, P3, P2, P4 go round.
  const FloatPoint3D order[4] = {p[2], p[1], p[3], p[0]};
  // The path starts at p[0] and the last segment returns there, which closes the outline.
  // styles[i] goes with the side that ends in order[i], so styles[0] draws the side from p[0] to
  // p[2].
  for (int i = 0; i < 4 && in.ok(); ++i) {
    // A style apart from the others needs memory.
    if (OBJ_SetPathSegment(obj, i, PathSegment{0, styles[i], order[i]}) != kNoErr) in.fail(kErrMemory);
  }
  if (!in.ok()) {
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  const FloatPoint3D centre{(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4, 0};
  // The centre is not stored for rectangles, so it is the mean of the corners: (0,0), (4,2),
  // (0,2), (4,0) give (2,1). It goes into the tail behind the points.
  std::memcpy(OBJ_PointTail(obj), &centre, sizeof(centre));
  return obj;
}

// Centre and start stand before the records, so they must be read before CountFits measures n
// records of 8 + 6 = 14 bytes against what is left. Unlike a rectangle, a polygon takes its centre
// from the file.
GrObjectHandle ReadPolyChunk(TaggedState* s, NatIn& in, int16_t n) {
  const FloatPoint3D centre = ReadPoint(in), start = ReadPoint(in);
  if (!in.ok() || !CountFits(in, n, 14)) return nullptr;
  GrObjectHandle obj = NewObject(n, GROBJ_POLYGON);
  if (!obj) return in.fail(kErrMemory), nullptr;
  // A start the compact points cannot hold needs memory for float points.
  if (OBJ_SetPathStart(obj, start) != kNoErr) in.fail(kErrMemory);
  for (int16_t i = 0; i < n && in.ok(); ++i) {
    const FloatPoint3D end = ReadPoint(in);
    const SegmentStyle style = ReadTriple(in, s->doc);
    if (OBJ_SetPathSegment(obj, i, PathSegment{0, style, end}) != kNoErr) in.fail(kErrMemory);
  }
  std::memcpy(OBJ_PointTail(obj), &centre, sizeof(centre));
  return obj;
}

// Ellipses and threads: the centre and shape, the thread tail, the arcs.
GrObjectHandle ReadElliChunk(TaggedState* s, NatIn& in, int16_t n, int16_t type) {
  const FloatPoint3D centre = ReadPoint(in);
  float shape[3] = {0, 0, 0};
  // The three values are rotation, tilt and radius, in that order. Threads store two more, length
  // and pitch, ahead of the arc records; skipping them would shift every arc.
  in.reals(shape, 3);
  float tail[2] = {0, 0};
  if (type != GROBJ_ELLIPSE) in.reals(tail, 2);
  // An arc record is two angles and a style triple: 4 + 4 + 6 = 14 bytes.
  if (!in.ok() || !CountFits(in, n, 14)) return nullptr;
  GrObjectHandle obj = NewObject(n, type);
  if (!obj) return in.fail(kErrMemory), nullptr;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  e->centre = centre;
  e->rotation = static_cast<float>(GEO_NormalizeDegrees(shape[0]));
  // The writers of that time stored the isometric angle rounded to 35.
  e->tilt = shape[1] == 35.0f ? 35.26439f : shape[1];
  e->radius = shape[2];
  for (int16_t i = 0; i < n && in.ok(); ++i) {
    float angles[2] = {0, 0};
    in.reals(angles, 2);
    const SegmentStyle style = ReadTriple(in, s->doc);
    if (OBJ_SetSegStyle(obj, i, style) != kNoErr) {
      DeleteObject(&obj, nullptr, false);
      return in.fail(kErrMemory), nullptr;
    }
    if (OBJ_SetArcAngles(obj, i, static_cast<float>(GEO_NormalizeDegrees(angles[0])),
                         static_cast<float>(GEO_NormalizeDegrees(angles[1]))) != kNoErr) {
      DeleteObject(&obj, nullptr, false);
      return in.fail(kErrMemory), nullptr;
    }
  }
  if (type != GROBJ_ELLIPSE) {
    // The half thread's longer tail keeps its further words zero.
    auto* t = static_cast<GrThreadTail*>(GetObjectPointAddress(obj, n));
    t->axisEnd = FloatPoint3D{0, 0, 0};
    t->length = tail[0];
    t->pitch = tail[1];
  }
  // Only done for a complete object; one cut short is deleted by ReadObjectChunk anyway.
  if (in.ok()) RecomputeEllipseGeometry(obj);
  return obj;
}

// Bezier paths. A first node without a pen fills the path with the grey
// its line-style number names.
GrObjectHandle ReadBeziChunk(TaggedState* s, NatIn& in, int16_t n, bool* ownFill) {
  // A node record is eight reals and five i16 values: 32 + 10 = 42 bytes.
  if (!CountFits(in, n, 42)) return nullptr;
  GrObjectHandle obj = NewObject(n, GROBJ_BEZIER);
  if (!obj) return in.fail(kErrMemory), nullptr;
  auto* b = OBJ_Rec<GrBezierObject>(obj);
  for (int16_t i = 0; i < n && in.ok(); ++i) {
    float p[8];
    in.reals(p, 8);
    int16_t startKind = 0, kind = 0, pen = 0, lineStyle = 0, shadow = 0;
    in.i16(startKind);
    in.i16(kind);
    in.i16(pen);
    in.i16(lineStyle);
    in.i16(shadow);
    if (!in.ok()) break;
    SegmentStyle style{};
    // For a node without a pen the line-style number is no style, so it must not reach
    // MapOldLineStyleNumber, which could add an entry for it. The style is set to 1 instead.
    if (pen == -1) {
      style = SegmentStyle{kNoKey, 1, MapOldShadowNumber(s->doc, shadow)};
      if (i == 0) {
        // The grey is stored negated: a line-style number of -50 gives the word 50 and a colour at
        // 0.5. *ownFill is set with it, so that ReadObjectChunk does not replace this fill by the
        // one from the attribute block.
        const ColorSpec grey = GreyOfWord(static_cast<int16_t>(-lineStyle));
        if (FillSpec* f = OBJ_FillForWrite(obj)) {
          SetFillSpecSolid(f, &grey);
          *ownFill = true;
        }
      }
    } else {
      style = SegmentStyle{MapOldPenNumber(s->doc, pen), MapOldLineStyleNumber(s->doc, lineStyle),
                           MapOldShadowNumber(s->doc, shadow)};
    }
    // Fetched again in each turn, because a pointer taken earlier need not hold after
    // OBJ_FillForWrite has worked on the object.
    b = OBJ_Rec<GrBezierObject>(obj);
    if (i == 0) {
      b->start = FloatPoint3D{p[0], p[1], 0};
      b->startKind = startKind;
    }
    // The stored order of the points differs from the node's: p[2], p[3] go into the node's third
    // point, p[4] to p[7] into the first two. p[0], p[1] serve as the path's start in the first
    // record and are ignored in the others.
    static_cast<BezierNode*>(GetObjectPoints(obj))[i] =
        BezierNode{0, style, {p[4], p[5], 0}, {p[6], p[7], 0}, {p[2], p[3], 0}, kind};
  }
  return obj;
}

int16_t ReadI16(NatIn& in) {
  int16_t v = 0;
  in.i16(v);
  return v;
}

// The bytes of a stored text or table of `n` bytes, checked against the file.
bool ReadBytes(NatIn& in, std::vector<uint8_t>* out, int64_t n) {
  // The size is checked against the file before the buffer grows, so a damaged length does not
  // cause a huge allocation. The largest run table asked for is 32767 * 20 + 2 = 655342 bytes,
  // well within the int32 cast.
  if (n < 0) return in.fail(kErrBadFile), false;
  in.fail(NAT_CheckCount(in.file(), n, 1));
  if (!in.ok()) return false;
  out->resize(static_cast<size_t>(n));
  in.fail(OS_ReadBytes(in.file(), out->data(), static_cast<int32_t>(n)));
  return in.ok();
}

// One 12-byte extended real of the writers of that time, big-endian: sign
// and 15-bit exponent (bias 16383), two unused bytes, then a 64-bit
// mantissa whose top bit is the integer bit. NaNs and infinities give 0.
double ExtendedReal(const uint8_t* b) {
  const int exponent = ((b[0] & 0x7F) << 8) | b[1];
  uint64_t mantissa = 0;
  for (int k = 0; k < 8; ++k) mantissa = mantissa << 8 | b[4 + k];
  if (exponent == 0x7FFF || mantissa == 0) return 0;
  // The extra 63 moves the binary point behind the mantissa's top bit. For 1.0 the exponent is
  // 16383 and the mantissa 2^63, so the result is 2^63 * 2^-63 = 1; exponent 16384 with the same
  // mantissa gives 2.
  const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (b[0] & 0x80) ? -v : v;
}

// The stored 3x3 transformation of a text, rows first. Its linear part
// turns, scales and slants the text about its position; the translation is
// the position, which the record holds already.
Matrix3 StoredTextMatrix(const uint8_t* bytes) {
  Matrix3 m{};
  for (int i = 0; i < 9; ++i) m.m[i] = ExtendedReal(bytes + 12 * i);
  // Cells 2 and 5 hold the translation and 6 to 8 the last row. Clearing them leaves only the
  // linear part in cells 0, 1, 3 and 4, so the position is not applied twice.
  m.m[2] = m.m[5] = m.m[6] = m.m[7] = 0;
  m.m[8] = 1;
  // A matrix that maps everything onto a line would make the text vanish.
  if (std::fabs(m.m[0] * m.m[4] - m.m[1] * m.m[3]) < 1e-9) return Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  return m;
}

// The fixed fields come first, then three optional blocks in this order: the matrix if its flag is
// set, the text bytes, the style runs. All are read before anything is created, so a short file
// leaves nothing to undo up to that point.
GrObjectHandle ReadTextChunk(TaggedState* s, NatIn& in) {
  OldTextFields f{};
  f.position = ReadPoint(in);
  const int16_t matrixFlag = ReadI16(in);
  float rotation = 0;
  in.real(rotation);
  int32_t length = 0;
  in.i32(length);
  f.hAlign = ReadI16(in);
  f.vAlign = ReadI16(in);
  f.width = ReadI16(in);
  in.real(f.textValue);
  const int16_t runText = ReadI16(in), runSecond = ReadI16(in);
  in.real(f.frameLineWidth);
  const int16_t frameOutline = ReadI16(in), frameFill = ReadI16(in);
  in.u8(f.frameKind);
  in.u8(f.frameFollowsBox);
  in.real(f.frameWidth);
  in.real(f.frameHeight);
  const int16_t runCount = ReadI16(in);
  if (!in.ok()) return nullptr;
  Matrix3 m{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  if (matrixFlag != 0) {
    std::vector<uint8_t> stored;
    if (ReadBytes(in, &stored, kMatrixBytes)) m = StoredTextMatrix(stored.data());
  }
  std::vector<uint8_t> text, runs;
  if (length > 0) ReadBytes(in, &text, length);
  // The table takes 20 bytes per run and 2 more, so two runs need 42 bytes. A negative count makes
  // the size negative, as -1 gives -18, and ReadBytes rejects it as a bad file.
  if (runCount != 0) ReadBytes(in, &runs, int64_t{runCount} * 20 + 2);
  // A text without characters yields no object even when its fields were read well;
  // ReadObjectChunk then moves on to the next known tag.
  if (!in.ok() || length <= 0) return nullptr;
  auto grey = [](int16_t word) { return static_cast<uint16_t>(word) == kNoFillWord ? kNoColorSpec : GreyOfWord(word); };
  f.runs.text = grey(runText);
  f.runs.second = grey(runSecond);
  f.frameOutline = grey(frameOutline);
  f.frameFill = grey(frameFill);
  // The text's transformation: the stored one (else the identity), turned
  // by the rotation.
  if (std::fabs(rotation) > 0.0001f) MTX_Rotate3(rotation * M_PI / 180.0, &m);
  // The target has 16 cells but the matrix fills only the first nine, so the rest are set to zero
  // first.
  for (int i = 0; i < 16; ++i) f.matrix[i] = 0;
  for (int i = 0; i < 9; ++i) f.matrix[i] = m.m[i];
  f.box = FloatBounds{0, 0, 0, 0};
  Handle runTable = nullptr;
  if (!runs.empty()) {
    if (CopyOldStyleRuns(&runTable, runs.data(), static_cast<int32_t>(runs.size())) != kNoErr) return nullptr;
    SwapOldStyleRuns(runTable);
  }
  GrObjectHandle obj = nullptr;
  const int st = NewOldTextObject(f, s->doc, text.data(), length, runTable, &obj);
  // The run table belongs to this function and is released whether or not the text object was
  // made, so the object must not hold on to this handle.
  SL_DisposeHandle(runTable);
  if (st != kNoErr) in.fail(st);
  return obj;
}

// A placed document: a group named after its file, showing it.
GrObjectHandle ReadDokuChunk(TaggedState* s, NatIn& in) {
  in.fail(OS_SetFilePos(in.file(), 8, kFilePosRelative));  // the point
  const int16_t matrixFlag = ReadI16(in);
  // Steps over 18 bytes, the same run of fields that a text chunk has between its matrix flag and
  // its frame data, here unused.
  in.fail(OS_SetFilePos(in.file(), 4 + 2 + 4 + 4 + 2 + 2, kFilePosRelative));
  if (matrixFlag != 0) in.fail(OS_SetFilePos(in.file(), kMatrixBytes, kFilePosRelative));
  ReadI16(in);
  uint8_t path[kPathBytes];
  if (in.ok()) in.fail(OS_ReadBytes(in.file(), path, kPathBytes));
  if (!in.ok()) return nullptr;
  // One unit longer than the stored path, so a path that fills all 256 bytes still has room for a
  // terminator.
  char16_t name[kPathBytes + 1] = {};
  OldTextToUnicode(path, kPathBytes, name, kPathBytes + 1);
  // Turns colon-separated paths into backslash ones: "Disk:Plans:House" becomes
  // "Disk\Plans\House". This must happen before the name is used for both the group and the file
  // record.
  for (int i = 0; i < kPathBytes && name[i]; ++i)
    if (name[i] == u':') name[i] = u'\\';
  GrObjectHandle group = NewGroupObject();
  Handle* slot = group ? OBJ_ExtraSlot(group, kObjInfo) : nullptr;
  // From here each step runs only if the one before succeeded, so a single check at the end
  // handles the clean-up.
  int st = slot ? NewObjectInfoWithAutoId(slot, OBJ_Header(group)->id) : kErrMemory;
  if (st == kNoErr) st = SetObjectInfoName(OBJ_Info(group), name);
  if (st == kNoErr) {
    SetContainerFlags(group, kContainerLinkedFile);
    FileRecord ref{};
    OS_InitFileRecord(name, &ref);
    int32_t key = 0;
    st = FindOrAddFileReference(&key, &ref, s->doc, kFormat3DViewing);
    if (st == kNoErr) st = AttachModelViewState(group, key);
  }
  if (st != kNoErr) {
    if (group) DeleteObject(&group, nullptr, false);
    // Whatever the cause, the failure is reported as kErrMemory. ReadObjectChunk therefore ends
    // the whole read instead of skipping the chunk.
    in.fail(kErrMemory);
    return nullptr;
  }
  return group;
}

// Reads only the layer's own record. Its objects follow as a nested list, which ReadChunkList
// reads and adds to the layer.
GrObjectHandle ReadLayerChunk(NatIn& in) {
  uint8_t name[32];
  in.fail(OS_ReadBytes(in.file(), name, 32));
  uint16_t color[3];
  for (uint16_t& c : color) in.u16(c);
  // Three stored values without a use here; they are read to keep the position right for the
  // flags.
  for (int i = 0; i < 3; ++i) ReadI16(in);
  uint8_t flags[4] = {};
  for (uint8_t& f : flags) in.u8(f);
  const int16_t active = ReadI16(in);
  const int16_t kind = ReadI16(in);
  if (!in.ok()) return nullptr;
  GrObjectHandle layer = OLD_NewLayer(name, color);
  if (!layer) return in.fail(kErrMemory), nullptr;
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  l->visible = flags[0];
  l->locked = flags[1];
  l->printable = flags[2];
  l->exportable = flags[3];
  l->active = static_cast<uint8_t>(active);
  l->kind = kind;
  return layer;
}

// The font chunk: its records in the 328-byte form of the binary formats.
int ReadFontChunk(TaggedState* s, NatIn& in) {
  int32_t count = 0;
  // The count is checked against the stored size of 330 bytes, not the 328 of the table built from
  // it.
  in.count(count, kFontChunkRecord);
  if (!in.ok()) return in.status();
  if (count == 0) return kNoErr;
  Handle table = nullptr;
  if (SL_NewHandle(count * kFontRecord, &table, true) != kNoErr) return kErrMemory;
  auto* out = static_cast<uint8_t*>(SL_HandleData(table));
  for (int32_t i = 0; i < count && in.ok(); ++i) {
    uint8_t r[kFontChunkRecord];
    in.fail(OS_ReadBytes(in.file(), r, kFontChunkRecord));
    uint8_t* f = out + static_cast<size_t>(i) * kFontRecord;
    const int16_t id = static_cast<int16_t>(OLD_BE16(r + 64));
    // Widened through int32_t so that the sign is kept: id -2 is written as FF FF FF FE, high byte
    // first.
    const uint32_t wide = static_cast<uint32_t>(static_cast<int32_t>(id));
    f[0] = uint8_t(wide >> 24), f[1] = uint8_t(wide >> 16), f[2] = uint8_t(wide >> 8), f[3] = uint8_t(wide);
    std::memcpy(f + 4, r, 64);             // face name
    std::memcpy(f + 68, r + 68, 64);       // PostScript name
    std::memcpy(f + 132, r + 134, 64);     // bold
    std::memcpy(f + 196, r + 200, 64);     // italic
    std::memcpy(f + 260, r + 266, 64);     // bold italic
    f[324] = r[67];                        // font kind
    f[325] = r[132];                       // bold present
    f[326] = r[198];                       // italic present
    f[327] = r[264];                       // bold italic present
  }
  int st = in.status();
  // The table is handed over only if every record was read, so a font list cut short changes
  // nothing in the document.
  if (st == kNoErr && s->doc) ReadOldFontTable(table, s->doc);
  SL_DisposeHandle(table);
  return st;
}

// ---- the chunk lists --------------------------------------------------------------------------

int ResyncChunks(FileRecord* file) {
  int32_t at = 0;
  int st = OS_GetFilePos(file, &at);
  if (st != kNoErr) return st;
  for (;; ++at) {
    uint8_t b[4];
    st = OS_ReadBytesAt(at, file, b, 4);
    if (st == kErrEndOfData) return kNoErr;
    if (st != kNoErr) return st;
    const uint32_t tag = OLD_BE32(b);
    for (uint32_t known : kResyncTags)
      if (tag == known) return OS_SetFilePos(file, at, kFilePosFromStart);
  }
}

// Declared ahead because ReadNested and ReadChunkList call each other.
int ReadChunkList(TaggedState* s, GrObjectHandle* list, GrObjectHandle parent);

void SetFill(GrObjectHandle obj, uint16_t word) {
  // Objects without a draw header have no fill to set or clear.
  if (!OBJ_Draw(obj)) return;
  if (word == kNoFillWord) {
    OBJ_ClearFill(obj);
  } else if (FillSpec* f = OBJ_FillForWrite(obj)) {  // else read unfilled: no memory
    const ColorSpec grey = GreyOfWord(static_cast<int16_t>(word));
    SetFillSpecSolid(f, &grey);
  }
}

// Reads the attribute block and payload of an object chunk and puts the
// object at the front of the list. A payload that cannot be read is
// skipped; *out is null then.
int ReadObjectChunk(TaggedState* s, GrObjectHandle* list, GrObjectHandle* out, int16_t type, uint32_t tag,
                    int16_t value, GrObjectHandle parent) {
  *out = nullptr;
  NatIn in(s->file, false);
  Attributes a;
  // Older files go straight to the edit lock. Reading an id there would take four bytes of the
  // following fields and shift the whole payload.
  if (s->version >= 609) in.i32(a.id);
  in.u8(a.editLock);
  in.u8(a.subObject);
  in.u8(a.cap);
  in.u8(a.join);
  in.i16(a.miter);
  in.u16(a.fillWord);
  // A failure in the attribute block ends the read, while one in the payload below is usually
  // skipped. kNoErr with a null *out therefore means "no object", and callers must test both.
  if (!in.ok()) return in.status();
  if (int st = IMP_ChargeObjects(1)) return st;
  GrObjectHandle obj = nullptr;
  bool ownFill = false;
  if (tag == Tag("LINE") || tag == Tag("MARK")) obj = ReadLineChunk(s, in, value);
  else if (tag == Tag("RECT")) obj = ReadRectChunk(s, in);
  else if (tag == Tag("POLY")) obj = ReadPolyChunk(s, in, value);
  else if (tag == Tag("ELLI") || tag == Tag("IGEW") || tag == Tag("AGEW")) obj = ReadElliChunk(s, in, value, type);
  else if (tag == Tag("BEZI")) obj = ReadBeziChunk(s, in, value, &ownFill);
  else if (tag == Tag("TEXT")) obj = ReadTextChunk(s, in);
  else if (tag == Tag("DOKU")) obj = ReadDokuChunk(s, in);
  else if (tag == Tag("LYST")) obj = ReadLayerChunk(in);
  // The one place where objects left half filled by the payload readers are deleted.
  if (obj && !in.ok()) DeleteObject(&obj, nullptr, false);
  if (!obj) {
    // Running out of memory or of the import's budget ends the read (an
    // object read in part would show a wrong shape); anything else skips
    // the chunk.
    if (in.status() == kErrMemory) return kErrMemory;
    if (int st = IMP_Status()) return st;
    return ResyncChunks(s->file);
  }
  GrObjectHeader* h = OBJ_Header(obj);
  h->id = a.id;
  // Only a placed document has object info worth keeping, namely its name. For the others it is
  // released and the slot cleared, so that nothing refers to it afterwards.
  if (tag != Tag("DOKU")) {
    DisposeObjectInfo(OBJ_Info(obj));
    OBJ_SetInfo(obj, nullptr);
  }
  h->editLock = a.editLock;
  h->subObjects = a.subObject;
  const int t = OBJ_Type(obj);
  if (t != GROBJ_GROUP && t != GROBJ_LAYER && t != GROBJ_3DGROUP) {
    if (GrDrawHeader* draw = OBJ_Draw(obj)) {
      draw->lineEnds[kLineCap] = a.cap;
      draw->lineEnds[kLineJoin] = a.join;
      // The limit must fit one byte: 10 stays 10, 300 becomes 255, and 0 or a negative value
      // becomes the default 4.
      draw->lineEnds[kLineMiter] = static_cast<uint8_t>(a.miter < 1 ? 4 : std::min<int16_t>(a.miter, 255));
      draw->lineEnds[kLineOverprint] = 0;
    }
    if (!ownFill) SetFill(obj, a.fillWord);
    OBJ_SetSelection(obj, 0);
    if (t == GROBJ_BEZIER) RemoveTrailingEndNode(&obj);
    // RemoveTrailingEndNode gets the handle by address and can leave it null. The path then simply
    // does not join the list.
    if (!obj) return kNoErr;
  }
  RecomputeObjectBounds(obj);
  OBJ_Header(obj)->parent = parent;
  // Goes to the front, which makes the newest object *list; the sub-object chunk depends on that
  // to find its owner.
  PushObject(list, obj);
  *out = obj;
  return kNoErr;
}

// Zero means "not an object chunk" and sends ReadChunkList on to its structure tags. Layers are
// left out on purpose of the list, as their chunk is followed by a nested list and is handled
// there.
int16_t ObjectTypeOfTag(uint32_t tag) {
  if (tag == Tag("LINE") || tag == Tag("MARK")) return GROBJ_POLYLINE;
  if (tag == Tag("RECT")) return GROBJ_RECTANGLE;
  if (tag == Tag("POLY")) return GROBJ_POLYGON;
  if (tag == Tag("ELLI")) return GROBJ_ELLIPSE;
  if (tag == Tag("IGEW")) return GROBJ_THREAD;
  if (tag == Tag("AGEW")) return GROBJ_HALFTHREAD;
  if (tag == Tag("BEZI")) return GROBJ_BEZIER;
  if (tag == Tag("TEXT")) return GROBJ_TEXT;
  if (tag == Tag("DOKU")) return GROBJ_GROUP;
  return 0;
}

// The end tags are not matched with the tag that opened a list: any of the five closes the
// innermost one.
bool IsEndTag(uint32_t tag) {
  return tag == Tag("LYND") || tag == Tag("GEND") || tag == Tag("MEND") || tag == Tag("LEND") || tag == Tag("FEND");
}

// Reads a nested list into *children with the nesting checked.
int ReadNested(TaggedState* s, GrObjectHandle* children, GrObjectHandle parent) {
  // The depth goes back down on success and failure alike. After a failure *children may still
  // hold the objects read so far, and the caller has to dispose of them.
  ++s->depth;
  int st = IMP_CheckNesting(s->depth);
  if (st == kNoErr) st = ReadChunkList(s, children, parent);
  --s->depth;
  return st;
}

// Runs until an end tag, the end of the file, a font chunk or an error. On an error the objects
// already in *list stay there; whoever owns the list disposes of it.
int ReadChunkList(TaggedState* s, GrObjectHandle* list, GrObjectHandle parent) {
  for (;;) {
    uint8_t head[6];
    int st = OS_ReadBytes(s->file, head, 6);
    // The end of the file closes a nested list as well, so a missing end tag does not lose the
    // objects read up to there.
    if (st == kErrEndOfData) return kNoErr;
    if (st != kNoErr) return st;
    const uint32_t tag = OLD_BE32(head);
    const int16_t value = static_cast<int16_t>(OLD_BE16(head + 4));
    int32_t pos = 0, size = 0;
    if (OS_GetFilePos(s->file, &pos) == kNoErr && OS_GetFileSize(s->file, &size) == kNoErr) {
      if (int cancelled = IMP_Progress(pos, size)) return cancelled;
    }
    if (const int16_t type = ObjectTypeOfTag(tag)) {
      GrObjectHandle obj = nullptr;
      st = ReadObjectChunk(s, list, &obj, type, tag, value, parent);
      if (st != kNoErr) return st;
    } else if (tag == Tag("GRST")) {
      GrObjectHandle group = NewGroupObject();
      if (!group) return kErrMemory;
      OBJ_Header(group)->parent = parent;
      // The group joins the list before its members are read, so a failure must unlink it again
      // before deleting it. The members are not attached yet at that point and have to be disposed
      // of separately.
      PushObject(list, group);
      GrObjectHandle members = nullptr;
      st = ReadNested(s, &members, group);
      if (st != kNoErr) {
        OBJ_DisposeList(&members);
        UnlinkObject(list, group);
        DeleteObject(&group, nullptr, false);
        return st;
      }
      if (members) {
        (void)OBJ_SetFirstChild(group, members);
        SetObjectsParent(members, group);
        RecomputeObjectBounds(group);
        OBJ_SetSelection(group, 0);
      } else {
        // A group without members is taken out again rather than kept empty.
        UnlinkObject(list, group);
        DeleteObject(&group, nullptr, false);
      }
    } else if (tag == Tag("LYST")) {
      GrObjectHandle layer = nullptr;
      st = ReadObjectChunk(s, list, &layer, GROBJ_LAYER, tag, value, parent);
      if (!layer) return st;
      GrObjectHandle objects = nullptr;
      st = ReadNested(s, &objects, layer);
      if (st != kNoErr) {
        OBJ_DisposeList(&objects);
        UnlinkObject(list, layer);
        DeleteObject(&layer, nullptr, false);
        return st;
      }
      AddToLayer(layer, objects);
    } else if (tag == Tag("MAST")) {
      // The chunk does not name its owner: it is the object read last, which stands at the front
      // of the list.
      GrObjectHandle owner = *list;
      if (owner && OBJ_Header(owner)->subObjects) {
        GrObjectHandle children = nullptr;
        st = ReadNested(s, &children, owner);
        if (st != kNoErr) {
          // A failing sub-object list is dropped; the owner stays as it was.
          OBJ_DisposeList(&children);
          // Too deep a nesting or a stopped import must end the whole read, because carrying on
          // would only run into the same limit again.
          if (st == kErrImportTooDeep || IMP_Status() != kNoErr) return st;
          children = nullptr;
        }
        if (children) {
          // A nonzero status means that the owner did not take the children, so they are released
          // here before the read ends.
          if (int kept = AddChildren(owner, children, true)) {
            OBJ_DisposeList(&children);
            return kept;
          }
          RecomputeObjectBounds(owner);
        } else if (!OBJ_FirstChild(owner)) {
          // The flag came from the attribute block; with no sub-object read it would announce
          // children that do not exist.
          OBJ_Header(owner)->subObjects = 0;
        }
      }
    } else if (tag == Tag("LOST")) {
      GrObjectHandle locked = nullptr;
      // The locked objects get the surrounding parent, not a container of their own, because they
      // end up as ordinary members of this list. The loop below marks only the list's own level,
      // not the children of its objects.
      st = ReadNested(s, &locked, parent);
      if (st != kNoErr) {
        OBJ_DisposeList(&locked);
        return st;
      }
      for (GrObjectHandle o = locked; o; o = OBJ_Header(o)->next) OBJ_Header(o)->editLock = 1;
      if (locked) AppendObjects(list, locked, OBJ_KeepParents(), true);
    } else if (tag == Tag("FOST")) {
      NatIn in(s->file, false);
      // The font chunk ends the list it stands in; what follows it at this level is not read.
      return ReadFontChunk(s, in);
    } else if (IsEndTag(tag)) {
      return kNoErr;
    } else {
      st = ResyncChunks(s->file);
      if (st != kNoErr) return st;
    }
  }
}

}  // namespace

int ReadTaggedNativeFile(DocumentRecord* doc, FileRecord* file, uint32_t version) {
  if (!doc) return kErrBadHandle;
  ObjDocumentScope scope(doc);
  TaggedState s{doc, file, version, 0};
  GrObjectHandle list = nullptr;
  int st = OS_SetFilePos(file, kTaggedStart, kFilePosFromStart);
  if (st == kNoErr) st = ReadChunkList(&s, &list, nullptr);
  if (st != kNoErr) {
    // Nothing of a file that could not be read whole stays: the document
    // keeps what it had, and the open says why it failed.
    OBJ_DisposeList(&list);
    // Memory, import limit and cancel codes reach the caller unchanged; any other failure, such as
    // a read error, becomes kErrBadFile.
    return st == kErrMemory || (st >= kErrImportFirst && st <= kErrImportLast) || st == kErrCancelled ? st
                                                                                                   : kErrBadFile;
  }
  // Must come before the list is attached to the document, while it still holds only the objects
  // of this file.
  ReverseObjectTree(&list);
  // Below version 608 the list is treated as plain objects, which go into the document's active
  // layer. From 608 on it is installed as the drawing itself, as a list of layers.
  if (version < 608) {
    if (!list) return kNoErr;
    // The active layer is preferred, then the standard layer. Only if both are missing are the
    // standard layers built, and the root is linked again because the head of the drawing may have
    // changed.
    if (!GetActiveLayer(doc)) {
      if (!GetStandardLayer(doc)) {
        doc->objects.drawing = FixStandardLayers(doc->objects.drawing);
        if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
      }
      if (GrObjectHandle standard = GetStandardLayer(doc)) SetActiveLayer(doc, standard);
    }
    GrObjectHandle active = GetActiveLayer(doc);
    if (!active) {
      OBJ_DisposeList(&list);
      return kErrBadFile;
    }
    // These files store no ids, so every object arrives with id 0 and needs a number before it
    // joins the layer.
    RenumberObjectTree(doc, list);
    AddToLayer(active, list);
    return kNoErr;
  }
  OLD_InstallDrawing(doc, FixStandardLayers(list));
  return kNoErr;
}
