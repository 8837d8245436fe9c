// dhntag.cpp: the tagged binary container (see dhntag.h).
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

// ---- reading ------------------------------------------------------------------

bool dhnCanRead(const dhnCursor* c, uint64_t count, uint64_t itemSize) {
  // A failed cursor stays failed, so a caller may do several reads and test once at the end.
  if (c->failed) return false;
  // Dividing first keeps the product below from overflowing: anything above 2^40 bytes is refused
  // before it is multiplied. An item size of 0 skips the division and needs no bytes.
  if (itemSize != 0 && count > (uint64_t(1) << 40) / itemSize) return false;
  return count * itemSize <= dhnRemaining(c);
}

// The primitive reads go through here. It takes all n bytes or none: on failure the position stays
// put and the cursor is marked failed. The returned pointer leads into the cursor's own buffer and
// is valid only as long as that is.
static bool Take(dhnCursor* c, size_t n, const uint8_t** p) {
  if (c->failed || n > dhnRemaining(c)) {
    c->failed = true;
    return false;
  }
  *p = c->data + c->pos;
  c->pos += n;
  return true;
}

bool dhnReadU8(dhnCursor* c, uint8_t* out) {
  const uint8_t* p;
  if (!Take(c, 1, &p)) return false;
  *out = p[0];
  return true;
}

bool dhnReadFixed(dhnCursor* c, int width, uint32_t* out) {
  const uint8_t* p;
  // A width outside 1 to 4 fails the cursor too, so a bad width cannot pass for a value of 0.
  if (width < 1 || width > 4) {
    c->failed = true;
    return false;
  }
  if (!Take(c, size_t(width), &p)) return false;
  uint32_t v = 0;
  // Starts at the last byte because the lowest is stored first: bytes 34 12 (hex) give 0x12, then
  // 0x1234. The result does not depend on the machine's byte order.
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  *out = v;
  return true;
}

bool dhnReadU16(dhnCursor* c, uint16_t* out) {
  uint32_t v;
  if (!dhnReadFixed(c, 2, &v)) return false;
  *out = uint16_t(v);
  return true;
}

bool dhnReadU32(dhnCursor* c, uint32_t* out) { return dhnReadFixed(c, 4, out); }

bool dhnReadF32(dhnCursor* c, float* out) {
  uint32_t v;
  if (!dhnReadFixed(c, 4, &v)) return false;
  std::memcpy(out, &v, 4);
  return true;
}

bool dhnReadF64(dhnCursor* c, double* out) {
  uint32_t lo, hi;
  // The low half comes first in the file, as dhnWriteF64 writes it.
  if (!dhnReadFixed(c, 4, &lo) || !dhnReadFixed(c, 4, &hi)) return false;
  const uint64_t v = (uint64_t(hi) << 32) | lo;
  std::memcpy(out, &v, 8);
  return true;
}

// Seven bits per byte, lowest group first, with the high bit set while more follow. Bytes AC 02
// (hex) give 44 + (2 << 7) = 300.
bool dhnVarUintRead(dhnCursor* c, uint32_t* out) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b;
    if (!dhnReadU8(c, &b)) return false;
    v |= uint64_t(b & 0x7F) << shift;
    // The 64-bit sum makes an overflow visible. A fifth byte (shift 28) may add only the top four
    // bits of a 32-bit value, and a sixth arrives with shift 35 and fails whatever it holds.
    if (v > 0xFFFFFFFFull || shift > 28) {
      c->failed = true;
      return false;
    }
    if (!(b & 0x80)) break;
  }
  *out = uint32_t(v);
  return true;
}

