// linkfragment.cpp: the link text parser and builder (linkfragment.h).
#include "engine/links/fragment/linkfragment.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/links/fragment/linktext.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

using namespace lk_text;

// Turns link text of the shape file#fragment;T;window into a UrlFragmentRecord and back.
// ParseLinkString cuts the window suffix, ParseUrlAndFragment resets the record and separates the
// file, and SplitPictureAndObject hands the fragment to the picture and object parsers.
// BuildLinkFragment writes the record out again and leaves out default values unless a name holds
// a delimiter. NormalizeLinkString runs the round trip on a Handle: it escapes quoted characters
// before parsing and unescapes the fields afterwards, since the parsers split on those characters.
bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }
View TrimEnd(View v) {
  while (!v.empty() && Blank(v.back())) v.remove_suffix(1);
  return v;
}
View TrimStart(View v) {
  while (!v.empty() && Blank(v.front())) v.remove_prefix(1);
  return v;
}
View Trim(View v) { return TrimStart(TrimEnd(v)); }

View Field(const char16_t* text) { return Bounded(text, kLinkTextUnits - 1); }

// A fragment part split as every parser splits it: trailing blanks off;
// the keyword before the first '('; the content after it, whose last
// character must be ')' (removed), with its leading blanks skipped.
struct Split {
  View keyword;
  // Trailing blanks inside the parentheses are kept, so the parsers trim them where they matter.
  View content;
  bool closed = false;  // a '(' and a final ')' were there
};
// Both views point into text, which must outlive the Split. "pictid( p1 ) " gives the keyword
// "pictid" and the content "p1 "; a text without '(' is all keyword.
Split SplitKeyword(View text) {
  Split s;
  text = TrimEnd(text);
  const size_t open = text.find(u'(');
  if (open == View::npos) {
    s.keyword = text;
    return s;
  }
  s.keyword = text.substr(0, open);
  View rest = text.substr(open + 1);
  // Without a final ')' the content still holds the rest, but closed stays false.
  if (!rest.empty() && rest.back() == u')') {
    rest.remove_suffix(1);
    s.closed = true;
  }
  s.content = TrimStart(rest);
  return s;
}

// The text after a picture part's ',' names the target window.
void TakeTargetWindow(View rest, UrlFragmentRecord* rec) {
  rest = TrimStart(rest);
  if (rest.empty()) return;
  // ParseTargetWindow takes a terminated string and a view need not end in a terminator, so the
  // rest is copied first.
  const Text t(rest);
  rec->targetWindow = ParseTargetWindow(t.c_str());
  if (rec->targetWindow == kTargetFrame) Store(rec->frameName, kLinkNameUnits, TrimEnd(rest));
}

// Fills t up to kLinkTextUnits - 1 units and silently drops the surplus, which leaves room for a
// terminator.
void Append(Text* out, View v) {
  if (out->size() < size_t(kLinkTextUnits - 1)) out->append(v.substr(0, kLinkTextUnits - 1 - out->size()));
}

constexpr const char16_t* kAcceptedTypes[] = {u"cgm", u"ctx", u"cgz", u"qor",  u"qorz", u"qvd", u"qvdz",
                                              u"svg", u"svgz", u"tif", u"jpg", u"png",  u"pcx", u"bmp",
                                              u"cr",  u"cc4", u"ol",  u"ed",  u"edz",  u"hns", u"hnz"};
// The control opens no raster image as a drawing of its own.
constexpr const char16_t* kControlTypes[] = {u"cgm", u"ctx", u"cgz", u"qor", u"qorz",
                                             u"qvd", u"qvdz", u"tif", u"svg", u"svgz",
                                             u"ol",  u"ed",   u"edz", u"hns", u"hnz"};

// The extension of the path with its dot: after the last '.' that follows
// the last separator; empty when there is none or it is longer than 32.
View PathExtension(View path) {
  const size_t sep = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  // A dot before the last separator belongs to a folder: "v1.2/part" has no extension.
  if (dot == View::npos || (sep != View::npos && dot < sep)) return {};
  View ext = path.substr(dot);
  return ext.size() <= 33 ? ext : View{};
}

}  // namespace

