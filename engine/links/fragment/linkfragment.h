// linkfragment.h: link texts and WebCGM fragments, read and written in one
// place.
//
// Every link of the engine is one UTF-16 text: the "linkuri" attribute of an
// object, a hotspot's link, the text a control opens through method 2, the
// fragment of a browser URL. Its shape, each of the three parts optional:
//
//     <file path or URL> '#' <fragment> ";T;" <target window>
//
// The fragment is WebCGM's: a picture part ("pictid(id[,target])",
// "pictseqno(n[,target])" or a bare picture id), then '.' and an object part
// ("id(x[,behaviour])", "name(x[,behaviour])" or a bare object id); or
// "xcf(companion file)". Behaviour keywords are joined by '+':
// "zoom+newHighlight", and "qorani(argument)" starts an animation.
// Keywords are compared ignoring case.
//
// The parser is forgiving by design: a part that does not fit the grammar
// is dropped and the record keeps its defaults (or what an earlier part
// set); nothing here reports an error. Input longer than a field is cut:
// 255 characters for names, 2,047 for the file part and the companion
// reference. The builder writes the canonical text, which the parser reads
// back to the same record; names that hold a delimiter ( ( ) , . ) make the
// builder write every field explicitly so that the dots inside them cannot
// be taken for the picture/object separator.
//
// The viewer control reads links with this same code, in its own mode
// (LinkParseMode): it opens fewer file types (no raster images: a link to
// one is a foreign document the control hands on whole), and it splits an
// object part at its comma whether or not a keyword follows, as the
// control always has (see ParseObjectPart).
//
// Stateless and reentrant; called on the engine's and the control's UI
// threads.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

constexpr int32_t kLinkNameUnits = 256;   // names: 255 characters and the terminator
constexpr int32_t kLinkTextUnits = 2048;  // file part, companion reference, whole link texts

// LinkTargetWindow: where a followed link is shown.
enum LinkTargetWindow : int32_t {
  kTargetNone = 1,     // no target given
  kTargetReplace = 2,  // "_replace": replace the current document (default)
  kTargetSelf = 3,     // "_self"
  kTargetParent = 4,   // "_parent"
  kTargetTop = 5,      // "_top"
  kTargetBlank = 6,    // "_blank"
  kTargetFrame = 7,    // any other text: a named frame, kept as the frame name
};

// LinkBehavior: what following the link does. The low nibble holds at most
// one of full, zoom and move; 0x10-0x80 are the highlight bits; the legacy
// forms 0x100-0x400 stand alone.
enum LinkBehavior : uint32_t {
  kBehaviorFull = 0x1,
  kBehaviorZoom = 0x2,
  kBehaviorMove = 0x4,
  kBehaviorNewHighlight = 0x10,
  kBehaviorAddHighlight = 0x20,
  kBehaviorClearHighlight = 0x80,
  kBehaviorViewContext = 0x100,   // legacy; followed as zoom + newHighlight
  kBehaviorHighlight = 0x200,     // legacy; followed as full + newHighlight
  kBehaviorHighlightAll = 0x400,  // legacy; followed as full + newHighlight
  kBehaviorCompanion = 0x1000000, // the link names a companion file ("xcf(")
  kBehaviorAnimation = 0x2000000, // the link starts an animation ("qorani(")
};
constexpr uint32_t kBehaviorDefault = kBehaviorZoom | kBehaviorNewHighlight;  // 18
constexpr uint32_t kBehaviorViewBits = 0xF;
constexpr uint32_t kBehaviorHighlightBits = 0xF0;
constexpr uint32_t kBehaviorLegacyBits = 0xF00;

// One parsed link. Plain; callers keep it on the stack and start it with
// InitLinkFragment. Every text is zero-terminated.
struct UrlFragmentRecord {
  int32_t pictureSeqNo;                   // "pictseqno(", default 1
  int32_t targetWindow;                   // LinkTargetWindow, default 2
  uint32_t behavior;                      // LinkBehavior bits, default 18
  char16_t pictureId[kLinkNameUnits];     // "pictid(" or a bare picture part
  char16_t frameName[kLinkNameUnits];     // the frame when the target window is 7
  char16_t animationArg[kLinkNameUnits];  // the text inside "qorani("
  char16_t objectId[kLinkNameUnits];      // "id(" or a bare object part
  char16_t objectName[kLinkNameUnits];    // "name("
  char16_t filePart[kLinkTextUnits];      // path or URL before '#'
  char16_t companion[kLinkTextUnits];     // the text inside "xcf("
};

// Whose rules a parse follows.
enum LinkParseMode : int32_t {
  kLinkModeEngine = 0,
  kLinkModeControl = 1,
};

