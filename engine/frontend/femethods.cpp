// femethods.cpp: the method table and the dispatcher of request 0xF002.
#include "engine/frontend/femethods.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/qorassert.h"
#include "engine/frontend/fechannel.h"
#include "engine/native/nativepassword.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The method codes by name; the codes missing there are unassigned.
constexpr struct {
  int32_t code;
  const char* name;
} kMethods[] = {
#define FE_METHOD_ENTRY(code, name) {code, "EngMethod" #name},
    ENG_METHOD_LIST(FE_METHOD_ENTRY)
#undef FE_METHOD_ENTRY
};

struct Table {
  const char* names[kEngMethodCount + 1] = {};
  FE_MethodProc procs[kEngMethodCount + 1] = {};
  Table();
};

int32_t SetPassword(FE_MethodCall* call);
int32_t GetRootObject(FE_MethodCall* call);
int32_t GetPreferences(FE_MethodCall* call);

// The methods the dispatcher answers itself.
void PutOwnMethods(FE_MethodProc* procs) {
  procs[EngMethodSetPassword] = SetPassword;
  procs[EngMethodGetRootObject] = GetRootObject;
  procs[EngMethodGetPreferences] = GetPreferences;
}

Table::Table() {
  for (const auto& m : kMethods) names[m.code] = m.name;
  PutOwnMethods(procs);
}

// Methods that share another's handler: by id and by index, one object
// highlight with a mode.
int32_t HandlerCode(int32_t code) {
  if (code == EngMethodGetAppStructureById) return EngMethodGetObjectID;
  if (code == EngMethodHighlightCallout) return EngMethodHighlightObject;
  return code;
}

Table& T() {
  static Table table;
  return table;
}

const FE_MethodCall* gCurrent = nullptr;

// Method 8: the text in R narrowed to the Western code page becomes the
// password for protected native drawings. The field holds 31 characters: a
// longer password is refused (a cut one would only fail later as a wrong
// password) and leaves the field empty.
int32_t SetPassword(FE_MethodCall* call) {
  FE_ClearHostPassword();
  char16_t text[kEngFieldUnits];
  size_t n = ENG_GetText(call->block + kEngFieldR, kEngFieldUnits, text);
  if (n > 256) text[256] = 0;
  char narrow[260] = {};
  STR_WideToWestern(text, narrow, sizeof(narrow));
  size_t len = std::strlen(narrow);
  if (len > 31) {
    std::memset(narrow, 0, sizeof(narrow));
    return kEngMethodNothing;
  }
  NAT_SetHostPassword(narrow);
  std::memset(narrow, 0, sizeof(narrow));
  return kEngMethodDone;
}

// Method 15: the DOM root's id.
int32_t GetRootObject(FE_MethodCall* call) {
  ENG_PutText(call->block + kEngFieldR, kEngFieldUnits, u"$ROOT");
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 84: the preferences record, for a block of the method kind only.
int32_t GetPreferences(FE_MethodCall* call) {
  if (call->header.kind != EngKindMethod) return kEngMethodNothing;
  WritePreferencesReply(call->header);
  return kEngMethodDone;
}

}  // namespace

const char* FE_MethodName(int32_t code) {
  return code >= 1 && code <= kEngMethodCount ? T().names[code] : nullptr;
}

bool FE_MethodAssigned(int32_t code) { return FE_MethodName(code) != nullptr; }

bool FE_MethodBuilt(int32_t code) {
  if (!FE_MethodAssigned(code)) return false;
  return T().procs[HandlerCode(code)] != nullptr;
}

bool FE_SetMethodTables(std::span<const FE_MethodTableProc> tables) {
  FE_MethodProc procs[kEngMethodCount + 1] = {};
  PutOwnMethods(procs);
  for (FE_MethodTableProc table : tables) {
    for (const FE_MethodEntry& e : table()) {
      if (!FE_MethodAssigned(e.code) || !e.proc || procs[e.code]) return false;
      procs[e.code] = e.proc;
    }
  }
  std::copy(std::begin(procs), std::end(procs), T().procs);
  return true;
}

int32_t DispatchMethod(const EngRequestHeader& header, const uint8_t* block, uint32_t count) {
  return DispatchMethod(header, FE_ResolveDocument(header.docWindow), block, count);
}

int32_t DispatchMethod(const EngRequestHeader& header, DocumentRecord* doc, const uint8_t* block,
                       uint32_t count) {
  QOR_ASSERT(doc == FE_ResolveDocument(header.docWindow));
  if (!block || count < kEngMethodBlockSize) return kEngMethodNothing;
  int32_t code = ENG_GetI32(block + kEngMethodCode);
  if (!FE_MethodBuilt(code)) return kEngMethodNothing;
  FE_MethodProc proc = T().procs[HandlerCode(code)];
  // The handler works on a copy whose text fields end inside their bounds,
  // whatever the peer sent.
  std::vector<uint8_t> bytes(block, block + kEngMethodBlockSize);
  uint8_t* copy = bytes.data();
  for (size_t field : {kEngFieldA, kEngFieldB, kEngFieldC, kEngFieldR})
    ENG_PutU16(copy + field + 2 * (kEngFieldUnits - 1), 0);
  FE_MethodCall call{code, header, copy, doc};
  call.list = block + kEngMethodBlockSize;
  call.listCount = count - kEngMethodBlockSize;
  const FE_MethodCall* outer = gCurrent;
  gCurrent = &call;
  int32_t result = proc(&call);
  gCurrent = outer;
  return result;
}

const FE_MethodCall* FE_CurrentCall() { return gCurrent; }

void FE_SetCallDocument(FE_MethodCall* call, uint32_t docWindow) {
  call->header.docWindow = docWindow;
  call->doc = FE_ResolveDocument(docWindow);
}

const char* FE_HostPassword() { return NAT_HostPassword(); }

void FE_ClearHostPassword() { NAT_ClearHostPassword(); }
