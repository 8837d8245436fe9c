// recordport.h: a drawing port whose device context records what is drawn
// instead of rasterising it: every filled or stroked figure, with its points
// in device coordinates, its colour, mix mode and stroke width, and every
// image. Tests compare these records where pixels would not show a fault
// (draw order, exact geometry, a call that should not happen).
//
// The port is an ordinary GPort (OSG_NewDCPort over a sink device context),
// so the renderer draws into it through the same calls as into any other.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "qor_common/gdi/port/gport.h"

struct RecordedCall {
  enum Kind : uint8_t { kFill, kStroke, kImage } kind;
  std::vector<PG_PathPoint> points;  // device coordinates
  PG_Color color;
  int rop2;
  double width;                      // strokes
  Rect dest;                         // images
  int cap = 0, join = 0;             // strokes: PG_PS_ENDCAP_* and PG_PS_JOIN_* values
};

class RecordingPort {
 public:
  // A port of width x height pixels at 96 dpi.
  RecordingPort(int32_t width, int32_t height);
  ~RecordingPort();
  RecordingPort(const RecordingPort&) = delete;
  RecordingPort& operator=(const RecordingPort&) = delete;

  GPort port() const { return port_; }
  const std::vector<RecordedCall>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // The calls of one kind.
  std::vector<RecordedCall> Of(RecordedCall::Kind kind) const;

 private:
  static void FillPath(void* context, const PG_PathPoint* points, int32_t count, int fillMode,
                       const PG_Paint* paint, PG_Region* clip);
  static void StrokePath(void* context, const PG_PathPoint* points, int32_t count,
                         const PG_StrokeStyle* stroke, const PG_Paint* paint, PG_Region* clip);
  static void DrawImage(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                        int32_t rowBytes, const Rect* dest, uint32_t rop, PG_Region* clip);

  PG_DC* dc_ = nullptr;
  GPort port_ = nullptr;
  std::vector<RecordedCall> calls_;
};
