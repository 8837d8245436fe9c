// opendispatch.h: opening a file into a new document window.
//
// OpenDocumentFile is the ordinary open: it detects the format
// (fileformat.h), makes a new untitled document window in front, imports
// the file into it with OpenOneFile and repairs the document's resource
// tables afterwards. A failed import closes the new window again, so no
// partly read document stays open.
//
// Readers present in this engine: native drawings of versions 1280 and
// later (nativeread.h), CGM (binary, clear text, gzip), SVG, PNG, JPEG, BMP,
// PCX, CALS and TIFF (the picture number is the TIFF image number; 0 its
// default image). The older native versions and 3D viewing files are
// detected but have no reader yet: their open answers kErrNotThisLayout
// (native) or kErrBadFile (the others) and writes a log line naming the format.
//
// Statuses: 0; kErrNotThisLayout a native format this engine cannot read;
// kErrBadFile no reader recognised the file; kErrPassword a protected native
// drawing whose password is not the current one; kErrOpenAccess the file cannot
// be opened, or the path names no regular file (a folder, named pipe, socket or
// device: refused unread, and the log says which); kErrMemory no document
// window could be made; the reader's or the platform's status otherwise. The
// per-open password is cleared after every import.
//
// Everything here runs on the engine's UI thread; the flags below are set
// and cleared by the function that names them on every way out.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/links/views/docwindows.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// Runs the reader of `code` into the document, with the
// importing flag set meanwhile, under the import's budget
// (engine/document/import/importlimits.h): a file that meets one of its limits
// fails with kErrImportBudget or kErrImportTooDeep, or kErrCancelled when the
// control cancelled it.
int OpenOneFile(DocumentRecord* doc, FileRecord* file, int16_t code, int32_t pictureNumber);

// The ordinary open; *windowOut (may be null) receives the new document
// window on success, 0 otherwise.
int OpenDocumentFile(FileRecord* file, int32_t pictureNumber, WindowRef* windowOut = nullptr);

// New files open into a new untitled document window
// (NewUntitledDocumentWindow, engine/links/views/docwindows.h).

// The repairs after loading a 2D document: empty groups deleted, the colour,
// line-style and pen tables repaired against the default tables, and ids
// given to layers and objects that have none.
void NAT_PurgeDocumentAfterLoad(DocumentRecord* doc);
// Each repair works on the document's tables (see the implementation for the
// rules); false without a document (null).
bool NAT_RepairColorTable(DocumentRecord* doc);
bool NAT_RepairLineStyleTable(DocumentRecord* doc);
bool NAT_RepairPenTable(DocumentRecord* doc);

// The open's state flags, for the readers that look at them.
bool NAT_Importing();
bool NAT_OpeningNewWindow();
