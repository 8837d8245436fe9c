// pwindow.cpp: windows, classes, Z order, geometry, focus and MDI.
//
// The message queues, timers and poll sources are in pwinloop.cpp; both
// share the tables of pwintables.h under one lock.
#include "platform/window/pwindow.h"

#include <algorithm>
#include <cstring>

#include "platform/window/pwdrop.h"
#include "platform/window/pwintables.h"
#include "platform/window/pwshared.h"

using namespace pwin;

namespace {

// Holds the windows of the process as records in shared tables and answers for their class, place,
// order, focus and pending paint. A window sits in one sibling list, topmost first: the top-level
// list, its parent's children, or a list kept for a parent in another process. Tables are used
// under Guard, while messages are sent after the guarded block, since a procedure may call back
// and change or destroy windows. Creation links the record before sending PWM_CREATE; destruction
// sends PWM_DESTROY before removing it. PW_InvalidateRect gathers an area to paint, which
// PW_BeginPaint hands over and clears.
std::string ClassKey(const char* name) {
  std::string key = name ? name : "";
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

intptr_t MdiClientProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  return PW_DefWindowProc(w, msg, wp, lp);
}

// Runs under the caller's guard. Because PW_RegisterClass calls it first, the name mdiclient is
// already taken when a caller tries to register it.
void EnsureBuiltins() {
  Tables& t = T();
  if (t.builtinsDone) return;
  t.builtinsDone = true;
  ClassRec mdi;
  mdi.name = "mdiclient";
  mdi.proc = MdiClientProc;
  t.classes[ClassKey("mdiclient")] = mdi;
}

// Picks the list by parent: none, in another process, or local. Null means the local parent has
// gone. Looking up a foreign parent creates its list when there is none, so Unlink removes it once
// empty.
std::vector<PW_Window>* SiblingList(const WindowRec& w) {
  if (w.parent == 0) return &T().topLevels;
  if (w.foreignParent) return &T().foreignChildren[w.parent];
  WindowRec* p = Find(w.parent);
  return p ? &p->children : nullptr;
}

void Unlink(WindowRec& w) {
  if (auto* list = SiblingList(w)) list->erase(std::remove(list->begin(), list->end(), w.id), list->end());
  if (w.foreignParent) {
    auto it = T().foreignChildren.find(w.parent);
    if (it != T().foreignChildren.end() && it->second.empty()) T().foreignChildren.erase(it);
  }
}

// Left and top are 0, since client coordinates start at the client corner. A window smaller than
// its frame gets an empty client area, not a negative one.
Rect ClientOf(const WindowRec& w) {
  Rect in = PW_StyleInsets(w.style, w.exStyle);
  int width = (w.rect.right - w.rect.left) - in.left - in.right;
  int height = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
  return Rect{0, 0, std::max(0, height), std::max(0, width)};
}

// Screen position of the window's outer top-left corner.
Point OuterOrigin(const WindowRec& w) {
  // A stored rect is relative to the parent's client area, so each step up adds the parent's
  // corner and its insets: a child at x 10 in a top-level parent at 100 with a left inset of 3
  // lies at 113.
  Point p{w.rect.left, w.rect.top};
  const WindowRec* cur = &w;
  while (cur->parent) {
    const WindowRec* parent = Find(cur->parent);
    // A parent in another process has no record here; the sum then stays relative to that parent's
    // client area.
    if (!parent) break;
    Rect in = PW_StyleInsets(parent->style, parent->exStyle);
    p.x += parent->rect.left + in.left;
    p.y += parent->rect.top + in.top;
    cur = parent;
  }
  return p;
}

Point ClientOrigin(const WindowRec& w) {
  Point p = OuterOrigin(w);
  Rect in = PW_StyleInsets(w.style, w.exStyle);
  return Point{p.x + in.left, p.y + in.top};
}

// One hidden ancestor hides the window. The walk ends without objection at a parent of another
// process, and the last line turns an unknown id into false.
bool VisibleChain(PW_Window id) {
  for (const WindowRec* w = Find(id); w; w = w->parent ? Find(w->parent) : nullptr)
    if (!(w->style & PWS_VISIBLE)) return false;
  return Find(id) != nullptr;
}

// Removes one window's own state (not its children).
void Forget(PW_Window id) {
  Tables& t = T();
  WindowRec* w = Find(id);
  if (!w) return;
  Unlink(*w);
  if (w->parent)
    if (WindowRec* p = Find(w->parent))
      if (p->mdiActive == id) p->mdiActive = 0;
  if (w->thread) {
    auto& timers = w->thread->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [id](const TimerRec& r) { return r.window == id; }),
                 timers.end());
    // Messages still queued for the window go with it; a drop among them
    // would otherwise keep its record for good (the drop table's lock is
    // never held while this one is taken).
    auto& posted = w->thread->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [id](const PW_Message& m) {
                                  if (m.window != id) return false;
                                  PW_DropMessageDiscarded(m);
                                  return true;
                                }),
                 posted.end());
  }
  // The roles are cleared without messages, and no successor is chosen here.
  if (t.active == id) t.active = 0;
  if (t.focus == id) t.focus = 0;
  if (t.foreground == id) t.foreground = 0;
  auto cls = t.classes.find(w->classKey);
  // Lets PW_UnregisterClass succeed once the last window of the class has gone.
  if (cls != t.classes.end()) --cls->second.windows;
  SetHasUpdate(w, false);
  t.windows.erase(id);
}

