// oldrecords.h: conversion of records that older native drawing files
// stored in forms the model no longer uses: view-port lists, object
// information and link records, the style scrap (run table) of styled text,
// and the 8-bit texts in them.
//
// These blocks come from files: every count, size and offset is checked
// against the bytes that are really there before it is used. A cut or
// crafted block gives kErrBadFile and nothing half-built.
//
// 8-bit texts convert from Shift-JIS while the file being read carries the
// native format's code-page-932 marker (the reader sets the flag when it
// opens such a file), else from Mac Roman.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

struct DocumentRecord;

// The code-page-932 marker of the file being read.
void OLD_SetShiftJisFile(bool shiftJis);
bool OLD_IsShiftJisFile();

// Converts at most maxBytes bytes of 8-bit text (stopping at a zero byte)
// into out, which holds outChars UTF-16 units with the terminator. Text
// that does not fit is cut after the last whole character. 0, or
// kErrBadHandle for bad arguments.
int OldTextToUnicode(const uint8_t* text, int32_t maxBytes, char16_t* out, int32_t outChars);

// The reverse, for writers that store 8-bit texts the same way (the CGM
// writer's object information): a text that needs the Japanese script
// becomes Shift-JIS, any other Mac Roman (through code page 1252). At most
// outSize - 1 bytes and the terminator; the bytes written.
int32_t UnicodeToFileText(char* out, const char16_t* text, int32_t outSize);

// ---- view ports ---------------------------------------------------------------

// Layout of a view-port list entry (back to back, walked by the size word).
constexpr int32_t kViewPortHeaderSize = 280;
constexpr int32_t kViewPortLayerSize = 132;
constexpr int32_t kViewPortNameChars = 64;
struct ViewPortHeader {
  uint32_t size;                          // 280 + 132 x count
  char16_t name[kViewPortNameChars];      // "qorvp_" + number
  char16_t keyName[kViewPortNameChars];   // the view's visible name
  FloatBounds rect;
  uint32_t layerCount;
};
struct ViewPortLayer {
  char16_t name[kViewPortNameChars];
  uint32_t flags;
};
static_assert(sizeof(ViewPortHeader) == kViewPortHeaderSize);
static_assert(sizeof(ViewPortLayer) == kViewPortLayerSize);

// Old view-port records (big-endian, 316 + 36 x entries bytes each) into a
// new list Handle of ViewPortHeader entries with their layers. An empty
// block gives 0 and no list. kErrBadFile for a record whose size word is
// below its fixed part, disagrees with its entry count, or runs past the
// block; kErrMemory.
int ConvertOldViewList(const uint8_t* block, int32_t size, Handle* out);

// Gives every entry of a view-port list the name "qorvp_" + its number (from 1).
void AssignViewPortNames(Handle list);

// ---- styled text ------------------------------------------------------------------

// One run of the old style scrap, in machine order after SwapOldStyleRuns.
struct OldStyleRun {
  int32_t offset;      // first character of the run in the text
  int16_t lineHeight;
  int16_t ascent;
  int16_t fontId;      // as numbered in the file
  uint8_t face;        // 1 bold, 2 italic
  uint8_t filler;
  int16_t size;        // points
  uint16_t rgb[3];
};
static_assert(sizeof(OldStyleRun) == 20);

// Copies the stored table (u16 run count, then 20-byte runs) into a new
// Handle of the same bytes. With fewer than 3 stored bytes only the count is
// copied (zero when not even that is there; readers of the table never see
// more runs than it holds). kErrBadFile when the count promises more runs
// than the bytes hold.
int CopyOldStyleRuns(Handle* out, const uint8_t* stored, int32_t length);
// Brings the count and every 16- and 32-bit field of every run into machine
// order, in place.
void SwapOldStyleRuns(Handle table);
// Run count and runs of a swapped table (0 when it has none). The runs sit
// at offset 2 of the table, so they are copied out, never pointed at.
int32_t OldStyleRunCount(Handle table);
bool OldStyleRunAt(Handle table, int32_t index, OldStyleRun* out);

// Converts the 8-bit text and inserts it into the text object's text: whole
// in `style` without a run table, else run by run in the run's font (through
// the document's font-id map; the default font without a match), size and
// the bold and italic the font has. Texts of a run below 6 points go in
// piece by piece with the layout recalculated after each. The object is laid
// out afterwards. 0, kErrBadHandle, kErrMemory or the text engine's status.
int InsertOldStyledText(DocumentRecord* doc, GrObjectHandle textObj, const TEStyleInfo* style,
                        const uint8_t* text, int32_t length, Handle runTable);

// ---- object information and links -------------------------------------------------

// The old object-information record (big-endian): i32 stored number (0
// none), flags byte (bit 0 hotspot), 3 reserved, i32 data kind (0 text,
// else bytes), 4 reserved, 32-byte 8-bit name, then the data to the end.
constexpr int32_t kOldInfoFixed = 48;
// The old link record (big-endian): i32 record size, i32 number of the
// object carrying the link, 32-byte view name, 300-byte target file, i32
// point count, then f32 x, y per point.
constexpr int32_t kOldLinkFixed = 344;

// New information from an old record of `size` bytes: type "grobject", id
// the stored number as decimal text (else "AUTOID_<number>"), the name, the
// hotspot flag, and the data as a "$datastring" text attribute (data kind
// 0, up to its first zero byte) or a "$databin" data attribute (a copy of
// the bytes). A null record gives 0 and *out null. kErrBadFile for a record
// shorter than its fixed part; any failure frees the new record.
int ReadOldObjectInfoRecord(const uint8_t* record, int32_t size, Handle* out, int32_t number);

// Gives the object (only one with information) the link of an old link
// record of `size` bytes: a view name makes a "linkuri" link to the view port
// "qorvp_<view name>" of the target file; points make the information's
// region one shape of those points (a continuous polybezier when their count
// is one of those, else a polygon, or a rectangle for two points). 0 (also
// for an object without information), kErrBadFile for a record whose size
// word or point count does not fit the bytes, kErrBadHandle when the link
// cannot be encoded, kErrMemory.
int ReadOldLinkRecord(const uint8_t* record, int32_t size, GrObjectHandle obj);

// Every record of an old link block (back to back, walked by their size
// words) goes to the object of the document whose id is the record's object
// number (searched from the document's first object); records without such
// an object are skipped. The status of the last record converted (0 when
// none); kErrBadFile, before anything changes, when a size word does not
// fit the block.
int ReadOldLinkTable(const uint8_t* block, int32_t size, DocumentRecord* doc);
