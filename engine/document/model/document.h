// document.h: the record of one open document and its window.
//
// Each open document is one DocumentRecord, a zero-filled fixed record in a
// Handle that owns the drawing (through the object state it embeds), the
// resource tables, text formats, views, preferences, BOM list, animation
// player, the ports and windows of its views, and a few caches. Its document
// window carries the Handle as the WindowRecord's user data, and
// GetDocumentHandle finds it from the window.
//
// Code inside the engine holds the record itself: a request resolves its
// window once where it enters (GetDocumentRecord) and hands the record
// inward. The window-keyed accessors below are the edge for callers that
// hold only a window; each resolves it and works on the record. The record stays where it is while its document is open (its
// Handle is never resized, and the pool's compaction moves only object
// blocks), so the pointer is good until the document closes; code that may
// open or close documents in between resolves the window again.
//
// Accessors take the document window first. A null window, a window
// without a WindowRecord, and a window whose user data was cleared (while it
// closes) have no document: getters then give their failure value (false, 0
// or null; the magnifier zoom -1.0; the 3D view mode 4096 for a null window
// and 8192 for a window without document) and setters write nothing.
//
// The services of the subsystems above (the front end's view windows and
// ports, the redlining store, BOM lists, the animation player) come through
// DocumentHooks, each with a safe default, so this library runs alone.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/textformats.h"
#include "engine/document/records/viewentry.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osshell/osevents.h"

using GPort = Handle;

struct DocumentRecord {
  FileRecord* file;           // owned Ptr: the file read from or saved to
  int32_t reserved2;          // cleared with the file record
  Handle nativeHeader;        // NativeFileHeader of a native file; owned
  Handle pageSetup;           // PrintRecord; owned
  Handle view3DState;         // camera state of 3D documents; owned
  Handle nativeBlock;         // raw block of the native file; owned
  Handle viewPortList;        // named view ports; owned
  GPort offscreenPort;        // owned
  GPort globalViewImage;      // owned
  GPort globalViewBuffer;     // owned
  Handle fileReferences;      // FileReferenceEntry table; owned
  uint8_t requestHeader[72];  // last control request's header (front end)
  GPort viewCacheImage;       // owned
  uint8_t cacheValid;         // the cache image shows the current drawing
  // The renderer's kept answer of what the drawing holds
  // (ClassifyDocumentContent): its content bits for the list from
  // contentFirst, worked out when the tree-edit count stood at contentStamp
  // (0: nothing kept).
  uint32_t contentBits;
  GrObjectHandle contentFirst;
  uint64_t contentStamp;
  GPort glPort;               // owned
  WindowRef viewWindow;       // owned
  WindowRef globalViewWindow; // not owned
  WindowRef magnifierWindow;  // not owned
  GPort globalViewPort;       // owned
  GPort magnifierPort;        // owned
  GPort toolbarPort;          // owned
  float magnifierZoom;        // 4 x the default zoom at creation
  int32_t magnifierOptions;   // 2 at creation
  Handle location;            // UTF-16 URL or path; owned
  double originX, originY;
  Handle metafileName;        // UTF-16; owned
  Handle metafileDescription; // UTF-16; owned
  int32_t metafileVersion;    // 1-4
  int32_t fileFormat;         // the open dispatch's file-type code
  uint16_t reservedColor[3];  // 255, 255, 255
  float reserved33;
  Matrix4 rotation3D;         // identity at creation
  float rotationCentre[3];
  uint8_t rotationInForce;
  uint8_t redliningHidden;
  DocTables tables;
  Handle viewTable;           // ViewEntry; owned
  int32_t currentView;
  TextFormatList textFormats;
  ObjectDocState objects;     // first object, root object, ids, selection counts
  DocPrefs prefs;
  Handle bomList;             // owned
  int32_t reserved45;         // 1 at creation
  Handle fontList;            // font-id map; owned
  Handle fontNames;           // DocFontName: the names the document's file gave its fonts; owned
  uint8_t imported;
  uint8_t renderFlag;
  uint8_t globalViewDirty;
  double animationTime;
  int32_t reserved53;
  Handle animationPlayer;     // owned
};

// ---- the application's document globals (kept by the front end) -------------------

