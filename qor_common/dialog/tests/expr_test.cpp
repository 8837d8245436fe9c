// The expression evaluator: the table of its rules, any text without a
// crash, and random expressions against /usr/bin/python3's own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qor_common/dialog/expr.h"
#include "qor_common/strings/ostext.h"

namespace {

// Runs texts through the expression evaluator and checks its answer code, its value and the text
// it leaves behind. Eval hands the evaluator a private, writable copy, because the evaluator may
// delete an illegal character in place. The first tests pin single rules with fixed texts, the
// next ones press the limits and feed random characters, and the last compares generated
// expressions with Python's results. The decimal separator is state shared by all of these, so the
// fixture sets it to a point around each test.
struct Result {
  int32_t code;
  double value;
  std::u16string left;  // the text afterwards
};

// The result starts zeroed, so a value that the evaluator does not write reads as 0. The text left
// is read up to the first null, and for an empty text data() still points at a writable
// terminator.
Result Eval(const std::u16string& text) {
  std::u16string buf = text;
  Result r{};
  r.code = EXP_Evaluate(&r.value, buf.data());
  r.left = buf.c_str();
  return r;
}

class Expressions : public ::testing::Test {
 protected:
  // The separator outlives a test. Without the reset on both sides, the comma set in
  // CommaSeparator would change how later tests read "1.5".
  void SetUp() override { STR_SetDecimal(u'.'); }
  void TearDown() override { STR_SetDecimal(u'.'); }
};

// Code 1 means a value was found, 2 that the text gives none, and 3 that an illegal character was
// taken out. So "3+x" answers 3 and leaves "3+", which answers 2 when evaluated again. In "12abc"
// the number is complete before the letters, so the answer is 1 with 12 and the text stays whole.
TEST_F(Expressions, RulesOfTheGrammar) {
  struct Case {
    const char16_t* text;
    int32_t code;
    double value;
    const char16_t* left;
  } cases[] = {
      {u"2*(3+4)", 1, 14, u"2*(3+4)"},
      {u"-(2)", 1, -2, u"-(2)"},
      {u"1++2", 1, 3, u"1++2"},
      {u"8/4/2", 1, 1, u"8/4/2"},       // both operators group from the left
      {u"8/2*4", 1, 16, u"8/2*4"},
      {u"2-3-4", 1, -5, u"2-3-4"},
      {u" 2 * 3 ", 2, 0, u" 2 * 3 "},   // a leading blank: not evaluated
      {u"2 * 3 ", 1, 6, u"2 * 3 "},
      {u"1/0", 2, 0, u"1/0"},
      {u"1/0.00005", 2, 0, u"1/0.00005"},
      {u"1/0.0001", 1, 10000, u"1/0.0001"},
      {u"(1+2", 2, 0, u"(1+2"},
      {u"1+", 2, 0, u"1+"},
      {u"3+x", 3, 0, u"3+"},
      {u"3+", 2, 0, u"3+"},
      {u"12 34", 1, 12, u"12 34"},
      {u"12abc", 1, 12, u"12abc"},
      {u".5*4", 1, 2, u".5*4"},
      {u"", 2, 0, u""},
      {u"x", 3, 0, u""},
      {u"a1b", 3, 0, u"1b"},            // only the first illegal character goes
  };
  for (const Case& c : cases) {
    const Result r = Eval(c.text);
    EXPECT_EQ(r.code, c.code) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_DOUBLE_EQ(r.value, c.value);
    EXPECT_EQ(r.left, c.left);
  }
}

TEST_F(Expressions, CommaSeparator) {
  STR_SetDecimal(u',');
  EXPECT_EQ(Eval(u"1,5*2").code, 1);
  EXPECT_DOUBLE_EQ(Eval(u"1,5*2").value, 3);
  // With a comma as separator the point ends the number, so "1.5" reads as 1 and is still code 1,
  // not an illegal character.
  EXPECT_DOUBLE_EQ(Eval(u"1.5").value, 1);  // the rest is ignored
  const Result r = Eval(u"x1.5");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.left, u"1.5");
  EXPECT_EQ(Eval(u"1.5").code, 1);
  std::u16string dot = u".";
  EXPECT_FALSE(EXP_CheckCharacters(dot.data()));  // "." is no separator now
}

TEST_F(Expressions, NestingLengthAndOverflowAreBounded) {
  auto nested = [](int depth) {
    return std::u16string(static_cast<size_t>(depth), u'(') + u"1" + std::u16string(static_cast<size_t>(depth), u')');
  };
  // One level below the limit must pass and one above must fail; depth kExpMaxDepth itself is not
  // pinned here.
  EXPECT_EQ(Eval(nested(kExpMaxDepth - 1)).code, 1);
  EXPECT_EQ(Eval(nested(kExpMaxDepth + 1)).code, 2);
  EXPECT_EQ(Eval(nested(100000)).code, 2);                          // no stack overflow
  EXPECT_EQ(Eval(std::u16string(100000, u'-') + u"1").code, 2);
  // The length grows 1, 3, 5 and so on, and stops at the first odd length above kExpMaxLength. The
  // sum is thus one or two characters too long, while its nesting stays flat.
  std::u16string longSum = u"1";
  while (longSum.size() <= static_cast<size_t>(kExpMaxLength)) longSum += u"+1";
  EXPECT_EQ(Eval(longSum).code, 2);
  // There are 41 factors of almost 1e10, about 1e410 in all, which is more than a double can hold.
  std::u16string big = u"9999999999";
  for (int i = 0; i < 40; ++i) big += u"*9999999999";
  EXPECT_EQ(Eval(big).code, 2);                                     // beyond 1e300
  EXPECT_EQ(Eval(u"99999999999999999999999999").code, 1);          // 26 digits read as a number
}

