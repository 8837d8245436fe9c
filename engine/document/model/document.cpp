// document.cpp: making, disposing and closing documents, the accessors of
// the document record, and the application's document globals.
#include "engine/document/model/document.h"

#include <cstring>

#include "engine/document/model/bomlist.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grinternal.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/tabledump.h"
#include "engine/document/model/tablekit.h"
#include "engine/document/model/textobject.h"
#include "platform/window/pwindow.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/ostimers.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/print/osprint.h"
#include "qor_common/strings/ostext.h"

// ---- globals -----------------------------------------------------------------------

namespace {

DocAppDefaults gAppDefaults;
// Set once by DOC_AppDefaults after it has filled gAppDefaults, so the defaults must be reached
// through that function and not read directly.
bool gAppDefaultsReady = false;
DocModelDisplayDefaults gDisplayDefaults = {0xC248, 50, {1, 3}, kNoKey, {{0, 0, 0, 1.0f}, 1, 1.0f}, 72.0f, 1};
// A borrowed pointer into a document's Handle, not an owner. DisposeDocumentRecord clears it when
// the record it points to goes.
DocumentRecord* gCurrentDocument = nullptr;
DocViewGlobals gViewGlobals;
bool gViewGlobalsReady = false;

void DestroyViewWindowDefault(WindowRef window) { PW_DestroyWindow(window); }
// A release hook gets the whole document, not just the port, so that it can clear the field
// itself. DisposeDocumentRecord clears it again for hooks that do not.
void ReleaseGlobalViewPortDefault(DocumentRecord* doc) {
  OSG_DisposeDCPort(doc->globalViewPort);
  doc->globalViewPort = nullptr;
}
void ReleaseMagnifierPortDefault(DocumentRecord* doc) {
  OSG_DisposeDCPort(doc->magnifierPort);
  doc->magnifierPort = nullptr;
}
// A null list with status 0 counts as success. NewDocumentRecord makes the file record only after
// a 0 from this hook.
int InitBomListDefault(Handle* out) {
  *out = nullptr;
  return 0;
}
// The initialisers are positional and must follow the member order of DocumentHooks. Every slot
// holds something callable, because the callers invoke hooks without testing them for null.
const DocumentHooks kDefaultHooks = {
    [](WindowRef) {},        DestroyViewWindowDefault, ReleaseGlobalViewPortDefault,
    ReleaseMagnifierPortDefault, InitBomListDefault,  SL_DisposeHandle,
    SL_DisposeHandle,        SL_DisposeHandle,
};
DocumentHooks gHooks = kDefaultHooks;

// CloseDocumentWindow kills the timers with these ids on the window it closes.
constexpr uint32_t kAnimationTimers[2] = {1024, 1025};

}  // namespace

void DOC_InitDefaultPrefs(DocPrefs* prefs) {
  // Preferences not set below stay zero, so a field added to DocPrefs starts at 0 unless it gets a
  // line here.
  std::memset(prefs, 0, sizeof(*prefs));
  prefs->grid.spacing = 10.0f;
  prefs->grid.pointTolerance = 3;
  prefs->window.zoom = 1.0f;
  prefs->window.scale = 1.0f;
  // The drawing area of a new document: an A4 page across. A metafile in
  // abstract units (VDC without a size in millimetres) is scaled to fit it,
  // turned upright when its picture is higher than wide.
  prefs->window.extentX = kDefaultDrawingWidth;
  prefs->window.extentY = kDefaultDrawingHeight;
  prefs->window.extent = kEmptyFloatBounds3D;
  prefs->shadow.minimumWidth = 0.1f;
  prefs->shadow.penFactor = 2.0f;
  InitThickThinPrefs(&prefs->thickThin);
  prefs->line = LinePrefs{1, 0, 4, 0};
}

// Fills the defaults on the first call and returns the same block from then on. Changes made
// through the pointer last and reach documents made afterwards, since NewDocumentRecord copies
// from here.
DocAppDefaults* DOC_AppDefaults() {
  if (!gAppDefaultsReady) {
    gAppDefaults.defaultZoom = 1.0;
    gAppDefaults.defaultViewKey = 1;
    DOC_InitDefaultPrefs(&gAppDefaults.prefs);
    gAppDefaultsReady = true;
  }
  return &gAppDefaults;
}
DocModelDisplayDefaults* DOC_ModelDisplayDefaults() { return &gDisplayDefaults; }
DocumentRecord* DOC_CurrentDocument() { return gCurrentDocument; }
// Stores the pointer only. The grid, view, zoom and scale in the view globals still belong to the
// former document until LoadDocViewGlobals runs.
void SetCurrentDocument(DocumentRecord* doc) { gCurrentDocument = doc; }
// Before a document has been loaded the globals are all zero except for a scale of 1.
DocViewGlobals* DOC_ViewGlobals() {
  if (!gViewGlobalsReady) {
    std::memset(&gViewGlobals, 0, sizeof(gViewGlobals));
    gViewGlobals.documentScale = 1.0;
    gViewGlobalsReady = true;
  }
  return &gViewGlobals;
}

