// dspng.cpp: 8-bit RGB PNG files through libpng.
#include <png.h>

#include <cstdio>
#include <memory>

#include "tools/drawscript/dsrun.h"

namespace {
// Lets unique_ptr close the file on each return path of DS_WritePNG.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
}  // namespace

bool DS_WritePNG(const char* path, const DS_Image& image, std::string* error) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "wb"));
  if (!f) {
    if (error) *error = std::string("cannot create ") + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Without error handlers of its own, libpng reports a failure by jumping back here, where setjmp
  // then gives a nonzero value. This must come before the writing calls, and it shares one cleanup
  // with a failed creation.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "PNG writing failed";
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows lie without padding, three bytes a pixel: at width 4, row 2 starts at byte 24.
  for (int32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool DS_ReadPNG(const char* path, DS_Image* image, std::string* error) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) {
    if (error) *error = std::string("cannot read ") + path;
    return false;
  }
  // The format must be set between the two read steps: it makes libpng convert to 8-bit RGB, and
  // PNG_IMAGE_SIZE depends on it.
  img.format = PNG_FORMAT_RGB;
  image->width = static_cast<int32_t>(img.width);
  image->height = static_cast<int32_t>(img.height);
  image->rgb.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means rows without padding, the layout DS_WritePNG expects.
  if (!png_image_finish_read(&img, nullptr, image->rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    if (error) *error = std::string("bad PNG ") + path;
    return false;
  }
  return true;
}
