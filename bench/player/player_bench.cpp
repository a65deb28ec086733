// The cost of playing: discara.so loaded as a host loads it, playing a
// disc from the virtual drive linked into this program, with callbacks
// that do nothing. Reports the time of one steady frame and how many SCSI
// commands one second of audio takes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "vdrive.h"

namespace {

bool environment(unsigned cmd, void *data)
{
   switch (cmd)
   {
   case KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT:
      return *static_cast<int *>(data) == KOVRA_PIXEL_FORMAT_XRGB8888;
   case KOVRA_ENVIRONMENT_GET_SETTINGS_CHANGED:
      *static_cast<bool *>(data) = false;
      return true;
   default:
      return false;
   }
}
void video(const void *, unsigned, unsigned, size_t) {}
size_t audio_batch(const int16_t *, size_t frames)
{
   return frames;
}
void audio_sample(int16_t, int16_t) {}
void input_poll() {}
int16_t input_state(unsigned, unsigned, unsigned, unsigned)
{
   return 0;
}

std::string build_dir()
{
   const char *dir = std::getenv("DISCARA_BUILD_DIR");
   return dir ? dir : DISCARA_BUILD_DIR_DEFAULT;
}

// One plug-in playing one disc, set up once for the whole program.
struct player
{
   kovra_host::plugin_library plugin;
   std::filesystem::path dir;
   bool ready = false;

   player()
   {
      dir = std::filesystem::temp_directory_path() / ("discara-bench-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      // Two minutes of tone: the measured frames stay inside one track.
      const std::string cue = (dir / "bench.cue").string();
      const std::string mkdisc =
         build_dir() + "/bin/mkdisc '" + cue + "' audio:120:sine:440 audio:5:sine:660 >/dev/null";
      if (std::system(mkdisc.c_str()) != 0)
      {
         std::fprintf(stderr, "player_bench: %s failed\n", mkdisc.c_str());
         return;
      }
      setenv("VDRIVE", ("0=" + cue).c_str(), 1);
      vdrive_reload();

      std::vector<std::string> errors;
      if (!kovra_host::load_plugin(build_dir() + "/lib/discara.so", plugin, errors))
      {
         for (const auto &e : errors)
            std::fprintf(stderr, "player_bench: %s\n", e.c_str());
         return;
      }
      const auto &api = plugin.api;
      api.set_environment(environment);
      api.set_video_refresh(video);
      api.set_audio_sample(audio_sample);
      api.set_audio_sample_batch(audio_batch);
      api.set_input_poll(input_poll);
      api.set_input_state(input_state);
      api.init();
      kovra_content_info content{};
      content.path = "cdrom://drive0.cue";
      ready = api.load_game(&content);
      if (!ready)
         std::fprintf(stderr, "player_bench: the disc did not load\n");
   }

   ~player() { std::filesystem::remove_all(dir); }
};

player &the_player()
{
   static player p;
   return p;
}

void BM_SteadyFrame(benchmark::State &state)
{
   player &p = the_player();
   if (!p.ready)
   {
      state.SkipWithError("no player");
      return;
   }
   // Past the first frame, which opens the track.
   p.plugin.api.run();
   for (auto _ : state)
      p.plugin.api.run();
   state.SetItemsProcessed(state.iterations());
}
// Repeated so that the median of the runs is reported.
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Plays ten seconds with the drive's log on and counts its SG_IO lines.
void BM_ScsiCommandsPerAudioSecond(benchmark::State &state)
{
   player &p = the_player();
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
      setenv("VDRIVE_LOG", log.c_str(), 1);
      vdrive_reload();
      state.ResumeTiming();
      for (int frame = 0; frame < 600; frame++)
         p.plugin.api.run();
      state.PauseTiming();
      unsetenv("VDRIVE_LOG");
      vdrive_reload();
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