struct DocAppDefaults {
  double defaultZoom;       // device pixels per unit
  int16_t defaultViewKey;   // negative: 1
  DocPrefs prefs;           // a new document's preferences
};
// The defaults in force (never null). At start the zoom is 1 and the
// preferences those of DOC_InitDefaultPrefs.
DocAppDefaults* DOC_AppDefaults();
// The drawing area of a new document (millimetres): an A4 page across.
constexpr float kDefaultDrawingWidth = 297, kDefaultDrawingHeight = 210;
// Default preferences: thick/thin defaults, shadow minimum 0.1 and factor 2,
// zoom and scale 1, unit millimetres, 2D, the default drawing area.
void DOC_InitDefaultPrefs(DocPrefs* prefs);

// The two pen keys of the application's 3D display defaults (1 and 3 at
// start): reduced pen tables keep them. The flags word and colour of those
// defaults serve placed drawings' named entries.
struct DocModelDisplayDefaults {
  uint16_t flags;     // 0xC248; bit 0x800: placed drawings get a named entry
  uint16_t value2;    // 50
  int32_t pens[2];    // 1, 3
  int32_t value4;     // -256
  ColorSpec color;    // 0, 0, 0, 1 reference 1 tint 1
  float value6;       // 72
  int32_t value7;     // 1
};
DocModelDisplayDefaults* DOC_ModelDisplayDefaults();

// The current document window: the one whose preferences the drawing
// globals hold. LoadDocViewGlobals sets it; closing the last document clears
// it.
WindowRef DOC_CurrentDocumentWindow();
void DOC_SetCurrentDocumentWindow(WindowRef window);
// Makes `window` the current document window and remembers its document
// handle with it, so the accessors need not look the handle up again. Only a
// change of window or of the window's document touches either; none (0)
// forgets both.
void SetCurrentDocument(WindowRef window);
// The document handle remembered with the current window (null with none).
Handle DOC_CurrentDocumentHandle();
// The drawing globals LoadDocViewGlobals fills.
struct DocViewGlobals {
  GridPrefs grid;
  WindowPrefs window;
  ViewEntry view;
  double pointTolerance;  // world units
  double documentScale;   // 1 at start
  int16_t unitCode;       // 0 at start
};
DocViewGlobals* DOC_ViewGlobals();

// ---- services of the subsystems above ------------------------------------------------

struct DocumentHooks {
  // Stores or forgets the document's redlining when its window closes
  // (default: nothing).
  void (*storeRedlining)(WindowRef window);
  // Frees the view window's own data and destroys it (default: destroys it).
  void (*destroyViewWindow)(WindowRef window);
  // Disposes the overview / magnifier port and releases its device context
  // to its window (default: disposes the port).
  void (*releaseGlobalViewPort)(DocumentRecord* doc);
  void (*releaseMagnifierPort)(DocumentRecord* doc);
  // Makes the document's default BOM list (default: none, status 0).
  int (*initBomList)(Handle* out);
  // Removes every BOM list (default: disposes the Handle).
  void (*disposeBomList)(Handle list);
  // Stops the player's queue (its timers, its events) and frees the player
  // (default: disposes the Handle).
  void (*disposeAnimationPlayer)(Handle player);
  // Frees the table of referenced files (default: disposes the Handle).
  void (*disposeFileReferences)(Handle table);
};
const DocumentHooks* DOC_GetHooks();
// Installs a table (copied; null restores the defaults).
void DOC_SetHooks(const DocumentHooks* hooks);

// Builds the default tables when they are missing. Idempotent; status 0 or
// the first builder's failure.
int DOC_InitDocumentModel();
// What the object model asks of documents (ObjDocProcs): their object
// state, line ends, thick and thin pens, tables and pen widths.
const ObjDocProcs* DOC_ObjectDocProcs();
// Frees the default tables (at exit).
void DOC_DisposeDocumentModel();

// ---- the record --------------------------------------------------------------------

// Null when the record itself cannot be allocated; later failures leave
// their fields empty.
Handle NewDocumentRecord();
// A new document as a window holds it: the record with its background and
// standard layers (the standard one active) and its root object, their ids
// counted in the new document. Readers place what they read on the active
// layer and the renderer draws only what layers hold. Null when any of it
// cannot be made (nothing is left allocated).
Handle NewDocumentWithLayers();
// Frees everything the record owns, then the record. Null is ignored.
void DisposeDocumentRecord(Handle document);
inline DocumentRecord* DOC_Record(Handle document) {
  return static_cast<DocumentRecord*>(SL_HandleData(document));
}

