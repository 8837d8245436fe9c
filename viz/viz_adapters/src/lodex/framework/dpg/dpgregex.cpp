// Regular expressions: the compiler and the longest-match backtracker.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgregex.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

namespace {

// Compiles a pattern into an array of linked nodes, then finds the longest match at a start
// position by backtracking over them. dpgRegexCompile runs a recursive-descent Compiler and
// derives from its nodes the set of characters a match can begin with. dpgRegexSearch makes a new
// Matcher for each start position that this set lets through, and they all draw on one step
// budget. The Matcher hands the rest of the pattern along as a continuation, so each path that
// fits reports its end in turn. A search needs a successful compile first. The order of the kinds
// matters, because the code compares them as ranges.
enum Kind {
  kEmpty = 0, kGroup = 1, kBackRef = 2, kChar = 3, kCharNoCase = 4, kSet = 5, kAny = 6,
  kAlpha = 7, kNotAlpha = 8, kDigit = 9, kNotDigit = 10, kHex = 11, kNotHex = 12,
  kLower = 13, kNotLower = 14, kAlnum = 15, kNotAlnum = 16, kSpace = 17, kNotSpace = 18,
  kUpper = 19, kNotUpper = 20, kWord = 21, kNotWord = 22,
  kBufStart = 23, kBufEnd = 24, kLineStart = 25, kLineEnd = 26,
  kWordStart = 27, kWordEnd = 28, kBoundary = 29, kNotBoundary = 30,
};

constexpr int kMaxNesting = 19;
constexpr long kMaxSteps = 500000;  // per search, over all its start positions

// Nodes refer to each other by index, so the links stay valid when the vector grows. In "ab\|c"
// the next of a is b, and the alt of a is c; b keeps an alt of -1, since only the first element of
// an alternative carries that link.
struct RxNode {
  int kind;
  int next;   // the next element of the sequence, -1 at its end
  int alt;    // on the first element of an alternative: the next alternative
  int sub;    // a group's alternatives
  int min, max;  // repeat counts (max -1: unlimited)
  int c1, c2;    // a character and its other case; a group's number
  uint8_t set[32];
};

// One bit per byte value, so c must lie in 0 to 255. For 'a' (97) this is byte 97 >> 3 = 12, bit
// 97 & 7 = 1.
bool RX_Has(const uint8_t* set, int c) { return (set[c >> 3] >> (c & 7)) & 1; }
void RX_Add(uint8_t* set, int c) { set[c >> 3] = static_cast<uint8_t>(set[c >> 3] | (1 << (c & 7))); }

bool RX_IsWord(int c) { return isalnum(c) || c == '_'; }

// Members of the class kinds 7-22 (never the zero byte).
bool RX_ClassHas(int kind, int c) {
  // Without this test the negated kinds would accept zero, since !isalpha(0) is true.
  if (c == 0) return false;
  switch (kind) {
    case kAlpha: return isalpha(c);
    case kNotAlpha: return !isalpha(c);
    case kDigit: return isdigit(c);
    case kNotDigit: return !isdigit(c);
    case kHex: return isxdigit(c);
    case kNotHex: return !isxdigit(c);
    case kLower: return islower(c);
    case kNotLower: return !islower(c);
    case kAlnum: return isalnum(c);
    case kNotAlnum: return !isalnum(c);
    case kSpace: return isspace(c);
    case kNotSpace: return !isspace(c);
    case kUpper: return isupper(c);
    case kNotUpper: return !isupper(c);
    case kWord: return RX_IsWord(c);
    case kNotWord: return !RX_IsWord(c);
    default: return false;
  }
}

// The kind of a class escape letter, or 0.
int RX_ClassEscape(char e) {
  // The letters stand in the order of the kinds from kAlpha on, so the two lists must change
  // together: 'd' has index 2, which gives 7 + 2 = 9, kDigit.
  static const char kLetters[] = "aAdDhHlLmMsSuUwW";
  const char* p = strchr(kLetters, e);
  // Asked for a zero character, strchr finds the string's terminator, hence the test of e.
  return (e && p) ? kAlpha + static_cast<int>(p - kLetters) : 0;
}

// A control-character escape, or -1.
int RX_ControlEscape(char e) {
  switch (e) {
    case 'e': return 0x1B;
    case 'f': return 0x0C;
    case 'g': return 0x07;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return 0x0B;
    default: return -1;
  }
}

int RX_HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

struct dpgRegexProgram {
  std::vector<RxNode> nodes;
  int root = -1;
};

namespace {

// Alternatives calls Sequence, Sequence calls Element, and Element calls Group, which comes back
// to Alternatives. They share the read position i_ and the first error in error_, and each caller
// tests error_ before it relies on a returned index. One object serves one Run, because the error
// and the group count are not reset.
class Compiler {
 public:
  Compiler(dpgRegexProgram& prog, const std::string& pattern, bool icase)
      : nodes_(prog.nodes), p_(pattern), icase_(icase) {}

