// cgmtext.h: the text elements of the reader and their font lookups.
//
// TEXT and RESTRICTED TEXT open a text of runs, APPEND TEXT adds to an open
// one (it is ignored when none is open), and a final flag closes it into one
// text object (see cgmtext.cpp).
//
// Pending texts. Making a text runs much code that only texts run; made
// one at a time between a drawing's lines and shapes, that code is fetched
// anew for every text and pushes theirs out, and a text costs about twice
// another element. So while the element loop runs, a whole TEXT element of
// one run along its line whose object would go straight into the drawing
// (CgmPlacesStraightIntoDrawing) is not made at once: its place is taken at
// once, in element order, by the text object's record alone (a shell,
// NewTextObjectShell, which takes the object id the text would take), and
// what it is made with is kept (the kept ready record, which is then not
// made again in place, the text point, the continuous alignment, the
// characters). The loop makes the pending texts back to back
// (FinishPendingCgmTexts) when the batch is full, before any element that
// is not known to leave them alone (CgmLeavesPendingTextsAlone) and
// whenever it ends. The shell is made in place rather than a placeholder
// replaced: placing it costs what placing the text's own record costs (the
// same record, straight into the list the predicate found), nothing is
// found again or relinked at the end, and the drawing's lists, their order,
// the ids and the merging of continuing lines (a text is never merged, so
// a shell stops a merge as its text does) are what a text made at once
// gives. Each is made by the code that makes a text at once, in the same
// order, so the document is the same to the bit; a batch of 1 makes every
// text at once. A text that cannot be made is unlinked and deleted and
// counts as its faulty element; when that ends the import, the objects of
// the elements read after it are deleted too, so that a failed read keeps
// what came before the failure, as when each text is made at once. After
// an import that failed at another element, the texts pending then are
// still made.
#pragma once

#include <string_view>
#include <span>

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"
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

// What the element loop does with a pending text that could not be made
// (deleted after it answers): its status and its element's length; 0 goes
// on with the next text, any other status ends the import with it.
using CgmTextFailureProc = int (*)(CgmReaderRecord* rec, int status, int32_t elementLength);
// Makes the pending texts in element order. 0, or the status `failed` gave;
// with the text that ended the import go the objects placed after it,
// pending texts among them (the import would not have read them). Nothing
// is pending afterwards.
int FinishPendingCgmTexts(CgmReaderRecord* rec, CgmTextFailureProc failed);

void CgmInstallTextHandlers();
