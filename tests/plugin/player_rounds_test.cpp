// The player over whole rounds of a disc, and with a disc that leaves the
// drive and comes back: the real discara.so in the in-process host on the
// virtual drive linked into this program. Every frame's samples are checked
// against what the disc holds (mkdisc's ramp names the frame and the track
// of each sample) and every frame's screen against the status screen drawn
// afresh with the text the player should show at that point of the disc.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mkdisc.h"
#include "player_bars.h"
#include "player_on_drive.h"
#include "png_file.h"
#include "status_screen.h"
#include "temp_dir.h"

using discara_test::Picture;

namespace {

constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 240;
constexpr size_t kBatchFrames = 735;     // stereo samples a video frame
constexpr size_t kBatchBytes = 2940;     // their bytes
constexpr uint32_t kCdFrameBytes = 2352; // one CD-DA frame
constexpr uint32_t kSamplesPerCdFrame = 588;
constexpr uint32_t kCdFramesPerSecond = 75;

const std::string kFooter = "Left/Right = Previous/Next, B = Pause";
const std::string kNoDisc = "No disc in the drive.";
const std::string kUnreadable = "The disc cannot be read.";

// The status screen as the toolkit draws it for one text, with no bars.
Picture screen_showing(const std::string &text)
{
   static std::map<std::string, Picture> drawn;
   if (auto found = drawn.find(text); found != drawn.end())
      return found->second;
   static const bool ready = [] {
      gui_init(int(kWidth), int(kHeight), 4);
      gui_set_window_title("Audio Player");
      gui_set_footer(kFooter.c_str());
      return true;
   }();
   (void)ready;
   gui_set_message(text.c_str());
   gui_draw();
   const uint32_t *pixels = gui_get_framebuffer();
   Picture picture{kWidth, kHeight, std::vector<uint32_t>(pixels, pixels + kWidth * kHeight)};
   return drawn[text] = picture;
}

// A picture without its level-bar rows, which are checked apart.
Picture without_bars(Picture picture)
{
   for (unsigned row : {discara_test::kLeftBarRow, discara_test::kRightBarRow})
      for (unsigned x = 0; x < picture.width; x++)
         picture.pixels[size_t(row) * picture.width + x] = 0;
   return picture;
}

std::string clock(uint32_t cd_frames)
{
   char text[16];
   std::snprintf(text, sizeof text, "%02u:%02u", cd_frames / (60 * kCdFramesPerSecond),
                 cd_frames / kCdFramesPerSecond % 60);
   return text;
}

// A track of ramp audio: frames [first, first + length) of the bin file.
struct RampTrack
{
   unsigned number;
   uint32_t first;
   uint32_t length;
};

// What a frame should deliver: a batch of samples or none, a screen with
// this text or none.
struct Expected
{
   std::optional<std::vector<int16_t>> audio;
   std::optional<std::string> text;
};

std::vector<int16_t> ramp_samples(const RampTrack &track)
{
   std::vector<int16_t> samples;
   for (uint32_t frame = track.first; frame < track.first + track.length; frame++)
      for (uint32_t i = 0; i < kSamplesPerCdFrame; i++)
      {
         samples.push_back(int16_t(frame & 0xFFFF));
         samples.push_back(int16_t(((track.number & 0x3F) << 10) | i));
      }
   return samples;
}

// "Track 02 of 03\n\nPlaying: 00:01 / 00:04": the track that holds the disc
// position `at` (frames from the first track's start) and the time into it.
std::string status_at(const std::vector<RampTrack> &disc, unsigned track_count, uint32_t at)
{
   const RampTrack *holder = &disc.front();
   for (const RampTrack &t : disc)
      if (t.first <= at)
         holder = &t;
   char text[64];
   std::snprintf(text, sizeof text, "Track %02u of %02u\n\nPlaying: %s / %s", holder->number, track_count,
                 clock(at - holder->first).c_str(), clock(holder->length).c_str());
   return text;
}

// One pass through a track from its start: a batch of 1/60 s a frame, the
// last one filled up with silence. The player finds the end with the read
// that comes up short: a batch that comes up short is still heard but
// shows nothing, and when the track fills its last batch exactly, the next
// frame reads nothing and shows nothing.
void play_track(const std::vector<RampTrack> &disc, unsigned track_count, const RampTrack &track,
                std::vector<Expected> &out)
{
   const std::vector<int16_t> samples = ramp_samples(track);
   const size_t bytes = size_t(track.length) * kCdFrameBytes;
   for (size_t at = 0; at < bytes; at += kBatchBytes)
   {
      std::vector<int16_t> batch(kBatchFrames * 2, 0);
      const size_t count = std::min(batch.size(), samples.size() - at / 2);
      std::copy_n(samples.begin() + long(at / 2), count, batch.begin());
      const size_t end = at + kBatchBytes;
      if (end > bytes)
         out.push_back({batch, std::nullopt});
      else
         out.push_back({batch, status_at(disc, track_count, track.first + uint32_t(end / kCdFrameBytes))});
   }
   if (bytes % kBatchBytes == 0)
      out.push_back({std::nullopt, std::nullopt});
}

// What one frame delivered, and whether it asked the drive for a disc.
struct Delivered
{
   std::optional<std::vector<int16_t>> audio;
   std::optional<Picture> screen;
   bool media_test = false;
};

// One run of a fresh copy of the player on the disc dir/NAME.cue in drive 0.
class Player : public discara_test::PlayerOnDrive
{
public:
   Player(const discara_test::TempDir &dir, const std::string &name, const std::string &faults = "")
      : PlayerOnDrive(dir, dir.at(name + ".cue"), faults)
   {}

