// animruntime.cpp: states of objects, atoms applied to them, and the
// renderer's animation services.
#include "engine/animation/animruntime.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/record/renderrecord.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animplayer.h"

namespace {

// Works out how an object looks at a given moment. A state starts as a copy of the parent's, takes
// the overrides stored on the object itself, and then has the atoms of its sequences applied,
// timed either by the player's clock and running marks or by the document's own time. Most values
// travel with a marker: 0 means not set, -1 means the value replaces the object's own, and other
// numbers are a factor on it. The renderer keeps a smaller state of its own, so its services
// convert to the full state, run the same steps and convert back.
bool SameColor(const uint16_t a[3], const uint16_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
void CopyColor(uint16_t to[3], const uint16_t from[3]) { std::memcpy(to, from, 3 * sizeof(uint16_t)); }

bool SetColorAndMarker(uint16_t color[3], float* marker, const uint16_t rgb[3], float m) {
  // Compared before the copy, so the result tells whether this call altered anything. Values and
  // marker are written in either case.
  const bool changed = !SameColor(color, rgb) || *marker != m;
  CopyColor(color, rgb);
  *marker = m;
  return changed;
}

// A percent atom works on the slot's marker: 0 counts as the full own value
// (100); the result p becomes the factor p / 100, for raster intensity
// (100 - p) / 100.
int ApplyPercent(Handle atom, float* marker, double t, double d, bool intensity) {
  // A marker of 0.5 enters the evaluation as 50. A result of 30 is stored as 0.3, or as 0.7 for
  // raster intensity. Both 0 and -1 enter as 100, and a failed evaluation leaves the marker alone.
  float p = *marker == 0 || *marker == -1 ? 100 : *marker * 100;
  int status = AnimEvalFloatAttr(atom, &p, t, d);
  if (status == kNoErr) *marker = intensity ? (100 - p) / 100 : p / 100;
  return status;
}

}  // namespace

void AnimResetState(AnimObjectState* s) {
  std::memset(s, 0, sizeof(*s));
  // Zeroed matrices would collapse whatever is drawn through them, so all three start as the
  // identity.
  s->spatial = kIdentityMatrix4;
  s->geometry = kIdentityMatrix3;
  s->pattern = kIdentityMatrix3;
  // -1 stands for not set, because 0 is a real value for both of these fields.
  s->visibility = -1;
  s->interactivity = -1;
  // The highlight starts from the hotspot colour, which gives a colour atom something to start
  // from. highlightSet stays 0, so the colour does not count as an override yet.
  const PortRGB h = RND_HotspotColors()->highlightFill;
  s->highlight[0] = uint16_t(h.red);
  s->highlight[1] = uint16_t(h.green);
  s->highlight[2] = uint16_t(h.blue);
}

bool AnimEnsureObjectState(GrObjectHandle object) {
  if (!object) return false;
  if (OBJ_AnimState(object)) return true;
  Handle h = nullptr;
  if (SL_NewClearHandle(sizeof(AnimObjectState), &h) != kNoErr) return false;
  // On success the handle belongs to the object; on failure it is still ours and is freed here.
  if (OBJ_SetAnimState(object, h) != kNoErr) {
    SL_DisposeHandle(h);
    return false;
  }
  AnimObjectState* s = AnimStateOf(object);
  // The cleared memory already means not set for the markers, but these two fields need -1. The
  // matrices stay zero, as AnimComputeObjectState takes no transform from an object's own record.
  s->visibility = -1;
  s->interactivity = -1;
  return true;
}

namespace {

uint16_t gDefaultBackground[3] = {255, 255, 255};
AnimColorSource gRedliningColor = nullptr;

// A selected line-drawn object of the redlining layer (polyline,
// rectangle, ellipse or Bezier path) shows in half the redlining colour.
bool SelectedRedlining(GrObjectHandle object) {
  const int type = OBJ_Type(object);
  // The type and selection tests come first, so the walk up the parents is made just for objects
  // that can qualify.
  if (type != GROBJ_POLYLINE && type != GROBJ_RECTANGLE && type != GROBJ_ELLIPSE && type != GROBJ_BEZIER) return false;
  if (!OBJ_Selection(object)) return false;
  GrObjectHandle layer = nullptr;
  // The loop does not stop at the first layer found, so with nested layers the outermost one
  // decides.
  for (GrObjectHandle o = OBJ_Header(object)->parent; o; o = OBJ_Header(o)->parent)
    if (OBJ_Type(o) == GROBJ_LAYER) layer = o;
  return layer && std::u16string_view(OBJ_Rec<GrLayerObject>(layer)->name) == kRedliningLayerName;
}

}  // namespace

void AnimSetDefaultBackground(const uint16_t rgb[3]) { CopyColor(gDefaultBackground, rgb); }

void AnimSetRedliningColorSource(AnimColorSource source) { gRedliningColor = source; }

void AnimRedliningColor(uint16_t out[3]) {
  const uint16_t red[3] = {255, 0, 0};  // the preferences' default
  // Red is used both when no source is set and when the source answers false, so out is filled
  // either way.
  if (!gRedliningColor || !gRedliningColor(out)) CopyColor(out, red);
}

// Builds an object's state before its sequences are applied. The copy of the parent's state brings
// matrices, values and markers along; what the object's own record sets then replaces them field
// by field, and without a record the inherited state is the result.
void AnimComputeObjectState(const AnimObjectState* parent, AnimObjectState* out, GrObjectHandle object) {
  if (parent) *out = *parent;
  else AnimResetState(out);
  // Interactivity belongs to the object that set it.
  out->interactivity = -1;
  // The background is not inherited unless the flag asks for it: it starts again from the default,
  // with marker -1 to show that it counts.
  if (!(out->flags & kStateKeepBackground)) {
    CopyColor(out->background, gDefaultBackground);
    out->backgroundMarker = -1;
    if (OBJ_Type(object) != GROBJ_LAYER && SelectedRedlining(object)) {
      // Whatever its own overrides say.
      AnimRedliningColor(out->strokeColor);
      // Integer halves: the default red of 255 becomes 127.
      for (uint16_t& c : out->strokeColor) c = uint16_t(c / 2);
      out->strokeColorMarker = -1;
      return;
    }
  }
  const AnimObjectState* own = AnimStateOf(object);
  if (!own) return;
  if (own->highlightSet) {
    CopyColor(out->highlight, own->highlight);
    out->highlightSet = own->highlightSet;
  }
  // A marker of 0 keeps the inherited value and marker. Any other marker replaces both together,
  // so a factor is not left paired with a value from another level. Arrays cannot be assigned,
  // hence the memcpy branch.
  auto takeF = [](float marker, auto& value, const auto& ownValue, float& outMarker) {
    if (marker == 0) return;
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(value)>>) {
      std::memcpy(value, ownValue, sizeof(value));
    } else {
      value = ownValue;
    }
    outMarker = marker;
  };
  takeF(own->strokeWeightMarker, out->strokeWeight, own->strokeWeight, out->strokeWeightMarker);
  takeF(own->strokeColorMarker, out->strokeColor, own->strokeColor, out->strokeColorMarker);
  takeF(own->fillColorMarker, out->fillColor, own->fillColor, out->fillColorMarker);
  takeF(own->textColorMarker, out->textColor, own->textColor, out->textColorMarker);
  takeF(own->textSizeMarker, out->textSize, own->textSize, out->textSizeMarker);
  takeF(own->rasterIntensityMarker, out->rasterIntensity, own->rasterIntensity, out->rasterIntensityMarker);
  takeF(own->backgroundMarker, out->background, own->background, out->backgroundMarker);
  takeF(own->fillOffsetMarker, out->fillOffset, own->fillOffset, out->fillOffsetMarker);
  auto takeI = [](int16_t marker, int16_t& value, int16_t ownValue, int16_t& outMarker) {
    if (marker == 0) return;
    value = ownValue;
    outMarker = marker;
  };
  takeI(own->strokeTypeMarker, out->strokeType, own->strokeType, out->strokeTypeMarker);
  takeI(own->textFontMarker, out->textFont, own->textFont, out->textFontMarker);
  takeI(own->secondIntegerMarker, out->secondInteger, own->secondInteger, out->secondIntegerMarker);
  takeI(own->interiorStyleMarker, out->interiorStyle, own->interiorStyle, out->interiorStyleMarker);
  takeI(own->hatchIndexMarker, out->hatchIndex, own->hatchIndex, out->hatchIndexMarker);
  takeI(own->patternIndexMarker, out->patternIndex, own->patternIndex, out->patternIndexMarker);
  // These two fields have no marker; -1 in the value itself means inherit.
  if (own->visibility != -1) out->visibility = own->visibility;
  if (own->edgeVisibility != -1) out->edgeVisibility = own->edgeVisibility;
  // Copied even when it is -1, since an object without a setting must not take its parent's.
  out->interactivity = own->interactivity;
}

