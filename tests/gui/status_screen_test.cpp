// The player's status screen in its real frame buffer: the first frame
// compared pixel for pixel with the picture the layout describes and with
// its golden file (and saved as a PNG under the build folder), steady-state
// frames, text limits and the off-frame guard.
#include "status_screen.h"

#include <gtest/gtest.h>

#include "build_paths.h"
#include "golden.h"
#include "png_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
constexpr UI_Color kText = 0xC5C8C6;
constexpr UI_Color kBody = 0x1D1F21;
constexpr UI_Color kBar = 0x5F819D;
const char *const kMessage = "Track 03 of 12\n\nPlaying: 01:05 / 04:30";
const char *const kFooter = "Left/Right = Previous/Next, B = Pause";

using Image = std::vector<uint32_t>;

// The picture drawn here by hand, independent of the toolkit.
struct Painter
{
   Image img = Image(size_t(kW) * kH, 0);

   void fill(int x1, int y1, int x2, int y2, UI_Color c)
   {
      for (int y = y1; y <= y2; ++y)
         for (int x = x1; x <= x2; ++x)
            img[size_t(y) * kW + x] = c;
   }

   void text(const std::string &s, int x, int y, UI_Color fc, UI_Color bc, int gap)
   {
      for (unsigned char ch : s)
      {
         for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
               img[size_t(y + r) * kW + x + c] = ((font_8x8[ch * 8 + r] >> c) & 1) ? fc : bc;
         x += 8 + gap;
      }
   }

   // A line centred in the message box (3..315) with no gaps.
   void centred(const std::string &s, int y)
   {
      text(s, 3 + (313 - 8 * int(s.size())) / 2, y, kText, kBody, 0);
   }
};

Image window_only()
{
   Painter p;
   // Outer ring.
   p.fill(0, 0, 318, 0, 0x646464);
   p.fill(0, 1, 0, 238, 0x646464);
   p.fill(0, 239, 319, 239, 0x646464);
   p.fill(319, 0, 319, 238, 0x646464);
   // Middle ring.
   p.fill(1, 1, 317, 1, 0xFFFFFF);
   p.fill(1, 2, 1, 237, 0xFFFFFF);
   p.fill(1, 238, 318, 238, 0x696969);
   p.fill(318, 1, 318, 237, 0x696969);
   // Inner ring.
   p.fill(2, 2, 316, 2, 0xE3E3E3);
   p.fill(2, 3, 2, 236, 0xE3E3E3);
   p.fill(2, 237, 317, 237, 0xA0A0A0);
   p.fill(317, 2, 317, 236, 0xA0A0A0);
   // Title bar, its text from (102, 6) ten pixels apart, separator, body.
   p.fill(3, 3, 316, 17, kBar);
   p.text("Audio Player", 102, 6, 0xFFFFFF, kBar, 2);
   p.fill(3, 18, 316, 18, 0xA0A0A0);
   p.fill(3, 19, 316, 236, kBody);
   return p.img;
}

Image expected_first_frame()
{
   Painter p;
   p.img = window_only();
   // Message: three lines, 24 rows, from y = 19 + 97.
   p.centred("Track 03 of 12", 116);
   p.centred("Playing: 01:05 / 04:30", 132);
   // Footer box (3, 221)-(315, 236): one line from y = 221 + 4, x = 3 + 8.
   p.text(kFooter, 11, 225, kText, kBody, 0);
   return p.img;
}

Image frame()
{
   const uint32_t *fb = gui_get_framebuffer();
   return Image(fb, fb + size_t(kW) * kH);
}

discara_test::Picture as_picture(const Image &img)
{
   return {unsigned(kW), unsigned(kH), img};
}

std::filesystem::path output_dir()
{
   std::filesystem::path dir = discara_test::build_dir() / "screenshots";
   std::filesystem::create_directories(dir);
   return dir;
}

// Every bit of every pixel, the top byte too: the writer leaves it 0.
::testing::AssertionResult same_picture(const Image &actual, const Image &expected)
{
   return discara_test::same_picture(as_picture(actual), as_picture(expected), 0xFFFFFFFF);
}

class StatusScreenTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      gui_init(kW, kH, 4);
      gui_set_window_title("Audio Player");
   }

   void draw_player_frame(const char *message)
   {
      gui_set_message(message);
      gui_set_footer(kFooter);
      gui_draw();
   }
};

TEST_F(StatusScreenTest, NothingIsPaintedBeforeTheFirstDraw)
{
   ASSERT_NE(gui_get_framebuffer(), nullptr);
   EXPECT_EQ(frame(), Image(size_t(kW) * kH, 0));
   gui_set_message("Hello");
   gui_set_footer("World");
   EXPECT_EQ(frame(), Image(size_t(kW) * kH, 0));
}

TEST_F(StatusScreenTest, FirstFrameIsPixelExactAndSavedAsPng)
{
   draw_player_frame(kMessage);
   const Image actual = frame();
   const Image expected = expected_first_frame();

   const std::filesystem::path dir = output_dir();
   const std::filesystem::path shot = dir / "status_screen.png";
   ASSERT_TRUE(discara_test::write_png(shot, as_picture(actual))) << shot;
   const bool same = actual == expected;
   if (!same)
      discara_test::write_png(dir / "status_screen.expected.png", as_picture(expected));
   EXPECT_TRUE(same_picture(actual, expected)) << "see " << shot;
   EXPECT_TRUE(discara_test::matches_golden_picture("status_first_frame.png", as_picture(actual)));

   const std::optional<discara_test::Picture> reread = discara_test::read_png(shot);
   ASSERT_TRUE(reread);
   EXPECT_EQ(reread->width, unsigned(kW));
   EXPECT_EQ(reread->height, unsigned(kH));
   EXPECT_EQ(reread->pixels, actual);
}

