// ctlshell.cpp: the control shell: the site and the connection, the
// window, drawing, sizing, object safety and the stock members.
#include "control/shell/ctlshell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "control/shell/ctldom.h"
#include "control/client/engchannel.h"
#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/client/engui.h"
#include "control/client/engwindow.h"
#include "platform/font/pfont.h"
#include "qor_common/dialog/alert.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwshared.h"

namespace {

constexpr const char* kCtlWindowClass = "QorViewXCtrlWindow";
constexpr SCODE kCtlErrProtected = static_cast<SCODE>(0x800A03EF);  // string 340
const char16_t* kProtectedText = u"QorView cannot be used in Protected Mode.";

intptr_t CtlWindowProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

bool RegisterWindowClass() {
  if (PW_IsClassRegistered(kCtlWindowClass)) return true;
  PW_ClassInfo info{kCtlWindowClass, CtlWindowProc, 0, nullptr};
  return PW_RegisterClass(&info);
}

CQorCtrl* ControlOf(PW_Window window) {
  return reinterpret_cast<CQorCtrl*>(PW_GetUserData(window));
}

intptr_t CtlWindowProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == PWM_CREATE) {
    auto* c = reinterpret_cast<CQorCtrl*>(lParam);
    PW_SetUserData(window, lParam);
    c->m_window = window;
    return c->OnCreate();
  }
  CQorCtrl* c = ControlOf(window);
  if (!c) return PW_DefWindowProc(window, message, wParam, lParam);
  if (message == PWM_LBUTTONDOWN || message == PWM_RBUTTONDOWN || message == PWM_MBUTTONDOWN)
    c->OnMouseActivate();
  intptr_t result = 0;
  if (c->m_shell.windowMessage && c->m_shell.windowMessage(c, message, wParam, lParam, &result))
    return result;
  switch (message) {
    case PWM_SIZE:
      c->OnSize(PW_LoWordSigned(lParam), PW_HiWordSigned(lParam));
      return 0;
    case PWM_PAINT: {
      Rect invalid{};
      if (PW_BeginPaint(window, &invalid)) {
        Rect client{};
        PW_GetClientRect(window, &client);
        if (PG_DC* dc = PG_GetWindowDC(window)) {
          c->Draw(dc, client, kCtlDrawScreen);
          PG_ReleaseDC(dc);
        }
        PW_EndPaint(window);
      }
      return 0;
    }
    case PWM_KILLFOCUS:
      if (c->m_services.hideTip) c->m_services.hideTip(c);
      if (c->m_connected && c->m_objectTipState != 0) c->m_engine->ResetTip();
      return 0;
    case PWM_DESTROY:
      c->OnDestroy();
      return 0;
    case kEngNotifyMessage:
      c->OnEngineNotify(static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam));
      return 0;
    default:
      return PW_DefWindowProc(window, message, wParam, lParam);
  }
}

// The decimal text of a status, after the error text.
std::u16string WithNumber(const char16_t* text, int status) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", status);
  std::u16string s = text;
  for (const char* p = digits; *p; ++p) s.push_back(static_cast<char16_t>(*p));
  return s;
}

}  // namespace

CQorCtrl::CQorCtrl(CEngineClient* engine) : m_engine(engine) {}

CQorCtrl::~CQorCtrl() {
  if (m_domRoot) {
    DOM_DetachControl(m_domRoot);
    m_domRoot = nullptr;
  }
  if (m_window) PW_DestroyWindow(m_window);
  ReleasePixels();
  if (m_browser) m_browser->Release();
  if (m_site) m_site->Release();
  if (m_connected && m_engine) m_engine->Close();
}

CQorCtrl* CTL_NewControl() {
  auto* c = new (std::nothrow) CQorCtrl(nullptr);
  if (!c) return nullptr;
  c->m_engine = &c->m_ownEngine;
  c->InitDefaults();
  CTL_InstallEngineServices(c);
  CTL_InstallDialogServices(c);
  c->m_shell.windowMessage = CTL_WindowMessage;
  c->m_displayName = u"Tarnwick QorView Control";
  return c;
}

