// feredlining.cpp: the redlining (mark-up) methods: its tools switched on
// and off, its layer hidden, exported to and imported from files, kept in
// the redlining store under the document's location, and the notes a
// control places (request 0xF00D) (fedocmethods.h).
//
// The store and the layer exchange with native files are services of
// their own (feseams.h); until they are installed the methods that need
// them answer their failure.
#include <string>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/textobject.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/fedocmethods.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feredtools.h"
#include "engine/frontend/fescriptpaths.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/fetoolwords.h"
#include "engine/frontend/feview.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr uint32_t kAllowRedlining = 0x100 | 0x1000000;
constexpr uint32_t kAllowRedliningExport = 0x1000 | 0x10000000;

// The document's redlining layer, made when asked and missing.
GrObjectHandle RedliningLayer(DocumentRecord* doc, bool create) {
  GrObjectHandle layer = FindLayerByName(doc->objects.drawing, kRedliningLayerName);
  if (layer && !OBJ_IsLive(layer)) layer = nullptr;
  if (!layer && create) {
    layer = NewLayer(doc, kRedliningLayerName);
    if (layer && doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
  }
  return layer;
}

// Methods 53 and 54: redlining switched as the allowed tools permit; the
// status header reports the new current-tool word and the shown words.
int32_t SwitchRedlining(FE_MethodCall* call, bool on) {
  if (!FE_CallLive(call)) return kEngMethodNothing;
  EngRequestHeader& h = call->header;
  if (on && (!(h.allowedToolsA & kAllowRedlining) || (h.stateWord & kToolWordRedlining)))
    return kEngMethodNothing;
  if (!on && !(h.stateWord & kToolWordRedlining)) return kEngMethodNothing;
  const uint32_t state = ToggleRedliningTools(&h, true);
  StoreDocChannelHeader(h.docWindow, FE_CallDocument(call), h);
  FE_RedrawAfterChange(call);
  WriteStatusHeader(state, h);
  return kEngMethodOk;
}
int32_t StartRedlining(FE_MethodCall* call) { return SwitchRedlining(call, true); }
int32_t StopRedlining(FE_MethodCall* call) { return SwitchRedlining(call, false); }

// A file's bytes copied to a new file beside the target, renamed over it
// once complete. 0 or the status.
int CopyIntoPlace(const char16_t* from, const std::u16string& to) {
  FileRecord source{}, temp{};
  OS_InitFileRecord(from, &source);
  int status = OS_CreateTempFileBeside(&temp, to.c_str());
  if (status != kNoErr) return status;
  OS_CloseFile(&temp);
  status = OS_CopyFile(&source, &temp);
  if (status == kNoErr) status = OS_OpenFile(&temp, kFileOpenAppend, false);
  if (status == kNoErr) status = OS_SyncFile(&temp);
  OS_CloseFile(&temp);
  if (status == kNoErr) status = OS_ReplaceFile(&temp, to.c_str());
  if (status != kNoErr) OS_DeleteFile(&temp);
  return status;
}

// Moves the redlining layer's objects by (dx, dy) and stores it; the layer
// is cut from the layers after it meanwhile, so that the store sees it alone.
int StoreMoved(uint32_t docWindow, GrObjectHandle layer, double dx, double dy) {
  GrObjectHandle next = OBJ_Header(layer)->next;
  OBJ_Header(layer)->next = nullptr;
  MoveObjectsInPlane(OBJ_FirstChild(layer), false, nullptr, kMoveGeometry | kMoveFill, dx, dy);
  UpdateGroupBounds(layer);
  const int status = FE_GetRedliningStore()->storeDocument(docWindow);
  OBJ_Header(layer)->next = next;
  return status;
}

// Method 55: the drawing's file and its redlining file copied to the two
// targets. The redlining is stored first, so that nothing is written when
// the store cannot give its file.
int32_t ExportRedlining(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const uint32_t w = call->header.docWindow;
  if (!doc || !(call->header.allowedToolsA & kAllowRedliningExport)) return kEngMethodNothing;
  FileRecord* file = doc->file;
  if (!file || !file->path[0]) return kEngMethodNothing;
  const WindowPrefs saved = doc->prefs.window;
  std::u16string drawingTarget, redliningTarget;
  if (FE_ConfineScriptPath(FE_CallText(call, kEngFieldA).c_str(), kScriptPathWrite, &drawingTarget) != kNoErr ||
      FE_ConfineScriptPath(FE_CallText(call, kEngFieldR).c_str(), kScriptPathWrite, &redliningTarget) != kNoErr)
    return kEngMethodNothing;
  int status = kNoErr;
  char16_t stored[kFilePathChars] = {};
  {
    FE_BusyScope busy;
    const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT);
    if (front != w) Win_SelectWindow(w);
    // The store keeps the layer in the file's coordinates.
    if (GrObjectHandle layer = RedliningLayer(doc, false)) {
      status = StoreMoved(w, layer, doc->originX, doc->originY);
      if (!FE_GetRedliningStore()->redliningFile(w, stored, kFilePathChars)) stored[0] = 0;
      StoreMoved(w, layer, -doc->originX, -doc->originY);
    } else if (!FE_GetRedliningStore()->redliningFile(w, stored, kFilePathChars)) {
      stored[0] = 0;
    }
    if (status == kNoErr && !stored[0]) status = kErrUnavailable;
    FileRecord target{};
    OS_InitFileRecord(drawingTarget.c_str(), &target);
    if (status == kNoErr && !OS_SameFile(file, &target)) status = CopyIntoPlace(file->path, drawingTarget);
    if (status == kNoErr) status = CopyIntoPlace(stored, redliningTarget);
    if (front && front != w) Win_SelectWindow(front);
  }
  SetDocWindowPrefs(doc, &saved);
  return status == kNoErr ? kEngMethodOk : kEngMethodNothing;
}

