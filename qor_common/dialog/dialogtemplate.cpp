// dialogtemplate.cpp: reading dialog templates.
#include "qor_common/dialog/dialogtemplate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qor_common/resource/osembedded.h"
#include "qor_common/strings/oscharset.h"
#include "base/qortypes.h"

namespace {

// Turns the text of a dialog template into the structures that the window platform takes. Reader
// is a cursor over the bytes from p up to end: its methods skip blanks, take one token and return
// false on malformed input. OSD_ParseTemplate chains these calls, so the first failure refuses the
// whole text. Strings and numbers are collected first and pointers to them are set at the end,
// when the storage no longer moves. OSD_LoadTemplate finds the embedded file for a dialog id and
// passes it on.
struct Reader {
  const char* p;
  const char* end;

  // A carriage return counts as a blank, so lines ending in CR LF read the same; a newline does
  // not, because it ends the statement.
  void Blanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  }
  bool Word(std::string* out) {
    Blanks();
    out->clear();
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') out->push_back(*p++);
    return !out->empty();
  }
  bool Number(int64_t* out) {
    std::string w;
    if (!Word(&w)) return false;
    char* e = nullptr;
    // strtoll reports overflow through errno and does not clear it, so an old value would refuse a
    // good number.
    errno = 0;
    // Base 0 accepts 0x10 as 16, and also reads a leading zero as octal: 010 is 8.
    const long long v = std::strtoll(w.c_str(), &e, 0);
    // The range spans signed and unsigned 32-bit values; Int and Bits narrow it to theirs. A rest
    // after the digits, as in 12ab, is refused.
    if (errno || !e || *e || v < INT32_MIN || v > UINT32_MAX) return false;
    *out = v;
    return true;
  }
  bool Int(int32_t* out) {
    int64_t v = 0;
    if (!Number(&v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  bool Bits(uint32_t* out) {
    int64_t v = 0;
    if (!Number(&v) || v < 0) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  }
  // A quoted UTF-8 string.
  bool Quoted(std::string* out) {
    Blanks();
    out->clear();
    if (p >= end || *p != '"') return false;
    ++p;
    // A string may not run over the line's end: a missing closing quote fails here instead of
    // swallowing the next statement.
    while (p < end && *p != '"' && *p != '\n') {
      char c = *p++;
      if (c == '\\' && p < end) {
        c = *p++;
        if (c == 'n') c = '\n';
        else if (c != '"' && c != '\\') return false;
      }
      out->push_back(c);
    }
    if (p >= end || *p != '"') return false;
    ++p;
    return true;
  }
  bool LineEnd() {
    Blanks();
    if (p < end && *p != '\n') return false;
    // The end of the text also ends a line, so the last statement needs no newline.
    if (p < end) ++p;
    return true;
  }
};

}  // namespace

int OSD_ParseTemplate(const char* text, size_t size, OSD_Template* out) {
  if (!text || !out) return kErrBadFile;
  // Clearing first lets the same object be parsed into again. After a failure it may be partly
  // filled, with tmpl's pointers not yet set.
  out->tmpl = PW_DialogTemplate{};
  out->id = 0;
  out->className.clear();
  out->fontFace.clear();
  out->title.clear();
  out->itemClasses.clear();
  out->itemTexts.clear();
  out->items.clear();
  Reader r{text, text + size};
  bool haveDialog = false;
  std::string word, s;
  struct ItemNumbers {
    uint32_t id, style, ex;
    int32_t x, y, cx, cy;
  };
  std::vector<ItemNumbers> numbers;
  while (r.p < r.end) {
    r.Blanks();
    if (r.p < r.end && (*r.p == '\n' || *r.p == '#')) {
      while (r.p < r.end && *r.p != '\n') ++r.p;
      if (r.p < r.end) ++r.p;
      continue;
    }
    if (!r.Word(&word)) break;
    // A second dialog line, or a control before the dialog, matches neither branch and is refused.
    if (word == "dialog" && !haveDialog) {
      PW_DialogTemplate& t = out->tmpl;
      std::string title;
      if (!r.Int(&out->id) || !r.Quoted(&out->className) || !r.Bits(&t.style) ||
          !r.Quoted(&out->fontFace) || !r.Int(&t.fontPoints) || !r.Int(&t.x) || !r.Int(&t.y) ||
          !r.Int(&t.cx) || !r.Int(&t.cy) || !r.Quoted(&title) || !r.LineEnd() ||
          !STR_Utf8ToU16Strict(title, &out->title) || t.cx <= 0 || t.cy <= 0 || t.cx > 10000 || t.cy > 10000)
        return kErrBadFile;
      haveDialog = true;
    } else if (word == "control" && haveDialog) {
      ItemNumbers n{};
      std::string cls, txt;
      std::u16string wide;
      if (!r.Quoted(&cls) || !r.Bits(&n.id) || !r.Bits(&n.style) || !r.Bits(&n.ex) || !r.Int(&n.x) ||
          !r.Int(&n.y) || !r.Int(&n.cx) || !r.Int(&n.cy) || !r.Quoted(&txt) || !r.LineEnd() ||
          !STR_Utf8ToU16Strict(txt, &wide) || cls.empty() || n.id > 0xFFFF || n.cx < 0 || n.cy < 0 ||
          n.cx > 10000 || n.cy > 10000 || n.x < -10000 || n.x > 10000 || n.y < -10000 || n.y > 10000)
        return kErrBadFile;
      out->itemClasses.push_back(cls);
      out->itemTexts.push_back(wide);
      numbers.push_back(n);
    } else {
      return kErrBadFile;
    }
  }
  if (!haveDialog) return kErrBadFile;
  // Pointers are taken in a second pass because a growing vector moves its strings, and a short
  // string's characters can move with it.
  for (size_t i = 0; i < numbers.size(); ++i) {
    const ItemNumbers& n = numbers[i];
    out->items.push_back(PW_DialogItemTemplate{out->itemClasses[i].c_str(), out->itemTexts[i].c_str(),
                                               n.id, n.style, n.ex, n.x, n.y, n.cx, n.cy});
  }
  PW_DialogTemplate& t = out->tmpl;
  t.className = out->className.empty() ? nullptr : out->className.c_str();
  t.title = out->title.c_str();
  t.fontFace = out->fontFace.empty() ? nullptr : out->fontFace.c_str();
  t.items = out->items.data();
  t.itemCount = static_cast<int32_t>(out->items.size());
  return kNoErr;
}

int OSD_LoadTemplate(int32_t dialogId, OSD_Template* out) {
  char name[64];
  std::snprintf(name, sizeof name, "dialogs/%d.dlg", static_cast<int>(dialogId));
  const RES_EmbeddedFile* f = RES_FindEmbedded(name);
  if (!f) return kErrResource;
  const int status = OSD_ParseTemplate(reinterpret_cast<const char*>(f->data), f->size, out);
  // The id inside the file must agree with the file's name, since control ids are counted from it.
  if (status == kNoErr && out->id != dialogId) return kErrBadFile;
  return status;
}