// Sets the state of a link that names only a file: empty strings, picture 1, window _replace.
// BuildLinkFragment compares with these values to decide what it can leave out.
UrlFragmentRecord* InitLinkFragment(UrlFragmentRecord* rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->pictureSeqNo = 1;
  rec->targetWindow = kTargetReplace;
  rec->behavior = kBehaviorDefault;
  return rec;
}

// Looks for a contained word, ignoring case, so the leading dot of the extension does not matter
// and ".SVGZ" already matches on "svg". An empty extension is refused in both modes.
bool IsAcceptedLinkExtension(const char16_t* extension, LinkParseMode mode) {
  const View ext = Bounded(extension, 64);
  if (ext.empty()) return false;
  if (mode == kLinkModeControl) {
    for (const char16_t* word : kControlTypes)
      if (ContainsNoCase(ext, word)) return true;
    return false;
  }
  for (const char16_t* word : kAcceptedTypes)
    if (ContainsNoCase(ext, word)) return true;
  return false;
}

// Text that holds none of the reserved words counts as a frame name. Only the code is returned, so
// the caller has to store the name itself.
int32_t ParseTargetWindow(const char16_t* text) {
  const View t = Bounded(text, kLinkTextUnits - 1);
  if (t.empty()) return kTargetNone;
  static constexpr struct {
    const char16_t* word;
    int32_t code;
  } kWords[] = {{u"_replace", kTargetReplace}, {u"_self", kTargetSelf}, {u"_parent", kTargetParent},
                {u"_top", kTargetTop},         {u"_blank", kTargetBlank}};
  for (const auto& w : kWords)
    if (ContainsNoCase(t, w.word)) return w.code;
  return kTargetFrame;
}

// Returns false when the window is the default and may be left out. The name is written even then,
// because BuildLinkFragment prints it when the fields have to be explicit.
bool TargetWindowName(char16_t* out, int32_t code, const char16_t* frameName) {
  out[0] = 0;
  switch (code) {
    case kTargetNone:
    case kTargetReplace: Store(out, kLinkNameUnits, u"_replace"); return false;
    case kTargetSelf: Store(out, kLinkNameUnits, u"_self"); return true;
    case kTargetParent: Store(out, kLinkNameUnits, u"_parent"); return true;
    case kTargetTop: Store(out, kLinkNameUnits, u"_top"); return true;
    case kTargetBlank: Store(out, kLinkNameUnits, u"_blank"); return true;
    case kTargetFrame: Store(out, kLinkNameUnits, Bounded(frameName, kLinkNameUnits - 1)); return true;
    default: return true;
  }
}

// Keywords combine by sum: "zoom+newHighlight" gives kBehaviorZoom + kBehaviorNewHighlight. A
// keyword that returns at once discards a view keyword found before it, so "zoom+clearHighlight"
// gives kBehaviorClearHighlight alone. recognised may be null; it becomes false for empty text and
// for text without a known keyword, which lets ParseObjectPart keep such text as part of a name.
uint32_t ParseLinkBehavior(const char16_t* text, bool* recognised) {
  bool dummy = false;
  if (!recognised) recognised = &dummy;
  *recognised = true;
  const View t = Bounded(text, kLinkTextUnits - 1);
  if (t.empty()) {
    *recognised = false;
    return kBehaviorDefault;
  }
  // Substring tests: the longer keywords are tried before the ones they hold.
  uint32_t base = 0;
  if (ContainsNoCase(t, u"zoom")) base = kBehaviorZoom;
  else if (ContainsNoCase(t, u"move")) base = kBehaviorMove;
  else if (ContainsNoCase(t, u"full")) base = kBehaviorFull;
  else if (ContainsNoCase(t, u"view_context")) return kBehaviorViewContext;
  if (ContainsNoCase(t, u"highlight_all")) return kBehaviorHighlightAll;
  if (ContainsNoCase(t, u"newHighlight")) base += kBehaviorNewHighlight;
  else if (ContainsNoCase(t, u"addHighlight")) base += kBehaviorAddHighlight;
  else if (ContainsNoCase(t, u"clearHighlight")) return kBehaviorClearHighlight;
  else if (ContainsNoCase(t, u"highlight")) return kBehaviorHighlight;
  if (ContainsNoCase(t, u"qorani(")) return kBehaviorAnimation;
  if (base) return base;
  *recognised = false;
  return kBehaviorDefault;
}

