// dappfile.h: appearances, and the appearance file of a conversion that
// keeps them unique.
//
// Every conversion owns one dappFile holding the materials, textures, line
// styles and named appearances of everything read into it. Readers offer
// new records to the file, which hands back an equal record it already
// holds instead of keeping a duplicate; geometry (groups, faces, curve
// lists, datums) then refers to appearances by pointer, so two groups drawn
// alike share one appearance. The 3D import hands each material's diffuse
// colour and opacity to the engine.
//
// Equality is by what is seen, not by bits: a colour component counts by its
// byte value, trunc(component x 255 + 0.5) modulo 256, so colours that a
// display cannot tell apart are one colour. Equality functions return 0 for
// equal and 1 otherwise, as the rest of the library's comparisons do; a
// record is equal to itself and a record missing on one side only is not.
//
// A record offered to a file and not kept (an equal one was returned) stays
// its caller's to free. Allocation failures are fatal (dpgMalloc).
#pragma once

#include <cstdint>

struct dappFile;

struct dappMaterial {
  dappMaterial* next;
  dappFile* file;
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float power;
  float emissive[3];
  float opacity;
};

struct dappTexture {
  dappTexture* next;
  dappFile* file;
  char* name;       // the image map (owned)
  char* detailMap;  // owned
  float matrix[16]; // identity when made
  int32_t minify;
  int32_t magnify;
  uint8_t clampU;
  uint8_t clampV;
};

struct dappLineStyle {
  dappLineStyle* next;
  dappFile* file;
  char* name;  // owned; the plotter output's line type
  float value[2];
  uint8_t byte[2];
};

struct dappAppearance {
  dappAppearance* next;
  dappFile* file;
  char* name;  // owned
  dappMaterial* material;
  float value;  // kept, compared and copied; nothing here gives it meaning
  uint8_t byte;
  dappLineStyle* lineStyle;
  dappTexture* diffuseTexture;
  uint8_t diffuseModulate;  // 1 when made
  dappTexture* opacityTexture;
  dappTexture* environmentTexture;
  dappTexture* bumpTexture;
  dappAppearance* partner;  // the linked copy (dappFileCopy with link), both ways
};

struct dappFile {
  dappMaterial *firstMaterial, *lastMaterial;
  dappLineStyle *firstLineStyle, *lastLineStyle;
  dappTexture *firstTexture, *lastTexture;
  dappAppearance *firstAppearance, *lastAppearance;
};

// The byte value of a colour component.
uint8_t dappColorByte(float component);

// ---- files -----------------------------------------------------------------

dappFile* dappFileCreate();
// Frees every appearance, line style, texture and material, then the file.
void dappFileFree(dappFile* file);
// A new file with copies of every record; each copied appearance points at
// the copies equal to the records it pointed at. With `link` set, each
// source appearance and its copy point at each other (partner).
dappFile* dappFileCopy(dappFile* file, bool link);

// ---- materials ---------------------------------------------------------------

// The default material: ambient and diffuse white, specular and emissive
// black, power 0, opacity 1.
dappMaterial* dappMaterialCreate();
// ambient = colour, diffuse = 0.85 x colour, specular 0.8 grey, power 32.
dappMaterial* dappMaterialFromColor(const float colour[3]);
// A new record, in no file, with the colours, power and opacity of
// `material`: what a reader or a merge adds to another appearance file.
dappMaterial* dappMaterialCopy(const dappMaterial* material);
int dappColorEqual(const float a[3], const float b[3]);
int dappMaterialEqual(const dappMaterial* a, const dappMaterial* b);
// The file's first material equal to the given one, else the given one
// appended. Likewise for line styles and textures.
dappMaterial* dappFileAddMaterial(dappFile* file, dappMaterial* material);
dappLineStyle* dappFileAddLineStyle(dappFile* file, dappLineStyle* style);
dappTexture* dappFileAddTexture(dappFile* file, dappTexture* texture);
// Takes the record out of its file and clears every appearance's
// reference to it (for a texture: all four slots).
void dappMaterialUnlink(dappMaterial* material);
void dappTextureUnlink(dappTexture* texture);
void dappLineStyleUnlink(dappLineStyle* style);
// Unlink, free the texts and the record. Null is ignored.
void dappMaterialFree(dappMaterial* material);
void dappTextureFree(dappTexture* texture);
void dappLineStyleFree(dappLineStyle* style);
dappMaterial* dappFileGetCreateMaterialFromColor(dappFile* file, const float colour[3]);

// ---- textures and line styles --------------------------------------------------

dappTexture* dappTextureCreate();
dappTexture* dappTextureCopy(const dappTexture* texture);
// Overwrites `target`'s contents with a copy of `source`'s, keeping its
// list links and owner.
void dappTextureAssign(dappTexture* target, const dappTexture* source);
int dappTextureEqual(const dappTexture* a, const dappTexture* b);
dappLineStyle* dappLineStyleCreate();
dappLineStyle* dappLineStyleCopy(const dappLineStyle* style);
int dappLineStyleEqual(const dappLineStyle* a, const dappLineStyle* b);

// ---- appearances ---------------------------------------------------------------

// A zeroed appearance with diffuse modulate 1.
dappAppearance* dappAppearanceCreate();
// Unlinks it from its file and frees it with its name. Null is ignored.
void dappAppearanceFree(dappAppearance* appearance);
// Overwrites contents (the name duplicated), keeping list links and owner.
void dappAppearanceAssign(dappAppearance* target, const dappAppearance* source);
int dappAppearanceEqual(const dappAppearance* a, const dappAppearance* b);
// A new appearance of the same name whose material, line style and textures
// are the target file's records equal to the source's (none when the file
// has none equal). Not added to the file.
dappAppearance* dappAppearanceCopyToFile(const dappAppearance* appearance, dappFile* file);
// The first appearance named exactly `name`, or none.
dappAppearance* dappFileFindAppearance(dappFile* file, const char* name);
// Adds a named appearance. When the file holds another, unequal appearance
// of that name, the new one is renamed "<name>_<i>" with the first i of
// 0..999 no appearance has; when all are taken a warning is printed and
// the appearance named "<name>_999" is returned without adding the new one.
// An equal appearance of the same name does not prevent the append (lookups
// by name find the earlier one). Without a name: error 4000 and none.
dappAppearance* dappFileAddAppearance(dappFile* file, dappAppearance* appearance);
// The appearance named "C" + the colour's three byte values in lower-case
// hexadecimal ("Cff0000" for red), made with a material from the colour
// when the file has none of that name.
dappAppearance* dappFileGetCreateAppearanceFromColor(dappFile* file, const float colour[3]);
// Replaces the appearance's name by a digest of its characteristics, for
// writers that need a name, and returns it: "A"/"D" + ambient/diffuse
// unless white, "S" + specular and power, "E" + emissive, "O" + opacity,
// "T" + texture name and clamps, "L" + line style; "DEFAULT" when empty.
// The appearance must have a material.
const char* dappAppearanceMakeName(dappAppearance* appearance);
