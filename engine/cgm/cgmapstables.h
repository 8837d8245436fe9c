// cgmapstables.h: the resource tables our own writer stores as application
// structures (colours, views, pens, line styles, shadows), read back into
// the document of an import.
//
// The current form carries every entry as one attribute of the preference
// structure (cgmapsprefs.h); the older writer made one structure per entry.
// Each entry read is first offered to the matching of cgmmatch.h, so that a
// file written by another language edition updates the standard entries;
// an entry that matches nothing is appended.
//
// References between entries (a pen's colour, partner and shadow, a
// callout style's pens and colours, a tint's base colour) are written as
// positions in the file: the n-th "color" attribute is colour n. The
// current form therefore keeps one index map per table while it reads,
// the key each attribute matched or received, and translates the
// references of the entries it touched once every attribute has been read.
// Entries of the document that the file did not name keep their keys.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/cgm/cgmaps.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/viewentry.h"

// ---- one entry from its attribute value ------------------------------------------------
// Each answers false (and leaves nothing behind) unless the value has exactly
// the writer's shape: "color" SF×1 R×5 IF32×1, "grid" SF×1 IF32×1 R×3, "pen"
// SF×1 R×6 IF32×5, "style" SF×1 R×7 IF32×3, "shadow" SF×1 R×6 IF32×3.
// References stay as the file wrote them.

// A colour kind code other than 0 (process), 1 (spot), 2 (tint) or 3 (RGB)
// is refused.
bool ReadApsColorEntry(const SdrRecord& value, DocColorEntry* out);
bool ReadApsViewEntry(const SdrRecord& value, ViewEntry* out);
// oldForm: the display colour components are taken as their low 16 bits
// instead of shifted by 8. Line style 1 and no shadow.
bool ReadApsPenEntry(const SdrRecord& value, bool oldForm, PenEntry* out);
bool ReadApsLineStyleEntry(const SdrRecord& value, LineStyleEntry* out);
bool ReadApsShadowEntry(const SdrRecord& value, ShadowEntry* out);
// The older line style: SF×1 R×7, plain line ends, the dash kind taken from
// the first two dash lengths.
bool ReadOldApsLineStyleEntry(const SdrRecord& value, LineStyleEntry* out);

// ---- the current form ----------------------------------------------------------------

// The position each table's attributes have reached and the keys they
// matched or received (slot n - 1 for the n-th attribute), and the keys of
// every entry the structure updated or appended.
struct ApsTableMaps {
  std::vector<int32_t> colors, pens, styles, shadows;
  size_t colorPos = 0, penPos = 0, stylePos = 0, shadowPos = 0;
  std::vector<int32_t> touchedColors, touchedPens, touchedStyles, touchedShadows, touchedCallouts;
};

// Sizes the maps by the table attributes of the structure (the ones with a
// name and members whose word is "color", "pen", "style" or "shadow"), each
// slot at its default: Black, pen 1, line style 1, no shadow.
void InitApsTableMaps(const std::vector<ApsAttribute>& attributes, ApsTableMaps* maps);

// One table attribute of the current form (word "color", "grid", "pen",
// "style" or "shadow") into the import's document: matched, else appended
// under the table's count + 1 (one above the largest key when that one is
// taken). An attribute of the wrong shape, or one for which no key is left,
// is passed over but still takes its position. 0, or kErrMemory when an append
// runs out of memory.
int ReadApsTableAttribute(CgmReaderRecord* rec, std::u16string_view word, const SdrRecord& value,
                          ApsTableMaps* maps);

// The key a file position stands for by the maps: colours (a positive
// position beyond the map is Black, zero and negative references stay),
// line styles (outside the map: 1), shadows (-256 stays; outside: -256) and
// pens (-256 stays; outside: pen 1).
int32_t ApsColorKeyAt(const ApsTableMaps& maps, int32_t ref);
int32_t ApsLineStyleKeyAt(const ApsTableMaps& maps, int32_t pos);
int32_t ApsShadowKeyAt(const ApsTableMaps& maps, int32_t pos);
int32_t ApsPenKeyAt(const ApsTableMaps& maps, int32_t pos);

// Translates the file positions in the touched entries through the maps.
// The maps stay with the reader (CgmReaderRecord::prefTableMaps): the
// callouts that follow name their pens, line styles, shadows and colours by
// the same positions.
void RemapApsTableReferences(CgmReaderRecord* rec, const ApsTableMaps& maps);

// ---- the older one-entry structures (each pops the top entry) ------------------------------

int EndOldGridAps(CgmReaderRecord* rec);       // QRDGR: a view, added unless one of the name has its angles
int EndOldPenAps(CgmReaderRecord* rec);        // QRDP: matched, else appended
int EndOldLineStyleAps(CgmReaderRecord* rec);  // QRDS: matched, else appended
int EndOldShadowAps(CgmReaderRecord* rec);     // QRDSH: added unless an equal one of the name exists
int EndOldColorAps(CgmReaderRecord* rec);      // QRDC: added unless one equal exists; kErrMemory
