// linktarget.cpp: link targets, their link texts and the link safety checks
// (linktarget.h).
#include "engine/links/targets/linktarget.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/dtd/object2cgm.h"
#include "engine/links/fragment/linktext.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/osxmlname.h"

namespace {

using namespace lk_text;

// Folders, already folded by FoldPath, in which ResolveLinkFile accepts files besides the
// document's own folder. LK_SetAllowedLinkFolders replaces the whole list; nothing here locks it.
std::vector<Text> gAllowedFolders;

// "." and ".." folded, '\\' taken as '/', repeated separators merged. An
// absolute path stays absolute; ".." above the root is dropped.
Text FoldPath(View path) {
  // Components collect in a stack that ".." pops. "/a/../../b" becomes "/b", while the relative
  // "a/../../b" keeps the step it cannot resolve and becomes "../b". The result has no trailing
  // separator unless it is "/" itself, which Inside relies on.
  std::vector<Text> parts;
  Text part;
  const bool absolute = !path.empty() && (path[0] == u'/' || path[0] == u'\\');
  auto flush = [&]() {
    if (part.empty() || part == u".") {
    } else if (part == u"..") {
      // A ".." already on the stack must not be popped by the next one, or "../.." would cancel
      // itself out to nothing.
      if (!parts.empty() && parts.back() != u"..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char16_t c : path) {
    if (c == u'/' || c == u'\\') flush();
    else part += c;
  }
  // The last component has no separator after it, so it has to be flushed by hand.
  flush();
  Text out = absolute ? u"/" : u"";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += u'/';
    out += parts[i];
  }
  return out;
}

// Gives the text before the last separator, of either kind. A bare file name gives an empty text,
// and so does a file directly in the root, such as "/a.cgm".
Text FolderOf(View path) {
  const size_t sep = path.find_last_of(u"/\\");
  return sep == View::npos ? Text() : Text(path.substr(0, sep));
}

// Expects path to be folded already; only folder is folded here. The match is case-sensitive, the
// folder does not count as inside itself, and an empty folder contains nothing.
bool Inside(View path, View folder) {
  if (folder.empty()) return false;
  const Text f = FoldPath(folder);
  // The root ends in its own separator, so the test below, which looks for a '/' after the
  // folder's text, would not work for it.
  if (f == u"/") return !path.empty() && path[0] == u'/';
  // The separator check keeps siblings apart: "/docs2/x" starts with "/docs", but the unit after
  // that is '2', not '/'.
  return path.size() > f.size() && path.substr(0, f.size()) == f && path[f.size()] == u'/';
}

std::string Utf8(View text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A surrogate pair is joined into one code point and the second half consumed: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600, written as the four bytes F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Where the OS says a path really is, when it exists (symbolic links
// followed); empty otherwise.
std::string RealPath(View path) {
  // realpath needs a buffer of at least PATH_MAX bytes when it is given one.
  char buf[PATH_MAX];
  const std::string p = Utf8(path);
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// Counterpart of Inside for paths that came from RealPath. The folder is resolved too, so a folder
// that is itself a symbolic link still matches its files; one that cannot be resolved contains
// nothing.
bool InsideReal(const std::string& path, View folder) {
  const std::string f = RealPath(folder);
  if (f.empty()) return false;
  if (f == "/") return true;
  return path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

}  // namespace

// Splits the text with ParseLinkString, then picks the kind by the first field that is filled:
// object name, object id, companion, file part. File part, frame name and target window are copied
// for every kind; fields the chosen kind does not use stay zero.
void ParseLinkTargetText(const char16_t* text, LinkTargetRecord* out) {
  std::memset(out, 0, sizeof *out);
  UrlFragmentRecord f;
  InitLinkFragment(&f);
  ParseLinkString(&f, text);
  std::memcpy(out->filePart, f.filePart, sizeof out->filePart);
  std::memcpy(out->frameName, f.frameName, sizeof out->frameName);
  out->targetWindow = f.targetWindow;
  const View name = Bounded(f.objectName, kLinkNameUnits);
  // View ports arrive in the object name field, marked by a prefix. The prefix is dropped here and
  // EncodeViewPortLink puts it back.
  if (StartsNoCase(name, kViewPortPrefix)) {
    out->kind = kLinkViewPort;
    Store(out->target, kLinkNameUnits, name.substr(6));
    out->behavior = f.behavior;
  } else if (!name.empty()) {
    // A name wins over an id: when the text carries both, the id is not copied and target stays
    // empty, which LK_BuildCgmLinkText later reads as addressed by name.
    out->kind = kLinkObject;
    std::memcpy(out->objectName, f.objectName, sizeof out->objectName);
    std::memcpy(out->animationArg, f.animationArg, sizeof out->animationArg);
    out->behavior = f.behavior;
  } else if (f.objectId[0]) {
    out->kind = kLinkObject;
    std::memcpy(out->target, f.objectId, sizeof out->target);
    std::memcpy(out->animationArg, f.animationArg, sizeof out->animationArg);
    out->behavior = f.behavior;
  } else if (f.companion[0]) {
    out->kind = kLinkCompanion;
    std::memcpy(out->companion, f.companion, sizeof out->companion);
  } else if (f.filePart[0]) {
    out->kind = kLinkFile;
    // For a file link, behavior holds the picture sequence number, not behavior flags.
    out->behavior = uint32_t(f.pictureSeqNo);
  } else {
    out->kind = kLinkNone;
  }
}

// The caller's target must hold kLinkTextUnits units and window kLinkNameUnits, as whole arrays
// are copied whatever the text's length. A null link leaves both empty.
void LK_SplitInfoLink(const char16_t* link, char16_t* target, char16_t* window) {
  target[0] = window[0] = 0;
  if (!link) return;
  // The record is large; it lives on the heap rather than the stack of a
  // script call.
  auto rec = std::make_unique<LinkTargetRecord>();
  ParseLinkTargetText(link, rec.get());
  std::memcpy(target, rec->filePart, sizeof rec->filePart);
  target[kLinkTextUnits - 1] = 0;
  char16_t name[kLinkNameUnits] = u"";
  if (TargetWindowName(name, rec->targetWindow, rec->frameName)) std::memcpy(window, name, sizeof name);
}

int ParseLinkTarget(Handle link, LinkTargetRecord* out) {
  std::memset(out, 0, sizeof *out);
  if (!link) return 0;
  // The size is in bytes, so an odd last byte is dropped: 7 bytes give 3 units. The copy into a
  // Text supplies the terminator that the handle's data may lack.
  const int32_t units = SL_GetHandleSize(link) / int32_t(sizeof(char16_t));
  const Text text(Bounded(static_cast<const char16_t*>(SL_HandleData(link)), size_t(units > 0 ? units : 0)));
  ParseLinkTargetText(text.c_str(), out);
  return 0;
}

namespace {

// Starts a fragment with the fields the object, view port and companion encoders share. A target
// window of 0 becomes kTargetReplace.
void FragmentOf(const LinkTargetRecord* rec, UrlFragmentRecord* f) {
  InitLinkFragment(f);
  f->targetWindow = rec->targetWindow ? rec->targetWindow : kTargetReplace;
  std::memcpy(f->frameName, rec->frameName, sizeof f->frameName);
  std::memcpy(f->filePart, rec->filePart, sizeof f->filePart);
}

}  // namespace

void InitOldLinkRecord(LinkTargetRecord* rec) {
  *rec = LinkTargetRecord{};
  rec->targetWindow = kTargetReplace;
  rec->behavior = kBehaviorDefault;
}

void EncodeObjectLink(const LinkTargetRecord* rec, char16_t* out) {
  UrlFragmentRecord f;
  FragmentOf(rec, &f);
  f.behavior = rec->behavior;
  // target carries the object id for this kind, mirroring ParseLinkTargetText.
  std::memcpy(f.objectId, rec->target, sizeof f.objectId);
  std::memcpy(f.objectName, rec->objectName, sizeof f.objectName);
  std::memcpy(f.animationArg, rec->animationArg, sizeof f.animationArg);
  BuildLinkFragment(&f, out);
}

void EncodeViewPortLink(const LinkTargetRecord* rec, char16_t* out) {
  UrlFragmentRecord f;
  FragmentOf(rec, &f);
  f.behavior = rec->behavior;
  Text name(kViewPortPrefix);
  name += Bounded(rec->target, kLinkNameUnits - 1);
  Store(f.objectName, kLinkNameUnits, name);
  BuildLinkFragment(&f, out);
}

// Written as plain text without BuildLinkFragment: "a.cgm" with the window name "main" gives
// "a.cgm;T;main", and an empty name leaves just the file part.
void EncodeFileLink(const LinkTargetRecord* rec, char16_t* out) {
  Text t(Bounded(rec->filePart, kLinkTextUnits - 1));
  char16_t name[kLinkNameUnits];
  TargetWindowName(name, rec->targetWindow, rec->frameName);
  if (name[0]) {
    t += u";T;";
    t += name;
  }
  Store(out, kLinkTextUnits, t);
}

void EncodeCompanionLink(const LinkTargetRecord* rec, char16_t* out) {
  UrlFragmentRecord f;
  FragmentOf(rec, &f);
  // The record's own behavior is ignored, as parsing a companion link does not fill it.
  f.behavior = kBehaviorCompanion;
  std::memcpy(f.companion, rec->companion, sizeof f.companion);
  BuildLinkFragment(&f, out);
}

// Allocates a new handle holding the text. *out is cleared first, so it is null when the kind has
// no encoder, which gives kErrBadHandle.
int EncodeLinkTarget(const LinkTargetRecord* rec, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!rec) return kErrBadHandle;
  char16_t text[kLinkTextUnits];
  switch (rec->kind) {
    case kLinkObject: EncodeObjectLink(rec, text); break;
    case kLinkViewPort: EncodeViewPortLink(rec, text); break;
    case kLinkFile: EncodeFileLink(rec, text); break;
    case kLinkCompanion: EncodeCompanionLink(rec, text); break;
    default: return kErrBadHandle;
  }
  // The terminator is stored too: 5 units of text take 12 bytes.
  const int32_t bytes = int32_t((Bounded(text, kLinkTextUnits).size() + 1) * sizeof(char16_t));
  return SL_NewHandleFromBytes(bytes, out, text) == 0 ? kNoErr : kErrMemory;
}

// out has two slots: the link text at 0 and, for file links, the window name at kCgmLinkWindowAt.
// Object and view port links write just the first slot; other kinds write nothing yet return
// kNoErr, so the caller should initialise out.
int LK_BuildCgmLinkText(const char16_t* link, bool replaceExtensions, int32_t profile, char16_t* out) {
  LinkTargetRecord r;
  ParseLinkTargetText(link, &r);
  if (replaceExtensions) ReplaceNativeExtensionWithCgm(r.filePart);
  char16_t text[kLinkTextUnits] = {};
  switch (r.kind) {
    case kLinkObject:
      // These two profiles take the legacy behavior flags. An empty target means the link goes by
      // name, which selects kBehaviorHighlight over kBehaviorHighlightAll.
      if (profile == 2 || profile == 17) r.behavior = LinkBehaviorToLegacy(r.behavior, r.target[0] == 0);
      if (r.target[0]) XML_RepairName(r.target);
      if (r.objectName[0]) XML_RepairChars(r.objectName);
      EncodeObjectLink(&r, text);
      break;
    case kLinkViewPort:
      if (r.target[0]) XML_RepairChars(r.target);
      EncodeViewPortLink(&r, text);
      break;
    case kLinkFile: {
      Store(out, kCgmLinkWindowAt, Bounded(r.filePart, kLinkTextUnits - 1));
      char16_t name[kLinkNameUnits];
      TargetWindowName(name, r.targetWindow, r.frameName);
      Store(out + kCgmLinkWindowAt, kCgmLinkUnits - kCgmLinkWindowAt, Bounded(name, kLinkNameUnits - 1));
      return kNoErr;
    }
    default: return kNoErr;
  }
  Store(out, kCgmLinkWindowAt, Bounded(text, kLinkTextUnits - 1));
  return kNoErr;
}

// With legacy bits set, view context takes precedence over highlighting. Without them the low byte
// is kept, and 0 becomes the default.
uint32_t LinkBehaviorFromLegacy(uint32_t b) {
  if (b & kBehaviorLegacyBits) {
    if (b & kBehaviorViewContext) return kBehaviorDefault;
    if (b & (kBehaviorHighlight | kBehaviorHighlightAll)) return kBehaviorFull | kBehaviorNewHighlight;
    return kBehaviorDefault;
  }
  const uint32_t low = b & 0xFF;
  return low ? low : kBehaviorDefault;
}

// Returns a single legacy flag, so combinations are reduced. Flags that are already legacy pass
// through first; after that, new or added highlighting survives only without clear, zoom or move.
// New highlight plus zoom therefore gives kBehaviorViewContext.
uint32_t LinkBehaviorToLegacy(uint32_t b, bool highlight) {
  if (b & kBehaviorViewContext) return kBehaviorViewContext;
  if (b & kBehaviorHighlight) return kBehaviorHighlight;
  if (b & kBehaviorHighlightAll) return kBehaviorHighlightAll;
  if ((b & (kBehaviorClearHighlight | kBehaviorZoom | kBehaviorMove)) ||
      !(b & (kBehaviorNewHighlight | kBehaviorAddHighlight)))
    return kBehaviorViewContext;
  return highlight ? kBehaviorHighlight : kBehaviorHighlightAll;
}

bool HasUrlScheme(const char16_t* text) {
  const View t = Bounded(text, kLinkTextUnits - 1);
  size_t i = 0;
  while (i < t.size() && ((t[i] >= u'a' && t[i] <= u'z') || (t[i] >= u'A' && t[i] <= u'Z') ||
                          (i > 0 && ((t[i] >= u'0' && t[i] <= u'9') || t[i] == u'+' || t[i] == u'-' ||
                                     t[i] == u'.'))))
    ++i;
  // At least two characters are required before the colon, so the drive letter in "C:\a" is not
  // taken for a scheme.
  return i >= 2 && i < t.size() && t[i] == u':';
}

bool IsAllowedLinkUrl(const char16_t* text) {
  const View t = Bounded(text, kLinkTextUnits - 1);
  for (const char16_t* scheme : {u"http:", u"https:", u"ftp:", u"mailto:"})
    if (StartsNoCase(t, scheme)) return true;
  return false;
}

// Null and empty entries are skipped; a null folders pointer just clears the list.
void LK_SetAllowedLinkFolders(const char16_t* const* folders, int32_t count) {
  gAllowedFolders.clear();
  for (int32_t i = 0; folders && i < count; ++i)
    if (folders[i] && folders[i][0]) gAllowedFolders.push_back(FoldPath(Bounded(folders[i], kLinkTextUnits - 1)));
}

int ResolveLinkFile(const char16_t* filePart, const char16_t* documentPath, char16_t* out) {
  out[0] = 0;
  View part = Bounded(filePart, kLinkTextUnits - 1);
  if (part.empty()) return kErrBadArg;
  if (StartsNoCase(part, u"file://")) part.remove_prefix(7);
  else if (StartsNoCase(part, u"file:")) part.remove_prefix(5);
  else if (HasUrlScheme(Text(part).c_str())) return kErrRefused;  // handed on, never opened
  const View doc = Bounded(documentPath, kLinkTextUnits - 1);
  const Text docFolder = doc.empty() ? Text() : FoldPath(FolderOf(doc));
  const bool absolute = part[0] == u'/' || part[0] == u'\\';
  // A relative link has no base without a document folder.
  if (!absolute && docFolder.empty()) return kErrRefused;
  // Folding has to precede the folder test: from "/docs", "../etc/x" becomes "/etc/x" and is then
  // refused, though the joined text began with "/docs/".
  const Text path = FoldPath(absolute ? Text(part) : docFolder + u"/" + Text(part));
  bool allowed = Inside(path, docFolder);
  for (const Text& f : gAllowedFolders) allowed = allowed || Inside(path, f);
  if (!allowed) return kErrRefused;
  // The folders' own words say nothing of symbolic links inside them: where
  // the file exists, its real place must lie inside a real allowed folder.
  const std::string real = RealPath(path);
  // A file that cannot be resolved is judged by the text check alone, so kNoErr does not mean that
  // it exists.
  if (!real.empty()) {
    bool really = !docFolder.empty() && InsideReal(real, docFolder);
    for (const Text& f : gAllowedFolders) really = really || InsideReal(real, f);
    if (!really) return kErrRefused;
  }
  // The folded path is handed out, not the resolved one. A path that leaves no room for the
  // terminator gives kErrBadArg after out was written, so check the status before using out.
  Store(out, kLinkTextUnits, path);
  return path.size() < size_t(kLinkTextUnits) ? kNoErr : kErrBadArg;
}
