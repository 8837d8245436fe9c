// dvfmodel.h: the scene model's assembly tree.
//
// Readers turn 3D CAD viewing files into one model per conversion: a tree
// of assembly nodes, each with a matrix, an appearance, metadata and
// optionally a shape (dvfshape.h). A node may instance another assembly (a
// top-level template of the conversion, or a child of one) instead of owning
// children; instancing shares the template's contents. The 3D import walks
// the tree (the glue); the writers walk it to produce files.
//
// Ownership: a conversion owns its top-level templates and its root tree;
// a node owns its texts, lists, shape and children, never the assembly it
// instances. Lists are singly linked through `next`; children keep first
// and last so that appending is cheap.
//
// Cycles: a tree with a cycle would send every walk into endless recursion,
// and files can describe one (a component that instances itself, a
// sub-assembly listing its parent). Adding a child or an instance that
// would close a cycle is refused with error 11001 and changes nothing.
// The check visits each node at most once, however often sub-assemblies
// share their children (a file of a few kilobytes can describe more paths
// than any walk of them ends), and mostly visits none: a node that no
// instance has ever named is reached only through its parents.
//
// Walks that visit every path (the import's, flattening, the writers that
// spell instances out) are bounded by the instancing budget
// (dvfinstances.h).
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"

struct dvfFile;
struct dvfShape;
struct dappAppearance;
struct dpgHash;

// Assembly flags.
constexpr uint32_t kDvfAsmChild = 0x2;     // in another node's child list
constexpr uint32_t kDvfAsmTemplate = 0x4;  // a top-level template of its conversion
constexpr uint32_t kDvfAsmFileNode = 0x800; // stands for a file given to the conversion
constexpr uint32_t kDvfAsmDouble = 0x1000; // the shape data is double precision
// Some node's sub-assembly is (or was) this one. Set by instancing and never
// cleared: without it the only way to the node is through its parents.
constexpr uint32_t kDvfAsmInstanced = 0x10000;
// What a scene viewer makes of a component: loaded when the scene opens, a
// camera, an annotation.
constexpr uint32_t kDvfAsmLoadOn = 0x8;
constexpr uint32_t kDvfAsmCamera = 0x10;
constexpr uint32_t kDvfAsmAnnotation = 0x20;

// Inheritance flags: the appearance is not handed to the shape / children.
constexpr uint8_t kDvfNoShapeAppearance = 0x1;
constexpr uint8_t kDvfNoChildAppearance = 0x2;

// Source kinds the import follows: a reference to another assembly file.
constexpr int kDvfSourceAssemblyFile = 5;

// "Not set" for tolerances: the largest f32 as an f64.
constexpr double kDvfNotSet = 3.4028234663852886e38;

// Viewable kinds: a 2D viewable the 3D import reports to the engine.
constexpr uint8_t kDvfViewable2D = 7;

// A file the model stands for. A node's own source says which file it
// refers to (kind and path); the conversion keeps a list of full records,
// one per file it reads or refers to, each with the name its output is
// written under (conversion/dvfsources.h has the kinds).
struct dvfSource {
  dvfSource* next;         // the conversion's list, in creation order
  int32_t depth;           // smallest file-tree depth it was asked at
  int kind;                // 5: another assembly file
  char* path;              // owned
  char* locator;           // owned; the data-management locator
  char* part;              // owned
  char* form;              // owned
  char* outputName;        // owned; set once
  dvfSource* counterpart;  // its record in another conversion (clone, merge)
};
// Frees the record's texts (not the record).
void dvfSourceClear(dvfSource* source);

// One sheet of a drawing viewable. A paper type of 1 is a size of its own
// (unit and size given); the other types and the orientations are codes
// the drawing's program gives.
struct dvfDrawingSheet {
  dvfDrawingSheet* next;
  uint32_t paperType;
  uint32_t orientation;
  uint32_t paperUnit;
  float paperSize[2];  // width, height
  char* name;          // owned
};

struct dvfViewable {
  dvfViewable* next;
  struct dvfAssembly* owner;
  char* name;      // owned
  char* fileText;  // owned
  int16_t value1;
  uint8_t kind;
  int16_t value2;
  uint8_t* data;   // the kind-data block: two flag bytes (made on first set)
  dvfDrawingSheet* sheets;  // owned, in order
};

