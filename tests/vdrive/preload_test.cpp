// The shared library preloaded into programs that know nothing of it: the
// C probe, ls and Debian's SCSI tools (sg3-utils, lsscsi) see /dev/sgN as
// a CD drive holding the disc, each in a process of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "files.h"
#include "mkdisc.h"
#include "run_program.h"
#include "temp_dir.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The settings that put the drive in front of a program. A sanitizer
// build's library needs the ASan runtime loaded before it.
std::map<std::string, std::string> preload(const std::string &drives)
{
   std::string libs = discara_test::library_path("libvdrive.so");
#ifdef VDRIVE_ASAN_RUNTIME
   libs = std::string(VDRIVE_ASAN_RUNTIME) + ":" + libs;
#endif
   const char *asan = std::getenv("ASAN_OPTIONS");
   std::string asan_options = asan ? std::string(asan) + ":" : std::string();
   asan_options += "verify_asan_link_order=0";
   return {{"LD_PRELOAD", libs}, {"VDRIVE", drives}, {"ASAN_OPTIONS", asan_options}};
}

// program with args in front of the drives; standard error follows the
// output.
discara_test::ProgramResult run_with(const std::string &drives, const std::string &program,
                                     const std::vector<std::string> &args)
{
   discara_test::RunOptions options;
   options.environment = preload(drives);
   options.merge_output = true;
   return discara_test::run_program(program, args, options);
}

const std::string kProbe = "vdrive_preload_probe";

class PreloadTest : public ::testing::Test
{
protected:
   void SetUp() override { discara_test::make_disc(dir_.path(), "disc", {"audio:2:ramp", "audio:3"}); }
   std::string cue() const { return dir_.at("disc.cue"); }
   discara_test::TempDir dir_{"vdrive-preload"};
};

TEST_F(PreloadTest, APlainProgramSeesTheDrive)
{
   const auto r = run_with("1=" + cue() + ",4=empty", discara_test::program_path(kProbe), {"1"});
   EXPECT_EQ(r.status, 0) << r.out;
   EXPECT_THAT(r.out, HasSubstr("listed sg1\n"));
   EXPECT_THAT(r.out, HasSubstr("listed sg4\n"));
   EXPECT_THAT(r.out, HasSubstr("type 05 id VIRTUAL CD-ROM          1.00\n"));
   EXPECT_THAT(r.out, HasSubstr("point A0 01:00:00\npoint A1 02:00:00\npoint A2 00:07:00\n"
                                "point 01 00:02:00\npoint 02 00:04:00\n"));
   EXPECT_THAT(r.out, HasSubstr("frame 1 left 1 right 1024\n"));
   EXPECT_THAT(r.out, HasSubstr("after eject status 02 sense 02/3A/02\n"));
}

// A bad buffer gets EFAULT whether the program has a fault handler of its
// own (from before the drive's first command or from after it, installed
// by any of the C library's calls for it) or none; the program's own fault
// then reaches its handler, or ends it as it would without the drive.
TEST_F(PreloadTest, BadBuffersFailAndTheProgramsOwnFaultsReachIt)
{
   const std::string probe = discara_test::program_path("vdrive_fault_probe");
   for (const char *how : {"sigaction", "__sigaction", "signal", "bsd_signal", "ssignal", "sysv_signal",
                           "__sysv_signal", "sigset"})
      for (const char *mode : {"before", "after"})
      {
         SCOPED_TRACE(std::string(how) + ", " + mode);
         const auto r = run_with("1=" + cue(), probe, {"1", mode, how});
         EXPECT_EQ(r.status, 42) << r.out;
         EXPECT_THAT(r.out, HasSubstr("efault\n"));
      }
   const auto control = run_with("1=" + cue(), probe, {"1", "control"});
   const auto none = run_with("1=" + cue(), probe, {"1", "none"});
   EXPECT_NE(control.signal, 0) << control.out; // SIGSEGV, or a sanitizer's abort
   EXPECT_EQ(none.signal, control.signal) << none.out;
   EXPECT_THAT(none.out, HasSubstr("efault\n"));
   // A program that ignores SIGSEGV: its own fault ends it all the same,
   // the kernel's way.
   for (const char *mode : {"before", "after"})
   {
      SCOPED_TRACE(std::string("sigignore, ") + mode);
      const auto r = run_with("1=" + cue(), probe, {"1", mode, "sigignore"});
      EXPECT_EQ(r.signal, SIGSEGV) << r.out;
      EXPECT_THAT(r.out, HasSubstr("efault\n"));
   }
}

// A fault while the thread blocks SIGSEGV or SIGBUS ends the process,
// whatever handler is there: such a thread's bad pointers, each of them,
// into a page that may not be touched or a file cut short under it, get
// EFAULT all the same, and the program goes on.
TEST_F(PreloadTest, BadPointersFromAThreadThatBlocksTheFaultSignalsFail)
{
   const std::string probe = discara_test::program_path("vdrive_blocked_fault_probe");
   for (const char *who : {"thread", "segv", "bus"})
   {
      SCOPED_TRACE(who);
      const auto r = run_with("1=" + cue(), probe, {"1", who});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out, "dxferp forbidden efault\ndxferp cut-short efault\n"
                       "cmdp forbidden efault\ncmdp cut-short efault\n"
                       "sbp forbidden efault\nsbp cut-short efault\nalive\n");
   }
}

TEST_F(PreloadTest, WithoutTheDriveTheDeviceIsMissing)
{
   const auto r = run_with("4=empty", discara_test::program_path(kProbe), {"1"});
   EXPECT_EQ(r.status, 1);
   EXPECT_THAT(r.out, HasSubstr("/dev/sg1: No such file or directory"));
}