const DocumentHooks* DOC_GetHooks() { return &gHooks; }
// Installs a full set each time: slots left null in the argument get the default, not the hook of
// an earlier call. A null argument restores all defaults.
void DOC_SetHooks(const DocumentHooks* hooks) {
  gHooks = kDefaultHooks;
  if (!hooks) return;
  if (hooks->storeRedlining) gHooks.storeRedlining = hooks->storeRedlining;
  if (hooks->destroyViewWindow) gHooks.destroyViewWindow = hooks->destroyViewWindow;
  if (hooks->releaseGlobalViewPort) gHooks.releaseGlobalViewPort = hooks->releaseGlobalViewPort;
  if (hooks->releaseMagnifierPort) gHooks.releaseMagnifierPort = hooks->releaseMagnifierPort;
  if (hooks->initBomList) gHooks.initBomList = hooks->initBomList;
  if (hooks->disposeBomList) gHooks.disposeBomList = hooks->disposeBomList;
  if (hooks->disposeAnimationPlayer) gHooks.disposeAnimationPlayer = hooks->disposeAnimationPlayer;
  if (hooks->disposeFileReferences) gHooks.disposeFileReferences = hooks->disposeFileReferences;
}

// ---- the object model's view of documents ------------------------------------------------

namespace {

// Chooses the pen key for a line by three steps: the current pen when thick/thin is off, a pair by
// size when sizes count, else the general pair. With thresholds 20 and 40, size 19.9 takes the
// small pair, 20 the medium and 40 the large, as both tests are strict.
int32_t PenForSize(DocumentRecord* doc, double size, bool thick) {
  // Without a document the keys are 1 for thick and 3 for thin, both in the fixed pen range, which
  // merges do not renumber.
  const int32_t fallback = thick ? 1 : 3;
  if (!doc) return fallback;
  const ThickThinPrefs& p = doc->prefs.thickThin;
  // With the preference off, thick and thin requests both get the same current pen.
  if (!p.enabled) return doc->tables.currentPen;
  // A size of 0 or less means that no size is known and falls through to the general pair.
  // AddPenForColor relies on this when it passes 0.
  if (size > 0 && p.bySize) {
    if (size < p.threshold1) return thick ? p.smallThick : p.smallThin;
    if (size < p.threshold2) return thick ? p.mediumThick : p.mediumThin;
    return thick ? p.largeThick : p.largeThin;
  }
  return thick ? p.thickPen : p.thinPen;
}

ObjectDocState* StateOf(DocumentRecord* doc) { return doc ? &doc->objects : nullptr; }
// Packs the four line preferences into bytes, keeping only the low eight bits of each. Without a
// document it returns false and leaves out untouched.
bool LineEndsOf(DocumentRecord* doc, uint8_t out[4]) {
  if (!doc) return false;
  const LinePrefs& l = doc->prefs.line;
  out[0] = static_cast<uint8_t>(l.cap);
  out[1] = static_cast<uint8_t>(l.join);
  out[2] = static_cast<uint8_t>(l.miterLimit);
  out[3] = static_cast<uint8_t>(l.overprint);
  return true;
}
// Unlike GetThickPen, this and ThinOf do not turn to the current document when given null; they
// end at the fixed fallback key.
int32_t ThickOf(DocumentRecord* doc, double size) { return PenForSize(doc, size, true); }
int32_t ThinOf(DocumentRecord* doc, double size) { return PenForSize(doc, size, false); }
const DocTables* TablesOf(DocumentRecord* doc) { return doc ? &doc->tables : nullptr; }

}  // namespace

// The object model reads documents through these functions. The table is static, so the pointer
// can be kept, and its entries are positional, in the member order of ObjDocProcs.
const ObjDocProcs* DOC_ObjectDocProcs() {
  static constexpr ObjDocProcs kProcs = {StateOf, LineEndsOf, ThickOf, ThinOf, TablesOf, GetPenWidth};
  return &kProcs;
}

// Can be called repeatedly: once the default tables are built it returns 0 without building them
// again.
int DOC_InitDocumentModel() {
  if (DOC_DefaultsBuilt()) return 0;
  return DOC_BuildDefaultTables();
}

void DOC_DisposeDocumentModel() { DOC_DisposeDefaultTables(); }

// ---- line weight by size ------------------------------------------------------------------

void InitThickThinPrefs(ThickThinPrefs* p) {
  *p = ThickThinPrefs{1, 3, 1, 3, 1, 3, 1, 3, 20.0f, 40.0f, 1, 0};
}

// Null stands for the current document here. If there is none either, PenForSize gives pen 1.
int32_t GetThickPen(DocumentRecord* doc, double size) {
  return PenForSize(doc ? doc : gCurrentDocument, size, true);
}
int32_t GetThinPen(DocumentRecord* doc, double size) {
  return PenForSize(doc ? doc : gCurrentDocument, size, false);
}

