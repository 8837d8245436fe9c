// wsui.cpp: menus, dialogs, choosers and links as a web page shows them
// (wsui.h).
#include "host/web/wsui.h"

#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/shell/ctlsource.h"
#include "host/qorview/qvbrowser.h"
#include "host/web/wspage.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Submenus nest no deeper than this: a menu that names itself further down
// is not walked for ever.
constexpr int kMaxMenuDepth = 8;
// The largest picture an owner-drawn entry may ask for.
constexpr int32_t kMaxEntryPicture = 256;
// How deep a chooser looks into the root's folders.
constexpr int kMaxChooserDepth = 8;
// The text a control may hold, as the page gets it.
constexpr size_t kMaxControlText = 4096;

// Declared ahead of its definition because PictureJson, just below, ends by calling it.
std::string Base64(const uint8_t* bytes, size_t n);

// A 32-bit surface's pixels (BGRX) as the page's picture: its size and its
// RGBA bytes in base64.
std::string PictureJson(const PG_Surface* s) {
  // Rows are packed here at width * 4 bytes, while the surface's own rows step by rowBytes, which
  // may be longer. The two offsets below therefore differ.
  std::vector<uint8_t> rgba(static_cast<size_t>(s->width) * s->height * 4);
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x) {
      const uint8_t* p = s->bits + static_cast<size_t>(y) * s->rowBytes + x * 4;
      uint8_t* q = rgba.data() + (static_cast<size_t>(y) * s->width + x) * 4;
      // Red and blue change places and the unused fourth byte becomes full opacity: the bytes 10
      // 20 30 00 go out as 30 20 10 FF.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = 255;
    }
  return "{\"width\":" + std::to_string(s->width) + ",\"height\":" + std::to_string(s->height) +
         ",\"rgba\":\"" + Base64(rgba.data(), rgba.size()) + "\"}";
}

// A control's own picture (a static's image, an owner-drawn button): the
// control paints itself into pixels lent to its window for the call, on the
// dialog's grey. The window system keeps no pixels for the windows of the
// server's process.
PW_Window tPaintWindow = 0;
// Null except while ControlPicture runs. The surface belongs to that call, which disposes of it
// after clearing this pointer.
PG_Surface* tPaintInto = nullptr;
// The surface procedure that was in place before ControlPicture put LentSurface there. Questions
// about other windows are passed on to it, and it is put back afterwards.
PG_WindowSurfaceProc tOtherSurfaces = nullptr;

// Answers the window system's question of where a window's pixels are. For the window being
// pictured it gives the lent surface with the origin at 0,0, so the control paints from the
// surface's top left corner and not at its place in the dialog.
PG_Surface* LentSurface(uint32_t window, Point* origin) {
  if (window == tPaintWindow) {
    if (origin) *origin = Point{0, 0};
    return tPaintInto;
  }
  return tOtherSurfaces ? tOtherSurfaces(window, origin) : nullptr;
}

// Gives "" for a side of zero or less, a side over kMaxEntryPicture, or a surface that can't be
// made; callers then leave the "picture" member out. The painting has to happen inside this call,
// as the pixels are lent only until the previous procedure is back.
std::string ControlPicture(PW_Window w, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxEntryPicture || height > kMaxEntryPicture) return "";
  PG_Surface* s = PG_NewSurface(width, height, 32, nullptr, 0, false);
  if (!s) return "";
  // Filled row by row, as a row may carry bytes past its last pixel. What the control leaves
  // unpainted stays this grey.
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s->bits + static_cast<size_t>(y) * s->rowBytes);
    std::fill(row, row + width, 0x00F0F0F0u);
  }
  // Window and surface are set before LentSurface is installed, so it can't be asked while they
  // are still empty.
  tPaintWindow = w;
  tPaintInto = s;
  tOtherSurfaces = PG_SetWindowSurfaceProc(LentSurface);
  // The whole window is marked as needing paint first; the update then paints it at once, while
  // the surface is still lent.
  PW_InvalidateRect(w, nullptr);
  PW_UpdateWindow(w);
  // The earlier procedure returns before the surface is disposed of, so no later paint can reach
  // freed pixels.
  PG_SetWindowSurfaceProc(tOtherSurfaces);
  tPaintWindow = 0;
  tPaintInto = nullptr;
  std::string json = PictureJson(s);
  PG_DisposeSurface(s);
  return json;
}

