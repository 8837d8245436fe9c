// px11keys.cpp: X key symbols as the virtual-key codes the window system
// and the engine use (px11.h).
#include <X11/keysym.h>

#include "platform/input/pinput.h"
#include "platform/x11/px11.h"

namespace {

// The punctuation keys a viewer uses for zooming ('+' and '-' on the main
// block), by their classic codes.
constexpr int kVKOemPlus = 0xBB, kVKOemMinus = 0xBD;

// One table row: an X key symbol and the virtual-key code it becomes. Several symbols may share
// one code, but a symbol needs only one row, since the search stops at the first match.
struct KeyRow {
  unsigned long sym;
  int vk;
};

// Holds the keys that form no run of consecutive symbols. Left and right modifiers fold into one
// code, and so do '+' and '=', so a key carrying both gives the same code with or without Shift.
constexpr KeyRow kKeys[] = {
    {XK_BackSpace, PVK_BACK},     {XK_Tab, PVK_TAB},          {XK_ISO_Left_Tab, PVK_TAB},
    {XK_Return, PVK_RETURN},      {XK_KP_Enter, PVK_RETURN},  {XK_Escape, PVK_ESCAPE},
    {XK_space, PVK_SPACE},        {XK_Prior, PVK_PRIOR},      {XK_Next, PVK_NEXT},
    {XK_End, PVK_END},            {XK_Home, PVK_HOME},        {XK_Left, PVK_LEFT},
    {XK_Up, PVK_UP},              {XK_Right, PVK_RIGHT},      {XK_Down, PVK_DOWN},
    {XK_Insert, PVK_INSERT},      {XK_Delete, PVK_DELETE},    {XK_KP_Delete, PVK_DELETE},
    {XK_KP_Home, PVK_HOME},       {XK_KP_End, PVK_END},       {XK_KP_Left, PVK_LEFT},
    {XK_KP_Up, PVK_UP},           {XK_KP_Right, PVK_RIGHT},   {XK_KP_Down, PVK_DOWN},
    {XK_KP_Prior, PVK_PRIOR},     {XK_KP_Next, PVK_NEXT},     {XK_KP_Multiply, PVK_MULTIPLY},
    {XK_KP_Add, PVK_ADD},         {XK_KP_Subtract, PVK_SUBTRACT},
    {XK_KP_Decimal, PVK_DECIMAL}, {XK_KP_Divide, PVK_DIVIDE}, {XK_plus, kVKOemPlus},
    {XK_equal, kVKOemPlus},       {XK_minus, kVKOemMinus},    {XK_Shift_L, PVK_SHIFT},
    {XK_Shift_R, PVK_SHIFT},      {XK_Control_L, PVK_CONTROL}, {XK_Control_R, PVK_CONTROL},
    {XK_Alt_L, PVK_MENU},         {XK_Alt_R, PVK_MENU},
};

}  // namespace

// Runs of consecutive symbols are mapped by offset before the table is searched. Both letter cases
// land on the capital: XK_q is 16 past XK_a, so it gives 'A' + 16, which is 'Q'.
int PX_VirtualKeyOfKeysym(unsigned long sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<int>(PVK_NUMPAD0 + (sym - XK_KP_0));
  if (sym >= XK_F1 && sym <= XK_F12) return static_cast<int>(PVK_F1 + (sym - XK_F1));
  for (const KeyRow& row : kKeys)
    if (row.sym == sym) return row.vk;
  // KeyRecord still reports such a key press when it types text.
  return 0;
}
