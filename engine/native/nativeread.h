// nativeread.h: reading native drawing files into a document.
//
// OpenNativeFile reads a "QORF" file through a chunk buffer;
// OpenCompressedNativeFile inflates a "QORZ" file (its first 72 bytes, a
// u32 big-endian length N, then one zlib stream of the rest) into memory
// and reads that. Both read the header (nativeheader.h), keep it with the
// document, and run the reader of its version:
//
//   version       reader                    top level of the stream
//   2594 and on   ReadNativeDrawing2594     one root group (its children the layers)
//   2565-2593     ReadNativeDrawing2565     one root group
//   1792-2564     ReadNativeDrawing1792     one root group
//   1536-1791     ReadNativeDrawing1536     the layers
//   1280-1535     ReadNativeDrawing1280     the layers
//   below 1280    the older readers (oldformats.h)
//
// A band reader reads the document block's phase 0 (nativeblock.h), the
// object stream (nativestream.h), installs the objects in place of the
// document's, and reads phase 1 and the trailer. A damaged file is refused
// whole: a damaged directory, a file below 1792 that names referenced files
// and a top level that is no group where one is due give kErrBadFile, a stream
// that fails its own status; the document keeps no object of the file, and
// the open closes the new window, so no partial document stays. A stream
// that ends before its first object gives kErrEndOfData from 1792 on (nothing
// to show) and an empty drawing below.
//
// The per-open password is cleared after every read. Everything runs on the
// engine's UI thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// A null document reads nothing: kErrBadHandle.
int OpenNativeFile(FileRecord* file, DocumentRecord* doc, bool fixLayers);
int OpenCompressedNativeFile(DocumentRecord* doc, FileRecord* file);
// Reads the header, keeps it with the document and runs the version's
// reader on an open (buffered) file.
int ReadNativeDocument(FileRecord* file, DocumentRecord* doc, bool fixLayers);
int ReadNativeByVersion(bool fixLayers, DocumentRecord* doc, uint32_t version, FileRecord* file);

int ReadNativeDrawing1280(DocumentRecord* doc, FileRecord* file, bool fixLayers);
int ReadNativeDrawing1536(DocumentRecord* doc, FileRecord* file, bool fixLayers);
int ReadNativeDrawing1792(DocumentRecord* doc, FileRecord* file, bool fixLayers);
int ReadNativeDrawing2565(DocumentRecord* doc, FileRecord* file, bool fixLayers);
int ReadNativeDrawing2594(DocumentRecord* doc, FileRecord* file, bool fixLayers);

// While a native file is read / while the file read was compressed.
bool NAT_ReadingNative();
bool NAT_ReadingCompressed();

// The reader of versions below 1280 (versions 3 and 4, the tagged format
// of release 2): ReadOlderNativeFile unless a test puts another in its
// place; null puts it back.
using NativeOlderReader = int (*)(DocumentRecord* doc, FileRecord* file, uint32_t version, bool fixLayers);
void NAT_SetOlderNativeReader(NativeOlderReader reader);

// Opens the 3D view of a 3D document on its first 3D group after a read
// (the document windows install it; without it the read ends there, 0).
using NativeOpen3DViewProc = int (*)(DocumentRecord* doc, GrObjectHandle first3DGroup);
void NAT_SetOpen3DViewProc(NativeOpen3DViewProc proc);

// Callouts of files of 2565 and later whose label is aligned with the
// vertical code 5 take code 2 and are laid out again with their style.
void NAT_FixCalloutAlignment(DocumentRecord* doc);
