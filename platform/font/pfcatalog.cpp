// pfcatalog.cpp: the catalogue of installed families (fontconfig's file list
// read through FreeType), the Windows face-name aliases, family enumeration
// and the Type 1 service stand-in.
#include <fontconfig/fontconfig.h>

#include <ft2build.h>
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_IDS_H
#include FT_TYPE1_TABLES_H
#include FT_FONT_FORMATS_H

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <string>

#include "platform/font/pfontprivate.h"

namespace {

// Windows face names that documents name, and the installed metric-compatible
// families that stand for them. A real family of the Windows name wins.
struct Alias {
  const char* name;
  const char* target;
};
constexpr Alias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Helvetica", "Nimbus Sans"},
    {"Times", "Nimbus Roman"},
    {"Courier", "Nimbus Mono PS"},
    {"Symbol", "Standard Symbols PS"},
};

pf_Catalog gCatalog;
std::once_flag gLibraryOnce;
FT_Library gLibrary = nullptr;

// UTF-16BE bytes to UTF-8.
std::string Utf16BEToUtf8(const FT_Byte* s, FT_UInt len) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < len; i += 2) {
    uint32_t c = (static_cast<uint32_t>(s[i]) << 8) | s[i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < len) {
      uint32_t lo = (static_cast<uint32_t>(s[i + 2]) << 8) | s[i + 3];
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The legacy family name (name id 1) as the classic enumeration shows it:
// Windows Unicode English first, any Windows Unicode next, Macintosh Roman
// (ASCII only) last; FreeType's family name for faces without a 'name' table.
std::string LegacyFamily(FT_Face face) {
  std::string best;
  int bestRank = 0;
  FT_UInt n = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < n; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) || name.name_id != TT_NAME_ID_FONT_FAMILY) continue;
    int rank = 0;
    std::string text;
    if (name.platform_id == TT_PLATFORM_MICROSOFT &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
      rank = name.language_id == 0x409 ? 3 : 2;
      text = Utf16BEToUtf8(name.string, name.string_len);
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == 0) {
      rank = 1;
      bool ascii = true;
      for (FT_UInt k = 0; k < name.string_len; ++k) ascii = ascii && name.string[k] < 0x80;
      if (!ascii) continue;
      text.assign(reinterpret_cast<const char*>(name.string), name.string_len);
    }
    if (rank > bestRank && !text.empty()) {
      bestRank = rank;
      best = text;
    }
  }
  if (best.empty() && face->family_name) best = face->family_name;
  return best;
}

// Reads one face of a file into a member; false when it is not a scalable
// face of a kind we draw.
bool ScanFace(FT_Face face, const char* path, int32_t index, pf_Member* m, std::string* family) {
  if (!FT_IS_SCALABLE(face)) return false;
  const char* format = FT_Get_Font_Format(face);
  m->path = path;
  m->index = index;
  m->format = format ? format : "";
  m->sfnt = FT_IS_SFNT(face) != 0;
  m->type1 = m->format == "Type 1";
  if (!m->sfnt && !m->type1) return false;
  m->bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  m->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  m->weight = m->bold ? 700 : 400;
  pf_FaceDetails(face, &m->codePages1, &m->customEncoding);
  m->detailed = true;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->version != 0xFFFF) {
      m->bold = (os2->fsSelection & 0x20) != 0;
      m->italic = (os2->fsSelection & 0x01) != 0;
      if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) m->weight = os2->usWeightClass;
    }
  }
  if (m->type1) {
    PS_FontInfoRec info;
    if (FT_Get_PS_Font_Info(face, &info) == 0 && info.weight) {
      std::string w = pf_Lower(info.weight);
      if (w.find("bold") != std::string::npos || w.find("demi") != std::string::npos ||
          w.find("black") != std::string::npos || w.find("heavy") != std::string::npos) {
        m->bold = true;
        m->weight = 700;
      }
    }
  }
  const char* ps = FT_Get_Postscript_Name(face);
  m->psName = ps ? ps : "";
  *family = LegacyFamily(face);
  return !family->empty();
}

void AddMember(pf_Catalog* cat, const std::string& family, const pf_Member& m) {
  std::string key = pf_Lower(family.c_str());
  for (auto& f : cat->families) {
    if (f.key == key) {
      for (const auto& e : f.members)
        if (e.path == m.path && e.index == m.index) return;
      f.members.push_back(m);
      return;
    }
  }
  pf_Family f;
  f.name = family;
  f.key = key;
  f.members.push_back(m);
  cat->families.push_back(std::move(f));
}

