// hn2conv: converts 3D files between the formats the 3D library reads and
// writes: OFF and OBJ meshes, HNG shape files and HNS assembly files
// (binary or ascii). A mesh or shape written as HNS becomes a one-component
// assembly with its shape beside it in an HNG file of the same base name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhngwrite.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"

namespace {

const char kUsage[] =
    "usage: hn2conv [options] IN OUT\n"
    "Converts IN (.off, .obj, .hng, .hns) to OUT (.off, .hng, .hns), by their\n"
    "extensions. A mesh or shape written as .hns becomes an assembly of one\n"
    "component whose shape goes to an .hng file of the same base name beside it.\n"
    "\n"
    "options:\n"
    "  --ascii         write .hng or .hns in the ascii form (default binary; the\n"
    "                  shape beside an ascii .hns stays binary, as readers need)\n"
    "  --version V     HNS version 0202 or 0301 (default 0301)\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 converted, 1 a file could not be read or written (the\n"
    "library's message on standard error), 2 bad arguments.\n";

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
  if (dotLoadFile(path.c_str(), shape->octree, &loaded, &error) < 0) {
    std::fprintf(stderr, "hn2conv: %s\n", error.c_str());
    return false;
  }
  dvfBody* body = dvfBodyCreate();
  body->kind = DVF_BODY_SOLID;
  dvfShapeAddBody(shape, body);
  dglRegion* region = dglRegionCreate();
  dvfBodyAddRegion(body, region);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  for (dotPolyform* p = shape->octree->polyforms; p; p = p->next) {
    dglFace* face = dglFaceCreate();
    dglFaceSetPolyform(face, p);
    dglShellAddFace(shell, face);
  }
  return true;
}

int Run(const std::string& in, const std::string& out, bool ascii, int version) {
  dhngRegisterReaders();
  dhnsRegisterReaders();
  std::unique_ptr<dvfFile, void (*)(dvfFile*)> owned(dvfFileCreate(in.c_str()), dvfFileFree);
  dvfFile* conversion = owned.get();
  const std::string inExt = Extension(in), outExt = Extension(out);
  bool read;
  if (inExt == ".off" || inExt == ".obj")
    read = LoadMesh(conversion, in);
  else if (inExt == ".hng")
    read = dvfShapeFileRead(conversion, conversion->root, in.c_str()) == 1;
  else
    read = dvfAssemblyFileRead(conversion, conversion->root, in.c_str(), 1) > 0;
  if (!read) return Fail("cannot read", in);
  dvfShape* shape = conversion->root->shape;
  int written = 0;
  if (outExt == ".off") {
    std::string error;
    written = shape && dotWriteOffFile(out.c_str(), shape->octree, 0.0f, &error) == 0;
    if (!written && !error.empty()) std::fprintf(stderr, "hn2conv: %s\n", error.c_str());
  } else if (outExt == ".hng") {
    written = dhngwShapeWrite(conversion, conversion->root, out.c_str(), ascii);
  } else if (outExt == ".hns") {
    if (shape) {
      const size_t slash = out.rfind('/');
      const std::string shapeFile = BaseName(out) + ".hng";
      const std::string shapePath = (slash == std::string::npos ? "" : out.substr(0, slash + 1)) + shapeFile;
      if (!dhngwShapeWrite(conversion, conversion->root, shapePath.c_str())) return Fail("cannot write", shapePath);
      dvfAssemblySetShapeName(conversion->root, shapeFile.c_str());
    }
    if (!conversion->root->name) dvfAssemblySetName(conversion->root, BaseName(in).c_str());
    written = dhnswFileWrite(conversion, out.c_str(), version, ascii);
  } else {
    std::fprintf(stderr, "hn2conv: cannot write %s files\n", outExt.c_str());
    return 2;
  }
  return written ? 0 : Fail("cannot write", out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, out;
  bool ascii = false;
  int version = 301;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--ascii") {
      ascii = true;
    } else if (a == "--version") {
      const std::string v = i + 1 < argc ? argv[++i] : "";
      if (v != "0202" && v != "0301") {
        std::fprintf(stderr, "hn2conv: --version takes 0202 or 0301\n");
        return 2;
      }
      version = v == "0202" ? 202 : 301;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "hn2conv: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      std::fprintf(stderr, "hn2conv: one input and one output\n");
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  dvconInit();
  dpgSetProgramName(argv[0]);
  dpgSetConsole(2);
  dpgStringTablesInit();
  return dpgRunGuarded(1, [&] { return Run(in, out, ascii, version); });
}
