// engcmdobject.cpp: the object, attribute, link, animation and callout
// commands (engcmds.h).
#include <string>

#include "control/client/engcmds.h"
#include "control/client/engmethod.h"
#include "control/client/engutils.h"
#include "engine/links/fragment/linkfragment.h"
#include "platform/window/pwmenu.h"

namespace {

// "behaviour;red;green;blue", as highlights are described to the engine.
std::u16string HighlightText(int32_t behavior, EngColor c) {
  // Behaviour 2 with the colour 255, 128, 0 gives "2;255;128;0". The 16-bit components are
  // promoted to int, so they print as decimal numbers, and no semicolon follows the last one.
  const std::string t = std::to_string(behavior) + ";" + std::to_string(c.red) + ";" +
                        std::to_string(c.green) + ";" + std::to_string(c.blue);
  // The text holds only digits, semicolons and perhaps a minus sign, all ASCII, so widening char
  // by char gives valid UTF-16 without a conversion.
  return std::u16string(t.begin(), t.end());
}

// Serves both objects and callouts: the two commands differ only in the method code, and the
// target's id text goes in field A for either.
bool Highlight(EngConnection* conn, int32_t code, const char16_t* target, int32_t behavior,
               EngColor color) {
  EngMethodCall m(conn, code);
  m.A(target).R(HighlightText(behavior, color).c_str());
  const bool ok = EngSendOk(m);
  // The view is invalidated only after the engine has accepted the highlight. Testing ok first
  // also keeps conn from being dereferenced when there is no connection, and the hook itself may
  // be null. What the hook does has no effect on the result.
  if (ok && conn->invalidateGlobalView) conn->invalidateGlobalView(conn->hookContext);
  return ok;
}

// Object commands name their object in field A.
bool ObjectText(EngConnection* conn, int32_t code, const char16_t* object, std::u16string* out) {
  return EngArgTextReply(conn, code, kEngFieldA, object, out);
}

// The callers here all pass 0 as the failure value, so their callers cannot tell a failed request
// from a true count or flag word of 0.
int32_t ObjectInt(EngConnection* conn, int32_t code, const char16_t* object, int32_t failure) {
  return EngArgIntReply(conn, code, kEngFieldA, object, failure);
}

// The index is passed on as an integer with no range check here, so refusing a bad one is left to
// the engine. The field parameter says which reply field holds the answer; it is R unless the
// method answers elsewhere, as the animation sequence name does in C.
bool IndexText(EngConnection* conn, int32_t code, const char16_t* object, int32_t index,
               std::u16string* out, size_t field = kEngFieldR) {
  EngMethodCall m(conn, code);
  m.A(object).RInt(index);
  return EngTextReply(m, out, field);
}

// Methods 41 and 42 take the index and the named-only flag as floats.
bool ObjectByIndex(EngConnection* conn, int32_t code, int32_t index, bool namedOnly,
                   std::u16string* out) {
  EngMethodCall m(conn, code);
  // The index sits in float slot 0 and the flag in slot 1. A float holds whole numbers exactly up
  // to 16,777,216; above that, neighbouring indexes can become the same value.
  m.RF32(static_cast<float>(index), 0).RF32(namedOnly ? 1.0f : 0.0f, 1);
  return EngTextReply(m, out);
}

int32_t ObjectCount(EngConnection* conn, bool namedOnly) {
  EngMethodCall m(conn, EngMethodGetObjectCount);
  // The flag stays in slot 1, where ObjectByIndex also puts it, although no index is sent in slot
  // 0.
  m.RF32(namedOnly ? 1.0f : 0.0f, 1);
  // Failure is -1 rather than 0, so a drawing without matching objects remains distinguishable
  // from a failed request.
  return EngIntReply(m, -1);
}

// The value's length, then the value as a text reply of at most that many
// units.
bool AttrValue(EngConnection* conn, int32_t code, const char16_t* object, const char16_t* name,
               std::u16string* out) {
  // Clearing first means that a failure in either request leaves no stale text with the caller. A
  // null out is tolerated at this step.
  if (out) out->clear();
  // This is a complete exchange of its own and has to finish before the block for the value is
  // built and sent.
  const int32_t length = EngCmd_GetAttrValueLength(conn, object, name);
  // Only a negative length is a failure. A length of 0 is an empty value and still goes on to the
  // second request, with a limit of 0 units.
  if (length < 0) return false;
  EngMethodCall m(conn, code);
  m.A(object).B(name);
  if (!m.Ready() || m.Send() < 0) return false;
  // The limit is the length just fetched: after a length of 5, an answer of 6 units fails instead
  // of being cut. A value that grows between the two requests therefore makes the command fail.
  return EngReadTextReply(conn, out, static_cast<size_t>(length));
}

bool StateReplyToTool(EngConnection* conn, int32_t code) {
  EngMethodCall m(conn, code);
  if (!m.Ready() || m.Send() < 0) return false;
  uint32_t state = 0;
  // A missing state reply leaves the active tool as it was and does not turn the result to false:
  // true here means that the method was sent, not that the tool was updated.
  if (EngReadStateReply(conn, &state, true)) conn->activeTool = state;
  return true;
}

}  // namespace