// Adds every face of a file; false when FreeType cannot open it.
bool AddFile(pf_Catalog* cat, const char* path, int32_t onlyIndex) {
  FT_Face face = nullptr;
  int32_t first = onlyIndex < 0 ? 0 : onlyIndex;
  if (FT_New_Face(pf_Library(), path, first, &face)) return false;
  int32_t count = onlyIndex < 0 ? static_cast<int32_t>(face->num_faces) : first + 1;
  for (int32_t i = first; i < count; ++i) {
    if (i != first) {
      FT_Done_Face(face);
      face = nullptr;
      if (FT_New_Face(pf_Library(), path, i, &face)) break;
    }
    pf_Member m;
    std::string family;
    if (ScanFace(face, path, i, &m, &family)) AddMember(cat, family, m);
  }
  if (face) FT_Done_Face(face);
  return true;
}

// The value of a multi-valued string property that the classic enumeration
// shows: fontconfig lists the typographic names before the legacy ones
// (family name id 16 before id 1, subfamily 17 before 2), so the last English
// value is the legacy one; the first value when none is English.
std::string LegacyValue(FcPattern* p, const char* object, const char* langObject) {
  FcChar8* value = nullptr;
  std::string first, english;
  for (int i = 0; FcPatternGetString(p, object, i, &value) == FcResultMatch; ++i) {
    std::string v = reinterpret_cast<const char*>(value);
    if (i == 0) first = v;
    FcChar8* lang = nullptr;
    if (FcPatternGetString(p, langObject, i, &lang) == FcResultMatch && lang[0] == 'e' &&
        lang[1] == 'n' && (lang[2] == 0 || lang[2] == '-'))
      english = v;
  }
  return english.empty() ? first : english;
}

bool HasSfntExtension(const std::string& path) {
  std::string lower = pf_Lower(path.c_str());
  for (const char* ext : {".ttf", ".ttc", ".otf", ".otc"})
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ext) == 0) return true;
  return false;
}

// Reads one fontconfig entry into a member, without opening the file: the
// code pages and the Type 1 encoding wait for pf_MemberDetails. False when it
// is not a face of a kind we draw.
bool ScanPattern(FcPattern* p, pf_Member* m, std::string* family) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return false;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  if (index >> 16) return false;  // named instances of variable fonts
  FcChar8* format = nullptr;
  if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  m->path = reinterpret_cast<const char*>(file);
  m->index = index;
  m->format = reinterpret_cast<const char*>(format);
  m->type1 = m->format == "Type 1";
  // A bare CFF file is no sfnt; fontconfig does not say which, the name does.
  m->sfnt = m->format == "TrueType" || (m->format == "CFF" && HasSfntExtension(m->path));
  if (!m->sfnt && !m->type1) return false;
  double fcWeight = FC_WEIGHT_REGULAR;
  FcPatternGetDouble(p, FC_WEIGHT, 0, &fcWeight);
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  m->italic = slant != FC_SLANT_ROMAN;
  if (m->type1) {
    m->bold = fcWeight >= FC_WEIGHT_DEMIBOLD;
    m->weight = m->bold ? 700 : 400;
  } else {
    // The bold flag is the legacy style's (name id 2), as the OS/2 selection
    // bits of a regular/bold/italic family follow it.
    std::string style = pf_Lower(LegacyValue(p, FC_STYLE, FC_STYLELANG).c_str());
    m->bold = style.find("bold") != std::string::npos;
    m->weight = static_cast<int32_t>(FcWeightToOpenTypeDouble(fcWeight) + 0.5);
    if (m->weight < 100 || m->weight > 1000) m->weight = m->bold ? 700 : 400;
  }
  m->codePages1 = 0;
  m->customEncoding = false;
  m->detailed = false;
  FcChar8* ps = nullptr;
  m->psName = FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch
                  ? reinterpret_cast<const char*>(ps)
                  : "";
  *family = LegacyValue(p, FC_FAMILY, FC_FAMILYLANG);
  return !family->empty();
}

