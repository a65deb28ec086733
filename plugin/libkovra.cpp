// The plug-in's face towards the host: the entry points, the negotiation
// through the environment callback, and the input cache that mirrors the
// host's joypad into the bitmask the player reads every frame.

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "discara.h"
#include "file_stream.h"
#include "kovra.h"

// C linkage keeps the names unmangled, so the host finds each entry point by its plain name; the
// visibility attribute keeps them exported even in a build that hides symbols by default.
#define KOVRA_EXPORT extern "C" __attribute__((visibility("default")))

kovra_audio_sample_batch audio_batch_cb = nullptr;
kovra_video_refresh video_cb = nullptr;

namespace {

kovra_environment environ_cb = nullptr;
kovra_audio_sample audio_cb = nullptr;
kovra_input_poll input_poll_cb = nullptr;
kovra_input_state input_state_cb = nullptr;

// Declared apart from its definition because GCC rejects a trailing attribute on a definition.
// With it the compiler checks the arguments from the third on against the format string.
void fallback_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

void fallback_log(int level, const char *format, ...)
{
   (void)level;
   va_list args;
   va_start(args, format);
   std::vfprintf(stderr, format, args);
   va_end(args);
}

// Filled in by the host; only the function pointer is taken from it, and only when it is non-null.
kovra_log_callback logging = {};

// The host's answer to KOVRA_ENVIRONMENT_GET_BASE_DIRECTORY. Kept for the
// host's sake; the player has no files of its own.
char kovra_base_directory[4096] = {};

// The content text read at load. Nothing parses it: the player works from
// the disc's table of contents, which reading it has filled.
char *cue_sheet = nullptr;

constexpr kovra_controller_description controllers[] = {
   {"Controller", KOVRA_DEVICE_SUBCLASS(KOVRA_DEVICE_JOYPAD, 1)},
};
constexpr kovra_controller_info ports[] = {
   {controllers, 1},
   {nullptr, 0},
};

// One block of host input to mirror every frame; all ranges inclusive.
struct descriptor
{
   int device;
   int port_min;
   int port_max;
   int index_min;
   int index_max;
   int id_min;
   int id_max;
};

constexpr descriptor joypad = {KOVRA_DEVICE_JOYPAD, 0, 0, 0, 0, 0, 15};
// Cached for completeness; nothing reads the sticks.
constexpr descriptor analog = {KOVRA_DEVICE_ANALOG, 0, 0, 0, 1, 0, 1};

[[nodiscard]] constexpr int index_count(const descriptor &d)
{
   return d.index_max - d.index_min + 1;
}
[[nodiscard]] constexpr int id_count(const descriptor &d)
{
   return d.id_max - d.id_min + 1;
}

constexpr size_t value_count(const descriptor &d)
{
   return size_t(d.port_max - d.port_min + 1) * size_t(index_count(d)) * size_t(id_count(d));
}

// Every minimum in the table is 0, so the entry index needs no offsets.
constexpr size_t value_slot(const descriptor &d, int port, int index, int id)
{
   return size_t((port * index_count(d) + index) * id_count(d) + id);
}

// The values last polled, one per port, index and id of each block.
struct input_cache
{
   std::array<uint16_t, value_count(joypad)> joypad_values{};
   std::array<uint16_t, value_count(analog)> analog_values{};
};

// Exists from init to deinit; before and after, no input is polled.
std::optional<input_cache> cache;

void poll_descriptor(const descriptor &d, std::span<uint16_t> values)
{
   for (int port = d.port_min; port <= d.port_max; port++)
      for (int index = d.index_min; index <= d.index_max; index++)
         for (int id = d.id_min; id <= d.id_max; id++)
            values[value_slot(d, port, index, id)] =
               uint16_t(input_state_cb(unsigned(port), unsigned(d.device), unsigned(index), unsigned(id)));
}

uint32_t joypad_mask()
{
   uint32_t mask = 0;
   if (!cache)
      return mask;
   for (int id = joypad.id_min; id <= joypad.id_max; id++)
      if (cache->joypad_values[value_slot(joypad, 0, 0, id)])
         mask |= uint32_t(1) << id;
   return mask;
}

} // namespace

