// The plug-in's face towards a host, without a drive: what discara.so
// exports, the records it fills, the environment negotiation, the input
// queries of a frame, and loading content that is no disc.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "golden.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_host.h"

using discara_test::TestHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Drives the plug-in's entry points through an in-process host and compares what comes back, as
// text and as counters, with fixed expectations. A test first calls load() on its TestHost, which
// gives access to the entry points; tests that need a running player then call start(), load
// content, run frames and finish with stop(). Along the way the host records each callback as a
// line in calls, in order, so sequence is checked as well as values. The helper here supplies the
// expected lines of one frame up to its picture, and the fixture supplies a content file that
// names no disc.
std::vector<std::string> frame_queries()
{
   std::vector<std::string> q = {"poll"};
   // All sixteen ids are asked one by one, so a frame's list has 1 + 16 + 4 + 1 = 22 lines before
   // the picture.
   for (int id = 0; id < 16; id++)
      q.push_back("state 0 1 0 " + std::to_string(id));
   for (const char *s : {"state 0 5 0 0", "state 0 5 0 1", "state 0 5 1 0", "state 0 5 1 1"})
      q.push_back(s);
   q.push_back("env 17 1");
   return q;
}

// GoogleTest builds a new fixture object for each test, so files written into dir by one test are
// not seen by the next.
class PluginInterface : public ::testing::Test
{
protected:
   discara_test::TempDir dir{"discara-interface"};

   // Every call writes the same path, so a later call replaces the earlier text. The stream is a
   // temporary that closes at the end of its statement, so the text is in the file before the path
   // is returned.
   std::string plain_file(const std::string &text = "FILE \"x.bin\" BINARY\n")
   {
      const std::string path = dir.at("plain.cue");
      std::ofstream(path) << text;
      return path;
   }
};

TEST_F(PluginInterface, ExportsTheEntryPointsAndTheFileLayerOnly)
{
   // Comparing whole sets makes the test fail in both directions, for a name that went missing and
   // for an extra one that leaked out. The order in which nm prints the names does not matter.
   const std::set<std::string> expected = {
      // the 25 entry points
      "kovra_set_environment",
      "kovra_set_video_refresh",
      "kovra_set_audio_sample",
      "kovra_set_audio_sample_batch",
      "kovra_set_input_poll",
      "kovra_set_input_state",
      "kovra_api_version",
      "kovra_get_system_info",
      "kovra_get_system_av_info",
      "kovra_init",
      "kovra_deinit",
      "kovra_load_game",
      "kovra_load_game_special",
      "kovra_unload_game",
      "kovra_run",
      "kovra_reset",
      "kovra_set_controller_port_device",
      "kovra_get_region",
      "kovra_serialize_size",
      "kovra_serialize",
      "kovra_unserialize",
      "kovra_get_memory_data",
      "kovra_get_memory_size",
      "kovra_cheat_reset",
      "kovra_cheat_set",
      // the native file backend
      "kovra_vfs_file_open_impl",
      "kovra_vfs_file_close_impl",
      "kovra_vfs_file_error_impl",
      "kovra_vfs_file_size_impl",
      "kovra_vfs_file_truncate_impl",
      "kovra_vfs_file_tell_impl",
      "kovra_vfs_file_seek_impl",
      "kovra_vfs_file_seek_internal",
      "kovra_vfs_file_read_impl",
      "kovra_vfs_file_write_impl",
      "kovra_vfs_file_flush_impl",
      "kovra_vfs_file_remove_impl",
      "kovra_vfs_file_rename_impl",
      "kovra_vfs_file_get_path_impl",
      "kovra_vfs_stat_impl",
      "kovra_vfs_mkdir_impl",
      "kovra_vfs_opendir_impl",
      "kovra_vfs_readdir_impl",
      "kovra_vfs_dirent_get_name_impl",
      "kovra_vfs_dirent_is_dir_impl",
      "kovra_vfs_closedir_impl",
      // CD virtual files and the disc records
      "kovra_vfs_file_open_cdrom",
      "kovra_vfs_file_seek_cdrom",
      "kovra_vfs_file_tell_cdrom",
      "kovra_vfs_file_read_cdrom",
      "kovra_vfs_file_close_cdrom",
      "kovra_vfs_file_error_cdrom",
      "kovra_vfs_file_get_cdrom_toc",
      "kovra_vfs_file_get_cdrom_position",
      // directory entries
      "kovra_opendir_include_hidden",
      "kovra_opendir",
      "kovra_dirent_error",
      "kovra_readdir",
      "kovra_dirent_get_name",
      "kovra_dirent_is_dir",
      "kovra_closedir",
   };

   // -D reads the dynamic symbol table, which is what a host can look up, and --defined-only drops
   // the symbols the library merely imports.
   const discara_test::ProgramResult nm =
      discara_test::run_program("nm", {"-D", "--defined-only", discara_test::library_path("discara.so")});
   ASSERT_EQ(nm.status, 0) << nm.err;
   std::set<std::string> exported;
   std::istringstream lines(nm.out);
   for (std::string line; std::getline(lines, line);)
   {
      std::istringstream fields(line);
      std::string address, type, name;
      // A line counts only if it has three fields, such as "0000000000001139 T kovra_run";
      // anything shorter fails the extraction and is skipped. The type letter is not looked at, so
      // an exported variable would show up as an extra name too.
      if (fields >> address >> type >> name)
         exported.insert(name);
   }
   EXPECT_EQ(exported, expected);
}

