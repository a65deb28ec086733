// A shared library that offers every entry point of the interface but one
// (kovra_cheat_set): the front end must refuse it by name.

#include "kovra.h"

extern "C" {
void kovra_set_environment(kovra_environment) {}
void kovra_set_video_refresh(kovra_video_refresh) {}
void kovra_set_audio_sample(kovra_audio_sample) {}
void kovra_set_audio_sample_batch(kovra_audio_sample_batch) {}
void kovra_set_input_poll(kovra_input_poll) {}
void kovra_set_input_state(kovra_input_state) {}
unsigned kovra_api_version(void)
{
   return KOVRA_API_VERSION;
}
void kovra_get_system_info(kovra_system_info *) {}
void kovra_get_system_av_info(kovra_system_av_info *) {}
void kovra_init(void) {}
void kovra_deinit(void) {}
bool kovra_load_game(const kovra_content_info *)
{
   return true;
}
bool kovra_load_game_special(unsigned, const kovra_content_info *, size_t)
{
   return false;
}
void kovra_unload_game(void) {}
void kovra_run(void) {}
}