Handle GetDocumentHandle(WindowRef window);
// The record of a window's document, or null.
DocumentRecord* GetDocumentRecord(WindowRef window);
// The document window whose document the record is (searching the document
// windows), 0 when none.
WindowRef DOC_FindDocumentWindow(const DocumentRecord* doc);
// The first document window, front to back, whose object tree holds an
// object with the object's id (an object of another document with the same
// id counts too, as ids are all that copies share); 0 when none.
WindowRef FindDocumentWindowOfObject(GrObjectHandle obj);

// Makes the window the current document window and loads its preferences
// into the drawing globals; returns the unit code (0 without a window).
int16_t LoadDocViewGlobals(WindowRef window);
// Closes a document window: redlining, re-fronting, hiding, the record and
// the window. False for a null window.
bool CloseDocumentWindow(WindowRef window);
void CloseLiveDocumentWindow(WindowRef window);

// ---- the record's object tree --------------------------------------------------------

// Code that holds the record (a request resolves its window once, where it
// enters, and hands the record inward) reads and sets the drawing's object
// tree here rather than looking the window up again. Null: no document
// (the getters give null, the setter writes nothing).
GrObjectHandle DOC_FirstObject(const DocumentRecord* doc);
// Also makes the object the root's first child.
void DOC_SetFirstObject(DocumentRecord* doc, GrObjectHandle first);
// First sets the root's first child to the first object.
GrObjectHandle DOC_RootObject(DocumentRecord* doc);

// ---- the record's own operations ---------------------------------------------------------

// The record forms of the accessors that do more than read or write one
// field; code holding the record reads and writes plain fields directly.
// The window-keyed accessors below resolve their window and call these.
// Every one takes null as "no document", as the window-keyed ones do.

// Whether the record is the current document's (the one whose preferences
// the drawing globals hold).
bool DOC_IsCurrentRecord(const DocumentRecord* doc);
// Full path, empty when none (out holds kFilePathChars).
void DOC_FileName(const DocumentRecord* doc, char16_t* out);
// Copies the file record into the document's own; false without a file.
bool DOC_SetFileStream(DocumentRecord* doc, const FileRecord* file);
bool DOC_CurrentView(const DocumentRecord* doc, ViewEntry* out);
// Also keeps the drawing globals when the record is the current one.
void DOC_SetWindowPrefs(DocumentRecord* doc, const WindowPrefs* prefs);
// -1 toggles bit 0; the drawing globals follow for the current record.
void DOC_SetHotspotDisplay(DocumentRecord* doc, int32_t flags);
void DOC_SetTextFormats(DocumentRecord* doc, const TextFormatList* list);
bool DOC_Shows3DView(const DocumentRecord* doc);
// A negative delta takes one off (never below 0), a positive one adds one.
void DOC_AddSelectionCount(DocumentRecord* doc, int32_t delta);
void DOC_AddPointSelectionCount(DocumentRecord* doc, int32_t delta);

// ---- accessors ---------------------------------------------------------------------

