// Markup text blocks: parsing, layout and stroking.
#include "viz/viz_adapters/src/lodex/libdot/dottext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

// Turns marked-up text into line segments in a group. dotTextCreateBlock parses the string into a
// tree of blocks, and a block is laid out when it is closed, so children have their sizes before
// the parent places them. Positions in the tree are relative to the parent, with y growing
// downwards. dotTextStroke then walks the tree, adds up the offsets and maps the strokes through
// the text's anchor, direction and up vector into the octree, after which the tree is freed.
// dotOctreeCreateTextBlocks does this for the texts of an octree and uses them up.
dappAppearance* (*dotTextPlainAppearance)(dappAppearance* appearance) =
    [](dappAppearance* a) { return a; };

namespace {

constexpr uint32_t kTraceText = 0x01;
constexpr double kDegree = 3.141592653589793 / 180;

int Monitor() {
  static const int monitor = dpgMonitorRegister("dot");
  return monitor;
}

// The bar: one stroke over the whole cell height, stretched to the line.
constexpr float kBarStroke[1][4] = {{0.5f, 0.0f, 0.5f, 1.0f}};
constexpr dotGlyph kBarGlyph = {1, kBarStroke, 0.0f, 1.0f};

dotTextBlock* NewBlock(uint8_t kind, uint32_t flags) {
  dotTextBlock* b = dpgQNew<dotTextBlock>();
  b->kind = kind;
  b->flags = flags;
  return b;
}

bool IsLine(const dotTextBlock* b) { return b->flags & kDotTextLine; }
bool IsBox(const dotTextBlock* b) { return b->flags & kDotTextBoxStart; }
bool IsItalic(const dotTextBlock* b) { return (b->flags & kDotTextItalic) && b->italicAngle > 0; }

uint32_t BoxStartBit(char c) {
  switch (c) {
    case '<': return kDotTextBoxStartAngle;
    case '{': return kDotTextBoxStartCurly;
    case '(': return kDotTextBoxStartRound;
    default: return kDotTextBoxStartSquare;
  }
}

uint32_t BoxEndBit(char c) {
  switch (c) {
    case '>': return kDotTextBoxEndAngle;
    case '}': return kDotTextBoxEndCurly;
    case ')': return kDotTextBoxEndRound;
    default: return kDotTextBoxEndSquare;
  }
}

// The parser's state between codes.
struct Parser {
  dotTextBlock* root;
  dotTextBlock* current;
  const char* markup;  // for the messages
  // size is the current character height and already includes factor, the last %C value; angle is
  // in degrees and underline is a fraction of the character height.
  double size = 1, factor = 1, angle = 0, underline = 0;
  uint32_t flags = 0;
  uint8_t justification = DOT_TEXT_LINE_LEFT;

  void Glyph(const dotGlyph* g, uint32_t extra) {
    dotTextBlock* b = NewBlock(DOT_TEXT_CENTRED, flags | extra);
    const dotTextBlock* prev = current->lastChild;
    // A character right after another is set on its baseline; after anything else it is centred on
    // the height of what stands before.
    if (prev && prev->glyph) b->kind = DOT_TEXT_AFTER_CHAR;
    b->glyph = g;
    b->width = float((flags & kDotTextProportional) ? g->width * size : size);
    b->height = float(size);
    b->italicAngle = float(angle);
    b->underlineOffset = float(underline);
    dotTextBlockAppend(current, b);
  }

  // Laying out on the way up gives the parent finished sizes to work with. Must not be called on
  // the root, which has no parent to return to.
  void Leave() {
    dotTextBlockLayout(current);
    current = current->parent;
  }

  void EndLine(bool rule) {
    if (!IsLine(current)) {
      // The text so far becomes the first line of the current block.
      dotTextBlock* line = NewBlock(current->kind, kDotTextLine);
      line->firstChild = current->firstChild;
      line->lastChild = current->lastChild;
      for (dotTextBlock* c = line->firstChild; c; c = c->next) c->parent = line;
      current->firstChild = current->lastChild = nullptr;
      dotTextBlockAppend(current, line);
      current = line;
    }
    dotTextBlock* parent = current->parent;
    Leave();
    // The justification in force now applies to the line that follows, not to the one just closed.
    // A rule is kept as an underline flag on that next line, and StrokeRule draws it along the
    // line's top.
    dotTextBlock* next =
        NewBlock(justification, kDotTextLine | (rule ? kDotTextUnderline : 0));
    dotTextBlockAppend(parent, next);
    current = next;
  }

