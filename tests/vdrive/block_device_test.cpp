// The block device /dev/srN and the CD-ROM layer in front of the drive, as
// programs that know nothing of the drive use it, each in a process of its
// own: ls, stat, readlink and realpath on the nodes, the sysfs entries and
// /proc/sys/dev/cdrom/info, sg_map26 and lsscsi pairing the nodes, eject,
// blockdev and dd, and the C probe opening the device and asking the
// layer's ioctls. The expected answers are the kernel's: sr.c,
// sr_ioctl.c, cdrom.c, scsi_ioctl.c and block/ioctl.c.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "drive_log.h"
#include "files.h"
#include "mkdisc.h"
#include "run_program.h"
#include "temp_dir.h"
#include "vdrive_preload.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kFrameSize = 2352;
constexpr std::size_t kUserDataOffset = 16; // a mode 1 sector's sync and header first
constexpr std::size_t kUserDataSize = 2048;

// The probe's digest of bytes: FNV-1a, 64 bits, in hex.
std::string digest(const std::uint8_t *bytes, std::size_t n)
{
   std::uint64_t h = 1469598103934665603ull;
   for (std::size_t i = 0; i < n; ++i)
      h = (h ^ bytes[i]) * 1099511628211ull;
   char text[17];
   std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(h));
   return text;
}

