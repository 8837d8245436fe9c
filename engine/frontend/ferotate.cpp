// ferotate.cpp: turning the model with the mouse (ferotate.h).
#include "engine/frontend/ferotate.h"

#include <algorithm>
#include <cmath>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/fesetup.h"
#include "engine/frontend/feview.h"
#include "engine/links/views/viewzoom.h"
#include "platform/input/pinput.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

// Turns the model while a mouse button is held: RotateInView polls the drag, adds each pointer
// step to the document's rotation matrix and draws a frame at once through RenderRotationFrame.
// Without a key the drag turns about X and Y together; X, Y or Z held at the start limits it to
// one axis, driven by the pointer's angle around the box centre. The time a frame took sets the
// detail factor of the next, and a whole redraw follows if objects were left out. ResetRotation
// clears the turn and fits the view again.
enum class Axis { kFree, kX, kY, kZ };

// Rejects inverted, non-finite and empty boxes; NaN fails the comparisons. Depth is not tested, so
// flat drawings pass.
bool UsableBox(const FloatBounds3D& b) {
  return b.maxX >= b.minX && b.maxY >= b.minY && std::isfinite(b.minX) && std::isfinite(b.maxX) &&
         std::isfinite(b.minY) && std::isfinite(b.maxY) && b.minX > kEmptyBoundsMax &&
         b.minY > kEmptyBoundsMax;
}

// The box's z range, or 0 for a flat drawing whose box keeps none.
double MiddleZ(const FloatBounds3D& b) {
  return std::isfinite(b.minZ) && std::isfinite(b.maxZ) && b.minZ > kEmptyBoundsMax && b.maxZ >= b.minZ
             ? (b.minZ + b.maxZ) / 2.0
             : 0.0;
}
double DepthOf(const FloatBounds3D& b) {
  return std::isfinite(b.minZ) && std::isfinite(b.maxZ) && b.minZ > kEmptyBoundsMax && b.maxZ >= b.minZ
             ? double(b.maxZ) - b.minZ
             : 0.0;
}

// The angle in radians of a world point around the centre, the change from
// one angle to the next taken the short way round.
double AngleAround(const FloatPoint& p, double cx, double cy) { return std::atan2(p.y - cy, p.x - cx); }
double Turn(double from, double to) {
  // Crossing the left side of the centre jumps between pi and -pi: from 3.0 to -3.0 the difference
  // is -6.0, which becomes about 0.28 instead of nearly a full turn back.
  double d = to - from;
  while (d > M_PI) d -= 2 * M_PI;
  while (d < -M_PI) d += 2 * M_PI;
  return d;
}

// With several keys held, Z wins over Y and Y over X.
Axis AxisHeld() {
  if (PIN_IsKeyDown('Z')) return Axis::kZ;
  if (PIN_IsKeyDown('Y')) return Axis::kY;
  if (PIN_IsKeyDown('X')) return Axis::kX;
  return Axis::kFree;
}

}  // namespace

double FE_NextDetailFactor(double factor, uint64_t elapsedMs, double minimalFps) {
  // An elapsed time of 0 gives -1, which matches neither test and leaves the factor alone. With a
  // minimum of 10, a 200 ms frame is 5 per second, so the factor grows by one step up to its cap;
  // rates between the two limits change nothing, which keeps the detail from flickering.
  const double fps = elapsedMs > 0 ? 1000.0 / double(elapsedMs) : -1;
  if (fps > 0 && fps < minimalFps) return std::min(factor * kRotationDetailStep, kRotationDetailMost);
  if (fps > kRotationMaxFps) return std::max(factor / kRotationDetailStep, 1.0);
  return factor;
}

// Returns false only when a reduced frame left objects out; a missing document or header counts as
// complete.
bool RenderRotationFrame(double* detailFactor, uint32_t docWindow, DocumentRecord* doc, double minimalFps) {
  const EngRequestHeader* stored = doc ? GetDocChannelHeader(docWindow) : nullptr;
  if (!stored) return true;
  const EngRequestHeader header = *stored;
  FE_RenderOptions options{0x20000, detailFactor ? *detailFactor : 1.0};
  // At a factor of 1 no options are passed at all, so the frame is an ordinary full one.
  const bool reduce = detailFactor && *detailFactor > 1;
  const uint64_t started = PIN_NowMs();
  RenderViewWindow(header, doc, reduce ? &options : nullptr);
  const uint64_t elapsed = PIN_NowMs() - started;
  if (detailFactor) *detailFactor = FE_NextDetailFactor(*detailFactor, elapsed, minimalFps);
  // The bit is read back from the options after rendering, and only means something when they were
  // passed.
  return !(reduce && (options.optionWord & 0x80000));
}

