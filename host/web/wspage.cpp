// wspage.cpp: one web page's control (wspage.h).
#include "host/web/wspage.h"

#include <limits.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "control/shell/ctldom.h"
#include "control/shell/ctlscript.h"
#include "control/client/engchannel.h"
#include "control/client/engcmds.h"
#include "control/client/engconnection.h"
#include "control/client/enginput.h"
#include "control/client/engui.h"
#include "host/qorview/qvbrowser.h"
#include "host/qorview/qvcontrol.h"
#include "host/web/wsjson.h"
#include "host/web/wsui.h"
#include "platform/com/pdispatch.h"
#include "platform/channel/pchannel.h"
#include "platform/com/pvariant.h"
#include "platform/window/pwcursorart.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The control's events by dispatch id, as a page names them.
struct EventName {
  DISPID id;
  const char* name;
};
constexpr EventName kEvents[] = {
    {kCtlEventHsHit, "HsHit"},
    {kCtlEventFileChanged, "FileChanged"},
    {kCtlEventContextMenuItemHit, "ContextMenuItemHit"},
    {kCtlEventPropertyChanged, "PropertyChanged"},
    {kCtlEventInitFinished, "InitFinished"},
    {kCtlEventObjectHit, "ObjectHit"},
    {kCtlEventViewWindowChanged, "ViewWindowChanged"},
    {kCtlEventWebCGMEvent, "WebCGMEvent"},
    {kCtlEventCalloutHit, "CalloutHit"},
    {kCtlEventMouseMove, "MouseMove"},
    {kCtlEventMouseDown, "MouseDown"},
    {kCtlEventMouseUp, "MouseUp"},
    {kCtlEventKeyDown, "KeyDown"},
    {kCtlEventKeyPress, "KeyPress"},
    {kCtlEventKeyUp, "KeyUp"},
    {kCtlEventError, "Error"},
};

// The engine's answer to a click that hit an object.
constexpr int32_t kClickHitAnswer = 12;

// A page holds its objects by handle; a page that never releases them is
// still bounded.
constexpr size_t kMaxObjects = 65536;
// Messages that may wait for a page to read them, and requests for its
// control to take.
constexpr size_t kMaxWaiting = 4096;
// The pixels one slice of a page's picture handles: about a millisecond of
// work, whatever the page's size.
constexpr int64_t kSlicePixels = 256 * 1024;
// The pause between two passes over a picture.
constexpr int32_t kPassPauseMs = 40;
// How often an idle page's control hands on the engine's notifications,
// and the pause between two slices of a picture (the other pages' controls
// take their turns there).
constexpr int32_t kIdleTurnMs = 40, kSliceTurnMs = 1;
// The largest page: what a screen shows (the sides either way round).
constexpr int32_t kMaxLongSide = 7680, kMaxShortSide = 4320;

}  // namespace

class WSP_EventSink;
class WSP_Listener;

// Each page's control runs on a thread of its own (the page's worker):
// a control call waits for the engine (an import, a redraw, the engine's
// busy answer waited out), and the server's one thread must go on serving
// every other page and HTTP request meanwhile. The server thread hands
// requests in and takes messages out under the page's lock; everything
// else of the page is the worker's.
struct WSP_Page {
  std::string root;
  int32_t width = 0, height = 0;  // asked for at the start
  QVH_Browser browser;
  QVH_Control* control = nullptr;
  WSP_EventSink* sink = nullptr;
  uint32_t cookie = 0;
  // Handles 1.. of the objects the page holds (null: released).
  std::vector<IDispatch*> objects;
  // The page's own listeners the DOM was handed, by the page's number for
  // each: the same function handed again is the same listener, so that
  // the DOM can remove it.
  std::vector<std::pair<double, WSP_Listener*>> listeners;
  // Shared with the server thread, under `lock`.
  std::mutex lock;
  std::condition_variable wake;     // the worker: a request, or the page let go
  std::condition_variable settled;  // a turn of the worker ended
  std::deque<std::string> inbox;
  std::deque<WSP_Message> outbox;
  bool closing = false;       // the server let the page go: the worker ends it
  bool gone = false;          // no control (not made, or its engine went away)
  bool started = false;       // the control was made, or found impossible
  bool inCall = false;        // the worker is handling a request
  EngConnection* conn = nullptr;  // for a cancel while a request runs
  WSP_FrameState state{};
  // The picture as the page has it, to send only what changed.
  std::vector<uint8_t> sent;
  int32_t sentWidth = 0, sentHeight = 0;
  // The pass over the picture under way: made band by band, each band
  // compared with what the page has and its changed part sent.
  struct Pass {
    bool active = false;
    bool everything = false;  // the page has nothing of this size yet
    int32_t width = 0, height = 0, row = 0;
    bool engineWindows = true;  // asked for in every band while the first had some
    std::vector<Rect> places;   // the engine's windows found so far
    std::chrono::steady_clock::time_point notBefore{};
  } pass;
  PG_Surface* band = nullptr;
  bool leftHeld = false;  // between the page's left press and release
  // The engine's tip as the page shows it (empty: none).
  std::u16string tipText;
  Rect tipPlace{};
  int64_t lastSlicePixels = 0, largestSlicePixels = 0;
  uint32_t cursor = 0;  // the control's cursor the page was last told of
  int32_t slices = 0;
  // The page draws the control's menus, dialogs and choosers itself
  // (wsui.h); without it they are declined, as in a host with no screen.
  bool showsUi = false;
  int32_t serial = 0;            // of the last menu or chooser sent
  PW_Window dialogShown = 0;     // the dialog the page shows (0 none)
  std::string dialogSent;        // what it was last sent of it
};

