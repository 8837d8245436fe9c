// dpgfilename.h: file names, paths and small text utilities of the framework.
//
// Inside the framework every file name is an 8-bit text with '/' separators
// (backslashes are accepted and turned into '/'). One routine,
// dpgFileNameCorrect, makes a name absolute and normal: it resolves drive
// letters, the home folder ('~'), doubled slashes and "." and ".." segments
// against the framework's own current directory, not the process's, so a
// conversion can be pointed at a folder without changing the directory of
// the program that loaded us (dpgSetCurrentDir). Drive letters ("c:/...")
// and network names ("//server/...") keep their meaning inside the names
// that documents store; on this system a drive is never selected, so "x:"
// alone stands for the root "x:/" unless the current directory is on it.
//
// Around it sit the builders and splitters of names, the search along PATH,
// the root, temporary and working folders taken from the environment,
// whole-file reading and copying, and NULL-safe comparisons. Every returned
// text is a new allocation (dpgalloc.h) owned by the caller unless said
// otherwise. Failures are reported (errors 1009, 1023-1024, 1026-1028, level
// 1, or warnings) and returned as -1 or null.
#pragma once

#include <cstddef>
#include <cstdio>

// Longest name the routines work on.
enum { DPG_NAME_MAX = 1023, DPG_CORRECT_MAX = 2047 };

// --- the framework's current directory --------------------------------------
// The current directory names are resolved against ('/' separators, no
// trailing '/' except at a root). Empty until dpgWorkingDirInit.
const char* dpgCurrentDir();
// Sets the framework's current directory without touching the process's
// (the caller's own folder for a conversion; tests).
void dpgSetCurrentDir(const char* dir);
// Reads the process's directory as the initial and current directory; when
// HNVIEW_WORKING_DIR is set and not empty, changes to it.
void dpgWorkingDirInit();
// Changes the process's directory to the corrected name and makes it the
// current directory: 1, 0 for a null name, -1 (with a warning) on failure.
int dpgChangeDir(const char* name);

// --- normalising and searching ----------------------------------------------
// The normalised absolute form of `name` (an empty name stands for ".").
char* dpgFileNameCorrect(const char* name);
// True when the system reports attributes for the path.
bool dpgFileExists(const char* path);
// The first existing file of: the corrected name (flags 1), the name in each
// folder of PATH (flags 4) or else of `searchList` (flags 2); lists are
// separated by ';'. `extension` (when given) is appended unless the name's
// last component already ends with it, ignoring case. Null when none exists.
char* dpgFileFind(const char* name, const char* extension, int flags, const char* searchList);
// An executable of that name: one ending with a program extension (".com",
// ".exe", ".btm", ".bat", ".cmd") is looked for unchanged, else each
// extension is tried in turn, then the bare name as an executable file; a
// name with '/' only in its own folder, else also along PATH.
char* dpgFileFindProgram(const char* name);
// Creates every missing folder of `name` up to its last '/' (so a folder
// name must end with '/'), asking first when `ask` is set. The number of
// folders made, or -1 (error 1009 when a folder cannot be made).
int dpgFileNameCreatePath(const char* name, bool ask);

// --- pieces of names ---------------------------------------------------------
void dpgFileNameToSlash(char* text);      // in place
void dpgFileNameToBackslash(char* text);  // in place
// A pointer into `name` after its last ':', then '\\', then '/'.
const char* dpgFileNameStripDirectory(const char* name);
// Directory (up to and including the last ':', '\\' or '/'), base (to the
// last '.' of the rest) and extension (after that '.', empty without one);
// each output is optional and a new text.
void dpgFileNameSplit(const char* name, char** directory, char** base, char** extension);
// directory/name.extension: no directory when it is null or empty or the
// name starts with '/', no '/' added after one that ends with it, no '.'
// without an extension.
char* dpgFileNameJoin(const char* directory, const char* name, const char* extension);
// dpgFileNameJoin of base/folder/subPath with the name and extension (base
// and folder each get a '/' when not empty and not ending with one; the
// sub-path is appended unchanged).
char* dpgFileNameBuild(const char* base, const char* folder, const char* subPath, const char* name,
                       const char* extension);
// dpgFileNameBuild with a type folder when `typed` is not 0: "texture",
// "vdifiles" (extension "vdl" with the sub-path when typed is 4, else "vdi"
// without it), "olfiles", "corvale".
char* dpgFileNameTexture(const char* base, int typed, const char* subPath, const char* name,
                         const char* extension);
