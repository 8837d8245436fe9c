// ctldommetafile.cpp: the metafile object scripts start from, its event
// listeners, event objects and rectangles.
#include <algorithm>
#include <iterator>
#include <string>

#include "control/shell/ctldomobjects.h"

namespace {

using Text = std::u16string;
using View = std::u16string_view;

// Implements the metafile object that scripts start from, along with its event objects and
// rectangles. The objects share a context that points to the control and the metafile; those
// pointers are nulled when either goes, so objects still held by scripts answer with empty values.
// Listeners are kept in one array per event type, and a bit mask tells which types are active.
// DOM_DispatchEvent checks the mask, resolves the target, calls the listeners and then passes the
// same event object to the host.
#define DOM_PROC(name)                                                             \
  HRESULT name([[maybe_unused]] void* self, [[maybe_unused]] VARIANT* a, int,        \
               [[maybe_unused]] VARIANT* r)
// The void pointer must first become the exact base it was made from, and only then the derived
// class. Metafile and event go through IDispatch, rectangles through IWebCGMRect.
#define META \
  [[maybe_unused]] WebCGMMetafile* m = static_cast<WebCGMMetafile*>(static_cast<DOM_Object<IDispatch>*>(self))
#define EVENT \
  [[maybe_unused]] CDOMEvent* e = static_cast<CDOMEvent*>(static_cast<DOM_Object<IDispatch>*>(self))
#define RECT \
  [[maybe_unused]] CDOMRect* q = static_cast<CDOMRect*>(static_cast<DOM_Object<IWebCGMRect>*>(self))

// The position is the event's bit number and must agree with the DomEvent constants: "mouseover"
// at 3 is 1 << 3 = 8. DOM_DispatchEvent also relies on "load" and "unload" being at 5 and 6.
const char16_t* const kEventTypes[7] = {u"click",    u"mousedown", u"mouseup", u"mouseover",
                                        u"mouseout", u"load",      u"unload"};

Text Arg(const VARIANT& v) { return Text(COM_StringView(v.bstrVal)); }
// Null once the control has been detached or its engine cannot be reached, so every caller has to
// test the result.
CEngineClient* Engine(const DomContextRef& ctx) {
  return ctx && ctx->ctrl && CTL_EngineReachable(ctx->ctrl) ? ctx->ctrl->m_engine : nullptr;
}
// The match is exact and case-sensitive: "Click" gives -1.
int TypeIndex(View type) {
  for (int i = 0; i < 7; ++i)
    if (type == kEventTypes[i]) return i;
  return -1;
}

// ---- the metafile ----

// A text of the document the engine gives.
template <bool (*F)(EngConnection*, std::u16string*)>
DOM_PROC(MetaText) {
  META;
  Text text;
  CEngineClient* engine = Engine(m->ctx);
  // The text is cleared on failure, so nothing half filled reaches the script.
  if (!engine || !F(engine->Connection(), &text)) text.clear();
  *r = COM_VariantString(text);
  return S_OK;
}
DOM_PROC(MetaVersion) {
  META;
  CEngineClient* engine = Engine(m->ctx);
  *r = COM_VariantI2(engine ? EngCmd_GetMetafileVersion(engine->Connection()) : 0);
  return S_OK;
}
DOM_PROC(MetaFirstPicture) {
  META;
  *r = COM_VariantDispatch(DOM_CurrentPicture(m->ctx));
  return S_OK;
}
DOM_PROC(MetaGetSrc) {
  META;
  *r = COM_VariantString(m->ctx->ctrl ? m->ctx->ctrl->m_source : Text());
  return S_OK;
}
DOM_PROC(MetaSetSrc) {
  META;
  CQorCtrl* ctrl = m->ctx->ctrl;
  const Text value = Arg(a[0]);
  // Without an engine, or with an empty text, the assignment is silently ignored.
  if (!Engine(m->ctx) || value.empty()) return S_OK;
  // Copied before the open, which may change m_source; the comparison below needs the old value.
  const Text before = ctrl->m_source;
  try {
    ctrl->OpenScripted(value, false);
  } catch (const COM_DispatchException&) {
    // The DOM raises only its own errors; a failed open gives nothing.
  }
  // Another document: the picture (and every node of it) is stale.
  if (value[0] != u'#') {
    // Reduces the value to its file part: " plan.cgm#id(a) " is trimmed to "plan.cgm#id(a)" and
    // then cut at the last # to "plan.cgm". A value that starts with # stays within the current
    // document and skips all this.
    View file(value);
    const size_t first = file.find_first_not_of(u' ');
    file = first == View::npos ? View() : file.substr(first, file.find_last_not_of(u' ') - first + 1);
    const size_t hash = file.rfind(u'#');
    if (hash != View::npos) file = file.substr(0, hash);
    // The picture is kept when the old source contains the file part, so "plan.cgm" after
    // "docs/plan.cgm" counts as the same document and nodes held by scripts stay valid.
    if (before.find(file) == Text::npos) m->DropPicture();
  }
  return S_OK;
}
DOM_PROC(MetaAddListener) {
  META;
  const int i = TypeIndex(Arg(a[0]));
  if (i < 0) return S_OK;
  m->activeMask |= 1u << i;
  // Turns on the control's event bit for WebCGMEvent as well.
  if (m->ctx->ctrl) m->ctx->ctrl->m_eventMask |= 0x80;
  if (a[1].vt == VT_DISPATCH && a[1].pdispVal) {
    // This reference is held until the listener is removed, the control is detached or the
    // metafile is destroyed. A listener added twice is stored twice and is called twice.
    a[1].pdispVal->AddRef();
    m->listeners[i].push_back(a[1].pdispVal);
  }
  return S_OK;
}
DOM_PROC(MetaRemoveListener) {
  META;
  const int i = TypeIndex(Arg(a[0]));
  if (i < 0 || a[1].vt != VT_DISPATCH) return S_OK;
  std::vector<IDispatch*>& list = m->listeners[i];
  // Listeners are matched by pointer, and one call removes one registration, the earliest.
  const auto it = std::find(list.begin(), list.end(), a[1].pdispVal);
  if (it == list.end()) return S_OK;
  IDispatch* gone = *it;
  list.erase(it);
  // Released after the entry has left the array, because the release may destroy the listener and
  // run its code.
  gone->Release();
  // When the last listener of a type goes, its bit goes too, and DOM_DispatchEvent then returns
  // early for that type.
  if (list.empty()) m->activeMask &= ~(1u << i);
  return S_OK;
}
// "disableAll" defers drawing as PropertyChangeMode does; "enableAll" ends
// that, and the engine draws what was deferred once.
DOM_PROC(MetaSetRedraw) {
  META;
  const Text value = Arg(a[0]);
  CQorCtrl* ctrl = m->ctx->ctrl;
  // Other words are ignored, as is a call after the control has gone.
  if (!ctrl || (value != u"disableAll" && value != u"enableAll")) return S_OK;
  VARIANT on = COM_VariantBool(value == u"disableAll");
  COM_InvokeByName(ctrl, u"PropertyChangeMode", DISPATCH_PROPERTYPUT, &on, 1, nullptr);
  return S_OK;
}

// ---- events ----

DOM_PROC(EventType) {
  EVENT;
  *r = COM_VariantString(e->type);
  return S_OK;
}
DOM_PROC(EventTarget) {
  EVENT;
  // The event stores only the target's id; the node is looked up at each read, in the picture that
  // is current then. With no document open the target is null.
  CDOMPicture* picture = DOM_CurrentPicture(e->ctx);
  *r = picture ? picture->NodeValue(e->target) : COM_VariantDispatch(nullptr);
  return S_OK;
}
DOM_PROC(EventButton) {
  EVENT;
  *r = COM_VariantI2(e->button);
  return S_OK;
}
DOM_PROC(EventPressed) {
  EVENT;
  *r = COM_VariantI4(e->numPressed);
  return S_OK;
}
DOM_PROC(EventX) {
  EVENT;
  *r = COM_VariantR4(e->clientX);
  return S_OK;
}
DOM_PROC(EventY) {
  EVENT;
  *r = COM_VariantR4(e->clientY);
  return S_OK;
}
DOM_PROC(EventCtrl) {
  EVENT;
  *r = COM_VariantBool(e->ctrlKey);
  return S_OK;
}
DOM_PROC(EventShift) {
  EVENT;
  *r = COM_VariantBool(e->shiftKey);
  return S_OK;
}
DOM_PROC(EventAlt) {
  EVENT;
  *r = COM_VariantBool(e->altKey);
  return S_OK;
}
DOM_PROC(EventMeta) {
  *r = COM_VariantBool(false);
  return S_OK;
}
DOM_PROC(EventPreventDefault) {
  EVENT;
  // DOM_NewEvent sets this flag back to 0, so it tells about the events since the last one was
  // made.
  if (e->ctx && e->ctx->ctrl) e->ctx->ctrl->m_defaultPrevented = 1;
  return S_OK;
}

// ---- rectangles ----

#define RECT_FIELD(Get, Set, field)  \
  DOM_PROC(Get) {                    \
    RECT;                            \
    *r = COM_VariantR4(q->field);    \
    return S_OK;                     \
  }                                  \
  DOM_PROC(Set) {                    \
    RECT;                            \
    q->field = a[0].fltVal;          \
    return S_OK;                     \
  }
// Each use makes a getter and a setter for one coordinate; the setter stores the value without
// checking it against the opposite corner.
RECT_FIELD(GetXll, SetXll, xll)
RECT_FIELD(GetYll, SetYll, yll)
RECT_FIELD(GetXur, SetXur, xur)
RECT_FIELD(GetYur, SetYur, yur)

DOM_PROC(RectUnion) {
  RECT;
  // An argument that is not a rectangle gives null and not an error.
  CDOMRect* other = DOM_RectOf(a[0]);
  if (!other) {
    *r = COM_VariantDispatch(nullptr);
    return S_OK;
  }
  CDOMRect* out = new CDOMRect();
  // The smallest lower-left and the largest upper-right corner: (0, 0, 2, 2) with (1, -1, 5, 1)
  // gives (0, -1, 5, 2). Neither operand is changed, and corners given in the wrong order are not
  // swapped first.
  out->xll = std::min(q->xll, other->xll);
  out->yll = std::min(q->yll, other->yll);
  out->xur = std::max(q->xur, other->xur);
  out->yur = std::max(q->yur, other->yur);
  *r = DOM_Take(out);
  return S_OK;
}

constexpr uint16_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;
constexpr VARTYPE S = VT_BSTR, D = VT_DISPATCH, B = VT_BOOL, F = VT_R4;

// "src" has two rows with the same id, one to read and one to write; the dispatch flag tells them
// apart. The argument types listed here are what lets the functions read fields such as bstrVal
// directly.
const COM_DispMember kMetafileMembers[] = {
    {u"metafileDescription", 20480, G, S, 0, 0, {}, MetaText<EngCmd_GetMetafileDescription>},
    {u"metafileID", 20481, G, S, 0, 0, {}, MetaText<EngCmd_GetMetafileID>},
    {u"metafileVersion", 20482, G, VT_I2, 0, 0, {}, MetaVersion},
    {u"firstPicture", 20483, G, D, 0, 0, {}, MetaFirstPicture},
    {u"src", 20486, G, S, 0, 0, {}, MetaGetSrc},
    {u"src", 20486, P, VT_EMPTY, 1, 0, {S}, MetaSetSrc},
    {u"addEventListener", 20487, M, VT_EMPTY, 2, 0, {S, VT_VARIANT}, MetaAddListener},
    {u"removeEventListener", 20488, M, VT_EMPTY, 2, 0, {S, VT_VARIANT}, MetaRemoveListener},
    {u"setRedraw", 20489, M, VT_EMPTY, 1, 0, {S}, MetaSetRedraw},
};
const COM_DispMember kEventMembers[] = {
    {u"type", 20480, G, S, 0, 0, {}, EventType},
    {u"target", 20481, G, D, 0, 0, {}, EventTarget},
    {u"button", 20482, G, VT_I2, 0, 0, {}, EventButton},
    {u"numPressed", 20483, G, VT_I4, 0, 0, {}, EventPressed},
    {u"clientX", 20484, G, F, 0, 0, {}, EventX},
    {u"clientY", 20485, G, F, 0, 0, {}, EventY},
    {u"ctrlKey", 20486, G, B, 0, 0, {}, EventCtrl},
    {u"shiftKey", 20487, G, B, 0, 0, {}, EventShift},
    {u"altKey", 20488, G, B, 0, 0, {}, EventAlt},
    {u"metaKey", 20489, G, B, 0, 0, {}, EventMeta},
    {u"preventDefault", 20496, M, VT_EMPTY, 0, 0, {}, EventPreventDefault},
};
// Each coordinate has a get and a put row under one id, like "src" of the metafile.
const COM_DispMember kRectMembers[] = {
    {u"xll", 20480, G, F, 0, 0, {}, GetXll}, {u"xll", 20480, P, VT_EMPTY, 1, 0, {F}, SetXll},
    {u"yll", 20481, G, F, 0, 0, {}, GetYll}, {u"yll", 20481, P, VT_EMPTY, 1, 0, {F}, SetYll},
    {u"xur", 20482, G, F, 0, 0, {}, GetXur}, {u"xur", 20482, P, VT_EMPTY, 1, 0, {F}, SetXur},
    {u"yur", 20483, G, F, 0, 0, {}, GetYur}, {u"yur", 20483, P, VT_EMPTY, 1, 0, {F}, SetYur},
    {u"unionRect", 20484, M, D, 1, 0, {VT_VARIANT}, RectUnion},
};

}  // namespace

