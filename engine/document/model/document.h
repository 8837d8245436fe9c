// document.h: the record of one open document and its window.
//
// Each open document is one DocumentRecord, a zero-filled fixed record in a
// Handle that owns the drawing (through the object state it embeds), the
// resource tables, text formats, views, preferences, BOM list, animation
// player, the ports and windows of its views, and a few caches. Its document
// window carries the Handle as the WindowRecord's user data, and
// GetDocumentHandle finds it from the window.
//
// Code inside the engine holds the record itself: a request, a window
// procedure or a posted event resolves its window once where it enters
// (GetDocumentRecord) and hands the record inward; code that needs the
// window itself reads it back (DOC_FindDocumentWindow). The record stays
// where it is while its document is open (its Handle is never resized, and
// the pool's compaction moves only object blocks), so the pointer is good
// until the document closes; code that may open or close documents in
// between resolves the window again.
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

// The current document: the one whose preferences the drawing globals hold.
// LoadDocViewGlobals sets it; closing or disposing it clears it. Its window,
// where one is needed, is DOC_FindDocumentWindow(DOC_CurrentDocument()).
DocumentRecord* DOC_CurrentDocument();
// Makes the record the current document (null: none).
void SetCurrentDocument(DocumentRecord* doc);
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

// Makes the record the current document and loads its preferences into the
// drawing globals; returns the unit code (0 without a document).
int16_t LoadDocViewGlobals(DocumentRecord* doc);
// Closes a document window: redlining, re-fronting, hiding, the record and
// the window. False for a null window.
bool CloseDocumentWindow(WindowRef window);
void CloseLiveDocumentWindow(WindowRef window);

// ---- accessors ---------------------------------------------------------------------

// Code inside the engine holds the record: a request resolves its window
// once, where it enters, and hands the record inward. Each accessor takes
// the record first and reads or writes one field, or does the little more
// its comment says; code holding the record may as well read and write the
// plain fields directly. A null record is "no document": getters give their
// failure value (false, 0 or null; the magnifier zoom -1.0; the 3D view mode
// kDoc3DModeNoWindow) and setters write nothing.

// The 3D view mode's failure values: none for a null record, and the one a
// caller holding a window that has no document reports for it.
constexpr uint16_t kDoc3DModeNoWindow = 4096, kDoc3DModeNoDocument = 8192;

// Whether the record is the current document (the one whose preferences
// the drawing globals hold).
bool DOC_IsCurrentRecord(const DocumentRecord* doc);

