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

// A glyph-area accelerator over the status screen's frame buffer: the
// rectangle is opened, then every pixel pushed lands at the next position.
struct
{
   int32_t x1, x2, x, y;
} area;

void push_pixel(UI_Color colour)
{
   if (area.x >= 0 && area.y >= 0 && area.x < 320 && area.y < 240)
      gui_get_framebuffer()[area.y * 320 + area.x] = colour;
   if (++area.x > area.x2)
   {
      area.x = area.x1;
      ++area.y;
   }
}

UI_PixelPushFunction open_area(int32_t x1, int32_t y1, int32_t x2, int32_t)
{
   area = {x1, x2, x1, y1};
   return push_pixel;
}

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
         UI_DriverRegister(UI_ACCEL_AREA, reinterpret_cast<UI_DriverFunction>(open_area));
      draw_frame(0);
      cost_steady_paint(count);
   }
   else
      return 2;
   return 0;
}
