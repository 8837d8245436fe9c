// dpmkmaterial.cpp: the mock-up material file of a conversion
// (dpmkwrite.h).
//
// The file's material records are what geometry files name: an appearance
// of the appearance file (its name, its diffuse and environment textures,
// the colours of its material), one record per appearance in list order.
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkrecord.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"

// The texture's name in the file, made the first time it is asked for.
std::string pmkTextureName(pmkWriter* w, const dappTexture* texture) {
  // The index starts at the list size, which means not found yet; the scan replaces it with the
  // texture's position when the pointer is already listed.
  size_t index = w->textureOrder.size();
  for (size_t i = w->textureOrder.size(); i-- > 0;)
    if (w->textureOrder[i] == texture) index = i;
  // A texture seen for the first time takes the next free place, so with material file "car" the
  // first one asked for becomes "car_texture_1" and a repeated request gets that same name.
  if (index == w->textureOrder.size()) w->textureOrder.push_back(const_cast<dappTexture*>(texture));
  return w->materialFile + "_texture_" + std::to_string(index + 1);
}

namespace {

// The payload size of the next texture or material record: stored by the
// sizing pass, found again in the same order by the writing pass.
int32_t* NextRecordSlot(pmkWriter* w) {
  // The returned pointer goes straight into recordSizes, so it holds only until the vector grows
  // again. pmkContainer stores through it after running the body, so a body must not call
  // NextRecordSlot itself.
  if (!w->writing) w->recordSizes.push_back(0);
  return &w->recordSizes[w->recordIndex++];
}

// Compares bit patterns, so only an exact match counts as the default; -0.0 against 0.0 differs
// and the record is written.
bool Differs(const float* value, const float* from, int count) {
  return std::memcmp(value, from, sizeof(float) * size_t(count)) != 0;
}

}  // namespace

// Takes one size slot per texture, in list order. Running before pmkWriteMaterials makes the
// numbers in the names follow the texture list rather than the order in which appearances refer to
// them.
int pmkWriteTextures(pmkWriter* w) {
  int n = 0;
  for (dappTexture* t = w->appearances->firstTexture; t; t = t->next)
    n += pmkContainer(0x10, NextRecordSlot(w), w, [&] {
      int k = pmkWriteTextRecord(pmkTextureName(w, t).c_str(), 0x2008, w);
      if (t->name) k += pmkWriteTextRecord(t->name, 0x11, w);
      // Zero is skipped silently, and other values outside 1 to 8 are skipped with an error. The
      // record is left out in both passes, so the stored size stays right; testing `writing` keeps
      // the message from appearing twice.
      if (t->minify >= 1 && t->minify <= 8)
        k += pmkWriteByteRecord(uint8_t(t->minify), 0x12, w);
      else if (t->minify != 0 && w->writing)
        dpgError(11067, 1, "Unknown minify type (%d)\n", t->minify);
      if (t->magnify >= 1 && t->magnify <= 5)
        k += pmkWriteByteRecord(uint8_t(t->magnify), 0x13, w);
      else if (t->magnify != 0 && w->writing)
        dpgError(11068, 1, "Unknown magnify type (%d)\n", t->magnify);
      if (t->clampU) k += pmkWriteByteRecord(1, 0x15, w);
      if (t->clampV) k += pmkWriteByteRecord(1, 0x16, w);
      if (t->detailMap) k += pmkWriteTypedText(2, t->detailMap, 0x17, w);
      return k;
    });
  return n;
}

