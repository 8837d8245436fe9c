// dhnwappearance.h: the appearance records of HNG and HNS files, written.
#pragma once

#include <cstdint>

struct dappMaterial;

// The flag word and the values (at most 17 floats, in file order) that
// store the material: fields equal to their defaults are left out, and the
// base colour stands for ambient and diffuse when the diffuse colour is
// 0.85 of the ambient. Returns the number of values; a missing material
// gives no flags and no values.
int dhnwAppearanceFields(const dappMaterial* material, uint32_t* flags, float values[17]);