// PWM_DESTROY reaches a parent before its children, while they still exist; the records then go
// from the leaves up.
void DestroyTree(PW_Window id) {
  PW_SendMessage(id, PWM_DESTROY, 0, 0);
  std::vector<PW_Window> kids;
  bool shared = false;
  {
    Guard g;
    if (WindowRec* w = Find(id)) {
      // A copy, because each child's Forget removes it from the parent's list while the loop runs.
      kids = w->children;
      shared = w->foreignParent;
    }
  }
  for (PW_Window k : kids) DestroyTree(k);
  {
    Guard g;
    Forget(id);
  }
  if (shared) PW_ForgetChildSurface(id);
}

}  // namespace

// ---- tables ------------------------------------------------------------------

namespace pwin {

Tables& T() {
  static Tables* tables = new Tables;  // never destroyed: other threads may outlive main
  return *tables;
}

// The caller holds the guard and must not keep the pointer past it: once the guard is released,
// the window may be destroyed and its record erased.
WindowRec* Find(PW_Window id) {
  if (id == 0) return nullptr;
  auto it = T().windows.find(id);
  return it == T().windows.end() ? nullptr : &it->second;
}

}  // namespace pwin

Rect PW_StyleInsets(uint32_t style, uint32_t exStyle) {
  int frame = 0;
  bool caption = (style & PWS_CAPTION) == PWS_CAPTION;
  // The first matching style decides, so a sizing frame overrides a caption's dialog frame, and
  // both override a plain border.
  if (style & PWS_THICKFRAME)
    frame = PW_SIZING_FRAME;
  else if (caption || (style & PWS_DLGFRAME))
    frame = PW_DIALOG_FRAME;
  else if (style & PWS_BORDER)
    frame = PW_BORDER;
  int cap = caption ? ((exStyle & PWS_EX_TOOLWINDOW) ? PW_SMALL_CAPTION_HEIGHT : PW_CAPTION_HEIGHT)
                    : 0;
  // Top, left, bottom, right; the caption adds to the top alone. A captioned sizing window gets
  // PW_SIZING_FRAME + PW_CAPTION_HEIGHT on top and PW_SIZING_FRAME elsewhere.
  return Rect{frame + cap, frame, frame, frame};
}

// ---- classes -------------------------------------------------------------------

