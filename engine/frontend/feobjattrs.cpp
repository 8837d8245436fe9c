// feobjattrs.cpp: the attributes and links of an object's information, read
// and set by name (feobjects.h).
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/document/model/objinfo.h"
#include "engine/frontend/feobjects.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// The information of the object field A names (searched from `from`).
Handle CallInfo(FE_MethodCall* call, FE_SearchFrom from = kFromRoot) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  // Null covers four cases alike: no live document, an empty field A, no object found, and an
  // object without information. The handlers below answer kEngMethodNothing for it.
  if (!doc || fragment.empty()) return nullptr;
  GrObjectHandle obj = FE_FindFragmentObject(doc, fragment, from);
  return obj ? OBJ_Info(obj) : nullptr;
}

std::u16string HandleText(Handle h) {
  // A null handle reads as empty text; SetAttribute relies on this when it stores an empty string
  // without allocating a block.
  if (!h) return {};
  const auto* units = static_cast<const char16_t*>(SL_HandleData(h));
  // The handle's own size bounds the scan, so a text stored without a terminating zero ends at the
  // edge of its block. The division drops an odd last byte: 7 bytes give a cap of 3 units.
  const size_t cap = static_cast<size_t>(SL_GetHandleSize(h)) / sizeof(char16_t);
  size_t n = 0;
  while (n < cap && units[n]) ++n;
  return std::u16string(units, n);
}

// The attribute of the name in field B: its index, -1 when none.
int32_t NamedAttribute(FE_MethodCall* call, Handle info, ObjectInfoAttribute* out) {
  const std::u16string name = FE_CallText(call, kEngFieldB);
  // Testing info here lets callers pass the result of CallInfo straight in; a missing object and a
  // missing attribute both come out as -1.
  if (!info || name.empty()) return -1;
  const int32_t i = FindObjectInfoAttributeIndex(info, name.c_str());
  // out stays as the caller set it when nothing is found, so it may be read only after a result of
  // 0 or more.
  if (i >= 0 && out) GetObjectInfoAttribute(i, out, info);
  return i;
}

// The value as text: integers in decimal, reals with 4 decimals, texts and
// links as stored. False for the kinds that hold no text.
bool ValueText(const ObjectInfoAttribute& a, std::u16string* out) {
  // The longest number fits: the largest float has 39 digits before the point, which with a sign,
  // the point and 4 decimals makes 45 characters plus the terminator.
  char buf[64];
  switch (a.type) {
    case INFOATTR_INTEGER:
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(a.value.i));
      break;
    case INFOATTR_REAL:
      std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(a.value.f));
      break;
    case INFOATTR_STRING:
    case INFOATTR_LINK:
      *out = HandleText(a.value.h);
      return true;
    case INFOATTR_VIEWPORT:
      // A view-port link reads as the name of its view.
      if (const auto* v = static_cast<const InfoViewPort*>(SL_HandleData(a.value.h))) {
        // The count stops at 32 units, so a view name that fills the field without a terminator is
        // still read whole.
        size_t n = 0;
        while (n < 32 && v->view[n]) ++n;
        *out = std::u16string(v->view, n);
        return true;
      }
      // A view-port link without data counts as a kind without text, not as an empty text.
      return false;
    default:
      return false;
  }
  // The text kinds have returned above, so what arrives here is the output of snprintf, widened
  // from one char to one char16_t each.
  out->assign(buf, buf + std::char_traits<char>::length(buf));
  return true;
}

int32_t GetAttrCount(FE_MethodCall* call) {
  Handle info = CallInfo(call);
  // Information without attributes answers 0 and kEngMethodDone, which a script can tell from the
  // kEngMethodNothing of a missing object.
  return info ? FE_ReplyInt(call, INFO_Header(info)->attributeCount) : kEngMethodNothing;
}