// Method 59: a new location loads what the store keeps for it.
int32_t SetDocumentUrl(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string location = FE_CallText(call, kEngFieldR);
  if (!doc || location.empty()) return kEngMethodNothing;
  const uint32_t w = call->header.docWindow;
  Handle current = doc->location;
  const char16_t* now = current ? static_cast<const char16_t*>(SL_HandleData(current)) : u"";
  if (STR_CompareNoCaseW(now, location.c_str()) == 0) return kEngMethodNothing;
  Handle text = nullptr;
  if (SL_NewHandleFromBytes(static_cast<int32_t>((location.size() + 1) * 2), &text, location.c_str()) != kNoErr)
    return kEngMethodNothing;
  doc->location = text;
  FE_GetRedliningStore()->loadStored(w, location.c_str());
  doc->cacheValid = 0;
  RenderViewCache(call->header, doc);
  return kEngMethodNothing;
}

// Method 60.
int32_t CloseRedliningStore(FE_MethodCall* call) {
  FE_GetRedliningStore()->closeStore();
  if (FE_CallLive(call)) PostDocRedraw(call->header.docWindow, FE_CallDocument(call), true);
  return kEngMethodNothing;
}

// Method 64: a native drawing's objects into the redlining layer. Only an
// empty path, or one outside the folders scripts may read, is an error;
// an import that fails leaves the document as it was and answers 10.
int32_t ImportRedlining(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string path = FE_CallText(call, kEngFieldR);
  if (!doc || path.empty()) return kEngMethodNothing;
  std::u16string confined;
  if (FE_ConfineScriptPath(path.c_str(), kScriptPathRead, &confined) != kNoErr) return kEngMethodNothing;
  const uint32_t w = call->header.docWindow;
  FileRecord file{};
  OS_InitFileRecord(confined.c_str(), &file);
  const FE_RedliningStore* store = FE_GetRedliningStore();
  if (store->importLayer(&file, kRedliningLayerName, -doc->originX, -doc->originY, w) == kNoErr) {
    store->updateIndex();
    doc->cacheValid = 0;
    RenderViewCache(call->header, doc);
    PostDocRedraw(w, doc, false);
  }
  return kEngMethodDone;
}

