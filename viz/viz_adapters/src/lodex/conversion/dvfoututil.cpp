// dvfoututil.cpp: helpers of the writers and the output naming
// (dvfoututil.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"

#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

namespace {

bool HasHighByte(const char* text) {
  // Read as unsigned, since plain char may be signed and would then never reach 128.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= 128) return true;
  return false;
}

}  // namespace

char* dvfFileFixName(const dvfFile* conversion, const char* name) {
  // The table is a flat text of byte pairs, the character to replace and its replacement; an empty
  // one counts as none.
  const char* table = conversion->fixTable && *conversion->fixTable ? conversion->fixTable : nullptr;
  dpgMonitorPrint(dvfMonitor(), 0x80000, "Fixing file name [%s] [%s] ", name, table ? table : "<NULL>");
  std::string out;
  if (conversion->encodeFileNames && HasHighByte(name)) {
    int length = 0;
    // Widened first, so that a multibyte character is encoded as one code and not byte by byte.
    const char16_t* wide = dpgCharSetToWide(dpgLanguages.systemCharSet, name, &length);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < length && wide[i]; ++i) {
      unsigned c = wide[i];
      // The first matching pair wins and its result is not looked up again. With the table "abbc",
      // 'a' becomes 'b' here but 'c' in the branch below, where pairs act in turn.
      for (const char* p = table; p && p[0] && p[1]; p += 2)
        if (static_cast<unsigned char>(p[0]) == c) {
          c = static_cast<unsigned char>(p[1]);
          break;
        }
      if (c == 0) continue;
      if (c < 128) {
        out += char(c);
        if (c == '@') out += '@';
      } else if (c < 256) {
        out += '@';
        // Code 0xE9 gives "@VQ". The letters run from 'H' to 'W', so they cannot be mistaken for
        // the hex digits of the longer form.
        out += char('H' + (c >> 4));
        out += char('H' + (c & 15));
      } else {
        out += '@';
        // Four digits with leading zeros: 0x20AC gives "@20AC".
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
      }
    }
  } else if (table) {
    out = name;
    for (const char* p = table; p[0] && p[1]; p += 2) {
      // A later pair sees what the earlier ones made; the search steps over
      // multibyte characters so that a trail byte is never taken for p[0].
      std::string text = out;
      for (const char* at = dpgStringFindChar(text.c_str(), static_cast<unsigned char>(p[0])); at;
           at = dpgStringFindChar(at + 1, static_cast<unsigned char>(p[0])))
        const_cast<char*>(at)[0] = p[1];
      out = text.c_str();  // a pair mapping to NUL cuts the name there
    }
    // Doubling comes after the table, so an '@' that a pair put in is doubled too.
    if (conversion->encodeFileNames) {
      std::string doubled;
      for (char c : out) {
        doubled += c;
        if (c == '@') doubled += '@';
      }
      out = doubled;
    }
  } else {
    out = name;
  }
  dpgMonitorPrint(dvfMonitor(), 0x80000, "-> [%s]\n", out.c_str());
  return dpgStrdup(out.c_str());
}

char* dvfPathMakeRelative(const char* base, const char* target) {
  size_t i = 0, lastSlash = 0;
  int slashes = 0;
  // For "/a/b/c.x" and "/a/d/e.y" the common part is "/a/"; one slash is left in the base, so the
  // result is "../d/e.y".
  while (base[i] && base[i] == target[i]) {
    if (base[i] == '/') ++slashes, lastSlash = i;
    ++i;
  }
  // A shared leading '/' counts, so "/x/a" and "/y/b" give "../y/b".
  if (slashes == 0) return dpgStrdup(target);
  std::string out;
  for (const char* p = base + i; *p; ++p)
    if (*p == '/') out += "../";
  // The target is taken from the last common slash, not from `i`, so folders that merely start
  // alike, such as "bc" and "bd", stay whole.
  out += target + lastSlash + 1;
  return dpgStrdup(out.c_str());
}

void dvfNameCopyFlat(char* destination, const char* source) {
  for (; *source; ++source, ++destination) *destination = (*source == '/' || *source == '\\') ? '_' : *source;
  *destination = 0;
}

// Negative zero compares equal to 0.0f and counts as zero.
int dvfVectorIsZero(float x, float y, float z) { return x == 0.0f && y == 0.0f && z == 0.0f ? 1 : 0; }
