// qvcontrol.cpp: the viewer control as the desktop viewer embeds it
// (qvcontrol.h).
#include "host/qorview/qvcontrol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "control/shell/ctlmodule.h"
#include "control/shell/ctlproppage.h"
#include "control/shell/ctlscript.h"
#include "control/client/engchannel.h"
#include "control/client/engcmds.h"
#include "control/client/engconnection.h"
#include "control/client/enginput.h"
#include "control/client/engwindow.h"
#include "host/qorview/qvsite.h"
#include "platform/channel/pchannel.h"
#include "platform/com/pfactory.h"
#include "platform/com/ppropbag.h"
#include "platform/com/pvariant.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/strings/oscharset.h"

struct QVH_Control {
  IQorControl* control = nullptr;  // the host's reference
  CQorCtrl* script = nullptr;      // the same object, by its scripting side
  IQorControlSite* site = nullptr;
  IDispatch* sink = nullptr;       // of the control's events
  uint32_t cookie = 0;
  PW_Window frame = 0;             // the host's window the control's lies in
  std::string error;               // the control's last Error event
  bool (*chainedMessage)(CQorCtrl*, uint32_t, uintptr_t, intptr_t, intptr_t*) = nullptr;
  std::vector<uint8_t> shown;      // the last picture given, to tell changes
  QVH_NotifyProc notify = nullptr;
  void* notifyContext = nullptr;
  // The gesture of the left button: its press and the moves until release.
  bool pressed = false;
  uint32_t pressModifiers = 0;
  std::vector<std::pair<uint32_t, Point>> gesture;
  // What the drag shows while the button is held: the engine acts on the
  // gesture only once it is released, so the host shows the tool's
  // feedback meanwhile: the hand moves the picture with the pointer, a
  // zoom tool draws its band from the press to the pointer.
  QVH_DragFeedback dragShow = kQVHDragNone;
  Point pressAt{}, dragAt{};
  PG_Surface* dragPicture = nullptr;
  QVH_ClickAnswer lastClick;
  // The control's dialogs and choosers as it made them, kept while they
  // are declined (QVH_AllowModalWindows puts them back).
  decltype(CQorCtrl::m_shell.aboutDialog) aboutDialog = nullptr;
  decltype(CQorCtrl::m_services.showDialog) showDialog = nullptr;
  CtlScriptHooks hooks;
  bool showsMenus = false;  // the host shows pop-up menus and dialogs
};

