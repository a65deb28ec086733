// The SG_IO boundary: errno answers of the sg driver, completion fields,
// faults, canned replies, the command log, sleeps, /dev listings, settings
// that do not parse, and random command blocks through SG_IO and the
// asynchronous interfaces.

#include "vdrive_support.h"

#include "drive_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <set>

namespace vdrive_test {
namespace {

using ::testing::HasSubstr;

// Every test has a disc of 2 s and 1 s, so 225 frames: LBA 224 is the last readable one and 225
// the lead-out.
class TransportTest : public VdriveTest
{
protected:
   void SetUp() override { disc_ = make_disc(dir_.path(), "disc", {"audio:2", "audio:1"}); }
   // Configures drive 1 with the fixture's disc plus the settings given. Each call is a complete
   // reload, so settings from an earlier call do not carry over.
   void use(std::map<std::string, std::string> settings)
   {
      // emplace leaves an existing VDRIVE entry alone, so a test can still name its own drives.
      settings.emplace("VDRIVE", "1=" + disc_);
      configure(settings);
   }
   std::vector<std::string> log_lines() const { return discara_test::read_drive_log(dir_.at("log")).lines; }
   std::string disc_;
};

// Fills in a valid read request, which tests then alter. The header keeps raw pointers into the
// three arguments, so they must outlive it and must not be reallocated in between.
sg_io_hdr_t header(Bytes &cdb, Bytes &data, std::array<std::uint8_t, 32> &sense)
{
   sg_io_hdr_t h{};
   h.interface_id = 'S';
   h.dxfer_direction = SG_DXFER_FROM_DEV;
   h.cmd_len = static_cast<unsigned char>(cdb.size());
   // Deliberately less than the 32 bytes behind it, so at most 16 bytes of sense can be delivered.
   h.mx_sb_len = 16;
   h.dxfer_len = static_cast<unsigned>(data.size());
   h.dxferp = data.data();
   h.cmdp = cdb.data();
   h.sbp = sense.data();
   return h;
}

TEST_F(TransportTest, RequestsTheDriverRefusesFailWithItsErrno)
{
   use({});
   Device device(1);
   // Each row breaks one field of an otherwise valid INQUIRY. Two limits apply to the command
   // length: below 6 or above 252 is EMSGSIZE, while 33 passes that check and fails later with
   // EINVAL.
   const struct
   {
      const char *name;
      void (*spoil)(sg_io_hdr_t &);
      int error;
   } cases[] = {
      {"interface id", [](sg_io_hdr_t &h) { h.interface_id = 'Q'; }, ENOSYS},
      {"no command block", [](sg_io_hdr_t &h) { h.cmdp = nullptr; }, EMSGSIZE},
      {"command length 0", [](sg_io_hdr_t &h) { h.cmd_len = 0; }, EMSGSIZE},
      {"command length 5", [](sg_io_hdr_t &h) { h.cmd_len = 5; }, EMSGSIZE},
      {"command length 253", [](sg_io_hdr_t &h) { h.cmd_len = 253; }, EMSGSIZE},
      {"command length 33", [](sg_io_hdr_t &h) { h.cmd_len = 33; }, EINVAL},
      {"256 MiB of data", [](sg_io_hdr_t &h) { h.dxfer_len = 256u << 20; }, EINVAL},
      {"no scatter list",
       [](sg_io_hdr_t &h) {
          // A scatter list is announced with one entry but there is no address to read it from.
          h.iovec_count = 1;
          h.dxferp = nullptr;
       },
       EFAULT},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The vector starts at 256 bytes and shrinks to 6, which keeps the larger storage. The rows
      // that claim 33 or 253 bytes then still point into allocated memory.
      Bytes cdb(256, 0);
      cdb[0] = 0x12;
      cdb[4] = 0xFF;
      cdb.resize(6);
      cdb.reserve(256);
      Bytes data(256, 0xEE);
      std::array<std::uint8_t, 32> sense{};
      sg_io_hdr_t h = header(cdb, data, sense);
      c.spoil(h);
      errno = 0;
      EXPECT_EQ(ioctl(device.fd(), SG_IO, &h), -1);
      EXPECT_EQ(errno, c.error);
      // A refused request must not have touched the data buffer.
      EXPECT_EQ(data, Bytes(256, 0xEE));
   }
   errno = 0;
   EXPECT_EQ(ioctl(device.fd(), SG_IO, nullptr), -1);
   EXPECT_EQ(errno, EFAULT);

   // Longer than 16 bytes: the ATAPI host refuses it; the ioctl itself succeeds.
   Result long_cdb = device.in(Bytes(17, 0), 16);
   EXPECT_EQ(long_cdb.rc, 0);
   // A failure of the host adapter, not of the drive: no sense data comes with it, and the check
   // flag in `info` is what tells the caller to look further.
   EXPECT_EQ(long_cdb.header.host_status, 0x07);
   EXPECT_EQ(long_cdb.header.info & SG_INFO_CHECK, SG_INFO_CHECK);
   EXPECT_EQ(long_cdb.header.sb_len_wr, 0);
}

TEST_F(TransportTest, CompletionFieldsAndSenseLength)
{
   use({});
   Device device(1);
   Result good = device.in({0x12, 0, 0, 0, 0xFF, 0}, 256);
   EXPECT_EQ(good.rc, 0);
   EXPECT_EQ(good.header.status, 0);
   EXPECT_EQ(good.header.masked_status, 0);
   EXPECT_EQ(good.header.driver_status, 0);
   EXPECT_EQ(good.header.host_status, 0);
   EXPECT_EQ(good.header.sb_len_wr, 0);
   EXPECT_EQ(good.header.info, 0u);
   // The drive has only 36 bytes of INQUIRY data, so 220 of the 256 remain.
   EXPECT_EQ(good.header.resid, 256 - 36);

   // Room for no sense, for less than the drive has, for exactly 18 bytes and for more.
   for (unsigned char mx : {0, 8, 16, 18, 32})
   {
      SCOPED_TRACE(int{mx});
      // Opcode 0xFF is one the drive does not support, a simple way to get a check condition
      // without touching the disc.
      Result r = device.send({0xFF, 0, 0, 0, 0, 0}, SG_DXFER_NONE, {}, mx);
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.header.status, 0x02);
      EXPECT_EQ(r.header.sb_len_wr, std::min<int>(mx, 18));
      // Bytes past the delivered sense must still hold the 0xEE fill, even where the caller
      // offered more room.
      for (std::size_t i = std::min<std::size_t>(mx, 18); i < r.sense.size(); ++i)
         EXPECT_EQ(r.sense[i], 0xEE) << i;
      // In fixed-format sense the key is in byte 2 and the additional codes in bytes 12 and 13, so
      // shorter buffers cannot hold them.
      if (mx >= 14)
      {
         EXPECT_EQ(r.key(), 0x05);
         EXPECT_EQ(r.asc(), 0x20);
      }
   }
   // Sense to deliver and nowhere to put it: the driver drops it.
   Bytes cdb{0xFF, 0, 0, 0, 0, 0};
   Bytes data(16);
   std::array<std::uint8_t, 32> sense{};
   sg_io_hdr_t h = header(cdb, data, sense);
   // mx_sb_len still says 16, so only the null pointer stops the delivery. The status and the
   // check flag must report the failure all the same.
   h.sbp = nullptr;
   EXPECT_EQ(ioctl(device.fd(), SG_IO, &h), 0);
   EXPECT_EQ(h.status, 0x02);
   EXPECT_EQ(h.sb_len_wr, 0);
   EXPECT_EQ(h.driver_status, 0);
   EXPECT_EQ(h.info & SG_INFO_CHECK, SG_INFO_CHECK);
}

TEST_F(TransportTest, FaultsFireAsOftenAsTheyAreCounted)
{
   // A rule is an opcode, optionally @ and a frame, then key/asc/ascq or an errno name; xN limits
   // how often it fires.
   use({{"VDRIVE_FAULTS", "B9@100:03/11/05x2,00:02/04/01x1,12:errno=EIOx1,43:06/28/00"}});
   Device device(1);
   // Reads that do not cover frame 100 are not touched.
   EXPECT_TRUE(device.in(read_cd_msf_cdb(0, 100), 100 * 2352).good());
   EXPECT_TRUE(device.in(read_cd_msf_cdb(101, 102), 2352).good());
   // Frame 100 is the second of the two read here; covering it anywhere in the range is enough.
   // This and the next read use up the count of 2, and the third goes through.
   expect_check(device.in(read_cd_msf_cdb(99, 101), 2 * 2352), 0x03, 0x11, 0x05);
   expect_check(device.in(read_cd_msf_cdb(100, 101), 2352), 0x03, 0x11, 0x05);
   EXPECT_TRUE(device.in(read_cd_msf_cdb(100, 101), 2352).good());

   expect_check(device.none({0, 0, 0, 0, 0, 0}), 0x02, 0x04, 0x01);
   EXPECT_TRUE(device.none({0, 0, 0, 0, 0, 0}).good());

   Result eio = device.in({0x12, 0, 0, 0, 0xFF, 0}, 256);
   // An errno rule fails the ioctl itself, in contrast to the sense rules, where the call succeeds
   // and reports a check condition.
   EXPECT_EQ(eio.rc, -1);
   EXPECT_EQ(eio.error, EIO);
   EXPECT_TRUE(device.in({0x12, 0, 0, 0, 0xFF, 0}, 256).good());

   for (int i = 0; i < 3; ++i)
      expect_check(device.in(full_toc_cdb(), 2352), 0x06, 0x28, 0x00); // always

   // A reload starts the counts again.
   use({{"VDRIVE_FAULTS", "00:02/04/01x1"}});
   expect_check(device.none({0, 0, 0, 0, 0, 0}), 0x02, 0x04, 0x01);
   EXPECT_TRUE(device.none({0, 0, 0, 0, 0, 0}).good());
}

TEST_F(TransportTest, CannedRepliesReplaceTheDrivesOwn)
{
   // 43/02 limits the first rule to one TOC format, while 46 stands for the opcode alone.
   use({{"VDRIVE_REPLY", "43/02:000D0102010400A000000000010000,46:0000000C00000010"}});
   Device device(1);
   Result toc = device.in(full_toc_cdb(), 2352);
   ASSERT_TRUE(toc.good());
   // The reply is 15 bytes long, in keeping with its own length field of 0x0D + 2.
   EXPECT_EQ(toc.transferred(), 15u);
   EXPECT_EQ(Bytes(toc.data.begin(), toc.data.begin() + 15),
             (Bytes{0x00, 0x0D, 0x01, 0x02, 0x01, 0x04, 0x00, 0xA0, 0, 0, 0, 0, 0x01, 0x00, 0x00}));
   // Canned data obeys the allocation length just as the drive's own answer does.
   Result cut = device.in(full_toc_cdb(6), 2352);
   EXPECT_EQ(cut.transferred(), 6u);
   // Format 0 is not covered by the rule: the drive's own answer.
   Result format0 = device.in({0x43, 0x02, 0x00, 0, 0, 0, 0x01, 0x03, 0x24, 0}, 804);
   EXPECT_EQ(format0.transferred(), 28u);
   Result config = device.in({0x46, 0x02, 0, 0, 0, 0, 0, 0xFF, 0xFA, 0}, 65530);
   // The length field inside this reply says 12, yet 8 bytes arrive: the transfer follows the
   // bytes given in the rule, not what they claim.
   EXPECT_EQ(config.transferred(), 8u);
   EXPECT_EQ(be16(config.data, 6), 0x0010);
}

TEST_F(TransportTest, LogLines)
{
   // The fault puts an errno line in the log; with sleeping turned off, the one-second request
   // below costs no time but is still logged.
   use({{"VDRIVE_LOG", dir_.at("log")}, {"VDRIVE_FAULTS", "12:errno=EBUSYx1"}, {"VDRIVE_NOSLEEP", "1"}});
   {
      Device device(1);
      device.in({0x12, 0, 0, 0, 0xFF, 0}, 256);
      device.in(full_toc_cdb(), 2352);
      // 225 is the lead-out, so this read is the refused one. 225 + 150 = 375 frames is 00:05:00,
      // the 05 00 in the logged command block.
      device.in(read_cd_msf_cdb(225, 226), 2352);
      // Ejects the disc, which is why the TEST UNIT READY after it reports that no medium is
      // present.
      device.none({0x1B, 0, 0, 0, 0x02, 0});
      device.none({0, 0, 0, 0, 0, 0});
      const timespec second{1, 0};
      const timespec part{0, 5000};
      EXPECT_EQ(nanosleep(&second, nullptr), 0);
      EXPECT_EQ(nanosleep(&part, nullptr), 0);
   }
   // Fields are separated by tabs: device, command block in hex, buffer size, outcome. The exact
   // match also requires that opening and closing the device leave no line.
   EXPECT_THAT(log_lines(),
               ::testing::ElementsAre(
                  "sg1\t12000000FF00\t256\terrno EBUSY", "sg1\t43020200000001093000\t2352\tok",
                  "sg1\tB90000000500000501F80000\t2352\tcheck 05/21/00", "sg1\t1B0000000200\t0\tok",
                  "sg1\t000000000000\t0\tcheck 02/3A/02", "sleep\t1.000000000", "sleep\t0.000005000"));
}

TEST_F(TransportTest, SleepsAreRealUnlessTurnedOff)
{
   use({{"VDRIVE_LOG", dir_.at("log")}});
   const timespec request{0, 1000000};
   timespec before{}, after{};
   // The monotonic clock is used because a change of the system time during the sleep would spoil
   // the difference.
   clock_gettime(CLOCK_MONOTONIC, &before);
   EXPECT_EQ(nanosleep(&request, nullptr), 0);
   clock_gettime(CLOCK_MONOTONIC, &after);
   const long long elapsed = (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
   EXPECT_GE(elapsed, 1000000); // a real sleep lasts at least what was asked
   EXPECT_THAT(log_lines(), ::testing::ElementsAre("sleep\t0.001000000"));

   use({{"VDRIVE_NOSLEEP", "1"}});
   // Nanoseconds must stay below 1000000000. The check has to hold even when no sleep takes place,
   // or callers would see success for a request the system rejects.
   const timespec bad{0, 1000000000};
   EXPECT_EQ(nanosleep(&bad, nullptr), -1);
   EXPECT_EQ(errno, EINVAL);
}

// Lists the sg entries of a directory and checks on the way that none appears twice and that each
// is a character device. Other entries are skipped, as /dev holds many.
std::set<std::string> dev_sg_entries(const char *path)
{
   std::set<std::string> names;
   DIR *dir = opendir(path);
   EXPECT_NE(dir, nullptr);
   if (!dir)
      return names;
   while (dirent *e = readdir(dir))
   {
      const std::string name = e->d_name;
      if (name.starts_with("sg"))
      {
         EXPECT_TRUE(names.insert(name).second) << name << " listed twice";
         EXPECT_EQ(e->d_type, DT_CHR);
      }
   }
   // The second pass checks that rewinding also starts the drive entries again; without that the
   // count would be 0, or short.
   rewinddir(dir);
   std::size_t again = 0;
   while (dirent *e = readdir(dir))
      again += std::string_view(e->d_name).starts_with("sg");
   EXPECT_EQ(again, names.size());
   closedir(dir);
   return names;
}

TEST_F(TransportTest, DevListingShowsEveryConfiguredDrive)
{
   // An empty drive and a plain disk are listed like a drive with a disc, and gaps in the numbers
   // stay gaps.
   configure({{"VDRIVE", "1=" + disc_ + ",3=empty,7=disk"}});
   const std::set<std::string> expected{"sg1", "sg3", "sg7"};
   // Both spellings are tried because a listing that compares the path as text could miss one of
   // them.
   EXPECT_EQ(dev_sg_entries("/dev"), expected);
   EXPECT_EQ(dev_sg_entries("/dev/"), expected);
   configure({});
   // With nothing configured the listing must be empty, so sg nodes of the host must not show
   // through either.
   EXPECT_EQ(dev_sg_entries("/dev"), std::set<std::string>{});
}

TEST_F(TransportTest, DescriptorsFromOpenAndTheirEnd)
{
   use({});
   const int fd = open("/dev/sg1", O_RDWR | O_NONBLOCK);
   ASSERT_GE(fd, 0);
   int version = 0;
   EXPECT_EQ(ioctl(fd, SG_GET_VERSION_NUM, &version), 0);
   // 30000 stands for version 3.0 of the sg driver, the lowest that programs using SG_IO with this
   // header accept.
   EXPECT_GE(version, 30000);
   Bytes cdb{0, 0, 0, 0, 0, 0};
   Bytes none;
   std::array<std::uint8_t, 32> sense{};
   sg_io_hdr_t h = header(cdb, none, sense);
   h.dxfer_direction = SG_DXFER_NONE;
   EXPECT_EQ(ioctl(fd, SG_IO, &h), 0);
   EXPECT_EQ(h.status, 0);
   EXPECT_EQ(close(fd), 0);

   // Duplicates and openat reach the same drive.
   const int other = openat(AT_FDCWD, "/dev/sg1", O_RDONLY);
   ASSERT_GE(other, 0);
   const int copy = dup(other);
   // 100 is a number far above those in use, so the copy does not sit next to its source.
   const int moved = dup2(other, 100);
   ASSERT_EQ(moved, 100);
   for (int d : {other, copy, moved})
   {
      SCOPED_TRACE(d);
      // Without this the 0 from the previous call would still be there, and a call that did
      // nothing would pass.
      h.status = 0xFF;
      EXPECT_EQ(ioctl(d, SG_IO, &h), 0);
      EXPECT_EQ(h.status, 0);
   }
   close(copy);
   close(moved);
   close(other);

   // The same descriptor number, now a plain file, is no drive.
   const int file = open(dir_.at("plain").c_str(), O_RDWR | O_CREAT, 0600);
   ASSERT_GE(file, 0);
   EXPECT_EQ(ioctl(file, SG_IO, &h), -1);
   EXPECT_EQ(errno, ENOTTY);
   close(file);

   // Drives that are not configured do not exist.
   EXPECT_EQ(std::fopen("/dev/sg2", "r+b"), nullptr);
   EXPECT_EQ(errno, ENOENT);
}

TEST_F(TransportTest, MalformedSettingsAreReportedAndLeftOut)
{
   // `message` is a part of the expected report, and `present` lists the drives that must exist
   // afterwards. Most rows pair a bad entry with a good one to show that only the bad one is
   // dropped.
   const struct
   {
      const char *name;
      std::map<std::string, std::string> settings;
      const char *message;
      std::vector<int> present;
   } cases[] = {
      {"no equals sign", {{"VDRIVE", "1"}}, "vdrive: VDRIVE: malformed entry '1'", {}},
      {"two-digit drive",
       {{"VDRIVE", "12=empty,2=empty"}},
       "vdrive: VDRIVE: malformed entry '12=empty'",
       {2}},
      {"letter for a drive",
       {{"VDRIVE", "a=empty,3=empty"}},
       "vdrive: VDRIVE: malformed entry 'a=empty'",
       {3}},
      {"nothing after equals", {{"VDRIVE", "4=,5=disk"}}, "vdrive: VDRIVE: malformed entry '4='", {5}},
      {"missing image",
       {{"VDRIVE", "1=/nonexistent/x.cue,2=empty"}},
       "vdrive: VDRIVE: drive 1: cannot read disc image '/nonexistent/x.cue'",
       {2}},
      {"not an image", {{"VDRIVE", "1=/dev/null,2=empty"}}, "cannot read disc image '/dev/null'", {2}},
      {"same drive twice", {{"VDRIVE", "2=empty,2=disk"}}, "names drive 2 a second time", {2}},
      {"fault rule",
       {{"VDRIVE", "1=empty"}, {"VDRIVE_FAULTS", "B9:3/11,00:02/3A/01"}},
       "vdrive: VDRIVE_FAULTS: malformed rule 'B9:3/11'",
       {1}},
      {"errno name",
       {{"VDRIVE", "1=empty"}, {"VDRIVE_FAULTS", "12:errno=EWHAT"}},
       "VDRIVE_FAULTS: malformed rule '12:errno=EWHAT'",
       {1}},
      {"reply hex",
       {{"VDRIVE", "1=empty"}, {"VDRIVE_REPLY", "43:0G"}},
       "vdrive: VDRIVE_REPLY: malformed rule '43:0G'",
       {1}},
      {"inquiry fields",
       {{"VDRIVE", "1=empty"}, {"VDRIVE_INQUIRY", "TOO-LONG-VENDOR|X|1"}},
       "vdrive: VDRIVE_INQUIRY: malformed value",
       {1}},
      {"nosleep",
       {{"VDRIVE", "1=empty"}, {"VDRIVE_NOSLEEP", "yes"}},
       "vdrive: VDRIVE_NOSLEEP: malformed value 'yes'",
       {1}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      ::testing::internal::CaptureStderr();
      configure(c.settings);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(err, HasSubstr(c.message));
      // Exactly one line per problem, so nothing is reported twice and the image library's own
      // messages do not leak through.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      // Goes through every single-digit drive, so a malformed entry cannot turn up as some other
      // drive either.
      for (int n = 0; n < 10; ++n)
      {
         const bool expected = std::find(c.present.begin(), c.present.end(), n) != c.present.end();
         Device device(n);
         EXPECT_EQ(device.is_open(), expected) << "sg" << n;
      }
   }
   // Images that do not read: one line each, whatever the image library says.
   spill(dir_.at("bad.cue"), "garbage\nTRACK FOO\n");
   spill(dir_.at("nofile.cue"), "FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
   // A well-formed header for one channel with no samples, so the mono format has to be noticed
   // from the header. The literal is split before `data` because the d and a would otherwise be
   // read as more digits of the hex escape, and the length of 44 keeps the zero bytes.
   spill(dir_.at("mono.wav"), std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                                          "\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00"
                                          "data"
                                          "\x00\x00\x00\x00",
                                          44));
   spill(dir_.at("mono.cue"), "FILE \"mono.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
   for (const char *image : {"bad.cue", "nofile.cue", "mono.cue"})
   {
      SCOPED_TRACE(image);
      ::testing::internal::CaptureStderr();
      configure({{"VDRIVE", "1=" + dir_.at(image) + ",2=empty"}});
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(err, HasSubstr("vdrive: VDRIVE: drive 1: cannot read disc image '" + dir_.at(image) + "'"));
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_FALSE(Device(1).is_open());
      EXPECT_TRUE(Device(2).is_open());
   }

   // The good rule of a partly malformed setting still applies.
   ::testing::internal::CaptureStderr();
   // `zz` is dropped with a message, which the capture keeps out of the test output; the rule
   // after the comma must still fire.
   configure({{"VDRIVE", "1=" + disc_}, {"VDRIVE_FAULTS", "zz,00:02/04/01"}});
   ::testing::internal::GetCapturedStderr();
   expect_check(Device(1).none({0, 0, 0, 0, 0, 0}), 0x02, 0x04, 0x01);
}

TEST_F(TransportTest, RandomCommandBlocksNeverWriteOutsideTheBuffers)
{
   const std::string data_disc =
      make_disc(dir_.path(), "mixed", {"data:2", "audio:2:ramp", "data:1:mode2"}, {"--pregap", "2=1"});
   // A rip with a hidden track, codes and CD-TEXT, one line longer than many packs.
   make_disc(dir_.path(), "rip", {"audio:1", "audio:1"}, {"--pregap", "1=1"});
   // A CD-TEXT pack carries 12 characters of text, so 700 of them spread over 59 packs.
   const std::string long_line(700, 'x');
   // Track numbers start at 7, and a second of audio lies before the first INDEX 01, which
   // exercises code that assumes track 1 or a start at 0.
   spill(dir_.at("rip2.cue"), "CATALOG 0724384260927\nTITLE \"" + long_line +
                                 "\"\nFILE \"RIP.BIN\" BINARY\n  TRACK 07 AUDIO\n    ISRC GBAYE6800011\n"
                                 "    PERFORMER \"P\"\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
                                 "  TRACK 08 AUDIO\n    INDEX 01 00:02:00\n");
   configure({{"VDRIVE", "1=" + disc_ + ",2=empty,3=disk,4=" + data_disc + ",5=" + dir_.at("rip2.cue")},
              {"VDRIVE_NOSLEEP", "1"}});
   // The seeds are fixed, so a failing round number leads to the same commands on the next run.
   // The interface has a generator of its own, so that choice does not shift the sequence of
   // commands.
   std::mt19937 random(20261220);
   std::mt19937 interface_random(11);
   constexpr std::size_t kGuard = 64;
   // Tells whether every byte from `from` up to, but not including, `to` still has the fill value.
   const auto intact = [](const Bytes &b, std::size_t from, std::size_t to, std::uint8_t v) {
      return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                         b.begin() + static_cast<std::ptrdiff_t>(to), [v](std::uint8_t x) { return x == v; });
   };
   const std::uint8_t opcodes[] = {0x00, 0x01, 0x03, 0x12, 0x15, 0x1A, 0x1B, 0x1E, 0x23, 0x25, 0x28,
                                   0x2B, 0x35, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x4A, 0x4B, 0x4E,
                                   0x51, 0x52, 0x55, 0x5A, 0xA5, 0xA8, 0xB9, 0xBB, 0xBD, 0xBE};
   // Handles kept open across the rounds hear of the medium changes the
   // fresh ones make.
   std::vector<std::unique_ptr<Device>> kept;
   for (int n = 1; n <= 5; ++n)
      kept.push_back(std::make_unique<Device>(n));
   for (int round = 0; round < 8000; ++round)
   {
      const int number = 1 + static_cast<int>(random() % 5);
      Device fresh(number);
      // Half of the rounds use a handle that has lived through all earlier ones, the other half
      // one just opened.
      Device &device = random() % 2 ? *kept[static_cast<std::size_t>(number - 1)] : fresh;
      ASSERT_TRUE(device.is_open());
      Bytes cdb(16);
      for (auto &b : cdb)
         b = static_cast<std::uint8_t>(random());
      // Three rounds in four take an opcode from the list; random ones would mostly end at the
      // unsupported-command check.
      if (random() % 4 != 0)
         cdb[0] = opcodes[random() % std::size(opcodes)];
      if (random() % 2)
      {
         // Mostly zero blocks reach deeper into each command.
         std::fill(cdb.begin() + 1, cdb.end(), 0);
         // The position may also be 0, in which case the opcode itself is replaced.
         cdb[random() % 16] = static_cast<std::uint8_t>(random());
      }
      // The usual lengths, or any from 6 to 16, independent of what the opcode calls for. The
      // block always has 16 bytes behind it.
      const unsigned char cmd_len = static_cast<unsigned char>(
         std::array<unsigned, 5>{6, 10, 12, 16, static_cast<unsigned>(6 + random() % 11)}[random() % 5]);
      // Small sizes, one sector and anything up to 69999. All six values are computed in each
      // round, so the number of random draws stays the same whichever is picked.
      const std::size_t length =
         std::array<std::size_t, 6>{0, 1, 18, 252, 2352, random() % 70000}[random() % 6];
      const unsigned char mx_sb_len = static_cast<unsigned char>(random() % 40);
      const int direction =
         std::array{SG_DXFER_NONE, SG_DXFER_TO_DEV, SG_DXFER_FROM_DEV, SG_DXFER_TO_FROM_DEV}[random() % 4];

      // The usable part sits between two guards of 64 bytes. The sense buffer gets a different
      // fill, so bytes of one copied into the other stand out.
      Bytes data(length + 2 * kGuard, 0xA5);
      Bytes sense(mx_sb_len + 2 * kGuard, 0x5A);
      sg_io_hdr_t h{};
      h.interface_id = 'S';
      h.dxfer_direction = direction;
      h.cmd_len = cmd_len;
      h.mx_sb_len = mx_sb_len;
      h.dxfer_len = static_cast<unsigned>(length);
      h.dxferp = data.data() + kGuard;
      h.cmdp = cdb.data();
      h.sbp = sense.data() + kGuard;
      // SG_IO, or the same request written and its reply read back.
      int rc = -1;
      const int path = static_cast<int>(interface_random() % 3);
      if (path == 0)
         rc = ioctl(device.fd(), SG_IO, &h);
      else if (path == 1)
      {
         // A refused write leaves rc at -1 and nothing to read. Once a write is accepted, the
         // reply must be there at once and complete.
         if (write(device.fd(), &h, sizeof h) == static_cast<ssize_t>(sizeof h))
         {
            sg_io_hdr_t reply{};
            rc = read(device.fd(), &reply, sizeof reply) == static_cast<ssize_t>(sizeof reply) ? 0 : -1;
            ASSERT_EQ(rc, 0) << round;
            // The reply takes the place of the request, so the checks after the branch see the
            // completed fields on either path.
            h = reply;
         }
      }
      else
      {
         // The older interface, with a reply length that may exceed the
         // read buffer: the header and data end at the end of `data`.
         Bytes request(sizeof(sg_header));
         sg_header old{};
         // Up to 79999, chosen without regard to the buffer: the drive must go by the size given
         // to read, not by this field.
         old.reply_len = static_cast<int>(interface_random() % 80000);
         std::memcpy(request.data(), &old, sizeof old);
         request.insert(request.end(), cdb.begin(), cdb.begin() + cmd_len);
         // Half of the requests carry 24 extra bytes, which stand for data sent to the device.
         request.insert(request.end(), interface_random() % 2 ? 0 : 24, 0);
         if (write(device.fd(), request.data(), request.size()) == static_cast<ssize_t>(request.size()))
         {
            // Never more than `length`, because the guard starts right behind it.
            const std::size_t room = std::min(length, interface_random() % 90000);
            const ssize_t n = read(device.fd(), data.data() + kGuard, room);
            ASSERT_TRUE(n >= -1 && n <= static_cast<ssize_t>(room)) << round;
         }
         ASSERT_TRUE(intact(data, 0, kGuard, 0xA5) && intact(data, kGuard + length, data.size(), 0xA5))
            << round;
         int waiting = -1;
         // A read must consume its reply even if it was short or failed. One left in the queue
         // would be handed to a later round on a kept handle.
         ASSERT_EQ(ioctl(device.fd(), SG_GET_NUM_WAITING, &waiting), 0);
         ASSERT_EQ(waiting, 0) << round;
         // The checks below concern sg_io_hdr_t, which this path does not use.
         continue;
      }
      ASSERT_TRUE(rc == 0 || rc == -1);
      ASSERT_TRUE(intact(data, 0, kGuard, 0xA5) && intact(data, kGuard + length, data.size(), 0xA5)) << round;
      ASSERT_TRUE(intact(sense, 0, kGuard, 0x5A) && intact(sense, kGuard + mx_sb_len, sense.size(), 0x5A))
         << round;
      // The completion fields mean something only if the call succeeded. A residue outside 0 to
      // `length` would make callers compute a wrong transfer size.
      if (rc == 0)
      {
         ASSERT_GE(h.resid, 0);
         ASSERT_LE(static_cast<std::size_t>(h.resid), length);
         ASSERT_LE(h.sb_len_wr, mx_sb_len);
      }
   }
}

} // namespace
} // namespace vdrive_test