// Turns each three bytes into four digits, with '=' standing for the bytes a short last group
// lacks. The two bytes 4D 61 make v = 4D6100, whose six-bit groups 19, 22 and 4 give "TWE", then
// one '='.
std::string Base64(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact length of the result: 4 bytes need (4 + 2) / 3 = 2 groups, so 8 characters.
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (i + 1 < n ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < n ? uint32_t{bytes[i + 2]} : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kDigits[v & 63] : '=';
  }
  return out;
}

// An owner-drawn entry as its owner draws it: measured, then drawn into
// pixels of its own on the menu's colour, sent as RGBA. "" when the owner
// draws nothing of sense.
std::string EntryPicture(PW_Window owner, const PW_MenuItem& item) {
  // The owner draws through messages sent to it, so without an owner window there is nothing to
  // ask.
  if (!owner) return "";
  // Width and height start at 0, so an owner that leaves the message unanswered ends at the size
  // check below with no picture.
  PW_MeasureItemInfo mi{PODT_MENU, 0, static_cast<int32_t>(item.id), 0, 0, item.data};
  PW_SendMessage(owner, PWM_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&mi));
  // A larger picture is cut to the limit, not refused: the owner is then given the smaller
  // rectangle to draw in.
  const int32_t w = std::min(mi.width, kMaxEntryPicture), h = std::min(mi.height, kMaxEntryPicture);
  if (w <= 0 || h <= 0) return "";
  PG_Surface* s = PG_NewSurface(w, h, 32, nullptr, 0, false);
  if (!s) return "";
  PG_DC* dc = PG_CreateSurfaceDC(s);
  std::string json;
  if (dc) {
    // Rect takes its fields as top, left, bottom, right, hence the height before the width.
    const Rect all{0, 0, h, w};
    PG_Brush* paper = PG_CreateSolidBrush(PG_RGB(255, 255, 255));
    PG_FillRect(dc, &all, paper);
    PG_DeleteObject(reinterpret_cast<PG_Object*>(paper));
    PW_DrawItemInfo di{PODT_MENU, 0, static_cast<int32_t>(item.id), PODA_DRAWENTIRE,
                       (item.state & PMFS_CHECKED) ? PODS_CHECKED : 0u, 0, dc, all, item.data};
    // Sent, not posted: the owner has finished drawing when this returns, and the DC and the item
    // info on this stack are no longer needed.
    PW_SendMessage(owner, PWM_DRAWITEM, 0, reinterpret_cast<intptr_t>(&di));
    PG_DeleteDC(dc);
    json = PictureJson(s);
  }
  // Reached also when no DC could be made; the result is then still "".
  PG_DisposeSurface(s);
  return json;
}

// Writes one menu as a JSON array and calls itself for submenus. The owner is passed down, since
// it draws the owner-drawn entries at every level.
std::string Items(PW_Menu menu, PW_Window owner, int depth) {
  std::string out = "[";
  const int32_t n = PW_GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    PW_MenuItem item{};
    char16_t text[512];
    if (!PW_GetMenuItem(menu, i, &item, text, std::size(text))) continue;
    // Asks whether anything follows the "[" instead of whether i is 0, because an entry that
    // couldn't be read is skipped and must not leave a stray comma.
    if (out.size() > 1) out += ",";
    if (item.type & PMFT_SEPARATOR) {
      out += "{\"separator\":true}";
      continue;
    }
    const bool enabled = !(item.state & (PMFS_GRAYED | PMFS_DISABLED));
    out += "{\"id\":" + std::to_string(item.id) + ",\"enabled\":" + (enabled ? "true" : "false") +
           ",\"checked\":" + ((item.state & PMFS_CHECKED) ? "true" : "false");
    // An owner-drawn entry is sent without text. If its owner draws nothing, the page gets only
    // its id and state.
    if (item.type & PMFT_OWNERDRAW) {
      const std::string picture = EntryPicture(owner, item);
      if (!picture.empty()) out += ",\"picture\":" + picture;
    } else {
      out += ",\"text\":" + WSJ_Quote(text);
    }
    // The top menu has depth 0, so menus down to depth 8 are written. A submenu below that is left
    // out and its entry goes without "items".
    const PW_Menu sub = PW_GetSubMenu(menu, i);
    if (sub && depth < kMaxMenuDepth) out += ",\"items\":" + Items(sub, owner, depth + 1);
    out += "}";
  }
  return out + "]";
}

