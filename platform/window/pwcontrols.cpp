// pwcontrols.cpp: buttons, statics, edits, list boxes and combo boxes.
#include "platform/window/pwcontrols.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"

namespace {

// The classic colours.
constexpr PG_Color kFace = PG_RGB(192, 192, 192), kShadow = PG_RGB(128, 128, 128),
                   kLight = PG_RGB(255, 255, 255), kDark = PG_RGB(0, 0, 0),
                   kWindow = PG_RGB(255, 255, 255), kText = PG_RGB(0, 0, 0),
                   kGrayText = PG_RGB(128, 128, 128), kHighlight = PG_RGB(0, 0, 128),
                   kHighlightText = PG_RGB(255, 255, 255);

constexpr int kVkF4 = 0x73;
constexpr int32_t kDefaultItemHeight = 16;
constexpr int32_t kDefaultFieldHeight = 15;
constexpr char kDropListClass[] = "PWComboDropList";

// One row of a list or combo. data is the caller's own value, returned on request and passed along
// when the owner draws. selected decides the highlight in extended lists; other lists and combos
// go by Ctl::cur.
struct Entry {
  std::u16string text;
  uintptr_t data = 0;
  bool selected = false;
};

// State of one control, made by Dispatch at the first message and erased after PWM_DESTROY.
// Pointers to it survive insertions into the map but not the erasure, so code that sends messages
// or moves the focus must call Find again before using its pointer.
struct Ctl {
  PWC_Kind kind = PWC_Kind::kNone;
  // When set, Dispatch calls it instead of the built-in procedure.
  PW_WindowProc front = nullptr;  // a subclass procedure
  // Borrowed: PWM_SETFONT stores the pointer and nothing here deletes it. Null selects the default
  // font in FontOf.
  PG_Object* font = nullptr;
  // buttons
  intptr_t check = 0;
  // Drawn pressed. The space bar sets it without tracking, which belongs to a mouse press under
  // capture.
  bool pushed = false;
  bool tracking = false;
  // edits: selection [selStart, selEnd) in either order; caret at selEnd
  int32_t selStart = 0, selEnd = 0;
  int32_t scroll = 0;  // pixels scrolled left (single line)
  // lists and combos
  std::vector<Entry> entries;
  // Index of the current entry, -1 for none. Insertions and deletions adjust it so that it stays
  // with its entry.
  int32_t cur = -1;
  int32_t top = 0;
  // Fixed end of a Shift+click range; -1 until a click or an arrow key sets it.
  int32_t anchor = -1;
  int32_t itemHeight = kDefaultItemHeight;
  int32_t fieldHeight = kDefaultFieldHeight;
  // Height of a combo with its list open, the field included; DroppedRect subtracts the field.
  int32_t droppedHeight = 0;
  PW_Window dropList = 0;
};

// No lock guards these maps, so the controls must be used from a single thread.
std::unordered_map<PW_Window, Ctl> gCtls;
std::unordered_map<PW_Window, PW_Window> gDropOwner;  // drop list -> combo
bool gRegistered = false;

Ctl* Find(PW_Window w) {
  auto it = gCtls.find(w);
  return it == gCtls.end() ? nullptr : &it->second;
}

uint32_t TypeOf(PW_Window w) { return PW_GetStyle(w) & PBS_TYPEMASK; }

// The parent's handler runs before this returns and may destroy w. Callers therefore notify last,
// or call Find again afterwards.
void Notify(PW_Window w, uint32_t code) {
  PW_Window parent = PW_GetParent(w);
  if (!parent) return;
  PW_SendMessage(parent, PWM_COMMAND, PW_MakeCommand(static_cast<uint32_t>(PW_GetId(w)), code),
                 static_cast<intptr_t>(w));
}

std::u16string TextOf(PW_Window w) {
  // The first call asks for the length only. The second passes n + 1 because the terminator goes
  // into the slot that std::u16string keeps past its end.
  size_t n = PW_GetWindowText(w, nullptr, 0);
  std::u16string s(n, u'\0');
  if (n) PW_GetWindowText(w, s.data(), n + 1);
  return s;
}

// ---- drawing helpers ------------------------------------------------------------------------

void Fill(PG_DC* dc, const Rect& r, PG_Color color) {
  // Callers rely on empty or inverted rectangles being skipped, for instance when Inset shrinks a
  // tiny control past nothing.
  if (r.right <= r.left || r.bottom <= r.top) return;
  PG_Brush* b = PG_CreateSolidBrush(color);
  if (!b) return;
  PG_FillRect(dc, &r, b);
  PG_DeleteObject(PG_Obj(b));
}

// The bottom and right lines are drawn last, so the top-right and bottom-left corner pixels take
// the bottomRight colour.
void Edge(PG_DC* dc, const Rect& r, PG_Color topLeft, PG_Color bottomRight) {
  Fill(dc, Rect{r.top, r.left, r.top + 1, r.right}, topLeft);
  Fill(dc, Rect{r.top, r.left, r.bottom, r.left + 1}, topLeft);
  Fill(dc, Rect{r.bottom - 1, r.left, r.bottom, r.right}, bottomRight);
  Fill(dc, Rect{r.top, r.right - 1, r.bottom, r.right}, bottomRight);
}

Rect Inset(const Rect& r, int d) { return Rect{r.top + d, r.left + d, r.bottom - d, r.right - d}; }

// Two nested one-pixel rims, so content must keep two pixels clear of the edge, as must content
// inside Sunken.
void Raised(PG_DC* dc, const Rect& r) {
  Edge(dc, r, kLight, kDark);
  Edge(dc, Inset(r, 1), kFace, kShadow);
}
void Sunken(PG_DC* dc, const Rect& r) {
  Edge(dc, r, kShadow, kLight);
  Edge(dc, Inset(r, 1), kDark, kFace);
}

PG_Object* FontOf(const Ctl* c) {
  if (c && c->font) return c->font;
  return PG_Obj(PF_GetDefaultGUIFont());
}

// Holds a window DC for one scope, set up with the control's font, transparent background and
// baseline alignment. dc is null when none was available, and users must check it before drawing.
// The initial ascent and height stay in force when the font yields no metrics.
struct TextDC {
  PG_DC* dc = nullptr;
  int32_t ascent = 9, height = 13;
  TextDC(PW_Window w, const Ctl* c) {
    dc = PG_GetWindowDC(w);
    if (!dc) return;
    PG_Object* f = FontOf(c);
    if (f) PG_SelectObject(dc, f);
    PG_SetBkMode(dc, PG_TRANSPARENT);
    PG_SetTextAlign(dc, PG_TA_BASELINE);
    PF_TextMetrics tm{};
    if (PF_Font* pf = PF_FontOfObject(f); pf && PF_GetTextMetrics(pf, &tm)) {
      ascent = tm.ascent;
      height = tm.height;
    }
  }
  ~TextDC() {
    if (dc) PG_ReleaseDC(dc);
  }
  int32_t Width(const char16_t* t, int32_t n) const {
    int32_t cx = 0, cy = 0;
    if (n > 0) PF_GetTextExtent(dc, t, n, &cx, &cy);
    return cx;
  }
  void Text(int32_t x, int32_t baseline, const char16_t* t, int32_t n, PG_Color color) const {
    if (n <= 0) return;
    PG_SetTextColor(dc, color);
    PF_TextOut(dc, x, baseline, t, n);
  }
  // Baseline that centres one line in r.
  int32_t Baseline(const Rect& r) const { return r.top + (r.bottom - r.top - height) / 2 + ascent; }
};

Rect ClientOf(PW_Window w) {
  Rect r{};
  PW_GetClientRect(w, &r);
  return r;
}

// The request goes to the parent of w under the id of w, while drawWindow names the window drawn
// on; for an open combo that is the drop list. The info lives on this stack frame, so the parent
// may use it only while handling the message.
void SendDrawItem(PW_Window w, PG_DC* dc, uint32_t type, int32_t item, uint32_t state,
                  const Rect& r, uintptr_t data, PW_Window drawWindow) {
  PW_DrawItemInfo di{type, static_cast<uint32_t>(PW_GetId(w)), item, PODA_DRAWENTIRE, state,
                     drawWindow, dc, r, data};
  PW_Window parent = PW_GetParent(w);
  if (parent) PW_SendMessage(parent, PWM_DRAWITEM, di.ctlId, reinterpret_cast<intptr_t>(&di));
}

// What every control does with the messages it does not take itself.
intptr_t CommonDefault(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  switch (m) {
    case PWM_SETTEXT:
      PW_SetWindowText(w, lp ? reinterpret_cast<const char16_t*>(lp) : u"");
      PW_InvalidateRect(w, nullptr);
      return 1;
    case PWM_SETFONT:
      if (c) c->font = reinterpret_cast<PG_Object*>(wp);
      if (lp) PW_InvalidateRect(w, nullptr);
      return 0;
    case PWM_GETFONT: return c ? reinterpret_cast<intptr_t>(c->font) : 0;
    default: return PW_DefWindowProc(w, m, wp, lp);
  }
}

// ---- buttons -------------------------------------------------------------------------------

void PaintButton(PW_Window w, Ctl* c) {
  TextDC t(w, c);
  if (!t.dc) return;
  const Rect r = ClientOf(w);
  const uint32_t type = TypeOf(w);
  const bool enabled = PW_IsWindowEnabled(w);
  const std::u16string text = TextOf(w);
  const int32_t n = static_cast<int32_t>(text.size());
  const PG_Color color = enabled ? kText : kGrayText;
  if (type == PBS_OWNERDRAW) {
    uint32_t state = 0;
    if (c->pushed) state |= PODS_SELECTED;
    if (!enabled) state |= PODS_DISABLED;
    if (PW_GetFocus() == w) state |= PODS_FOCUS;
    Fill(t.dc, r, kFace);  // the erased background the owner draws over
    SendDrawItem(w, t.dc, PODT_BUTTON, 0, state, r, 0, w);
    return;
  }
  Fill(t.dc, r, kFace);
  if (type == PBS_GROUPBOX) {
    // The frame starts at half the text height, so that the caption sits across its top line; with
    // height 13 it begins 6 pixels down.
    const int32_t mid = r.top + t.height / 2;
    Edge(t.dc, Rect{mid, r.left, r.bottom, r.right}, kShadow, kLight);
    // A second frame, one pixel in and with the colours swapped, makes the line look etched.
    Edge(t.dc, Rect{mid + 1, r.left + 1, r.bottom - 1, r.right - 1}, kLight, kShadow);
    if (n) {
      // Clears a gap in the frame, two pixels wider than the caption on each side.
      Fill(t.dc, Rect{r.top, r.left + 8, r.top + t.height, r.left + 12 + t.Width(text.data(), n)},
           kFace);
      t.Text(r.left + 10, r.top + t.ascent, text.data(), n, color);
    }
    return;
  }
  if (type == PBS_CHECKBOX || type == PBS_AUTOCHECKBOX || type == PBS_3STATE ||
      type == PBS_AUTO3STATE || type == PBS_RADIOBUTTON || type == PBS_AUTORADIOBUTTON) {
    const int32_t box = 13;
    const int32_t top = r.top + (r.bottom - r.top - box) / 2;
    Rect b{top, r.left, top + box, r.left + box};
    Fill(t.dc, b, enabled ? kWindow : kFace);
    Sunken(t.dc, b);
    if (c->check == PBST_CHECKED) {
      if (type == PBS_RADIOBUTTON || type == PBS_AUTORADIOBUTTON) {
        // A bar of 5 by 3 and one of 3 by 5 pixels cross to make a round dot.
        Fill(t.dc, Rect{top + 5, r.left + 4, top + 8, r.left + 9}, color);
        Fill(t.dc, Rect{top + 4, r.left + 5, top + 9, r.left + 8}, color);
      } else {
        for (int i = 0; i < 7; ++i) {
          const int32_t x = r.left + 3 + i;
          // The tick goes down for two columns and then up: the offsets for i = 0..6 are 5, 6, 7,
          // 6, 5, 4, 3, each three pixels tall.
          const int32_t y = top + (i < 2 ? 5 + i : 9 - i);
          Fill(t.dc, Rect{y, x, y + 3, x + 1}, color);
        }
      }
    } else if (c->check == PBST_INDETERMINATE) {
      Fill(t.dc, Inset(b, 3), kShadow);
    }
    t.Text(r.left + box + 4, t.Baseline(r), text.data(), n, color);
    if (PW_GetFocus() == w && n)
      Edge(t.dc, Rect{r.top, r.left + box + 2, r.bottom, r.left + box + 6 + t.Width(text.data(), n)},
           kShadow, kShadow);
    return;
  }
  // Push buttons: the default one has a black rim.
  Rect face = r;
  if (type == PBS_DEFPUSHBUTTON) {
    Edge(t.dc, r, kDark, kDark);
    face = Inset(r, 1);
  }
  if (c->pushed) {
    Edge(t.dc, face, kShadow, kShadow);
  } else {
    Raised(t.dc, face);
  }
  // A pressed button shifts its text one pixel right and down, since its face loses the raised
  // edge.
  const int32_t off = c->pushed ? 1 : 0;
  const int32_t x = (r.left + r.right - t.Width(text.data(), n)) / 2 + off;
  t.Text(x, t.Baseline(r) + off, text.data(), n, color);
  if (PW_GetFocus() == w) {
    Rect f = Inset(face, 3);
    // Painting every second pixel gives the dotted focus frame.
    for (int32_t xx = f.left; xx < f.right; xx += 2) {
      Fill(t.dc, Rect{f.top, xx, f.top + 1, xx + 1}, kDark);
      Fill(t.dc, Rect{f.bottom - 1, xx, f.bottom, xx + 1}, kDark);
    }
    for (int32_t yy = f.top; yy < f.bottom; yy += 2) {
      Fill(t.dc, Rect{yy, f.left, yy + 1, f.left + 1}, kDark);
      Fill(t.dc, Rect{yy, f.right - 1, yy + 1, f.right}, kDark);
    }
  }
}

// Shared by mouse, space bar and PBM_CLICK. The check changes before the parent is told, so that a
// handler asking PBM_GETCHECK reads the new value. Types without automatic behaviour keep their
// check until the parent sets it.
void ClickButton(PW_Window w) {
  Ctl* c = Find(w);
  if (!c) return;
  const uint32_t type = TypeOf(w);
  if (type == PBS_AUTOCHECKBOX) c->check = c->check == PBST_CHECKED ? 0 : PBST_CHECKED;
  // Steps through 0, 1, 2 and back to 0.
  if (type == PBS_AUTO3STATE) c->check = (c->check + 1) % 3;
  if (type == PBS_AUTORADIOBUTTON) c->check = PBST_CHECKED;
  PW_InvalidateRect(w, nullptr);
  Notify(w, PBN_CLICKED);
}

bool Inside(PW_Window w, intptr_t lp) {
  const Rect r = ClientOf(w);
  // The coordinates are signed because capture delivers moves left of or above the control, where
  // they are negative.
  const int x = PW_LoWordSigned(lp), y = PW_HiWordSigned(lp);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

intptr_t ButtonDefault(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  if (!c) return CommonDefault(w, m, wp, lp);
  const uint32_t type = TypeOf(w);
  switch (m) {
    case PWM_PAINT: {
      Rect u{};
      PW_BeginPaint(w, &u);
      PaintButton(w, c);
      PW_EndPaint(w);
      return 0;
    }
    case PBM_GETCHECK: return c->check;
    case PBM_SETCHECK:
      c->check = static_cast<intptr_t>(wp);
      PW_InvalidateRect(w, nullptr);
      return 0;
    case PBM_GETSTATE: return c->check | (c->pushed ? PBST_PUSHED : 0);
    case PBM_SETSTATE:
      c->pushed = wp != 0;
      PW_InvalidateRect(w, nullptr);
      return 0;
    case PBM_SETSTYLE:
      // Replaces the type bits only; the remaining style bits, such as visibility, are kept.
      PW_SetStyle(w, (PW_GetStyle(w) & ~PBS_TYPEMASK) | (static_cast<uint32_t>(wp) & PBS_TYPEMASK));
      if (lp) PW_InvalidateRect(w, nullptr);
      return 0;
    case PBM_CLICK: ClickButton(w); return 0;
    case PWM_SETFOCUS:
    case PWM_KILLFOCUS: PW_InvalidateRect(w, nullptr); return 0;
    case PWM_LBUTTONDOWN:
    case PWM_LBUTTONDBLCLK:
      if (type == PBS_GROUPBOX) return 0;
      PW_SetFocus(w);
      // Moving the focus sends messages whose handlers may destroy the button, so the old pointer
      // cannot be trusted to survive.
      c = Find(w);
      if (!c) return 0;
      // Capture brings the release here even when the pointer has left the button; without it the
      // button could stay pressed.
      PW_SetCapture(w);
      c->tracking = true;
      c->pushed = true;
      PW_InvalidateRect(w, nullptr);
      if (m == PWM_LBUTTONDBLCLK && type == PBS_OWNERDRAW) Notify(w, PBN_DBLCLK);
      return 0;
    case PWM_MOUSEMOVE:
      // While the press lasts the button follows the pointer: it pops up outside and goes down
      // again on return, repainting only at a change.
      if (c->tracking && c->pushed != Inside(w, lp)) {
        c->pushed = Inside(w, lp);
        PW_InvalidateRect(w, nullptr);
      }
      return 0;
    case PWM_LBUTTONUP:
      if (!c->tracking) return 0;
      // The press state is cleared before the capture is released and the click is reported, so
      // handlers run by either see a button at rest.
      c->tracking = false;
      c->pushed = false;
      if (PW_GetCapture() == w) PW_ReleaseCapture();
      PW_InvalidateRect(w, nullptr);
      // Letting go outside the button cancels the click.
      if (Inside(w, lp)) ClickButton(w);
      return 0;
    case PWM_KEYDOWN:
      if (wp == PVK_SPACE && type != PBS_GROUPBOX) {
        c->pushed = true;
        PW_InvalidateRect(w, nullptr);
      }
      return 0;
    case PWM_KEYUP:
      // Requires the earlier key press, so a space released here but pressed in another control
      // does not click.
      if (wp == PVK_SPACE && c->pushed) {
        c->pushed = false;
        ClickButton(w);
      }
      return 0;
    default: break;
  }
  return CommonDefault(w, m, wp, lp);
}

// ---- statics ------------------------------------------------------------------------------

// The text a static shows: a '&' marks the next character as the label's
// mnemonic (its place in the result goes to *mnemonic, the last one wins)
// and is not drawn; "&&" is one '&'; a '&' at the end is dropped.
std::u16string StripMnemonic(const std::u16string& text, size_t* mnemonic) {
  // Example: "Save && E&xit" becomes "Save & Exit" with *mnemonic = 8, the index of the x in the
  // result and not in the source text.
  std::u16string out;
  out.reserve(text.size());
  *mnemonic = std::u16string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) break;
    if (text[i] != u'&') *mnemonic = out.size();
    out += text[i];
  }
  return out;
}