// ---- the record ------------------------------------------------------------------------------

Handle NewDocumentRecord() {
  Handle h = nullptr;
  if (SL_NewHandle(sizeof(DocumentRecord), &h, true) != 0) return nullptr;
  DocumentRecord* doc = DOC_Record(h);
  const DocAppDefaults* app = DOC_AppDefaults();
  doc->reservedColor[0] = doc->reservedColor[1] = doc->reservedColor[2] = 255;
  MTX_Identity4(&doc->rotation3D);
  doc->magnifierOptions = 2;
  doc->reserved45 = 1;
  // The magnifier starts at four times the default zoom: a default of 1.0 gives 4.0.
  doc->magnifierZoom = static_cast<float>(4.0 * app->defaultZoom);
  InitFillSpec(&doc->tables.currentFill);
  // The file record depends on the hook's success. If it is not made, the document is still
  // returned, and SetDocFileStream creates the record when a file is first set.
  if (gHooks.initBomList(&doc->bomList) == 0) OS_NewFileRecord(&doc->file, nullptr);
  // The defaults are needed from here on: the view table and the text formats below are copied
  // from them.
  if (!DOC_DefaultsBuilt()) DOC_InitDocumentModel();
  InitDocumentTables(&doc->tables, h);
  const DocDefaults* d = DOC_DefaultsSoFar();
  // The document gets a duplicate because DisposeDocumentRecord frees its view table; sharing the
  // Handle would free the defaults with the first document.
  if (SL_DuplicateHandle(d->viewTable, &doc->viewTable) != 0) doc->viewTable = nullptr;
  // A negative default view key means none is chosen, and view 1 is used.
  doc->currentView = app->defaultViewKey >= 0 ? app->defaultViewKey : 1;
  // While the text defaults wait, the document gets only an empty Handle, registered for later
  // filling. GetDocTextFormats has it filled before copying the list out.
  if (DOC_TextDefaultsWait()) {
    // The formats name the default font: they (and the current text
    // attributes) wait for their first reader.
    if (SL_NewHandle(0, &doc->textFormats.formats, false) == kNoErr)
      DOC_AddWaitingTable(doc->textFormats.formats, kDocWaitTextFormats, h);
  } else {
    CopyTextFormatEntries(d->textFormats.formats, &doc->textFormats.formats);
    doc->textFormats.current = d->textFormats.current;
    // The assignment above also copied the defaults' own tab stop Handle. It is cleared before the
    // duplication, so the document never shares it, even when the duplication fails.
    doc->textFormats.current.styleInfo.tabStops = nullptr;
    if (SL_DuplicateHandle(d->textFormats.current.styleInfo.tabStops, &doc->textFormats.current.styleInfo.tabStops) != 0)
      doc->textFormats.current.styleInfo.tabStops = nullptr;
  }
  doc->objects.drawing = nullptr;
  doc->reserved53 = 0;
  doc->prefs = app->prefs;
  // Must follow the copy of the preferences, which would otherwise overwrite it. The zoom inside
  // the application's preferences therefore has no effect on a new document.
  doc->prefs.window.zoom = static_cast<float>(app->defaultZoom);
  return h;
}

Handle NewDocumentWithLayers() {
  Handle h = NewDocumentRecord();
  if (!h) return nullptr;
  bool made;
  {
    // The layers are made with the new document as the object model's document. The block ends
    // this scope before a failed document is disposed, which opens its own.
    ObjDocumentScope scope(DOC_Record(h));
    made = AddDefaultLayers(DOC_Record(h));
  }
  if (!made) {
    DisposeDocumentRecord(h);
    return nullptr;
  }
  return h;
}

