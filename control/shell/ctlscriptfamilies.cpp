// ctlscriptfamilies.cpp: the method families of the scripting interface
// (object tree and attributes, links, redlining, preferences and values,
// pages, animations, texts, callouts and the entry to the WebCGM DOM).
//
// Each member is one engine command behind the conventions of ctlscript.h.
// The length windows are those the engine's fields take: object
// expressions 1..255 units (links 1..256), attribute names 1..32, short
// values 0..64, other texts 1..2,047.
#include <cstdint>
#include <string>

#include "control/shell/ctldom.h"
#include "control/shell/ctlmembers.h"

namespace {

using Text = std::u16string;
using View = std::u16string_view;

// A length window for one text argument: both ends are allowed, counted in UTF-16 units, so {1,
// 32} takes 1 to 32 units and refuses 0 and 33. It serves as a template argument below, which
// requires its members to stay public and of plain constant types.
struct Window {
  size_t min, max;
};
// A minimum of 1 refuses the empty string, so kLong and kLongOrEmpty differ just in whether ""
// reaches the engine.
constexpr Window kObject{1, 255}, kLinkObject{1, 256}, kAttr{1, 32}, kShortValue{0, 64},
    kLong{1, 2047}, kLongOrEmpty{0, 2047};

// The engine check, then the argument windows; false (do nothing, answer
// the default) when an argument is out of its window while busy.
bool Check(CQorCtrl* c, std::initializer_list<std::pair<View, Window>> texts) {
  // The engine check comes before any length is looked at, so with no engine and a bad argument
  // the script sees the engine error. It raises even while m_busy is set.
  CTL_CheckEngine(c);
  bool ok = true;
  // One text outside its window spoils the whole call. The views point into strings of the calling
  // member, which must outlive this call.
  for (const auto& [text, w] : texts) ok = ok && text.size() >= w.min && text.size() <= w.max;
  // While not busy a failed window raises here and the caller does not resume. While busy the
  // false comes back, and callers use it to skip the engine call.
  return CTL_CheckArgument(c, ok);
}
// The members call this after their engine check, because it goes straight through m_engine to the
// connection.
EngConnection* Conn(CQorCtrl* c) { return c->m_engine->Connection(); }
// Makes an own copy of the argument, so that c_str() gives a terminated text that stays valid for
// the whole member.
Text Str(const VARIANT& v) { return Text(CTL_Arg(v)); }

// A text answer: "" when the engine failed.
VARIANT TextResult(bool ok, const Text& text) { return COM_VariantString(ok ? text : Text()); }

// The members that take one object and answer a text of the engine.
using ObjectText = bool (*)(EngConnection*, const char16_t*, std::u16string*);
// F and W are fixed at compile time, so each table row gets its own function without a lookup at
// run time. W needs naming just where the first argument is not limited to 1..255 units.
template <ObjectText F, Window W = kObject>
CTL_PROC(ObjectTextMember) {
  CTL_SELF;
  const Text object = Str(a[0]);
  Text out;
  // The && keeps F from running on a refused argument; out is then still empty and ok is false,
  // which TextResult turns into "".
  const bool ok = Check(c, {{object, W}}) && F(Conn(c), object.c_str(), &out);
  *r = TextResult(ok, out);
  return S_OK;
}
using ObjectCount = int32_t (*)(EngConnection*, const char16_t*);
// A refused argument while busy answers 0, which a script cannot tell from a real count of 0.
template <ObjectCount F, Window W = kObject>
CTL_PROC(ObjectCountMember) {
  CTL_SELF;
  const Text object = Str(a[0]);
  *r = COM_VariantI4(Check(c, {{object, W}}) ? F(Conn(c), object.c_str()) : 0);
  return S_OK;
}
// The members that take an object and an index and answer a text.
using ObjectIndexText = bool (*)(EngConnection*, const char16_t*, int32_t, std::u16string*);
// As ObjectTextMember, with a second check for the index. W has no default here, so each use must
// state its window.
template <ObjectIndexText F, Window W>
CTL_PROC(ObjectIndexTextMember) {
  CTL_SELF;
  const Text object = Str(a[0]);
  const int32_t index = a[1].lVal;
  Text out;
  // The text window is tested before the index. A negative index raises, or gives "" while busy;
  // an index past the end is not caught here and is left to F to refuse.
  const bool ok = Check(c, {{object, W}}) && CTL_CheckArgument(c, index >= 0) &&
                  F(Conn(c), object.c_str(), index, &out);
  *r = TextResult(ok, out);
  return S_OK;
}
// The members without arguments that answer a number.
using Count = int32_t (*)(EngConnection*);
// Whatever number F returns goes to the script unchanged, including the one it uses for failure.
template <Count F>
CTL_PROC(CountMember) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantI4(F(Conn(c)));
  return S_OK;
}
// The members that take an index from 0 and answer a text.
using IndexText = bool (*)(EngConnection*, int32_t, std::u16string*);
// Just the lower bound is checked: -1 raises (or gives "" while busy), while a too large index
// goes on to F.
template <IndexText F>
CTL_PROC(IndexTextMember) {
  CTL_SELF;
  CTL_CheckEngine(c);
  Text out;
  const bool ok = CTL_CheckArgument(c, a[0].lVal >= 0) && F(Conn(c), a[0].lVal, &out);
  *r = TextResult(ok, out);
  return S_OK;
}

