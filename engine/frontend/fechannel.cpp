// fechannel.cpp: the request dispatcher, the per-document headers, the busy
// bracket, notifications and the application event handler.
#include "engine/frontend/fechannel.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/import/importrefs.h"
#include "engine/frontend/fecmdline.h"
#include "engine/frontend/fedrawslices.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feprefs.h"
#include "engine/links/views/viewzoom.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwshared.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/osutils/osdatetime.h"

namespace {

// The document windows of the document model: a window is live while it
// carries its document record.
bool HasDocument(uint32_t w) { return PW_IsWindow(w) && GetDocumentRecord(w) != nullptr; }
void CloseDocument(uint32_t w) { CloseLiveDocumentWindow(w); }
uint32_t FrontDocument() { return Win_FrontWindow(WIN_KIND_DOCUMENT); }
// Document windows whose paint message is posted and not yet served.
std::set<uint32_t> gPaintPosted;
void RedrawDocument(uint32_t w, DocumentRecord* doc, bool invalidate) {
  if (invalidate && doc) doc->cacheValid = 0;
  EventRecord e = EVT_MakeEvent(EVT_UPDATE);
  OS_PostEvent(&e, w);
  // A document shown in a control's pixels keeps its own window hidden, and
  // the window system paints only what is visible: the redraw then comes
  // as a posted paint message, one until it is served.
  if (PW_IsWindow(w) && !PW_IsWindowVisible(w) && gPaintPosted.insert(w).second)
    PW_PostMessage(w, PWM_PAINT, 0, 0);
}
constexpr FE_DocumentHooks kModelDocs{HasDocument, CloseDocument, FrontDocument, RedrawDocument};

FE_DocumentHooks gDocs = kModelDocs;
FE_EventHooks gEvents{};
FE_RedliningPurgeProc gPurge = nullptr;
std::map<uint32_t, EngRequestHeader> gHeaders;  // document window -> last header
// Document window -> the tool its view window's tool bar chose, not yet
// taken by its control (FE_KeepChosenTool).
struct ChosenTool {
  uint32_t control;
  uint32_t before;
  uint32_t chosen;
};
std::map<uint32_t, ChosenTool> gChosenTools;

// What a request needs of its record: its kind word (0: none read), its
// size (exact, or at least `size` for the note record), whether the header
// is stored in the document it names, and its result while no handler of
// another part is installed.
struct RequestRule {
  uint32_t code;
  uint32_t kind;
  uint32_t size;
  bool storesHeader;
  int32_t unhandledResult;
};

constexpr RequestRule kRules[] = {
    {EngMsgConnect, 0, 0, false, 0},
    {EngMsgDisconnect, EngKindHeader, kEngHeaderSize, false, 0},
    {EngMsgCloseFile, EngKindHeader, kEngHeaderSize, false, 0},
    {EngMsgShutdown, 0, 0, false, 0},
    {EngMsgRefresh, EngKindHeader, kEngHeaderSize, true, 0},
    {EngMsgMethod, EngKindMethod, kEngMethodBlockSize, true, kEngMethodNothing},
    {EngMsgClick, EngKindInput, kEngInputSize, true, 0},
    {EngMsgViewUpdate, EngKindHeader, kEngHeaderSize, true, 0},
    {EngMsgHitTest, EngKindHitTest, kEngHitTestSize, true, 0},
    {EngMsgMouseUp, EngKindInput, kEngInputSize, true, 0},
    {EngMsgPrint, EngKindPrint, kEngPrintSize, true, 0},
    {EngMsgConfigTools, EngKindHeader, kEngHeaderSize, true, 0},
    {EngMsgCopyView, EngKindHeader, kEngHeaderSize, true, 0},
    {EngMsgDeleteRedlining, EngKindInput, kEngInputSize, true, kEngRequestNothing},
    {EngMsgGetNote, EngKindInput, kEngInputSize, true, kEngRequestNothing},
    {EngMsgStoreNote, EngKindNote, kEngNoteMinSize, true, kEngRequestNothing},
    {EngMsgMouseWheel, EngKindInput, kEngInputSize, true, 0},
    {EngMsgAttachMagnifier, 0, kEngMagnifierSize, false, 0},
    {EngMsgAttachGlobalView, 0, kEngGlobalViewSize, false, 0},
    {EngMsgDrawMagnifier, 0, kEngMagnifierPointSize, false, 0},
    {EngMsgDrawGlobalView, 0, kEngGlobalViewSize, false, 0},
    {EngMsgMagnifierInput, EngKindInput, kEngMagnifierInputSize, true, 0},
    {EngMsgMagnifierMove, EngKindInput, kEngMagnifierInputSize, true, kEngRequestNothing},
    {EngMsgGlobalViewInput, EngKindInput, kEngGlobalViewInputSize, true, 0},
    {EngMsgGlobalViewHitTest, EngKindInput, kEngGlobalViewInputSize, true, kEngRequestNothing},
    {EngMsgPrintMenu, EngKindPrint, kEngPrintSize, true, 0},
};

const RequestRule* FindRule(uint32_t code) {
  for (const RequestRule& r : kRules)
    if (r.code == code) return &r;
  return nullptr;
}

// The handler of each rule's request, from the tables handed in (null: none).
FE_RequestProc gHandlers[std::size(kRules)] = {};

// The requests the dispatcher serves itself.
bool ServedHere(uint32_t code) {
  return code == EngMsgConnect || code == EngMsgDisconnect || code == EngMsgCloseFile ||
         code == EngMsgShutdown || code == EngMsgMethod;
}

void LogRefused(uint32_t code, uint32_t count, const char* why) {
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"QorEngine, request 0x%04lx of %lu bytes refused: %hs\r\n",
              static_cast<unsigned long>(code), static_cast<unsigned long>(count), why);
}

