// nativeblock.h: the document block of native files: the directory, the
// settings block, the creator strings and the small tables, read in two
// phases around the object stream and written in two passes around it.
//
// Layout of a file of version 1792 or later (older bands in brackets):
//   0     72        header and password field (nativeheader.h)
//   72    96 (64)   directory: 24 i32 file offsets (16 below 1536)
//   168 (136)       settings block, 191 bytes (163 for 1536-1791, 119 below)
//   359 (331, 255)  two creator strings of 30 bytes, each byte inverted
//   419 on          the tables, in the writer's order
//   slot 15         the object stream
// A directory offset of 0 means the table is absent.
//
// Slots: 0 layer selection table; 1 pens; 2 line styles; 3 shadows; 4
// colours; 5 hatchings; 6 patterns; 7 views and the current view key; 8
// fonts (read after the object stream); 10 page setup; 11 trailer (after
// the stream); 12 referenced files (1792 and later); 13 view ports; 14 text
// formats and the current text attributes; 15 the object stream; 16
// callout styles (1536 and later); 19 BOM lists (2565 and later, after the
// stream); 20 named entries (2594 and later). The others are 0.
//
// Damaged files: every slot that is set must point past the fixed part of
// the file and before its end, the object stream's slot must be set, and
// every count is checked against the bytes that remain; a directory that
// fails this is refused (kErrBadFile) before anything is read from it. Within
// the tables a record that cannot be read costs only its table: the document
// keeps its own (its defaults), except the referenced files and the view
// ports, which are then absent.
//
// The settings block holds DocPrefs field by field (docprefs.h): grid
// colours 1-3 (three u8 each), the grid f32 and its two i16, a u8 of the
// five grid flags and flags A and B (bits 0-6), the window's eight f32, two
// u8 and two i16, from 1792 the window's FloatBounds3D, the shadow's two
// f32, the thread's ten f32, from 1536 the ThickThinPrefs (eight i32, two
// f32, two i16), the background's f32, i16 and colour (three u8), the line
// values (third as i16, then first, second, fourth as u8), the first rest
// byte, and from 1792 the i32. A value stored as u8 is the low byte of its
// 16-bit field. What a version lacks gets its defaults; what is not stored
// at all is 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/texts/oldrecords.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/files/osfile.h"

struct DocumentRecord;

constexpr int32_t kDirectorySlots = 24;
constexpr int32_t kDirectoryOffset = 72;

enum NativeSlot : int32_t {
  kSlotLayerSelection = 0,
  kSlotPens = 1,
  kSlotLineStyles = 2,
  kSlotShadows = 3,
  kSlotColors = 4,
  kSlotHatchings = 5,
  kSlotPatterns = 6,
  kSlotViews = 7,
  kSlotFonts = 8,
  kSlotPageSetup = 10,
  kSlotTrailer = 11,
  kSlotFileReferences = 12,
  kSlotViewPorts = 13,
  kSlotTextFormats = 14,
  kSlotObjectStream = 15,
  kSlotCalloutStyles = 16,
  kSlotBomLists = 19,
  kSlotNamedEntries = 20,
};

struct NativeDirectory {
  int32_t slot[kDirectorySlots];
};

// Slots stored by a version (16 below 1536).
int32_t DirectorySlotCount(uint32_t version);
// The settings block's offset and size, and the creator strings' offset.
int32_t SettingsBlockOffset(uint32_t version);
int32_t SettingsBlockSize(uint32_t version);
int32_t CreatorStringsOffset(uint32_t version);

// The directory (converted from big-endian) with the checks above: 0,
// kErrBadFile for a damaged directory, or the read's status.
int ReadNativeDirectory(NativeDirectory* out, FileRecord* file, uint32_t version);
// The settings block into a zeroed DocPrefs, the fields the version lacks
// set to their defaults. 0 or the read's status.
int ReadDocPrefsBlock(DocPrefs* out, FileRecord* file, uint32_t version);
// Writes the settings block of the current version at the current position.
int SaveDocPrefsBlock(FileRecord* file, const DocPrefs* prefs);

// Calls f(header, layers) for each record of a view-port list (a Handle of
// ViewPortHeader records, each followed by its layers), stopping at a
// record whose size word does not fit the list or its layer count.
template <class F>
void ForEachViewPort(Handle list, F f) {
  const int32_t total = SL_GetHandleSize(list);
  const auto* base = static_cast<const uint8_t*>(SL_HandleData(list));
  for (int32_t at = 0; base && total - at >= kViewPortHeaderSize;) {
    ViewPortHeader h;
    std::memcpy(&h, base + at, sizeof(h));
    const int64_t need = kViewPortHeaderSize + int64_t{kViewPortLayerSize} * h.layerCount;
    if (h.size < uint32_t(kViewPortHeaderSize) || h.size > uint32_t(total - at) || need > h.size) return;
    std::vector<ViewPortLayer> layers(h.layerCount);
    if (h.layerCount) std::memcpy(layers.data(), base + at + kViewPortHeaderSize, h.layerCount * sizeof(ViewPortLayer));
    f(h, layers);
    at += static_cast<int32_t>(h.size);
  }
}

// ---- the two phases -----------------------------------------------------------------

// Phase 0 (before the object stream): the settings block, the directory,
// the creator strings, the resource tables, views, page setup, referenced
// files, view ports and text formats. Phase 1 (after it): the fonts (the
// document's font-id map, applied to its objects, formats and styles), the
// BOM lists and the BOM style check. The status is the directory's (phase
// 0; kErrNotThisLayout for a file below 1792 that names referenced files) or
// the BOM lists' and check's (phase 1). `version` is the band's value (1280,
// 1536, 1792, 1793, 2565, 2594); textFlags nativeio.h's.
int ReadNativeDocumentBlock(DocumentRecord* doc, FileRecord* file, uint32_t version, NativeDirectory* dir,
                            int32_t phase, int32_t textFlags);
// The trailer of slot 11 into a new Handle (null without one).
int ReadNativeTrailer(FileRecord* file, const NativeDirectory* dir, int32_t* length, Handle* out);
// The layer selection table of a file (its directory and slot 0): a new
// Handle of LayerTableEntry records, null when the file has none.
int ReadLayerSelectionTable(Handle* out, FileRecord* file, int32_t textFlags, uint32_t version);

// Writes the block of the current version: first pass (secondPass false)
// the creator strings and every table, second pass the same tables again
// at the same offsets (the layer selection table then holds the layers'
// stream offsets); then the directory and the settings block. dir starts
// zeroed and records the slots (slot 15: where the stream starts).
// layerTable: LayerTableEntry of the layers saved; fontList: the fonts the
// saved objects use (may be null).
int WriteNativeDocumentBlock(NativeDirectory* dir, DocumentRecord* doc, FileRecord* file, Handle layerTable,
                             Handle fontList, bool wide, bool secondPass);
// Writes what follows the object stream at the end of the file: the BOM
// lists (slot 19) and the trailer the document was read with (slot 11), and
// records their slots in dir for the second pass to store.
int WriteNativeTrailingBlocks(NativeDirectory* dir, DocumentRecord* doc, FileRecord* file, bool wide);
