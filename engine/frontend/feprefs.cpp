// feprefs.cpp: reading and writing the viewer preferences file.
#include "engine/frontend/feprefs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"
#include "qor_common/osutils/osutils.h"

namespace {

ViewerPrefs gPrefs;
bool gPrefsSet = false;

constexpr double kPointsPerMm = 2.8346457;
constexpr char kHeaderText[] = "QorView Preferences File";
constexpr int kMaxLine = 2048;

// The tool keys, in the order the file is written, with their word and bar
// bit (the overflow bit is 16 bits higher).
struct ToolKey {
  const char* key;
  bool wordB;
  uint32_t bit;
};
constexpr ToolKey kToolKeys[] = {
    {"Tool Hand", false, 0x1},          {"Tool Zoom In", false, 0x2},
    {"Tool Zoom Out", false, 0x4},      {"Tool Show Hotspots", false, 0x8},
    {"Tool Print", false, 0x10},        {"Tool Home", false, 0x20},
    {"Tool Search", false, 0x8000},     {"Tool Magnifier", false, 0x40},
    {"Tool Global View", false, 0x80},  {"Tool Redlining", false, 0x100},
    {"Tool Marker", false, 0x200},      {"Tool Note", false, 0x400},
    {"Tool Delete", false, 0x800},      {"Tool Export", false, 0x1000},
    {"Tool Import", false, 0x2000},     {"Tool Preferences", false, 0x4000},
    {"Tool Circle", true, 0x1},         {"Tool Rectangle", true, 0x2},
    {"Tool Line", true, 0x4},           {"Tool Start Animations", true, 0x8},
    {"Tool Stop Animatons", true, 0x10}, {"Tool Rewind Animations", true, 0x20},
    {"Tool 3D Rotate", true, 0x40},
};

constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A key text in lower case, made by the compiler.
template <size_t N>
consteval std::array<char, N - 1> Lowered(const char (&text)[N]) {
  std::array<char, N - 1> out{};
  for (size_t i = 0; i + 1 < N; ++i) out[i] = Lower(text[i]);
  return out;
}

// A key in lower case, made once per line, so that each key text tried is
// one plain search (a tool's line tries some twenty texts). Keys of a
// usual length are lowered on the stack.
struct LowKey {
  char shortText[64];
  std::string longText;
  std::string_view text;
  explicit LowKey(std::string_view key) {
    char* out = shortText;
    if (key.size() > sizeof shortText) {
      longText.resize(key.size());
      out = longText.data();
    }
    for (size_t i = 0; i < key.size(); ++i) out[i] = Lower(key[i]);
    text = std::string_view(out, key.size());
  }
  // Whether `needle`, in lower case, occurs anywhere in the key: the key
  // texts are matched without regard to case.
  bool ContainsLowered(std::string_view needle) const { return text.find(needle) != std::string_view::npos; }
};

// The tool keys in lower case, made by the compiler: a tool's line tries
// them in turn until one is in its key. A key that is one of them exactly
// (as written) needs no search: its answer, the first tool key contained
// in it, is known ahead (a key that holds an earlier one is that one's).
struct LoweredToolKeys {
  static constexpr size_t kCount = std::size(kToolKeys);
  char text[kCount][32] = {};
  size_t length[kCount] = {};
  size_t firstContained[kCount] = {};
  constexpr LoweredToolKeys() {
    for (size_t t = 0; t < kCount; ++t) {
      while (kToolKeys[t].key[length[t]]) {
        text[t][length[t]] = Lower(kToolKeys[t].key[length[t]]);
        ++length[t];
      }
    }
    for (size_t m = 0; m < kCount; ++m) {
      firstContained[m] = m;
      for (size_t k = 0; k < m; ++k)
        if (Key(m).find(Key(k)) != std::string_view::npos) {
          firstContained[m] = k;
          break;
        }
    }
  }
  constexpr std::string_view Key(size_t t) const { return std::string_view(text[t], length[t]); }
};
constexpr LoweredToolKeys kToolKeysLowered;

// Numbers with '.' whatever the locale; leading blanks skipped, the rest of
// the value after the number ignored. False when no number starts there.
bool ParseInt(std::string_view v, long* out) {
  size_t i = v.find_first_not_of(" \t");
  if (i == std::string_view::npos) return false;
  const char* b = v.data() + i;
  if (*b == '+') ++b;
  auto r = std::from_chars(b, v.data() + v.size(), *out);
  return r.ec == std::errc();
}
bool ParseReal(std::string_view v, double* out) {
  size_t i = v.find_first_not_of(" \t");
  if (i == std::string_view::npos) return false;
  const char* b = v.data() + i;
  if (*b == '+') ++b;
  auto r = std::from_chars(b, v.data() + v.size(), *out);
  return r.ec == std::errc();
}

struct ParseState {
  ViewerPrefs work;
  bool haveHeader = false;
  int status = 0;
};

void SetBit(uint32_t* word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

// One key and value. Keys are matched by containment without regard to
// case; the key's first letter chooses the texts tried, in this order.
void ApplyEntry(ParseState* st, std::string_view key, std::string_view value) {
  ViewerPrefs& w = st->work;
  long n = 0;
  double d = 0;
  const LowKey low(key);
  char first = key.empty() ? 0 : low.text[0];
  auto is = [&](const auto& lowered) {
    return lowered[0] == first && low.ContainsLowered(std::string_view(lowered.data(), lowered.size()));
  };
  if (is(Lowered("Auto-Hide Redlining tools"))) {
    if (ParseInt(value, &n)) SetBit(&w.toolFlags, 0x80000000u, n == 1);
  } else if (is(Lowered("AutostartOnLoadAnimations"))) {
    if (ParseInt(value, &n)) w.animationsOffOnLoad = n != 1;
  } else if (is(Lowered("WEQT"))) {
    if (ParseInt(value, &n)) w.weqtMenu = n == 1;
  } else if (is(Lowered("Hotspot frame width"))) {
    if (ParseReal(value, &d) && FE_ValidHotspotFrameWidth(d))
      w.hotspotFrameWidth = static_cast<float>(d);
  } else if (is(Lowered("Minimal Frames per second"))) {
    if (ParseReal(value, &d) && FE_ValidFramesPerSecond(d))
      w.minFramesPerSecond = static_cast<float>(d);
  } else if (is(Lowered("Redlining color"))) {
    // Three integers separated by blanks; each taken when it parses.
    uint16_t* rgb[3] = {&w.red, &w.green, &w.blue};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
      size_t b = value.find_first_not_of(" \t", pos);
      if (b == std::string_view::npos) break;
      size_t e = value.find_first_of(" \t", b);
      std::string_view part = value.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
      long c = 0;
      if (ParseInt(part, &c) && c >= 0 && c <= 65535) *rgb[i] = static_cast<uint16_t>(c);
      if (e == std::string_view::npos) break;
      pos = e;
    }
  } else if (is(Lowered("Redlining font size"))) {
    if (ParseInt(value, &n) && FE_ValidFontSize(n)) w.fontSize = static_cast<int32_t>(n);
  } else if (is(Lowered("Redlining font"))) {
    char16_t name[64] = {};
    const std::string face(value);  // a length of 0 means "up to the end mark"
    STR_AnsiToWide(name, face.c_str(), static_cast<int32_t>(face.size()), 64);
    char16_t taken[sizeof(w.fontName) / sizeof(w.fontName[0])] = {};
    for (int i = 0; i < 31 && name[i]; ++i) taken[i] = name[i];
    // The face the record holds already needs no check: taking it changes
    // nothing, and the check makes the system's font list, which a start
    // does not need otherwise (the file written at start names the default).
    const bool same = std::memcmp(taken, w.fontName, sizeof(taken)) == 0;
    if (name[0] && !same && FNT_GetFontID(name) >= 0) std::memcpy(w.fontName, taken, sizeof(taken));
  } else if (is(Lowered("Redlining line width"))) {
    if (ParseReal(value, &d) && FE_ValidLineWidth(d / kPointsPerMm))
      w.lineWidth = d / kPointsPerMm;
  } else if (is(Lowered("Redlining annotation age"))) {
    if (ParseInt(value, &n) && FE_ValidAnnotationAge(n)) w.annotationAge = static_cast<int32_t>(n);
  } else if (first == 't' && low.ContainsLowered("tool ")) {
    const LoweredToolKeys& lowered = kToolKeysLowered;
    size_t k = 0;
    while (k < lowered.kCount && low.text != lowered.Key(k)) ++k;
    if (k < lowered.kCount) {
      k = lowered.firstContained[k];
    } else {
      k = 0;
      while (k < lowered.kCount && !low.ContainsLowered(lowered.Key(k))) ++k;
    }
    if (k < lowered.kCount) {
      const ToolKey& t = kToolKeys[k];
      if (!ParseInt(value, &n)) return;
      uint32_t* word = t.wordB ? &w.toolsB : &w.toolsA;
      *word &= ~(t.bit | t.bit << 16);
      if (n == 1) *word |= t.bit;
      if (n == 2) *word |= t.bit << 16;
      return;
    }
  } else if (is(Lowered("Toolbar right"))) {
    if (ParseInt(value, &n)) SetBit(&w.toolFlags, 0x4000000, n == 1);
  } else if (is(Lowered("Toolbar top"))) {
    if (ParseInt(value, &n)) SetBit(&w.toolFlags, 0x2000000, n == 1);
  } else if (is(Lowered("Use Anti-Aliasing"))) {
    if (ParseInt(value, &n)) w.antiAliasing = n == 1;
  } else if (is(Lowered("Use default printer"))) {
    if (ParseInt(value, &n)) w.useDefaultPrinter = n == 1;
  } else if (is(Lowered("Use layer color"))) {
    if (ParseInt(value, &n)) w.useLayerColor = n == 1;
  } else if (is(Lowered("Use VBO"))) {
    if (ParseInt(value, &n)) w.useVBO = n == 1;
  } else if (is(Lowered("Use 16Bit Normal"))) {
    if (ParseInt(value, &n)) w.use16BitNormals = n == 1;
  } else if (is(Lowered("Use OpenGL for 2D"))) {
    if (ParseInt(value, &n)) w.openGLFor2D = n == 1;
  }
}

// One line (without its line end). Returns false to stop with -127.
bool ParseLine(ParseState* st, std::string_view raw) {
  size_t b = raw.find_first_not_of(" \t");
  if (b == std::string_view::npos) return true;  // blank
  std::string_view line = raw.substr(b);
  if (line[0] == '#') return true;
  size_t colon = line.find(':');
  std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    size_t v = line.find_first_not_of(" \t:", colon);
    if (v != std::string_view::npos) value = line.substr(v);
  }
  if (!st->haveHeader) {
    size_t h = key.find(kHeaderText);
    if (h == std::string_view::npos) return false;
    // The version follows the header text, past blanks, tabs and colons.
    std::string_view rest = line.substr(h + std::strlen(kHeaderText));
    size_t v = rest.find_first_not_of(" \t:");
    double version = 0;
    if (v != std::string_view::npos && ParseReal(rest.substr(v), &version) && version >= 0.01)
      st->haveHeader = true;
    return true;
  }
  ApplyEntry(st, key, value);
  return true;
}

