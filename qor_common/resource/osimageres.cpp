// osimageres.cpp: icons and bitmaps of the program's resources, decoded from
// the embedded PNG files on first use and shared until exit.
#include <png.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qor_common/resource/osembedded.h"
#include "qor_common/resource/osresource.h"

namespace {

struct CachedImage {
  OSImage image{};
  std::vector<uint8_t> pixels;
};

// Decoded images by resource name. A name that failed to decode is kept as
// null so that it is not decoded again.
std::map<std::string, std::unique_ptr<CachedImage>>& Cache() {
  static std::map<std::string, std::unique_ptr<CachedImage>> cache;
  return cache;
}

std::unique_ptr<CachedImage> Decode(const RES_EmbeddedFile* file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file->data, file->size)) return nullptr;
  png.format = PNG_FORMAT_BGRA;
  // Resource images are icons and small bitmaps; anything this large is a
  // damaged file rather than a picture we want in memory.
  if (png.width == 0 || png.height == 0 || png.width > 4096 || png.height > 4096) {
    png_image_free(&png);
    return nullptr;
  }
  auto out = std::make_unique<CachedImage>();
  out->pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out->pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  out->image.width = static_cast<int32_t>(png.width);
  out->image.height = static_cast<int32_t>(png.height);
  out->image.pixels = out->pixels.data();
  return out;
}

int LoadNamed(const OSImage** out, const std::string& name) {
  if (!out) return kErrRefused;
  *out = nullptr;
  auto& cache = Cache();
  auto it = cache.find(name);
  if (it == cache.end()) {
    const RES_EmbeddedFile* file = RES_FindEmbedded(name.c_str());
    it = cache.emplace(name, file ? Decode(file) : nullptr).first;
  }
  // A missing resource would issue a trace of the platform layer here; traces
  // are never written, so none is made.
  if (!it->second) return kErrResource;
  *out = &it->second->image;
  return kNoErr;
}

std::string NumberedName(const char* folder, int32_t id) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s/%ld.png", folder, static_cast<long>(id));
  return buffer;
}

}  // namespace

int OS_LoadIconResource(const OSImage** out, int32_t id) {
  if (id <= 10) {
    const char* name = "icons/system_information.png";
    if (id == kIconQuestion) name = "icons/system_question.png";
    else if (id == kIconError) name = "icons/system_error.png";
    else if (id == kIconWarning) name = "icons/system_warning.png";
    return LoadNamed(out, name);
  }
  return LoadNamed(out, NumberedName("icons", id));
}

int OS_LoadSIconResource(const OSImage** out, int32_t id) {
  return LoadNamed(out, NumberedName("icons", id));
}

int OS_LoadPictureResource(const OSImage** out, int32_t id) {
  return LoadNamed(out, NumberedName("bitmaps", id));
}
