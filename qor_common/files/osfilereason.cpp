// osfilereason.cpp: reasons in words for files that could not be read
// (osfilereason.h).
#include "qor_common/files/osfilereason.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/hnimport.h"
#include "base/qortypes.h"

std::string OS_FileProblem(const char* path) {
  if (!path || !*path) return "no such file";
  struct stat st {};
  if (stat(path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "no such file";
    if (errno == EACCES) return "permission denied";
    return {};
  }
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (access(path, R_OK) != 0) return "permission denied";
  if (st.st_size == 0) return "is empty";
  return {};
}

std::string OS_StatusBrackets(int status) {
  if (status == kNoErr) return {};
  const char* name = QOR_StatusName(status);
  return name ? "[" + std::string(name) + " " + std::to_string(status) + "]"
              : "[status " + std::to_string(status) + "]";
}

namespace {

std::string& Unsupported() {
  static std::string what;
  return what;
}

struct CutShort {
  int64_t at = -1;
  bool uncompressed = false;
};
CutShort& LastCutShort() {
  static CutShort cut;
  return cut;
}

// The kind of file a name says it holds, by its extension; null when the
// name says nothing this engine reads.
const char* KindOfName(const char* path) {
  static const struct {
    const char* ext;
    const char* kind;
  } kKinds[] = {{".cgm", "CGM"},   {".cgmz", "CGM"},  {".png", "PNG"},   {".jpg", "JPEG"},
                {".jpeg", "JPEG"}, {".tif", "TIFF"},  {".tiff", "TIFF"}, {".bmp", "BMP"},
                {".pcx", "PCX"},   {".svg", "SVG"},   {".qor", "QorView drawing"},
                {".qvd", "QorView drawing"}};
  std::string name = path ? path : "";
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& k : kKinds) {
    const size_t n = std::strlen(k.ext);
    if (name.size() > n && name.compare(name.size() - n, n, k.ext) == 0) return k.kind;
  }
  return nullptr;
}

}  // namespace

void OS_NoteUnsupported(const std::string& what) {
  if (Unsupported().empty()) Unsupported() = what;
}

void OS_ClearUnsupported() {
  Unsupported().clear();
  LastCutShort() = CutShort{};
}

void OS_NoteCutShort(int64_t at, bool uncompressed) {
  if (LastCutShort().at < 0 && at >= 0) LastCutShort() = CutShort{at, uncompressed};
}

int64_t OS_LastCutShort(bool* uncompressed) {
  if (uncompressed) *uncompressed = LastCutShort().uncompressed;
  return LastCutShort().at;
}

std::string OS_NotAFile(const char* kind) {
  // "an" where the kind is said with a vowel first: a word that starts with
  // one, or letters spelt out whose name does (an OL, an SVG file; a CGM).
  const std::string k = kind ? kind : "";
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const bool spelt = k.size() >= 2 && upper(k[0]) && upper(k[1]);
  const bool an = !k.empty() && (std::strchr("AEIOUaeiou", k[0]) ||
                                 (spelt && std::strchr("FHLMNRSX", k[0])));
  return std::string(an ? "not an " : "not a ") + k + " file";
}

std::string OS_CutShortAt(int64_t at, bool uncompressed) {
  return "cut short at byte " + std::to_string(at) + (uncompressed ? " of its uncompressed data" : "");
}

const std::string& OS_LastUnsupported() { return Unsupported(); }

std::string OS_ReadFailureReason(const char* path, int status, int64_t damagedAt) {
  std::string words = OS_FileProblem(path);
  if (words.empty()) {
    bool uncompressed = false;
    const int64_t cut = OS_LastCutShort(&uncompressed);
    if (status != kNoErr && !OS_LastUnsupported().empty()) {
      words = "not supported: " + OS_LastUnsupported();
    } else if (status != kNoErr && cut >= 0) {
      words = OS_CutShortAt(cut, uncompressed);
    } else if (status == kErrBadFile && KindOfName(path)) {
      words = OS_NotAFile(KindOfName(path));
    } else if (damagedAt >= 0) {
      words = "damaged at byte " + std::to_string(damagedAt);
    } else {
      switch (status) {
        case kErrBadFile: words = "not a drawing this engine reads"; break;
        case kErrNotThisLayout: words = "a drawing format this engine cannot read yet"; break;
        case kErrEndOfData: words = "cut short: it ends before its data does"; break;
        case kErrMemory: words = "not enough memory to read it"; break;
        case kErrExists: words = "no such file"; break;
        case kErrOpenAccess: words = "cannot be read"; break;
        case kErrUnsupportedCoding: words = "uses a coding this engine cannot read"; break;
        case kErrImportTooDeep: words = "nests its structures deeper than the engine follows"; break;
        case kErrImportBudget: words = "goes past what the engine takes from one file"; break;
        case kErrCancelled: words = "the open was cancelled"; break;
        // The file may be sound: what reads it is not there.
        case kErr3DLibraryMissing:
          words = std::string("3D files need the 3D library (") + kHNLibraryName +
                  "), which is not installed beside the program";
          break;
        default: words = "damaged"; break;
      }
    }
  }
  const std::string brackets = OS_StatusBrackets(status);
  return brackets.empty() ? words : words + " " + brackets;
}

std::string OS_WriteFailureReason(const char* path, int status) {
  std::string words;
  const std::string p = path ? path : "";
  const size_t slash = p.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  struct stat st {};
  if (p.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    words = "no such folder";
  else if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    words = "is a folder";
  else if (access(folder.c_str(), W_OK) != 0 || (access(p.c_str(), F_OK) == 0 && access(p.c_str(), W_OK) != 0))
    words = "permission denied";
  else
    words = "could not be written";
  // Where the file system says why, that is the reason: the status of a
  // write that could not begin is the open's, whose name ("no more files")
  // would mislead beside "no such folder". Only a write that failed for
  // another reason shows its status.
  const std::string brackets = words == "could not be written" ? OS_StatusBrackets(status) : "";
  return brackets.empty() ? words : words + " " + brackets;
}