intptr_t StaticDefault(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  if (c && m == PWM_PAINT) {
    Rect u{};
    PW_BeginPaint(w, &u);
    TextDC t(w, c);
    const uint32_t low = PW_GetStyle(w) & 0xFF;
    if (t.dc) {
      Rect r = ClientOf(w);
      Fill(t.dc, r, kFace);
      if (PW_GetExStyle(w) & PWS_EX_CLIENTEDGE) {
        Sunken(t.dc, r);
        r = Inset(r, 2);
      } else if (PW_GetExStyle(w) & PWS_EX_STATICEDGE) {
        Edge(t.dc, r, kShadow, kLight);
        r = Inset(r, 1);
      }
      // Icon and bitmap statics get only the background and frame here.
      if (low != PSS_ICON && low != PSS_BITMAP) {
        // Lines break at line ends and, within a line, at blanks that fit.
        size_t mnemonic = std::u16string::npos;
        const std::u16string text = (PW_GetStyle(w) & PSS_NOPREFIX)
                                        ? TextOf(w)
                                        : StripMnemonic(TextOf(w), &mnemonic);
        const PG_Color color = PW_IsWindowEnabled(w) ? kText : kGrayText;
        int32_t y = r.top + t.ascent;
        size_t i = 0;
        // Stops once the top of the next line lies below the rectangle; a line cut by the edge is
        // still drawn.
        while (i < text.size() && y - t.ascent < r.bottom) {
          size_t end = i;
          size_t lastBreak = std::u16string::npos;
          while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') {
            if (text[end] == u' ') lastBreak = end;
            // Tests the width with the current character included. In "one two three" with room
            // for nine equal characters, the h of "three" is the tenth; the line then ends at the
            // blank at index 7 and the next starts at 8. A word wider than the line is not split
            // but runs on to the next blank.
            if (t.Width(text.data() + i, static_cast<int32_t>(end - i + 1)) > r.right - r.left &&
                lastBreak != std::u16string::npos && lastBreak > i)
              break;
            ++end;
          }
          size_t lineEnd = end;
          // True only when the loop above stopped for width, in which case the line is cut back to
          // its last blank.
          if (end < text.size() && text[end] != u'\n' && text[end] != u'\r' &&
              lastBreak != std::u16string::npos)
            lineEnd = end = lastBreak;
          const int32_t n = static_cast<int32_t>(lineEnd - i);
          int32_t x = r.left;
          if (low == PSS_CENTER) x = (r.left + r.right - t.Width(text.data() + i, n)) / 2;
          t.Text(x, y, text.data() + i, n, color);
          // The underline is drawn only by the line that holds the marked character, one pixel
          // below the baseline.
          if (mnemonic != std::u16string::npos && mnemonic >= i && mnemonic < lineEnd) {
            const int32_t k = static_cast<int32_t>(mnemonic - i);
            const int32_t left = x + t.Width(text.data() + i, k);
            Fill(t.dc, Rect{y + 1, left, y + 2, left + t.Width(text.data() + mnemonic, 1)}, color);
          }
          y += t.height;
          i = end;
          // Consumes one line end ("\r\n", "\r" or "\n") or the blank the line broke at. This
          // guarantees progress when a line is empty, so two line ends in a row leave a blank
          // line.
          if (i < text.size() && text[i] == u'\r') ++i;
          if (i < text.size() && (text[i] == u'\n' || text[i] == u' ')) ++i;
        }
      }
    }
    PW_EndPaint(w);
    return 0;
  }
  return CommonDefault(w, m, wp, lp);
}

