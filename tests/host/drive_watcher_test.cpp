// The drive watcher against the virtual drive linked into this program,
// answering its SG_IO as a drive does; the tray is worked from other
// programs (sg_start with the drive preloaded), as a user's eject button
// or another player would.

#include <gtest/gtest.h>

#include "build_paths.h"
#include "drive_log.h"
#include "drive_session.h"
#include "drive_watcher.h"
#include "mkdisc.h"
#include "run_program.h"
#include "temp_dir.h"
#include "vdrive_preload.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kovra_host {

void PrintTo(const DriveReport &r, std::ostream *out)
{
   *out << "{" << condition_name(r.condition) << ", generation " << r.disc_generation << ", " << r.device;
   if (r.audio_tracks)
      *out << ", " << *r.audio_tracks << " audio tracks";
   *out << "}";
}

} // namespace kovra_host

namespace {

using kovra_host::DriveCondition;
using kovra_host::DriveReport;
using kovra_host::DriveWatcher;

// Long enough for a loaded machine and a sanitizer build; a watcher that
// works answers within about a second.
constexpr auto kPatience = std::chrono::seconds(10);

// The tests' disc has one audio track of two seconds.
DriveReport report(DriveCondition condition, std::uint64_t generation, int number = 0)
{
   DriveReport r{condition, generation, "/dev/sg" + std::to_string(number), {}, {}, {}};
   if (condition == DriveCondition::kDisc)
   {
      r.audio_tracks = 1;
      r.disc_frames = 150;
   }
   return r;
}

// A report without what the table of contents told.
DriveReport without_toc(DriveReport r)
{
   r.audio_tracks.reset();
   r.disc_frames.reset();
   return r;
}

// Every report of the watcher's callback, in order.
class Reports
{
public:
   void add(const DriveReport &r)
   {
      {
         std::lock_guard lock(mutex_);
         list_.push_back(r);
      }
      arrived_.notify_all();
   }
   // The first report that matches, waiting for it up to kPatience.
   std::optional<DriveReport> wait_for(const std::function<bool(const DriveReport &)> &matches)
   {
      std::unique_lock lock(mutex_);
      std::optional<DriveReport> found;
      arrived_.wait_for(lock, kPatience, [&] {
         for (const DriveReport &r : list_)
            if (matches(r))
            {
               found = r;
               return true;
            }
         return false;
      });
      return found;
   }
   std::optional<DriveReport> wait_for(DriveCondition condition, std::uint64_t least_generation = 0)
   {
      return wait_for([&](const DriveReport &r) {
         return r.condition == condition && r.disc_generation >= least_generation;
      });
   }
   std::vector<DriveReport> all() const
   {
      std::lock_guard lock(mutex_);
      return list_;
   }
   void clear()
   {
      std::lock_guard lock(mutex_);
      list_.clear();
   }

private:
   mutable std::mutex mutex_;
   std::condition_variable arrived_;
   std::vector<DriveReport> list_;
};

class DriveWatcherTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      disc_ = discara_test::make_disc(dir_.path(), "disc", {"audio:2"});
      std::filesystem::create_directory(runtime_dir());
   }
   void TearDown() override
   {
      watcher_.reset();
      attach("");
   }

   // Sets VDRIVE to `drives` ("DISC" standing for this test's disc image)
   // and the further settings given, clears every other VDRIVE* setting,
   // logs the commands into this test's folder and reloads the drive. Its
   // state files, which the programs run with it share, stay in the folder.
   void attach(const std::string &drives, const std::map<std::string, std::string> &more = {})
   {
      drives_ = drives;
      if (const auto at = drives_.find("DISC"); at != std::string::npos)
         drives_.replace(at, 4, disc_);
      discara_test::DriveSettings settings{
         {"XDG_RUNTIME_DIR", runtime_dir()}, {"VDRIVE", drives_}, {"VDRIVE_LOG", log_path()}};
      for (const auto &[name, value] : more)
         if (!value.empty())
            settings[name] = value;
      drive_.attach(settings);
   }

   // Watches drive `number`; `first` runs on the watcher's thread with each
   // report before it is recorded.
   void watch(int number, std::function<void(const DriveReport &)> first = {})
   {
      watcher_ = DriveWatcher::start(number, [this, first](const DriveReport &r) {
         if (first)
            first(r);
         reports_.add(r);
      });
      ASSERT_NE(watcher_, nullptr);
   }

   // Runs `command` (sg3-utils, and its options) on /dev/sg0 in a program
   // of its own with the same drive.
   discara_test::ProgramResult elsewhere(const std::string &command) const
   {
      return discara_test::run_with_drive(command + " /dev/sg0", drives_, runtime_dir());
   }

   // Waits up to kPatience for the drive to have logged `count` commands
   // with this opcode; false when it did not.
   bool wait_for_commands(const std::string &opcode, std::size_t count) const
   {
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (commands(opcode) < count)
      {
         if (std::chrono::steady_clock::now() > deadline)
            return false;
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return true;
   }
   std::size_t commands(const std::string &opcode) const
   {
      return discara_test::read_drive_log(log_path()).with_opcode(opcode).size();
   }

   std::string runtime_dir() const { return dir_.at("run"); }
   std::string log_path() const { return dir_.at("drive.log"); }

   discara_test::TempDir dir_{"drive-watcher"};
   discara_test::DriveSession drive_;
   std::string disc_;
   std::string drives_;
   Reports reports_;
   std::unique_ptr<DriveWatcher> watcher_;
};

