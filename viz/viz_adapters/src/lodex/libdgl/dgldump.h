// dgldump.h: the geometry dump: boundary records written to the log as
// indented text blocks, for diagnosis (the monitors call it when a face is
// checked, a NURBS form fails, or tessellation gives up).
//
// Every line goes through dpgPrint, indented by `w` blanks; nested blocks
// use w + 2. Numbers of exact geometry are printed with 16 significant
// digits so that a dump shows what a reader built; mesh coordinates
// (single precision) with 7.
//
// What a coedge writes is chosen by the dump flags, read from the
// environment variable dglDUMP_FLAGS at the first block while they are 0
// (31 when the variable is unset; a value of 0 is read again each time):
//   kDglDumpSecondary: secondary surfaces and parameter-space curves;
//   kDglDumpEdges:     each coedge's edge and sense;
//   kDglDumpPSCurves:  each coedge's parameter-space curves.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"

constexpr int kDglDumpSecondary = 0x01;
constexpr int kDglDumpEdges = 0x02;
constexpr int kDglDumpPSCurves = 0x04;

// The flags in force (reading the environment as described above).
int dglDumpFlags();
// Forgets the flags so that the next block reads the environment again.
void dglDumpFlagsReset();

// The colour a dump writes for an appearance (its material's first
// colour): appearances belong to the scene model, which sets this when it
// makes one. Without it, or when it gives false, no colour line is written.
extern bool (*dglDumpAppearanceColour)(const dappAppearance* appearance, float rgb[3]);

// Edges given a name by a dump so far (see dglEdgeDump).
extern int dglDumpEdgeNames;

const char* dglCurveTypeName(uint8_t type);
const char* dglSurfaceTypeName(uint8_t type);

// Nothing for a null curve or surface, or one without kind data.
void dglCurveDump(const dglCurve* curve, const char* name, int w);
// One "attribute" block per entry: its name, value count and values.
void dglAttributesDump(const dvfAttributeList* list, int w);
void dglSurfaceDump(const dglSurface* surface, const char* name, int w);
// With the kernel monitor's bit 0x2000 an edge without an "!hnId" is given
// one, "!_GE<n>" from a running count, so that the edge can be told apart
// in every later dump and in what is written of it.
void dglEdgeDump(dglEdge* edge, int w);
void dglCoedgeDump(const dglCoedge* coedge, int w);
void dglLoopDump(const dglLoop* loop, int w);
void dglFaceDump(const dglFace* face, int w);
// A level of a mesh: one "mesh" block per group with its texts,
// triangles, lines and points.
void dglLodDump(const char* name, const dotLod* level, int w);
// A markup by draw type with its leaders; an unknown draw type is error 1
// and ends the block early.
void dglMarkupDump(const dglMarkup* markup, int w);
void dglDatumPointDump(const dglDatumPoint* datum, int w);
void dglDatumAxisDump(const dglDatumAxis* datum, int w);
void dglDatumCsysDump(const dglDatumCsys* datum, int w);
