// cgmrender.h: a document of the reader's tests drawn as the viewer draws
// it, for tests that look at pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/layers.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/services/tests/renderparts.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/osshell/oswindows.h"

// The document of a window drawn over the square (0, 0)-(size, size) mm at
// `perMm` pixels per millimetre, with the painters and services of the
// renderer, fills shown (full display) and loose objects put into a layer
// (only layers are drawn).
class CgmRendered {
 public:
  CgmRendered(WindowRef w, double size = 100, double perMm = 1) : size_(size), perMm_(perMm) {
    RenderPainters painters = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    RenderServices services = RND_SetServices(nullptr);
    AddRendererForTests();
    DocumentRecord* doc = GetDocumentRecord(w);
    doc->prefs.window.hotspotDisplay = kDisplayFull;
    if (GrObjectHandle first = GetDocFirstObject(GetDocumentRecord(w)); first && OBJ_Type(first) != GROBJ_LAYER) {
      SetDocFirstObject(GetDocumentRecord(w), nullptr);
      AddToLayer(NewLayer(doc, u"drawing"), first);
    }
    const FloatBounds area{0, 0, float(size), float(size)};
    EXPECT_EQ(RenderAreaToPixmap(doc, &pm_, &area, 1, 25.4 * perMm, 0, 1, kPixelTypeARGB32), 0);
    RND_SetPainters(&painters);
    RND_SetServices(&services);
  }
  ~CgmRendered() { PM_DisposePixMap(&pm_); }
  CgmRendered(const CgmRendered&) = delete;
  CgmRendered& operator=(const CgmRendered&) = delete;

  int pixels() const { return int(size_ * perMm_ + 0.5); }
  // The colour (0xRRGGBB) of pixel (x, y), counted from the bottom left.
  uint32_t pixel(int x, int y) const {
    ColorQuad q{};
    PM_GetPixelColor(Point{int16_t(x), int16_t(pixels() - 1 - y)}, &q, pm_);
    return (uint32_t(q.red) << 16) | (uint32_t(q.green) << 8) | q.blue;
  }
  // The colour of the pixel over world point (x, y) mm.
  uint32_t at(double x, double y) const { return pixel(int(x * perMm_), int(y * perMm_)); }
  // Pixels of a colour within the world box (x0, y0)-(x1, y1) mm.
  int count(uint32_t colour, double x0, double y0, double x1, double y1) const {
    int n = 0;
    for (int y = int(y0 * perMm_); y < int(y1 * perMm_); ++y)
      for (int x = int(x0 * perMm_); x < int(x1 * perMm_); ++x) n += pixel(x, y) == colour;
    return n;
  }

 private:
  double size_, perMm_;
  PixMap pm_ = nullptr;
};
