// cgmmatch.h: a resource read from a metafile updates the document entry it
// names instead of being added a second time.
//
// Our own writer stores a document's pens, line styles, shadows, colours,
// views and callout styles by name. A document opened from such a file
// already holds the standard entries under the names of the edition that
// made it, perhaps in another language; the name tests of cgmnamematch.h
// say which entry a read name means. Matching tries the document's entries
// in table order; the first whose name test passes takes over the read
// entry's values and keeps its own key and name. When none passes the
// caller appends the entry itself (it knows which key to give it).
//
// Each operation answers the key (colour id) of the entry that was updated,
// -1 when none matched (the table is then unchanged). Callout styles own
// their fill: a fill that cannot be copied answers kErrMemory and leaves the
// matched style as it was.
//
// The reader forms take the tables of the import's document (the window of
// the reader record) and answer -1 for a scan without a document.
#pragma once

#include <cstdint>

#include "engine/cgm/cgmreader.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/viewentry.h"

// On a table block or a view table.
int32_t MatchLineStyleEntry(DocTables* tables, const LineStyleEntry* read);
int32_t MatchPenEntry(DocTables* tables, const PenEntry* read);
int32_t MatchShadowEntry(DocTables* tables, const ShadowEntry* read);
int32_t MatchColorEntry(DocTables* tables, const DocColorEntry* read);
// The matched view's derived fields are recomputed from the copied angles
// (with the engine's true-length setting).
int32_t MatchViewEntry(Handle viewTable, const ViewEntry* read);
int32_t MatchCalloutStyleEntry(DocTables* tables, const CalloutStyle* read);

// On the document of an import.
// Line style: everything after the name (both line ends, the scale, the
// dash kind and the six dash lengths).
int32_t MatchLineStyle(CgmReaderRecord* rec, const LineStyleEntry* read);
// Pen: width, colour, partner pen and display colour (its line style and
// shadow stay).
int32_t MatchPen(CgmReaderRecord* rec, const PenEntry* read);
// Shadow: width, colour and the two size classes.
int32_t MatchShadow(CgmReaderRecord* rec, const ShadowEntry* read);
// Colour: the four values, tint and kind.
int32_t MatchColor(CgmReaderRecord* rec, const DocColorEntry* read);
// View: the three projection angles, then the derived fields.
int32_t MatchView(CgmReaderRecord* rec, const ViewEntry* read);
// Callout style: the leader and shape keys and shape kind, the shape fill
// (copied), shape width and height, the text's format key, font, face,
// size, text value and its two colours, numbering, the four settings after
// it, the margin and both texts. The text's alignments, tab stops, line
// spacing and frame stay the document's.
int32_t MatchCalloutStyle(CgmReaderRecord* rec, const CalloutStyle* read);
