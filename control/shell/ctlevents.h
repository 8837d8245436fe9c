// ctlevents.h: the control's events, and the engine's notifications that
// become them.
//
// A host hears what happens in the view through the control's event
// interface: it advises a sink (a dispatch object) on the control's
// connection point for kIID_DQorViewXEvents, and each event is a call of
// the sink's member of that dispatch id, synchronously, on the control's
// thread; the sink may call the control again from inside the event.
//
// Every event passes the event mask first (m_eventMask, ConfigEvents):
// a host that asked for no mouse moves pays nothing for them. Freezing
// events (a container that is not ready, a modal state) sets the mask to 0
// and thawing puts back the mask ConfigEvents gave.
//
// Events come by two roads that end in the same sequences: the engine's
// notifications (message 0x2006 with a code and a value, posted when the
// engine handles the mouse in its own view window: 3D, or 2D drawn with
// OpenGL) and the input in the control's own window. The sequences keep
// the object last under the mouse (m_lastHit): entering another object
// first says the old one was left (with empty arguments: scripts clear
// their highlight on that), a press replaces it, and a release compares
// its point with the press point to find the target of the DOM click.
//
// What the sequences ask of other parts of the control (reading the hit,
// tips, menus, dialogs, link following, the DOM's listeners) goes through
// CtlEventServices; a service left null is taken as "not available here":
// no hit, nothing shown, nobody listening.
#pragma once

#include <cstdint>
#include <string>

#include "qor_common/wire/osengcodes.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/osshell/osevents.h"
#include "control/shell/ctldom.h"
#include "control/client/enginput.h"
#include "platform/com/pcomtypes.h"

class CQorCtrl;

// The event interface of the control.
constexpr IID kIID_DQorViewXEvents = {0x865B227F, 0x2B71, 0x11D1,
                                      {0xBC, 0x01, 0x00, 0x60, 0x97, 0xAC, 0x38, 0x2A}};

// Dispatch ids of the events.
constexpr DISPID kCtlEventHsHit = 1, kCtlEventFileChanged = 2, kCtlEventContextMenuItemHit = 3,
                 kCtlEventPropertyChanged = 4, kCtlEventInitFinished = 5, kCtlEventObjectHit = 6,
                 kCtlEventViewWindowChanged = 7, kCtlEventWebCGMEvent = 8,
                 kCtlEventCalloutHit = 9, kCtlEventMouseMove = -606, kCtlEventMouseDown = -605,
                 kCtlEventMouseUp = -607, kCtlEventKeyDown = -602, kCtlEventKeyPress = -603,
                 kCtlEventKeyUp = -604, kCtlEventError = -608;

// Bits of the event mask.
constexpr uint32_t kCtlMaskHsHit = 0x1, kCtlMaskFileChanged = 0x2, kCtlMaskMenuItemHit = 0x4,
                   kCtlMaskPropertyChanged = 0x8, kCtlMaskInitFinished = 0x10,
                   kCtlMaskObjectHit = 0x20, kCtlMaskViewWindowChanged = 0x40,
                   kCtlMaskWebCGMEvent = 0x80, kCtlMaskCalloutHit = 0x100,
                   kCtlMaskMouseMove = 0x400, kCtlMaskMouseDown = 0x800, kCtlMaskMouseUp = 0x1000,
                   // The script handles key and button presses itself: they are
                   // not sent to the engine, and it needs the stock down and up.
                   kCtlMaskScriptInput = 0x2000;
constexpr uint32_t kCtlDefaultEventMask = 383;   // everything but WebCGMEvent
constexpr int32_t kCtlMaxEventMask = 15871;      // the largest mask a page may persist

// The notification codes are EngNotify (osengcodes.h).
// What lies under the mouse: kEngHitObject, kEngHitNote (enginput.h).

// The DOM event types (kDomEvent*) are the DOM's (ctldom.h).