void AppendLine(std::string* out, const std::string& text, const char* lineEnd) {
  *out += text;
  *out += lineEnd;
}

std::string Real(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

bool PrefsFolder(char16_t* out, bool perUser) {
  if (perUser) {
    if (!OS_GetPrefsFolder(out)) return false;
    OS_JoinPath(out, kPrefsSubfolder, kOSPathChars);
    return OS_CreateFolderPath(out) == 0;
  }
  if (OS_GetProgramFolder(out) != 0) return false;
  OS_JoinPath(out, kPrefsSubfolder, kOSPathChars);
  return true;
}

}  // namespace

ViewerPrefs* FE_GetPrefs() {
  if (!gPrefsSet) {
    FE_DefaultPrefs(&gPrefs);
    gPrefsSet = true;
  }
  return &gPrefs;
}

void FE_DefaultPrefs(ViewerPrefs* p) {
  *p = ViewerPrefs{};
  p->toolsA = 0xC1D03E2F;
  p->toolsB = 127;
  p->toolFlags = 0x81000000;
  p->red = 255;
  p->lineWidth = 3.0;
  p->fontSize = 12;
  // The default font's face; "Arial" before the font list exists (the
  // default GUI face, which the list names so too). The list is not made
  // for this: preferences are set at start-up, before any text is drawn.
  const char16_t* face = u"Arial";
  if (Handle list = FNT_FontListIfBuilt())
    if (FontEntry* e = FNT_FindFont(list, FNT_DefaultFontID()); e && e->faceName[0]) face = e->faceName;
  for (int i = 0; i < 31 && face[i]; ++i) p->fontName[i] = face[i];
  p->annotationAge = -1;
  p->useDefaultPrinter = 1;
  p->useLayerColor = 1;
  p->antiAliasing = 1;
  p->imageResolution = 200.0;
  p->minFramesPerSecond = 15.0f;
  p->hotspotFrameWidth = 2.0f;
}

