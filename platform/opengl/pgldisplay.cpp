// pgldisplay.cpp: the EGL display, pixel formats, device-context records and
// the binding's multisample extension.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/opengl/pglinternal.h"

namespace {

// State shared by all functions below, filled once by Initialise. A format number is a position in
// formats plus one, so that list must not be reordered or shortened once numbers have been given
// out.
struct DisplayState {
  // Set at the first attempt, whether or not it succeeds, so a failed start is not repeated on
  // each call.
  bool tried = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
  std::vector<PGL_Format> formats;
  std::vector<PGL_DCInfo> dcs;
  std::string extensions;        // the binding's own string
  bool overrideOn = false;
  std::string overrideText;
};

// A function-local static is built at first use, so this works even when called while other
// globals are being initialised.
DisplayState& State() {
  static DisplayState state;
  return state;
}

// A failed query counts as 0, which CollectFormats reads as a missing capability or no bits.
EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  if (!eglGetConfigAttrib(display, config, attribute, &value)) return 0;
  return value;
}

// Collects the configs that render desktop OpenGL with 8-bit (or 5-6-5)
// fixed-point colour; each gives a window format and a bitmap format.
void CollectFormats(DisplayState& st) {
  EGLint count = 0;
  // The first call only asks for the number of configs; the second, below, fills the list.
  if (!eglGetConfigs(st.display, nullptr, 0, &count) || count <= 0) return;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglGetConfigs(st.display, configs.data(), count, &count);
  const char* ext = eglQueryString(st.display, EGL_EXTENSIONS);
  // The component type attribute exists only with this extension, so it is queried only when the
  // extension is present.
  const bool hasFloat = ext && std::strstr(ext, "EGL_EXT_pixel_format_float");
  for (EGLint i = 0; i < count; ++i) {
    EGLConfig c = configs[static_cast<size_t>(i)];
    if (!(ConfigValue(st.display, c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT)) continue;
    if (ConfigValue(st.display, c, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER) continue;
    if (hasFloat && ConfigValue(st.display, c, EGL_COLOR_COMPONENT_TYPE_EXT) ==
                        EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT)
      continue;
    const EGLint red = ConfigValue(st.display, c, EGL_RED_SIZE);
    const EGLint green = ConfigValue(st.display, c, EGL_GREEN_SIZE);
    const EGLint blue = ConfigValue(st.display, c, EGL_BLUE_SIZE);
    const EGLint alpha = ConfigValue(st.display, c, EGL_ALPHA_SIZE);
    const bool eight = red == 8 && green == 8 && blue == 8 && (alpha == 0 || alpha == 8);
    const bool fiveSix = red == 5 && green == 6 && blue == 5 && alpha == 0;
    if (!eight && !fiveSix) continue;
    PGL_PixelFormatDescriptor d{};
    d.size = 40;
    d.version = 1;
    d.pixelType = PGL_PFD_TYPE_RGBA;
    // Alpha is counted in: 8-8-8 with 8 alpha bits gives 32, without alpha 24, and 5-6-5 gives 16.
    d.colorBits = static_cast<uint8_t>(red + green + blue + alpha);
    d.alphaBits = static_cast<uint8_t>(alpha);
    d.depthBits = static_cast<uint8_t>(ConfigValue(st.display, c, EGL_DEPTH_SIZE));
    d.stencilBits = static_cast<uint8_t>(ConfigValue(st.display, c, EGL_STENCIL_SIZE));
    d.layerType = PGL_PFD_MAIN_PLANE;
    d.samples = static_cast<uint8_t>(ConfigValue(st.display, c, EGL_SAMPLES));
    d.flags = PGL_PFD_DRAW_TO_WINDOW | PGL_PFD_SUPPORT_OPENGL | PGL_PFD_DOUBLEBUFFER;
    st.formats.push_back({c, d});
    // Multisampled configs get no bitmap format, so a picture settled into a bitmap never needs
    // resolving. The same config is listed twice otherwise, differing only in flags.
    if (d.samples == 0) {
      d.flags = PGL_PFD_DRAW_TO_BITMAP | PGL_PFD_SUPPORT_OPENGL;
      st.formats.push_back({c, d});
    }
  }
  bool multisample = false;
  for (const PGL_Format& f : st.formats) multisample |= f.desc.samples > 0;
  st.extensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
  // Multisampling is announced only if at least one collected format has samples.
  if (multisample) st.extensions += " WGL_ARB_multisample";
}

// Leaves display unset unless each EGL step succeeds, and error then names the step that failed. A
// display without usable formats is kept but also sets error, and PGL_Initialise reports false for
// it.
void Initialise(DisplayState& st) {
  st.tried = true;
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // Surfaceless rendering is required because contexts are made current without any EGL surface
  // and draw into framebuffer objects.
  if (!getPlatformDisplay || !clientExt ||
      !std::strstr(clientExt, "EGL_MESA_platform_surfaceless")) {
    st.error = "EGL has no surfaceless platform (Mesa's EGL is needed)";
    return;
  }
  EGLDisplay display =
      getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    st.error = "eglInitialize failed on the surfaceless platform";
    return;
  }
  const char* ext = eglQueryString(display, EGL_EXTENSIONS);
  if (!ext || !std::strstr(ext, "EGL_KHR_surfaceless_context")) {
    st.error = "EGL lacks EGL_KHR_surfaceless_context";
    eglTerminate(display);
    return;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    st.error = "EGL cannot bind desktop OpenGL";
    eglTerminate(display);
    return;
  }
  st.display = display;
  CollectFormats(st);
  if (st.formats.empty()) st.error = "EGL offers no desktop OpenGL configuration";
}

// The three kinds must agree exactly, not just be included. As each format is either for windows
// or for bitmaps, a request with both bits matches none.
bool FlagsMatch(uint32_t wanted, uint32_t offered) {
  const uint32_t kinds = PGL_PFD_DRAW_TO_WINDOW | PGL_PFD_DRAW_TO_BITMAP | PGL_PFD_DOUBLEBUFFER;
  return (wanted & kinds) == (offered & kinds);
}

}  // namespace

