// File names and paths: normalising, building, splitting, searching.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// Turns names into absolute '/'-separated paths, and builds, splits and searches for names, reads
// and copies files, compares texts and parses key=value lists. Relative names are resolved in
// dpgFileNameCorrect against gCurrent, so dpgWorkingDirInit or dpgSetCurrentDir has to run before
// names are corrected. The searches and the root lookup send their names through that correction,
// whereas the builders only join text. The root and temporary folders are taken from the
// environment on first use and kept in globals until dpgFolderCacheClear.
std::string gCurrent;  // the framework's current directory
std::string gInitial;  // the directory at start-up
std::string gWorking;  // from HNVIEW_WORKING_DIR
char* gRoot = nullptr;
// Tells "not looked up yet" from "looked up and not configured", which a null gRoot alone could
// not, so a missing root is not searched for again.
bool gRootRead = false;
char* gTemp = nullptr;

char* NAME_Dup(const std::string& s) { return dpgStrdup(s.c_str()); }

bool NAME_HasDrive(const std::string& s) {
  // The cast matters for bytes above 127, which may be negative as char and are then outside the
  // range isalpha accepts.
  return s.size() >= 2 && isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The process's directory with '/' separators.
std::string NAME_ProcessDir() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "/";
  return buf;
}

std::string NAME_Home() {
  const char* home = getenv("HOME");
  // An empty HOME counts as unset. A HOME of "/" keeps its only slash, because the trimming loop
  // stops at one character.
  if (home && *home) {
    std::string h = home;
    for (char& c : h)
      if (c == '\\') c = '/';
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
  }
  return gCurrent;
}

// Takes 0 or a drive letter in either case. With gCurrent "c:/work", 'C' gives "c:/work" and 'D'
// gives "d:/".
std::string NAME_DriveDir(int drive) {
  if (drive == 0) return gCurrent;
  char letter = static_cast<char>(tolower(drive));
  if (NAME_HasDrive(gCurrent) && tolower(static_cast<unsigned char>(gCurrent[0])) == letter)
    return gCurrent;
  return std::string(1, letter) + ":/";
}