// ---- object tree, attributes and tips ----

bool RootObject(EngConnection* conn, const char16_t*, std::u16string* out) {
  // The unnamed object parameter is ignored; it gives this function the same shape as ObjectText.
  return EngCmd_GetRootObject(conn, out);
}
// Written out by hand because ObjectTextMember reads a[0], and this member takes no argument.
CTL_PROC(Qor3GetRootObject) {
  CTL_SELF;
  CTL_CheckEngine(c);
  Text out;
  const bool ok = RootObject(Conn(c), nullptr, &out);
  *r = TextResult(ok, out);
  return S_OK;
}
// The control's current tip mode, m_objectTipState, goes along with the request, so the answer may
// depend on it as well as on the object.
CTL_PROC(Qor3GetObjectTip) {
  CTL_SELF;
  const Text object = Str(a[0]);
  Text out;
  const bool ok = Check(c, {{object, kObject}}) &&
                  c->m_engine->GetObjectTip(object.c_str(), c->m_objectTipState, &out);
  *r = TextResult(ok, out);
  return S_OK;
}
// The window covers the object alone. The tip text is passed on at any length, also empty.
CTL_PROC(Qor3SetObjectTip) {
  CTL_SELF;
  const Text object = Str(a[0]), tip = Str(a[1]);
  if (Check(c, {{object, kObject}})) c->m_engine->SetObjectTip(object.c_str(), tip.c_str());
  return S_OK;
}
// The first argument gets the 2,047-unit window rather than the 255 of a single object, and the
// colour word is converted by CTL_Color before the engine sees it.
CTL_PROC(Qor3HighlightObject) {
  CTL_SELF;
  const Text expr = Str(a[0]);
  if (Check(c, {{expr, kLong}})) c->m_engine->HighlightObject(expr.c_str(), a[1].lVal, CTL_Color(a[2].ulVal));
  return S_OK;
}
CTL_PROC(Qor3GetAttrByIndex) {
  CTL_SELF;
  const Text object = Str(a[0]);
  Text out;
  const bool ok = Check(c, {{object, kObject}}) && c->m_engine->GetAttrByIndex(object.c_str(), a[1].lVal, &out);
  *r = TextResult(ok, out);
  return S_OK;
}
CTL_PROC(Qor3GetAttrType) {
  CTL_SELF;
  // Both texts must fit: an object of 255 units with a name of 33 is refused just like an empty
  // object.
  const Text object = Str(a[0]), name = Str(a[1]);
  *r = COM_VariantI4(Check(c, {{object, kObject}, {name, kAttr}})
                         ? c->m_engine->GetAttrType(object.c_str(), name.c_str())
                         : 0);
  return S_OK;
}
// The value's length comes first and sizes the answer, so these two have
// no 2,047-unit limit; a length of 0 asks no further.
template <bool (*F)(EngConnection*, const char16_t*, const char16_t*, std::u16string*)>
CTL_PROC(AttrValueMember) {
  CTL_SELF;
  const Text object = Str(a[0]), name = Str(a[1]);
  Text out;
  bool ok = Check(c, {{object, kObject}, {name, kAttr}});
  if (ok) {
    try {
      // A length of 0 or less makes ok false and skips F, so an empty value and a failed query
      // both answer "".
      ok = c->m_engine->GetAttrValueLength(object.c_str(), name.c_str()) > 0 &&
           F(Conn(c), object.c_str(), name.c_str(), &out);
    } catch (const std::bad_alloc&) {
      // The value's size is up to the document, so running out of memory is reported to the script
      // as an error of its own. This raise does not look at m_busy, unlike the argument checks.
      COM_ThrowDispatchException(kCtlErrNoMemory, CTL_String(209), 209);
    }
  }
  *r = TextResult(ok, out);
  return S_OK;
}
CTL_PROC(Qor3GetIntegerAttrValue) {
  CTL_SELF;
  const Text object = Str(a[0]), name = Str(a[1]);
  *r = COM_VariantI4(Check(c, {{object, kObject}, {name, kAttr}})
                         ? c->m_engine->GetIntegerAttrValue(object.c_str(), name.c_str())
                         : 0);
  return S_OK;
}
// The answer is a single-precision variant; 0.0 stands both for a refused argument while busy and
// for a real zero.
CTL_PROC(Qor3GetFloatAttrValue) {
  CTL_SELF;
  const Text object = Str(a[0]), name = Str(a[1]);
  *r = COM_VariantR4(Check(c, {{object, kObject}, {name, kAttr}})
                 ? c->m_engine->GetFloatAttrValue(object.c_str(), name.c_str())
                 : 0.0f);
  return S_OK;
}
// FALSE covers two cases here: arguments refused while busy, and a value the engine did not take.
CTL_PROC(Qor3SetIntegerAttrValue) {
  CTL_SELF;
  const Text object = Str(a[0]), name = Str(a[1]);
  *r = COM_VariantBool(Check(c, {{object, kObject}, {name, kAttr}}) &&
                       c->m_engine->SetIntegerAttrValue(object.c_str(), name.c_str(), a[2].lVal));
  return S_OK;
}
CTL_PROC(Qor3SetFloatAttrValue) {
  CTL_SELF;
  const Text object = Str(a[0]), name = Str(a[1]);
  *r = COM_VariantBool(Check(c, {{object, kObject}, {name, kAttr}}) &&
                       c->m_engine->SetFloatAttrValue(object.c_str(), name.c_str(), a[2].fltVal));
  return S_OK;
}
// The value may be empty but is limited to 64 units, so one of 65 raises although reading a longer
// value back has no such limit.
CTL_PROC(Qor3SetStringAttrValue) {
  CTL_SELF;
  const Text object = Str(a[0]), name = Str(a[1]), value = Str(a[2]);
  *r = COM_VariantBool(Check(c, {{object, kObject}, {name, kAttr}, {value, kShortValue}}) &&
                       c->m_engine->SetStringAttrValue(object.c_str(), name.c_str(), value.c_str()));
  return S_OK;
}
// The expression may be empty here, unlike the object of the other attribute members. Nothing is
// returned, so a script does not learn whether the engine accepted the change.
CTL_PROC(Qor3SetGrAttribute) {
  CTL_SELF;
  const Text expr = Str(a[0]), name = Str(a[1]), value = Str(a[2]);
  if (Check(c, {{expr, kLongOrEmpty}, {name, kAttr}, {value, kShortValue}}))
    c->m_engine->SetGrAttribute(expr.c_str(), name.c_str(), value.c_str());
  return S_OK;
}
CTL_PROC(Qor3SelectLink) {
  CTL_SELF;
  // The do-nothing answer is -1 here, not the 0 that the counting members give.
  const Text object = Str(a[0]);
  *r = COM_VariantI4(Check(c, {{object, kLinkObject}}) ? c->m_engine->ChooseLink(object.c_str()) : -1);
  return S_OK;
}
CTL_PROC(Qor3GetLinkByIndex) {
  CTL_SELF;
  const Text object = Str(a[0]);
  Text out;
  // The index is tested after the object's window and before the engine is asked; a negative one
  // raises, or gives "" while busy.
  const bool ok = Check(c, {{object, kLinkObject}}) && CTL_CheckArgument(c, a[1].lVal >= 0) &&
                  c->m_engine->GetLinkByIndex(object.c_str(), a[1].lVal, &out);
  *r = TextResult(ok, out);
  return S_OK;
}
CTL_PROC(Qor3ShowObjects) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // The first argument sets bit 0x4 and the second bit 0x2: (TRUE, FALSE) gives 0x4, (TRUE, TRUE)
  // gives 0x6, and two FALSE give 0.
  const uint16_t flags = static_cast<uint16_t>((a[0].boolVal ? 0x4 : 0) | (a[1].boolVal ? 0x2 : 0));
  c->m_engine->ShowObjects(flags);
  c->NotifyPropertyChanged();
  // This makes IsDirty answer S_OK, which tells the container that there is something to save. It
  // is set on every call, even when the flags are the same as before.
  c->m_modified = true;
  CTL_Repaint(c);
  return S_OK;
}
CTL_PROC(Qor3SetRotAngle) {
  CTL_SELF;
  // A replay of persisted properties may run before there is an engine; the call then ends quietly
  // and m_rotAngle keeps its old value. Outside a replay the missing engine raises.
  if (!CTL_CheckEngineUnlessBusy(c)) return S_OK;
  const double angle = a[0].dblVal;
  // An unchanged angle causes no event, no dirty mark and no repaint. The comparison is exact and
  // in double, while the engine works with float: after setting 0.1, a read that stores 0.1f
  // (about 0.1000000015) makes a second 0.1 count as a change. A value such as 90 survives the
  // conversion exactly.
  if (angle == c->m_rotAngle) return S_OK;
  c->m_rotAngle = angle;
  c->m_engine->SetRotAngle(static_cast<float>(angle));
  c->NotifyPropertyChanged();
  c->m_modified = true;
  CTL_Repaint(c);
  return S_OK;
}
CTL_PROC(Qor3GetRotAngle) {
  CTL_SELF;
  float angle = 0;
  // GetRotAngle reports success with 0. On success the cached angle is renewed, so the comparison
  // in Qor3SetRotAngle works against the engine's value; on failure the last known angle is
  // answered. Without an engine the answer is 0 and the cache stays untouched.
  if (CTL_EngineReachable(c) && c->m_engine->GetRotAngle(&angle) == 0) c->m_rotAngle = angle;
  *r = COM_VariantR8(CTL_EngineReachable(c) ? c->m_rotAngle : 0.0);
  return S_OK;
}
CTL_PROC(Qor3GetObjectCount) {
  CTL_SELF;
  // Uses the same cache slot as AllObjectsByIndex, so the number a script reads here is the bound
  // its indexes are checked against.
  CTL_CheckEngine(c);
  *r = COM_VariantI4(CTL_CachedCount(c, kCtlCountObjects3));
  return S_OK;
}
template <bool (*F)(EngConnection*, int32_t, std::u16string*)>
CTL_PROC(AllObjectsByIndex) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const int32_t count = CTL_CachedCount(c, kCtlCountObjects3);
  // The last argument makes a bad index raise even while busy, which is why the result can be
  // ignored. With a count of 5, indexes 0 to 5 pass and 6 raises; index 5 goes to F, and "" is
  // answered if F fails.
  CTL_CheckArgument(c, a[0].lVal >= 0 && a[0].lVal <= count, true);
  Text out;
  const bool ok = F(Conn(c), a[0].lVal, &out);
  *r = TextResult(ok, out);
  return S_OK;
}

