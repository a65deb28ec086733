/*
 * Computes the level of a sample batch and the bar length it should give, and measures the bar in
 * a screen picture to compare with it.
 */
#include "player_bars.h"

#include <vector>

namespace discara_test {

namespace {

constexpr std::size_t kBatchFrames = 735;

} // namespace

std::uint64_t channel_average(std::span<const std::int16_t> samples, std::size_t channel)
{
   std::uint64_t sum = 0;
   for (std::size_t i = channel; i < 2 * kBatchFrames && i < samples.size(); i += 2)
   {
      // Widened to 32 bits first, so that -32768 can be negated.
      const std::int32_t v = samples[i];
      sum += std::uint64_t(v < 0 ? -v : v);
   }
   return sum / kBatchFrames;
}

std::uint64_t channel_average(std::span<const unsigned char> bytes, std::size_t channel)
{
   std::vector<std::int16_t> samples(bytes.size() / 2);
   for (std::size_t i = 0; i < samples.size(); i++)
      samples[i] = std::int16_t(std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
   return channel_average(samples, channel);
}

unsigned bar_pixels(std::uint64_t average)
{
   // Adding 32767 rounds the division up: average 0 gives 0, 1 gives 1 and 32768 gives 310.
   return unsigned((average * 310 + 32767) / 32768);
}

unsigned bar_length(const Picture &screen, unsigned row)
{
   unsigned length = 0;
   // The bounds are checked before the pixel is read; a row below the picture gives 0.
   while (row < screen.height && kBarLeft + length < screen.width &&
          (screen.pixels[std::size_t(row) * screen.width + kBarLeft + length] & 0xFFFFFF) == kBarColour)
      length++;
   return length;
}

} // namespace discara_test
