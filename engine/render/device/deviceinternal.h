// deviceinternal.h: what the devices share and nothing else includes.
#pragma once

#include "engine/render/device/renderdevice.h"

// The stack of current devices: opening a device pushes it, RDV_Close pops it.
void RDV_PushCurrent(RenderDevice* dev);
void RDV_PopCurrent(RenderDevice* dev);
