// pprinter.h: virtual printers. A printer is a description (name,
// resolution, paper and printable area, whether it scales, whether it takes
// PostScript) plus a file sink that turns printed pages into vector output a
// person can open: a PDF file or a PostScript file. A finished job can be
// handed to a print queue with `lp`.
//
// The description plays the part of the printer driver: from it and a
// device mode (PP_DevMode, the driver's settings block) it answers the
// capability queries and escapes that the printing code asks
// (pprintdc.h). Everything is in device pixels of the printer unless a
// field says otherwise; paper and margins are in tenths of millimetres, the
// unit of the device mode.
//
// Configuration: one process-wide default printer. Callers set it from a
// configuration text (PP_ParsePrinterConfig) or directly; nothing here reads
// the environment or the preferences folder (the common layer decides where
// the configuration lives).
//
// Text fields are UTF-8. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Where a printer's pages go.
enum class PP_SinkKind : uint8_t {
  Pdf = 1,         // one PDF file per job
  PostScript = 2,  // one PostScript file per job; takes pass-through text
};

// A printer description.
struct PP_PrinterInfo {
  char name[32];                    // device name, UTF-8, terminated
  PP_SinkKind sink;
  int32_t dpiX, dpiY;               // device pixels per inch (portrait)
  int32_t paperWidth, paperHeight;  // default paper, tenths of mm, portrait
  // Unprintable borders of the portrait sheet, tenths of mm.
  int32_t marginLeft, marginTop, marginRight, marginBottom;
  bool scales;           // the driver honours the device mode's scale
  bool postScript;       // pass-through accepted (PostScript sinks only)
  bool reportsPhysical;  // paper size and offset capabilities are answered
  bool reportsOffset;    // the printing-offset escape is answered
  // Folder (one new file per job, named after the job's title) or file
  // (replaced when a job ends). UTF-8 POSIX path.
  char output[1024];
  // Print queue a finished job is handed to with `lp`; empty: none. Only
  // letters, digits and "_.-@" are accepted, never a leading '-'.
  char queue[128];
};

// ---- device mode --------------------------------------------------------------

constexpr uint32_t PP_DM_ORIENTATION = 0x1, PP_DM_PAPERSIZE = 0x2, PP_DM_PAPERLENGTH = 0x4,
                   PP_DM_PAPERWIDTH = 0x8, PP_DM_SCALE = 0x10;
constexpr int16_t PP_PAPER_USER = 256;  // a paper size given by length and width

// The driver's settings block. Paper length and width (tenths of mm) take
// precedence over the paper code when their flags are set.
struct PP_DevMode {
  char deviceName[32];   // UTF-8, terminated
  uint32_t fields;       // PP_DM_* bits: which members are valid
  int16_t orientation;   // 1 portrait, 2 landscape
  int16_t paperSize;     // paper code (PP_PaperSizeOfCode) or PP_PAPER_USER
  int16_t paperLength;   // tenths of mm
  int16_t paperWidth;
  int16_t scale;         // percent
};

// The device mode a printer starts with: its name, portrait, its paper
// (by code when the paper is a known size, else by length and width), scale
// 100 with PP_DM_SCALE only when the printer scales.
void PP_DefaultDevMode(const PP_PrinterInfo* info, PP_DevMode* out);

// Paper size (tenths of mm, portrait) of a paper code: 1 letter, 3 tabloid,
// 5 legal, 8 A3, 9 A4, 11 A5, 12 B4, 13 B5, 66 A2. False for other codes.
bool PP_PaperSizeOfCode(int code, int32_t* width, int32_t* height);

// ---- geometry -------------------------------------------------------------------

// a x b / c rounded half away from zero in 64 bits; -1 for c == 0 or a
// result beyond 32 bits (the printer arithmetic's MulDiv).
int32_t PP_MulDiv(int32_t a, int32_t b, int32_t c);

// What a printer with a device mode reports, in device pixels.
struct PP_PageGeometry {
  int32_t dpiX, dpiY;              // true device resolution (after orientation)
  int32_t logPixelsX, logPixelsY;  // reported resolution: dpi x scale / 100
  int32_t paperWidth, paperHeight; // physical sheet
  int32_t offsetX, offsetY;        // printable area's top-left on the sheet
  int32_t pageWidth, pageHeight;   // printable area
  int32_t scale;                   // percent in force (100 when the printer
                                   // does not scale)
  bool landscape;
  double sheetWidth, sheetHeight;  // the sheet in points, unrounded (what
                                   // the output files give as page size)
};

// Computes the geometry. The paper comes from the device mode (length and
// width, else a known code, else the description); landscape swaps the
// sheet's sides and resolutions and turns the margins with the sheet
// (portrait left border becomes the bottom one). A printer that scales
// reports its resolution multiplied by scale / 100, so that code drawing by
// the reported resolution comes out scaled, and draws unscaled device
// pixels. Returns false (geometry zeroed) when the description has a
// resolution or paper of 0 or less or margins that leave no printable area.
bool PP_ComputeGeometry(const PP_PrinterInfo* info, const PP_DevMode* mode,
                        PP_PageGeometry* out);

// ---- configuration ----------------------------------------------------------------

// The built-in printer: "PDF File", a PDF sink at 600 dpi on A4 with 5 mm
// margins, scaling, no PostScript, writing one file per job into $HOME (or
// /tmp without it).
void PP_BuiltInPrinter(PP_PrinterInfo* out);

// Reads a configuration text: lines "key: value" (blanks around the value
// ignored; empty lines and lines starting with '#' skipped) over the
// built-in printer. Keys:
//   name: text (at most 31 bytes)
//   sink: pdf | postscript
//   output: folder or file path
//   dpi: N or NxM
//   paper: A2 A3 A4 A5 B4 B5 letter legal tabloid, or WxH in mm
//   margins: mm, one value or left,top,right,bottom
//   scaling, postscript, physical, offset: yes | no
//   queue: print queue name
// postscript: yes requires sink: postscript. Returns 0 on success, else the
// number (from 1) of the first bad line, with a message in error (capacity
// errorSize, may be null); out is then the built-in printer.
int PP_ParsePrinterConfig(const char* text, PP_PrinterInfo* out, char* error,
                          int32_t errorSize);

// Reads the file (at most 64 KB) and parses it. kErrExists when it cannot be
// read, kErrBadArg with the message when its text is bad, else 0.
int PP_LoadPrinterConfig(const char* path, PP_PrinterInfo* out, char* error,
                         int32_t errorSize);

// Whether the queue name is acceptable (see PP_PrinterInfo::queue).
bool PP_IsValidQueueName(const char* queue);

// The process-wide default printer. Set copies (null: no default printer);
// Get copies it out and returns false when there is none. PP_HasDefaultPrinter
// tells whether one was ever set (a null set counts: "configured as none").
void PP_SetDefaultPrinter(const PP_PrinterInfo* info);
bool PP_GetDefaultPrinter(PP_PrinterInfo* out);
bool PP_HasDefaultPrinter();
// Forgets the default printer (back to "never set").
void PP_ResetDefaultPrinter();