// Returns false when the behaviour is what a link does without a keyword, so the builder can leave
// it out.
bool BehaviorToText(uint32_t behavior, char16_t* out, const char16_t* animationArg) {
  Text t;
  // A legacy bit yields a single keyword and ends here; view_context goes before highlight, and
  // highlight before highlight_all.
  if (behavior & kBehaviorLegacyBits) {
    t = (behavior & kBehaviorViewContext) ? u"view_context"
        : (behavior & kBehaviorHighlight) ? u"highlight"
        : (behavior & kBehaviorHighlightAll) ? u"highlight_all"
                                             : u"";
    Store(out, kLinkNameUnits, t);
    // The legacy view_context is what a link does by default.
    return behavior != kBehaviorViewContext;
  }
  const auto join = [&t](View word) {
    if (!t.empty()) t += u'+';
    t += word;
  };
  switch (behavior & kBehaviorViewBits) {
    case kBehaviorFull: join(u"full"); break;
    case kBehaviorZoom: join(u"zoom"); break;
    case kBehaviorMove: join(u"move"); break;
    default: break;
  }
  if (behavior & kBehaviorNewHighlight) join(u"newHighlight");
  else if (behavior & kBehaviorAddHighlight) join(u"addHighlight");
  // An assignment, not a join: clearing drops the view and highlight words gathered so far, while
  // an animation is still added after it.
  if (behavior & kBehaviorClearHighlight) t = u"clearHighlight";
  if (behavior & kBehaviorAnimation) {
    Text a = u"qorani(";
    a += Bounded(animationArg, kLinkNameUnits - 1);
    a += u')';
    join(a);
  }
  Store(out, kLinkNameUnits, t);
  return behavior != kBehaviorDefault;
}

bool HasFragmentDelimiter(const char16_t* text) {
  for (const char16_t c : Field(text))
    if (c == u'(' || c == u')' || c == u',' || c == u'.') return true;
  return false;
}

// Ends the text at the suffix and returns the place of the cut. "a.qor;T;_top" becomes "a.qor",
// and "_top" still stands three units after the returned pointer.
char16_t* CutTargetSuffix(char16_t* text) {
  const size_t at = FindNoCase(Field(text), u";T;");
  if (!text || at == View::npos) return nullptr;
  text[at] = 0;
  return text + at;
}

// Copies what follows ";T;" to out and leaves text unchanged; without the suffix out is empty and
// the result is false.
bool SplitTargetSuffix(char16_t* out, const char16_t* text) {
  out[0] = 0;
  const View t = Field(text);
  const size_t at = FindNoCase(t, u";T;");
  if (at == View::npos) return false;
  Store(out, kLinkNameUnits, t.substr(at + 3));
  return true;
}

// Writes to rec only when the whole form xcf(reference) is there, so after a false result the
// caller can go on with the other parsers on the same record.
bool ParseXcfFragment(const char16_t* text, UrlFragmentRecord* rec) {
  const Split s = SplitKeyword(Field(text));
  if (!EqualsNoCase(s.keyword, u"xcf") || !s.closed) return false;
  const View ref = TrimEnd(s.content);
  if (ref.empty()) return false;
  Store(rec->companion, kLinkTextUnits, ref);
  rec->behavior = kBehaviorCompanion;
  return true;
}