// Steps 5 and 6 of the correction: "." and ".." segments against the root
// ("X:/", "//" of a network name, or "/"), then a trailing '/' dropped from
// names longer than three characters.
std::string NAME_RemoveDots(const std::string& s) {
  // The root is kept apart from the segments so that ".." can never remove it: "c:/../a" becomes
  // "c:/a".
  std::string root;
  size_t pos = 0;
  if (NAME_HasDrive(s) && s.size() >= 3 && s[2] == '/') {
    root = s.substr(0, 3);
    pos = 3;
  } else if (s.compare(0, 2, "//") == 0) {
    root = "//";
    pos = 2;
  } else if (!s.empty() && s[0] == '/') {
    root = "/";
    pos = 1;
  }
  // Used as a stack: for "c:/a/./b/../d/" it receives a and b, loses b at the "..", then receives
  // d. The result is "c:/a/d/" before the final slash is cut.
  std::vector<std::string> segments;
  bool trailing = false;
  // The bound is inclusive so that a name ending in '/' yields one last empty segment, which is
  // how the trailing slash is noticed.
  while (pos <= s.size()) {
    size_t end = s.find('/', pos);
    if (end == std::string::npos) end = s.size();
    std::string seg = s.substr(pos, end - pos);
    bool last = end == s.size();
    if (seg == ".") {
      trailing = last;
    } else if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      trailing = last;
    } else if (!seg.empty()) {
      segments.push_back(seg);
      trailing = false;
    } else {
      trailing = last && !segments.empty();
    }
    pos = end + 1;
  }
  std::string out = root;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  if (trailing && !segments.empty()) out += '/';
  if (out.size() > 3 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

// The pointer refers to the text inside gCurrent and holds only until the current directory is
// next changed.
const char* dpgCurrentDir() { return gCurrent.c_str(); }

void dpgSetCurrentDir(const char* dir) {
  std::string d = dir ? dir : "";
  for (char& c : d)
    if (c == '\\') c = '/';
  // The length test leaves "/" and "c:/" whole, where the slash is the root itself.
  if (d.size() > 3 && d.back() == '/') d.pop_back();
  gCurrent = d;
}

void dpgWorkingDirInit() {
  gInitial = NAME_ProcessDir();
  // This has to come before HNVIEW_WORKING_DIR is handled, because dpgChangeDir corrects a
  // relative value against the current directory.
  dpgSetCurrentDir(gInitial.c_str());
  dpgMonitorPrint(dpgMonitorIndex, 0x10, "Current directory is [%s]\n", gCurrent.c_str());
  const char* w = getenv("HNVIEW_WORKING_DIR");
  if (w && *w && dpgChangeDir(w) == 1) gWorking = gCurrent;
}

int dpgChangeDir(const char* name) {
  if (!name) return 0;
  char* dir = dpgFileNameCorrect(name);
  dpgMonitorPrint(dpgMonitorIndex, 0x10, "Changing current directory to [%s]\n", dir);
  int result = -1;
  // The process moves first and gCurrent follows only on success, so after a failure both still
  // name the old folder.
  if (chdir(dir) == 0) {
    dpgSetCurrentDir(dir);
    result = 1;
  } else {
    dpgWarning(1, "Failed to change to directory [%s]\n", dir);
  }
  free(dir);
  return result;
}

// Works in three stages: edits that may discard the start of the name, a prefix chosen by its
// first characters, then NAME_RemoveDots. The file system is not consulted, so the path need not
// exist and links are not resolved.
char* dpgFileNameCorrect(const char* name) {
  std::string s = (name && *name) ? name : ".";
  if (s.size() > DPG_CORRECT_MAX) s.resize(DPG_CORRECT_MAX);
  for (char& c : s)
    if (c == '\\') c = '/';

  // A drive letter later in the name starts the name afresh there.
  for (size_t i = s.size(); i-- > 2;) {
    // The scan runs backwards and stops at index 2, which spares the name's own drive colon at
    // index 1. In "c:/a/d:/b" the colon at index 6 matches, five characters are erased and "d:/b"
    // remains.
    if (s[i] == ':' && isalpha(static_cast<unsigned char>(s[i - 1]))) {
      s.erase(0, i - 1);
      break;
    }
  }

  // Slashes, left to right.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '/') continue;
    // A '~' after a slash starts the name afresh: "/x/~/y" becomes "~/y".
    if (s[i + 1] == '~') {
      s.erase(0, i + 1);
      // The loop's increment wraps this value to 0, so the shortened name is scanned again from
      // its first character.
      i = static_cast<size_t>(-1);
      continue;
    }
    if (s[i + 1] != '/') continue;
    size_t run = i;
    while (run < s.size() && s[run] == '/') ++run;
    // In "a///srv/x" the run covers indexes 1 to 3, so two characters are erased and "//srv/x"
    // remains; the scan goes on behind the leading pair.
    if (run - i >= 3) {
      s.erase(0, run - 2);  // the last two slashes start a network name
      i = 1;
    } else if (i == 0) {
      i = 1;  // a network name
    } else if (NAME_HasDrive(s)) {
      // Everything between the drive and the doubled slash is dropped: "c:/a//b" becomes "c:/b",
      // and the scan resumes at the slash at index 2.
      s = s.substr(0, 2) + "/" + s.substr(i + 2);
      i = 1;
    } else {
      // Without a drive the name restarts at the second slash, so "a//b" becomes "/b".
      s.erase(0, i + 1);
      i = static_cast<size_t>(-1);
    }
  }

  std::string abs;
  if (s[0] == '~') {
    // Text directly after '~' names a sibling of the home folder: with HOME "/home/user", "~guest"
    // expands to "/home/user/../guest" and ends as "/home/guest".
    abs = NAME_Home() + (s.size() > 1 && s[1] == '/' ? "" : "/../") + s.substr(1);
  } else if (s[0] == '/') {
    bool network = s.size() > 1 && s[1] == '/';
    // A name that starts at the root takes the drive of the current directory: "/x" with gCurrent
    // "c:/work" gives "c:/x". A network name takes none.
    abs = (!network && NAME_HasDrive(gCurrent)) ? gCurrent.substr(0, 2) + s : s;
  } else if (NAME_HasDrive(s)) {
    abs = (s.size() > 2 && s[2] == '/') ? s : NAME_DriveDir(s[0]) + "/" + s.substr(2);
  } else {
    abs = gCurrent + "/" + s;
  }
  std::string out = NAME_RemoveDots(abs);
  dpgMonitorPrint(dpgMonitorIndex, 0x20, "Correcting file name [%s] -> [%s]\n", name ? name : "",
                  out.c_str());
  return NAME_Dup(out);
}

