// pdispatch.cpp: the table dispatcher and the caller's helpers
// (pdispatch.h).
#include "platform/com/pdispatch.h"

#include <new>
#include <vector>

namespace {

// Folds only the ASCII letters A to Z; any other character has to match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  // The loop stops at the first terminator, so this holds only when both names end together: "ab"
  // against "abc" compares 0 with 'c' and fails.
  return *a == *b;
}

// The row of id that serves one of the kinds in flags. A script engine
// asks for a method or a property get in one call (both bits): a method
// row wins, as the model does.
const COM_DispMember* FindRow(const COM_DispTable& table, DISPID id, uint16_t flags) {
  const COM_DispMember* found = nullptr;
  for (size_t i = 0; i < table.count; ++i) {
    const COM_DispMember& m = table.members[i];
    if (m.dispid != id || !(m.kind & flags)) continue;
    // The first matching row is kept and only a method row can replace it: with flags 3, a get row
    // gives way to a method row listed after it.
    if (!found || m.kind == DISPATCH_METHOD) found = &m;
  }
  return found;
}

void Fill(EXCEPINFO* excep, const COM_DispatchException& e) {
  if (!excep) return;
  *excep = EXCEPINFO{};
  excep->wCode = e.code;
  // The two error forms exclude each other: a nonzero code goes out in wCode with scode 0, while
  // code 0 leaves scode to carry the failure.
  excep->scode = e.code ? 0 : e.scode;
  excep->dwHelpContext = e.helpContext;
  if (!e.description.empty()) excep->bstrDescription = COM_AllocString(e.description);
  if (!e.source.empty()) excep->bstrSource = COM_AllocString(e.source);
}

// Frees the converted arguments when the call ends, however it ends.
struct Args {
  std::vector<VARIANT> v;
  ~Args() {
    for (VARIANT& a : v) COM_VariantClear(&a);
  }
};

HRESULT Call(const COM_DispMember& row, void* self, DISPPARAMS* params, VARIANT* result,
             EXCEPINFO* excep, uint32_t* argErr) {
  const uint32_t given = params ? params->cArgs : 0;
  const uint32_t named = params ? params->cNamedArgs : 0;
  if (given && !params->rgvarg) return E_INVALIDARG;
  // Only a property's new value may come named.
  if (named) {
    if (!(row.kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) || named > 1 ||
        !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }
  // With 3 parameters declared and 1 optional, 2 given arguments pass (2 + 1 is not below 3) and 1
  // fails (1 + 1 is).
  if (given > row.count || given + row.optional < row.count) return DISP_E_BADPARAMCOUNT;

  // Every slot is initialised before the first conversion, so an early return from the loop lets
  // the destructor clear converted and untouched slots alike.
  Args args;
  args.v.resize(row.count);
  for (VARIANT& a : args.v) COM_VariantInit(&a);
  for (uint32_t i = 0; i < row.count; ++i) {
    // Declaration position i is rgvarg[given - 1 - i]; a put's value (the
    // named argument, rgvarg[0]) is the last declared parameter either way.
    if (i >= given) {
      args.v[i] = COM_VariantMissing();
      continue;
    }
    // With 2 of 3 arguments given, position 0 reads slot 1 and position 1 reads slot 0; position 2
    // was marked missing above.
    const uint32_t slot = given - 1 - i;
    const VARIANT& in = params->rgvarg[slot];
    const VARTYPE want = row.params[i];
    HRESULT hr = S_OK;
    if (want & VT_BYREF) {
      // Out parameters take the caller's own reference of that type.
      if (in.vt == want || in.vt == (VT_BYREF | VT_VARIANT)) args.v[i] = in;
      else hr = DISP_E_TYPEMISMATCH;
    } else if (want == VT_VARIANT) {
      // A reference to a variant is followed, so the function gets a copy of the value it points
      // to; a null reference is copied as it came.
      hr = in.vt == (VT_BYREF | VT_VARIANT) && in.pvarVal ? COM_VariantCopy(&args.v[i], in.pvarVal)
                                                         : COM_VariantCopy(&args.v[i], &in);
    } else if (COM_VariantIsMissing(&in) && i >= uint32_t(row.count - row.optional)) {
      args.v[i] = COM_VariantMissing();  // left out in the middle: still optional
    } else {
      hr = COM_VariantChangeType(&args.v[i], &in, 0, want);
    }
    if (hr < 0) {
      // The slot, not the declared position, is reported, because the caller counts in rgvarg
      // order.
      if (argErr) *argErr = slot;
      return hr == E_OUTOFMEMORY ? hr : (hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH);
    }
  }

  VARIANT out;
  COM_VariantInit(&out);
  HRESULT hr;
  try {
    hr = row.proc(self, args.v.data(), row.count, &out);
  } catch (const COM_DispatchException& e) {
    COM_VariantClear(&out);
    Fill(excep, e);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    // The function may have filled out before it threw, so out is cleared here as on the normal
    // paths.
    COM_VariantClear(&out);
    return E_OUTOFMEMORY;
  }
  // Only a negative hr counts as failure; another success code, such as S_FALSE, still delivers a
  // result and is returned unchanged.
  if (hr < 0 || row.result == VT_EMPTY || !result) {
    COM_VariantClear(&out);
    return hr;
  }
  // The plain assignment hands the contents of out over to result, so out must not be cleared on
  // this path.
  if (row.result == VT_VARIANT) {
    COM_VariantClear(result);
    *result = out;
    return hr;
  }
  const HRESULT conv = COM_VariantChangeType(result, &out, 0, row.result);
  COM_VariantClear(&out);
  return conv < 0 ? conv : hr;
}

}  // namespace

