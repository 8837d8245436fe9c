// textdraw.cpp: frames, greeking and fragments of text objects in a port.
#include "engine/document/texts/textdraw.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/outlinetext.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// The state in force until a caller sets one: unscaled, with no draw transform, and in colour. The
// fields not named here start at zero, so greekThreshold is 0 and TextIsGreeked answers false for
// everything.
TextDrawState StartState() {
  TextDrawState s{};
  s.zoom = 1;
  s.drawTransform = kIdentityMatrix3;
  s.displayColors = true;
  return s;
}
// Shared by every drawing function below and changed only through TXD_SetDrawState, apart from the
// moment in DrawTextObject when one draw flag is masked out. Nothing here locks it.
TextDrawState gState = StartState();

// Doubles as the type check: callers treat null as "not a text object" and leave early, while the
// helpers that use the result directly need an object already checked.
GrTextObject* TextRec(GrObjectHandle obj) {
  return OBJ_Type(obj) == GROBJ_TEXT ? OBJ_Rec<GrTextObject>(obj) : nullptr;
}


// The frame box relative to the origin, aligned (mm).
FloatBounds FrameBox(GrObjectHandle obj, bool circleSquare) {
  const GrTextObject* t = TextRec(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  FloatBounds b = t->box;
  // A frame with its own size is centred on the text box, not anchored at a corner. With a box
  // from 0 to 10 and a frameWidth of 20, the frame runs from -5 to 15. The initialiser lists minY
  // before minX.
  if (!frame.frameFollowsBox) {
    const float cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
    const float w = frame.frameWidth;
    // With circleSquare set, a frame whose kind is not 0 takes its width as its height too, so
    // frameHeight plays no part in the circle's radius. The region code asks for this, the
    // greeking code does not.
    const float h = circleSquare && frame.frameKind != 0 ? frame.frameWidth : frame.frameHeight;
    b = FloatBounds{cy - h / 2, cx - w / 2, cy + h / 2, cx + w / 2};
  }
  AlignTextBounds(obj, &b);
  return b;
}

// A point relative to the origin through the object's matrix, position and
// the drawing transform, in device coordinates.
Point ToDevice(GrObjectHandle obj, float x, float y) {
  const GrTextObject* t = TextRec(obj);
  const Matrix3 m = TextObjectMatrix(obj);
  FloatPoint p{x, y};
  // The matrix works about the object's origin, so it has to come before the position is added;
  // the other way round, a turned text would also swing around the drawing's origin.
  MTX_TransformPoint3(&m, &p, &p);
  p.x += t->position.x;
  p.y += t->position.y;
  ApplyDrawTransformToPoint(&p);
  Point d;
  MAP_PointToDevice(&d, &p);
  return d;
}

// Device points of the frame outline: four corners, or the circle.
std::vector<Point> FramePoints(GrObjectHandle obj, bool forRegion) {
  const GrTextObject* t = TextRec(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const FloatBounds b = FrameBox(obj, forRegion);
  std::vector<Point> pts;
  if (frame.frameKind == 0) {
    pts = {ToDevice(obj, b.minX, b.minY), ToDevice(obj, b.maxX, b.minY), ToDevice(obj, b.maxX, b.maxY),
           ToDevice(obj, b.minX, b.maxY)};
    return pts;
  }
  // The circle is centred on the frame and as wide as its longer side: a frame of 20 by 10 gives a
  // radius of 10.
  const double r = std::max(b.maxX - b.minX, b.maxY - b.minY) / 2.0;
  const double cx = (b.minX + b.maxX) / 2.0, cy = (b.minY + b.maxY) / 2.0;
  // Angles count in units of 5 degrees, 72 to the full turn, and the step depends on the zoomed
  // radius. A zoomed radius of 50 gives step 3, hence 24 points. The loop stops short of 72, so
  // the first point is not repeated.
  const int32_t step = CircleStepForRadius(gState.zoom * r);
  for (int32_t k = 0; k < 72; k += step) {
    const double a = k * 5 / 57.295779513;
    pts.push_back(ToDevice(obj, static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))));
  }
  return pts;
}

// Starts from inverted limits so that the first point replaces them; an empty list would come back
// with right below left, which the callers' emptiness test catches.
Rect BoundsOf(const std::vector<Point>& pts) {
  Rect r{32767, 32767, -32768, -32768};
  for (const Point& p : pts) {
    r.top = std::min<int32_t>(r.top, p.y);
    r.left = std::min<int32_t>(r.left, p.x);
    r.bottom = std::max<int32_t>(r.bottom, p.y);
    r.right = std::max<int32_t>(r.right, p.x);
  }
  return r;
}