bool dhnStringRead(dhnCursor* c, std::string* out) {
  uint32_t n;
  const uint8_t* p;
  // The length is checked against the bytes left before the string is assigned, so a broken length
  // cannot cause a huge allocation.
  if (!dhnVarUintRead(c, &n) || !Take(c, n, &p)) return false;
  out->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool dhnSkip(dhnCursor* c, size_t count) {
  const uint8_t* p;
  return Take(c, count, &p);
}

// `count` single bytes assembled little-endian (up to 7: a tag word can
// announce that many).
static bool ReadCounted(dhnCursor* c, int count, uint64_t* out, bool size) {
  // The bytes are ORed into *out, so the caller must set it to 0 first. A count of 0 reads nothing
  // and leaves that 0 as the value.
  for (int i = 0; i < count; ++i) {
    uint8_t b;
    if (!dhnReadU8(c, &b)) {
      if (size)
        dpgError(1, 2, "Failed to read tag size at point %d\n", int(c->pos));
      else
        dpgError(1, 2, "Failed to read tag bit flags at point %d\n", int(c->pos));
      return false;
    }
    *out |= uint64_t(b) << (8 * i);
  }
  return true;
}

// The 16-bit word holds the id in bits 0-8, the number of size bytes in 9-11, the number of flag
// bytes in 12-14 and the container mark in 15. So 0x9220 is container 32 with one size byte and
// one flag byte, in that order, then the payload.
static bool ReadTagHeader(dhnCursor* c, dhnTag* tag) {
  tag->at = c->pos;
  uint16_t word;
  if (!dhnReadU16(c, &word)) {
    dpgError(1, 2, "Failed to read tag at point %d\n", int(tag->at));
    return false;
  }
  tag->id = word & 0x1FF;
  tag->container = (word & 0x8000) != 0;
  const int sizeBytes = (word >> 9) & 7, flagBytes = (word >> 12) & 7;
  uint64_t size = 0, flags = 0;
  if (!ReadCounted(c, sizeBytes, &size, true) || !ReadCounted(c, flagBytes, &flags, false))
    return false;
  // Sizes and flags wider than 32 bits cannot be meant by any writer; a size
  // beyond the remaining bytes is the same broken file.
  if (size > dhnRemaining(c) || flags > 0xFFFFFFFFull) {
    c->failed = true;
    dpgError(1, 2, "Failed to read tag size at point %d\n", int(c->pos));
    return false;
  }
  tag->size = uint32_t(size);
  tag->flags = uint32_t(flags);
  // The payload gets a cursor of its own, so reading the fields cannot run past the tag. The outer
  // cursor jumps over the payload at once and stands at the first child of a container, or else at
  // the next tag.
  tag->data = dhnCursorMake(c->data + c->pos, tag->size);
  c->pos += tag->size;
  return true;
}

bool dhnTagRead(dhnCursor* c, dhnTag* tag) { return ReadTagHeader(c, tag); }

bool dhnTagSkip(dhnCursor* c, const dhnTag* tag) {
  // Reading the header already passed the payload, so a tag that is no container has nothing left
  // to skip.
  if (!tag->container) return true;
  // Counts the containers opened inside the one being skipped. An end tag at depth 0 closes the
  // skipped container itself; at any other depth it closes a nested one. A loop instead of
  // recursion keeps deep nesting off the stack.
  long depth = 0;
  for (;;) {
    dhnTag sub;
    if (!ReadTagHeader(c, &sub)) {
      dpgError(11174, 1, "Failed to read next tag while skipping tag\n");
      return false;
    }
    if (sub.id == 0 && !sub.container) {
      if (depth == 0) return true;
      --depth;
    } else if (sub.container) {
      ++depth;
    }
  }
}

// Call this after the known fields have been read from tag->data. It only warns about unknown flag
// bits or leftover payload, and the tag remains usable.
void dhnTagCheckExtra(const dhnTag* tag, uint32_t knownFlags) {
  if ((tag->flags & ~knownFlags) || dhnRemaining(&tag->data))
    dpgWarning(1, "Extra information given with tag %d (%x,%d) - read may be incomplete\n", tag->id,
               tag->flags, int(dhnRemaining(&tag->data)));
}

// ---- indices ------------------------------------------------------------------

int dhnIndexWidth(uint64_t n) {
  // n is the number of items, not the largest index: 256 items have indices 0 to 255 and still fit
  // one byte.
  if (n <= 256) return 1;
  if (n <= 65536) return 2;
  if (n <= 16777216) return 3;
  return 4;
}

// Width 4 is set apart because shifting a 32-bit value by 32 is undefined.
static uint32_t WidthMask(int width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Indices are stored as the distance from one past the previous index, wrapped to the width. From
// base 0 the indices 5, 6, 7 are stored as 5, 0, 0. Going back works by wrapping: at width 1 and
// base 8, index 3 is stored as 251, and (8 + 251) & 255 is 3 again.
uint32_t dhnIndexDecode(uint32_t stored, uint32_t* base, int width) {
  const uint32_t index = (*base + stored) & WidthMask(width);
  *base = index + 1;
  return index;
}

// Writer and reader must use the same width and starting base and handle the indices in the same
// order, or every later index is off. An index too large for the width loses its high bits.
uint32_t dhnIndexEncode(uint32_t index, uint32_t* base, int width) {
  const uint32_t stored = (index - *base) & WidthMask(width);
  *base = index + 1;
  return stored;
}

bool dhnIndexRead(dhnCursor* c, int width, uint32_t* base, uint32_t* out) {
  uint32_t stored;
  if (!dhnReadFixed(c, width, &stored)) return false;
  *out = dhnIndexDecode(stored, base, width);
  return true;
}

// ---- writing ------------------------------------------------------------------

void dhnWriteFixed(dhnBytes* out, uint32_t v, int width) {
  // Lowest byte first, to match dhnReadFixed. A width of 0 writes nothing, which dhnTagWrite
  // relies on for zero sizes and flags.
  for (int i = 0; i < width; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void dhnWriteU8(dhnBytes* out, uint8_t v) { out->push_back(v); }
void dhnWriteU16(dhnBytes* out, uint16_t v) { dhnWriteFixed(out, v, 2); }
void dhnWriteU32(dhnBytes* out, uint32_t v) { dhnWriteFixed(out, v, 4); }
void dhnWriteF32(dhnBytes* out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  dhnWriteFixed(out, u, 4);
}
void dhnWriteF64(dhnBytes* out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  dhnWriteFixed(out, uint32_t(u), 4);
  dhnWriteFixed(out, uint32_t(u >> 32), 4);
}

int dhnVarUintSize(uint32_t v) {
  int n = 1;
  while (v >= 128) {
    v >>= 7;
    ++n;
  }
  return n;
}

void dhnVarUintWrite(dhnBytes* out, uint32_t v) {
  while (v >= 128) {
    out->push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out->push_back(uint8_t(v));
}

// Must agree with dhnStringWrite to the byte, since dhnFileBuild works out the offset of the first
// section from it.
size_t dhnStringSize(const std::string& text) { return dhnVarUintSize(uint32_t(text.size())) + text.size(); }

void dhnStringWrite(dhnBytes* out, const std::string& text) {
  dhnVarUintWrite(out, uint32_t(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

int dhnValueBytes(uint32_t v) {
  // Zero takes no bytes at all: the count in the tag word already says so, and the reader starts
  // from 0.
  if (v == 0) return 0;
  if (v < 256) return 1;
  if (v < 65536) return 2;
  if (v < 16777216) return 3;
  return 4;
}

// Writes only the header; the caller must follow it with exactly `size` payload bytes. Container
// 32 with size 5 and flags 2 becomes the word 0x9220, then 05 and 02.
void dhnTagWrite(dhnBytes* out, uint16_t id, bool container, uint32_t size, uint32_t flags) {
  const int s = dhnValueBytes(size), f = dhnValueBytes(flags);
  dhnWriteU16(out, uint16_t((id & 0x1FF) | (s << 9) | (f << 12) | (container ? 0x8000 : 0)));
  dhnWriteFixed(out, size, s);
  dhnWriteFixed(out, flags, f);
}

// A zero word is id 0 without the container mark, size or flags, which dhnTagSkip takes as the end
// of a container.
void dhnEndWrite(dhnBytes* out) { dhnWriteU16(out, 0); }

void dhnIndexWrite(dhnBytes* out, uint32_t index, uint32_t* base, int width) {
  dhnWriteFixed(out, dhnIndexEncode(index, base, width), width);
}

// ---- files --------------------------------------------------------------------

static bool Inflate(const uint8_t* in, size_t size, size_t limit, dhnBytes* out) {
  z_stream z{};
  // For zlib, 15 is the largest window and adding 16 selects the gzip wrapper.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(size);
  out->clear();
  int rc = Z_OK;
  uint8_t buffer[16384];
  while (rc != Z_STREAM_END) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const size_t got = sizeof buffer - z.avail_out;
    // Checked before each block is appended, so a small input that expands enormously never grows
    // the output past the limit.
    if (out->size() + got > limit) {
      rc = Z_MEM_ERROR;
      break;
    }
    out->insert(out->end(), buffer, buffer + got);
    if (rc == Z_OK && got == 0 && z.avail_in == 0) {
      rc = Z_BUF_ERROR;  // the stream ends early
      break;
    }
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// The file is a 10-byte magic, the u32 offset of the first section, a u16 count and a u16 reserved
// value (18 bytes), then the index and the sections. Returns 0, or -1 for a short header, -2 for a
// broken index and -3 for a section that is out of range or cannot be inflated. On failure the
// image may be partly filled.
int dhnFileParse(const uint8_t* bytes, size_t size, dhnFileImage* image, size_t maxSection) {
  dhnCursor c = dhnCursorMake(bytes, size);
  image->sections.clear();
  uint32_t first;
  uint16_t count;
  // A file whose header, index or sections run past its end was cut short
  // there: the reader's failure then names where its data ended.
  if (size < 18) {
    dpgNoteCutShort((long long)size);
    return -1;
  }
  std::memcpy(image->magic, bytes, 10);
  c.pos = 10;
  dhnReadU32(&c, &first);
  dhnReadU16(&c, &count);
  dhnReadU16(&c, &image->reserved);
  // Each entry takes at least 7 bytes: refuse a count the file cannot hold
  // before making room for it.
  if (!dhnCanRead(&c, count, 7)) {
    dpgNoteCutShort((long long)size);
    return -2;
  }
  std::vector<uint32_t> lengths(count);
  image->sections.resize(count);
  // These reads go unchecked because a failure sticks to the cursor; the single test after the
  // loop catches it before any length is used.
  for (uint16_t i = 0; i < count; ++i) {
    dhnSection& s = image->sections[i];
    dhnReadU8(&c, &s.type);
    dhnReadU8(&c, &s.compressed);
    dhnStringRead(&c, &s.name);
    dhnReadU32(&c, &lengths[i]);
  }
  if (c.failed) {
    dpgNoteCutShort((long long)size);
    return -2;
  }
  // The index stores lengths only, so each section starts where the one before ended.
  uint64_t offset = first;
  for (uint16_t i = 0; i < count; ++i) {
    if (offset > size || lengths[i] > size - offset) {
      dpgNoteCutShort((long long)size);
      return -3;
    }
    const uint8_t* p = bytes + offset;
    dhnSection& s = image->sections[i];
    // The gzip signature in the data decides whether to inflate, not the `compressed` byte of the
    // index.
    if (lengths[i] >= 2 && p[0] == 0x1F && p[1] == 0x8B) {
      if (!Inflate(p, lengths[i], maxSection, &s.bytes)) return -3;
    } else {
      s.bytes.assign(p, p + lengths[i]);
    }
    offset += lengths[i];
  }
  return 0;
}

static bool Deflate(const dhnBytes& in, dhnBytes* out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
  // complete the stream.
  out->resize(deflateBound(&z, uLong(in.size())) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  const int rc = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool dhnFileBuild(const dhnFileImage& image, dhnBytes* out) {
  out->clear();
  out->insert(out->end(), image.magic, image.magic + 10);
  std::vector<dhnBytes> packed(image.sections.size());
  // Packing comes first because the index, written ahead of the data, needs the packed sizes.
  for (size_t i = 0; i < image.sections.size(); ++i)
    if (!Deflate(image.sections[i].bytes, &packed[i])) return false;
  // 18 fixed bytes, then per section two bytes, the name with its length and a u32. One section
  // with a 4-letter name gives 18 + 2 + 5 + 4 = 29, where its data begins.
  size_t header = 18;
  for (const dhnSection& s : image.sections) header += 2 + dhnStringSize(s.name) + 4;
  dhnWriteU32(out, uint32_t(header));
  dhnWriteU16(out, uint16_t(image.sections.size()));
  dhnWriteU16(out, image.reserved);
  for (size_t i = 0; i < image.sections.size(); ++i) {
    dhnWriteU8(out, image.sections[i].type);
    dhnWriteU8(out, 1);
    dhnStringWrite(out, image.sections[i].name);
    dhnWriteU32(out, uint32_t(packed[i].size()));
  }
  for (const dhnBytes& p : packed) out->insert(out->end(), p.begin(), p.end());
  return true;
}

bool dhnFileSave(const char* path, const dhnBytes& bytes) {
  // The temporary file sits beside the target because rename cannot move a file across file
  // systems.
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so the loop goes on from `done`; a result of 0
    // counts as failure rather than looping forever.
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // mkstemp creates the file for its owner only, hence the fchmod. Syncing before the rename keeps
  // the target name from pointing at data that has not reached the disk.
  ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path) == 0;
  if (!ok) {
    // unlink may change errno, and the caller should see the error that made the save fail.
    const int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
  }
  return ok;
}

bool dhnFileLoad(const char* path, dhnBytes* out, size_t limit) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // A file of exactly `limit` bytes is accepted. On failure here *out keeps the bytes read so
    // far.
    if (out->size() + n > limit) {
      ok = false;
      break;
    }
    out->insert(out->end(), buffer, buffer + n);
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  ok = ok && !std::ferror(f);
  std::fclose(f);
  return ok;
}