// GESN replies of 8 bytes: header (event data length, class, supported
// classes), then the media event code and the media status (bit 1 a disc
// there, bit 0 the tray open).
struct DriveCase
{
   const char *name;
   const char *drives;
   const char *faults;
   const char *reply;
   int number; // the drive watched
   DriveCondition condition;
   std::uint64_t generation;
};

constexpr DriveCase kDriveCases[] = {
   {"a disc", "0=DISC", "", "", 0, DriveCondition::kDisc, 1},
   {"no disc", "0=empty", "", "", 0, DriveCondition::kNoDisc, 0},
   {"a SCSI disk", "0=disk", "", "", 0, DriveCondition::kNotCdDrive, 0},
   {"no device at that number", "0=DISC", "", "", 3, DriveCondition::kNoDevice, 0},
   {"a disc in drive 7", "7=DISC", "", "", 7, DriveCondition::kDisc, 1},
   // GESN refused: TEST UNIT READY tells.
   {"a disc, GESN not offered", "0=DISC", "4A:05/20/00", "", 0, DriveCondition::kDisc, 1},
   {"no disc, GESN not offered", "0=empty", "4A:05/20/00", "", 0, DriveCondition::kNoDisc, 0},
   {"no disc, GESN not polled", "0=empty", "4A:05/24/00", "", 0, DriveCondition::kNoDisc, 0},
   {"a disc spinning up", "0=DISC", "4A:05/20/00,00:02/04/01", "", 0, DriveCondition::kDisc, 1},
   {"a disc of a format the drive cannot read", "0=DISC", "4A:05/20/00,00:02/30/00", "", 0,
    DriveCondition::kDisc, 1},
   {"a reset reported first", "0=DISC", "4A:05/20/00,00:06/29/00x1", "", 0, DriveCondition::kDisc, 1},
   {"a drive failing TEST UNIT READY", "0=DISC", "4A:05/20/00,00:04/44/00", "", 0, DriveCondition::kUnknown,
    0},
   // GESN answers that are no answer: asked again, or TEST UNIT READY tells.
   {"GESN reporting a unit attention", "0=empty", "4A:06/28/00x1,00:05/20/00", "", 0, DriveCondition::kNoDisc,
    0},
   {"GESN failing otherwise", "0=DISC", "4A:04/44/00", "", 0, DriveCondition::kDisc, 1},
   // GESN's media status is what counts, whatever TEST UNIT READY would say.
   {"GESN says a disc", "0=empty", "", "4A:0006041000020000", 0, DriveCondition::kDisc, 1},
   {"GESN says the tray is open", "0=DISC", "", "4A:0006041000010000", 0, DriveCondition::kNoDisc, 0},
   // GESN replies without a media status: TEST UNIT READY tells.
   {"GESN with no event available", "0=empty", "", "4A:0006841000020000", 0, DriveCondition::kNoDisc, 0},
   {"GESN of the operational class", "0=empty", "", "4A:0006011200020000", 0, DriveCondition::kNoDisc, 0},
   {"GESN without the media class", "0=empty", "", "4A:0006040200020000", 0, DriveCondition::kNoDisc, 0},
   {"GESN shorter than its length field", "0=DISC", "", "4A:00060410", 0, DriveCondition::kDisc, 1},
   {"GESN length field without a descriptor", "0=DISC", "", "4A:0002041000000000", 0, DriveCondition::kDisc,
    1},
};

TEST_F(DriveWatcherTest, TheFirstReportSaysWhatIsInTheDrive)
{
   for (const DriveCase &c : kDriveCases)
   {
      SCOPED_TRACE(c.name);
      attach(c.drives, {{"VDRIVE_FAULTS", c.faults}, {"VDRIVE_REPLY", c.reply}});
      reports_.clear();
      watch(c.number);
      const auto first = reports_.wait_for([](const DriveReport &) { return true; });
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(without_toc(*first), without_toc(report(c.condition, c.generation, c.number)));
      EXPECT_EQ(watcher_->current(), *first);
      watcher_.reset();
   }
}

