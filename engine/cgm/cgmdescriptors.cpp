// cgmdescriptors.cpp: metafile and picture descriptors, control elements and
// the reader-state side of the delimiters.
//
// Descriptors set the precision state that the decoder reads with, recognise
// the writer of the metafile by its description, and fix the document scale
// (VDC to millimetres). Inside METAFILE DEFAULTS REPLACEMENT (state 8) they
// also set the defaults that every BEGIN PICTURE restores.
#include <cmath>
#include <string>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgminterp.h"

namespace {

const CgmParameterBlock& P(const CgmReaderRecord* rec) { return rec->params; }

// Handlers for state held in both current and defaults test this after writing current. Between
// BeginDefaults and EndDefaults the value goes to defaults too, so it survives the copy that
// BeginPicture makes; outside, it lasts until the next picture begins.
bool InDefaults(const CgmReaderRecord* rec) { return rec->state == kCgmStateDefaults; }

bool Contains(const std::u16string& text, const char16_t* what) {
  return text.find(what) != std::u16string::npos;
}

bool ValidPrecision(int32_t v) { return v == 8 || v == 16 || v == 24 || v == 32; }

// ---- delimiters: the state word and the defaults -----------------------------------

int BeginMetafile(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStateMetafile;
  int32_t designation = 0;
  // The designation is optional: if it can't be read, both codings stay as they were and the
  // metafile still opens. A letter other than 'I' or 'L' also changes nothing.
  if (CgmParamInt(P(rec), 1, &designation) == kNoErr) {
    if (designation == 'I') rec->stringCoding = rec->textStringCoding = kCgmCodingUtf8;
    if (designation == 'L') rec->stringCoding = rec->textStringCoding = kCgmCodingUtf16;
  }
  return kNoErr;
}

int EndMetafile(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStateStart;
  return kNoErr;
}

// Recomputes the document scale from the scaling mode in force.
void ApplyScaleOfMode(CgmReaderRecord* rec) {
  // Mode 1 is metric: a factor of 0.5 with a user scale of 2 gives a document scale of 1. Any
  // other mode is left to ComputeAbstractScale, which fits the VDC extent to the drawing area.
  if (rec->current.scalingMode == 1)
    rec->docScale = rec->current.metricFactor * rec->options.userScale;
  else
    ComputeAbstractScale(rec);
}

int BeginPicture(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStatePicture;
  // This drops whatever the previous picture changed in current. It has to come before
  // ApplyScaleOfMode, which reads the scaling mode, metric factor and extent from current.
  rec->current = rec->defaults;
  // The colour table is kept in attrs, outside current, so its entries need their own reset, value
  // and key together.
  for (CgmColourTableEntry& e : rec->attrs.colourTable) {
    e.current = e.defaults;
    e.key = e.defaultKey;
  }
  std::u16string_view name;
  // A name that can't be read leaves the previous picture's name in place; the picture is still
  // counted and begun.
  if (CgmParamText(P(rec), 0, &name) == kNoErr) rec->currentPicture.assign(name);
  rec->pictureCounter++;
  ApplyScaleOfMode(rec);
  return kNoErr;
}

int BeginPictureBody(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStatePictureBody;
  return kNoErr;
}

int EndPicture(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStateEndPicture;
  return kNoErr;
}

// ---- metafile descriptor ---------------------------------------------------------------

int MetafileVersion(CgmReaderRecord* rec, int, int) {
  int32_t v = 1;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // Versions outside 1 to 4 are taken as 1 rather than refused, so a value of 7 is stored as 1.
  // ApplyMetafileDescription later compares this number.
  rec->metafileVersion = static_cast<int16_t>(v >= 1 && v <= 4 ? v : 1);
  CgmDocSetMetafileVersion(rec, rec->metafileVersion);
  return kNoErr;
}

int MetafileDescription(CgmReaderRecord* rec, int, int) {
  std::u16string_view text;
  int s = CgmParamText(P(rec), 0, &text);
  if (s != kNoErr) return s;
  return ApplyMetafileDescription(rec, text);
}

int VdcType(CgmReaderRecord* rec, int, int) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  if (v != 0 && v != 1) return kErrBadFile;
  // The stored type is the file's value plus one: 1 for integer VDCs, 2 for real ones. ScalingMode
  // tests these shifted values.
  rec->vdcType = static_cast<int16_t>(v + 1);
  double* e = rec->current.vdcExtent;
  e[0] = e[1] = 0;
  // Choosing a type also resets the extent, to 0..32767 for integers or 0..1 for reals, so an
  // extent set earlier is lost and a VDC extent element has to follow this one to count.
  e[2] = e[3] = v == 1 ? 1.0 : 32767.0;
  // The metafile state counts here as well as the defaults state. Without it, a type given in the
  // plain metafile descriptor would have its extent overwritten by the old default at the next
  // BeginPicture.
  if (InDefaults(rec) || rec->state == kCgmStateMetafile)
    for (int k = 0; k < 4; k++) rec->defaults.vdcExtent[k] = e[k];
  return kNoErr;
}

