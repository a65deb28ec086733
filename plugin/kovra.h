#ifndef KOVRA_H
#define KOVRA_H

/* The kovra plug-in interface: the records, callback types, constants and
 * the 25 entry points shared between a host front end and a plug-in built
 * as a shared library. Plain C, so any host can include it.
 *
 * A host loads the library, looks up every entry point below and calls
 * them in this order: kovra_set_environment, the other kovra_set_*
 * callbacks, kovra_init, kovra_get_system_info / kovra_get_system_av_info,
 * kovra_load_game, kovra_run once per video frame, and finally
 * kovra_unload_game and kovra_deinit. Every call comes from one thread, one
 * at a time. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KOVRA_API_VERSION 1

/* Device types: the low 8 bits are the base type, sub-types are numbered
 * above them (KOVRA_DEVICE_SUBCLASS). */
#define KOVRA_DEVICE_NONE              0
#define KOVRA_DEVICE_JOYPAD            1
#define KOVRA_DEVICE_ANALOG            5
#define KOVRA_DEVICE_TYPE_SHIFT        8
#define KOVRA_DEVICE_SUBCLASS(base, n) (((n) << KOVRA_DEVICE_TYPE_SHIFT) | (base))

/* Joypad button ids; bit n of a joypad bitmask is id n. */
#define KOVRA_DEVICE_ID_JOYPAD_B      0
#define KOVRA_DEVICE_ID_JOYPAD_Y      1
#define KOVRA_DEVICE_ID_JOYPAD_SELECT 2
#define KOVRA_DEVICE_ID_JOYPAD_START  3
#define KOVRA_DEVICE_ID_JOYPAD_UP     4
#define KOVRA_DEVICE_ID_JOYPAD_DOWN   5
#define KOVRA_DEVICE_ID_JOYPAD_LEFT   6
#define KOVRA_DEVICE_ID_JOYPAD_RIGHT  7
#define KOVRA_DEVICE_ID_JOYPAD_A      8
#define KOVRA_DEVICE_ID_JOYPAD_X      9
#define KOVRA_DEVICE_ID_JOYPAD_L      10
#define KOVRA_DEVICE_ID_JOYPAD_R      11
#define KOVRA_DEVICE_ID_JOYPAD_L2     12
#define KOVRA_DEVICE_ID_JOYPAD_R2     13
#define KOVRA_DEVICE_ID_JOYPAD_L3     14
#define KOVRA_DEVICE_ID_JOYPAD_R3     15

/* Analog device: index selects the stick, id the axis. */
#define KOVRA_DEVICE_INDEX_ANALOG_LEFT  0
#define KOVRA_DEVICE_INDEX_ANALOG_RIGHT 1
#define KOVRA_DEVICE_ID_ANALOG_X        0
#define KOVRA_DEVICE_ID_ANALOG_Y        1

/* Pixel formats for KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT (data: int *). */
#define KOVRA_PIXEL_FORMAT_0RGB1555 0
#define KOVRA_PIXEL_FORMAT_XRGB8888 1 /* 32-bit 0xXXRRGGBB, top byte ignored */
#define KOVRA_PIXEL_FORMAT_RGB565   2

/* Log levels handed to kovra_log_printf. */
#define KOVRA_LOG_DEBUG 0
#define KOVRA_LOG_INFO  1
#define KOVRA_LOG_WARN  2
#define KOVRA_LOG_ERROR 3

/* Environment commands. The data pointer's type is given with each; the
 * host returns true when it handled the command. */
#define KOVRA_ENVIRONMENT_GET_BASE_DIRECTORY       9  /* const char ** (host sets it) */
#define KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT         10 /* const int * */
#define KOVRA_ENVIRONMENT_SET_INPUT_DESCRIPTORS    11 /* const kovra_input_descriptor * */
#define KOVRA_ENVIRONMENT_GET_SETTINGS_CHANGED     17 /* bool * (host sets it) */
#define KOVRA_ENVIRONMENT_SET_RUNS_WITHOUT_CONTENT 18 /* const bool * */
#define KOVRA_ENVIRONMENT_GET_LOG_INTERFACE        27 /* kovra_log_callback * (host fills it) */
#define KOVRA_ENVIRONMENT_SET_CONTROLLER_INFO      35 /* const kovra_controller_info * */

/* Callbacks the host hands to the plug-in. Data passed to the video and
 * audio callbacks is only valid during the call. */
typedef bool (*kovra_environment)(unsigned cmd, void *data);
/* width x height pixels in the negotiated format, rows pitch bytes apart. */
typedef void (*kovra_video_refresh)(const void *data, unsigned width, unsigned height, size_t pitch);
typedef void (*kovra_audio_sample)(int16_t left, int16_t right);
/* Interleaved signed 16-bit stereo frames at the reported sample rate;
 * returns the frames consumed. */