const COM_DispTable WebCGMMetafile::kDispTable = {kMetafileMembers, std::size(kMetafileMembers)};
const COM_DispTable CDOMEvent::kDispTable = {kEventMembers, std::size(kEventMembers)};
const COM_DispTable CDOMRect::kDispTable = {kRectMembers, std::size(kRectMembers)};

// The context is shared and can outlive both objects it points to. Its pointers are not counted:
// DOM_DetachControl clears the one to the control and the destructor the one to the metafile.
WebCGMMetafile::WebCGMMetafile(CQorCtrl* ctrl) : ctx(std::make_shared<DomContext>()) {
  ctx->ctrl = ctrl;
  ctx->metafile = this;
}

// Detaches before releasing, because a script may still hold the picture and keep it alive. The
// next DOM_CurrentPicture makes a new one, so node objects from before are not handed out again.
void WebCGMMetafile::DropPicture() {
  if (!picture) return;
  picture->Detach();
  picture->Release();
  picture = nullptr;
}

WebCGMMetafile::~WebCGMMetafile() {
  DropPicture();
  for (auto& list : listeners) {
    for (IDispatch* listener : list) listener->Release();
    list.clear();
  }
  // Nodes and events may still share the context, so they must find no metafile there.
  ctx->metafile = nullptr;
}