// Frees the record with all it owns and finally the Handle itself, so pointers to the record are
// dead afterwards. A null document is accepted. The order matters: objects go first, while the
// tables and text formats they refer to still exist.
void DisposeDocumentRecord(Handle document) {
  DocumentRecord* doc = DOC_Record(document);
  if (!doc) return;
  // The drawing globals never keep a document that is gone.
  if (doc == gCurrentDocument) gCurrentDocument = nullptr;
  ObjDocumentScope scope(doc);
  if (doc->bomList) gHooks.disposeBomList(doc->bomList);
  doc->bomList = nullptr;
  // The root's child is the same object list as the drawing. It is unlinked first, so that
  // deleting the root further down does not reach objects already freed.
  if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, nullptr);
  OBJ_DisposeWholeTree(&doc->objects.drawing);
  if (doc->animationPlayer) gHooks.disposeAnimationPlayer(doc->animationPlayer);
  doc->animationPlayer = nullptr;
  if (doc->viewWindow) gHooks.destroyViewWindow(doc->viewWindow);
  doc->viewWindow = 0;
  // The context is disposed before the port it belongs to, since it is found through that port.
  if (doc->glPort) {
    OGL_DisposePortContext(doc->glPort);
    OSG_DisposeDCPort(doc->glPort);
    doc->glPort = nullptr;
  }
  // The field is cleared after the call whatever the hook did, so it cannot keep a released port.
  if (doc->globalViewPort) gHooks.releaseGlobalViewPort(doc);
  doc->globalViewPort = nullptr;
  if (doc->magnifierPort) gHooks.releaseMagnifierPort(doc);
  doc->magnifierPort = nullptr;
  if (doc->toolbarPort) OSG_DisposeDCPort(doc->toolbarPort);
  doc->toolbarPort = nullptr;
  DisposeTextFormatList(&doc->textFormats);
  DisposeDocumentTables(&doc->tables);
  DisposeViewTable(&doc->viewTable);
  SL_DisposeHandle(doc->nativeHeader);
  doc->nativeHeader = nullptr;
  if (doc->pageSetup) OSP_DisposePrintRecord(doc->pageSetup);
  doc->pageSetup = nullptr;
  if (doc->fileReferences) gHooks.disposeFileReferences(doc->fileReferences);
  doc->fileReferences = nullptr;
  SL_DisposeHandle(doc->nativeBlock);
  // The loop runs over the addresses of the fields, not their values, so that each field is
  // cleared as its port goes.
  for (GPort* p : {&doc->offscreenPort, &doc->globalViewImage, &doc->globalViewBuffer}) {
    if (*p) OSG_DisposePort(*p);
    *p = nullptr;
  }
  SL_DisposeHandle(doc->view3DState);
  if (doc->objects.root) {
    (void)OBJ_SetFirstChild(doc->objects.root, nullptr);
    // The root object goes after the drawing, with no children left to take along.
    DeleteObject(&doc->objects.root, nullptr, false);
  }
  if (doc->viewCacheImage) OSG_DisposePort(doc->viewCacheImage);
  // These are copies of the Handles, so the fields keep their old values. That is harmless only
  // because the record itself is freed below with nothing reading them in between.
  for (Handle h : {doc->location, doc->metafileName, doc->metafileDescription, doc->viewPortList, doc->fontList,
                   doc->fontNames})
    SL_DisposeHandle(h);
  if (doc->file) OS_DisposeFileRecord(doc->file);
  doc->file = nullptr;
  doc->reserved2 = 0;
  // Must stay last: doc points into this Handle, and every step above reads it.
  SL_DisposeHandle(document);
}

Handle GetDocumentHandle(WindowRef window) {
  // One lookup of the window's record: every document accessor comes here,
  // for every object an import adds.
  const WindowRecord* r = window ? Win_GetWindowRecord(window) : nullptr;
  // User data is taken for a document Handle only in windows of the document kind; in others it
  // may be anything.
  if (!r || r->kind != WIN_KIND_DOCUMENT) return nullptr;
  return static_cast<Handle>(r->userData);
}
DocumentRecord* GetDocumentRecord(WindowRef window) { return DOC_Record(GetDocumentHandle(window)); }

// Compares record addresses from the front window on. Gives 0 for a document that no window shows.
WindowRef DOC_FindDocumentWindow(const DocumentRecord* doc) {
  if (!doc) return 0;
  for (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT); w; w = Win_NextWindow(w, WIN_KIND_DOCUMENT))
    if (GetDocumentRecord(w) == doc) return w;
  return 0;
}

// Searches by object id, not by Handle, starting at the front window. If two drawings hold the
// same id, the window nearer the front is returned.
WindowRef FindDocumentWindowOfObject(GrObjectHandle obj) {
  if (!obj) return 0;
  const int32_t id = OBJ_Header(obj)->id;
  for (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT); w; w = Win_NextWindow(w, WIN_KIND_DOCUMENT))
    if (DocumentRecord* doc = GetDocumentRecord(w); doc && FindObjectById(doc->objects.drawing, id)) return w;
  return 0;
}

// Makes the document current and copies its grid, view and window settings into the globals. They
// are copies: later changes to the preferences show only where a setter also writes the globals,
// as SetDocWindowPrefs does. Returns the unit code, 0 without a document.
int16_t LoadDocViewGlobals(DocumentRecord* doc) {
  if (!doc) return 0;
  SetCurrentDocument(doc);
  DocViewGlobals* g = DOC_ViewGlobals();
  g->grid = doc->prefs.grid;
  GetDocCurrentView(doc, &g->view);
  g->window = doc->prefs.window;
  // The zoom is a divisor in the next step, so a stored 0 is taken as 1.
  const double zoom = g->window.zoom != 0 ? g->window.zoom : 1.0;
  // The tolerance shrinks as the zoom grows, so that it covers the same distance on the screen: 3
  // at zoom 2 gives 1.5.
  g->pointTolerance = g->grid.pointTolerance / zoom;
  MAP_SetWorldToDevice(g->window.scrollX, g->window.scrollY, zoom);
  g->documentScale = g->window.scale;
  g->unitCode = g->window.unitCode;
  return g->unitCode;
}

