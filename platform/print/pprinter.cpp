// pprinter.cpp: printer descriptions, device modes, page geometry, the
// configuration text and the process-wide default printer.
#include "platform/print/pprinter.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/print/pprintprivate.h"

namespace {

// Turns a configuration text into a printer description, derives a device mode and pixel geometry
// from it, and keeps one default printer for the process. Text flows from PP_LoadPrinterConfig to
// PP_ParsePrinterConfig, which passes each key line to ApplyKey and then proves the result by
// running PP_DefaultDevMode and PP_ComputeGeometry on it. Lengths stay in tenths of millimetres
// until PP_ComputeGeometry converts them through PP_MulDiv. The table of paper codes serves name,
// size and code lookups alike. The default printer is separate shared state: parsing never sets
// it, so a caller must pass the description to PP_SetDefaultPrinter.
struct PaperCode {
  int code;
  int32_t width, height;  // tenths of mm, portrait
  const char* name;
};

constexpr PaperCode kPaperCodes[] = {
    {1, 2159, 2794, "letter"}, {3, 2794, 4318, "tabloid"}, {5, 2159, 3556, "legal"},
    {8, 2970, 4200, "A3"},     {9, 2100, 2970, "A4"},      {11, 1480, 2100, "A5"},
    {12, 2570, 3640, "B4"},    {13, 1760, 2500, "B5"},     {66, 4200, 5940, "A2"},
};

// Copies at most capacity - 1 bytes and always terminates, so capacity must be at least 1. With
// capacity 4 and the four bytes of "abé", n starts at 3, which points at the second byte of é; the
// loop steps back to 2 and "ab" is stored.
void CopyText(char* out, size_t capacity, const char* text) {
  size_t n = std::strlen(text);
  if (n >= capacity) n = capacity - 1;
  // Never cut inside a UTF-8 sequence.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// A null buffer or a size of 0 or less drops the message, so callers need not check before
// reporting.
void SetError(char* error, int32_t errorSize, const std::string& text) {
  if (error && errorSize > 0) CopyText(error, static_cast<size_t>(errorSize), text.c_str());
}

// Strips '\r' as well, so lines of a file with CRLF endings parse like the others.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed: tolower is undefined for the negative values that bytes
  // of UTF-8 text have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A number of millimetres (decimals allowed) as tenths, rounded. False for
// anything else, negatives or values beyond 3,000 mm.
bool ParseMM(const std::string& text, int32_t* tenths) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // from_chars: '.' whatever the locale says.
  double v = 0.0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed, so "5 cm" fails here instead of being read as 5.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  // Written as !(v >= 0.0) so that NaN, which from_chars accepts, is refused too; infinity falls
  // to the upper limit. An accepted "215.9" becomes 2159 tenths.
  if (!(v >= 0.0) || v > 3000.0) return false;
  *tenths = static_cast<int32_t>(std::lround(v * 10.0));
  return true;
}

// Accepts a whole decimal number within lo..hi; *out is written only on success.
bool ParseInt(const std::string& text, int32_t lo, int32_t hi, int32_t* out) {
  std::string t = Trim(text);
  // Without this, strtol would read an empty text as 0 with nothing left over, and a range that
  // includes 0 would accept it.
  if (t.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old value would look like a failure.
  errno = 0;
  long v = std::strtol(t.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ParseYesNo(const std::string& text, bool* out) {
  std::string t = Lower(Trim(text));
  if (t == "yes" || t == "true" || t == "1") return *out = true, true;
  if (t == "no" || t == "false" || t == "0") return *out = false, true;
  return false;
}

// Splits at any of the separators.
bool SplitTwo(const std::string& text, const char* seps, std::string* a, std::string* b) {
  // Only the first separator splits. "1x2x3" gives "1" and "2x3", and the number parser then
  // refuses the second part.
  size_t p = text.find_first_of(seps);
  if (p == std::string::npos) return false;
  *a = text.substr(0, p);
  *b = text.substr(p + 1);
  return true;
}

// Applies one "key: value" pair; returns an error text or empty.
std::string ApplyKey(const std::string& key, const std::string& value, PP_PrinterInfo* p) {
  if (key == "name") {
    // The limit is the size of the name field less its terminator, so CopyText never has to
    // shorten an accepted name.
    if (value.empty() || value.size() > 31) return "name must have 1 to 31 bytes";
    CopyText(p->name, sizeof p->name, value.c_str());
  } else if (key == "sink") {
    std::string v = Lower(value);
    if (v == "pdf") {
      p->sink = PP_SinkKind::Pdf;
    } else if (v == "postscript" || v == "ps") {
      p->sink = PP_SinkKind::PostScript;
    } else {
      return "sink must be pdf or postscript";
    }
  } else if (key == "output") {
    if (value.empty() || value.size() >= sizeof p->output) return "output path missing or too long";
    CopyText(p->output, sizeof p->output, value.c_str());
  } else if (key == "dpi") {
    std::string a, b;
    int32_t x = 0, y = 0;
    // Lowering the value first lets "600X1200" split as well. A single number sets both
    // directions.
    if (SplitTwo(Lower(value), "x", &a, &b)) {
      if (!ParseInt(a, 1, 9600, &x) || !ParseInt(b, 1, 9600, &y)) return "dpi must be N or NxM (1..9600)";
    } else {
      if (!ParseInt(value, 1, 9600, &x)) return "dpi must be N or NxM (1..9600)";
      y = x;
    }
    p->dpiX = x;
    p->dpiY = y;
  } else if (key == "paper") {
    std::string v = Lower(value);
    for (const PaperCode& pc : kPaperCodes) {
      if (v == Lower(pc.name)) {
        p->paperWidth = pc.width;
        p->paperHeight = pc.height;
        return {};
      }
    }
    std::string a, b;
    int32_t w = 0, h = 0;
    std::string dims = v;
    // Only a unit at the very end is removed: "210x297mm" becomes "210x297" and then 2100 by 2970
    // tenths. Sides below 10 tenths (1 mm) are refused.
    if (dims.size() > 2 && dims.compare(dims.size() - 2, 2, "mm") == 0) dims.resize(dims.size() - 2);
    if (!SplitTwo(dims, "x", &a, &b) || !ParseMM(a, &w) || !ParseMM(b, &h) || w < 10 || h < 10)
      return "paper must be a known name or WxH in mm";
    p->paperWidth = w;
    p->paperHeight = h;
  } else if (key == "margins") {
    int32_t m[4];
    std::string rest = value;
    int n = 0;
    while (true) {
      size_t comma = rest.find(',');
      // Without a comma, find gave npos and substr takes the whole rest, which is the last value.
      // An empty part, as in "5,,5", is refused by ParseMM.
      std::string part = rest.substr(0, comma);
      // A fifth value (or a comma after the fourth) is an error, not ignored.
      if (n == 4 || !ParseMM(part, &m[n]))
        return "margins must be mm: one value or left,top,right,bottom";
      ++n;
      if (comma == std::string::npos) break;
      rest = rest.substr(comma + 1);
    }
    // One value fills the four borders; two or three values are an error, as there is no shorthand
    // for them.
    if (n == 1) {
      m[1] = m[2] = m[3] = m[0];
    } else if (n != 4) {
      return "margins must be mm: one value or left,top,right,bottom";
    }
    p->marginLeft = m[0];
    p->marginTop = m[1];
    p->marginRight = m[2];
    p->marginBottom = m[3];
  } else if (key == "scaling" || key == "postscript" || key == "physical" || key == "offset") {
    bool v = false;
    if (!ParseYesNo(value, &v)) return key + " must be yes or no";
    if (key == "scaling") p->scales = v;
    if (key == "postscript") p->postScript = v;
    if (key == "physical") p->reportsPhysical = v;
    if (key == "offset") p->reportsOffset = v;
  } else if (key == "queue") {
    // An empty value is allowed and clears the queue, which means no hand-off.
    if (!value.empty() && !PP_IsValidQueueName(value.c_str()))
      return "queue may hold only letters, digits and _.-@, not starting with -";
    CopyText(p->queue, sizeof p->queue, value.c_str());
  } else {
    return "unknown key '" + key + "'";
  }
  return {};
}

// Keeps "never set" apart from "set to none": set records that a choice was made, present whether
// that choice was a printer. info counts only when both are true.
struct DefaultPrinterState {
  bool set = false;
  bool present = false;
  PP_PrinterInfo info{};
};
DefaultPrinterState& DefaultState() {
  // A local static is built on first use, so callers do not depend on the initialisation order of
  // globals.
  static DefaultPrinterState state;
  return state;
}

}  // namespace

// Works on absolute values and restores the sign afterwards, so halves round away from zero on
// both sides: -5 x 1 / 2 becomes (5 + 1) / 2 = 3, then -3. Since -1 can also be a true quotient,
// it marks failure clearly only where a negative result is impossible.
int32_t PP_MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = static_cast<int64_t>(a) * b;
  bool negative = (p < 0) != (c < 0);
  int64_t ap = p < 0 ? -p : p;
  // Widened before negating, because INT32_MIN has no positive counterpart in 32 bits.
  int64_t ac = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t q = (ap + ac / 2) / ac;
  if (negative) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

void PP_DefaultDevMode(const PP_PrinterInfo* info, PP_DevMode* out) {
  // Clears the flags and the texts first; with a null info this zeroed mode is the result.
  std::memset(out, 0, sizeof *out);
  if (!info) return;
  CopyText(out->deviceName, sizeof out->deviceName, info->name);
  out->fields = PP_DM_ORIENTATION;
  out->orientation = 1;
  out->paperSize = PP_PAPER_USER;
  for (const PaperCode& pc : kPaperCodes) {
    // A tenth of a millimetre of difference per side still counts as the known size, so 2158 by
    // 2795 is taken as letter. The comparison is portrait only: 2970 by 2100 is not A4 and is
    // passed on as a user size.
    if (std::abs(pc.width - info->paperWidth) <= 1 && std::abs(pc.height - info->paperHeight) <= 1) {
      out->paperSize = static_cast<int16_t>(pc.code);
      break;
    }
  }
  if (out->paperSize == PP_PAPER_USER) {
    out->fields |= PP_DM_PAPERLENGTH | PP_DM_PAPERWIDTH;
    // Sides from a configuration text are at most 30000 tenths (ParseMM) and fit 16 bits; a
    // description filled in directly must keep to that range as well.
    out->paperLength = static_cast<int16_t>(info->paperHeight);
    out->paperWidth = static_cast<int16_t>(info->paperWidth);
  } else {
    out->fields |= PP_DM_PAPERSIZE;
  }
  out->scale = 100;
  if (info->scales) out->fields |= PP_DM_SCALE;
}

// Leaves width and height untouched for an unknown code. PP_ComputeGeometry relies on this to keep
// the description's paper.
bool PP_PaperSizeOfCode(int code, int32_t* width, int32_t* height) {
  for (const PaperCode& pc : kPaperCodes) {
    if (pc.code == code) {
      *width = pc.width;
      *height = pc.height;
      return true;
    }
  }
  return false;
}

// A null mode means portrait, the description's paper and scale 100. For the built-in printer, the
// 2100 wide sheet at 600 dpi gives 4961 pixels, each 50 border 118, and so a printable width of
// 4961 - 118 - 118 = 4725.
bool PP_ComputeGeometry(const PP_PrinterInfo* info, const PP_DevMode* mode, PP_PageGeometry* out) {
  std::memset(out, 0, sizeof *out);
  if (!info || info->dpiX <= 0 || info->dpiY <= 0) return false;
  int32_t w10 = info->paperWidth, h10 = info->paperHeight;
  bool landscape = false;
  int32_t scale = 100;
  if (mode) {
    // Length and width count only as a pair, both flagged and positive; otherwise the paper code
    // is tried.
    if ((mode->fields & PP_DM_PAPERLENGTH) && (mode->fields & PP_DM_PAPERWIDTH) &&
        mode->paperLength > 0 && mode->paperWidth > 0) {
      w10 = mode->paperWidth;
      h10 = mode->paperLength;
    } else if (mode->fields & PP_DM_PAPERSIZE) {
      PP_PaperSizeOfCode(mode->paperSize, &w10, &h10);
    }
    landscape = (mode->fields & PP_DM_ORIENTATION) && mode->orientation == 2;
    if (info->scales && (mode->fields & PP_DM_SCALE) && mode->scale > 0) scale = mode->scale;
  }
  if (w10 <= 0 || h10 <= 0) return false;
  int32_t dpiX = info->dpiX, dpiY = info->dpiY;
  int32_t left = info->marginLeft, top = info->marginTop;
  int32_t right = info->marginRight, bottom = info->marginBottom;
  if (left < 0 || top < 0 || right < 0 || bottom < 0) return false;
  if (landscape) {
    // The sheet turned a quarter counter-clockwise: the portrait left border
    // is now at the bottom, the top border at the left.
    std::swap(w10, h10);
    std::swap(dpiX, dpiY);
    // The new borders are gathered first, since assigning in place would overwrite values still
    // needed. Left, top, right, bottom of 10, 20, 30, 40 become 20, 30, 40, 10.
    int32_t l = top, t = right, r = bottom, b = left;
    left = l, top = t, right = r, bottom = b;
  }
  // Filled in a local and copied out at the end, so a failure leaves out zeroed.
  PP_PageGeometry g{};
  g.dpiX = dpiX;
  g.dpiY = dpiY;
  g.scale = scale;
  g.landscape = landscape;
  // Scale touches only the reported resolution: 600 dpi at scale 50 reports 300, while the sizes
  // below stay in true device pixels.
  g.logPixelsX = PP_MulDiv(dpiX, scale, 100);
  g.logPixelsY = PP_MulDiv(dpiY, scale, 100);
  g.sheetWidth = w10 * 72.0 / 254.0;
  g.sheetHeight = h10 * 72.0 / 254.0;
  g.paperWidth = PP_MulDiv(w10, dpiX, 254);
  g.paperHeight = PP_MulDiv(h10, dpiY, 254);
  g.offsetX = PP_MulDiv(left, dpiX, 254);
  g.offsetY = PP_MulDiv(top, dpiY, 254);
  // Each border is rounded to pixels by itself and then subtracted, so offset, printable width and
  // far border add up exactly to the sheet width.
  g.pageWidth = g.paperWidth - g.offsetX - PP_MulDiv(right, dpiX, 254);
  g.pageHeight = g.paperHeight - g.offsetY - PP_MulDiv(bottom, dpiY, 254);
  // Catches margins that use up the sheet, sizes that round to 0 pixels, and the -1 that PP_MulDiv
  // gives when a paper size or reported resolution overflows.
  if (g.paperWidth <= 0 || g.paperHeight <= 0 || g.pageWidth <= 0 || g.pageHeight <= 0 ||
      g.logPixelsX <= 0 || g.logPixelsY <= 0)
    return false;
  *out = g;
  return true;
}

void PP_BuiltInPrinter(PP_PrinterInfo* out) {
  // Also leaves the queue empty and postScript false, which are not set below.
  std::memset(out, 0, sizeof *out);
  CopyText(out->name, sizeof out->name, "PDF File");
  out->sink = PP_SinkKind::Pdf;
  out->dpiX = out->dpiY = 600;
  out->paperWidth = 2100;
  out->paperHeight = 2970;
  out->marginLeft = out->marginTop = out->marginRight = out->marginBottom = 50;
  out->scales = true;
  out->reportsPhysical = true;
  out->reportsOffset = true;
  // HOME is used only when it is an absolute path.
  const char* home = std::getenv("HOME");
  CopyText(out->output, sizeof out->output, (home && home[0] == '/') ? home : "/tmp");
}

// Lines are applied to a local copy that reaches out only after the final checks, so an error
// never leaves a half-applied description. A null text succeeds with the built-in printer.
int PP_ParsePrinterConfig(const char* text, PP_PrinterInfo* out, char* error, int32_t errorSize) {
  PP_BuiltInPrinter(out);
  SetError(error, errorSize, "");
  if (!text) return 0;
  PP_PrinterInfo p;
  PP_BuiltInPrinter(&p);
  int lineNumber = 0;
  const char* s = text;
  while (*s) {
    const char* e = std::strchr(s, '\n');
    std::string line = e ? std::string(s, e) : std::string(s);
    // Without a newline this steps onto the terminator and ends the loop after the last line.
    s = e ? e + 1 : s + line.size();
    ++lineNumber;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first colon ends the key, so a value may hold colons itself: "output: /a:b" gives
    // "/a:b".
    size_t colon = t.find(':');
    if (colon == std::string::npos) {
      SetError(error, errorSize, "line " + std::to_string(lineNumber) + ": expected 'key: value'");
      return lineNumber;
    }
    std::string key = Lower(Trim(t.substr(0, colon)));
    std::string value = Trim(t.substr(colon + 1));
    std::string problem = ApplyKey(key, value, &p);
    if (!problem.empty()) {
      SetError(error, errorSize, "line " + std::to_string(lineNumber) + ": " + problem);
      return lineNumber;
    }
  }
  // Checked after the loop because the two keys may come in either order.
  if (p.postScript && p.sink != PP_SinkKind::PostScript) {
    SetError(error, errorSize, "postscript: yes needs sink: postscript");
    // No single line is to blame, so the last line's number is returned; it must not be 0, which
    // means success.
    return lineNumber > 0 ? lineNumber : 1;
  }
  PP_PageGeometry g;
  PP_DevMode mode;
  PP_DefaultDevMode(&p, &mode);
  // Paper, margins and resolution can only be judged together, here with the printer's own
  // starting mode.
  if (!PP_ComputeGeometry(&p, &mode, &g)) {
    SetError(error, errorSize, "the margins leave no printable area");
    return lineNumber > 0 ? lineNumber : 1;
  }
  *out = p;
  return 0;
}

// The built-in printer is stored first, so out is usable whatever the return value.
int PP_LoadPrinterConfig(const char* path, PP_PrinterInfo* out, char* error, int32_t errorSize) {
  PP_BuiltInPrinter(out);
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    SetError(error, errorSize, std::string("cannot read printer configuration ") + (path ? path : ""));
    return kErrExists;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  bool tooLong = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    // Tested after appending, so reading stops at most one buffer past the limit; exactly 65536
    // bytes still pass.
    if (text.size() > 65536) {
      tooLong = true;
      break;
    }
  }
  // Must be asked before fclose, after which f is no longer valid.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || tooLong) {
    SetError(error, errorSize, std::string("cannot read printer configuration ") + path);
    return kErrExists;
  }
  // The parser takes a C string and would stop at a NUL, silently ignoring the lines after it.
  if (text.find('\0') != std::string::npos) {
    SetError(error, errorSize, "printer configuration holds a NUL byte");
    return kErrBadArg;
  }
  char local[256];
  if (PP_ParsePrinterConfig(text.c_str(), out, local, sizeof local) != 0) {
    SetError(error, errorSize, std::string(path) + ", " + local);
    return kErrBadArg;
  }
  return 0;
}

bool PP_IsValidQueueName(const char* queue) {
  if (!queue || !queue[0] || queue[0] == '-') return false;
  size_t n = 0;
  for (const char* c = queue; *c; ++c, ++n) {
    unsigned char ch = static_cast<unsigned char>(*c);
    if (!(std::isalnum(ch) || ch == '_' || ch == '.' || ch == '-' || ch == '@')) return false;
  }
  // The length must leave room for the terminator in the queue field, so at most 127 bytes pass.
  // sizeof does not evaluate its operand; no description is built.
  return n < sizeof(PP_PrinterInfo{}.queue);
}

void PP_SetDefaultPrinter(const PP_PrinterInfo* info) {
  DefaultPrinterState& s = DefaultState();
  s.set = true;
  s.present = info != nullptr;
  // A null keeps the old description in memory, but present is false and PP_GetDefaultPrinter no
  // longer returns it.
  if (info) s.info = *info;
}

bool PP_GetDefaultPrinter(PP_PrinterInfo* out) {
  DefaultPrinterState& s = DefaultState();
  if (!s.set || !s.present) return false;
  // out may be null when a caller only wants to know whether there is a printer.
  if (out) *out = s.info;
  return true;
}

bool PP_HasDefaultPrinter() { return DefaultState().set; }

void PP_ResetDefaultPrinter() { DefaultState() = DefaultPrinterState{}; }
