// pfactory.cpp: the class tables and their factories (pfactory.h); the
// object count and the id texts of pcomtypes.h.
#include "platform/com/pfactory.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<int32_t> gLiveObjects{0};
// Counted by LockServer alone. Both counters are atomic because they are changed and read without
// holding TablesLock.
std::atomic<int32_t> gLocks{0};

struct Table {
  const COM_ClassEntry* entries;
  size_t count;
};

// A static inside a function is built on first use, so a table can be registered even while other
// files' globals are still being constructed.
std::mutex& TablesLock() {
  static std::mutex m;
  return m;
}
std::vector<Table>& Tables() {
  static std::vector<Table> t;
  return t;
}

// The pointer returned outlives the lock. It points into the registered array, not into the
// vector, so later registrations do not move it, but the array itself must stay alive while a
// factory uses it.
const COM_ClassEntry* FindClass(const CLSID& clsid) {
  std::lock_guard<std::mutex> hold(TablesLock());
  for (const Table& t : Tables())
    for (size_t i = 0; i < t.count; ++i)
      if (t.entries[i].clsid == clsid) return &t.entries[i];
  return nullptr;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  return *a == *b;
}

// Holds just the table entry found for it, so each CreateInstance goes straight to that entry's
// create function without another search.
class Factory : public COM_Object<IClassFactory> {
 public:
  explicit Factory(const COM_ClassEntry* entry) : entry_(entry) {}
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return entry_->create(iid, out);
  }
  HRESULT LockServer(bool lock) override {
    gLocks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  const COM_ClassEntry* entry_;
};

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

int32_t COM_LiveObjectCount() { return gLiveObjects.load(); }
void COM_CountObject(int delta) { gLiveObjects += delta; }

bool COM_GuidFromText(const char16_t* text, GUID* out) {
  if (!text || !out) return false;
  std::u16string_view t(text);
  if (t.size() == 38 && t.front() == u'{' && t.back() == u'}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  uint8_t bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != u'-') return false;
      continue;
    }
    // Each group has an even number of digits, so a pair never straddles a dash. The extra
    // increment below skips the low digit, and the 32 digits fill exactly 16 bytes.
    const int hi = HexValue(t[i]), lo = i + 1 < 36 ? HexValue(t[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
    ++i;
  }
  GUID g{};
  // Built by shifting, so the result does not depend on the machine's byte order: bytes 01 02 03
  // 04 give 0x01020304.
  g.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::copy(bytes + 8, bytes + 16, g.Data4);
  *out = g;
  return true;
}

// The caller's buffer must hold 39 units: 32 digits, 4 dashes, 2 braces and the terminator.
void COM_GuidToText(const GUID& id, char16_t* out) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  size_t k = 0;
  auto put = [&](uint64_t v, int digits) {
    // Writes the highest digit first and keeps leading zeros: 0x2A with 4 digits becomes 002A.
    for (int d = digits - 1; d >= 0; --d) out[k++] = kHex[(v >> (4 * d)) & 0xF];
  };
  out[k++] = u'{';
  put(id.Data1, 8);
  out[k++] = u'-';
  put(id.Data2, 4);
  out[k++] = u'-';
  put(id.Data3, 4);
  out[k++] = u'-';
  put(id.Data4[0], 2);
  put(id.Data4[1], 2);
  out[k++] = u'-';
  for (int i = 2; i < 8; ++i) put(id.Data4[i], 2);
  out[k++] = u'}';
  out[k] = 0;
}

void COM_RegisterClasses(const COM_ClassEntry* entries, size_t count) {
  if (!entries) return;
  std::lock_guard<std::mutex> hold(TablesLock());
  // Tables are told apart by address alone, so a second array with equal contents would be added
  // as well.
  for (const Table& t : Tables())
    if (t.entries == entries) return;
  Tables().push_back({entries, count});
}

void COM_UnregisterClasses(const COM_ClassEntry* entries) {
  std::lock_guard<std::mutex> hold(TablesLock());
  auto& t = Tables();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Table& x) { return x.entries == entries; }),
          t.end());
}

HRESULT COM_GetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const COM_ClassEntry* entry = FindClass(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) Factory(entry);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  // Drops the reference held since creation. After a successful query the caller's reference keeps
  // the factory alive; after a failed one this frees it.
  factory->Release();
  return hr;
}

HRESULT COM_CreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The class is looked up before outer is checked, so an unknown class gives REGDB_E_CLASSNOTREG
  // even when aggregation was asked for.
  const COM_ClassEntry* entry = FindClass(clsid);
  if (!entry) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  return entry->create(iid, out);
}

HRESULT COM_ClassFromProgId(const char16_t* progId, CLSID* out) {
  if (!progId || !out) return E_POINTER;
  std::lock_guard<std::mutex> hold(TablesLock());
  // Tables are searched in registration order and the first match wins; out is written only on a
  // match.
  for (const Table& t : Tables())
    for (size_t i = 0; i < t.count; ++i)
      if (t.entries[i].progId && SameName(t.entries[i].progId, progId)) {
        *out = t.entries[i].clsid;
        return S_OK;
      }
  return REGDB_E_CLASSNOTREG;
}

HRESULT COM_CanUnloadNow() {
  // The two counters are read one after the other, not as one snapshot, so the answer describes
  // the moment of the call only.
  return gLiveObjects.load() == 0 && gLocks.load() <= 0 ? S_OK : S_FALSE;
}
