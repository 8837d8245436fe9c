// nativefixture.h: native drawing files built byte by byte from the
// format's tables, for the reader tests.
//
// Nothing here calls the engine's native writer: every offset, field order,
// scramble and mask is written out again from the format's description, so
// that a reader test checks the reader against the format and not against
// the writer (the writer is checked against these bytes in turn).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace natfix {

// ---- bytes --------------------------------------------------------------------------

struct W {
  std::vector<uint8_t> b;
  W& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  W& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  W& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  W& u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) u8(static_cast<uint8_t>(v >> s));
    return *this;
  }
  W& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  W& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u32(u);
  }
  W& f64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int s = 56; s >= 0; s -= 8) u8(static_cast<uint8_t>(u >> s));
    return *this;
  }
  W& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  W& raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // Short string: u8 count, then UTF-16 BE units (wide) or 1252 bytes
  // (the tests' narrow texts are ASCII or Latin-1).
  W& str(const std::u16string& t, bool wide) {
    u8(static_cast<uint8_t>(t.size()));
    for (char16_t c : t) {
      if (wide) u8(static_cast<uint8_t>(c >> 8));
      u8(static_cast<uint8_t>(c));
    }
    return *this;
  }
  // Long text: i32 count, then the characters.
  W& text(const std::u16string& t, bool wide) {
    i32(static_cast<int32_t>(t.size()));
    for (char16_t c : t) {
      if (wide) u8(static_cast<uint8_t>(c >> 8));
      u8(static_cast<uint8_t>(c));
    }
    return *this;
  }
  W& color(float a, float b2, float c, float d, int32_t ref, float tint) {
    return f32(a).f32(b2).f32(c).f32(d).i32(ref).f32(tint);
  }
  int32_t size() const { return static_cast<int32_t>(b.size()); }
  void put32(size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
};

// ---- the password field and the header mask (the values of the notes) ------------------

inline constexpr char kKey[4] = {'Q', 'v', 'K', 'y'};
inline constexpr uint32_t kConstant = 0x5A17C3E9u;