// Resolves a colour to the port's 8-bit RGB. A factor other than 0 and -1 is applied as a further
// tint on top of the colour's own; 0 asks for no change, and -1 tells that the caller has already
// swapped in the override colour.
PortRGB ToRGB(const ColorSpec& c, float factor) {
  float cmyk[4] = {0, 0, 0, 1};
  if (!gState.tables && c.reference > 0) {
    // No colour table to resolve a key: the values the colour carries.
    std::memcpy(cmyk, c.values, sizeof(cmyk));
    ScaleCMYKByTint(cmyk, c.tint);
  } else {
    ColorSpecToCMYK(gState.tables, &c, cmyk);
  }
  if (factor != 0 && factor != -1) ScaleCMYKByTint(cmyk, factor);
  uint16_t rgb[3];
  CMYKToRGB255(cmyk, rgb);
  return PortRGB{static_cast<int16_t>(rgb[0]), static_cast<int16_t>(rgb[1]), static_cast<int16_t>(rgb[2])};
}

}  // namespace

// Returns the live state, not a snapshot: a caller that wants to restore it later must copy the
// struct before setting another.
const TextDrawState* TXD_DrawState() { return &gState; }
// Null puts the starting state back.
void TXD_SetDrawState(const TextDrawState* s) { gState = s ? *s : StartState(); }

// Larger circles get finer steps: 72, 36, 24, 12 or 8 points. Each step returned must divide 72,
// because TextGreekedOutline counts on landing exactly on 72 to close its circle. The limits are
// exclusive, so a radius of exactly 250 gives 2.
int32_t CircleStepForRadius(double r) {
  if (r > 250) return 1;
  if (r > 80) return 2;
  if (r > 30) return 3;
  if (r > 10) return 6;
  return 9;
}

// On success the caller owns the region. A frame that covers no pixels is no error: the result is
// kNoErr with a null region, so callers have to test both.
int TextFrameRegion(GRegion* out, GrObjectHandle obj) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!TextRec(obj)) return kErrBadHandle;
  const std::vector<Point> pts = FramePoints(obj, true);
  PolygonHandle poly = nullptr;
  if (const int st = GEO_NewPolygon(static_cast<int32_t>(pts.size()), &poly, pts.data()); st != 0)
    return st;
  GRegion rgn = nullptr;
  const int st = OSG_PolyRegion(poly, &rgn);
  // The polygon is only needed to build the region and goes before the status is looked at, so
  // that the failing path frees it as well.
  SL_DisposeHandle(poly);
  if (st != 0) return st;
  if (!rgn) return kNoErr;
  Rect r{};
  OSG_GetRgnBounds(rgn, &r);
  if (r.right <= r.left || r.bottom <= r.top) {
    OSG_DisposeRgn(rgn);
    return kNoErr;
  }
  // With this flag the region is shifted until its top left corner matches that of the frame's
  // points. DrawTextObject masks the flag out when it wants the region for clipping.
  if (gState.drawFlags & kTextDrawNoGreek) {
    const Rect want = BoundsOf(pts);
    OSG_OffsetRgn(rgn, want.left - r.left, want.top - r.top);
  }
  *out = rgn;
  return kNoErr;
}

// Folds errors and empty frames into one false; use TextFrameRegion where the two must be told
// apart.
bool BuildTextFrameRegion(GRegion* out, GrObjectHandle obj) {
  return TextFrameRegion(out, obj) == kNoErr && out && *out;
}

