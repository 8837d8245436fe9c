// dvfconvert.cpp: a conversion set up from its job (dvfconvert.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfconvert.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfaltfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfselect.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconvaultry.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

namespace {

// Sets up a conversion from the texts of one job. dvfFileInit opens the recipe, settles the source
// path and adds the folder overlays before it reads the bulk of the settings. It then creates the
// dvfFile, which owns the recipe from there on, fixes its names and source record, selects the
// outputs and finally reads geometry and lists. The order matters, as AnnouncedOutput and
// ReadGeometry use the output flags and writers chosen before them. Tolerances and error lists
// also go into program-wide state, so setting up a conversion affects more than the object it
// returns.
const char* Show(const char* text) { return text ? text : "<NULL>"; }

// Adds every decimal number of a list ("11155 11157,13000") to a list.
void AddNumbers(const char* text, void (*add)(int)) {
  for (const char* p = text; p && *p;) {
    // atoi reads the whole run of digits and the inner loop then steps over it, so each number is
    // added once. A sign is only a separator: "-5" adds 5.
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      add(std::atoi(p));
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    } else {
      ++p;
    }
  }
}

// The layers of datum objects, in the order they are added to the list.
const char* const kDatumLayers[] = {
    "hnDatumUnmachinedSurfaceFinish", "hnDatumMachinedSurfaceFinish", "hnDatumCosmetic", "hnDatumCsys",
    "hnDatumAxis", "hnDatumPoint", "hnDatumCurve", "hnDatumFace", "hnDatumDimension", "hnDatumTolerance",
    "hnDatumSurfaceFinish", "hnDatumSymbol", "hnDatumSetDatum", "hnDatumBalloon", "hnDatumNote",
};

void ReadGeometry(dvfFile* f, dregNode* adapter) {
  f->axisMode = static_cast<uint8_t>(drcpNodeGetInt(adapter, "rot", 1));
  double unit = drcpRecipeGetUnit(f->recipe);
  f->unitFlags = 0;
  // A missing or non-positive unit counts as 1.0, and flag 0x1 keeps that case apart from a recipe
  // that really says 1.0.
  if (unit <= 0) {
    unit = 1.0;
    f->unitFlags |= 0x1;
  }
  // Unit 25.4 with scale 2 gives 50.8. Only the product is tested below, so unit 2 with scale 0.5
  // leaves kDvfUnitScale clear.
  f->lengthFactor = unit * drcpNodeGetFloat(adapter, "scale", 1.0);
  if (f->lengthFactor != 1.0) f->unitFlags |= kDvfUnitScale;

  // The size-relative settings stay with the conversion: each shape's
  // preparation sets the tolerance from its size (dvfprepare.h).
  dvfToleranceRecipe& t = f->tolerance;
  t = dvfToleranceRecipe{};
  t.percent = drcpNodeGetFloat(adapter, "dglTolPerc", t.percent);
  t.minimum = drcpNodeGetFloat(adapter, "dglTolMin", 0);
  t.maximum = drcpNodeGetFloat(adapter, "dglTolMax", 0);
  double tolerance = 0;
  if (t.minimum > 0) t.flags |= 0x2, tolerance = t.minimum;
  // With both bounds the starting tolerance is their mean, so 0.1 and 0.3 give 0.2. With one bound
  // it is that bound, and with neither it stays 0.
  if (t.maximum > 0) t.flags |= 0x4, tolerance = t.minimum > 0 ? (t.minimum + t.maximum) / 2 : t.maximum;
  dvfSetTolerance(tolerance);
  // Flag 0x1 is set when neither bound is given, or beside the bounds when the recipe itself has a
  // positive percentage. The setting is read again with default 0 because t.percent may hold the
  // built-in default, which must not count as a choice of the recipe.
  if (!(t.flags & 0x6) || drcpNodeGetFloat(adapter, "dglTolPerc", 0) > 0) t.flags |= 0x1;
  t.chordHeight = drcpNodeGetFloat(adapter, "chordHeight", 0);
  if (t.chordHeight > 0) t.flags |= 0x10;
  // The chord height setting is a multiple of the tolerance, not a length: 0.5 with tolerance 0.2
  // gives 0.1. Without it the tolerance itself is the limit. The edge length below is a multiple
  // too, but falls back to 0.
  dvfSetMaxChordHeight(t.chordHeight > 0 ? t.chordHeight * tolerance : tolerance);
  t.edgeLength = drcpNodeGetFloat(adapter, "edgeLength", 0);
  if (t.edgeLength > 0) t.flags |= 0x100;
  dvfSetMaxEdgeLength(t.edgeLength > 0 ? t.edgeLength * tolerance : 0);
  t.singleShape = (f->outputFlags & kDvfOutputSingleShape) != 0;
  const double angle = drcpNodeGetFloat(adapter, "edgeAngle", 0);
  // Degrees in the recipe, radians in the conversion: 30 becomes about 0.5236. Zero and negative
  // angles both become 0.
  f->edgeAngle = angle > 0 ? angle * M_PI / 180.0 : 0;
  dvfSetMaxEdgeAngle(f->edgeAngle);
  f->coedgePrefer = drcpNodeGetInt(adapter, "coedgePrefer", 0);
  // The preparation and level sections are read once here; their distances
  // scale with the chord height each shape's preparation sets.
  dvfLodRelease(f->lod);
  // Has to come after the chord height is set above, since that limit is passed in here. The
  // previous data is released first because this assignment drops the pointer to it.
  f->lod = dvfLodCreate(adapter, f->recipe->root, float(dvfTessellation.maxChordHeight));
}

