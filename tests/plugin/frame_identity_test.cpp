// Every frame the player delivers over a scripted session, compared with
// the reference run under tests/golden/frames/: the hash of each frame
// with its size and pitch, and the frames that deliver no picture. A
// drawing change that alters one pixel of one frame fails here and names
// that frame.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive_session.h"
#include "files.h"
#include "frame_hash.h"
#include "golden.h"
#include "mkdisc.h"
#include "temp_dir.h"
#include "test_host.h"

using discara_test::TestHost;

namespace {

constexpr uint32_t kB = 1u << 0;
constexpr uint32_t kUp = 1u << 4;
constexpr uint32_t kDown = 1u << 5;
constexpr uint32_t kLeft = 1u << 6;
constexpr uint32_t kRight = 1u << 7;
constexpr uint32_t kA = 1u << 8;

// Buttons held from frame `first` to frame `last`, both included.
struct Hold
{
   int first;
   int last;
   uint32_t buttons;
};

struct Session
{
   const char *name;                // the golden file is tests/golden/frames/NAME.txt
   std::vector<std::string> tracks; // mkdisc's track arguments
   int frames;
   std::vector<Hold> holds;
};

// About three minutes over a 75-second disc of ramps and tones: the disc
// loops twice and a bit, with every kind of button use on the way.
// Track 1 (20 s, 1200 frames) fills its last batch exactly; track 2 ends
// on a short read.
const Session kAudioSession = {
   "audio_session",
   {"audio:20:ramp", "audio:15.5:sine:440", "audio:10:full", "audio:10:silence", "audio:12:ramp",
    "audio:7.5:sine:1000"},
   10800,
   {
      {600, 600, kB},               // pause
      {780, 780, kB},               // resume
      {1500, 1560, kA},             // A held: no function ...
      {1530, 1530, kA | kLeft},     // ... and Left pressed under it steps back
      {1800, 1800, kLeft | kRight}, // two buttons at once: nothing
      {2000, 2200, kRight},         // held: one step only
      {2400, 2400, kUp},
      {2500, 2500, kDown},
      {2600, 2600, kB}, // pause, then step twice while paused
      {2650, 2650, kRight},
      {2700, 2700, kRight},
      {2800, 2800, kB}, // resume on the track chosen while paused
      {3000, 3000, kRight},
      {3001, 3001, kRight | kA},
      {3200, 3200, kLeft}, // back into the full-scale track
      {6000, 6000, kB},
      {6300, 6300, kB},
      {9000, 9000, kLeft},  // Previous on the first audio track wraps to the last
      {9500, 9500, kRight}, // and Next on the last goes to the first
   },
};

// A disc without audio: the empty screen, a pause before any stream is
// open, and a data track stepped into and delivered as audio.
const Session kDataSession = {
   "data_session",
   {"data:4", "data:3:mode2"},
   900,
   {
      {0, 0, kB},
      {120, 120, kB},
      {300, 300, kRight},
      {600, 600, kLeft},
   },
};

uint32_t buttons_at(const Session &session, int frame)
{
   uint32_t held = 0;
   for (const Hold &h : session.holds)
      if (frame >= h.first && frame <= h.last)
         held |= h.buttons;
   return held;
}

class FrameIdentity : public ::testing::Test
{
protected:
   discara_test::TempDir dir{"discara-frames"};

   discara_test::DriveSession drive;

   // Plays the session through the real plug-in and returns one entry per
   // kovra_run.
   std::vector<std::string> play(const Session &session)
   {
      const std::string cue = discara_test::make_disc(dir.path(), session.name, session.tracks);
      drive.attach({{"VDRIVE", "0=" + cue}});

      std::vector<std::string> entries;
      TestHost host;
      if (!host.load())
         return entries;
      host.start();
      EXPECT_TRUE(host.load_content("cdrom://drive0.cue"));
      entries.reserve(size_t(session.frames));
      for (int frame = 0; frame < session.frames; frame++)
      {
         const size_t before = host.video_calls;
         host.run(buttons_at(session, frame));
         EXPECT_LE(host.video_calls, before + 1) << "frame " << frame;
         const bool delivered = host.video_calls != before;
         const uint64_t hash = delivered ? discara_test::frame_hash(host.frame, host.frame_width,
                                                                    host.frame_height, host.frame_pitch)
                                         : 0;
         entries.push_back(discara_test::frame_entry(delivered, hash, host.frame_width, host.frame_height,
                                                     host.frame_pitch));
      }
      host.stop();
      return entries;
   }

   // Compares with the golden file; on a difference writes NAME.actual.txt
   // beside it and names the first frame that differs.
   void expect_reference(const Session &session, const std::vector<std::string> &actual)
   {
      const std::filesystem::path golden =
         discara_test::golden_dir() / "frames" / (std::string(session.name) + ".txt");
      const std::filesystem::path actual_path =
         golden.parent_path() / (std::string(session.name) + ".actual.txt");

      std::vector<std::string> expected;
      const bool parsed = discara_test::parse_run_length_text(discara_test::slurp(golden), expected);
      const std::string header = std::string("# ") + session.name +
                                 ": one entry per kovra_run, HASH WIDTHxHEIGHT/PITCH of the frame "
                                 "delivered or - for none; xN repeats an entry N times\n";
      auto keep_actual = [&] {
         discara_test::spill(actual_path, header + discara_test::run_length_text(actual));
      };
      if (!parsed || expected.empty())
      {
         keep_actual();
         FAIL() << "no reference in " << golden << "; this run is in " << actual_path;
      }
      for (size_t i = 0; i < std::max(actual.size(), expected.size()); i++)
      {
         const std::string got = i < actual.size() ? actual[i] : "(no frame)";
         const std::string want = i < expected.size() ? expected[i] : "(no frame)";
         if (got != want)
         {
            keep_actual();
            FAIL() << session.name << ": frame " << i << " is " << got << ", the reference has " << want
                   << "; the whole run is in " << actual_path;
         }
      }
      std::filesystem::remove(actual_path);
   }
};

TEST_F(FrameIdentity, AudioSessionMatchesTheReferenceRun)
{
   expect_reference(kAudioSession, play(kAudioSession));
}

TEST_F(FrameIdentity, DataDiscSessionMatchesTheReferenceRun)
{
   expect_reference(kDataSession, play(kDataSession));
}

} // namespace
