// pstream.cpp: the stream in memory (pstream.h).
#include "platform/com/pstream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Tells the memory stream apart from other streams without RTTI.
constexpr IID kIID_MemoryStream = {0x6A1F0C3E, 0x51B2, 0x4C0D,
                                   {0x9E, 0x33, 0x0B, 0x7D, 0x21, 0x84, 0xC6, 0x5A}};

// Reads advance at, while writes append to bytes and leave at alone, so data comes back in the
// order it was written. at never exceeds bytes.size().
class MemoryStream : public COM_Object<IStream> {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    // No reference is added here, so the caller of this probe must not Release the result.
    if (out && iid == kIID_MemoryStream) {
      *out = this;  // not counted: an identity probe only
      return S_OK;
    }
    return COM_Object<IStream>::QueryInterface(iid, out);
  }
  HRESULT Read(void* out, uint32_t count, uint32_t* read) override {
    if (!out && count) return E_POINTER;
    // The subtraction cannot wrap because at stays within bytes. With 5 bytes held, at 3 and count
    // 4, n is 2 and the call returns S_FALSE.
    const size_t n = std::min<size_t>(count, bytes.size() - at);
    if (n) std::memcpy(out, bytes.data() + at, n);
    at += n;
    if (read) *read = static_cast<uint32_t>(n);
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, uint32_t count, uint32_t* written) override {
    if (!data && count) return E_POINTER;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
    if (written) *written = count;
    return S_OK;
  }
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

}  // namespace

IStream* COM_NewMemoryStream() { return new (std::nothrow) MemoryStream(); }

IStream* COM_NewMemoryStreamOf(const void* data, uint32_t count) {
  auto* s = new (std::nothrow) MemoryStream();
  if (s && count) {
    const auto* p = static_cast<const uint8_t*>(data);
    s->bytes.assign(p, p + count);
  }
  return s;
}

// The pointer is borrowed: a later Write may move the buffer, and it goes away with the stream.
// For a stream of another kind *count is not written.
const uint8_t* COM_MemoryStreamBytes(IStream* stream, uint32_t* count) {
  void* probe = nullptr;
  if (!stream || stream->QueryInterface(kIID_MemoryStream, &probe) != S_OK) return nullptr;
  auto* s = static_cast<MemoryStream*>(static_cast<IStream*>(probe));
  if (count) *count = static_cast<uint32_t>(s->bytes.size());
  return s->bytes.data();
}
