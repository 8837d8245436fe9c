// drcpsource.cpp: finding source files by the recipe's search rules.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgregex.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"

namespace {

// A tree search goes this many folder levels below its top, no deeper.
constexpr int kTreeLevels = 28;

// The process-wide pattern objects of the search, recompiled for each use.
dpgRegex srcPattern;
// Each SRC_RuleCut call compiles over this object, so its match offsets must be read before the
// next rule is tried.
dpgRegex rulePattern;

// Null becomes an empty text, so a missing reference simply has no folder part later on.
std::string SRC_Slashed(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The texts of a node's values "<prefix>0", "<prefix>1", ... up to the first
// missing one (or the first empty one, when `stopAtEmpty`), through `visit`;
// a visit returning true ends the walk.
template <class Visit>
void SRC_EachNumbered(const drcpRecipe* recipe, const char* node, const char* prefix, bool stopAtEmpty,
                      Visit&& visit) {
  dregNode* list = recipe && recipe->adapter ? dregNodeGetCreateChildFromName(recipe->adapter, node, 0) : nullptr;
  if (!list) return;
  for (int i = 0;; ++i) {
    std::string key = prefix + std::to_string(i);
    // The null default tells a missing key from one with an empty text. A gap ends the list: with
    // keys 0, 1 and 3, only 0 and 1 are visited.
    const char* text = drcpNodeGetString(list, key.c_str(), nullptr);
    if (!text || (stopAtEmpty && !*text)) return;
    if (visit(text)) return;
  }
}

// Where the leftmost match of `rule` in `name` starts, -1 for none, a rule
// that does not compile, or a match at position 0.
int SRC_RuleCut(const char* rule, const char* name) {
  if (dpgRegexCompile(&rulePattern, rule, 0) != 0) return -1;
  int length = static_cast<int>(strlen(name));
  // Start positions from 0 to the end are tried in turn, so "part.prt.7" with the rule "\.[0-9]+$"
  // gives 8 and the cut name is "part.prt".
  if (!dpgRegexSearch(&rulePattern, name, length, 0, length, DPG_REGEX_BUF_START | DPG_REGEX_BUF_END)) return -1;
  // A cut at 0 would leave an empty name. A match there hides one further on, because just the
  // leftmost is looked at.
  return rulePattern.start[0] > 0 ? rulePattern.start[0] : -1;
}

// Without following links, lstat reports a link as a link and not as the folder it points to, so
// the result is false for it.
bool SRC_IsFolder(const std::string& path, bool followLinks) {
  struct stat info;
  int r = followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
  return r == 0 && S_ISDIR(info.st_mode);
}

// Tests `name` in `folder` and, down to `levels` more levels, in its
// subfolders depth-first in listing order.
char* SRC_SearchTree(const std::string& folder, const char* name, dpgRegex* pattern, int levels) {
  std::string path = folder + "/" + name;
  // The folder itself is tested before its subfolders, and the first hit ends the search. With a
  // pattern, the newest version is therefore the newest within one folder, not across the tree.
  if (char* found = drcpFileFindSrcFileTest(path.c_str(), pattern)) return found;
  if (levels == 0) return nullptr;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be listed counts as one without subfolders; the caller goes on with its
  // siblings.
  if (!dir) return nullptr;
  char* found = nullptr;
  while (!found) {
    dirent* entry = readdir(dir);
    if (!entry) break;
    // Entering these two would search the same folder again or climb out of the tree.
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string sub = folder + "/" + entry->d_name;
    // A symbolic link to a folder could lead out of the tree, or round it.
    if (SRC_IsFolder(sub, false)) found = SRC_SearchTree(sub, name, pattern, levels - 1);
  }
  closedir(dir);
  return found;
}

// Runs one search: the name as given, then beside the reference, then the srcPath entries in
// order. The caller frees the result. `hadPattern` is set before the first return, so it holds
// even when the search fails.
char* SRC_Find(const drcpRecipe* recipe, const char* specification, const char* reference, bool* hadPattern) {
  char *name = nullptr, *pattern = nullptr, *workspace = nullptr;
  // The name ends at the first marker of any kind.
  dpgSourceNameSplit(specification, &name, nullptr, &workspace, nullptr, nullptr);
  dpgSourceNameSplit(specification, nullptr, &pattern, nullptr, nullptr, nullptr);
  // The first split was given no place for the pattern, so a pattern marker still in the name is
  // cut off here.
  if (char* marker = strstr(name, ":RpExt:")) *marker = 0;
  *hadPattern = pattern != nullptr;
  char* result = nullptr;
  // A workspace name goes to the caller as it is, without touching the disk. Past this block
  // `workspace` is null, so just the name and the pattern are left to free.
  if (workspace) {
    result = name;
    free(pattern);
    free(workspace);
    return result;
  }
  dpgRegex* regex = nullptr;
  if (pattern) {
    // A bad pattern ends the search instead of falling back to the plain name. As `hadPattern` is
    // already true, drcpFileFindSourceFile does not retry with the rules either.
    if (dpgRegexCompile(&srcPattern, pattern, 0) != 0) {
      free(name);
      free(pattern);
      return nullptr;
    }
    regex = &srcPattern;
  }
  result = drcpFileFindSrcFileTest(name, regex);
  std::string bare = SRC_Slashed(name);
  // An absolute name is tested only as given. An empty one must stop here too, since joined to a
  // search folder it would "find" the folder itself.
  if (!result && !bare.empty() && bare[0] != '/') {
    std::string ref = SRC_Slashed(reference);
    size_t slash = ref.rfind('/');
    // The slash is kept: "ref/top.hns" and "beside.ol" give "ref/beside.ol". A reference without a
    // slash adds nothing, as the name as given was already tried from the current folder.
    if (slash != std::string::npos) result = drcpFileFindSrcFileTest((ref.substr(0, slash + 1) + bare).c_str(), regex);
    SRC_EachNumbered(recipe, "srcPath", "", false, [&](const char* entry) {
      // A hit beside the reference ends the walk at its first entry, so it beats the search
      // directories and is not overwritten.
      if (result) return true;
      std::string dir = SRC_Slashed(entry);
      if (dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/...") == 0) {
        result = SRC_SearchTree(dir.substr(0, dir.size() - 4), bare.c_str(), regex, kTreeLevels);
      } else {
        if (dir.empty() || dir.back() != '/') dir += '/';
        result = drcpFileFindSrcFileTest((dir + bare).c_str(), regex);
      }
      return result != nullptr;
    });
  }
  free(name);
  free(pattern);
  return result;
}

}  // namespace

char* drcpFileFindSrcFileTest(const char* path, dpgRegex* pattern) {
  std::string normal = SRC_Slashed(path);
  dpgMonitorPrint(drcpMonitorIndex, 0x10, "drcpFileFindSrcFileTest [%s] %jx - [%s]\n", normal.c_str(),
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(pattern)),
                  pattern && pattern->pattern ? pattern->pattern : "");
  char* result = nullptr;
  if (!pattern) {
    struct stat info;
    if (stat(normal.c_str(), &info) == 0) result = dpgStrdup(normal.c_str());
  } else {
    size_t slash = normal.rfind('/');
    // The "." serves only to open the current folder; it is left out of the result, which stays
    // "part.prt.3" and not "./part.prt.3".
    std::string folder = slash == std::string::npos ? "." : normal.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? normal : normal.substr(slash + 1);
    if (DIR* dir = opendir(folder.c_str())) {
      std::string best;
      timespec bestTime{};
      while (dirent* entry = readdir(dir)) {
        const char* entryName = entry->d_name;
        if (strncmp(entryName, base.c_str(), base.size()) != 0) continue;
        dpgMonitorPrint(drcpMonitorIndex, 0x10, "drcpFileFindSrcFileTest found [%s]\n", entryName);
        int at = static_cast<int>(base.size());
        int length = static_cast<int>(strlen(entryName));
        // Start and end of the search are both `at`, so the match must begin right behind the base
        // name. For "part" and the rule "\.prt\(\.[0-9]+\)?$", "part.prt.12" passes and
        // "part.prtx.9" fails. Only a "$" in the rule ties it to the end of the name.
        if (!dpgRegexSearch(pattern, entryName, length, at, at, DPG_REGEX_BUF_START | DPG_REGEX_BUF_END)) continue;
        std::string full = (slash == std::string::npos ? std::string() : folder) + entryName;
        struct stat info;
        if (stat(full.c_str(), &info) != 0) continue;
        bool later = info.st_mtim.tv_sec > bestTime.tv_sec ||
                     (info.st_mtim.tv_sec == bestTime.tv_sec && info.st_mtim.tv_nsec > bestTime.tv_nsec);
        // `bestTime` starts at the epoch, so without the empty test a file dated there or earlier
        // could not be chosen. On equal times the entry listed first stays.
        if (best.empty() || later) {
          best = full;
          bestTime = info.st_mtim;
        }
      }
      closedir(dir);
      if (!best.empty()) result = dpgStrdup(best.c_str());
    }
  }
  dpgMonitorPrint(drcpMonitorIndex, 0x10, "drcpFileFindSrcFileTest returning [%s]\n", result ? result : "<NULL>");
  return result;
}

