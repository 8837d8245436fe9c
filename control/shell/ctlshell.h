// ctlshell.h: the control shell, what a host sees of the viewer control.
//
// A host (the desktop viewer, the web host, a test) makes a control from
// the module's class factory (ctlmodule.h) and drives it through these
// interfaces of the one object, in this order:
//
//   1. IQorControl::SetClientSite with the host's site: the control reads
//      the container's ambient properties through it, finds out whether a
//      web browser hosts it, and connects to the engine (found running or
//      started). A refused connection is reported as the stock Error event
//      and, unless a handler cancels it, a message box.
//   2. IPersistPropertyBag::Load (a page's PARAM lines) or
//      IPersistStreamInit::Load (a saved document's bytes), or InitNew for
//      a fresh control. The properties are applied at once when connected,
//      else when the window is made.
//   3. IQorControl::CreateControlWindow under the host's window: the engine
//      learns the window, InitFinished fires, the document opens. From now
//      on the engine draws into that window itself: the window's pixels are
//      a memory file shared with the engine (handed over again at each new
//      size), and the host shows them as WindowPicture gives them. The host
//      repaints by the window's own paint messages, and hands sizes on by
//      moving the window.
//   4. Scripting through IDispatch, events through the connection point
//      (ctlscript.h, ctlevents.h).
//   5. Printing or a picture of the control for a document: IQorControl::Draw
//      into a device context with its target kind.
//   6. IPersist*::Save when the host keeps the state; then
//      IQorControl::Close (the window goes, the engine's document closes;
//      the engine keeps running for other controls), and Release.
//
// The class is apartment-threaded: every call, notification and event runs
// on the host's UI thread, which must run the window loop (PW_GetMessage)
// so that the engine's notifications reach the control.
#pragma once

#include <cstdint>
#include <string>

#include "base/qortypes.h"
#include "platform/com/pdispatch.h"
#include "platform/com/pstream.h"

struct PG_DC;
struct PG_Surface;
class CQorCtrl;

// Identities of the control.
constexpr CLSID CLSID_QorViewXCtrl = {0x865B2280, 0x2B71, 0x11D1,
                                      {0xBC, 0x01, 0x00, 0x60, 0x97, 0xAC, 0x38, 0x2A}};
constexpr CLSID CLSID_QorViewXPropPage = {0x865B2281, 0x2B71, 0x11D1,
                                          {0xBC, 0x01, 0x00, 0x60, 0x97, 0xAC, 0x38, 0x2A}};
constexpr IID DIID_DQorViewX = {0x865B227E, 0x2B71, 0x11D1,
                                {0xBC, 0x01, 0x00, 0x60, 0x97, 0xAC, 0x38, 0x2A}};
constexpr GUID LIBID_QORVIEWXLib = {0x865B227D, 0x2B71, 0x11D1,
                                    {0xBC, 0x01, 0x00, 0x60, 0x97, 0xAC, 0x38, 0x2A}};
constexpr const char16_t* kCtlProgId = u"QORVIEWX.QorViewXCtrl.1";
constexpr const char16_t* kCtlPropPageProgId = u"QORVIEWX.QorViewXPropPage.1";
// The misc status bits the control declares (activate when visible, set
// the client site first, inside-out, no linking inside, recompose on resize).
constexpr uint32_t kCtlMiscStatus = 0x20191;
// The property exchange version of persisted streams.
constexpr uint32_t kCtlPropVersion = 0x10000;

// Ambient properties a container may keep.
constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701, DISPID_AMBIENT_DISPLAYNAME = -702,
                 DISPID_AMBIENT_USERMODE = -709;

constexpr IID IID_IQorControlSite = {0x2C3E9A41, 0x7B10, 0x4E5C,
                                     {0x8D, 0x12, 0x5F, 0x61, 0x0A, 0x93, 0xB4, 0x01}};
constexpr IID IID_IQorControl = {0x2C3E9A42, 0x7B10, 0x4E5C,
                                 {0x8D, 0x12, 0x5F, 0x61, 0x0A, 0x93, 0xB4, 0x02}};

