/*
 * Checks the conversion between frame numbers and minute, second, frame addresses, aligned memory,
 * the printed sense block and the sending of commands to a drive. The transport cases share one
 * generated disc; they compare the data from cdrom_send_command with the bytes of its bin file,
 * and the command blocks, transfer lengths and pauses with the drive's log. A READ CD MSF call
 * goes out one frame at a time and leaves its last frame cached in the handle, so the order of
 * calls on one handle matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"
#include "memalign.h"
#include "vfs_implementation.h"

namespace {

using namespace cdrom_test;

struct Msf
{
   uint8_t min, sec, frame;
   bool operator==(const Msf &) const = default;
};

TEST(CdromAddress, ConvertsWithoutOffset)
{
   struct Case
   {
      uint32_t lba;
      Msf msf;
   };
   // A minute has 4500 frames and a second 75, so 18770 is 4 * 4500 + 10 * 75 + 20. No two-second
   // offset is applied: 0 is 00:00:00 and 150 is 00:02:00. Each row is checked in both directions.
   const Case cases[] = {
      {0, {0, 0, 0}},    {150, {0, 2, 0}},     {4499, {0, 59, 74}},
      {4500, {1, 0, 0}}, {18770, {4, 10, 20}}, {449999, {99, 59, 74}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE("lba " + std::to_string(c.lba));
      Msf got{};
      cdrom_lba_to_msf(c.lba, &got.min, &got.sec, &got.frame);
      EXPECT_EQ(got, c.msf);
      EXPECT_EQ(cdrom_msf_to_lba(c.msf.min, c.msf.sec, c.msf.frame), c.lba);
   }
}

TEST(CdromAddress, NullOutputWritesNothing)
{
   for (int missing = 0; missing < 3; ++missing)
   {
      SCOPED_TRACE("missing output " + std::to_string(missing));
      // 4500 converts to 1, 0, 0, which differs from 7 in each part, so even a single output
      // written before the null check would show.
      Msf got = {7, 7, 7};
      cdrom_lba_to_msf(4500, missing == 0 ? nullptr : &got.min, missing == 1 ? nullptr : &got.sec,
                       missing == 2 ? nullptr : &got.frame);
      EXPECT_EQ(got, (Msf{7, 7, 7}));
   }
}

TEST(CdromAddress, IncrementMsfCarries)
{
   struct Case
   {
      Msf from, to;
   };
   // Frame 74 and second 59 are the last values before a carry. The minute has no such limit and
   // wraps with its uint8_t, from 255 to 0.
   const Case cases[] = {
      {{0, 0, 73}, {0, 0, 74}}, {{0, 0, 74}, {0, 1, 0}},  {{0, 58, 74}, {0, 59, 0}},
      {{0, 59, 74}, {1, 0, 0}}, {{2, 59, 74}, {3, 0, 0}}, {{255, 59, 74}, {0, 0, 0}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::to_string(c.from.min) + ":" + std::to_string(c.from.sec) + ":" +
                   std::to_string(c.from.frame));
      Msf m = c.from;
      increment_msf(&m.min, &m.sec, &m.frame);
      EXPECT_EQ(m, c.to);
   }
   // A missing output stops the step as a whole; frame 74 would otherwise have become 0.
   Msf m = {0, 0, 74};
   increment_msf(&m.min, nullptr, &m.frame);
   EXPECT_EQ(m, (Msf{0, 0, 74}));
}

TEST(Memalign, AlignsAndKeepsTheWholeBlock)
{
   // 3 is not a power of two, so an address rounded with a bit mask could miss its multiple. Size
   // 0 must still give a pointer that can be freed.
   for (size_t boundary : {1u, 2u, 3u, 8u, 32u, 4096u})
   {
      for (size_t size : {0u, 1u, 2352u, 65530u})
      {
         SCOPED_TRACE("boundary " + std::to_string(boundary) + " size " + std::to_string(size));
         auto *p = static_cast<unsigned char *>(memalign_alloc(boundary, size));
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % boundary, 0u);
         std::memset(p, 0xA5, size); /* the sanitizer checks the bounds */
         memalign_free(p);
      }
   }
   void *aligned = memalign_alloc_aligned(100);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 32, 0u);
   memalign_free(aligned);
   memalign_free(nullptr);
   EXPECT_EQ(memalign_alloc(0, 16), nullptr);
   // Adding the boundary to this size would wrap around to 3995 bytes on a 64-bit size_t, so the
   // request has to be refused instead of yielding a short block.
   EXPECT_EQ(memalign_alloc(4096, SIZE_MAX - 100), nullptr);
}

