// engmethod.cpp: one method request and its reply (engmethod.h).
#include "control/client/engmethod.h"

#include <cstring>

#include "platform/channel/pchannel.h"

// The block serves twice: the setters fill it for the request, and Reply reads the answer into it.
// Values set before Reply should not be counted on after it.
EngMethodCall::EngMethodCall(EngConnection* conn, int32_t code) : conn_(conn), block_(kEngMethodBlockSize) {
  EngFillMethodBlock(conn, code, block_.data());
}

// The setters return the call itself so that they can be chained; units limits the text to the
// field's size.
EngMethodCall& EngMethodCall::A(const char16_t* text, size_t units) {
  ENG_PutText(block_.data() + kEngFieldA, units, text);
  return *this;
}
EngMethodCall& EngMethodCall::B(const char16_t* text, size_t units) {
  ENG_PutText(block_.data() + kEngFieldB, units, text);
  return *this;
}
EngMethodCall& EngMethodCall::C(const char16_t* text, size_t units) {
  ENG_PutText(block_.data() + kEngFieldC, units, text);
  return *this;
}
EngMethodCall& EngMethodCall::R(const char16_t* text, size_t units) {
  ENG_PutText(block_.data() + kEngFieldR, units, text);
  return *this;
}
// word counts in steps of 4 bytes from the start of field R, so word 2 lies at byte 8. The numbers
// share this space with the text set by R.
EngMethodCall& EngMethodCall::RInt(int32_t value, int word) {
  ENG_PutI32(block_.data() + kEngFieldR + 4 * word, value);
  return *this;
}
EngMethodCall& EngMethodCall::RF32(float value, int word) {
  ENG_PutF32(block_.data() + kEngFieldR + 4 * word, value);
  return *this;
}

// Returns the list's size in bytes, or 0 on failure; putting that size into the request is up to
// the caller. A list that fits the payload together with the block is kept for Send. A larger one
// is written separately, and list_ stays empty so that Send sends the block alone.
uint32_t EngMethodCall::List(const std::vector<std::u16string>& strings) {
  list_.clear();
  std::vector<uint8_t> list;
  if (!conn_ || !EngEncodeStringList(strings, &list)) return 0;
  const auto size = static_cast<uint32_t>(list.size());
  if (kEngMethodBlockSize + size <= PCH_MAX_PAYLOAD) {
    list_ = std::move(list);
    return size;
  }
  uint32_t stored = 0;
  return EngWriteStringList(conn_, strings, &stored) ? stored : 0;
}

int32_t EngMethodCall::Send() {
  if (!conn_) return kEngNoConnection;
  if (list_.empty()) return EngSend(conn_, EngMsgMethod, block_.data(), kEngMethodBlockSize);
  // The list is appended to a copy, since block_ must keep its fixed size for the reply. The
  // header's record size then has to cover both: a list of 100 bytes makes it the block size plus
  // 100.
  std::vector<uint8_t> request(block_);
  request.insert(request.end(), list_.begin(), list_.end());
  ENG_PutU32(request.data() + kEngHdrRecordSize, static_cast<uint32_t>(request.size()));
  return EngSend(conn_, EngMsgMethod, request.data(), static_cast<uint32_t>(request.size()));
}

bool EngMethodCall::Reply() { return conn_ && EngReadMethodReply(conn_, block_.data()); }

// The result ends at the first zero unit. Before Reply this reads back the request's own values.
std::u16string EngMethodCall::Text(size_t field, size_t units) const {
  std::vector<char16_t> text(units);
  ENG_GetText(block_.data() + field, units, text.data());
  return std::u16string(text.data());
}

int32_t EngMethodCall::Int(int word) const { return ENG_GetI32(block_.data() + kEngFieldR + 4 * word); }
float EngMethodCall::F32(int word) const { return ENG_GetF32(block_.data() + kEngFieldR + 4 * word); }

// An answer of 0 counts as success here, while EngSendPositive below treats it as a failure.
bool EngSendOk(EngMethodCall& m) {
  if (!m.Ready()) return false;
  return m.Send() >= 0;
}

bool EngSendPositive(EngMethodCall& m) {
  if (!m.Ready()) return false;
  return m.Send() > 0;
}

// Keeps the low 8 bits of the answer, so 0x105 gives 5.
uint8_t EngSendByte(EngMethodCall& m) {
  if (!m.Ready()) return 0;
  return static_cast<uint8_t>(m.Send());
}

// Send and Reply run in this order and stop at the first failure. The text is cleared beforehand,
// so a failed call leaves it empty, not stale.
bool EngTextReply(EngMethodCall& m, std::u16string* out, size_t field, size_t units) {
  if (out) out->clear();
  if (!m.Ready() || m.Send() < 0 || !m.Reply()) return false;
  if (out) *out = m.Text(field, units);
  return true;
}

// The failure value should be one the engine does not give as an answer, or the caller cannot tell
// the two apart.
int32_t EngIntReply(EngMethodCall& m, int32_t failure) {
  if (!m.Ready() || m.Send() < 0 || !m.Reply()) return failure;
  return m.Int();
}

namespace {

// Any field other than A or B ends up in C.
EngMethodCall WithArg(EngConnection* conn, int32_t code, size_t argField, const char16_t* arg) {
  EngMethodCall m(conn, code);
  if (argField == kEngFieldA) m.A(arg);
  else if (argField == kEngFieldB) m.B(arg);
  else m.C(arg);
  return m;
}

}  // namespace

bool EngArgTextReply(EngConnection* conn, int32_t code, size_t argField, const char16_t* arg,
                     std::u16string* out) {
  EngMethodCall m = WithArg(conn, code, argField, arg);
  return EngTextReply(m, out);
}

int32_t EngArgIntReply(EngConnection* conn, int32_t code, size_t argField, const char16_t* arg,
                       int32_t failure) {
  EngMethodCall m = WithArg(conn, code, argField, arg);
  return EngIntReply(m, failure);
}
