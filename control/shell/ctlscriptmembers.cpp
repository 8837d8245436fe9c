// ctlscriptmembers.cpp: the scripting interface's properties and document
// methods, and the member table that publishes them.
//
// Each property has a get (and put) row and, for scripts written for hosts
// without property syntax, get/set method rows of their own dispatch ids
// that call the same function.
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "control/shell/ctldom.h"
#include "control/shell/ctlmembers.h"
#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/client/engutils.h"
#include "engine/links/fragment/linkfragment.h"
#include "platform/window/pwindow.h"

namespace {

// A view value the engine keeps as it is.
constexpr float kKeep = -1e31f;
// Engine scale units per percent of view size.
constexpr double kScalePerPercent = 2.8346457 / 100.0;
// Names and expressions cross the interface in at most this many units.
constexpr size_t kShortText = 63;

// The view owns nothing and lasts only as long as the argument. Callers that hand the engine a
// terminated string copy it into a u16string first.
std::u16string_view Str(const VARIANT& v) { return COM_StringView(v.bstrVal); }
// Cuts text at 63 units: a 70-unit name comes back as its first 63, a 63-unit one whole. Used for
// object, layer and view names, while data strings and links are returned at full length.
std::u16string Short(std::u16string s) {
  if (s.size() > kShortText) s.resize(kShortText);
  return s;
}
// Null when there is no engine. Rows that dereference the result directly do so only after
// CTL_EngineReachable or CTL_CheckEngineUnlessBusy has passed; the PropertyChangeMode pair tests
// the pointer itself.
EngConnection* Conn(const CQorCtrl* c) { return c->m_engine ? c->m_engine->Connection() : nullptr; }

// Asks the host to redraw through its optional hook. A host that installed none is simply not
// told, so callers need no test of their own.
void Repaint(CQorCtrl* c) {
  if (c->m_hooks.invalidate) c->m_hooks.invalidate(c->m_hooks.context);
}
void FirePropertyChanged(CQorCtrl* c) {
  c->NotifyPropertyChanged();
}

// The first link of an object, without its target suffix; "" when none.
std::u16string FirstLink(CQorCtrl* c, int32_t id, std::u16string_view name) {
  // Builds the object's expression and asks the engine for link 1. If the expression can't be
  // built the engine isn't asked, and both failures look the same to the caller: an empty string.
  std::u16string expr, link;
  if (!CTL_ObjectExpression(id, name, false, &expr) || !c->m_engine->GetLinkByIndex(expr.c_str(), 1, &link))
    return {};
  // The suffix is cut in place through a raw pointer, so the text needs a terminator inside the
  // string's own length.
  link.push_back(0);
  CutTargetSuffix(link.data());
  // An in-place cut doesn't change the string's size, so it is set again from the first
  // terminator. A 10-unit link is 11 long with the added zero. It goes back to 10 if nothing was
  // cut, or to 6 if the text now ends there.
  link.resize(std::char_traits<char16_t>::length(link.c_str()));
  return link;
}

// The by-index window: 0 up to and including the count (always raises).
int32_t CheckIndex(CQorCtrl* c, int slot, int32_t index) {
  // The count is returned so that callers can tell an empty list: with a count of 0, index 0
  // passes the check though there is nothing to fetch.
  const int32_t count = CTL_CachedCount(c, slot);
  CTL_CheckArgument(c, index >= 0 && index <= count, true);
  return count;
}

// Sets or clears bits of the viewer option word the engine reads.
void SetViewerOption(CQorCtrl* c, uint32_t bit, bool set) {
  // Reads the word, changes one bit and writes it back, because the drop option (0x2) and the
  // animation option (0x4) share it. Clearing 0x2 in 0x6 leaves 0x4. If the read fails nothing is
  // written, since the other bits would be lost.
  uint32_t bits = 0;
  if (c->m_engine->GetViewerOptions(&bits) != 0) return;
  c->m_engine->SetViewerOptions(set ? (bits | bit) : (bits & ~bit));
}

// ---- properties ----------------------------------------------------------------------------

CTL_PROC(GetFileName) {
  CTL_SELF;
  // Everything from the first '#' is dropped: "a.cgm#name(x)" reads as "a.cgm". Without a '#',
  // find gives npos and substr returns the whole source.
  const size_t hash = c->m_source.find(u'#');
  *r = COM_VariantString(std::u16string_view(c->m_source).substr(0, hash));
  return S_OK;
}

// While the engine can be reached, its connection record is the authority and refreshes the
// control's copy. Otherwise the last known value is returned.
CTL_PROC(GetHsVisible) {
  CTL_SELF;
  if (CTL_EngineReachable(c)) c->m_hsVisible = (Conn(c)->showFlags & 0x2) ? 1 : 0;
  *r = COM_VariantBool(c->m_hsVisible);
  return S_OK;
}
CTL_PROC(SetHsVisible) {
  CTL_SELF;
  // When this check gives false the put ends with S_OK and nothing changed, so a script sees no
  // error from this line. The code below dereferences the connection and so must stay behind it.
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  const bool on = a[0].boolVal != 0;
  // Only the hotspot bit: the object-outline bit shares the word.
  const uint16_t flags = static_cast<uint16_t>((Conn(c)->showFlags & ~0x2u) | (on ? 0x2u : 0u));
  // With showFlags 0x3, switching off sends 0x1 and switching on sends 0x3. The call is made even
  // when the control's copy already matches, because that copy may be behind the engine; only the
  // notice, the modified mark and the repaint depend on a change.
  c->m_engine->ShowObjects(flags);
  if (c->m_hsVisible != on) {
    c->m_hsVisible = on;
    FirePropertyChanged(c);
    c->m_modified = true;
    Repaint(c);
  }
  return S_OK;
}

// The control always fits the drawing and always previews: both kept for
// old pages.
CTL_PROC(GetAlwaysTrue) {
  *r = COM_VariantBool(true);
  return S_OK;
}
// Takes a put and drops it, without an engine check, so old pages that set these properties run on
// without an error.
CTL_PROC(Ignore) { return S_OK; }

// Works like GetHsVisible: the connection's byte refreshes the control's copy when the engine is
// reachable, and any nonzero byte counts as true.
CTL_PROC(GetAllowJumps) {
  CTL_SELF;
  if (CTL_EngineReachable(c)) c->m_allowJumps = Conn(c)->linkByte ? 1 : 0;
  *r = COM_VariantBool(c->m_allowJumps);
  return S_OK;
}
CTL_PROC(SetAllowJumps) {
  CTL_SELF;
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  const bool on = a[0].boolVal != 0;
  // The engine is told each time, but the control is marked modified only on a real change.
  // Nothing drawn depends on this here, so there is no repaint and no property notice.
  c->m_engine->SetLinkFollowing(on ? 1 : 0);
  if (c->m_allowJumps != on) {
    c->m_allowJumps = on;
    c->m_modified = true;
  }
  return S_OK;
}

// A view setter's tail: the engine took the new view.
void ViewChanged(CQorCtrl* c, int32_t status) {
  // Any nonzero status means the view wasn't taken, so listeners aren't told, the control isn't
  // marked modified and nothing is redrawn.
  if (status != 0) return;
  FirePropertyChanged(c);
  c->m_modified = true;
  Repaint(c);
}

CTL_PROC(GetOffsetX) {
  CTL_SELF;
  float x = 0;
  // The reachability test comes first, so the engine isn't called without one. A failed call also
  // gives 0, whatever it may have left in x.
  if (!CTL_EngineReachable(c) || c->m_engine->GetViewOffset(&x, nullptr, nullptr) != 0) x = 0;
  *r = COM_VariantR8(x);
  return S_OK;
}
CTL_PROC(SetOffsetX) {
  CTL_SELF;
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  // kKeep in the second and third places leaves the vertical offset and the scale alone. The
  // script's double is narrowed to float, so a value such as 0.1 may read back slightly different.
  ViewChanged(c, c->m_engine->SetViewOffset(static_cast<float>(a[0].dblVal), kKeep, kKeep));
  return S_OK;
}
CTL_PROC(GetOffsetY) {
  CTL_SELF;
  float y = 0;
  if (!CTL_EngineReachable(c) || c->m_engine->GetViewOffset(nullptr, &y, nullptr) != 0) y = 0;
  *r = COM_VariantR8(y);
  return S_OK;
}
CTL_PROC(SetOffsetY) {
  CTL_SELF;
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  // As in SetOffsetX, but with the value in the second place and the horizontal offset kept.
  ViewChanged(c, c->m_engine->SetViewOffset(kKeep, static_cast<float>(a[0].dblVal), kKeep));
  return S_OK;
}

// The size in percent. Without a reachable engine the result is 0 and not the control's last copy,
// unlike GetHsVisible and GetAllowJumps; the copy itself is left as it was.
CTL_PROC(GetViewSize) {
  CTL_SELF;
  if (CTL_EngineReachable(c)) c->m_viewSize = c->m_engine->GetViewSize();
  *r = COM_VariantR8(CTL_EngineReachable(c) ? c->m_viewSize : 0.0);
  return S_OK;
}
CTL_PROC(SetViewSize) {
  CTL_SELF;
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  const double percent = a[0].dblVal;
  // Both ends are allowed. A NaN fails both comparisons, so it is refused here and doesn't reach
  // the engine.
  if (!CTL_CheckArgument(c, percent >= 1 && percent <= 6400)) return S_OK;
  // The size is read from the engine again before the comparison. The stored copy could be out of
  // date, and a real change would then be mistaken for no change.
  c->m_viewSize = c->m_engine->GetViewSize();
  // Setting the size the view already has does nothing: no engine call, no notice and no modified
  // mark.
  if (percent == c->m_viewSize) return S_OK;
  // The engine takes a scale, not a percentage: 200 percent is sent as 200 * 0.028346457 =
  // 5.6692914. Both offsets are kept.
  const int32_t status =
      c->m_engine->SetViewOffset(kKeep, kKeep, static_cast<float>(percent * kScalePerPercent));
  // The copy takes the new size only after the engine accepted it, so after a refusal it still
  // holds the size read above. It is set before ViewChanged so that listeners find it up to date.
  if (status == 0) c->m_viewSize = percent;
  ViewChanged(c, status);
  return S_OK;
}

// Read and written on the connection record without the engine check;
// before a connection exists there is no byte: FALSE, and a set does nothing.
CTL_PROC(GetPropertyChangeMode) {
  CTL_SELF;
  *r = COM_VariantBool(Conn(c) && Conn(c)->propertyChangeMode);
  return S_OK;
}
CTL_PROC(SetPropertyChangeMode) {
  CTL_SELF;
  // The null test stands in for the engine check that the other setters make.
  EngConnection* conn = Conn(c);
  if (!conn) return S_OK;
  const bool on = a[0].boolVal != 0;
  // The mode is written before the drawing calls below, so they run with it already off.
  conn->propertyChangeMode = on ? 1 : 0;
  // Leaving the mode draws everything it deferred.
  if (!on && CTL_EngineReachable(c)) {
    c->m_engine->ViewUpdate();
    c->m_engine->RefreshView();
  }
  return S_OK;
}

CTL_PROC(GetViewPortCount) {
  CTL_SELF;
  // The result isn't used and m_engine is dereferenced next, so this row, like the others that
  // begin this way, depends on CTL_CheckEngine not returning when there is no engine.
  CTL_CheckEngine(c);
  // Asks the engine each time and stores the answer in the slot that GetNextViewPort and
  // CTL_CachedCount read, so reading this property also refreshes their count.
  c->m_cachedCounts[kCtlCountViewPorts] = c->m_engine->GetViewPortCount();
  *r = COM_VariantI4(c->m_cachedCounts[kCtlCountViewPorts]);
  return S_OK;
}
CTL_PROC(GetViewPort) {
  // The control's own record of the current view; the engine isn't asked, so this works before one
  // exists.
  CTL_SELF;
  *r = COM_VariantString(c->m_viewPort);
  return S_OK;
}

CTL_PROC(GetObjectTipState) {
  CTL_SELF;
  *r = COM_VariantI4(CTL_EngineReachable(c) ? c->m_objectTipState : 0);
  return S_OK;
}
CTL_PROC(SetObjectTipState) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const int32_t state = a[0].lVal;
  // The last argument makes a bad state always raise, which is why the result isn't tested. 0 and
  // 21 are both valid.
  CTL_CheckArgument(c, state >= 0 && state <= 21, true);
  if (state != c->m_objectTipState) {
    // The new state is stored before the host hears of it, so a hook that reads the property back
    // gets the new value. Setting the same state again doesn't call the hook.
    c->m_objectTipState = state;
    if (c->m_hooks.tipMode) c->m_hooks.tipMode(c->m_hooks.context, state);
    c->m_modified = true;
  }
  return S_OK;
}