// Each poll asks one command; a refused GESN is not asked again.
TEST_F(DriveWatcherTest, AsksOneCommandAPoll)
{
   struct Case
   {
      const char *name;
      const char *faults;
      const char *asked;     // opcode asked every poll
      const char *not_asked; // and the one asked at most once
      std::size_t once;
   };
   const Case cases[] = {
      {"GESN answers", "", "4A", "00", 0},
      {"GESN refused", "4A:05/20/00", "00", "4A", 1},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(log_path());
      attach("0=DISC", {{"VDRIVE_FAULTS", c.faults}});
      watch(0);
      ASSERT_TRUE(wait_for_commands(c.asked, 3));
      watcher_.reset();
      EXPECT_EQ(commands(c.not_asked), c.once);
      EXPECT_EQ(commands("12"), 1u); // one INQUIRY for the open descriptor
   }
}

struct Path
{
   const char *name;
   const char *faults;
};
constexpr Path kPaths[] = {
   {"GESN", ""},
   {"TEST UNIT READY", "4A:05/20/00"},
};

TEST_F(DriveWatcherTest, FollowsTheTrayWorkedByAnotherProgram)
{
   for (const Path &p : kPaths)
   {
      SCOPED_TRACE(p.name);
      attach("0=DISC", {{"VDRIVE_FAULTS", p.faults}});
      reports_.clear();
      watch(0);
      ASSERT_TRUE(reports_.wait_for(DriveCondition::kDisc, 1));

      const auto ejected = elsewhere("sg_start --eject");
      ASSERT_EQ(ejected.status, 0) << ejected.out;
      ASSERT_TRUE(reports_.wait_for(DriveCondition::kNoDisc));

      const auto loaded = elsewhere("sg_start --load");
      ASSERT_EQ(loaded.status, 0) << loaded.out;
      ASSERT_TRUE(reports_.wait_for(DriveCondition::kDisc, 2));

      const std::vector<DriveReport> expected = {report(DriveCondition::kDisc, 1),
                                                 report(DriveCondition::kNoDisc, 1),
                                                 report(DriveCondition::kDisc, 2)};
      EXPECT_EQ(reports_.all(), expected);
      watcher_.reset();
   }
}

// The disc is taken out and put back while the watcher's thread is in its
// callback, between two polls: only the drive's medium change report (the
// NewMedia event, or the unit attention) tells of it.
TEST_F(DriveWatcherTest, ADiscSwappedBetweenTwoPollsIsANewDisc)
{
   for (const Path &p : kPaths)
   {
      SCOPED_TRACE(p.name);
      attach("0=DISC", {{"VDRIVE_FAULTS", p.faults}});
      reports_.clear();
      // Kept by the callback for as long as the watcher may call it.
      struct Swap
      {
         bool done = false;
         discara_test::ProgramResult eject, load;
      };
      const auto swap = std::make_shared<Swap>();
      watch(0, [this, swap](const DriveReport &r) {
         if (swap->done || r.condition != DriveCondition::kDisc)
            return;
         swap->done = true;
         swap->eject = elsewhere("sg_start --eject");
         swap->load = elsewhere("sg_start --load");
      });
      ASSERT_TRUE(reports_.wait_for(DriveCondition::kDisc, 1));
      ASSERT_EQ(swap->eject.status, 0) << swap->eject.out;
      ASSERT_EQ(swap->load.status, 0) << swap->load.out;
      EXPECT_TRUE(reports_.wait_for(DriveCondition::kDisc, 2));

      const std::vector<DriveReport> expected = {report(DriveCondition::kDisc, 1),
                                                 report(DriveCondition::kDisc, 2)};
      EXPECT_EQ(reports_.all(), expected);
      watcher_.reset();
   }
}

// A drive whose GESN reports the same event at every poll: the events that
// tell of another disc count one each.
TEST_F(DriveWatcherTest, MediaEventsThatTellOfAnotherDisc)
{
   struct Case
   {
      const char *name;
      const char *reply;
      bool another_disc;
   };
   const Case cases[] = {
      {"no change", "4A:0006041000020000", false},
      {"eject request", "4A:0006041001020000", false},
      {"new media", "4A:0006041002020000", true},
      {"media removal, and a disc there", "4A:0006041003020000", true},
      {"medium changed", "4A:0006041004020000", true},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(log_path());
      attach("0=empty", {{"VDRIVE_REPLY", c.reply}});
      reports_.clear();
      watch(0);
      // Two polls done when the third asks.
      ASSERT_TRUE(wait_for_commands("4A", 3));
      const DriveReport now = watcher_->current();
      EXPECT_EQ(now.condition, DriveCondition::kDisc);
      if (c.another_disc)
         EXPECT_GE(now.disc_generation, 2u);
      else
         EXPECT_EQ(now.disc_generation, 1u);
      watcher_.reset();
   }
}

