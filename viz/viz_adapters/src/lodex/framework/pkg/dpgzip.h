// dpgzip.h: zip packages of output folders.
//
// A conversion's source package is its source output folder as one zip
// file: every file below the folder, deflated at the default level, under
// its path relative to the folder ('/' between folders). The zip writing is
// minizip's. Symbolic links are not packed: a link inside an output folder
// must not carry a file or a tree from elsewhere into a package.
//
// Failures to add one file (error 2033) skip that file and packing goes on;
// a zip that cannot be made or a folder that cannot be listed (error 2032)
// end it.
#pragma once

// Packs the whole folder into `zipName`: 0, or -1 after error 2032 or a
// failure to close the zip (2033).
int dpgZipFolder(const char* folder, const char* zipName);

// As dpgZipFolder, packing only the files whose names `dpgZipNameListed`
// finds in `list` (all files when `list` is null).
int dpgZipFolderFiltered(const char* folder, const char* zipName, const char* const* list, int count);

// True when `name` is one of the `count` names of `list`, ignoring case; a
// version suffix (a last '.' followed by a positive number, as in
// "part.prt.3") is not compared.
bool dpgZipNameListed(int count, const char* name, const char* const* list);