int Precision(CgmReaderRecord* rec, int, int id) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // Clear text gives a minimum and a maximum: its integers are read as
  // text, so only the colour limits (a largest value) are kept.
  if (rec->encoding != kCgmEncodingBinary && id != 7 && id != 8) return kNoErr;
  // One handler serves five element ids; 16, the one not named here, falls through to the name
  // precision. In clear text just ids 7 and 8 get this far, and their value is a limit such as
  // 255, which is why the width check below applies to binary alone.
  int32_t* target = id == 4 ? &rec->integerPrecision
                  : id == 6 ? &rec->indexPrecision
                  : id == 7 ? &rec->colourPrecision
                  : id == 8 ? &rec->colourIndexPrecision
                            : &rec->namePrecision;
  *target = v;  // kept even when unreadable, as the next element will show
  if (rec->encoding == kCgmEncodingBinary && !ValidPrecision(v)) return kErrBadFile;
  return kNoErr;
}

int RealPrecision(CgmReaderRecord* rec, int cls, int) {
  // Clear-text reals do not depend on a precision.
  if (rec->encoding != kCgmEncodingBinary) return kNoErr;
  int32_t form = 0, whole = 0, fraction = 0;
  int s = CgmParamInt(P(rec), 0, &form);
  if (s == kNoErr) s = CgmParamInt(P(rec), 1, &whole);
  if (s == kNoErr) s = CgmParamInt(P(rec), 2, &fraction);
  if (s != kNoErr) return s;
  // All three parameters are read before anything is stored, so a failed read leaves the old
  // precision whole.
  CgmRealPrecision p = {static_cast<int16_t>(form), static_cast<int16_t>(whole),
                        static_cast<int16_t>(fraction)};
  // The handler is registered under two classes. Class 1 sets the precision for ordinary reals,
  // one value for the whole metafile; class 3 sets the one for VDC reals, which is part of current
  // and so returns to its default with each picture.
  if (cls == 1) {
    rec->realPrecision = p;
  } else {
    rec->current.vdcReal = p;
    if (InDefaults(rec)) rec->defaults.vdcReal = p;
  }
  return kNoErr;
}

int MaxColourIndex(CgmReaderRecord* rec, int, int) {
  return CgmParamInt(P(rec), 0, &rec->maxColourIndex);
}

int CodingAnnouncer(CgmReaderRecord* rec, int, int) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s == kNoErr) rec->characterCodingAnnouncer = static_cast<int16_t>(v);
  return s;
}

int ColourValueExtent(CgmReaderRecord* rec, int, int) {
  // The component count comes from the colour model, so a ColourModel element has to be applied
  // before this one if the model changes. Models other than 1 and 4 have no count here and are an
  // error.
  int n = rec->colourModel == 1 ? 3 : rec->colourModel == 4 ? 4 : 0;
  if (n == 0) return kErrBadFile;
  std::span<const int32_t> v;
  int s = CgmParamInts(P(rec), 0, &v);
  if (s != kNoErr) return s;
  if (static_cast<int>(v.size()) < 2 * n) return kErrCgmParamsExhausted;
  // The list holds all minima first, then all maxima. For three components, 0 0 0 255 255 255 puts
  // v[0] to v[2] in the minima and v[3] to v[5] in the maxima.
  for (int k = 0; k < n; k++) {
    rec->colourExtentMin[k] = v[k];
    rec->colourExtentMax[k] = v[n + k];
  }
  return kNoErr;
}