int DrawTextFrameDecoration(GrObjectHandle obj) {
  const GrTextObject* t = TextRec(obj);
  if (!t || !gState.displayColors) return kNoErr;
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const int mode = OSG_GetPenMode();
  if (mode == 1 || mode == 2 || (gState.frameFlags & kTextDrawNoFrames)) return kNoErr;
  const bool fill = frame.frameFill.reference != kColorRefNone;
  // A line width of -256, within a small tolerance, means the frame has no outline. A width of 0
  // still draws one, at the minimum pen size set below.
  const bool outline = std::fabs(frame.frameLineWidth - -256.0f) > 0.0001f;
  if (!fill && !outline) return kNoErr;
  GRegion rgn = nullptr;
  // Also returns for an empty frame, in which case st is kNoErr.
  if (const int st = TextFrameRegion(&rgn, obj); st != kNoErr || !rgn) return st;
  int status = kNoErr;
  PortRGB saved;
  OSG_GetForeColor(&saved);
  if (fill) {
    const PortRGB c = ToRGB(frame.frameFill, 0);
    OSG_RGBForeColor(&c);
    status = OSG_PaintRgn(rgn);
  }
  if (outline && status == kNoErr) {
    const int16_t oldWidth = OSG_GetPenSize();
    // The pen follows the zoom but never falls below one: at zoom 2, a width of 1.6 gives 3.2 and
    // so 3, while 0.2 gives 0.4, which rounds to 0 and is raised to 1.
    const int16_t w = static_cast<int16_t>(std::max(1.0, std::round(gState.zoom * frame.frameLineWidth)));
    OSG_PenSize(w);
    const PortRGB c = ToRGB(frame.frameOutline, 0);
    OSG_RGBForeColor(&c);
    status = OSG_FrameRgn(rgn);
    OSG_PenSize(oldWidth);
  }
  // Reached after a failed fill or outline too, so the port gets its colour back and the region is
  // freed whatever the status.
  OSG_RGBForeColor(&saved);
  OSG_DisposeRgn(rgn);
  return status;
}

// Greeking replaces a text too small to read by a plain shape. The text counts as small when its
// extent across the lines, in device units, is at most the threshold; a threshold below 1 or
// either no-greek flag turns this off.
bool TextIsGreeked(GrObjectHandle obj) {
  if (!TextRec(obj) || gState.greekThreshold < 1 || (gState.drawFlags & (kTextDrawNoGreek | kTextDrawNoGreekAlt)))
    return false;
  const FloatBounds3D& b3 = OBJ_Bounds(obj);
  FloatPoint corners[4] = {{b3.minX, b3.minY}, {b3.maxX, b3.minY}, {b3.maxX, b3.maxY}, {b3.minX, b3.maxY}};
  FloatBounds b{1e31f, 1e31f, -1e31f, -1e31f};
  // All four corners are transformed, since under a rotation the two extreme corners alone would
  // not give the bounds.
  for (FloatPoint& c : corners) {
    ApplyDrawTransformToPoint(&c);
    b.minX = std::min(b.minX, c.x);
    b.minY = std::min(b.minY, c.y);
    b.maxX = std::max(b.maxX, c.x);
    b.maxY = std::max(b.maxY, c.y);
  }
  Rect r{};
  MAP_BoundsToDeviceRect(&r, &b);
  const Matrix3 m = TextObjectMatrix(obj);
  // Compares the matrix's off-diagonal terms with its diagonal ones to tell which way the lines
  // run. Unturned text is measured by its height; after a quarter turn the diagonal is 0 and the
  // width is measured instead.
  const bool upright = std::fabs(m.m[1]) + std::fabs(m.m[3]) < std::fabs(m.m[0]) + std::fabs(m.m[4]);
  const int32_t extent = upright ? r.bottom - r.top : r.right - r.left;
  return extent <= gState.greekThreshold;
}

