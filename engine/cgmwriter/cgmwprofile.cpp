// cgmwprofile.cpp: what each of the 21 profiles allows: the normalisation of
// the settings before an export, the limits and modes a context takes from
// its profile, and the METAFILE DESCRIPTION text.
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/cgmwriter/cgmwriter.h"
#include "qor_common/resource/osresource.h"

namespace {

// Decides what a CGM export may use, from its profile number and metafile version.
// CGM_NormalizeWriterOptions settles the version first, then bends compression, encoding, text and
// line style settings to what profile and version permit, using the helpers here. The functions
// taking a context read profile and version from its settings as they stand, so normalisation has
// to come before them. The description text depends on the profile and the monochrome flag alone,
// plus the current date for most profiles.
bool In(int v, std::initializer_list<int> set) {
  for (int s : set)
    if (s == v) return true;
  return false;
}

// The raster compressions a profile and version allow, as bit sets over the
// codes (bit n: code n).
void AllowedCompressions(int profile, int version, uint32_t* bw, uint32_t* colour) {
  constexpr uint32_t kNone = 1u << 1, kRle = 1u << 2;
  // Tested before the profiles, so the version wins: profile 1 at version 2 gets only codes 1 and
  // 2, bit set 6.
  if (version < 3) {
    *bw = *colour = kNone | kRle;
  } else if (profile == 1) {
    *bw = kNone | kRle | 1u << kCgmBWT4 | 1u << kCgmBWT6 | 1u << kCgmBWPng;
    *colour = kNone | kRle | 1u << kCgmColourJpeg | 1u << kCgmColourPng;
  } else if ((profile >= 2 && profile <= 5) || (profile >= 16 && profile <= 21)) {
    *bw = kNone | kRle | 1u << kCgmBWT6;
    *colour = kNone | kRle | 1u << kCgmColourJpeg | 1u << kCgmColourPng;
  } else if (In(profile, {6, 7, 10})) {
    *bw = kNone | kRle | 1u << kCgmBWT6;
    *colour = kNone | kRle | 1u << kCgmColourJpeg;
  } else if (profile == 8) {
    *bw = kNone | kRle | 1u << kCgmBWT6;
    *colour = kNone | kRle;
  } else if (profile == 9 || (profile >= 11 && profile <= 15)) {
    *bw = kNone | kRle | 1u << kCgmBWT4 | 1u << kCgmBWT6;
    *colour = kNone | kRle;
  } else {
    *bw = *colour = kNone;
  }
}

// A value the set does not hold becomes the highest one it holds, searching
// down from `top`.
int16_t Allowed(int16_t v, uint32_t set, int16_t top) {
  // The cap also bounds the shift below, which would be undefined for a count of 32 or more.
  if (v > top) v = top;
  if (v >= 1 && (set >> v) & 1u) return v;
  // The search starts at the top and not at the value, so the result can be higher than the
  // request: T.4 under profile 2 at version 4 becomes T.6.
  for (int16_t k = top; k >= 1; --k)
    if ((set >> k) & 1u) return k;
  return 1;
}

bool TextTypeAllowed(int type, int profile, int version) {
  if (type == 0) return true;
  // These profiles take type 2 at every version, even below 3, where the last line would refuse
  // it.
  if (In(profile, {3, 4, 5, 6, 8, 16, 19})) return type == 2;
  if (profile == 9 && (type == 5 || type == 6)) return false;
  if (profile == 9 && type == 1) return version < 3;
  return type == 1 || version >= 3;
}

}  // namespace

bool CGM_ProfileIsBinaryOnly(int16_t profile) { return In(profile, {2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 18, 19, 21}); }

bool CGM_IsAtaProfile(int16_t profile) { return In(profile, {3, 4, 5, 6, 7, 8, 10, 16, 19}); }

// Reports that the profile overrides a request for APS; the option itself stays set.
bool CGM_ApsSwitchedOff(const CgmWriterOptions& o) { return o.useAps != 0 && In(o.profile, {3, 4, 5, 6, 7, 16}); }

// For profile 18 at version 4 the values set here pass CGM_NormalizeWriterOptions unchanged.
void InitCGMExportOptions(CgmWriterOptions* o) {
  *o = CgmWriterOptions{};
  o->profile = 18;
  o->version = 4;
  o->encoding = kCgmWriteBinary;
  o->vdcType = kCgmVdcReal;
  o->compressionColour = kCgmColourPng;
  o->compressionBW = kCgmBWT6;
  o->textType = 2;
  o->textKind = 2;
  o->scalingMode = 1;
  o->extentMode = kCgmExtentAll;
  o->lineStyleMode = kCgmLineTypesForNonSolid;
  o->maxTextLength = 60;
}