// ---- edits --------------------------------------------------------------------------------------

bool Multiline(PW_Window w) { return (PW_GetStyle(w) & PES_MULTILINE) != 0; }

// Sets the window text directly instead of sending PWM_SETTEXT, which would reset the caret and
// the scroll offset and notify the parent once more.
void SetEditText(PW_Window w, const std::u16string& s) { PW_SetWindowText(w, s.c_str()); }

// Replaces the selection with text; the caret follows it.
void ReplaceSelection(PW_Window w, Ctl* c, const std::u16string& ins, bool notify) {
  std::u16string s = TextOf(w);
  int32_t a = std::min(c->selStart, c->selEnd), b = std::max(c->selStart, c->selEnd);
  // The selection may run backwards and may lie past the end if the window text was changed
  // without the edit knowing, so it is ordered and bounded first.
  a = std::clamp(a, 0, static_cast<int32_t>(s.size()));
  b = std::clamp(b, 0, static_cast<int32_t>(s.size()));
  std::u16string add = ins;
  // A single-line edit takes no line ends: pasting "a\r\nb" inserts "ab".
  if (!Multiline(w)) add.erase(std::remove_if(add.begin(), add.end(),
                                              [](char16_t ch) { return ch == u'\r' || ch == u'\n'; }),
                               add.end());
  s.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), add);
  c->selStart = c->selEnd = a + static_cast<int32_t>(add.size());
  SetEditText(w, s);
  PW_InvalidateRect(w, nullptr);
  // Comes last because the parent may destroy the edit; c must not be used after this.
  if (notify) Notify(w, PEN_CHANGE);
}

void CopySelection(PW_Window w, const Ctl* c) {
  const std::u16string s = TextOf(w);
  int32_t a = std::clamp(std::min(c->selStart, c->selEnd), 0, static_cast<int32_t>(s.size()));
  int32_t b = std::clamp(std::max(c->selStart, c->selEnd), 0, static_cast<int32_t>(s.size()));
  // An empty selection leaves the clipboard as it was.
  if (b > a) PW_SetClipboardText(s.data() + a, static_cast<size_t>(b - a));
}

