// cgmprofile.cpp: the profile files' text rules, font and line-type lines,
// and the import profile file "OptCGM.prf".
#include "engine/cgm/cgmprofile.h"

#include "engine/cgm/cgmplace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/document/model/document.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

// A longer line loses the bytes past this length; they are dropped, not read as a line of their
// own.
constexpr size_t kLineBytes = 2048;
// Line type n of the profile sits at index n - 1 of the table; other numbers have no slot.
constexpr int32_t kLineTypeSlots = 15;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// A field "NAME[,LETTERS]" up to its ';': the name (8-bit text, at most 64
// characters) and the style bits of its letters. False without the ';'.
bool FontField(const std::string& line, size_t* at, std::u16string* name, uint16_t* style) {
  // Takes the field that starts at *at and moves *at past its ';', so a second call reads the next
  // field. With "Arial,bi;Helvetica;" and *at 0, the name becomes "Arial", the style 3 and *at 9.
  const size_t semi = line.find(';', *at);
  if (semi == std::string::npos) return false;
  const std::string field = line.substr(*at, semi - *at);
  const size_t comma = field.find(',');
  const std::string raw = field.substr(0, comma);
  name->clear();
  // The cast to unsigned char keeps bytes from 0x80 up as 0x80 to 0xFF; a signed char would be
  // sign-extended into a different character.
  for (size_t i = 0; i < raw.size() && name->size() < 64; ++i) name->push_back(static_cast<unsigned char>(raw[i]));
  *style = 0;
  if (comma != std::string::npos)
    for (char ch : field.substr(comma + 1)) {
      if (ch == 'b') *style |= 1;
      else if (ch == 'i') *style |= 2;
      else if (ch == 'x') *style |= 4;
    }
  *at = semi + 1;
  return true;
}

void LogRefused(const char16_t* what, const std::string& line) {
  const std::u16string text(line.begin(), line.end());
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, u"OptCGM.prf: %ls refused: %ls\r\n", what,
              text.c_str());
}

// A number outside low..high is refused, not clamped: the caller passes the present setting as
// `otherwise`, so a bad value leaves it as it was. The bounds must themselves fit 16 bits.
int16_t Int16Or(const std::string& value, int16_t otherwise, int32_t low, int32_t high) {
  int32_t v = 0;
  if (!STR_ParseIntA(value.c_str(), &v) || v < low || v > high) return otherwise;
  return static_cast<int16_t>(v);
}