namespace {

// The controls' code (the control, its engine connection, the window
// layer under it) keeps process-wide state: the pages' workers run it one
// at a time, each holding this lock, and lend it to the others while they
// wait for the engine (the channel's wait procedure).
std::mutex gControlLock;
thread_local bool tHolding = false, tLent = false;

void OnChannelWait(bool waiting) {
  if (waiting && tHolding) {
    tHolding = false;
    tLent = true;
    gControlLock.unlock();
  } else if (!waiting && tLent) {
    gControlLock.lock();
    tLent = false;
    tHolding = true;
  }
}

// A worker's turn with the controls.
struct ControlTurn {
  ControlTurn() {
    gControlLock.lock();
    tHolding = true;
  }
  ~ControlTurn() {
    tHolding = false;
    gControlLock.unlock();
  }
  ControlTurn(const ControlTurn&) = delete;
  ControlTurn& operator=(const ControlTurn&) = delete;
};

// The workers still running (a page let go ends its control first).
std::mutex gWorkersLock;
std::condition_variable gWorkersDone;
int gWorkers = 0;
// How many pages may run at once (WSP_SetPageCap); under gWorkersLock.
int gPageCap = kWSPDefaultPageCap;

// Under its lock, so that once the server takes the procedure away no
// worker is still calling it.
std::mutex gWakeLock;
WSP_WakeProc gWakeProc = nullptr;
void* gWakeContext = nullptr;

void WakeServer() {
  std::lock_guard<std::mutex> hold(gWakeLock);
  if (gWakeProc) gWakeProc(gWakeContext);
}

std::string ToJson(WSP_Page* page, const VARIANT& v);
IDispatch* ListenerFor(WSP_Page* page, double number);
void FrameSlice(WSP_Page* page);
void SendTip(WSP_Page* page);

// The page whose worker this thread is: the menus, dialogs and choosers
// the control opens on it are that page's to show.
thread_local WSP_Page* tPage = nullptr;

void QueueText(WSP_Page* page, std::string text) {
  std::lock_guard<std::mutex> hold(page->lock);
  page->outbox.push_back(WSP_Message{false, std::move(text)});
}

uint32_t Hold(WSP_Page* page, IDispatch* object) {
  for (size_t i = 0; i < page->objects.size(); ++i)
    if (page->objects[i] == object) return static_cast<uint32_t>(i + 1);
  if (page->objects.size() >= kMaxObjects) return 0;
  object->AddRef();
  page->objects.push_back(object);
  return static_cast<uint32_t>(page->objects.size());
}

IDispatch* Held(WSP_Page* page, double handle) {
  if (handle == 0) return QVH_Script(page->control);
  if (!(handle >= 1) || handle > static_cast<double>(page->objects.size()) ||
      handle != std::floor(handle))
    return nullptr;
  return page->objects[static_cast<size_t>(handle) - 1];
}

std::string ToJson(WSP_Page* page, const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return "null";
    case VT_I1: return std::to_string(v.cVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I4:
    case VT_INT: return std::to_string(v.lVal);
    case VT_UI4:
    case VT_UINT: return std::to_string(v.ulVal);
    case VT_R4: return WSJ_Number(v.fltVal);
    case VT_R8: return WSJ_Number(v.dblVal);
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_BSTR: return WSJ_Quote(COM_StringView(v.bstrVal));
    case VT_DISPATCH: {
      if (!v.pdispVal) return "null";
      const uint32_t h = Hold(page, v.pdispVal);
      return h ? "{\"$obj\":" + std::to_string(h) + "}" : "null";
    }
    default: {
      // Anything else the page reads as the text automation gives it.
      VARIANT text;
      COM_VariantInit(&text);
      std::string out = "null";
      if (COM_VariantChangeType(&text, &v, COM_VARIANT_ALPHABOOL, VT_BSTR) == S_OK)
        out = WSJ_Quote(COM_StringView(text.bstrVal));
      COM_VariantClear(&text);
      return out;
    }
  }
}

// A page's argument as a script value (the dispatcher converts it to the
// member's declared type). False for one that names no object of the page.
bool FromJson(WSP_Page* page, const WSJ_Value& j, VARIANT* v) {
  COM_VariantInit(v);
  switch (j.kind) {
    case kWSJNull: return true;
    case kWSJBool: *v = COM_VariantBool(j.boolean); return true;
    case kWSJNumber:
      if (j.number == std::floor(j.number) && std::fabs(j.number) <= 2147483647.0)
        *v = COM_VariantI4(static_cast<int32_t>(j.number));
      else
        *v = COM_VariantR8(j.number);
      return true;
    case kWSJString: *v = COM_VariantString(j.text); return true;
    case kWSJObject: {
      // A function of the page (a DOM listener): calls to it go back to
      // the page.
      if (const WSJ_Value* l = j.Member(u"$listener")) {
        IDispatch* listener = l->kind == kWSJNumber ? ListenerFor(page, l->number) : nullptr;
        if (!listener) return false;
        *v = COM_VariantDispatch(listener);
        return true;
      }
      const WSJ_Value* h = j.Member(u"$obj");
      IDispatch* object = h && h->kind == kWSJNumber ? Held(page, h->number) : nullptr;
      if (!object) return false;
      *v = COM_VariantDispatch(object);
      return true;
    }
    case kWSJArray: return false;
  }
  return false;
}

void Reply(WSP_Page* page, const std::string& id, const std::string& value) {
  QueueText(page, "{\"type\":\"reply\",\"id\":" + id + ",\"value\":" + value + "}");
}

void ReplyError(WSP_Page* page, const std::string& id, const std::u16string& text, int64_t code) {
  QueueText(page, "{\"type\":\"reply\",\"id\":" + id + ",\"error\":" + WSJ_Quote(text) +
                      ",\"code\":" + std::to_string(code) + "}");
}

std::string MemberList() {
  const COM_DispTable& t = CQorCtrl::kDispTable;
  std::string out = "[";
  for (size_t i = 0; i < t.count; ++i) {
    const COM_DispMember& m = t.members[i];
    const char* kind = m.kind == DISPATCH_METHOD ? "method" : m.kind == DISPATCH_PROPERTYGET ? "get" : "put";
    out += std::string(i ? "," : "") + "{\"name\":" + WSJ_Quote(m.name) + ",\"kind\":\"" + kind +
           "\",\"params\":" + std::to_string(m.count) + ",\"optional\":" +
           std::to_string(m.optional) + "}";
  }
  return out + "]";
}

std::string EventList() {
  std::string out = "[";
  for (const EventName& e : kEvents) out += std::string(out.size() > 1 ? "," : "") + "\"" + e.name + "\"";
  return out + "]";
}

}  // namespace

