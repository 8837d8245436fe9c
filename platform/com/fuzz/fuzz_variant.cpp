// Fuzz target: script strings converted by the automation layer. Any text
// converts to every scalar type or fails cleanly; what converts reads back
// to the same value through its text; an id that parses prints and parses
// to the same id.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/com/pcomtypes.h"
#include "platform/com/pvariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  VARIANT src = COM_VariantString(text);
  for (VARTYPE vt : {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_UI8, VT_R4, VT_R8,
                     VT_BOOL, VT_BSTR}) {
    VARIANT out, back, again;
    COM_VariantInit(&out);
    COM_VariantInit(&back);
    COM_VariantInit(&again);
    if (COM_VariantChangeType(&out, &src, 0, vt) == S_OK) {
      if (out.vt != vt) std::abort();
      if (vt == VT_R8 && !std::isfinite(out.dblVal)) std::abort();
      // The value's own text gives the value again.
      if (COM_VariantChangeType(&back, &out, 0, VT_BSTR) != S_OK) std::abort();
      if (COM_VariantChangeType(&again, &back, 0, vt) != S_OK) std::abort();
      if (vt != VT_R4 && vt != VT_R8 && vt != VT_BSTR && again.ullVal != out.ullVal) std::abort();
    } else if (out.vt != VT_EMPTY) {
      std::abort();
    }
    COM_VariantClear(&out);
    COM_VariantClear(&back);
    COM_VariantClear(&again);
  }
  COM_VariantClear(&src);
  text.push_back(0);
  GUID id{};
  if (COM_GuidFromText(text.c_str(), &id)) {
    char16_t printed[39];
    COM_GuidToText(id, printed);
    GUID again{};
    if (!COM_GuidFromText(printed, &again) || !(again == id)) std::abort();
  }
  return 0;
}
