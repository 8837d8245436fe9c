// pfglyphcache.cpp: glyph outlines and advances kept after they were first
// made.
//
// Every glyph of every text drawn was loaded through FreeType and its
// outline converted to records, twice (once for the size, once for the
// bytes), and the font's loaders for Type 1 and CFF faces spend most of a
// text's drawing time there. A drawing of thousands of short texts in a few
// faces draws the same few dozen glyphs over and over. What a glyph gives
// depends only on the face (its file and index), the font's synthetic bold
// and italic and symbol mapping, its size (pixels per font unit), the
// transform asked for and the character, so glyphs are kept by that key and
// handed out again, the very records and metrics a new load would make.
//
// Bounded: when the kept records pass the limit (kDefaultLimit bytes), the
// cache is emptied and fills again with what is drawn next. Fonts may be
// made on several threads, so the tables are guarded by one lock; a glyph
// handed out is shared and never changed.
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/font/pfontprivate.h"

namespace {

constexpr size_t kDefaultLimit = 16u << 20;
// What a kept glyph costs beside its records (key, node, metrics).
constexpr size_t kGlyphOverhead = 160;

uint64_t Bits(double v) {
  v += 0.0;  // -0 is 0
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct GlyphKey {
  uint32_t face;
  uint32_t ch;
  uint32_t flags;  // synthetic bold 1, italic 2, symbol map 4, a transform 8
  uint64_t scale;
  uint64_t mat[4];
  bool operator==(const GlyphKey& o) const {
    return face == o.face && ch == o.ch && flags == o.flags && scale == o.scale &&
           std::memcmp(mat, o.mat, sizeof mat) == 0;
  }
};

struct KeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = (uint64_t{k.face} << 32 | k.ch) * 0x9E3779B97F4A7C15ull ^ k.flags;
    for (uint64_t v : {k.scale, k.mat[0], k.mat[1], k.mat[2], k.mat[3]}) h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct Cache {
  std::mutex lock;
  std::map<std::pair<std::string, int32_t>, uint32_t> faces;  // never emptied: small
  std::unordered_map<GlyphKey, std::shared_ptr<const pf_Glyph>, KeyHash> glyphs;
  std::unordered_map<GlyphKey, std::pair<bool, double>, KeyHash> advances;
  size_t bytes = 0;
  size_t limit = kDefaultLimit;
  uint64_t made = 0;

  void Empty() {
    glyphs.clear();
    advances.clear();
    bytes = 0;
  }
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: fonts may be freed at exit
  return *cache;
}

// The key of a glyph of the font; lock held.
GlyphKey KeyOf(Cache& c, const PF_Font* font, uint32_t ch, const PF_Mat2* mat, bool sized) {
  if (font->glyphFace == 0) {
    auto [at, added] = c.faces.try_emplace({font->path, font->faceIndex}, 0);
    if (added) at->second = static_cast<uint32_t>(c.faces.size());
    font->glyphFace = at->second;
  }
  GlyphKey k{};
  k.face = font->glyphFace;
  k.ch = ch;
  k.flags = (font->synBold ? 1 : 0) | (font->synItalic ? 2 : 0) | (font->symbolMap ? 4 : 0) | (mat ? 8 : 0);
  if (sized) k.scale = Bits(font->scale);
  if (mat) {
    k.mat[0] = Bits(mat->eM11);
    k.mat[1] = Bits(mat->eM12);
    k.mat[2] = Bits(mat->eM21);
    k.mat[3] = Bits(mat->eM22);
  }
  return k;
}

void Charge(Cache& c, size_t bytes) {
  if (c.bytes + bytes > c.limit) c.Empty();
  c.bytes += bytes;
}

}  // namespace

std::shared_ptr<const pf_Glyph> pf_CachedGlyph(const PF_Font* font, uint32_t ch, const PF_Mat2* mat,
                                               pf_MakeGlyph make) {
  Cache& c = TheCache();
  GlyphKey key;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    key = KeyOf(c, font, ch, mat, true);
    auto at = c.glyphs.find(key);
    if (at != c.glyphs.end()) return at->second;
  }
  // Made outside the lock: loading goes through the font's face, which its
  // own thread owns.
  auto glyph = std::make_shared<pf_Glyph>();
  if (!make(font, ch, mat, glyph.get())) return nullptr;
  std::lock_guard<std::mutex> hold(c.lock);
  ++c.made;
  Charge(c, glyph->records.size() + kGlyphOverhead);
  c.glyphs[key] = glyph;
  return glyph;
}

bool pf_CachedAdvance(const PF_Font* font, uint32_t ch, double* units, pf_GetAdvance get) {
  Cache& c = TheCache();
  GlyphKey key;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    key = KeyOf(c, font, ch, nullptr, false);
    auto at = c.advances.find(key);
    if (at != c.advances.end()) {
      *units = at->second.second;
      return at->second.first;
    }
  }
  double advance = 0;
  const bool ok = get(font, ch, &advance);
  std::lock_guard<std::mutex> hold(c.lock);
  Charge(c, kGlyphOverhead);
  c.advances[key] = {ok, advance};
  *units = advance;
  return ok;
}

pf_GlyphCacheStats pf_GetGlyphCacheStats() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.lock);
  pf_GlyphCacheStats s;
  s.glyphs = c.glyphs.size();
  s.bytes = c.bytes;
  s.made = c.made;
  return s;
}

void pf_SetGlyphCacheLimit(size_t bytes) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.lock);
  c.limit = bytes ? bytes : kDefaultLimit;
  c.Empty();
}
