// feprefmethod.cpp: method 56, a viewer preference set by a control
// (feprefmethod.h).
#include "engine/frontend/feprefmethod.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefs.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The preference keys in the order a key is matched against them: the
// first name the key contains (ignoring case) wins.
enum class PrefKey {
  kAntiAliasing, kWeqtMenu, kDefaultToolset, kDefaultToolflags, kDisplayRule,
  kImageResolution, kObjectBehavior, kLineColor, kLineWidth, kFontSize, kFontName,
  kAnnotationAge, kDefaultPrinter, kLayerColor, kHotspotFrameWidth, kAutostart,
  kOpenGLFor2D, kNone
};
// Only the key is lowered before the search, so each name here has to be in lower case. The order
// matters just for a key that holds two names: "use_layer_color_anti_aliasing" is taken as
// anti_aliasing, which stands first.
constexpr struct {
  const char* name;
  PrefKey key;
} kKeys[] = {
    {"anti_aliasing", PrefKey::kAntiAliasing},
    {"create_weqt_menu", PrefKey::kWeqtMenu},
    {"default_toolset", PrefKey::kDefaultToolset},
    {"default_toolflags", PrefKey::kDefaultToolflags},
    {"display_rule", PrefKey::kDisplayRule},
    {"image_resolution", PrefKey::kImageResolution},
    {"object_behavior", PrefKey::kObjectBehavior},
    {"redlining_linecolor", PrefKey::kLineColor},
    {"redlining_linewidth", PrefKey::kLineWidth},
    {"redlining_fontsize", PrefKey::kFontSize},
    {"redlining_fontname", PrefKey::kFontName},
    {"redlining_annotation_age", PrefKey::kAnnotationAge},
    {"use_default_printer", PrefKey::kDefaultPrinter},
    {"use_layer_color", PrefKey::kLayerColor},
    {"hotspot_frame_width", PrefKey::kHotspotFrameWidth},
    {"autostart_onload_animations", PrefKey::kAutostart},
    {"use_opengl_for_2d", PrefKey::kOpenGLFor2D},
};

// The cast to unsigned char is needed because the bytes of a UTF-8 text above 127 can be negative
// as char, and std::tolower is undefined for those.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Both the setter and the getter choose their case through this search, so a key always means the
// same preference to both. "My.Use_OpenGL_For_2D" gives kOpenGLFor2D; a key that holds none of the
// names gives kNone.
PrefKey Match(const std::string& key) {
  const std::string k = Lower(key);
  for (const auto& e : kKeys)
    if (k.find(e.name) != std::string::npos) return e.key;
  return PrefKey::kNone;
}

// Takes off blanks and tabs only. A line end left in the text stays there and makes the number
// readers below refuse it.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Whole numbers and reals as the value texts hold them ('.' as the point,
// whatever the locale); the whole text must be the number.
bool Int(const std::string& text, long long* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* b = t.c_str();
  // std::from_chars reads a minus sign but no plus sign, so a leading plus is stepped over here.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, t.c_str() + t.size(), *out);
  // The end pointer must reach the end of the trimmed text: " 12 " gives 12, while "12px" stops at
  // the p and fails. A number too large for long long fails through the error code.
  return r.ec == std::errc() && r.ptr == t.c_str() + t.size();
}
bool Int32(const std::string& text, int32_t* out) {
  long long v = 0;
  // The range is checked while the value is still a long long, so 2147483648 is refused instead of
  // wrapping to a negative number.
  if (!Int(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}
bool Real(const std::string& text, double* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* b = t.c_str();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, t.c_str() + t.size(), *out);
  // std::from_chars also accepts "inf" and "nan"; the finite test keeps them out of the
  // preferences.
  return r.ec == std::errc() && r.ptr == t.c_str() + t.size() && std::isfinite(*out);
}
// Comma-separated whole numbers: exactly `count` of them.
bool Ints(const std::string& text, long long* out, int count) {
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const size_t comma = text.find(',', pos);
    // A comma must be absent at the last number and present at each one before it. With a count of
    // 3, "1,2" fails at the second number and "1,2,3,4" at the third.
    if ((comma == std::string::npos) != (i == count - 1)) return false;
    if (!Int(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos),
             &out[i]))
      return false;
    // After the last number comma is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    pos = comma + 1;
  }
  return true;
}

