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

#include "control/engconnection.h"
#include "platform/com/pdispatch.h"

// Errors the scripting members raise (the help context is the string's
// number in the control's string table).
constexpr SCODE kCtlErrNoEngine = static_cast<SCODE>(0x800A03E9);    // string 205
constexpr SCODE kCtlErrBadValue = static_cast<SCODE>(0x800A017C);    // string 206
constexpr SCODE kCtlErrNoFirst = static_cast<SCODE>(0x800A0005);     // string 211
constexpr SCODE kCtlErrNoMemory = static_cast<SCODE>(0x800A0007);    // string 209

// The texts of the control's string table that scripts see.
const char16_t* CTL_String(uint32_t id);

// What the scripting members ask of the control shell. Each may be null.
struct CtlScriptHooks {
  void* context = nullptr;
  void (*invalidate)(void* context) = nullptr;        // repaint the control
  void (*propertyChanged)(void* context) = nullptr;   // fire PropertyChanged
  void (*acceptDrops)(void* context, bool accept) = nullptr;
  void (*tipMode)(void* context, int32_t state) = nullptr;  // the object tip's mode
  // fire FileChanged with the document's file name
  void (*fileChanged)(void* context, const char16_t* fileName) = nullptr;
};

// The indexes of CQorCtrl::m_cachedCounts.
enum : int {
  kCtlCountViewPorts = 0,
  kCtlCountViewPortCursor = 1,
  kCtlCountObjects = 2,
  kCtlCountObjects3 = 3,
  kCtlCountLayers = 4,
};

// The scripted object. It does not own the engine facade (the shell does).
class CQorCtrl : public COM_DispatchObject<CQorCtrl> {
 public:
  static const COM_DispTable kDispTable;
  explicit CQorCtrl(CEngineClient* engine) : m_engine(engine) {}

  CEngineClient* m_engine;
  CtlScriptHooks m_hooks;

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
  uint32_t m_eventMask = 0;      // set by ConfigEvents
  bool m_modified = false;       // a persisted property changed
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
