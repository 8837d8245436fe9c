// engcmdview.cpp: the view, window and printing commands (engcmds.h).
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "control/client/engcmds.h"
#include "control/client/engmethod.h"
#include "platform/metafile/pmetaplay.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

// Commands that change the view store the new value in the shared EngConnection first, then build
// a call from it and send it. Queries run the other way: QueryView asks the engine, and the getter
// then copies the answer out of the connection's cached fields. Print requests write conn->print
// into a record at fixed byte offsets, with the values of a single request laid over the stored
// ones until the send returns. The tip is hidden through a hook, so the commands here need no
// knowledge of the control's windows.
constexpr int32_t kNotConnected = 1, kSendFailed = 2, kNothingChanged = 5;
// Passed to EngCmd_SetViewOffset in place of x, y or scale, it leaves that component as it is. The
// test is an exact float comparison, so callers must pass this very value.
constexpr float kKeep = -1e31f;
constexpr int kQueryTries = 40;

bool Connected(const EngConnection* conn) { return conn && conn->connected; }

void ResetTip(EngConnection* conn) {
  if (conn && conn->resetTip) conn->resetTip(conn->hookContext);
}

// Methods 3 and 5 are asked again until a reply comes (the engine answers
// "busy" while another control's long request runs), at most 40 times,
// yielding between tries; a failed send ends at once.
bool QueryView(EngConnection* conn, int32_t code) {
  if (!conn) return false;
  for (int i = 0; i < kQueryTries; ++i) {
    EngMethodCall m(conn, code);
    const int32_t sent = m.Send();
    // The busy result is excepted so that it leads to another try instead of counting as a failed
    // send.
    if (sent < 0 && sent != kChannelBusyResult) return false;
    if (m.Reply()) return true;
    sched_yield();
  }
  return false;
}

// One player for the whole process, not one per connection. With null set, EngCmd_CopyView still
// asks for the recording and removes it, but returns false.
EngViewCopyPlayer gPlayer = EngPlayViewCopy;

// A style takes 136 bytes: 64 two-byte characters, then four 16-bit values from offset 128. The
// footer style's offset in the settings follows from this: 1024 + 136 = 1160.
void PutStyle(const EngPrintTextStyle& s, uint8_t* out) {
  ENG_PutText(out, 64, s.face);
  ENG_PutU16(out + 128, static_cast<uint16_t>(s.size));
  ENG_PutU16(out + 130, static_cast<uint16_t>(s.style));
  ENG_PutU16(out + 132, static_cast<uint16_t>(s.alignment));
  ENG_PutU16(out + 134, static_cast<uint16_t>(s.flags));
}

// The values of one print request over the stored ones, put back after it.
class PrintOverride {
 public:
  // The argument -1 keeps the stored value; any other flag value becomes 0 or 1. The connection
  // must not be null, since it is read before the body runs.
  PrintOverride(EngConnection* conn, int32_t onlyVisible, int32_t splitPages, int32_t orientation,
                float scale)
      : conn_(conn), saved_(conn->print) {
    if (onlyVisible != -1) conn->print.onlyVisible = onlyVisible ? 1 : 0;
    if (splitPages != -1) conn->print.splitPages = splitPages ? 1 : 0;
    if (orientation != -1) conn->print.orientation = orientation;
    if (scale != -1.0f) conn->print.scale = scale;
  }
  // The whole print state goes back, so a change made to conn->print while this object lives is
  // undone too.
  ~PrintOverride() { conn_->print = saved_; }

 private:
  EngConnection* conn_;
  EngPrintState saved_;
};

}  // namespace

// Both hooks receive the same context. A null resetTip is allowed and simply turns the hiding of
// the tip off.
void EngSetWindowHooks(EngConnection* conn, EngWindowHook resetTip,
                       EngWindowHook invalidateGlobalView, void* context) {
  if (!conn) return;
  conn->resetTip = resetTip;
  conn->invalidateGlobalView = invalidateGlobalView;
  conn->hookContext = context;
}

