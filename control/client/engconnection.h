// engconnection.h: the viewer control's connection to the engine program.
//
// Each control owns one EngConnection. Opening it finds the running engine
// of the user's session (its channel socket in the run folder) or starts the
// engine program (QorEngine73 beside the control library, or the program
// that $QOR_ENGINE names) hidden and without arguments, sends the connect
// request, compares the answer with the shared handshake value (the control
// leaves an engine that answers anything else, ending only its own
// connection; a busy answer is asked again), maps the channel memory and
// opens its mutex, and fetches the engine's viewer preferences, whose tool
// words become the connection's defaults. Closing sends the disconnect
// request, which closes the control's document; the engine keeps running
// for the other controls. Only EngShutdownEngine ends the engine, and only
// when no other control is connected to it.
//
// The engine is trusted only as far as the transport allows: its socket
// lives in the user's private run folder and must belong to the same user.
//
// A connection is used from one thread (the control's window thread).
// Several connections, in one process or many, may share one engine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "control/client/enguistate.h"
#include "platform/channel/pchannel.h"
#include "qor_common/wire/osengwire.h"

struct PCH_Client;

// A notification of the engine for the control: an EngNotify code and a value.
using EngNotifyProc = void (*)(void* context, uint32_t code, int32_t value);

// The text style of a printed header or footer.
struct EngPrintTextStyle {
  char16_t face[64];
  int16_t size, style, alignment;
  int16_t flags;  // 0x100 once set with target bit 0x100
};

// What the control keeps for its next print (the engine's print settings
// record, EngFillPrintSettings).
struct EngPrintState {
  char16_t headerText[256], footerText[256];
  EngPrintTextStyle headerStyle, footerStyle;
  float topMargin, bottomMargin, topGap, bottomGap;
  float scale;             // percent; 100 at the start
  uint32_t onlyVisible;    // 0 or 1
  uint32_t splitPages;     // 0 or 1
  int32_t orientation;     // 1 portrait (the start), 2 landscape
};

// Calls of the commands into the control's windows (the tip, the global
// view), which the control shell installs; null: nothing to do.
using EngWindowHook = void (*)(void* context);

struct EngConnection {
  int16_t connected;            // 1 after a good handshake
  Rect clientRect;              // the control's client area, header words 4-16
  uint32_t docWindow;           // the engine's document window; 0 = none
  uint32_t activeTool;          // 0x100 added while redlining; default 1 (pan)
  uint32_t toolsA, toolsB;      // configured tool words
  uint32_t currentA, currentB;  // as the engine last reported them
  uint32_t toolOptions;         // default 0x81000000
  uint32_t viewOptions;         // header word 68
  uint16_t showFlags;           // 2 hotspots, 4 objects
  uint8_t toolbarByte;          // default 1
  uint8_t linkByte;             // default 1
  uint8_t propertyChangeMode;   // default 0
  float rotation;
  float viewX, viewY, viewScale;  // cached by method 3
  float drawingWidth, drawingHeight;  // cached by method 5
  EngPrefsRecord prefs;         // the last answer to method 84
  std::u16string currentDocument, homeFile, homeView;
  // What the engine said is wrong with the file the last open could not
  // open ("cut short at byte 150 [kErrEndOfData -14]"); empty when it
  // opened, or the engine did not say.
  std::u16string openFailure;
  // What the engine said of a file it opened but not whole (one cut short),
  // for the host to show beside the drawing; empty for a whole file.
  std::u16string openNote;
  EngPrintState print;
  EngWindowHook resetTip;        // the view commands hide the tip first
  EngWindowHook invalidateGlobalView;  // after a highlight
  void* hookContext;
  uint32_t controlWindow;       // the control's window id
  int32_t enginePid;
  PCH_Client* client;           // the channel socket
  bool replyTaken;              // the last request's reply was read
  bool hitTaken;                // and its hit record (the side reply)
  // The hit record that came with the last notification naming an object,
  // until read.
  std::vector<uint8_t> notifiedHit;
  uint8_t* channel;             // the mapped channel memory
  EngNotifyProc notify;         // null: notifications are posted to the window
  void* notifyContext;
  int32_t busyWaitMs;           // EngSend's wait for a busy engine; kEngBusyWaitMs
  EngUiState ui;                // the tip, note, menu items, magnifier and global view
  // Where the engine's own windows lay in the control's window when its
  // picture was last made (EngCompositeEngineWindows): input there is
  // theirs, elsewhere the control window's.
  std::vector<Rect> engineWindows;
};

