// dhntag.h: the tagged binary container of HNG shape files and binary HNS
// assembly files, both directions.
//
// A file is a 10-byte magic, a small header, an index of sections and the
// sections themselves, each one gzip stream holding one tag. A tag is a
// 16-bit word (bits 0-8 id, 9-11 count of size bytes, 12-14 count of flag
// bytes, 15 container bit), then the size bytes, then the flag bytes, then
// exactly `size` bytes of its own data; a container's sub-tags follow its
// data and end with the end word 0. Everything is little-endian.
//
// Reading works on bytes in memory: a section is inflated whole (its
// declared size is checked against what is left of the file first), and
// every field is read through a dhnCursor that knows how many bytes remain,
// so no count, index or size taken from a file can lead a read outside the
// bytes or the tables. A tag's own data is read through a cursor of its
// own, limited to the declared size: unread data is simply skipped, and a
// field that would run past it fails the read instead of eating into the
// next tag.
//
// Index lists are delta-coded with one rule for both directions: a running
// base starts at 0, each stored value is added to it (modulo the width),
// and the base becomes that index plus one, so runs of consecutive indices
// store zeros (0,1,2 as 0,0,0; 5,6,7 as 5,0,0). dhnIndexEncode and
// dhnIndexDecode are the only implementations of that rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- reading ------------------------------------------------------------------

// Bytes being read: `pos` never passes `size`. A failed read leaves `failed`
// set and every later read fails too, so a record's fields can be read one
// after another and checked once.
struct dhnCursor {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool failed;
};

inline dhnCursor dhnCursorMake(const uint8_t* data, size_t size) { return {data, size, 0, false}; }
inline size_t dhnRemaining(const dhnCursor* c) { return c->size - c->pos; }

bool dhnReadU8(dhnCursor* c, uint8_t* out);
bool dhnReadU16(dhnCursor* c, uint16_t* out);
bool dhnReadU32(dhnCursor* c, uint32_t* out);
bool dhnReadF32(dhnCursor* c, float* out);
bool dhnReadF64(dhnCursor* c, double* out);
// A little-endian unsigned value of `width` bytes (1 to 4).
bool dhnReadFixed(dhnCursor* c, int width, uint32_t* out);
// 7 bits a byte, lowest group first, high bit set while more follow. A
// value beyond 32 bits fails.
bool dhnVarUintRead(dhnCursor* c, uint32_t* out);
// A varuint byte count and the bytes; 0 is the empty text.
bool dhnStringRead(dhnCursor* c, std::string* out);
bool dhnSkip(dhnCursor* c, size_t count);
// True when `count` items of `itemSize` bytes can still be read: checked
// before anything is allocated for them.
bool dhnCanRead(const dhnCursor* c, uint64_t count, uint64_t itemSize);

// One tag header and a cursor over exactly its own data.
struct dhnTag {
  uint16_t id;
  bool container;
  uint32_t flags;
  uint32_t size;
  size_t at;        // position of the tag word (for messages)
  dhnCursor data;   // the tag's own data
};

// Reads a tag header and steps over its data (the data stay readable
// through tag->data). False, with error 1 "Failed to read tag ..." reported,
// when the word, the size or flag bytes, or the data run past the bytes.
bool dhnTagRead(dhnCursor* c, dhnTag* tag);
// Skips the sub-tags of a container tag whose header was just read, up to
// and including its end word; nothing for a plain tag. False (error 11174)
// when a tag cannot be read. Nesting is counted, never recursed into.
bool dhnTagSkip(dhnCursor* c, const dhnTag* tag);
// Warns (level 1) when the tag has flag bits beyond `knownFlags` or data
// left unread; the data are skipped by construction.
void dhnTagCheckExtra(const dhnTag* tag, uint32_t knownFlags);

// ---- indices ------------------------------------------------------------------

// The width in bytes of indices into a table of n entries: 1 up to 256, 2 up
// to 65,536, 3 up to 16,777,216, else 4.
int dhnIndexWidth(uint64_t n);
// The index a stored value stands for, and the next base (index + 1).
uint32_t dhnIndexDecode(uint32_t stored, uint32_t* base, int width);
// The value to store for `index`, and the next base (index + 1).
uint32_t dhnIndexEncode(uint32_t index, uint32_t* base, int width);
// Reads one running index of the width and decodes it.
bool dhnIndexRead(dhnCursor* c, int width, uint32_t* base, uint32_t* out);

// ---- writing ------------------------------------------------------------------

// Bytes being written: a section's tags are built in memory and compressed
// when the section ends.
using dhnBytes = std::vector<uint8_t>;

void dhnWriteU8(dhnBytes* out, uint8_t v);
void dhnWriteU16(dhnBytes* out, uint16_t v);
void dhnWriteU32(dhnBytes* out, uint32_t v);
void dhnWriteF32(dhnBytes* out, float v);
void dhnWriteF64(dhnBytes* out, double v);
void dhnWriteFixed(dhnBytes* out, uint32_t v, int width);
// Bytes a varuint of the value takes.
int dhnVarUintSize(uint32_t v);
void dhnVarUintWrite(dhnBytes* out, uint32_t v);
// Size of a plain text as written (count and bytes).
size_t dhnStringSize(const std::string& text);
void dhnStringWrite(dhnBytes* out, const std::string& text);
// The minimal count of bytes for a size or flag value: 0 for 0, then 1-4.
int dhnValueBytes(uint32_t v);
// The tag word with minimal size and flag byte counts, then those bytes.
// The caller writes exactly `size` bytes of data next.
void dhnTagWrite(dhnBytes* out, uint16_t id, bool container, uint32_t size, uint32_t flags);
// The end word of the most recent open container.
void dhnEndWrite(dhnBytes* out);
// Writes one index of a running list.
void dhnIndexWrite(dhnBytes* out, uint32_t index, uint32_t* base, int width);

// ---- files --------------------------------------------------------------------

struct dhnSection {
  uint8_t type;        // HNG: 5 tessellation; HNS: 1 symbols, 2 structure, 3 properties
  uint8_t compressed;  // 1 in the files we write
  std::string name;
  dhnBytes bytes;      // the section's tags, uncompressed
};

struct dhnFileImage {
  char magic[10];
  uint16_t reserved;
  std::vector<dhnSection> sections;
};

// Splits a whole file into its header and inflated sections. 0 on success;
// 11137-style failures are reported by the caller from the result:
//   -1 shorter than the header, -2 the index runs past the file, -3 a
//   section lies outside the file or does not inflate. A file that ends
//   before its header, index or sections do is noted as cut short at its
//   length (dpgNoteCutShort).
// Inflated sections are capped at `maxSection` bytes (a bomb is refused).
int dhnFileParse(const uint8_t* bytes, size_t size, dhnFileImage* image,
                 size_t maxSection = size_t(1) << 30);
// The file bytes of an image: each section gzip-compressed.
bool dhnFileBuild(const dhnFileImage& image, dhnBytes* out);
// Writes bytes to a temporary file in the target's folder and renames it
// into place once complete and flushed; false with errno kept on failure.
bool dhnFileSave(const char* path, const dhnBytes& bytes);
// Reads a whole file (at most `limit` bytes); false when it cannot be read.
bool dhnFileLoad(const char* path, dhnBytes* out, size_t limit = size_t(1) << 31);
