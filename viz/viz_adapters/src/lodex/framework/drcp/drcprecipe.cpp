// drcprecipe.cpp: opening, overlaying and reading recipes.
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"

#include <locale.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// One value to be laid over the recipe files: a path of node names ending in the key, and its
// text. Both are copies, so the caller's strings need not outlive the call.
struct RCP_Global {
  std::string path, text;
};
// Kept in the order of setting and applied in that order to every recipe opened until
// drcpGlobalClear. Recipes already open are not touched by later changes.
std::vector<RCP_Global> rcpGlobals;
// Empty means that no mode overlay is read.
std::string rcpOutputMode;

std::string RCP_Upper(const char* text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

bool RCP_IsFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts as a file, while a folder does
  // not.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// `name` inside `folder` when the file exists there and its real path stays
// inside the folder's real path (no "..", no symbolic link leading out);
// else the empty text.
std::string RCP_ConfinedFile(const std::string& folder, const std::string& name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  // realpath resolves links and ".." and returns null for a path that does not exist, so a missing
  // file ends as the empty text.
  char* realFolder = realpath(folder.c_str(), nullptr);
  char* realFile = realpath(joined.c_str(), nullptr);
  bool inside = false;
  if (realFolder && realFile) {
    std::string prefix = realFolder;
    // The closing slash keeps a sibling folder from passing as the folder itself: without it
    // "/a/recipes/x" would begin with "/a/recipe".
    if (prefix.back() != '/') prefix += '/';
    inside = strncmp(realFile, prefix.c_str(), prefix.size()) == 0 && RCP_IsFile(realFile);
  }
  free(realFolder);
  free(realFile);
  // The joined path is returned, not the resolved one, so messages show the path as it was put
  // together.
  return inside ? joined : std::string();
}

// Null when the key is missing. Callers do not free the text, and they fetch it again after each
// overlay.
const char* RCP_RootText(dregNode* root, const char* name) {
  const char* text = nullptr;
  return dregNodeGetValue(root, name, &text) ? text : nullptr;
}

// atoi reads only the leading number, so "5" and "5.2" pass and "50" does not. Null and empty
// texts fail.
bool RCP_VersionIsFive(const char* text) { return text && *text && atoi(text) == 5; }

// Reads the adapter keys that make the filter and split nodes.
void RCP_ReadNodeFlags(drcpRecipe* recipe) {
  // The adapter may be missing; drcpNodeGetInt then gets a null node and answers with its
  // fallback, 0.
  recipe->adapter = dregNodeGetCreateChildFromName(recipe->root, "adapter", 0);
  recipe->addFilter = drcpNodeGetInt(recipe->adapter, "addFilter", 0) != 0;
  recipe->addSplit = drcpNodeGetInt(recipe->adapter, "addSplit", 0) != 0;
  // The flag doubles as the create argument, so both flags have to be read before this point.
  recipe->filter = dregNodeGetCreateChildFromName(recipe->root, "filter", recipe->addFilter);
  recipe->split = dregNodeGetCreateChildFromName(recipe->root, "split", recipe->addSplit);
}

// Closes the half-read tree on the error paths of drcpRecipeOpen, which ignores the 0 and returns
// null itself.
int RCP_Fail(dregNode* root) {
  dregClose(root);
  return 0;
}

}  // namespace

// Only queues the value. drcpRecipeOpen writes it into the tree after the last overlay, so it
// overrides all files read there.
void drcpGlobalSetValue(const char* path, const char* text) {
  drcpInit();
  dpgMonitorPrint(drcpMonitorIndex, 0x02, "drcpGlobalSetValue adding [%s] [%s]\n", path, text ? text : "");
  rcpGlobals.push_back({path ? path : "", text ? text : ""});
}

void drcpGlobalClear() { rcpGlobals.clear(); }

// Null or an empty text switches the mode off. The mode becomes part of both the overlay's file
// name and the "file" value expected inside it.
void drcpSetOutputMode(const char* mode) { rcpOutputMode = mode ? mode : ""; }

