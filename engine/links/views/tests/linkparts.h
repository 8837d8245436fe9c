// linkparts.h: the links module's part of the engine's assembly, for the
// tests of the modules that need it without the whole engine: selection
// through the object hooks (with its counts and the groups' marks), the
// visibility attribute of objects, and the hotspot state, colours,
// highlights and missing model files' placeholders the renderer asks for.
// Added to what is installed already, as the engine's assembly has them.
#pragma once

#include "engine/document/model/grhooks.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/views/selection.h"
#include "engine/render/record/renderrecord.h"

inline void AddLinksForTests() {
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.selectObject = SEL_SelectFromObjectModel;
  hooks.visibilityAttribute = GetVisibilityAttribute;
  OBJ_SetHooks(&hooks);
  RenderServices services = *RND_GetServices();
  services.hotspotColors = LK_MergeHotspotColors;
  services.hotspotHighlight = DrawHotspotHighlight;
  services.infoFlags = LK_HotspotInfoFlags;
  services.hotspotState = GetHotspotState;
  services.highlightedHotspotFrames = DrawHighlightedHotspots;
  services.linkedFileMissing = LK_LinkedFileMissing;
  RND_SetServices(&services);
}