// There is no start() here: the records must be correct as soon as the library is loaded.
TEST_F(PluginInterface, DescribesItselfToTheHost)
{
   TestHost host;
   ASSERT_TRUE(host.load());

   EXPECT_EQ(host.api().api_version(), 1u);

   kovra_system_info info{};
   host.api().get_system_info(&info);
   EXPECT_STREQ(info.library_name, "Discara Audio Player");
   EXPECT_STREQ(info.library_version, "1.0");
   EXPECT_STREQ(info.valid_extensions, "cue|bin");
   EXPECT_TRUE(info.needs_full_path);
   EXPECT_FALSE(info.no_extraction);

   kovra_system_av_info av{};
   host.api().get_system_av_info(&av);
   EXPECT_EQ(av.geometry.base_width, 320u);
   EXPECT_EQ(av.geometry.base_height, 240u);
   EXPECT_EQ(av.geometry.max_width, 320u);
   EXPECT_EQ(av.geometry.max_height, 240u);
   EXPECT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
   EXPECT_EQ(av.timing.fps, 60.0);
   // Together with 60 frames a second this makes 44100 / 60 = 735 samples per channel for each
   // frame.
   EXPECT_EQ(av.timing.sample_rate, 44100.0);

   // No state, no memory, no cheats, one region.
   EXPECT_EQ(host.api().get_region(), 0u);
   EXPECT_EQ(host.api().serialize_size(), 0u);
   char state[16] = {};
   EXPECT_FALSE(host.api().serialize(state, sizeof(state)));
   EXPECT_FALSE(host.api().unserialize(state, sizeof(state)));
   // 0x100 stands well away from the small numbers, so the answer has to be null and 0 for a stray
   // kind as well.
   for (unsigned kind : {0u, 1u, 2u, 3u, 0x100u})
   {
      SCOPED_TRACE("memory kind " + std::to_string(kind));
      EXPECT_EQ(host.api().get_memory_data(kind), nullptr);
      EXPECT_EQ(host.api().get_memory_size(kind), 0u);
   }
   kovra_content_info content{};
   content.path = "/dev/null";
   EXPECT_FALSE(host.api().load_game_special(1, &content, 1));
}