// The installed faces from fontconfig's cache: opening every file with
// FreeType here made the engine's start wait on the whole font folder; a face
// is opened only when a font is made from it.
void BuildCatalog(pf_Catalog* cat) {
  // A configuration of our own, dropped once the list is read, so that
  // nothing of fontconfig stays alive on our account.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG,
                       FC_FONTFORMAT, FC_WEIGHT, FC_SLANT, FC_POSTSCRIPT_NAME, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  std::vector<std::pair<pf_Member, std::string>> faces;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      pf_Member m;
      std::string family;
      if (ScanPattern(set->fonts[i], &m, &family)) faces.emplace_back(std::move(m), family);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // Deterministic member order.
  std::sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
    return a.first.path != b.first.path ? a.first.path < b.first.path
                                        : a.first.index < b.first.index;
  });
  for (const auto& f : faces) AddMember(cat, f.second, f.first);
}

}  // namespace

void pf_FaceDetails(FT_Face face, uint32_t* codePages1, bool* customEncoding) {
  *codePages1 = 0;
  *customEncoding = false;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
    if (os2->version != 0xFFFF && os2->version >= 1)
      *codePages1 = static_cast<uint32_t>(os2->ulCodePageRange1);
  const char* format = FT_Get_Font_Format(face);
  if (format && std::strcmp(format, "Type 1") == 0) {
    long enc = 0;
    if (FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_TYPE, 0, &enc, sizeof enc) > 0)
      *customEncoding = enc != T1_ENCODING_TYPE_STANDARD && enc != T1_ENCODING_TYPE_NONE;
  }
}

