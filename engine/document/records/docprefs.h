// docprefs.h: a document's preferences block and the line weight by size.
//
// DocPrefs is copied as one unit (GetDocPrefs / SetDocPrefs) and stored in
// native files field by field, big-endian, in the order the native writer
// gives; the records below follow that stored order, so each stored field
// has exactly one place here. Bytes that files do not store are named
// reserved.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// "gridprefs"
struct GridPrefs {
  float spacing;
  int16_t pointTolerance;   // device pixels
  uint8_t flags[5];
  uint8_t reserved0;
  uint16_t color1[3];       // 0..255 each
  uint8_t flagA;
  uint8_t reserved1;
  uint16_t color2[3];
  uint8_t flagB;
  uint8_t reserved2;
  uint16_t color3[3];
  int16_t lastValue;
  int32_t reserved3;
};
static_assert(sizeof(GridPrefs) == 40);

// "windowprefs"
struct WindowPrefs {
  float scrollX, scrollY;     // world origin of the view
  float extentX, extentY;     // extents of the "full" view of a CGM document
  float value5, value6;
  float zoom;                 // device pixels per unit
  float scale;                // document scale (scaled number fields divide by it)
  uint8_t hotspotDisplay;     // flags; bit 0 toggled by the setter's -1
  uint8_t secondByte;
  int16_t unitCode;           // 512 inches, 1024 points, else millimetres
  uint16_t viewMode3D;        // 0 2D; low nibble 1: a 3D view; 0x10 layer changes allowed
  uint16_t reserved;
  FloatBounds3D extent;       // the extent the window keeps
};
static_assert(sizeof(WindowPrefs) == 64);

// The world point the view's scroll offsets count from: the left and bottom
// edges of the extent the window keeps, or 0, 0 while it keeps none that can
// be used (empty, inverted or not finite). The top-left pixel of the view
// shows (corner x + scrollX, corner y + scrollY), world y running up.
inline void DOC_ViewCorner(const WindowPrefs& prefs, double* x, double* y) {
  const FloatBounds3D& e = prefs.extent;
  const bool usable = e.maxX > e.minX && e.maxY > e.minY && std::isfinite(e.minX) &&
                      std::isfinite(e.minY) && e.minX > kEmptyBoundsMax && e.minY > kEmptyBoundsMax;
  *x = usable ? e.minX : 0;
  *y = usable ? e.minY : 0;
}

// "shadowprefs"
struct ShadowPrefs {
  float minimumWidth;
  float penFactor;  // automatic shadows: pen width x factor
};
static_assert(sizeof(ShadowPrefs) == 8);

// "threadprefs"
struct ThreadPrefs {
  float values[10];
};
static_assert(sizeof(ThreadPrefs) == 40);

// "thickthinprefs"
struct ThickThinPrefs {
  int32_t thickPen, thinPen;
  int32_t smallThick, smallThin;
  int32_t mediumThick, mediumThin;
  int32_t largeThick, largeThin;
  float threshold1;   // below: small
  float threshold2;   // below: medium; else large
  uint16_t enabled;
  uint16_t bySize;
};
static_assert(sizeof(ThickThinPrefs) == 44);

// "backgroundprefs"
struct BackgroundPrefs {
  int16_t kind;
  int16_t reserved;
  float value;
  uint16_t color[3];
  uint16_t lastValue;  // not stored in files
};
static_assert(sizeof(BackgroundPrefs) == 16);

// "lineprefs": new objects copy them.
struct LinePrefs {
  uint16_t cap;
  uint16_t join;
  uint16_t miterLimit;
  uint16_t overprint;  // 1 stroke, 2 fill
};
static_assert(sizeof(LinePrefs) == 8);

// "restprefs"
struct RestPrefs {
  uint8_t values[3];  // only the first is stored in files
  uint8_t reserved;
};
static_assert(sizeof(RestPrefs) == 4);

struct DocPrefs {
  GridPrefs grid;
  WindowPrefs window;
  ShadowPrefs shadow;
  ThreadPrefs thread;
  ThickThinPrefs thickThin;
  BackgroundPrefs background;
  LinePrefs line;
  int32_t viewOptions;  // bit 0: no 3D tools and 3D view operations
  RestPrefs rest;
};
static_assert(sizeof(DocPrefs) == 228);

// ---- line weight by size ------------------------------------------------------

// Thick 1, thin 3, every size pair (1, 3), thresholds 20 and 40 mm,
// enabled, not by size.
void InitThickThinPrefs(ThickThinPrefs* prefs);
// The thick or thin pen for an object of that size (mm) in the document
// (the current document window's when null): by size when enabled and by
// size (small below threshold 1, medium below threshold 2), else the
// thick / thin pen; when disabled the tables' current pen. Without a
// document 1 and 3.
int32_t GetThickPen(DocumentRecord* doc, double size);
int32_t GetThinPen(DocumentRecord* doc, double size);