// Starts EGL on first use, so any function that goes through here or pgl_Formats needs no earlier
// call to PGL_Initialise.
EGLDisplay pgl_Display() {
  DisplayState& st = State();
  if (!st.tried) Initialise(st);
  return st.display;
}

const std::vector<PGL_Format>& pgl_Formats() {
  pgl_Display();
  return State().formats;
}

// The pointer leads into a vector, so it holds only until another device context is added or one
// is dropped; do not keep it. A new record has format 0 and no pixels.
PGL_DCInfo* pgl_FindDC(PG_DC* dc, bool create) {
  if (!dc) return nullptr;
  auto& dcs = State().dcs;
  for (PGL_DCInfo& info : dcs)
    if (info.dc == dc) return &info;
  if (!create) return nullptr;
  dcs.push_back(PGL_DCInfo{dc, 0, PGL_Pixels{}});
  return &dcs.back();
}

void pgl_DropDC(PG_DC* dc) {
  auto& dcs = State().dcs;
  dcs.erase(std::remove_if(dcs.begin(), dcs.end(),
                           [dc](const PGL_DCInfo& info) { return info.dc == dc; }),
            dcs.end());
}

bool PGL_Initialise() { return pgl_Display() != EGL_NO_DISPLAY && !pgl_Formats().empty(); }

const char* PGL_InitError() {
  pgl_Display();
  return State().error.c_str();
}

