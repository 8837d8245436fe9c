// The string primitives of both widths, text handles and line ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

TEST(TextStrings, BoundedCopies) {
  // Padded: zero-fills the rest, and writes no terminator when full.
  char a[8];
  // Filling with '#' first makes untouched bytes visible: with a count of 5, "abc" takes three
  // bytes, two become zero, and a[5] and a[6] must still be '#'.
  std::memset(a, '#', sizeof a);
  STR_CopyPaddedA(a, "abc", 5);
  EXPECT_EQ(std::memcmp(a, "abc\0\0##", 7), 0);
  std::memset(a, '#', sizeof a);
  STR_CopyPaddedA(a, "abcdef", 3);
  EXPECT_EQ(std::memcmp(a, "abc#", 4), 0);
  char16_t w[8] = u"#######";
  STR_CopyPaddedW(w, u"ab", 3);
  // The explicit length 4 is needed on both sides, because the zero at index 2 would otherwise end
  // each string before the '#'.
  EXPECT_EQ(std::u16string(w, 4), std::u16string(u"ab\0#", 4));

  // Bounded: n characters and always a terminator.
  std::memset(a, '#', sizeof a);
  // A count of 3 writes four bytes, "abc" and the terminator, so the destination needs room for
  // one more than the count.
  STR_CopyBoundedA(a, "abcdef", 3);
  EXPECT_EQ(std::memcmp(a, "abc\0#", 5), 0);
  // A negative count copies nothing but still terminates the text.
  STR_CopyBoundedA(a, "abc", -1);
  EXPECT_EQ(a[0], 0);
  STR_CopyBoundedW(w, u"xy", 5);
  EXPECT_EQ(std::u16string(w), u"xy");

  // Plain copy returns the end of the copy.
  EXPECT_EQ(STR_CopyW(w, u"abc"), w + 3);
}

