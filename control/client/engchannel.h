// engchannel.h: the control's primitives on the engine channel.
//
// A request goes to the engine over the channel socket and blocks for its
// result. The reply a request leaves comes back with that result, so a
// control reads its own reply even when other controls' requests have since
// replaced the one in the shared channel memory; readers take that copy and
// consume it. The shared memory still carries the busy word, the hit record
// and the string lists a control stores for the engine, all touched under
// the channel mutex only.
//
// Every reader checks the reply's size and its counts and lengths against
// the bytes that came; a reply that does not add up is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/client/engconnection.h"

// Sends one request and returns its result: 1 without sending when there
// is no engine; the engine's result otherwise; kErrEndOfData when the engine went
// away (the connection then counts as broken). While the engine is busy
// with another control's long request (an import, a first draw) it answers
// at once with kChannelBusyResult (ossharedmem.h) and does nothing. Paints
// and pointer moves take that answer as it is (the next paint or move asks
// again, and the control's window must not freeze meanwhile); a click, a
// button's release and a wheel notch are asked again for two seconds at
// most (a person's act, stale after that); every other
// request is a host's call that would fail spuriously, and is sent again
// after a growing pause (EngBusyRetry) until it is served or the
// connection's busyWaitMs has passed.
int32_t EngSend(EngConnection* conn, uint32_t code, const void* record, uint32_t size);

// Whether EngSend asks again after a busy answer to this request code.
bool EngWaitsOutBusy(uint32_t code);

// The pauses between tries of a request the engine answered busy: 2 ms,
// doubling up to 100 ms, until `limitMs` have passed since the first.
class EngBusyRetry {
 public:
  explicit EngBusyRetry(int32_t limitMs);
  // Sleeps before the next try; false (no sleep) once the time is up.
  bool Wait();

 private:
  int64_t deadlineMs_;
  int32_t pauseMs_ = 2;
};

// Consumes a reply left pending in the channel memory before a send. The
// busy word is not waited out: it tells of a long operation of any control
// of the engine, and the engine answers a request meanwhile at once (busy)
// instead of holding it, so waiting would only hold this control for as
// long as another one's import runs.
void EngWaitWhileBusy(EngConnection* conn);

// Progress of this control's long requests: called while EngSend waits,
// with the thousandths done (-1: unknown); false gives the request up.
using EngProgressProc = bool (*)(void* context, int32_t permille);
void EngSetProgressProc(EngConnection* conn, EngProgressProc proc, void* context);
// Gives up the request this control waits for (from another thread, or a
// signal's handler thread); its EngSend then returns the engine's failure
// (kErrCancelled for a cancelled open). False without a connection.
bool EngCancelRequest(EngConnection* conn);

// Takes the reply of the last request: copies min(length, capacity) bytes
// and returns its length (0: none). A reply is taken once.
int32_t EngReadReply(EngConnection* conn, void* dst, size_t capacity);

// Typed readers of the last request's reply; each fails when no reply of
// that form came.
bool EngReadShortReply(EngConnection* conn, uint8_t* dst72);
// A status header: *result = word 32; with takeTools also the current tool
// words at 56 and 60.
bool EngReadStateReply(EngConnection* conn, uint32_t* result, bool takeTools);
// A reply block of kind 0x1002. With `block` (the request sent), its method
// code must match and its control window be 0 or this control's; the reply
// then replaces the block. Keeps the document window (word 28) and the
// cached values of methods 2, 3 and 5.
bool EngReadMethodReply(EngConnection* conn, uint8_t* block);
bool EngReadPathReply(EngConnection* conn, std::u16string* path);
// Plain text of at most `count` units.
bool EngReadTextReply(EngConnection* conn, std::u16string* text, size_t count);
// A string list of exactly `size` bytes (the result of a list method);
// appends its strings. Returns the count, 0 on any mismatch.
int32_t EngReadStringList(EngConnection* conn, std::vector<std::u16string>* out, int32_t size);
// A note answer (request 0xF00C): the 612-byte head when asked for, and the
// note text (the bytes after offset 604, ended with a NUL even when the
// engine sent an odd byte count).
bool EngReadNoteReply(EngConnection* conn, uint8_t* head612, std::u16string* text);
// A preferences record for this control.
bool EngReadPrefsReply(EngConnection* conn, EngPrefsRecord* out);

// Reads and consumes the hit record: the one the last request left, which
// came back with its result (another control's request may have replaced
// the one in the memory since), else the one at byte 8192 under the mutex
// (a record written for a notification). True when its marker was there
// (info filled unless the record's size is 0).
bool EngReadHitRecord(EngConnection* conn, EngHitInfo* info);
// The same for a notification naming an object: the record that came with
// the last such notification, else the one at byte 8192.
bool EngReadNotifiedHitRecord(EngConnection* conn, EngHitInfo* info);

// The wire form of a string list (its strings to their first NUL): false
// when it cannot be encoded or is larger than the channel memory holds.
bool EngEncodeStringList(const std::vector<std::u16string>& strings, std::vector<uint8_t>* out);

// Stores a string list for methods 131 and 152: its size at byte 4 and the
// list from byte 8, under the mutex. False when it does not fit (nothing is
// stored) or without channel memory. *size (when given) gets the list's
// byte size, which the method that reads it carries.
bool EngWriteStringList(EngConnection* conn, const std::vector<std::u16string>& strings,
                        uint32_t* size = nullptr);

// Record builders from the connection's state: the header record (the
// defaults without a connection), the header in its 72 bytes.
EngRequestHeader EngHeaderOf(const EngConnection* conn);
void EngFillHeader(const EngConnection* conn, uint8_t* out72);
// A method block of 16,460 bytes (zeroed) with its header and code.
void EngFillMethodBlock(const EngConnection* conn, int32_t code, uint8_t* block);

// Sends method `code` with texts for fields A, B, C and R (null: empty)
// and returns the send result.
int32_t EngCallMethod(EngConnection* conn, int32_t code, uint8_t* block,
                      const char16_t* a = nullptr, const char16_t* b = nullptr,
                      const char16_t* c = nullptr, const char16_t* r = nullptr);