namespace {

constexpr const char* kFrameClass = "QorViewHostFrame";

// The host's record of each control. The control's own services (its
// dialogs and choosers) take the hooks' context as the control itself, so
// the host finds its record here rather than in that context.
std::map<const CQorCtrl*, QVH_Control*> gControls;

QVH_Control* HostOf(const CQorCtrl* ctrl) {
  const auto it = gControls.find(ctrl);
  return it == gControls.end() ? nullptr : it->second;
}

EngConnection* Conn(const QVH_Control* c) { return c->script->m_engine->Connection(); }

// The control's events: the stock Error event is the control's report of
// what went wrong; the host shows it its own way (stderr, the batch
// output), so the control's message box is cancelled.
class EventSink : public COM_Object<IDispatch> {
 public:
  explicit EventSink(QVH_Control* c) : control(c) {}
  HRESULT GetIDsOfNames(const char16_t* const*, uint32_t, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override {
    // Arguments last first: CancelDisplay, ..., Description, Number.
    if (id == kCtlEventError && params && params->cArgs == 7) {
      const VARIANT& text = params->rgvarg[5];
      if (text.vt == VT_BSTR) {
        const std::u16string_view t = COM_StringView(text.bstrVal);
        control->error.assign(t.begin(), t.end());
      }
      if (params->rgvarg[0].vt == (VT_BYREF | VT_BOOL)) *params->rgvarg[0].pboolVal = VARIANT_TRUE;
    }
    return S_OK;
  }
  QVH_Control* control;
};

// The host's frame: a window of our window system the control's window is
// a child of, sized as the host's window on the display.
bool RegisterFrameClass() {
  if (PW_IsClassRegistered(kFrameClass)) return true;
  PW_ClassInfo info{kFrameClass, PW_DefWindowProc, 0, nullptr};
  return PW_RegisterClass(&info);
}

// The engine's notifications arrive as messages to the control's window;
// the host sees each on its way to the control.
bool WatchControlMessages(CQorCtrl* ctrl, uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) {
  QVH_Control* c = HostOf(ctrl);
  if (!c) return false;
  if (message == kEngNotifyMessage && c->notify)
    c->notify(c->notifyContext, static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam));
  return c->chainedMessage && c->chainedMessage(ctrl, message, wParam, lParam, result);
}

// The modifier bits of the engine's input record: Ctrl 0x100, Shift
// 0x200, Alt 0x800.
uint32_t EngineModifiers(uint32_t px) {
  return ((px & 0x2) ? 0x100u : 0u) | ((px & 0x1) ? 0x200u : 0u) | ((px & 0x4) ? 0x800u : 0u);
}

// An input request (click, release, wheel): the header, the point at 72
// and 76, the modifiers or the notches at 80.
int32_t SendInput(EngConnection* conn, uint32_t code, Point at, int32_t word80) {
  std::vector<uint8_t> record(kEngInputSize, 0);
  EngRequestHeader h = EngHeaderOf(conn);
  h.kind = EngKindInput;
  h.recordSize = kEngInputSize;
  h.stateWord = conn->activeTool;
  ENG_EncodeHeader(h, record.data());
  ENG_PutI32(record.data() + 72, at.x);
  ENG_PutI32(record.data() + 76, at.y);
  ENG_PutI32(record.data() + 80, word80);
  return EngSend(conn, code, record.data(), kEngInputSize);
}

// The control's dialogs and choosers are windows of our window system,
// which a host without a display cannot show: one that opened would wait
// for input no person could give. The control starts with them declined,
// so the members and tool-bar buttons that would open one do nothing, as
// in a container without dialogs; a host that shows them on its display
// (and feeds them input) takes them back with QVH_AllowModalWindows.
void DeclineModalWindows(QVH_Control* c) {
  CQorCtrl* ctrl = c->script;
  c->aboutDialog = ctrl->m_shell.aboutDialog;
  c->showDialog = ctrl->m_services.showDialog;
  c->hooks = ctrl->m_hooks;
  ctrl->m_shell.aboutDialog = nullptr;
  ctrl->m_services.showDialog = nullptr;
  CtlScriptHooks& h = ctrl->m_hooks;
  h.editPreferences = nullptr;
  h.searchDialog = nullptr;
  h.exportRedliningDialog = nullptr;
  h.chooseFile = nullptr;
}

// The scripting members ask for a repaint after they changed the view: the
// engine renders the view again and draws it (what a paint of the control's
// window does after a change).
void Invalidate(void* context) {
  const QVH_Control* c = HostOf(static_cast<const CQorCtrl*>(context));
  if (!c) return;
  EngConnection* conn = Conn(c);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  if (conn && conn->docWindow) EngCallMethod(conn, EngMethodUpdateView, block.data());
}

// Whether one of the engine's own windows (its OpenGL view, the magnifier,
// the global view) lay under the point when the picture was last made.
bool OverEngineWindow(const QVH_Control* c, Point at) {
  for (const Rect& r : Conn(c)->engineWindows)
    if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) return true;
  return false;
}

// The right and the middle button go where a window system would send
// them: to the engine's window under the point, else to the control's own
// window, whose input path asks the engine what lies there and shows the
// context menu at a right release. The engine routes forwarded input to
// its windows only; over a drawing it draws into the control's pixels (a
// 2D view) it has none, so a press sent there was lost.
// The wParam bit of a held middle button (our window system names left and
// right only).
constexpr uintptr_t kMiddleButtonKey = 0x10;

