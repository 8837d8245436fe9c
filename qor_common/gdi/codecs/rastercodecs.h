// rastercodecs.h: the raster decoding and encoding pipelines, the records
// their callers fill, and the small codecs callers also use on their own
// (PackBits unpacking, the run-length size test).
//
// Decoding: a reader (TIFF, BMP, CALS, CGM) fills a RasterDecodeRec that
// names the destination PixMap, the coding type, the sample layout and the
// colour model, then hands over one coded block at a time (a strip, a tile,
// a row). Each block is decoded into packed sample rows, repacked to bytes,
// converted by colour model and stored into the map at the block's area.
//
// Encoding: a writer (CGM, TIFF) fills a RasterEncodeRec; the encoder cuts
// the map into blocks (one block, tiles or strips), codes each block and
// hands it to the writer's callback.
//
// Safety: all coded data comes from outside files. Every decoder is bounded
// by the length its caller gives (sourceLength, or sourceUsed for the BMP
// run-length types) and never reads past it; block areas are checked
// against the pixel map; sizes are computed in 64 bits. A crafted stream
// gives an error status or white/zero rows, never an access out of bounds.
#pragma once

#include <cstdint>

#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "base/qortypes.h"

// ---- coding types ------------------------------------------------------------

enum RasterCodingType : int {
  kRasterUncompressed = 1,  // packed rows as they stand
  kRasterCCITTMH = 2,       // modified Huffman, one-dimensional, no end-of-line codes
  kRasterCCITTG3 = 3,       // group 3 one-dimensional, an end-of-line code before every row
  kRasterCCITTG4 = 4,       // group 4, two-dimensional
  kRasterLZW = 5,           // LZW, 9 to 12 bit codes, most significant bit first
  kRasterLZWPredictor = 6,  // LZW with the horizontal-difference predictor
  kRasterRunList16 = 7,     // run-length list, each row padded to 16 bits
  kRasterRunListPacked = 8, // run-length list, rows following bit after bit
  kRasterBackground = 9,    // no data: the block is background
  kRasterForeground = 10,   // no data: the block is foreground
  kRasterPackBits = 11,     // PackBits, row by row
  kRasterBmpRLE4 = 12,      // BMP 4-bit run-length coding
  kRasterBmpRLE8 = 13,      // BMP 8-bit run-length coding
  kRasterUncompressed4 = 16 // uncompressed 4-byte pixels whose fourth byte is dropped
};

// Colour models: the low 7 bits of RasterDecodeRec::colorModel.
enum RasterColorModel : int {
  kRasterModelGray = 0,       // one component: grey level or palette index
  kRasterModelRGB = 1,        // red, green, blue
  kRasterModelBGR = 2,        // blue, green, red
  kRasterModelCMYK = 3,       // cyan, magenta, yellow, black
  kRasterModelLabSigned = 5,  // CIE L*a*b*, a* and b* signed bytes
  kRasterModelLabOffset = 6,  // CIE L*a*b*, a* and b* offset by 128
};
constexpr uint16_t kRasterModelMask = 0x7F;
constexpr uint16_t kRasterStoreNothing = 0x80;  // models 1 and 2 store nothing
constexpr uint16_t kRasterInvert = 0x100;       // invert samples stored into 1- and 8-bit maps

// ---- decoding ------------------------------------------------------------------

struct RasterDecodeState;  // private to the decoder

// What a reader fills (zero it first). The caller owns the record, the map,
// the colour table and the source bytes; the state belongs to the record and
// is freed by PM_EndRasterDecode or a block with a null source.
struct RasterDecodeRec {
  PixMap pixMap;             // destination; pixel size 1, 8 or 32
  uint16_t codingType;       // RasterCodingType
  uint16_t colorModel;       // RasterColorModel plus kRasterStoreNothing / kRasterInvert
  uint8_t componentBits[8];  // bits per sample of each component, 1..32
  uint8_t componentCount;    // samples per pixel, 1..8
  uint8_t extraComponents;   // how many of the last components are decoded and dropped
  uint8_t planeCount;        // 1 (or 0) for interleaved samples, the component count for planar data
  uint8_t planeIndex;        // plane of the current block when planar
  const uint8_t* source;     // the block's coded data; null ends decoding
  Rect area;                 // where the block goes, in the map's bounds coordinates
  int32_t sourceLength;      // bytes of coded data at source; 0 means none (types 12 and
                             // 13 may give their length in sourceUsed instead)
  int32_t sourceUsed;        // in: bytes available for types 12 and 13 (set it for every
                             //     block; at most sourceLength when that is given too);
                             // out: bytes consumed by the block
  int32_t sourceRowBytes;    // bytes per source row of types 1 and 16; 0: the bytes
                             // available / height
  ColorTable colorTable;     // palette for one-component data stored into 32-bit maps, or 0;
                             // read at the first block that needs it: another table may be
                             // given for a later block, but a table changed in place is not seen
  RasterDecodeState* state;  // made by PM_BeginRasterDecode
  int32_t runCountBits;      // bits of each run count, types 7 and 8 (1..32)
  int32_t rowAlignSamples;   // type 8: rows code a whole multiple of this many samples
  int32_t ccittContinuous;   // type 2: 0 every row starts on a byte boundary, else rows run on
  uint8_t fillColor[4];      // type 9 into 32-bit maps: the pixel bytes (alpha, red, green, blue)
  uint8_t littleEndianSamples; // non-zero: samples of 16, 24 and 32 bits are stored low byte
                               // first (a little-endian TIFF); else high byte first
};

