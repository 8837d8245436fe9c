// svginternal.h: the state of one SVG import and the operations its files
// share (svgreader.h says what the reader does).
//
// Coordinates: SVG measures in user units (pixels, y down); documents in
// millimetres with y up. One user unit is s = 25.4 / dpi mm (the screen's
// resolution), and a user-space point (x, y) lies at (x s, H - y s), H being
// the y-flip origin of the import (the root viewBox's bottom, or the root
// element's height). Element matrices are Matrix3 in that flipped millimetre
// space; an object made at an end tag is run through element matrix x
// viewport matrix (SVG_PlaceObject).
//
// The element stack holds one entry per open element, in both the normal and
// the error state, so that it is back to the document sentinel when the root
// element ends. Element records (SvgElementRecord) begin with an object
// header, so the object model's list operations link the objects made
// inside an element to it until its end tag makes its own object.
#pragma once

#include <libxml/parser.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// ---- element codes --------------------------------------------------------------

enum SvgElementCode : int32_t {
  kSvgErrorEntry = -1,
  kSvgSentinel = 0,
  kSvgUnknown = 1,
  kSvgForeign = 2,
  kSvgA = 3,
  kSvgAnimate = 4,
  kSvgAnimateColor = 5,
  kSvgAnimateMotion = 6,
  kSvgAnimateTransform = 7,
  kSvgCircle = 8,
  kSvgDefs = 9,
  kSvgDesc = 10,
  kSvgEllipse = 12,
  kSvgFontFace = 13,
  kSvgFontFaceName = 14,
  kSvgFontFaceSrc = 15,
  kSvgForeignObject = 16,
  kSvgG = 17,
  kSvgGlyph = 18,
  kSvgHkern = 19,
  kSvgImage = 20,
  kSvgLine = 21,
  kSvgMetadata = 22,
  kSvgMissingGlyph = 23,
  kSvgMpath = 24,
  kSvgPath = 25,
  kSvgPolygon = 26,
  kSvgPolyline = 27,
  kSvgRect = 28,
  kSvgSolidColor = 29,
  kSvgSet = 30,
  kSvgSvg = 31,
  kSvgSwitch = 32,
  kSvgText = 33,
  kSvgTitle = 34,
  kSvgTspan = 35,
  kSvgUse = 36,
};

// The code of a local name (1 for a name not in the table).
int32_t SVG_ElementCode(const char* localName);

// ---- paint and style -----------------------------------------------------------------

enum SvgPaintType : int16_t {
  kPaintNone = 0,
  kPaintCurrentColor = 1,
  kPaintInherit = 2,
  kPaintColor = 3,
  kPaintNamed = 4,
};

struct SvgPaint {
  int32_t kind;  // 0 none, 1 paint (with the colour, the shape of a FillSpec's head)
  ColorSpec color;
  int16_t type;  // SvgPaintType
};

// The properties in their order; each has a specified flag.
enum SvgProperty {
  kPropColor, kPropFill, kPropStroke, kPropDash, kPropCap, kPropJoin, kPropWidth, kPropMiter,
  kPropFonts, kPropFontSize, kPropWeight, kPropVisibility, kPropBase, kPropSpace, kPropAnchor,
  kPropFillRule, kPropCount
};

constexpr int kSvgFontSlots = 8;
constexpr int kSvgBaseBytes = 2048;

struct SvgStyle {
  SvgPaint color;
  SvgPaint fill;
  SvgPaint stroke;
  LineStyleEntry dash;  // lengths in user units
  uint32_t cap;         // 0 butt, 1 round, 2 square
  uint32_t join;        // 0 miter, 1 round, 2 bevel
  double strokeWidth;   // user units
  int16_t miterLimit;
  int16_t fonts[kSvgFontSlots];  // -1 empty
  double fontSize;               // points
  int16_t weight;                // 0 normal, 1 bold
  uint8_t visibility;            // 1 visible
  std::string base;              // xml:base (at most kSvgBaseBytes - 1 bytes)
  int16_t space;                 // 1 preserve
  int16_t anchor;                // 0 start, 1 middle, -1 end
  uint8_t evenOdd;               // fill-rule: 1 evenodd, 0 nonzero (SVG's default)
  uint8_t specified[kPropCount];
  uint8_t render;  // 0 when a conditional attribute failed
};

