// dvconfiles.cpp: the adapter's per-file steps (dvconfiles.h).
#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "viz/viz_adapters/src/lodex/conversion/dvfconvert.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfflatten.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgdir.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconpackage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconprocess.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconvaultry.h"
#include "viz/viz_adapters/src/lodex/framework/pkg/dpgzip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"

namespace {

int DvconMonitor() {
  static const int monitor = dpgMonitorRegister("dvcon");
  return monitor;
}

// The conversion of each file of the tree, from its load to its finish.
std::unordered_map<dvconFileNode*, dvfFile*> gRecords;

// Files of the command line or the job hang below the tree's root.
bool TopLevel(const dvconFileNode* node) {
  return node && node != dvconFileTreeRoot() && (node->parent == nullptr || node->parent == dvconFileTreeRoot());
}

// Takes the record of a node out of the table (null without one).
dvfFile* TakeRecord(dvconFileNode* node) {
  const auto it = gRecords.find(node);
  if (it == gRecords.end()) return nullptr;
  dvfFile* record = it->second;
  gRecords.erase(it);
  return record;
}

// Frees the records of a node's sub-tree (not its own).
void DropChildRecords(dvconFileNode* node) {
  for (dvconFileNode* c = node->child; c; c = c->next) {
    DropChildRecords(c);
    dvfFileFree(TakeRecord(c));
  }
}

// The node finished: the walk goes on with its next sibling, or moves up a
// level (the parent's children are done and freed). The parent reached, if
// it is a file, is finished in turn when `finishParents` is set. Returns
// the number of parents that failed as they finished.
int MoveOn(dvconFileNode* node, bool finishParents) {
  int failed = 0;
  while (node && node != dvconFileTreeRoot()) {
    if (node->next) {
      dvconSetCurrentFile(node);
      return failed;
    }
    dvconFileNode* parent = node->parent ? node->parent : dvconFileTreeRoot();
    DropChildRecords(parent);
    dvconFileFreeChildren(parent);
    dvconSetCurrentFile(parent);
    if (parent == dvconFileTreeRoot() || !finishParents) return failed;
    if (dvconChildFileFinish(1, TakeRecord(parent)) < 0) ++failed;
    node = parent;
  }
  return failed;
}

// A file named on the command line: its workspace, part and form (new
// texts or null, the caller frees them), and the file itself, found along
// the recipe's source search unless it lies in a workspace.
std::string SplitCommandLineFile(const drcpRecipe* recipe, const char* file, char** workspace, char** part,
                                 char** form) {
  char* name = nullptr;
  dpgSourceNameSplit(file, &name, nullptr, workspace, part, form);
  free(name);
  std::string source = file;
  if (!*workspace) {
    if (char* found = drcpFileFindSourceFile(recipe, file, nullptr)) {
      source = found;
      free(found);
    }
  }
  return source;
}

void AddFromCommandLine(const drcpRecipe* recipe, const char* file) {
  char *workspace = nullptr, *part = nullptr, *form = nullptr;
  const std::string source = SplitCommandLineFile(recipe, file, &workspace, &part, &form);
  dvconConversion texts{};
  texts.source = const_cast<char*>(source.c_str());
  texts.workspace = workspace;
  texts.part = part;
  texts.form = form;
  dvconAddFile(nullptr, &texts, 1, false, nullptr);
  free(workspace), free(part), free(form);
}

// Several files and one output name: a conversion without a source of its
// own whose root has a node per file, each linking its file. The files are
// then read as the conversion's merge children and their models merged
// into it, so that they are written as one output.
int AddIntoOneOutput(int count, char** files) {
  dvconConversion texts{};
  texts.recipe = dvconAdapter.recipeName;
  dvconAddFile(nullptr, &texts, 1, false, nullptr);
  dvconConversion taken{};
  if (!dvconChildMultiFileCommandGet(&taken)) return dpgError(13008, 1, "Internal error at file %s line %d\n", "dvcon", 3730);
  const dvfJobTexts job{taken.recipe, nullptr, nullptr, nullptr, nullptr, taken.outputName, taken.outputPath};
  dvfFile* record = dvfFileInit(job);
  if (!record) {
    dvconChildFileLoaded(0, nullptr);
    return -1;
  }
  // The root stands for the output: writers name it.
  if (!record->root->name && taken.outputName)
    dvfAssemblySetName(record->root, dpgFileNameStripDirectory(taken.outputName));
  for (int i = 0; i < count; ++i) {
    char *workspace = nullptr, *part = nullptr, *form = nullptr;
    const std::string source = SplitCommandLineFile(record->recipe, files[i], &workspace, &part, &form);
    dvfAssembly* node = dvfAssemblyCreate();
    node->flags |= kDvfAsmFileNode;
    dvfAssemblySetName(node, dpgFileNameStripDirectory(source.c_str()));
    dvfAssemblyAddChild(record->root, node);
    dvfAssemblyInstanceSource(record, node, DVF_SOURCE_LINKED, source.c_str(), workspace, part, form, nullptr);
    free(workspace), free(part), free(form);
  }
  // Its files become its children, converted next; anything else (a bad
  // status, a file already finished as failed) is a failed set-up.
  return dvconChildFileLoaded(1, record) == 0 ? 0 : -1;
}

int RegisterWorker() {
  drcpRecipe* recipe = dvconRecipeOpen();
  if (!recipe) dpgFatal("Failed to load recipe file, cannot setup worker\n");
  dvconAdapter.protocolVersion = drcpNodeGetInt(recipe->adapter, "serverVersion", 0);
  char host[256] = "";
  if (dvconAdapter.workerAlias) {
    std::snprintf(host, sizeof host, "%s", dvconAdapter.workerAlias);
  } else if (gethostname(host, sizeof host - 1) != 0) {
    std::snprintf(host, sizeof host, "localhost");
  }
  const int v = dvconAdapter.protocolVersion;
  const char* generation = v > 999 ? "3" : (v == 0 || v >= 800) ? "2" : "";
  const std::string line = std::string("WORKER") + generation + " " + host + " " +
                           (dvconAdapter.workerType ? dvconAdapter.workerType : "");
  dpgPrintStamped("Registering as %s\n", host);
  const int sent = dvconChildWrite(line.data(), static_cast<int>(line.size()));
  dvconCommands.exitCommandCount = drcpNodeGetInt(recipe->adapter, "exitCommandCount", 0);
  drcpRecipeApplyCharSets(recipe);
  drcpRecipeClose(recipe);
  return sent < 0 ? -1 : 0;
}

// The thumbnail of the assembly file the job wrote (".hns" or ".ed"), when
// wanted: by a worker when its output folder holds "thumbnail.properties",
// otherwise when the recipe's outputThumbnail is set. A worker tells the
// loader in "loaderoptions.txt" whether it must make the thumbnail itself.
// The conversion's own outputs stand whatever becomes of the thumbnail: the
// generator's failure is reported as an error of its own.
void MakeThumbnail(const dvfFile* record, dregNode* adapter) {
  const std::string out = dvconAdapter.outputFile;
  const auto endsWith = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return out.size() >= n && out.compare(out.size() - n, n, tail) == 0;
  };
  if (!endsWith(".hns") && !endsWith(".ed")) return;
  const std::string folder = record->outputFolder && *record->outputFolder ? record->outputFolder : ".";
  const bool worker = dvconAdapter.mode == 3;
  const bool wanted = worker ? dpgFileExists((folder + "/thumbnail.properties").c_str())
                             : drcpNodeGetInt(adapter, "outputThumbnail", 0) != 0;
  if (!wanted) return;
  const int made = dvconMakeThumbnail(out.c_str(), folder.c_str(), drcpNodeGetString(adapter, "thumbRecipe", nullptr));
  if (!worker) return;
  const std::string options = folder + "/loaderoptions.txt";
  FILE* f = std::fopen(options.c_str(), "w");
  const char* text = made == 1 ? "thumbnailcreate=false\n" : "thumbnailcreate=true\n";
  bool written = f && std::fputs(text, f) >= 0;
  if (f && std::fclose(f) != 0) written = false;
  if (!written) dpgError(1, 1, "Failed to write [%s]\n", options.c_str());
}

}  // namespace

