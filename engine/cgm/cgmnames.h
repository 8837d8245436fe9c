// cgmnames.h: the names of CGM elements, for the dump tool and messages.
#pragma once

// The element's name in capitals ("POLYLINE"), the defaults pseudo elements
// included; null for an id without a name.
const char* CgmElementName(int cls, int id);

#include <string>

struct CgmParameterBlock;

// The values of a parameter block as one line of text: integers, reals with
// up to 6 significant digits, points as (x,y), text in quotes (UTF-8),
// colours as #index or rgb(r,g,b) / cmyk(c,m,y,k), records as {type:count
// values}; lists longer than `maxList` values are cut with "...".
std::string CgmFormatParameters(const CgmParameterBlock& block, int maxList);
