// Object information for CGM output.
#include "engine/document/dtd/object2cgm.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/document/records/docseams.h"
#include "engine/document/model/grwalk.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/ostext.h"

namespace {

// Turns the information attached to a drawing object into the record written for it in CGM output,
// checked against the DTD of the chosen profile. A profile number leads to a DTD text, and the
// installed lookup turns that text into a parsed DTD; the lookup is the only state kept between
// calls and has to be installed before a DTD can be found. ObjectInfoToCgm then copies the parts,
// leaves out attributes the DTD does not declare and converts the others, while the native profile
// takes a branch of its own. The checks for one object or a whole list use the same element and
// attribute searches.
DtdLookupProc gLookup = nullptr;

struct ProfileRow {
  int32_t profile;
  const char* dtd;
  int missing;
};
// Several profiles share one DTD (5, 6 and 7 name "grexchange26"). The search stops at the first
// row of a profile, so a second row for the same number would not be reached. The last column is
// the status returned when the DTD cannot be found.
const ProfileRow kProfiles[] = {
    {2, "WebCGM10", kMissingWebCgmDtd},       {9, "WebCGM10", kMissingWebCgmDtd},
    {18, "WebCGM20", kMissingWebCgmDtd},      {21, "WebCGM21", kMissingWebCgmDtd},
    {17, "s1000d22", kMissingWebCgmDtd},      {20, "s1000d23", kMissingWebCgmDtd},
    {3, "grexchange28", kMissingOtherDtd},    {4, "grexchange27", kMissingOtherDtd},
    {5, "grexchange26", kMissingOtherDtd},    {6, "grexchange26", kMissingOtherDtd},
    {7, "grexchange26", kMissingOtherDtd},    {16, "grexchange29", kMissingOtherDtd},
    {10, "grexchange210", kMissingOtherDtd},  {19, "grexchange210", kMissingOtherDtd},
    {99, "aecma", kMissingOtherDtd},
};

// The information's type in narrow text ("grobject" for none).
void NarrowType(Handle info, char* out) {
  // Both buffers need kInfoTextMax + 1 characters: the loop copies at most kInfoTextMax and then
  // writes the terminator at out[i].
  char16_t t[kInfoTextMax + 1];
  GetObjectInfoType(t, info, kInfoTextMax);
  int i = 0;
  // A unit of 0x80 or above becomes one '?', so the narrow text keeps the length of the wide one.
  for (; t[i] && i < kInfoTextMax; ++i) out[i] = t[i] < 0x80 ? static_cast<char>(t[i]) : '?';
  out[i] = 0;
}
// The same narrowing for an attribute name; out needs room for kInfoAttrNameChars characters and
// the terminator.
void NarrowName(const char16_t* name, char* out) {
  int i = 0;
  for (; name[i] && i < kInfoAttrNameChars; ++i) out[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  out[i] = 0;
}

// The DTD element named like the information's type, or null.
const DtdElement* TypeElement(const ProfileDtd* dtd, Handle info) {
  char type[kInfoTextMax + 1];
  NarrowType(info, type);
  return DtdFindElement(dtd->elements, dtd->count, type);
}

// True when the DTD has an element for the information's type; "grnode", the
// grouping node every profile uses, is always accepted.
bool DtdHasElement(Handle info, const ProfileDtd* dtd) {
  char type[kInfoTextMax + 1];
  NarrowType(info, type);
  return std::strcmp(type, "grnode") == 0 || DtdFindElement(dtd->elements, dtd->count, type);
}

// True when the element of the information's type declares the attribute
// `name`; its declared type goes to *type when asked for.
bool DtdHasAttribute(const ProfileDtd* dtd, Handle info, const char16_t* name, uint16_t* type) {
  const DtdElement* el = TypeElement(dtd, info);
  char n[kInfoAttrNameChars + 1];
  NarrowName(name, n);
  const DtdAttribute* a = DtdFindAttribute(el, n);
  // *type is written only on a match, so the caller presets it, as ObjectInfoToCgm does with
  // declared = 0.
  if (a && type) *type = a->type;
  return a != nullptr;
}

int32_t Round(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Carries the DTD through the void* context of the walk. It points at a local of
// DocumentFitsProfileDtd, so it holds only while that call runs.
struct WalkState {
  const ProfileDtd* dtd;
};
// Walk visitor: an object with information must fit the DTD; one without
// goes on.
bool CheckObjectInfoAgainstDtd(GrObjectHandle obj, uint32_t, void* ctx) {
  return !OBJ_Info(obj) || ObjectInfoFitsDtd(static_cast<WalkState*>(ctx)->dtd, OBJ_Info(obj));
}

}  // namespace

void INFO_SetDtdLookup(DtdLookupProc proc) { gLookup = proc; }

// A profile outside the table, such as kProfileNative, runs through the loop and gives 0 with
// *found false. *out is written only when the DTD is found; otherwise it keeps what the caller put
// there.
int FindProfileDtd(ProfileDtd* out, int32_t profile, bool* found) {
  if (found) *found = false;
  for (const ProfileRow& r : kProfiles) {
    if (r.profile != profile) continue;
    ProfileDtd d{};
    // Without an installed lookup every profile of the table ends here: 18 gives 189 and 3 gives
    // 190.
    if (!gLookup || !gLookup(r.dtd, &d)) return r.missing;
    if (out) *out = d;
    if (found) *found = true;
    return 0;
  }
  return 0;
}

// A missing DTD counts as a refusal, while a profile that has no DTD accepts the attribute, as
// nothing forbids it.
bool DtdAllowsLinkUri(int32_t profile, Handle info) {
  ProfileDtd d{};
  bool found = false;
  if (FindProfileDtd(&d, profile, &found) != 0) return false;
  if (!found) return true;
  return DtdHasAttribute(&d, info, u"linkuri", nullptr);
}

bool ObjectInfoFitsDtd(const ProfileDtd* dtd, Handle info) {
  if (!dtd || !info) return false;
  char type[kInfoTextMax + 1];
  NarrowType(info, type);
  // Returns before the attribute loop, so a grouping node passes whatever attributes it holds.
  // DtdHasElement accepts the type as well, but its names would then still be checked.
  if (std::strcmp(type, "grnode") == 0) return true;
  if (!DtdHasElement(info, dtd)) return false;
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  // Only names are checked, hence the null type pointer; one undeclared name is enough to fail.
  for (int32_t i = 0; i < INFO_Header(info)->attributeCount; ++i)
    if (!DtdHasAttribute(dtd, info, a[i].name, nullptr)) return false;
  return true;
}

bool DocumentFitsProfileDtd(int32_t profile, GrObjectHandle first) {
  ProfileDtd d{};
  bool found = false;
  // Status 0 alone is not enough, because a profile without a DTD gives it too, with found still
  // false.
  if (FindProfileDtd(&d, profile, &found) != 0 || !found) return false;
  WalkState s{&d};
  return WalkObjectList(nullptr, first, CheckObjectInfoAgainstDtd, 1797, kAllTypesMask, &s);
}

void ReplaceNativeExtensionWithCgm(char16_t* text) {
  if (!text) return;
  char16_t* at = STR_FindNoCaseW(text, u".qor");
  if (!at) at = STR_FindNoCaseW(text, u".qvd");
  // The old and new extensions are all four units long, so the text is overwritten in place; its
  // length, its terminator and whatever follows the extension stay as they are.
  if (at) std::memcpy(at, u".cgm", 4 * sizeof(char16_t));
}

// On success the caller owns *out. A null link still gives a block, holding an empty text.
int BuildCgmLinkTarget(Handle* out, Handle link, bool replaceExtensions, int32_t profile) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  int st = SL_NewHandle(kCgmLinkUnits * 2, out, true);
  if (st != 0) return st;
  auto* text = static_cast<char16_t*>(SL_HandleData(*out));
  // An installed link procedure takes over the whole conversion, the extension change included;
  // the steps further down are then skipped.
  if (DocCgmLinkProc proc = DOC_GetCgmLinkProc(); proc && link) {
    std::u16string stored;
    const auto* s = static_cast<const char16_t*>(SL_HandleData(link));
    // The stored link may lack a terminator, so the copy stops at the end of the handle or at the
    // first zero, whichever comes first. u counts units, half the size in bytes.
    for (int32_t i = 0, u = SL_GetHandleSize(link) / 2; i < u && s[i]; ++i) stored += s[i];
    st = proc(stored.c_str(), replaceExtensions, profile, text);
    if (st != 0) {
      SL_DisposeHandle(*out);
      *out = nullptr;
    }
    return st;
  }
  if (link) {
    // At most 2303 units are copied, to indexes 0 to 2302. Unit 2303 keeps the zero from the
    // allocation and ends the text just before the window slot.
    const auto* s = static_cast<const char16_t*>(SL_HandleData(link));
    // A link from a file is outside input: it never reaches the window slot.
    for (int32_t i = 0, u = SL_GetHandleSize(link) / 2; i < u && i < kCgmLinkWindowAt - 1 && s[i]; ++i)
      text[i] = s[i];
  }
  if (replaceExtensions) {
    // Only the file part: the fragment after '#' names objects, not files.
    char16_t* hash = STR_FindCharW(text, u'#');
    const char16_t saved = hash ? *hash : 0;
    // The text is cut at '#' while the extension is replaced: "a.qor#b.qor" is searched as "a.qor"
    // and ends up as "a.cgm#b.qor". The replacement keeps the length, so hash still points at the
    // right unit when it is restored.
    if (hash) *hash = 0;
    ReplaceNativeExtensionWithCgm(text);
    if (hash) *hash = saved;
  }
  return 0;
}

// The caller sets t->type to the wanted type beforehand, and the pair of types picks the branch. A
// pair not listed gives false and leaves t untouched, so t may then still hold a handle that
// belongs to s.
bool ConvertObjectInfoAttribute(ObjectInfoAttribute* t, const ObjectInfoAttribute* s, bool replaceExtensions,
                                int32_t profile) {
  if (!t || !s) return false;
  if (s->type == INFOATTR_INTEGER && t->type == INFOATTR_INTEGER) {
    t->value.i = s->value.i;
  } else if (s->type == INFOATTR_INTEGER && t->type == INFOATTR_REAL) {
    t->value.f = static_cast<float>(s->value.i);
  } else if (s->type == INFOATTR_REAL && t->type == INFOATTR_INTEGER) {
    t->value.i = Round(s->value.f);
  } else if (s->type == INFOATTR_REAL && t->type == INFOATTR_REAL) {
    t->value.f = s->value.f;
  } else if ((s->type == INFOATTR_STRING && t->type == INFOATTR_STRING) ||
             (s->type == INFOATTR_DATA && t->type == INFOATTR_DATA)) {
    // Drops the handle taken over from the source first, so that t does not keep a block it does
    // not own if the duplication fails.
    t->value.h = nullptr;
    if (s->value.h && SL_DuplicateHandle(s->value.h, &t->value.h) != 0) return false;
  } else if (s->type == INFOATTR_LINK && t->type == INFOATTR_LINK) {
    t->value.h = nullptr;
    if (BuildCgmLinkTarget(&t->value.h, s->value.h, replaceExtensions, profile) != 0) return false;
    // A link under another name is marked by a prefix: "next" becomes "QorLink_next". The join is
    // made in a buffer of twice the name size and cut to kInfoAttrNameChars when it is copied
    // back.
    if (STR_CompareNoCaseW(s->name, u"linkuri") != 0) {
      char16_t n[kInfoAttrNameChars * 2] = u"QorLink_";
      STR_ConcatBoundedW(n, s->name, kInfoAttrNameChars * 2);
      STR_CopyBoundedW(t->name, n, kInfoAttrNameChars);
    }
  } else {
    return false;
  }
  return true;
}

int ObjectInfoToQorObject(Handle info, GrObjectHandle obj, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  const ObjectInfoHeader* src = INFO_Header(info);
  if (!src || src->type) return 0;  // only "grobject"
  Handle rec = nullptr;
  int st = NewObjectInfo(&rec);
  if (st != 0) return st;
  INFO_Header(rec)->hotspotFlags = src->hotspotFlags;
  // The record's id comes from the object and not from the information: object 57 gives "QorO57",
  // and an object without a header gives "QorO0".
  char16_t id[32] = u"QorO";
  STR_AppendIntW(id, OBJ_Header(obj) ? OBJ_Header(obj)->id : 0, false);
  st = SetObjectInfoId(rec, id);
  char16_t t[kInfoTextMax + 1];
  GetObjectInfoName(t, info, kInfoTextMax);
  if (st == 0) st = SetObjectInfoName(rec, t);
  if (st == 0 && src->region) st = SL_DuplicateHandle(src->region, &INFO_Header(rec)->region);
  GetObjectInfoId(t, info, kInfoTextMax);
  // The information's own id survives as an integer attribute only when it is all digits and not
  // zero: "42" adds 42, while an empty id, "A7", "-5" and "000" add nothing.
  bool digits = t[0] != 0;
  for (int i = 0; t[i]; ++i) digits &= t[i] >= u'0' && t[i] <= u'9';
  int32_t number = 0;
  if (st == 0 && digits && STR_ParseIntW(t, &number) && number != 0) {
    ObjectInfoAttribute a{};
    STR_CopyBoundedW(a.name, u"info", kInfoAttrNameChars);
    a.type = INFOATTR_INTEGER;
    a.value.i = number;
    st = AddObjectInfoAttribute(rec, &a);
  }
  ObjectInfoAttribute data;
  if (st == 0 && FindObjectInfoAttribute(info, u"$datastring", &data)) {
    ObjectInfoAttribute c = data;
    // The copy still names the source's handles, so they are set to null before the blocks are
    // duplicated. If a duplication fails, clearing c then cannot touch the source.
    c.nameSpace = nullptr;
    if (c.type >= INFOATTR_STRING && c.type <= INFOATTR_VIEWPORT) c.value.h = nullptr;
    if (data.nameSpace) st = SL_DuplicateHandle(data.nameSpace, &c.nameSpace);
    if (st == 0 && data.type >= INFOATTR_STRING && data.type <= INFOATTR_VIEWPORT && data.value.h)
      st = SL_DuplicateHandle(data.value.h, &c.value.h);
    // The whole array is cleared before the shorter name goes in, so nothing of "$datastring"
    // stays behind the terminator.
    std::memset(c.name, 0, sizeof(c.name));
    STR_CopyBoundedW(c.name, u"data", kInfoAttrNameChars);
    if (st == 0) st = AddObjectInfoAttribute(rec, &c);
    else ClearObjectInfoAttribute(&c);
  }
  if (st != 0) {
    DisposeObjectInfo(rec);
    return st;
  }
  *out = rec;
  return 0;
}

int ObjectInfoToCgm(GrObjectHandle obj, Handle info, Handle* out, int32_t profile, bool replaceExtensions) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!INFO_Header(info)) return 0;
  if (profile == kProfileNative) return ObjectInfoToQorObject(info, obj, out);
  ProfileDtd dtd{};
  bool found = false;
  if (FindProfileDtd(&dtd, profile, &found) != 0) {
    OS_WriteLog("object2cgm", __LINE__, false, kLogTypeTrace, 0, 0, 0,
                u"Missing DTD. Object info is not checked.\r\n");
    // A missing DTD is no error for the caller: with found false, the type check and the attribute
    // filter are skipped and attributes keep their stored types.
    found = false;
  }
  if (found && !DtdHasElement(info, &dtd)) return 0;
  Handle rec = nullptr;
  int st = NewObjectInfo(&rec);
  if (st != 0) return st;
  const ObjectInfoHeader* src = INFO_Header(info);
  INFO_Header(rec)->hotspotFlags = src->hotspotFlags;
  char16_t t[kInfoScreenTipMax + 1];
  GetObjectInfoType(t, info, kInfoTextMax);
  // "grobject" is also what the getter gives for no type, so such a record is left without one.
  if (STR_CompareW(t, u"grobject") != 0) st = SetObjectInfoType(t, rec);
  GetObjectInfoId(t, info, kInfoTextMax);
  if (st == 0) st = SetObjectInfoId(rec, t);
  GetObjectInfoName(t, info, kInfoTextMax);
  if (st == 0) st = SetObjectInfoName(rec, t);
  // In the profile table these three are s1000d22, s1000d23 and aecma; their records get no screen
  // tip.
  if (st == 0 && profile != 17 && profile != 20 && profile != 99) {
    GetObjectInfoScreenTip(t, info);
    st = SetObjectInfoScreenTip(rec, t);
  }
  ObjectViewContext vc;
  if (st == 0 && GetObjectInfoViewContext(info, &vc)) st = SetObjectInfoViewContext(rec, &vc);
  if (st == 0 && src->region) st = SL_DuplicateHandle(src->region, &INFO_Header(rec)->region);
  for (int32_t i = 0; st == 0 && i < INFO_Header(info)->attributeCount; ++i) {
    const ObjectInfoAttribute& a = INFO_Attributes(info)[i];
    ObjectInfoAttribute c = a;
    // c is a shallow copy, and its name space handle belongs to the source, so the written
    // attribute goes without one.
    c.nameSpace = nullptr;
    if (found) {
      uint16_t declared = 0;
      // Besides undeclared names this skips repeated ones: if a name stands at 1 and 4, the index
      // search gives the same answer both times, so only one of them is written.
      if (!DtdHasAttribute(&dtd, info, a.name, &declared) || FindObjectInfoAttributeIndex(info, a.name) != i) continue;
      // The declared type becomes the target of the conversion: a real 2.5 declared as integer is
      // written as 3. With kDtdUnknown the stored type stays.
      if (declared != kDtdUnknown && declared != a.type) c.type = declared;
    }
    // An attribute that cannot be converted is left out without failing the record. c is not
    // cleared here, because it may still hold the source's handle.
    if (!ConvertObjectInfoAttribute(&c, &a, replaceExtensions, profile)) continue;
    st = AddObjectInfoAttribute(rec, &c);
    // The handles in c are fresh by now, and when the record refuses the attribute they have no
    // other owner.
    if (st != 0) ClearObjectInfoAttribute(&c);
  }
  if (st != 0) {
    DisposeObjectInfo(rec);
    return st;
  }
  *out = rec;
  return 0;
}
