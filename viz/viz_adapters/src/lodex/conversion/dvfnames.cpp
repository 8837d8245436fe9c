// dvfnames.cpp: output folders and output names (dvfnames.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

dregNode* Adapter(const dvfFile* conversion) {
  return conversion && conversion->recipe ? conversion->recipe->adapter : nullptr;
}

int Key(const dvfFile* conversion, const char* key, int fallback) {
  return drcpNodeGetInt(Adapter(conversion), key, fallback);
}

// Takes ownership: the text is copied and freed, so the argument must come from malloc and not be
// used afterwards. Null becomes an empty string, which callers can't tell from an empty text.
std::string Take(char* text) {
  std::string out = text ? text : "";
  free(text);
  return out;
}

char* Dup(const std::string& text) { return dpgStrdup(text.c_str()); }

// The removable extension of the recipe cut from a name (unchanged without
// a recipe).
std::string WithoutExtension(const dvfFile* conversion, const std::string& name) {
  if (!conversion || !conversion->recipe) return name;
  return Take(drcpFileRemoveExtension(conversion->recipe, name.c_str()));
}

std::string FileName(const char* path) { return dpgFileNameStripDirectory(path); }

// The folder element before the file name of a path with a '/' that is not
// its first character; empty otherwise.
std::string HolderFolder(const char* path) {
  // Gives only the last folder: "/a/sub/wheel.prt" and "sub/wheel.prt" both yield "sub", while
  // "wheel.prt" and "/wheel.prt" yield nothing.
  const char* last = std::strrchr(path, '/');
  if (!last || last == path) return "";
  const char* start = last;
  while (start > path && start[-1] != '/') --start;
  return std::string(start, last - start);
}

bool Corvale() { return dvconAdapter.conversionMode == 2; }

// The conversion a merge child names and places its outputs after: the
// model it is merged into goes out under that file's names, in its folders.
dvfFile* Parent(const dvfFile* conversion) {
  // The comparison keeps the parent file from counting as its own child; for it, as for a
  // conversion with no parent, the result is null and the caller goes on with the conversion's own
  // settings.
  dvfFile* parent = dvconGetParentFile();
  return parent != conversion ? parent : nullptr;
}

char* DupOrNull(const char* text) { return text ? dpgStrdup(text) : nullptr; }

}  // namespace

char* dvfRepositoryIncomingPath(const char* path, const char* database, const char* project) {
  // Checks run from the outermost folder inwards, so the message names the first level that is
  // missing. The code after each check relies on dpgFatal not returning: a null database or
  // project would otherwise reach the string concatenation.
  auto need = [](const std::string& folder, const char* what) {
    if (!dpgFileExists(folder.c_str())) dpgFatal("Failed to initialise output Repository - bad %s\n", what);
  };
  if (!path || !*path) dpgFatal("Failed to initialise output Repository - bad %s\n", "path");
  need(path, "path");
  if (!database || !*database) dpgFatal("Failed to initialise output Repository - bad %s\n", "database");
  const std::string db = std::string(path) + "/" + database;
  need(db, "database");
  if (!project || !*project) dpgFatal("Failed to initialise output Repository - bad %s\n", "project");
  const std::string folder = db + "/" + project;
  need(folder, "project");
  need(folder + "/Storage", "storage");
  need(folder + "/Incoming", "incoming");
  return Dup(folder + "/Incoming");
}

char* dvfSourceRelativeFolder(const char* sourcePath, const dvfFile* conversion, const char* outputFolder) {
  if (!sourcePath || !conversion || !conversion->recipe) return nullptr;
  const char* relative = drcpFileSourceRelativeName(conversion->recipe, sourcePath);
  if (!relative || !*relative) return nullptr;
  const char* last = std::strrchr(relative, '/');
  if (!last) return nullptr;
  // Only the part before the last '/' is kept, then leading slashes go: "/parts/sub/wheel.prt"
  // gives "parts/sub", and "/wheel.prt" gives an empty folder and so null.
  std::string folder(relative, last - relative);
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  if (folder.empty()) return nullptr;
  // Keeps the folder from appearing twice when the output folder already mirrors the source's.
  // Slashes at both ends of its relative name are dropped first, so "/parts/sub/" equals
  // "parts/sub".
  if (outputFolder) {
    const char* own = drcpFileSourceRelativeName(conversion->recipe, outputFolder);
    if (own) {
      std::string ownText = own;
      while (!ownText.empty() && ownText.front() == '/') ownText.erase(0, 1);
      while (!ownText.empty() && ownText.back() == '/') ownText.pop_back();
      if (ownText == folder) return nullptr;
    }
  }
  return Dup(folder);
}