TEST(CdromSense, PrintsTheSixLineBlock)
{
   // The key is the low half of byte 2, the ASC is byte 12 and the ASCQ byte 13. The hex line ends
   // with a blank before the line break.
   const unsigned char sense[16] = {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0x01, 0, 0};
   StdoutCapture out;
   cdrom_print_sense_data(sense);
   EXPECT_EQ(out.text(), "[CDROM] Sense Data: 70 00 02 00 00 00 00 0A 00 00 00 00 3A 01 00 00 \n"
                         "[CDROM] CURRENT ERROR:\n"
                         "[CDROM] Sense Key: 02 (NOT READY)\n"
                         "[CDROM] ASC: 3A\n"
                         "[CDROM] ASCQ: 01\n"
                         "[CDROM] Description: MEDIUM NOT PRESENT - TRAY CLOSED\n");
}

TEST(CdromSense, NamesEveryKeyAndKnownDescriptions)
{
   struct Case
   {
      uint8_t code, key, asc, ascq;
      const char *name;
      const char *error_line;  /* null: none */
      const char *description; /* null: none */
   };
   // The description depends on the key as well as on ASC and ASCQ: 11/05 is named under keys 2
   // and 3 but not 4, and 3A/01 is not named under key 5. Code 70 gives the current line, 71 the
   // deferred one and 72 neither.
   const Case cases[] = {
      {0x70, 0x0, 0, 0, "NO SENSE", "CURRENT ERROR:", nullptr},
      {0x71, 0x1, 0, 0, "RECOVERED ERROR", "DEFERRED ERROR:", nullptr},
      {0x72, 0x2, 0x04, 0x01, "NOT READY", nullptr, "LOGICAL UNIT IS IN PROCESS OF BECOMING READY"},
      {0x70, 0x2, 0x3A, 0x00, "NOT READY", "CURRENT ERROR:", "MEDIUM NOT PRESENT"},
      {0x70, 0x2, 0x3A, 0x02, "NOT READY", "CURRENT ERROR:", "MEDIUM NOT PRESENT - TRAY OPEN"},
      {0x70, 0x2, 0x3A, 0x03, "NOT READY", "CURRENT ERROR:", "MEDIUM NOT PRESENT - LOADABLE"},
      {0x70, 0x2, 0x11, 0x05, "NOT READY", "CURRENT ERROR:", "L-EC UNCORRECTABLE ERROR"},
      {0x70, 0x3, 0x11, 0x05, "MEDIUM ERROR", "CURRENT ERROR:", "L-EC UNCORRECTABLE ERROR"},
      {0x70, 0x4, 0x11, 0x05, "HARDWARE ERROR", "CURRENT ERROR:", nullptr},
      {0x70, 0x5, 0x20, 0x00, "ILLEGAL REQUEST", "CURRENT ERROR:", "INVALID COMMAND OPERATION CODE"},
      {0x70, 0x5, 0x24, 0x00, "ILLEGAL REQUEST", "CURRENT ERROR:", "INVALID FIELD IN CDB"},
      {0x70, 0x5, 0x26, 0x00, "ILLEGAL REQUEST", "CURRENT ERROR:", "INVALID FIELD IN PARAMETER LIST"},
      {0x70, 0x5, 0x3A, 0x01, "ILLEGAL REQUEST", "CURRENT ERROR:", nullptr},
      {0x70, 0x6, 0x28, 0x00, "UNIT ATTENTION",
       "CURRENT ERROR:", "NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED"},
      {0x70, 0x7, 0, 0, "DATA PROTECT", "CURRENT ERROR:", nullptr},
      {0x70, 0x8, 0, 0, "BLANK CHECK", "CURRENT ERROR:", nullptr},
      {0x70, 0x9, 0, 0, "VENDOR SPECIFIC", "CURRENT ERROR:", nullptr},
      {0x70, 0xA, 0, 0, "COPY ABORTED", "CURRENT ERROR:", nullptr},
      {0x70, 0xB, 0, 0, "ABORTED COMMAND", "CURRENT ERROR:", nullptr},
      {0x70, 0xC, 0, 0, "EQUAL", "CURRENT ERROR:", nullptr},
      {0x70, 0xD, 0, 0, "VOLUME OVERFLOW", "CURRENT ERROR:", nullptr},
      {0x70, 0xE, 0, 0, "MISCOMPARE", "CURRENT ERROR:", nullptr},
      {0x70, 0xF, 0, 0, "RESERVED", "CURRENT ERROR:", nullptr},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      /* The high nibble of byte 2 holds flags, not part of the key. */
      const unsigned char sense[16] = {
         c.code, 0, static_cast<unsigned char>(0xE0 | c.key), 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, c.asc, c.ascq,
         0,      0};
      StdoutCapture out;
      cdrom_print_sense_data(sense);
      const std::string text = out.text();

      char key_line[64];
      std::snprintf(key_line, sizeof(key_line), "[CDROM] Sense Key: %02X (%s)\n", c.key, c.name);
      // hex has to put the blank after the last byte too, since the printed line ends with one.
      std::string expected = "[CDROM] Sense Data: " + hex(sense, " ") + "\n";
      if (c.error_line)
         expected += std::string("[CDROM] ") + c.error_line + "\n";
      expected += key_line;
      char asc_lines[64];
      std::snprintf(asc_lines, sizeof(asc_lines), "[CDROM] ASC: %02X\n[CDROM] ASCQ: %02X\n", c.asc, c.ascq);
      expected += asc_lines;
      if (c.description)
         expected += std::string("[CDROM] Description: ") + c.description + "\n";
      EXPECT_EQ(text, expected);
   }
}

