// The whole player end to end: kovra-host loads discara.so, which reads a
// mkdisc image from the virtual drive through SG_IO. The ramp pattern makes
// every sample name its track and frame, so the WAV shows exactly what was
// played when; the trace shows which frames made which calls.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "golden.h"
#include "player_bars.h"
#include "png_file.h"

using namespace discara_e2e;
using discara_test::bar_length;
using discara_test::bar_pixels;
using discara_test::channel_average;
using discara_test::kLeftBarRow;
using discara_test::kRightBarRow;
using ::testing::ElementsAre;

namespace {

// Holds 588 stereo frames of two 16-bit samples. 75 CD frames make one second, 176400 bytes, which
// is exactly 60 batches.
constexpr size_t kCdFrame = 2352;
// One video frame's audio: 735 stereo frames of 4 bytes, 1/60 s at 44100 Hz. A batch spans 1.25 CD
// frames, so the two line up again only after four batches, 11760 bytes or five CD frames.
constexpr size_t kBatchBytes = 2940;

// Track lengths go to make_disc in seconds, while the tests think in CD frames: 15 frames become
// "0.200000".
std::string seconds(uint32_t frames)
{
   return std::to_string(double(frames) / 75.0);
}

// What one frame delivered, from the trace and the WAV together.
struct FrameRecord
{
   // Set from the trace alone, so it can be true while batch is empty because the WAV was too
   // short.
   bool audio = false;
   bool video = false;
   std::vector<unsigned char> batch; // the 2940 bytes delivered, if any
};

// Runs the player and pairs the trace with the WAV, so that a test can ask what a given video
// frame delivered. Screens are checked apart from that, through the screenshots a run leaves
// behind.
class Player : public E2E
{
protected:
   // Plays image for frames frames with extra host options; the trace and
   // WAV are split into what each frame delivered.
   std::vector<FrameRecord> play_frames(const std::string &image, int frames,
                                        std::vector<std::string> extra = {})
   {
      std::vector<std::string> args = {"--frames", std::to_string(frames), "--trace", path("trace.txt"),
                                       "--wav",    path("play.wav")};
      args.insert(args.end(), extra.begin(), extra.end());
      const ProgramResult r = play(image, args);
      EXPECT_EQ(r.status, 0) << r.err;

      const auto wav = wav_data(path("play.wav"));
      const auto traced = trace_frames(path("trace.txt"));
      // Not fatal, because a function that returns a value cannot use ASSERT. A test that indexes
      // the records has to check their number first.
      EXPECT_EQ(traced.size(), size_t(frames));
      std::vector<FrameRecord> records;
      // Offset in the WAV of the next batch. The trace holds no sample data, so the order of its
      // audio lines is what assigns each batch to its frame.
      size_t at = 0;
      for (const auto &lines : traced)
      {
         FrameRecord rec;
         for (const auto &line : lines)
         {
            // Only a full batch of 735 stereo frames counts. A call of any other size leaves audio
            // false, and its bytes then show up as a difference in the total below.
            if (line == "audio 735")
            {
               EXPECT_FALSE(rec.audio) << "two audio calls in one frame";
               rec.audio = true;
               // A WAV shorter than the trace promises leaves the batch empty instead of reading
               // past the end. The offset still moves on, so the final comparison reports the
               // shortage.
               if (at + kBatchBytes <= wav.size())
                  rec.batch.assign(wav.begin() + long(at), wav.begin() + long(at + kBatchBytes));
               at += kBatchBytes;
            }
            else if (line == "video 320 240 1280")
            {
               EXPECT_FALSE(rec.video) << "two video calls in one frame";
               rec.video = true;
            }
         }
         records.push_back(rec);
      }
      // Holds only if every byte of the WAV belongs to a traced audio call and the other way
      // round.
      EXPECT_EQ(at, wav.size());
      return records;
   }

   discara_test::Picture shot(const std::string &name)
   {
      std::optional<discara_test::Picture> picture = discara_test::read_png(path(name));
      EXPECT_TRUE(picture) << "cannot read " << name;
      // An unreadable file has already failed the test; the empty picture lets the remaining
      // checks run.
      return picture.value_or(discara_test::Picture{});
   }