// ---- element records ------------------------------------------------------------------

struct SvgTextRun;

// What an element keeps between its start and end tags. The head is an
// object header so that children link to it (grobject.h).
struct SvgElementRecord {
  GrObjectHeader hdr;
  // The head of the child list of a record whose kind is a group, where a
  // group keeps its own (OBJ_FirstChild goes by the header's type); records
  // of other kinds keep theirs in the header's side record.
  ObjLink firstChild;
  int32_t kind;  // the engine object type the element becomes
  // The element's information until its object takes it over. The record
  // lives only while its element is read, so it keeps this handle itself
  // rather than in a side record of the header.
  Handle info;
  struct SvgRecordData* data;
};
static_assert(sizeof(SvgElementRecord) == sizeof(GrObjectHeader) + 8 + 2 * sizeof(void*));
static_assert(offsetof(SvgElementRecord, firstChild) == kChildrenAfterHeader);

// The element's own data (one record serves every kind; each kind uses its
// fields).
struct SvgRecordData {
  // shapes (user units unless said)
  double a[8] = {};           // circle: r, cx, cy; ellipse: major, cx, cy, rotation, tilt;
                              // both also rx, ry (user units) in a[5], a[6];
                              // line: x1, y1, x2, y2; rect: left, right, bottom, top, rx, ry (mm)
  GrObjectHandle shape = nullptr;  // path or polyline being built
  bool region = false;
  bool layer = false;  // g with the layer extension
  // a
  std::u16string href, title, target;
  std::string sequenceLink;
  bool haveTarget = false;
  // use
  Matrix3 useMatrix = kIdentityMatrix3;
  double useScale = 1;
  bool useRestyles = true;  // use: the copy is of a definition, styled again in place
  std::u16string pendingRef;  // use: an element not read yet, copied at the end
  // text and tspan
  std::vector<SvgTextRun>* runs = nullptr;  // text: owned
  GrObjectHandle textObject = nullptr;      // text: the element's own object
  TextAttributes* textAttrs = nullptr;      // text: owned
  Handle textRecord = nullptr;              // tspan: its text element's record
  bool positioned = false;                  // tspan
  bool haveX = false, haveY = false;        // tspan: which coordinates it gave
  FloatPoint3D position{};                  // tspan, image
  // image
  FloatBounds viewport{};
  std::string imageHref;
  bool dataUri = false;
  int16_t align = 5;
  bool meet = true;
  Matrix3 own = kIdentityMatrix3;
  void* timing = nullptr;  // the animation service's timing list, while one is read
};

// ---- the element stack ------------------------------------------------------------------

struct SvgStackEntry {
  Handle object = nullptr;  // record, root group or defs layer; null for none
  int32_t code = 0;
  int16_t render = 0;
  bool hasMatrix = false;
  Matrix3 matrix = kIdentityMatrix3;
  std::unique_ptr<SvgStyle> style;
};

// A use element whose reference names an element later in the file: its
// group is filled when the whole document has been read.
struct SvgPendingUse {
  GrObjectHandle group = nullptr;
  std::u16string ref;
  Matrix3 place = kIdentityMatrix3;  // the use element's matrix
  SvgStyle style;                    // its completed style, for the copy
};

struct SvgFontCacheEntry {
  int16_t id;
  std::u16string name;
};

