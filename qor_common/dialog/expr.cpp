// expr.cpp: the expression evaluator of number fields.
#include "qor_common/dialog/expr.h"

#include <cmath>

#include "qor_common/strings/ostext.h"

namespace {

// Evaluates an arithmetic expression by recursive descent: Sum calls Term, Term calls Factor, and
// Factor calls Number or goes back to Sum for a parenthesis. They share one Cursor, and each
// success leaves it on the next character that is not a blank, which the caller tests for an
// operator. A false result ends the whole evaluation; the character check then decides between
// incomplete and illegal.
constexpr double kMinDivisor = 0.0001;
constexpr double kMaxMagnitude = 1e300;

struct Cursor {
  const char16_t* p;
  char16_t separator;
  int32_t depth;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

void SkipBlanks(Cursor* c) {
  while (*c->p == u' ') ++c->p;
}

// Moves past the current character and the blanks after it.
void Advance(Cursor* c) {
  ++c->p;
  SkipBlanks(c);
}

// The bound is tested after each operation, so an overflow stops the evaluation before later
// operators can use it.
bool Sane(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxMagnitude; }

bool Sum(Cursor* c, double* out);

bool Number(Cursor* c, double* out) {
  if (!STR_ParseRealW(c->p, out)) return false;
  // The parser read digits and at most one separator; move past the same.
  bool separatorSeen = false;
  while (IsDigit(*c->p) || (*c->p == c->separator && !separatorSeen)) {
    if (*c->p == c->separator) separatorSeen = true;
    ++c->p;
  }
  SkipBlanks(c);
  return Sane(*out);
}

bool Factor(Cursor* c, double* out) {
  // Parentheses and signs both recurse through here, so this bounds the stack. The count drops
  // again on the way out: "(1)+(2)" never goes deeper than two.
  if (c->depth >= kExpMaxDepth) return false;
  ++c->depth;
  bool ok = false;
  const char16_t ch = *c->p;
  if (ch == u'(') {
    Advance(c);
    ok = Sum(c, out) && *c->p == u')';
    // The cursor moves on only once the ")" is confirmed; at the end of the text it stays on the
    // terminator.
    if (ok) Advance(c);
  } else if (ch == u'+' || ch == u'-') {
    Advance(c);
    ok = Factor(c, out);
    if (ok && ch == u'-') *out = -*out;
  } else if (IsDigit(ch) || ch == c->separator) {
    ok = Number(c, out);
  }
  --c->depth;
  return ok;
}

bool Term(Cursor* c, double* out) {
  if (!Factor(c, out)) return false;
  // Folding into *out as it goes groups from the left: 8/4/2 becomes 2, then 1.
  while (*c->p == u'*' || *c->p == u'/') {
    const char16_t op = *c->p;
    Advance(c);
    double right = 0.0;
    if (!Factor(c, &right)) return false;
    if (op == u'/') {
      if (std::fabs(right) < kMinDivisor) return false;
      *out /= right;
    } else {
      *out *= right;
    }
    if (!Sane(*out)) return false;
  }
  return true;
}

bool Sum(Cursor* c, double* out) {
  if (!Term(c, out)) return false;
  while (*c->p == u'+' || *c->p == u'-') {
    const char16_t op = *c->p;
    Advance(c);
    double right = 0.0;
    if (!Term(c, &right)) return false;
    *out = op == u'+' ? *out + right : *out - right;
    if (!Sane(*out)) return false;
  }
  return true;
}

bool LegalChar(char16_t ch, char16_t separator) {
  return ch == u' ' || ch == u'(' || ch == u')' || ch == u'*' || ch == u'+' || ch == u'-' ||
         ch == u'/' || IsDigit(ch) || ch == separator;
}

}  // namespace

bool EXP_CheckCharacters(char16_t* text) {
  if (!text) return true;
  const char16_t separator = STR_GetDecimal();
  for (char16_t* p = text; *p; ++p) {
    if (LegalChar(*p, separator)) continue;
    // Shifts the tail down, terminator included. One call removes one character: "1a2b" becomes
    // "12b".
    for (char16_t* q = p; *q; ++q) q[0] = q[1];
    return false;
  }
  return true;
}

int32_t EXP_Evaluate(double* value, char16_t* text) {
  double dummy = 0.0;
  if (!value) value = &dummy;
  *value = 0.0;
  if (!text) return kExpIncomplete;
  Cursor c{text, STR_GetDecimal(), 0};
  const char16_t first = text[0];
  const bool starts = IsDigit(first) || first == u'+' || first == u'-' || first == u'(' ||
                      first == c.separator;
  if (starts && STR_LengthW(text) <= kExpMaxLength) {
    double result = 0.0;
    if (Sum(&c, &result)) {
      *value = result;
      return kExpEvaluated;
    }
  }
  // "12+" and "5/0" both fail in Sum but hold only legal characters, so they count as incomplete.
  return EXP_CheckCharacters(text) ? kExpIncomplete : kExpIllegal;
}
