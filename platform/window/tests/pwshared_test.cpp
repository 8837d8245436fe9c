// Shared window surfaces: pixels written through the adopted surface appear
// in the owner's, a descriptor whose file is too small for the sizes given,
// or sizes out of range, are refused without a mapping, and pixels whose
// owner cuts their memory short later cost only that window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/qortypes.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwshared.h"

#include <cstring>
#include <vector>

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

namespace {

intptr_t PlainProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return PW_DefWindowProc(w, m, wp, lp);
}

// A window made as the child of another process's window keeps its pixels
// in a memory file; its parent's owner gets them through a socket and
// composites them at the child's place, cut to its own window, bottom child
// first. A resize keeps the surface record and the pixels that stay inside;
// hidden children are not sent; destruction frees the surface.
// A memory file of width x height pixels, as a peer that is not this
// library might make it.
int PeerMemoryFile(int32_t width, int32_t height, unsigned flags) {
  const int fd = memfd_create("peer", MFD_CLOEXEC | flags);
  if (fd >= 0 && ftruncate(fd, off_t{width} * height * 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(SharedSurface, PixelsCutShortByTheirOwnerLoseOnlyTheWindow) {
  // What this library makes cannot be shrunk by whoever holds it.
  int sealed = -1;
  PG_Surface* own = PW_NewSharedSurface(8, 8, &sealed);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(ftruncate(sealed, 0), 0);
  PW_DisposeSharedSurface(own);
  close(sealed);

  // A file that allows seals is sealed against shrinking when adopted.
  int sealable = PeerMemoryFile(8, 8, MFD_ALLOW_SEALING);
  ASSERT_GE(sealable, 0);
  ASSERT_EQ(PW_AdoptForeignSurface(90, dup(sealable), 8, 8, 32), kNoErr);
  EXPECT_NE(ftruncate(sealable, 0), 0);
  EXPECT_NE(PW_ForeignSurface(90), nullptr);
  close(sealable);

  // One that does not is looked at before each use: cut short, the window's
  // pixels are dropped.
  int plain = PeerMemoryFile(8, 8, 0);
  ASSERT_GE(plain, 0);
  ASSERT_EQ(PW_AdoptForeignSurface(91, dup(plain), 8, 8, 32), kNoErr);
  ASSERT_NE(PW_ForeignSurface(91), nullptr);
  ASSERT_EQ(ftruncate(plain, 0), 0);
  EXPECT_EQ(PW_ForeignSurface(91), nullptr);

  // Cut short while being drawn into: the drawing goes on into nothing, and
  // the window is dropped at its next use.
  ASSERT_EQ(ftruncate(plain, 8 * 8 * 4), 0);
  ASSERT_EQ(PW_AdoptForeignSurface(92, dup(plain), 8, 8, 32), kNoErr);
  PG_Surface* drawing = PW_ForeignSurface(92);
  ASSERT_NE(drawing, nullptr);
  ASSERT_EQ(ftruncate(plain, 0), 0);
  PG_SetPixel(drawing, 7, 7, PG_RGB(1, 2, 3));
  EXPECT_EQ(PG_GetPixel(drawing, 7, 7), PG_RGB(1, 2, 3));
  EXPECT_EQ(PW_ForeignSurface(92), nullptr);
  close(plain);
  PW_ForgetAllForeignSurfaces();
}

TEST(SharedSurface, ChildrenOfForeignWindowsAreCompositedByTheParentsOwner) {
  PW_ClassInfo info{"SharedChildTest", PlainProc, 0, nullptr};
  PW_RegisterClass(&info);
  const PW_Window foreign = PW_NewWindowId();  // a window no one here knows
  PW_CreateInfo ci{};
  ci.className = "SharedChildTest";
  ci.style = PWS_CHILD | PWS_VISIBLE;
  ci.parent = foreign;
  ci.rect = Rect{30, 40, 50, 70};  // 30 x 20 at (40, 30)
  const PW_Window low = PW_CreateWindow(&ci);
  ci.rect = Rect{35, 60, 45, 100};  // 40 x 10 at (60, 35), over the first
  const PW_Window high = PW_CreateWindow(&ci);
  ASSERT_NE(low, 0u);
  ASSERT_NE(high, 0u);
  EXPECT_EQ(PW_GetParent(low), foreign);
  EXPECT_EQ(PW_GetTopChild(foreign), high);
  PG_Surface* a = PW_ForeignSurface(low);
  PG_Surface* b = PW_ForeignSurface(high);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->width, 30);
  EXPECT_EQ(a->height, 20);
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x) PG_SetPixel(a, x, y, PG_RGB(200, 0, 0));
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) PG_SetPixel(b, x, y, PG_RGB(0, 0, 200));

  std::vector<Rect> places;
  auto composite = [&](PG_Surface* target) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    const int sent = PW_SendChildSurfaces(foreign, sv[0]);
    const int done = PW_CompositeChildSurfaces(target, sv[1], sent, &places);
    close(sv[1]);
    EXPECT_EQ(done, sent);
    return done;
  };
  PG_Surface* target = PG_NewSurface(80, 40, 32, nullptr, 0, false);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(composite(target), 2);
  EXPECT_EQ(PG_GetPixel(target, 40, 30), PG_RGB(200, 0, 0));
  EXPECT_EQ(PG_GetPixel(target, 69, 49 - 10), PG_RGB(0, 0, 200));  // the upper child wins
  EXPECT_EQ(PG_GetPixel(target, 79, 35), PG_RGB(0, 0, 200));      // cut at the target's edge
  EXPECT_EQ(PG_GetPixel(target, 39, 30), 0u);
  EXPECT_EQ(PG_GetPixel(target, 45, 29), 0u);
  // The places, bottom child first, cut to the target as the pixels are.
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(std::vector<int32_t>({places[0].top, places[0].left, places[0].bottom, places[0].right}),
            std::vector<int32_t>({30, 40, 40, 70}));
  EXPECT_EQ(std::vector<int32_t>({places[1].top, places[1].left, places[1].bottom, places[1].right}),
            std::vector<int32_t>({35, 60, 40, 80}));

  // Larger: the record stays, old pixels keep their place, new ones are 0.
  ASSERT_TRUE(PW_SetWindowPos(low, 0, 0, 0, 35, 25, PW_SWP_NOMOVE | PW_SWP_NOZORDER));
  EXPECT_EQ(PW_ForeignSurface(low), a);
  EXPECT_EQ(a->width, 35);
  EXPECT_EQ(PG_GetPixel(a, 29, 19), PG_RGB(200, 0, 0));
  EXPECT_EQ(PG_GetPixel(a, 34, 24), 0u);

  PW_ShowWindow(high, false);
  PG_Surface* again = PG_NewSurface(80, 40, 32, nullptr, 0, false);
  EXPECT_EQ(composite(again), 1);
  EXPECT_EQ(PG_GetPixel(again, 69, 39), PG_RGB(200, 0, 0));

  PW_DestroyWindow(high);
  PW_DestroyWindow(low);
  EXPECT_EQ(PW_ForeignSurface(low), nullptr);
  EXPECT_EQ(PW_GetTopChild(foreign), 0u);
  PG_Surface* none = PG_NewSurface(8, 8, 32, nullptr, 0, false);
  EXPECT_EQ(composite(none), 0);
  EXPECT_EQ(PW_SendChildSurfaces(foreign, -1), kErrBadArg);
  PG_DisposeSurface(target);
  PG_DisposeSurface(again);
  PG_DisposeSurface(none);
}

