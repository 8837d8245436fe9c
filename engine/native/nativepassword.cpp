// nativepassword.cpp: scrambles, the header mask, the settings and the
// passwords held (nativepassword.h).
#include "engine/native/nativepassword.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qor_common/files/osfile.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osutils/osutils.h"

namespace {

// Turns a drawing password into its 32-byte stored field and back, derives the 32-bit mask XORed
// over header words, and holds the settings and the two passwords in use. Both scrambles and the
// mask fetch their key material through NAT_PasswordSettings, which loads the defaults and then
// the preferences file on first use unless settings were installed before. A field written under
// one set of settings therefore has to be read under the same set. The held passwords are not fed
// into the scrambles here: callers fetch one with GetCurrentPassword and pass it in.
constexpr NativePasswordSettings kDefaults = {{'Q', 'v', 'K', 'y'}, 0x5A17C3E9u, "dorvint"};

NativePasswordSettings gSettings = kDefaults;
bool gSettingsLoaded = false;
// Both buffers start zeroed and their last byte stays 0, which the strlen calls below rely on.
char gHostPassword[32];
char gFilePassword[32];

void Wipe(char* p, size_t n) {
  // Writes through a volatile pointer may not be optimised away, as a plain memset of memory not
  // read again could be.
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

uint32_t WordAt(const uint8_t* p, bool bigEndian) {
  // The casts come before the shifts: a byte promoted to int and shifted by 24 could overflow the
  // sign bit.
  return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                   : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
void PutWord(uint8_t* p, uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) p[bigEndian ? i : 3 - i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::string Trim(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  return t.substr(i);
}

void ApplySetting(const std::string& rawKey, const std::string& value, NativePasswordSettings* s) {
  std::string key;
  for (char c : rawKey) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key == "password key") {
    // The key is four bytes with no terminator, so a value of any other length is ignored.
    if (value.size() == 4) std::memcpy(s->key, value.data(), 4);
  } else if (key == "password constant") {
    char* end = nullptr;
    const unsigned long v = std::strtoul(value.c_str(), &end, 16);
    // The whole value must be hex: "12G" stops at the G and leaves the constant as it was.
    if (!value.empty() && end && *end == 0 && v <= 0xFFFFFFFFul) s->constant = static_cast<uint32_t>(v);
  } else if (key == "redlining password") {
    if (!value.empty() && value.size() <= kPasswordChars) {
      // Clearing first keeps the tail of a longer earlier password from following a shorter one.
      std::memset(s->redliningPassword, 0, sizeof(s->redliningPassword));
      std::memcpy(s->redliningPassword, value.data(), value.size());
    }
  }
}

// The settings file of the preferences folder, when there is one.
void LoadSettingsFile() {
  char16_t folder[kOSPathChars];
  if (!OS_GetPrefsFolder(folder)) return;
  OS_JoinPath(folder, u"nativefiles.prf", kOSPathChars);
  FileRecord file{};
  OS_InitFileRecord(folder, &file);
  if (OS_OpenFile(&file, kFileOpenRead, false) != kNoErr) return;
  std::string text;
  char chunk[1024];
  for (int32_t n = 0; text.size() < 16384;) {
    // n carries the buffer size in and the byte count out, so it is set again for each read.
    n = sizeof(chunk);
    if (OS_ReadFileRaw(&file, &n, chunk) != kNoErr || n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  OS_CloseFile(&file);
  NAT_ParsePasswordSettings(text.c_str(), &gSettings);
}

}  // namespace

const NativePasswordSettings* NAT_PasswordSettings() {
  if (!gSettingsLoaded) NAT_LoadPasswordSettings();
  return &gSettings;
}

void NAT_LoadPasswordSettings() {
  // Set whatever the file yields, so a missing file is not looked for again at each use.
  gSettingsLoaded = true;
  gSettings = kDefaults;
  LoadSettingsFile();
}

void NAT_SetPasswordSettings(const NativePasswordSettings* settings) {
  gSettings = settings ? *settings : kDefaults;
  // A caller's array may fill all 32 bytes; this one must end in 0.
  gSettings.redliningPassword[kPasswordChars] = 0;
  gSettingsLoaded = true;
}

void NAT_ParsePasswordSettings(const char* text, NativePasswordSettings* settings) {
  std::string all = text ? text : "";
  size_t at = 0;
  while (at < all.size()) {
    // A CR LF pair gives one extra empty line, which is skipped below.
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string::npos) end = all.size();
    const std::string line = Trim(all.substr(at, end - at).c_str());
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // Only the first colon separates, so a value may itself contain colons.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    ApplySetting(Trim(line.substr(0, colon).c_str()), Trim(line.substr(colon + 1).c_str()), settings);
  }
}

void ScramblePassword(const char* password, PasswordScheme scheme, uint8_t field[32]) {
  uint8_t plain[32] = {};
  if (password) {
    for (int i = 0; i < kPasswordChars && password[i]; ++i) plain[i] = static_cast<uint8_t>(password[i]);
  }
  const NativePasswordSettings* s = NAT_PasswordSettings();
  if (scheme == PasswordScheme::kNew) {
    for (int i = 0; i < 32; ++i) field[i] = plain[i] ^ static_cast<uint8_t>(s->key[i % 4]);
  } else {
    for (int w = 0; w < 8; ++w) PutWord(field + 4 * w, WordAt(plain + 4 * w, false) ^ s->constant, false);
  }
}

bool UnscramblePassword(const uint8_t field[32], PasswordScheme scheme, char out[32]) {
  std::memset(out, 0, 32);
  uint8_t bytes[32];
  std::memcpy(bytes, field, 32);
  bytes[31] = 0;  // only 31 bytes count
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  if (sum == 0) return false;
  uint8_t plain[32];
  // XOR works bit by bit in both schemes, so scrambling zeros yields exactly the bytes that undo
  // either one.
  ScramblePassword(nullptr, scheme, plain);  // the empty password's field: the pure scramble
  for (int i = 0; i < 31; ++i) out[i] = static_cast<char>(bytes[i] ^ plain[i]);
  // The text ends at its first zero; what follows it is not part of it.
  const size_t n = std::strlen(out);
  std::memset(out + n, 0, 32 - n);
  return n > 0;
}

uint32_t HeaderMask(const char* password, bool bigEndianWords) {
  uint8_t bytes[32] = {};
  for (int i = 0; password && i < kPasswordChars && password[i]; ++i) bytes[i] = static_cast<uint8_t>(password[i]);
  const uint32_t constant = NAT_PasswordSettings()->constant;
  uint32_t mask = constant;
  // Rotating before each XOR makes word order matter; 0x80000001, for example, rotates to
  // 0x000000C0.
  for (int w = 0; w < 8; ++w) mask = ((mask << 7) | (mask >> 25)) ^ WordAt(bytes + 4 * w, bigEndianWords);
  // XOR with 0 would leave the header unchanged, so the constant stands in.
  return mask ? mask : constant;
}

void ApplyHeaderMask(const char* password, uint8_t* data, int32_t count, bool bigEndianWords) {
  // Tested before the loop changes data[0]; count is in words, so data must hold 4 * count bytes.
  if (!password || !password[0] || !data || data[0] == 0) return;
  const uint32_t mask = HeaderMask(password, bigEndianWords);
  for (int32_t i = 0; i < count; ++i)
    PutWord(data + 4 * i, WordAt(data + 4 * i, bigEndianWords) ^ mask, bigEndianWords);
}

void RemoveHeaderMask(const char* password, uint8_t* data, int32_t count, bool bigEndianWords) {
  if (!password || !password[0] || !data) return;
  // The writer decided on the first byte before masking: so does the
  // reader. Deciding on the masked byte would leave the header of one
  // password in 256 (those whose mask turns that byte to 0) masked, and
  // the drawing unreadable.
  const uint32_t mask = HeaderMask(password, bigEndianWords);
  // The mask byte that falls on data[0]: for 0x12345678, 0x12 with big-endian words and 0x78 with
  // little-endian ones.
  const auto firstMaskByte = static_cast<uint8_t>(bigEndianWords ? mask >> 24 : mask);
  if ((data[0] ^ firstMaskByte) == 0) return;
  for (int32_t i = 0; i < count; ++i)
    PutWord(data + 4 * i, WordAt(data + 4 * i, bigEndianWords) ^ mask, bigEndianWords);
}

bool NAT_SetHostPassword(const char* password) {
  // Cleared before the length check, so a refused password leaves none held, and the zeros end the
  // copied text.
  NAT_ClearHostPassword();
  const size_t n = password ? std::strlen(password) : 0;
  if (n > kPasswordChars) return false;
  if (n) std::memcpy(gHostPassword, password, n);
  return true;
}

void NAT_ClearHostPassword() { Wipe(gHostPassword, sizeof(gHostPassword)); }

const char* NAT_HostPassword() { return gHostPassword; }

int32_t NAT_HostPasswordLength() { return static_cast<int32_t>(std::strlen(gHostPassword)); }

void SetFilePassword(const char* password) {
  Wipe(gFilePassword, sizeof(gFilePassword));
  if (!password) return;
  // Unlike the host password, a longer one is cut to 31 characters, not refused.
  for (int i = 0; i < kPasswordChars && password[i]; ++i) gFilePassword[i] = password[i];
}

bool GetCurrentPassword(char out[32]) {
  const char* from = gFilePassword[0] ? gFilePassword : gHostPassword;
  std::memset(out, 0, 32);
  std::memcpy(out, from, std::strlen(from));
  return out[0] != 0;
}
