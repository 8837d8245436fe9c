// engchannel.cpp: sending requests and reading replies on the control's side.
#include "control/client/engchannel.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/channel/pchannel.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

// The last request's reply as it came with the result; null when taken.
const uint8_t* Reply(EngConnection* conn, uint32_t* length) {
  *length = 0;
  // EngSend clears replyTaken before each try and the first reader sets it here, so a second read
  // of the same reply gets null and a length of 0.
  if (!conn || !conn->client || conn->replyTaken) return nullptr;
  const uint8_t* data = nullptr;
  *length = PCH_ClientReply(conn->client, &data);
  // Set before the reader has judged the bytes: a reply refused for its size or kind is spent too,
  // and cannot be tried again with another reader.
  conn->replyTaken = true;
  return *length ? data : nullptr;
}

}  // namespace

namespace {

// Uses the monotonic clock, so setting the system's time neither stretches nor cuts a retry's
// deadline.
int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// A zero or negative limit puts the deadline at the present moment, so the first Wait returns
// false and the request goes out once.
EngBusyRetry::EngBusyRetry(int32_t limitMs) : deadlineMs_(NowMs() + (limitMs > 0 ? limitMs : 0)) {}

bool EngBusyRetry::Wait() {
  // The deadline was fixed at construction, so the time the tries themselves take counts against
  // the limit as well as the pauses.
  const int64_t left = deadlineMs_ - NowMs();
  if (left <= 0) return false;
  // The last pause is cut to the time left: with 64 ms due and 50 ms left it sleeps 50 ms, which
  // still allows one last try.
  const int32_t pause = static_cast<int32_t>(std::min<int64_t>(pauseMs_, left));
  PCH_WaitScope waiting;
  usleep(static_cast<useconds_t>(pause) * 1000);
  // The pauses run 2, 4, 8, 16, 32, 64, then 100 ms from there on, since 128 is capped.
  pauseMs_ = std::min(pauseMs_ * 2, 100);
  return true;
}

bool EngWaitsOutBusy(uint32_t code) { return ENG_AskedAgainWhenBusy(code); }

namespace {

// A click, a button's release and a wheel notch are the person's acts, not
// a picture the next paint asks for again: taken as lost at a busy answer,
// a click on a link does nothing when another control's short open happens
// to hold the engine (a page opening a drawing in its frame as the person
// clicks in the other). They are asked again for a short while; past it the
// act is stale and the window must not freeze for it.
constexpr int32_t kPersonsActWaitMs = 2000;

// Returns how long EngSend may repeat a request of this code; 0 means a single try. The switch is
// reached only by codes that EngWaitsOutBusy refuses.
int32_t BusyWaitMsOf(const EngConnection* conn, uint32_t code) {
  if (EngWaitsOutBusy(code)) return conn->busyWaitMs;
  switch (code) {
    case EngMsgClick:
    case EngMsgMouseUp:
    case EngMsgMouseWheel:
      // The shorter limit wins: a busyWaitMs of 30000 gives a click 2000 ms, one of 500 gives it
      // 500.
      return std::min(conn->busyWaitMs, kPersonsActWaitMs);
    default:
      return 0;
  }
}

}  // namespace

int32_t EngSend(EngConnection* conn, uint32_t code, const void* record, uint32_t size) {
  if (!conn || !conn->client || PCH_ClientFd(conn->client) < 0) return 1;
  // Done once before the first try, not between tries.
  EngWaitWhileBusy(conn);
  EngBusyRetry retry(BusyWaitMsOf(conn, code));
  for (;;) {
    int32_t result = 0;
    // Cleared for each try, so that the readers afterwards take the reply and the hit record of
    // the try that ended the loop, not those of an earlier request.
    conn->replyTaken = false;
    conn->hitTaken = false;
    // This tests the exchange itself; a failure the engine reports for the request arrives in
    // result and is returned below.
    if (PCH_SendRequest(conn->client, code, record, size, &result, -1) != kNoErr) {
      conn->connected = 0;
      return kErrEndOfData;
    }
    // A busy result is also returned as it is once the time is up, so callers can still see
    // kChannelBusyResult. Wait is not reached, and nothing sleeps, for any other result.
    if (result != kChannelBusyResult || !retry.Wait()) return result;
  }
}

void EngWaitWhileBusy(EngConnection* conn) {
  if (!conn || !conn->channel) return;
  // Takes a stale reply; the busy word itself stays where the engine put it.
  uint8_t word[4] = {};
  // The bytes and the length are dropped; the call is made for its effect of taking the reply.
  int32_t length = 0;
  OS_TakeSharedMemoryReply(word, 4, &length);
}

// Without a client the procedure is dropped, not remembered, so it has to be set after the
// connection has its client.
void EngSetProgressProc(EngConnection* conn, EngProgressProc proc, void* context) {
  if (conn && conn->client) PCH_ClientSetProgressProc(conn->client, proc, context);
}

bool EngCancelRequest(EngConnection* conn) {
  return conn && conn->client && PCH_ClientCancel(conn->client);
}

// Returns the reply's full length even when the copy was cut: a 100-byte reply read into 72 bytes
// copies 72 and returns 100. A null dst or zero capacity still uses the reply up.
int32_t EngReadReply(EngConnection* conn, void* dst, size_t capacity) {
  uint32_t length = 0;
  const uint8_t* data = Reply(conn, &length);
  if (data && dst && capacity) std::memcpy(dst, data, length < capacity ? length : capacity);
  return static_cast<int32_t>(length);
}

// A longer reply passes too, and its first bytes are taken; the caller has to check the kind. On
// failure dst72 is left alone.
bool EngReadShortReply(EngConnection* conn, uint8_t* dst72) {
  uint8_t buf[kEngHeaderSize] = {};
  int32_t n = EngReadReply(conn, buf, sizeof(buf));
  if (n < static_cast<int32_t>(kEngHeaderSize)) return false;
  if (dst72) std::memcpy(dst72, buf, kEngHeaderSize);
  return true;
}

bool EngReadStateReply(EngConnection* conn, uint32_t* result, bool takeTools) {
  uint8_t bytes[kEngHeaderSize];
  if (!EngReadShortReply(conn, bytes)) return false;
  EngRequestHeader h;
  ENG_DecodeHeader(bytes, &h);
  // The short reader accepts the start of a longer record, such as a method block, so the kind
  // word is what proves this is a status header.
  if (h.kind != EngKindHeader) return false;
  if (result) *result = h.stateWord;
  if (takeTools) {
    conn->currentA = h.shownToolsA;
    conn->currentB = h.shownToolsB;
  }
  return true;
}

// Checks size, kind, code and window before it writes anything, so a refused reply leaves both the
// block and the connection's cached values as they were.
bool EngReadMethodReply(EngConnection* conn, uint8_t* block) {
  uint32_t length = 0;
  const uint8_t* r = Reply(conn, &length);
  if (!r || length != kEngMethodBlockSize) return false;
  EngRequestHeader h;
  ENG_DecodeHeader(r, &h);
  if (h.kind != EngKindMethod) return false;
  const int32_t code = ENG_GetI32(r + kEngMethodCode);
  if (block) {
    if (code != ENG_GetI32(block + kEngMethodCode) ||
        (h.controlWindow != 0 && h.controlWindow != conn->controlWindow))
      return false;
    std::memcpy(block, r, kEngMethodBlockSize);
  }
  // Taken from every accepted reply, with or without a block; EngHeaderOf sends it back in the
  // next request's header.
  conn->docWindow = h.docWindow;
  switch (code) {
    case EngMethodOpenLink:
      conn->currentA = h.shownToolsA;
      conn->currentB = h.shownToolsB;
      conn->activeTool = h.stateWord;
      break;
    case EngMethodGetViewOffset:
      conn->viewX = ENG_GetF32(r + kEngFieldR);
      conn->viewY = ENG_GetF32(r + kEngFieldR + 4);
      conn->viewScale = ENG_GetF32(r + kEngFieldR + 8);
      break;
    case EngMethodGetExtent:
      conn->drawingWidth = ENG_GetF32(r + kEngFieldR);
      conn->drawingHeight = ENG_GetF32(r + kEngFieldR + 4);
      break;
    default:
      break;
  }
  return true;
}

bool EngReadPathReply(EngConnection* conn, std::u16string* path) {
  uint32_t length = 0;
  const uint8_t* r = Reply(conn, &length);
  // The exact size is required because ENG_GetText is told to read the full count of units from r.
  if (!r || length != kEngPathReplySize) return false;
  char16_t text[kEngPathReplySize / 2];
  ENG_GetText(r, kEngPathReplySize / 2, text);
  if (path) *path = text;
  return true;
}

bool EngReadTextReply(EngConnection* conn, std::u16string* text, size_t count) {
  // Cleared first, so a failed read leaves an empty text and not the caller's old one.
  if (text) text->clear();
  uint32_t length = 0;
  const uint8_t* r = Reply(conn, &length);
  // Text that is too long is refused, not cut: with a count of 4, 8 bytes pass and 10 fail. An
  // empty reply counts as none and fails as well.
  if (!r || length % 2 || length / 2 > count) return false;
  if (text)
    for (uint32_t i = 0; i < length / 2; ++i) text->push_back(ENG_GetU16(r + 2 * i));
  return true;
}

int32_t EngReadStringList(EngConnection* conn, std::vector<std::u16string>* out, int32_t size) {
  uint32_t length = 0;
  const uint8_t* r = Reply(conn, &length);
  if (!r || size <= 0 || length != static_cast<uint32_t>(size)) return 0;
  // This check has to come first: the loop below trusts the count and the string lengths and tests
  // no bounds itself.
  int32_t count = ENG_CheckStringList(r, length);
  if (count <= 0) return 0;
  // The strings start after a 4-byte word. Each is a 4-byte length in units and then its units, so
  // a first string "ab" takes 8 bytes and the next one starts at 12.
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t len = ENG_GetU32(r + at);
    std::u16string s(len, u'\0');
    for (uint32_t k = 0; k < len; ++k) s[k] = ENG_GetU16(r + at + 4 + 2 * k);
    if (out) out->push_back(std::move(s));
    at += 4 + 2 * static_cast<size_t>(len);
  }
  return count;
}

