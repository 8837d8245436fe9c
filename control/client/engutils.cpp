// engutils.cpp: the control's links, paths and platform additions
// (engutils.h).
#include "control/client/engutils.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/links/fragment/linkfragment.h"
#include "platform/window/pwmenu.h"
#include "platform/window/pwindow.h"
#include "qor_common/strings/oscharset.h"

// Builds and reads view and object links, cuts paths and texts, and wraps a few platform services
// behind plain functions with numeric results. The link functions read input through a
// length-bounded view and write through one truncating store, so their fixed-size outputs end in a
// terminator. The engine's fragment parser decides whether a link counts as a view link, both when
// one is built and when one is read. Document opening depends on a process-wide program name,
// which a setter can replace. The code page fallback converts directly when it can, else by way of
// the script's other code page.
extern char** environ;

namespace {

using View = std::u16string_view;

// The view points into the caller's text and copies nothing, so it is valid only as long as that
// text. Null gives an empty view, and a text longer than max is cut without a terminator.
View Bounded(const char16_t* text, size_t max) {
  if (!text) return {};
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return View(text, n);
}

// units must be at least 1, because units - 1 would wrap at 0. With 64 units at most 63 are
// copied, which leaves room for the terminator.
void Store(char16_t* out, size_t units, View v) {
  const size_t n = v.size() < units - 1 ? v.size() : units - 1;
  std::memcpy(out, v.data(), n * sizeof(char16_t));
  out[n] = 0;
}

bool MakeViewLink(char16_t* out, const char16_t* file, const char16_t* view) {
  const View f = Bounded(file, kLinkTextUnits - 1);
  if (f.find(u'#') != View::npos) {
    Store(out, kLinkTextUnits, f);
    return true;
  }
  const View v = Bounded(view, kLinkNameUnits - 1);
  std::u16string link(f);
  link += u"#name(qorvp_";
  link += v.empty() ? View(u"$EXTENT") : v;
  link += u",view_context)";
  UrlFragmentRecord rec;
  // The parse is a trial: rec is dropped and only its view-context bit counts. The length test
  // comes first because a link of 2,048 units would lose its closing ")" when stored, so the plain
  // file is stored instead.
  if (link.size() >= size_t(kLinkTextUnits) ||
      !ParseUrlAndFragment(link.c_str(), &rec, kLinkModeControl) || !(rec.behavior & kBehaviorViewContext))
    Store(out, kLinkTextUnits, f);
  else
    Store(out, kLinkTextUnits, link);
  return true;
}

}  // namespace

// out and file must be different buffers: clearing out first would empty the file text before it
// is read.
bool EngMakeViewLink(char16_t* out, const char16_t* file, const char16_t* view) {
  if (!out) return false;
  out[0] = 0;
  if (!file) return false;
  return MakeViewLink(out, file, view);
}

bool EngMakeViewLinkKeep(char16_t* out, const char16_t* file, const char16_t* view) {
  if (!out || !file) return false;
  return MakeViewLink(out, file, view);
}

bool EngParseViewLink(const char16_t* text, char16_t* objectPart, char16_t* viewName) {
  if (objectPart) objectPart[0] = 0;
  if (viewName) viewName[0] = 0;
  if (!text || !objectPart || !viewName) return false;
  UrlFragmentRecord rec;
  InitLinkFragment(&rec);
  const std::u16string link(Bounded(text, kLinkTextUnits - 1));
  ParseLinkString(&rec, link.c_str(), kLinkModeControl);
  // A name wins over an id when the fragment carries both.
  const View name = rec.objectName[0] ? View(rec.objectName) : View(rec.objectId);
  if (rec.behavior & kBehaviorViewContext) {
    // "qorvp_Side" gives the view name "Side" and the object part "qorvp_Side". The bare prefix
    // passes with an empty view name.
    if (name.size() < 6 || name.substr(0, 6) != u"qorvp_") return false;
    Store(viewName, kLinkTextUnits, name.substr(6));
  } else if (name.empty()) {
    return false;
  }
  Store(objectPart, kLinkTextUnits, name);
  return true;
}