bool dpgFileExists(const char* path) {
  struct stat st;
  // stat follows links, so a link whose target is missing counts as not existing.
  return path && stat(path, &st) == 0;
}

namespace {

bool NAME_EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         dpgStringCompareNoCase(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

// Each folder of a ';'-separated list with `name` after it, corrected.
char* NAME_SearchList(const char* list, const std::string& name, bool executable) {
  if (!list) return nullptr;
  std::string l = list;
  size_t pos = 0;
  while (pos <= l.size()) {
    size_t end = l.find(';', pos);
    if (end == std::string::npos) end = l.size();
    std::string dir = l.substr(pos, end - pos);
    pos = end + 1;
    // An empty list entry is skipped and does not stand for the current directory.
    if (dir.empty()) continue;
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    // Each candidate is a new allocation: a miss frees it below, a hit hands it to the caller.
    char* candidate = dpgFileNameCorrect((dir + name).c_str());
    struct stat st;
    // The regular-file test is needed because access with X_OK also succeeds on folders that may
    // be entered.
    if (stat(candidate, &st) == 0 && (!executable || (S_ISREG(st.st_mode) && access(candidate, X_OK) == 0)))
      return candidate;
    free(candidate);
  }
  return nullptr;
}

char* NAME_Find(const char* name, const char* extension, int flags, const char* searchList,
                bool executable) {
  if (!name) return nullptr;
  std::string n = name;
  if (extension && *extension) {
    std::string ext = extension[0] == '.' ? extension : std::string(".") + extension;
    // Only the last component is compared, so "b.TTF" stays unchanged for "ttf" while "a.ttf/b"
    // becomes "a.ttf/b.ttf".
    if (!NAME_EndsWithNoCase(dpgFileNameStripDirectory(name), ext)) n += ext;
  }
  if (flags & 1) {
    char* c = dpgFileNameCorrect(n.c_str());
    struct stat st;
    if (stat(c, &st) == 0 && (!executable || (S_ISREG(st.st_mode) && access(c, X_OK) == 0))) return c;
    free(c);
  }
  // PATH takes precedence over the search list: with both flags set, a miss here returns null and
  // searchList is not tried.
  if (flags & 4) {
    // PATH is ':'-separated here; the list reader takes ';'.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The replacement works on a copy, since the text getenv returns belongs to the environment.
    for (char& c : path)
      if (c == ':') c = ';';
    return NAME_SearchList(path.c_str(), n, executable);
  }
  if (flags & 2) return NAME_SearchList(searchList, n, executable);
  return nullptr;
}

}  // namespace

char* dpgFileFind(const char* name, const char* extension, int flags, const char* searchList) {
  return NAME_Find(name, extension, flags, searchList, false);
}

char* dpgFileFindProgram(const char* name) {
  static const char* const kExtensions[] = {".com", ".exe", ".btm", ".bat", ".cmd"};
  if (!name || !*name) return nullptr;
  int flags = strchr(name, '/') || strchr(name, '\\') ? 1 : 1 | 4;
  std::string n = name;
  // The name must be longer than the four characters of an extension, so ".exe" alone is handled
  // as a bare name.
  if (n.size() > 4) {
    for (const char* ext : kExtensions)
      if (NAME_EndsWithNoCase(n, ext)) return NAME_Find(name, nullptr, flags, nullptr, false);
  }
  // The order decides between candidates: if both "conv.exe" and "conv" can be found, "conv.exe"
  // is returned.
  for (const char* ext : kExtensions)
    if (char* found = NAME_Find((n + ext).c_str(), nullptr, flags, nullptr, false)) return found;
  // Programs here have no extension: the bare name, when executable.
  return NAME_Find(name, nullptr, flags, nullptr, true);
}

int dpgFileNameCreatePath(const char* name, bool ask) {
  if (!name || dpgFileExists(name)) return 0;
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (ask) {
    size_t last = n.rfind('/');
    std::string dir = last == std::string::npos ? n : n.substr(0, last);
    if (!dpgFileExists(dir.c_str())) {
      char prompt[DPG_NAME_MAX + 64];
      snprintf(prompt, sizeof prompt, "Create path [%s] (y/n) ? ", dir.c_str());
      if (dpgReadKey(prompt, "yn", 0) != 'y') return -1;
    }
  }
  int made = 0;
  // Starting at 1 passes over a leading '/', whose prefix would be empty and have no last
  // character to test. For "/tmp/a/b/f.txt" with only "/tmp" present, "/tmp/a" and "/tmp/a/b" are
  // made and 2 is returned.
  for (size_t i = 1; i < n.size(); ++i) {
    if (n[i] != '/') continue;
    std::string prefix = n.substr(0, i);
    // A prefix ending in ':' is a drive, not a folder to make.
    if (prefix.back() == ':' || dpgFileExists(prefix.c_str())) continue;
    if (mkdir(prefix.c_str(), 0777) != 0) {
      // Folders made by earlier rounds stay in place after a failure.
      return dpgError(1009, 1, "Failed to create path [%s]\n", prefix.c_str());
    }
    ++made;
  }
  return made;
}

void dpgFileNameToSlash(char* text) {
  for (; text && *text; ++text)
    if (*text == '\\') *text = '/';
}

void dpgFileNameToBackslash(char* text) {
  for (; text && *text; ++text)
    if (*text == '/') *text = '\\';
}

const char* dpgFileNameStripDirectory(const char* name) {
  if (!name) return nullptr;
  // Each search starts where the one before stopped, so p only moves forward: "c:/dir/file" is cut
  // to "/dir/file" by the colon and to "file" by the last slash.
  const char* p = name;
  if (const char* s = strrchr(p, ':')) p = s + 1;
  if (const char* s = strrchr(p, '\\')) p = s + 1;
  if (const char* s = strrchr(p, '/')) p = s + 1;
  return p;
}

void dpgFileNameSplit(const char* name, char** directory, char** base, char** extension) {
  std::string n = name ? name : "";
  size_t cut = n.find_last_of(":\\/");
  size_t rest = cut == std::string::npos ? 0 : cut + 1;
  std::string dir = n.substr(0, rest), file = n.substr(rest), ext;
  // The dot is looked for after the directory has been cut off, so dots in folder names do not
  // count. "/a.b/c.tar.gz" gives "/a.b/", "c.tar" and "gz"; "/a.b/c" has an empty extension.
  size_t dot = file.rfind('.');
  if (dot != std::string::npos) {
    ext = file.substr(dot + 1);
    file.resize(dot);
  }
  if (directory) *directory = NAME_Dup(dir);
  if (base) *base = NAME_Dup(file);
  if (extension) *extension = NAME_Dup(ext);
}

char* dpgFileNameJoin(const char* directory, const char* name, const char* extension) {
  std::string out;
  const char* n = name ? name : "";
  if (directory && *directory && n[0] != '/') {
    out = directory;
    if (out.back() != '/') out += '/';
  }
  out += n;
  if (extension && *extension) {
    // The dot is added whatever the extension starts with, so the extension must come without its
    // own: ".b" after "a" would give "a..b".
    out += '.';
    out += extension;
  }
  return NAME_Dup(out);
}

char* dpgFileNameBuild(const char* base, const char* folder, const char* subPath, const char* name,
                       const char* extension) {
  std::string dir;
  for (const char* part : {base, folder}) {
    // An empty part adds no slash; otherwise a missing base would turn a relative result into one
    // starting at the root.
    if (part && *part) {
      dir += part;
      if (dir.back() != '/') dir += '/';
    }
  }
  // A missing slash between the sub-path and the name is supplied by dpgFileNameJoin.
  if (subPath) dir += subPath;
  return dpgFileNameJoin(dir.c_str(), name, extension);
}

char* dpgFileNameTexture(const char* base, int typed, const char* subPath, const char* name,
                         const char* extension) {
  return dpgFileNameBuild(base, typed ? "texture" : nullptr, subPath, name, extension);
}

char* dpgFileNameVdi(const char* base, int typed, const char* subPath, const char* name) {
  bool list = typed == 4;
  return dpgFileNameBuild(base, typed ? "vdifiles" : nullptr, list ? subPath : nullptr, name,
                          list ? "vdl" : "vdi");
}

char* dpgFileNameOl(const char* base, int typed, const char* subPath, const char* name,
                    const char* extension) {
  return dpgFileNameBuild(base, typed ? "olfiles" : nullptr, subPath, name, extension);
}

char* dpgFileNameCorvale(const char* base, int typed, const char* subPath, const char* name,
                         const char* extension) {
  return dpgFileNameBuild(base, typed ? "corvale" : nullptr, subPath, name, extension);
}

char* dpgFileNameCreateTemp(const char* name) {
  char *dir = nullptr, *base = nullptr;
  dpgFileNameSplit(name, &dir, &base, nullptr);
  // The extension is left out of the stem, so "/tmp/x.dat" is tried as "/tmp/x.0", "/tmp/x.1" and
  // so on.
  std::string stem = std::string(dir) + base;
  free(dir);
  free(base);
  for (int i = 0; i < 1000; ++i) {
    std::string candidate = stem + "." + std::to_string(i);
    if (!dpgFileExists(candidate.c_str())) return NAME_Dup(candidate);
  }
  dpgError(1027, 1,
           "dpgFileNameCreateTemp failed to create temporary file name \"%s.*\" because all sequence "
           "numbers used.\nPlease stop all adapters and delete all files of this name.\n",
           stem.c_str());
  return nullptr;
}

char* dpgFileNameCreateBase(const char* base, int number, bool shortName) {
  std::string b = base ? base : "";
  std::string suffix = number >= 0 ? "_" + std::to_string(number) : "";
  if (shortName) {
    // Besides reporting the error, this keeps the subtraction below from wrapping. The number
    // 12345678 gives a suffix of nine characters and fails.
    if (suffix.size() > 8) {
      dpgError(1028, 1, "dpgFileNameCreateBase numeric %d is to great for a dos name\n", number);
      return nullptr;
    }
    // For "background" and 12 the suffix "_12" leaves five characters, giving "backg_12".
    if (b.size() > 8 - suffix.size()) b.resize(8 - suffix.size());
  }
  return NAME_Dup(b + suffix);
}

namespace {
// dpgSourceNameCompose pairs these with its parts by index, so both orders must agree.
// dpgSourceNameSplit spells the same markers out and has to change with them.
const char* const kSourceMarkers[] = {":RpExt:", ":WkSp:", ":Part:", ":Form:"};

// The text from `from` to the earliest of the markers found after it.
std::string NAME_UpTo(const std::string& s, size_t from, std::initializer_list<const char*> markers) {
  size_t end = s.size();
  for (const char* m : markers) {
    size_t p = s.find(m, from);
    if (p != std::string::npos && p < end) end = p;
  }
  return s.substr(from, end - from);
}

// The part after `marker` up to the next of the markers, or null.
char* NAME_Part(const std::string& s, const char* marker, std::initializer_list<const char*> next) {
  size_t p = s.find(marker);
  // Null means the marker is absent; a marker with nothing after it gives an empty text instead.
  if (p == std::string::npos) return nullptr;
  return NAME_Dup(NAME_UpTo(s, p + strlen(marker), next));
}
}  // namespace

char* dpgSourceNameCompose(const char* name, const char* replacementExtension,
                           const char* workspace, const char* part, const char* form) {
  std::string out = name ? name : "";
  const char* parts[] = {replacementExtension, workspace, part, form};
  for (int i = 0; i < 4; ++i)
    if (parts[i]) out += std::string(kSourceMarkers[i]) + parts[i];
  return NAME_Dup(out);
}

void dpgSourceNameSplit(const char* text, char** name, char** replacementExtension,
                        char** workspace, char** part, char** form) {
  std::string s = text ? text : "";
  if (name) {
    *name = replacementExtension ? NAME_Dup(NAME_UpTo(s, 0, {":RpExt:"}))
                                 : NAME_Dup(NAME_UpTo(s, 0, {":WkSp:", ":Part:", ":Form:"}));
  }
  if (replacementExtension)
    *replacementExtension = NAME_Part(s, ":RpExt:", {":WkSp:", ":Part:", ":Form:"});
  // Each part ends at whichever later marker comes first, so left-out parts do no harm:
  // "a:WkSp:w:Form:f" gives workspace "w", a null part and form "f".
  if (workspace) *workspace = NAME_Part(s, ":WkSp:", {":Part:", ":Form:"});
  if (part) *part = NAME_Part(s, ":Part:", {":Form:"});
  if (form) *form = NAME_Part(s, ":Form:", {});
}

int dpgRepositoryNameSplit(const char* text, char** name, char** database, char** project,
                           char** version, char** description) {
  std::string s = text ? text : "";
  bool db = s.find(":RepDB:") != std::string::npos;
  bool prj = s.find(":RepPrj:") != std::string::npos;
  // This return and the next leave the outputs unwritten, so a caller may use them only after a
  // result of 1.
  if (!db && !prj) return 0;
  if (db != prj) return -1;
  if (name) *name = NAME_Dup(NAME_UpTo(s, 0, {":RepDB:"}));
  if (database) *database = NAME_Part(s, ":RepDB:", {":RepPrj:"});
  if (project) *project = NAME_Part(s, ":RepPrj:", {":RepVer:", ":RepDsc:"});
  if (version) *version = NAME_Part(s, ":RepVer:", {":RepDsc:"});
  if (description) *description = NAME_Part(s, ":RepDsc:", {});
  return 1;
}

char* dpgRootDir() {
  if (!gRootRead) {
    gRootRead = true;
    std::string var = std::string("HNVIEW_") + dpgProgramName() + "_HOME";
    // The whole variable name is folded, so a program name "abc" looks up HNVIEW_ABC_HOME.
    for (char& c : var) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const char* v = getenv(var.c_str());
    if (!v) v = getenv("HNVIEW_HOME");
    if (v) {
      // A relative value is resolved against the current directory of this first call, and the
      // cached root does not move with later directory changes.
      gRoot = dpgFileNameCorrect(v);
      dpgMonitorPrint(dpgMonitorIndex, 0x10, "Got root [%s]\n", gRoot);
    }
  }
  return dpgStrdup(gRoot);
}

char* dpgTempDir() {
  if (!gTemp) {
    const char* v = nullptr;
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
      const char* e = getenv(name);
      if (e && *e) {
        v = e;
        break;
      }
    }
    std::string t = v ? v : "/tmp";
    for (char& c : t)
      if (c == '\\') c = '/';
    // Only the separators are normalised; a relative value is kept relative.
    gTemp = NAME_Dup(t);
  }
  return dpgStrdup(gTemp);
}