// ---- site and connection --------------------------------------------------------------------

bool CQorCtrl::AmbientUserMode() {
  if (!m_site) return true;
  VARIANT v;
  COM_VariantInit(&v);
  if (m_site->GetAmbientProperty(DISPID_AMBIENT_USERMODE, &v) < 0) return true;
  VARIANT b;
  COM_VariantInit(&b);
  const bool user = COM_VariantChangeType(&b, &v, 0, VT_BOOL) < 0 || b.boolVal != 0;
  COM_VariantClear(&v);
  return user;
}

HRESULT CQorCtrl::SetClientSite(IQorControlSite* site) {
  if (site) site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  if (m_site && !m_connected) EnsureConnection();
  if (m_browser || !m_site) return S_OK;
  // Inside a web browser the page's fragment and the OBJECT element's data
  // come through it.
  IDispatch* browser = nullptr;
  if (m_site->GetBrowser(&browser) >= 0 && browser) {
    m_browser = browser;
    m_inBrowser = 1;
    m_protectedMode = IsProtectedMode();
  } else {
    m_inBrowser = 0;
  }
  // The container's name for the control, shown in design mode.
  VARIANT name;
  COM_VariantInit(&name);
  if (m_site->GetAmbientProperty(DISPID_AMBIENT_DISPLAYNAME, &name) >= 0 && name.vt == VT_BSTR &&
      !COM_StringView(name.bstrVal).empty())
    m_displayName = COM_StringView(name.bstrVal);
  COM_VariantClear(&name);
  return S_OK;
}

void CQorCtrl::FireError(SCODE scode, const std::u16string& description, uint32_t helpContext) {
  // The stock Error event: Number, Description, SCode, Source, HelpFile,
  // HelpContext, CancelDisplay (by reference).
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[7];
  for (VARIANT& a : args) COM_VariantInit(&a);
  args[0].vt = VT_I2;
  args[0].iVal = static_cast<int16_t>(scode & 0xFFFF);
  args[1] = COM_VariantString(description);
  args[2] = COM_VariantI4(scode);
  args[3] = COM_VariantString(m_displayName);
  args[4] = COM_VariantString(u"");
  args[5] = COM_VariantI4(static_cast<int32_t>(helpContext));
  args[6].vt = VT_BYREF | VT_BOOL;
  args[6].pboolVal = &cancel;
  m_events.Fire(kCtlEventError, args, 7);
  for (VARIANT& a : args) COM_VariantClear(&a);
  if (!cancel) OSD_CautionAlert(description.c_str());
}

bool CQorCtrl::EnsureConnection() {
  if (IsProtectedMode()) {
    FireError(kCtlErrProtected, kProtectedText, 340);
    return false;
  }
  if (m_connected) return true;
  if (m_site) m_site->OnModalDialog(true);
  const int status = m_engine->Open(m_window ? m_window : EngNewControlWindow());
  if (m_site) m_site->OnModalDialog(false);
  if (status == 0) {
    m_connected = 1;
    return true;
  }
  m_connected = 0;
  if (status == kEngTooManyControls) {
    // Not a missing engine: the running one has no place for this control.
    const std::string why = "The viewer engine serves at most " + std::to_string(kEngMaxControls) +
                            " controls at once, and every place is held by a control with a "
                            "drawing open. Close a viewer and try again.";
    FireError(kCtlErrNoEngine, std::u16string(why.begin(), why.end()), 205);
    return false;
  }
  FireError(kCtlErrNoEngine, WithNumber(CTL_String(205), status), 205);
  return false;
}

// ---- the window ------------------------------------------------------------------------------