// The returned pointer is not counted; it stays valid only while the variant holds its object.
CDOMRect* DOM_RectOf(const VARIANT& value) {
  if (value.vt != VT_DISPATCH || !value.pdispVal) return nullptr;
  COM_Ptr<IWebCGMRect> rect = COM_Query<IWebCGMRect>(value.pdispVal);
  return rect ? static_cast<CDOMRect*>(static_cast<DOM_Object<IWebCGMRect>*>(rect.Get())) : nullptr;
}

// Makes the picture on first use and then gives the same one until DropPicture. Null without a
// metafile, a reachable engine or an open document. The metafile owns the reference, so callers
// must not release the result.
CDOMPicture* DOM_CurrentPicture(const DomContextRef& ctx) {
  WebCGMMetafile* m = ctx ? ctx->metafile : nullptr;
  CEngineClient* engine = Engine(ctx);
  if (!m || !engine || !ctx->ctrl->m_documentOpen) return nullptr;
  if (!m->picture) {
    Text id;
    // If the engine has no root id, the picture is still made, with an empty one.
    if (!engine->GetPictureId(u"$ROOT", &id)) id.clear();
    m->picture = new CDOMPicture(ctx, id);
  }
  return m->picture;
}

// "mouseout" is at position 4 and gives 16; an unknown name gives 0, which matches no bit of a
// mask.
uint32_t DOM_EventBit(std::u16string_view type) {
  const int i = TypeIndex(type);
  return i < 0 ? 0 : 1u << i;
}