// The animation of a component: frames of position, orientation and scale
// at their times.
struct dvfKeyFrame {
  dvfKeyFrame* next;
  float time;            // negative: not given
  uint32_t flags;        // kDvfFrame*
  float position[3];
  float orientation[4];  // as stored
  float scale[3];
};
constexpr uint32_t kDvfFramePosition = 0x1;
constexpr uint32_t kDvfFrameOrientation = 0x2;
constexpr uint32_t kDvfFrameScale = 0x4;

struct dvfKeyFrames {
  float totalTime;
  int32_t loop;                // times played; 1 once
  int32_t relative;            // frames relative to the component's placement
  int32_t pathInterpolation;   // 1 Catmull-Rom
  int32_t off;
  dvfKeyFrame* frames;         // owned, in order
};

// A light a component stands for.
struct dvfLight {
  uint32_t type;  // kDvfLight*
  uint32_t off;
  float cone[2];
  float colour[3];
};
enum : uint32_t { kDvfLightAmbient = 0, kDvfLightDirectional = 1, kDvfLightPoint = 2, kDvfLightSpot = 3 };

struct dvfView {
  dvfView* next;
  dvfFile* owner;
  char* name;  // owned
  double matrix[16];
};

struct dvfPropertySet {
  dvfPropertySet* next;
  struct dvfAssembly* owner;
  dvfAttributeList properties;
  char* text;  // owned
  uint16_t id;
  uint8_t byte;
};

// An Author State entry: byte is its kind (1 model, 2 ads, 3 view state,
// 4 explode state, 5 alternate rep, 6 section cut, 7 sequence; 0 not set),
// text[0] the display name, text[1] the file name, value the index.
struct dvfAuthorState {
  dvfAuthorState* next;
  struct dvfAssembly* owner;
  struct dvfAsDocument* document;  // owned, or none (dvfauthorstate.h)
  char* text[2];
  int16_t value;
  uint8_t byte;
};

struct dvfAppearanceOverride {
  dvfAppearanceOverride* next;
  dappAppearance* appearance;
  uint32_t flags;      // bit 0 set unless made with flag 1
  const char* name;    // interned: the component path it applies to
  int32_t count;
  const char** names;  // interned, grown by 16
};

struct dvfAssembly {
  char* instanceName;  // owned; unique per parent; the import's numeric label
  char* name;          // owned; the display name, the import's group name
  dvfSource source;
  dvfAttributeList attributes;
  dvfPropertySet* propertySets;
  dappAppearance* appearance;  // of the conversion's appearance file
  uint8_t inheritance;         // kDvfNo*Appearance
  dvfAppearanceOverride* overrides;
  uint8_t flagBytes[8];        // the readers' and writers' own
  uint16_t instanceNumber;     // of package shape files
  char* shapeName;             // owned; the shape file this node shows
  dvfShape* shape;             // owned, once read
  float box[6];                // min x, y, z, max x, y, z; empty = +max / -max
  double matrix[16];           // row vectors, identity when made
  dvfViewable* viewables;
  dvfAuthorState* authorStates;
  int32_t value[2];
  uint32_t flags;              // kDvfAsm*
  dvfAssembly* subAssembly;    // instanced, not owned
  dvfAssembly* firstChild;
  dvfAssembly* lastChild;
  dvfAssembly* next;           // sibling, or next top-level template
  dvfAssembly* parent;
  dvfFile* owner;              // the conversion, for top-level templates
  double tolerance;            // model tolerance (kDvfNotSet)
  double maxEdgeLength;
  double maxEdgeAngle;
  double maxChordHeight;
  dpgHash* table;              // owned when made
  dvfKeyFrames* keyFrames;     // owned, or none
  dvfLight* light;             // owned, or none
};

