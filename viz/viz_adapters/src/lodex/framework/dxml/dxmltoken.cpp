// The XML-like tokenizer.
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

namespace {

// Turns the bytes of a file into a stream of tokens, one per call. dxmlInit must run first
// (dxmlOpen does it): it hooks the name table to the file record and resets the state. Each
// dxmlNext then lets XML_Next pick a branch by the next byte, XML_ReadWord collect the bytes, and
// XML_Lookup turn a name into an id. What carries over between calls sits in the record: xmlInTag
// decides how bytes are read, xmlOpen remembers whose tag a later "/>" closes, and xmlKind and
// xmlId feed dxmlReportUnexpected.
bool XML_White(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Replaces the token text. The capacity counts the closing null and grows in steps of 48: from
// 257, a text of 300 bytes needs 301 and gets 305. The buffer is reused and may move, so a caller
// that wants to keep a token's text past the next token must copy it.
void XML_Set(dfuFile* f, const std::string& text) {
  if (static_cast<int>(text.size()) + 1 > f->tokenCapacity) {
    while (f->tokenCapacity < static_cast<int>(text.size()) + 1) f->tokenCapacity += 48;
    f->tokenText = static_cast<char*>(dpgRealloc(f->tokenText, static_cast<size_t>(f->tokenCapacity)));
  }
  memcpy(f->tokenText, text.data(), text.size());
  f->tokenText[text.size()] = '\0';
  f->tokenLength = static_cast<int>(text.size());
}

// A quoted value's entities.
std::string XML_Entities(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&') {
      out += in[i];
      continue;
    }
    // Decimal references only: "&#x41;" fails the digit test, matches no name below either, and
    // passes through as written.
    if (in.compare(i, 2, "&#") == 0 && i + 2 < in.size() && isdigit(static_cast<unsigned char>(in[i + 2]))) {
      size_t j = i + 2;
      unsigned value = 0;
      // The mask keeps a long run of digits from overflowing and leaves the low byte as it would
      // be: 321 gives 321 - 256 = 65, 'A'. The ';' is optional.
      while (j < in.size() && isdigit(static_cast<unsigned char>(in[j])))
        value = (value * 10 + static_cast<unsigned>(in[j++] - '0')) & 0xFFFF;
      if (j < in.size() && in[j] == ';') ++j;
      out += static_cast<char>(value & 0xFF);
      // The loop's own ++i steps over the last byte used.
      i = j - 1;
      continue;
    }
    static const struct {
      const char* name;
      char c;
    } kNamed[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    bool found = false;
    // The names include their ';', so "&lt" without it stays as text. Replaced bytes are not
    // scanned again: "&amp;lt;" gives "&lt;", not '<'.
    for (const auto& e : kNamed) {
      size_t n = strlen(e.name);
      if (in.compare(i, n, e.name) == 0) {
        out += e.c;
        i += n - 1;
        found = true;
        break;
      }
    }
    if (!found) out += '&';
  }
  return out;
}

// Reads one word into the token text: a quoted value (entities replaced;
// returns the closing quote), or bytes up to '<' or '>' (and, inside a start
// tag, '=' or '/'; and, unless `withWhite`, white space). Returns the byte
// that ended the word (the caller puts it back when it belongs to the next
// token), or -1 at the end of the file. `skipWhite` skips white space first.
int XML_ReadWord(dfuFile* f, bool skipWhite, bool withWhite) {
  int c = dfuFileGetcLine(f);
  if (skipWhite)
    while (XML_White(c)) c = dfuFileGetcLine(f);
  std::string word;
  // Only a quote as the first byte starts a quoted value. Inside it '<', '>', '=', '/' and white
  // space are plain bytes, and this is the one place where entities are replaced.
  if (c == '"') {
    for (;;) {
      c = dfuFileGetcLine(f);
      // The token text still holds the previous word here; an unquoted word cut off by the end of
      // the file is stored before -1 is returned.
      if (c < 0) return -1;
      if (c == '"') break;
      word += static_cast<char>(c);
    }
    XML_Set(f, XML_Entities(word));
    return '"';
  }
  for (;; c = dfuFileGetcLine(f)) {
    if (c < 0) break;
    if (c == '<' || c == '>') break;
    // Outside a tag '=' and '/' belong to the word. A start tag's name is read before xmlInTag is
    // set, so "<a/>" gives the name "a/".
    if (f->xmlInTag && (c == '=' || c == '/')) break;
    if (!withWhite && XML_White(c)) break;
    word += static_cast<char>(c);
  }
  XML_Set(f, word);
  return c;
}

const char* XML_NameOf(dfuFile* f, int id) {
  if (f->xmlTable)
    for (dxmlToken* t = f->xmlTable; t->text; ++t)
      if (t->id == id) return t->text;
  return "<UNKNOWN>";
}

// Exact, case-sensitive match on the token text; 0 means unknown. Comparing lengths first keeps
// memcmp inside both texts; the lengths are those dxmlInit stored.
int XML_Lookup(dfuFile* f) {
  for (dxmlToken* t = f->xmlTable; t->text; ++t)
    if (t->length == f->tokenLength && memcmp(t->text, f->tokenText, static_cast<size_t>(t->length)) == 0)
      return t->id;
  return 0;
}

// `format` must take the path (%s) and then the line (%d). The line is the one reading has
// reached, not the one where the token began.
int XML_Fail(dfuFile* f, int number, const char* format) {
  dpgError(number, 1, format, f->path, f->lineNumber);
  f->xmlKind = DXML_ERROR;
  return DXML_ERROR;
}

int XML_Token(dfuFile* f, int kind) {
  f->xmlKind = kind;
  return kind;
}

}  // namespace

