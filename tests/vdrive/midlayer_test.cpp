// The ioctls a real /dev/sgN takes beyond the sg driver's own, which the
// driver hands to the SCSI midlayer (scsi_ioctl): CDROM_SEND_PACKET,
// CDROMEJECT and CDROMCLOSETRAY, SCSI_IOCTL_SEND_COMMAND, the old
// SCSI_IOCTL_* commands, and SG_SCSI_RESET (with sg_reset), each answered
// as drivers/scsi/scsi_ioctl.c and scsi_error.c answer for a drive behind
// libata. A C probe in a process of its own sends them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "mkdisc.h"
#include "temp_dir.h"
#include "vdrive_preload.h"

#include <string>

#include <unistd.h>

namespace {

using ::testing::HasSubstr;

class MidlayerTest : public ::testing::Test
{
protected:
   void SetUp() override { disc_ = discara_test::make_disc(dir_.path(), "disc", {"audio:2", "audio:2"}); }
   // The probe's lines for `operations` on /dev/sg`number` opened `mode`.
   std::string probe(const std::string &drives, int number, const std::string &mode,
                     const std::string &operations) const
   {
      const discara_test::ProgramResult r =
         discara_test::run_with_drive(discara_test::program_path("vdrive_midlayer_probe") + " /dev/sg" +
                                         std::to_string(number) + " " + mode + " " + operations,
                                      drives, dir_.path().string());
      EXPECT_EQ(r.status, 0) << r.out;
      return r.out;
   }
   discara_test::TempDir dir_{"vdrive-midlayer"};
   std::string disc_;
};

TEST_F(MidlayerTest, AnsweredAsTheMidlayerAnswers)
{
   struct Case
   {
      const char *what;
      const char *mode;
      const char *operations;
      const char *lines;
   };
   // clang-format off
   const Case cases[] = {
      // START STOP UNIT for the tray and the spindle; the result of a
      // command that ends in CHECK CONDITION is its status byte.
      {"tray", "rw", "eject sgio-tur close sgio-tur stop start",
       "eject rc=0\nsgio-tur rc=0 sense=02/3A/02\nclose rc=0\nsgio-tur rc=0\nstop rc=0\nstart rc=0\n"},
      {"lock", "rw", "lock eject unlock eject close",
       "lock rc=0\neject rc=2\nunlock rc=0\neject rc=0\nclose rc=0\n"},
      // A UNIT ATTENTION is no error to the midlayer's own commands: the
      // eject that meets it returns 0 and leaves the tray shut.
      {"eject meets a medium change", "rw", "2:sgio-tur eject close 2:eject 2:sgio-tur",
       "2:sgio-tur rc=0\neject rc=0\nclose rc=0\n2:eject rc=0\n2:sgio-tur rc=0\n"},
      // TEST UNIT READY retries until the attention is eaten.
      {"test unit ready", "rw", "2:sgio-tur eject close 2:tur 2:sgio-tur eject tur close",
       "2:sgio-tur rc=0\neject rc=0\nclose rc=0\n2:tur rc=0\n2:sgio-tur rc=0\neject rc=0\ntur rc=2\nclose rc=0\n"},
      // The packet and the old command hand the attention up, once.
      {"packet", "rw", "packet-toc 2:sgio-tur eject close 2:packet-tur 2:packet-tur",
       "packet-toc rc=0 stat=0 buflen=776 tracks=1-2\n2:sgio-tur rc=0\neject rc=0\nclose rc=0\n"
       "2:packet-tur errno=EIO sense=06/28/00\n2:packet-tur rc=0 stat=0 buflen=0\n"},
      {"send command", "rw", "send-inquiry 2:sgio-tur eject close 2:send-tur 2:send-tur",
       "send-inquiry rc=0 type=05 vendor=VIRTUAL \n2:sgio-tur rc=0\neject rc=0\nclose rc=0\n"
       "2:send-tur rc=2 sense=06/28/00\n2:send-tur rc=0\n"},
      {"no medium", "rw", "eject packet-toc send-tur close",
       "eject rc=0\npacket-toc errno=EIO sense=02/3A/02\nsend-tur rc=2 sense=02/3A/02\nclose rc=0\n"},
      {"bad requests", "rw", "packet-bad-dir packet-none-len packet-big send-big tochdr",
       "packet-bad-dir errno=EINVAL\npacket-none-len errno=EINVAL\npacket-big errno=EIO\nsend-big errno=EINVAL\n"
       "tochdr errno=ENOTTY\n"},
      // libata's hosts have no reset handler: only the "nothing" reset
      // succeeds, and no command hears of a reset.
      {"resets", "rw", "reset-nothing reset-device reset-target reset-bus reset-host reset-device-noesc reset-bogus sgio-tur",
       "reset-nothing rc=0\nreset-device errno=EIO\nreset-target errno=EIO\nreset-bus errno=EIO\nreset-host errno=EIO\n"
       "reset-device-noesc errno=EIO\nreset-bogus errno=EIO\nsgio-tur rc=0\n"},
      // Read-only: the driver passes on only the old command and the reset.
      {"read-only", "ro", "eject close tur lock packet-tur send-inquiry reset-nothing tochdr",
       "eject errno=EPERM\nclose errno=EPERM\ntur errno=EPERM\nlock errno=EPERM\npacket-tur errno=EPERM\n"
       "send-inquiry rc=0 type=05 vendor=VIRTUAL \nreset-nothing rc=0\ntochdr errno=EPERM\n"},
   };
   // clang-format on
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(probe("0=" + disc_, 0, c.mode, c.operations), c.lines);
   }
}

TEST_F(MidlayerTest, ADeviceThatRefusesTheLockIsNotAskedAgain)
{
   // The disk refuses START STOP UNIT and PREVENT ALLOW MEDIUM REMOVAL
   // (05/20/00); after one refusal the midlayer takes it for one without a
   // lock and answers DOORLOCK itself.
   EXPECT_EQ(probe("2=disk", 2, "rw", "eject lock lock unlock send-inquiry"),
             "eject rc=2\nlock rc=2\nlock rc=0\nunlock rc=0\nsend-inquiry rc=0 type=00 vendor=VIRTUAL \n");
}

TEST_F(MidlayerTest, SgReset)
{
   if (::geteuid() != 0)
      GTEST_SKIP() << "SG_SCSI_RESET takes CAP_SYS_ADMIN and CAP_SYS_RAWIO, and setpriv root";
   struct Case
   {
      const char *command;
      int status;
      const char *says;
   };
   const Case cases[] = {
      {"sg_reset", 0, ""},
      {"sg_reset -d", 1, "reset (for value=0x1) may not be available"}, // EIO
      {"sg_reset -N -b", 1, "reset (for value=0x102) may not be available"},
      {"sg_reset -H", 1, "reset (for value=0x3) may not be available"},
      {"setpriv --bounding-set=-sys_admin sg_reset", 1, "reset requires CAP_SYS_ADMIN"}, // EACCES
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.command);
      const discara_test::ProgramResult r = discara_test::run_with_drive(std::string(c.command) + " /dev/sg0",
                                                                         "0=" + disc_, dir_.path().string());
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_THAT(r.out, HasSubstr(c.says));
   }
}

} // namespace
