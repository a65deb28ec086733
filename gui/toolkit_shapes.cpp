// Circles, arcs by octant, rounded frames and the bitmap painter. Every pixel
// goes through UI_DrawPixel, UI_DrawLine or UI_FillFrame, so the pixel-set
// callback and the line and fill accelerators see all of it; filled shapes
// are made of vertical lines and one band so an accelerator takes the bulk.
//
// Nothing is clipped. The walks run in 64 bits because a centre plus a
// radius may leave the 32-bit coordinate range; a point that no int32 can
// name lies off every surface and is dropped, and a line is cut to the part
// that can be named, which is all of it any surface can show.

#include "toolkit.h"
#include "toolkit_private.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace {

using ui_detail::gui;

constexpr int64_t kCoordMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kCoordMax = std::numeric_limits<int32_t>::max();

[[nodiscard]] constexpr bool representable(int64_t v)
{
   return v >= kCoordMin && v <= kCoordMax;
}

constexpr int32_t clamp_coord(int64_t v)
{
   return static_cast<int32_t>(v < kCoordMin ? kCoordMin : v > kCoordMax ? kCoordMax : v);
}

// The representable part of the span a..b (either order), or nothing when
// the whole span lies beyond one end of the range.
std::optional<std::pair<int32_t, int32_t>> span(int64_t a, int64_t b)
{
   if ((a < kCoordMin && b < kCoordMin) || (a > kCoordMax && b > kCoordMax))
      return std::nullopt;
   return std::pair{clamp_coord(a), clamp_coord(b)};
}

void pixel(int64_t x, int64_t y, UI_Color colour)
{
   if (representable(x) && representable(y))
      UI_DrawPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
}

void vertical_line(int64_t x, int64_t y1, int64_t y2, UI_Color colour)
{
   const auto ys = span(y1, y2);
   if (representable(x) && ys)
      UI_DrawLine(static_cast<int32_t>(x), ys->first, static_cast<int32_t>(x), ys->second, colour);
}

void horizontal_line(int64_t x1, int64_t x2, int64_t y, UI_Color colour)
{
   const auto xs = span(x1, x2);
   if (representable(y) && xs)
      UI_DrawLine(xs->first, static_cast<int32_t>(y), xs->second, static_cast<int32_t>(y), colour);
}

// Where one step (x, y) of the midpoint walk lands in each octant, indexed by
// bit number: the offset from the centre is (sx * a, sy * b) with (a, b) the
// step itself or, for the kOctants next to the vertical axis, swapped.
struct Octant
{
   bool swapped;
   int8_t sx;
   int8_t sy;
};

constexpr std::array<Octant, 8> kOctants = {{
   {false, +1, -1}, // 0x01 east to north-east
   {true, +1, -1},  // 0x02 north-east to north
   {true, -1, -1},  // 0x04 north to north-west
   {false, -1, -1}, // 0x08 north-west to west
   {false, -1, +1}, // 0x10 west to south-west
   {true, -1, +1},  // 0x20 south-west to south
   {true, +1, +1},  // 0x40 south to south-east
   {false, +1, +1}, // 0x80 south-east to east
}};

// The outline plots the kOctants of each step in this order; arcs use bit order.
constexpr std::array<uint8_t, 8> kCircleOrder = {4, 3, 7, 0, 5, 2, 6, 1};

void plot_octant(int64_t x0, int64_t y0, int64_t x, int64_t y, unsigned bit, UI_Color colour)
{
   const Octant &o = kOctants[bit];
   const int64_t a = o.swapped ? y : x;
   const int64_t b = o.swapped ? x : y;
   pixel(x0 + o.sx * a, y0 + o.sy * b, colour);
}

// The outline walk: one octant from the east point (r, 0) up to the
// diagonal, mirrored by the caller into the others.
template <typename Step>
void midpoint_walk(int64_t r, Step step)
{
   int64_t x = r;
   int64_t y = 0;
   int64_t e = 0;
   int64_t xd = 1 - 2 * r;
   while (y <= x)
   {
      step(x, y);
      e += 2 * y;
      ++y;
      if (2 * e + xd > 0)
      {
         --x;
         e += xd;
         xd += 2;
      }
   }
}

// The fill walk: one octant from the top point (0, r) to the diagonal.
template <typename Step>
void fill_walk(int64_t r, Step step)
{
   int64_t xd = 3 - 2 * r;
   int64_t x = 0;
   int64_t y = r;
   while (x <= y)
   {
      step(x, y);
      if (xd < 0)
      {
         xd += 4 * x + 6;
      }
      else
      {
         xd += 4 * (x - y) + 10;
         --y;
      }
      ++x;
   }
}

[[nodiscard]] bool valid_circle(int32_t x0, int32_t y0, int32_t r)
{
   return gui != nullptr && x0 >= 0 && y0 >= 0 && r > 0;
}

