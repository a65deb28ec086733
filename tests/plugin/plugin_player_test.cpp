// The player inside an in-process host, reading from the virtual drive
// linked into this program: what it does when the host leaves out its
// audio or video callback.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "drive_session.h"
#include "golden.h"
#include "mkdisc.h"
#include "temp_dir.h"
#include "test_host.h"

using discara_test::TestHost;

namespace {

class PluginPlayer : public ::testing::Test
{
protected:
   discara_test::TempDir dir{"discara-player"};

   void SetUp() override
   {
      // Three one-second tone tracks in drive 0.
      const std::string cue = discara_test::make_disc(
         dir.path(), "tones", {"audio:1:sine:440", "audio:1:sine:550", "audio:1:sine:660"});
      ASSERT_FALSE(HasFailure());
      drive.attach({{"VDRIVE", "0=" + cue}});
   }

   discara_test::DriveSession drive;
};

TEST_F(PluginPlayer, WithoutAnAudioCallbackTheTrackStillAdvances)
{
   discara_test::HostConfig config;
   config.set_audio = false;
   TestHost host(config);
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content("cdrom://drive0.cue"));

   // 60 frames play track 1, the 61st finds its end; nothing was delivered,
   // so the averages never left 0 and no bars are drawn.
   for (int frame = 0; frame < 62; frame++)
      host.run();
   EXPECT_EQ(host.audio_calls, 0u);
   EXPECT_EQ(host.video_calls, 61u);
   EXPECT_TRUE(discara_test::matches_golden_picture("status_without_audio_callback.png", host.screen()));
   host.stop();
}

TEST_F(PluginPlayer, WithoutAVideoCallbackTheAudioStillFlows)
{
   discara_test::HostConfig config;
   config.set_video = false;
   TestHost host(config);
   ASSERT_TRUE(host.load());
   host.start();
   ASSERT_TRUE(host.load_content("cdrom://drive0.cue"));
   for (int frame = 0; frame < 70; frame++)
      host.run();
   EXPECT_EQ(host.video_calls, 0u);
   // Frame 60 ends track 1 with an empty read and delivers nothing.
   EXPECT_EQ(host.audio_calls, 69u);
   host.stop();
}

} // namespace
