// fescriptpaths.h: the folders where files named by scripts may be written
// and read.
//
// A page script names files to the engine: the targets of view exports and
// of its own text files, and the drawing and redlining files of redlining
// exports and imports. A script is outside input, so such a path must not
// reach the user's other files: it is taken only inside the folders the
// user allows, which are
//   - the engine's temporary folder, the "temp" sub-folder of the
//     preferences folder (private to the user), whose path the string
//     command get_temp_path tells the script; and
//   - the folders listed in "scriptfolders.prf" in the preferences folder,
//     one line "folder: /absolute/path" each ('#' starts a comment), so
//     that the user (or the host's installer) can open an export folder.
//
// A path is accepted when it is absolute ('/' or '\' as separators), has
// no "." or ".." component, and its folder, with every link in it resolved,
// lies inside an allowed folder (itself resolved). The file itself must be
// a regular file when it exists, and never a link: writers replace it
// through a new file renamed over it (so a link is never followed), and
// readers open it without following links. Anything else is refused, with
// a log line saying why; a refused path is an error for the script, never
// a silent success.
//
// UI thread only.
#pragma once

#include <string>

enum FE_ScriptPathUse { kScriptPathRead, kScriptPathWrite };

// The engine's temporary folder with its trailing '/', made when missing
// (mode 0700). False without a preferences folder.
bool FE_ScriptTempFolder(std::u16string* out);

// Checks a path a script named for the use. 0 with the path (UTF-16, '/'
// separators, its folder resolved) in *out; kErrRefused for a path
// outside the allowed folders or of the wrong kind, kErrBadArg for an
// empty or relative path or one too long for a file record.
int FE_ConfineScriptPath(const char16_t* path, FE_ScriptPathUse use, std::u16string* out);