class CdromTransport : public VdriveTest
{
protected:
   /* One disc for the whole suite, a minute long so that reads can cross
    * into the second minute: frame L of the bin is disc address L + 150. */
   static void SetUpTestSuite()
   {
      disc_dir_ = std::make_unique<discara_test::TempDir>("cdrom_test");
      // 62 seconds are 4650 frames, at addresses 150 to 4799, so address 4500, the start of minute
      // 1, lies on the disc. The bin can only be read once this call has written it.
      cue_ = discara_test::make_disc(disc_dir_->path(), "disc", {"audio:62:ramp"});
      bin_ = slurp_bytes(disc_dir_->at("disc.bin"));
   }

   static void TearDownTestSuite() { disc_dir_.reset(); }

   /* The raw bytes a read of the frames from disc address lba on gives. */
   [[nodiscard]] static std::vector<uint8_t> disc_bytes(uint32_t lba, size_t skip, size_t len)
   {
      // For address 1000 and skip 588 the offset is 850 * 2352 + 588 = 1999788. lba must be at
      // least 150, or the unsigned subtraction wraps.
      const size_t at = (lba - 150) * size_t{CDROM_FRAME_SIZE} + skip;
      return std::vector<uint8_t>(bin_.begin() + static_cast<long>(at),
                                  bin_.begin() + static_cast<long>(at + len));
   }

   /* A READ CD MSF block as the raw read builds it, with a stray end
    * address the transport must replace. */
   static std::vector<unsigned char> read_cd_msf(uint32_t lba)
   {
      // Bytes 3 to 5 hold the start address and bytes 6 to 8 the end. The start needs no 150-frame
      // correction, because lba already counts from 00:00:00.
      std::vector<unsigned char> cmd = {0xB9, 0, 0, 0, 0, 0, 0x63, 0x63, 0x63, 0xF8, 0, 0};
      cdrom_lba_to_msf(lba, &cmd[3], &cmd[4], &cmd[5]);
      return cmd;
   }

   static inline std::unique_ptr<discara_test::TempDir> disc_dir_;
   static inline std::string cue_;
   static inline std::vector<uint8_t> bin_;
};

TEST_F(CdromTransport, MissingCommandSendsNothing)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   unsigned char cmd[6] = {};
   // Each call lacks one half of the command, first the block and then its length. The empty log
   // also shows that opening the device sends nothing.
   EXPECT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_NONE, nullptr, 0, nullptr, 6, 0), 1);
   EXPECT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_NONE, nullptr, 0, cmd, 0, 0), 1);
   EXPECT_TRUE(log().commands.empty());
}

TEST_F(CdromTransport, FramesAReadAcrossTwoFramesAndCachesTheSecond)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);

   // Skip 588 leaves 2352 - 588 = 1764 bytes of frame 1000, and the other 1176 of the 2940 come
   // from the start of frame 1001.
   auto cmd = read_cd_msf(1000);
   std::vector<uint8_t> out(2940);
   ASSERT_EQ(
      cdrom_send_command(drive.get(), CDROM_DIR_IN, out.data(), out.size(), cmd.data(), cmd.size(), 588), 0);

   const DriveLog sent = log();
   /* 1000 = 00:13:25; each command asks for exactly one frame. */
   EXPECT_EQ(sent.cdbs(), (std::vector<std::string>{"B90000000D19000D1AF80000", "B90000000D1A000D1BF80000"}));
   for (const DriveCommand &c : sent.commands)
      EXPECT_EQ(c.length, 2352u);
   EXPECT_EQ(out, disc_bytes(1000, 588, 2940));

   const cdrom_position &pos = drive->cdrom;
   EXPECT_TRUE(pos.last_frame_valid);
   // The whole of frame 1001 is kept, although only its first 1176 bytes were handed out, so a
   // following read can begin further on in it.
   EXPECT_EQ(pos.last_frame_lba, 1001u);
   EXPECT_EQ(std::vector<uint8_t>(pos.last_frame, pos.last_frame + CDROM_FRAME_SIZE),
             disc_bytes(1001, 0, CDROM_FRAME_SIZE));
}