// A client area under 8 by 8 gets the same answer as a missing connection and is not stored: a
// width of 7 returns 1 and leaves clientRect alone.
int32_t EngCmd_UpdateView(EngConnection* conn, const Rect& client) {
  if (!Connected(conn) || client.right - client.left < 8 || client.bottom - client.top < 8)
    return kNotConnected;
  const Rect old = conn->clientRect;
  if (std::memcmp(&old, &client, sizeof(Rect)) == 0) return 0;
  conn->clientRect = client;
  const bool oldEmpty = old.right <= old.left || old.bottom <= old.top;
  // The first real size, arriving before a document is open, is only remembered; there is no
  // picture to update yet.
  if (oldEmpty && conn->currentDocument.empty()) return 0;
  EngMethodCall m(conn, EngMethodUpdateView);
  return m.Send() < 0 ? kSendFailed : 0;
}

void EngCmd_ViewUpdate(EngConnection* conn) {
  if (!conn) return;
  ResetTip(conn);
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  EngSend(conn, EngMsgViewUpdate, header, kEngHeaderSize);
}

int32_t EngCmd_ShowObjects(EngConnection* conn, uint16_t flags) {
  if (!Connected(conn)) return kNotConnected;
  ResetTip(conn);
  // Repeating the current flags sends nothing and still counts as success, though the tip has been
  // hidden by then.
  if (conn->showFlags == flags) return 0;
  conn->showFlags = flags;
  EngMethodCall m(conn, EngMethodShowObjects);
  m.RInt(flags);
  return m.Send() < 0 ? kSendFailed : 0;
}

int32_t EngCmd_SetLinkFollowing(EngConnection* conn, uint8_t follow) {
  if (!Connected(conn)) return kNotConnected;
  ResetTip(conn);
  conn->linkByte = follow;
  return 0;
}

// Only stores the angle; no message is sent from here. The value is not brought into one turn, so
// 370 is read back as 370.
int32_t EngCmd_SetRotAngle(EngConnection* conn, float degrees) {
  if (!Connected(conn)) return kNotConnected;
  ResetTip(conn);
  conn->rotation = degrees;
  return 0;
}

int32_t EngCmd_GetRotAngle(EngConnection* conn, float* degrees) {
  if (!Connected(conn)) return kNotConnected;
  if (degrees) *degrees = conn->rotation;
  return 0;
}

uint32_t EngCmd_GetActiveTool(EngConnection* conn) { return conn ? conn->activeTool : 0; }

// With 10, 20 and 2 cached, a call with kKeep, 20 and 3 changes only the scale and sends 10, 20,
// 3. If no component differs, nothing is sent and the result is 5.
int32_t EngCmd_SetViewOffset(EngConnection* conn, float x, float y, float scale) {
  if (!Connected(conn)) return kNotConnected;
  ResetTip(conn);
  bool changed = false;
  for (auto [value, cached] : {std::pair{x, &conn->viewX}, std::pair{y, &conn->viewY},
                               std::pair{scale, &conn->viewScale}}) {
    if (value == kKeep || value == *cached) continue;
    *cached = value;
    changed = true;
  }
  if (!changed) return kNothingChanged;
  EngMethodCall m(conn, EngMethodSetViewOffset);
  // The three values travel together, unchanged ones included, so they are taken from the cache
  // and not from the arguments, which may hold kKeep.
  m.RF32(conn->viewX, 0).RF32(conn->viewY, 1).RF32(conn->viewScale, 2);
  return m.Send() < 0 ? kSendFailed : 0;
}

// On failure the outputs are left untouched. Each of them may be null, which EngCmd_ReloadPicture
// uses to run the query without wanting the values.
int32_t EngCmd_GetViewOffset(EngConnection* conn, float* x, float* y, float* scale) {
  if (conn) ResetTip(conn);
  if (!QueryView(conn, EngMethodGetViewOffset)) return 1;
  if (x) *x = conn->viewX;
  if (y) *y = conn->viewY;
  if (scale) *scale = conn->viewScale;
  return 0;
}

double EngCmd_GetViewSize(EngConnection* conn) {
  float scale = 0;
  if (EngCmd_GetViewOffset(conn, nullptr, nullptr, &scale) != 0) return 0;
  // The scale as a percentage, where 2.8346457 is 100: a scale of 5.6692914 gives 200. A failed
  // query gives 0.
  return scale / 2.8346457 * 100.0;
}

int32_t EngCmd_GetExtent(EngConnection* conn, float* width, float* height) {
  if (conn) ResetTip(conn);
  if (!QueryView(conn, EngMethodGetExtent)) return 1;
  if (width) *width = conn->drawingWidth;
  if (height) *height = conn->drawingHeight;
  return 0;
}

