// The block device /dev/srN and the CD-ROM layer in front of the drive, as
// programs that know nothing of the drive use it, each in a process of its
// own: ls, stat, readlink and realpath on the nodes, the sysfs entries and
// /proc/sys/dev/cdrom/info, sg_map26 and lsscsi pairing the nodes, and the
// C probe opening the device. The expected answers are the kernel's:
// sr.c, sr_ioctl.c and cdrom.c.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "drive_log.h"
#include "mkdisc.h"
#include "run_program.h"
#include "temp_dir.h"
#include "vdrive_preload.h"

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class BlockDeviceTest : public ::testing::Test
{
protected:
   void SetUp() override { discara_test::make_disc(dir_.path(), "disc", {"data:2", "audio:2:ramp"}); }
   // Drive 0 empty, 1 with the disc, 2 a disk (no CD drive: no srN).
   std::string drives() const { return "0=empty,1=" + dir_.at("disc.cue") + ",2=disk"; }
   discara_test::ProgramResult run(const std::string &program, const std::vector<std::string> &args,
                                   const std::string &drives)
   {
      discara_test::RunOptions options;
      options.merge_output = true;
      options.environment = discara_test::vdrive_preload(drives);
      options.environment["XDG_RUNTIME_DIR"] = dir_.path().string();
      options.environment["VDRIVE_LOG"] = dir_.at("drive.log");
      return discara_test::run_program(program, args, options);
   }
   std::string ok(const std::string &program, const std::vector<std::string> &args)
   {
      const discara_test::ProgramResult r = run(program, args, drives());
      EXPECT_EQ(r.status, 0) << program << "\n" << r.out;
      return r.out;
   }
   std::string probe(const std::string &path, const std::vector<std::string> &steps,
                     const std::string &drives)
   {
      std::vector<std::string> args{path};
      args.insert(args.end(), steps.begin(), steps.end());
      const discara_test::ProgramResult r =
         run(discara_test::program_path("vdrive_cdrom_probe"), args, drives);
      EXPECT_EQ(r.status, 0) << r.out;
      return r.out;
   }
   std::vector<std::string> logged_cdbs()
   {
      return discara_test::read_drive_log(dir_.at("drive.log")).cdbs();
   }
   discara_test::TempDir dir_{"vdrive-block"};
};

TEST_F(BlockDeviceTest, NodesAsUdevMakesThem)
{
   struct Case
   {
      std::string program;
      std::vector<std::string> args;
      std::string expected;
   };
   const Case cases[] = {
      {"stat", {"-c", "%F %t:%T %a %U:%G", "/dev/sr1"}, "block special file b:1 660 root:cdrom\n"},
      {"stat", {"-c", "%F %t:%T", "/dev/sr0"}, "block special file b:0\n"},
      {"stat", {"-c", "%F %N", "/dev/cdrom"}, "symbolic link '/dev/cdrom' -> 'sr0'\n"},
      {"stat", {"-L", "-c", "%F %t:%T", "/dev/cdrom"}, "block special file b:0\n"},
      {"stat", {"-c", "%F %t:%T", "/dev/sg1"}, "character special file 15:1\n"},
      {"readlink", {"/dev/cdrom"}, "sr0\n"},
      {"realpath", {"/dev/cdrom"}, "/dev/sr0\n"},
      {"realpath", {"/dev/sr1"}, "/dev/sr1\n"},
      {"sh", {"-c", "test -b /dev/sr1 && test -r /dev/sr1 && test -w /dev/sr1 && echo yes"}, "yes\n"},
      {"sh", {"-c", "ls /dev | grep -E '^(sr|sg|cdrom)'"}, "cdrom\nsg0\nsg1\nsg2\nsr0\nsr1\n"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.program + " " + c.args.back());
      EXPECT_EQ(ok(c.program, c.args), c.expected);
   }
   // The disk is no CD drive: no block device of the sr driver.
   const discara_test::ProgramResult disk = run("stat", {"/dev/sr2"}, drives());
   EXPECT_NE(disk.status, 0);
   EXPECT_THAT(disk.out, HasSubstr("No such file or directory"));
   // Without a CD drive, no link either.
   EXPECT_NE(run("stat", {"/dev/cdrom"}, "2=disk").status, 0);
}