namespace {

// Reads exactly n bytes at offset; false on a short read or error.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool pf_ReadSfntCodePages(const char* path, int32_t index, uint32_t* codePages1) {
  *codePages1 = 0;
  if (!path || index < 0) return false;
  FileCloser file{open(path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  const off_t end = lseek(file.fd, 0, SEEK_END);
  if (end <= 0) return false;
  const uint64_t size = static_cast<uint64_t>(end);
  uint8_t head[12];
  if (!ReadAt(file.fd, 0, head, sizeof head)) return false;
  uint64_t fontOffset = 0;
  if (Be32(head) == 0x74746366) {  // 'ttcf': a collection, one offset table per face
    if (static_cast<uint32_t>(index) >= Be32(head + 8)) return false;
    uint8_t at[4];
    if (!ReadAt(file.fd, 12 + 4 * static_cast<uint64_t>(index), at, 4)) return false;
    fontOffset = Be32(at);
    if (!ReadAt(file.fd, fontOffset, head, sizeof head)) return false;
  } else if (index != 0) {
    return false;
  }
  const uint32_t version = Be32(head);
  if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ &&
      version != 0x74727565 /* true */)
    return false;
  const uint16_t tables = Be16(head + 4);
  if (tables == 0 || fontOffset + 12 + 16ull * tables > size) return false;
  std::vector<uint8_t> dir(16u * tables);
  if (!ReadAt(file.fd, fontOffset + 12, dir.data(), dir.size())) return false;
  for (uint16_t t = 0; t < tables; ++t) {
    const uint8_t* e = dir.data() + 16u * t;
    if (Be32(e) != 0x4F532F32) continue;  // 'OS/2'
    const uint64_t offset = Be32(e + 8), length = Be32(e + 12);
    uint8_t v[2];
    if (length < 2 || offset + length > size || !ReadAt(file.fd, offset, v, 2)) return false;
    const uint16_t os2Version = Be16(v);
    // The table must hold every field of its version, as a face reader
    // refuses a short one; anything doubtful goes the long way.
    const uint64_t need = os2Version == 0 ? 78 : os2Version == 1 ? 86 : os2Version < 5 ? 96 : 100;
    if (os2Version == 0xFFFF || length < need) return false;
    if (os2Version == 0) return true;
    uint8_t pages[4];
    if (!ReadAt(file.fd, offset + 78, pages, 4)) return false;
    *codePages1 = Be32(pages);
    return true;
  }
  return false;  // no OS/2 table: let the face reader decide
}

void pf_MemberDetails(const pf_Member* m) {
  std::lock_guard<std::mutex> guard(gCatalog.lock);
  if (m->detailed) return;
  // The catalogue owns its members; only the lazily read fields change.
  auto* w = const_cast<pf_Member*>(m);
  w->detailed = true;
  // The code pages of an sfnt face are four bytes of its OS/2 table: read
  // straight from the file, as opening every face with FreeType made the
  // enumeration (and so the engine's start) wait on the whole font folder.
  if (m->sfnt && pf_ReadSfntCodePages(m->path.c_str(), m->index, &w->codePages1)) {
    w->customEncoding = false;
    return;
  }
  FT_Face face = pf_AcquireFace(m->path, m->index);
  if (!face) return;
  pf_FaceDetails(face, &w->codePages1, &w->customEncoding);
  pf_ReleaseFace(face);
}

namespace {

bool HasType1(const pf_Family& f) {
  for (const auto& m : f.members)
    if (m.type1) return true;
  return false;
}

// Character sets covered, from the OS/2 code-page bits of the members.
std::vector<int> FamilyCharsets(const pf_Family& f) {
  static constexpr struct {
    int bit;
    int charset;
  } kBits[] = {{0, 0},    {1, 238},  {2, 204},  {3, 161},  {4, 162},  {5, 177}, {6, 178},
               {7, 186},  {17, 128}, {18, 134}, {19, 129}, {20, 136}, {31, 2}};
  // Type 1 faces have no code pages; their encoding counts only when the
  // sfnt members name no character set, so they are opened only then.
  uint32_t bits = 0;
  for (const auto& m : f.members) {
    if (m.type1) continue;
    pf_MemberDetails(&m);
    bits |= m.codePages1;
  }
  std::vector<int> out;
  for (const auto& b : kBits)
    if (bits & (1u << b.bit)) out.push_back(b.charset);
  if (out.empty()) {
    bool custom = false;
    for (const auto& m : f.members) {
      if (!m.type1) continue;
      pf_MemberDetails(&m);
      custom = custom || m.customEncoding;
    }
    out.push_back(custom ? 2 : 0);
  }
  return out;
}

const Alias* FindAlias(const std::string& key) {
  for (const auto& a : kAliases)
    if (pf_Lower(a.name) == key) return &a;
  return nullptr;
}

const pf_Family* FindFamilyByKey(const std::string& key) {
  for (const auto& f : gCatalog.families)
    if (f.key == key) return &f;
  return nullptr;
}

}  // namespace

std::string pf_Lower(const char* s) {
  std::string out = s ? s : "";
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

FT_Library pf_Library() {
  std::call_once(gLibraryOnce, [] {
    if (FT_Init_FreeType(&gLibrary)) gLibrary = nullptr;
  });
  return gLibrary;
}

pf_Catalog* pf_GetCatalog() {
  std::lock_guard<std::mutex> guard(gCatalog.lock);
  if (!gCatalog.built) {
    gCatalog.built = true;
    if (pf_Library()) BuildCatalog(&gCatalog);
  }
  return &gCatalog;
}

const pf_Family* pf_FindFamily(const char* faceName) {
  std::string key = pf_Lower(faceName);
  if (key.empty()) return nullptr;
  if (const pf_Family* f = FindFamilyByKey(key)) return f;
  if (const Alias* a = FindAlias(key)) return FindFamilyByKey(pf_Lower(a->target));
  return nullptr;
}

const pf_Member* pf_ChooseMember(const pf_Family* family, int32_t weight, bool italic) {
  if (!family || family->members.empty()) return nullptr;
  if (weight <= 0) weight = 400;
  bool wantBold = weight >= 600;
  const pf_Member* best = nullptr;
  long bestScore = 0;
  for (const auto& m : family->members) {
    // Slant first, then the bold/regular class, then the weight distance,
    // then the file kind (TrueType, CFF, Type 1).
    long score = (m.italic != italic ? 1000000L : 0) + (m.bold != wantBold ? 100000L : 0) +
                 std::labs(static_cast<long>(m.weight - weight)) * 10;
    score += m.type1 ? 2 : (m.format == "CFF" ? 1 : 0);
    if (!best || score < bestScore) {
      best = &m;
      bestScore = score;
    }
  }
  return best;
}

bool PF_AddFontFile(const char* path) {
  if (!path || !*path) return false;
  pf_Catalog* cat = pf_GetCatalog();
  std::lock_guard<std::mutex> guard(cat->lock);
  return AddFile(cat, path, -1);
}

bool PF_ResolveFamily(const char* faceName, char* out, size_t outSize) {
  pf_GetCatalog();
  const pf_Family* f = pf_FindFamily(faceName);
  if (!f) {
    if (out && outSize) out[0] = 0;
    return false;
  }
  if (out && outSize) {
    size_t n = std::min(outSize - 1, f->name.size());
    std::memcpy(out, f->name.data(), n);
    out[n] = 0;
  }
  return true;
}

bool PF_MatchFamily(const char* faceName, int32_t weight, bool italic, char* out, size_t outSize) {
  if (out && outSize) out[0] = 0;
  if (!faceName || !*faceName) return false;
  pf_GetCatalog();
  // Answers are kept for the process: loading fontconfig's configuration
  // takes about 10 ms, and it is dropped after each question so that
  // nothing of fontconfig stays alive on our account.
  static std::mutex lock;
  static std::map<std::tuple<std::string, bool, bool>, std::string> answers;
  std::lock_guard<std::mutex> hold(lock);
  const auto key = std::make_tuple(std::string(faceName), weight >= 600, italic);
  auto known = answers.find(key);
  if (known == answers.end()) {
    std::string family;
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
      if (FcPattern* pattern = FcPatternCreate()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
        FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
          FcChar8* name = nullptr;
          if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            family = reinterpret_cast<const char*>(name);
          FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
      }
      FcConfigDestroy(config);
    }
    known = answers.emplace(key, family).first;
  }
  return !known->second.empty() && PF_ResolveFamily(known->second.c_str(), out, outSize);
}

bool PF_EnumFontFamilies(PF_FamilyProc proc, void* context) {
  if (!proc) return false;
  pf_GetCatalog();
  struct Entry {
    std::string name;
    const pf_Family* family;
    bool alias;
  };
  std::vector<Entry> entries;
  for (const auto& f : gCatalog.families) entries.push_back({f.name, &f, false});
  for (const auto& a : kAliases) {
    std::string key = pf_Lower(a.name);
    if (FindFamilyByKey(key)) continue;
    if (const pf_Family* target = FindFamilyByKey(pf_Lower(a.target)))
      entries.push_back({a.name, target, true});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y) { return x.name < y.name; });
  for (const auto& e : entries) {
    PF_FamilyInfo info{};
    info.faceName = e.name.c_str();
    info.fontType = HasType1(*e.family) ? PF_DEVICE_FONTTYPE : PF_TRUETYPE_FONTTYPE;
    info.alias = e.alias;
    for (int cs : FamilyCharsets(*e.family)) {
      info.charSet = cs;
      if (!proc(&info, context)) return false;
    }
  }
  return true;
}