// The state of one import.
struct SvgImportContext {
  int status = 0;
  DocumentRecord* doc = nullptr;
  std::string chars;  // character data of an open text element
  double viewBox[4] = {0, 0, 0, 0};  // mm
  bool haveViewBox = false;
  double flipH = 0;  // H, mm
  double viewportW = 0, viewportH = 0;  // mm
  Matrix3 viewport = kIdentityMatrix3;
  GrObjectHandle root = nullptr;
  std::vector<SvgStackEntry> stack;
  // The animations of the root svg element (the whole drawing), built at
  // the end of the document onto a group that holds the drawing.
  void* rootTiming = nullptr;
  uint32_t switchState = 0;
  int32_t switchDepth = 0;  // open switch levels beyond the 16 the word holds count here
  int16_t defaultFont = 0;
  std::vector<SvgFontCacheEntry> fontCache;
  xmlParserCtxtPtr parser = nullptr;
  int32_t defsDepth = 0;
  int32_t errorMarker = -1;  // stack index of the failed element's entry
  std::u16string path;       // the file's, for image references
  double dpi = 96;
  double s = 25.4 / 96;      // mm per user unit
  int64_t elements = 0;      // for progress
  int64_t size = 0;
  // Of every object an element made: the matrix of the elements around it
  // (its parent's element matrix), so that a use can take the object out of
  // that coordinate system and draw it in its own.
  std::unordered_map<GrObjectHandle, Matrix3> ancestors;
  std::vector<SvgPendingUse> pendingUses;
  // The pens and line styles the import made, by value (svgstyle.cpp).
  std::shared_ptr<struct SvgStyleIndex> styleIndex;
};

// ---- frame (svgframe.cpp) ----------------------------------------------------------------

// One line into the import log: "Error!" or "Warning!", the line, the
// element's name when given, the message.
void SVG_Report(SvgImportContext* ctx, const char* localName, const char* prefix, const char* msg,
                bool error);
int SVG_PushElement(SvgImportContext* ctx, Handle object, int32_t code, const Matrix3* matrix,
                    int16_t render, std::unique_ptr<SvgStyle> style);
void SVG_PopElement(SvgImportContext* ctx);
SvgStackEntry* SVG_TopElement(SvgImportContext* ctx);
// The top entry when an element's end closes it and it is drawn: the entry
// is of `code`, was taken for drawing and holds its record. Null for an
// element left out (not rendered, in a switch branch not taken, or refused),
// whose end then makes nothing.
SvgStackEntry* SVG_DrawnTop(SvgImportContext* ctx, int32_t code);
// Whether a child of the top entry is rendered (parent flag and switch).
bool SVG_IsRendered(SvgImportContext* ctx);
// Switch states: a rendered child was taken; the taken child ended; a level
// opens or closes.
void SVG_SwitchChildTaken(SvgImportContext* ctx);
// An element taken for drawing: it inherits the parent's style (none at the
// root) and, as a switch's child, is the branch taken.
void SVG_TakeChild(SvgImportContext* ctx, const SvgStyle* parentStyle, SvgStyle* style);
void SVG_SwitchChildEnded(SvgImportContext* ctx);
void SVG_SwitchOpen(SvgImportContext* ctx);
void SVG_SwitchClose(SvgImportContext* ctx);

// One attribute of a start tag: its names and its value as a range; the
// value's end is its terminator.
struct SvgAttr {
  const char* localName;
  const char* prefix;
  const char* uri;
  std::string_view value;
};
bool SVG_InNamespace(const SvgAttr& a, const char* uri);
// No namespace or the SVG namespace.
bool SVG_IsPlain(const SvgAttr& a);

// ---- element records ------------------------------------------------------------------

// The common start of an element that keeps a record until its end tag:
// its parent must be rendered and carry an object, a matrix and a style.
// False when the element is not read further: its entry (not rendered) is
// then pushed and *status is the start handler's result (kErrMemory when
// the record could not be made).
struct SvgRecordStart {
  SvgStackEntry* parent = nullptr;
  Handle record = nullptr;
  SvgRecordData* data = nullptr;
  std::unique_ptr<SvgStyle> style;  // started with SVG_InitStyle
};
bool SVG_BeginRecord(SvgImportContext* ctx, int32_t code, int32_t kind, SvgRecordStart* out, int* status);

// A new record of the kind under the parent (record or object), or null.
Handle SVG_NewElementRecord(int32_t kind, Handle parent);
inline SvgElementRecord* SVG_Rec(Handle h) { return static_cast<SvgElementRecord*>(SL_HandleData(h)); }
SvgRecordData* SVG_Data(Handle record);
// Frees the record, its data and whatever objects are still linked to it.
void SVG_FreeElementRecord(Handle record);
// Whether a stack object is an element record (not the root group or defs layer).
bool SVG_IsRecord(SvgImportContext* ctx, Handle object);
// Moves the record's children under obj (in their order). 0, or kErrMemory
// when obj found no room for children (they stay the record's then).
int SVG_MoveChildren(Handle record, GrObjectHandle obj);
// Attaches obj at the front of the parent's child list. 0, or kErrMemory
// when the parent found no room for children: obj is deleted then.
int SVG_AttachToParent(Handle parent, GrObjectHandle obj);

