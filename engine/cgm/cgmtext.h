// cgmtext.h: the text elements of the reader and their font lookups.
//
// TEXT and RESTRICTED TEXT open a text of runs, APPEND TEXT adds to an open
// one (it is ignored when none is open), and a final flag closes it into one
// text object (see cgmtext.cpp).
#pragma once

#include <string_view>
#include <span>

#include "engine/cgm/cgmreader.h"
#include "engine/document/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// The expansion factor of a new run: the attribute when its aspect source is
// individual; from the bundle 0.7 for the military and aviation text bundle 2
// of the metafiles that define it, else 1.
double GetCgmExpansionFactor(const CgmReaderRecord* rec);
// The text colour through its aspect source flag.
ColorSpec GetCgmTextColour(CgmReaderRecord* rec);
// Entry `index` (1-based) of the font table, or the default face as
// "Helvetica" for an index outside it.
CgmFontEntry GetCgmFontEntry(int32_t index, CgmReaderRecord* rec);
// The size in points at which the cap height (the font's second metric at
// size 96; below 0.0001 taken as 80) is `height` millimetres.
double CgmFontSizeFromHeight(double height, double capMetric);
// Base row from the base vector times the expansion, up row from the up
// vector, both divided by the up vector's length.
Matrix3 CgmTextMatrix(double expansion, const CgmReaderRecord* rec);
// Alignment 0 ("normal") resolved for the text path.
void GetCgmEffectiveAlignment(int16_t h, int16_t v, int16_t path, int16_t* outH, int16_t* outV);

// Gives the text the key of the first document text format of its font,
// face, size and line spacing (the last two within 0.0001); nothing when
// none matches. True when a format was applied (the text needs laying out
// again). `runs` (may be empty: not known): the styles the text's runs
// were made with; a text none of whose runs has a format's font, face and
// size cannot match, and its attributes are then not gathered from the text.
bool MatchTextFormat(GrObjectHandle obj, CgmReaderRecord* rec,
                     std::span<const TextStyle> runs = {});

// Queues a run with the current text attributes; closes the text when final.
int AddCgmTextRun(CgmReaderRecord* rec, std::u16string_view text, bool final);
// Makes the text object of the queued runs and empties the queue, whatever
// the result. A text path outside 0..3 makes nothing.
int FlushCgmText(CgmReaderRecord* rec);

void CgmInstallTextHandlers();
