// qvrendertest.h: what the picture tests of qv-render share: drawing a
// file's page with qv-render at a width, and a changed copy of a file (the
// proof that a small change of the drawing fails its comparison).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/tsgolden.h"

namespace qvrendertest {

// qv-render's picture of the file's page (--page) at the width, read as
// RGB; without page, of the drawing's extent with one pixel of paper
// around it. The drawing runs in software OpenGL without a display; with
// openGL its 2D goes through OpenGL too (--opengl).
inline ::testing::AssertionResult QVT_RenderPage(const std::string& file, const std::string& png, int width,
                                                 TS_Image* image, bool page = true, bool openGL = false) {
  const std::string command = "LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless " +
                              std::string(QV_RENDER_EXE) + " " + file + " " + png +
                              (page ? " --page" : "") + (openGL ? " --opengl" : "") + " --width " +
                              std::to_string(width) + " 2>&1";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return ::testing::AssertionFailure() << "qv-render failed on " << file;
  if (!TS_ReadPng(png, 3, image)) return ::testing::AssertionFailure() << "no picture in " << png;
  return ::testing::AssertionSuccess();
}

// Writes to `changed` the file `source` with its first `from` made `to`.
inline ::testing::AssertionResult QVT_WriteChanged(const std::string& source, const std::string& from,
                                                   const std::string& to, const std::string& changed) {
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find(from);
  if (at == std::string::npos) return ::testing::AssertionFailure() << source << " has no \"" << from << "\"";
  bytes.replace(at, from.size(), to);
  if (!(std::ofstream(changed, std::ios::binary) << bytes))
    return ::testing::AssertionFailure() << "cannot write " << changed;
  return ::testing::AssertionSuccess();
}

}  // namespace qvrendertest