// The table of contents of each new disc: how many of its tracks are
// audio, for a window to say that there is nothing to play.
TEST_F(DriveWatcherTest, CountsTheAudioTracksOfEachDisc)
{
   struct Case
   {
      const char *name;
      std::vector<std::string> tracks; // empty: no disc
      const char *reply;               // the drive's own TOC instead, when given
      std::optional<unsigned> audio;
      std::optional<std::uint32_t> frames = {};
   };
   const Case cases[] = {
      {"three audio tracks", {"audio:1", "audio:1", "audio:1"}, "", 3, 225},
      {"a data track first", {"data:2", "audio:1", "audio:1"}, "", 2, 300},
      {"data only", {"data:2"}, "", 0, 150},
      {"no disc", {}, "", std::nullopt},
      // Header, an audio track (control 0), a data track (4), the lead-out
      // with the data bit, and a descriptor past the data length.
      {"a TOC the drive gave",
       {"audio:1"},
       "43:0014010200100100000000000014020000001000001014AA00000020000010010300000000",
       1},
      {"a TOC of the lead-out alone", {"audio:1"}, "43:000A01010014AA0000000100", std::nullopt},
   };
   int disc = 0;
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      if (c.tracks.empty())
         attach("0=empty");
      else
      {
         // A disc of its own for each: the drive keeps a state per image.
         const std::string name = "toc" + std::to_string(++disc);
         const std::string image = discara_test::make_disc(dir_.path(), name, c.tracks);
         attach("0=" + image, {{"VDRIVE_REPLY", c.reply}});
      }
      reports_.clear();
      watch(0);
      const auto first = reports_.wait_for([](const DriveReport &) { return true; });
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(first->audio_tracks, c.audio);
      EXPECT_EQ(first->disc_frames, c.frames);
      watcher_.reset();
   }
}

// The CD-TEXT of the lead-in, the disc's title and performer, as libcdio
// reads the packs.
TEST_F(DriveWatcherTest, ReadsTheDiscsCdText)
{
   struct Case
   {
      const char *name;
      std::vector<std::string> options; // mkdisc's
      kovra_host::DiscText text;
   };
   const Case cases[] = {
      {"title and performer",
       {"--title", "Chord Demo", "--performer", "The Tones"},
       {"Chord Demo", "The Tones"}},
      {"a title of the disc and of its track", {"--title", "Alone", "--title", "1=Alpha"}, {"Alone", ""}},
      {"no CD-TEXT", {}, {}},
   };
   int disc = 0;
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string name = "text" + std::to_string(++disc);
      std::vector<std::string> args = c.options;
      args.push_back(dir_.at(name + ".cue"));
      args.push_back("audio:1");
      const auto made = discara_test::run_program(discara_test::program_path("mkdisc"), args);
      ASSERT_EQ(made.status, 0) << made.err;
      attach("0=" + dir_.at(name + ".cue"));
      reports_.clear();
      watch(0);
      const auto first = reports_.wait_for([](const DriveReport &) { return true; });
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(first->text, c.text);
      watcher_.reset();
   }
}

// Devices come and go under one number while the watcher runs: plugged in
// later, unplugged, replaced by a device of another kind.
TEST_F(DriveWatcherTest, FollowsTheDevicesUnderItsNumber)
{
   struct Step
   {
      const char *drives;
      DriveCondition condition;
      std::uint64_t generation;
   };
   const Step steps[] = {
      {"", DriveCondition::kNoDevice, 0},      {"0=disk", DriveCondition::kNotCdDrive, 0},
      {"0=DISC", DriveCondition::kDisc, 1},    {"", DriveCondition::kNoDevice, 1},
      {"0=DISC", DriveCondition::kDisc, 2},    {"0=disk", DriveCondition::kNotCdDrive, 2},
      {"0=empty", DriveCondition::kNoDisc, 2},
   };
   std::vector<DriveReport> expected;
   for (const Step &step : steps)
   {
      SCOPED_TRACE(std::string("VDRIVE=") + step.drives);
      attach(step.drives);
      if (!watcher_)
         watch(0);
      expected.push_back(report(step.condition, step.generation));
      ASSERT_TRUE(reports_.wait_for([&](const DriveReport &r) { return r == expected.back(); }));
   }
   EXPECT_EQ(reports_.all(), expected);
}

} // namespace