bool EngReadNoteReply(EngConnection* conn, uint8_t* head612, std::u16string* text) {
  uint32_t length = 0;
  const uint8_t* r = Reply(conn, &length);
  if (!r || length < 605 || ENG_GetU32(r + kEngHdrKind) != EngKindNote) return false;
  if (head612) {
    // Zeroed first because a reply may be shorter than the head: one of 605 bytes leaves the last
    // seven bytes zero.
    std::memset(head612, 0, 612);
    std::memcpy(head612, r, length < 612 ? length : 612);
  }
  if (text) {
    text->clear();
    // Needs two whole bytes per unit, so an odd last byte is ignored: a 607-byte reply gives the
    // unit at 604 and stops at 606.
    for (uint32_t at = kEngNoteHeadSize; at + 1 < length; at += 2) {
      char16_t c = ENG_GetU16(r + at);
      if (!c) break;
      text->push_back(c);
    }
  }
  return true;
}

bool EngReadPrefsReply(EngConnection* conn, EngPrefsRecord* out) {
  uint32_t length = 0;
  const uint8_t* r = Reply(conn, &length);
  // Decoded into a local record, so *out stays untouched when the decoding fails or the record
  // names another control's window.
  EngPrefsRecord p{};
  if (!ENG_DecodePrefs(r, length, &p) || p.controlWindow != conn->controlWindow) return false;
  if (out) *out = p;
  return true;
}

