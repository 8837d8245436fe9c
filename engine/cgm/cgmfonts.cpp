// cgmfonts.cpp: the substitution table and the reader's font table.
#include "engine/cgm/cgmfonts.h"

#include <cmath>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"

namespace {

struct MapEntry {
  std::u16string name;
  std::u16string face;
  int16_t style;
};

std::vector<MapEntry>& Map() {
  static std::vector<MapEntry> map;
  return map;
}

std::u16string Upper(const std::u16string& s) {
  std::u16string u = s;
  for (char16_t& c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return u;
}

}  // namespace

void InitCgmFontMap() {
  auto& map = Map();
  if (!map.empty()) return;
  struct Row {
    const char16_t* name;
    const char16_t* face;
    int16_t style;
  };
  static const Row kRows[] = {
      {u"HELVETICA", u"Arial", 0}, {u"HELVETICA_OBLIQUE", u"Arial", 2},
      {u"HELVETICA_BOLD", u"Arial", 1}, {u"HELVETICA_BOLD_OBLIQUE", u"Arial", 3},
      {u"HELVETICA_BOLDOBLIQUE", u"Arial", 3}, {u"TIMES", u"Times New Roman", 0},
      {u"TIMES_ROMAN", u"Times New Roman", 0}, {u"TIMES_ITALIC", u"Times New Roman", 2},
      {u"TIMES_BOLD", u"Times New Roman", 1}, {u"TIMES_BOLD_ITALIC", u"Times New Roman", 3},
      {u"TIMES_BOLDITALIC", u"Times New Roman", 3}, {u"COURIER", u"Courier New", 0},
      {u"COURIER_ITALIC", u"Courier New", 2}, {u"COURIER_OBLIQUE", u"Courier New", 2},
      {u"COURIER_BOLD", u"Courier New", 1}, {u"COURIER_BOLD_ITALIC", u"Courier New", 3},
      {u"COURIER_BOLDITALIC", u"Courier New", 3}, {u"COURIER_BOLD_OBLIQUE", u"Courier New", 3},
      {u"COURIER_BOLDOBLIQUE", u"Courier New", 3}, {u"SYMBOL", u"Symbol", 0},
      {u"HERSHEY/CARTOGRAPHIC_ROMAN", u"Arial", 0}, {u"HERSHEY/CARTOGRAPHIC_GREEK", u"Arial", 0},
      {u"HERSHEY/SIMPLEX_ROMAN", u"Arial", 0}, {u"HERSHEY/SIMPLEX_GREEK", u"Arial", 0},
      {u"HERSHEY/SIMPLEX_SCRIPT", u"Arial", 0}, {u"HERSHEY/COMPLEX_ROMAN", u"Arial", 0},
      {u"HERSHEY/COMPLEX_GREEK", u"Arial", 0}, {u"HERSHEY/COMPLEX_SCRIPT", u"Arial", 0},
      {u"HERSHEY/COMPLEX_ITALIC", u"Arial", 0}, {u"HERSHEY/COMPLEX_CYRILLIC", u"Arial", 0},
      {u"HERSHEY/DUPLEX_ROMAN", u"Arial", 0}, {u"HERSHEY/TRIPLEX_ROMAN", u"Arial", 0},
      {u"HERSHEY/TRIPLEX_ITALIC", u"Arial", 0}, {u"HERSHEY/GOTHIC_GERMAN", u"Arial", 0},
      {u"HERSHEY/GOTHIC_ENGLISH", u"Arial", 0}, {u"HERSHEY/GOTHIC_ITALIAN", u"Arial", 0},
      {u"HERSHEY/SYMBOL_SET_1", u"Symbol", 0}, {u"HERSHEY/SYMBOL_SET_2", u"Symbol", 0},
      {u"HERSHEY/SYMBOL_MATH", u"Symbol", 0}};
  for (const Row& r : kRows) map.push_back({r.name, r.face, r.style});
}

bool MapCgmFontName(const std::u16string& cgmName, std::u16string* face, int16_t* style) {
  std::u16string key = Upper(cgmName);
  for (const MapEntry& e : Map()) {
    if (Upper(e.name) == key) {
      *face = e.face;
      *style = e.style;
      return true;
    }
  }
  return false;
}

void SetCgmFontMapEntry(const std::u16string& cgmName, const std::u16string& face, int16_t style) {
  InitCgmFontMap();
  std::u16string key = Upper(cgmName);
  for (MapEntry& e : Map()) {
    if (Upper(e.name) == key) {
      e.face = face;
      e.style = style;
      return;
    }
  }
  Map().push_back({cgmName, face, style});
}

int16_t FindCgmTextFont(const std::u16string& face) {
  // Without a font list (tools, tests) there is nothing to look up.
  if (!FNT_GetFontList()) return -1;
  int32_t id = face.empty() ? -1 : FNT_GetFontID(face.c_str());
  if (id < 0) id = FNT_DefaultFontID();
  return static_cast<int16_t>(id);
}

void MeasureCgmFont(CgmFontEntry* entry) {
  static const int32_t kFallback[8] = {96, 80, 40, -20, 0, 64, 0, 32};
  FontLineMetrics m;
  if (entry->fontId >= 0 && FNT_GetLineMetrics(&m, static_cast<uint16_t>(entry->fontId))) {
    // Metrics come at the font list's measuring size; the table keeps them
    // at size 96.
    bool finite = true;
    for (float v : m.v) finite = finite && std::isfinite(v);
    if (finite && m.v[0] > 0) {
      float factor = 96.0f / m.v[0];
      FNT_ScaleLineMetrics(&m, factor);
      for (int k = 0; k < 8; k++) entry->metrics[k] = static_cast<int32_t>(std::lround(m.v[k]));
      return;
    }
  }
  for (int k = 0; k < 8; k++) entry->metrics[k] = kFallback[k];
}

int InitCgmFontTable(CgmReaderRecord* rec) {
  if (rec->fonts.empty()) rec->fonts.resize(1);
  CgmFontEntry& first = rec->fonts[0];
  first.cgmName.clear();
  first.fontId = FindCgmTextFont(u"");
  first.style = 0;
  MeasureCgmFont(&first);
  for (size_t k = 1; k < rec->fonts.size(); k++) rec->fonts[k] = first;
  return kNoErr;
}

void ResolveCgmFontName(const std::u16string& given, CgmFontEntry* entry) {
  std::u16string name = given;
  size_t h = name.find(u"HERSHEY:");
  if (h != std::u16string::npos) name[h + 7] = u'/';
  std::u16string face;
  int16_t style = 0;
  int32_t id = -1;
  if (MapCgmFontName(name, &face, &style)) {
    id = FindCgmTextFont(face);
  } else if (FNT_GetFontList()) {
    id = FNT_GetFontID(name.c_str());
    style = 0;
    static const struct {
      const char16_t* suffix;
      int16_t style;
    } kSuffixes[] = {{u" BoldOblique", 3}, {u" Oblique", 2}, {u" Bold", 1}};
    for (const auto& s : kSuffixes) {
      if (id >= 0) break;
      size_t at = name.find(s.suffix);
      if (at == std::u16string::npos) continue;
      std::u16string cut = name.substr(0, at);
      int32_t found = FNT_GetFontID(cut.c_str());
      if (found >= 0) {
        id = found;
        style = s.style;
        name = cut;
      }
    }
    if (id < 0 && MapCgmFontName(u"*", &face, &style)) id = FindCgmTextFont(face);
    if (id < 0) id = FindCgmTextFont(u"");
  } else {
    id = -1;
  }
  entry->fontId = static_cast<int16_t>(id);
  entry->style = style;
  entry->cgmName = name;
  if (entry->cgmName.size() > 63) entry->cgmName.resize(63);
  MeasureCgmFont(entry);
}