int pmkWriteMaterials(pmkWriter* w) {
  static const float kWhite[3] = {1, 1, 1}, kBlack[3] = {0, 0, 0};
  int n = 0;
  for (dappAppearance* a = w->appearances->firstAppearance; a; a = a->next)
    n += pmkContainer(0x20, NextRecordSlot(w), w, [&] {
      // Every child is optional, and the choice depends only on the model, so both passes add up
      // the same children.
      int k = 0;
      if (a->name) k += pmkWriteTextRecord(a->name, 0x2008, w);
      if (a->diffuseTexture) k += pmkWriteTypedText(2, pmkTextureName(w, a->diffuseTexture).c_str(), 0x21, w);
      if (a->environmentTexture)
        k += pmkWriteTypedText(1, pmkTextureName(w, a->environmentTexture).c_str(), 0x22, w);
      const dappMaterial* m = a->material;
      // An appearance without a material still gets its record, holding just the name and texture
      // references.
      if (!m) return k;
      // Ambient and diffuse are left out when white, specular and emissive when black.
      if (Differs(m->ambient, kWhite, 3)) k += pmkWriteFloatRecord(m->ambient, 3, 0x23, w);
      if (Differs(m->diffuse, kWhite, 3)) k += pmkWriteFloatRecord(m->diffuse, 3, 0x24, w);
      // The power travels as the fourth float of the specular record, so a black specular colour
      // drops the power too.
      if (Differs(m->specular, kBlack, 3)) {
        const float s[4] = {m->specular[0], m->specular[1], m->specular[2], m->power};
        k += pmkWriteFloatRecord(s, 4, 0x25, w);
      }
      if (Differs(m->emissive, kBlack, 3)) k += pmkWriteFloatRecord(m->emissive, 3, 0x26, w);
      // Opacity is one number in the model but three equal floats in the file: 0.5 is written as
      // 0.5, 0.5, 0.5. Full opacity leaves the record out.
      if (m->opacity != 1.0f) {
        const float o[3] = {m->opacity, m->opacity, m->opacity};
        k += pmkWriteFloatRecord(o, 3, 0x27, w);
      }
      return k;
    });
  return n;
}

bool pmkMaterialBytes(dvfFile* conversion, dappFile* appearances, std::string* out, bool text) {
  // Without an appearance file the result is false and `out` stays untouched.
  if (!appearances) return false;
  pmkWriter w{};
  w.conversion = conversion;
  w.appearances = appearances;
  w.materialFile = pmkMaterialFileName(conversion);
  w.out = out;
  // The text form needs no sizes, so it runs once and bypasses the two passes.
  if (text) {
    pmkMaterialTextForm(&w);
    return true;
  }
  pmkWriteBinaryFile(&w, [&] {
    // This body runs twice. Rewinding the index lets the writing pass read back the sizes from the
    // first slot on, and clearing the order restarts the texture numbers, so names have the same
    // length in both passes.
    w.recordIndex = 0;
    w.textureOrder.clear();
    pmkWriteHeader(&w, true);
    pmkWriteTextures(&w);
    pmkWriteMaterials(&w);
  });
  return true;
}

// Builds the whole file in memory before saving it, and returns 0 on success or -1 when there is
// no appearance file or the save fails.
int pmkMaterialWrite(dvfFile* conversion, dappFile* appearances) {
  const bool text = (conversion->outputFlags & kDvfOutputAsciiOl) != 0;
  std::string bytes;
  if (!pmkMaterialBytes(conversion, appearances, &bytes, text)) return -1;
  const std::string name = pmkMaterialFileName(conversion);
  char* path = dpgFileNameBuild(conversion->outputFolder, conversion->typeFolders ? "material" : nullptr,
                                conversion->outputSubfolder, name.c_str(), text ? "vmf" : "bmf");
  dpgMonitorPrint(dvfMonitorIndex, 0x200, "Writing Appearance file for [%s] to bmf file [%s]\n", name.c_str(), path);
  const int saved = dvfOutputSave(conversion, path, bytes.data(), bytes.size());
  if (saved != 0) dpgError(text ? 11072 : 11069, 1, "Failed to open output file [%s]\n", path);
  // The path is still needed by the error message above, so it is released only here, on success
  // and failure alike.
  free(path);
  return saved == 0 ? 0 : -1;
}