bool PW_RegisterClass(const PW_ClassInfo* info) {
  if (!info || !info->name || !*info->name || !info->proc) return false;
  Guard g;
  EnsureBuiltins();
  std::string key = ClassKey(info->name);
  // Keys are lower case, so Button and BUTTON are one class, and a second registration fails
  // rather than replace the first.
  if (T().classes.count(key)) return false;
  ClassRec rec;
  rec.name = info->name;
  rec.proc = info->proc;
  rec.style = info->style;
  rec.menuName = info->menuName ? info->menuName : "";
  T().classes[key] = rec;
  return true;
}

bool PW_UnregisterClass(const char* name) {
  Guard g;
  auto it = T().classes.find(ClassKey(name));
  // A class with windows stays, as their records refer to it, and so does the built-in one.
  if (it == T().classes.end() || it->second.windows > 0 || it->first == "mdiclient") return false;
  T().classes.erase(it);
  return true;
}

bool PW_IsClassRegistered(const char* name) {
  Guard g;
  EnsureBuiltins();
  return T().classes.count(ClassKey(name)) != 0;
}

// ---- creation ---------------------------------------------------------------------

PW_Window PW_CreateWindow(const PW_CreateInfo* info) {
  if (!info || !info->className) return 0;
  PW_Window id;
  bool foreign = false;
  {
    Guard g;
    EnsureBuiltins();
    auto cls = T().classes.find(ClassKey(info->className));
    if (cls == T().classes.end()) return 0;
    bool child = (info->style & PWS_CHILD) != 0;
    // PWS_CHILD without a parent fails, since Find(0) is null and 0 is not taken for a foreign
    // parent. A parent given without PWS_CHILD must be a window of this process.
    if (child || info->parent) {
      WindowRec* parent = Find(info->parent);
      // A child window of another process's window (an id this process does
      // not know) is this process's window; its pixels are shared with the
      // parent's owner, who composites them (pwshared.h).
      foreign = !parent && child && info->parent != 0;
      // A parent being destroyed has already collected its children: a
      // child made now (by a window procedure during the teardown) would
      // outlive it with no sibling list.
      if (!foreign && (!parent || parent->destroying || parent->thread != CurrentThread()))
        return 0;
    }
    id = PW_NewWindowId();
    WindowRec rec;
    rec.id = id;
    rec.classKey = cls->first;
    rec.proc = cls->second.proc;
    rec.style = info->style;
    rec.exStyle = info->exStyle;
    rec.rect = info->rect;
    rec.parent = info->parent;
    rec.foreignParent = foreign;
    rec.owner = info->parent ? 0 : info->owner;
    if (info->title) rec.title = info->title;
    rec.thread = CurrentThread();
    ++cls->second.windows;
    T().windows[id] = rec;
    // The new window becomes the topmost of its siblings. The list exists, as the parent was
    // checked under this same guard.
    SiblingList(T().windows[id])->insert(SiblingList(T().windows[id])->begin(), id);
  }
  // Its pixels exist before anything draws, from its creation on.
  if (foreign && !PW_SyncChildSurface(id)) {
    PW_DestroyWindow(id);
    return 0;
  }
  // A procedure vetoes creation with -1; the window is then destroyed the usual way, PWM_DESTROY
  // included.
  if (PW_SendMessage(id, PWM_CREATE, 0, info->createParam) == -1) {
    PW_DestroyWindow(id);
    return 0;
  }
  Rect client{};
  // Measured after PWM_CREATE, whose handler may have resized the window.
  PW_GetClientRect(id, &client);
  PW_SendMessage(id, PWM_SIZE, (info->style & PWS_MAXIMIZE) ? PW_SIZE_MAXIMIZED : PW_SIZE_RESTORED,
                 PW_MakeLParam(client.right, client.bottom));
  if (info->style & PWS_VISIBLE) PW_InvalidateRect(id, nullptr);
  return id;
}