// What a peer sends is checked: a record of the wrong size, a memory file
// too small for the sizes it names, or no file at all is skipped, and every
// descriptor that came is closed.
TEST(SharedSurface, CompositingSkipsEntriesThatDoNotAddUp) {
  int fd = -1;
  PG_Surface* small = PW_NewSharedSurface(4, 4, &fd);
  ASSERT_NE(small, nullptr);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  auto send = [&](uint32_t w, uint32_t h, uint32_t rowBytes, size_t length, int passFd) {
    uint8_t entry[kPWChildSurfaceEntry + 4] = {};
    const uint32_t words[] = {1, 0, 0, w, h, rowBytes};
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 4; ++k) entry[i * 4 + k] = uint8_t(words[i] >> (8 * k));
    iovec iov{entry, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (passFd >= 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof(control);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    ASSERT_EQ(sendmsg(sv[0], &msg, 0), ssize_t(length));
  };
  send(4, 5, 16, kPWChildSurfaceEntry, fd);      // one row more than the file holds
  send(4, 4, 16, kPWChildSurfaceEntry + 4, fd);  // a record of the wrong size
  send(4, 4, 16, kPWChildSurfaceEntry, -1);      // no file
  send(4, 4, 12, kPWChildSurfaceEntry, fd);      // rows too short
  send(4, 4, 16, kPWChildSurfaceEntry, fd);      // good
  PG_Surface* target = PG_NewSurface(4, 4, 32, nullptr, 0, false);
  PG_SetPixel(small, 3, 3, PG_RGB(1, 2, 3));
  EXPECT_EQ(PW_CompositeChildSurfaces(target, sv[1], 5), 1);
  EXPECT_EQ(PG_GetPixel(target, 3, 3), PG_RGB(1, 2, 3));
  // Nothing more is waiting: a larger count returns at once.
  EXPECT_EQ(PW_CompositeChildSurfaces(target, sv[1], 3), 0);
  close(sv[0]);
  close(sv[1]);
  close(fd);
  PG_DisposeSurface(target);
  PW_DisposeSharedSurface(small);
}

}  // namespace
