// pgdiobjects.h: drawing objects: pens, brushes, bitmaps, regions and the
// stock objects, with one delete call for all of them.
//
// Every object starts with a PG_Object header. Callers hold PG_Object
// pointers (or the typed ones below) the way the older code held object
// handles. An object selected into a device context cannot be deleted
// (PG_DeleteObject refuses it and returns false) and stock objects are never
// deleted; everything else the maker owns and frees with PG_DeleteObject.
//
// Other layers add object kinds of their own (fonts) by embedding a
// PG_Object with kind PG_ObjFont (or PG_ObjOther) and a destroy procedure;
// the device context stores and swaps them without looking inside.
//
// Regions are pixman regions in device pixels (half-open rectangles).
#pragma once

#include <cstdint>

#include "platform/gdi/pgdisurface.h"
#include "base/qortypes.h"

enum PG_ObjectKind : uint8_t {
  PG_ObjPen = 1,
  PG_ObjBrush = 2,
  PG_ObjBitmap = 3,
  PG_ObjRegion = 4,
  PG_ObjFont = 5,
  PG_ObjOther = 6,
};

struct PG_Object {
  PG_ObjectKind kind;
  bool stock;             // never deleted
  int32_t selectCount;    // device contexts that hold it selected
  void (*destroy)(PG_Object* self);  // frees the whole object
};

struct PG_Pen;
struct PG_Brush;
struct PG_Bitmap;
struct PG_Region;

// Deletes an object. False for null, a stock object or one still selected
// into a device context (it then stays alive, as it must).
bool PG_DeleteObject(PG_Object* object);

// ---- pens -----------------------------------------------------------------------

// Pen styles (bit values of the classic pen style word).
constexpr uint32_t PG_PS_SOLID = 0, PG_PS_NULL = 5, PG_PS_STYLE_MASK = 0xF;
constexpr uint32_t PG_PS_ENDCAP_ROUND = 0x000, PG_PS_ENDCAP_SQUARE = 0x100,
                   PG_PS_ENDCAP_FLAT = 0x200, PG_PS_ENDCAP_MASK = 0xF00;
constexpr uint32_t PG_PS_JOIN_ROUND = 0x0000, PG_PS_JOIN_BEVEL = 0x1000,
                   PG_PS_JOIN_MITER = 0x2000, PG_PS_JOIN_MASK = 0xF000;
constexpr uint32_t PG_PS_COSMETIC = 0x00000, PG_PS_GEOMETRIC = 0x10000;

// Brush styles.
constexpr int PG_BS_SOLID = 0, PG_BS_NULL = 1, PG_BS_PATTERN = 3;

// A plain pen: PG_PS_SOLID or PG_PS_NULL. Width 0 and 1 draw one-pixel
// lines (end pixel left out); wider solid pens are geometric with round
// caps and joins. Null on a bad style.
PG_Pen* PG_CreatePen(uint32_t style, int32_t width, PG_Color color);

// A geometric pen: PG_PS_GEOMETRIC | cap | join (PG_PS_SOLID style), width
// in pixels (at least 1), painted with a solid or pattern brush described by
// brushStyle, color and (for PG_BS_PATTERN) the pattern bitmap, which the
// pen copies. Null on bad arguments.
PG_Pen* PG_ExtCreatePen(uint32_t style, int32_t width, int brushStyle, PG_Color color,
                        PG_Bitmap* pattern);

// Gives a new pen the width it stands for before rounding (above 1 pixel):
// its lines are then drawn as the band of that width about the line, every
// pixel whose centre lies in it, so that a pen of 1.5 pixels is wider than
// one of 1 along a slope or a curve. The centre line runs as for the
// rounded width. False (nothing changed) for a null pen or a width of 1 or
// less.
bool PG_SetPenExactWidth(PG_Pen* pen, double width);

// ---- brushes ----------------------------------------------------------------------

PG_Brush* PG_CreateSolidBrush(PG_Color color);
// A brush that paints nothing.
PG_Brush* PG_CreateNullBrush();
// A pattern brush from a bitmap (its top-left 8 x 8 pixels are copied; a
// smaller bitmap repeats what it has). A mono bitmap paints its black (0)
// pixels in the device context's text colour and its white (1) pixels in the
// back colour; a colour bitmap paints its own colours. Null for null.
PG_Brush* PG_CreatePatternBrush(PG_Bitmap* bitmap);

// ---- bitmaps --------------------------------------------------------------------

// A device-independent bitmap of the description (rows top first when
// height < 0; a bottom-first description is made top-first too), zeroed.
// *bits receives its pixel memory, which lives as long as the bitmap.
PG_Bitmap* PG_CreateDIBSection(const PG_DIBInfo* info, uint8_t** bits);
// A device bitmap of planes x bitsPerPixel (1 x 1: the mono bitmap);
// initial rows (word-aligned rows, top first, 16-bit aligned as the classic
// call takes them) may be null.
PG_Bitmap* PG_CreateBitmap(int32_t width, int32_t height, int32_t planes, int32_t bitsPerPixel,
                           const void* initialBits);
