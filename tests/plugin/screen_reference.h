#ifndef DISCARA_TESTS_SCREEN_REFERENCE_H
#define DISCARA_TESTS_SCREEN_REFERENCE_H

// Expected player screens, drawn by the real status screen module linked
// into the test, and PNG files to compare the front end's pictures with.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace discara_test {

constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 240;
constexpr int kLeftBarRow = 184;
constexpr int kRightBarRow = 186;
constexpr uint32_t kBarColour = 0xFFCCCCCC;

// The status window showing message and footer, with level bars of the
// given lengths in pixels painted over it.
std::vector<uint32_t> reference_screen(const std::string &message, const std::string &footer,
                                       unsigned left_bar = 0, unsigned right_bar = 0);

// The bar length the player draws for an average absolute sample value.
unsigned bar_pixels(uint64_t average);

// Pixels of a PNG as 0x00RRGGBB; empty when it cannot be read.
std::vector<uint32_t> read_png(const std::string &path, unsigned &width, unsigned &height);
bool write_png(const std::string &path, const std::vector<uint32_t> &pixels, unsigned width, unsigned height);

// Pixel-exact comparison; on a difference writes NAME.actual.png and
// NAME.expected.png into the working directory and describes the first
// differing pixel.
::testing::AssertionResult same_screen(const std::string &name, const std::vector<uint32_t> &actual,
                                       const std::vector<uint32_t> &expected);

} // namespace discara_test

#endif