uint8_t dvfFileGetOutputPath(const dvfFile* conversion, const char* repositoryText, const char* sourcePath,
                             char** folderOut, char** versionOut, char** descriptionOut) {
  // Cleared before any branch, since a plain folder, or a recipe with empty version and
  // description, never sets them.
  if (versionOut) *versionOut = nullptr;
  if (descriptionOut) *descriptionOut = nullptr;
  if (const dvfFile* parent = Parent(conversion)) {
    *folderOut = DupOrNull(parent->outputFolder);
    if (versionOut) *versionOut = DupOrNull(parent->repositoryVersion);
    if (descriptionOut) *descriptionOut = DupOrNull(parent->repositoryDescription);
    return parent->repository;
  }
  dregNode* adapter = Adapter(conversion);
  std::string folder;
  // The job's text outranks the recipe. After it come the recipe's repository, "outPath", the
  // source's folder and finally the current folder; a repository returns at once, so the source
  // folder extensions further down apply to plain folders only.
  if (repositoryText && *repositoryText) {
    char *name = nullptr, *database = nullptr, *project = nullptr, *version = nullptr, *description = nullptr;
    const int split = dpgRepositoryNameSplit(repositoryText, &name, &database, &project, &version, &description);
    if (split < 0) dpgFatal("Invalid command-line repository path given [%s]\n", repositoryText);
    // The split result decides the case: negative is fatal, 1 is a repository, and anything else
    // means the text is an ordinary folder path, used whole.
    if (split == 1) {
      char* incoming = dvfRepositoryIncomingPath(name, database, project);
      *folderOut = dpgFileNameCorrect(incoming);
      free(incoming);
      free(name), free(database), free(project);
      // Ownership of version and description passes to the caller when it asked for them;
      // otherwise they are freed here, like the other split parts.
      if (versionOut) *versionOut = version; else free(version);
      if (descriptionOut) *descriptionOut = description; else free(description);
      return 1;
    }
    free(name), free(database), free(project), free(version), free(description);
    folder = repositoryText;
  } else if (drcpNodeGetInt(adapter, "repositoryUse", 0)) {
    char* incoming = dvfRepositoryIncomingPath(drcpNodeGetString(adapter, "repositoryPath", nullptr),
                                               drcpNodeGetString(adapter, "repositoryDB", nullptr),
                                               drcpNodeGetString(adapter, "repositoryProject", nullptr));
    *folderOut = dpgFileNameCorrect(incoming);
    free(incoming);
    const char* version = drcpNodeGetString(adapter, "repositoryVersion", nullptr);
    const char* description = drcpNodeGetString(adapter, "repositoryDescription", nullptr);
    if (versionOut && version && *version) *versionOut = dpgStrdup(version);
    if (descriptionOut && description && *description) *descriptionOut = dpgStrdup(description);
    return 1;
  } else {
    const char* outPath = drcpNodeGetString(adapter, "outPath", nullptr);
    if (outPath && *outPath) {
      folder = outPath;
    } else if (drcpNodeGetInt(adapter, "outPathSetToSource", 0) && sourcePath) {
      const char* name = dpgFileNameStripDirectory(sourcePath);
      // A bare file name has no folder to cut off and gives "."; "/a/b/wheel.prt" gives "/a/b/",
      // with its final slash still on until dpgFileNameCorrect gets it.
      folder = name == sourcePath ? "." : std::string(sourcePath, name - sourcePath);
    } else {
      folder = ".";
    }
  }
  folder = Take(dpgFileNameCorrect(folder.c_str()));
  const bool single = drcpNodeGetInt(adapter, "outPathAddSingleSource", 0) != 0;
  bool holder = single;
  if (drcpNodeGetInt(adapter, "outPathAddSource", 0)) {
    // No output folder is passed for comparison, because that folder is still being built here.
    if (char* relative = dvfSourceRelativeFolder(sourcePath, conversion, nullptr)) {
      folder = Take(dpgFileNameJoin(folder.c_str(), relative, nullptr));
      free(relative);
    } else {
      // A source without a usable relative folder falls back to the name of the folder holding it,
      // as if "outPathAddSingleSource" were set.
      holder = true;
    }
  }
  if (holder && sourcePath) {
    const std::string name = HolderFolder(sourcePath);
    if (!name.empty()) folder = Take(dpgFileNameJoin(folder.c_str(), name.c_str(), nullptr));
  }
  *folderOut = Dup(folder);
  return 0;
}