typedef size_t (*kovra_audio_sample_batch)(const int16_t *data, size_t frames);
typedef void (*kovra_input_poll)(void);
/* The state of one input: non-zero for a pressed button. */
typedef int16_t (*kovra_input_state)(unsigned port, unsigned device, unsigned index, unsigned id);
typedef void (*kovra_log_printf)(int level, const char *fmt, ...)
#if defined(__GNUC__)
   __attribute__((format(printf, 2, 3)))
#endif
   ;

/* Filled by the host for KOVRA_ENVIRONMENT_GET_LOG_INTERFACE. */
typedef struct kovra_log_callback
{
   kovra_log_printf log;
} kovra_log_callback;

/* Strings are owned by the plug-in and stay valid while it is loaded. */
typedef struct kovra_system_info
{
   const char *library_name;
   const char *library_version;
   const char *valid_extensions; /* separated by '|', as in "cue|bin" */
   bool needs_full_path;         /* content is handed over as a path */
   bool no_extraction;           /* the host must not unpack archives */
} kovra_system_info;

typedef struct kovra_frame_geometry
{
   unsigned base_width;
   unsigned base_height;
   unsigned max_width;
   unsigned max_height;
   float aspect_ratio;
} kovra_frame_geometry;

typedef struct kovra_frame_timing
{
   double fps;
   double sample_rate;
} kovra_frame_timing;

typedef struct kovra_system_av_info
{
   kovra_frame_geometry geometry;
   kovra_frame_timing timing;
} kovra_system_av_info;

/* Content handed to kovra_load_game; all owned by the host. */
typedef struct kovra_content_info
{
   const char *path;
   const void *data; /* loaded content, null for plug-ins that need a path */
   size_t size;
   const char *meta;
} kovra_content_info;

/* A list of these ends with an entry whose description is null. */
typedef struct kovra_input_descriptor
{
   unsigned port;
   unsigned device;
   unsigned index;
   unsigned id;
   const char *description;
} kovra_input_descriptor;

typedef struct kovra_controller_description
{
   const char *desc;
   unsigned id; /* device type */
} kovra_controller_description;

/* A list of these ends with { NULL, 0 }. */
typedef struct kovra_controller_info
{
   const kovra_controller_description *types;
   unsigned num_types;
} kovra_controller_info;

/* Hosts fill or read these records by layout, so it is fixed. */
#ifdef __cplusplus
#define KOVRA_STATIC_ASSERT static_assert
#else
#define KOVRA_STATIC_ASSERT _Static_assert
#endif
KOVRA_STATIC_ASSERT(offsetof(kovra_system_info, needs_full_path) == 3 * sizeof(const char *),
                    "the two flags follow the three texts");
KOVRA_STATIC_ASSERT(offsetof(kovra_frame_geometry, aspect_ratio) == 4 * sizeof(unsigned),
                    "the aspect ratio follows the four sizes");
KOVRA_STATIC_ASSERT(sizeof(float) == 4 && sizeof(double) == 8,
                    "aspect ratio is a 32-bit float, rates are 64-bit doubles");
KOVRA_STATIC_ASSERT(sizeof(kovra_frame_geometry) == 5 * 4, "geometry is four unsigned sizes and a float");
KOVRA_STATIC_ASSERT(offsetof(kovra_input_descriptor, description) == 4 * sizeof(unsigned),
                    "the description follows port, device, index and id");
KOVRA_STATIC_ASSERT(offsetof(kovra_controller_info, num_types) == sizeof(void *),
                    "the type count follows the type array");
#undef KOVRA_STATIC_ASSERT

/* The entry points, looked up by name. */
void kovra_set_environment(kovra_environment cb);
void kovra_set_video_refresh(kovra_video_refresh cb);
void kovra_set_audio_sample(kovra_audio_sample cb);
void kovra_set_audio_sample_batch(kovra_audio_sample_batch cb);
void kovra_set_input_poll(kovra_input_poll cb);
void kovra_set_input_state(kovra_input_state cb);

unsigned kovra_api_version(void);
void kovra_get_system_info(kovra_system_info *info);
void kovra_get_system_av_info(kovra_system_av_info *info);

void kovra_init(void);
void kovra_deinit(void);

bool kovra_load_game(const kovra_content_info *info);
bool kovra_load_game_special(unsigned game_type, const kovra_content_info *info, size_t num_info);
void kovra_unload_game(void);

void kovra_run(void);
void kovra_reset(void);
void kovra_set_controller_port_device(unsigned port, unsigned device);
unsigned kovra_get_region(void);

size_t kovra_serialize_size(void);
bool kovra_serialize(void *data, size_t size);
bool kovra_unserialize(const void *data, size_t size);

void *kovra_get_memory_data(unsigned id);
size_t kovra_get_memory_size(unsigned id);

void kovra_cheat_reset(void);
void kovra_cheat_set(unsigned index, bool enabled, const char *code);

#ifdef __cplusplus
}
#endif

#endif