int FontList(CgmReaderRecord* rec, int, int) {
  int32_t count = 0;
  int s = CgmParamInt(P(rec), 0, &count);
  if (s != kNoErr) return s;
  // An empty list is accepted and leaves the fonts already held unchanged.
  if (count <= 0) return kNoErr;
  rec->fonts.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; k++) {
    std::u16string_view name;
    s = CgmParamText(P(rec), 1 + k, &name);
    if (s != kNoErr) return s;
    ResolveCgmFontName(std::u16string(name), &rec->fonts[k]);
  }
  return kNoErr;
}

int CharacterSetList(CgmReaderRecord* rec, int, int) {
  int32_t count = 0;
  int s = CgmParamInt(P(rec), 0, &count);
  if (s != kNoErr) return s;
  rec->characterSets.clear();
  for (int32_t k = 0; k < count; k++) {
    int32_t type = 0;
    std::u16string_view d;
    // After the count, parameters come in pairs of type and designation: set 0 uses parameters 1
    // and 2, set 1 uses 3 and 4.
    s = CgmParamInt(P(rec), 1 + 2 * k, &type);
    if (s == kNoErr) s = CgmParamText(P(rec), 2 + 2 * k, &d);
    if (s != kNoErr) return s;
    rec->characterSets.push_back({static_cast<int16_t>(type), std::u16string(d)});
  }
  // A new list makes earlier selections meaningless, so both indices go back to 1.
  rec->characterSetIndex = rec->alternateCharacterSetIndex = 1;
  return kNoErr;
}

int MaxVdcExtent(CgmReaderRecord* rec, int, int) {
  FloatPoint a, b;
  int s = CgmParamPoint(P(rec), 0, &a);
  if (s == kNoErr) s = CgmParamPoint(P(rec), 1, &b);
  if (s != kNoErr) return s;
  // Dividing by the document scale takes it back out of the points, so the extent is kept in plain
  // VDC units: a coordinate of 50 at scale 0.5 is stored as 100. A scale of 0 is replaced by 1 to
  // avoid dividing by zero.
  double k = rec->docScale != 0 ? rec->docScale : 1.0;
  rec->maxVdcExtent[0] = a.x / k;
  rec->maxVdcExtent[1] = a.y / k;
  rec->maxVdcExtent[2] = b.x / k;
  rec->maxVdcExtent[3] = b.y / k;
  rec->hasMaxVdcExtent = true;
  return kNoErr;
}

int ColourModel(CgmReaderRecord* rec, int, int) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // These are the two models for which ColourValueExtent knows a component count.
  if (v != 1 && v != 4) return kErrBadFile;
  rec->colourModel = static_cast<int16_t>(v);
  return kNoErr;
}

int BeginDefaults(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStateDefaults;
  return kNoErr;
}

int EndDefaults(CgmReaderRecord* rec, int, int) {
  rec->state = kCgmStateMetafile;
  return kNoErr;
}

// ---- picture descriptor ------------------------------------------------------------------

int ScalingMode(CgmReaderRecord* rec, int, int) {
  int32_t mode = 0;
  double factor = 1.0;
  int s = CgmParamInt(P(rec), 0, &mode);
  if (s == kNoErr) s = CgmParamReal(P(rec), 1, &factor);
  if (s != kNoErr) return s;
  // For files from the recognised writers, abstract mode can still mean metric. With real VDCs
  // that needs a factor within 0.0001 of 1; with integer VDCs any factor above 1e-10 will do, so
  // mode 0 with factor 0.01 becomes metric at 0.01. This relies on the description and the VDC
  // type having been handled earlier.
  if (rec->ownWriter && mode == 0) {
    if ((rec->vdcType == 2 && std::fabs(factor - 1.0) < 0.0001) ||
        (rec->vdcType == 1 && factor > 1e-10))
      mode = 1;
  }
  if (mode != 0 && mode != 1) return kErrBadFile;
  double used = 1.0;
  // The metric factor is kept above zero, since it multiplies into the document scale that other
  // handlers divide by. A tiny positive factor such as 1e-12 becomes 0.01; zero or a negative one
  // becomes 1. Abstract mode stores 1.
  if (mode == 1) used = factor > 1e-10 ? factor : (factor > 0 ? 0.01 : 1.0);
  rec->current.scalingMode = static_cast<int16_t>(mode);
  rec->current.metricFactor = used;
  if (InDefaults(rec)) {
    rec->defaults.scalingMode = rec->current.scalingMode;
    rec->defaults.metricFactor = used;
  }
  // The scale is worked out from current, so this has to follow the assignments above.
  ApplyScaleOfMode(rec);
  return kNoErr;
}