// Builds one tree in layers: the default recipe, the mode overlay, the user overlay, then the
// queued global values. Each file is checked right after it is read, through its "file" and "ver"
// keys. Any failure reports an error, closes the tree and returns null. On success the caller owns
// the recipe and ends it with drcpRecipeClose.
drcpRecipe* drcpRecipeOpen(const char* programName, const char* userOverlay) {
  drcpInit();
  const std::string name = programName ? programName : "";
  std::string dir;
  // For a program called prog this is HNVIEW_PROG_RECIPE. It names the recipe folder itself, while
  // the HOME variables below name the folder above "recipe".
  const std::string dirVariable = "HNVIEW_" + RCP_Upper(name.c_str()) + "_RECIPE";
  if (const char* v = getenv(dirVariable.c_str()); v && *v) {
    dir = v;
    for (char& c : dir)
      if (c == '\\') c = '/';
    if (dir.back() != '/') dir += '/';
  } else {
    // The installation root of this program, else of the library.
    std::string rootVariable = "HNVIEW_" + RCP_Upper(name.c_str()) + "_HOME";
    const char* root = getenv(rootVariable.c_str());
    // An empty variable counts as unset, which also keeps dir.back() below valid.
    if (!root || !*root) root = getenv("HNVIEW_HOME");
    if (!root || !*root) {
      dpgError(10000, 1, "Failed to load default recipe - $HNVIEW_HOME has not been set\n");
      return nullptr;
    }
    dir = root;
    for (char& c : dir)
      if (c == '\\') c = '/';
    if (dir.back() == '/') dir.pop_back();
    dir += "/recipe/";
  }

  std::string path = dir + name + ".hnr";
  dpgMonitorPrint(drcpMonitorIndex, 0x01, "Opening default recipe [%s]\n", path.c_str());
  // The null first argument starts a new tree; the overlays below pass `root` to be read into the
  // same one.
  dregNode* root = dregOpen(nullptr, path.c_str());
  if (!root) {
    dpgError(10001, 1, "Failed to load \"%s\" default recipe file [%s]\n", name.c_str(), path.c_str());
    return nullptr;
  }
  const char* file = RCP_RootText(root, "file");
  if (!file || name + "-hnr" != file || !RCP_VersionIsFive(RCP_RootText(root, "ver"))) {
    dpgError(10002, 1, "Incompatible \"%s\" default recipe [%s]\nPlease re-install\n", name.c_str(),
             path.c_str());
    RCP_Fail(root);
    return nullptr;
  }
  std::string lastRead = path;

  if (!rcpOutputMode.empty()) {
    const std::string& mode = rcpOutputMode;
    // The last dot is always the one of the ".hnr" added above, so dots in folder names do no
    // harm. "/r/prog.hnr" with mode "x" becomes "/r/prog_x.rcp".
    std::string modePath = path.substr(0, path.rfind('.')) + "_" + mode + ".rcp";
    dpgMonitorPrint(drcpMonitorIndex, 0x01, "Opening %s recipe [%s]\n", mode.c_str(), modePath.c_str());
    // Blanks the key first, so the value checked afterwards must come from the overlay and not
    // from the default recipe. "ver" is left alone here, so a mode overlay without one passes with
    // the version already read.
    dregNodeAddValue(root, "file", "");
    if (!dregOpen(root, modePath.c_str())) {
      dpgError(10003, 1, "Failed to load \"%s\" %s overlay recipe file [%s]\n", name.c_str(), mode.c_str(),
               modePath.c_str());
      RCP_Fail(root);
      return nullptr;
    }
    file = RCP_RootText(root, "file");
    if (!file || name + "-" + mode + "-rcp" != file || !RCP_VersionIsFive(RCP_RootText(root, "ver"))) {
      dpgError(10004, 1, "Incompatible \"%s\" %s recipe [%s]\nPlease re-install\n", name.c_str(), mode.c_str(),
               modePath.c_str());
      RCP_Fail(root);
      return nullptr;
    }
    lastRead = modePath;
  }

  if (userOverlay) {
    dpgMonitorPrint(drcpMonitorIndex, 0x01, "Opening user overlay recipe [%s]\n", userOverlay);
    std::string overlay = userOverlay;
    // The name is tried as a path first and only then looked up in the recipe folder, where it may
    // not lead outside.
    if (!RCP_IsFile(overlay)) overlay = RCP_ConfinedFile(dir, userOverlay);
    if (overlay.empty()) {
      dpgError(10005, 1, "Failed to locate recipe file [%s]\n", userOverlay);
      RCP_Fail(root);
      return nullptr;
    }
    // Here both keys are blanked, so a user overlay has to bring its own "file" and "ver".
    dregNodeAddValue(root, "ver", "");
    dregNodeAddValue(root, "file", "");
    if (!dregOpen(root, overlay.c_str())) {
      dpgError(10006, 1, "Failed to load recipe file [%s]\n", overlay.c_str());
      RCP_Fail(root);
      return nullptr;
    }
    file = RCP_RootText(root, "file");
    const char* ver = RCP_RootText(root, "ver");
    if (!file || !*file || !ver || !*ver) {
      dpgError(10007, 1, "[%s] does not appear to be a recipe file\n", overlay.c_str());
      RCP_Fail(root);
      return nullptr;
    }
    // A version starting with '*' fits any version, just as "*-rcp" below fits any program.
    if (ver[0] != '*' && !RCP_VersionIsFive(ver)) {
      dpgError(10008, 1, "Recipe file [%s] is out of date\nPlease use varnel to up date\n", overlay.c_str());
      RCP_Fail(root);
      return nullptr;
    }
    if (name + "-rcp" != file && name + "-hnr" != file && strcmp(file, "*-rcp") != 0) {
      dpgError(10009, 1, "Recipe file [%s] does not appear to be for \"%s\"\n", overlay.c_str(), name.c_str());
      RCP_Fail(root);
      return nullptr;
    }
    lastRead = overlay;
  }

  // Allocated only after all checks have passed, so the error paths above have just the tree to
  // close. The zeroed memory leaves `overlay` at 0.
  drcpRecipe* recipe = static_cast<drcpRecipe*>(dpgCalloc(1, sizeof(drcpRecipe)));
  recipe->root = root;
  // This is the last file read: the user overlay if given, else the mode overlay, else the default
  // recipe.
  recipe->path = dpgFileNameCorrect(lastRead.c_str());
  recipe->programName = dpgStrdup(name.c_str());
  // Must run before the flags are read, so that a global value such as "adapter/addFilter" still
  // decides whether the filter node is made.
  for (const RCP_Global& g : rcpGlobals) drcpNodeSetPathValue(root, g.path.c_str(), g.text.c_str());
  RCP_ReadNodeFlags(recipe);
  return recipe;
}

