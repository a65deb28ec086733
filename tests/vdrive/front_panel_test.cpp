// bin/vdrive, the drive's front panel, on the state the drive processes
// share: the tray and the disc changed under a program that holds the
// drive open, and under sg3-utils run in programs of their own; a locked
// tray refuses; the command's usage.

#include "build_paths.h"
#include "run_program.h"
#include "vdrive_preload.h"
#include "vdrive_support.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vdrive_test {
namespace {

using ::testing::HasSubstr;

// READ TOC format 0 (the tracks) and GET EVENT STATUS NOTIFICATION of the
// media class, polled.
const Bytes kReadToc{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
const Bytes kMediaEvent{0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0};

constexpr std::uint8_t kNoEvent = 0;
constexpr std::uint8_t kNewMedia = 2;

// Puts `text` with "{one}" and "{two}" put for the discs' paths.
std::string with_paths(std::string text, const std::string &one, const std::string &two)
{
   for (const auto &[name, path] : {std::pair{"{one}", one}, std::pair{"{two}", two}})
      for (std::size_t at; (at = text.find(name)) != std::string::npos;)
         text.replace(at, std::string_view(name).size(), path);
   return text;
}

class FrontPanelTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      one_ = std::filesystem::canonical(make_disc(dir_.path(), "one", {"audio:2"})).string();
      two_ = std::filesystem::canonical(make_disc(dir_.path(), "two", {"audio:2", "audio:3"})).string();
      std::filesystem::create_directory(state_.path() / "run");
      run_ = (state_.path() / "run").string();
      configure({{"VDRIVE", "0=" + one_}, {"XDG_RUNTIME_DIR", run_}});
   }
   // bin/vdrive with `args` (split at blanks, {one} and {two} the discs),
   // for the drives of `drives`; standard error in the output.
   discara_test::ProgramResult panel(const std::string &args, const std::string &drives = {}) const
   {
      discara_test::RunOptions options;
      options.merge_output = true;
      options.environment = {{"VDRIVE", drives.empty() ? "0=" + one_ : drives}, {"XDG_RUNTIME_DIR", run_}};
      const discara_test::CommandLine line = discara_test::split_command("vdrive " + with(args));
      return discara_test::run_program(discara_test::program_path("vdrive"), line.args, options);
   }
   // An sg3-utils tool on /dev/sg0 in a program of its own with the drive preloaded.
   discara_test::ProgramResult elsewhere(const std::string &command) const
   {
      return discara_test::run_with_drive(command + " /dev/sg0", "0=" + one_, run_);
   }
   std::string with(const std::string &text) const { return with_paths(text, one_, two_); }

   std::string one_;
   std::string two_;
   discara_test::TempDir state_{"vdrive-run"};
   std::string run_;
};

// The last track of the TOC the drive gives `device`.
int last_track(Device &device)
{
   const Result toc = device.in(kReadToc, 804);
   EXPECT_TRUE(toc.good());
   return toc.data[3];
}

TEST_F(FrontPanelTest, AProgramHoldingTheDriveHearsOfTheNewDiscOnceThenReadsItsToc)
{
   Device held(0);
   Device other(0);
   ASSERT_TRUE(held.is_open());
   EXPECT_EQ(last_track(held), 1);
   ASSERT_TRUE(other.none(kTestUnitReady).good());

   const discara_test::ProgramResult loaded = panel("load 0 {two}");
   ASSERT_EQ(loaded.status, 0) << loaded.out;
   EXPECT_EQ(loaded.out, "");

   // The event, which passes the unit attention by, once.
   const Result event = held.in(kMediaEvent, 8);
   ASSERT_TRUE(event.good());
   EXPECT_EQ(event.data[2] & 0x07, 4); // the media class
   EXPECT_EQ(event.data[4] & 0x0F, kNewMedia);
   EXPECT_EQ(event.data[5], 0x02); // present, tray closed
   EXPECT_EQ(held.in(kMediaEvent, 8).data[4] & 0x0F, kNoEvent);
   // The medium changed, once for each handle; then the new disc's tracks.
   expect_check(held.in(kReadToc, 804), 0x06, 0x28, 0x00);
   EXPECT_EQ(last_track(held), 2);
   EXPECT_EQ(last_track(held), 2);
   expect_check(other.none(kTestUnitReady), 0x06, 0x28, 0x00);
   EXPECT_TRUE(other.none(kTestUnitReady).good());
   // And a program started after the change has nothing to hear of.
   const discara_test::ProgramResult later = elsewhere("sg_turs");
   EXPECT_EQ(later.status, 0) << later.out;

   // Back to the drive's own disc: a change again, its one track.
   ASSERT_EQ(panel("load 0 {one}").status, 0);
   expect_check(held.none(kTestUnitReady), 0x06, 0x28, 0x00);
   EXPECT_EQ(last_track(held), 1);
   EXPECT_THAT(panel("status").out, HasSubstr("disc=" + one_ + "\n"));
}