// The page's sink on the control's events: each becomes an event message.
class WSP_EventSink : public COM_Object<IDispatch> {
 public:
  explicit WSP_EventSink(WSP_Page* page) : page_(page) {}
  void Detach() { page_ = nullptr; }
  HRESULT GetIDsOfNames(const char16_t* const*, uint32_t, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override {
    if (!page_) return S_OK;
    const char* name = nullptr;
    for (const EventName& e : kEvents)
      if (e.id == id) name = e.name;
    if (!name) return S_OK;
    std::string args = "[";
    // The arguments come last first.
    for (uint32_t i = params ? params->cArgs : 0; i-- > 0;) {
      if (args.size() > 1) args += ",";
      args += ToJson(page_, params->rgvarg[i]);
    }
    QueueText(page_, std::string("{\"type\":\"event\",\"name\":\"") + name + "\",\"args\":" + args + "]}");
    return S_OK;
  }

 private:
  WSP_Page* page_;
};

// A listener of the page's, as the DOM calls it: its "handleEvent" sends
// the event to the page, which calls its function with it. The page's
// calls are asynchronous, so the event goes as a record of its members
// (its target a node the page holds) rather than an object to ask.
class WSP_Listener : public COM_Object<IDispatch> {
 public:
  WSP_Listener(WSP_Page* page, double number) : page_(page), number_(number) {}
  void Detach() { page_ = nullptr; }
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) override {
    if (!names || !ids || count < 1) return E_POINTER;
    ids[0] = std::u16string_view(names[0]) == u"handleEvent" ? kHandleEvent : DISPID_UNKNOWN;
    return ids[0] == kHandleEvent ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override {
    if (!page_) return S_OK;
    if (id != kHandleEvent) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH || !params->rgvarg[0].pdispVal)
      return DISP_E_BADPARAMCOUNT;
    IDispatch* event = params->rgvarg[0].pdispVal;
    std::string record = "{";
    for (const char16_t* member : {u"type", u"target", u"button", u"numPressed", u"clientX", u"clientY",
                                   u"ctrlKey", u"shiftKey", u"altKey", u"metaKey"}) {
      VARIANT value;
      COM_VariantInit(&value);
      if (COM_InvokeByName(event, member, DISPATCH_PROPERTYGET, nullptr, 0, &value) == S_OK) {
        if (record.size() > 1) record += ",";
        record += WSJ_Quote(member) + ":" + ToJson(page_, value);
      }
      COM_VariantClear(&value);
    }
    QueueText(page_, "{\"type\":\"listener\",\"listener\":" + WSJ_Number(number_) + ",\"event\":" +
                         record + "}}");
    return S_OK;
  }

 private:
  static constexpr DISPID kHandleEvent = 1;
  WSP_Page* page_;
  double number_;
};

