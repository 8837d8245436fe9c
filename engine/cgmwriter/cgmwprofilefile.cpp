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
#include <string>
#include <vector>

#include "engine/cgmwriter/cgmwriter.h"

namespace {

bool Contains(const std::string& text, const char* word) { return CGM_ProfileContains(text, word); }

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

// The substitution table in force before a profile file gave its own, put
// back when the export ends.
std::vector<FontSubstEntry> gSavedFonts;
bool gProfileGaveFonts = false;

}  // namespace

int CGM_ParseExportProfile(const std::string& text, CgmWriterOptions* o, std::vector<FontSubstEntry>* fonts,
                           bool* hasFontTable) {
  *hasFontTable = false;
  bool applying = false, inFonts = false;
  return CGM_ForEachProfileLine(text, [&](const std::string& line, const std::string& key, const std::string& value,
                                          bool* stop) {
    if (Contains(key, "CGM_Profile_Start")) {
      std::string name = value.substr(0, 63);
      name = name.substr(0, name.find_first_of(" \t"));
      const std::u16string wide(name.begin(), name.end());
      applying = CGM_GetProfileId(wide.c_str()) == o->profile;
      inFonts = false;
      return kNoErr;
    }
    if (!applying) return kNoErr;
    if (Contains(key, "CGM_Profile_End")) {
      *stop = true;
    } else if (Contains(line, "End Font Table")) {
      inFonts = false;
    } else if (inFonts) {
      return ParseFontMapLine(line, fonts);
    } else if (Contains(key, "Font Table Export")) {
      inFonts = true;
      *hasFontTable = true;
    } else {
      ApplyKeyword(key, value, o);
    }
    return kNoErr;
  });
}

int LoadCGMExportProfile(int16_t kind) {
  DisposeCGMProfileTables();
  if (kind != kDriverCgm) return kNoErr;
  std::string text;
  if (int s = CGM_ReadProfileFile("OptCGMExp.prf", &text)) return s;
  bool hasFonts = false;
  std::vector<FontSubstEntry> fonts;
  if (int s = CGM_ParseExportProfile(text, CGM_WriterOptions(), &fonts, &hasFonts)) return s;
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