// False tells the caller that the text is no valid picture part. With bareAllowed, text without a
// known keyword is itself the picture id, like the "p1" of "p1.id(7)"; otherwise
// SplitPictureAndObject tries it as an object.
bool ParsePicturePart(const char16_t* text, bool bareAllowed, UrlFragmentRecord* rec) {
  const View whole = Field(text);
  const Split s = SplitKeyword(whole);
  if (EqualsNoCase(s.keyword, u"pictid")) {
    if (!s.closed) return false;
    // Empty parentheses are accepted and leave the record as it was.
    if (s.content.empty()) return true;
    const size_t comma = s.content.find(u',');
    const View id = TrimEnd(s.content.substr(0, comma));
    if (!id.empty()) Store(rec->pictureId, kLinkNameUnits, id);
    if (comma != View::npos) TakeTargetWindow(s.content.substr(comma + 1), rec);
    return true;
  }
  if (EqualsNoCase(s.keyword, u"pictseqno")) {
    if (!s.closed || TrimEnd(s.content).empty()) return false;
    size_t i = 0;
    int64_t n = 0;
    while (i < s.content.size() && s.content[i] >= u'0' && s.content[i] <= u'9') {
      // Stops growing once INT32_MAX is reached. The last step can overshoot to about 2.1e10,
      // which int64_t holds, and the clamp below brings it back; further digits are still
      // consumed.
      if (n < INT32_MAX) n = n * 10 + (s.content[i] - u'0');
      ++i;
    }
    if (i == 0) return false;
    rec->pictureSeqNo = n > INT32_MAX ? INT32_MAX : int32_t(n);
    while (i < s.content.size() && Blank(s.content[i])) ++i;
    if (i < s.content.size() && s.content[i] == u',') TakeTargetWindow(s.content.substr(i + 1), rec);
    return true;
  }
  if (!bareAllowed) return false;
  const View id = Trim(whole);
  Store(rec->pictureId, kLinkNameUnits, id);
  return true;
}

// Text without an id or name keyword is taken whole as the object id, parentheses included. False
// means empty text, or a keyword without its closing ')' or without content; rec is then
// unchanged.
bool ParseObjectPart(const char16_t* text, UrlFragmentRecord* rec, LinkParseMode mode) {
  const View whole = Trim(Field(text));
  if (whole.empty()) return false;
  const Split s = SplitKeyword(whole);
  const bool isId = EqualsNoCase(s.keyword, u"id");
  if (!isId && !EqualsNoCase(s.keyword, u"name")) {
    Store(rec->objectId, kLinkNameUnits, whole);
    return true;
  }
  if (!s.closed || TrimEnd(s.content).empty()) return false;
  View content = s.content;
  // Sets the behaviour even when no keyword is recognised, then to the default. The result says
  // whether one was, so the caller can decide if the text after the comma belongs to the name.
  const auto takeBehavior = [rec](View after) {
    const Text keywords(after);
    bool recognised = false;
    rec->behavior = ParseLinkBehavior(keywords.c_str(), &recognised);
    if (rec->behavior == kBehaviorAnimation) {
      const size_t open = after.find(u'(');
      View arg = open == View::npos ? View{} : after.substr(open + 1);
      // SplitKeyword removed only the outer ')', so "qorani(spin)" still ends with its own, which
      // goes here.
      if (!arg.empty() && arg.back() == u')') arg.remove_suffix(1);
      Store(rec->animationArg, kLinkNameUnits, arg);
    }
    return recognised;
  };
  if (mode == kLinkModeControl) {
    // An id ends at its first ',', a name at its last (a leading one is
    // part of the name); whatever follows is the behaviour.
    const size_t comma = isId ? content.find(u',') : content.rfind(u',');
    if (comma != View::npos && (isId || comma > 0)) {
      const View after = TrimStart(content.substr(comma + 1));
      if (!after.empty()) takeBehavior(after);
      content = content.substr(0, comma);
    }
  } else {
    // The behaviour follows the last ',' (one at the very start belongs to the name).
    const size_t comma = content.rfind(u',');
    if (comma != View::npos && comma > 0 && comma + 1 < content.size()) {
      // Cut only for a known behaviour: "name(Gear,zoom)" gives "Gear", while "name(Gear,left)"
      // keeps "Gear,left" as the name.
      if (takeBehavior(content.substr(comma + 1))) content = content.substr(0, comma);
    }
  }
  content = TrimEnd(content);
  if (!content.empty()) Store(isId ? rec->objectId : rec->objectName, kLinkNameUnits, content);
  return true;
}

