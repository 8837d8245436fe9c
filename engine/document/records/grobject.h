// grobject.h: the graphic object record (GrObject), its type codes and flag
// words, the point records, object lists and trees, object ids and deletion.
//
// FOR THE DOCUMENT SIDE: DocumentRecord embeds one ObjectDocState (below) and
// installs ObjDocProcs (OBJ_SetDocProcs) so that this module reaches it; the
// document's top-level list, root object, id counter and selection counts
// live in that record. Nothing here reads DocumentRecord itself.
//
// Every element of a drawing is one relocatable block (a Handle of the memory
// module) passed around as its GrObjectHandle. The block holds, in order: the
// common header (GrObjectHeader, with the selection word, which layers do not
// use), the drawing header (types 1-12 and 15), the cached box (GrBox; a path
// or an ellipse, types 1-7, and a text keep only its x and y there, a path
// in 8 bytes while they fit, and the z range in their side block when it is
// not [0, 0]),
// the type's fixed fields, the point records, and the type's tail.
// Growing or shrinking the point list resizes the block and moves the tail,
// so re-read the record through the handle after any call that may resize
// it (OBJ_Header and the typed accessors read h->data each time).
//
// The list operations touch only GrObjectHeader, a standard-layout prefix,
// so other records that begin with it (the SVG element record) can be linked
// with the same functions.
//
// Trees: the document's root object holds the layers; a layer holds its
// objects; groups, 3D groups and callouts hold theirs; a drawn object may
// carry sub-objects (subObjects non-zero). Members of a child list name the
// owner as parent; free-standing lists (copies, conversion results) have
// none. Deleted objects (state 1) stay in their list until purged, and every
// walker, counter and bounds routine skips them with their children.
//
// Object ids are counted per document (ObjectDocState::idCounter). With no
// document at all (free-standing tests and tools) a process-wide detached
// state serves. Operations that work on "the front document" take a
// DocumentRecord* or null; null means the current document of the innermost
// ObjDocumentScope.
//
// The links and most handles in an object's block are kept as 32-bit handle
// numbers (HandleRef), as the 32-bit stored forms hold them. Not all: a
// raster keeps its pixmaps as Handles and a mesh its MeshHeader as a
// pointer, and the records in blocks of their own (GrObjectExtras,
// MeshHeader) keep Handles and pointers, so in-memory sizes differ from the
// stored forms there. Stored forms are written field by field by the
// readers and writers, so every field is kept. The point records hold no
// pointers and keep their exact sizes.
//
// Everything here belongs to the user-interface thread and takes no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/colorspec.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/textattrs.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/memory/osmemhandles.h"

struct DocumentRecord;  // the document side
struct DocTables;       // the document side: the eight tables and current keys
struct ViewEntry;       // a named projection view (renderer)

using GrObjectHandle = Handle;

// ---- type codes ------------------------------------------------------------

enum GrObjectType : int16_t {
  GROBJ_POLYLINE = 1,
  GROBJ_RECTANGLE = 2,
  GROBJ_POLYGON = 3,
  GROBJ_LINE = 4,
  GROBJ_ELLIPSE = 5,
  GROBJ_THREAD = 6,
  GROBJ_HALFTHREAD = 7,
  GROBJ_BEZIER = 8,
  GROBJ_MESH = 9,
  GROBJ_TEXT = 10,
  GROBJ_PLACEDFILE = 11,  // only while an old native file is read
  GROBJ_GROUP = 13,
  GROBJ_LAYER = 14,
  GROBJ_CALLOUT = 15,
  GROBJ_INFONODE = 16,
  GROBJ_RASTER = 12,
  GROBJ_3DGROUP = 98,  // a group that holds 3D data; never allocated directly
};

// Bit of a type in the walkers' type masks. Type 98 has no bit of its own in
// a 32-bit mask; it shares the group's (groups and 3D groups are walked alike).
inline uint32_t OBJ_TypeBit(int type) {
  return type == GROBJ_3DGROUP ? (1u << GROBJ_GROUP) : (type > 0 && type < 32 ? 1u << type : 0);
}
constexpr uint32_t kAllTypesMask = 0xFFFFFFFFu;

// ---- flag words ---------------------------------------------------------------

// ObjectState
constexpr int16_t kObjLive = 4;
constexpr int16_t kObjDeleted = 1;

// SelectionFlags (the selection word)
constexpr int32_t kSelSelected = 1;        // 1 and 2 both mean selected
constexpr int32_t kSelSelectedAlt = 2;
constexpr int32_t kSelSelectedMask = 3;
constexpr int32_t kSelPoints = 4;          // some point records are selected
constexpr int32_t kSelChildren = 8;        // some children are selected

// Edit lock: any non-zero value keeps the object out of selection, moves and
// transforms; this bit also keeps it out of snapping.
constexpr int16_t kEditLockNoSnap = 0x4;

// ContainerFlags of groups and 3D groups.
constexpr int32_t kContainerLinkedFile = 0x2;   // shows a referenced model file
constexpr int32_t kContainerModelView = 0x8;    // measured and drawn through its model
constexpr int32_t kContainerModelParent = 0x10;

// EngineStateFlags: the engine's global state word. The bits this subsystem
// reads or sets; other subsystems own the rest.
extern int32_t EngineStateFlags;
constexpr int32_t kEngIdsSuspended = 0x80;
constexpr int32_t kEngDeletingList = 0x1000;
constexpr int32_t kEngIgnoreTransparency = 0x4000;  // pixel maps drawn opaque
constexpr int32_t kEngBoundsSuspended = 0x8000;
constexpr int32_t kEngKeepRasterPixels = 0x4000000;
constexpr int32_t kEngInLayerWalk = 0x8000000;
constexpr int32_t kEng3DViewMode = 0x10000000;
// Animations are drawn and hit at the document's animation time
// (DocumentRecord::animationTime) instead of the player's running clock.
constexpr int32_t kEngDocumentTime = 0x40000000;

// Keys into resource tables: -256 means none.
constexpr int32_t kNoKey = -256;

// Callout override marker: the part is taken from the callout style.
constexpr int32_t kCalloutAsStyle = 254;
constexpr float kCalloutAsStyleF = 254.0f;

// Bezier node kinds: 0 smooth or corner as drawn, 1 straight, -1 open end.
constexpr int32_t kBezierOpenEnd = -1;
constexpr int32_t kBezierStraight = 1;
constexpr int32_t kBezierDecide = -2;  // constructors: 1 when straight, else 0

// Thread tail values meaning "the document's default".
constexpr float kThreadDefault = -1.0f;

// ---- point records ----------------------------------------------------------

// SegmentStyle (base/qortypes.h): pen -256 strokes nothing, shadow -256 none.

// Segment i runs from the previous point (the start point for i = 0) to end.
struct PathSegment {
  int32_t selected;
  SegmentStyle style;
  FloatPoint3D end;
};

// An angle range of an ellipse, handed whole to and from this module; the
// points follow from the angles (z = 0) unless they were placed (below).
struct ArcSegment {
  int32_t selected;
  SegmentStyle style;
  FloatPoint3D start;
  FloatPoint3D end;
  float startAngle;  // degrees, start below end; 0 and 360 allowed
  float endAngle;
};

// The cubic from the previous end point through c1 and c2 to end. Kind -1:
// an open end holding only c1; drawing stops before it.
struct BezierNode {
  int32_t selected;
  SegmentStyle style;
  FloatPoint3D c1;
  FloatPoint3D c2;
  FloatPoint3D end;
  int32_t kind;
};

// What the point area of an ellipse keeps of each arc.
struct ArcAngles {
  float startAngle;
  float endAngle;
};

// The arcs of a full circle cut where a plain view cuts it (its six standard
// pieces, as NewEllipseObject makes them): nearly every circle or ellipse of
// a drawing has exactly these, so such an ellipse keeps no angles
// (GrObjectHeader::shortForm) and reads them from here.
constexpr int32_t kStandardArcCount = 6;
inline constexpr ArcAngles kStandardArcs[kStandardArcCount] = {
    {0.0f, 45.0f}, {45.0f, 135.0f}, {135.0f, 180.0f}, {180.0f, 225.0f}, {225.0f, 315.0f}, {315.0f, 360.0f}};

static_assert(sizeof(SegmentStyle) == 12);
static_assert(sizeof(PathSegment) == 28);
static_assert(sizeof(ArcSegment) == 48);
static_assert(sizeof(BezierNode) == 56);

