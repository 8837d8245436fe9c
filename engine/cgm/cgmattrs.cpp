// cgmattrs.cpp: the attribute elements into the reader's attribute state.
#include "engine/cgm/cgmattrs.h"

#include <algorithm>
#include <cmath>

#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmreader.h"

namespace {

const CgmParameterBlock& P(const CgmReaderRecord* rec) { return rec->params; }
// The setters below ask this to decide whether a value also becomes the default. Outside the
// defaults state they touch the current value alone.
bool InDefaults(const CgmReaderRecord* rec) { return rec->state == kCgmStateDefaults; }

// A kind that is neither line nor edge gets the marker's mode, so callers reject kinds outside 1
// to 3 before they ask. NominalOfKind follows the same rule.
int16_t ModeOfKind(const CgmReaderRecord* rec, int kind) {
  return kind == kCgmKindLine   ? rec->current.lineWidthMode
       : kind == kCgmKindEdge   ? rec->current.edgeWidthMode
                                : rec->current.markerSizeMode;
}

double NominalOfKind(const CgmReaderRecord* rec, int kind) {
  return kind == kCgmKindLine   ? rec->nominalLineWidth
       : kind == kCgmKindEdge   ? rec->nominalEdgeWidth
                                : rec->nominalMarkerSize;
}

// ---- handlers ---------------------------------------------------------------------------

int Int16Attribute(CgmReaderRecord* rec, int, int id) {
  // The ids served here carry a single integer as parameter 0. If it cannot be read, the status
  // goes back and the attribute keeps its old value.
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  CgmAttributeState& a = rec->attrs;
  // The narrowed copy keeps the low 16 bits. Cases that check a range test the full v instead: a
  // text path of 65537 falls back to 0, although its low 16 bits would be 1.
  int16_t v16 = static_cast<int16_t>(v);
  switch (id) {
    case 1: a.lineBundle = v16; break;
    case 5: a.markerBundle = v16; break;
    case 9: a.textBundle = v16; break;
    case 21: a.fillBundle = v16; break;
    case 26: a.edgeBundle = v16; break;
    case 22: a.interiorStyle = v16; break;
    case 24: a.hatchIndex = v16; break;
    case 25: a.patternIndex = v16; break;
    case 30: a.edgeVisibility = v16; break;
    case 39: a.lineContinuation = v16; break;
    case 46: a.edgeContinuation = v16; break;
    case 48: a.symbolLibrary = v16; break;
    case 17: a.textPath = static_cast<int16_t>(v >= 0 && v <= 3 ? v : 0); break;
    case 42: a.restrictedTextType = static_cast<int16_t>(v >= 1 && v <= 6 ? v : 1); break;
    // The font index field is 32 bits wide, so it takes v and not the narrowed copy.
    case 10: a.textFontIndex = v; break;
    case 11: a.textPrecision = v16; break;
    case 19: {
      // The index is remembered before the list is consulted, so one with no matching character
      // set is still stored.
      rec->characterSetIndex = v16;
      // A complete-code set designated "I" or "L" switches the text coding.
      if (v >= 1 && v <= static_cast<int32_t>(rec->characterSets.size())) {
        // Set indexes count from 1: v = 1 selects characterSets[0]. A set of another type or
        // designation leaves the text coding as it was.
        const CgmCharacterSet& set = rec->characterSets[v - 1];
        if (set.type == 4 && set.designation == u"I") rec->textStringCoding = kCgmCodingUtf8;
        if (set.type == 4 && set.designation == u"L") rec->textStringCoding = kCgmCodingUtf16;
      }
      break;
    }
    case 20: rec->alternateCharacterSetIndex = v16; break;
  }
  return kNoErr;
}

int TypeAttribute(CgmReaderRecord* rec, int, int id) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // Ids 2 and 27 are line and edge; the remaining registered id, 6, is the marker.
  SetCgmAttributeType(rec, id == 2 ? kCgmKindLine : id == 27 ? kCgmKindEdge : kCgmKindMarker, v);
  return kNoErr;
}