TEST_F(BlockDeviceTest, SysfsTiesTheDiskToItsScsiDevice)
{
   const std::string device = "/sys/devices/vdrive/host1/target1:0:0/1:0:0:0";
   struct Case
   {
      std::vector<std::string> args;
      std::string expected;
   };
   const Case cases[] = {
      {{"cat", "/sys/class/block/sr1/dev"}, "11:1\n"},
      {{"cat", "/sys/block/sr1/removable"}, "1\n"},
      {{"cat", "/sys/dev/block/11:0/dev"}, "11:0\n"},
      {{"readlink", "-f", "/sys/class/block/sr1"}, device + "/block/sr1\n"},
      {{"readlink", "-f", "/sys/dev/block/11:1"}, device + "/block/sr1\n"},
      {{"readlink", "-f", "/sys/class/block/sr1/device"}, device + "\n"},
      {{"ls", "/sys/bus/scsi/devices/1:0:0:0/block"}, "sr1\n"},
      {{"ls", "/sys/class/block/sr1/device/scsi_generic"}, "sg1\n"},
      {{"ls", "/sys/class/scsi_generic/sg1/device/block"}, "sr1\n"},
      {{"cat", "/sys/class/block/sr1/queue/logical_block_size"}, "2048\n"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.args.back());
      EXPECT_EQ(ok(c.args[0], {c.args.begin() + 1, c.args.end()}), c.expected);
   }
   // Only the drives' entries lead into the drive's tree; a disk has none.
   EXPECT_NE(run("ls", {"/sys/bus/scsi/devices/2:0:0:0/block"}, drives()).status, 0);
   EXPECT_NE(run("cat", {"/sys/class/block/sr2/dev"}, drives()).status, 0);
}

// cdrom_sysctl_info: a row per property, a column per drive, the drive
// registered last first; the capabilities are those sr's probe of mode page
// 2Ah leaves (a tray that closes and ejects, a lock, no writing, no DVD, 48x
// of 176 kB/s) and cdrom.c's GET CONFIGURATION probes (no MRW, no random
// writing).
TEST_F(BlockDeviceTest, ProcCdromInfoAsTheLayerWritesIt)
{
   const std::string expected = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n"
                                "\ndrive name:\t\tsr1\tsr0"
                                "\ndrive speed:\t\t48\t48"
                                "\ndrive # of slots:\t1\t1"
                                "\nCan close tray:\t\t1\t1"
                                "\nCan open tray:\t\t1\t1"
                                "\nCan lock tray:\t\t1\t1"
                                "\nCan change speed:\t1\t1"
                                "\nCan select disk:\t0\t0"
                                "\nCan read multisession:\t1\t1"
                                "\nCan read MCN:\t\t1\t1"
                                "\nReports media changed:\t1\t1"
                                "\nCan play audio:\t\t1\t1"
                                "\nCan write CD-R:\t\t0\t0"
                                "\nCan write CD-RW:\t0\t0"
                                "\nCan read DVD:\t\t0\t0"
                                "\nCan write DVD-R:\t0\t0"
                                "\nCan write DVD-RAM:\t0\t0"
                                "\nCan read MRW:\t\t0\t0"
                                "\nCan write MRW:\t\t0\t0"
                                "\nCan write RAM:\t\t0\t0"
                                "\n\n";
   EXPECT_EQ(ok("cat", {"/proc/sys/dev/cdrom/info"}), expected);
   EXPECT_EQ(ok("cat", {"/proc/sys/dev/cdrom/autoclose"}), "1\n");
   EXPECT_EQ(ok("cat", {"/proc/sys/dev/cdrom/lock"}), "1\n");
}

