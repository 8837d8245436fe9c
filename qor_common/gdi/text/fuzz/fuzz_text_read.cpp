// Fuzz target: the styled-text reader of native drawing files. A text that
// reads back is written again and read a second time, which must give the
// same bytes: what the reader accepts, the writer can store.
// Input: byte 0 bit 0 reads through a whole-file buffer; bit 1 writes the
// narrow form; the rest is the record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_common/files/fuzz/fuzzfile.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

// The text as the writer stores it, through a memory file.
std::vector<uint8_t> WriteText(TEHandle text, bool wide) {
  static int fd = memfd_create("fuzz-output", MFD_CLOEXEC);
  std::vector<uint8_t> bytes;
  if (fd < 0) return bytes;
  std::u16string path = STR_Utf8ToU16("/proc/self/fd/" + std::to_string(fd));
  FileRecord* rec = nullptr;
  if (OS_NewFileRecord(&rec, path.c_str()) == kNoErr &&
      OS_OpenFile(rec, kFileOpenWrite, false) == kNoErr && TE_WriteText(rec, text, wide) == 0 &&
      OS_CloseFile(rec) == kNoErr) {
    off_t end = lseek(fd, 0, SEEK_END);
    bytes.resize(end > 0 ? static_cast<size_t>(end) : 0);
    if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) != end) bytes.clear();
  }
  OS_DisposeFileRecord(rec);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool buffered = data[0] & 1, wide = !(data[0] & 2);
  TEHandle text = nullptr;
  {
    FuzzFile file(data + 1, size - 1, buffered);
    if (!file.get() || TE_ReadText(file.get(), &text) != 0) return 0;
  }
  std::vector<uint8_t> once = WriteText(text, wide);
  TE_Dispose(&text);
  FuzzFile again(once.data(), once.size(), false);
  if (!again.get() || TE_ReadText(again.get(), &text) != 0) std::abort();
  if (WriteText(text, wide) != once) std::abort();
  TE_Dispose(&text);
  return 0;
}