int PGL_ChoosePixelFormat(PG_DC* dc, const PGL_PixelFormatDescriptor* request) {
  if (!dc || !request) return 0;
  const auto& formats = pgl_Formats();
  // Colour-index requests get RGBA: desktop OpenGL has no colour-index mode.
  const bool rgba = request->pixelType == PGL_PFD_TYPE_RGBA;
  // An RGBA request for 0 colour bits is treated as 1, so the smallest colour depth wins; a
  // colour-index request aims for 32.
  const int wantColor = rgba ? std::max<int>(request->colorBits, 1) : 32;
  int best = 0;
  long bestScore = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    const PGL_PixelFormatDescriptor& d = formats[i].desc;
    // Multisampled formats are never chosen here; a caller gets them through
    // PGL_ChoosePixelFormatARB.
    if (d.samples != 0 || !FlagsMatch(request->flags, d.flags)) continue;
    // Closest colour depth first (too few bits cost most), then the fewest
    // depth and stencil bits that meet the request.
    long score = 0;
    const int colorGap = d.colorBits - wantColor;
    // Asking for 24 colour, 16 depth and 0 stencil bits, a 32/24/8 format scores 8000 + 80 + 80 =
    // 8160, while a 16-bit colour format scores at least 800000 for its 8 missing bits.
    score += colorGap < 0 ? 100000L * -colorGap : 1000L * colorGap;
    const int depthGap = d.depthBits - request->depthBits;
    score += depthGap < 0 ? 100000L * -depthGap : 10L * depthGap;
    const int stencilGap = d.stencilBits - request->stencilBits;
    score += stencilGap < 0 ? 100000L * -stencilGap : 10L * stencilGap;
    // The strict comparison keeps the earlier format on a tie. A result of 0 means that no format
    // had the right flags; too few bits only raise the score.
    if (!best || score < bestScore) {
      best = static_cast<int>(i) + 1;
      bestScore = score;
    }
  }
  return best;
}

int PGL_DescribePixelFormat(PG_DC* dc, int format, PGL_PixelFormatDescriptor* out) {
  (void)dc;
  const auto& formats = pgl_Formats();
  if (format < 1 || format > static_cast<int>(formats.size())) return 0;
  if (out) *out = formats[static_cast<size_t>(format) - 1].desc;
  // The return value is the number of formats, not the one described, so a caller can pass format
  // 1 and a null out to learn how far to count.
  return static_cast<int>(formats.size());
}

bool PGL_SetPixelFormat(PG_DC* dc, int format) {
  if (!dc || format < 1 || format > static_cast<int>(pgl_Formats().size())) return false;
  PGL_DCInfo* info = pgl_FindDC(dc, true);
  // A device context keeps its first format for as long as its record lives; setting the same one
  // again succeeds. PGL_ForgetDC drops the record and with it this limit.
  if (info->format != 0 && info->format != format) return false;
  info->format = format;
  return true;
}

int PGL_GetPixelFormat(PG_DC* dc) {
  PGL_DCInfo* info = pgl_FindDC(dc, false);
  return info ? info->format : 0;
}

bool PGL_SetDCPixels(PG_DC* dc, const PGL_Pixels* pixels) {
  if (!dc || !pixels || pixels->width <= 0 || pixels->height <= 0) return false;
  const int bpp = pixels->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // Null bits are accepted: the device context then has a size to build a framebuffer for, but
  // CopyToPixels stores nothing.
  if (pixels->bits) {
    // Rounds up to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes, at 24 bits 30. A
    // negative rowBytes fails the test as well.
    const int64_t need = (static_cast<int64_t>(pixels->width) * bpp + 7) / 8;
    if (pixels->rowBytes < need) return false;
    // Indexed pixels need a colour table, since pgl_StorePixels picks the nearest entry for them.
    if ((bpp == 1 || bpp == 8) && (!pixels->colors || pixels->colorCount <= 0)) return false;
  }
  // Copies the description, not the memory: bits and colors stay the caller's and must remain
  // valid while pictures can still be stored there.
  pgl_FindDC(dc, true)->pixels = *pixels;
  return true;
}

const char* PGL_GetExtensionsStringARB(PG_DC* dc) {
  (void)dc;
  DisplayState& st = State();
  // Tested before the display, so an override answers even when EGL could not start. It changes
  // only this string, not what PGL_ChoosePixelFormatARB accepts.
  if (st.overrideOn) return st.overrideText.c_str();
  if (pgl_Display() == EGL_NO_DISPLAY) return nullptr;
  return st.extensions.c_str();
}

void PGL_OverrideExtensionsString(const char* extensions) {
  DisplayState& st = State();
  st.overrideOn = extensions != nullptr;
  st.overrideText = extensions ? extensions : "";
}