namespace {

IDispatch* ListenerFor(WSP_Page* page, double number) {
  if (!(number >= 1 && number <= 1e9) || number != std::floor(number)) return nullptr;
  for (const auto& [n, listener] : page->listeners)
    if (n == number) return listener;
  if (page->listeners.size() >= kMaxObjects) return nullptr;
  auto* listener = new WSP_Listener(page, number);
  page->listeners.emplace_back(number, listener);
  return listener;
}

void Invoke(WSP_Page* page, const std::string& id, const WSJ_Value& request) {
  const WSJ_Value* obj = request.Member(u"obj");
  const WSJ_Value* name = request.Member(u"name");
  const WSJ_Value* kind = request.Member(u"kind");
  const WSJ_Value* args = request.Member(u"args");
  IDispatch* target = obj && obj->kind == kWSJNumber ? Held(page, obj->number) : nullptr;
  if (!target) return ReplyError(page, id, u"no such object", E_INVALIDARG);
  if (!name || name->kind != kWSJString || name->text.empty())
    return ReplyError(page, id, u"no member named", E_INVALIDARG);
  uint16_t flags = DISPATCH_METHOD;
  if (kind && kind->kind == kWSJString) {
    if (kind->text == u"get") flags = DISPATCH_PROPERTYGET;
    else if (kind->text == u"put") flags = DISPATCH_PROPERTYPUT;
    else if (kind->text != u"method") return ReplyError(page, id, u"bad kind", E_INVALIDARG);
  }
  std::vector<VARIANT> values;
  if (args && args->kind == kWSJArray) {
    if (args->items.size() > COM_MAX_PARAMS) return ReplyError(page, id, u"too many arguments", E_INVALIDARG);
    values.resize(args->items.size());
    for (size_t i = 0; i < values.size(); ++i)
      if (!FromJson(page, args->items[i], &values[i])) {
        for (size_t k = 0; k < i; ++k) COM_VariantClear(&values[k]);
        return ReplyError(page, id, u"an argument the control cannot take", E_INVALIDARG);
      }
  }
  VARIANT result;
  COM_VariantInit(&result);
  EXCEPINFO excep{};
  const HRESULT hr = COM_InvokeByName(target, name->text.c_str(), flags, values.data(),
                                      static_cast<uint32_t>(values.size()), &result, &excep);
  for (VARIANT& v : values) COM_VariantClear(&v);
  if (hr == S_OK) {
    Reply(page, id, ToJson(page, result));
  } else {
    std::u16string text = excep.bstrDescription ? std::u16string(COM_StringView(excep.bstrDescription))
                                                : std::u16string();
    if (text.empty()) text = hr == DISP_E_UNKNOWNNAME ? u"no such member" : u"the call failed";
    ReplyError(page, id, text, hr == DISP_E_EXCEPTION && excep.scode ? excep.scode : hr);
  }
  COM_ClearExcepInfo(&excep);
  COM_VariantClear(&result);
}

int32_t IntOf(const WSJ_Value& request, std::u16string_view name, int32_t otherwise) {
  const WSJ_Value* v = request.Member(name);
  if (!v || v->kind != kWSJNumber || !(std::fabs(v->number) < 1e9)) return otherwise;
  return static_cast<int32_t>(v->number);
}

void Input(WSP_Page* page, const std::string& id, const WSJ_Value& request) {
  const WSJ_Value* type = request.Member(u"type");
  if (!type || type->kind != kWSJString) return ReplyError(page, id, u"no input type", E_INVALIDARG);
  const Point at{IntOf(request, u"x", 0), IntOf(request, u"y", 0)};
  const int32_t button = IntOf(request, u"button", 1);
  const uint32_t modifiers = static_cast<uint32_t>(IntOf(request, u"modifiers", 0)) & 0x7;
  QVH_Control* c = page->control;
  if (type->text == u"move") {
    QVH_PointerMove(c, at);
    // Over an object the control hears the pointer enter it (the hit
    // events with button 0, the DOM's mouseover, the object's tip) and
    // leave it, as in its own window; not while a button is held. The hit
    // test costs the engine a request each move: it is asked only while
    // something hears it (tips on, the DOM's listeners, an object entered).
    CQorCtrl* s = QVH_Script(c);
    const EngConnection* conn = QVH_Connection(c);
    const bool heard = (conn && (conn->ui.tip.mode & ~0x10)) || !s->m_lastHit.Empty() ||
                       DOM_HasListeners(s->m_domRoot, kDomEventMouseOver | kDomEventMouseOut);
    if (heard && !page->leftHeld) {
      EventRecord e = EVT_MakeEvent(EVT_MOUSE_MOVED);
      e.whereH = at.x;
      e.whereV = at.y;
      EngHitInfo under{};
      if (EngCmd_HitTest(QVH_Connection(c), e, &under) & kEngHitObject) {
        CHitState hit = CTL_HitFromInfo(under);
        hit.point = at;
        QVH_Script(c)->Enter(hit, e);
      } else {
        QVH_Script(c)->Leave(0, e);
      }
    }
    // The page shows the control's cursor as the CSS cursor of the same
    // meaning; it is told only when it changes.
    const uint32_t cursor = QVH_PointerCursor(c, at, modifiers);
    if (cursor != kQVHCursorUnchanged && cursor != page->cursor) {
      page->cursor = cursor;
      const PW_CursorPicture* p = cursor ? PW_CursorPictureOf(cursor) : nullptr;
      QueueText(page, "{\"type\":\"cursor\",\"id\":" + std::to_string(cursor) + ",\"css\":\"" +
                          (p ? p->css : "default") + "\"}");
    }
  } else if (type->text == u"down") {
    if (button == 1) page->leftHeld = true;
    QVH_ButtonDown(c, static_cast<uint32_t>(button), at, modifiers);
  } else if (type->text == u"up") {
    // What lies under the pointer before the click acts (its link may move
    // the view): the object the click hit, when the engine's answer says
    // one was hit but its record was taken by the engine's own window.
    if (button == 1) page->leftHeld = false;
    EngHitInfo under{};
    EventRecord e{};
    e.whereH = at.x;
    e.whereV = at.y;
    const bool over = button == 1 && (EngCmd_HitTest(QVH_Connection(c), e, &under) & kEngHitObject);
    QVH_ButtonUp(c, static_cast<uint32_t>(button), at, modifiers);
    if (button == 1) {
      // A click on an object raises the control's hit events, as a click
      // in its own window does.
      const QVH_ClickAnswer a = QVH_LastClick(c);
      CHitState hit;
      if (!a.objectId.empty() || !a.objectName.empty()) {
        hit.id = a.objectId;
        hit.name = a.objectName;
        hit.infoFlags = a.infoFlags;
        hit.linkCount = a.linkCount;
      } else if (over && a.result == kClickHitAnswer) {
        hit = CTL_HitFromInfo(under);
      }
      hit.point = at;
      if (!hit.Empty()) QVH_Script(c)->Press(1, hit, a.link);
      // The DOM's listeners hear the press, the release and the click on
      // the object (the page sends the press with the release).
      EventRecord press = EVT_MakeEvent(EVT_MOUSE_DOWN);
      press.whereH = at.x;
      press.whereV = at.y;
      press.modifiers = ((modifiers & 1) ? 0x200u : 0) | ((modifiers & 2) ? 0x100u : 0) | ((modifiers & 4) ? 0x800u : 0);
      for (uint32_t type : {kDomEventMouseDown, kDomEventMouseUp, kDomEventClick})
        QVH_Script(c)->DispatchDomEvent(type, hit.Empty() ? nullptr : hit.id.c_str(), press, at);
      Reply(page, id, "{\"object\":" + WSJ_Quote(hit.id) + ",\"name\":" + WSJ_Quote(hit.name) +
                          ",\"result\":" + std::to_string(a.result) + "}");
      return;
    }
  } else if (type->text == u"wheel") {
    QVH_Wheel(c, at, IntOf(request, u"notches", 0));
  } else if (type->text == u"keydown" || type->text == u"keyup") {
    const int32_t key = IntOf(request, u"key", 0);
    if (key <= 0 || key > 255) return ReplyError(page, id, u"no such key", E_INVALIDARG);
    QVH_Key(c, key, type->text == u"keydown");
  } else {
    return ReplyError(page, id, u"unknown input type", E_INVALIDARG);
  }
  Reply(page, id, "null");
}

void Open(WSP_Page* page, const std::string& id, const WSJ_Value& request) {
  const WSJ_Value* src = request.Member(u"src");
  const WSJ_Value* fragment = request.Member(u"fragment");
  std::string path;
  if (!src || src->kind != kWSJString ||
      !WSP_ResolveUnderRoot(page->root, STR_U16ToUtf8(src->text), &path))
    return ReplyError(page, id, u"Can not open file " + (src ? src->text : u""), E_INVALIDARG);
  std::u16string f = fragment && fragment->kind == kWSJString ? fragment->text : u"";
  if (!f.empty() && f[0] != u'#') f.insert(f.begin(), u'#');
  // The page URL's fragment goes to the control as the browser helper
  // hands it over: the browser property, the drawing's URL with the
  // fragment, taken by the open.
  const std::u16string file = STR_Utf8ToU16(path);
  switch (QVH_OpenDocument(page->control, file, u"", f.empty() ? f : file + f)) {
    case kQVHOpened: {
      // A file opened but not whole (cut short) answers with the engine's
      // note for the page to show; a whole one with true.
      const EngConnection* conn = QVH_Connection(page->control);
      return Reply(page, id, conn && !conn->openNote.empty() ? WSJ_Quote(conn->openNote) : std::string("true"));
    }
    case kQVHNoSource: return ReplyError(page, id, u"Can not open file " + src->text, E_FAIL);
    case kQVHRefused: {
      // The engine's words for what is wrong with the file, as every tool
      // says them.
      const std::u16string& why = QVH_Connection(page->control)->openFailure;
      return ReplyError(page, id, src->text + u": " + (why.empty() ? u"the viewer cannot open it" : why),
                        E_FAIL);
    }
  }
}

// Ends the pass: the engine's windows found in its bands are where input
// goes to them.
void EndPass(WSP_Page* page) {
  WSP_Page::Pass& p = page->pass;
  if (!p.active) return;
  p.active = false;
  // A window cut by the bands comes back as one rectangle.
  std::vector<Rect> merged;
  for (const Rect& r : p.places) {
    auto above = std::find_if(merged.begin(), merged.end(), [&](const Rect& m) {
      return m.left == r.left && m.right == r.right && m.bottom == r.top;
    });
    if (above != merged.end()) above->bottom = r.bottom;
    else merged.push_back(r);
  }
  if (EngConnection* conn = QVH_Connection(page->control)) conn->engineWindows = std::move(merged);
  p.places.clear();
  p.notBefore = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPassPauseMs);
}

