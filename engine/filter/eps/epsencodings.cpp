// epsencodings.cpp: the encoding differences that re-encode Type 1 faces to
// the character set the texts are written in, the window code page 1252 of
// the user's text. Each run of differences starts with its code; the names
// follow.
#include <string>
#include <vector>

#include "engine/filter/eps/epsinternal.h"

namespace {

struct Run {
  int code;
  std::vector<const char*> names;
};

// Code page 1252 where it differs from the faces' standard encoding.
const Run kWindows[] = {
    {39, {"quotesingle"}},
    {96, {"grave"}},
    {130, {"quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", "circumflex",
           "perthousand", "Scaron", "guilsinglleft", "OE"}},
    {145, {"quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash", "tilde",
           "trademark", "scaron", "guilsinglright", "oe", "dotlessi"}},
    {159, {"Ydieresis"}},
    {164, {"currency"}},
    {166, {"brokenbar"}},
    {168, {"dieresis", "copyright", "ordfeminine"}},
    {172, {"logicalnot"}},
    {174, {"registered", "macron", "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu"}},
    {183, {"periodcentered", "cedilla", "onesuperior", "ordmasculine"}},
    {188, {"onequarter", "onehalf", "threequarters"}},
    {192, {"Agrave",    "Aacute", "Acircumflex", "Atilde",      "Adieresis", "Aring",  "AE",        "Ccedilla",
           "Egrave",    "Eacute", "Ecircumflex", "Edieresis",   "Igrave",    "Iacute", "Icircumflex", "Idieresis",
           "Eth",       "Ntilde", "Ograve",      "Oacute",      "Ocircumflex", "Otilde", "Odieresis", "multiply",
           "Oslash",    "Ugrave", "Uacute",      "Ucircumflex", "Udieresis", "Yacute", "Thorn",     "germandbls",
           "agrave",    "aacute", "acircumflex", "atilde",      "adieresis", "aring",  "ae",        "ccedilla",
           "egrave",    "eacute", "ecircumflex", "edieresis",   "igrave",    "iacute", "icircumflex", "idieresis",
           "eth",       "ntilde", "ograve",      "oacute",      "ocircumflex", "otilde", "odieresis", "divide",
           "oslash",    "ugrave", "uacute",      "ucircumflex", "udieresis", "yacute", "thorn",     "ydieresis"}},
};

// The runs as lines of at most 80 characters.
template <size_t N>
int WriteRuns(EpsContext* c, const Run (&runs)[N]) {
  std::string line;
  for (const Run& r : runs) {
    std::string item = std::to_string(r.code);
    for (const char* name : r.names) {
      item += std::string("/") + name;
      if (line.size() + 1 + item.size() > 80) {
        if (int s = AI_WriteLine(c, line)) return s;
        line.clear();
      }
      line += (line.empty() ? "" : " ") + item;
      item.clear();
    }
  }
  return line.empty() ? kNoErr : AI_WriteLine(c, line);
}

}  // namespace

int AI_WriteEncodingDifferences5(EpsContext* c) {
  int s = AI_WriteLine(c, "[");
  if (s == kNoErr) s = WriteRuns(c, kWindows);
  if (s == kNoErr) s = AI_WriteLines(c, {"TE", "%AI55J_Tsume: None"});
  return s;
}

int AI_WriteEncodingDifferences3(EpsContext* c) { return WriteRuns(c, kWindows); }
