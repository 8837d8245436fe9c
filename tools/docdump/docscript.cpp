// docscript.cpp: the document script runner (see docscript.h).
#include "tools/docdump/docscript.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

// Turns a text script into drawing objects, one command per line. DD_RunScript splits each line
// into words and hands them to Command, which makes layers, containers and objects and passes
// words it doesn't know to Modifier. The Runner carries the state between lines: new objects go
// into the innermost entry of `open`, and modifiers change `last`, so the order of lines matters
// and a layer must come first. The first failure leaves its message in `error` and ends the run.
// ScriptDocProcs swaps in the document procedures for documents that are bare ScriptDocuments.
struct Runner {
  ObjectDocState* state;
  std::vector<GrObjectHandle> open;  // layer, then groups and callouts
  // What the next modifier line changes: the object just placed, the layer just opened, or the
  // group or callout just ended.
  GrObjectHandle last = nullptr;
  std::string error;

  // Returns false so that a caller can record the message and give up in one statement.
  bool Fail(const std::string& msg) {
    error = msg;
    return false;
  }
};

// Splits a line into words; quoted texts become one word (without quotes).
bool Split(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted,
           std::string* error) {
  // `words` and `quoted` grow together, so quoted[n] tells whether words[n] stood in quotes;
  // Command uses this to insist on quotes around names and texts.
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string w;
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        w += line[i++];
      }
      if (i >= line.size()) return *error = "unterminated text", false;
      ++i;
      words->push_back(w);
      quoted->push_back(true);
    } else {
      // A bare word also ends at '#', so `10#note` yields 10 and the rest of the line is dropped.
      // A quote inside a bare word doesn't end it.
      const size_t j = line.find_first_of(" \t\r#", i);
      words->push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
      quoted->push_back(false);
      i = j == std::string::npos ? line.size() : j;
    }
  }
  return true;
}

bool Num(const std::string& w, double* out) {
  char* end = nullptr;
  *out = std::strtod(w.c_str(), &end);
  // The whole word must be a number: "1e3" gives 1000, while "12mm" stops at the m and is refused.
  // The empty word needs its own test, because strtod stops at its terminator as it does after a
  // good number.
  return !w.empty() && end && *end == '\0';
}

// Numbers from words[from..]; at least min, at most max of them.
bool Nums(const std::vector<std::string>& w, size_t from, size_t min, size_t max,
          std::vector<double>* out, std::string* error) {
  // w[0] is the command's name, used in the message, and callers pass from = 1 to step over it.
  // With min = max = 4 the line must have exactly five words.
  if (w.size() < from + min || w.size() > from + max) {
    *error = "wrong number of values for " + w[0];
    return false;
  }
  for (size_t i = from; i < w.size(); ++i) {
    double v;
    if (!Num(w[i], &v)) return *error = "not a number: " + w[i], false;
    out->push_back(v);
  }
  return true;
}

// Decodes UTF-8 by the lead byte, which gives the number of bytes that follow. C3 A9 has one: C3 &
// 1F = 3, then 3 << 6 | 29 = E9. Sequences aren't validated; one cut off by the end of the string
// yields what was gathered so far.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    ++i;
    while (extra-- > 0 && i < s.size()) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    // Beyond 16 bits a surrogate pair is needed: 1F600 less 10000 is F600, whose upper ten bits
    // give D83D and lower ten DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

FloatPoint3D P(double x, double y) { return {static_cast<float>(x), static_cast<float>(y), 0}; }

// Works outwards from the object to the outermost parent, so that each container is recomputed
// after the child whose change it has to take in.
void RecomputeUp(GrObjectHandle obj) {
  for (GrObjectHandle p = obj; p; p = OBJ_Header(p)->parent) RecomputeObjectBounds(p);
}

// Every command that makes an object other than a layer ends here, and may pass null for one that
// could not be made. Place takes over the object: it joins the innermost open container or, with
// no layer open, is disposed of.
bool Place(Runner& r, GrObjectHandle obj) {
  if (!obj) return r.Fail("could not make the object (bad values or no memory)");
  if (r.open.empty()) {
    OBJ_DisposeList(&obj);
    return r.Fail("no layer open");
  }
  AddChildren(r.open.back(), obj, false);
  r.last = obj;
  RecomputeUp(obj);
  return true;
}

