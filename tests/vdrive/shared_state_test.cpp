// One drive for every process: tray, lock and medium changes live in a
// state file that every handle and every process reads; each other handle
// hears of a new medium once; a bad state file gives way to the defaults.

#include "vdrive_preload.h"
#include "vdrive_support.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace vdrive_test {
namespace {

using ::testing::HasSubstr;

const Bytes kRequestSense{0x03, 0, 0, 0, 18, 0};
const Bytes kInquiry{0x12, 0, 0, 0, 36, 0};

class SharedStateTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      disc_ = make_disc(dir_.path(), "disc", {"audio:2"});
      std::filesystem::create_directory(state_.path() / "run");
      run_ = (state_.path() / "run").string();
      configure({{"VDRIVE", "1=" + disc_}, {"XDG_RUNTIME_DIR", run_}});
   }
   // The drive's one state file.
   std::string state_file() const
   {
      for (const auto &e : std::filesystem::directory_iterator(run_ + "/vdrive"))
         if (e.path().extension() == ".state")
            return e.path().string();
      return {};
   }
   // Runs `command` (an sg3-utils tool and its options) on /dev/sg1 in a
   // program of its own with the same drive; its exit status.
   int elsewhere(const std::string &command) const
   {
      const discara_test::ProgramResult r =
         discara_test::run_with_drive(command + " /dev/sg1", "1=" + disc_, run_);
      EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
      return r.status;
   }
   std::string disc_;
   discara_test::TempDir state_{"vdrive-run"};
   std::string run_;
};

TEST_F(SharedStateTest, EveryOtherHandleHearsOfANewMediumOnce)
{
   Device changer(1);
   Device reader(1);
   Device asker(1);
   ASSERT_TRUE(changer.none(kEject).good());
   expect_check(reader.none(kTestUnitReady), 0x02, 0x3A, 0x02); // no medium: nothing to attend to yet
   ASSERT_TRUE(changer.none(kLoad).good());
   EXPECT_TRUE(changer.none(kTestUnitReady).good()); // the handle that loaded it knows
   EXPECT_TRUE(reader.in(kInquiry, 36).good());      // INQUIRY passes by
   expect_check(reader.in(full_toc_cdb(), 2352), 0x06, 0x28, 0x00);
   EXPECT_TRUE(reader.none(kTestUnitReady).good()); // once
   const Result sense = asker.in(kRequestSense, 18);
   ASSERT_TRUE(sense.good());
   EXPECT_EQ(sense.data[2] & 0x0F, 0x06); // REQUEST SENSE reports it
   EXPECT_EQ(sense.data[12], 0x28);
   EXPECT_TRUE(asker.none(kTestUnitReady).good());
   Device late(1);
   EXPECT_TRUE(late.none(kTestUnitReady).good()); // opened after the change
}

TEST_F(SharedStateTest, TheStateFileCarriesTrayAndLock)
{
   Device device(1);
   ASSERT_TRUE(device.none(kPrevent).good());
   const std::string path = state_file();
   ASSERT_FALSE(path.empty());
   EXPECT_THAT(discara_test::slurp(path), HasSubstr("\nlock 1 0\n"));
   EXPECT_THAT(discara_test::slurp(path),
               HasSubstr("\nsetting 1=" + std::filesystem::canonical(disc_).string()));
   // Another process would have written this: the tray opened and the lock off.
   std::string text = discara_test::slurp(path);
   text.replace(text.find("tray closed"), 11, "tray open");
   text.replace(text.find("medium present"), 14, "medium absent");
   text.replace(text.find("lock 1 0"), 8, "lock 0 0");
   discara_test::spill(path, text);
   expect_check(device.none(kTestUnitReady), 0x02, 0x3A, 0x02);
   ASSERT_TRUE(device.none(kLoad).good());
   EXPECT_TRUE(device.none(kTestUnitReady).good());
   // And a lock set elsewhere holds here.
   text = discara_test::slurp(path);
   text.replace(text.find("lock 0 0"), 8, "lock 1 0");
   discara_test::spill(path, text);
   expect_check(device.none(kEject), 0x05, 0x53, 0x02);
   ASSERT_TRUE(device.none(kAllow).good());
   EXPECT_TRUE(device.none(kEject).good());
}

// The reads of a player come one after another from a process that keeps
// its handle open; an eject and a load by another program still reach it
// at the next command.
TEST_F(SharedStateTest, AReaderHearsOfAnotherProgramsEjectAndLoad)
{
   Device reader(1);
   const Bytes read = read_cd_msf_cdb(0, 1);
   ASSERT_TRUE(reader.in(read, 2352).good());
   ASSERT_TRUE(reader.in(read, 2352).good());
   ASSERT_EQ(elsewhere("sg_start --eject"), 0);
   expect_check(reader.in(read, 2352), 0x02, 0x3A, 0x02);
   expect_check(reader.none(kTestUnitReady), 0x02, 0x3A, 0x02);
   ASSERT_EQ(elsewhere("sg_start --load"), 0);
   expect_check(reader.in(read, 2352), 0x06, 0x28, 0x00);
   EXPECT_TRUE(reader.in(read, 2352).good());
   // A lock set elsewhere holds for this handle's eject.
   ASSERT_EQ(elsewhere("sg_prevent --prevent=1"), 0);
   expect_check(reader.none(kEject), 0x05, 0x53, 0x02);
   EXPECT_TRUE(reader.in(read, 2352).good());
}

