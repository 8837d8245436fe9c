// pwcursorart.cpp: the cursor pictures (pwcursorart.h).
//
// Each picture is written out as rows of text, which is easier to check by
// eye than bit masks: 'X' black, 'o' white, '.' not drawn, and '@' (black)
// or '0' (white) marks the hot spot. The rows are turned into bit masks
// by the compiler, so that a start pays nothing for them; a row of the
// wrong length, a character other than these or a picture without exactly
// one hot spot stops the build.
#include "platform/window/pwcursorart.h"

#include <array>
#include <cstddef>

namespace {

struct CursorArt {
  uint32_t id;
  const char* css;
  const char* rows[kPWCursorSize];
};

constexpr CursorArt kArt[] = {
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
    // The engine's own cursors (its cursor table holds 255 and 257-283
    // beside the system's and 9000). Each says the work it stands for:
    // the mouse tools of the view, the drags they start, what lies under
    // the pointer and the handles of a text frame. 260 is the panning
    // drag's, which the view shows once its picture is ready.
    // Dragging a redlining object, or a text frame by its anchor: the arrow with a four-way badge.
    {255, "move",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....ooooXooo", "XoX.....oooXXXoo", "XX......ooXoXoXo",
      "........oXXXXXXX", "........ooXoXoXo", "........oooXXXoo", "........ooooXooo"}},
    // The hand tool: an open hand.
    {257, "grab",
     {"......XX........", "...XX.XoX.XX....", "..XooXXoXXooX...", "..XooXXoXXooX...",
      "..XooXXoXXooX.X.", "..XooXXoXXooXXoX", "...XooXoXooXXooX", ".XXXooo0ooooXoX.",
      "XooXooooooooooX.", "XoooXoooooooooX.", ".XooXoooooooooX.", "..XoooooooooooX.",
      "...XoooooooooX..", "....XooooooooX..", ".....XooooooX...", ".....XXXXXXXX..."}},
    // The zoom-in tool: a lens with a plus.
    {258, "zoom-in",
     {"....ooooo.......", "..ooXXXXXoo.....", ".oXXXoooXXXo....", ".oXoooXXooXo....",
      "oXXoooXXooXXo...", "oXooooXXoooXo...", "oXoXXX@XXXoXo...", "oXoXXXXXXXoXo...",
      "oXXoooXXooXXo...", ".oXoooXXooXo....", ".oXXXoooXXXo....", "..ooXXXXXoXXo...",
      "....ooooo.oXXo..", "...........oXXo.", "............oXo.", ".............o.."}},
    // The zoom-out tool: a lens with a minus.
    {259, "zoom-out",
     {"....ooooo.......", "..ooXXXXXoo.....", ".oXXXoooXXXo....", ".oXoooooooXo....",
      "oXXoooooooXXo...", "oXoooooooooXo...", "oXoXXX@XXXoXo...", "oXoXXXXXXXoXo...",
      "oXXoooooooXXo...", ".oXoooooooXo....", ".oXXXoooXXXo....", "..ooXXXXXoXXo...",
      "....ooooo.oXXo..", "...........oXXo.", "............oXo.", ".............o.."}},
    // Panning under way (the drag's cursor once its picture is ready): a closed hand.
    {260, "grabbing",
     {"................", "................", "................", "....XXXXXXXX....",
      "...XooXooXooXX..", "..XXooXooXooXoX.", ".XooXoooooooXoX.", ".XoooooooooooXoX",
      "..XoooooooooooX.", "...Xoooo0oooooX.", "...XoooooooooX..", "....XoooooooX...",
      ".....XooooooX...", ".....XooooooX...", ".....XXXXXXXX...", "................"}},
    // Drawing the zoom box: a crosshair with a dashed frame.
    {261, "crosshair",
     {".....oXo........", ".....oXo........", ".....oXo........", ".....oXo........",
      ".....oXo........", "ooooo.o.ooooo...", "XXXXXo@oXXXXXo..", "ooooo.o.ooooo...",
      ".....oXo.o.o.o.o", ".....oXooXoXoXoX", ".....oXo.o.o.o.o", ".....oXooXo...oX",
      ".....oXo.o.....o", "......o.oXo...oX", ".........o.o.o.o", "........oXoXoXoX"}},
    // The 3D rotate tool: an arc with an arrow head around the centre.
    {262, "all-scroll",
     {"...ooooooo......", ".oooXXXXXooo....", ".oXXXoooXXXo....", "ooXooo.oooXoo...",
      "oXXo.....oXXo...", "oXoo.....ooXo...", "oXo...@ooooXo...", "oXoo...oXooXo...",
      "oXXo...oXoXXo...", "ooooooooXoXoo...", "....oXXXXXXo....", "....oooooooo....",
      "................", "................", "................", "................"}},
    // Rotating freely: the arc around a ball.
    {263, "all-scroll",
     {"....ooooooo.....", "..oooXXXXXooo...", ".ooXXXoooXXXoo..", ".oXXooo.oooXXo..",
      "ooXoo.....ooXoo.", "oXXo.ooooo.oXXo.", "oXoo.oXXXo.ooXo.", "oXo..oX@Xo..oXo.",
      "oXoo.oXXXooooXo.", "oXXo.oooooXoXXo.", "ooXo.....oXoXoo.", ".ooo..ooooXXXo..",
      "......oXXXXXoo..", "......ooooooo...", "................", "................"}},
    // Rotating about the x axis: the arc with an X.
    {264, "all-scroll",
     {"...ooooooo......", ".oooXXXXXooo....", ".oXXXoooXXXo....", "ooXooo.oooXoo...",
      "oXXo.....oXXo...", "oXoo.....ooXo...", "oXo...@ooooXo...", "oXoo...oXooXo...",
      "oXXo...oXoXXo...", "ooooooooXoXoooo.", "....oXXXXXXXoXo.", "....oooooooXoXo.",
      "..........ooXoo.", "..........oXoXo.", "..........oXoXo.", "..........ooooo."}},
    // Rotating about the y axis: the arc with a Y.
    {265, "all-scroll",
     {"...ooooooo......", ".oooXXXXXooo....", ".oXXXoooXXXo....", "ooXooo.oooXoo...",
      "oXXo.....oXXo...", "oXoo.....ooXo...", "oXo...@ooooXo...", "oXoo...oXooXo...",
      "oXXo...oXoXXo...", "ooooooooXoXoooo.", "....oXXXXXXXoXo.", "....oooooooXoXo.",
      "..........ooXoo.", "...........oXo..", "...........oXo..", "...........ooo.."}},
    // Rotating about the z axis: the arc with a Z.
    {266, "all-scroll",
     {"...ooooooo......", ".oooXXXXXooo....", ".oXXXoooXXXo....", "ooXooo.oooXoo...",
      "oXXo.....oXXo...", "oXoo.....ooXo...", "oXo...@ooooXo...", "oXoo...oXooXo...",
      "oXXo...oXoXXo...", "ooooooooXoXoooo.", "....oXXXXXXXXXo.", "....oooooooooXo.",
      "..........ooXoo.", "..........oXooo.", "..........oXXXo.", "..........ooooo."}},
    // The marker tool: a felt pen whose tip is the hot spot.
    {267, "crosshair",
     {"..........XXX...", ".........XoooX..", "........XoooooX.", ".......XoooooX..",
      "......XoooooX...", ".....XoooooX....", "....XoooooX.....", "...XXoooooX.....",
      "..XXXXoooX......", "..XXXXXoX.......", ".XXXXXXX........", ".XXXXX..........",
      "@XXX............", "XX..............", "................", "................"}},
    // The circle tool: a crosshair with a circle.
    {268, "crosshair",
     {".....oXo........", ".....oXo........", ".....oXo........", ".....oXo........",
      ".....oXo........", "ooooo.o.ooooo...", "XXXXXo@oXXXXXo..", "ooooo.o.ooooo...",
      ".....oXo..ooooo.", ".....oXo.oXXXXXo", ".....oXooXXoooXX", ".....oXooXo...oX",
      ".....oXooXo...oX", "......o.oXo...oX", "........oXXoooXX", ".........oXXXXXo"}},
    // The rectangle tool: a crosshair with a rectangle.
    {269, "crosshair",
     {".....oXo........", ".....oXo........", ".....oXo........", ".....oXo........",
      ".....oXo........", "ooooo.o.ooooo...", "XXXXXo@oXXXXXo..", "ooooo.o.ooooo...",
      ".....oXo........", ".....oXo.ooooooo", ".....oXooXXXXXXX", ".....oXooXoooooX",
      ".....oXooXo...oX", "......o.oXo...oX", "........oXoooooX", "........oXXXXXXX"}},
    // The line tool: a crosshair with a line.
    {270, "crosshair",
     {".....oXo........", ".....oXo........", ".....oXo........", ".....oXo........",
      ".....oXo........", "ooooo.o.ooooo...", "XXXXXo@oXXXXXo..", "ooooo.o.ooooo...",
      ".....oXo.......o", ".....oXo......oX", ".....oXo.....oXo", ".....oXo....oXo.",
      ".....oXo...oXo..", "......o...oXo...", ".........oXo....", "........oXo....."}},
    // The note tool: the arrow with a sheet of lines.
    {271, "copy",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....oXXXXXoo", "XoX.....oXoooXXo", "XX......oXoXoXXX",
      "........oXoooooX", "........oXoXXXoX", "........oXoooooX", "........oXXXXXXX"}},
    // The delete tool: an eraser whose edge is the hot spot.
    {272, "crosshair",
     {"................", "........XXXX....", ".......XoooXX...", "......XoooXoX...",
      ".....XoooXooX...", "....XoooXooX....", "...XXXXXooX.....", "..XoooXooX......",
      ".XoooXooX.......", "@oooXooX........", "XooXooX.........", "XXXXXX..........",
      "................", "................", "................", "................"}},
    // Over a redlining object: the arrow with selection handles.
    {273, "pointer",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....oXXoooXX", "XoX.....oXXoooXX", "XX......oooooooo",
      "........ooooXooo", "........oooooooo", "........oXXoooXX", "........oXXoooXX"}},
    // Over a note: the arrow with a speech bubble.
    {274, "help",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....ooXXXXXo", "XoX.....oXoooooX", "XX......oXoXXXoX",
      "........oXoooooX", "........ooXXXXXo", "........oooXoooo", "........ooXooooo"}},
    // The magnifier: a plain lens.
    {275, "zoom-in",
     {"....ooooo.......", "..ooXXXXXoo.....", ".oXXXoooXXXo....", ".oXoooooooXo....",
      "oXXoooooooXXo...", "oXoooooooooXo...", "oXoooo@ooooXo...", "oXoooooooooXo...",
      "oXXoooooooXXo...", ".oXoooooooXo....", ".oXXXoooXXXo....", "..ooXXXXXoXXo...",
      "....ooooo.oXXo..", "...........oXXo.", "............oXo.", ".............o.."}},
    // The global view: the arrow with a page holding a view frame.
    {276, "move",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....oXXXXXXX", "XoX.....oXoooooX", "XX......oXoXXXoX",
      "........oXoXoXoX", "........oXoXXXoX", "........oXoooooX", "........oXXXXXXX"}},
    // Showing the hotspots: the arrow with a spark.
    {277, "pointer",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....ooooXooo", "XoX.....oXooXooX", "XX......ooXoXoXo",
      "........ooooXooo", "........ooXoXoXo", "........oXooXooX", "........ooooXooo"}},
    // Animations playing: the arrow with a play sign.
    {278, "progress",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....oXoooooo", "XoX.....oXXXoooo", "XX......oXXXXXoo",
      "........oXXXXXXX", "........oXXXXXoo", "........oXXXoooo", "........oXoooooo"}},
    // A file being read, written or printed: the arrow with an hourglass.
    {279, "progress",
     {"@...............", "XX..............", "XoX.............", "XooX............",
      "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
      "XoooXXXXoooooooo", "XooX....oXXXXXXX", "XoX.....ooXoooXo", "XX......oooXoXoo",
      "........ooooXooo", "........oooXoXoo", "........ooXXXXXo", "........oXXXXXXX"}},
    // A text frame's left or right handle: a left-right arrow.
    {280, "ew-resize",
     {"................", "................", "................", "...ooo....ooo...",
      "..ooXo....oXoo..", ".ooXoo....ooXoo.", "ooXooooooooooXoo", "oXXXXXX@XXXXXXXo",
      "ooXooooooooooXoo", ".ooXoo....ooXoo.", "..ooXo....oXoo..", "...ooo....ooo...",
      "................", "................", "................", "................"}},
    // A text frame's top or bottom handle: an up-down arrow.
    {281, "ns-resize",
     {"......ooo.......", ".....ooXoo......", "....ooXXXoo.....", "...ooXoXoXoo....",
      "...oXooXooXo....", "...ooooXoooo....", "......oXo.......", "......o@o.......",
      "......oXo.......", "......oXo.......", "...ooooXoooo....", "...oXooXooXo....",
      "...ooXoXoXoo....", "....ooXXXoo.....", ".....ooXoo......", "......ooo......."}},
    // A text frame's top-left or bottom-right corner.
    {282, "nwse-resize",
     {"................", ".oooooo.........", ".oXXXXo.........", ".oXXooo.........",
      ".oXoXoo.........", ".oXooXoo........", ".oooooXoo.......", ".....oo@oo......",
      "......ooXoo.....", ".......ooXooooo.", "........ooXooXo.", ".........ooXoXo.",
      ".........oooXXo.", ".........oXXXXo.", ".........oooooo.", "................"}},
    // A text frame's top-right or bottom-left corner.
    {283, "nesw-resize",
     {"................", ".........oooooo.", ".........oXXXXo.", ".........oooXXo.",
      ".........ooXoXo.", "........ooXooXo.", ".......ooXooooo.", "......oo@oo.....",
      ".....ooXoo......", ".oooooXoo.......", ".oXooXoo........", ".oXoXoo.........",
      ".oXXooo.........", ".oXXXXo.........", ".oooooo.........", "................"}},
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

