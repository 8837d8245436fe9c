// dwgzip.cpp: gzip members in memory (dwgzip.h).
#include "viz/viz_adapters/src/lodex/writers/common/dwgzip.h"

#include <zlib.h>

// Compresses the bytes with a single deflate call into a buffer sized beforehand for the worst
// case, then trims it to what was written.
bool dwGzip(const void* data, size_t size, std::string* out) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&z, static_cast<uLong>(size)) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  const int rc = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}
