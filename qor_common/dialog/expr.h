// expr.h: the expression evaluator of number fields.
//
// A number field takes a plain number or a small arithmetic expression in
// the user's decimal notation (the process-wide separator of
// qor_common/strings/ostext.h):
//
//   sum    = term { ("+" | "-") term }
//   term   = factor { ("*" | "/") factor }
//   factor = "(" sum ")" | number | "+" factor | "-" factor
//   number = digits with at most one separator, starting with a digit or
//            the separator
//
// Blanks (the space character only) are skipped after every token. Both
// "*" and "/" group from the left, as in ordinary arithmetic (8/4/2 is 1).
// Text after a complete sum is ignored ("12abc" is 12).
//
// The text is the user's: evaluation never fails hard. Nesting is bounded
// (kExpMaxDepth), texts longer than kExpMaxLength are not evaluated, a
// divisor whose magnitude is below 0.0001 and a result beyond ±1e300 (or not
// finite) make the expression fail, which the caller sees as incomplete.
#pragma once

#include <cstdint>

// Deepest nesting of parentheses and signs that is evaluated.
constexpr int32_t kExpMaxDepth = 64;
// Longest text (UTF-16 units) that is evaluated.
constexpr int32_t kExpMaxLength = 1024;

// Results of EXP_Evaluate.
constexpr int32_t kExpEvaluated = 1;   // *value holds the result
constexpr int32_t kExpIncomplete = 2;  // only legal characters, but no value
constexpr int32_t kExpIllegal = 3;     // an illegal character was removed

// Evaluates the text. *value is set to 0 first. The expression must start
// with a digit, "+", "-", "(" or the separator; a text that does not (a
// leading blank among them) or whose sum fails is decided by
// EXP_CheckCharacters: 2 when every character is legal, else 3 with the
// first illegal character removed from the text (which must then be
// writable). A null text gives 2.
int32_t EXP_Evaluate(double* value, char16_t* text);

// True when every character is legal in an expression: space, "(", ")",
// "*", "+", "-", "/", the digits and the current separator. Otherwise the
// first illegal character is removed from the text and false returned.
bool EXP_CheckCharacters(char16_t* text);