// Whether the record is what its code needs; decodes the header of a record
// that has one into the request. The size word must tell the truth, and a
// note's text must end inside the record.
bool RecordFits(const RequestRule& rule, FE_Request* request) {
  const uint32_t count = request->count;
  if (rule.size == 0) return true;
  if (!request->record) return false;
  if (rule.code == EngMsgStoreNote) {
    if (count < kEngNoteMinSize || count > kEngNoteMinSize + 2 * kEngNoteMaxTextUnits ||
        (count - kEngNoteMinSize) % 2)
      return false;
  } else if (rule.code == EngMsgMethod) {
    // A method's block may be followed by the string list it takes.
    if (count < rule.size) return false;
  } else if (count != rule.size) {
    return false;
  }
  if (rule.kind == 0) return true;
  ENG_DecodeHeader(request->record, &request->header);
  return request->header.recordSize == count && request->header.kind == rule.kind;
}

int32_t Connect() {
  // An engine that ends takes no control: the channel it would make for
  // this one now (the mutex's name included) is the next engine's.
  if (OS_StoppedTakingControls()) return kEngEndingAnswer;
  ResetViewGlobals(true);
  // An engine killed outright (SIGKILL) leaves its channel's memory and
  // mutex behind; a mutex's name holds no process id, so in another
  // session nothing would ever replace it. They go at the connects as well
  // as at the start (the start's sweep serves a connect that follows at
  // once).
  OS_RemoveStaleSharedMemoryAtConnect();
  OS_CreateSharedMemory();
  return OS_GetSharedMemory() ? kEngHandshake : 0;
}

