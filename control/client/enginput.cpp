// enginput.cpp: mouse input forwarded to the engine and the hit it answers
// (enginput.h).
#include "control/client/enginput.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "control/client/engchannel.h"
#include "control/client/engui.h"
#include "control/client/engviewwin.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwindow.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/osutils/osutils.h"

namespace {

// Engine answers to a click.
constexpr int32_t kClickDone = 10, kClickToolBar = 11, kClickHit = 12;
// The object behaviour preference: 1 only flagged objects count, 2 every
// object counts (right button) and a click near one reports it.
constexpr int32_t kBehaviorFlagged = 1, kBehaviorAll = 2;

// An input record (1,412 bytes) with the point and the word at 80.
int32_t SendInput(EngConnection* conn, uint32_t code, const EventRecord& e, uint32_t word) {
  // The buffer starts uninitialised, so the fill has to run first; the point (horizontal at 72,
  // vertical at 76) and the word then go on top of it. The word at 80 depends on the request:
  // modifier bits for clicks, releases and note queries, wheel notches for the wheel.
  uint8_t rec[kEngInputSize];
  EngFillInputRecord(conn, rec);
  ENG_PutI32(rec + 72, e.whereH);
  ENG_PutI32(rec + 76, e.whereV);
  ENG_PutU32(rec + 80, word);
  return EngSend(conn, code, rec, kEngInputSize);
}

// The active tool without the redlining bit.
uint32_t Tool(const EngConnection* conn) { return conn->activeTool & ~kToolRedliningOn; }

}  // namespace

