#ifndef DISCARA_TESTS_TEST_HOST_H
#define DISCARA_TESTS_TEST_HOST_H

// An in-process host for the real discara.so: it loads a fresh copy of the
// library (so every test starts from the library's initial state), answers
// the environment as configured, scripts the joypad and records every call
// the plug-in makes.

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "png_file.h"

namespace discara_test {

struct HostConfig
{
   bool refuse_everything = false; // the environment answers false to all
   bool refuse_pixel_format = false;
   bool offer_log = true; // answer command 27
   const char *base_directory = "/tmp";
   bool set_video = true; // hand over a video callback
   bool set_audio = true; // hand over an audio batch callback
};

class TestHost
{
public:
   explicit TestHost(HostConfig config = {});
   ~TestHost();
   TestHost(const TestHost &) = delete;
   TestHost &operator=(const TestHost &) = delete;

   // Loads a private copy of discara.so; false with a test failure on error.
   bool load();
   // set_environment, the setters and init, as a front end starts a plug-in.
   void start();
   bool load_content(const char *path);
   // One kovra_run with these joypad buttons held (bit n = id n).
   void run(uint32_t buttons = 0);
   void stop();

   const kovra_host::PluginApi &api() const { return library_.api; }

   // Recorded calls, one text per call, as kovra-host traces them.
   std::vector<std::string> calls;
   std::vector<std::string> logs;
   std::vector<int16_t> audio; // every delivered sample
   size_t audio_calls = 0;
   size_t video_calls = 0;
   std::vector<uint32_t> frame; // last frame delivered, packed rows
   unsigned frame_width = 0;
   unsigned frame_height = 0;
   size_t frame_pitch = 0;
   // The last frame as a picture.
   discara_test::Picture screen() const { return {frame_width, frame_height, frame}; }

   // What the plug-in announced through the environment.
   std::vector<std::pair<std::string, unsigned>> controller_types;
   std::vector<kovra_input_descriptor> input_descriptors; // without the terminator
   std::vector<std::string> input_descriptions;
   int runs_without_content = -1;

   HostConfig config;
   uint32_t buttons = 0;

private:
   kovra_host::PluginLibrary library_;
   std::string copy_path_;
};

} // namespace discara_test

#endif