// The engine is shared by every control of the session: a shutdown
// request ends it only when no other control is connected. Otherwise the
// asking control gets what leaving would give it (its documents closed, its
// connection ended) and the others keep theirs.
int32_t Shutdown() {
  if (OS_OtherClientCount() == 0) {
    // Said in the engine's log, so that an engine's end can be told from
    // one it was not asked for.
    std::fprintf(stderr, "QorEngine73: its last control asked it to end\n");
    OS_RequestQuit();
    return 0;
  }
  std::vector<uint32_t> own;
  for (const auto& [doc, header] : gHeaders)
    if (OS_IsAskingClientWindow(header.controlWindow)) own.push_back(doc);
  for (uint32_t doc : own) CloseRequestedDocument(doc);
  OS_EndAskingClient();
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"QorEngine, shutdown asked while %ld other controls are connected: closed the "
              u"asking control's %ld documents and its connection\r\n",
              static_cast<long>(OS_OtherClientCount()), static_cast<long>(own.size()));
  return kEngShutdownShared;
}

int32_t Serve(const RequestRule& rule, const FE_Request& request) {
  const uint32_t doc = request.header.docWindow;
  switch (rule.code) {
    case EngMsgConnect:
      return Connect();
    case EngMsgDisconnect:
      CloseRequestedDocument(doc);
      // The control and its window go: so do the window's pixels here,
      // and the rule its documents were read under.
      PW_ForgetForeignSurface(request.header.controlWindow);
      IMP_ForgetControlRefPolicy(request.header.controlWindow);
      return 0;
    case EngMsgCloseFile:
      CloseRequestedDocument(doc);
      return 0;
    case EngMsgShutdown:
      return Shutdown();
    case EngMsgMethod:
      return DispatchMethod(request.header, request.doc, request.record, request.count);
    default:
      break;
  }
  if (FE_RequestProc proc = gHandlers[&rule - kRules]) return proc(request);
  // Requests whose work belongs to parts that have no handler installed.
  if (rule.code == EngMsgRefresh || rule.code == EngMsgConfigTools) {
    if (FE_RequestLive(request)) PostDocRedraw(doc, request.doc, rule.code == EngMsgConfigTools);
  }
  return rule.unhandledResult;
}

}  // namespace

// ---- documents -----------------------------------------------------------------------

void FE_SetDocumentHooks(const FE_DocumentHooks* hooks) {
  gDocs = hooks ? *hooks : kModelDocs;
  if (!gDocs.isLive) gDocs.isLive = kModelDocs.isLive;
  if (!gDocs.closeLive) gDocs.closeLive = kModelDocs.closeLive;
  if (!gDocs.frontDocument) gDocs.frontDocument = kModelDocs.frontDocument;
  if (!gDocs.postRedraw) gDocs.postRedraw = kModelDocs.postRedraw;
}

bool FE_IsLiveDocument(uint32_t docWindow) { return docWindow && gDocs.isLive(docWindow); }

DocumentRecord* FE_ResolveDocument(uint32_t docWindow) {
  if (!docWindow) return nullptr;
  // The model's own windows are live exactly while they carry their record:
  // one lookup answers both.
  if (gDocs.isLive == kModelDocs.isLive) return PW_IsWindow(docWindow) ? GetDocumentRecord(docWindow) : nullptr;
  return gDocs.isLive(docWindow) ? GetDocumentRecord(docWindow) : nullptr;
}

bool FE_RequestLive(const FE_Request& request) {
  return request.doc || FE_IsLiveDocument(request.header.docWindow);
}

void StoreDocChannelHeader(uint32_t docWindow, DocumentRecord* doc, const EngRequestHeader& header) {
  QOR_ASSERT(docWindow && FE_IsLiveDocument(docWindow));
  // A document of the model keeps the header's bytes in its record.
  if (doc) ENG_EncodeHeader(header, doc->requestHeader);
  gHeaders[docWindow] = header;
}

bool CopyDocChannelHeader(uint32_t docWindow, uint8_t* out72) {
  const EngRequestHeader* h = GetDocChannelHeader(docWindow);
  if (!h || !out72) return false;
  ENG_EncodeHeader(*h, out72);
  return true;
}

