// dpgdir.h: folder listing and recursive removal.
//
// The adapter lists folders to copy a package's source files and to zip an
// output folder, and removes the package's source folder after use. A
// symbolic link is listed and removed as a file, never entered, so that
// removing a tree never reaches outside it.
#pragma once

// Lists the folder of `path` (everything after its last '/' is ignored):
// every entry but "." and ".." as a new text, with '/' appended for a
// folder; the number of entries (possibly 0) with a new array in
// `entries`, or -1 (no list) when the folder cannot be read. A path
// without '/' lists the drives: on this system only "a:/". The caller
// frees each entry and the array.
int dpgDirList(const char* path, char*** entries);
// Removes the folder `path` (with or without a final '/') and everything
// in it, links removed as links (PTF_RemoveTree): 0, or -1 after error
// 1035.
int dpgDirRemove(const char* path);