  int Run(int& root) {
    nodes_.clear();
    root = Alternatives();
    if (error_) return error_;
    if (i_ < p_.size()) return 8;  // a "\)" at the top level
    return 0;
  }
  int groups() const { return groups_; }

 private:
  // Returns an index and not a reference, because a later push_back may move the nodes. A new node
  // stands for exactly one occurrence until a repetition changes its counts.
  int New(int kind) {
    RxNode n{};
    n.kind = kind;
    n.next = n.alt = n.sub = -1;
    n.min = n.max = 1;
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Needs no length test: near the end compare sees fewer than two characters, which differ from
  // `two`.
  bool At(const char* two) const { return p_.compare(i_, 2, two) == 0; }

  // Alternatives up to the end or a "\)" (left for the caller).
  int Alternatives() {
    int head = Sequence(), last = head;
    while (!error_ && At("\\|")) {
      i_ += 2;
      int next = Sequence();
      nodes_[last].alt = next;
      last = next;
    }
    return head;
  }

  // Under "ignore case" only letters get the two-case kind; a digit or a sign stays a plain kChar.
  int Literal(int c) {
    if (icase_ && isalpha(c)) {
      int n = New(kCharNoCase);
      nodes_[n].c1 = tolower(c);
      nodes_[n].c2 = toupper(c);
      return n;
    }
    int n = New(kChar);
    nodes_[n].c1 = c;
    return n;
  }

  // One sequence of elements; an empty one is an empty-text node.
  int Sequence() {
    int head = -1, tail = -1;
    while (!error_ && i_ < p_.size() && !At("\\|") && !At("\\)")) {
      int element = Element(tail);
      // Fail and a repetition both return -1, so the error has to be tested before the sign of the
      // element.
      if (error_) return -1;
      if (element < 0) continue;  // a repetition applied to the tail
      if (tail < 0)
        head = element;
      else
        nodes_[tail].next = element;
      tail = element;
    }
    return head >= 0 ? head : New(kEmpty);
  }

  // The anchors and word tests are numbered above kNotWord and take no repetition. Nor does an
  // element whose counts have already changed: in "a**" the second star is a literal.
  static bool Repeatable(const RxNode& n) { return n.kind <= kNotWord && n.min == 1 && n.max == 1; }

  // The next element, or -1 when it was a repetition of `tail`.
  int Element(int tail) {
    unsigned char c = static_cast<unsigned char>(p_[i_]);
    bool canRepeat = tail >= 0 && Repeatable(nodes_[tail]);
    if ((c == '*' || c == '+' || c == '?') && canRepeat) {
      ++i_;
      nodes_[tail].min = c == '+' ? 1 : 0;
      nodes_[tail].max = c == '?' ? 1 : -1;
      return -1;
    }
    if (c == '.') {
      ++i_;
      return New(kAny);
    }
    // A new sequence begins after "\(" and "\|" too, so the caret is an anchor there as well; in
    // "a^b" it is a literal.
    if (c == '^' && tail < 0) {
      ++i_;
      return New(kLineStart);
    }
    if (c == '$') {
      ++i_;
      return New(kLineEnd);
    }
    if (c == '[') {
      ++i_;
      return Bracket();
    }
    if (c != '\\') {
      ++i_;
      return Literal(c);
    }
    if (i_ + 1 >= p_.size()) return Fail(2);
    char e = p_[i_ + 1];
    i_ += 2;
    if (e == '(') return Group();
    if (e == '{') {
      if (!canRepeat) return Literal('{');
      return Counted(tail);
    }
    if (e >= '1' && e <= '9') {
      int g = e - '0';
      if (g > groups_) return Fail(10);
      // A group counts from its opening, so a reference inside the very group it names passes the
      // test above. There the digit is a literal: "\(a\1\)" matches "a1".
      if (open_[g]) return Literal(e);
      int n = New(kBackRef);
      nodes_[n].c1 = g;
      return n;
    }
    if (int kind = RX_ClassEscape(e)) return New(kind);
    switch (e) {
      case '`': return New(kBufStart);
      case '\'': return New(kBufEnd);
      case '<': return New(kWordStart);
      case '>': return New(kWordEnd);
      case 'b': return New(kBoundary);
      case 'B': return New(kNotBoundary);
      default: break;
    }
    if (e == 'x') {
      int v = Hex();
      return v < 0 ? -1 : Literal(v);
    }
    int control = RX_ControlEscape(e);
    return Literal(control >= 0 ? control : static_cast<unsigned char>(e));
  }

  // Two hexadecimal digits after "\x" (already read), or -1 with the error.
  int Hex() {
    if (i_ + 2 > p_.size()) return Fail(2);
    int hi = RX_HexDigit(p_[i_]), lo = RX_HexDigit(p_[i_ + 1]);
    if (hi < 0 || lo < 0) return Fail(7);
    i_ += 2;
    return hi * 16 + lo;
  }

  // The number is taken before the contents are parsed, so in "\(a\(b\)\)" the outer group is 1.
  // The node itself is made last, since it needs the index of the contents. At most 63 groups fit
  // into the 64 register pairs, as pair 0 is the match.
  int Group() {
    if (depth_ + 1 > kMaxNesting || groups_ + 1 >= DPG_REGEX_REGISTERS) return Fail(12);
    int g = ++groups_;
    ++depth_;
    open_[g] = true;
    int sub = Alternatives();
    if (error_) return -1;
    if (!At("\\)")) return Fail(4);
    i_ += 2;
    open_[g] = false;
    --depth_;
    int n = New(kGroup);
    nodes_[n].sub = sub;
    nodes_[n].c1 = g;
    return n;
  }

  // "\{m,n\}", "\{m\}", "\{m,\}", "\{,n\}" after "\{" (already read).
  int Counted(int tail) {
    auto number = [&](int& out) {
      size_t start = i_;
      long v = 0;
      // Reading stops once v has reached 100000, which keeps it below a million and far from
      // overflow. A digit left over then fails the test for "\}" below.
      while (i_ < p_.size() && isdigit(static_cast<unsigned char>(p_[i_])) && v < 100000)
        v = v * 10 + (p_[i_++] - '0');
      out = static_cast<int>(v);
      return i_ > start;
    };
    int m = 0, n = 0;
    bool hasM = number(m);
    if (i_ < p_.size() && p_[i_] == ',') {
      ++i_;
      if (!number(n)) n = -1;
      if (!hasM) m = 0;
      if (!hasM && n < 0) return Fail(9);
    } else {
      if (!hasM) return Fail(9);
      n = m;
    }
    // By now "\{2\}" has given 2 and 2, "\{2,\}" 2 and -1, and "\{,3\}" 0 and 3. The -1 means
    // unlimited and is exempt from the order check.
    if (!At("\\}") || (n >= 0 && n < m)) return Fail(9);
    i_ += 2;
    nodes_[tail].min = m;
    nodes_[tail].max = n;
    return -1;
  }

  // Both cases go in before Bracket negates the set, so "[^a]" with case ignored refuses 'A' as
  // well.
  void SetAdd(uint8_t* set, int c) {
    RX_Add(set, c);
    if (icase_ && isalpha(c)) {
      RX_Add(set, tolower(c));
      RX_Add(set, toupper(c));
    }
  }

  // One bound of a bracket (a character or an escape), or -1 with the
  // error; a class escape fills `classKind` instead.
  int BracketChar(int& classKind) {
    classKind = 0;
    char c = p_[i_];
    if (c != '\\') {
      ++i_;
      return static_cast<unsigned char>(c);
    }
    if (i_ + 1 >= p_.size()) return Fail(2);
    char e = p_[i_ + 1];
    i_ += 2;
    if ((classKind = RX_ClassEscape(e))) return 0;
    if (e == 'x') return Hex();
    int control = RX_ControlEscape(e);
    return control >= 0 ? control : static_cast<unsigned char>(e);
  }

  // Moves i_ past the ":]" only on success. On false i_ is untouched, and Bracket reads the "["
  // again as a member.
  bool NamedClass(uint8_t* set) {
    static const struct {
      const char* name;
      int (*is)(int);
    } kClasses[] = {{"space", isspace}, {"blank", isspace}, {"digit", isdigit}, {"xdigit", isxdigit},
                    {"upper", isupper}, {"lower", islower}, {"alpha", isalpha}, {"alnum", isalnum},
                    {"print", isprint}, {"punct", ispunct}, {"graph", isgraph}, {"cntrl", iscntrl}};
    size_t close = p_.find(":]", i_ + 2);
    if (close == std::string::npos) return false;
    std::string name = p_.substr(i_ + 2, close - i_ - 2);
    for (const auto& k : kClasses) {
      if (name == k.name) {
        for (int c = 1; c < 256; ++c)
          if (k.is(c)) SetAdd(set, c);
        i_ = close + 2;
        return true;
      }
    }
    return false;  // not a class: the '[' is an ordinary member
  }

  int Bracket() {
    int n = New(kSet);
    uint8_t set[32] = {};
    bool negate = i_ < p_.size() && p_[i_] == '^';
    if (negate) ++i_;
    bool first = true;
    for (;;) {
      if (i_ >= p_.size()) return Fail(3);
      // A "]" directly after "[" or "[^" is a member, so "[]a]" holds "]" and "a".
      if (p_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (At("[:") && NamedClass(set)) continue;
      int classKind;
      int lo = BracketChar(classKind);
      if (error_) return -1;
      if (classKind) {
        for (int c = 1; c < 256; ++c)
          if (RX_ClassHas(classKind, c)) RX_Add(set, c);
        continue;
      }
      // A "-" just before the closing "]" makes no range: "[a-]" holds "a" and "-".
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        int hi = BracketChar(classKind);
        if (error_) return -1;
        if (classKind || hi < lo) return Fail(5);
        for (int c = lo; c <= hi; ++c) SetAdd(set, c);
      } else {
        SetAdd(set, lo);
      }
    }
    if (negate) {
      for (uint8_t& b : set) b = static_cast<uint8_t>(~b);
      set[0] &= 0xFE;  // the zero byte is never a member
    }
    memcpy(nodes_[n].set, set, sizeof set);
    return n;
  }

  // Keeps the first code, so an error met while unwinding cannot replace the one that caused it.
  // The -1 lets callers write "return Fail(...)" where an index is expected.
  int Fail(int code) {
    if (!error_) error_ = code;
    return -1;
  }

  std::vector<RxNode>& nodes_;
  const std::string& p_;
  bool icase_;
  size_t i_ = 0;
  int error_ = 0;
  int groups_ = 0;
  int depth_ = 0;
  bool open_[DPG_REGEX_REGISTERS] = {};
};

// Adds the characters the alternatives can start with; true when one of
// them can match the empty text (or starts with elements that can).
bool RX_FirstOfAlternatives(const std::vector<RxNode>& nodes, int head, uint8_t* set);

// Goes on to the next element as long as the ones so far can match nothing. "a*b" adds a, then b,
// and returns false; "a*" adds a and returns true, so a match may begin anywhere.
bool RX_FirstOfSequence(const std::vector<RxNode>& nodes, int n, uint8_t* set) {
  for (; n >= 0; n = nodes[n].next) {
    const RxNode& node = nodes[n];
    bool canBeEmpty;
    if (node.kind == kGroup) {
      canBeEmpty = RX_FirstOfAlternatives(nodes, node.sub, set);
    } else if (node.kind == kEmpty || node.kind == kBackRef || node.kind >= kBufStart) {
      // Zero-width elements add nothing; a back-reference repeats text whose
      // first character an earlier group already added.
      canBeEmpty = true;
    } else {
      canBeEmpty = false;
      for (int c = 1; c < 256; ++c) {
        bool member = false;
        switch (node.kind) {
          case kChar: member = c == node.c1; break;
          case kCharNoCase: member = c == node.c1 || c == node.c2; break;
          case kSet: member = RX_Has(node.set, c); break;
          case kAny: member = c != '\n'; break;
          default: member = RX_ClassHas(node.kind, c); break;
        }
        if (member) RX_Add(set, c);
      }
    }
    // An optional element still adds its characters above, but what follows it can begin the match
    // too.
    if (node.min == 0) canBeEmpty = true;
    if (!canBeEmpty) return false;
  }
  return true;
}

bool RX_FirstOfAlternatives(const std::vector<RxNode>& nodes, int head, uint8_t* set) {
  bool empty = false;
  for (int a = head; a >= 0; a = nodes[a].alt) empty |= RX_FirstOfSequence(nodes, a, set);
  return empty;
}

// A non-owning reference to a callable, for the matcher's continuations
// (they live on the stack for the duration of the call that takes them).
class Next {
 public:
  // The condition keeps this template from taking a Next itself. For a non-const Next it would fit
  // better than the copy constructor and wrap a reference to a reference.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Next>>>
  Next(F&& f)  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, int pos) { (*static_cast<std::remove_reference_t<F>*>(o))(pos); }) {}
  void operator()(int pos) const { call_(obj_, pos); }

