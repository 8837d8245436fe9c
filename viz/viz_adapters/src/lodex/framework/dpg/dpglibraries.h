// dpglibraries.h: start-up of the 3D library's in-house libraries.
//
// Each library (a short lower-case name that is also the prefix of its
// functions) has one start-up function that runs once: it starts the
// libraries it depends on, registers its monitor name in the library
// register (dpgmonitor.h) with its description and the release text, and
// keeps the record index in its index word, so its traces can test their
// switches. An index word of 0 means "not started yet"; the start-up tests
// it first, so calling it again does nothing. A mask given by "-vm" before a
// library starts stays in force, as registration finds the record by name.
//
// The framework starts `dvcon`, which starts `dpg` and `dvf`; through the
// dependencies every library is then registered, in the order dpg, dreg,
// drcp, dmd, dnrb, dapp, dm, dot, dgl, dfu (with "zlib"), dvf, dvcon.
#pragma once

// Index words of the libraries' records (0 until started).
extern int dpgMonitorIndex;    // general utility library
extern int dfuMonitorIndex;    // file utility library
extern int zlibMonitorIndex;   // the compression library's record
extern int dvfMonitorIndex;    // assembly structure library
extern int dglMonitorIndex;    // analytical geometry library
extern int drcpMonitorIndex;   // recipe files
extern int dotMonitorIndex;    // octree meshes
extern int dregMonitorIndex;   // settings registry
extern int dappMonitorIndex;   // appearances
extern int dnrbMonitorIndex;   // NURB geometry
extern int dmMonitorIndex;     // single precision maths
extern int dmdMonitorIndex;    // double precision maths
extern int dvconMonitorIndex;  // conversion utility library (the adapter)

// The switch of the geometry library that dgl's start-up reads from the
// environment variable dgl_USE_PSLIST (its leading decimal integer, 0 when
// unset or not a number).
extern int dglUsePsList;

// The general utility library: registers dpgExitHandler to run at exit and
// the monitor "dpg", checks that the processor is little-endian, reads
// HNVIEW_UNIT, makes the string and symbol tables, reads the working
// directory and sets the system language.
void dpgInit();
// Calls the exit callback, closes the log file and frees its name.
void dpgExitHandler();

void dfuInit();    // also registers "zlib" with the compression library's version
void dvfInit();    // after dpg, drcp, dgl, dapp, dfu
void dglInit();    // after dnrb, dot, dreg, dapp; reads dgl_USE_PSLIST
void drcpInit();   // after dreg
void dotInit();    // after dapp, dm
void dregInit();
void dappInit();
void dnrbInit();   // after dmd
void dmInit();
void dmdInit();
void dvconInit();  // after dpg, dvf