// Tells whether a person could have picked the id from this menu, by walking it with the same
// depth limit as Items. This lets a page's answer be checked against the menu instead of being
// taken as it comes.
bool Offers(PW_Menu menu, uint32_t id, int depth) {
  const int32_t n = PW_GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    PW_MenuItem item{};
    if (!PW_GetMenuItem(menu, i, &item, nullptr, 0) || (item.type & PMFT_SEPARATOR)) continue;
    // Comes before the submenu step, so a greyed entry also rules out everything in the submenu
    // beneath it.
    if (item.state & (PMFS_GRAYED | PMFS_DISABLED)) continue;
    const PW_Menu sub = PW_GetSubMenu(menu, i);
    // An entry that opens a submenu is not a choice itself: its own id is not compared, only those
    // inside it.
    if (sub) {
      if (depth < kMaxMenuDepth && Offers(sub, id, depth + 1)) return true;
    } else if (item.id == id) {
      return true;
    }
  }
  return false;
}

// The buffer's kMaxControlText units include the closing null, so at most 4095 characters come
// back.
std::u16string WindowText(PW_Window w) {
  char16_t text[kMaxControlText];
  PW_GetWindowText(w, text, std::size(text));
  return text;
}

// The entries of a list or combo box.
std::string Entries(PW_Window w, bool combo, int32_t* selected) {
  // List and combo boxes answer the same questions under different message numbers; the rest of
  // the function is common to both.
  const uint32_t countMsg = combo ? PCB_GETCOUNT : PLB_GETCOUNT;
  const uint32_t lenMsg = combo ? PCB_GETLBTEXTLEN : PLB_GETTEXTLEN;
  const uint32_t textMsg = combo ? PCB_GETLBTEXT : PLB_GETTEXT;
  // At most 10000 entries are sent, the same bound WSU_ApplyDialogRequest sets on a selected
  // index. A negative count, as an error gives, makes an empty array.
  const intptr_t count = std::min<intptr_t>(PW_SendMessage(w, countMsg, 0, 0), 10000);
  std::string out = "[";
  for (intptr_t i = 0; i < count; ++i) {
    const intptr_t len = PW_SendMessage(w, lenMsg, static_cast<uintptr_t>(i), 0);
    // One unit more than the text, for the null the control writes. A negative length is taken as
    // 0.
    std::u16string entry(static_cast<size_t>(std::clamp<intptr_t>(len, 0, kMaxControlText)) + 1, u'\0');
    // An entry that is too long, or whose length can't be had, is sent as "" and not dropped: the
    // page selects by position, so every later entry must keep its index.
    if (len > 0 && len <= static_cast<intptr_t>(kMaxControlText))
      PW_SendMessage(w, textMsg, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(entry.data()));
    // Drops the closing null and whatever follows it, which would otherwise be quoted into the
    // JSON.
    entry.resize(std::char_traits<char16_t>::length(entry.c_str()));
    out += std::string(i ? "," : "") + WSJ_Quote(entry);
  }
  *selected = static_cast<int32_t>(PW_SendMessage(w, combo ? PCB_GETCURSEL : PLB_GETCURSEL, 0, 0));
  return out + "]";
}