// Index of the character boundary nearest to x on the single line.
int32_t HitChar(const TextDC& t, const std::u16string& s, int32_t x) {
  // Measures the prefix up to each boundary and keeps the closest; a tie goes to the left one.
  // With boundaries at 0, 7 and 14, x = 10 picks index 1.
  int32_t best = 0, bestDist = INT32_MAX;
  for (int32_t i = 0; i <= static_cast<int32_t>(s.size()); ++i) {
    int32_t d = std::abs(t.Width(s.data(), i) - x);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

Rect EditTextRect(PW_Window w) {
  // Painting, hit testing and scrolling all use this rectangle, so that a click lands on the
  // character seen there.
  Rect r = ClientOf(w);
  if (PW_GetExStyle(w) & PWS_EX_CLIENTEDGE) r = Inset(r, 2);
  else if (PW_GetExStyle(w) & PWS_EX_STATICEDGE) r = Inset(r, 1);
  r.left += 1;
  r.right -= 1;
  return r;
}

void PaintEdit(PW_Window w, Ctl* c) {
  TextDC t(w, c);
  if (!t.dc) return;
  const Rect client = ClientOf(w);
  const bool enabled = PW_IsWindowEnabled(w);
  Fill(t.dc, client, enabled ? kWindow : kFace);
  if (PW_GetExStyle(w) & PWS_EX_CLIENTEDGE) Sunken(t.dc, client);
  else if (PW_GetExStyle(w) & PWS_EX_STATICEDGE) Edge(t.dc, client, kShadow, kLight);
  const Rect r = EditTextRect(w);
  const std::u16string s = TextOf(w);
  const bool focused = PW_GetFocus() == w;
  const int32_t a = std::min(c->selStart, c->selEnd), b = std::max(c->selStart, c->selEnd);
  // Lines: the whole text for single-line edits, split at line ends otherwise.
  int32_t y = Multiline(w) ? r.top + t.ascent : t.Baseline(r);
  size_t i = 0;
  for (;;) {
    size_t end = Multiline(w) ? s.find(u'\n', i) : std::u16string::npos;
    size_t lineEnd = end == std::u16string::npos ? s.size() : end;
    // Leaves out the '\r' of a "\r\n" pair, which would otherwise be drawn as a character.
    if (lineEnd > i && s[lineEnd - 1] == u'\r') --lineEnd;
    const int32_t n = static_cast<int32_t>(lineEnd - i);
    const int32_t x0 = r.left - (Multiline(w) ? 0 : c->scroll);
    const int32_t li = static_cast<int32_t>(i);
    // The selection relative to this line. For a line of 5 starting at 10 and a selection of 8..12
    // it is 0..2; a line outside the selection gets an empty span.
    const int32_t sa = std::clamp(a - li, 0, n), sb = std::clamp(b - li, 0, n);
    const PG_Color color = enabled ? kText : kGrayText;
    t.Text(x0, y, s.data() + i, n, color);
    if (focused && sb > sa) {
      const int32_t xa = x0 + t.Width(s.data() + i, sa), xb = x0 + t.Width(s.data() + i, sb);
      // The line has already been drawn in its normal colour; the selected part is painted over it
      // with its own background and text.
      Fill(t.dc, Rect{y - t.ascent, xa, y - t.ascent + t.height, xb}, kHighlight);
      t.Text(xa, y, s.data() + i + sa, sb - sa, kHighlightText);
    }
    if (focused && c->selEnd >= li && c->selEnd <= li + n) {
      const int32_t xc = x0 + t.Width(s.data() + i, c->selEnd - li);
      Fill(t.dc, Rect{y - t.ascent, xc, y - t.ascent + t.height, xc + 1}, kText);
    }
    // The test stands at the end so that an empty text still gets one pass, which draws the caret.
    if (end == std::u16string::npos) break;
    i = end + 1;
    y += t.height;
  }
}

// Keeps the caret of a single-line edit inside its text rectangle.
void ScrollToCaret(PW_Window w, Ctl* c) {
  if (Multiline(w)) return;
  TextDC t(w, c);
  if (!t.dc) return;
  const Rect r = EditTextRect(w);
  const std::u16string s = TextOf(w);
  const int32_t x = t.Width(s.data(), std::clamp(c->selEnd, 0, static_cast<int32_t>(s.size())));
  // Leaves one pixel for the caret itself. With width 100, a caret at 130 scrolls to 30; if it
  // then moves to 20, the offset drops to 20.
  const int32_t width = std::max(1, r.right - r.left - 1);
  if (x - c->scroll > width) c->scroll = x - width;
  if (x < c->scroll) c->scroll = x;
}

intptr_t EditDefault(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  if (!c) return CommonDefault(w, m, wp, lp);
  // Length at entry; it is out of date once ReplaceSelection has run, so the cases below do not
  // use it after that.
  const int32_t len = static_cast<int32_t>(PW_GetWindowText(w, nullptr, 0));
  switch (m) {
    case PWM_PAINT: {
      Rect u{};
      PW_BeginPaint(w, &u);
      PaintEdit(w, c);
      PW_EndPaint(w);
      return 0;
    }
    case PWM_SETTEXT:
      PW_SetWindowText(w, reinterpret_cast<const char16_t*>(lp));
      // The caret and scroll offset refer to the old text and are reset before the parent hears of
      // the change.
      c->selStart = c->selEnd = 0;
      c->scroll = 0;
      PW_InvalidateRect(w, nullptr);
      Notify(w, PEN_CHANGE);
      return 1;
    case PEM_GETSEL: {
      const intptr_t a = std::min(c->selStart, c->selEnd), b = std::max(c->selStart, c->selEnd);
      if (wp) *reinterpret_cast<int32_t*>(wp) = static_cast<int32_t>(a);
      if (lp) *reinterpret_cast<int32_t*>(lp) = static_cast<int32_t>(b);
      // The packed result holds only 16 bits for each end; the pointers receive the full values.
      return static_cast<intptr_t>((a & 0xFFFF) | ((b & 0xFFFF) << 16));
    }
    case PEM_SETSEL: {
      int32_t a = static_cast<int32_t>(static_cast<intptr_t>(wp)), b = static_cast<int32_t>(lp);
      if (a < 0) {
        a = b = std::max(c->selStart, c->selEnd);  // -1: no selection, caret stays
      }
      // A negative end means the end of the text, so 0 and -1 select everything.
      if (b < 0 || b > len) b = len;
      c->selStart = std::clamp(a, 0, len);
      c->selEnd = b;
      ScrollToCaret(w, c);
      PW_InvalidateRect(w, nullptr);
      return 0;
    }
    case PEM_REPLACESEL:
      ReplaceSelection(w, c, reinterpret_cast<const char16_t*>(lp) ? reinterpret_cast<const char16_t*>(lp) : u"",
                       true);
      return 0;
    case PWM_SETFOCUS:
      PW_InvalidateRect(w, nullptr);
      Notify(w, PEN_SETFOCUS);
      return 0;
    case PWM_KILLFOCUS:
      PW_InvalidateRect(w, nullptr);
      Notify(w, PEN_KILLFOCUS);
      return 0;
    case PWM_LBUTTONDOWN: {
      PW_SetFocus(w);
      c = Find(w);
      if (!c) return 0;
      TextDC t(w, c);
      if (t.dc && !Multiline(w)) {
        const Rect r = EditTextRect(w);
        // Adding the scroll offset turns the client position into one measured from the start of
        // the text.
        const int32_t at = HitChar(t, TextOf(w), PW_LoWordSigned(lp) - r.left + c->scroll);
        // With Shift the old start stays and the click only moves the caret, which extends the
        // selection.
        if (!(wp & PMK_SHIFT)) c->selStart = at;
        c->selEnd = at;
      } else {
        c->selStart = c->selEnd = len;
      }
      PW_InvalidateRect(w, nullptr);
      return 0;
    }
    case PWM_LBUTTONDBLCLK:
      c->selStart = 0;
      c->selEnd = len;
      PW_InvalidateRect(w, nullptr);
      return 0;
    case PWM_CHAR: {
      const char16_t ch = static_cast<char16_t>(wp);
      // Enter, Backspace and the Ctrl shortcuts are served by PWM_KEYDOWN; taking their characters
      // here as well would insert control codes.
      if (ch < 0x20 || PIN_IsKeyDown(PVK_CONTROL)) return 0;
      ReplaceSelection(w, c, std::u16string(1, ch), true);
      // The change notification inside ReplaceSelection may have destroyed the edit.
      if ((c = Find(w))) ScrollToCaret(w, c);
      return 0;
    }
    case PWM_KEYDOWN: {
      const bool shift = PIN_IsKeyDown(PVK_SHIFT);
      const bool ctrl = PIN_IsKeyDown(PVK_CONTROL);
      int32_t caret = c->selEnd;
      switch (static_cast<int>(wp)) {
        case PVK_LEFT: caret = std::max(0, caret - 1); break;
        case PVK_RIGHT: caret = std::min(len, caret + 1); break;
        case PVK_HOME: caret = 0; break;
        case PVK_END: caret = len; break;
        case PVK_BACK:
          if (c->selStart == c->selEnd) {
            if (c->selEnd == 0) return 0;
            // With nothing selected, Backspace selects the character before the caret and lets
            // ReplaceSelection remove it; Delete does the same with the one after.
            c->selStart = c->selEnd - 1;
          }
          ReplaceSelection(w, c, u"", true);
          return 0;
        case PVK_DELETE:
          if (c->selStart == c->selEnd) {
            if (c->selEnd >= len) return 0;
            c->selEnd = c->selStart + 1;
          }
          if (shift) CopySelection(w, c);
          ReplaceSelection(w, c, u"", true);
          return 0;
        case PVK_RETURN:
          if (Multiline(w)) ReplaceSelection(w, c, u"\r\n", true);
          return 0;
        case 'A':
          if (!ctrl) return 0;
          c->selStart = 0;
          c->selEnd = len;
          PW_InvalidateRect(w, nullptr);
          return 0;
        case 'C':
        case PVK_INSERT:
          if (ctrl) CopySelection(w, c);
          else if (wp == PVK_INSERT && shift) goto paste;
          return 0;
        case 'X':
          if (!ctrl) return 0;
          CopySelection(w, c);
          ReplaceSelection(w, c, u"", true);
          return 0;
        case 'V':
          if (!ctrl) return 0;
        paste : {
          std::u16string clip(PW_GetClipboardText(nullptr, 0), u'\0');
          PW_GetClipboardText(clip.data(), clip.size() + 1);
          ReplaceSelection(w, c, clip, true);
          return 0;
        }
        default: return 0;
      }
      // Without Shift both ends meet at the new caret; with it selStart stays as the fixed end of
      // the selection.
      if (!shift) c->selStart = caret;
      c->selEnd = caret;
      ScrollToCaret(w, c);
      PW_InvalidateRect(w, nullptr);
      return 0;
    }
    default: break;
  }
  return CommonDefault(w, m, wp, lp);
}

// ---- list boxes -----------------------------------------------------------------------------

bool Extended(PW_Window w) { return (PW_GetStyle(w) & PLBS_EXTENDEDSEL) != 0; }
bool OwnerDrawList(PW_Window w) {
  return (PW_GetStyle(w) & (PLBS_OWNERDRAWFIXED | PLBS_OWNERDRAWVARIABLE)) != 0;
}

Rect ListInner(PW_Window w) {
  Rect r = ClientOf(w);
  if (PW_GetExStyle(w) & PWS_EX_CLIENTEDGE) r = Inset(r, 2);
  return r;
}

int32_t VisibleCount(PW_Window w, const Ctl* c) {
  const Rect r = ListInner(w);
  // Counts whole rows only, so 50 pixels with rows of 16 give 3. The floor of 1 keeps
  // EnsureVisible right for a list shorter than a row.
  return std::max(1, (r.bottom - r.top) / std::max(1, c->itemHeight));
}

void EnsureVisible(PW_Window w, Ctl* c, int32_t index) {
  if (index < 0) return;
  const int32_t vis = VisibleCount(w, c);
  // Scrolls the least amount that shows the entry: with top 0 and 3 visible rows, entry 5 moves
  // top to 3.
  if (index < c->top) c->top = index;
  if (index >= c->top + vis) c->top = index - vis + 1;
}

// Entry Rect in the list's client coordinates (may lie outside).
Rect ListItemRect(PW_Window w, const Ctl* c, int32_t index) {
  const Rect r = ListInner(w);
  const int32_t top = r.top + (index - c->top) * c->itemHeight;
  return Rect{top, r.left, top + c->itemHeight, r.right};
}

void PaintListEntries(PW_Window w, Ctl* c, PW_Window drawWindow, PG_DC* dc, const Rect& area,
                      int32_t first, uint32_t odType, PW_Window notifyControl, const TextDC& t) {
  const int32_t count = static_cast<int32_t>(c->entries.size());
  const bool enabled = PW_IsWindowEnabled(w);
  // Also draws a last row that fits only in part; area bounds the start of a row, not its end.
  for (int32_t i = first, y = area.top; i < count && y < area.bottom; ++i, y += c->itemHeight) {
    const Rect er{y, area.left, y + c->itemHeight, area.right};
    const Entry& e = c->entries[static_cast<size_t>(i)];
    // For a drop list w is the combo and not the popup, so the styles, the enabled state and cur
    // are those of the combo.
    const bool selected = Extended(w) ? e.selected : i == c->cur;
    if (OwnerDrawList(w) || (odType == PODT_COMBOBOX &&
                             (PW_GetStyle(notifyControl) & PCBS_OWNERDRAWFIXED))) {
      uint32_t state = selected ? PODS_SELECTED : 0;
      if (!enabled) state |= PODS_DISABLED;
      SendDrawItem(notifyControl, dc, odType, i, state, er, e.data, drawWindow);
      continue;
    }
    Fill(dc, er, selected ? kHighlight : kWindow);
    t.Text(er.left + 2, t.Baseline(er), e.text.data(), static_cast<int32_t>(e.text.size()),
           !enabled ? kGrayText : (selected ? kHighlightText : kText));
  }
}

void PaintList(PW_Window w, Ctl* c) {
  TextDC t(w, c);
  if (!t.dc) return;
  const Rect client = ClientOf(w);
  Fill(t.dc, client, kWindow);
  if (PW_GetExStyle(w) & PWS_EX_CLIENTEDGE) Sunken(t.dc, client);
  const Rect inner = ListInner(w);
  PG_Region* clip = PG_CreateRectRgn(inner.left, inner.top, inner.right, inner.bottom);
  // Keeps a partly visible last row, and whatever an owner draws, off the frame.
  if (clip) PG_SelectClipRgn(t.dc, clip);
  PaintListEntries(w, c, w, t.dc, inner, c->top, PODT_LISTBOX, w, t);
  if (clip) {
    // Takes the region out of the DC before deleting it.
    PG_SelectClipRgn(t.dc, nullptr);
    PG_DeleteObject(PG_Obj(clip));
  }
}

int32_t ListHit(PW_Window w, const Ctl* c, int x, int y) {
  const Rect r = ListInner(w);
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return -1;
  const int32_t i = c->top + (y - r.top) / std::max(1, c->itemHeight);
  return i < static_cast<int32_t>(c->entries.size()) ? i : -1;
}

void SelectOnly(Ctl* c, int32_t index) {
  // An index out of range, such as -1, just clears the selection.
  for (Entry& e : c->entries) e.selected = false;
  if (index >= 0 && index < static_cast<int32_t>(c->entries.size()))
    c->entries[static_cast<size_t>(index)].selected = true;
}

// Entry messages shared by lists and combos. Returns true when handled.
bool EntryMessage(PW_Window w, Ctl* c, uint32_t m, uintptr_t wp, intptr_t lp, bool combo,
                  intptr_t* result) {
  // Lists and combos number the same requests differently, so the ids are chosen by combo and one
  // chain of tests serves both. ListDefault and ComboDefault ask here first and go on to their own
  // messages when it returns false.
  const int32_t count = static_cast<int32_t>(c->entries.size());
  const int32_t index = static_cast<int32_t>(static_cast<intptr_t>(wp));
  const bool valid = index >= 0 && index < count;
  auto text = [&]() { return lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : std::u16string(); };
  const uint32_t add = combo ? PCB_ADDSTRING : PLB_ADDSTRING;
  const uint32_t ins = combo ? PCB_INSERTSTRING : PLB_INSERTSTRING;
  const uint32_t del = combo ? PCB_DELETESTRING : PLB_DELETESTRING;
  const uint32_t reset = combo ? PCB_RESETCONTENT : PLB_RESETCONTENT;
  const uint32_t getCount = combo ? PCB_GETCOUNT : PLB_GETCOUNT;
  const uint32_t getText = combo ? PCB_GETLBTEXT : PLB_GETTEXT;
  const uint32_t getLen = combo ? PCB_GETLBTEXTLEN : PLB_GETTEXTLEN;
  const uint32_t getData = combo ? PCB_GETITEMDATA : PLB_GETITEMDATA;
  const uint32_t setData = combo ? PCB_SETITEMDATA : PLB_SETITEMDATA;
  const uint32_t getCur = combo ? PCB_GETCURSEL : PLB_GETCURSEL;
  const uint32_t setCur = combo ? PCB_SETCURSEL : PLB_SETCURSEL;
  const uint32_t setHeight = combo ? PCB_SETITEMHEIGHT : PLB_SETITEMHEIGHT;
  const uint32_t getHeight = combo ? PCB_GETITEMHEIGHT : PLB_GETITEMHEIGHT;
  if (m == add || m == ins) {
    Entry e;
    e.text = text();
    // An insertion index that is negative or past the end appends instead.
    int32_t at = m == add || index < 0 || index > count ? count : index;
    c->entries.insert(c->entries.begin() + at, e);
    // Keeps cur on the same entry: with cur 2, inserting at 0 makes it 3. An append never lies at
    // or before cur.
    if (c->cur >= at && m == ins) ++c->cur;
    PW_InvalidateRect(w, nullptr);
    *result = at;
  } else if (m == del) {
    if (!valid) {
      *result = PLB_ERR;
      return true;
    }
    c->entries.erase(c->entries.begin() + index);
    // Deleting the current entry leaves none current; deleting an earlier one moves cur down by
    // one. The result is the number of entries left.
    if (c->cur == index) c->cur = -1;
    else if (c->cur > index) --c->cur;
    PW_InvalidateRect(w, nullptr);
    *result = count - 1;
  } else if (m == reset) {
    c->entries.clear();
    c->cur = -1;
    c->top = 0;
    PW_InvalidateRect(w, nullptr);
    *result = 0;
  } else if (m == getCount) {
    *result = count;
  } else if (m == getText) {
    if (!valid) {
      *result = PLB_ERR;
      return true;
    }
    const std::u16string& s = c->entries[static_cast<size_t>(index)].text;
    // The buffer must hold the length plus one unit for the terminator; a null buffer just asks
    // for the length.
    if (lp) {
      auto* out = reinterpret_cast<char16_t*>(lp);
      s.copy(out, s.size());
      out[s.size()] = 0;
    }
    *result = static_cast<intptr_t>(s.size());
  } else if (m == getLen) {
    *result = valid ? static_cast<intptr_t>(c->entries[static_cast<size_t>(index)].text.size()) : PLB_ERR;
  } else if (m == getData) {
    *result = valid ? static_cast<intptr_t>(c->entries[static_cast<size_t>(index)].data) : PLB_ERR;
  } else if (m == setData) {
    if (!valid) {
      *result = PLB_ERR;
      return true;
    }
    c->entries[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lp);
    *result = 0;
  } else if (m == getCur) {
    *result = c->cur;
  } else if (m == setCur) {
    // An invalid index, -1 included, clears the selection and answers PLB_ERR. The parent is not
    // notified, unlike for a choice by mouse or keyboard.
    c->cur = valid ? index : -1;
    if (!combo) {
      SelectOnly(c, c->cur);
      EnsureVisible(w, c, c->cur);
    }
    PW_InvalidateRect(w, nullptr);
    *result = valid ? index : PLB_ERR;
  } else if (m == setHeight) {
    if (lp <= 0 || lp > 255) {
      *result = PLB_ERR;
      return true;
    }
    // For a combo, index -1 addresses the closed field instead of the rows.
    if (combo && index == -1) {
      c->fieldHeight = static_cast<int32_t>(lp);
      Rect wr{};
      PW_GetWindowRect(w, &wr);
      Point tl{wr.left, wr.top};
      PW_Window parent = PW_GetParent(w);
      if (parent) PW_ScreenToClient(parent, &tl);
      // The 6 extra pixels are the 3 that PaintCombo keeps free above and below the field: a field
      // of 15 makes a window of 21.
      PW_SetWindowPos(w, 0, tl.x, tl.y, wr.right - wr.left, c->fieldHeight + 6,
                      PW_SWP_NOZORDER | PW_SWP_NOACTIVATE | PW_SWP_NOMOVE);
    } else {
      c->itemHeight = static_cast<int32_t>(lp);
    }
    PW_InvalidateRect(w, nullptr);
    *result = 0;
  } else if (m == getHeight) {
    *result = combo && index == -1 ? c->fieldHeight : c->itemHeight;
  } else {
    return false;
  }
  return true;
}

intptr_t ListDefault(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  if (!c) return CommonDefault(w, m, wp, lp);
  intptr_t result = 0;
  if (EntryMessage(w, c, m, wp, lp, false, &result)) return result;
  const int32_t count = static_cast<int32_t>(c->entries.size());
  const int32_t index = static_cast<int32_t>(static_cast<intptr_t>(wp));
  switch (m) {
    case PWM_PAINT: {
      Rect u{};
      PW_BeginPaint(w, &u);
      PaintList(w, c);
      PW_EndPaint(w);
      return 0;
    }
    case PLB_SETSEL: {
      // wParam select or not; lParam the entry, -1 every entry.
      const int32_t at = static_cast<int32_t>(lp);
      if (at == -1) {
        for (Entry& e : c->entries) e.selected = wp != 0;
      } else if (at >= 0 && at < count) {
        c->entries[static_cast<size_t>(at)].selected = wp != 0;
        if (wp) c->cur = at;
      } else {
        return PLB_ERR;
      }
      PW_InvalidateRect(w, nullptr);
      return 0;
    }
    case PLB_GETSEL:
      if (index < 0 || index >= count) return PLB_ERR;
      // Extended lists answer from the entry's flag, the others by comparing with cur.
      return Extended(w) ? c->entries[static_cast<size_t>(index)].selected : index == c->cur;
    case PLB_GETSELCOUNT: {
      intptr_t n = 0;
      for (const Entry& e : c->entries) n += e.selected ? 1 : 0;
      return n;
    }
    case PLB_GETTOPINDEX: return c->top;
    case PLB_SETTOPINDEX:
      // For an empty list the upper bound is raised to 0, so the clamp stays valid and top becomes
      // 0.
      c->top = std::clamp(index, 0, std::max(0, count - 1));
      PW_InvalidateRect(w, nullptr);
      return 0;
    case PLB_GETITEMRECT: {
      if (index < 0 || index >= count || !lp) return PLB_ERR;
      *reinterpret_cast<Rect*>(lp) = ListItemRect(w, c, index);
      return 1;
    }
    case PLB_ITEMFROMPOINT: {
      const int x = PW_LoWordSigned(lp), y = PW_HiWordSigned(lp);
      const int32_t i = ListHit(w, c, x, y);
      // The classic answer: the nearest entry, outside flag in the high word.
      if (i < 0) return static_cast<intptr_t>(0x10000 | (count ? count - 1 : 0));
      return i;
    }
    case PWM_SETFOCUS:
    case PWM_KILLFOCUS: PW_InvalidateRect(w, nullptr); return 0;
    case PWM_LBUTTONDOWN:
    case PWM_LBUTTONDBLCLK: {
      PW_SetFocus(w);
      c = Find(w);
      if (!c) return 0;
      const int32_t i = ListHit(w, c, PW_LoWordSigned(lp), PW_HiWordSigned(lp));
      if (i < 0) return 0;
      if (m == PWM_LBUTTONDBLCLK) {
        // The first press of the double click has already selected the entry, so only the
        // notification remains.
        if (PW_GetStyle(w) & PLBS_NOTIFY) Notify(w, PLBN_DBLCLK);
        return 0;
      }
      if (Extended(w) && (wp & PMK_CONTROL)) {
        c->entries[static_cast<size_t>(i)].selected = !c->entries[static_cast<size_t>(i)].selected;
        c->anchor = i;
      } else if (Extended(w) && (wp & PMK_SHIFT) && c->anchor >= 0) {
        // The anchor stays put, so further Shift+clicks pivot on it: with anchor 2, clicking 5
        // selects 2..5, and then clicking 1 selects 1..2.
        const int32_t lo = std::min(c->anchor, i), hi = std::max(c->anchor, i);
        for (int32_t k = 0; k < count; ++k) c->entries[static_cast<size_t>(k)].selected = k >= lo && k <= hi;
      } else {
        SelectOnly(c, i);
        c->anchor = i;
      }
      c->cur = i;
      PW_InvalidateRect(w, nullptr);
      if (PW_GetStyle(w) & PLBS_NOTIFY) Notify(w, PLBN_SELCHANGE);
      return 0;
    }
    case PWM_KEYDOWN: {
      int32_t i = c->cur;
      if (wp == PVK_DOWN) i = std::min(count - 1, i + 1);
      else if (wp == PVK_UP) i = std::max(0, i - 1);
      else if (wp == PVK_HOME) i = 0;
      else if (wp == PVK_END) i = count - 1;
      else return 0;
      // In an empty list Down and End yield -1 and stop here. With entries but none current, Down
      // goes from -1 to 0.
      if (i < 0 || i == c->cur) return 0;
      c->cur = i;
      SelectOnly(c, i);
      c->anchor = i;
      EnsureVisible(w, c, i);
      PW_InvalidateRect(w, nullptr);
      if (PW_GetStyle(w) & PLBS_NOTIFY) Notify(w, PLBN_SELCHANGE);
      return 0;
    }
    default: break;
  }
  return CommonDefault(w, m, wp, lp);
}

// ---- combo boxes ------------------------------------------------------------------------------

void CloseDropList(PW_Window combo, Ctl* c) {
  if (!c || !c->dropList) return;
  PW_Window list = c->dropList;
  // The links between combo and list are cut before the window is destroyed. Messages sent during
  // the destruction then find no combo, and a nested call returns at once instead of closing
  // twice.
  c->dropList = 0;
  gDropOwner.erase(list);
  if (PW_GetCapture() == list) PW_ReleaseCapture();
  PW_DestroyWindow(list);
  Notify(combo, PCBN_CLOSEUP);
}

Rect DroppedRect(PW_Window combo, const Ctl* c) {
  Rect wr{};
  PW_GetWindowRect(combo, &wr);
  const int32_t field = wr.bottom - wr.top;
  // With a dropped height of 120 and a field of 21, up to 99 pixels are left for the list. Three
  // rows of 16 need 50, so the list gets 50; it never shrinks below one row.
  const int32_t listHeight = std::max(c->itemHeight + 2, c->droppedHeight - field);
  const int32_t need = static_cast<int32_t>(c->entries.size()) * c->itemHeight + 2;
  return Rect{wr.bottom, wr.left, wr.bottom + std::min(listHeight, std::max(need, c->itemHeight + 2)),
              wr.right};
}

void OpenDropList(PW_Window combo, Ctl* c) {
  if (c->dropList || !PW_IsWindowEnabled(combo)) return;
  // Sent before the list is measured, so that the parent can fill the combo on demand and
  // DroppedRect counts the new entries.
  Notify(combo, PCBN_DROPDOWN);
  if (!(c = Find(combo))) return;
  PW_CreateInfo ci{};
  ci.className = kDropListClass;
  ci.style = PWS_POPUP | PWS_VISIBLE | PWS_BORDER;
  ci.exStyle = PWS_EX_TOPMOST | PWS_EX_TOOLWINDOW;
  ci.rect = DroppedRect(combo, c);
  ci.owner = PW_GetTopLevel(combo);
  PW_Window list = PW_CreateWindow(&ci);
  if (!list) return;
  c->dropList = list;
  // Until this link exists DropListProc finds no combo and passes messages to the default
  // procedure.
  gDropOwner[list] = combo;
  // With the capture, a press outside reaches the list as well, which is how DropListProc knows to
  // close it.
  PW_SetCapture(list);
  PW_InvalidateRect(list, nullptr);
}

void SelectComboEntry(PW_Window combo, Ctl* c, int32_t index) {
  // Choosing the current entry again, or an index out of range, changes nothing and sends no
  // notification.
  if (index == c->cur || index < 0 || index >= static_cast<int32_t>(c->entries.size())) return;
  c->cur = index;
  PW_InvalidateRect(combo, nullptr);
  Notify(combo, PCBN_SELCHANGE);
}

intptr_t DropListProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  auto it = gDropOwner.find(w);
  PW_Window combo = it == gDropOwner.end() ? 0 : it->second;
  Ctl* c = Find(combo);
  if (!c) return PW_DefWindowProc(w, m, wp, lp);
  switch (m) {
    case PWM_PAINT: {
      Rect u{};
      PW_BeginPaint(w, &u);
      TextDC t(w, c);
      if (t.dc) {
        const Rect r = ClientOf(w);
        Fill(t.dc, r, kWindow);
        PaintListEntries(combo, c, w, t.dc, r, c->top, PODT_COMBOBOX, combo, t);
      }
      PW_EndPaint(w);
      return 0;
    }
    case PWM_LBUTTONDOWN:
    case PWM_LBUTTONUP: {
      const Rect r = ClientOf(w);
      const int x = PW_LoWordSigned(lp), y = PW_HiWordSigned(lp);
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
        if (m == PWM_LBUTTONDOWN) CloseDropList(combo, c);
        return 0;
      }
      // The choice is made on release, so the press inside the list does nothing yet.
      if (m == PWM_LBUTTONUP) {
        const int32_t i = c->top + (y - r.top) / std::max(1, c->itemHeight);
        // Closing comes first, so the parent gets PCBN_CLOSEUP before PCBN_SELCHANGE. Its handler
        // may destroy the combo, hence the new lookup. A release below the last row gives an index
        // that SelectComboEntry refuses.
        CloseDropList(combo, c);
        if ((c = Find(combo))) SelectComboEntry(combo, c, i);
      }
      return 0;
    }
    default: break;
  }
  return PW_DefWindowProc(w, m, wp, lp);
}

