// oldfixture.h: native drawing files of versions 3 and 4 and of the tagged
// format of release 2, built byte by byte from the formats' tables for the
// older readers' tests (and the seeds of their fuzz target).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/native/tests/nativefixture.h"

namespace oldfix {

using natfix::W;

// ---- versions 3 and 4 ----------------------------------------------------------------------

// Directory slots (offset, length pairs).
enum Slot { kLayers = 0, kPens = 2, kLineStyles = 4, kShadows = 6, kColors = 8, kViews = 10, kFonts = 12,
            kPrint = 16, kTrailer = 18, kLinks = 22, kViewPorts = 24 };

// The size the writer of that time gave each record (the 32-bit record
// less its allocation header): path headers 136, ellipse 144, Bezier 140;
// segment 28, arc 48, node 56 bytes; centre 12, thread tails 20 and 44.
inline uint32_t StoredSize(int type, int32_t n) {
  switch (type) {
    case 1: case 4: return 136 + 28 * n - 4 - 16;
    case 2: return 136 + 28 * 4 + 12 - 4 - 16;
    case 3: return 136 + 28 * n + 12 - 4 - 16;
    case 5: return 144 + 48 * n - 16;
    case 6: return 144 + 48 * n + 20 - 16;
    case 7: return 144 + 48 * n + 44 - 16;
    case 8: return 140 + 56 * n - 4 - 16;
    case 10: return 344;
    case 11: return 112;
    case 12: return 160;
    default: return 1;  // groups and layers: any size but 0
  }
}

// One record: the 12-byte header and the payload.
inline void Record(W& w, uint16_t type, const W& payload, uint32_t objectSize, bool fill = false) {
  w.u16(type).u16(fill ? 1 : 0).u32(static_cast<uint32_t>(payload.b.size())).u32(objectSize).raw(payload.b);
}
inline void Children(W& w) { w.u16(9999).u16(0).u32(0).u32(0); }
inline void EndList(W& w) { w.u16(9998).u16(0).u32(0).u32(0); }

inline W& Prefix(W& p, int32_t id, int32_t infoLength = 0, int8_t lock = 0, int8_t sub = 0) {
  return p.i32(id).i32(infoLength).u8(static_cast<uint8_t>(lock)).u8(static_cast<uint8_t>(sub));
}
inline W& DrawHeader(W& p, int32_t count, int8_t miter = 4) {
  return p.u8(1).u8(0).u8(static_cast<uint8_t>(miter)).u8(0).i32(count);
}
inline W& Name32(W& p, const std::string& bytes) {
  p.raw(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return p.zeros(32 - bytes.size());
}

struct Seg {
  float x, y;
  int16_t pen = 1, lineStyle = 1, shadow = -256;
};

// A 2D polyline record: start point, then the segments.
inline void Polyline(W& w, int32_t id, float x0, float y0, const std::vector<Seg>& segs, int8_t lock = 0,
                     uint32_t size = 0) {
  W p;
  Prefix(p, id, 0, lock);
  DrawHeader(p, static_cast<int32_t>(segs.size()));
  p.f32(x0).f32(y0);
  for (const Seg& s : segs) p.f32(s.x).f32(s.y).i16(s.pen).i16(s.lineStyle).i16(s.shadow);
  Record(w, 1, p, size ? size : StoredSize(1, static_cast<int32_t>(segs.size())));
}

struct Arc {
  float a, b;
  int16_t pen = 1, lineStyle = 1, shadow = -256;
};

// A 2D ellipse (5) or thread (6) record.
inline void Ellipse(W& w, int type, int32_t id, float rotation, float tilt, float radius,
                    const std::vector<Arc>& arcs) {
  W p;
  Prefix(p, id);
  DrawHeader(p, static_cast<int32_t>(arcs.size()));
  p.f32(50).f32(40).f32(rotation).f32(tilt).f32(radius);
  for (const Arc& a : arcs) p.f32(a.a).f32(a.b).i16(a.pen).i16(a.lineStyle).i16(a.shadow);
  if (type == 6) p.f32(60).f32(40).f32(20).f32(1.5f);
  Record(w, static_cast<uint16_t>(type), p, StoredSize(type, static_cast<int32_t>(arcs.size())));
}

// A layer record (the layer's objects follow between 9999 and 9998).
inline void Layer(W& w, int32_t id, const std::string& name, std::array<uint16_t, 3> color, int32_t kind,
                  uint8_t active = 0) {
  W p;
  Prefix(p, id);
  Name32(p, name);
  p.u16(color[0]).u16(color[1]).u16(color[2]);
  p.u8(0).u8(active).u8(1).u8(0).u8(1).u8(1).i32(kind);
  Record(w, 14, p, StoredSize(14, 0));
}

inline void Group(W& w, int32_t id) {
  W p;
  Prefix(p, id, 0, 0, 0).zeros(6);
  Record(w, 13, p, StoredSize(13, 0));
}

// A 2D text record of the 8-bit text, without style runs.
inline void Text(W& w, int32_t id, const std::string& text, int16_t width = 0, int16_t align = 0) {
  W p;
  Prefix(p, id);
  DrawHeader(p, 1);
  p.f32(10).f32(20).f32(0);                // position
  p.f32(0).f32(0).f32(10).f32(80);         // box
  for (int i = 0; i < 16; ++i) p.f32(i % 5 == 0 ? 1.0f : 0.0f);
  p.i32(static_cast<int32_t>(text.size())).i16(align).i16(4).zeros(2).i16(width);
  p.f32(0).f32(-256);
  p.color(0, 0, 0, 1, 2, 1).color(0, 0, 0, 0, -256, 1);
  p.color(0, 0, 0, 1, 2, 1).color(0, 0, 0, 0, -256, 1);
  p.f32(0).f32(0).u8(0).u8(0);
  p.i32(0);
  p.raw(std::vector<uint8_t>(text.begin(), text.end()));
  Record(w, 10, p, StoredSize(10, 1));
}

// A version 3 (768) or 4 (1027) file: the header, the directory, the
// preferences (3D view when asked), the record stream from 1024 closed by
// an end mark, then the blocks the directory points at.
struct OldFile {
  uint32_t version = 1027;
  int32_t word20 = 0;
  bool view3D = false;
  W stream;
  std::vector<std::pair<int, std::vector<uint8_t>>> blocks;

  void Block(int slot, const std::vector<uint8_t>& bytes) { blocks.emplace_back(slot, bytes); }

  std::vector<uint8_t> Build() const {
    const int words = version >= 1024 ? 26 : 22;
    W w;
    w.raw(natfix::Header768(version, 0, "old"));
    w.b.resize(1024, 0);
    // Preferences: a unit zoom and scale, the 3D view mode when asked.
    w.b.resize(512);
    W prefs;
    prefs.zeros(40);
    prefs.f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).u8(0).i16(0).u16(view3D ? 1 : 0).u16(0);
    prefs.zeros(24);
    prefs.zeros(156 - prefs.b.size());
    w.raw(prefs.b);
    w.b.resize(1024, 0);
    w.raw(stream.b);
    EndList(w);
    std::vector<int32_t> dir(static_cast<size_t>(words), 0);
    dir[20] = word20;
    for (const auto& [slot, bytes] : blocks) {
      dir[static_cast<size_t>(slot)] = w.size();
      dir[static_cast<size_t>(slot) + 1] = static_cast<int32_t>(bytes.size());
      w.raw(bytes);
      if (slot == kViews) w.i32(2);  // the current view number follows the table
    }
    for (int i = 0; i < words; ++i) w.put32(256 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(dir[static_cast<size_t>(i)]));
    return w.b;
  }
};

inline std::vector<uint8_t> PenEntry(int32_t key, const std::string& name, float width, int32_t lineStyle,
                                     std::array<uint16_t, 3> display) {
  W p;
  p.i32(key);
  Name32(p, name);
  p.f32(width).color(0, 0, 0, 1, 2, 1).i32(lineStyle).i32(-256).i32(1);
  p.u16(display[0]).u16(display[1]).u16(display[2]).zeros(2);
  return p.b;
}

inline std::vector<uint8_t> LineStyleEntry(int32_t key, const std::string& name) {
  W p;
  p.i32(key);
  Name32(p, name);
  p.i32(1).i32(1).f32(1).i32(1).f32(2).f32(1).f32(0).f32(0).f32(0).f32(0);
  return p.b;
}

inline std::vector<uint8_t> LayerNameEntry(const std::string& name, int32_t flag) {
  W p;
  Name32(p, name);
  p.i32(flag);
  return p.b;
}

// ---- the tagged format ---------------------------------------------------------------------------

inline W& Chunk(W& w, const char (&tag)[5], int16_t value = 0) {
  w.raw({uint8_t(tag[0]), uint8_t(tag[1]), uint8_t(tag[2]), uint8_t(tag[3])});
  return w.i16(value);
}
// The attribute block: 12 bytes with the id from 609 on, else 8.
inline W& Attrs(W& w, uint32_t version, int32_t id, uint16_t fill = 0xFF00, uint8_t sub = 0) {
  if (version >= 609) w.i32(id);
  return w.u8(0).u8(sub).u8(1).u8(0).i16(4).u16(fill);
}
inline W& Triple(W& w, int16_t pen, int16_t lineStyle, int16_t shadow) { return w.i16(pen).i16(lineStyle).i16(shadow); }

inline void TaggedLine(W& w, uint32_t v, int32_t id, std::array<float, 4> seg, std::array<int16_t, 3> keys,
                       uint16_t fill = 0xFF00, uint8_t sub = 0) {
  Chunk(w, "LINE", 1);
  Attrs(w, v, id, fill, sub);
  w.f32(seg[0]).f32(seg[1]).f32(seg[2]).f32(seg[3]);
  Triple(w, keys[0], keys[1], keys[2]);
}

inline void TaggedLayer(W& w, uint32_t v, int32_t id, const std::string& name, int16_t kind) {
  Chunk(w, "LYST");
  Attrs(w, v, id);
  Name32(w, name);
  w.u16(0xFFFF).u16(0).u16(0).zeros(6).u8(1).u8(0).u8(1).u8(1).i16(1).i16(kind);
}

// A tagged file: the 120-byte header padded to 1024, then the chunks.
inline std::vector<uint8_t> TaggedFile(uint32_t version, const W& chunks) {
  std::vector<uint8_t> b = natfix::TaggedHeader(version, "tagged");
  b.resize(1024, 0);
  b.insert(b.end(), chunks.b.begin(), chunks.b.end());
  return b;
}

}  // namespace oldfix
