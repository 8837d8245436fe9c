// pwcursorart.cpp: the cursor pictures (pwcursorart.h).
//
// Each picture is written out as rows of text, which is easier to check by
// eye than bit masks: 'X' black, 'o' white, '.' not drawn, and '@' (black)
// or '0' (white) marks the hot spot. The rows are turned into bit masks
// once, on first use.
#include "platform/window/pwcursorart.h"

#include <cstring>
#include <mutex>

#include "base/qorassert.h"

namespace {

struct CursorArt {
  uint32_t id;
  const char* css;
  const char* rows[kPWCursorSize];
};

const CursorArt kArt[] = {
    {0, "default",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooooooX.......", "XooooooooX......", "XooooooXXXX.....", "XoooXooX........",
      "XooXXooX........", "XoX..XooX.......", "XX...XooX.......", "......XX........"}},
    {2, "wait",
     {"..XXXXXXXXXXX...", "..XoooooooooX...", "...XoooooooX....", "...XoXoXoXoX....",
      "....XoXoXoX.....", ".....XoXoX......", "......XoX.......", ".......@........",
      "......XoX.......", ".....XoooX......", "....XoooooX.....", "...XoooXoooX....",
      "...XooXoXooX....", "..XoXoXoXoXoX...", "..XXXXXXXXXXX...", "................"}},
    {3, "text",
     {"..XXX.XXX.......", "..XooXooX.......", "...XXoXX........", ".....Xo.........",
      ".....Xo.........", ".....Xo.........", ".....Xo.........", ".....@o.........",
      ".....Xo.........", ".....Xo.........", ".....Xo.........", ".....Xo.........",
      "...XXoXX........", "..XooXooX.......", "..XXX.XXX.......", "................"}},
    // Over a button, an object or a note: a pointing hand.
    {9000, "pointer",
     {".....@X.........", "....XooX........", "....XooX........", "....XooX........",
      "....XooXXX......", "....XooXooXXX...", "....XooXooXooXX.", ".XX.XooXooXooXoX",
      "XooXXooooooooXoX", "XoooXoooooooooX.", ".XooXoooooooooX.", "..XooooooooooX..",
      "...XoooooooooX..", "....XooooooooX..", ".....XooooooX...", ".....XXXXXXXX..."}},
    // The pan tool: four arrows.
    {9001, "move",
     {".......X........", "......XoX.......", ".....XoooX......", "....XXXoXXX.....",
      "...X..XoX..X....", "..XX..XoX..XX...", ".XoXXXXoXXXXoX..", "XoooooooooooooX.",
      ".XoXXXX@XXXXoX..", "..XX..XoX..XX...", "...X..XoX..X....", "....XXXoXXX.....",
      ".....XoooX......", "......XoX.......", ".......X........", "................"}},
    // Zoom in: a magnifier with a plus.
    {9002, "zoom-in",
     {"....XXXXX.......", "..XXoooooXX.....", ".XoooooooooX....", ".XooooXooooX....",
      "XoooooXoooooX...", "XoooooXoooooX...", "XooXXX0XXXooX...", "XoooooXoooooX...",
      "XoooooXoooooX...", ".XooooXooooX....", ".XoooooooooXX...", "..XXoooooXXooX..",
      "....XXXXX.XoooX.", "...........XoooX", "............XooX", ".............XX."}},
    // Zoom out: the magnifier with a minus.
    {9003, "zoom-out",
     {"....XXXXX.......", "..XXoooooXX.....", ".XoooooooooX....", ".XoooooooooX....",
      "XoooooooooooX...", "XoooooooooooX...", "XooXXX@XXXooX...", "XoooooooooooX...",
      "XoooooooooooX...", ".XoooooooooX....", ".XoooooooooXX...", "..XXoooooXXooX..",
      "....XXXXX.XoooX.", "...........XoooX", "............XooX", ".............XX."}},
    // Dragging the magnifier's frame: a closed hand.
    {9004, "grabbing",
     {"................", "................", "................", "................",
      ".....XX.XX.XX...", "....XooXooXooXX.", "....XooXooXooXoX", "...XXoooooooooXX",
      "..XooXoooooooooX", "..Xoooooo@oooooX", "...XoooooooooooX", "....XoooooooooX.",
      ".....XoooooooooX", "......XooooooX..", "......XooooooX..", "......XXXXXXXX.."}},
    // No document: an arrow with a circle struck through.
    {9005, "not-allowed",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooooooX.XXXX..", "XooooooXXXooooXX", "XoooXooXXoXXXoX.", "XooXXooXoXooXXoX",
      "XoX..XoXoXoXXooX", "XX...XoXoXXooXoX", "......XXXXooooXX", ".........XXXX..."}},
    // Add a note: the arrow with a plus.
    {9006, "copy",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooooooX.XXXX..", "XooooooXXXoXoX..", "XoooXooX.XoXoXXX", "XooXXooX.XoooooX",
      "XoX..XooXXXoXXXX", "XX...XooXXoXoX..", "......XX.XXXXX..", "................"}},
    // Delete a note: the arrow with a cross.
    {9007, "crosshair",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooooooX.XX..XX", "XooooooooXoX.XoX", "XoooXooXXXXoXoXX", "XooXXooX..XXoXX.",
      "XoX..XooX.XoXoX.", "XX...XooXXoXXXoX", "......XXXoX..XoX", ".........XX...XX"}},
    // The drawing tools: a pencil whose point is the hot spot.
    {9008, "crosshair",
     {"............XX..", "...........XooX.", "..........XoooX.", ".........XoooX..",
      "........XoooX...", ".......XoooX....", "......XoooX.....", ".....XoooX......",
      "....XoooX.......", "...XoooX........", "..XoooX.........", ".XXooX..........",
      ".XXXX...........", "XXX.............", "@X..............", "................"}},
};

