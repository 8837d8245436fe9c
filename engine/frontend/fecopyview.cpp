// fecopyview.cpp: the copy of a document's view as a metafile (fecopyview.h).
#include "engine/frontend/fecopyview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/document/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feview.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/record/renderrecord.h"
#include "platform/print/pprintdc.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/memory/osengwire.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Whether the tree holds a 3D group (then the copy is drawn at 4 times).
bool Has3D(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_Type(o) == GROBJ_3DGROUP || Has3D(OBJ_Header(o)->firstChild)) return true;
  }
  return false;
}

// Writes the bytes into a new file of the temporary folder; its path, or
// an empty text.
std::string WriteTempFile(const std::string& bytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && dir[0] ? dir : "/tmp") + "/QVXXXXXX.svg";
  if (path.size() > 512) return {};
  int fd = mkstemps(path.data(), 4);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == bytes.size() && close(fd) == 0;
  if (!ok) {
    if (done != bytes.size()) close(fd);
    unlink(path.c_str());
    return {};
  }
  return path;
}

// Draws the view into the recorder: the world area the control shows, at
// factor times the screen's resolution, as for printing.
bool RecordView(DocumentRecord* doc, uint32_t docWindow, int32_t w, int32_t h, int32_t factor,
                std::string* svg) {
  // The zoom is already multiplied: the larger device shows the same area.
  const int32_t dw = w * factor, dh = h * factor;
  FloatBounds area{};
  if (!FE_VisibleArea(doc->prefs.window, dw, dh, &area)) return false;
  PG_DC* dc = PP_NewSvgRecorder(dw, dh, 96 * factor);
  if (!dc) return false;
  const Rect rect{0, 0, dh, dw};
  GPort port = nullptr;
  bool drawn = false;
  if (OSG_NewDCPort(&port, &rect, dc) == kNoErr) {
    OSG_SetPort(port);
    OSG_EraseRect(&rect);
    const uint32_t savedFlags = DrawModeFlags;
    // A drawing of the plane alone goes to the metafile through its port.
    const bool savedGL = factor == 8 ? RDV_SetGLFor2D(false) : false;
    MAP_SetWorldToDevice(area.minX, area.maxY, double(doc->prefs.window.zoom));
    RND_SetVisibleArea(&area);
    DrawModeFlags |= kDrawPrinting | kDrawPrintOutput | kDrawOutputQuality | kDrawFineOutput;
    // A copy shows what the window shows: fills, halos and fine arcs, as
    // the window's own off-screen render and printing draw them, whatever
    // the document's display byte says.
    const uint8_t savedDisplay = doc->prefs.window.hotspotDisplay;
    doc->prefs.window.hotspotDisplay |= kDisplayFull;
    drawn = RenderDocumentViewPlain(port, docWindow, &rect, kRenderExport) == kNoErr;
    doc->prefs.window.hotspotDisplay = savedDisplay;
    DrawModeFlags = savedFlags;
    if (factor == 8) RDV_SetGLFor2D(savedGL);
    OSG_RestorePort(port);
    OSG_DisposeDCPort(port);
  }
  std::string text;
  const bool closed = PP_CloseSvgRecorder(dc, &text);
  if (!drawn || !closed) return false;
  *svg = std::move(text);
  return true;
}

}  // namespace

int32_t CopyViewAsMetafile(const FE_Request& request) {
  const uint32_t docWindow = request.header.docWindow;
  if (!FE_IsLiveDocument(docWindow)) return 0;
  DocumentRecord* doc = GetDocumentRecord(docWindow);
  const Rect& client = request.header.client;
  const int32_t w = client.right - client.left;
  const int32_t h = client.bottom - client.top;
  if (!doc || w <= 0 || h <= 0 || w > 4096 || h > 4096) return 0;
  const int32_t factor = Has3D(doc->objects.drawing) ? 4 : 8;
  std::string svg, path;
  {
    FE_BusyScope busy;
    // The zoom is multiplied for the render and always put back.
    const float zoom = doc->prefs.window.zoom;
    doc->prefs.window.zoom = float(double(zoom) * factor);
    const bool ok = RecordView(doc, docWindow, w, h, factor, &svg);
    doc->prefs.window.zoom = zoom;
    if (ok) path = WriteTempFile(svg);
  }
  if (path.empty()) return 0;
  const std::u16string text = STR_Utf8ToU16(path);
  WritePathReply(text.c_str());
  return 1;
}
