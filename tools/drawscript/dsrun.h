// dsrun.h: drawing scripts run into an off-screen port, for looking at what
// the drawing layer does.
//
// A script is UTF-8 text, one command per line; '#' starts a comment.
// Coordinates are device pixels; rectangles are given as top left bottom
// right. Commands:
//   port W H [TYPE]            the off-screen port (first; TYPE 50 default,
//                              also 1, 8, 22, 24, 36); filled white
//   fore R G B | back R G B    colours
//   pensize N | pencap N | penjoin N | penpat N | penmode N | pennormal
//   moveto X Y | lineto X Y
//   framerect T L B R | paintrect .. | eraserect .. | invertrect ..
//   frameoval T L B R | paintoval .. | eraseoval ..
//   framepoly X Y X Y ... | paintpoly X Y X Y ...
//   cliprect T L B R | noclip
//   frame3d T L B R RAISED | insetframe T L B R
//   text X Y SIZE ANGLE MIRROR "STRING" [FACE]
//                              the string drawn as outlines at baseline
//                              X Y in the fore colour: SIZE in points (one
//                              point per pixel), ANGLE in degrees counter-
//                              clockwise, MIRROR 1 flips it left to right;
//                              FACE is a font name (default: the GUI font)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The result of a script: 8-bit RGB rows, top first.
struct DS_Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Runs the script. Returns true and the picture, or false with a message
// naming the line.
bool DS_RunScript(const std::string& script, DS_Image* out, std::string* error);

// PNG files of such pictures (8-bit RGB).
bool DS_WritePNG(const char* path, const DS_Image& image, std::string* error);
bool DS_ReadPNG(const char* path, DS_Image* image, std::string* error);
