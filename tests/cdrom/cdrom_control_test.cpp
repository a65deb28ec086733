/*
 * Runs the drive control calls against an emulated drive and compares the command bytes in its log
 * with what each call should send. A test attaches a disc, often with injected faults or canned
 * replies, opens drive 1, makes the call and then reads the log. Results are checked alongside,
 * since a call can succeed although one of its commands failed. Attaching again within a test
 * gives the next case its own setup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"

namespace {

using namespace cdrom_test;

// Gives each test a two-second silent audio disc; the tests attach it themselves because the drive
// settings differ.
class CdromControl : public VdriveTest
{
protected:
   void SetUp() override
   {
      VdriveTest::SetUp();
      cue_ = make_disc("disc", {"audio:2:silence"});
   }

   std::string cue_;
};

TEST_F(CdromControl, EachOperationSendsItsCommand)
{
   struct Case
   {
      const char *name;
      int (*run)(kovra_vfs_file *);
      std::vector<std::string> cdbs;
   };
   // Byte 4 carries the action: in 1B, 00 stops, 02 ejects and 03 loads; in 1E, 02 and 00 lift the
   // persistent and the plain lock. Opening the tray is therefore unlock, stop and eject, in that
   // order.
   const Case cases[] = {
      {"stop", cdrom_stop, {"1B0000000000"}},
      {"unlock", cdrom_unlock, {"1E0000000200", "1E0000000000"}},
      {"open tray", cdrom_open_tray, {"1E0000000200", "1E0000000000", "1B0000000000", "1B0000000200"}},
      {"close tray", cdrom_close_tray, {"1B0000000300"}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach("1=" + cue_);
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      EXPECT_EQ(c.run(drive.get()), 0);
      const DriveLog sent = log();
      EXPECT_EQ(sent.cdbs(), c.cdbs);
      // None of these commands moves any data.
      for (const DriveCommand &cmd : sent.commands)
         EXPECT_EQ(cmd.length, 0u);
   }
}

TEST_F(CdromControl, UnlockStopsAtTheFirstFailure)
{
   // The fault has no count, so every 1E command fails.
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "1E:05/24/00"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_unlock(drive.get()), 1);
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"1E0000000200"}));

   // Drops the unlock command above, so the next check sees only what opening the tray sends.
   clear_log();
   /* The eject goes out anyway, and only its result counts. */
   EXPECT_EQ(cdrom_open_tray(drive.get()), 0);
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"1E0000000200", "1B0000000000", "1B0000000200"}));
}

// Stop and eject share opcode 1B, so both fail here. All four commands still go out, and none is
// repeated for this sense.
TEST_F(CdromControl, OpenTrayGivesTheEjectResult)
{
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "1B:05/24/00"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_open_tray(drive.get()), 1);
   EXPECT_EQ(log().commands.size(), 4u);
}

// Sense 02/04/01 means the drive is becoming ready, which is worth waiting for: the first try and
// ten retries make 11 commands, with a one-second sleep before each retry.
TEST_F(CdromControl, NotReadyStopIsRetriedTenTimes)
{
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "1B:02/04/01"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_stop(drive.get()), 1);
   const DriveLog sent = log();
   EXPECT_EQ(sent.commands.size(), 11u);
   EXPECT_EQ(sent.sleeps, std::vector<std::string>(10, "1.000000000"));
}

TEST_F(CdromControl, MediaInsertedAsksOnce)
{
   struct Case
   {
      const char *name;
      std::string drive;
      bool inserted;
      const char *printed;
   };
   const Case cases[] = {
      {"disc", cue_, true, ""},
      {"empty drive", "empty", false, "[CDROM] Description: MEDIUM NOT PRESENT"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach("1=" + c.drive);
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      StdoutCapture out;
      EXPECT_EQ(cdrom_is_media_inserted(drive.get()), c.inserted);
      EXPECT_NE(out.text().find(c.printed), std::string::npos);
      // A single TEST UNIT READY must be enough, with no retry for the empty drive.
      EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"000000000000"}));
   }
}

// RCD disables the read cache, so turning the cache on clears the bit. The call first asks which
// bits can change (page byte 48), then reads the current page (08) and sends it back with 55.
// Unlike the tray calls, it returns 1 for success.
TEST_F(CdromControl, ReadCacheFlipsRcdOnTheCurrentPage)
{
   struct Case
   {
      const char *name;
      bool enabled;
      uint8_t rcd;
   };
   const Case cases[] = {{"cache on", true, 0}, {"cache off", false, 1}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach("1=" + cue_);
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      EXPECT_EQ(cdrom_set_read_cache(drive.get(), c.enabled), 1);
      const DriveLog sent = log();
      EXPECT_EQ(sent.cdbs(), (std::vector<std::string>{"5A004800000000001400", "5A000800000000001400",
                                                       "55100000000000001400"}));
      ASSERT_EQ(sent.commands.size(), 3u);
      // Eight bytes of mode header and the twelve-byte caching page.
      EXPECT_EQ(sent.commands[2].length, 20u);

      /* The drive keeps what was selected. */
      std::vector<uint8_t> page(20);
      unsigned char sense[10] = {0x5A, 0, 0x08, 0, 0, 0, 0, 0, 20, 0};
      ASSERT_EQ(
         cdrom_send_command(drive.get(), CDROM_DIR_IN, page.data(), page.size(), sense, sizeof(sense), 0), 0);
      // Byte 10 is byte 2 of the page behind the eight-byte header; RCD is its lowest bit.
      EXPECT_EQ(page[10] & 1, c.rcd);
   }
}