bool RotateInView(uint32_t docWindow, DocumentRecord* doc, Point start, FE_Button button) {
  const EngRequestHeader* stored = GetDocChannelHeader(docWindow);
  if (!doc || !stored) return false;
  // A document that locks rotation (its 3D tools are off) is not turned.
  if (doc->prefs.viewOptions & 1) return false;
  const EngRequestHeader header = *stored;
  const WindowPrefs& prefs = doc->prefs.window;
  // Copied once, so the centre and radius stay fixed for the whole drag.
  const FloatBounds3D box = prefs.extent;
  // Written as a negated comparison so that a NaN zoom is refused too.
  if (!UsableBox(box) || !(prefs.zoom > 0) || !std::isfinite(prefs.zoom)) return false;
  const double w = double(box.maxX) - box.minX, h = double(box.maxY) - box.minY, d = DepthOf(box);
  // A third of the box's diagonal is the drag distance for one radian: a flat 30 by 40 box has a
  // diagonal of 50, so about 16.7 world units. A box that is a single point gives 0 and is refused
  // before the division.
  const double radius = std::sqrt(w * w + h * h + d * d) / 3;
  if (!(radius > 0)) return false;
  const double cx = (box.minX + box.maxX) / 2.0, cy = (box.minY + box.maxY) / 2.0;
  // Read once before the loop; pressing or releasing a key during the drag does not change the
  // axis.
  const Axis axis = AxisHeld();
  const double minimalFps = FE_GetPrefs()->minFramesPerSecond;
  double factor = 1.0;
  bool skipped = false, moved = false;
  FloatPoint last = FE_DeviceToWorld(prefs, header.client, start);
  double angle = AngleAround(last, cx, cy);
  Point p = start, lastDevice = start;
  while (FE_PollDrag(header.controlWindow, button, &p)) {
    // A poll without movement draws no frame.
    if (p.x == lastDevice.x && p.y == lastDevice.y) continue;
    lastDevice = p;
    const FloatPoint now = FE_DeviceToWorld(doc->prefs.window, header.client, p);
    if (axis == Axis::kFree) {
      MTX_RotateX4(-(double(now.y) - last.y) / radius, &doc->rotation3D);
      MTX_RotateY4((double(now.x) - last.x) / radius, &doc->rotation3D);
    } else {
      const double next = AngleAround(now, cx, cy);
      const double turn = Turn(angle, next);
      // Each step is measured from the previous angle, so circling the centre adds up beyond a
      // full turn.
      angle = next;
      if (axis == Axis::kZ) MTX_RotateZ4(turn, &doc->rotation3D);
      if (axis == Axis::kY) MTX_RotateY4(turn, &doc->rotation3D);
      if (axis == Axis::kX) MTX_RotateX4(-turn, &doc->rotation3D);
    }
    last = now;
    // The centre and the flag are set before the frame below is rendered from the document.
    doc->rotationCentre[0] = float(cx);
    doc->rotationCentre[1] = float(cy);
    doc->rotationCentre[2] = float(MiddleZ(box));
    doc->rotationInForce = 1;
    moved = true;
    // The |= does not short-circuit, so a frame is drawn on every step even after one was
    // incomplete.
    skipped |= !RenderRotationFrame(&factor, docWindow, doc, minimalFps);
  }
  // Frames that left objects out are followed by one whole picture.
  if (skipped) PostDocRedraw(docWindow, doc, true);
  if (moved) FE_NotifyGlobalView(docWindow, doc, true);
  return moved;
}

void ResetRotation(uint32_t docWindow, DocumentRecord* doc) {
  const EngRequestHeader* stored = GetDocChannelHeader(docWindow);
  if (!doc || !stored) return;
  const EngRequestHeader header = *stored;
  MTX_Identity4(&doc->rotation3D);
  doc->rotationInForce = 0;
  WindowPrefs& prefs = doc->prefs.window;
  const FloatBounds3D& box = prefs.extent;
  const int32_t width = header.client.right - header.client.left;
  const int32_t height = header.client.bottom - header.client.top;
  // The box is tested first, so FE_FitView never sees an unusable one; if either fails, the view
  // falls back to the document's origin and the screen scale.
  if (UsableBox(box) &&
      FE_FitView(&prefs, double(box.maxX) - box.minX, double(box.maxY) - box.minY, width, height)) {
    float least = 0, most = 0;
    LK_GetZoomRange(&least, &most);
    const double zoom = std::clamp(double(prefs.zoom), double(least), double(most));
    // A fit already within the range keeps its own scroll position. With a range of 0.1 to 50, a
    // fitted zoom of 80 becomes 50 and the view is centred anew.
    if (zoom != prefs.zoom) {
      // Kept within the range, still centred on the box.
      const FloatPoint centre{float((box.minX + box.maxX) / 2.0), float((box.minY + box.maxY) / 2.0)};
      prefs.zoom = float(zoom);
      LK_CentreViewOn(&prefs, centre, width, height);
    }
  } else {
    prefs.scrollX = float(doc->originX);
    prefs.scrollY = float(doc->originY);
    prefs.zoom = float(MAP_GetScreenScale());
  }
  // Runs after both branches have settled zoom and scroll, and before the redraw.
  LoadDocViewGlobals(doc);
  RedrawDocView(header, doc);
}