// Statuses of EngOpenConnection. kEngStillBusy: the engine answered busy
// (another control's long request) for longer than kEngBusyWaitMs.
// kEngTooManyControls: every one of the engine's kEngMaxControls places is
// held by a control with documents open (or a request under way), and none
// is given up for a newcomer.
constexpr int kEngNotFound = -16, kEngNoChannel = -50, kEngHandshakeMismatch = -1,
              kEngNoWindow = -69, kEngPrefsRefused = -72, kEngStillBusy = -74,
              kEngTooManyControls = kErrOpenTooMany;
constexpr int kEngMaxControls = PCH_MAX_CONNECTIONS;

// How long a request that must not fail spuriously waits out the busy
// answers of an engine working for another control (EngSend).
constexpr int32_t kEngBusyWaitMs = 60000;

// The engine program's path (UTF-8, absolute): $QOR_ENGINE when set (a
// relative path is taken from the current folder), else "QorEngine73" in the
// folder of the control's module. False when that is no executable file.
bool EngFindEngineExe(std::string* path);
// For hosts run from a build folder before anything is installed: when no
// engine is named or found, $QOR_ENGINE becomes `path` (the engine of the
// build tree the host was built in) if that is a program.
void EngUseBuildTreeEngine(const char* path);

// Finds or starts the engine and sends the connect request. Returns its
// result (the handshake value from a good engine), 0 when no engine could be
// found or started, kEngTooManyControls when the engine had no place for
// the control.
int32_t EngConnect(EngConnection* conn);

// Opens a connection for the control window. 0 and *out, or a status above
// (nothing is left allocated on failure).
int EngOpenConnection(uint32_t controlWindow, EngConnection** out);

// Unmaps the channel memory, sends the disconnect request with a header,
// and frees the connection. Null is ignored.
void EngCloseConnection(EngConnection* conn);

// Sends the shut-down request (no record, no busy wait) to conn's engine,
// or to the running engine, found afresh, when conn is null. A connection
// whose engine has gone ends nothing (false): a later engine is not its. The engine closes itself when no
// other control is connected; otherwise it closes the asking connection
// and its documents and goes on. False when no engine runs (or it did not
// take the request).
bool EngShutdownEngine(EngConnection* conn);

// A new control window id for hosts that have no window of their own
// (tools, tests): unique in the user's session.
uint32_t EngNewControlWindow();

// Where the connection's notifications go: to proc, or with null proc as
// message 0x2006 posted to the control window.
void EngSetNotifyProc(EngConnection* conn, EngNotifyProc proc, void* context);

// Hands on the notifications that have arrived, in order. Returns how many,
// or kErrEndOfData when the engine has gone.
int EngPumpNotifications(EngConnection* conn);

// Method 84: fetches the preferences into conn->prefs. False when the
// engine refused or answered another control's record.
bool EngFetchPreferences(EngConnection* conn);

// Method 58 with the tool words, the selected tool and the options; the
// reply's current tool words are kept. Returns the engine's current word 1,
// 0 without a reply, or the negative result.
int32_t EngCmd_ConfigTools(EngConnection* conn, uint32_t word1, uint32_t word2,
                           uint32_t selectedTool, uint32_t options);

// The facade a control holds.
class CEngineClient {
 public:
  ~CEngineClient() { Close(); }
  // 0 when already open; else EngOpenConnection's status.
  int Open(uint32_t controlWindow);
  // Closes the document (request 3) when one is current, then the connection.
  void Close();
  // Ends the engine; the connection test fails from then on.
  void ShutDown();
  // Open, not shut down, and the engine still answers on its socket.
  bool IsConnected() const;
  EngConnection* Connection() const { return conn_; }
  // Method 52 with the scripted-open byte and the rule for the files the
  // document may name, then the link (EngCmd_OpenLink).
  int32_t OpenFile(const char16_t* link);
  void SetScriptedOpen(bool scripted) { scripted_ = scripted; }
  // The rule the next opens' documents are read under (EngRefRule) and,
  // for kEngRefsUnderRoot, the folder.
  void SetReferenceRule(int32_t rule, const std::u16string& root) {
    refRule_ = rule;
    refRoot_ = root;
  }
  // Whether configured tool word 1 has any of the bits.
  bool HasTool(uint32_t bits) const { return conn_ && (conn_->toolsA & bits); }

