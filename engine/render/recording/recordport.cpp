// recordport.cpp: the recording port.
#include "engine/render/recording/recordport.h"

RecordingPort::RecordingPort(int32_t width, int32_t height) {
  // The table is static, so its address outlasts the constructor; the this pointer comes back as
  // each callback's context. Millimetres are whole numbers: 100 pixels give 26.
  static const PG_SinkProcs procs = {&FillPath, &StrokePath, &DrawImage};
  // 96 dpi: millimetres from pixels.
  dc_ = PG_CreateSinkDC(&procs, this, width, height, width * 254 / 960, height * 254 / 960, 96,
                        PG_DT_RASDISPLAY);
  // Rect runs top, left, bottom, right, so height precedes width. Without a device context, port()
  // stays null.
  Rect r{0, 0, height, width};
  if (dc_) OSG_NewDCPort(&port_, &r, dc_);
}

// The port goes first because it was made over the device context.
RecordingPort::~RecordingPort() {
  if (port_) OSG_DisposeDCPort(port_);
  if (dc_) PG_DeleteDC(dc_);
}

std::vector<RecordedCall> RecordingPort::Of(RecordedCall::Kind kind) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls_)
    if (c.kind == kind) out.push_back(c);
  return out;
}

// Copies the points, so a record outlives the caller's array; the fill mode and clip are not kept.
void RecordingPort::FillPath(void* context, const PG_PathPoint* points, int32_t count, int,
                             const PG_Paint* paint, PG_Region*) {
  auto* self = static_cast<RecordingPort*>(context);
  self->calls_.push_back({RecordedCall::kFill, {points, points + count}, paint->color,
                          paint->rop2, 0, {}});
}

void RecordingPort::StrokePath(void* context, const PG_PathPoint* points, int32_t count,
                               const PG_StrokeStyle* stroke, const PG_Paint* paint, PG_Region*) {
  auto* self = static_cast<RecordingPort*>(context);
  self->calls_.push_back({RecordedCall::kStroke, {points, points + count}, paint->color,
                          paint->rop2, stroke->width, {}, stroke->cap, stroke->join});
}

// Keeps only the destination: pixels, raster operation and clip are dropped, and colour, mix mode
// and width are 0.
void RecordingPort::DrawImage(void* context, const uint8_t*, int32_t, int32_t, int32_t,
                              const Rect* dest, uint32_t, PG_Region*) {
  auto* self = static_cast<RecordingPort*>(context);
  self->calls_.push_back({RecordedCall::kImage, {}, 0, 0, 0, *dest});
}