// ---- redlining, preferences, values and pages ----

// A redlining member needs its tool on the bar or in the popup set.
bool ToolConfigured(CQorCtrl* c, uint32_t bit) {
  // The word holds two tool sets, the second 16 bits above the first. For bit 0x100 the mask is
  // 0x01000100, so either set is enough.
  const uint32_t words = Conn(c)->toolsA;
  if (words & (bit | (bit << 16))) return true;
  // While busy a missing tool just gives false; otherwise the script gets the error. Call this
  // after the engine check, since it reads the connection.
  if (!c->m_busy) COM_ThrowDispatchException(kCtlErrNoTool, CTL_String(230), 230);
  return false;
}
// The tool test runs first, so without the tool the engine is not asked and the script gets the
// tool error rather than FALSE.
CTL_PROC(Qor4StartRedlining) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantBool(ToolConfigured(c, 0x100) && c->m_engine->StartRedlining(a[0].lVal));
  return S_OK;
}
// No tool is required for stopping, so redlining can still be ended after its tool was taken off
// the bar.
CTL_PROC(Qor4StopRedlining) {
  CTL_SELF;
  CTL_CheckEngine(c);
  c->m_engine->StopRedlining();
  return S_OK;
}
CTL_PROC(Qor4ExportRedlining) {
  CTL_SELF;
  // Checks run from left to right: lengths, tool, then both paths, and the engine is called last.
  // A path that MayNamePath refuses gives FALSE without an error, and one refused path is enough
  // to keep both files from being written.
  const Text drawing = Str(a[0]), redlining = Str(a[1]);
  *r = COM_VariantBool(Check(c, {{drawing, kLong}, {redlining, kLong}}) && ToolConfigured(c, 0x1000) &&
                       c->MayNamePath(drawing) && c->MayNamePath(redlining) &&
                       c->m_engine->ExportRedlining(drawing.c_str(), redlining.c_str()));
  return S_OK;
}
CTL_PROC(Qor5ImportRedlining) {
  CTL_SELF;
  const Text file = Str(a[0]);
  const bool ok = Check(c, {{file, kLong}}) && ToolConfigured(c, 0x2000) && c->MayNamePath(file) &&
                  c->m_engine->ImportRedlining(file.c_str());
  // The view is refreshed just after a successful import; a refused or failed one leaves it as it
  // is.
  if (ok) c->m_engine->RefreshView();
  *r = COM_VariantBool(ok);
  return S_OK;
}
CTL_PROC(HideRedlining) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const bool hide = a[0].boolVal != 0;
  // An active redlining tool is stopped when hiding succeeded, so that nobody goes on drawing on
  // hidden redlining. Showing it again does not restart the tool, and the repaint that follows
  // happens in either case.
  if (c->m_engine->HideRedlining(hide) && hide && (Conn(c)->activeTool & kToolRedliningOn))
    c->m_engine->StopRedlining();
  CTL_Repaint(c);
  return S_OK;
}
CTL_PROC(Qor4SetPreference) {
  CTL_SELF;
  const Text name = Str(a[0]), value = Str(a[1]);
  // An empty value is refused here, so a preference cannot be cleared with ""; Qor4SetValue does
  // accept "".
  if (Check(c, {{name, kLong}, {value, kLong}})) c->m_engine->SetPreference(name.c_str(), value.c_str());
  return S_OK;
}
CTL_PROC(Qor4GetPreference) {
  CTL_SELF;
  const Text name = Str(a[0]);
  Text out;
  const bool ok = Check(c, {{name, kLong}}) && c->m_engine->GetPreference(name.c_str(), &out);
  *r = TextResult(ok, out);
  return S_OK;
}
CTL_PROC(Qor4EditPreferences) {
  CTL_SELF;
  CTL_CheckEngine(c);
  // Without the shell's hook no dialog appears. The hook returns nothing, so the refresh after it
  // runs whether or not the user changed anything.
  if (c->m_hooks.editPreferences) c->m_hooks.editPreferences(c->m_hooks.context);
  c->m_engine->RefreshView();
  return S_OK;
}
CTL_PROC(Qor4SetValue) {
  CTL_SELF;
  const Text slot = Str(a[0]), value = Str(a[1]);
  // The slot needs at least one unit, but the value may be empty, which lets a script blank a
  // slot.
  if (Check(c, {{slot, kLong}, {value, kLongOrEmpty}})) c->m_engine->SetValue(slot.c_str(), value.c_str());
  return S_OK;
}
CTL_PROC(Qor4GetValue) {
  CTL_SELF;
  const Text slot = Str(a[0]);
  Text out;
  const bool ok = Check(c, {{slot, kLong}}) && c->m_engine->GetValue(slot.c_str(), &out);
  *r = TextResult(ok, out);
  return S_OK;
}