char* dpgTempFileName(const char* name) {
  char* dir = dpgTempDir();
  char* joined = dpgFileNameJoin(dir, name, nullptr);
  // The extension of the name is replaced by a number: with "/tmp" as the folder, "job.txt" gives
  // "/tmp/job.0" when that is free.
  char* out = dpgFileNameCreateTemp(joined);
  free(dir);
  free(joined);
  return out;
}

// A home path longer than DPG_NAME_MAX characters is cut to fit, and the text is terminated in
// either case.
void dpgHomeDir(char* buffer) { snprintf(buffer, DPG_NAME_MAX + 1, "%s", NAME_Home().c_str()); }

void dpgGetDriveDir(int drive, char* buffer) {
  snprintf(buffer, DPG_NAME_MAX + 1, "%s", NAME_DriveDir(drive).c_str());
}

void dpgFolderCacheClear() {
  // Callers hold their own copies, so texts returned earlier outlive this. Clearing gRootRead as
  // well is what makes dpgRootDir read the environment again.
  free(gRoot);
  gRoot = nullptr;
  gRootRead = false;
  free(gTemp);
  gTemp = nullptr;
}

FILE* dpgFileOpenRegular(const char* path) {
  if (!path) return nullptr;
  // Opened without blocking (a FIFO would wait for a writer), checked on the
  // descriptor itself, then read as usual.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  // After success the stream owns the descriptor and fclose closes it; after a failed fdopen it
  // still has to be closed here.
  if (!f) close(fd);
  return f;
}