int SpecificationMode(CgmReaderRecord* rec, int, int id) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // A pointer to member picks the field once, so the same choice serves both current and defaults
  // below. Id 16 takes the last branch.
  int16_t CgmPictureDefaults::*field =
      id == 2 ? &CgmPictureDefaults::colourSelection
    : id == 3 ? &CgmPictureDefaults::lineWidthMode
    : id == 4 ? &CgmPictureDefaults::markerSizeMode
    : id == 5 ? &CgmPictureDefaults::edgeWidthMode
              : &CgmPictureDefaults::interiorStyleMode;
  if (id == 2 && v != 0 && v != 1) return kErrBadFile;
  rec->current.*field = static_cast<int16_t>(v);
  if (InDefaults(rec)) rec->defaults.*field = static_cast<int16_t>(v);
  return kNoErr;
}

int VdcExtent(CgmReaderRecord* rec, int, int) {
  FloatPoint a, b;
  int s = CgmParamPoint(P(rec), 0, &a);
  if (s == kNoErr) s = CgmParamPoint(P(rec), 1, &b);
  if (s != kNoErr) return s;
  // Both corners must be divided by the scale they were read with, so this happens before the
  // recomputation below changes docScale.
  double k = rec->docScale != 0 ? rec->docScale : 1.0;
  double e[4] = {a.x / k, a.y / k, b.x / k, b.y / k};
  for (int i = 0; i < 4; i++) {
    rec->current.vdcExtent[i] = e[i];
    if (InDefaults(rec)) rec->defaults.vdcExtent[i] = e[i];
  }
  // The abstract scale depends on the extent and has to follow it; a metric scale does not, and
  // stays.
  if (rec->current.scalingMode == 0) ComputeAbstractScale(rec);
  return kNoErr;
}

int DeviceViewport(CgmReaderRecord* rec, int, int) {
  for (int k = 0; k < 4; k++) {
    int s = CgmParamReal(P(rec), k, &rec->deviceViewport[k]);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int DeviceViewportMode(CgmReaderRecord* rec, int, int) {
  int32_t mode = 0;
  double factor = 1.0;
  int s = CgmParamInt(P(rec), 0, &mode);
  if (s == kNoErr) s = CgmParamReal(P(rec), 1, &factor);
  if (s != kNoErr) return s;
  if (mode < 0 || mode > 2) return kErrBadFile;
  rec->deviceViewportMode = static_cast<int16_t>(mode);
  // This has an effect just when the picture's scaling mode is abstract, as ComputeAbstractScale
  // returns at once otherwise. Mode 1 overrides the document scale directly without changing
  // current.scalingMode, so the next BeginPicture works the scale out afresh. Mode 2 leaves the
  // scale alone.
  if (mode == 0) ComputeAbstractScale(rec);
  if (mode == 1) rec->docScale = factor * rec->options.userScale;
  return kNoErr;
}

// ---- control elements ------------------------------------------------------------------------

int VdcIntegerPrecision(CgmReaderRecord* rec, int, int) {
  if (rec->encoding != kCgmEncodingBinary) return kNoErr;
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // The value is stored before it is checked, so an unsupported width is kept even though the
  // element reports an error. Unlike the other integer precisions, 8 bits is refused here.
  rec->current.vdcIntegerPrecision = v;
  if (InDefaults(rec)) rec->defaults.vdcIntegerPrecision = v;
  if (rec->encoding == kCgmEncodingBinary && v != 16 && v != 24 && v != 32) return kErrBadFile;
  return kNoErr;
}

int ClipRectangle(CgmReaderRecord* rec, int, int) {
  FloatPoint a, b;
  int s = CgmParamPoint(P(rec), 0, &a);
  if (s == kNoErr) s = CgmParamPoint(P(rec), 1, &b);
  if (s != kNoErr) return s;
  double* r = rec->attrs.clipRect;
  // The corners may come in any order, so they are sorted into minimum and maximum: (10, 20) and
  // (0, 5) give 0, 5, 10, 20. The document scale is not divided out here, unlike in VdcExtent.
  r[0] = std::fmin(a.x, b.x);
  r[1] = std::fmin(a.y, b.y);
  r[2] = std::fmax(a.x, b.x);
  r[3] = std::fmax(a.y, b.y);
  rec->attrs.hasClipRect = true;
  return kNoErr;
}

int ClipIndicator(CgmReaderRecord* rec, int, int) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s == kNoErr) rec->attrs.clipIndicator = static_cast<int16_t>(v);
  return s;
}

