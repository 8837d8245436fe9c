// exportinternal.h: what the export driver's own files share.
#pragma once

#include "engine/render/export/outputdriver.h"

// A 3-D group of a CGM export drawn as a raster object made for the
// drawRaster call and deleted after it; other kinds leave the group out.
int ExportModelAsRaster(OutputDriverRecord* d, GrObjectHandle group);

// True while the engine prints (the drawing mode's printing bit).
bool OUT_EnginePrinting();

// A thread or half thread as a group of partial arcs (drawThreadArc) with
// its ellipse, width joins and side lines; the object's centre is back in
// place afterwards.
int ExportThread(OutputDriverRecord* d, GrObjectHandle obj);
