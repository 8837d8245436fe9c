// hn2conv: converts 3D files through the conversion stage of the 3D
// library: a file is read into a conversion's model, and the writers its
// recipe selects write it. Two forms:
//   hn2conv [options] IN OUT     one output file, its format by OUT's
//                                extension (the recipe keys that select it
//                                are set for the run)
//   hn2conv [options] --out-dir DIR IN...
//                                a job run as the adapter runs it: every
//                                output the recipe selects, written below
//                                DIR, for each IN and each file it links to;
//                                with -o NAME, all IN as one model written
//                                as one output NAME
//   hn2conv [options] --job FILE.xml
//                                the same for the publish job of an XML job
//                                file (input, output folder, recipe)
// OFF output is the one exception: a mesh export of the root's shape, not
// a writer of the stage.
//
// A stop (SIGINT, SIGTERM, SIGHUP) is not obeyed at once: the handler only
// notes it, the file being read is given up at the next point between files
// or before its outputs are written, and what the interrupted file already
// put in its output folder is removed, so a stopped run leaves whole files
// of the files it finished and nothing of the one it was on. Each output is
// written to a temporary file and renamed into place (dvfoutfile.h), so
// letting a write run to its end never leaves half a file; the system calls
// the signal interrupts are restarted, so the write is not broken either.
// The exit status of a stopped run is 128 plus the signal's number, as a
// shell reports a program that the signal ended.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/qortypes.h"
#include "qor_common/files/osfilereason.h"
#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/conversion/conversion.h"
#include "viz/viz_adapters/src/lodex/framework/framework.h"
#include "viz/viz_adapters/src/lodex/libdgl/libdgl.h"
#include "viz/viz_adapters/src/lodex/libdot/libdot.h"
#include "viz/viz_adapters/src/lodex/libdvf/libdvf.h"
#include "viz/viz_adapters/src/lodex/readers/readers.h"
#include "viz/viz_adapters/src/lodex/writers/writers.h"

namespace {

const char kUsage[] =
    "usage: hn2conv [options] IN OUT\n"
    "       hn2conv [options] --out-dir DIR [-o NAME] IN...\n"
    "       hn2conv [options] --job FILE.xml\n"
    "Reads IN (.off, .obj, .hng, .hns, .ol) and writes it through the writers\n"
    "the recipe selects. With OUT, the output format is OUT's extension:\n"
    "  .hns  an assembly, its shapes in .hng files beside it\n"
    "  .hng  the shape of the model's root\n"
    "  .plt  an HP-GL/2 drawing of the root's shape\n"
    "  .ol .ed .gbf  OL shape files, ED assembly files, connection output,\n"
    "        when this build has their writers\n"
    "  .off  the root's shape as a mesh\n"
    "With --out-dir, every output of the recipe goes below DIR, named after\n"
    "the source file; with -o, every IN goes into one model and one output\n"
    "named NAME. With --job, the input, the output folder and the recipe\n"
    "overlay are those of the XML publish job (the output folder by default\n"
    "the job file's).\n"
    "\n"
    "options:\n"
    "  --ascii         ascii form of .hns and .hng files (the shapes beside an\n"
    "                  ascii .hns stay binary, as readers need)\n"
    "  --version V     HNS container version 0202 or 0301 (default 0301)\n"
    "  --recipe FILE   a recipe overlay read over hn2conv's own recipe\n"
    "  --set KEY=VAL   a recipe value (KEY below \"adapter\", e.g. outputAsciiED=1)\n"
    "  -o NAME         with --out-dir: the output name; several IN become one output\n"
    "  --progress      a spinner behind each long step's line on standard error\n"
    "                  (the default when standard error is a terminal)\n"
    "  --help          this text\n"
    "\n"
    "Example: hn2conv tools/dottool/tests/data/box.obj box.hns\n"
    "Exit status: 0 converted, 1 a file could not be read or written (the\n"
    "library's message on standard error), 2 bad arguments or an output this\n"
    "build cannot write, 128 + N stopped by signal N (SIGINT, SIGTERM or\n"
    "SIGHUP): the file in hand is given up and what it wrote removed.\n";

// The stop signal noted by the handler (0: none). Only the handler writes
// it; the conversion reads it between steps.
volatile sig_atomic_t gStopSignal = 0;

void NoteStop(int signal) {
  if (gStopSignal == 0) gStopSignal = signal;
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes in hand run on
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Everything below a folder, folders included (links are listed, not
// followed).
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  std::error_code ec;
  if (folder.empty()) return files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    files.insert(it->path().string());
  return files;
}

// What the file in hand has written so far: the files new in its output
// folder since it started.
struct FileInHand {
  std::string runFolder;  // the run's output folder, when it has one
  std::string folder;
  std::set<std::string> before;
  // `own` is the file's own output folder, which its set-up may just have
  // made: empty, it counts as the file's.
  void Start(const char* own) {
    std::string ownFolder = own ? own : "";
    while (ownFolder.size() > 1 && ownFolder.back() == '/') ownFolder.pop_back();
    for (size_t at; (at = ownFolder.find("//")) != std::string::npos;) ownFolder.erase(at, 1);
    folder = runFolder.empty() ? ownFolder : runFolder;
    before = FilesBelow(folder);
    std::error_code ec;
    if (ownFolder != folder && std::filesystem::is_empty(ownFolder, ec) && !ec) before.erase(ownFolder);
  }
  // Removes what appeared since Start (only inside the folder, links
  // removed as links).
  void RemoveNew() {
    // Deepest first, so that a new folder is empty when its turn comes; a
    // folder that is not (something else wrote there) stays.
    const std::set<std::string> now = FilesBelow(folder);
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
      if (before.count(*it)) continue;
      std::error_code ec;
      std::filesystem::remove(*it, ec);
    }
  }
};
FileInHand gInHand;

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "hn2conv: %s %s\n", what, path.c_str());
  if (dpgMessages.lastMessage[0]) std::fprintf(stderr, "%s", dpgMessages.lastMessage);
  return 1;
}

