// Fuzz target: the password field of native drawings and the settings
// that shape it. An input is three parts, each up to a zero byte: the text
// of a "nativefiles.prf" settings file, the password a host sets, and the
// first bytes of a file whose header is read as an open reads it. Checked:
//   - a host password is taken exactly when it has at most 31 characters;
//   - a taken password scrambled by either scheme unscrambles to itself;
//   - a masked header image unmasks to itself;
//   - a header written under the taken password (as a save writes it)
//     reads back whole under that password;
// and the file's header and its password field (at each layout's place)
// are read under the settings and the password.
//
// Seeds: settings files with every key and bad values, headers of every
// layout, plain and protected.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/native/fileformat.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativepassword.h"
#include "qor_common/files/osfile.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

namespace {

struct MemFile {
  int fd = -1;
  std::u16string path;
  bool Open(const char* name) {
    fd = memfd_create(name, MFD_CLOEXEC);
    path = STR_Utf8ToU16("/proc/self/fd/" + std::to_string(fd));
    return fd >= 0;
  }
  bool Set(const uint8_t* data, size_t size) {
    return ftruncate(fd, 0) == 0 && (size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  }
};
MemFile gInput, gWritten;

// The next part of the input, up to a zero byte or the end.
std::string Part(const uint8_t*& at, const uint8_t* end) {
  const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
  if (!stop) stop = end;
  std::string out(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
  at = stop < end ? stop + 1 : end;
  return out;
}

void CheckScrambles(const char* password) {
  for (PasswordScheme scheme : {PasswordScheme::kNew, PasswordScheme::kOld}) {
    uint8_t field[32];
    ScramblePassword(password, scheme, field);
    char back[32];
    const bool has = UnscramblePassword(field, scheme, back);
    if (has != (password[0] != 0) || std::strcmp(back, password) != 0) std::abort();
  }
  uint8_t image[kNativeHeaderImageSize];
  for (int32_t i = 0; i < kNativeHeaderImageSize; ++i) image[i] = static_cast<uint8_t>(i * 7 + 'Q');
  uint8_t again[kNativeHeaderImageSize];
  std::memcpy(again, image, sizeof(image));
  MaskHeaderRecord(password, again);
  RemoveHeaderMask(password, again, kNativeHeaderImageSize / 4, true);
  if (std::memcmp(again, image, sizeof(image)) != 0) std::abort();
}

// A header written by the save under the current password reads back.
void CheckWriteThenRead(const uint8_t* bytes, size_t n) {
  NativeFileHeader h{};
  h.magic = kNativeMagic;
  h.version = h.writerVersion = kHighestNativeVersion;
  h.headerWord = 1;
  uint8_t words[24] = {};
  std::memcpy(words, bytes, n < sizeof(words) ? n : sizeof(words));
  h.kind3D = words[0] % 3;
  h.wideText = words[1] & 1;
  std::memcpy(&h.bounds, words, sizeof(h.bounds) < sizeof(words) ? sizeof(h.bounds) : sizeof(words));
  std::strcpy(h.creatorTag, kCreatorTag);
  Handle header = nullptr, read = nullptr;
  if (SL_NewHandleFromBytes(sizeof(h), &header, &h) != 0) return;
  if (gWritten.Set(nullptr, 0)) {
    FileRecord file{};
    OS_InitFileRecord(gWritten.path.c_str(), &file);
    if (OS_OpenFile(&file, kFileOpenReadWrite, false) == 0) {
      const int written = WriteNativeHeader(header, &file);
      OS_CloseFile(&file);
      if (written == 0 && OS_OpenFile(&file, kFileOpenRead, false) == 0) {
        const int status = ReadNativeHeader(&read, &file);
        OS_CloseFile(&file);
        const NativeFileHeader* r = NAT_Header(read);
        if (status != 0 || !r || r->magic != h.magic || r->version != h.version || r->kind3D != h.kind3D ||
            r->wideText != h.wideText || std::memcmp(&r->bounds, &h.bounds, sizeof(h.bounds)) != 0)
          std::abort();
      }
    }
  }
  SL_DisposeHandle(read);
  SL_DisposeHandle(header);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!gInput.Open("fuzz-input") || !gWritten.Open("fuzz-written")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  const std::string settingsText = Part(at, end);
  const std::string password = Part(at, end);
  NAT_SetPasswordSettings(nullptr);
  NativePasswordSettings settings = *NAT_PasswordSettings();
  NAT_ParsePasswordSettings(settingsText.c_str(), &settings);
  NAT_SetPasswordSettings(&settings);
  SetFilePassword(nullptr);
  const bool taken = NAT_SetHostPassword(password.c_str());
  if (taken != (password.size() <= kPasswordChars)) std::abort();
  if (taken) {
    if (std::strcmp(NAT_HostPassword(), password.c_str()) != 0) std::abort();
    CheckScrambles(password.c_str());
    CheckWriteThenRead(at, static_cast<size_t>(end - at));
  }
  // The file: its header as an open reads it, and its field at each
  // layout's place.
  SetFilePassword(nullptr);
  if (gInput.Set(at, static_cast<size_t>(end - at))) {
    FileRecord file{};
    OS_InitFileRecord(gInput.path.c_str(), &file);
    if (OS_OpenFile(&file, kFileOpenRead, false) == 0) {
      Handle header = nullptr;
      ReadNativeHeader(&header, &file);
      SL_DisposeHandle(header);
      for (uint32_t version : {768u, 1280u, 1536u, kHighestNativeVersion}) {
        char field[32];
        if (ReadPasswordField(field, version, &file) && field[31] != 0) std::abort();
      }
      OS_CloseFile(&file);
    }
  }
  SetFilePassword(nullptr);
  NAT_ClearHostPassword();
  return 0;
}