TEST(TextStrings, ConcatBounded) {
  char16_t buf[4] = u"ab";
  // The size 4 is the whole capacity of buf, not the number of units to add: "ab" and the
  // terminator take three, so only 'c' is appended.
  STR_ConcatBoundedW(buf, u"cdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  STR_ConcatBoundedW(buf, u"z", 4);  // already full
  EXPECT_EQ(std::u16string(buf), u"abc");
  // No terminator within size: dst is left alone.
  char16_t unterminated[4] = {u'a', u'b', u'c', u'd'};
  STR_ConcatBoundedW(unterminated, u"x", 4);
  EXPECT_EQ(std::u16string(unterminated, 4), u"abcd");

  char n[16] = "ab";
  // These forms take no capacity, so the caller must provide a buffer that holds the result and
  // its terminator.
  STR_ConcatA(n, "cd");
  STR_AppendCharA(n, 'e');
  EXPECT_STREQ(n, "abcde");
  char16_t wc[16] = u"ab";
  STR_ConcatW(wc, u"cd");
  STR_AppendCharW(wc, u'\u00e9');
  EXPECT_EQ(std::u16string(wc), u"abcd\u00e9");
  EXPECT_EQ(STR_LengthW(wc), 5);
  EXPECT_EQ(STR_LengthW(nullptr), 0);
}

TEST(TextStrings, Compare) {
  struct Case {
    std::u16string a, b;
    // The checks compare for equality, so the functions must return exactly -1, 0 or 1, not just a
    // value of the right sign.
    int exact, noCase;
  } cases[] = {
      {u"a", u"b", -1, -1},
      {u"ab", u"a", 1, 1},
      {u"a", u"ab", -1, -1},
      {u"", u"", 0, 0},
      {u"ABC", u"abc", -1, 0},
      {u"\uff00", u"a", 1, 1},  // unsigned values
      {u"\u00c9COLE", u"\u00e9cole", -1, 0},
      {u"\u0416", u"\u0436", -1, 0},  // Cyrillic Zhe
      {u"$STOP", u"$stop", -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(STR_CompareW(c.a.c_str(), c.b.c_str()), c.exact);
    EXPECT_EQ(STR_CompareNoCaseW(c.a.c_str(), c.b.c_str()), c.noCase);
  }
  EXPECT_EQ(STR_CompareA("\xe9", "z"), 1);  // unsigned, not signed char
  EXPECT_EQ(STR_CompareA("abc", "abd"), -1);
  EXPECT_EQ(STR_CompareNoCaseA("Element", "ELEMENT"), 0);
  // By raw value 'a' (97) is above 'B' (66), which would give 1; folding case before ordering
  // gives -1.
  EXPECT_EQ(STR_CompareNoCaseA("a", "B"), -1);
  EXPECT_EQ(STR_CompareNW(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(STR_CompareNW(u"abcX", u"abcY", 4), -1);
  // The count of 5 is more than either text holds; the comparison ends at the terminator of "ab",
  // which sorts below 'c'.
  EXPECT_EQ(STR_CompareNW(u"ab", u"abc", 5), -1);
  EXPECT_EQ(STR_CommonPrefixNoCaseW(u"Helvetica", u"HELVETICA Bold"), 9);
  EXPECT_EQ(STR_CommonPrefixNoCaseW(u"x", u"y"), 0);
}

TEST(TextStrings, Find) {
  const char16_t* t = u"abcabc";
  EXPECT_EQ(STR_FindW(t, u"ca"), t + 2);
  // An empty search text matches at the start and does not give null.
  EXPECT_EQ(STR_FindW(t, u""), t);
  EXPECT_EQ(STR_FindW(t, u"cax"), nullptr);
  // The first six units match, then the terminator of t meets 'd', so the search must stop there
  // and not read on.
  EXPECT_EQ(STR_FindW(t, u"abcabcd"), nullptr);
  const char16_t* h = u"Hello W\u00d6rld";
  EXPECT_EQ(STR_FindNoCaseW(h, u"w\u00f6RLD"), h + 6);
  const char* n = "key=Value";
  EXPECT_EQ(STR_FindA(n, "=V"), n + 3);
  EXPECT_EQ(STR_FindNoCaseA(n, "VALUE"), n + 4);
  EXPECT_EQ(STR_FindNoCaseA(n, "values"), nullptr);
  EXPECT_EQ(STR_FindCharA(n, '='), n + 3);
  EXPECT_EQ(STR_FindCharA(n, '#'), nullptr);
  EXPECT_EQ(STR_FindCharW(t, u'c'), t + 2);
  const char16_t* path = u"C:\\dir\\file.cgm";
  EXPECT_EQ(STR_FindLastBackslashW(path), path + 6);
  EXPECT_EQ(STR_FindLastBackslashW(u"file"), nullptr);
  // Mutable texts give mutable pointers.
  char16_t m[] = u"xyz";
  char16_t* found = STR_FindW(m, u"y");
  *found = u'Y';
  EXPECT_EQ(std::u16string(m), u"xYz");
}

TEST(TextStrings, SkipAndTrim) {
  const char16_t* t = u" \tx y";
  EXPECT_EQ(STR_SkipBlanksW(t), t + 2);
  // A text of blanks only gives null, not a pointer to its terminator, so callers must test the
  // result before reading through it.
  EXPECT_EQ(STR_SkipBlanksW(u" \t "), nullptr);
  const char16_t* line = u"12\t34";
  const char16_t* p = line;
  STR_SkipToCharW(&p, u'\t');
  EXPECT_EQ(p, line + 2);
  // When the character is absent, p ends on the terminator and not at null, so it can still be
  // read.
  STR_SkipToCharW(&p, u'#');
  EXPECT_EQ(*p, 0);

  char16_t a[] = u"ab \t ";
  // The result is the index of the last unit kept, one less than the new length: "ab" gives 1, and
  // a text of blanks only gives -1.
  EXPECT_EQ(STR_TrimRightW(a), 1);
  EXPECT_EQ(std::u16string(a), u"ab");
  char16_t b[] = u"   ";
  EXPECT_EQ(STR_TrimRightW(b), -1);
  EXPECT_EQ(b[0], 0);
}

TEST(TextStrings, CopyToken) {
  struct Case {
    const char* src;
    const char* token;
    const char* rest;
  } cases[] = {
      {"key=value", "key", "value"},
      {"novalue", "novalue", ""},
      {"=x", "", "x"},
      {"a=b=c", "a", "b=c"},
  };
  for (const Case& c : cases) {
    // STR_CopyTokenA takes no capacity, so the token buffer must hold the longest possible token;
    // here that is "novalue", 7 characters and a terminator.
    char tok[32];
    const char* next = nullptr;
    EXPECT_TRUE(STR_CopyTokenA(c.src, tok, '=', &next));
    EXPECT_STREQ(tok, c.token);
    // The rest begins after the first separator, so "a=b=c" leaves "b=c"; without a separator it
    // is the empty text at the end of the source.
    EXPECT_STREQ(next, c.rest);
    // Widening byte by byte gives the right units because the sources in the table are all ASCII.
    const std::u16string wide(c.src, c.src + std::strlen(c.src));
    char16_t wtok[32];
    const char16_t* wnext = nullptr;
    EXPECT_TRUE(STR_CopyTokenW(wide.c_str(), wtok, u'=', &wnext));
    EXPECT_EQ(std::u16string(wtok), std::u16string(c.token, c.token + std::strlen(c.token)));
    // Both widths must stop at the same offset, 4 for "key=value".
    EXPECT_EQ(wnext - wide.c_str(), next - c.src);
  }
}

TEST(TextStrings, CaseMapping) {
  char a[] = "MiXeD 123 \xC4";
  STR_LowerA(a);
  EXPECT_STREQ(a, "mixed 123 \xC4");  // narrow lowering is ASCII only
  // Mapping in place goes unit for unit, so the sharp s, whose full upper case is the two letters
  // SS, stays as it is.
  char16_t w[] = u"stra\u00dfe \u00e4\u0451 ok";
  STR_UpperW(w);
  EXPECT_EQ(std::u16string(w), u"STRA\u00dfE \u00c4\u0401 OK");
  EXPECT_EQ(STR_LowerCharW(u'\u00c4'), u'\u00e4');
  EXPECT_EQ(STR_LowerCharW(u'Z'), u'z');
  EXPECT_EQ(STR_LowerCharW(0xD83D), 0xD83D);  // surrogates unchanged
}

TEST(TextStrings, ToPascal) {
  char a[8] = "abc";
  EXPECT_TRUE(STR_ToPascalA(a));
  // The length byte 3 comes first and the text moves up by one. The literal is split because a, b
  // and c are hex digits and would be read as part of the \x03 escape.
  EXPECT_EQ(std::memcmp(a, "\x03" "abc", 4), 0);
  std::string longest(255, 'x');
  std::string buf = longest;
  EXPECT_TRUE(STR_ToPascalA(buf.data()));
  // Where char is signed, byte 0xFF reads as -1; the cast gives the stored length 255, the most
  // one byte can hold.
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 255);
  std::string tooLong(256, 'y');
  buf = tooLong;
  EXPECT_FALSE(STR_ToPascalA(buf.data()));
  EXPECT_EQ(buf, tooLong);
}

// These two report failure by returning null, to drive STR_NewTextHandle down its out-of-memory
// path.
void* FailAlloc(size_t) { return nullptr; }
void* FailRealloc(void*, size_t) { return nullptr; }
void PlainFree(void* p) { std::free(p); }

TEST(TextStrings, NewTextHandle) {
  // A non-null start value shows that the function itself clears the handle: empty text succeeds
  // but gives no handle.
  Handle h = reinterpret_cast<Handle>(1);
  EXPECT_EQ(STR_NewTextHandle(&h, u""), 0);
  EXPECT_EQ(h, nullptr);

  ASSERT_EQ(STR_NewTextHandle(&h, u"layer \u00e9"), 0);
  ASSERT_NE(h, nullptr);
  // Seven characters and the terminator make 8 units of two bytes. The next check relies on that
  // terminator to find the end.
  EXPECT_EQ(SL_GetHandleSize(h), 8 * 2);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(h))), u"layer \u00e9");
  SL_DisposeHandle(h);

  // A failed allocation reports -50 and leaves no handle.
  static const SL_Allocator failing = {FailAlloc, FailRealloc, PlainFree};
  const SL_Allocator* old = SL_SetAllocator(&failing);
  Handle f = reinterpret_cast<Handle>(1);
  EXPECT_EQ(STR_NewTextHandle(&f, u"abc"), -50);
  EXPECT_EQ(f, nullptr);
  // The old allocator must come back, or later allocations would fail too. The checks above use
  // EXPECT, which does not leave the test on failure, so this line is still reached.
  SL_SetAllocator(old);
}

