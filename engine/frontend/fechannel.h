// fechannel.h: the engine's side of the control channel.
//
// A viewer control sends a request (an EngMsg code and a record starting
// with the 72-byte request header, osengwire.h) to the engine's frame; the
// shell turns it into an EVT_COPY_DATA event for HandleAppEvent, which hands
// it to DispatchEngineRequest. The result goes back to the control; replies
// go to the channel memory (and with the result to the asking control).
// Notifications (message 0x2006) go to the control window named in the
// header that a document stored last.
//
// Requests come from other processes of the user: every record is checked
// against the byte count received (its size word must match, and each kind
// has its least size) before anything is read, and the document window it
// names is used only when the engine's own table knows it as live.
//
// Handlers of requests that other parts of the front end serve (painting,
// tool bar, printing, mouse, magnifier) come in constant tables that the
// assembly hands in (FE_SetRequestTables); until it does, such a request answers the value its table gives for
// "nothing done". Documents are reached through FE_DocumentHooks, which the
// document windows install.
//
// Everything runs on the engine's UI thread, one request at a time.
#pragma once

#include <cstdint>
#include <span>

#include "qor_common/wire/osengwire.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// ---- documents -------------------------------------------------------------------------

// What the front end needs of the document windows. Defaults: the document
// model's windows (live while they carry their record), closed with
// CloseLiveDocumentWindow, redrawn by a posted update event.
struct FE_DocumentHooks {
  bool (*isLive)(uint32_t docWindow);            // a document window with its record
  void (*closeLive)(uint32_t docWindow);         // closes a live document window
  uint32_t (*frontDocument)();                   // the front document window, or 0
  // The record is the window's (null for windows of other hooks).
  void (*postRedraw)(uint32_t docWindow, DocumentRecord* doc, bool invalidate);
};
void FE_SetDocumentHooks(const FE_DocumentHooks* hooks);  // null: the defaults
bool FE_IsLiveDocument(uint32_t docWindow);
// The record of a live document window, or null. A request resolves its
// document window here once, where it enters (the request dispatcher, the
// method dispatcher, the view window's messages, the paint and timer
// events), and hands the record inward; code below works on the record.
DocumentRecord* FE_ResolveDocument(uint32_t docWindow);

// The per-document copy of the last request header that named the window,
// for a live window whose record the caller resolved (null for a window of
// other document hooks).
void StoreDocChannelHeader(uint32_t docWindow, DocumentRecord* doc, const EngRequestHeader& header);
// The stored header in its 72 bytes.
bool CopyDocChannelHeader(uint32_t docWindow, uint8_t* out72);
// The stored header, or null.
const EngRequestHeader* GetDocChannelHeader(uint32_t docWindow);
// Forgets a document's header (its window closed).
void FE_ForgetDocChannelHeader(uint32_t docWindow);
// The tool bar of a document's own view window (a 3D view takes its own
// clicks) chose the current-tool word `chosen` in place of `before`. The
// control learns it from a notification, which it takes only after the
// requests it has under way, and those still carry `before`: until a
// request of that control carries another word, its requests about the
// document are served with `chosen` (so that they neither draw the bar
// with the old tool nor use it).
void FE_KeepChosenTool(uint32_t docWindow, uint32_t controlWindow, uint32_t before, uint32_t chosen);
// Whether a live document was last asked for by the control window.
bool FE_ControlHoldsDocument(uint32_t controlWindow);

// Marks the view cache invalid when asked and posts a redraw of the window
// (doc: its record as the caller resolved it, null for a window of other
// document hooks); nothing for a window that is not live.
void PostDocRedraw(uint32_t docWindow, DocumentRecord* doc, bool invalidate);
// Busy word, close, busy word cleared; false for a window that is not live.
bool CloseRequestedDocument(uint32_t docWindow);
// Closes the front document window until none is left.
void CloseAllDocumentWindows();

// ---- notifications -------------------------------------------------------------------------

// Posts message 0x2006 (wParam code, lParam value) to the control window of
// the document's stored header. False without a stored header or control
// window, or when the post fails.
bool FE_NotifyControl(uint32_t docWindow, uint32_t code, int32_t value);

// ---- the busy bracket ------------------------------------------------------------------------

// Writes the busy word for its life: 0xEEEEEEEE when made, a 4-byte 0 when
// it ends. A reply block of the same operation is written after it ends.
class FE_BusyScope {
 public:
  FE_BusyScope();
  ~FE_BusyScope();
  FE_BusyScope(const FE_BusyScope&) = delete;
  FE_BusyScope& operator=(const FE_BusyScope&) = delete;
};

// ---- requests --------------------------------------------------------------------------

// A request as its handler gets it: the code, the header decoded once when
// the request came in (all zero for the records that have none), the
// checked record of `count` bytes, and the record of the header's document
// window, resolved once as the request came in (null when the window names
// no live document).
struct FE_Request {
  uint32_t code;
  EngRequestHeader header;
  const uint8_t* record;
  uint32_t count;
  DocumentRecord* doc = nullptr;
};
// A request handler of another part of the front end; the return value is
// the request's result.
using FE_RequestProc = int32_t (*)(const FE_Request& request);
// A part's requests: a constant table of codes and handlers.
struct FE_RequestEntry {
  uint32_t code;
  FE_RequestProc proc;
};
using FE_RequestTableProc = std::span<const FE_RequestEntry> (*)();
// The requests the other parts serve (the assembly hands them in). False,
// and the tables in force kept, when a table names a code that is no
// request or one the dispatcher serves itself (connect, disconnect, close,
// shut-down, method), a null handler, or a code another entry names
// already.
bool FE_SetRequestTables(std::span<const FE_RequestTableProc> tables);
// Whether the request's document window is live: its record resolved, or
// a live window of other document hooks (which carry no record).
bool FE_RequestLive(const FE_Request& request);

// Handles a copy-data event by the request table; false for a code that is
// not a request (the default processing then answers 0).
bool DispatchEngineRequest(EventRecord* event);

// The application event handler: update, activate and deactivate, the quit
// request, copy data, timers and the documents of the command line
// (fecmdline.h); false for anything else.
bool HandleAppEvent(EventRecord* event);

// The view globals: the zoom limits go to their widest range; in the connect
// form the redlining store also drops the annotations older than the
// preference "Redlining annotation age" (when it is 0 or more).
void ResetViewGlobals(bool connect);
void FE_GetZoomLimits(float* minimum, float* maximum);
void FE_SetZoomLimits(float minimum, float maximum);

// The redlining store's purge (feredliningstore.h): drops annotations older
// than the given local date.
using FE_RedliningPurgeProc = void (*)(int32_t year, int32_t month, int32_t day);
void FE_SetRedliningPurge(FE_RedliningPurgeProc proc);

// Handlers of events that other parts of the front end serve: painting a
// document into its control, document activation, animation timers. Each
// answers whether it handled the event; none installed: not handled.
struct FE_EventHooks {
  bool (*update)(EventRecord* event);
  bool (*activate)(EventRecord* event);
  bool (*timer)(EventRecord* event);
};
void FE_SetEventHooks(const FE_EventHooks* hooks);
// The table in force (never null).
const FE_EventHooks* FE_GetEventHooks();
