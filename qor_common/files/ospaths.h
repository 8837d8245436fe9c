// ospaths.h: path text, folders and file operations.
//
// Path text is UTF-16, at most 511 units plus the terminator. Splitting
// accepts both '/' and '\' as separators, and stored path text keeps its
// bytes exactly (paths inside documents may be written on another system).
// Where a function adds a separator it uses the path's own style: '\' when
// the path has a '\' and no '/', else '/'.
//
// Paths handed to the OS are POSIX UTF-8 with every '\' turned into '/'
// (OS_NativePath). A "shell shortcut" is a symbolic link: it resolves to the
// file or folder it finally points at.
//
// Deliberate behaviours:
//   - OS_CopyFile and OS_SameFile compare file identity (device and inode),
//     so another spelling of the same file (a relative form, a link, a hard
//     link) is still the same file, and a copy never truncates its source.
//   - OS_CreateFolderPath never changes the current directory (the download
//     thread runs at the same time).
//   - OS_WalkFolder remembers every folder it has entered, so links to the
//     folder itself, to an ancestor or to a folder seen before are skipped:
//     the walk always ends.
//   - OS_RenameFile never replaces an existing file, and falls back to a copy
//     and delete when source and target lie on different file systems.
#pragma once

#include <cstdint>
#include <string>

#include "qor_common/files/osfile.h"
#include "qor_common/osutils/osdatetime.h"
#include "base/qortypes.h"

// The UTF-8 form of a stored path that is handed to the OS ('\' becomes '/').
// Null gives "".
std::string OS_NativePath(const char16_t* path);

// ---- record names and path text ----------------------------------------------

// The record's name into `out` (256 units); kErrBadArg for a null record (out
// empty).
int OS_GetFileName(char16_t* out, const FileRecord* rec);

// The record's full path into `out` (512 units); kErrBadArg for a null record.
int OS_GetFilePath(char16_t* out, const FileRecord* rec);

// True when both records' files exist and are the same file (same device and
// inode).
bool OS_SameFile(const FileRecord* a, const FileRecord* b);

// The part of `path` after its last separator (the whole path without one)
// into `out`, cut to capacity - 1 units.
void OS_FileNameFromPath(const char16_t* path, char16_t* out,
                         int32_t capacity = kFileNameChars);

// Cuts `path` after its last separator, which stays; no change without one.
void OS_FolderOfPath(char16_t* path);

// Points the record at another file in the same folder: a record with a name
// gets `name` in place of its last path component; a record without a name (a
// folder record) gets a separator, if its path lacks one, and `name` appended.
// Then the record is initialised from the new path. An open stream is closed
// first (pending write-buffer bytes are flushed) and a buffer ended, so nothing
// leaks. kErrBadArg for a null record or when the new path would not fit in 511
// units (the record is then unchanged).
int OS_SetFileRecordName(FileRecord* rec, const char16_t* name);

// Searches back from the end for a '.', not past the last separator and not
// testing the first unit. When one is found and at most 33 units follow it,
// the path is cut there. True when a dot was found, whether or not it was
// cut.
bool OS_StripExtension(char16_t* path);

// Searches back from the end for a '.', across separators too, not testing
// the first unit. When at most 32 units follow it, copies the dot and what
// follows into `out` (at least 34 units) and returns true; false otherwise
// (out empty).
bool OS_GetExtension(const char16_t* path, char16_t* out);

// Appends `name` to `path` with exactly one separator between: one is added
// when neither side has it, and the path's own trailing one is dropped when
// the name starts with one. The result is cut to `size` - 1 units.
void OS_JoinPath(char16_t* path, const char16_t* name, int32_t size);

// ---- the program ----------------------------------------------------------------

// Full path of the program's file: the executable, or the shared library
// this module is linked into (the control, the 3D library). `out` holds 512
// units. kErrExists when it cannot be had or does not fit.
int OS_GetProgramPath(char16_t* out);

// The program's folder with its trailing '/'. kErrExists when it cannot be had.
int OS_GetProgramFolder(char16_t* out);

// ---- folders --------------------------------------------------------------------

// True for a non-empty path of an existing folder (links followed).
bool OS_FolderExists(const char16_t* path);

// Creates every missing folder of an absolute path. 0, or kErrBadArg for a null
// path, one of 3 units or fewer, a relative path, a path containing ':', or
// when a component cannot be created (or exists and is no folder). Folders
// made before a failure stay.
int OS_CreateFolderPath(const char16_t* path);

// Called for each file of a walk with the file's folder (with a trailing
// separator), its name and the caller's data. Returns true to go on.
using OS_WalkProc = bool (*)(const char16_t* folder, const char16_t* name, void* user);

