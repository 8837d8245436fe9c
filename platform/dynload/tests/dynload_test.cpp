// The libraries loaded on first use: not mapped before a first call, mapped
// after it, the call's arguments (integer and floating-point registers)
// passed through the resolving stub, and every listed function found.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/dynload/pdynload.h"

namespace {

bool Mapped(const char* file) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream s;
  s << maps.rdbuf();
  return s.str().find(file) != std::string::npos;
}

// Runs body in a child process (so that nothing this program did before is
// loaded in it) and returns its exit code: 0 when every check held.
template <class Body>
int InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

TEST(DynLoad, LoadedOnFirstCallWithArgumentsPassedThrough) {
  EXPECT_EQ(InChild([] {
              if (PDL_IsLoaded(PDL_CAIRO) || Mapped("libcairo.so")) return 1;
              if (PDL_IsLoaded(PDL_GL) || Mapped("libGL.so") || Mapped("libX11.so")) return 2;
              if (PDL_IsLoaded(PDL_CURL) || Mapped("libcurl.so") || Mapped("libgnutls.so")) return 6;
              cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
              if (!PDL_IsLoaded(PDL_CAIRO) || !Mapped("libcairo.so")) return 3;
              cairo_t* cr = cairo_create(s);
              cairo_set_line_width(cr, 2.5);  // a double through the resolving stub
              double width = cairo_get_line_width(cr);
              cairo_destroy(cr);
              cairo_surface_destroy(s);
              if (width != 2.5) return 4;
              if (PDL_IsLoaded(PDL_GL)) return 5;  // only the library called
              return 0;
            }),
            0);
}

TEST(DynLoad, EveryListedFunctionIsFound) {
  EXPECT_EQ(InChild([] { return PDL_ResolveAll(); }), 0);
  EXPECT_EQ(PDL_ResolveAll(), 0);
  for (PDL_Library l : {PDL_GL, PDL_GLU, PDL_EGL, PDL_CAIRO, PDL_CURL}) EXPECT_TRUE(PDL_IsLoaded(l));
}
