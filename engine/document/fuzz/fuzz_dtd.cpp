// Fuzz target: the DTD reader of object information, on the text of a DTD
// file. Every element it reports has a terminated name that it finds again
// by that name, and every attribute likewise within its element; a parse
// that reports elements reports a handle holding them.
//
// Seeds: DTDs with element declarations, attribute lists of every type and
// presence, parameter entities (nested, external, overlong) and comments.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/document/dtd/dtdparse.h"
#include "qor_common/memory/osmemhandles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kDtdMaxFileBytes)) return 0;
  Handle elements = nullptr;
  int32_t count = 0;
  const int status =
      ParseDtdText(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), &elements, &count);
  if (status == 0 && count > 0) {
    if (!elements || SL_GetHandleSize(elements) < count * static_cast<int32_t>(sizeof(DtdElement))) std::abort();
    const auto* e = static_cast<const DtdElement*>(SL_HandleData(elements));
    for (int32_t i = 0; i < count; ++i) {
      if (!std::memchr(e[i].name, 0, sizeof(e[i].name))) std::abort();
      if (!DtdFindElement(elements, count, e[i].name)) std::abort();
      if (e[i].attributeCount < 0 || (e[i].attributeCount > 0 && !e[i].attributes)) std::abort();
      const auto* a = e[i].attributeCount > 0 ? static_cast<const DtdAttribute*>(SL_HandleData(e[i].attributes))
                                              : nullptr;
      for (int32_t k = 0; k < e[i].attributeCount; ++k) {
        if (!std::memchr(a[k].name, 0, sizeof(a[k].name))) std::abort();
        if (!DtdFindAttribute(&e[i], a[k].name)) std::abort();
        if (a[k].defaultValue) (void)SL_GetHandleSize(a[k].defaultValue);
      }
    }
  }
  if (elements) DisposeDtdElements(elements, count);
  return 0;
}
