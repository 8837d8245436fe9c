// qortypes.h: the types and status codes every module of the system shares.
//
// Status convention: functions return a signed 16-bit status held in an int
// and give their results through out-parameters. 0 is success, negative
// values are platform codes, positive values are module codes. A status
// becomes a message from the string table: 9000 + N for N > 0 and
// 10500 + |N| otherwise.
//
// Geometry conventions: a Rect is in device pixels with y down; a FloatBounds
// holds world units (millimetres, y up) in the slots of a Rect. An empty
// FloatBounds holds 1e31 in its minimum slots and -1e31 in its maximum slots.
#pragma once

#include <cstdint>

// ---- status codes -------------------------------------------------------

// Platform codes (negative).
constexpr int kNoErr = 0;
constexpr int kErrUnsupportedCoding = -3;  // unsupported coding type or colour model
constexpr int kErrRasterArg = -4;          // missing or bad raster argument
constexpr int kErrBadArg = -10;            // bad argument or path
constexpr int kErrSameFile = -11;          // source and destination are the same file
constexpr int kErrOpen = -12;              // open failed
constexpr int kErrOpenAccess = -13;        // open failed (access)
constexpr int kErrEndOfData = -14;         // end of data
constexpr int kErrBadPosition = -15;       // bad position
constexpr int kErrExists = -16;            // exists, or not found
constexpr int kErrOpenTooMany = -18;       // open failed (no more files)
constexpr int kErrSharing = -20;           // sharing violation
constexpr int kErrExternalFS = -38;        // error in an external file system (downloads)
constexpr int kErrMemory = -50;            // out of memory
constexpr int kErrCancelled = -60;         // the action was cancelled
constexpr int kErrResource = -65;          // resource missing
constexpr int kErrGlyph = -67;             // a glyph or width table could not be measured
constexpr int kErrRefused = -70;           // refused
constexpr int kErrInvalidValue = -72;      // a value out of its range, or empty where one is due
constexpr int kErrPrinter = -74;           // printer failure: none, cancelled, or a failing call
constexpr int kErrNoGL = -75;              // no OpenGL pixel format or context
constexpr int kErrUnavailable = -77;       // a service with no back end installed
constexpr int kErrBadHandle = -127;        // missing or wrong handle, port, window kind or index

// Module codes (positive).
constexpr int kErrNotThisLayout = 140;
constexpr int kErrBadFile = 142;           // unreadable, corrupt or unknown file
constexpr int kErrUnknownRecord = 143;
constexpr int kErrNoStdHatchings = 192;
constexpr int kErrImportFirst = 200;       // 200-217: import errors
constexpr int kErr3DLibraryMissing = 206;
constexpr int kErr3DImportFailed = 207;
constexpr int kErrImportTooDeep = 216;     // structures nested past the import's limit
constexpr int kErrImportBudget = 217;      // the import's budget (bytes, objects, points, pixels) ran out
constexpr int kErrImportLast = 217;
constexpr int kErrCgmParamsExhausted = 601;
constexpr int kErrAnimFirst = 700;         // 700-703: animation model
constexpr int kErrAnimLast = 703;

// Narrows a status to the signed 16-bit value the convention promises.
inline int QOR_Status16(int status) { return static_cast<int16_t>(status); }