// The first keyword found anywhere in the key decides, without regard to case, and a key that
// holds none of them changes nothing.
void ApplyImportKeyword(const std::string& key, const std::string& value, CgmReaderOptions* o,
                        CgmImportProfileWriterFields* w) {
  int32_t n = 0;
  // IGNORE_BW has to be tested ahead of IGNORE, which it contains: the other way round it would
  // give 1 instead of 0.
  if (CGM_ProfileContains(key, "CGM_Background")) {
    // The background mode's low bits; the picture-clipping bit is its own.
    const uint8_t mode = CGM_ProfileContains(value, "IGNORE_BW") ? 0
                         : CGM_ProfileContains(value, "IGNORE") ? 1
                         : CGM_ProfileContains(value, "USE")    ? 2
                                                                 : 0;
    // Bit 0x10 alone survives from the old value: 0x11 with USE becomes 0x12.
    o->backgroundMode = static_cast<uint8_t>((o->backgroundMode & 0x10) | mode);
  } else if (CGM_ProfileContains(key, "CGM_Picture")) {
    // Clamped, unlike the settings read through Int16Or: -5 becomes 0. Text that is no number
    // leaves the setting alone.
    if (STR_ParseIntA(value.c_str(), &n)) o->pictureToImport = static_cast<int16_t>(std::clamp(n, 0, 32767));
  } else if (CGM_ProfileContains(key, "CGM_LineCap")) {
    o->defaultCap = Int16Or(value, o->defaultCap, 0, 2);
  } else if (CGM_ProfileContains(key, "CGM_LineJoin")) {
    o->defaultJoin = Int16Or(value, o->defaultJoin, 0, 2);
  } else if (CGM_ProfileContains(key, "CGM_TextScale")) {
    double v = 0;
    // A factor out of range sets 1 and does not keep the earlier factor.
    if (STR_ParseRealA(value.c_str(), &v)) o->textHeightFactor = (v < 0.0001 || v > 2) ? 1.0f : float(v);
  } else if (CGM_ProfileContains(key, "CGM_Scaling_Mode")) {
    w->scalingMode = CGM_ProfileContains(value, "abstract") ? 0 : 1;
  } else if (CGM_ProfileContains(key, "CGM_MaxTextLength")) {
    w->maxTextLength = Int16Or(value, w->maxTextLength, 60, 16000);
  } else if (CGM_ProfileContains(key, "CGM_UseAPS")) {
    w->useAps = Int16Or(value, w->useAps, 0, 1);
  } else if (CGM_ProfileContains(key, "CGM_JPEGQuality")) {
    // A leading '*' stores 0, a value that the range 1 to 100 never lets a number give.
    if (!value.empty() && value[0] == '*') w->jpegQuality = 0;
    else w->jpegQuality = Int16Or(value, w->jpegQuality, 1, 100);
  }
  // CGM_RevertBitOrder, CGM_CellArrays, CGM_ConvertQuestionMark and
  // CGM_CreateXCF name behaviours this reader does not have; they are
  // recognised and change nothing.
}

// Null until a sink is set; LoadCGMImportProfile tests it before calling.
void (*gWriterSink)(const CgmImportProfileWriterFields&) = nullptr;
CgmImportProfile gProfile;

}  // namespace

// Plain search at every position, folding the case of ASCII letters only. An empty word is found
// in any text.
bool CGM_ProfileContains(const std::string& text, const char* word) {
  const size_t n = std::strlen(word);
  if (n > text.size()) return false;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && Lower(text[i + k]) == Lower(word[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

// Passes on each line that is neither blank nor a '#' comment, without its leading blanks. "
// CGM_Picture: 3" arrives with key "CGM_Picture" and value "3". A nonzero status from the callback
// ends the walk and is returned; setting its stop flag ends the walk with kNoErr.
int CGM_ForEachProfileLine(const std::string& text,
                           const std::function<int(const std::string&, const std::string&, const std::string&,
                                                   bool*)>& each) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kLineBytes) line.resize(kLineBytes);
    // CGM_ReadProfileFile reads in binary mode, so the '\r' of a CR LF ending is still here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    const size_t colon = line.find(':');
    // Without a colon the whole line is the key and the value stays empty, so a table's heading is
    // recognised with or without one.
    const std::string key = line.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
      const size_t v = line.find_first_not_of(" \t:", colon);
      if (v != std::string::npos) value = line.substr(v);
    }
    bool stop = false;
    if (int s = each(line, key, value, &stop)) return s;
    if (stop) break;
  }
  return kNoErr;
}

// The name is appended to the program folder with no separator added between them. *text is
// written only on success, and an empty file succeeds with empty text, since only a bad stream
// counts as a read failure.
int CGM_ReadProfileFile(const char* name, std::string* text) {
  char16_t folder[kOSPathChars] = {};
  if (int s = OS_GetProgramFolder(folder)) return s;
  std::ifstream file(OS_PathToUtf8(folder) + name, std::ios::binary);
  if (!file) return kErrExists;
  std::ostringstream read;
  read << file.rdbuf();
  if (file.bad()) return kErrEndOfData;
  *text = read.str();
  return kNoErr;
}