void PaintCombo(PW_Window w, Ctl* c) {
  TextDC t(w, c);
  if (!t.dc) return;
  const Rect r = ClientOf(w);
  const bool enabled = PW_IsWindowEnabled(w);
  Fill(t.dc, r, enabled ? kWindow : kFace);
  Sunken(t.dc, r);
  const int32_t button = 16;
  const Rect arrow{r.top + 2, r.right - 2 - button, r.bottom - 2, r.right - 2};
  Fill(t.dc, arrow, kFace);
  Raised(t.dc, arrow);
  const int32_t cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
  // Four rows of 7, 5, 3 and 1 pixels make the downward triangle.
  for (int32_t i = 0; i < 4; ++i)
    Fill(t.dc, Rect{cy - 1 + i, cx - 3 + i, cy + i, cx + 4 - i}, enabled ? kText : kGrayText);
  const Rect field{r.top + 3, r.left + 3, r.bottom - 3, arrow.left - 1};
  // While the list is open the field is not highlighted, since the list shows the selection.
  const bool focused = PW_GetFocus() == w && !c->dropList;
  if (PW_GetStyle(w) & PCBS_OWNERDRAWFIXED) {
    uint32_t state = PODS_COMBOBOXEDIT;
    if (focused) state |= PODS_SELECTED | PODS_FOCUS;
    if (!enabled) state |= PODS_DISABLED;
    // With no current entry the owner is asked to draw item -1 with data 0.
    const uintptr_t data = c->cur >= 0 ? c->entries[static_cast<size_t>(c->cur)].data : 0;
    SendDrawItem(w, t.dc, PODT_COMBOBOX, c->cur, state, field, data, w);
    return;
  }
  if (focused) Fill(t.dc, field, kHighlight);
  if (c->cur >= 0) {
    const std::u16string& s = c->entries[static_cast<size_t>(c->cur)].text;
    t.Text(field.left + 2, t.Baseline(field), s.data(), static_cast<int32_t>(s.size()),
           !enabled ? kGrayText : (focused ? kHighlightText : kText));
  }
}

