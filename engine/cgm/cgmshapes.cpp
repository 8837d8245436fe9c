// cgmshapes.cpp: element shapes read through an encoding's value takers.
#include "engine/cgm/cgmshapes.h"

#include <cstring>
#include <vector>

#include "engine/cgm/cgmbinary.h"

namespace {

// Reads the parameters of CGM elements through the function table t and stores them in r->params,
// so one description of a shape serves whichever encoding supplied the takers. Each reader hands
// back the first failing status, and values added before the failure stay in the block. Order in
// the block matters: some shapes read into locals first because the file order differs from the
// order handed over. Sizes claimed by the file are checked against CgmBytesLeft before vectors are
// sized from them. R turns an expression into a callable for CgmShapeSeq and captures by
// reference, so it can fill the caller's locals.
#define R(expr) [&]() { return expr; }

// Only the first letter decides: with "PC", a word starting with P gives 0, one starting with C
// gives 1, and any other letter gives -1.
int32_t FirstLetter(const std::string& w, const char* letters) {
  const char* p = std::strchr(letters, w[0]);
  return p ? static_cast<int32_t>(p - letters) : -1;
}
int32_t Closure(const std::string& w) { return FirstLetter(w, "PC"); }
int32_t FinalFlag(const std::string& w) { return w[0] == 'F' ? 1 : w[0] == 'N' ? 0 : -1; }
// The whole word is compared because CLOSEINVIS and CLOSEVIS begin alike. The result is the
// position in the table, 0 to 3, or -1 for an unknown word.
int32_t EdgeFlag(const std::string& w) {
  static const char* const kWords[] = {"INVIS", "VIS", "CLOSEINVIS", "CLOSEVIS"};
  for (int32_t k = 0; k < 4; k++)
    if (w == kWords[k]) return k;
  return -1;
}
int32_t HatchKind(const std::string& w) {
  return w == "PARALLEL" ? 0 : w == "CROSSHATCH" ? 1 : -1;
}

// Appends a count value that is filled in when the list behind it ends;
// returns where it is.
size_t AddCountLater(CgmParameterBlock* b) {
  // An index is returned rather than a pointer, so it stays usable while the block's vectors grow
  // behind it.
  size_t at = b->values.size();
  CgmParamAddInt(b, 0);
  return at;
}
void SetCount(CgmParameterBlock* b, size_t at, int64_t count) {
  // The entry in values only says where the number sits; the number itself is in ints, at the
  // entry's start.
  b->ints[static_cast<size_t>(b->values[at].start)] = static_cast<int32_t>(count);
}

}  // namespace

// ---- one value ----------------------------------------------------------------------------