int WidthAttribute(CgmReaderRecord* rec, int, int id) {
  double v = 0;
  int s = CgmParamReal(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // The value lands in the slot of the specification mode in force now, so the mode must be set
  // before the width element arrives.
  SetCgmAttributeWidth(v, rec, id == 3 ? kCgmKindLine : id == 28 ? kCgmKindEdge : kCgmKindMarker);
  return kNoErr;
}

int ColourAttribute(CgmReaderRecord* rec, int, int id) {
  CgmColour c;
  int s = CgmParamColour(P(rec), 0, &c);
  if (s != kNoErr) return s;
  int kind = id == 4 ? kCgmKindLine : id == 29 ? kCgmKindEdge : id == 8 ? kCgmKindMarker
           : id == 14 ? kCgmKindText : kCgmKindFill;
  // Index and colour are both stored, whichever the file gave; whoever reads the record picks one
  // by the colour selection.
  SetCgmAttributeColour(kind, c.index, rec, c);
  return kNoErr;
}

int RealAttribute(CgmReaderRecord* rec, int, int id) {
  double v = 0;
  int s = CgmParamReal(P(rec), 0, &v);
  if (s != kNoErr) return s;
  CgmAttributeState& a = rec->attrs;
  switch (id) {
    // An expansion of 0.0001 or less, negatives included, is ignored and the previous factor
    // stays.
    case 12: if (v > 0.0001) a.charExpansion = v; break;
    case 13: a.charSpacing = v; break;
    // The sign is dropped, so a height of -3 is stored as 3. Zero still reads as "not set".
    case 15: a.charHeight = std::fabs(v); break;
    case 40: a.lineInitialOffset = v; break;
    case 47: a.edgeInitialOffset = v; break;
  }
  return kNoErr;
}

// Four reals form two vectors, up then base. They are read in full before any is stored, so a
// short element leaves the old orientation whole.
int Orientation(CgmReaderRecord* rec, int, int id) {
  double v[4];
  for (int k = 0; k < 4; k++) {
    int s = CgmParamReal(P(rec), k, &v[k]);
    if (s != kNoErr) return s;
  }
  // The symbol orientation is copied as given, without the replacement of zero vectors that
  // character orientation gets below.
  if (id == 51) {
    std::copy(v, v + 4, rec->attrs.symbolOrientation);
    return kNoErr;
  }
  // A vector with both parts under 0.0001 has no direction, so the upright one takes its place: 0
  // 0 5 0 becomes 0 1 5 0. Each vector is checked on its own.
  if (std::fabs(v[0]) < 0.0001 && std::fabs(v[1]) < 0.0001) v[0] = 0, v[1] = 1;
  if (std::fabs(v[2]) < 0.0001 && std::fabs(v[3]) < 0.0001) v[2] = 1, v[3] = 0;
  for (int k = 0; k < 4; k++) rec->attrs.charOrientation[k] = static_cast<float>(v[k]);
  return kNoErr;
}

// The four values go through locals so that an element which breaks off early changes none of the
// alignment fields.
int TextAlignment(CgmReaderRecord* rec, int, int) {
  int32_t h = 0, v = 0;
  double ch = 0, cv = 0;
  int s = CgmParamInt(P(rec), 0, &h);
  if (s == kNoErr) s = CgmParamInt(P(rec), 1, &v);
  if (s == kNoErr) s = CgmParamReal(P(rec), 2, &ch);
  if (s == kNoErr) s = CgmParamReal(P(rec), 3, &cv);
  if (s != kNoErr) return s;
  CgmAttributeState& a = rec->attrs;
  a.textAlignH = static_cast<int16_t>(h);
  a.textAlignV = static_cast<int16_t>(v);
  a.textAlignContH = ch;
  a.textAlignContV = cv;
  return kNoErr;
}

int PatternSize(CgmReaderRecord* rec, int, int) {
  // With the pattern switch off the element succeeds without its parameters being looked at, and
  // the size in force stays.
  if (!rec->options.patternSwitch) return kNoErr;
  double v[4];
  for (int k = 0; k < 4; k++) {
    int s = CgmParamReal(P(rec), k, &v[k]);
    if (s != kNoErr) return s;
  }
  // Zero vectors fall back to height 0 1 and width 1 0, the same values the state starts with.
  if (std::fabs(v[0]) < 0.0001 && std::fabs(v[1]) < 0.0001) v[0] = 0, v[1] = 1;
  if (std::fabs(v[2]) < 0.0001 && std::fabs(v[3]) < 0.0001) v[2] = 1, v[3] = 0;
  std::copy(v, v + 4, rec->attrs.patternSize);
  return kNoErr;
}

// Pattern index has its own handler just for the switch; the value itself is stored by case 25 of
// Int16Attribute.
int PatternIndex(CgmReaderRecord* rec, int cls, int id) {
  if (!rec->options.patternSwitch) return kNoErr;
  return Int16Attribute(rec, cls, id);
}

int FillReferencePoint(CgmReaderRecord* rec, int, int) {
  return CgmParamPoint(P(rec), 0, &rec->attrs.fillReference);
}

int ColourTable(CgmReaderRecord* rec, int, int) {
  int32_t count = 0, start = 0;
  int s = CgmParamInt(P(rec), 0, &count);
  if (s == kNoErr) s = CgmParamInt(P(rec), 1, &start);
  if (s != kNoErr) return s;
  // Indexes below 0 never reach the table; the table never grows beyond its
  // cap, whatever the file says.
  if (start < 0 || count <= 0) return kNoErr;
  // The sum is made in 64 bits: a start of 2147483647 plus a count of 1 would overflow 32 bits and
  // slip under the cap.
  int64_t end = static_cast<int64_t>(start) + count;
  if (end > kCgmMaxColourTable) return kErrCgmParamsExhausted;
  CgmAttributeState& a = rec->attrs;
  // New slots that the file does not fill stay black. With 256 entries, start 300 and count 2, the
  // table grows to 302: 256 to 299 are black, 300 and 301 take the file's colours.
  if (static_cast<int64_t>(a.colourTable.size()) < end) {
    CgmColourTableEntry black;
    black.current = black.defaults = DefaultCgmColour(1);
    black.key = black.defaultKey = 2;
    a.colourTable.resize(static_cast<size_t>(end), black);
  }
  for (int32_t k = 0; k < count; k++) {
    CgmColour c;
    // Colours follow the two integers, so colour k is parameter 2 + k. A failure here leaves the
    // entries before k already replaced.
    s = CgmParamColour(P(rec), 2 + k, &c);
    if (s != kNoErr) return s;
    CgmColourTableEntry& e = a.colourTable[start + k];
    e.current = c;
    // The colour has changed, so the document colour matched for the old one must not be reused;
    // -1 forces a new match.
    e.key = -1;
    if (InDefaults(rec)) {
      e.defaults = c;
      e.defaultKey = -1;
    }
  }
  // This mark only rises. Redefining a low range later does not make higher entries undefined
  // again.
  if (end > a.colourTableDefined) a.colourTableDefined = static_cast<int32_t>(end);
  // Inside a picture, a table that starts at entry 0 also repaints the background. The count is
  // above 0 here, so entry 0 has just been written.
  if (rec->state == kCgmStatePicture && start == 0) {
    rec->background = a.colourTable[0].current;
    rec->hasBackground = true;
  }
  return kNoErr;
}

int AspectSourceFlags(CgmReaderRecord* rec, int, int) {
  std::span<const int32_t> flags;
  int s = CgmParamInts(P(rec), 0, &flags);
  if (s != kNoErr) return s;
  // Surplus flags are dropped; a list shorter than kAsfCount leaves the remaining flags as they
  // were.
  for (size_t k = 0; k < flags.size() && k < kAsfCount; k++)
    rec->attrs.asf[k] = static_cast<int16_t>(flags[k]);
  return kNoErr;
}

int Cap(CgmReaderRecord* rec, int, int id) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // The file's 2 becomes 0 and its 4 becomes 2; every other value becomes 1, the initial cap.
  int16_t cap = v == 2 ? 0 : v == 4 ? 2 : 1;
  (id == 37 ? rec->attrs.lineCap : rec->attrs.edgeCap) = cap;
  int32_t dash = 1;
  // The dash cap is optional: when missing or unreadable it counts as 1, and the element still
  // succeeds.
  if (CgmParamCount(P(rec)) > 1 && CgmParamInt(P(rec), 1, &dash) != kNoErr) dash = 1;
  (id == 37 ? rec->attrs.lineDashCap : rec->attrs.edgeDashCap) = static_cast<int16_t>(dash);
  return kNoErr;
}

