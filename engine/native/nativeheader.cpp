// nativeheader.cpp: reading the header's layouts, filling and writing it
// (nativeheader.h).
#include "engine/native/nativeheader.h"

#include <bit>
#include <cstring>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativepassword.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

// Reads, fills and writes the fixed header of a native file. Reading hands one work record to a
// row of layout readers: kErrNotThisLayout passes it on to the next, and any other status, success
// included, ends the search. A reader changes the record only once it has accepted the file, so a
// refusal leaves nothing behind. For a save, the header is filled from the document, then written
// as a full image, and the password field goes over part of that image afterwards. Both directions
// share the current password, which the readers may set or clear for the file being opened.
#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int. Bytes 00 00 0A 22 give 2594.
uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Reads n bytes at an offset; the platform's status (end of data included).
int ReadAt(FileRecord* file, int32_t offset, uint8_t* out, int32_t n) {
  return OS_ReadBytesAt(offset, file, out, n);
}

// Case-insensitive search of an ASCII fragment in the file's name.
bool NameContains(const FileRecord* file, const char* fragment) {
  const std::u16string name(file->name);
  const size_t n = std::strlen(fragment);
  // Written as i + n <= size because the sizes are unsigned: size - n would wrap round for a name
  // shorter than the fragment. Only the name is folded to lower case, so the fragment must be
  // given in lower case.
  for (size_t i = 0; i + n <= name.size(); ++i) {
    size_t k = 0;
    for (; k < n; ++k) {
      char16_t c = name[i + k];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      if (c != static_cast<char16_t>(fragment[k])) break;
    }
    if (k == n) return true;
  }
  return false;
}

// A redlining file keeps the redlining password as its per-open password.
void RedliningTest(const FileRecord* file, const char* stored, bool alsoQvd) {
  // Both tests must hold: the stored password equals the redlining password, and the name carries
  // the mark. Otherwise the per-open password stays as it is.
  if (std::strcmp(stored, NAT_PasswordSettings()->redliningPassword) != 0) return;
  if (NameContains(file, "_rl.qor") || (alsoQvd && NameContains(file, "_rl.qvd")))
    SetFilePassword(stored);
}

// The ten words of a current layout's first 40 bytes into the header.
void ParseCurrentWords(const uint8_t* raw, NativeFileHeader* h) {
  h->magic = BE32(raw);
  h->version = BE32(raw + 4);
  h->writerVersion = BE32(raw + 8);
  h->headerWord = BE16(raw + 12);
  h->kind3D = raw[14];
  h->wideText = raw[15];
  // The six bounds are consecutive floats at 16, 20 and so on to 36, ending at byte 40 where the
  // password field starts. The creator tag is not touched, so it keeps the default set by
  // ReadNativeHeader.
  float* b = &h->bounds.minY;
  for (int i = 0; i < 6; ++i) b[i] = std::bit_cast<float>(BE32(raw + 16 + 4 * i));
}

// The password field of a layout and the first n bytes of the file: 0 with
// *hasPassword and the unscrambled password, or the read's status.
int ReadFieldAndHead(FileRecord* file, int32_t fieldAt, PasswordScheme scheme, char password[32], bool* hasPassword,
                     uint8_t* raw, int32_t n) {
  uint8_t field[32];
  // The field is read before the head, so a file too short to hold it ends with the read's status
  // and the head is not tried.
  int status = ReadAt(file, fieldAt, field, 32);
  if (status != kNoErr) return status;
  *hasPassword = UnscramblePassword(field, scheme, password);
  return ReadAt(file, 0, raw, n);
}

// Layouts 2594, 2565, 1792 and 1536.
int ReadCurrentLayout(FileRecord* file, NativeFileHeader* h, uint32_t lowest, bool takesCompressed) {
  char password[32];
  bool hasPassword = false;
  uint8_t raw[40];
  const int status = ReadFieldAndHead(file, kPasswordFieldOffset, PasswordScheme::kNew, password, &hasPassword, raw, 40);
  if (status != kNoErr) return status;
  const uint32_t first = BE32(raw);
  // Where the compressed form is not taken, a plain "QORZ" does not count as plain here and is
  // refused by the magic test below.
  const bool plain = first == kNativeMagic || (takesCompressed && first == kCompressedMagic);
  // A plain magic means an unprotected file, whatever the field holds.
  if (hasPassword && !plain) UnmaskHeaderWords(password, raw);
  // Parsed into a copy, so that a refusal leaves the caller's record as the next layout expects
  // it.
  NativeFileHeader read = *h;
  ParseCurrentWords(raw, &read);
  const bool magicOk = read.magic == kNativeMagic || (takesCompressed && read.magic == kCompressedMagic);
  // Only the lower limit is tested. Version 1800 is refused for 2594 and 2565 and taken for 1792;
  // versions that are too new are caught in ReadNativeHeader.
  if (!magicOk || read.version < lowest) return kErrNotThisLayout;
  *h = read;
  if (!hasPassword || plain) return kNoErr;
  // Comes before the comparison with the current password, so that a per-open password set here is
  // already in place for it.
  RedliningTest(file, password, lowest == 2594);
  char current[32];
  if (GetCurrentPassword(current) && std::strcmp(current, password) == 0) return kNoErr;
  // The passwords differ, or there is no current one, so the per-open password is dropped. The
  // header is already filled; the two newest layouts accept it, the older two return kErrPassword,
  // which also ends the search.
  SetFilePassword(nullptr);
  return lowest >= 2565 ? kNoErr : kErrPassword;
}