int32_t EngCmd_SetZoomRange(EngConnection* conn, float minimum, float maximum) {
  if (!Connected(conn)) return kNotConnected;
  EngMethodCall m(conn, EngMethodSetZoomRange);
  m.RF32(minimum, 0).RF32(maximum, 1);
  return m.Send() < 0 ? kSendFailed : 0;
}

// The text is both input and output. Without a connection the result is true and the text stays as
// typed.
bool EngCmd_CmdLine(EngConnection* conn, std::u16string* text) {
  if (!text || text->empty()) return false;
  if (!conn) return true;
  EngMethodCall m(conn, EngMethodCmdLine);
  m.R(text->c_str());
  const int32_t sent = m.Send();
  // Only -1 is a failure here. Other nonzero results keep the caller's text, but the view is still
  // refreshed and the command counts as done.
  if (sent == -1) return false;
  if (sent == 0 && m.Reply()) *text = m.Text(kEngFieldR);
  EngCmd_RefreshView(conn);
  return true;
}

void EngSetViewCopyPlayer(EngViewCopyPlayer player) { gPlayer = player; }

bool EngPlayViewCopy(void* target, const char* svgPath, const Rect& rect) {
  return target && PMF_PlayMetafile(static_cast<PG_DC*>(target), svgPath, &rect) == kNoErr;
}

bool EngCmd_CopyView(EngConnection* conn, void* target, const Rect& rect) {
  if (!conn) return false;
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  // No path is read after a send that returned 0, since no recording was announced.
  if (EngSend(conn, EngMsgCopyView, header, kEngHeaderSize) == 0) return false;
  std::u16string path;
  if (!EngReadPathReply(conn, &path) || path.empty()) return false;
  std::string narrow;
  for (char16_t c : path) {
    if (c == 0 || c > 0x7F) return false;  // the engine names its temporary files in ASCII
    narrow.push_back(static_cast<char>(c));
  }
  // The outcome is kept instead of returned at once, so that the recording is removed even when
  // playing it failed.
  const bool played = gPlayer && gPlayer(target, narrow.c_str(), rect);
  // The recording is the engine's temporary file, made for this request:
  // it goes once played. Only a regular file of ours is removed.
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is not taken for the regular file it points
  // to and stays in place.
  if (lstat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid())
    unlink(narrow.c_str());
  return played;
}

void EngFillPrintSettings(const EngConnection* conn, uint8_t* out) {
  // Clearing first gives a null connection an all-zero block. The buffer must hold
  // kEngPrintSettingsSize bytes.
  std::memset(out, 0, kEngPrintSettingsSize);
  if (!conn) return;
  const EngPrintState& p = conn->print;
  ENG_PutText(out, 256, p.headerText);
  ENG_PutText(out + 512, 256, p.footerText);
  PutStyle(p.headerStyle, out + 1024);
  PutStyle(p.footerStyle, out + 1160);
  ENG_PutF32(out + 1296, p.topMargin);
  ENG_PutF32(out + 1300, p.bottomMargin);
  ENG_PutF32(out + 1304, p.topGap);
  ENG_PutF32(out + 1308, p.bottomGap);
  ENG_PutF32(out + 1312, p.scale);
  ENG_PutU32(out + 1316, p.onlyVisible);
  ENG_PutU32(out + 1320, p.splitPages);
  ENG_PutI32(out + 1324, p.orientation);
}

void EngFillPrintRecord(const EngConnection* conn, uint8_t* out) {
  std::memset(out, 0, kEngPrintSize);
  EngRequestHeader h = EngHeaderOf(conn);
  // EngHeaderOf gives the connection's general header; size and kind must be set before encoding
  // for the record to describe itself as a print request.
  h.recordSize = kEngPrintSize;
  h.kind = EngKindPrint;
  ENG_EncodeHeader(h, out);
  EngFillPrintSettings(conn, out + kEngHeaderSize);
}

void EngFillInputRecord(const EngConnection* conn, uint8_t* out) {
  std::memset(out, 0, kEngInputSize);
  EngRequestHeader h = EngHeaderOf(conn);
  h.recordSize = kEngInputSize;
  h.kind = EngKindInput;
  ENG_EncodeHeader(h, out);
  // The settings start at the fixed offset 84 here, while the print record puts them directly
  // after its header.
  EngFillPrintSettings(conn, out + 84);
}

