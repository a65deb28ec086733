// Debian's SCSI tools against the preloaded drive, each in a process of its
// own as a user runs them: sg_inq, sg_modes, sg_get_config, sg_raw for the
// sub-channel, CD-TEXT and audio play, sg_start, sg_turs and sg_prevent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files.h"
#include "mkdisc.h"
#include "run_program.h"
#include "sub_channel_crc.h"
#include "temp_dir.h"
#include "vdrive_preload.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// Shares one image directory between the processes a test starts. The tools get no state from each
// other except through the drive, which is what the play and eject tests rely on.
class ToolsTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Only the bin of this disc is used further on; the sheet written next replaces the
      // generated one. It names the bin in capitals, so the drive also has to find it under a
      // different case.
      discara_test::make_disc(dir_.path(), "disc", {"audio:3:ramp", "audio:3:ramp"}, {"--pregap", "2=1"});
      // The bin again under a sheet with codes and CD-TEXT: track 1 frames 0
      // to 224, track 2's pause 225 to 299, its INDEX 01 at 300.
      discara_test::spill(dir_.at("rip.cue"),
                          "CATALOG 0724384260927\nTITLE \"An Album\"\n"
                          "FILE \"DISC.BIN\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                          "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
                          "    ISRC GBAYE6800011\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n");
   }
   // Runs `command` (a tool and its options) on /dev/sg1, followed by `after`.
   std::string tool(const std::string &command, int &status, const std::string &after = {})
   {
      // Options go before the device and `after` behind it, because sg_raw expects the command
      // block bytes as its last arguments.
      const discara_test::ProgramResult r = discara_test::run_with_drive(
         command + " /dev/sg1 " + after, "1=" + dir_.at("rip.cue"), dir_.path().string());
      status = r.status;
      return r.out;
   }
   // For runs that must succeed. The status starts at -1, so it can only become 0 through the tool
   // itself, and the tool's output is shown when it does not.
   std::string ok(const std::string &command)
   {
      int status = -1;
      const std::string out = tool(command, status);
      EXPECT_EQ(status, 0) << command << "\n" << out;
      return out;
   }
   // sg_raw with the data written to a file, read back whole.
   Bytes raw(const std::string &cdb, std::size_t length)
   {
      // The response goes to a file because sg_raw's own messages share the output stream.
      // `length` is only the size asked for: the file may come back shorter, so callers check its
      // size.
      int status = -1;
      const std::string out =
         tool("sg_raw -o " + dir_.at("data") + " -r " + std::to_string(length), status, cdb);
      EXPECT_EQ(status, 0) << cdb << "\n" << out;
      const std::string data = discara_test::slurp(dir_.at("data"));
      return Bytes(data.begin(), data.end());
   }
   // Holds the sheet, the bin and sg_raw's data file. Each test has its own fixture object, so no
   // test sees another's files.
   discara_test::TempDir dir_{"vdrive-tools"};
};

TEST_F(ToolsTest, InquiryAndVitalProductData)
{
   EXPECT_THAT(ok("sg_inq"), HasSubstr("Vendor identification: VIRTUAL"));
   EXPECT_THAT(ok("sg_inq -p 0x00"), HasSubstr("05 00 00 03 00 80 83")); // pages 00h, 80h and 83h
   EXPECT_THAT(ok("sg_inq -p 0x80"), HasSubstr("Unit serial number: VD00000001"));
   const std::string id = ok("sg_inq -p 0x83");
   EXPECT_THAT(id, HasSubstr("T10 vendor identification"));
   EXPECT_THAT(id, HasSubstr("vendor id: VIRTUAL"));
}

TEST_F(ToolsTest, ModePagesAndConfiguration)
{
   // Without an option sg_modes sends the 10-byte MODE SENSE, with -6 the short form. The two have
   // different headers, and the page itself must be the same in both.
   for (const char *size : {"", "-6 "})
   {
      SCOPED_TRACE(size);
      const std::string capabilities = ok(std::string("sg_modes ") + size + "-p 0x2a");
      EXPECT_THAT(capabilities, HasSubstr("MM capabilities and mechanical status"));
      // 0x1e after the page code is the number of bytes that follow, 30.
      EXPECT_THAT(capabilities, HasSubstr(" 00     2a 1e 03 00 71 7f 29 23  21 00 01 00 08 00 21 00"));
      // The last four bytes route channel 1 to the first output and channel 2 to the second, both
      // at full volume.
      EXPECT_THAT(ok(std::string("sg_modes ") + size + "-p 0x0e"),
                  HasSubstr(" 00     0e 0e 04 00 00 00 00 00  01 ff 02 ff"));
      const std::string all = ok(std::string("sg_modes ") + size + "-a");
      for (const char *page : {"Read-Write error recovery", "Caching", "CD device parameters", "CD audio",
                               "Timeout and protect", "MM capabilities"})
         EXPECT_THAT(all, HasSubstr(page));
   }
   const std::string config = ok("sg_get_config");
   EXPECT_THAT(config, HasSubstr("Current profile: CD-ROM"));
   EXPECT_THAT(config, HasSubstr("CD read feature"));
}

