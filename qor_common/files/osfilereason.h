// osfilereason.h: why a file a user named could not be read, in words.
//
// The engine's start, its command-line host and the tools all name a file
// that failed the same way, so that a user meets one vocabulary:
//
//     <reason> [<status name> <status>]
//
// The file system is asked first, because a reader's status for a missing
// file or a folder says little (a folder "opens" and then reads nothing): no
// such file, a folder, not a regular file, permission denied, empty. Only a
// file that can be read gets the reader's status in words: not a drawing
// this engine reads, a drawing format it cannot read yet, cut short, damaged
// (at byte N when the reader knows where), not enough memory.
//
// A file the engine knows but chooses not to read (a bitmap of 16 bits per
// pixel, a TIFF compressed with Deflate) is neither damaged nor foreign:
// its reader notes what it refused, and the reason says "not supported:"
// and that, so that the user learns what to convert the file to.
#pragma once

#include <cstdint>
#include <string>

// What the file system holds against reading `path` (UTF-8, as handed to the
// OS): "no such file", "is a folder", "is not a regular file", "permission
// denied", "is empty"; empty text when it is a readable regular file with
// data (or when the folder cannot be searched for another reason, which the
// read then reports).
std::string OS_FileProblem(const char* path);

// The reason a read of `path` failed with `status`: the file system's
// objection when there is one, else "not supported: " and the note of
// the refusal when a reader noted one, else "cut short at byte N" when a
// reader noted where the file's data ran out, else the status in words (a
// byte offset `damagedAt` >= 0 says where the reader found the damage; a
// file that is not of the kind its name says, "not a CGM file"). The
// status name and number follow in brackets when status is not 0.
std::string OS_ReadFailureReason(const char* path, int status, int64_t damagedAt = -1);

// "not a CGM file" ("not an SVG file"): what a file is not that its name
// (or the tool) says it is.
std::string OS_NotAFile(const char* kind);

// "cut short at byte 150" ("... of its uncompressed data" for a
// compressed file): where a file's data ran out before the file was
// complete.
std::string OS_CutShortAt(int64_t at, bool uncompressed);

// Notes that the file being read was cut short at byte `at` (of its
// uncompressed data when `uncompressed`); cleared with the refusal's note
// (OS_ClearUnsupported). The reader keeps what it read; the open decides
// whether that is a drawing. OS_LastCutShort: the place, -1 when none.
void OS_NoteCutShort(int64_t at, bool uncompressed);
int64_t OS_LastCutShort(bool* uncompressed = nullptr);

// Notes what the reader refused in the file being opened ("16-bit BMP",
// "TIFF compression 8 (Deflate)"); the first note of an open stands. The
// open clears the note before it looks at a file, and again when a reader
// takes the file, so that a note never outlives the file it was about.
// UI thread only, as the opens are.
void OS_NoteUnsupported(const std::string& what);
void OS_ClearUnsupported();
// What was noted since the last clear; empty when nothing was refused.
const std::string& OS_LastUnsupported();

// The reason a write of `path` failed with `status`: "is a folder", "no
// such folder" (for the folder it would go in), "permission denied", else
// "could not be written" with the status in brackets as above.
std::string OS_WriteFailureReason(const char* path, int status);

// "[kErrBadFile 142]" ("[status 601]" for a code without a name); empty for 0.
std::string OS_StatusBrackets(int status);