void PressOther(QVH_Control* c, uint32_t button, Point at, uint32_t modifiers, bool down) {
  const bool right = button == 3;
  if (OverEngineWindow(c, at)) {
    uint8_t entry[kPWInputEntry];
    const uint32_t kind = right ? (down ? kPWInputRightDown : kPWInputRightUp)
                                : (down ? kPWInputMiddleDown : kPWInputMiddleUp);
    PW_EncodeInput(entry, kind, at, 0);
    EngSend(Conn(c), kPWKindInput, entry, sizeof(entry));
    return;
  }
  const uint32_t message = right ? (down ? PWM_RBUTTONDOWN : PWM_RBUTTONUP)
                                 : (down ? PWM_MBUTTONDOWN : PWM_MBUTTONUP);
  uintptr_t keys = ((modifiers & 0x1) ? PMK_SHIFT : 0) | ((modifiers & 0x2) ? PMK_CONTROL : 0);
  if (down) keys |= right ? PMK_RBUTTON : kMiddleButtonKey;
  PW_SendMessage(c->script->m_window, message, keys, PW_MakeLParam(at.x, at.y));
}

// Sends the gathered gesture: the person's moves and buttons first (held
// by the engine for the drag its click starts), then the click with the
// current tool, then the release.
void SendGesture(QVH_Control* c, Point release) {
  EngConnection* conn = Conn(c);
  c->gesture.emplace_back(kPWInputLeftUp, release);
  // A long drag keeps its last moves: the engine needs the path's end, not
  // every step of it.
  if (c->gesture.size() > kPWInputMaxEntries) {
    const size_t drop = c->gesture.size() - kPWInputMaxEntries;
    c->gesture.erase(c->gesture.begin() + 2, c->gesture.begin() + 2 + static_cast<long>(drop));
  }
  std::vector<uint8_t> entries(c->gesture.size() * kPWInputEntry);
  for (size_t i = 0; i < c->gesture.size(); ++i)
    PW_EncodeInput(entries.data() + i * kPWInputEntry, c->gesture[i].first, c->gesture[i].second, 0);
  const Point press = c->gesture[1].second;
  c->gesture.clear();
  EngSend(conn, kPWKindInput, entries.data(), static_cast<uint32_t>(entries.size()));
  c->lastClick = QVH_ClickAnswer{};
  EventRecord e{};
  e.what = EVT_MOUSE_DOWN;
  e.whereH = press.x;
  e.whereV = press.y;
  e.modifiers = EngineModifiers(c->pressModifiers);
  // The click reads no link: the one to follow is found below, once the
  // engine has the release (an object with several offers them in a menu).
  const uint8_t follow = conn->linkByte;
  conn->linkByte = 0;
  EngHitInfo hit{};
  uint32_t result = 0;
  const bool hitObject = EngCmd_Click(conn, e, &hit, &result, nullptr);
  conn->linkByte = follow;
  c->lastClick.result = static_cast<int32_t>(result);
  if (hitObject) {
    c->lastClick.objectId = hit.id;
    c->lastClick.objectName = hit.name;
    c->lastClick.infoFlags = hit.infoFlags;
    c->lastClick.linkCount = hit.linkCount;
  }
  e.what = EVT_MOUSE_UP;
  e.whereH = release.x;
  e.whereV = release.y;
  // The engine's own window under the release (its OpenGL view) had the
  // release with the gesture and reported it: asked again, it would report
  // one click twice.
  if (!OverEngineWindow(c, release)) EngCmd_MouseUp(conn, e, nullptr);
  // Of several links, the person chooses one from the menu of links where
  // the host shows menus; without a display the first is followed.
  int32_t index = 0;
  if (hitObject && follow && hit.linkCount > 0)
    index = hit.linkCount == 1 || !c->showsMenus ? 1 : EngCmd_ChooseLink(conn, hit.id, press);
  std::u16string link;
  if (index >= 1 && EngCmd_GetLinkByIndex(conn, hit.id, index, &link) && !link.empty()) {
    c->lastClick.link = link;
    c->script->m_busy = 1;
    c->script->FollowLink(link.c_str());
    c->script->m_busy = 0;
  }
  // The engine draws the view as the click left it.
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EngCallMethod(conn, EngMethodUpdateView, block.data());
}

