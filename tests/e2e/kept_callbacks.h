#ifndef DISCARA_TESTS_KEPT_CALLBACKS_H
#define DISCARA_TESTS_KEPT_CALLBACKS_H

// The host's callbacks as a test plug-in's kovra_set_* entry points were
// handed them (null until then). kept_callbacks.cpp defines those entry
// points and kovra_api_version; it is linked into the test plug-ins that
// call the host back, beside idle_entry_points.cpp.

#include "kovra.h"

namespace kept_callbacks {

extern kovra_environment environment;
extern kovra_video_refresh video;
extern kovra_audio_sample audio_sample;
extern kovra_audio_sample_batch audio_batch;
extern kovra_input_poll poll;
extern kovra_input_state state;

} // namespace kept_callbacks

#endif
