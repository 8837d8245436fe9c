// bhoconfig.cpp: the helper's configuration file and its creation
// (bhohelper.h).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "bhelper/bhohelper.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr size_t kLineMax = 255, kListMax = 256;

// Adds ".cgm" when the list lacks it, keeping the list within its size.
std::u16string WithCgm(std::u16string list) {
  if (list.find(u".cgm") == std::u16string::npos) list += u";.cgm";
  if (list.size() > kListMax) list = u";.cgm";
  return list;
}

// The folder of the running program, with its final '/'; "" when unknown.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  std::string s(path, static_cast<size_t>(n));
  return s.substr(0, s.rfind('/') + 1);
}

}  // namespace

bool bhoReadConfig(const char* path, std::u16string* list) {
  *list = u";.cgm";
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // Lines of up to 255 characters: a longer line is read as several, as
  // the helper always read it.
  char line[kLineMax + 1];
  std::u16string found;
  while (std::fgets(line, sizeof(line), f)) {
    const char* open = "<EXTENSIONS>";
    if (std::strncmp(line, open, std::strlen(open)) != 0) continue;
    const char* end = std::strstr(line, "</EXTENSIONS>");
    if (!end) continue;
    const char* from = line + std::strlen(open);
    found = STR_Utf8ToU16(std::string(from, end));
    break;
  }
  const bool read = !std::ferror(f);
  std::fclose(f);
  if (!found.empty() && found[0] == u'.' && found.size() <= kListMax) *list = WithCgm(found);
  return read;
}

void bhoCreate(BHO_Helper* helper, BHO_Browser site, const char* configPath) {
  *helper = BHO_Helper{};
  helper->site = site;
  const std::string path = configPath ? configPath : ProgramFolder() + kBhoConfigName;
  bhoReadConfig(path.c_str(), &helper->extensions);
}

void bhoRelease(BHO_Helper* helper) {
  helper->site = BHO_Browser{};
  helper->navigating = BHO_Browser{};
  helper->keptNavigating = false;
}