// Evaluates one attribute atom into the state at local time t of a step lasting d. The evaluators
// get the current value in the slot to work on, and the marker is set once they succeed, so a
// failed atom does not switch an override on.
int AnimApplyAttrAtom(AnimObjectState* s, Handle atom, double t, double d) {
  const AnimAtom* a = AnimAtm(atom);
  const bool percent = (a->flags & kAtomPercent) != 0;
  int status = kNoErr;
  switch (a->kind) {
    case kAttrHighlightColor:
      if ((status = AnimEvalColorAttr(atom, s->highlight, t, d)) == kNoErr) s->highlightSet = -1;
      break;
    // The flag attributes have no marker to set: a value other than -1 is the override.
    case kAttrVisibility: status = AnimEvalFlagAttr(atom, &s->visibility, t, d); break;
    case kAttrInteractivity: status = AnimEvalFlagAttr(atom, &s->interactivity, t, d); break;
    case kAttrStrokeWidth:
      if (percent) status = ApplyPercent(atom, &s->strokeWeightMarker, t, d, false);
      else if ((status = AnimEvalFloatAttr(atom, &s->strokeWeight, t, d)) == kNoErr) s->strokeWeightMarker = -1;
      break;
    case kAttrStrokeColor:
    case kAttrFillColor:
    case kAttrTextColor: {
      // The three colours differ in their slots alone, so colour and marker are picked once and
      // share the code below.
      uint16_t* color = a->kind == kAttrStrokeColor ? s->strokeColor : a->kind == kAttrFillColor ? s->fillColor : s->textColor;
      float* marker = a->kind == kAttrStrokeColor ? &s->strokeColorMarker
                      : a->kind == kAttrFillColor ? &s->fillColorMarker : &s->textColorMarker;
      // A percent atom changes the marker and leaves the colour as it is, so it tints whatever
      // colour applies instead of replacing it.
      if (percent) status = ApplyPercent(atom, marker, t, d, false);
      else if ((status = AnimEvalColorAttr(atom, color, t, d)) == kNoErr) *marker = -1;
      break;
    }
    case kAttrTextFont:
      if ((status = AnimEvalIntAttr(atom, &s->textFont, t, d)) == kNoErr) s->textFontMarker = -1;
      break;
    case kAttrInteger9:
      if ((status = AnimEvalIntAttr(atom, &s->secondInteger, t, d)) == kNoErr) s->secondIntegerMarker = -1;
      break;
    case kAttrTextSize:
      if (percent) {
        status = ApplyPercent(atom, &s->textSizeMarker, t, d, false);
      } else if ((status = AnimEvalFloatAttr(atom, &s->textSize, t, d)) == kNoErr) {
        s->textSizeMarker = -1;
        if (s->textSize <= 0) s->textSize = 0.0001f;  // a text is never drawn at size 0
      }
      break;
    case kAttrRasterIntensity:
      // Passes true for the inverted scale: a result of 30 percent is stored as 0.7.
      if (percent) status = ApplyPercent(atom, &s->rasterIntensityMarker, t, d, true);
      else if ((status = AnimEvalFloatAttr(atom, &s->rasterIntensity, t, d)) == kNoErr) s->rasterIntensityMarker = -1;
      break;
    // An unknown kind is an error, and AnimApplyObjectTransform then stops applying the object's
    // remaining atoms.
    default: status = kAnimError; break;
  }
  return status;
}

