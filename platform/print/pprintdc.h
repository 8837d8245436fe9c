// pprintdc.h: printer device contexts and print jobs.
//
// A PP_PrinterDC is a virtual printer opened with a device mode. It answers
// the capability queries and escapes a driver would, and carries a drawing
// device context (a sink context of pgdidc.h) whose shapes, fills and images
// go into cairo's PDF or PostScript surfaces.
//
// Coordinates of the drawing context: device pixels of the printer, origin at
// the printable area's top-left, y down; the printable area clips.
//
// A job: PP_StartDoc, then per page PP_StartPage ... PP_EndPage, then
// PP_EndDoc. Output is written to a temporary file next to its target and
// moved into place by PP_EndDoc, so a failed or abandoned job leaves no
// half-written file and never replaces an earlier one.
//
// PostScript jobs are written by this module: a DSC document whose pages
// hold the drawing (each run of drawing as an embedded EPS made by cairo)
// and the pass-through text in the order the two arrived. Pass-through text
// runs in the drawing context's coordinates (device pixels, origin at the
// printable area's top-left, y down), inside save/restore.
//
// Ownership: the caller frees a printer DC with PP_DeleteDC. The drawing
// context belongs to the printer DC; ports made on it must be disposed
// before PP_ResetDC or PP_DeleteDC.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/pgdidc.h"
#include "platform/print/pprinter.h"
#include "base/qortypes.h"

struct PP_PrinterDC;

// Capability numbers (the classic device-capability indexes).
enum PP_Cap : int {
  PP_CAP_TECHNOLOGY = 2,      // 2: raster printer
  PP_CAP_HORZSIZE = 4,        // printable width, mm
  PP_CAP_VERTSIZE = 6,
  PP_CAP_HORZRES = 8,         // printable width, pixels
  PP_CAP_VERTRES = 10,
  PP_CAP_LOGPIXELSX = 88,     // reported resolution (scaled by the driver)
  PP_CAP_LOGPIXELSY = 90,
  PP_CAP_PHYSICALWIDTH = 110, // sheet, pixels (0 unless the printer reports it)
  PP_CAP_PHYSICALHEIGHT = 111,
  PP_CAP_PHYSICALOFFSETX = 112,
  PP_CAP_PHYSICALOFFSETY = 113,
  PP_CAP_SCALINGFACTORX = 114,  // always 0: no hardware scaling
  PP_CAP_SCALINGFACTORY = 115,
};

// Escape numbers.
constexpr int PP_QUERYESCSUPPORT = 8;
constexpr int PP_GETPRINTINGOFFSET = 13;
constexpr int PP_PASSTHROUGH = 37;
constexpr int PP_POSTSCRIPT_PASSTHROUGH = 4115;

// Opens the printer with the device mode (both copied). Null on no memory.
// A description whose geometry is invalid (PP_ComputeGeometry) still opens,
// as a broken driver would: it reports zeros and cannot start a job.
PP_PrinterDC* PP_CreateDC(const PP_PrinterInfo* info, const PP_DevMode* mode);

// Applies a new device mode (copied). Refused (false) while a page is open
// or for null arguments. The drawing context is made anew: ports on the old
// one must be gone.
bool PP_ResetDC(PP_PrinterDC* dc, const PP_DevMode* mode);

// Closes the printer: an unfinished job is abandoned (its temporary file
// removed), the drawing context deleted. Null is ignored.
void PP_DeleteDC(PP_PrinterDC* dc);

// The description and device mode in force.
const PP_PrinterInfo* PP_GetPrinterInfo(PP_PrinterDC* dc);
const PP_DevMode* PP_GetDevMode(PP_PrinterDC* dc);

// A capability (PP_Cap); 0 for an unknown index or a broken description.
int32_t PP_GetDeviceCaps(PP_PrinterDC* dc, int cap);

// The drawing context (null when the geometry is invalid or memory ran out).
PG_DC* PP_GetDrawDC(PP_PrinterDC* dc);

// ---- escapes ------------------------------------------------------------------

// PP_QUERYESCSUPPORT: whether the escape is supported. GETPRINTINGOFFSET
// when the printer reports offsets, the two pass-through escapes when it
// takes PostScript, QUERYESCSUPPORT itself always.
bool PP_QueryEscape(PP_PrinterDC* dc, int escape);

// GETPRINTINGOFFSET: the printable area's top-left on the sheet in device
// pixels. False when not supported.
bool PP_GetPrintingOffset(PP_PrinterDC* dc, Point* out);

// Pass-through (PP_PASSTHROUGH or PP_POSTSCRIPT_PASSTHROUGH): data holds a
// 32-bit native-order byte count followed by that many bytes (a terminator
// after them is allowed and ignored); size is the whole buffer's size.
// Appends the bytes to the current page of the job. Returns the number of
// bytes taken (> 0 success; an empty text gives 0, which is not an error
// for a real driver either), -1 when refused: not supported, no page open,
// a count beyond the buffer, or a write failure.
int32_t PP_PassThrough(PP_PrinterDC* dc, int escape, const void* data, int32_t size);

// ---- jobs ---------------------------------------------------------------------

// Starts a job named title (UTF-8; null or empty: "Document"). Returns a
// job number > 0, or 0 when the output cannot be created, a job is already
// open or the geometry is invalid.
int32_t PP_StartDoc(PP_PrinterDC* dc, const char* title);
// Starts a page of the current sheet geometry (orientation may change
// between pages through PP_ResetDC). > 0 success; 0 without a job or
// within a page.
int32_t PP_StartPage(PP_PrinterDC* dc);
// Ends the page. > 0 success; 0 without an open page or on a write error.
int32_t PP_EndPage(PP_PrinterDC* dc);
// Finishes the job: a page still open is ended, the file completed and
// moved to its target, then handed to the queue when one is configured.
// > 0 success; 0 on failure (the target is then not replaced; when only the
// queue hand-off fails, the file stays written).
int32_t PP_EndDoc(PP_PrinterDC* dc);
// Abandons the job; its temporary file is removed. > 0 when a job was open.
int32_t PP_AbortDoc(PP_PrinterDC* dc);

// Path (UTF-8) of the file the last finished job went to; empty when none.
const char* PP_GetLastJobPath(PP_PrinterDC* dc);
// Pages of the current or last job.
int32_t PP_GetJobPageCount(PP_PrinterDC* dc);

// ---- queue hand-off ----------------------------------------------------------------

// Hands the file to the queue: runs `lp -d queue -t title path` (an argument
// vector, no shell), waiting at most timeoutMs. 0 on exit status 0; kErrPrinter
// when the queue name is invalid, the path is not absolute, the program cannot
// run, fails, or does not finish in time (it is then killed).
int PP_SubmitJob(const char* path, const char* queue, const char* title, int32_t timeoutMs);
// The program run for the hand-off (default "lp", looked up in PATH); null
// restores the default. For tests.
void PP_SetSubmitProgram(const char* program);

// ---- metafile recording ----------------------------------------------------------------

// A device context that records what is drawn into it as SVG (the
// counterpart of an enhanced metafile here), through the same cairo sink as
// printer jobs: width x height pixels at dpi. Null for an empty size or when
// cairo refuses. Ended only by PP_CloseSvgRecorder.
PG_DC* PP_NewSvgRecorder(int32_t width, int32_t height, int32_t dpi);
// Ends the recording, frees the context and hands the SVG text over. False
// (nothing handed over) for a context that is not a recorder or when cairo
// failed; the context is freed either way when it was a recorder.
bool PP_CloseSvgRecorder(PG_DC* dc, std::string* svg);
