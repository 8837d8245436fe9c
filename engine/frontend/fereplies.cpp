// fereplies.cpp: the reply forms the front end writes into the channel memory.
#include <cstring>
#include <new>
#include <vector>

#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefs.h"
#include "qor_common/memory/ossharedmem.h"

// Encodes replies into plain byte buffers and hands each finished one to the channel memory in a
// single call, so encoding never happens in the shared memory itself. StringListSize yields a size
// that WriteStringList then takes as the exact length of its block. ReadRequestStringList works in
// the opposite direction: it copies a list out under the channel mutex and parses the copy after
// the mutex is released.
int WriteReplyBlock(FE_MethodCall* call) {
  if (!call || !call->block) return kErrBadArg;
  call->header.kind = EngKindMethod;
  ENG_EncodeHeader(call->header, call->block);
  return OS_SetSharedMemory(call->block, kEngMethodBlockSize);
}

// Works on a copy, so the caller's header keeps its own kind and state word.
int WriteStatusHeader(uint32_t state, const EngRequestHeader& header) {
  EngRequestHeader status = header;
  status.kind = EngKindHeader;
  status.stateWord = state;
  uint8_t h[kEngHeaderSize];
  ENG_EncodeHeader(status, h);
  return OS_SetSharedMemory(h, kEngHeaderSize);
}

// Returns 0 for a list that cannot be sized or whose size does not fit 32 bits; WriteStringList
// refuses that 0 with -1.
int32_t StringListSize(const char16_t* strings, size_t units, int32_t count) {
  int64_t size = ENG_StringListSize(strings, units, count);
  return size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

// Success is answered with the size itself, not with kErrNoErr-style codes; a bad size, failed
// allocation, failed encoding or failed write all give -1.
int32_t WriteStringList(const char16_t* strings, size_t units, int32_t count, int32_t size) {
  if (size <= 0 || size > kChannelMaxReply) return -1;
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!ENG_EncodeStringList(block.data(), block.size(), strings, units, count)) return -1;
  return OS_SetSharedMemory(block.data(), size) == kNoErr ? size : -1;
}

int WriteTextReply(const char16_t* text, size_t units) {
  // The limit is halved because each unit takes two bytes; it also keeps the byte count within the
  // int32_t cast below.
  if (units > static_cast<size_t>(kChannelMaxReply / 2)) return kErrRefused;
  std::vector<uint8_t> bytes(2 * units);
  for (size_t i = 0; i < units; ++i) ENG_PutU16(bytes.data() + 2 * i, text[i]);
  return OS_SetSharedMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int WritePathReply(const char16_t* path) {
  uint8_t block[kEngPathReplySize];
  // The text field is counted in 16-bit units while the block is counted in bytes, hence the
  // division by 2.
  ENG_PutText(block, kEngPathReplySize / 2, path);
  return OS_SetSharedMemory(block, kEngPathReplySize);
}

int WritePreferencesReply(const EngRequestHeader& header) {
  const ViewerPrefs* p = FE_GetPrefs();
  EngPrefsRecord r{};
  r.controlWindow = header.controlWindow;
  r.toolsA = p->toolsA;
  r.toolsB = p->toolsB;
  r.toolFlags = p->toolFlags;
  r.red = p->red;
  r.green = p->green;
  r.blue = p->blue;
  r.lineWidth = p->lineWidth;
  r.fontSize = p->fontSize;
  std::memcpy(r.fontName, p->fontName, sizeof(r.fontName));
  r.annotationAge = p->annotationAge;
  r.useDefaultPrinter = p->useDefaultPrinter ? 1 : 0;
  r.objectBehavior = p->objectBehavior;
  r.antiAliasing = p->antiAliasing ? 1 : 0;
  r.weqtMenu = p->weqtMenu ? 1 : 0;
  // The preference is stored the other way round: animationsOffOnLoad set gives 0 here.
  r.autostartAnimations = p->animationsOffOnLoad ? 0 : 1;
  uint8_t out[kEngPrefsSize];
  ENG_EncodePrefs(r, out);
  return OS_SetSharedMemory(out, kEngPrefsSize);
}

namespace {

// Appends the strings of a list of the announced size (see
// ReadRequestStringList).
int32_t TakeStringList(const std::vector<uint8_t>& list, std::vector<std::u16string>* out) {
  // The loop below does no bounds checks of its own and relies on this check having accepted the
  // block.
  int32_t count = ENG_CheckStringList(list.data(), list.size());
  if (count < 0) return -1;
  std::vector<std::u16string> strings;
  // Entries start after the 4-byte count, each a 4-byte length followed by its units: a first
  // string of 3 units moves the offset from 4 to 14.
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t len = ENG_GetU32(list.data() + at);
    // Each string is staged in 2,048 units with its NUL; a longer one makes
    // the list unreadable rather than silently different.
    if (len > kEngFieldUnits - 1) return -1;
    std::u16string s(len, u'\0');
    for (uint32_t k = 0; k < len; ++k) s[k] = ENG_GetU16(list.data() + at + 4 + 2 * k);
    // The list is NUL-separated on the engine's side: a NUL inside a string ends it.
    s.resize(std::char_traits<char16_t>::length(s.c_str()));
    strings.push_back(std::move(s));
    // Advances by the stored length, not by s.size(), which may have been shortened at a NUL.
    at += 4 + 2 * static_cast<size_t>(len);
  }
  // Strings are appended only once the whole list has been read, so a failure leaves the caller's
  // vector untouched. A null vector just yields the count.
  if (out) out->insert(out->end(), strings.begin(), strings.end());
  return count;
}

}  // namespace

