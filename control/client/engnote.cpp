// engnote.cpp: the note window in which a person writes a redlining note,
// and the request that stores it (engui.h).
#include <cstring>
#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/engui.h"
#include "platform/font/pfont.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

// The edit keeps Enter for new lines.
constexpr uint32_t kEditWantReturn = 0x1000;
constexpr uint32_t kNoteEditId = 1;

// MakeNoteWindow stores the connection in the window's user data only after the window exists, so
// callers test the result for null before using it.
EngConnection* ConnOf(uint32_t window) {
  return reinterpret_cast<EngConnection*>(PW_GetUserData(window));
}

// The edit fills the client area less 1 pixel.
void FitEdit(uint32_t window, uint32_t edit) {
  // The client rectangle starts at 0, 0, so right and bottom are its width and height: a client
  // area of 200 by 100 gives an edit of 199 by 99.
  Rect c{};
  PW_GetClientRect(window, &c);
  PW_SetWindowPos(edit, PW_HWND_TOP, 0, 0, c.right - 1, c.bottom - 1, PW_SWP_NOZORDER);
  OS_SyncWindowSurface(window);
  OS_SyncWindowSurface(edit);
}

std::u16string EditText(uint32_t edit) {
  // The first call has no buffer and only yields the length; one more unit leaves room for the
  // terminator. The second call's count then trims it off: "abc" is read into 4 units and ends as
  // 3.
  std::u16string text(PW_GetWindowText(edit, nullptr, 0) + 1, u'\0');
  text.resize(PW_GetWindowText(edit, text.data(), text.size()));
  return text;
}

// Closing keeps the window for the next note; a written note goes to the
// engine with the place the person left the window at.
void CloseNote(uint32_t window) {
  EngConnection* conn = ConnOf(window);
  if (!conn) return;
  EngNoteState& note = conn->ui.note;
  const std::u16string text = EditText(note.edit);
  if (!text.empty()) {
    Rect r{};
    PW_GetWindowRect(window, &r);
    // The window rectangle is in screen coordinates, while notes are kept in client coordinates of
    // the control, so both corners are converted. Without a live control window they stay as
    // screen coordinates.
    Point tl{r.left, r.top}, br{r.right, r.bottom};
    if (PW_IsWindow(conn->controlWindow)) {
      PW_ScreenToClient(conn->controlWindow, &tl);
      PW_ScreenToClient(conn->controlWindow, &br);
    }
    // Rect takes top, left, bottom, right, so y comes before x here, unlike in Point.
    note.rect = Rect{tl.y, tl.x, br.y, br.x};
    EngCmd_StoreNote(conn, note.id, text.c_str(), note.title, note.rect);
  }
  // An empty edit skips the request above but still ends here, so closing it leaves a stored note
  // untouched.
  EngHideNote(conn);
}

intptr_t NoteProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  EngConnection* conn = ConnOf(window);
  switch (message) {
    case PWM_SIZE:
      // Sizing can be reported before the connection or the edit is set, hence both tests. While
      // the window is hidden nothing is fitted; EngShowNote calls FitEdit itself once it has shown
      // the window.
      if (conn && conn->ui.note.edit && PW_IsWindowVisible(window))
        FitEdit(window, conn->ui.note.edit);
      return 0;
    case PWM_SYSCOMMAND:
      // The low four bits of a system command are not part of its code and are masked off before
      // comparing. Returning 0 skips the default handling, so the window is only hidden and can
      // serve the next note.
      if ((wParam & 0xFFF0) == PW_SC_CLOSE) {
        CloseNote(window);
        return 0;
      }
      break;
    case PWM_CLOSE:
      CloseNote(window);
      return 0;
    default: break;
  }
  return PW_DefWindowProc(window, message, wParam, lParam);
}

