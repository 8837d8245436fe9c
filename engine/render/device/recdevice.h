// recdevice.h: a device that writes down every call instead of drawing, for
// tests that check what a painter or pass asks for (which fill, which clip
// around which drawing, in what order) where pixels would not show a fault.
//
// It draws what it is told it draws (kDeviceDraws*), and lends code that
// needs a port the port it was given (a RecordingPort records that drawing
// in turn), or none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/device/renderdevice.h"

struct DeviceCall {
  enum Kind : uint8_t {
    kFill, kStroke, kPushClip, kPopClip, kImage, kText, kMesh, kBeginGroup, kEndGroup,
    kBeginPort, kEndPort, kErase, kPresent
  } kind;
  PathShape shape = PathShape::kPolygon;
  std::vector<FloatPoint> points;  // world (pixels taken back to the world)
  double radius = 0;
  const int32_t* cache = nullptr;
  PortRGB color{};
  float width = 0;
  int16_t pattern = 0;
  GroupKind group = GroupKind::kOverlay;
  GrObjectHandle object = nullptr;  // texts
  std::u16string string;            // texts
  FloatBounds area{};               // images, ports
  int32_t triangles = 0;            // meshes
  float alpha = 1;                  // meshes
};

class RecordingDevice {
 public:
  explicit RecordingDevice(uint32_t draws = kDeviceDraws2D, GPort port = nullptr);
  ~RecordingDevice();
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  RenderDevice* device() { return &holder_.device; }
  const std::vector<DeviceCall>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  std::vector<DeviceCall> Of(DeviceCall::Kind kind) const;
  // The kinds in order as letters, for order checks: F fill, S stroke, C
  // push clip, c pop clip, I image, T text, M mesh, G begin group, g end
  // group, P begin port, p end port, E erase, X present.
  std::string Sequence() const;
  // Whether the device keeps outlines (hasCachedPath answers true for a
  // slot holding an id); tests set it.
  bool keepsPaths = false;

 private:
  struct Holder {
    RenderDevice device;  // first: a device's address is its holder's
    RecordingDevice* self;
  };
  static RecordingDevice* Self(RenderDevice* dev);
  DeviceCall& Add(DeviceCall::Kind kind);
  static void Record(RenderDevice* dev, DeviceCall::Kind kind, const DevicePath* path);

  Holder holder_{};
  std::vector<DeviceCall> calls_;
};
