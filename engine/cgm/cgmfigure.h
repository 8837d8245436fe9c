// cgmfigure.h: figures and compound lines.
//
// Between BEGIN FIGURE and END FIGURE (and BEGIN and END COMPOUND LINE) the
// primitives are pieces of one shape. Open primitives (lines, open arcs,
// splines) are chained into the figure path: each piece is turned into a
// Bezier path that begins where its primitive begins, and a gap between
// the path's end and the next piece is bridged by a connecting segment,
// invisible unless CONNECTING EDGE came just before. A closed primitive, a
// NEW REGION or the END element closes the figure path back to its start
// and puts it among the collected pieces; a closed primitive then joins
// them as a piece of its own. END FIGURE joins the pieces into one path,
// gives it the edge pen, the shadows and the fill of the interior style and
// places it; END COMPOUND LINE does the same without closing the last piece
// and without a fill. A compound text path (BEGIN and END COMPOUND TEXT
// PATH) is collected like a compound line, but its path is kept in the
// reader record for text set along it, not drawn.
//
// A BEGIN inside an open figure, compound line or protection region, or
// while pieces are still collected, is ignored, and so is its END.
//
// Structures must not cross a figure. A segment or application structure
// (clip groups among them) open when the figure began lies outside it: its
// END inside the figure would hand the figure a group as a piece of its
// path, so that END is refused (kErrCgmParamsExhausted, logged) and the
// structure stays open for an END after the figure's. Structures that began
// inside the figure and are still open at its END are closed first; they hold
// nothing, as the figure takes every object completed inside it.
//
// Statuses: 0, kErrMemory when a connecting or closing segment cannot be made,
// or the status of the Bezier services passed up.
#pragma once

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

// The working data of the figure path back to its start: no path, an
// invisible connecting style, no CONNECTING EDGE, ends at the origin.
void ResetCgmFigureState(CgmReaderRecord* rec);

// Segment style of connecting segments: the edge noted by CONNECTING EDGE
// when it came just before, else invisible.
SegmentStyle GetCgmConnectingStyle(const CgmReaderRecord* rec);

// Adds an open primitive (a list of objects) to the figure path so that it
// begins at `reference`. Takes the objects.
int AddOpenFigurePiece(CgmReaderRecord* rec, GrObjectHandle piece, const FloatPoint* reference);

// Closes the figure path and hands it to the collected pieces; nothing
// outside the collecting states or without a path.
int FlushCgmFigurePath(CgmReaderRecord* rec);

// Notes the structures open as a figure, compound line or protection
// region begins.
void MarkCgmFigureFloor(CgmReaderRecord* rec);
// Whether ending the innermost segment, or the innermost application
// structure, now would cross the open figure.
bool CgmSegmentEndCrossesFigure(const CgmReaderRecord* rec);
bool CgmApsEndCrossesFigure(const CgmReaderRecord* rec);
// Closes the structures opened inside the figure that ends, with whatever
// they hold.
void CloseCgmStructuresInFigure(CgmReaderRecord* rec);

void CgmInstallFigureHandlers();