// An OFF or OBJ mesh as the shape of the root: one solid body whose faces
// are the mesh's polyforms (one per OBJ object or group).
bool LoadMesh(dvfFile* conversion, const std::string& path) {
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  dotLoadResult loaded;
  std::string error;
  dvconStatus(1, ("Loading " + path.substr(path.rfind('/') + 1)).c_str());
  if (dotLoadFile(path.c_str(), shape->octree, &loaded, &error) < 0) {
    dpgPrint("\n");
    std::fprintf(stderr, "hn2conv: %s\n", error.c_str());
    return false;
  }
  dvconComplete();
  dglShell* shell = dvfShapeAddShell(shape, DVF_BODY_SOLID);
  for (dotPolyform* p = shape->octree->polyforms; p; p = p->next) {
    dglFace* face = dglFaceCreate();
    dglFaceSetPolyform(face, p);
    dglShellAddFace(shell, face);
  }
  return true;
}

// Whether the file is one the conversion reads by its name (an OFF or OBJ
// mesh) or its first bytes (a shape or an assembly).
bool IsModel(const std::string& in) {
  const std::string ext = Extension(in);
  if (ext == ".off" || ext == ".obj") return true;
  uint8_t head[40] = {};
  size_t n = 0;
  if (FILE* f = std::fopen(in.c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  return dvfShapeFileType(head, n) != DVF_SHAPE_UNKNOWN || dvfAssemblyFileType(head, n) != DVF_ASM_UNKNOWN;
}

bool Read(dvfFile* conversion, const std::string& in) {
  const std::string ext = Extension(in);
  if (ext == ".off" || ext == ".obj") return LoadMesh(conversion, in);
  uint8_t head[40] = {};
  if (FILE* f = std::fopen(in.c_str(), "rb")) {
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (dvfShapeFileType(head, n) != DVF_SHAPE_UNKNOWN)
      return dvfShapeFileRead(conversion, conversion->root, in.c_str()) == 1;
  }
  return dvfAssemblyFileRead(conversion, conversion->root, in.c_str(), 1) > 0;
}

// Reads the shape files an assembly names, each into its node, and forgets
// their names: the writing stage names the shapes it writes after the
// output. A shape file that cannot be read fails the conversion.
bool ReadShapes(dvfFile* conversion, dvfAssembly* first) {
  for (dvfAssembly* node = first; node; node = node->next) {
    if (node->shapeName && !node->shape) {
      if (dvfAssemblyReadShape(conversion, node) != 1) return false;
      dvfAssemblySetShapeName(node, nullptr);
    }
    if (!ReadShapes(conversion, node->firstChild)) return false;
  }
  return true;
}

// The file `path` read into the conversion's model with the shape files it
// names, its root named after the file when the file gives it no name.
bool ReadModel(dvfFile* conversion, const std::string& path) {
  if (!Read(conversion, path) || !ReadShapes(conversion, conversion->assemblies) ||
      !ReadShapes(conversion, conversion->root))
    return false;
  if (!conversion->root->name) dvfAssemblySetName(conversion->root, BaseName(path).c_str());
  return true;
}

// A file of a job: its model and shapes, its root named after the file.
// A stop gives the file up before it is read or once it is read, before
// anything of it is written.
bool ReadForJob(dvfFile* conversion) {
  // A top-level file starts what a stop removes: it and every file it
  // pulls in write their outputs before the next top-level file starts.
  const dvconFileNode* node = dvconCurrentFile();
  if (node && node->depth == 1 && !gStopSignal) {
    std::string own = dvfOutputRoot(conversion) ? dvfOutputRoot(conversion) : "";
    if (!own.empty() && conversion->outputSubfolder && *conversion->outputSubfolder)
      own += "/" + std::string(conversion->outputSubfolder);
    gInHand.Start(own.c_str());
  }
  if (gStopSignal) return false;
  return ReadModel(conversion, conversion->source->path) && !gStopSignal;
}

struct Options {
  std::vector<std::string> ins;
  std::string in, out, outDir, recipe, jobFile, name;
  std::vector<std::string> values;  // KEY=VALUE
  bool ascii = false;
  bool progress = false;
  int version = 0;  // 0: the recipe's
};

int Run(const Options& o) {
  dhngRegisterReaders();
  dhnsRegisterReaders();
  ded1rRegisterReader();
  dol6RegisterReaders();
  dvfwRegisterAll();
  const std::string in = Absolute(o.in);
  const bool job = !o.outDir.empty() || !o.jobFile.empty();
  const std::string outExt = job ? "" : Extension(o.out);

  // The selection of this run, over the program's recipe.
  // A job file names its own output folder.
  if (o.jobFile.empty()) drcpGlobalSetValue("adapter/outPath", Absolute(job ? o.outDir : Folder(o.out)).c_str());
  if (!job) {
    // The format of OUT's extension, every other format off; OFF output is
    // no writer of the stage.
    const dvfFormatSelection* format = dvfFormatSelectionFind(outExt.c_str());
    if (!format && outExt != ".off") {
      std::fprintf(stderr, "hn2conv: cannot write %s files\n", outExt.c_str());
      return 2;
    }
    dvfFormatSelectionEach(
        format, [](const char* key, const char* value, void*) {
          drcpGlobalSetValue((std::string("adapter/") + key).c_str(), value);
        },
        nullptr);
    // OFF is written here from the model the stage reads: the stage gets a
    // format with no writer selected, so that it reads without complaining
    // that no output was chosen.
    if (outExt == ".off") drcpGlobalSetValue("adapter/outputHNView", "2000");
  }
  if (o.ascii) drcpGlobalSetValue(outExt == ".hng" ? "adapter/outputAsciiOL" : "adapter/outputAsciiED", "1");
  if (o.progress) {
    // A step that runs for half a second shows a spinner behind its line;
    // the mesh passes, readers and writers turn it from their loops.
    drcpGlobalSetValue("adapter/timeoutShort", "1");
    drcpGlobalSetValue("adapter/timeoutLong", "1");
  }
  for (const std::string& v : o.values) {
    const size_t eq = v.find('=');
    drcpGlobalSetValue(("adapter/" + v.substr(0, eq)).c_str(), v.substr(eq + 1).c_str());
  }

  if (job) {
    // The adapter's own path: the file and every file it links to, each
    // set up, read and finished in turn.
    if (!o.recipe.empty()) dvconAdapter.recipeName = dpgStrdup(o.recipe.c_str());
    if (!o.outDir.empty()) gInHand.runFolder = Absolute(o.outDir);
    if (!o.name.empty()) dvconAdapter.outputBase = dpgStrdup(o.name.c_str());
    std::vector<std::string> sources;
    if (!o.jobFile.empty()) {
      dvconAdapter.jobFile = true;
      sources.push_back(Absolute(o.jobFile));
    } else {
      for (const std::string& name : o.ins) sources.push_back(Absolute(name));
    }
    std::vector<char*> files;
    for (std::string& s : sources) files.push_back(s.data());
    const std::string what = o.jobFile.empty() ? in : Absolute(o.jobFile);
    if (dvconChildInitFiles(static_cast<int>(files.size()), files.data()) < 0) return Fail("cannot convert", what);
    // Files that failed are counted by the job; an error reported on the
    // way that failed no file still fails the run.
    const int errorsBefore = dpgMessages.errorCount;
    const int failed = dvconRunJob(ReadForJob);
    if (gStopSignal) {
      gInHand.RemoveNew();
      std::fprintf(stderr, "hn2conv: stopped by signal %d; the file in hand was given up\n", int(gStopSignal));
      return 128 + gStopSignal;
    }
    return failed == 0 && dpgMessages.errorCount == errorsBefore ? 0 : Fail("cannot convert", what);
  }
  const std::string name = BaseName(o.out);
  dvfJobTexts texts{};
  texts.recipe = o.recipe.empty() ? nullptr : o.recipe.c_str();
  texts.source = in.c_str();
  texts.outputName = name.c_str();
  std::unique_ptr<dvfFile, void (*)(dvfFile*)> owned(dvfFileInit(texts), dvfFileFree);
  dvfFile* conversion = owned.get();
  if (!conversion) return Fail("cannot convert", in);
  if (outExt != ".off" && conversion->assemblyWriterCount + conversion->shapeWriterCount == 0) {
    std::fprintf(stderr, "hn2conv: this build has no writer of %s files\n", outExt.c_str());
    return 2;
  }
  if (o.version) {
    // The HNS container version asked for, whatever the recipe's.
    dvfFileClearAssemblyWriters(conversion);
    dvfFileAddAssemblyWriter(conversion, dvfWriterAssembly(o.version == 202 ? DVF_WRITER_ED_V2 : DVF_WRITER_ED_V3A));
  }
  dpgClearCutShort();
  if (!ReadModel(conversion, in)) {
    // A file of no kind it reads, or one that ends before its data does, is
    // named in the words every tool uses.
    if (!IsModel(in))
      return Fail("cannot read", in + ": " + OS_NotAFile("3D model") + " " + OS_StatusBrackets(kErrBadFile));
    if (const long long at = dpgLastCutShort(); at >= 0)
      return Fail("cannot read", in + ": " + OS_CutShortAt(at, false) + " " + OS_StatusBrackets(kErrEndOfData));
    return Fail("cannot read", in);
  }
  if (gStopSignal) {
    std::fprintf(stderr, "hn2conv: stopped by signal %d before writing\n", int(gStopSignal));
    return 128 + gStopSignal;
  }

  if (outExt == ".off") {
    std::string error;
    const dvfShape* shape = conversion->root->shape;
    if (shape && dotWriteOffFile(o.out.c_str(), shape->octree, 0.0f, &error) == 0) return 0;
    if (!error.empty()) std::fprintf(stderr, "hn2conv: %s\n", error.c_str());
    return Fail("cannot write", o.out);
  }
  const int errorsBefore = dpgMessages.errorCount;
  const int staged = dvfFileWriteOutputs(conversion);
  if (staged <= 0 || dpgMessages.errorCount != errorsBefore) {
    // Outputs that name files never written (an assembly without its
    // shapes, shapes without their assembly) go: the run leaves none.
    dvfOutputRemoveWritten(conversion);
    return Fail("cannot write", o.out);
  }
  return 0;
}

// Points the recipe search at the folder of this program, where its recipe
// "hn2conv.hnr" lies, unless the environment names one.
void FindOwnRecipe() {
  if (getenv("HNVIEW_HN2CONV_RECIPE") || getenv("HNVIEW_HN2CONV_HOME") || getenv("HNVIEW_HOME")) return;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  setenv("HNVIEW_HN2CONV_RECIPE", Folder(self).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--ascii") {
      o.ascii = true;
    } else if (a == "--progress") {
      o.progress = true;
    } else if (a == "--version") {
      const std::string v = next();
      if (v != "0202" && v != "0301") {
        std::fprintf(stderr, "hn2conv: --version takes 0202 or 0301\n");
        return 2;
      }
      o.version = v == "0202" ? 202 : 301;
    } else if (a == "--out-dir" || a == "--recipe" || a == "--job" || a == "-o") {
      const std::string v = next();
      if (v.empty()) {
        std::fprintf(stderr, "hn2conv: %s takes a name\n", a.c_str());
        return 2;
      }
      (a == "--out-dir" ? o.outDir : a == "--job" ? o.jobFile : a == "-o" ? o.name : o.recipe) = v;
    } else if (a == "--set") {
      const std::string v = next();
      if (v.find('=') == std::string::npos || v[0] == '=') {
        std::fprintf(stderr, "hn2conv: --set takes KEY=VALUE\n");
        return 2;
      }
      o.values.push_back(v);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "hn2conv: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  // IN OUT; --out-dir DIR IN...; --job FILE alone.
  const bool jobFile = !o.jobFile.empty();
  // -o names the one output of --out-dir.
  const bool wrong = jobFile ? !files.empty() || !o.outDir.empty() || !o.name.empty()
                             : o.outDir.empty() ? files.size() != 2 || !o.name.empty() : files.empty();
  if (wrong) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  o.ins = files;
  if (isatty(STDERR_FILENO)) o.progress = true;
  o.in = jobFile ? o.jobFile : files[0];
  if (!jobFile && o.outDir.empty()) o.out = files[1];
  // IN OUT: a file that cannot be read at all is named in the words every
  // tool uses before the conversion starts (a job counts its failed files).
  if (!jobFile && o.outDir.empty()) {
    if (const std::string problem = OS_FileProblem(o.in.c_str()); !problem.empty()) {
      std::fprintf(stderr, "hn2conv: cannot open %s: %s\n", o.in.c_str(), problem.c_str());
      return 1;
    }
  }
  FindOwnRecipe();
  dvconInit();
  dpgSetProgramName("hn2conv");
  dpgSetConsole(2);
  dpgStringTablesInit();
  InstallStopHandlers();
  return dpgRunGuarded(1, [&] { return Run(o); });
}