bool PW_DestroyWindow(PW_Window window) {
  std::vector<PW_Window> owned;
  {
    Guard g;
    WindowRec* w = Find(window);
    if (!w || w->destroying) return false;
    // Set before any message goes out: a second call from a PWM_DESTROY handler returns false, and
    // PW_CreateWindow refuses new children.
    w->destroying = true;
    // Owned windows are gathered first and destroyed after the guard is released, since each
    // destruction sends messages and erases from this table.
    for (auto& [id, rec] : T().windows)
      if (rec.owner == window) owned.push_back(id);
  }
  for (PW_Window o : owned) PW_DestroyWindow(o);
  DestroyTree(window);
  return true;
}

bool PW_IsWindow(PW_Window window) {
  Guard g;
  return Find(window) != nullptr;
}

// ---- properties -----------------------------------------------------------------------

PW_Window PW_GetParent(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  return w ? w->parent : 0;
}

PW_Window PW_GetOwner(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  return w ? w->owner : 0;
}

size_t PW_GetClassName(PW_Window window, char* out, size_t capacity) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !out || capacity == 0) return 0;
  auto cls = T().classes.find(w->classKey);
  // Gives the spelling used at registration, not the lower-case key. The result counts the copied
  // characters, unlike PW_GetWindowText, which returns the full length.
  const std::string& name = cls != T().classes.end() ? cls->second.name : w->classKey;
  size_t n = std::min(name.size(), capacity - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  return n;
}

uint32_t PW_GetStyle(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  return w ? w->style : 0;
}

uint32_t PW_GetExStyle(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  return w ? w->exStyle : 0;
}

void PW_SetStyle(PW_Window window, uint32_t style) {
  Guard g;
  // Stores the bits and sends nothing, yet insets follow the style, so a changed frame alters the
  // client area at once.
  if (WindowRec* w = Find(window)) w->style = style;
}

void PW_SetExStyle(PW_Window window, uint32_t exStyle) {
  Guard g;
  if (WindowRec* w = Find(window)) w->exStyle = exStyle;
}

intptr_t PW_GetUserData(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  return w ? w->userData : 0;
}

intptr_t PW_SetUserData(PW_Window window, intptr_t data) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return 0;
  intptr_t old = w->userData;
  w->userData = data;
  return old;
}

intptr_t PW_GetId(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  return w ? w->ctlId : 0;
}

void PW_SetId(PW_Window window, intptr_t id) {
  Guard g;
  if (WindowRec* w = Find(window)) w->ctlId = id;
}

size_t PW_GetWindowText(PW_Window window, char16_t* out, size_t capacity) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) {
    if (out && capacity) out[0] = 0;
    return 0;
  }
  if (out && capacity) {
    // One place is kept for the 0: with capacity 4, "Hello" is written as "Hel" and 5 is returned,
    // so a caller can see the cut.
    size_t n = std::min(w->title.size(), capacity - 1);
    std::copy_n(w->title.data(), n, out);
    out[n] = 0;
  }
  return w->title.size();
}

bool PW_SetWindowText(PW_Window window, const char16_t* text) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return false;
  w->title = text ? text : u"";
  return true;
}

// ---- geometry -----------------------------------------------------------------------------

bool PW_GetWindowRect(PW_Window window, Rect* out) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !out) return false;
  Point o = OuterOrigin(*w);
  *out = Rect{o.y, o.x, o.y + (w->rect.bottom - w->rect.top), o.x + (w->rect.right - w->rect.left)};
  return true;
}

bool PW_GetClientRect(PW_Window window, Rect* out) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !out) return false;
  *out = ClientOf(*w);
  return true;
}

bool PW_ClientToScreen(PW_Window window, Point* pt) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !pt) return false;
  Point o = ClientOrigin(*w);
  pt->x += o.x;
  pt->y += o.y;
  return true;
}

bool PW_ScreenToClient(PW_Window window, Point* pt) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !pt) return false;
  Point o = ClientOrigin(*w);
  pt->x -= o.x;
  pt->y -= o.y;
  return true;
}

