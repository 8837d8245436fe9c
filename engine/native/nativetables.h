// nativetables.h: the document's tables in native files: pens, line
// styles, shadows, colours, hatchings, patterns, callout styles, named
// entries, views, fonts and text formats, record by record.
//
// Every table is an i32 count and that many records at the file offset its
// directory slot names (nativeblock.h). Records are big-endian field by
// field; names are short strings of which the reader keeps 31 characters
// (63 of the callout style's prefix and suffix). The in-memory records are
// the document model's (doctables.h, doccolors.h, calloutstyle.h,
// viewentry.h, textformats.h, the font list).
//
// Reading a table: a count below the table's minimum (pens 4, line styles
// 16, shadows 4, colours 2, callout styles 2, views 2, the others 1) reads
// nothing and is no error: the document keeps its own table. Files of the
// version this engine writes take pens, line styles, shadows, colours and
// views from one record on: an older drawing saved here may have fewer. A record that
// cannot be read frees the table read so far; the document keeps its own
// table of that kind and the other tables are still read. A table taken
// gets the document's names for its fixed entries where the keys match
// (the engine localises them): the first 4 pens and shadows, 16 line
// styles, 2 colours, 2 views, 2 callout styles (below version 2565 the
// style with key 2 keeps its name) and the first text format (only when
// the list read is not shorter than the document's). Hatchings, patterns
// and named entries read keep their keys (the objects use them) and gain
// the document's own entries whose names they lack, under new keys.
//
// Hatching and pattern entries carry their objects as an object stream
// (nativestream.h) ended by 0xFF0F; a hatching entry also carries its own
// pen, line-style, shadow and colour tables, each a count and records, one
// after the other. The writer always writes all four with at least their
// minimum counts (an entry's missing or short table is written as the
// document's), because the reader takes them in turn; a short one read
// from a file is skipped whole, so that what follows stays in step.
//
// Writing: each table writer stores the current file position in its
// directory slot and writes the count and the records; an absent or empty
// table writes nothing and leaves the slot 0. Hatchings and patterns write
// only the entries that live objects of the document use (their count may
// then be 0). The first failing write ends a table with its status.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/textformats.h"
#include "engine/document/records/viewentry.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/font/fontlist.h"

struct DocumentRecord;
struct NativeDirectory;

// Minimum counts of the tables read.
constexpr int32_t kMinPens = 4, kMinLineStyles = 16, kMinShadows = 4, kMinColors = 2;
constexpr int32_t kMinCalloutStyles = 2, kMinViews = 2, kMinOtherTables = 1;

// ---- records (text flags: nativeio.h) -----------------------------------------------------

int WritePenRecord(FileRecord* file, const PenEntry* e, bool wide);
int ReadPenRecord(PenEntry* out, FileRecord* file, int32_t textFlags);
int WriteLineStyleRecord(FileRecord* file, const LineStyleEntry* e, bool wide);
int ReadLineStyleRecord(LineStyleEntry* out, FileRecord* file, int32_t textFlags);
int WriteShadowRecord(FileRecord* file, const ShadowEntry* e, bool wide);
int ReadShadowRecord(ShadowEntry* out, FileRecord* file, int32_t textFlags);
int WriteColorRecord(FileRecord* file, const DocColorEntry* e, bool wide);
int ReadColorRecord(DocColorEntry* out, FileRecord* file, int32_t textFlags);
// Files below version 1792 number the kinds 0 process, 1 spot, 2 tint.
int ReadColorRecordOld(DocColorEntry* out, FileRecord* file, int32_t textFlags);
// `tables` stands in for an entry's own tables that are missing or short.
int WriteHatchingRecord(FileRecord* file, const HatchingEntry* e, bool wide, const DocTables* tables);
int ReadHatchingRecord(HatchingEntry* out, FileRecord* file, int32_t textFlags, uint32_t version);
int WritePatternRecord(FileRecord* file, const PatternEntry* e, bool wide);
int ReadPatternRecord(PatternEntry* out, FileRecord* file, int32_t textFlags, uint32_t version);
int WriteCalloutStyleRecord(FileRecord* file, const CalloutStyle* e, bool wide);
int ReadCalloutStyleRecord(CalloutStyle* out, FileRecord* file, int32_t textFlags, uint32_t version);
int WriteViewRecord(FileRecord* file, const ViewEntry* e, bool wide);
int ReadViewRecord(ViewEntry* out, FileRecord* file, int32_t textFlags);
int WriteFontRecord(FileRecord* file, const FontEntry* e, bool wide);
// The variant names go to new Handles (freed by the caller on failure: none
// is left on failure).
int ReadFontRecord(FontEntry* out, FileRecord* file, int32_t textFlags);
int WriteTextFormatRecord(FileRecord* file, const TextFormatEntry* e, bool wide);
int ReadTextFormatRecord(TextFormatEntry* out, FileRecord* file, int32_t textFlags, uint32_t version);
int WriteNamedEntryRecord(FileRecord* file, const NamedEntry* e, bool wide);
int ReadNamedEntryRecord(NamedEntry* out, FileRecord* file, int32_t textFlags);
// The text attribute block (the current attributes of a text format list,
// and part of a callout style record). Its tab stops go to a new Handle.
int WriteTextAttributes(FileRecord* file, const TextAttributes* a);
int ReadTextAttributes(TextAttributes* out, FileRecord* file);

