// dvfselect.cpp: the output selection (dvfselect.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfselect.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"

namespace {

// The keys of the flags word with their defaults, in the order they are
// read; the drawing bit and the sided bits are set elsewhere.
const struct {
  const char* key;
  uint32_t bit;
  // Taken when the recipe has no such key. With none of the keys given, the loop in
  // dvfFileSelectOutputs yields 0x40 + 0x80 + 0x100 + 0x200 + 0x80000 = 0x803C0.
  int fallback;
} kFlagKeys[] = {
    {"outputSource", 0x1, 0},          {"outputAuthorState", 0x2, 0},   {"outputLink", 0x8, 0},
    {"outputSingleShape", 0x10, 0},    {"outputAnalytical", 0x20, 0},   {"outputTessellation", 0x40, 1},
    {"outputTextAsLines", 0x80, 1},    {"outputHNDatumLayer", 0x100, 1}, {"outputDatumPlaneFace", 0x200, 1},
    {"outputAsciiED", 0x400, 0},       {"outputAsciiOL", 0x800, 0},     {"outputGzipCGM", 0x1000, 0},
    {"outputGzipDWG", 0x2000, 0},      {"outputGzipHPGL", 0x4000, 0},   {"outputSubComponent", 0x20000, 0},
    {"outputMassProps", 0x40000, 0},   {"outputSolid", 0x80000, 1},     {"outputWireframe", 0x100000, 0},
    {"outputCurve", 0x200000, 0},      {"outputCosmeticGeom", 0x400000, 0}, {"outputDatumQuilt", 0x800000, 0},
    {"outputDatumPlane", 0x1000000, 0}, {"outputDatumCurve", 0x2000000, 0}, {"outputDatumPoint", 0x4000000, 0},
    {"outputDatumAxis", 0x8000000, 0}, {"outputDatumCsys", 0x10000000, 0}, {"outputAnnotPlanar", 0x20000000, 0},
    {"outputAnnotFloat", 0x40000000, 0}, {"outputAnnotScreen", 0x80000000u, 0},
};
// Bits 0x4, 0x8000 and 0x10000 are the three of the 32 that have no key here. Adding a key means
// raising this count too.
static_assert(sizeof kFlagKeys / sizeof kFlagKeys[0] == 29);

// Makes base/type/sub/ (each part when given): false after error 1009.
bool MakeFolder(const char* base, const char* type, const char* sub) {
  // A null base stands for the current directory. Base "out", type "olfiles" and sub "a" give
  // "out/olfiles/a/"; a null or empty part is skipped without doubling the slash.
  std::string path = base ? base : ".";
  for (const char* part : {type, sub}) {
    if (!part || !*part) continue;
    if (path.back() != '/') path += '/';
    path += part;
  }
  if (path.back() != '/') path += '/';
  if (dpgFileNameCreatePath(path.c_str(), false) < 0) return false;
  // A file of that name is no folder to write into.
  struct stat st;
  // stat follows symbolic links, so a link to a directory is accepted as the folder.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  dpgError(1009, 1, "Failed to create path [%s]\n", path.c_str());
  return false;
}

// Registers the writer of a selected kind, or warns that this build has
// none.
void Add(dvfFile* conversion, int kind, const char* what) {
  dpgMonitorPrint(dvfMonitor(), 0x2, "Generating %s%s%s files\n", dvfWriterName(kind), *what ? " " : "", what);
  if (dvfWriterIsAssembly(kind)) {
    // Both registrations return at once, so the warning below is reached only when the lookup for
    // this kind gave null.
    if (dvfAssemblyWriter w = dvfWriterAssembly(kind)) return dvfFileAddAssemblyWriter(conversion, w);
  } else if (dvfShapeWriter w = dvfWriterShape(kind)) {
    return dvfFileAddShapeWriter(conversion, w);
  }
  dpgWarning(1, "No writer of %s %s files in this program; that output is left out\n", dvfWriterName(kind), what);
}

}  // namespace

int dvfSelectHnAssemblyKind(int v) {
  // The tests run from the newest version down and the first that holds wins, so their order
  // matters: 950 fails 1100 and 1010 and stops at 910, giving DVF_WRITER_ED_V2A. The default
  // 0x7FFFFFFF lands on the first step.
  if (v <= 0) return -1;
  if (v >= 1100) return DVF_WRITER_ED_V3A;
  if (v >= 1010) return DVF_WRITER_ED_V3;
  if (v >= 910) return DVF_WRITER_ED_V2A;
  if (v >= 900) return DVF_WRITER_ED_V2;
  if (v >= 700) return DVF_WRITER_ED_V1A;
  return DVF_WRITER_ED_V1;
}
int dvfSelectPellmarkAssemblyKind(int v) { return v <= 0 ? -1 : v >= 700 ? DVF_WRITER_VDI_V4 : DVF_WRITER_VDI_V3; }
int dvfSelectCorvaleAssemblyKind(int v) { return v <= 0 ? -1 : DVF_WRITER_PS; }