   // The screenshot name is the golden screen, with bars left and right
   // pixels long.
   void expect_screen(const std::string &name, const std::string &golden, unsigned left, unsigned right)
   {
      // Names the screenshot in each failure below, since one test may check several screens.
      SCOPED_TRACE(name);
      const discara_test::Picture screen = shot(name);
      EXPECT_TRUE(discara_test::matches_golden_picture(golden, screen));
      // The bars are measured separately because their length follows from the audio played, which
      // the caller works out from the batch.
      EXPECT_EQ(bar_length(screen, kLeftBarRow), left);
      EXPECT_EQ(bar_length(screen, kRightBarRow), right);
   }
};

// The first sample of a batch as (track, bin frame, sample index).
struct RampPosition
{
   unsigned track;
   // Counted from the start of the whole image, not of the track: the first frame of the second
   // one-second track is 75.
   uint32_t frame;
   // Stereo frame within the CD frame, 0 to 587.
   unsigned sample;
   bool operator==(const RampPosition &) const = default;
};

// Lets a failed comparison print the position in words.
std::ostream &operator<<(std::ostream &os, const RampPosition &p)
{
   return os << "track " << p.track << " frame " << p.frame << " sample " << p.sample;
}

// Decodes the first four bytes of the batch; nullopt stands for a frame that delivered none. The
// host may pad the end of a batch, but never its start, so the first sample is enough to tell
// where playback stood.
std::optional<RampPosition> first_sample(const FrameRecord &rec)
{
   if (rec.batch.size() < 4)
      return std::nullopt;
   // Samples are little-endian. The left word is the frame number, the right word has the track in
   // its upper six bits and the sample in its lower ten. Bytes 93 08 on the right are 0x0893, or
   // 2195: track 2, sample 147.
   const uint16_t left = uint16_t(rec.batch[0] | rec.batch[1] << 8);
   const uint16_t right = uint16_t(rec.batch[2] | rec.batch[3] << 8);
   return RampPosition{unsigned(right >> 10), left, unsigned(right & 0x3FF)};
}

// Where byte offset bytes of a ramp track of 75-frame tracks begins.
RampPosition at(unsigned track, size_t bytes)
{
   // Right only when each earlier track has 75 frames. For track 1 and five batches, 14700 bytes
   // are six whole CD frames and 588 bytes more: frame 6, sample 147.
   return {track, uint32_t((track - 1) * 75 + bytes / kCdFrame), unsigned(bytes % kCdFrame / 4)};
}

TEST_F(Player, AudioIsTheDiscInPlayingOrder)
{
   // 15 frames fill exactly 12 batches, so the track ends with an empty
   // read; 24 and 21 frames end in a partial batch padded with silence.
   const uint32_t lengths[] = {15, 24, 21};
   const std::string image =
      make_disc("ramp", {"audio:" + seconds(15) + ":ramp", "audio:" + seconds(24) + ":ramp",
                         "audio:" + seconds(21) + ":ramp"});

   std::vector<std::vector<unsigned char>> tracks;
   uint32_t first = 0;
   for (unsigned t = 0; t < 3; t++)
   {
      // The ramp numbers frames through the whole disc, so each track starts where the one before
      // it ended: 0, 15 and 39.
      tracks.push_back(ramp_track(t + 1, first, lengths[t]));
      first += lengths[t];
   }

   // The player's pacing, written out: 2940 bytes a frame; a short read
   // ends the track, steps on and shows nothing in that frame.
   const int frames = 130;
   std::vector<unsigned char> expected_audio;
   std::vector<std::pair<bool, bool>> expected_calls; // audio, video
   size_t track = 0, pos = 0;
   for (int f = 0; f < frames; f++)
   {
      const auto &bytes = tracks[track];
      // Track 2 has 56448 bytes: 19 full batches and a rest of 588. Track 1 divides evenly, so its
      // thirteenth read gets 0.
      const size_t got = std::min(kBatchBytes, bytes.size() - pos);
      if (got > 0)
      {
         expected_audio.insert(expected_audio.end(), bytes.begin() + long(pos),
                               bytes.begin() + long(pos + got));
         // A full batch adds nothing here; the rest of 588 bytes is followed by 2352 zeros.
         expected_audio.insert(expected_audio.end(), kBatchBytes - got, 0);
      }
      pos += got;
      // A partial batch is heard but not shown; an empty read gives neither audio nor video.
      expected_calls.emplace_back(got > 0, got == kBatchBytes);
      if (got < kBatchBytes)
      {
         track = (track + 1) % tracks.size();
         pos = 0;
      }
   }

   const auto records = play_frames(image, frames);
   ASSERT_EQ(records.size(), size_t(frames));
   // The calls are compared frame by frame, so a failure names the first frame that went wrong;
   // the WAV comparison further down covers the content.
   for (int f = 0; f < frames; f++)
   {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_EQ(records[f].audio, expected_calls[f].first);
      EXPECT_EQ(records[f].video, expected_calls[f].second);
   }
   const WavFormat format = read_wav_format(path("play.wav"));
   EXPECT_EQ(format.tag, 1u); // PCM
   EXPECT_EQ(format.channels, 2u);
   EXPECT_EQ(format.rate, 44100u);
   EXPECT_EQ(format.bits, 16u);
   const auto wav = wav_data(path("play.wav"));
   ASSERT_EQ(wav.size(), expected_audio.size());
   EXPECT_TRUE(wav == expected_audio) << "the WAV differs from the disc's frames";
}

TEST_F(Player, CallsEachEntryPointsCommandsInOrder)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp"});
   const ProgramResult r = play(image, {"--frames", "3", "--trace", path("trace.txt")});
   ASSERT_EQ(r.status, 0) << r.err;

