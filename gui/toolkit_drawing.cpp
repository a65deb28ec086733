// Toolkit context, accelerator slots and the basic drawing primitives.

#include "toolkit.h"
#include "toolkit_private.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

namespace ui_detail {

UI_Gui *gui = nullptr;

bool accelerated(uint8_t slot, int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   const UI_Driver &drv = gui->accel[slot];
   // A slot registered with a null function would otherwise be called.
   if (!(drv.flags & UI_ACCEL_ENABLED) || drv.fn == nullptr)
      return false;
   // Slots 0 and 1 share one signature.
   auto fn = reinterpret_cast<UI_AccelLineFunction>(drv.fn);
   return fn(x1, y1, x2, y2, colour) == UI_OK;
}

} // namespace ui_detail

using ui_detail::clear;
using ui_detail::gui;

namespace {

// Stands in for a missing pixel-set callback, so a context set up without
// one draws nothing instead of jumping to address zero.
void discard_pixel(int32_t, int32_t, UI_Color) {}

} // namespace

extern "C" {

int32_t UI_Init(UI_Gui *ctx, UI_PixelSetFunction set_pixel, int32_t x_dim, int32_t y_dim)
{
   if (ctx == nullptr)
      return 1;
   ctx->set_pixel = set_pixel != nullptr ? set_pixel : discard_pixel;
   ctx->x_dim = x_dim;
   ctx->y_dim = y_dim;

   // The cursor in the bottom-right corner makes the first console
   // character clear the area and start at its top-left.
   ctx->console.cursor_x = x_dim - 5;
   ctx->console.cursor_y = y_dim - 5;
   ctx->console.x_start = 4;
   ctx->console.y_start = 4;
   ctx->console.x_end = x_dim - 5;
   ctx->console.y_end = y_dim - 5;

   ctx->font.glyphs = nullptr;
   ctx->font.char_width = 0;
   ctx->font.char_height = 0;
   ctx->font.first_char = 0;
   ctx->font.last_char = 0;
   ctx->font.widths = nullptr;

   ctx->h_space = 1;
   ctx->v_space = 1;
   ctx->forecolor = 0xFFFFFF;
   ctx->backcolor = 0x000000;
   ctx->screen_color = 0x5E8BEF;

   ctx->requested_window = nullptr;
   ctx->active_window = nullptr;
   ctx->previous_window = nullptr;

   for (UI_Driver &drv : ctx->accel)
   {
      drv.fn = nullptr;
      drv.flags = 0;
   }
   ctx->surface = UI_Surface{};
   gui = ctx;
   return 1;
}

int32_t UI_SelectGUI(UI_Gui *ctx)
{
   if (ctx != nullptr)
      gui = ctx;
   return 1;
}

int32_t UI_GetXDim(void)
{
   return gui != nullptr ? gui->x_dim : 0;
}

int32_t UI_GetYDim(void)
{
   return gui != nullptr ? gui->y_dim : 0;
}

void UI_SetForecolor(UI_Color colour)
{
   if (gui != nullptr)
      gui->forecolor = colour;
}

void UI_SetBackcolor(UI_Color colour)
{
   if (gui != nullptr)
      gui->backcolor = colour;
}

void UI_DriverRegister(uint8_t slot, UI_DriverFunction fn)
{
   if (gui == nullptr || slot >= UI_ACCEL_SLOTS)
      return;
   gui->accel[slot].fn = fn;
   gui->accel[slot].flags = UI_ACCEL_REGISTERED | UI_ACCEL_ENABLED;
}

void UI_SurfaceSet(uint32_t *pixels, int32_t width, int32_t height, int32_t stride)
{
   if (gui == nullptr)
      return;
   // A stride shorter than a row would let rows overlap; such a surface
   // is no surface at all.
   if (pixels == nullptr || width <= 0 || height <= 0 || stride < width)
      gui->surface = UI_Surface{};
   else
      gui->surface = UI_Surface{pixels, width, height, stride};
}

void UI_DriverEnable(uint8_t slot)
{
   if (gui == nullptr || slot >= UI_ACCEL_SLOTS)
      return;
   if (gui->accel[slot].flags & UI_ACCEL_REGISTERED)
      gui->accel[slot].flags |= UI_ACCEL_ENABLED;
}

void UI_DriverDisable(uint8_t slot)
{
   if (gui == nullptr || slot >= UI_ACCEL_SLOTS)
      return;
   if (gui->accel[slot].flags & UI_ACCEL_REGISTERED)
      clear(gui->accel[slot].flags, UI_ACCEL_ENABLED);
}

void UI_WaitForUpdate(void)
{
   UI_Gui *ctx = gui;
   if (ctx == nullptr)
      return;
   auto flags = ui_detail::flags_of(*ctx);
   flags.fetch_or(UI_GUI_WAITING);
   // UI_Update runs at frame rate at most; yielding keeps the wait cheap
   // without adding a sleep's latency.
   while (flags.load() & UI_GUI_WAITING)
      std::this_thread::yield();
}

void UI_DrawPixel(int32_t x, int32_t y, UI_Color colour)
{
   if (gui != nullptr)
      gui->set_pixel(x, y, colour);
}

void UI_DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   if (gui == nullptr)
      return;
   if (ui_detail::accelerated(UI_ACCEL_LINE, x1, y1, x2, y2, colour))
      return;

   // 64-bit deltas: the end points may lie anywhere in the 32-bit range.
   const int64_t dx = int64_t{x2} - x1;
   const int64_t dy = int64_t{y2} - y1;
   const int64_t adx = std::llabs(dx);
   const int64_t ady = std::llabs(dy);
   const int32_t step_x = dx > 0 ? 1 : -1;
   const int32_t step_y = dy > 0 ? 1 : -1;
   int32_t x = x1;
   int32_t y = y1;
   // One load of the callback for the whole shape, not one per pixel.
   const UI_PixelSetFunction plot = gui->set_pixel;

   plot(x, y, colour);
   if (adx >= ady)
   {
      int64_t acc = adx / 2;
      for (int64_t i = 0; i < adx; ++i)
      {
         acc += ady;
         x += step_x;
         if (acc >= adx)
         {
            y += step_y;
            acc -= adx;
         }
         plot(x, y, colour);
      }
   }
   else
   {
      int64_t acc = ady / 2;
      for (int64_t i = 0; i < ady; ++i)
      {
         acc += adx;
         y += step_y;
         if (acc >= ady)
         {
            x += step_x;
            acc -= ady;
         }
         plot(x, y, colour);
      }
   }
}

