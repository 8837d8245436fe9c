// pmetaimage.cpp: the images of a metafile, PNG pictures carried in base64
// data URIs, decoded with libpng into cairo surfaces.
#include <png.h>

#include <cstring>
#include <vector>

#include "platform/metafile/pmetaprivate.h"

namespace {

// The value of a base64 digit, -1 for anything else.
int Base64Digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 text, skipping white space (XML may wrap long values);
// stops at the padding. False on any other character.
bool DecodeBase64(const char* text, std::vector<uint8_t>* out) {
  uint32_t bits = 0;
  int count = 0;
  for (const char* p = text; *p && *p != '='; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const int d = Base64Digit(c);
    if (d < 0) return false;
    bits = (bits << 6) | uint32_t(d);
    if (++count == 4) {
      out->push_back(uint8_t(bits >> 16));
      out->push_back(uint8_t(bits >> 8));
      out->push_back(uint8_t(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1) return false;
  if (count == 2) out->push_back(uint8_t(bits >> 4));
  if (count == 3) {
    out->push_back(uint8_t(bits >> 10));
    out->push_back(uint8_t(bits >> 2));
  }
  return true;
}

}  // namespace

cairo_surface_t* pmf_DecodeDataImage(const char* uri, int64_t maxPixels, std::string* why) {
  static const char kPrefix[] = "data:image/png;base64,";
  if (!uri || std::strncmp(uri, kPrefix, sizeof kPrefix - 1) != 0) {
    *why = "image not held as a PNG data URI";
    return nullptr;
  }
  std::vector<uint8_t> png;
  if (!DecodeBase64(uri + sizeof kPrefix - 1, &png)) {
    *why = "image data is not base64";
    return nullptr;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    *why = std::string("bad PNG image: ") + image.message;
    return nullptr;
  }
  if (image.width == 0 || image.height == 0 || image.width > 32767 || image.height > 32767 ||
      int64_t(image.width) * image.height > maxPixels) {
    png_image_free(&image);
    *why = "image too large";
    return nullptr;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.width), int(image.height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    png_image_free(&image);
    cairo_surface_destroy(surface);
    *why = "no memory for an image";
    return nullptr;
  }
  cairo_surface_flush(surface);
  // Blue, green, red, alpha bytes: cairo's ARGB32 in memory on a
  // little-endian machine, once premultiplied.
  image.format = PNG_FORMAT_BGRA;
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!png_image_finish_read(&image, nullptr, data, stride, nullptr)) {
    *why = std::string("bad PNG image: ") + image.message;
    png_image_free(&image);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* p = data + size_t(y) * size_t(stride);
    for (uint32_t x = 0; x < image.width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      for (int i = 0; i < 3; ++i) p[i] = uint8_t((p[i] * a + 127) / 255);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}
