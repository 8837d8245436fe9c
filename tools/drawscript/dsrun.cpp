// dsrun.cpp: the drawing-script interpreter.
#include "tools/drawscript/dsrun.h"

#include <iomanip>
#include <sstream>

#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/font/outlinetext.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// Reads numbers until the first token that is not one. With n = 0 any count is accepted, and the
// caller must check the size itself.
bool Ints(std::istringstream& in, size_t n, std::vector<int32_t>* out) {
  out->clear();
  long v;
  while (in >> v) out->push_back(static_cast<int32_t>(v));
  return n == 0 ? true : out->size() == n;
}

// Needs four numbers, which go into the Rect in script order. As the port rectangle below shows,
// the vertical value comes before the horizontal one in each pair.
Rect R(const std::vector<int32_t>& v) { return Rect{v[0], v[1], v[2], v[3]}; }

// The font list is built on the first text command only, so scripts without
// text do not pay for the font enumeration.
bool EnsureFontList() {
  // Kept for the whole process, so later scripts share the list; a failed build leaves it false
  // and the next call tries again.
  static bool built = false;
  if (!built) {
    FNT_StartFontService();
    built = FNT_BuildFontList() == 0;
  }
  return built;
}

// text X Y SIZE ANGLE MIRROR "STRING" [FACE]
bool DrawText(std::istringstream& in, std::string* why) {
  double x, y, size, angle;
  int mirror;
  std::string text, face;
  // std::quoted lets the string hold spaces and, behind a backslash, quotation marks.
  if (!(in >> x >> y >> size >> angle >> mirror >> std::quoted(text))) {
    *why = "text needs X Y SIZE ANGLE MIRROR \"STRING\"";
    return false;
  }
  // The face is the whole rest of the line, so a name with spaces needs no quotes; without one it
  // stays empty and the default font is used.
  std::getline(in >> std::ws, face);
  if (!EnsureFontList()) {
    *why = "the font list cannot be built";
    return false;
  }
  std::u16string wide = STR_Utf8ToU16(text);
  // The count goes into a 16-bit signed field below. The limit is in UTF-16 units, so a character
  // outside the basic plane counts as two.
  if (wide.size() > 32767) {
    *why = "the string is too long";
    return false;
  }
  uint16_t fontId = FNT_DefaultFontID();
  if (!face.empty()) {
    int32_t id = FNT_GetFontID(STR_Utf8ToU16(face).c_str());
    if (id <= 0) {
      *why = "no font named '" + face + "'";
      return false;
    }
    fontId = static_cast<uint16_t>(id);
  }
  TextDrawContext ctx{};
  // The context only points at the string, so wide must live until the draw call has returned.
  ctx.text = wide.c_str();
  ctx.count = static_cast<int16_t>(wide.size());
  ctx.style.fontId = fontId;
  ctx.style.size = static_cast<float>(size);
  ctx.matrix = kIdentityMatrix3;
  // Mirror and rotation do not commute: swapping these two steps would turn mirrored text the
  // other way.
  if (mirror) MTX_Scale3(-1, 1, &ctx.matrix);
  // The script gives degrees and the call takes radians, so 180 becomes pi.
  MTX_Rotate3(angle * 3.14159265358979323846 / 180.0, &ctx.matrix);
  ctx.scale = 1;
  ctx.originX = static_cast<float>(x);
  ctx.originY = static_cast<float>(y);
  if (FNT_DrawOutlineText(&ctx, kTextModeDraw) != 0) {
    *why = "the text cannot be drawn";
    return false;
  }
  return true;
}

}  // namespace

