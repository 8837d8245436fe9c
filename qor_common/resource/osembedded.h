// osembedded.h: the files of the repository's resources/ folder, compiled
// into the library at build time by embed_resources.cmake.
//
// Each file is known by its path relative to resources/, with '/' as the
// separator ("strings.txt", "icons/1063.png"). The bytes are read-only and
// live for the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

struct RES_EmbeddedFile {
  const char* name;     // path relative to resources/
  const uint8_t* data;  // the file's bytes (followed by one 0 byte)
  size_t size;          // byte count without that 0
};

// All embedded files, sorted by name. Defined by the generated source.
extern const RES_EmbeddedFile kResEmbeddedFiles[];
extern const size_t kResEmbeddedFileCount;

// The embedded file of that name, or null.
const RES_EmbeddedFile* RES_FindEmbedded(const char* name);