void ReadLists(dvfFile* f, dregNode* adapter) {
  // A present "!skip" wins over "skip", which is then not read. If it holds no numbers, the
  // exclusive list is empty and dvfFileSkips answers true for every index.
  const char* exclusive = drcpNodeGetString(adapter, "!skip", nullptr);
  f->skipExclusive = exclusive != nullptr;
  f->skipCount = dvfFileParseSkipList(exclusive ? exclusive : drcpNodeGetString(adapter, "skip", nullptr), &f->skip);

  dpgFailListAdd(-1);
  dpgAbortListAdd(-1);
  AddNumbers(drcpNodeGetString(adapter, "failErrorList", nullptr), dpgFailListAdd);
  // The mode picks both the list and the reaction. Mode 1 adds no abort numbers from the recipe
  // and sets action 0; mode 3 reads "abortErrorList" and uses action 2 only for server kind 1 with
  // "useHelperRestart" left on; other modes read "batchAbortErrorList" and use action 1.
  if (dvconAdapter.mode == 1) {
    dpgMessages.abortAction = 0;
  } else if (dvconAdapter.mode == 3) {
    AddNumbers(drcpNodeGetString(adapter, "abortErrorList", nullptr), dpgAbortListAdd);
    dpgMessages.abortAction =
        dvconAdapter.serverKind == 1 && drcpNodeGetInt(adapter, "useHelperRestart", 1) ? 2 : 1;
  } else {
    AddNumbers(drcpNodeGetString(adapter, "batchAbortErrorList", nullptr), dpgAbortListAdd);
    dpgMessages.abortAction = 1;
  }
}

