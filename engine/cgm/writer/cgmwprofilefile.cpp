// cgmwprofilefile.cpp: the CGM export profile file "OptCGMExp.prf" of the
// program folder, which lets a site set the writer's settings per profile
// and give the font substitution table, read before every export.
//
// The file is text: one "key: value" per line; blank lines and lines whose
// first character is '#' are skipped. Keys and values match by containment,
// ignoring case. A section "CGM_Profile_Start: NAME" ... "CGM_Profile_End"
// applies only when NAME is the profile of the export; lines outside the
// export's section are ignored, and the end of its section ends the
// reading. Inside the section "Font Table Export" ... "End Font Table"
// holds font lines "SOURCE[,bix];TARGET[,bix];".
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cgm/writer/cgmwriter.h"
#include "engine/frontend/festartup.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr size_t kLineBytes = 2048;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool Contains(const std::string& text, const char* word) {
  const size_t n = std::strlen(word);
  if (n > text.size()) return false;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && Lower(text[i + k]) == Lower(word[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

// The index (from 0) of the first word the value contains; -1 for none.
int FirstOf(const std::string& value, std::initializer_list<const char*> words) {
  int i = 0;
  for (const char* w : words) {
    if (Contains(value, w)) return i;
    ++i;
  }
  return -1;
}

bool ParseInt(const std::string& value, long* out) {
  const char* s = value.c_str();
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s) return false;
  *out = v;
  return true;
}

int16_t Flag(const std::string& value) { return Contains(value, "TRUE") ? 1 : 0; }

// One keyword line of the export file into the settings.
void ApplyKeyword(const std::string& key, const std::string& value, CgmWriterOptions* o) {
  auto pick = [&](std::initializer_list<const char*> words, std::initializer_list<int16_t> results,
                  int16_t otherwise) {
    const int i = FirstOf(value, words);
    return i < 0 ? otherwise : results.begin()[i];
  };
  long n = 0;
  if (Contains(key, "CGM_Version")) o->version = pick({"1", "2", "3", "4"}, {1, 2, 3, 4}, 3);
  else if (Contains(key, "CGM_Encoding")) o->encoding = pick({"Binary", "Text"}, {1, 2}, 1);
  else if (Contains(key, "CGM_VDCType")) o->vdcType = pick({"Integer16", "Integer32"}, {1, 2}, 3);
  else if (Contains(key, "CGM_CompressionColor"))
    o->compressionColour = pick({"None", "RLE", "JPEG", "PNG"}, {1, 2, 3, 4}, 1);
  else if (Contains(key, "CGM_CompressionBW"))
    o->compressionBW = pick({"None", "RLE", "T.4", "T.6", "PNG"}, {1, 2, 3, 4, 5}, 1);
  else if (Contains(key, "CGM_TextType"))
    o->textType = pick({"Text", "Basic", "Boxed_Cap", "Boxed_all", "Isotropic_Cap", "Isotropic_All", "Justified"},
                       {0, 1, 2, 3, 4, 5, 6}, 2);
  else if (Contains(key, "CGM_Textkind")) o->textKind = pick({"Basic", "Boxed_Cap", "Isotropic_Cap"}, {1, 2, 3}, 2);
  else if (Contains(key, "CGM_ConvertEllipsesToPolylines")) o->ellipsesAsPolylines = Flag(value);
  else if (Contains(key, "CGM_SeparatePictureForEveryLayer")) o->picturePerLayer = Flag(value);
  else if (Contains(key, "CGM_ReplaceQorWithCGMInLinks")) o->replaceNativeInLinks = Flag(value);
  else if (Contains(key, "CGM_Scaling_Mode")) o->scalingMode = Contains(value, "abstract") ? 0 : 1;
  else if (Contains(key, "CGM_VDCExtent")) o->extentMode = pick({"all", "minimal", "page"}, {0, 1, 2}, 0);
  else if (Contains(key, "CGM_Linestyle"))
    o->lineStyleMode = pick({"MapToV1", "Split", "LETDForNonSolid", "LETD"}, {1, 2, 3, 4}, 3);
  else if (Contains(key, "CGM_UseAECMAS1000D")) o->useAecmaS1000D = Flag(value);
  else if (Contains(key, "CGM_MaxTextLength")) {
    if (ParseInt(value, &n) && n >= 60 && n <= 16000) o->maxTextLength = static_cast<int16_t>(n);
  } else if (Contains(key, "CGM_UseAPS")) {
    o->useAps = Flag(value);
  } else if (Contains(key, "CGM_JPEGQuality")) {
    if (!value.empty() && value[0] == '*') o->jpegQuality = 0;
    else if (ParseInt(value, &n) && n >= 1 && n <= 100) o->jpegQuality = static_cast<int16_t>(n);
  } else if (Contains(key, "CGM_Zipped")) {
    o->zipped = Flag(value);
  }
}

// A field "NAME[,LETTERS]" up to its ';': the name (8-bit text, at most 64
// characters) and the style bits of its letters. False without the ';'.
bool FontField(const std::string& line, size_t* at, std::u16string* name, uint16_t* style) {
  const size_t semi = line.find(';', *at);
  if (semi == std::string::npos) return false;
  const std::string field = line.substr(*at, semi - *at);
  const size_t comma = field.find(',');
  const std::string raw = field.substr(0, comma);
  name->clear();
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

// The substitution table in force before a profile file gave its own, put
// back when the export ends.
std::vector<FontSubstEntry> gSavedFonts;
bool gProfileGaveFonts = false;

}  // namespace

int ParseFontMapLine(const std::string& line, std::vector<FontSubstEntry>* table) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] == '#') return kNoErr;
  FontSubstEntry e;
  // A line without both terminating ';' names no target: it is left out.
  if (!FontField(line, &at, &e.source, &e.sourceStyle) || !FontField(line, &at, &e.target, &e.targetStyle))
    return kNoErr;
  try {
    table->push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kNoErr;
}