int AnimApplyTransformAtom(bool spatial, double t, double d, Handle atom, AnimObjectState* s) {
  // A spatial sequence works on the 4x4 matrix and does not look at applyTo.
  if (spatial) {
    const int status = AnimTransformMatrix4(&s->spatial, t, d, atom);
    if (status == kNoErr) s->spatialSet = 1;
    return status;
  }
  const int32_t applyTo = AnimAtm(atom)->applyTo;
  int status = kNoErr;
  // applyTo is a set of bits, so one atom may change the geometry, the fill pattern or both. If
  // the pattern part fails, the geometry already changed stays marked as set.
  if (applyTo & kApplyElements) {
    if ((status = AnimTransformMatrix3(&s->geometry, t, d, atom)) != kNoErr) return status;
    s->geometrySet = 1;
  }
  if (applyTo & kApplyPatterns) {
    if ((status = AnimTransformMatrix3(&s->pattern, t, d, atom)) != kNoErr) return status;
    s->patternSet = 1;
  }
  return status;
}

namespace {

int ApplyAtom(Handle sequence, Handle atom, AnimObjectState* s, double t, double d) {
  if (AnimAtm(atom)->atomClass == kAtomTransform)
    return AnimApplyTransformAtom(AnimSeq(sequence)->mode != 0, t, d, atom, s);
  return AnimApplyAttrAtom(s, atom, t, d);
}

bool Selected(int32_t selector, Handle sequence) {
  const int32_t cls = AnimSequenceClass(sequence);
  switch (selector) {
    case 1: return cls == kSeqClassOnDemand;
    case 2: return cls == kSeqClassDisabled;
    // Selector 0 and any value other than 1 and 2 choose the automatic sequences.
    default: return cls == kSeqClassAutomatic;
  }
}

}  // namespace