class BlockDeviceTest : public ::testing::Test
{
protected:
   // A data track of 150 frames (LBA 0 to 149), then an audio track to 299.
   void SetUp() override { discara_test::make_disc(dir_.path(), "disc", {"data:2", "audio:2:ramp"}); }
   // The probe's lines for `steps` after an O_NONBLOCK open of /dev/sr1.
   std::vector<std::string> ask(const std::vector<std::string> &steps, const std::string &drives)
   {
      std::vector<std::string> all{"open:ro,nb"};
      all.insert(all.end(), steps.begin(), steps.end());
      std::vector<std::string> lines;
      std::string line;
      for (char c : probe("/dev/sr1", all, drives))
      {
         if (c != '\n')
            line += c;
         else
            lines.push_back(std::exchange(line, {}));
      }
      EXPECT_FALSE(lines.empty());
      if (!lines.empty())
         lines.erase(lines.begin()); // the open's "ok"
      return lines;
   }
   std::string disc_drives() const { return "1=" + dir_.at("disc.cue"); }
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

// The table of contents and the status ioctls, answered from READ TOC,
// TEST UNIT READY and GET EVENT STATUS NOTIFICATION as sr_ioctl.c and
// cdrom.c read them.
TEST_F(BlockDeviceTest, TableOfContentsAndStatus)
{
   discara_test::make_disc(dir_.path(), "audio", {"audio:1", "audio:1"});
   discara_test::make_disc(dir_.path(), "data", {"data:1"});
   const bool root = geteuid() == 0;
   struct Case
   {
      std::string drives;
      std::string step;
      std::string answer;
   };
   const std::string disc = disc_drives();
   const Case cases[] = {
      {disc, "tochdr", "1 2"},
      {disc, "entry:1:lba", "adr 1 ctrl 4 mode 1 0"},
      {disc, "entry:1:msf", "adr 1 ctrl 4 mode 1 00:02:00"},
      {disc, "entry:2:lba", "adr 1 ctrl 0 mode 0 150"},
      {disc, "entry:2:msf", "adr 1 ctrl 0 mode 0 00:04:00"},
      {disc, "entry:0xAA:lba", "adr 1 ctrl 0 mode 0 300"}, // the lead-out
      {disc, "entry:3:lba", "EIO"},                        // no such track: ILLEGAL REQUEST
      {disc, "drive", "CDS_DISC_OK"},
      {disc, "disc", "CDS_MIXED"},
      {"1=" + dir_.at("audio.cue"), "disc", "CDS_AUDIO"},
      {"1=" + dir_.at("data.cue"), "disc", "CDS_DATA_1"},
      {"1=empty", "drive", "CDS_NO_DISC"},
      {"1=empty", "disc", "CDS_NO_DISC"},
      {"1=empty", "tochdr", "ENOMEDIUM"},
      {"1=empty", "size64", "0"},
      // Tray, lock, speed, start and stop, play, volume and the rest of
      // sr's mask: SR_CAPABILITIES less the writing, DVD and changer bits.
      {disc, "capability", "1BEF"},
      {disc, "multisession", "xa 0 lba 0"},
      {disc, "mcn", ""}, // no catalogue number: the drive's empty field
      {disc, "size64", "614400"},
      {disc, "size", "1200"},
      {disc, "ssz", "2048"},
      // The midlayer's address of the device, the one sysfs names it by
      // (1:0:0:0); the host's unique id counts hosts from 1.
      {disc, "idlun", "1:0:0:0 2"},
      {disc, "bus", "1"},
      {disc, "ioctl:125F", root ? "EINVAL" : "EACCES"}, // BLKRRPART: a disk without partitions
      {disc, "ioctl:5399", "ENOTTY"},
      {disc, "ioctl:1234", "ENOTTY"},
      {disc, "stat", "blk 11:1"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.drives + " " + c.step);
      EXPECT_THAT(ask({c.step}, c.drives), ::testing::ElementsAre(c.answer));
   }
}

// The tray through the layer: CDROMEJECT and CDROMCLOSETRAY go to the SCSI
// layer's START STOP UNIT, whose CHECK CONDITION is the ioctl's result 2;
// CDROM_LOCKDOOR keeps the door locked past the close.
TEST_F(BlockDeviceTest, TrayAndLock)
{
   const std::string disc = disc_drives();
   EXPECT_THAT(ask({"eject", "drive", "closetray", "drive", "changed", "changed"}, disc),
               ::testing::ElementsAre("0", "CDS_TRAY_OPEN", "0", "CDS_DISC_OK", "1", "0"));
   EXPECT_THAT(ask({"lock:1", "eject", "drive"}, disc), ::testing::ElementsAre("0", "2", "CDS_DISC_OK"));
   // Still locked for the next program; util-linux eject unlocks first.
   EXPECT_THAT(ask({"eject"}, disc), ::testing::ElementsAre("2"));
   const discara_test::ProgramResult ejected = run("eject", {"/dev/sr1"}, disc);
   EXPECT_EQ(ejected.status, 0) << ejected.out;
   EXPECT_THAT(ask({"drive"}, disc), ::testing::ElementsAre("CDS_TRAY_OPEN"));
   const discara_test::ProgramResult closed = run("eject", {"-t", "/dev/sr1"}, disc);
   EXPECT_EQ(closed.status, 0) << closed.out;
   EXPECT_THAT(ask({"drive"}, disc), ::testing::ElementsAre("CDS_DISC_OK"));
   // eject -x: CDROM_SELECT_SPEED, N times 177 kB/s in SET CD SPEED.
   const discara_test::ProgramResult speed = run("eject", {"-x", "4", "/dev/sr1"}, disc);
   EXPECT_EQ(speed.status, 0) << speed.out;
   EXPECT_THAT(logged_cdbs(), ::testing::Contains(::testing::StartsWith("BB0002C4")));
   EXPECT_THAT(ask({"speed:0"}, disc), ::testing::ElementsAre("0"));
   EXPECT_THAT(logged_cdbs(), ::testing::Contains(::testing::StartsWith("BB00FFFF")));
}

// CDROMREADAUDIO reads CD-DA frames with READ CD, CDROMSUBCHNL the current
// position with READ SUB-CHANNEL; the audio ioctls play, pause and stop.
TEST_F(BlockDeviceTest, AudioAndSubChannel)
{
   const std::vector<std::uint8_t> bin = discara_test::slurp_bytes(dir_.at("disc.bin"));
   ASSERT_EQ(bin.size(), 300 * kFrameSize);
   const std::string disc = disc_drives();
   struct Case
   {
      std::string step;
      std::string answer;
   };
   const Case cases[] = {
      {"audio:150:1", digest(bin.data() + 150 * kFrameSize, kFrameSize)},
      {"audio:160:75", digest(bin.data() + 160 * kFrameSize, 75 * kFrameSize)},
      {"audio:225:75", digest(bin.data() + 225 * kFrameSize, 75 * kFrameSize)}, // up to the lead-out
      {"audio:0:1", "EIO"},   // a data sector is no CD-DA frame
      {"audio:299:2", "EIO"}, // past the lead-out
      {"audio:150:0", "EINVAL"},
      {"audio:150:76", "EINVAL"}, // at most a second of frames at once (CD_FRAMES)
      {"audio:-1:1", "EINVAL"},
      {"subchnl:msf", "audio 15 adr 0 ctrl 4 track 1 index 1 abs 00:02:00 rel 00:00:00"},
      {"subchnl:lba", "audio 15 adr 0 ctrl 4 track 1 index 1 abs 0 rel 0"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.step);
      EXPECT_THAT(ask({c.step}, disc), ::testing::ElementsAre(c.answer));
   }
   // Playing, paused, resumed: the audio status byte of the sub-channel.
   const std::vector<std::string> play =
      ask({"play:0:4:0:0:6:0", "subchnl:lba", "pause", "subchnl:lba", "resume", "subchnl:lba", "stop"}, disc);
   ASSERT_EQ(play.size(), 7u);
   EXPECT_EQ(play[0], "0");
   EXPECT_THAT(play[1], ::testing::StartsWith("audio 11 adr 0 ctrl 0 track 2 index 1"));
   EXPECT_EQ(play[2], "0");
   EXPECT_THAT(play[3], ::testing::StartsWith("audio 12 adr 0 ctrl 0 track 2 index 1"));
   EXPECT_EQ(play[4], "0");
   EXPECT_THAT(play[5], ::testing::StartsWith("audio 11 "));
   EXPECT_EQ(play[6], "0");
}

// One block at an MSF address as the layer reads it with READ CD: the whole
// frame or the mode 1 user data; PLAY AUDIO TRACK/INDEX, or MSF from the
// table of contents for a drive without it; the audio control page's
// volumes, each port's changeable.
TEST_F(BlockDeviceTest, RawReadsTrackPlayAndVolume)
{
   const std::vector<std::uint8_t> bin = discara_test::slurp_bytes(dir_.at("disc.bin"));
   ASSERT_EQ(bin.size(), 300 * kFrameSize);
   const std::string disc = disc_drives();
   struct Case
   {
      std::vector<std::string> steps;
      std::vector<std::string> answers;
   };
   const Case cases[] = {
      {{"raw:0:2:0"}, {digest(bin.data(), kFrameSize)}},
      {{"raw:0:4:5"}, {digest(bin.data() + 155 * kFrameSize, kFrameSize)}}, // an audio frame
      {{"mode1:0:2:1"}, {digest(bin.data() + kFrameSize + kUserDataOffset, kUserDataSize)}},
      {{"mode1:0:4:0"}, {"EIO"}},   // an audio frame is no mode 1 sector
      {{"raw:0:1:74"}, {"EINVAL"}}, // before 00:02:00
      {{"trkind:2:1:2:1", "subchnl:lba"}, {"0", "audio 11 adr 0 ctrl 0 track 2 index 1 abs 150 rel 0"}},
      {{"volread"}, {"255 255 0 0"}},
      {{"volctrl:128:64:9:9", "volread"}, {"0", "128 64 9 9"}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.steps.front());
      EXPECT_EQ(ask(c.steps, disc), c.answers);
   }
   // A drive without a disc plays nothing.
   EXPECT_EQ(ask({"trkind:1:1:1:1"}, "1=empty"), std::vector<std::string>{"ENOMEDIUM"});
}

TEST_F(BlockDeviceTest, AutomaticEjectAtTheLastClose)
{
   // CDROMEJECT_SW on a descriptor opened for data: its close, the last,
   // opens the tray; then the next open for data closes it again.
   const std::string disc = disc_drives();
   const std::string once = probe("/dev/sr1", {"open:ro", "ejectsw:1"}, disc);
   EXPECT_EQ(once, "ok\n0\n");
   EXPECT_EQ(ask({"drive"}, disc), std::vector<std::string>{"CDS_TRAY_OPEN"});
   // The open for data closed it; switched on and off again, the close
   // leaves it shut.
   EXPECT_EQ(probe("/dev/sr1", {"open:ro", "ejectsw:1", "ejectsw:0"}, disc), "ok\n0\n0\n");
   EXPECT_EQ(ask({"drive"}, disc), std::vector<std::string>{"CDS_DISC_OK"});
}

// cdrom_open refuses to open a disc for writing (EROFS) in either mode that
// writes, as the drive writes no medium; an open for ioctls only (O_NONBLOCK)
// is no open for writing. CDROMEJECT_SW is refused while CDROM_LOCKDOOR
// keeps the door locked (EBUSY).
TEST_F(BlockDeviceTest, WritingOpensAndTheAutomaticEjectOfALockedDoorAreRefused)
{
   const std::string disc = disc_drives();
   const struct
   {
      const char *open;
      const char *answer;
   } opens[] = {
      {"open:ro", "ok"},    {"open:wo", "EROFS"}, {"open:rw", "EROFS"},
      {"open:wo,nb", "ok"}, {"open:rw,nb", "ok"},
   };
   for (const auto &o : opens)
   {
      SCOPED_TRACE(o.open);
      EXPECT_EQ(probe("/dev/sr1", {o.open}, disc), std::string(o.answer) + "\n");
   }
   EXPECT_THAT(ask({"lock:1", "ejectsw:1", "ejectsw:0", "lock:0", "ejectsw:1", "ejectsw:0"}, disc),
               ::testing::ElementsAre("0", "EBUSY", "EBUSY", "0", "0", "0"));
}

// Reads of the block device: 2048-byte blocks of the data track, EIO where
// the audio begins; blockdev's sizes; dd of the track byte for byte.
TEST_F(BlockDeviceTest, ReadsTheDataTrackInBlocks)
{
   const std::vector<std::uint8_t> bin = discara_test::slurp_bytes(dir_.at("disc.bin"));
   std::vector<std::uint8_t> user;
   for (std::size_t frame = 0; frame < 150; ++frame)
      user.insert(user.end(), bin.begin() + static_cast<long>(frame * kFrameSize + kUserDataOffset),
                  bin.begin() + static_cast<long>(frame * kFrameSize + kUserDataOffset + kUserDataSize));
   const std::string disc = disc_drives();
   struct Case
   {
      std::string step;
      std::string answer;
   };
   const Case cases[] = {
      {"read:0:2048", "2048 " + digest(user.data(), 2048)},
      {"read:100:5000", "5000 " + digest(user.data() + 100, 5000)},
      {"read:300000:7200", "7200 " + digest(user.data() + 300000, 7200)},
      {"read:305152:4096", "2048 " + digest(user.data() + 305152, 2048)}, // up to the audio
      {"read:307200:2048", "EIO"},
      {"read:614400:2048", "0 " + digest(nullptr, 0)}, // the end of the disk
      {"seek:0:2", "614400"},
      {"seek:-2048:2", "612352"},
      {"seek:-1:0", "EINVAL"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.step);
      EXPECT_THAT(ask({c.step}, disc), ::testing::ElementsAre(c.answer));
   }
   // The reads are READ(10) of whole blocks.
   EXPECT_THAT(logged_cdbs(), ::testing::Contains(::testing::StartsWith("2800000000000000")));

   EXPECT_EQ(ok("blockdev", {"--getsize64", "/dev/sr1"}), "614400\n");
   EXPECT_EQ(ok("blockdev", {"--getss", "--getsz", "/dev/sr1"}), "2048\n1200\n");
   const discara_test::ProgramResult reread = run("blockdev", {"--rereadpt", "/dev/sr1"}, drives());
   EXPECT_NE(reread.status, 0);

   // dd's buffers in whole pages: a sanitizer's runtime, preloaded with the
   // drive, refuses an aligned_alloc of any other size.
   const std::string copy = dir_.at("track.iso");
   EXPECT_THAT(ok("dd", {"if=/dev/sr1", "of=" + copy, "bs=4096", "count=75", "status=none"}), "");
   EXPECT_EQ(discara_test::slurp_bytes(copy), user);
   const std::string odd = dir_.at("odd.iso");
   EXPECT_THAT(ok("dd", {"if=/dev/sr1", "of=" + odd, "bs=4096", "iflag=skip_bytes", "skip=3000", "count=30",
                         "status=none"}),
               "");
   EXPECT_EQ(discara_test::slurp_bytes(odd),
             std::vector<std::uint8_t>(user.begin() + 3000, user.begin() + 3000 + 30 * 4096));
   const discara_test::ProgramResult audio =
      run("dd", {"if=/dev/sr1", "of=/dev/null", "bs=4096", "skip=75", "count=1"}, drives());
   EXPECT_NE(audio.status, 0);
   EXPECT_THAT(audio.out, HasSubstr("Input/output error"));
}

// The SCSI layer's pass-through on the block device: CDROM_SEND_PACKET
// (EIO with the sense for a CHECK CONDITION) and SG_IO (the status in the
// header).
TEST_F(BlockDeviceTest, PacketsThroughTheBlockDevice)
{
   const std::string disc = disc_drives();
   struct Case
   {
      std::string step;
      std::string answer;
   };
   const Case cases[] = {
      {"packet:000000000000:0", ""},
      // READ TOC, the header and the first descriptor: tracks 1 to 2, track
      // 1 a data track at LBA 0.
      {"packet:43000000000000000C00:12", "001A01020014010000000000"},
      {"packet:FF:0", "EIO sense 5/20/00"},
      {"sgio:43000000000000000400:4", "status 0 resid 0 001A0102"},
      {"sgio:4300000000000000FF00:300",
       "status 0 resid 272 " // 28 bytes of TOC: the header and three descriptors
       "001A0102001401000000000000100200000000960010AA000000012C"},
      {"sgio:FF0000000000:0", "status 2 resid 0 "},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.step);
      EXPECT_THAT(ask({c.step}, disc), ::testing::ElementsAre(c.answer));
   }
}