  void Code(char code, const std::string& arg) {
    switch (code) {
      case '%':
        Glyph(&dotTextFont[uint8_t('%')], 0);
        break;
      case '|':
        Glyph(&kBarGlyph, kDotTextBar);
        break;
      case 'S':
        if (!arg.empty()) Glyph(&dotSymbolFont[uint8_t(arg[0])], 0);
        break;
      case '(':
      case '<':
      case '[':
      case '{': {
        dotTextBlock* box = NewBlock(DOT_TEXT_CENTRED, flags | BoxStartBit(code));
        // Not the final size: dotTextBlockLayout reads the height as a minimum and half the width
        // as the side margin.
        box->width = box->height = float(size);
        dotTextBlockAppend(current, box);
        current = box;
        break;
      }
      case ')':
      case '>':
      case ']':
      case '}':
        // A line inside the box ends with it; anything else is left as it
        // is, so that a stray end draws nothing.
        if (IsLine(current) && current->parent && IsBox(current->parent)) Leave();
        if (IsBox(current)) {
          // Start and end shapes are separate bits, so a box opened with one bracket can be closed
          // with another.
          current->flags |= BoxEndBit(code);
          Leave();
        } else {
          dpgError(7001, 1, "Found end box without a matching start box [%s]\n", markup);
        }
        break;
      case '+': {
        dotTextBlock* sup = NewBlock(DOT_TEXT_SUPER, flags | kDotTextSuperscript);
        dotTextBlockAppend(current, sup);
        current = sup;
        size /= 2;
        break;
      }
      case '-': {
        dotTextBlock* sub = NewBlock(DOT_TEXT_SUB, flags | kDotTextSubscript);
        // A subscript inside a superscript that is still open goes under it. The size is already
        // halved and stays so: from 1, %+ gives 0.5, %- keeps 0.5 and %# returns to 1.
        if (current->flags & kDotTextSuperscript) {
          Leave();
          sub->kind = DOT_TEXT_SUB_UNDER;
        } else {
          size /= 2;
        }
        dotTextBlockAppend(current, sub);
        current = sub;
        break;
      }
      case '#':
        if (current->flags & (kDotTextSuperscript | kDotTextSubscript)) {
          Leave();
          size *= 2;
        } else {
          dpgError(7003, 1, "Termination of subscript when not in this mode [%s]\n", markup);
        }
        break;
      case 'C':
        if (!arg.empty()) {
          const double value = std::atof(arg.c_str());
          // The old factor is taken out first, so factors replace each other instead of
          // multiplying: from 1, a factor of 2 gives 2 and a following 3 gives 2 / 2 * 3 = 3.
          size = size / factor * value;
          factor = value;
        }
        break;
      case 'c':
        size /= factor;
        factor = 1;
        break;
      case 'F':
        if (arg == "p" || arg == "proportional") flags |= kDotTextProportional;
        if (arg == "f" || arg == "fixed") flags &= ~kDotTextProportional;
        break;
      case 'I':
        flags |= kDotTextItalic;
        angle = arg.empty() ? 20 : std::atof(arg.c_str());
        break;
      case 'i':
        flags &= ~kDotTextItalic;
        angle = 0;
        break;
      case 'U':
        flags |= kDotTextUnderline;
        underline = arg.empty() ? 0.1 : std::atof(arg.c_str());
        break;
      case 'u':
        flags &= ~kDotTextUnderline;
        break;
      case 'j':
        if (arg == "l") justification = DOT_TEXT_LINE_LEFT;
        if (arg == "c") justification = DOT_TEXT_LINE_CENTRE;
        if (arg == "r") justification = DOT_TEXT_LINE_RIGHT;
        if (arg == "b") {
          dpgWarning(2, "Justify BOTH is not currently supported\n");
          justification = DOT_TEXT_LINE_LEFT;
        }
        break;
      case 'n':
      case '_':
        EndLine(code == '_');
        break;
      default:
        break;
    }
  }
};

void FreeTree(dotTextBlock* b) {
  for (dotTextBlock* c = b->firstChild; c;) {
    dotTextBlock* next = c->next;
    FreeTree(c);
    c = next;
  }
  dpgQDelete(b);
}

// The code of a glyph in its font (the bar has none).
unsigned GlyphCode(const dotGlyph* g) {
  if (g >= dotTextFont && g < dotTextFont + 256) return unsigned(g - dotTextFont);
  if (g >= dotSymbolFont && g < dotSymbolFont + 256) return unsigned(g - dotSymbolFont);
  return 0;
}

void TraceTree(const dotTextBlock* b, int depth) {
  dpgPrint("%*cBlock: %x %x %g %g %g %g %g %x\n", 2 * depth + 1, ' ', b->kind, b->flags,
           double(b->x), double(b->y), double(b->scale), double(b->width), double(b->height),
           b->glyph ? GlyphCode(b->glyph) : 0u);
  for (const dotTextBlock* c = b->firstChild; c; c = c->next) TraceTree(c, depth + 1);
}

}  // namespace