// Applies an atom by the marks the player's events have set. A running step gives the time since
// it began, and a step that is not running gives either its final state or nothing.
int AnimEvalAtomLive(Handle sequence, Handle step, Handle atom, AnimObjectState* s, double total, double now) {
  const AnimSequence* q = AnimSeq(sequence);
  const double d = AnimStp(step)->duration;
  // The step start belongs to the first play and is moved on by the plays before the current one.
  // With stepStart 1, total 4 and iteration 3 the step begins at 9, so at 9.5 its local time is
  // 0.5.
  const double begin = AnimAtm(atom)->stepStart + (q->iteration - 1) * total;
  double t = 0;
  if (AnimStp(step)->running) {
    t = now - begin;
  } else {
    // A step still ahead in this play adds nothing. After the last play the iteration is 0, which
    // puts begin before the first play, so an active sequence passes this test and holds its final
    // state.
    if (now < begin || !q->active) return kNoErr;
    t = d;  // a step that ended holds its final state
  }
  return ApplyAtom(sequence, atom, s, t, d);
}

// Finds the same local time from the document's time alone, without events or running marks, so
// any moment can be evaluated directly.
int AnimEvalAtomAtDocTime(Handle atom, AnimObjectState* s, double total, double now, Handle step,
                          Handle sequence) {
  const AnimSequence* q = AnimSeq(sequence);
  const double d = AnimStp(step)->duration;
  const double base = q->start == -1 ? q->referenceTime : q->start;
  // The number of whole plays already passed. With base 2, total 4 and now 11 it is trunc(2.25),
  // which is 2. A total of 0 would divide by zero and counts as the first play.
  const double n = total == 0 ? 0 : std::trunc((now - base) / total);
  double t = 0;
  if (n < 0) return kNoErr;
  const double S = AnimAtm(atom)->stepStart;
  // Plays are numbered from 0 here, so with repeat 1 the numbers 0 and 1 play and 2 is past the
  // end. Then restore drops the effect, and otherwise the final state is held.
  if (n > q->repeat) {
    if (q->restore == 1) return kNoErr;
    t = d;
  } else {
    // The base is not taken off because the step starts are measured on the same scale. With now
    // 11, n 2 and total 4 local is 3, and a first step starting at 2 is 1 second in.
    const double local = now - n * total;
    // Also catches times just before the base: now 1 with base 2 and total 4 truncates to play 0,
    // but local 1 is still before the first step at 2.
    if (local < S) return kNoErr;
    // Past its end a step stays at d, its final state, while later steps run.
    t = local > S + d ? d : local - S;
  }
  return ApplyAtom(sequence, atom, s, t, d);
}

// Applies the object's own sequences in list order, then steps and atoms in theirs, so where two
// atoms set the same value the later one wins. The first failure ends the work, and what was
// applied before it stays in the state.
int AnimApplyObjectTransform(GrObjectHandle object, Handle player, AnimObjectState* state,
                             bool documentTime, double docTime) {
  if (!player || !object || !OBJ_Sequences(object)) return kNoErr;
  const AnimPlayer* p = AnimPlayerOf(player);
  const double now = documentTime ? docTime : AnimElapsedSeconds(p);
  for (Handle q = OBJ_Sequences(object); q; q = AnimSeq(q)->next) {
    // At document time the class decides, through the player's selector; in live play the active
    // mark set by the player's events does.
    if (documentTime ? !Selected(p->selector, q) : !AnimSeq(q)->active) continue;
    const double total = AnimSequenceDuration(q);
    for (Handle st = AnimSeq(q)->steps; st; st = AnimStp(st)->next)
      for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next) {
        const int status = documentTime ? AnimEvalAtomAtDocTime(a, state, total, now, st, q)
                                        : AnimEvalAtomLive(q, st, a, state, total, now);
        if (status != kNoErr) return status;
      }
  }
  return kNoErr;
}

