// tiffread.h: TIFF images into pixel maps and raster objects, and the
// number of images of a TIFF file.
//
// Read: both byte orders; strips and tiles; chunky and planar samples;
// no compression, CCITT modified Huffman, T.4 (one-dimensional) and T.6,
// LZW with or without the horizontal predictor, PackBits; fill order 2;
// white- and black-is-zero grey, RGB, palette, CMYK and CIE L*a*b*
// colour of 1 to 32 bits a sample (the coding and colour conversion are
// the raster decoder's, rastercodecs.h).
//
// Which image: image number n > 0 is the n-th image file directory (IFD)
// of the chain, the last one when there are fewer; 0 is the first
// full-resolution image, or else the first reduced-resolution one (a
// thumbnail written in front of the picture is passed over). A chain that
// runs in a circle ends where it meets an IFD it has read.
//
// Pixel maps: several colour samples or a palette -> 32-bit A, R, G, B
// (alpha 0, opaque); 1-bit grey -> 1-bit map (1 black); deeper grey ->
// 8-bit map (0 white); other one-sample images -> 8 bits with the default
// colour table. A caller may ask for a pixel type of its own.
//
// Everything the file says is outside input: entry values, strip offsets
// and counts are bounded by the data, the pixel map is charged to the
// import and checked against the pixel budget before it is made, and the
// IFD chain is walked at most once round.
//
// Statuses: 0; -811 an unsupported or invalid tag value (compression,
// photometric interpretation, fill order, samples, bits, planar
// configuration, grey response unit, resolution unit, predictor, a
// two-dimensional T.4 file, an image above 65,535 pixels across or down);
// kErrBadHandle an entry of an unknown field type; -2 a "count 1" tag with another
// count, no usable image, byte counts missing for several strips; 254 fewer
// strip offsets than strips; kErrUnsupportedCoding a photometric interpretation the decoder
// has no colour model for; kErrEndOfData no IFD at an offset, or an entry whose
// values lie past the end of the data; kErrMemory out of memory or above the
// pixel budget; the import's failure status (importlimits.h).
#pragma once

#include <cstdint>

#include "engine/filter/rasterfilter.h"

constexpr int kFileTypeTiff = 11;
constexpr int kTiffBadTagValue = -811;
constexpr int kTiffTooFewOffsets = 254;

// The TIFF data of a decode: `size` bytes that stand at position `origin`
// of their file. Offsets inside TIFF data are file positions, so an
// embedded TIFF's bytes are read with the position they came from.
struct TiffData {
  const uint8_t* bytes;
  int64_t size;
  int64_t origin;
};

// True when the first 8 bytes are a TIFF header ("II" or "MM", version 42);
// *type (optional) is then kFileTypeTiff.
bool TIFF_IsTiffHeader(const uint8_t* data, int64_t size, int* type);

// The number of IFDs of the chain (each one read); the status is that of
// the last IFD read (0 normally, and the count still holds the IFDs read
// before a damaged one).
int TIFF_CountImagesInData(const TiffData& data, int32_t* count);

// Decodes image imageNumber (0: the default choice) into a new pixel map
// (the caller owns it): of requestedType when that is above 0, else of
// the type chosen as above (*pixelType receives it). *hRes and *vRes
// receive the resolution in dots per inch (72 when the file gives none).
int TIFF_DecodeImage(const TiffData& data, int32_t imageNumber, int requestedType, PixMap* out,
                     int* pixelType, double* hRes, double* vRes);

// The open file's image `imageNumber` as one raster object at the front of
// the document's active layer, centred on its page. A failed import adds
// nothing.
int TIFF_ImportFile(DocumentRecord* doc, FileRecord* file, int32_t imageNumber);

// Opens the file (by its path), counts its images and closes it.
int TIFF_CountImages(FileRecord* file, int32_t* count);

// The open file stands at a big-endian u32 length L followed by L bytes of
// TIFF data whose offsets are positions in this file: decodes its default
// image (of requestedType, 0 as chosen above) into the raster object's
// pixel map (an old map is disposed once the new one is made) and leaves
// the file at the end of the TIFF data.
int TIFF_ReadEmbedded(int requestedType, FileRecord* file, GrObjectHandle raster);