// The visible controls under parent, in their order (the Tab order), at
// their places in the dialog's client area.
void Controls(PW_Window dialog, PW_Window parent, Point origin, bool pictures, std::string* out, int depth) {
  for (PW_Window w = PW_GetTopChild(parent); w; w = PW_GetNextSibling(w)) {
    // Skipping a hidden window skips its children as well, so the controls of a hidden pane are
    // not sent.
    if (!PW_IsWindowVisible(w)) continue;
    const PWC_Kind kind = PWC_GetKind(w);
    if (kind == PWC_Kind::kNone) {
      // A pane of the dialog's own (its controls lie in it).
      if (depth < 4) Controls(dialog, w, origin, pictures, out, depth + 1);
      continue;
    }
    Rect r{};
    PW_GetWindowRect(w, &r);
    const uint32_t style = PW_GetStyle(w);
    // Window rectangles are in screen coordinates and origin is the client area's corner on the
    // screen. With origin 100,200, a control at 112,230 is sent as x 12, y 30.
    std::string item = "{\"id\":" + std::to_string(PW_GetId(w)) + ",\"x\":" + std::to_string(r.left - origin.x) +
                       ",\"y\":" + std::to_string(r.top - origin.y) + ",\"width\":" +
                       std::to_string(r.right - r.left) + ",\"height\":" + std::to_string(r.bottom - r.top) +
                       ",\"enabled\":" + (PW_IsWindowEnabled(w) ? "true" : "false");
    const std::string text = ",\"text\":" + WSJ_Quote(WindowText(w));
    switch (kind) {
      case PWC_Kind::kButton: {
        const uint32_t type = style & PBS_TYPEMASK;
        // For the three-state types only PBST_CHECKED counts as checked below; the in-between
        // state is sent as false.
        const bool check = type == PBS_CHECKBOX || type == PBS_AUTOCHECKBOX || type == PBS_3STATE ||
                           type == PBS_AUTO3STATE;
        const bool radio = type == PBS_RADIOBUTTON || type == PBS_AUTORADIOBUTTON;
        // A group box is a button by its window kind, though it is only a frame with a caption, so
        // it is told apart before the others.
        if (type == PBS_GROUPBOX) {
          item += ",\"kind\":\"group\"" + text;
        } else if (check || radio) {
          item += std::string(",\"kind\":\"") + (check ? "check" : "radio") + "\"" + text + ",\"checked\":" +
                  (PW_SendMessage(w, PBM_GETCHECK, 0, 0) == PBST_CHECKED ? "true" : "false");
        } else {
          item += ",\"kind\":\"button\"" + text + ",\"default\":" + (type == PBS_DEFPUSHBUTTON ? "true" : "false");
          // A button its dialog draws (a logo, a colour) shows as drawn.
          if (type == PBS_OWNERDRAW && pictures) {
            const std::string picture = ControlPicture(w, r.right - r.left, r.bottom - r.top);
            if (!picture.empty()) item += ",\"picture\":" + picture;
          }
        }
        break;
      }
      case PWC_Kind::kStatic: {
        // The low five bits of a static's style hold its type; the higher ones are separate flags.
        const uint32_t type = style & 0x1F;
        if (type == PSS_BITMAP || type == PSS_ICON) {
          item += ",\"kind\":\"picture\"";
          // Without pictures the item still goes out as a "picture" with its place and size, only
          // without pixels.
          const std::string picture = pictures ? ControlPicture(w, r.right - r.left, r.bottom - r.top) : "";
          if (!picture.empty()) item += ",\"picture\":" + picture;
        } else {
          item += ",\"kind\":\"static\"" + text;
        }
        break;
      }
      case PWC_Kind::kEdit:
        item += ",\"kind\":\"edit\"" + text + ",\"multiline\":" + ((style & PES_MULTILINE) ? "true" : "false");
        break;
      case PWC_Kind::kListBox:
      case PWC_Kind::kComboBox: {
        const bool combo = kind == PWC_Kind::kComboBox;
        // Set by Entries; a negative value tells the page that nothing is selected.
        int32_t selected = -1;
        const std::string entries = Entries(w, combo, &selected);
        item += std::string(",\"kind\":\"") + (combo ? "combo" : "list") + "\",\"entries\":" + entries +
                ",\"selected\":" + std::to_string(selected);
        break;
      }
      case PWC_Kind::kNone: break;
    }
    *out += (out->size() > 1 ? "," : "") + item + "}";
  }
}

// The control of the dialog with the id, among its descendants, that the
// page may work: visible and enabled.
PW_Window Usable(PW_Window dialog, double id) {
  // The range is tested before the cast, since casting a double that doesn't fit is undefined.
  // Written as a negated test it refuses NaN too; 12.5 fails the floor test.
  if (!(id >= 0 && id <= 0xFFFF) || id != std::floor(id)) return 0;
  const PW_Window w = PW_GetDlgItem(dialog, static_cast<uint32_t>(id));
  return w && PW_IsWindowVisible(w) && PW_IsWindowEnabled(w) ? w : 0;
}