// The result says whether the object was dealt with, not whether painting worked; errors travel in
// status. True with an error therefore still stops DrawTextObject from drawing the text itself.
bool DrawTextGreekedGDI(GrObjectHandle obj, int* status) {
  *status = kNoErr;
  if (!TextIsGreeked(obj)) return false;
  const GrTextObject* t = TextRec(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  std::vector<Point> pts = FramePoints(obj, false);
  if (frame.frameKind == 0) {
    const Rect r = BoundsOf(pts);
    // A frame without area has nothing to paint but still counts as greeked.
    if (r.right <= r.left || r.bottom <= r.top) return true;
  }
  PolygonHandle poly = nullptr;
  *status = GEO_NewPolygon(static_cast<int32_t>(pts.size()), &poly, pts.data());
  if (*status != kNoErr) return true;
  PortRGB saved;
  OSG_GetForeColor(&saved);
  OSG_SetForeColor(0, 0, 0);
  const int32_t oldPat = OSG_PenPat(3);
  *status = OSG_PaintPoly(poly);
  OSG_PenPat(oldPat);
  OSG_RGBForeColor(&saved);
  SL_DisposeHandle(poly);
  return true;
}

namespace {

// A point relative to the origin through the object's matrix, position and
// the drawing transform, in world coordinates.
FloatPoint ToWorld(GrObjectHandle obj, double x, double y) {
  const GrTextObject* t = TextRec(obj);
  const Matrix3 m = TextObjectMatrix(obj);
  FloatPoint p{static_cast<float>(x), static_cast<float>(y)};
  MTX_TransformPoint3(&m, &p, &p);
  p.x += t->position.x;
  p.y += t->position.y;
  // Same order as ToDevice, but it stops before the mapping to device points, so the coordinates
  // keep their fractions.
  ApplyDrawTransformToPoint(&p);
  return p;
}

}  // namespace

// The shape DrawTextGreekedGDI would paint, as world points for the caller. The list is emptied
// first, so false always leaves it empty.
bool TextGreekedOutline(GrObjectHandle obj, std::vector<FloatPoint>* out) {
  out->clear();
  if (!TextIsGreeked(obj)) return false;
  const GrTextObject* t = TextRec(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const FloatBounds b = FrameBox(obj, false);
  if (frame.frameKind != 0) {
    const double r = std::max(b.maxX - b.minX, b.maxY - b.minY) / 2.0;
    const double cx = (b.minX + b.maxX) / 2.0, cy = (b.minY + b.maxY) / 2.0;
    const int32_t step = CircleStepForRadius(gState.zoom * r);
    // Unlike FramePoints this includes 72, which repeats the starting angle and closes the circle:
    // step 9 gives 9 points, the last on top of the first.
    for (int32_t k = 0; k <= 72; k += step) {
      const double a = k * 5 / 57.295779513;
      out->push_back(ToWorld(obj, cx + r * std::cos(a), cy + r * std::sin(a)));
    }
  } else {
    *out = {ToWorld(obj, b.minX, b.minY), ToWorld(obj, b.maxX, b.minY),
            ToWorld(obj, b.maxX, b.maxY), ToWorld(obj, b.minX, b.maxY)};
  }
  return true;
}

int DrawTextObject(GrObjectHandle obj, bool skip) {
  const GrTextObject* t = TextRec(obj);
  if (skip || !t || !t->text) return kNoErr;
  int status = kNoErr;
  if (DrawTextGreekedGDI(obj, &status)) return status;
  TextDrawData data{obj, {0, 0, 0}, {0, 0, 0}};
  FloatBounds frame{};
  TE_GetFrame(t->text, &frame);
  // A frame clips the text only if it has both height and width and the width is below the
  // engine's "no limit" value; other texts are drawn without a clip.
  const bool framed = TE_Bottom(frame) != TE_Top(frame) && TE_Right(frame) != TE_Left(frame) &&
                      TE_Right(frame) < kTENoWidthLimit;
  if (!framed) {
    status = DrawTextFrameDecoration(obj);
    if (status == kNoErr) status = TE_Draw(OBJ_Rec<GrTextObject>(obj)->text, &data);
    return status;
  }
  const int32_t flags = gState.drawFlags;
  gState.drawFlags &= ~kTextDrawNoGreek;
  GRegion rgn = nullptr;
  status = TextFrameRegion(&rgn, obj);
  // Put back before the status is checked, so a failure does not leave the shared flags changed,
  // and the decoration below sees the caller's flags.
  gState.drawFlags = flags;
  if (status != kNoErr) return status;  // unclipped, the text would spill out of its frame
  const bool clip = rgn != nullptr;
  GRegion savedClip = nullptr;
  if (clip) {
    // The clip in force goes back afterwards: without its copy, the port
    // would be left clipped to the frame (or not clipped at all).
    savedClip = OSG_GetClip();
    if (!savedClip) {
      OSG_DisposeRgn(rgn);
      return kErrMemory;
    }
    OSG_SetClip(rgn);  // consumes the region
  }
  // Drawn before the text, so that a filled frame lies behind the glyphs, and after the clip is
  // set.
  status = DrawTextFrameDecoration(obj);
  if (status == kNoErr) status = TE_Draw(OBJ_Rec<GrTextObject>(obj)->text, &data);
  if (clip) OSG_SetClip(savedClip);  // consumes the copy
  return status;
}

// Sets the colours that TXD_DrawFragment paints with, so it has to run before the fragments those
// colours belong to. A missing block, or one shorter than TextRunColors, counts as black text.
bool TXD_ColorState(Handle colors, TextDrawData* data) {
  if (!data) return false;
  const float factor = gState.overrides.colorFactor;
  if (colors && SL_GetHandleSize(colors) >= int32_t(sizeof(TextRunColors))) {
    TextRunColors c;
    std::memcpy(&c, SL_HandleData(colors), sizeof(c));
    if (!gState.displayColors) {
      data->text = PortRGB{0, 0, 0};
    } else {
      // A colorFactor of -1 replaces the text's colour by the override, 0 leaves it alone, and any
      // other value tints it. The second colour is never overridden.
      data->text = ToRGB(factor == -1 ? gState.overrides.overrideColor : c.text, factor);
      data->second = ToRGB(c.second, 0);
    }
  } else {
    data->text = factor == -1 ? ToRGB(gState.overrides.overrideColor, 0) : ToRGB(kBlackColorSpec, factor);
    data->second = PortRGB{0, 0, 0};
  }
  // Comes last on purpose of order: the layer colour wins over the stored colour, the override and
  // the black used when colours are off.
  if (gState.drawFlags & kTextDrawLayerColor) data->text = gState.layerColor;
  return true;
}

// False means the fragment was not handled here; true means it was, with any failure reported in
// run->status.
bool TXD_DrawFragment(TEHandle, TERunInfo* run, TextDrawData* data) {
  if (!run || !data) return false;
  GrObjectHandle obj = data->object;
  if (!TextRec(obj)) return false;
  if (run->kind != kTEFragText && data->object) return false;
  TextStyle s{};
  if (!TE_ResolveStyle(run->style, &s, run->paraStyleId)) {
    // The engine's default could not resolve it either: the fragment is
    // missing, which the draw must say.
    run->status = kErrBadHandle;
    return true;
  }
  const TextDrawOverrides& o = gState.overrides;
  // In these overrides -1 means "replace by the given value". The size can also be scaled: a
  // factor of 1.5 turns 12 points into 18, and 0 leaves the size as it is.
  if (o.fontMode == -1) s.fontId = o.fontId;
  if (o.sizeFactor == -1) s.size = o.size;
  else if (o.sizeFactor != 0) s.size *= o.sizeFactor;
  if (o.faceMode == -1) s.face = o.face;
  if (s.size == 0) return true;  // nothing to see; the default must not draw it either

  PortRGB fore, back;
  OSG_GetForeColor(&fore);
  OSG_GetBackColor(&back);
  int16_t oldFont = 0, oldStyle = 0;
  float oldSize = 0;
  OSG_GetFont(&oldStyle, &oldSize, &oldFont);

  // Layout measures are in points; the division turns them into millimetres and the zoom into
  // device units.
  const double scale = gState.zoom / kTextPointsPerMm;
  const FloatPoint zero{0, 0};
  FloatPoint origin;
  TextPointToWorld(&zero, obj, &origin);
  ApplyDrawTransformToPoint(&origin);
  Point dev;
  MAP_PointToDevice(&dev, &origin);
  Matrix3 m = TextObjectMatrix(obj);
  // The translation is already contained in dev, the mapped text origin. Left in the matrix, it
  // would move the glyphs a second time; the draw transform's translation is dropped below for the
  // same reason.
  m.m[6] = m.m[7] = 0;
  if (gState.transformOn) {
    Matrix3 t = gState.drawTransform;
    t.m[6] = t.m[7] = 0;
    Matrix3 out;
    MTX_Multiply3(&t, &out, &m);
    m = out;
  }
  TextDrawContext ctx{};
  ctx.text = run->text;
  // The context's count is 16 bits wide; without the limit, 40000 characters would wrap to a
  // negative count.
  ctx.count = static_cast<int16_t>(std::min<int32_t>(run->count, 32767));
  ctx.style.fontId = s.fontId;
  ctx.style.face = s.face;
  ctx.style.size = s.size;
  ctx.style.extra[2] = s.charSpacing == kTEMixedF32 ? 0 : s.charSpacing;
  ctx.matrix = m;
  ctx.originX = static_cast<float>(dev.x);
  ctx.originY = static_cast<float>(dev.y);
  const float shift = s.baselineShift == kTEMixedF32 ? 0 : s.baselineShift;
  ctx.penX = static_cast<float>(run->origin.x * scale);
  // Layout y grows downwards and pen y upwards, hence the sign change, while a positive baseline
  // shift raises the text. A baseline at 8 with a shift of 2 gives -6 before scaling.
  ctx.penY = static_cast<float>((shift - run->origin.y) * scale);
  ctx.scale = static_cast<float>(scale);
  ctx.emFlag = 1;

  if (run->selected) {
    // The highlight: the fragment's line box from its advances, measured in
    // the font its glyphs are drawn in (a listed default stands in for a
    // font the list lacks, as when it was laid out).
    const uint16_t measureId = FNT_GetFontKind(s.fontId) == 0 ? FNT_DefaultFontID() : s.fontId;
    float width = 0;
    float* adv = FNT_GetCharAdvances(run->count, run->text, measureId, s.size, s.face, ctx.style.extra[2]);
    if (!adv && run->text && run->count > 0) {
      // Only memory stops advances of characters there are.
      run->status = kErrMemory;
      return true;
    }
    for (int32_t i = 0; adv && i < run->count; ++i) width += adv[i];
    OSM_DisposePtr(adv);
    const double x0 = run->origin.x, x1 = run->origin.x + width;
    // The box uses upward y like penY: a baseline at 8 with an ascent of 8 puts the top at 0, the
    // top of the layout.
    const double yTop = -run->origin.y + run->lineAscent, yBottom = -run->origin.y + run->lineDescent;
    const double corners[4][2] = {{x0, yBottom}, {x1, yBottom}, {x1, yTop}, {x0, yTop}};
    Point pts[4];
    for (int k = 0; k < 4; ++k) {
      FloatPoint p{static_cast<float>(corners[k][0] * scale), static_cast<float>(corners[k][1] * scale)};
      MTX_TransformPoint3(&m, &p, &p);
      // The corners are turned about the text origin first and then placed at dev; y is subtracted
      // because device y grows downwards.
      pts[k] = Point{static_cast<int32_t>(std::lround(dev.x + p.x)), static_cast<int32_t>(std::lround(dev.y - p.y))};
    }
    PolygonHandle poly = nullptr;
    GRegion rgn = nullptr;
    int st = GEO_NewPolygon(4, &poly, pts);
    if (st == kNoErr) st = OSG_PolyRegion(poly, &rgn);
    if (st == kNoErr && rgn) st = OSG_InvertRgn(rgn);
    OSG_DisposeRgn(rgn);
    SL_DisposeHandle(poly);
    if (st != kNoErr) {
      // Without its highlight the glyphs would be drawn inverted on the
      // plain ground.
      run->status = st;
      return true;
    }
    // Glyphs on the highlight take the complement of their colour, so a channel of 200 is drawn as
    // 55. The early returns above need no restoring, as this function has not set a colour or font
    // before this point.
    OSG_SetForeColor(static_cast<int16_t>(255 - data->text.red), static_cast<int16_t>(255 - data->text.green),
                     static_cast<int16_t>(255 - data->text.blue));
  } else {
    OSG_RGBForeColor(&data->text);
  }
  run->status = FNT_DrawOutlineText(&ctx, kTextModeDraw);
  // The setter takes font, size, style, whereas the getter above fills style, size, font.
  OSG_SetFont(oldFont, oldSize, oldStyle);
  OSG_RGBForeColor(&fore);
  OSG_RGBBackColor(&back);
  return true;
}

// ---- the drawing transform ---------------------------------------------------------------

void ApplyDrawTransformToPoint(FloatPoint* p) {
  if (p && gState.transformOn) MTX_TransformPoint3(&gState.drawTransform, p, p);
}

// The result is the upright box around the turned corners, so it can grow. A quarter turn that
// sends (x, y) to (-y, x) turns x 0 to 4, y 0 to 1 into x -1 to 0, y 0 to 4.
void ApplyDrawTransformToRect(FloatBounds* r) {
  if (!r || !gState.transformOn) return;
  const FloatPoint corners[4] = {{r->minX, r->minY}, {r->maxX, r->minY}, {r->maxX, r->maxY}, {r->minX, r->maxY}};
  FloatBounds out{1e31f, 1e31f, -1e31f, -1e31f};
  for (FloatPoint c : corners) {
    ApplyDrawTransformToPoint(&c);
    out.minX = std::min(out.minX, c.x), out.maxX = std::max(out.maxX, c.x);
    out.minY = std::min(out.minY, c.y), out.maxY = std::max(out.maxY, c.y);
  }
  *r = out;
}

void ApplyDrawTransformToMatrix(Matrix3* m) {
  if (!m || !gState.transformOn) return;
  // The product goes into a separate matrix because m is itself an input. Here the draw transform
  // keeps its translation, unlike in TXD_DrawFragment.
  Matrix3 out;
  MTX_Multiply3(&gState.drawTransform, &out, m);
  *m = out;
}