void CGM_NormalizeWriterOptions(CgmWriterOptions* o) {
  const int16_t p = o->profile;
  // Profile 12 caps the version at 1, so a request for 4 is written as 1.
  const int16_t highest = In(p, {9, 14, 15}) ? 3 : p == 12 ? 1 : p == 13 ? 2 : 4;
  if (o->version > highest) o->version = highest;
  if (o->version < 1) o->version = 1;
  uint32_t bw = 0, colour = 0;
  // Needs the version already clamped, since the sets differ below version 3.
  AllowedCompressions(p, o->version, &bw, &colour);
  o->compressionBW = Allowed(o->compressionBW, bw, kCgmBWPng);
  o->compressionColour = Allowed(o->compressionColour, colour, kCgmColourPng);
  if ((p >= 3 && p <= 10) || p == 16 || p == 19) o->encoding = kCgmWriteBinary;
  if (o->version == 1 && o->vdcType == kCgmVdcInt32) o->vdcType = kCgmVdcInt16;
  if (!TextTypeAllowed(o->textType, p, o->version)) {
    int16_t t = o->textType;
    // Steps down to the nearest permitted type: under profile 9 at version 3, type 6 passes 5 and
    // stops at 4.
    if (t > 1) {
      while (t > 1 && !TextTypeAllowed(t, p, o->version)) --t;
    }
    // Type 1 can itself be refused, and then the type moves up: profile 3 turns 1 into 2.
    if (t == 1 && !TextTypeAllowed(1, p, o->version)) t = TextTypeAllowed(2, p, o->version) ? 2 : 0;
    o->textType = t;
  }
  if (o->version == 4 || CGM_IsAtaProfile(p)) o->picturePerLayer = 0;
  // Tests the text type as corrected above, so it must stay after that step.
  if (o->version < 3 && o->textType == 1 && p >= 2 && p != 9) o->textKind = 2;
  if (o->version < 3 || p == 9) o->lineStyleMode = kCgmLineTypesMapToV1;
  // Records the clamped version, not the one requested.
  o->lastVersion = o->version;
  o->lastProfile = p;
}

void CGM_SetProfileLimits(CgmDriverContext* c) {
  const int16_t p = c->settings.profile;
  const int32_t tile = In(p, {18, 20, 21}) ? 4096 : 1024;
  // Zero, negative or too large means the cap: under profile 18, 0 and 5000 give 4096, while 512
  // stays.
  for (int32_t* limit : {&c->settings.maxTileWidth, &c->settings.maxTileHeight})
    *limit = *limit > 0 && *limit < tile ? *limit : tile;
  c->highestLineType = (p >= 3 && p <= 10) || In(p, {16, 18, 20, 21}) ? 15 : 5;
}

void CGM_SetProtectionMode(CgmDriverContext* c) {
  c->protectionMode = c->settings.version >= 3 && !In(c->settings.profile, {2, 9, 10, 17});
  // Region numbering restarts at 1 on each call.
  c->nextProtectionRegion = 1;
}

std::u16string CGM_BuildMetafileDescription(const CgmDriverContext* c) {
  char16_t product[kStringResourceChars] = {};
  OS_LoadStringResource(product, 10010);
  const std::u16string source = u"Created by " + std::u16string(product) + u",CGM Filter 10.22.10.22";
  const int16_t p = c->settings.profile;
  if (p == 1) return source;
  if (p == 9) return source + u", MIL-D-28003A/BASIC-1" + (c->monochrome ? u".0" : u"");
  struct Edition {
    const char16_t* id;
    const char16_t* edition;
  };
  // A profile without a case keeps both texts empty, and the fields are still written with their
  // labels.
  Edition e{u"", u""};
  switch (p) {
    case 2: e = {u"WebCGM", u"1.0"}; break;
    case 18: e = {u"WebCGM", u"2.0"}; break;
    case 21: e = {u"WebCGM", u"2.1"}; break;
    case 3: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.8"}; break;
    case 4: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.7"}; break;
    case 5: case 10: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.6"}; break;
    case 6: case 8: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.5"}; break;
    case 7: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.4"}; break;
    case 16: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.9"}; break;
    case 19: e = {u"ATA GRAPHICS.GREXCHANGE", u"2.10"}; break;
    case 11: case 14: e = {u"Model-Profile", u"1"}; break;
    case 12: e = {u"BST", u"1"}; break;
    case 13: e = {u"AST", u"1"}; break;
    case 15: e = {u"APV", u"1"}; break;
    case 17: e = {u"S1000D", u"2.2"}; break;
    case 20: e = {u"S1000D", u"2.3"}; break;
    default: break;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 2, 5 gives 20240305, the eight characters
  // copied below.
  std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  auto field = [](const std::u16string& text) { return u"\"" + text + u"\""; };
  return field(u"ProfileId:" + std::u16string(e.id)) + u"," + field(u"ProfileEd:" + std::u16string(e.edition)) +
         u"," + field(u"Source:" + source) + u"," + field(u"Date:" + std::u16string(date, date + 8)) + u"," +
         field(u"ColourClass:" + std::u16string(c->monochrome ? u"monochrome" : u"colour"));
}
