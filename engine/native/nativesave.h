// nativesave.h: writing a document as a native drawing of the current
// version (2594, uncompressed).
//
// The file is written in this order: the header (nativeheader.h), the
// document block's first pass (nativeblock.h), the object stream at the
// directory's slot 15 through a 409,600-byte write buffer (the document's
// root group with the layers of the layer table, then 0xFF0F), and the
// block's second pass, which stores the tables again at the same offsets,
// now with each saved layer's stream offset in the layer selection table.
//
// Saving never touches the user's file until the new one is complete: the
// bytes go to a new file made beside the target (same folder, so the same
// file system), which is flushed to the disk and then renamed over the
// target in one step. Any failure (a read-only folder, a full disk, a
// record that cannot be written) removes the new file, leaves the target
// as it was, and is reported with its status and a sentence naming the
// reason.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"

struct DocumentRecord;

// The write buffer of the object stream.
constexpr int32_t kNativeWriteBufferSize = 409600;

// Writes the document into an open file (for writing and reading, from
// offset 0). layerTable: LayerTableEntry of the layers to save (their
// selection words get their stream offsets). The document's native header,
// when it has one, is refreshed (FillNativeHeader). 0 or the first failing
// write's status.
int WriteNativeFile(DocumentRecord* doc, FileRecord* file, Handle layerTable);

// Adds the fonts of every live text, at any depth, of each layer named in
// the layer table to *fontList (a collected list, docfonts.h; made when
// null), so that the font table of the file covers the saved objects. 0.
int CollectLayerTableFonts(GrObjectHandle firstLayer, Handle layerTable, Handle* fontList);

// The layer table of every live layer of the document (selection -1), for
// a save of the whole document; null when it has none or out of memory.
Handle NAT_AllLayersTable(DocumentRecord* doc);

// Saves the layers of the table (null: every live layer) as the file at
// `path` through a new file renamed into place (see above). On failure
// `why` (capacity units, may be null) gets the reason, e.g. "cannot write
// /a/b.qor: No space left on device". 0, or the status of the step that
// failed.
int SaveNativeFileSafely(DocumentRecord* doc, const char16_t* path, Handle layerTable, char16_t* why = nullptr,
                         int32_t whyCapacity = 0);
