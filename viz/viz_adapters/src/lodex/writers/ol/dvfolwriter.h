// dvfolwriter.h: the state of one OL write, shared by the section and
// record writers (dvfolwrite.cpp, dvfolrecords.cpp, dvfolbrep.cpp).
//
// The state lives for one call. Numbers of records that others refer to
// (appearances, attributes, surfaces, loops, edges, curves) are kept in its
// maps, keyed by the scene record, so that the scene keeps no trace of a
// write; a record missing from its map has no number yet.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/writers/ol/dvfolencode.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"

struct dappAppearance;
struct dotOctree;
struct dotPolyform;
struct dpgSymbol;
struct dvfAttributeList;
struct dvfBody;
struct dvfFile;
struct dvfShape;
struct dglCurve;
struct dglMarkup;
struct dglEdge;
struct dglFace;
struct dglLoop;
struct dglRegion;
struct dglShell;

// What the shape holds, the sections to write.
enum : uint32_t {
  kOLContentShape = 0x1,           // section 0, always
  kOLContentRegions = 0x2,         // section 1
  kOLContentWireframes = 0x4,      // section 2
  kOLContentGeometry = 0x8,        // section 3: curves or surfaces, 32-bit values
  kOLContentGeometryDouble = 0x10  // section 4 instead, 64-bit values
};

// Appearance marks of the set-up pass: not in use, in use, and the
// appearance of the first face (written first, as number 0). Written
// appearances hold their number from 0.
constexpr int kOLAppearanceUnused = -3;
constexpr int kOLAppearanceUsed = -2;
constexpr int kOLAppearanceFirst = -1;

struct dvfOLAttributeName {
  dpgSymbol* symbol;
  std::vector<const char*> values;  // interned, in the order met
};

struct dvfOLWriter {
  const dvfFile* conversion;
  dvfAssembly* node;
  dvfShape* shape;
  dotOctree* octree;
  int writerId;
  dvfOLOptions options;
  bool wide;  // geometry values are 64-bit
  dvfOLOut out;  // the section being written (the whole file in text form)
  uint32_t content;

  std::unordered_map<const dappAppearance*, int> appearances;
  std::vector<const dappAppearance*> appearanceOrder;  // in use, outside the file's list

  std::vector<dvfOLAttributeName> attributes;
  std::unordered_map<const dpgSymbol*, int> attributeIndex;

  // B-rep numbering: the next number of each kind and the numbers given.
  int regionNumber = 0;
  int wireframeNumber = 0;
  int surfaceAssigned = 0, surfaceWritten = 0;
  int loopNumber = 0;
  int edgeAssigned = 0;
  int curveAssigned = 0, curveWritten = 0;
  int psAssigned = 0, psWritten = 0;
  std::unordered_map<const void*, int> surfaces, loops, edges, curves, psCurves;
  int section = 0;                                   // being written
  std::unordered_map<const dglFace*, std::vector<dglLoop*>> faceLoops;  // numbered, outer first
  std::vector<const dglEdge*> pendingEdges;          // numbered, to be written
  std::vector<const dglCurve*> curveOrder, psOrder;  // by number
  std::vector<dglLoop*> reversedLoops;               // turned for the file, turned back after

  // Binary form: texts of markup properties written more than once are
  // written once in the symbols record and referred to by index.
  std::unordered_map<std::string, int> sharedIndex;  // -1: seen once
  std::vector<std::string> sharedList;
};

// Counts a text for sharing (binary form only): a converted text of more
// than 2 bytes seen a second time gets the next shared index.
void dvfOLShareCount(dvfOLWriter* w, const char* text);
// The shared index of the text, or -1.
int dvfOLSharedIndexOf(const dvfOLWriter* w, const char* text);
// The symbols record of section 0 (binary form, when anything is shared).
void dvfOLSymbolsWrite(dvfOLWriter* w);
// A face bounded by its surface's range: its default loop, or only loops
// made from that range (a reader makes one for a face written without).
bool dvfOLRangeBounded(const dglFace* face);

// A list linked through `next`, newest first, in the order it was made.
template <class T>
std::vector<T*> dvfOLOldest(T* first) {
  std::vector<T*> v;
  for (T* p = first; p; p = p->next) v.push_back(p);
  return {v.rbegin(), v.rend()};
}

// Lists kept newest first, in the order they were made.
std::vector<dvfBody*> dvfOLBodies(const dvfShape* shape);
std::vector<dglRegion*> dvfOLRegions(const dvfBody* body);
std::vector<dglShell*> dvfOLShells(const dglRegion* region);

// ---- section 0 and polyforms (dvfolrecords.cpp) ------------------------------

// The built-in wireframe appearance, known by identity.
bool dvfOLIsWireframe(const dappAppearance* appearance);
// Marks an appearance in use (none and the wireframe appearance aside).
void dvfOLUseAppearance(dvfOLWriter* w, const dappAppearance* appearance);
// The number an object writes for its appearance: -2 the wireframe
// appearance, -1 none, else the appearance's number in section 0.
int32_t dvfOLAppearanceNumber(const dvfOLWriter* w, const dappAppearance* appearance);
// Enters the list's attribute names and values into the table.
void dvfOLAttributesCollect(dvfOLWriter* w, const dvfAttributeList* list);
// Marks the appearances of every group of every polyform of the octree.
void dvfOLMeshSetUp(dvfOLWriter* w);

void dvfOLAppearancesWrite(dvfOLWriter* w);
void dvfOLAttributesWrite(dvfOLWriter* w);
void dvfOLAttributeUseWrite(dvfOLWriter* w, const dvfAttributeList* list);
void dvfOLFeaturesWrite(dvfOLWriter* w);
void dvfOLMassPropertyWrite(dvfOLWriter* w);
void dvfOLShapeTolerancesWrite(dvfOLWriter* w);
void dvfOLBodiesWrite(dvfOLWriter* w);
// Numbers the polyform's vertices and writes the polyform block.
void dvfOLPolyformWrite(dvfOLWriter* w, const dotPolyform* polyform);

// ---- markups and datums (dvfolmarkup.cpp) ------------------------------------

// Types the markup for readers (its "!hnType" attribute, the kind and
// subtype in hexadecimal, stays on it) and enters its attributes.
void dvfOLMarkupSetUp(dvfOLWriter* w, dglMarkup* markup);
// The shell's datums (writer ids 3 to 5) and markups.
void dvfOLShellAnnotationsWrite(dvfOLWriter* w, const dglShell* shell);

// ---- sections 1 to 4 (dvfolbrep.cpp) ----------------------------------------

// The B-rep part of the set-up pass: attributes and appearances of faces
// and lists, content flags, NURBS secondary surfaces, loop orientation.
void dvfOLBrepSetUp(dvfOLWriter* w);
// Turns the loops the set-up reversed back.
void dvfOLBrepRestore(dvfOLWriter* w);
// The running region numbers of a body, handed out in section 0.
int dvfOLRegionCount(const dvfBody* body);
void dvfOLRegionsWrite(dvfOLWriter* w);
void dvfOLWireframesWrite(dvfOLWriter* w);
void dvfOLGeometryWrite(dvfOLWriter* w);
