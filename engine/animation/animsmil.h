// animsmil.h: SMIL animation elements (animate, set, animateColor,
// animateTransform) turned into animation atoms with timing records, and an
// animated element's timing records turned into animation sequences.
//
// The SVG reader hands each animation element over as a plain record of
// its attributes (SmilElement) with what it knows of the animated element
// (SmilPlacement); SVG_ReadAnimation makes one atom and one timing record
// and adds it to the animated element's timing list, which stays sorted
// (SVG_CompareTiming). When the animated element ends, SVG_BuildAnimations
// turns the list into sequences of its object: begin times, sync-bases
// ("a1.end+1s") and repeat counts become ordered chains of steps and
// pauses. When the object is placed, SVG_PlaceAnimations converts the
// centres and offsets of its transform atoms into document coordinates and
// folds a translate, scale, opposite translate into one scale about a
// centre; SVG_RemoveGroupDuplicates drops from a group's descendants the
// attribute animations the group already runs.
//
// Ids: an own id and a sync-base id are kept whole (no 255-byte limit), so
// that two long ids never become one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// ---- timing --------------------------------------------------------------------------------

constexpr uint32_t kBeginIndefinite = 0x1;
constexpr uint32_t kBeginSyncBegin = 0x2;   // relative to another element's begin
constexpr uint32_t kBeginSyncEnd = 0x4;     // relative to another element's end
constexpr uint32_t kBeginOffset = 0x8;      // a plain offset
constexpr uint32_t kBeginSyncRepeat = 0x10; // relative to another element's repeat

struct SvgBeginSpec {
  double time = 0;       // seconds; -1 when indefinite
  uint8_t resolved = 0;  // a time of 0 or more was read, or the begin is indefinite
  uint32_t flags = 0;
  std::string syncBase;  // UTF-8; empty when none
};

struct SvgTimingRecord {
  double begin = 0;       // seconds
  double duration = 0;    // seconds
  std::string id;         // the animation element's own id
  std::string syncBase;
  uint8_t repeat = 0;     // the repeat count modulo 256 (indefinite 255); 0 none given
  uint32_t flags = 0;     // begin flags
  Handle atom = nullptr;  // owned until a sequence takes it
};
using SvgTimingList = std::vector<SvgTimingRecord>;

// "2s", "500ms", "a1.end+1s", "indefinite", "click; 3s" (items separated
// by ';'; flags of all items combined, the last item's time kept).
void SVG_ParseBegin(std::string_view text, SvgBeginSpec* out);
// "indefinite" is 1000 s; a number, divided by 1000 before "ms". False
// when there is no number.
bool SVG_ParseDuration(std::string_view text, double* seconds);
// "indefinite" is -1; a number truncated. False when there is no number.
bool SVG_ParseRepeatCount(std::string_view text, int32_t* count);
// Records without a sync-base id first, then the earlier begin, then a
// zero duration before a positive one: -1, 0 or 1.
int SVG_CompareTiming(const SvgTimingRecord& a, const SvgTimingRecord& b);
// Inserts a copy of the record in order (after the records it equals).
// -70 for a record without an atom.
int SVG_AddTiming(SvgTimingList* list, const SvgTimingRecord& record);
// Frees the atoms of the records still holding them and empties the list.
void SVG_DisposeTimingList(SvgTimingList* list);

// ---- animation elements ------------------------------------------------------------------

enum SmilElementKind { kSmilAnimate, kSmilSet, kSmilAnimateColor, kSmilAnimateTransform };

struct SmilAttribute {
  std::string name;   // local name
  std::string value;
  bool extension;     // in the viewer's extension namespace, else none/SVG/XLink/XML
};

struct SmilElement {
  SmilElementKind kind;
  std::vector<SmilAttribute> attributes;  // in document order
};

// What the reader knows of the animated element.
struct SmilPlacement {
  int32_t parentCode = 0;   // the animated element's code: 3 a, 8 circle, 12 ellipse,
                            // 17 g, 21 line, 25 path, 27 polyline/polygon, 28 rect,
                            // 31 svg, 33 text
  bool parentRendered = true;
  Matrix3 parentMatrix = kIdentityMatrix3;  // its element matrix x viewport matrix
  double dpi = 96;
  double flipHeight = 0;    // H, the origin of the y flip
  // Reads an SVG paint into 0-255 channels; false when it is not a colour.
  // Null: "#rgb", "#rrggbb", "rgb(r, g, b)" (numbers or percentages) and
  // the sixteen basic colour names.
  bool (*parsePaint)(std::string_view text, uint16_t rgb[3]) = nullptr;
};

enum SmilReadResult {
  kSmilAdded = 0,
  kSmilSkipped = 1,  // not read, without a message (wrong parent, import="ignore", other attribute)
  kSmilFailed = 2,   // "syntax not supported, element ignored."
};
// Reads one animation element into an atom and a timing record added to
// the list. kSmilFailed leaves the list as it was.
SmilReadResult SVG_ReadAnimation(const SmilElement& element, const SmilPlacement& placement,
                                 SvgTimingList* timing);
// The scale of a 2D transform: the square root of its area factor.
double SVG_MatrixScale(const Matrix3& m);

// ---- sequences -------------------------------------------------------------------------------

// Turns an animated element's timing list into sequences attached to its
// object (whose information id prefixes the ids). The list's atoms are
// taken (or freed); the list is emptied. 0 or the first status of the
// animation model (the object then keeps the sequences made before it).
int SVG_BuildAnimations(GrObjectHandle object, SvgTimingList* timing);
// One sequence of a chain's records (already in order, begins resolved),
// named after the first own id or "SEQUENCE_<chain>".
int SVG_BuildSequence(SvgTimingList* records, GrObjectHandle object, int32_t chain, int32_t repeat);

// Converts the object's transform atoms into document coordinates once the
// object is placed: scale and shear centres at y = H x viewportScale, every
// centre through the transform the earlier steps leave, translation offsets
// as vectors; then folds translate-scale-translate into a scale.
void SVG_PlaceAnimations(GrObjectHandle object, double flipHeight, double viewportScale);
// Removes from the group's descendants every attribute atom that the
// group's own sequences already run with the same timing, then the steps
// and sequences left empty.
void SVG_RemoveGroupDuplicates(GrObjectHandle group);
