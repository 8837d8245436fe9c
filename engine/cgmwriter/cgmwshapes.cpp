// cgmwshapes.cpp: the parameter shape of every element the writer emits,
// written once for both encodings (see cgmwparams.h).
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/cgmwriter/cgmwparams.h"
#include "engine/cgmwriter/cgmwriter.h"

namespace {

const char* const kOnOff[] = {"OFF", "ON"};
const char* const kVdcType[] = {"INTEGER", "REAL"};
const char* const kInheritance[] = {"STLIST", "APS"};
const char* const kColourMode[] = {"INDEXED", "DIRECT"};
const char* const kWidthMode[] = {"ABS", "SCALE", "FRACTIONAL", "MM"};
const char* const kScaleMode[] = {"ABSTRACT", "METRIC"};
const char* const kClipMode[] = {"LOCUS", "SHAPE", "LOCUSTHENSHAPE"};
const char* const kCharCoding[] = {"BASIC7BIT", "BASIC8BIT", "EXTD7BIT", "EXTD8BIT"};
// Interior style 4 is the empty interior.
const char* const kInteriorStyle[] = {"HOLLOW", "SOLID", "PAT", "HATCH", "EMPTY", "GEOPAT", "INTERP"};
const char* const kCloseType[] = {"PIE", "CHORD"};
const char* const kEdgeOut[] = {"INVIS", "VIS", "CLOSEINVIS", "CLOSEVIS"};
const char* const kHatchStyle[] = {"PARALLEL", "CROSSHATCH"};
const char* const kFinal[] = {"NOTFINAL", "FINAL"};
const char* const kCharSetType[] = {"STD94", "STD96", "STD94MULTIBYTE", "STD96MULTIBYTE", "COMPLETECODE"};
const char* const kAlignH[] = {"NORMHORIZ", "LEFT", "CTR", "RIGHT", "CONTHORIZ"};
const char* const kAlignV[] = {"NORMVERT", "TOP", "CAP", "HALF", "BASE", "BOTTOM", "CONTVERT"};
const char* const kElementSets[] = {"DRAWINGSET", "DRAWINGPLUS", "VERSION2", "EXTDPRIM",
                                    "VERSION2GKSM", "VERSION3", "VERSION4"};

template <size_t N>
constexpr int32_t Count(const char* const (&)[N]) {
  return static_cast<int32_t>(N);
}

// Runs the emits in order, stopping at the first non-zero status.
template <typename... F>
int Seq(F... steps) {
  int s = kNoErr;
  ((s == kNoErr ? (s = steps()) : 0), ...);
  return s;
}

int Points(CgmDriverContext* c, const CgmValueEmitters& e, size_t first) {
  for (size_t i = first; i < c->params.points.size(); ++i)
    if (int s = e.point(c, c->params.points[i])) return s;
  return kNoErr;
}

int Precision(CgmDriverContext* c, const CgmValueEmitters& e) {
  // Binary: the bits; clear text: the range.
  const auto& v = c->params.ints;
  if (e.binary) return e.integer(c, v.at(0));
  return Seq([&] { return e.integer(c, v.at(1)); }, [&] { return e.integer(c, v.at(2)); });
}

// Significant digits a clear-text real may need: the four decimals every
// real is written with, after the whole digits of ten times the largest
// coordinate of the drawing (a margin for what lies outside its extent:
// line widths, curves' control points), and never fewer than eight. Integer
// VDC leaves reals to factors and angles, which eight digits hold.
int32_t ClearTextRealDigits(const CgmDriverContext* c) {
  if (c->settings.vdcType != kCgmVdcReal) return 8;
  const FloatBounds& x = c->extent;
  double largest = 1;
  for (double v : {x.minX, x.minY, x.maxX, x.maxY}) largest = std::max(largest, (std::fabs(v) + 1) * c->scale);
  int32_t whole = 1;
  for (double m = 10 * largest; m >= 10 && whole < 30; m /= 10) ++whole;
  return std::max<int32_t>(8, whole + 4);
}

int RealPrecision(CgmDriverContext* c, const CgmValueEmitters& e) {
  if (e.binary) {
    const auto& v = c->params.ints;
    return Seq([&] { return e.integer(c, v.at(0)); }, [&] { return e.integer(c, v.at(1)); },
               [&] { return e.integer(c, v.at(2)); });
  }
  // Clear text declares the range of the 32-bit float and the significant
  // digits of the values. A reader that maps the declaration onto a form of
  // its own takes a range within the 32-bit integers as fixed point with as
  // many decimals as the digits leave after the range's whole digits (none
  // for a range of +-2147483647 and 4 digits: every coordinate truncated to
  // a whole unit); the float's range with enough digits keeps the four
  // decimals every coordinate of the drawing is written with.
  return Seq([&] { return CGM_PutToken(c, " -3.4028235E38"); }, [&] { return CGM_PutToken(c, " 3.4028235E38"); },
             [&] { return e.integer(c, ClearTextRealDigits(c)); });
}

int Delimiter(int cls, int id) {
  switch (cls * 100 + id) {
    case 2: case 4: case 5: case 8: case 9: case 14: case 20: case 22: case 23: case 421: return 1;
    default: return 0;
  }
}

}  // namespace

