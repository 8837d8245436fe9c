// textcolorshare.cpp: the table of shared run-colour blocks: one index by
// content to find a block to share, one by Handle to count its holders.
#include "engine/document/textcolorshare.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "base/qorassert.h"
#include "base/qortypes.h"

namespace {

static_assert(sizeof(TextRunColors) == 48, "shared blocks are keyed by their bytes; no padding");

struct ColorsKey {
  TextRunColors c;
  bool operator==(const ColorsKey& o) const { return std::memcmp(&c, &o.c, sizeof(c)) == 0; }
};
struct ColorsKeyHash {
  size_t operator()(const ColorsKey& k) const {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k.c), sizeof(k.c)));
  }
};
struct Shared {
  Handle block;
  int32_t holders;
};

// Nodes of an unordered_map stay where they are, so the Handle index points
// straight at its entry.
std::unordered_map<ColorsKey, Shared, ColorsKeyHash> gByContent;
std::unordered_map<Handle, std::pair<const ColorsKey, Shared>*> gByHandle;
// The entry shared last: texts of one drawing come in runs of one colour.
std::pair<const ColorsKey, Shared>* gLast = nullptr;

void Forget(std::pair<const ColorsKey, Shared>* e) {
  if (gLast == e) gLast = nullptr;
  gByHandle.erase(e->second.block);
  gByContent.erase(gByContent.find(e->first));
}

}  // namespace

int TXC_ShareRunColors(const TextRunColors* colors, Handle* out) {
  *out = nullptr;
  const ColorsKey key{*colors};
  if (gLast && gLast->first == key) {
    ++gLast->second.holders;
    *out = gLast->second.block;
    return 0;
  }
  try {
    auto [it, added] = gByContent.try_emplace(key, Shared{nullptr, 0});
    if (added) {
      if (SL_NewHandleFromBytes(sizeof(*colors), &it->second.block, colors) != 0) {
        gByContent.erase(it);
        return kErrMemory;
      }
      try {
        gByHandle.emplace(it->second.block, &*it);
      } catch (...) {
        SL_DisposeHandle(it->second.block);
        gByContent.erase(it);
        return kErrMemory;
      }
    }
    ++it->second.holders;
    gLast = &*it;
    *out = it->second.block;
    return 0;
  } catch (...) {
    return kErrMemory;
  }
}

void TXC_ReleaseRunColors(Handle* h) {
  if (!h || !*h) return;
  const auto found = gByHandle.find(*h);
  if (found == gByHandle.end()) {
    SL_DisposeHandle(*h);
  } else {
    auto* e = found->second;
    QOR_ASSERT(e->second.holders > 0);
    if (--e->second.holders == 0) {
      Handle block = e->second.block;
      Forget(e);
      SL_DisposeHandle(block);
    }
  }
  *h = nullptr;
}

int TXC_PrivateRunColors(Handle* h) {
  const auto found = *h ? gByHandle.find(*h) : gByHandle.end();
  if (found == gByHandle.end()) return 0;
  auto* e = found->second;
  if (e->second.holders == 1) {
    // The last holder keeps the block; only the table lets go of it.
    Forget(e);
    return 0;
  }
  Handle copy = nullptr;
  if (SL_DuplicateHandle(*h, &copy) != 0) return kErrMemory;
  --e->second.holders;
  *h = copy;
  return 0;
}

int32_t TXC_RunColorsHolders(Handle h) {
  const auto found = h ? gByHandle.find(h) : gByHandle.end();
  return found == gByHandle.end() ? 0 : found->second->second.holders;
}
