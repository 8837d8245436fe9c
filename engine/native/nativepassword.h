// nativepassword.h: the password field of native drawing files and the
// passwords the engine holds for them.
//
// THIS IS NOT PROTECTION. The field keeps the password reversibly
// scrambled inside the file, and the header mask is derived from it, so
// anyone with the file and these notes can read a "protected" drawing.
// Files of versions 2565 and later even open with a wrong password. The
// scheme is kept because stored files and their readers rely on it; never
// log a password, and never offer it as a safeguard.
//
// The field: 32 bytes; readers take the first 31 and treat the 32nd as 0.
// A field whose bytes sum to 0 holds no password; otherwise it is
// unscrambled into a narrow text, and the file has a password when that
// text is not empty. Two scrambles exist:
//   - the new one (layouts 1536 and later, and the writer): byte i XOR
//     character i mod 4 of the key string;
//   - the old one (layouts 1280 and 768): each of the eight 32-bit words,
//     taken little-endian, XOR the constant.
// An empty password therefore scrambles to the key string repeated.
//
// The header mask: a file with a password stores its first header words
// XORed with one 32-bit mask derived from the password's 32 bytes (the text
// zero-padded). The derivation is ours: start from the constant, and for
// each of the eight words w of the password (big-endian words for layouts
// 1536 and later and the writer, little-endian for 1280 and 768) take
// mask = rotate-left(mask, 7) XOR w; a result of 0 becomes the constant.
// The mask is not applied when the first byte of the data (as it is before
// masking) or of the password is 0.
//
// Our values, chosen for this engine (a file protected under another
// program's values cannot be read here and is refused as protected):
//   key string "QvKy", constant 0x5A17C3E9, redlining password "dorvint".
// They are settings (NativePasswordSettings) whose defaults are these
// values; an installation may name others in "nativefiles.prf" in the
// preferences folder, lines "password key: <4 characters>", "password
// constant: <hex>", "redlining password: <text>". Reading and writing
// always use the same settings.
//
// The passwords held (each a narrow text of at most 31 characters):
//   - the host password, set by the host through the control and kept for
//     every later open;
//   - the per-open password, set while one file is read (the redlining
//     rule) and cleared after every native read and every import.
// The current password is the per-open one when set, else the host's.
//
// Everything here belongs to the engine's UI thread.
#pragma once

#include <cstdint>

constexpr int32_t kPasswordFieldSize = 32;
constexpr int32_t kPasswordChars = 31;

struct NativePasswordSettings {
  char key[4];                // the new scramble's key string
  uint32_t constant;          // the old scramble's constant and the mask's seed
  char redliningPassword[32]; // the password of redlining files, at most 31 characters
};

// The settings in force: on first use the defaults, then "nativefiles.prf"
// of the preferences folder when one exists (NAT_LoadPasswordSettings).
const NativePasswordSettings* NAT_PasswordSettings();
// Takes the defaults, then the values of "nativefiles.prf" in the
// preferences folder when there is one.
void NAT_LoadPasswordSettings();
// Installs settings (copied; null restores the defaults and reads no file).
void NAT_SetPasswordSettings(const NativePasswordSettings* settings);
// Parses the text of a settings file over `settings` (unknown keys and
// malformed values are ignored, so a bad line keeps the value before it).
void NAT_ParsePasswordSettings(const char* text, NativePasswordSettings* settings);

enum class PasswordScheme { kNew, kOld };

// Scrambles a password (null or empty: the empty one) into the 32 bytes of
// a field.
void ScramblePassword(const char* password, PasswordScheme scheme, uint8_t field[32]);
// Unscrambles a field into a narrow text of at most 31 characters; false
// (out empty) when the field holds no password.
bool UnscramblePassword(const uint8_t field[32], PasswordScheme scheme, char out[32]);
// The header mask of a password (see the notes above).
uint32_t HeaderMask(const char* password, bool bigEndianWords);
// XORs `count` 32-bit words of data (big-endian or little-endian words)
// with the mask of the password; nothing when the data's or the password's
// first byte is 0.
void ApplyHeaderMask(const char* password, uint8_t* data, int32_t count, bool bigEndianWords);
// Undoes ApplyHeaderMask on masked data: nothing when the password's first
// byte is 0 or the data's first byte would be 0 once unmasked.
void RemoveHeaderMask(const char* password, uint8_t* data, int32_t count, bool bigEndianWords);
// The three uses by name. The writer's 296-byte header image, all 74
// big-endian words:
inline void MaskHeaderRecord(const char* password, uint8_t* image) { ApplyHeaderMask(password, image, 74, true); }
// The ten big-endian words of the first 40 bytes (layouts 1536 and later).
inline void UnmaskHeaderWords(const char* password, uint8_t* header) { RemoveHeaderMask(password, header, 10, true); }
// Little-endian words of the older layouts (1280: 40 bytes, 768: 108).
inline void UnmaskHeaderWordsNative(int32_t byteCount, uint8_t* data, const char* password) {
  RemoveHeaderMask(password, data, byteCount / 4, false);
}

// ---- the passwords held ----------------------------------------------------------

// The host's password; longer than 31 characters is refused (false, and
// the password is cleared).
bool NAT_SetHostPassword(const char* password);
void NAT_ClearHostPassword();
int32_t NAT_HostPasswordLength();
const char* NAT_HostPassword();
// Sets (null: clears) the per-open password.
void SetFilePassword(const char* password);
// The current password into out (32 bytes, zero-padded); true when it is
// not empty.
bool GetCurrentPassword(char out[32]);