intptr_t ComboDefault(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  if (!c) return CommonDefault(w, m, wp, lp);
  intptr_t result = 0;
  if (EntryMessage(w, c, m, wp, lp, true, &result)) return result;
  const int32_t count = static_cast<int32_t>(c->entries.size());
  switch (m) {
    case PWM_PAINT: {
      Rect u{};
      PW_BeginPaint(w, &u);
      PaintCombo(w, c);
      PW_EndPaint(w);
      return 0;
    }
    // The popup is a window of its own, so it is closed here rather than left behind; the break
    // lets the default procedure see the message too.
    case PWM_DESTROY: CloseDropList(w, c); break;
    case PCB_SHOWDROPDOWN:
      if (wp) OpenDropList(w, c);
      else CloseDropList(w, c);
      return 1;
    case PCB_GETDROPPEDSTATE: return c->dropList ? 1 : 0;
    case PCB_GETDROPPEDCONTROLRECT: {
      if (!lp) return 0;
      Rect wr{};
      PW_GetWindowRect(w, &wr);
      *reinterpret_cast<Rect*>(lp) = Rect{wr.top, wr.left, wr.top + c->droppedHeight, wr.right};
      return 1;
    }
    case PWM_SETFOCUS:
    case PWM_KILLFOCUS:
      if (m == PWM_KILLFOCUS) CloseDropList(w, c);
      PW_InvalidateRect(w, nullptr);
      return 0;
    case PWM_LBUTTONDOWN:
      PW_SetFocus(w);
      if (!(c = Find(w))) return 0;
      if (c->dropList) CloseDropList(w, c);
      else OpenDropList(w, c);
      return 0;
    case PWM_KEYDOWN:
    case PWM_SYSKEYDOWN: {
      // F4, or Up or Down arriving as a system key, toggles the list instead of changing the
      // selection.
      if (wp == kVkF4 || (m == PWM_SYSKEYDOWN && (wp == PVK_DOWN || wp == PVK_UP))) {
        if (c->dropList) CloseDropList(w, c);
        else OpenDropList(w, c);
        return 0;
      }
      if (wp == PVK_ESCAPE || wp == PVK_RETURN) {
        CloseDropList(w, c);
        return 0;
      }
      int32_t i = c->cur;
      if (wp == PVK_DOWN) i = std::min(count - 1, i + 1);
      else if (wp == PVK_UP) i = std::max(0, i - 1);
      else return 0;
      // The arrow keys work with the list closed as well. In an empty combo Down yields -1, which
      // is refused.
      SelectComboEntry(w, c, i);
      if ((c = Find(w)) && c->dropList) PW_InvalidateRect(c->dropList, nullptr);
      return 0;
    }
    default: break;
  }
  return CommonDefault(w, m, wp, lp);
}

