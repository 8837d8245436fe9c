// cgmstyle.h: the attribute state as keys of the document's resource tables.
//
// Primitives ask here for the pen, line style, shadow and colours of what
// they make. Each answer is an entry of the target document's tables that
// matches the look (found, or added with a generated name: "CGM_Color 1",
// "0.350-1", "5-2.0-1.0"), so a metafile of a thousand lines of one look adds
// one pen. Without a document the fallbacks answer: colour 2, pen 3, no
// shadow, line style 1.
#pragma once

#include <cstdint>

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/colorspec.h"
#include "engine/document/records/grobject.h"

// The style of a closed primitive.
struct CgmClosedStyle {
  ColorSpec fill;
  int32_t pen;
  int32_t lineStyle;
  int32_t interiorStyle;
  int32_t hatchIndex;
  int32_t patternIndex;
};

// A direct colour of the file as a ColorSpec (reference -4 RGB or -1 CMYK,
// tint 1); an indexed colour as its table colour.
ColorSpec CgmColourToSpec(const CgmReaderRecord* rec, const CgmColour& colour);

// The key of a document colour matching the ColorSpec (components above 1
// taken as 1; RGB within 0.001, then within 0.0029296875, searched from the
// last entry), or a new colour "CGM_Color n"; 2 without tables or memory.
int32_t GetDocColorForSpec(const ColorSpec& spec, CgmReaderRecord* rec);
// The matching key or -1.
int32_t FindDocColorForSpec(const DocTables* tables, const ColorSpec& spec);

// The document colour of a colour index (matched once per table entry).
int32_t CgmColourIndexToKey(CgmReaderRecord* rec, int32_t index);
// The ColorSpec of a document colour: its values, its key, its tint.
ColorSpec CgmColourIndexToSpec(CgmReaderRecord* rec, int32_t key);

// The colour of an attribute kind (1 line, 2 edge, 3 marker, 4 text, 5 fill).
ColorSpec GetCgmAttributeColour(CgmReaderRecord* rec, int kind);
// The same through its aspect source flag.
ColorSpec GetCgmAspectColour(CgmReaderRecord* rec, int asf, int kind, bool defaultToBlack);

// Pens: the cached pen of a kind, a pen of a width, and the pen of a width
// and colour found or added (named "<width>-<n>").
int32_t GetCgmPenForKind(int kind, double width, CgmReaderRecord* rec, const ColorSpec& colour);
int32_t GetCgmPenForWidth(CgmReaderRecord* rec, const ColorSpec& colour, double width);
int32_t AddCgmPen(CgmReaderRecord* rec, double width, const ColorSpec& colour);

// A shadow (halo) of a colour and width; -256 none.
int32_t GetCgmShadow(const ColorSpec& colour, CgmReaderRecord* rec, double width);

// The line style of a definition: found or added; 1 on failure.
int32_t AddLineStyleForDefinition(CgmReaderRecord* rec, const CgmLineTypeDefinition& def);

// The cap an object of the line style takes: the line's (or edge's) cap,
// except that a dashed style whose dash ends are not said to match the
// line's ends takes flat ends, since the object's one cap shapes every dash.
int16_t CgmStrokeCap(CgmReaderRecord* rec, int32_t lineStyle, bool edge);

// The styles primitives take.
void GetCgmClosedStyle(CgmReaderRecord* rec, CgmClosedStyle* out);
void GetCgmLineStyleRecord(CgmReaderRecord* rec, SegmentStyle* out);
int32_t GetCgmMarkerStyle(CgmReaderRecord* rec, ColorSpec* colour, double* size, int32_t* type);

// Solid fills with direct colours re-pointed at matching document colours,
// as the document's colours stand after the read (a colour added later may
// match better). Walks the drawing only when CgmNoteSolidFill saw a direct
// colour.
void RemapDirectFillColours(CgmReaderRecord* rec, GrObjectHandle first);
// Every solid fill the reader gives an object passes its colour here.
void CgmNoteSolidFill(CgmReaderRecord* rec, const ColorSpec& colour);
// Where invariants are checked, counts the direct solid fills the document
// holds before the read, so that the check after it tells a fill the reader
// gave without noting it from one that was already there. Does nothing in
// other builds.
void CgmNoteDirectFillsBefore(CgmReaderRecord* rec);

// The document seam of an import (metafile values, drawing area, line
// styles), for the records the import entry makes.
const CgmDocumentSeam* CgmImportDocumentSeam();
