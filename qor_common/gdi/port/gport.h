// gport.h: drawing ports. A port wraps one device context (a window's client
// area, an off-screen bitmap, a metafile or a device context handed in)
// together with the drawing state the engine expects to persist between
// calls. Drawing, measuring and attribute calls act on the one current port;
// OSG_SetPort makes a port current and OSG_RestorePort undoes that.
//
// A GPort is a Handle to a zero-filled GPortRecord. Callers hold the Handle;
// OSG_PortRecord reaches the record. The record's object fields (pens,
// brushes, bitmap) belong to the port, except the shared pattern brushes,
// stock objects and the saved pen, brush and font.
//
// Nesting: each port keeps its own stack of the ports that were current
// before it (three entries in the record, older ones in an overflow Handle),
// so nested set/restore pairs of any depth bring the previous port back.
//
// The OpenGL drawing level: a process-wide i16, above 0 while drawing goes to
// OpenGL. While it is above 0 pen width and colour changes are mirrored into
// OpenGL through the hooks that the OpenGL layer installs (OSG_SetGLHooks).
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/gdi/pgdidc.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/memory/osmemhandles.h"
#include "base/qortypes.h"

using GPort = Handle;

// Pattern kinds of pens and fills: 0 solid fore colour, 1-3 grey patterns
// (75 %, 50 %, 25 % of the pixels in the fore colour).
enum PenPatternCode : int32_t {
  kPenPatSolid = 0,
  kPenPatDark = 1,
  kPenPatMedium = 2,
  kPenPatLight = 3,
};

// Line caps: 0 flat, 1 round, 2 square. Joins: 0 miter, 1 round, 2 bevel.
enum PenCapCode : int16_t { kPenCapFlat = 0, kPenCapRound = 1, kPenCapSquare = 2 };
enum PenJoinCode : int16_t { kPenJoinMiter = 0, kPenJoinRound = 1, kPenJoinBevel = 2 };

// Pen modes: 0 copy, 1 mask (AND), 2 not-xor.
enum PenModeCode : int16_t { kPenModeCopy = 0, kPenModeMask = 1, kPenModeNotXor = 2 };

// Font style bits (the font layer gives them meaning): 1 bold, 2 italic.
using FontStyleBits = int32_t;

// One entry of a port's stack of previous ports.
struct GPortStackEntry {
  GPort port;      // the port that was current before
  int32_t nesting; // further sets of this port while it was already current
};

struct GPortRecord {
  uint32_t window;                 // window id of a window port; 0 otherwise
  GPort previousPorts[3];          // most recent first
  int32_t nestingLevels[3];        // per entry of previousPorts
  Handle olderPorts;               // GPortStackEntry array beyond the three, newest last
  int32_t patternKind;             // PenPatternCode
  int16_t penVisible;              // 1 at creation; frames draw only while > 0
  int16_t penWidth;                // pixels
  int16_t lineCap;                 // PenCapCode
  int16_t lineJoin;                // PenJoinCode
  PortRGB foreColor;
  PortRGB backColor;
  Point penPosition;               // device pixels; equals the context's position
  uint8_t penValid;                // the selected pen matches the fields
  uint8_t fillBrushValid;          // the fill brush matches pattern and fore colour
  uint8_t ownsDC;                  // off-screen and metafile ports
  uint8_t releasesScreenDC;        // DC port made on the screen context
  int16_t fontId;                  // font list id; 0 for a system font or none
  float fontSize;                  // pixels
  FontStyleBits fontStyle;
  Rect portRect;                   // drawable area in device pixels
  int16_t pixelType;               // PixelTypeCode of an off-screen port; 0 otherwise
  PG_DC* dc;
  void* glContext;                 // the OpenGL layer's context of this port, or null
  PG_Brush* fillBrush;             // solid fore colour or a shared pattern brush
  PG_Brush* backBrush;             // solid back colour
  PG_Pen* nullPen;
  PG_Brush* nullBrush;
  PG_Object* font;                 // the port's font object (font layer)
  PG_Bitmap* bitmap;               // off-screen bitmap
  uint8_t* bits;                   // its pixels; null for 1-bit ports
  PG_Surface* callerSurface;       // OSG_NewOffscreenPortOver: the surface over the
                                   // caller's pixels, freed after the bitmap
  // Device-context state saved at creation and put back on dispose.
  int32_t savedTextAlign;
  Point savedWindowOrigin;
  int32_t savedROP2;
  Point savedPosition;
  PG_Color savedTextColor;
  PG_Color savedBackColor;
  PG_Object* savedPen;
  PG_Object* savedBrush;
  PG_Object* savedFont;
  PG_Pen* pen;                     // the realised pen (selected while penValid)
  float penExactWidth;             // pixels, penWidth with its fraction; 0: penWidth
};

