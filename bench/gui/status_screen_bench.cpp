// Status screen frame costs: one steady-state player frame (new message,
// footer, gui_draw) and the first full paint after gui_init, each beside
// the memory floor timed in the same loop, and with the number of
// pixel-set calls it would make without accelerators.
#include "status_screen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "memory_floor.h"
#include "pixel_area.h"

namespace {

const char *const kTitle = "Audio Player";
const char *const kFooter = "Left/Right = Previous/Next, B = Pause";

// The player's message for a frame: the elapsed time moves on.
void player_message(char (&buf)[512], long frame)
{
   const long s = (frame / 60) % 270;
   std::snprintf(buf, sizeof buf, "Track 03 of 12\n\nPlaying: %02ld:%02ld / 04:30", s / 60, s % 60);
}

// Counting the pixel-set calls of the real screen: the line and fill
// accelerators count and hand the shape back to software, the glyph area
// accelerator counts and forwards each pixel to the screen's own writer.
long pixel_calls;

UI_Result count_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color)
{
   pixel_calls += std::max(std::labs(long(x2) - x1), std::labs(long(y2) - y1)) + 1;
   return UI_FAIL;
}

UI_Result count_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color)
{
   pixel_calls += (long(x2) - x1 + 1) * (long(y2) - y1 + 1);
   return UI_FAIL;
}

void count_pixel(int32_t x, int32_t y, UI_Color c)
{
   ++pixel_calls;
   UserPixelSetFunction(x, y, c);
}
using CountingArea = discara_bench::PixelArea<count_pixel>;

// Runs fn with counting accelerators on the status screen's context (the
// current one after gui_init) and returns the calls it made. The screen's
// own accelerators come back with the next gui_init.
template <typename Fn>
long count_pixel_calls(Fn fn)
{
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(count_line));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(count_fill));
   UI_DriverRegister(UI_ACCEL_AREA, CountingArea::driver());
   pixel_calls = 0;
   fn();
   for (uint8_t slot = 0; slot < UI_ACCEL_SLOTS; ++slot)
      UI_DriverDisable(slot);
   return pixel_calls;
}

void setup_screen()
{
   gui_init(320, 240, 4);
   gui_set_window_title(kTitle);
}

void draw_frame(long frame)
{
   char message[512];
   player_message(message, frame);
   gui_set_message(message);
   gui_set_footer(kFooter);
   gui_draw();
}

using Clock = std::chrono::steady_clock;

// Times against the floor, as counters: the work's and the floor's
// nanoseconds and their ratio.
void report(benchmark::State &state, Clock::duration work, Clock::duration floor)
{
   const double n = double(state.iterations());
   state.counters["work_ns"] = std::chrono::duration<double, std::nano>(work).count() / n;
   state.counters["floor_ns"] = std::chrono::duration<double, std::nano>(floor).count() / n;
   state.counters["x_floor"] = double(work.count()) / double(floor.count());
}

void BM_StatusScreenSteadyFrame(benchmark::State &state)
{
   setup_screen();
   draw_frame(0); // the first paint is measured on its own below
   discara_bench::MemoryFloor floor;
   Clock::duration work{}, floors{};
   long frame = 1;
   for (auto _ : state)
   {
      const auto t0 = Clock::now();
      draw_frame(frame++);
      benchmark::DoNotOptimize(gui_get_framebuffer()[120 * 320 + 160]);
      const auto t1 = Clock::now();
      floor.run(uint32_t(frame));
      work += t1 - t0;
      floors += Clock::now() - t1;
   }
   report(state, work, floors);
   state.counters["pixel_calls"] = double(count_pixel_calls([&] { draw_frame(frame); }));
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusScreenSteadyFrame)->Unit(benchmark::kMicrosecond);

void BM_StatusScreenFirstPaint(benchmark::State &state)
{
   discara_bench::MemoryFloor floor;
   Clock::duration work{}, floors{};
   for (auto _ : state)
   {
      state.PauseTiming();
      setup_screen();
      // The frame buffer is fresh: touch it once so that the first paint
      // is not charged the kernel's page faults.
      floor.run(0);
      std::fill_n(gui_get_framebuffer(), 320 * 240, 0u);
      state.ResumeTiming();
      const auto t0 = Clock::now();
      draw_frame(0);
      benchmark::DoNotOptimize(gui_get_framebuffer()[0]);
      const auto t1 = Clock::now();
      floor.run(1);
      work += t1 - t0;
      floors += Clock::now() - t1;
   }
   report(state, work, floors);
   setup_screen();
   state.counters["pixel_calls"] = double(count_pixel_calls([] { draw_frame(0); }));
}
BENCHMARK(BM_StatusScreenFirstPaint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