dfuFile* dxmlOpen(const char* path, FILE* stream, uint32_t flags, dxmlToken* table) {
  if (!table) return nullptr;
  dfuFile* f = dfuFileOpen(path, stream, flags | DFU_READ);
  if (!f) return nullptr;
  dxmlInit(f, flags, table);
  return f;
}

int dxmlInit(dfuFile* f, uint32_t /*flags*/, dxmlToken* table) {
  if (!f || !table || (f->flags & DFU_WRITE)) return -1;
  // Writes into the caller's table, and the record keeps a pointer to it, so the table must be
  // writable and outlive the file's use.
  for (dxmlToken* t = table; t->text; ++t) t->length = static_cast<int>(strlen(t->text));
  f->flags |= DFU_TEXT;
  dfuFileSetNumericLocale(f);
  // Guarantees a buffer before the first token, as the next lines write to it.
  if (f->tokenCapacity < 257) {
    f->tokenCapacity = 257;
    f->tokenText = static_cast<char*>(dpgRealloc(f->tokenText, 257));
  }
  f->tokenText[0] = '\0';
  f->tokenLength = 0;
  f->lineNumber = 1;
  f->xmlTable = table;
  f->xmlKind = 0;
  f->xmlId = 0;
  f->xmlOpen = 0;
  f->xmlInTag = false;
  return 0;
}