bool Modifier(Runner& r, const std::vector<std::string>& w) {
  if (!r.last) return r.Fail(w[0] + " needs an object before it");
  GrObjectHandle o = r.last;
  std::vector<double> v;
  if (w[0] == "style") {
    if (!Nums(w, 1, 3, 3, &v, &r.error)) return false;
    const SegmentStyle s = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2])};
    // A mesh has a single style for the whole object; for other types the style is set on the
    // segments.
    if (OBJ_Type(o) == GROBJ_MESH) {
      OBJ_Rec<GrMeshObject>(o)->style = s;
    } else {
      OBJ_SetAllSegStyles(o, s);
    }
  } else if (w[0] == "fill") {
    if (!OBJ_Draw(o) || OBJ_Type(o) == GROBJ_CALLOUT) return r.Fail("this object has no fill");
    FillSpec* fill = OBJ_FillForWrite(o);
    if (!fill) return r.Fail("out of memory");
    if (w.size() == 2 && w[1] == "none") {
      fill->kind = kFillNone;
    } else {
      const size_t most = w[1] == "hatch" ? 3 : 1;
      // The slice puts the kind where Nums expects a command name: `fill hatch 5 2 7` becomes
      // hatch 5 2 7 and gives v = {5, 2, 7}. Nums's own message is replaced by the usage text.
      if (w.size() < 3 || !Nums(std::vector<std::string>(w.begin() + 1, w.end()), 1, 1, most, &v, &r.error))
        return r.Fail("fill KIND KEY");
      if (w[1] == "solid") {
        fill->kind = kFillSolid;
        fill->color = {{0, 0, 0, 1}, int32_t(v[0]), 1.0f};
      } else if (w[1] == "hatch" || w[1] == "pattern") {
        fill->kind = w[1] == "hatch" ? kFillHatching : kFillPattern;
        fill->key = int32_t(v[0]);
        // A hatching's own colours give way to a foreground and background.
        const ColorSpec colours[2] = {{{0, 0, 0, 1}, v.size() > 1 ? int32_t(v[1]) : kColorRefFillDefault, 1.0f},
                                      {{0, 0, 0, 1}, v.size() > 2 ? int32_t(v[2]) : kColorRefFillDefault, 1.0f}};
        // Only colours that were given are set: `fill hatch 5 2` sets foreground 2 and leaves the
        // background alone.
        if (v.size() > 1) SetFillSpecForeground(fill, &colours[0]);
        if (v.size() > 2) SetFillSpecBackground(fill, &colours[1]);
      } else {
        return r.Fail("unknown fill kind " + w[1]);
      }
    }
  } else if (w[0] == "id") {
    if (!Nums(w, 1, 1, 1, &v, &r.error)) return false;
    OBJ_Header(o)->id = int32_t(v[0]);
  } else if (w[0] == "lock") {
    if (!Nums(w, 1, 1, 1, &v, &r.error)) return false;
    // The header keeps the lock in a byte: a wider value would wrap.
    if (v[0] < 0 || v[0] > INT8_MAX) return r.Fail("lock takes 0 to 127");
    OBJ_Header(o)->editLock = int8_t(v[0]);
  } else if (w[0] == "select" || w[0] == "selectpoints") {
    const bool points = w[0] == "selectpoints";
    OBJ_SetSelection(o, OBJ_Selection(o) | (points ? kSelPoints : kSelSelected));
    // Each container up to the layer is marked as having something selected inside it, in addition
    // to whatever selection it already has.
    for (GrObjectHandle p = OBJ_Header(o)->parent; p; p = OBJ_Header(p)->parent) {
      OBJ_SetSelection(p, OBJ_Selection(p) | kSelChildren);
    }
    if (points) {
      for (int32_t i = 0; i < OBJ_PointCount(o); ++i) OBJ_SetSegSelected(o, i, 1);
    }
  } else if (w[0] == "delete") {
    // The object is only marked: it stays in its parent's list and remains `last`.
    OBJ_Header(o)->state = kObjDeleted;
  } else if (w[0] == "font" || w[0] == "textcolor" || w[0] == "textframe") {
    if (OBJ_Type(o) != GROBJ_TEXT) return r.Fail(w[0] + " needs a text");
    TextAttributes a{};
    bool first = true;
    // Starts from the text's present attributes; each branch then overwrites its own part, and
    // `mask` limits what ApplyTextAttributes takes from the record.
    GatherTextAttributes(o, &a, kTextAttrAll, &first);
    int32_t mask = kTextAttrColors;
    if (w[0] == "textcolor") {
      if (!Nums(w, 1, 1, 1, &v, &r.error)) return false;
      a.text = ColorSpec{{0, 0, 0, 1}, int32_t(v[0]), 1.0f};
    } else if (w[0] == "textframe") {
      if (!Nums(w, 1, 4, 4, &v, &r.error)) return false;
      a.frameKind = uint8_t(v[0]);
      a.frameFollowsBox = 1;
      a.frameFill = ColorSpec{{0, 0, 0, 1}, int32_t(v[1]), 1.0f};
      a.frameLineWidth = float(v[2]);
      a.frameOutline = ColorSpec{{0, 0, 0, 1}, int32_t(v[3]), 1.0f};
      mask = kTextAttrFrame;
    } else {
      // The face name stands between the command and the numbers, so the size is checked through a
      // two-word list made without it, and the optional values through a slice in which the size
      // takes the name's place.
      if (w.size() < 3 || !Nums({w[0], w[2]}, 1, 1, 1, &v, &r.error)) return r.Fail("font \"FACE\" SIZE [STYLE [SPACING]]");
      std::vector<double> more;
      if (w.size() > 3 && !Nums(std::vector<std::string>(w.begin() + 2, w.end()), 1, 0, 2, &more, &r.error)) return false;
      const int32_t id = FNT_GetFontID(Utf16(w[1]).c_str());
      if (id < 0) return r.Fail("no font " + w[1]);
      a.styleInfo.style.fontId = uint16_t(id);
      a.styleInfo.style.size = float(v[0]);
      // A style or spacing left out is set to 0, not kept from before, since the mask covers both.
      a.styleInfo.style.face = more.empty() ? 0 : uint16_t(more[0]);
      a.styleInfo.style.charSpacing = more.size() > 1 ? float(more[1]) : 0.0f;
      mask = kTextAttrFont | kTextAttrSize | kTextAttrFace | kTextAttrCharSpacing;
    }
    ApplyTextAttributes(o, &a, mask);
  } else if (w[0] == "rotate") {
    // Turned about its own origin (a text's position, else its box's
    // lower-left corner) by DEG anticlockwise.
    if (!Nums(w, 1, 1, 1, &v, &r.error)) return false;
    FloatPoint3D p{OBJ_Bounds(o).minX, OBJ_Bounds(o).minY, 0};
    if (OBJ_Type(o) == GROBJ_TEXT) p = OBJ_Rec<GrTextObject>(o)->position;
    const double a = v[0] * M_PI / 180, co = std::cos(a), si = std::sin(a);
    Matrix3 m = kIdentityMatrix3;
    m.m[0] = co, m.m[1] = si, m.m[3] = -si, m.m[4] = co;
    // The shift keeps p where it is. For 90 degrees about (10, 0), co = 0 and si = 1 (to
    // rounding), so the shift is (10, -10) and the point (12, 0) goes to (10, 2).
    m.m[6] = p.x - (co * p.x - si * p.y);
    m.m[7] = p.y - (si * p.x + co * p.y);
    Matrix3 saved;
    MTX_GetCurrent3(&saved);
    MTX_SetCurrent3(&m);
    const int st = TransformObject(nullptr, o, false, kXformGeometry | kXformFill | kXformAllLayers);
    // TransformObject works with the current matrix, which is shared state, so it's put back
    // before the status is looked at; a refusal must not leave the rotation in force.
    MTX_SetCurrent3(&saved);
    if (st != kNoErr) return r.Fail("rotate refused, status " + std::to_string(st));
  } else if (w[0] == "pixels") {
    // A picture that shows any pixel out of place: ramps across and down,
    // or (one bit) a checkerboard of 2-pixel squares with a solid first row.
    if (OBJ_Type(o) != GROBJ_RASTER || !OBJ_Rec<GrRasterObject>(o)->pixmap) return r.Fail("pixels needs a raster");
    PixMap pm = OBJ_Rec<GrRasterObject>(o)->pixmap;
    Rect b{};
    PM_GetBounds(pm, &b);
    const int32_t pw = b.right - b.left, ph = b.bottom - b.top, row = PM_GetRowBytes(pm);
    uint8_t* bits = PM_GetPixMapBits(pm);
    const int type = PM_GetPixelType(pm);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) {
        // Rows are stepped by the pixmap's row bytes, which may exceed the pixels' own size, and
        // the offset is computed in 64 bits so that a large picture can't overflow it.
        uint8_t* line = bits + int64_t(y) * row;
        // The ramps run from 0 at the first column or row to 255 at the last; a picture one pixel
        // wide or high takes 0, which avoids dividing by zero.
        const uint8_t across = uint8_t(pw > 1 ? x * 255 / (pw - 1) : 0), down = uint8_t(ph > 1 ? y * 255 / (ph - 1) : 0);
        if (type == kPixelTypeBilevel) {
          // The leftmost pixel is the highest bit of a byte: x = 10 lies in byte 1 under the mask
          // 0x80 >> 2 = 0x20.
          if (y == 0 || ((x / 2 + y / 2) & 1)) line[x / 8] |= uint8_t(0x80 >> (x % 8));
        } else if (type == kPixelTypeGray) {
          line[x] = across;
        } else if (type == kPixelTypeRGB24) {
          line[x * 3] = across, line[x * 3 + 1] = down, line[x * 3 + 2] = 128;
        } else {
          return r.Fail("pixels takes rasters of 1, 8 or 24 bits");
        }
      }
  } else {
    return r.Fail("unknown command " + w[0]);
  }
  // Reached only by modifiers that succeeded; many of them can change the object's extent, so its
  // box and those around it are brought up to date.
  RecomputeUp(o);
  return true;
}

