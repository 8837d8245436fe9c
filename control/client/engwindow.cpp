// engwindow.cpp: the control's window pixels and the engine's windows inside
// them (engwindow.h).
#include "control/client/engwindow.h"

#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "control/client/engchannel.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwshared.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/memory/ossharedmem.h"

namespace {
// A request for pixels is answered at once; this only ends a hung engine.
constexpr int32_t kSurfaceWaitMs = 30000;
}  // namespace

// The new surface replaces nothing until the engine accepts it: on any failure it is disposed
// here, and `old` and the client rectangle stay as they were. After a non-null return `old` is
// gone, so the caller must use only the result.
PG_Surface* EngHandOverWindowSurface(EngConnection* conn, PG_Surface* old, int32_t width,
                                     int32_t height) {
  if (!conn || !conn->client) return nullptr;
  int fd = -1;
  PG_Surface* s = PW_NewSharedSurface(width, height, &fd);
  if (!s) return nullptr;
  uint8_t rec[kPWWindowSurfaceRecord];
  ENG_PutU32(rec, conn->controlWindow);
  ENG_PutU32(rec + 4, static_cast<uint32_t>(width));
  ENG_PutU32(rec + 8, static_cast<uint32_t>(height));
  ENG_PutU32(rec + 12, static_cast<uint32_t>(s->rowBytes));
  // A window without its pixels would stay blank: a busy answer (another
  // control's import) is waited out like the host's other calls.
  int32_t result = -1;
  int status = 0;
  EngBusyRetry retry(conn->busyWaitMs);
  // Each try sends the same descriptor, so it may be closed only after the loop.
  do {
    status = PCH_SendRequestWithFd(conn->client, kPWKindWindowSurface, rec, sizeof(rec), fd,
                                   &result, kSurfaceWaitMs);
  } while (status == 0 && result == kChannelBusyResult && retry.Wait());
  close(fd);
  if (status != 0 || result != 0) {
    PW_DisposeSharedSurface(s);
    return nullptr;
  }
  if (old) PW_DisposeSharedSurface(old);
  // Rect runs top, left, bottom, right: 800 by 600 gives {0, 0, 600, 800}.
  conn->clientRect = Rect{0, 0, height, width};
  return s;
}

// A busy or failed answer leaves `places` empty, so it also empties conn->engineWindows.
int EngCompositeEngineWindows(EngConnection* conn, PG_Surface* surface) {
  std::vector<Rect> places;
  const int done = EngCompositeEngineWindowsRows(conn, surface, 0, &places);
  if (conn) conn->engineWindows = std::move(places);
  return done;
}

// The engine gets one end of a socket pair and answers with the number of entries it wrote there;
// the other end is then read to composite them.
int EngCompositeEngineWindowsRows(EngConnection* conn, PG_Surface* surface, int32_t originY,
                                  std::vector<Rect>* places) {
  if (places) places->clear();
  if (!conn || !conn->client || !surface) return -1;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  uint8_t rec[kPWChildSurfacesRecord];
  ENG_PutU32(rec, conn->controlWindow);
  int32_t count = -1;
  const int status = PCH_SendRequestWithFd(conn->client, kPWKindChildSurfaces, rec, sizeof(rec),
                                           sv[0], &count, kSurfaceWaitMs);
  // While this copy stayed open, a read past the last entry could wait instead of seeing the end.
  close(sv[0]);
  // The engine wrote every entry before it answered.
  const int done =
      status == 0 && count > 0 ? PW_CompositeChildSurfaces(surface, sv[1], count, places, originY) : 0;
  close(sv[1]);
  // Tested on its own because the return below could not tell busy from other answers.
  if (status == 0 && count == kChannelBusyResult) return kEngCompositeBusy;
  return status == 0 && count >= 0 ? done : -1;
}

// Only a busy answer loops; when the wait is used up, the caller still gets kEngCompositeBusy.
int EngCompositeEngineWindowsWaiting(EngConnection* conn, PG_Surface* surface) {
  EngBusyRetry retry(conn ? conn->busyWaitMs : 0);
  int done;
  while ((done = EngCompositeEngineWindows(conn, surface)) == kEngCompositeBusy && retry.Wait()) {
  }
  return done;
}

bool EngWriteSurfacePng(const PG_Surface* s, const char* path) {
  if (!s || s->bitsPerPixel != 32) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before setjmp, so that a jump out of libpng does not skip its destructor.
  std::vector<uint8_t> row(static_cast<size_t>(s->width) * 3);
  bool ok = png && info;
  // With no error handlers given, a libpng error jumps back here with a non-zero value and takes
  // the else branch.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, s->width, s->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < s->height; ++y) {
      const uint8_t* in = s->bits + static_cast<size_t>(y) * s->rowBytes;
      for (int32_t x = 0; x < s->width; ++x) {
        // Pixels lie in memory as blue, green, red and a fourth byte that is dropped: 10 20 30 FF
        // becomes 30 20 10.
        row[x * 3] = in[x * 4 + 2];
        row[x * 3 + 1] = in[x * 4 + 1];
        row[x * 3 + 2] = in[x * 4];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing flushes buffered data, so a full disk may show only here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(path);
  return ok;
}