  // The engine commands: each forwards to the command function of the same
  // name with the prefix EngCmd_ (engcmds.h, which callers include) on this
  // client's connection, and returns its result unchanged. The commands
  // marked "direct" there are called on the connection record alone.
#define ENG_FACADE(Name)                                   \
  template <class... Args>                                 \
  auto Name(Args&&... args) {                              \
    return EngCmd_##Name(conn_, std::forward<Args>(args)...); \
  }
  ENG_FACADE(UpdateView)
  ENG_FACADE(ViewUpdate)
  ENG_FACADE(ShowObjects)
  ENG_FACADE(SetLinkFollowing)
  ENG_FACADE(SetRotAngle)
  ENG_FACADE(GetRotAngle)
  ENG_FACADE(SetViewOffset)
  ENG_FACADE(GetViewOffset)
  ENG_FACADE(GetViewSize)
  ENG_FACADE(GetExtent)
  ENG_FACADE(SetZoomRange)
  ENG_FACADE(CmdLine)
  ENG_FACADE(CopyView)
  ENG_FACADE(ConfigPrinting)
  ENG_FACADE(SetPrintStrings)
  ENG_FACADE(SetPrintStringStyle)
  ENG_FACADE(DoPrint)
  ENG_FACADE(PopupMenu)
  ENG_FACADE(CloseFile)
  ENG_FACADE(SetHome)
  ENG_FACADE(SetHomeLink)
  ENG_FACADE(SetViewerOptions)
  ENG_FACADE(GetViewerOptions)
  ENG_FACADE(SetPassword)
  ENG_FACADE(SetDocumentUrl)
  ENG_FACADE(GetMetafileDescription)
  ENG_FACADE(GetMetafileID)
  ENG_FACADE(ZoomToTarget)
  ENG_FACADE(SetView)
  ENG_FACADE(GetObjectExtent)
  ENG_FACADE(GetObjectTip)
  ENG_FACADE(SetObjectTip)
  ENG_FACADE(HighlightObject)
  ENG_FACADE(GetRootObject)
  ENG_FACADE(GetFirstChild)
  ENG_FACADE(GetNextSibling)
  ENG_FACADE(GetPreviousSibling)
  ENG_FACADE(GetParent)
  ENG_FACADE(GetObjectID)
  ENG_FACADE(GetObjectName)
  ENG_FACADE(GetObjectLayerName)
  ENG_FACADE(GetChildCount)
  ENG_FACADE(GetAttrCount)
  ENG_FACADE(GetAttrByIndex)
  ENG_FACADE(GetAttrType)
  ENG_FACADE(GetAttrValueLength)
  ENG_FACADE(GetAttrValue)
  ENG_FACADE(GetStringAttrValue)
  ENG_FACADE(GetIntegerAttrValue)
  ENG_FACADE(GetFloatAttrValue)
  ENG_FACADE(SetIntegerAttrValue)
  ENG_FACADE(SetFloatAttrValue)
  ENG_FACADE(SetStringAttrValue)
  ENG_FACADE(SetGrAttribute)
  ENG_FACADE(CountLinks)
  ENG_FACADE(GetLinkByIndex)
  ENG_FACADE(ChooseLink)
  ENG_FACADE(GetObjectCount)
  ENG_FACADE(GetAllObjectCount)
  ENG_FACADE(GetObjectIDByIndex)
  ENG_FACADE(GetObjectNameByIndex)
  ENG_FACADE(GetAllObjectIDByIndex)
  ENG_FACADE(GetAllObjectNameByIndex)
  ENG_FACADE(CreateText)
  ENG_FACADE(DeleteObjectById)
  ENG_FACADE(GetObjectFlags)
  ENG_FACADE(GetObjectType)
  ENG_FACADE(GetLayerCount)
  ENG_FACADE(GetLayerName)
  ENG_FACADE(GetLayerVisibility)
  ENG_FACADE(SetLayerVisibility)
  ENG_FACADE(GetViewPortCount)
  ENG_FACADE(GetViewPortName)
  ENG_FACADE(StartRedlining)
  ENG_FACADE(StopRedlining)
  ENG_FACADE(ExportRedlining)
  ENG_FACADE(ImportRedlining)
  ENG_FACADE(HideRedlining)
  ENG_FACADE(DeleteAllRedlining)
  ENG_FACADE(SetPreference)
  ENG_FACADE(GetPreference)
  ENG_FACADE(SetValue)
  ENG_FACADE(GetValue)
  ENG_FACADE(StartOnloadAnimations)
  ENG_FACADE(StartAnimation)
  ENG_FACADE(StopAnimations)
  ENG_FACADE(ConvertAnimationMetadata)
  ENG_FACADE(ConvertTranslationMetadata)
  ENG_FACADE(HasAnimations)
  ENG_FACADE(GetAnimationFlags)
  ENG_FACADE(GetAnimationObjectID)
  ENG_FACADE(GetAnimationSequenceName)
  ENG_FACADE(CountObjectAnimations)
  ENG_FACADE(GetObjectAnimationFlags)
  ENG_FACADE(GetObjectAnimationSequenceName)
  ENG_FACADE(HighlightCallout)
  ENG_FACADE(GetCallout)
  ENG_FACADE(GetCalloutLabel)
  ENG_FACADE(GetCalloutTargetCount)
  ENG_FACADE(GetCalloutTarget)
  ENG_FACADE(GetObjectCalloutCount)
  ENG_FACADE(GetObjectCallout)
  ENG_FACADE(GetCalloutByAttribute)
  ENG_FACADE(GetAppStructureById)
  ENG_FACADE(NodeName)
  ENG_FACADE(NodeValueLength)
  ENG_FACADE(NodeValue)
  ENG_FACADE(SetNodeValue)
  ENG_FACADE(NodeType)
  ENG_FACADE(ParentNode)
  ENG_FACADE(FirstChild)
  ENG_FACADE(LastChild)
  ENG_FACADE(PreviousSibling)
  ENG_FACADE(NextSibling)
  ENG_FACADE(HasChildNodes)
  ENG_FACADE(HasAttributes)
  ENG_FACADE(NamespaceURI)
  ENG_FACADE(Prefix)
  ENG_FACADE(LocalName)
  ENG_FACADE(GetAttributeNS)
  ENG_FACADE(SetAttributeNS)
  ENG_FACADE(NameCount)
  ENG_FACADE(LinkuriCount)
  ENG_FACADE(AttributeCount)
  ENG_FACADE(AttributeItem)
  ENG_FACADE(ChildNodes)
  ENG_FACADE(GetElementsByTagNameNS)
  ENG_FACADE(GetAppStructureAttr)
  ENG_FACADE(GetAppStructuresByName)
  ENG_FACADE(SetAppStructureAttr)
  ENG_FACADE(RemoveAppStructureAttr)
  ENG_FACADE(SetStyleProperty)
  ENG_FACADE(GetStyleProperty)
  ENG_FACADE(ApplyCompanionFile)
  ENG_FACADE(Highlight)
  ENG_FACADE(SetPictureVisibility)
  ENG_FACADE(SetPictureStyleProperty)
  ENG_FACADE(GetPictureId)
  ENG_FACADE(GetPictureStyleProperty)
  ENG_FACADE(GoHome)
  ENG_FACADE(RefreshView)
  ENG_FACADE(ConfigTools2)
  ENG_FACADE(SetActiveTool)
  // Input, tips, notes, menus (enginput.h, engui.h), the magnifier and the
  // global view (engviewwin.h).
  ENG_FACADE(HandleInput)
  ENG_FACADE(ReadHit)
  ENG_FACADE(ShowObjectTip)
  ENG_FACADE(SetHighlight)
  ENG_FACADE(SetTipMode)
  ENG_FACADE(SetTipColors)
  ENG_FACADE(GetTipColors)
  ENG_FACADE(SetTipStyle)
  ENG_FACADE(HideTip)
  ENG_FACADE(ResetTip)
  ENG_FACADE(StoreNote)
  ENG_FACADE(SetContextMenuItems)
  ENG_FACADE(SetContextMenuItemStates)
  ENG_FACADE(DisposeContextMenuItems)
  ENG_FACADE(ShowContextMenu)
  ENG_FACADE(ShowToolMenu)
  ENG_FACADE(ConfigMagnifier)
  ENG_FACADE(OpenMagnifier)
  ENG_FACADE(ToggleMagnifier)
  ENG_FACADE(CloseMagnifier)
  ENG_FACADE(SetMagnifierScale)
  ENG_FACADE(GetMagnifierScale)
  ENG_FACADE(ConfigGlobalView)
  ENG_FACADE(OpenGlobalView)
  ENG_FACADE(ToggleGlobalView)
  ENG_FACADE(CloseGlobalView)
  ENG_FACADE(LayoutViewWindows)
  ENG_FACADE(InvalidateViewWindows)
#undef ENG_FACADE

