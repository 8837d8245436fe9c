// fetrack.cpp: drags and rubber bands (fetrack.h).
#include "engine/frontend/fetrack.h"

#include <algorithm>
#include <thread>

#include "engine/render/device/renderdevice.h"
#include "platform/input/pinput.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "platform/window/pwinput.h"
#include "qor_common/osshell/osevents.h"

namespace {

// A poll that found nothing waiting rests this long, so that a person
// holding the button still does not keep the processor busy.
constexpr auto kIdlePoll = std::chrono::milliseconds(1);

}  // namespace

bool FE_PollDrag(uint32_t window, FE_Button button, Point* pointer) {
  const bool routed = PW_RouteHeldInput() || PW_RouteInput();
  if (!routed && !PIN_HasProvider()) {
    // Nothing can change the table's state any more: the drag ends here.
    OS_GetMousePos(pointer, window);
    return false;
  }
  if (!routed) std::this_thread::sleep_for(kIdlePoll);
  OS_GetMousePos(pointer, window);
  const uint32_t bit = button == FE_Button::kLeft ? PIN_BUTTON_LEFT : PIN_BUTTON_RIGHT;
  return (PIN_GetButtons() & bit) != 0;
}

Point FE_PinPoint(Point p, const Rect& r) {
  p.x = std::clamp(p.x, r.left, std::max(r.left, r.right - 1));
  p.y = std::clamp(p.y, r.top, std::max(r.top, r.bottom - 1));
  return p;
}

namespace {

// Whether feedback is still drawn: once a stroke has failed, what is shown
// no longer matches what was drawn, and inverting on would only leave
// bands behind (FE_EndFeedback answers the failure).
bool Drawing(const FE_Feedback* f) { return f->device && f->device->failed == 0; }

}  // namespace

bool FE_BeginFeedback(FE_Feedback* f, GPort port) {
  *f = FE_Feedback{};
  if (!port) return false;
  f->device = RDV_OpenPortDevice(port);
  return f->device != nullptr;
}

bool FE_BeginGLFeedback(FE_Feedback* f, GPort glPort) {
  *f = FE_Feedback{};
  if (!glPort) return false;
  GLDeviceOptions options;
  options.draws2D = true;
  int status = 0;
  f->device = RDV_OpenGLDevice(glPort, &options, &status);
  if (!f->device) return false;
  // Over the frame as it stands: 2-D drawing across the port's world area.
  Rect r{};
  OSG_GetPortRect(glPort, &r);
  DeviceGroup overlay;
  MAP_RectToWorldBounds(&overlay.area, &r);
  f->device->beginGroup(f->device, &overlay);
  f->overlay = true;
  return true;
}

void FE_FeedbackRect(FE_Feedback* f, Point a, Point b) {
  if (!Drawing(f)) return;
  const Point corners[5] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}, {a.x, a.y}};
  DevicePath path;
  path.pixels = corners;
  path.count = 5;
  DeviceStroke stroke;
  stroke.width = 1;
  stroke.pattern = kPenPatMedium;
  stroke.invert = true;
  f->device->strokePath(f->device, &path, &stroke);
}

void FE_FeedbackPolyline(FE_Feedback* f, const Point* points, int32_t count, const PortRGB* color,
                         float width) {
  if (!Drawing(f) || count < 1) return;
  DevicePath path;
  path.pixels = points;
  path.count = count;
  DeviceStroke stroke;
  stroke.width = width;
  if (color) {
    stroke.color = *color;
  } else {
    stroke.invert = true;
  }
  f->device->strokePath(f->device, &path, &stroke);
}

void FE_FeedbackShow(FE_Feedback* f) {
  if (f->device) f->device->present(f->device);
}

int FE_EndFeedback(FE_Feedback* f) {
  if (!f->device) return 0;
  if (f->overlay) f->device->endGroup(f->device);
  f->overlay = false;
  f->device->present(f->device);
  const int failed = f->device->failed;
  RDV_Close(f->device);
  f->device = nullptr;
  return failed;
}