int32_t GetAttrByIndex(FE_MethodCall* call) {
  Handle info = CallInfo(call);
  const int32_t index = ENG_GetI32(call->block + kEngFieldR);
  ObjectInfoAttribute a{};
  // Scripts count from 1 and the record from 0: index 1 reads slot 0. Zero and negative indexes
  // stop here, and an index past the end is caught by the false result of GetObjectInfoAttribute.
  if (!info || index < 1 || !GetObjectInfoAttribute(index - 1, &a, info)) return kEngMethodNothing;
  return FE_ReplyText(call, std::u16string(a.name, std::char_traits<char16_t>::length(a.name)));
}

int32_t GetAttrType(FE_MethodCall* call) {
  ObjectInfoAttribute a{};
  if (NamedAttribute(call, CallInfo(call), &a) < 0) return kEngMethodNothing;
  return FE_ReplyInt(call, a.type);
}

// Method 27: plain text, no reply block.
int32_t GetAttrValue(FE_MethodCall* call) {
  ObjectInfoAttribute a{};
  std::u16string text;
  // An attribute of a kind without text gets the same answer as a missing one.
  if (NamedAttribute(call, CallInfo(call), &a) < 0 || !ValueText(a, &text)) return kEngMethodNothing;
  WriteTextReply(text.data(), text.size());
  return kEngMethodDone;
}

int32_t GetAttrValueLength(FE_MethodCall* call) {
  ObjectInfoAttribute a{};
  std::u16string text;
  if (NamedAttribute(call, CallInfo(call), &a) < 0 || !ValueText(a, &text)) return kEngMethodNothing;
  // The length is counted in UTF-16 units without a terminator, on the same text GetAttrValue
  // sends: a real of 2.5 becomes "2.5000" and answers 6.
  return FE_ReplyInt(call, static_cast<int32_t>(text.size()));
}

int32_t GetIntegerAttrValue(FE_MethodCall* call) {
  ObjectInfoAttribute a{};
  // The type must match exactly, with no conversion: a real of 3.0 is refused here, although
  // GetAttrValue would return it as text.
  if (NamedAttribute(call, CallInfo(call), &a) < 0 || a.type != INFOATTR_INTEGER) return kEngMethodNothing;
  return FE_ReplyInt(call, a.value.i);
}

int32_t GetFloatAttrValue(FE_MethodCall* call) {
  ObjectInfoAttribute a{};
  if (NamedAttribute(call, CallInfo(call), &a) < 0 || a.type != INFOATTR_REAL) return kEngMethodNothing;
  return FE_ReplyFloat(call, a.value.f);
}

int32_t GetStringAttrValue(FE_MethodCall* call) {
  ObjectInfoAttribute a{};
  // Narrower than GetAttrValue: numbers and view-port links are refused instead of being turned
  // into text.
  if (NamedAttribute(call, CallInfo(call), &a) < 0 ||
      (a.type != INFOATTR_STRING && a.type != INFOATTR_LINK))
    return kEngMethodNothing;
  const std::u16string text = HandleText(a.value.h);
  // An empty string is still an answer: a reply of no units goes out with kEngMethodDone.
  WriteTextReply(text.data(), text.size());
  return kEngMethodDone;
}