// Takes fragments with two or more dots, where a dot alone cannot tell the parts from each other.
// Text that fits neither shape leaves rec as it is.
void ParseDottedFragment(const char16_t* text, UrlFragmentRecord* rec, LinkParseMode mode) {
  const View whole = TrimEnd(Field(text));
  const Split s = SplitKeyword(whole);
  if (EqualsNoCase(s.keyword, u"pictid") || EqualsNoCase(s.keyword, u"pictseqno")) {
    // keyword(text,text) then blanks and '.': the shape the builder writes
    // when a name holds a delimiter.
    const size_t open = whole.find(u'(');
    // Without a '(' open is npos, so this search fails as well and the function ends.
    const size_t close = whole.find(u')', open);
    if (close == View::npos) return;
    const size_t comma = whole.find(u',', open);
    // The comma must lie inside the parentheses. BuildLinkFragment writes one there whenever a
    // name holds a delimiter, as in "pictid(p.1,_replace).name(a.b)".
    if (comma == View::npos || comma > close) return;
    size_t dot = close + 1;
    while (dot < whole.size() && Blank(whole[dot])) ++dot;
    if (dot >= whole.size() || whole[dot] != u'.') return;
    const Text picture(whole.substr(0, dot)), object(whole.substr(dot + 1));
    ParsePicturePart(picture.c_str(), true, rec);
    ParseObjectPart(object.c_str(), rec, mode);
    return;
  }
  if ((EqualsNoCase(s.keyword, u"id") || EqualsNoCase(s.keyword, u"name")) && !s.content.empty())
    ParseObjectPart(Text(whole).c_str(), rec, mode);
}

// The number of dots picks the parser. A single dot before id or name separates picture and
// object, as in "p1.name(Gear)"; any other single dot is part of a name, so "part.7" becomes an
// object id.
void SplitPictureAndObject(const char16_t* text, UrlFragmentRecord* rec, LinkParseMode mode) {
  const View f = Field(text);
  size_t dots = 0, firstDot = View::npos;
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i] == u'.') {
      if (!dots++) firstDot = i;
    }
  if (dots == 1) {
    const View after = f.substr(firstDot + 1);
    if (StartsNoCase(after, u"id") || StartsNoCase(after, u"name")) {
      const Text picture(f.substr(0, firstDot)), object(after);
      ParsePicturePart(picture.c_str(), true, rec);
      ParseObjectPart(object.c_str(), rec, mode);
      return;
    }
  } else if (dots >= 2) {
    ParseDottedFragment(text, rec, mode);
    return;
  }
  // The picture parser goes first, since ParseObjectPart would take "pictid(p1)" whole as an
  // object id.
  if (!ParsePicturePart(text, false, rec)) ParseObjectPart(text, rec, mode);
}

bool ParseUrlAndFragment(const char16_t* text, UrlFragmentRecord* rec, LinkParseMode mode) {
  InitLinkFragment(rec);
  const View all = Field(text);
  const size_t hash = all.find(u'#');
  const View file = all.substr(0, hash);
  Store(rec->filePart, kLinkTextUnits, file);
  // A link that starts with '#' has no extension to test and goes straight on to its fragment.
  if (!file.empty()) {
    const Text ext(PathExtension(file));
    if (!IsAcceptedLinkExtension(ext.c_str(), mode)) {
      // Not a drawing: a web page's anchor passes through unchanged.
      Store(rec->filePart, kLinkTextUnits, all);
      return false;
    }
  }
  if (hash == View::npos) return true;
  const Text fragment(all.substr(hash + 1));
  // Tried before the rest, because the object parser would accept "xcf(...)" as an object id.
  if (ParseXcfFragment(fragment.c_str(), rec)) return true;
  SplitPictureAndObject(fragment.c_str(), rec, mode);
  return true;
}