constexpr size_t kArtCount = sizeof kArt / sizeof kArt[0];

// Reached only by a faulty picture; not a constant expression, so that the
// build stops there.
void FaultyCursorArt() {}

constexpr PW_CursorPicture Make(const CursorArt& a) {
  PW_CursorPicture p;
  p.id = a.id;
  p.css = a.css;
  int hot = 0;
  for (int y = 0; y < kPWCursorSize; ++y) {
    const char* row = a.rows[y];
    for (int x = 0; x < kPWCursorSize; ++x) {
      const char ch = row[x];
      const uint16_t bit = static_cast<uint16_t>(0x8000u >> x);
      if (ch == 0) FaultyCursorArt();  // a row too short
      if (ch == '.') continue;
      if (ch != 'X' && ch != 'o' && ch != '@' && ch != '0') FaultyCursorArt();
      p.mask[y] |= bit;
      if (ch == 'X' || ch == '@') p.ink[y] |= bit;
      if (ch == '@' || ch == '0') {
        p.hotX = static_cast<int16_t>(x);
        p.hotY = static_cast<int16_t>(y);
        ++hot;
      }
    }
    if (row[kPWCursorSize] != 0) FaultyCursorArt();  // a row too long
  }
  if (hot != 1) FaultyCursorArt();
  return p;
}

constexpr std::array<PW_CursorPicture, kArtCount> MakeAll() {
  std::array<PW_CursorPicture, kArtCount> all{};
  for (size_t i = 0; i < kArtCount; ++i) all[i] = Make(kArt[i]);
  return all;
}

constexpr std::array<PW_CursorPicture, kArtCount> kPictures = MakeAll();

const PW_CursorPicture* Find(uint32_t id) {
  for (const PW_CursorPicture& p : kPictures)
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