int CgmShapeInt(CgmReaderRecord* r, const CgmValueTakers& t) {
  // The numeric, point and colour shapes from here on share this form: take into a local, add it
  // only on kNoErr, return the status. A failed read therefore adds nothing.
  int32_t v = 0;
  int s = t.takeInt(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int CgmShapeIndex(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t v = 0;
  int s = t.takeIndex(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int CgmShapeName(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t v = 0;
  int s = t.takeName(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int CgmShapeColourIndex(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t v = 0;
  int s = t.takeColourIndex(r, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int CgmShapeEnum(CgmReaderRecord* r, const CgmValueTakers& t, CgmEnumWords words, int32_t keep) {
  int32_t v = 0;
  int s = t.takeEnum(r, words, keep, &v);
  if (s == kNoErr) CgmParamAddInt(&r->params, v);
  return s;
}
int CgmShapeReal(CgmReaderRecord* r, const CgmValueTakers& t) {
  double v = 0;
  int s = t.takeReal(r, &v);
  if (s == kNoErr) CgmParamAddReal(&r->params, v);
  return s;
}
int CgmShapeVdc(CgmReaderRecord* r, const CgmValueTakers& t) {
  double v = 0;
  int s = t.takeVdc(r, &v);
  if (s == kNoErr) CgmParamAddReal(&r->params, v);
  return s;
}
int CgmShapePoint(CgmReaderRecord* r, const CgmValueTakers& t) {
  FloatPoint p = {0, 0};
  int s = t.takePoint(r, &p);
  if (s == kNoErr) CgmParamAddPoint(&r->params, p);
  return s;
}
int CgmShapeSize(CgmReaderRecord* r, const CgmValueTakers& t, int16_t mode, double nominal) {
  double v = 0;
  int s = t.takeSize(r, mode, nominal, &v);
  if (s == kNoErr) CgmParamAddReal(&r->params, v);
  return s;
}
int CgmShapeColour(CgmReaderRecord* r, const CgmValueTakers& t) {
  CgmColour c;
  int s = t.takeColour(r, &c);
  if (s == kNoErr) CgmParamAddColour(&r->params, c);
  return s;
}
int CgmShapeDirectColour(CgmReaderRecord* r, const CgmValueTakers& t) {
  CgmColour c;
  int s = t.takeDirectColour(r, &c);
  if (s == kNoErr) CgmParamAddColour(&r->params, c);
  return s;
}
int CgmShapeString(CgmReaderRecord* r, const CgmValueTakers& t, int32_t room, int32_t coding) {
  return t.addString(r, room, coding);
}
int CgmShapeSdr(CgmReaderRecord* r, const CgmValueTakers& t) {
  // The record is added first and the taker fills it in place, so unlike the shapes above a failed
  // read does not hold the addition back.
  return t.takeSdr(r, CgmParamAddSdr(&r->params));
}

// ---- lists -----------------------------------------------------------------------------------

int CgmShapePointList(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t size = 0;
  // The size itself is not used here; the call is made for its status, so that an unreadable point
  // format is refused before anything is added.
  int s = t.valueBytes(r, CgmValueShape::kPoint, &size);
  if (s != kNoErr) return s;
  // The count stands ahead of the points but is known only when follows answers false, so a 0
  // holds its place. After three points SetCount turns it into 3; if a point fails, it stays 0.
  size_t countAt = AddCountLater(&r->params);
  CgmParamBeginPointList(&r->params);
  int64_t count = 0;
  while (t.follows(r, CgmValueShape::kPoint)) {
    FloatPoint p;
    s = t.takePoint(r, &p);
    if (s != kNoErr) return s;
    CgmParamAddListPoint(&r->params, p);
    count++;
  }
  SetCount(&r->params, countAt, count);
  return kNoErr;
}

int CgmShapePolygonSet(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t size = 0;
  int s = t.valueBytes(r, CgmValueShape::kPointAndFlag, &size);
  if (s != kNoErr) return s;
  size_t countAt = AddCountLater(&r->params);
  CgmParamBeginPointList(&r->params);
  // Points and flags alternate in the file but are handed over as two separate lists, so the flags
  // wait here until the point list is complete.
  std::vector<int32_t> flags;
  // Bytes left divided by the bytes of one pair estimates the number of pairs: 90 bytes at 9 each
  // reserve 10. This relies on valueBytes giving a size other than zero when it succeeds.
  flags.reserve(static_cast<size_t>(CgmBytesLeft(r) / size));
  while (t.follows(r, CgmValueShape::kPointAndFlag)) {
    FloatPoint p;
    int32_t f = 0;
    s = t.takePoint(r, &p);
    // The flag is read only after a good point, and both are stored only when both succeeded,
    // which keeps the two lists equally long.
    if (s == kNoErr) s = t.takeEnum(r, EdgeFlag, 0, &f);
    if (s != kNoErr) return s;
    CgmParamAddListPoint(&r->params, p);
    flags.push_back(f);
  }
  SetCount(&r->params, countAt, static_cast<int64_t>(flags.size()));
  CgmParamBeginIntList(&r->params);
  for (int32_t f : flags) CgmParamAddListInt(&r->params, f);
  return kNoErr;
}

// The file gives order, count, points, knots, start, end and, when rational, weights. The block
// receives the rational flag, order, count, start and end, then the lists of points, knots and
// weights.
int CgmShapeSpline(CgmReaderRecord* r, const CgmValueTakers& t, bool rational) {
  CgmParamAddInt(&r->params, rational ? 1 : 0);
  int32_t order = 0, count = 0;
  int s = t.takeInt(r, &order);
  if (s == kNoErr) s = t.takeInt(r, &count);
  if (s != kNoErr) return s;
  int32_t pointSize = 0, realSize = 0;
  s = t.valueBytes(r, CgmValueShape::kPoint, &pointSize);
  if (s == kNoErr) s = t.valueBytes(r, CgmValueShape::kReal, &realSize);
  if (s != kNoErr) return s;
  // Every count is checked against the bytes the element still holds.
  int64_t knots = static_cast<int64_t>(order) + count;
  // The 2 stands for the start and end values. With order 4, count 7, 8-byte points and 4-byte
  // reals this is 56 + 13 * 4 = 108 bytes, and 28 more for the weights of a rational spline.
  int64_t need = static_cast<int64_t>(count) * pointSize + (knots + 2) * realSize +
                 (rational ? static_cast<int64_t>(count) * realSize : 0);
  if (order < 0 || count < 0 || need > CgmBytesLeft(r)) return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, order);
  CgmParamAddInt(&r->params, count);
  // Points and knots are held in locals because start and end follow them in the file but go ahead
  // of them in the block. The byte check above must come before these allocations.
  std::vector<FloatPoint> pts(static_cast<size_t>(count));
  for (auto& p : pts) {
    s = t.takePoint(r, &p);
    if (s != kNoErr) return s;
  }
  std::vector<double> knotValues(static_cast<size_t>(knots));
  for (auto& k : knotValues) {
    s = t.takeReal(r, &k);
    if (s != kNoErr) return s;
  }
  double start = 0, end = 0;
  s = t.takeReal(r, &start);
  if (s == kNoErr) s = t.takeReal(r, &end);
  if (s != kNoErr) return s;
  CgmParamAddReal(&r->params, start);
  CgmParamAddReal(&r->params, end);
  CgmParamBeginPointList(&r->params);
  for (auto& p : pts) CgmParamAddListPoint(&r->params, p);
  CgmParamBeginRealList(&r->params);
  for (double k : knotValues) CgmParamAddListReal(&r->params, k);
  // The weight list is begun for a plain spline too and stays empty, so the block has the same
  // three lists in both cases.
  CgmParamBeginRealList(&r->params);
  if (rational) {
    for (int32_t k = 0; k < count; k++) {
      double w = 0;
      s = t.takeReal(r, &w);
      if (s != kNoErr) return s;
      CgmParamAddListReal(&r->params, w);
    }
  }
  return kNoErr;
}

// Chooses the parameter layout by element id; the lambdas name the pieces, so each case reads as
// the order of values in the element.
int CgmShapePrimitive(CgmReaderRecord* r, const CgmValueTakers& t, int id) {
  auto Pt = [&] { return CgmShapePoint(r, t); };
  auto Vdc = [&] { return CgmShapeVdc(r, t); };
  auto Closed = [&] { return CgmShapeEnum(r, t, Closure); };
  auto Text = [&] { return CgmShapeString(r, t, t.textRoom, r->textStringCoding); };
  auto Final = [&] { return CgmShapeEnum(r, t, FinalFlag); };
  switch (id) {
    case 1: case 2: case 3: case 7: return CgmShapePointList(r, t);
    case 4: return CgmShapeSeq(Pt, Final, Text);
    case 5: {
      // The box comes first in the file but is handed over behind the point.
      double dw = 0, dh = 0;
      FloatPoint p;
      // All three values go to locals first, so nothing has been added to the block if one of them
      // fails.
      int s = CgmShapeSeq(R(t.takeVdc(r, &dw)), R(t.takeVdc(r, &dh)), R(t.takePoint(r, &p)));
      if (s != kNoErr) return s;
      CgmParamAddPoint(&r->params, p);
      CgmParamAddReal(&r->params, dw);
      CgmParamAddReal(&r->params, dh);
      return CgmShapeSeq(Final, Text);
    }
    case 6: return CgmShapeSeq(Final, Text);
    case 8: return CgmShapePolygonSet(r, t);
    // The header is left entirely to the encoding's own taker.
    case 9: return t.cellArrayHeader(r);
    case 11: return CgmShapeSeq(Pt, Pt);
    case 12: return CgmShapeSeq(Pt, Vdc);
    case 13: case 17: case 23: return CgmShapeSeq(Pt, Pt, Pt);
    case 14: return CgmShapeSeq(Pt, Pt, Pt, Closed);
    case 15: case 20: return CgmShapeSeq(Pt, Pt, Pt, Vdc);
    case 16: return CgmShapeSeq(Pt, Pt, Pt, Vdc, Closed);
    case 18: return CgmShapeSeq(Pt, Pt, Pt, Pt, Pt);
    case 19: return CgmShapeSeq(Pt, Pt, Pt, Pt, Pt, Closed);
    case 22: return CgmShapeSeq(Pt, Pt, Pt, Vdc, Vdc, Vdc, Vdc);
    case 24: return CgmShapeSpline(r, t, false);
    case 25: return CgmShapeSpline(r, t, true);
    case 26: case 27: {
      int s = CgmShapeIndex(r, t);
      return s != kNoErr ? s : CgmShapePointList(r, t);
    }
    case 28: case 29: {
      // Both elements begin with an index and an integer; 28 then takes two colours, 29 one more
      // integer.
      int s = CgmShapeSeq(R(CgmShapeIndex(r, t)), R(CgmShapeInt(r, t)));
      if (s != kNoErr) return s;
      return id == 28 ? CgmShapeSeq(R(CgmShapeColour(r, t)), R(CgmShapeColour(r, t)))
                      : CgmShapeInt(r, t);
    }
    // An id without a case, such as 10 or 21, takes no parameters and still succeeds.
    default: return kNoErr;
  }
}

// ---- descriptors and attributes ----------------------------------------------------------

int CgmShapeColourValueExtent(CgmReaderRecord* r, const CgmValueTakers& t) {
  // Colour model 1 has three components and model 4 has four; any other model is refused with
  // kErrBadFile before a list is begun.
  int n = r->colourModel == 1 ? 3 : r->colourModel == 4 ? 4 : 0;
  if (n == 0) return kErrBadFile;
  CgmParamBeginIntList(&r->params);
  // Two values for each component: six for model 1, eight for model 4.
  for (int k = 0; k < 2 * n; k++) {
    int32_t v = 0;
    int s = t.takeColourComponent(r, &v);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, v);
  }
  return kNoErr;
}

int CgmShapeFontList(CgmReaderRecord* r, const CgmValueTakers& t) {
  std::vector<std::u16string> names;
  // At kCgmMaxFonts names the loop ends without an error and the remaining names stay unread. The
  // names are gathered in a local vector, so a failing string leaves the block untouched.
  while (t.follows(r, CgmValueShape::kString) &&
         static_cast<int32_t>(names.size()) < kCgmMaxFonts) {
    std::u16string name;
    int s = t.takeString(r, &name, 64, r->stringCoding);
    if (s != kNoErr) return s;
    names.push_back(std::move(name));
  }
  CgmParamAddInt(&r->params, static_cast<int32_t>(names.size()));
  for (auto& n : names) CgmParamAddText(&r->params, n);
  return kNoErr;
}

namespace {
int32_t CharacterSetType(const std::string& w) {
  return w == "STD94" ? 0 : w == "STD96" ? 1 : w == "STD94MULTIBYTE" ? 2
       : w == "STD96MULTIBYTE" ? 3 : w == "COMPLETECODE" ? 4 : -1;
}
}  // namespace

int CgmShapeCharacterSetList(CgmReaderRecord* r, const CgmValueTakers& t) {
  std::vector<std::pair<int32_t, std::u16string>> sets;
  // Each round takes one type and one string. The list ends at 4096 sets, and as with the font
  // list nothing reaches the block until every pair has been read.
  while (t.follows(r, CgmValueShape::kEnum) && sets.size() < 4096) {
    int32_t type = 0;
    std::u16string d;
    int s = t.takeEnum(r, CharacterSetType, 0, &type);
    if (s == kNoErr) s = t.takeString(r, &d, 8, r->stringCoding);
    if (s != kNoErr) return s;
    sets.emplace_back(type, std::move(d));
  }
  CgmParamAddInt(&r->params, static_cast<int32_t>(sets.size()));
  for (auto& [type, d] : sets) {
    CgmParamAddInt(&r->params, type);
    CgmParamAddText(&r->params, d);
  }
  return kNoErr;
}

int CgmShapeFontProperties(CgmReaderRecord* r, const CgmValueTakers& t) {
  // Each round adds an index, an integer and an SDR straight to the block, with no count ahead of
  // them.
  while (t.follows(r, CgmValueShape::kIndex)) {
    int s = CgmShapeSeq(R(CgmShapeIndex(r, t)), R(CgmShapeInt(r, t)), R(CgmShapeSdr(r, t)));
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int CgmShapeLineTypeDefinition(CgmReaderRecord* r, const CgmValueTakers& t) {
  // The size is taken in the line width mode in force now, with the nominal line width as its
  // reference, so the result depends on elements read earlier.
  int s = CgmShapeSeq(R(CgmShapeIndex(r, t)),
                      R(CgmShapeSize(r, t, r->current.lineWidthMode, r->nominalLineWidth)));
  if (s != kNoErr) return s;
  int32_t size = 0;
  s = t.valueBytes(r, CgmValueShape::kInt, &size);
  if (s != kNoErr) return s;
  // The integers run to the end of the element with no count in the file, so the count is filled
  // in afterwards as in CgmShapePointList.
  size_t countAt = AddCountLater(&r->params);
  CgmParamBeginIntList(&r->params);
  int64_t count = 0;
  while (t.follows(r, CgmValueShape::kInt)) {
    int32_t v = 0;
    s = t.takeInt(r, &v);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, v);
    count++;
  }
  SetCount(&r->params, countAt, count);
  return kNoErr;
}

int CgmShapeHatchStyleDefinition(CgmReaderRecord* r, const CgmValueTakers& t) {
  // All five sizes after the index and the hatch kind are read in the current interior style mode.
  int16_t mode = r->current.interiorStyleMode;
  auto Gap = [&] { return CgmShapeSize(r, t, mode, 0.1); };
  int s = CgmShapeSeq(R(CgmShapeIndex(r, t)), R(CgmShapeEnum(r, t, HatchKind)), Gap, Gap, Gap,
                      Gap, Gap);
  if (s != kNoErr) return s;
  int32_t count = 0, intSize = 0, indexSize = 0;
  s = t.takeInt(r, &count);
  if (s == kNoErr) s = t.valueBytes(r, CgmValueShape::kInt, &intSize);
  if (s == kNoErr) s = t.valueBytes(r, CgmValueShape::kIndex, &indexSize);
  if (s != kNoErr) return s;
  // Each entry needs one integer and one index, so a count of 3 with 2-byte values needs 12 bytes.
  // The test must precede the vector, whose size comes straight from the file.
  if (count < 0 || static_cast<int64_t>(count) * (intSize + indexSize) > CgmBytesLeft(r))
    return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, count);
  std::vector<int32_t> gaps(static_cast<size_t>(count));
  for (auto& g : gaps) {
    s = t.takeInt(r, &g);
    if (s != kNoErr) return s;
  }
  CgmParamBeginIntList(&r->params);
  // The file holds all gaps first and then all types, while the block gets them in pairs: gaps 5
  // and 7 with types 1 and 2 become 5, 1, 7, 2. The list thus has twice as many integers as the
  // count.
  for (int32_t g : gaps) {
    int32_t type = 0;
    s = t.takeIndex(r, &type);
    if (s != kNoErr) return s;
    CgmParamAddListInt(&r->params, g);
    CgmParamAddListInt(&r->params, type);
  }
  return kNoErr;
}

int CgmShapePatternTable(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t index = 0, nx = 0, ny = 0, local = 0;
  int s = t.takeIndex(r, &index);
  if (s == kNoErr) s = t.takeInt(r, &nx);
  if (s == kNoErr) s = t.takeInt(r, &ny);
  if (s == kNoErr) s = t.takeInt(r, &local);
  if (s != kNoErr) return s;
  // The product needs 64 bits: 65536 by 65536 would not fit in 32. Two negative sides give a
  // positive product, which is why nx and ny are also tested on their own.
  int64_t cells = static_cast<int64_t>(nx) * ny;
  // A cell takes at least one byte, so the cell count is bounded by the
  // bytes left before anything is allocated.
  if (nx < 0 || ny < 0 || cells > CgmBytesLeft(r)) return kErrCgmParamsExhausted;
  for (int32_t v : {index, nx, ny, local}) CgmParamAddInt(&r->params, v);
  // A local precision replaces the colour precisions for the cells.
  int32_t savedColour = r->colourPrecision, savedIndex = r->colourIndexPrecision;
  // A local value of 0 keeps the precisions in force.
  if (local != 0) r->colourPrecision = r->colourIndexPrecision = local;
  // A failing cell ends the loop through s instead of returning, so the precisions are restored
  // below either way. An early return would leave the local precision in force for later elements.
  for (int64_t k = 0; k < cells && s == kNoErr; k++) s = CgmShapeColour(r, t);
  r->colourPrecision = savedColour;
  r->colourIndexPrecision = savedIndex;
  return s;
}

int CgmShapeColourTable(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t start = 0;
  int s = t.takeColourIndex(r, &start);
  if (s != kNoErr) return s;
  // The start index is read first but the count goes ahead of it: the block holds count, start,
  // then the colours.
  size_t countAt = AddCountLater(&r->params);
  CgmParamAddInt(&r->params, start);
  int64_t count = 0;
  while (t.follows(r, CgmValueShape::kDirectColour)) {
    s = CgmShapeDirectColour(r, t);
    if (s != kNoErr) return s;
    count++;
  }
  SetCount(&r->params, countAt, count);
  return kNoErr;
}

int CgmShapeInterpolatedInterior(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t style = 0;
  int s = t.takeIndex(r, &style);
  if (s != kNoErr) return s;
  CgmParamAddInt(&r->params, style);
  // Styles 2 and 3 carry four sizes, every other style two.
  int sizes = (style == 2 || style == 3) ? 4 : 2;
  for (int k = 0; k < sizes; k++) {
    double v = 0;
    s = t.takeSize(r, r->current.interiorStyleMode, 1.0, &v);
    if (s != kNoErr) return s;
    CgmParamAddReal(&r->params, static_cast<float>(v));
  }
  int32_t stages = 0, realSize = 0;
  s = t.takeInt(r, &stages);
  if (s == kNoErr) s = t.valueBytes(r, CgmValueShape::kReal, &realSize);
  if (s != kNoErr) return s;
  // Style 3 still has the stage number in the file, so it is read and then dropped. Its stage list
  // stays empty and its colour count is fixed below.
  if (style == 3) stages = 0;
  if (stages < 0 || static_cast<int64_t>(stages) * realSize > CgmBytesLeft(r))
    return kErrCgmParamsExhausted;
  CgmParamAddInt(&r->params, stages);
  CgmParamBeginRealList(&r->params);
  for (int32_t k = 0; k < stages; k++) {
    double d = 0;
    s = t.takeReal(r, &d);
    if (s != kNoErr) return s;
    CgmParamAddListReal(&r->params, d);
  }
  // There is one colour more than there are stages, so 2 stages take 3 colours and 0 stages take
  // 1; style 3 takes 3 in any case.
  int32_t colours = style == 3 ? 3 : stages + 1;
  for (int32_t k = 0; k < colours; k++) {
    s = CgmShapeColour(r, t);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

// ---- escapes and application data ------------------------------------------------------------

int CgmShapeLayerEscape(CgmReaderRecord* r, const CgmValueTakers& t) {
  // One writer stores the layer name as a plain string.
  if (r->interCap) return CgmShapeString(r, t, 64, r->stringCoding);
  // The record: a layer number, or a name followed by four states.
  CgmSdr sdr;
  // The record goes into a local, since only the name and the four states derived from it are
  // handed over.
  int s = t.takeSdr(r, &sdr);
  if (s != kNoErr) return s;
  if (sdr.members.empty() || sdr.members[0].count != 1) return kErrCgmParamsExhausted;
  const CgmSdrMember& m = sdr.members[0];
  // These values stay as they are when the layer is given by number; a named layer overwrites all
  // four.
  int32_t state[4] = {0, 0, 0, 52};
  std::u16string name;
  // The literals 6, 14 and 9 in these tests equal kSdrI, kSdrSF and kSdrIF16 in cgmsdr.h. A layer
  // number 7 gives the name ATA_Layer_7.
  if (m.type == 6 && !m.ints.empty()) {
    name = u"ATA_Layer_";
    for (char c : std::to_string(m.ints[0])) name.push_back(static_cast<char16_t>(c));
  } else if (m.type == 14) {
    // Going through c_str ends the name at the first zero, which leaves out the terminator that
    // packed text carries.
    name = std::u16string(m.text.c_str());
    if (name.size() > 63) name.resize(63);
    const CgmSdrMember* states = sdr.members.size() >= 2 ? &sdr.members[1] : nullptr;
    // A named layer must bring exactly four states in its second member. The list size is tested
    // besides the count because the loop below reads four entries.
    if (!states || states->type != 9 || states->count != 4 || states->ints.size() < 4)
      return kErrCgmParamsExhausted;
    for (size_t k = 0; k < 4; k++) state[k] = states->ints[k];
  } else {
    return kErrCgmParamsExhausted;
  }
  CgmParamAddText(&r->params, name);
  for (int32_t v : state) CgmParamAddInt(&r->params, v);
  return kNoErr;
}

int CgmShapeApplicationData(CgmReaderRecord* r, const CgmValueTakers& t) {
  int32_t ident = 0;
  int s = t.takeInt(r, &ident);
  if (s != kNoErr) return s;
  // Any other identifier is not an error: the element is marked as not known, nothing is added to
  // the block and its string is left unread.
  if (ident != -5138 && ident != 3284 && ident != 3285) {
    r->elementKnown = 0;
    return kNoErr;
  }
  CgmParamAddInt(&r->params, ident);
  return CgmShapeString(r, t, 256, r->stringCoding);
}

int CgmShapeStructureAttribute(CgmReaderRecord* r, const CgmValueTakers& t) {
  int s = CgmShapeString(r, t, 256, r->stringCoding);
  // The SDR goes into the block as the taker delivers it; the filtering of SdrAddReadMember is not
  // applied here.
  return s != kNoErr ? s : CgmShapeSdr(r, t);
}
