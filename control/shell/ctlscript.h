// ctlscript.h: the control's scripting interface, declared once.
//
// A web page or a host scripts the control by name through late binding:
// every member (its name, dispatch id, parameter and result types) is a row
// of one table, CQorCtrl::kDispTable, and the dispatcher of the automation
// layer (platform/com/pdispatch.h) converts the arguments and results. The
// rows are thin: each checks that the engine is reachable, checks its
// arguments, calls one operation of the engine facade (CEngineClient) and
// turns the answer into a script value.
//
// Conventions every member follows unless its comment says otherwise:
//   - Engine check first. Without a reachable engine the member raises
//     0x800A03E9 "Can not find or start QorView Server. Error " (the text
//     ends there: scripts that compare it expect no number). Getters that
//     read view state (OffsetX, OffsetY, ViewSize, PropertyChangeMode) and
//     the quiet members answer 0 or "" instead.
//   - Argument windows. A string outside its length window, or a number
//     outside its range, raises 0x800A017C "Invalid Propertyvalue" - but
//     not while the control replays its own persisted properties or applies
//     a URL fragment (m_busy): a page written for an older control must not
//     stop loading over one stale value. Then the member does nothing and
//     answers 0 or "". A few members raise even then (their comment says
//     "always").
//   - A member that raises leaves the control's state as it was.
//   - Engine failures give 0, "" or FALSE, never an error.
//   - Indexes are 0-based; the by-index members accept 0 up to and
//     including the cached count (fetched first when it is 0).
//
// The control shell (window, persistence, events) builds on this record:
// it installs CtlScriptHooks to repaint, to fire PropertyChanged and to
// accept dropped files, and reads m_modified to know that its persisted
// properties changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/shell/ctlevents.h"
#include "control/shell/ctlshell.h"
#include "control/client/engconnection.h"
#include "platform/com/pconnpt.h"
#include "platform/com/pdispatch.h"

// Errors the scripting members raise (the help context is the string's
// number in the control's string table).
constexpr SCODE kCtlErrNoEngine = static_cast<SCODE>(0x800A03E9);    // string 205
constexpr SCODE kCtlErrBadValue = static_cast<SCODE>(0x800A017C);    // string 206
constexpr SCODE kCtlErrNoFirst = static_cast<SCODE>(0x800A0005);     // string 211
constexpr SCODE kCtlErrNoMemory = static_cast<SCODE>(0x800A0007);    // string 209
constexpr SCODE kCtlErrOpen = static_cast<SCODE>(0x800A004B);        // strings 204, 228, 338
constexpr SCODE kCtlErrCmdLine = static_cast<SCODE>(0x800A03EA);     // string 212
constexpr SCODE kCtlErrMenuCreated = static_cast<SCODE>(0x800A03EB); // string 213
constexpr SCODE kCtlErrMenuFailed = static_cast<SCODE>(0x800A03EC);  // string 214
constexpr SCODE kCtlErrViewOpen = static_cast<SCODE>(0x800A03ED);    // string 229
constexpr SCODE kCtlErrNoTool = static_cast<SCODE>(0x800A03EE);      // string 230

// The texts of the control's string table that scripts see.
const char16_t* CTL_String(uint32_t id);

// The redlining file of an exported drawing: the path without the file
// name's extension, then "_rl.qvd" (the whole path when it has none).
std::u16string CTL_RedliningNameOf(const std::u16string& path);
// The filter of the redlining import chooser.
constexpr char16_t kCtlRedliningFilter[] = u"Redlining files|*_rl.qor;*_rl.qvd||";

