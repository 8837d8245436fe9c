// textdraw.h: drawing text objects through the current port: the frame
// region that clips the text, the frame's fill and outline, the grey
// placeholder of text too small to read (greeking), and the fragments and
// colour states of the text objects' element procedure.
//
// The renderer owns the state this reads (zoom, output flags, the greeking
// threshold, the drawing transform, overrides, layer colour) and hands it
// over with TXD_SetDrawState before it draws; world coordinates reach the
// device through the platform's world-to-device mapping.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"

// Output-mode flags of the renderer's drawing flags.
constexpr int32_t kTextDrawNoGreek = 0x20;        // also: frame regions re-aligned
constexpr int32_t kTextDrawNoGreekAlt = 0x20000;
constexpr int32_t kTextDrawLayerColor = 0x80000;
// Frame flag word: text frames are suppressed.
constexpr int32_t kTextDrawNoFrames = 0x10000;

// Font and colour overrides of the renderer (a mode / factor of -1 replaces).
struct TextDrawOverrides {
  int32_t fontMode;
  uint16_t fontId;
  float sizeFactor;
  float size;
  int32_t faceMode;
  uint16_t face;
  float colorFactor;      // -1: the override colour; other non-zero: tint
  ColorSpec overrideColor;
};

struct TextDrawState {
  double zoom;                 // device units per mm
  int32_t drawFlags;
  int32_t frameFlags;
  double greekThreshold;       // device units; below 1: off
  bool transformOn;
  Matrix3 drawTransform;       // the optional 2-D drawing transform
  TextDrawOverrides overrides;
  PortRGB layerColor;
  bool displayColors;          // bit 0 of the window preferences' display flags
  const DocTables* tables;     // colours resolve through them
};
// The state in force (never null; zoom 1, nothing set at start).
const TextDrawState* TXD_DrawState();
void TXD_SetDrawState(const TextDrawState* state);  // null restores the start state

// The renderer's optional 2-D drawing transform (TextDrawState::transformOn
// and drawTransform): what is drawn in world units passes through it before
// it is mapped to the device. Each does nothing while the transform is off.
// A point through the transform.
void ApplyDrawTransformToPoint(FloatPoint* p);
// A rectangle replaced by the box of its four corners through it.
void ApplyDrawTransformToRect(FloatBounds* r);
// m followed by the transform (m x transform), as text objects apply it to
// their own matrices.
void ApplyDrawTransformToMatrix(Matrix3* m);

// What DrawTextObject hands to TE_Draw.
struct TextDrawData {
  GrObjectHandle object;  // null for a text drawn without an object
  PortRGB text;
  PortRGB second;
};

// Segments of a circle frame: 72, 36, 24, 12 or 8 points by the radius in
// device units (the step through a 73-point table of 5-degree steps).
int32_t CircleStepForRadius(double radius);
// The device region of the frame into *out: kNoErr with a region, or with
// null when the frame is empty; else the status of what could not be made
// (kErrMemory), *out null.
int TextFrameRegion(GRegion* out, GrObjectHandle text);
// True and a device region of the frame; false and no region when empty or
// when it could not be made.
bool BuildTextFrameRegion(GRegion* out, GrObjectHandle text);
// Fills and outlines the frame: kNoErr, or the status of the region or the
// port call that failed (the frame then left out in part or whole).
int DrawTextFrameDecoration(GrObjectHandle text);
bool TextIsGreeked(GrObjectHandle text);
// Draws the grey placeholder of a greeked text: false, nothing drawn, when
// the text is not greeked. *status: kNoErr, or why the placeholder could
// not be drawn.
bool DrawTextGreekedGDI(GrObjectHandle text, int* status);
// The placeholder of a greeked text in world coordinates (the circle of a
// circle frame at the step for the zoom, else the frame box's four corners,
// through the object's matrix and the drawing transform), for devices that
// draw it themselves. False when the text is not greeked.
bool TextGreekedOutline(GrObjectHandle text, std::vector<FloatPoint>* out);
// The frame and the text; nothing with the skip flag. kNoErr when all of it
// was drawn, else the first failure (kErrMemory for a region, glyph or copy
// of the port's clip that could not be made): the text is then missing in
// part, and the port's clip, font and colours are as they were.
int DrawTextObject(GrObjectHandle text, bool skip);
// Message 3 and 10 handling of the element procedure (textobject.h). A
// fragment that could not be drawn leaves its status in run->status.
bool TXD_DrawFragment(TEHandle text, TERunInfo* run, TextDrawData* data);
bool TXD_ColorState(Handle colors, TextDrawData* data);