kovra_log_printf log_cb = fallback_log;

KOVRA_EXPORT void kovra_set_environment(kovra_environment cb)
{
   environ_cb = cb;
   // Back to the fallback first, so log_cb is never null and an earlier host's logger does not
   // linger when the new one offers none.
   log_cb = fallback_log;
   if (!environ_cb)
      return;

   if (environ_cb(KOVRA_ENVIRONMENT_GET_LOG_INTERFACE, &logging) && logging.log)
      log_cb = logging.log;

   environ_cb(KOVRA_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<kovra_controller_info *>(ports));

   // False because kovra_load_game refuses to start without a content path.
   bool runs_without_content = false;
   environ_cb(KOVRA_ENVIRONMENT_SET_RUNS_WITHOUT_CONTENT, &runs_without_content);
}

KOVRA_EXPORT void kovra_set_video_refresh(kovra_video_refresh cb)
{
   video_cb = cb;
}
KOVRA_EXPORT void kovra_set_audio_sample(kovra_audio_sample cb)
{
   audio_cb = cb;
}
KOVRA_EXPORT void kovra_set_audio_sample_batch(kovra_audio_sample_batch cb)
{
   audio_batch_cb = cb;
}
KOVRA_EXPORT void kovra_set_input_poll(kovra_input_poll cb)
{
   input_poll_cb = cb;
}
KOVRA_EXPORT void kovra_set_input_state(kovra_input_state cb)
{
   input_state_cb = cb;
}

KOVRA_EXPORT unsigned kovra_api_version(void)
{
   return KOVRA_API_VERSION;
}

KOVRA_EXPORT void kovra_get_system_info(kovra_system_info *info)
{
   if (!info)
      return;
   std::memset(info, 0, sizeof(*info));
   info->library_name = "Discara Audio Player";
   info->library_version = "1.0";
   info->valid_extensions = "cue|bin";
   // kovra_load_game opens info->path itself and never looks at info->data.
   info->needs_full_path = true;
   info->no_extraction = false;
}

KOVRA_EXPORT void kovra_get_system_av_info(kovra_system_av_info *info)
{
   if (!info)
      return;
   std::memset(info, 0, sizeof(*info));
   // Must match the size given to discara_init in kovra_init, which is the size of the frames
   // passed to video_cb.
   info->geometry.base_width = 320;
   info->geometry.base_height = 240;
   info->geometry.max_width = 320;
   info->geometry.max_height = 240;
   info->geometry.aspect_ratio = 4.0f / 3.0f;
   // The two rates fix the player's batch: 44100 / 60 = 735 stereo frames per call. Changing
   // either one means changing kFramesPerVideoFrame in discara.cpp too.
   info->timing.fps = 60.0;
   info->timing.sample_rate = 44100.0;
}

KOVRA_EXPORT void kovra_init(void)
{
   if (environ_cb)
   {
      const char *dir = nullptr;
      if (environ_cb(KOVRA_ENVIRONMENT_GET_BASE_DIRECTORY, &dir) && dir && *dir)
         std::snprintf(kovra_base_directory, sizeof(kovra_base_directory), "%s", dir);
   }

   // A second init starts from a cleared cache, as the first did.
   cache.emplace();

   discara_init(320, 240);
}

KOVRA_EXPORT void kovra_deinit(void)
{
   discara_free();
   cache.reset();
   std::free(cue_sheet);
   cue_sheet = nullptr;
}

