// pdispatch.h: late-bound calls, dispatched from a declared member table.
//
// A script calls a member of an object by name: the host asks the object
// for the member's dispatch id once (GetIDsOfNames) and then invokes it by
// that id with its arguments in a DISPPARAMS record. The model orders those
// arguments last first (rgvarg[0] is the last argument) and passes a
// property's new value as a named argument with id DISPID_PROPERTYPUT.
//
// Objects of the system do not implement Invoke by hand: each declares its
// interface once, as a table of members (COM_DispMember: name, dispatch id,
// kind, result type, parameter types, how many trailing parameters are
// optional, and the function that does the work), and COM_DispInvoke does
// the rest the same way for every object:
//   - names match ignoring case; a property's get and put rows share its
//     name and id;
//   - the argument count must lie between the required and the declared
//     count (DISP_E_BADPARAMCOUNT), a missing optional argument reaches the
//     function as COM_VariantMissing (the model's marker);
//   - each argument is converted to its declared type (pvariant.h); one
//     that does not convert fails the call with DISP_E_TYPEMISMATCH (or
//     DISP_E_OVERFLOW) and its position in *argErr (the model's index, last
//     argument 0), before the function runs. VT_VARIANT takes any value;
//     by-reference types take the caller's reference of that exact type;
//   - the function's result is converted to the declared result type;
//   - a function that fails with a message throws COM_DispatchException
//     (COM_ThrowDispatchException); the dispatcher fills the caller's
//     EXCEPINFO with it and returns DISP_E_EXCEPTION. Nothing else crosses
//     the interface as a C++ exception: an allocation failure becomes
//     E_OUTOFMEMORY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/pvariant.h"

// Invoke kinds (also the kinds of table rows).
constexpr uint16_t DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4,
                   DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_VALUE = 0, DISPID_UNKNOWN = -1, DISPID_PROPERTYPUT = -3;

struct DISPPARAMS {
  VARIANT* rgvarg;             // the arguments, last first
  DISPID* rgdispidNamedArgs;   // ids of the first cNamedArgs of rgvarg
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

// What a failed call tells its caller. The strings belong to the caller
// (COM_ClearExcepInfo frees them).
struct EXCEPINFO {
  uint16_t wCode;       // an error number of the object's own, or 0 with scode
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};
void COM_ClearExcepInfo(EXCEPINFO* info);

// The late-bound interface. Names are UTF-16; dispatch ids are the object's.
struct IDispatch : IUnknown {
  static constexpr const IID& kIID = IID_IDispatch;
  static bool Matches(const IID& iid) { return iid == IID_IDispatch || IUnknown::Matches(iid); }
  // Ids of names[0] (the member) and of names[1..] (its parameters, which
  // this layer does not name: DISPID_UNKNOWN). DISP_E_UNKNOWNNAME when any
  // is unknown.
  virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) = 0;
  // Calls a member. result may be null (the caller wants none); excep and
  // argErr may be null.
  virtual HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, uint32_t* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

// The exception a member function throws to fail its call with a message:
// either an object error number (wCode, as the WebCGM DOM's 1001) or an
// HRESULT of its own (scode, as the control's 0x800A03E9); a description,
// a source and a help context.
struct COM_DispatchException {
  uint16_t code;
  SCODE scode;
  std::u16string description;
  std::u16string source;
  uint32_t helpContext;
};
[[noreturn]] void COM_ThrowDispatchException(SCODE scode, std::u16string description,
                                             uint32_t helpContext = 0,
                                             std::u16string source = {});
[[noreturn]] void COM_ThrowDispatchCode(uint16_t code, std::u16string description,
                                        std::u16string source = {});

constexpr int COM_MAX_PARAMS = 12;

// A member function: `self` is the object, args[i] the i-th argument in
// declaration order (converted; missing optional ones marked), count how
// many the table declares, result the variant for the result (empty; may
// be filled in any type: the dispatcher converts it). Returns S_OK or a
// failure, which goes back to the caller as it is.
using COM_MemberProc = HRESULT (*)(void* self, VARIANT* args, int count, VARIANT* result);

struct COM_DispMember {
  const char16_t* name;
  DISPID dispid;
  uint16_t kind;               // DISPATCH_METHOD, _PROPERTYGET or _PROPERTYPUT
  VARTYPE result;              // VT_EMPTY: none
  uint8_t count;               // declared parameters (a put's value is the last)
  uint8_t optional;            // how many of the last ones may be left out
  VARTYPE params[COM_MAX_PARAMS];
  COM_MemberProc proc;
};

struct COM_DispTable {
  const COM_DispMember* members;
  size_t count;
};

// The table's side of IDispatch, for any object.
HRESULT COM_DispGetIDsOfNames(const COM_DispTable& table, const char16_t* const* names,
                              uint32_t count, DISPID* ids);
HRESULT COM_DispInvoke(const COM_DispTable& table, void* self, DISPID id, uint16_t flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, uint32_t* argErr);
// The row of a name (ignoring case) or null.
const COM_DispMember* COM_DispFind(const COM_DispTable& table, const char16_t* name);

// An object whose IDispatch is its member table. Self is the derived
// class; Iface the dispatch interface it shows (IDispatch, or an interface
// extending it with its own id); Self::kDispTable the table.
template <class Self, class Iface = IDispatch, class... More>
class COM_DispatchObject : public COM_Object<Iface, More...> {
 public:
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) override {
    return COM_DispGetIDsOfNames(Self::kDispTable, names, count, ids);
  }
  HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 uint32_t* argErr) override {
    return COM_DispInvoke(Self::kDispTable, static_cast<Self*>(this), id, flags, params, result,
                          excep, argErr);
  }
};

// The caller's side: calls the member `name` of `object` with the
// arguments in declaration order (first first; they are not changed) and
// kind flags. result and excep may be null.
HRESULT COM_InvokeByName(IDispatch* object, const char16_t* name, uint16_t flags,
                         const VARIANT* args, uint32_t count, VARIANT* result,
                         EXCEPINFO* excep = nullptr);
// The same by dispatch id (a property put passes its value as the named
// argument DISPID_PROPERTYPUT).
HRESULT COM_InvokeById(IDispatch* object, DISPID id, uint16_t flags, const VARIANT* args,
                       uint32_t count, VARIANT* result, EXCEPINFO* excep = nullptr);