int ParsePreferences(const char* text, size_t length, ViewerPrefs* prefs) {
  if (!prefs) return kErrBadHandle;
  ParseState st;
  // The work copy starts from the record in force, so a key the file lacks
  // keeps its value.
  st.work = *prefs;
  size_t pos = 0;
  while (text && pos < length) {
    // The line ends at the first CR or LF.
    const char* lf = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
    size_t end = lf ? static_cast<size_t>(lf - text) : length;
    if (const void* cr = std::memchr(text + pos, '\r', end - pos)) end = static_cast<size_t>(static_cast<const char*>(cr) - text);
    // Lines are read up to 2,048 characters; the rest of a longer line
    // comes as a line of its own.
    for (size_t at = pos; at < end || at == pos; at += kMaxLine) {
      std::string_view line(text + at, std::min(end, at + kMaxLine) - at);
      if (!ParseLine(&st, line)) return kErrBadHandle;
      if (end == pos) break;
    }
    pos = end;
    if (pos < length && text[pos] == '\r') ++pos;
    if (pos < length && text[pos] == '\n') ++pos;
  }
  if (!st.haveHeader) return kErrBadHandle;
  ViewerPrefs& w = st.work;
  w.toolFlags |= 0x1000000;
  if (w.toolsA == 0 && w.toolsB == 0) {
    w.toolsA = prefs->toolsA;
    w.toolsB = prefs->toolsB;
  }
  if (w.lineWidth <= 0) w.lineWidth = prefs->lineWidth;
  if (w.fontSize < 1) w.fontSize = prefs->fontSize;
  if (!w.fontName[0]) std::memcpy(w.fontName, prefs->fontName, sizeof(w.fontName));
  *prefs = w;
  return kNoErr;
}

