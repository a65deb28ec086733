// Shared by the toolkit tests: a pixel-set callback that records every call
// in order, a real frame buffer to draw into, and a fixture that gives each
// test a fresh 320 x 240 context with the built-in font.
#ifndef DISCARA_TESTS_GUI_TEST_SUPPORT_H
#define DISCARA_TESTS_GUI_TEST_SUPPORT_H

#include "toolkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace gui_test {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

struct Call
{
   int32_t x, y;
   UI_Color colour;
   bool operator==(const Call &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Call &c)
{
   return os << "(" << c.x << ", " << c.y << ", 0x" << std::hex << c.colour << std::dec << ")";
}

// The callback is a plain function pointer, so it reports through this.
inline std::vector<Call> &calls()
{
   static std::vector<Call> recorded;
   return recorded;
}

inline void record_pixel(int32_t x, int32_t y, UI_Color colour)
{
   calls().push_back({x, y, colour});
}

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

// Every call that hit (x, y), in order.
inline std::vector<UI_Color> colours_at(int32_t x, int32_t y)
{
   std::vector<UI_Color> out;
   for (const Call &c : calls())
      if (c.x == x && c.y == y)
         out.push_back(c.colour);
   return out;
}

class ToolkitTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      calls().clear();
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