// ---- application, DOM, animations, texts and callouts ----

CTL_PROC(GetWebCGMDocument) {
  CTL_SELF;
  // There is no engine check before this: the DOM object can be handed out without an engine, and
  // the preference for its behaviour is then skipped.
  WebCGMMetafile* metafile = DOM_GetMetafile(c);
  // With no metafile the member raises, so code after this line can rely on the pointer.
  if (!metafile) COM_ThrowDispatchCode(1001, u"No WebCGMMetafile object is available");
  // The DOM's objects behave as WebCGM asks of them from now on.
  if (CTL_EngineReachable(c)) c->m_engine->SetPreference(u"object_behavior", u"2");
  IDispatch* object = DOM_MetafileDispatch(metafile);
  *r = COM_VariantDispatch(object);
  // The local reference is given up after *r has been made from the object. Releasing it earlier
  // could destroy the object before the script's result holds it.
  object->Release();
  return S_OK;
}
// Needs neither the engine nor the control's state, so a script can ask for the name at any time.
// The same holds for GetAppVersion.
CTL_PROC(GetAppName) {
  *r = COM_VariantString(CTL_String(1));
  return S_OK;
}
CTL_PROC(GetAppVersion) {
  *r = COM_VariantString(CTL_String(225));
  return S_OK;
}
CTL_PROC(StartAnimation) {
  CTL_SELF;
  // Both texts may be empty and are then passed on as "", unlike the object members above, which
  // demand at least one unit.
  const Text object = Str(a[0]), sequence = Str(a[1]);
  *r = COM_VariantBool(Check(c, {{object, {0, 255}}, {sequence, {0, 2047}}}) &&
                       c->m_engine->StartAnimation(object.c_str(), sequence.c_str(), a[2].fltVal));
  return S_OK;
}
CTL_PROC(StopAnimations) {
  CTL_SELF;
  // The flag is compared with 0 in the call below because automation's TRUE is -1, not 1.
  CTL_CheckEngine(c);
  *r = COM_VariantBool(c->m_engine->StopAnimations(a[0].boolVal != 0));
  return S_OK;
}
CTL_PROC(ConvertAnimationMetadata) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantBool(c->m_engine->ConvertAnimationMetadata());
  return S_OK;
}
CTL_PROC(ConvertTranslationMetadata) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantBool(c->m_engine->ConvertTranslationMetadata());
  return S_OK;
}
// Creates the text in the engine and answers the text that the engine returns for it, or "" on
// failure.
CTL_PROC(CreateText) {
  CTL_SELF;
  const Text content = Str(a[2]), font = Str(a[3]), object = Str(a[7]);
  const int16_t size = a[4].iVal, style = a[5].iVal, alignment = a[6].iVal;
  Text out;
  // Text lengths are tested first, then the numbers: size must be at least 1, style and alignment
  // 0 to 3. A style of 4 raises, or gives "" while busy, and nothing is created.
  bool ok = Check(c, {{content, {0, 2027}}, {font, {0, 31}}, {object, {0, 255}}}) &&
            CTL_CheckArgument(c, size > 0 && style >= 0 && style <= 3 && alignment >= 0 && alignment <= 3);
  ok = ok && c->m_engine->CreateText(a[0].fltVal, a[1].fltVal, content.c_str(), font.c_str(), size, style,
                                     alignment, object.c_str(), &out);
  // The repaint depends on success, so a refused call costs no redraw.
  if (ok) CTL_Repaint(c);
  *r = TextResult(ok, out);
  return S_OK;
}
CTL_PROC(DeleteObject) {
  CTL_SELF;
  const Text object = Str(a[0]);
  // An empty name passes this window and reaches the engine, whose answer decides. The repaint
  // follows just when the engine reports a deletion.
  const bool ok = Check(c, {{object, {0, 255}}}) && c->m_engine->DeleteObjectById(object.c_str());
  if (ok) CTL_Repaint(c);
  *r = COM_VariantBool(ok);
  return S_OK;
}
CTL_PROC(HasAnimations) {
  CTL_SELF;
  // The argument is not range-checked; the engine receives it as the script gave it.
  // GetAnimationFlags does the same.
  CTL_CheckEngine(c);
  *r = COM_VariantBool(c->m_engine->HasAnimations(a[0].lVal));
  return S_OK;
}
CTL_PROC(GetAnimationFlags) {
  CTL_SELF;
  CTL_CheckEngine(c);
  *r = COM_VariantI4(c->m_engine->GetAnimationFlags(a[0].lVal));
  return S_OK;
}
// This member checks the engine but no text length, so it does not raise for a bad value: an empty
// or very long name goes to the engine. GetObjectType, CountObjectAnimations and
// GetObjectAnimationFlags follow the same pattern.
CTL_PROC(GetObjectFlags) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text object = Str(a[0]);
  *r = COM_VariantI4(c->m_engine->GetObjectFlags(object.c_str()));
  return S_OK;
}
CTL_PROC(GetObjectType) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text object = Str(a[0]);
  Text out;
  // A failure answers "", so out is not shown to the script unless the engine reported success.
  const bool ok = c->m_engine->GetObjectType(object.c_str(), &out);
  *r = TextResult(ok, out);
  return S_OK;
}
CTL_PROC(CountObjectAnimations) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text object = Str(a[0]);
  *r = COM_VariantI4(c->m_engine->CountObjectAnimations(object.c_str()));
  return S_OK;
}
CTL_PROC(GetObjectAnimationFlags) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text object = Str(a[0]);
  *r = COM_VariantI4(c->m_engine->GetObjectAnimationFlags(object.c_str(), a[1].lVal));
  return S_OK;
}
CTL_PROC(HighlightCallout) {
  CTL_SELF;
  const Text callout = Str(a[0]);
  if (Check(c, {{callout, kLong}})) c->m_engine->HighlightCallout(callout.c_str(), a[1].lVal, CTL_Color(a[2].ulVal));
  return S_OK;
}
CTL_PROC(GetCalloutTarget) {
  CTL_SELF;
  const Text callout = Str(a[0]);
  Text out;
  // Same order as Qor3GetLinkByIndex, but the callout may have up to 2,047 units.
  const bool ok = Check(c, {{callout, kLong}}) && CTL_CheckArgument(c, a[1].lVal >= 0) &&
                  c->m_engine->GetCalloutTarget(callout.c_str(), a[1].lVal, &out);
  *r = TextResult(ok, out);
  return S_OK;
}
// The engine keeps no callouts by attribute: the request answers nothing.
CTL_PROC(GetCalloutByAttribute) {
  CTL_SELF;
  const Text name = Str(a[0]), value = Str(a[1]);
  Text out;
  // The arguments are still checked, so a wrong one raises as elsewhere. The name stops at 31
  // units, one less than kAttr: a name of 32 passes in Qor3GetAttrType and is refused here.
  const bool ok = Check(c, {{name, {1, 31}}, {value, kLong}}) &&
                  c->m_engine->GetCalloutByAttribute(name.c_str(), value.c_str(), &out);
  *r = TextResult(ok, out);
  return S_OK;
}

