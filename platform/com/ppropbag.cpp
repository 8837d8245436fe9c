// ppropbag.cpp: the bag in memory (ppropbag.h).
#include "platform/com/ppropbag.h"

#include <new>
#include <string>
#include <vector>

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

std::u16string Key(const char16_t* name) {
  std::u16string k;
  for (; *name; ++name) k.push_back(Lower(*name));
  return k;
}

class Bag : public COM_Object<IPropertyBag> {
 public:
  ~Bag() override {
    for (Entry& e : entries_) COM_VariantClear(&e.value);
  }
  HRESULT Read(const char16_t* name, VARIANT* value, void*) override {
    if (!name || !value) return E_POINTER;
    const Entry* e = Find(name);
    if (!e) return E_INVALIDARG;
    if (value->vt == VT_EMPTY) return COM_VariantCopy(value, &e->value);
    VARIANT out;
    COM_VariantInit(&out);
    const HRESULT hr = COM_VariantChangeType(&out, &e->value, 0, value->vt);
    if (hr < 0) return hr;
    COM_VariantClear(value);
    *value = out;
    return S_OK;
  }
  HRESULT Write(const char16_t* name, const VARIANT* value) override {
    if (!name || !value) return E_POINTER;
    VARIANT copy;
    COM_VariantInit(&copy);
    const HRESULT hr = COM_VariantCopy(&copy, value);
    if (hr < 0) return hr;
    // The key and the new entry allocate: on failure the copy is cleared
    // here, since nothing else owns it yet, and the bag is left as it was.
    try {
      if (Entry* e = Find(name)) {
        COM_VariantClear(&e->value);
        e->value = copy;
        return S_OK;
      }
      entries_.push_back({Key(name), copy});
    } catch (const std::bad_alloc&) {
      COM_VariantClear(&copy);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  struct Entry {
    std::u16string key;
    VARIANT value;
  };
  // Compares in place, so that a lookup never allocates (Read has no
  // failure to report for memory).
  Entry* Find(const char16_t* name) {
    for (Entry& e : entries_) {
      size_t i = 0;
      while (i < e.key.size() && name[i] && Lower(name[i]) == e.key[i]) ++i;
      if (i == e.key.size() && !name[i]) return &e;
    }
    return nullptr;
  }
  std::vector<Entry> entries_;
};

}  // namespace

IPropertyBag* COM_NewPropertyBag() { return new (std::nothrow) Bag(); }