namespace {

int XML_Next(dfuFile* f) {
  for (;;) {
    int c = dfuFileGetcLine(f);
    while (XML_White(c)) c = dfuFileGetcLine(f);
    // White space has been skipped by now, so blanks between tags make no text token. The end of
    // the file leaves xmlId as it was.
    if (c < 0) return XML_Token(f, DXML_EOF);

    if (c == '<') {
      if (f->xmlInTag) return XML_Fail(f, 2020, "Unexpected '<' in file %s on line %d\n");
      int n = dfuFileGetcLine(f);
      if (n == '!') {
        int a = dfuFileGetcLine(f);
        int b = a == '-' ? dfuFileGetcLine(f) : -1;
        if (a == '-' && b == '-') {
          // A comment ends at "-->", however many lines it spans.
          int p1 = 0, p2 = 0;
          for (;;) {
            int d = dfuFileGetcLine(f);
            if (d < 0) return XML_Fail(f, 2021, "Unexpected <EOF> in file %s on line %d\n");
            if (d == '>' && p1 == '-' && p2 == '-') break;
            p2 = p1;
            p1 = d;
          }
          continue;
        }
        // Put back the last byte read, as it may be the '>' that ends the declaration: in "<!->"
        // that is b, in "<!>" it is a. From here "<!...>" is skipped like "<?...?>", up to the
        // first '>'.
        dfuFileUngetcLine(f, b >= 0 ? b : a);
        n = '?';
      }
      if (n == '?') {
        for (;;) {
          int d = dfuFileGetcLine(f);
          if (d < 0) return XML_Fail(f, 2022, "Unexpected <EOF> in file %s on line %d\n");
          if (d == '>') break;
        }
        continue;
      }
      if (n == '/') {
        int end = XML_ReadWord(f, false, false);
        // The name must run straight up to '>'; "</a >" is an error. Whether the name matches an
        // open element is left to the caller.
        if (end != '>') return XML_Fail(f, 2023, "expected '>' in file %s on line %d\n");
        f->xmlId = XML_Lookup(f);
        return XML_Token(f, DXML_END);
      }
      dfuFileUngetcLine(f, n);
      int end = XML_ReadWord(f, false, false);
      if (end < 0) return XML_Fail(f, 2024, "Unexpected <EOF> in file %s on line %d\n");
      f->xmlId = XML_Lookup(f);
      if (end == '<') dfuFileUngetcLine(f, end);
      // A '>' right after the name has already closed the tag. Otherwise attributes or "/>" may
      // follow, and xmlOpen keeps the id because each attribute overwrites xmlId. One id is
      // enough, since a '<' inside a tag is an error.
      if (end != '>') {
        f->xmlOpen = f->xmlId;
        f->xmlInTag = true;
      }
      return XML_Token(f, DXML_START);
    }

    if (c == '>') {
      if (!f->xmlInTag) return XML_Fail(f, 2025, "Unexpected '>' in file %s on line %d\n");
      // The '>' that ends a start tag makes no token of its own; reading goes on to what follows.
      f->xmlInTag = false;
      continue;
    }

    if (f->xmlInTag) {
      if (c == '/') {
        if (dfuFileGetcLine(f) != '>') return XML_Fail(f, 2026, "Expected '>' in file %s on line %d\n");
        f->xmlInTag = false;
        f->xmlId = f->xmlOpen;
        XML_Set(f, f->xmlId ? XML_NameOf(f, f->xmlId) : "");
        return XML_Token(f, DXML_END);
      }
      dfuFileUngetcLine(f, c);
      if (XML_ReadWord(f, false, false) != '=')
        return XML_Fail(f, 2027, "Expected '=' in file %s on line %d\n");
      // Look the name up before the value is read, as the value replaces it in the token text.
      f->xmlId = XML_Lookup(f);
      int end = XML_ReadWord(f, true, false);
      if (end < 0) return XML_Fail(f, 2028, "Unexpected <EOF> in file %s on line %d\n");
      // These bytes still have a job: '>' or '/' ends the tag on the next call, '<' raises the
      // error there. A closing quote or white space is used up.
      if (end == '<' || end == '>' || end == '/') dfuFileUngetcLine(f, end);
      return XML_Token(f, DXML_ATTRIBUTE);
    }

    dfuFileUngetcLine(f, c);
    int end = XML_ReadWord(f, false, true);
    if (end < 0) return XML_Fail(f, 2029, "Unexpected <EOF> in file %s on line %d\n");
    dfuFileUngetcLine(f, end);
    std::string text(f->tokenText, static_cast<size_t>(f->tokenLength));
    size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
    XML_Set(f, a == std::string::npos ? std::string() : text.substr(a, b - a + 1));
    return XML_Token(f, DXML_TEXT);
  }
}

}  // namespace

int dxmlNext(dfuFile* f) {
  const int kind = XML_Next(f);
  // The end of the file, or a token it cut off: should the reader fail
  // there, the file was cut short (a reader that finds the file is not of
  // its kind clears the note).
  if (kind == DXML_EOF || kind == DXML_ERROR) dfuFileNoteEnd(f);
  return kind;
}


// Text and end-of-file tokens do not set xmlId, so after them this is still the name of an earlier
// tag or attribute.
const char* dxmlTokenName(dfuFile* f) { return XML_NameOf(f, f->xmlId); }

int dxmlReportUnexpected(dfuFile* f, int expectedKind, int expectedId) {
  char buf[2048];
  const char* name = dxmlTokenName(f);
  switch (f->xmlKind) {
    case DXML_START: snprintf(buf, sizeof buf, "Unexpected token <%s> in file %s on line %d", name, f->path, f->lineNumber); break;
    case DXML_END: snprintf(buf, sizeof buf, "Unexpected token </%s> in file %s on line %d", name, f->path, f->lineNumber); break;
    case DXML_ATTRIBUTE: snprintf(buf, sizeof buf, "Unexpected attribute %s in file %s on line %d", name, f->path, f->lineNumber); break;
    case DXML_TEXT: snprintf(buf, sizeof buf, "Unexpected value in file %s on line %d", f->path, f->lineNumber); break;
    case DXML_EOF: snprintf(buf, sizeof buf, "Unexpected [EOF] in file %s on line %d", f->path, f->lineNumber); break;
    default: snprintf(buf, sizeof buf, "Read error in file %s on line %d", f->path, f->lineNumber); break;
  }
  std::string message = buf;
  const char* expected = XML_NameOf(f, expectedId);
  switch (expectedKind) {
    case DXML_START: message += std::string(" - expected token <") + expected + ">"; break;
    case DXML_END: message += std::string(" - expected token </") + expected + ">"; break;
    case DXML_ATTRIBUTE: message += std::string(" - expected attribute ") + expected; break;
    case DXML_TEXT: message += " - expected a value"; break;
    case DXML_EOF: message += " - expected [EOF]"; break;
    default: break;
  }
  message += "\n";
  // The message goes through "%s" because the path or a name may contain '%'.
  return dpgError(2019, 1, "%s", message.c_str());
}