int32_t ReadRequestStringList(std::vector<std::u16string>* out, int32_t announced) {
  uint8_t* mem = OS_GetSharedMemory();
  if (!mem || announced < 1 || announced > kChannelMemorySize - 8) return -1;
  if (!OS_WaitForMutex()) return -1;
  uint32_t stored = ENG_GetU32(mem + 4);
  // Copies the smaller of the two sizes: with 100 stored and 60 announced, 60 bytes are taken and
  // the mismatch then returns 0.
  size_t take = stored < static_cast<uint32_t>(announced) ? stored : static_cast<uint32_t>(announced);
  if (take > static_cast<size_t>(kChannelMemorySize - 8)) take = kChannelMemorySize - 8;
  std::vector<uint8_t> list(mem + 8, mem + 8 + take);
  // Cleared while the mutex is still held, and even when the sizes turn out to differ.
  ENG_PutU32(mem, 0);
  OS_ReleaseMutex();
  if (stored != static_cast<uint32_t>(announced)) return 0;
  return TakeStringList(list, out);
}

int32_t ReadRequestStringList(const FE_MethodCall* call, std::vector<std::u16string>* out,
                              int32_t announced) {
  // A call that carries its own list is read from there without touching the channel memory;
  // listCount is a byte count, compared with the announced size.
  if (!call || call->listCount == 0) return ReadRequestStringList(out, announced);
  if (announced < 1 || call->listCount != static_cast<uint32_t>(announced)) return 0;
  return TakeStringList(std::vector<uint8_t>(call->list, call->list + call->listCount), out);
}

int WriteHitRecord(const FE_HitObject* object, const EngRequestHeader* header, float x, float y) {
  if (!OS_GetSharedMemory()) return kErrBadHandle;
  std::vector<uint8_t> record;
  if (object && header) {
    record.resize(kEngHitAreaSize);
    size_t n = ENG_EncodeHit(record.data(), record.size(), object->id, object->idUnits,
                             object->name, object->nameUnits, object->linkCount,
                             object->infoFlags, x, y);
    // Trims the buffer to the bytes actually encoded. Without an object or header the record stays
    // empty and is still passed on.
    record.resize(n);
  }
  return OS_SetHitRecord(record.data(), static_cast<int32_t>(record.size()));
}
