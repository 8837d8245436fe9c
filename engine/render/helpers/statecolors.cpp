// statecolors.cpp: background erasing, content tests of rasters, hotspot
// colour overrides and the depth clamp.
#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// Chooses the colours a drawing state paints with. One shared HotspotColors record, which callers
// can change through the pointer they get, supplies the common line and highlight fill colours,
// and the state supplies its own hotspot colour. The two hotspot functions write the choice into
// the state's line, fill and text overrides, where a later write replaces an earlier one. The
// remaining functions stand alone: a transparency search, the background colour and erase, and the
// depth clamp.
HotspotColors gHotspot = {{255, 0, 0}, {255, 255, 0}, false};

// Colour and tint are set together, since the tests read a tint other than -1 as no override.
void Override(RenderColorOverride* o, const PortRGB& color) {
  o->color = color;
  o->tint = -1;
}

}  // namespace

HotspotColors* RND_HotspotColors() { return &gHotspot; }

bool UsesOpenGL(uint32_t contentBits) { return RDV_PlanUsesGL(RDV_PlanRender(contentBits)); }

// Searches depth first and stops at the first raster whose pixmap has a nonzero transparency. An
// object that is not live is skipped with its children; an empty list gives false.
bool TreeHasTransparentImage(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    int type = OBJ_Type(o);
    if (type == GROBJ_RASTER) {
      GrRasterObject* r = OBJ_Rec<GrRasterObject>(o);
      if (r->pixmap && PM_GetTransparency(r->pixmap) != 0) return true;
    } else if (type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_3DGROUP ||
               type == GROBJ_CALLOUT) {
      if (TreeHasTransparentImage(OBJ_FirstChild(o))) return true;
    }
  }
  return false;
}

PortRGB RND_BackgroundColor(const DocumentRecord* doc) {
  if (!doc || doc->prefs.background.kind == 0) return PortRGB{255, 255, 255};
  const uint16_t* c = doc->prefs.background.color;
  // Only the low byte of each 16-bit component counts: 0x12FF becomes 255.
  return PortRGB{int16_t(c[0] & 0xFF), int16_t(c[1] & 0xFF), int16_t(c[2] & 0xFF)};
}

void EraseBackground(RenderDevice* dev, const RenderObjectState* state, const Rect* r) {
  PortRGB color{255, 255, 255};
  if (state && state->backgroundSet != 0)
    color = state->backgroundColor;
  else
    OSG_GetBackColor(&color);
  dev->erase(dev, &color, r);
}

void ApplyHotspotColorsFor(RenderObjectState* state, int16_t displayFlags, int hotspotState,
                           uint32_t infoFlags) {
  bool a = displayFlags & kDisplayHighlight, b = displayFlags & kDisplayHotspots;
  bool L = infoFlags & kInfoColorLine, F = infoFlags & kInfoColorFill,
       D = infoFlags & kInfoDefaultFill, S = infoFlags & kInfoColorLine2;
  // Matters only in state 0 with kDisplayHighlight alone: kDisplayHotspots there, and either flag
  // in state 1, break out before F is read.
  if ((a || b) && gHotspot.highlightFills) F = true;
  const PortRGB& own = state->hotspotColor;
  switch (hotspotState) {
    case 0:
      if (b) {
        Override(&state->line, gHotspot.line);
        Override(&state->fill, gHotspot.line);
        Override(&state->text, gHotspot.line);
        break;
      }
      if (L || S) {
        Override(&state->line, own);
        Override(&state->text, own);
      }
      if (F) {
        Override(&state->fill, own);
        Override(&state->text, own);
      }
      // Comes after the F step so that the default fill wins: with F and D both set, the fill is
      // highlightFill while the text keeps the state's own colour.
      if (D) Override(&state->fill, gHotspot.highlightFill);
      break;
    case 1:
      if (a || b) {
        Override(&state->line, own);
        Override(&state->text, own);
        break;
      }
      if (L) {
        Override(&state->line, own);
        Override(&state->text, own);
      }
      if (F) {
        Override(&state->fill, own);
        Override(&state->text, own);
      }
      break;
    default:
      break;  // with a region: the renderer marks the state highlighted instead
  }
}

void ApplyRegionHotspotColorFor(RenderObjectState* state, int16_t displayFlags,
                                int hotspotState, uint32_t infoFlags, bool hasRegion) {
  // The highlight display flag outranks the information bits, and kInfoDefaultFill outranks the
  // state's own colour. State 1 changes nothing.
  if (hotspotState == 2) {
    if (displayFlags & kDisplayHighlight) {
      Override(&state->fill, gHotspot.highlightFill);
    } else if ((infoFlags & kInfoRegionHighlight) && !(infoFlags & kInfoNoRegionHighlight) &&
               hasRegion) {
      if (infoFlags & kInfoDefaultFill)
        Override(&state->fill, gHotspot.highlightFill);
      else if (infoFlags & (kInfoColorFill | kInfoColorLine))
        Override(&state->fill, state->hotspotColor);
    }
  } else if (hotspotState == 0 && (infoFlags & kInfoColorLine)) {
    Override(&state->fill, state->hotspotColor);
  }
}

void ClampDistanceDepth(float* depthMax, float* depthMin, float distance) {
  if (*depthMax > distance) *depthMax = distance;
  // Spreads a flat range at both ends: 50 and 50 become 50.0001 and 49.9999.
  if (*depthMax - *depthMin < 0.0001f) {
    *depthMax += 0.0001f;
    *depthMin -= 0.0001f;
  }
}
