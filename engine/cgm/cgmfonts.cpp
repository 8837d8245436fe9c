// cgmfonts.cpp: the substitution table and the reader's font table.
#include "engine/cgm/cgmfonts.h"

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/cgm/cgmprofile.h"
#include "engine/cgm/cgmreader.h"
#include "platform/font/pfont.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/font/portfont.h"

namespace {

struct MapEntry {
  std::u16string name;  // normalised (NormalCgmFontName)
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

bool IsSeparator(char16_t c) { return c == u'-' || c == u'_' || c == u' ' || c == u'\t'; }

// The standard PostScript families (the 35 base fonts), as their names
// start once normalised, and the faces that stand for them: the aliases the
// platform resolves to the URW base-35 families, or those families
// themselves. Longer keys come before the keys they start with.
struct PsFamily {
  const char16_t* key;
  const char16_t* face;
};
constexpr PsFamily kPsFamilies[] = {
    {u"HELVETICA_NARROW", u"Nimbus Sans Narrow"},
    {u"HELVETICA", u"Helvetica"},
    {u"TIMES", u"Times"},
    {u"COURIER", u"Courier"},
    {u"SYMBOL", u"Symbol"},
    {u"AVANTGARDE", u"URW Gothic"},
    {u"AVANT_GARDE", u"URW Gothic"},
    {u"ITC_AVANT_GARDE_GOTHIC", u"URW Gothic"},
    {u"BOOKMAN", u"URW Bookman"},
    {u"ITC_BOOKMAN", u"URW Bookman"},
    {u"NEWCENTURYSCHLBK", u"C059"},
    {u"NEW_CENTURY_SCHOOLBOOK", u"C059"},
    {u"CENTURY_SCHOOLBOOK", u"C059"},
    {u"PALATINO", u"P052"},
    {u"ZAPFCHANCERY", u"Z003"},
    {u"ZAPF_CHANCERY", u"Z003"},
    {u"ITC_ZAPF_CHANCERY", u"Z003"},
    {u"ZAPFDINGBATS", u"D050000L"},
    {u"ZAPF_DINGBATS", u"D050000L"},
    {u"ITC_ZAPF_DINGBATS", u"D050000L"},
};

// The style a word of a font name says (bit 0 bold, bit 1 italic), or -1
// for a word that is no style word. Words may be run together
// ("BOLDOBLIQUE", "DEMIITALIC").
int StyleOfWord(std::u16string_view word) {
  static const struct {
    const char16_t* word;
    int style;
  } kWords[] = {{u"BOLD", 1},   {u"DEMI", 1},    {u"HEAVY", 1},   {u"BLACK", 1},
                {u"ITALIC", 2}, {u"OBLIQUE", 2}, {u"SLANTED", 2}, {u"ROMAN", 0},
                {u"REGULAR", 0}, {u"MEDIUM", 0}, {u"BOOK", 0},    {u"LIGHT", 0},
                {u"NORMAL", 0}, {u"PLAIN", 0},   {u"UPRIGHT", 0}};
  int style = 0;
  while (!word.empty()) {
    bool found = false;
    for (const auto& w : kWords) {
      std::u16string_view k(w.word);
      if (word.substr(0, k.size()) == k) {
        style |= w.style;
        word.remove_prefix(k.size());
        found = true;
        break;
      }
    }
    if (!found) return -1;
  }
  return style;
}

// The style of the words after `at` (separated by '_'); -1 when one of them
// is no style word.
int StyleOfWords(std::u16string_view rest) {
  int style = 0;
  while (!rest.empty()) {
    size_t end = rest.find(u'_');
    int s = StyleOfWord(rest.substr(0, end));
    if (s < 0) return -1;
    style |= s;
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
  }
  return style;
}

// A standard PostScript name ("Times-Roman", "Helvetica-BoldOblique",
// gnuplot's "Times Bold Italic", and the style run on without a separator
// as in "HelveticaOblique" or "TimesBoldItalic") into its face and style.
bool StandardPostScriptFace(const std::u16string& normal, std::u16string* face, int16_t* style) {
  for (const PsFamily& f : kPsFamilies) {
    std::u16string_view key(f.key), name(normal);
    if (name.substr(0, key.size()) != key) continue;
    std::u16string_view rest = name.substr(key.size());
    if (!rest.empty() && rest[0] == u'_') rest.remove_prefix(1);
    else if (!rest.empty() && StyleOfWords(rest) < 0) continue;  // another family ("HELVETICANARROW")
    const int s = StyleOfWords(rest);
    if (s < 0) return false;
    *face = f.face;
    *style = static_cast<int16_t>(s);
    return true;
  }
  return false;
}

// A name with its trailing style words cut off, and their style.
std::u16string CutStyleWords(const std::u16string& name, int16_t* style) {
  std::u16string cut = name;
  int s = 0;
  while (!cut.empty()) {
    size_t at = cut.find_last_of(u" -_");
    if (at == std::u16string::npos) break;
    std::u16string word = NormalCgmFontName(cut.substr(at + 1));
    int w = StyleOfWord(word);
    if (w < 0 || word.empty()) break;
    s |= w;
    cut.resize(at);
    while (!cut.empty() && IsSeparator(cut.back())) cut.pop_back();
  }
  *style = static_cast<int16_t>(s);
  return cut;
}

// The installed face of a name and its style: a standard PostScript name,
// a face of the font list (also with its style words cut off), or the face
// the system's font configuration substitutes for it. -1 when none.
int32_t FindFaceOfName(const std::u16string& name, int16_t style, int16_t* outStyle, bool* exact) {
  *exact = true;
  *outStyle = style;
  std::u16string face;
  int16_t s = 0;
  if (StandardPostScriptFace(NormalCgmFontName(name), &face, &s)) {
    int32_t id = FNT_GetFontID(face.c_str());
    if (id >= 0) {
      *outStyle = static_cast<int16_t>(style | s);
      return id;
    }
  }
  int32_t id = FNT_GetFontID(name.c_str());
  if (id >= 0) return id;
  const std::u16string cut = CutStyleWords(name, &s);
  if (!cut.empty() && cut != name) {
    id = FNT_GetFontID(cut.c_str());
    if (id >= 0) {
      *outStyle = static_cast<int16_t>(style | s);
      return id;
    }
  }
  *exact = false;
  const int16_t wanted = static_cast<int16_t>(style | s);
  id = FNT_MatchFontID(cut.empty() ? name.c_str() : cut.c_str(), wanted);
  if (id >= 0) *outStyle = wanted;
  return id;
}

}  // namespace

std::u16string CgmFontFamilyName(const std::u16string& name, int16_t* style) {
  int16_t s = 0;
  std::u16string cut = CutStyleWords(name, &s);
  if (cut.empty()) cut = name, s = 0;
  if (style) *style = s;
  return cut;
}

std::u16string NormalCgmFontName(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    if (IsSeparator(c)) {
      if (!out.empty() && out.back() != u'_') out += u'_';
      continue;
    }
    out += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  while (!out.empty() && out.back() == u'_') out.pop_back();
  return out;
}

void InitCgmFontMap() {
  auto& map = Map();
  if (!map.empty()) return;
  // The standard PostScript names need no entries (their faces are found by
  // name); the Hershey stroke fonts of older writers are drawn in outline
  // faces of their kind.
  struct Row {
    const char16_t* name;
    const char16_t* face;
    int16_t style;
  };
  static const Row kRows[] = {
      {u"HERSHEY/CARTOGRAPHIC_ROMAN", u"Helvetica", 0}, {u"HERSHEY/CARTOGRAPHIC_GREEK", u"Helvetica", 0},
      {u"HERSHEY/SIMPLEX_ROMAN", u"Helvetica", 0},      {u"HERSHEY/SIMPLEX_GREEK", u"Helvetica", 0},
      {u"HERSHEY/SIMPLEX_SCRIPT", u"Helvetica", 2},     {u"HERSHEY/COMPLEX_ROMAN", u"Times", 0},
      {u"HERSHEY/COMPLEX_GREEK", u"Times", 0},          {u"HERSHEY/COMPLEX_SCRIPT", u"Times", 2},
      {u"HERSHEY/COMPLEX_ITALIC", u"Times", 2},         {u"HERSHEY/COMPLEX_CYRILLIC", u"Times", 0},
      {u"HERSHEY/DUPLEX_ROMAN", u"Helvetica", 1},       {u"HERSHEY/TRIPLEX_ROMAN", u"Times", 1},
      {u"HERSHEY/TRIPLEX_ITALIC", u"Times", 3},         {u"HERSHEY/GOTHIC_GERMAN", u"Times", 1},
      {u"HERSHEY/GOTHIC_ENGLISH", u"Times", 1},         {u"HERSHEY/GOTHIC_ITALIAN", u"Times", 1},
      {u"HERSHEY/SYMBOL_SET_1", u"Symbol", 0},          {u"HERSHEY/SYMBOL_SET_2", u"Symbol", 0},
      {u"HERSHEY/SYMBOL_MATH", u"Symbol", 0}};
  for (const Row& r : kRows) map.push_back({NormalCgmFontName(r.name), r.face, r.style});
}

bool MapCgmFontName(const std::u16string& cgmName, std::u16string* face, int16_t* style) {
  // The site's import profile names faces first.
  if (CGM_ProfileFontFor(cgmName, face, style)) return true;
  const std::u16string key = NormalCgmFontName(cgmName);
  for (const MapEntry& e : Map()) {
    if (e.name == key) {
      *face = e.face;
      *style = e.style;
      return true;
    }
  }
  return false;
}

void SetCgmFontMapEntry(const std::u16string& cgmName, const std::u16string& face, int16_t style) {
  InitCgmFontMap();
  const std::u16string key = NormalCgmFontName(cgmName);
  for (MapEntry& e : Map()) {
    if (e.name == key) {
      e.face = face;
      e.style = style;
      return;
    }
  }
  Map().push_back({key, face, style});
}

int16_t FindCgmTextFont(const std::u16string& face) {
  // Without a font list (tools, tests) there is nothing to look up.
  if (!FNT_GetFontList()) return -1;
  int32_t id = face.empty() ? -1 : FNT_GetFontID(face.c_str());
  if (id < 0) id = FNT_DefaultFontID();
  return static_cast<int16_t>(id);
}

namespace {

// The eight values of a face in a style at an em of 96 pixels, false when
// it cannot be measured.
bool MeasureFace(uint16_t id, int32_t style, std::array<int32_t, 8>* out) {
  constexpr float kEm = 96;
  GlyphBox h{}, g{};
  if (!FNT_GetCharBox(&h, u"H", id, kEm, style) || !FNT_GetCharBox(&g, u"g", id, kEm, style) ||
      !(h.originY > 0))
    return false;
  float ascent = h.originY;
  if (PF_Font* font = OSG_MakeFont(static_cast<int16_t>(id), kEm, style)) {
    PF_TextMetrics tm;
    if (PF_GetTextMetrics(font, &tm) && tm.ascent - tm.internalLeading > 0)
      ascent = static_cast<float>(tm.ascent - tm.internalLeading);
    PG_DeleteObject(PG_Obj(font));
  }
  const float v[8] = {ascent, h.originY, h.originY / 2, g.originY - g.height, h.originX, h.width,
                      h.advance - h.originX - h.width, h.advance / 2};
  for (int k = 0; k < 8; k++) {
    if (!std::isfinite(v[k])) return false;
    (*out)[k] = static_cast<int32_t>(std::lround(v[k]));
  }
  return true;
}

}  // namespace

void MeasureCgmFont(CgmFontEntry* entry) {
  static const int32_t kFallback[8] = {96, 80, 40, -20, 0, 64, 0, 32};
  // The face itself in its style: CHARACTER HEIGHT is the height of the
  // capitals, so the cap height must be the face's own. Faces are measured
  // once per font list (a metafile names dozens of fonts, most of them the
  // same few faces).
  static Handle measuredList = nullptr;
  static std::map<std::pair<uint16_t, int32_t>, std::array<int32_t, 8>> measured;
  Handle list = FNT_GetFontList();
  if (entry->fontId >= 0 && list) {
    if (list != measuredList) {
      measured.clear();
      measuredList = list;
    }
    const auto key = std::make_pair(static_cast<uint16_t>(entry->fontId), entry->style & 3);
    auto it = measured.find(key);
    if (it == measured.end()) {
      std::array<int32_t, 8> v{};
      if (MeasureFace(key.first, key.second, &v)) it = measured.emplace(key, v).first;
    }
    if (it != measured.end()) {
      std::copy(it->second.begin(), it->second.end(), entry->metrics);
      return;
    }
  }
  std::copy(kFallback, kFallback + 8, entry->metrics);
}

int InitCgmFontTable(CgmReaderRecord* rec) {
  if (rec->fonts.empty()) rec->fonts.resize(1);
  CgmFontEntry& first = rec->fonts[0];
  first = CgmFontEntry{};
  first.pending = true;
  for (size_t k = 1; k < rec->fonts.size(); k++) rec->fonts[k] = first;
  return kNoErr;
}

void SettleCgmFontEntry(CgmFontEntry* entry) {
  if (!entry->pending) [[likely]] return;
  entry->pending = false;
  entry->fontId = FindCgmTextFont(u"");
  MeasureCgmFont(entry);
}

void ResolveCgmFontName(const std::u16string& given, CgmFontEntry* entry) {
  std::u16string name = given;
  size_t h = name.find(u"HERSHEY:");
  if (h != std::u16string::npos) name[h + 7] = u'/';
  std::u16string face;
  int16_t style = 0;
  int32_t id = -1;
  bool exact = false;
  const bool list = FNT_GetFontList() != nullptr;
  // Without a font list (tools, tests) the style is still the name's.
  if (MapCgmFontName(name, &face, &style) || StandardPostScriptFace(NormalCgmFontName(name), &face, &style)) {
    id = list ? FindCgmTextFont(face) : -1;
    exact = true;
  } else if (list) {
    id = FindFaceOfName(name, 0, &style, &exact);
    if (id < 0 && MapCgmFontName(u"*", &face, &style)) id = FindCgmTextFont(face);
    if (id < 0) id = FindCgmTextFont(u""), style = 0;
  }
  entry->fontId = static_cast<int16_t>(id);
  entry->style = style;
  entry->exact = exact;
  entry->pending = false;
  entry->cgmName = name;
  if (entry->cgmName.size() > 63) entry->cgmName.resize(63);
  MeasureCgmFont(entry);
}

// ---- FONT PROPERTIES ---------------------------------------------------------------

int ReadCgmFontProperties(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& p = rec->params;
  int32_t index = -1, posture = 0, weight = 0;
  std::u16string family;
  for (int k = 0; k < CgmParamCount(p); k += 3) {
    int32_t indicator = 0, priority = 0;
    const CgmSdr* value = nullptr;
    int s = CgmParamInt(p, k, &indicator);
    if (s == kNoErr) s = CgmParamInt(p, k + 1, &priority);
    if (s == kNoErr) s = CgmParamSdr(p, k + 2, &value);
    if (s != kNoErr) return s;
    if (indicator < 1 || indicator > 14) return kErrCgmParamsExhausted;
    // A repeated indicator replaces the earlier value.
    if (!value || value->members.empty()) continue;
    const CgmSdrMember& m = value->members[0];
    const int32_t first = m.ints.empty() ? 0 : m.ints[0];
    switch (indicator) {
      case 1: index = first; break;
      case 4: family = m.text.substr(0, m.text.find(u'\0')); break;
      case 5: posture = first; break;
      case 6: weight = first; break;
      default: break;
    }
  }
  if (index < 1 || index > static_cast<int32_t>(rec->fonts.size())) return kNoErr;
  CgmFontEntry& e = rec->fonts[static_cast<size_t>(index) - 1];
  SettleCgmFontEntry(&e);
  int16_t style = e.style;
  // Postures 2 to 5 are the oblique and italic kinds; weights from 6
  // (semibold) up are bold.
  if (posture > 0) style = static_cast<int16_t>((style & ~2) | (posture >= 2 && posture <= 5 ? 2 : 0));
  if (weight > 0) style = static_cast<int16_t>((style & ~1) | (weight >= 6 ? 1 : 0));
  int16_t id = e.fontId;
  if (!e.exact && !family.empty() && FNT_GetFontList()) {
    bool exact = false;
    int16_t found = 0;
    const int32_t fid = FindFaceOfName(family, style, &found, &exact);
    if (fid >= 0) {
      id = static_cast<int16_t>(fid);
      style = found;
      e.exact = exact;
    }
  }
  if (id != e.fontId || style != e.style) {
    e.fontId = id;
    e.style = style;
    MeasureCgmFont(&e);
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