// The elements of an assembly name, each followed by its separator; the
// last separator is dropped when they are joined.
//
// With "edNameAddSource" and a source below a search folder, the relative
// folder comes first; the file name then follows it, joined by '_' with
// "edNameAddOutName" set (parts/sub_wheel) and by '/' with it clear
// (parts/sub/wheel): both keep the file's own name, so that two sources of
// one folder never share an output name. "edNameAddSingleSource" does the
// same with the folder that holds the source.
char* dvfFileBuildEdName(const dvfFile* conversion, const char* sourcePath, const char* part, const char* form,
                         const char* fixedName, const char* outputFolder) {
  // A fixed name skips all the name keys of the recipe; only its removable extension is cut.
  if (fixedName) return Dup(WithoutExtension(conversion, fixedName));
  dregNode* adapter = Adapter(conversion);
  bool single = drcpNodeGetInt(adapter, "edNameAddSingleSource", 0) != 0;
  bool out = drcpNodeGetInt(adapter, "edNameAddOutName", 1) != 0;
  bool addPart = drcpNodeGetInt(adapter, "edNameAddPartName", 0) != 0;
  const bool addForm = drcpNodeGetInt(adapter, "edNameAddFormName", 0) != 0;
  std::vector<std::pair<std::string, char>> elements;
  const bool hasPart = part && *part;
  // Must run right after a folder element was added, since it changes the separator of the last
  // one. Clearing `out` stops the file name from being added again below; `addPart` is cleared
  // without a part because the file name would then stand in for it and repeat.
  auto fileElement = [&](char separatorBefore) {
    // The folder element gets `separatorBefore`, the file name '_'.
    elements.back().second = separatorBefore;
    elements.emplace_back(WithoutExtension(conversion, FileName(sourcePath)), '_');
    out = false;
    if (!hasPart) addPart = false;
  };
  bool placed = false;
  if (drcpNodeGetInt(adapter, "edNameAddSource", 0)) {
    char* relative = dvfSourceRelativeFolder(sourcePath, conversion, outputFolder);
    if (!relative) {
      // With neither the file name nor a part asked for, nothing would tell this source apart, so
      // the holding folder and file name are used instead: "sub/wheel".
      if (!out && !addPart) single = true;
    } else {
      elements.emplace_back(relative, '/');
      // The separator is worked out before the call, while `out` still holds the recipe's setting;
      // fileElement then clears it.
      fileElement(out ? '_' : '/');
      placed = true;
    }
    free(relative);
  }
  // Skipped once the relative folder is in place, as that already ends in the holding folder.
  if (!placed && single && sourcePath) {
    const std::string holder = HolderFolder(sourcePath);
    if (!holder.empty()) {
      elements.emplace_back(holder, '/');
      fileElement(out ? '_' : '/');
    }
  }
  // The file name also replaces a part name that was asked for but is missing. One condition
  // covers both cases, so it is added once even when both hold.
  if (sourcePath && (out || (addPart && !hasPart)))
    elements.emplace_back(WithoutExtension(conversion, FileName(sourcePath)), '_');
  if (addPart && hasPart) elements.emplace_back(WithoutExtension(conversion, part), '_');
  if (addForm && form && *form) elements.emplace_back(form, '_');
  if (elements.empty())
    return Dup(conversion && conversion->name ? conversion->name : "unnamed");
  std::string name;
  // Each separator belongs to the element before it. Relative folder "parts/sub", file "wheel" and
  // part "P1", with the file and part names switched on, join to "parts/sub_wheel_P1".
  for (size_t i = 0; i < elements.size(); ++i) {
    name += elements[i].first;
    if (i + 1 < elements.size()) name += elements[i].second;
  }
  return Dup(name);
}