bool PW_SetWindowPos(PW_Window window, PW_Window insertAfter, int x, int y, int width, int height,
                     uint32_t flags) {
  bool moved = false, sized = false, shown = false, shared = false;
  Rect client{};
  uint32_t style = 0;
  {
    Guard g;
    WindowRec* w = Find(window);
    if (!w) return false;
    Rect r = w->rect;
    // Moving keeps the size and resizing keeps the top-left corner, so either can be asked for
    // alone.
    if (!(flags & PW_SWP_NOMOVE)) {
      int wd = r.right - r.left, ht = r.bottom - r.top;
      r = Rect{y, x, y + ht, x + wd};
    }
    if (!(flags & PW_SWP_NOSIZE)) {
      r.right = r.left + std::max(0, width);
      r.bottom = r.top + std::max(0, height);
    }
    // Compared with the old rect, so a call that changes nothing sends neither PWM_MOVE nor
    // PWM_SIZE.
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
            (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (!(flags & PW_SWP_NOZORDER)) {
      auto* list = SiblingList(*w);
      // Being placed after itself leaves the order alone; without the test the window would be
      // erased, not found and put on top.
      if (list && insertAfter != window) {
        list->erase(std::remove(list->begin(), list->end(), window), list->end());
        if (insertAfter == PW_HWND_TOP) {
          list->insert(list->begin(), window);
        } else if (insertAfter == PW_HWND_BOTTOM) {
          list->push_back(window);
        } else {
          auto it = std::find(list->begin(), list->end(), insertAfter);
          // An insertAfter that is no sibling puts the window on top.
          list->insert(it == list->end() ? list->begin() : it + 1, window);
        }
      }
    }
    if ((flags & PW_SWP_SHOWWINDOW) && !(w->style & PWS_VISIBLE)) {
      w->style |= PWS_VISIBLE;
      // Set on a real change from hidden to visible. This path sends no PWM_SHOWWINDOW, unlike
      // PW_ShowWindow.
      shown = true;
    }
    if (flags & PW_SWP_HIDEWINDOW) w->style &= ~PWS_VISIBLE;
    client = ClientOf(*w);
    style = w->style;
    shared = w->foreignParent;
  }
  // The shared pixels take the new size before a PWM_SIZE handler can draw.
  if (sized && shared) PW_SyncChildSurface(window);
  if (moved) PW_SendMessage(window, PWM_MOVE, 0, 0);
  if (sized)
    PW_SendMessage(window, PWM_SIZE, (style & PWS_MAXIMIZE) ? PW_SIZE_MAXIMIZED : PW_SIZE_RESTORED,
                   PW_MakeLParam(client.right, client.bottom));
  if ((sized || shown) && !(flags & PW_SWP_NOREDRAW) && (style & PWS_VISIBLE))
    PW_InvalidateRect(window, nullptr);
  return true;
}

bool PW_ShowWindow(PW_Window window, bool show) {
  bool was;
  {
    Guard g;
    WindowRec* w = Find(window);
    if (!w) return false;
    was = (w->style & PWS_VISIBLE) != 0;
    // No change, no message; the result is the earlier visibility, and false for an unknown window
    // too.
    if (show == was) return was;
    if (show)
      w->style |= PWS_VISIBLE;
    else
      w->style &= ~PWS_VISIBLE;
  }
  PW_SendMessage(window, PWM_SHOWWINDOW, show ? 1 : 0, 0);
  if (show) PW_InvalidateRect(window, nullptr);
  return was;
}

bool PW_IsWindowVisible(PW_Window window) {
  Guard g;
  return VisibleChain(window);
}

PW_Window PW_GetTopChild(PW_Window parent) {
  Guard g;
  if (parent == 0) return T().topLevels.empty() ? 0 : T().topLevels.front();
  WindowRec* p = Find(parent);
  if (!p) {
    // An unknown id may be a parent in another process. The lookup uses find because operator[]
    // would leave an empty list behind.
    auto it = T().foreignChildren.find(parent);
    return it != T().foreignChildren.end() && !it->second.empty() ? it->second.front() : 0;
  }
  return !p->children.empty() ? p->children.front() : 0;
}

PW_Window PW_GetNextSibling(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return 0;
  auto* list = SiblingList(*w);
  if (!list) return 0;  // no sibling list: no sibling
  auto it = std::find(list->begin(), list->end(), window);
  return (it == list->end() || it + 1 == list->end()) ? 0 : *(it + 1);
}

PW_Window PW_GetPrevSibling(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return 0;
  auto* list = SiblingList(*w);
  if (!list) return 0;
  auto it = std::find(list->begin(), list->end(), window);
  return (it == list->end() || it == list->begin()) ? 0 : *(it - 1);
}

namespace {

bool Contains(const Rect& r, Point p) {
  // Right and bottom edges are outside, so of two windows side by side just one holds the shared
  // edge: with right 10, x 9 is in and 10 is not.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

PW_Window DeepestAt(const std::vector<PW_Window>& list, Point screen) {
  // The list runs from the topmost down, so the first visible hit decides and nothing behind it is
  // tried. A hidden window takes its children out with it, and the part of a child outside its
  // parent's rectangle is not reached.
  for (PW_Window id : list) {
    WindowRec* w = Find(id);
    if (!w || !(w->style & PWS_VISIBLE)) continue;
    Rect r{};
    // Takes the guard again while the caller holds it, so the guard has to be re-entrant.
    if (!PW_GetWindowRect(id, &r) || !Contains(r, screen)) continue;
    PW_Window deeper = DeepestAt(w->children, screen);
    return deeper ? deeper : id;
  }
  return 0;
}

}  // namespace

PW_Window PW_WindowFromPoint(Point screen) {
  Guard g;
  if (PW_Window w = DeepestAt(T().topLevels, screen)) return w;
  // Children of other processes' windows lie at their places in those
  // windows' client areas, which are this process's screen for them.
  for (const auto& [parent, children] : T().foreignChildren)
    if (PW_Window w = DeepestAt(children, screen)) return w;
  return 0;
}

PW_Window PW_FindWindow(const char* className) {
  Guard g;
  std::string key = ClassKey(className);
  for (PW_Window id : T().topLevels)
    if (WindowRec* w = Find(id); w && w->classKey == key && !w->destroying) return id;
  return 0;
}

// ---- focus and activation ------------------------------------------------------------------

PW_Window PW_SetActiveWindow(PW_Window window) {
  PW_Window prev;
  {
    Guard g;
    prev = T().active;
    if (window && !Find(window)) return prev;
    // Stored before the messages go out, so handlers that ask already see the new window. The
    // loser is told first, and each message names the other window.
    T().active = window;
  }
  if (prev != window) {
    if (prev) PW_SendMessage(prev, PWM_ACTIVATE, PW_WA_INACTIVE, static_cast<intptr_t>(window));
    if (window) PW_SendMessage(window, PWM_ACTIVATE, PW_WA_ACTIVE, static_cast<intptr_t>(prev));
  }
  return prev;
}

PW_Window PW_GetActiveWindow() {
  Guard g;
  return T().active;
}

PW_Window PW_SetFocus(PW_Window window) {
  PW_Window prev;
  {
    Guard g;
    prev = T().focus;
    if (window && !Find(window)) return prev;
    T().focus = window;
  }
  if (prev != window) {
    if (prev) PW_SendMessage(prev, PWM_KILLFOCUS, window, 0);
    if (window) PW_SendMessage(window, PWM_SETFOCUS, prev, 0);
  }
  return prev;
}

PW_Window PW_GetFocus() {
  Guard g;
  return T().focus;
}

PW_Window PW_SetForegroundWindow(PW_Window window) {
  Guard g;
  PW_Window prev = T().foreground;
  if (!window || Find(window)) T().foreground = window;
  return prev;
}

PW_Window PW_GetForegroundWindow() {
  Guard g;
  return T().foreground;
}

// ---- painting ----------------------------------------------------------------------------------

bool PW_InvalidateRect(PW_Window window, const Rect* rect) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return false;
  Rect client = ClientOf(*w);
  Rect r = rect ? *rect : client;
  r.top = std::max(r.top, client.top);
  r.left = std::max(r.left, client.left);
  r.bottom = std::min(r.bottom, client.bottom);
  r.right = std::min(r.right, client.right);
  // An area wholly outside the client leaves nothing after clipping; that counts as success and
  // marks no paint.
  if (r.bottom <= r.top || r.right <= r.left) return true;
  if (!w->hasUpdate) {
    w->update = r;
    SetHasUpdate(w, true);
  } else {
    // One rectangle covers everything pending: squares 0 to 10 and 90 to 100 join into 0 to 100,
    // with the untouched middle included.
    w->update.top = std::min(w->update.top, r.top);
    w->update.left = std::min(w->update.left, r.left);
    w->update.bottom = std::max(w->update.bottom, r.bottom);
    w->update.right = std::max(w->update.right, r.right);
  }
  // The owning thread may be waiting for messages and has to notice the pending paint.
  WakeThread(w->thread.get());
  return true;
}

bool PW_ValidateWindow(PW_Window window) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return false;
  SetHasUpdate(w, false);
  return true;
}

