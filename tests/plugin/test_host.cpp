// The in-process host. Callbacks are plain C function pointers, so the host
// that is running is reached through one pointer.

#include "test_host.h"

#include "build_paths.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

namespace discara_test {

namespace {

// Each public step that enters the plug-in sets this first, load sets it on success, and the
// destructor clears it if it still points to that host. The callbacks below use it without a null
// check, so a call made directly through api() reports to whichever host was set last.
TestHost *current = nullptr;

// Declared apart from the definition because GCC does not take the attribute on a function
// definition. It checks argument 2 as the format and the values from argument 3 on.
void log_cb(int, const char *format, ...) __attribute__((format(printf, 2, 3)));

void log_cb(int level, const char *format, ...)
{
   char text[4096];
   va_list args;
   va_start(args, format);
   std::vsnprintf(text, sizeof(text), format, args);
   va_end(args);
   current->logs.push_back(text);
   current->calls.push_back("log " + std::to_string(level) + " " + text);
}

// Answers the plug-in's requests from config. With refuse_everything, or for a command not listed,
// data stays untouched and the answer is false; either way the call is traced with its answer.
bool environment(unsigned cmd, void *data)
{
   const HostConfig &c = current->config;
   bool result = false;
   if (!c.refuse_everything)
   {
      switch (cmd)
      {
      case KOVRA_ENVIRONMENT_GET_BASE_DIRECTORY:
         *static_cast<const char **>(data) = c.base_directory;
         result = true;
         break;
      case KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT:
         result = !c.refuse_pixel_format && *static_cast<int *>(data) == KOVRA_PIXEL_FORMAT_XRGB8888;
         break;
      case KOVRA_ENVIRONMENT_GET_LOG_INTERFACE:
         if (c.offer_log)
         {
            static_cast<kovra_log_callback *>(data)->log = log_cb;
            result = true;
         }
         break;
      case KOVRA_ENVIRONMENT_GET_SETTINGS_CHANGED:
         *static_cast<bool *>(data) = false;
         result = true;
         break;
      case KOVRA_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
         // The list ends at the entry without a description. The copied struct still points to the
         // plug-in's text, while the string beside it holds a copy of its own.
         for (auto *d = static_cast<const kovra_input_descriptor *>(data); d->description; d++)
         {
            current->input_descriptors.push_back(*d);
            current->input_descriptions.push_back(d->description);
         }
         result = true;
         break;
      case KOVRA_ENVIRONMENT_SET_RUNS_WITHOUT_CONTENT:
         current->runs_without_content = *static_cast<const bool *>(data);
         result = true;
         break;
      case KOVRA_ENVIRONMENT_SET_CONTROLLER_INFO:
         for (auto *port = static_cast<const kovra_controller_info *>(data); port->types; port++)
            for (unsigned i = 0; i < port->num_types; i++)
               current->controller_types.emplace_back(port->types[i].desc, port->types[i].id);
         result = true;
         break;
      default:
         break;
      }
   }
   current->calls.push_back("env " + std::to_string(cmd) + " " + (result ? "1" : "0"));
   return result;
}

// pitch is in bytes and may exceed the visible row, so rows are copied one by one at four bytes
// per pixel. With width 320 and pitch 1536, row 1 is read from byte 1536 and stored from pixel
// 320.
void video(const void *data, unsigned width, unsigned height, size_t pitch)
{
   TestHost &h = *current;
   h.calls.push_back("video " + std::to_string(width) + " " + std::to_string(height) + " " +
                     std::to_string(pitch));
   h.video_calls++;
   h.frame_width = width;
   h.frame_height = height;
   h.frame_pitch = pitch;
   h.frame.assign(size_t(width) * height, 0);
   const auto *rows = static_cast<const unsigned char *>(data);
   for (unsigned y = 0; y < height; y++)
      std::memcpy(&h.frame[size_t(y) * width], rows + y * pitch, size_t(width) * 4);
}

// A frame is two samples, so 588 frames add 1176 values. Returning frames reports them all as
// taken.
size_t audio_batch(const int16_t *data, size_t frames)
{
   current->calls.push_back("audio " + std::to_string(frames));
   current->audio_calls++;
   current->audio.insert(current->audio.end(), data, data + 2 * frames);
   return frames;
}

void audio_sample(int16_t, int16_t)
{
   current->calls.push_back("sample");
}

void input_poll()
{
   current->calls.push_back("poll");
}

// Bit id of the held mask gives 1 or 0: with buttons 0x100, id 8 reads 1. The id < 32 test keeps
// the shift within the mask's width, beyond which it would be undefined.
int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
   current->calls.push_back("state " + std::to_string(port) + " " + std::to_string(device) + " " +
                            std::to_string(index) + " " + std::to_string(id));
   if (port == 0 && device == KOVRA_DEVICE_JOYPAD && index == 0 && id < 32)
      return (current->buttons >> id) & 1;
   return 0;
}

std::string plugin_path()
{
   return library_path("discara.so");
}

} // namespace

TestHost::TestHost(HostConfig c) : config(c) {}

TestHost::~TestHost()
{
   // A newer host may already be current, and must stay connected when an older one goes.
   if (current == this)
      current = nullptr;
   // The copy stays mapped (its buffers live as long as the library), but
   // the file itself can go.
   if (!copy_path_.empty())
      std::filesystem::remove(copy_path_);
}

bool TestHost::load()
{
   // dlopen hands out the library already loaded for the same file; a copy
   // under a new name is a fresh instance with all its state at the start.
   static std::atomic<int> serial{0};
   // The process id separates test programs running at once, the serial the hosts within one.
   copy_path_ = (std::filesystem::temp_directory_path() /
                 ("discara-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".so"))
                   .string();
   std::error_code ec;
   std::filesystem::copy_file(plugin_path(), copy_path_, std::filesystem::copy_options::overwrite_existing,
                              ec);
   if (ec)
   {
      ADD_FAILURE() << "cannot copy " << plugin_path() << ": " << ec.message();
      return false;
   }
   std::vector<std::string> errors;
   if (!kovra_host::load_plugin(copy_path_, library_, errors))
   {
      for (const auto &e : errors)
         ADD_FAILURE() << e;
      return false;
   }
   current = this;
   return true;
}

void TestHost::start()
{
   current = this;
   api().set_environment(environment);
   api().set_video_refresh(config.set_video ? video : nullptr);
   api().set_audio_sample(audio_sample);
   api().set_audio_sample_batch(config.set_audio ? audio_batch : nullptr);
   api().set_input_poll(input_poll);
   api().set_input_state(input_state);
   api().init();
}

bool TestHost::load_content(const char *path)
{
   current = this;
   kovra_content_info info{};
   info.path = path;
   return api().load_game(&info);
}

void TestHost::run(uint32_t held)
{
   current = this;
   // Replaces the whole mask, so a run without an argument releases every button.
   buttons = held;
   api().run();
}

void TestHost::stop()
{
   current = this;
   api().unload_game();
   api().deinit();
}

} // namespace discara_test