// The name of a status code as the code spells it ("kErrBadFile"), so that a
// message a user reads can be matched with the code and the log; null for 0
// and for codes without a name.
constexpr const char* QOR_StatusName(int status) {
  switch (status) {
    case kErrUnsupportedCoding: return "kErrUnsupportedCoding";
    case kErrRasterArg: return "kErrRasterArg";
    case kErrBadArg: return "kErrBadArg";
    case kErrSameFile: return "kErrSameFile";
    case kErrOpen: return "kErrOpen";
    case kErrOpenAccess: return "kErrOpenAccess";
    case kErrEndOfData: return "kErrEndOfData";
    case kErrBadPosition: return "kErrBadPosition";
    case kErrExists: return "kErrExists";
    case kErrOpenTooMany: return "kErrOpenTooMany";
    case kErrSharing: return "kErrSharing";
    case kErrExternalFS: return "kErrExternalFS";
    case kErrMemory: return "kErrMemory";
    case kErrCancelled: return "kErrCancelled";
    case kErrResource: return "kErrResource";
    case kErrGlyph: return "kErrGlyph";
    case kErrRefused: return "kErrRefused";
    case kErrInvalidValue: return "kErrInvalidValue";
    case kErrPrinter: return "kErrPrinter";
    case kErrNoGL: return "kErrNoGL";
    case kErrUnavailable: return "kErrUnavailable";
    case kErrBadHandle: return "kErrBadHandle";
    case kErrNotThisLayout: return "kErrNotThisLayout";
    case kErrBadFile: return "kErrBadFile";
    case kErrUnknownRecord: return "kErrUnknownRecord";
    case kErrNoStdHatchings: return "kErrNoStdHatchings";
    case kErr3DLibraryMissing: return "kErr3DLibraryMissing";
    case kErr3DImportFailed: return "kErr3DImportFailed";
    case kErrImportTooDeep: return "kErrImportTooDeep";
    case kErrImportBudget: return "kErrImportBudget";
    case kErrCgmParamsExhausted: return "kErrCgmParamsExhausted";
    default: return nullptr;
  }
}

// ---- memory -------------------------------------------------------------

// What a Handle names: one word holding the address of the data (null when
// the size is 0) and how the data's size is kept. Only the memory module
// reads or writes it (SL_HandleData, SL_GetHandleSize): a word of 0 is a
// free entry.
struct MasterEntry {
  uint64_t word;
};

// A relocatable block: the address of its MasterEntry with the generation of
// the entry's block in its top bits (qor_common/memory/osmemhandles.h), so
// it is never dereferenced directly: the memory module reads it. Read the
// data pointer again after every resize.
using Handle = MasterEntry*;

// A non-relocatable block with a size header in front of it.
using Ptr = void*;

// ---- geometry -----------------------------------------------------------

struct Point {
  int32_t x, y;
};

struct Rect {
  int32_t top, left, bottom, right;
};

struct FloatPoint {
  float x, y;
};

struct FloatPoint3D {
  float x, y, z;
};

// World rectangle in the slots of a Rect: minimum y, minimum x, maximum y,
// maximum x.
struct FloatBounds {
  float minY, minX, maxY, maxX;
};

// The pen, line-style and shadow keys (keys into a document's tables) that
// style one segment of an object; a pen or shadow key of -256 means none.
// Shared by the object records and the point buffers that draw them.
struct SegmentStyle {
  int32_t pen;
  int32_t lineStyle;
  int32_t shadow;
};

// FloatBounds plus maximum z and minimum z, in that order.
struct FloatBounds3D {
  float minY, minX, maxY, maxX;
  float maxZ, minZ;
};

constexpr float kEmptyBoundsMin = 1e31f;
constexpr float kEmptyBoundsMax = -1e31f;
constexpr FloatBounds kEmptyFloatBounds = {kEmptyBoundsMin, kEmptyBoundsMin,
                                           kEmptyBoundsMax, kEmptyBoundsMax};
constexpr FloatBounds3D kEmptyFloatBounds3D = {kEmptyBoundsMin, kEmptyBoundsMin,
                                               kEmptyBoundsMax, kEmptyBoundsMax,
                                               kEmptyBoundsMax, kEmptyBoundsMin};
// The wide-open Rect that means "no limit".
constexpr Rect kWideOpenRect = {-32768, -32768, 32767, 32767};

static_assert(sizeof(Rect) == 16);
static_assert(sizeof(FloatBounds) == 16);
static_assert(sizeof(FloatBounds3D) == 24);
static_assert(sizeof(Point) == 8 && sizeof(FloatPoint) == 8);
static_assert(sizeof(FloatPoint3D) == 12);
static_assert(sizeof(SegmentStyle) == 12);