bool EngCmd_GetObjectTip(EngConnection* conn, const char16_t* object, int32_t mode,
                         std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetObjectTip);
  m.A(object).RInt(mode);
  return EngTextReply(m, out);
}

bool EngCmd_SetObjectTip(EngConnection* conn, const char16_t* object, const char16_t* tip) {
  EngMethodCall m(conn, EngMethodSetObjectTip);
  m.A(object).R(tip);
  return EngSendOk(m);
}

bool EngCmd_HighlightObject(EngConnection* conn, const char16_t* object, int32_t behavior,
                            EngColor color) {
  return Highlight(conn, EngMethodHighlightObject, object, behavior, color);
}

bool EngCmd_GetRootObject(EngConnection* conn, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetRootObject);
  return EngTextReply(m, out);
}

bool EngCmd_GetFirstChild(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetFirstChild, object, out);
}
bool EngCmd_GetNextSibling(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetNextSibling, object, out);
}
bool EngCmd_GetPreviousSibling(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetPreviousSibling, object, out);
}
bool EngCmd_GetParent(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetParent, object, out);
}
bool EngCmd_GetObjectID(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetObjectID, object, out);
}
bool EngCmd_GetObjectName(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetObjectName, object, out);
}
bool EngCmd_GetObjectLayerName(EngConnection* conn, const char16_t* object, std::u16string* out) {
  return ObjectText(conn, EngMethodGetObjectLayer, object, out);
}
int32_t EngCmd_GetChildCount(EngConnection* conn, const char16_t* object) {
  return ObjectInt(conn, EngMethodGetChildCount, object, 0);
}
int32_t EngCmd_GetAttrCount(EngConnection* conn, const char16_t* object) {
  return ObjectInt(conn, EngMethodGetAttrCount, object, 0);
}
bool EngCmd_GetAttrByIndex(EngConnection* conn, const char16_t* object, int32_t index,
                           std::u16string* out) {
  return IndexText(conn, EngMethodGetAttrByIndex, object, index, out);
}

int32_t EngCmd_GetAttrType(EngConnection* conn, const char16_t* object, const char16_t* name) {
  EngMethodCall m(conn, EngMethodGetAttrType);
  m.A(object).B(name);
  return EngIntReply(m, 0);
}

int32_t EngCmd_GetAttrValueLength(EngConnection* conn, const char16_t* object,
                                  const char16_t* name) {
  EngMethodCall m(conn, EngMethodGetAttrValueLength);
  m.A(object).B(name);
  // AttrValue relies on -1 for failure, since 0 is the valid length of an empty value.
  return EngIntReply(m, -1);
}

bool EngCmd_GetAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                         std::u16string* out) {
  return AttrValue(conn, EngMethodGetAttrValue, object, name, out);
}

bool EngCmd_GetStringAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                               std::u16string* out) {
  return AttrValue(conn, EngMethodGetStringAttrValue, object, name, out);
}

int32_t EngCmd_GetIntegerAttrValue(EngConnection* conn, const char16_t* object,
                                   const char16_t* name) {
  EngMethodCall m(conn, EngMethodGetIntegerAttrValue);
  m.A(object).B(name);
  // An attribute whose value is 0 and a failed request give the same result; the same holds for
  // the float getter below.
  return EngIntReply(m, 0);
}

