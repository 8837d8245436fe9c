// dvfaltfiles.h: the alternative files a publish job asks for.
//
// A job whose output is "ALTFILE" describes the files it wants in the
// adapter's job-settings table (framework/dvcon/dvconjob.h): one entry per
// description, named after its type and a number ("HNS_0", "STEP_1"),
// holding "output_prefix", "output_suffix" and the options by name. Such a
// job's descriptions, not the recipe, choose what its conversions write:
//   - a description whose type is a format this system writes selects that
//     format's writers, and its options become settings of the
//     conversion's recipe (the writers read their settings there: the
//     option "outputAsciiED" 1 writes the text form);
//   - the conversion's outputs are named with the first such description's
//     prefix and suffix around the name they would have;
//   - a type no writer of this system makes (STEP, IGES...) is reported
//     (warning) and left out; a job none of whose descriptions can be
//     written fails its conversions (error 11238), as its outputs could
//     never be made.
#pragma once

#include <string>

struct dvfFile;

// The alternative files of the job in hand, when its output is
// "ALTFILE": applies the descriptions to the conversion's recipe and gives
// the prefix and suffix of the outputs. 0 (nothing to do, or applied), or
// -1 after error 11238.
int dvfFileApplyAlternativeFiles(dvfFile* conversion, std::string* prefix, std::string* suffix);