WebCGMMetafile* DOM_GetMetafile(CQorCtrl* ctrl) {
  if (!ctrl) return nullptr;
  // The object's first reference belongs to the control and is given up in DOM_DetachControl.
  if (!ctrl->m_domRoot) ctrl->m_domRoot = new WebCGMMetafile(ctrl);
  return ctrl->m_domRoot;
}

IDispatch* DOM_MetafileDispatch(WebCGMMetafile* metafile) {
  if (!metafile) return nullptr;
  metafile->AddRef();
  return metafile;
}

// The release comes last because it may destroy the metafile. The control's m_domRoot is not
// cleared here, so the caller must not use that pointer afterwards.
void DOM_DetachControl(WebCGMMetafile* metafile) {
  if (!metafile) return;
  metafile->DropPicture();
  for (auto& list : metafile->listeners) {
    std::vector<IDispatch*> gone;
    // Each array is emptied before its listeners are released, so code run by a release finds no
    // entry that is about to go.
    gone.swap(list);
    for (IDispatch* listener : gone) listener->Release();
  }
  metafile->activeMask = 0;
  // From here on, objects still held by scripts find no control and answer with empty values.
  metafile->ctx->ctrl = nullptr;
  metafile->Release();
}

bool DOM_HasListeners(const WebCGMMetafile* metafile, uint32_t typeBit) {
  return metafile && (metafile->activeMask & typeBit);
}