// Read straight from the connection record with no copy in the control; 0 stands for no reachable
// engine.
CTL_PROC(GetActiveTool) {
  CTL_SELF;
  *r = COM_VariantI4(CTL_EngineReachable(c) ? static_cast<int32_t>(Conn(c)->activeTool) : 0);
  return S_OK;
}

CTL_PROC(GetExtentX) {
  CTL_SELF;
  // Unlike the offsets, the extent has no quiet answer for a missing engine. Only a failing
  // GetExtent call gives 0.
  CTL_CheckEngine(c);
  float w = 0;
  if (c->m_engine->GetExtent(&w, nullptr) != 0) w = 0;
  *r = COM_VariantR8(w);
  return S_OK;
}
CTL_PROC(GetExtentY) {
  CTL_SELF;
  CTL_CheckEngine(c);
  float h = 0;
  if (c->m_engine->GetExtent(nullptr, &h) != 0) h = 0;
  *r = COM_VariantR8(h);
  return S_OK;
}

CTL_PROC(GetHomeFileName) {
  CTL_SELF;
  // The name is given only once a home was set on the control; until then the result is empty,
  // even though GoHome can fall back on the connection's own home file.
  CTL_CheckEngine(c);
  *r = COM_VariantString(c->m_homeSet ? c->m_homeSource : u"");
  return S_OK;
}
CTL_PROC(GetHomeViewPort) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantString(c->m_homeSet ? c->m_homeView : u"");
  return S_OK;
}

CTL_PROC(GetAcceptDroppedFiles) {
  CTL_SELF;
  *r = COM_VariantBool(c->m_dropAccepted);
  return S_OK;
}
CTL_PROC(SetAcceptDroppedFiles) {
  CTL_SELF;
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  const bool accept = a[0].boolVal != 0;
  // An unchanged value returns before the hook, the engine's option word and the modified mark are
  // touched.
  if (accept == (c->m_dropAccepted != 0)) return S_OK;
  c->m_dropAccepted = accept ? 1 : 0;
  if (c->m_hooks.acceptDrops) c->m_hooks.acceptDrops(c->m_hooks.context, accept);
  // The bit has the opposite sense to the property: it is set when drops are refused and cleared
  // when they are accepted.
  SetViewerOption(c, 0x2, !accept);
  c->m_modified = true;
  return S_OK;
}

