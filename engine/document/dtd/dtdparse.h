// dtdparse.h: the small DTD reader that tells which attributes object
// information may carry for each application-structure type of a CGM
// profile.
//
// It reads element declarations, attribute lists and parameter entities
// declared inside the text; it does not validate and ignores content
// models. DTD files are outside input: a file above kDtdMaxFileBytes is
// refused, external entities (SYSTEM / PUBLIC) are never read or recorded,
// entity texts are cut at 1024 bytes, and an expanded declaration is cut at
// kDtdMaxMarkupBytes; references are expanded one level per entity in
// declaration order, so no declaration can make expansion recurse.
//
// All texts are narrow (8-bit).
#pragma once

#include <cstdint>

#include "base/qortypes.h"

constexpr int kDtdNameChars = 64;
constexpr int kDtdEntityTextChars = 1024;
constexpr int32_t kDtdMaxFileBytes = 4 * 1024 * 1024;
constexpr int32_t kDtdMaxMarkupBytes = 64 * 1024;

// DtdAttrType
constexpr uint16_t kDtdUnknown = 0;
constexpr uint16_t kDtdInteger = 1;
constexpr uint16_t kDtdFloat = 2;
constexpr uint16_t kDtdString = 3;  // also CDATA and enumerations
constexpr uint16_t kDtdLink = 5;

// Presence
constexpr uint16_t kDtdImplied = 0;
constexpr uint16_t kDtdRequired = 1;
constexpr uint16_t kDtdFixed = 2;

struct DtdAttribute {
  char name[kDtdNameChars];
  uint16_t type;
  uint16_t presence;
  uint8_t hasDefault;  // #FIXED or a direct default was given
  Handle defaultValue;  // the quoted default without its quotes (owned), or null
};

struct DtdElement {
  char name[kDtdNameChars];
  int32_t attributeCount;
  Handle attributes;  // DtdAttribute records (owned), or null
};

// Reads and parses a DTD file (path UTF-16). The file's status when it
// cannot be read; kErrRefused for a file above kDtdMaxFileBytes.
int LoadDtdFile(const char16_t* path, Handle* elements, int32_t* count);
// Parses text of the given length (it need not be terminated).
int ParseDtdText(const char* text, int32_t length, Handle* elements, int32_t* count);
void DisposeDtdAttributes(Handle attributes, int32_t count);
void DisposeDtdElements(Handle elements, int32_t count);
// Lookups, names ignoring case.
const DtdElement* DtdFindElement(Handle elements, int32_t count, const char* name);
const DtdAttribute* DtdFindAttribute(const DtdElement* element, const char* name);