KOVRA_EXPORT bool kovra_load_game(const kovra_content_info *info)
{
   // The null description ends the list; the zeros beside it could not, since 0 is also a valid
   // port, index and id.
   const kovra_input_descriptor desc[] = {
      {0, KOVRA_DEVICE_JOYPAD, 0, KOVRA_DEVICE_ID_JOYPAD_LEFT, "Left"},
      {0, KOVRA_DEVICE_JOYPAD, 0, KOVRA_DEVICE_ID_JOYPAD_UP, "Up"},
      {0, KOVRA_DEVICE_JOYPAD, 0, KOVRA_DEVICE_ID_JOYPAD_DOWN, "Down"},
      {0, KOVRA_DEVICE_JOYPAD, 0, KOVRA_DEVICE_ID_JOYPAD_RIGHT, "Right"},
      {0, KOVRA_DEVICE_JOYPAD, 0, KOVRA_DEVICE_ID_JOYPAD_A, "A"},
      {0, KOVRA_DEVICE_JOYPAD, 0, KOVRA_DEVICE_ID_JOYPAD_B, "B"},
      {0, 0, 0, 0, nullptr},
   };

   if (environ_cb)
   {
      environ_cb(KOVRA_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<kovra_input_descriptor *>(desc));
      // The player's framebuffer holds 32-bit pixels and is presented with a pitch of width * 4,
      // so a host that refuses this format cannot show it and the load fails.
      int format = KOVRA_PIXEL_FORMAT_XRGB8888;
      if (!environ_cb(KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT, &format))
      {
         log_cb(KOVRA_LOG_INFO, "XRGB8888 is not supported.\n");
         return false;
      }
   }

   if (!info || !info->path)
      return false;

   // A host may load content again without deinit; the earlier text goes.
   std::free(cue_sheet);
   // Nulled before the read, so that a failure below does not leave a dangling pointer for
   // kovra_deinit to free again.
   cue_sheet = nullptr;

   void *buffer = nullptr;
   int64_t length = 0;
   if (!filestream_read_file(info->path, &buffer, &length))
   {
      std::printf("Error reading from path: %s\n", info->path);
      std::fflush(stdout);
      return false;
   }
   cue_sheet = static_cast<char *>(buffer);
   return true;
}

KOVRA_EXPORT bool kovra_load_game_special(unsigned, const kovra_content_info *, size_t)
{
   return false;
}
KOVRA_EXPORT void kovra_unload_game(void) {}

KOVRA_EXPORT void kovra_run(void)
{
   // The host promises every callback before the first frame; a host that
   // breaks that gets frames without input rather than a crash.
   if (input_poll_cb)
      input_poll_cb();
   if (input_state_cb && cache)
   {
      poll_descriptor(joypad, cache->joypad_values);
      poll_descriptor(analog, cache->analog_values);
   }

   const uint32_t mask = joypad_mask();

   if (environ_cb)
   {
      bool updated = false;
      environ_cb(KOVRA_ENVIRONMENT_GET_SETTINGS_CHANGED, &updated);
   }

   discara_run_frame(mask);
}

KOVRA_EXPORT void kovra_reset(void) {}

KOVRA_EXPORT void kovra_set_controller_port_device(unsigned port, unsigned device)
{
   // Only logged: the input cache keeps mirroring the same devices on port 0 whatever is plugged
   // in.
   log_cb(KOVRA_LOG_INFO, "Plugging device %u into port %u.\n", device, port);
}

KOVRA_EXPORT unsigned kovra_get_region(void)
{
   return 0;
}

KOVRA_EXPORT size_t kovra_serialize_size(void)
{
   // Zero tells the host there is no state to save, in line with the two refusals below.
   return 0;
}
KOVRA_EXPORT bool kovra_serialize(void *, size_t)
{
   return false;
}
KOVRA_EXPORT bool kovra_unserialize(const void *, size_t)
{
   return false;
}

KOVRA_EXPORT void *kovra_get_memory_data(unsigned)
{
   return nullptr;
}
KOVRA_EXPORT size_t kovra_get_memory_size(unsigned)
{
   return 0;
}

KOVRA_EXPORT void kovra_cheat_reset(void) {}
KOVRA_EXPORT void kovra_cheat_set(unsigned, bool, const char *) {}