// ---- edits of the object trees ----------------------------------------------------

// How many times the shape of any object tree has changed in this process:
// every store that changes a list link (next, previous, firstChild), a type
// or a state counts one. Answers worked out from a whole list or tree (a
// layer's last member, whether a drawing holds 3-D groups) are kept with the
// count they were worked out at, and hold while it stands: the count is kept
// by the header's fields themselves (ObjLink, ObjShapeByte), so no code that
// links objects by hand can leave such an answer stale. One count for the
// process, not one per document: an object does not know its document, and
// an edit elsewhere costs the next answer no more than the walk it saves.
// Starts at 1, so that a kept count of 0 (a zero-filled record) is never
// current; 64 bits never wrap.
extern uint64_t gObjTreeEdits;
inline uint64_t OBJ_TreeEdits() { return gObjTreeEdits; }
inline void OBJ_NoteTreeEdit() { ++gObjTreeEdits; }

// A list link of the header: a HandleRef whose stores count as edits of the
// tree when they change it. Reads, compares and converts as a HandleRef.
class ObjLink : public HandleRef {
 public:
  ObjLink() = default;
  ObjLink(const ObjLink&) = default;
  constexpr ObjLink(std::nullptr_t) : HandleRef(nullptr) {}
  ObjLink(Handle h) : HandleRef(h) {}  // NOLINT: reads as a Handle
  ObjLink& operator=(const ObjLink& other) { return Store(other); }
  ObjLink& operator=(HandleRef ref) { return Store(ref); }
  ObjLink& operator=(Handle h) { return Store(HandleRef(h)); }
  ObjLink& operator=(std::nullptr_t) { return Store(HandleRef(nullptr)); }

 private:
  ObjLink& Store(HandleRef ref) {
    if (ref.Number() != Number()) {
      HandleRef::operator=(ref);
      OBJ_NoteTreeEdit();
    }
    return *this;
  }
};
static_assert(sizeof(ObjLink) == sizeof(HandleRef));

// The type and state bytes of the header: an int8_t whose stores count as
// edits of the tree when they change it (a group made a 3-D group, an
// object marked deleted change what a drawing holds).
class ObjShapeByte {
 public:
  ObjShapeByte() = default;
  ObjShapeByte(const ObjShapeByte&) = default;
  ObjShapeByte& operator=(const ObjShapeByte& other) { return Store(other.value_); }
  ObjShapeByte& operator=(int value) { return Store(static_cast<int8_t>(value)); }
  operator int8_t() const { return value_; }  // NOLINT: reads as the byte

 private:
  ObjShapeByte& Store(int8_t value) {
    if (value != value_) {
      value_ = value;
      OBJ_NoteTreeEdit();
    }
    return *this;
  }
  int8_t value_;
};
static_assert(sizeof(ObjShapeByte) == 1);

// ---- the common header ---------------------------------------------------------

struct GrObjectHeader {
  // The links and the side record are kept as handle numbers (HandleRef,
  // osmemhandles.h), 4 bytes each instead of a Handle's 8: every object
  // carries four, and they read and are assigned as Handles. The list links
  // count their changes as edits of the tree (ObjLink); the parent link
  // does not, since no list's order or end depends on it.
  ObjLink next;          // null at the end of a list
  ObjLink previous;      // null at the head
  HandleRef parent;      // owner of the child list, or null
  // The head of the object's own child list is not here: most objects of a
  // drawing (paths, ellipses, texts) never have children, so only the types
  // whose purpose is to hold them keep it in their record, and the others
  // in their side record (GrObjectExtras) once they get some. Read and set
  // it through OBJ_FirstChild and OBJ_SetFirstChild.
  // Owned: GrObjectExtras, made when one of its handles is first set; null
  // while the object has none. Read and set them through the accessors below.
  HandleRef extras;
  int32_t id;                 // unique within the document; 0 none yet
  // The small words take a byte or a few bits each: every object pays for
  // them. They hold no address (bit-fields have none); read them into a
  // variable where a stream wants one.
  ObjShapeByte type;          // GrObjectType (every code fits a byte)
  ObjShapeByte state;         // kObjLive or kObjDeleted
  int8_t editLock;            // 0 editable (the stored forms keep 0-4)
  // SelectionFlags (kSelSelectedMask, kSelPoints, kSelChildren); read and
  // set through OBJ_Selection and OBJ_SetSelection (a layer has none: it
  // reads 0 there and is never set).
  uint8_t selection : 4;
  bool subObjects : 1;        // the children are sub-objects
  // Paths and ellipses: GrSegmentSide's style was given (else the first
  // style given is taken); kept here, in a spare bit, for their side record.
  bool sideStyleSet : 1;
  // A short form of the record, one bit for two kinds of type that never
  // share it (read it through OBJ_StandardArcs and OBJ_CompactBox):
  // - ellipses (types 5-7): the arcs are the standard six of a full circle
  //   (kStandardArcs) and the point area holds no angles; the record widens
  //   to hold them before any arc gets other angles (grrecord.cpp);
  // - paths (types 1-4): the cached box's x and y are kept as four 16-bit
  //   counts of the unit of the path's compact ends (8 bytes instead of 16,
  //   grpathstore.h), widened by a pad (half its pen) once measured with
  //   its pen, which they are while the ends are compact and every value
  //   comes back bit for bit; a box that does not widens it.
  bool shortForm : 1;
  // Paths (types 1-4): the point area keeps every end as two 16-bit
  // integers (4 bytes) instead of two floats (grpathstore.h); the record's
  // size gives the count through it.
  bool compactEnds : 1;
  // The cached box is not here: most of a drawing is paths, which keep it
  // in 8 bytes of their own record while it fits (GrBox and the records
  // below). Read and set the whole box through OBJ_Bounds and
  // OBJ_SetBounds.
};

// The z range of the cached box (FloatBounds3D's last two fields), kept in
// the records of the types that may hold depth of their own or through
// their members: Bezier paths, meshes, placed files, rasters, groups,
// layers, callouts and information nodes (GrBox). Paths, ellipses (types
// 1-7) and texts keep none: a flat one (no point with a z other than 0, a
// text outside a 3D view) has [0, 0] (an empty box an empty range), which
// is what follows from its x and y; any other range goes to their side
// block (grpathstore.h, grtextside.cpp). Most of a drawing is flat paths and
// texts, so they save the 8 bytes.
struct GrBoundsZ {
  float maxZ;
  float minZ;
};

// The cached box as the types that keep it whole keep it (empty slots hold
// +-1e31), right after the drawing header (or after the head of the child
// list, for types without one). An ellipse and a text keep the x and y
// alone at that place; a path keeps them after its narrow style, in 8 bytes while they
// fit (GrObjectHeader::shortForm).
struct GrBox {
  FloatBounds xy;
  GrBoundsZ z;
};
static_assert(sizeof(GrBox) == 24);

// What few objects carry: metadata, animation and the model view of a 3D
// group. A drawing of many thousand plain shapes has none of it, so it sits
// in a record of its own that the header points to once something is set,
// instead of four handles in every object. Each handle is owned by the
// object as it would be in the header.
// The head of the child list of an object whose type keeps none in its
// record (sub-objects of a path, the clipped members of a clip frame) is
// here too, for the same reason.
struct GrObjectExtras {
  Handle info;        // ObjectInfo, or null
  Handle animState;   // AnimObjectState, or null
  Handle modelState;  // ModelViewState of a (3D) group, or null
  Handle sequences;   // AnimSequence list, or null
  ObjLink firstChild;  // OBJ_FirstChild of such an object; null when none
  // The side block of a path or an ellipse (grpathstore.h): what only some
  // of its segments carry. Most paths of a drawing never have one, so its
  // handle is kept here and not in every path's record. Owned; null when
  // none. Read and set it through the point accessors.
  HandleRef segments;
};
static_assert(sizeof(GrObjectExtras) == 4 * sizeof(Handle) + 2 * sizeof(HandleRef));

// The common header of every type but the layer.
struct GrObject {
  GrObjectHeader hdr;
};
// Every object pays for its header: keep it free of padding.
static_assert(sizeof(GrObjectHeader) == 4 * sizeof(HandleRef) + 4 + 4 * 1);
static_assert(sizeof(GrObjectHeader) == 24 && alignof(GrObjectHeader) == 4);
static_assert(GROBJ_3DGROUP <= INT8_MAX, "type codes are kept in a byte");
static_assert(sizeof(GrObject) == sizeof(GrObjectHeader));