TEST(TextStrings, LineEnds) {
  struct Case {
    std::u16string in, out;
    // In each row this equals the number of CRs left after conversion: "x\n\ry\n" becomes
    // "x\r\ry", where the first LF turns into a CR and the last is dropped, giving 2.
    int32_t count;
  } cases[] = {
      {u"a\r\nb\nc", u"a\rbc", 1},  // an LF after any earlier CR is dropped
      {u"a\nb", u"a\rb", 1},
      {u"a\nb\nc", u"a\rb\rc", 2},
      {u"\r\r\n", u"\r\r", 2},
      {u"x\n\ry\n", u"x\r\ry", 2},
      {u"plain", u"plain", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(STR_CountLineEndsW(c.in.c_str()), c.count);
    std::u16string s = c.in;
    EXPECT_EQ(STR_LineEndsToCRW(s.data()), static_cast<int32_t>(c.out.size()));
    // Dropped LFs shorten the text but not s.size(), so the comparison reads s up to its new
    // terminator.
    EXPECT_EQ(std::u16string(s.c_str()), c.out);
  }

  // Setting the decimal also puts the line end back to CR LF, which gives this test a known start.
  STR_SetDecimal(u'.');
  EXPECT_STREQ(STR_GetLineEndA(), "\r\n");
  EXPECT_EQ(STR_SetLineEndMode(kLineEndLF), 0);
  char a[16] = "x";
  STR_AppendLineEndA(a);
  char16_t w[16] = u"y";
  STR_AppendLineEndW(w);
  EXPECT_STREQ(a, "x\n");
  EXPECT_EQ(std::u16string(w), u"y\n");
  // An unknown mode is refused with -10, and the mode set before stays in force.
  EXPECT_EQ(STR_SetLineEndMode(3), -10);
  EXPECT_EQ(STR_GetLineEndMode(), kLineEndLF);
  EXPECT_EQ(STR_SetLineEndMode(kLineEndCR), 0);
  EXPECT_STREQ(STR_GetLineEndA(), "\r");
  STR_SetDecimal(u'.');  // back to CR LF
  EXPECT_STREQ(STR_GetLineEndA(), "\r\n");
}

}  // namespace