bool Command(Runner& r, const std::vector<std::string>& w, const std::vector<bool>& quoted) {
  const std::string& c = w[0];
  std::vector<double> v;
  if (c == "layer") {
    if (w.size() < 2 || !quoted[1]) return r.Fail("layer \"NAME\" [hidden] [locked]");
    // A new layer may follow another layer or start the script, but not while a group or callout
    // is still open.
    while (r.open.size() > 0) {
      if (OBJ_Type(r.open.back()) == GROBJ_LAYER) break;
      return r.Fail("layer inside an open group or callout");
    }
    GrObjectHandle l = NewObject(0, GROBJ_LAYER);
    if (!l) return r.Fail("no memory");
    auto* rec = OBJ_Rec<GrLayerObject>(l);
    const std::u16string name = Utf16(w[1]);
    // A longer name is cut without an error, leaving the last place of the array unwritten for the
    // terminator.
    for (size_t i = 0; i < name.size() && i < kLayerNameChars - 1; ++i) rec->name[i] = name[i];
    rec->visible = rec->printable = rec->exportable = 1;
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "hidden") rec->visible = 0;
      else if (w[i] == "locked") rec->locked = 1;
      else if (w[i] == "standard") rec->kind = kLayerStandard;
      else if (w[i] == "background") rec->kind = kLayerBackground;
      else {
        // The layer isn't in the drawing yet, so nothing else would dispose of it.
        OBJ_DisposeList(&l);
        return r.Fail("unknown layer option " + w[i]);
      }
    }
    AppendObjects(&r.state->drawing, l, nullptr, false);
    RecomputeObjectBounds(l);
    // Replaces the previous layer, which stays in the drawing but can receive no more objects.
    r.open.assign(1, l);
    r.last = l;
    return true;
  }
  if (c == "end") {
    // The first entry is the layer, which is closed by the next layer or the end of the script,
    // never by `end`.
    if (r.open.size() < 2) return r.Fail("end without group or callout");
    r.last = r.open.back();
    r.open.pop_back();
    return true;
  }
  if (c == "group" || c == "callout") {
    if (c == "callout" && !Nums(w, 1, 1, 1, &v, &r.error)) return false;
    GrObjectHandle g = c == "group" ? NewGroupObject() : NewCalloutObject(int32_t(v[0]));
    // Placed before it is pushed, because Place adds to the innermost open entry, which must still
    // be the new container's parent.
    if (!Place(r, g)) return false;
    r.open.push_back(g);
    return true;
  }
  if (c == "line") {
    if (!Nums(w, 1, 4, 4, &v, &r.error)) return false;
    GrObjectHandle o = NewObject(1, GROBJ_LINE);
    if (o) {
      // The start and the end may need float points, which can find no memory.
      if (OBJ_SetPathStart(o, P(v[0], v[1])) != kNoErr ||
          OBJ_SetPathSegment(o, 0, {0, {1, 1, kNoKey}, P(v[2], v[3])}) != kNoErr)
        OBJ_DisposeList(&o);
      else ApplyDocLineEnds(o);
    }
    return Place(r, o);
  }
  if (c == "polyline") {
    if (!Nums(w, 1, 4, 2000, &v, &r.error)) return false;
    if (v.size() % 2) return r.Fail("polyline needs pairs of numbers");
    const FloatPoint3D s = P(v[0], v[1]), e = P(v[2], v[3]);
    const SegmentStyle style = {1, 1, kNoKey};
    GrObjectHandle o = NewLineObject(&s, &e, &style);
    for (size_t i = 4; o && i < v.size(); i += 2) {
      const FloatPoint3D q = P(v[i], v[i + 1]);
      // A failed insertion disposes of the whole object; the loop and Place then rely on `o` being
      // null to stop and to report it.
      if (InsertPolylinePoint(&q, &style, o, kAppendIndex)) OBJ_DisposeList(&o);
    }
    return Place(r, o);
  }
  if (c == "rect") {
    if (!Nums(w, 1, 4, 4, &v, &r.error)) return false;
    const FloatPoint3D k[4] = {P(v[0], v[1]), P(v[2], v[1]), P(v[2], v[3]), P(v[0], v[3])};
    return Place(r, NewRectangleObject(k, 1, kNoKey));
  }
  if (c == "polygon") {
    if (!Nums(w, 1, 4, 6, &v, &r.error)) return false;
    v.resize(6, 0);
    // Five words mean the last two values were left out: the first of them becomes 90 and the
    // other stays 0.
    if (w.size() < 6) v[4] = 90;
    const FloatPoint3D ctr = P(v[0], v[1]);
    return Place(r, NewRegularPolygonObject(&ctr, int32_t(v[2]), nullptr, 1, kNoKey, v[3], v[4], v[5]));
  }
  if (c == "ellipse" || c == "thread" || c == "halfthread") {
    const size_t most = c == "ellipse" ? 7 : 5;
    if (!Nums(w, 1, 3, most, &v, &r.error)) return false;
    if (v.size() == 6) return r.Fail("ellipse arcs need a start and an end angle");
    const size_t given = v.size();
    // Filled up to seven values, so that short forms can share the calls below: `ellipse 0 0 5`
    // becomes 0 0 5 90 0 0 360, the last two being a full turn's start and end angles.
    v.resize(7, 0);
    if (given < 4) v[3] = 90;
    if (given < 6) v[6] = 360;
    const FloatPoint3D ctr = P(v[0], v[1]);
    GrObjectHandle o =
        c == "ellipse" ? NewEllipseObject(nullptr, &ctr, 1, kNoKey, v[2], v[3], v[4], v[5], v[6])
        : c == "thread" ? NewThreadObject(nullptr, &ctr, v[2], v[3], v[4])
                        : NewHalfThreadObject(nullptr, &ctr, v[2], v[3], v[4]);
    return Place(r, o);
  }
  if (c == "bezier") {
    if (!Nums(w, 1, 8, 2000, &v, &r.error)) return false;
    // Two numbers for the start and six for each segment (two control points and an end): 14
    // values make two segments.
    if ((v.size() - 2) % 6) return r.Fail("bezier needs a start point and triples of points");
    const FloatPoint3D s = P(v[0], v[1]);
    GrObjectHandle o = NewEmptyBezierObject(0);
    if (o) OBJ_Rec<GrBezierObject>(o)->start = s;
    const SegmentStyle style = {1, 1, kNoKey};
    for (size_t i = 2; o && i < v.size(); i += 6) {
      const FloatPoint3D a = P(v[i], v[i + 1]), b = P(v[i + 2], v[i + 3]), e = P(v[i + 4], v[i + 5]);
      if (InsertBezierPoint(o, kAppendIndex, &style, kBezierDecide, &a, &b, &e)) OBJ_DisposeList(&o);
    }
    return Place(r, o);
  }
  if (c == "text") {
    if (w.size() != 4 && w.size() != 6) return r.Fail("text X Y \"TEXT\" [W H]");
    if (!quoted[3]) return r.Fail("text needs a quoted text");
    // Leaves out the quoted text so that Nums sees numbers only: with W and H given, v = {X, Y, W,
    // H}.
    std::vector<std::string> nums = {w[0], w[1], w[2]};
    if (w.size() == 6) nums.insert(nums.end(), {w[4], w[5]});
    if (!Nums(nums, 1, 2, 4, &v, &r.error)) return false;
    const FloatPoint3D pos = P(v[0], v[1]);
    FloatBounds box = {0, 0, 0, 0};
    // The box is relative to the position and hangs below it: W = 30 and H = 20 give {-20, 0, 0,
    // 30}.
    if (v.size() == 4) box = {static_cast<float>(-v[3]), 0, 0, static_cast<float>(v[2])};
    const std::u16string text = Utf16(w[3]);
    // Placed by the box's top-left corner, so that the box does not depend on
    // font metrics.
    TextAttributes attrs;
    InitTextAttributes(&attrs);
    attrs.vAlign = 0;
    return Place(r, NewTextObject(&pos, &box, text.c_str(), &attrs));
  }
  if (c == "raster") {
    if (!Nums(w, 1, 6, 7, &v, &r.error)) return false;
    const FloatPoint3D pos = P(v[0], v[1]);
    const FloatBounds box = {0, 0, static_cast<float>(v[3]), static_cast<float>(v[2])};
    const int type = v.size() > 6 ? int(v[6]) : kPixelTypeRGB24;
    return Place(r, NewRasterObject(&pos, &box, int32_t(v[4]), int32_t(v[5]), type, 72, 72));
  }
  if (c == "mesh") {
    if (!Nums(w, 1, 2, 2, &v, &r.error)) return false;
    const SegmentStyle style = {1, 1, kNoKey};
    return Place(r, NewMeshObject(int32_t(v[0]), int32_t(v[1]), &style));
  }
  if (c == "info") {
    GrObjectHandle o = NewInfoNodeObject();
    if (o && w.size() > 1) {
      const std::u16string text = Utf16(w[1]);
      Handle h = nullptr;
      // Two bytes for each UTF-16 unit, terminator included: "ab" takes 6 bytes.
      SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * 2), &h, text.c_str());
      OBJ_Rec<GrInfoNodeObject>(o)->text = h;
    }
    return Place(r, o);
  }
  return Modifier(r, w);
}

}  // namespace

