// linktarget.h: a stored link text as a link target (what following it
// does) and back, and the safety checks a link passes before it leads
// anywhere.
//
// A link target is one of: an object of a document (by id or name), a
// named view port of a document, a whole file, or a companion file. The
// file part is empty for a link inside the document. Links come from files
// and from scripts, so they are outside input: a URL is handed on only when
// its scheme is on the allow-list below, and a file link is resolved
// against the document and refused when it leaves the allowed folders.
//
// Stateless except for the allowed folders; UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/links/fragment/linkfragment.h"

// LinkTargetKind
enum LinkTargetKind : int32_t {
  kLinkNone = 0,
  kLinkObject = 1,     // target: object id; objectName: its name
  kLinkViewPort = 2,   // target: the view port's key name
  kLinkFile = 3,       // behavior: the picture sequence number
  kLinkCompanion = 4,  // companion: the companion-file reference
};

// Plain; callers keep it on the stack.
struct LinkTargetRecord {
  int32_t kind;                          // LinkTargetKind
  char16_t filePart[kLinkTextUnits];     // path or URL; empty inside the document
  char16_t frameName[kLinkNameUnits];    // the frame of target window 7
  int32_t targetWindow;                  // LinkTargetWindow
  uint32_t behavior;                     // LinkBehavior (kinds 1, 2); picture number (kind 3)
  char16_t target[kLinkNameUnits];       // kind 1 object id; kind 2 view-port key name
  char16_t objectName[kLinkNameUnits];   // kind 1
  char16_t animationArg[kLinkNameUnits]; // kind 1: the text of "qorani("
  char16_t companion[kLinkTextUnits];    // kind 4
};

// A record for a link made from an older drawing's link data: every field
// cleared, the target window "_replace" (2) and the default behaviour
// (zoom and a new highlight, 18), as a new URL fragment record has them;
// the caller fills in kind and targets.
void InitOldLinkRecord(LinkTargetRecord* rec);

// The prefix of the names and link names of view ports.
constexpr char16_t kViewPortPrefix[] = u"qorvp_";

// Clears the record and fills it from the link text in the Handle (UTF-16;
// a null Handle leaves kind 0). Always 0.
int ParseLinkTarget(Handle link, LinkTargetRecord* out);
// The same from a text.
void ParseLinkTargetText(const char16_t* text, LinkTargetRecord* out);

// The splitter of stored links for the application-structure values
// (INFO_SetLinkProc): the file or URL part into target and the target
// window's name ("_self", "_parent", "_top", "_blank" or the frame) into
// window, empty for the default (replace) and for none. Both outs hold
// kLinkTextUnits units.
void LK_SplitInfoLink(const char16_t* link, char16_t* target, char16_t* window);

// The link text of the record in a new Handle (*out, owned by the caller):
// 0; kErrBadHandle (out null) for a kind other than 1-4; kErrMemory.
int EncodeLinkTarget(const LinkTargetRecord* rec, Handle* out);
// The text of each kind (out: kLinkTextUnits units).
void EncodeObjectLink(const LinkTargetRecord* rec, char16_t* out);
void EncodeViewPortLink(const LinkTargetRecord* rec, char16_t* out);
void EncodeFileLink(const LinkTargetRecord* rec, char16_t* out);
void EncodeCompanionLink(const LinkTargetRecord* rec, char16_t* out);

// Behaviour words of older files into today's: a legacy bit (0xF00) gives
// 18 for view_context and 17 for the highlight forms; otherwise the low
// byte, 18 when it is 0. The companion and animation bits are dropped.
uint32_t LinkBehaviorFromLegacy(uint32_t behavior);
// Today's behaviour in the legacy form older readers take.
uint32_t LinkBehaviorToLegacy(uint32_t behavior, bool highlight);

// The link text a CGM file of the profile gets for a stored link, into out
// (kCgmLinkUnits units, zero-filled by the caller): an object link with its
// id made an XML name and its name XML characters (the behaviour in its
// legacy form for profiles 2 and 17); a view-port link with its name made
// XML characters; a file link as its file part with the target window name
// at unit kCgmLinkWindowAt; other links leave it empty. With
// replaceExtensions a native file part names the CGM file instead. Always 0.
int LK_BuildCgmLinkText(const char16_t* link, bool replaceExtensions, int32_t profile, char16_t* out);

// ---- safety -----------------------------------------------------------------------

// True when the text starts with a scheme a link may hand on to a browser:
// "http:", "https:", "ftp:" or "mailto:" (ignoring case). Every other
// scheme (javascript:, data:, vbscript:, file: ...) is refused: nothing a
// link names is run.
bool IsAllowedLinkUrl(const char16_t* text);
// True when the text starts with a scheme (letters, digits, '+', '-', '.'
// then ':', at least two characters before it so that "C:" stays a drive).
bool HasUrlScheme(const char16_t* text);

// The folders that file links may lead into, besides the folder of the
// document that holds the link (and the folders below it). Empty at start.
void LK_SetAllowedLinkFolders(const char16_t* const* folders, int32_t count);

// Resolves a link's file part against the path of the document holding it
// (documentPath may be empty: then the file part must be absolute) into out
// (kLinkTextUnits units), as an OS path with '/' separators, "." and ".."
// folded. "file:" URLs become paths. 0; kErrRefused when the result leaves
// the document's folder and every allowed folder, or when the file part is
// a URL (those are handed on, not opened); kErrBadArg for an empty part.
int ResolveLinkFile(const char16_t* filePart, const char16_t* documentPath, char16_t* out);
