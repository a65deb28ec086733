// The player against a drive that fails it: the in-process host runs the
// real discara.so on the virtual drive linked into this program, and the
// drive's log, read after every frame, shows what each frame sent.
//
// A frame is summed up in one letter:
//   p  a read that delivered audio, and a picture
//   x  a read that failed, no picture
//   X  a read that failed, and a picture
//   t  the media test (TEST UNIT READY) and a picture
//   .  nothing sent to the drive, and a picture
//   e  nothing sent to the drive, no picture (the end of a track)
//   ?  anything else

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive_log.h"
#include "golden.h"
#include "mkdisc.h"
#include "player_bars.h"
#include "player_on_drive.h"
#include "temp_dir.h"
#include "test_host.h"

using discara_test::bar_length;
using discara_test::bar_pixels;
using discara_test::channel_average;
using discara_test::kLeftBarRow;
using discara_test::kRightBarRow;
using discara_test::start_stop;
using discara_test::TestHost;

namespace {

const std::string kNoDisc = "No disc in the drive.";
const std::string kUnreadable = "The disc cannot be read.";
constexpr uint32_t kRight = 1u << 7;

std::string repeat(char c, size_t n)
{
   return std::string(n, c);
}

// What one frame did, with the drive's log lines it caused.
struct Frame
{
   std::vector<discara_test::DriveCommand> commands;
   unsigned sleeps = 0;
   size_t audio_calls = 0;
   size_t video_calls = 0;
   size_t audio_at = 0; // index in the host's samples where this frame's audio begins
};

bool is_media_test(const discara_test::DriveCommand &command)
{
   return command.cdb == "000000000000";
}

bool failed(const discara_test::DriveCommand &command)
{
   return !command.ok();
}

char letter(const Frame &f)
{
   if (f.audio_calls > 1 || f.video_calls > 1)
      return '?';
   const bool picture = f.video_calls == 1;
   if (f.commands.empty() && !f.audio_calls)
      return picture ? '.' : 'e';
   if (f.commands.empty())
      return '?';
   if (f.commands.size() == 1 && is_media_test(f.commands[0]))
      return picture && !f.audio_calls ? 't' : '?';
   for (const auto &c : f.commands)
      if (c.cdb.rfind("B9", 0) != 0)
         return '?';
   if (f.audio_calls)
      return picture && !failed(f.commands.back()) ? 'p' : '?';
   return picture ? 'X' : 'x';
}

// One command to the drive per frame at most: the lines of a frame are one
// media test, or the attempts of one read with at most 10 retries.
void expect_one_command(const Frame &f, size_t index)
{
   SCOPED_TRACE("frame " + std::to_string(index));
   size_t failures = 0;
   for (const auto &c : f.commands)
      failures += failed(c);
   EXPECT_LE(failures, 11u);
   EXPECT_LE(f.sleeps, 10u);
   EXPECT_LE(f.sleeps, failures);
   if (!f.commands.empty() && is_media_test(f.commands[0]))
   {
      EXPECT_EQ(f.commands.size(), 1u);
      EXPECT_EQ(f.sleeps, 0u);
   }
}

// One run of the player: a fresh copy of the plug-in on a freshly loaded
// drive, failing as faults says.
class Session : public discara_test::PlayerOnDrive
{
public:
   Session(const discara_test::TempDir &dir, const std::string &faults)
      : PlayerOnDrive(dir, dir.at("ramp.cue"), faults)
   {}

   // Puts aside what the drive logged since the last frame.
   void skip_log() { (void)take_drive_log(); }

   // Runs count frames, pressing Right in the frames listed.
   void run(size_t count, const std::vector<size_t> &right = {})
   {
      for (size_t i = 0; i < count; i++)
      {
         Frame f;
         f.audio_at = host.audio.size();
         const size_t audio = host.audio_calls, video = host.video_calls;
         bool press = false;
         for (size_t at : right)
            press = press || at == frames.size();
         host.run(press ? kRight : 0);
         f.audio_calls = host.audio_calls - audio;
         f.video_calls = host.video_calls - video;
         const discara_test::DriveLog sent = take_drive_log();
         f.commands = sent.commands;
         f.sleeps = unsigned(sent.sleeps.size());
         expect_one_command(f, frames.size());
         frames.push_back(f);
      }
   }

   std::string letters() const
   {
      std::string s;
      for (const auto &f : frames)
         s += letter(f);
      return s;
   }

   // The first stereo sample the frame delivered, as the ramp's (left,
   // right) words: (bin frame, track << 10 | sample).
   std::pair<uint16_t, uint16_t> first_sample(size_t frame) const
   {
      const size_t at = frames.at(frame).audio_at;
      if (at + 1 >= host.audio.size())
         return {0xFFFF, 0xFFFF};
      return {uint16_t(host.audio[at]), uint16_t(host.audio[at + 1])};
   }

   // The bars of the last frame's screen stand for the levels of the batch
   // it delivered (none: no bars).
   void expect_bars_of_last_batch() const
   {
      const discara_test::Picture screen = host.screen();
      const size_t at = std::min(frames.back().audio_at, host.audio.size());
      const std::span<const int16_t> batch = std::span<const int16_t>(host.audio).subspan(at);
      EXPECT_EQ(bar_length(screen, kLeftBarRow), bar_pixels(channel_average(batch, 0)));
      EXPECT_EQ(bar_length(screen, kRightBarRow), bar_pixels(channel_average(batch, 1)));
   }