void UI_DrawFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   UI_DrawLine(x1, y1, x2, y1, colour);
   UI_DrawLine(x1, y2, x2, y2, colour);
   UI_DrawLine(x1, y1, x1, y2, colour);
   UI_DrawLine(x2, y1, x2, y2, colour);
}

void UI_FillFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   if (gui == nullptr)
      return;
   if (x2 < x1)
      std::swap(x1, x2);
   if (y2 < y1)
      std::swap(y1, y2);
   if (ui_detail::accelerated(UI_ACCEL_FILL, x1, y1, x2, y2, colour))
      return;
   // 64-bit counters end even when a corner sits on INT32_MAX.
   const UI_PixelSetFunction plot = gui->set_pixel;
   for (int64_t y = y1; y <= y2; ++y)
      for (int64_t x = x1; x <= x2; ++x)
         plot(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
}

void UI_FillScreen(UI_Color colour)
{
   if (gui != nullptr)
      UI_FillFrame(0, 0, gui->x_dim - 1, gui->y_dim - 1, colour);
}

void UI_DrawMesh(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour)
{
   if (gui == nullptr)
      return;
   if (x2 < x1)
      std::swap(x1, x2);
   if (y2 < y1)
      std::swap(y1, y2);
   const UI_PixelSetFunction plot = gui->set_pixel;
   for (int64_t y = y1; y <= y2; y += 2)
      for (int64_t x = x1; x <= x2; x += 2)
         plot(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
}

} // extern "C"