// Line-end bytes.
enum LineEndByte { kLineCap = 0, kLineJoin = 1, kLineMiter = 2, kLineOverprint = 3 };
// A bit of the overprint byte beside the overprint bits (1 stroke, 2 fill):
// the object's fill takes the nonzero winding rule rather than even-odd
// (drawings read from SVG, whose rule that is). Kept in memory only.
constexpr uint8_t kFillNonZero = 4;

// Types 1-12 and 15. The point count of types 1-8 is not kept: the size
// of the record gives it (OBJ_PointCount), and every path pays for the
// field otherwise.
struct GrDrawHeader {
  uint8_t lineEnds[4];  // cap, join, miter limit, overprint bits (1 stroke, 2 fill)
  // Owned: the object's fill (GrFillBlock), in a block of its own made when
  // the fill is first written; null while the object has never had one.
  // Most drawn objects (every line) have no fill, so they carry a handle
  // instead of a whole FillSpec. Read and write it through OBJ_Fill and its
  // kin.
  HandleRef fillBlock;
};
static_assert(sizeof(GrDrawHeader) == 8);

// What the fill block of a polyline, polygon or Bezier path holds: the
// fill, and the renderer's cached outline of the filled shape (the id of a
// list the drawing device keeps between frames; 0 none), which only a
// filled shape of those types has use for; other types' blocks hold the
// FillSpec alone. Kept in the fill's block so that it lives and dies with
// it: a block is never shared (a copy gets a block of its own, id 0), so no
// object is ever filled through another's outline, even once handles are
// reused.
struct GrFillBlock {
  FillSpec fill;
  int32_t fillListId;
};

// ---- per-type records ------------------------------------------------------------
// Point records follow the fixed fields directly; the tail follows them.

// What paths and ellipses keep of their segments as a whole: one style for
// all until they differ; what only some carry is in the side block, whose
// handle is in the object's extras (GrObjectExtras::segments,
// grpathstore.h).
// The style is kept narrow: a pen key of 16 bits and line style and shadow
// keys of 8 (kSideNoKey standing for kNoKey), which the keys of a drawing's
// tables fit as a rule; a style that does not fit is kept whole in the side
// block's fixed part (grpathstore.h). A path's narrow style has no shadow
// (shadows are rare: a drawing's placed shadows give them): its last byte
// names the unit its compact ends count in instead, so that a path pays no
// word for it; a path with a shadow keeps its style in the side block.
// Whether a style was given is the header's sideStyleSet bit. Read and set
// it through the point accessors.
struct GrSegmentSide {
  int16_t pen;        // every segment's style until segments differ
  int8_t lineStyle;
  union {
    int8_t shadow;    // ellipses
    uint8_t unit;     // paths: the number of the unit and box pad (grpathstore.h)
  };
};
constexpr int8_t kSideNoKey = INT8_MIN;

// Types 1-4. The point area holds the start point's x and y and then each
// segment's end, as (x, y) pairs of two floats, or of two 16-bit integers
// while every one of them is one bit for bit (GrObjectHeader::compactEnds:
// most drawing files give integer coordinates); a segment's style,
// selection and depth are read and written through the point accessors
// (below), which keep what only some segments carry apart (grpathstore.h).
// PathSegment is the form in which a segment is handed whole to and from
// this module. Tail: centre (FloatPoint3D) for types 2, 3. The start
// point's z is kept with the ends' depths (in the side block, made only
// once some point of the path has a z other than 0). Read and set the whole
// start through OBJ_PathStart and OBJ_SetPathStart.
// The cached box's x and y follow the fixed fields, ahead of the point
// area: four 16-bit counts of the ends' unit (8 bytes) while the ends are
// compact and the box fits (GrObjectHeader::shortForm), else a FloatBounds.
struct GrPathObject {
  GrObject obj;
  GrDrawHeader draw;
  GrSegmentSide side;
};
static_assert(sizeof(GrSegmentSide) == 4);
// The records of the commonest objects stay free of padding.
static_assert(sizeof(GrPathObject) == sizeof(GrObject) + sizeof(GrDrawHeader) + sizeof(GrSegmentSide));
static_assert(sizeof(GrPathObject) == 36);

// Types 5-7. The point area holds each arc's angles (ArcAngles), or nothing
// for an ellipse of the standard arcs (GrObjectHeader::shortForm); an arc's
// style and selection are kept as a path keeps its segments', and its points
// follow from the angles and the fields below, unless a caller placed them
// (a 3D projection does), until the geometry is recomputed. ArcSegment is
// the form in which an arc is handed whole to and from this module. Tails:
// GrThreadTail, GrHalfThreadTail.
struct GrEllipseObject {
  GrObject obj;
  GrDrawHeader draw;
  FloatBounds boxXY;  // the cached box's x and y (GrBox)
  FloatPoint3D centre;
  float rotation;  // degrees
  float tilt;      // degrees; 90 is a circle
  float radius;
  GrSegmentSide side;
};
static_assert(sizeof(GrEllipseObject) == sizeof(GrObject) + sizeof(GrDrawHeader) + sizeof(FloatBounds) +
                                           sizeof(FloatPoint3D) + 3 * 4 + sizeof(GrSegmentSide));
static_assert(sizeof(GrEllipseObject) == 76);
struct GrThreadTail {
  FloatPoint3D axisEnd;
  float length;  // -1 default
  float pitch;   // -1 default
};
struct GrHalfThreadTail {
  FloatPoint3D axisEnd;
  float length;
  float pitch;  // -1 default
  FloatPoint3D extra[2];  // carried along with the object
};

// Type 8; records BezierNode.
struct GrBezierObject {
  GrObject obj;
  GrDrawHeader draw;
  GrBox cachedBox;
  FloatPoint3D start;
  int32_t startKind;
};
static_assert(sizeof(GrBezierObject) ==
              sizeof(GrObject) + sizeof(GrDrawHeader) + sizeof(GrBox) + sizeof(FloatPoint3D) + 4);

// The renderer's record of a mesh; the object side allocates, copies and
// frees it and touches only these fields (the renderer may add more after).
struct MeshTriangle {
  int32_t vertex[3];
  int32_t kind;  // 0 a surface; 2 drawn only as edges
};
struct MeshPair {
  Handle data;
  int32_t count;
};
// A structure record of a mesh (MeshHeader::records, with recordSize this
// record's size): carried with the mesh through merges and files, not
// drawn. The mesh owns `pairs`.
struct MeshAttachedRecord {
  Ptr pairs;      // `count` pairs of f32 (OSM Ptr), or null
  int32_t count;
  int32_t flags;  // bits 0x1 and 0x100 together mark the mesh withdrawn
  double a[16];
  double b[16];
  float c[4];
};
struct MeshHeader {
  Handle triangles;  // MeshTriangle records
  int32_t triangleCount;
  Handle points;     // FloatPoint3D
  int32_t pointCount;
  MeshPair* pairs;   // OSM Ptr; each pair's Handle is owned
  int32_t pairCount;
  Ptr records;       // OSM Ptr of records whose first word is an owned Ptr
  int32_t recordCount;
  int32_t recordSize;  // stride of records, at least sizeof(Ptr)
};

// Type 9.
struct GrMeshObject {
  GrObject obj;
  GrDrawHeader draw;
  GrBox cachedBox;
  MeshHeader* mesh;        // owned
  int32_t vertexBufferId;  // renderer's
  HandleRef drawVertices;
  int32_t drawVertexCount;
  HandleRef stripLengths;
  int32_t stripCount;
  SegmentStyle style;
  uint32_t meshFlags;  // the mesh processing's flags word (0x400: made from patches)
  float meshValue;     // carried with the mesh
};