// Runs the script line by line into one off-screen port and stops at the first error. The port
// belongs to this function, and both the failing and the successful way out must restore and
// dispose it. The picture is copied to out only after the last line, so a failed script leaves out
// unchanged.
bool DS_RunScript(const std::string& script, DS_Image* out, std::string* error) {
  OSG_InitPatterns();
  std::istringstream lines(script);
  std::string line;
  int lineNo = 0;
  GPort port = nullptr;
  // Captures by reference, so it reports the line being run and releases the port only if one has
  // been made. Errors inside the loop must leave through it, or the port would stay current and
  // leak.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    if (port) {
      OSG_RestorePort(port);
      OSG_DisposePort(port);
    }
    return false;
  };
  std::vector<int32_t> v;
  while (std::getline(lines, line)) {
    // Counted before blank and comment lines are passed over, so error texts give the line's real
    // place in the script.
    ++lineNo;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd)) continue;
    if (cmd == "port") {
      if (port) return fail("a second port");
      // The result is not needed, as the size is checked next: two numbers are required and a
      // third is optional.
      Ints(in, 0, &v);
      if (v.size() < 2 || v[0] <= 0 || v[1] <= 0 || v[0] > 8192 || v[1] > 8192)
        return fail("port needs a width and height of 1 to 8192");
      // Height goes before width here: "port 640 480" gives {0, 0, 480, 640}.
      Rect b{0, 0, v[1], v[0]};
      if (OSG_NewOffscreenPort(&port, &b, v.size() > 2 ? v[2] : 50) != 0)
        return fail("the port cannot be made");
      OSG_SetPort(port);
      // The back colour is set before the erase so that the picture starts out white.
      OSG_SetBackColor(255, 255, 255);
      OSG_EraseRect(&b);
      continue;
    }
    // The drawing calls below name no port and work on the current one, so nothing may run before
    // a port is set.
    if (!port) return fail("the first command must be port");
    // Branches clear this when the arguments do not fit, and one check after the chain reports it;
    // a branch with a more exact message returns through fail itself.
    bool ok = true;
    if (cmd == "fore" || cmd == "back") {
      ok = Ints(in, 3, &v);
      if (ok && cmd == "fore") OSG_SetForeColor(v[0], v[1], v[2]);
      if (ok && cmd == "back") OSG_SetBackColor(v[0], v[1], v[2]);
    } else if (cmd == "pensize" || cmd == "pencap" || cmd == "penjoin" || cmd == "penpat" ||
               cmd == "penmode") {
      ok = Ints(in, 1, &v);
      if (ok) {
        if (cmd == "pensize") OSG_PenSize(static_cast<int16_t>(v[0]));
        if (cmd == "pencap") OSG_PenCap(static_cast<int16_t>(v[0]));
        if (cmd == "penjoin") OSG_PenJoin(static_cast<int16_t>(v[0]));
        if (cmd == "penpat") OSG_PenPat(v[0]);
        if (cmd == "penmode") OSG_PenMode(v[0]);
      }
    } else if (cmd == "pennormal") {
      OSG_PenNormal();
    } else if (cmd == "moveto" || cmd == "lineto") {
      ok = Ints(in, 2, &v);
      // The fallback to 0 keeps v from being read past its end when the numbers are missing.
      Point p{ok ? v[0] : 0, ok ? v[1] : 0};
      if (ok) cmd == "moveto" ? OSG_MoveTo(&p) : OSG_LineTo(&p);
    } else if (cmd == "framerect" || cmd == "paintrect" || cmd == "eraserect" ||
               cmd == "frameoval" || cmd == "paintoval" || cmd == "eraseoval" ||
               cmd == "cliprect" || cmd == "insetframe" || cmd == "invertrect") {
      ok = Ints(in, 4, &v);
      if (ok) {
        Rect r = R(v);
        if (cmd == "framerect") OSG_FrameRect(&r);
        if (cmd == "paintrect") OSG_PaintRect(&r);
        if (cmd == "eraserect") OSG_EraseRect(&r);
        if (cmd == "frameoval") OSG_FrameOval(&r);
        if (cmd == "paintoval") OSG_PaintOval(&r);
        if (cmd == "eraseoval") OSG_EraseOval(&r);
        if (cmd == "cliprect") OSG_ClipRect(&r);
        if (cmd == "insetframe") OSG_DrawInsetFrame(&r);
        if (cmd == "invertrect") {
          // The rectangle is inverted through a temporary region, which must be disposed here.
          GRegion g = OSG_NewRectRgn(&r);
          OSG_InvertRgn(g);
          OSG_DisposeRgn(g);
        }
      }
    } else if (cmd == "frame3d") {
      ok = Ints(in, 5, &v);
      if (ok) {
        Rect r = R(v);
        OSG_Draw3DFrame(&r, v[4] != 0);
      }
    } else if (cmd == "text") {
      std::string why;
      // DrawText gives its own reason, which says more than the general message below.
      if (!DrawText(in, &why)) return fail(why);
    } else if (cmd == "noclip") {
      OSG_ClipRect(&kWideOpenRect);
    } else if (cmd == "framepoly" || cmd == "paintpoly") {
      Ints(in, 0, &v);
      // Needs whole pairs and at least two points: "0 0 10 0 10 10" makes three points, while five
      // numbers are refused.
      ok = v.size() >= 4 && v.size() % 2 == 0;
      if (ok) {
        std::vector<Point> pts;
        for (size_t i = 0; i < v.size(); i += 2) pts.push_back({v[i], v[i + 1]});
        PolygonHandle poly = nullptr;
        if (GEO_NewPolygon(static_cast<int32_t>(pts.size()), &poly, pts.data()) != 0)
          return fail("no memory for the polygon");
        cmd == "framepoly" ? OSG_FramePoly(poly) : OSG_PaintPoly(poly);
        // The handle is this branch's own and is released once the polygon is drawn.
        SL_DisposeHandle(poly);
      }
    } else {
      return fail("unknown command '" + cmd + "'");
    }
    if (!ok) return fail("wrong arguments for '" + cmd + "'");
  }
  // Reached by an empty script or one of comments only; no single line is at fault, so the text
  // names none.
  if (!port) {
    if (error) *error = "the script makes no port";
    return false;
  }
  // Read the picture back as colours, whatever the port's depth.
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  out->width = s->width;
  out->height = s->height;
  out->rgb.resize(static_cast<size_t>(s->width) * s->height * 3);
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x) {
      PG_Color c = PG_GetPixel(s, x, y);
      // Three bytes a pixel without row padding: at width 10, the pixel at x 3, y 2 starts at (20
      // + 3) * 3 = 69. The cast makes the product size_t before it can overflow.
      uint8_t* p = &out->rgb[(static_cast<size_t>(y) * s->width + x) * 3];
      // On a mono surface the lowest bit of the raw value decides: 1 is white and 0 is black,
      // whatever PG_GetPixel gave.
      if (s->mono) c = (PG_GetPixelValue(s, x, y) & 1) ? PG_RGB(255, 255, 255) : 0;
      p[0] = static_cast<uint8_t>(PG_Red(c));
      p[1] = static_cast<uint8_t>(PG_Green(c));
      p[2] = static_cast<uint8_t>(PG_Blue(c));
    }
  // Only now may the port go, since the loop above reads from its bitmap.
  OSG_RestorePort(port);
  OSG_DisposePort(port);
  return true;
}