// Cursors of the view (resource ids); 0 is none.
constexpr int16_t kCtlCursorArrow = 9000, kCtlCursorPan = 9001, kCtlCursorZoomIn = 9002,
                  kCtlCursorZoomOut = 9003, kCtlCursorNoDocument = 9005,
                  kCtlCursorAnnotate = 9006, kCtlCursorDeleteNote = 9007,
                  kCtlCursorDraw = 9008;

// What the control remembers of an object under the mouse. Empty when both
// texts are.
struct CHitState {
  std::u16string id, name;
  int32_t linkCount = 0;
  uint32_t infoFlags = 0;  // 0x1 hotspot, 0x80 callout (or inside one)
  Point point{};           // where the engine reported it
  bool Empty() const { return id.empty() && name.empty(); }
  bool Same(const CHitState& o) const { return id == o.id && name == o.name; }
};
constexpr uint32_t kHitHotspot = 0x1, kHitCallout = 0x80;
CHitState CTL_HitFromInfo(const EngHitInfo& info);

// The dialogs the engine's tool bar asks for.
enum CtlDialog { kCtlDialogPreferences, kCtlDialogSearch, kCtlDialogInfo };
// The view windows.
enum CtlViewWindow { kCtlMagnifier = 1, kCtlGlobalView = 2 };

// What the event sequences use of the rest of the control. Every entry may
// be null (see the header's comment for what that means).
struct CtlEventServices {
  // Reads what the engine reported for a notification value into hit
  // (may be null) and, when follow is set, the link to follow into link
  // (may be null). The input layer's CEngineClient::ReadHit.
  bool (*readHit)(CQorCtrl* ctrl, int32_t value, EngHitInfo* hit, std::u16string* link,
                  bool follow) = nullptr;
  void (*showObjectTip)(CQorCtrl* ctrl, const char16_t* objectId, Point at) = nullptr;
  void (*hideTip)(CQorCtrl* ctrl) = nullptr;
  // The tip text of a tool-bar button (code in bits 16-23 of a value), shown
  // at the point.
  void (*showToolTip)(CQorCtrl* ctrl, uint32_t value, Point at) = nullptr;
  // The script's context menu at the point: the item chosen (1-based) or 0.
  int16_t (*showContextMenu)(CQorCtrl* ctrl, Point at) = nullptr;
  // The tool menu at the point: the tool chosen or 0.
  uint32_t (*showToolMenu)(CQorCtrl* ctrl, Point at) = nullptr;
  void (*menuItemChosen)(CQorCtrl* ctrl, int16_t item) = nullptr;
  void (*showDialog)(CQorCtrl* ctrl, CtlDialog which) = nullptr;
  void (*toggleViewWindow)(CQorCtrl* ctrl, CtlViewWindow which) = nullptr;
  void (*drawGlobalView)(CQorCtrl* ctrl) = nullptr;
  // A new redlining note of the user at the point; the note under the
  // point opened for editing.
  void (*openNewNote)(CQorCtrl* ctrl, Point at) = nullptr;
  void (*openNoteAt)(CQorCtrl* ctrl, Point at) = nullptr;
  void (*followLink)(CQorCtrl* ctrl, const char16_t* link) = nullptr;
  // The file-changed sequence of the document sources after going home.
  void (*homeFileChanged)(CQorCtrl* ctrl, const char16_t* name) = nullptr;
  // In place of the WebCGM DOM's listeners (tests, hosts without the
  // DOM): the mask of the types listened to and the dispatch.
  uint32_t (*domListenerMask)(CQorCtrl* ctrl) = nullptr;
  int (*domDispatch)(CQorCtrl* ctrl, uint32_t type, const char16_t* targetId,
                     const EventRecord& event, Point at) = nullptr;
  // Makes the loaded cursor of the id current.
  void (*setCursor)(CQorCtrl* ctrl, int16_t cursorId) = nullptr;
};

// lRefID of an object id text: the text read as a real number and cut
// toward zero; 0 when it is no number.
int32_t CTL_NumericId(const std::u16string& id);