char* dpgFileReadAll(const char* name, int flags, size_t* size) {
  FILE* f = dpgFileOpenRegular(name);
  if (!f) return nullptr;
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  // The error state must be read before fclose, after which the stream may no longer be used.
  bool failed = ferror(f) != 0;
  fclose(f);
  // Emptiness is judged on the raw bytes, before any clean-up: with flags 3 a file holding only a
  // Ctrl-Z gives an empty text, not null.
  if (failed || (data.empty() && (flags & 1))) return nullptr;
  if (flags & 2) {
    std::string out;
    out.reserve(data.size());
    // Only a return directly before a newline is dropped, so return, return, newline becomes
    // return, newline.
    for (size_t i = 0; i < data.size(); ++i)
      if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) out += data[i];
    if (!out.empty() && out.back() == '\x1a') out.pop_back();
    data.swap(out);
  }
  if (size) *size = data.size();
  // The extra byte holds the terminator. The data may contain zero bytes itself, and then only the
  // size tells its true length.
  char* text = static_cast<char*>(dpgMalloc(data.size() + 1));
  memcpy(text, data.data(), data.size());
  text[data.size()] = '\0';
  return text;
}

int dpgFileCopy(const char* source, const char* destination) {
  FILE* in = dpgFileOpenRegular(source);
  if (!in) return dpgError(1023, 1, "Copy failed to open source file [%s]\n", source);
  FILE* out = fopen(destination, "wb");
  if (!out) {
    fclose(in);
    return dpgError(1024, 1, "Copy failed to open destination file [%s]\n", destination);
  }
  char buf[4096];
  size_t n;
  int result = 0;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
    if (fwrite(buf, 1, n, out) != n) {
      result = -1;
      break;
    }
  }
  if (ferror(in)) result = -1;
  fclose(in);
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (fclose(out) != 0) result = -1;
  if (result) return dpgError(1026, 1, "Copy failed to write destination file [%s]\n", destination);
  return 0;
}

