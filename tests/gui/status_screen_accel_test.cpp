// The status screen's line and fill accelerators on its real frame buffer:
// each must store exactly the pixels the pixel writer would store for the
// same shape, at the frame's edges, beyond them and with corners in either
// order, and leave slanted lines to the toolkit.
#include "status_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
constexpr UI_Color kInk = 0xA1B2C3;
constexpr UI_Color kPaper = 0x0F0F0F;

using Image = std::vector<uint32_t>;

// What the pixel writer leaves for a filled rectangle: every pixel of the
// frame inside both corners' span.
Image expected_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
   Image img(size_t(kW) * kH, kPaper);
   for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
         if (x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) && y <= std::max(y1, y2))
            img[size_t(y) * kW + x] = kInk;
   return img;
}

class StatusScreenAccel : public ::testing::Test
{
protected:
   void SetUp() override
   {
      gui_init(kW, kH, 4);
      std::fill_n(gui_get_framebuffer(), kW * kH, kPaper);
   }

   Image frame() const { return Image(gui_get_framebuffer(), gui_get_framebuffer() + kW * kH); }
};

struct Rect
{
   const char *name;
   int32_t x1, y1, x2, y2;
};

TEST_F(StatusScreenAccel, FillStoresTheClippedRectangle)
{
   const Rect cases[] = {
      {"whole frame", 0, 0, kW - 1, kH - 1},
      {"top-left pixel", 0, 0, 0, 0},
      {"bottom-right pixel", kW - 1, kH - 1, kW - 1, kH - 1},
      {"first row", 0, 0, kW - 1, 0},
      {"last row", 0, kH - 1, kW - 1, kH - 1},
      {"first column", 0, 0, 0, kH - 1},
      {"last column", kW - 1, 0, kW - 1, kH - 1},
      {"seven wide, shorter than one wide store", 313, 5, 319, 9},
      {"nine wide", 3, 19, 11, 20},
      {"the message box", 3, 19, 315, 236},
      {"beyond every edge", -5, -7, kW + 10, kH + 3},
      {"over the left and top edges", -10, -10, 4, 4},
      {"over the right and bottom edges", kW - 3, kH - 2, kW + 50, kH + 50},
      {"the whole coordinate range", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
      {"inverted corners", 200, 150, 10, 20},
      {"inverted beyond the edges", kW + 4, kH + 4, -4, -4},
      {"right of the frame", kW, 0, kW + 20, kH - 1},
      {"below the frame", 0, kH, kW - 1, INT32_MAX},
      {"left of the frame", INT32_MIN, 0, -1, 10},
      {"above the frame", 0, -1, kW - 1, INT32_MIN},
   };
   for (const Rect &c : cases)
   {
      SCOPED_TRACE(c.name);
      SetUp();
      EXPECT_EQ(gui_accel_fill(c.x1, c.y1, c.x2, c.y2, kInk), UI_OK);
      EXPECT_EQ(frame(), expected_fill(c.x1, c.y1, c.x2, c.y2));
   }
}

TEST_F(StatusScreenAccel, LevelAndUprightLinesAreDrawnAndClipped)
{
   const Rect cases[] = {
      {"first row", 0, 0, kW - 1, 0},
      {"last row, right to left", kW - 1, kH - 1, 0, kH - 1},
      {"first column", 0, 0, 0, kH - 1},
      {"last column, bottom to top", kW - 1, kH - 1, kW - 1, 0},
      {"one pixel", 5, 5, 5, 5},
      {"row beyond both ends", -100, 100, kW + 100, 100},
      {"column beyond both ends", 100, INT32_MIN, 100, INT32_MAX},
      {"row below the frame", 0, kH, kW - 1, kH},
      {"column right of the frame", kW, 0, kW, kH - 1},
   };
   for (const Rect &c : cases)
   {
      SCOPED_TRACE(c.name);
      SetUp();
      EXPECT_EQ(gui_accel_line(c.x1, c.y1, c.x2, c.y2, kInk), UI_OK);
      EXPECT_EQ(frame(), expected_fill(c.x1, c.y1, c.x2, c.y2));
   }
}

TEST_F(StatusScreenAccel, SlantedLinesAreLeftToTheToolkit)
{
   const Rect cases[] = {
      {"diagonal", 0, 0, kW - 1, kH - 1},
      {"shallow", 0, 0, 5, 2},
      {"steep and off the frame", -5, -100, 3, 500},
   };
   for (const Rect &c : cases)
   {
      SCOPED_TRACE(c.name);
      SetUp();
      EXPECT_EQ(gui_accel_line(c.x1, c.y1, c.x2, c.y2, kInk), UI_FAIL);
      EXPECT_EQ(frame(), Image(size_t(kW) * kH, kPaper));
   }
}

TEST_F(StatusScreenAccel, TheToolkitDrawsSlantedLinesThroughThePixelWriter)
{
   // Registered by gui_init, the line slot declines and the software line
   // runs in full.
   UI_DrawLine(0, 0, 5, 2, kInk);
   const int32_t plotted[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
   Image want(size_t(kW) * kH, kPaper);
   for (const auto &p : plotted)
      want[size_t(p[1]) * kW + size_t(p[0])] = kInk;
   EXPECT_EQ(frame(), want);
}

TEST(StatusScreenAccelWithoutBuffer, AFrameWithoutPixelsTakesEveryShape)
{
   // A frame whose byte count overflows gets no buffer; the accelerators
   // then have nothing to store into, as the pixel writer has not.
   gui_init(INT32_MAX, INT32_MAX, 4);
   ASSERT_EQ(gui_get_framebuffer(), nullptr);
   EXPECT_EQ(gui_accel_fill(0, 0, 10, 10, kInk), UI_OK);
   EXPECT_EQ(gui_accel_line(0, 0, 10, 0, kInk), UI_OK);
   gui_init(kW, kH, 4);
}

} // namespace

namespace {

TEST(StatusScreenRepaint, EveryDrawRepaintsBothBoxesWhateverWasPaintedOverThem)
{
   const char *const message = "Track 01 of 02\n\nPlaying: 00:01 / 00:02";
   const char *const footer = "Left/Right = Previous/Next, B = Pause";
   gui_init(kW, kH, 4);
   gui_set_window_title("Audio Player");
   gui_set_message(message);
   gui_set_footer(footer);
   gui_draw();
   const Image clean(gui_get_framebuffer(), gui_get_framebuffer() + kW * kH);

   // Scribble over the whole body, as the player's bars do over a part of
   // it, then draw the same texts again.
   uint32_t *fb = gui_get_framebuffer();
   for (int y = 19; y <= 236; ++y)
      for (int x = 3; x <= 315; ++x)
         fb[size_t(y) * kW + x] = uint32_t(x * 7919 + y * 104729);
   gui_set_message(message);
   gui_set_footer(footer);
   gui_draw();
   EXPECT_EQ(Image(fb, fb + kW * kH), clean);

   // gui_draw alone sets both texts again and repaints as well.
   for (int x = 5; x < 315; ++x)
      fb[size_t(184) * kW + x] = 0xFFCCCCCC;
   gui_draw();
   EXPECT_EQ(Image(fb, fb + kW * kH), clean);
}

} // namespace