int dvfSelectHnShapeKind(int v) {
  if (v <= 0) return -1;
  // Exactly 2000 is a format of its own and has to be tested before the ranges, or it would fall
  // into the 1000 step. 2001 and the default 0x7FFFFFFF both give DVF_WRITER_OL_V8.
  if (v == 2000) return DVF_WRITER_HNG_V1;
  if (v >= 1000) return DVF_WRITER_OL_V8;
  if (v >= 800) return DVF_WRITER_OL_V7B;
  if (v >= 700) return DVF_WRITER_OL_V7A;
  // The step is at 621, not 620: 620 still gives DVF_WRITER_OL_V6, 621 gives DVF_WRITER_OL_V7.
  if (v >= 621) return DVF_WRITER_OL_V7;
  if (v >= 600) return DVF_WRITER_OL_V6;
  return DVF_WRITER_OL_V4;
}
int dvfSelectPellmarkShapeKind(int v) { return v <= 0 ? -1 : DVF_WRITER_BGF; }
int dvfSelectCorvaleShapeKind(int v) { return v <= 0 ? -1 : DVF_WRITER_GBF; }

int dvfFileSelectOutputs(dvfFile* conversion) {
  dregNode* adapter = conversion->recipe ? conversion->recipe->adapter : nullptr;
  conversion->outputFlags = 0;
  // A recipe that says nothing about HN therefore gets it; it takes an explicit 0 or a negative
  // value to turn it off.
  const int hn = drcpNodeGetInt(adapter, "outputHNView", 0x7FFFFFFF);
  const int pellmark = drcpNodeGetInt(adapter, "outputPellmark", 0);
  const int corvale = drcpNodeGetInt(adapter, "outputCorvale", 0);
  if (hn <= 0 && pellmark <= 0 && corvale <= 0) dpgError(11232, 1, "No output format has been selected.\n");

  // FullOutputName in dvfsources.cpp fills these fields and typeFolders while the conversion has
  // no source yet, so the own source record has to be named before this call.
  const char* folder = conversion->outputFolder;
  const char* sub = conversion->outputSubfolder;
  bool made = true;
  if (conversion->typeFolders) {
    // Once one folder fails, the chained test keeps the later ones from being tried.
    if (hn > 0) made = made && MakeFolder(folder, "olfiles", sub);
    if (pellmark > 0) {
      // vdifiles itself gets no subfolder, while its three companions do: folder "out" and sub "a"
      // give "out/vdifiles/" and "out/geometry/a/".
      made = made && MakeFolder(folder, "vdifiles", nullptr);
      for (const char* type : {"geometry", "material", "texture"}) made = made && MakeFolder(folder, type, sub);
    }
    if (corvale > 0) made = made && MakeFolder(folder, "corvale", sub);
  } else {
    made = MakeFolder(folder, nullptr, sub);
  }
  // This leaves before the writer lists are cleared: the flags are already 0, but writers
  // registered earlier are still in place.
  if (!made) return -1;

  const int features = dvconGetFeatures();
  // Cleared even when the feature bit or the recipe switches assemblies off, so a repeated call
  // neither doubles writers nor keeps old ones.
  dvfFileClearAssemblyWriters(conversion);
  if ((features & 0x1) && drcpNodeGetInt(adapter, "outputAssembly", 0)) {
    for (int kind : {dvfSelectHnAssemblyKind(hn), dvfSelectPellmarkAssemblyKind(pellmark),
                     dvfSelectCorvaleAssemblyKind(corvale)})
      if (kind >= 0) Add(conversion, kind, "assembly");
  }
  // The sizes include the terminating null: 3 + 1 bytes here, 4 + 1 for ".hng" below.
  std::memcpy(conversion->shapeExtension, ".ol", 4);
  dvfFileClearShapeWriters(conversion);
  if ((features & 0x2) && drcpNodeGetInt(adapter, "outputShape", 0)) {
    const int hnKind = dvfSelectHnShapeKind(hn);
    if (hnKind == DVF_WRITER_HNG_V1) std::memcpy(conversion->shapeExtension, ".hng", 5);
    for (int kind : {hnKind, dvfSelectPellmarkShapeKind(pellmark), dvfSelectCorvaleShapeKind(corvale)})
      if (kind >= 0) Add(conversion, kind, "shape");
  }
  // Drawings depend on the HN selection; with outputHNView at 0 they are not made, whatever
  // outputDrawing says.
  if ((features & 0x4) && drcpNodeGetInt(adapter, "outputDrawing", 0) && hn > 0) {
    // The drawing writer joins the list after the shape writers, so it stands alone there only
    // when no shape writer was registered. That is the case OnlyDrawingWriter in dvfwrite.cpp
    // looks for. The drawing bit is set with or without this writer.
    if (drcpNodeGetInt(adapter, "generateDrawingFromShape", 0))
      Add(conversion, DVF_WRITER_HPGL_DRAWING, "");
    else
      dpgMonitorPrint(dvfMonitor(), 0x2, "Generating drawing files\n");
    conversion->outputFlags |= kDvfOutputDrawing;
  }
  // The bits are or-ed in because the word may already hold the drawing bit. A nonzero value
  // counts as on, negative ones included.
  for (const auto& k : kFlagKeys)
    if (drcpNodeGetInt(adapter, k.key, k.fallback)) conversion->outputFlags |= k.bit;
  // The two bits exclude each other; a value other than 1 or 2 sets neither.
  const int sided = drcpNodeGetInt(adapter, "outputSided", 0);
  if (sided == 1) conversion->outputFlags |= kDvfOutputSidedSolid;
  if (sided == 2) conversion->outputFlags |= kDvfOutputSidedSurface;
  return 0;
}