TEST_F(CdromTransport, CachedFrameIsUsedOnceInsteadOfReadingIt)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);

   std::vector<uint8_t> first(2940), second(2940);
   auto cmd = read_cd_msf(1000);
   ASSERT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, first.data(), 2940, cmd.data(), 12, 0), 0);
   clear_log();
   /* Bytes 2940..5879 start in frame 1001, the one just read. */
   cmd = read_cd_msf(1001);
   // The skip is again 588, so the cached frame supplies 1764 bytes and only frame 1002, at
   // 00:13:27, has to be read for the other 1176.
   ASSERT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, second.data(), 2940, cmd.data(), 12, 2940 - 2352),
             0);
   const DriveLog sent = log();
   ASSERT_EQ(sent.commands.size(), 1u);
   EXPECT_EQ(sent.commands[0].cdb, "B90000000D1B000D1CF80000");
   EXPECT_EQ(second, disc_bytes(1001, 588, 2940));
}

TEST_F(CdromTransport, ZeroLengthReadSendsNothing)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   auto cmd = read_cd_msf(1000);
   uint8_t byte = 0;
   // Asking for nothing counts as success, unlike a missing command.
   EXPECT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, &byte, 0, cmd.data(), 12, 0), 0);
   EXPECT_TRUE(log().commands.empty());
}

TEST_F(CdromTransport, AddressesCrossAMinute)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   auto cmd = read_cd_msf(4499); /* 00:59:74 */
   std::vector<uint8_t> out(3 * CDROM_FRAME_SIZE);
   ASSERT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, out.data(), out.size(), cmd.data(), 12, 0), 0);
   // Each end address is the start plus one frame, so the first command already carries from
   // 00:59:74 to 01:00:00. In hex, 59 is 3B and 74 is 4A.
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{"B90000003B4A010000F80000", "B90000010000010001F80000",
                                                     "B90000010001010002F80000"}));
   EXPECT_EQ(out, disc_bytes(4499, 0, out.size()));
}

