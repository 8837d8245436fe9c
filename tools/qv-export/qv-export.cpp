// qv-export: writes a drawing as a CGM metafile, as an EPS illustration
// when OUT ends in ".eps", or as a native drawing when OUT ends in ".qor"
// (the engine's own save; the CGM options apply to neither).
//
//   qv-export FILE OUT.cgm|OUT.eps|OUT.qor [--clear-text] [--metric] [--profile NAME] [--cgm-version N]
//             [--vdc real|int16|int32] [--raster none|rle|t4|t6|png|jpeg]
//             [--eps-older] [--eps-format 0|1|2] [--eps-no-preview]
//
// FILE is a document script (.docscript, see tools/docdump/docscript.h) or
// any file the engine's open path reads (a CGM metafile, a native drawing,
// a PNG or JPEG picture), opened into a document window as the viewer opens
// it. The export runs through the engine's export driver and CGM writer, as
// the viewer's export does; the drawing is not changed. The metafile is
// written to a hidden file beside OUT and renamed over OUT only when it is
// complete, so a failed export leaves nothing behind and an existing OUT as
// it was. The program starts the engine's application in itself (see
// tools/toolengine/toolengine.h), in a private folder.
//
// Settings: binary encoding unless --clear-text; abstract scaling unless
// --metric (then a VDC unit is a millimetre of the drawing, and readers
// that honour it place the drawing at its own size); the profile by its name
// (ISO_8632_:_1999 unless given); metafile version 4 unless given (1 to 4;
// versions 1 and 2 write rasters as cell arrays, 3 and 4 as tile arrays);
// real VDC unless given; rasters' tiles uncompressed unless --raster names
// a compression (rle, t4, t6 and png apply to 1-bit rasters; rle, png and
// jpeg to colour rasters; each kind keeps "none" for the other). EPS: the
// newer operators, format version 0 and a TIFF preview unless --eps-older
// (the older operator set), --eps-format or --eps-no-preview say otherwise.
//
// Exit status 0 on success; 1 on a failure, with a line on stderr naming the
// file and the reason in words; 2 on a usage error.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/qorprogram.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/filter/eps/epswriter.h"
#include "engine/document/model/document.h"
#include "engine/native/fileformat.h"
#include "engine/native/formattable.h"
#include "engine/native/nativesave.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "tools/docdump/docscript.h"
#include "tools/toolengine/toolengine.h"