int Join(CgmReaderRecord* rec, int, int id) {
  int32_t v = 0;
  int s = CgmParamInt(P(rec), 0, &v);
  if (s != kNoErr) return s;
  // The file's 3 becomes 1 and its 4 becomes 2; the rest become 0, the initial join.
  int16_t join = v == 3 ? 1 : v == 4 ? 2 : 0;
  (id == 38 ? rec->attrs.lineJoin : rec->attrs.edgeJoin) = join;
  return kNoErr;
}

int SymbolColour(CgmReaderRecord* rec, int, int) {
  return CgmParamColour(P(rec), 0, &rec->attrs.symbolColour);
}

int SymbolSize(CgmReaderRecord* rec, int, int) {
  int32_t scale = 0;
  int s = CgmParamInt(P(rec), 0, &scale);
  // The two sizes are read straight into the state, while the scale waits until both have
  // succeeded.
  if (s == kNoErr) s = CgmParamReal(P(rec), 1, &rec->attrs.symbolSize[0]);
  if (s == kNoErr) s = CgmParamReal(P(rec), 2, &rec->attrs.symbolSize[1]);
  if (s == kNoErr) rec->attrs.symbolScale = static_cast<int16_t>(scale);
  return s;
}

int BackgroundColour(CgmReaderRecord* rec, int, int) {
  CgmColour c;
  int s = CgmParamColour(P(rec), 0, &c);
  if (s != kNoErr) return s;
  // In the four-part model 4, white means all parts near 0; in the others it means the first three
  // near 1. The margins absorb rounding from the scaling to floats.
  bool white = c.model == 4 ? (c.c[0] < 0.0001f && c.c[1] < 0.0001f && c.c[2] < 0.0001f &&
                               c.c[3] < 0.0001f)
                            : (c.c[0] > 0.999f && c.c[1] > 0.999f && c.c[2] > 0.999f);
  // In background mode 0 a white background is no background of its own.
  rec->hasBackground = !((rec->options.backgroundMode & ~0x10) == 0 && white);
  // The colour is kept even when it does not count as a background. The mode test above masks bit
  // 0x10, so mode 0x10 behaves like mode 0.
  rec->background = c;
  return kNoErr;
}