dvfFile* dvconGetParentFile() {
  const dvconFileNode* node = dvconCurrentFile();
  if (!node || !node->merge) return nullptr;
  const dvconFileNode* owner = node->parent;
  while (owner && owner->merge) owner = owner->parent;
  const auto it = gRecords.find(const_cast<dvconFileNode*>(owner));
  return it == gRecords.end() ? nullptr : it->second;
}

int dvconChildInitFiles(int count, char** files) {
  if (dvconAdapter.link != 0 && dvconAdapter.mode != 1) {
    if (dvconAdapter.mode == 2) return dvconChildWrite("\x01R\n", 3) < 0 ? -1 : 0;
    if (dvconAdapter.mode == 3) return RegisterWorker();
    dpgFatal("Incompatible Mode and Comms\n");
  }
  if (count <= 0) {
    if (dvconAdapter.mode != 1) dpgFatal("No input files given.\nOption -h gives further help\n");
    dvconConversion texts{};
    texts.recipe = dvconAdapter.recipeName;
    dvconAddFile(nullptr, &texts, 1, false, nullptr);
    return 0;
  }
  if (dvconAdapter.jobFile) {
    dvconAdapter.protocolVersion = dvconAdapter.protocolVersion ? dvconAdapter.protocolVersion : 1000;
    dvconConversion texts{};
    if (!dvconJobRead(files[0], &texts)) return -1;
    dvconAddFile(nullptr, &texts, 1, false, nullptr);
    dvconConversionFree(&texts);
    return 0;
  }
  if (count > 1 && dvconAdapter.outputBase) return AddIntoOneOutput(count, files);
  drcpRecipe* recipe = dvconRecipeOpen();
  if (!recipe) dpgFatal("Failed to load recipe file.\n");
  for (int i = 0; i < count; ++i) AddFromCommandLine(recipe, files[i]);
  drcpRecipeClose(recipe);
  return 0;
}

