// pvariant.cpp: variant values and the model's coercions (pvariant.h).
#include "platform/com/pvariant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "platform/com/pdispatch.h"

namespace {

// A value on its way between types: an exact integer, a double, a string
// or a boolean, read from the source once.
struct Scalar {
  // kind says which one field below is valid: i for kInt, u for kUnsigned, d for kReal, b for
  // kBool, text for kText, and none for kEmpty.
  enum Kind { kInt, kUnsigned, kReal, kBool, kText, kEmpty } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  // A view, not a copy: the variant it was read from must stay alive and unchanged while the
  // Scalar is in use.
  std::u16string_view text;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Folds ASCII letters only, so comparisons do not depend on the process locale.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Reads a number the way scripts write them. False for anything else.
bool ParseNumber(std::u16string_view text, Scalar* out) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // The length limit counts what is left after trimming, so surrounding blanks do not use it up.
  if (text.empty() || text.size() > 400) return false;
  std::string narrow;
  for (char16_t c : text) {
    // Rejecting non-ASCII first keeps the narrowing below from turning other characters into
    // digits: U+0131 cut to its low byte would read as '1'.
    if (c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  // The prefix needs at least one digit after it and takes no sign. The result is unsigned: "&H1F"
  // gives 31 and "&O17" gives 15. A bare "&H" falls through and is refused by the digit check
  // further down.
  if (narrow.size() > 2 && narrow[0] == '&' && (narrow[1] == 'H' || narrow[1] == 'h' ||
                                                narrow[1] == 'O' || narrow[1] == 'o')) {
    const int base = (narrow[1] == 'H' || narrow[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(narrow.data() + 2, narrow.data() + narrow.size(), v, base);
    if (ec != std::errc() || end != narrow.data() + narrow.size()) return false;
    out->kind = Scalar::kUnsigned;
    out->u = v;
    return true;
  }
  size_t start = 0;
  bool negative = false;
  if (narrow[0] == '+' || narrow[0] == '-') {
    negative = narrow[0] == '-';
    start = 1;
  }
  // The sign is taken off by hand because from_chars accepts no leading '+'. Requiring a digit or
  // '.' next refuses a second sign ("+-5") as well as "inf" and "nan", which from_chars would
  // otherwise read as reals.
  if (start == narrow.size() || !(std::isdigit(static_cast<unsigned char>(narrow[start])) ||
                                  narrow[start] == '.'))
    return false;
  // Whole numbers are read exactly (a double holds only 53 bits).
  if (narrow.find_first_not_of("0123456789", start) == std::string::npos) {
    uint64_t u = 0;
    auto [end, ec] = std::from_chars(narrow.data() + start, narrow.data() + narrow.size(), u);
    if (ec == std::errc() && end == narrow.data() + narrow.size()) {
      if (!negative) {
        out->kind = Scalar::kUnsigned;
        out->u = u;
        return true;
      }
      // The magnitude of a negative number may be one larger than INT64_MAX. That single value,
      // 9223372036854775808, is mapped straight to INT64_MIN because it cannot be held as a
      // positive int64_t and then negated. Whole numbers too large for either integer kind go on
      // to be read as doubles.
      if (u <= uint64_t(INT64_MAX) + 1) {
        out->kind = Scalar::kInt;
        out->i = u == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(u);
        return true;
      }
    }
  }
  double v = 0;
  auto [end, ec] = std::from_chars(narrow.data() + start, narrow.data() + narrow.size(), v);
  if (ec == std::errc::result_out_of_range) return false;
  // The whole text must be used up, so "12abc" is not a number even though it starts with one.
  if (ec != std::errc() || end != narrow.data() + narrow.size() || !std::isfinite(v)) return false;
  out->kind = Scalar::kReal;
  out->d = negative ? -v : v;
  return true;
}

// The source's value, dereferenced. DISP_E_TYPEMISMATCH for null, arrays
// and errors; objects are handled by the caller before.
HRESULT Read(const VARIANT* src, Scalar* out) {
  const bool ref = src->vt & VT_BYREF;
  const VARTYPE t = src->vt & VT_TYPEMASK;
  if (ref && !src->byref) return E_POINTER;
  if (src->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
// Picks the value through byref when VT_BYREF is set, else from the variant's own field, so each
// case below serves both forms.
#define QV(field, type) (ref ? *static_cast<const type*>(src->byref) : src->field)
  switch (t) {
    case VT_EMPTY: out->kind = Scalar::kEmpty; return S_OK;
    case VT_I1: out->kind = Scalar::kInt; out->i = QV(cVal, int8_t); return S_OK;
    case VT_UI1: out->kind = Scalar::kInt; out->i = QV(bVal, uint8_t); return S_OK;
    case VT_I2: out->kind = Scalar::kInt; out->i = QV(iVal, int16_t); return S_OK;
    case VT_UI2: out->kind = Scalar::kInt; out->i = QV(uiVal, uint16_t); return S_OK;
    case VT_I4: case VT_INT: out->kind = Scalar::kInt; out->i = QV(lVal, int32_t); return S_OK;
    // Every 32-bit unsigned value fits in int64_t, so kInt will do. Only VT_UI8 needs kUnsigned,
    // as it can exceed INT64_MAX.
    case VT_UI4: case VT_UINT: out->kind = Scalar::kInt; out->i = QV(ulVal, uint32_t); return S_OK;
    case VT_I8: out->kind = Scalar::kInt; out->i = QV(llVal, int64_t); return S_OK;
    case VT_UI8: out->kind = Scalar::kUnsigned; out->u = QV(ullVal, uint64_t); return S_OK;
    case VT_R4: out->kind = Scalar::kReal; out->d = QV(fltVal, float); return S_OK;
    case VT_R8: out->kind = Scalar::kReal; out->d = QV(dblVal, double); return S_OK;
    case VT_BOOL: out->kind = Scalar::kBool; out->b = QV(boolVal, VARIANT_BOOL) != 0; return S_OK;
    case VT_BSTR: out->kind = Scalar::kText; out->text = COM_StringView(QV(bstrVal, BSTR)); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
#undef QV
}

// Round half to even, as the model converts reals to integers.
double RoundEven(double v) {
  // std::round takes halves away from zero, so exact halves are redone by halving, rounding and
  // doubling. For 2.5, round(1.25) is 1 and the result is 2; for 3.5, round(1.75) is 2 and the
  // result is 4.
  double r = std::round(v);
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return r;
}

// Splits the value into a sign and a 64-bit magnitude, so that one range check serves both signed
// and unsigned targets up to 64 bits. lo must be zero or negative. The outputs are meaningful only
// when the call succeeds.
HRESULT ToInteger(const Scalar& s, int64_t lo, uint64_t hi, bool* negative, uint64_t* magnitude) {
  switch (s.kind) {
    case Scalar::kEmpty: *negative = false; *magnitude = 0; break;
    case Scalar::kBool: *negative = s.b; *magnitude = s.b ? 1 : 0; break;
    // Adding 1 before negating avoids overflow on INT64_MIN: -(i + 1) is INT64_MAX, and the final
    // + 1 is done in unsigned arithmetic.
    case Scalar::kInt: *negative = s.i < 0; *magnitude = s.i < 0 ? uint64_t(-(s.i + 1)) + 1 : uint64_t(s.i); break;
    case Scalar::kUnsigned: *negative = false; *magnitude = s.u; break;
    case Scalar::kReal: {
      const double r = RoundEven(s.d);
      // The bound is 2 to the 64th. It has to be tested before the cast below, because converting
      // a double that does not fit in uint64_t is undefined behaviour.
      if (!std::isfinite(r) || std::fabs(r) >= 18446744073709551616.0) return DISP_E_OVERFLOW;
      *negative = r < 0;
      *magnitude = static_cast<uint64_t>(std::fabs(r));
      break;
    }
    case Scalar::kText: {
      Scalar n{};
      if (!ParseNumber(s.text, &n)) return DISP_E_TYPEMISMATCH;
      // ParseNumber yields only kInt, kUnsigned or kReal, so this recursion goes one level deep.
      // Text such as "2.5" is thereby rounded like any other real.
      return ToInteger(n, lo, hi, negative, magnitude);
    }
  }
  if (*magnitude == 0) *negative = false;
  // The lower limit is turned into a magnitude without negating lo itself. For lo = -128 it is 127
  // + 1 = 128; for lo = 0 the unsigned sum wraps to 0, so any negative value overflows an unsigned
  // target.
  if (*negative ? *magnitude > uint64_t(-(lo + 1)) + 1 : *magnitude > hi) return DISP_E_OVERFLOW;
  return S_OK;
}

// 64-bit integers beyond 2 to the 53rd may lose low digits here, as a double cannot hold them all.
// Empty text is a type mismatch, unlike an empty variant, which gives 0.
HRESULT ToReal(const Scalar& s, double* out) {
  switch (s.kind) {
    case Scalar::kEmpty: *out = 0; return S_OK;
    case Scalar::kBool: *out = s.b ? -1 : 0; return S_OK;
    case Scalar::kInt: *out = static_cast<double>(s.i); return S_OK;
    case Scalar::kUnsigned: *out = static_cast<double>(s.u); return S_OK;
    case Scalar::kReal: *out = s.d; return S_OK;
    case Scalar::kText: {
      Scalar n{};
      if (!ParseNumber(s.text, &n)) return DISP_E_TYPEMISMATCH;
      return ToReal(n, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToBool(const Scalar& s, bool* out) {
  switch (s.kind) {
    case Scalar::kEmpty: *out = false; return S_OK;
    case Scalar::kBool: *out = s.b; return S_OK;
    case Scalar::kInt: *out = s.i != 0; return S_OK;
    case Scalar::kUnsigned: *out = s.u != 0; return S_OK;
    // Compared without rounding, so 0.4 is true although it converts to the integer 0.
    case Scalar::kReal: *out = s.d != 0; return S_OK;
    case Scalar::kText: {
      std::u16string_view t = s.text;
      while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
      while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
      // The words are tried before the number, since ParseNumber would refuse them. Text that is
      // neither, including blank text, is a type mismatch.
      if (EqualsNoCase(t, u"true")) { *out = true; return S_OK; }
      if (EqualsNoCase(t, u"false")) { *out = false; return S_OK; }
      Scalar n{};
      if (!ParseNumber(t, &n)) return DISP_E_TYPEMISMATCH;
      return ToBool(n, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

std::u16string Widen(const char* s, size_t n) { return std::u16string(s, s + n); }

// Shortest text of the value with at most `digits` significant digits and
// the model's exponent form ("1E+20", "1E-05").
std::u16string RealText(double v, int digits) {
  char buf[64];
  // The general format switches to an exponent when the value is very small or has more integer
  // digits than allowed: with 15 digits, 1e15 gives "1e+15" while 1e14 is written out in full.
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, digits);
  if (ec != std::errc()) return u"0";
  // The model writes the exponent upper-case with at least two digits.
  std::u16string out;
  for (char* p = buf; p < end; ++p) {
    if (*p != 'e') {
      out.push_back(static_cast<char16_t>(*p));
      continue;
    }
    out.push_back(u'E');
    ++p;
    out.push_back(p < end && *p == '-' ? u'-' : u'+');
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // A one-digit exponent is padded here, so that "E-5" becomes "E-05".
    if (end - p < 2) out.push_back(u'0');
    for (; p < end; ++p) out.push_back(static_cast<char16_t>(*p));
    break;
  }
  return out;
}

// src is needed besides the scalar because Read widens floats to double. Its type tells the two
// apart: a float 0.1 is held as 0.100000001490116..., and the 7-digit limit brings it back to
// "0.1".
HRESULT ToText(const Scalar& s, const VARIANT* src, uint16_t flags, std::u16string* out) {
  switch (s.kind) {
    case Scalar::kEmpty: out->clear(); return S_OK;
    case Scalar::kText: out->assign(s.text); return S_OK;
    case Scalar::kBool:
      if (flags & COM_VARIANT_ALPHABOOL) *out = s.b ? u"True" : u"False";
      else *out = s.b ? u"-1" : u"0";
      return S_OK;
    case Scalar::kInt: { std::string n = std::to_string(s.i); *out = Widen(n.data(), n.size()); return S_OK; }
    case Scalar::kUnsigned: { std::string n = std::to_string(s.u); *out = Widen(n.data(), n.size()); return S_OK; }
    case Scalar::kReal:
      *out = RealText(s.d, (src->vt & VT_TYPEMASK) == VT_R4 ? 7 : 15);
      return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// Converts a readable scalar into a fresh variant of type vt.
HRESULT FromScalar(const Scalar& s, const VARIANT* src, uint16_t flags, VARTYPE vt, VARIANT* out) {
  COM_VariantInit(out);
  bool neg = false;
  uint64_t mag = 0;
  HRESULT hr = S_OK;
  auto integer = [&](int64_t lo, uint64_t hi) { return ToInteger(s, lo, hi, &neg, &mag); };
  // Rebuilds the signed value without overflow: for a negative magnitude of 2 to the 63rd, mag - 1
  // is INT64_MAX, and negating it and taking 1 gives INT64_MIN.
  auto signedValue = [&] { return neg ? -static_cast<int64_t>(mag - 1) - 1 : static_cast<int64_t>(mag); };
  switch (vt) {
    case VT_EMPTY: return S_OK;
    case VT_I1: if ((hr = integer(INT8_MIN, INT8_MAX)) >= 0) out->cVal = int8_t(signedValue()); break;
    case VT_UI1: if ((hr = integer(0, UINT8_MAX)) >= 0) out->bVal = uint8_t(mag); break;
    case VT_I2: if ((hr = integer(INT16_MIN, INT16_MAX)) >= 0) out->iVal = int16_t(signedValue()); break;
    case VT_UI2: if ((hr = integer(0, UINT16_MAX)) >= 0) out->uiVal = uint16_t(mag); break;
    case VT_I4: case VT_INT: if ((hr = integer(INT32_MIN, INT32_MAX)) >= 0) out->lVal = int32_t(signedValue()); break;
    case VT_UI4: case VT_UINT: if ((hr = integer(0, UINT32_MAX)) >= 0) out->ulVal = uint32_t(mag); break;
    case VT_I8: if ((hr = integer(INT64_MIN, INT64_MAX)) >= 0) out->llVal = signedValue(); break;
    case VT_UI8: if ((hr = integer(0, UINT64_MAX)) >= 0) out->ullVal = mag; break;
    case VT_R4: {
      double d = 0;
      if ((hr = ToReal(s, &d)) >= 0) {
        // Checked before the cast, because a double beyond the float range has no defined
        // conversion. Infinities are refused here too.
        if (std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
        else out->fltVal = static_cast<float>(d);
      }
      break;
    }
    case VT_R8: hr = ToReal(s, &out->dblVal); break;
    case VT_BOOL: { bool b = false; if ((hr = ToBool(s, &b)) >= 0) out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; break; }
    case VT_BSTR: {
      std::u16string text;
      if ((hr = ToText(s, src, flags, &text)) >= 0) {
        out->bstrVal = COM_AllocString(text);
        if (!out->bstrVal) hr = E_OUTOFMEMORY;
      }
      break;
    }
    default: return s.kind == Scalar::kEmpty ? DISP_E_TYPEMISMATCH : DISP_E_TYPEMISMATCH;
  }
  if (hr < 0) return hr;
  out->vt = vt;
  return S_OK;
}

bool KnownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8:
    case VT_BOOL: case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// Works by elimination: references, arrays, empty, null, errors and objects are settled in turn,
// and only plain values reach Read and FromScalar. out must be a different variant from src, as it
// is reset first without being freed. depth counts the nested references and value members
// followed so far.
HRESULT Convert(VARIANT* out, const VARIANT* src, uint16_t flags, VARTYPE vt, int depth) {
  COM_VariantInit(out);
  // Handled before KnownType, which would reject these flags. The types must be identical, and the
  // value is then copied without conversion.
  if (vt & (VT_BYREF | VT_ARRAY)) {
    if (src->vt != vt) return DISP_E_TYPEMISMATCH;
    return COM_VariantCopy(out, src);
  }
  if (!KnownType(vt)) return DISP_E_BADVARTYPE;
  if (src->vt == (VT_BYREF | VT_VARIANT)) {
    // The depth limit ends chains that lead back to themselves, such as a variant referring to
    // itself. It starts at 0, so at most five hops are followed.
    if (!src->pvarVal || depth > 4) return E_POINTER;
    return Convert(out, src->pvarVal, flags, vt, depth + 1);
  }
  const VARTYPE from = src->vt & VT_TYPEMASK;
  const bool ref = src->vt & VT_BYREF;
  if (src->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  // This must come before the null test below, which would otherwise refuse to turn null into
  // empty.
  if (vt == VT_EMPTY) return S_OK;
  // What remains allowed is null to null and empty to null. Null to a number or a string fails on
  // the second test, and a number to null on the first.
  if (from == VT_NULL || vt == VT_NULL) {
    if (from != VT_NULL && from != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    if (vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  // Errors convert to no other type from here on, so a missing-argument marker never passes for a
  // number or a string.
  if (from == VT_ERROR || vt == VT_ERROR) {
    if (from != vt) return DISP_E_TYPEMISMATCH;
    out->vt = VT_ERROR;
    out->scode = ref ? *src->plVal : src->scode;
    return S_OK;
  }
  if (from == VT_DISPATCH || from == VT_UNKNOWN) {
    IUnknown* obj = ref ? *reinterpret_cast<IUnknown**>(src->byref) : src->punkVal;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (!obj) {
        out->vt = vt;  // a null object stays a null object of either kind
        return S_OK;
      }
      void* p = nullptr;
      const HRESULT hr = obj->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
      if (hr < 0) return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
      out->vt = vt;
      // QueryInterface returned a counted reference, which out now owns. byref shares its storage
      // with pdispVal and punkVal, and p already points to the interface that vt names.
      out->byref = p;
      return S_OK;
    }
    // Only a variant tagged VT_DISPATCH is asked for its value; one tagged VT_UNKNOWN is not
    // queried for IDispatch first. The depth limit also stops an object whose value member keeps
    // returning objects.
    if (from != VT_DISPATCH || !obj || (flags & COM_VARIANT_NOVALUEPROP) || depth > 4)
      return DISP_E_TYPEMISMATCH;
    // The object's value member gives the value to convert.
    auto* disp = static_cast<IDispatch*>(obj);
    VARIANT value;
    COM_VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = disp->Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (hr < 0) return DISP_E_TYPEMISMATCH;
    // value must outlive this call, since a string in it is only viewed while being converted. It
    // is cleared afterwards whether or not the conversion worked.
    hr = Convert(out, &value, flags, vt, depth + 1);
    COM_VariantClear(&value);
    return hr;
  }
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  Scalar s{};
  const HRESULT hr = Read(src, &s);
  if (hr < 0) return hr;
  return FromScalar(s, src, flags, vt, out);
}

}  // namespace

// Overwrites without freeing, so it is for raw storage or for values whose ownership has moved
// elsewhere. Use COM_VariantClear on a variant that holds something. Zeroing ullVal covers the
// whole payload.
void COM_VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->reserved1 = v->reserved2 = v->reserved3 = 0;
  v->ullVal = 0;
}

HRESULT COM_VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY)
      COM_SafeArrayDestroy(v->parray);
    else if (v->vt == VT_BSTR)
      COM_FreeString(v->bstrVal);
    else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal)
      v->punkVal->Release();
  }
  // Resetting the tag makes a second clear harmless, as nothing is left to free.
  COM_VariantInit(v);
  return S_OK;
}

HRESULT COM_VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  // Without this test, clearing dst would destroy the very value to be copied.
  if (dst == src) return S_OK;
  COM_VariantClear(dst);
  // The bitwise copy is already right for numbers and for references, whose pointer is shared.
  // Only owned strings, arrays and objects need the work below, and dst stays empty until it has
  // all succeeded.
  VARIANT out = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->vt != (VT_ARRAY | VT_VARIANT)) return DISP_E_BADVARTYPE;
      if (src->parray) {
        SAFEARRAY* a = COM_SafeArrayCreate(src->parray->count);
        if (!a) return E_OUTOFMEMORY;
        a->lowerBound = src->parray->lowerBound;
        for (uint32_t i = 0; i < a->count; ++i) {
          // Elements start out empty from COM_SafeArrayCreate, so after a failure midway the whole
          // array can be destroyed, copied elements and untouched ones alike.
          const HRESULT hr = COM_VariantCopy(&a->data[i], &src->parray->data[i]);
          if (hr < 0) {
            COM_SafeArrayDestroy(a);
            return hr;
          }
        }
        out.parray = a;
      }
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      out.bstrVal = COM_AllocStringLen(src->bstrVal, COM_StringLen(src->bstrVal));
      if (!out.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  *dst = out;
  return S_OK;
}

HRESULT COM_VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt) {
  if (!dst || !src) return E_INVALIDARG;
  VARIANT out;
  // The result is built in a local variant first, so src is still intact during the conversion
  // even when dst is the same variant.
  const HRESULT hr = Convert(&out, src, flags, vt, 0);
  if (hr < 0) {
    if (dst != src) COM_VariantClear(dst);
    return hr;
  }
  COM_VariantClear(dst);
  *dst = out;
  return S_OK;
}

namespace {

// The payload is zeroed, so a maker that stores a narrow field leaves the remaining bytes at 0.
VARIANT Typed(VARTYPE vt) {
  VARIANT out;
  COM_VariantInit(&out);
  out.vt = vt;
  return out;
}

}  // namespace

VARIANT COM_VariantI2(int16_t v) {
  VARIANT out = Typed(VT_I2);
  out.iVal = v;
  return out;
}

VARIANT COM_VariantI4(int32_t v) {
  VARIANT out = Typed(VT_I4);
  out.lVal = v;
  return out;
}

VARIANT COM_VariantR4(float v) {
  VARIANT out = Typed(VT_R4);
  out.fltVal = v;
  return out;
}

VARIANT COM_VariantR8(double v) {
  VARIANT out = Typed(VT_R8);
  out.dblVal = v;
  return out;
}

VARIANT COM_VariantBool(bool v) {
  VARIANT out = Typed(VT_BOOL);
  out.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}

// If the allocation fails, the result is still tagged VT_BSTR but holds a null string.
VARIANT COM_VariantString(std::u16string_view text) {
  VARIANT out = Typed(VT_BSTR);
  out.bstrVal = COM_AllocString(text);
  return out;
}

VARIANT COM_VariantDispatch(IDispatch* object) {
  VARIANT out = Typed(VT_DISPATCH);
  out.pdispVal = object;
  // This reference is the variant's own and is given back by COM_VariantClear; the caller keeps
  // its own.
  if (object) object->AddRef();
  return out;
}

VARIANT COM_VariantMissing() {
  VARIANT out = Typed(VT_ERROR);
  out.scode = DISP_E_PARAMNOTFOUND;
  return out;
}

// Matches only a direct error value: a by-reference one has a different vt and is not recognised.
bool COM_VariantIsMissing(const VARIANT* v) {
  return v && v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

SAFEARRAY* COM_SafeArrayCreate(uint32_t count) {
  // Refuses more than 16777216 elements before anything is allocated. A count of 0 is valid and
  // leaves data null.
  if (count > (1u << 24)) return nullptr;
  auto* a = new (std::nothrow) SAFEARRAY{count, 0, nullptr};
  if (!a) return nullptr;
  if (count) {
    a->data = new (std::nothrow) VARIANT[count];
    if (!a->data) {
      delete a;
      return nullptr;
    }
    // new leaves the VARIANTs uninitialised, and clearing one with a random tag could free a
    // random pointer.
    for (uint32_t i = 0; i < count; ++i) COM_VariantInit(&a->data[i]);
  }
  return a;
}

void COM_SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return;
  // Clearing an element that is itself an array comes back here, so nested arrays are freed from
  // the inside out.
  for (uint32_t i = 0; i < array->count; ++i) COM_VariantClear(&array->data[i]);
  delete[] array->data;
  delete array;
}
