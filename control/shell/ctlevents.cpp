// ctlevents.cpp: the event mask, the event sequences and the handler of the
// engine's notifications.
#include "control/shell/ctlevents.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "control/shell/ctldom.h"
#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/client/engui.h"
#include "control/client/engutils.h"

// Turns the engine's mouse notifications into calls on the host's event sink, DOM dispatches and
// service calls. OnEngineNotify reads the mouse position, asks readHit what lies under it and
// passes the answer to Enter, Leave or Press, which raise the object events through FireEvent,
// where the mask is checked and the arguments are cleared. The sequences share m_lastHit and the
// two press points. A press must store its point and its object before the release arrives,
// because the release finds its click target from them.
CHitState CTL_HitFromInfo(const EngHitInfo& info) {
  CHitState h;
  h.id = info.id;
  h.name = info.name;
  h.linkCount = info.linkCount;
  h.infoFlags = info.infoFlags;
  h.point = {static_cast<int32_t>(info.x), static_cast<int32_t>(info.y)};
  return h;
}

// strtod does the reading, so "12.9" gives 12, "-3.7" gives -3 and "1e3" gives 1000. "12A" stops
// at the A and gives 0, as does an empty id.
int32_t CTL_NumericId(const std::u16string& id) {
  std::string narrow;
  for (char16_t c : id) {
    // Narrowing would drop the high byte and could make a digit of another character: U+0131 would
    // become 0x31, which is "1".
    if (c >= 0x80) return 0;
    narrow.push_back(static_cast<char>(c));
  }
  const char* begin = narrow.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // Only a text that is a number as a whole names an id; "A12" is a name.
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // strtod also accepts "inf" and "nan", and turns "1e999" into infinity. The isfinite test gives
  // 0 for these instead of a clamped number.
  if (end == begin || !end || *end || !std::isfinite(v)) return 0;
  // The limits are tested before the cast because converting a double outside the int32 range is
  // undefined. 3000000000 gives 2147483647.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::trunc(v));
}

namespace {

// Keeps the low 16 bits only, so 40000 would arrive as -25536.
VARIANT I2(int v) {
  VARIANT x;
  COM_VariantInit(&x);
  x.vt = VT_I2;
  x.iVal = static_cast<int16_t>(v);
  return x;
}
VARIANT Str(std::u16string_view s) { return COM_VariantString(s); }

// Whether a notification value is exactly that answer.
bool IsOn(int32_t value, uint32_t answer) { return static_cast<uint32_t>(value) == answer; }

void Clear(VARIANT* args, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) COM_VariantClear(&args[i]);
}

}  // namespace

// ---- the connection point ------------------------------------------------------

HRESULT CQorCtrl::FindConnectionPoint(const IID& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An unknown interface id leaves *out null. On success the caller owns the reference added
  // below.
  if (!(iid == kIID_DQorViewXEvents)) return CONNECT_E_NOCONNECTION;
  *out = m_events.Point();
  (*out)->AddRef();
  return S_OK;
}

// ---- firing -----------------------------------------------------------------------------------

bool CQorCtrl::FireEvent(DISPID id, uint32_t maskBit, VARIANT* args, uint32_t count) {
  // Frozen events have a mask of 0, so no bit can match and nothing is fired.
  const bool allowed = (m_eventMask & maskBit) != 0;
  if (allowed) {
    // A sink may reach the control again and drop the host's last
    // reference: keep the control alive until the fire is over.
    AddRef();
    m_events.Fire(id, args, count);
    // This may be the last reference, so the lines after it use only the arguments and a local, no
    // member of the control.
    Release();
  }
  // The arguments are cleared whether or not the event was fired. Callers hand them over and must
  // not clear or reuse them.
  Clear(args, count);
  // Tells whether the mask let the event through, not whether a sink was there to hear it.
  return allowed;
}

void CQorCtrl::ConfigEvents(int32_t events) {
  // The saved mask is the value as given, while the active one may gain bits: 0x2001 is saved
  // unchanged, but m_eventMask becomes 0x3801.
  m_savedEventMask = static_cast<uint32_t>(events);
  m_eventMask = m_savedEventMask;
  // A script that handles input itself needs the presses and releases.
  if (m_eventMask & kCtlMaskScriptInput) m_eventMask |= kCtlMaskMouseDown | kCtlMaskMouseUp;
}