// Sends the changed part of rows [top, bottom) of the band as one frame.
void SendBand(WSP_Page* page, int32_t top) {
  WSP_Page::Pass& p = page->pass;
  const PG_Surface* b = page->band;
  const int32_t w = p.width;
  int32_t first = -1, last = -1, left = w, right = -1;
  for (int32_t y = 0; y < b->height; ++y) {
    const uint32_t* now = reinterpret_cast<const uint32_t*>(b->bits + static_cast<size_t>(y) * b->rowBytes);
    const uint32_t* was = reinterpret_cast<const uint32_t*>(page->sent.data()) + static_cast<size_t>(top + y) * w;
    if (!p.everything && std::memcmp(now, was, static_cast<size_t>(w) * 4) == 0) continue;
    // The fourth byte of a pixel is not part of the picture.
    auto differs = [&](int32_t x) { return ((now[x] ^ was[x]) & 0x00FFFFFF) != 0; };
    int32_t l = 0, r = w - 1;
    if (!p.everything) {
      while (l < w && !differs(l)) ++l;
      if (l == w) continue;
      while (!differs(r)) --r;
    }
    if (first < 0) first = y;
    last = y;
    left = std::min(left, l);
    right = std::max(right, r);
  }
  if (first < 0) return;
  const int32_t rw = right - left + 1, rh = last - first + 1;
  std::vector<uint8_t> rgba(static_cast<size_t>(rw) * rh * 4);
  for (int32_t y = first; y <= last; ++y) {
    const uint8_t* in = b->bits + static_cast<size_t>(y) * b->rowBytes;
    std::memcpy(page->sent.data() + (static_cast<size_t>(top + y) * w + left) * 4, in + left * 4,
                static_cast<size_t>(rw) * 4);
    uint8_t* out = rgba.data() + static_cast<size_t>(y - first) * rw * 4;
    // The surface is BGRX; the canvas takes RGBA.
    for (int32_t x = 0; x < rw; ++x) {
      const uint8_t* q = in + (left + x) * 4;
      out[x * 4] = q[2];
      out[x * 4 + 1] = q[1];
      out[x * 4 + 2] = q[0];
      out[x * 4 + 3] = 255;
    }
  }
  uLongf size = compressBound(static_cast<uLong>(rgba.size()));
  std::string message(16 + size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&message[16]), &size, rgba.data(), static_cast<uLong>(rgba.size()), 1) !=
      Z_OK)
    return;
  message.resize(16 + size);
  const int32_t head[4] = {left, top + first, rw, rh};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) message[i * 4 + k] = static_cast<char>((static_cast<uint32_t>(head[i]) >> (8 * k)) & 0xFF);
  std::lock_guard<std::mutex> hold(page->lock);
  page->outbox.push_back(WSP_Message{true, std::move(message)});
}

// One slice of the page's picture: at most kSlicePixels are copied,
// compared and sent, so that a page of any size holds the server for no
// longer than a small one. A pass starts when the last one has been read
// by the page (a page that draws slowly gets the picture as it stands
// when it is ready, not every step in between) and a pause after the last
// one ended; it runs over the picture top to bottom, one band a slice.
void FrameSlice(WSP_Page* page) {
  page->lastSlicePixels = 0;
  WSP_Page::Pass& p = page->pass;
  int32_t w = 0, h = 0;
  if (!QVH_PictureSize(page->control, &w, &h) || w <= 0 || h <= 0) {
    EndPass(page);
    return;
  }
  if (p.active && (w != p.width || h != p.height)) EndPass(page);  // resized meanwhile: start again
  if (!p.active) {
    {
      std::lock_guard<std::mutex> hold(page->lock);
      for (const WSP_Message& m : page->outbox)
        if (m.binary) return;
    }
    if (std::chrono::steady_clock::now() < p.notBefore) return;
    p.active = true;

    p.width = w;
    p.height = h;
    p.row = 0;
    p.engineWindows = true;
    p.everything = w != page->sentWidth || h != page->sentHeight;
    if (p.everything) {
      page->sent.assign(static_cast<size_t>(w) * h * 4, 0);
      page->sentWidth = w;
      page->sentHeight = h;
    }
  }
  const int32_t rows = std::min<int32_t>(h - p.row, std::max<int32_t>(1, static_cast<int32_t>(kSlicePixels / w)));
  if (!page->band || page->band->width != w || page->band->height != rows) {
    PG_DisposeSurface(page->band);
    page->band = PG_NewSurface(w, rows, 32, nullptr, 0, false);
    if (!page->band) {
      EndPass(page);
      return;
    }
  }
  std::vector<Rect> places;
  const int found = QVH_PictureRows(page->control, p.row, page->band, p.engineWindows, &places);
  if (found < 0) {
    EndPass(page);
    return;
  }
  // The engine's windows are asked for in each band while the first band
  // of the pass found some; without any, once a pass.
  if (p.row == 0) p.engineWindows = found > 0;
  p.places.insert(p.places.end(), places.begin(), places.end());
  SendBand(page, p.row);
  page->lastSlicePixels = int64_t{w} * rows;
  page->largestSlicePixels = std::max(page->largestSlicePixels, page->lastSlicePixels);
  ++page->slices;
  p.row += rows;
  if (p.row >= h) EndPass(page);
}

// The control's tip is a window of its own, not part of the picture: the
// page draws it from its text and place, sent whenever either changes.
void SendTip(WSP_Page* page) {
  std::u16string text;
  Rect at{};
  if (!EngTipShowing(QVH_Connection(page->control), &text, &at)) {
    text.clear();
    at = Rect{};
  }
  if (text == page->tipText && at.left == page->tipPlace.left && at.top == page->tipPlace.top &&
      at.right == page->tipPlace.right && at.bottom == page->tipPlace.bottom)
    return;
  page->tipText = text;
  page->tipPlace = at;
  QueueText(page, "{\"type\":\"tip\",\"text\":" + WSJ_Quote(text) + ",\"x\":" + std::to_string(at.left) +
                      ",\"y\":" + std::to_string(at.top) + ",\"width\":" + std::to_string(at.right - at.left) +
                      ",\"height\":" + std::to_string(at.bottom - at.top) + "}");
}

// ---- what the page draws of the control's own (wsui.h) ----

// Waits for the page's answer of the kind `op` ("menu", "dialog",
// "chooser"), taken from among the page's requests ahead of the others;
// false when the page was let go, or after timeoutMs (< 0: no limit). A
// person takes their time: meanwhile the other pages' workers have the
// controls, as while an engine works.
bool WaitForAnswer(WSP_Page* page, std::u16string_view op, int32_t timeoutMs, WSJ_Value* answer) {
  auto take = [&]() -> bool {
    for (auto it = page->inbox.begin(); it != page->inbox.end(); ++it) {
      WSJ_Value v;
      if (!WSJ_Parse(*it, &v, nullptr) || v.kind != kWSJObject) continue;
      const WSJ_Value* o = v.Member(u"op");
      if (o && o->kind == kWSJString && o->text == op) {
        *answer = std::move(v);
        page->inbox.erase(it);
        return true;
      }
    }
    return false;
  };
  OnChannelWait(true);
  bool got = false;
  {
    std::unique_lock<std::mutex> hold(page->lock);
    auto ready = [&] { return page->closing || (got = take()); };
    if (timeoutMs < 0) page->wake.wait(hold, ready);
    else page->wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready);
  }
  OnChannelWait(false);
  // The page's request is answered as every other is (its promise ends).
  if (got) {
    const WSJ_Value* id = answer->Member(u"id");
    if (id && id->kind == kWSJNumber) Reply(page, WSJ_Number(id->number), "true");
  }
  return got;
}

