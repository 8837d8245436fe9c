// dvfhpglwrite.h: the HP-GL/2 drawing of a shape, a flat preview plot.
//
// The finest level of detail (near distance 0) of every tessellation of the
// shape is projected onto a coordinate plane and drawn as pen strokes:
// points as one-unit dashes, polylines, lines and triangle outlines. Pens
// take their colours from the groups' materials (the first colour, scaled
// to 0..254), dashed strokes their patterns from the line styles whose
// pattern text has pen-up items. The drawn tessellations, in order: per
// body its polyform, then per region and shell the polyforms of its faces,
// of the edges of its edge lists, of the edges of its wireframes (curve
// lists) and of its planar markups (their leader and text levels). Points
// of a body whose matrix is not the identity are drawn transformed.
//
// Plot coordinates are (c - origin) * scale per drawn axis, truncated
// towards zero; the header's scaling points then put an unflipped model
// coordinate c at c * 40000 plotter units whatever the accuracy, so the
// accuracy only sets how finely the coordinates are written.
//
// All numbers are written with the "C" numeric locale of the calling thread
// for the time of the call (the engine has other threads; the process
// locale is never touched).
#pragma once

#include <string>

struct dvfShape;
struct dregNode;

struct dvfHpglOptions {
  // Bits 0-1 the model axis drawn upwards (0 x, 1 y, 2 z), bit 2 flips it;
  // bits 4-5 the axis drawn across, bit 6 flips it. Negative: chosen from
  // the box so that its smallest extent is the one not drawn.
  int axisCode = -1;
  // Plotter units across the larger drawn extent; raised to 1000.
  int accuracy = 1000000;
  // The file as one gzip member ("outputGzipHPGL").
  bool gzip = false;
};

// The options from a conversion recipe: "outputShapeDrawingAxis" and
// "shapeDrawingHpglAcc" (gzip comes from the conversion's output flags).
dvfHpglOptions dvfHpglOptionsFromRecipe(dregNode* recipe);

// The plot file's text; false (error 11205) without a shape.
bool dvfHpglShapeDrawingText(const dvfShape* shape, const dvfHpglOptions& options, std::string* out);

// Writes the plot file to `path` through a temporary file renamed into
// place once complete, confined to the folder `root` (dvfoutfile.h; null:
// the path's own folder): 0 written, -1 failed (error 11104 when the file
// cannot be written, 11205 without a shape; no file is left either way).
int dvfHpglShapeDrawingWrite(const dvfShape* shape, const char* path, const dvfHpglOptions& options,
                             const char* root = nullptr);

struct dvfFile;
struct dvfAssembly;
// The drawing writer of the writing stage: the node's shape drawn to the
// next numbered drawing "<name>[_<n>].plt" of the conversion, in its output
// folder, with the options of its recipe, gzip-compressed with the output
// flag "outputGzipHPGL"; the drawing is then a viewable of the node (a
// drawing, named by its file name). 0, or -1 when it cannot be written.
int dvfWriteHpglDrawing(dvfFile* conversion, dvfAssembly* node);
// Registers dvfWriteHpglDrawing with the registry of writers.
void dvfHpglRegisterWriter();
