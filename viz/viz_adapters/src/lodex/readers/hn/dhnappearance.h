// dhnappearance.h: the appearance records of HNG and HNS files, read.
//
// Both formats store an appearance as a flag word saying which of six
// colour fields follow (1 base colour, 2 ambient, 4 diffuse, 8 emissive,
// 16 specular with shininess, 32 opacity); what is missing takes the
// defaults below. The material and the appearance are found or added in
// the conversion's appearance file, so equal appearances are shared.
#pragma once

#include <cstdint>

struct dvfFile;
struct dappAppearance;

// The fields in file order: base 3, ambient 3, diffuse 3, emissive 3,
// specular 4 (colour and shininess), opacity 1; only those of set flags are
// read. Missing fields: ambient the base colour or white, diffuse 0.85 of
// the base colour or 0.85 grey, emissive black, specular 0.8 grey with
// shininess 32, opacity the material's default.
dappAppearance* dhnAppearanceMake(dvfFile* conversion, uint32_t flags, const float base[3], const float ambient[3],
                                  const float diffuse[3], const float emissive[3], const float specular[4],
                                  float opacity);