namespace {

// Reads the hit record: the control's own copy when it has one (count > 0),
// else the memory's. Either way the memory's record is consumed, the
// memory's only while it is still the same as the copy.
bool ReadHitRecord(EngConnection* conn, const uint8_t* own, size_t ownCount, EngHitInfo* info) {
  uint8_t* area = conn->channel + kChannelHitRecordOffset;
  if (ownCount) {
    // The copy needs no mutex; the memory's is consumed when it can be had.
    if (OS_WaitForMutex()) {
      // Clearing the marker word consumes the record. If the bytes differ, another request has
      // stored its own record there since, and that one must stay for its reader.
      if (std::memcmp(area, own, ownCount) == 0) ENG_PutU32(area, 0);
      OS_ReleaseMutex();
    }
    const bool marker = ownCount >= 4 && ENG_GetU32(own) == kEngHitMarker;
    return marker && ENG_DecodeHit(own, ownCount, info) >= 0;
  }
  // Without a copy the mutex is a must: failing to get it fails the read and leaves the record in
  // place.
  if (!OS_WaitForMutex()) return false;
  int got = ENG_DecodeHit(area, kEngHitAreaSize, info);
  bool marker = ENG_GetU32(area) == kEngHitMarker;
  // Cleared after decoding and before the mutex is released, even when the record was refused, so
  // a bad record is not read twice.
  ENG_PutU32(area, 0);
  OS_ReleaseMutex();
  return marker && got >= 0;
}

}  // namespace

bool EngReadHitRecord(EngConnection* conn, EngHitInfo* info) {
  if (!conn || !conn->channel) return false;
  const uint8_t* own = nullptr;
  const uint32_t ownCount =
      conn->client && !conn->hitTaken ? PCH_ClientSideReply(conn->client, &own) : 0;
  // Marks the copy as used; a second call for the same request then looks in the shared memory.
  if (ownCount) conn->hitTaken = true;
  return ReadHitRecord(conn, own, ownCount, info);
}

