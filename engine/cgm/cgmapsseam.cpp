// cgmapsseam.cpp: the default link and view-port operations.
#include "engine/cgm/cgmapsseam.h"

#include "qor_common/memory/osmemhandles.h"

namespace {

int StoreDestination(std::u16string_view destination, std::u16string_view, Handle* out) {
  *out = nullptr;
  // The handle holds the text with its terminating zero: "abc" takes 4 units of 2 bytes, 8 in all.
  // A view need not end in a zero, hence the string copy.
  std::u16string text(destination);
  return SL_NewHandleFromBytes(static_cast<int32_t>((text.size() + 1) * sizeof(char16_t)), out,
                               text.c_str());
}

int DropViewPort(CgmReaderRecord*, const ViewContextRecord&) { return kNoErr; }

constexpr CgmApsSeam kDefaults = {StoreDestination, DropViewPort};
CgmApsSeam gSeam = kDefaults;

}  // namespace

CgmSequenceSeam gSequences{};

const CgmApsSeam* CGM_ApsSeam() { return &gSeam; }

const CgmSequenceSeam* CGM_SequenceSeam() { return &gSequences; }
void CGM_SetSequenceSeam(const CgmSequenceSeam* seam) { gSequences = seam ? *seam : CgmSequenceSeam{}; }

void CGM_DisposeSequences(Handle list) {
  if (!list) return;
  // Without an installed dispose entry the list is freed as a plain handle.
  if (gSequences.dispose) gSequences.dispose(list);
  else SL_DisposeHandle(list);
}

void CGM_SetApsSeam(const CgmApsSeam* seam) {
  gSeam = seam ? *seam : kDefaults;
  // A table with a null entry gets the default for it, so both operations can be called unchecked.
  if (!gSeam.encodeLink) gSeam.encodeLink = kDefaults.encodeLink;
  if (!gSeam.addViewPort) gSeam.addViewPort = kDefaults.addViewPort;
}
