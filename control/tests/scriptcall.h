// scriptcall.h: a script's call of a member by name, for the control's
// tests: what the call answered and what it raised.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/pdispatch.h"

struct ScriptCall {
  HRESULT hr = S_OK;
  SCODE scode = 0;          // the error the member raised (0 none)
  uint16_t code = 0;        // an object error number (the DOM's 1001)
  std::string description;  // its text, narrowed
  uint32_t help = 0;        // its help context
  VARIANT result{};

  ScriptCall() { COM_VariantInit(&result); }
  ScriptCall(const ScriptCall&) = delete;
  ScriptCall(ScriptCall&& o) noexcept { *this = std::move(o); }
  ScriptCall& operator=(ScriptCall&& o) noexcept {
    COM_VariantClear(&result);
    hr = o.hr, scode = o.scode, code = o.code, help = o.help;
    description = std::move(o.description);
    result = o.result;
    COM_VariantInit(&o.result);
    return *this;
  }
  ~ScriptCall() { COM_VariantClear(&result); }

  // The result as text ("" for another type) or as an object (null).
  std::string String() const {
    if (result.vt != VT_BSTR) return {};
    const std::u16string_view t = COM_StringView(result.bstrVal);
    return std::string(t.begin(), t.end());
  }
  IDispatch* Object() const { return result.vt == VT_DISPATCH ? result.pdispVal : nullptr; }
};

// Calls a member of object by name with the arguments in declaration
// order (they are cleared afterwards).
inline ScriptCall ScriptInvoke(IDispatch* object, const char16_t* name, uint16_t kind,
                               std::vector<VARIANT> args) {
  ScriptCall call;
  EXCEPINFO info{};
  call.hr = COM_InvokeByName(object, name, kind, args.data(), static_cast<uint32_t>(args.size()),
                             &call.result, &info);
  call.scode = info.scode;
  call.code = info.wCode;
  const std::u16string_view d = COM_StringView(info.bstrDescription);
  call.description.assign(d.begin(), d.end());
  call.help = info.dwHelpContext;
  COM_ClearExcepInfo(&info);
  for (VARIANT& v : args) COM_VariantClear(&v);
  return call;
}