HRESULT CQorCtrl::CreateControlWindow(uint32_t parent, const Rect& rect, uint32_t* window) {
  if (m_window) {
    if (window) *window = m_window;
    return S_OK;
  }
  if (!RegisterWindowClass()) return E_FAIL;
  if (m_extent.right == 0 && m_extent.bottom == 0)
    m_extent = {0, 0, rect.bottom - rect.top, rect.right - rect.left};
  PW_CreateInfo info{};
  info.className = kCtlWindowClass;
  info.style = PWS_CHILD | PWS_VISIBLE | PWS_CLIPCHILDREN | (m_stock.borderStyle ? PWS_BORDER : 0);
  info.exStyle = m_dropAccepted ? PWS_EX_ACCEPTFILES : 0;
  info.rect = rect;
  info.parent = parent;
  info.createParam = reinterpret_cast<intptr_t>(this);
  const PW_Window made = PW_CreateWindow(&info);
  if (!made) {
    m_window = 0;
    return E_FAIL;
  }
  if (window) *window = made;
  return S_OK;
}

int CQorCtrl::OnCreate() {
  if (!m_connected && !EnsureConnection()) return -1;
  EngSetControlWindow(m_engine->Connection(), m_window);
  FireEvent(kCtlEventInitFinished, kCtlMaskInitFinished, nullptr, 0);
  m_windowCreated = 1;
  Rect client{};
  PW_GetClientRect(m_window, &client);
  int32_t width = client.right - client.left, height = client.bottom - client.top;
  // A container that left the default extent of 100 x 100 gives the real
  // size by the window.
  const int32_t ew = m_extent.right - m_extent.left, eh = m_extent.bottom - m_extent.top;
  if (ew > 0 && eh > 0 && !(ew == 100 && eh == 100)) {
    width = ew;
    height = eh;
  }
  if (m_stock.borderStyle || m_props.border) {
    width -= 2;
    height -= 2;
    m_engine->SetViewerOptions(m_engine->Connection()->viewOptions | 0x1);
  }
  m_clientRect = {0, 0, height, width};
  // The engine draws into the window's pixels: without them its paints of
  // the window go nowhere.
  HandOverPixels(width, height);
  m_engine->UpdateView(m_clientRect);
  if (m_inBrowser && m_browser) {
    // The page's WebCGM fragment is taken once, for the next open.
    m_fragmentProperty.clear();
    VARIANT name = COM_VariantString(u"_webCGMFragmentURL"), value;
    COM_VariantInit(&value);
    if (COM_InvokeByName(m_browser, u"GetProperty", DISPATCH_METHOD, &name, 1, &value) >= 0 &&
        value.vt == VT_BSTR && !COM_StringView(value.bstrVal).empty()) {
      m_fragmentProperty = COM_StringView(value.bstrVal);
      VARIANT args[2] = {COM_VariantString(u"_webCGMFragmentURL"), {}};
      COM_VariantInit(&args[1]);
      COM_InvokeByName(m_browser, u"PutProperty", DISPATCH_METHOD, args, 2, nullptr);
      COM_VariantClear(&args[0]);
    }
    COM_VariantClear(&name);
    COM_VariantClear(&value);
  }
  m_busy = 1;
  ApplyPersistedProperties();
  if (m_documentOpen) {
    if (m_animationsPending) {
      m_refitPending = 1;
      m_animationsPending = 0;
      m_engine->StartOnloadAnimations();
    }
  } else if (!m_localPath.empty()) {
    if (OpenCurrentDocument(true) && (width == 0 || height == 0)) m_refitPending = 1;
  }
  m_busy = 0;
  return 0;
}

void CQorCtrl::OnSize(int32_t width, int32_t height) {
  m_clientRect = {0, 0, height, width};
  if (m_connected && m_pixels) HandOverPixels(width, height);
  if (m_connected) m_engine->UpdateView(m_clientRect);
  if (m_firstPaint && (width == 0 || height == 0)) m_refitPending = 1;
}

void CQorCtrl::OnDestroy() {
  if (m_connected) {
    m_engine->Close();
    m_connected = 0;
  }
  m_window = 0;
  m_windowCreated = 0;
  m_uiActive = 0;
  ReleasePixels();
}