// There is no nesting count: after several freezes one thaw is enough, and freezing twice loses
// nothing because the saved mask is left alone.
void CQorCtrl::OnFreezeEvents(bool freeze) {
  // Thawing puts back the mask as ConfigEvents was given it.
  m_eventMask = freeze ? 0 : m_savedEventMask;
}

void CQorCtrl::NotifyPropertyChanged() {
  EngConnection* conn = m_engine ? m_engine->Connection() : nullptr;
  if (conn && conn->invalidateGlobalView) conn->invalidateGlobalView(conn->hookContext);
  // The hook takes the place of the sink event and is called whatever the event mask says.
  if (m_hooks.propertyChanged)
    m_hooks.propertyChanged(m_hooks.context);
  else
    FireEvent(kCtlEventPropertyChanged, kCtlMaskPropertyChanged, nullptr, 0);
}

void CQorCtrl::FireFileChanged(const std::u16string& fileName) {
  // With a hook set, neither the sink nor the event mask plays a part.
  if (m_hooks.fileChanged) {
    m_hooks.fileChanged(m_hooks.context, fileName.c_str());
    return;
  }
  VARIANT args[] = {Str(fileName)};
  FireEvent(kCtlEventFileChanged, kCtlMaskFileChanged, args, 1);
}

void CQorCtrl::FireWebCGMEvent(IDispatch* event) {
  // Tested ahead of the hook, so unlike the file-changed hook this one does not hear an event that
  // the mask blocks.
  if (!(m_eventMask & kCtlMaskWebCGMEvent)) return;
  if (m_hooks.webcgmEvent) {
    m_hooks.webcgmEvent(m_hooks.context, event);
    return;
  }
  // The variant holds a reference of its own, which FireEvent drops when it clears the arguments.
  // The caller's reference is untouched.
  VARIANT args[] = {COM_VariantDispatch(event)};
  FireEvent(kCtlEventWebCGMEvent, kCtlMaskWebCGMEvent, args, 1);
}

void CQorCtrl::FireViewWindowChanged(int window, int action) {
  VARIANT args[] = {I2(window), I2(action)};
  FireEvent(kCtlEventViewWindowChanged, kCtlMaskViewWindowChanged, args, 2);
}

void CQorCtrl::FireStockMouse(DISPID id, uint32_t maskBit, int button, int shift, Point at) {
  // The stock mouse events carry the position in pixels as OLE_XPOS_PIXELS
  // and OLE_YPOS_PIXELS, 32-bit integers.
  VARIANT args[] = {I2(button), I2(shift), COM_VariantI4(at.x), COM_VariantI4(at.y)};
  FireEvent(id, maskBit, args, 4);
}

// ---- the shared sequences ---------------------------------------------------------------------

int CQorCtrl::DispatchDomEvent(uint32_t type, const char16_t* targetId, const EventRecord& event,
                               Point at) {
  // A domDispatch service replaces the DOM completely. Without a domListenerMask beside it, nobody
  // counts as listening and it is not called.
  if (m_services.domDispatch) {
    if (!m_services.domListenerMask || !(m_services.domListenerMask(this) & type)) return 1;
    return m_services.domDispatch(this, type, targetId, event, at);
  }
  if (!m_domRoot || !DOM_HasListeners(m_domRoot, type)) return 1;
  // The last name is the fallback: a type added without a branch here would be dispatched as
  // "mouseout".
  const char16_t* name = type == kDomEventClick       ? u"click"
                         : type == kDomEventMouseDown ? u"mousedown"
                         : type == kDomEventMouseUp   ? u"mouseup"
                         : type == kDomEventMouseOver ? u"mouseover"
                                                      : u"mouseout";
  const DomEventData data{static_cast<int32_t>(event.what), static_cast<float>(at.x),
                          static_cast<float>(at.y), event.modifiers};
  DOM_DispatchEvent(m_domRoot, name, targetId ? targetId : u"", &data);
  // 0 means that m_defaultPrevented is set after the dispatch. 1 is also the answer when nobody
  // listens.
  return m_defaultPrevented ? 0 : 1;
}

