// Shared by the toolkit tests: the toolbox's pixel-set callback that
// records every call in order, a real frame buffer to draw into, and a
// fixture that gives each test a fresh 320 x 240 context with the built-in
// font.
#ifndef DISCARA_TESTS_GUI_TEST_SUPPORT_H
#define DISCARA_TESTS_GUI_TEST_SUPPORT_H

#include "toolkit.h"

#include <gtest/gtest.h>

#include "pixel_recorder.h"

#include <cstdint>
#include <vector>

namespace gui_test {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

using Call = discara_test::PixelCall;
using discara_test::colours_at;
using discara_test::pixel_calls;
using discara_test::record_pixel;

// A frame buffer that counts what falls outside it instead of writing there.
struct Canvas
{
   int32_t width = kWidth;
   int32_t height = kHeight;
   std::vector<UI_Color> pixels = std::vector<UI_Color>(size_t(kWidth) * kHeight, 0xDEADBE);
   long offscreen = 0;

   UI_Color at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline Canvas &canvas()
{
   static Canvas c;
   return c;
}

inline void canvas_pixel(int32_t x, int32_t y, UI_Color colour)
{
   Canvas &c = canvas();
   if (x < 0 || y < 0 || x >= c.width || y >= c.height)
   {
      ++c.offscreen;
      return;
   }
   c.pixels[size_t(y) * c.width + x] = colour;
}

class ToolkitTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      pixel_calls().clear();
      canvas() = Canvas{};
      UI_Init(&ctx, record_pixel, kWidth, kHeight);
      UI_FontSelect(&FONT_8X8);
   }

   // Switches the context to the frame buffer.
   void draw_to_canvas() { ctx.set_pixel = canvas_pixel; }

   UI_Gui ctx{};
};

} // namespace gui_test

#endif