// The record of a port; null for a null or too small Handle.
GPortRecord* OSG_PortRecord(GPort port);

// ---- process-wide state -------------------------------------------------------------

// The current port (null when none).
GPort OSG_GetCurrentPort();

// The OpenGL drawing level.
int16_t OSG_GetGLDrawingLevel();
void OSG_SetGLDrawingLevel(int16_t level);
// Adds delta (the renderer raises it by 1 around an OpenGL frame and lowers
// it afterwards); returns the new level.
int16_t OSG_AddGLDrawingLevel(int16_t delta);
// Returns the level and, when it was positive, sets it to 0 so that drawing
// goes to the device context until the caller stores the value back.
int16_t OGL_SuspendDrawing();
// Whether OpenGL may be used at all (the viewer's preference); true at start.
bool OSG_GetGLEnabled();
void OSG_SetGLEnabled(bool enabled);

// What the port layer calls into OpenGL while the drawing level is above 0.
// The drawing platform's start-up gives it the OpenGL layer's hooks; a null
// member does nothing.
struct OSG_GLHooks {
  void (*lineWidth)(int16_t width);            // pen width changes
  void (*setColor)(const PortRGB* color);      // fore colour changes (already
                                               // inverted for XOR logic ops)
  bool (*xorLogicOpActive)();                  // GL_XOR logic op enabled
  // Called for a port that owns a GL context when it is disposed.
  void (*disposePortContext)(GPort port);
};
// Installs the hooks (copied; null clears them all).
void OSG_SetGLHooks(const OSG_GLHooks* hooks);
const OSG_GLHooks* OSG_GetGLHooks();

// The painters that two shape calls route to, in their OpenGL and device
// forms. The renderer draws them; the program's assembly hands them over. A
// null member draws nothing (GL) or falls back to the built-in device
// painter.
struct OSG_ShapePainters {
  // Styled-line painters (OSG_FrameGrayPoly).
  int32_t (*frameStyledPathGL)(Handle path);
  int32_t (*frameStyledPathGDI)(Handle path);
  // Wide-segment painters (OSG_FillThickSegment).
  int32_t (*fillThickSegmentGL)(double dx, double dy, double divisor, double widthFactor,
                                const FloatPoint* start);
  int32_t (*fillThickSegmentGDI)(double dx, double dy, double divisor, double widthFactor,
                                 const FloatPoint* start);
};
// Installs the painters (copied; null clears them all).
void OSG_SetShapePainters(const OSG_ShapePainters* painters);
const OSG_ShapePainters* OSG_GetShapePainters();

// ---- construction and disposal -------------------------------------------------------

// Port on the window's device context. Selects the window's font (a font lookup
// hook of the font layer, when installed), saves the context state, applies the
// defaults; port rectangle = the client rectangle (given, since the window
// system owns it). 0, kErrMemory on memory failure, kErrBadHandle when the
// window has no surface.
int OSG_NewWindowPort(GPort* out, uint32_t window, const Rect* clientRect);

// Off-screen port of the bounds' size and pixel type (1, 8, 22, 24, 36, 50;
// other values: the screen's depth). Port rectangle = bounds, origin at
// bounds' top-left is NOT set (callers use OSG_SetOrigin). kNoErr;
// kErrBadArg without bounds; kErrMemory when the bitmap cannot be made
// (nothing is left allocated).
int OSG_NewOffscreenPort(GPort* out, const Rect* bounds, int pixelType);