void CQorCtrl::FireObjectEvents(int button, const CHitState& hit, const std::u16string& file,
                                const std::u16string& view) {
  // One hit can raise up to three events, in the order hotspot, callout, object: flags 0x81 raise
  // all three, flags 0 only ObjectHit. Each event builds its own arguments because FireEvent
  // clears them.
  if (hit.infoFlags & kHitHotspot) {
    VARIANT args[] = {I2(button), COM_VariantI4(CTL_NumericId(hit.id)), Str(hit.name), Str(file),
                      Str(view)};
    FireEvent(kCtlEventHsHit, kCtlMaskHsHit, args, 5);
  }
  if (hit.infoFlags & kHitCallout) {
    VARIANT args[] = {I2(button), Str(hit.id)};
    FireEvent(kCtlEventCalloutHit, kCtlMaskCalloutHit, args, 2);
  }
  VARIANT args[] = {I2(button), Str(hit.id)};
  FireEvent(kCtlEventObjectHit, kCtlMaskObjectHit, args, 2);
}

void CQorCtrl::FireLeftEvents(const CHitState& old) {
  // The events say the object was left: button 0 and empty arguments, but
  // only for the kinds of events the object raised.
  CHitState left;
  // With only the flags copied, leaving a hotspot raises HsHit with button 0, id 0 (the number of
  // an empty text) and empty strings.
  left.infoFlags = old.infoFlags;
  FireObjectEvents(0, left, u"", u"");
}

void CQorCtrl::Leave(int32_t value, const EventRecord& event) {
  // Further moves over empty space end here, so an object is reported as left only once.
  if (m_lastHit.Empty()) return;
  FireLeftEvents(m_lastHit);
  // The copy keeps the id text valid during the dispatch, even if a listener causes m_lastHit to
  // change.
  const CHitState old = m_lastHit;
  DispatchDomEvent(kDomEventMouseOut, old.id.c_str(), event, old.point);
  m_lastHit = CHitState{};
  // Over a tool-bar button the tip shows the button's text: keep it.
  if (!(value & 0xFF0000) && m_services.hideTip) m_services.hideTip(this);
}

void CQorCtrl::Enter(const CHitState& hit, const EventRecord& event) {
  // Same compares id and name only. Moves within one object end here, and m_lastHit keeps the
  // point stored when it was entered or pressed.
  if (!m_lastHit.Empty() && hit.Same(m_lastHit)) return;
  if (!m_lastHit.Empty()) FireLeftEvents(m_lastHit);
  FireObjectEvents(0, hit, u"", u"");
  DispatchDomEvent(kDomEventMouseOver, hit.id.c_str(), event, hit.point);
  // Stored after the events, so a handler that calls back into the control still finds the
  // previous object in m_lastHit.
  m_lastHit = hit;
  if (m_services.showObjectTip)
    m_services.showObjectTip(this, hit.id.c_str(), {event.whereH, event.whereV});
}

void CQorCtrl::Press(int button, const CHitState& hit, const std::u16string& link) {
  std::u16string file, view;
  // Only a left press reports a link. For "a.cgm#x" the file is "a.cgm"; without a "#" the whole
  // link is the file.
  if (button == 1 && !link.empty()) {
    // The link's file part and its view port, in this order.
    file = link.substr(0, link.find(u'#'));
    // Cut so that a parsed part fits its buffer with the terminating null. The file part above
    // comes from the uncut link. If parsing fails, the view stays empty.
    std::u16string text = link.substr(0, kEngFieldUnits - 1);
    char16_t object[kEngFieldUnits], viewName[kEngFieldUnits];
    if (EngParseViewLink(text.c_str(), object, viewName)) view = viewName;
  }
  FireObjectEvents(button, hit, file, view);
}

// ---- notifications ----------------------------------------------------------------------------