char* dvfFileOutputSubfolder(const char* outputFolder, const dvfFile* conversion, const char* outputName,
                             uint8_t repository) {
  if (const dvfFile* parent = Parent(conversion)) return DupOrNull(parent->outputSubfolder);
  if (repository) {
    std::string folder = outputFolder ? outputFolder : "";
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // Tries the letters in turn until a temporary name can be made from the output folder plus the
    // letter. Only its last path element is returned, and null when all 26 letters fail.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string stem = folder + letter;
      char* free_ = dpgFileNameCreateTemp(stem.c_str());
      if (!free_) continue;
      std::string name = dpgFileNameStripDirectory(free_);
      free(free_);
      return Dup(name);
    }
    return nullptr;
  }
  if (Key(conversion, "outPathAddOutName", 0) && outputName) return dpgStrdup(outputName);
  return nullptr;
}

bool dvfFileUseTypeFolders(const dvfFile* conversion, uint8_t repository) {
  if (const dvfFile* parent = Parent(conversion)) return parent->typeFolders != 0;
  return !repository && Key(conversion, "outPathAddPellmark", 0) != 0;
}

char* dvfFileBuildShapeName(dvfFile* conversion, const dvfAssembly* node, const char* extension) {
  // Switching to the parent here also switches the counter, name and recipe, so shapes of a merge
  // child continue the parent's numbering instead of repeating its names.
  if (dvfFile* parent = Parent(conversion)) conversion = parent;
  int n = 0;
  if (Key(conversion, "olNameAddCounter", 1)) {
    n = ++conversion->shapeCounter;
    // The first shape goes without a number by default, giving "wheel.ol" and then "wheel_2.ol".
    // The counter has still moved on, so the number 1 is skipped, not reused.
    if (n == 1 && Key(conversion, "olNameNoCounter1", 1)) n = 0;
  }
  std::string assembly;
  if (Key(conversion, "olNameAddAsmName", 0) && node && node->name) {
    const char* converted = dpgCharSetConvert(dpgLanguages.systemCharSet, dpgLanguages.dataCharSet, node->name, nullptr);
    // The unconverted node name is used when the character set conversion gives null.
    assembly = Take(dvfFileFixName(conversion, converted ? converted : node->name));
  }
  std::string name;
  const std::string own = conversion->name ? conversion->name : "";
  // The conversion's name is used even with "olNameAddOutName" off when there is no assembly name,
  // as the counter alone would make a poor file name.
  if (Key(conversion, "olNameAddOutName", 1) || assembly.empty()) {
    if (!(Corvale() && n == 0)) name = own;
    if (!assembly.empty()) name += (name.empty() ? "" : "_") + assembly;
  } else {
    name = assembly;
  }
  if (n) name += "_" + std::to_string(n);
  // In this mode the name built so far becomes a folder holding "_pd". For a conversion "wheel"
  // without assembly names, the first shape, unnumbered, is "_pd.<ext>" and the second
  // "wheel_2/_pd.<ext>".
  if (Corvale()) name += std::string(name.empty() ? "" : "/") + "_pd";
  name += ".";
  name += extension ? extension : "???";
  if (name.size() > DPG_NAME_MAX) name.resize(DPG_NAME_MAX);
  return Dup(name);
}

char* dvfFileBuildNumberedName(dvfFile* conversion, int index, const char* extension) {
  if (dvfFile* parent = Parent(conversion)) conversion = parent;
  std::string name = conversion->name ? conversion->name : "";
  // The two counters run independently of each other and of the shape counter. An index outside 0
  // and 1 moves neither and gives the suffix "_0".
  const int n = index >= 0 && index < 2 ? ++conversion->numberedCounters[index] : 0;
  if (!(n == 1 && Key(conversion, "olNameNoCounter1", 1))) name += "_" + std::to_string(n);
  if (extension) name += std::string(".") + extension;
  if (name.size() > DPG_NAME_MAX) name.resize(DPG_NAME_MAX);
  return Dup(name);
}

