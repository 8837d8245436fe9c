// exportpictures.cpp: drawings and shadings rendered into pixel maps.
#include "engine/render/export/exportpictures.h"

#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grwalk.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/pmdevice.h"

// Statuses and area modes pass between this interface and the offscreen renderer without
// translation, so the two sets of numbers must stay equal.
static_assert(kErrExportImageSize == kErrRenderSize);
static_assert(kExportAreaDrawing == kAreaDrawing && kExportAreaVisible == kAreaVisible &&
              kExportAreaRoundTo8 == kAreaRoundTo8);

int EXP_RenderDrawingImage(DocumentRecord* doc, ExportImage* image, int areaMode, double margin,
                           double scale) {
  PixmapRequest req{nullptr, &image->resolution, image->bitDepth, image->pixelType};
  const int status = RenderDocumentToPixmap(&req, areaMode, 1, margin, scale, doc);
  // The map is handed over whatever the status is, so image->pixmap always shows what the request
  // ended up with.
  image->pixmap = req.pixmap;
  return status;
}

int EXP_RenderFillImage(DocumentRecord* doc, GrObjectHandle obj, double resolution, PixMap* out,
                        FloatBounds* area) {
  *out = nullptr;
  if (!doc || !obj) return kErrBadArg;
  const FloatBounds3D b = OBJ_Bounds(obj);
  // Written as negated comparisons so that bounds that are not numbers are also treated as empty.
  // *area is left untouched in that case.
  if (!(b.maxX > b.minX) || !(b.maxY > b.minY)) return kNoErr;
  // A copy of the object without pens, halos or children stands alone in
  // the document while it is drawn: only its fill lands in the picture,
  // in the document's own hatchings, patterns and colours.
  GrObjectHandle copy = nullptr;
  if (int status = DuplicateObject(obj, &copy); status != kNoErr || !copy) return status ? status : kErrMemory;
  OBJ_EditChildren(copy, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
  OBJ_Header(copy)->subObjects = 0;
  ReplacePenKey(copy, 0, kNoKey);
  ReplaceShadowKey(copy, 0, kNoKey);
  // The temporary layer is the whole drawing for this one render. It owns the copy once that is
  // added, so disposing of the layer later frees both.
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  if (!layer) {
    DeleteObject(&copy, nullptr, false);
    return kErrMemory;
  }
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  l->visible = l->printable = l->exportable = 1;
  AddChildren(layer, copy, false);
  RecomputeObjectBounds(layer);
  GrObjectHandle drawing = doc->objects.drawing;
  // The document's drawing is swapped for the layer. Nothing may return between here and the line
  // that puts it back, or the document would keep a layer that is about to be disposed.
  doc->objects.drawing = layer;
  // FloatBounds is filled as top, left, bottom, right, so the y values come before the x values.
  const FloatBounds wanted{b.minY, b.minX, b.maxY, b.maxX};
  const int status = RenderAreaToPixmap(doc, out, &wanted, 1, resolution, 0, 1, kPixelTypeRGB24);
  doc->objects.drawing = drawing;
  OBJ_DisposeList(&layer);
  if (status == kNoErr && *out && area) {
    // The render keeps the area's top-left corner and whole pixels.
    Rect r{};
    PM_GetBounds(*out, &r);
    // World units per pixel. At 254 pixels per inch this is 0.1, so a map 101 pixels wide covers
    // 10.1 units, measured rightwards from minX; the height is measured from maxY towards smaller
    // y.
    const double mm = 25.4 / resolution;
    *area = FloatBounds{float(b.maxY - (r.bottom - r.top) * mm), b.minX, b.maxY,
                        float(b.minX + (r.right - r.left) * mm)};
  }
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
    // One or two vertices left over at the end are ignored: a count of 7 gives two triangles.
    for (int32_t i = 0; i + 2 < count; i += 3)
      for (int k = 0; k < 3; ++k) {
        const ShadedVertex& v = vertices[i + k];
        // The index is taken before the point is added, so the corners simply run 0, 1, 2 and on.
        // Triangles share no points, and each corner keeps its own colour.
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
    // The mesh only points into the vectors, so they must not grow or go away before the mesh call
    // has been made.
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
      // The old map is given up only once the new one exists, which is what keeps *pixmap intact
      // on failure.
      PM_DisposePixMap(pixmap);
      *pixmap = shaded;
    }
    RDV_Close(dev);
  }
  // The port goes last, after the device that draws into it has been closed.
  OSG_DisposePort(port);
  return status;
}
