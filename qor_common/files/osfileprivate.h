// osfileprivate.h: helpers shared by the sources of the files module only.
#pragma once

#include <cstdint>
#include <string>

#include "qor_common/files/osfile.h"

namespace qor_files {

// Length of the file under an open stream (fstat, so the stream's position
// is left alone); -1 when it cannot be had.
int64_t StreamLength(FILE* stream);

// Whether the record holds a read buffer / a write buffer.
inline bool HasReadBuffer(const FileRecord* rec) {
  return rec->buffer != nullptr && rec->reading != 0;
}
inline bool HasWriteBuffer(const FileRecord* rec) {
  return rec->buffer != nullptr && rec->reading == 0;
}

// Opens a native path with open(2) flags, close-on-exec, if it names a
// regular file: anything else (a folder, named pipe, socket or device) is
// refused without being read or waited on, errno EISDIR or ENODEV. The
// descriptor, or -1 with errno set.
int OpenRegular(const std::string& native, int flags);

// Number of UTF-16 units before the terminator, at most `max`.
int32_t BoundedLength(const char16_t* text, int32_t max);

}  // namespace qor_files