int dpgFileUpdate(const char* destination, const char* source) {
  dpgMonitorPrint(dpgMonitorIndex, 0x20, "Copy [%s] to [%s]\n", source, destination);
  // This test has to precede the removal: with identical names, remove would delete the source
  // before it could be copied.
  if (dpgStringCompareNoCase(destination, source) == 0) return 0;
  if (dpgFileExists(destination)) remove(destination);
  return dpgFileCopy(source, destination);
}

int dpgStringCompare(const char* a, const char* b) {
  if (a == b) return 0;
  // With one null the result is 1 whichever side it is on, so it tells inequality and not an
  // order.
  if (!a || !b) return 1;
  int c = strcmp(a, b);
  // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : c > 0;
}

int dpgStringCompareNoCaseN(const char* a, const char* b, size_t n) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  for (size_t i = 0; i < n; ++i) {
    int x = tolower(static_cast<unsigned char>(a[i])), y = tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Both characters are equal at this point, so one zero means both texts end here; n may
    // therefore exceed their length.
    if (!x) break;
  }
  return 0;
}

int dpgStringCompareNoCase(const char* a, const char* b) {
  // The largest size_t serves as no limit, leaving the terminator to end the comparison.
  return dpgStringCompareNoCaseN(a, b, static_cast<size_t>(-1));
}