// ---- the Type 1 service ---------------------------------------------------------------

namespace {

const pf_Member* Type1Member(const char* faceName, int32_t weight, bool italic) {
  pf_GetCatalog();
  const pf_Family* f = pf_FindFamily(faceName);
  if (!f) return nullptr;
  bool wantBold = weight >= 600;
  for (const auto& m : f->members)
    if (m.type1 && m.bold == wantBold && m.italic == italic) return &m;
  return nullptr;
}

bool CopyOut(const std::string& s, char* out, size_t outSize) {
  if (!out || outSize == 0 || s.size() >= outSize) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

bool PF_T1ServicePresent() {
  pf_GetCatalog();
  for (const auto& f : gCatalog.families)
    if (HasType1(f)) return true;
  return false;
}

bool PF_T1FontAvailable(const char* faceName, int32_t weight, bool italic) {
  return Type1Member(faceName, weight, italic) != nullptr;
}

bool PF_T1GetPostScriptName(const char* faceName, int32_t weight, bool italic, char* out,
                            size_t outSize) {
  const pf_Member* m = Type1Member(faceName, weight, italic);
  return m && !m->psName.empty() && CopyOut(m->psName, out, outSize);
}

bool PF_GetMemberPostScriptName(const char* faceName, int32_t weight, bool italic, char* out,
                                size_t outSize) {
  pf_GetCatalog();
  const pf_Family* f = pf_FindFamily(faceName);
  const pf_Member* m = f ? pf_ChooseMember(f, weight <= 0 ? 400 : weight, italic) : nullptr;
  return m && !m->psName.empty() && CopyOut(m->psName, out, outSize);
}

bool PF_T1GetFontPath(const char* faceName, int32_t weight, bool italic, char* out,
                      size_t outSize) {
  const pf_Member* m = Type1Member(faceName, weight, italic);
  return m && CopyOut(m->path, out, outSize);
}
