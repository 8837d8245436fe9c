// fecommands.h: the string command interface of method 10.
//
// A host script writes a command word and its arguments, separated by
// single blanks, into field R; the engine carries it out:
//
//   export_file cgm PROFILE PATH                 the view as CGM under a profile
//   export_file EPSF|jpg|png WIDTH HEIGHT PATH   as EPSF, JPEG or PNG (0 0: natural size)
//   set_export_log WORD TEXT                     read and ignored (-1)
//   open_file wut|wt PATH                        the script's text file, UTF-16 or ANSI
//   write_line_ut TEXT / write_line_t TEXT       one line (CR LF) into it
//   close_file                                   finishes the text file
//   get_temp_path                                the engine's temporary folder in R
//
// Command and format words are matched without regard to case, the whole
// word against the start of the text, in the order above. Results: 1 done,
// -1 nothing done (an unknown command, a missing or short argument, a path
// refused, a failed write), 0 for get_temp_path with its reply block.
//
// Paths are confined to the folders scripts may use (fescriptpaths.h). The
// text file is written as a new file beside its target and renamed into
// place by close_file (or when another open_file or the engine's shut-down
// ends it), so the target never holds half of what the script wrote; UTF-16
// files start with the byte-order mark and hold little-endian units.
//
// UI thread only.
#pragma once

#include "engine/frontend/femethods.h"

// The handler of method 10.
std::span<const FE_MethodEntry> FE_StringCommandMethods();

// Finishes the script's text file when one is open (renamed into place).
// The engine's shut-down calls it.
void FE_CloseScriptFile();
