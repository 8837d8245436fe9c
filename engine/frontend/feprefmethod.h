// feprefmethod.h: the viewer preferences a control sets and reads by key
// (methods 56 and 57), and the ten value slots of scripts (61 and 62).
//
// The key in field B names the preference by containment, ignoring case,
// the first of a fixed list of names winning ("anti_aliasing",
// "create_weqt_menu", "default_toolset", ..., "use_opengl_for_2d"); the
// value is the text in field R, numbers with '.' as the decimal point. A
// value that does not parse (or a frame width outside 0.001 to 1000)
// changes nothing and answers -1, as does an empty key; otherwise the
// preference is set, the preferences file rewritten and the answer is 10.
// A key naming no preference is accepted too (the file is rewritten).
// "use_opengl_for_2d" switches the OpenGL view mode of every document.
//
// UI thread only.
#pragma once

#include "engine/frontend/femethods.h"

// Method 57 answers the value in the form method 56 reads it ("%d", "%ld",
// "%lu,%lu", "r,g,b", reals with four decimals, the font name); -1 for an
// empty key, a key naming no preference, and "display_rule" and
// "image_resolution", which are set only.
//
// Value slots: "qorcompose_1" to "qorcompose_10", the name in B selecting
// the slot whose name it contains ("qorcompose_10" before "qorcompose_1").
// Method 61 stores the text of R (empty clears), 10 also for a name that
// names no slot; method 62 reads the slot back; both -1 for an empty name,
// 62 also for a name that names none. The slots live as long as the
// engine and are never saved.
//
// The handlers of methods 56, 57, 61 and 62.
std::span<const FE_MethodEntry> FE_PreferenceMethods();
