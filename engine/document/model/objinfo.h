// objinfo.h: object information (ObjectInfo), the identity and metadata of a
// graphic object: type name, id, name, screen tip, hotspot region, view
// context, BOM connections and a list of named, typed attributes.
//
// FOR READERS THAT FILL INFORMATION (the CGM reader with WebCGM application
// structures, the native reader, the 3D import): make a record with
// NewObjectInfo (or NewObjectInfoWithAutoId), set the header fields with the
// setters, append attributes with AddObjectInfoAttribute / AddLinkAttribute,
// and store the Handle in GrObjectHeader::info. From then on the object owns
// it: deleting the object frees it (the disposeInfo hook), copying the object
// deep-copies it.
//
// Layout: one Handle holding an ObjectInfoHeader followed directly by the
// attribute records, back to back, in the order they were added. Every
// Handle field is null or owned by this record alone. Texts are UTF-16 with a
// terminator, each in a Handle of its own; an empty text is stored as null.
// The type "grobject" is never stored: null means "grobject".
//
// Status codes: 0, kErrMemory out of memory, kErrBadHandle a missing record or
// argument, kErrRefused a missing object or information where the operation
// needs one. Attribute names are compared ignoring case; ids and names with
// case.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <string>
#include <unordered_set>

#include <cstdint>
#include <string>

#include "base/qortypes.h"
#include "engine/document/records/docseams.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

constexpr int kInfoPrefixChars = 64;
constexpr int kInfoAttrNameChars = 64;
constexpr int kInfoTextMax = 255;       // id, name, number label getters
constexpr int kInfoScreenTipMax = 2027;  // screen tip getter

struct ObjectInfoHeader {
  Handle nameSpace;                   // UTF-16 namespace URI, or null
  char16_t prefix[kInfoPrefixChars];  // namespace prefix; empty when none
  Handle type;                        // application-structure type; null = "grobject"
  Handle id;
  Handle name;
  Handle screenTip;
  Handle numberLabel;     // a CAD node name that is a pure number
  Handle region;          // HotspotRegion, or null
  Handle viewContext;     // ObjectViewContext, or null
  Handle bomConnections;  // BomConnection records, or null
  int32_t entryKey;       // named-entry key; 0 none
  int32_t hotspotFlags;   // bit 0: the object is a hotspot (other bits are carried along)
  int32_t attributeCount;
};

// InfoAttrType
enum InfoAttrType : int32_t {
  INFOATTR_INTEGER = 1,
  INFOATTR_REAL = 2,
  INFOATTR_STRING = 3,    // Handle of UTF-16 text
  INFOATTR_DATA = 4,      // Handle of raw bytes; its size is the length
  INFOATTR_LINK = 5,      // Handle of the stored link text (UTF-16)
  INFOATTR_VIEWPORT = 6,  // Handle of an InfoViewPort
};

struct ObjectInfoAttribute {
  Handle nameSpace;  // owned, or null
  char16_t prefix[kInfoPrefixChars];
  char16_t name[kInfoAttrNameChars];
  int32_t type;  // InfoAttrType
  union {
    int32_t i;
    float f;
    Handle h;  // types 3-6: owned
  } value;
};

// Value of an INFOATTR_VIEWPORT attribute.
struct InfoViewPort {
  char16_t view[32];
  char16_t target[256];
};

// The (BOM id, item id) pair an object keeps for each BOM item it is in.
struct BomConnection {
  int32_t bomId;
  int32_t itemId;
};

// HotspotRegion: i32 shape count, then per shape i32 kind, i32 point count
// and the FloatPoints. Kinds (WebCGM): 1 rectangle (2 points), 2 ellipse (3:
// centre and two conjugate diameter ends), 3 polygon (3 or more), 4
// continuous polybezier (1 + 3k points, k >= 1).
enum RegionKind : int32_t { kRegionRect = 1, kRegionEllipse = 2, kRegionPolygon = 3, kRegionBezier = 4 };
// True when the kind is 1-4 and the point count fits it.
bool RegionShapeFits(int32_t kind, int32_t pointCount);

// ObjectViewContext: kind 1 zooms to the object's own extent (the rectangle
// is ignored), kind 2 to the rectangle.
struct ObjectViewContext {
  int32_t kind;
  FloatBounds rect;
};

inline ObjectInfoHeader* INFO_Header(Handle info) {
  return static_cast<ObjectInfoHeader*>(SL_HandleData(info));
}
// The attribute records (they follow the header); null for null.
ObjectInfoAttribute* INFO_Attributes(Handle info);

