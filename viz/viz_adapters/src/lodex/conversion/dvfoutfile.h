// dvfoutfile.h: output files, confined to the conversion's output folder.
//
// Every writer writes its files through here, so that one rule holds for
// all of them: a conversion writes below its output folder and nowhere
// else. Names that reach a writer come from the source files (component
// names, referenced file names) and the recipe, and they must not steer a
// write elsewhere: a name that climbs out with "..", an absolute name
// outside the folder, or a folder below it that is a symbolic link (to
// anywhere) is refused with error 11235 and nothing is written. The folder
// itself may be reached through links: the user chose it.
//
// The check does not trust names after it made them: the folders below the
// output folder are opened one at a time relative to the one above
// (openat with O_NOFOLLOW), created when missing, so a link swapped in
// between the check and the write is still not followed. The data go to a
// new temporary file in the target's folder, created exclusively, and are
// renamed over the target only once complete and flushed: a failed write
// never leaves a half file under the name, and a link standing at the
// target's name is replaced, not written through.
#pragma once

#include <cstddef>
#include <cstdio>

struct dvfFile;

struct dvfOutputFile {
  FILE* stream;    // the temporary file: write here
  int folder;      // descriptor of the target's folder
  char* tempName;  // the temporary file's name in that folder
  char* leafName;  // the target's name in that folder
  char* path;      // the target as asked (for messages)
  char* root;      // the folder it is confined to, as asked (null: its own)
};

// The folder a conversion's files are confined to: its output folder, or
// null when it has none (the folder of each file is then its own root).
const char* dvfOutputRoot(const dvfFile* conversion);

// A new output file for `path` below `root` (a null or empty root: the
// path's own folder, so only the file's name is checked). Relative paths
// are taken from the framework's current directory. Null after error 11235
// (outside the folder, a link on the way) or 11236 (cannot create).
dvfOutputFile* dvfOutputCreateIn(const char* root, const char* path);
// dvfOutputCreateIn with the conversion's root.
dvfOutputFile* dvfOutputCreate(const dvfFile* conversion, const char* path);
// Flushes and syncs the data and renames the file into place; frees the
// record. 0, or -1 after error 11236 (the temporary file is removed).
int dvfOutputCommit(dvfOutputFile* file);
// Removes the temporary file and frees the record (null is allowed).
void dvfOutputAbort(dvfOutputFile* file);
// Writes `size` bytes as the whole file: 0, or -1 after error 11235/11236.
int dvfOutputSave(const dvfFile* conversion, const char* path, const void* data, size_t size);
int dvfOutputSaveIn(const char* root, const char* path, const void* data, size_t size);

// What a conversion wrote, so that a conversion that fails can take it back.
// While a conversion is set here, each commit that makes a new file (none
// stood at its name) notes the file on it (dvfFile::writtenFiles); a file
// it replaced is not noted, since others (another file of the job, an
// earlier run) may name it too. Replacing a file it noted itself keeps the
// note. Returns the conversion set before, for the
// caller to set again when done; null stops noting.
dvfFile* dvfOutputNoteWrites(dvfFile* conversion);
// Removes the files noted on the conversion, each reached as it was
// written (below its root, no link followed on the way: one swapped in
// since is not followed), and forgets them. A file that was written again
// since by anything but this conversion (another conversion's output under
// the same name) stays. The number removed.
int dvfOutputRemoveWritten(dvfFile* conversion);
