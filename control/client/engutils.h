// engutils.h: the control's small helpers: links that name a view port or
// an object, path and slash functions, and the few platform functions the
// control adds to the services it shares with the engine.
//
// Links are read with the engine's own parser in the control's mode
// (engine/links/fragment/linkfragment.h), never by hand. Text buffers are
// UTF-16 and zero-terminated; "2,048 units" buffers take link texts of at
// most 2,047 characters (kLinkTextUnits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qortypes.h"

// ---- view and object links ---------------------------------------------------------------

// The view link of a file and a view port: file + "#name(qorvp_" + view +
// ",view_context)" ("$EXTENT" for an empty or null view) when the file text
// holds no '#'; the file unchanged when it does, or when the link would not
// parse as one the control opens (a raster image, a web page). out holds
// 2,048 units; the result is cut to fit. EngMakeViewLink clears out first
// and fails for a null out or file; EngMakeViewLinkKeep fails for either
// being null without touching out.
bool EngMakeViewLink(char16_t* out, const char16_t* file, const char16_t* view);
bool EngMakeViewLinkKeep(char16_t* out, const char16_t* file, const char16_t* view);

// Reads a link (at most 2,047 units) with the control's parser. Both outs
// (2,048 units each) start empty. When the fragment names a view port (the
// view_context behaviour) its name must start with "qorvp_": the view name
// is what follows, the object part the whole name; any other view name
// fails. Without a view port the fragment must name an object (by id or
// name), which goes to the object part. False otherwise.
bool EngParseViewLink(const char16_t* text, char16_t* objectPart, char16_t* viewName);

// "id(<id>)" for an id other than 0, else "name(<name>)" for a name that is
// not empty, with ",highlight_all" before the ')' when asked. out holds 64
// units (a longer name is cut). True when out is not empty.
bool EngMakeObjectFragment(uint32_t id, const char16_t* name, char16_t* out, bool highlightAll);

// ---- paths ---------------------------------------------------------------------------------

// The folder of a path, with its separator ('/' or '\'); without one, the
// text up to and including its first ':' (a drive), else empty. out holds
// as many units as the path and its terminator.
void EngFolderOfPath(const char16_t* path, char16_t* out);
// Every '\' to '/' (or the other way) in place; returns the terminator's
// position, null for null.
char16_t* EngSlashesToForward(char16_t* text);
char16_t* EngSlashesToBackward(char16_t* text);

// ---- the control's additions to the shared services -------------------------------------------

// The last occurrence of ch in a narrow text, or null.
const char* STR_FindLastA(char ch, const char* text);
// Fills count bytes with 0.
void SL_ClearBytes(void* buffer, size_t count);
// 1 when the count bytes are equal; else -0x10000 when a's first differing
// byte is lower than b's, 0 when it is higher.
int32_t SL_CompareBytes(const void* a, const void* b, size_t count);
// The control keeps no window ports of its own: nothing to release.
inline void Win_DisposeWindowPort() {}
// The text shortened in its middle to fit size units: the whole text when
// it fits; below 8 units its first size units; else its first
// (size - 4) / 2 + 1 units, "..." and its last (size - 4) / 2 units. out
// holds size + 1 units. Returns out's length.
int32_t STR_ShortenMiddleW(const char16_t* text, char16_t* out, int32_t size);
// The fallback of the control's conversion of UTF-16 to a script's code
// page of a kind (0x20 Windows, 0x10 Mac) that the script lacks (its slot
// empty or disabled): kind 0x20 converts to the script's Mac code page and,
// when that is Mac Roman, maps the bytes to code page 1252 by the Mac Roman
// table (its four specials spelled out: trade mark "(tm)", ellipsis "...",
// both curly double quotes '"'); kind 0x10 converts to the script's Windows
// code page and, when that is 1252, maps its high bytes to Mac Roman by the
// same table. A script that has the kind asked for converts directly.
// `length` units of text (0: up to its terminator) into out of outSize
// bytes, terminated; with a null out (or size 0) the bytes needed. Returns
// the bytes written without the terminator; 0 when neither code page can
// be had.
int32_t STR_WideToScriptFallback(int script, int kind, int32_t length, const char16_t* text,
                                 char* out, int32_t outSize);
// A new popup menu in *out: 0, or -68 when none could be made.
int Win_NewPopupMenu(uint32_t* out);
// The clock in the unit of event records (milliseconds / 16).
uint32_t OS_TickCount16();
// Opens a document (a file or a URL) with the desktop's program for it, as
// a user opening it would: 0 when the opener started; -16 when the file or
// its folder does not exist; -127 otherwise and for null or empty text.
// The text is one argument of the opener, never read by a shell, and a
// text starting with '-' is refused (it would be read as an option).
int OS_OpenDocument(const char16_t* file);
// The program OS_OpenDocument runs ("xdg-open" from PATH by default); tests
// and hosts may name another. Null restores the default.
void OS_SetDocumentOpener(const char* program);
// The id of the file system that holds root, as "%hX-%hX" (high word, low
// word of its 32-bit id; 64 units) and its label (64 units; empty: file
// systems here carry none that an unprivileged program can read). 0, or
// -35 for an empty root or a failure.
int OS_GetVolumeSerial(const char* root, char16_t* serial, char16_t* label);
// Both corners of r from screen to client coordinates of the window.
// False for a window that is not there.
bool Win_RectScreenToClient(uint32_t window, Rect* r);
