// A plug-in that says what the host hands it and hands back what a test
// asks for. Each frame it reads the sixteen joypad buttons of port 0 and
// logs "frame F buttons MASK" (MASK in hex, bit n for joypad id n)
// whenever the mask changed; the load logs one line at each log level.
// Its frame is a 4x3 picture whose pixel (x, y) is 0x00XXYY10, rows
// ECHO_PITCH bytes apart (default 16, its width), the bytes past a row's
// pixels 0xEE; it asks for the pixel format ECHO_PIXEL_FORMAT (default
// XRGB8888; "none": it never asks) and sends the picture whatever the
// answer. 50 frames a second, no sound.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kept_callbacks.h"
#include "kovra.h"

namespace {

constexpr unsigned kWidth = 4;
constexpr unsigned kHeight = 3;
constexpr unsigned kButtons = 16;

kovra_log_printf log_cb;
unsigned frame;
uint32_t last_mask;

size_t pitch()
{
   const char *text = std::getenv("ECHO_PITCH");
   return text && *text ? size_t(std::strtoul(text, nullptr, 10)) : kWidth * 4;
}

} // namespace

extern "C" {
void kovra_get_system_info(kovra_system_info *info)
{
   info->library_name = "Input Echo";
   info->library_version = "1";
   info->needs_full_path = true;
}
void kovra_get_system_av_info(kovra_system_av_info *av)
{
   av->geometry.base_width = 320;
   av->geometry.base_height = 240;
   av->timing.fps = 50;
   av->timing.sample_rate = 44100;
}
void kovra_init(void) {}
void kovra_deinit(void) {}
bool kovra_load_game(const kovra_content_info *)
{
   kovra_log_callback log{};
   if (kept_callbacks::environment(KOVRA_ENVIRONMENT_GET_LOG_INTERFACE, &log))
      log_cb = log.log;
   const char *format = std::getenv("ECHO_PIXEL_FORMAT");
   if (!format || std::string(format) != "none")
   {
      int value = format && *format ? std::atoi(format) : KOVRA_PIXEL_FORMAT_XRGB8888;
      kept_callbacks::environment(KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT, &value);
   }
   if (log_cb)
      for (int level : {KOVRA_LOG_DEBUG, KOVRA_LOG_INFO, KOVRA_LOG_WARN, KOVRA_LOG_ERROR, 4, -1})
         log_cb(level, "level %d\n", level);
   return true;
}
bool kovra_load_game_special(unsigned, const kovra_content_info *, size_t)
{
   return false;
}
void kovra_unload_game(void) {}
void kovra_run(void)
{
   kept_callbacks::poll();
   uint32_t mask = 0;
   for (unsigned id = 0; id < kButtons; id++)
      if (kept_callbacks::state(0, KOVRA_DEVICE_JOYPAD, 0, id))
         mask |= uint32_t(1) << id;
   if (mask != last_mask && log_cb)
      log_cb(KOVRA_LOG_INFO, "frame %u buttons %04x", frame, mask);
   last_mask = mask;

   const size_t row = pitch();
   // Room for the last row's pixels whatever the pitch.
   std::vector<unsigned char> picture(row * kHeight + kWidth * 4, 0xEE);
   for (unsigned y = 0; y < kHeight; y++)
      for (unsigned x = 0; x < kWidth; x++)
      {
         const uint32_t pixel = (x << 16) | (y << 8) | 0x10;
         std::memcpy(picture.data() + y * row + x * 4, &pixel, 4);
      }
   kept_callbacks::video(picture.data(), kWidth, kHeight, row);
   frame++;
}
void kovra_cheat_set(unsigned, bool, const char *) {}
}