TEST_F(PluginInterface, NegotiatesInTheDocumentedOrder)
{
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content(plain_file().c_str()));

   // The last number is the host's answer, 1 for accepted. ElementsAre wants exactly these lines
   // in this order, so an added request or a log line during the load also fails.
   EXPECT_THAT(host.calls,
               ElementsAre("env 27 1", "env 35 1", "env 18 1", "env 9 1", "env 11 1", "env 10 1"));
   EXPECT_THAT(host.controller_types, ElementsAre(std::make_pair(std::string("Controller"), 0x101u)));
   EXPECT_EQ(host.runs_without_content, 0);
   EXPECT_THAT(host.input_descriptions, ElementsAre("Left", "Up", "Down", "Right", "A", "B"));
   // In the order of the descriptions above: Left is 6, Up 4 and so on. The same ids are the bit
   // positions of the mask given to run(), so Right, id 7, is 0x80.
   const unsigned ids[] = {6, 4, 5, 7, 8, 0};
   // Stops the test on a different count, because the loop below indexes six descriptors.
   ASSERT_EQ(host.input_descriptors.size(), 6u);
   for (size_t i = 0; i < 6; i++)
   {
      SCOPED_TRACE(host.input_descriptions[i]);
      EXPECT_EQ(host.input_descriptors[i].port, 0u);
      EXPECT_EQ(host.input_descriptors[i].device, unsigned(KOVRA_DEVICE_JOYPAD));
      EXPECT_EQ(host.input_descriptors[i].index, 0u);
      EXPECT_EQ(host.input_descriptors[i].id, ids[i]);
   }
   host.stop();
}

TEST_F(PluginInterface, EachFrameQueriesInputThenShowsOneFrame)
{
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content(plain_file().c_str()));

   for (int frame = 0; frame < 3; frame++)
   {
      SCOPED_TRACE("frame " + std::to_string(frame));
      // Drops the lines of the load and of the previous frame, so that the comparison covers one
      // frame only.
      host.calls.clear();
      // The middle frame holds all sixteen buttons and the last releases them. The queries must
      // stay the same, so none may depend on what an earlier one returned.
      host.run(frame == 1 ? 0xFFFF : 0);
      auto expected = frame_queries();
      // Width, height and pitch: 320 pixels of 4 bytes make 1280 bytes a row. It comes last
      // because input has to be read before the picture is delivered.
      expected.push_back("video 320 240 1280");
      EXPECT_EQ(host.calls, expected);
   }
   host.stop();
}

TEST_F(PluginInterface, PlainFileContentShowsNoAudioTracks)
{
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content(plain_file().c_str()));

   // Buttons change nothing while there is no disc to play: B pauses, Right
   // has no track to go to.
   const uint32_t presses[] = {0, 0x01, 0, 0x01, 0x80, 0, 0x40, 0};
   // The frame without buttons between the two 0x01 entries releases B, so the second is a new
   // press. The call count grows by one each time, which shows that every frame delivers exactly
   // one picture, paused or not.
   for (size_t frame = 0; frame < std::size(presses); frame++)
   {
      SCOPED_TRACE("frame " + std::to_string(frame));
      host.run(presses[frame]);
      EXPECT_EQ(host.video_calls, frame + 1);
      EXPECT_TRUE(discara_test::matches_golden_picture("status_empty.png", host.screen()));
   }
   EXPECT_EQ(host.audio_calls, 0u);
   host.stop();
}

TEST_F(PluginInterface, HostRefusingXrgb8888FailsTheLoad)
{
   discara_test::HostConfig config;
   config.refuse_pixel_format = true;
   TestHost host(config);
   ASSERT_TRUE(host.load());
   host.start();

   ::testing::internal::CaptureStdout();
   EXPECT_FALSE(host.load_content(plain_file().c_str()));
   EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
   // Only the pixel format request is answered with 0. It is the last request of the load, so the
   // refusal is followed by nothing but the log line.
   EXPECT_THAT(host.calls, ElementsAre("env 27 1", "env 35 1", "env 18 1", "env 9 1", "env 11 1", "env 10 0",
                                       "log 1 XRGB8888 is not supported.\n"));
   host.stop();
}