// The procedures in force are copied before being replaced and put back by the destructor, so
// nested instances must end in reverse order.
ScriptDocProcs::ScriptDocProcs() : saved_(*OBJ_GetDocProcs()) {
  ObjDocProcs procs = {};
  // While these procedures are installed, every DocumentRecord pointer passed to this one must
  // really point to a ScriptDocument.
  procs.state = [](DocumentRecord* d) { return &reinterpret_cast<ScriptDocument*>(d)->objects; };
  // The thick and thin pens of a new document's preferences.
  procs.thickPen = [](DocumentRecord*, double) { return int32_t{1}; };
  procs.thinPen = [](DocumentRecord*, double) { return int32_t{3}; };
  OBJ_SetDocProcs(&procs);
}

ScriptDocProcs::~ScriptDocProcs() { OBJ_SetDocProcs(&saved_); }

// Stops at the first line that fails. Objects made by earlier lines stay in the document, which
// the caller must still dispose of. `error` may be null.
bool DD_RunScript(const std::string& script, DocumentRecord* doc, std::string* error) {
  ObjDocumentScope scope(doc);
  Runner r{OBJ_DocState(doc), {}, nullptr, {}};
  std::istringstream in(script);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message matches the script as an
    // editor shows it.
    ++number;
    std::vector<std::string> words;
    std::vector<bool> quoted;
    std::string msg;
    bool ok = Split(line, &words, &quoted, &msg);
    if (ok && !words.empty()) {
      ok = Command(r, words, quoted);
      msg = r.error;
    }
    if (!ok) {
      if (error) *error = "line " + std::to_string(number) + ": " + msg;
      return false;
    }
  }
  // One open entry is the last layer and needs no `end`; an empty script has none and succeeds.
  if (r.open.size() > 1) {
    if (error) *error = "line " + std::to_string(number) + ": group or callout not ended";
    return false;
  }
  return true;
}

void DD_DisposeScriptDocument(ScriptDocument* doc) {
  OBJ_DisposeList(&doc->objects.drawing);
  OBJ_DisposeList(&doc->objects.root);
  // Clears the handles just disposed of, so that none is left dangling. The ScriptDocument itself
  // isn't freed.
  doc->objects = {};
}
