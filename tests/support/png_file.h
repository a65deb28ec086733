#ifndef DISCARA_TESTS_PNG_FILE_H
#define DISCARA_TESTS_PNG_FILE_H

// Pictures as PNG files, and a pixel-for-pixel comparison that says where
// two pictures differ.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace discara_test {

// Rows of XRGB8888 pixels, top row first.
struct Picture
{
   unsigned width = 0;
   unsigned height = 0;
   std::vector<std::uint32_t> pixels;
};

// The pixels of an RGB or RGBA PNG as 0x00RRGGBB; nothing when the file
// cannot be read.
std::optional<Picture> read_png(const std::filesystem::path &path);
// An 8-bit RGB PNG; the top byte of each pixel is dropped.
bool write_png(const std::filesystem::path &path, const Picture &picture);

// Same size and the same colour in every pixel; the bits of a pixel outside
// mask are not compared (by default the top byte, which carries nothing in
// XRGB8888). A failure counts the differing pixels and names the first few.
::testing::AssertionResult same_picture(const Picture &actual, const Picture &expected,
                                        std::uint32_t mask = 0x00FFFFFF);

} // namespace discara_test

#endif