TEST_F(StatusScreenTest, SteadyFramesRepaintOnlyTheBoxes)
{
   draw_player_frame("Track 01 of 12\n\nPlaying: 00:00 / 04:30");
   // Scribble over the frame and the title: a steady frame must not
   // touch them again, and must wipe the old text.
   uint32_t *fb = gui_get_framebuffer();
   fb[0] = 0x123456;
   fb[5 * kW + 10] = 0x123456;
   draw_player_frame(kMessage);
   Image expected = expected_first_frame();
   expected[0] = 0x123456;
   expected[5 * kW + 10] = 0x123456;
   EXPECT_TRUE(same_picture(frame(), expected));
}

TEST_F(StatusScreenTest, EmptyMessageBlanksTheBoxAndTheFooterStays)
{
   draw_player_frame(kMessage);
   gui_set_message("");
   gui_draw();
   Painter p;
   p.img = window_only();
   p.text(kFooter, 11, 225, kText, kBody, 0);
   EXPECT_TRUE(same_picture(frame(), p.img));

   // A frame without gui_set_footer keeps the last footer.
   gui_set_message("No audio tracks detected.\n");
   gui_draw();
   p.img = window_only();
   // Two lines, the second empty: 16 rows from y = 19 + 101.
   p.centred("No audio tracks detected.", 120);
   p.text(kFooter, 11, 225, kText, kBody, 0);
   EXPECT_TRUE(same_picture(frame(), p.img));
}

TEST_F(StatusScreenTest, MessagesAreCutToTheirFirst4095Bytes)
{
   // Only a newline at or behind byte 4095 changes the line count, and
   // with it where the one visible line is centred: 2 lines start at
   // y = 120, 3 at y = 116.
   std::string text = "A\n" + std::string(4093, 'x');
   ASSERT_EQ(text.size(), 4095u);
   text += std::string(905, '\n'); // 5000 bytes in all
   gui_set_message(text.c_str());
   gui_draw();

   Painter p;
   p.img = window_only();
   p.centred("A", 120);
   EXPECT_TRUE(same_picture(frame(), p.img));
}

TEST_F(StatusScreenTest, PixelsOutsideTheFrameAreDropped)
{
   draw_player_frame(kMessage);
   const Image before = frame();
   const std::pair<int32_t, int32_t> outside[] = {{-1, 0},    {0, -1},    {320, 0},     {0, 240},
                                                  {319, 240}, {320, 239}, {-100000, 5}, {5, 1 << 30}};
   for (auto [x, y] : outside)
      UserPixelSetFunction(x, y, 0xFFFFFF);
   EXPECT_EQ(frame(), before);
   UserPixelSetFunction(319, 239, 0xABCDEF);
   EXPECT_EQ(gui_get_framebuffer()[239 * kW + 319], 0xABCDEFu);
}

TEST_F(StatusScreenTest, ResizedWindowLeavesTheScreenColourAroundIt)
{
   draw_player_frame(kMessage);
   gui_window_resize(20, 20, 299, 219);
   const Image shot = frame();
   EXPECT_EQ(shot[0], 0x5E8BEFu);
   EXPECT_EQ(shot[230 * kW + 160], 0x5E8BEFu);
   gui_draw();
   EXPECT_EQ(frame()[20 * kW + 20], 0x646464u); // the window's outer ring
}

TEST(StatusScreen, SmallPixelSizesStillHoldThirtyTwoBitPixels)
{
   // The writer stores 32-bit pixels whatever the caller asked for.
   gui_init(kW, kH, 2);
   gui_set_window_title("Audio Player");
   gui_set_message(kMessage);
   gui_draw();
   EXPECT_EQ(gui_get_framebuffer()[239 * kW + 319], 0x646464u);
}

TEST(StatusScreen, InitStartsOverWithEmptyTexts)
{
   gui_init(kW, kH, 4);
   gui_set_window_title("Audio Player");
   gui_set_message(kMessage);
   gui_set_footer(kFooter);
   gui_draw();

   // A player set up again shows no footer until it sets one.
   gui_init(kW, kH, 4);
   gui_set_window_title("Audio Player");
   gui_set_message(kMessage);
   gui_draw();
   Painter p;
   p.img = window_only();
   p.centred("Track 03 of 12", 116);
   p.centred("Playing: 01:05 / 04:30", 132);
   EXPECT_TRUE(same_picture(frame(), p.img));
}

TEST(StatusScreen, FrameTooLargeToAddressGetsNoBuffer)
{
   // 2^30 x 2^30 pixels of 16 bytes: the byte count wraps to zero in 64
   // bits, and a buffer sized from the wrapped count would be written far
   // past its end.
   gui_init(1 << 30, 1 << 30, 16);
   EXPECT_EQ(gui_get_framebuffer(), nullptr);
   gui_set_window_title("Audio Player");
   gui_set_message(kMessage);
   gui_set_footer(kFooter);
   gui_draw();
   gui_window_resize(0, 0, 100, 100);
   gui_draw();
   EXPECT_EQ(gui_get_framebuffer(), nullptr);
}

TEST(StatusScreen, NullTextsAreEmpty)
{
   gui_init(kW, kH, 4);
   gui_set_message(nullptr);
   gui_set_footer(nullptr);
   gui_draw();
   EXPECT_EQ(gui_get_framebuffer()[120 * kW + 160], kBody);
}

} // namespace
