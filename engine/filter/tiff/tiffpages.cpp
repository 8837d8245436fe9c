// tiffpages.cpp: a TIFF file as one picture or as pages (tiffpages.h).
#include "engine/filter/tiff/tiffpages.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/layers.h"
#include "engine/filter/tiff/tiffread.h"
#include "engine/links/views/viewports.h"

namespace {

// Layer names and the names in the view port entries both come from here, so they match; 3 gives
// "Page 3".
std::u16string PageName(size_t n) {
  const std::string digits = std::to_string(n);
  return u"Page " + std::u16string(digits.begin(), digits.end());
}

// Needs the file open and at least one page. All layers are made first because each view port
// lists every one of them.
int ReadPages(DocumentRecord* doc, FileRecord* file, int32_t pages) {
  std::vector<GrObjectHandle> layers;
  for (int32_t n = 1; n <= pages; ++n) {
    GrObjectHandle layer = NewLayer(doc, PageName(size_t(n)).c_str());
    if (!layer) return kErrMemory;
    layers.push_back(layer);
    // TIFF_ImportFile is given no layer, so the page's own is made active first.
    SetActiveLayer(doc, layer);
    if (int status = TIFF_ImportFile(doc, file, n); status != kNoErr) return status;
    UpdateGroupBounds(layer);
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    ViewPortHeader h{};
    const std::u16string name = PageName(i + 1);
    // The copy writes no terminator; the zeroed header supplies it.
    std::copy(name.begin(), name.end(), h.keyName);
    GetObjectBounds(&h.rect, OBJ_FirstChild(layers[i]));
    std::vector<ViewPortLayer> entries(layers.size());
    for (size_t k = 0; k < layers.size(); ++k) {
      const std::u16string layerName = PageName(k + 1);
      std::copy(layerName.begin(), layerName.end(), entries[k].name);
      entries[k].flags = kViewLayerPrintable | kViewLayerExportable;
      // Of three pages, view port 2 lists all as printable and exportable, but only "Page 2" as
      // visible and active.
      if (k == i) entries[k].flags |= kViewLayerVisible | kViewLayerActive;
    }
    h.layerCount = uint32_t(entries.size());
    if (int status = AddViewPort(doc, &h, entries.data()); status != kNoErr) return status;
  }
  for (size_t k = 1; k < layers.size(); ++k) ShowLayer(0, doc, layers[k]);
  // The imports left the last page's layer active.
  SetActiveLayer(doc, layers.front());
  return kNoErr;
}

}  // namespace

int TIFF_ReadFile(DocumentRecord* doc, FileRecord* file, int32_t picture) {
  if (!doc) return kErrBadHandle;
  int32_t pages = 0;
  // Counting opens and closes the file itself, so it comes before the open below. A chain that
  // breaks after two good IFDs gives an error status, and the file is read as one picture.
  const bool asPages = picture == 0 && TIFF_CountImages(file, &pages) == kNoErr && pages >= 2;
  int status = OS_OpenFile(file, kFileOpenRead, false);
  if (status != kNoErr) return status;
  status = asPages ? ReadPages(doc, file, pages) : TIFF_ImportFile(doc, file, picture);
  OS_CloseFile(file);
  if (status == kNoErr) doc->imported = 1;
  return status;
}