// ---- class procedures -----------------------------------------------------------------------------

PW_WindowProc DefaultOf(PWC_Kind kind) {
  switch (kind) {
    case PWC_Kind::kButton: return ButtonDefault;
    case PWC_Kind::kStatic: return StaticDefault;
    case PWC_Kind::kEdit: return EditDefault;
    case PWC_Kind::kListBox: return ListDefault;
    case PWC_Kind::kComboBox: return ComboDefault;
    default: return PW_DefWindowProc;
  }
}

intptr_t Dispatch(PWC_Kind kind, PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  Ctl* c = Find(w);
  // The state is made on demand by the first message. PWM_DESTROY is left out so that a late one
  // does not create an entry just to erase it.
  if (!c && m != PWM_DESTROY) {
    c = &gCtls[w];
    c->kind = kind;
    if (kind == PWC_Kind::kComboBox) {
      Rect r{};
      PW_GetClientRect(w, &r);
      // A starting value from the window's size at that moment; PWC_Create replaces it with the
      // height it was asked for.
      c->droppedHeight = r.bottom - r.top;
    }
  }
  intptr_t result;
  if (c && c->front) result = c->front(w, m, wp, lp);
  else result = DefaultOf(kind)(w, m, wp, lp);
  // Erased after the handler has run, because handlers such as the combo's still need the state
  // while closing. c is invalid from here on.
  if (m == PWM_DESTROY) gCtls.erase(w);
  return result;
}