// Method 79: the redlining hidden (low byte not 0) or shown.
int32_t HideRedlining(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  const uint8_t value = static_cast<uint8_t>(ENG_GetI32(call->block + kEngFieldR));
  if (value == doc->redliningHidden) return kEngMethodNothing;
  doc->redliningHidden = value;
  FE_RedrawAfterChange(call);
  FE_NotifyGlobalView(call->header.docWindow, doc, true);
  return kEngMethodDone;
}

// Request 0xF00D: the note as a text object of the redlining layer, in the
// redlining font, size and colour, replacing the note of the record's id.
int32_t PlaceNote(const FE_Request& request) {
  const uint32_t w = request.header.docWindow;
  DocumentRecord* doc = request.doc;
  if (!doc) return kEngRequestNothing;
  const uint8_t* r = request.record;
  char16_t title[257] = {};
  ENG_GetText(r + 72, 256, title);
  const size_t textUnits = (request.count - kEngNoteHeadSize) / 2;
  std::u16string text(textUnits + 1, u'\0');
  text.resize(ENG_GetText(r + kEngNoteHeadSize, textUnits, text.data()));
  const Rect note{ENG_GetI32(r + 584), ENG_GetI32(r + 588), ENG_GetI32(r + 592), ENG_GetI32(r + 596)};
  const int32_t replaces = ENG_GetI32(r + 600);
  const Rect& client = request.header.client;
  FloatBounds area{};
  if (!FE_VisibleArea(doc->prefs.window, client.right - client.left, client.bottom - client.top, &area))
    return kEngRequestNothing;
  const double zoom = doc->prefs.window.zoom;
  const double left = area.minX + note.left / zoom, top = area.maxY - note.top / zoom;
  const double width = (note.right - note.left) / zoom, height = (note.bottom - note.top) / zoom;
  ObjDocumentScope scope(doc);
  if (replaces != 0) {
    if (GrObjectHandle layer = RedliningLayer(doc, false)) {
      for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next)
        if (OBJ_IsLive(o) && OBJ_Header(o)->id == replaces) {
          GrObjectHandle var = o;
          DeleteObject(&var, nullptr, true);
          break;
        }
    }
  }
  const ViewerPrefs* p = FE_GetPrefs();
  TextAttributes attrs;
  InitTextAttributes(&attrs);
  const int32_t font = FNT_GetFontID(p->fontName);
  if (font >= 0) attrs.styleInfo.style.fontId = static_cast<uint16_t>(font);
  if (p->fontSize > 0) attrs.styleInfo.style.size = static_cast<float>(p->fontSize);
  attrs.text = ColorSpec{{p->red / 255.0f, p->green / 255.0f, p->blue / 255.0f, 0}, kColorRefRGB, 1.0f};
  attrs.vAlign = 0;  // the anchor is the box's top-left corner
  const std::u16string content = std::u16string(title) + u"\r" + text;
  const FloatPoint3D position{float(left), float(top), 0};
  const FloatBounds box{float(-height), 0, 0, float(width)};
  GrObjectHandle obj = NewTextObject(&position, width > 0 && height > 0 ? &box : nullptr,
                                     content.c_str(), &attrs);
  if (obj) {
    if (GrObjectHandle layer = RedliningLayer(doc, true)) {
      RecomputeObjectBounds(obj);
      AddToLayer(layer, obj);
      PostDocRedraw(w, doc, true);
    } else {
      DeleteObject(&obj, nullptr, false);
    }
  }
  return kEngRequestNothing;
}

}  // namespace

std::span<const FE_MethodEntry> FE_RedliningMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodStartRedlining, StartRedlining},
      {EngMethodStopRedlining, StopRedlining},
      {EngMethodExportRedlining, ExportRedlining},
      {EngMethodSetDocumentUrl, SetDocumentUrl},
      {EngMethodCloseRedliningStore, CloseRedliningStore},
      {EngMethodImportRedlining, ImportRedlining},
      {EngMethodHideRedlining, HideRedlining},
  };
  return kTable;
}

std::span<const FE_RequestEntry> FE_RedliningRequests() {
  static constexpr FE_RequestEntry kTable[] = {
      {EngMsgStoreNote, PlaceNote},
  };
  return kTable;
}
