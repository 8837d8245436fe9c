// dhnwappearance.cpp: appearance records written (see dhnwappearance.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwappearance.h"

#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"

int dhnwAppearanceFields(const dappMaterial* m, uint32_t* flags, float values[17]) {
  *flags = 0;
  if (!m) return 0;
  auto is = [](const float* v, float x, float y, float z) { return v[0] == x && v[1] == y && v[2] == z; };
  const bool baseFits = is(m->diffuse, 0.85f * m->ambient[0], 0.85f * m->ambient[1], 0.85f * m->ambient[2]);
  // Bit 1 stores one colour for both, bits 2 and 4 store ambient and diffuse apart. Ambient 0.5
  // with diffuse 0.5 gives 6; a default ambient with diffuse 0.5 gives only 4.
  if (!is(m->ambient, 1, 1, 1) || !is(m->diffuse, 0.85f, 0.85f, 0.85f))
    *flags |= baseFits ? 1 : (is(m->ambient, 1, 1, 1) ? 0 : 2) | 4;
  if (!is(m->emissive, 0, 0, 0)) *flags |= 8;
  if (!is(m->specular, 0.8f, 0.8f, 0.8f) || m->power != 32.0f) *flags |= 16;
  if (m->opacity != 1.0f) *flags |= 32;
  // Values go out in rising bit order, which dhnswDocument relies on when it deals them out to the
  // slots again.
  int n = 0;
  auto three = [&](const float* v) {
    for (int i = 0; i < 3; ++i) values[n++] = v[i];
  };
  if (*flags & 1) three(m->ambient);
  if (*flags & 2) three(m->ambient);
  if (*flags & 4) three(m->diffuse);
  if (*flags & 8) three(m->emissive);
  if (*flags & 16) {
    three(m->specular);
    values[n++] = m->power;
  }
  if (*flags & 32) values[n++] = m->opacity;
  return n;
}
