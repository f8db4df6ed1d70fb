// The room a framed window has on a screen: at every device pixel ratio the
// frame lies inside the work area in the screen's own pixels, however Qt
// rounded the area and the frame it gives and the window it places.
#include "VCL.ZTFormsCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zt {
namespace {

// What Qt gives for a length of the screen's pixels, and the reverse.
int ToLogical(int aDevice, qreal aRatio) { return qRound(aDevice * (qreal(1) / aRatio)); }
int ToDevice(int aLogical, qreal aRatio) { return qRound(aLogical * aRatio); }

struct Screen {
  int workArea;       // screen's pixels, from 0
  int before, after;  // the window manager's frame, screen's pixels
};

// One direction of the screen is enough: the other is computed alike. The
// window is placed by its frame before it is framed and by itself inside
// the frame afterwards; both must lie inside.
TEST(FrameRoom, FrameInsideTheWorkAreaInTheScreensPixels) {
  const Screen screens[] = {
      {742, 24, 5}, {1054, 24, 5}, {600, 24, 5}, {741, 24, 5}, {1053, 25, 5}, {742, 20, 4}, {742, 0, 0},
  };
  for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    for (const Screen& s : screens) {
      SCOPED_TRACE("ratio " + std::to_string(ratio) + ", work area " + std::to_string(s.workArea) + ", frame " +
                   std::to_string(s.before) + "+" + std::to_string(s.after));
      const int before = ToLogical(s.before, ratio), after = ToLogical(s.after, ratio);
      const TFrameRoom fit(QRect(0, 0, 2000, ToLogical(s.workArea, ratio)), QMargins(0, before, 0, after), ratio);
      const int room = fit.Room().height();
      for (const int wanted : {100, room, 685}) {
        const int length = std::min(wanted, room);
        const int place = fit.Inside(QPoint(0, (ToLogical(s.workArea, ratio) - length) / 2), QSize(10, length)).y();
        const int byFrame = ToDevice(place, ratio);
        EXPECT_GE(byFrame, 0) << length;
        EXPECT_LE(byFrame + s.before + ToDevice(length, ratio) + s.after, s.workArea) << length;
        const int byWindow = ToDevice(place + before, ratio);
        EXPECT_GE(byWindow - s.before, 0) << length;
        EXPECT_LE(byWindow + ToDevice(length, ratio) + s.after, s.workArea) << length;
      }
      if (ratio == 1.0) {
        EXPECT_EQ(room, s.workArea - s.before - s.after);
      }
    }
  }
}

// At ratio 1 nothing is rounded: the room is the area less the frame, and a
// window is moved only as far as it must to lie inside.
TEST(FrameRoom, AtRatioOneTheAreaAsGiven) {
  const TFrameRoom fit(QRect(10, 20, 1024, 742), QMargins(5, 24, 5, 5), 1.0, QPoint(10, 20));
  EXPECT_EQ(fit.Room(), QSize(1014, 713));
  EXPECT_EQ(fit.Inside(QPoint(263, 48), QSize(517, 685)), QPoint(263, 48));
  EXPECT_EQ(fit.Inside(QPoint(263, 60), QSize(517, 685)), QPoint(263, 48));
  EXPECT_EQ(fit.Inside(QPoint(0, 0), QSize(517, 685)), QPoint(10, 20));
  EXPECT_EQ(fit.Inside(QPoint(300, 300), QSize(2000, 2000)), QPoint(10, 20));
}

// The screen that showed it: 1024x768 with a 26-pixel task bar at Qt's
// scale 1.5. Qt gives the work area as 495 high (742 / 1.5 = 494.67) and the
// frame's bottom as 3 (5 / 1.5 = 3.33), so a window of 476 fills the area as
// Qt gives it, but ends at 743 in the screen's pixels.
TEST(FrameRoom, RoundsInwardAtAFractionalRatio) {
  const TFrameRoom fit(QRect(0, 0, 683, 495), QMargins(3, 16, 3, 3), 1.5);
  EXPECT_EQ(fit.Room().height(), 475);
  EXPECT_EQ(fit.Inside(QPoint(83, 10), QSize(517, 475)), QPoint(83, 0));
}

}  // namespace
}  // namespace zt
