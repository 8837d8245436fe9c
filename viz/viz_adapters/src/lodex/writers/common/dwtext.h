// dwtext.h: the text the line-oriented writers build.
//
// The writers build each text file (and the text parts of the OL and
// HP-GL/2 files) as one string before it is written whole: these append
// formatted text to it, with
// numbers always in the "C" locale (dpgVFormat), and keep zeros that
// rounding left negative from being printed as "-0.000000".
#pragma once

#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

// Appends the formatted text, however long.
void dwAppendf(std::string* out, const char* format, ...) DPG_PRINTF(2, 3);
// The formatted text as a new string.
std::string dwFormat(const char* format, ...) DPG_PRINTF(1, 2);
// 0 for a value that prints as zero with "%f", else the value.
double dwPrintable(double value);