// A bitmap over a surface the caller keeps alive longer than the bitmap.
PG_Bitmap* PG_CreateSurfaceBitmap(PG_Surface* surface);

// The bitmap's surface (null for null).
PG_Surface* PG_BitmapSurface(PG_Bitmap* bitmap);

// What GetObject tells of a bitmap.
struct PG_BitmapInfo {
  int32_t width, height;
  int32_t rowBytes;
  int32_t planes;        // always 1
  int32_t bitsPerPixel;
  uint8_t* bits;         // DIB sections only, else null
};
bool PG_GetBitmapInfo(PG_Bitmap* bitmap, PG_BitmapInfo* out);

// ---- regions ------------------------------------------------------------------------

// Region types as the classic calls return them.
constexpr int PG_REGION_ERROR = 0, PG_NULLREGION = 1, PG_SIMPLEREGION = 2,
              PG_COMPLEXREGION = 3;
// Combine modes.
constexpr int PG_RGN_AND = 1, PG_RGN_OR = 2, PG_RGN_XOR = 3, PG_RGN_DIFF = 4,
              PG_RGN_COPY = 5;
// Polygon fill modes.
constexpr int PG_ALTERNATE = 1, PG_WINDING = 2;

// The half-open rectangle (left..right-1, top..bottom-1); reversed edges are
// swapped. Null on no memory.
PG_Region* PG_CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
PG_Region* PG_CreateEmptyRgn();
// The pixels whose centres lie inside the polygon (vertices at pixel
// corners), by the fill mode. Fewer than 3 points give an empty region.
PG_Region* PG_CreatePolygonRgn(const Point* points, int32_t count, int fillMode);
// out = a op b (b ignored by PG_RGN_COPY). Returns the region type of out.
int PG_CombineRgn(PG_Region* out, PG_Region* a, PG_Region* b, int mode);
int PG_OffsetRgn(PG_Region* region, int32_t dx, int32_t dy);
bool PG_PtInRegion(PG_Region* region, int32_t x, int32_t y);
// True when any pixel of the half-open rectangle lies in the region.
bool PG_RectInRegion(PG_Region* region, const Rect* rect);
// Bounding box (an empty region gives all zeros); returns the region type.
int PG_GetRgnBox(PG_Region* region, Rect* out);
bool PG_EqualRgn(PG_Region* a, PG_Region* b);
// Rectangles of the region (banded, top to bottom, left to right) in a
// buffer of the calling thread, valid until its next call. count receives
// their number.
const Rect* PG_GetRegionRects(PG_Region* region, int32_t* count);
// Adds the half-open rectangle to the region.
void PG_UnionRectRgn(PG_Region* region, const Rect* rect);

// ---- stock objects -----------------------------------------------------------------

enum PG_StockObject : int {
  PG_STOCK_NULL_PEN = 0,
  PG_STOCK_BLACK_PEN,
  PG_STOCK_NULL_BRUSH,
  PG_STOCK_WHITE_BRUSH,
  PG_STOCK_BLACK_BRUSH,
  PG_STOCK_SYSTEM_FONT,  // a font object with no face: the font layer's default
  PG_STOCK_DEFAULT_BITMAP,  // the 1 x 1 mono bitmap of a new memory device context
  PG_STOCK_COUNT
};
PG_Object* PG_GetStockObject(PG_StockObject which);

// ---- looking inside (the rasteriser and the printer back end) ----------------------

struct PG_PenInfo {
  uint32_t style;   // PG_PS_* bits as made (CreatePen: cosmetic)
  int32_t width;
  double exactWidth;  // the width with its fraction (PG_SetPenExactWidth); 0: width
  bool geometric;
  bool null;
  int brushStyle;   // PG_BS_*
  PG_Color color;
  uint8_t pattern[8];  // PG_BS_PATTERN: rows top first, bit 7 = left pixel, 1 = mono white
  bool patternMono;    // pattern taken from a mono bitmap
  PG_Color patternColors[64];  // colour patterns: the 8 x 8 colours
};
bool PG_GetPenInfo(const PG_Pen* pen, PG_PenInfo* out);

struct PG_BrushInfo {
  int style;        // PG_BS_*
  PG_Color color;
  uint8_t pattern[8];
  bool patternMono;
  PG_Color patternColors[64];
};
bool PG_GetBrushInfo(const PG_Brush* brush, PG_BrushInfo* out);

inline PG_Object* PG_Obj(PG_Pen* p) { return reinterpret_cast<PG_Object*>(p); }
inline PG_Object* PG_Obj(PG_Brush* p) { return reinterpret_cast<PG_Object*>(p); }
inline PG_Object* PG_Obj(PG_Bitmap* p) { return reinterpret_cast<PG_Object*>(p); }
inline PG_Object* PG_Obj(PG_Region* p) { return reinterpret_cast<PG_Object*>(p); }