bool Closing(WSP_Page* page) {
  std::lock_guard<std::mutex> hold(page->lock);
  return page->closing;
}

// The control's pop-up menus (its context menu, an object's links, the tool
// menu), drawn by the page; the entry the person chose, as the menu loop
// would give it. Only an enabled entry of this menu is taken.
bool PresentMenu(PW_Menu menu, int32_t x, int32_t y, PW_Window owner, uint32_t* chosen) {
  WSP_Page* page = tPage;
  if (!page) return false;  // not a page's worker: the window system's own loop
  *chosen = 0;
  // A page that does not draw menus has no one to choose.
  if (!page->showsUi || !page->control) return true;
  Point at{x, y};
  PW_ScreenToClient(QVH_Script(page->control)->m_window, &at);
  const int32_t serial = ++page->serial;
  QueueText(page, "{\"type\":\"menu\",\"serial\":" + std::to_string(serial) + ",\"x\":" + std::to_string(at.x) +
                      ",\"y\":" + std::to_string(at.y) + ",\"items\":" + WSU_MenuItems(menu, owner) + "}");
  WakeServer();
  WSJ_Value answer;
  while (WaitForAnswer(page, u"menu", -1, &answer)) {
    const WSJ_Value* s = answer.Member(u"serial");
    if (!s || s->kind != kWSJNumber || s->number != serial) continue;  // of a menu gone
    const WSJ_Value* c = answer.Member(u"choice");
    if (c && c->kind == kWSJNumber && c->number >= 1 && c->number <= 0xFFFFFFFF && c->number == std::floor(c->number) &&
        WSU_MenuOffers(menu, static_cast<uint32_t>(c->number)))
      *chosen = static_cast<uint32_t>(c->number);
    break;
  }
  return true;
}

// The topmost dialog of the page's control that is shown (a chooser over
// the Preferences is above them), 0 none.
PW_Window PageDialog(WSP_Page* page) {
  const PW_Window control = QVH_Script(page->control)->m_window;
  const PW_Window frame = PW_GetTopLevel(control);
  for (PW_Window w = PW_GetTopChild(0); w; w = PW_GetNextSibling(w)) {
    if (!PW_IsDialog(w) || !PW_IsWindowVisible(w)) continue;
    int n = 0;
    for (PW_Window o = PW_GetOwner(w); o && n < 16; o = PW_GetOwner(o), ++n)
      if (o == control || o == frame) return w;
  }
  return 0;
}

// Tells the page the dialog it is to show as it stands now, or that none
// is open any more.
void SyncDialog(WSP_Page* page) {
  const PW_Window dialog = page->showsUi && page->control ? PageDialog(page) : 0;
  if (!dialog) {
    if (page->dialogShown) QueueText(page, "{\"type\":\"dialog\",\"closed\":true}");
    page->dialogShown = 0;
    page->dialogSent.clear();
    return;
  }
  // Its pictures are painted only when something else changed (a chooser
  // over it closing brings it back whole): a dialog's images do not move
  // by themselves.
  std::string json = WSU_DialogJson(dialog, false);
  if (dialog == page->dialogShown && json == page->dialogSent) return;
  page->dialogShown = dialog;
  page->dialogSent = json;
  QueueText(page, "{\"type\":\"dialog\"," + WSU_DialogJson(dialog, true) + "}");
}

// The wait of a dialog's loop (the window system calls it when it has
// nothing to do): the page is shown the dialog and its picture, and what the
// person did there goes to the dialog. Other threads' loops go on as they
// would.
PW_IdleProc gOtherIdle = nullptr;

void PageIdle() {
  WSP_Page* page = tPage;
  if (!page || !page->control || !page->showsUi) {
    if (gOtherIdle) gOtherIdle();
    return;
  }
  SyncDialog(page);
  const PW_Window dialog = page->dialogShown;
  if (!dialog) return;
  // What the dialog does to the view (a search marks parts) shows behind it.
  FrameSlice(page);
  WakeServer();
  WSJ_Value answer;
  if (WaitForAnswer(page, u"dialog", kIdleTurnMs, &answer)) {
    const WSJ_Value* d = answer.Member(u"dialog");
    if (d && d->kind == kWSJNumber && d->number == dialog && PW_IsDialog(dialog))
      WSU_ApplyDialogRequest(dialog, answer);
  } else if (Closing(page)) {
    // The page went: the dialog ends as its Cancel ends it, so that the
    // control can end too.
    PW_PostMessage(dialog, PWM_COMMAND, PW_IDCANCEL, 0);
  }
  // The loop comes back here once it has run what was posted.
  PW_PostMessage(0, PWM_NULL, 0, 0);
}

// A file chooser in the page: the files under the server's root, and the
// one chosen there (to save: a name in a folder of the root).
bool ChooseInRoot(WSP_Page* page, bool save, const std::u16string& filter, const std::u16string& defaultExt,
                  const std::u16string& proposed, std::u16string* path) {
  if (!page || !page->showsUi) return false;
  std::string files = "[";
  for (const std::string& f : WSU_RootFiles(page->root, filter))
    files += (files.size() > 1 ? "," : "") + WSJ_Quote(STR_Utf8ToU16(f));
  const int32_t serial = ++page->serial;
  QueueText(page, "{\"type\":\"chooser\",\"serial\":" + std::to_string(serial) + ",\"save\":" +
                      (save ? "true" : "false") + ",\"name\":" + WSJ_Quote(proposed) + ",\"files\":" + files + "]}");
  WakeServer();
  WSJ_Value answer;
  while (WaitForAnswer(page, u"chooser", -1, &answer)) {
    const WSJ_Value* s = answer.Member(u"serial");
    if (!s || s->kind != kWSJNumber || s->number != serial) continue;
    const WSJ_Value* name = answer.Member(u"name");
    if (!name || name->kind != kWSJString) return false;
    std::string chosen;
    if (!WSU_ChosenFile(page->root, name->text, save, defaultExt, &chosen)) {
      QueueText(page, "{\"type\":\"error\",\"error\":" +
                          WSJ_Quote(u"not a file of the server's folder: " + name->text) + "}");
      return false;
    }
    *path = STR_Utf8ToU16(chosen);
    return true;
  }
  return false;
}

// A link the control followed out of its drawing goes to the page, which
// navigates (or opens a window, or targets a frame) as a browser would.
void SendNavigation(WSP_Page* page) {
  std::u16string frame;
  const std::u16string url = QVH_TakeNavigation(page->control, &frame);
  if (url.empty()) return;
  std::string message, why;
  if (WSU_NavigationMessage(page->root, url, frame, &message, &why))
    QueueText(page, message);
  else
    QueueText(page, "{\"type\":\"error\",\"error\":" + WSJ_Quote(STR_Utf8ToU16(why)) + "}");
}