// Calls `proc` for every file of `folder`, in name order, and with `recurse`
// for the files of its sub-folders too (depth first, as they come in name
// order). Folders are never passed to the callback. A link to a file is
// passed as its target's folder and name; a link to a folder is entered like
// a folder, unless that folder has been entered already. A dangling link is
// passed as a file. Sub-folders that cannot be read are skipped. Returns
// false when the callback stopped the walk or `folder` cannot be read, true
// when the walk ran to its end.
bool OS_WalkFolder(const char16_t* folder, OS_WalkProc proc, void* user, bool recurse);

// When `path` is a symbolic link that resolves, stores the absolute path of its
// final target in `out` (512 units; may be null) and returns 0; kErrBadArg when
// it is no link, dangling, or its target does not fit.
int OS_ResolveShortcut(char16_t* out, const char16_t* path);

// ---- file information and operations -----------------------------------------------

// FileInfo flags.
constexpr uint32_t kFileInfoReadOnly = 1;  // the user may not write it
constexpr uint32_t kFileInfoFolder = 2;
constexpr uint32_t kFileInfoHidden = 4;    // the name starts with '.'

struct FileInfo {
  uint32_t flags;
  DateTimeRecord created;   // local time; the change time where the file system keeps no birth time
  DateTimeRecord modified;  // local time
  uint32_t size;            // low 32 bits of the size
};

// What a path names, links followed: for a caller that must say why a path
// was refused (OS_OpenFile opens regular files only).
enum OSPathKind : int {
  kPathMissing = 0,  // nothing, or nothing that can be looked at
  kPathFile,         // a regular file
  kPathFolder,
  kPathPipe,         // a named pipe (FIFO)
  kPathSocket,
  kPathDevice,       // a character or block device
};
OSPathKind OS_GetPathKind(const char16_t* path);
// "nothing", "file", "folder", "named pipe", "socket", "device".
const char16_t* OS_PathKindName(OSPathKind kind);

// True when the record's file (or folder) exists. Fills `info` (zeroed
// first) when given.
bool OS_GetFileInfo(const FileRecord* rec, FileInfo* info);

// Opens the record's file for reading (apart from the record's own stream),
// reads its length and closes it. kErrOpenAccess when it cannot be opened (or
// is no regular file), kErrBadPosition when the length exceeds i32.
int OS_GetFileSizeOf(const FileRecord* rec, int32_t* size);

// Copies the source file's bytes to the destination, which is created or
// truncated. kErrOpenAccess for a null source or one that cannot be opened for
// reading, a null destination or one that cannot be opened for writing (either
// of them no regular file);
// kErrSameFile when both are the same file (same path, or the same device and
// inode: the file is left untouched); kErrOpenAccess / kErrOpen for read /
// write errors during the copy. Both files are closed; the first error is
// returned.
int OS_CopyFile(const FileRecord* src, const FileRecord* dst);

// Deletes the record's file. kErrSharing when the system reports it busy,
// kErrExists for any other failure (missing, a folder, no permission).
int OS_DeleteFile(const FileRecord* rec);

// ---- writing a file safely -----------------------------------------------------------
//
// A writer of the user's files writes a new file beside the target, makes
// it reach the disk, and renames it over the target in one step, so that a
// failure at any point (a full disk, a crash) leaves the target as it was:
//   OS_CreateTempFileBeside, the writes, OS_SyncFile, OS_CloseFile,
//   OS_ReplaceFile; on failure OS_CloseFile and OS_DeleteFile.
// Each of the three reports the system's reason in *osError (errno; 0 on
// success) when given.

// Creates a new file in the folder of `targetPath`, exclusively, under a
// unique hidden name (".<name>.XXXXXX"), and opens it for writing and
// reading into `rec` (initialised from the new path). It takes the target's
// permission bits when the target exists (else those of a new file). 0, or
// kErrOpenTooMany when it cannot be created, kErrBadArg for a path that
// does not fit.
int OS_CreateTempFileBeside(FileRecord* rec, const char16_t* targetPath, int* osError = nullptr);

// Writes the pending bytes of a write buffer and of the stream and waits
// until the system has them on the disk. kErrOpen on failure, kErrBadArg
// without a stream.
int OS_SyncFile(FileRecord* rec, int* osError = nullptr);

// Renames the record's (closed) file to `targetPath`, replacing a file
// there in one step; the record then names the target. Both must lie on
// one file system (a temporary file made beside the target does).
// kErrSharing when the system reports it busy, kErrBadArg otherwise.
int OS_ReplaceFile(FileRecord* rec, const char16_t* targetPath, int* osError = nullptr);

// Renames or moves the record's file to `newPath` atomically; across file
// systems it is copied (to a file created exclusively) and the source deleted.
// An existing target is never replaced. Then the record's name and path are set
// from `newPath`; its stream and buffer stay (an open file follows its rename).
// kErrSharing when the system reports the file busy, kErrBadArg for any other
// failure or a new path of 512 units or more (the source is then left in
// place).
int OS_RenameFile(FileRecord* rec, const char16_t* newPath);
