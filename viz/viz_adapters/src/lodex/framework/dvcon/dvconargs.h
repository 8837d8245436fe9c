// dvconargs.h: the adapter's command line, usage page and version listing.
//
// Every converter on the framework (and the 3D import glue, which builds a
// command line of its own) takes the same options: the link to a parent
// ("-CP", "-CS<host> <port>"), the mode ("-ED", "-EP", "-EW <type>"),
// environment and recipe variables ("-De", "-Dr"), the console and log
// ("-vc", "-vl", "-vt", ...), output naming ("-o", "-p"), the recipe ("-r")
// and the conversion depth ("-d"). "-?"/"-h" and "-H" print the usage page,
// "-I" the versions of the libraries; both end the job, as an option error
// does ("Option -h gives further help").
//
// Signal handlers are not installed here: the parse also runs inside the
// engine's 3D import, and a library must not take over the signals of the
// program that loaded it. A stand-alone converter installs its own.
#pragma once

// Starts the adapter library and keeps the texts of the version header and
// usage page (any may be null); with HNVIEW_STARTUP_SLEEP set, sleeps that
// many seconds first (time to attach a debugger to a started worker).
void dvconInit(const char* programName, const char* versionAddendum, const char* usage,
               const char* versionText);
// The version text dvconInit kept ("" before it ran): the release the
// writers record as the converting program's.
const char* dvconGetVersionText();
// Parses the command line: the number of input files through `files` (a
// null-terminated list the caller frees with dpgOptionFreeWords), 0 after
// the usage page, the version listing or an error. `adapterProgram` makes
// "-I" list versions and "-CS"/"-CP" connect the link.
int dvconParseArgs(int argc, char** argv, int adapterProgram, char*** files);
// The usage page (extended: every option) on the console, or standard
// output when the console is off.
void dvconPrintUsage(int extended);
// The version header, then one line per registered library.
void dvconPrintVersions();
// Opens the log file (dpgLogFileOpen's flags) and writes the version header
// into it alone: 0 or -1.
int dvconLogOpen(const char* name, int flags);
// The adapter's feature word: 0xF7.
int dvconGetFeatures();