int dvconChildFileLoaded(int status, dvfFile* record) {
  dvconFileNode* node = dvconCurrentFile();
  if (dpgMessages.jobFailed || (status == 0 && TopLevel(node))) {
    // A read that failed is the caller's to count; a file read whole that
    // an error of the job fails is counted here.
    dvconChildFileFinish(dpgMessages.jobFailed ? 0 : status, record);
    MoveOn(node, false);
    return status == 1 ? 1 : 0;
  }
  if (status != 0 && status != 1) return -1;
  if (status == 0) {
    // A referenced file that could not be read: its parent goes on.
    dvfFileFree(record);
    record = nullptr;
  }
  if (record) {
    // The files it links to are converted next: with "outputLink" each to
    // its own outputs below this file; otherwise as merge children of the
    // nearest file that is no merge child, into whose model they go.
    dvconFileNode* owner = node;
    while (owner->merge && owner->parent) owner = owner->parent;
    const bool ownOutputs = (record->outputFlags & kDvfOutputLink) != 0;
    dvconFileNode* parent = ownOutputs ? node : owner;
    dvconFileNode* after = parent == node ? nullptr : node;
    for (const dvfSource* s = record->sources; s; s = s->next) {
      if (s->kind != DVF_SOURCE_LINKED || !s->path) continue;
      dvconConversion texts{};
      texts.recipe = node->texts.recipe;
      texts.source = s->path;
      texts.workspace = s->locator;
      texts.part = s->part;
      texts.form = s->form;
      texts.outputPath = node->texts.outputPath;
      dvconAddFile(parent, &texts, s->depth + 1, !ownOutputs, after);
      if (after && after->next) after = after->next;
      else for (dvconFileNode* c = parent->child; c; c = c->next) after = c;
    }
    auto into = gRecords.find(owner);
    if (node->merge && into != gRecords.end()) {
      dvfFileMerge(into->second, record);
      record = into->second;
    } else {
      gRecords[node] = record;
    }
    // A model condensed into one shape is written whole when it finishes.
    // A shape that fails here stays counted on the conversion, and the
    // writing stage fails the file when it finishes.
    if (!(record->outputFlags & kDvfOutputSingleShape)) dvfFileWriteShapes(record);
  }
  if (node->child) return 0;
  // A file without children is done, and so is each parent whose last
  // child it was.
  record = TakeRecord(node);
  const int finished = status == 0 ? 0 : 1;
  // Finishing writes the outputs: a file read whole can still fail there
  // (a shape or an assembly not written, an external program refusing).
  int failed = 0;
  if ((record || TopLevel(node)) && dvconChildFileFinish(finished, record) < 0 && finished == 1) ++failed;
  return failed + MoveOn(node, true);
}