// The host's side of one embedded control.
struct IQorControlSite : IUnknown {
  static constexpr const IID& kIID = IID_IQorControlSite;
  static bool Matches(const IID& iid) { return iid == IID_IQorControlSite || IUnknown::Matches(iid); }
  // An ambient property (DISPID_AMBIENT_*): S_OK and the value, or
  // DISP_E_MEMBERNOTFOUND when the container keeps none (the control then
  // takes run mode, an empty name and white).
  virtual HRESULT GetAmbientProperty(DISPID id, VARIANT* value) = 0;
  // A modal dialog of the control starts (true) or ends: the container
  // keeps its own windows from taking input meanwhile.
  virtual void OnModalDialog(bool starting) = 0;
  // The data attribute of the page element that hosts the control: S_OK
  // and a new string, S_FALSE when there is none.
  virtual HRESULT GetObjectData(BSTR* data) = 0;
  // The web browser that shows the page (an automation object with the
  // members GetProperty(name) and PutProperty(name, value)), counted; null
  // and E_NOINTERFACE outside a browser.
  virtual HRESULT GetBrowser(IDispatch** browser) = 0;
  // The control's persisted state changed (the host may offer to save).
  virtual void OnModified() = 0;

 protected:
  ~IQorControlSite() = default;
};

// What a draw is for.
enum CtlDrawTarget { kCtlDrawScreen, kCtlDrawPrinter, kCtlDrawMetafile };

// The host's handle on the control beside scripting and persistence.
struct IQorControl : IUnknown {
  static constexpr const IID& kIID = IID_IQorControl;
  static bool Matches(const IID& iid) { return iid == IID_IQorControl || IUnknown::Matches(iid); }
  // Gives (or, with null, takes back) the site.
  virtual HRESULT SetClientSite(IQorControlSite* site) = 0;
  // Makes the control's window, a child of `parent` at rect (parent client
  // coordinates). E_FAIL when the window could not be made or the engine
  // cannot be reached (the error was reported as for SetClientSite).
  virtual HRESULT CreateControlWindow(uint32_t parent, const Rect& rect, uint32_t* window) = 0;
  // The control's window, 0 before CreateControlWindow or after Close.
  virtual uint32_t Window() = 0;
  // What the control's window shows: the pixels the engine drew into it,
  // with the engine's own windows inside it (its OpenGL view) composited at
  // their places. Our window system has no display of its own, so a host
  // that shows the control puts this picture on its screen. Owned by the
  // control and valid until the next call, a resize or Close; null before
  // the window exists, or when the engine could not be asked.
  virtual const PG_Surface* WindowPicture() = 0;
  // Draws the control into dc at bounds (the context's coordinates).
  virtual HRESULT Draw(PG_DC* dc, const Rect& bounds, CtlDrawTarget target) = 0;
  // The control's extent in pixels as the container placed it.
  virtual HRESULT SetExtent(int32_t width, int32_t height) = 0;
  // Keeps every event back (true) until thawed.
  virtual HRESULT FreezeEvents(bool freeze) = 0;
  // Destroys the window and closes the engine client.
  virtual HRESULT Close() = 0;

 protected:
  ~IQorControl() = default;
};

constexpr IID IID_IQorControlInfo = {0x2C3E9A44, 0x7B10, 0x4E5C,
                                     {0x8D, 0x12, 0x5F, 0x61, 0x0A, 0x93, 0xB4, 0x04}};

// What a container asks of the control before and while it embeds it: its
// property pages, its misc status, how it wants to be activated.
struct IQorControlInfo : IUnknown {
  static constexpr const IID& kIID = IID_IQorControlInfo;
  static bool Matches(const IID& iid) {
    return iid == IID_IQorControlInfo || IUnknown::Matches(iid);
  }
  // The class ids of the control's property pages, in the order a frame
  // shows them: *count of them, at most capacity into ids (ids may be null
  // with capacity 0 to ask for the count). S_OK, or S_FALSE when ids was
  // too small (*count still says how many there are).
  virtual HRESULT GetPropPageIDs(CLSID* ids, uint32_t capacity, uint32_t* count) = 0;
  // The misc status bits for a drawing aspect (kCtlAspectContent and the
  // others: the control has one set for all).
  virtual HRESULT GetMiscStatus(uint32_t aspect, uint32_t* status) = 0;
  // When an inactive control wants to become active under the pointer
  // (kCtlActivateOnDrag...).
  virtual uint32_t GetActivationPolicy() = 0;
  // How the control is activated and painted (kCtlFlagNoFlickerActivate...).
  virtual uint32_t GetControlFlags() = 0;

