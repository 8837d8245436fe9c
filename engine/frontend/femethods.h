// femethods.h: the method dispatcher of request 0xF002 and the reply forms.
//
// A method block (16,460 bytes, osengwire.h) carries one call of the
// control's method interface: a code from 1 to 171 and the text fields A, B,
// C and R. The dispatcher runs the code's handler on a private copy of the
// block whose text fields are NUL-terminated inside their bounds. Handlers
// answer 10 (done, the reply written), -1 (nothing done), 1 (success
// without a reply block) or, for lists, the byte size of the string list
// written. A code whose handler is not installed answers -1 and writes
// nothing, exactly as an unassigned code does.
//
// Reply forms: the reply block (the method block with kind 0x1002), the
// status header (72 bytes, kind 0x1001, the value at 32), the string list,
// plain text, the 1,024-byte path reply, the 120-byte preferences record,
// and the hit record at byte 8192 of the channel memory.
//
// Everything runs on the engine's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qor_common/wire/osengwire.h"

struct DocumentRecord;

// One call of a method: its code, the request header decoded once, the
// engine's copy of the block (16,460 bytes, whose text fields end inside
// their bounds) and the record of the header's document window, resolved
// once where the request entered (null: no live document). A handler may
// change the header record (the state and tool words, the document window
// it opened: FE_SetCallDocument) and the block's fields; its reply block
// carries both back.
struct FE_MethodCall {
  int32_t code;
  EngRequestHeader header;
  uint8_t* block;
  DocumentRecord* doc = nullptr;
  // A string list that came with the request after its block (count 0:
  // none; the list is then in the channel memory).
  const uint8_t* list = nullptr;
  uint32_t listCount = 0;
};
using FE_MethodProc = int32_t (*)(FE_MethodCall* call);

// The name of a method code ("EngMethodOpenLink"...), or null for a code
// outside 1 to 171 or one the table does not assign.
const char* FE_MethodName(int32_t code);
// Whether the table assigns the code to a method.
bool FE_MethodAssigned(int32_t code);
// Whether the code's method answers today (its handler is installed).
bool FE_MethodBuilt(int32_t code);

// A module's methods: a constant table of codes and handlers.
struct FE_MethodEntry {
  int32_t code;
  FE_MethodProc proc;
};
using FE_MethodTableProc = std::span<const FE_MethodEntry> (*)();
// The methods the engine answers by (the assembly hands them in; the three
// the dispatcher answers itself, 8, 15 and 84, are always there). False,
// and the tables in force kept, when a table names a code the method table
// does not assign, a null handler, or a code another entry names already.
bool FE_SetMethodTables(std::span<const FE_MethodTableProc> tables);

// Runs the method of a checked block (exactly 16,460 bytes) whose header the
// request dispatcher decoded: -1 for a code outside 1 to 171 or without a
// handler; otherwise the handler's result.
int32_t DispatchMethod(const EngRequestHeader& header, const uint8_t* block, uint32_t count);
// The same with the header's document record resolved by the caller.
int32_t DispatchMethod(const EngRequestHeader& header, DocumentRecord* doc, const uint8_t* block,
                       uint32_t count);
// Makes the window the call's document window (a handler that opened one),
// its record the call's record.
void FE_SetCallDocument(FE_MethodCall* call, uint32_t docWindow);

// The method call being served (set by DispatchMethod), or null.
const FE_MethodCall* FE_CurrentCall();

// The host's password for protected native drawings (method 8): at most 31
// characters, cleared on shut-down; the native files module keeps it
// (nativepassword.h).
const char* FE_HostPassword();
void FE_ClearHostPassword();

// ---- reply forms ----------------------------------------------------------------------

// Writes the call's block as the reply: its header record (kind 0x1002) over
// the block's first 72 bytes, then the whole block. 0, or the channel
// memory's status.
int WriteReplyBlock(FE_MethodCall* call);
// Writes the 72-byte status header: the request's header, kind 0x1001, the
// state word replaced by `state`.
int WriteStatusHeader(uint32_t state, const EngRequestHeader& header);
// Size of the list of the first `count` strings of a buffer of consecutive
// NUL-terminated strings (`units` units in all): 4 + sum(4 + 2 x length); 0
// for no buffer or a count below 1.
int32_t StringListSize(const char16_t* strings, size_t units, int32_t count);
// Builds the list in a block of exactly `size` bytes and writes it as the
// reply. Returns the size written, or -1 when nothing was written (the
// strings do not make that size, the block cannot be had, or the channel
// refused it): a list method then answers -1, never a size the control
// would read a stale reply by.
int32_t WriteStringList(const char16_t* strings, size_t units, int32_t count, int32_t size);
// Plain text: the units without a terminator.
int WriteTextReply(const char16_t* text, size_t units);
// The 1,024-byte path reply: zeros with the path (cut to 511 units) at the start.
int WritePathReply(const char16_t* path);
// The 120-byte preferences record for the control of the request header.
int WritePreferencesReply(const EngRequestHeader& header);

// Takes the string list a control stored in the channel memory for this
// request (its byte size at byte 4, the list from byte 8) under the mutex,
// sets the word at byte 0 to 0, and appends the strings to `out` when the
// stored size equals `announced` and the list is whole (every count and
// length inside it; no string longer than 2,047 units). Returns the number
// of strings, or 0 / -1 when nothing was taken.
int32_t ReadRequestStringList(std::vector<std::u16string>* out, int32_t announced);
// The same for a method: the list that came with its request when there is
// one (another control's reply may have replaced the memory's meanwhile),
// else the memory's.
int32_t ReadRequestStringList(const FE_MethodCall* call, std::vector<std::u16string>* out,
                              int32_t announced);

// The object under the mouse, as the hit record carries it.
struct FE_HitObject {
  const char16_t* id;
  size_t idUnits;
  const char16_t* name;
  size_t nameUnits;
  int32_t linkCount;
  uint32_t infoFlags;   // 0x80 already added for callouts
};
// Writes the hit record at byte 8192 under the mutex; with no object or no
// header only clears the marker. 0, or kErrBadHandle without the memory or
// mutex.
int WriteHitRecord(const FE_HitObject* object, const EngRequestHeader* header, float x, float y);