// The file the job announces as its output: the own source's output name
// with the extension of the first assembly writer, else of the first shape
// writer; empty when the conversion writes neither.
std::string AnnouncedOutput(const dvfFile* f) {
  const std::string name = f->source && f->source->outputName ? f->source->outputName : "";
  if (f->assemblyWriterCount > 0) {
    switch (dvfWriterKindOfAssembly(f->assemblyWriters[0])) {
      case DVF_WRITER_ED_V1:
      case DVF_WRITER_ED_V1A: return name + ".ed";
      case DVF_WRITER_VDI_V3:
      case DVF_WRITER_VDI_V4: return name + ".vdi";
      case DVF_WRITER_PS: {
        // This writer's output is announced as "_ps" in the output's folder, without the name
        // itself: "out/part" gives "out/_ps" and "part" gives "_ps".
        const size_t slash = name.rfind('/');
        return (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + "_ps";
      }
      default: return name + ".hns";
    }
  }
  if (f->shapeWriterCount > 0) {
    switch (dvfWriterKindOfShape(f->shapeWriters[0])) {
      case DVF_WRITER_BGF: return name + ".bgf";
      case DVF_WRITER_GBF: return name + ".gbf";
      case DVF_WRITER_HPGL_DRAWING: return name + ".plt";
      default: return name + f->shapeExtension;
    }
  }
  // Reached only when there are no writers. Mode 3 still announces a name here, and does so before
  // the source flag is looked at.
  if (dvconAdapter.mode == 3) return name + ".hns";
  if (f->outputFlags & kDvfOutputSource) return name + ".hno";
  return "";
}

// The directory part of a path ("" without one).
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

char* dvfFileParseFixTable(const char* text) {
  std::string pairs;
  std::string pending;
  for (const char* p = text; p && *p; ++p) {
    // Separators are dropped only between pairs. Inside a pair they are ordinary characters, so "a
    // b_" maps "a" to a blank and "b" to "_", while "/_ :-" gives the two pairs "/_" and ":-".
    if (pending.empty() && (*p == ' ' || *p == '\t' || *p == ',')) continue;
    pending += *p;
    if (pending.size() == 2) pairs += pending, pending.clear();
  }
  if (!pending.empty()) {
    dpgError(11097, 1, "Invalid recipe File Name Fix setting [%s]\n", text);
    return nullptr;
  }
  dpgMonitorPrint(dvfMonitor(), 1u << 19, "File Name fix [%s] has %d values:\n", text, int(pairs.size() / 2));
  for (size_t i = 0; i < pairs.size(); i += 2)
    dpgMonitorPrint(dvfMonitor(), 1u << 19, "      Mapping %d : [%c] to [%c]\n", int(i / 2), pairs[i], pairs[i + 1]);
  return dpgStrdup(pairs.c_str());
}

// The array grows by one pair for each number or range and belongs to the caller. It stays null,
// with count 0, when the text is null or has no digits.
int dvfFileParseSkipList(const char* text, int32_t (**pairs)[2]) {
  *pairs = nullptr;
  int count = 0;
  for (const char* p = text; p && *p;) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    long last = first;
    p = end;
    // A dash makes a range only when it touches both numbers: "3-7" gives (3, 7), but "3 - 7"
    // gives (3, 3) and (7, 7). The ends are stored as written, so "7-3" becomes a pair that
    // matches no index.
    if (*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))) {
      last = std::strtol(p + 1, &end, 10);
      p = end;
    }
    *pairs = static_cast<int32_t(*)[2]>(dpgRealloc(*pairs, (count + 1) * sizeof(int32_t[2])));
    (*pairs)[count][0] = static_cast<int32_t>(first);
    (*pairs)[count][1] = static_cast<int32_t>(last);
    ++count;
  }
  return count;
}

bool dvfFileSkips(const dvfFile* conversion, int index) {
  // Both ends of a pair belong to its range. The scan stops at the first match, so overlapping or
  // repeated pairs change nothing.
  bool listed = false;
  for (int i = 0; i < conversion->skipCount && !listed; ++i)
    listed = index >= conversion->skip[i][0] && index <= conversion->skip[i][1];
  return conversion->skipExclusive ? !listed : listed;
}