CTL_PROC(GetAutostartOnloadAnimations) {
  CTL_SELF;
  *r = COM_VariantBool(c->m_autostartAnimations);
  return S_OK;
}
CTL_PROC(SetAutostartOnloadAnimations) {
  CTL_SELF;
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  const bool on = a[0].boolVal != 0;
  // As with dropped files, an unchanged value leaves the engine's option word alone.
  if (on == (c->m_autostartAnimations != 0)) return S_OK;
  c->m_autostartAnimations = on ? 1 : 0;
  // The engine holds back a document's onload animations while the bit is set.
  SetViewerOption(c, 0x4, !on);
  c->m_modified = true;
  return S_OK;
}

// ---- document methods -------------------------------------------------------------------------

CTL_PROC(HighlightHotspot) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // Bit 0x20 of the script's flags asks for all matching objects. It is taken out here and travels
  // in the object expression instead, so it mustn't reach the engine among the other flags.
  int32_t flags = a[2].lVal;
  const bool all = (flags & 0x20) != 0;
  flags &= ~0x20;
  std::u16string expr;
  // An expression that can't be built gives FALSE without an error, and since nothing changed
  // there is no repaint.
  if (!CTL_ObjectExpression(a[0].lVal, Str(a[1]), all, &expr)) {
    *r = COM_VariantBool(false);
    return S_OK;
  }
  // The color is split lowest byte first: 0x00CC8040 gives 0x40, 0x80 and 0xCC. The top byte is
  // ignored.
  const uint32_t rgb = a[3].ulVal;
  const EngColor color{static_cast<uint16_t>(rgb & 0xFF), static_cast<uint16_t>((rgb >> 8) & 0xFF),
                       static_cast<uint16_t>((rgb >> 16) & 0xFF)};
  // Flags of 0x24 become 0x4 with the all request taken out, and go to the engine as 0x20000004.
  // If nothing is left, as with 0x20 alone, a plain 0 is sent without the extra bit.
  const bool ok = c->m_engine->HighlightObject(expr.c_str(), flags ? (flags | 0x20000000) : 0, color);
  Repaint(c);
  *r = COM_VariantBool(ok);
  return S_OK;
}

CTL_PROC(ShutDownServer) {
  CTL_SELF;
  CTL_CheckEngine(c);
  c->m_engine->ShutDown();
  return S_OK;
}

CTL_PROC(GetFirstViewPort) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // The count is read again and stored, because GetNextViewPort compares its cursor with the
  // stored value to find the end.
  const int32_t count = c->m_engine->GetViewPortCount();
  c->m_cachedCounts[kCtlCountViewPorts] = count;
  std::u16string name;
  if (count > 0) {
    c->m_cachedCounts[kCtlCountViewPortCursor] = 0;
    if (!c->m_engine->GetViewPortName(0, &name)) name.clear();
    // The cursor holds the index that GetNextViewPort hands out next. With three views, this call
    // returns view 0, the next two return views 1 and 2, the one after that returns an empty
    // string, and a further one raises. With a single view the cursor stays 0, so GetNextViewPort
    // raises at once.
    if (count > 1) c->m_cachedCounts[kCtlCountViewPortCursor] = 1;
  }
  *r = COM_VariantString(Short(name));
  return S_OK;
}
CTL_PROC(GetNextViewPort) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // A reference, so that the changes below are kept for the next call.
  int32_t& cursor = c->m_cachedCounts[kCtlCountViewPortCursor];
  // A cursor of 0 means that no walk was started, or that the last one has already reported its
  // end.
  if (cursor <= 0) COM_ThrowDispatchException(kCtlErrNoFirst, CTL_String(211), 211);
  std::u16string name;
  if (cursor >= c->m_cachedCounts[kCtlCountViewPorts]) {
    // The end is reported once, as an empty string. Resetting the cursor makes a script call
    // GetFirstViewPort before it can walk again.
    cursor = 0;
  } else {
    // A name that can't be read gives an empty string, but the cursor still moves on, so one such
    // view doesn't stop the walk.
    if (!c->m_engine->GetViewPortName(cursor, &name)) name.clear();
    ++cursor;
  }
  *r = COM_VariantString(Short(name));
  return S_OK;
}

// Uses neither the control nor the engine, so a script can ask for the version at any time.
CTL_PROC(GetVersion) {
  *r = COM_VariantString(CTL_String(225));
  return S_OK;
}

CTL_PROC(GetObjectCount) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantI4(CTL_CachedCount(c, kCtlCountObjects));
  return S_OK;
}
CTL_PROC(GetObjectID) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // Raises for an index outside the window. The returned count isn't needed, because a failed
  // lookup below leaves the result at 0.
  CheckIndex(c, kCtlCountObjects, a[0].lVal);
  std::u16string id;
  int32_t value = 0;
  if (c->m_engine->GetObjectIDByIndex(a[0].lVal, &id)) {
    // The id text is a decimal number, or a name when the object has none.
    const std::string narrow(id.begin(), id.end());
    char* end = nullptr;
    const long parsed = std::strtol(narrow.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" and an empty id give 0. The test
    // on end is what refuses a name that merely starts with digits.
    if (!narrow.empty() && end && *end == '\0') value = static_cast<int32_t>(parsed);
  }
  *r = COM_VariantI4(value);
  return S_OK;
}
CTL_PROC(GetObjectName) {
  CTL_SELF;
  CTL_CheckEngine(c);
  CheckIndex(c, kCtlCountObjects, a[0].lVal);
  std::u16string name;
  // A failed lookup gives an empty name and no error; a long name is cut by Short.
  if (!c->m_engine->GetObjectNameByIndex(a[0].lVal, &name)) name.clear();
  *r = COM_VariantString(Short(name));
  return S_OK;
}

// The list methods of old pages: nothing is held to free, with or without
// an engine.
CTL_PROC(DisposeList) {
  *r = COM_VariantBool(true);
  return S_OK;
}

CTL_PROC(GetObjectDataString) {
  CTL_SELF;
  CTL_CheckEngine(c);
  std::u16string expr, value;
  if (CTL_ObjectExpression(a[0].lVal, Str(a[1]), false, &expr)) {
    // The value is returned uncut and can be large, so running out of memory here is turned into a
    // script error that a page can handle.
    try {
      // The length is asked for first and a negative one means there is no value to fetch. A
      // missing value and a failed read both come back as an empty string.
      if (c->m_engine->GetAttrValueLength(expr.c_str(), u"$datastring") < 0 ||
          !c->m_engine->GetStringAttrValue(expr.c_str(), u"$datastring", &value))
        value.clear();
      *r = COM_VariantString(value);
    } catch (const std::bad_alloc&) {
      COM_ThrowDispatchException(kCtlErrNoMemory, CTL_String(209), 209);
    }
  } else {
    *r = COM_VariantString(u"");
  }
  return S_OK;
}

CTL_PROC(ConfigEvents) {
  CTL_SELF;
  CTL_CheckEngine(c);
  c->ConfigEvents(a[0].lVal);
  return S_OK;
}

