// Shared window surfaces: pixels written through the adopted surface appear
// in the owner's, and a descriptor whose file is too small for the sizes
// given, or sizes out of range, are refused without a mapping.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/qortypes.h"
#include "platform/window/pwshared.h"

namespace {

TEST(SharedSurface, AdoptedPixelsAreTheOwnersPixels) {
  int fd = -1;
  PG_Surface* own = PW_NewSharedSurface(33, 7, &fd);
  ASSERT_NE(own, nullptr);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(PW_AdoptForeignSurface(4242, dup(fd), 33, 7, own->rowBytes), kNoErr);
  PG_Surface* other = PW_ForeignSurface(4242);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->width, 33);
  EXPECT_EQ(other->height, 7);
  PG_SetPixel(other, 32, 6, PG_RGB(10, 20, 30));
  EXPECT_EQ(PG_GetPixel(own, 32, 6), PG_RGB(10, 20, 30));

  // A resize hands a new file over; the old mapping goes.
  int fd2 = -1;
  PG_Surface* own2 = PW_NewSharedSurface(5, 5, &fd2);
  ASSERT_NE(own2, nullptr);
  ASSERT_EQ(PW_AdoptForeignSurface(4242, dup(fd2), 5, 5, own2->rowBytes), kNoErr);
  EXPECT_EQ(PW_ForeignSurface(4242)->width, 5);
  PW_ForgetForeignSurface(4242);
  EXPECT_EQ(PW_ForeignSurface(4242), nullptr);
  PW_DisposeSharedSurface(own);
  PW_DisposeSharedSurface(own2);
  close(fd);
  close(fd2);
}

TEST(SharedSurface, RefusesFilesAndSizesThatDoNotFit) {
  int fd = -1;
  PG_Surface* own = PW_NewSharedSurface(16, 16, &fd);
  ASSERT_NE(own, nullptr);
  struct Case {
    int32_t w, h, rowBytes;
    int status;
  } cases[] = {
      {16, 17, 64, kErrBadArg},   // one row more than the file holds
      {17, 16, 64, kErrBadArg},   // rows too short for the width
      {16, 16, 66, kErrBadArg},   // rows not whole words
      {0, 16, 64, kErrBadArg},    {16, -1, 64, kErrBadArg},
      {40000, 1, 160000, kErrBadArg},
      {16, 16, 64, kNoErr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PW_AdoptForeignSurface(77, dup(fd), c.w, c.h, c.rowBytes), c.status)
        << c.w << "x" << c.h << " rows " << c.rowBytes;
    EXPECT_EQ(PW_ForeignSurface(77) != nullptr, c.status == kNoErr);
  }
  // A descriptor that is no memory file at all (a pipe).
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(PW_AdoptForeignSurface(78, pipeFds[0], 1, 1, 4), kErrBadArg);
  close(pipeFds[1]);
  EXPECT_EQ(PW_AdoptForeignSurface(79, -1, 1, 1, 4), kErrBadArg);
  PW_ForgetAllForeignSurfaces();
  PW_DisposeSharedSurface(own);
  close(fd);
}

}  // namespace
