// asvalues.h: the values of one WebCGM application-structure attribute of
// an object, as texts, for the script interface's attribute query.
//
// The values come from the object's information, its layer fields, and the
// link and animation services (installed through INFO_SetLinkProc and the
// object hooks). Numbers are written with 3 decimals, trailing zeros dropped,
// and always with '.' whatever the process-wide decimal separator.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

// Splits a stored link text into the target text (file or URL part) and the
// target window ("_self", "_parent", "_top", "_blank", a frame name, or
// empty for the default replace target). Each out holds 2048 units.
using InfoLinkSplitProc = void (*)(const char16_t* link, char16_t* target, char16_t* window);
// Installs the link module's splitter (null: the default, which takes the
// text before the first '#' as the target and no window).
void INFO_SetLinkProc(InfoLinkSplitProc proc);

// Fills *values with the texts back to back (each with its terminator) and
// returns their number; 0 (values untouched) for a null object, an empty
// name, a null out, an object without information, an unknown name or a
// failure before the first value. Names are case-sensitive: "screentip",
// "region", "viewcontext", "content", "name", "linkuri", "interactivity",
// "layername", "layerdesc", "visibility". The caller owns *values.
int32_t GetAppStructureAttributeValues(const char16_t* name, Handle* values, GrObjectHandle obj);

// Upper bound of the text of one region shape: 7 plus " x y" for each point.
int32_t RegionShapeTextLength(int32_t pointCount, const FloatPoint* points);
// Appends " x y" for every point (3 decimals, '.' as set by the caller).
void AppendRegionShapeText(int32_t pointCount, const FloatPoint* points, char16_t* text);
