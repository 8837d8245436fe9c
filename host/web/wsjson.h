// wsjson.h: the small JSON the page and the server speak.
//
// A page's requests are JSON text from the socket: outside bytes. The
// reader takes exactly the JSON grammar (objects, arrays, strings with
// their escapes, numbers, true, false, null), bounds the nesting and the
// size, and gives strings as UTF-16, the system's text (a lone surrogate
// of a \u escape is kept as it is, as a script string may hold one). The
// writer makes the replies and events: strings escaped so that any text
// (quotes, control characters, unpaired surrogates) reaches the page as
// the same JavaScript string.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum WSJ_Kind { kWSJNull, kWSJBool, kWSJNumber, kWSJString, kWSJArray, kWSJObject };

struct WSJ_Value {
  WSJ_Kind kind = kWSJNull;
  bool boolean = false;
  double number = 0;
  std::u16string text;
  std::vector<WSJ_Value> items;
  std::map<std::u16string, WSJ_Value> members;

  // The member `name` of an object, or null when absent (or not an object).
  const WSJ_Value* Member(std::u16string_view name) const;
};

// How many arrays and objects may nest: requests are flat, so this is only
// a guard against a stack run down by a hostile page.
constexpr int kWSJMaxDepth = 32;

// Reads one JSON value filling the whole text (white space around it
// allowed). False with *error set (the byte offset and what was wrong).
bool WSJ_Parse(std::string_view text, WSJ_Value* out, std::string* error);

// The JSON string literal of a UTF-16 text (quotes included), UTF-8.
std::string WSJ_Quote(std::u16string_view text);
// A number as JSON: integers exactly; NaN and infinities, which JSON has
// not, as null.
std::string WSJ_Number(double value);
