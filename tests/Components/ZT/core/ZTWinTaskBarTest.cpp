/*
 * Checks that the taskbar progress calls do nothing: each reports false and message 0.
 */
#include <gtest/gtest.h>

#include "ZTWinTaskBar.h"

using namespace zt;

TEST(TaskbarProgress, CallsAreInert) {
  EXPECT_FALSE(TaskbarSetProgressValue(5, 10));
  EXPECT_FALSE(TaskbarSetProgressState(2));
  EXPECT_EQ(TaskbarButtonCreatedMsg(), 0u);
  EXPECT_FALSE(TaskbarProgressActive());
}
