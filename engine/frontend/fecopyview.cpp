// fecopyview.cpp: the copy of a document's view as a metafile (fecopyview.h).
#include "engine/frontend/fecopyview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/festartup.h"
#include "engine/frontend/feview.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Whether the tree holds a 3D group (then the copy is drawn at 4 times).
bool Has3D(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_Type(o) == GROBJ_3DGROUP || Has3D(OBJ_FirstChild(o))) return true;
  }
  return false;
}

// Writes the bytes into a new file "QV<unique>.svg" of the engine's private
// temporary folder: the control reads it and deletes it, and no other user
// may read the drawing or plant a file there. Its path, or an empty text.
std::string WriteTempFile(const char* bytes, size_t count) {
  std::string path;
  if (FE_GetPrivateTempFolder(&path) != kNoErr) return {};
  path += "QVXXXXXX.svg";
  if (path.size() > 512) return {};
  int fd = mkstemps(path.data(), 4);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == count && close(fd) == 0;
  if (!ok) {
    if (done != count) close(fd);
    unlink(path.c_str());
    return {};
  }
  return path;
}

// Draws the view into a metafile port made against the screen: the world
// area the control shows, at factor times the screen's resolution, as for
// printing. The recording, or null.
Handle RecordView(DocumentRecord* doc, uint32_t docWindow, int32_t w, int32_t h, int32_t factor) {
  // The zoom is already multiplied: the larger device shows the same area.
  const int32_t dw = w * factor, dh = h * factor;
  FloatBounds area{};
  if (!FE_VisibleArea(doc->prefs.window, dw, dh, &area)) return nullptr;
  const Rect rect{0, 0, dh, dw};
  GPort screen = nullptr, port = nullptr;
  if (OSG_NewDCPort(&screen, &rect, nullptr) != kNoErr) return nullptr;
  OSG_SetPort(screen);
  bool drawn = false;
  if (OSG_NewMetafilePort(&port, &rect) == kNoErr) {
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
    drawn = RenderDocumentPlain(port, doc, &rect, kRenderExport) == kNoErr;
    doc->prefs.window.hotspotDisplay = savedDisplay;
    DrawModeFlags = savedFlags;
    if (factor == 8) RDV_SetGLFor2D(savedGL);
    OSG_RestorePort(port);
  }
  Handle recording = port ? OSG_CloseMetafilePort(port) : nullptr;
  OSG_RestorePort(screen);
  OSG_DisposeDCPort(screen);
  if (!drawn) {
    SL_DisposeHandle(recording);
    return nullptr;
  }
  return recording;
}

}  // namespace

int32_t CopyViewAsMetafile(const FE_Request& request) {
  const uint32_t docWindow = request.header.docWindow;
  DocumentRecord* doc = request.doc;
  const Rect& client = request.header.client;
  const int32_t w = client.right - client.left;
  const int32_t h = client.bottom - client.top;
  if (!doc || w <= 0 || h <= 0 || w > 4096 || h > 4096) return 0;
  const int32_t factor = Has3D(doc->objects.drawing) ? 4 : 8;
  std::string path;
  {
    FE_BusyScope busy;
    // The zoom is multiplied for the render and always put back.
    const float zoom = doc->prefs.window.zoom;
    doc->prefs.window.zoom = float(double(zoom) * factor);
    Handle recording = RecordView(doc, docWindow, w, h, factor);
    doc->prefs.window.zoom = zoom;
    if (recording)
      path = WriteTempFile(static_cast<const char*>(SL_HandleData(recording)),
                           size_t(SL_GetHandleSize(recording)));
    SL_DisposeHandle(recording);
  }
  if (path.empty()) return 0;
  const std::u16string text = STR_Utf8ToU16(path);
  WritePathReply(text.c_str());
  return 1;
}