bool PGL_ChoosePixelFormatARB(PG_DC* dc, const int* intAttributes, const float* floatAttributes,
                              unsigned maxFormats, int* formats, unsigned* formatCount) {
  (void)dc;
  (void)floatAttributes;  // no float attribute is understood or needed
  if (!formats || !formatCount) return false;
  *formatCount = 0;
  struct Want {
    // Here -1 means not asked for, while 0 and 1 are compared with the format's own yes or no. The
    // bit counts below are minimums, so 0 asks for nothing.
    int window = -1, bitmap = -1, doubleBuffer = -1, rgba = -1, acceleration = -1;
    int color = 0, alpha = 0, depth = 0, stencil = 0, sampleBuffers = -1, samples = 0;
  } want;
  // The list holds pairs of attribute and value and ends at attribute 0; a null list sets no
  // conditions. An attribute not listed here fails the call, whereas a condition that cannot be
  // met succeeds with a count of 0.
  for (const int* a = intAttributes; a && a[0] != 0; a += 2) {
    const int v = a[1];
    switch (a[0]) {
      case PGL_DRAW_TO_WINDOW_ARB: want.window = v != 0; break;
      case PGL_DRAW_TO_BITMAP_ARB: want.bitmap = v != 0; break;
      case PGL_SUPPORT_OPENGL_ARB: if (!v) return true; break;  // nothing matches
      case PGL_DOUBLE_BUFFER_ARB: want.doubleBuffer = v != 0; break;
      case PGL_PIXEL_TYPE_ARB: want.rgba = v == PGL_TYPE_RGBA_ARB; break;
      case PGL_ACCELERATION_ARB: want.acceleration = v; break;
      case PGL_COLOR_BITS_ARB: want.color = v; break;
      case PGL_ALPHA_BITS_ARB: want.alpha = v; break;
      case PGL_DEPTH_BITS_ARB: want.depth = v; break;
      case PGL_STENCIL_BITS_ARB: want.stencil = v; break;
      case PGL_SAMPLE_BUFFERS_ARB: want.sampleBuffers = v != 0; break;
      case PGL_SAMPLES_ARB: want.samples = v; break;
      default: return false;
    }
  }
  if (want.rgba == 0) return true;  // colour-index formats do not exist here
  // Mesa's drivers are all we have; they count as the full implementation.
  if (want.acceleration != -1 && want.acceleration != PGL_FULL_ACCELERATION_ARB) return true;
  const auto& all = pgl_Formats();
  std::vector<std::pair<long, int>> found;
  for (size_t i = 0; i < all.size(); ++i) {
    const PGL_PixelFormatDescriptor& d = all[i].desc;
    if (want.window != -1 && want.window != ((d.flags & PGL_PFD_DRAW_TO_WINDOW) != 0)) continue;
    if (want.bitmap != -1 && want.bitmap != ((d.flags & PGL_PFD_DRAW_TO_BITMAP) != 0)) continue;
    if (want.doubleBuffer != -1 && want.doubleBuffer != ((d.flags & PGL_PFD_DOUBLEBUFFER) != 0))
      continue;
    if (want.sampleBuffers != -1 && want.sampleBuffers != (d.samples > 0)) continue;
    if (d.colorBits < want.color || d.alphaBits < want.alpha || d.depthBits < want.depth ||
        d.stencilBits < want.stencil || d.samples < want.samples)
      continue;
    // Formats that exceed the request least come first. Asked for 4 samples and 24 colour bits,
    // one with 8 and 32 has a surplus of 4000 + 800 before depth and stencil, so extra samples
    // weigh most.
    const long surplus = 1000L * (d.samples - want.samples) + 100L * (d.colorBits - want.color) +
                         (d.depthBits - want.depth) + (d.stencilBits - want.stencil);
    found.emplace_back(surplus, static_cast<int>(i) + 1);
  }
  // A stable sort keeps equal formats in table order, so the result does not vary between calls.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& f : found) {
    // The count returned is the number written, not the number that matched, so it never exceeds
    // maxFormats.
    if (*formatCount >= maxFormats) break;
    formats[(*formatCount)++] = f.second;
  }
  return true;
}