// Rounds to four decimals, as the values are read.
double Four(double v) { return std::round(v * 10000) / 10000; }

// Works on a copy of the record: each case parses and checks the value, changes the copy, and any
// refusal returns before the copy is put back. A bad value therefore leaves the record, the file
// and the view mode as they were.
int32_t SetPreference(FE_MethodCall* call) {
  char16_t keyText[kEngFieldUnits + 1] = {}, valueText[kEngFieldUnits + 1] = {};
  // The buffers are one unit longer than the field and start zeroed, so a text that fills the
  // field still ends in a zero.
  ENG_GetText(call->block + kEngFieldB, kEngFieldUnits, keyText);
  ENG_GetText(call->block + kEngFieldR, kEngFieldUnits, valueText);
  if (keyText[0] == 0) return kEngMethodNothing;
  const std::string key = STR_U16ToUtf8(keyText), value = STR_U16ToUtf8(valueText);
  ViewerPrefs* p = FE_GetPrefs();
  ViewerPrefs w = *p;
  int32_t n = 0;
  double d = 0;
  long long v[3] = {};
  bool redraw = false;
  switch (Match(key)) {
    case PrefKey::kAntiAliasing:
      if (!Int32(value, &n)) return kEngMethodNothing;
      // Has to be worked out before the next line overwrites the old setting. Both sides are
      // reduced to on or off, so a value of 2 while smoothing is on asks for no redraw.
      redraw = (n != 0) != (w.antiAliasing != 0);
      w.antiAliasing = n != 0;
      break;
    case PrefKey::kWeqtMenu:
      if (!Int32(value, &n)) return kEngMethodNothing;
      w.weqtMenu = n != 0;
      break;
    case PrefKey::kDefaultToolset:
      // The words are unsigned 32-bit, so they are read as long long: 4294967295 is accepted,
      // while Int32 would refuse it.
      if (!Ints(value, v, 2) || v[0] < 0 || v[1] < 0 || v[0] > UINT32_MAX || v[1] > UINT32_MAX)
        return kEngMethodNothing;
      w.toolsA = static_cast<uint32_t>(v[0]);
      w.toolsB = static_cast<uint32_t>(v[1]);
      break;
    case PrefKey::kDefaultToolflags:
      if (!Int32(value, &n)) return kEngMethodNothing;
      // The flags travel as a signed number: -2130706432 stands for 0x81000000. GetPreference
      // prints them in the same signed form.
      w.toolFlags = static_cast<uint32_t>(n);
      break;
    case PrefKey::kDisplayRule:
      if (value.empty()) return kEngMethodNothing;  // accepted, not kept
      break;
    case PrefKey::kImageResolution:
      if (!Real(value, &d) || !FE_ValidImageResolution(d)) return kEngMethodNothing;
      w.imageResolution = d;
      break;
    case PrefKey::kObjectBehavior:
      if (!Int32(value, &n)) return kEngMethodNothing;
      w.objectBehavior = n;
      break;
    case PrefKey::kLineColor:
      if (!Ints(value, v, 3)) return kEngMethodNothing;
      // All three channels must lie in 0 to 65535; one bad channel refuses the whole colour.
      for (long long c : v)
        if (c < 0 || c > 65535) return kEngMethodNothing;
      w.red = static_cast<uint16_t>(v[0]);
      w.green = static_cast<uint16_t>(v[1]);
      w.blue = static_cast<uint16_t>(v[2]);
      break;
    case PrefKey::kLineWidth:
      // The check is made on the rounded width, the same number that is stored, so rounding cannot
      // carry a value past the limit after it was checked.
      if (!Real(value, &d) || !FE_ValidLineWidth(Four(d))) return kEngMethodNothing;
      w.lineWidth = Four(d);
      break;
    case PrefKey::kFontSize:
      if (!Int32(value, &n) || !FE_ValidFontSize(n)) return kEngMethodNothing;
      w.fontSize = n;
      break;
    case PrefKey::kFontName:
      if (valueText[0] == 0) return kEngMethodNothing;
      // Cleared first so that a shorter name keeps no tail of the longer one before it. At most 31
      // units are copied.
      std::memset(w.fontName, 0, sizeof(w.fontName));
      for (int i = 0; i < 31 && valueText[i]; ++i) w.fontName[i] = valueText[i];
      break;
    case PrefKey::kAnnotationAge:
      if (!Int32(value, &n) || !FE_ValidAnnotationAge(n)) return kEngMethodNothing;
      w.annotationAge = n;
      break;
    case PrefKey::kDefaultPrinter:
      if (!Int32(value, &n)) return kEngMethodNothing;
      w.useDefaultPrinter = n != 0;
      break;
    case PrefKey::kLayerColor:
      if (!Int32(value, &n)) return kEngMethodNothing;
      w.useLayerColor = n != 0;
      break;
    case PrefKey::kHotspotFrameWidth:
      if (!Real(value, &d) || !FE_ValidHotspotFrameWidth(Four(d))) return kEngMethodNothing;
      w.hotspotFrameWidth = static_cast<float>(Four(d));
      break;
    case PrefKey::kAutostart:
      if (!Int32(value, &n)) return kEngMethodNothing;
      // The record holds the opposite of the key: 0 sets the flag that keeps animations off, any
      // other number clears it.
      w.animationsOffOnLoad = n == 0;
      break;
    case PrefKey::kOpenGLFor2D:
      if (!Int32(value, &n)) return kEngMethodNothing;
      w.openGLFor2D = n != 0;
      break;
    case PrefKey::kNone:
      break;  // accepted; the file is written all the same
  }
  *p = w;
  // Runs for every accepted key, not just use_opengl_for_2d, and passes the value now in force.
  RDV_SetGLFor2D(p->openGLFor2D != 0);
  // Must follow the copy back into the record, since SavePreferences formats what FE_GetPrefs
  // returns. Its result is not looked at, so the answer tells that the preference was set, not
  // that the file was written.
  SavePreferences();
  if (redraw) {
    // Only the document the call came with is redrawn, and only after it is found to be live.
    const uint32_t doc = call->header.docWindow;
    if (FE_IsLiveDocument(doc)) PostDocRedraw(doc, FE_ResolveDocument(doc), true);
  }
  return kEngMethodDone;
}

