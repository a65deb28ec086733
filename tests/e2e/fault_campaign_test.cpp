// The fault campaign: kovra-host plays discara.so on a virtual drive that
// fails as each case says, with sleeping off. For every case: the exit
// status, nothing from the sanitizers, no command tried more than 11 times
// or paused more than 10 times, no more than a round of failed reads (one
// a track) a second, exactly the listed frames without a picture, and
// exactly the audio the disc could give.
//
// The disc is three one-second ramp tracks: 75 frames each (LBA 0, 75 and
// 150 onwards), which the player reads in exactly 60 batches; the 61st read
// of a track finds its end, and that frame shows nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive_log.h"
#include "e2e_support.h"

using namespace discara_e2e;

namespace {

constexpr size_t kBatchBytes = 2940;
constexpr unsigned kTracks = 3;
constexpr int kFramesPerSecond = 60;

// count batches of track, from batch first on.
struct Segment
{
   unsigned track;
   unsigned first;
   unsigned count;
};

std::vector<unsigned char> expected_audio(const std::vector<Segment> &segments)
{
   std::vector<unsigned char> audio;
   for (const Segment &s : segments)
   {
      const auto bytes = ramp_track(s.track, (s.track - 1) * 75, 75);
      audio.insert(audio.end(), bytes.begin() + long(s.first * kBatchBytes),
                   bytes.begin() + long((s.first + s.count) * kBatchBytes));
   }
   return audio;
}

// The drive log cut into commands: an attempt the transport makes after a
// pause belongs to the command before it, any other attempt begins one.
struct Command
{
   std::string cdb;
   unsigned attempts = 0;
   unsigned pauses = 0;
   bool ok = false; // its last attempt succeeded
};

std::vector<Command> commands(const discara_test::DriveLog &log)
{
   std::vector<Command> out;
   bool after_pause = false;
   for (const discara_test::DriveCommand &attempt : log.commands)
   {
      if (!after_pause || out.empty() || out.back().cdb != attempt.cdb)
         out.push_back({attempt.cdb});
      out.back().attempts++;
      out.back().pauses += attempt.sleeps_after;
      out.back().ok = attempt.ok();
      after_pause = attempt.sleeps_after > 0;
   }
   return out;
}

struct Case
{
   const char *name;
   std::string faults;
   int frames;
   std::vector<int> blank;     // the frames that hand over no picture
   std::vector<Segment> audio; // everything delivered, in order
   unsigned most_attempts;     // of the command tried most often
};

// A fault on one sector of each track: at the start of track 1, in the
// middle of track 2 and at the end of track 3. Each failed read moves on to
// the next track; the frame after it makes the media test.
Case sector_faults(unsigned key)
{
   char sense[16];
   std::snprintf(sense, sizeof(sense), "%02X/11/05", key);
   const bool retried = key == 0 || key == 2 || key == 3 || key == 4 || key == 6;
   const std::string s = sense;
   return {"",
           "B9@0:" + s + ",B9@112:" + s + ",B9@224:" + s,
           100,
           {0, 31, 92, 94},
           {{2, 0, 29}, {3, 0, 59}, {2, 0, 4}},
           retried ? 11u : 1u};
}

class FaultCampaign : public E2E
{
protected:
   void play_case(const Case &c, const std::string &image)
   {
      setenv("VDRIVE_FAULTS", c.faults.c_str(), 1);
      setenv("VDRIVE_NOSLEEP", "1", 1);
      setenv("VDRIVE_LOG", path("drive.log").c_str(), 1);
      std::filesystem::remove(path("drive.log"));
      const ProgramResult r = play(image, {"--frames", std::to_string(c.frames), "--trace", path("trace.txt"),
                                           "--wav", path("play.wav")});
      unsetenv("VDRIVE_FAULTS");
      unsetenv("VDRIVE_NOSLEEP");
      unsetenv("VDRIVE_LOG");

      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;

      unsigned most = 0;
      unsigned failed_reads = 0;
      for (const Command &cmd : commands(discara_test::read_drive_log(path("drive.log"))))
      {
         SCOPED_TRACE(cmd.cdb);
         EXPECT_LE(cmd.attempts, 11u);
         EXPECT_LE(cmd.pauses, 10u);
         EXPECT_LT(cmd.pauses, cmd.attempts);
         most = std::max(most, cmd.attempts);
         failed_reads += cmd.cdb.starts_with("B9") && !cmd.ok;
      }
      EXPECT_EQ(most, c.most_attempts);
      // After a round of failed reads the player leaves the drive alone
      // for a second: a round at the start and one for every second after.
      EXPECT_LE(failed_reads, kTracks * unsigned(c.frames / kFramesPerSecond + 1));

      const auto frames = trace_frames(path("trace.txt"));
      EXPECT_EQ(frames.size(), size_t(c.frames));
      std::vector<int> blank;
      for (size_t f = 0; f < frames.size(); f++)
      {
         size_t pictures = 0;
         for (const std::string &line : frames[f])
            pictures += line == "video 320 240 1280";
         EXPECT_LE(pictures, 1u) << "frame " << f;
         if (pictures == 0)
            blank.push_back(int(f));
      }
      EXPECT_EQ(blank, c.blank);

      const auto wav = wav_data(path("play.wav"));
      const auto want = expected_audio(c.audio);
      EXPECT_EQ(wav.size(), want.size());
      EXPECT_TRUE(wav == want) << "the WAV differs from the disc's readable frames";
   }
};

TEST_F(FaultCampaign, EverySenseKeyOnAStartMiddleAndEndSector)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   for (unsigned key = 0; key < 16; key++)
   {
      SCOPED_TRACE("sense key " + std::to_string(key));
      play_case(sector_faults(key), image);
   }
}