const EngRequestHeader* GetDocChannelHeader(uint32_t docWindow) {
  if (!FE_IsLiveDocument(docWindow)) return nullptr;
  auto it = gHeaders.find(docWindow);
  return it == gHeaders.end() ? nullptr : &it->second;
}

void FE_ForgetDocChannelHeader(uint32_t docWindow) {
  // A draw of a document that is gone has nobody to show it to.
  FE_EndPendingDraw(docWindow, kEngRequestNothing);
  gHeaders.erase(docWindow);
  gPaintPosted.erase(docWindow);
  gChosenTools.erase(docWindow);
}

void FE_KeepChosenTool(uint32_t docWindow, uint32_t controlWindow, uint32_t before, uint32_t chosen) {
  if (before == chosen)
    gChosenTools.erase(docWindow);
  else
    gChosenTools[docWindow] = ChosenTool{controlWindow, before, chosen};
}

bool FE_ControlHoldsDocument(uint32_t controlWindow) {
  if (!controlWindow) return false;
  for (const auto& [doc, header] : gHeaders)
    if (header.controlWindow == controlWindow && FE_IsLiveDocument(doc)) return true;
  return false;
}

void PostDocRedraw(uint32_t docWindow, DocumentRecord* doc, bool invalidate) {
  QOR_ASSERT(doc == FE_ResolveDocument(docWindow));
  // The model's windows are live exactly while they carry their record.
  if (doc || (gDocs.isLive != kModelDocs.isLive && FE_IsLiveDocument(docWindow)))
    gDocs.postRedraw(docWindow, doc, invalidate);
}

bool CloseRequestedDocument(uint32_t docWindow) {
  if (!FE_IsLiveDocument(docWindow)) return false;
  {
    FE_BusyScope busy;
    gDocs.closeLive(docWindow);
  }
  FE_ForgetDocChannelHeader(docWindow);
  return true;
}

void CloseAllDocumentWindows() {
  // Bounded: a document that refuses to close must not hang the shutdown.
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t front = gDocs.frontDocument();
    if (!front || !FE_IsLiveDocument(front)) break;
    gDocs.closeLive(front);
    FE_ForgetDocChannelHeader(front);
  }
}

// ---- notifications ----------------------------------------------------------------------

bool FE_NotifyControl(uint32_t docWindow, uint32_t code, int32_t value) {
  const EngRequestHeader* h = GetDocChannelHeader(docWindow);
  const uint32_t control = h ? h->controlWindow : 0;
  if (!control) return false;
  // A value that names an object sends the control to read the hit record:
  // its own copy travels with the notification.
  const bool hit = (static_cast<uint32_t>(value) & kHitObject) != 0;
  if (hit) OS_HitRecordRidesWithNotifications(true);
  const bool posted = PW_PostMessage(control, kEngNotifyMessage, code, value);
  if (hit) OS_HitRecordRidesWithNotifications(false);
  return posted;
}

// ---- busy bracket ---------------------------------------------------------------------------

FE_BusyScope::FE_BusyScope() { OS_SetBusyReply(true); }
FE_BusyScope::~FE_BusyScope() { OS_SetBusyReply(false); }

// ---- requests ---------------------------------------------------------------------------------

bool FE_SetRequestTables(std::span<const FE_RequestTableProc> tables) {
  FE_RequestProc procs[std::size(kRules)] = {};
  for (FE_RequestTableProc table : tables) {
    for (const FE_RequestEntry& e : table()) {
      const RequestRule* rule = FindRule(e.code);
      if (!rule || ServedHere(e.code) || !e.proc || procs[rule - kRules]) return false;
      procs[rule - kRules] = e.proc;
    }
  }
  std::copy(std::begin(procs), std::end(procs), gHandlers);
  return true;
}