TEST_F(CdromTransport, RetriesFollowTheSenseKeyAndTheOpcode)
{
   struct Case
   {
      const char *name;
      std::vector<unsigned char> cdb;
      int direction;
      unsigned length;
      const char *fault;
      size_t attempts;
   };
   // Keys 2, 3, 4 and 6 and a failed ioctl are repeated up to ten times; keys 1, 5 and 7 are not.
   // TEST UNIT READY, INQUIRY, MODE SENSE and the ATIP read get one attempt even for key 2. The
   // full TOC read shares opcode 43 with ATIP and is repeated, so the choice there depends on the
   // format in byte 2.
   const std::vector<Case> cases = {
      {"illegal request", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:05/24/00", 1},
      {"not ready", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:02/04/01", 11},
      {"medium error", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:03/11/05", 11},
      {"hardware error", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:04/00/00", 11},
      {"unit attention", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:06/28/00", 11},
      {"recovered error", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:01/00/00", 1},
      {"data protect", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:07/00/00", 1},
      {"ioctl error", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:errno=EIO", 11},
      {"not ready, twice", {0x1B, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "1B:02/04/01x2", 3},
      {"test unit ready", {0x00, 0, 0, 0, 0, 0}, CDROM_DIR_NONE, 0, "00:02/04/01", 1},
      {"inquiry", {0x12, 0, 0, 0, 0xFF, 0}, CDROM_DIR_IN, 256, "12:02/04/01", 1},
      {"mode sense", {0x5A, 0, 0x1D, 0, 0, 0, 0, 0, 0x14, 0}, CDROM_DIR_IN, 20, "5A:02/04/01", 1},
      {"atip", {0x43, 0x02, 0x04, 0, 0, 0, 0, 0x09, 0x30, 0}, CDROM_DIR_IN, 32, "43:02/04/01", 1},
      {"full toc", {0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0x09, 0x30, 0}, CDROM_DIR_IN, 2352, "43:02/04/01", 11},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach("1=" + cue_, {{"VDRIVE_FAULTS", c.fault}});
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      std::vector<uint8_t> data(c.length);
      std::vector<unsigned char> cdb = c.cdb;
      StdoutCapture out;
      // 1 and 11 attempts mean that the last one failed too. 3 stands for two faults and then a
      // success, so the call returns 0 and there is one failure fewer than attempts.
      const int expected = c.attempts == 11 || c.attempts == 1 ? 1 : 0;
      EXPECT_EQ(cdrom_send_command(drive.get(), c.direction, data.empty() ? nullptr : data.data(),
                                   data.size(), cdb.data(), cdb.size(), 0),
                expected);
      const std::string printed = out.text();
      const DriveLog sent = log();
      ASSERT_EQ(sent.commands.size(), c.attempts);
      const size_t failures = c.attempts == 11 || c.attempts == 1 ? c.attempts : c.attempts - 1;
      EXPECT_EQ(sent.sleeps.size(), c.attempts - 1);
      for (const std::string &s : sent.sleeps)
         EXPECT_EQ(s, "1.000000000");
      size_t blocks = 0;
      for (size_t at = printed.find("[CDROM] Sense Data: "); at != std::string::npos;
           at = printed.find("[CDROM] Sense Data: ", at + 1))
         ++blocks;
      EXPECT_EQ(blocks, failures) << "one sense block per failed attempt";
   }
}

TEST_F(CdromTransport, RetryBudgetIsSharedByAllFramesOfACall)
{
   /* Frame 1001 (MMC address 851) fails 6 times, 1002 (852) 6 times: 12
    * retries needed, 10 allowed. */
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "B9@851:02/04/01x6,B9@852:02/04/01x6"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   auto cmd = read_cd_msf(1000);
   std::vector<uint8_t> out(3 * CDROM_FRAME_SIZE);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, out.data(), out.size(), cmd.data(), 12, 0), 1);
   const DriveLog sent = log();
   EXPECT_EQ(sent.sleeps.size(), 10u);
   // Frame 1000 takes one command. Frame 1001 takes six failures and a success, which use up six
   // retries. Frame 1002 has the remaining four, so it ends after five failed attempts and the
   // call fails.
   EXPECT_EQ(sent.commands.size(), 1u + 7u + 5u);
}

TEST_F(CdromTransport, FailedFirstFrameEndsTheRead)
{
   // MMC address 850 is frame 1000, the first of the two. Key 05 is final, so frame 1001 is never
   // requested and nothing is cached.
   attach("1=" + cue_, {{"VDRIVE_FAULTS", "B9@850:05/21/00"}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   auto cmd = read_cd_msf(1000);
   std::vector<uint8_t> out(2940);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, out.data(), out.size(), cmd.data(), 12, 0), 1);
   EXPECT_EQ(log().commands.size(), 1u);
   EXPECT_FALSE(drive->cdrom.last_frame_valid);
}

TEST_F(CdromTransport, OtherCommandsDeliverFromSkipAndClearTheCache)
{
   attach("1=" + cue_);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   // Set by hand, because no read has filled the cache; otherwise its clearing could not be seen.
   drive->cdrom.last_frame_valid = true;

   std::vector<uint8_t> whole(36), tail(28);
   unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
   ASSERT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, whole.data(), whole.size(), inquiry, 6, 0), 0);
   EXPECT_FALSE(drive->cdrom.last_frame_valid);
   // Skip 8 and length 28 make the drive send 36 bytes again; the first 8 are dropped and the rest
   // must equal the end of the full answer.
   ASSERT_EQ(cdrom_send_command(drive.get(), CDROM_DIR_IN, tail.data(), tail.size(), inquiry, 6, 8), 0);
   EXPECT_EQ(tail, std::vector<uint8_t>(whole.begin() + 8, whole.end()));
   const DriveLog sent = log();
   ASSERT_EQ(sent.commands.size(), 2u);
   EXPECT_EQ(sent.commands[0].length, 36u);
   EXPECT_EQ(sent.commands[1].length, 36u) << "skip + len bytes are transferred";
}

TEST_F(CdromTransport, HandleWithoutDeviceFails)
{
   // Neither a zeroed handle nor a null one has a drive to send to; both give 1, like a failed
   // command.
   kovra_vfs_file handle{};
   unsigned char cmd[6] = {};
   EXPECT_EQ(cdrom_send_command(&handle, CDROM_DIR_NONE, nullptr, 0, cmd, 6, 0), 1);
   EXPECT_EQ(cdrom_send_command(nullptr, CDROM_DIR_NONE, nullptr, 0, cmd, 6, 0), 1);
}

} // namespace
