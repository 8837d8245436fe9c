// tsmain.cpp: main() of every unit-test program. Software OpenGL and a private
// session folder (tsenv.h) are set up before the first test and the folder is
// removed after the last, whatever the tests leave in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "testsupport/tsenv.h"

int main(int argc, char** argv) {
  TS_UseSoftwareMesa();
  if (TS_StartPrivateSession().empty()) {
    std::fprintf(stderr, "cannot make a private test folder under $TMPDIR\n");
    return 1;
  }
  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  TS_EndPrivateSession();
  return result;
}