// Listings through the C library's own paths in programs of their own:
// glob (Python's too goes through opendir), find's descriptors, ls.
TEST_F(BlockDeviceTest, ListingsFindTheNodes)
{
   struct Case
   {
      std::vector<std::string> args;
      std::string expected;
   };
   const std::string glob_of = "import glob,sys; print(' '.join(sorted(glob.glob(sys.argv[1]))))";
   const Case cases[] = {
      {{"find", "/dev", "-maxdepth", "1", "-name", "sr*"}, "/dev/sr0\n/dev/sr1\n"},
      {{"find", "/sys/dev/block", "-name", "11:*"}, "/sys/dev/block/11:0\n/sys/dev/block/11:1\n"},
      {{"sh", "-c", "ls /sys/class/block | grep sr"}, "sr0\nsr1\n"},
      {{"python3", "-c", glob_of, "/sys/class/scsi_generic/*"},
       "/sys/class/scsi_generic/sg0 /sys/class/scsi_generic/sg1 /sys/class/scsi_generic/sg2\n"},
      {{"python3", "-c", glob_of, "/dev/sr*"}, "/dev/sr0 /dev/sr1\n"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.args.back());
      std::string out = ok(c.args[0], {c.args.begin() + 1, c.args.end()});
      if (c.args[0] == "find")
      {
         // find lists in the directory's order.
         std::vector<std::string> lines;
         std::string line;
         for (char ch : out)
            if (ch == '\n')
               lines.push_back(std::exchange(line, {}));
            else
               line += ch;
         std::sort(lines.begin(), lines.end());
         out.clear();
         for (const std::string &l : lines)
            out += l + "\n";
      }
      EXPECT_EQ(out, c.expected);
   }
}

} // namespace