   const auto lines = read_lines(path("trace.txt"));
   const std::vector<std::string> start = {"call kovra_api_version",
                                           "call kovra_set_environment",
                                           "env 27 1",
                                           "env 35 1",
                                           "env 18 1",
                                           "call kovra_set_video_refresh",
                                           "call kovra_set_audio_sample",
                                           "call kovra_set_audio_sample_batch",
                                           "call kovra_set_input_poll",
                                           "call kovra_set_input_state",
                                           "call kovra_init",
                                           "env 9 1",
                                           "call kovra_get_system_info",
                                           "call kovra_get_system_av_info",
                                           "call kovra_load_game",
                                           "env 11 1",
                                           "env 10 1"};
   // Guards the iterator range below, and requires lines after the start-up sequence.
   ASSERT_GT(lines.size(), start.size());
   EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(start.size())), start);

   // The exact calls of one playing frame, in order: input is polled before it is queried, and
   // audio is delivered before video. Three frames stay well clear of the track's end at frame 60,
   // so all must be alike.
   std::vector<std::string> frame = {"poll"};
   for (int id = 0; id < 16; id++)
      frame.push_back("state 0 1 0 " + std::to_string(id));
   for (const char *s : {"state 0 5 0 0", "state 0 5 0 1", "state 0 5 1 0", "state 0 5 1 1", "env 17 1",
                         "audio 735", "video 320 240 1280"})
      frame.push_back(s);
   const auto frames = trace_frames(path("trace.txt"));
   ASSERT_EQ(frames.size(), 3u);
   for (const auto &f : frames)
      EXPECT_EQ(f, frame);
}

