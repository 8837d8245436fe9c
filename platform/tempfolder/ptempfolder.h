// ptempfolder.h: private temporary folders, and the removal of a folder
// tree that never leaves it.
//
// Packages are unpacked into a folder of their own: made with mkdtemp
// (mode 0700, a fresh unpredictable name under $TMPDIR or /tmp), so that
// no other user can plant or read files there and two imports never share
// one. Removal walks the tree without following symbolic links: a link is
// removed as a link, never the files it points at.
#pragma once

#include <string>
#include <vector>

// A new folder "<tmp>/<tag>-XXXXXX/" (ending in '/'); empty on failure.
std::string PTF_MakePrivateFolder(const char* tag);
// Removes the folder and everything below it; true when it is gone. An
// empty path or "/" is refused.
bool PTF_RemoveTree(const std::string& folder);
// The plain files directly in the folder (no sub-folders, no links), their
// names sorted, so that a search over them has one answer.
std::vector<std::string> PTF_ListFiles(const std::string& folder);