 private:
  void* obj_;
  void (*call_)(void*, int);
};

// Each method calls its continuation k once for every way it can match, and returning from k means
// "try another way". An object serves one start position, because At does not reset done_.
class Matcher {
 public:
  Matcher(const std::vector<RxNode>& nodes, const unsigned char* text, int length, int flags, bool icase,
          int groups, long& steps)
      : nodes_(nodes), text_(text), len_(length), flags_(flags), icase_(icase), groups_(groups),
        steps_(steps) {}

  // The longest match at `pos`: its end, or -1.
  int At(int root, int pos) {
    best_ = -1;
    for (int g = 0; g <= groups_; ++g) reg_[g][0] = reg_[g][1] = -1;
    Alternatives(root, pos, [&](int end) {
      if ((flags_ & DPG_REGEX_WHOLE) && end != len_) return;
      // The strict comparison keeps the first path found among those with the same end, and with
      // it that path's registers.
      if (end > best_) {
        best_ = end;
        // The registers must be copied now, because Once puts the old values back as the calls
        // unwind.
        memcpy(bestReg_, reg_, sizeof reg_);
        if (end == len_) done_ = true;  // nothing can end further right
      }
    });
    return best_;
  }
  int Register(int g, int side) const { return bestReg_[g][side]; }

 private:
  void Alternatives(int head, int pos, Next k) {
    for (int a = head; a >= 0 && !done_; a = nodes_[a].alt) Sequence(a, pos, k);
  }