TEST_F(PluginInterface, HostRefusingEverythingGetsLogLinesOnStandardError)
{
   discara_test::HostConfig config;
   config.refuse_everything = true;
   TestHost host(config);
   ASSERT_TRUE(host.load());
   host.start();

   // The content is never touched: a missing path prints nothing.
   ::testing::internal::CaptureStdout();
   ::testing::internal::CaptureStderr();
   EXPECT_FALSE(host.load_content(dir.at("missing.cue").c_str()));
   // Adds a second log line after the failed load, still inside the capture, to show that logging
   // keeps going to standard error. 0x101 is printed in decimal as 257.
   host.api().set_controller_port_device(0, 0x101);
   EXPECT_EQ(::testing::internal::GetCapturedStderr(),
             "XRGB8888 is not supported.\nPlugging device 257 into port 0.\n");
   EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
   EXPECT_TRUE(host.logs.empty());
   host.stop();
}

TEST_F(PluginInterface, PortDeviceChangesAreLoggedDeviceFirst)
{
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();
   host.api().set_controller_port_device(0, 0x101);
   // The arguments are port, then device, while the message names the device first. Port 1 and
   // device 5 differ, so swapping them would change the text.
   host.api().set_controller_port_device(1, 5);
   EXPECT_THAT(host.logs,
               ElementsAre("Plugging device 257 into port 0.\n", "Plugging device 5 into port 1.\n"));
   host.stop();
}

TEST_F(PluginInterface, UnreadableContentFailsTheLoadWithItsMessages)
{
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();

   const std::string missing = dir.at("missing.cue");
   ::testing::internal::CaptureStdout();
   ::testing::internal::CaptureStderr();
   EXPECT_FALSE(host.load_content(missing.c_str()));
   const std::string err = ::testing::internal::GetCapturedStderr();
   EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error reading from path: " + missing + "\n");
   // Only the start is compared; the reason after the colon is left open.
   EXPECT_THAT(err, StartsWith("Failed to open " + missing + ": "));

   // Without content the player still runs and shows the empty screen.
   host.run();
   EXPECT_EQ(host.video_calls, 1u);
   host.stop();
}

TEST_F(PluginInterface, NullContentIsRefusedWithoutReading)
{
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();
   // Calls the entry point directly so that a null record reaches the plug-in itself; the second
   // case below passes a record whose path is null.
   EXPECT_FALSE(host.api().load_game(nullptr));
   kovra_content_info no_path{};
   EXPECT_FALSE(host.api().load_game(&no_path));
   host.stop();
}

TEST_F(PluginInterface, ContentLoadedTwiceAndUnloadedLeavesNothingBehind)
{
   // Under the leak checker this shows that the first content text is
   // released when the second arrives, and the last one at deinit.
   TestHost host;
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content(plain_file("first").c_str()));
   // Loads again with no unload in between, so the plug-in has to replace the content it already
   // holds.
   ASSERT_TRUE(host.load_content(plain_file("second").c_str()));
   host.run();
   host.stop();
   // Starts a second time on the library already loaded, so the first stop() must leave a state
   // from which start() and a load work again.
   host.start();
   ASSERT_TRUE(host.load_content(plain_file("third").c_str()));
   host.stop();
}

TEST_F(PluginInterface, RunsWithoutVideoOrAudioCallbacks)
{
   discara_test::HostConfig config;
   // The host leaves both callbacks unset, yet the load must succeed and three frames must run
   // through without calling either.
   config.set_video = false;
   config.set_audio = false;
   TestHost host(config);
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content(plain_file().c_str()));
   for (int i = 0; i < 3; i++)
      host.run();
   EXPECT_EQ(host.video_calls, 0u);
   EXPECT_EQ(host.audio_calls, 0u);
   host.stop();
}

} // namespace
