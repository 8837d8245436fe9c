// feanimation.cpp: the animation methods (65-68, 71-75, 81-83), the
// document's animation timers, the players of opened documents, and the
// animated state of objects behind the scripts' style overrides, the
// highlight colours and the links that start animations.
//
// A method answers -1 when the header's document window is not live;
// 65-67 and 73-75 also when the document has no player. Sequence indexes
// count from 0: in the player's list for 71-75, in the object's own list
// for 81-83.
#include "engine/frontend/feanimation.h"

#include <string>

#include "engine/document/model/objinfo.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feseams.h"
#include "engine/links/views/linkfollow.h"
#include "engine/animation/animation.h"
#include "engine/animation/animmeta.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"

namespace {

constexpr uint32_t kNoOnLoadAnimations = 0x4;  // the view style word's bit
constexpr int32_t kNameUnits = 1023;

Handle CallPlayer(const FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  return doc ? doc->animationPlayer : nullptr;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

// Method 65: plays the on-load animations unless the preferences or the
// view style say not to.
int32_t StartOnloadAnimations(FE_MethodCall* call) {
  Handle player = CallPlayer(call);
  if (!player) return kEngMethodNothing;
  if (FE_GetPrefs()->animationsOffOnLoad || (call->header.viewStyle & kNoOnLoadAnimations))
    return kEngMethodDone;
  AnimStartPlay(player);
  return kEngMethodDone;
}

// Method 66: A empty restarts every sequence; "name(x)" or "id(x)" names
// the object, a text without ')' is an id as it stands; C names the
// sequence, the f32 in R the delay in seconds.
int32_t StartAnimation(FE_MethodCall* call) {
  Handle player = CallPlayer(call);
  if (!player) return kEngMethodNothing;
  DocumentRecord* doc = FE_CallDocument(call);
  std::u16string key = FE_CallText(call, kEngFieldA);
  if (key.empty()) {
    AnimRestart(player);
    return kEngMethodDone;
  }
  bool byId = true;
  if (key.back() == u')') {
    if (StartsWithNoCase(key, u"name(")) {
      byId = false;
      key = key.substr(5, key.size() - 6);
    } else if (StartsWithNoCase(key, u"id(")) {
      key = key.substr(3, key.size() - 4);
    } else {
      AnimRedraw(doc);  // nothing to start; the picture is shown as it is
      return kEngMethodDone;
    }
  }
  const float delay = ENG_GetF32(call->block + kEngFieldR);
  AnimStartSequence(doc, key, FE_CallText(call, kEngFieldC), byId, delay > 0 ? delay : 0);
  AnimRedraw(doc);
  return kEngMethodDone;
}

// Method 67: stops every animation; with the byte in R set the objects go
// back to their start state.
int32_t StopAnimations(FE_MethodCall* call) {
  Handle player = CallPlayer(call);
  if (!player) return kEngMethodNothing;
  AnimStop(player, call->block[kEngFieldR] != 0);
  return kEngMethodDone;
}

// Method 71: the number of listed sequences.
int32_t CountAnimations(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  return FE_ReplyInt(call, AnimCountListed(doc));
}

// Method 72: the byte 1 when a listed sequence's class shares a bit with
// the selector.
int32_t HasAnimations(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  const int32_t selector = ENG_GetI32(call->block + kEngFieldR);
  ENG_PutI32(call->block + kEngFieldR, 0);
  call->block[kEngFieldR] = AnimHasSequencesOfClass(doc, selector) ? 1 : 0;
  WriteReplyBlock(call);
  return kEngMethodDone;
}

Handle IndexedSequence(FE_MethodCall* call) {
  if (!CallPlayer(call)) return nullptr;
  return AnimListedSequence(FE_CallDocument(call), ENG_GetI32(call->block + kEngFieldR));
}

// Method 73: the class of the index-th listed sequence (1, 2 or 4).
int32_t GetAnimationFlags(FE_MethodCall* call) {
  const int32_t flags = AnimSequenceClass(IndexedSequence(call));
  return flags ? FE_ReplyInt(call, flags) : kEngMethodNothing;
}

// Method 74: in A the id of the object the index-th sequence animates.
int32_t GetAnimationObjectID(FE_MethodCall* call) {
  Handle q = IndexedSequence(call);
  if (!q) return kEngMethodNothing;
  char16_t id[kInfoTextMax + 1] = {};
  AnimGetSequenceObjectId(q, id, kInfoTextMax);
  ENG_PutText(call->block + kEngFieldA, kEngFieldUnits, id);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 75: in C the index-th sequence's name.
int32_t GetAnimationSequenceName(FE_MethodCall* call) {
  Handle q = IndexedSequence(call);
  if (!q) return kEngMethodNothing;
  char16_t name[kNameUnits + 1] = {};
  AnimGetSequenceName(name, q, kNameUnits);
  ENG_PutText(call->block + kEngFieldC, kEngFieldUnits, name);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// The id field A names (a fragment's id part, or a bare id); empty when it
// names none.
std::u16string CallId(const FE_MethodCall* call) {
  const std::u16string a = FE_CallText(call, kEngFieldA);
  char16_t id[256] = {}, name[256] = {};
  const int status = ParseObjectFragment(a.c_str(), id, name);
  if (status == kNoErr) return id;
  if (status == kErrBadHandle && a.find(u'(') == std::u16string::npos) return a.substr(0, 255);
  return {};
}

// Method 68: the companion file's animation elements become sequences of
// the objects they stand under; the document is redrawn and the status
// header carries the current tool word.
int32_t ConvertAnimationMetadataMethod(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc || ConvertAnimationMetadata(doc) != kNoErr) return kEngMethodNothing;
  FE_RedrawAfterChange(call);
  WriteStatusHeader(call->header.stateWord, call->header);
  return kEngMethodOk;
}

// Method 81: the number of the object's sequences (0 when not found).
int32_t CountObjectAnimations(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string id = CallId(call);
  if (!doc || id.empty()) return kEngMethodNothing;
  return FE_ReplyInt(call, AnimCountObjectSequences(AnimFindObjectById(doc, id.c_str())));
}

// Method 82: the class of the object's index-th sequence.
int32_t GetObjectAnimationFlags(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string id = CallId(call);
  if (!doc || id.empty()) return kEngMethodNothing;
  const int32_t flags = AnimGetObjectSequenceClass(doc, id.c_str(), ENG_GetI32(call->block + kEngFieldR));
  return flags ? FE_ReplyInt(call, flags) : kEngMethodNothing;
}

// Method 83: in C the name of the object's index-th sequence.
int32_t GetObjectAnimationSequenceName(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string id = CallId(call);
  if (!doc || id.empty()) return kEngMethodNothing;
  char16_t name[kNameUnits + 1] = {};
  if (!AnimGetObjectSequenceName(doc, id.c_str(), ENG_GetI32(call->block + kEngFieldR), name, kNameUnits))
    return kEngMethodNothing;
  ENG_PutText(call->block + kEngFieldC, kEngFieldUnits, name);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

}  // namespace

// ---- the animated state of objects, for scripts and links ------------------------------

bool FE_SetAnimatedOverride(GrObjectHandle obj, FE_StyleAttr attr, const FE_StyleValue* v) {
  AnimObjectState* s = AnimStateOf(obj);
  if (!s || !v) return false;
  const float factor = float(v->factor);
  switch (attr) {
    case kStyleStrokeWidth: return AnimSetStrokeWeight(s, float(v->number), factor);
    case kStyleStroke: return AnimSetStrokeColor(s, v->rgb, factor);
    case kStyleFill: return AnimSetFillColor(s, v->rgb, factor);
    case kStyleTextColor: return AnimSetTextColor(s, v->rgb, factor);
    case kStyleFontSize: return AnimSetTextSize(s, float(v->number), factor);
    case kStyleFontName: {
      const int16_t font = factor == 0 ? 0 : int16_t(v->number);
      return AnimSetTextFont(s, font != 0 ? 1 : 0, font);
    }
    case kStyleVisibility: return AnimSetVisibility(s, factor == 0 ? -1 : int16_t(v->number != 0));
    default: return false;  // the state keeps no font face
  }
}

bool FE_SetAnimatedRootBackground(GrObjectHandle root, const uint16_t rgb[3], double factor) {
  AnimObjectState* s = AnimStateOf(root);
  return s && AnimSetBackgroundColor(s, rgb, float(factor));
}

void FE_SetAnimatedHighlightColor(GrObjectHandle obj, uint32_t, const uint16_t rgb[3]) {
  if (!rgb) {
    if (AnimObjectState* s = AnimStateOf(obj)) s->highlightSet = 0;
    return;
  }
  if (!AnimEnsureObjectState(obj)) return;
  const uint16_t c[3] = {uint16_t(rgb[0] >> 8), uint16_t(rgb[1] >> 8), uint16_t(rgb[2] >> 8)};
  AnimSetColorOverride(AnimStateOf(obj), c);
}

bool FE_StartAnimationFromLink(DocumentRecord* doc, const char16_t* object, const char16_t* sequence, bool byId) {
  if (!AnimGetPlayer(doc) || !object || !sequence) return false;
  AnimStartSequence(doc, object, sequence, byId, 0);
  AnimRedraw(doc);
  return true;
}

bool FE_AnimationTimer(EventRecord* event) {
  DocumentRecord* doc = GetDocumentRecord(static_cast<WindowRef>(event->modifiers));
  return AnimHandleTimer(doc, static_cast<uint32_t>(event->message));
}

bool FE_PrefsRedliningColor(uint16_t rgb[3]) {
  const ViewerPrefs* p = FE_GetPrefs();
  rgb[0] = p->red, rgb[1] = p->green, rgb[2] = p->blue;
  return true;
}

std::span<const FE_MethodEntry> FE_AnimationMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodStartOnloadAnimations, StartOnloadAnimations},
      {EngMethodStartAnimation, StartAnimation},
      {EngMethodStopAnimations, StopAnimations},
      {EngMethodConvertAnimationMetadata, ConvertAnimationMetadataMethod},
      {EngMethodCountAnimations, CountAnimations},
      {EngMethodHasAnimations, HasAnimations},
      {EngMethodGetAnimationFlags, GetAnimationFlags},
      {EngMethodGetAnimationObjectID, GetAnimationObjectID},
      {EngMethodGetAnimationSequenceName, GetAnimationSequenceName},
      {EngMethodCountObjectAnimations, CountObjectAnimations},
      {EngMethodGetObjectAnimationFlags, GetObjectAnimationFlags},
      {EngMethodGetObjectAnimationSequenceName, GetObjectAnimationSequenceName},
  };
  return kTable;
}

void FE_DocumentOpened(DocumentRecord* doc) {
  if (doc) AnimNewPlayer(doc);
}

void FE_BeforePaint(DocumentRecord* doc) {
  if (doc) AnimBeforePaint(doc->animationPlayer);
}
