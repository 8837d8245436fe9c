// linkpath.cpp: relative file paths stored in native documents.
#include <string>

#include "qor_common/url/osurl.h"
#include "qor_common/url/urltext.h"

using namespace urltext;

namespace {

enum class Notation { Windows, Posix, Colon };

// The Windows test must come first: "/a\b" starts with '/' but counts as Windows because of its
// backslash. A null path falls through to Colon.
Notation NotationOf(const char16_t* path) {
  if (Url_IsWindowsPath(path)) return Notation::Windows;
  if (path && path[0] == u'/') return Notation::Posix;
  return Notation::Colon;
}

char16_t SeparatorOf(Notation n) {
  return n == Notation::Windows ? u'\\' : n == Notation::Posix ? u'/' : u':';
}

// Windows and colon-separated paths compare ignoring case (their file
// systems do); POSIX paths compare exactly.
bool SameUnit(char16_t a, char16_t b, bool foldCase) {
  return foldCase ? Lower(a) == Lower(b) : a == b;
}

std::u16string VolumeOf(const char16_t* path) {
  char16_t v[kLinkPathMaxChars + 1];
  Url_GetVolume(path, v, kLinkPathMaxChars + 1);
  return v;
}

}  // namespace

bool Url_IsAbsolutePath(const char16_t* path) {
  if (!path) return false;
  if (path[0] == u'/') return true;
  // Besides ruling out a bare "C:", this makes sure that path[2] below lies inside the text.
  if (Length(path) <= 2) return false;
  return (path[1] == u':' && path[2] == u'\\') || (path[0] == u'\\' && path[1] == u'\\');
}

bool Url_IsWindowsPath(const char16_t* path) {
  if (!path || !*path) return false;
  // path[2] is read only when path[1] is ':', so a one-unit text is not read past its terminator.
  if (path[1] == u':' && path[2] == u'\\') return true;
  return std::u16string_view(path).find(u'\\') != std::u16string_view::npos;
}

void Url_GetVolume(const char16_t* path, char16_t* out, int32_t outSize) {
  const std::u16string_view s(path ? path : u"");
  switch (NotationOf(path)) {
    case Notation::Windows:
      CopyOut(s.substr(0, 3), out, outSize);
      break;
    case Notation::Posix:
      CopyOut(u"/", out, outSize);
      break;
    case Notation::Colon:
      // Without a colon, find gives npos and substr then takes the whole text.
      CopyOut(s.substr(0, s.find(u':')), out, outSize);
      break;
  }
}

int32_t Url_CountParentSteps(const char16_t* path, char16_t separator) {
  int32_t steps = 0;
  // A zero separator would match the terminator after a last "..", and the
  // walk would go on past the end of the text.
  if (!path || separator == 0) return 0;
  while (path[0] == u'.' && path[1] == u'.' && path[2] == separator) {
    ++steps;
    path += 3;
  }
  return steps;
}

bool Url_MakeRelative(const char16_t* base, char16_t* target, int32_t targetSize) {
  if (!base || !target || !Url_IsAbsolutePath(target)) return false;
  const Notation notation = NotationOf(target);
  const bool fold = notation != Notation::Posix;
  const std::u16string baseVolume = VolumeOf(base);
  const std::u16string targetVolume = VolumeOf(target);
  if (fold ? !EqualNoCase(baseVolume, targetVolume) : baseVolume != targetVolume) return false;

  const std::u16string_view b(base);
  const std::u16string_view t(target);
  const char16_t sep = SeparatorOf(notation);
  // With "C:\ab\d" and "C:\ac\x" the common part is "C:\a", which ends inside a name; the search
  // below goes back to the separator at index 2.
  size_t common = 0;
  while (common < b.size() && common < t.size() && SameUnit(b[common], t[common], fold)) ++common;
  // The shared folder ends at the last separator of the common part.
  size_t folderEnd = std::u16string_view::npos;
  for (size_t k = common; k-- > 0;) {
    if (t[k] == sep) {
      folderEnd = k;
      break;
    }
  }
  if (folderEnd == std::u16string_view::npos) return false;

  std::u16string result;
  // Each separator left in the base is one folder to climb: "b\doc.qor" has one, giving one "..\".
  for (size_t k = folderEnd + 1; k < b.size(); ++k)
    if (b[k] == sep) (result += u"..") += sep;
  std::u16string rest(t.substr(folderEnd + 1));
  if (notation == Notation::Windows)
    for (char16_t& c : rest)
      if (c == u':') c = u'\\';
  result += rest;
  // Checked before anything is written, because CopyOut would cut a result that is too long; the
  // extra 1 is the terminator.
  if (result.size() + 1 > static_cast<size_t>(targetSize)) return false;
  CopyOut(result, target, targetSize);
  return true;
}

int Url_ResolveRelativePath(char16_t* rel, int32_t relSize, const char16_t* base) {
  if (!rel || !*rel || Url_IsAbsolutePath(rel) || !base || !*base) return kNoErr;
  const Notation notation = NotationOf(base);
  const char16_t sep = SeparatorOf(notation);

  std::u16string r(rel);
  if (r.size() >= 2 && r[0] == u'.' && (r[1] == u'\\' || r[1] == u'/')) r.erase(0, 2);
  // Separators must be in the base's notation before the steps are counted: against a POSIX base,
  // "..\x" becomes "../x" and counts as one step.
  for (char16_t& c : r) {
    if (notation == Notation::Windows && c == u':') c = u'\\';
    if (notation != Notation::Windows && c == u'\\') c = sep;
  }

  const std::u16string_view b(base);
  size_t folderEnd = b.rfind(sep);
  if (folderEnd == std::u16string_view::npos) return kNoErr;
  const int32_t steps = Url_CountParentSteps(r.c_str(), sep);
  for (int32_t i = 0; i < steps; ++i) {
    // At 0 there is no folder above, and folderEnd - 1 would wrap round and make rfind search the
    // whole base again.
    if (folderEnd == 0) return kNoErr;
    // For base "/a/b/doc" and "../x", folderEnd goes from 4 to 2, so "/a/" is kept and the result
    // is "/a/x".
    folderEnd = b.rfind(sep, folderEnd - 1);
    if (folderEnd == std::u16string_view::npos) return kNoErr;  // above the base's volume
  }
  r.erase(0, static_cast<size_t>(steps) * 3);

  std::u16string result(b.substr(0, folderEnd + 1));
  result += r;
  // kLinkPathMaxChars does not count the terminator but relSize does, hence the 1 in the second
  // test only. rel is still untouched here, so an error leaves it as it was.
  if (result.size() > static_cast<size_t>(kLinkPathMaxChars) ||
      result.size() + 1 > static_cast<size_t>(relSize))
    return kErrBadArg;
  CopyOut(result, rel, relSize);
  return kNoErr;
}
