// Fuzz target: gzip-compressed CGM through the whole reader. Byte 0 of the
// input chooses: bit 0 set, the rest is a metafile that is compressed here
// into a sound gzip stream (so that mutations reach the CGM inside); clear,
// the rest is the compressed file itself (damaged streams, lying trailers,
// stored blocks, concatenated members). Bit 1 set reads the stream as it is
// decompressed instead of whole into memory first, the path of files above
// the reader's memory limit. Each input is read into a new document window,
// which is walked and closed, as the plain CGM target does.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/fuzz/fuzzengine.h"

namespace {

fuzzengine::MemoryFile* gInput = nullptr;

// A gzip member holding `size` bytes; empty when zlib fails.
std::vector<uint8_t> Gzip(const uint8_t* data, size_t size) {
  z_stream z{};
  // 15 + 16: the gzip wrapper around the deflate stream.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> out(deflateBound(&z, size));
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gInput = fuzzengine::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool compressHere = data[0] & 1, onTheFly = data[0] & 2;
  if (compressHere) {
    const std::vector<uint8_t> packed = Gzip(data + 1, size - 1);
    if (packed.empty() || !gInput->Set(packed.data(), packed.size())) return 0;
  } else if (!gInput->Set(data + 1, size - 1)) {
    return 0;
  }
  WindowRef w = fuzzengine::NewDocumentWindow();
  if (!w) return 0;
  const int64_t limit = gCgmGzMemoryLimit;
  if (onTheFly) gCgmGzMemoryLimit = 0;
  bool truncated = false;
  fuzzengine::WithPortOf(w, [&] { ImportCgmFile(GetDocumentRecord(w), gInput->Path(), nullptr, &truncated); });
  gCgmGzMemoryLimit = limit;
  fuzzengine::WalkAndClose(w);
  return 0;
}