char* drcpFileFindSourceFile(const drcpRecipe* recipe, const char* specification, const char* reference) {
  bool hadPattern = false;
  char* result = SRC_Find(recipe, specification, reference, &hadPattern);
  bool hasRules = recipe && recipe->adapter && dregNodeGetCreateChildFromName(recipe->adapter, "rpext", 0);
  // A pattern written in the specification takes precedence over the recipe's rules.
  if (hadPattern || !hasRules) return result;
  // A replaceable-extension rule picks the newest version of the file even
  // when the plain name exists.
  char* plain = nullptr;
  dpgSourceNameSplit(specification, &plain, nullptr, nullptr, nullptr, nullptr);
  if (char* marker = strstr(plain, ":RpExt:")) *marker = 0;
  // The rules are applied to the path already found, if there is one, so the second search starts
  // in that file's folder: "/d/part.prt" may become "/d/part" plus the matching rule.
  char* again = drcpFileCreateSourceName(recipe, result ? result : plain, nullptr, nullptr, nullptr);
  dpgMonitorPrint(drcpMonitorIndex, 0x10, "drcpFileFindSourceFile %s%s - trying [%s]\n", result ? "found " : "failed",
                  result ? result : "", again);
  if (strstr(again, ":RpExt:")) {
    bool ignored = false;
    // The first result is replaced only by a real hit; if no version matches, the plain file
    // stands.
    if (char* newer = SRC_Find(recipe, again, reference, &ignored)) {
      free(result);
      result = newer;
    }
  }
  free(again);
  free(plain);
  return result;
}

