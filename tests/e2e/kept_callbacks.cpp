// The entry points through which the host hands a test plug-in its
// callbacks, each kept for the plug-in's own entry points to call.

#include "kept_callbacks.h"

namespace kept_callbacks {

kovra_environment environment;
kovra_video_refresh video;
kovra_audio_sample audio_sample;
kovra_audio_sample_batch audio_batch;
kovra_input_poll poll;
kovra_input_state state;

} // namespace kept_callbacks

extern "C" {
void kovra_set_environment(kovra_environment cb)
{
   kept_callbacks::environment = cb;
}
void kovra_set_video_refresh(kovra_video_refresh cb)
{
   kept_callbacks::video = cb;
}
void kovra_set_audio_sample(kovra_audio_sample cb)
{
   kept_callbacks::audio_sample = cb;
}
void kovra_set_audio_sample_batch(kovra_audio_sample_batch cb)
{
   kept_callbacks::audio_batch = cb;
}
void kovra_set_input_poll(kovra_input_poll cb)
{
   kept_callbacks::poll = cb;
}
void kovra_set_input_state(kovra_input_state cb)
{
   kept_callbacks::state = cb;
}
unsigned kovra_api_version(void)
{
   return KOVRA_API_VERSION;
}
}