// Type 10. A text's matrix has sixteen values: the first nine are its
// Matrix3 about the origin, the whole a Matrix4 while a 3D view has widened
// it. Almost every text's matrix only scales: of the nine, values 1, 2, 3,
// 5, 6 and 7 are 0 and value 8 is 1, and one of two tails follows. So the
// record keeps the two values that vary (0 and 4, the scales of its rows x
// and y), as floats while each is one bit for bit, and names the others:
// the turn (values 1 and 3, both 0 unless the text is turned or slanted)
// and the rest (values 2 and 5-15). Read and set the nine through
// OBJ_TextMatrix3 and OBJ_SetTextMatrix3, all sixteen through
// OBJ_GetTextMatrix16 and OBJ_SetTextMatrix16.
// What few texts have goes to the text's side block (grtextside.cpp), one
// part a kind of value, each there only while the text has it: scales that
// are no floats, a turn, a rest the record cannot name, and a z range of
// the cached box other than the one its x and y imply ([0, 0], or empty
// with an empty box: every text of a flat drawing). A value that needs a
// part the block lacks makes the part on demand, which can be refused
// (kErrMemory, the text left as it was); a value that needs none gives the
// part up, which never fails.
struct GrTextObject {
  GrObject obj;
  GrDrawHeader draw;
  FloatBounds boxXY;   // the cached box's x and y (GrBox); read it through OBJ_Bounds
  FloatPoint3D position;
  FloatBounds box;     // relative to the position, before alignment, mm
  float textValue;     // -256 none
  float scales[2];     // values 0 and 4 of the matrix, unless sideParts has kTextSideScales
  // Owned: the side block, null while sideParts is 0.
  HandleRef side;
  // Owned: the text's frame (GrTextFrame) when it differs from
  // kDefaultTextFrame, else null. Read and set it through OBJ_TextFrame
  // and OBJ_SetTextFrame.
  HandleRef frameBlock;
  HandleRef text;        // owned: the TEHandle
  // Alignment codes (TextAttributes' hAlign and vAlign), a byte each: set
  // them through OBJ_TextAlignCode.
  int8_t hAlign;
  int8_t vAlign;
  uint8_t restKind;    // kTextRest*: values 2 and 5-15 of the matrix
  uint8_t sideParts;   // kTextSide* bits: the parts the side block holds
};
static_assert(sizeof(GrTextObject) == 104, "a drawing keeps its texts by the thousand");
// Made as a narrow handle (see NewObject): no field of 8 bytes.
static_assert(alignof(GrTextObject) <= 4);

// The parts of a text's side block, kept in the order of their bits.
constexpr uint8_t kTextSideScales = 0x1;  // values 0 and 4 as doubles: one is no float
constexpr uint8_t kTextSideTurn = 0x2;    // values 1 and 3 as doubles: not both +0.0
constexpr uint8_t kTextSideRest = 0x4;    // values 2 and 5-15 as doubles: restKind kTextRestOwn
constexpr uint8_t kTextSideBoxZ = 0x8;    // the cached box's z range (GrBoundsZ)
// The parts that hold values of the matrix: without them the record holds
// values 0 and 4 (its scales), and values 1, 3, 6 and 7 are +0 whatever the
// rest's name.
constexpr uint8_t kTextSideMatrixParts = kTextSideScales | kTextSideTurn | kTextSideRest;
// The part's bytes in the text's side block; null while the text has none.
// Good until the text's parts next change or it is freed.
const void* OBJ_TextSidePart(const GrTextObject* text, uint8_t part);
void* OBJ_TextSidePartForWrite(GrObjectHandle obj, uint8_t part);
// Makes the text's side block hold exactly the parts (kTextSide* bits):
// the parts kept keep their values, new ones are the caller's to fill.
// 0, or kErrMemory when the block must grow and cannot (nothing changed);
// giving parts up never fails.
int OBJ_SetTextSideParts(GrObjectHandle obj, uint8_t parts);
// Gives copy, a text without a side block, a copy of source's. 0, or
// kErrMemory (copy left without).
int OBJ_CopyTextSide(GrObjectHandle copy, GrObjectHandle source);
// Frees the text's side block: no turn, no depth, the record's scales and
// the zero rest in place of a rest of its own.
void OBJ_FreeTextSide(GrTextObject* text);

// An alignment code as a text object keeps it. Every code a reader tells
// apart (-1 to 5) fits a byte; one that does not means left or top to every
// reader, as 0 does, and is kept as 0.
inline int8_t OBJ_TextAlignCode(int32_t code) {
  return code >= INT8_MIN && code <= INT8_MAX ? static_cast<int8_t>(code) : int8_t{0};
}

// The frame drawn around a text: an outline, a fill, and a size of its own
// or the text's box. Almost no text of a drawing has one (every text of an
// imported file has the default), so the record keeps it in a block of its
// own made when a text first gets another frame, instead of 62 bytes in
// every text.
struct GrTextFrame {
  float frameLineWidth;  // -256 no frame outline
  ColorSpec frameOutline;
  ColorSpec frameFill;   // reference -256 no fill
  float frameWidth;
  float frameHeight;
  uint8_t frameKind;        // 0 rectangle, other: circle
  uint8_t frameFollowsBox;  // 1 the frame is the box
};
// What a text has while it keeps no frame block: no outline, no fill, the
// frame following the box (a new text's frame, InitTextAttributes).
extern const GrTextFrame kDefaultTextFrame;
// Field by field, floats bit for bit (the padding is never compared).
bool OBJ_SameTextFrame(const GrTextFrame* a, const GrTextFrame* b);
// The text's frame: its block, or kDefaultTextFrame while it has none.
// Good until the frame is next set or the object freed.
const GrTextFrame* OBJ_TextFrame(const GrTextObject* text);
// Sets the whole frame: a frame equal to the default frees the block, any
// other is copied into the text's block, made on first use. 0, or
// kErrMemory when the block cannot be made (the frame is left as it was),
// or kErrBadHandle for an object that is not a text.
int OBJ_SetTextFrame(GrObjectHandle obj, const GrTextFrame* frame);

// The rest of a text's matrix: values 2, 5, 6, 7 and 8, then the tail 9-15.
constexpr uint8_t kTextRestZero = 0;      // all 0: a record as made
constexpr uint8_t kTextRestIdentity = 1;  // 0 0 0 0 1, tail 0 1 0 0 0 0 1: an identity Matrix4's
constexpr uint8_t kTextRestPlane = 2;     // 0 0 0 0 1, tail all 0
constexpr uint8_t kTextRestOwn = 3;       // the twelve in the side block (kTextSideRest)

// The nine values of a text's Matrix3.
Matrix3 OBJ_TextMatrix3(const GrTextObject* text);
// Sets the nine, keeping the tail (bit for bit). 0, or kErrMemory when the
// turn or the rest then needs another block and none can be had (the matrix
// is left as it was), or kErrBadHandle for an object that is not a text.
int OBJ_SetTextMatrix3(GrObjectHandle obj, const Matrix3& m);
// All sixteen values of a text's matrix.
void OBJ_GetTextMatrix16(const GrTextObject* text, double out[16]);
// Sets all sixteen (bit for bit). 0, or kErrMemory when another turn or
// rest needs a block and none can be had (the matrix is left as it was), or
// kErrBadHandle for an object that is not a text.
int OBJ_SetTextMatrix16(GrObjectHandle obj, const double in[16]);

// Type 11: a drawing header only.
struct GrPlacedFileObject {
  GrObject obj;
  GrDrawHeader draw;
  GrBox cachedBox;
};

// Type 12.
struct GrRasterObject {
  GrObject obj;
  GrDrawHeader draw;
  GrBox cachedBox;
  FloatPoint3D position;
  FloatBounds box;   // only its extent counts; placed with its minimum corner at the position
  PixMap pixmap;     // owned
  PixMap pixmap2;    // owned; null unless set
  float hRes;
  float vRes;
  int32_t quality;   // 100 at creation
};

// Types 13 and 98. Groups, layers and information nodes keep the head of
// their child list right after the common header (kChildrenAfterHeader).
struct GrGroupObject {
  GrObject obj;
  ObjLink firstChild;
  GrBox cachedBox;
  int32_t containerFlags;
};

// Type 14.
constexpr int kLayerNameChars = 64;
enum LayerKind : int32_t { kLayerOrdinary = 0, kLayerStandard = 1, kLayerBackground = 2 };
struct GrLayerObject {
  GrObjectHeader hdr;
  ObjLink firstChild;
  GrBox cachedBox;
  char16_t name[kLayerNameChars];
  uint16_t color[3];
  uint8_t reserved;
  uint8_t active;
  uint8_t visible;
  uint8_t locked;     // 0 unlocked, 1 locked, 2 locked and not deletable
  uint8_t printable;
  uint8_t exportable;
  int32_t kind;       // LayerKind
  // Kept by OBJ_LastInList: the last member of the layer's list as it was
  // when the tree-edit count stood at lastChildStamp (0: nothing kept). A
  // drawing's lists are long and every redraw walks them from their end, so
  // each layer keeps its end instead of every object keeping a link to it.
  HandleRef lastChild;
  uint64_t lastChildStamp;
};