 private:
  EngConnection* conn_ = nullptr;
  bool open_ = false;
  bool scripted_ = false;
  int32_t refRule_ = 0;  // kEngRefsLocal
  std::u16string refRoot_;
};

// ---- tools -------------------------------------------------------------------------------

// Tool codes (the active tool word) of the engine's tool bar.
constexpr uint32_t kToolPan = 1, kToolZoomIn = 2, kToolZoomOut = 4, kToolDrawElement = 512,
                   kToolAddAnnotation = 1024, kToolDeleteAnnotation = 2048,
                   kToolExportRedlining = 4096, kToolImportRedlining = 8192,
                   kToolCircle = 0x40000, kToolRectangle = 0x80000, kToolLine = 0x100000,
                   kTool3DRotate = 0x1000000, kToolRedliningOn = 0x100;

// Configures the tool bar from two tool sets (low bits shown, bits 16 higher
// menu-only), a mode word (0: no tools; bit 0x20000000: every shown tool
// goes to the menu only), the selected tool and the top and right flags;
// stores the words, the options and the active tool and sends them (method
// 58, then request 0xF009).
void EngCmd_ConfigTools2(EngConnection* conn, uint32_t mode, uint32_t set1, uint32_t set2,
                         uint32_t selectedTool, bool top, bool right);

