/*
 * Converts between PNG files and packed 32-bit pixels through libpng's simplified API, using a
 * buffer of three bytes per pixel in both directions. The comparison works on the unpacked
 * pictures and reports differences as gtest results.
 */
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <string>

namespace discara_test {

std::optional<Picture> read_png(const std::filesystem::path &path)
{
   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   if (!png_image_begin_read_from_file(&image, path.c_str()))
      return std::nullopt;
   // Set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE takes the
   // buffer size from it.
   image.format = PNG_FORMAT_RGB;
   std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
   if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
   {
      png_image_free(&image);
      return std::nullopt;
   }
   Picture picture{image.width, image.height, std::vector<std::uint32_t>(size_t(image.width) * image.height)};
   // Red ends up highest: the bytes 12, 34, 56 in hex become 0x00123456.
   for (size_t i = 0; i < picture.pixels.size(); i++)
      picture.pixels[i] =
         std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
   return picture;
}

bool write_png(const std::filesystem::path &path, const Picture &picture)
{
   std::vector<png_byte> rgb(picture.pixels.size() * 3);
   for (size_t i = 0; i < picture.pixels.size(); i++)
   {
      rgb[3 * i] = png_byte(picture.pixels[i] >> 16);
      rgb[3 * i + 1] = png_byte(picture.pixels[i] >> 8);
      rgb[3 * i + 2] = png_byte(picture.pixels[i]);
   }
   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   image.width = picture.width;
   image.height = picture.height;
   image.format = PNG_FORMAT_RGB;
   // A row stride of 0 tells libpng that the rows follow each other without padding.
   const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
   png_image_free(&image);
   return written;
}

::testing::AssertionResult same_picture(const Picture &actual, const Picture &expected, std::uint32_t mask)
{
   // The pixel counts are compared as well as the sizes, because the loop below indexes both
   // vectors by the count of actual.
   if (actual.width != expected.width || actual.height != expected.height ||
       actual.pixels.size() != expected.pixels.size())
      return ::testing::AssertionFailure() << actual.width << " x " << actual.height << " pixels, expected "
                                           << expected.width << " x " << expected.height;
   constexpr int kShown = 10;
   size_t differing = 0;
   std::string report;
   for (size_t i = 0; i < actual.pixels.size(); i++)
   {
      const std::uint32_t got = actual.pixels[i] & mask, want = expected.pixels[i] & mask;
      if (got == want)
         continue;
      // Every difference is counted, but only the first ten are described.
      if (differing++ < kShown)
      {
         char line[96];
         // The index is turned back into column and row: with a width of 320, index 325 is (5, 1).
         std::snprintf(line, sizeof line, "\n  (%zu, %zu): 0x%06X, expected 0x%06X", i % actual.width,
                       i / actual.width, unsigned(got), unsigned(want));
         report += line;
      }
   }
   if (differing == 0)
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << differing << " pixels differ:" << report;
}

} // namespace discara_test