// A chooser filter's patterns ("Name|*.a;*.b|Name|*.c||"): every second
// field, split at ';'.
std::vector<std::string> Patterns(const std::u16string& filter) {
  // An empty result means that every file is allowed. "A|*.a;*.b|B|*.c||" splits into the six
  // fields A, *.a;*.b, B, *.c and two empty ones; the odd places give *.a, *.b and *.c, and the
  // last empty field adds nothing.
  std::vector<std::string> out;
  std::vector<std::u16string> fields;
  size_t start = 0;
  for (size_t bar; (bar = filter.find(u'|', start)) != std::u16string::npos; start = bar + 1)
    fields.push_back(filter.substr(start, bar - start));
  fields.push_back(filter.substr(start));
  for (size_t i = 1; i < fields.size(); i += 2) {
    const std::string list = STR_U16ToUtf8(fields[i]);
    size_t from = 0;
    // When no ';' is left, semi becomes the list's length, so from passes the end and the loop
    // stops after the last pattern.
    for (size_t semi; from <= list.size(); from = semi + 1) {
      semi = list.find(';', from);
      if (semi == std::string::npos) semi = list.size();
      const std::string p = list.substr(from, semi - from);
      // One pattern for everything makes the others pointless, so the list returned is empty,
      // which Allowed reads as no restriction.
      if (!p.empty() && p != "*.*" && p != "*") out.push_back(p);
      else if (!p.empty()) return {};  // everything
    }
  }
  return out;
}

// Compares the bare file name, without its folder, and ignores case: "*.cgm" also takes
// "PLAN.CGM".
bool Allowed(const std::vector<std::string>& patterns, const std::string& name) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns)
    if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

// Collects names relative to the root, with '/' between the parts. All levels add to the same
// list, so the limit on its size holds for the whole walk.
void Walk(const std::string& root, const std::string& relative, int depth,
          const std::vector<std::string>& patterns, std::vector<std::string>* out) {
  // A folder that can't be opened adds nothing, and the walk goes on with its neighbours.
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (out->size() >= kWSUMaxChooserFiles) break;
    const std::string name = e->d_name;
    // Hidden files are the server's and the person's own, not the pages'.
    if (name.empty() || name[0] == '.') continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    std::string real;
    // A link that leads out of the root is dropped here, before anything is asked about its
    // target; the stat below then looks at the resolved path.
    if (!WSP_ResolveUnderRoot(root, rel, &real)) continue;
    struct stat st;
    if (stat(real.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The depth limit also ends the walk where a link inside the root leads back to a folder
      // above it.
      if (depth < kMaxChooserDepth) Walk(root, rel, depth + 1, patterns, out);
    } else if (S_ISREG(st.st_mode) && Allowed(patterns, name)) {
      out->push_back(rel);
    }
  }
  closedir(dir);
}

// The head must be given in lower case: only the text's letters A to Z are folded before
// comparing.
bool StartsNoCase(const std::u16string& text, std::u16string_view head) {
  if (text.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != head[i]) return false;
  }
  return true;
}

}  // namespace

std::string WSU_MenuItems(PW_Menu menu, PW_Window owner) { return Items(menu, owner, 0); }

// An id of 0 is refused even when an enabled entry carries it.
bool WSU_MenuOffers(PW_Menu menu, uint32_t id) { return id != 0 && Offers(menu, id, 0); }

// Returns the members of a JSON object without the braces around them, for the caller to place in
// a message of its own.
std::string WSU_DialogJson(PW_Window dialog, bool pictures) {
  Rect client{};
  PW_GetClientRect(dialog, &client);
  Point origin{0, 0};
  // Turns the client area's corner into screen coordinates, which Controls subtracts from each
  // control's rectangle.
  PW_ClientToScreen(dialog, &origin);
  std::string items = "[";
  Controls(dialog, dialog, origin, pictures, &items, 0);
  items += "]";
  return "\"dialog\":" + std::to_string(dialog) + ",\"title\":" + WSJ_Quote(WindowText(dialog)) +
         ",\"width\":" + std::to_string(client.right - client.left) + ",\"height\":" +
         std::to_string(client.bottom - client.top) + ",\"items\":" + items;
}

