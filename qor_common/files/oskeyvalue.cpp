// oskeyvalue.cpp: key-value text lines.

#include "qor_common/files/oskeyvalue.h"

#include <cstring>
#include <string>

#include "qor_common/files/osfile.h"
#include "qor_common/strings/ostext.h"
#include "base/qortypes.h"

namespace {

// Turns text lines into key and value callbacks, and numbers into such lines. Reading fills one
// stack buffer per line, drops comments and passes the rest to the splitter, whose callback status
// travels back up and ends the loop unless it is kNoErr. Writing builds the whole line in memory
// before the file is touched.
constexpr size_t kMaxKeyLine = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int WriteKeyLine(FileRecord* file, const char* key, const char* valueText) {
  if (!file || !key) return kErrBadArg;
  std::string line = key;
  line += ": ";
  line += valueText;
  // Counts key, ": " and value: a 5-byte key leaves 249 bytes for the value.
  if (line.size() > kMaxKeyLine) return kErrRefused;
  return OS_WriteLine(line.c_str(), file);
}

}  // namespace

bool KV_IsWholeLineKind(int fileKind) {
  switch (fileKind) {
    case 1: case 2: case 5: case 6: case 7: case 18: return true;
    default: return false;
  }
}

int SplitKeyValueLine(KeyValueLineProc callback, KeyValueParseState* state, const char* line,
                      int fileKind) {
  if (!callback || !line) return kErrBadArg;
  while (IsBlank(*line)) ++line;
  if (!*line) return kNoErr;
  if (state && state->wholeLine && KV_IsWholeLineKind(fileKind)) return callback(line, line, state);
  const char* colon = std::strchr(line, ':');
  if (!colon) return callback(line, "", state);
  // The key is copied to get its own terminator, while the value points into `line`. Blanks before
  // the colon stay: "Width : 12" gives "Width " and "12".
  const std::string key(line, colon);
  const char* value = colon + 1;
  while (IsBlank(*value) || *value == ':') ++value;
  return callback(key.c_str(), value, state);
}

int ParseTextFileLines(KeyValueLineProc callback, KeyValueParseState* state, FileRecord* file,
                       int fileKind) {
  if (!callback || !file) return kErrBadArg;
  char line[kLineMaxBuffer];
  for (;;) {
    // Emptied before each read, so the end-of-data test below cannot mistake the previous line for
    // a last one.
    line[0] = 0;
    const int read = OS_ReadLineMax(line, file, sizeof line);
    if (read != kNoErr && read != kErrEndOfData) return read;
    // The end of the data may still have delivered a last line without a
    // line end: hand it over before stopping.
    if (read == kErrEndOfData && !line[0]) return kNoErr;
    const char* p = line;
    while (IsBlank(*p)) ++p;
    if (*p != '#') {
      const int status = SplitKeyValueLine(callback, state, line, fileKind);
      if (status != kNoErr) return status;
    }
    if (read == kErrEndOfData) return kNoErr;
  }
}

int WriteKeyIntLine(FileRecord* file, const char* key, int32_t value) {
  char number[16] = {};
  STR_AppendIntA(number, value, false);
  return WriteKeyLine(file, key, number);
}

int WriteKeyRealLine(double value, FileRecord* file, const char* key) {
  // Near 1.8e308 a double has 309 integer digits; sign, separator and 4 decimals make 315.
  char number[512] = {};
  STR_AppendRealA(false, 4, value, number);
  return WriteKeyLine(file, key, number);
}
