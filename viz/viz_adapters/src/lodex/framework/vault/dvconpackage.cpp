// dvconpackage.cpp: package export (dvconpackage.h).
#include "viz/viz_adapters/src/lodex/framework/vault/dvconpackage.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgdir.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/pkg/dpgzip.h"

namespace {

// Turns a package's name list into a zip: the list is read, a manifest is written beside the
// gathered files, and the names to pack go to the zip filter. dvconPackageExport runs these steps
// in that order, because the manifest must lie in the folder before the folder is zipped. Plain
// lists end at their first null, while updated lists hold null-ended groups and end at two nulls
// in a row, so each kind has its own walk and its own free function.
char** PKG_ListFrom(const std::vector<std::string>& names) {
  char** list = static_cast<char**>(dpgCalloc(names.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < names.size(); ++i) list[i] = dpgStrdup(names[i].c_str());
  return list;
}

// The entries' names are written as they are, so that a name with '<' or
// '&' does not break the manifest.
std::string PKG_Escaped(const char* text) {
  // A single pass over the input, so the '&' of an inserted entity is not escaped again. Quotes
  // are replaced because names also go into a double-quoted attribute.
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

}  // namespace

// The walk ends at the first null, so an updated list must not be freed here: everything after its
// first group would leak.
void dvconListFree(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) free(*p);
  free(list);
}

// One null only ends a group. For a, null, b, null, null, null the walk frees a, passes the null
// (free ignores it), frees b and stops at the fourth slot.
void dvconUpdatedListFree(char** list) {
  if (!list) return;
  for (char** p = list; p[0] || p[1]; ++p) free(*p);
  free(list);
}

int dvconPkgSyncRead(const char* name, char*** list, int* count) {
  *list = nullptr;
  *count = 0;
  size_t size = 0;
  char* text = dpgFileReadAll(name, 0, &size);
  if (!text) return dpgError(13009, 1, "Failed to read package list \"%s\"\n", name);
  std::vector<std::string> names;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\0') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines, and lines of just a carriage return, give no entry.
      if (!line.empty()) names.push_back(line);
      line.clear();
    } else if (line.size() < 255) {
      // Longer lines are cut, not split: one of 300 characters gives an entry of its first 255.
      line += c;
    }
  }
  free(text);
  dpgMonitorPrint(dvconMonitorIndex, 0x1, "List of files in pkgsync :\n");
  for (const std::string& n : names) dpgMonitorPrint(dvconMonitorIndex, 0x1, "%s\n", n.c_str());
  *list = PKG_ListFrom(names);
  *count = static_cast<int>(names.size());
  return 0;
}

int dvconUpdatedListCreate(char** list, int count, char*** out) {
  *out = nullptr;
  if (!list || count < 0) {
    dpgWarning(1, "Failed to create list of Updated files for Package export.\n");
    return -1;
  }
  // Two slots per entry, its name and the null that ends its group, plus two spare nulls. Two
  // entries take six slots; a reader that has stepped past the last group can still look at two
  // slots and find both null. The zero fill supplies the nulls.
  char** updated = static_cast<char**>(dpgCalloc(2 * static_cast<size_t>(count) + 2, sizeof(char*)));
  for (int i = 0; i < count; ++i) updated[2 * i] = dpgStrdup(list[i]);
  *out = updated;
  return 0;
}

int dvconManifestWrite(char** list, int count, char** updated, FILE* file) {
  if (!list || !updated || !file) {
    if (file) fclose(file);
    return dpgError(13036, 1, "Failed to manifest file to zip for vaultry Package export.\n");
  }
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SynchedContents>\n";
  // Groups are matched to entries by position alone, so both lists must be in the same order.
  char** group = updated;
  for (int i = 0; i < count; ++i) {
    text += "   <contentHolder name=\"" + PKG_Escaped(list[i]) + "\">\n";
    // Each entry has its group; a list that ran out gives empty holders.
    if (group[0] || group[1]) {
      for (; *group; ++group) text += "      <contentItem>" + PKG_Escaped(*group) + "</contentItem>\n";
      // Steps over the null that ended this group, onto the first item of the next.
      ++group;
    }
    text += "   </contentHolder>\n";
  }
  text += "</SynchedContents>\n";
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  // The close comes first in the condition so that it also happens after a short write; its result
  // counts because buffered data may only reach the disk here.
  if (fclose(file) != 0 || !written)
    return dpgError(13036, 1, "Failed to manifest file to zip for vaultry Package export.\n");
  return 0;
}

