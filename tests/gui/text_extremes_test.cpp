// Text at the ends of the coordinate range and with extreme gaps: positions
// are worked out in 64 bits, so nothing wraps round onto the screen, only
// pixels an int32 can name reach the callback, and the sanitizer build sees
// no overflow. Glyphs written into a known surface land exactly where the
// callback would have put them.
#include "gui_test_support.h"

#include <array>
#include <climits>
#include <string>
#include <vector>

namespace gui_test {
namespace {

constexpr UI_Color kFore = 0xFFFFFF;
constexpr UI_Color kBack = 0x123456;

// Every recorded call lies inside the int32 range by its type; what must
// not happen is a pixel of a far-off glyph showing up on the screen.
long calls_on_screen()
{
   long n = 0;
   for (const Call &c : pixel_calls())
      n += c.x >= 0 && c.y >= 0 && c.x < kWidth && c.y < kHeight;
   return n;
}

using TextExtremes = ToolkitTest;

TEST_F(TextExtremes, GlyphsAtTheEndsOfTheRangeKeepOnlyTheirNameablePixels)
{
   struct Case
   {
      const char *name;
      int32_t x, y;
      size_t pixels; // 8x8 cells: columns that can be named x rows that can
   };
   const Case cases[] = {
      {"last four columns", INT32_MAX - 3, 0, 4 * 8}, {"last column", INT32_MAX, 10, 1 * 8},
      {"last two rows", 10, INT32_MAX - 1, 8 * 2},    {"bottom-right corner", INT32_MAX, INT32_MAX, 1},
      {"first column", INT32_MIN, INT32_MIN, 8 * 8},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      UI_PutChar('A', c.x, c.y, kFore, kBack);
      EXPECT_EQ(pixel_calls().size(), c.pixels);
      EXPECT_EQ(calls_on_screen(), 0);
      for (const Call &call : pixel_calls())
      {
         EXPECT_GE(int64_t{call.x}, int64_t{c.x});
         EXPECT_GE(int64_t{call.y}, int64_t{c.y});
      }
   }
}

TEST_F(TextExtremes, PutStringNearTheRightEndWrapsWithoutOverflow)
{
   struct Case
   {
      const char *name;
      int32_t x, y;
      int8_t h_space, v_space;
   };
   const Case cases[] = {
      {"start at the last column", INT32_MAX, 0, 1, 1},
      {"start below the last row", 0, INT32_MAX - 3, 1, 1},
      {"widest gaps", INT32_MAX - 100, INT32_MAX - 100, INT8_MAX, INT8_MAX},
      {"narrowest gaps", INT32_MIN, INT32_MIN, INT8_MIN, INT8_MIN},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      UI_FontSetHSpace(c.h_space);
      UI_FontSetVSpace(c.v_space);
      UI_PutString(c.x, c.y, "Ab\ncd efgh");
      EXPECT_EQ(calls_on_screen(), 0);
   }
}

TEST_F(TextExtremes, ConsoleAtTheEndsOfTheRangeKeepsItsCursorInRange)
{
   struct Case
   {
      const char *name;
      int32_t x_start, y_start, x_end, y_end;
      int8_t h_space, v_space;
   };
   const Case cases[] = {
      {"area up to the last column and row", INT32_MAX - 20, INT32_MAX - 20, INT32_MAX, INT32_MAX, 1, 1},
      {"widest gaps at the last column", INT32_MAX - 30, 0, INT32_MAX, 30, INT8_MAX, INT8_MAX},
      {"negative gaps", INT32_MIN, INT32_MIN, INT32_MIN + 40, INT32_MIN + 40, INT8_MIN, INT8_MIN},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      ctx.console.cursor_x = c.x_end;
      ctx.console.cursor_y = c.y_end;
      UI_ConsoleSetArea(c.x_start, c.y_start, c.x_end, c.y_end);
      UI_FontSetHSpace(c.h_space);
      UI_FontSetVSpace(c.v_space);
      UI_ConsolePutString("console\ntext that runs on");
      EXPECT_EQ(calls_on_screen(), 0);
   }
}

TEST_F(TextExtremes, AlignedTextWithExtremeAreasAndGapsLandsWhere64BitsPutIt)
{
   struct Case
   {
      const char *name;
      UI_Area area;
      uint8_t alignment;
      int32_t h_space, v_space;
      long on_screen; // pixels that land on the 320 x 240 screen
   };
   const Case cases[] = {
      {"right-aligned at the last column", {INT32_MAX - 50, 0, INT32_MAX, 40}, 0x10, 1, 1, 0},
      // Centred over the whole range the lines meet the origin: "two" at
      // x -12 on rows -8..-1, "lines" at x -20 on rows 0..7, whose last
      // 20 columns are on the screen.
      {"centred over the whole range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0x12, 0, 0, 20 * 8},
      // Lines wider than any area: nothing is drawn.
      {"widest character gap", {0, 0, INT32_MAX, 100}, 0x01, INT32_MAX, 0, 0},
      // Each line's glyphs fall on one another at the left edge... and
      // beyond it: only the first of each line is on the screen.
      {"narrowest character gap", {0, 0, 300, 100}, 0x01, INT32_MIN, 0, 2 * 64},
      // The second line lies beyond the range: only the first is drawn.
      {"widest line gap, top-aligned", {0, 0, 300, 100}, 0x01, 0, INT32_MAX, 3 * 64},
      // Lines overlapping upwards: the first lands beyond the range and is
      // dropped, the second comes back to row 93.
      {"narrowest line gap, bottom-aligned", {0, 0, 300, 100}, 0x21, 0, INT32_MIN, 5 * 64},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      UI_Text text{"two\nlines", &ctx.font, c.area, kFore, kBack, c.alignment, c.h_space, c.v_space};
      _UI_PutText(&text);
      EXPECT_EQ(calls_on_screen(), c.on_screen);
   }
}

TEST_F(TextExtremes, AGapOfTheWholeRangeLandsTheNextGlyphWhere64BitsPutIt)
{
   // 't' at INT32_MIN, 'w' at INT32_MIN + 8 + INT32_MAX = 7.
   UI_Text text{"tw", &ctx.font, {INT32_MIN, 0, INT32_MAX, 20}, kFore, kBack, 0x01, INT32_MAX, 0};
   _UI_PutText(&text);
   ASSERT_EQ(pixel_calls().size(), 128u);
   EXPECT_EQ(pixel_calls()[0].x, INT32_MIN);
   EXPECT_EQ(pixel_calls()[64].x, 7);
   EXPECT_EQ(calls_on_screen(), 64);
}

// The surface path against the callback path: the same glyphs, clipped at
// every edge, in fonts of either kind and a stride wider than the rows.
class SurfaceGlyphs : public ToolkitTest
{
protected:
   static constexpr int32_t kStride = kWidth + 7;

   std::vector<UI_Color> through_surface(const std::vector<std::pair<int32_t, int32_t>> &at,
                                         const UI_Font &font)
   {
      std::vector<UI_Color> pixels(size_t(kStride) * kHeight, 0xDEADBE);
      UI_SurfaceSet(pixels.data(), kWidth, kHeight, kStride);
      for (const auto &[x, y] : at)
         _UI_PutChar('g', x, y, kFore, kBack, &font);
      UI_SurfaceSet(nullptr, 0, 0, 0);
      return pixels;
   }

   std::vector<UI_Color> through_callback(const std::vector<std::pair<int32_t, int32_t>> &at,
                                          const UI_Font &font)
   {
      std::vector<UI_Color> pixels(size_t(kStride) * kHeight, 0xDEADBE);
      pixel_calls().clear();
      for (const auto &[x, y] : at)
         _UI_PutChar('g', x, y, kFore, kBack, &font);
      for (const Call &c : pixel_calls())
         if (c.x >= 0 && c.y >= 0 && c.x < kWidth && c.y < kHeight)
            pixels[size_t(c.y) * kStride + size_t(c.x)] = c.colour;
      return pixels;
   }
};

TEST_F(SurfaceGlyphs, LandWhereTheCallbackPutsThemAtEveryEdge)
{
   const std::vector<std::pair<int32_t, int32_t>> at = {
      {0, 0},         {kWidth - 8, kHeight - 8},
      {-3, 10},       {kWidth - 5, 20},
      {30, -6},       {40, kHeight - 2},
      {-7, -7},       {kWidth - 1, kHeight - 1},
      {INT32_MAX, 5}, {INT32_MIN, 5},
      {100, 100},     {kWidth, 0},
      {0, kHeight},
   };

   std::array<uint8_t, 256> widths{};
   widths.fill(8);
   widths['g'] = 5;
   std::vector<uint8_t> coverage(size_t(256) * 6 * 6);
   for (size_t i = 0; i < coverage.size(); ++i)
      coverage[i] = uint8_t(i * 37);
   const UI_Font fonts[] = {
      FONT_8X8,
      {font_8x8, UI_FONT_1BPP, 8, 8, 0, 255, widths.data()}, // five pixels of each row
      {font_8x8, UI_FONT_1BPP, 6, 8, 0, 255, nullptr},
      {coverage.data(), UI_FONT_8BPP, 6, 6, 0, 255, nullptr},
   };
   for (size_t f = 0; f < std::size(fonts); ++f)
   {
      SCOPED_TRACE("font " + std::to_string(f));
      EXPECT_EQ(through_surface(at, fonts[f]), through_callback(at, fonts[f]));
   }
}

TEST_F(SurfaceGlyphs, TheAreaSlotStillTakesPrecedence)
{
   std::vector<UI_Color> pixels(size_t(kWidth) * kHeight, 0);
   UI_SurfaceSet(pixels.data(), kWidth, kHeight, kWidth);
   static long pushed;
   pushed = 0;
   UI_DriverRegister(UI_ACCEL_AREA,
                     reinterpret_cast<UI_DriverFunction>(+[](int32_t, int32_t, int32_t, int32_t) {
                        return static_cast<UI_PixelPushFunction>(+[](UI_Color) { ++pushed; });
                     }));
   UI_PutChar('A', 10, 10, kFore, kBack);
   EXPECT_EQ(pushed, 64);
   EXPECT_EQ(pixels[10 * kWidth + 10], 0u);
}

TEST_F(SurfaceGlyphs, UnusableSurfacesAreForgotten)
{
   std::vector<UI_Color> pixels(size_t(kWidth) * kHeight, 0);
   struct Case
   {
      const char *name;
      UI_Color *pixels;
      int32_t width, height, stride;
   };
   const Case cases[] = {
      {"null pixels", nullptr, kWidth, kHeight, kWidth},
      {"no width", pixels.data(), 0, kHeight, kWidth},
      {"no height", pixels.data(), kWidth, 0, kWidth},
      {"rows overlapping", pixels.data(), kWidth, kHeight, kWidth - 1},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      pixel_calls().clear();
      UI_SurfaceSet(c.pixels, c.width, c.height, c.stride);
      EXPECT_EQ(ctx.surface.pixels, nullptr);
      UI_PutChar('A', 0, 0, kFore, kBack);
      EXPECT_EQ(pixel_calls().size(), 64u);
   }
   // UI_Init starts without one.
   UI_SurfaceSet(pixels.data(), kWidth, kHeight, kWidth);
   UI_Init(&ctx, record_pixel, kWidth, kHeight);
   EXPECT_EQ(ctx.surface.pixels, nullptr);
}

} // namespace
} // namespace gui_test