namespace {

bool ReadHit(CQorCtrl* c, int32_t value, EngHitInfo* hit, std::u16string* link, bool follow) {
  // Cleared first, so that a failed read or a missing service cannot leave an old link to be
  // followed.
  if (link) link->clear();
  return c->m_services.readHit && c->m_services.readHit(c, value, hit, link, follow);
}

// Takes the engine's answer for a tool-bar action.
void Consume(CQorCtrl* c, int32_t value) { ReadHit(c, value, nullptr, nullptr, true); }

void SetActiveTool(CQorCtrl* c, uint32_t tool) {
  if (c->m_engine) c->m_engine->SetActiveTool(tool);
}

}  // namespace

void CQorCtrl::LeftButtonDown(int32_t value, const EventRecord& event, Point at) {
  // Only a press on an object stores its point below. After any other press, a release away from
  // 0,0 does not take m_lastHit as its click target.
  m_leftDownPoint = {0, 0};
  // The action bits are tested in this order and the first match wins. Whole codes are compared
  // only after them; 10 (0xA) contains none of the tested bits.
  if (value & 0x4000) {
    Consume(this, value);
    if (m_services.showDialog) m_services.showDialog(this, kCtlDialogPreferences);
    if (m_engine) m_engine->RefreshView();
  } else if (value & 0x20) {
    if (m_engine) m_engine->GoHome();
    // The home path, source and view port are put in place before anyone is told, so a handler
    // that asks the control already gets the home document.
    m_localPath = m_homeFile;
    m_source = m_homeSource;
    m_viewPort = m_homeView;
    const std::u16string name = FileNameOf(m_homeFile);
    // The service replaces both events. Without it, FileChanged comes before PropertyChanged.
    if (m_services.homeFileChanged) {
      m_services.homeFileChanged(this, name.c_str());
    } else {
      FireFileChanged(name);
      NotifyPropertyChanged();
    }
  } else if (value & 0x10) {
    Consume(this, value);
    if (m_engine) m_engine->DoPrint(-1, -1, -1, -1.0f);
  } else if (value & 0x40) {
    Consume(this, value);
    if (m_services.toggleViewWindow) m_services.toggleViewWindow(this, kCtlMagnifier);
  } else if (value & 0x80) {
    Consume(this, value);
    if (m_services.toggleViewWindow) m_services.toggleViewWindow(this, kCtlGlobalView);
  } else if (value & 0x20000) {
    Consume(this, value);
    if (m_services.showDialog) m_services.showDialog(this, kCtlDialogSearch);
  } else if (value & 0x10000) {
    Consume(this, value);
    if (m_services.showDialog) m_services.showDialog(this, kCtlDialogInfo);
  } else if (value & 0x1000) {
    Consume(this, value);
    SetActiveTool(this, 0x1000);
  } else if (value & 0x2000) {
    Consume(this, value);
    SetActiveTool(this, 0x2000);
  } else if (value == 10) {
    EngConnection* conn = m_engine ? m_engine->Connection() : nullptr;
    // ReadHit stands first in the condition, so the engine's answer is read even when the
    // annotation tool is not active.
    if (ReadHit(this, value, nullptr, nullptr, false) && conn &&
        (conn->activeTool & kToolAddAnnotation) && m_services.openNewNote)
      m_services.openNewNote(this, at);
  } else {
    EngHitInfo info{};
    std::u16string link;
    if (ReadHit(this, value, &info, &link, true) && IsOn(value, kEngHitObject)) {
      const CHitState hit = CTL_HitFromInfo(info);
      Press(1, hit, link);
      // Storing the press point lets a release at the same point send its DOM click to this
      // object.
      m_leftDownPoint = at;
      DispatchDomEvent(kDomEventMouseDown, hit.id.c_str(), event, hit.point);
      if (!link.empty()) {
        if (m_services.followLink) m_services.followLink(this, link.c_str());
        else FollowLink(link.c_str());
      }
      // The handlers and the link have run by now. hit is a local copy, so its texts are intact
      // whatever they did to m_lastHit.
      m_lastHit = hit;
    }
  }
  // Reached from every branch, so presses on the tool bar raise the stock event too.
  FireStockMouse(kCtlEventMouseDown, kCtlMaskMouseDown, 1, 0, at);
}