bool PW_GetUpdateRect(PW_Window window, Rect* out) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w || !w->hasUpdate) return false;
  if (out) *out = w->update;
  return true;
}

bool PW_BeginPaint(PW_Window window, Rect* paintRect) {
  Guard g;
  WindowRec* w = Find(window);
  if (!w) return false;
  if (paintRect) *paintRect = w->hasUpdate ? w->update : Rect{0, 0, 0, 0};
  // Cleared before drawing, so an area invalidated during the paint counts as new and stays
  // pending. PW_EndPaint therefore has nothing to do.
  SetHasUpdate(w, false);
  return true;
}

void PW_EndPaint(PW_Window) {}

void PW_UpdateWindow(PW_Window window) {
  bool need;
  {
    Guard g;
    WindowRec* w = Find(window);
    // The paint goes straight to the procedure as a sent message, and is skipped when nothing is
    // pending or an ancestor is hidden.
    need = w && w->hasUpdate && VisibleChain(window);
  }
  if (need) PW_SendMessage(window, PWM_PAINT, 0, 0);
}

// ---- MDI ------------------------------------------------------------------------------------------

PW_Window PW_MDIGetActive(PW_Window client, bool* maximised) {
  Guard g;
  WindowRec* c = Find(client);
  PW_Window active = c ? c->mdiActive : 0;
  if (maximised) {
    WindowRec* a = Find(active);
    *maximised = a && (a->style & PWS_MAXIMIZE);
  }
  return active;
}