// Quiet: closing without an engine only forgets the document.
CTL_PROC(CloseFile) {
  CTL_SELF;
  // True only when the engine was reachable and did close a document. The fields below are cleared
  // either way.
  const bool closed = CTL_EngineReachable(c) && c->m_engine->CloseFile();
  c->m_localPath.clear();
  c->m_source.clear();
  c->m_viewPort.clear();
  c->m_documentOpen = 0;
  // Repaint and event come after the fields are cleared, so a host hook or listener that asks the
  // control finds no document. The unload event is sent only for a document that the engine really
  // closed.
  Repaint(c);
  // The DOM's listeners hear that the document went.
  if (closed) DOM_DispatchEvent(c->m_domRoot, u"unload", u"", nullptr);
  return S_OK;
}

CTL_PROC(GetObjectViewPortFile) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // The part before '#' names the file: "b.cgm#name(x)" gives "b.cgm". A link that is only a
  // fragment, or no link at all, gives an empty string.
  const std::u16string link = FirstLink(c, a[0].lVal, Str(a[1]));
  *r = COM_VariantString(std::u16string_view(link).substr(0, link.find(u'#')));
  return S_OK;
}
// The view a link shows: its name fragment's value after "qorvp_".
CTL_PROC(GetObjectViewPortName) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const std::u16string link = FirstLink(c, a[0].lVal, Str(a[1]));
  // Each buffer can hold the longest link accepted below, 2047 units and a terminator.
  char16_t objectPart[2048], view[2048];
  // The length test must come before the parser, which is given no buffer sizes. The buffers start
  // uninitialized, so on any failure view is made an empty string before it is read.
  if (link.empty() || link.size() > 2047 || !EngParseViewLink(link.c_str(), objectPart, view)) view[0] = 0;
  *r = COM_VariantString(view);
  return S_OK;
}

CTL_PROC(GoHome) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // The engine moves first; the file event and then the property notice follow, so listeners that
  // ask the engine find it past the move.
  c->m_engine->GoHome();
  const std::u16string home =
      CQorCtrl::FileNameOf(c->m_homeSet ? c->m_homeFile : c->m_engine->Connection()->homeFile);
  c->FireFileChanged(home);
  FirePropertyChanged(c);
  return S_OK;
}

CTL_PROC(GetLayerCount) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantI4(CTL_CachedCount(c, kCtlCountLayers));
  return S_OK;
}
CTL_PROC(GetLayerName) {
  CTL_SELF;
  CTL_CheckEngine(c);
  std::u16string name;
  // In an empty document index 0 passes the check with a count of 0. The engine is then not asked
  // and the name stays empty.
  if (CheckIndex(c, kCtlCountLayers, a[0].lVal) > 0 &&
      !c->m_engine->GetLayerName(a[0].lVal, &name))
    name.clear();
  *r = COM_VariantString(Short(name));
  return S_OK;
}
// Method 45 for a layer that must exist (always raises for an unknown one).
void LayerFlags(CQorCtrl* c, std::u16string_view name, bool* visible, bool* hasObjects) {
  CTL_CheckEngine(c);
  // The engine takes a terminated string and a view promises none, hence the copy.
  const std::u16string text(name);
  // The engine's refusal is treated as a bad argument. A script therefore gets an error for an
  // unknown layer and can't mistake it for a hidden or empty one.
  CTL_CheckArgument(c, c->m_engine->GetLayerVisibility(text.c_str(), visible, hasObjects), true);
}
CTL_PROC(GetLayerVisibility) {
  CTL_SELF;
  // One engine call answers both questions; this row and LayerHasObjects each return one half and
  // drop the other.
  bool visible = false, hasObjects = false;
  LayerFlags(c, Str(a[0]), &visible, &hasObjects);
  *r = COM_VariantBool(visible);
  return S_OK;
}
CTL_PROC(LayerHasObjects) {
  CTL_SELF;
  bool visible = false, hasObjects = false;
  LayerFlags(c, Str(a[0]), &visible, &hasObjects);
  *r = COM_VariantBool(hasObjects);
  return S_OK;
}
CTL_PROC(SetLayerVisibility) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const std::u16string name(Str(a[0]));
  // Here a refusal comes back as FALSE and isn't raised, unlike in the two readers above. The view
  // is updated and repainted in both cases.
  const bool ok = c->m_engine->SetLayerVisibility(name.c_str(), a[1].boolVal != 0);
  c->m_engine->ViewUpdate();
  Repaint(c);
  *r = COM_VariantBool(ok);
  return S_OK;
}

CTL_PROC(GetViewPortName) {
  CTL_SELF;
  CTL_CheckEngine(c);
  std::u16string name;
  // Handles an empty list as GetLayerName does. It doesn't touch the cursor, so it can be called
  // in the middle of a GetFirstViewPort and GetNextViewPort walk.
  if (CheckIndex(c, kCtlCountViewPorts, a[0].lVal) > 0 &&
      !c->m_engine->GetViewPortName(a[0].lVal, &name))
    name.clear();
  *r = COM_VariantString(Short(name));
  return S_OK;
}

CTL_PROC(SetZoomRange) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const double lo = a[0].dblVal, hi = a[1].dblVal;
  // The same limits as ViewSize. Equal ends are allowed and pin the zoom to one size; 100 with 50
  // is refused, and so is a NaN at either end.
  if (!CTL_CheckArgument(c, lo >= 1 && hi <= 6400 && lo <= hi)) return S_OK;
  c->m_engine->SetZoomRange(static_cast<float>(lo), static_cast<float>(hi));
  return S_OK;
}

CTL_PROC(SetPassword) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const std::u16string password(Str(a[0]));
  // Up to 31 units pass; 32 or more give FALSE and never reach the engine.
  if (!CTL_CheckArgument(c, password.size() < 32)) {
    *r = COM_VariantBool(false);
    return S_OK;
  }
  *r = COM_VariantBool(c->m_engine->SetPassword(password.c_str()));
  return S_OK;
}

// ---- the stock members -------------------------------------------------------------------------

CTL_PROC(GetBackColor) {
  CTL_SELF;
  // The type is set by hand and must match the VT_UI4 in the member table. The stock rows use only
  // the control's own fields, so they work without an engine.
  r->vt = VT_UI4;
  r->ulVal = c->m_stock.backColor;
  return S_OK;
}
CTL_PROC(SetBackColor) {
  CTL_SELF;
  // Writing the color it already has neither marks the control as modified nor causes a repaint.
  if (a[0].ulVal != c->m_stock.backColor) {
    c->m_stock.backColor = a[0].ulVal;
    c->m_modified = true;
    Repaint(c);
  }
  return S_OK;
}
CTL_PROC(GetBorderStyle) {
  CTL_SELF;
  r->vt = VT_I2;
  r->iVal = c->m_stock.borderStyle;
  return S_OK;
}
// A border is there or not: 0 or 1.
CTL_PROC(SetBorderStyle) {
  CTL_SELF;
  // Any other value always raises, so the code below can store the argument as it is.
  CTL_CheckArgument(c, a[0].iVal == 0 || a[0].iVal == 1, true);
  if (a[0].iVal != c->m_stock.borderStyle) {
    c->m_stock.borderStyle = a[0].iVal;
    c->m_modified = true;
    Repaint(c);
  }
  return S_OK;
}
CTL_PROC(GetEnabled) {
  CTL_SELF;
  *r = COM_VariantBool(c->m_stock.enabled != 0);
  return S_OK;
}
CTL_PROC(SetEnabled) {
  CTL_SELF;
  // VARIANT_TRUE is -1, so the argument is brought to 1 or 0 before it is compared and stored.
  // Otherwise setting true twice would look like a change each time.
  const int16_t enabled = a[0].boolVal ? 1 : 0;
  if (enabled != c->m_stock.enabled) {
    c->m_stock.enabled = enabled;
    c->m_modified = true;
    Repaint(c);
  }
  return S_OK;
}
CTL_PROC(Refresh) {
  CTL_SELF;
  Repaint(c);
  // The hook reaches the host and this call reaches the control's own window, which may not exist
  // yet.
  if (c->m_window) PW_InvalidateRect(c->m_window, nullptr);
  return S_OK;
}
CTL_PROC(AboutBox) {
  CTL_SELF;
  c->AboutBox();
  return S_OK;
}