void dotTextBlockAppend(dotTextBlock* parent, dotTextBlock* child) {
  child->parent = parent;
  child->next = nullptr;
  child->previous = parent->lastChild;
  if (parent->lastChild)
    parent->lastChild->next = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
}

// The text is converted to Latin-1 first so that a byte is also the index of its glyph; a null
// result gives an empty root. The returned tree belongs to the caller, who frees it with
// dotTextBlockFree.
dotTextBlock* dotTextCreateBlock(const char* markup) {
  char* latin = dpgCharSetConvertDup(DPG_CS_ISO8859_1, dpgLanguages.dataCharSet, markup, nullptr);
  const char* text = latin ? latin : "";
  if (dpgMonitorOn(Monitor(), kTraceText)) {
    if (std::strcmp(text, markup ? markup : "") == 0)
      dpgMonitorPrint(Monitor(), kTraceText, "Create Text block for [%s]\n", text);
    else
      dpgMonitorPrint(Monitor(), kTraceText, "Create Text block for [%s] : [%s]\n", markup, text);
  }
  Parser p;
  p.root = p.current = NewBlock(DOT_TEXT_LINE_LEFT, 0);
  p.root->scale = 1;
  p.markup = text;
  for (const char* c = text; *c;) {
    if (*c == '\n') {
      p.Code('n', std::string());
      ++c;
      continue;
    }
    if (*c != '%') {
      p.Glyph(&dotTextFont[uint8_t(*c)], 0);
      ++c;
      continue;
    }
    ++c;
    // Digits after the percent sign give the length of the argument, which follows the code
    // letter: %3C1.5 is code C with 1.5. Text that ends too soon gives a shorter argument.
    size_t length = 0;
    while (*c >= '0' && *c <= '9') length = length * 10 + size_t(*c++ - '0');
    if (!*c) break;
    const char code = *c++;
    std::string arg;
    while (arg.size() < length && *c) arg.push_back(*c++);
    p.Code(code, arg);
  }
  while (IsLine(p.current) && p.current != p.root) p.Leave();
  // Open lines need no end code and have been closed above; a box or script still open is
  // reported.
  if (p.current != p.root) {
    dpgError(7004, 1, "Block termination missing [%s]\n", text);
    // Lay out what is open so that it is still drawn in place.
    while (p.current != p.root) p.Leave();
  }
  dotTextBlockLayout(p.root);
  // Not earlier, since p.markup points into it for the messages.
  free(latin);
  return p.root;
}