inline std::array<uint8_t, 32> Plain(const std::string& pw) {
  std::array<uint8_t, 32> p{};
  for (size_t i = 0; i < pw.size() && i < 31; ++i) p[i] = static_cast<uint8_t>(pw[i]);
  return p;
}
// New scheme: byte i XOR key[i % 4].
inline std::array<uint8_t, 32> FieldNew(const std::string& pw) {
  auto p = Plain(pw);
  for (int i = 0; i < 32; ++i) p[i] ^= static_cast<uint8_t>(kKey[i % 4]);
  return p;
}
// Old scheme: each little-endian word XOR the constant.
inline std::array<uint8_t, 32> FieldOld(const std::string& pw) {
  auto p = Plain(pw);
  for (int w = 0; w < 8; ++w)
    for (int k = 0; k < 4; ++k) p[4 * w + k] ^= static_cast<uint8_t>(kConstant >> (8 * k));
  return p;
}
inline uint32_t Word(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
             : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline uint32_t Mask(const std::string& pw, bool big) {
  auto p = Plain(pw);
  uint32_t m = kConstant;
  for (int w = 0; w < 8; ++w) m = ((m << 7) | (m >> 25)) ^ Word(p.data() + 4 * w, big);
  return m ? m : kConstant;
}
// XORs n words of data with the mask, in the words' byte order.
inline void MaskWords(uint8_t* data, int n, uint32_t mask, bool big) {
  for (int w = 0; w < n; ++w)
    for (int k = 0; k < 4; ++k) data[4 * w + k] ^= static_cast<uint8_t>(mask >> (big ? 24 - 8 * k : 8 * k));
}

// ---- headers ----------------------------------------------------------------------------

struct HeaderSpec {
  std::string magic = "QORF";
  uint32_t version = 2594;
  uint32_t writer = 2594;
  uint16_t word = 1;
  uint8_t kind3D = 0;
  uint8_t wide = 0;
  float bounds[6] = {0, 0, 0, 0, 0, 0};
  std::string password;        // stored in the field (and masking the words when not empty)
  std::string maskPassword;    // masks with this one instead (another program's, a wrong one)
  bool oldScheme = false;      // layout 1280: old scramble, little-endian mask
  bool zeroField = false;      // 32 zero bytes instead of the scrambled empty password
};

// The 72 bytes of layouts 1280 and later.
inline std::vector<uint8_t> Header(const HeaderSpec& h) {
  W w;
  w.raw(std::vector<uint8_t>(h.magic.begin(), h.magic.end()));
  w.u32(h.version).u32(h.writer).u16(h.word).u8(h.kind3D).u8(h.wide);
  for (float f : h.bounds) w.f32(f);
  const std::string& masker = h.maskPassword.empty() ? h.password : h.maskPassword;
  if (!masker.empty()) MaskWords(w.b.data(), 10, Mask(masker, !h.oldScheme), !h.oldScheme);
  std::array<uint8_t, 32> field{};
  if (!h.zeroField) field = h.oldScheme ? FieldOld(h.password) : FieldNew(h.password);
  w.b.insert(w.b.end(), field.begin(), field.end());
  return w.b;
}

// Layout 768: 108 bytes, padded to 256 with the old-scheme field at 224.
// maskPassword holds the password's bytes as the file's system wrote them.
inline std::vector<uint8_t> Header768(uint32_t version, uint16_t flag3D, const std::string& creator,
                                      const std::string& password = {}, const std::string& maskBytes = {}) {
  W w;
  w.raw({'Q', 'O', 'R', 'F'}).u32(version).u32(version).zeros(32).u32(0).u16(1).u16(flag3D);
  for (int i = 0; i < 6; ++i) w.f32(static_cast<float>(i + 1));
  w.raw(std::vector<uint8_t>(creator.begin(), creator.end())).zeros(32 - creator.size());
  if (!password.empty()) MaskWords(w.b.data(), 27, Mask(maskBytes.empty() ? password : maskBytes, false), false);
  w.zeros(224 - w.b.size());
  const auto field = password.empty() ? std::array<uint8_t, 32>{} : FieldOld(password);
  w.b.insert(w.b.end(), field.begin(), field.end());
  return w.b;
}

// The tagged layout: 120 bytes, no magic.
inline std::vector<uint8_t> TaggedHeader(uint32_t version, const std::string& name) {
  W w;
  w.zeros(34).u32(version).u32(version).zeros(32);
  w.raw(std::vector<uint8_t>(name.begin(), name.end())).zeros(30 - name.size());
  w.i32(10).i32(20).i32(300).i32(400);
  return w.b;
}

// ---- the document block -------------------------------------------------------------------

inline int32_t SettingsOffset(uint32_t v) { return v >= 1536 ? 168 : 136; }
inline int32_t SettingsSize(uint32_t v) { return v >= 1792 ? 191 : v >= 1536 ? 163 : 119; }
inline int32_t CreatorOffset(uint32_t v) { return SettingsOffset(v) + SettingsSize(v); }
inline int32_t SlotCount(uint32_t v) { return v >= 1536 ? 24 : 16; }

// The settings block of a version, field by field in file order, with a
// few recognisable values.
struct Settings {
  uint8_t grid1[3] = {10, 20, 30}, grid2[3] = {40, 50, 60}, grid3[3] = {70, 80, 90};
  float gridSpacing = 5;
  int16_t gridFirst = 3, gridLast = 7;
  uint8_t gridBits = 0x45;  // flags 1 and 3, flag B
  float window[8] = {1, 2, 300, 400, 5, 6, 2, 1};
  uint8_t window1 = 1, window2 = 9;
  int16_t unit = 512, viewMode = 0;
  float extent[6] = {-1, -2, 10, 20, 0, 0};
  float shadow[2] = {0.25f, 3};
  float thread[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int32_t thickThin[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  float thresholds[2] = {21, 41};
  int16_t enabled = 1, bySize = 1;
  float backgroundValue = 0.5f;
  int16_t backgroundKind = 2;
  uint8_t background[3] = {200, 201, 202};
  int16_t miter = 6;
  uint8_t cap = 2, join = 1, overprint = 3, rest = 4;
  int32_t last = 1;
};
inline std::vector<uint8_t> SettingsBlock(uint32_t v, const Settings& s = {}) {
  W w;
  for (const uint8_t* c : {s.grid1, s.grid2, s.grid3}) w.u8(c[0]).u8(c[1]).u8(c[2]);
  w.f32(s.gridSpacing).i16(s.gridFirst).i16(s.gridLast).u8(s.gridBits);
  for (float f : s.window) w.f32(f);
  w.u8(s.window1).u8(s.window2).i16(s.unit).i16(s.viewMode);
  if (v >= 1792)
    for (float f : s.extent) w.f32(f);
  w.f32(s.shadow[0]).f32(s.shadow[1]);
  for (float f : s.thread) w.f32(f);
  if (v >= 1536) {
    for (int32_t k : s.thickThin) w.i32(k);
    w.f32(s.thresholds[0]).f32(s.thresholds[1]).i16(s.enabled).i16(s.bySize);
  }
  w.f32(s.backgroundValue).i16(s.backgroundKind).u8(s.background[0]).u8(s.background[1]).u8(s.background[2]);
  w.i16(s.miter).u8(s.cap).u8(s.join).u8(s.overprint).u8(s.rest);
  if (v >= 1792) w.i32(s.last);
  return w.b;
}

// Two 30-byte fields, each byte inverted.
inline std::vector<uint8_t> CreatorStrings(const std::string& first, const std::string& second) {
  std::vector<uint8_t> out(60, 0);
  for (size_t i = 0; i < first.size() && i < 30; ++i) out[i] = static_cast<uint8_t>(first[i]);
  for (size_t i = 0; i < second.size() && i < 30; ++i) out[30 + i] = static_cast<uint8_t>(second[i]);
  for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return out;
}

// ---- records --------------------------------------------------------------------------------

inline void Pen(W& w, int32_t key, float width, int32_t colorRef, const std::u16string& name, bool wide) {
  w.i32(key).f32(width).color(0, 0, 0, 1, colorRef, 1).i32(1).i32(-256).i32(key).u8(1).u8(2).u8(3).str(name, wide);
}
inline void LineStyle(W& w, int32_t key, const std::u16string& name, bool wide) {
  w.i32(key).i32(1).i32(2).f32(1.5f).i32(1);
  for (int i = 0; i < 6; ++i) w.f32(static_cast<float>(i));
  w.str(name, wide);
}
inline void Shadow(W& w, int32_t key, const std::u16string& name, bool wide) {
  w.i32(key).f32(0.5f).color(0, 0, 0, 0.5f, -1, 1).i32(1).i32(2).str(name, wide);
}
inline void Color(W& w, int32_t id, int32_t kind, const std::u16string& name, bool wide) {
  w.f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).i32(id).f32(1).i32(kind).str(name, wide);
}
inline void View(W& w, int32_t key, const std::u16string& name, bool wide, float matrixValue = 1) {
  w.i32(key);
  for (int i = 0; i < 9; ++i) w.f32(static_cast<float>(i * 10));
  for (int i = 0; i < 16; ++i) w.f32(i == 1 ? matrixValue : static_cast<float>(i % 5 == 0));
  for (int i = 0; i < 9; ++i) w.f32(static_cast<float>(i % 4 == 0));
  w.str(name, wide);
}
inline void TextStyleFields(W& w, int16_t font, float size) {
  w.i16(font).i16(1).f32(size).f32(-1e31f).f32(0).f32(0).i32(0);
}
inline void TextFormat(W& w, uint32_t version, int32_t key, const std::u16string& name, bool wide) {
  w.i32(key);
  TextStyleFields(w, 3, 12);
  w.str(name, wide);
  if (version >= 1536) w.i16(2).i32(1).f32(36).i16(1);  // alignment 2, one tab stop
}
// The text attribute block.
inline void TextAttributes(W& w) {
  w.i32(1).i16(1).i32(0);
  TextStyleFields(w, 3, 10);
  w.i16(0).i16(4).f32(-256).f32(-256);
  w.color(0, 0, 0, 1, 2, 1).color(0, 0, 0, 1, 2, 1).color(0, 0, 0, 0, -256, 1).color(0, 0, 0, 0, -256, 1);
  w.f32(0).f32(0).u8(0).u8(1);
}
inline void CalloutStyle(W& w, uint32_t version, int32_t key, const std::u16string& name, bool wide) {
  w.i32(key).i32(3).i32(1).i32(-256).i32(4).i32(3).i32(1).i32(-256);
  w.u16(0xFF10);  // no fill
  w.f32(10).f32(5);
  TextAttributes(w);
  w.i32(1).i32(1).i32(0);
  if (version >= 2565) w.i32(0);
  w.f32(2).i32(7).str(name, wide).str(u"(", wide).str(u")", wide);
}
inline void Font(W& w, int16_t id, const std::u16string& face, bool wide, const std::u16string& bold = {}) {
  w.i16(id).str(face, wide).str(face, wide).str(bold, wide).u8(0).u8(0).u8(0);
}

// ---- object stream -----------------------------------------------------------------------------

inline void Layer(W& w, int32_t id, const std::u16string& name, uint8_t flags, uint8_t kind, bool wide,
                  uint8_t locked = 0, std::array<uint8_t, 3> rgb = {10, 20, 30}) {
  w.u16(0xF900).i32(id).u8(rgb[0]).u8(rgb[1]).u8(rgb[2]).u8(flags).u8(locked).u8(kind).str(name, wide);
}
inline void Group(W& w, uint32_t version, int32_t id, int32_t flags = 0, bool is3D = false) {
  w.u16(is3D ? 0xF916 : 0xF901).i32(id);
  if (version >= 1792) w.i32(flags);
}
inline void End(W& w) { w.u16(0xFF0F); }

// ---- drawn records (the payload tables of the path, mesh, text, image and
// callout records) --------------------------------------------------------------------------------

struct Pt {
  float x = 0, y = 0, z = 0;
};
// A point: two f32, or three in the 3D forms.
inline W& Point(W& w, Pt p, bool threeD) {
  w.f32(p.x).f32(p.y);
  return threeD ? w.f32(p.z) : w;
}
// A segment key record: 0xFE01 pen, 0xFE02 line style, 0xFE03 shadow.
inline void Key(W& w, uint16_t tag, int16_t key) { w.u16(tag).i16(key); }
inline void Uniform(W& w) { w.u16(0xFF0D); }
inline void Runs(W& w) { w.u16(0xFF0E); }
// A run header: length, key mask, the keys the mask names.
inline void RunHeader(W& w, int16_t length, uint8_t mask, int16_t pen = 0, int16_t lineStyle = 0, int16_t shadow = 0) {
  w.i16(length).u8(mask);
  if (mask & 1) w.i16(pen);
  if (mask & 2) w.i16(lineStyle);
  if (mask & 4) w.i16(shadow);
}
// The head of a polyline (0xF902/0xF903) or line (0xF904/0xF905): tag, id,
// count, start point; the segments' end points follow.
inline void PolylineHead(W& w, uint16_t tag, int32_t id, int32_t count, Pt start) {
  w.u16(tag).i32(id).i32(count);
  Point(w, start, tag & 1);
}
// An ellipse 0xF90A: id, count, centre (x, y), rotation, two radii; the
// angle list follows.
inline void EllipseHead2D(W& w, int32_t id, int32_t count, Pt centre, float rotation, float r1, float r2) {
  w.u16(0xF90A).i32(id).i32(count).f32(centre.x).f32(centre.y).f32(rotation).f32(r1).f32(r2);
}
// A thread 0xF90C or half thread 0xF90D up to its angle list (the count only
// from version 2565).
inline void ThreadHead(W& w, uint16_t tag, uint32_t version, int32_t id, Pt centre, Pt tail, float rotation,
                       float r1, float r2, float length, float pitch, int32_t count) {
  w.u16(tag).i32(id).f32(centre.x).f32(centre.y).f32(tail.x).f32(tail.y);
  w.f32(rotation).f32(r1).f32(r2).f32(length).f32(pitch);
  if (version >= 2565) w.i32(count);
}
// A Bezier path 0xF90E/0xF90F up to its points: id, count, start, path flags.
inline void BezierHead(W& w, bool threeD, int32_t id, int32_t count, Pt start, uint8_t flags = 0) {
  w.u16(threeD ? 0xF90F : 0xF90E).i32(id).i32(count);
  Point(w, start, threeD).u8(flags);
}

// Object information 0xFA00.
struct InfoAttr {
  std::u16string nameSpace, prefix, name;
  int32_t type = 3;
  int32_t i = 0;
  float f = 0;
  std::u16string text;
  std::vector<uint8_t> data;
  bool withNamespace = true;  // the namespace fields (versions 1792 and later)
};
struct InfoSpec {
  std::u16string type, id, name, tip, label;
  std::vector<std::vector<Pt>> regionShapes;  // kind 3 (polygon) each
  bool view = false;
  int32_t viewKind = 2;
  float viewRect[4] = {1, 2, 3, 4};
  int32_t hotspot = 0, key = 0;
  std::vector<InfoAttr> attributes;
};
inline void Info(W& w, const InfoSpec& s, uint32_t version, bool wide) {
  uint16_t flags = 0;
  if (!s.type.empty()) flags |= 0x01;
  if (!s.id.empty()) flags |= 0x02;
  if (!s.name.empty()) flags |= 0x04;
  if (!s.tip.empty()) flags |= 0x08;
  if (!s.regionShapes.empty()) flags |= 0x10;
  if (s.view) flags |= 0x20;
  if (!s.label.empty()) flags |= 0x40;
  w.u16(0xFA00).u16(flags);
  if (flags & 0x01) w.text(s.type, wide);
  if (flags & 0x02) w.text(s.id, wide);
  if (flags & 0x04) w.text(s.name, wide);
  if (flags & 0x08) w.text(s.tip, wide);
  if (flags & 0x10) {
    w.i32(static_cast<int32_t>(s.regionShapes.size()));
    for (const auto& shape : s.regionShapes) {
      w.i32(3).i32(static_cast<int32_t>(shape.size()));
      for (Pt p : shape) w.f32(p.x).f32(p.y);
    }
  }
  if (flags & 0x20) w.i32(s.viewKind).f32(s.viewRect[0]).f32(s.viewRect[1]).f32(s.viewRect[2]).f32(s.viewRect[3]);
  if (flags & 0x40) w.text(s.label, wide);
  w.i32(s.hotspot);
  if (version >= 2594) w.i32(s.key);
  w.i32(static_cast<int32_t>(s.attributes.size()));
  for (const InfoAttr& a : s.attributes) {
    if (version >= 1792 && a.withNamespace) w.text(a.nameSpace, wide).text(a.prefix, wide);
    w.str(a.name, wide).i32(a.type);
    switch (a.type) {
      case 1: w.i32(a.i); break;
      case 2: w.f32(a.f); break;
      case 3:
      case 5: w.text(a.text, wide); break;
      case 4: w.i32(static_cast<int32_t>(a.data.size())).raw(a.data); break;
      default: break;
    }
  }
}

// A callout 0xF914 up to its nested list.
struct CalloutSpec {
  int32_t id = 0, style = 1;
  int32_t extra2565[2] = {254, 254};
  int32_t shapeKind = 254;
  float size[2] = {254, 254};
  int32_t values[2] = {254, 254};
  float margin = 254;
  std::u16string first, second;
};
inline void Callout(W& w, const CalloutSpec& c, uint32_t version, bool wide) {
  w.u16(0xF914).i32(c.id).i32(c.style);
  if (version >= 2565) w.i32(c.extra2565[0]).i32(c.extra2565[1]);
  w.i32(c.shapeKind).f32(c.size[0]).f32(c.size[1]).i32(c.values[0]).i32(c.values[1]).f32(c.margin);
  w.text(c.first, wide).text(c.second, wide);
}

// A raster image 0xF912 up to its pixel data.
inline void RasterHead(W& w, uint32_t version, int32_t id, Pt at, int32_t width, int32_t height, float hRes,
                       float vRes, int16_t depth, uint16_t coding, int32_t intensity = 100) {
  w.u16(0xF912).i32(id).f32(at.x).f32(at.y).f32(at.z).i32(0).i32(0).i32(height).i32(width).f32(hRes).f32(vRes);
  if (version >= 1792) w.i32(intensity);
  w.i32(0).i32(0).i16(depth).u16(coding);
}

// Little-endian values of the mesh record.
struct LE {
  std::vector<uint8_t> b;
  LE& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  LE& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  LE& u32(uint32_t v) {
    for (int s = 0; s < 32; s += 8) u8(static_cast<uint8_t>(v >> s));
    return *this;
  }
  LE& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  LE& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u32(u);
  }
};
// A mesh 0xF910 of the little-endian form (versions 1793 and later): points,
// then the triangles of other kinds, then those of kind 2, with indices of
// the width the point count allows.
inline void MeshLE(W& w, int32_t id, const std::vector<Pt>& points, const std::vector<std::array<int32_t, 3>>& first,
                   const std::vector<std::array<int32_t, 3>>& kind2, uint32_t extraFlags = 0, float value = 0) {
  const size_t n = points.size();
  const int width = n < 256 ? 1 : n <= 65535 ? 2 : 4;
  uint32_t flags = 0x50 | extraFlags | (width == 1 ? 0x400u : width == 2 ? 0x200u : 0u);
  LE le;
  le.i32(id).u32(flags).f32(value).i32(static_cast<int32_t>(n));
  for (Pt p : points) le.f32(p.x).f32(p.y).f32(p.z);
  le.i32(static_cast<int32_t>(first.size())).i32(static_cast<int32_t>(kind2.size()));
  for (const auto* list : {&first, &kind2})
    for (const auto& t : *list)
      for (int32_t v : t) {
        if (width == 1) le.u8(static_cast<uint8_t>(v));
        else if (width == 2) le.u16(static_cast<uint16_t>(v));
        else le.i32(v);
      }
  w.u16(0xF910).raw(le.b);
}

// ---- whole files ---------------------------------------------------------------------------------

// A file of version 1280 or later: header, directory, settings, creator
// strings, then tables and the stream appended in order with their slots.
struct File {
  uint32_t version;
  bool wide = false;
  HeaderSpec header;
  Settings settings;
  std::string creator = "Fixture 1.0";
  W body;
  int32_t slots[24] = {};

  // A layer selection table comes first, so that the creator strings,
  // which lie before it, are read.
  explicit File(uint32_t v) : version(v) {
    header.version = header.writer = v;
    body.zeros(static_cast<size_t>(CreatorOffset(v)) + 60);
    slots[0] = body.size();
    body.i32(1).i32(-1).str(u"Standard", false);
  }
  // Starts a table at the current end: its slot, then the caller's bytes.
  W& Table(int slot) {
    slots[slot] = body.size();
    return body;
  }
  std::vector<uint8_t> Build() {
    header.wide = wide ? 1 : 0;
    W out;
    out.b = body.b;
    const auto h = Header(header);
    std::copy(h.begin(), h.end(), out.b.begin());
    for (int i = 0; i < SlotCount(version); ++i) out.put32(72 + 4 * i, static_cast<uint32_t>(slots[i]));
    const auto s = SettingsBlock(version, settings);
    std::copy(s.begin(), s.end(), out.b.begin() + SettingsOffset(version));
    const auto c = CreatorStrings(creator, "Someone else");
    std::copy(c.begin(), c.end(), out.b.begin() + CreatorOffset(version));
    return out.b;
  }
};

// The document tables every complete fixture carries: 4 pens, 16 line
// styles, 4 shadows, 2 colours (the minimum counts), one text format.
inline void StandardTables(File& f) {
  const bool wide = f.wide;
  W& p = f.Table(1);
  p.i32(5);
  for (int k = 1; k <= 5; ++k) Pen(p, k, 0.1f * k, 2, k == 5 ? u"Fixture pen" : u"P" + std::u16string(1, u'0' + k), wide);
  W& l = f.Table(2);
  l.i32(16);
  for (int k = 1; k <= 16; ++k) LineStyle(l, k, u"L" + std::u16string(1, u'A' + k), wide);
  W& s = f.Table(3);
  s.i32(4);
  for (int k = 1; k <= 4; ++k) Shadow(s, k, u"S", wide);
  W& c = f.Table(4);
  c.i32(3);
  Color(c, 1, 0, u"Weiss", wide);
  Color(c, 2, 0, u"Schwarz", wide);
  Color(c, 7, f.version < 1792 ? 2 : 3, u"Tint 50", wide);
}

}  // namespace natfix
