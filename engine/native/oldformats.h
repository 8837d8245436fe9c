// oldformats.h: the readers of the native drawing formats older than the
// object stream: the binary layouts of versions 3 and 4 (version words
// 768, 784, 1024 and 1027) and the tagged chunks of release 2 (512-515,
// 592-595, 608-612). The engine reads them and never writes them.
//
// Versions 3 and 4: a header, a directory at 256 (22 or 26 i32, pairs of
// offset and length locating the document's blocks), the preferences in
// seven pieces from 512, and from 1024 a stream of records, each a 12-byte
// header (u16 type, u16 fill flag, u32 payload length, u32 object size)
// and the writer's in-memory object record of that time as payload. Types
// 1-14 are objects; 9999 opens the children of the object read last and
// 9998 closes a children list. A damaged header is skipped by scanning
// forward for the next plausible one.
//
// Release 2: from 1024, chunks opened by a four-letter tag and an i16
// value; groups, layers and sub-object lists nest until their end tag.
// Pens, line styles and shadows are numbers, created in the document's
// tables on first use.
//
// Texts of these files are 8-bit: Mac Roman, or Shift-JIS in a version 3
// or 4 file whose first layer carries the Japanese name of the background
// layer (OLD_SetShiftJisFile). Every native open starts from Mac Roman, so
// a Japanese file never changes how the next file reads.
//
// Everything read here is outside input: table lengths, record lengths,
// counts and text lengths are checked against the bytes that are there
// before use, and a file that cannot be read leaves the document as it was.
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/document/records/textattrs.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// The reader of every version below 1280 (installed as the dispatch's
// older reader): versions 3 and 4 by their readers, the tagged versions by
// ReadTaggedNativeFile; 0 for any other version (nothing to read).
int ReadOlderNativeFile(DocumentRecord* doc, FileRecord* file, uint32_t version, bool fixLayers);

// ---- versions 3 and 4 --------------------------------------------------------------------

// Read the document block and the record stream of an open file whose
// header was read into the document. A directory whose word 20 is
// not 0 belongs to a file this format does not describe: nothing is read
// and the result is 0 (the document keeps what it had). A stream that
// fails leaves the document's previous objects; its status is the result.
int ReadNativeFileV3(DocumentRecord* doc, FileRecord* file, bool fixLayers);
int ReadNativeFileV4(DocumentRecord* doc, FileRecord* file, bool fixLayers);

// The layer name table of a version 3 or 4 file (directory words 0 and 1;
// 36-byte entries: 32-byte 8-bit name, i32 flag) into a new Handle of
// LayerTableEntry records. No table: 0 and *out null.
int ReadOldLayerNameTable(FileRecord* file, Handle* out);

// True when a layer name table's first entry is the Japanese name of the
// background layer in Shift-JIS: the file's texts are Shift-JIS.
bool OLD_TableMarksShiftJis(const uint8_t* table, int32_t size);

// Makes the list the document's drawing in place of its previous objects
// (freed), and activates the standard layer when no layer is active.
void OLD_InstallDrawing(DocumentRecord* doc, GrObjectHandle list);

// A new layer named by 32 bytes of 8-bit text, with the display colour of
// three 16-bit channels (reduced in place to 8 bits).
GrObjectHandle OLD_NewLayer(const uint8_t* name, uint16_t color[3]);

// Line-style keys of version 3 and 4 files into today's keys: 1-4 stay,
// 5, 6, 7 become 7, 8, 10; any other key the fixed style its "CGM_" name
// names, else key + 9.
int32_t MapOldLineStyleKey(int32_t key, const char16_t* name);

// The record buffer of one open: the current record's 12-byte header and
// payload.
constexpr int32_t kOldRecordBufferStart = 20480;
constexpr int32_t kOldRecordHeaderSize = 12;
constexpr uint16_t kOldChildrenBegin = 9999;
constexpr uint16_t kOldChildrenEnd = 9998;

struct OldRecordHeader {
  uint16_t type;
  uint16_t fillFlag;
  uint32_t length;      // payload bytes after the header
  uint32_t objectSize;  // the writer's record size; never 0 for an object
};

struct OldStreamState {
  DocumentRecord* doc;
  Handle buffer;     // kOldRecordBufferStart bytes at first
  bool is3D;         // the document's preferences select the 3D view
  int32_t records;   // records read, for the progress report
  int32_t depth;     // children lists open
};

// Reads records into *list (front first) up to the end of the current
// children list (-14) or of the file (-14); recursive for children.
int ReadOldRecordList(FileRecord* file, OldStreamState* s, GrObjectHandle* list);

// From a damaged header that ended at the file position P, finds the next
// plausible header (scanning from P - 13 byte by byte) and leaves the file
// after it with the header in *out. The end of the file gives the read's
// status.
int ResyncOldRecords(FileRecord* file, OldRecordHeader* out);

// Decodes one record (its header, and the payload of header.length bytes)
// into a new object, or *out null when the record gives none (status 0).
// Placed files read their path from the file after the record; raster
// images say through *rasterCode how the pixel data that follows is coded.
int DecodeOldRecord(bool is3D, const OldRecordHeader* header, const uint8_t* payload, DocumentRecord* doc,
                    GrObjectHandle* out, FileRecord* file, int32_t* rasterCode);

// How the pixels after a raster record are coded, from its kind word and
// depth: the pixel type to read them as (kind 0: 1, 1: 8, 2: 24 at depth 8
// else 50, any other 0), plus 0x80 when white is transparent (kind bit
// 0x80).
int32_t OldRasterCode(uint16_t kind, uint16_t depth);

// The size the writer gave to a drawn object's record of the type with
// `count` point records (the 32-bit record of that time less its 16-byte
// allocation header, and less 4 more for types 1, 2, 3 and 8).
int32_t OldStoredObjectSize(int16_t type, int32_t count);

// The fields of an old text block, and the text object built from them
// with the 8-bit text inserted run by run (runTable: the swapped style
// runs, or null). A text the text engine cannot take gives no object and
// 0; kErrMemory when memory runs out.
struct OldTextFields {
  FloatPoint3D position;
  FloatBounds box;
  double matrix[16];
  int16_t hAlign;  // also the paragraph alignment: -1 right (2), 1 centre (4), else left (1)
  int16_t vAlign;
  int16_t width;   // the line spacing when at least 1, else automatic
  float textValue;
  float frameLineWidth;
  TextRunColors runs;
  ColorSpec frameOutline;
  ColorSpec frameFill;
  float frameWidth;
  float frameHeight;
  uint8_t frameKind;
  uint8_t frameFollowsBox;
};
int NewOldTextObject(const OldTextFields& fields, DocumentRecord* doc, const uint8_t* text, int32_t length,
                     Handle runTable, GrObjectHandle* out);

// ---- the tagged format of release 2 ------------------------------------------------------------

// Reads the chunks from 1024 into the document. A file that cannot be read
// whole leaves the document as it was and gives kErrBadFile (kErrMemory when
// memory ran out).
int ReadTaggedNativeFile(DocumentRecord* doc, FileRecord* file, uint32_t version);