// Children are placed one after another against the bounds of those before them, then shifted so
// that the block's top-left corner is at 0. A box must be laid out just once: its width and height
// serve as input and are overwritten with the result.
void dotTextBlockLayout(dotTextBlock* block) {
  dotTextBlock* first = block->firstChild;
  if (!first) {
    // An empty line still takes a height of 1, which keeps blank lines apart.
    if (IsLine(block)) block->width = 0, block->height = 1;
    return;
  }
  float left = first->x, top = first->y;
  float right = first->x + first->width, bottom = first->y + first->height;
  if (IsItalic(first)) left -= float(std::tan(first->italicAngle * kDegree) * first->width * 0.8);
  // Nothing stands before a leading script that it could be raised or lowered against, so the
  // block after it is lined up with its top or bottom instead.
  if (dotTextBlock* second = first->next; second && second->kind == DOT_TEXT_CENTRED) {
    if (first->flags & kDotTextSuperscript) second->kind = DOT_TEXT_TOP;
    if (first->flags & kDotTextSubscript) second->kind = DOT_TEXT_BOTTOM;
  }
  for (dotTextBlock* c = first->next; c; c = c->next) {
    const dotTextBlock* prev = c->previous;
    switch (c->kind) {
      case DOT_TEXT_TOP: c->x = right, c->y = top; break;
      case DOT_TEXT_CENTRED: c->x = right, c->y = (top + bottom - c->height) / 2; break;
      case DOT_TEXT_BOTTOM: c->x = right, c->y = bottom - c->height; break;
      case DOT_TEXT_LINE_RIGHT: c->x = right - c->width, c->y = bottom; break;
      case DOT_TEXT_LINE_CENTRE: c->x = (right + left - c->width) / 2, c->y = bottom; break;
      case DOT_TEXT_LINE_LEFT: c->x = left, c->y = bottom; break;
      // A superscript has its bottom at mid-height, a subscript its top: between 0 and 1, a
      // superscript of height 0.5 lands at y 0 and a subscript at 0.5.
      case DOT_TEXT_SUPER: c->x = right, c->y = (top + bottom) / 2 - c->height; break;
      case DOT_TEXT_SUB: c->x = right, c->y = (top + bottom) / 2; break;
      case DOT_TEXT_SUB_UNDER: c->x = prev->x, c->y = prev->y + prev->height; break;
      case DOT_TEXT_AFTER_CHAR:
        c->x = prev->x + prev->width;
        // The baseline is taken at 0.8 of the height from the top. After a character of height 1
        // at y 0, one of height 2 goes to 0.8 - 1.6 = -0.8, and both baselines are at 0.8.
        c->y = prev->y + 0.8f * prev->height - 0.8f * c->height;
        break;
      default: break;
    }
    // Slanted characters lean into their neighbours: follow the slant of
    // the one before across a change of baseline, and make room when the
    // slant grows.
    const double a = IsItalic(prev) ? prev->italicAngle * kDegree : 0;
    const double b = IsItalic(c) ? c->italicAngle * kDegree : 0;
    if (a != 0 && c->y != prev->y) c->x -= float((c->y - prev->y) * std::tan(a));
    if (a < b) c->x += float(c->height * 0.8 * (std::tan(b) - std::tan(a)));
    left = std::fmin(left, c->x), right = std::fmax(right, c->x + c->width);
    top = std::fmin(top, c->y), bottom = std::fmax(bottom, c->y + c->height);
  }
  if (IsBox(block)) {
    const float w0 = block->width, h0 = block->height;
    // Low content is centred in the minimum height: content of 0.5 in a box of 1 moves the top up
    // by 0.25 and puts the bottom 1 below it.
    if (bottom - top < h0) {
      top -= (h0 - (bottom - top)) / 2;
      bottom = top + h0;
    }
    const float h = bottom - top;
    if (block->flags & (kDotTextBoxStartAngle | kDotTextBoxStartRound | kDotTextBoxStartSquare)) {
      left -= w0 / 2;
      // These shares of the height are the insets that StrokeBox draws with, so both places have
      // to change together. Curly sides get neither margin nor inset.
      if (block->flags & kDotTextBoxStartAngle) left -= 0.5f * h;
      if (block->flags & kDotTextBoxStartRound) left -= 0.3f * h;
    }
    if (block->flags & (kDotTextBoxEndAngle | kDotTextBoxEndRound | kDotTextBoxEndSquare)) {
      right += w0 / 2;
      if (block->flags & kDotTextBoxEndAngle) right += 0.5f * h;
      if (block->flags & kDotTextBoxEndRound) right += 0.3f * h;
    }
  }
  for (dotTextBlock* c = first; c; c = c->next) {
    // Bars are stretched here because the full height is known only after the last child; the
    // shift below then brings their y to 0.
    if ((c->flags & kDotTextBar) && c->glyph) c->y = top, c->height = bottom - top;
    c->x -= left;
    c->y -= top;
  }
  block->width = right - left;
  block->height = bottom - top;
}

void dotTextBlockFree(dotTextBlock* root) {
  if (root) FreeTree(root);
}

dotGroup* dotTextGroupPrepare(dotGroup* group) {
  dotGroup* target = group;
  if (group->level) {
    // dotTextPlainAppearance can be replaced; by default it returns its argument, so the
    // appearance then gives no reason to change groups. The strokes are made from positions alone,
    // hence vertex kind 0.
    dappAppearance* plain = group->appearance ? dotTextPlainAppearance(group->appearance) : nullptr;
    if (group->vertexKind != 0 || plain != group->appearance)
      target = dotLodGetCreateGroup(group->level, plain, 0);
  }
  // Strokes are added as single lines outside any polyline, which the line organisation does not
  // allow.
  dotGroupClearStrips(target, kDotClearLines);
  return target;
}