FileRecord* GetDocFileStream(const DocumentRecord* doc);
// Copies the file record into the document's own; false without a file.
bool SetDocFileStream(DocumentRecord* doc, const FileRecord* file);
// Full path, empty when none (out holds kFilePathChars).
void GetDocFileName(const DocumentRecord* doc, char16_t* out);
Handle GetDocNativeHeader(const DocumentRecord* doc);
Handle GetDocPageSetup(const DocumentRecord* doc);
void SetDocPageSetup(DocumentRecord* doc, Handle record);
Handle GetDoc3DViewState(const DocumentRecord* doc);
void SetDoc3DViewState(DocumentRecord* doc, Handle state);
void SetDocNativeBlock(DocumentRecord* doc, Handle block);
Handle GetDocViewPortList(const DocumentRecord* doc);
void SetDocViewPortList(DocumentRecord* doc, Handle list);
void SetDocOffscreenPort(DocumentRecord* doc, GPort port);
GPort GetDocGlobalViewImage(const DocumentRecord* doc);
void SetDocGlobalViewImage(DocumentRecord* doc, GPort port);
void SetDocGlobalViewBuffer(DocumentRecord* doc, GPort port);
// The getter first sets the root's first child to the first object.
GrObjectHandle GetDocRootObject(DocumentRecord* doc);
void SetDocRootObject(DocumentRecord* doc, GrObjectHandle root);
GrObjectHandle GetDocFirstObject(const DocumentRecord* doc);
// Also makes the object the root's first child.
void SetDocFirstObject(DocumentRecord* doc, GrObjectHandle first);
Handle GetDocFileReferences(const DocumentRecord* doc);
GPort GetDocViewCacheImage(const DocumentRecord* doc);
void SetDocViewCacheImage(DocumentRecord* doc, GPort port);
void SetDocCacheValid(DocumentRecord* doc, bool valid);
GPort GetDocGLPort(const DocumentRecord* doc);
void SetDocGLPort(DocumentRecord* doc, GPort port);
WindowRef GetDocViewWindow(const DocumentRecord* doc);
void SetDocViewWindow(DocumentRecord* doc, WindowRef view);
WindowRef GetDocGlobalViewWindow(const DocumentRecord* doc);
GPort GetDocGlobalViewPort(const DocumentRecord* doc);
WindowRef GetDocMagnifierWindow(const DocumentRecord* doc);
GPort GetDocMagnifierPort(const DocumentRecord* doc);
float GetDocMagnifierZoom(const DocumentRecord* doc);
void SetDocMagnifierZoom(DocumentRecord* doc, float zoom);
GPort GetDocToolbarPort(const DocumentRecord* doc);
void SetDocToolbarPort(DocumentRecord* doc, GPort port);
Handle GetDocLocation(const DocumentRecord* doc);
void SetDocLocation(DocumentRecord* doc, Handle location);
bool GetDocOrigin(const DocumentRecord* doc, double* x, double* y);
void SetDocOrigin(DocumentRecord* doc, double x, double y);
Handle GetDocMetafileDescription(const DocumentRecord* doc);
bool GetDocRedliningHidden(const DocumentRecord* doc);
bool GetDocRenderFlag(const DocumentRecord* doc);
void SetDocGlobalViewDirty(DocumentRecord* doc, bool dirty);
void MarkDocImported(DocumentRecord* doc);
bool GetDocViewTable(const DocumentRecord* doc, Handle* table, int32_t* currentView);
void SetDocViewTable(DocumentRecord* doc, Handle table, int32_t currentView);
bool GetDocCurrentView(const DocumentRecord* doc, ViewEntry* out);
bool GetDocTextFormats(const DocumentRecord* doc, TextFormatList* out);
void SetDocTextFormats(DocumentRecord* doc, const TextFormatList* list);
bool GetDocTables(const DocumentRecord* doc, DocTables* out);
void SetDocTables(DocumentRecord* doc, const DocTables* tables);
bool GetDocPrefs(const DocumentRecord* doc, DocPrefs* out);
void SetDocPrefs(DocumentRecord* doc, const DocPrefs* prefs);
bool GetDocGridPrefs(const DocumentRecord* doc, GridPrefs* out);
bool GetDocWindowPrefs(const DocumentRecord* doc, WindowPrefs* out);
// Also keeps the drawing globals when the record is the current one.
void SetDocWindowPrefs(DocumentRecord* doc, const WindowPrefs* prefs);
bool GetDocShadowPrefs(const DocumentRecord* doc, ShadowPrefs* out);
bool GetDocThickThinPrefs(const DocumentRecord* doc, ThickThinPrefs* out);
uint8_t GetDocHotspotDisplay(const DocumentRecord* doc);
// -1 toggles bit 0; the drawing globals follow for the current record.
void SetDocHotspotDisplay(DocumentRecord* doc, int32_t flags);
uint16_t GetDoc3DViewMode(const DocumentRecord* doc);
void SetDoc3DViewMode(DocumentRecord* doc, uint16_t mode);
bool DocShows3DView(const DocumentRecord* doc);
int32_t GetDocViewOptions(const DocumentRecord* doc);
Handle GetDocBomList(const DocumentRecord* doc);
Handle GetDocFontList(const DocumentRecord* doc);
int32_t GetDocSelectionCount(const DocumentRecord* doc);
// A negative delta takes one off (never below 0), a positive one adds one.
void AddDocSelectionCount(DocumentRecord* doc, int32_t delta);
int32_t GetDocPointSelectionCount(const DocumentRecord* doc);
void AddDocPointSelectionCount(DocumentRecord* doc, int32_t delta);
Handle GetDocAnimationPlayer(const DocumentRecord* doc);

// ---- table operations of a document ------------------------------------------------------

// The pen of a colour and width in the document (an existing equal pen,
// else a new one named "<width>-<n>"); 3 without a document, tables or
// memory.
int32_t AddPenForColor(DocumentRecord* doc, const ColorSpec* color, float width);
// Key of the first named entry with flag bit 0; 0 none.
int32_t DefaultNamedEntryKey(const DocumentRecord* doc);
int32_t CountDocNamedEntries(const DocumentRecord* doc);
// Gives the objects of a drawing placed from another file one named entry.
void AddPlacedDrawingEntry(DocumentRecord* doc, GrObjectHandle group);
