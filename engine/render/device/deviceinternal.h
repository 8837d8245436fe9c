// deviceinternal.h: what the devices share and nothing else includes.
#pragma once

#include "engine/render/device/renderdevice.h"

// The stack of current devices: opening a device pushes it, RDV_Close pops it.
void RDV_PushCurrent(RenderDevice* dev);
void RDV_PopCurrent(RenderDevice* dev);

// Keeps the failure a picture or a text answers in the device's `failed`
// as well (the first one stays), so that a caller with no use for the
// answer (a note's icon, a placeholder's name) still fails the frame.
// Answers status.
inline int RDV_KeepFailure(RenderDevice* dev, int status) {
  if (status != 0 && dev->failed == 0) dev->failed = status;
  return status;
}

// Fills a device's calls with the functions of the same names in the
// device's own file (FillPath, StrokePath, ... Close).
#define RDV_SET_CALLS(d)               \
  do {                                 \
    (d).fillPath = FillPath;           \
    (d).strokePath = StrokePath;       \
    (d).hasCachedPath = HasCachedPath; \
    (d).pushClip = PushClip;           \
    (d).popClip = PopClip;             \
    (d).image = Image;                 \
    (d).text = Text;                   \
    (d).mesh = Mesh;                   \
    (d).beginGroup = BeginGroup;       \
    (d).endGroup = EndGroup;           \
    (d).beginPort = BeginPort;         \
    (d).endPort = EndPort;             \
    (d).erase = Erase;                 \
    (d).present = Present;             \
    (d).close = Close;                 \
  } while (0)