char* dpgFileNameVdi(const char* base, int typed, const char* subPath, const char* name);
char* dpgFileNameOl(const char* base, int typed, const char* subPath, const char* name,
                    const char* extension);
char* dpgFileNameCorvale(const char* base, int typed, const char* subPath, const char* name,
                         const char* extension);
// The first of directory/base.0 ... directory/base.999 that does not exist;
// null with error 1027 when all do.
char* dpgFileNameCreateTemp(const char* name);
// base_number (the base alone for a negative number); with `shortName` the
// result fits eight characters (the base is cut), null with error 1028 when
// "_number" alone does not.
char* dpgFileNameCreateBase(const char* base, int number, bool shortName);

// Source names carry extra parts after markers, in this order: the name,
// ":RpExt:" replacement extension, ":WkSp:" workspace, ":Part:" part,
// ":Form:" form. Null parts are left out.
char* dpgSourceNameCompose(const char* name, const char* replacementExtension,
                           const char* workspace, const char* part, const char* form);
// Splits a source name; every output is optional, absent parts give null.
// The name ends at ":RpExt:" when the replacement extension is asked for,
// else at the first of the other markers.
void dpgSourceNameSplit(const char* text, char** name, char** replacementExtension,
                        char** workspace, char** part, char** form);
// Splits a repository name (":RepDB:", ":RepPrj:", ":RepVer:", ":RepDsc:"):
// 0 when neither ":RepDB:" nor ":RepPrj:" occurs, -1 when only one does,
// else 1 with the parts (outputs optional, absent parts null).
int dpgRepositoryNameSplit(const char* text, char** name, char** database, char** project,
                           char** version, char** description);

// --- folders from the environment -------------------------------------------
// The root folder: HNVIEW_<PROGRAM>_HOME, else HNVIEW_HOME, corrected and
// cached; null without either. A new copy.
char* dpgRootDir();
// The temporary folder: TEMP, else TMP, else TMPDIR (each when not empty),
// with '/' separators, else "/tmp". Cached; a new copy.
char* dpgTempDir();
// dpgFileNameCreateTemp of `name` inside the temporary folder.
char* dpgTempFileName(const char* name);
// HOME without a trailing '/', else the current directory, into `buffer`
// (DPG_NAME_MAX + 1 bytes).
void dpgHomeDir(char* buffer);
// The current directory of a drive into `buffer` (DPG_NAME_MAX + 1 bytes):
// drive 0 is the framework's current directory; a letter gives the current
// directory when it is on that drive, else "<letter>:/".
void dpgGetDriveDir(int drive, char* buffer);
// Forgets the cached root and temporary folders (after the environment
// changed; tests).
void dpgFolderCacheClear();

// --- files -------------------------------------------------------------------
// Opens a regular file for reading; null for a missing file and for
// anything else (a FIFO or a device named as a file would block a reader
// or never end).
FILE* dpgFileOpenRegular(const char* path);
// The whole file as a new NUL-terminated text (its size through `size` when
// asked), null when it cannot be read. An empty file gives null with flags
// 1, else an empty text. Flags 2 drop each carriage return before a newline
// and a Ctrl-Z that ends the file.
char* dpgFileReadAll(const char* name, int flags, size_t* size = nullptr);
// Copies a file in 4,096-byte blocks: 0, or -1 with error 1023, 1024, 1026.
int dpgFileCopy(const char* source, const char* destination);
// Replaces `destination` by a copy of `source` unless both names are equal
// ignoring case: 0 or -1.
int dpgFileUpdate(const char* destination, const char* source);

// --- text utilities ----------------------------------------------------------
// 0 for the same pointer, 1 when exactly one is null, else -1, 0 or 1 by
// unsigned byte order (the NoCase forms after folding to lower case).
int dpgStringCompare(const char* a, const char* b);
int dpgStringCompareNoCase(const char* a, const char* b);
int dpgStringCompareNoCaseN(const char* a, const char* b, size_t n);
// In place; true when a character changed.
bool dpgStringToLower(char* text);
bool dpgStringToUpper(char* text);
// Reads "key=value" pairs separated by `separator`: keys end at '=', values
// at the separator; blanks around tokens are skipped; a token may be quoted
// (' or ") and may hold backslash escapes (\b \n \r \t, \xHH, any other
// character itself). The number of pairs with two new arrays of new texts,
// or -1 with both outputs null.
int dpgKeyValueListParse(const char* text, char*** keys, char*** values, char separator);