// The drag's feedback for a press of the left button at `at`, as the
// engine's click will take it: the hand pans and a zoom tool draws its band
// wherever the drag starts, except on the tool bar and on mark-up (dragged
// itself unless Ctrl passes through it); without a tool bar every click is
// the default action, which shows nothing.
QVH_DragFeedback DragFeedbackFor(QVH_Control* c, Point at, uint32_t modifiers) {
  EngConnection* conn = Conn(c);
  if (!conn || !conn->docWindow || OverEngineWindow(c, at)) return kQVHDragNone;
  if (!conn->toolOptions || (!conn->toolsA && !conn->toolsB)) return kQVHDragNone;
  const uint32_t tool = conn->activeTool & ~kToolRedliningOn;
  const bool shift = modifiers & 0x1, ctrl = modifiers & 0x2;
  QVH_DragFeedback show = kQVHDragNone;
  if (tool == kToolPan) show = kQVHDragMove;
  if ((tool == kToolZoomIn && !shift) || (tool == kToolZoomOut && shift)) show = kQVHDragBand;
  if (show == kQVHDragNone) return show;
  EventRecord e{};
  e.what = EVT_MOUSE_MOVED;
  e.whereH = at.x;
  e.whereV = at.y;
  e.modifiers = EngineModifiers(modifiers);
  const uint32_t word = EngCmd_HitTest(conn, e, nullptr);
  if ((word & kEngHitNote) && !ctrl) return kQVHDragNone;
  if ((word & kEngHitToolMask) && !(word & (kEngHitObject | kEngHitNote))) return kQVHDragNone;
  return show;
}

// Inverts every other pixel of the row or column run from a to b (one of
// x or y the same), the band's dotted line: it shows on any picture.
void InvertDotted(PG_Surface* s, Point a, Point b) {
  const int32_t x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const int32_t y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      if (((x + y) & 1) || x < 0 || y < 0 || x >= s->width || y >= s->height) continue;
      auto* px = reinterpret_cast<uint32_t*>(s->bits + static_cast<size_t>(y) * s->rowBytes) + x;
      *px ^= 0x00FFFFFFu;
    }
}

// The picture with the drag's feedback over it while the left button is
// held and the pointer went more than the band's minimum from the press;
// null when there is none to show.
const PG_Surface* DragPicture(QVH_Control* c, const PG_Surface* base) {
  constexpr int32_t kBandMinimum = 3;
  if (!c->pressed || c->dragShow == kQVHDragNone || base->bitsPerPixel != 32) return nullptr;
  const Point at{std::clamp(c->dragAt.x, 0, base->width - 1),
                 std::clamp(c->dragAt.y, 0, base->height - 1)};
  const int32_t dx = at.x - c->pressAt.x, dy = at.y - c->pressAt.y;
  if (std::abs(dx) <= kBandMinimum && std::abs(dy) <= kBandMinimum) return nullptr;
  PG_Surface*& out = c->dragPicture;
  if (out && (out->width != base->width || out->height != base->height)) {
    PG_DisposeSurface(out);
    out = nullptr;
  }
  if (!out && !(out = PG_NewSurface(base->width, base->height, 32, nullptr, 0, false))) return nullptr;
  const size_t rowBytes = static_cast<size_t>(base->width) * 4;
  if (c->dragShow == kQVHDragBand) {
    for (int32_t y = 0; y < base->height; ++y)
      std::memcpy(out->bits + static_cast<size_t>(y) * out->rowBytes,
                  base->bits + static_cast<size_t>(y) * base->rowBytes, rowBytes);
    const Point a = c->pressAt, b = at;
    InvertDotted(out, a, Point{b.x, a.y});
    InvertDotted(out, Point{a.x, b.y}, b);
    // The sides without the corners, which the top and bottom inverted.
    if (std::abs(b.y - a.y) > 1) {
      const int32_t top = std::min(a.y, b.y) + 1, bottom = std::max(a.y, b.y) - 1;
      InvertDotted(out, Point{a.x, top}, Point{a.x, bottom});
      if (b.x != a.x) InvertDotted(out, Point{b.x, top}, Point{b.x, bottom});
    }
    return out;
  }
  // The hand: the picture moved by the drag; what it uncovers is paper.
  for (int32_t y = 0; y < base->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out->bits + static_cast<size_t>(y) * out->rowBytes);
    std::fill(row, row + base->width, 0x00FFFFFFu);
    const int32_t from = y - dy;
    if (from < 0 || from >= base->height) continue;
    const auto* src = reinterpret_cast<const uint32_t*>(base->bits + static_cast<size_t>(from) * base->rowBytes);
    const int32_t left = std::max(0, dx), right = std::min(base->width, base->width + dx);
    if (left < right) std::memcpy(row + left, src + (left - dx), static_cast<size_t>(right - left) * 4);
  }
  return out;
}

}  // namespace