// Off-screen 32-bit port (pixel type 50) of the bounds' size that draws
// into the caller's pixels: rows of rowBytes bytes, top first, each pixel
// blue, green, red, unused. The pixels are neither cleared nor freed: the
// caller keeps them longer than the port, and so can draw a picture straight
// into memory it hands on. Otherwise as OSG_NewOffscreenPort. kNoErr;
// kErrBadArg without bounds or bits or for rows shorter than the width;
// kErrMemory (nothing is left allocated).
int OSG_NewOffscreenPortOver(GPort* out, const Rect* bounds, uint8_t* bits, int32_t rowBytes);

// Port on a caller's device context, or on the screen context when dc is
// null; lighter set-up: pen width 0, black, flat, miter; back colour from
// the context; no clipping, mode or font change.
int OSG_NewDCPort(GPort* out, const Rect* rect, PG_DC* dc);

// Port on a new metafile: a recording of what is drawn into it. The frame
// in 0.01 mm is computed from the reference context's size and resolution
// (the current port's context, else the screen's). Recording needs a
// recorder back end (OSG_SetMetafileMaker; the drawing platform installs
// the SVG recorder at start-up); without one the result is kErrUnavailable.
// kErrBadArg without a rectangle, kErrMemory when the recorder refuses.
int OSG_NewMetafilePort(GPort* out, const Rect* rect);
// Installed by a metafile recorder: makes a recording context of the
// rectangle's pixels for the frame (0.01 mm) against the reference context;
// close ends the recording and returns it as a Handle of its bytes (owned by
// the caller), or null when the recording failed. Either way close frees
// the context.
struct OSG_MetafileMaker {
  PG_DC* (*create)(PG_DC* reference, const Rect* rect, const Rect* frame);
  Handle (*close)(PG_DC* dc);
};
void OSG_SetMetafileMaker(const OSG_MetafileMaker* maker);
// The frame (0.01 mm, truncating) of a Rect for a reference context.
void OSG_MetafileFrame(PG_DC* reference, const Rect* rect, Rect* frame);

// For a port that owns its context: GL context disposed, state restored,
// objects, context and bitmap deleted, handle freed; returns null. A port
// that does not own its context is returned untouched. A disposed port is
// taken out of the current-port chain and of every other port's stack.
GPort OSG_DisposePort(GPort port);
// Any port: owners go to OSG_DisposePort; others get their context state
// back, their objects deleted, the screen context released, the handle freed.
void OSG_DisposeDCPort(GPort port);
// Ends a metafile port and returns the recording (a Handle of its bytes,
// owned by the caller); null for a null port or a failed recording.
Handle OSG_CloseMetafilePort(GPort port);
// A window port when its window goes: unlinks it, puts back the context
// state, deletes its objects and frees the record (the window context is
// released).
void OSG_DisposeWindowPort(GPort port);

// ---- current port -------------------------------------------------------------------------

// Makes the port current (pushing the previous one); kErrBadHandle for null.
int OSG_SetPort(GPort port);
// Undoes one OSG_SetPort; kErrBadHandle when the port is null or not current.
int OSG_RestorePort(GPort port);
// OSG_RestorePort of the window's port (found through the lookup the window
// layer installs) when any port is current; else 0.
int OSG_RestoreWindowPort(uint32_t window);
using OSG_WindowPortProc = GPort (*)(uint32_t window);
void OSG_SetWindowPortProc(OSG_WindowPortProc proc);
// The window's port through that lookup; null without a lookup or a port.
// Lets the layers below the window layer reach a window's port.
GPort OSG_GetWindowPort(uint32_t window);