bool AnimDocumentTimeMode() { return (EngineStateFlags & kEngDocumentTime) != 0; }

double AnimDocumentTime(Handle player) {
  const DocumentRecord* doc = player ? AnimPlayerOf(player)->doc : nullptr;
  return doc ? doc->animationTime : 0;
}

int AnimApplyObjectAnimations(GrObjectHandle object, Handle player, AnimObjectState* state) {
  const bool documentTime = AnimDocumentTimeMode();
  return AnimApplyObjectTransform(object, player, state, documentTime,
                                  documentTime ? AnimDocumentTime(player) : 0);
}

// Collects the object and its ancestors below the layer, then applies them from the outermost
// inwards, so that an inner object's atoms work on what the outer ones left. Only sequences are
// applied here, not the override records stored on the objects.
void AnimComputeAncestorState(GrObjectHandle object, Handle player, AnimObjectState* out) {
  AnimResetState(out);
  std::vector<GrObjectHandle> chain;
  for (GrObjectHandle o = object; o && OBJ_Type(o) != GROBJ_LAYER; o = OBJ_Header(o)->parent)
    chain.push_back(o);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) AnimApplyObjectAnimations(*it, player, out);
}

bool AnimStateHasOverrides(GrObjectHandle object) {
  const AnimObjectState* s = AnimStateOf(object);
  if (!s) return false;
  return s->highlightSet || s->visibility != -1 || s->interactivity != -1 || s->edgeVisibility != -1 ||
         s->backgroundMarker || s->strokeWeightMarker || s->strokeTypeMarker || s->strokeColorMarker ||
         s->fillColorMarker || s->textColorMarker || s->textFontMarker || s->secondIntegerMarker ||
         s->textSizeMarker || s->rasterIntensityMarker || s->interiorStyleMarker || s->hatchIndexMarker ||
         s->patternIndexMarker || s->fillOffsetMarker;
}

bool AnimTreeHasOverrides(GrObjectHandle first) {
  // Depth first over siblings and their children, ending at the first override found.
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next)
    if (AnimStateHasOverrides(o) || AnimTreeHasOverrides(OBJ_FirstChild(o))) return true;
  return false;
}

// ---- accessors ---------------------------------------------------------------------------

int16_t AnimGetVisibility(const AnimObjectState* s) { return s ? s->visibility : -1; }

bool AnimSetVisibility(AnimObjectState* s, int16_t value) {
  const bool changed = s->visibility != value;
  s->visibility = value;
  return changed;
}

bool AnimSetInteractivity(AnimObjectState* s, int16_t value) {
  // The answer is true even when the value was already the same, unlike in AnimSetVisibility.
  s->interactivity = value;
  return true;
}

bool AnimIsInteractive(GrObjectHandle object) {
  const AnimObjectState* s = AnimStateOf(object);
  // A set override wins over the object's info in both directions: 0 turns a hotspot off, and
  // another value makes an object without info interactive.
  if (s && s->interactivity != -1) return s->interactivity != 0;
  Handle info = object ? OBJ_Info(object) : nullptr;
  return info && (INFO_Header(info)->hotspotFlags & 0x1);  // the hotspot bit
}

bool AnimSetEdgeVisibility(AnimObjectState* s, int16_t value) {
  const bool changed = s->edgeVisibility != value;
  s->edgeVisibility = value;
  return changed;
}

bool AnimSetTextFont(AnimObjectState* s, int16_t marker, int16_t font) {
  const bool changed = s->textFont != font || s->textFontMarker != marker;
  s->textFont = font;
  s->textFontMarker = marker;
  return changed;
}

bool AnimSetTextSize(AnimObjectState* s, float value, float marker) {
  const bool changed = s->textSize != value || s->textSizeMarker != marker;
  s->textSize = value;
  s->textSizeMarker = marker;
  return changed;
}

