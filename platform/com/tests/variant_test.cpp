// The automation values: BSTR, variant copies and the coercion table.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "platform/com/pdispatch.h"
#include "platform/com/pvariant.h"

namespace variant_test {

TEST(Bstr, CarriesItsLengthAndNulsAndNullIsEmpty) {
  const char16_t text[] = u"a\0b";
  BSTR s = COM_AllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(COM_StringLen(s), 3u);
  EXPECT_EQ(COM_StringView(s), std::u16string_view(text, 3));
  EXPECT_EQ(s[3], 0);  // terminated after the counted text
  COM_FreeString(s);
  EXPECT_EQ(COM_StringLen(nullptr), 0u);
  EXPECT_TRUE(COM_StringView(nullptr).empty());
  BSTR w = COM_AllocString(u"\u00e9\U0001F600");  // UTF-16 units, not code points
  EXPECT_EQ(COM_StringLen(w), 3u);
  COM_FreeString(w);
  COM_FreeString(nullptr);
}

VARIANT Str(const char16_t* s) { return COM_VariantString(s); }
VARIANT I2(int16_t v) { VARIANT x; COM_VariantInit(&x); x.vt = VT_I2; x.iVal = v; return x; }
VARIANT R4(float v) { VARIANT x; COM_VariantInit(&x); x.vt = VT_R4; x.fltVal = v; return x; }
VARIANT Null() { VARIANT x; COM_VariantInit(&x); x.vt = VT_NULL; return x; }
VARIANT Empty() { VARIANT x; COM_VariantInit(&x); return x; }

// The expected value as text, so one column serves every type.
std::u16string Show(const VARIANT& v) {
  VARIANT t;
  COM_VariantInit(&t);
  if (v.vt == VT_BSTR) return u"'" + std::u16string(COM_StringView(v.bstrVal)) + u"'";
  if (COM_VariantChangeType(&t, &v, 0, VT_BSTR) < 0) return u"?";
  std::u16string s(COM_StringView(t.bstrVal));
  COM_VariantClear(&t);
  return s;
}

struct Case {
  VARIANT (*make)();
  VARTYPE to;
  HRESULT hr;
  const char16_t* expected;  // Show() of the result when hr is S_OK
};

const Case kCases[] = {
    // Reals to integers round half to even; out of range overflows.
    {[] { return COM_VariantR8(2.5); }, VT_I4, S_OK, u"2"},
    {[] { return COM_VariantR8(3.5); }, VT_I4, S_OK, u"4"},
    {[] { return COM_VariantR8(-2.5); }, VT_I2, S_OK, u"-2"},
    {[] { return COM_VariantR8(-1.5); }, VT_I4, S_OK, u"-2"},
    {[] { return COM_VariantR8(2.4999); }, VT_I4, S_OK, u"2"},
    {[] { return COM_VariantR8(32767.4); }, VT_I2, S_OK, u"32767"},
    {[] { return COM_VariantR8(32767.5); }, VT_I2, DISP_E_OVERFLOW, nullptr},
    {[] { return COM_VariantI4(-32769); }, VT_I2, DISP_E_OVERFLOW, nullptr},
    {[] { return COM_VariantI4(-1); }, VT_UI4, DISP_E_OVERFLOW, nullptr},
    {[] { return COM_VariantI4(256); }, VT_UI1, DISP_E_OVERFLOW, nullptr},
    {[] { return COM_VariantR8(3e9); }, VT_I4, DISP_E_OVERFLOW, nullptr},
    {[] { return COM_VariantR8(1e40); }, VT_R4, DISP_E_OVERFLOW, nullptr},
    // Strings are numbers when they read as one, in '.' whatever the locale.
    {[] { return Str(u" 42 "); }, VT_I4, S_OK, u"42"},
    {[] { return Str(u"2.5"); }, VT_I4, S_OK, u"2"},
    {[] { return Str(u"-1e3"); }, VT_I2, S_OK, u"-1000"},
    {[] { return Str(u"+7"); }, VT_I4, S_OK, u"7"},
    {[] { return Str(u"&H1F"); }, VT_I4, S_OK, u"31"},
    {[] { return Str(u"&o17"); }, VT_I4, S_OK, u"15"},
    {[] { return Str(u"0.125"); }, VT_R8, S_OK, u"0.125"},
    {[] { return Str(u"12abc"); }, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {[] { return Str(u""); }, VT_R8, DISP_E_TYPEMISMATCH, nullptr},
    {[] { return Str(u"1,5"); }, VT_R8, DISP_E_TYPEMISMATCH, nullptr},
    {[] { return Str(u"nan"); }, VT_R8, DISP_E_TYPEMISMATCH, nullptr},
    {[] { return Str(u"70000"); }, VT_I2, DISP_E_OVERFLOW, nullptr},
    // Whole numbers are read exactly, past the 53 bits of a double.
    {[] { return Str(u"9007199254740993"); }, VT_I8, S_OK, u"9007199254740993"},
    {[] { return Str(u"18446744073709551615"); }, VT_UI8, S_OK, u"18446744073709551615"},
    {[] { return Str(u"-9223372036854775808"); }, VT_I8, S_OK, u"-9223372036854775808"},
    {[] { return Str(u"18446744073709551616"); }, VT_UI8, DISP_E_OVERFLOW, nullptr},
    // Booleans: -1 and 0; any number but 0 is true; "True"/"False" read.
    {[] { return COM_VariantBool(true); }, VT_I4, S_OK, u"-1"},
    {[] { return COM_VariantBool(true); }, VT_BSTR, S_OK, u"'-1'"},
    {[] { return COM_VariantBool(false); }, VT_BSTR, S_OK, u"'0'"},
    {[] { return COM_VariantR8(0.1); }, VT_BOOL, S_OK, u"-1"},
    {[] { return COM_VariantI4(0); }, VT_BOOL, S_OK, u"0"},
    {[] { return Str(u"tRuE"); }, VT_BOOL, S_OK, u"-1"},
    {[] { return Str(u"False"); }, VT_BOOL, S_OK, u"0"},
    {[] { return Str(u"2"); }, VT_BOOL, S_OK, u"-1"},
    {[] { return Str(u"yes"); }, VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
    // Reals to text: 15 significant digits for doubles, 7 for floats.
    {[] { return COM_VariantR8(0.1); }, VT_BSTR, S_OK, u"'0.1'"},
    {[] { return COM_VariantR8(1.0 / 3); }, VT_BSTR, S_OK, u"'0.333333333333333'"},
    {[] { return COM_VariantR8(1e20); }, VT_BSTR, S_OK, u"'1E+20'"},
    {[] { return COM_VariantR8(-1.5e-5); }, VT_BSTR, S_OK, u"'-1.5E-05'"},
    {[] { return COM_VariantR8(-2.5); }, VT_BSTR, S_OK, u"'-2.5'"},
    {[] { return R4(0.1f); }, VT_BSTR, S_OK, u"'0.1'"},
    {[] { return I2(-7); }, VT_BSTR, S_OK, u"'-7'"},
    // Empty is zero, false and ""; null converts to null only.
    {Empty, VT_I4, S_OK, u"0"},
    {Empty, VT_BSTR, S_OK, u"''"},
    {Empty, VT_BOOL, S_OK, u"0"},
    {Null, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Null, VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
    {Null, VT_NULL, S_OK, u"?"},
    {[] { return COM_VariantI4(5); }, VT_DISPATCH, DISP_E_TYPEMISMATCH, nullptr},
    {[] { return COM_VariantI4(5); }, 0x0FFF, DISP_E_BADVARTYPE, nullptr},
};

TEST(Variant, CoercionTable) {
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    VARIANT src = c.make();
    VARIANT dst;
    COM_VariantInit(&dst);
    const HRESULT hr = COM_VariantChangeType(&dst, &src, 0, c.to);
    EXPECT_EQ(hr, c.hr);
    if (hr == S_OK) {
      EXPECT_EQ(dst.vt, c.to);
      EXPECT_EQ(Show(dst), c.expected);
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY);  // a failed conversion leaves nothing behind
    }
    COM_VariantClear(&src);
    COM_VariantClear(&dst);
  }
}

TEST(Variant, AlphaBoolAndInPlaceAndByReference) {
  VARIANT b = COM_VariantBool(true), s;
  COM_VariantInit(&s);
  ASSERT_EQ(COM_VariantChangeType(&s, &b, COM_VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(COM_StringView(s.bstrVal), u"True");
  // In place: the string is replaced by the number and freed (ASan checks).
  ASSERT_EQ(COM_VariantChangeType(&s, &s, 0, VT_BOOL), S_OK);
  EXPECT_EQ(s.boolVal, VARIANT_TRUE);
  // A failure in place leaves the value as it was.
  VARIANT t = COM_VariantString(u"x");
  EXPECT_EQ(COM_VariantChangeType(&t, &t, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(t.vt, VT_BSTR);
  COM_VariantClear(&t);
  // By reference: the referenced value is read.
  double d = 7.5;
  VARIANT r;
  COM_VariantInit(&r);
  r.vt = VT_BYREF | VT_R8;
  r.pdblVal = &d;
  VARIANT out;
  COM_VariantInit(&out);
  ASSERT_EQ(COM_VariantChangeType(&out, &r, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 8);
  VARIANT inner = COM_VariantString(u"12"), ref;
  COM_VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  ASSERT_EQ(COM_VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, 12);
  COM_VariantClear(&inner);
}

TEST(Variant, CopiesAreDeepAndArraysNest) {
  VARIANT a;
  COM_VariantInit(&a);
  a.vt = VT_ARRAY | VT_VARIANT;
  a.parray = COM_SafeArrayCreate(2);
  ASSERT_NE(a.parray, nullptr);
  a.parray->data[0] = COM_VariantString(u"one");
  a.parray->data[1] = COM_VariantI4(2);
  VARIANT b;
  COM_VariantInit(&b);
  ASSERT_EQ(COM_VariantCopy(&b, &a), S_OK);
  COM_VariantClear(&a);  // the copy owns its own strings
  ASSERT_EQ(b.parray->count, 2u);
  EXPECT_EQ(COM_StringView(b.parray->data[0].bstrVal), u"one");
  EXPECT_EQ(b.parray->data[1].lVal, 2);
  // An array is no scalar.
  VARIANT n;
  COM_VariantInit(&n);
  EXPECT_EQ(COM_VariantChangeType(&n, &b, 0, VT_I4), DISP_E_TYPEMISMATCH);
  COM_VariantClear(&b);
}

}  // namespace variant_test
