// Instruction counts of a player frame for callgrind: the work to count
// runs inside one named function, and bench/frame_cost runs this program
// under callgrind with collection switched on for that function only.
//
//   player_frame_cost [--plugin PATH] steady|paused|first-paint|floor FRAMES
//
// steady: FRAMES steady frames of discara.so playing a tone disc from the
// virtual drive, past the first second; paused: the same frames paused
// (drawn, nothing read); first-paint: FRAMES times, kovra_init again
// while paused (not counted: the status screen starts over, as at load)
// and the frame after it, which paints the whole window; floor: FRAMES
// rounds of the memory floor (one 320x240x4 frame written, 2940 bytes
// copied).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_player.h"
#include "memory_floor.h"

extern "C" {

__attribute__((noinline)) void cost_steady_frames(const kovra_host::PluginApi &api, long frames)
{
   for (long i = 0; i < frames; i++)
      api.run();
}

__attribute__((noinline)) void cost_first_paint(const kovra_host::PluginApi &api)
{
   api.run();
}

__attribute__((noinline)) void cost_memory_floor(discara_bench::MemoryFloor &floor, long rounds)
{
   for (long i = 0; i < rounds; i++)
      floor.run(uint32_t(i));
}

} // extern "C"

namespace {

int usage()
{
   std::fprintf(stderr, "usage: player_frame_cost [--plugin PATH] steady|paused|first-paint|floor FRAMES\n"
                        "Runs the counted work inside cost_steady_frames, cost_first_paint or\n"
                        "cost_memory_floor, for callgrind's --toggle-collect (see bench/frame_cost).\n");
   return 2;
}

} // namespace

int main(int argc, char **argv)
{
   std::string plugin;
   int arg = 1;
   if (arg < argc && std::strcmp(argv[arg], "--help") == 0)
   {
      usage();
      return 0;
   }
   if (arg + 1 < argc && std::strcmp(argv[arg], "--plugin") == 0)
   {
      plugin = argv[arg + 1];
      arg += 2;
   }
   if (argc - arg != 2)
      return usage();
   const std::string mode = argv[arg];
   char *end = nullptr;
   const long frames = std::strtol(argv[arg + 1], &end, 10);
   if (*end != '\0' || frames <= 0)
      return usage();

   if (mode == "floor")
   {
      discara_bench::MemoryFloor floor;
      cost_memory_floor(floor, frames);
      return 0;
   }
   if (mode != "steady" && mode != "paused" && mode != "first-paint")
      return usage();
   discara_bench::Player player(plugin);
   if (!player.ready)
      return 1;
   // The first second opens the track and paints the whole window once.
   for (int i = 0; i < 60; i++)
      player.plugin.api.run();
   if (mode == "paused" || mode == "first-paint")
   {
      discara_bench::held_buttons = 1u << KOVRA_DEVICE_ID_JOYPAD_B;
      player.plugin.api.run();
      discara_bench::held_buttons = 0;
   }
   if (mode == "first-paint")
      for (long i = 0; i < frames; i++)
      {
         player.plugin.api.init();
         cost_first_paint(player.plugin.api);
      }
   else
      cost_steady_frames(player.plugin.api, frames);
   return 0;
}
