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

const char* dglCurveTypeName(uint8_t type);
const char* dglSurfaceTypeName(uint8_t type);

// Nothing for a null curve or surface, or one without kind data.
void dglCurveDump(const dglCurve* curve, const char* name, int w);
void dglSurfaceDump(const dglSurface* surface, const char* name, int w);
void dglEdgeDump(const dglEdge* edge, int w);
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
