// osurl.h: URL text, link paths and downloads.
//
// The engine follows links to other drawings and to web resources, stores
// the files a native document refers to relative to that document, and
// fetches images that SVG files reference on the web. This module holds the
// text operations behind that and the download of one URL into a file.
//
// Texts are UTF-16, zero-terminated. Operations marked "in place" edit the
// caller's text and never make it longer, except where a capacity is taken.
// Outputs take their capacity in char16_t units, terminator included; an
// output that does not fit is cut at the capacity and still terminated
// (capacity 0 or a null output: nothing is written).
//
// Stored link texts are kept byte-exact: backslashes, drive letters and the
// colon-separated notation of older documents are never rewritten into OS
// form here. Converting a path for the OS is the file layer's job.
//
// Known web schemes (Url_HasScheme, ignoring case): "http:", "https:",
// "ftp:", "telnet:", "wais:", "news:", "gopher:", "mailto:", "archie:".
// "https:" is included on purpose: without it an https link would be taken
// as a relative path and joined to the document's folder.
//
// Not thread-safe in the sense of shared state: every function works only on
// its arguments, except the download functions and UrlMonModule, which belong
// to the user-interface thread.
//
// Other names some callers use for these functions (same arguments, same
// order; declared at the end of this file):
//   IsWebUrl            is Url_HasScheme
//   MakeRelativePath    is Url_MakeRelative
//   ResolveLinkPath     is Url_Resolve
//   ResolveRelativePath is Url_ResolveRelativePath
//   URL_Unescape        is Url_Unescape
//   URL_DownloadToFile  is Url_DownloadToFile
#pragma once

#include <cstdint>

#include "base/qortypes.h"

struct FileRecord;

// ---- recognition -----------------------------------------------------------

// True when `text` starts with a known web scheme (list above), ignoring
// case. False for null or empty text.
bool Url_HasScheme(const char16_t* text);

// True when `text` starts with "file:", ignoring case.
bool Url_IsFileScheme(const char16_t* text);

// ---- splitting and combining -------------------------------------------------

// Pointers into a text that Url_Split has cut into pieces. Each is null when
// the piece is absent.
struct UrlParts {
  char16_t* scheme;    // text before the scheme's colon
  char16_t* host;      // after "//", up to the next '/'
  char16_t* path;      // after the host's '/' (without it), or from a leading '\'
  char16_t* relative;  // the rest when it starts with no slash or backslash
  char16_t* fragment;  // after '#' (may be empty but present)
};

// Cuts `url` in place (zero units are written where pieces end; blanks
// before the first '#', '/', '?' or '\' are removed) and points `parts`
// into it. A leading "URL:" is dropped. The parts stay valid as long as the
// text does.
void Url_Split(char16_t* url, UrlParts* parts);

// Flags of Url_Combine: which pieces go into the result.
constexpr int kUrlSeparators = 1;  // "//", ":", "#" and path separators
constexpr int kUrlFragment = 2;
constexpr int kUrlPath = 4;
constexpr int kUrlHost = 8;
constexpr int kUrlScheme = 16;
constexpr int kUrlAll = 31;

// Combines a reference with a base the way a relative link is taken
// relative to its document: the reference's pieces win, missing ones come
// from the base, a relative reference replaces the base's last segment. A
// base of another scheme or host contributes nothing below that level. The
// separator is '\' when either text contains one, else '/'. Both inputs are
// left unchanged (they are split in copies); base may be null. Dot segments
// are not folded (see Url_Canonicalise).
void Url_Combine(const char16_t* base, const char16_t* reference, char16_t* out,
                 int32_t outSize, int flags);

// The folder part of a URL or path: up to and including its last '/' or
// '\'; without one, up to and including the first ':'; else empty.
void Url_GetFolder(const char16_t* url, char16_t* out, int32_t outSize);

// Canonicalises a URL in place: scheme and host lower-cased (user
// information before '@' kept), a final '.' of the host name, a default port
// (http 80, gopher 70, ftp 21) and an empty port removed, "." and ".."
// segments and doubled separators folded in the path. Paths of "file:" URLs
// are left alone; "news:" URLs only have their part from '@' lower-cased.
// Leading "../" steps of a relative text are kept; ".." steps above the root
// of a URL's path or above a drive ("C:\..\x") are dropped. Never lengthens
// the text.
void Url_Canonicalise(char16_t* url);

// Resolves a link text against the URL or path of the document it comes
// from (base may be null) and gives the full URL and its file name:
// - blanks around the link and a lone final '.' are dropped, at most 511
//   units of the link are used; an empty link gives empty outputs;
// - a link with a known scheme is canonicalised; one that is only scheme
//   and host gets a final '/';
// - otherwise, with a base, the link is combined with the base's folder
//   (with '/' turned into '\' when that folder has no known scheme) and
//   canonicalised;
// - otherwise the link itself is the full URL.
// A full URL that names a folder (ends with a separator) has the file name
// "noname.html"; otherwise the file name is the text after the last '/' or
// '\'.
void Url_Resolve(const char16_t* link, const char16_t* base, char16_t* fullUrl,
                 int32_t fullUrlSize, char16_t* fileName, int32_t fileNameSize);

// ---- escaping ----------------------------------------------------------------

// Maximum UTF-8 bytes of a URL that Url_Escape takes; longer URLs are cut
// at a character boundary.
constexpr int32_t kUrlMaxUtf8 = 2048;

