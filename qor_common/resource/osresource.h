// osresource.h: the program's resources: the string table (user-interface
// texts and error messages), icons and bitmaps, and the status-to-message
// rule.
//
// The data lives in the repository's resources/ folder and is compiled into
// the library at build time (see osembedded.h): strings.txt is the string
// table, icons/<id>.png and bitmaps/<id>.png the images, icons/system_*.png
// the system icons.
//
// A status becomes a message from the string table: 9000 + N for N > 0 and
// 10500 + |N| otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/qortypes.h"

// Capacity of a string resource buffer, in UTF-16 units including the
// terminator: texts hold at most 255 units.
constexpr int kStringResourceChars = 256;

// Copies the text of string id into out (capacity kStringResourceChars; the
// text is cut at 255 units, never inside a surrogate pair). Returns 0, or
// kErrResource when the table has no such id (out is then empty). out must not
// be null.
int OS_LoadStringResource(char16_t* out, int32_t id);

// String id of a status: 9000 + status above 0, 10500 + |status| otherwise.
int32_t OS_ErrorTextId(int status);

// OS_LoadStringResource of OS_ErrorTextId(status): 0, or kErrResource with an
// empty text for a status without a message (0 among them). Texts naming a file
// hold "%ls" for the caller to fill.
int OS_GetErrorText(char16_t* out, int status);

// Enumeration of the string table in ascending id order, for tests and
// tools: the number of entries, and the id at index (0 <= index < count).
int32_t OS_CountStringResources();
int32_t OS_GetStringResourceId(int32_t index);

// The first line of strings.txt that could not be read (bad syntax, a bad
// escape, an id out of range), or minus an id given twice (its first text is
// kept); 0 when the whole table is sound. A bad line is left out of the
// table. For the table's own test.
int32_t OS_StringTableBadLine();

// Reads one line of strings.txt as the table does (no line end; blanks may
// lead): true with its id and its text in UTF-8, escapes undone, or false
// for a line the table would call bad. Comments and blank lines are bad
// here. For the table's own test.
bool OS_ParseStringTableLine(const char* line, size_t length, int32_t* id, std::string* text);

// A decoded image resource: width * height pixels, rows top first, 4 bytes
// per pixel in the order blue, green, red, alpha (not premultiplied).
// Images are shared: they are decoded on first use, stay until exit and
// must not be changed or freed by the caller.
struct OSImage {
  int32_t width;
  int32_t height;
  const uint8_t* pixels;
};

// System icons, for the ids 1-10 of OS_LoadIconResource.
constexpr int32_t kIconQuestion = 1;
constexpr int32_t kIconError = 2;
constexpr int32_t kIconWarning = 4;
constexpr int32_t kIconInformation = 3;  // any other id up to 10

// Ids up to 10 give system icons: 1 question, 2 error, 4 warning, any other the
// information icon. Larger ids load that icon resource. 0, or kErrResource when
// it is missing or cannot be decoded (*out is then null).
int OS_LoadIconResource(const OSImage** out, int32_t id);

// The icon resource of that id, without the system icons; 0 or kErrResource.
// Icons are stored at one size; the small form is the same image.
int OS_LoadSIconResource(const OSImage** out, int32_t id);

// The bitmap resource of that id; 0 or kErrResource.
int OS_LoadPictureResource(const OSImage** out, int32_t id);