bool MakeNoteWindow(EngConnection* conn, const Rect& screen) {
  EngNoteState& note = conn->ui.note;
  if (!PW_IsClassRegistered(kEngNoteClass)) {
    const PW_ClassInfo info{kEngNoteClass, NoteProc, 0, nullptr};
    PW_RegisterClass(&info);
  }
  PWC_RegisterClasses();
  const PW_Window owner = PW_IsWindow(conn->controlWindow) ? PW_GetTopLevel(conn->controlWindow) : 0;
  // Only the size of the target rectangle is used here, at position 0, 0. EngShowNote moves the
  // window to its place and makes it visible.
  const PW_CreateInfo ci{kEngNoteClass, note.title, PWS_CLIPSIBLINGS | PWS_SYSMENU | PWS_THICKFRAME,
                         PWS_EX_TOOLWINDOW,
                         Rect{0, 0, screen.bottom - screen.top, screen.right - screen.left},
                         0, owner, 0};
  const PW_Window window = PW_CreateWindow(&ci);
  if (!window) return false;
  PW_SetUserData(window, reinterpret_cast<intptr_t>(conn));
  Rect c{};
  PW_GetClientRect(window, &c);
  const PW_CreateInfo ei{"Edit", nullptr, PWS_CHILD | kEditWantReturn | PES_AUTOVSCROLL | PES_MULTILINE,
                         0, Rect{0, 0, c.bottom - 1, c.right - 1}, window, 0, 0};
  const PW_Window edit = PW_CreateWindow(&ei);
  if (!edit) {
    // Neither handle has been stored in the note state yet, so after this failure the connection
    // holds no handle to the destroyed window.
    PW_DestroyWindow(window);
    return false;
  }
  PW_SetId(edit, kNoteEditId);
  note.window = window;
  note.edit = edit;
  // A font left from an earlier window is reused, and the message below gives it to the new edit.
  // Without redlining font preferences note.font stays 0 and the edit keeps its own font.
  if (!note.font) EngCreateNoteFont(conn);
  if (note.font) PW_SendMessage(edit, PWM_SETFONT, note.font, 0);
  return true;
}

}  // namespace

bool EngShowNote(EngConnection* conn, int32_t noteId, const Rect& rect, const char16_t* text,
                 const char16_t* title) {
  if (!conn) return false;
  EngNoteState& note = conn->ui.note;
  note.id = noteId;
  // The rectangle is stored as given, in client coordinates; CloseNote overwrites it with the
  // place where the person left the window.
  note.rect = rect;
  Point tl{rect.left, rect.top}, br{rect.right, rect.bottom};
  if (PW_IsWindow(conn->controlWindow)) {
    PW_ClientToScreen(conn->controlWindow, &tl);
    PW_ClientToScreen(conn->controlWindow, &br);
  }
  const Rect screen{tl.y, tl.x, br.y, br.x};
  if (title) {
    // The copy stops one unit short of the array so that the terminator fits; a longer title is
    // cut.
    size_t n = 0;
    for (; title[n] && n < std::size(note.title) - 1; ++n) note.title[n] = title[n];
    note.title[n] = 0;
  }
  if (!note.window || !PW_IsWindow(note.window)) {
    // A handle whose window is gone takes its edit with it, so both are cleared before new ones
    // are made.
    note.window = note.edit = 0;
    if (!MakeNoteWindow(conn, screen)) return false;
  }
  PW_SetWindowText(note.window, note.title);
  // The text is set only while the edit is hidden. If the note is still open, what the person has
  // typed stays and the passed text is ignored.
  if (!PW_IsWindowVisible(note.edit)) PW_SetWindowText(note.edit, text ? text : u"");
  PW_SetWindowPos(note.window, PW_HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                  screen.bottom - screen.top, PW_SWP_SHOWWINDOW);
  FitEdit(note.window, note.edit);
  PW_ShowWindow(note.edit, true);
  PW_InvalidateRect(note.window, nullptr);
  PW_UpdateWindow(note.window);
  PW_SetFocus(note.edit);
  // The range 0 to -1 selects the whole text, so typing replaces it at once.
  PW_SendMessage(note.edit, PEM_SETSEL, 0, -1);
  return true;
}