// Methods 32 to 34: an attribute of the name takes the value when it has
// the type; a new one is added when there is none. A name longer than the
// record holds (63 units) is refused rather than cut into another name.
int32_t SetAttribute(FE_MethodCall* call, int32_t type) {
  Handle info = CallInfo(call);
  const std::u16string name = FE_CallText(call, kEngFieldB);
  if (!info || name.empty() || name.size() >= static_cast<size_t>(kInfoAttrNameChars))
    return kEngMethodNothing;
  ObjectInfoAttribute old{};
  const int32_t index = NamedAttribute(call, info, &old);
  // The setters below pass integer, real or string as the type, so a link or view port found under
  // the name is left as it is.
  if (index >= 0 && old.type != type) return kEngMethodNothing;
  ObjectInfoAttribute value{};
  value.type = type;
  if (type == INFOATTR_INTEGER) {
    // Field R is read by the type asked for: a raw i32, a raw f32 or a text.
    value.value.i = ENG_GetI32(call->block + kEngFieldR);
  } else if (type == INFOATTR_REAL) {
    value.value.f = ENG_GetF32(call->block + kEngFieldR);
    // NaN and infinity are refused before anything in the record has changed.
    if (!std::isfinite(value.value.f)) return kEngMethodNothing;
  } else {
    const std::u16string text = FE_CallText(call, kEngFieldR);
    // An empty text allocates nothing and leaves the handle zeroed. Otherwise the block includes
    // the terminator: "ab" takes (2 + 1) * 2 = 6 bytes.
    if (!text.empty() &&
        SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * sizeof(char16_t)),
                              &value.value.h, text.c_str()) != kNoErr)
      return kEngMethodNothing;
  }
  if (index >= 0) {
    // The record keeps its name and namespace; only the value changes.
    ObjectInfoAttribute& slot = INFO_Attributes(info)[index];
    // The new block exists by now, so a failed allocation has already returned with the old text
    // intact. The old block must go before the slot is overwritten, because the slot holds its
    // handle.
    if (type == INFOATTR_STRING) SL_DisposeHandle(slot.value.h);
    slot.value = value.value;
  } else {
    // copy() writes no terminator. The zeroed record supplies it, because the length test above
    // leaves at least one unit free.
    name.copy(value.name, name.size());
    if (AddObjectInfoAttribute(info, &value) != kNoErr) {
      // After a failed add the text block made above is still this method's to free; the number
      // types have none.
      if (type == INFOATTR_STRING) SL_DisposeHandle(value.value.h);
      return kEngMethodNothing;
    }
  }
  // The setters put no result into field R, so the block goes back with the value the script sent.
  WriteReplyBlock(call);
  return kEngMethodDone;
}
int32_t SetIntegerAttrValue(FE_MethodCall* call) { return SetAttribute(call, INFOATTR_INTEGER); }
int32_t SetFloatAttrValue(FE_MethodCall* call) { return SetAttribute(call, INFOATTR_REAL); }
int32_t SetStringAttrValue(FE_MethodCall* call) { return SetAttribute(call, INFOATTR_STRING); }

// Methods 37 and 39: the links, counted from 1.
int32_t CountLinks(FE_MethodCall* call) {
  // Links are searched from the drawing's first list, while the attribute methods start at the
  // root.
  Handle info = CallInfo(call, kFromFirstList);
  return info ? FE_ReplyInt(call, CountObjectInfoLinks(info)) : kEngMethodNothing;
}

int32_t GetLinkByIndex(FE_MethodCall* call) {
  Handle info = CallInfo(call, kFromFirstList);
  const int32_t index = ENG_GetI32(call->block + kEngFieldR);
  ObjectInfoAttribute a{};
  // The index goes on counted from 1, unlike in GetAttrByIndex, which subtracts 1 first.
  if (!info || index < 1 || !GetObjectInfoLinkOfType(info, index, &a)) return kEngMethodNothing;
  // This text travels in field R and is cut to at most 2047 units, whereas GetStringAttrValue
  // sends its text without a block.
  return FE_ReplyText(call, HandleText(a.value.h));
}

}  // namespace

std::span<const FE_MethodEntry> FE_AttributeMethods() {
  // The table is static because the returned span points into it and is used after this function
  // has ended.
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodGetAttrCount, GetAttrCount},
      {EngMethodGetAttrByIndex, GetAttrByIndex},
      {EngMethodGetAttrType, GetAttrType},
      {EngMethodGetAttrValue, GetAttrValue},
      {EngMethodGetAttrValueLength, GetAttrValueLength},
      {EngMethodGetIntegerAttrValue, GetIntegerAttrValue},
      {EngMethodGetFloatAttrValue, GetFloatAttrValue},
      {EngMethodGetStringAttrValue, GetStringAttrValue},
      {EngMethodSetIntegerAttrValue, SetIntegerAttrValue},
      {EngMethodSetFloatAttrValue, SetFloatAttrValue},
      {EngMethodSetStringAttrValue, SetStringAttrValue},
      {EngMethodCountLinks, CountLinks},
      {EngMethodGetLinkByIndex, GetLinkByIndex},
  };
  return kTable;
}