TEST_F(FrontPanelTest, ARefusedEjectLeavesAnEjectRequestForTheHost)
{
   Device held(0);
   ASSERT_TRUE(held.none(kPrevent).good());
   EXPECT_EQ(panel("eject 0").status, 1);
   const Result event = held.in(kMediaEvent, 8);
   ASSERT_TRUE(event.good());
   EXPECT_EQ(event.data[4] & 0x0F, 1); // EjectRequest
   EXPECT_TRUE(held.none(kTestUnitReady).good());
   ASSERT_TRUE(held.none(kAllow).good());
}

// One step against the drive: bin/vdrive, or a tool in a program of its own.
struct Step
{
   bool tool;
   const char *command;
   int status;
   const char *says; // in its output
};

TEST_F(FrontPanelTest, TrayDiscAndLockAcrossProcesses)
{
   // clang-format off
   const Step steps[] = {
      {false, "status", 0, "sg0 tray=closed medium=present lock=none disc={one}\n"},
      {true, "sg_prevent --prevent=1", 0, ""},
      {false, "status", 0, "lock=prevent disc={one}"},
      {false, "eject 0", 1, "vdrive: drive 0: the tray is locked (PREVENT ALLOW MEDIUM REMOVAL); not ejected\n"},
      {false, "load 0 {two}", 1, "locked (PREVENT ALLOW MEDIUM REMOVAL); not loaded\n"},
      {false, "unload 0", 1, "locked (PREVENT ALLOW MEDIUM REMOVAL); not unloaded\n"},
      {true, "sg_turs", 0, ""},
      {true, "sg_prevent --allow", 0, ""},
      {false, "eject 0", 0, ""},
      {false, "status", 0, "sg0 tray=open medium=absent lock=none disc={one}\n"},
      {true, "sg_turs", 2, "not ready"},
      {false, "close 0", 0, ""},
      {true, "sg_turs", 0, ""},
      {false, "unload 0", 0, ""},
      {false, "status", 0, "sg0 tray=closed medium=absent lock=none disc=none\n"},
      {true, "sg_turs", 2, "not ready"},
      {false, "close 0", 0, ""},
      {true, "sg_turs", 2, "not ready"},
      {false, "load 0 {two}", 0, ""},
      {true, "sg_turs", 0, ""},
      {true, "sg_start --eject", 0, ""},
      {false, "status", 0, "sg0 tray=open medium=absent lock=none disc={two}\n"},
      {true, "sg_start --load", 0, ""},
      {false, "status", 0, "sg0 tray=closed medium=present lock=none disc={two}\n"},
      {true, "sg_prevent --prevent=1", 0, ""},
      {true, "sg_start --eject", 5, "Illegal request"},
      {true, "sg_prevent --allow", 0, ""},
   };
   // clang-format on
   for (const Step &step : steps)
   {
      SCOPED_TRACE(step.command);
      const discara_test::ProgramResult r = step.tool ? elsewhere(step.command) : panel(step.command);
      EXPECT_EQ(r.status, step.status) << r.out;
      EXPECT_THAT(r.out, HasSubstr(with(step.says)));
   }
}

TEST_F(FrontPanelTest, Usage)
{
   struct Case
   {
      const char *args;
      const char *drives; // VDRIVE, empty for the fixture's
      int status;
      const char *says;
   };
   // clang-format off
   const Case cases[] = {
      {"--help", "", 0, "  load N IMAGE    put the disc IMAGE"},
      {"", "", 2, "vdrive: no command given\nTry 'vdrive --help'.\n"},
      {"frob 0", "", 2, "vdrive: unknown command 'frob'\n"},
      {"eject", "", 2, "vdrive: eject takes a drive number\n"},
      {"load 0", "", 2, "vdrive: load takes a drive number and an image\n"},
      {"status 0", "", 2, "vdrive: status takes no operands\n"},
      {"eject x", "", 2, "vdrive: 'x' is no drive number (0 to 9)\n"},
      {"eject 5", "", 1, "vdrive: no drive 5 is set up (VDRIVE or N=IMAGE)\n"},
      {"load 0 {one}.missing", "", 1, "vdrive: drive 0: cannot read disc image '{one}.missing': "},
      {"1=empty 2=disk status", "", 0, "sg1 tray=closed medium=absent lock=none disc=none\nsg2 disk\n"},
      {"eject 2", "2=disk", 1, "vdrive: drive 2: a disk, not a CD drive: it has no tray\n"},
      {"status", "1=empty", 0, "sg1 tray=closed medium=absent lock=none disc=none\n"},
   };
   // clang-format on
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.args);
      const discara_test::ProgramResult r = panel(c.args, c.drives);
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_THAT(r.out, HasSubstr(with(c.says)));
   }
   // The drives given replace VDRIVE's.
   EXPECT_THAT(panel("1=empty status").out, ::testing::Not(HasSubstr("sg0")));
}

} // namespace
} // namespace vdrive_test