// "<user>, 2026-12-15, 07:10:32": the title of a note the user starts.
std::u16string EngNewNoteTitle() {
  // Zeroed so that the title still builds from a terminated string, with an empty name, if the
  // call writes nothing.
  char16_t user[256] = {};
  OS_GetUserName(user);
  DateTimeRecord t{};
  OS_GetLocalTime(&t);
  char when[64];
  // For 15 December 2026, 7:10:32 this gives ", 2026-12-15, 07:10:32", 22 characters of plain
  // ASCII, which is why the loop below can widen it one char at a time.
  std::snprintf(when, sizeof when, ", %d-%02d-%02d, %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::u16string title(user);
  for (const char* p = when; *p; ++p) title.push_back(static_cast<char16_t>(*p));
  return title;
}

// Rect takes top, left, bottom, right. A click at (100, 50) gives top 46, left 96, bottom 226,
// right 336, so the window is 180 high and 240 wide. The 0 and the null text set this apart from
// EngCmd_GetNote, which passes a number and a text read from the engine's reply.
void EngOpenNewNote(EngConnection* conn, Point at) {
  const Rect rect{at.y - 4, at.x - 4, at.y + 176, at.x + 236};
  EngShowNote(conn, 0, rect, nullptr, EngNewNoteTitle().c_str());
}

// Cuts the text to the tip buffer, leaving room for the closing zero. An unknown tool code leaves
// the text empty, and the tip is then shown with an empty string. forceShow is raised just around
// EngShowTip, so later object tips follow the user's tip mode again.
void EngShowToolBarTip(EngConnection* conn, uint32_t word, Point at) {
  std::u16string text;
  EngToolTipText(conn, word & kEngHitToolMask, &text);
  EngTipState& tip = conn->ui.tip;
  const size_t n = std::min(text.size(), std::size(tip.tipText) - 1);
  std::memcpy(tip.tipText, text.data(), n * sizeof(char16_t));
  tip.tipText[n] = 0;
  tip.forceShow = true;
  EngShowTip(conn, at.x, at.y);
  tip.forceShow = false;
}

namespace {

// Picks the object's link (the only one, else from the menu at `at`) and
// reads it into *link; a cancelled choice leaves it empty.
void FollowLinks(EngConnection* conn, const EngHitInfo& hit, Point at, std::u16string* link) {
  // Link indexes count from 1, so a menu answer below 1 means nothing was chosen. An object with
  // one link skips the menu, and a zero linkByte turns link following off altogether.
  if (!conn->linkByte || hit.linkCount <= 0) return;
  const int32_t index = hit.linkCount == 1 ? 1 : EngCmd_ChooseLink(conn, hit.id, at);
  if (index < 1) return;
  std::u16string text;
  if (EngCmd_GetLinkByIndex(conn, hit.id, index, &text) && link) *link = text;
}

// Sends the click, then acts on the answer code. Each code calls for a different read from the
// channel, so the code must be checked before any reply is read. A hit record that can be read
// ends the work here with true; the other non-negative answers go on to the hit test at the end.
bool Click(EngConnection* conn, const EventRecord& e, EngHitInfo* hitOut, uint32_t* result,
           std::u16string* link) {
  if (link) link->clear();
  const int32_t r = SendInput(conn, EngMsgClick, e, e.modifiers);
  if (result) *result = static_cast<uint32_t>(r);
  if (r < 0) return false;
  // The click was carried out by the engine. The method reply is read although nothing is kept
  // from it. With the annotation tool active, the click also starts a note at its own point.
  if (r == kClickDone) {
    EngReadMethodReply(conn, nullptr);
    if (conn->activeTool & kToolAddAnnotation) EngOpenNewNote(conn, {e.whereH, e.whereV});
    EngCmd_DrawGlobalView(conn);
  } else if (r == kClickToolBar) {
    uint32_t word = 0;
    // The state word replaces the raw answer 11 in *result. Bits 0x20, 0x40 and 0x80 are one-time
    // actions and are tested first, so they leave the active tool alone. A word with a bit of
    // 0x3F000 is left to the caller through *result. Others become the active tool: 0x2 does,
    // 0x1000 does not.
    if (EngReadStateReply(conn, &word, true)) {
      if (result) *result = word;
      if (word & 0x20) {
        EngCmd_GoHome(conn);
      } else if (word & 0x40) {
        EngCmd_ToggleMagnifier(conn);
      } else if (word & 0x80) {
        EngCmd_ToggleGlobalView(conn);
      } else if (!(word & 0x3F000)) {
        conn->activeTool = word;
      }
    }
  } else if (r == kClickHit) {
    EngHitInfo hit{};
    if (EngReadHitRecord(conn, &hit)) {
      if (hitOut) *hitOut = hit;
      FollowLinks(conn, hit, Point{e.whereH, e.whereV}, link);
      return true;
    }
  }
  // A click beside an object reports it when every object counts.
  EngHitInfo near{};
  // The hit test is sent whatever the preference is, because it stands on the left of the
  // condition. The object it finds goes into a local record, so the caller gets true here with
  // *hitOut untouched.
  return (EngCmd_HitTest(conn, e, &near) & kEngHitObject) &&
         conn->prefs.objectBehavior == kBehaviorAll;
}

}  // namespace

// The table must stay without gaps, since the index is id - 3150. EngToolTipText relies on the
// same order, so a new text belongs at the end.
const char16_t* EngToolBarString(uint32_t id) {
  static const char16_t* const kTexts[] = {
      u"Pan",                          // 3150
      u"Zoom in",
      u"Zoom out",
      u"Show objects with hotspots",
      u"Print",
      u"Home",                         // 3155
      u"Toggle magnifier",
      u"Toggle global view",
      u"Toggle redlining mode",
      u"Draw redlining element",
      u"Add redlining annotation",     // 3160
      u"Delete redlining annotation",
      u"Export redlining",
      u"Import redlining",
      u"Preferences...",
      u"Search...",                    // 3165
      u"Draw redlining circle",
      u"Draw redlining rectangle",
      u"Draw redlining line",
      u"Start animations",
      u"Stop animations",              // 3170
      u"Rewind animations",
      u"Rotate",
      u"More tools...",
      u"About QorView...",             // 3174
  };
  return id >= 3150 && id < 3150 + std::size(kTexts) ? kTexts[id - 3150] : u"";
}

// Turns a button code into a string number in two ways, by arithmetic for the first fourteen and
// by table for the rest. Without a match the string number stays 0, *out is left unchanged and the
// result is false.
bool EngToolTipText(const EngConnection*, uint32_t code, std::u16string* out) {
  // Codes 1-14 follow the strings in order; the later buttons came later.
  struct Entry {
    uint32_t code, string;
  };
  static const Entry kMap[] = {
      {0x300000, 3165}, {0x400000, 3166}, {0x500000, 3167}, {0x600000, 3168},
      {0x700000, 3169}, {0x800000, 3170}, {0x900000, 3171}, {0xA00000, 3172},
      {0x100000, 3173}, {0x200000, 3174}, {0x0F0000, 3164},
  };
  uint32_t string = 0;
  // The button number sits in bits 16 and up, and the low 16 bits must be zero. 0x010000 gives
  // 3150 (Pan) and 0x0E0000 gives 3163 (Import redlining). 0x0F0000 is outside this range and gets
  // 3164 from the table.
  if (code >= 0x010000 && code <= 0x0E0000 && !(code & 0xFFFF)) string = 3150 + (code >> 16) - 1;
  for (const Entry& e : kMap)
    if (e.code == code) string = e.string;
  if (!string) return false;
  if (out) *out = EngToolBarString(string);
  return true;
}

// Builds a record of its own, smaller than the one SendInput uses, so the header's size and kind
// are set by hand before encoding. The 0 for a failed send looks the same as a word with no bits
// set.
uint32_t EngSendHitTest(EngConnection* conn, const EventRecord& e) {
  if (!conn) return 0;
  uint8_t rec[kEngHitTestSize] = {};
  EngRequestHeader h = EngHeaderOf(conn);
  h.recordSize = kEngHitTestSize;
  h.kind = EngKindHitTest;
  ENG_EncodeHeader(h, rec);
  ENG_PutI32(rec + 72, e.whereH);
  ENG_PutI32(rec + 76, e.whereV);
  ENG_PutU32(rec + 80, e.modifiers);
  const int32_t r = EngSend(conn, EngMsgHitTest, rec, kEngHitTestSize);
  if (r < 0) return 0;
  // The send result serves as the word unless a state reply can be read, which then takes its
  // place.
  uint32_t word = static_cast<uint32_t>(r);
  uint32_t state = 0;
  if (EngReadStateReply(conn, &state, false)) word = state;
  return word;
}

uint32_t EngCmd_HitTest(EngConnection* conn, const EventRecord& e, EngHitInfo* hit) {
  uint32_t word = EngSendHitTest(conn, e);
  // The hit record is read even when the caller passes no hit, so it does not stay behind in the
  // channel. If the read fails, the object bit is dropped, and callers can rely on that bit
  // meaning that a record was there. A null connection gives word 0 and never gets this far.
  if (word & kEngHitObject) {
    EngHitInfo info{};
    if (!EngReadHitRecord(conn, &info))
      word &= ~kEngHitObject;
    else if (hit)
      *hit = info;
  }
  return word;
}

namespace {

// The control's cursor for what the hit test answered (`word`); 0 when
// none is chosen. Without a document window the caller says so itself.
bool OnToolButton(const EngConnection* conn, uint32_t word) {
  // Tool bits count as a button just when a tool bar is shown with tools in it and no object or
  // note bit is set; an object or note under the point wins.
  return conn->toolOptions && (conn->toolsA || conn->toolsB) && (word & kEngHitToolMask) &&
         !(word & (kEngHitObject | kEngHitNote));
}

// Checks go from what lies under the pointer to the active tool, so an object shows the arrow even
// while panning. A note shows the delete cursor just with the delete tool, which elsewhere shows
// the arrow.
uint32_t CursorForHit(EngConnection* conn, uint32_t word, uint32_t modifiers) {
  if (OnToolButton(conn, word)) return kEngCursorArrow;
  if (word & kEngHitObject) return kEngCursorArrow;
  if (word & kEngHitNote)
    return Tool(conn) == kToolDeleteAnnotation ? kEngCursorDeleteNote : kEngCursorArrow;
  if (!conn->toolsA) return 0;
  // Shift swaps the two zoom cursors: with the zoom-in tool, holding it shows zoom out, and the
  // other way round.
  const bool shift = modifiers & EVT_MOD_SHIFT;
  switch (Tool(conn)) {
    case kToolPan: return kEngCursorPan;
    case kToolZoomIn: return shift ? kEngCursorZoomOut : kEngCursorZoomIn;
    case kToolZoomOut: return shift ? kEngCursorZoomIn : kEngCursorZoomOut;
    case kToolAddAnnotation: return kEngCursorAddNote;
    case kToolDeleteAnnotation: return kEngCursorArrow;
    case kToolDrawElement:
    case kToolCircle:
    case kToolRectangle:
    case kToolLine: return kEngCursorDraw;
    default: return 0;
  }
}

}  // namespace

// Hides the tip unless the pointer is on an object or a note; there the tip stays as it is, and
// showing one is left to EngCmd_ShowObjectTip. The hit-test word is returned even without a
// document window.
uint32_t EngCmd_Hover(EngConnection* conn, const EventRecord& e, EngHitInfo* hit, bool setCursor,
                      uint32_t* cursorOut) {
  if (!conn) return 0;
  const uint32_t word = EngCmd_HitTest(conn, e, hit);
  uint32_t cursor = 0;
  if (!conn->docWindow) {
    EngCmd_HideTip(conn);
    cursor = kEngCursorNoDocument;
  } else {
    cursor = CursorForHit(conn, word, e.modifiers);
    if (OnToolButton(conn, word)) {
      // A button's tip shows even with object tips off.
      EngCmd_HideTip(conn);
      EngShowToolBarTip(conn, word, {e.whereH, e.whereV});
    } else if (!(word & (kEngHitObject | kEngHitNote))) {
      EngCmd_HideTip(conn);
    }
  }
  // A cursor of 0 means no choice was made, so the current cursor stays.
  if (setCursor && cursor) PW_SetCursor(cursor);
  if (cursorOut) *cursorOut = cursor;
  return word;
}

bool EngCmd_Click(EngConnection* conn, const EventRecord& e, EngHitInfo* hit, uint32_t* result,
                  std::u16string* link) {
  return conn && Click(conn, e, hit, result, link);
}

bool EngCmd_MouseUp(EngConnection* conn, const EventRecord& e, int32_t* result) {
  if (!conn) return false;
  const int32_t r = SendInput(conn, EngMsgMouseUp, e, e.modifiers);
  if (result) *result = r;
  return r != 0;
}

bool EngCmd_MouseWheel(EngConnection* conn, const EventRecord& e, int32_t* result) {
  if (!conn) return false;
  const int32_t r = SendInput(conn, EngMsgMouseWheel, e, static_cast<uint32_t>(e.wheel));
  if (result) *result = r;
  return r != 0;
}

bool EngCmd_GetNote(EngConnection* conn, const EventRecord& e, int32_t* result) {
  if (!conn) return false;
  const int32_t r = SendInput(conn, EngMsgGetNote, e, e.modifiers);
  if (result) *result = r;
  // The reply head is 612 bytes: the title at 72 takes 256 units of 2 bytes and so ends at 584,
  // where the four rectangle values begin. They run to 600, which holds the number handed to
  // EngShowNote.
  uint8_t head[612];
  std::u16string text;
  if (r >= 0 && EngReadNoteReply(conn, head, &text)) {
    char16_t title[256];
    ENG_GetText(head + 72, 256, title);
    const Rect rect{ENG_GetI32(head + 584), ENG_GetI32(head + 588), ENG_GetI32(head + 592),
                    ENG_GetI32(head + 596)};
    EngShowNote(conn, ENG_GetI32(head + 600), rect, text.c_str(), title);
  }
  return true;
}

bool EngCmd_HandleInput(EngConnection* conn, const EventRecord& e, EngHitInfo* hit,
                        uint32_t* result, std::u16string* link, uint32_t* cursor) {
  if (cursor) *cursor = 0;
  if (!conn) return false;
  int32_t r = 0;
  switch (e.what) {
    case EVT_MOUSE_DOWN: return Click(conn, e, hit, result, link);
    case EVT_RIGHT_MOUSE_DOWN: {
      // The record goes to a local first, because infoFlags is needed below even if the caller
      // passes no hit.
      EngHitInfo info{};
      const uint32_t word = EngCmd_HitTest(conn, e, &info);
      if (result) *result = word;
      if (hit && (word & kEngHitObject)) *hit = info;
      const int32_t behavior = conn->prefs.objectBehavior;
      // Preference 0 accepts any object, as 2 does; 1 needs the lowest flag bit. With preference 1
      // and infoFlags 2 the answer is false, although *hit and *result are already filled in.
      return (word & kEngHitObject) &&
             (behavior == 0 || behavior == kBehaviorAll ||
              (behavior == kBehaviorFlagged && (info.infoFlags & 1)));
    }
    case EVT_MOUSE_MOVED: {
      EngCmd_DrawMagnifier(conn);
      const uint32_t word = EngCmd_Hover(conn, e, hit, true, cursor);
      if (result) *result = word;
      return word == kEngHitObject;
    }
    case EVT_MOUSE_UP: {
      const bool ok = EngCmd_MouseUp(conn, e, &r);
      if (result) *result = static_cast<uint32_t>(r);
      return ok;
    }
    case EVT_WHEEL: {
      const bool ok = EngCmd_MouseWheel(conn, e, &r);
      if (result) *result = static_cast<uint32_t>(r);
      return ok;
    }
    case EVT_DOUBLE_CLICK: {
      if (link) link->clear();
      const bool ok = EngCmd_GetNote(conn, e, &r);
      if (result) *result = static_cast<uint32_t>(r);
      return ok;
    }
    case kEngHoverTest: {
      const uint32_t word = EngCmd_HitTest(conn, e, hit);
      if (result) *result = word;
      return word & kEngHitObject;
    }
    default: return false;
  }
}

// The cases are tested in order: object, tool word, zero, then the rest. The object value
// 0x10000000 lies outside 0x1FFFFFF, so the two masks cannot be confused. When no hit record can
// be read, *link and *hitOut keep their old contents.
bool EngCmd_ReadHit(EngConnection* conn, uint32_t value, EngHitInfo* hitOut,
                    std::u16string* link, bool follow) {
  if (!conn) return false;
  if (value == kEngHitObject) {
    EngHitInfo hit{};
    if (!EngReadNotifiedHitRecord(conn, &hit)) return false;
    if (link) link->clear();
    if (hitOut) *hitOut = hit;
    if (follow) {
      // The notification brings no point, so the pointer's place is used, turned into client
      // coordinates like the point of a click, since FollowLinks opens its menu there.
      Point at = PIN_GetPointer();
      if (PW_IsWindow(conn->controlWindow)) PW_ScreenToClient(conn->controlWindow, &at);
      FollowLinks(conn, hit, at, link);
    }
    return true;
  }
  if (follow && (value & 0x1FFFFFF)) {
    uint32_t word = 0;
    // If no state reply can be read, the notified value itself supplies the tool bits.
    if (EngReadStateReply(conn, &word, true)) value = word;
    conn->activeTool = value & 0x1FFFFFF;
    return false;
  }
  if (value == 0) return false;
  uint8_t reply[72];
  return EngReadShortReply(conn, reply);
}

void EngCmd_ShowObjectTip(EngConnection* conn, const char16_t* object, Point at) {
  // Bit 0x10 of the mode does not turn tips on by itself: mode 0x10 shows nothing, while 0x11 asks
  // for the tip with mode 1.
  if (!conn || !(conn->ui.tip.mode & ~0x10) || !object || !*object) return;
  EngCmd_HideTip(conn);
  std::u16string text;
  EngCmd_GetObjectTip(conn, object, conn->ui.tip.mode & ~0x10, &text);
  EngTipState& tip = conn->ui.tip;
  const size_t n = std::min(text.size(), std::size(tip.tipText) - 1);
  std::memcpy(tip.tipText, text.data(), n * sizeof(char16_t));
  tip.tipText[n] = 0;
  EngShowTip(conn, at.x, at.y);
}

bool EngCmd_SetHighlight(EngConnection* conn, const char16_t* text, EngColor color) {
  if (!conn || !text) return false;
  // The command may stand anywhere in the text. On this path the colour is not used, and any link
  // result from 0 up counts as success.
  if (std::u16string(text).find(u"*,clearHighlight") != std::u16string::npos)
    return EngCmd_OpenLink(conn, text) >= 0;
  return EngCmd_HighlightObject(conn, text, 18, color);
}

uint32_t EngCmd_CursorAt(EngConnection* conn, const EventRecord& e) {
  if (!conn) return 0;
  if (!conn->docWindow) return kEngCursorNoDocument;
  // Passing null for the hit still lets EngCmd_HitTest read the record, so this query leaves the
  // channel as a hover does.
  return CursorForHit(conn, EngCmd_HitTest(conn, e, nullptr), e.modifiers);
}
