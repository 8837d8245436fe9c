// grdump.cpp: the canonical text dump of object trees and documents.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grinternal.h"

namespace {

// The spelling of each name is part of the dump that expected texts are compared with, so renaming
// one changes every dump that holds such an object. A type without a case prints as "unknown" and
// the dump goes on.
const char* TypeName(int type) {
  switch (type) {
    case GROBJ_POLYLINE: return "polyline";
    case GROBJ_RECTANGLE: return "rectangle";
    case GROBJ_POLYGON: return "polygon";
    case GROBJ_LINE: return "line";
    case GROBJ_ELLIPSE: return "ellipse";
    case GROBJ_THREAD: return "thread";
    case GROBJ_HALFTHREAD: return "halfthread";
    case GROBJ_BEZIER: return "bezier";
    case GROBJ_MESH: return "mesh";
    case GROBJ_TEXT: return "text";
    case GROBJ_PLACEDFILE: return "placedfile";
    case GROBJ_RASTER: return "raster";
    case GROBJ_GROUP: return "group";
    case GROBJ_LAYER: return "layer";
    case GROBJ_CALLOUT: return "callout";
    case GROBJ_INFONODE: return "infonode";
    case GROBJ_3DGROUP: return "3dgroup";
    default: return "unknown";
  }
}

// UTF-16 to UTF-8 inside double quotes; quotes, backslashes and control
// characters escaped so that one object stays one line.
std::string Quote(const char16_t* s, int32_t n) {
  // Reading ends at n units or at the first zero unit, whichever comes first, so callers may pass
  // the capacity of a buffer as n.
  std::string out = "\"";
  for (int32_t i = 0; i < n && s[i]; ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one is joined to one code point and uses up both units:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. The check
    // of i + 1 against n keeps the look ahead inside the text.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

// Emptiness is tested first, so that the limits of an empty box never reach the text.
std::string Box(const FloatBounds3D& b) {
  if (OBJ_BoundsEmpty(&b)) return "empty";
  return ObjDumpNumber(b.minX) + "," + ObjDumpNumber(b.minY) + "," + ObjDumpNumber(b.minZ) + ".." +
         ObjDumpNumber(b.maxX) + "," + ObjDumpNumber(b.maxY) + "," + ObjDumpNumber(b.maxZ);
}

std::string Style(const SegmentStyle& s) {
  return std::to_string(s.pen) + "/" + std::to_string(s.lineStyle) + "/" + std::to_string(s.shadow);
}

// The style of every point record, runs folded as style*count.
std::string Keys(GrObjectHandle obj) {
  // A mesh has one style for the whole object and is answered before the point records are
  // counted.
  const int type = OBJ_Type(obj);
  if (type == GROBJ_MESH) return Style(OBJ_Rec<GrMeshObject>(obj)->style);
  const int32_t n = OBJ_PointCount(obj);
  // A path without points prints "-", so that the keys field is never blank.
  if (n == 0) return "-";
  std::string out;
  auto styleAt = [&](int32_t i) { return Style(OBJ_SegStyle(obj, i)); };
  for (int32_t i = 0; i < n;) {
    // Runs are found by comparing the printed styles, which hold all three keys. Styles 1/1/0,
    // 1/1/0, 2/1/0 give "1/1/0*2,2/1/0"; a style that comes back after another one starts a new
    // run.
    const std::string s = styleAt(i);
    int32_t j = i + 1;
    while (j < n && styleAt(j) == s) ++j;
    if (!out.empty()) out += ",";
    out += s;
    if (j - i > 1) out += "*" + std::to_string(j - i);
    i = j;
  }
  return out;
}

std::string Color(const ColorSpec& c) {
  std::string v;
  if (c.reference == kColorRefCMYK) {
    v = "cmyk(" + ObjDumpNumber(c.values[0]) + "," + ObjDumpNumber(c.values[1]) + "," +
        ObjDumpNumber(c.values[2]) + "," + ObjDumpNumber(c.values[3]) + ")";
  } else if (c.reference == kColorRefRGB) {
    v = "rgb(" + ObjDumpNumber(c.values[0]) + "," + ObjDumpNumber(c.values[1]) + "," +
        ObjDumpNumber(c.values[2]) + ")";
  } else {
    v = std::to_string(c.reference);
  }
  return v + "@" + ObjDumpNumber(c.tint);
}

// None and solid return at once, while the three keyed kinds fall out of the switch to share the
// tail that adds the key. A hatching with key 7 and a definition of its own gives "hatch:7+def". A
// kind without a case shows its number.
std::string Fill(const FillSpec& f) {
  std::string out;
  switch (f.kind) {
    case kFillNone: return "none";
    case kFillSolid: return "solid(" + Color(f.color) + ")";
    case kFillHatching: out = "hatch:"; break;
    case kFillPattern: out = "pattern:"; break;
    case kFillKeyed4: out = "keyed:"; break;
    default: return "kind" + std::to_string(f.kind);
  }
  out += std::to_string(f.key);
  if (f.definition) out += "+def";
  return out;
}

// Each branch starts its text with a blank, because the result is appended straight to the
// object's line. Types without details return an empty string.
std::string Details(GrObjectHandle obj) {
  std::string out;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE:
    case GROBJ_BEZIER:
      out = " n=" + std::to_string(OBJ_PointCount(obj));
      break;
    case GROBJ_ELLIPSE:
    case GROBJ_THREAD:
    case GROBJ_HALFTHREAD: {
      auto* e = OBJ_Rec<GrEllipseObject>(obj);
      out = " r=" + ObjDumpNumber(e->radius) + " tilt=" + ObjDumpNumber(e->tilt) +
            " rot=" + ObjDumpNumber(e->rotation) + " arcs=";
      // There is one start-end pair per point record, in record order.
      for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
        if (i) out += ",";
        const ArcAngles a = OBJ_ArcAnglesAt(obj, i);
        out += ObjDumpNumber(a.startAngle) + "-" + ObjDumpNumber(a.endAngle);
      }
      break;
    }
    case GROBJ_TEXT: {
      Handle text = nullptr;
      int32_t len = -1;
      // The text field is written only when the text call reports 0. Quote copies the characters
      // before the handle is disposed of below.
      if (TEHandle te = OBJ_Rec<GrTextObject>(obj)->text; te && TE_GetText(te, &text, &len) == 0) {
        out = " text=" + Quote(static_cast<const char16_t*>(SL_HandleData(text)), len);
      }
      SL_DisposeHandle(text);
      break;
    }
    case GROBJ_RASTER: {
      // The size is worked out from the edges of the bounds, which need not start at 0: left 10
      // and right 110 print as a width of 100.
      const PixMapRecord* pm = PM_Record(OBJ_Rec<GrRasterObject>(obj)->pixmap);
      out = pm ? " pixels=" + std::to_string(pm->bounds.right - pm->bounds.left) + "x" +
                     std::to_string(pm->bounds.bottom - pm->bounds.top) + "/" +
                     std::to_string(pm->pixelType)
               : " pixels=none";
      break;
    }
    case GROBJ_LAYER: {
      auto* l = OBJ_Rec<GrLayerObject>(obj);
      // The five flags have fixed places, with "-" for one that is off: a visible, printable and
      // active layer prints "v-p-a".
      out = " name=" + Quote(l->name, kLayerNameChars) + " kind=" + std::to_string(l->kind) +
            " flags=" + (l->visible ? "v" : "-") + (l->locked ? "l" : "-") +
            (l->printable ? "p" : "-") + (l->exportable ? "e" : "-") + (l->active ? "a" : "-");
      break;
    }
    case GROBJ_GROUP:
    case GROBJ_3DGROUP:
      out = " flags=" + std::to_string(OBJ_Rec<GrGroupObject>(obj)->containerFlags);
      break;
    case GROBJ_CALLOUT:
      out = " style=" + std::to_string(OBJ_Rec<GrCalloutObject>(obj)->styleKey);
      break;
    case GROBJ_INFONODE:
      // Handle sizes are in bytes and the text is UTF-16, so the size is halved. Fewer than 2
      // bytes hold no character and give no field.
      if (Handle t = OBJ_Rec<GrInfoNodeObject>(obj)->text; t && SL_GetHandleSize(t) >= 2)
        out = " text=" + Quote(static_cast<const char16_t*>(SL_HandleData(t)), SL_GetHandleSize(t) / 2);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

std::string ObjDumpNumber(double v) {
  // NaN is the one value that differs from itself, which tells it from the infinities.
  if (!std::isfinite(v)) return v != v ? "nan" : (v > 0 ? "inf" : "-inf");
  // From 1e15 up the number is written with an exponent and keeps its four decimals: 1e15 gives
  // "1.0000e+15". This also bounds the length of the fixed form below, which fits its buffer
  // easily.
  if (std::fabs(v) >= 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, 4);
    return std::string(buf, r.ptr);
  }
  char buf[64];
  // The fixed form always has a point and four decimals, so dropping zeros stops at the point and
  // cannot eat digits before it: 100 goes from "100.0000" over "100." to "100", and 1.23456
  // becomes "1.2346".
  auto r = std::to_chars(buf, buf + sizeof(buf), std::round(v * 10000.0) / 10000.0,
                         std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // Tiny negative values round to minus zero: -0.00001 would print as "-0" and differ from a plain
  // 0.
  if (s == "-0") s = "0";
  return s;
}

// A null object gives an empty string without a line end. Children are left to ObjDumpTree.
std::string ObjDumpObject(GrObjectHandle obj, int depth) {
  if (!obj) return {};
  GrObjectHeader* h = OBJ_Header(obj);
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += TypeName(h->type);
  line += " id=" + std::to_string(h->id);
  line += h->state == kObjDeleted ? " state=deleted" : " state=live";
  // Selection, lock and sub-object fields appear only when they are set, which keeps the lines of
  // plain objects short.
  if (const int32_t sel = OBJ_Selection(obj)) line += " sel=" + std::to_string(sel);
  if (h->editLock) line += " lock=" + std::to_string(h->editLock);
  if (h->subObjects) line += " sub";
  line += " box=" + Box(OBJ_HeaderBounds(h));
  // Callouts are kept out because their pens and fill sit in fields of their own record, not in
  // the point styles and fill printed here.
  if (OBJ_HasDrawHeader(h->type) && h->type != GROBJ_CALLOUT) {
    line += " keys=" + Keys(obj);
    line += " fill=" + Fill(*OBJ_Fill(obj));
  }
  // The buffer is not initialised; it is read only after the hook has reported that it wrote a
  // name.
  char16_t name[256];
  if (OBJ_Info(obj) && OBJ_GetHooks()->infoName(obj, name, 256))
    line += " info=" + Quote(name, 256);
  line += Details(obj);
  return line + "\n";
}

// Deleted objects are printed too, marked by their state, and so are their children. A null first
// gives an empty string, which ends the recursion.
std::string ObjDumpTree(GrObjectHandle first, int depth) {
  std::string out;
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    out += ObjDumpObject(p, depth);
    out += ObjDumpTree(OBJ_FirstChild(p), depth + 1);
  }
  return out;
}


std::string ObjDumpDocument(DocumentRecord* doc, std::span<const ObjDumpSection> sections) {
  std::string out = "[objects]\n";
  out += ObjDumpTree(OBJ_DocTopLevel(OBJ_DocState(doc)));
  for (const ObjDumpSection& s : sections) {
    // Nothing is added after a section's text, so a proc must end its own last line or the next
    // heading would run on from it.
    out += std::string("[") + s.name + "]\n";
    s.proc(doc, &out);
  }
  return out;
}
