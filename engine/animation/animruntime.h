// animruntime.h: the animated drawing state of objects.
//
// While the renderer walks a document it keeps, per object, a drawing
// state: two planar transforms (geometry and fill patterns), a spatial
// transform and a set of style overrides. A child's state starts from its
// parent's, takes the overrides the DOM stored on the object (its own
// AnimObjectState record), and then the atoms of the object's running
// sequences are evaluated at the current time and applied to it.
//
// Markers: an i16 marker is 0 when its value is not set, non-zero when it
// is. An f32 marker is 0 when not set, -1 when the stored value is used as
// it stands, and a positive factor (a percentage / 100) applied to the
// object's own value otherwise (for colours an intensity of the object's
// own colour, for text size a scale of the text's own size).
//
// Animation never writes an object's own record: evaluation works on the
// renderer's working states, so a stop with rewind restores the picture by
// itself. Everything runs on the engine's UI thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/geometry/matrix.h"

struct AnimObjectState {
  Matrix4 spatial;        // 3D transform of spatial sequences
  Matrix3 geometry;       // 2D transform of the object's geometry
  Matrix3 pattern;        // 2D transform of its fill patterns
  uint8_t spatialSet, geometrySet, patternSet;
  int16_t visibility;     // 1 visible, 0 hidden, -1 not set
  int16_t interactivity;  // 1 on, 0 off, -1 not set
  int16_t edgeVisibility; // 1 on, 0 off, -1 not set
  uint16_t highlight[3];
  int16_t highlightSet;   // 0 not set, 1 by the DOM, -1 by an animation
  uint16_t background[3];
  float backgroundMarker;
  float strokeWeight;
  float strokeWeightMarker;
  int16_t strokeType;
  int16_t strokeTypeMarker;
  uint16_t strokeColor[3];
  float strokeColorMarker;
  uint16_t fillColor[3];
  float fillColorMarker;
  uint16_t textColor[3];
  float textColorMarker;
  int16_t textFont;
  int16_t textFontMarker;
  int16_t secondInteger;  // attribute kind 9
  int16_t secondIntegerMarker;
  float textSize;
  float textSizeMarker;
  float rasterIntensity;
  float rasterIntensityMarker;
  int16_t interiorStyle;
  int16_t interiorStyleMarker;
  int16_t hatchIndex;
  int16_t hatchIndexMarker;
  int16_t patternIndex;
  int16_t patternIndexMarker;
  float fillOffset[3];
  float fillOffsetMarker;
  uint32_t flags;
};
// Keep the background colour and skip the redlining rule.
constexpr uint32_t kStateKeepBackground = 0x40000;

// Everything 0, transforms identity, visibility and interactivity -1, the
// highlight colour the engine's current one.
void AnimResetState(AnimObjectState* state);
// Gives the object a record (zero-filled, visibility and interactivity -1)
// when it has none; true when it has one afterwards.
bool AnimEnsureObjectState(GrObjectHandle object);
inline AnimObjectState* AnimStateOf(GrObjectHandle object) {
  return object ? static_cast<AnimObjectState*>(SL_HandleData(OBJ_AnimState(object))) : nullptr;
}

// The state of an object: the parent's (or a reset one), the default
// background (marker -1), the redlining colour of selected mark-up, then
// the overrides of the object's own record. Interactivity is not
// inherited. Unless the parent's flags keep the background, a selected
// polyline, rectangle, ellipse or Bezier path of the redlining layer takes
// half the redlining colour as its stroke colour and nothing of its record.
// The default background is white until AnimSetDefaultBackground; the
// redlining colour comes from the source the front end installs (the
// viewer preferences), red without one.
void AnimComputeObjectState(const AnimObjectState* parent, AnimObjectState* out, GrObjectHandle object);
void AnimSetDefaultBackground(const uint16_t rgb[3]);
// Fills rgb (0-255 each); false leaves the default.
using AnimColorSource = bool (*)(uint16_t rgb[3]);
void AnimSetRedliningColorSource(AnimColorSource source);
void AnimRedliningColor(uint16_t out[3]);
// Evaluates the object's sequences into the state: live (the player's clock,
// active sequences) or, with documentTime, at the document's animation time
// for the sequences of the player's selector. Stops at the first error.
int AnimApplyObjectTransform(GrObjectHandle object, Handle player, AnimObjectState* state,
                             bool documentTime = false, double docTime = 0);