// What the scripting members ask of the control shell. Each may be null;
// PropertyChanged, FileChanged and WebCGMEvent are then fired as events
// of the control.
struct CtlScriptHooks {
  void* context = nullptr;
  void (*invalidate)(void* context) = nullptr;        // repaint the control
  void (*propertyChanged)(void* context) = nullptr;   // fire PropertyChanged
  void (*acceptDrops)(void* context, bool accept) = nullptr;
  void (*tipMode)(void* context, int32_t state) = nullptr;  // the object tip's mode
  // fire FileChanged with the document's file name
  void (*fileChanged)(void* context, const char16_t* fileName) = nullptr;
  // build the automatic print menu (the engine's "create_weqt_menu")
  void (*printMenu)(void* context) = nullptr;
  // fire WebCGMEvent with a DOM event object
  void (*webcgmEvent)(void* context, IDispatch* event) = nullptr;
  // The control's dialogs: Preferences; Search (a confirmed search
  // highlights its result); the export of redlining (true with the two
  // names chosen); a file chooser (true with a path; the filter in the
  // "Text Files (*.txt)|*.txt|" form).
  void (*editPreferences)(void* context) = nullptr;
  void (*searchDialog)(void* context) = nullptr;
  bool (*exportRedliningDialog)(void* context, std::u16string* drawing,
                                std::u16string* redlining) = nullptr;
  bool (*chooseFile)(void* context, bool save, const char16_t* filter, const char16_t* defaultExt,
                     std::u16string* path) = nullptr;
};

// One item of the script's context menu.
struct CContextMenuItem {
  std::u16string title;
  uint8_t enabled;
};

// The indexes of CQorCtrl::m_cachedCounts.
enum : int {
  kCtlCountViewPorts = 0,
  kCtlCountViewPortCursor = 1,
  kCtlCountObjects = 2,
  kCtlCountObjects3 = 3,
  kCtlCountLayers = 4,
};

class WebCGMMetafile;

