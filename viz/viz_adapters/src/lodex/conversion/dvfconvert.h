// dvfconvert.h: a conversion set up from its job.
//
// A job is seven texts, each possibly missing: the recipe overlay, the
// source file, the data-management locator, the part name, the form name,
// the output name and the repository folder. dvfFileInit opens the
// program's recipe (with the overlay, and the source folder's overlay),
// finds the source, makes the conversion's own source record (which fixes
// the output folder and names, dvfnames.h), selects the outputs and their
// writers (dvfselect.h) and reads the geometric settings: axis mode, unit
// and scale, tessellation tolerances, the skip list, the error lists and
// the datum layers. A job that cannot be set up gives a numbered error and
// no conversion; a conversion is never half made.
#pragma once

#include <cstdint>

struct dvfFile;
struct drcpRecipe;

struct dvfJobTexts {
  const char* recipe;      // user overlay of the program's recipe
  const char* source;
  const char* locator;
  const char* part;
  const char* form;
  const char* outputName;
  const char* repository;
};

// The conversion of one job, or null after a numbered error (11095 source
// not found, 11096 neither source nor output name, 11097 bad fileNameFix,
// the recipe's own errors, a folder that cannot be made).
dvfFile* dvfFileInit(const dvfJobTexts& job);

// The character-fix table of a "fileNameFix" text: pairs of characters,
// blanks and commas between pairs ignored; a new zero-terminated text, or
// null after error 11097 (a character without its pair).
char* dvfFileParseFixTable(const char* text);
// The skip list of a "skip" text: every number n gives (n, n), "a-b" gives
// (a, b); anything else separates. The number of pairs, with a new array.
int dvfFileParseSkipList(const char* text, int32_t (**pairs)[2]);
// True when the conversion's skip list names `index` (or, with "!skip",
// does not name it).
bool dvfFileSkips(const dvfFile* conversion, int index);