   std::vector<Frame> frames;
};

class PlayerDrive : public ::testing::Test
{
protected:
   discara_test::TempDir dir{"discara-drive"};

   void SetUp() override
   {
      // Three one-second ramp tracks.
      discara_test::make_disc(dir.path(), "ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
      ASSERT_FALSE(HasFailure());
   }
};

TEST_F(PlayerDrive, FailedReadsAreFollowedByTheMediaTest)
{
   // Each failed read is up to 11 attempts; after the third track has
   // failed the player leaves the drive alone for 60 frames, showing why.
   const struct
   {
      const char *name;
      const char *faults;
      std::vector<size_t> right; // frames with Right pressed
      std::string expect;
      const char *screen;            // the golden file of the last frame's screen
      std::vector<std::string> logs; // what the player told the host's log
   } cases[] = {
      {"every read fails with a medium error",
       "B9:03/11/05",
       {},
       "xtxtxt" + repeat('.', 59) + "t" + "XtXtXt" + repeat('.', 59) + "t" + "XtX",
       "status_unreadable.png",
       {kUnreadable}},
      {"every read fails, not retried",
       "B9:05/21/00",
       {},
       "xtxtxt" + repeat('.', 59) + "tX",
       "status_unreadable.png",
       {kUnreadable}},
      {"the ioctl fails",
       "B9:errno=EIO",
       {},
       "xtxtxt" + repeat('.', 59) + "tX",
       "status_unreadable.png",
       {kUnreadable}},
      {"a button ends the wait",
       "B9:03/11/05",
       {20},
       "xtxtxt" + repeat('.', 14) + "t" + "XtXtXt" + repeat('.', 10),
       "status_unreadable.png",
       {kUnreadable}},
      {"the disc reads again after a round",
       "B9:03/11/05x33",
       {},
       "xtxtxt" + repeat('.', 59) + "t" + repeat('p', 20),
       "status_playing.png",
       {kUnreadable}},
      {"no track sizes: every track is empty",
       "52:05/24/00",
       {},
       "ee." + repeat('.', 59) + "t" + repeat('.', 5),
       "status_unreadable_without_tracks.png",
       {kUnreadable}},
      {"no medium: asked once a second",
       "B9:02/3A/00,00:02/3A/00",
       {},
       "xt" + repeat('.', 59) + "t" + repeat('.', 59) + "t" + repeat('.', 5),
       "status_no_disc.png",
       {kNoDisc}},
      {"no medium: a button does not hurry the test",
       "B9:02/3A/00,00:02/3A/00",
       {30},
       "xt" + repeat('.', 59) + "t" + repeat('.', 5),
       "status_no_disc.png",
       {kNoDisc}},
      {"the medium comes back",
       "B9:02/3A/00x11,00:02/3A/00x2",
       {},
       "xt" + repeat('.', 59) + "t" + repeat('.', 59) + "t" + repeat('p', 10),
       "status_playing.png",
       {kNoDisc}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Session session(dir, c.faults);
      if (!session.loaded())
         continue;
      session.run(c.expect.size(), c.right);
      EXPECT_EQ(session.letters(), c.expect);
      std::vector<std::string> logs;
      for (const auto &line : session.frame_logs())
         logs.push_back(line.substr(0, line.size() - 1));
      EXPECT_EQ(logs, c.logs);
      EXPECT_TRUE(discara_test::matches_golden_picture(c.screen, session.host.screen()));
      session.expect_bars_of_last_batch();
      // Reading goes on from the start of the first track.
      const size_t resumed = c.expect.find('p');
      if (resumed != std::string::npos)
      {
         EXPECT_EQ(session.first_sample(resumed), std::make_pair(uint16_t(0), uint16_t(1 << 10)));
      }
   }
}

TEST_F(PlayerDrive, ATrayOpenedAndClosedByAnotherProgram)
{
   Session session(dir, "");
   ASSERT_TRUE(session.loaded());
   session.run(10);
   start_stop(0x02);
   session.skip_log();
   session.run(70);
   start_stop(0x03);
   session.skip_log();
   // The player's handle first hears of the new disc (UNIT ATTENTION 06/28/00,
   // as from a real drive after another initiator's load), and finds it ready
   // at the next poll.
   session.run(125);
   EXPECT_EQ(session.letters(), repeat('p', 10) + "xt" + repeat('.', 59) + "t" + repeat('.', 8) +
                                   repeat('.', 51) + "t" + repeat('.', 59) + "t" + repeat('p', 13));
   EXPECT_EQ(session.frame_logs(), std::vector<std::string>{kNoDisc + "\n"});
   // The read that found the tray open was tried 11 times.
   EXPECT_EQ(session.frames[10].commands.size(), 11u);
   EXPECT_EQ(session.frames[10].sleeps, 10u);
   EXPECT_EQ(session.first_sample(10 + 2 + 59 + 1 + 59 + 1 + 59 + 1),
             std::make_pair(uint16_t(0), uint16_t(1 << 10)));
}

} // namespace