int LineTypeDefinition(CgmReaderRecord* rec, int, int) { return ReadCgmLineTypeDefinition(rec); }

}  // namespace

// ---- colours ------------------------------------------------------------------------------------

CgmColour DefaultCgmColour(int32_t index) {
  static const float kRgb[10][3] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                    {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}};
  int32_t i = index;
  // Indexes from 10 up fold onto 2 to 9 in steps of eight: 10 gives 10 - 8 - 0 = 2, 17 gives 9,
  // and 18 gives 18 - 8 - 8 = 2 again.
  if (i >= 10) i = i - 8 - 8 * ((i - 10) / 8);
  // Negative indexes become black, which also keeps the array access in range.
  if (i < 0) i = 1;
  return CgmColour{-1, 1, {kRgb[i][0], kRgb[i][1], kRgb[i][2], 0}};
}

void InitCgmColourTable(CgmAttributeState* attrs) {
  attrs->colourTable.assign(256, CgmColourTableEntry{});
  for (size_t k = 0; k < attrs->colourTable.size(); k++) {
    CgmColourTableEntry& e = attrs->colourTable[k];
    e.current = e.defaults = DefaultCgmColour(k == 0 ? 0 : 1);
    e.key = e.defaultKey = k == 0 ? 1 : 2;
  }
  // Although 256 entries exist, just the first two count as defined. Index 2 therefore resolves to
  // the standard red, not to the black placeholder, until a colour table raises this mark.
  attrs->colourTableDefined = 2;
}

CgmColour CgmColourIndexToColour(const CgmReaderRecord* rec, int32_t index) {
  // Both limits are needed: a state whose table was not initialised has a defined count of 2 and
  // an empty vector. Anything outside them gets the standard colour.
  if (index >= 0 && index < rec->attrs.colourTableDefined &&
      index < static_cast<int32_t>(rec->attrs.colourTable.size()))
    return rec->attrs.colourTable[index].current;
  return DefaultCgmColour(index);
}

// ---- setters and getters ------------------------------------------------------------------------

void SetCgmAttributeType(CgmReaderRecord* rec, int kind, int32_t value) {
  // Text and fill have no width record, and kind - 1 indexes an array of three, so other kinds are
  // ignored.
  if (kind < 1 || kind > 3) return;
  CgmWidthRecord& w = rec->attrs.widths[kind - 1];
  w.currentType = value;
  if (InDefaults(rec)) w.defaultType = value;
}

void SetCgmAttributeWidth(double value, CgmReaderRecord* rec, int kind) {
  if (kind < 1 || kind > 3) return;
  int16_t m = ModeOfKind(rec, kind);
  // The mode indexes the four size slots, so it is checked first. Each mode keeps its own size;
  // changing the mode later selects another slot and converts nothing.
  if (m < 0 || m > 3) return;
  CgmWidthRecord& w = rec->attrs.widths[kind - 1];
  w.currentSize[m] = value;
  if (InDefaults(rec)) w.defaultSize[m] = value;
}