void QVH_AllowModalWindows(QVH_Control* c) {
  CQorCtrl* ctrl = c->script;
  c->showsMenus = true;
  ctrl->m_shell.aboutDialog = c->aboutDialog;
  ctrl->m_services.showDialog = c->showDialog;
  CtlScriptHooks& h = ctrl->m_hooks;
  h.editPreferences = c->hooks.editPreferences;
  h.searchDialog = c->hooks.searchDialog;
  h.exportRedliningDialog = c->hooks.exportRedliningDialog;
  h.chooseFile = c->hooks.chooseFile;
}

HRESULT QVH_ShowPropertyPages(QVH_Control* c) {
  // Modal windows need a host that shows them (a batch run has none).
  if (!c->showsMenus) return E_UNEXPECTED;
  // As a container does: the control names its pages, and each is made
  // from its class and shown for the control.
  COM_Ptr<IQorControlInfo> info = COM_Query<IQorControlInfo>(c->control);
  if (!info) return E_NOINTERFACE;
  CLSID pages[4] = {};
  uint32_t count = 0;
  HRESULT hr = info->GetPropPageIDs(pages, 4, &count);
  if (hr < 0) return hr;
  count = std::min<uint32_t>(count, 4);
  if (count == 0) return S_FALSE;
  IUnknown* objects[] = {c->control};
  for (uint32_t i = 0; i < count; ++i) {
    IQorPropertyPage* page = nullptr;
    hr = COM_CreateInstance(pages[i], nullptr, IID_IQorPropertyPage, reinterpret_cast<void**>(&page));
    if (hr < 0 || !page) return hr < 0 ? hr : E_FAIL;
    hr = page->SetObjects(1, objects);
    if (hr >= 0) hr = page->Show(c->script->m_window);
    page->SetObjects(0, nullptr);
    page->Release();
    if (hr < 0) return hr;
  }
  return S_OK;
}

QVH_Control* QVH_NewControl(QVH_Browser* browser, const QVH_Params& params, int32_t width,
                            int32_t height, std::string* error) {
  auto* c = new (std::nothrow) QVH_Control();
  if (!c) {
    *error = "out of memory";
    return nullptr;
  }
  auto fail = [&](const char* why) -> QVH_Control* {
    *error = c->error.empty() ? why : c->error;
    QVH_DisposeControl(c);
    return nullptr;
  };
  CTL_ModuleInit();
  void* made = nullptr;
  if (COM_CreateInstance(CLSID_QorViewXCtrl, nullptr, IID_IQorControl, &made) < 0 || !made)
    return fail("the viewer control could not be made");
  c->control = static_cast<IQorControl*>(made);
  c->script = static_cast<CQorCtrl*>(c->control);
  gControls[c->script] = c;
  c->script->m_hooks.context = c->script;
  c->script->m_hooks.invalidate = Invalidate;
  DeclineModalWindows(c);
  c->chainedMessage = c->script->m_shell.windowMessage;
  c->script->m_shell.windowMessage = WatchControlMessages;
  c->sink = new (std::nothrow) EventSink(c);
  IConnectionPoint* point = nullptr;
  if (!c->sink || c->script->FindConnectionPoint(kIID_DQorViewXEvents, &point) < 0)
    return fail("the viewer control has no events");
  point->Advise(c->sink, &c->cookie);
  point->Release();
  c->site = QVH_NewSite(browser);
  if (!c->site) return fail("out of memory");
  c->control->SetClientSite(c->site);
  if (!c->script->m_connected) return fail("the engine cannot be reached");
  if (!params.empty()) {
    IPropertyBag* bag = COM_NewPropertyBag();
    if (!bag) return fail("out of memory");
    for (const auto& [name, value] : params) {
      VARIANT v = COM_VariantString(value);
      bag->Write(name.c_str(), &v);
      COM_VariantClear(&v);
    }
    const HRESULT loaded = c->script->Load(bag, nullptr);
    bag->Release();
    if (loaded < 0) return fail("the settings could not be given to the control");
  }
  PW_CreateInfo frame{};
  frame.className = kFrameClass;
  frame.rect = Rect{0, 0, height, width};
  if (!RegisterFrameClass() || !(c->frame = PW_CreateWindow(&frame)))
    return fail("the viewer's window could not be made");
  uint32_t window = 0;
  if (c->control->CreateControlWindow(c->frame, Rect{0, 0, height, width}, &window) < 0 ||
      !c->script->m_pixels)
    return fail("the control's window could not be made");
  return c;
}