IDispatch* DOM_NewEvent(CQorCtrl* ctrl, std::u16string_view type, std::u16string_view targetId,
                        const DomEventData* data) {
  auto* event = new CDOMEvent();
  WebCGMMetafile* m = ctrl ? ctrl->m_domRoot : nullptr;
  // Shares the metafile's context when there is one. Otherwise the event gets a context of its own
  // that holds only the control, so preventDefault still reaches it.
  event->ctx = m ? m->ctx : std::make_shared<DomContext>();
  if (!m) event->ctx->ctrl = ctrl;
  event->type = type;
  event->target = targetId;
  if (data) {
    // Button 0 is the left and 2 the right; numPressed is the click count, 2 for a double click.
    // Other kinds keep the event's initial values, but position and modifiers are still copied.
    switch (data->kind) {
      case 256: event->button = 0, event->numPressed = 1; break;
      case 512: event->button = 2, event->numPressed = 1; break;
      case 1792: event->button = 0, event->numPressed = 2; break;
      case 2048: event->button = 2, event->numPressed = 2; break;
      default: break;
    }
    event->clientX = data->x;
    event->clientY = data->y;
    event->ctrlKey = (data->modifiers & 0x100) != 0;
    event->shiftKey = (data->modifiers & 0x200) != 0;
    event->altKey = (data->modifiers & 0x800) != 0;
  }
  // Cleared for each new event, so a preventDefault from an earlier one does not carry over.
  if (ctrl) ctrl->m_defaultPrevented = 0;
  return event;
}

void DOM_DispatchEvent(WebCGMMetafile* metafile, std::u16string_view type,
                       std::u16string_view targetId, const DomEventData* data) {
  const int i = TypeIndex(type);
  // Leaves before any call to the engine when nobody listens for the type.
  if (!metafile || i < 0 || !(metafile->activeMask & (1u << i))) return;
  CQorCtrl* ctrl = metafile->ctx->ctrl;
  // The target must be a node the engine knows; only load and unload go
  // on without one.
  Text target;
  if (!targetId.empty()) {
    CEngineClient* engine = Engine(metafile->ctx);
    // The id is wrapped as a query, "pump" becoming "id(pump)", and the event carries the id that
    // the engine answers with.
    const Text query = u"id(" + Text(targetId) + u")";
    if (!engine || !engine->GetAppStructureById(query.c_str(), &target)) target.clear();
  }
  const bool loadKind = i == 5 || i == 6;
  if (target.empty() && !loadKind) return;
  // Takes over the reference that DOM_NewEvent returns, while Share below adds one.
  COM_Ptr<IDispatch> event(DOM_NewEvent(ctrl, type, target, data));
  // A listener may add or remove listeners while it runs: call the ones
  // registered when the event came.
  std::vector<COM_Ptr<IDispatch>> listeners;
  // The copies are counted, so a listener that is removed during the loop stays alive and is still
  // called.
  for (IDispatch* listener : metafile->listeners[i]) listeners.push_back(COM_Ptr<IDispatch>::Share(listener));
  for (const COM_Ptr<IDispatch>& listener : listeners) {
    VARIANT arg = COM_VariantDispatch(event.Get());
    VARIANT result;
    COM_VariantInit(&result);
    COM_InvokeByName(listener.Get(), u"handleEvent", DISPATCH_METHOD, &arg, 1, &result);
    COM_VariantClear(&result);
    // Drops only the argument's own reference; the event itself is needed for the next listener
    // and for the host.
    COM_VariantClear(&arg);
  }
  // The host comes after all listeners and gets the same event object.
  if (ctrl) ctrl->FireWebCGMEvent(event.Get());
}