float EngCmd_GetFloatAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name) {
  EngMethodCall m(conn, EngMethodGetFloatAttrValue);
  m.A(object).B(name);
  // The order matters: the block must be ready before it is sent, and the float may be read only
  // once the send has succeeded and a reply is there. The short-circuit tests stop at the first
  // step that fails.
  if (!m.Ready() || m.Send() < 0 || !m.Reply()) return 0;
  return m.F32();
}

bool EngCmd_SetIntegerAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                                int32_t value) {
  EngMethodCall m(conn, EngMethodSetIntegerAttrValue);
  // The limit of 32 counts the terminator, leaving 31 units for the name: a name of 40 units goes
  // out as its first 31. The other setters below use the same limit.
  m.A(object).B(name, 32).RInt(value);
  return EngSendOk(m);
}

bool EngCmd_SetFloatAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                              float value) {
  EngMethodCall m(conn, EngMethodSetFloatAttrValue);
  m.A(object).B(name, 32).RF32(value);
  return EngSendOk(m);
}

bool EngCmd_SetStringAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                               const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetStringAttrValue);
  m.A(object).B(name, 32).R(value);
  return EngSendOk(m);
}

uint8_t EngCmd_SetGrAttribute(EngConnection* conn, const char16_t* object,
                              const char16_t* attribute, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetGrAttribute);
  m.A(object).B(attribute, 32).R(value);
  return EngSendByte(m);
}

int32_t EngCmd_CountLinks(EngConnection* conn, const char16_t* object) {
  return ObjectInt(conn, EngMethodCountLinks, object, 0);
}

bool EngCmd_GetLinkByIndex(EngConnection* conn, const char16_t* object, int32_t index,
                           std::u16string* out) {
  return IndexText(conn, EngMethodGetLinkByIndex, object, index, out);
}

// Shows a popup menu and waits for the user's choice. Ids 1 and 2 belong to the heading and the
// separator, so link i gets id i + 2, and the same offset is taken off again at the end. Changing
// the number of head entries means changing both places and the test against 3.
int32_t EngCmd_ChooseLink(EngConnection* conn, const char16_t* object, Point at) {
  const int32_t count = EngCmd_CountLinks(conn, object);
  // A failed count arrives as 0 too, so it ends here like an object without links, before there is
  // a menu to destroy.
  if (count <= 0) return -1;
  const PW_Menu menu = PW_CreatePopupMenu();
  if (!menu) return -1;
  const PW_MenuItem head[] = {
      {PMFT_STRING, PMFS_GRAYED | PMFS_DISABLED, 1, 0, u"Select a link:"},
      {PMFT_SEPARATOR, 0, 2, 0, nullptr},
  };
  for (const PW_MenuItem& item : head) PW_InsertMenuItem(menu, -1, &item);
  for (int32_t i = 1; i <= count; ++i) {
    std::u16string link;
    // The result is ignored on purpose of numbering: a link that cannot be read still gets its
    // entry, so entry i keeps standing for link i.
    EngCmd_GetLinkByIndex(conn, object, i, &link);
    // The zero becomes part of the string's own content, and the cut then works in place on that
    // buffer: "plan.cgm;T;_blank" is shown as "plan.cgm". The string's size does not follow the
    // cut, so the text must be read up to its first zero, as c_str() is used below, and not by its
    // length.
    link.push_back(0);
    CutTargetSuffix(link.data());
    // Room for 256 units and the terminator.
    char16_t shown[257];
    STR_ShortenMiddleW(link.c_str(), shown, 256);
    const PW_MenuItem item{PMFT_STRING, 0, static_cast<uint32_t>(i + 2), 0, shown};
    PW_InsertMenuItem(menu, -1, &item);
  }
  // Without a live control window the menu has no owner, and the point is then used as screen
  // coordinates unchanged, because there is no window to convert it from.
  const PW_Window owner = PW_IsWindow(conn->controlWindow) ? conn->controlWindow : 0;
  Point screen = at;
  if (owner) PW_ClientToScreen(owner, &screen);
  const uint32_t id = PW_TrackPopupMenu(menu, PTPM_RETURNCMD | PTPM_NONOTIFY, screen.x, screen.y, owner);
  // Every path after the menu's creation comes through here, so the menu is released whether or
  // not something was picked.
  PW_DestroyMenu(menu);
  // Id 3 is link 1 and id 7 is link 5. An id of 0, for no choice, falls below 3 and gives -1, as
  // the two head entries would.
  return id >= 3 ? static_cast<int32_t>(id) - 2 : -1;
}