void QVH_DisposeControl(QVH_Control* c) {
  if (!c) return;
  PG_DisposeSurface(c->dragPicture);
  if (c->control) {
    IConnectionPoint* point = nullptr;
    if (c->cookie && c->script->FindConnectionPoint(kIID_DQorViewXEvents, &point) >= 0) {
      point->Unadvise(c->cookie);
      point->Release();
    }
    c->control->Close();
    c->control->SetClientSite(nullptr);
    c->script->m_shell.windowMessage = c->chainedMessage;
    c->script->m_hooks.invalidate = nullptr;
    gControls.erase(c->script);
    c->control->Release();
  }
  if (c->sink) c->sink->Release();
  if (c->site) c->site->Release();
  if (c->frame) PW_DestroyWindow(c->frame);
  delete c;
}

std::u16string QVH_TakeNavigation(QVH_Control* c, std::u16string* frame) {
  return QVH_TakeNavigation(c->site, frame);
}

void QVH_ConfineSources(QVH_Control* c, const std::u16string& folder) { c->script->m_sourceRoot = folder; }

CQorCtrl* QVH_Script(QVH_Control* c) { return c->script; }
EngConnection* QVH_Connection(QVH_Control* c) { return Conn(c); }

void QVH_SetNotifyProc(QVH_Control* c, QVH_NotifyProc proc, void* context) {
  c->notify = proc;
  c->notifyContext = context;
}

int QVH_NotifyFd(QVH_Control* c) {
  EngConnection* conn = Conn(c);
  return conn && conn->client ? PCH_ClientFd(conn->client) : -1;
}

bool QVH_NotificationsKept(QVH_Control* c) {
  EngConnection* conn = Conn(c);
  return conn && conn->client && PCH_ClientPendingCount(conn->client) > 0;
}

bool QVH_PumpNotifications(QVH_Control* c) {
  const bool alive = EngPumpNotifications(Conn(c)) >= 0;
  QVH_RunWindowMessages();
  return alive;
}

void QVH_RunWindowMessages() {
  PW_Message message{};
  while (PW_PeekMessage(&message, true)) PW_DispatchMessage(&message);
}

namespace {

// A document of pages (its view ports "Page 1"... or "Seite 1"..., as a
// multi-page TIFF opens) gets the control's print menu at the right button
// ("Print all pages...", then one entry per page, which shows it) whenever
// it becomes current, in the viewer's window: the viewer is the container
// that prints, and offers it whatever the engine's preference for the menu
// says. A drawing's named views are no pages and get none. A script's own
// menu stays.
void OfferPrintMenu(QVH_Control* c) {
  EngConnection* conn = Conn(c);
  if (!c->showsMenus || !conn->docWindow) return;
  std::u16string first;
  if (EngCmd_GetViewPortCount(conn) <= 0 || !EngCmd_GetViewPortName(conn, 0, &first)) return;
  if (first == u"Page 1" || first == u"Seite 1") c->script->BuildPrintMenu();
}

}  // namespace

bool QVH_DropFiles(QVH_Control* c, const std::vector<std::string>& paths, Point at) {
  std::vector<std::u16string> wide;
  for (const std::string& p : paths) wide.push_back(STR_Utf8ToU16(p));
  if (!PW_DropFiles(c->script->m_window, wide, at)) return false;
  QVH_RunWindowMessages();
  OfferPrintMenu(c);
  return true;
}