int ReadLayout1280(FileRecord* file, NativeFileHeader* h) {
  char password[32];
  bool hasPassword = false;
  uint8_t raw[40];
  const int status = ReadFieldAndHead(file, kPasswordFieldOffset, PasswordScheme::kOld, password, &hasPassword, raw, 40);
  if (status != kNoErr) return status;
  RedliningTest(file, password, false);
  char current[32];
  // Unlike the later layouts, the mask comes from the current password and not from the stored
  // one. With a wrong or missing password the magic stays unreadable and the layout is refused
  // below.
  if (hasPassword && BE32(raw) != kNativeMagic && GetCurrentPassword(current))
    UnmaskHeaderWordsNative(40, raw, current);
  NativeFileHeader read = *h;
  ParseCurrentWords(raw, &read);
  if (read.magic != kNativeMagic || read.version < 1280) return kErrNotThisLayout;
  *h = read;
  return kNoErr;
}

int ReadLayout768(FileRecord* file, NativeFileHeader* h) {
  char password[32];
  bool hasPassword = false;
  uint8_t raw[108];
  // The password field at 224 lies beyond the 108 header bytes, so it takes a read of its own.
  const int status =
      ReadFieldAndHead(file, kOldPasswordFieldOffset, PasswordScheme::kOld, password, &hasPassword, raw, 108);
  if (status != kNoErr) return status;
  char current[32];
  if (hasPassword && BE32(raw) != kNativeMagic && GetCurrentPassword(current)) {
    // Files of this layout were written with the Mac character set.
    for (char& c : current) {
      // Taken as unsigned because char may be signed, and a negative value would fail the 0x80
      // test. ASCII characters need no conversion.
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x80) c = static_cast<char>(STR_WesternByteToMacRoman(u));
    }
    UnmaskHeaderWordsNative(108, raw, current);
  }
  // Both tests come before the first write to h, so no copy of the record is needed. The wide flag
  // is not set and stays 0.
  if (BE32(raw) != kNativeMagic || BE32(raw + 4) < 768) return kErrNotThisLayout;
  h->magic = kNativeMagic;
  h->version = BE32(raw + 4);
  h->writerVersion = BE32(raw + 8);
  h->headerWord = BE16(raw + 48);
  h->kind3D = BE16(raw + 50) != 0 ? 1 : 0;
  float* b = &h->bounds.minY;
  for (int i = 0; i < 6; ++i) b[i] = std::bit_cast<float>(BE32(raw + 52 + 4 * i));
  std::memset(h->creatorTag, 0, sizeof(h->creatorTag));
  std::memcpy(h->creatorTag, raw + 76, 32);
  // The terminator replaces the last of the 32 copied bytes, so at most 31 characters of the tag
  // survive.
  h->creatorTag[31] = 0;
  return kNoErr;
}

int ReadTaggedLayout(FileRecord* file, NativeFileHeader* h) {
  uint8_t raw[120];
  const int status = ReadAt(file, 0, raw, 120);
  if (status != kNoErr) return status;
  const uint32_t version = BE32(raw + 34);
  // There is no magic to test, so the version word alone decides. This reader therefore stands
  // last, after the layouts that do check one.
  if (!IsTaggedNativeVersion(version)) return kErrNotThisLayout;
  h->magic = kNativeMagic;
  h->version = version;
  h->writerVersion = BE32(raw + 38);
  std::memset(h->creatorTag, 0, sizeof(h->creatorTag));
  for (int i = 0; i < 18 && raw[74 + i]; ++i) h->creatorTag[i] = static_cast<char>(raw[74 + i]);
  float* b = &h->bounds.minY;
  // These bounds are whole numbers, converted by value and not by bit pattern: FF FF FF F6 becomes
  // -10.0. The layout holds four of them, so the last two are set to 0.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<float>(static_cast<int32_t>(BE32(raw + 104 + 4 * i)));
  b[4] = b[5] = 0.0f;
  return kNoErr;
}

