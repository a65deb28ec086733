// The cost of playing: discara.so loaded as a host loads it, playing a
// disc from the virtual drive linked into this program, with callbacks
// that do nothing. Reports the time of one steady frame, of the same frame
// paused and of the frame that paints the whole window, each beside the
// memory floor measured in the same loop, and how many SCSI commands one
// second of audio takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_player.h"
#include "memory_floor.h"

namespace {

using discara_bench::Player;

Player &the_player()
{
   static Player p;
   return p;
}

// The time of each benchmark iteration's frame and of the memory floor
// beside it, in the same loop so that both see the same machine.
struct FrameTimes
{
   std::chrono::steady_clock::duration frames{};
   std::chrono::steady_clock::duration floors{};
};

// `untimed`, when given, runs before each frame outside the benchmark's
// time and outside both sums.
FrameTimes time_against_floor(benchmark::State &state, Player &p, const std::function<void()> &untimed = {})
{
   using clock = std::chrono::steady_clock;
   discara_bench::MemoryFloor floor;
   FrameTimes times;
   uint32_t colour = 0;
   for (auto _ : state)
   {
      if (untimed)
      {
         state.PauseTiming();
         untimed();
         state.ResumeTiming();
      }
      const auto t0 = clock::now();
      p.plugin.api.run();
      const auto t1 = clock::now();
      floor.run(colour++);
      const auto t2 = clock::now();
      times.frames += t1 - t0;
      times.floors += t2 - t1;
   }
   return times;
}

// B pressed for one frame and released for the next: only a new press
// counts.
void press_b(Player &p)
{
   discara_bench::held_buttons = 1u << KOVRA_DEVICE_ID_JOYPAD_B;
   p.plugin.api.run();
   discara_bench::held_buttons = 0;
   p.plugin.api.run();
}

void report_against_floor(benchmark::State &state, const FrameTimes &times)
{
   const double n = double(state.iterations());
   state.counters["frame_ns"] = std::chrono::duration<double, std::nano>(times.frames).count() / n;
   state.counters["floor_ns"] = std::chrono::duration<double, std::nano>(times.floors).count() / n;
   state.counters["x_floor"] = double(times.frames.count()) / double(times.floors.count());
}

// Each iteration plays one frame and then runs the floor once, each timed
// on its own, so both see the same machine at the same moment.
void BM_SteadyFrame(benchmark::State &state)
{
   Player &p = the_player();
   if (!p.ready)
   {
      state.SkipWithError("no player");
      return;
   }
   // Past the first frames, which open the track and paint the window.
   for (int i = 0; i < 60; i++)
      p.plugin.api.run();
   report_against_floor(state, time_against_floor(state, p));
   state.SetItemsProcessed(state.iterations());
}
// Repeated so that the median of the runs is reported.
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same while paused: the frame draws the status screen and its bars
// but reads nothing, so the difference to the steady frame is the read
// through the file layer and the drive.
void BM_PausedFrame(benchmark::State &state)
{
   Player &p = the_player();
   if (!p.ready)
   {
      state.SkipWithError("no player");
      return;
   }
   press_b(p);
   const long batches = discara_bench::audio_batches;
   const FrameTimes times = time_against_floor(state, p);
   const bool played = discara_bench::audio_batches != batches;
   press_b(p); // playing again for what follows
   if (played)
   {
      state.SkipWithError("the player did not pause");
      return;
   }
   report_against_floor(state, times);
}
BENCHMARK(BM_PausedFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The frame that paints the whole window: kovra_init while paused starts
// the status screen over, as at load (not timed), and the next frame
// draws all of it, reading nothing.
void BM_FirstPaint(benchmark::State &state)
{
   Player &p = the_player();
   if (!p.ready)
   {
      state.SkipWithError("no player");
      return;
   }
   press_b(p);
   const FrameTimes times = time_against_floor(state, p, [&] { p.plugin.api.init(); });
   press_b(p); // playing again for what follows
   report_against_floor(state, times);
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Plays ten seconds with the drive's log on and counts its SG_IO lines.
void BM_ScsiCommandsPerAudioSecond(benchmark::State &state)
{
   Player &p = the_player();
   if (!p.ready)
   {
      state.SkipWithError("no player");
      return;
   }
   const std::string log = (p.dir / "sgio.log").string();
   double commands = 0;
   for (auto _ : state)
   {
      state.PauseTiming();
      std::filesystem::remove(log);
      p.drive.attach({{"VDRIVE", p.drives}, {"VDRIVE_LOG", log}});
      state.ResumeTiming();
      for (int frame = 0; frame < 600; frame++)
         p.plugin.api.run();
      state.PauseTiming();
      p.drive.attach({{"VDRIVE", p.drives}});
      std::ifstream in(log);
      size_t lines = 0;
      for (std::string line; std::getline(in, line);)
         lines += line.rfind("sg", 0) == 0;
      commands = double(lines) / 10.0;
      state.ResumeTiming();
   }
   state.counters["sgio_per_audio_second"] = commands;
}
BENCHMARK(BM_ScsiCommandsPerAudioSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