QVH_OpenResult QVH_OpenDocument(QVH_Control* c, const std::u16string& name,
                                const std::u16string& fragment, const std::u16string& property) {
  CQorCtrl* s = c->script;
  // As the shell applies a page's properties: no script errors are raised
  // (the host reports), the page names no view port, and the browser's
  // fragment is the one taken when the control's window was made.
  s->m_busy = 1;
  s->m_viewPort.clear();
  s->m_viewGiven = 0;
  s->m_fragmentProperty = property;
  s->m_pendingFragment = fragment;
  QVH_OpenResult result = kQVHNoSource;
  if (s->LoadSource(name.c_str()))
    result = s->OpenCurrentDocument(true) && Conn(c)->docWindow ? kQVHOpened : kQVHRefused;
  s->m_busy = 0;
  if (result == kQVHOpened) OfferPrintMenu(c);
  return result;
}

std::u16string QVH_LocalPath(QVH_Control* c) { return c->script->m_localPath; }

std::u16string QVH_DocumentLink(QVH_Control* c) {
  EngConnection* conn = Conn(c);
  return conn && conn->docWindow ? conn->currentDocument : std::u16string();
}

bool QVH_Resize(QVH_Control* c, int32_t width, int32_t height) {
  // The frame and the control's window take the size; the control hands
  // the engine new pixels on the way.
  PW_SetWindowPos(c->frame, 0, 0, 0, width, height, PW_SWP_NOMOVE | PW_SWP_NOZORDER);
  if (c->control->SetExtent(width, height) < 0) return false;
  const PG_Surface* pixels = c->script->m_pixels;
  if (!pixels || pixels->width != width || pixels->height != height) return false;
  c->shown.clear();
  Invalidate(c);
  return true;
}

const PG_Surface* QVH_Picture(QVH_Control* c, bool* changed) {
  *changed = false;
  const PG_Surface* picture = c->control->WindowPicture();
  if (!picture) return nullptr;
  if (const PG_Surface* dragged = DragPicture(c, picture)) picture = dragged;
  const size_t bytes = static_cast<size_t>(picture->rowBytes) * picture->height;
  if (c->shown.size() != bytes || std::memcmp(c->shown.data(), picture->bits, bytes) != 0) {
    c->shown.assign(picture->bits, picture->bits + bytes);
    *changed = true;
  }
  return picture;
}

bool QVH_PictureSize(QVH_Control* c, int32_t* width, int32_t* height) {
  const PG_Surface* s = c->script->m_pixels;
  *width = s ? s->width : 0;
  *height = s ? s->height : 0;
  return s != nullptr;
}

int QVH_PictureRows(QVH_Control* c, int32_t top, PG_Surface* band, bool engineWindows,
                    std::vector<Rect>* places) {
  if (places) places->clear();
  const PG_Surface* s = c->script->m_pixels;
  if (!s || !band || band->width != s->width || band->bitsPerPixel != 32 || top < 0 ||
      int64_t{top} + band->height > s->height)
    return -1;
  for (int32_t y = 0; y < band->height; ++y)
    std::memcpy(band->bits + static_cast<size_t>(y) * band->rowBytes,
                s->bits + static_cast<size_t>(top + y) * s->rowBytes, static_cast<size_t>(s->width) * 4);
  return engineWindows ? EngCompositeEngineWindowsRows(Conn(c), band, top, places) : 0;
}

void QVH_PointerMove(QVH_Control* c, Point at) {
  if (c->pressed) {
    c->dragAt = at;
    // Only where the pointer went matters to a drag: moves in a row keep
    // the last.
    if (c->gesture.back().first == kPWInputMove && c->gesture.size() > 2)
      c->gesture.back().second = at;
    else
      c->gesture.emplace_back(kPWInputMove, at);
    return;
  }
  // A move alone reaches the engine's windows (its view window in OpenGL
  // mode follows the pointer itself).
  uint8_t entry[kPWInputEntry];
  PW_EncodeInput(entry, kPWInputMove, at, 0);
  EngSend(Conn(c), kPWKindInput, entry, sizeof(entry));
}