// ---- record life ----
int NewObjectInfo(Handle* out);
// Type "grobject" and id "AUTOID_<n>"; *out null on failure.
int NewObjectInfoWithAutoId(Handle* out, int32_t n);
// Frees every owned block, the BOM connections and the record. Null is ignored.
void DisposeObjectInfo(Handle info);
// Deep copy without the number label and the BOM connections; *out null on
// failure (a partial copy is freed; it never shares a block with info).
int DuplicateObjectInfo(Handle info, Handle* out);
// The same with the BOM connections and the number label.
int DuplicateObjectInfoFull(Handle info, Handle* out);

// ---- header fields (setters free the old block; empty text clears;
// kErrBadHandle for a missing record or text) ----
int SetObjectInfoNamespace(const char16_t* text, Handle info);
void GetObjectInfoNamespace(char16_t* out, Handle info, int32_t max);
// Maps the display form back, stores nothing for "grobject".
int SetObjectInfoType(const char16_t* text, Handle info);
// At most max characters (out holds max + 1); "grobject" when none.
void GetObjectInfoType(char16_t* out, Handle info, int32_t max);
// Display form ("Graphic Object" for grobject): the whole text, or at most
// 255 characters (out holds 256); false (and an empty text) for a null
// record.
bool GetObjectInfoTypeName(Handle info, std::u16string* out);
bool GetObjectInfoTypeNameN(Handle info, char16_t* out);
// toDisplay: "grobject" becomes string 2160; otherwise string 2160 becomes
// "grobject". text holds at least 256 units.
int MapObjectTypeName(char16_t* text, bool toDisplay);
int SetObjectInfoId(Handle info, const char16_t* text);
// The id: at most max characters (out holds max + 1), or the whole text;
// empty when none.
void GetObjectInfoId(char16_t* out, Handle info, int32_t max);
void CopyObjectInfoId(std::u16string* out, Handle info);
int SetObjectInfoName(Handle info, const char16_t* text);
void GetObjectInfoName(char16_t* out, Handle info, int32_t max);
int SetObjectInfoScreenTip(Handle info, const char16_t* text);
void GetObjectInfoScreenTip(char16_t* out, Handle info);  // out holds 2028
int SetObjectInfoNumberLabel(Handle info, const char16_t* text);
void GetObjectInfoNumberLabel(char16_t* out, Handle info);  // out holds 256
// A copy; null only clears.
int SetObjectInfoViewContext(Handle info, const ObjectViewContext* context);
bool GetObjectInfoViewContext(Handle info, ObjectViewContext* out);
int32_t GetObjectInfoEntryKey(GrObjectHandle obj);
void SetObjectInfoEntryKey(GrObjectHandle obj, int32_t key);

// ---- attributes ----
// Appends a copy of the record; the information takes over its owned blocks.
int AddObjectInfoAttribute(Handle info, const ObjectInfoAttribute* attr);
// Prefix "webcgm", name "linkuri", type 5; takes over link.
int AddLinkAttribute(Handle info, Handle link);
// Frees its namespace and (types 3-6) its value and zeroes the record.
void ClearObjectInfoAttribute(ObjectInfoAttribute* attr);
int RemoveObjectInfoAttribute(int32_t index, Handle info);
int RemoveObjectInfoAttributeByName(Handle info, const char16_t* name);
int32_t FindObjectInfoAttributeIndex(Handle info, const char16_t* name);
int32_t FindNthObjectInfoAttribute(Handle info, const char16_t* name, int32_t n);
int32_t FindNthObjectInfoAttributeOfType(Handle info, int32_t type, int32_t n);
int32_t CountObjectInfoAttributes(Handle info, const char16_t* name);
int32_t CountObjectInfoLinks(Handle info);
// The copies below share the value blocks with the information (not owned).
bool FindObjectInfoAttribute(Handle info, const char16_t* name, ObjectInfoAttribute* out);
bool GetObjectInfoAttribute(int32_t index, ObjectInfoAttribute* out, Handle info);
bool GetObjectInfoLink(Handle info, int32_t n, ObjectInfoAttribute* out);
bool GetObjectInfoLinkOfType(Handle info, int32_t n, ObjectInfoAttribute* out);
// Overwrites the first attribute of the name; the information takes over
// attr's blocks and frees the overwritten record's blocks (unless they are
// the same blocks).
bool ReplaceObjectInfoAttribute(Handle info, const char16_t* name, const ObjectInfoAttribute* attr);
bool SetObjectInfoAttributeOfType(Handle info, int32_t type, int32_t n,
                                  const ObjectInfoAttribute* attr);