// Type 15: every override holds 254 (254.0, or 254 as the first character of
// a text, or 254 in the fill's kind word) while it is taken from the style.
constexpr int kCalloutAffixChars = 64;
struct GrCalloutObject {
  GrObject obj;
  GrDrawHeader draw;
  GrBox cachedBox;
  ObjLink firstChild;  // the leader, the text and the shape
  int32_t styleKey;
  int32_t bomId;
  int32_t bomItemId;
  int32_t leaderPen;
  int32_t leaderLineStyle;
  int32_t leaderShadow;
  int32_t shapeKind;
  int32_t shapePen;
  int32_t shapeLineStyle;
  int32_t shapeShadow;
  FillSpec shapeFill;
  float shapeWidth;
  float shapeHeight;
  TextAttributes text;
  int32_t lastNumbering;
  int32_t extraSetting;
  int32_t placement;
  int32_t labelFlags;
  int32_t start;
  float margin;
  char16_t prefix[kCalloutAffixChars];
  char16_t suffix[kCalloutAffixChars];
};

// Type 16.
struct GrInfoNodeObject {
  GrObject obj;
  ObjLink firstChild;
  GrBox cachedBox;
  HandleRef text;  // UTF-16, or null
};

// Where the types that keep their box whole keep it (GrBox); an ellipse
// and a text keep its x and y at the first place.
constexpr size_t kBoxAfterDraw = sizeof(GrObject) + sizeof(GrDrawHeader);
constexpr size_t kChildrenAfterHeader = sizeof(GrObject);
constexpr size_t kBoxAfterHeader = sizeof(GrObject) + sizeof(ObjLink);
static_assert(offsetof(GrBezierObject, cachedBox) == kBoxAfterDraw &&
              offsetof(GrMeshObject, cachedBox) == kBoxAfterDraw &&
              offsetof(GrTextObject, boxXY) == kBoxAfterDraw &&
              offsetof(GrPlacedFileObject, cachedBox) == kBoxAfterDraw &&
              offsetof(GrRasterObject, cachedBox) == kBoxAfterDraw &&
              offsetof(GrCalloutObject, cachedBox) == kBoxAfterDraw &&
              offsetof(GrEllipseObject, boxXY) == kBoxAfterDraw);
static_assert(offsetof(GrGroupObject, cachedBox) == kBoxAfterHeader &&
              offsetof(GrLayerObject, cachedBox) == kBoxAfterHeader &&
              offsetof(GrInfoNodeObject, cachedBox) == kBoxAfterHeader);
static_assert(offsetof(GrGroupObject, firstChild) == kChildrenAfterHeader &&
              offsetof(GrLayerObject, firstChild) == kChildrenAfterHeader &&
              offsetof(GrInfoNodeObject, firstChild) == kChildrenAfterHeader);
constexpr size_t kCalloutChildren = kBoxAfterDraw + sizeof(GrBox);
static_assert(offsetof(GrCalloutObject, firstChild) == kCalloutChildren);
// What the pool keeps of the commonest records (blocks round to 8 bytes).
static_assert(sizeof(GrGroupObject) == 56 && sizeof(GrInfoNodeObject) == 56);

// ---- record access -----------------------------------------------------------------

inline GrObjectHeader* OBJ_Header(GrObjectHandle h) {
  return h ? static_cast<GrObjectHeader*>(SL_HandleData(h)) : nullptr;
}
inline int OBJ_Type(GrObjectHandle h) {
  GrObjectHeader* p = OBJ_Header(h);
  return p ? p->type : 0;
}
// The typed record; the caller knows the type.
template <typename T>
inline T* OBJ_Rec(GrObjectHandle h) {
  return h ? static_cast<T*>(SL_HandleData(h)) : nullptr;
}
// True for types with the drawing header (1-12, 15).
inline bool OBJ_HasDrawHeader(int type) {
  return (type >= GROBJ_POLYLINE && type <= GROBJ_RASTER) || type == GROBJ_CALLOUT;
}
// The drawing header, or null for groups, layers, information nodes.
GrDrawHeader* OBJ_Draw(GrObjectHandle h);
// The selection word; 0 for layers (they have none) and null.
int32_t OBJ_Selection(GrObjectHandle h);
// Sets the word (0-15: SelectionFlags bits only); a layer keeps none.
void OBJ_SetSelection(GrObjectHandle h, int32_t selection);
// The header's short form as each kind of type reads it (the bit is only
// ever set on these types). Compact ends are a path's alone and a short box
// needs them, so the box's form is read without the type: every point
// access pays for it.
inline bool OBJ_StandardArcs(const GrObjectHeader* h) {
  return h->shortForm && h->type >= GROBJ_ELLIPSE && h->type <= GROBJ_HALFTHREAD;
}
inline bool OBJ_CompactBox(const GrObjectHeader* h) { return h->compactEnds & h->shortForm; }
inline bool OBJ_IsLive(GrObjectHandle h) {
  GrObjectHeader* p = OBJ_Header(h);
  return p && p->state != kObjDeleted;
}
// The point count (types 1-8), else 0: the record's size gives it.
int32_t OBJ_PointCount(GrObjectHandle h);

// ---- the child list -----------------------------------------------------------------
// Groups, 3-D groups, layers, callouts and information nodes keep the head
// of their child list in their record; any other object (a clip frame, a
// path with sub-objects) in its side record (GrObjectExtras), which it gets
// with its first children. A record that begins with GrObjectHeader but is
// not an object (the SVG element record) goes by the type in its header.

// Whether records of the type keep the head of their child list themselves.
inline bool OBJ_KeepsChildren(int type) {
  return type == GROBJ_GROUP || type == GROBJ_3DGROUP || type == GROBJ_LAYER ||
         type == GROBJ_INFONODE || type == GROBJ_CALLOUT;
}
// Where the record keeps the head of its child list; null for an object
// of another type without a side record (it has no children).
inline ObjLink* OBJ_ChildrenSlot(GrObjectHeader* h) {
  auto* bytes = reinterpret_cast<uint8_t*>(h);
  switch (h->type) {
    case GROBJ_GROUP:
    case GROBJ_3DGROUP:
    case GROBJ_LAYER:
    case GROBJ_INFONODE:
      return reinterpret_cast<ObjLink*>(bytes + kChildrenAfterHeader);
    case GROBJ_CALLOUT:
      return reinterpret_cast<ObjLink*>(bytes + kCalloutChildren);
    default:
      if (!h->extras) return nullptr;
      return &static_cast<GrObjectExtras*>(SL_HandleData(Handle(h->extras)))->firstChild;
  }
}
// The first member of the record's child list; null when none.
inline GrObjectHandle OBJ_HeaderFirstChild(const GrObjectHeader* h) {
  const ObjLink* slot = OBJ_ChildrenSlot(const_cast<GrObjectHeader*>(h));
  return slot ? GrObjectHandle(*slot) : nullptr;
}
inline GrObjectHandle OBJ_FirstChild(GrObjectHandle h) {
  return h ? OBJ_HeaderFirstChild(OBJ_Header(h)) : nullptr;
}
// Makes sure that giving h children afterwards needs no memory (an object
// that keeps them in its side record gets one). 0, or kErrMemory (nothing
// changed).
int OBJ_ReserveChildren(GrObjectHandle h);
// Stores the head of h's child list (links only this field: the members'
// parent links are the caller's). Null never fails, nor does any head for
// an object that keeps its children itself or has a side record already;
// otherwise 0, or kErrMemory with nothing changed.
int OBJ_SetFirstChild(GrObjectHandle h, GrObjectHandle first);

// ---- the cached box ------------------------------------------------------------------
// grbounds.h computes it. A record keeps it by type (GrBox; a path its x
// and y short while they fit, a path, ellipse or text its z range in the
// side block): these put the whole box together and apart.