const char* CGM_KeywordOf(int cls, int id) {
  switch (cls * 100 + id) {
    case 1: return "BEGMF";
    case 2: return "ENDMF";
    case 3: return "BEGPIC";
    case 4: return "BEGPICBODY";
    case 5: return "ENDPIC";
    case 8: return "BEGFIGURE";
    case 9: return "ENDFIGURE";
    case 13: return "BEGPROTREGION";
    case 14: return "ENDPROTREGION";
    case 19: return "BEGTILEARRAY";
    case 20: return "ENDTILEARRAY";
    case 21: return "BEGAPS";
    case 22: return "BEGAPSBODY";
    case 23: return "ENDAPS";
    case 101: return "MFVERSION";
    case 102: return "MFDESC";
    case 103: return "VDCTYPE";
    case 104: return "INTEGERPREC";
    case 105: return "REALPREC";
    case 107: return "COLRPREC";
    case 108: return "COLRINDEXPREC";
    case 109: return "MAXCOLRINDEX";
    case 110: return "COLRVALUEEXT";
    case 111: return "MFELEMLIST";
    case 113: return "FONTLIST";
    case 121: return "FONTPROP";
    case 114: return "CHARSETLIST";
    case 115: return "CHARCODING";
    case 117: return "MAXVDCEXT";
    case 201: return "SCALEMODE";
    case 202: return "COLRMODE";
    case 203: return "LINEWIDTHMODE";
    case 205: return "EDGEWIDTHMODE";
    case 206: return "VDCEXT";
    case 207: return "BACKCOLR";
    case 217: return "LINEEDGETYPEDEF";
    case 218: return "HATCHSTYLEDEF";
    case 301: return "VDCINTEGERPREC";
    case 302: return "VDCREALPREC";
    case 303: return "AUXCOLR";
    case 304: return "TRANSPARENCY";
    case 305: return "CLIPRECT";
    case 306: return "CLIP";
    case 307: return "LINECLIPMODE";
    case 308: return "MARKERCLIPMODE";
    case 309: return "EDGECLIPMODE";
    case 317: return "PROTREGION";
    case 320: return "TRANSPCELLCOLR";
    case 401: return "LINE";
    case 404: return "TEXT";
    case 405: return "RESTRTEXT";
    case 406: return "APNDTEXT";
    case 407: return "POLYGON";
    case 408: return "POLYGONSET";
    case 409: return "CELLARRAY";
    case 411: return "RECT";
    case 412: return "CIRCLE";
    case 413: return "ARC3PT";
    case 415: return "ARCCTR";
    case 417: return "ELLIPSE";
    case 418: return "ELLIPARC";
    case 419: return "ELLIPARCCLOSE";
    case 421: return "CONNEDGE";
    case 426: return "POLYBEZIER";
    case 428: return "BITONALTILE";
    case 429: return "TILE";
    case 502: return "LINETYPE";
    case 534: return "COLRTABLE";
    case 503: return "LINEWIDTH";
    case 504: return "LINECOLR";
    case 510: return "TEXTFONTINDEX";
    case 512: return "CHAREXPAN";
    case 514: return "TEXTCOLR";
    case 515: return "CHARHEIGHT";
    case 516: return "CHARORI";
    case 518: return "TEXTALIGN";
    case 519: return "CHARSETINDEX";
    case 520: return "ALTCHARSETINDEX";
    case 522: return "INTSTYLE";
    case 523: return "FILLCOLR";
    case 524: return "HATCHINDEX";
    case 525: return "PATINDEX";
    case 532: return "PATTABLE";
    case 533: return "PATSIZE";
    case 527: return "EDGETYPE";
    case 528: return "EDGEWIDTH";
    case 529: return "EDGECOLR";
    case 530: return "EDGEVIS";
    case 537: return "LINECAP";
    case 538: return "LINEJOIN";
    case 544: return "EDGECAP";
    case 545: return "EDGEJOIN";
    case 542: return "RESTRTEXTTYPE";
    case 601: return "ESCAPE";
    case 901: return "APSATTR";
    default: return nullptr;
  }
}