// Closes in a fixed order: redlining stored, another window brought forward, globals moved on,
// document freed, window disposed. False only for a null window; a window without a document is
// left as it is and gives true.
bool CloseDocumentWindow(WindowRef window) {
  if (!window) return false;
  const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT);
  Handle document = GetDocumentHandle(window);
  if (!document) return true;
  // Called while the window and its document are still complete and attached to each other.
  gHooks.storeRedlining(window);
  // Fetched before the windows are reordered, because the answer depends on this window's place in
  // the order.
  const WindowRef next = Win_NextWindow(window, WIN_KIND_DOCUMENT);
  if (window == front && next) {
    Win_SendBehind(next, window);
    Win_ActivateWindow(next);
  }
  // The drawing globals follow the window that is now in front, or hold no
  // document at all; they never keep a closed window.
  if (DOC_Record(document) == gCurrentDocument || window == front) {
    if (next)
      LoadDocViewGlobals(GetDocumentRecord(next));
    else
      SetCurrentDocument(nullptr);
  }
  PW_ShowWindow(window, false);
  GPort port = Win_GetWindowPort(window);
  if (port) {
    OSG_SetPort(port);
    // With the window's context current the document's fill lists are
    // deleted as its objects go. A port without one gets none: the lists
    // then wait for the next context of the share group that made them, or
    // go with that group, so closing never pays for a context (which loads
    // the drivers and costs the binding's set-up, seconds under the
    // sanitizers on the software rasteriser) nor deletes through a context
    // of another group, where the same ids name other lists.
    OGL_SetPortContext(port);
  }
  // From here GetDocumentHandle gives null for this window, so nothing called during the disposal
  // can reach the half-freed document through it.
  Win_SetWindowData(window, nullptr);
  DisposeDocumentRecord(document);
  if (port) {
    OSG_RestoreWindowPort(window);
    // The window's context goes only after the document, whose objects delete their fill lists
    // through it.
    if (OGL_PortHasContext(port)) OGL_DisposePortContext(port);
  }
  // The animation timers die with the document, whatever the player did.
  for (uint32_t id : kAnimationTimers) OS_KillTimer(window, id);
  // Last, because the port and the timers above are still reached through the window.
  Win_DisposeWindow(window);
  // The memory its objects left stays for the next document a while.
  OS_TrimMemorySoon();
  return true;
}

// Checks the reference before CloseDocumentWindow uses it, for callers whose window may have been
// closed in the meantime.
void CloseLiveDocumentWindow(WindowRef window) {
  if (Win_IsDocumentWindow(window)) CloseDocumentWindow(window);
}

// ---- accessors ----------------------------------------------------------------------------------

bool DOC_IsCurrentRecord(const DocumentRecord* doc) { return doc && doc == gCurrentDocument; }

// Every accessor takes null as "no document".
#define DOC_OR(failure) \
  if (!doc) return failure