TEST_F(CdromControl, ReadCacheSelectsThePageWithoutTheModeHeader)
{
   attach("1=" + cue_);
   // Filled with the drive's real page first, so that the canned reply differs from it only in the
   // header.
   std::vector<uint8_t> page(20);
   {
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      unsigned char sense[10] = {0x5A, 0, 0x08, 0, 0, 0, 0, 0, 20, 0};
      ASSERT_EQ(
         cdrom_send_command(drive.get(), CDROM_DIR_IN, page.data(), page.size(), sense, sizeof(sense), 0), 0);
   }
   /* The same page behind a header that claims 8 bytes of block
    * descriptors: sent back unchanged, the drive would look for the page
    * in the wrong place and refuse the list. */
   std::vector<uint8_t> with_header = page;
   // The length becomes 26: the 18 bytes that follow the length field, and 8 more for the claimed
   // descriptors.
   with_header[0] = 0x00;
   with_header[1] = 0x1A;
   with_header[7] = 0x08;
   // The rule matches byte 2 exactly, so the question for changeable bits (48) still reaches the
   // drive.
   attach("1=" + cue_, {{"VDRIVE_REPLY", "5A/08:" + hex(with_header)}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   StdoutCapture quiet;
   // Asks for the opposite of the current setting: with RCD set, the cache is turned on.
   EXPECT_EQ(cdrom_set_read_cache(drive.get(), (page[10] & 1) != 0), 1) << quiet.text();
}

TEST_F(CdromControl, ReadCacheNeedsAChangeableRcd)
{
   std::vector<uint8_t> mask(20, 0);
   // The mode data length leaves out its own two bytes, so 20 bytes give 18.
   mask[1] = 18;
   mask[8] = 0x08;
   mask[9] = 0x0A;
   mask[10] = 0xFE; /* everything changeable but RCD */
   attach("1=" + cue_, {{"VDRIVE_REPLY", "5A/48:" + hex(mask)}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   EXPECT_EQ(cdrom_set_read_cache(drive.get(), true), 0);
   // Without a changeable RCD the call gives up after the first question and selects nothing.
   EXPECT_EQ(log().commands.size(), 1u);

   // Attaching again drops the canned mask. Now all three commands are sent and the refused select
   // alone makes the call fail.
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "55:05/26/00"}});
   Handle again = open_device(1);
   ASSERT_TRUE(again);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_set_read_cache(again.get(), false), 0);
   EXPECT_EQ(log().commands.size(), 3u);
}

TEST_F(CdromControl, AtipNeedsMoreThanAHeader)
{
   struct Case
   {
      const char *name;
      const char *reply; /* null: the drive's own answer */
      const char *fault;
      bool expected;
   };
   // The length field does not count itself, so a bare four-byte header says 2. Five is the first
   // length that counts as ATIP, and 0x100 has a zero low byte, so it passes only if both bytes
   // are read.
   const Case cases[] = {
      {"length 2", "0002", nullptr, false},
      {"length 4", "00040000", nullptr, false},
      {"length 5", "00050000AA", nullptr, true},
      {"length 0x100", "0100", nullptr, true},
      {"command fails", nullptr, "43:05/24/00", false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::map<std::string, std::string> more;
      if (c.reply)
         more["VDRIVE_REPLY"] = std::string("43/04:") + c.reply;
      if (c.fault)
         more["VDRIVE_FAULTS"] = c.fault;
      attach("1=" + cue_, more);
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      StdoutCapture quiet;
      EXPECT_EQ(cdrom_has_atip(drive.get()), c.expected);
      const DriveLog sent = log();
      ASSERT_EQ(sent.commands.size(), 1u);
      EXPECT_EQ(sent.commands[0].cdb, "43020400000000093000");
      EXPECT_EQ(sent.commands[0].length, 32u);
   }
}

// Uses the drive's own answers for two real images, where the test above feeds in made-up lengths.
TEST_F(CdromControl, AtipTellsRecordableDiscs)
{
   const std::string cdr = make_disc("cdr", {"audio:2:silence"}, {"--recordable"});
   struct Case
   {
      const char *name;
      std::string image;
      bool atip;
   };
   const Case cases[] = {{"pressed", cue_, false}, {"recordable", cdr, true}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach("1=" + c.image);
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      StdoutCapture quiet;
      EXPECT_EQ(cdrom_has_atip(drive.get()), c.atip);
   }
}

} // namespace