  void Sequence(int n, int pos, Next k) {
    if (done_) return;
    // The count lives in dpgRegexSearch and is not reset between start positions. Once it is over
    // the limit, a Matcher for a later position gives up at its first call here and finds nothing.
    if (++steps_ > kMaxSteps) {
      done_ = true;  // settle for the best match found so far
      return;
    }
    if (n < 0) {
      k(pos);
      return;
    }
    Repeat(n, pos, 0, [&](int p) { Sequence(nodes_[n].next, p, k); });
  }

  // Tries one more round before it goes on with the rest, so long repeats come first: "a*" on
  // "aab" reports the ends 2, 1 and 0. With a count below min it never reaches the continuation.
  void Repeat(int n, int pos, int count, Next k) {
    const RxNode& node = nodes_[n];
    if (node.max < 0 || count < node.max) {
      Once(n, pos, [&](int p) {
        // Without this, "\(a*\)*" would recurse at the same position until the step limit. Rounds
        // still needed to reach min may be empty.
        if (p == pos && count >= node.min) return;  // an empty round adds nothing
        Repeat(n, p, count + 1, k);
      });
    }
    if (count >= node.min && !done_) k(pos);
  }

  // Gives -1 past the end, which equals no stored character; the cases below that test for "not
  // this character" need c > 0 to exclude it.
  int Char(int pos) const { return pos < len_ ? text_[pos] : -1; }