bool PW_MDIActivate(PW_Window client, PW_Window child) {
  PW_Window prev;
  {
    Guard g;
    WindowRec* c = Find(client);
    WindowRec* k = Find(child);
    if (!c || !k || k->parent != client) return false;
    prev = c->mdiActive;
    c->mdiActive = child;
    // Activation also raises the child; PW_MDIDestroy relies on this order when it makes the
    // topmost remaining child active.
    c->children.erase(std::remove(c->children.begin(), c->children.end(), child), c->children.end());
    c->children.insert(c->children.begin(), child);
  }
  // The child learns which window lost the activation from wParam, so that
  // one message tells both sides.
  PW_SendMessage(child, PWM_CHILDACTIVATE, prev != child ? prev : 0, 0);
  return true;
}

bool PW_MDIDestroy(PW_Window client, PW_Window child) {
  bool wasActive;
  {
    Guard g;
    WindowRec* c = Find(client);
    WindowRec* k = Find(child);
    if (!c || !k || k->parent != client) return false;
    // Read before the destruction, because Forget resets mdiActive.
    wasActive = c->mdiActive == child;
  }
  PW_DestroyWindow(child);
  if (wasActive) {
    PW_Window next = PW_GetTopChild(client);
    if (next) PW_MDIActivate(client, next);
  }
  return true;
}