// Works in two passes: the first turns the request into a list of changes, the second carries them
// out. False therefore means that the dialog was left as it was. All three members may be absent.
bool WSU_ApplyDialogRequest(PW_Window dialog, const WSJ_Value& request) {
  const WSJ_Value* values = request.Member(u"values");
  const WSJ_Value* click = request.Member(u"click");
  const WSJ_Value* cancel = request.Member(u"cancel");
  // Everything is checked before anything changes.
  struct Change {
    PW_Window window;
    PWC_Kind kind;
    const WSJ_Value* value;
  };
  // The values are pointers into the request, which outlives this list.
  std::vector<Change> changes;
  if (values) {
    if (values->kind != kWSJArray) return false;
    // One entry that names an unusable control, or whose value doesn't suit the control's kind,
    // refuses the whole request.
    for (const WSJ_Value& v : values->items) {
      const WSJ_Value* id = v.Member(u"id");
      const PW_Window w = id && id->kind == kWSJNumber ? Usable(dialog, id->number) : 0;
      if (!w) return false;
      const PWC_Kind kind = PWC_GetKind(w);
      const WSJ_Value* text = v.Member(u"text");
      const WSJ_Value* selected = v.Member(u"selected");
      if (kind == PWC_Kind::kEdit && text && text->kind == kWSJString && text->text.size() <= kMaxControlText)
        changes.push_back({w, kind, text});
      else if ((kind == PWC_Kind::kListBox || kind == PWC_Kind::kComboBox) && selected &&
               selected->kind == kWSJNumber && selected->number >= 0 && selected->number < 10000 &&
               selected->number == std::floor(selected->number))
        changes.push_back({w, kind, selected});
      else
        return false;
    }
  }
  PW_Window button = 0;
  if (click) {
    // The button is checked before any value is set, so a bad click can't leave the dialog half
    // filled in.
    button = click->kind == kWSJNumber ? Usable(dialog, click->number) : 0;
    if (!button || PWC_GetKind(button) != PWC_Kind::kButton) return false;
  }
  for (const Change& c : changes) {
    if (c.kind == PWC_Kind::kEdit) {
      // Only a changed text: the dialog hears a change only when there is one.
      if (WindowText(c.window) != c.value->text) PWC_SetText(c.window, c.value->text.c_str());
      continue;
    }
    const bool combo = c.kind == PWC_Kind::kComboBox;
    const auto index = static_cast<uintptr_t>(c.value->number);
    // The count is asked only now, as the notice sent for an earlier change may have let the
    // dialog refill this list.
    const intptr_t count = PW_SendMessage(c.window, combo ? PCB_GETCOUNT : PLB_GETCOUNT, 0, 0);
    // An index past the end is passed over without failing the request. An entry that is already
    // selected is passed over too, so the dialog gets no notice of a change that didn't happen.
    if (static_cast<intptr_t>(index) >= count ||
        PW_SendMessage(c.window, combo ? PCB_GETCURSEL : PLB_GETCURSEL, 0, 0) == static_cast<intptr_t>(index))
      continue;
    PW_SendMessage(c.window, combo ? PCB_SETCURSEL : PLB_SETCURSEL, index, 0);
    // A selection set by a message is not notified; a person's is.
    PW_SendMessage(PW_GetParent(c.window), PWM_COMMAND,
                   PW_MakeCommand(static_cast<uint32_t>(PW_GetId(c.window)), combo ? PCBN_SELCHANGE : PLBN_SELCHANGE),
                   static_cast<intptr_t>(c.window));
  }
  // The click and the cancel run in the dialog's loop, as a person's do: a
  // dialog they open or end is the loop's business, not the caller's.
  if (button) PW_PostMessage(button, PBM_CLICK, 0, 0);
  else if (cancel && cancel->kind == kWSJBool && cancel->boolean) PW_PostMessage(dialog, PWM_COMMAND, PW_IDCANCEL, 0);
  // True means that the request was accepted, not that the click has run: that message is still
  // waiting. With both a click and a cancel, only the click is posted.
  return true;
}

std::vector<std::string> WSU_RootFiles(const std::string& root, const std::u16string& filter) {
  std::vector<std::string> out;
  Walk(root, "", 0, Patterns(filter), &out);
  // Folders are read in no set order, so the names are sorted, by bytes: "B.cgm" comes before
  // "a.cgm". The limit in Walk applies earlier, so sorting doesn't decide which files are kept.
  std::sort(out.begin(), out.end());
  return out;
}

