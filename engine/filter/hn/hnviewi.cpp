// hnviewi.cpp: the import of one 3D file (hnviewi.h): context, package
// preparation, the guarded library call and the open path.
#include "engine/filter/hn/hnviewi.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <string>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/import/importlog.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/doc3dview.h"
#include "engine/filter/hn/hncallbacks.h"
#include "engine/filter/hn/hnlibrary.h"
#include "engine/filter/hn/hnzip.h"
#include "platform/tempfolder/ptempfolder.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

#define HN_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

HNImportPreferences gPrefs = {1, 1.0f, -1, 0, 1, 0, 3, 0};
int16_t gLodQuality = 50;
uint32_t gOptionFlags = 0;

// The lower-case extension of the path's last component, with its dot.
std::u16string Extension(const char16_t* path) {
  std::u16string p = path ? path : u"";
  const size_t slash = p.find_last_of(u"/\\");
  const size_t dot = p.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string ext = p.substr(dot);
  for (char16_t& c : ext)
    if (c < 128) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
  return ext;
}

bool IsPackage(const char16_t* path) {
  const std::u16string e = Extension(path);
  return e == u".edz" || e == u".hnz";
}

void CopyPath(char16_t* out, const std::u16string& text) {
  const size_t n = std::min(text.size(), kHNPathChars - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

// The context's file points at a new path (the top file of a package, or
// the package again).
void RepointFile(HNImportContext* c, const char16_t* path) {
  OS_InitFileRecord(path, static_cast<FileRecord*>(c->file));
  CopyPath(c->filePath, path);
}

// Deletes every object of a chain.
void DeleteChain(GrObjectHandle* chain) {
  if (*chain) OBJ_DisposeList(chain);
  *chain = nullptr;
}

}  // namespace

HNImportPreferences* HN_Preferences() { return &gPrefs; }
int16_t* HN_LodQualityPreference() { return &gLodQuality; }
uint32_t* HN_ImportOptionFlags() { return &gOptionFlags; }

bool HN_IsHNFile(const FileRecord* file, int16_t* format) {
  if (!file) return false;
  const std::u16string ext = Extension(file->path);
  if (ext.size() > 32) return false;
  const bool hn = ext == u".ol" || ext == u".ed" || ext == u".edz" || ext == u".hns" || ext == u".hnz";
  if (hn && format) *format = kHNFileFormat;
  return hn;
}

int HN_NewImportContext(HNImportContext** out, const FileRecord* file) {
  *out = nullptr;
  Ptr block = nullptr;
  if (OSM_NewPtr(sizeof(HNImportContext), &block) != kNoErr) return kErrMemory;
  auto* c = static_cast<HNImportContext*>(block);
  std::memset(c, 0, sizeof *c);
  c->preferences = gPrefs;
  c->cutShortAt = -1;
  FileRecord* copy = nullptr;
  Ptr root = nullptr;
  if (SL_NewHandle(0, &c->viewables, true) != kNoErr ||
      OS_DuplicateFileRecord(&copy, file) != kNoErr ||
      OSM_NewPtr(sizeof(AssemblyNode), &root) != kNoErr) {
    if (copy) OS_DisposeFileRecord(copy);
    SL_DisposeHandle(c->viewables);
    OSM_DisposePtr(block);
    return kErrMemory;
  }
  c->file = copy;
  CopyPath(c->filePath, copy->path);
  InitAssemblyNode(static_cast<AssemblyNode*>(root));
  c->structureRoot = root;
  HN_FillCallbacks(c);
  // Progress goes to the import's progress hook, which is always there.
  c->progressWanted = 1;
  c->generateLods = gPrefs.generateLods;
  c->lodQuality = gLodQuality / 100.0;
  *out = c;
  return kNoErr;
}

void HN_DisposeImportContext(HNImportContext* c) {
  if (!c) return;
  auto* entries = static_cast<HNViewableEntry*>(SL_HandleData(c->viewables));
  for (int32_t i = 0; entries && i < c->viewableCount; ++i)
    if (entries[i].file) OS_DisposeFileRecord(static_cast<FileRecord*>(entries[i].file));
  SL_DisposeHandle(c->viewables);
  if (c->file) OS_DisposeFileRecord(static_cast<FileRecord*>(c->file));
  if (c->structureRoot) {
    DisposeAssemblyNode(static_cast<AssemblyNode*>(c->structureRoot));
    OSM_DisposePtr(c->structureRoot);
  }
  OSM_DisposePtr(c);
}

int HN_PrepareFile(HNImportContext* c) {
  c->extracted = 0;
  if (!IsPackage(c->filePath)) return kNoErr;
  // A private folder per import: a fixed shared folder would let another
  // user plant files in it and two imports overwrite each other.
  const std::string folder = PTF_MakePrivateFolder("qor-hnz");
  if (folder.empty()) return kNoErr;  // the file is left as it is
  c->extracted = 1;
  CopyPath(c->tempFolder, OS_PathFromUtf8(folder.c_str()));
  CopyPath(c->packagePath, c->filePath);
  if (!UnzipArchive(c->filePath, c->tempFolder)) return -23;
  // The first assembly file by name: the order a folder lists files in is
  // no order at all.
  for (const std::string& name : PTF_ListFiles(folder)) {
    const std::u16string path = OS_PathFromUtf8((folder + name).c_str());
    const std::u16string ext = Extension(path.c_str());
    if (ext != u".ed" && ext != u".hns") continue;
    RepointFile(c, path.c_str());
    CopyPath(c->topFilePath, path);
    return kNoErr;
  }
  return -10;
}

void HN_CleanUpFile(HNImportContext* c) {
  if (!c->extracted) return;
  if (c->packagePath[0]) RepointFile(c, c->packagePath);
  PTF_RemoveTree(OS_PathToUtf8(c->tempFolder));
  c->extracted = 0;
}

int HN_ReadFile(HNImportContext* c) {
  c->createdObjects = nullptr;
  const HNLibrary* lib = HN_BindLibrary();
  if (!lib) return kHNNoLibrary;
  // The library takes absolute paths, so the current folder is left alone
  // (other threads of the engine rely on it).
  int status;
  try {
    status = static_cast<int16_t>(lib->openFile(c) & 0xFFFF);
  } catch (const std::exception& e) {
    HN_LOG(u"qor_core, HN_ReadFile, hngOpenHNFile EXCEPTION %s\r\n",
           OS_PathFromUtf8(e.what()).c_str());
    status = kHNFatal;
  }
  auto* chain = reinterpret_cast<GrObjectHandle*>(&c->createdObjects);
  if (status != kNoErr) {
    DeleteChain(chain);
    // A file that ends before its data does is said as the 2D readers say
    // it: cut short where its data ended.
    if (status == kHNTruncated && c->cutShortAt >= 0) {
      OS_NoteCutShort(c->cutShortAt, false);
      return kErrEndOfData;
    }
    // A model past the import's budget is refused with what it would make:
    // the open's reason names the budget.
    if ((status == kHNTooMany || status == kHNTooDeep) && c->refusal[0]) {
      c->refusal[sizeof c->refusal - 1] = 0;
      OS_NoteUnsupported(c->refusal);
    }
    return status;
  }
  // A named root's group holds the whole model: its children go straight
  // into the layer.
  GrObjectHandle first = *chain;
  if (!c->structureOnly && first && OBJ_Type(first) == GROBJ_GROUP && OBJ_FirstChild(first)) {
    GrObjectHandle children = OBJ_FirstChild(first);
    (void)OBJ_SetFirstChild(first, nullptr);
    SetObjectsParent(children, nullptr);
    GrObjectHandle group = first;
    *chain = OBJ_Header(first)->next;
    OBJ_Header(group)->next = nullptr;
    if (*chain) OBJ_Header(*chain)->previous = nullptr;
    DeleteObject(&group, nullptr, false);
    AppendObjects(&children, *chain, nullptr, false);
    *chain = children;
  }
  return status;
}

// Places the chosen 2D viewable in place of the model: it is opened into
// the document by the 2D open path, and the document's file is renamed after
// it within its folder.
int HN_PlaceViewable(HNImportContext* c, DocumentRecord* doc, FileRecord* file, HNOpen2DFileFn open2D) {
  if (gOptionFlags & 4) {
    HN_LOG(u"qor_core, OpenHNFile, No support for Placing 2d viewable. Exit\r\n");
    return kHNCannotPlace2D;
  }
  if (c->chosenViewable < 0) return kErrCancelled;
  if (c->chosenViewable >= c->viewableCount || !open2D) return kErrBadArg;
  const auto* entry = static_cast<HNViewableEntry*>(SL_HandleData(c->viewables)) + c->chosenViewable;
  HN_LOG(u"qor_core, OpenHNFile, 2d file='%s'\r\n", entry->fullPath);
  const int status = open2D(doc, static_cast<FileRecord*>(entry->file));
  // "<folder>/<name without extension>_<viewable's file name>"
  std::u16string path = file->path;
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.resize(dot);
  std::u16string text = entry->fileText;
  const size_t textSlash = text.find_last_of(u"/\\");
  if (textSlash != std::u16string::npos) text = text.substr(textSlash + 1);
  path += u"_" + text;
  if (path.size() < kFilePathChars) OS_InitFileRecord(path.c_str(), file);
  return status;
}

int OpenHNFile(DocumentRecord* doc, FileRecord* file, HNOpen2DFileFn open2D) {
  HN_LOG(u"qor_core, OpenHNFile, file='%s'\r\n", file->path);
  if (!doc) return kErrBadHandle;
  HNImportContext* c = nullptr;
  int status = HN_NewImportContext(&c, file);
  if (status != kNoErr) return status;
  status = HN_PrepareFile(c);
  if (status == kNoErr) {
    const HNLibrary* lib = HN_BindLibrary();
    const int32_t count = lib ? lib->getViewables(c) : 0;
    if (!lib) {
      status = kHNNoLibrary;
    } else if (count > 0 && c->viewableCount > 0) {
      status = HN_PlaceViewable(c, doc, file, open2D);
    } else {
      // The OpenGL context is made once the model has been read (a model
      // past the import's budget is refused without one).
      status = LK_Setup3DDocumentView(doc);
      if (status == kNoErr) {
        c->document = doc;
        c->preferences = gPrefs;
        c->linePen = GetThinPen(doc, 0);
        // The structure root names the file and restarts the node numbers.
        MakeAssemblyNode(static_cast<AssemblyNode*>(c->structureRoot), file->name, true);
        OpenImportLog(file->path, "HN");
        EngineStateFlags |= 0x9000;
        {
          // What the import makes takes its ids from this document's count:
          // an id taken from elsewhere can be one the document's layers or
          // root already hold, and a pick (which finds a part by its id)
          // then finds that layer instead of the part.
          ObjDocumentScope scope(doc);
          status = HN_ReadFile(c);
          if (c->createdObjects) AddToActiveLayer(doc, static_cast<GrObjectHandle>(c->createdObjects));
        }
        c->createdObjects = nullptr;
        EngineStateFlags &= ~0x9000;
        CloseImportLog();
        HN_LOG(u"qor_core, OpenHNFile, HN_ReadFile returned %d\r\n", status);
        if (status == kNoErr) status = LK_Attach3DContext(doc);
        if (status == kNoErr) doc->imported = 1;
      }
    }
  }
  HN_CleanUpFile(c);
  HN_DisposeImportContext(c);
  return status;
}