// A count belongs with the index getters that send the same flag: this one with the two named-only
// getters, the next with the two "All" getters.
int32_t EngCmd_GetObjectCount(EngConnection* conn) { return ObjectCount(conn, true); }
int32_t EngCmd_GetAllObjectCount(EngConnection* conn) { return ObjectCount(conn, false); }

bool EngCmd_GetObjectIDByIndex(EngConnection* conn, int32_t index, std::u16string* out) {
  return ObjectByIndex(conn, EngMethodGetObjectIDByIndex, index, true, out);
}
bool EngCmd_GetObjectNameByIndex(EngConnection* conn, int32_t index, std::u16string* out) {
  return ObjectByIndex(conn, EngMethodGetObjectNameByIndex, index, true, out);
}
bool EngCmd_GetAllObjectIDByIndex(EngConnection* conn, int32_t index, std::u16string* out) {
  return ObjectByIndex(conn, EngMethodGetObjectIDByIndex, index, false, out);
}
bool EngCmd_GetAllObjectNameByIndex(EngConnection* conn, int32_t index, std::u16string* out) {
  return ObjectByIndex(conn, EngMethodGetObjectNameByIndex, index, false, out);
}

bool EngCmd_CreateText(EngConnection* conn, float x, float y, const char16_t* content,
                       const char16_t* font, int32_t size, int32_t style, int32_t alignment,
                       const char16_t* object, std::u16string* out) {
  // A null font is taken as an empty face, since building a string from a null pointer is
  // undefined. The separators are still written, so the numbers keep their places.
  std::u16string font4(font ? font : u"");
  // The order of this list is the order in the text: face "Sans", size 12, style 0 and alignment 1
  // give "Sans;12;0;1;".
  for (int32_t v : {size, style, alignment}) {
    const std::string n = std::to_string(v);
    font4 += u';';
    font4.append(n.begin(), n.end());
  }
  // Unlike the highlight text, this one also ends with a semicolon, so the alignment is closed
  // like the parts before it.
  font4 += u';';
  EngMethodCall m(conn, EngMethodCreateText);
  m.A(object).C(content).B(font4.c_str()).RF32(x, 0).RF32(y, 1);
  return EngTextReply(m, out);
}

bool EngCmd_DeleteObjectById(EngConnection* conn, const char16_t* object) {
  EngMethodCall m(conn, EngMethodDeleteObject);
  m.A(object);
  return EngSendOk(m);
}

int32_t EngCmd_GetObjectFlags(EngConnection* conn, const char16_t* object) {
  return ObjectInt(conn, EngMethodGetObjectFlags, object, 0);
}

bool EngCmd_GetObjectType(EngConnection* conn, const char16_t* object, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetObjectType);
  m.A(object);
  // The type is answered in field C, not in R as most object texts are.
  return EngTextReply(m, out, kEngFieldC);
}

// ---- animations ----------------------------------------------------------------------------

bool EngCmd_StartOnloadAnimations(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodStartOnloadAnimations);
  // Here the result must be above 0: a send that returns 0 counts as false, although it did not
  // fail in the negative sense.
  return EngSendPositive(m);
}

bool EngCmd_StartAnimation(EngConnection* conn, const char16_t* object, const char16_t* sequence,
                           float time) {
  EngMethodCall m(conn, EngMethodStartAnimation);
  m.A(object).C(sequence).RF32(time);
  return EngSendPositive(m);
}

bool EngCmd_StopAnimations(EngConnection* conn, bool rewind) {
  EngMethodCall m(conn, EngMethodStopAnimations);
  // This flag goes as an integer, while the named-only flag of the object methods goes as a float.
  m.RInt(rewind ? 1 : 0);
  return EngSendPositive(m);
}

