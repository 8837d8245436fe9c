// tswindow.cpp: scripted input and window pictures for tests (tswindow.h).
#include "testsupport/window/tswindow.h"

#include <deque>

#include "platform/gdi/pgdisurface.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

// The state of one scripted run, shared by the idle procedure, the message box hook and the TSW_
// functions. TSW_BeginSteps resets it.
std::deque<std::function<void()>> gSteps;
bool gStarved = false;
PW_Window gCancelled = 0;
std::vector<std::u16string> gBoxes;
intptr_t gBoxAnswer = PW_IDOK;

intptr_t AnswerBox(PW_Window, const char16_t* text, const char16_t*, uint32_t) {
  gBoxes.emplace_back(text ? text : u"");
  return gBoxAnswer;
}

// Runs one step per idle call. With no steps left it notes the starvation and closes whatever menu
// or dialog is still open, so that a modal loop cannot wait forever for input.
void Idle() {
  if (!gSteps.empty()) {
    // The step is copied and removed before it runs: it may open a modal loop that comes back
    // here, or replace the script.
    auto step = gSteps.front();
    gSteps.pop_front();
    step();
    return;
  }
  gStarved = true;
  if (PW_GetTrackingMenuWindow()) {
    PW_InjectKey(PVK_ESCAPE);
    return;
  }
  // First as Cancel would (the dialog tears itself down); a dialog that
  // stays open even then is ended by force.
  const PW_Window a = PW_GetActiveWindow();
  if (!PW_IsDialog(a)) return;
  // The first idle call for a dialog posts Cancel; if the same dialog is active at the next one,
  // it is ended with -99.
  if (gCancelled != a) {
    gCancelled = a;
    PW_PostMessage(a, PWM_COMMAND, PW_MakeCommand(PW_IDCANCEL, 0), 0);
  } else {
    PW_EndDialog(a, -99);
  }
}

void PaintTree(PW_Window w) {
  PW_InvalidateRect(w, nullptr);
  PW_UpdateWindow(w);
  // The children are listed before any of them is painted, so the walk does not depend on sibling
  // links while paint code runs.
  std::vector<PW_Window> kids;
  for (PW_Window c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) kids.push_back(c);
  for (PW_Window c : kids) PaintTree(c);
}

// Copies the window's client area to `at` in the picture, then its children over it. A hidden
// window is left out together with its children.
void Compose(PW_Window w, Point at, TS_Image* img) {
  if (!PW_IsWindowVisible(w)) return;
  Point origin{};
  PG_Surface* s = OS_GetWindowSurface(w, &origin);
  Rect client{};
  PW_GetClientRect(w, &client);
  for (int32_t y = 0; s && y < client.bottom; ++y)
    for (int32_t x = 0; x < client.right; ++x) {
      const int32_t dx = at.x + x, dy = at.y + y;
      if (dx < 0 || dy < 0 || dx >= img->width || dy >= img->height) continue;
      const PG_Color c = PG_GetPixel(s, origin.x + x, origin.y + y);
      uint8_t* p = img->at(dx, dy);
      p[0] = static_cast<uint8_t>(PG_Red(c));
      p[1] = static_cast<uint8_t>(PG_Green(c));
      p[2] = static_cast<uint8_t>(PG_Blue(c));
    }
  // Bottom of the Z order first, so that the topmost child ends on top.
  std::vector<PW_Window> kids;
  for (PW_Window c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) kids.push_back(c);
  Point base{0, 0};
  PW_ClientToScreen(w, &base);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Point p{0, 0};
    PW_ClientToScreen(*it, &p);
    // Screen positions give the child's offset: a parent at (100, 50) drawn at (0, 0) puts a child
    // at (110, 70) at (10, 20).
    Compose(*it, Point{at.x + p.x - base.x, at.y + p.y - base.y}, img);
  }
}

}  // namespace

void TSW_BeginSteps() {
  gSteps.clear();
  gStarved = false;
  gCancelled = 0;
  gBoxes.clear();
  TSW_AnswerMessageBoxes(PW_IDOK);
  PW_SetIdleProc(Idle);
}

void TSW_EndSteps() {
  PW_SetIdleProc(nullptr);
  PW_SetMessageBoxHook(nullptr);
  gSteps.clear();
}

void TSW_AnswerMessageBoxes(intptr_t answer) {
  gBoxAnswer = answer;
  PW_SetMessageBoxHook(AnswerBox);
}

std::vector<std::u16string>& TSW_MessageBoxes() { return gBoxes; }

void TSW_Script(std::vector<std::function<void()>> steps) {
  // Replaces any steps that have not run yet.
  gSteps.assign(steps.begin(), steps.end());
}

bool TSW_Starved() { return gStarved; }

PW_Window TSW_Item(uint32_t id) { return PW_GetDlgItem(PW_GetActiveWindow(), id); }

std::u16string TSW_ItemText(uint32_t id) {
  const PW_Window item = TSW_Item(id);
  // The call without a buffer gives the length; the extra cell is for the terminator, which the
  // resize then cuts off.
  std::u16string text(PW_GetWindowText(item, nullptr, 0) + 1, u'\0');
  text.resize(PW_GetWindowText(item, text.data(), text.size()));
  return text;
}

namespace {

Point Middle(uint32_t id) {
  Rect r{};
  PW_GetWindowRect(TSW_Item(id), &r);
  return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

void TSW_Click(uint32_t id) { PW_InjectClick(Middle(id)); }

void TSW_DoubleClick(uint32_t id) { PW_InjectDoubleClick(Middle(id)); }

void TSW_Type(uint32_t id, const char16_t* text) {
  PW_SetFocus(TSW_Item(id));
  // Selects the whole text, so that the typed text replaces it.
  PW_SendMessage(TSW_Item(id), PEM_SETSEL, 0, -1);
  PW_InjectText(text);
}

TS_Image TSW_Snapshot(PW_Window window) {
  Rect client{};
  PW_GetClientRect(window, &client);
  TS_Image img(client.right, client.bottom, 3);
  // Painting must come first, since Compose only reads what is already on the surfaces.
  PaintTree(window);
  Compose(window, Point{0, 0}, &img);
  return img;
}