// The scripted object. It does not own the engine facade (the shell does).
// Besides its members it offers the connection point of its events.
class CQorCtrl
    : public COM_DispatchObject<CQorCtrl, IDispatch, IConnectionPointContainer, IQorControl,
                                IQorControlInfo, IPersistPropertyBag, IPersistStreamInit,
                                IObjectSafety> {
 public:
  static const COM_DispTable kDispTable;
  explicit CQorCtrl(CEngineClient* engine);

  // IConnectionPointContainer: the event interface's point.
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override;

  // The shell (ctlshell.h, ctlshell.cpp, ctlpersist.cpp).
  HRESULT SetClientSite(IQorControlSite* site) override;
  HRESULT CreateControlWindow(uint32_t parent, const Rect& rect, uint32_t* window) override;
  uint32_t Window() override { return m_window; }
  const PG_Surface* WindowPicture() override;
  HRESULT Draw(PG_DC* dc, const Rect& bounds, CtlDrawTarget target) override;
  HRESULT SetExtent(int32_t width, int32_t height) override;
  HRESULT FreezeEvents(bool freeze) override;
  HRESULT Close() override;
  // IQorControlInfo (ctlshell.cpp).
  HRESULT GetPropPageIDs(CLSID* ids, uint32_t capacity, uint32_t* count) override;
  HRESULT GetMiscStatus(uint32_t aspect, uint32_t* status) override;
  uint32_t GetActivationPolicy() override;
  uint32_t GetControlFlags() override;
  HRESULT GetClassID(CLSID* out) override;
  HRESULT IsDirty() override { return m_modified ? S_OK : S_FALSE; }
  HRESULT InitNew() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, bool clearDirty) override;
  HRESULT Load(IPropertyBag* bag, void* errorLog) override;
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) override;
  HRESULT GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported,
                                    uint32_t* enabled) override;
  HRESULT SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t options) override;

  // ---- document sources, opening and links (ctlsource.cpp) ----
  //
  // A document reaches the control as a name (a script argument, SRC, a
  // dropped file, an object's link); the engine opens only local files.
  // These turn names into local files (relative names placed in the folder
  // of the current source, remote ones downloaded into the user's cache
  // with the URL's extension), open them, and follow links.

  // The host is never a sandboxed browser process here: false.
  bool IsProtectedMode() const { return false; }
  // Resolves and, for a remote name, downloads it. Both outs (either may
  // be null) are cleared first; an empty name succeeds with empty outs.
  bool FetchSource(const char16_t* name, std::u16string* source, std::u16string* localPath);
  // Gives a fetched file the URL's extension (the engine knows files by
  // it): a copy under that extension, or a fresh download when localFile
  // does not exist.
  bool DownloadToFile(const std::u16string& url, std::u16string* localFile);
  // FetchSource into m_source and m_localPath (unchanged on failure).
  bool LoadSource(const char16_t* name);
  // Tells the engine, for the opens that follow, which files of its machine
  // a document from `source` may name: only inside m_sourceRoot when the
  // host set one, none for a source from the network, else the person's own.
  void SetReferenceRuleFor(std::u16string_view source);
  // Whether a script may name this path for the engine to read or write
  // (redlining files): anywhere, unless the host confines the control to
  // m_sourceRoot; then only inside it (a file that does not exist yet by
  // its folder).
  bool MayNamePath(std::u16string_view path) const;
  // Whether the system gives the URL's extension a drawing media type.
  bool IsDrawingMimeType(const std::u16string& url) const;
  // Opens m_localPath with m_viewPort or a pending fragment (the shell's
  // open). Errors are raised as script errors unless m_busy.
  bool OpenCurrentDocument(bool fileChanged);
  // The print menu, FileChanged and PropertyChanged, then the load
  // notification.
  void OnFileChanged(const std::u16string& fileName);
  // The last component of a path, cut at its last '#'.
  static std::u16string FileNameOf(std::u16string_view path);
  // The save chooser for exporting the redlining, proposing the current
  // document's file name: true with the chosen path and the redlining
  // name that goes with it (CTL_RedliningNameOf).
  bool ChooseRedliningExport(std::u16string* path, std::u16string* redliningName);
  // Gives the engine the key its redlining store files the document under.
  bool SendDocumentUrl();
  // Takes the fragment the browser handed over (m_fragmentProperty).
  bool TakeFragmentProperty(std::u16string* url, std::u16string* fragment);
  // Whether two texts name one document ("file:///" and fragments ignored;
  // a pure fragment names the current one).
  static bool IsSameDocument(const char16_t* a, const char16_t* b);
  // Whether a link names a document other than the current one.
  bool IsOtherDocument(const char16_t* link) const;
  // Follows an object's link: drawings open in the control, other links go
  // to the host's browser, or (outside one) http and https URLs to the
  // desktop's opener. Nothing else is opened and nothing is executed.
  bool FollowLink(const char16_t* link);
  // Calls a function of the page's script (m_browser's Document.script).
  bool CallPageScript(const char16_t* name);
  // The DOM's load listeners, else the page's ONLOAD function.
  void RunOnload();
  // The scripted open of Qor3OpenFile, OpenFile, FileName, ViewPort and
  // the DOM's src: the argument is a name with an optional fragment.
  bool OpenScripted(std::u16string_view argument, bool scriptedOpen);
  // The global view is redrawn, then PropertyChanged.
  void NotifyPropertyChanged();

  CEngineClient* m_engine;
  CtlScriptHooks m_hooks;
  CtlEventServices m_services;

  // The scripting state.
  std::u16string m_source;      // the document's source as the script gave it
  std::u16string m_localPath;   // the file the engine opened, with its fragment
  std::u16string m_viewPort = u"$EXTENT";
  uint8_t m_documentOpen = 0;
  std::u16string m_homeFile, m_homeSource, m_homeView;
  uint8_t m_homeSet = 0;
  int32_t m_cachedCounts[5] = {};
  uint8_t m_hsVisible = 0, m_allowJumps = 1;
  double m_viewSize = 0;
  double m_rotAngle = 0;
  int32_t m_objectTipState = 0;
  uint8_t m_dropAccepted = 0, m_autostartAnimations = 1;
  uint8_t m_busy = 0;            // replaying persisted properties or a fragment
  bool m_modified = false;       // a persisted property changed

  // Document sources.
  // The folder a host confines the control's documents to (the web host:
  // its server's folder; empty: none). A name outside it is not opened,
  // nothing is downloaded, and the files a document names are read only
  // inside it.
  std::u16string m_sourceRoot;
  std::u16string m_pendingFragment;   // a fragment to apply at the next open
  uint8_t m_viewGiven = 0;            // the view port came from a property
  int32_t m_fitFlags = 0;             // a zoom target of the persisted properties
  std::u16string m_fragmentProperty;  // the browser's "_webCGMFragmentURL"
  // The host's browser (a counted reference): LocationURL, Navigate and
  // Document.script by name. Null outside a browser.
  IDispatch* m_browser = nullptr;
  uint8_t m_inBrowser = 0;
  // The control is UI active: a click in its window inside a browser made
  // it the page's active object (it keeps the keyboard and its menus).
  uint8_t m_uiActive = 0;
  std::u16string m_onload;            // the page's ONLOAD function
  WebCGMMetafile* m_domRoot = nullptr;  // made by getWebCGMDocument
  uint8_t m_defaultPrevented = 0;     // a DOM listener cancelled the default
  uint8_t m_windowCreated = 1;        // the shell clears it until its window exists
  uint8_t m_animationsPending = 0;    // onload animations wait for the window

  // The events (ctlevents.h).
  COM_EventSource m_events{kIID_DQorViewXEvents};
  uint32_t m_eventMask = kCtlDefaultEventMask;
  uint32_t m_savedEventMask = kCtlDefaultEventMask;  // as ConfigEvents gave it
  CHitState m_lastHit;
  Point m_leftDownPoint{}, m_rightDownPoint{};
  int16_t m_cursorId = 0;        // over the view: 9000-9008, 0 none
  int16_t m_menuItemCount = 0;   // items of the script's context menu

  // The shell's state.
  CEngineClient m_ownEngine;     // the engine client of a control the factory made
  CtlShellServices m_shell;
  IQorControlSite* m_site = nullptr;  // counted
  uint32_t m_window = 0;
  PG_Surface* m_pixels = nullptr;   // the window's, shared with the engine
  PG_Surface* m_picture = nullptr;  // the pixels with the engine's windows inside
  Rect m_extent{};               // as the container placed the control
  std::u16string m_displayName;  // shown in design mode
  std::u16string m_lastCommand;
  uint8_t m_resizeToFit = 1, m_preview = 1;
  int16_t m_screenDpi = 96;
  Rect m_clientRect{};           // (0, 0, height, width) as given to the engine
  uint8_t m_firstPaint = 1, m_connected = 0;
  uint8_t m_metafileDraw = 0, m_metafileSeen = 0, m_refitPending = 0;
  uint8_t m_propertiesPending = 0, m_protectedMode = 0;
  CtlStockProps m_stock;
  CtlPersisted m_props;

  // Every member to its default (also a reset's work).
  void InitDefaults();
  // Opens the engine client unless connected; reports failures as the
  // stock Error event. True when the control may talk to the engine.
  bool EnsureConnection();
  // Loaded properties go to the engine (once connected).
  void ApplyPersistedProperties();
  // The cached view state from the engine client, before a save.
  void RefreshCachedState();
  // Reports an error outside a script call: the stock Error event, then a
  // message box unless a handler cancelled it.
  void FireError(SCODE scode, const std::u16string& description, uint32_t helpContext);
  // Shows the About box modally.
  void AboutBox();
  // The window's side.
  int OnCreate();
  void OnSize(int32_t width, int32_t height);
  // A mouse button went down in the control's window (before the input
  // itself is handled).
  void OnMouseActivate();
  void OnDestroy();
  // Hands the engine new window pixels of width x height (kept when the
  // size is the one it has). False when they could not be made or given.
  bool HandOverPixels(int32_t width, int32_t height);
  void ReleasePixels();
  // Printing and pictures: the engine's recording of the view played into dc.
  void DrawOffscreen(PG_DC* dc, const Rect& bounds);
  // A reset: the document closes and every member takes its default.
  void OnResetState();
  // The ambient run mode (true when the container says nothing).
  bool AmbientUserMode();

  // Fires event id with the arguments (declaration order) when the mask
  // has maskBit; the arguments are cleared either way. True when fired.
  bool FireEvent(DISPID id, uint32_t maskBit, VARIANT* args, uint32_t count);
  // The event mask as a script or the persisted EVENTS gives it.
  void ConfigEvents(int32_t events);
  // Freezing keeps every event back; thawing restores the configured mask.
  void OnFreezeEvents(bool freeze);
  // FileChanged, or the hook in its place when one is installed.
  void FireFileChanged(const std::u16string& fileName);
  // WebCGMEvent with a DOM event object, when the mask has 0x80.
  void FireWebCGMEvent(IDispatch* event);
  void FireViewWindowChanged(int window, int action);
  // A stock mouse event: button, shift state and the point in pixels.
  void FireStockMouse(DISPID id, uint32_t maskBit, int button, int shift, Point at);

  // The sequences shared with the input of the control's own window. The
  // value is the one that came with the event.
  void Leave(int32_t value, const EventRecord& event);
  void Enter(const CHitState& hit, const EventRecord& event);
  // Button 1 or 2 went down on the object; link is the link to follow.
  void Press(int button, const CHitState& hit, const std::u16string& link);
  // Hands a DOM event to the DOM root when a listener wants its type; 1
  // when none does.
  int DispatchDomEvent(uint32_t type, const char16_t* targetId, const EventRecord& event,
                       Point at);
  // Message 0x2006 of the engine.
  void OnEngineNotify(uint32_t code, int32_t value);
  // The control's window input (ctlwinput.cpp). The modifier bits of an
  // input record for the key flags of a mouse message (Alt as it is now).
  static uint32_t ModifierBits(uintptr_t keyFlags);
  // Inside the client rectangle (before the window exists, the extent less
  // its border) deflated by 2 pixels: input elsewhere is not sent.
  bool IsPointInView(Point at) const;
  Point m_lastMovePoint{-1, -1};  // the last move sent to the engine
  // Chooses m_cursorId for the view (and sets it at once with setNow).
  void UpdateCursor(const EventRecord& event, uint32_t tool, int32_t value, bool setNow);

  // The script's context menu: items numbered from 1 by scripts; created
  // (handed to the engine client) by CreateContextMenu.
  // m_menuItemCount follows their number.
  std::vector<CContextMenuItem> m_menuItems;
  uint8_t m_scriptMenu = 0;
  // The automatic print menu of a document with several pages: in use,
  // the file it was built for, and whether its texts are English (else
  // German, as the pages' names are).
  uint8_t m_printMenu = 0, m_printMenuEnglish = 0;
  std::u16string m_printMenuFile;

  // The context menu (ctlctxmenu.cpp). Empties it without telling the engine.
  void ResetContextMenu();
  // Takes the menu back from the engine client and empties it.
  void DisposeContextMenu();
  // Appends an item; the print menu is disposed first unless keepPrintMenu.
  // The item's number (from 1), 0 when memory ran out (the menu disposed).
  int16_t AddMenuItem(const std::u16string& title, bool enabled, bool keepPrintMenu);
  // Hands the items to the engine client as the menu of the view: kNoErr,
  // kErrMemory, or kErrRefused when the engine did not take them (the menu
  // disposed).
  int CreateContextMenu();
  // Makes the print menu for the current document when it has view ports
  // and no script menu stands; whether the print menu is in use.
  bool BuildPrintMenu();
  // An item of the menu was chosen: with the print menu, print all pages or
  // show the chosen page; else ContextMenuItemHit(item, title).
  void OnMenuItemChosen(int16_t item, const std::u16string& title);

 protected:
  ~CQorCtrl() override;

 private:
  void FireObjectEvents(int button, const CHitState& hit, const std::u16string& file,
                        const std::u16string& view);
  void FireLeftEvents(const CHitState& old);
  void LeftButtonDown(int32_t value, const EventRecord& event, Point at);
};

// True when the control has an engine and it is connected.
bool CTL_EngineReachable(const CQorCtrl* ctrl);
// The engine check of every member: raises 0x800A03E9 without a reachable
// engine.
void CTL_CheckEngine(const CQorCtrl* ctrl);
// The same for the members that stay silent while m_busy is set: false
// (do nothing) when busy and no engine.
bool CTL_CheckEngineUnlessBusy(const CQorCtrl* ctrl);
// An argument check: true when ok; else raises 0x800A017C, or, while busy
// and not `always`, returns false (the member does nothing).
bool CTL_CheckArgument(const CQorCtrl* ctrl, bool ok, bool always = false);

// One line per member of the table, in table order: "dispid kind name
// (params) -> result" with the automation type names (I2, I4, R8, BSTR,
// BOOL, and OLE_COLOR for the unsigned colour words). The tests compare it with the
// listing made from the interface's documentation.
std::string CTL_ListMembers(const COM_DispTable& table);
