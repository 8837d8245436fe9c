// dvfselect.h: the output selection of a conversion.
//
// Once, at its set-up, a conversion decides from its recipe which writers
// it runs and with which options. Three integers select the outputs:
// "outputHNView" (default 0x7FFFFFFF: the newest HN formats), "outputPellmark"
// and "outputCorvale" (default 0); their values pick the format versions
// (dvfselect.cpp has the tables). "outputAssembly" and "outputShape" switch
// the assembly and shape writers on, "outputDrawing" the drawings. The
// other "output..." keys set bits of the output flags word (kDvfOutput*,
// libdvf/dvfprepare.h), which the writers and the shape preparation read.
#pragma once

#include <cstdint>

struct dvfFile;


// The writer kinds (dvfwriters.h) the selection values choose, -1 for none:
// assembly writers of "outputHNView", "outputPellmark", "outputCorvale" and
// shape writers of the same.
int dvfSelectHnAssemblyKind(int value);
int dvfSelectPellmarkAssemblyKind(int value);
int dvfSelectCorvaleAssemblyKind(int value);
int dvfSelectHnShapeKind(int value);
int dvfSelectPellmarkShapeKind(int value);
int dvfSelectCorvaleShapeKind(int value);

// Sets the output flags and the shape extension, makes the output folders
// and registers the selected writers: 0, or -1 when a folder cannot be
// made. No selection at all is error 11232 (the conversion goes on). A
// selected format whose writer this build does not have is a warning and
// is left out.
int dvfFileSelectOutputs(dvfFile* conversion);