namespace {
// Maps every character in place; true when one changed.
bool NAME_MapCase(char* text, int (*map)(int)) {
  bool changed = false;
  for (; text && *text; ++text) {
    char c = static_cast<char>(map(static_cast<unsigned char>(*text)));
    changed |= c != *text;
    *text = c;
  }
  return changed;
}
}  // namespace

bool dpgStringToLower(char* text) { return NAME_MapCase(text, tolower); }

bool dpgStringToUpper(char* text) { return NAME_MapCase(text, toupper); }

namespace {

bool KV_Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int KV_Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one token at p (not at a blank) ending at `separator` or a blank
// (unquoted) or its closing quote; then skips blanks. False on a bad escape,
// an unclosed quote, or something other than blanks before the separator.
bool KV_Token(const char*& p, char separator, std::string& out) {
  char quote = (*p == '"' || *p == '\'') ? *p : 0;
  if (quote) ++p;
  out.clear();
  for (;;) {
    char c = *p;
    if (!c) {
      if (quote) return false;
      break;
    }
    // Inside quotes only the same quote character ends the token; the separator, blanks and the
    // other quote are ordinary text there.
    if (quote ? c == quote : (c == separator || KV_Blank(c))) break;
    ++p;
    if (c == '\\') {
      // After a final backslash this moves p beyond the terminator, so p must not be read once the
      // function has returned false.
      char e = *p++;
      switch (e) {
        case '\0': return false;
        case 'b': out += '\b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          int hi = KV_Hex(p[0]);
          // The second digit is read only after a valid first one, so a text ending early is not
          // read past its end. "\x41" gives 4 * 16 + 1 = 65, an 'A'.
          int lo = hi < 0 ? -1 : KV_Hex(p[1]);
          if (lo < 0) return false;
          out += static_cast<char>(hi * 16 + lo);
          p += 2;
          break;
        }
        // A backslash therefore also lets an unquoted token contain the separator, a blank or a
        // quote.
        default: out += e;
      }
      continue;
    }
    out += c;
  }
  if (quote) ++p;
  while (KV_Blank(*p)) ++p;
  // Text straight after a closing quote, as in 'a'b, fails here.
  return !*p || *p == separator;
}

}  // namespace