bool dvfTextureExtensionAccepted(const char* extension) {
  static const char* const kPellmark[] = {"tga", "vtx", "jpg", "rgba", "rgb", "inta", "int"};
  static const char* const kOther[] = {"tga", "gif", "jpg", "bmp", "dib", "pcx"};
  const bool pellmark = dvconAdapter.conversionMode == 1;
  const char* const* list = pellmark ? kPellmark : kOther;
  // The start index is the last entry of the chosen list, 6 of seven or 5 of six, and must change
  // with the list's length.
  for (int i = pellmark ? 6 : 5; i >= 0; --i)
    if (extension && dpgStringCompareNoCase(list[i], extension) == 0) return true;
  return false;
}

char* dvfTextureFileName(const char* path) {
  char *base = nullptr, *extension = nullptr;
  dpgFileNameSplit(path, nullptr, &base, &extension);
  // The accepted extension keeps its own case: "wood.JPG" stays as it is, while "wood.png" becomes
  // "wood.tga". A missing extension also ends in "tga".
  std::string name = std::string(base ? base : "") + "." +
                     (dvfTextureExtensionAccepted(extension) ? extension : "tga");
  free(base);
  free(extension);
  return Dup(name);
}

char* dvfFileSourceOutputPath(const drcpRecipe* recipe) {
  const char* text = drcpNodeGetString(recipe ? recipe->adapter : nullptr, "sourceOutputPath", nullptr);
  if (!text) return nullptr;
  std::string out;
  for (const char* p = text; *p;) {
    // Only "${" opens a variable; a '$' on its own is copied. With job number 12,
    // "/out/${hnJobNumber}" becomes "/out/12/".
    if (p[0] == '$' && p[1] == '{') {
      const char* close = std::strchr(p + 2, '}');
      if (!close) {
        dpgError(11231, 1, "Badly formatted source output path, missing '}' in \"%s\"\n", text);
        return nullptr;
      }
      const std::string name(p + 2, close - p - 2);
      if (name == "hnJobNumber") {
        out += std::to_string(dvconAdapter.jobNumber);
      } else {
        // An unset variable is an error, but one set to an empty text is accepted and adds
        // nothing.
        const char* value = getenv(name.c_str());
        if (!value) {
          dpgError(11231, 1, "Unknown or unset source output path variable ${%s}\n", name.c_str());
          return nullptr;
        }
        out += value;
      }
      // Scanning resumes after the brace in the recipe text, so a "${" inside an expanded value is
      // not expanded again.
      p = close + 1;
    } else {
      out += *p++;
    }
  }
  if (out.empty()) return nullptr;
  if (out.size() > DPG_NAME_MAX) out.resize(DPG_NAME_MAX);
  // Backslashes are turned before the end is tested, so a path ending in '\' gets no second slash.
  for (char& c : out)
    if (c == '\\') c = '/';
  if (out.back() != '/') out += '/';
  if (dpgFileNameCreatePath(out.c_str(), false) < 0) {
    dpgError(11231, 1, "Failed to create source output path \"%s\"\n", out.c_str());
    return nullptr;
  }
  dpgMonitorPrint(dvfMonitor(), 0x1, "Set source output path to [%s]\n", out.c_str());
  return Dup(out);
}

char* dvfFileOutputPath(const dvfFile* conversion, const char* name) {
  return dpgFileNameOl(conversion->outputFolder, conversion->typeFolders, conversion->outputSubfolder, name,
                       nullptr);
}

char* dvfFileAssemblyOutputPath(const dvfFile* conversion, const char* extension) {
  // The source's output name is the base as it stands; no output folder is joined to it here.
  if (!conversion->source || !conversion->source->outputName) return nullptr;
  return dpgFileNameJoin(nullptr, conversion->source->outputName, extension);
}

char* dvfFileShapeOutputPath(const dvfFile* conversion, dvfAssembly* node, const char* extension) {
  if (!node->shapeName) return nullptr;
  std::string name = node->shapeName;
  const size_t dot = name.rfind('.'), slash = name.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += std::string(".") + extension;
  // The stored name and the returned path come from the same text, so the node names the file
  // about to be written. A later call with another extension replaces it, and the last call
  // decides what the node refers to.
  dvfAssemblySetShapeName(node, name.c_str());
  return dvfFileOutputPath(conversion, name.c_str());
}
