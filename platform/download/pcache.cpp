// pcache.cpp: the download cache, file: URLs and the media-type table.
#include "platform/download/pcache.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/qortypes.h"
#include "platform/download/pdownload.h"

namespace {

// Makes one folder level with mode 0700; an existing folder must be ours.
bool MakeOwnFolder(const std::string& path) {
  // An entry that already exists passes this test, so the lstat below decides. Because lstat does
  // not follow links, a symlink fails here even when it points to a folder of ours.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Gives -1 for anything that is no hex digit, including the terminating NUL; the escape decoder
// relies on that to stay inside its string.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 64-bit FNV-1a: names the cache file of a URL.
uint64_t HashText(const char* text) {
  uint64_t h = 1469598103934665603ull;
  // The cast keeps bytes above 127 at 128 to 255; a signed char would be sign-extended and change
  // the upper bits of the hash.
  for (; *text; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
  return h;
}

// The URL's last path segment, without query or fragment, reduced to safe
// characters; "download" when nothing is left.
std::string CacheLeaf(const char* url) {
  std::string path(url);
  path = path.substr(0, path.find_first_of("?#"));
  const size_t scheme = path.find("://");
  const size_t hostEnd = scheme == std::string::npos ? 0 : path.find('/', scheme + 3);
  if (hostEnd == std::string::npos) return "download";
  std::string leaf = path.substr(path.find_last_of('/') + 1);
  std::string safe;
  for (char c : leaf)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') safe += c;
  while (!safe.empty() && safe[0] == '.') safe.erase(0, 1);
  return safe.empty() ? "download" : safe.substr(0, 120);
}

}  // namespace

bool PDL_CacheFolder(std::string* folder) {
  std::string base;
  const char* xdg = getenv("XDG_CACHE_HOME");
  // A relative value is ignored and the home folder is used instead.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return false;
    base = std::string(home) + "/.cache";
  }
  // mkdir makes one level at a time, so the folders are made from the outside in; the parent of
  // base must already exist.
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const std::string vendor = base + "/KORVATH", own = vendor + "/QorView";
  if (mkdir(vendor.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!MakeOwnFolder(own)) return false;
  *folder = own;
  return true;
}

bool PDL_FileUrlToPath(const char* url, std::string* path) {
  if (!url || strncasecmp(url, "file:", 5) != 0) return false;
  const char* p = url + 5;
  if (p[0] == '/' && p[1] == '/') {
    p += 2;
    // An authority other than the local host names another machine.
    if (strncasecmp(p, "localhost/", 10) == 0) p += 9;
    else if (*p != '/') return false;
  }
  if (*p != '/') return false;
  std::string out;
  for (; *p && *p != '?' && *p != '#'; ++p) {
    // The order of the tests matters: at the end of the text p[1] is NUL, and p[2] is not read. A
    // malformed escape such as "%zz" is copied as it stands, while "%20" gives 2 * 16 + 0 = 32, a
    // space.
    if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      out += static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
      p += 2;
    } else {
      out += *p;
    }
  }
  // A decoded NUL would cut the path the OS sees.
  if (out.find('\0') != std::string::npos) return false;
  *path = out;
  return true;
}

int PDL_DownloadToCacheFile(const char* url, std::string* path, int32_t timeoutMs,
                            bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!url || !*url || !path) return kErrRefused;
  std::string local;
  if (PDL_FileUrlToPath(url, &local)) {
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted, but a folder is refused.
    if (stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrExternalFS;
    *path = local;
    return 0;
  }
  std::string folder;
  if (!PDL_CacheFolder(&folder)) return kErrExternalFS;
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashText(url)));
  const std::string target = folder + "/" + hash + "-" + CacheLeaf(url);
  // The transfer goes to a temporary file that is renamed on success, so a failure leaves an
  // earlier copy of the same URL in place.
  const int status = PDL_DownloadToFile(url, target.c_str(), timeoutMs, timedOut);
  if (status != 0) return status;
  *path = target;
  return 0;
}

std::string PDL_SystemMimeType(const char* extension) {
  if (!extension) return {};
  if (*extension == '.') ++extension;
  if (!*extension) return {};
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type)) continue;
    // The first line listing the extension wins; a type without extensions is passed over.
    while (words >> ext)
      if (strcasecmp(ext.c_str(), extension) == 0) return type;
  }
  return {};
}
