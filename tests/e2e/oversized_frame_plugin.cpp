// A plug-in that offers every entry point and, in its second frame, hands
// the host a video frame of 2^32 - 1 by 2^32 - 1 pixels: no copy of it can
// be made, and the host's attempt fails inside the video callback, which
// must not unwind into this library. It says on stderr when each frame's
// video callback returned, and at kovra_deinit how many frames it ran.

#include <cstdint>
#include <cstdio>

#include "kept_callbacks.h"
#include "kovra.h"

namespace {

unsigned frames_run;
uint32_t pixel[1];

} // namespace

extern "C" {
void kovra_get_system_info(kovra_system_info *info)
{
   info->library_name = "Oversized Frame";
   info->library_version = "1";
   info->needs_full_path = true;
}
void kovra_get_system_av_info(kovra_system_av_info *) {}
void kovra_init(void) {}
void kovra_deinit(void)
{
   std::fprintf(stderr, "plugin: deinit after %u frames\n", frames_run);
}
bool kovra_load_game(const kovra_content_info *)
{
   int format = KOVRA_PIXEL_FORMAT_XRGB8888;
   kept_callbacks::environment(KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
   return true;
}
bool kovra_load_game_special(unsigned, const kovra_content_info *, size_t)
{
   return false;
}
void kovra_unload_game(void) {}
void kovra_run(void)
{
   frames_run++;
   // More pixels than a vector can count: the host reads none of them
   // before its copy gives up.
   const unsigned side = frames_run == 2 ? 0xFFFFFFFFu : 1u;
   kept_callbacks::video(pixel, side, side, size_t(side) * 4);
   std::fprintf(stderr, "plugin: frame %u returned from the video callback\n", frames_run);
}
void kovra_cheat_set(unsigned, bool, const char *) {}
}