// One request of the page, on its worker.
void Handle(WSP_Page* page, std::string_view json) {
  WSJ_Value request;
  std::string why;
  if (!WSJ_Parse(json, &request, &why) || request.kind != kWSJObject) {
    QueueText(page, "{\"type\":\"error\",\"error\":" + WSJ_Quote(STR_Utf8ToU16(why.empty() ? "not an object" : why)) + "}");
    return;
  }
  const WSJ_Value* idValue = request.Member(u"id");
  const std::string id = idValue && idValue->kind == kWSJNumber ? WSJ_Number(idValue->number) : "null";
  const WSJ_Value* op = request.Member(u"op");
  const std::u16string o = op && op->kind == kWSJString ? op->text : u"";
  if (o == u"invoke") {
    Invoke(page, id, request);
  } else if (o == u"open") {
    Open(page, id, request);
  } else if (o == u"input") {
    Input(page, id, request);
  } else if (o == u"resize") {
    const int32_t w = IntOf(request, u"width", 0), h = IntOf(request, u"height", 0);
    if (!WSP_PageSizeAllowed(w, h)) {
      ReplyError(page, id,
                 u"a page of " + STR_Utf8ToU16(std::to_string(w) + " x " + std::to_string(h)) +
                     u" pixels is more than a screen shows (at most " +
                     STR_Utf8ToU16(std::to_string(kMaxLongSide) + " x " + std::to_string(kMaxShortSide)) + u")",
                 E_INVALIDARG);
    } else {
      EndPass(page);
      Reply(page, id, QVH_Resize(page->control, w, h) ? "true" : "false");
    }
  } else if (o == u"zoom") {
    // Zooms about a point of the window (its centre unless given), as the
    // desktop viewer's + and - keys do: the drawing's point there stays.
    const WSJ_Value* f = request.Member(u"factor");
    int32_t pw = 0, ph = 0;
    QVH_PictureSize(page->control, &pw, &ph);
    const Point at{IntOf(request, u"x", pw / 2), IntOf(request, u"y", ph / 2)};
    if (!f || f->kind != kWSJNumber || !(f->number >= 1.0 / 64 && f->number <= 64))
      ReplyError(page, id, u"a zoom factor is a number from 1/64 to 64", E_INVALIDARG);
    else
      Reply(page, id, QVH_ZoomAbout(page->control, f->number, at) ? "true" : "false");
  } else if (o == u"menu" || o == u"dialog" || o == u"chooser") {
    // An answer to a menu, dialog or chooser that has gone meanwhile.
    Reply(page, id, "false");
  } else if (o == u"release") {
    const WSJ_Value* obj = request.Member(u"obj");
    IDispatch* held = obj && obj->kind == kWSJNumber && obj->number != 0 ? Held(page, obj->number) : nullptr;
    if (held) {
      page->objects[static_cast<size_t>(obj->number) - 1] = nullptr;
      held->Release();
    }
    Reply(page, id, held ? "true" : "false");
  } else {
    ReplyError(page, id, u"unknown op", E_INVALIDARG);
  }
}

// Makes the page's control; false (the reason sent to the page) when it
// cannot be made.
bool MakeControl(WSP_Page* page) {
  std::string error;
  // The page's browser as the control sees it (its properties, its
  // navigations), as the desktop viewer keeps one.
  QVH_InitBrowser(&page->browser, nullptr);
  page->control = QVH_NewControl(&page->browser, QVH_Params(), page->width, page->height, &error);
  if (!page->control) {
    QVH_DisposeBrowser(&page->browser);
    QueueText(page, "{\"type\":\"error\",\"error\":" +
                        WSJ_Quote(STR_Utf8ToU16(error.empty() ? "no viewer engine" : error)) + "}");
    return false;
  }
  // Whatever the page asks the control (an open by name, a property), it
  // reaches no file outside the server's folder, nor does the engine for
  // the documents it opens.
  char real[PATH_MAX];
  QVH_ConfineSources(page->control, STR_Utf8ToU16(realpath(page->root.c_str(), real) ? real : page->root));
  if (page->showsUi) {
    // The page draws the menus and dialogs; its choosers offer the files
    // of the server's folder, never the server's own.
    QVH_AllowModalWindows(page->control);
    CtlScriptHooks& h = QVH_Script(page->control)->m_hooks;
    h.chooseFile = [](void*, bool save, const char16_t* filter, const char16_t* defaultExt, std::u16string* path) {
      return ChooseInRoot(tPage, save, filter ? filter : u"", defaultExt ? defaultExt : u"", u"", path);
    };
    h.exportRedliningDialog = [](void* context, std::u16string* drawing, std::u16string* redlining) {
      const auto* ctrl = static_cast<const CQorCtrl*>(context);
      std::u16string path;
      if (!ChooseInRoot(tPage, true, u"", u"", CQorCtrl::FileNameOf(ctrl->m_localPath), &path)) return false;
      if (drawing) *drawing = path;
      if (redlining) *redlining = CTL_RedliningNameOf(path);
      return true;
    };
  }
  page->sink = new WSP_EventSink(page);
  COM_Ptr<IConnectionPoint> point;
  if (QVH_Script(page->control)->FindConnectionPoint(kIID_DQorViewXEvents, point.Put()) == S_OK)
    point->Advise(page->sink, &page->cookie);
  QueueText(page, "{\"type\":\"hello\",\"members\":" + MemberList() + ",\"events\":" + EventList() +
                      ",\"width\":" + std::to_string(page->width) + ",\"height\":" +
                      std::to_string(page->height) + "}");
  return true;
}

void DisposeControl(WSP_Page* page) {
  COM_Ptr<IConnectionPoint> point;
  if (page->cookie &&
      QVH_Script(page->control)->FindConnectionPoint(kIID_DQorViewXEvents, point.Put()) == S_OK)
    point->Unadvise(page->cookie);
  page->sink->Detach();
  page->sink->Release();
  // The DOM may still hold them (and call them as the document goes).
  for (const auto& [n, listener] : page->listeners) {
    listener->Detach();
    listener->Release();
  }
  page->listeners.clear();
  for (IDispatch* o : page->objects)
    if (o) o->Release();
  page->objects.clear();
  QVH_DisposeControl(page->control);
  QVH_DisposeBrowser(&page->browser);
  page->control = nullptr;
}

