// pvariant.h: VARIANT, the values of late-bound calls, and its coercions.
//
// A script hands the control numbers, strings, booleans and objects in
// whatever type it has at hand; each member declares the type it wants and
// the dispatcher (pdispatch.h) converts with COM_VariantChangeType, by the
// model's rules, which scripts rely on:
//   - numbers to integers round half to even (2.5 -> 2, 3.5 -> 4); a value
//     outside the target's range fails with DISP_E_OVERFLOW, never wraps;
//   - strings are read as numbers (blanks around, a sign, a fraction, an
//     exponent, or &H hex and &O octal), then converted as numbers; a
//     string that is no number fails with DISP_E_TYPEMISMATCH. Numbers are
//     read and written with '.', whatever the process locale;
//   - booleans are -1 (VARIANT_TRUE) and 0; any number not 0 is true; the
//     strings "True" and "False" (any case) are booleans too. A boolean
//     becomes the string "-1" or "0", or "True" or "False" with
//     COM_VARIANT_ALPHABOOL;
//   - doubles become strings of at most 15 significant digits, floats of 7
//     ("0.1", "1E+20", "-2.5");
//   - empty is 0, false or "" for every target; null converts to nothing
//     but null and empty (DISP_E_TYPEMISMATCH);
//   - an object converts through its value member (dispatch id 0, property
//     get); an unknown object to a dispatch object through its query;
//   - a by-reference value is read through its reference.
#pragma once

#include <cstdint>

#include "platform/com/pbstr.h"
#include "platform/com/pcomtypes.h"

struct IDispatch;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,  // only by reference, or as a declared "any" parameter
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAY;
struct VARIANT;

struct VARIANT {
  VARTYPE vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint64_t ullVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    // By reference (VT_BYREF | the type):
    int16_t* piVal;
    int32_t* plVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};

// A one-dimensional array of VARIANTs (VT_ARRAY | VT_VARIANT), the only
// array the scripting interfaces pass: lists of strings and numbers.
struct SAFEARRAY {
  uint32_t count;
  int32_t lowerBound;
  VARIANT* data;
};

// Flags of COM_VariantChangeType.
constexpr uint16_t COM_VARIANT_ALPHABOOL = 0x2;  // booleans to "True"/"False"
constexpr uint16_t COM_VARIANT_NOVALUEPROP = 0x1;  // objects are not converted

void COM_VariantInit(VARIANT* v);
// Frees what the variant owns (string, object reference, array) and makes
// it empty. By-reference values own nothing.
HRESULT COM_VariantClear(VARIANT* v);
// dst := a deep copy of src (strings and arrays copied, objects counted).
// dst is cleared first; on failure it is left empty.
HRESULT COM_VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts src to type vt into dst, by the rules above. dst may be src.
// dst is cleared first when it is another variant; on failure dst is
// left as it was when it is src, else empty.
HRESULT COM_VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt);

// Makers of common values (the variant owns the string it is given).
VARIANT COM_VariantI2(int16_t v);
VARIANT COM_VariantI4(int32_t v);
VARIANT COM_VariantR4(float v);
VARIANT COM_VariantR8(double v);
VARIANT COM_VariantBool(bool v);
VARIANT COM_VariantString(std::u16string_view text);  // a new BSTR
VARIANT COM_VariantDispatch(IDispatch* object);      // counted
// The missing optional argument: VT_ERROR with DISP_E_PARAMNOTFOUND.
VARIANT COM_VariantMissing();
bool COM_VariantIsMissing(const VARIANT* v);

// A new array of count empty VARIANTs (lower bound 0); null when the
// memory cannot be had.
SAFEARRAY* COM_SafeArrayCreate(uint32_t count);
void COM_SafeArrayDestroy(SAFEARRAY* array);