// ---- styles (svgstyle.cpp) ----------------------------------------------------------------

void SVG_InitStyle(SvgStyle* style, int16_t defaultFont);
void SVG_DefaultStyle(SvgStyle* style, int16_t defaultFont);
void SVG_InheritStyle(const SvgStyle* parent, SvgStyle* own);
// Parses a presentation attribute into the style: status 0 or kErrRefused;
// *consumed tells whether it was one.
int SVG_ParsePresentationAttribute(SvgImportContext* ctx, const SvgAttr& a, SvgStyle* style,
                                   bool* consumed);
int SVG_ParsePaint(SvgImportContext* ctx, std::string_view v, bool skipBlanks, SvgPaint* out);
int SVG_ParseColor(std::string_view v, SvgPaint* out);
// The colour keyword's functional text, or null.
const char* SVG_ColorKeyword(std::string_view name);
int32_t SVG_DefineNamedColor(SvgImportContext* ctx, std::u16string_view name, const SvgPaint* paint);
int32_t SVG_FindNamedColor(SvgImportContext* ctx, std::u16string_view name);
int SVG_ApplyStyle(SvgImportContext* ctx, const SvgStyle* style, GrObjectHandle obj, bool convert,
                   double scale);
int32_t SVG_PenForStroke(SvgImportContext* ctx, double widthMm, const ColorSpec* color);
int32_t SVG_LineStyleForDash(SvgImportContext* ctx, double scale, const LineStyleEntry* dash);
int16_t SVG_FindFontId(SvgImportContext* ctx, std::u16string_view family);
int SVG_StartSolidColor(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs);
// A plain number, optionally followed by blanks, up to the value's end.
bool SVG_PlainNumber(std::string_view v, double* out);

// ---- coordinates (svgcoords.cpp) ----------------------------------------------------------

// Characters used (0 for no number).
int SVG_ParseNumber(std::string_view text, double* value, bool skipBlanks);
int SVG_ParseUnit(std::string_view text, int* unit);
enum SvgAxis { kAxisX = 0, kAxisY = 1, kAxisPageW = 2, kAxisPageH = 3, kAxisDiagonal = 4 };
int SVG_ParseLength(SvgImportContext* ctx, std::string_view text, double* pixels, int axis);
double SVG_LengthToPixels(SvgImportContext* ctx, double value, int unit, int axis);
double SVG_MatrixScale(const Matrix3* m);
int SVG_ParseTransformList(SvgImportContext* ctx, std::string_view text, Matrix3* out);
int SVG_ParseViewBox(std::string_view text, double out[4]);
int SVG_ParsePreserveAspectRatio(std::string_view text, bool* defer, int16_t* align, bool* meet);
// The first number of a value (anything after it ignored); 0 when none.
double SVG_FirstNumber(std::string_view v);
int SVG_StartSvg(SvgImportContext* ctx, const char* localName, const char* prefix,
                 const std::vector<SvgAttr>& attrs);
// Places a finished object through the current Matrix3: 0, or the status of
// a part the transform refused (the object stays whole, see TransformObject).
int SVG_PlaceObject(SvgImportContext* ctx, GrObjectHandle obj);
// element matrix x viewport matrix, made current; its scale.
double SVG_SetPlacement(SvgImportContext* ctx, const Matrix3* elementMatrix);
inline double SVG_FlipY(const SvgImportContext* ctx, double y) { return ctx->flipH - y * ctx->s; }
// Blanks: space, tab, carriage return, line feed.
inline bool SVG_IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
size_t SVG_SkipBlanks(std::string_view v, size_t i);
// Skips blanks and at most one comma (with blanks after it).
size_t SVG_SkipSeparator(std::string_view v, size_t i);

// ---- shapes (svgshapes.cpp) ----------------------------------------------------------------

