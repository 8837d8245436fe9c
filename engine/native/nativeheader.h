// nativeheader.h: the header of native drawing files.
//
// Every native file starts with a fixed header: the magic ("QORF", or
// "QORZ" for the compressed form), the version, a few document-wide flags,
// the drawing's bounds and the password field (nativepassword.h). The
// header is read before anything else, both to tell a native file from
// others and to choose the reader of its version; it is written first when
// a document is saved. Seven historic layouts exist and are tried from the
// newest down: 2594, 2565, 1792, 1536 (all alike but for the lowest version
// they take and whether they take "QORZ"), 1280, 768 and the tagged layout
// of release 2 (no magic, no password).
//
// On disk, layouts 1280 and later:
//   0 magic, 4 version (u32), 8 writer version (u32), 12 header word (u16),
//   14 3D kind (u8), 15 wide text (u8), 16 bounds (six f32 in the order of
//   FloatBounds3D), 40 password field (32 bytes), 72 the directory and
//   settings block of the document block (nativeblock.h).
// Layout 768: 108 bytes; magic, versions at 0-11, header word at 48, a
// non-zero u16 at 50 makes the 3D kind 1, six 32-bit bounds at 52, 32 bytes
// of creator tag at 76; its password field lies at 224.
// Tagged layout: 120 bytes; version at 34, writer version at 38, a name of
// up to 18 characters at 74 (the creator tag), four 32-bit integers at 104
// (the first four bounds).
//
// Passwords: a file whose magic reads plainly is unprotected whatever its
// password field holds. Otherwise layouts 1536 and later unmask their first
// ten words with the file's own password; 1280 and 768 with the current
// password. A file of version 2565 or later opens whatever password is
// current; 1792 and 1536 need the current password to equal the file's
// (else kErrPassword). A redlining file (the redlining password stored,
// "_rl.qor" in its name, any case, and for layout 2594 also "_rl.qvd") takes
// the redlining password as its per-open password. A header that no layout
// takes but that is plainly a masked native header (its magic and version
// unmask with one mask) was protected under another program's password
// key: kErrPassword too, with a log line, rather than "unknown format".
//
// Statuses: 0; kErrNotThisLayout a native version this engine does not read
// (unknown, or newer than kHighestNativeVersion); kErrBadFile no layout fits;
// kErrPassword a wrong or missing password; the platform's read status
// (kErrOpenAccess, kErrEndOfData, kErrBadPosition) ends the search at once.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/files/osfile.h"
#include "qor_common/memory/osmemhandles.h"

struct DocumentRecord;

constexpr int kErrPassword = 199;

// The in-memory header (one Handle per document read from a native file,
// DocumentRecord::nativeHeader), the fields of its 296-byte stored image in
// order.
struct NativeFileHeader {
  uint32_t magic;          // kNativeMagic or kCompressedMagic
  uint32_t version;
  uint32_t writerVersion;
  uint16_t headerWord;     // written as 1
  uint8_t kind3D;          // 0 none; 1 the root is a 3D group; 2 a 3D group in the tree
  uint8_t wideText;        // 1 texts are UTF-16, 0 code page 1252
  FloatBounds3D bounds;
  char creatorTag[256];    // narrow text; "123456" when the file gives none
};
constexpr int32_t kNativeHeaderImageSize = 296;
constexpr int32_t kPasswordFieldOffset = 40;
constexpr int32_t kOldPasswordFieldOffset = 224;  // layout 768

// This engine's creator tag.
constexpr char kCreatorTag[] = "10.22-10-EN";
// The tag of a header whose file gives none.
constexpr char kNoCreatorTag[] = "123456";

// Reads the header of an open file: *out a new NativeFileHeader Handle on
// status 0 (null otherwise).
int ReadNativeHeader(Handle* out, FileRecord* file);

// The header's record, or null.
inline NativeFileHeader* NAT_Header(Handle header) {
  return header && SL_GetHandleSize(header) >= static_cast<int32_t>(sizeof(NativeFileHeader))
             ? static_cast<NativeFileHeader*>(SL_HandleData(header))
             : nullptr;
}

// A zeroed header with this engine's creator tag, filled from the document
// (FillNativeHeader). kErrMemory.
int NewNativeHeader(Handle* out, DocumentRecord* doc);
// Refreshes a header before a save: magic "QORF", both versions the newest,
// header word 1, the 3D kind from the root object, the wide-text flag from
// the texts the save writes, and the bounds of the live objects (for a
// document without a 3D view state after recomputing the root's). kErrBadHandle
// for a null argument.
int FillNativeHeader(Handle header, DocumentRecord* doc);
// Writes the 296-byte image at offset 0 (masked with the current
// password's mask when there is one) and the scrambled current password at
// 40. Bytes 72-295 are placeholders the document block overwrites.
// kErrBadHandle for a null header; the status of the image's write.
int WriteNativeHeader(Handle header, FileRecord* file);

// The password field of a file of that version (its offset and scramble by
// layout), unscrambled into out (32 bytes): true when it was read (whether
// or not it holds a password).
bool ReadPasswordField(char out[32], uint32_t version, FileRecord* file);
// Writes the scrambled password (null: the empty one) where the version's
// layout keeps its field. True when written.
bool WritePasswordField(const char* password, FileRecord* file, uint32_t version);

// True when a document's texts need the wide form (nativeio.h
// NAT_NeedsWideText): names of layers and of every table entry, view
// ports, referenced files, object information and the contents of texts.
bool DocumentNeedsWideText(DocumentRecord* doc);
