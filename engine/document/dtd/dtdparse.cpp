// The DTD reader of object information.
#include "engine/document/dtd/dtdparse.h"

#include <cstring>
#include <string>
#include <vector>

#include "qor_common/files/osfile.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

// Turns DTD text into a table of element records, each owning a table of attribute records.
// ParseDtdText cleans up the text and walks its markup three times, for entities, elements and
// attribute lists, so a list may refer to an entity or element declared further down. Entity texts
// are expanded after the first walk. Default values are handles that travel from the parsed
// vectors into the finished tables, and a path that drops a record has to dispose of them.
// LoadDtdFile only supplies the bytes, and the find functions search the finished tables.
struct Entity {
  std::string name;
  std::string text;
};

const char* const kBuiltIn[] = {"float", "integer", "string", "special", "defattrs"};

// Folds A to Z only, whatever the locale; other bytes compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
bool StartsNoCase(const std::string& s, const char* word) {
  const size_t n = std::strlen(word);
  return s.size() >= n && EqualNoCase(s.substr(0, n), word);
}
bool ContainsNoCase(const std::string& s, const std::string& w) {
  if (w.empty()) return true;
  // Adding to i, not subtracting the sizes, keeps the unsigned arithmetic from wrapping when w is
  // longer than s.
  for (size_t i = 0; i + w.size() <= s.size(); ++i)
    if (EqualNoCase(s.substr(i, w.size()), w)) return true;
  return false;
}
bool IsBuiltIn(const std::string& name) {
  for (const char* b : kBuiltIn)
    if (EqualNoCase(name, b)) return true;
  return false;
}