// Returns 1 when an overlay was applied, 0 when there is none to read and -1 when it cannot be
// opened; a failed check returns what dpgError gives.
int drcpRecipeOpenSourceOverlay(drcpRecipe* recipe, const char* directory) {
  const char* name = drcpNodeGetString(recipe->adapter, "overlayFileName", "hnview_overlay_recipe.rcp");
  // A missing key selects the default name, but a key set to nothing turns the source overlay off.
  if (!*name) return 0;
  std::string path = RCP_ConfinedFile(directory ? directory : ".", name);
  if (path.empty()) return 0;
  dpgMonitorPrint(drcpMonitorIndex, 0x01, "Opening source overlay recipe [%s]\n", path.c_str());
  // Only "file" is blanked, so an overlay without "ver" is judged by the version already in the
  // tree.
  dregNodeAddValue(recipe->root, "file", "");
  if (!dregOpen(recipe->root, path.c_str())) return -1;
  const char* file = RCP_RootText(recipe->root, "file");
  if (!file || (std::string(recipe->programName) + "-rcp" != file && strcmp(file, "*-rcp") != 0))
    return dpgError(10010, 1, "[%s] does not appear to be an overlay recipe file for \"%s\"\n", path.c_str(),
                    recipe->programName);
  const char* ver = RCP_RootText(recipe->root, "ver");
  if (!ver || (ver[0] != '*' && !RCP_VersionIsFive(ver)))
    return dpgError(10011, 1, "Overlay recipe file [%s] is out of date\nPlease use varnel to up date\n",
                    path.c_str());
  recipe->overlay = 1;
  // The overlay may have changed addFilter or addSplit, so the flags and nodes are read again.
  RCP_ReadNodeFlags(recipe);
  return 1;
}

// The node pointers are looked up afresh in the copied tree; taken over from `recipe` they would
// point into the other tree and dangle once that one is closed. Global values are not applied
// again, as the tree already holds them.
drcpRecipe* drcpRecipeCopy(const drcpRecipe* recipe) {
  drcpRecipe* copy = static_cast<drcpRecipe*>(dpgCalloc(1, sizeof(drcpRecipe)));
  copy->root = dregCopy(recipe->root);
  copy->path = dpgStrdup(recipe->path);
  copy->programName = dpgStrdup(recipe->programName);
  copy->adapter = dregNodeGetCreateChildFromName(copy->root, "adapter", 0);
  if (recipe->filter) copy->filter = dregNodeGetCreateChildFromName(copy->root, "filter", 0);
  if (recipe->split) copy->split = dregNodeGetCreateChildFromName(copy->root, "split", 0);
  copy->overlay = recipe->overlay;
  copy->addFilter = recipe->addFilter;
  copy->addSplit = recipe->addSplit;
  return copy;
}

// Accepts null. The adapter, filter and split nodes belong to the tree and go with it, so they are
// not freed one by one.
void drcpRecipeClose(drcpRecipe* recipe) {
  if (!recipe) return;
  dregClose(recipe->root);
  free(recipe->path);
  free(recipe->programName);
  free(recipe);
}