// Follows the same -1 rule as PrintOverride, but the values stay for later print requests.
void EngCmd_ConfigPrinting(EngConnection* conn, int32_t onlyVisible, int32_t splitPages,
                           int32_t orientation, float scale) {
  if (!conn) return;
  if (onlyVisible != -1) conn->print.onlyVisible = onlyVisible ? 1 : 0;
  if (splitPages != -1) conn->print.splitPages = splitPages ? 1 : 0;
  if (orientation != -1) conn->print.orientation = orientation;
  if (scale != -1.0f) conn->print.scale = scale;
}

void EngCmd_SetPrintStrings(EngConnection* conn, const char16_t* header, const char16_t* footer) {
  if (!conn) return;
  // Each pair holds a pointer to the array inside conn->print, so writing through field changes
  // the connection and not a copy.
  for (auto [text, field] : {std::pair{header, conn->print.headerText},
                             std::pair{footer, conn->print.footerText}}) {
    size_t n = 0;
    while (text && n < 255 && text[n]) ++n;
    // Null text copies nothing and leaves an empty string. A text of 300 characters keeps its
    // first 255, leaving room for the terminator.
    std::memcpy(field, text ? text : u"", n * sizeof(char16_t));
    field[n] = 0;
  }
}

void EngCmd_SetPrintStringStyle(EngConnection* conn, uint32_t target, const char16_t* face,
                                int16_t size, int16_t style, int16_t alignment, float topMargin,
                                float bottomMargin, float topGap, float bottomGap) {
  if (!conn) return;
  for (auto [bit, s] : {std::pair{1u, &conn->print.headerStyle},
                        std::pair{2u, &conn->print.footerStyle}}) {
    // Bit 1 selects the header and bit 2 the footer, so a target of 3 styles both.
    if (!(target & bit)) continue;
    size_t n = 0;
    while (face && n < 63 && face[n]) ++n;
    std::memcpy(s->face, face ? face : u"", n * sizeof(char16_t));
    s->face[n] = 0;
    s->size = size;
    s->style = style;
    s->alignment = alignment;
    // Without bit 0x100 in the target, the flags stored earlier remain.
    if (target & 0x100) s->flags = 0x100;
  }
  // Margins and gaps apply whatever the target selects. Zero or a negative number means keep, so
  // this call cannot set one to zero.
  if (topMargin > 0) conn->print.topMargin = topMargin;
  if (bottomMargin > 0) conn->print.bottomMargin = bottomMargin;
  if (topGap > 0) conn->print.topGap = topGap;
  if (bottomGap > 0) conn->print.bottomGap = bottomGap;
}

uint8_t EngCmd_DoPrint(EngConnection* conn, int32_t onlyVisible, int32_t splitPages,
                       int32_t orientation, float scale) {
  if (!conn) return 0;
  // Must stand before the record is filled, and lives until the send has returned.
  PrintOverride once(conn, onlyVisible, splitPages, orientation, scale);
  uint8_t record[kEngPrintSize];
  EngFillPrintRecord(conn, record);
  // Only the low eight bits of the result survive: -1 comes back as 255.
  return static_cast<uint8_t>(EngSend(conn, EngMsgPrint, record, kEngPrintSize));
}

void EngCmd_PopupMenu(EngConnection* conn) {
  if (!conn) return;
  // The menu starts from fixed choices, while the stored texts, styles and margins go along
  // unchanged.
  PrintOverride once(conn, 1, 0, 2, 100.0f);
  uint8_t record[kEngPrintSize];
  EngFillPrintRecord(conn, record);
  EngSend(conn, EngMsgPrintMenu, record, kEngPrintSize);
}

int32_t EngCmd_ReloadPicture(EngConnection* conn) {
  if (!Connected(conn) || conn->currentDocument.empty()) return kNotConnected;
  EngMethodCall m(conn, EngMethodOpenLink);
  // The tool-bar byte 0 keeps the view where the user left it.
  m.Data()[38] = 0;
  m.A(conn->currentDocument.c_str()).R(conn->currentDocument.c_str());
  if (m.Send() < 0 || !m.Reply()) return kSendFailed;
  // These two calls are made for the cached view and extent alone; if they fail, the reload still
  // counts as done.
  EngCmd_GetViewOffset(conn, nullptr, nullptr, nullptr);
  EngCmd_GetExtent(conn, nullptr, nullptr);
  return 0;
}