  void Once(int n, int pos, Next k) {
    const RxNode& node = nodes_[n];
    int c = Char(pos);
    switch (node.kind) {
      case kEmpty: k(pos); return;
      case kGroup: {
        int g = node.c1;
        Alternatives(node.sub, pos, [&](int p) {
          // The rest of the pattern runs inside k(p), so it sees this capture in its
          // back-references. The earlier values are put back afterwards for the next path; in a
          // repeated group the last round's capture is the one that stays.
          int s = reg_[g][0], e = reg_[g][1];
          reg_[g][0] = pos;
          reg_[g][1] = p;
          k(p);
          reg_[g][0] = s;
          reg_[g][1] = e;
        });
        return;
      }
      case kBackRef: {
        int s = reg_[node.c1][0], e = reg_[node.c1][1];
        // A reference to a group that took no part in this path fails, and so does one whose text
        // would run past the end. With registers 0 and 2 at position 2, the loop compares bytes
        // 0-1 with 2-3 and goes on at 4.
        if (s < 0 || e < s || pos + (e - s) > len_) return;
        for (int i = 0; i < e - s; ++i) {
          int a = text_[s + i], b = text_[pos + i];
          if (a != b && !(icase_ && tolower(a) == tolower(b))) return;
        }
        k(pos + (e - s));
        return;
      }
      case kChar: if (c == node.c1) k(pos + 1); return;
      case kCharNoCase: if (c >= 0 && (c == node.c1 || c == node.c2)) k(pos + 1); return;
      case kSet: if (c > 0 && RX_Has(node.set, c)) k(pos + 1); return;
      case kAny: if (c > 0 && c != '\n') k(pos + 1); return;
      case kBufStart: if (pos == 0 && (flags_ & DPG_REGEX_BUF_START)) k(pos); return;
      case kBufEnd: if (pos == len_ && (flags_ & DPG_REGEX_BUF_END)) k(pos); return;
      case kLineStart: if (pos == 0 || text_[pos - 1] == '\n') k(pos); return;
      case kLineEnd: if (pos == len_ || c == '\n') k(pos); return;
      default: break;
    }
    if (node.kind <= kNotWord) {
      // The negated kinds would accept the -1 of the text's end, hence c > 0.
      if (c > 0 && RX_ClassHas(node.kind, c)) k(pos + 1);
      return;
    }
    // Both ends of the text count as non-word. In "ab cd" at position 2, before is true and after
    // is false, so "\>" and "\b" hold and "\<" does not.
    bool before = pos > 0 && RX_IsWord(text_[pos - 1]);
    bool after = c > 0 && RX_IsWord(c);
    bool ok = node.kind == kWordStart ? (!before && after)
              : node.kind == kWordEnd ? (before && !after)
              : node.kind == kBoundary ? before != after
                                       : before == after;
    if (ok) k(pos);
  }