// Empty text leaves rec untouched, so the caller must have initialised it; other text resets the
// record before filling it.
int32_t ParseLinkString(UrlFragmentRecord* rec, const char16_t* text, LinkParseMode mode) {
  const View all = Field(text);
  if (all.empty()) return rec->targetWindow;
  Text copy(all);
  char16_t target[kLinkNameUnits] = {};
  const bool hasTarget = SplitTargetSuffix(target, copy.c_str());
  // The suffix has to go before parsing, or it would end up in the file part or the fragment.
  if (hasTarget) copy.resize(FindNoCase(copy, u";T;"));
  // The result is not needed: a web page link keeps its target window too.
  ParseUrlAndFragment(copy.c_str(), rec, mode);
  // A target given inside the fragment wins over ";T;".
  if (hasTarget && rec->targetWindow == kTargetReplace) {
    rec->targetWindow = ParseTargetWindow(target);
    if (rec->targetWindow == kTargetFrame) Store(rec->frameName, kLinkNameUnits, Bounded(target, kLinkNameUnits - 1));
  }
  return rec->targetWindow;
}

void BuildLinkFragment(const UrlFragmentRecord* rec, char16_t* out) {
  // A delimiter in one name makes the optional fields explicit, because ParseDottedFragment finds
  // the end of a picture part only in the form keyword(text,text).
  const bool explicitFields = HasFragmentDelimiter(rec->objectId) || HasFragmentDelimiter(rec->objectName) ||
                              HasFragmentDelimiter(rec->pictureId) || HasFragmentDelimiter(rec->frameName);
  Text t;
  Append(&t, Field(rec->filePart));
  Append(&t, u"#");
  bool picture = false;
  if (rec->pictureId[0]) {
    Append(&t, u"pictid(");
    Append(&t, Bounded(rec->pictureId, kLinkNameUnits - 1));
    picture = true;
  } else if (rec->pictureSeqNo != 0 &&
             !(rec->pictureSeqNo == 1 && rec->targetWindow == kTargetReplace && !explicitFields)) {
    // Picture 1 is written only when a window or the explicit form calls for it: with _top it
    // gives "#pictseqno(1,_top)".
    Append(&t, u"pictseqno(");
    const std::string digits = std::to_string(rec->pictureSeqNo);
    Append(&t, Text(digits.begin(), digits.end()));
    picture = true;
  }
  if (picture) {
    char16_t name[kLinkNameUnits];
    if (TargetWindowName(name, rec->targetWindow, rec->frameName) || explicitFields) {
      Append(&t, u",");
      Append(&t, Bounded(name, kLinkNameUnits - 1));
    }
    Append(&t, u")");
  }
  if (rec->objectId[0] || rec->objectName[0]) {
    if (picture) Append(&t, u".");
    // The id takes precedence when both an id and a name are set.
    if (rec->objectId[0]) {
      Append(&t, u"id(");
      Append(&t, Bounded(rec->objectId, kLinkNameUnits - 1));
    } else {
      Append(&t, u"name(");
      Append(&t, Bounded(rec->objectName, kLinkNameUnits - 1));
    }
    char16_t keywords[kLinkNameUnits];
    if (BehaviorToText(rec->behavior, keywords, rec->animationArg) || explicitFields) {
      Append(&t, u",");
      Append(&t, Bounded(keywords, kLinkNameUnits - 1));
    }
    Append(&t, u")");
  } else if (rec->behavior == kBehaviorCompanion) {
    Append(&t, u"xcf(");
    Append(&t, Field(rec->companion));
    Append(&t, u")");
  } else if (!picture && !t.empty() && t.back() == u'#') {
    // The '#' is missing already if the file part alone filled the text to its limit.
    t.pop_back();  // a plain file link is the file part alone
  }
  Store(out, kLinkTextUnits, t);
}

int HexDigitValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// Drops the quotes and turns the blanks and delimiters between them into %xx, so name("a,b")
// becomes name(a%2cb) and is not split at the comma. Without a closing quote the quoted stretch
// runs to the end.
void EscapeQuotedFragment(char16_t* text) {
  if (!text) return;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  const Text in(Field(text));
  Text out;
  bool quoted = false;
  for (const char16_t c : in) {
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    if (quoted && (c == u'\t' || c == u' ' || c == u'(' || c == u')' || c == u',' || c == u'.')) {
      // Stops before an escape that does not fit whole, so no half sequence is stored.
      if (out.size() + 3 > size_t(kLinkTextUnits - 1)) break;
      out += u'%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      if (out.size() + 1 > size_t(kLinkTextUnits - 1)) break;
      out += c;
    }
  }
  Store(text, kLinkTextUnits, out);
}

// Works in place: each step reads one to three units and writes one, so w never passes r. A '%'
// without valid digits is copied as it stands.
void UnescapePercent(char16_t* text) {
  if (!text) return;
  const size_t n = Field(text).size();
  size_t r = 0, w = 0;
  while (r < n) {
    const char16_t c = text[r];
    if (c == u'%' && r + 1 < n) {
      const int hi = HexDigitValue(text[r + 1]);
      if (r + 2 >= n) {
        // One digit left at the end: that digit times 16.
        if (hi >= 0) {
          // "%4" at the end becomes 4 * 16 = 64, an '@'.
          text[w++] = char16_t(hi * 16);
          r += 2;
          continue;
        }
      } else {
        const int lo = HexDigitValue(text[r + 2]);
        if (hi >= 0 && lo >= 0) {
          text[w++] = char16_t(hi * 16 + lo);
          r += 3;
          continue;
        }
      }
    }
    text[w++] = c;
    ++r;
  }
  text[w] = 0;
}

int NormalizeLinkString(Handle link) {
  if (!link) return kErrBadHandle;
  const int32_t units = SL_GetHandleSize(link) / int32_t(sizeof(char16_t));
  char16_t copy[kLinkTextUnits];
  // The handle's size bounds the read, so its text needs no terminator.
  Store(copy, kLinkTextUnits, Bounded(static_cast<const char16_t*>(SL_HandleData(link)),
                                      size_t(units > 0 ? units : 0)));
  EscapeQuotedFragment(copy);
  UrlFragmentRecord rec;
  // ParseLinkString leaves rec alone on empty text, so the defaults must be there first.
  InitLinkFragment(&rec);
  ParseLinkString(&rec, copy);
  // The escapes turn back only after the split; earlier, the restored commas and dots would be
  // taken for delimiters.
  UnescapePercent(rec.pictureId);
  UnescapePercent(rec.frameName);
  UnescapePercent(rec.objectId);
  UnescapePercent(rec.objectName);
  UnescapePercent(rec.filePart);
  // An object id "qorvp_..." names a view port, which links name by name.
  if (StartsNoCase(Bounded(rec.objectId, kLinkNameUnits), u"qorvp_")) {
    std::memcpy(rec.objectName, rec.objectId, sizeof rec.objectName);
    rec.objectId[0] = 0;
  }
  char16_t out[kLinkTextUnits];
  const bool otherParts = rec.pictureId[0] || rec.pictureSeqNo != 1 || rec.behavior == kBehaviorCompanion;
  if (rec.objectId[0] || rec.objectName[0] || otherParts) {
    // A picture part or a companion reference is kept too: writing the file
    // part alone would lose where the link leads.
    BuildLinkFragment(&rec, out);
  } else {
    // A plain file link carries its window as a suffix, the default included: "a.qor" becomes
    // "a.qor;T;_replace".
    Text t(Field(rec.filePart));
    char16_t name[kLinkNameUnits];
    TargetWindowName(name, rec.targetWindow, rec.frameName);
    if (name[0]) {
      t += u";T;";
      t += name;
    }
    Store(out, kLinkTextUnits, t);
  }
  // The size includes the terminator.
  const int32_t size = int32_t((Field(out).size() + 1) * sizeof(char16_t));
  if (SL_SetHandleSize(link, size) != 0) return kErrMemory;  // the old text stays
  // The data pointer is fetched after the resize, which may have moved the block.
  std::memcpy(SL_HandleData(link), out, size_t(size));
  return kNoErr;
}