FileRecord* GetDocFileStream(WindowRef w);
bool SetDocFileStream(WindowRef w, const FileRecord* file);
// Full path, empty when none (out holds kFilePathChars).
void GetDocFileName(WindowRef w, char16_t* out);
Handle GetDocNativeHeader(WindowRef w);
Handle GetDocPageSetup(WindowRef w);
void SetDocPageSetup(WindowRef w, Handle record);
Handle GetDoc3DViewState(WindowRef w);
void SetDoc3DViewState(WindowRef w, Handle state);
void SetDocNativeBlock(WindowRef w, Handle block);
Handle GetDocViewPortList(WindowRef w);
void SetDocViewPortList(WindowRef w, Handle list);
void SetDocOffscreenPort(WindowRef w, GPort port);
GPort GetDocGlobalViewImage(WindowRef w);
void SetDocGlobalViewImage(WindowRef w, GPort port);
void SetDocGlobalViewBuffer(WindowRef w, GPort port);
// The getter first sets the root's first child to the first object.
GrObjectHandle GetDocRootObject(WindowRef w);
void SetDocRootObject(WindowRef w, GrObjectHandle root);
GrObjectHandle GetDocFirstObject(WindowRef w);
void SetDocFirstObject(WindowRef w, GrObjectHandle first);
Handle GetDocFileReferences(WindowRef w);
GPort GetDocViewCacheImage(WindowRef w);
void SetDocViewCacheImage(WindowRef w, GPort port);
void SetDocCacheValid(WindowRef w, bool valid);
GPort GetDocGLPort(WindowRef w);
void SetDocGLPort(WindowRef w, GPort port);
WindowRef GetDocViewWindow(WindowRef w);
void SetDocViewWindow(WindowRef w, WindowRef view);
WindowRef GetDocGlobalViewWindow(WindowRef w);
GPort GetDocGlobalViewPort(WindowRef w);
WindowRef GetDocMagnifierWindow(WindowRef w);
GPort GetDocMagnifierPort(WindowRef w);
float GetDocMagnifierZoom(WindowRef w);
void SetDocMagnifierZoom(WindowRef w, float zoom);
GPort GetDocToolbarPort(WindowRef w);
void SetDocToolbarPort(WindowRef w, GPort port);
Handle GetDocLocation(WindowRef w);
void SetDocLocation(WindowRef w, Handle location);
bool GetDocOrigin(WindowRef w, double* x, double* y);
void SetDocOrigin(WindowRef w, double x, double y);
Handle GetDocMetafileDescription(WindowRef w);
bool GetDocRedliningHidden(WindowRef w);
bool GetDocRenderFlag(WindowRef w);
void SetDocGlobalViewDirty(WindowRef w, bool dirty);
void MarkDocImported(WindowRef w);
bool GetDocViewTable(WindowRef w, Handle* table, int32_t* currentView);
void SetDocViewTable(WindowRef w, Handle table, int32_t currentView);
bool GetDocCurrentView(WindowRef w, ViewEntry* out);
bool GetDocTextFormats(WindowRef w, TextFormatList* out);
void SetDocTextFormats(WindowRef w, const TextFormatList* list);
bool GetDocTables(WindowRef w, DocTables* out);
void SetDocTables(WindowRef w, const DocTables* tables);
bool GetDocPrefs(WindowRef w, DocPrefs* out);
void SetDocPrefs(WindowRef w, const DocPrefs* prefs);
bool GetDocGridPrefs(WindowRef w, GridPrefs* out);
bool GetDocWindowPrefs(WindowRef w, WindowPrefs* out);
void SetDocWindowPrefs(WindowRef w, const WindowPrefs* prefs);
bool GetDocShadowPrefs(WindowRef w, ShadowPrefs* out);
bool GetDocThickThinPrefs(WindowRef w, ThickThinPrefs* out);
uint8_t GetDocHotspotDisplay(WindowRef w);
// -1 toggles bit 0.
void SetDocHotspotDisplay(WindowRef w, int32_t flags);
uint16_t GetDoc3DViewMode(WindowRef w);
void SetDoc3DViewMode(WindowRef w, uint16_t mode);
bool DocShows3DView(WindowRef w);
int32_t GetDocViewOptions(WindowRef w);
Handle GetDocBomList(WindowRef w);
Handle GetDocFontList(WindowRef w);
int32_t GetDocSelectionCount(WindowRef w);
void AddDocSelectionCount(WindowRef w, int32_t delta);
int32_t GetDocPointSelectionCount(WindowRef w);
void AddDocPointSelectionCount(WindowRef w, int32_t delta);
Handle GetDocAnimationPlayer(WindowRef w);

// ---- table operations that need the window ---------------------------------------------

// The pen of a colour and width in the window's document (an existing equal
// pen, else a new one named "<width>-<n>"); 3 without tables or memory.
int32_t AddPenForColor(const ColorSpec* color, WindowRef w, float width);
// The same for a document's record (null: 3).
int32_t DOC_AddPenForColor(DocumentRecord* doc, const ColorSpec* color, float width);
// Key of the first named entry with flag bit 0; 0 none.
int32_t DefaultNamedEntryKey(WindowRef w);
int32_t CountDocNamedEntries(WindowRef w);
// Gives the objects of a drawing placed from another file one named entry.
void AddPlacedDrawingEntry(WindowRef w, GrObjectHandle group);
