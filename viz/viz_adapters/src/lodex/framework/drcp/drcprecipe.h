// drcprecipe.h: recipes, the layered settings of one conversion.
//
// A recipe is a registry (dreg/dregistry.h) assembled from several recipe
// files read one over another, so a later layer overrides and extends the
// ones before it and nothing is ever removed. The layers, in order:
//   1. the default recipe <dir>/<PROGRAM>.hnr, where <dir> is
//      $HNVIEW_<PROGRAM>_RECIPE, else the installation root + "/recipe/";
//   2. the output-mode recipe <PROGRAM>_<mode>.rcp beside it, when the
//      framework runs in an output mode ("pellmark", "corvale");
//   3. the user overlay named with "-r<name>": the path as given, else the
//      name inside the recipe folder;
//   4. the global values given with "-Dr<path> <value>";
//   5. source overlays ("hnview_overlay_recipe.rcp", or the adapter key
//      "overlayFileName") read from the source's folder and the output
//      location, in the order the conversion asks for them.
// Each file carries its identity in the root values "file" (program name
// + "-hnr" for the default, + "-<mode>-rcp" for a mode recipe, + "-rcp" or
// "*-rcp" for an overlay) and "ver" (5; "*" accepted for overlays).
//
// Names a recipe gives for files in a folder (the source overlay's name,
// a user overlay looked up in the recipe folder) stay inside that folder:
// a name that climbs out of it, directly or through a symbolic link, is
// treated as not there.
//
// Almost every key is read from the "adapter" node with the typed getters,
// which take a default for a missing key. Errors are numbered 10000-10011.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dreg/dregistry.h"

struct drcpRecipe {
  dregNode* root;       // the registry holding every layer
  dregNode* adapter;    // the root's child "adapter", or null
  dregNode* filter;     // the root's child "filter" (made when addFilter is set), or null
  dregNode* split;      // the root's child "split" (made when addSplit is set), or null
  char* path;           // normalised path of the last recipe file read when opened
  char* programName;
  uint8_t overlay;      // a source overlay was read
  uint8_t addFilter;    // the adapter keys as last read
  uint8_t addSplit;
};

// Adds a process-wide value (copies of both) that every recipe opened later
// receives after its files, in the order given: path "adapter/outputShape".
void drcpGlobalSetValue(const char* path, const char* text);
// Forgets every global value (a new job of a long-running adapter).
void drcpGlobalClear();

// The output mode a recipe is opened in: "pellmark", "corvale", or null for
// the normal mode (the framework's options "-pellmark" and "-corvale").
void drcpSetOutputMode(const char* mode);

// Opens the recipe of `programName` with an optional user overlay; null
// after a numbered error (nothing is left open then).
drcpRecipe* drcpRecipeOpen(const char* programName, const char* userOverlay);
// Reads the source overlay of `directory` into the recipe: 1 when one was
// read, 0 when there is none (or overlays are switched off with an empty
// "overlayFileName"), -1 after error 10010 or 10011.
int drcpRecipeOpenSourceOverlay(drcpRecipe* recipe, const char* directory);
// A deep copy of the recipe.
drcpRecipe* drcpRecipeCopy(const drcpRecipe* recipe);
// Closes the registry and frees the record (null is allowed).
void drcpRecipeClose(drcpRecipe* recipe);

// The key's text when the node has the key (an empty text too), else the
// default. `node` may be null.
const char* drcpNodeGetString(dregNode* node, const char* key, const char* fallback);
// The key's leading decimal integer (0 when it has no digits) when present
// and not empty, else the default.
int drcpNodeGetInt(dregNode* node, const char* key, int fallback);
// The key's decimal number when present and not empty, else the default.
double drcpNodeGetFloat(dregNode* node, const char* key, double fallback);
// Sets the value that `path` names below `node` ("a/b/name": nodes a/b made
// when missing; "name": a value of the node itself).
void drcpNodeSetPathValue(dregNode* node, const char* path, const char* text);

// The integer of the attribute's value under adapter/attrFlag (attrIcon);
// 0 when absent or empty.
int drcpAttrFlag(const drcpRecipe* recipe, const char* attribute);
int drcpAttrIcon(const drcpRecipe* recipe, const char* attribute);

// Metres per source unit from the adapter key "funit" ("mm", "cm", "m",
// "km", "in", "ft", "yd", or "HNVIEW_UNIT" for the environment's unit);
// -1 when the key is missing, "Default" or unknown: the unit is not set.
double drcpRecipeGetUnit(const drcpRecipe* recipe);
// Applies the adapter keys "systemCharSet", "language" and "charSet" through
// the framework's character-set module.
void drcpRecipeApplyCharSets(const drcpRecipe* recipe);

// --- source files ------------------------------------------------------------
// Source specifications are "<name>[:RpExt:<pattern>][:WkSp:<workspace>]
// [:Part:<part>][:Form:<form>]" (dpgSourceNameCompose). A replaceable-
// extension pattern (adapter/rpext/r0, r1, ...) finds the newest version of
// a file whose name continues with a version suffix ("part.prt.12"); the
// search directories are adapter/srcPath/0, 1, ..., an entry ending in
// "/..." naming a whole tree (symbolic links to folders are not entered).

struct dpgRegex;

// `path` (backslashes taken as '/') when a file or folder of that name
// exists and `pattern` is null; with a pattern, the entry of the folder
// whose name starts with the path's base name and continues with a match of
// the pattern, the one written last winning. A new text, or null.
char* drcpFileFindSrcFileTest(const char* path, dpgRegex* pattern);
// The path of the source file `specification` names, looked for as given,
// beside `reference` (a file path, may be null) and in the search
// directories. A specification with a workspace is its name, unsearched.
// A new text, or null.
char* drcpFileFindSourceFile(const drcpRecipe* recipe, const char* specification, const char* reference);
// The specification of `name`: cut where the first rpext rule that matches
// after position 0 starts, with that rule as its pattern; then the given
// workspace, part and form. A new text.
char* drcpFileCreateSourceName(const drcpRecipe* recipe, const char* name, const char* workspace,
                               const char* part, const char* form);
// A copy of `name` cut where the first rmext rule that matches after
// position 0 starts.
char* drcpFileRemoveExtension(const drcpRecipe* recipe, const char* name);
// The part of `path` after the search directory that holds it (a pointer
// into `path`), or null.
const char* drcpFileSourceRelativeName(const drcpRecipe* recipe, const char* path);