namespace {

// The table entry nearest to a colour (the first of equals), remembered per
// colour: a frame has few distinct colours next to its pixel count, and a
// search of the whole table for every pixel made settling a gradient into
// an indexed bitmap cost seconds.
class NearestEntry {
 public:
  explicit NearestEntry(const PGL_Pixels* dst) : dst_(dst) { slots_.fill(kEmpty); }
  int Find(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t key = uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16;
    // The multiplication wraps at 32 bits and its top 12 bits select one of the 4096 slots. Two
    // colours may share a slot; the later one simply replaces the earlier, which costs a new
    // search but never gives a wrong index.
    uint64_t& slot = slots_[(key * 2654435761u) >> 20];
    if (slot != kEmpty && static_cast<uint32_t>(slot) == key) return static_cast<int>(slot >> 32);
    const int index = Search(b, g, r);
    // The table index goes in the upper half and the colour in the lower. A colour has only 24
    // bits, so a filled slot can never look like kEmpty.
    slot = uint64_t{static_cast<uint32_t>(index)} << 32 | key;
    return index;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  // Compares squared distances over blue, green and red. At most 256 entries are looked at, so the
  // index fits an 8-bit pixel, and the strict comparison keeps the first of equal entries.
  int Search(uint8_t b, uint8_t g, uint8_t r) const {
    int bestIndex = 0;
    long bestDistance = -1;
    for (int32_t i = 0; i < dst_->colorCount && i < 256; ++i) {
      const long db = dst_->colors[i][0] - b;
      const long dg = dst_->colors[i][1] - g;
      const long dr = dst_->colors[i][2] - r;
      const long distance = db * db + dg * dg + dr * dr;
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        bestIndex = static_cast<int>(i);
      }
    }
    return bestIndex;
  }
  // Remembered results are valid only for this colour table as it is now, so pgl_StorePixels makes
  // a new object for each picture.
  const PGL_Pixels* dst_;
  std::array<uint64_t, 4096> slots_;
};

}  // namespace

void pgl_StorePixels(const uint8_t* bgra, int32_t width, int32_t height, const PGL_Pixels* dst) {
  if (!dst || !dst->bits) return;
  // When the sizes differ only the common part is written, aligned at the top left; the rest of
  // the destination keeps its contents.
  const int32_t w = std::min(width, dst->width);
  const int32_t h = std::min(height, dst->height);
  NearestEntry nearest(dst);
  for (int32_t row = 0; row < h; ++row) {
    // Source rows run bottom-up (OpenGL), destination rows top-down.
    const uint8_t* s = bgra + static_cast<size_t>(height - 1 - row) * width * 4;
    uint8_t* d = dst->bits + static_cast<size_t>(row) * dst->rowBytes;
    switch (dst->bitsPerPixel) {
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          d[x * 4] = s[x * 4];
          d[x * 4 + 1] = s[x * 4 + 1];
          d[x * 4 + 2] = s[x * 4 + 2];
          d[x * 4 + 3] = 0;
        }
        break;
      case 24:
        for (int32_t x = 0; x < w; ++x) {
          d[x * 3] = s[x * 4];
          d[x * 3 + 1] = s[x * 4 + 1];
          d[x * 3 + 2] = s[x * 4 + 2];
        }
        break;
      case 16:
        for (int32_t x = 0; x < w; ++x) {
          // Packs 5 bits each of red, green and blue with the top bit clear, low byte first. White
          // becomes 31, 31, 31, or 0x7FFF, stored as FF 7F.
          const uint16_t v = static_cast<uint16_t>(((s[x * 4 + 2] >> 3) << 10) |
                                                   ((s[x * 4 + 1] >> 3) << 5) | (s[x * 4] >> 3));
          d[x * 2] = static_cast<uint8_t>(v & 0xFF);
          d[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
      default: {  // 8 and 1 bits: the nearest table entry
        for (int32_t x = 0; x < w; ++x) {
          const int bestIndex = nearest.Find(s[x * 4], s[x * 4 + 1], s[x * 4 + 2]);
          if (dst->bitsPerPixel == 8) {
            d[x] = static_cast<uint8_t>(bestIndex);
          } else {
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1 under mask 0x20. The
            // other bits of the byte are kept, so pixels past the copied width are not disturbed.
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            d[x >> 3] = bestIndex & 1 ? (d[x >> 3] | bit) : (d[x >> 3] & ~bit);
          }
        }
        break;
      }
    }
  }
}
