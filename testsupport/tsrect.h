// tsrect.h: matchers for rectangles: any record with top, left, bottom and
// right fields (Rect, pixel rectangles, float rectangles).
//   EXPECT_THAT(r, RectIs(top, left, bottom, right));
//   EXPECT_THAT(r, RectSized(width, height));
#pragma once

#include <gmock/gmock.h>

MATCHER_P4(RectIs, top, left, bottom, right,
           "is {top " + testing::PrintToString(top) + ", left " + testing::PrintToString(left) +
               ", bottom " + testing::PrintToString(bottom) + ", right " +
               testing::PrintToString(right) + "}") {
  *result_listener << "which is {top " << arg.top << ", left " << arg.left << ", bottom "
                   << arg.bottom << ", right " << arg.right << "}";
  return arg.top == top && arg.left == left && arg.bottom == bottom && arg.right == right;
}

MATCHER_P2(RectSized, width, height,
           "is " + testing::PrintToString(width) + " by " + testing::PrintToString(height)) {
  *result_listener << "which is " << (arg.right - arg.left) << " by " << (arg.bottom - arg.top);
  return arg.right - arg.left == width && arg.bottom - arg.top == height;
}

// The same for a Rect written as {top, left, bottom, right}.
MATCHER_P(SameRect, want,
          "is {top " + testing::PrintToString(want.top) + ", left " +
              testing::PrintToString(want.left) + ", bottom " +
              testing::PrintToString(want.bottom) + ", right " +
              testing::PrintToString(want.right) + "}") {
  *result_listener << "which is {top " << arg.top << ", left " << arg.left << ", bottom "
                   << arg.bottom << ", right " << arg.right << "}";
  return arg.top == want.top && arg.left == want.left && arg.bottom == want.bottom &&
         arg.right == want.right;
}