bool EngCmd_ConvertAnimationMetadata(EngConnection* conn) {
  return StateReplyToTool(conn, EngMethodConvertAnimationMetadata);
}

bool EngCmd_ConvertTranslationMetadata(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodConvertTranslationMetadata);
  return EngSendOk(m);
}

int32_t EngCmd_CountAnimations(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodCountAnimations);
  return EngIntReply(m, 0);
}

bool EngCmd_HasAnimations(EngConnection* conn, int32_t index) {
  EngMethodCall m(conn, EngMethodHasAnimations);
  m.RInt(index);
  // A failed request gives 0 and so reads as no animations.
  return EngIntReply(m, 0) > 0;
}

int32_t EngCmd_GetAnimationFlags(EngConnection* conn, int32_t index) {
  EngMethodCall m(conn, EngMethodGetAnimationFlags);
  m.RInt(index);
  return EngIntReply(m, 0);
}

bool EngCmd_GetAnimationObjectID(EngConnection* conn, int32_t index, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetAnimationObjectID);
  m.RInt(index);
  // The object's id comes back in field A and the sequence name, in the next getter, in field C.
  // These are the same fields in which EngCmd_StartAnimation sends them.
  return EngTextReply(m, out, kEngFieldA);
}

bool EngCmd_GetAnimationSequenceName(EngConnection* conn, int32_t index, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetAnimationSequenceName);
  m.RInt(index);
  return EngTextReply(m, out, kEngFieldC);
}

int32_t EngCmd_CountObjectAnimations(EngConnection* conn, const char16_t* object) {
  return ObjectInt(conn, EngMethodCountObjectAnimations, object, 0);
}

int32_t EngCmd_GetObjectAnimationFlags(EngConnection* conn, const char16_t* object, int32_t index) {
  EngMethodCall m(conn, EngMethodGetObjectAnimationFlags);
  m.A(object).RInt(index);
  return EngIntReply(m, 0);
}

bool EngCmd_GetObjectAnimationSequenceName(EngConnection* conn, const char16_t* object,
                                           int32_t index, std::u16string* out) {
  return IndexText(conn, EngMethodGetObjectAnimationSequenceName, object, index, out, kEngFieldC);
}

// ---- callouts ------------------------------------------------------------------------------

bool EngCmd_HighlightCallout(EngConnection* conn, const char16_t* callout, int32_t behavior,
                             EngColor color) {
  return Highlight(conn, EngMethodHighlightCallout, callout, behavior, color);
}

int32_t EngCmd_GetCalloutCount(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodGetCalloutCount);
  return EngIntReply(m, 0);
}

bool EngCmd_GetCallout(EngConnection* conn, int32_t index, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetCallout);
  // The callout index goes as a float, whereas the target and object callout indexes below go as
  // integers through IndexText.
  m.RF32(static_cast<float>(index));
  return EngTextReply(m, out);
}

bool EngCmd_GetCalloutLabel(EngConnection* conn, const char16_t* callout, std::u16string* out) {
  return ObjectText(conn, EngMethodGetCalloutLabel, callout, out);
}

int32_t EngCmd_GetCalloutTargetCount(EngConnection* conn, const char16_t* callout) {
  return ObjectInt(conn, EngMethodGetCalloutTargetCount, callout, 0);
}

bool EngCmd_GetCalloutTarget(EngConnection* conn, const char16_t* callout, int32_t index,
                             std::u16string* out) {
  return IndexText(conn, EngMethodGetCalloutTarget, callout, index, out);
}

int32_t EngCmd_GetObjectCalloutCount(EngConnection* conn, const char16_t* object) {
  return ObjectInt(conn, EngMethodGetObjectCalloutCount, object, 0);
}

bool EngCmd_GetObjectCallout(EngConnection* conn, const char16_t* object, int32_t index,
                             std::u16string* out) {
  return IndexText(conn, EngMethodGetObjectCallout, object, index, out);
}

bool EngCmd_GetCalloutByAttribute(EngConnection* conn, const char16_t* name,
                                  const char16_t* value, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetCalloutByAttribute);
  // No object is named, so field A stays unset. The value to match goes in C, not in R where the
  // attribute setters put theirs.
  m.B(name).C(value);
  return EngTextReply(m, out);
}
