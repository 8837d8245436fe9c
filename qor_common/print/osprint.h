// osprint.h: printing. One PrintRecord per printer set-up: the printer's
// device context, its device mode and description, and a PrintSettings block
// that describes the page to the drawing code in points (1/72 inch).
//
// A record is made for the default printer or through the print dialog,
// refreshed whenever orientation, scale or paper change, and used to open a
// drawing port on the printer, to run the job and page calls and to send
// PostScript straight to PostScript printers. A document prints as:
//   record -> OSP_StartDoc -> per page: OSP_StartPage, OSP_OpenPrintPort,
//   drawing, OSP_EndPage -> OSP_EndDoc -> OSP_ClosePrintPort.
//
// Every printer failure is kErrPrinter: no printer, a cancelled dialog,
// a missing device context or device mode, a failing escape or call.
//
// The default printer comes from the printer configuration (see
// OSP_LoadPrinterConfig): the file named by $QOR_PRINTER, else "printer.txt"
// in the preferences folder, else the built-in PDF file printer.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/print/pprintdc.h"
#include "platform/print/pprinter.h"
#include "qor_common/gdi/port/gport.h"
#include "base/qortypes.h"

// The page as the drawing code sees it. Zeroed on every refresh.
struct PrintSettings {
  int16_t postScript;       // 1 when the printer takes PostScript pass-through
  int32_t resolutionX;      // dots per inch (divided by scale / 100 when the
  int32_t resolutionY;      // driver scales)
  Rect page;                // printable area in points, top-left 0, 0
  Rect paper;               // physical sheet in points, relative to the
                            // printable area (negative top and left)
  int16_t orientation;      // 1 portrait, 2 landscape
  int16_t scale;            // percent (100 = none)
  uint8_t scalingByDriver;  // 1 when the device mode carries a scale
  char16_t deviceName[32];  // printer name
};

constexpr int kPrintTitleChars = 256;

// The record behind a print record Handle (made zero-filled).
struct PrintRecord {
  GPort port;                        // port on the printer while printing
  PrintSettings settings;
  char16_t title[kPrintTitleChars];  // job title, written by the caller;
                                     // empty: the program's title + " Document"
  PP_PrinterDC* dc;                  // printer device context
  Handle devMode;                    // PP_DevMode
  Handle devNames;                   // PP_PrinterInfo of the chosen printer
};

// The record of a Handle; null for null or a Handle too small.
PrintRecord* OSP_PrintRecordOf(Handle record);

// ---- making and freeing -----------------------------------------------------------

// The record for the default printer. 0, kErrMemory, or kErrPrinter without a
// printer (or when the printer cannot be opened); on failure *out is null and
// nothing is left allocated.
int OSP_NewDefaultPrintRecord(Handle* out);

// The record for the printer chosen in the print dialog (no page numbers, no
// selection). kErrPrinter when the dialog is cancelled; *out is then null and
// nothing is left allocated.
int OSP_NewPrintRecordByDialog(Handle* out);
inline int OSP_PrintDialog(Handle* out) { return OSP_NewPrintRecordByDialog(out); }

// The print dialog. This system has no dialog of its own for printers: the
// stand-in answers with the default printer. Tests install a procedure that
// chooses a printer (true) or cancels (false); null restores the stand-in.
using OSP_PrintDialogProc = bool (*)(PP_PrinterInfo* chosen);
void OSP_SetPrintDialogProc(OSP_PrintDialogProc proc);

// Disposes the port, deletes the device context (abandoning an unfinished
// job), frees both blocks and the Handle. Null is ignored. Returns null.
Handle OSP_DisposePrintRecord(Handle record);

// ---- settings ---------------------------------------------------------------------

// Copies the settings. kErrPrinter for null arguments.
int OSP_GetPrintSettings(PrintSettings* out, Handle record);

// Recomputes the settings from the device mode and the device context's
// capabilities (see the source for the steps). kErrPrinter without a device
// context or device mode, or when the printer reports a resolution of 0 or less
// (the settings are then left cleared).
int OSP_RefreshPrintRecord(Handle record);

// Sets the orientation (1 or 2; anything else: kErrBadArg) in the record and
// the device mode, resets the device context and refreshes.
int OSP_SetOrientation(Handle record, int16_t orientation);

// Sets the print scale in percent. 0 or less, or the current scale, changes
// nothing. A printer that scales gets the scale in its device mode when it is
// below 800; larger scales act through the settings only. Then refreshes.
int OSP_SetPrintScale(Handle record, int16_t percent);

// Sets the paper from a size in points: a known size (OSP_FindPaperSize)
// sets the device mode's paper code and the orientation it matched; an
// unknown one only the orientation (landscape when wider than high). Then
// resets and refreshes.
int OSP_SetPaperSize(Handle record, int32_t width, int32_t height);

// Looks the size (mm) up in the paper table within 0.5 mm: as width x height
// (orientation 1) or height x width (orientation 2). False when unknown.
bool OSP_FindPaperSize(double widthMM, double heightMM, int16_t* code, int16_t* orientation);

// ---- the job ------------------------------------------------------------------------

// Makes a port on the printer's drawing context whose rectangle is the
// printable page in device pixels, and makes it current. A port the record
// still holds from an earlier page is disposed first. kErrPrinter when the
// settings cannot be read, the resolution is 0, or the port cannot be made.
int OSP_OpenPrintPort(Handle record);
inline int OSP_OpenPrinterPort(Handle record) { return OSP_OpenPrintPort(record); }

// Restores (when current) and disposes the port, and deletes the device
// context. kErrPrinter for a null record.
int OSP_ClosePrintPort(Handle record);
inline int OSP_ClosePrinterPort(Handle record) { return OSP_ClosePrintPort(record); }

// Starts the job named by the record's title, or by string 10010 followed by
// " Document" when it is empty. kErrPrinter on failure.
int OSP_StartDoc(Handle record);
int OSP_StartPage(Handle record);
int OSP_EndPage(Handle record);
int OSP_EndDoc(Handle record);

// Sends PostScript text (terminated bytes) to the printer: a 32-bit count, the
// bytes and their terminator in one buffer. kErrPrinter without a device
// context, for a printer without pass-through or a failing escape; kErrMemory
// when the buffer for a long text cannot be had.
int OSP_PostScriptPassThrough(const char* text, Handle record);

// ---- configuration --------------------------------------------------------------

// Loads the printer configuration into the platform's default printer:
// $QOR_PRINTER (a file path) when set and not empty, else "printer.txt" in the
// preferences folder when it exists, else the built-in printer. A configuration
// that cannot be read or is bad leaves no default printer (so printing reports
// kErrPrinter) and returns kErrBadArg or kErrExists; error (capacity errorSize,
// may be null) receives the reason as UTF-8.
int OSP_LoadPrinterConfig(char* error, int32_t errorSize);

// MulDiv: a x b / c in 64 bits, rounded half away from zero; -1 when c is 0
// or the result does not fit 32 bits.
int32_t OSP_MulDiv(int32_t a, int32_t b, int32_t c);

// ---- metafiles ---------------------------------------------------------------------

// Installs the SVG recorder as the port layer's metafile recorder
// (OSG_NewMetafilePort): a metafile port records SVG text through the same
// cairo sink as printer jobs, at the reference context's resolution, and
// OSG_CloseMetafilePort hands it over as a Handle of its UTF-8 bytes.
// false uninstalls it.
void OSP_InstallMetafileRecorder(bool install);