int CGM_ParseExportProfile(const std::string& text, CgmWriterOptions* o, std::vector<FontSubstEntry>* fonts,
                           bool* hasFontTable) {
  *hasFontTable = false;
  bool applying = false, inFonts = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kLineBytes) line.resize(kLineBytes);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    const size_t colon = line.find(':');
    const std::string key = line.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
      const size_t v = line.find_first_not_of(" \t:", colon);
      if (v != std::string::npos) value = line.substr(v);
    }
    if (Contains(key, "CGM_Profile_Start")) {
      std::string name = value.substr(0, 63);
      name = name.substr(0, name.find_first_of(" \t"));
      const std::u16string wide(name.begin(), name.end());
      applying = CGM_GetProfileId(wide.c_str()) == o->profile;
      inFonts = false;
      continue;
    }
    if (!applying) continue;
    if (Contains(key, "CGM_Profile_End")) break;
    if (Contains(line, "End Font Table")) {
      inFonts = false;
    } else if (inFonts) {
      if (int s = ParseFontMapLine(line, fonts)) return s;
    } else if (Contains(key, "Font Table Export")) {
      inFonts = true;
      *hasFontTable = true;
    } else {
      ApplyKeyword(key, value, o);
    }
  }
  return kNoErr;
}

int LoadCGMExportProfile(int16_t kind) {
  DisposeCGMProfileTables();
  if (kind != kDriverCgm) return kNoErr;
  char16_t folder[kOSPathChars] = {};
  if (int s = GetAppSubfolderPath(folder, kOSPathChars, u"", false)) return s;
  const std::string path = OS_PathToUtf8(folder) + "OptCGMExp.prf";
  std::ifstream file(path, std::ios::binary);
  if (!file) return kErrExists;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return kErrEndOfData;
  bool hasFonts = false;
  std::vector<FontSubstEntry> fonts;
  if (int s = CGM_ParseExportProfile(text.str(), CGM_WriterOptions(), &fonts, &hasFonts)) return s;
  if (hasFonts) {
    gSavedFonts = std::move(*CGM_FontSubstitutions());
    *CGM_FontSubstitutions() = std::move(fonts);
    gProfileGaveFonts = true;
  }
  return kNoErr;
}

int DisposeCGMProfileTables() {
  if (gProfileGaveFonts) {
    *CGM_FontSubstitutions() = std::move(gSavedFonts);
    gSavedFonts.clear();
    gProfileGaveFonts = false;
  }
  return kNoErr;
}