size_t FormatPreferences(const ViewerPrefs* p, const char* lineEnd, char* out, size_t capacity) {
  std::string s;
  const std::string hashes(76, '#');
  auto entry = [&](const char* key, const std::string& value) {
    AppendLine(&s, std::string(key) + ": " + value, lineEnd);
  };
  auto num = [](long v) { return std::to_string(v); };
  AppendLine(&s, std::string(kHeaderText) + " " +
                     num((kNativeFormatVersion >> 8) & 0xFF) + "." +
                     (((kNativeFormatVersion & 0xFF) < 10) ? "0" : "") +
                     num(kNativeFormatVersion & 0xFF),
             lineEnd);
  AppendLine(&s, "# Comment lines start with the character '#'", lineEnd);
  AppendLine(&s, "#", lineEnd);
  AppendLine(&s, hashes, lineEnd);
  AppendLine(&s, "# Tool Preferences:", lineEnd);
  for (const ToolKey& t : kToolKeys) {
    uint32_t word = t.wordB ? p->toolsB : p->toolsA;
    entry(t.key, num((word & t.bit) ? 1 : (word & (t.bit << 16)) ? 2 : 0));
  }
  AppendLine(&s, hashes, lineEnd);
  AppendLine(&s, "# Toolbar position:", lineEnd);
  entry("Toolbar top", num((p->toolFlags & 0x2000000) ? 1 : 0));
  entry("Toolbar right", num((p->toolFlags & 0x4000000) ? 1 : 0));
  AppendLine(&s, hashes, lineEnd);
  AppendLine(&s, "# Redlining Preferences:", lineEnd);
  AppendLine(&s, "Redlining color: " + num(p->red) + " " + num(p->green) + " " + num(p->blue) + ";",
             lineEnd);
  entry("Redlining line width", Real(p->lineWidth * kPointsPerMm, 4));
  char font[128] = {};
  STR_WideToAnsi(p->fontName, font, sizeof(font));
  AppendLine(&s, std::string("Redlining font: ") + font, lineEnd);
  entry("Redlining font size", num(p->fontSize));
  entry("Auto-Hide Redlining tools", num((p->toolFlags & 0x80000000u) ? 1 : 0));
  entry("Redlining annotation age", num(p->annotationAge));
  AppendLine(&s, hashes, lineEnd);
  AppendLine(&s, "# Printing Preferences:", lineEnd);
  entry("Use default printer", num(p->useDefaultPrinter ? 1 : 0));
  AppendLine(&s, hashes, lineEnd);
  AppendLine(&s, "# Display Preferences:", lineEnd);
  entry("Use Anti-Aliasing", num(p->antiAliasing ? 1 : 0));
  entry("Use VBO", num(p->useVBO ? 1 : 0));
  entry("Use 16Bit Normal", num(p->use16BitNormals ? 1 : 0));
  entry("Use OpenGL for 2D", num(p->openGLFor2D ? 1 : 0));
  AppendLine(&s, hashes, lineEnd);
  AppendLine(&s, "# Miscellaneous Preferences:", lineEnd);
  entry("Hotspot frame width", Real(p->hotspotFrameWidth, 4));
  entry("Use layer color", num(p->useLayerColor ? 1 : 0));
  if (p->weqtMenu) entry("WEQT", num(1));
  entry("Minimal Frames per second", Real(p->minFramesPerSecond, 4));
  entry("AutostartOnLoadAnimations", num(p->animationsOffOnLoad ? 0 : 1));
  if (!out || s.size() > capacity) return 0;
  std::memcpy(out, s.data(), s.size());
  return s.size();
}

