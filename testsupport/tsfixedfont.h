// tsfixedfont.h: a pinned font for text tests, so that widths and line
// heights do not depend on the machine's fonts.
//
// Every character advances half the size (times 1 + the spacing), the ascent
// is 0.8 and the descent 0.2 of the size, so a 10-point line is 10 points
// high with its baseline 8 points below its top. Font ids 1-9 exist; id 2
// has no bold or italic variant. The functions have the shapes of the text
// engine's font procedures, which a suite gathers into its table; the
// current font is process-wide, as the engine's is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tsfont {

struct FontState {
  uint16_t id = 0;
  float size = 0;
  uint16_t face = 0;
  std::vector<std::u16string> drawn;  // texts drawn, in order
};
inline FontState gFont;

inline void SetFont(uint16_t id, float size, uint16_t face) {
  gFont.id = id;
  gFont.size = size;
  gFont.face = face;
}
inline void GetFont(uint16_t* id, float* size, uint16_t* face) {
  *id = gFont.id;
  *size = gFont.size;
  *face = gFont.face;
}
inline int Advances(const char16_t*, int32_t count, float spacing, float* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = gFont.size * 0.5f * (1 + spacing);
  return 0;
}
inline void Metrics(float* ascent, float* descent) {
  *ascent = gFont.size * 0.8f;
  *descent = gFont.size * 0.2f;
}
inline int Kind(uint16_t id) { return id >= 1 && id <= 9 ? 1 : 0; }
inline uint16_t DefaultId() { return 1; }
inline int32_t Styles(uint16_t id) { return id == 2 ? 0 : 3; }
inline int Draw(const char16_t* s, int32_t n) {
  gFont.drawn.emplace_back(s, n);
  return 0;
}

}  // namespace tsfont