// Line breaks dropped, blanks outside markup dropped, runs of blanks inside
// markup made one, comments removed.
std::string NormaliseDtdText(const char* text, int32_t length) {
  std::string out;
  bool inside = false, blank = false;
  // A zero byte ends the text even before length is reached.
  for (int32_t i = 0; i < length && text[i]; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (!inside) {
      if (c == '<') {
        // Comments are recognised only outside markup. An unterminated one swallows the rest of
        // the text.
        if (i + 3 < length && text[i + 1] == '!' && text[i + 2] == '-' && text[i + 3] == '-') {
          int32_t j = i + 4;
          while (j + 2 < length && !(text[j] == '-' && text[j + 1] == '-' && text[j + 2] == '>')) ++j;
          // Leaves i on the closing '>', which the loop's own step then passes.
          i = j + 2;
          continue;
        }
        inside = true;
        out += c;
      } else if (c != ' ' && c != '\t') {
        out += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      // The blank is only noted here and written before the next character, so a run becomes one
      // blank. Quotes get no special treatment, so runs inside a quoted default shrink as well.
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
    if (c == '>') inside = false;
  }
  return out;
}

// The text between the next "<" from *cursor and the ">" after it (to the
// end when there is none); the cursor moves past it. False when no "<" is
// left.
bool NextDtdMarkup(const std::string& text, size_t* cursor, std::string* markup) {
  const size_t p = *cursor < text.size() ? text.find('<', *cursor) : std::string::npos;
  if (p == std::string::npos) {
    *cursor = text.size();
    return false;
  }
  const size_t e = text.find('>', p + 1);
  *markup = text.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
  *cursor = e == std::string::npos ? text.size() : e + 1;
  return true;
}

// Next blank-delimited token from pos; empty at the end.
std::string Token(const std::string& s, size_t* pos) {
  while (*pos < s.size() && s[*pos] == ' ') ++*pos;
  // Only the space counts as a separator, because NormaliseDtdText has already turned tabs into
  // spaces and dropped line breaks.
  const size_t start = *pos;
  while (*pos < s.size() && s[*pos] != ' ') ++*pos;
  return s.substr(start, *pos - start);
}

// A built-in word stands for itself; any other name is looked up.
const Entity* FindDtdEntity(const std::vector<Entity>& entities, const std::string& name,
                            Entity* scratch) {
  // A reference such as %float; becomes the plain word float, which ParseAttList then reads as a
  // type; %defAttrs; likewise leaves a word that ParseAttList skips.
  for (const char* b : kBuiltIn)
    if (ContainsNoCase(name, b)) {
      *scratch = {name, name};
      // The caller's scratch holds the made-up entity, so the returned pointer is good only as
      // long as scratch lives.
      return scratch;
    }
  for (const Entity& e : entities)
    if (EqualNoCase(e.name, name)) return &e;
  return nullptr;
}

// Replaces every %name; reference; leaves the text alone when one is unknown.
bool ExpandEntityRefs(std::string* text, const std::vector<Entity>& entities) {
  // The result is built apart and stored only at the end, so each failure return leaves *text as
  // it came.
  std::string out;
  size_t p = 0;
  while (p < text->size()) {
    const size_t pc = text->find('%', p);
    if (pc == std::string::npos) {
      out += text->substr(p);
      break;
    }
    out += text->substr(p, pc - p);
    const size_t semi = text->find(';', pc + 1);
    if (semi == std::string::npos) return false;
    Entity scratch;
    const Entity* e = FindDtdEntity(entities, text->substr(pc + 1, semi - pc - 1), &scratch);
    if (!e) return false;
    // The inserted text is not scanned again, since p moves on in the source. With t declared as
    // "float", "w %t; #IMPLIED" becomes "w float #IMPLIED".
    out += e->text;
    // Checked after each insertion, so many references to a long entity cannot grow the text
    // without bound. Above the limit the call fails and nothing is replaced.
    if (out.size() > static_cast<size_t>(kDtdMaxMarkupBytes)) return false;
    p = semi + 1;
  }
  *text = out;
  return true;
}

// Entities may be written in terms of earlier ones: each replacement text is
// expanded once, in declaration order, so no entity can make expansion
// recurse.
void ExpandEntityTexts(std::vector<Entity>* entities) {
  for (Entity& e : *entities) {
    std::string t = e.text;
    // The expanded text goes back into the list at once, so later entities pick it up: with a as
    // "x" and b as "%a; y", b becomes "x y". An entity whose expansion fails keeps its raw text.
    if (ExpandEntityRefs(&t, *entities)) e.text = t.substr(0, kDtdEntityTextChars - 1);
  }
}

bool ParseEntity(const std::string& m, Entity* out) {
  if (m.empty() || m[0] != '!' || !StartsNoCase(m.substr(1), "ENTITY")) return false;
  // Only parameter entities carry the percent sign; general entities are passed over.
  size_t p = m.find('%');
  if (p == std::string::npos) return false;
  ++p;
  if (p < m.size() && m[p] == ' ') ++p;
  const std::string name = Token(m, &p);
  // The built-in words cannot be redefined.
  if (name.empty() || IsBuiltIn(name)) return false;
  const size_t q1 = m.find('"', p);
  // An external entity names a file; its text is never read.
  const std::string between = m.substr(p, q1 == std::string::npos ? std::string::npos : q1 - p);
  // Only the part between the name and the first quote is searched, so a replacement text may
  // itself contain the word SYSTEM.
  if (ContainsNoCase(between, "SYSTEM") || ContainsNoCase(between, "PUBLIC")) return false;
  if (q1 == std::string::npos) return false;
  const size_t q2 = m.find('"', q1 + 1);
  if (q2 == std::string::npos) return false;
  out->name = name.substr(0, kDtdNameChars - 1);
  out->text = m.substr(q1 + 1, q2 - q1 - 1).substr(0, kDtdEntityTextChars - 1);
  return true;
}

bool ParseElementName(const std::string& m, std::string* out) {
  if (m.empty() || m[0] != '!' || !StartsNoCase(m.substr(1), "ELEMENT")) return false;
  // Skips the 8 characters of "!ELEMENT"; the name is the next token. ParseAttList does the same
  // for "!ATTLIST".
  size_t p = 8;
  *out = Token(m, &p);
  return !out->empty();
}

// Attributes of these names are parsed like others, to keep the cursor in step, but not recorded.
const char* const kHeaderNames[] = {"id", "name", "region", "viewcontext", "screentip"};

void FreeAttrs(std::vector<DtdAttribute>* list) {
  for (DtdAttribute& a : *list) SL_DisposeHandle(a.defaultValue);
  list->clear();
}

// Attribute list: element name and its recorded attributes.
bool ParseAttList(const std::string& m, std::string* element, std::vector<DtdAttribute>* attrs) {
  if (m.empty() || m[0] != '!' || !StartsNoCase(m.substr(1), "ATTLIST")) return false;
  size_t p = 8;
  *element = Token(m, &p);
  // Each turn reads a name, a type and a presence or default. "!ATTLIST g w float #IMPLIED" gives
  // element g with one optional float attribute w. An attribute cut off before its presence is
  // dropped, while those before it are kept.
  for (;;) {
    std::string name = Token(m, &p);
    if (EqualNoCase(name, "defAttrs")) name = Token(m, &p);
    if (name.empty()) return true;
    // Each declaration starts from a clean record.
    DtdAttribute a{};
    std::string type = Token(m, &p);
    if (EqualNoCase(type, "float")) a.type = kDtdFloat;
    else if (EqualNoCase(type, "integer")) a.type = kDtdInteger;
    else if (EqualNoCase(type, "string") || EqualNoCase(type, "cdata")) a.type = kDtdString;
    else if (ContainsNoCase(type, "uri")) a.type = kDtdLink;
    else if (!type.empty() && type[0] == '(') {
      a.type = kDtdString;
      // An enumeration with blanks is split by Token: "(a | b)" yields only "(a", so the cursor
      // jumps past the closing bracket. "(a|b)" arrives whole and needs no jump.
      if (type.find(')') == std::string::npos) {
        const size_t close = m.find(')', p);
        p = close == std::string::npos ? m.size() : close + 1;
      }
    }
    // The name overrides the declared type, so linkuri is recorded even when its type is not
    // recognised.
    if (EqualNoCase(name, "linkuri")) a.type = kDtdLink;
    const std::string presence = Token(m, &p);
    // No default has been allocated yet, so returning here loses no handle.
    if (presence.empty()) return true;
    std::string def;
    bool haveDef = false;
    if (EqualNoCase(presence, "#REQUIRED")) {
      a.presence = kDtdRequired;
    } else if (EqualNoCase(presence, "#IMPLIED")) {
      a.presence = kDtdImplied;
    } else {
      if (EqualNoCase(presence, "#FIXED")) {
        a.presence = kDtdFixed;
        while (p < m.size() && m[p] == ' ') ++p;
        if (p < m.size() && (m[p] == '"' || m[p] == '\'')) {
          // A quoted default may hold blanks.
          const size_t close = m.find(m[p], p + 1);
          // The text is taken with both quotes, which the check further down needs to see.
          def = m.substr(p, close == std::string::npos ? std::string::npos : close - p + 1);
          p = close == std::string::npos ? m.size() : close + 1;
        } else {
          def = Token(m, &p);
        }
      } else if (presence[0] == '"' || presence[0] == '\'') {
        // Token may have stopped at a blank inside the quotes, so the search goes back to the
        // opening quote. With p at 30 and the token "one preceded by its quote, 4 characters,
        // start is 26.
        size_t start = p - presence.size();
        const size_t close = m.find(presence[0], start + 1);
        def = m.substr(start, close == std::string::npos ? std::string::npos : close - start + 1);
        p = close == std::string::npos ? m.size() : close + 1;
      } else {
        def = presence;
      }
      a.hasDefault = 1;
      haveDef = true;
    }
    // Only a closed, quoted, non-empty default gives a value. A bare word or an empty pair of
    // quotes leaves hasDefault at 1 with a null defaultValue.
    if (haveDef && def.size() >= 2 && (def[0] == '"' || def[0] == '\'') && def.back() == def[0]) {
      const std::string v = def.substr(1, def.size() - 2);
      if (!v.empty() && SL_NewHandleFromBytes(static_cast<int32_t>(v.size() + 1), &a.defaultValue, v.c_str()) != 0)
        a.defaultValue = nullptr;
    }
    bool header = false;
    for (const char* h : kHeaderNames) header |= EqualNoCase(name, h);
    // An unrecognised type leaves kDtdUnknown, and the attribute is not recorded.
    if (a.type != kDtdUnknown && !header) {
      // The record was zeroed, so copying at most 63 characters leaves the name terminated; longer
      // names are cut.
      std::strncpy(a.name, name.c_str(), kDtdNameChars - 1);
      attrs->push_back(a);
    } else {
      SL_DisposeHandle(a.defaultValue);
    }
  }
}

// The kinds of declaration the reader takes.
enum DtdDeclarationKind { kDtdEntityDecl = 1, kDtdElementDecl = 2, kDtdAttListDecl = 3 };

// What one declaration gave; which fields are set depends on the kind.
struct DtdDeclaration {
  Entity entity;
  std::string element;
  std::vector<DtdAttribute> attributes;  // default texts owned until handed on
};

// Parses markup as a declaration of the given kind; true when it is one and
// gave a record.
bool ParseDtdDeclaration(const std::string& markup, DtdDeclaration* out, DtdDeclarationKind kind) {
  switch (kind) {
    case kDtdEntityDecl: return ParseEntity(markup, &out->entity);
    case kDtdElementDecl: return ParseElementName(markup, &out->element);
    case kDtdAttListDecl: return ParseAttList(markup, &out->element, &out->attributes);
  }
  return false;
}

}  // namespace

void DisposeDtdAttributes(Handle attributes, int32_t count) {
  auto* a = static_cast<DtdAttribute*>(SL_HandleData(attributes));
  // The default values go first, because their handles are stored in the table freed afterwards.
  for (int32_t i = 0; i < count && a; ++i) SL_DisposeHandle(a[i].defaultValue);
  SL_DisposeHandle(attributes);
}

void DisposeDtdElements(Handle elements, int32_t count) {
  auto* e = static_cast<DtdElement*>(SL_HandleData(elements));
  for (int32_t i = 0; i < count && e; ++i) DisposeDtdAttributes(e[i].attributes, e[i].attributeCount);
  SL_DisposeHandle(elements);
}

int ParseDtdText(const char* text, int32_t length, Handle* elements, int32_t* count) {
  if (!elements || !count) return kErrBadHandle;
  *elements = nullptr;
  *count = 0;
  // Empty input is not an error: the caller gets 0 with a null table and a count of 0.
  if (!text || length <= 0) return 0;
  const std::string norm = NormaliseDtdText(text, length);
  if (norm.empty()) return 0;
  std::vector<Entity> entities;
  std::string m;
  for (size_t at = 0; NextDtdMarkup(norm, &at, &m);) {
    DtdDeclaration d;
    if (ParseDtdDeclaration(m, &d, kDtdEntityDecl)) entities.push_back(d.entity);
  }
  // Has to run before the attribute lists are read, since inserted entity text is not expanded
  // again there.
  ExpandEntityTexts(&entities);
  std::vector<DtdElement> list;
  for (size_t at = 0; NextDtdMarkup(norm, &at, &m);) {
    DtdDeclaration d;
    if (!ParseDtdDeclaration(m, &d, kDtdElementDecl)) continue;
    // Zeroed, so an element that no attribute list follows keeps a null table and a count of 0.
    DtdElement e{};
    std::strncpy(e.name, d.element.c_str(), kDtdNameChars - 1);
    list.push_back(e);
  }
  int st = 0;
  for (size_t at = 0; NextDtdMarkup(norm, &at, &m);) {
    if (m.find("ATTLIST") == std::string::npos) continue;
    // Comes before parsing because an entity may stand for a type or for several whole attributes.
    // If expansion fails, the list is parsed as written.
    ExpandEntityRefs(&m, entities);
    DtdDeclaration d;
    const std::string& element = d.element;
    std::vector<DtdAttribute>& attrs = d.attributes;
    if (!ParseDtdDeclaration(m, &d, kDtdAttListDecl) || attrs.empty()) {
      FreeAttrs(&attrs);
      continue;
    }
    DtdElement* target = nullptr;
    for (DtdElement& e : list)
      if (ContainsNoCase(e.name, element)) {
        target = &e;
        break;
      }
    // A list for an element that was not declared is dropped together with its defaults.
    if (!target) {
      FreeAttrs(&attrs);
      continue;
    }
    Handle h = nullptr;
    // The records are copied byte for byte, so the default handles now belong to the new table and
    // attrs must not be freed after success.
    st = SL_NewHandleFromBytes(static_cast<int32_t>(attrs.size() * sizeof(DtdAttribute)), &h, attrs.data());
    if (st != 0) {
      FreeAttrs(&attrs);
      break;
    }
    // A later list for the same element replaces the earlier one and is not merged with it. The
    // old table goes only once the new one exists.
    DisposeDtdAttributes(target->attributes, target->attributeCount);
    target->attributes = h;
    target->attributeCount = static_cast<int32_t>(attrs.size());
  }
  if (st == 0 && !list.empty())
    st = SL_NewHandleFromBytes(static_cast<int32_t>(list.size() * sizeof(DtdElement)), elements, list.data());
  if (st != 0) {
    // The table was not made, so list still owns the attribute tables collected so far.
    for (DtdElement& e : list) DisposeDtdAttributes(e.attributes, e.attributeCount);
    *elements = nullptr;
    return st;
  }
  *count = static_cast<int32_t>(list.size());
  return 0;
}

int LoadDtdFile(const char16_t* path, Handle* elements, int32_t* count) {
  if (!elements || !count || !path) return kErrBadHandle;
  *elements = nullptr;
  *count = 0;
  FileRecord* f = nullptr;
  int st = OS_NewFileRecord(&f, path);
  if (st != 0) return st;
  st = OS_OpenFile(f, kFileOpenRead, false);
  int32_t size = 0;
  if (st == 0) st = OS_GetFileSize(f, &size);
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (st == 0 && size > kDtdMaxFileBytes) st = kErrRefused;
  std::vector<char> buf;
  if (st == 0) {
    // The extra zero byte ends the text and keeps the buffer non-empty for an empty file.
    buf.resize(static_cast<size_t>(size) + 1, 0);
    st = OS_ReadBytes(f, buf.data(), size);
    // A short read is accepted: the rest of the buffer is zero, and parsing stops there.
    if (st == kErrEndOfData) st = 0;
  }
  // Reached after a failed open, size or read as well, so the record is released on each path past
  // its creation.
  OS_CloseFile(f);
  OS_DisposeFileRecord(f);
  if (st != 0) return st;
  return ParseDtdText(buf.data(), size, elements, count);
}

// The result points into the table itself and must not be used once the table is disposed of.
const DtdElement* DtdFindElement(Handle elements, int32_t count, const char* name) {
  const auto* e = static_cast<const DtdElement*>(SL_HandleData(elements));
  for (int32_t i = 0; i < count && e && name; ++i)
    if (EqualNoCase(e[i].name, name)) return &e[i];
  return nullptr;
}

const DtdAttribute* DtdFindAttribute(const DtdElement* element, const char* name) {
  if (!element || !name) return nullptr;
  const auto* a = static_cast<const DtdAttribute*>(SL_HandleData(element->attributes));
  for (int32_t i = 0; i < element->attributeCount && a; ++i)
    if (EqualNoCase(a[i].name, name)) return &a[i];
  return nullptr;
}