   Delivered frame()
   {
      const size_t audio_at = host.audio.size();
      const size_t audio_calls = host.audio_calls, video_calls = host.video_calls;
      host.run();
      Delivered d;
      if (host.audio_calls != audio_calls)
         d.audio = std::vector<int16_t>(host.audio.begin() + long(audio_at), host.audio.end());
      if (host.video_calls != video_calls)
         d.screen = host.screen();
      for (const auto &command : take_drive_log().commands)
         d.media_test = d.media_test || command.cdb == "000000000000";
      return d;
   }
};

// The frame's samples and screen as expected; the bars stand for the
// batch it delivered.
void expect_frame(const Delivered &got, const Expected &want, size_t index)
{
   SCOPED_TRACE("frame " + std::to_string(index) + (want.text ? ": " + *want.text : ""));
   ASSERT_EQ(got.audio.has_value(), want.audio.has_value());
   if (want.audio)
   {
      ASSERT_EQ(got.audio->size(), want.audio->size());
      const auto [at, wanted] = std::mismatch(want.audio->begin(), want.audio->end(), got.audio->begin());
      EXPECT_TRUE(at == want.audio->end())
         << "sample " << (at - want.audio->begin()) << " is " << *wanted << ", not " << *at;
   }
   ASSERT_EQ(got.screen.has_value(), want.text.has_value());
   if (!want.text)
      return;
   EXPECT_TRUE(
      discara_test::same_picture(without_bars(*got.screen), without_bars(screen_showing(*want.text))));
   if (want.audio)
   {
      const std::span<const int16_t> batch(*want.audio);
      EXPECT_EQ(discara_test::bar_length(*got.screen, discara_test::kLeftBarRow),
                discara_test::bar_pixels(discara_test::channel_average(batch, 0)));
      EXPECT_EQ(discara_test::bar_length(*got.screen, discara_test::kRightBarRow),
                discara_test::bar_pixels(discara_test::channel_average(batch, 1)));
   }
}

// The failed checks of the running test so far.
int failures()
{
   const ::testing::TestResult &result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
   int count = 0;
   for (int i = 0; i < result.total_part_count(); i++)
      count += result.GetTestPartResult(i).failed();
   return count;
}

class PlayerRounds : public ::testing::Test
{
protected:
   discara_test::TempDir dir{"discara-rounds"};
};

// Track ends of a disc played round and round: the player goes on to the
// next track, and after the last one starts again at the first, with no
// pause, no media test and nothing said of an unreadable disc. A disc of
// one track wraps onto itself at every end.
TEST_F(PlayerRounds, NormalTrackEndsGoOnAndWrap)
{
   struct Case
   {
      const char *name;
      const char *disc;
      std::vector<std::string> tracks; // mkdisc's; the audio ones are ramps
      unsigned rounds;
   };
   // One second is 60 batches exactly; 1.04 s (78 frames) ends on a short
   // batch.
   const Case cases[] = {
      {"one track, filling its last batch", "one", {"audio:1:ramp"}, 3},
      {"one track, ending on a short batch", "one-short", {"audio:1.04:ramp"}, 3},
      {"three tracks", "three", {"audio:1:ramp", "audio:1.04:ramp", "audio:0.5:ramp"}, 2},
      // A round starts at the first audio track.
      {"a data track, then one audio track", "data-first", {"data:1:mode1", "audio:1:ramp"}, 3},
   };
   for (const Case &c : cases)
   {
      discara_test::make_disc(dir.path(), c.disc, c.tracks);
      ASSERT_FALSE(HasFailure());
   }
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Every track of the disc where it lies, and the audio tracks a
      // round plays: from the first audio track to the last track.
      std::vector<RampTrack> disc, round;
      uint32_t first = 0;
      for (size_t i = 0; i < c.tracks.size(); i++)
      {
         const std::string &track = c.tracks[i];
         const double seconds = std::stod(track.substr(track.find(':') + 1));
         const auto length = uint32_t(seconds * kCdFramesPerSecond + 0.5);
         disc.push_back({unsigned(i + 1), first, length});
         if (track.starts_with("audio") || !round.empty())
            round.push_back(disc.back());
         first += length;
      }
      std::vector<Expected> expected;
      for (unsigned pass = 0; pass < c.rounds; pass++)
         for (const RampTrack &track : round)
            play_track(disc, unsigned(disc.size()), track, expected);
      // And into the next round, where a wrong wrap would show.
      play_track(disc, unsigned(disc.size()), round.front(), expected);

      Player player(dir, c.disc);
      ASSERT_TRUE(player.loaded());
      // Up to the first frame that is wrong.
      const int failures_before = failures();
      for (size_t i = 0; i < expected.size() && failures() == failures_before; i++)
      {
         const Delivered got = player.frame();
         EXPECT_FALSE(got.media_test) << "frame " << i;
         expect_frame(got, expected[i], i);
      }
      EXPECT_EQ(player.frame_logs(), std::vector<std::string>{});
   }
}

