// threadpitch.h: the pitch of threads and half threads (types 6 and 7),
// the distance between the crest arcs drawn along a thread's axis.
//
// A thread usually leaves its pitch to the document: its stored pitch is 0
// or -1, and the pitch then follows the thread's size from the document's
// thread preferences ("threadprefs"), so small threads get fine crests and
// large ones coarse crests. The renderer, the exporters and the conversion
// into Bezier paths all take the pitch from here, so a thread shows the same
// crests wherever it goes.
#pragma once

struct DocumentRecord;

// The pitch for a thread of the type (6 thread, 7 half thread) and the
// size (its radius): an explicit width other than 0 and -1 as it is; else
// twice the size against the type's two thresholds of the thread
// preferences (values[0], values[1] for type 6; values[5], values[6] for
// type 7): above the second gives the third pitch (values[4] / [9]), above
// the first the second (values[3] / [8]), else the first (values[2] / [7]).
// 0 for other types and without a document.
double GetAutoLineWidth(const DocumentRecord* doc, int type, double size, double width);