PG_DC* OSG_GetPortDC();
// Copies the port rectangle (null port: the current one) and returns the
// port; with no port the Rect is zeroed and null returned.
GPort OSG_GetPortRect(GPort port, Rect* out);
void OSG_SetPortRect(GPort port, const Rect* rect);
// Moves the window origin of the current port to (x, y); the port rectangle
// and pen position move along so they stay in the same logical place.
void OSG_SetOrigin(int32_t y, int32_t x);
void OSG_GetOrigin(int32_t* x, int32_t* y);
PG_Bitmap* OSG_GetPortBitmap(GPort port);
uint8_t* OSG_GetPortBits(GPort port);
bool OSG_PortOwnsDC(GPort port);
int OSG_GetPortPixelType(GPort port);

// ---- attributes of the current port ------------------------------------------------
// With no current port nothing changes: the setters answer kErrBadHandle (a
// null colour or point kErrBadArg), the getters zeros, OSG_PenPat and
// OSG_PenMode 0. Drawing code may call them without a port and ignore that.

int OSG_PenSize(int16_t width);
// A pen width with a fraction (pixels): the pen size is the width rounded
// (at least 1) and the lines are drawn as a band of the exact width above 1
// pixel (PG_SetPenExactWidth). OpenGL draws the rounded width.
int OSG_PenSizeExact(double width);
int16_t OSG_GetPenSize();
int OSG_PenCap(int16_t cap);
int OSG_PenJoin(int16_t join);
// Returns the previous kind; equal: no change; negative: ignored, returns 0.
int32_t OSG_PenPat(int32_t kind);
// Sets the mix mode: 1 mask, 2 not-xor, anything else copy; returns the
// previous mode as OSG_GetPenMode reads it.
int OSG_PenMode(int mode);
int OSG_GetPenMode();
// Width 1, black, copy, solid, flat, miter.
int OSG_PenNormal();
int OSG_RGBForeColor(const PortRGB* color);
int OSG_SetForeColor(int16_t red, int16_t green, int16_t blue);
void OSG_GetForeColor(PortRGB* out);
int OSG_RGBBackColor(const PortRGB* color);
int OSG_SetBackColor(int16_t red, int16_t green, int16_t blue);
void OSG_GetBackColor(PortRGB* out);
// Remakes the back brush now and marks pen and fill brush for remaking.
int OSG_RefreshPortObjects();
void OSG_GetPen(Point* out);
int OSG_MoveTo(const Point* pt);
int OSG_MoveToAlways(const Point* pt);

// The COLORREF-style colour of a port colour (low byte of each component).
PG_Color OSG_PortRGBToColor(const PortRGB* rgb);

// ---- port internals (used by the constructors and the drawing calls) -------------------

void OSG_SaveDCState(GPort port);
void OSG_RestoreDCState(GPort port);
void OSG_InitPortState(GPort port, PG_DC* dc);
void OSG_DeletePortObjects(GPort port);
// Selects the window's font into the port (font layer hook; no hook: nothing):
// the port then names no font list id, and the font of its own it replaces
// is freed.
void OSG_UseWindowFont(GPort port);
using OSG_WindowFontProc = PG_Object* (*)(uint32_t window);
void OSG_SetWindowFontProc(OSG_WindowFontProc proc);
// The font layer tells which font objects are shared (the system GUI fonts),
// so that port clean-up never deletes them. Without it, no font that a port
// finds in its context is deleted (only its own font field).
using OSG_SharedFontProc = bool (*)(PG_Object* font);
void OSG_SetSharedFontProc(OSG_SharedFontProc proc);
// Bitmap for an off-screen port of the type (table above); selected into dc.
// bits receives the pixels (null for 1 bit). Null when it cannot be made.
PG_Bitmap* OSG_NewPortBitmap(int pixelType, PG_DC* dc, const Rect* bounds, uint8_t** bits);
// The device-independent bitmap of the bounds' size and depth with the
// given colour table (may be null), selected into dc (or made without one).
PG_Bitmap* OSG_NewDIBSection(const Rect* bounds, ColorTable table, PG_DC* dc,
                             int bitsPerPixel, uint8_t** bits);

// Number of ports alive (tests: everything made was disposed).
int32_t OSG_CountPorts();