// The box (kEmptyFloatBounds3D for null, and for a record of no object
// type, which keeps none). The header form serves records read through
// their header (a record's header is its first field).
FloatBounds3D OBJ_Bounds(GrObjectHandle h);
FloatBounds3D OBJ_HeaderBounds(const GrObjectHeader* h);
// Stores the box bit for bit. A path whose short box (grpathstore.h) cannot
// hold the x and y widens it to floats, which needs memory: when none is
// found nothing is stored and kErrMemory returned. A path, ellipse or text
// whose z range is not the one its x and y imply ([0, 0], or empty with an empty
// box) keeps the range in its side block, which needs memory only for an
// object that has none (points off z = 0 have one: their depths are kept
// there); when that finds no memory the x and y are stored, the range is
// left as implied and kErrMemory returned. 0 otherwise.
// padHint: for a path measured with one pen, the half pen width its box
// was widened by (0 none), which its short box tries first.
int OBJ_SetBounds(GrObjectHandle h, const FloatBounds3D& box, float padHint = 0.0f);
// Makes sure that no box stored afterwards needs memory (a path, ellipse or
// text about to be moved or transformed off z = 0 keeps its range in its
// side block from now on, and a path its x and y as floats), so that an edit of
// many objects can find its memory before it changes any. 0, or kErrMemory
// (nothing changed). Storing a box whose range its x and y imply gives the
// reserved room up again (as does, for a path, one the short box holds).
int OBJ_ReserveBoundsZ(GrObjectHandle h);

// ---- the fill ------------------------------------------------------------------------

// The fill of a drawn object; the empty fill while it has none and for
// objects without a drawing header. Good until its fill is next cleared.
const FillSpec* OBJ_Fill(GrObjectHandle h);
// The object's fill for writing in place (through the setters of
// fillspec.h): makes the fill's block on first use; null on exhausted memory
// (nothing changed) or for an object without a drawing header. Good until
// the fill is cleared or the object freed.
FillSpec* OBJ_FillForWrite(GrObjectHandle h);
// Empties the fill and frees its block and definition (the renderer lets
// go of the cached outline kept there first).
void OBJ_ClearFill(GrObjectHandle h);
// The renderer's slot for the cached outline of the object's fill
// (GrFillBlock::fillListId); null while the object has no fill block or
// one without the slot (it then keeps no outline). Good until the fill is
// cleared or the object freed.
int32_t* OBJ_FillListSlot(GrObjectHandle h);
// Gives dst a copy of src's fill (its own definition); an empty fill needs
// no memory. 0 or kErrMemory (dst's fill then empty).
int OBJ_CopyFill(GrObjectHandle dst, const FillSpec* src);

// ---- the rare handles ------------------------------------------------------------------
// Any record that begins with GrObjectHeader (objects, layers, SVG elements)
// keeps its metadata, animation state, model view and sequences in its side
// record (GrObjectExtras). The getters give null while the object has none.
// The setters store the handle as the field would (the object owns it; the
// previous one is not freed); storing a handle makes the side record on
// first use, which is the one way they fail (kErrMemory, nothing changed).
// Storing null never fails and makes nothing.

enum GrExtraSlot : int { kObjInfo, kObjAnimState, kObjModelState, kObjSequences };

Handle OBJ_Extra(GrObjectHandle h, GrExtraSlot slot);
int OBJ_SetExtra(GrObjectHandle h, GrExtraSlot slot, Handle value);
// The slot itself, for code that makes, grows or links the handle in place
// (a list head, an out parameter): makes the side record when there is none.
// Null on exhausted memory or for a null object. The address stays good
// until the object is freed (the side record never moves or shrinks) or,
// while it holds nothing, until a path's or ellipse's side block next goes
// (that frees a record left empty): store into the slot before such an edit.
Handle* OBJ_ExtraSlot(GrObjectHandle h, GrExtraSlot slot);
// The same for the side block of a path or an ellipse
// (GrObjectExtras::segments; grpathstore.h keeps it).
HandleRef* OBJ_SegmentsSlot(GrObjectHandle h);
// The side record, or null while the object has none.
const GrObjectExtras* OBJ_Extras(GrObjectHandle h);
// Frees the side record, not the handles in it: deletion calls it once
// the handles are freed.
void OBJ_FreeExtras(GrObjectHandle h);

inline Handle OBJ_Info(GrObjectHandle h) { return OBJ_Extra(h, kObjInfo); }
inline Handle OBJ_AnimState(GrObjectHandle h) { return OBJ_Extra(h, kObjAnimState); }
inline Handle OBJ_ModelState(GrObjectHandle h) { return OBJ_Extra(h, kObjModelState); }
inline Handle OBJ_Sequences(GrObjectHandle h) { return OBJ_Extra(h, kObjSequences); }
inline int OBJ_SetInfo(GrObjectHandle h, Handle v) { return OBJ_SetExtra(h, kObjInfo, v); }
inline int OBJ_SetAnimState(GrObjectHandle h, Handle v) {
  return OBJ_SetExtra(h, kObjAnimState, v);
}
inline int OBJ_SetModelState(GrObjectHandle h, Handle v) {
  return OBJ_SetExtra(h, kObjModelState, v);
}
inline int OBJ_SetSequences(GrObjectHandle h, Handle v) {
  return OBJ_SetExtra(h, kObjSequences, v);
}

// ---- records, points ------------------------------------------------------------------

// Allocates a zero-filled record of the size for the type and count, with the
// next free id of the current document, the type, state 4, and no fill. The
// record holds that many zeroed point records (a rectangle four): its size
// is what gives the count.
// Null on exhausted memory or for a type that has no record (0, 17-97, >98).
GrObjectHandle NewObject(int32_t pointCount, int16_t type);
// The unit the compact ends of paths made from now on by this thread count
// in (a path keeps its ends as 16-bit counts of it while they fit, 4 bytes
// each): a reader whose coordinates are integers times a scale names the
// scale, so that its paths keep them so. Any unit gives every end back bit
// for bit (an end it does not fit turns the path's ends into floats); 1 by
// default. Answers the unit before, to be given back when done.
double OBJ_SetPathEndUnit(double unit);

// Size of a record of the type with count point records as NewObject makes
// it (a rectangle always 4; a path's ends compact, 4 bytes each; types 9-16
// and 98 a fixed size); 0 for an unknown type.
int32_t GetObjectRecordSize(int32_t pointCount, int16_t type);

// The layout table: point record size, tail size and header size. Types
// 10-12 report the whole record as header; 13-16 and 98 zeros; type 9 only
// sets the tail size (0). Any out may be null. A path's point size and
// header are those of float ends (8 bytes each) and a float box: one that
// keeps its ends compact has 4 (compactEnds) and a short box 8 bytes fewer
// (OBJ_CompactBox), so reach its tail through OBJ_PointTail.
void GetObjectLayout(int16_t type, int32_t* pointSize, int32_t* tailSize, int32_t* headerSize);

// First point record of types 1-8, else null. For paths the records are
// the packed ends, for ellipses the angles (none for an ellipse of the
// standard arcs); go through the point accessors below instead.
void* GetObjectPoints(GrObjectHandle obj);
// Record n for 0 <= n <= count (n = count addresses the tail); null beyond,
// and below the count of an ellipse that keeps no angles.
void* GetObjectPointAddress(GrObjectHandle obj, int32_t n);
// Copies record n out: 0, or kErrBadHandle when n is not below the count.
// Paths (types 1-4) exchange their records as PathSegment, ellipses (5-7)
// as ArcSegment.
int ReadObjectPoint(GrObjectHandle obj, int32_t n, void* out);
// Copies a record into place n: false when n is not below the count (or,
// for a path, when its rare data found no memory).
bool SetObjectPoint(GrObjectHandle obj, int32_t n, const void* record);
// Types 1-4: the end point of segment n, kind 0; type 8: node n's end and
// kind; false for other types or n out of range.
bool GetPathNodePoint(int32_t n, int32_t* kind, GrObjectHandle obj, FloatPoint3D* out);
// Types 1-4 take the start point; type 8 also the start kind; false for
// other types, or when a path's z other than 0 found no memory for its
// depths (the start then unchanged).
bool SetObjectStartPoint(const FloatPoint3D* point, GrObjectHandle obj, int32_t kind);

// Grows the point list by n records at index (clamped to the count), moving
// the later records and the tail up; copies n records from source when given
// (PathSegment records for paths, ArcSegment for ellipses; without a source
// a path's new segments end at the origin and an ellipse's new arcs span
// no angle, with the object's style).
// On failure the object is unchanged and the memory status returned.
int InsertObjectPoints(GrObjectHandle obj, int32_t index, int32_t n, const void* source);
// Like InsertObjectPoints, with n records of source (an object of the same
// type) from its record first; merging two paths needs no view of either.
int InsertPointsFromObject(GrObjectHandle obj, int32_t index, GrObjectHandle source, int32_t first,
                           int32_t n);
