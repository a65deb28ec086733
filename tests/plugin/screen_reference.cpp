#include "screen_reference.h"

#include <png.h>

#include "status_screen.h"

namespace discara_test {

std::vector<uint32_t> reference_screen(const std::string &message, const std::string &footer,
                                       unsigned left_bar, unsigned right_bar)
{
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
   std::vector<uint32_t> pixels(fb, fb + kWidth * kHeight);
   for (unsigned i = 0; i < left_bar; i++)
      pixels[kLeftBarRow * kWidth + 5 + i] = kBarColour;
   for (unsigned i = 0; i < right_bar; i++)
      pixels[kRightBarRow * kWidth + 5 + i] = kBarColour;
   return pixels;
}

unsigned bar_pixels(uint64_t average)
{
   // 32768 is full scale and spans 310 pixels; a started pixel is drawn.
   return unsigned((average * 310 + 32767) / 32768);
}

std::vector<uint32_t> read_png(const std::string &path, unsigned &width, unsigned &height)
{
   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   if (!png_image_begin_read_from_file(&image, path.c_str()))
      return {};
   image.format = PNG_FORMAT_RGB;
   std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
   if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
      return {};
   width = image.width;
   height = image.height;
   std::vector<uint32_t> pixels(size_t(width) * height);
   for (size_t i = 0; i < pixels.size(); i++)
      pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
   return pixels;
}

bool write_png(const std::string &path, const std::vector<uint32_t> &pixels, unsigned width, unsigned height)
{
   std::vector<png_byte> rgb(pixels.size() * 3);
   for (size_t i = 0; i < pixels.size(); i++)
   {
      rgb[3 * i] = png_byte(pixels[i] >> 16);
      rgb[3 * i + 1] = png_byte(pixels[i] >> 8);
      rgb[3 * i + 2] = png_byte(pixels[i]);
   }
   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   image.width = width;
   image.height = height;
   image.format = PNG_FORMAT_RGB;
   return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

::testing::AssertionResult same_screen(const std::string &name, const std::vector<uint32_t> &actual,
                                       const std::vector<uint32_t> &expected)
{
   if (actual.size() != expected.size())
      return ::testing::AssertionFailure()
             << name << ": " << actual.size() << " pixels, expected " << expected.size();
   for (size_t i = 0; i < actual.size(); i++)
   {
      // The top byte of an XRGB8888 pixel carries nothing.
      if ((actual[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF))
      {
         write_png(name + ".actual.png", actual, kWidth, unsigned(actual.size() / kWidth));
         write_png(name + ".expected.png", expected, kWidth, unsigned(expected.size() / kWidth));
         return ::testing::AssertionFailure()
                << name << ": pixel (" << i % kWidth << ", " << i / kWidth << ") is 0x" << std::hex
                << actual[i] << ", expected 0x" << expected[i] << "; see " << name << ".actual.png";
      }
   }
   return ::testing::AssertionSuccess();
}

} // namespace discara_test
