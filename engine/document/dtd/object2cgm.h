// object2cgm.h: object information checked against the DTD of a CGM profile
// and turned into the information record that the CGM writer writes for
// each object.
//
// The DTDs are kept by the writer's registry, which installs a lookup here
// (INFO_SetDtdLookup); without one every profile that needs a DTD finds it
// missing and information is written unchecked, as the writer does for a
// missing DTD.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/dtd/dtdparse.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/objinfo.h"

// A parsed DTD as the registry keeps it (not owned by the callers here).
struct ProfileDtd {
  Handle elements;
  int32_t count;
};

// Finds a registered DTD whose name contains the text (ignoring case).
using DtdLookupProc = bool (*)(const char* nameContains, ProfileDtd* out);
void INFO_SetDtdLookup(DtdLookupProc proc);

// Profiles and their statuses when the DTD is missing.
constexpr int kMissingWebCgmDtd = 189;
constexpr int kMissingOtherDtd = 190;
constexpr int32_t kProfileNative = 8;

// 0 with *found set when the profile's DTD is registered; kMissingWebCgmDtd
// or kMissingOtherDtd when it is missing; 0 with *found clear for profiles without a DTD.
int FindProfileDtd(ProfileDtd* out, int32_t profile, bool* found);
bool DtdAllowsLinkUri(int32_t profile, Handle info);
// The DTD has an element for the information's type ("grnode" always
// passes) and declares every attribute name of the information.
bool ObjectInfoFitsDtd(const ProfileDtd* dtd, Handle info);
// Walks every object of visible and locked layers, sub-objects too; false
// when the profile's DTD is missing, the profile has none, or an object's
// information does not fit.
bool DocumentFitsProfileDtd(int32_t profile, GrObjectHandle first);

// The record to write for an object (*out null when nothing is written).
int ObjectInfoToCgm(GrObjectHandle obj, Handle info, Handle* out, int32_t profile,
                    bool replaceExtensions);
// The native object structure (profile 8).
int ObjectInfoToQorObject(Handle info, GrObjectHandle obj, Handle* out);
// Gives the target the source's value in the target's type; false when it
// cannot. The target owns fresh blocks.
bool ConvertObjectInfoAttribute(ObjectInfoAttribute* target, const ObjectInfoAttribute* source,
                                bool replaceExtensions, int32_t profile);
// A new zeroed Handle of 5120 bytes (2560 units) holding the link text for
// the CGM file, cut so that it never reaches the window slot at unit 2304.
int BuildCgmLinkTarget(Handle* out, Handle link, bool replaceExtensions, int32_t profile);
constexpr int32_t kCgmLinkUnits = 2560;
constexpr int32_t kCgmLinkWindowAt = 2304;
// Replaces the first ".qor" (ignoring case), or else the first ".qvd", by ".cgm".
void ReplaceNativeExtensionWithCgm(char16_t* text);
