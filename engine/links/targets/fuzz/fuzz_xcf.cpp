// Fuzz target: WebCGM XML companion files. Each input is applied as a
// companion file to a fresh small document (layer "L1" holding the groups
// g1, g2 and g3 named "Valve", the paragraph p1, the text t1 and the group
// g4 around a text, with a link on g1), its replacement texts are then
// converted as the engine's method does, and the document is walked and
// closed, so that every node and attribute the file made is looked at and
// freed.
//
// Seeds: files with every binding element, links, foreign and authoring
// elements, replacement texts, entity references and deep nesting.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/linktarget.h"
#include "engine/links/targets/metaconvert.h"
#include "engine/links/targets/xcfreader.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

int gFd = -1;
std::u16string gPath;

GrObjectHandle WithInfo(GrObjectHandle obj, const char16_t* id, const char16_t* name, const char16_t* type) {
  Handle info = nullptr;
  if (!obj || NewObjectInfo(&info) != 0) return obj;
  SetObjectInfoId(info, id);
  if (name) SetObjectInfoName(info, name);
  if (type) SetObjectInfoType(type, info);
  OBJ_SetInfo(obj, info);
  return obj;
}

// The document a file is applied to, in a new window in front; 0 when it
// cannot be made.
WindowRef NewDrawing() {
  WindowRef w = 0;
  if (Win_NewWindow(&w, Rect{0, 0, 300, 200}, WIN_KIND_DOCUMENT, u"doc") != 0) return 0;
  Handle doc = NewDocumentWithLayers();
  if (!doc) {
    Win_DisposeWindow(w);
    return 0;
  }
  Win_SetWindowData(w, doc);
  Win_SelectWindow(w);
  DocumentRecord* d = GetDocumentRecord(w);
  ObjDocumentScope scope(d);
  GrObjectHandle layer = WithInfo(NewLayer(d, u"L1"), u"L1", nullptr, u"layer");
  if (!layer) return w;
  const FloatPoint3D at{10, 10, 0};
  const FloatPoint3D corners[4] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}};
  GrObjectHandle g1 = WithInfo(NewGroupObject(), u"g1", u"Valve", nullptr);
  GrObjectHandle g2 = WithInfo(NewGroupObject(), u"g2", u"Valve", nullptr);
  AddChildren(g2, NewRectangleObject(corners, 0, 0), true);
  GrObjectHandle g4 = WithInfo(NewGroupObject(), u"g4", nullptr, u"grobject");
  AddChildren(g4, NewTextObject(&at, nullptr, u"inner", nullptr), true);
  for (GrObjectHandle g : {g1, g2, WithInfo(NewGroupObject(), u"g3", u"Valve", nullptr),
                           WithInfo(NewGroupObject(), u"p1", nullptr, u"para"),
                           WithInfo(NewTextObject(&at, nullptr, u"old", nullptr), u"t1", nullptr, nullptr), g4})
    if (g) AddToLayer(layer, g);
  LinkTargetRecord rec{};
  ParseLinkTargetText(u"#id(old)", &rec);
  Handle link = nullptr;
  if (g1 && EncodeLinkTarget(&rec, &link) == 0) AddLinkAttribute(OBJ_Info(g1), link);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/qorfuzzXXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("XDG_RUNTIME_DIR", folder, 1);
  setenv("XDG_CONFIG_HOME", folder, 1);
  // Replacement texts are set in real faces, as in the engine.
  static AppProcs procs{[] {
                          FNT_StartFontService();
                          FNT_BuildFontList();
                          return DOC_InitDocumentModel();
                        },
                        [] { FNT_StopFontService(); }, [](EventRecord*) { return false; }, nullptr};
  OS_SetAppProcs(&procs);
  static int instance;
  if (!OS_StartApplication(&instance, nullptr, u"", kShowMinNoActive)) std::abort();
  std::atexit([] { std::system((std::string("rm -rf ") + folder).c_str()); });
  // The file is read from memory through a path any reader can open.
  gFd = memfd_create("fuzz-xcf", MFD_CLOEXEC);
  if (gFd < 0) std::abort();
  gPath = STR_Utf8ToU16("/proc/self/fd/" + std::to_string(gFd));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ftruncate(gFd, 0) != 0 || pwrite(gFd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const WindowRef w = NewDrawing();
  if (!w) return 0;
  std::vector<std::u16string> ids;
  int status = 0;
  const int32_t n = ApplyCompanionFile(GetDocumentRecord(w), gPath.c_str(), &ids, &status);
  // Every change it counts is one it names.
  if (n >= 0 && static_cast<size_t>(n) != ids.size()) std::abort();
  if (n > 0) ConvertTextContent(GetDocumentRecord(w));
  (void)ObjDumpTree(GetDocFirstObject(GetDocumentRecord(w)));
  CloseDocumentWindow(w);
  return 0;
}