// Makes `tool` the active tool when the configured words offer it, else the
// first offered tool; nothing changes (and nothing is sent) when the tool
// options are 0 or no tool is offered. Redlining (bit 0x100 of the active
// tool) stays as it was. Sends request 0xF009 on a change.
void EngCmd_SetActiveTool(EngConnection* conn, uint32_t tool);

// ---- commands of the connection ------------------------------------------------------------

// Stores a new control window (the control's window was made again).
void EngSetControlWindow(EngConnection* conn, uint32_t window);
// Which files of the engine's machine a document may name, as method 52
// gives the rule to the engine (field C; the folder of kEngRefsUnderRoot in
// field A): anywhere a local document could (the person's own), only inside
// a folder (a web page's documents: the server's), none (a document that
// came from the network).
enum EngRefRule : int32_t { kEngRefsLocal = 0, kEngRefsUnderRoot = 1, kEngRefsNone = 2 };
// Method 52: whether the next open comes from a script, and the rule for
// the files its document names.
void EngCmd_SetScriptedOpen(EngConnection* conn, bool scripted, int32_t refRule = kEngRefsLocal,
                            const char16_t* refRoot = nullptr);
// Method 2 with the link in fields A and R; remembers it as the current
// document (and as the home file the first time). After a reply it
// refreshes the cached view (methods 3 and 5) and the preferences, keeping
// the viewer options. Returns the send result; -100 without a connection or
// text.
int32_t EngCmd_OpenLink(EngConnection* conn, const char16_t* link);
// Opens the home file, starts the on-load animations (method 65) and, unless
// they are off, method 66 with empty names and time 0.
void EngCmd_GoHome(EngConnection* conn);
// Request 0xF001 with a header.
void EngCmd_RefreshView(EngConnection* conn);
// Method 56 once for each of the ten preference keys of conn->prefs; 0, or
// the first failed send's result.
int32_t EngSendPreferences(EngConnection* conn);
