// wsjson.cpp: the JSON reader and writer of the web host (wsjson.h).
#include "host/web/wsjson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qor_common/strings/oscharset.h"

// Null means absent or not an object; a member whose value is JSON null still gives a pointer. The
// pointer leads into this value's own map, so it must not outlive the value.
const WSJ_Value* WSJ_Value::Member(std::u16string_view name) const {
  if (kind != kWSJObject) return nullptr;
  const auto it = members.find(std::u16string(name));
  return it == members.end() ? nullptr : &it->second;
}

namespace {

// A recursive descent reader with one shared position, `at`. Each step moves `at` past what it
// accepted, and a false result must be passed straight up, because nothing steps back to try
// another reading.
struct Reader {
  std::string_view text;
  size_t at = 0;
  std::string error;

  // Returns false so that callers can fail in one statement. The first message stays, with the
  // position where reading stopped.
  bool Fail(const char* what) {
    if (error.empty()) error = "at byte " + std::to_string(at) + ": " + what;
    return false;
  }
  void Space() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  // Only the word itself is checked. In "nullx" the stray x is refused later, by whoever reads on
  // after the value.
  bool Literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) return Fail("not a JSON value");
    at += word.size();
    return true;
  }
  int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // One UTF-8 sequence at `at` (well formed, shortest form, no surrogates)
  // appended as UTF-16.
  bool Utf8(std::u16string* out) {
    return STR_DecodeUtf8Strict(text, &at, out) || Fail("bad UTF-8");
  }
  // Expects `at` on the opening quote and appends to `out` without clearing it.
  bool String(std::u16string* out) {
    ++at;  // the opening quote
    for (;;) {
      if (at >= text.size()) return Fail("unterminated string");
      const auto c = static_cast<unsigned char>(text[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return Fail("control character in a string");
      // The decoder moves `at` past the sequence itself, so there is no step here.
      if (c >= 0x80) {
        if (!Utf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out->push_back(c);
        ++at;
        continue;
      }
      if (++at >= text.size()) return Fail("unterminated string");
      const char e = text[at++];
      switch (e) {
        case '"': out->push_back(u'"'); break;
        case '\\': out->push_back(u'\\'); break;
        case '/': out->push_back(u'/'); break;
        case 'b': out->push_back(u'\b'); break;
        case 'f': out->push_back(u'\f'); break;
        case 'n': out->push_back(u'\n'); break;
        case 'r': out->push_back(u'\r'); break;
        case 't': out->push_back(u'\t'); break;
        case 'u': {
          if (at + 4 > text.size()) return Fail("short \\u escape");
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = Hex(text[at + i]);
            if (h < 0) return Fail("bad \\u escape");
            v = v * 16 + h;
          }
          at += 4;
          out->push_back(static_cast<char16_t>(v));
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }
  // The form is checked by hand because strtod alone would also take "inf", hex digits or a
  // leading '+'. A number too large for a double, such as 1e999, becomes infinity and still
  // succeeds.
  bool Number(double* out) {
    const size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    auto digits = [&] {
      const size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      return at - from;
    };
    // A leading zero stands alone: "01" ends after the 0, and the 1 is then refused as stray text.
    if (at < text.size() && text[at] == '0') {
      ++at;
    } else if (digits() == 0) {
      return Fail("not a JSON value");
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (digits() == 0) return Fail("bad number");
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (digits() == 0) return Fail("bad number");
    }
    // strtod reads the C locale's form here: the program never sets another.
    const std::string number(text.substr(start, at - start));
    *out = std::strtod(number.c_str(), nullptr);
    return true;
  }
  // `v` must be fresh, since items are appended and null sets no kind. The depth check bounds the
  // recursion and counts plain values too: in [[1]] the 1 is at depth 2.
  bool Value(WSJ_Value* v, int depth) {
    if (depth >= kWSJMaxDepth) return Fail("nested too deeply");
    Space();
    if (at >= text.size()) return Fail("value expected");
    const char c = text[at];
    if (c == '{') {
      v->kind = kWSJObject;
      ++at;
      Space();
      // The empty object is handled before the loop, which insists on a member. So {} passes,
      // while {"a":1,} fails for want of a name after the comma.
      if (at < text.size() && text[at] == '}') {
        ++at;
        return true;
      }
      for (;;) {
        Space();
        if (at >= text.size() || text[at] != '"') return Fail("member name expected");
        std::u16string name;
        if (!String(&name)) return false;
        Space();
        if (at >= text.size() || text[at] != ':') return Fail("':' expected");
        ++at;
        WSJ_Value member;
        if (!Value(&member, depth + 1)) return false;
        // A repeated name replaces the earlier value: {"a":1,"a":2} keeps 2.
        v->members[name] = std::move(member);
        Space();
        if (at < text.size() && text[at] == ',') {
          ++at;
          continue;
        }
        if (at < text.size() && text[at] == '}') {
          ++at;
          return true;
        }
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v->kind = kWSJArray;
      ++at;
      Space();
      if (at < text.size() && text[at] == ']') {
        ++at;
        return true;
      }
      for (;;) {
        // The element is filled in place. The pointer stays good during the call, as the nested
        // reading grows only the element's own list.
        v->items.emplace_back();
        if (!Value(&v->items.back(), depth + 1)) return false;
        Space();
        if (at < text.size() && text[at] == ',') {
          ++at;
          continue;
        }
        if (at < text.size() && text[at] == ']') {
          ++at;
          return true;
        }
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v->kind = kWSJString;
      return String(&v->text);
    }
    if (c == 't') {
      v->kind = kWSJBool;
      v->boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      v->kind = kWSJBool;
      return Literal("false");
    }
    if (c == 'n') return Literal("null");
    // Whatever matched nothing above is tried as a number, so a stray letter fails there as "not a
    // JSON value".
    v->kind = kWSJNumber;
    return Number(&v->number);
  }
};

}  // namespace

// `out` is reset first, but after a failure it may hold the part already read. `error` may be null
// and is left alone on success.
bool WSJ_Parse(std::string_view text, WSJ_Value* out, std::string* error) {
  Reader r;
  r.text = text;
  *out = WSJ_Value{};
  bool ok = r.Value(out, 0);
  if (ok) {
    // Only white space may follow: "1 2" fails at byte 2.
    r.Space();
    if (r.at != text.size()) ok = r.Fail("text after the value");
  }
  if (!ok && error) *error = r.error;
  return ok;
}

std::string WSJ_Quote(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The test of i + 1 keeps a
    // high surrogate at the very end from reading past the text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A pair of surrogates is one character in UTF-8.
      c = 0x10000 + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
      // A lone surrogate can only travel escaped.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
      continue;
    }
    // The buffer has no closing zero, so the returned length decides how much is appended.
    char utf8[4];
    out.append(utf8, static_cast<size_t>(STR_EncodeUtf8(c, utf8)));
  }
  return out + "\"";
}

// JSON has no form for infinity or NaN, so both are written as null.
std::string WSJ_Number(double value) {
  if (!std::isfinite(value)) return "null";
  // Below 2^53 a whole number takes at most 16 digits and a sign, which fits the buffer.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return buf;
  }
  char buf[40];
  // Seventeen significant digits are enough to read the same double back; 0.1 is written as
  // 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}
