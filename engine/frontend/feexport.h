// feexport.h: exporting the view of a document to a file (the string
// command export_file): CGM under a named profile, EPSF, JPEG or PNG.
//
// The file is written as a new hidden file beside the target and renamed
// over it only after a complete, flushed write, so a failed export leaves
// an existing target exactly as it was and never a half-written one. The
// raster formats render at the "image_resolution" preference for the
// export (the format's own resolution is put back afterwards); a requested
// pixel size scales the render to fit it. CGM and EPSF go through the
// output driver and need their writer installed (OUT_SetWriters); without
// one the export fails with kErrUnavailable and nothing is written.
//
// The busy word brackets the export. UI thread only.
#pragma once

#include <cstdint>

#include "engine/document/records/docprefs.h"
#include "engine/native/fileformat.h"

struct DocumentRecord;

// Export types: the codes of the formats' rows (formattable.h).
constexpr int16_t kExportEpsf = kFormatEps;
constexpr int16_t kExportCgm = kFormatCgm;
constexpr int16_t kExportTiff = kFormatTiff;
constexpr int16_t kExportJpeg = kFormatJpeg;
constexpr int16_t kExportPng = kFormatPng;

// Status of a CGM export without a profile name.
constexpr int kErrNoCgmProfile = 186;

// Exports the document's view. 0 written; kErrRefused for no
// document, no or an empty path, a negative width or height, or no window
// preferences; kErrNoCgmProfile for a CGM export without a profile name;
// kErrBadHandle for another type; else the status of the file
// system, of the writer or of measuring the drawing's extent. The path is
// used as given (callers confine it).
int ExportView(DocumentRecord* doc, const char16_t* path, int16_t type, int32_t width,
               int32_t height, const char16_t* cgmProfile);

// The scale that fits the document's export into width x height pixels
// (0: not given) for the raster types 11, 12 and 13: the smaller of the
// two ratios of the requested to the natural size, a missing dimension
// counting 1. 1 for other types or an empty area (*status 0). When the
// drawing's extent could not be measured (a box found no memory, see
// GetDrawingArea) *status is kErrMemory and the answer, 1, is no scale to
// export with.
double ExportScaleForPixels(const WindowPrefs& prefs, DocumentRecord* doc, int16_t type,
                            int32_t width, int32_t height, int* status);

// Sets the resolution of the JPEG (12) or PNG (13) export settings and
// answers the old one; 1 for other types (nothing set).
double SwapExportResolution(int16_t type, double resolution);
