// femethods.cpp: the method table and the dispatcher of request 0xF002.
#include "engine/frontend/femethods.h"

#include <cstring>
#include <vector>

#include "qor_common/strings/oscharset.h"

namespace {

struct MethodEntry {
  int32_t code;
  const char* name;
};

// Every assigned code with its name; the codes missing here are unassigned.
constexpr MethodEntry kMethods[] = {
    {1, "EngMethodUpdateView"}, {2, "EngMethodOpenLink"}, {3, "EngMethodGetViewOffset"},
    {4, "EngMethodSetViewOffset"}, {5, "EngMethodGetExtent"}, {6, "EngMethodGetDisplayFlags"},
    {7, "EngMethodShowObjects"}, {8, "EngMethodSetPassword"}, {9, "EngMethodSetZoomRange"},
    {10, "EngMethodCmdLine"}, {12, "EngMethodGetObjectTip"}, {13, "EngMethodSetObjectTip"},
    {14, "EngMethodHighlightObject"}, {15, "EngMethodGetRootObject"},
    {16, "EngMethodGetFirstChild"}, {17, "EngMethodGetNextSibling"},
    {18, "EngMethodGetPreviousSibling"}, {19, "EngMethodGetChildCount"},
    {20, "EngMethodGetParent"}, {21, "EngMethodGetObjectID"}, {22, "EngMethodGetObjectName"},
    {23, "EngMethodGetObjectLayer"}, {24, "EngMethodGetAttrCount"},
    {25, "EngMethodGetAttrByIndex"}, {26, "EngMethodGetAttrType"},
    {27, "EngMethodGetAttrValue"}, {28, "EngMethodGetAttrValueLength"},
    {29, "EngMethodGetIntegerAttrValue"}, {30, "EngMethodGetFloatAttrValue"},
    {31, "EngMethodGetStringAttrValue"}, {32, "EngMethodSetIntegerAttrValue"},
    {33, "EngMethodSetFloatAttrValue"}, {34, "EngMethodSetStringAttrValue"},
    {35, "EngMethodSetGrAttribute"}, {37, "EngMethodCountLinks"},
    {39, "EngMethodGetLinkByIndex"}, {40, "EngMethodGetObjectCount"},
    {41, "EngMethodGetObjectIDByIndex"}, {42, "EngMethodGetObjectNameByIndex"},
    {43, "EngMethodGetLayerCount"}, {44, "EngMethodGetLayerName"},
    {45, "EngMethodGetLayerVisibility"}, {46, "EngMethodSetLayerVisibility"},
    {47, "EngMethodGetViewPortCount"}, {48, "EngMethodGetViewPortName"},
    {52, "EngMethodSetScriptedOpen"}, {53, "EngMethodStartRedlining"},
    {54, "EngMethodStopRedlining"}, {55, "EngMethodExportRedlining"},
    {56, "EngMethodSetPreference"}, {57, "EngMethodGetPreference"},
    {58, "EngMethodConfigTools"}, {59, "EngMethodSetDocumentUrl"},
    {60, "EngMethodCloseRedliningStore"}, {61, "EngMethodSetValue"},
    {62, "EngMethodGetValue"}, {63, "EngMethodGetTiffImageCount"},
    {64, "EngMethodImportRedlining"}, {65, "EngMethodStartOnloadAnimations"},
    {66, "EngMethodStartAnimation"}, {67, "EngMethodStopAnimations"},
    {68, "EngMethodConvertAnimationMetadata"}, {69, "EngMethodCreateText"},
    {70, "EngMethodDeleteObject"}, {71, "EngMethodCountAnimations"},
    {72, "EngMethodHasAnimations"}, {73, "EngMethodGetAnimationFlags"},
    {74, "EngMethodGetAnimationObjectID"}, {75, "EngMethodGetAnimationSequenceName"},
    {76, "EngMethodGetDocumentFlags"}, {77, "EngMethodGetObjectFlags"},
    {78, "EngMethodGetObjectType"}, {79, "EngMethodHideRedlining"},
    {80, "EngMethodConvertTranslationMetadata"}, {81, "EngMethodCountObjectAnimations"},
    {82, "EngMethodGetObjectAnimationFlags"}, {83, "EngMethodGetObjectAnimationSequenceName"},
    {84, "EngMethodGetPreferences"}, {85, "EngMethodHighlightCallout"},
    {86, "EngMethodGetCalloutCount"}, {87, "EngMethodGetCallout"},
    {88, "EngMethodGetCalloutLabel"}, {89, "EngMethodGetCalloutTargetCount"},
    {90, "EngMethodGetCalloutTarget"}, {91, "EngMethodGetObjectCalloutCount"},
    {92, "EngMethodGetObjectCallout"}, {100, "EngMethodZoomToRect"},
    {101, "EngMethodGetAppStructureById"}, {105, "EngMethodGetMetafileDescription"},
    {106, "EngMethodGetMetafileID"}, {107, "EngMethodGetMetafileVersion"},
    {110, "EngMethodNodeName"}, {111, "EngMethodNodeValueLength"}, {112, "EngMethodNodeValue"},
    {114, "EngMethodNodeType"}, {115, "EngMethodParentNode"}, {116, "EngMethodHasChildNodes"},
    {117, "EngMethodHasAttributes"}, {118, "EngMethodHasAttributeNS"},
    {119, "EngMethodNamespaceURI"}, {120, "EngMethodPrefix"}, {121, "EngMethodLocalName"},
    {122, "EngMethodGetAttributeNS"}, {123, "EngMethodSetAttributeNS"},
    {124, "EngMethodFirstChild"}, {125, "EngMethodLastChild"},
    {126, "EngMethodPreviousSibling"}, {127, "EngMethodNextSibling"},
    {128, "EngMethodNameCount"}, {129, "EngMethodLinkuriCount"},
    {130, "EngMethodGetAppStructureAttr"}, {131, "EngMethodSetAppStructureAttr"},
    {132, "EngMethodRemoveAppStructureAttr"}, {133, "EngMethodSetStyleProperty"},
    {134, "EngMethodRemoveStyleProperty"}, {135, "EngMethodChildNodes"},
    {136, "EngMethodGetElementsByTagNameNS"}, {137, "EngMethodGetObjectExtent"},
    {138, "EngMethodGetStyleProperty"}, {150, "EngMethodApplyCompanionFile"},
    {151, "EngMethodGetAppStructuresByName"}, {152, "EngMethodHighlight"},
    {153, "EngMethodSetPictureVisibility"}, {154, "EngMethodSetPictureStyleProperty"},
    {155, "EngMethodRemovePictureStyleProperty"}, {156, "EngMethodGetPictureId"},
    {157, "EngMethodSetView"}, {158, "EngMethodGetPictureStyleProperty"},
    {170, "EngMethodAttributeCount"}, {171, "EngMethodAttributeItem"},
};

struct Table {
  const char* names[kEngMethodCount + 1] = {};
  FE_MethodProc procs[kEngMethodCount + 1] = {};
  Table();
};

int32_t SetPassword(uint8_t* block);
int32_t GetRootObject(uint8_t* block);
int32_t GetPreferences(uint8_t* block);

Table::Table() {
  for (const MethodEntry& m : kMethods) names[m.code] = m.name;
  procs[8] = SetPassword;
  procs[15] = GetRootObject;
  procs[84] = GetPreferences;
}

Table& T() {
  static Table table;
  return table;
}

const uint8_t* gCurrent = nullptr;
char gPassword[32];

// Method 8: the text in R narrowed to the Western code page becomes the
// password for protected native drawings. The field holds 31 characters: a
// longer password is refused (a cut one would only fail later as a wrong
// password) and leaves the field empty.
int32_t SetPassword(uint8_t* block) {
  FE_ClearHostPassword();
  char16_t text[kEngFieldUnits];
  size_t n = ENG_GetText(block + kEngFieldR, kEngFieldUnits, text);
  if (n > 256) text[256] = 0;
  char narrow[260] = {};
  STR_WideToWestern(text, narrow, sizeof(narrow));
  size_t len = std::strlen(narrow);
  if (len > 31) {
    std::memset(narrow, 0, sizeof(narrow));
    return kEngMethodNothing;
  }
  std::memcpy(gPassword, narrow, len + 1);
  std::memset(narrow, 0, sizeof(narrow));
  return kEngMethodDone;
}

// Method 15: the DOM root's id.
int32_t GetRootObject(uint8_t* block) {
  ENG_PutText(block + kEngFieldR, kEngFieldUnits, u"$ROOT");
  WriteReplyBlock(block);
  return kEngMethodDone;
}

// Method 84: the preferences record, for a block of the method kind only.
int32_t GetPreferences(uint8_t* block) {
  if (ENG_GetU32(block + kEngHdrKind) != EngKindMethod) return kEngMethodNothing;
  WritePreferencesReply(block);
  return kEngMethodDone;
}

}  // namespace