FileRecord* GetDocFileStream(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->file;
}
// The document keeps its own copy and the caller keeps the file record passed in. An existing
// record is overwritten in place, so pointers from GetDocFileStream stay valid.
bool SetDocFileStream(DocumentRecord* doc, const FileRecord* file) {
  if (!doc || !file) return false;
  if (doc->file) return OS_CopyFileRecord(file, doc->file) == 0;
  return OS_DuplicateFileRecord(&doc->file, file) == 0;
}
void GetDocFileName(const DocumentRecord* doc, char16_t* out) {
  // Set first, so that the caller gets an empty name without a document or file record. The buffer
  // must be as large as the path array of FileRecord, which is copied whole.
  out[0] = 0;
  if (doc && doc->file) std::memcpy(out, doc->file->path, sizeof(doc->file->path));
}
Handle GetDocNativeHeader(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->nativeHeader;
}
Handle GetDocPageSetup(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->pageSetup;
}
// Stores the Handle without freeing the former one, which stays the caller's concern. The document
// then owns the new one and DisposeDocumentRecord frees it. The other setters of Handles and ports
// below work the same way.
void SetDocPageSetup(DocumentRecord* doc, Handle record) {
  // With an empty argument the macro ends in a plain return, as a void function needs.
  DOC_OR();
  doc->pageSetup = record;
}
Handle GetDoc3DViewState(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->view3DState;
}
void SetDoc3DViewState(DocumentRecord* doc, Handle state) {
  DOC_OR();
  doc->view3DState = state;
}
void SetDocNativeBlock(DocumentRecord* doc, Handle block) {
  DOC_OR();
  doc->nativeBlock = block;
}
Handle GetDocViewPortList(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->viewPortList;
}
void SetDocViewPortList(DocumentRecord* doc, Handle list) {
  DOC_OR();
  doc->viewPortList = list;
}
void SetDocOffscreenPort(DocumentRecord* doc, GPort port) {
  DOC_OR();
  doc->offscreenPort = port;
}
GPort GetDocGlobalViewImage(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->globalViewImage;
}
void SetDocGlobalViewImage(DocumentRecord* doc, GPort port) {
  DOC_OR();
  doc->globalViewImage = port;
}
void SetDocGlobalViewBuffer(DocumentRecord* doc, GPort port) {
  DOC_OR();
  doc->globalViewBuffer = port;
}
// Links the drawing under the root again before returning it, since the first object can have been
// changed directly in the record. This is why the document is not const here.
GrObjectHandle GetDocRootObject(DocumentRecord* doc) {
  DOC_OR(nullptr);
  if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
  return doc->objects.root;
}
// Does not link the drawing to the new root; the next GetDocRootObject or SetDocFirstObject does.
void SetDocRootObject(DocumentRecord* doc, GrObjectHandle root) {
  DOC_OR();
  doc->objects.root = root;
}
GrObjectHandle GetDocFirstObject(const DocumentRecord* doc) { return doc ? doc->objects.drawing : nullptr; }
void SetDocFirstObject(DocumentRecord* doc, GrObjectHandle first) {
  DOC_OR();
  doc->objects.drawing = first;
  if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, first);
}
Handle GetDocFileReferences(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->fileReferences;
}
GPort GetDocViewCacheImage(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->viewCacheImage;
}
void SetDocViewCacheImage(DocumentRecord* doc, GPort port) {
  DOC_OR();
  doc->viewCacheImage = port;
}
void SetDocCacheValid(DocumentRecord* doc, bool valid) {
  DOC_OR();
  doc->cacheValid = valid ? 1 : 0;
}
GPort GetDocGLPort(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->glPort;
}
void SetDocGLPort(DocumentRecord* doc, GPort port) {
  DOC_OR();
  doc->glPort = port;
}
WindowRef GetDocViewWindow(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->viewWindow;
}
void SetDocViewWindow(DocumentRecord* doc, WindowRef view) {
  DOC_OR();
  doc->viewWindow = view;
}
WindowRef GetDocGlobalViewWindow(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->globalViewWindow;
}
GPort GetDocGlobalViewPort(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->globalViewPort;
}
WindowRef GetDocMagnifierWindow(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->magnifierWindow;
}
GPort GetDocMagnifierPort(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->magnifierPort;
}
float GetDocMagnifierZoom(const DocumentRecord* doc) {
  DOC_OR(-1.0f);
  return doc->magnifierZoom;
}
void SetDocMagnifierZoom(DocumentRecord* doc, float zoom) {
  DOC_OR();
  doc->magnifierZoom = zoom;
}
GPort GetDocToolbarPort(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->toolbarPort;
}
void SetDocToolbarPort(DocumentRecord* doc, GPort port) {
  DOC_OR();
  doc->toolbarPort = port;
}
Handle GetDocLocation(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->location;
}
void SetDocLocation(DocumentRecord* doc, Handle location) {
  DOC_OR();
  doc->location = location;
}
// Without a document x and y are left unchanged, so the result must be checked before they are
// used.
bool GetDocOrigin(const DocumentRecord* doc, double* x, double* y) {
  DOC_OR(false);
  *x = doc->originX;
  *y = doc->originY;
  return true;
}
void SetDocOrigin(DocumentRecord* doc, double x, double y) {
  DOC_OR();
  doc->originX = x;
  doc->originY = y;
}
Handle GetDocMetafileDescription(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->metafileDescription;
}
bool GetDocRedliningHidden(const DocumentRecord* doc) {
  DOC_OR(false);
  return doc->redliningHidden != 0;
}
bool GetDocRenderFlag(const DocumentRecord* doc) {
  DOC_OR(false);
  return doc->renderFlag != 0;
}
void SetDocGlobalViewDirty(DocumentRecord* doc, bool dirty) {
  DOC_OR();
  doc->globalViewDirty = dirty ? 1 : 0;
}
void MarkDocImported(DocumentRecord* doc) {
  DOC_OR();
  doc->imported = 1;
}
// Hands out the document's own view table, not a copy; the caller must not free it.
bool GetDocViewTable(const DocumentRecord* doc, Handle* table, int32_t* currentView) {
  DOC_OR(false);
  *table = doc->viewTable;
  *currentView = doc->currentView;
  return true;
}
void SetDocViewTable(DocumentRecord* doc, Handle table, int32_t currentView) {
  DOC_OR();
  doc->viewTable = table;
  doc->currentView = currentView;
}
bool GetDocCurrentView(const DocumentRecord* doc, ViewEntry* out) {
  return doc && CopyProjectionView(doc->viewTable, out, doc->currentView);
}
// A shallow copy: the formats and tab stops in it still belong to the document.
bool GetDocTextFormats(const DocumentRecord* doc, TextFormatList* out) {
  DOC_OR(false);
  DOC_FillIfWaiting(doc->textFormats.formats);  // the copy holds the current attributes
  *out = doc->textFormats;
  return true;
}
void SetDocTextFormats(DocumentRecord* doc, const TextFormatList* list) {
  DOC_OR();
  doc->textFormats = *list;
  // Comes after the new list is in place, so whoever reacts to the notice finds the new formats.
  NoteTextFormatsChanged();
}
// Copies the block, not the tables: the Handles are shared with the document. A table that was
// null and gets its first entry through the copy is known to the document only after SetDocTables.
bool GetDocTables(const DocumentRecord* doc, DocTables* out) {
  DOC_OR(false);
  *out = doc->tables;
  return true;
}
// Replaces all eight Handles without freeing the old ones, as the block passed in usually still
// holds them.
void SetDocTables(DocumentRecord* doc, const DocTables* tables) {
  DOC_OR();
  doc->tables = *tables;
}
bool GetDocPrefs(const DocumentRecord* doc, DocPrefs* out) {
  DOC_OR(false);
  *out = doc->prefs;
  return true;
}
// The view globals are not touched, even for the current document; they follow at the next
// LoadDocViewGlobals.
void SetDocPrefs(DocumentRecord* doc, const DocPrefs* prefs) {
  DOC_OR();
  doc->prefs = *prefs;
}
bool GetDocGridPrefs(const DocumentRecord* doc, GridPrefs* out) {
  DOC_OR(false);
  *out = doc->prefs.grid;
  return true;
}
bool GetDocWindowPrefs(const DocumentRecord* doc, WindowPrefs* out) {
  DOC_OR(false);
  *out = doc->prefs.window;
  return true;
}
void SetDocWindowPrefs(DocumentRecord* doc, const WindowPrefs* prefs) {
  DOC_OR();
  doc->prefs.window = *prefs;
  // The drawing code reads its own copy of the window preferences, so for the current document
  // both must change together.
  if (DOC_IsCurrentRecord(doc)) DOC_ViewGlobals()->window = *prefs;
}
bool GetDocShadowPrefs(const DocumentRecord* doc, ShadowPrefs* out) {
  DOC_OR(false);
  *out = doc->prefs.shadow;
  return true;
}
bool GetDocThickThinPrefs(const DocumentRecord* doc, ThickThinPrefs* out) {
  DOC_OR(false);
  *out = doc->prefs.thickThin;
  return true;
}
uint8_t GetDocHotspotDisplay(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->prefs.window.hotspotDisplay;
}
void SetDocHotspotDisplay(DocumentRecord* doc, int32_t flags) {
  DOC_OR();
  uint8_t& h = doc->prefs.window.hotspotDisplay;
  // -1 toggles bit 0 and keeps the other bits, so 6 becomes 7 and then 6 again. Other values
  // replace the whole byte.
  h = flags == -1 ? static_cast<uint8_t>(h ^ 1) : static_cast<uint8_t>(flags);
  if (DOC_IsCurrentRecord(doc)) DOC_ViewGlobals()->window.hotspotDisplay = h;
}
uint16_t GetDoc3DViewMode(const DocumentRecord* doc) {
  DOC_OR(kDoc3DModeNoWindow);
  return doc->prefs.window.viewMode3D;
}
void SetDoc3DViewMode(DocumentRecord* doc, uint16_t mode) {
  DOC_OR();
  doc->prefs.window.viewMode3D = mode;
}
// Only the low four bits hold the mode compared here: 0x21 counts as shown, 0x12 does not.
bool DocShows3DView(const DocumentRecord* doc) { return doc && (doc->prefs.window.viewMode3D & 0xF) == 1; }
int32_t GetDocViewOptions(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->prefs.viewOptions;
}
Handle GetDocBomList(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->bomList;
}
Handle GetDocFontList(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->fontList;
}
namespace {
// Only the sign of delta counts, and the count never drops below 0: from 2, a delta of 5 gives 3,
// a delta of -5 gives 1, and from 0 a negative delta gives 0.
void StepCount(int32_t& c, int32_t delta) { c = delta < 0 ? (c > 0 ? c - 1 : 0) : c + (delta > 0 ? 1 : 0); }
}  // namespace
int32_t GetDocSelectionCount(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->objects.selectedCount;
}
void AddDocSelectionCount(DocumentRecord* doc, int32_t delta) {
  if (doc) StepCount(doc->objects.selectedCount, delta);
}
int32_t GetDocPointSelectionCount(const DocumentRecord* doc) {
  DOC_OR(0);
  return doc->objects.pointSelectedCount;
}
void AddDocPointSelectionCount(DocumentRecord* doc, int32_t delta) {
  if (doc) StepCount(doc->objects.pointSelectedCount, delta);
}
Handle GetDocAnimationPlayer(const DocumentRecord* doc) {
  DOC_OR(nullptr);
  return doc->animationPlayer;
}