int CGM_WriteElementShape(CgmDriverContext* c, const CgmValueEmitters& e) {
  const CgmWParams& p = c->params;
  const int cls = c->elementClass, id = c->elementId;
  auto I = [&](size_t i) { return p.ints.at(i); };
  auto R = [&](size_t i) { return p.reals.at(i); };
  auto P = [&](size_t i) { return p.points.at(i); };
  if (Delimiter(cls, id)) return kNoErr;
  switch (cls * 100 + id) {
    // BEGIN METAFILE, BEGIN PICTURE, METAFILE DESCRIPTION.
    case 1: case 3: case 102:
      return e.string(c, p.text);
    // BEGIN PROTECTION REGION; METAFILE VERSION.
    case 13: case 101:
      return e.integer(c, I(0));
    case 19:  // BEGIN TILE ARRAY
      if (e.binary)
        return Seq([&] { return e.point(c, P(0)); }, [&] { return e.integer(c, I(0)); },
                   [&] { return e.integer(c, I(1)); }, [&] { return e.integer(c, I(2)); },
                   [&] { return e.integer(c, I(3)); }, [&] { return e.integer(c, I(4)); },
                   [&] { return e.integer(c, I(5)); }, [&] { return e.real(c, R(0)); },
                   [&] { return e.real(c, R(1)); }, [&] { return e.integer(c, I(6)); },
                   [&] { return e.integer(c, I(7)); }, [&] { return e.integer(c, I(8)); },
                   [&] { return e.integer(c, I(9)); });
      // Clear text names the directions by their angles.
      return Seq([&] { return e.point(c, P(0)); }, [&] { return e.integer(c, I(0) * 90); },
                 [&] { return e.integer(c, I(1) == 0 ? 90 : 270); }, [&] { return e.integer(c, I(2)); },
                 [&] { return e.integer(c, I(3)); }, [&] { return e.integer(c, I(4)); },
                 [&] { return e.integer(c, I(5)); },
                 // The cell densities set the raster's size: four decimals
                 // would move its far edge by a fraction of a cell.
                 [&] { return CGM_PutToken(c, " " + CGM_FormatScaledReal(R(0), 9)); },
                 [&] { return CGM_PutToken(c, " " + CGM_FormatScaledReal(R(1), 9)); },
                 [&] { return e.integer(c, I(6)); },
                 [&] { return e.integer(c, I(7)); }, [&] { return e.integer(c, I(8)); },
                 [&] { return e.integer(c, I(9)); });
    case 21:  // BEGIN APPLICATION STRUCTURE: identifier, type, inheritance
      return Seq([&] { return e.string(c, p.strings.at(0)); }, [&] { return e.string(c, p.strings.at(1)); },
                 [&] { return e.enumeration(c, I(0), kInheritance, Count(kInheritance)); });
    case 901:  // APPLICATION STRUCTURE ATTRIBUTE: name, data record
      return Seq([&] { return e.string(c, p.text); }, [&] { return e.sdr(c, p.sdr); });
    case 103:  // VDC TYPE: 0 integer, 1 real
      return e.enumeration(c, I(0), kVdcType, Count(kVdcType));
    // INTEGER PRECISION, VDC INTEGER PRECISION: bits, or the range.
    case 104: case 301:
      return Precision(c, e);
    // COLOUR PRECISION, COLOUR INDEX PRECISION: bits, or the largest value.
    case 107: case 108:
      return e.integer(c, e.binary ? I(0) : I(2));
    case 105: case 302:  // REAL PRECISION, VDC REAL PRECISION
      return RealPrecision(c, e);
    case 109:  // MAXIMUM COLOUR INDEX
      return e.colourIndex(c, I(0));
    case 110:  // COLOUR VALUE EXTENT: minimum then maximum red, green, blue
      for (int k = 0; k < 6; ++k)
        if (int s = e.colourByte(c, I(k))) return s;
      return kNoErr;
    case 111: {  // METAFILE ELEMENT LIST: pairs (class, id); class -1 names a set
      const int32_t n = I(0);
      if (!e.binary) {
        const int32_t set = I(2);
        if (set < 0 || set >= Count(kElementSets)) return 1;
        return e.string(c, std::u16string(kElementSets[set], kElementSets[set] + std::char_traits<char>::length(kElementSets[set])));
      }
      if (int s = e.integer(c, n)) return s;
      for (int32_t k = 0; k < 2 * n; ++k)
        if (int s = e.integer(c, I(1 + k))) return s;
      return kNoErr;
    }
    case 113:  // FONT LIST
      for (const std::u16string& name : p.strings)
        if (int s = e.string(c, name)) return s;
      return kNoErr;
    case 121:  // FONT PROPERTIES: (indicator, priority, record) triples
      for (size_t k = 0; k < p.records.size(); ++k)
        if (int s = Seq([&] { return e.integer(c, I(2 * k)); }, [&] { return e.integer(c, I(2 * k + 1)); },
                        [&] { return e.sdr(c, p.records[k]); }))
          return s;
      return kNoErr;
    case 114:  // CHARACTER SET LIST: (type, designation tail) pairs
      for (size_t k = 0; k < p.strings.size(); ++k)
        if (int s = Seq([&] { return e.enumeration(c, I(k), kCharSetType, Count(kCharSetType)); },
                        [&] { return e.string(c, p.strings[k]); }))
          return s;
      return kNoErr;
    case 115:  // CHARACTER CODING ANNOUNCER
      return e.enumeration(c, I(0), kCharCoding, Count(kCharCoding));
    // MAXIMUM VDC EXTENT, VDC EXTENT.
    case 117: case 206:
      return Seq([&] { return e.extentPoint(c, P(0)); }, [&] { return e.extentPoint(c, P(1)); });
    case 201:  // SCALING MODE
      if (int s = e.enumeration(c, I(0), kScaleMode, Count(kScaleMode))) return s;
      // The factor scales every coordinate of integer VDC: clear text gives
      // it nine decimals after its exponent, not four.
      if (e.binary) return e.real(c, R(0));
      return CGM_PutToken(c, " " + CGM_FormatScaledReal(R(0), 9));
    case 202:
      return e.enumeration(c, I(0), kColourMode, Count(kColourMode));
    case 203: case 205:
      return e.enumeration(c, I(0), kWidthMode, Count(kWidthMode));
    case 217:  // LINE AND EDGE TYPE DEFINITION: type, cycle length, dash elements
      if (int s = Seq([&] { return e.integer(c, I(0)); }, [&] { return e.vdc(c, R(0)); })) return s;
      for (size_t k = 1; k < p.ints.size(); ++k)
        if (int s = e.integer(c, I(k))) return s;
      return kNoErr;
    case 218: {  // HATCH STYLE DEFINITION: index, style, two directions, duty cycle, n, n gaps, n line types
      const int32_t n = I(2);
      if (int s = Seq([&] { return e.integer(c, I(0)); },
                      [&] { return e.enumeration(c, I(1), kHatchStyle, Count(kHatchStyle)); }))
        return s;
      for (size_t k = 0; k < 5; ++k)
        if (int s = e.vdc(c, R(k))) return s;
      if (int s = e.integer(c, n)) return s;
      for (int32_t k = 0; k < 2 * n; ++k)
        if (int s = e.integer(c, I(3 + size_t(k)))) return s;
      return kNoErr;
    }
    case 207:  // BACKGROUND COLOUR: always white
      if (!e.binary) return CGM_PutToken(c, " 255,255,255");
      return Seq([&] { return e.colourByte(c, 255); }, [&] { return e.colourByte(c, 255); },
                 [&] { return e.colourByte(c, 255); });
    // AUXILIARY COLOUR and the colour attributes.
    case 303: case 504: case 514: case 523: case 529:
      return e.colour(c, p.colour);
    // TRANSPARENCY, CLIP INDICATOR, EDGE VISIBILITY.
    case 304: case 306: case 530:
      return e.enumeration(c, I(0) != 0 ? 1 : 0, kOnOff, Count(kOnOff));
    // CLIP RECTANGLE, RECTANGLE.
    case 305: case 411:
      return Seq([&] { return e.point(c, P(0)); }, [&] { return e.point(c, P(1)); });
    case 307: case 308: case 309:
      return e.enumeration(c, I(0), kClipMode, Count(kClipMode));
    // PROTECTION REGION INDICATOR; LINE CAP and EDGE CAP.
    case 317: case 537: case 544:
      return Seq([&] { return e.integer(c, I(0)); }, [&] { return e.integer(c, I(1)); });
    case 320:  // TRANSPARENT CELL COLOUR: white in direct colour, index 0 in indexed colour
      if (int s = e.enumeration(c, I(0) != 0 ? 1 : 0, kOnOff, Count(kOnOff))) return s;
      if (c->colourMode == 0) return e.colourIndex(c, 0);
      return Seq([&] { return e.colourByte(c, 255); }, [&] { return e.colourByte(c, 255); },
                 [&] { return e.colourByte(c, 255); });
    // POLYLINE, POLYGON, ARC 3 POINT, ELLIPSE.
    case 401: case 407: case 413: case 417:
      return Points(c, e, 0);
    case 412:  // CIRCLE
      return Seq([&] { return e.point(c, P(0)); }, [&] { return e.vdc(c, R(0)); });
    case 415:  // CIRCULAR ARC CENTRE: centre, start and end vectors, radius
      return Seq([&] { return e.point(c, P(0)); }, [&] { return e.vector(c, P(1)); },
                 [&] { return e.vector(c, P(2)); }, [&] { return e.vdc(c, R(0)); });
    case 418: case 419:  // ELLIPTICAL ARC (CLOSE): centre, two diameter ends, start and end vectors
      if (int s = Seq([&] { return e.point(c, P(0)); }, [&] { return e.point(c, P(1)); },
                      [&] { return e.point(c, P(2)); }, [&] { return e.vector(c, P(3)); },
                      [&] { return e.vector(c, P(4)); }))
        return s;
      return id == 19 ? e.enumeration(c, I(0), kCloseType, Count(kCloseType)) : kNoErr;
    case 404:  // TEXT: start, final flag, characters
      return Seq([&] { return e.point(c, P(0)); }, [&] { return e.enumeration(c, I(0), kFinal, Count(kFinal)); },
                 [&] { return e.string(c, p.text); });
    case 405:  // RESTRICTED TEXT: the box's width and height, then as TEXT
      return Seq([&] { return e.vdc(c, R(0)); }, [&] { return e.vdc(c, R(1)); }, [&] { return e.point(c, P(0)); },
                 [&] { return e.enumeration(c, I(0), kFinal, Count(kFinal)); }, [&] { return e.string(c, p.text); });
    case 406:  // APPEND TEXT
      return Seq([&] { return e.enumeration(c, I(0), kFinal, Count(kFinal)); }, [&] { return e.string(c, p.text); });
    case 408:  // POLYGON SET: (point, edge flag) pairs
      for (size_t k = 0; k < p.points.size(); ++k)
        if (int s = Seq([&] { return e.point(c, P(k)); },
                        [&] { return e.enumeration(c, I(k), kEdgeOut, Count(kEdgeOut)); }))
          return s;
      return kNoErr;
    case 426:  // POLYBEZIER: continuity indicator, points
      if (int s = e.integer(c, I(0))) return s;
      return Points(c, e, 0);
    // LINE TYPE, CHARACTER SET INDEX, ALTERNATE CHARACTER SET INDEX, EDGE TYPE, the joins.
    case 502: case 510: case 519: case 520: case 527: case 538: case 542: case 545:
      return e.integer(c, I(0));
    case 512:  // CHARACTER EXPANSION FACTOR
      return e.real(c, R(0));
    case 515:  // CHARACTER HEIGHT
      return e.vdc(c, R(0));
    case 516:  // CHARACTER ORIENTATION: up x, up y, base x, base y
      return Seq([&] { return e.vdc(c, R(0)); }, [&] { return e.vdc(c, R(1)); }, [&] { return e.vdc(c, R(2)); },
                 [&] { return e.vdc(c, R(3)); });
    case 518:  // TEXT ALIGNMENT
      return Seq([&] { return e.enumeration(c, I(0), kAlignH, Count(kAlignH)); },
                 [&] { return e.enumeration(c, I(1), kAlignV, Count(kAlignV)); }, [&] { return e.real(c, R(0)); },
                 [&] { return e.real(c, R(1)); });
    case 534:  // COLOUR TABLE: the starting index, then the context's whole colour list
      if (int s = e.colourIndex(c, I(0))) return s;
      for (uint8_t v : c->colourList)
        if (int s = e.colourByte(c, v)) return s;
      return kNoErr;
    case 524:  // HATCH INDEX
    case 525:  // PATTERN INDEX
      return e.integer(c, I(0));
    case 532: {  // PATTERN TABLE: index, nx, ny, local colour precision (0: the metafile's), cells
      if (int s = Seq([&] { return e.integer(c, I(0)); }, [&] { return e.integer(c, I(1)); },
                      [&] { return e.integer(c, I(2)); }, [&] { return e.integer(c, 0); }))
        return s;
      for (const ColorSpec& cell : c->patternCells)
        if (int s = e.colour(c, cell)) return s;
      return kNoErr;
    }
    case 533:  // PATTERN SIZE: the height vector, then the width vector
      return Seq([&] { return e.vdc(c, R(0)); }, [&] { return e.vdc(c, R(1)); }, [&] { return e.vdc(c, R(2)); },
                 [&] { return e.vdc(c, R(3)); });
    case 522:
      return e.enumeration(c, I(0), kInteriorStyle, Count(kInteriorStyle));
    case 503: case 528:  // LINE WIDTH, EDGE WIDTH
      return e.width(c, R(0));
    case 601:  // ESCAPE: identifier and a data record of one integer (type 6, count 1)
      if (e.binary)
        // The record is a short string: its length byte, then three integers.
        return Seq([&] { return e.integer(c, I(0)); }, [&] { return e.colourByte(c, 6); },
                   [&] { return e.integer(c, 6); }, [&] { return e.integer(c, 1); },
                   [&] { return e.integer(c, I(1)); });
      return Seq([&] { return e.integer(c, I(0)); }, [&] { return CGM_PutToken(c, " \""); },
                 [&] { return e.integer(c, 6); }, [&] { return e.integer(c, 1); },
                 [&] { return e.integer(c, I(1)); }, [&] { return CGM_PutToken(c, " \""); });
    default:
      return kCgmNoEncoding;
  }
}