PW_CursorPicture gPictures[sizeof kArt / sizeof kArt[0]];
std::once_flag gMade;

void Make() {
  for (size_t i = 0; i < sizeof kArt / sizeof kArt[0]; ++i) {
    const CursorArt& a = kArt[i];
    PW_CursorPicture& p = gPictures[i];
    p.id = a.id;
    p.css = a.css;
    int hot = 0;
    for (int y = 0; y < kPWCursorSize; ++y) {
      QOR_ASSERT(std::strlen(a.rows[y]) == kPWCursorSize);
      for (int x = 0; x < kPWCursorSize; ++x) {
        const char ch = a.rows[y][x];
        const uint16_t bit = static_cast<uint16_t>(0x8000u >> x);
        if (ch == '.') continue;
        p.mask[y] |= bit;
        if (ch == 'X' || ch == '@') p.ink[y] |= bit;
        if (ch == '@' || ch == '0') {
          p.hotX = static_cast<int16_t>(x);
          p.hotY = static_cast<int16_t>(y);
          ++hot;
        }
      }
    }
    QOR_ASSERT(hot == 1);
  }
}

const PW_CursorPicture* Find(uint32_t id) {
  std::call_once(gMade, Make);
  for (const PW_CursorPicture& p : gPictures)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

const PW_CursorPicture* PW_CursorPictureOf(uint32_t id) {
  // Small ids are the system's cursors: wait, I-beam, else the arrow.
  if (id <= 10) return Find(id == 2 || id == 3 ? id : 0);
  return Find(id);
}

bool PW_CursorPixel(const PW_CursorPicture& p, int x, int y, bool* black) {
  if (x < 0 || y < 0 || x >= kPWCursorSize || y >= kPWCursorSize) return false;
  const uint16_t bit = static_cast<uint16_t>(0x8000u >> x);
  if (!(p.mask[y] & bit)) return false;
  if (black) *black = (p.ink[y] & bit) != 0;
  return true;
}