// ---- table operations of a document ------------------------------------------------------------

int32_t AddPenForColor(DocumentRecord* doc, const ColorSpec* color, float width) {
  // Key 3 is the result of every failure in this function, so the caller always gets a key it can
  // store in an object.
  if (!doc || !doc->tables.pens) return 3;
  // A width of practically zero, or a negative one, means no width is given. The document's thin
  // pen supplies it, and 0.13 mm is used if that pen has none either.
  if (width < 0.0001f) {
    PenEntry thin;
    width = GetPenEntry(&doc->tables, PenForSize(doc, 0, false), &thin) ? thin.width : 0;
    if (width < 0.0001f) width = 0.13f;
  }
  PenEntry pen{};
  pen.width = width;
  pen.color = *color;
  // The search comes before a key and name are chosen, so repeated calls with the same width and
  // colour reuse one pen instead of filling the table.
  const int32_t existing = FindPenByValue(&doc->tables, &pen);
  if (existing > 0) return existing;
  // A key of "count + 1" can already be taken after deletions or merges;
  // the first free key never is.
  pen.key = NewPenKey(&doc->tables);
  // NewPenKey gives 0 when all keys below the limit are taken.
  if (pen.key <= 0) return 3;
  char16_t base[kEntryNameChars] = {};
  STR_AppendRealW(base, false, 2, width);
  // Tries the width text with -1, -2 and so on until no pen has the name. It ends because the
  // table is finite and each number gives another name.
  for (int32_t n = 1;; ++n) {
    // Twice the length of a name field, so that the number can be appended before SetName brings
    // the text into the field. Zeroed in each round, which also terminates the text after the
    // hyphen.
    char16_t name[kEntryNameChars * 2] = {};
    std::memcpy(name, base, sizeof(base));
    int32_t len = tablekit::NameLength(name, kEntryNameChars * 2);
    name[len++] = u'-';
    STR_AppendIntW(name + len, n, false);
    tablekit::SetName(pen.name, name);
    if (FindPenByName(&doc->tables, pen.name) < 0) break;
  }
  pen.lineStyle = 1;
  pen.shadow = kNoKey;
  // The pen is its own partner, so a change between thick and thin keeps it.
  pen.partner = pen.key;
  pen.display[0] = pen.display[1] = 128;
  pen.display[2] = 255;
  return AddPenEntry(&doc->tables, &pen) ? pen.key : 3;
}