// Method 57: a preference's value as text, in the form method 56 reads.
int32_t GetPreference(FE_MethodCall* call) {
  // Most cases print into buf; the font name, already UTF-16, goes straight into text and leaves
  // buf empty. One shared end then puts the text into field R.
  char16_t keyText[kEngFieldUnits + 1] = {};
  ENG_GetText(call->block + kEngFieldB, kEngFieldUnits, keyText);
  if (keyText[0] == 0) return kEngMethodNothing;
  const ViewerPrefs* p = FE_GetPrefs();
  char buf[64] = {};
  std::u16string text;
  switch (Match(STR_U16ToUtf8(keyText))) {
    case PrefKey::kAntiAliasing: std::snprintf(buf, sizeof buf, "%d", p->antiAliasing ? 1 : 0); break;
    case PrefKey::kWeqtMenu: std::snprintf(buf, sizeof buf, "%d", p->weqtMenu ? 1 : 0); break;
    case PrefKey::kDefaultToolset:
      std::snprintf(buf, sizeof buf, "%lu,%lu", static_cast<unsigned long>(p->toolsA),
                    static_cast<unsigned long>(p->toolsB));
      break;
    case PrefKey::kDefaultToolflags:
      // The step through int32_t keeps the sign. Where long has 64 bits, 0x81000000 would
      // otherwise print as 2164260864, which method 56 refuses as out of range.
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(static_cast<int32_t>(p->toolFlags)));
      break;
    case PrefKey::kObjectBehavior: std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(p->objectBehavior)); break;
    case PrefKey::kLineColor:
      std::snprintf(buf, sizeof buf, "%u,%u,%u", unsigned(p->red), unsigned(p->green), unsigned(p->blue));
      break;
    case PrefKey::kLineWidth: std::snprintf(buf, sizeof buf, "%.4f", Four(p->lineWidth)); break;
    case PrefKey::kFontSize: std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(p->fontSize)); break;
    case PrefKey::kFontName: {
      // Stops at 31 units even when no zero comes before, the same limit the setter copies by.
      size_t n = 0;
      while (n < 31 && p->fontName[n]) ++n;
      text.assign(p->fontName, n);
      break;
    }
    case PrefKey::kAnnotationAge: std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(p->annotationAge)); break;
    case PrefKey::kDefaultPrinter: std::snprintf(buf, sizeof buf, "%d", p->useDefaultPrinter ? 1 : 0); break;
    case PrefKey::kLayerColor: std::snprintf(buf, sizeof buf, "%d", p->useLayerColor ? 1 : 0); break;
    case PrefKey::kHotspotFrameWidth: std::snprintf(buf, sizeof buf, "%.4f", Four(p->hotspotFrameWidth)); break;
    // Turned round again, as in the setter: the flag for animations off reads back as 0.
    case PrefKey::kAutostart: std::snprintf(buf, sizeof buf, "%d", p->animationsOffOnLoad ? 0 : 1); break;
    case PrefKey::kOpenGLFor2D: std::snprintf(buf, sizeof buf, "%d", p->openGLFor2D ? 1 : 0); break;
    default:
      return kEngMethodNothing;  // no such preference, or one that is written only
  }
  // The printed values are plain ASCII, so widening them char by char gives correct UTF-16.
  if (buf[0]) text.assign(buf, buf + std::strlen(buf));
  ENG_PutText(call->block + kEngFieldR, kEngFieldUnits, text.c_str());
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// ---- value slots -------------------------------------------------------------------------