// True when the first words are a native header masked under some other
// mask: the one 4-byte pattern that turns the first word into a magic also
// turns the next two into versions of the protected layouts. (A mask XORs
// every word with the same pattern, whichever byte order it was applied
// in.)
bool LooksLikeForeignMaskedHeader(FileRecord* file) {
  uint8_t raw[12];
  uint8_t field[32];
  // A failed read counts as "not recognised", and the caller then reports kErrBadFile.
  if (ReadAt(file, 0, raw, 12) != kNoErr || ReadAt(file, kPasswordFieldOffset, field, 32) != kNoErr)
    return false;
  // Sums the first 31 bytes of the field; if all are zero, the file is not taken for a protected
  // one.
  uint32_t sum = 0;
  for (int i = 0; i < 31; ++i) sum += field[i];
  if (sum == 0) return false;
  for (const char* magic : {"QORF", "QORZ"}) {
    uint8_t pattern[4];
    bool none = true;
    for (int k = 0; k < 4; ++k) {
      // XOR with the expected letter gives the mask byte: a stored 0x1A against 'Q' (0x51) gives
      // 0x4B. Any first word yields some pattern, so only the two version words tested below can
      // confirm it.
      pattern[k] = raw[k] ^ static_cast<uint8_t>(magic[k]);
      none = none && pattern[k] == 0;
    }
    // A pattern of zeros means the magic is readable as it stands, so the header is not masked.
    if (none) continue;
    uint8_t v[8];
    for (int k = 0; k < 8; ++k) v[k] = raw[4 + k] ^ pattern[k % 4];
    const uint32_t version = BE32(v), writer = BE32(v + 4);
    if (version >= 1280 && IsKnownNativeVersion(version) && writer >= 1280 && writer <= 0xFFFF) return true;
  }
  return false;
}

using LayoutReader = int (*)(FileRecord*, NativeFileHeader*);
int Layout2594(FileRecord* f, NativeFileHeader* h) { return ReadCurrentLayout(f, h, 2594, true); }
int Layout2565(FileRecord* f, NativeFileHeader* h) { return ReadCurrentLayout(f, h, 2565, true); }
int Layout1792(FileRecord* f, NativeFileHeader* h) { return ReadCurrentLayout(f, h, 1792, true); }
int Layout1536(FileRecord* f, NativeFileHeader* h) { return ReadCurrentLayout(f, h, 1536, false); }
// The order matters: each of the current layouts takes every version from its lowest up, so an
// older one placed first would claim newer files and apply its own password rule to them.
constexpr LayoutReader kLayouts[] = {Layout2594,     Layout2565,    Layout1792,      Layout1536,
                                     ReadLayout1280, ReadLayout768, ReadTaggedLayout};

}  // namespace

int ReadNativeHeader(Handle* out, FileRecord* file) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  NativeFileHeader work{};
  // Stays in the header unless a layout brings a tag of its own.
  std::strcpy(work.creatorTag, kNoCreatorTag);
  int status = kErrNotThisLayout;
  for (LayoutReader layout : kLayouts) {
    status = layout(file, &work);
    if (status != kErrNotThisLayout) break;
  }
  if (status == kErrNotThisLayout) {
    // Runs only after all layouts have refused, and only chooses between two errors; it never
    // makes the file readable.
    if (LooksLikeForeignMaskedHeader(file)) {
      NAT_LOG(u"%s is a protected drawing whose password key this engine does not share\r\n",
              file->path);
      return kErrPassword;
    }
    return kErrBadFile;
  }
  if (status != kNoErr) return status;
  // A layout accepted the file but its version is not supported. The caller gets kErrNotThisLayout
  // here, against kErrBadFile when no layout fitted.
  if (!IsKnownNativeVersion(work.version) || work.version > kHighestNativeVersion)
    return kErrNotThisLayout;
  return SL_NewHandleFromBytes(sizeof(work), out, &work);
}

bool ReadPasswordField(char out[32], uint32_t version, FileRecord* file) {
  uint8_t field[32];
  // Offset and scramble change at different versions: 1000 means offset 224 and the old scramble,
  // 1400 offset 40 and the old one, 1600 offset 40 and the new one. WritePasswordField must keep
  // the same limits.
  const bool old = version < 1536;
  const int32_t at = version < 1280 ? kOldPasswordFieldOffset : kPasswordFieldOffset;
  if (ReadAt(file, at, field, 32) != kNoErr) {
    // On a failed read the caller gets a zeroed buffer, not leftover bytes.
    std::memset(out, 0, 32);
    return false;
  }
  UnscramblePassword(field, old ? PasswordScheme::kOld : PasswordScheme::kNew, out);
  return true;
}