// Removes n records from index (n at most the count; a run past the count is
// cut at the count). Removing every record marks the object deleted and
// clears *var.
int DeleteObjectPoints(GrObjectHandle* var, int32_t index, int32_t n);
// Removes points from a path by cutting (grrecord.cpp): a run at the front
// makes its last end point the new start; a run at the end shortens the path;
// closed paths become polylines.
// An inside run puts the records after it into *outNew (not linked); with
// outNew null they are dropped. listHead is the list the object sits in.
int RemoveObjectPoints(GrObjectHandle* var, GrObjectHandle* listHead, int32_t index, int32_t n,
                       GrObjectHandle* outNew);
// Opens a path at record index; with outNew, records index.. go to a new
// object of the same type (not linked) whose start is record index-1's end.
int SplitObjectAtPoint(GrObjectHandle* var, GrObjectHandle* outNew, int32_t index);

// ---- point accessors ------------------------------------------------------------------
// How a type stores its points is this module's business: callers read and
// write a path's segments (types 1-4) and the head of any point record
// (types 1-8) only through these, never by indexing the point area, so that
// the storage can be packed without touching them. Each call goes through the
// handle, so nothing here is invalidated by a resize in between. Indices are
// asserted to lie below the point count.

// Types 1-4 and 8: the start point.
FloatPoint3D OBJ_PathStart(GrObjectHandle h);
// Types 1-4 and 8: sets the start point (a Bezier path keeps its start
// kind). 0, or kErrMemory when a path's z other than 0 found no memory for
// its depths or its x and y for float points (the start then unchanged);
// after OBJ_ReservePathEnd with the start it cannot fail.
int OBJ_SetPathStart(GrObjectHandle h, const FloatPoint3D& start);
// Types 1-4 and 8: makes sure that no z given to the start or an end needs
// memory afterwards, so that an edit that moves every point can find its
// memory before it moves any. 0, or kErrMemory (the path unchanged). A
// Bezier path keeps its z in its records: nothing to do.
int OBJ_ReservePathDepths(GrObjectHandle h);
// Types 1-4: makes sure that giving the start or any segment this point
// afterwards needs no memory: the depths for a z other than 0, float points
// when the compact ones cannot hold it bit for bit. An edit that moves every
// point calls it with the new start and each new end before it moves any.
// 0, or kErrMemory (the points unchanged).
int OBJ_ReservePathEnd(GrObjectHandle h, const FloatPoint3D& end);

// Types 1-4: the end point of segment i.
// Setters return 0, or kErrMemory when the rare data of a path (a style
// apart from the rest, a selection, a depth) or the float ends an end
// that compact ends cannot hold needs found no memory; the segment then
// keeps what it had.
FloatPoint3D OBJ_PathEnd(GrObjectHandle h, int32_t i);
int OBJ_SetPathEnd(GrObjectHandle h, int32_t i, const FloatPoint3D& end);
// Types 1-4: segment i whole, as a PathSegment (a copy, not a view).
PathSegment OBJ_PathSegmentAt(GrObjectHandle h, int32_t i);
// Sets end, style and selection together: on kErrMemory none of them.
int OBJ_SetPathSegment(GrObjectHandle h, int32_t i, const PathSegment& seg);
// Types 1-4: copies the end points of segments first..first+n-1 into out
// (the caller checks the range); drawing and bounds loops read them at once.
void OBJ_CopyPathEnds(GrObjectHandle h, int32_t first, int32_t n, FloatPoint3D* out);
// Types 1-8: the selected word and the style of record i.
int32_t OBJ_SegSelected(GrObjectHandle h, int32_t i);
int OBJ_SetSegSelected(GrObjectHandle h, int32_t i, int32_t selected);
SegmentStyle OBJ_SegStyle(GrObjectHandle h, int32_t i);
int OBJ_SetSegStyle(GrObjectHandle h, int32_t i, const SegmentStyle& style);
// Types 1-7: true while no segment keeps a style (or a selection) of its
// own, so that every one has the object's style, as readers make them.
bool OBJ_SegStylesShared(GrObjectHandle h);
// Types 1-8: gives every record the style (the constructors' common case).
int OBJ_SetAllSegStyles(GrObjectHandle h, const SegmentStyle& style);
// Types 1-8: gives every record the pen, each keeping its line style and
// shadow. Needs memory only for a pen key beyond 16 bits given to a path
// or ellipse that keeps no side block: 0, or kErrMemory (pens unchanged).
int OBJ_SetAllSegPens(GrObjectHandle h, int32_t pen);
// Types 1-7: gives up what the path keeps apart once every segment has one
// style again, none is selected and every depth is 0 (no-op for others),
// and makes a path's ends compact again when every one fits. Bulk edits
// made segment by segment call it when done. Shrinks only: cannot fail.
void OBJ_PackPath(GrObjectHandle h);
// The tail after the point records (the centre of types 2 and 3, the thread
// tails of types 6 and 7); null for types without one.
void* OBJ_PointTail(GrObjectHandle h);
// Type 8: the node array (null for other types). Bezier nodes keep their
// whole records; the pointer is good until the next call that may resize
// the object.
BezierNode* OBJ_Nodes(GrObjectHandle h);

// Types 5-7: arc i. Its start and end points are computed from its angles
// and the ellipse's centre, rotation, tilt and radius (EllipsePointAt),
// unless the ellipse's points were placed (OBJ_PlaceArcPoints): then they
// are what was placed, and stay so until OBJ_UnplaceArcs (which the
// recomputing of an ellipse's geometry calls).
ArcAngles OBJ_ArcAnglesAt(GrObjectHandle h, int32_t i);
// Sets the angles of arc i. Needs memory only when an ellipse that keeps no
// angles (the standard arcs) is given others: 0, or kErrMemory with the
// ellipse unchanged. After OBJ_ReserveArcAngles it cannot fail.
int OBJ_SetArcAngles(GrObjectHandle h, int32_t i, float startAngle, float endAngle);
// Makes sure the ellipse keeps its angles in its record, so that no angle
// set afterwards needs memory: 0, or kErrMemory (nothing changed).
int OBJ_ReserveArcAngles(GrObjectHandle h);
// Gives up the angles of an ellipse whose arcs are the standard six, bit for
// bit (kStandardArcs); they are read from the table from then on. Shrinks
// the record only: cannot fail. Other objects are left as they are.
void OBJ_PackArcs(GrObjectHandle h);
FloatPoint3D OBJ_ArcStart(GrObjectHandle h, int32_t i);
FloatPoint3D OBJ_ArcEnd(GrObjectHandle h, int32_t i);
// Arc i whole, as an ArcSegment (a copy, not a view).
ArcSegment OBJ_ArcAt(GrObjectHandle h, int32_t i);
// Arcs first..first+n-1 whole into out (the caller checks the range).
void OBJ_CopyArcs(GrObjectHandle h, int32_t first, int32_t n, ArcSegment* out);
// Stores the angles, style and selection of arc i; its points only when
// the ellipse's points are placed (they follow from the angles otherwise).
// 0, or kErrMemory when the rare data found no memory (the arc then keeps
// what it had).
int OBJ_SetArc(GrObjectHandle h, int32_t i, const ArcSegment& arc);
// Places the points of arc i; the other arcs keep the points they had.
// 0 or kErrMemory (nothing changed).
int OBJ_PlaceArcPoints(GrObjectHandle h, int32_t i, const FloatPoint3D& start,
                       const FloatPoint3D& end);
bool OBJ_ArcsPlaced(GrObjectHandle h);
// The points follow from the angles again.
void OBJ_UnplaceArcs(GrObjectHandle h);

// False suspends ids (NextFreeObjectId gives 0), true resumes them.
void SetObjectIdsEnabled(bool enabled);

// ---- the document seam -------------------------------------------------------------------

// What the object side keeps of one document. DocumentRecord embeds one.
struct ObjectDocState {
  GrObjectHandle drawing;       // first member of the top-level list (the layers)
  GrObjectHandle root;          // the root object above the layers, or null
  uint32_t idCounter;           // next id to hand out; 0 not started
  int32_t selectedCount;        // objects selected
  int32_t pointSelectedCount;   // objects with selected points
};

