// ospathtext.cpp: names, folders and extensions of path text, and record
// names.
#include <sys/stat.h>

#include <cstring>

#include "qor_common/files/osfile.h"
#include "qor_common/files/osfileprivate.h"
#include "qor_common/files/ospaths.h"

using namespace qor_files;

namespace {

// Both characters split a path here whatever the platform, so Windows-style text such as "a\b" is
// cut in the same places as "a/b".
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

int32_t Length(const char16_t* text) { return BoundedLength(text, INT32_MAX); }

// Index of the last separator, or -1.
int32_t LastSeparator(const char16_t* path, int32_t len) {
  for (int32_t i = len - 1; i >= 0; --i) {
    if (IsSeparator(path[i])) return i;
  }
  return -1;
}

// A null text counts as containing nothing, which lets SeparatorOf pass its arguments on
// unchecked.
bool Contains(const char16_t* text, char16_t c) {
  for (; text != nullptr && *text; ++text) {
    if (*text == c) return true;
  }
  return false;
}

// The separator a path uses: '\' when it has one and no '/', else '/'.
char16_t SeparatorOf(const char16_t* path, const char16_t* other) {
  // The second text is asked only when the first has no separator at all. "a\b" gives '\', while
  // the mixed "a\b/c" gives '/'.
  bool back = Contains(path, u'\\');
  bool slash = Contains(path, u'/');
  if (!back && !slash && other != nullptr) {
    back = Contains(other, u'\\');
    slash = Contains(other, u'/');
  }
  return back && !slash ? u'\\' : u'/';
}

// Capacity counts the terminator: 5 units into a capacity of 4 store 3 units and a zero. The
// ranges must not overlap, because memcpy does the copying.
void CopyBounded(char16_t* out, const char16_t* src, int32_t count, int32_t capacity) {
  if (capacity < 1) return;
  if (count > capacity - 1) count = capacity - 1;
  std::memcpy(out, src, static_cast<size_t>(count) * sizeof(char16_t));
  out[count] = 0;
}

}  // namespace

int OS_GetFileName(char16_t* out, const FileRecord* rec) {
  if (out == nullptr) return kErrBadArg;
  // Emptied before the record is checked, so a caller that ignores the error still finds a
  // terminated text.
  out[0] = 0;
  if (rec == nullptr) return kErrBadArg;
  CopyBounded(out, rec->name, BoundedLength(rec->name, kFileNameChars), kFileNameChars);
  return kNoErr;
}

int OS_GetFilePath(char16_t* out, const FileRecord* rec) {
  if (out == nullptr) return kErrBadArg;
  out[0] = 0;
  if (rec == nullptr) return kErrBadArg;
  CopyBounded(out, rec->path, BoundedLength(rec->path, kFilePathChars), kFilePathChars);
  return kNoErr;
}

// Compares device and inode numbers, not spelling, so two different paths to one file match. A
// path that stat cannot resolve matches nothing, not even itself.
bool OS_SameFile(const FileRecord* a, const FileRecord* b) {
  if (a == nullptr || b == nullptr || a->path[0] == 0 || b->path[0] == 0) return false;
  struct stat sa, sb;
  if (stat(OS_NativePath(a->path).c_str(), &sa) != 0) return false;
  if (stat(OS_NativePath(b->path).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void OS_FileNameFromPath(const char16_t* path, char16_t* out, int32_t capacity) {
  if (out == nullptr || capacity < 1) return;
  out[0] = 0;
  if (path == nullptr) return;
  int32_t len = Length(path);
  // With no separator the index is -1, so the name starts at 0 and the whole path is the name. A
  // path that ends in a separator gives an empty name.
  int32_t start = LastSeparator(path, len) + 1;
  CopyBounded(out, path + start, len - start, capacity);
}

void OS_FolderOfPath(char16_t* path) {
  if (path == nullptr) return;
  int32_t sep = LastSeparator(path, Length(path));
  // The separator stays: "a/b.txt" becomes "a/". A path without one is left as it is.
  if (sep >= 0) path[sep + 1] = 0;
}

int OS_SetFileRecordName(FileRecord* rec, const char16_t* name) {
  if (rec == nullptr) return kErrBadArg;
  if (name == nullptr) name = u"";
  // Twice the record's size, so a separator and the new name can be put together here before the
  // length check. The record itself stays untouched until the result is known to fit.
  char16_t path[kFilePathChars * 2] = {};
  int32_t len = BoundedLength(rec->path, kFilePathChars);
  std::memcpy(path, rec->path, static_cast<size_t>(len) * sizeof(char16_t));
  if (rec->name[0] != 0) {
    // Replace the last component (found by position, so a folder of the same
    // name earlier in the path is left alone).
    path[LastSeparator(path, len) + 1] = 0;
  } else if (len > 0 && !IsSeparator(path[len - 1])) {
    path[len] = SeparatorOf(path, name);
    path[len + 1] = 0;
  }
  int32_t head = Length(path);
  int32_t nameLen = Length(name);
  if (head + nameLen > kFilePathChars - 1) return kErrBadArg;  // would not fit: unchanged
  CopyBounded(path + head, name, nameLen, kFilePathChars * 2 - head);

  // The stream belongs to the old file: finish it rather than leak it.
  OS_FlushFileBuffer(rec);
  OS_CloseFile(rec);
  OS_EndFileBuffer(rec);
  OS_InitFileRecord(path, rec);
  return kNoErr;
}

bool OS_StripExtension(char16_t* path) {
  if (path == nullptr) return false;
  int32_t len = Length(path);
  // Stopping at index 1 keeps a leading dot from counting, so ".profile" has no extension. Only
  // the last dot matters: "x.tar.gz" becomes "x.tar".
  for (int32_t i = len - 1; i >= 1; --i) {
    if (IsSeparator(path[i])) return false;
    if (path[i] == u'.') {
      if (len - i - 1 <= 33) path[i] = 0;
      return true;
    }
  }
  return false;
}

bool OS_GetExtension(const char16_t* path, char16_t* out) {
  if (out == nullptr) return false;
  out[0] = 0;
  if (path == nullptr) return false;
  int32_t len = Length(path);
  for (int32_t i = len - 1; i >= 1; --i) {
    if (path[i] == u'.') {
      if (len - i - 1 > 32) return false;
      // The dot is copied too, so "a.txt" gives ".txt". The caller's buffer needs 34 units: the
      // dot, up to 32 more and the terminator.
      CopyBounded(out, path + i, len - i, 34);
      return true;
    }
  }
  return false;
}

void OS_JoinPath(char16_t* path, const char16_t* name, int32_t size) {
  if (path == nullptr || size < 1) return;
  if (name == nullptr) name = u"";
  int32_t len = BoundedLength(path, size - 1);
  path[len] = 0;
  bool pathEnds = len > 0 && IsSeparator(path[len - 1]);
  bool nameStarts = IsSeparator(name[0]);
  // Leaves one separator at the joint: for "a/" and "/b" the path's own is dropped and the name's
  // is copied, giving "a/b". If just one side has it, the texts are joined as they are.
  if (pathEnds && nameStarts) {
    --len;
  } else if (!pathEnds && !nameStarts && len < size - 1) {
    path[len++] = SeparatorOf(path, name);
  }
  CopyBounded(path + len, name, Length(name), size - len);
}