// Sets the defaults (sequence number 1, target 2, behaviour 18, empty
// texts); returns the record.
UrlFragmentRecord* InitLinkFragment(UrlFragmentRecord* rec);

// Parses a stored link text into a record the caller has initialised. A
// target inside the fragment wins over one given by ";T;". Nothing is done
// for an empty or null text. Returns the record's target window.
int32_t ParseLinkString(UrlFragmentRecord* rec, const char16_t* text,
                        LinkParseMode mode = kLinkModeEngine);

// Initialises the record, splits the text at the first '#' and parses the
// fragment. False, with the whole text as file part and nothing parsed, when
// the file part has no extension the engine opens (so a web page's anchor
// passes through unchanged).
bool ParseUrlAndFragment(const char16_t* text, UrlFragmentRecord* rec,
                         LinkParseMode mode = kLinkModeEngine);

// True when the extension (with its dot) names a type the engine opens:
// it contains one of the type words, ignoring case. The control leaves out
// the raster types (jpg, png, pcx, bmp, cr, cc4).
bool IsAcceptedLinkExtension(const char16_t* extension, LinkParseMode mode = kLinkModeEngine);

// The fragment parsers ParseUrlAndFragment runs, each on a fragment without
// its '#'. Each returns whether its part fitted; a part that did not fit
// leaves the record as it was.
bool ParseXcfFragment(const char16_t* text, UrlFragmentRecord* rec);
void SplitPictureAndObject(const char16_t* text, UrlFragmentRecord* rec,
                           LinkParseMode mode = kLinkModeEngine);
bool ParsePicturePart(const char16_t* text, bool bareAllowed, UrlFragmentRecord* rec);
// "id(x[,behaviour])", "name(x[,behaviour])" or a bare id. The engine takes
// the text after the last ',' as the behaviour only when it holds a
// keyword (else the ',' belongs to the name). The control cuts an id at its
// first ',' and a name at its last (not a leading one) whatever follows;
// the text after the cut, when not empty, gives the behaviour (18 when it
// names none).
bool ParseObjectPart(const char16_t* text, UrlFragmentRecord* rec,
                     LinkParseMode mode = kLinkModeEngine);
void ParseDottedFragment(const char16_t* text, UrlFragmentRecord* rec,
                         LinkParseMode mode = kLinkModeEngine);

// The target window a text names (the keywords anywhere in it, in the
// order _replace, _self, _parent, _top, _blank; any other text is a frame);
// 1 for an empty text.
int32_t ParseTargetWindow(const char16_t* text);
// Writes the keyword of the code (the frame name for 7) into out (256
// units); true when the target is not the default. Codes 1 and 2 write
// "_replace" and give false; an unknown code writes nothing and gives true.
bool TargetWindowName(char16_t* out, int32_t code, const char16_t* frameName);

// The LinkBehavior bits of a keyword text; *recognised tells whether any
// keyword was found (an unrecognised text gives 18).
uint32_t ParseLinkBehavior(const char16_t* text, bool* recognised);
// Writes the keywords of the behaviour joined by '+' (out: 256 units);
// true when the behaviour is not the default.
bool BehaviorToText(uint32_t behavior, char16_t* out, const char16_t* animationArg);

// Writes the canonical link text of the record (out: kLinkTextUnits units,
// at most 2,047 characters).
void BuildLinkFragment(const UrlFragmentRecord* rec, char16_t* out);

// The target name after the first ";T;" (ignoring case) of the text, into
// out (256 units); false, out empty, when there is none.
bool SplitTargetSuffix(char16_t* out, const char16_t* text);
// Cuts the text at its first ";T;" (ignoring case): the terminator goes
// there. Returns that position, or null when there is none (or for null).
char16_t* CutTargetSuffix(char16_t* text);
// True when the text holds '(', ')', ',' or '.'.
bool HasFragmentDelimiter(const char16_t* text);

// Quoted names inside "name(" or "id(" of a stored link: the quotes go,
// and inside them tab, blank, '(', ')', ',' and '.' become "%xx" (two
// lower-case hex digits). In place; the text lives in a buffer of
// kLinkTextUnits units.
void EscapeQuotedFragment(char16_t* text);
// Every '%' and the two hex digits after it become the character they
// give, in place (at most 2,047 characters). A '%' followed by one hex
// digit at the end of the text gives that digit times 16; a '%' without a
// hex digit after it stays as it is.
void UnescapePercent(char16_t* text);
// 0-15 for a hex digit of either case; -1 for anything else.
int HexDigitValue(char16_t ch);

// Rewrites the stored link text in the Handle in canonical form: quoted
// names unescaped, an object id "qorvp_..." (a view port) moved to the name.
// 0, or kErrMemory with the old text kept when the Handle cannot grow;
// kErrBadHandle for a null Handle.
int NormalizeLinkString(Handle link);