void SetCgmAttributeColour(int kind, int32_t index, CgmReaderRecord* rec, const CgmColour& direct) {
  if (kind < 1 || kind > 5) return;
  CgmColourRecord& c = rec->attrs.colours[kind - 1];
  c.currentColour = direct;
  c.currentIndex = index;
  if (InDefaults(rec)) {
    c.defaultColour = direct;
    c.defaultIndex = index;
  }
}

void ResetCgmPenCache(int kind, CgmReaderRecord* rec) {
  // Key 0 means an empty cache, so the next primitive of this kind cannot take the remembered pen.
  if (kind >= 1 && kind <= 3) rec->attrs.widths[kind - 1].penKey = 0;
}

double GetCgmAttributeWidth(const CgmReaderRecord* rec, int kind) {
  if (kind < 1 || kind > 3) return 1.0;
  int16_t m = ModeOfKind(rec, kind);
  if (m < 0 || m > 3) return 1.0;
  const CgmWidthRecord& w = rec->attrs.widths[kind - 1];
  // The current size wins, then the default one, then a computed fallback. Negative marks an unset
  // slot, so a width of 0 is a real answer.
  if (w.currentSize[m] >= 0) return w.currentSize[m];
  if (w.defaultSize[m] >= 0) return w.defaultSize[m];
  bool marker = kind == kCgmKindMarker;
  const double* e = rec->current.vdcExtent;
  // The longer side of the VDC extent sets the fallback for mode 0. For 0 0 to 200 100 at scale 1,
  // a line gets 0.2 and a marker 2.
  double extent = std::fmax(std::fabs(e[2] - e[0]), std::fabs(e[3] - e[1]));
  switch (m) {
    case 0: return extent * rec->docScale * (marker ? 0.01 : 0.001);
    case 1: return NominalOfKind(rec, kind);
    case 2: return marker ? 0.01 : 0.001;
    default: return marker ? 2.5 : 0.35;
  }
}

// ---- line types ----------------------------------------------------------------------------------

int32_t StandardCgmLineStyleKey(int32_t t) {
  static const int32_t kKeys[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 3, 13, 14, 15, 16};
  // Slot 0 is unused, and 0 doubles as the answer "not a standard type". The order is not
  // straight: type 3 gives key 4 and type 11 gives key 3.
  return t >= 1 && t <= 15 ? kKeys[t] : 0;
}

int32_t CgmLineStyleKey(const CgmReaderRecord* rec, int32_t t) {
  int32_t key = StandardCgmLineStyleKey(t);
  // Standard types come first, so a definition that reuses a number from 1 to 15 does not change
  // its style here. Among defined types the first matching pair is used.
  if (key) return key;
  for (const auto& [k, type] : rec->attrs.definedLineTypes)
    if (type == t) return k;
  return 1;
}

// Dashes and gaps must come in pairs. Three elements are written twice and the cycle doubled, so
// that each keeps its length: 4 2 1 over 7 becomes 4 2 1 4 2 1 over 14.
int32_t EvenCgmDashCount(int32_t count, double e[6], double* cycle) {
  switch (count) {
    case 3:
      e[3] = e[0], e[4] = e[1], e[5] = e[2];
      *cycle *= 2;
      return 6;
    // Five elements take in the sixth slot as a closing gap; it is 0 when the file gave five.
    case 5: return 6;
    // A lone element has no gap, so the line becomes solid.
    case 1: return 0;
    default: return count;
  }
}

