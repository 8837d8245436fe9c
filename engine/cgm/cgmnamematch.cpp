// cgmnamematch.cpp: the five-language name tables of the standard resources.
#include "engine/cgm/cgmnamematch.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace {

// One row: the German, English, French and Italian names in UTF-8, and the
// Japanese name as the hexadecimal Shift-JIS bytes (read through the Western
// code page when the table is used).
struct NameRow {
  // Rows are found by comparing this value, not by position, so the order of rows plays no part in
  // a lookup. For layers it is compared with the layer's kind.
  int32_t key;
  // Indexed by language 0 to 3. A null slot makes StandardName answer the Japanese name instead.
  const char* names[4];
  // Space-separated byte values. It must not be null, because StandardName hands it to FromHex
  // without a test.
  const char* japanese;
};

constexpr NameRow kLayers[] = {
    {1, {"Standardebene", "Standard layer", "Couche standard", "Layer standard"}, "95 57 8F 80 83 8C 83 43 83 84 81 5B"},
    {2, {"Hintergrund", "Background", "Arrière-plan", "Velina\""}, "83 6F 83 62 83 4E 83 4F 83 89 83 45 83 93 83 68"},
};

constexpr NameRow kPens[] = {
    {1, {"Dick", "Thick", "Epais", "Grossa"}, "91 BE 82 A2"},
    {2, {"Mittel", "Medium", "Moyen", "Media"}, "92 86"},
    {3, {"Dünn", "Thin", "Fin", "Fine"}, "8D D7 82 A2"},
    {4, {"Mittellinie", "Center line", "Trait d'axe", "Asse"}, "92 86 90 53 90 FC"},
};

// Key 9's French slot holds its Japanese name (the French edition never
// named it); keys 5 and 6, and 2 and 11, share their Japanese names.
constexpr NameRow kLineStyles[] = {
    {1, {"Durchgehend", "Solid", "Continu", "Continua"}, "8E C0 90 FC"},
    {2, {"Gestrichelt", "Dashed", "Tirets", "Tratteggiata"}, "94 6A 90 FC"},
    {3, {"Mittellinie", "Center line", "Trait d'axe", "Asse"}, "92 86 90 53 90 FC"},
    {4, {"Punktiert", "Dotted", "Pointillés", "Punteggiato"}, "93 5F 90 FC"},
    {5, {"Strichpunktiert", "Dot-Dashed", "Points-Tirets", "Tratto-Punto"}, "8D BD 90 FC"},
    {6, {"Strich-Punkt-Punkt", "Dash-Dot-Dot", "Tiret-Point-Point", "Trattino-punto-punto"}, "8D BD 90 FC"},
    {7, {"Startpfeil", "Start arrow", "Flèche de départ", "Freccia all'inizio"}, "8A 4A 8E 6E 96 EE 88 F3"},
    {8, {"Endpfeil", "End arrow", "Flèche de fin", "Freccia alla fine"}, "8F 49 97 B9 96 EE 88 F3"},
    {9, {"Endpunkt", "End dot", nullptr, "Fine Punto"}, "8D C5 8F 49 93 5F"},
    {10, {"Pfeil", "Arrow", "Flèche", "Frecce"}, "96 EE 88 F3"},
    {11, {"Stitchline", "Stitch line", "Ligne à points", "Attacca linea"}, "94 6A 90 FC"},
    {12, {"Mittellinie 2", "Center line 2", "Trait d'axe 2", "Centra linea2"}, "92 86 90 53 90 FC 32"},
    {13, {"Verdeckte Linie", "Hidden line", "Ligne cachée", "Nascondi linea"}, "89 41 90 FC"},
    {14, {"Phantomlinie", "Phantom line", "Ligne masquée", "Linea Fantasma"}, "89 42 82 EA 90 FC"},
    {15, {"Bruchlinie 1", "Break line 1", "Ligne de coupure 1", "Spezza linea 1"}, "90 D8 92 66 90 FC 31"},
    {16, {"Bruchlinie 2", "Break line 2", "Ligne de coupure 2", "Spezza linea 2"}, "90 D8 92 66 90 FC 32"},
};

constexpr NameRow kShadows[] = {
    {1, {"Autom. Lang", "Autom. Long", "Autom. longue", "Autom. Lunga"}, "8E A9 93 AE 92 B7"},
    {2, {"Autom. Mittel", "Autom. Medium", "Autom. moyenne", "Autom. Media"}, "8E A9 93 AE 92 86"},
    {3, {"Autom. Kurz", "Autom. Short", "Autom. courte", "Autom. Corta"}, "8E A9 93 AE 92 5A"},
    {4, {"Mittellinie", "Center line", "Trait d'axe", "Asse"}, "92 86 90 53 90 FC"},
};

constexpr NameRow kColors[] = {
    {1, {"Weiß", "White", "Blanc", "Bianco"}, "94 92"},
    {2, {"Schwarz", "Black", "Noir", "Nero"}, "8D 95"},
};

