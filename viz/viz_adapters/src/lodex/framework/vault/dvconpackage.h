// dvconpackage.h: package export of data-management jobs.
//
// A job whose output folder holds a "pkgsync" file exports a package: every
// file the list names is fetched from the data-management system
// (dvconvaultry.h), the files generated for it are gathered in the
// conversion's source output folder, and that folder is zipped with a
// manifest, "hnoa_manifest.xml", that says which files were produced for
// which entry.
//
// "pkgsync": one file name a line, lines ended by a newline or a zero
// byte, each at most 255 characters; a last line without its end is not an
// entry (the list may still be being written).
//
// The updated list: an array of texts in groups, one group per entry, each
// group ended by a null; the array ends with two nulls. Built here, each
// group holds just its entry; a data-management library may return a
// longer one.
#pragma once

#include <cstdio>

// Reads a "pkgsync" file into a new null-terminated list of `*count`
// names (free with dvconListFree): 0, or -1 when the file cannot be read.
int dvconPkgSyncRead(const char* name, char*** list, int* count);
// Frees a null-terminated list of texts (null allowed).
void dvconListFree(char** list);
// Frees an updated list (groups ended by one null, the list by two).
void dvconUpdatedListFree(char** list);

// An updated list of one group per entry: 0, or -1 with a warning for a
// missing list or a negative count.
int dvconUpdatedListCreate(char** list, int count, char*** out);

// Writes the manifest of the entries and their groups to `file` and closes
// it: 0, or -1 after error 13036 (a missing argument; an open file is
// closed all the same).
int dvconManifestWrite(char** list, int count, char** updated, FILE* file);

// The names to zip: every non-empty item of the updated list, then the
// entries, then the manifest. A new list (free with dvconListFree) of
// `*outCount` names: 0, or -1 after error 13036.
int dvconZipListCreate(char** list, char** updated, const char* manifest, char*** out, int count, int* outCount);

// Copies every file of `from` except `excluded` (may be null) into `to`,
// replacing older copies. Warnings, no error: a failed copy is left out.
void dvconPkgSyncCopy(const char* from, const char* to, const char* excluded);

// The package export of a conversion: the "pkgsync" list of `outputPath`,
// the manifest written into `sourceOutputPath`, and `zipName` made of the
// listed files of that folder. `updated` is the job's updated list (null:
// one group per entry). 0, or -1 after an error (13009 no manifest).
int dvconPackageExport(const char* outputPath, const char* sourceOutputPath, char** updated, const char* zipName);