  const std::vector<RxNode>& nodes_;
  const unsigned char* text_;
  int len_;
  int flags_;
  bool icase_;
  int groups_;
  int best_ = -1;
  bool done_ = false;
  long& steps_;
  // The captures of the path being tried; bestReg_ holds those of the longest match so far.
  int reg_[DPG_REGEX_REGISTERS][2];
  int bestReg_[DPG_REGEX_REGISTERS][2];
};

}  // namespace

int dpgRegexCompile(dpgRegex* re, const char* pattern, int flags) {
  if (!pattern) pattern = "";
  if (re->compiled && re->pattern && strcmp(re->pattern, pattern) == 0 && re->flags == flags) return 0;
  char* copy = dpgStrdup(pattern);
  free(re->pattern);
  re->pattern = copy;
  re->flags = flags;
  // Cleared before the compiler runs, so after an error a search returns 0 and the same pattern is
  // compiled again next time.
  re->compiled = false;
  if (!re->program) re->program = new dpgRegexProgram;
  std::string p = pattern;
  Compiler compiler(*re->program, p, flags & DPG_REGEX_ICASE);
  int root = -1;
  if (int error = compiler.Run(root)) return error;
  dpgRegexProgram& prog = *re->program;
  prog.root = root;
  re->groups = compiler.groups();
  memset(re->first, 0, sizeof re->first);
  re->noFirstSet = RX_FirstOfAlternatives(prog.nodes, root, re->first);
  re->anchored = true;
  // One alternative without a leading anchor is enough to clear the flag, as in "^a\|b".
  for (int a = root; a >= 0; a = prog.nodes[a].alt) {
    const RxNode& n = prog.nodes[a];
    if (!((n.kind == kLineStart || n.kind == kBufStart) && n.min >= 1)) re->anchored = false;
  }
  re->compiled = true;
  return 0;
}