constexpr NameRow kViews[] = {
    {1, {"Isometrie", "Isometric", "Vue en isométrie", "Isometrico"}, "83 41 83 43 83 5C 83 81 83 67 83 8A 83 62 83 4E"},
    {2, {"Ansicht", "Plane view", "Vue à plat", "Vista Piana"}, "95 BD 96 CA 90 7D"},
};

// One row serves both callout styles and text formats; TableOf maps the two table values here.
constexpr NameRow kNormal[] = {
    {1, {"Normal", "Normal", "Normal", "Normale"}, "95 57 8F 80"},
};

struct Table {
  const NameRow* rows;
  size_t count;
};

Table TableOf(StdNameTable t) {
  switch (t) {
    case StdNameTable::kLayer: return {kLayers, std::size(kLayers)};
    case StdNameTable::kPen: return {kPens, std::size(kPens)};
    case StdNameTable::kLineStyle: return {kLineStyles, std::size(kLineStyles)};
    case StdNameTable::kShadow: return {kShadows, std::size(kShadows)};
    case StdNameTable::kColor: return {kColors, std::size(kColors)};
    case StdNameTable::kView: return {kViews, std::size(kViews)};
    case StdNameTable::kCalloutStyle:
    case StdNameTable::kTextFormat: return {kNormal, std::size(kNormal)};
  }
  // Reached only for a value outside the enumeration; with a count of 0 RowOf then finds no row.
  return {nullptr, 0};
}

// UTF-8 to UTF-16 for the table's own literals (all in the BMP).
std::u16string FromUtf8(const char* s) {
  std::u16string out;
  // Each branch steps over one whole sequence, so the terminator is only looked for at a character
  // start. "ü" is C3 BC: (0x03 << 6) | 0x3C gives 0xFC. A four-byte sequence would be taken for a
  // three-byte one, so a name beyond the BMP needs a branch of its own.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
    if (*p < 0x80) {
      out.push_back(*p++);
    } else if ((*p & 0xE0) == 0xC0) {
      out.push_back(static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    } else {
      out.push_back(static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
      p += 3;
    }
  }
  return out;
}

std::string FromHex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; *p;) {
    char* end = nullptr;
    // strtol skips the blank before a pair and stops at the one after it, so "92 86" yields the
    // bytes 0x92 and 0x86 in two rounds.
    long v = std::strtol(p, &end, 16);
    // No digits were consumed, as with trailing blanks; without this exit p would stay where it is
    // and the loop would not end.
    if (end == p) break;
    bytes.push_back(static_cast<char>(v));
    p = end;
  }
  return bytes;
}

// Windows-1252 characters of the bytes 0x80-0x9F; the undefined five keep
// their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const NameRow* RowOf(StdNameTable table, int32_t key) {
  Table t = TableOf(table);
  for (size_t i = 0; i < t.count; i++)
    if (t.rows[i].key == key) return &t.rows[i];
  return nullptr;
}

}  // namespace

std::u16string Cp1252Reading(std::string_view bytes) {
  std::u16string out;
  for (char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0x92 would be negative and miss
    // the range test below.
    const unsigned char b = static_cast<unsigned char>(c);
    // Only 0x80 to 0x9F go through the table: 0x92 becomes 0x2019, while 0xA2 stays 0x00A2. The
    // result has one character per byte.
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::u16string StandardName(StdNameTable table, int32_t key, int lang) {
  const NameRow* row = RowOf(table, key);
  if (!row || lang < 0 || lang > 4) return {};
  // Language 4 must be tested first, since names has only four slots and names[4] would read past
  // them. Line style 9 in French (language 2) also takes this path.
  if (lang == 4 || !row->names[lang]) return Cp1252Reading(FromHex(row->japanese));
  return FromUtf8(row->names[lang]);
}

bool IsStandardEntryName(StdNameTable table, int32_t key, std::u16string_view entryName,
                         std::u16string_view name) {
  // The entry's own name comes first and needs no row, so an entry with a key outside the tables
  // can still match.
  if (name == entryName) return true;
  // StandardName answers an empty string for an unknown key, so without this test an empty read
  // name would match every entry that has no row.
  if (!RowOf(table, key)) return false;
  // The answer concerns this one key. A Japanese name shared by line styles 5 and 6 passes for
  // either of them, and the order in which the caller tries its entries decides which is taken.
  for (int lang = 0; lang < 5; lang++)
    if (name == StandardName(table, key, lang)) return true;
  return false;
}

GrObjectHandle IsStandardLayerName(GrObjectHandle chain, std::u16string_view name) {
  for (GrObjectHandle o = chain; o; o = OBJ_Header(o)->next) {
    // The type must be known to be a layer before the record is read as one below.
    if (!OBJ_IsLive(o) || OBJ_Type(o) != GROBJ_LAYER) continue;
    const auto* layer = OBJ_Rec<GrLayerObject>(o);
    // The search is bounded by the field, so a name that fills all kLayerNameChars without a
    // terminator is taken whole.
    const char16_t* end = std::find(layer->name, layer->name + kLayerNameChars, u'\0');
    std::u16string_view own(layer->name, static_cast<size_t>(end - layer->name));
    if (IsStandardEntryName(StdNameTable::kLayer, layer->kind, own, name)) return o;
  }
  return nullptr;
}
