/*
 * Records pixel calls in one list shared by the whole program. Nothing here clears it, so a test
 * empties it through pixel_calls() before counting afresh.
 */
#include "pixel_recorder.h"

namespace discara_test {

std::ostream &operator<<(std::ostream &os, const PixelCall &c)
{
   // std::dec stops later numbers on this stream from printing in hex.
   return os << "(" << c.x << ", " << c.y << ", 0x" << std::hex << c.colour << std::dec << ")";
}

std::vector<PixelCall> &pixel_calls()
{
   static std::vector<PixelCall> recorded;
   return recorded;
}

void record_pixel(std::int32_t x, std::int32_t y, std::uint32_t colour)
{
   pixel_calls().push_back({x, y, colour});
}

std::vector<std::uint32_t> colours_at(std::int32_t x, std::int32_t y)
{
   std::vector<std::uint32_t> out;
   for (const PixelCall &c : pixel_calls())
      if (c.x == x && c.y == y)
         out.push_back(c.colour);
   return out;
}

} // namespace discara_test
