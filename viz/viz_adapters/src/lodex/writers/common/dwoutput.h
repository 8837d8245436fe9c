// dwoutput.h: where the writers put the files that scene data name.
//
// Some output files are named by texts that come from the input: the
// Author State files of a component, the shape file names under which the
// connection output writes groups. A crafted input must not make a writer
// write outside the folder it was given, so such a name is accepted only as
// a relative path below that folder: never absolute, never with a ".."
// part, backslashes taken as folder separators. Files are written whole to
// a temporary file beside the target and renamed into place, so a failed
// write never leaves a truncated file and a symbolic link at the target is
// replaced, not followed.
#pragma once

#include <string>

// The path of `name` inside `folder` (an empty folder is the current one),
// or false when the name is empty, absolute or climbs out with "..".
bool dwOutputPath(const std::string& folder, const std::string& name, std::string* out);

// Writes `bytes` to `path` through a temporary file renamed into place,
// making missing folders first: false (errno kept) when any step failed.
bool dwFileSave(const std::string& path, const std::string& bytes);
