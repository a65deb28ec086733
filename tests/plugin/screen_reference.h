#ifndef DISCARA_TESTS_SCREEN_REFERENCE_H
#define DISCARA_TESTS_SCREEN_REFERENCE_H

// Expected player screens, drawn by the real status screen module linked
// into the test.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png_file.h"

namespace discara_test {

constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 240;
constexpr int kLeftBarRow = 184;
constexpr int kRightBarRow = 186;
constexpr uint32_t kBarColour = 0xFFCCCCCC;

// The status window showing message and footer, with level bars of the
// given lengths in pixels painted over it.
Picture reference_screen(const std::string &message, const std::string &footer, unsigned left_bar = 0,
                         unsigned right_bar = 0);

// The bar length the player draws for an average absolute sample value.
unsigned bar_pixels(uint64_t average);

// Pixel-exact comparison; on a difference writes NAME.actual.png and
// NAME.expected.png into the working directory.
::testing::AssertionResult same_screen(const std::string &name, const Picture &actual,
                                       const Picture &expected);

} // namespace discara_test

#endif
