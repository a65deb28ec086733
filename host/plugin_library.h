#ifndef KOVRA_HOST_PLUGIN_LIBRARY_H
#define KOVRA_HOST_PLUGIN_LIBRARY_H

// A plug-in shared library and its 25 entry points.

#include <string>
#include <vector>

#include "kovra.h"

namespace kovra_host {

// clang-format off
#define KOVRA_HOST_ENTRY_POINTS(X) \
   X(set_environment) \
   X(set_video_refresh) \
   X(set_audio_sample) \
   X(set_audio_sample_batch) \
   X(set_input_poll) \
   X(set_input_state) \
   X(api_version) \
   X(get_system_info) \
   X(get_system_av_info) \
   X(init) \
   X(deinit) \
   X(load_game) \
   X(load_game_special) \
   X(unload_game) \
   X(run) \
   X(reset) \
   X(set_controller_port_device) \
   X(get_region) \
   X(serialize_size) \
   X(serialize) \
   X(unserialize) \
   X(get_memory_data) \
   X(get_memory_size) \
   X(cheat_reset) \
   X(cheat_set)
// clang-format on

struct PluginApi
{
#define KOVRA_HOST_MEMBER(name) decltype(&kovra_##name) name = nullptr;
   KOVRA_HOST_ENTRY_POINTS(KOVRA_HOST_MEMBER)
#undef KOVRA_HOST_MEMBER
};

struct PluginLibrary
{
   void *handle = nullptr;
   PluginApi api;
};

// Opens path and looks up every entry point. On failure returns false with
// one line per problem in errors: the loader's message, or each missing
// entry point by name.
[[nodiscard]] bool load_plugin(const std::string &path, PluginLibrary &plugin,
                               std::vector<std::string> &errors);

} // namespace kovra_host

#endif
