// fescriptpaths.cpp: the folders files named by scripts are confined to
// (fescriptpaths.h).
#include "engine/frontend/fescriptpaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/frontend/festartup.h"
#include "qor_common/files/osfile.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Decides whether a path named by a script may be used, and hands back the form to use. The path
// is split into components, the folder part is resolved through the file system, and the result is
// compared with the resolved allowed folders: the temporary one and those listed in the
// preferences. Only then is the file itself looked at, without following a link. Nothing is cached
// between calls, so an edit of the list counts from the next path on.
constexpr char16_t kFoldersFile[] = u"scriptfolders.prf";

void LogRefusal(const std::string& path, const char* why) {
  const std::u16string p = STR_Utf8ToU16(path);
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"QorEngine, a script's path %s refused: %hs\r\n", p.c_str(), why);
}

// The folder with every link resolved, or empty when it does not exist.
std::string Resolved(const std::string& folder) {
  // realpath fails for a missing folder, and the empty string returned then stands for "no folder"
  // in both callers' uses: as a root it matches nothing, as the file's folder it is refused.
  char buf[PATH_MAX];
  if (!realpath(folder.c_str(), buf)) return {};
  struct stat st{};
  if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return buf;
}

// Both arguments must already be resolved, since the test compares text only. The character after
// the prefix has to be a separator: with root "/a/exp", folder "/a/exp/x" has '/' at index 6 and
// passes, while "/a/export" has 'o' there and fails.
bool Inside(const std::string& folder, const std::string& root) {
  if (root.empty()) return false;
  // The root "/" ends in its own separator, so the test below would look at the 'h' of "/home" and
  // fail.
  if (root == "/") return true;
  return folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                            folder[root.size()] == '/');
}

// The folders of "scriptfolders.prf": "folder: <absolute path>" lines.
std::vector<std::string> ListedFolders() {
  std::vector<std::string> out;
  char16_t prefs[kOSPathChars] = {};
  if (!OS_GetPrefsFolder(prefs)) return out;
  std::string path = STR_U16ToUtf8(prefs);
  if (!path.empty() && path.back() != '/') path += '/';
  path += STR_U16ToUtf8(kFoldersFile);
  // O_NONBLOCK keeps the open from waiting on a pipe of that name; the regular file test below
  // then drops it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return out;
  struct stat st{};
  std::string text;
  // A list of 65536 bytes or more is ignored whole, not cut, and allows no folder.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
    text.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = read(fd, text.data(), text.size());
    // Keeps only what was really read; a failed read (-1) leaves an empty text and so no folders.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // For a last line without a newline this steps past the end of the text, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    // The first colon splits the line, so a folder's name may hold further colons. The line "
    // folder : /srv/out " gives the key "folder" and the value "/srv/out" once the blanks around
    // both are trimmed.
    const size_t colon = line.find(':', b);
    if (colon == std::string::npos) continue;
    std::string key = line.substr(b, colon - b);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != "folder") continue;
    const size_t v = line.find_first_not_of(" \t", colon + 1);
    if (v == std::string::npos) continue;
    std::string value = line.substr(v);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (!value.empty() && value[0] == '/') out.push_back(value);
  }
  return out;
}

}  // namespace

bool FE_ScriptTempFolder(std::u16string* out) {
  char16_t folder[kOSPathChars] = {};
  if (GetAppSubfolderPath(folder, kOSPathChars, u"temp", true) != kNoErr) return false;
  // Files other programs must not reach or plant go there.
  chmod(STR_U16ToUtf8(folder).c_str(), 0700);
  // The output is optional; on failure it is left as it was.
  if (out) *out = folder;
  return true;
}

int FE_ConfineScriptPath(const char16_t* path, FE_ScriptPathUse use, std::u16string* out) {
  if (!path || !path[0]) return kErrBadArg;
  std::string p = STR_U16ToUtf8(path);
  // Separators are unified before the split, so that "..\" is seen as a component of its own
  // below.
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p[0] != '/') {
    LogRefusal(p, "not an absolute path");
    return kErrBadArg;
  }
  // Components: no "." or "..", which could climb out of a folder that a
  // prefix test would accept; empty ones (doubled separators) are dropped.
  std::vector<std::string> parts;
  // The bound includes p.size() because substr may start there: in "/a/b/" the last round yields
  // an empty part, which is dropped, and "b" counts as the file name.
  for (size_t at = 1; at <= p.size();) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      LogRefusal(p, "it climbs with . or ..");
      return kErrRefused;
    }
    parts.push_back(part);
  }
  if (parts.empty()) {
    LogRefusal(p, "it names no file");
    return kErrBadArg;
  }
  std::string folder;
  // Joins all components but the last. For "/x.txt" nothing is joined, and the folder becomes "/".
  for (size_t i = 0; i + 1 < parts.size(); ++i) folder += "/" + parts[i];
  if (folder.empty()) folder.assign(1, '/');
  const std::string real = Resolved(folder);
  if (real.empty()) {
    LogRefusal(p, "its folder does not exist");
    return kErrRefused;
  }
  std::vector<std::string> roots;
  std::u16string temp;
  // Without a temporary folder the listed ones still count. A root that does not resolve goes in
  // as an empty string, which Inside never matches.
  if (FE_ScriptTempFolder(&temp)) roots.push_back(Resolved(STR_U16ToUtf8(temp)));
  for (const std::string& listed : ListedFolders()) roots.push_back(Resolved(listed));
  bool allowed = false;
  for (const std::string& root : roots) allowed = allowed || Inside(real, root);
  if (!allowed) {
    LogRefusal(p, "outside the folders scripts may use");
    return kErrRefused;
  }
  // The last component is added unresolved, so that lstat below sees a link itself and not its
  // target.
  const std::string full = (real == "/" ? "" : real) + "/" + parts.back();
  struct stat st{};
  // When lstat fails the file counts as missing, which is fine for writing a new one but refused
  // for reading.
  if (lstat(full.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      LogRefusal(p, "it is a link");
      return kErrRefused;
    }
    if (!S_ISREG(st.st_mode)) {
      LogRefusal(p, "it is no regular file");
      return kErrRefused;
    }
  } else if (use == kScriptPathRead) {
    LogRefusal(p, "no such file");
    return kErrRefused;
  }
  std::u16string result = STR_Utf8ToU16(full);
  // A length equal to kFilePathChars is refused too, which leaves room for a terminating zero.
  if (result.size() >= static_cast<size_t>(kFilePathChars)) return kErrBadArg;
  if (out) *out = std::move(result);
  return kNoErr;
}