void CQorCtrl::OnEngineNotify(uint32_t code, int32_t value) {
  EngConnection* conn = m_engine ? m_engine->Connection() : nullptr;
  Point at{};
  // The notification carries only a code and a value, so the position is where the mouse is now,
  // at handling time.
  OS_GetMousePos(&at, conn ? conn->docWindow : 0);
  auto eventOf = [&](uint32_t kind) {
    EventRecord e = EVT_MakeEvent(kind);
    e.when = EVT_TickCount();
    e.whereH = at.x;
    e.whereV = at.y;
    // Because of this 0, DOM listeners see no modifier keys in events that come from
    // notifications.
    e.modifiers = 0;
    return e;
  };
  switch (code) {
    case EngNotifyMagnifierChanged:
      FireViewWindowChanged(kCtlMagnifier, value);
      break;
    case EngNotifyGlobalViewChanged:
      // 15 asks for a redraw of the global view, not an event.
      if (value == 15) {
        if (m_services.drawGlobalView) m_services.drawGlobalView(this);
      } else {
        FireViewWindowChanged(kCtlGlobalView, value);
      }
      break;
    case EngNotifyMouseOver: {
      const EventRecord event = eventOf(EVT_MOUSE_MOVED);
      EngHitInfo info{};
      if (ReadHit(this, value, &info, nullptr, false) && IsOn(value, kEngHitObject))
        Enter(CTL_HitFromInfo(info), event);
      else
        Leave(value, event);
      // The redlining flag is removed because UpdateCursor compares the tool as a whole value. The
      // false means that the cursor is only recorded, not set.
      UpdateCursor(event, conn ? conn->activeTool & ~kToolRedliningOn : 0, value, false);
      FireStockMouse(kCtlEventMouseMove, kCtlMaskMouseMove, 0, 0, at);
      break;
    }
    case EngNotifyLeftButtonDown:
      // Bit 0x100 is removed for the exact comparisons: 0x10A becomes 0xA, the 10 that
      // LeftButtonDown tests for.
      LeftButtonDown(value & ~0x100, eventOf(EVT_MOUSE_MOVED), at);
      break;
    case EngNotifyLeftButtonUp: {
      const EventRecord event = eventOf(EVT_MOUSE_UP);
      EngHitInfo info{};
      const bool got = ReadHit(this, value, &info, nullptr, false);
      // Pressed and released at 40,60, the click goes to the object in m_lastHit. Released at
      // 41,60, it goes to the object under the release, or to no target if there is none.
      if (at.x == m_leftDownPoint.x && at.y == m_leftDownPoint.y) {
        DispatchDomEvent(kDomEventClick, m_lastHit.id.c_str(), event, m_lastHit.point);
      } else {
        const CHitState hit = got ? CTL_HitFromInfo(info) : CHitState{};
        DispatchDomEvent(kDomEventClick, hit.Empty() ? nullptr : hit.id.c_str(), event, hit.point);
      }
      FireStockMouse(kCtlEventMouseUp, kCtlMaskMouseUp, 1, 0, at);
      break;
    }
    case EngNotifyRightButtonDown: {
      const EventRecord event = eventOf(EVT_RIGHT_MOUSE_DOWN);
      const int32_t v = value & ~0x100;
      m_rightDownPoint = {0, 0};
      EngHitInfo info{};
      if (ReadHit(this, v, &info, nullptr, false) && IsOn(v, kEngHitObject)) {
        const CHitState hit = CTL_HitFromInfo(info);
        Press(2, hit, u"");
        m_rightDownPoint = at;
        DispatchDomEvent(kDomEventMouseDown, hit.id.c_str(), event, hit.point);
        m_lastHit = hit;
      }
      FireStockMouse(kCtlEventMouseDown, kCtlMaskMouseDown, 2, 0, at);
      break;
    }
    case EngNotifyRightButtonUp: {
      const EventRecord event = eventOf(EVT_RIGHT_MOUSE_DOWN);
      // While the script has menu items, a right release opens the menu and sends no DOM click.
      if (m_menuItemCount > 0) {
        const int16_t item =
            m_services.showContextMenu ? m_services.showContextMenu(this, at)
            : m_engine ? m_engine->ShowContextMenu(static_cast<float>(at.x), static_cast<float>(at.y))
                       : 0;
        // A number the menu cannot have given is dropped: no script is
        // running to take an error here.
        if (item >= 1 && item <= m_menuItemCount)
          OnMenuItemChosen(item, static_cast<size_t>(item) <= m_menuItems.size()
                                     ? m_menuItems[item - 1].title
                                     : std::u16string());
      } else if (at.x == m_rightDownPoint.x && at.y == m_rightDownPoint.y) {
        DispatchDomEvent(kDomEventClick, m_lastHit.id.c_str(), event, m_lastHit.point);
      } else {
        // Unlike the left button, a right release away from its press point looks for no object
        // and sends the click without a target.
        DispatchDomEvent(kDomEventClick, nullptr, event, at);
      }
      FireStockMouse(kCtlEventMouseUp, kCtlMaskMouseUp, 2, 0, at);
      break;
    }
    case EngNotifyDoubleClick: {
      const EventRecord event = eventOf(EVT_DOUBLE_CLICK);
      if (m_services.openNoteAt) m_services.openNoteAt(this, at);
      if (at.x == m_leftDownPoint.x && at.y == m_leftDownPoint.y)
        DispatchDomEvent(kDomEventClick, m_lastHit.id.c_str(), event, m_lastHit.point);
      break;
    }
    case EngNotifyToolPopup: {
      // x is the low and y the high 16 bits, both signed: 0xFFF60014 gives x 20 and y -10.
      const Point p{static_cast<int16_t>(value & 0xFFFF), static_cast<int16_t>((value >> 16) & 0xFFFF)};
      const uint32_t tool = m_services.showToolMenu ? m_services.showToolMenu(this, p) : 0;
      // 0 means that nothing was chosen, and the active tool stays.
      if (tool) SetActiveTool(this, tool);
      break;
    }
    default:
      break;
  }
}

