// osformat.h: printf-style formatting into bounded buffers, type-safe.
//
// The system's format strings follow the Windows conventions: in a wide
// format "%s" is a wide text, "%hs" and "%S" a narrow one, "%ls" always wide,
// and "%ld" / "%lu" / "%lx" are 32-bit. C varargs cannot pass these safely on
// a 64-bit system, so STR_FormatW is a variadic template: each argument is
// recorded with its type, and the conversion checks at run time that the
// argument fits it. A mismatch never reads the wrong type: it writes the
// visible marker "%!<conversion>(type)" in place of the conversion, and a
// missing argument writes "%!<conversion>(missing)". Extra arguments are
// ignored.
//
// Supported: flags '-', '0', '+', ' ', '#'; width and precision as numbers or
// '*' (taken from an integer argument; a negative width means '-'); length
// modifiers h, hh, l, ll, L, z, j, t, I64 (accepted and, except h and hh,
// ignored: an integer argument is formatted at its own width); conversions
// d i u x X o c s S p e E f F g G and "%%".
//
// What each conversion accepts:
//   d i u x X o   any integer (char16_t and char count as integers too), bool,
//                 an enum. u x X o of a negative value show its two's
//                 complement at the argument's own size (-1 as int32 with %x
//                 gives "ffffffff"); h narrows to 16 bits and hh to 8 bits.
//   c             char, char16_t or an integer (a code unit).
//   e E f F g G   float or double. Formatted under the "C" locale, so the
//                 point is always '.' whatever the process locale.
//   s (wide fmt)  const char16_t*, std::u16string(_view); null gives "(null)".
//   hs S          const char*, std::string(_view) (narrow, taken as UTF-8 in
//                 wide output: our narrow texts at this level are ASCII or
//                 UTF-8; code-page text must be converted by the caller).
//   ls            wide text in either format.
//   s (narrow fmt) narrow text; in STR_FormatA, "%S" and "%ls" are wide and
//                 are written as UTF-8.
//   p             any pointer or nullptr: 16 upper-case hex digits.
//
// Output: always zero-terminated within size characters (when size > 0); text
// that does not fit is cut, never in the middle of a surrogate pair (wide) or
// a UTF-8 sequence written from wide text (narrow). The result is the number
// of characters written before the terminator; size 0 or less (or a null
// buffer) writes nothing and gives 0. A null format gives an empty text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// One recorded argument. Built implicitly by STR_FormatW; callers never make
// these by hand.
struct STR_FormatArg {
  enum class Kind : uint8_t { None, Signed, Unsigned, Real, Char, Wide, Narrow, Pointer };

  Kind kind = Kind::None;
  uint8_t bytes = 0;  // size of an integer argument, for two's complement
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char16_t* w;
    const char* n;
    const void* p;
  };
  int64_t length = -1;  // of a text argument; -1 means zero-terminated

  STR_FormatArg() : i(0) {}

  // Integers (not characters) and bool.
  template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, char16_t> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char32_t>)
  STR_FormatArg(T v) : bytes(static_cast<uint8_t>(sizeof(T))) {
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Signed;
      i = v;
    } else {
      kind = Kind::Unsigned;
      u = v;
    }
  }
  template <typename T>
    requires std::is_enum_v<T>
  STR_FormatArg(T v) : STR_FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}

  STR_FormatArg(char c) : kind(Kind::Char), bytes(1), u(static_cast<unsigned char>(c)) {}
  STR_FormatArg(char16_t c) : kind(Kind::Char), bytes(2), u(c) {}

  template <std::floating_point T>
  STR_FormatArg(T v) : kind(Kind::Real), d(static_cast<double>(v)) {}

  STR_FormatArg(const char16_t* s) : kind(Kind::Wide), w(s) {}
  STR_FormatArg(std::u16string_view s)
      : kind(Kind::Wide), w(s.data()), length(static_cast<int64_t>(s.size())) {}
  STR_FormatArg(const std::u16string& s)
      : kind(Kind::Wide), w(s.data()), length(static_cast<int64_t>(s.size())) {}

  STR_FormatArg(const char* s) : kind(Kind::Narrow), n(s) {}
  STR_FormatArg(std::string_view s)
      : kind(Kind::Narrow), n(s.data()), length(static_cast<int64_t>(s.size())) {}
  STR_FormatArg(const std::string& s)
      : kind(Kind::Narrow), n(s.data()), length(static_cast<int64_t>(s.size())) {}

  // Other pointers, for %p.
  template <typename T>
    requires(!std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, char16_t> &&
             !std::same_as<std::remove_cv_t<T>, wchar_t>)
  STR_FormatArg(T* ptr) : kind(Kind::Pointer), p(ptr) {}
  STR_FormatArg(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}

  // wchar_t is 32-bit here and never system text: refuse it at compile time.
  STR_FormatArg(const wchar_t*) = delete;
  STR_FormatArg(wchar_t) = delete;
};

// The engines behind the templates: format with count recorded arguments.
int32_t STR_FormatArgsW(char16_t* buffer, int32_t size, const char16_t* format,
                        const STR_FormatArg* args, int32_t count);
int32_t STR_FormatArgsA(char* buffer, int32_t size, const char* format,
                        const STR_FormatArg* args, int32_t count);

// Formats into buffer, which holds size characters (terminator included).
// Returns the characters written before the terminator. See the top of this
// file for the conversions and what each accepts.
template <typename... Args>
int32_t STR_FormatW(char16_t* buffer, int32_t size, const char16_t* format, const Args&... args) {
  const STR_FormatArg list[sizeof...(Args) + 1] = {STR_FormatArg(args)..., STR_FormatArg()};
  return STR_FormatArgsW(buffer, size, format, list, static_cast<int32_t>(sizeof...(Args)));
}

// The narrow twin: narrow format and output; "%s" is narrow here, "%S" and
// "%ls" wide (written as UTF-8).
template <typename... Args>
int32_t STR_FormatA(char* buffer, int32_t size, const char* format, const Args&... args) {
  const STR_FormatArg list[sizeof...(Args) + 1] = {STR_FormatArg(args)..., STR_FormatArg()};
  return STR_FormatArgsA(buffer, size, format, list, static_cast<int32_t>(sizeof...(Args)));
}