bool DispatchEngineRequest(EventRecord* event) {
  if (!event || event->what != EVT_COPY_DATA || !event->message) return false;
  auto* rec = reinterpret_cast<CopyDataRecord*>(event->message);
  rec->result = 0;
  const RequestRule* rule = FindRule(rec->kind);
  if (!rule) return false;
  FE_Request request{rule->code, EngRequestHeader{}, static_cast<const uint8_t*>(rec->data),
                     rec->count};
  if (!RecordFits(*rule, &request)) {
    LogRefused(rec->kind, rec->count, "wrong kind or size");
    return true;  // handled, nothing done
  }
  // A document whose view is being drawn in slices is the draw's until it
  // is complete: a request about it is answered busy when its control asks
  // again; paints and pointer input, which a control does not ask again,
  // have the draw finished first; the ones that close it end the draw.
  if (rule->kind != 0 && FE_DrawPending(request.header.docWindow)) {
    const uint32_t doc = request.header.docWindow;
    if (rule->code == EngMsgDisconnect || rule->code == EngMsgCloseFile) {
      FE_EndPendingDraw(doc, kEngRequestNothing);
    } else if (!ENG_AskedAgainWhenBusy(rule->code)) {
      FE_FinishPendingDraw(doc);
    } else {
      rec->result = kChannelBusyResult;
      return true;
    }
  }
  if (auto it = gChosenTools.find(request.header.docWindow);
      it != gChosenTools.end() && it->second.control == request.header.controlWindow) {
    if (request.header.stateWord == it->second.before)
      request.header.stateWord = it->second.chosen;
    else
      gChosenTools.erase(it);  // the control has a tool of its own again
  }
  // The one lookup of the request's document: everything below gets the record.
  request.doc = FE_ResolveDocument(request.header.docWindow);
  if (rule->storesHeader && FE_RequestLive(request))
    StoreDocChannelHeader(request.header.docWindow, request.doc, request.header);
  rec->result = Serve(*rule, request);
  return true;
}

bool HandleAppEvent(EventRecord* event) {
  if (!event) return false;
  switch (event->what) {
    case EVT_UPDATE:
      gPaintPosted.erase(static_cast<uint32_t>(event->message));
      return gEvents.update && gEvents.update(event);
    case EVT_ACTIVATE:
    case EVT_DEACTIVATE:
      return gEvents.activate && gEvents.activate(event);
    case EVT_QUIT_REQUEST:
      CloseAllDocumentWindows();
      return true;
    case EVT_COPY_DATA:
      return DispatchEngineRequest(event);
    case EVT_TIMER:
      return gEvents.timer && gEvents.timer(event);
    case EVT_OPEN_DOCUMENTS:
      return FE_HandleOpenDocuments(event);
    default:
      return false;
  }
}

void FE_SetEventHooks(const FE_EventHooks* hooks) { gEvents = hooks ? *hooks : FE_EventHooks{}; }

const FE_EventHooks* FE_GetEventHooks() { return &gEvents; }

// ---- view globals ------------------------------------------------------------------------------

void ResetViewGlobals(bool connect) {
  LK_SetZoomRange(-32768, 32767);
  int32_t age = FE_GetPrefs()->annotationAge;
  if (connect && age >= 0 && gPurge) {
    DateTimeRecord now{};
    if (OS_GetLocalTime(&now)) {
      // The local date less `age` days, by the civil calendar.
      int32_t y = 0, m = 0, d = 0;
      OS_CivilFromDays(OS_DaysFromCivil(now.year, now.month, now.day) - age, &y, &m, &d);
      gPurge(y, m, d);
    }
  }
  // The message filter of integrity levels has no counterpart here: the
  // channel accepts peers of the same user only.
}

void FE_GetZoomLimits(float* minimum, float* maximum) { LK_GetZoomRange(minimum, maximum); }

void FE_SetZoomLimits(float minimum, float maximum) { LK_SetZoomRange(minimum, maximum); }

void FE_SetRedliningPurge(FE_RedliningPurgeProc proc) { gPurge = proc; }
