// pngfilter.h: PNG files and memory data to and from pixel maps, PNG files
// imported as raster objects, and documents exported as PNG images. The
// coding is libpng's; this is the glue: formats, resolutions, statuses.
//
// Pixel maps and PNG formats:
//   writing  1 bit -> 1-bit palette (the map's table, or white/black when it
//            has none), 8-bit grey -> grey, 8-bit indexed -> 256-entry
//            palette, 24-bit -> RGB, 32-bit -> RGBA (the map's alpha 0 is
//            opaque, so it is written inverted);
//   reading  1-bit grey, and 1-bit palettes of black and white, -> 1 bit
//            (inverted when entry 0 is black, so that 1 stays black);
//            2..16-bit grey without transparency -> 8-bit grey; everything
//            else, 1-bit images with a transparency chunk among them, ->
//            32-bit A, R, G, B with alpha 0 opaque.
// Grey maps keep white at 0, PNG grey keeps black at 0: both directions
// invert. Resolutions travel in the pHYs chunk in pixels per metre; without
// it (or in other units) 72 pixels per inch.
//
// Memory data carries no 8-byte signature; files always do.
//
// Statuses: 0; kErrMemory out of memory, or an image above the pixel budget;
// kErrImportBudget the import's budget of pixels ran out (importlimits.h);
// kErrCancelled the import was cancelled (rows are read one at a time, telling
// its progress); kErrBadHandle not a PNG, or any library error (corrupt or cut
// data, a failing write). Nothing is left allocated after a failure.
#pragma once

#include "engine/filter/rasterfilter.h"

constexpr int kFileTypePng = 13;

// Export settings (the "png" block of the default preferences).
struct PngExportSettings {
  char16_t name[34];
  float resolution;     // pixels per inch
  float margin;         // world units around the area
  int16_t areaKind;     // 2 drawing extent, 3 scene's visible area, else page
  int16_t colorKind;    // 1 black and white, 2 grey, 3 256 colours, 4 24-bit colour
  int16_t filter;       // 0-4 one PNG filter type, 5 all
  int16_t compression;  // IHDR compression method
};
PngExportSettings* PNG_ExportSettings();
void PNG_DefaultExportSettings(PngExportSettings* out);

// 1 when the next 8 bytes of the file are the PNG signature (type set to
// kFileTypePng); else 0. The caller positions the file; it is left 8 bytes
// further on.
int PNG_IsPngFile(int* type, FileRecord* file);

// Decodes the open file (from its start) into a new pixel map; *hRes and
// *vRes receive the resolution. The caller owns the map.
int PNG_ReadPixmapFromFile(FileRecord* file, PixMap* out, double* hRes, double* vRes);
// Decodes signature-less memory data (from offset 0) into a new pixel map.
int PNG_DecodePixmapFromMemory(Handle data, int32_t length, PixMap* out);

// PNG data inside another file (an image record of a native drawing): the
// 8-byte signature and the chunks through IEND, at the file's current
// position and through its buffer, so that exactly the PNG data is taken or
// added. The map comes back in the form it was written from: 1- and 8-bit
// maps as palettes of their tables (grey maps too), with the entries'
// alpha in a tRNS chunk when the map is transparent per pixel; 16- and
// 24-bit maps as RGB; 32-bit maps as RGBA when transparent per pixel, else
// RGB. Read back, palettes give 1-bit or 8-bit indexed maps with those
// tables, RGB gives 24-bit maps; the caller gives them their pixel type.
int PNG_ReadEmbeddedPixmap(FileRecord* file, PixMap* out);
int PNG_WriteEmbeddedPixmap(FileRecord* file, PixMap pm);

// Writes the map (its bounds' whole extent) as a PNG file at the
// resolution; filter as in the settings, compression method 0, deflate
// level 9 (the export's).
int PNG_WritePixmapToFile(PixMap pm, double resolution, FileRecord* file, int16_t filter);
// The same at another deflate level (0 to 9; -1 zlib's default): level 9
// makes the smallest files but takes several times as long as the default
// on large pictures, which a picture only looked at need not pay.
int PNG_WritePixmapToFileAtLevel(PixMap pm, double resolution, FileRecord* file, int16_t filter,
                                 int level);
// Encodes the map at 100 pixels per inch into a new signature-less Handle
// (the caller owns it) of *length bytes.
int PNG_EncodePixmapToMemory(PixMap pm, Handle* out, int32_t* length);

// The file (a path, opened and closed here) as one raster object at the
// front of the document's active layer (the caller marks the document
// imported).
int PNG_ImportFile(DocumentRecord* doc, FileRecord* file);
// Decodes the open file into the raster object's pixel map (the old map is
// disposed once the new one is read).
int PNG_ReadIntoRaster(FileRecord* file, GrObjectHandle raster);
// Renders the whole document (the export settings' area, margin, colour
// kind and resolution; scale as given) and writes it into the open file.
int PNG_ExportDocument(DocumentRecord* doc, FileRecord* file, double scale);