TEST_F(Expressions, AnyTextAnswersOneTwoOrThree) {
  // The fixed seed makes a failing text come back on the next run.
  std::mt19937 rng(1234);
  // Characters of the grammar are mixed with letters, non-ASCII characters and 0xD800, half of a
  // surrogate pair. The length leaves out the terminator, so no null gets into a text and cuts
  // short what Eval reads back.
  const char16_t alphabet[] = u"0123456789+-*/(). ,xE\u00e9\u4e2d\xd800";
  const size_t n = std::char_traits<char16_t>::length(alphabet);
  for (int i = 0; i < 20000; ++i) {
    std::u16string t;
    const size_t len = rng() % 40;
    for (size_t k = 0; k < len; ++k) t.push_back(alphabet[rng() % n]);
    const Result r = Eval(t);
    ASSERT_TRUE(r.code >= 1 && r.code <= 3);
    // Code 3 must remove exactly one character, and the other codes must not touch the text.
    if (r.code == 3) {
      ASSERT_EQ(r.left.size() + 1, t.size());
    } else {
      ASSERT_EQ(r.left, t);
    }
    if (r.code == 1) {
      ASSERT_TRUE(std::isfinite(r.value));
    }
  }
}

// Random expressions of the grammar, as text and as Python reads them.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  // Picks 0 to 3 give a number, 4 a bracket, 5 a signed factor and 6 to 9 an operator with two
  // operands. Beyond depth 4 the pick is always 0, which ends the recursion. Blanks are added only
  // after something, never in front, since the evaluator refuses a leading blank.
  std::string Expr(int depth) {
    const int pick = depth > 4 ? 0 : static_cast<int>(rng_() % 10);
    std::string s;
    if (pick <= 3) s = Number();
    else if (pick == 4) s = "(" + Expr(depth + 1) + ")";
    else if (pick == 5) s = std::string(rng_() % 2 ? "-" : "+") + Factorish(depth + 1);
    else s = Expr(depth + 1) + Op() + Expr(depth + 1);
    return s + Blanks();
  }

 private:
  std::string Factorish(int depth) {
    return rng_() % 2 ? Number() : "(" + Expr(depth) + ")";
  }
  std::string Number() {
    // to_string writes no leading zeros, which Python would reject in an integer such as 007.
    std::string s = std::to_string(rng_() % 1000);
    if (rng_() % 2) s += "." + std::to_string(rng_() % 100);
    return s;
  }
  std::string Op() {
    static const char* ops[] = {"+", "-", "*", "/"};
    return ops[rng_() % 4] + Blanks();
  }
  std::string Blanks() { return rng_() % 4 == 0 ? " " : ""; }
  std::mt19937 rng_;
};

TEST_F(Expressions, AgreeWithPythonArithmetic) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "install python3 (scripts/install-deps)";
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so dir holds the real directory name afterwards.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorexprXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  Generator gen(20261214);
  std::vector<std::string> exprs;
  for (int i = 0; i < 600; ++i) exprs.push_back(gen.Expr(0));
  {
    // The enclosing block closes both files, and so flushes them, before Python reads them.
    std::ofstream f(dir + "/exprs.txt");
    for (const std::string& e : exprs) f << e << "\n";
    // The script prints one line per expression, so line numbers and indices match. A division by
    // zero inside a divisor already raises in tiny(), which is called within the try and so ends
    // as FAIL too.
    std::ofstream py(dir + "/eval.py");
    // Python's own parser and float arithmetic give the value; a divisor
    // below 0.0001 in magnitude is no value (our rule), nor is one beyond 1e300.
    py << "import ast, sys\n"
          "def tiny(tree):\n"
          "    for n in ast.walk(tree):\n"
          "        if isinstance(n, ast.BinOp) and isinstance(n.op, ast.Div):\n"
          "            d = eval(compile(ast.Expression(n.right), '<e>', 'eval'))\n"
          "            if abs(d) < 0.0001: return True\n"
          "    return False\n"
          "for line in open(sys.argv[1]):\n"
          "    e = line.rstrip('\\n')\n"
          "    tree = ast.parse(e.strip(), mode='eval')\n"
          "    try:\n"
          "        if tiny(tree): raise ZeroDivisionError\n"
          "        v = eval(compile(tree, '<e>', 'eval'))\n"
          "        print('FAIL' if abs(v) > 1e300 else repr(float(v)))\n"
          "    except ZeroDivisionError:\n"
          "        print('FAIL')\n";
  }
  const std::string cmd = "/usr/bin/python3 " + dir + "/eval.py " + dir + "/exprs.txt > " + dir + "/out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir + "/out.txt");
  std::string line;
  size_t i = 0, evaluated = 0;
  while (std::getline(out, line) && i < exprs.size()) {
    const std::string& e = exprs[i++];
    const Result r = Eval(std::u16string(e.begin(), e.end()));
    if (line == "FAIL") {
      EXPECT_EQ(r.code, 2) << e;
      continue;
    }
    ++evaluated;
    const double want = std::stod(line);
    ASSERT_EQ(r.code, 1) << e;
    // The tolerance is relative above 1 and absolute below: a wanted 5000 allows 5e-6, a wanted
    // 0.2 allows 1e-9.
    EXPECT_NEAR(r.value, want, 1e-9 * std::max(1.0, std::fabs(want))) << e;
  }
  // The loop also ends when the output is short, so this count proves that Python answered for
  // every expression. The next check asks for more than 300 real values among the 600, so that a
  // run of mostly FAIL lines cannot pass.
  EXPECT_EQ(i, exprs.size());
  EXPECT_GT(evaluated, exprs.size() / 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