int SVG_StartShape(SvgImportContext* ctx, int32_t code, const std::vector<SvgAttr>& attrs);
int SVG_EndShape(SvgImportContext* ctx, int32_t code, const char* localName);
int SVG_ParsePathData(SvgImportContext* ctx, std::string_view text, GrObjectHandle* out);
int SVG_ParsePoints(std::string_view text, GrObjectHandle* out);

// ---- structure (svgstruct.cpp) ---------------------------------------------------------------

// The record's object information (its header's), made with an "AUTOID_"
// id when missing, gets the id.
int SVG_SetObjectId(Handle* info, int32_t objectId, std::string_view value);
int SVG_AddExtensionAttribute(SvgImportContext* ctx, const SvgAttr& a, Handle* info, int32_t objectId);
int SVG_AttachObjectInfo(SvgImportContext* ctx, GrObjectHandle obj, Handle record);
// Gives an object information with an "AUTOID_" id when it has none.
int SVG_EnsureInfo(GrObjectHandle obj);
int SVG_StartGroup(SvgImportContext* ctx, int32_t code, const std::vector<SvgAttr>& attrs);
int SVG_EndGroup(SvgImportContext* ctx, int32_t code);
int SVG_StartDefs(SvgImportContext* ctx);
int SVG_StartUse(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs);
int SVG_EndUse(SvgImportContext* ctx);
// Fills the groups of the uses whose elements came later in the file, once
// the whole file has been read (before the definitions are dropped).
void SVG_ResolvePendingUses(SvgImportContext* ctx);
int SVG_StartLink(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs);
int SVG_EndLink(SvgImportContext* ctx);
// Reads the common attributes of a drawing element's start tag: "id",
// "transform", presentation and stored attributes. Other attributes are
// offered to `own` first (true: taken; *status set on a bad value).
struct SvgCommonRead {
  Handle* info;  // where the element's object information is kept
  int32_t objectId;
  SvgStyle* style;
  Matrix3* own;  // null: "transform" is not read
  bool storeAttributes = true;
  bool readId = true;
};
template <typename Own>
int SVG_ReadAttributes(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs,
                       SvgCommonRead& r, Own own);
// Non-template core of SVG_ReadAttributes for one attribute not taken by `own`.
int SVG_ReadCommonAttribute(SvgImportContext* ctx, const SvgAttr& a, SvgCommonRead& r,
                            bool* sawId, bool* sawTransform);

template <typename Own>
int SVG_ReadAttributes(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs,
                       SvgCommonRead& r, Own own) {
  bool sawId = false, sawTransform = false;
  for (const SvgAttr& a : attrs) {
    int status = 0;
    if (own(a, &status)) {
      if (status != 0) return status;
      continue;
    }
    status = SVG_ReadCommonAttribute(ctx, a, r, &sawId, &sawTransform);
    if (status != 0) return status;
  }
  return 0;
}

// ---- text (svgtext.cpp) ----------------------------------------------------------------------

int SVG_StartText(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs);
int SVG_EndText(SvgImportContext* ctx);
int SVG_StartTspan(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs);
int SVG_EndTspan(SvgImportContext* ctx);
void SVG_DisposeRuns(SvgRecordData* data);

// ---- images (svgimage.cpp) -------------------------------------------------------------------

int SVG_StartImage(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs);
int SVG_EndImage(SvgImportContext* ctx);

// ---- animation (svgframe.cpp) --------------------------------------------------------------

// An animation element under the top entry (codes 4 and 7).
int SVG_StartAnimation(SvgImportContext* ctx, int32_t kind, const std::vector<SvgAttr>& attrs);
// The record's timing list becomes the object's sequences.
int SVG_BuildObjectAnimations(GrObjectHandle obj, Handle record);
// After placing: the object's atoms into document coordinates.
void SVG_PlaceAnimations(SvgImportContext* ctx, GrObjectHandle obj);
void SVG_RemoveDuplicateAnimations(GrObjectHandle group);

// ---- UTF conversions ---------------------------------------------------------------------------

std::u16string SVG_Utf16(std::string_view utf8);
std::string SVG_Utf8(std::u16string_view utf16);