// Has exactly the signature of ObjectText, which a function given as a template argument must
// match.
bool ObjectIdOf(EngConnection* conn, const char16_t* o, std::u16string* out) { return EngCmd_GetObjectID(conn, o, out); }

}  // namespace

// The members as the table lists them (ctlscriptmembers.cpp).
#define CTL_FAMILY(name, proc) \
  HRESULT name(void* self, VARIANT* a, int n, VARIANT* r) { return proc(self, a, n, r); }
// Each row makes a function visible outside this file that forwards to a member in the unnamed
// namespace. A template with two arguments needs parentheses around it, since the preprocessor
// would otherwise split it at the comma and count a third macro argument.
CTL_FAMILY(CTL_Qor3GetObjectTip, Qor3GetObjectTip)
CTL_FAMILY(CTL_Qor3SetObjectTip, Qor3SetObjectTip)
CTL_FAMILY(CTL_Qor3HighlightObject, Qor3HighlightObject)
CTL_FAMILY(CTL_Qor3GetRootObject, Qor3GetRootObject)
CTL_FAMILY(CTL_Qor3GetFirstChild, ObjectTextMember<EngCmd_GetFirstChild>)
CTL_FAMILY(CTL_Qor3GetNextSibling, ObjectTextMember<EngCmd_GetNextSibling>)
CTL_FAMILY(CTL_Qor3GetPreviousSibling, ObjectTextMember<EngCmd_GetPreviousSibling>)
CTL_FAMILY(CTL_Qor3GetChildCount, ObjectCountMember<EngCmd_GetChildCount>)
CTL_FAMILY(CTL_Qor3GetParent, ObjectTextMember<EngCmd_GetParent>)
CTL_FAMILY(CTL_Qor3GetObjectID, ObjectTextMember<ObjectIdOf>)
CTL_FAMILY(CTL_Qor3GetObjectName, ObjectTextMember<EngCmd_GetObjectName>)
CTL_FAMILY(CTL_Qor3GetObjectLayer, ObjectTextMember<EngCmd_GetObjectLayerName>)
CTL_FAMILY(CTL_Qor3GetAttrCount, ObjectCountMember<EngCmd_GetAttrCount>)
CTL_FAMILY(CTL_Qor3GetAttrByIndex, Qor3GetAttrByIndex)
CTL_FAMILY(CTL_Qor3GetAttrType, Qor3GetAttrType)
CTL_FAMILY(CTL_Qor3GetAttrValue, AttrValueMember<EngCmd_GetAttrValue>)
CTL_FAMILY(CTL_Qor3GetIntegerAttrValue, Qor3GetIntegerAttrValue)
CTL_FAMILY(CTL_Qor3GetFloatAttrValue, Qor3GetFloatAttrValue)
CTL_FAMILY(CTL_Qor3GetStringAttrValue, AttrValueMember<EngCmd_GetStringAttrValue>)
CTL_FAMILY(CTL_Qor3SetIntegerAttrValue, Qor3SetIntegerAttrValue)
CTL_FAMILY(CTL_Qor3SetFloatAttrValue, Qor3SetFloatAttrValue)
CTL_FAMILY(CTL_Qor3SetStringAttrValue, Qor3SetStringAttrValue)
CTL_FAMILY(CTL_Qor3SetGrAttribute, Qor3SetGrAttribute)
CTL_FAMILY(CTL_Qor3CountLinks, (ObjectCountMember<EngCmd_CountLinks, kLinkObject>))
CTL_FAMILY(CTL_Qor3SelectLink, Qor3SelectLink)
CTL_FAMILY(CTL_Qor3GetLinkByIndex, Qor3GetLinkByIndex)
CTL_FAMILY(CTL_Qor3ShowObjects, Qor3ShowObjects)
CTL_FAMILY(CTL_Qor3SetRotAngle, Qor3SetRotAngle)
CTL_FAMILY(CTL_Qor3GetRotAngle, Qor3GetRotAngle)
CTL_FAMILY(CTL_Qor3GetObjectCount, Qor3GetObjectCount)
CTL_FAMILY(CTL_Qor3GetObjectIDByIndex, AllObjectsByIndex<EngCmd_GetAllObjectIDByIndex>)
CTL_FAMILY(CTL_Qor3GetObjectNameByIndex, AllObjectsByIndex<EngCmd_GetAllObjectNameByIndex>)
CTL_FAMILY(CTL_Qor4StartRedlining, Qor4StartRedlining)
CTL_FAMILY(CTL_Qor4StopRedlining, Qor4StopRedlining)
CTL_FAMILY(CTL_Qor4ExportRedlining, Qor4ExportRedlining)
CTL_FAMILY(CTL_Qor4SetPreference, Qor4SetPreference)
CTL_FAMILY(CTL_Qor4GetPreference, Qor4GetPreference)
CTL_FAMILY(CTL_Qor4EditPreferences, Qor4EditPreferences)
CTL_FAMILY(CTL_Qor4SetValue, Qor4SetValue)
CTL_FAMILY(CTL_Qor4GetValue, Qor4GetValue)
CTL_FAMILY(CTL_Qor5ImportRedlining, Qor5ImportRedlining)
CTL_FAMILY(CTL_Qor5GetTiffImageCount, CountMember<EngCmd_GetTiffImageCount>)
CTL_FAMILY(CTL_HideRedlining, HideRedlining)
CTL_FAMILY(CTL_GetWebCGMDocument, GetWebCGMDocument)
CTL_FAMILY(CTL_GetAppName, GetAppName)
CTL_FAMILY(CTL_GetAppVersion, GetAppVersion)
CTL_FAMILY(CTL_StartAnimation, StartAnimation)
CTL_FAMILY(CTL_StopAnimations, StopAnimations)
CTL_FAMILY(CTL_ConvertAnimationMetadata, ConvertAnimationMetadata)
CTL_FAMILY(CTL_ConvertTranslationMetadata, ConvertTranslationMetadata)
CTL_FAMILY(CTL_CreateText, CreateText)
CTL_FAMILY(CTL_DeleteObject, DeleteObject)
CTL_FAMILY(CTL_CountAnimations, CountMember<EngCmd_CountAnimations>)
CTL_FAMILY(CTL_HasAnimations, HasAnimations)
CTL_FAMILY(CTL_GetAnimationFlags, GetAnimationFlags)
CTL_FAMILY(CTL_GetAnimationObjectID, IndexTextMember<EngCmd_GetAnimationObjectID>)
CTL_FAMILY(CTL_GetAnimationSequenceName, IndexTextMember<EngCmd_GetAnimationSequenceName>)
CTL_FAMILY(CTL_GetDocumentFlags, CountMember<EngCmd_GetDocumentFlags>)
CTL_FAMILY(CTL_GetObjectFlags, GetObjectFlags)
CTL_FAMILY(CTL_GetObjectType, GetObjectType)
CTL_FAMILY(CTL_CountObjectAnimations, CountObjectAnimations)
CTL_FAMILY(CTL_GetObjectAnimationFlags, GetObjectAnimationFlags)
CTL_FAMILY(CTL_GetObjectAnimationSequenceName,
           (ObjectIndexTextMember<EngCmd_GetObjectAnimationSequenceName, kLongOrEmpty>))
CTL_FAMILY(CTL_HighlightCallout, HighlightCallout)
CTL_FAMILY(CTL_GetCalloutCount, CountMember<EngCmd_GetCalloutCount>)
CTL_FAMILY(CTL_GetCallout, IndexTextMember<EngCmd_GetCallout>)
CTL_FAMILY(CTL_GetCalloutLabel, (ObjectTextMember<EngCmd_GetCalloutLabel, kLong>))
CTL_FAMILY(CTL_GetCalloutTargetCount, (ObjectCountMember<EngCmd_GetCalloutTargetCount, kLong>))
CTL_FAMILY(CTL_GetCalloutTarget, GetCalloutTarget)
CTL_FAMILY(CTL_GetObjectCalloutCount, (ObjectCountMember<EngCmd_GetObjectCalloutCount, kLong>))
CTL_FAMILY(CTL_GetObjectCallout, (ObjectIndexTextMember<EngCmd_GetObjectCallout, kLong>))
CTL_FAMILY(CTL_GetCalloutByAttribute, GetCalloutByAttribute)
#undef CTL_FAMILY