const char* FE_MethodName(int32_t code) {
  return code >= 1 && code <= kEngMethodCount ? T().names[code] : nullptr;
}

bool FE_MethodAssigned(int32_t code) { return FE_MethodName(code) != nullptr; }

bool FE_MethodBuilt(int32_t code) {
  if (!FE_MethodAssigned(code)) return false;
  if (code == 101) code = 21;  // one handler
  if (code == 85) code = 14;   // one handler, with a mode
  return T().procs[code] != nullptr;
}

bool FE_SetMethodHandler(int32_t code, FE_MethodProc proc) {
  if (!FE_MethodAssigned(code)) return false;
  T().procs[code] = proc;
  return true;
}

int32_t DispatchMethod(const uint8_t* block, uint32_t count) {
  if (!block || count != kEngMethodBlockSize) return kEngMethodNothing;
  int32_t code = ENG_GetI32(block + kEngMethodCode);
  if (!FE_MethodBuilt(code)) return kEngMethodNothing;
  FE_MethodProc proc = T().procs[code == 101 ? 21 : code == 85 ? 14 : code];
  // The handler works on a copy whose text fields end inside their bounds,
  // whatever the peer sent.
  std::vector<uint8_t> bytes(block, block + kEngMethodBlockSize);
  uint8_t* copy = bytes.data();
  for (size_t field : {kEngFieldA, kEngFieldB, kEngFieldC, kEngFieldR})
    ENG_PutU16(copy + field + 2 * (kEngFieldUnits - 1), 0);
  const uint8_t* outer = gCurrent;
  gCurrent = copy;
  int32_t result = proc(copy);
  gCurrent = outer;
  return result;
}

const uint8_t* FE_CurrentRequest() { return gCurrent; }

const char* FE_HostPassword() { return gPassword; }

void FE_ClearHostPassword() {
  volatile char* p = gPassword;
  for (size_t i = 0; i < sizeof(gPassword); ++i) p[i] = 0;
}