int dpgKeyValueListParse(const char* text, char*** keys, char*** values, char separator) {
  // Pairs are gathered here first, so a syntax error in a later pair leaves no allocated texts to
  // release.
  std::vector<std::string> k, v;
  const char* p = text ? text : "";
  bool ok = true;
  for (;;) {
    while (KV_Blank(*p)) ++p;
    if (!*p) break;
    std::string key, value;
    // An unquoted key cannot be empty, but a quoted one can: "=1" fails while "''=1" gives an
    // empty key.
    if (*p == '=' || !KV_Token(p, '=', key) || *p != '=') {
      ok = false;
      break;
    }
    ++p;
    while (KV_Blank(*p)) ++p;
    // Values follow the same rule: with ';' as separator "a=;b=1" fails, and "a='';b=1" gives an
    // empty value for a.
    if (!*p || *p == separator || !KV_Token(p, separator, value)) {
      ok = false;
      break;
    }
    k.push_back(key);
    v.push_back(value);
    // A separator after the last pair is accepted: "a = 1; b='x;y';" yields two pairs, the second
    // with the value "x;y".
    if (*p == separator) ++p;
  }
  if (!ok) {
    *keys = nullptr;
    *values = nullptr;
    return -1;
  }
  *keys = static_cast<char**>(dpgCalloc(k.size() + 1, sizeof(char*)));
  *values = static_cast<char**>(dpgCalloc(k.size() + 1, sizeof(char*)));
  // Repeated keys stay separate entries in input order. The arrays have one slot more than there
  // are pairs, so an empty text returns 0 and still hands over two arrays to free.
  for (size_t i = 0; i < k.size(); ++i) {
    (*keys)[i] = NAME_Dup(k[i]);
    (*values)[i] = NAME_Dup(v[i]);
  }
  return static_cast<int>(k.size());
}