TEST_F(BlockDeviceTest, ToolsPairTheNodes)
{
   EXPECT_EQ(ok("sg_map26", {"/dev/sg1"}), "/dev/sr1\n");
   EXPECT_EQ(ok("sg_map26", {"--result=1", "/dev/sr1"}),
             "/sys/devices/vdrive/host1/target1:0:0/1:0:0:0/scsi_generic/sg1\n");
   EXPECT_EQ(ok("sg_map26", {"--result=3", "/dev/sr1"}), "/sys/block/sr1\n");
   EXPECT_EQ(ok("sg_map26", {"--result=1", "/dev/sg0"}),
             "/sys/devices/vdrive/host0/target0:0:0/0:0:0:0/block/sr0\n");
   const std::string listing = ok("lsscsi", {"-g"});
   EXPECT_THAT(listing, HasSubstr("cd/dvd  VIRTUAL  CD-ROM           1.00  /dev/sr0   /dev/sg0"));
   EXPECT_THAT(listing, HasSubstr("cd/dvd  VIRTUAL  CD-ROM           1.00  /dev/sr1   /dev/sg1"));
   EXPECT_THAT(listing, HasSubstr("/dev/sg2"));
   EXPECT_THAT(listing, Not(HasSubstr("/dev/sr2")));
}

// cdrom_open: O_NONBLOCK opens for ioctls only; otherwise open_for_data
// closes an open tray, wants a disc (ENOMEDIUM), locks the door while open
// and refuses writing on a drive that writes nothing (EROFS).
TEST_F(BlockDeviceTest, OpenAsTheCdromLayerOpens)
{
   struct Case
   {
      std::string name;
      std::string drive;                 // the VDRIVE setting of drive 1
      bool eject_first;                  // the tray opened by another program before
      std::string flags;                 // the probe's open step
      std::string answer;                // the probe's line
      std::vector<std::string> commands; // CDB prefixes the open sends, in order
   };
   const std::string cue = dir_.at("disc.cue");
   const Case cases[] = {
      {"disc", "1=" + cue, false, "ro", "ok", {"00", "1E00000001"}},
      {"disc, for ioctls", "1=" + cue, false, "ro,nb", "ok", {}},
      {"disc, writing", "1=" + cue, false, "rw", "EROFS", {"1E00000001", "1E00000000"}},
      {"disc, writing for ioctls", "1=" + cue, false, "rw,nb", "ok", {}},
      {"empty", "1=empty", false, "ro", "ENOMEDIUM", {"00", "4A01000010"}},
      {"empty, for ioctls", "1=empty", false, "ro,nb", "ok", {}},
      {"tray open", "1=" + cue, true, "ro", "ok", {"00", "4A01000010", "1B00000003", "1E00000001"}},
      {"tray open, empty", "1=empty", true, "ro", "ENOMEDIUM", {"4A01000010", "1B00000003", "00"}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      const discara_test::TempDir runtime("vdrive-block-case");
      const std::string log = runtime.at("drive.log");
      discara_test::RunOptions options;
      options.merge_output = true;
      options.environment = discara_test::vdrive_preload(c.drive);
      options.environment["XDG_RUNTIME_DIR"] = runtime.path().string();
      if (c.eject_first)
      {
         ASSERT_EQ(discara_test::run_program("sg_start", {"--eject", "/dev/sg1"}, options).status, 0);
      }
      options.environment["VDRIVE_LOG"] = log;
      const discara_test::ProgramResult r = discara_test::run_program(
         discara_test::program_path("vdrive_cdrom_probe"), {"/dev/sr1", "open:" + c.flags, "stat"}, options);
      const std::string stat_line = c.answer == "ok" ? "blk 11:1\n" : "EBADF\n";
      EXPECT_EQ(r.out, c.answer + "\n" + stat_line);
      // What the open sent, after the probes of the drive's capabilities.
      std::vector<std::string> sent;
      for (const std::string &cdb : discara_test::read_drive_log(log).cdbs())
         if (!cdb.starts_with("5A") && !cdb.starts_with("46"))
            sent.push_back(cdb);
      std::size_t at = 0;
      for (const std::string &prefix : c.commands)
      {
         while (at < sent.size() && !sent[at].starts_with(prefix))
            ++at;
         EXPECT_LT(at, sent.size()) << "no " << prefix << " in order";
      }
      if (c.commands.empty())
      {
         // Only the release's unlock: cdrom_release allows removal on the
         // last close of any open.
         EXPECT_THAT(sent, ::testing::ElementsAre("1E0000000000"));
      }
   }
}

} // namespace