// The activation on a click: the control is activated in place when its
// window is made (activate when visible), and a browser page makes it UI
// active at the first click in run mode, so that keys and the context menu
// reach it and not the page. Every click takes the focus, so the key
// handler sees the keys that follow.
void CQorCtrl::OnMouseActivate() {
  if (!m_window) return;
  if (m_inBrowser && !m_uiActive && AmbientUserMode()) m_uiActive = 1;
  PW_SetFocus(m_window);
}

bool CQorCtrl::HandOverPixels(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !m_connected) return false;
  if (m_pixels && m_pixels->width == width && m_pixels->height == height) return true;
  PG_Surface* fresh = EngHandOverWindowSurface(m_engine->Connection(), m_pixels, width, height);
  if (!fresh) return false;
  m_pixels = fresh;
  // Until the engine paints them the new pixels show the back colour.
  const uint32_t color = (m_stock.backColor & 0x80000000u) ? 0xFFFFFFu : m_stock.backColor & 0xFFFFFFu;
  const uint32_t bgrx = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(m_pixels->bits + static_cast<size_t>(y) * m_pixels->rowBytes);
    std::fill(row, row + width, bgrx);
  }
  // The hand-over already gave the engine the new size, so the view update
  // that follows it would see no change: the open document is drawn again
  // into the new pixels here.
  EngConnection* conn = m_engine->Connection();
  if (conn->docWindow) {
    std::vector<uint8_t> block(kEngMethodBlockSize);
    EngCallMethod(conn, EngMethodUpdateView, block.data());
  }
  return true;
}

void CQorCtrl::ReleasePixels() {
  if (m_pixels) PW_DisposeSharedSurface(m_pixels);
  m_pixels = nullptr;
  PG_DisposeSurface(m_picture);
  m_picture = nullptr;
}

const PG_Surface* CQorCtrl::WindowPicture() {
  if (!m_pixels) return nullptr;
  const PG_Surface* s = m_pixels;
  if (!m_picture || m_picture->width != s->width || m_picture->height != s->height) {
    PG_DisposeSurface(m_picture);
    m_picture = PG_NewSurface(s->width, s->height, 32, nullptr, 0, false);
    if (!m_picture) return nullptr;
  }
  for (int32_t y = 0; y < s->height; ++y)
    std::memcpy(m_picture->bits + static_cast<size_t>(y) * m_picture->rowBytes,
                s->bits + static_cast<size_t>(y) * s->rowBytes, static_cast<size_t>(s->width) * 4);
  if (EngCompositeEngineWindowsWaiting(m_engine->Connection(), m_picture) < 0) return nullptr;
  return m_picture;
}

HRESULT CQorCtrl::SetExtent(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return E_INVALIDARG;
  m_extent = {0, 0, height, width};
  if (m_window) PW_SetWindowPos(m_window, 0, 0, 0, width, height, PW_SWP_NOMOVE | PW_SWP_NOZORDER);
  return S_OK;
}

HRESULT CQorCtrl::FreezeEvents(bool freeze) {
  OnFreezeEvents(freeze);
  return S_OK;
}

HRESULT CQorCtrl::Close() {
  if (m_window) PW_DestroyWindow(m_window);  // closes the engine client
  if (m_connected) {
    m_engine->Close();
    m_connected = 0;
  }
  return S_OK;
}

// One page, "General" (ctlproppage.h): the document and the view port.
HRESULT CQorCtrl::GetPropPageIDs(CLSID* ids, uint32_t capacity, uint32_t* count) {
  if (!count || (!ids && capacity)) return E_POINTER;
  static constexpr CLSID kPages[] = {CLSID_QorViewXPropPage};
  *count = static_cast<uint32_t>(std::size(kPages));
  for (uint32_t i = 0; i < *count && i < capacity; ++i) ids[i] = kPages[i];
  return capacity >= *count ? S_OK : S_FALSE;
}

