// osstringtable.cpp: the string table (resources/strings.txt) and the
// status-to-message rule.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/qorassert.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/resource/osembedded.h"
#include "qor_common/resource/osresource.h"

namespace {

// A text stays as the file writes it (escaped UTF-8, in the program's own
// bytes) until it is asked for: a start asks for a handful of the table's
// texts, and decoding all of them cost it more than the rest of the table.
struct StringEntry {
  int32_t id;
  std::string_view escaped;
};

struct StringTable {
  std::vector<StringEntry> entries;  // ascending ids
  int32_t badLine = 0;
};

// Undoes the escapes of one quoted text (the part between the quotes).
// False for an unknown escape or a lone backslash at the end.
bool Unescape(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    // The text up to the next escape goes over in one piece.
    const size_t escape = std::min(in.find('\\', i), in.size());
    out->append(in.substr(i, escape - i));
    i = escape;
    if (i == in.size()) break;
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      default: return false;
    }
  }
  return true;
}

bool IsEscape(char c) { return c == 'n' || c == 'r' || c == 't' || c == '"' || c == '\\'; }

// One line: blanks, a decimal id, blanks or tabs, a quoted text, then
// nothing but blanks. Returns false for a malformed line; *escaped is the
// text between the quotes, its escapes checked and not yet undone.
bool ParseLine(std::string_view line, int32_t* id, std::string_view* escaped) {
  size_t i = 0;
  int64_t value = 0;
  size_t digits = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    value = value * 10 + (line[i] - '0');
    if (value > 0x7FFFFFFF) return false;
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  size_t gap = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == gap || i >= line.size() || line[i] != '"') return false;
  size_t open = i;
  // The closing quote is the last quote of the line; inner quotes are
  // escaped, which Unescape checks.
  size_t close = line.find_last_of('"');
  if (close == open) return false;
  for (size_t k = close + 1; k < line.size(); ++k)
    if (line[k] != ' ' && line[k] != '\t') return false;
  std::string_view inner = line.substr(open + 1, close - open - 1);
  // An unescaped quote inside would mean two texts on one line; a backslash
  // must start one of the escapes Unescape knows. Checked a run between
  // backslashes at a time: most texts have none, and the library's search
  // for one character is far quicker than a test of every byte.
  for (size_t k = 0; k < inner.size();) {
    const size_t slash = std::min(inner.find('\\', k), inner.size());
    if (inner.substr(k, slash - k).find('"') != std::string_view::npos) return false;
    if (slash == inner.size()) break;
    if (slash + 1 == inner.size() || !IsEscape(inner[slash + 1])) return false;
    k = slash + 2;
  }
  *escaped = inner;
  *id = static_cast<int32_t>(value);
  return true;
}

StringTable LoadTable() {
  StringTable table;
  const RES_EmbeddedFile* file = RES_FindEmbedded("strings.txt");
  if (!file) return table;
  std::string_view all(reinterpret_cast<const char*>(file->data), file->size);
  size_t lines = 1;
  for (size_t at = all.find('\n'); at != std::string_view::npos; at = all.find('\n', at + 1)) ++lines;
  table.entries.reserve(lines);
  int32_t lineNo = 0;
  while (!all.empty()) {
    size_t end = all.find('\n');
    std::string_view line = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    int32_t id = 0;
    std::string_view escaped;
    if (!ParseLine(line.substr(first), &id, &escaped)) {
      if (!table.badLine) table.badLine = lineNo;
      continue;
    }
    table.entries.push_back({id, escaped});
  }
  const auto byId = [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; };
  // The file lists its texts in order of their ids; only a file that does
  // not is sorted (a sort costs a buffer as large as the table).
  if (!std::is_sorted(table.entries.begin(), table.entries.end(), byId))
    std::stable_sort(table.entries.begin(), table.entries.end(), byId);
  // An id given twice keeps its first text; the repeat is a fault of the file.
  auto dup = std::adjacent_find(table.entries.begin(), table.entries.end(),
                                [](const StringEntry& a, const StringEntry& b) { return a.id == b.id; });
  if (dup != table.entries.end()) {
    if (!table.badLine) table.badLine = -dup->id;
    auto last = std::unique(table.entries.begin(), table.entries.end(),
                            [](const StringEntry& a, const StringEntry& b) { return a.id == b.id; });
    table.entries.erase(last, table.entries.end());
  }
  return table;
}

const StringTable& Table() {
  static const StringTable table = LoadTable();
  return table;
}

}  // namespace

int OS_LoadStringResource(char16_t* out, int32_t id) {
  QOR_ASSERT(out);
  if (!out) return kErrRefused;
  out[0] = 0;
  const auto& entries = Table().entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), id,
                             [](const StringEntry& e, int32_t key) { return e.id < key; });
  if (it == entries.end() || it->id != id) return kErrResource;
  std::string utf8;
  const bool unescaped = Unescape(it->escaped, &utf8);
  QOR_ASSERT(unescaped);  // the escapes were checked when the table was read
  const std::u16string text = STR_Utf8ToU16(utf8);
  size_t n = std::min<size_t>(text.size(), kStringResourceChars - 1);
  // Never leave half of a surrogate pair at the cut.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
  return kNoErr;
}

int32_t OS_ErrorTextId(int status) {
  int16_t code = static_cast<int16_t>(status);
  return code > 0 ? 9000 + code : 10500 - code;
}

int OS_GetErrorText(char16_t* out, int status) {
  return OS_LoadStringResource(out, OS_ErrorTextId(status));
}

int32_t OS_CountStringResources() { return static_cast<int32_t>(Table().entries.size()); }

int32_t OS_GetStringResourceId(int32_t index) {
  const auto& entries = Table().entries;
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return 0;
  return entries[index].id;
}

int32_t OS_StringTableBadLine() { return Table().badLine; }

bool OS_ParseStringTableLine(const char* line, size_t length, int32_t* id, std::string* text) {
  QOR_ASSERT(line && id && text);
  std::string_view view(line, length);
  const size_t first = view.find_first_not_of(" \t");
  std::string_view escaped;
  if (first == std::string_view::npos || !ParseLine(view.substr(first), id, &escaped)) return false;
  const bool unescaped = Unescape(escaped, text);
  QOR_ASSERT(unescaped);  // ParseLine checked the escapes
  return unescaped;
}