// The reads of the disc trust the drive processes' write count and look at
// the file itself once a second of audio: a hand edit reaches them within
// that, and every other command at once.
TEST_F(SharedStateTest, AHandEditReachesTheReadsWithinASecondOfAudio)
{
   Device reader(1);
   const Bytes read = read_cd_msf_cdb(0, 1);
   ASSERT_TRUE(reader.in(read, 2352).good());
   std::string text = slurp(state_file());
   text.replace(text.find("tray closed"), 11, "tray open");
   text.replace(text.find("medium present"), 14, "medium absent");
   spill(state_file(), text);
   int reads = 0;
   while (reads <= 75 && reader.in(read, 2352).good())
      ++reads;
   EXPECT_LE(reads, 75);
   expect_check(reader.in(read, 2352), 0x02, 0x3A, 0x02);
}

TEST_F(SharedStateTest, ABadStateFileGivesWayToTheDefaults)
{
   Device device(1);
   ASSERT_TRUE(device.none(kEject).good());
   const std::string path = state_file();
   ASSERT_FALSE(path.empty());
   const std::string good = discara_test::slurp(path);
   std::string foreign = good;
   const auto image = foreign.find("\nimage ");
   foreign.replace(image + 7, foreign.find('\n', image + 1) - image - 7, "1:2:3:4.5");
   const struct
   {
      const char *name;
      std::string text;
      const char *message;
   } cases[] = {
      {"garbage", "\x01\x02garbage\n", "is corrupt"},
      {"cut short", good.substr(0, good.size() - 6), "is corrupt"},
      {"a field out of range", std::string(good).replace(good.find("\nevent ") + 1, 7, "event 9"),
       "is corrupt"},
      {"another image", foreign, "belongs to another image"},
      {"huge", std::string(100000, 'x'), "is corrupt"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      configure({{"VDRIVE", "1=" + disc_}, {"XDG_RUNTIME_DIR", run_}});
      Device fresh(1);
      discara_test::spill(path, c.text);
      ::testing::internal::CaptureStderr();
      EXPECT_TRUE(fresh.none(kTestUnitReady).good()); // the image's defaults: a disc, tray closed
      EXPECT_TRUE(fresh.none(kTestUnitReady).good());
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(err, HasSubstr("vdrive: state file " + path + " " + c.message));
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_THAT(discara_test::slurp(path), HasSubstr("tray closed")); // written afresh
   }
}

TEST_F(SharedStateTest, AnUnusableStateFolderKeepsTheStateInTheProcess)
{
   ::testing::internal::CaptureStderr();
   configure({{"VDRIVE", "1=" + disc_}, {"XDG_RUNTIME_DIR", (state_.path() / "missing").string()}});
   Device device(1);
   ASSERT_TRUE(device.none(kEject).good());
   expect_check(device.none(kTestUnitReady), 0x02, 0x3A, 0x02);
   ASSERT_TRUE(device.none(kLoad).good());
   EXPECT_TRUE(device.none(kTestUnitReady).good());
   EXPECT_THAT(::testing::internal::GetCapturedStderr(),
               HasSubstr("cannot use the state file " + (state_.path() / "missing").string()));
}

// A state file says what the drive's tray and lock are, never that a disc
// is in a drive that has none: an empty drive whose state file reads
// "medium present" still answers every command as an empty drive, with the
// tray closed (02/3A/01, no current profile, no medium in the event).
TEST_F(SharedStateTest, AStateFileLoadsNoDiscIntoAnEmptyDrive)
{
   configure({{"VDRIVE", "2=empty"}, {"XDG_RUNTIME_DIR", run_}});
   Device device(2);
   expect_check(device.none(kTestUnitReady), 0x02, 0x3A, 0x01);
   std::string path;
   for (const auto &e : std::filesystem::directory_iterator(run_ + "/vdrive"))
      if (e.path().extension() == ".state" &&
          slurp(e.path()).find("\nsetting 2=empty\n") != std::string::npos)
         path = e.path().string();
   ASSERT_FALSE(path.empty());
   std::string text = slurp(path);
   ASSERT_NE(text.find("medium absent"), std::string::npos) << text;
   text.replace(text.find("medium absent"), 13, "medium present");
   spill(path, text);

   const struct
   {
      const char *name;
      Bytes cdb;
      std::size_t length;
   } commands[] = {
      {"TEST UNIT READY", kTestUnitReady, 0},
      {"READ TOC", full_toc_cdb(), 2352},
      {"READ SUB-CHANNEL", {0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16},
      {"READ CAPACITY", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8},
      {"PLAY AUDIO(10)", {0x45, 0, 0, 0, 0, 0, 0, 0, 10, 0}, 0},
      {"READ CD MSF", read_cd_msf_cdb(0, 1), 2352},
   };
   for (int round = 0; round < 2; ++round)
      for (const auto &c : commands)
      {
         SCOPED_TRACE(c.name);
         const Result r = c.length ? device.in(c.cdb, c.length) : device.none(c.cdb);
         expect_check(r, 0x02, 0x3A, 0x01);
      }
   const Result configuration = device.in({0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, 8);
   ASSERT_TRUE(configuration.good());
   EXPECT_EQ(be16(configuration.data, 6), 0u); // no current profile
   const Result event = device.in({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8);
   ASSERT_TRUE(event.good());
   EXPECT_EQ(event.data[5], 0x00); // no medium, tray closed
   const Result sense = device.in(kRequestSense, 18);
   ASSERT_TRUE(sense.good());
   EXPECT_EQ(sense.data[2] & 0x0F, 0x02);
   EXPECT_EQ(sense.data[12], 0x3A);
   // So it is for another program too.
   configure({{"VDRIVE", "2=empty"}, {"XDG_RUNTIME_DIR", run_}});
   expect_check(Device(2).none(kTestUnitReady), 0x02, 0x3A, 0x01);
}

} // namespace
} // namespace vdrive_test