TEST_F(FaultCampaign, ReadsThatFailOrRecover)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   // After the third failed read in a row, the player waits 60 frames,
   // showing that the disc cannot be read, and tries again: from then on
   // every frame has a picture.
   const std::vector<int> whole_round_blank = {0, 2, 4};
   const Case cases[] = {
      {"ten failures: the retries recover the read",
       "B9@112:03/11/05x10",
       100,
       {60},
       {{1, 0, 60}, {2, 0, 39}},
       11},
      {"eleven failures: the read fails",
       "B9@112:03/11/05x11",
       100,
       {60, 90},
       {{1, 0, 60}, {2, 0, 29}, {3, 0, 8}},
       11},
      {"the ioctl fails now and then", "B9:errno=EAGAINx4", 100, {60}, {{1, 0, 60}, {2, 0, 39}}, 5},
      {"the ioctl always fails", "B9:errno=EIO", 140, whole_round_blank, {}, 11},
      {"every read fails, retried", "B9:04/44/00", 140, whole_round_blank, {}, 11},
      {"every read fails, not retried", "B9:05/21/00", 140, whole_round_blank, {}, 1},
      {"every read command fails, for ten seconds",
       "BE:03/11/00,B9:03/11/00,28:03/11/00",
       600,
       whole_round_blank,
       {},
       11},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      play_case(c, image);
   }
}

TEST_F(FaultCampaign, FaultsWhileLoading)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   const std::vector<Segment> healthy = {{1, 0, 60}, {2, 0, 39}};
   const Case cases[] = {
      {"SET CD SPEED not ready", "BB:02/04/01", 100, {60}, healthy, 11},
      {"SET CD SPEED refused", "BB:05/24/00", 100, {60}, healthy, 1},
      // No table of contents: the empty screen every frame.
      {"READ TOC medium error", "43:03/02/00", 30, {}, {}, 11},
      {"READ TOC refused", "43:05/24/00", 30, {}, {}, 1},
      {"READ TOC ioctl error", "43:errno=EIO", 30, {}, {}, 11},
      // A track whose size the drive did not tell is empty and passed over.
      {"READ TRACK INFORMATION of track 1 refused",
       "52:05/24/00x1",
       100,
       {0, 61},
       {{2, 0, 60}, {3, 0, 38}},
       1},
      // Every track empty: after one round the player says so every frame.
      {"READ TRACK INFORMATION refused", "52:05/24/00", 140, {0, 1}, {}, 1},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      play_case(c, image);
   }
}

TEST_F(FaultCampaign, MediumRemovedMidPlay)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   const Case cases[] = {
      // The read of track 2 finds no disc; the media test of the next frame
      // agrees, and so does the next one a second later; a second after
      // that the disc is back and plays from its start.
      {"and put back",
       "B9@112:02/3A/00x11,00:02/3A/00x2",
       230,
       {60, 90},
       {{1, 0, 60}, {2, 0, 29}, {1, 0, 18}},
       11},
      {"and never put back", "B9:02/3A/00,00:02/3A/00", 200, {0}, {}, 11},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      play_case(c, image);
   }
}

} // namespace
