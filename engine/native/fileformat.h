// fileformat.h: what kind of drawing a file holds.
//
// Every file the engine opens is first given a FileFormatCode from its bytes
// (and, for 3D viewing files, its name). The detectors are the tests of the
// format table (formattable.h) and run in its order on one open stream that
// is rewound between them: the native header, CGM, then (not during start-up)
// the 3D name test, SVG, TIFF, JPEG, PNG, PCX, BMP and CALS; a
// gzip-compressed CGM is tried last, once nothing else took the file. The
// order matters: a PCX or BMP header is weak evidence and would otherwise
// claim files that a stronger signature names.
//
// Native headers are classified by the header reader (nativeheader.h),
// which also checks the password: a wrong password (kErrPassword) ends the
// native test, and when no other detector takes the file the detection reports
// it, so that a protected drawing is not called corrupt.
//
// Everything here runs on the engine's UI thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/files/osfile.h"

// The file type codes of the open dispatch.
enum FileFormatCode : int16_t {
  kFormatUnknown = -9999,
  kFormatNative2594 = -73,      // uncompressed, version 2594 or later
  kFormatNative2565 = -72,      // versions 2565-2593
  kFormatNative1793 = -71,      // versions 1793-2564
  kFormatNative1792 = -7,
  kFormatNative1536 = -6,       // versions 1536-1791
  kFormatNative1280 = -5,       // versions 1280-1535
  kFormatNative1024 = -4,       // versions 1024-1279
  kFormatNative768 = -3,        // versions 768-1023
  kFormatNativeTagged = -2,     // the tagged format (512-515, 592-595, 608-612)
  kFormatCompressed2594 = -773,
  kFormatCompressed2565 = -772,
  kFormatCompressed1793 = -771,
  kFormatCompressed1792 = -77,
  kFormatCgm = 2,               // binary or clear text, also gzip-compressed
  kFormatSvg = 4,
  kFormatTiff = 11,
  kFormatJpeg = 12,
  kFormatPng = 13,
  kFormatBmp = 14,
  kFormatPcx = 15,
  kFormatCals = 16,
  kFormat3DViewing = 28,
  kFormatEps = 1,               // written only (an illustration)
};

// Magic words of native files, four ASCII characters read big-endian.
constexpr uint32_t kNativeMagic = 0x514F5246;      // "QORF"
constexpr uint32_t kCompressedMagic = 0x514F525A;  // "QORZ"
// The newest native version this engine knows.
constexpr uint32_t kHighestNativeVersion = 2594;

// Whether a native version was ever written (256-259, 336-337, 512-515,
// 592-595, 608-612, 768, 784, 1024, 1027, 1280, 1536, 1616, 1792, 1793,
// 2565, 2594) / belongs to the tagged format.
bool IsKnownNativeVersion(uint32_t version);
bool IsTaggedNativeVersion(uint32_t version);

// The native code of an open file: 0 with *code set; kErrNotThisLayout for a
// native file this engine cannot read (code unknown); kErrPassword for a
// protected one whose password is not the current one; the header reader's
// status otherwise (kErrBadFile when it is no native file).
int DetectNativeFormat(int16_t* code, FileRecord* file);

// The detection on an open file (see the top of this file); status 0, kErrNotThisLayout,
// kErrMemory when the native header found no memory, or kErrPassword when
// only a protected native header matched; the code is kFormatUnknown when
// nothing matched.
int DetectFileFormat(FileRecord* file, int16_t* code);

// True (and *code 2) when the file is gzip-compressed (not passed through
// as plain bytes) and its first decompressed bytes begin a CGM.
bool IsGzipCgmFile(const FileRecord* file, int16_t* code);

// Opens the file named by the record, detects its format and closes it.
// 0, kErrNotThisLayout or kErrPassword with *code set (kFormatUnknown when nothing matched), or
// the platform's status of a failed open.
int GetFileFormatFromFile(FileRecord* file, int16_t* code);

// While set (during the engine's start-up), detection tries native and CGM
// only.
void NAT_SetStartingUp(bool startingUp);
bool NAT_StartingUp();

// The option profile file name of an export format ("OptCGMExp.prf"...) into
// `out` (at least 16 units). False for a format without a profile.
bool ExportOptionFileName(char16_t* out, int16_t format, uint32_t flags);

// ---- the single detectors (each on an open file positioned at its start) ----

// A binary or clear-text CGM header in the first 128 bytes (a shorter file
// is tested with what it has).
bool DetectCgmFile(FileRecord* file);
// 3D viewing files by their extension: ".ol", ".ed", ".edz", ".hns", ".hnz"
// in any case.
bool DetectHNFile(FileRecord* file);
// An XML document whose root element is svg, unprefixed, in the SVG
// namespace or none (SVG_IsSvgFile).
bool DetectSvgFile(FileRecord* file);
// "II" or "MM" and the 16-bit value 42 in that byte order.
bool DetectTiffFile(FileRecord* file);
// The JPEG library reads a JPEG header from the file (JPG_IsJpegFile).
bool DetectJpegFile(FileRecord* file);
// The first 8 bytes are the PNG signature (PNG_IsPngFile).
bool DetectPngFile(FileRecord* file);
// A 128-byte PCX header starting with 0x0A and a sound version, encoding and depth.
bool DetectPcxFile(FileRecord* file);
// "BM" and a sound bitmap information header.
bool DetectBmpFile(FileRecord* file);
// The clear-text header records of a CALS raster file.
bool DetectCalsFile(FileRecord* file);