struct Corners
{
   int32_t left, top, right, bottom;
};

constexpr Corners ordered(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
   return {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

} // namespace

extern "C" {

void UI_DrawArc(int32_t x0, int32_t y0, int32_t r, uint8_t octant_bits, UI_Color colour)
{
   if (!valid_circle(x0, y0, r) || octant_bits == 0)
      return;
   midpoint_walk(r, [&](int64_t x, int64_t y) {
      for (unsigned bit = 0; bit < kOctants.size(); ++bit)
         if (octant_bits & (1u << bit))
            plot_octant(x0, y0, x, y, bit, colour);
   });
}

void UI_DrawCircle(int32_t x0, int32_t y0, int32_t r, UI_Color colour)
{
   if (!valid_circle(x0, y0, r))
      return;
   midpoint_walk(r, [&](int64_t x, int64_t y) {
      for (uint8_t bit : kCircleOrder)
         plot_octant(x0, y0, x, y, bit, colour);
   });
}

void UI_FillCircle(int32_t x0, int32_t y0, int32_t r, UI_Color colour)
{
   if (!valid_circle(x0, y0, r))
      return;
   const int64_t cx = x0;
   const int64_t cy = y0;
   fill_walk(r, [&](int64_t x, int64_t y) {
      vertical_line(cx - x, cy - y, cy + y, colour);
      vertical_line(cx + x, cy - y, cy + y, colour);
      if (x > 0)
      {
         vertical_line(cx - y, cy - x, cy + x, colour);
         vertical_line(cx + y, cy - x, cy + x, colour);
      }
   });
   // The outline walk reaches a few pixels the fill walk leaves out.
   UI_DrawCircle(x0, y0, r, colour);
}

void UI_DrawRoundFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, UI_Color colour)
{
   if (gui == nullptr)
      return;
   const auto [left, top, right, bottom] = ordered(x1, y1, x2, y2);
   // The radius is weighed against the corner coordinates, not the size.
   if (r > right || r > bottom)
      return;
   const int64_t l = left, t = top, rt = right, b = bottom;
   horizontal_line(l + r, rt - r, t, colour);
   horizontal_line(l + r, rt - r, b, colour);
   vertical_line(l, t + r, b - r, colour);
   vertical_line(rt, t + r, b - r, colour);

   // Each corner's centre must be representable to be handed to the arc.
   const auto corner = [&](int64_t cx, int64_t cy, uint8_t bits) {
      if (representable(cx) && representable(cy))
         UI_DrawArc(static_cast<int32_t>(cx), static_cast<int32_t>(cy), r, bits, colour);
   };
   corner(l + r, t + r, UI_ARC_N_NW | UI_ARC_NW_W);
   corner(rt - r, t + r, UI_ARC_E_NE | UI_ARC_NE_N);
   corner(l + r, b - r, UI_ARC_W_SW | UI_ARC_SW_S);
   corner(rt - r, b - r, UI_ARC_S_SE | UI_ARC_SE_E);
}

void UI_FillRoundFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, UI_Color colour)
{
   if (gui == nullptr || r <= 0)
      return;
   const auto [left, top, right, bottom] = ordered(x1, y1, x2, y2);
   const int64_t l = left, t = top, rt = right, b = bottom;

   // The middle band between the corner columns, in one fill.
   if (const auto xs = span(l + r, rt - r))
      UI_FillFrame(xs->first, top, xs->second, bottom, colour);

   // The four rounded ends, column by column.
   fill_walk(r, [&](int64_t x, int64_t y) {
      vertical_line(rt - r + x, t + r - y, b - r + y, colour);
      vertical_line(l + r - x, t + r - y, b - r + y, colour);
      if (x > 0)
      {
         vertical_line(l + r - y, t + r - x, b - r + x, colour);
         vertical_line(rt - r + y, t + r - x, b - r + x, colour);
      }
   });
}

void UI_DrawBMP(int32_t x, int32_t y, const UI_Bmp *bmp)
{
   if (gui == nullptr || bmp == nullptr || bmp->pixels == nullptr || bmp->bpp != 16)
      return;
   const uint32_t *word = bmp->pixels;
   for (uint32_t j = 0; j < bmp->height; ++j)
   {
      for (uint32_t i = 0; i < bmp->width; ++i, ++word)
      {
         // RGB565 in the low half-word; each channel keeps its low bits clear.
         const uint32_t r5 = (*word >> 11) & 0x1F;
         const uint32_t g6 = (*word >> 5) & 0x3F;
         const uint32_t b5 = *word & 0x1F;
         const UI_Color colour = (r5 * 8) << 16 | (g6 * 4) << 8 | (b5 * 8);
         pixel(int64_t{x} + i, int64_t{y} + j, colour);
      }
   }
}

} // extern "C"