// Short names for the kind column of the table below.
constexpr uint16_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;

// A row gives name, dispatch id, kind, result type, argument count, a field that is 0 throughout,
// argument types and function. The count must match the types, and each type must match the
// VARIANT field its function reads, because the functions here don't test vt. Arguments arrive in
// script order: HighlightHotspot reads a[0].lVal, a[1] as a string, a[2].lVal and a[3].ulVal. A
// property's get and put share one id. Callers may keep ids, so give a new member a new one and
// don't renumber.
const COM_DispMember kMembers[] = {
    // Properties.
    {u"FileName", 1, G, VT_BSTR, 0, 0, {}, GetFileName},
    {u"FileName", 1, P, VT_EMPTY, 1, 0, {VT_BSTR}, CTL_SetFileName},
    {u"HsVisible", 3, G, VT_BOOL, 0, 0, {}, GetHsVisible},
    {u"HsVisible", 3, P, VT_EMPTY, 1, 0, {VT_BOOL}, SetHsVisible},
    {u"ResizeToFit", 4, G, VT_BOOL, 0, 0, {}, GetAlwaysTrue},
    {u"ResizeToFit", 4, P, VT_EMPTY, 1, 0, {VT_BOOL}, Ignore},
    {u"Preview", 5, G, VT_BOOL, 0, 0, {}, GetAlwaysTrue},
    {u"Preview", 5, P, VT_EMPTY, 1, 0, {VT_BOOL}, Ignore},
    {u"AllowJumps", 6, G, VT_BOOL, 0, 0, {}, GetAllowJumps},
    {u"AllowJumps", 6, P, VT_EMPTY, 1, 0, {VT_BOOL}, SetAllowJumps},
    {u"OffsetX", 7, G, VT_R8, 0, 0, {}, GetOffsetX},
    {u"OffsetX", 7, P, VT_EMPTY, 1, 0, {VT_R8}, SetOffsetX},
    {u"OffsetY", 8, G, VT_R8, 0, 0, {}, GetOffsetY},
    {u"OffsetY", 8, P, VT_EMPTY, 1, 0, {VT_R8}, SetOffsetY},
    {u"ViewSize", 9, G, VT_R8, 0, 0, {}, GetViewSize},
    {u"ViewSize", 9, P, VT_EMPTY, 1, 0, {VT_R8}, SetViewSize},
    {u"PropertyChangeMode", 10, G, VT_BOOL, 0, 0, {}, GetPropertyChangeMode},
    {u"PropertyChangeMode", 10, P, VT_EMPTY, 1, 0, {VT_BOOL}, SetPropertyChangeMode},
    {u"ViewPortCount", 11, G, VT_I4, 0, 0, {}, GetViewPortCount},
    {u"ViewPort", 12, G, VT_BSTR, 0, 0, {}, GetViewPort},
    {u"ViewPort", 12, P, VT_EMPTY, 1, 0, {VT_BSTR}, CTL_SetViewPort},
    {u"ObjectTipState", 200, G, VT_I4, 0, 0, {}, GetObjectTipState},
    {u"ObjectTipState", 200, P, VT_EMPTY, 1, 0, {VT_I4}, SetObjectTipState},
    {u"ActiveTool", 201, G, VT_I4, 0, 0, {}, GetActiveTool},
    {u"ActiveTool", 201, P, VT_EMPTY, 1, 0, {VT_I4}, CTL_SetActiveTool},
    {u"ExtentX", 202, G, VT_R8, 0, 0, {}, GetExtentX},
    {u"ExtentY", 203, G, VT_R8, 0, 0, {}, GetExtentY},
    {u"HomeFileName", 205, G, VT_BSTR, 0, 0, {}, GetHomeFileName},
    {u"HomeViewPort", 206, G, VT_BSTR, 0, 0, {}, GetHomeViewPort},
    {u"AcceptDroppedFiles", 207, G, VT_BOOL, 0, 0, {}, GetAcceptDroppedFiles},
    {u"AcceptDroppedFiles", 207, P, VT_EMPTY, 1, 0, {VT_BOOL}, SetAcceptDroppedFiles},
    {u"AutostartOnloadAnimations", 208, G, VT_BOOL, 0, 0, {}, GetAutostartOnloadAnimations},
    {u"AutostartOnloadAnimations", 208, P, VT_EMPTY, 1, 0, {VT_BOOL}, SetAutostartOnloadAnimations},
    // The get/set method forms of the properties.
    {u"getFileName", 23, M, VT_BSTR, 0, 0, {}, GetFileName},
    {u"setFileName", 24, M, VT_EMPTY, 1, 0, {VT_BSTR}, CTL_SetFileName},
    {u"getHsVisible", 27, M, VT_BOOL, 0, 0, {}, GetHsVisible},
    {u"setHsVisible", 28, M, VT_EMPTY, 1, 0, {VT_BOOL}, SetHsVisible},
    {u"getResizeToFit", 29, M, VT_BOOL, 0, 0, {}, GetAlwaysTrue},
    {u"setResizeToFit", 30, M, VT_EMPTY, 1, 0, {VT_BOOL}, Ignore},
    {u"getPreview", 31, M, VT_BOOL, 0, 0, {}, GetAlwaysTrue},
    {u"setPreview", 32, M, VT_EMPTY, 1, 0, {VT_BOOL}, Ignore},
    {u"getAllowJumps", 33, M, VT_BOOL, 0, 0, {}, GetAllowJumps},
    {u"setAllowJumps", 34, M, VT_EMPTY, 1, 0, {VT_BOOL}, SetAllowJumps},
    {u"getOffsetX", 35, M, VT_R8, 0, 0, {}, GetOffsetX},
    {u"setOffsetX", 36, M, VT_EMPTY, 1, 0, {VT_R8}, SetOffsetX},
    {u"getOffsetY", 37, M, VT_R8, 0, 0, {}, GetOffsetY},
    {u"setOffsetY", 38, M, VT_EMPTY, 1, 0, {VT_R8}, SetOffsetY},
    {u"getViewSize", 39, M, VT_R8, 0, 0, {}, GetViewSize},
    {u"setViewSize", 40, M, VT_EMPTY, 1, 0, {VT_R8}, SetViewSize},
    {u"getPropertyChangeMode", 41, M, VT_BOOL, 0, 0, {}, GetPropertyChangeMode},
    {u"setPropertyChangeMode", 42, M, VT_EMPTY, 1, 0, {VT_BOOL}, SetPropertyChangeMode},
    {u"getViewPortCount", 43, M, VT_I4, 0, 0, {}, GetViewPortCount},
    {u"getViewPort", 44, M, VT_BSTR, 0, 0, {}, GetViewPort},
    {u"setViewPort", 45, M, VT_EMPTY, 1, 0, {VT_BSTR}, CTL_SetViewPort},
    {u"getObjectTipState", 300, M, VT_I4, 0, 0, {}, GetObjectTipState},
    {u"setObjectTipState", 301, M, VT_EMPTY, 1, 0, {VT_I4}, SetObjectTipState},
    {u"getActiveTool", 308, M, VT_I4, 0, 0, {}, GetActiveTool},
    {u"setActiveTool", 309, M, VT_EMPTY, 1, 0, {VT_I4}, CTL_SetActiveTool},
    {u"getHomeFileName", 315, M, VT_BSTR, 0, 0, {}, GetHomeFileName},
    {u"getHomeViewPort", 316, M, VT_BSTR, 0, 0, {}, GetHomeViewPort},
    {u"getExtentX", 318, M, VT_R8, 0, 0, {}, GetExtentX},
    {u"getExtentY", 319, M, VT_R8, 0, 0, {}, GetExtentY},
    // Document methods.
    {u"HighlightHotspot", 13, M, VT_BOOL, 4, 0, {VT_I4, VT_BSTR, VT_I4, VT_UI4}, HighlightHotspot},
    {u"ConfigTools", 14, M, VT_EMPTY, 4, 0, {VT_BOOL, VT_BOOL, VT_BOOL, VT_BOOL}, CTL_ConfigTools},
    {u"OpenFile", 15, M, VT_BOOL, 2, 0, {VT_BSTR, VT_BSTR}, CTL_OpenFile},
    {u"ShutDownServer", 16, M, VT_EMPTY, 0, 0, {}, ShutDownServer},
    {u"GetFirstViewPort", 17, M, VT_BSTR, 0, 0, {}, GetFirstViewPort},
    {u"GetNextViewPort", 18, M, VT_BSTR, 0, 0, {}, GetNextViewPort},
    {u"AddContextMenuItem", 19, M, VT_I2, 2, 0, {VT_BSTR, VT_BOOL}, CTL_AddContextMenuItem},
    {u"CreateContextMenu", 20, M, VT_I2, 0, 0, {}, CTL_CreateContextMenu},
    {u"DisposeContextMenu", 21, M, VT_EMPTY, 0, 0, {}, CTL_DisposeContextMenu},
    {u"EnableContextMenuItem", 22, M, VT_BOOL, 2, 0, {VT_I2, VT_BOOL}, CTL_EnableContextMenuItem},
    {u"GetVersion", 299, M, VT_BSTR, 0, 0, {}, GetVersion},
    {u"SetObjectTip", 302, M, VT_EMPTY, 3, 0, {VT_I4, VT_BSTR, VT_BSTR}, CTL_SetObjectTip},
    {u"GetObjectTip", 303, M, VT_BSTR, 2, 0, {VT_I4, VT_BSTR}, CTL_GetObjectTip},
    {u"SetObjectTipColor", 304, M, VT_EMPTY, 2, 0, {VT_UI4, VT_UI4}, CTL_SetObjectTipColor},
    {u"GetObjectTipColor", 305, M, VT_UI4, 1, 0, {VT_BOOL}, CTL_GetObjectTipColor},
    {u"SetObjectTipStyle", 306, M, VT_EMPTY, 4, 0, {VT_BSTR, VT_I2, VT_I2, VT_I2}, CTL_SetObjectTipStyle},
    {u"ConfigTools2", 307, M, VT_EMPTY, 5, 0, {VT_I4, VT_I4, VT_I4, VT_BOOL, VT_BOOL}, CTL_ConfigTools2},
    {u"ConfigPrinting", 310, M, VT_BOOL, 4, 0, {VT_I2, VT_I2, VT_I2, VT_R8}, CTL_ConfigPrinting},
    {u"SetPrintStrings", 311, M, VT_EMPTY, 2, 0, {VT_BSTR, VT_BSTR}, CTL_SetPrintStrings},
    {u"SetPrintStringStyle", 312, M, VT_EMPTY, 9, 0, {VT_I2, VT_BSTR, VT_I2, VT_I2, VT_I2, VT_R8, VT_R8, VT_R8, VT_R8}, CTL_SetPrintStringStyle},
    {u"DoPrint", 313, M, VT_EMPTY, 4, 0, {VT_I2, VT_I2, VT_I2, VT_R8}, CTL_DoPrint},
    {u"SetHome", 314, M, VT_BOOL, 2, 0, {VT_BSTR, VT_BSTR}, CTL_SetHome},
    {u"GoHome", 317, M, VT_EMPTY, 0, 0, {}, GoHome},
    {u"GetObjectCount", 320, M, VT_I4, 0, 0, {}, GetObjectCount},
    {u"GetObjectID", 321, M, VT_I4, 1, 0, {VT_I4}, GetObjectID},
    {u"GetObjectName", 322, M, VT_BSTR, 1, 0, {VT_I4}, GetObjectName},
    {u"DisposeObjectList", 323, M, VT_BOOL, 0, 0, {}, DisposeList},
    {u"GetObjectDataString", 325, M, VT_BSTR, 2, 0, {VT_I4, VT_BSTR}, GetObjectDataString},
    {u"ConfigEvents", 326, M, VT_EMPTY, 1, 0, {VT_I4}, ConfigEvents},
    {u"DoPopupMenu", 327, M, VT_BOOL, 2, 0, {VT_I4, VT_I4}, CTL_DoPopupMenu},
    {u"CloseFile", 328, M, VT_EMPTY, 0, 0, {}, CloseFile},
    {u"GetLayerCount", 329, M, VT_I4, 0, 0, {}, GetLayerCount},
    {u"GetLayerName", 330, M, VT_BSTR, 1, 0, {VT_I4}, GetLayerName},
    {u"GetLayerVisibility", 331, M, VT_BOOL, 1, 0, {VT_BSTR}, GetLayerVisibility},
    {u"SetLayerVisibility", 332, M, VT_BOOL, 2, 0, {VT_BSTR, VT_BOOL}, SetLayerVisibility},
    {u"LayerHasObjects", 333, M, VT_BOOL, 1, 0, {VT_BSTR}, LayerHasObjects},
    {u"DisposeLayerList", 334, M, VT_BOOL, 0, 0, {}, DisposeList},
    {u"GetViewPortName", 335, M, VT_BSTR, 1, 0, {VT_I4}, GetViewPortName},
    {u"DisposeViewPortList", 336, M, VT_BOOL, 0, 0, {}, DisposeList},
    {u"CmdLine", 337, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_CmdLine},
    {u"GetObjectViewPortFile", 338, M, VT_BSTR, 2, 0, {VT_I4, VT_BSTR}, GetObjectViewPortFile},
    {u"GetObjectViewPortName", 339, M, VT_BSTR, 2, 0, {VT_I4, VT_BSTR}, GetObjectViewPortName},
    {u"SetZoomRange", 340, M, VT_EMPTY, 2, 0, {VT_R8, VT_R8}, SetZoomRange},
    {u"SetPassword", 341, M, VT_BOOL, 1, 0, {VT_BSTR}, SetPassword},
    // Method families.
    {u"Qor3OpenFile", 350, M, VT_BOOL, 1, 0, {VT_BSTR}, CTL_Qor3OpenFile},
    {u"Qor3SetHome", 351, M, VT_EMPTY, 1, 0, {VT_BSTR}, CTL_Qor3SetHome},
    {u"Qor3GetObjectTip", 352, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetObjectTip},
    {u"Qor3SetObjectTip", 353, M, VT_EMPTY, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor3SetObjectTip},
    {u"Qor3HighlightObject", 354, M, VT_EMPTY, 3, 0, {VT_BSTR, VT_I4, VT_UI4}, CTL_Qor3HighlightObject},
    {u"Qor3GetRootObject", 355, M, VT_BSTR, 0, 0, {}, CTL_Qor3GetRootObject},
    {u"Qor3GetFirstChild", 356, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetFirstChild},
    {u"Qor3GetNextSibling", 357, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetNextSibling},
    {u"Qor3GetPreviousSibling", 358, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetPreviousSibling},
    {u"Qor3GetChildCount", 359, M, VT_I4, 1, 0, {VT_BSTR}, CTL_Qor3GetChildCount},
    {u"Qor3GetParent", 360, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetParent},
    {u"Qor3GetObjectID", 361, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetObjectID},
    {u"Qor3GetObjectName", 362, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetObjectName},
    {u"Qor3GetObjectLayer", 363, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor3GetObjectLayer},
    {u"Qor3GetAttrCount", 364, M, VT_I4, 1, 0, {VT_BSTR}, CTL_Qor3GetAttrCount},
    {u"Qor3GetAttrByIndex", 365, M, VT_BSTR, 2, 0, {VT_BSTR, VT_I4}, CTL_Qor3GetAttrByIndex},
    {u"Qor3GetAttrType", 366, M, VT_I4, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor3GetAttrType},
    {u"Qor3GetAttrValue", 367, M, VT_BSTR, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor3GetAttrValue},
    {u"Qor3GetIntegerAttrValue", 368, M, VT_I4, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor3GetIntegerAttrValue},
    {u"Qor3GetFloatAttrValue", 369, M, VT_R4, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor3GetFloatAttrValue},
    {u"Qor3GetStringAttrValue", 370, M, VT_BSTR, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor3GetStringAttrValue},
    {u"Qor3SetIntegerAttrValue", 371, M, VT_BOOL, 3, 0, {VT_BSTR, VT_BSTR, VT_I4}, CTL_Qor3SetIntegerAttrValue},
    {u"Qor3SetFloatAttrValue", 372, M, VT_BOOL, 3, 0, {VT_BSTR, VT_BSTR, VT_R4}, CTL_Qor3SetFloatAttrValue},
    {u"Qor3SetStringAttrValue", 373, M, VT_BOOL, 3, 0, {VT_BSTR, VT_BSTR, VT_BSTR}, CTL_Qor3SetStringAttrValue},
    {u"Qor3SetGrAttribute", 374, M, VT_EMPTY, 3, 0, {VT_BSTR, VT_BSTR, VT_BSTR}, CTL_Qor3SetGrAttribute},
    {u"Qor3CountLinks", 376, M, VT_I4, 1, 0, {VT_BSTR}, CTL_Qor3CountLinks},
    {u"Qor3SelectLink", 377, M, VT_I4, 1, 0, {VT_BSTR}, CTL_Qor3SelectLink},
    {u"Qor3GetLinkByIndex", 378, M, VT_BSTR, 2, 0, {VT_BSTR, VT_I4}, CTL_Qor3GetLinkByIndex},
    {u"Qor3SetObjectTipStyle", 380, M, VT_EMPTY, 6, 0, {VT_BSTR, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2}, CTL_Qor3SetObjectTipStyle},
    {u"Qor3ShowObjects", 381, M, VT_EMPTY, 2, 0, {VT_BOOL, VT_BOOL}, CTL_Qor3ShowObjects},
    {u"Qor3SetRotAngle", 382, M, VT_EMPTY, 1, 0, {VT_R8}, CTL_Qor3SetRotAngle},
    {u"Qor3GetRotAngle", 383, M, VT_R8, 0, 0, {}, CTL_Qor3GetRotAngle},
    {u"Qor3GetObjectCount", 384, M, VT_I4, 0, 0, {}, CTL_Qor3GetObjectCount},
    {u"Qor3GetObjectIDByIndex", 385, M, VT_BSTR, 1, 0, {VT_I4}, CTL_Qor3GetObjectIDByIndex},
    {u"Qor3GetObjectNameByIndex", 386, M, VT_BSTR, 1, 0, {VT_I4}, CTL_Qor3GetObjectNameByIndex},
    {u"Qor4ConfigMagnifier", 390, M, VT_BOOL, 6, 0, {VT_I4, VT_I4, VT_I4, VT_R8, VT_R8, VT_R8}, CTL_Qor4ConfigMagnifier},
    {u"Qor4OpenMagnifier", 391, M, VT_BOOL, 0, 0, {}, CTL_Qor4OpenMagnifier},
    {u"Qor4CloseMagnifier", 392, M, VT_EMPTY, 0, 0, {}, CTL_Qor4CloseMagnifier},
    {u"Qor4GetMagnifierState", 393, M, VT_I4, 0, 0, {}, CTL_Qor4GetMagnifierState},
    {u"Qor4SetMagnifierScale", 394, M, VT_BOOL, 1, 0, {VT_R8}, CTL_Qor4SetMagnifierScale},
    {u"Qor4GetMagnifierScale", 395, M, VT_R8, 0, 0, {}, CTL_Qor4GetMagnifierScale},
    {u"Qor4ConfigGlobalView", 396, M, VT_BOOL, 6, 0, {VT_I4, VT_I4, VT_I4, VT_BOOL, VT_I2, VT_UI4}, CTL_Qor4ConfigGlobalView},
    {u"Qor4OpenGlobalView", 397, M, VT_BOOL, 0, 0, {}, CTL_Qor4OpenGlobalView},
    {u"Qor4CloseGlobalView", 398, M, VT_EMPTY, 0, 0, {}, CTL_Qor4CloseGlobalView},
    {u"Qor4GetGlobalViewState", 399, M, VT_I4, 0, 0, {}, CTL_Qor4GetGlobalViewState},
    {u"Qor4StartRedlining", 400, M, VT_BOOL, 1, 0, {VT_I4}, CTL_Qor4StartRedlining},
    {u"Qor4StopRedlining", 401, M, VT_EMPTY, 0, 0, {}, CTL_Qor4StopRedlining},
    {u"Qor4ExportRedlining", 402, M, VT_BOOL, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor4ExportRedlining},
    {u"Qor4SetPreference", 403, M, VT_EMPTY, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor4SetPreference},
    {u"Qor4GetPreference", 404, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor4GetPreference},
    {u"Qor4EditPreferences", 405, M, VT_EMPTY, 0, 0, {}, CTL_Qor4EditPreferences},
    {u"Qor4SetValue", 406, M, VT_EMPTY, 2, 0, {VT_BSTR, VT_BSTR}, CTL_Qor4SetValue},
    {u"Qor4GetValue", 407, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_Qor4GetValue},
    {u"Qor5ImportRedlining", 410, M, VT_BOOL, 1, 0, {VT_BSTR}, CTL_Qor5ImportRedlining},
    {u"Qor5GetTiffImageCount", 411, M, VT_I4, 0, 0, {}, CTL_Qor5GetTiffImageCount},
    {u"Qor7StartAnimation", 412, M, VT_BOOL, 3, 0, {VT_BSTR, VT_BSTR, VT_R4}, CTL_StartAnimation},
    {u"Qor7StopAnimations", 413, M, VT_BOOL, 1, 0, {VT_BOOL}, CTL_StopAnimations},
    {u"Qor7ConvertAnimationMetadata", 414, M, VT_BOOL, 0, 0, {}, CTL_ConvertAnimationMetadata},
    {u"Qor7ConfigTools", 415, M, VT_EMPTY, 6, 0, {VT_I4, VT_I4, VT_I4, VT_I4, VT_BOOL, VT_BOOL}, CTL_Qor7ConfigTools},
    {u"CreateText", 416, M, VT_BSTR, 8, 0, {VT_R4, VT_R4, VT_BSTR, VT_BSTR, VT_I2, VT_I2, VT_I2, VT_BSTR}, CTL_CreateText},
    {u"DeleteObject", 417, M, VT_BOOL, 1, 0, {VT_BSTR}, CTL_DeleteObject},
    {u"StartAnimation", 418, M, VT_BOOL, 3, 0, {VT_BSTR, VT_BSTR, VT_R4}, CTL_StartAnimation},
    {u"StopAnimations", 419, M, VT_BOOL, 1, 0, {VT_BOOL}, CTL_StopAnimations},
    {u"ConvertAnimationMetadata", 420, M, VT_BOOL, 0, 0, {}, CTL_ConvertAnimationMetadata},
    {u"CountAnimations", 421, M, VT_I4, 0, 0, {}, CTL_CountAnimations},
    {u"HasAnimations", 422, M, VT_BOOL, 1, 0, {VT_I4}, CTL_HasAnimations},
    {u"GetAnimationFlags", 423, M, VT_I4, 1, 0, {VT_I4}, CTL_GetAnimationFlags},
    {u"GetAnimationObjectID", 424, M, VT_BSTR, 1, 0, {VT_I4}, CTL_GetAnimationObjectID},
    {u"GetAnimationSequenceName", 425, M, VT_BSTR, 1, 0, {VT_I4}, CTL_GetAnimationSequenceName},
    {u"GetDocumentFlags", 426, M, VT_I4, 0, 0, {}, CTL_GetDocumentFlags},
    {u"GetObjectFlags", 427, M, VT_I4, 1, 0, {VT_BSTR}, CTL_GetObjectFlags},
    {u"GetObjectType", 428, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_GetObjectType},
    {u"HideRedlining", 429, M, VT_EMPTY, 1, 0, {VT_BOOL}, CTL_HideRedlining},
    {u"Qor7ConvertTranslationMetadata", 430, M, VT_BOOL, 0, 0, {}, CTL_ConvertTranslationMetadata},
    {u"ConvertTranslationMetadata", 431, M, VT_BOOL, 0, 0, {}, CTL_ConvertTranslationMetadata},
    {u"CountObjectAnimations", 432, M, VT_I4, 1, 0, {VT_BSTR}, CTL_CountObjectAnimations},
    {u"GetObjectAnimationFlags", 433, M, VT_I4, 2, 0, {VT_BSTR, VT_I4}, CTL_GetObjectAnimationFlags},
    {u"GetObjectAnimationSequenceName", 434, M, VT_BSTR, 2, 0, {VT_BSTR, VT_I4}, CTL_GetObjectAnimationSequenceName},
    {u"HighlightCallout", 435, M, VT_EMPTY, 3, 0, {VT_BSTR, VT_I4, VT_UI4}, CTL_HighlightCallout},
    {u"GetCalloutCount", 436, M, VT_I4, 0, 0, {}, CTL_GetCalloutCount},
    {u"GetCallout", 437, M, VT_BSTR, 1, 0, {VT_I4}, CTL_GetCallout},
    {u"GetCalloutLabel", 438, M, VT_BSTR, 1, 0, {VT_BSTR}, CTL_GetCalloutLabel},
    {u"GetCalloutTargetCount", 439, M, VT_I4, 1, 0, {VT_BSTR}, CTL_GetCalloutTargetCount},
    {u"GetCalloutTarget", 440, M, VT_BSTR, 2, 0, {VT_BSTR, VT_I4}, CTL_GetCalloutTarget},
    {u"GetObjectCalloutCount", 441, M, VT_I4, 1, 0, {VT_BSTR}, CTL_GetObjectCalloutCount},
    {u"GetObjectCallout", 442, M, VT_BSTR, 2, 0, {VT_BSTR, VT_I4}, CTL_GetObjectCallout},
    {u"GetCalloutByAttribute", 443, M, VT_BSTR, 2, 0, {VT_BSTR, VT_BSTR}, CTL_GetCalloutByAttribute},
    {u"getWebCGMDocument", 450, M, VT_DISPATCH, 0, 0, {}, CTL_GetWebCGMDocument},
    {u"getAppName", 451, M, VT_BSTR, 0, 0, {}, CTL_GetAppName},
    {u"getAppVersion", 452, M, VT_BSTR, 0, 0, {}, CTL_GetAppVersion},
    // The stock members.
    {u"BackColor", -501, G, VT_UI4, 0, 0, {}, GetBackColor},
    {u"BackColor", -501, P, VT_EMPTY, 1, 0, {VT_UI4}, SetBackColor},
    {u"BorderStyle", -504, G, VT_I2, 0, 0, {}, GetBorderStyle},
    {u"BorderStyle", -504, P, VT_EMPTY, 1, 0, {VT_I2}, SetBorderStyle},
    {u"Enabled", -514, G, VT_BOOL, 0, 0, {}, GetEnabled},
    {u"Enabled", -514, P, VT_EMPTY, 1, 0, {VT_BOOL}, SetEnabled},
    {u"Refresh", -550, M, VT_EMPTY, 0, 0, {}, Refresh},
    {u"AboutBox", -552, M, VT_EMPTY, 0, 0, {}, AboutBox},
};

}  // namespace

