#ifndef DISCARA_TESTS_PIXEL_RECORDER_H
#define DISCARA_TESTS_PIXEL_RECORDER_H

// A pixel-set callback for the toolkit that records every call in order.
// The callback is a plain function pointer, so it reports through one list.

#include <cstdint>
#include <ostream>
#include <vector>

namespace discara_test {

struct PixelCall
{
   std::int32_t x, y;
   std::uint32_t colour;
   bool operator==(const PixelCall &) const = default;
};

std::ostream &operator<<(std::ostream &os, const PixelCall &c);

// Every call record_pixel took since the list was last cleared.
std::vector<PixelCall> &pixel_calls();
// Of the shape of the toolkit's pixel-set callback.
void record_pixel(std::int32_t x, std::int32_t y, std::uint32_t colour);
// The colours of the recorded calls that hit (x, y), in order.
std::vector<std::uint32_t> colours_at(std::int32_t x, std::int32_t y);

} // namespace discara_test

#endif