namespace {

constexpr char kUsage[] =
    "usage: qv-export FILE OUT.cgm|OUT.eps|OUT.qor [--clear-text] [--metric] [--profile NAME] [--cgm-version N]\n"
    "                 [--vdc real|int16|int32] [--raster none|rle|t4|t6|png|jpeg]\n"
    "                 [--eps-older] [--eps-format 0|1|2] [--eps-no-preview]\n";
constexpr char kHelp[] =
    "usage: qv-export FILE OUT.cgm|OUT.eps|OUT.qor [--clear-text] [--metric] [--profile NAME] [--cgm-version N]\n"
    "                 [--vdc real|int16|int32] [--raster none|rle|t4|t6|png|jpeg]\n"
    "                 [--eps-older] [--eps-format 0|1|2] [--eps-no-preview]\n"
    "Writes the drawing in FILE as a CGM metafile OUT (binary unless --clear-text),\n"
    "as an EPS illustration when OUT ends in .eps, or as a native drawing when OUT\n"
    "ends in .qor (the viewer's own save; the CGM options apply to neither).\n"
    "FILE: a document script (.docscript) or any file the viewer opens.\n"
    "  --clear-text   the clear-text encoding\n"
    "  --metric       metric scaling: one VDC unit is the drawing's millimetre\n"
    "  --profile NAME the profile (default ISO_8632_:_1999), one of those listed below\n"
    "  --cgm-version N metafile version 1 to 4 (default 4)\n"
    "  --vdc KIND     coordinates as real (default), int16 or int32 numbers\n"
    "  --raster KIND  compression of raster tiles (default none)\n"
    "  --eps-older    EPS in the older operator set\n"
    "  --eps-format N EPS format version 0 (default), 1 or 2\n"
    "  --eps-no-preview  EPS without the TIFF preview and its binary header\n"
    "  --help         this text\n"
    "  --version      the program's version\n"
    "Example: qv-export samples/bracket.qor bracket.cgm --profile WebCGM_2.0\n"
    "Exit status: 0 written, 1 failed (the reason on stderr), 2 usage error.\n";

int Usage(const std::string& what) { return QOR_UsageError("qv-export", what.c_str(), kUsage); }

// The profile names, one a line, as --profile takes them.
std::string ProfileList() {
  std::string list;
  for (int16_t id = 1; const char16_t* name = CGM_ProfileName(id); ++id)
    list += "  " + STR_U16ToUtf8(name) + (CGM_ProfileIsBinaryOnly(id) ? " (binary only)\n" : "\n");
  return list;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A document script into a document window of its own.
WindowRef OpenScript(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = "cannot read " + path + ": " + OS_ReadFailureReason(path.c_str(), kErrOpenAccess);
    return 0;
  }
  Handle document = NewDocumentRecord();
  WindowRef window = 0;
  if (!document || Win_NewWindow(&window, Rect{0, 0, 400, 600}, WIN_KIND_DOCUMENT, u"qv-export") != 0) {
    if (document) DisposeDocumentRecord(document);
    *error = "cannot make a document window";
    return 0;
  }
  Win_SetWindowData(window, document);
  // The script builds its own layers.
  DocumentRecord* doc = DOC_Record(document);
  GrObjectHandle defaults = doc->objects.drawing;
  doc->objects.drawing = nullptr;
  OBJ_DisposeList(&defaults);
  if (!DD_RunScript(text.str(), doc, error)) {
    *error = path + ": " + *error;
    CloseDocumentWindow(window);
    return 0;
  }
  return window;
}

// The native save writes beside the target and renames over it itself.
int SaveNative(WindowRef window, const std::string& out, std::string* error) {
  char16_t why[256] = {};
  const int status = SaveNativeFileSafely(GetDocumentRecord(window), OS_PathFromUtf8(out.c_str()).c_str(), nullptr,
                                          why, 256);
  if (status != 0)
    *error = "cannot write " + out + ": " + (why[0] ? STR_U16ToUtf8(why) : OS_WriteFailureReason(out.c_str(), status));
  return status;
}

int Export(WindowRef window, const std::string& out, std::string* error) {
  if (EndsWith(out, ".qor")) return SaveNative(window, out, error);
  const std::u16string target = OS_PathFromUtf8(out.c_str());
  FileRecord temp{}, named{};
  OS_InitFileRecord(target.c_str(), &named);
  int osError = 0;
  int status = OS_CreateTempFileBeside(&temp, target.c_str(), &osError);
  if (status == 0) {
    // An illustration when OUT is named as one, else a metafile.
    const FileFormatRow* row = FMT_RowOfName(target.c_str());
    if (!row || row->code != kFormatEps) row = FMT_Row(kFormatCgm);
    status = row->write(GetDocumentRecord(window), &temp, &named, 1.0);
    if (status == 0) status = OS_SyncFile(&temp, &osError);
    OS_CloseFile(&temp);
    if (status == 0) status = OS_ReplaceFile(&temp, target.c_str(), &osError);
    if (status != 0) OS_DeleteFile(&temp);
  }
  if (status == kErrCannotExport) {
    // Objects the writer cannot represent were left out; the rest is written.
    *error = "some objects of the drawing cannot be written in this format and were left out";
    return 0;
  }
  if (status != 0) *error = "cannot write " + out + ": " + OS_WriteFailureReason(out.c_str(), status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string help = std::string(kHelp) + "Profiles (names compared without regard to case):\n" + ProfileList();
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "qv-export", help.c_str()); answered >= 0)
    return answered;
  CgmWriterOptions& o = *CGM_WriterOptions();
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--clear-text") {
      o.encoding = kCgmWriteClearText;
    } else if (arg == "--metric") {
      o.scalingMode = 1;
    } else if (arg == "--profile") {
      if (!value(&v)) return Usage("--profile needs a name; the profiles:\n" + ProfileList());
      const std::u16string name = OS_PathFromUtf8(v.c_str());
      o.profile = CGM_FindProfileId(name.c_str());
      if (!o.profile) return Usage("unknown profile " + v + "; the profiles:\n" + ProfileList());
    } else if (arg == "--cgm-version") {
      if (!value(&v) || v.size() != 1 || v[0] < '1' || v[0] > '4') return Usage("--cgm-version needs 1, 2, 3 or 4");
      o.version = static_cast<int16_t>(v[0] - '0');
    } else if (arg == "--vdc") {
      if (!value(&v)) return Usage("--vdc needs real, int16 or int32");
      if (v == "real") o.vdcType = kCgmVdcReal;
      else if (v == "int16") o.vdcType = kCgmVdcInt16;
      else if (v == "int32") o.vdcType = kCgmVdcInt32;
      else return Usage("--vdc needs real, int16 or int32");
    } else if (arg == "--raster") {
      if (!value(&v)) return Usage("--raster needs none, rle, t4, t6, png or jpeg");
      if (v == "none") o.compressionBW = kCgmBWNone, o.compressionColour = kCgmColourNone;
      else if (v == "rle") o.compressionBW = kCgmBWRunLength, o.compressionColour = kCgmColourRunLength;
      else if (v == "t4") o.compressionBW = kCgmBWT4;
      else if (v == "t6") o.compressionBW = kCgmBWT6;
      else if (v == "png") o.compressionBW = kCgmBWPng, o.compressionColour = kCgmColourPng;
      else if (v == "jpeg") o.compressionColour = kCgmColourJpeg;
      else return Usage("--raster needs none, rle, t4, t6, png or jpeg");
    } else if (arg == "--eps-older") {
      AI_Settings()->writerSet = 1;
    } else if (arg == "--eps-format") {
      if (!value(&v) || v.size() != 1 || v[0] < '0' || v[0] > '2') return Usage("--eps-format needs 0, 1 or 2");
      EPS_Settings()->formatVersion = static_cast<int16_t>(v[0] - '0');
    } else if (arg == "--eps-no-preview") {
      EPS_Settings()->previewKind = 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return Usage(files.size() < 2 ? "FILE and OUT are needed" : "too many files");
  // A clear-text metafile under a profile that defines only the binary
  // encoding would be written as binary or not be that profile's file.
  if (o.encoding == kCgmWriteClearText && CGM_ProfileIsBinaryOnly(o.profile)) {
    std::cerr << "qv-export: the profile " << STR_U16ToUtf8(CGM_ProfileName(o.profile))
              << " allows only the binary encoding; leave out --clear-text\n";
    return kExitUsage;
  }
  const std::string in = files[0], out = files[1];
  if (const std::string problem = OS_FileProblem(in.c_str()); !problem.empty()) {
    std::cerr << "qv-export: cannot open " << in << ": " << problem << "\n";
    return kExitFailure;
  }
  setenv("EGL_PLATFORM", "surfaceless", 0);
  std::string error;
  TE_Engine engine;
  if (!engine.Start("qvexport", &error)) {
    std::cerr << "qv-export: " << error << "\n";
    return kExitFailure;
  }
  WindowRef window = 0;
  bool ownWindow = false;
  if (EndsWith(in, ".docscript")) {
    window = OpenScript(in, &error);
    ownWindow = true;
  } else if (engine.Open(in, &error)) {
    // An export stands for the whole drawing: a file cut short gives none.
    if (engine.cutShort().empty())
      window = engine.window();
    else
      error = "cannot export " + in + ": " + engine.cutShort() + " " + OS_StatusBrackets(kErrEndOfData);
  }
  int status = window ? Export(window, out, &error) : 1;
  if (ownWindow && window) CloseDocumentWindow(window);
  engine.Stop();
  if (!error.empty()) std::cerr << "qv-export: " << error << "\n";
  return status == 0 ? 0 : kExitFailure;
}
