#ifndef DISCARA_BENCH_PIXEL_AREA_H
#define DISCARA_BENCH_PIXEL_AREA_H

// A glyph-area accelerator (slot UI_ACCEL_AREA) for the benchmarks: the
// toolkit opens a rectangle, then pushes its pixels one at a time, left to
// right and row by row; each goes to `Put` with the place it lands at. The
// toolkit's push function takes the colour alone, so the cursor is static:
// one area open at a time, as the toolkit draws.

#include <cstdint>

#include "toolkit.h"

namespace discara_bench {

template <void (*Put)(int32_t x, int32_t y, UI_Color colour)>
class PixelArea
{
public:
   // The accelerator to register: UI_DriverRegister(UI_ACCEL_AREA, PixelArea<...>::driver()).
   static UI_DriverFunction driver() { return reinterpret_cast<UI_DriverFunction>(open); }

private:
   static UI_PixelPushFunction open(int32_t x1, int32_t y1, int32_t x2, int32_t)
   {
      left_ = x1;
      right_ = x2;
      x_ = x1;
      y_ = y1;
      return push;
   }

   static void push(UI_Color colour)
   {
      Put(x_, y_, colour);
      if (++x_ > right_)
      {
         x_ = left_;
         ++y_;
      }
   }

   static inline int32_t left_ = 0, right_ = 0, x_ = 0, y_ = 0;
};

} // namespace discara_bench

#endif