bool IsObjectInfoAttributeEmpty(const ObjectInfoAttribute* attr);
bool HasNonEmptyLink(Handle info);

// ---- ids and finders ----
int RenumberAutoId(Handle info, int32_t n);
int ConvertAutoIdToObjId(Handle info);
// False when another live object of the document (null: the current one)
// carries the same id.
bool IsObjectInfoIdUnique(GrObjectHandle obj, DocumentRecord* doc);
int MakeAutoIdUnique(GrObjectHandle obj, DocumentRecord* doc);
// The first object after `after` (from the start when null) in the tree
// from first whose information name / id equals text exactly; "*" matches
// any object with information. Null when none or for an empty text.
GrObjectHandle FindNextObjectByInfoName(GrObjectHandle first, const char16_t* name,
                                        GrObjectHandle after);
GrObjectHandle FindNextObjectByInfoId(GrObjectHandle first, const char16_t* id,
                                      GrObjectHandle after);
// Every information id FindNextObjectByInfoId(first, id) would find an
// object for, gathered in one walk (ids cut as that comparison cuts them).
void CollectObjectInfoIds(GrObjectHandle first, std::unordered_set<std::u16string>* out);
GrObjectHandle FindObjectByInfoId(GrObjectHandle root, const char16_t* id);
// Splits a link fragment ("#id(x)", "#name(y)", both, each optionally with
// further comma-separated parts) into id and name (each out holds 256).
// kErrInvalidValue for an empty fragment, kInfoQueryFragment for a query
// ("qoreval("), kErrBadHandle for a fragment that names neither.
// A fragment that is a query, not an id or a name: the links code answers it
// through the query procedure (the status keeps the value callers know).
constexpr int kInfoQueryFragment = kErrCancelled;
int ParseObjectFragment(const char16_t* fragment, char16_t* outId, char16_t* outName);
int FindObjectByFragment(GrObjectHandle* out, GrObjectHandle root, const char16_t* fragment);
// Evaluates a query fragment under a root: the first matching object or
// null. Installed by the query module (default: none match).
using InfoQueryProc = GrObjectHandle (*)(GrObjectHandle root, const char16_t* query);
void INFO_SetQueryProc(InfoQueryProc proc);
bool CountObjectsWithInfo(GrObjectHandle obj, uint32_t typeBit, void* counter);
void GetObjectZoomRect(FloatBounds* out, GrObjectHandle obj);

// ---- regions and view contexts ----
void FreeObjectInfoRegion(Handle info);
// kErrBadHandle for a kind / count that does not fit (count 0: an empty
// region).
int NewRegion(int32_t count, Handle* out, int32_t kind, const FloatPoint* points);
int AddRegionShape(Handle* region, int32_t kind, int32_t count, const FloatPoint* points);
int32_t RegionShapeCount(Handle region);
// Shape n: kind, count and a pointer to its points (into the block); false past the end.
bool GetRegionShape(Handle region, int32_t n, int32_t* kind, int32_t* count, const FloatPoint** points);
void TransformObjectRegion(GrObjectHandle obj, const Matrix3* m);
void MoveObjectRegion(GrObjectHandle obj, double dx, double dy);
void TransformObjectViewContext(GrObjectHandle obj, const Matrix3* m);
void MoveObjectViewContext(GrObjectHandle obj, double dx, double dy);
void ScaleObjectViewContext(const FloatBounds* oldBounds, GrObjectHandle obj);
bool IsGrNode(GrObjectHandle obj);
bool IsObjectTransformable(GrObjectHandle obj, bool allow);

// ---- what the object model and the tables ask of the information ----
// (the engine's assembly puts them behind ObjectHooks and DocInfoKeyProcs)

// The information's name (its "name" attribute, else its id text), UTF-16
// up to cap - 1 characters, terminated; false when none.
bool INFO_ObjectInfoName(GrObjectHandle obj, char16_t* out, int32_t cap);
// Renumbers the automatic id text "AUTOID_<id>" after an id change.
void INFO_RenumberObjectAutoId(GrObjectHandle obj);
// The named-entry key kept in the information, and its id text.
const DocInfoKeyProcs* INFO_EntryKeyProcs();