TEST_F(ToolsTest, SubChannelAndCdTextThroughSgRaw)
{
   // READ CD of LBA 311 with formatted Q: track 2, index 1, 11 frames in, at 00:06:11.
   const Bytes frame = raw("be 00 00 00 01 37 00 00 01 10 02 00", 2352 + 16);
   ASSERT_EQ(frame.size(), 2352u + 16);
   EXPECT_EQ(frame[0] | frame[1] << 8, 311); // the ramp's left sample is the LBA
   const std::uint8_t *q = frame.data() + 2352;
   // Control and ADR, track, index, then the time within the track, a zero and the disc time, in
   // BCD. Frame 311 is 300 + 11, and 311 + 150 = 461 = 6 * 75 + 11.
   EXPECT_EQ(Bytes(q, q + 10), (Bytes{0x01, 0x02, 0x01, 0x00, 0x00, 0x11, 0x00, 0x00, 0x06, 0x11}));
   // The checksum covers the ten bytes before it and is stored high byte first.
   EXPECT_EQ((q[10] << 8) | q[11], discara_test::sub_channel_crc(q, 10));

   // Sub-channel format 2 returns the catalog number: 13 digits from byte 9 on, behind the header,
   // format code and valid flag.
   const Bytes catalog = raw("42 00 40 02 00 00 00 00 18 00", 24);
   ASSERT_EQ(catalog.size(), 24u);
   EXPECT_EQ(std::string(catalog.begin() + 9, catalog.begin() + 22), "0724384260927");
   // Format 3 needs the track in byte 6, here 2, the only track with an ISRC in the sheet. The
   // code is 12 characters long.
   const Bytes isrc = raw("42 00 40 03 00 00 02 00 18 00", 24);
   EXPECT_EQ(std::string(isrc.begin() + 9, isrc.begin() + 21), "GBAYE6800011");

   const Bytes text = raw("43 02 05 00 00 00 00 10 00 00", 4096);
   ASSERT_GE(text.size(), 4u + 18);
   // 4096 bytes were allowed, so the whole text must have fitted and its length field must agree
   // with what arrived.
   ASSERT_EQ(text.size(), 2u + ((text[0] << 8) | text[1]));
   // After the 4-byte header come packs of 18 bytes: 16 covered by the checksum and two holding
   // it.
   for (std::size_t at = 4; at + 18 <= text.size(); at += 18)
      EXPECT_EQ((text[at + 16] << 8) | text[at + 17], discara_test::sub_channel_crc(text.data() + at, 16))
         << at;
   EXPECT_EQ(text[4], 0x80);
   // The text begins after the 4-byte response header and the 4-byte pack header. The first pack
   // is type 0x80, a title, and its first string is the album's.
   EXPECT_EQ(std::string(text.begin() + 8, text.begin() + 16), "An Album");
}

TEST_F(ToolsTest, PlayInOneProcessIsHeardInTheNext)
{
   int status = -1;
   tool("sg_raw", status, "47 00 00 00 02 00 00 06 00 00"); // 00:02:00 to 00:06:00
   ASSERT_EQ(status, 0);
   const Bytes first = raw("42 00 40 01 00 00 00 00 10 00", 16);
   ASSERT_EQ(first.size(), 16u);
   EXPECT_EQ(first[1], 0x11); // playing
   // 400 ms are about 30 frames at 75 per second, enough to see the position move and far from the
   // end of the 4 s being played.
   std::this_thread::sleep_for(std::chrono::milliseconds(400));
   const Bytes later = raw("42 00 40 01 00 00 00 00 10 00", 16);
   EXPECT_EQ(later[1], 0x11);
   const auto lba = [](const Bytes &b) { return (b[8] << 24) | (b[9] << 16) | (b[10] << 8) | b[11]; };
   EXPECT_GT(lba(later), lba(first));
   // 00:06:00 is LBA 300, the end of the range asked for.
   EXPECT_LT(lba(later), 300);
   // Byte 8 holds the resume bit; left at 0, the command pauses.
   tool("sg_raw", status, "4b 00 00 00 00 00 00 00 00 00"); // pause
   EXPECT_EQ(raw("42 00 40 01 00 00 00 00 10 00", 16)[1], 0x12);
}

TEST_F(ToolsTest, EjectInOneProcessIsSeenByTheNext)
{
   int status = -1;
   EXPECT_THAT(tool("sg_turs", status), ::testing::IsEmpty());
   EXPECT_EQ(status, 0);
   tool("sg_start --eject", status);
   EXPECT_EQ(status, 0);
   const std::string turs = tool("sg_turs", status);
   // sg3_utils tools report the kind of sense in their exit status: 2 for not ready and, further
   // down, 5 for an illegal request.
   EXPECT_EQ(status, 2) << turs; // not ready
   EXPECT_THAT(turs, HasSubstr("not ready"));
   tool("sg_start --load", status);
   EXPECT_EQ(status, 0);
   tool("sg_turs", status);
   EXPECT_EQ(status, 0);

   // A lock set by one program holds against the eject of another.
   tool("sg_prevent --prevent=1", status);
   EXPECT_EQ(status, 0);
   const std::string refused = tool("sg_start --eject", status);
   EXPECT_EQ(status, 5) << refused; // illegal request: 05/53/02
   EXPECT_THAT(refused, HasSubstr("Illegal request"));
   // The refused eject must leave the disc loaded, not just report an error.
   tool("sg_turs", status);
   EXPECT_EQ(status, 0);
   tool("sg_prevent --allow", status);
   EXPECT_EQ(status, 0);
   // The same eject goes through once the lock is gone, which ties the refusal above to the lock.
   tool("sg_start --eject", status);
   EXPECT_EQ(status, 0);
   tool("sg_turs", status);
   EXPECT_EQ(status, 2);
}

} // namespace
