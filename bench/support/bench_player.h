#ifndef DISCARA_BENCH_BENCH_PLAYER_H
#define DISCARA_BENCH_BENCH_PLAYER_H

// discara.so loaded as a host loads it, playing a two-minute tone disc from
// the virtual drive linked into the benchmark program, with callbacks that
// do nothing. Set up once per program.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drive_session.h"
#include "plugin_library.h"

namespace discara_bench {

inline bool environment(unsigned cmd, void *data)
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
inline void video(const void *, unsigned, unsigned, size_t) {}
// Audio batches delivered so far.
inline long audio_batches = 0;
inline size_t audio_batch(const int16_t *, size_t frames)
{
   ++audio_batches;
   return frames;
}
inline void audio_sample(int16_t, int16_t) {}
inline void input_poll() {}
// The joypad buttons held, bit n for id n of port 0.
inline uint32_t held_buttons = 0;
inline int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
   if (port != 0 || device != KOVRA_DEVICE_JOYPAD || index != 0 || id >= 32)
      return 0;
   return int16_t((held_buttons >> id) & 1);
}

inline std::string build_dir()
{
   const char *dir = std::getenv("DISCARA_BUILD_DIR");
   return dir ? dir : DISCARA_BUILD_DIR_DEFAULT;
}

struct Player
{
   // Detached last, once the plug-in is gone.
   discara_test::DriveSession drive;
   kovra_host::PluginLibrary plugin;
   std::filesystem::path dir;
   std::string drives; // the VDRIVE setting
   bool ready = false;

   // plugin_path empty: $DISCARA_BENCH_PLUGIN, else the build's own
   // discara.so (the variable lets an older build be measured beside it).
   explicit Player(std::string plugin_path = {})
   {
      if (plugin_path.empty())
      {
         const char *chosen = std::getenv("DISCARA_BENCH_PLUGIN");
         plugin_path = chosen ? chosen : build_dir() + "/lib/discara.so";
      }
      dir = std::filesystem::temp_directory_path() / ("discara-bench-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      // Two minutes of tone: the measured frames stay inside one track.
      const std::string cue = (dir / "bench.cue").string();
      const std::string mkdisc =
         build_dir() + "/bin/mkdisc '" + cue + "' audio:120:sine:440 audio:5:sine:660 >/dev/null";
      if (std::system(mkdisc.c_str()) != 0)
      {
         std::fprintf(stderr, "bench: %s failed\n", mkdisc.c_str());
         return;
      }
      drives = "0=" + cue;
      drive.attach({{"VDRIVE", drives}});

      std::vector<std::string> errors;
      if (!kovra_host::load_plugin(plugin_path, plugin, errors))
      {
         for (const auto &e : errors)
            std::fprintf(stderr, "bench: %s\n", e.c_str());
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
         std::fprintf(stderr, "bench: the disc did not load\n");
   }

   ~Player() { std::filesystem::remove_all(dir); }
   Player(const Player &) = delete;
   Player &operator=(const Player &) = delete;
};

} // namespace discara_bench

#endif