bool AnimSetStrokeWeight(AnimObjectState* s, float value, float marker) {
  const bool changed = s->strokeWeight != value || s->strokeWeightMarker != marker;
  s->strokeWeight = value;
  s->strokeWeightMarker = marker;
  return changed;
}

void AnimSetRasterIntensity(AnimObjectState* s, float value, float marker) {
  s->rasterIntensity = value;
  s->rasterIntensityMarker = marker;
}

bool AnimSetStrokeColor(AnimObjectState* s, const uint16_t rgb[3], float marker) {
  return SetColorAndMarker(s->strokeColor, &s->strokeColorMarker, rgb, marker);
}
bool AnimSetFillColor(AnimObjectState* s, const uint16_t rgb[3], float marker) {
  return SetColorAndMarker(s->fillColor, &s->fillColorMarker, rgb, marker);
}
bool AnimSetTextColor(AnimObjectState* s, const uint16_t rgb[3], float marker) {
  return SetColorAndMarker(s->textColor, &s->textColorMarker, rgb, marker);
}

bool AnimSetColorOverride(AnimObjectState* s, const uint16_t rgb[3]) {
  CopyColor(s->highlight, rgb);
  s->highlightSet = 1;
  return true;
}

bool AnimGetColorOverride(const AnimObjectState* s, uint16_t out[3]) {
  // out is left untouched when there is no override, so the caller has to test the result.
  if (!s || !s->highlightSet) return false;
  CopyColor(out, s->highlight);
  return true;
}

bool AnimSetBackgroundColor(AnimObjectState* s, const uint16_t rgb[3], float marker) {
  return SetColorAndMarker(s->background, &s->backgroundMarker, rgb, marker);
}

float AnimGetBackgroundColor(const AnimObjectState* s, uint16_t out[3]) {
  // The colour is copied whatever the marker is; the returned marker tells whether it counts, with
  // 0 for not set.
  CopyColor(out, s->background);
  return s->backgroundMarker;
}

// ---- the renderer's services ------------------------------------------------------------

namespace {

// The renderer's working state carries the transforms, the visibility, the
// three colour overrides and the stroke weight, text size, font and raster
// intensity; the animated state is built from it and
// written back after the atoms ran.
void ToRender(const AnimObjectState& a, RenderObjectState* r) {
  // Parts that are not set are skipped, so what the renderer's state already holds for them stays.
  if (a.geometrySet) {
    r->transform2D = 1;
    r->transform2DMatrix = a.geometry;
  }
  if (a.spatialSet) {
    r->transformInUse = 1;
    r->transform3D = a.spatial;
  }
  r->visibility = a.visibility;
  if (a.highlightSet) {
    r->hotspotColor = PortRGB{int16_t(a.highlight[0]), int16_t(a.highlight[1]), int16_t(a.highlight[2])};
    r->hotspotColorSet = 1;
  }
  auto color = [](const uint16_t c[3], float marker, RenderColorOverride* o) {
    // An unset colour leaves the renderer's entry alone. A set one hands its marker over as the
    // tint, so -1 and the factors keep their meaning.
    if (marker == 0) return;
    o->color = PortRGB{int16_t(c[0]), int16_t(c[1]), int16_t(c[2])};
    o->tint = marker;
  };
  color(a.strokeColor, a.strokeColorMarker, &r->line);
  color(a.fillColor, a.fillColorMarker, &r->fill);
  color(a.textColor, a.textColorMarker, &r->text);
  // Written whole, including markers of 0. Nothing is lost, because FromRender read the same eight
  // fields before any atom ran.
  r->style = RenderStyleOverrides{a.strokeWeight, a.strokeWeightMarker, a.textSize,     a.textSizeMarker,
                                  a.textFont,     a.textFontMarker,     a.rasterIntensity, a.rasterIntensityMarker};
}

void FromRender(const RenderObjectState& r, AnimObjectState* a) {
  // Reset first, so that a matrix the renderer has not set is the identity when atoms start to
  // work on it.
  AnimResetState(a);
  if (r.transform2D) {
    a->geometry = r.transform2DMatrix;
    a->geometrySet = 1;
  }
  if (r.transformInUse) {
    a->spatial = r.transform3D;
    a->spatialSet = 1;
  }
  a->visibility = int16_t(r.visibility);
  // A highlight colour set on an ancestor passes to its children.
  if (r.hotspotColorSet) {
    a->highlight[0] = uint16_t(r.hotspotColor.red), a->highlight[1] = uint16_t(r.hotspotColor.green),
    a->highlight[2] = uint16_t(r.hotspotColor.blue);
    a->highlightSet = 1;
  }
  auto color = [](const RenderColorOverride& o, uint16_t c[3], float* marker) {
    if (o.tint == 0) return;
    c[0] = uint16_t(o.color.red), c[1] = uint16_t(o.color.green), c[2] = uint16_t(o.color.blue);
    *marker = o.tint;
  };
  color(r.line, a->strokeColor, &a->strokeColorMarker);
  color(r.fill, a->fillColor, &a->fillColorMarker);
  color(r.text, a->textColor, &a->textColorMarker);
  a->strokeWeight = r.style.strokeWeight, a->strokeWeightMarker = r.style.strokeWeightMarker;
  a->textSize = r.style.textSize, a->textSizeMarker = r.style.textSizeMarker;
  a->textFont = r.style.textFont, a->textFontMarker = r.style.textFontMarker;
  a->rasterIntensity = r.style.rasterIntensity, a->rasterIntensityMarker = r.style.rasterIntensityMarker;
}

}  // namespace

