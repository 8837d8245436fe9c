// dol6fixup.h: connecting the numbered objects of an OL read, and repairing
// loops, after the last section.
//
// While reading, every object defined goes into the id map of its kind and
// every mention into the same map as a reference (a kind word and the
// referrer). The fix-up hands each object to its referrers, frees the
// objects nobody uses (warning "... not used - removing"), reports
// references to objects that never came (numbered errors 11127-11135) and
// drops them, and then repairs faces whose loops lack what tessellation
// needs. It never fails the read: what it reports are level-1 messages
// that a recipe can still turn into a failed job.
//
// Objects left in the maps when a read fails (the fix-up does not run)
// are freed with the reader, so a broken file leaks nothing.
#pragma once

#include <cstdint>

struct dol6Reader;
struct dglSurface;

// Reference words beyond the record tokens. A composite's member i:
// component | primary or secondary | i. A swept surface's curve: sweep |
// primary or secondary | the token of the field (extrude, revolve, curve1,
// curve2).
constexpr int kDol6RefComponent = 0x4000000;
constexpr int kDol6RefSweep = 0x8000000;
constexpr int kDol6RefPrimary = 0x1000000;
constexpr int kDol6RefSecondary = 0x2000000;
constexpr int kDol6RefIndexMask = 0xFFFFFF;

// What a surface record said beyond the kernel's record: the parameter
// mapping of a NURBS surface whose file form reverses or swaps its
// parameters (applied to the pscurves of its faces' loops), and the ranges
// of a swept surface given before its curves (applied when they come).
struct dol6Mapping {
  dol6Mapping* next;
  dglSurface* surface;
  double matrix[16];  // row-vector map of (u, v, 0)
  uint8_t reverse;    // the loops run the other way
};

// An edge's range on its curve waits here until the edge gets its curve;
// it is the referrer of the edge's curve reference. Kept in the edge's map
// entry (its second slot) and freed with the reader.
struct dglEdge;
struct dol6EdgeRange {
  dglEdge* edge;
  double range[2];
};

// Connects, frees the unused, reports the undefined and repairs loops.
void dol6ReadFixup(dol6Reader* r);
// Frees every object still held by the maps (a read that failed before
// the fix-up) and the edges' range records. Called by dol6ReaderFree.
void dol6DropObjects(dol6Reader* r);
void dol6MappingsFree(dol6Reader* r);

// The loop repair after reading: the recipe key "olReadFixLoops" of the
// conversion's recipe (on by default); for a conversion made without a
// recipe, this process-wide value (on until set).
void dol6SetFixLoops(int on);
int dol6GetFixLoops();
