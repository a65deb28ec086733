/*
 * Draws the expected player screen with the linked status screen module, paints level bars into a
 * copy of its framebuffer, and compares pictures, saving both as PNG files when they differ.
 */
#include "screen_reference.h"

#include "status_screen.h"

namespace discara_test {

Picture reference_screen(const std::string &message, const std::string &footer, unsigned left_bar,
                         unsigned right_bar)
{
   // The module is set up once per process; later calls replace the texts and redraw.
   static bool ready = false;
   if (!ready)
   {
      gui_init(int(kWidth), int(kHeight), 4);
      gui_set_window_title("Audio Player");
      ready = true;
   }
   gui_set_message(message.c_str());
   gui_set_footer(footer.c_str());
   gui_draw();

   const uint32_t *fb = gui_get_framebuffer();
   // The bars are painted into this copy, not into the module's own framebuffer.
   Picture screen{kWidth, kHeight, std::vector<uint32_t>(fb, fb + kWidth * kHeight)};
   for (unsigned i = 0; i < left_bar; i++)
      screen.pixels[kLeftBarRow * kWidth + 5 + i] = kBarColour;
   for (unsigned i = 0; i < right_bar; i++)
      screen.pixels[kRightBarRow * kWidth + 5 + i] = kBarColour;
   return screen;
}

// Rounds up: 0 gives 0, 1 gives 33077 / 32768 = 1, and 16384 gives 155.
unsigned bar_pixels(uint64_t average)
{
   // 32768 is full scale and spans 310 pixels; a started pixel is drawn.
   return unsigned((average * 310 + 32767) / 32768);
}

::testing::AssertionResult same_screen(const std::string &name, const Picture &actual,
                                       const Picture &expected)
{
   ::testing::AssertionResult same = same_picture(actual, expected);
   if (!same)
   {
      write_png(name + ".actual.png", actual);
      write_png(name + ".expected.png", expected);
      return ::testing::AssertionFailure()
             << name << ": " << same.message() << "; see " << name << ".actual.png";
   }
   return same;
}

} // namespace discara_test
