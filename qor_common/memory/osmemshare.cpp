// osmemshare.cpp: a share table is two indexes over one set of entries: by
// content, to find a block to share, and by Handle, to count its holders
// whatever the block's bytes say now.
#include "qor_common/memory/osmemshare.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/qorassert.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

struct Shared {
  Handle block;
  int32_t holders;
};
struct ContentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using ByContent = std::unordered_map<std::string, Shared, ContentHash, std::equal_to<>>;
using Entry = ByContent::value_type;

}  // namespace

struct SL_BlockShare {
  ByContent byContent;
  // Nodes of an unordered_map stay where they are, so this index points
  // straight at its entry.
  std::unordered_map<Handle, Entry*> byHandle;
  // The entry shared last: records of one file come in runs of one value.
  Entry* last = nullptr;
};

namespace {

void Forget(SL_BlockShare* t, Entry* e) {
  if (t->last == e) t->last = nullptr;
  t->byHandle.erase(e->second.block);
  t->byContent.erase(t->byContent.find(e->first));
}

Entry* Find(const SL_BlockShare* t, Handle h) {
  if (!h) return nullptr;
  const auto it = t->byHandle.find(h);
  return it == t->byHandle.end() ? nullptr : it->second;
}

}  // namespace

SL_BlockShare* SL_NewBlockShare() { return new SL_BlockShare; }

int SL_ShareBlock(SL_BlockShare* t, const void* bytes, int32_t size, Handle* out) {
  QOR_ASSERT(t && out && size > 0);
  *out = nullptr;
  const std::string_view key(static_cast<const char*>(bytes), static_cast<size_t>(size));
  Entry* e = t->last && t->last->first == key ? t->last : nullptr;
  if (!e) {
    if (auto it = t->byContent.find(key); it != t->byContent.end()) e = &*it;
  }
  if (!e) {
    Handle h = nullptr;
    if (const int err = SL_NewHandleFromBytes(size, &h, bytes)) return err;
    try {
      auto [it, added] = t->byContent.emplace(std::string(key), Shared{h, 0});
      QOR_ASSERT(added);
      try {
        t->byHandle.emplace(h, &*it);
      } catch (...) {
        t->byContent.erase(it);
        throw;
      }
      e = &*it;
    } catch (...) {
      SL_DisposeHandle(h);
      return kErrMemory;
    }
  }
  ++e->second.holders;
  t->last = e;
  *out = e->second.block;
  return 0;
}

bool SL_ShareLastBlockAgain(SL_BlockShare* t, Handle h) {
  if (!h || !t->last || t->last->second.block != h) return false;
  ++t->last->second.holders;
  return true;
}

bool SL_ReleaseSharedBlock(SL_BlockShare* t, Handle h) {
  Entry* e = Find(t, h);
  if (!e) return false;
  QOR_ASSERT(e->second.holders > 0);
  if (--e->second.holders == 0) {
    Forget(t, e);
    SL_DisposeHandle(h);
  }
  return true;
}

int SL_UnshareBlock(SL_BlockShare* t, Handle* h) {
  Entry* e = Find(t, *h);
  if (!e) return 0;
  if (e->second.holders == 1) {
    Forget(t, e);  // the last holder keeps the block; only the table lets go
    return 0;
  }
  Handle copy = nullptr;
  if (SL_DuplicateHandle(*h, &copy) != 0) return kErrMemory;
  --e->second.holders;
  *h = copy;
  return 0;
}

int32_t SL_SharedBlockHolders(const SL_BlockShare* t, Handle h) {
  const Entry* e = Find(t, h);
  return e ? e->second.holders : 0;
}

int32_t SL_SharedBlockCount(const SL_BlockShare* t) { return static_cast<int32_t>(t->byHandle.size()); }