bool EngCmd_StoreNote(EngConnection* conn, int32_t noteId, const char16_t* text,
                      const char16_t* title, const Rect& rect) {
  if (!conn) return false;
  const std::u16string body(text ? text : u"");
  // The limit is in bytes and a unit takes two: 15,999 units (31,998 bytes) pass, 16,000 units
  // (32,000 bytes) are refused.
  if (body.size() * 2 > kEngNoteMaxBytes) return false;
  const uint32_t size = kEngNoteMinSize + 2 * static_cast<uint32_t>(body.size());
  std::vector<uint8_t> rec(size, 0);
  EngRequestHeader h = EngHeaderOf(conn);
  h.recordSize = size;
  h.kind = EngKindNote;
  ENG_EncodeHeader(h, rec.data());
  // The title field holds 256 units from byte 72, so it ends at 72 + 512 = 584, where the
  // rectangle begins. Four 32-bit values follow, then the note id at 600. These offsets are the
  // record's layout and must not shift.
  ENG_PutText(rec.data() + 72, 256, title);
  ENG_PutI32(rec.data() + 584, rect.top);
  ENG_PutI32(rec.data() + 588, rect.left);
  ENG_PutI32(rec.data() + 592, rect.bottom);
  ENG_PutI32(rec.data() + 596, rect.right);
  ENG_PutI32(rec.data() + 600, noteId);
  for (size_t i = 0; i < body.size(); ++i) ENG_PutU16(rec.data() + kEngNoteHeadSize + 2 * i, body[i]);
  return EngSend(conn, EngMsgStoreNote, rec.data(), size) >= 0;
}

void EngHideNote(EngConnection* conn) {
  if (!conn || !conn->ui.note.window) return;
  PW_ShowWindow(conn->ui.note.window, false);
  // The edit is hidden along with its window because EngShowNote looks at the edit's visibility to
  // decide whether to load a new text.
  if (conn->ui.note.edit) PW_ShowWindow(conn->ui.note.edit, false);
}

void EngDestroyNote(EngConnection* conn) {
  if (!conn) return;
  EngNoteState& note = conn->ui.note;
  // The window goes before the font, so that no edit is left using a deleted font. The handles are
  // cleared, and a later EngShowNote builds the window again.
  if (note.window && PW_IsWindow(note.window)) PW_DestroyWindow(note.window);
  note.window = note.edit = 0;
  if (note.font) PG_DeleteObject(PG_Obj(reinterpret_cast<PF_Font*>(note.font)));
  note.font = 0;
}

void EngCreateNoteFont(EngConnection* conn) {
  if (!conn || !conn->prefs.fontName[0] || conn->prefs.fontSize <= 0) return;
  PF_LogFont lf{};
  // The default GUI font supplies the attributes that the preferences do not set; only face name
  // and height are replaced. Clearing the whole name first keeps the rest of a longer default name
  // from trailing the new one.
  PF_GetLogFont(PF_GetDefaultGUIFont(), &lf);
  std::memset(lf.faceName, 0, sizeof lf.faceName);
  size_t n = 0;
  for (const char16_t* p = conn->prefs.fontName; *p && n + 1 < sizeof lf.faceName; ++p)
    if (*p < 0x80) lf.faceName[n++] = static_cast<char>(*p);
  lf.height = -conn->prefs.fontSize;
  PF_Font* font = PF_CreateFont(&lf);
  if (!font) return;
  EngNoteState& note = conn->ui.note;
  // The edit receives the new font before the old one is deleted, so it does not hold a deleted
  // font in between. If creation failed, the return above has kept the old font.
  if (note.edit && PW_IsWindow(note.edit))
    PW_SendMessage(note.edit, PWM_SETFONT, reinterpret_cast<uintptr_t>(font), 0);
  if (note.font) PG_DeleteObject(PG_Obj(reinterpret_cast<PF_Font*>(note.font)));
  note.font = reinterpret_cast<uintptr_t>(font);
}