HRESULT CQorCtrl::GetMiscStatus(uint32_t, uint32_t* status) {
  if (!status) return E_POINTER;
  *status = kCtlMiscStatus;
  return S_OK;
}

// Activated as soon as something is dragged over it, so that a file
// dropped on an inactive control still reaches it.
uint32_t CQorCtrl::GetActivationPolicy() { return kCtlActivateOnDrag; }

// The window is already drawn when the control becomes active: activating
// it must not paint it again.
uint32_t CQorCtrl::GetControlFlags() { return kCtlFlagNoFlickerActivate; }

HRESULT CQorCtrl::GetClassID(CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLSID_QorViewXCtrl;
  return S_OK;
}

// ---- drawing ---------------------------------------------------------------------------------

namespace {

void FillBounds(PG_DC* dc, const Rect& bounds, uint32_t oleColor) {
  // An OLE_COLOR with the high bit names a system colour: white here.
  const PG_Color color = (oleColor & 0x80000000u) ? PG_RGB(255, 255, 255) : oleColor & 0xFFFFFF;
  PG_Brush* brush = PG_CreateSolidBrush(color);
  PG_FillRect(dc, &bounds, brush);
  PG_DeleteObject(PG_Obj(brush));
}

}  // namespace

HRESULT CQorCtrl::Draw(PG_DC* dc, const Rect& bounds, CtlDrawTarget target) {
  if (!dc) return E_POINTER;
  const bool offscreen = target != kCtlDrawScreen || m_metafileDraw;
  if (!AmbientUserMode()) {
    // Design mode: the control's name on its background.
    FillBounds(dc, bounds, m_stock.backColor);
    PG_SetTextColor(dc, PG_RGB(0, 0, 0));
    PG_SetBkColor(dc, PG_RGB(255, 255, 255));
    PG_SetBkMode(dc, PG_OPAQUE);
    PF_TextOut(dc, bounds.left + 4, bounds.top + 4, m_displayName.c_str(),
               static_cast<int32_t>(m_displayName.size()));
  } else if (!m_connected ||
             (!offscreen && (bounds.right - bounds.left <= 6 || bounds.bottom - bounds.top <= 6))) {
    FillBounds(dc, bounds, m_stock.backColor);
  } else if (!offscreen) {
    if (m_windowCreated) {
      m_screenDpi = static_cast<int16_t>(PG_GetDeviceCaps(dc, PG_CAP_LOGPIXELSX));
      m_clientRect = {0, 0, bounds.bottom - bounds.top, bounds.right - bounds.left};
      m_engine->UpdateView(m_clientRect);
      EngSetControlWindow(m_engine->Connection(), m_window);
      // The engine paints the window itself in answer.
      if (m_firstPaint && m_refitPending && m_homeSet)
        m_engine->GoHome();
      else
        m_engine->RefreshView();
    }
  } else {
    DrawOffscreen(dc, bounds);
  }
  if (offscreen && m_stock.borderStyle) {
    // The window's border serves on the screen; a picture draws its own.
    PG_Brush* black = PG_CreateSolidBrush(PG_RGB(0, 0, 0));
    const Rect frame{bounds.top + 1, bounds.left + 1, bounds.bottom - 1, bounds.right - 1};
    PG_Region* r = PG_CreateRectRgn(frame.left, frame.top, frame.right, frame.bottom);
    PG_FrameRgn(dc, r, black, 1, 1);
    PG_DeleteObject(PG_Obj(r));
    PG_DeleteObject(PG_Obj(black));
  }
  m_metafileDraw = 0;
  m_firstPaint = 0;
  return S_OK;
}

