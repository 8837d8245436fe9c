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

// ---- FONT PROPERTIES ---------------------------------------------------------------

int ReadCgmFontProperties(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& p = rec->params;
  for (int k = 0; k < CgmParamCount(p); k += 3) {
    int32_t indicator = 0, priority = 0;
    const CgmSdr* value = nullptr;
    int s = CgmParamInt(p, k, &indicator);
    if (s == kNoErr) s = CgmParamInt(p, k + 1, &priority);
    if (s == kNoErr) s = CgmParamSdr(p, k + 2, &value);
    if (s != kNoErr) return s;
    if (indicator < 1 || indicator > 14) return kErrCgmParamsExhausted;
    // A repeated indicator replaces the earlier record; nothing is kept.
  }
  return kNoErr;
}

bool IsStandardPostScriptFont(int16_t profile, const std::u16string& name) {
  bool restricted = (profile >= 2 && profile <= 8) || (profile >= 16 && profile <= 21);
  if (!restricted) return true;
  if (name.empty()) return false;
  static const char16_t* const kTimes[] = {u"Times-Roman", u"Times-Bold", u"Times-Italic", u"Times-BoldItalic"};
  static const char16_t* const kHelvetica[] = {u"Helvetica", u"Helvetica-Bold", u"Helvetica-Oblique",
                                               u"Helvetica-BoldOblique"};
  static const char16_t* const kCourier[] = {u"Courier", u"Courier-Bold", u"Courier-Oblique",
                                             u"Courier-BoldOblique"};
  static const char16_t* const kSymbol[] = {u"Symbol"};
  static const char16_t* const kOcrb[] = {u"OCRB"};
  std::u16string upper = Upper(name);
  auto any = [&](auto& names) {
    for (const char16_t* n : names)
      if (Upper(n) == upper) return true;
    return false;
  };
  switch (upper[0]) {
    case u'T': return any(kTimes);
    case u'H': return any(kHelvetica);
    case u'C': return any(kCourier);
    case u'S': return any(kSymbol);
    case u'O': return ((profile >= 3 && profile <= 8) || profile == 16 || profile == 19) && any(kOcrb);
    default: return false;
  }
}

namespace {

CgmFontProperty IntProperty(int32_t indicator, int32_t priority, int16_t type, std::vector<int32_t> values) {
  CgmFontProperty p;
  p.indicator = indicator;
  p.priority = priority;
  CgmSdrMember m;
  m.type = type;
  m.count = static_cast<int32_t>(values.size());
  m.ints = std::move(values);
  p.value.members.push_back(std::move(m));
  return p;
}

}  // namespace

int WriteCgmFontProperties(CgmFontPropertyWriter* w) {
  if (!w || !w->emitElement || w->version <= 2) return kNoErr;
  int16_t profile = w->profile;
  if (!((profile >= 2 && profile <= 8) || (profile >= 16 && profile <= 21))) return kNoErr;
  for (size_t i = 0; i < w->fonts.size(); i++) {
    const CgmWriterFont& f = w->fonts[i];
    if (IsStandardPostScriptFont(profile, f.name)) continue;
    int16_t style = f.style & 3;
    std::u16string family = f.name;
    static const char16_t* const kCuts[4] = {nullptr, u" Bold", u" Oblique", u" BoldOblique"};
    if (kCuts[style]) {
      size_t at = family.find(kCuts[style]);
      if (at != std::u16string::npos) family.resize(at);
    }
    std::vector<CgmFontProperty> props;
    props.push_back(IntProperty(1, 10, 11, {static_cast<int32_t>(i + 1)}));
    CgmFontProperty fam;
    fam.indicator = 4;
    fam.priority = 5;
    CgmSdrMember m;
    m.type = 14;
    m.count = 1;
    m.text = family;
    m.text.push_back(u'\0');
    fam.value.members.push_back(std::move(m));
    props.push_back(std::move(fam));
    props.push_back(IntProperty(5, 5, 11, {style >= 2 ? 2 : 1}));
    props.push_back(IntProperty(6, 5, 11, {(style & 1) ? 7 : 5}));
    props.push_back(IntProperty(7, 2, 11, {5}));
    props.push_back(IntProperty(13, 1, 18, {0, 0, 0}));
    props.push_back(IntProperty(14, 1, 11, {0}));
    int s = w->emitElement(w->context, props);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}
