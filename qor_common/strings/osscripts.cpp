// osscripts.cpp: the script table, the Unicode range table, and the
// process-wide code-page settings.

#include "qor_common/strings/oscharset.h"

#include <array>

namespace {

// Maps scripts to code pages and back, and classifies UTF-16 characters by script. Two tables do
// the work: a writable one of scripts with their Windows, Mac and OEM code pages, and a constant
// one of Unicode ranges. Code-page queries go through the row of a script, which disabling can
// blank out and a reset brings back; character queries go through the range that holds the
// character. The ANSI code page and the keyboard script are plain process-wide values that the
// table reset leaves alone, and nothing here takes a lock.
struct ScriptRow {
  int script;
  int windows, mac, oem;
};

// The table as it is at start-up; rows are searched in this order.
constexpr std::array<ScriptRow, 10> kInitialScripts = {{
    {kScriptLatin1, 1252, 10000, 850},
    {kScriptLatinExtended, 1252, 10000, 850},
    {kScriptGreek, 1253, 10006, 737},
    {kScriptCyrillic, 1251, 10007, 855},
    {kScriptHebrew, 1255, 10005, 862},
    {kScriptArabic, 1256, 10004, 864},
    {kScriptKorean, 949, kCodePageNone, 949},
    {kScriptSimplifiedChinese, 936, kCodePageNone, 936},
    {kScriptTraditionalChinese, 950, kCodePageNone, 950},
    {kScriptJapanese, 932, 10001, 932},
}};

// The live copy of the table: STR_DisableCodePage writes into it, and STR_ResetScriptTable copies
// the initial rows back over it.
std::array<ScriptRow, 10> gScripts = kInitialScripts;
int gAnsiCodePage = kCodePageWestern;
int gKeyboardScript = kScriptLatin1;

struct UnicodeRange {
  char16_t low, high;
  int script;
};

// The ranges that carry a script, searched in order. The remaining blocks
// of Unicode 3 (Armenian to Mongolian, punctuation to dingbats, private
// use, specials) have script 0, which is the same as being in no range, so
// they are not listed.
constexpr UnicodeRange kRanges[] = {
    {0x0000, 0x007F, 256}, {0x0080, 0x00FF, 256},
    {0x0100, 0x017F, 512}, {0x0180, 0x024F, 512}, {0x0250, 0x02AF, 512},
    {0x02B0, 0x02FF, 512}, {0x0300, 0x036F, 512}, {0x1E00, 0x1EFF, 512},
    {0x0370, 0x03FF, 768}, {0x1F00, 0x1FFF, 768},
    {0x0400, 0x04FF, 1024},
    {0x0590, 0x05FF, 1280},
    {0x0600, 0x06FF, 1536}, {0xFB50, 0xFDFF, 1536},
    {0x1100, 0x11FF, 1792}, {0x3130, 0x318F, 1792}, {0xAC00, 0xD7A3, 1792},
    {0x2E80, 0x2EFF, 2304}, {0x2F00, 0x2FDF, 2304}, {0x2FF0, 0x2FFF, 2304},
    {0x3000, 0x303F, 2304}, {0x3040, 0x309F, 2304}, {0x30A0, 0x30FF, 2304},
    {0x3100, 0x312F, 2304}, {0x3190, 0x319F, 2304}, {0x31A0, 0x32BF, 2304},
    {0x3200, 0x32FF, 2304}, {0x3300, 0x33FF, 2304}, {0x3400, 0x4DB5, 2304},
    {0x4E00, 0x9FFF, 2304}, {0xA000, 0xA48F, 2304}, {0xA490, 0xA4CF, 2304},
    {0xF900, 0xFAFF, 2304}, {0xFE30, 0xFE4F, 2304}, {0xFF00, 0xFFEF, 2304},
};

// Both bounds are inclusive and the first hit wins. The result points into a constant table, so a
// caller may keep it while it walks a text.
const UnicodeRange* RangeOf(char16_t ch) {
  for (const UnicodeRange& r : kRanges)
    if (ch >= r.low && ch <= r.high) return &r;
  return nullptr;
}

// The pointer leads into the live table, so a write through it changes later lookups.
ScriptRow* RowOf(int script) {
  for (ScriptRow& row : gScripts)
    if (row.script == script) return &row;
  return nullptr;
}

}  // namespace

int STR_ScriptCodePage(int script, int kind) {
  const ScriptRow* row = RowOf(script);
  if (!row) return 0;
  if (kind == kCodePageKindMac) return row->mac;
  if (kind == kCodePageKindOEM) return row->oem;
  // Every kind other than Mac and OEM ends here, unknown ones included.
  return row->windows;
}

int STR_CodePageOfScript(int script, int flags) {
  int kind = flags;
  // Without either flag bit, flags itself is the kind. Latin 1 is tested first and wins when both
  // bits are set.
  if (flags & kCodePageOfLatin1) {
    script = kScriptLatin1;
    kind = kCodePageKindWindows;
  } else if (flags & kCodePageOfKeyboard) {
    script = gKeyboardScript;
    kind = kCodePageKindWindows;
  }
  const int codePage = STR_ScriptCodePage(script, kind);
  return codePage == 0 ? kCodePageWestern : codePage;
}

int STR_ScriptOfCodePage(int codePage, int kind) {
  // Kind 0 ignores codePage and gives the script of the first row.
  if (kind == 0) return gScripts[0].script;
  for (const ScriptRow& row : gScripts) {
    const int cp = kind == kCodePageKindMac       ? row.mac
                   : kind == kCodePageKindWindows ? row.windows
                   : kind == kCodePageKindOEM     ? row.oem
                                                  : -1;
    // The first match wins: 1252 as a Windows page gives kScriptLatin1, but once that row's
    // Windows page is disabled, the kScriptLatinExtended row answers.
    if (cp == codePage) return row.script;
  }
  return 0;
}

void STR_DisableCodePage(int script, int kind) {
  ScriptRow* row = RowOf(script);
  if (!row) return;
  if (kind == kCodePageKindMac) row->mac = kCodePageNone;
  else if (kind == kCodePageKindWindows) row->windows = kCodePageNone;
  else if (kind == kCodePageKindOEM) row->oem = kCodePageNone;
}

void STR_ResetScriptTable() { gScripts = kInitialScripts; }

int STR_ScriptOfChar(char16_t ch) {
  const UnicodeRange* r = RangeOf(ch);
  return r ? r->script : 0;
}

int STR_ScriptOfText(const char16_t* text, int32_t count) {
  if (!text) return 0;
  int best = 0;
  // A positive count is the exact length, and zeros inside it do not stop the scan; otherwise the
  // text ends at its first zero.
  for (int32_t i = 0; count > 0 ? i < count : text[i] != 0;) {
    const UnicodeRange* r = RangeOf(text[i]);
    if (!r) {
      ++i;
      continue;
    }
    // The highest script number wins, not the most frequent: Latin letters (256) with one Greek
    // letter (768) give 768.
    if (r->script > best) best = r->script;
    // Characters of the same range add nothing new: skip the run.
    ++i;
    while ((count > 0 ? i < count : text[i] != 0) && text[i] >= r->low && text[i] <= r->high)
      ++i;
  }
  return best;
}

void STR_SetAnsiCodePage(int codePage) { gAnsiCodePage = codePage; }
int STR_GetAnsiCodePage() { return gAnsiCodePage; }

void STR_SetKeyboardScript(int script) { gKeyboardScript = script; }
int STR_GetKeyboardScript() { return gKeyboardScript; }