int ClippingMode(CgmReaderRecord* rec, int, int id) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  int16_t* target = id == 7 ? &rec->attrs.lineClipMode
                  : id == 8 ? &rec->attrs.markerClipMode
                            : &rec->attrs.edgeClipMode;
  *target = static_cast<int16_t>(v);
  return kNoErr;
}

int TextPathMode(CgmReaderRecord* rec, int, int) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  // Values outside 0 to 2 fall back to 0 and are not reported as errors.
  if (s == kNoErr) rec->attrs.textPathMode = static_cast<int16_t>(v >= 0 && v <= 2 ? v : 0);
  return s;
}

int AuxiliaryColour(CgmReaderRecord* rec, int, int) {
  return CgmParamColour(P(rec), 0, &rec->attrs.auxiliary);
}

int Transparency(CgmReaderRecord* rec, int, int) {
  return CgmParamInt(P(rec), 0, &rec->attrs.transparency);
}

int TransparentCellColour(CgmReaderRecord* rec, int, int) {
  int32_t on = 0;
  CgmColour c;
  int s = CgmParamInt(P(rec), 0, &on);
  if (s == kNoErr) s = CgmParamColour(P(rec), 1, &c);
  if (s != kNoErr) return s;
  // Both parameters have been read by now, so the switch and its colour change together or not at
  // all. The colour is kept whole and also as its index.
  rec->transparentCellOn = static_cast<int16_t>(on);
  rec->transparentCellDirect = c;
  rec->transparentCellColour = c.index;
  return kNoErr;
}

}  // namespace

// ---- writer detection ----------------------------------------------------------------------

int ApplyMetafileDescription(CgmReaderRecord* rec, std::u16string_view textView) {
  // Just the first 255 UTF-16 units are kept, and the searches below see no more than that: a
  // signature further on is not recognised.
  std::u16string text(textView.substr(0, 255));
  rec->description = text;
  static const char16_t* const kOwn[] = {u"QorDraw", u"K E S T R", u"QorDraw Converter",
                                         u"Tarnwick QorView", u"QorConvert"};
  // A match sets the flag, but nothing here clears it, so a later description without a signature
  // leaves the writer recognised.
  for (const char16_t* sig : kOwn)
    if (Contains(text, sig)) rec->ownWriter = 1;
  if (rec->ownWriter) {
    size_t at = text.find(u"CGM Filter ");
    if (at != std::u16string::npos) {
      // The number after it, with '.' as the decimal point whatever the
      // user's setting.
      std::string digits;
      // The prefix is 11 characters long. Digits and one point are collected, and a second point
      // ends the number, so "8.5.1" yields "8.5".
      for (size_t k = at + 11; k < text.size(); k++) {
        char16_t c = text[k];
        if ((c >= u'0' && c <= u'9') || (c == u'.' && digits.find('.') == std::string::npos))
          digits.push_back(static_cast<char>(c));
        else
          break;
      }
      if (!digits.empty() && digits != ".") {
        double v = std::strtod(digits.c_str(), nullptr);
        // The version is held in hundredths, so 1.4 becomes 140. Rounding matters because 1.15 *
        // 100 falls just below 115 in binary. The 2e7 limit keeps the product under 2e9, which
        // fits in 32 bits.
        if (std::isfinite(v) && v < 2e7) rec->converterVersion = static_cast<int32_t>(std::lround(v * 100));
      }
    }
  }
  // This reads the metafile version, so the version element has to be handled before the
  // description for it to count. With the range MetafileVersion stores, the test means version 4.
  if (rec->converterVersion >= 140 && rec->metafileVersion > 3) {
    rec->options.elementSwitches &= ~(1u << 28);
    rec->pictureLayers = 0;
  }
  if (rec->ownWriter && rec->pictureLayers && Contains(text, u"ATA GRAPHICS.GREXCHANGE"))
    rec->pictureLayers = 0;
  if (Contains(text, u"InterCAP CGM version")) rec->interCap = 1;
  CgmDocSetMetafileDescription(rec, text);
  return kNoErr;
}