TEST_F(PreloadTest, LsListsTheDevices)
{
   const auto r = run_with("2=" + cue() + ",5=disk", "ls", {"/dev"});
   EXPECT_EQ(r.status, 0) << r.out;
   EXPECT_THAT(r.out, HasSubstr("sg2"));
   EXPECT_THAT(r.out, HasSubstr("sg5"));
}

// The tools as a user runs them, one process each, with the drive preloaded.
class RealProgramsTest : public PreloadTest
{
protected:
   // command, its words split at blanks, with the drives in front of it;
   // standard error follows the output.
   std::string tool(const std::string &drives, const std::string &command, int *status)
   {
      const discara_test::CommandLine line = discara_test::split_command(command);
      const discara_test::ProgramResult r = run_with(drives, line.program, line.args);
      *status = r.status;
      return r.out;
   }
   std::string drives() const { return "1=" + cue() + ",2=empty,3=disk"; }
};

TEST_F(RealProgramsTest, Sg3UtilsTalkToTheDrive)
{
   const struct
   {
      const char *command;
      int status;
      std::vector<std::string> lines;
   } cases[] = {
      {"sg_inq /dev/sg1",
       0,
       {"PQual=0  PDT=5  RMB=1", "Vendor identification: VIRTUAL", "Product identification: CD-ROM",
        "Product revision level: 1.00", "Peripheral device type: cd/dvd"}},
      {"sg_turs /dev/sg1", 0, {}},
      {"sg_turs /dev/sg2", 2, {"device not ready"}},
      {"sg_readcap /dev/sg1",
       0,
       {"Last LBA=374 (0x176), Number of logical blocks=375", "Logical block length=2048"}},
      {"sg_requests /dev/sg1", 0, {"Sense key: No Sense"}},
      {"sg_requests /dev/sg2", 0, {"Sense key: Not Ready", "Medium not present - tray closed"}},
      {"sg_scan -i",
       0,
       {"/dev/sg1: scsi1 channel=0 id=0 lun=0\n    VIRTUAL   CD-ROM            1.00 [rmb=1 cmdq=0 pqual=0 "
        "pdev=0x5]",
        "/dev/sg2: scsi2 channel=0 id=0 lun=0", "/dev/sg3: scsi3 channel=0 id=0 lun=0",
        "1.00 [rmb=1 cmdq=0 pqual=0 pdev=0x0]"}},
      {"sg_map26 -v /dev/sg1",
       0,
       {"generic (sg) device [maj=21, min=1]", "sysfs sg dev: 21:1", "matching dev: 11:1", "/dev/sr1\n"}},
      {"sg_map26 --result=3 /dev/sg1", 0, {"/sys/class/scsi_generic/sg1\n"}},
      {"sg_map26 --given_is=1 --result=2 /sys/class/scsi_generic/sg2", 0, {"/dev/sg2\n"}},
      {"lsscsi -g",
       0,
       {"[1:0:0:0]    cd/dvd  VIRTUAL  CD-ROM           1.00  /dev/sr1   /dev/sg1",
        "[2:0:0:0]    cd/dvd  VIRTUAL  CD-ROM           1.00  /dev/sr2   /dev/sg2",
        "[3:0:0:0]    disk    VIRTUAL  CD-ROM           1.00  -          /dev/sg3"}},
      {"lsscsi -c",
       0,
       {"Host: scsi1 Channel: 00 Target: 00 Lun: 00", "Type:   CD-ROM", "ANSI SCSI revision: 05"}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.command);
      int status = -1;
      const std::string out = tool(drives(), c.command, &status);
      EXPECT_EQ(status, c.status) << out;
      for (const std::string &line : c.lines)
         EXPECT_THAT(out, HasSubstr(line));
      EXPECT_THAT(out, Not(HasSubstr("No such file")));
   }
}

// sg_dd goes through SG_IO; sgp_dd writes its requests and reads the
// replies from several threads; sgm_dd reads into the mapped reserved buffer.
TEST_F(RealProgramsTest, CopyingProgramsReadTheDataTrack)
{
   discara_test::make_disc(dir_.path(), "data", {"data:2"});
   ASSERT_FALSE(HasFailure());
   int status = 0;
   const std::vector<std::uint8_t> bin = discara_test::slurp_bytes(dir_.at("data.bin"));
   ASSERT_EQ(bin.size(), 150u * 2352);
   std::vector<std::uint8_t> user;
   for (std::size_t frame = 20; frame < 120; ++frame)
      user.insert(user.end(), bin.begin() + static_cast<std::ptrdiff_t>(frame * 2352 + 16),
                  bin.begin() + static_cast<std::ptrdiff_t>(frame * 2352 + 16 + 2048));
   for (const char *program : {"sg_dd", "sgp_dd thr=3", "sgm_dd"})
   {
      SCOPED_TRACE(program);
      const std::string out_file = dir_.at(std::string(program).substr(0, 6) + ".out");
      const std::string out = tool(
         "1=" + dir_.at("data.cue"),
         std::string(program) + " if=/dev/sg1 of=" + out_file + " bs=2048 bpt=7 skip=20 count=100", &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_THAT(out, HasSubstr("100+0 records in"));
      EXPECT_EQ(discara_test::slurp_bytes(out_file), user);
   }
   // An audio track has no 2048-byte blocks: the drive says so, and so does the tool.
   const std::string out = tool("1=" + cue(), "sgp_dd if=/dev/sg1 of=/dev/null bs=2048 count=4", &status);
   EXPECT_NE(status, 0);
   EXPECT_THAT(out, HasSubstr("Illegal mode for this track"));
}

} // namespace
