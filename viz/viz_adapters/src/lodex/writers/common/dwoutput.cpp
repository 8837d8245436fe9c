// dwoutput.cpp: confined output paths and whole-file saves (see dwoutput.h).
#include "viz/viz_adapters/src/lodex/writers/common/dwoutput.h"

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"

// Checks a name from scene data part by part before joining it to the folder, and saves bytes
// after making the missing folders.
bool dwOutputPath(const std::string& folder, const std::string& name, std::string* out) {
  std::string relative = name;
  for (char& c : relative)
    if (c == '\\') c = '/';
  if (relative.empty() || relative[0] == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    // Compares whole parts: "a/../b" is refused, while "a..b" is an ordinary name.
    if (relative.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  if (relative.back() == '/') return false;
  *out = folder.empty() ? relative : folder + (folder.back() == '/' ? "" : "/") + relative;
  return true;
}

bool dwFileSave(const std::string& path, const std::string& bytes) {
  // Comes first, as the save needs the folder to exist.
  if (dpgFileNameCreatePath(path.c_str(), false) < 0) return false;
  return dhnFileSave(path.c_str(), dhnBytes(bytes.begin(), bytes.end()));
}
