// dvfprepare.h: a shape made ready for output, and a shape's analytic
// faces tessellated anew.
//
// Readers hand over shapes as the file held them: B-rep faces with or
// without a tessellation, curves, edges, markups and datums. Before a
// writer stores a shape, preparation fixes the tessellation settings from
// the shape's size when the recipe makes them relative to it, tessellates
// what the output wants tessellated, puts datums and markups on their
// layers, completes the node's box, builds the levels of detail, measures
// the mass properties when asked and strips what the output does not want
// (analytic geometry, tessellations, records left empty). The 3D import
// uses only the re-tessellation: it shows tessellations, so a face that
// came without one is tessellated before the walk hands it on.
//
// The tessellators themselves are the kernel's (dglfacetess.h,
// dgledgepoly.h, dglmarkup.h) and read the process-wide settings
// (dvftessellation.h); this module decides what goes to them and in which
// order. Measuring a shape changes those settings for that shape alone:
// the conversion forgets the size afterwards, so the next shape is
// measured again.
#pragma once

#include <cstdint>

struct dvfFile;
struct dvfAssembly;
struct dglFace;
struct dotPolyform;

// Output flags of the conversion (what the selected output wants; the
// recipe's "output..." keys set them, conversion/dvfselect.cpp).
constexpr uint32_t kDvfOutputSource = 0x1;       // the source files packaged beside the output
constexpr uint32_t kDvfOutputAuthorState = 0x2;
constexpr uint32_t kDvfOutputDrawing = 0x4;
constexpr uint32_t kDvfOutputLink = 0x8;         // referenced files get outputs of their own
constexpr uint32_t kDvfOutputSingleShape = 0x10; // the model condensed into one shape file
constexpr uint32_t kDvfOutputAnalytical = 0x20;
constexpr uint32_t kDvfOutputTessellation = 0x40;
constexpr uint32_t kDvfOutputTextAsLines = 0x80;
constexpr uint32_t kDvfOutputDatumLayers = 0x100;
constexpr uint32_t kDvfOutputDatumPlaneFace = 0x200;
constexpr uint32_t kDvfOutputAsciiEd = 0x400;
constexpr uint32_t kDvfOutputAsciiOl = 0x800;
constexpr uint32_t kDvfOutputGzipHpgl = 0x4000;   // drawings written as gzip files
constexpr uint32_t kDvfOutputSidedSolid = 0x8000;    // surface bodies go out as solids
constexpr uint32_t kDvfOutputSidedSurface = 0x10000; // solid bodies go out as surfaces
constexpr uint32_t kDvfOutputMassProps = 0x40000;

// The size-relative tolerance settings of the conversion's recipe.
constexpr uint32_t kDvfTolRelative = 0x1;

// The model's size is `size` model units: with the size-relative recipe
// the tolerance, chord height and edge length follow from it
// (dvfSetToleranceFromSize). The conversion then knows the size.
void dvfFileSetSourceSize(dvfFile* conversion, double size);
// Sets the settings from the diagonal of the node's shape: its octree's
// box, else the box of its boundary geometry. The conversion's knowledge of
// the size is left as it was, so every shape is measured for itself. 0, or
// -1 with the warning "Failed to get assembly size" when nothing has a size.
int dvfAssemblyMeasureSize(dvfFile* conversion, dvfAssembly* node);

// Tessellates every face with an analytic surface of the node's shape
// that passes the kernel's face check (dglFaceCheck) anew with the
// current settings (mode 0, the ordinary mode; 1 asks the
// kernel for its plain mode). *count: the faces tessellated. Returns the
// number of faces that had a tessellation and lost it.
int dvfShapeRetessellate(dvfFile* conversion, dvfAssembly* node, int mode, int32_t* count);
// Tessellates the faces with an analytic surface that have no
// tessellation yet and pass the face check, keeping the ones read with the
// file. The number of
// faces tessellated.
int32_t dvfShapeTessellateMissing(dvfFile* conversion, dvfAssembly* node);
// One face of the node's shape, when it has no tessellation yet.
void dvfShapeTessellateFace(dvfAssembly* node, dglFace* face, dvfFile* conversion);

// Frees the groups without elements of every level, the levels left
// without groups and, when no level is left, the polyform (the slot is
// cleared). True when the slot ends empty (also for an empty slot).
bool dvfPolyformPruneEmpty(dotPolyform** slot);

// Makes the node's shape ready for the conversion's output (see the file
// comment). A shape left with nothing to write is freed and the node loses
// it, unless mass properties are wanted and the shape carries some.
void dvfShapePrepareForOutput(dvfFile* conversion, dvfAssembly* node);