// Makes the decoder state of rec (freeing an older one first): checks the map
// and the sample layout, sizes the work buffer for rec->area and makes the
// coder tables. Returns 0; kErrRasterArg for a null record or map, a map
// without pixels or with a pixel size other than 1, 8 or 32, or a bad sample
// layout (no components, more than 8, a component of 0 or more than 32 bits);
// kErrUnsupportedCoding for an unknown coding type or colour model; kErrMemory
// on memory failure. On failure no state is left.
int PM_BeginRasterDecode(RasterDecodeRec* rec);

// Decodes the block now described by source, area and the lengths, and
// stores it into the map. Starts the decoder when there is no state yet. A
// null source ends decoding (frees the state) and returns 0.
// Returns kNoErr; kErrRasterArg for a null record or map, an area that is
// empty or not inside the map's bounds, or a plane index beyond the plane
// count; kErrUnsupportedCoding for a type or model the block cannot use
// (background and foreground blocks of other layouts, planar one-component
// data); kErrMemory on memory failure. Coded data that is invalid or ends early is not an error: what
// was decoded is stored, the rest of the block is white (1-bit data) or
// zero, and sourceUsed tells how many bytes were consumed.
int PM_DecodeRasterBlock(RasterDecodeRec* rec);

// Frees the state and everything it holds; 0. A null record or state is fine.
int PM_EndRasterDecode(RasterDecodeRec* rec);

// PackBits: produces count bytes at *dest from the coded bytes at *source,
// reading no byte at or after sourceEnd. Header n 0..127 copies the next n + 1
// bytes, -1..-127 repeats the next byte 1 - n times, -128 is skipped. A run
// longer than what is still wanted is cut. Both pointers are left after what
// was consumed and produced. Returns 0 when count bytes were produced,
// kErrEndOfData when the source ended first (the bytes not produced are left as
// they were).
int PM_UnpackBits(const uint8_t** source, const uint8_t* sourceEnd, uint8_t** dest,
                  int32_t count);

// ---- encoding ------------------------------------------------------------------

// Called once per coded block, blocks counted from 0: the data is only
// valid during the call. A non-zero result stops the encoding and is
// returned by PM_EncodeRaster.
using RasterEncodeProc = int (*)(const uint8_t* data, int32_t length, int32_t top, int32_t left,
                                 int32_t bottom, int32_t right, int32_t blockIndex,
                                 int32_t blockCount, void* userData);

constexpr int16_t kRasterBlockSingle = 1;  // one block: area, or the whole map
constexpr int16_t kRasterBlockTiles = 2;   // tiles of area's size from area's corner
constexpr int16_t kRasterBlockStrips = 3;  // strips of whole rows

// What a writer fills (zero it first).
struct RasterEncodeRec {
  PixMap pixMap;             // the source map (its bounds are taken to start at 0, 0)
  int32_t codingType;        // RasterCodingType 1 to 11
  Rect area;                 // the block (mode 1), the tile size and origin (mode 2), or empty
  int32_t byteLimit;         // bytes per strip in mode 2 with an empty area
  int16_t blockMode;         // kRasterBlockSingle, kRasterBlockTiles, kRasterBlockStrips
  int16_t clipToMap;         // non-zero: blocks are cut at the map's edges; 0: padded
  uint16_t rowAlignOption;   // source row alignment in bits of the 1-D CCITT coder, and
                             // the sample multiple type 8 pads 1-bit rows to; 0: 32
  uint16_t outputRowAlign;   // alignment in bits of the intermediate and coded rows; 0 is 1
  int32_t padValue;          // padding: a pixel value; for 1-bit maps non-zero gives 0
                             // bits and 0 gives 1 bits
  RasterEncodeProc callback; // receives every coded block
  void* userData;            // passed to the callback
};

// Encodes the map block by block (rows of blocks top to bottom, each left to
// right) and hands each coded block to the callback. Rows aligned below 8 bits
// are packed bit after bit (a row of 1-bit data keeps all its pixels). Returns
// 0; kErrRasterArg for a null record, a map without pixels or with a pixel size
// other than 1, 4, 8, 16, 24 or 32, no callback, or a block layout that cannot
// be made; kErrUnsupportedCoding for an unknown coding type; kErrMemory on
// memory failure; or the callback's non-zero result. Everything made is freed
// before return.
int PM_EncodeRaster(const RasterEncodeRec* rec);

// True when the rows coded as a type 8 run-length stream (runs of at most
// 32,000 equal samples, each costing sampleBits + 16 bits, each row padded
// to a multiple of sampleMultiple samples when that is above 1) take fewer
// bytes than byteLimit. Rows are rowBytes apart. False for bad arguments.
bool PM_RunLengthFits(int32_t sampleMultiple, const uint8_t* data, int32_t sampleBits,
                      int32_t samplesPerRow, int32_t rows, int32_t rowBytes, int32_t byteLimit);