// Returns the key of the first entry with bit 0 set. Keys are positive, so 0 can only mean that
// there is no default.
int32_t DefaultNamedEntryKey(const DocumentRecord* doc) {
  DOC_OR(0);
  const int32_t n = CountNamedEntries(&doc->tables);
  const auto* e = static_cast<const NamedEntry*>(SL_HandleData(doc->tables.namedEntries));
  for (int32_t i = 0; i < n; ++i)
    if (e[i].flags & 1) return e[i].key;
  return 0;
}
int32_t CountDocNamedEntries(const DocumentRecord* doc) {
  DOC_OR(0);
  return CountNamedEntries(&doc->tables);
}

// Adds a named entry for a drawing placed as a group and gives its key to the placed objects. Does
// nothing unless the display flag 0x800 is set and the group has model state.
void AddPlacedDrawingEntry(DocumentRecord* doc, GrObjectHandle group) {
  DOC_OR();
  if (!group) return;
  if (!OBJ_ModelState(group) || !(gDisplayDefaults.flags & 0x800)) return;
  NamedEntry e{};
  // Finds the lowest free number as the name: with "1" and "3" present the new entry is "2".
  for (int32_t n = 1;; ++n) {
    char16_t name[16] = {};
    STR_AppendIntW(name, n, false);
    tablekit::SetName(e.name, name);
    if (FindNamedEntryByName(&doc->tables, e.name) < 0) break;
  }
  e.key = NewNamedEntryKey(&doc->tables);
  e.color = gDisplayDefaults.color;
  // The first entry of the table becomes the default one. The count must be taken before the entry
  // is added.
  e.flags = CountNamedEntries(&doc->tables) == 0 ? 1 : 0;
  // On failure no object has been given the key yet, so none refers to an entry that does not
  // exist.
  if (!AddNamedEntry(&doc->tables, &e)) return;
  const int32_t flags = OBJ_Rec<GrGroupObject>(group)->containerFlags;
  // For a linked file the group alone carries the key, and its children are not visited.
  if (flags & kContainerLinkedFile) {
    DOC_SetObjectEntryKey(group, e.key);
    return;
  }
  GrObjectHandle first = OBJ_FirstChild(group);
  // The type of the first child decides for the whole group. With layers the key goes to the
  // objects inside each layer and not to the layers themselves; otherwise it goes to the direct
  // children.
  if (OBJ_Type(first) == GROBJ_LAYER) {
    for (GrObjectHandle layer = first; layer; layer = OBJ_Header(layer)->next)
      for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next)
        DOC_SetObjectEntryKey(o, e.key);
  } else {
    for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) DOC_SetObjectEntryKey(o, e.key);
  }
}
