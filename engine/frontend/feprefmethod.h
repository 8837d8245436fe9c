// feprefmethod.h: a viewer preference set by a control (method 56).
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

// Installs the handler of method 56.
void FE_InstallPreferenceMethods();
