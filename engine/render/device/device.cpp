// device.cpp: the current device and the choice of devices for a render.
#include <algorithm>
#include <vector>

#include "engine/render/device/deviceinternal.h"

bool GLFor2DEnabled = false;

namespace {

std::vector<RenderDevice*> gCurrent;

}  // namespace

void RDV_PushCurrent(RenderDevice* dev) { gCurrent.push_back(dev); }

void RDV_PopCurrent(RenderDevice* dev) {
  auto it = std::find(gCurrent.rbegin(), gCurrent.rend(), dev);
  if (it != gCurrent.rend()) gCurrent.erase(std::next(it).base());
}

RenderDevice* RDV_Current() { return gCurrent.empty() ? nullptr : gCurrent.back(); }

void RDV_Close(RenderDevice* dev) {
  if (!dev) return;
  RDV_PopCurrent(dev);
  dev->close(dev);
}

bool RDV_SetGLFor2D(bool on) {
  const bool previous = GLFor2DEnabled;
  GLFor2DEnabled = on;
  return previous;
}

DevicePlan RDV_PlanRender(uint32_t contentBits) {
  // A render started while the drawing plane goes to OpenGL (a drawing of
  // its own inside such a frame) draws through OpenGL too.
  const RenderDevice* current = RDV_Current();
  const bool planeOnGL =
      current && (current->draws & (kDeviceDraws2D | kDeviceDraws3D)) ==
                     (kDeviceDraws2D | kDeviceDraws3D);
  DevicePlan plan{};
  plan.gl2D = GLFor2DEnabled || planeOnGL;
  plan.gl3D = !plan.gl2D && (contentBits & kContent3D);
  return plan;
}