// The fallback is for a missing node or key. A key that is there without a value gives "", which
// lets callers tell "not set" from "set to nothing".
const char* drcpNodeGetString(dregNode* node, const char* key, const char* fallback) {
  if (!node) return fallback;
  const char* text = nullptr;
  if (!dregNodeGetValue(node, key, &text)) return fallback;
  return text ? text : "";
}

// An empty value counts as missing. Otherwise the leading decimal number is taken: "12abc" gives
// 12, "010" gives 10, and "abc" gives 0, not the fallback.
int drcpNodeGetInt(dregNode* node, const char* key, int fallback) {
  const char* text = drcpNodeGetString(node, key, nullptr);
  if (!text || !*text) return fallback;
  return static_cast<int>(strtol(text, nullptr, 10));
}

double drcpNodeGetFloat(dregNode* node, const char* key, double fallback) {
  const char* text = drcpNodeGetString(node, key, nullptr);
  if (!text || !*text) return fallback;
  // Recipes write numbers with a decimal point whatever the locale.
  char* end = nullptr;
  // Under a locale with a decimal comma, plain strtod would read "0.5" as 0. It is used only if
  // the "C" locale cannot be made.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  double value = c ? strtod_l(text, &end, c) : strtod(text, &end);
  if (c) freelocale(c);
  return value;
}

// The part after the last slash is the key and the part before it names the nodes, which are
// created if missing. "adapter/attrFlag/x" sets x in the node adapter/attrFlag; without a slash
// the key goes straight into `node`.
void drcpNodeSetPathValue(dregNode* node, const char* path, const char* text) {
  const char* slash = strrchr(path, '/');
  if (!slash) {
    dregNodeAddValue(node, path, text);
    return;
  }
  std::string nodes(path, slash);
  dregNode* target = dregNodeGetCreateChildFromName(node, nodes.c_str(), 1);
  if (target) dregNodeAddValue(target, slash + 1, text);
}

// `table` is a child of the adapter node. A missing adapter, table or attribute each ends in 0,
// because drcpNodeGetInt accepts a null node.
static int RCP_AttrValue(const drcpRecipe* recipe, const char* table, const char* attribute) {
  dregNode* node = recipe->adapter ? dregNodeGetCreateChildFromName(recipe->adapter, table, 0) : nullptr;
  return drcpNodeGetInt(node, attribute, 0);
}

int drcpAttrFlag(const drcpRecipe* recipe, const char* attribute) {
  return RCP_AttrValue(recipe, "attrFlag", attribute);
}

int drcpAttrIcon(const drcpRecipe* recipe, const char* attribute) {
  return RCP_AttrValue(recipe, "attrIcon", attribute);
}

// Gives metres per unit, or -1 when "funit" is missing or unknown. Names are compared exactly, so
// "MM" gives -1.
double drcpRecipeGetUnit(const drcpRecipe* recipe) {
  static const struct {
    const char* name;
    double metres;
  } kUnits[] = {{"mm", 0.001}, {"cm", 0.01}, {"m", 1.0}, {"km", 1000.0}, {"in", 0.0254}, {"ft", 0.3048}, {"yd", 0.9144}};
  const char* unit = drcpNodeGetString(recipe->adapter, "funit", nullptr);
  if (!unit) return -1;
  for (const auto& u : kUnits)
    if (strcmp(unit, u.name) == 0) return u.metres;
  // This value hands the choice to the environment: the variable only has to be set for the system
  // unit to count, else one metre is used.
  if (strcmp(unit, "HNVIEW_UNIT") == 0)
    return getenv("HNVIEW_UNIT") ? static_cast<double>(dpgSystemUnit.metresPerUnit) : 1.0;
  return -1;
}

// The system set comes first because installing it disturbs the data set for a moment. The
// "charSet" entry comes last and stays selected as the data set; without it the data set remains
// as it was.
void drcpRecipeApplyCharSets(const drcpRecipe* recipe) {
  const char* system = drcpNodeGetString(recipe->adapter, "systemCharSet", nullptr);
  if (system && *system) {
    // Installing selects the set as the data set; the system set takes it
    // and the data set goes back to what it was.
    int data = dpgLanguages.dataCharSet;
    dpgInstallCharSet(system);
    dpgLanguages.systemCharSet = dpgLanguages.dataCharSet;
    dpgLanguages.dataCharSet = data;
  }
  const char* language = drcpNodeGetString(recipe->adapter, "language", nullptr);
  // A missing or empty language still sets language 0, so an earlier setting does not carry over.
  dpgSetLanguage(language && *language ? dpgLanguageFromText(language) : 0);
  const char* charSet = drcpNodeGetString(recipe->adapter, "charSet", nullptr);
  if (charSet && *charSet) dpgInstallCharSet(charSet);
}