// Turns the name a page answered with into a full path, set only when the result is true. Opening
// needs an existing regular file; saving needs only an existing folder.
bool WSU_ChosenFile(const std::string& root, const std::u16string& name, bool save,
                    const std::u16string& defaultExt, std::string* path) {
  std::string rel = STR_U16ToUtf8(name);
  // A name ending in '/' has no file part, and a backslash is refused outright, not read as a
  // separator.
  if (rel.empty() || rel.back() == '/' || rel.find('\\') != std::string::npos) return false;
  struct stat st;
  if (!save) {
    std::string found;
    if (!WSP_ResolveUnderRoot(root, rel, &found) || stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *path = found;
    return true;
  }
  // Only the folder part is resolved, since the file may not exist yet. "out/plan" with the
  // extension "cgm" splits into "out" and "plan" and ends as plan.cgm in the resolved folder.
  const size_t slash = rel.rfind('/');
  std::string file = slash == std::string::npos ? rel : rel.substr(slash + 1);
  // Refuses names with a leading dot, the ones Walk leaves out of the chooser's list.
  if (file.empty() || file[0] == '.' || file == "..") return false;
  // Any dot counts as an extension: "plan.v2" stays as it is.
  if (file.find('.') == std::string::npos && !defaultExt.empty()) file += "." + STR_U16ToUtf8(defaultExt);
  // The folder must lie under the root; the file itself may be new, or an
  // existing regular file (replaced), never a link out of the root.
  std::string folder;
  // A bare name goes into the root itself, which is resolved here directly because there is no
  // relative part to hand on.
  if (slash == std::string::npos) {
    char real[PATH_MAX];
    if (!realpath(root.c_str(), real)) return false;
    folder = real;
  } else if (!WSP_ResolveUnderRoot(root, rel.substr(0, slash), &folder) || stat(folder.c_str(), &st) != 0 ||
             !S_ISDIR(st.st_mode)) {
    return false;
  }
  const std::string whole = folder + "/" + file;
  // lstat looks at a link itself and not at its target, so an existing link is refused along with
  // folders and devices. When lstat fails, typically because the name is new, the path is
  // accepted.
  if (lstat(whole.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  *path = whole;
  return true;
}

// Makes the message that has the page follow a link: a web address as it stands, or a file by its
// name under the root. On false, *why holds the text to show and *message is untouched.
bool WSU_NavigationMessage(const std::string& root, const std::u16string& url, const std::u16string& frame,
                           std::string* message, std::string* why) {
  // Carries the closing brace of both messages, so it must come last in each.
  const std::string target = ",\"target\":" + WSJ_Quote(frame) + "}";
  // The fragment keeps its '#'. Without one, substr takes the whole address as the file and the
  // fragment is empty.
  const size_t hash = url.find(u'#');
  const std::u16string file = url.substr(0, hash);
  const std::u16string fragment = hash == std::u16string::npos ? u"" : url.substr(hash);
  if (StartsNoCase(url, u"http://") || StartsNoCase(url, u"https://")) {
    *message = "{\"type\":\"navigate\",\"url\":" + WSJ_Quote(url) + target;
    return true;
  }
  // A document of this machine reaches the page only as a file of the
  // server's root, by its name there (a file: URL, as before, not at all).
  char real[PATH_MAX];
  const std::string local = STR_U16ToUtf8(file);
  // Only an absolute path goes further, so relative names and "file:" addresses end here.
  if (local.empty() || local[0] != '/' || !realpath(root.c_str(), real)) {
    *why = "a link to " + STR_U16ToUtf8(url) + " is not followed: the page reaches only the server's files and web pages";
    return false;
  }
  // The slash at the end keeps a neighbour with a longer name out: with the root /srv/cat, the
  // path /srv/catalogue/a.cgm doesn't match "/srv/cat/".
  const std::string base = std::string(real) + "/";
  std::string resolved;
  if (local.compare(0, base.size(), base) != 0 || !WSP_ResolveUnderRoot(root, local.substr(base.size()), &resolved)) {
    *why = "a link to " + local + " is not followed: it lies outside the server's folder or is not there";
    return false;
  }
  // Cut from the resolved path, so a link inside the root is sent under its target's name. With
  // the root /srv/cat, "/srv/cat/a/b.cgm#x" gives the name "a/b.cgm" and the fragment "#x".
  const std::string name = resolved.substr(base.size());
  // Judged by the address without its fragment, as the text after '#' would hide the file's
  // extension.
  const bool drawing = QVH_IsDrawingMimeType(CTL_MimeTypeOf(file));
  *message = "{\"type\":\"navigate\",\"name\":" + WSJ_Quote(STR_Utf8ToU16(name)) + ",\"fragment\":" +
             WSJ_Quote(fragment) + ",\"drawing\":" + (drawing ? "true" : "false") + target;
  return true;
}