void AnimComputeRenderState(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj) {
  if (parent) {
    *out = *parent;
    // The highlight mark belongs to the parent object itself and is not handed down with the rest.
    out->flags &= ~kStateHighlighted;
  } else {
    RND_ResetState(out);
  }
  const AnimObjectState* record = AnimStateOf(obj);
  // With no record and no redlining selection there is nothing to add, so the parent's copy is the
  // answer and both conversions are saved.
  if (!record && !SelectedRedlining(obj)) return;
  AnimObjectState base{}, own{};
  FromRender(*out, &base);
  // base carries no flags after the reset in FromRender, so the background in own starts as the
  // default with marker -1. That marker says nothing about the object, which is why its own record
  // is asked below.
  AnimComputeObjectState(&base, &own, obj);
  ToRender(own, out);
  // The renderer's background stays the document's own unless a record
  // (the picture's background style or a CGM picture's background) sets it.
  if (record && record->backgroundMarker != 0) {
    out->backgroundColor = PortRGB{int16_t(own.background[0]), int16_t(own.background[1]), int16_t(own.background[2])};
    out->backgroundSet = own.backgroundMarker;
  }
}

void AnimApplyRenderAnimations(GrObjectHandle obj, Handle player, RenderObjectState* state) {
  if (!player || !OBJ_Sequences(obj)) return;
  AnimObjectState a{};
  FromRender(*state, &a);
  // The result is not checked: if an atom fails, what was applied before it is still written back
  // and drawn.
  AnimApplyObjectAnimations(obj, player, &a);
  ToRender(a, state);
}

uint32_t AnimRenderPlayerFlags(Handle player) { return player ? AnimPlayerOf(player)->flags : 0; }

int AnimStateVisibility(Handle state) {
  const auto* s = static_cast<const AnimObjectState*>(SL_HandleData(state));
  // Not set comes back as 0xFFFF, the 16-bit pattern of -1, as a positive number. A state without
  // data gives the same answer.
  return s && s->visibility != -1 ? s->visibility : 0xFFFF;
}

bool AnimObjectTransform(GrObjectHandle obj, Matrix4* out) {
  const DocumentRecord* doc = OBJ_CurrentDocument();
  const Handle player = doc ? doc->animationPlayer : nullptr;
  if (!player || !OBJ_Sequences(obj)) return false;
  AnimObjectState s;
  // Starts from a reset state, so the matrix returned holds this object's own animation without
  // its ancestors'.
  AnimResetState(&s);
  AnimApplyObjectAnimations(obj, player, &s);
  // A spatial transform is preferred and already has the right size. A sequence that moved just
  // the pattern sets neither mark tested here, and the result is false.
  if (s.spatialSet) {
    *out = s.spatial;
    return true;
  }
  if (!s.geometrySet) return false;
  const double* g = s.geometry.m;
  *out = kIdentityMatrix4;
  // Spreads the 3x3 matrix into the 4x4 one and leaves the third axis as the identity. The shift
  // in g[6] and g[7] lands in m[12] and m[13]: a move by 10 and 5 gives m[12] = 10 and m[13] = 5.
  out->m[0] = g[0], out->m[1] = g[1];
  out->m[4] = g[3], out->m[5] = g[4];
  out->m[12] = g[6], out->m[13] = g[7];
  return true;
}

