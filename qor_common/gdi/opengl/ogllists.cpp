// ogllists.cpp: display lists kept between frames under keys of their own.
//
// A list id means something only in the share group that made it: in any
// other context the same number names another list or none, and once the
// group's last context is gone the number is handed out again. Objects
// outlive both frames and contexts, so they keep a key, and the key's entry
// here keeps the list with its group. A list whose group is not the current
// one is never called or deleted in the current context: it waits for a
// context of its own group, or goes with that group.
#include <unordered_map>
#include <vector>

#include "base/qorassert.h"
#include "platform/opengl/pgl.h"
#include "qor_common/gdi/opengl/oglinternal.h"

namespace {

struct KeptList {
  GLuint list;     // 0 while the key names no list (to be built again)
  uint32_t group;  // the share group the list lives in; 0 while no slot holds the key
};

struct KeptTables {
  std::vector<KeptList> kept;    // key - 1 indexes
  std::vector<int32_t> freeKeys;  // keys given back, reused first
  // Lists let go of while no context of their group was current, by group.
  std::unordered_map<uint32_t, std::vector<GLuint>> doomed;
};

// Never destroyed: objects may still let their lists go while the process
// ends, after the destructors of this file's globals would have run.
KeptTables& Tables() {
  static KeptTables* tables = new KeptTables;
  return *tables;
}

uint32_t CurrentGroup() { return PGL_ShareGroup(PGL_GetCurrentContext()); }

// The entry of a key some slot holds; null for 0, a key never given or one
// given back (a slot may hold any number: an id set by hand or a stale one).
KeptList* EntryOf(int32_t key) {
  std::vector<KeptList>& kept = Tables().kept;
  if (key <= 0 || static_cast<size_t>(key) > kept.size()) return nullptr;
  KeptList* e = &kept[static_cast<size_t>(key) - 1];
  return e->group != 0 ? e : nullptr;
}

// Deletes the entry's list in its own group: now when that group is
// current, else when one of its contexts next is; a group that is gone took
// the list with it.
void LetGo(KeptList* e) {
  if (e->list != 0 && PGL_ShareGroupAlive(e->group)) {
    if (e->group == CurrentGroup()) {
      glDeleteLists(e->list, 1);
    } else {
      Tables().doomed[e->group].push_back(e->list);
    }
  }
  e->list = 0;
}

}  // namespace

GLuint OGL_KeptList(int32_t key) {
  KeptList* e = EntryOf(key);
  if (!e || e->list == 0) return 0;
  const uint32_t group = CurrentGroup();
  if (group == 0) return 0;
  if (e->group != group) {
    // Made for frames of another group: built again here, and the old list
    // goes in its own group.
    LetGo(e);
    return 0;
  }
  // Deleted behind the cache's back (the id is no longer a list): forgotten.
  if (!glIsList(e->list)) e->list = 0;
  return e->list;
}

bool OGL_KeepList(int32_t* key, GLuint list) {
  const uint32_t group = CurrentGroup();
  if (!key || list == 0 || group == 0) return false;
  KeptList* e = EntryOf(*key);
  if (!e) {
    KeptTables& t = Tables();
    if (!t.freeKeys.empty()) {
      *key = t.freeKeys.back();
      t.freeKeys.pop_back();
    } else {
      t.kept.push_back(KeptList{});
      *key = static_cast<int32_t>(t.kept.size());
    }
    e = &t.kept[static_cast<size_t>(*key) - 1];
    QOR_ASSERT(e->list == 0 && e->group == 0);
  }
  if (e->list != 0 && e->list != list) LetGo(e);
  e->list = list;
  e->group = group;
  return true;
}

void OGL_ReleaseKeptList(int32_t* key) {
  if (!key || *key == 0) return;
  if (KeptList* e = EntryOf(*key)) {
    LetGo(e);
    e->group = 0;
    Tables().freeKeys.push_back(*key);
  }
  *key = 0;
}

int64_t OGL_KeptListsWaiting() {
  int64_t waiting = 0;
  for (const auto& [group, lists] : Tables().doomed) waiting += static_cast<int64_t>(lists.size());
  return waiting;
}

int64_t OGL_KeptListKeys() {
  const KeptTables& t = Tables();
  return static_cast<int64_t>(t.kept.size() - t.freeKeys.size());
}

void ogl_DeleteWaitingLists() {
  KeptTables& t = Tables();
  if (t.doomed.empty()) return;
  const uint32_t group = CurrentGroup();
  for (auto it = t.doomed.begin(); it != t.doomed.end();) {
    const bool mine = group != 0 && it->first == group;
    if (!mine && PGL_ShareGroupAlive(it->first)) {
      ++it;
      continue;
    }
    // A group that is gone took its lists along: only the count is left.
    if (mine)
      for (GLuint list : it->second) glDeleteLists(list, 1);
    it = t.doomed.erase(it);
  }
}
