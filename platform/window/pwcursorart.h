// pwcursorart.h: the pictures of the mouse cursors, drawn by us.
//
// Cursors are named by id (pwcursor.h): the system's arrow (0 and the
// small ids other than 2 and 3), wait (2) and I-beam (3), the control's
// cursors 9000-9008 and the engine's cursors 255 and 257-283 (the work of
// each is said beside its picture). The pictures live in the program
// rather than in resource files so that every host shows the same shapes:
// the desktop viewer makes X11 cursors of them, and the web page is told a
// CSS cursor of the same meaning.
#pragma once

#include <cstdint>

constexpr int kPWCursorSize = 16;

// One cursor picture of kPWCursorSize square. Row r, column c is bit
// (15 - c) of rows[r]: `ink` bits are black, `mask` bits are drawn at all
// (a mask bit without its ink bit is white). Ink never lies outside the
// mask; the hot spot is a drawn pixel.
struct PW_CursorPicture {
  uint32_t id = 0;
  int16_t hotX = 0, hotY = 0;
  uint16_t ink[kPWCursorSize] = {};
  uint16_t mask[kPWCursorSize] = {};
  const char* css = "default";  // the CSS cursor of the same meaning
};

// The picture shown for cursor `id`: small ids map to the system cursors,
// an unknown larger id gets null (the caller keeps its arrow).
const PW_CursorPicture* PW_CursorPictureOf(uint32_t id);

// True when the pixel (x, y) of the picture is drawn; *black says in which
// colour.
bool PW_CursorPixel(const PW_CursorPicture& p, int x, int y, bool* black);