int dpgRegexSearch(dpgRegex* re, const char* text, int length, int firstStart, int lastStart,
                   int searchFlags) {
  if (!re->compiled || !text || firstStart < 0 || length < lastStart || firstStart > lastStart) return 0;
  re->searchFlags = searchFlags;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  long steps = 0;
  auto tryAt = [&](int pos) {
    // When a match needs a first character, none can begin at the end of the text, and the length
    // test also keeps t[pos] in range. A pattern that can match nothing skips this and may match
    // at `length`.
    if (!re->noFirstSet && (pos >= length || !RX_Has(re->first, t[pos]))) return false;
    Matcher m(re->program->nodes, t, length, searchFlags, re->flags & DPG_REGEX_ICASE, re->groups, steps);
    int end = m.At(re->program->root, pos);
    if (end < 0) return false;
    // All pairs are cleared, so none survives from a pattern with more groups. A search without a
    // match leaves the registers as they were.
    for (int g = 0; g < DPG_REGEX_REGISTERS; ++g) re->start[g] = re->end[g] = -1;
    re->start[0] = pos;
    re->end[0] = end;
    for (int g = 1; g <= re->groups; ++g) {
      re->start[g] = m.Register(g, 0);
      re->end[g] = m.Register(g, 1);
    }
    return true;
  };
  if (re->anchored || (searchFlags & DPG_REGEX_WHOLE)) return firstStart == 0 && tryAt(0) ? 1 : 0;
  if (searchFlags & DPG_REGEX_BACKWARDS) {
    for (int pos = lastStart; pos >= firstStart; --pos)
      if (tryAt(pos)) return 1;
  } else {
    for (int pos = firstStart; pos <= lastStart; ++pos)
      if (tryAt(pos)) return 1;
  }
  return 0;
}

// Null pointers are fine here, so it may be called twice or on a zero-filled record. Clearing
// `compiled` makes the next compile do its work.
void dpgRegexFree(dpgRegex* re) {
  free(re->pattern);
  re->pattern = nullptr;
  delete re->program;
  re->program = nullptr;
  re->compiled = false;
}
