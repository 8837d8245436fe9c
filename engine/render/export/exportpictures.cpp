// exportpictures.cpp: drawings and shadings rendered into pixel maps.
#include "engine/render/export/exportpictures.h"

#include <vector>

#include "engine/render/device/renderdevice.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/pmdevice.h"

static_assert(kErrExportImageSize == kErrRenderSize);
static_assert(kExportAreaDrawing == kAreaDrawing && kExportAreaVisible == kAreaVisible &&
              kExportAreaRoundTo8 == kAreaRoundTo8);

int EXP_RenderDrawingImage(DocumentRecord* doc, ExportImage* image, int areaMode, double margin,
                           double scale) {
  PixmapRequest req{nullptr, &image->resolution, image->bitDepth, image->pixelType};
  const int status = RenderDocumentToPixmap(&req, areaMode, 1, margin, scale, doc);
  image->pixmap = req.pixmap;
  return status;
}

int EXP_ShadeIntoPixmap(PixMap* pixmap, const FloatBounds* area, const ShadedVertex* vertices,
                        int32_t count) {
  if (!pixmap || !*pixmap || !area) return kErrBadArg;
  GPort port = nullptr;
  int status = PM_NewPortFromPixMap(&port, *pixmap);
  if (status != kNoErr) return status;
  if (!port) return kErrMemory;
  GLDeviceOptions options;
  options.oneFrame = true;
  RenderDevice* dev = RDV_OpenGLDevice(port, &options, &status);
  if (dev) {
    std::vector<FloatPoint3D> points;
    std::vector<PortRGB> colors;
    std::vector<int32_t> corners;
    for (int32_t i = 0; i + 2 < count; i += 3)
      for (int k = 0; k < 3; ++k) {
        const ShadedVertex& v = vertices[i + k];
        corners.push_back(int32_t(points.size()));
        points.push_back(FloatPoint3D{v.x, v.y, 0});
        colors.push_back(PortRGB{v.red, v.green, v.blue});
      }
    const PortRGB white{255, 255, 255};
    dev->erase(dev, &white, nullptr);
    DeviceGroup overlay;
    overlay.area = *area;
    dev->beginGroup(dev, &overlay);
    DeviceMesh mesh;
    mesh.points = points.data();
    mesh.pointCount = int32_t(points.size());
    mesh.triangles = corners.data();
    mesh.triangleCount = int32_t(corners.size() / 3);
    mesh.colors = colors.data();
    dev->mesh(dev, &mesh);
    dev->endGroup(dev);
    dev->present(dev);  // the picture lands in the port's bits
    PixMap shaded = nullptr;
    status = PM_NewPixMapFromPort(&shaded);
    if (status == kNoErr && shaded) {
      PM_DisposePixMap(pixmap);
      *pixmap = shaded;
    }
    RDV_Close(dev);
  }
  OSG_DisposePort(port);
  return status;
}