void CQorCtrl::UpdateCursor(const EventRecord& event, uint32_t tool, int32_t value, bool setNow) {
  EngConnection* conn = m_engine ? m_engine->Connection() : nullptr;
  int16_t cursor = 0;
  if (!conn || !conn->docWindow) {
    cursor = kCtlCursorNoDocument;
  } else if (value & 0xFF0000) {
    if (m_services.showToolTip)
      m_services.showToolTip(this, static_cast<uint32_t>(value), {event.whereH, event.whereV});
    cursor = kCtlCursorArrow;
  } else if (IsOn(value, kEngHitObject)) {
    cursor = kCtlCursorArrow;
  } else if (IsOn(value, kEngHitNote)) {
    // Tested as a bit here, whereas the switch below needs the tool value to match exactly.
    cursor = (tool & kToolDeleteAnnotation) ? kCtlCursorDeleteNote : kCtlCursorArrow;
  } else {
    if (m_services.hideTip) m_services.hideTip(this);
    const bool shift = (OS_GetModifiers() & EVT_MOD_SHIFT) != 0;
    switch (tool) {
      case kToolPan: cursor = kCtlCursorPan; break;
      // Shift swaps the two zoom cursors.
      case kToolZoomIn: cursor = shift ? kCtlCursorZoomOut : kCtlCursorZoomIn; break;
      case kToolZoomOut: cursor = shift ? kCtlCursorZoomIn : kCtlCursorZoomOut; break;
      case kToolDrawElement: cursor = kCtlCursorDraw; break;
      case kToolAddAnnotation: cursor = kCtlCursorAnnotate; break;
      case kToolDeleteAnnotation: cursor = kCtlCursorArrow; break;
      default: cursor = 0; break;
    }
  }
  // Recorded even when it is 0 or setNow is false. Only the next line makes a cursor current, and
  // 0 leaves the present one in place.
  m_cursorId = cursor;
  if (setNow && cursor != 0 && conn && m_services.setCursor) m_services.setCursor(this, cursor);
}
