// dvconfiles.h: the adapter's per-file steps on the conversion stage.
//
// The adapter (framework/dvcon) keeps a tree of files to convert; these
// steps connect it to conversions. dvconChildInitFiles fills the tree from
// the command line (or tells a parent the adapter is ready); each file
// taken with dvconChildMultiFileCommandGet becomes a conversion
// (dvfFileInit) that the program reads; dvconChildFileLoaded then adds the
// files the conversion refers to as children of its node, to be converted
// next, and finishes each file whose children are all done;
// dvconChildFileFinish writes a conversion's outputs through the writing
// stage, runs the recipe's external programs, packages or removes the
// source output folder and completes the parent's command. dvconRunJob is
// the loop of a converter: take, set up, read, hand on.
//
// With "outputLink" referenced files are converted each to its own
// outputs; otherwise they are merge children: read after the file that
// links them and merged into the model of the nearest file that is no merge
// child, whose output holds them. A merge child's conversion names and
// places its outputs as that file's does (dvconGetParentFile).
#pragma once

struct dvfFile;

// The conversion of the nearest file above the current one that is no
// merge child, when the current file is a merge child; else null. Its
// folder, subfolder, type folders, repository settings, name and counters
// serve the current file's conversion (dvfnames.h).
dvfFile* dvconGetParentFile();

// Fills the tree from `files` (count of them) in plain and publish mode,
// from a job file with "-j"; sends the ready line in convert mode and
// registers a worker with its server. 0, or -1 after an error (a missing
// recipe and a missing input are fatal).
int dvconChildInitFiles(int count, char** files);
// The current file was read (status 1, with its conversion) or not (0):
// the number of files read whole that failed as they were finished here
// (this one, or parents whose last child it was: their outputs could not
// all be written, or the job failed), or -1 for another status. A read
// that failed is the caller's to count. The conversion is owned from here
// on.
int dvconChildFileLoaded(int status, dvfFile* record);
// Writes the conversion's outputs and ends its file (see above): 0, or -1
// when the file failed. The conversion is freed.
int dvconChildFileFinish(int status, dvfFile* record);

// Reads the source of a conversion into its model: true when read.
using dvconFileReader = bool (*)(dvfFile* conversion);
// Converts every file of the tree (and every command of a parent): the
// number of files that failed.
int dvconRunJob(dvconFileReader read);