// Both fields are read through the same position, source first. A refused line still returns
// kNoErr so that the lines after it are read; whatever follows the second ';' is ignored.
int ParseFontMapLine(const std::string& line, std::vector<FontSubstEntry>* table, bool* refused) {
  if (refused) *refused = false;
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] == '#') return kNoErr;
  FontSubstEntry e;
  // A line without both terminating ';' names no target: it is left out.
  if (!FontField(line, &at, &e.source, &e.sourceStyle) || !FontField(line, &at, &e.target, &e.targetStyle)) {
    if (refused) *refused = true;
    return kNoErr;
  }
  try {
    table->push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kNoErr;
}

// Reads "number,six values;options". "2,0.5,0.25,0,0,0,0;Arrow Start" gives key 2, start 2, end 1
// and kind 1 | 4 = 5, stored at index 1.
bool ParseLineTypeLine(const std::string& line, std::vector<LineStyleEntry>* slots) {
  int32_t n = 0;
  if (!STR_ParseIntA(line.c_str(), &n)) return false;
  size_t at = line.find(',');
  float d[6] = {};
  for (float& v : d) {
    double r = 0;
    // Fewer than six values, or one that is not finite, refuses the line before any slot is
    // touched.
    if (at == std::string::npos || !STR_ParseRealA(line.c_str() + at + 1, &r) || !std::isfinite(r)) return false;
    v = static_cast<float>(r);
    at = line.find(',', at + 1);
  }
  LineStyleEntry e{};
  e.key = n;
  e.startEnd = e.endEnd = 1;
  // Kept from one option to the next: after ";Arrow Start;End" both ends are 2.
  int32_t style = 1;
  // The options follow the first ';', each up to the next.
  for (size_t semi = line.find(';'); semi != std::string::npos;) {
    const size_t next = line.find(';', semi + 1);
    const std::string option = line.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    if (CGM_ProfileContains(option, "Arrow")) style = 2;
    if (CGM_ProfileContains(option, "Dot")) style = 42;
    if (CGM_ProfileContains(option, "Start")) e.startEnd = style;
    else if (CGM_ProfileContains(option, "End")) e.endEnd = style;
    semi = next;
  }
  // Only the first value is tested for being negative; the other five are then discarded.
  if (d[0] < -0.0001f) {
    e.kind = 2;
    d[0] = -256;
    std::fill(d + 1, d + 6, 0.0f);
  } else if (*std::max_element(d, d + 6) < 0.01f) {
    e.kind = 0;
    std::fill(d, d + 6, 0.0f);
  } else {
    e.kind = 1;
  }
  if (e.startEnd != 1 || e.endEnd != 1) e.kind |= 4;
  std::copy(d, d + 6, e.dashes);
  // Key 0 marks a free slot, so the first line for a number wins. A repeated number, or one
  // outside the slots, is dropped yet still returns true and is not counted as refused.
  if (n >= 1 && n <= kLineTypeSlots && size_t(n) <= slots->size() && (*slots)[size_t(n) - 1].key == 0)
    (*slots)[size_t(n) - 1] = e;
  return true;
}

void CGM_SetImportProfileWriterSink(void (*sink)(const CgmImportProfileWriterFields&)) { gWriterSink = sink; }