// A zeroed node with identity matrix, empty box and unset tolerances.
dvfAssembly* dvfAssemblyCreate();
void dvfAssemblySetInstanceName(dvfAssembly* node, const char* text);
void dvfAssemblySetName(dvfAssembly* node, const char* text);
void dvfAssemblySetShapeName(dvfAssembly* node, const char* text);
void dvfAssemblySetSource(dvfAssembly* node, int kind, const char* path);
// Copies the matrix; scales its translation row by the conversion's length
// factor when its unit flag is set.
void dvfAssemblySetMatrix(const dvfFile* conversion, dvfAssembly* node, const double matrix[16]);
// Moves the child to the end of the parent's children. -1 (error 11001)
// when the child is the parent or one of its ancestors, or instances one.
int dvfAssemblyAddChild(dvfAssembly* parent, dvfAssembly* child);
// Takes the node out of its parent's children or its conversion's list.
void dvfAssemblyUnlink(dvfAssembly* node);
// Puts the node first in the conversion's top-level templates.
void dvfFileAddAssembly(dvfFile* conversion, dvfAssembly* node);
// The node instances the template: a top-level template without children,
// or a child of one; else error 11000 and -1. A template that contains the
// node (a cycle) is refused with error 11001 and -1.
int dvfAssemblySetAssemblyInstance(dvfAssembly* node, dvfAssembly* templ);
// Frees one node with everything it owns, not its children (which are
// left without a parent).
void dvfAssemblyFree(dvfAssembly* node);
// Frees a sibling chain with all descendants.
void dvfAssemblyTreeFree(dvfAssembly* first);
// True when `node` is `ancestor` or lies below it (children or instance).
// Visits each node once at most; never recursive.
bool dvfAssemblyContains(const dvfAssembly* ancestor, const dvfAssembly* node);

// ---- viewables, views, property sets, author states, overrides ---------------

dvfViewable* dvfViewableCreate(uint8_t kind);
void dvfAssemblyAddViewable(dvfAssembly* node, dvfViewable* viewable);
void dvfViewableUnlink(dvfViewable* viewable);
void dvfViewableFree(dvfViewable* viewable);
void dvfViewableSetFileText(dvfViewable* viewable, const char* text);
void dvfViewableSetFlag(dvfViewable* viewable, uint8_t value);
uint8_t dvfViewableGetFlag(const dvfViewable* viewable);
uint8_t dvfViewableGetFlag2(const dvfViewable* viewable);
void dvfViewableSetFlag2(dvfViewable* viewable, uint8_t value);
// A copy of the viewable (its sheets too), in no list.
dvfViewable* dvfViewableCopy(const dvfViewable* viewable);
dvfDrawingSheet* dvfDrawingSheetCreate();
// Appends the sheet to the viewable's sheets.
void dvfViewableAddDrawingSheet(dvfViewable* viewable, dvfDrawingSheet* sheet);

// The component's key frames, made empty (total time 0, played once) when
// it has none; a frame appended to them.
dvfKeyFrames* dvfAssemblyGetCreateKeyFrames(dvfAssembly* node);
dvfKeyFrame* dvfKeyFramesAddFrame(dvfKeyFrames* frames);
// The component's light, made (ambient, on, white) when it has none.
dvfLight* dvfAssemblyGetCreateLight(dvfAssembly* node);

dvfView* dvfViewCreate();
void dvfFileAddView(dvfFile* conversion, dvfView* view);
void dvfViewUnlink(dvfView* view);
void dvfViewFree(dvfView* view);
// Replaces the name of a named record (view, viewable) by a copy.
void dvfObjectSetName(char** nameSlot, const char* text);

dvfPropertySet* dvfPropertySetCreate();
void dvfAssemblyAddPropertySet(dvfAssembly* node, dvfPropertySet* set);
void dvfPropertySetAddValue(dvfPropertySet* set, const char* name, const char* value);
void dvfPropertySetAddValueMarked(dvfPropertySet* set, const char* name, const char* value);
void dvfAssemblyAddPropertyValue(dvfAssembly* node, const char* name, const char* value);
void dvfPropertySetUnlink(dvfPropertySet* set);
void dvfPropertySetFree(dvfPropertySet* set);

dvfAuthorState* dvfAuthorStateCreate();
void dvfAssemblyAddAuthorState(dvfAssembly* node, dvfAuthorState* state);
void dvfAuthorStateUnlink(dvfAuthorState* state);
void dvfAuthorStateFree(dvfAuthorState* state);

// The override with that appearance and name, else a new one first in the
// list; a given path is interned and appended to its names.
dvfAppearanceOverride* dvfAssemblyGetCreateAppearanceOverride(dvfAssembly* node,
                                                              dappAppearance* appearance,
                                                              int flag, const char* name,
                                                              const char* path);
void dvfAppearanceOverrideAddName(dvfAppearanceOverride* override_, const char* name);
void dvfAssemblyFreeAppearanceOverrides(dvfAssembly* node);