// Replaces the 32 bytes of the field only. Header words already masked in the file are not masked
// anew.
bool WritePasswordField(const char* password, FileRecord* file, uint32_t version) {
  uint8_t field[32];
  ScramblePassword(password, version < 1536 ? PasswordScheme::kOld : PasswordScheme::kNew, field);
  const int32_t at = version < 1280 ? kOldPasswordFieldOffset : kPasswordFieldOffset;
  return OS_WriteBytesAt(file, field, 32, at) == kNoErr;
}

int NewNativeHeader(Handle* out, DocumentRecord* doc) {
  *out = nullptr;
  NativeFileHeader h{};
  std::strcpy(h.creatorTag, kCreatorTag);
  Handle header = nullptr;
  if (SL_NewHandleFromBytes(sizeof(h), &header, &h) != kNoErr) return kErrMemory;
  // The new handle reaches the caller only once it is filled; on failure it is disposed here and
  // *out stays null.
  const int status = FillNativeHeader(header, doc);
  if (status != kNoErr) {
    SL_DisposeHandle(header);
    return status;
  }
  *out = header;
  return kNoErr;
}

int FillNativeHeader(Handle headerHandle, DocumentRecord* doc) {
  NativeFileHeader* h = NAT_Header(headerHandle);
  if (!h || !doc) return kErrBadHandle;
  h->magic = kNativeMagic;
  h->version = kHighestNativeVersion;
  h->writerVersion = kHighestNativeVersion;
  h->headerWord = 1;
  GrObjectHandle root = doc->objects.root;
  h->kind3D = 0;
  if (OBJ_Type(root) == GROBJ_3DGROUP) {
    h->kind3D = 1;
  } else {
    // Without a root the walk starts at the drawing list. It ends at the first live 3D group, as
    // one is enough for kind 2; deleted groups do not count.
    for (GrObjectHandle o = root ? root : doc->objects.drawing; o; o = NextInTree(o)) {
      if (OBJ_IsLive(o) && OBJ_Type(o) == GROBJ_3DGROUP) {
        h->kind3D = 2;
        break;
      }
    }
  }
  const bool wide = DocumentNeedsWideText(doc);
  // The pointer is fetched again after the call instead of being kept across it, in case the
  // handle's data has moved.
  h = NAT_Header(headerHandle);
  h->wideText = wide ? 1 : 0;
  // This changes the document as well as the header: the drawing list is linked under the root and
  // the objects' bounds are recomputed. It must come before the bounds are gathered below.
  if (root && !doc->view3DState) {
    (void)OBJ_SetFirstChild(root, doc->objects.drawing);
    // Sub-objects too, each keeping the box of its own geometry: the reader
    // measures them so.
    UpdateObjectBounds(root, &doc->tables, 4 | kBoundsSubObjectsApart);
  }
  FloatBounds3D box{};
  FloatPoint3D centre{};
  GetListBoundsAndCenter(&box, &centre, doc->objects.drawing, false);
  NAT_Header(headerHandle)->bounds = box;
  return kNoErr;
}

int WriteNativeHeader(Handle headerHandle, FileRecord* file) {
  const NativeFileHeader* h = NAT_Header(headerHandle);
  if (!h) return kErrBadHandle;
  uint8_t image[kNativeHeaderImageSize] = {};
  PutBE32(image, h->magic);
  // Both versions come from the constant and not from the record, so a header read from an older
  // file is still written as the newest.
  PutBE32(image + 4, kHighestNativeVersion);
  PutBE32(image + 8, kHighestNativeVersion);
  image[12] = static_cast<uint8_t>(h->headerWord >> 8);
  image[13] = static_cast<uint8_t>(h->headerWord);
  image[14] = h->kind3D;
  image[15] = h->wideText;
  const float* b = &h->bounds.minY;
  for (int i = 0; i < 6; ++i) PutBE32(image + 16 + 4 * i, std::bit_cast<uint32_t>(b[i]));
  // The tag's 256 bytes fill the image exactly, from 40 to 296. A longer tag field would overrun
  // it.
  std::memcpy(image + 40, h->creatorTag, sizeof(h->creatorTag));
  char password[32];
  // The mask is applied to the finished image, so every field must be in place before this.
  if (GetCurrentPassword(password)) MaskHeaderRecord(password, image);
  const int status = OS_WriteBytesAt(file, image, kNativeHeaderImageSize, 0);
  if (status != kNoErr) return status;
  uint8_t field[32];
  ScramblePassword(password, PasswordScheme::kNew, field);
  std::memset(password, 0, sizeof(password));
  // Must follow the image, which also covers bytes 40 to 71 and would overwrite the field.
  const int fieldStatus = OS_WriteBytesAt(file, field, 32, kPasswordFieldOffset);
  return fieldStatus != kNoErr ? fieldStatus : status;
}