 protected:
  ~IQorControlInfo() = default;
};
constexpr uint32_t kCtlAspectContent = 1;
// Activation policies of an inactive control under the pointer: activate
// when the pointer enters it, deactivate when it leaves, activate when
// something is dragged over it.
constexpr uint32_t kCtlActivateOnEntry = 1, kCtlDeactivateOnLeave = 2, kCtlActivateOnDrag = 4;
// Control flags: in-place activation without a redraw.
constexpr uint32_t kCtlFlagNoFlickerActivate = 8;

// The persisted properties, in the order of their exchange.
struct CtlPersisted {
  std::u16string src, view, cmd;
  int16_t border = 0, tools = 1, hsVisible = 0, allowJumps = 1, resizeToFit = 1, preview = 1;
  double offsetX = 0, offsetY = 0, scale = 100, rotAngle = -1;
  int32_t events = 383;
  int16_t screenRes = 96;
  std::u16string currFile, currVp;
  int16_t useful = 0;
  std::u16string onload, fixed = u"No", mapping, halign, valign;
};
// _USEFUL when the saved view can be restored for printing.
constexpr int16_t kCtlUsefulView = 2006;

// The fit bits of MAPPING, HALIGN and VALIGN.
constexpr uint32_t kFitFit = 0x1, kFitFill = 0x2, kFitTop = 0x10, kFitMiddle = 0x20,
                   kFitBottom = 0x40, kFitLeft = 0x100, kFitCentre = 0x200, kFitRight = 0x400;

// What the shell uses of the control's windows, input and dialogs (other
// parts of the control). Null entries: the window's input and owner-drawn
// menus are left to the default window procedure; AboutBox shows nothing.
struct CtlShellServices {
  // Input and menu messages of the control's window; true when handled
  // (*result is then the answer).
  bool (*windowMessage)(CQorCtrl* ctrl, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        intptr_t* result) = nullptr;
  // The control's About dialog, run modally (the shell wraps it in the
  // container's modal state).
  void (*aboutDialog)(CQorCtrl* ctrl) = nullptr;
};

// The mouse, wheel, set-cursor and key messages of the control's window
// (ctlwinput.cpp), the windowMessage service every control gets.
bool CTL_WindowMessage(CQorCtrl* ctrl, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t* result);

// Reads the persisted properties of a binary stream, in exchange order.
// 0 when all were read; kErrEndOfData when the stream ended early (the
// fields read so far are kept); kErrBadFile when it holds something no
// control wrote (a wrong version, a string longer than any property): the
// fields read so far are kept. stock receives BackColor, BorderStyle and
// Enabled.
struct CtlStockProps {
  uint32_t backColor = 0xFFFFFF;
  int16_t borderStyle = 0;
  int16_t enabled = 1;
};
int CTL_ReadPropertyStream(IStream* stream, CtlStockProps* stock, CtlPersisted* props);
int CTL_WritePropertyStream(IStream* stream, const CtlStockProps& stock, const CtlPersisted& props);
// The same with a property bag: absent names keep their defaults.
void CTL_ReadPropertyBag(IPropertyBag* bag, CtlStockProps* stock, CtlPersisted* props);
HRESULT CTL_WritePropertyBag(IPropertyBag* bag, const CtlStockProps& stock, const CtlPersisted& props);

// The fit bits of MAPPING, HALIGN and VALIGN texts (compared ignoring
// case; any other non-empty word takes the middle or fit bit).
uint32_t CTL_FitFlags(const std::u16string& mapping, const std::u16string& halign,
                      const std::u16string& valign);

// A new control with its own engine client, as the class factory makes it,
// its event services those of the engine client (CTL_InstallEngineServices).
CQorCtrl* CTL_NewControl();
// The event services of the engine client's input, tip, menu, note and
// view-window commands.
void CTL_InstallEngineServices(CQorCtrl* ctrl);
// The dialogs (About, Preferences, Search, the info window), the cursor and
// the scripts' hooks for the dialogs and the tip mode (ctldlgservices.cpp);
// a host's own script hooks are kept.
void CTL_InstallDialogServices(CQorCtrl* ctrl);