void CgmDashLengths(CgmLineTypeDefinition* def, double cycle, const double e[6], int32_t count,
                    int32_t givenCount) {
  double sum = 0;
  for (int32_t k = 0; k < count; k++) sum += e[k];
  def->dashKind = 0;
  def->count = count;
  std::fill(def->lengths, def->lengths + 6, 0.0);
  // Returning here leaves the definition solid with zero lengths. It also keeps the divisions by
  // sum and cycle below away from zero.
  if (count < 2 || cycle < 0.0001 || sum < 1) return;
  // Zero dashes with equal gaps, such as 0 5 0 5, reduce to one pair. The count before evening out
  // is tested, so a list of odd length is not reduced.
  if (givenCount % 2 == 0 && givenCount >= 2) {
    bool dotted = true;
    for (int32_t k = 0; k + 1 < count && dotted; k += 2)
      dotted = e[k] == 0 && e[k + 1] == e[1];
    if (dotted) count = 2;
  }
  if (count == 2 && e[0] == 0 && e[1] >= 1) {
    def->dashKind = 2;
    def->count = 2;
    // A dotted line needs one length, the cycle: 0 5 over a cycle of 2 stores 2. It is at least
    // 0.05.
    def->lengths[0] = std::fmax(cycle, 0.05);
    return;
  }
  def->dashKind = 1;
  def->count = count;
  double total = 0;
  for (int32_t k = 0; k < count; k++) {
    // Each element takes its share of the cycle: 3 1 over 8 gives 6 and 2. The minimum of 0.01
    // gives zero elements some length.
    def->lengths[k] = std::fmax(cycle / sum * e[k], 0.01);
    total += def->lengths[k];
  }
  // Those minimums can push the total past the cycle. For 5 1 0 1 over 7 the total is 7.01, so
  // each length is multiplied by 7 / 7.01.
  if (std::fabs(total - cycle) / cycle > 0.0001)
    for (int32_t k = 0; k < count; k++) def->lengths[k] *= cycle / total;
}

int ReadCgmLineTypeDefinition(CgmReaderRecord* rec) {
  int32_t type = 0, count = 0;
  double cycle = 0;
  std::span<const int32_t> elements;
  int s = CgmParamInt(P(rec), 0, &type);
  if (s == kNoErr) s = CgmParamReal(P(rec), 1, &cycle);
  if (s == kNoErr) s = CgmParamInt(P(rec), 2, &count);
  if (s == kNoErr) s = CgmParamInts(P(rec), 3, &elements);
  if (s != kNoErr) return s;
  // Files of the own writer before converter version 210 need the document scale taken out of the
  // cycle; the test for 0 protects the division.
  if (rec->ownWriter && rec->converterVersion < 210 && rec->docScale != 0) cycle /= rec->docScale;
  double e[6] = {0, 0, 0, 0, 0, 0};
  // The element list itself decides how many are used, at most six. Trailing elements of 0 or less
  // are then cut off.
  int32_t n = std::min<int32_t>(6, static_cast<int32_t>(elements.size()));
  for (int32_t k = 0; k < n; k++) e[k] = elements[k];
  while (n > 0 && e[n - 1] <= 0) n--;
  // CgmDashLengths needs the count from before EvenCgmDashCount changes it, to tell a real even
  // list from a padded one.
  int32_t given = n;
  n = EvenCgmDashCount(n, e, &cycle);
  CgmLineTypeDefinition def;
  def.lineType = type;
  CgmDashLengths(&def, cycle, e, n, given);
  // The definition is queued here; FlushCgmLineTypeDefinitions makes the line style before the
  // next primitive.
  rec->attrs.pendingLineTypes.push_back(def);
  return kNoErr;
}

// Handlers shared by several ids choose the target by id. An id added to the Int16Attribute or
// RealAttribute list needs a case there too, or its value is read and dropped without an error.
void CgmInstallAttributeHandlers() {
  for (int id : {1, 5, 9, 10, 11, 17, 19, 20, 21, 22, 24, 26, 30, 39, 42, 46, 48})
    CgmRegister(5, id, Int16Attribute);
  CgmRegister(5, 25, PatternIndex);
  for (int id : {2, 6, 27}) CgmRegister(5, id, TypeAttribute);
  for (int id : {3, 7, 28}) CgmRegister(5, id, WidthAttribute);
  for (int id : {4, 8, 14, 23, 29}) CgmRegister(5, id, ColourAttribute);
  for (int id : {12, 13, 15, 40, 47}) CgmRegister(5, id, RealAttribute);
  CgmRegister(5, 16, Orientation);
  CgmRegister(5, 51, Orientation);
  CgmRegister(5, 18, TextAlignment);
  CgmRegister(5, 31, FillReferencePoint);
  CgmRegister(5, 33, PatternSize);
  CgmRegister(5, 34, ColourTable);
  CgmRegister(5, 35, AspectSourceFlags);
  CgmRegister(5, 36, CgmNoEffect);
  CgmRegister(5, 37, Cap);
  CgmRegister(5, 44, Cap);
  CgmRegister(5, 38, Join);
  CgmRegister(5, 45, Join);
  CgmRegister(5, 49, SymbolColour);
  CgmRegister(5, 50, SymbolSize);
  // These two belong to class 2 but change the same attribute state, so they are registered here.
  CgmRegister(2, 7, BackgroundColour);
  CgmRegister(2, 17, LineTypeDefinition);
}