TEST_F(Player, ButtonsActOnNewPressesOnly)
{
   // Three one-second tracks: each fills exactly 60 batches.
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   // Bytes in n batches. Frame n starts at b(n) until something steps or pauses; after a step in
   // frame s it starts at b(n - s). Right in frame 5 therefore puts frame 40 at b(35) of track 2.
   const auto b = [](size_t n) { return n * kBatchBytes; };
   const struct
   {
      const char *name;
      std::vector<std::string> input;
      std::vector<std::pair<int, std::optional<RampPosition>>> expect; // frame, first sample (none: silent)
   } cases[] = {
      {"holding Right steps once",
       {"--hold", "5-40:right"},
       {{4, at(1, b(4))}, {5, at(2, 0)}, {40, at(2, b(35))}, {45, at(2, b(40))}}},
      {"pressing Right again steps again",
       {"--hold", "5-10:right", "--press", "20:right"},
       {{19, at(2, b(14))}, {20, at(3, 0)}}},
      {"Left and Right together do nothing",
       {"--press", "5:left+right"},
       {{5, at(1, b(5))}, {6, at(1, b(6))}}},
      {"A and Left pressed together do nothing", {"--press", "5:a+left"}, {{5, at(1, b(5))}}},
      {"Left while A is held steps back",
       {"--hold", "3-20:a", "--press", "10:a+left"},
       {{3, at(1, b(3))}, {10, at(3, 0)}}},
      {"Left on the first track goes to the last", {"--press", "5:left"}, {{5, at(3, 0)}}},
      {"Right on the last track goes to the first",
       {"--press", "2:left", "--press", "10:right"},
       {{9, at(3, b(7))}, {10, at(1, 0)}}},
      {"Up steps back", {"--press", "2:right", "--press", "10:up"}, {{9, at(2, b(7))}, {10, at(1, 0)}}},
      {"Down steps back", {"--press", "2:right", "--press", "10:down"}, {{10, at(1, 0)}}},
      {"B pauses and resumes where it stopped",
       {"--press", "5:b", "--press", "15:b"},
       {{4, at(1, b(4))}, {5, std::nullopt}, {14, std::nullopt}, {15, at(1, b(5))}}},
      {"B on the first frame waits for B",
       {"--press", "0:b", "--press", "10:b"},
       {{0, std::nullopt}, {9, std::nullopt}, {10, at(1, 0)}}},
      {"stepping while paused plays the new track from its start",
       {"--press", "5:b", "--press", "8:right", "--press", "12:b"},
       {{11, std::nullopt}, {12, at(2, 0)}}},
      {"the end of a track steps on by itself", {}, {{59, at(1, b(59))}, {60, std::nullopt}, {61, at(2, 0)}}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // 70 frames take in the end of a one-second track at frame 60 and the start of the next one
      // at 61.
      const auto records = play_frames(image, 70, c.input);
      // play_frames has already reported the wrong count; going on would index past the end.
      if (records.size() != 70u)
         continue;
      for (const auto &[frame, want] : c.expect)
      {
         SCOPED_TRACE("frame " + std::to_string(frame));
         if (want)
            EXPECT_EQ(first_sample(records[size_t(frame)]), want);
         else
            EXPECT_FALSE(records[size_t(frame)].audio);
      }
   }
}

TEST_F(Player, UnreadableSectorEndsTheTrack)
{
   // Frame 10 of the disc cannot be read: the batch of video frame 8 needs
   // it, comes back empty, and the player goes on to track 2. Before it
   // reads again, video frame 9 asks the drive whether a disc is there.
   setenv("VDRIVE_FAULTS", "B9@10:03/11/00", 1);
   setenv("VDRIVE_NOSLEEP", "1", 1);
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp"});
   const auto records = play_frames(image, 12, {"--screenshot", "9:" + path("test.png")});
   // Cleared before the first ASSERT, which could leave the test early and hand the fault to the
   // tests after it.
   unsetenv("VDRIVE_FAULTS");
   unsetenv("VDRIVE_NOSLEEP");
   ASSERT_EQ(records.size(), 12u);
   EXPECT_EQ(first_sample(records[7]), at(1, 7 * kBatchBytes));
   EXPECT_FALSE(records[8].audio);
   EXPECT_FALSE(records[8].video);
   EXPECT_FALSE(records[9].audio);
   EXPECT_TRUE(records[9].video);
   // Frame 9 draws without new audio, so its bars still show the levels of frame 7, the last batch
   // delivered.
   expect_screen("test.png", "status_after_unreadable_sector.png",
                 bar_pixels(channel_average(records[7].batch, 0)),
                 bar_pixels(channel_average(records[7].batch, 1)));
   EXPECT_EQ(first_sample(records[10]), at(2, 0));
}

TEST_F(Player, PausedAndSteppingScreens)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   // Frames 12 and 14 leave a frame between the two presses of Right, so the second counts as a
   // new press.
   const auto records = play_frames(image, 20, {"--press",      "0:b",
                                                "--press",      "4:b",
                                                "--press",      "10:b",
                                                "--press",      "12:right",
                                                "--press",      "14:right",
                                                "--screenshot", "2:" + path("first_b.png"),
                                                "--screenshot", "5:" + path("playing.png"),
                                                "--screenshot", "11:" + path("paused.png"),
                                                "--screenshot", "13:" + path("step.png"),
                                                "--screenshot", "15:" + path("step2.png")});
   ASSERT_EQ(records.size(), 20u);

   // Paused from the first frame, nothing has played yet, and the screen is the same as for a disc
   // without audio.
   EXPECT_TRUE(discara_test::matches_golden_picture("status_empty.png", shot("first_b.png")));

   // Frames 4 to 9 play; the bars keep the last batch's levels while paused.
   const auto bars = [&](int frame) {
      return std::make_pair(bar_pixels(channel_average(records[size_t(frame)].batch, 0)),
                            bar_pixels(channel_average(records[size_t(frame)].batch, 1)));
   };
   const struct
   {
      const char *shot;
      const char *golden;
      int levels_of; // the frame whose batch the bars show
   } screens[] = {
      {"playing.png", "status_playing.png", 5},
      {"paused.png", "status_paused.png", 9},
      {"step.png", "status_paused_track_2.png", 9},
      {"step2.png", "status_paused_track_3.png", 9},
   };
   for (const auto &screen : screens)
   {
      const auto [left, right] = bars(screen.levels_of);
      // With a bar of zero length, the check that the levels survive a pause would prove nothing.
      EXPECT_GT(left, 0u);
      expect_screen(screen.shot, screen.golden, left, right);
   }
}

