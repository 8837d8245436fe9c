// feprint.h: printing a document for its control.
//
// The control sends the print record (1,400 bytes: the request header, the
// header and footer texts with their styles, the scale and the orientation)
// with request 0xF008 to print the document tiled over as many sheets as
// its scale needs, or with request 0xF02F to print a document of page views
// one page per sheet. The printer is the default printer (preference "Use
// default printer") or the one the print dialog gives.
//
// Printing changes the document for its duration and puts everything back
// before it returns: the window preferences (the drawing's extent grows by
// the header and footer bands and, when a footer repeats on every sheet, to
// whole sheets), the layers' positions (the drawing's lower left corner goes
// to the origin, above the footer band), the layers' printable flags (made
// equal to their visibility) and the printer's scale. The header and footer
// texts live on a temporary layer, "___QV_HF_LAYER___", deleted afterwards.
//
// Placeholders in header and footer texts: "$PATH" the document's full
// path, "$NAME" its file name, "$DATE" today's date, "$TIME" the time without
// seconds; "$PAGE" goes together with up to two characters in front of it.
// Any other dollar sign is dropped and the text after it kept.
//
// Everything runs on the engine's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/frontend/fechannel.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/osshell/osevents.h"

constexpr int kPrintTextUnits = 256;
constexpr int kPrintFontUnits = 64;
// Text style flags: repeat on every sheet (only with the given scale), and
// the mark the engine adds to the footer that the drawing is padded to
// whole sheets.
constexpr uint16_t kPrintEverySheet = 0x100, kPrintPaddedToSheets = 0x200;
// The temporary layer of the header and footer texts.
inline constexpr char16_t kHeaderFooterLayerName[] = u"___QV_HF_LAYER___";

// A header or footer style (136 bytes on the wire).
struct PrintTextStyle {
  char16_t fontName[kPrintFontUnits];  // unknown: the font list's default font
  int16_t size;                        // points
  uint16_t style;                      // face bits
  int16_t alignment;                   // 0 left, 1 centre, 2 right
  uint16_t flags;                      // kPrintEverySheet, kPrintPaddedToSheets
};

// The print record, decoded.
struct PrintRequestRecord {
  EngRequestHeader header;
  char16_t headerText[kPrintTextUnits];  // empty: no header
  char16_t footerText[kPrintTextUnits];  // empty: no footer
  PrintTextStyle headerStyle, footerStyle;
  float headerMinimum, footerMinimum;    // mm
  float headerOffset, footerOffset;      // mm
  float scale;                           // per cent; 0 or less: the printer's
  int32_t currentViewOnly;               // non-zero: the view, not the drawing
  int32_t useScale;                      // non-zero: the given scale, else fit
  int16_t orientation;                   // 1 portrait, 2 landscape
};

// The record from its 1,400 bytes and back.
void FE_DecodePrintRecord(const uint8_t* in, PrintRequestRecord* out);
void FE_EncodePrintRecord(const PrintRequestRecord& in, uint8_t* out);
// A record with the header given, no texts, fitted, portrait.
void FE_DefaultPrintRecord(const EngRequestHeader& header, PrintRequestRecord* out);

// Replaces the placeholders of text (capacity units, terminated) in place
// for the document (null: no document, no path); a text that would grow
// beyond the capacity is cut there.
void ExpandPrintPlaceholders(char16_t* text, size_t capacity, const DocumentRecord* doc);

// x of a text of the alignment on a band of the width: margin for left,
// width - margin for right, width / 2 for centre.
double AlignedX(int32_t alignment, double width, double margin);

// Height (mm) of the header band (header true) or footer band: the style's
// font ascent plus descent at its size, plus the offset.
double HeaderFooterHeight(const PrintRequestRecord& record, bool header);

// Prints the document of window on the printer record (which the caller
// owns and has made the document's page set-up) as the print record says:
// fitted or at the given scale, tiled, with header and footer. 0, or
// kErrPrinter when the job could not be started (the document is restored
// all the same), kErrBadArg without a document (a null record).
int PrintDocument(WindowRef window, DocumentRecord* doc, PrintRequestRecord* record, Handle printer);

// Prints each page view of the document ("Page 1", "Page 2", ..., or
// "Seite n" where the document names them so) on one sheet, fitted. 0 or a
// status as PrintDocument.
int PrintPagesFitted(WindowRef window, DocumentRecord* doc, Handle printer);

// The whole of a request: printer record from the default printer or the
// dialog (per the preference), page set-up, orientation, PrintDocument (or,
// with allPages, landscape and PrintPagesFitted), clean-up. 0 also when no
// printer was obtained (nothing printed); a status when printing failed.
int FE_PrintWithPrinter(WindowRef window, DocumentRecord* doc, PrintRequestRecord* record, bool allPages);

// The print button of the tool bar: a print record built from the input
// record (its header, then the print settings it carries at offset 84) and
// printed. -1 for a record too short or a dead document window, else 0.
int32_t PrintFromClickRecord(const uint8_t* input, uint32_t count);

// The handlers of requests 0xF008 and 0xF02F.
std::span<const FE_RequestEntry> FE_PrintRequests();
// The clip frame of the running print: a polyline that clips its children
// while printing (the renderer's isPrintClipFrame service).
bool FE_IsPrintClipFrame(GrObjectHandle obj);