// The page's worker: makes its control, takes the page's requests in turn,
// hands on the engine's notifications and makes the picture slice by
// slice; once the server lets the page go, ends the control and the page.
void Work(WSP_Page* page) {
  tPage = page;
  bool made;
  {
    ControlTurn turn;
    made = MakeControl(page);
  }
  {
    std::lock_guard<std::mutex> hold(page->lock);
    page->gone = !made;
    page->started = true;
    if (made) page->conn = QVH_Connection(page->control);
    page->settled.notify_all();
  }
  WakeServer();
  for (;;) {
    std::string request;
    bool have = false;
    {
      std::unique_lock<std::mutex> hold(page->lock);
      const int32_t pause = page->pass.active ? kSliceTurnMs : kIdleTurnMs;
      page->wake.wait_for(hold, std::chrono::milliseconds(pause),
                          [&] { return page->closing || (!page->gone && !page->inbox.empty()); });
      if (page->closing) break;
      if (page->gone) continue;
      if (!page->inbox.empty()) {
        request = std::move(page->inbox.front());
        page->inbox.pop_front();
        page->inCall = have = true;
      }
    }
    bool alive;
    {
      ControlTurn turn;
      if (have) Handle(page, request);
      if (page->showsUi) SyncDialog(page);
      SendNavigation(page);
      alive = QVH_PumpNotifications(page->control) && QVH_Connection(page->control)->client != nullptr;
      if (alive) {
        FrameSlice(page);
        SendTip(page);
      }
    }
    {
      std::lock_guard<std::mutex> hold(page->lock);
      page->inCall = false;
      page->gone = !alive;
      page->state = WSP_FrameState{page->pass.active, page->pass.row, page->lastSlicePixels,
                                   page->largestSlicePixels, page->slices};
      page->settled.notify_all();
    }
    WakeServer();
  }
  {
    std::lock_guard<std::mutex> hold(page->lock);
    page->conn = nullptr;
  }
  {
    ControlTurn turn;
    if (page->control) DisposeControl(page);
  }
  PG_DisposeSurface(page->band);
  delete page;
  std::lock_guard<std::mutex> hold(gWorkersLock);
  --gWorkers;
  gWorkersDone.notify_all();
}

}  // namespace

WSP_Page* WSP_NewPage(const std::string& root, int32_t width, int32_t height, std::string* error, bool showsUi) {
  if (!WSP_PageSizeAllowed(width, height)) {
    *error = "a page of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels is more than a screen shows";
    return nullptr;
  }
  auto* page = new (std::nothrow) WSP_Page();
  if (!page) {
    *error = "out of memory";
    return nullptr;
  }
  page->root = root;
  page->width = width;
  page->height = height;
  page->showsUi = showsUi;
  static std::once_flag installed;
  std::call_once(installed, [] {
    PCH_SetWaitProc(OnChannelWait);
    PW_SetMenuPresenter(PresentMenu);
    gOtherIdle = PW_SetIdleProc(PageIdle);
  });
  {
    // Each page holds a control, and every control one of the engine's
    // places: a crowd of pages would take the places of other hosts'
    // controls. A page let go counts until its control has ended.
    std::lock_guard<std::mutex> hold(gWorkersLock);
    if (gWorkers >= gPageCap) {
      delete page;
      *error = "this server shows at most " + std::to_string(gPageCap) +
               " pages at once: close one of them, then load this page again";
      return nullptr;
    }
    ++gWorkers;
  }
  try {
    std::thread(Work, page).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(gWorkersLock);
    --gWorkers;
    delete page;
    *error = "no thread for the page";
    return nullptr;
  }
  return page;
}

void WSP_DisposePage(WSP_Page* page) {
  if (!page) return;
  std::lock_guard<std::mutex> hold(page->lock);
  page->closing = true;
  // A request under way (an import) is given up: the engine ends it and
  // serves the others, and the worker ends the control after it.
  if (page->inCall && page->conn) EngCancelRequest(page->conn);
  page->wake.notify_all();
}

bool WSP_Request(WSP_Page* page, std::string_view json) {
  std::lock_guard<std::mutex> hold(page->lock);
  // A page that sends and never reads is not a page: it goes before its
  // answers fill the memory.
  if (page->gone || page->inbox.size() + page->outbox.size() >= kMaxWaiting) return false;
  page->inbox.emplace_back(json);
  page->wake.notify_all();
  return true;
}

bool WSP_Settle(WSP_Page* page, int32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(page->lock);
  return page->settled.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    return page->started && (page->gone || (page->inbox.empty() && !page->inCall));
  });
}

bool WSP_Tick(WSP_Page* page) {
  std::lock_guard<std::mutex> hold(page->lock);
  // Gone: still open until what it has to say (why) is read.
  return !page->gone || !page->outbox.empty();
}

bool WSP_HasMessages(WSP_Page* page) {
  std::lock_guard<std::mutex> hold(page->lock);
  return !page->outbox.empty();
}

bool WSP_FrameUnderWay(WSP_Page* page) {
  std::lock_guard<std::mutex> hold(page->lock);
  return page->state.active;
}

WSP_FrameState WSP_GetFrameState(WSP_Page* page) {
  std::lock_guard<std::mutex> hold(page->lock);
  return page->state;
}

void WSP_SetWakeProc(WSP_WakeProc proc, void* context) {
  std::lock_guard<std::mutex> hold(gWakeLock);
  gWakeProc = proc;
  gWakeContext = context;
}

void WSP_SetPageCap(int32_t pages) {
  std::lock_guard<std::mutex> hold(gWorkersLock);
  gPageCap = std::max<int32_t>(1, pages);
}

int32_t WSP_RunningPages() {
  std::lock_guard<std::mutex> hold(gWorkersLock);
  return gWorkers;
}

bool WSP_WaitForPages(int32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(gWorkersLock);
  return gWorkersDone.wait_for(hold, std::chrono::milliseconds(timeoutMs), [] { return gWorkers == 0; });
}

bool WSP_PageSizeAllowed(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && std::max(width, height) <= kMaxLongSide &&
         std::min(width, height) <= kMaxShortSide;
}

bool WSP_NextMessage(WSP_Page* page, WSP_Message* out) {
  std::lock_guard<std::mutex> hold(page->lock);
  if (page->outbox.empty()) return false;
  *out = std::move(page->outbox.front());
  page->outbox.pop_front();
  return true;
}

bool WSP_ResolveUnderRoot(const std::string& root, const std::string& name, std::string* path) {
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  char rootReal[PATH_MAX], fileReal[PATH_MAX];
  if (!realpath(root.c_str(), rootReal)) return false;
  const std::string joined = std::string(rootReal) + "/" + name;
  // Links are followed: where the file really lies must still be inside.
  if (!realpath(joined.c_str(), fileReal)) return false;
  const size_t n = std::strlen(rootReal);
  if (std::strncmp(fileReal, rootReal, n) != 0 || fileReal[n] != '/') return false;
  *path = fileReal;
  return true;
}