void CQorCtrl::DrawOffscreen(PG_DC* dc, const Rect& bounds) {
  // The engine records its view, which is played into the context, fitted
  // to the bounds as the screen showed it. A page saved with its view
  // (_USEFUL) prints that view even before its document is open again.
  auto put = [this](DISPID id, VARIANT v) {
    COM_InvokeById(this, id, DISPATCH_PROPERTYPUT, &v, 1, nullptr);
    COM_VariantClear(&v);
  };
  float offsetX = 0, offsetY = 0;
  m_engine->GetViewOffset(&offsetX, &offsetY, nullptr);
  double viewSize = m_engine->GetViewSize();
  if (viewSize <= 0) viewSize = 100;
  const uint8_t hsVisible = m_hsVisible;
  const int32_t dpi = PG_GetDeviceCaps(dc, PG_CAP_LOGPIXELSX);
  const double ratio = dpi > 0 ? static_cast<double>(m_screenDpi) / dpi : 1.0;
  const bool useful = m_props.useful == kCtlUsefulView;
  const bool restore = m_inBrowser && !m_documentOpen && useful;
  if (restore) m_engine->ResetTip();
  m_busy = 1;
  if (!m_inBrowser || restore) {
    const int32_t w = static_cast<int16_t>((bounds.right - bounds.left - 1) * ratio);
    const int32_t h = static_cast<int16_t>((bounds.bottom - bounds.top - 1) * ratio);
    m_engine->UpdateView(Rect{0, 0, h, w});
    const int32_t cw = m_clientRect.right - m_clientRect.left;
    const int32_t ch = m_clientRect.bottom - m_clientRect.top;
    const double fit = cw > 0 && ch > 0 ? std::min(static_cast<double>(h) / ch, static_cast<double>(w) / cw) : 1.0;
    if (useful) {
      m_localPath = m_props.currFile;
      m_viewPort = m_props.currVp;
    }
    if (!m_documentOpen) OpenCurrentDocument(true);
    if (useful) {
      put(7, COM_VariantR8(m_props.offsetX));
      put(8, COM_VariantR8(m_props.offsetY));
      put(9, COM_VariantR8(m_props.scale));
      put(3, COM_VariantBool(m_props.hsVisible != 0));
    } else {
      put(9, COM_VariantR8(fit * viewSize));
    }
  }
  const Rect clip{bounds.top + 2, bounds.left + 2, bounds.bottom - 2, bounds.right - 2};
  EngConnection* conn = m_engine->Connection();
  if (conn && conn->clientRect.right <= conn->clientRect.left) m_engine->UpdateView(clip);
  PG_Region* region = PG_CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
  PG_SelectClipRgn(dc, region);
  m_engine->CopyView(dc, clip);
  PG_SelectClipRgn(dc, nullptr);
  PG_DeleteObject(PG_Obj(region));
  if (restore) {
    m_engine->UpdateView(m_clientRect);
    if (useful) {
      put(7, COM_VariantR8(offsetX));
      put(8, COM_VariantR8(offsetY));
      put(3, COM_VariantBool(hsVisible != 0));
    }
    put(9, COM_VariantR8(viewSize));
  }
  m_busy = 0;
  if (m_firstPaint && m_homeSet) m_engine->GoHome();
}

// ---- object safety ---------------------------------------------------------------------------

HRESULT CQorCtrl::GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  void* probe = nullptr;
  const HRESULT hr = QueryInterface(iid, &probe);
  if (probe) static_cast<IUnknown*>(probe)->Release();
  return hr;
}

HRESULT CQorCtrl::SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t options) {
  if (mask == 0 && options == 0) return S_OK;
  void* probe = nullptr;
  if (QueryInterface(iid, &probe) < 0) return E_NOINTERFACE;
  static_cast<IUnknown*>(probe)->Release();
  const uint32_t known = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  if ((mask & ~known) || (options & mask) != mask) return E_FAIL;
  return S_OK;
}

// ---- About -----------------------------------------------------------------------------------

void CQorCtrl::AboutBox() {
  if (!m_shell.aboutDialog) return;
  if (m_site) m_site->OnModalDialog(true);
  m_shell.aboutDialog(this);
  if (m_site) m_site->OnModalDialog(false);
}