// ---- tables ----------------------------------------------------------------------------------

// Readers: *out a new table Handle, or null when the offset is 0 or the
// count is below the minimum of the file's version (status 0), or on
// failure (its status).
int ReadPenRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadLineStyleRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadShadowRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadColorRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadHatchingRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadPatternRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadCalloutStyleRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
int ReadNamedEntryRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags);
int ReadViewRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);
// A stored font list (FNT_DisposeFontList frees it).
int ReadFontTable(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags);
int ReadTextFormatRecords(Handle* out, FileRecord* file, int32_t offset, int32_t textFlags, uint32_t version);

// Writers: *slot the position (0 when nothing is written).
int WritePenRecords(FileRecord* file, Handle table, bool wide, int32_t* slot);
int WriteLineStyleRecords(FileRecord* file, Handle table, bool wide, int32_t* slot);
int WriteShadowRecords(FileRecord* file, Handle table, bool wide, int32_t* slot);
int WriteColorRecords(FileRecord* file, Handle table, bool wide, int32_t* slot);
int WriteHatchingRecords(FileRecord* file, const DocTables* t, GrObjectHandle objects, bool wide, int32_t* slot);
int WritePatternRecords(FileRecord* file, const DocTables* t, GrObjectHandle objects, bool wide, int32_t* slot);
int WriteCalloutStyleRecords(FileRecord* file, Handle table, bool wide, int32_t* slot);
int WriteNamedEntryRecords(FileRecord* file, Handle table, bool wide, int32_t* slot);
// The views and right after them the current view key (written also
// without views, so that the key is always where the reader looks).
int WriteViewRecords(FileRecord* file, Handle table, int32_t currentView, bool wide, int32_t* slot);
int WriteFontTable(FileRecord* file, Handle fontList, bool wide, int32_t* slot);
// The text formats and right after them the current text attributes.
int WriteTextFormatBlock(FileRecord* file, const TextFormatList* list, bool wide, int32_t* slot);

// ---- groups ------------------------------------------------------------------------------------

// The resource tables in writing order (pens, line styles, shadows,
// colours, hatchings, patterns, callout styles, named entries), each
// recording its slot in dir.
int WriteNativeTables(FileRecord* file, DocumentRecord* doc, NativeDirectory* dir, bool wide);
// Reads the resource tables the directory names into the document (see
// above); what fails or gives nothing leaves the document's own.
void ReadNativeTables(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* file, uint32_t version,
                      int32_t textFlags);
// The views of slot 7 and the current view key after them; a file without
// a view table keeps the key where the table would end (the current
// position). The document keeps its views and key when the read fails.
void ReadViewTable(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* file, int32_t textFlags,
                   uint32_t version);
// The text formats of slot 14 and the current attributes after them, taken
// only when both were read.
void ReadTextFormatBlock(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* file, int32_t textFlags,
                         uint32_t version);