TEST_F(Player, StatusTextShowsTrackCountAndTimes)
{
   // Track 3 of 12 lasts 4:30 at full scale; Right twice reaches it, and
   // 3928 batches later 65.47 s of it have played.
   std::vector<std::string> tracks(12, "audio:1:silence");
   tracks[2] = "audio:270:full";
   const std::string image = make_disc("twelve", tracks);
   // Track 3 starts in frame 3, so frame 3930, the last of the 3931, shows its 3928th batch.
   const ProgramResult r = play(image, {"--frames", "3931", "--press", "1:right", "--press", "3:right",
                                        "--screenshot", "3930:" + path("example.png")});
   ASSERT_EQ(r.status, 0) << r.err;
   expect_screen("example.png", "status_full_scale.png", 310, 310);
}

TEST_F(Player, SilenceDrawsNoBars)
{
   const std::string image = make_disc("quiet", {"audio:2:silence"});
   // Two seconds last 120 batches, so frame 30 is still inside the track: the bars are empty
   // because of the samples, not because playback has ended.
   const ProgramResult r = play(image, {"--frames", "31", "--screenshot", "30:" + path("quiet.png")});
   ASSERT_EQ(r.status, 0) << r.err;
   expect_screen("quiet.png", "status_silence.png", 0, 0);
}

TEST_F(Player, DataOnlyDiscShowsTheEmptyScreen)
{
   const std::string image = make_disc("data", {"data:2"});
   // B is pressed twice to show that pausing and resuming with nothing to play changes neither the
   // calls nor the screen.
   const auto records =
      play_frames(image, 10, {"--press", "3:b", "--press", "5:b", "--screenshot", path("data.png")});
   for (const auto &rec : records)
   {
      EXPECT_FALSE(rec.audio);
      EXPECT_TRUE(rec.video);
   }
   EXPECT_TRUE(discara_test::matches_golden_picture("status_empty.png", shot("data.png")));
}

TEST_F(Player, FirstAudioTrackAfterADataTrack)
{
   const std::string image = make_disc("mixed", {"data:1", "audio:1:ramp"});
   const auto records = play_frames(image, 3, {"--screenshot", "0:" + path("mixed.png")});
   ASSERT_EQ(records.size(), 3u);
   ASSERT_TRUE(records[0].audio);
   const auto first = first_sample(records[0]);
   // The audio flag comes from the trace alone, so a sample must be present before it is read.
   ASSERT_TRUE(first);
   // Playback skips the data track at the start and begins at track 2, on a CD frame boundary.
   EXPECT_EQ(first->track, 2u);
   EXPECT_EQ(first->sample, 0u);
   expect_screen("mixed.png", "status_after_data_track.png", bar_pixels(channel_average(records[0].batch, 0)),
                 bar_pixels(channel_average(records[0].batch, 1)));
}

TEST_F(Player, SteppingOntoADataTrackPlaysItsBytes)
{
   // The data track's file leaves out the track's first two seconds (the
   // drive's start address counts from 00:02:00), so it needs three.
   const std::string image = make_disc("mixed", {"audio:1:ramp", "data:3", "audio:1:ramp"});
   // Right moves to the next track whatever its type, unlike the choice of the first track at the
   // start.
   const auto records = play_frames(image, 4, {"--press", "2:right"});
   ASSERT_EQ(records.size(), 4u);
   ASSERT_TRUE(records[2].audio);
   // A raw data frame starts with the sync pattern 00 FF x 10 00.
   const std::vector<unsigned char> sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
   // The step starts track 2 at its first byte, so the pattern stands at the very beginning of the
   // batch.
   EXPECT_TRUE(std::equal(sync.begin(), sync.end(), records[2].batch.begin()));
}

} // namespace
