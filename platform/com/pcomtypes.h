// pcomtypes.h: the object model under the control's scripting interface.
//
// The control, its WebCGM DOM objects and the browser helper are automation
// objects: a host finds them through a class factory, asks each one for an
// interface by its 128-bit id, keeps it alive by counting references, and
// calls its members late, by name or dispatch id (pdispatch.h), with
// variant arguments (pvariant.h) and UTF-16 strings (pbstr.h). Events go
// back to the host through connection points (pconnpt.h). This layer is
// that model and no more: one process, one thread (the host's UI thread,
// which is what an apartment-threaded control gets), no marshalling, no
// registry and no binary type information; the dispatch tables are the one
// description of each interface.
//
// Interfaces are abstract structs whose slots keep the order and meaning of
// the model's interfaces; each names its id (kIID) and answers Matches for
// its own id and those of the interfaces it extends, so that one query
// template (COM_Object) serves every object. Results are HRESULTs: the
// model's 32-bit codes, negative for failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

using HRESULT = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;

inline bool COM_Succeeded(HRESULT hr) { return hr >= 0; }
inline bool COM_Failed(HRESULT hr) { return hr < 0; }

// The codes of the model that this layer and its users return.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);

// The 128-bit id of an interface or a class, with the model's field split.
struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, hex of
// either case). False, *out untouched, for anything else.
bool COM_GuidFromText(const char16_t* text, GUID* out);
// Writes the braced upper-case form: 38 units and a terminator (out: 39).
void COM_GuidToText(const GUID& id, char16_t* out);

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A,
                                      {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                               {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE,
                                  {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// The root of every interface: identity, query and the reference count.
// QueryInterface gives an interface that is counted once for the caller
// (null and E_NOINTERFACE when the object has none of that id); Release
// frees the object when the last reference goes and returns the count left.
struct IUnknown {
  static constexpr const IID& kIID = IID_IUnknown;
  static bool Matches(const IID& iid) { return iid == IID_IUnknown; }
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go through Release, never delete
};

// Objects of this layer alive in the process (COM_CanUnloadNow reads it).
int32_t COM_LiveObjectCount();
void COM_CountObject(int delta);

// The common implementation of IUnknown for an object with the interfaces
// Ifaces (the first one answers IID_IUnknown, which is the object's
// identity). The object starts with one reference, owned by its creator.
template <class... Ifaces>
class COM_Object : public Ifaces... {
 public:
  COM_Object() { COM_CountObject(1); }
  COM_Object(const COM_Object&) = delete;
  COM_Object& operator=(const COM_Object&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      // The first interface in the list that answers the id.
      ((*out == nullptr && Ifaces::Matches(iid) ? (*out = static_cast<Ifaces*>(this)) : nullptr),
       ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~COM_Object() { COM_CountObject(-1); }

 private:
  using First = std::tuple_element_t<0, std::tuple<Ifaces...>>;
  std::atomic<uint32_t> refs_{1};
};

// A counted reference to an interface: released when it goes, so that a
// failing path cannot leak an object.
template <class T>
class COM_Ptr {
 public:
  COM_Ptr() = default;
  // Takes over a reference the caller owns (no AddRef).
  explicit COM_Ptr(T* owned) : p_(owned) {}
  COM_Ptr(const COM_Ptr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  COM_Ptr(COM_Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  COM_Ptr& operator=(COM_Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~COM_Ptr() { Reset(); }
  // A new reference to p (AddRef).
  static COM_Ptr Share(T* p) {
    if (p) p->AddRef();
    return COM_Ptr(p);
  }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // For out parameters: releases what is held and gives the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Queries `from` for interface T; an empty pointer when it has none.
template <class T, class U>
COM_Ptr<T> COM_Query(U* from) {
  COM_Ptr<T> out;
  if (from) from->QueryInterface(T::kIID, out.PutVoid());
  return out;
}
