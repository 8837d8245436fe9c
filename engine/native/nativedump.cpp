// nativedump.cpp: the [native] section of the document dump (nativedump.h).
#include "engine/native/nativedump.h"

#include <cstring>

#include "engine/document/model/bomlist.h"
#include "engine/document/model/document.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeheader.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/print/osprint.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Builds the text of a document's native-only data by appending one piece after another to a
// single string, in a fixed order: header, prefs, page settings, view ports, file references, BOM
// lists and trailer. NAT_DumpDocument drives this and hands the string to the helpers above it,
// which only append. Numbers and texts go through three small formatters, so equal values give
// equal text and two dumps can be compared directly.
std::string N(double v) { return ObjDumpNumber(v); }
std::string I(int64_t v) { return std::to_string(v); }
// Stops at the terminator or after cap characters, whichever comes first, so a field filled to its
// last character is still read within its bounds.
std::string Text(const char16_t* s, size_t cap) {
  size_t n = 0;
  while (n < cap && s[n]) ++n;
  return "\"" + STR_U16ToUtf8(std::u16string_view(s, n)) + "\"";
}

void Prefs(const DocPrefs& p, std::string* out) {
  const WindowPrefs& w = p.window;
  const ThickThinPrefs& t = p.thickThin;
  const LinePrefs& l = p.line;
  *out += "prefs grid=" + N(p.grid.spacing) + " zoom=" + N(w.zoom) + " scale=" + N(w.scale) + " unit=" +
          I(w.unitCode) + " extent=";
  // Walks the extent as six consecutive floats from minY, so the order of the fields in that
  // struct is the order of the printed values.
  const float* e = &w.extent.minY;
  for (int i = 0; i < 6; ++i) *out += (i ? "," : "") + N(e[i]);
  *out += " thickthin=";
  for (int32_t k : {t.thickPen, t.thinPen, t.smallThick, t.smallThin, t.mediumThick, t.mediumThin, t.largeThick,
                    t.largeThin})
    *out += I(k) + ",";
  // The loop leaves a comma after the eighth key. It becomes the slash that opens the thresholds,
  // so keys ending in "7,8," turn into "7,8/".
  out->back() = '/';
  *out += N(t.threshold1) + "," + N(t.threshold2) + "/" + I(t.enabled) + "," + I(t.bySize) + " line=" + I(l.cap) +
          "," + I(l.join) + "," + I(l.miterLimit) + "," + I(l.overprint) + " options=" + I(p.viewOptions) + "\n";
}

void ViewPorts(Handle list, std::string* out) {
  ForEachViewPort(list, [&](const ViewPortHeader& h, const std::vector<ViewPortLayer>& layers) {
    *out += "viewport " + Text(h.keyName, kViewPortNameChars) + " rect=" + N(h.rect.minY) + "," + N(h.rect.minX) +
            "," + N(h.rect.maxY) + "," + N(h.rect.maxX) + " layers=";
    for (size_t k = 0; k < layers.size(); ++k)
      *out += (k ? "," : "") + Text(layers[k].name, kViewPortNameChars) + ":" + I(layers[k].flags);
    *out += "\n";
  });
}

// Each list, its columns, and its items with the ids of their callouts and
// objects: what a save must keep of them.
void BomLists(const DocumentRecord* doc, std::string* out) {
  // An absent object prints as "none", which keeps an empty callout distinct from one that has an
  // id.
  const auto id = [](GrObjectHandle o) { return o ? I(OBJ_Header(o)->id) : std::string("none"); };
  for (int32_t i = 0, n = BOM_CountLists(doc->bomList); i < n; ++i) {
    const BomList& l = BOM_Lists(doc->bomList)[i];
    *out += "bom " + I(l.id) + " " + Text(l.name, 512) + " flags=" + I(l.flags) + " columns=";
    for (int32_t c = 0; c < l.columnCount; ++c) {
      // The columns lie in a handle of their own as a plain array, and columnCount alone bounds
      // the walk.
      const BomColumn& col = static_cast<const BomColumn*>(SL_HandleData(l.columns))[c];
      *out += (c ? "," : "") + I(col.value) + ":" + I(col.byteLength);
    }
    *out += " value=" + I(doc->reserved45) + "\n";
    for (int32_t k = 0, m = BOM_CountItems(&l); k < m; ++k) {
      const BomItem& it = BOM_Items(&l)[k];
      *out += "  item " + I(it.bomId) + "/" + I(it.itemId) + " " + Text(it.text, 256) + " callout=" +
              id(it.callout) + " objects=";
      for (int32_t o = 0, c = CountBomItemObjects(&it); o < c; ++o)
        *out += (o ? "," : "") + id(GetBomItemObjects(&it)[o].object);
      *out += "\n";
    }
  }
}

}  // namespace

std::string NAT_DumpDocument(DocumentRecord* doc) {
  // A null document gives an empty string, not even the "header none" line.
  if (!doc) return {};
  std::string out;
  // NAT_Header also gives null for a handle smaller than the record, so such a header is dumped as
  // "header none" too.
  if (const NativeFileHeader* h = NAT_Header(doc->nativeHeader)) {
    out += "header version=" + I(h->version) + " writer=" + I(h->writerVersion) + " word=" + I(h->headerWord) +
           " 3d=" + I(h->kind3D) + " wide=" + I(h->wideText) + " creator=\"" +
           std::string(h->creatorTag, strnlen(h->creatorTag, sizeof(h->creatorTag))) + "\"\n";
  } else {
    out += "header none\n";
  }
  Prefs(doc->prefs, &out);
  PrintSettings ps{};
  // The line needs both a stored page setup and settings that can be read from it. If either is
  // missing, nothing is printed.
  if (doc->pageSetup && OSP_GetPrintSettings(&ps, doc->pageSetup) == 0)
    out += "pagesetup " + I(ps.page.right - ps.page.left) + "x" + I(ps.page.bottom - ps.page.top) +
           " orientation=" + I(ps.orientation) + " scale=" + I(ps.scale) + "\n";
  ViewPorts(doc->viewPortList, &out);
  for (int32_t i = 0, n = CountFileReferences(doc->fileReferences); i < n; ++i) {
    const FileReferenceEntry& e = FileReferenceEntries(doc->fileReferences)[i];
    // An entry without a file still gets its line, with an empty path. Settings are compared by
    // byte size only, 0 for none, so a change of their content at equal size does not show here.
    out += "fileref " + I(e.key) + " " + (e.file ? Text(e.file->path, kFilePathChars) : "\"\"") +
           " format=" + I(e.format) + " state=" + I(e.state) + " size=" + I(e.size) + " value=" + I(e.value) +
           " settings=" + I(e.settings ? OSM_GetPtrSize(e.settings) : 0) + "\n";
  }
  BomLists(doc, &out);
  // Only the size of the block is printed, not its bytes.
  if (doc->nativeBlock) out += "trailer bytes=" + I(SL_GetHandleSize(doc->nativeBlock)) + "\n";
  return out;
}

void NAT_DumpSection(DocumentRecord* doc, std::string* out) { *out += NAT_DumpDocument(doc); }