void COM_ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  COM_FreeString(info->bstrSource);
  COM_FreeString(info->bstrDescription);
  // Zeroing the whole record after this leaves no pointer to a freed string behind for a second
  // call to free.
  COM_FreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

void COM_ThrowDispatchException(SCODE scode, std::u16string description, uint32_t helpContext,
                                std::u16string source) {
  // Code 0 makes Fill report scode as the error.
  throw COM_DispatchException{0, scode, std::move(description), std::move(source), helpContext};
}

void COM_ThrowDispatchCode(uint16_t code, std::u16string description, std::u16string source) {
  throw COM_DispatchException{code, 0, std::move(description), std::move(source), 0};
}

const COM_DispMember* COM_DispFind(const COM_DispTable& table, const char16_t* name) {
  if (!name) return nullptr;
  for (size_t i = 0; i < table.count; ++i)
    if (SameName(table.members[i].name, name)) return &table.members[i];
  return nullptr;
}

HRESULT COM_DispGetIDsOfNames(const COM_DispTable& table, const char16_t* const* names,
                              uint32_t count, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  const COM_DispMember* row = COM_DispFind(table, names[0]);
  ids[0] = row ? row->dispid : DISPID_UNKNOWN;
  for (uint32_t i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  // Parameter names are never resolved, so a request for more than one name fails even when the
  // member is known; ids[0] still holds the member's id then.
  return row && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT COM_DispInvoke(const COM_DispTable& table, void* self, DISPID id, uint16_t flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) {
  const COM_DispMember* row = FindRow(table, id, flags);
  if (!row) return DISP_E_MEMBERNOTFOUND;
  // Done before the arguments are read, so result must not share storage with one of them. A
  // failed call then leaves no old value in result, but an unknown member returns above with
  // result untouched.
  if (result) COM_VariantClear(result);
  return Call(*row, self, params, result, excep, argErr);
}

HRESULT COM_InvokeById(IDispatch* object, DISPID id, uint16_t flags, const VARIANT* args,
                       uint32_t count, VARIANT* result, EXCEPINFO* excep) {
  if (!object) return E_POINTER;
  if (count && !args) return E_INVALIDARG;
  std::vector<VARIANT> reversed(count);
  // The copies are never cleared here, so whatever they refer to stays the caller's to free.
  for (uint32_t i = 0; i < count; ++i) reversed[count - 1 - i] = args[i];  // shallow: borrowed
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, count, 0};
  // Reversing has put the last argument, the new value, in slot 0, which is the one the single
  // named id describes. For args {index, value} the record holds {value, index}.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && count) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  uint32_t argErr = 0;
  return object->Invoke(id, flags, &params, result, excep, &argErr);
}

HRESULT COM_InvokeByName(IDispatch* object, const char16_t* name, uint16_t flags,
                         const VARIANT* args, uint32_t count, VARIANT* result, EXCEPINFO* excep) {
  if (!object || !name) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  // A failed lookup returns before the call, leaving result and excep as they were.
  const HRESULT hr = object->GetIDsOfNames(&name, 1, &id);
  if (hr < 0) return hr;
  return COM_InvokeById(object, id, flags, args, count, result, excep);
}