// The engine's document-time mode (kEngDocumentTime) is on.
bool AnimDocumentTimeMode();
// The animation time of the player's document (0 without one).
double AnimDocumentTime(Handle player);
// AnimApplyObjectTransform in the mode the engine is in: live, or at the
// document's animation time while the document-time mode is on.
int AnimApplyObjectAnimations(GrObjectHandle object, Handle player, AnimObjectState* state);
// A reset state with the animations of the object's ancestors below its
// layer (outermost first) and of the object itself; styles not inherited.
void AnimComputeAncestorState(GrObjectHandle object, Handle player, AnimObjectState* out);

// Applies one atom at local time t of its step of duration d.
int AnimApplyAttrAtom(AnimObjectState* state, Handle atom, double t, double d);
int AnimApplyTransformAtom(bool spatial, double t, double d, Handle atom, AnimObjectState* state);
// The live and document-time choices of t and d; each applies the atom.
int AnimEvalAtomLive(Handle sequence, Handle step, Handle atom, AnimObjectState* state, double total,
                     double now);
int AnimEvalAtomAtDocTime(Handle atom, AnimObjectState* state, double total, double now, Handle step,
                          Handle sequence);

// The object's record (or any in the tree) sets an override.
bool AnimStateHasOverrides(GrObjectHandle object);
bool AnimTreeHasOverrides(GrObjectHandle first);

// ---- accessors of an object's record for the DOM -------------------------------------
// The setters answer whether a stored value changed.
int16_t AnimGetVisibility(const AnimObjectState* state);  // -1 without a record
bool AnimSetVisibility(AnimObjectState* state, int16_t value);
bool AnimSetInteractivity(AnimObjectState* state, int16_t value);  // always true
// The record's value when set, else the hotspot interactivity of the
// object's information.
bool AnimIsInteractive(GrObjectHandle object);
bool AnimSetEdgeVisibility(AnimObjectState* state, int16_t value);
bool AnimSetTextFont(AnimObjectState* state, int16_t marker, int16_t font);
bool AnimSetTextSize(AnimObjectState* state, float value, float marker);
bool AnimSetStrokeWeight(AnimObjectState* state, float value, float marker);
void AnimSetRasterIntensity(AnimObjectState* state, float value, float marker);
bool AnimSetStrokeColor(AnimObjectState* state, const uint16_t rgb[3], float marker);
bool AnimSetFillColor(AnimObjectState* state, const uint16_t rgb[3], float marker);
bool AnimSetTextColor(AnimObjectState* state, const uint16_t rgb[3], float marker);
bool AnimSetColorOverride(AnimObjectState* state, const uint16_t rgb[3]);  // always true
bool AnimGetColorOverride(const AnimObjectState* state, uint16_t out[3]);
bool AnimSetBackgroundColor(AnimObjectState* state, const uint16_t rgb[3], float marker);
float AnimGetBackgroundColor(const AnimObjectState* state, uint16_t out[3]);  // the marker

// The renderer's services of animation (RenderServices): an object's own
// drawing state from its parent's with its animated state and overrides;
// its running animations applied to the state; the player's state flags.
void AnimComputeRenderState(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj);
void AnimApplyRenderAnimations(GrObjectHandle obj, Handle player, RenderObjectState* state);
uint32_t AnimRenderPlayerFlags(Handle player);
// The object hooks' entries: the visibility an animated state sets (0xFFFF
// none), and the object's own running animations as one 3D transform, for
// measuring it where it is drawn (false when none moves it).
int AnimStateVisibility(Handle state);
bool AnimObjectTransform(GrObjectHandle obj, Matrix4* out);