// Writes the fragment text that names an object to the engine, and leaves out untouched on
// failure. The name's length counts only when id is 0; with a nonzero id even a long name passes
// the first test.
bool CTL_ObjectExpression(int32_t id, std::u16string_view name, bool all, std::u16string* out) {
  // Subtracting 1 drops each literal's terminator, which leaves 6 and 14. A name may thus have up
  // to 57 units, or 43 when all is asked for, to stay within the 63 of kShortText.
  constexpr size_t kNameFrame = sizeof("name()") - 1, kAll = sizeof(",highlight_all") - 1;
  // Must come before the call below, which writes into a fixed buffer and isn't told its size.
  if (id == 0 && name.size() + kNameFrame + (all ? kAll : 0) > kShortText) return false;
  char16_t text[kShortText + 1];
  const std::u16string given(name);
  if (!EngMakeObjectFragment(static_cast<uint32_t>(id), given.c_str(), text, all)) return false;
  *out = text;
  return true;
}

// Asks the engine once and then answers from the control. A slot of 0 means not known yet, so an
// empty list is asked for again each time, while a nonzero count stays until someone overwrites
// the slot. Whatever changes the number of items must therefore set it back to 0. The engine is
// used without a test, so callers check it first.
int32_t CTL_CachedCount(CQorCtrl* c, int slot) {
  // A reference, so the count fetched below is stored for later calls.
  int32_t& count = c->m_cachedCounts[slot];
  if (count == 0) {
    switch (slot) {
      case kCtlCountViewPorts: count = c->m_engine->GetViewPortCount(); break;
      case kCtlCountObjects: count = c->m_engine->GetObjectCount(); break;
      // A separate slot from kCtlCountObjects, because the engine counts these with a different
      // call and the two numbers may differ.
      case kCtlCountObjects3: count = c->m_engine->GetAllObjectCount(); break;
      case kCtlCountLayers: count = c->m_engine->GetLayerCount(); break;
      // A slot with no engine count behind it, such as the view cursor, is returned as it stands.
      default: break;
    }
  }
  return count;
}

// The only way out of this file for the table, which is local to it. The length is taken from the
// array, so a new row needs no change here.
const COM_DispTable CQorCtrl::kDispTable = {kMembers, std::size(kMembers)};