// The id wins over the name: id 12 with highlightAll gives "id(12,highlight_all)" whatever name
// holds.
bool EngMakeObjectFragment(uint32_t id, const char16_t* name, char16_t* out, bool highlightAll) {
  if (!out) return false;
  std::u16string t;
  const View all = highlightAll ? View(u",highlight_all") : View();
  if (id != 0) {
    const std::string n = std::to_string(id);
    t = u"id(" + std::u16string(n.begin(), n.end());
  } else if (name && *name) {
    t = u"name(";
    t += Bounded(name, 63);
  } else {
    out[0] = 0;
    return false;
  }
  t += all;
  t += u')';
  Store(out, 64, t);
  return out[0] != 0;
}

// "/a/b" has its last separator at 2, so 3 units are kept and the result is "/a/". "C:b" has none
// and gives "C:", while "b" gives an empty text.
void EngFolderOfPath(const char16_t* path, char16_t* out) {
  if (!out) return;
  out[0] = 0;
  if (!path) return;
  const View p(path);
  const size_t sep = p.find_last_of(u"/\\");
  size_t keep = 0;
  if (sep != View::npos) {
    keep = sep + 1;
  } else {
    const size_t colon = p.find(u':');
    keep = colon == View::npos ? 0 : colon + 1;
  }
  std::memmove(out, path, keep * sizeof(char16_t));
  out[keep] = 0;
}

char16_t* EngSlashesToForward(char16_t* text) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == u'\\') *text = u'/';
  return text;
}

char16_t* EngSlashesToBackward(char16_t* text) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == u'/') *text = u'\\';
  return text;
}

const char* STR_FindLastA(char ch, const char* text) {
  return text ? std::strrchr(text, ch) : nullptr;
}

void SL_ClearBytes(void* buffer, size_t count) {
  if (buffer && count) std::memset(buffer, 0, count);
}

// Not a memcmp order, so it cannot drive a sort: {1,5} against {1,7} gives -0x10000, and the
// reverse gives 0. A count of 0 gives 1.
int32_t SL_CompareBytes(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -0x10000 : 0;
  return 1;
}

int32_t STR_ShortenMiddleW(const char16_t* text, char16_t* out, int32_t size) {
  if (!out) return 0;
  out[0] = 0;
  if (!text || size <= 0) return 0;
  const View t(text);
  std::u16string r;
  if (t.size() <= size_t(size)) {
    r = t;
  } else if (size < 8) {
    r = t.substr(0, size);
  } else {
    // Size 10 gives tail 3 and head 4, so 4 + 3 + 3 fills all 10 units. An odd size such as 11 has
    // the same halves and leaves one unit unused.
    const size_t tail = size_t(size - 4) / 2, head = tail + 1;
    r = std::u16string(t.substr(0, head)) + u"..." + std::u16string(t.substr(t.size() - tail));
  }
  std::memcpy(out, r.data(), r.size() * sizeof(char16_t));
  out[r.size()] = 0;
  return static_cast<int32_t>(r.size());
}

int Win_NewPopupMenu(uint32_t* out) {
  if (!out) return -68;
  *out = PW_CreatePopupMenu();
  return *out ? 0 : -68;
}

// Uses the steady clock, so a change of the system time does not move it. The value is no date,
// and it wraps after 2^32 units, about 795 days; take differences in unsigned arithmetic.
uint32_t OS_TickCount16() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 16);
}

namespace {
std::string gOpener = "xdg-open";
}

// Copies the name, so the caller's buffer may go afterwards. An empty text restores the default
// just as null does.
void OS_SetDocumentOpener(const char* program) { gOpener = program && *program ? program : "xdg-open"; }

int OS_OpenDocument(const char16_t* file) {
  if (!file || !*file || file[0] == u'-') return -127;
  const std::string target = STR_U16ToUtf8(file);
  // A URL goes to the opener as it is; a path must name something that is there.
  const size_t colon = target.find(':');
  const bool url = colon != std::string::npos && colon > 1 &&
                   target.find_first_of("/\\") > colon;
  if (!url) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return -16;
  }
  char* argv[] = {const_cast<char*>(gOpener.c_str()), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, gOpener.c_str(), nullptr, nullptr, argv, environ) != 0) return -127;
  // The opener hands the document on and ends; its status tells whether it could.
  int status = 0;
  // The call blocks until the opener ends, which also reaps the child process. An opener ended by
  // a signal has no exit status and counts as a failure.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -127;
  switch (WEXITSTATUS(status)) {
    case 0: return 0;
    case 2: return -16;  // the opener's "file not found"
    default: return -127;
  }
}

