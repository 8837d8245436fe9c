// recdevice.cpp: the recording device.
#include "engine/render/device/recdevice.h"

#include "engine/render/device/deviceinternal.h"
#include "qor_common/gdi/geometry/worldmap.h"

// Builds a device whose function pointers mostly just append a DeviceCall to a list that tests
// read back. The table's lambdas capture nothing and receive only the device pointer, so Self
// casts it to the Holder, which works because the device is the Holder's first member. Calls with
// a path go through Record, the others straight to Add. The object is the current device from
// construction to destruction, so nested recorders must end in reverse order.
RecordingDevice* RecordingDevice::Self(RenderDevice* dev) {
  return reinterpret_cast<Holder*>(dev)->self;
}

// The reference points into the vector and is good only until the next Add or Clear.
DeviceCall& RecordingDevice::Add(DeviceCall::Kind kind) {
  calls_.push_back(DeviceCall{kind});
  return calls_.back();
}

// Copies the points, since the caller's arrays may be gone when a test looks. Pixels win over
// world points when both are set.
void RecordingDevice::Record(RenderDevice* dev, DeviceCall::Kind kind, const DevicePath* path) {
  DeviceCall& c = Self(dev)->Add(kind);
  c.shape = path->shape;
  c.radius = path->radius;
  c.cache = path->cache;
  for (int32_t i = 0; i < path->count; ++i) {
    FloatPoint p{};
    if (path->pixels)
      MAP_PointToWorld(&p, &path->pixels[i]);
    else if (path->points)
      p = path->points[i];
    c.points.push_back(p);
  }
}

RecordingDevice::RecordingDevice(uint32_t draws, GPort port) {
  holder_.self = this;
  RenderDevice& d = holder_.device;
  d.draws = draws;
  d.port = port;
  d.fillPath = [](RenderDevice* dev, const DevicePath* path, const DeviceFill* fill) {
    Record(dev, DeviceCall::kFill, path);
    Self(dev)->calls_.back().color = fill->color;
    Self(dev)->calls_.back().pattern = fill->pattern;
  };
  d.strokePath = [](RenderDevice* dev, const DevicePath* path, const DeviceStroke* stroke) {
    Record(dev, DeviceCall::kStroke, path);
    DeviceCall& c = Self(dev)->calls_.back();
    c.color = stroke->color;
    c.width = stroke->width;
    c.pattern = stroke->pattern;
  };
  d.hasCachedPath = [](RenderDevice* dev, const int32_t* cache) {
    // With keepsPaths on, a slot holding 7 answers true; a slot holding 0 or a null slot answers
    // false.
    return Self(dev)->keepsPaths && cache && *cache != 0;
  };
  d.pushClip = [](RenderDevice* dev, const DevicePath* path) {
    Record(dev, DeviceCall::kPushClip, path);
    // Reports success even for an empty path, so the caller goes on to draw and pop.
    return kNoErr;
  };
  d.popClip = [](RenderDevice* dev) { Self(dev)->Add(DeviceCall::kPopClip); };
  d.image = [](RenderDevice* dev, const DeviceImage*, const FloatBounds* area) {
    Self(dev)->Add(DeviceCall::kImage).area = *area;
    return 0;
  };
  d.text = [](RenderDevice* dev, const DeviceText* text) {
    DeviceCall& c = Self(dev)->Add(DeviceCall::kText);
    c.object = text->object;
    c.area = text->bounds;
    // A length of 3 takes three units of the string; 0 reads to its terminator.
    if (text->string)
      c.string = text->length > 0 ? std::u16string(text->string, text->length)
                                  : std::u16string(text->string);
    return 0;
  };
  d.mesh = [](RenderDevice* dev, const DeviceMesh* mesh) {
    DeviceCall& call = Self(dev)->Add(DeviceCall::kMesh);
    call.triangles = mesh->triangleCount;
    call.color = mesh->color;
    call.alpha = mesh->alpha;
  };
  d.beginGroup = [](RenderDevice* dev, const DeviceGroup* group) {
    Self(dev)->Add(DeviceCall::kBeginGroup).group = group->kind;
  };
  d.endGroup = [](RenderDevice* dev) { Self(dev)->Add(DeviceCall::kEndGroup); };
  d.beginPort = [](RenderDevice* dev, FloatBounds* area, GPort* out) {
    // The area is noted as asked and handed back uncut.
    Self(dev)->Add(DeviceCall::kBeginPort).area = *area;
    *out = dev->port;
    return 0;
  };
  d.endPort = [](RenderDevice* dev) { Self(dev)->Add(DeviceCall::kEndPort); };
  d.erase = [](RenderDevice* dev, const PortRGB* color, const Rect*) {
    Self(dev)->Add(DeviceCall::kErase).color = *color;
  };
  d.present = [](RenderDevice* dev) { Self(dev)->Add(DeviceCall::kPresent); };
  // Nothing to free: the device is part of the RecordingDevice, whose destructor takes it off the
  // current devices.
  d.close = [](RenderDevice*) {};
  RDV_PushCurrent(&d);
}

RecordingDevice::~RecordingDevice() { RDV_PopCurrent(&holder_.device); }

std::vector<DeviceCall> RecordingDevice::Of(DeviceCall::Kind kind) const {
  std::vector<DeviceCall> out;
  for (const DeviceCall& c : calls_)
    if (c.kind == kind) out.push_back(c);
  return out;
}

std::string RecordingDevice::Sequence() const {
  // Indexed by Kind, so the letters must keep the enum's order: push clip (2), fill (0), pop clip
  // (3) gives "CFc".
  static const char kLetters[] = "FSCcITMGgPpEX";
  std::string s;
  for (const DeviceCall& c : calls_) s += kLetters[c.kind];
  return s;
}