bool FE_PrefsFilePath(char* out, size_t capacity, bool perUser) {
  char16_t folder[kOSPathChars] = {};
  if (!PrefsFolder(folder, perUser)) return false;
  OS_JoinPath(folder, kPrefsFileName, kOSPathChars);
  std::string path = STR_U16ToUtf8(folder);
  if (path.size() + 1 > capacity) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

namespace {

// What the load found at the per-user file's name: a file that is there but
// could not be used is never overwritten unread. It stays as it is until a
// save is asked for, which first moves it aside.
bool gUserFileUnread = false;

void LogPrefs(const char* path, const char* what) {
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"QorEngine, preferences file %hs: %hs\r\n", path, what);
}

// The largest preferences file read: a few kilobytes is what one holds.
constexpr off_t kMaxPrefsFileBytes = 1 << 20;

// An open preferences file.
struct PrefsFile {
  int fd = -1;
  bool perUser = false;  // reading: the file opened is the per-user one
  std::string path;      // the file read, or the file a write replaces (links followed)
  std::string temp;      // writing: the new file, renamed over path when it is complete
};

// The file a path names once every link is followed (a link is written
// through, never replaced); the path itself when it is no link, or the name
// a dangling link points at. False for a loop of links.
bool FollowLinks(const std::string& path, std::string* out) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = at;
      return true;
    }
    char target[4096];
    const ssize_t n = readlink(at.c_str(), target, sizeof(target) - 1);
    if (n <= 0) return false;
    target[n] = 0;
    if (target[0] == '/')
      at = target;
    else
      at = at.substr(0, at.rfind('/') + 1) + target;
  }
  return false;
}