// Ten engine-wide texts a script keeps between calls, empty at start-up
// and never saved.
constexpr int kSlotCount = 10;
// A slot keeps at most one unit less than this, 2053.
constexpr size_t kSlotUnits = 2054;
// Shared by methods 61 and 62, whichever document the call names. Index 0 belongs to
// "qorcompose_1" and index 9 to "qorcompose_10".
std::u16string gSlots[kSlotCount];

// The slot whose name ("qorcompose_1" to "qorcompose_10") the name in B
// contains, ignoring case, the longer name first; -1 for none.
int SlotOf(const std::string& name) {
  const std::string n = Lower(name);
  // Tried first because "qorcompose_10" also contains "qorcompose_1" and would otherwise land in
  // slot 0.
  if (n.find("qorcompose_10") != std::string::npos) return 9;
  // The name may have more around it: "QorCompose_3_title" matches at k = 3 and gives index 2.
  for (int k = 1; k <= 9; ++k)
    if (n.find("qorcompose_" + std::to_string(k)) != std::string::npos) return k - 1;
  return -1;
}

// Method 61: an empty text clears the slot; a name that names no slot is
// accepted and changes nothing.
int32_t SetValue(FE_MethodCall* call) {
  char16_t name[kEngFieldUnits + 1] = {}, text[kEngFieldUnits + 1] = {};
  ENG_GetText(call->block + kEngFieldB, kEngFieldUnits, name);
  if (name[0] == 0) return kEngMethodNothing;
  const size_t n = ENG_GetText(call->block + kEngFieldR, kEngFieldUnits, text);
  const int slot = SlotOf(STR_U16ToUtf8(name));
  // A length of 0 assigns an empty text, which is how a slot is cleared.
  if (slot >= 0) gSlots[slot].assign(text, std::min(n, kSlotUnits - 1));
  // Writes the viewer preferences as they stand; FormatPreferences puts no slot text into the
  // file. It runs even when no slot was named.
  SavePreferences();
  return kEngMethodDone;
}

// Method 62: the text of the slot the name names, the one method 61 wrote.
int32_t GetValue(FE_MethodCall* call) {
  char16_t name[kEngFieldUnits + 1] = {};
  ENG_GetText(call->block + kEngFieldB, kEngFieldUnits, name);
  // An empty name skips the search and takes the same way out as an unknown one, before the reply
  // is touched.
  const int slot = name[0] ? SlotOf(STR_U16ToUtf8(name)) : -1;
  if (slot < 0) return kEngMethodNothing;
  // A slot never set, or cleared, still answers as done with an empty text; only a name without a
  // slot answers nothing.
  ENG_PutText(call->block + kEngFieldR, kEngFieldUnits, gSlots[slot].c_str());
  WriteReplyBlock(call);
  return kEngMethodDone;
}

}  // namespace

std::span<const FE_MethodEntry> FE_PreferenceMethods() {
  // The handlers are local to this file and are reached through this table. It is static, so the
  // returned span stays valid after the call.
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodSetPreference, SetPreference},
      {EngMethodGetPreference, GetPreference},
      {EngMethodSetValue, SetValue},
      {EngMethodGetValue, GetValue},
  };
  return kTable;
}