bool EngReadNotifiedHitRecord(EngConnection* conn, EngHitInfo* info) {
  if (!conn || !conn->channel) return false;
  const std::vector<uint8_t> own = std::move(conn->notifiedHit);
  // A moved-from vector has no promised content, so it is emptied explicitly; the next call then
  // falls back to the shared memory.
  conn->notifiedHit.clear();
  return ReadHitRecord(conn, own.data(), own.size(), info);
}

bool EngEncodeStringList(const std::vector<std::u16string>& strings, std::vector<uint8_t>* out) {
  if (strings.empty()) return false;
  std::u16string joined;
  for (const auto& s : strings) {
    // A string is cut at its first NUL because NUL also separates the strings here: an inner one
    // would make more strings than count says. {"ab", "c"} becomes a, b, NUL, c, NUL with a count
    // of 2.
    joined += s.substr(0, s.find(u'\0'));
    joined.push_back(0);
  }
  int32_t count = static_cast<int32_t>(strings.size());
  int64_t size = ENG_StringListSize(joined.data(), joined.size(), count);
  // The 8 bytes are the room before the list in the channel memory, where EngWriteStringList
  // starts it at byte 8.
  if (size <= 0 || 8 + size > kChannelMemorySize) return false;
  out->assign(static_cast<size_t>(size), 0);
  return ENG_EncodeStringList(out->data(), out->size(), joined.data(), joined.size(), count);
}

bool EngWriteStringList(EngConnection* conn, const std::vector<std::u16string>& strings,
                        uint32_t* sizeOut) {
  if (!conn || !conn->channel) return false;
  std::vector<uint8_t> list;
  // Encoded before the mutex is taken, so a list that does not fit changes nothing in the memory
  // and the mutex is held just for the copy.
  if (!EngEncodeStringList(strings, &list)) return false;
  const int64_t size = static_cast<int64_t>(list.size());
  if (!OS_WaitForMutex()) return false;
  ENG_PutU32(conn->channel + 4, static_cast<uint32_t>(size));
  std::memcpy(conn->channel + 8, list.data(), list.size());
  OS_ReleaseMutex();
  if (sizeOut) *sizeOut = static_cast<uint32_t>(size);
  return true;
}

// Several of these values were stored by the reply readers (docWindow, activeTool, currentA,
// currentB), so what the engine last reported goes back to it with the next request.
EngRequestHeader EngHeaderOf(const EngConnection* conn) {
  EngRequestHeader h = ENG_DefaultHeader();
  if (conn) {
    h.controlWindow = conn->controlWindow;
    h.client = conn->clientRect;
    h.docWindow = conn->docWindow;
    h.stateWord = conn->activeTool;
    h.showFlags = conn->showFlags;
    h.toolbarByte = conn->toolbarByte;
    h.linkByte = conn->linkByte;
    h.suspendDrawing = conn->propertyChangeMode;
    h.rotation = conn->rotation;
    h.allowedToolsA = conn->toolsA;
    h.allowedToolsB = conn->toolsB;
    h.shownToolsA = conn->currentA;
    h.shownToolsB = conn->currentB;
    h.toolOptions = conn->toolOptions;
    h.viewStyle = conn->viewOptions;
  }
  return h;
}

void EngFillHeader(const EngConnection* conn, uint8_t* out72) {
  ENG_EncodeHeader(EngHeaderOf(conn), out72);
}

void EngFillMethodBlock(const EngConnection* conn, int32_t code, uint8_t* block) {
  std::memset(block, 0, kEngMethodBlockSize);
  EngRequestHeader h = EngHeaderOf(conn);
  // Size and kind are set after EngHeaderOf, whose defaults do not describe a method block;
  // EngReadMethodReply checks the same two in the answer.
  h.recordSize = kEngMethodBlockSize;
  h.kind = EngKindMethod;
  ENG_EncodeHeader(h, block);
  ENG_PutI32(block + kEngMethodCode, code);
}

int32_t EngCallMethod(EngConnection* conn, int32_t code, uint8_t* block, const char16_t* a,
                      const char16_t* b, const char16_t* c, const char16_t* r) {
  // Must come before the texts, since it zeroes the whole block. The block needs room for
  // kEngMethodBlockSize bytes, and can be passed to EngReadMethodReply afterwards to match the
  // reply.
  EngFillMethodBlock(conn, code, block);
  ENG_PutText(block + kEngFieldA, kEngFieldUnits, a);
  ENG_PutText(block + kEngFieldB, kEngFieldUnits, b);
  ENG_PutText(block + kEngFieldC, kEngFieldUnits, c);
  ENG_PutText(block + kEngFieldR, kEngFieldUnits, r);
  return EngSend(conn, EngMsgMethod, block, kEngMethodBlockSize);
}