// Moves a file that was not read out of the way, to <path>.damaged (or
// .damaged-2 and on when that is taken); false when it cannot be moved.
bool MoveAside(const std::string& path, std::string* movedTo) {
  for (int i = 1; i < 100; ++i) {
    std::string to = path + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      *movedTo = to;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Resolves and opens the preferences file. For reading: the per-user file,
// else the program folder's, opened without waiting (a named pipe at the
// name is refused) and only when it is a regular file of a sane size; 0, or
// kErrExists when neither folder has one, or kErrOpenAccess with the reason
// in *why (file->path and perUser say which file). For writing: a new file
// beside the per-user one, which FinishPreferencesFile puts in its place, so
// a failed write never leaves half a file where the user's preferences
// were; a file the load could not use is moved aside first, and a folder or
// other non-file at the name is left alone (kErrOpenAccess).
int OpenPreferencesFile(PrefsFile* file, bool write, std::string* why) {
  char path[kOSPathChars * 3];
  if (write) {
    if (!FE_PrefsFilePath(path, sizeof(path), true)) return kErrBadArg;
    file->perUser = true;
    if (!FollowLinks(path, &file->path)) {
      file->path = path;
      *why = "its links lead nowhere";
      return kErrOpenAccess;
    }
    mode_t mode = 0600;
    struct stat st {};
    if (lstat(file->path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        *why = "it is not a file";
        return kErrOpenAccess;
      }
      std::string movedTo;
      if (gUserFileUnread) {
        if (!MoveAside(file->path, &movedTo)) {
          *why = "it was not read and cannot be moved aside";
          return kErrOpenAccess;
        }
        LogPrefs(file->path.c_str(), ("the file that was not read is kept as " + movedTo).c_str());
      } else {
        mode = st.st_mode & 0666;
      }
    }
    gUserFileUnread = false;
    file->temp = file->path + ".XXXXXX";
    file->fd = mkstemp(file->temp.data());
    if (file->fd < 0) {
      *why = std::string("no new file can be made beside it: ") + std::strerror(errno);
      return kErrOpenAccess;
    }
    fchmod(file->fd, mode);
    return kNoErr;
  }
  for (bool perUser : {true, false}) {
    if (!FE_PrefsFilePath(path, sizeof(path), perUser)) continue;
    file->path = path;
    file->perUser = perUser;
    file->fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file->fd < 0) {
      if (errno == ENOENT) continue;
      *why = std::string("it cannot be opened: ") + std::strerror(errno);
      return kErrOpenAccess;
    }
    struct stat st {};
    if (fstat(file->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPrefsFileBytes)
      return kNoErr;
    *why = S_ISDIR(st.st_mode)                     ? "it is a folder"
           : !S_ISREG(st.st_mode)                  ? "it is not a file"
                                                   : "it is too large to be a preferences file";
    close(file->fd);
    file->fd = -1;
    return kErrOpenAccess;
  }
  return kErrExists;
}

// Reads the whole of an open file; false with the reason when it cannot be
// read or grows past the size a preferences file has.
bool ReadPreferencesText(int fd, std::vector<char>* text, std::string* why) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text->size() + static_cast<size_t>(n) > kMaxPrefsFileBytes) {
      *why = n < 0 ? std::string("it cannot be read: ") + std::strerror(errno)
                   : std::string("it is too large to be a preferences file");
      return false;
    }
    text->insert(text->end(), buf, buf + n);
  }
}

// Closes a file opened for writing and, when keep is set and it was written
// whole, puts it in place of the old one; else the new file is removed.
int FinishPreferencesFile(PrefsFile* file, bool keep) {
  const bool closed = close(file->fd) == 0;
  file->fd = -1;
  if (!keep || !closed || rename(file->temp.c_str(), file->path.c_str()) != 0) {
    unlink(file->temp.c_str());
    return kErrOpenAccess;
  }
  return kNoErr;
}

}  // namespace

int LoadPreferences() {
  gUserFileUnread = false;
  PrefsFile file;
  std::string why;
  const int st = OpenPreferencesFile(&file, false, &why);
  if (st == kErrExists) {
    // No file anywhere: the defaults are written for the user to find.
    SavePreferences();
    return kNoErr;
  }
  if (st == kNoErr) {
    std::vector<char> text;
    const bool read = ReadPreferencesText(file.fd, &text, &why);
    close(file.fd);
    if (read) {
      if (ParsePreferences(text.data(), text.size(), FE_GetPrefs()) == kNoErr) return kNoErr;
      why = text.empty() ? "it is empty"
                         : "it does not begin with the line \"QorView Preferences File\" and a "
                           "version";
    }
  }
  // A file that cannot be used must not keep the engine (and every control)
  // from starting, nor be lost: the defaults serve, and the file stays as it
  // is until preferences are saved, which moves it aside first.
  why += file.perUser ? "; the engine starts with the default preferences and leaves the file as "
                        "it is until preferences are saved, when it is kept as <name>.damaged"
                      : "; the engine starts with the default preferences";
  LogPrefs(file.path.c_str(), why.c_str());
  gUserFileUnread = file.perUser;
  return kNoErr;
}

int SavePreferences() {
  // Not cleared: only what the text takes is written, and 64 KB of zeros
  // would make 16 pages present for a text of under 2 KB.
  constexpr size_t kCapacity = 64 * 1024;
  const std::unique_ptr<char[]> text(new char[kCapacity]);
  size_t n = FormatPreferences(FE_GetPrefs(), STR_GetLineEndA(), text.get(), kCapacity);
  if (n == 0) return kErrMemory;
  PrefsFile file;
  std::string why;
  int st = OpenPreferencesFile(&file, true, &why);
  if (st != kNoErr) {
    if (!why.empty()) LogPrefs(file.path.c_str(), (why + "; the preferences are not saved").c_str());
    return st;
  }
  const bool written = write(file.fd, text.get(), n) == static_cast<ssize_t>(n);
  return FinishPreferencesFile(&file, written);
}
