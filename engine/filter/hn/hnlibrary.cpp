// hnlibrary.cpp: binding the 3D library (hnlibrary.h).
#include "engine/filter/hn/hnlibrary.h"

#include <map>
#include <string>

#include "engine/filter/hn/hnviewi.h"
#include "platform/plugin/pplugin.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"

#define HN_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

std::string gPath;  // empty: the default

// The two parts are joined as they are, so the separator has to come from one of them.
std::string LibraryPath() {
  return gPath.empty() ? PPL_ProgramFolder() + kHNLibraryName : gPath;
}

}  // namespace

void HN_SetLibraryPath(const char* path) { gPath = path ? path : ""; }

const HNLibrary* HN_BindLibrary() {
  // One binding per library file: a library stays loaded once bound.
  static std::map<std::string, HNLibrary> bound;
  const std::string path = LibraryPath();
  auto it = bound.find(path);
  // The map is keyed by path, so naming another library binds that one as well and leaves earlier
  // bindings in place.
  if (it != bound.end()) return &it->second;
  std::string why;
  void* h = PPL_Open(path.c_str(), &why);
  HNLibrary lib{};
  if (h) {
    lib.openFile = reinterpret_cast<HNOpenFileFn>(PPL_Symbol(h, kHNOpenEntry, &why));
    // The second entry is looked up only after the first was found, so the reason logged for a
    // missing first entry is not overwritten.
    if (lib.openFile)
      lib.getViewables = reinterpret_cast<HNGetViewablesFn>(PPL_Symbol(h, kHNViewablesEntry, &why));
  }
  if (!lib.openFile || !lib.getViewables) {
    HN_LOG(u"qor_core, 3D library '%s' cannot be bound: %s\r\n", OS_PathFromUtf8(path.c_str()).c_str(),
           OS_PathFromUtf8(why.c_str()).c_str());
    return nullptr;
  }
  // Only a complete binding is stored, so a failed one is tried again on the next call. Map
  // entries do not move when others are added, which keeps returned pointers valid.
  return &bound.emplace(path, lib).first->second;
}
