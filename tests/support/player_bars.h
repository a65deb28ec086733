#ifndef DISCARA_TESTS_PLAYER_BARS_H
#define DISCARA_TESTS_PLAYER_BARS_H

// The player's level bars as a test sees them: the level of a batch of
// samples, the bar length it makes, and the length of a bar in a picture of
// the screen.

#include <cstddef>
#include <cstdint>
#include <span>

#include "png_file.h"

namespace discara_test {

constexpr unsigned kBarLeft = 5; // each bar starts in this column
constexpr unsigned kLeftBarRow = 184;
constexpr unsigned kRightBarRow = 186;
constexpr std::uint32_t kBarColour = 0xCCCCCC;

// The average absolute value of channel (0 left, 1 right) over one batch of
// 735 stereo samples, as the player takes it; samples are interleaved, and
// a batch given short counts its missing samples as silence.
std::uint64_t channel_average(std::span<const std::int16_t> samples, std::size_t channel);
// The same for a batch as little-endian bytes (a WAV file's data).
std::uint64_t channel_average(std::span<const unsigned char> bytes, std::size_t channel);

// The bar length the player draws for an average: 32768 is full scale and
// spans 310 pixels; a started pixel is drawn.
unsigned bar_pixels(std::uint64_t average);

// The length of the bar in row of a screen picture.
unsigned bar_length(const Picture &screen, unsigned row);

} // namespace discara_test

#endif
