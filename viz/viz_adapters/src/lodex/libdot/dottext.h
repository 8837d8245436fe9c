// dottext.h: markup text blocks: the text elements of a mesh drawn as line
// geometry with a built-in stroke font.
//
// A text's markup string carries a small formatting language, each code
// written "%" [digits] code, the digits giving the length of an argument
// that follows the code:
//   %C<size> %c          character size (relative), back to normal
//   %Fp %Ff              proportional or fixed spacing
//   %I<deg> %i           italic slant (20 degrees by default), upright
//   %U<offset> %u        underline (0.1 of the cell above its bottom), off
//   %+ %- %#             superscript, subscript, end of either
//   %( %< %[ %{ ... %) %> %] %}   a box with round, pointed, square or no ends
//   %n (or a newline) %_ a new line; %_ also rules a line above it
//   %jl %jc %jr          justification of the following lines
//   %S<c>                the symbol font's glyph for c
//   %% %|                a percent sign; a bar over the whole line height
// Parsing builds a tree of blocks (the root, lines, boxes, super- and
// subscripts, characters); layout places each child after the extent of
// its preceding siblings by its kind; stroking walks the tree and writes
// each glyph's strokes as lines in the text's frame (anchor, direction d,
// up vector u), so that one unit of the layout is one d or u.
//
// Errors in a markup (7001 a box closed that was not opened, 7003 the end
// of a super/subscript outside one, 7004 a block left open) are reported
// and parsing goes on with what it has.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// A glyph of a stroke font, in a unit cell with y up: baseline at 0.2,
// capital height 0.8. The advance is used for proportional spacing, in
// which the glyph starts at its left bearing.
struct dotGlyph {
  int32_t strokeCount;
  const float (*strokes)[4];  // x0, y0, x1, y1
  float leftBearing;
  float width;
};
// The text font by Latin-1 code and the symbol font of "%S".
extern const dotGlyph dotTextFont[256];
extern const dotGlyph dotSymbolFont[256];

// Block flags.
constexpr uint32_t kDotTextProportional = 0x1;
constexpr uint32_t kDotTextSuperscript = 0x2;
constexpr uint32_t kDotTextSubscript = 0x4;
constexpr uint32_t kDotTextBar = 0x10;  // stretched over the line's height
constexpr uint32_t kDotTextLine = 0x20;
constexpr uint32_t kDotTextUnderline = 0x40;
constexpr uint32_t kDotTextItalic = 0x80;
constexpr uint32_t kDotTextBoxStartAngle = 0x100;   // "<"
constexpr uint32_t kDotTextBoxStartCurly = 0x200;   // "{"
constexpr uint32_t kDotTextBoxStartRound = 0x400;   // "("
constexpr uint32_t kDotTextBoxStartSquare = 0x800;  // "["
constexpr uint32_t kDotTextBoxEndAngle = 0x1000;
constexpr uint32_t kDotTextBoxEndCurly = 0x2000;
constexpr uint32_t kDotTextBoxEndRound = 0x4000;
constexpr uint32_t kDotTextBoxEndSquare = 0x8000;
constexpr uint32_t kDotTextBoxStart = 0x0f00;
constexpr uint32_t kDotTextBoxEnd = 0xf000;

// Placement kinds, relative to the extent of the preceding siblings.
enum : uint8_t {
  DOT_TEXT_TOP = 0,          // right of them, at their top
  DOT_TEXT_CENTRED = 1,      // right, centred on their height
  DOT_TEXT_BOTTOM = 2,       // right, bottom-aligned
  DOT_TEXT_LINE_RIGHT = 3,   // a line below them, right-justified
  DOT_TEXT_LINE_CENTRE = 4,  // a line below them, centred
  DOT_TEXT_LINE_LEFT = 5,    // a line below them, left-justified; the root
  DOT_TEXT_SUPER = 6,        // right, its bottom at their middle
  DOT_TEXT_SUB = 7,          // right, its top at their middle
  DOT_TEXT_SUB_UNDER = 8,    // under the superscript before it
  DOT_TEXT_AFTER_CHAR = 9,   // after the character before it, on its baseline
};

// A node of the layout tree. Positions are of the top-left corner in the
// parent, y growing downward.
struct dotTextBlock {
  dotTextBlock* next;
  dotTextBlock* previous;
  dotTextBlock* firstChild;
  dotTextBlock* lastChild;
  dotTextBlock* parent;
  const dotGlyph* glyph;  // character nodes only
  float x, y, width, height;
  float scale;            // 1 on the root
  float italicAngle;      // degrees
  float underlineOffset;  // fraction of the cell height above its bottom
  uint32_t flags;
  uint8_t kind;
};

// The laid-out tree of a markup string (in the data character set).
dotTextBlock* dotTextCreateBlock(const char* markup);
void dotTextBlockAppend(dotTextBlock* parent, dotTextBlock* child);
// Places the children and sets the block's width and height.
void dotTextBlockLayout(dotTextBlock* block);
void dotTextBlockFree(dotTextBlock* root);

// The group that receives the strokes of the group's texts: the group
// itself, or for a textured group or one whose vertices carry attributes,
// the plain group (vertex kind 0) of its level with the appearance the
// hook below gives. Its line organisation is dropped.
dotGroup* dotTextGroupPrepare(dotGroup* group);
// Gives the appearance for strokes of a textured appearance: the scene
// model registers one that keeps only the material. The default keeps the
// appearance.
extern dappAppearance* (*dotTextPlainAppearance)(dappAppearance* appearance);
// Strokes one text into lines of the prepared group.
void dotTextStroke(dotOctree* octree, dotGroup* group, const dotText* text);
// Strokes every text of the octree that has a markup and frees every
// text. Returns 0.
int dotOctreeCreateTextBlocks(dotOctree* octree);