int dvconZipListCreate(char** list, char** updated, const char* manifest, char*** out, int count, int* outCount) {
  *out = nullptr;
  *outCount = 0;
  if (!list || !updated || !manifest)
    return dpgError(13036, 1, "Failed to create list of files to zip for vaultry Package export.\n");
  std::vector<std::string> names;
  // A null between two groups is passed over, not taken as the end. A name may appear both as an
  // item and as an entry; that does no harm, as the zip filter only asks whether a name is in the
  // list.
  for (char** p = updated; p[0] || p[1]; ++p)
    if (*p && **p) names.push_back(*p);
  for (int i = 0; i < count; ++i) names.push_back(list[i]);
  names.push_back(manifest);
  *out = PKG_ListFrom(names);
  *outCount = static_cast<int>(names.size());
  return 0;
}

void dvconPkgSyncCopy(const char* from, const char* to, const char* excluded) {
  char** entries = nullptr;
  const int n = dpgDirList((std::string(from) + "/").c_str(), &entries);
  if (n < 0) {
    dpgWarning(1, "Failed to get list of files synchronised for package sync.\n");
    return;
  }
  for (int i = 0; i < n; ++i) {
    const char* name = entries[i];
    const std::string source = std::string(from) + "/" + name, target = std::string(to) + "/" + name;
    // Folders are listed with a '/' at the end; only files are copied.
    const size_t length = strlen(name);
    if ((excluded && strcmp(name, excluded) == 0) || (length > 0 && name[length - 1] == '/')) continue;
    // One file that cannot be copied does not stop the others.
    if (dpgFileUpdate(target.c_str(), source.c_str()) != 0)
      dpgWarning(1, "Failed to copy generated file from \"%s\" to \"%s\" for package sync.\n", source.c_str(),
                 target.c_str());
  }
  for (int i = 0; i < n; ++i) free(entries[i]);
  free(entries);
}

int dvconPackageExport(const char* outputPath, const char* sourceOutputPath, char** updated, const char* zipName) {
  char** list = nullptr;
  int count = 0;
  if (dvconPkgSyncRead((std::string(outputPath) + "/pkgsync").c_str(), &list, &count) < 0) return -1;
  const char* manifestName = "hnoa_manifest.xml";
  const std::string manifest = std::string(sourceOutputPath) + "/" + manifestName;
  char** own = nullptr;
  // `own` stays null when the caller brought a list, so the free below never touches the caller's.
  // If building fails, `updated` stays null and dvconManifestWrite reports it.
  if (!updated && dvconUpdatedListCreate(list, count, &own) == 0) updated = own;
  int result = -1;
  char** zipList = nullptr;
  int zipCount = 0;
  if (FILE* file = fopen(manifest.c_str(), "wb"); !file) {
    // dvconManifestWrite closes the file on every path, so it is not closed here.
    dpgError(13009, 1, "Failed to create manifest file for vaultry Package export.\n");
  } else if (dvconManifestWrite(list, count, updated, file) == 0 &&
             dvconZipListCreate(list, updated, manifestName, &zipList, count, &zipCount) == 0) {
    result = dpgZipFolderFiltered(sourceOutputPath, zipName, zipList, zipCount);
  }
  // Any of these may still be null after an early failure; the free functions accept that.
  dvconListFree(zipList);
  dvconUpdatedListFree(own);
  dvconListFree(list);
  return result;
}