// `table` lives outside the callback and so carries the current section from line to line.
// Keywords go into *o as they are met, so those read before a failure stay applied.
int CGM_ParseImportProfile(const std::string& text, CgmReaderOptions* o, CgmImportProfile* out) {
  *out = CgmImportProfile{};
  LineStyleEntry empty{};
  empty.startEnd = empty.endEnd = 1;
  // The slots must exist before any line is parsed: ParseLineTypeLine fills slots but never adds
  // one.
  out->lineTypes.assign(kLineTypeSlots, empty);
  enum { kKeywords, kFonts, kLineTypes } table = kKeywords;
  return CGM_ForEachProfileLine(text, [&](const std::string& line, const std::string& key, const std::string& value,
                                          bool*) {
    // Tested before the line is parsed as a table entry, or the closing line itself would be
    // refused. Only the end line of the open table closes it.
    if ((table == kFonts && CGM_ProfileContains(line, "End Font Table")) ||
        (table == kLineTypes && CGM_ProfileContains(line, "End Linetype Table"))) {
      table = kKeywords;
      return kNoErr;
    }
    if (table == kFonts) {
      bool refused = false;
      if (int s = ParseFontMapLine(line, &out->fonts, &refused)) return s;
      if (refused) {
        ++out->refusedLines;
        LogRefused(u"font line", line);
      }
      return kNoErr;
    }
    if (table == kLineTypes) {
      if (!ParseLineTypeLine(line, &out->lineTypes)) {
        ++out->refusedLines;
        LogRefused(u"line-type line", line);
      }
      return kNoErr;
    }
    if (CGM_ProfileContains(key, "Font Table Import")) {
      table = kFonts;
      out->hasFontTable = true;
    } else if (CGM_ProfileContains(key, "Linetype Table")) {
      table = kLineTypes;
    } else {
      ApplyImportKeyword(key, value, o, &out->writer);
    }
    return kNoErr;
  });
}

// The old tables go first, so another file type or a failed load leaves none behind. The new ones
// are built in a local and moved into gProfile only when the whole text has been read; the reader
// settings are changed directly during the parse.
int LoadCGMImportProfile(int16_t fileType) {
  DisposeCGMImportProfileTables();
  if (fileType != 2) return kNoErr;
  std::string text;
  if (int s = CGM_ReadProfileFile("OptCGM.prf", &text)) return s;
  // Decimal numbers are read with '.' whatever the user's separator.
  STR_UseDotDecimal();
  CgmImportProfile read;
  int s = CGM_ParseImportProfile(text, CGM_ReaderSettings(), &read);
  // Comes before the status test so that a failed parse also gives the user's separator back.
  STR_RestoreDecimal();
  if (s != kNoErr) return s;
  if (gWriterSink) gWriterSink(read.writer);
  gProfile = std::move(read);
  return kNoErr;
}

void DisposeCGMImportProfileTables() { gProfile = CgmImportProfile{}; }

// The first matching entry whose source has no style wins; failing that, the last match does. With
// "Arial,b" and then "Arial,i" the second is taken. The mask 3 drops the 'x' bit, so style 5
// becomes 1. On false, *face and *style are left alone.
bool CGM_ProfileFontFor(const std::u16string& cgmName, std::u16string* face, int16_t* style) {
  if (!gProfile.hasFontTable) return false;
  const std::u16string key = NormalCgmFontName(cgmName);
  const FontSubstEntry* found = nullptr;
  for (const FontSubstEntry& e : gProfile.fonts) {
    if (NormalCgmFontName(e.source) != key) continue;
    found = &e;
    if (e.sourceStyle == 0) break;
  }
  if (!found) return false;
  *face = found->target;
  *style = static_cast<int16_t>(found->targetStyle & 3);
  return true;
}

// Overwrites the document's own line styles in place. Each target keeps its key, and unused slots
// change nothing.
void ApplyProfileLineTypes(CgmReaderRecord* rec) {
  DocTables tables;
  if (gProfile.lineTypes.empty() || !rec->window || !CgmGetTables(rec, &tables) || !tables.lineStyles)
    return;
  const int32_t count = CountLineStyles(&tables);
  auto* styles = static_cast<LineStyleEntry*>(SL_HandleData(tables.lineStyles));
  for (const LineStyleEntry& e : gProfile.lineTypes) {
    if (e.key == 0) continue;
    const int32_t key = StandardCgmLineStyleKey(e.key);
    // The key is used as key - 1, so 0 or less would index before the table. With a count of 5,
    // keys 1 to 4 write indexes 0 to 3.
    if (key <= 0 || key >= count) continue;
    LineStyleEntry& target = styles[key - 1];
    target.startEnd = e.startEnd;
    target.endEnd = e.endEnd;
    target.scale = e.scale;
    target.kind = e.kind;
    std::copy(e.dashes, e.dashes + 6, target.dashes);
  }
}