int dvconChildFileFinish(int status, dvfFile* record) {
  dvconFileNode* node = dvconCurrentFile();
  const bool top = TopLevel(node);
  if (dpgMessages.jobFailed && status == 1) status = 0;
  dregNode* adapter = record && record->recipe ? record->recipe->adapter : nullptr;
  if (status == 1 && record && (record->outputFlags & kDvfOutputSource) && record->sourceOutputPath &&
      record->source && record->source->outputName) {
    const std::string package = std::string(record->source->outputName) + ".hno";
    dpgMonitorPrint(DvconMonitor(), 0x1, "Generating Source output: %s from Input path: %s \n", package.c_str(),
                    record->sourceOutputPath);
    dvconStatus(1, "Generating source output");
    // A package export zips only what its list names, with a manifest.
    const int zipped = dvconGetPackageSync()
                           ? dvconPackageExport(dvconGetPackageOutputPath(), record->sourceOutputPath,
                                                dvconGetUpdatedList(), package.c_str())
                           : dpgZipFolder(record->sourceOutputPath, package.c_str());
    if (zipped != 0) status = 0;
    if (dvconGetPackageSync()) dvconPackageReset();
    dvconComplete();
  }
  if (status == 1 && record && (record->outputFlags & kDvfOutputSingleShape)) {
    // The condensed conversion replaces the record, recipe included.
    if (dvfFile* flat = dvfFileFlatten(record, true)) {
      record = flat;
      adapter = record->recipe ? record->recipe->adapter : nullptr;
    } else {
      status = 0;
    }
  }
  if (status == 1 && record) status = dvfFileWriteOutputs(record) == 1 ? 1 : 0;
  if (status == 1 && top && record && dvconAdapter.outputFile) {
    const char* post = drcpNodeGetString(adapter, "externalProcessPost", nullptr);
    if (post && *post && !dvconRunExternal(post)) status = 0;
    if (status == 1) MakeThumbnail(record, adapter);
    const char* final = drcpNodeGetString(adapter, "externalProcessFinal", nullptr);
    if (status == 1 && final && *final && !dvconRunExternal(final)) status = 0;
  }
  if (status != 1 && record) {
    // What the failed file wrote before it failed names what is not there
    // (an assembly never written, shapes of a model left incomplete): it
    // goes. What other files wrote stays, and so does a file it replaced.
    const int removed = dvfOutputRemoveWritten(record);
    if (removed > 0)
      dpgMonitorPrint(DvconMonitor(), 0x1, "Removed %d output file(s) of failed [%s]\n", removed,
                      record->sourcePath ? record->sourcePath : "");
  }
  if (status != 1) {
    // The rest of the branch is dropped: every pending child up to the root.
    for (dvconFileNode* up = node ? node->parent : nullptr; up; up = up->parent) {
      for (dvconFileNode* c = up->child; c; c = c->next) {
        if (c == node) continue;
        DropChildRecords(c);
        dvfFileFree(TakeRecord(c));
      }
    }
  }
  if (record && record->sourceOutputPath) {
    const char* kept = drcpNodeGetString(adapter, "sourceOutputPath", nullptr);
    const int remove = drcpNodeGetInt(adapter, "sourceOutputRemove", 0);
    if (!kept || !*kept || ((remove & 1) && status == 1) || ((remove & 2) && status != 1))
      dpgDirRemove(record->sourceOutputPath);
  }
  dvfFileFree(record);
  if (top) {
    dvconVwgmCloseFile();
    if (dvconAdapter.mode != 4) dvconChildCompleteCommand(status == 1 ? 0 : -1);
    if (dpgMessages.pendingAction == 2) {
      dvconServerRestart();
      dpgMessages.pendingAction = 1;
    }
    // The file and everything it pulled in are done: the pools go with
    // them, and with them the job's settings, whose entries are pooled.
    if (gRecords.empty()) {
      dvconJobTableFree();
      dpgPurge();
    }
  }
  dpgMessages.jobFailed = 0;
  return status == 1 ? 0 : -1;
}

int dvconRunJob(dvconFileReader read) {
  int failed = 0;
  dvconConversion texts{};
  while (dvconChildMultiFileCommandGet(&texts)) {
    dvfJobTexts job{texts.recipe, texts.source, texts.workspace, texts.part,
                    texts.form,   texts.outputName, texts.outputPath};
    dvfFile* record = dvfFileInit(job);
    const bool ok = record && read(record);
    if (!ok) ++failed;
    const int finished = dvconChildFileLoaded(ok ? 1 : 0, ok ? record : (dvfFileFree(record), nullptr));
    failed += finished < 0 ? 1 : finished;
  }
  return failed;
}