dvfFile* dvfFileInit(const dvfJobTexts& job) {
  dpgMonitorPrint(dvfMonitor(), 0x1, "dvfFileInit [%s] [%s] [%s] [%s] [%s] [%s] [%s]\n", Show(job.recipe),
                  Show(job.source), Show(job.locator), Show(job.part), Show(job.form), Show(job.outputName),
                  Show(job.repository));
  drcpRecipe* recipe = drcpRecipeOpen(dpgProgramName(), job.recipe ? job.recipe : dvconAdapter.recipeName);
  if (!recipe) return nullptr;
  // Failures after the recipe is open leave through here: with null while the recipe has no owner,
  // and with the conversion once f->recipe is set. Passing null after that point would leak the
  // conversion.
  auto fail = [&](dvfFile* f) -> dvfFile* {
    if (f) dvfFileFree(f);  // frees the recipe with it
    else drcpRecipeClose(recipe);
    return nullptr;
  };

  // A source held by the data-management system (it carries a workspace)
  // is converted from a local copy.
  char local[DPG_NAME_MAX + 1];
  const char* source = job.source;
  // A source that already carries ":wtws:" is not fetched here, and the file search below passes
  // over it as well.
  if (job.source && job.locator && *job.locator && !std::strstr(job.source, ":wtws:")) {
    const char* out = job.repository && *job.repository ? job.repository
                                                        : drcpNodeGetString(recipe->adapter, "outPath", nullptr);
    if (!out) out = dvconAdapter.outputPath;
    // A "pkgsync" file in the output folder turns package sync on; the setting is asked for again
    // after the outputs are selected.
    if (out && dpgFileExists((std::string(out) + "/pkgsync").c_str())) dvconSetPackageSync(1, out);
    char* gathered = dvfFileSourceOutputPath(recipe);
    dvconSetSourceOutputPath(gathered);
    free(gathered);
    const char* extra = nullptr;
    int dependents = 1;
    // The call can replace `source`, so the steps below must use that variable and not job.source.
    if (!dvconVaultryAccess(recipe, job.source, job.locator, job.part, job.form, local, sizeof local, &source, &extra,
                            &dependents))
      return fail(nullptr);
  }

  // Stays empty when the job has only an output name, and is then handed on as null.
  std::string sourcePath;
  if (source) {
    char* found = std::strstr(source, ":wtws:") ? nullptr : drcpFileFindSourceFile(recipe, source, nullptr);
    if (found) {
      sourcePath = found;
      free(found);
      const std::string folder = Folder(sourcePath);
      // Must happen before the settings below are read, so that the overlay can supply them. A
      // bare file name has no folder part and uses ".".
      if (drcpRecipeOpenSourceOverlay(recipe, folder.empty() ? "." : folder.c_str()) < 0) return fail(nullptr);
    } else if (dvconAdapter.mode == 1) {
      sourcePath = source;
      // In mode 1 a source that was not found is kept by name, cut at the marker: "a/b:RpExt:x"
      // becomes "a/b".
      const size_t cut = sourcePath.find(":RpExt:");
      if (cut != std::string::npos) sourcePath.resize(cut);
    } else {
      dpgError(11095, 1, "Failed to find source file [%s]\n", source);
      return fail(nullptr);
    }
  } else if (!job.outputName) {
    dpgError(11096, 1, "dvfFileInit given no source or output file name\n");
    return fail(nullptr);
  }
  if (job.repository && !std::strstr(job.repository, ":RepDB:") &&
      drcpRecipeOpenSourceOverlay(recipe, job.repository) < 0)
    return fail(nullptr);
  dregNode* adapter = recipe->adapter;
  const char* form = job.form;
  // The recipe's form name is only a fallback for a null form; an empty one from the job is kept,
  // while an empty one from the recipe counts as none.
  if (!form) {
    form = drcpNodeGetString(adapter, "formName", nullptr);
    if (form && !*form) form = nullptr;
  }

  dvfFile* f = dvfFileCreate(sourcePath.empty() ? nullptr : sourcePath.c_str());
  f->recipe = recipe;
  f->encodeFileNames = static_cast<uint8_t>(drcpNodeGetInt(adapter, "encodeFileNames", 1) != 0);
  if (const char* fix = drcpNodeGetString(adapter, "fileNameFix", nullptr); fix && *fix) {
    f->fixTable = dvfFileParseFixTable(fix);
    if (!f->fixTable) return fail(f);
  }
  // An "ALTFILE" job's descriptions choose the outputs and wrap their
  // names in the first one's prefix and suffix.
  std::string altPrefix, altSuffix;
  // Runs before the outputs are selected because it rewrites format settings in the recipe.
  if (dvfFileApplyAlternativeFiles(f, &altPrefix, &altSuffix) < 0) return fail(f);
  f->name = job.outputName ? dpgStrdup(job.outputName) : nullptr;
  if (!altPrefix.empty() || !altSuffix.empty()) {
    // Either branch yields a text owned here, the copied job name or a freshly built one, so it is
    // freed once the wrapped name has been made. Prefix "a_" and suffix "_b" turn "part" into
    // "a_part_b".
    char* base = f->name ? f->name
                         : dvfFileBuildEdName(f, sourcePath.empty() ? nullptr : sourcePath.c_str(), job.part, form,
                                              nullptr, nullptr);
    f->name = dpgStrdup((altPrefix + base + altSuffix).c_str());
    free(base);
  }
  f->repositoryText = job.repository ? dpgStrdup(job.repository) : nullptr;
  f->fileDepth = dvconGetFileDepth() > 0 ? dvconGetFileDepth() : 1;

  // The conversion's own source settles its folder, subfolder and name.
  dvfSource* own = dvfFileGetCreateSource(f, DVF_SOURCE_CONVERTED, sourcePath.empty() ? nullptr : sourcePath.c_str(),
                                          job.locator, job.part, form, nullptr);
  f->source = own;
  // Fills the name when neither the job nor an alternative file gave one, so that f->name is set
  // from here on.
  if (!f->name) f->name = dpgStrdup(f->conversionName ? f->conversionName : "unnamed");
  dvfAssemblySetSource(f->root, DVF_SOURCE_CONVERTED, own->path);

  if (dvfFileSelectOutputs(f) < 0) return fail(f);
  // A package export gathers the files of its entries and zips them.
  if (dvconGetPackageSync()) {
    // Added after the outputs are selected and before the name is announced, since AnnouncedOutput
    // tests this flag. A source output path already set is kept.
    f->outputFlags |= kDvfOutputSource;
    if (!f->sourceOutputPath && dvconGetSourceOutputPath()) f->sourceOutputPath = dpgStrdup(dvconGetSourceOutputPath());
  }
  const int features = dvconGetFeatures();
  if (features & 0x10) dpgPrint("Recipe file: %s%s\n", Show(recipe->path), recipe->overlay ? " + overlay" : "");
  if ((features & 0x20) && own->path) dpgPrint("Source file: %s\n", own->path);
  // A merge child's model goes out with its parent's, which announced it.
  if ((features & 0x40) && !dvconGetParentFile()) {
    const std::string announced = AnnouncedOutput(f);
    if (!announced.empty()) dvconSetOutputFile(announced.c_str());
  }

  ReadGeometry(f, adapter);
  ReadLists(f, adapter);
  // A program run alone takes the pace of its console spinner from the
  // recipe ("timeoutShort", "timeoutLong"; none by default); a parent or a
  // server sets the pace of its own link.
  if (dvconAdapter.mode == 0) dvconSetTimeouts(recipe);
  if (f->outputFlags & kDvfOutputDatumLayers) {
    if (drcpNodeGetInt(adapter, "hideDatumAnnotation", 0)) dvfFileLayerListSet(f, "hnDatumAnnotation", false);
    for (const char* layer : kDatumLayers) dvfFileLayerListSet(f, layer, false);
  }
  if (drcpNodeGetInt(adapter, "outputDoublePrecision", 0) == 1) f->outputFlags2 |= 0x100;
  return f;
}
