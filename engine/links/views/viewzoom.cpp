// viewzoom.cpp: zoom steps, snapping and centring (viewzoom.h).
#include "engine/links/views/viewzoom.h"

#include <cmath>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/links/views/docwindows.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

// Zoom changes run through ZoomView, which works out a new zoom, stores it in the document's
// window preferences and hands over to CentreView. CentreView chooses a world point,
// LK_CentreViewOn turns it into scroll offsets, and LoadDocViewGlobals then makes the preferences
// current. The range and the snapping switch below are shared by all documents and read at the
// next ZoomView, so setting them leaves existing zooms alone.
float gZoomMin = -32768, gZoomMax = 32767;
bool gSnapping = false;

// The most a zoom operation gives: 64 times the screen's scale (6,400 %).
constexpr double kMostTimesBase = 64;

}  // namespace

void LK_SetZoomRange(float minimum, float maximum) {
  gZoomMin = minimum;
  gZoomMax = maximum;
}

void LK_GetZoomRange(float* minimum, float* maximum) {
  // Either pointer may be null when the caller wants only one limit.
  if (minimum) *minimum = gZoomMin;
  if (maximum) *maximum = gZoomMax;
}

void LK_SetZoomSnapping(bool on) { gSnapping = on; }
bool LK_ZoomSnapping() { return gSnapping; }

double SnapZoomToStep(double zoom, double base) {
  // Tests written as !(x > 0) also catch NaN, which fails every comparison.
  if (!(zoom > 0) || !(base > 0) || !std::isfinite(zoom) || !std::isfinite(base)) return zoom;
  // With base 4, a zoom of 11 gives 4 * round(2.75) = 12; a zoom of 1.5 goes on to 4 /
  // round(2.67), about 1.33.
  if (zoom >= base) return base * std::round(zoom / base);
  // A fraction: the base over a whole number (at least 1, so that a zoom
  // just below the base snaps to it rather than to infinity).
  const double parts = std::max(1.0, std::round(base / zoom));
  return base / parts;
}

void LK_CentreViewOn(WindowPrefs* prefs, const FloatPoint& point, int32_t width, int32_t height) {
  const double z = prefs->zoom;
  if (!(z > 0) || !std::isfinite(z)) return;
  double cornerX = 0, cornerY = 0;
  DOC_ViewCorner(*prefs, &cornerX, &cornerY);
  // Pixels over zoom give world units: 400 pixels at zoom 2 span 200, so the left edge goes 100
  // left of the point. The height is added because scrollY places the top edge, which lies above
  // the centre.
  prefs->scrollX = float(point.x - cornerX - width / z / 2);
  prefs->scrollY = float(point.y - cornerY + height / z / 2);
}

// The inverse of LK_CentreViewOn for the current content size. The result is written only on
// success.
bool LK_ViewCentre(const DocumentRecord* doc, FloatPoint* centre) {
  if (!doc) return false;
  const WindowPrefs& p = doc->prefs.window;
  const double z = p.zoom;
  if (!(z > 0) || !std::isfinite(z)) return false;
  Rect content{};
  GetDocContentRect(&content, doc);
  double cornerX = 0, cornerY = 0;
  DOC_ViewCorner(p, &cornerX, &cornerY);
  centre->x = float(cornerX + p.scrollX + (content.right - content.left) / z / 2);
  centre->y = float(cornerY + p.scrollY - (content.bottom - content.top) / z / 2);
  return true;
}

void CentreView(const FloatPoint* point, DocumentRecord* doc) {
  if (!doc) return;
  WindowPrefs& prefs = doc->prefs.window;
  FloatPoint centre{};
  if (point) {
    centre = *point;
  } else if (doc->objects.selectedCount > 0 || doc->objects.pointSelectedCount > 0) {
    FloatBounds3D box{};
    FloatPoint3D middle{};
    {
      ObjDocumentScope scope(doc);
      GetListBoundsAndCenter(&box, &middle, doc->objects.drawing, true);
    }
    // Scrolling works in the flat view plane, so a 3-D middle is projected before its z is
    // dropped.
    if (DocShows3DView(doc)) {
      ViewEntry view{};
      GetDocCurrentView(doc, &view);
      FloatPoint3D projected{};
      MTX_TransformPoint4(&middle, &projected, &view.projection);
      middle = projected;
    }
    centre = FloatPoint{middle.x, middle.y};
  } else {
    // The middle of the page: the drawing runs from the view's corner.
    double cornerX = 0, cornerY = 0;
    DOC_ViewCorner(prefs, &cornerX, &cornerY);
    centre = FloatPoint{float(cornerX + prefs.extentX / 2.0), float(cornerY + prefs.extentY / 2.0)};
  }
  Rect content{};
  GetDocContentRect(&content, doc);
  LK_CentreViewOn(&prefs, centre, content.right - content.left, content.bottom - content.top);
  LoadDocViewGlobals(doc);
}

bool ZoomView(DocumentRecord* doc, int32_t mode, int32_t command, const FloatPoint* centre,
              double value) {
  if (!doc) return false;
  if (gSnapping && (command == kZoomCommandStepIn || command == kZoomCommandStepOut)) return false;
  const double base = MAP_GetScreenScale();
  const double most = kMostTimesBase * base;
  double zoom = doc->prefs.window.zoom;
  if (mode == kZoomModeStep) {
    if (command & kZoomCommandHalve)
      zoom /= 2;
    else
      zoom = zoom < most ? zoom * 2 : most;
  } else if (mode == kZoomModeSet) {
    zoom = std::min(value, most);
  }
  // Snapping comes before the range, so a limit wins over a step: 11 snaps to 12 at base 4, but a
  // maximum of 10 leaves 10.
  if ((mode == kZoomModeStep || mode == kZoomModeSet) && gSnapping) zoom = SnapZoomToStep(zoom, base);
  if (zoom > gZoomMax)
    zoom = gZoomMax;
  else if (zoom < gZoomMin)
    zoom = gZoomMin;
  // A zoom that is no positive number would make every view empty.
  if (!(zoom > 0) || !std::isfinite(zoom)) return false;
  // Stored before centring, because the scroll offsets are computed from this zoom.
  doc->prefs.window.zoom = float(zoom);
  LoadDocViewGlobals(doc);
  CentreView(centre, doc);
  return true;
}