PW_Window PW_MDINext(PW_Window client, PW_Window child, bool previous) {
  Guard g;
  WindowRec* c = Find(client);
  if (!c || c->children.empty()) return 0;
  auto& list = c->children;
  auto it = std::find(list.begin(), list.end(), child);
  if (it == list.end()) return list.front();
  size_t i = static_cast<size_t>(it - list.begin());
  size_t n = list.size();
  // Adding n - 1 steps back without going below zero: from index 0 of 3 it gives 2. With a single
  // child the result is that child.
  return list[previous ? (i + n - 1) % n : (i + 1) % n];
}

// ---- default processing ----------------------------------------------------------------------------

intptr_t PW_DefWindowProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t) {
  switch (message) {
    case PWM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == PW_SC_CLOSE) PW_SendMessage(window, PWM_CLOSE, 0, 0);
      return 0;
    case PWM_CLOSE:
      PW_DestroyWindow(window);
      return 0;
    case PWM_PAINT:
      // Marks the window as painted, or the paint would stay pending.
      PW_ValidateWindow(window);
      return 0;
    case PWM_DROPFILES:
      // A drop the window did not take is released here (pwdrop.h).
      PW_DragFinish(wParam);
      return 0;
    default:
      return 0;
  }
}

intptr_t PW_DefFrameProc(PW_Window frame, PW_Window client, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) {
  if (message == PWM_SIZE && client) {
    Rect r{};
    PW_GetClientRect(frame, &r);
    // The MDI client is kept filling the frame's client area, and its place among its siblings
    // stays.
    PW_SetWindowPos(client, 0, 0, 0, r.right, r.bottom, PW_SWP_NOZORDER);
    return 0;
  }
  return PW_DefWindowProc(frame, message, wParam, lParam);
}

intptr_t PW_DefMDIChildProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == PWM_CLOSE) {
    PW_Window client = PW_GetParent(window);
    // Destroying through the client makes the next child active; the plain call covers a parent
    // that PW_MDIDestroy does not accept.
    if (!PW_MDIDestroy(client, window)) PW_DestroyWindow(window);
    return 0;
  }
  if (message == PWM_SYSCOMMAND) {
    uint32_t cmd = wParam & 0xFFF0;
    if (cmd == PW_SC_NEXTWINDOW || cmd == PW_SC_PREVWINDOW) {
      PW_Window client = PW_GetParent(window);
      PW_Window next = PW_MDINext(client, window, cmd == PW_SC_PREVWINDOW);
      if (next) PW_MDIActivate(client, next);
      return 0;
    }
  }
  return PW_DefWindowProc(window, message, wParam, lParam);
}

// ---- screen ---------------------------------------------------------------------------------------------

Rect PW_GetScreenRect() {
  Guard g;
  return Rect{0, 0, T().screenHeight, T().screenWidth};
}

Rect PW_GetWorkArea() {
  Guard g;
  // 40 rows fewer than the screen, never below zero: a height of 600 leaves 560.
  return Rect{0, 0, std::max(0, T().screenHeight - 40), T().screenWidth};
}

int PW_GetScreenDpi() {
  Guard g;
  return T().screenDpi;
}

void PW_SetScreen(int width, int height, int dpi) {
  Guard g;
  // A value that is not positive leaves the old one, so PW_SetScreen(0, 0, 120) changes the dpi
  // alone. Open windows get no message.
  if (width > 0) T().screenWidth = width;
  if (height > 0) T().screenHeight = height;
  if (dpi > 0) T().screenDpi = dpi;
}