void QVH_PointerHover(QVH_Control* c, Point at) {
  if (c->pressed || !Conn(c)->docWindow || OverEngineWindow(c, at)) return;
  // The control's own window hears the move, as from the window system:
  // its input path asks the engine what lies there and shows the tip of
  // the tool-bar button or the object, raising its events on the way.
  PW_SendMessage(c->script->m_window, PWM_MOUSEMOVE, 0, PW_MakeLParam(at.x, at.y));
}

uint32_t QVH_PointerCursor(QVH_Control* c, Point at, uint32_t modifiers) {
  if (c->pressed) return kQVHCursorUnchanged;
  EventRecord e{};
  e.what = EVT_MOUSE_MOVED;
  e.whereH = at.x;
  e.whereV = at.y;
  e.modifiers = EngineModifiers(modifiers);
  return EngCmd_CursorAt(Conn(c), e);
}

void QVH_ButtonDown(QVH_Control* c, uint32_t button, Point at, uint32_t modifiers) {
  if (button == 1) {
    c->dragShow = DragFeedbackFor(c, at, modifiers);
    c->pressAt = c->dragAt = at;
    c->pressed = true;
    c->pressModifiers = modifiers;
    c->gesture.clear();
    c->gesture.emplace_back(kPWInputMove, at);
    c->gesture.emplace_back(kPWInputLeftDown, at);
    return;
  }
  PressOther(c, button, at, modifiers, true);
}

void QVH_ButtonUp(QVH_Control* c, uint32_t button, Point at, uint32_t modifiers) {
  if (button == 1) {
    if (!c->pressed) return;
    c->pressed = false;
    c->dragShow = kQVHDragNone;
    SendGesture(c, at);
    return;
  }
  PressOther(c, button, at, modifiers, false);
}

void QVH_Wheel(QVH_Control* c, Point at, int32_t notches) {
  EngConnection* conn = Conn(c);
  if (SendInput(conn, EngMsgMouseWheel, at, notches) > 0) {
    std::vector<uint8_t> block(kEngMethodBlockSize);
    ENG_PutI32(block.data() + kEngMethodCode, EngMethodGetViewOffset);
    EngReadMethodReply(conn, block.data());
  }
}

void QVH_Key(QVH_Control* c, int key, bool down) {
  uint8_t entry[kPWInputEntry];
  PW_EncodeInput(entry, down ? kPWInputKeyDown : kPWInputKeyUp, Point{0, 0}, key);
  EngSend(Conn(c), kPWKindInput, entry, sizeof(entry));
}

// The view's scroll values are drawing units, and the drawing's y runs up
// while the window's runs down: a pixel (px, py) of the window shows the
// drawing's point (x + px / zoom, y - py / zoom). A point stays put under a
// new zoom when the scroll moves by its distance over the old zoom less
// that over the new, x one way and y the other.
bool QVH_ZoomAbout(QVH_Control* c, double factor, Point at) {
  EngConnection* conn = Conn(c);
  float x = 0, y = 0, zoom = 0;
  if (!conn->docWindow || c->script->m_engine->GetViewOffset(&x, &y, &zoom) != 0 || !(zoom > 0) || !(factor > 0))
    return false;
  const double fresh = zoom * factor;
  const double nx = x + at.x / static_cast<double>(zoom) - at.x / fresh;
  const double ny = y - at.y / static_cast<double>(zoom) + at.y / fresh;
  if (c->script->m_engine->SetViewOffset(static_cast<float>(nx), static_cast<float>(ny),
                              static_cast<float>(fresh)) != 0)
    return false;
  Invalidate(c);
  return true;
}

bool QVH_Pan(QVH_Control* c, int32_t dx, int32_t dy) {
  EngConnection* conn = Conn(c);
  float x = 0, y = 0, zoom = 0;
  if (!conn->docWindow || c->script->m_engine->GetViewOffset(&x, &y, &zoom) != 0 || !(zoom > 0)) return false;
  if (c->script->m_engine->SetViewOffset(x + dx / zoom, y - dy / zoom, zoom) != 0) return false;
  Invalidate(c);
  return true;
}

QVH_ClickAnswer QVH_LastClick(const QVH_Control* c) { return c->lastClick; }