// The disc leaves the drive (the tray opened by another program) and is
// put back: "No disc in the drive." while it is away; in the frame whose
// media test finds it back, the first track's status at 00:00 and no
// samples; then the first track from its first sample, frame after frame.
TEST_F(PlayerRounds, ADiscPutBackPlaysFromItsStart)
{
   struct Case
   {
      const char *name;
      const char *faults;
      size_t frames_before_out; // frames played before the tray opens
      std::string screen_before_out;
      std::vector<std::string> logs; // what the player told the host's log
   };
   const Case cases[] = {
      {"taken out while it plays", "", 10, "Track 01 of 03\n\nPlaying: 00:00 / 00:01", {kNoDisc + "\n"}},
      // Every track fails its read once (eleven attempts each): the disc is
      // unreadable, and then it is taken out.
      {"taken out after a round of failed reads",
       "B9:03/11/05x33",
       10,
       kUnreadable,
       {kUnreadable + "\n", kNoDisc + "\n"}},
   };
   discara_test::make_disc(dir.path(), "disc", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   ASSERT_FALSE(HasFailure());
   const std::vector<RampTrack> disc = {{1, 0, 75}, {2, 75, 75}, {3, 150, 75}};
   std::vector<Expected> after_return;
   play_track(disc, 3, disc[0], after_return);

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Player player(dir, "disc", c.faults);
      ASSERT_TRUE(player.loaded());
      std::optional<Picture> last;
      for (size_t i = 0; i < c.frames_before_out; i++)
      {
         if (Delivered d = player.frame(); d.screen)
            last = d.screen;
      }
      ASSERT_TRUE(last);
      EXPECT_TRUE(
         discara_test::same_picture(without_bars(*last), without_bars(screen_showing(c.screen_before_out))));

      discara_test::start_stop(0x02);
      // Away for a few of the player's media tests, one a second.
      size_t tests = 0;
      for (size_t i = 0; tests < 3 && i < 400; i++)
      {
         const Delivered d = player.frame();
         tests += d.media_test;
         EXPECT_FALSE(d.audio) << "frame " << i << " with the tray open";
         if (tests > 0 && d.screen)
         {
            EXPECT_TRUE(
               discara_test::same_picture(without_bars(*d.screen), without_bars(screen_showing(kNoDisc))))
               << "frame " << i << " with the tray open";
         }
      }
      ASSERT_EQ(tests, 3u);
      discara_test::start_stop(0x03);

      // The media tests go on until one finds the disc; until then the
      // screen still says it is not there.
      std::optional<Delivered> back;
      for (size_t i = 0; !back && i < 400; i++)
      {
         Delivered d = player.frame();
         ASSERT_FALSE(d.audio) << "samples before the disc was found back";
         ASSERT_TRUE(d.screen);
         if (d.media_test &&
             !discara_test::same_picture(without_bars(*d.screen), without_bars(screen_showing(kNoDisc))))
            back = d;
      }
      ASSERT_TRUE(back) << "the disc was never found back";
      expect_frame(*back, {std::nullopt, "Track 01 of 03\n\nPlaying: 00:00 / 00:01"}, 0);
      for (size_t i = 0; i < after_return.size(); i++)
         expect_frame(player.frame(), after_return[i], i + 1);
      EXPECT_EQ(player.frame_logs(), c.logs);
   }
}

} // namespace