// Converts `url` to UTF-8 (at most kUrlMaxUtf8 bytes) and escapes it into
// `out`: letters, digits and !#$&'()*+,-./:;=?@_~ are copied, every other
// byte (also '%' and every byte above 0x7E) becomes '%' and two capital hex
// digits. An unpaired surrogate is encoded as U+FFFD. Stops before an escape
// that would not fit; `out` is always terminated when outSize > 0. Returns
// the number of bytes written (terminator not counted).
int32_t Url_Escape(const char16_t* url, char* out, int32_t outSize);

// Replaces every "%" followed by two hex digits by the unit of that byte
// value, in place. Bytes are not decoded as UTF-8: "%C3%A9" gives the two
// units U+00C3 U+00A9. A '%' that is the last unit of the text is dropped; a
// '%' not followed by two hex digits is kept as it stands.
void Url_Unescape(char16_t* text);

// ---- link paths of native documents -----------------------------------------
//
// Three notations:
// - Windows: a drive "X:\" or any '\' in the text; separator '\'.
// - POSIX: starts with '/' (and has no '\'); separator '/'. Documents written
//   on this platform store such paths.
// - colon-separated: anything else; separator ':', the first name is the
//   volume.

constexpr int32_t kLinkPathMaxChars = 511;  // longest resolved link path

// True for "X:\..." or "\\..." longer than 2 units, and for a POSIX path
// ("/...").
bool Url_IsAbsolutePath(const char16_t* path);

// True when the path is in Windows notation: "X:\" at its start or any '\'.
bool Url_IsWindowsPath(const char16_t* path);

// The volume of a path: the first three units ("X:\") of a Windows path, "/"
// for a POSIX path, else the text up to (not including) the first ':' (the
// whole text when it has none).
void Url_GetVolume(const char16_t* path, char16_t* out, int32_t outSize);

// The number of leading ".." + separator steps of `path`; 0 for a zero
// separator.
int32_t Url_CountParentSteps(const char16_t* path, char16_t separator);

// Rewrites the absolute `target` (capacity targetSize) relative to the
// folder of the file `base`, e.g. "C:\a\c\x.tif" against "C:\a\b\doc.qor"
// gives "..\c\x.tif". Only a target on the same volume as the base is
// rewritten; Windows paths compare ignoring case, POSIX paths exactly.
// Returns true when the target was rewritten; false leaves it unchanged
// (other volume, no common folder, or the result would not fit).
bool Url_MakeRelative(const char16_t* base, char16_t* target, int32_t targetSize);

// Turns the relative path `rel` (capacity relSize) into a full path against the
// folder of the file `base`, in the base's notation: ".\" or "./" at its start
// is dropped and each leading "..\" step goes one folder up. An empty or
// absolute `rel`, an empty base, or more ".." steps than the base has folders
// leave `rel` unchanged and return 0. Returns kErrBadArg (rel unchanged) when
// the result would be longer than kLinkPathMaxChars or rel's capacity.
int Url_ResolveRelativePath(char16_t* rel, int32_t relSize, const char16_t* base);

// ---- downloads -----------------------------------------------------------------

// The URL library: non-null while downloads may run. The SVG import sets it
// with Url_LoadLibrary before downloading and calls Url_FreeLibrary after;
// a download that timed out clears it already, so that import does not use
// the library again. User-interface thread only.
extern void* UrlMonModule;

// Makes the download service ready and stores its token in UrlMonModule.
// Returns 0, or kErrRefused when the service cannot be started (UrlMonModule
// stays null).
int Url_LoadLibrary();

// Clears UrlMonModule (when it is set). The service itself stays ready for
// the process: an abandoned download may still be finishing on its thread.
void Url_FreeLibrary();

// The wait for one download, in milliseconds.
constexpr int32_t kUrlDownloadTimeoutMs = 10000;

// Downloads `url` (http, https or ftp only; escaped with Url_Escape) into the
// file of `file` (its path, converted for the OS). The data is written to a new
// file created exclusively beside the target and renamed over the target only
// when the whole download succeeded, so a failed or abandoned download leaves
// the target as it was. Waits at most kUrlDownloadTimeoutMs; on a time-out the
// download is abandoned (its thread stops by itself and removes its partial
// file) and UrlMonModule is cleared. Returns 0 when downloaded; kErrRefused
// without UrlMonModule, file or URL, or for an empty URL; the file layer's
// status when the record has no usable path; kErrExternalFS when the download
// cannot start, fails (also HTTP errors such as 404 and other schemes) or times
// out.
int Url_DownloadToFile(FileRecord* file, const char16_t* url);

// ---- other names ---------------------------------------------------------------

inline bool IsWebUrl(const char16_t* text) { return Url_HasScheme(text); }
inline bool MakeRelativePath(const char16_t* base, char16_t* path, int32_t pathSize) {
  return Url_MakeRelative(base, path, pathSize);
}
inline void ResolveLinkPath(const char16_t* link, const char16_t* base, char16_t* fullUrl,
                            int32_t fullUrlSize, char16_t* fileName, int32_t fileNameSize) {
  Url_Resolve(link, base, fullUrl, fullUrlSize, fileName, fileNameSize);
}
inline int ResolveRelativePath(char16_t* path, int32_t pathSize, const char16_t* base) {
  return Url_ResolveRelativePath(path, pathSize, base);
}
inline void URL_Unescape(char16_t* text) { Url_Unescape(text); }
inline int URL_DownloadToFile(FileRecord* file, const char16_t* url) {
  return Url_DownloadToFile(file, url);
}