void ComputeAbstractScale(CgmReaderRecord* rec) {
  // In metric mode the scale is left untouched, so callers need not check the mode first.
  if (rec->current.scalingMode != 0) return;
  const double* e = rec->current.vdcExtent;
  // The extent may run from high to low, hence the absolute value. The floor of 1 prevents
  // division by zero for an empty extent; it also means real extents narrower than 1 are treated
  // as 1 wide.
  double w = std::fmax(std::fabs(e[2] - e[0]), 1.0);
  double h = std::fmax(std::fabs(e[3] - e[1]), 1.0);
  double areaW = 0, areaH = 0;
  if (!CgmDocDrawingArea(rec, &areaW, &areaH) || areaW <= 0 || areaH <= 0) {
    // Without a document there is no drawing area: one VDC unit is one unit.
    rec->docScale = rec->options.userScale;
    return;
  }
  // The drawing area is turned when one shape is landscape and the other portrait; a square on
  // either side leaves it alone. The local sizes are swapped too, so the scale below matches the
  // turned area.
  if ((w > h && areaH > areaW) || (h > w && areaW > areaH)) {
    CgmDocSwapDrawingArea(rec);
    std::swap(areaW, areaH);
  }
  // The smaller ratio makes the whole extent fit. An extent of 200 by 100 on an area of 100 by 150
  // turns the area to 150 by 100, and the smaller of 100/100 and 150/200 gives 0.75 times the user
  // scale.
  rec->docScale = rec->options.userScale * std::fmin(areaH / h, areaW / w);
}

// Handlers are registered by element class and id. Those registered for several elements tell them
// apart by the class or id they are passed, so adding an id to one of the loops also needs a
// branch in that handler, or the new element lands in its last case.
void CgmInstallDescriptorHandlers() {
  CgmRegister(0, 1, BeginMetafile);
  CgmRegister(0, 2, EndMetafile);
  CgmRegister(0, 3, BeginPicture);
  CgmRegister(0, 4, BeginPictureBody);
  CgmRegister(0, 5, EndPicture);

  CgmRegister(1, 1, MetafileVersion);
  CgmRegister(1, 2, MetafileDescription);
  CgmRegister(1, 3, VdcType);
  for (int id : {4, 6, 7, 8, 16}) CgmRegister(1, id, Precision);
  CgmRegister(1, 5, RealPrecision);
  CgmRegister(1, 9, MaxColourIndex);
  CgmRegister(1, 10, ColourValueExtent);
  CgmRegister(1, 11, CgmNoEffect);
  CgmRegister(1, 13, FontList);
  CgmRegister(1, 14, CharacterSetList);
  CgmRegister(1, 15, CodingAnnouncer);
  CgmRegister(1, 17, MaxVdcExtent);
  CgmRegister(1, 19, ColourModel);
  CgmRegister(1, kCgmIdBeginDefaults, BeginDefaults);
  CgmRegister(1, kCgmIdEndDefaults, EndDefaults);

  CgmRegister(2, 1, ScalingMode);
  for (int id : {2, 3, 4, 5, 16}) CgmRegister(2, id, SpecificationMode);
  CgmRegister(2, 6, VdcExtent);
  CgmRegister(2, 8, DeviceViewport);
  CgmRegister(2, 9, DeviceViewportMode);
  for (int id : {10, 11, 12, 13, 14, 15, 19}) CgmRegister(2, id, CgmNoEffect);

  CgmRegister(3, 1, VdcIntegerPrecision);
  CgmRegister(3, 2, RealPrecision);
  CgmRegister(3, 3, AuxiliaryColour);
  CgmRegister(3, 4, Transparency);
  CgmRegister(3, 5, ClipRectangle);
  CgmRegister(3, 6, ClipIndicator);
  for (int id : {7, 8, 9}) CgmRegister(3, id, ClippingMode);
  for (int id : {11, 12, 19}) CgmRegister(3, id, CgmNoEffect);
  CgmRegister(3, 18, TextPathMode);
  CgmRegister(3, 20, TransparentCellColour);

  CgmRegister(7, 1, CgmNoEffect);
  for (int id = 1; id <= 7; id++) CgmRegister(8, id, CgmNoEffect);
}