char* drcpFileCreateSourceName(const drcpRecipe* recipe, const char* name, const char* workspace, const char* part,
                               const char* form) {
  std::string cut = name;
  std::string rule;
  SRC_EachNumbered(recipe, "rpext", "r", true, [&](const char* text) {
    dpgMonitorPrint(drcpMonitorIndex, 0x20, "drcpFileCreateSourceName matching [%s] with [%s]\n", name, text);
    int at = SRC_RuleCut(text, name);
    if (at < 0) return false;
    dpgMonitorPrint(drcpMonitorIndex, 0x20, "drcpFileCreateSourceName matched\n");
    cut.resize(static_cast<size_t>(at));
    rule = text;
    return true;
  });
  // Without a matching rule the name stays whole and null leaves out the pattern: "plain.prt" with
  // form "f" gives "plain.prt:Form:f".
  return dpgSourceNameCompose(cut.c_str(), rule.empty() ? nullptr : rule.c_str(), workspace, part, form);
}

char* drcpFileRemoveExtension(const drcpRecipe* recipe, const char* name) {
  char* copy = dpgStrdup(name);
  SRC_EachNumbered(recipe, "rmext", "r", true, [&](const char* text) {
    int at = SRC_RuleCut(text, copy);
    if (at < 0) return false;
    // The walk stops after one cut, so a single rule applies: "abc.ol.gz" with "\.gz$" is cut at 6
    // to "abc.ol", and a later rule for ".ol" is not tried.
    copy[at] = 0;
    return true;
  });
  return copy;
}

const char* drcpFileSourceRelativeName(const drcpRecipe* recipe, const char* path) {
  const char* result = nullptr;
  SRC_EachNumbered(recipe, "srcPath", "", false, [&](const char* text) {
    std::string entry = text;
    // Dropping the dots of a tree entry leaves its slash: "/data/..." compares as "/data/".
    if (entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "...") == 0) entry.resize(entry.size() - 3);
    if (entry.empty() || strncmp(path, entry.c_str(), entry.size()) != 0) return false;
    // The prefix must end at a folder boundary, so "/data" does not claim "/database/x". The first
    // entry that fits wins, even if a later one is longer.
    if (entry.back() == '/') result = path + entry.size();
    else if (path[entry.size()] == '/') result = path + entry.size() + 1;
    return result != nullptr;
  });
  return result;
}
