// Instruction counts of the status screen for callgrind (see
// bench/frame_cost): the counted work runs inside one named function.
//
//   gui_paint_cost first-paint|steady|steady-area-slot|floor COUNT
//
// first-paint: COUNT times gui_init and the title (not counted), then the
// first frame's message, footer and gui_draw (counted); steady: COUNT
// player frames after the first; steady-area-slot: the same with glyphs
// pushed pixel by pixel through a glyph-area accelerator (slot 2) that
// writes the frame buffer, the alternative to the screen's glyph rows;
// floor: COUNT rounds of the memory floor.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory_floor.h"
#include "pixel_area.h"
#include "status_screen.h"

namespace {

const char *const kFooter = "Left/Right = Previous/Next, B = Pause";

void draw_frame(long frame)
{
   char message[512];
   const long s = (frame / 60) % 270;
   std::snprintf(message, sizeof message, "Track 03 of 12\n\nPlaying: %02ld:%02ld / 04:30", s / 60, s % 60);
   gui_set_message(message);
   gui_set_footer(kFooter);
   gui_draw();
}

// A glyph-area accelerator over the status screen's frame buffer.
void put_pixel(int32_t x, int32_t y, UI_Color colour)
{
   if (x >= 0 && y >= 0 && x < 320 && y < 240)
      gui_get_framebuffer()[y * 320 + x] = colour;
}
using FrameBufferArea = discara_bench::PixelArea<put_pixel>;

void setup_screen()
{
   gui_init(320, 240, 4);
   gui_set_window_title("Audio Player");
}

} // namespace

extern "C" {

__attribute__((noinline)) void cost_first_paint()
{
   draw_frame(0);
}

__attribute__((noinline)) void cost_steady_paint(long frames)
{
   for (long i = 1; i <= frames; i++)
      draw_frame(i);
}

__attribute__((noinline)) void cost_memory_floor(discara_bench::MemoryFloor &floor, long rounds)
{
   for (long i = 0; i < rounds; i++)
      floor.run(uint32_t(i));
}

} // extern "C"

int main(int argc, char **argv)
{
   if (argc != 3)
   {
      std::fprintf(stderr, "usage: gui_paint_cost first-paint|steady|steady-area-slot|floor COUNT\n"
                           "Runs the counted work inside cost_first_paint, cost_steady_paint or\n"
                           "cost_memory_floor, for callgrind's --toggle-collect (see bench/frame_cost).\n");
      return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
   }
   const std::string mode = argv[1];
   char *end = nullptr;
   const long count = std::strtol(argv[2], &end, 10);
   if (*end != '\0' || count <= 0)
      return 2;
   if (mode == "floor")
   {
      discara_bench::MemoryFloor floor;
      cost_memory_floor(floor, count);
   }
   else if (mode == "first-paint")
      for (long i = 0; i < count; i++)
      {
         setup_screen();
         cost_first_paint();
      }
   else if (mode == "steady" || mode == "steady-area-slot")
   {
      setup_screen();
      if (mode == "steady-area-slot")
         UI_DriverRegister(UI_ACCEL_AREA, FrameBufferArea::driver());
      draw_frame(0);
      cost_steady_paint(count);
   }
   else
      return 2;
   return 0;
}
