// formattable.h: the file formats the engine reads and writes, one row each.
//
// A row holds everything the engine knows of one FileFormatCode: its name,
// the extensions its files usually carry, the test that recognises its
// files, the reader that imports one into a document window and the writer
// that exports a document's view into one. Every open and every export goes
// through these rows: the detection (fileformat.h) runs the tests in the
// order of the rows, the open (opendispatch.h) runs the row's reader, the
// front end's export and the tools run the row's writer. A format added to
// the engine is one row here, and nothing else learns of it by a switch.
//
// Each column has one signature, which the modules' own entries take; a
// row adds only what its module leaves to the caller. A null column means the
// engine has no such step for the format: the native version bands after
// the first are recognised by the first band's test (the header says which
// band), a format without a reader reads nothing, one without a writer is
// not written.
//
// The rows are constant and the same for every program; everything here
// runs on the engine's UI thread.
#pragma once

#include <cstdint>
#include <span>

#include "base/qortypes.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// Recognises the row's format in a file opened for reading and positioned
// at its start. 0 with *code set to the format's code (a test may answer
// another code of its family: the native test names the version band),
// or 0 with *code left alone when the file is not of the format. A status
// says why the file's own format could not be told: kErrNotThisLayout (a
// native file of an unknown version) and kErrMemory end the detection,
// kErrPassword is answered when no later test takes the file, and any
// other status counts as "not this format".
using FormatDetectProc = int (*)(FileRecord* file, int16_t* code);
// Reads the file into the document. The picture number chooses one image
// of a file of several (a TIFF's image; 0: the reader's default, which for
// a TIFF of pages is every page); readers of one-picture formats ignore it.
// 0 or the reader's status.
using FormatReadProc = int (*)(DocumentRecord* doc, FileRecord* file, int32_t picture);
// Writes the view of the document into the file, opened for writing;
// `named` is the file the user asked for (the written file may be a
// temporary one beside it, and a writer that records a title takes the
// target's); the scale enlarges raster pictures. 0 or the writer's status.
using FormatWriteProc = int (*)(DocumentRecord* doc, FileRecord* file, FileRecord* named, double scale);

// Row flags.
// The test runs while the engine starts up (the others wait until it runs).
constexpr uint32_t kFormatAtStartUp = 0x1;
// The writer renders a raster picture of the view.
constexpr uint32_t kFormatPicture = 0x2;

struct FileFormatRow {
  int16_t code;            // the FileFormatCode
  const char* name;        // "CGM", "PNG"...: export option profiles are named after it
  const char* extensions;  // lower case, without the dot, separated by spaces; "" none
  uint32_t flags;
  FormatDetectProc detect;
  FormatReadProc read;
  FormatWriteProc write;
};

// Every row, in the order the detection tries them.
std::span<const FileFormatRow> FMT_Rows();
// The row of a code, or null for a code the engine does not know.
const FileFormatRow* FMT_Row(int16_t code);
// The first row whose extensions hold the extension of the file name or
// path (after the last '.' of its last component, in any case), or null.
const FileFormatRow* FMT_RowOfName(const char16_t* path);