namespace {

struct Frame {
  double anchor[3], d[3], u[3];
};

void At(const Frame& f, double X, double Y, const double* u, double out[3]) {
  // Y grows downwards in the layout while u points up, hence the minus: with d (1,0,0) and u
  // (0,1,0), X 2 and Y 1 give the anchor plus (2,-1,0).
  for (int k = 0; k < 3; ++k) out[k] = f.anchor[k] + X * f.d[k] - Y * u[k];
}

void Line(dotOctree* octree, dotGroup* g, const double a[3], const double b[3]) {
  const float pa[3] = {float(a[0]), float(a[1]), float(a[2])};
  const float pb[3] = {float(b[0]), float(b[1]), float(b[2])};
  dotCoord* ca = dotOctreeGetCreateCoord(octree, 0, pa, nullptr, nullptr, nullptr);
  dotCoord* cb = dotOctreeGetCreateCoord(octree, 0, pb, nullptr, nullptr, nullptr);
  dotGroupAddLine(octree, g, ca, cb);
}

double Len(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void StrokeCharacter(dotOctree* octree, dotGroup* g, const Frame& f, const dotTextBlock* b,
                     double X, double Y) {
  const bool bar = b->flags & kDotTextBar;
  double up[3] = {f.u[0], f.u[1], f.u[2]};
  const bool italic = !bar && (b->flags & kDotTextItalic) && b->italicAngle != 0;
  if (italic) {
    // The slant adds a piece of d to the up vector; the ratio of the lengths keeps the angle right
    // when u and d are not equally long.
    const double t = std::tan(b->italicAngle * kDegree) * Len(f.u) / Len(f.d);
    for (int k = 0; k < 3; ++k) up[k] += t * f.d[k];
  }
  // The cell's bottom-left corner; the cell's own coordinates run along d
  // and the slanted up vector from there.
  double base[3];
  At(f, X, Y, f.u, base);
  for (int k = 0; k < 3; ++k) base[k] -= b->height * up[k];
  const bool proportional = b->flags & kDotTextProportional;
  auto point = [&](double x, double y, double out[3]) {
    // Proportional glyphs scale with the height and start at their left bearing; in fixed pitch
    // the glyph's x runs over the cell width.
    const double along = proportional ? (x - b->glyph->leftBearing) * b->height : x * b->width;
    for (int k = 0; k < 3; ++k) out[k] = base[k] + along * f.d[k] + y * b->height * up[k];
  };
  for (int32_t i = 0; i < b->glyph->strokeCount; ++i) {
    const float* s = b->glyph->strokes[i];
    double p0[3], p1[3];
    point(s[0], s[1], p0);
    point(s[2], s[3], p1);
    Line(octree, g, p0, p1);
  }
  if (!bar && (b->flags & kDotTextUnderline)) {
    const double* lift = (italic && b->previous) ? f.u : up;
    double p0[3], p1[3];
    for (int k = 0; k < 3; ++k) {
      p0[k] = base[k] + b->underlineOffset * b->height * lift[k];
      // Spans the whole cell, so that the underlines of characters side by side meet.
      p1[k] = p0[k] + b->width * f.d[k];
    }
    Line(octree, g, p0, p1);
  }
}

// The rule lies on the top edge of the line and reaches the right edge of the parent block; in a
// box it also starts at the box's left edge instead of the line's.
void StrokeRule(dotOctree* octree, dotGroup* g, const Frame& f, const dotTextBlock* line,
                double parentX, double parentY) {
  const dotTextBlock* block = line->parent;
  const bool startBox = block->flags & kDotTextBoxStart;
  const bool endBox = block->flags & kDotTextBoxEnd;
  double x0 = startBox ? 0 : line->x;
  double x1 = block->width;
  const dotTextBlock* before = block->previous;
  const dotTextBlock* after = block->next;
  // A bar's stroke is in the middle of its cell, so the rule is carried half a bar width further
  // to touch it.
  if (!startBox && before && (before->flags & kDotTextBar) && before->glyph) x0 -= before->width / 2;
  if (!endBox && after && (after->flags & kDotTextBar) && after->glyph) x1 += after->width / 2;
  double a[3], b[3];
  At(f, parentX + x0, parentY + line->y, f.u, a);
  At(f, parentX + x1, parentY + line->y, f.u, b);
  Line(octree, g, a, b);
}

void StrokeBox(dotOctree* octree, dotGroup* g, const Frame& f, const dotTextBlock* b, double X,
               double Y) {
  const double h = b->height, w = b->width;
  const double li = (b->flags & kDotTextBoxStartAngle) ? 0.5 * h
                    : (b->flags & kDotTextBoxStartRound) ? 0.3 * h
                                                         : 0;
  const double ri = (b->flags & kDotTextBoxEndAngle) ? 0.5 * h
                    : (b->flags & kDotTextBoxEndRound) ? 0.3 * h
                                                       : 0;
  auto at = [&](double x, double y, double out[3]) { At(f, X + x, Y + y, f.u, out); };
  double tl[3], tr[3], bl[3], br[3];
  // The top and bottom edges stop at the insets, and an angled side runs back out to the full
  // width. With height 2 the inset is 1, so the left side goes from (1,0) through (0,1) to (1,2).
  at(li, 0, tl);
  at(w - ri, 0, tr);
  at(li, h, bl);
  at(w - ri, h, br);
  Line(octree, g, tl, tr);
  Line(octree, g, bl, br);
  static constexpr double kBulge[5] = {0.55, 0.85, 1.0, 0.85, 0.55};
  // One side: `edge` is the corner's x, `out` the direction outward.
  auto side = [&](uint32_t square, uint32_t angle, uint32_t round, double edge, double inset,
                  double out, const double* top, const double* bottom) {
    if (b->flags & square) {
      Line(octree, g, top, bottom);
    } else if (b->flags & angle) {
      double mid[3];
      at(edge + out * inset, h / 2, mid);
      Line(octree, g, top, mid);
      Line(octree, g, mid, bottom);
    } else if (b->flags & round) {
      double prev[3] = {top[0], top[1], top[2]};
      for (int k = 1; k <= 5; ++k) {
        double p[3];
        // Five points at sixths of the height, the third at the middle with the full inset; with
        // the two corners they make six segments.
        at(edge + out * kBulge[k - 1] * inset, h * k / 6, p);
        Line(octree, g, prev, p);
        std::memcpy(prev, p, sizeof prev);
      }
      Line(octree, g, prev, bottom);
    }
  };
  side(kDotTextBoxStartSquare, kDotTextBoxStartAngle, kDotTextBoxStartRound, li, li, -1, tl, bl);
  side(kDotTextBoxEndSquare, kDotTextBoxEndAngle, kDotTextBoxEndRound, w - ri, ri, 1, tr, br);
}

void StrokeTree(dotOctree* octree, dotGroup* g, const Frame& f, const dotTextBlock* b,
                double parentX, double parentY) {
  const double X = parentX + b->x, Y = parentY + b->y;
  if (b->glyph) {
    StrokeCharacter(octree, g, f, b, X, Y);
    return;
  }
  // Gets the parent's position, because StrokeRule adds line->y itself.
  if (IsLine(b) && (b->flags & kDotTextUnderline) && b->parent)
    StrokeRule(octree, g, f, b, parentX, parentY);
  constexpr uint32_t kDrawnBox = kDotTextBoxStartAngle | kDotTextBoxStartRound |
                                 kDotTextBoxStartSquare | kDotTextBoxEndAngle |
                                 kDotTextBoxEndRound | kDotTextBoxEndSquare;
  if (b->flags & kDrawnBox) StrokeBox(octree, g, f, b, X, Y);
  for (const dotTextBlock* c = b->firstChild; c; c = c->next) StrokeTree(octree, g, f, c, X, Y);
}

}  // namespace

void dotTextStroke(dotOctree* octree, dotGroup* group, const dotText* text) {
  dotTextBlock* root = dotTextCreateBlock(text->markup);
  if (dpgMonitorOn(Monitor(), kTraceText)) {
    dpgMonitorPrint(Monitor(), kTraceText, "dotTextCreateBlock returned:\n");
    TraceTree(root, 0);
  }
  dotGroup* target = dotTextGroupPrepare(group);
  const dotPoint* a = text->anchor->point;
  const Frame f = {{a->x, a->y, a->z},
                   {text->dir[0], text->dir[1], text->dir[2]},
                   {text->up[0], text->up[1], text->up[2]}};
  StrokeTree(octree, target, f, root, 0, 0);
  dotTextBlockFree(root);
}

int dotOctreeCreateTextBlocks(dotOctree* octree) {
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      for (dotGroup* g = l->groups; g; g = g->next)
        while (dotText* t = g->texts) {
          if (t->markup) dotTextStroke(octree, g, t);
          // A text without markup is freed undrawn. The loop rereads g->texts each time, so it
          // relies on this call to take t out of that list.
          dotTextFree(t);
        }
  return 0;
}
