// pfacecache.cpp: open FreeType faces shared by the font objects of a face
// and kept open a while after the last one goes.
//
// Opening a face maps its file and parses its tables; closing it unmaps the
// file. A drawing with many small texts makes and frees font objects of the
// same few faces over and over (import measures, drawing sets the port's font
// per text), so every face would be opened and closed per text. Faces are
// therefore shared by key (file path and face index) and counted; one no font
// uses waits on a least-recently-used list and is closed only when more than
// the limit are waiting.
//
// Glyphs load into the face's one glyph slot and are read right away, so font
// objects of one face may share it (fonts belong to one thread, as the
// header says). The map and the list are guarded by one lock because font
// objects of different threads may still be made and freed.
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "base/qorassert.h"
#include "platform/font/pfontprivate.h"

namespace {

struct CachedFace {
  FT_Face face = nullptr;
  int32_t users = 0;
  // Position in the idle list while users is 0.
  std::list<std::pair<std::string, int32_t>>::iterator idle;
};

struct FaceCache {
  std::mutex lock;
  std::map<std::pair<std::string, int32_t>, CachedFace> faces;
  std::map<FT_Face, std::pair<std::string, int32_t>> keys;
  // Idle faces, most recently released at the front.
  std::list<std::pair<std::string, int32_t>> idle;
  size_t idleLimit = 16;
  uint64_t opens = 0;
};

FaceCache& Cache() {
  // Never destroyed: fonts may still be freed by other objects' destructors at exit.
  static FaceCache* cache = new FaceCache;
  return *cache;
}

// Closes idle faces beyond the limit, oldest first. Lock held.
void TrimIdle(FaceCache& c) {
  while (c.idle.size() > c.idleLimit) {
    auto key = c.idle.back();
    c.idle.pop_back();
    auto it = c.faces.find(key);
    QOR_ASSERT(it != c.faces.end() && it->second.users == 0);
    FT_Done_Face(it->second.face);
    c.keys.erase(it->second.face);
    c.faces.erase(it);
  }
}

}  // namespace

FT_Face pf_AcquireFace(const std::string& path, int32_t index) {
  FaceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto key = std::make_pair(path, index);
  auto it = c.faces.find(key);
  if (it != c.faces.end()) {
    if (it->second.users++ == 0) c.idle.erase(it->second.idle);
    return it->second.face;
  }
  FT_Library lib = pf_Library();
  FT_Face face = nullptr;
  if (!lib || FT_New_Face(lib, path.c_str(), index, &face) != 0) return nullptr;
  ++c.opens;
  CachedFace& entry = c.faces[key];
  entry.face = face;
  entry.users = 1;
  c.keys.emplace(face, key);
  return face;
}

void pf_ReleaseFace(FT_Face face) {
  if (!face) return;
  FaceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto k = c.keys.find(face);
  QOR_ASSERT(k != c.keys.end());
  if (k == c.keys.end()) return;
  CachedFace& entry = c.faces[k->second];
  QOR_ASSERT(entry.users > 0);
  if (--entry.users > 0) return;
  c.idle.push_front(k->second);
  entry.idle = c.idle.begin();
  TrimIdle(c);
}

void pf_SetIdleFaceLimit(size_t limit) {
  FaceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.idleLimit = limit;
  TrimIdle(c);
}

pf_FaceCacheStats pf_GetFaceCacheStats() {
  FaceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  pf_FaceCacheStats s;
  s.opens = c.opens;
  s.open = c.faces.size();
  s.idle = c.idle.size();
  return s;
}