// A window procedure has no parameter for the kind of control, so each class gets a small one that
// fixes it for Dispatch.
intptr_t ButtonProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return Dispatch(PWC_Kind::kButton, w, m, wp, lp);
}
intptr_t StaticProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return Dispatch(PWC_Kind::kStatic, w, m, wp, lp);
}
intptr_t EditProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return Dispatch(PWC_Kind::kEdit, w, m, wp, lp);
}
intptr_t ListProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return Dispatch(PWC_Kind::kListBox, w, m, wp, lp);
}
intptr_t ComboProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return Dispatch(PWC_Kind::kComboBox, w, m, wp, lp);
}

}  // namespace

void PWC_RegisterClasses() {
  // Makes repeated calls cheap, so PWC_Create can call this each time.
  if (gRegistered) return;
  gRegistered = true;
  const PW_ClassInfo classes[] = {
      {"Button", ButtonProc, 0, nullptr},     {"Static", StaticProc, 0, nullptr},
      {"Edit", EditProc, 0, nullptr},         {"ListBox", ListProc, 0, nullptr},
      {"ComboBox", ComboProc, 0, nullptr},    {kDropListClass, DropListProc, 0, nullptr},
  };
  for (const PW_ClassInfo& ci : classes)
    if (!PW_IsClassRegistered(ci.name)) PW_RegisterClass(&ci);
}

PWC_Kind PWC_GetKind(PW_Window window) {
  const Ctl* c = Find(window);
  return c ? c->kind : PWC_Kind::kNone;
}

PW_Window PWC_Create(const char* className, const char16_t* text, uint32_t style, uint32_t exStyle,
                     const Rect& rect, PW_Window parent, uint32_t id) {
  PWC_RegisterClasses();
  PW_CreateInfo ci{};
  ci.className = className;
  ci.title = text;
  ci.style = style | PWS_CHILD;
  ci.exStyle = exStyle;
  ci.rect = rect;
  ci.parent = parent;
  PW_Window w = PW_CreateWindow(&ci);
  if (!w) return 0;
  PW_SetId(w, id);
  // The entry is already there if the window received a message during creation; a window of some
  // other class reports kNone and keeps its rectangle.
  if (PWC_GetKind(w) == PWC_Kind::kComboBox) {
    // The rectangle's height is the dropped height; the field is one line.
    Ctl* c = Find(w);
    c->droppedHeight = rect.bottom - rect.top;
    // A rectangle 120 high is remembered as the dropped height, while the window shrinks to the
    // default field of 15 plus 6, that is 21.
    PW_SetWindowPos(w, 0, rect.left, rect.top, rect.right - rect.left, c->fieldHeight + 6,
                    PW_SWP_NOZORDER | PW_SWP_NOACTIVATE);
  }
  return w;
}

PW_WindowProc PWC_Subclass(PW_Window window, PW_WindowProc proc) {
  Ctl* c = Find(window);
  if (!c) return nullptr;
  // There is one slot, so a second call replaces the first procedure, and null brings the built-in
  // behaviour back.
  c->front = proc;
  // Answers the built-in procedure of the kind, not an earlier front; proc passes on to it the
  // messages it does not handle.
  return DefaultOf(c->kind);
}

void PWC_SetText(PW_Window window, const char16_t* text) {
  if (!PW_IsWindow(window)) return;
  if (PWC_GetKind(window) == PWC_Kind::kNone) {
    PW_SetWindowText(window, text ? text : u"");
    return;
  }
  // Goes through the message so that a subclass procedure sees it and an edit resets its caret and
  // notifies its parent. Null becomes an empty text first.
  PW_SendMessage(window, PWM_SETTEXT, 0, reinterpret_cast<intptr_t>(text ? text : u""));
}

// A window without control state gets the default GUI font, because FontOf accepts a null pointer.
PG_Object* PWC_GetFont(PW_Window window) { return FontOf(Find(window)); }