int OS_GetVolumeSerial(const char* root, char16_t* serial, char16_t* label) {
  if (serial) serial[0] = 0;
  if (label) label[0] = 0;
  if (!root || !*root) return -35;
  struct statfs fs {};
  if (statfs(root, &fs) != 0) return -35;
  uint32_t id;
  static_assert(sizeof(fs.f_fsid) >= sizeof(id));
  // The id type is opaque, so its first four bytes are copied rather than read through a member.
  std::memcpy(&id, &fs.f_fsid, sizeof(id));
  if (serial) {
    char text[32];
    // %hX pads nothing: an id of 0x00AB1234 becomes "AB-1234".
    std::snprintf(text, sizeof text, "%hX-%hX", static_cast<unsigned short>(id >> 16),
                  static_cast<unsigned short>(id & 0xFFFF));
    for (size_t i = 0;; ++i) {
      serial[i] = static_cast<char16_t>(text[i]);
      if (!text[i]) break;
    }
  }
  return 0;
}

// Both corners are converted in copies, so r is unchanged when either conversion fails.
bool Win_RectScreenToClient(uint32_t window, Rect* r) {
  if (!r) return false;
  Point a{r->left, r->top}, b{r->right, r->bottom};
  if (!PW_ScreenToClient(window, &a) || !PW_ScreenToClient(window, &b)) return false;
  *r = Rect{a.y, a.x, b.y, b.x};
  return true;
}

namespace {

bool Usable(int codePage) { return codePage != 0 && codePage != kCodePageNone; }

}  // namespace

int32_t STR_WideToScriptFallback(int script, int kind, int32_t length, const char16_t* text,
                                 char* out, int32_t outSize) {
  if (!text) return 0;
  if (!out) outSize = 0;
  // Any kind other than Mac is treated as Windows.
  const int want = kind == kCodePageKindMac ? kCodePageKindMac : kCodePageKindWindows;
  const int direct = STR_ScriptCodePage(script, want);
  if (Usable(direct)) return STR_WideToMultiByte(length, out, text, outSize, direct);
  const int other = STR_ScriptCodePage(script, want == kCodePageKindMac ? kCodePageKindWindows
                                                                       : kCodePageKindMac);
  if (!Usable(other)) {
    if (out && outSize > 0) out[0] = 0;
    return 0;
  }
  // The text in the other code page first, then its bytes mapped by table.
  const int32_t n = STR_WideToMultiByte(length, nullptr, text, 0, other);
  // One byte more than the measured length leaves room for the terminator, and the zero fill gives
  // strlen an end to find even if nothing is written.
  std::string bytes(size_t(n) + 1, '\0');
  STR_WideToMultiByte(length, bytes.data(), text, n + 1, other);
  bytes.resize(std::strlen(bytes.c_str()));
  const int32_t count = int32_t(bytes.size());
  if (want == kCodePageKindWindows && other == kCodePageMacRoman) {
    // Some Mac Roman characters are spelled with several bytes in the result, so the size needed
    // can exceed count.
    const int32_t needed = count + STR_MacRomanExtraBytes(bytes.c_str(), count);
    if (!out || outSize <= 0) return needed;
    return STR_MacRomanToWestern(bytes.c_str(), out, count, outSize);
  }
  if (want == kCodePageKindMac && other == kCodePageWestern) {
    if (!out || outSize <= 0) return count;
    return STR_WesternToMacRoman(bytes.c_str(), out, count, outSize);
  }
  // Another pair of code pages has no table: the other code page's bytes.
  if (!out || outSize <= 0) return count;
  // One byte is kept for the terminator: 10 bytes into an outSize of 4 copies 3.
  const int32_t copied = std::min(count, outSize - 1);
  std::memcpy(out, bytes.data(), size_t(copied));
  out[copied] = 0;
  return copied;
}