// Installed by the document side. Each entry may be null (the default answer
// is given in its comment).
struct ObjDocProcs {
  // The object state of a document (null: none, the detached state serves).
  ObjectDocState* (*state)(DocumentRecord* doc);
  // The "lineprefs" bytes cap, join, miter limit, overprint (false: 1, 0, 4, 0).
  bool (*lineEnds)(DocumentRecord* doc, uint8_t out[4]);
  // The thick and thin pen for an object size, 0 for no size (1 without).
  int32_t (*thickPen)(DocumentRecord* doc, double size);
  int32_t (*thinPen)(DocumentRecord* doc, double size);
  // The document's tables (null without).
  const DocTables* (*tables)(DocumentRecord* doc);
  // Width in mm of a pen key in the tables; 0 for -256 (without: the width
  // of the tables' PenEntry through GetPenEntry).
  float (*penWidth)(const DocTables* tables, int32_t penKey);
};
// Installs the procs (null restores the defaults); returns the previous ones.
const ObjDocProcs* OBJ_SetDocProcs(const ObjDocProcs* procs);
const ObjDocProcs* OBJ_GetDocProcs();

// The document that "the front document" means while no document is passed.
DocumentRecord* OBJ_CurrentDocument();
// Makes doc current for its lifetime and restores the previous one after.
// Scopes end in the reverse order of their making.
class ObjDocumentScope {
 public:
  explicit ObjDocumentScope(DocumentRecord* doc);
  ~ObjDocumentScope();
  ObjDocumentScope(const ObjDocumentScope&) = delete;
  ObjDocumentScope& operator=(const ObjDocumentScope&) = delete;

 private:
  DocumentRecord* previous_;
  DocumentRecord* doc_;
};
// The object state of doc (or the current document when null); the detached
// state when there is no document.
ObjectDocState* OBJ_DocState(DocumentRecord* doc);

// ---- lists ----------------------------------------------------------------------

// The parent value that AppendObjects takes as "leave the parents alone".
inline GrObjectHandle OBJ_KeepParents() { return reinterpret_cast<GrObjectHandle>(intptr_t{-1}); }

// Puts obj in front of the list; its parent and previous link stay as they are.
void PushObject(GrObjectHandle* listHead, GrObjectHandle obj);
// Takes obj out of its chain, moving the list head and the parent's first
// child past it; clears its next, previous and parent links (children stay).
void UnlinkObject(GrObjectHandle* listHead, GrObjectHandle obj);
bool IsInSiblingList(GrObjectHandle first, GrObjectHandle obj);
// newObj takes old's place and links; newObj's children get it as parent.
void ReplaceObject(GrObjectHandle* listHead, GrObjectHandle newObj, GrObjectHandle old);
void ClearObjectLinks(GrObjectHandle obj);
void SetObjectsParent(GrObjectHandle first, GrObjectHandle parent);
// Links a chain after the list's last member (or before its first with
// atFront), setting every chained parent unless parent is OBJ_KeepParents().
void AppendObjects(GrObjectHandle* listHead, GrObjectHandle chain, GrObjectHandle parent,
                   bool atFront);
// Links the chain among owner's children (in front with atFront), setting
// their parent. 0, or kErrMemory when owner keeps its children in a side
// record it has yet to get (OBJ_SetFirstChild): nothing linked then, the
// chain still the caller's.
int AddChildren(GrObjectHandle owner, GrObjectHandle chain, bool atFront);
// Links the chain from first to last (its last member, which the caller
// knows) in front of owner's children without walking it: the chained
// objects' parent links are left as they are, for the caller to set.
// 0, or kErrMemory as AddChildren (nothing linked).
int OBJ_LinkChildrenInFront(GrObjectHandle owner, GrObjectHandle first, GrObjectHandle last);
// Inserts the chain before member (a member not in the list counts as the
// first); the chain takes the member's parent.
void InsertObjectsBefore(GrObjectHandle* listHead, GrObjectHandle chain, GrObjectHandle member);
// Reverses a sibling list in place, and every child list below it, by
// swapping each object's next and previous links; *listHead then names the
// former last object and each owner's first child its former last child.
// Readers of files that store lists back to front use it.
void ReverseObjectTree(GrObjectHandle* listHead);
// Runs fn(GrObjectHandle* listHead) on owner's child list through a
// list-head variable and stores the head back: a record keeps the head as a
// handle number, whose address is no GrObjectHandle*. The owner's record is
// read again after fn, which may have moved it. fn edits, reorders or
// empties the list; it gives no children to an owner without any (that is
// AddChildren's, which can refuse): storing the head back then never needs
// memory.
template <typename Fn>
inline void OBJ_EditChildren(GrObjectHandle owner, Fn&& fn) {
  GrObjectHandle head = OBJ_FirstChild(owner);
  fn(&head);
  [[maybe_unused]] const int st = OBJ_SetFirstChild(owner, head);
  QOR_ASSERT(st == 0);
}
// Takes owner's whole child list away (owner keeps none) and returns it, for
// the caller to move or put back; the children keep their links, parent
// included, until they are linked elsewhere.
inline GrObjectHandle OBJ_TakeChildren(GrObjectHandle owner) {
  GrObjectHandle kids = OBJ_FirstChild(owner);
  if (kids) (void)OBJ_SetFirstChild(owner, nullptr);  // null needs no memory
  return kids;
}
// The parent when it is neither a layer nor a callout; null otherwise.
GrObjectHandle GetOwnerGroup(GrObjectHandle obj);
// Last member of the chain from first (null for null). The head of a
// layer's list answers from what the layer keeps while no tree was edited
// since it was found (checked by a walk where invariants are checked);
// other chains are walked.
GrObjectHandle OBJ_LastInList(GrObjectHandle first);

// ---- ids ---------------------------------------------------------------------------

// Largest id (unsigned) in the tree from first, children included; at least start.
uint32_t HighestObjectId(GrObjectHandle first, uint32_t start);
// A new id for the document (null: the current one); 0 while ids are suspended.
int32_t NextFreeObjectId(DocumentRecord* doc);
// Forgets the document's counter, so the next id starts above its highest.
void ResetObjectIdCounter(DocumentRecord* doc);
// First object with the id in the tree from first (each member, then its
// children, in order); null when none.
GrObjectHandle FindObjectById(GrObjectHandle first, int32_t id);
// The next object in depth-first order; null at the end of the tree.
GrObjectHandle NextInTree(GrObjectHandle obj);
// Ids -1 become 0; of two objects with one id the earlier gets a new id.
int MakeObjectIdsUnique(GrObjectHandle first, DocumentRecord* doc);
void AssignMissingTopLevelIds(DocumentRecord* doc);
void RenumberObjectTree(DocumentRecord* doc, GrObjectHandle first);
void AssignMissingIds(DocumentRecord* doc, GrObjectHandle first);

// ---- deletion -------------------------------------------------------------------------

// markOnly: deselects and marks deleted (stays in its list). Otherwise
// unlinks, deletes the children, and frees everything the object owns. Always
// clears *var.
void DeleteObject(GrObjectHandle* var, GrObjectHandle* listHead, bool markOnly);
// Deletes every member (or with selectedOnly the selected ones, entering
// partly selected members); keepFlag leaves bit 0x1000 of EngineStateFlags
// clear for the duration.
void DeleteObjectList(GrObjectHandle* listHead, bool selectedOnly, bool keepFlag, bool markOnly);
// Deletes the selected points of a drawn object, cutting paths; cut-off
// pieces go in front of listHead.
void DeleteSelectedPoints(GrObjectHandle* var, GrObjectHandle* listHead);
// Frees what the type owns beyond the common handles (per-type free procs).
void FreeObjectTypeData(GrObjectHandle obj);
void DeleteSelectedLayerObjects(GrObjectHandle* layerVar);
// Removes empty groups from every layer of the document (null: the current).
void DeleteEmptyGroups(DocumentRecord* doc);
// Deletes and frees a whole tree from first (the list head is cleared).
inline void OBJ_DisposeList(GrObjectHandle* first) { DeleteObjectList(first, false, false, false); }
// Frees a whole tree from the head of a list (*first, cleared; an owner
// naming it as first child names none after) when all of it goes, as a
// closing document's drawing does: every object meets the same hooks and
// frees as DeleteObject gives it, in the same order, but none is unlinked
// from its neighbours one by one, since none of them stays.
void OBJ_DisposeWholeTree(GrObjectHandle* first);
