#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"
#include "files.h"
#include "golden.h"
#include "vfs_implementation.h"

namespace {

using namespace cdrom_test;

// open_cue takes the handle by reference so that it stays open in the test body, where its size
// and cue_len are checked after the call.
class CdromToc : public VdriveTest
{
protected:
   /* Opens the cue sheet of drive 1 and gives its whole buffer. */
   [[nodiscard]] std::string open_cue(Handle &handle)
   {
      handle = open_path("cdrom://drive1.cue");
      if (!handle)
         return "<no handle>";
      const cdrom_position &pos = handle->cdrom;
      // The length comes from cue_len, not from the first NUL, so the spare bytes behind the sheet
      // are part of the result. Tests that want only the text cut it with c_str().
      return pos.cue_buf ? std::string(pos.cue_buf, pos.cue_len) : std::string();
   }

   // The accessor takes no handle: one table serves every open, and its entries outlive the handle
   // that caused them.
   static cdrom_toc &toc() { return *kovra_vfs_file_get_cdrom_toc(); }
};

/* A disc whose drive answers as in the worked example: tracks at 00:02:00
 * and 04:10:20, track starts 0 and 18620 from READ TRACK INFORMATION. */
TEST_F(CdromToc, WorkedExampleCueSheet)
{
   // 248.2666666667 seconds at 75 frames each are 18620 frames, so the second track lies at 18620
   // + 150 = 18770, which is 04:10:20.
   const std::string cue = make_disc("example", {"audio:248.2666666667:silence", "audio:1:silence"});
   attach("1=" + cue);
   Handle handle;
   StdoutCapture quiet;
   const std::string buffer = open_cue(handle);
   ASSERT_TRUE(handle);

   EXPECT_TRUE(discara_test::matches_golden_text("example.cue", slurp(cue)));
   /* The sheet is followed by ten NUL bytes of room. */
   const std::string text = buffer.substr(0, buffer.find('\0'));
   EXPECT_TRUE(discara_test::matches_golden_text("example.drive1.cue", text));
   // An audio track with two indexes takes 102 characters: 41 for FILE, 17 for TRACK and 22 for
   // each INDEX. Two make 204, while the buffer has 107 bytes per track, or 214, which leaves ten.
   EXPECT_EQ(text.size(), 204u);
   EXPECT_EQ(buffer, text + std::string(10, '\0'));
   EXPECT_EQ(handle->cdrom.cue_len, 214u);
   EXPECT_EQ(handle->size, 213);

   EXPECT_EQ(toc().num_tracks, 2);
   EXPECT_EQ(toc().drive, '1');
   const cdrom_track &t1 = toc().track[0];
   const cdrom_track &t2 = toc().track[1];
   EXPECT_EQ(t1.track_num, 1);
   EXPECT_EQ(t1.lba, 150u);
   EXPECT_EQ(t1.lba_start, 0u);
   EXPECT_TRUE(t1.audio);
   EXPECT_EQ(t1.track_bytes, t1.track_size * 2352u);
   EXPECT_EQ(t2.track_num, 2);
   EXPECT_EQ((std::vector<int>{t2.min, t2.sec, t2.frame}), (std::vector<int>{4, 10, 20}));
   EXPECT_EQ(t2.lba, 18770u);
   EXPECT_EQ(t2.lba_start, 18620u);
   EXPECT_EQ(t2.track_size, 75u);

   /* Highest speed first, then the table, one track information per
    * track, and the time-outs. */
   EXPECT_EQ(log().cdbs(), (std::vector<std::string>{
                              "BB00FFFFFFFF000000000000",
                              "43020200000001093000",
                              "52010000000100018000",
                              "52010000000200018000",
                              "5A001D00000000001400",
                           }));
}

TEST_F(CdromToc, TrackStartingAtItsTocAddressHasOneIndex)
{
   // Two seconds are 150 frames, so the table puts the tracks at 150 and 300. Against a reported
   // start of 150 the first has no pregap and gets INDEX 01 alone, while the second has 300 - 150
   // = 150 frames, hence INDEX 01 at 00:02:00.
   const std::string cue = make_disc("disc", {"audio:2:silence", "audio:2:silence"});
   /* Every track information answer reports a start of 150. */
   std::vector<uint8_t> info(36, 0);
   // Byte 1 is the low half of the length of what follows, 36 - 2 = 34. The start is big-endian in
   // bytes 8 to 11 and the size in bytes 24 to 27, so setting the last byte of each gives 150.
   info[1] = 34;
   info[11] = 150;
   info[27] = 150;
   attach("1=" + cue, {{"VDRIVE_REPLY", "52:" + hex(info)}});
   Handle handle;
   const std::string buffer = open_cue(handle);
   EXPECT_EQ(std::string(buffer.c_str()), "FILE \"cdrom://drive1-track01.bin\" BINARY\n"
                                          "  TRACK 01 AUDIO\n"
                                          "    INDEX 01 00:00:00\n"
                                          "FILE \"cdrom://drive1-track02.bin\" BINARY\n"
                                          "  TRACK 02 AUDIO\n"
                                          "    INDEX 00 00:00:00\n"
                                          "    INDEX 01 00:02:00\n");
   EXPECT_EQ(toc().track[0].track_bytes, 150u * 2352u);
}

TEST_F(CdromToc, DataTracksNameTheirModeAndLeaveOutThePregap)
{
   struct Case
   {
      const char *track;
      const char *type;
   };
   const Case cases[] = {{"data:4:mode1", "MODE1/2352"}, {"data:4:mode2", "MODE2/2352"}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.track);
      const std::string cue = make_disc("data", {c.track, "audio:2:silence"});
      attach("1=" + cue);
      Handle handle;
      const std::string buffer = open_cue(handle);
      EXPECT_EQ(std::string(buffer.c_str()), std::string("FILE \"cdrom://drive1-track01.bin\" BINARY\n"
                                                         "  TRACK 01 ") +
                                                c.type +
                                                "\n"
                                                "    INDEX 01 00:00:00\n"
                                                "FILE \"cdrom://drive1-track02.bin\" BINARY\n"
                                                "  TRACK 02 AUDIO\n"
                                                "    INDEX 00 00:00:00\n"
                                                "    INDEX 01 00:02:00\n");
      const cdrom_track &data = toc().track[0];
      EXPECT_FALSE(data.audio);
      EXPECT_EQ(data.track_bytes, (data.track_size - (data.lba - data.lba_start)) * 2352u);
   }
}

TEST_F(CdromToc, ControlBitZeroMakesADataTrack)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   // Each descriptor lists session, control byte, point, minute, second and frame. Point A1
   // carries the last track number in its minute field. Track 1 has 0x11 against 0x10 in the audio
   // replies, so the lowest bit alone must turn the audio flag off, although the disc in the drive
   // holds audio.
   const auto reply = full_toc({{1, 0x10, 0xA1, 1, 0, 0}, {1, 0x11, 1, 0, 2, 0}});
   attach("1=" + cue, {{"VDRIVE_REPLY", "43/02:" + hex(reply)}});
   Handle handle;
   const std::string buffer = open_cue(handle);
   EXPECT_FALSE(toc().track[0].audio);
   EXPECT_NE(buffer.find("  TRACK 01 MODE"), std::string::npos) << buffer;
}

TEST_F(CdromToc, BadTrackCountLeavesTheTableAlone)
{
   const std::string cue = make_disc("disc", {"audio:2:silence", "audio:2:silence"});
   attach("1=" + cue);
   {
      Handle first;
      (void)open_cue(first);
   }
   /* Byte for byte, padding included. */
   cdrom_toc before;
   std::memcpy(&before, &toc(), sizeof(before));
   ASSERT_EQ(before.num_tracks, 2);

   for (uint8_t pmin : {0, 100})
   {
      SCOPED_TRACE("A1 PMIN " + std::to_string(pmin));
      // Track 1 is placed at nine seconds, address 675, where the first disc has 150, so an entry
      // stored before the count is checked would show up in the comparison.
      const auto reply = full_toc({{1, 0x10, 0xA1, pmin, 0, 0}, {1, 0x10, 1, 0, 9, 0}});
      attach("1=" + cue, {{"VDRIVE_REPLY", "43/02:" + hex(reply)}});
      Handle handle;
      const std::string buffer = open_cue(handle);
      ASSERT_TRUE(handle) << "the open succeeds with an empty cue sheet";
      EXPECT_EQ(buffer, "");
      EXPECT_EQ(handle->size, 0);
      EXPECT_EQ(std::memcmp(&toc(), &before, sizeof(before)), 0);
      // attach starts a fresh log, so this covers the rejected reply alone: the open stopped
      // before asking for track information.
      EXPECT_TRUE(log().with_opcode("52").empty());
   }
}

TEST_F(CdromToc, FailedTocReadLeavesAnEmptyCueSheet)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   // A fault is written as opcode, then sense key, ASC and ASCQ. Key 05 is not retried, so the
   // first refusal ends the read.
   attach("1=" + cue, {{"VDRIVE_FAULTS", "43:05/24/00"}});
   Handle handle;
   StdoutCapture quiet;
   EXPECT_EQ(open_cue(handle), "");
   ASSERT_TRUE(handle);
   EXPECT_EQ(handle->size, 0);
   EXPECT_EQ(toc().num_tracks, 0);
}

TEST_F(CdromToc, FailedTrackInformationKeepsTheEntry)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   attach("1=" + cue, {{"VDRIVE_FAULTS", "52:05/24/00"}});
   Handle handle;
   StdoutCapture quiet;
   const std::string buffer = open_cue(handle);
   /* Nothing known about the track's own start: the whole address is the
    * pregap. */
   EXPECT_EQ(std::string(buffer.c_str()), "FILE \"cdrom://drive1-track01.bin\" BINARY\n"
                                          "  TRACK 01 AUDIO\n"
                                          "    INDEX 00 00:00:00\n"
                                          "    INDEX 01 00:02:00\n");
   EXPECT_EQ(toc().track[0].lba, 150u);
   EXPECT_EQ(toc().track[0].track_bytes, 0u);
}

TEST_F(CdromToc, SecondSessionIsCutAtTheEndOfTheBuffer)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   // Session 1 announces one track, which fixes num_tracks at 1 and the buffer at 107 bytes. The
   // A1 entry of session 2 must not raise that count.
   const auto reply = full_toc({
      {1, 0x10, 0xA0, 1, 0, 0},
      {1, 0x10, 0xA1, 1, 0, 0},
      {1, 0x10, 1, 0, 2, 0},
      {2, 0x10, 0xA1, 2, 0, 0},
      {2, 0x14, 2, 10, 0, 0},
   });
   attach("1=" + cue, {{"VDRIVE_REPLY", "43/02:" + hex(reply)}});
   Handle handle;
   StdoutCapture quiet;
   const std::string buffer = open_cue(handle);
   ASSERT_EQ(buffer.size(), 107u);
   EXPECT_EQ(toc().num_tracks, 1);
   const std::string text = buffer.c_str();
   // The first track takes 102 characters and the terminator one, which leaves 107 - 102 - 1 = 4
   // for the second.
   EXPECT_EQ(text.size(), 106u) << "cut one byte short of the end, for the terminator";
   EXPECT_EQ(text.rfind("FILE \"cdrom://drive1-track01.bin\" BINARY\n", 0), 0u);
   EXPECT_EQ(text.substr(102), "FILE") << "the second track's FILE line, cut";
   /* The later session's track still lands in the table. */
   EXPECT_EQ(toc().track[1].lba, 45000u);
   EXPECT_FALSE(toc().track[1].audio);
}

TEST_F(CdromToc, NoDescriptorsKeepTheTrackCount)
{
   const std::string five = make_disc("five", {"audio:1:silence", "audio:1:silence", "audio:1:silence",
                                               "audio:1:silence", "audio:1:silence"});
   attach("1=" + five);
   {
      Handle first;
      (void)open_cue(first);
   }
   ASSERT_EQ(toc().num_tracks, 5);
   // The four bytes are a length of 2 and the first and last session numbers. The length covers
   // just those two, so no descriptor follows.
   attach("1=" + five, {{"VDRIVE_REPLY", "43/02:00020101"}});
   Handle handle;
   const std::string buffer = open_cue(handle);
   // The buffer is still sized from the old count, 5 * 107 = 535, but without a track nothing is
   // written into it.
   EXPECT_EQ(buffer, std::string(535, '\0'));
   EXPECT_EQ(toc().num_tracks, 5);
}

TEST_F(CdromToc, DescriptorCountIsBoundedByTheReply)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   // Descriptors of 11 bytes follow a 4-byte header, so the 2352 bytes read hold at most (2352 -
   // 4) / 11 = 213. Trusting the length of 65535 would lead to 5957, far past the reply.
   auto reply = full_toc({{1, 0x10, 0xA1, 1, 0, 0}, {1, 0x10, 1, 0, 2, 0}});
   reply[0] = 0xFF; /* claims far more descriptors than 2352 bytes hold */
   reply[1] = 0xFF;
   attach("1=" + cue, {{"VDRIVE_REPLY", "43/02:" + hex(reply)}});
   Handle handle;
   const std::string buffer = open_cue(handle);
   EXPECT_EQ(toc().num_tracks, 1);
   EXPECT_EQ(std::string(buffer.c_str()).rfind("FILE \"cdrom://drive1-track01.bin\"", 0), 0u);
}

TEST_F(CdromToc, TrackBytesStayWithinWhatTheSizeFieldHolds)
{
   struct Case
   {
      const char *name;
      uint8_t control;
      uint32_t start;
      uint32_t size;
      uint32_t bytes;
   };
   // 4294967295 / 2352 rounds down to 1826091, the largest frame count whose bytes fit a uint32_t.
   // The capped value thus stays a whole number of frames.
   constexpr uint32_t kMaxFrames = UINT32_MAX / 2352;
   // Track 1 lies at address 150 in each row, so a start of 0 means a 150-frame pregap. For data,
   // 1000 frames leave 850, 100 frames give 0 instead of wrapping, and a start of 200 makes the
   // difference -50, which adds 50 frames. Audio takes no notice of the pregap.
   const Case cases[] = {
      {"audio", 0x10, 0, 1000, 1000 * 2352},
      {"audio, size beyond 32 bits of bytes", 0x10, 0, 0xFFFFFFFF, kMaxFrames * 2352},
      {"data, pregap", 0x14, 0, 1000, 850 * 2352},
      {"data, pregap larger than the track", 0x14, 0, 100, 0},
      {"data, start behind the TOC address", 0x14, 200, 1000, 1050 * 2352},
   };
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   const auto reply = full_toc({{1, 0x10, 0xA1, 1, 0, 0}, {1, 0x10, 1, 0, 2, 0}});
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      auto toc_reply = reply;
      // Steps over the 4-byte header and the 11 bytes of the A1 descriptor to the second byte of
      // the next one, the control byte of track 1.
      toc_reply[4 + 11 + 1] = c.control;
      std::vector<uint8_t> info(36, 0);
      info[1] = 34;
      for (int i = 0; i < 4; ++i)
      {
         info[8 + i] = static_cast<uint8_t>(c.start >> (24 - 8 * i));
         info[24 + i] = static_cast<uint8_t>(c.size >> (24 - 8 * i));
      }
      attach("1=" + cue, {{"VDRIVE_REPLY", "43/02:" + hex(toc_reply) + ",52:" + hex(info)}});
      Handle handle;
      (void)open_cue(handle);
      EXPECT_EQ(toc().track[0].track_size, c.size);
      EXPECT_EQ(toc().track[0].track_bytes, c.bytes);
   }
}

TEST_F(CdromToc, LaterDiscLeavesEntriesOfMissingTracks)
{
   std::vector<std::string> twelve(12, "audio:1:silence");
   const std::string big = make_disc("big", twelve);
   const std::string small = make_disc("small", {"audio:3:silence", "audio:3:silence", "audio:3:silence"});
   attach("1=" + big);
   {
      Handle first;
      (void)open_cue(first);
   }
   cdrom_track twelfth;
   std::memcpy(&twelfth, &toc().track[11], sizeof(twelfth));
   ASSERT_EQ(twelfth.track_num, 12);
   // The smaller disc rewrites only its own three entries, so readers of the table must stop at
   // num_tracks; entry 12 still describes the former disc.
   attach("1=" + small);
   Handle handle;
   (void)open_cue(handle);
   EXPECT_EQ(toc().num_tracks, 3);
   EXPECT_EQ(std::memcmp(&toc().track[11], &twelfth, sizeof(twelfth)), 0);
   EXPECT_EQ(toc().track[1].lba, 150u + 225u);
}

TEST_F(CdromToc, TimeoutsComeFromTheTimeoutAndProtectPage)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   std::vector<uint8_t> page(20, 0);
   // Eight header bytes come first, then the page with its code in byte 8 and its length in byte
   // 9. The three time-outs are big-endian pairs at bytes 14, 16 and 18.
   page[1] = 18;
   page[8] = 0x1D;
   page[9] = 0x0A;
   page[14] = 0x01, page[15] = 0x02;
   page[16] = 0x03, page[17] = 0x04;
   page[18] = 0xFF, page[19] = 0xFE;
   attach("1=" + cue, {{"VDRIVE_REPLY", "5A/1D:" + hex(page)}});
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   cdrom_group_timeouts timeouts{};
   // Here 1 is success and 0 failure, the reverse of cdrom_send_command and cdrom_set_read_speed.
   EXPECT_EQ(cdrom_get_timeouts(drive.get(), &timeouts), 1);
   EXPECT_EQ(timeouts.g1_timeout, 0x0102);
   EXPECT_EQ(timeouts.g2_timeout, 0x0304);
   EXPECT_EQ(timeouts.g3_timeout, 0xFFFE);
   EXPECT_EQ(cdrom_get_timeouts(drive.get(), nullptr), 0);

   attach("1=" + cue, {{"VDRIVE_FAULTS", "5A:02/3A/01"}});
   Handle again = open_device(1);
   ASSERT_TRUE(again);
   StdoutCapture quiet;
   EXPECT_EQ(cdrom_get_timeouts(again.get(), &timeouts), 0);
   EXPECT_EQ(timeouts.g1_timeout, 0x0102);
   EXPECT_EQ(log().commands.size(), 1u) << "mode sense is never retried";
}

TEST_F(CdromToc, SpeedIsRetriedLikeAnyCommandAndItsFailureIgnored)
{
   struct Case
   {
      const char *name;
      const char *fault;
      size_t attempts;
   };
   // Key 02 is retried ten times after the first attempt, which makes 11; key 05 is final at once.
   const Case cases[] = {
      {"not ready", "BB:02/04/01", 11},
      {"illegal request", "BB:05/20/00", 1},
   };
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      attach("1=" + cue, {{"VDRIVE_FAULTS", c.fault}});
      Handle drive = open_device(1);
      ASSERT_TRUE(drive);
      StdoutCapture out;
      EXPECT_EQ(cdrom_set_read_speed(drive.get(), 0xFFFFFFFFu), 1);
      const std::string printed = out.text();
      const DriveLog sent = log();
      EXPECT_EQ(sent.with_opcode("BB").size(), c.attempts);
      EXPECT_EQ(sent.sleeps, std::vector<std::string>(c.attempts - 1, "1.000000000"));
      size_t blocks = 0;
      for (size_t at = printed.find("[CDROM] Sense Data: "); at != std::string::npos;
           at = printed.find("[CDROM] Sense Data: ", at + 1))
         ++blocks;
      EXPECT_EQ(blocks, c.attempts) << "one sense block per failed attempt";

      /* The cue sheet is read at whatever speed the drive keeps. */
      clear_log();
      Handle handle;
      StdoutCapture quiet;
      const std::string buffer = open_cue(handle);
      EXPECT_EQ(std::string(buffer.c_str()).rfind("FILE \"cdrom://drive1-track01.bin\"", 0), 0u);
      EXPECT_EQ(toc().num_tracks, 1);
      EXPECT_EQ(log().with_opcode("BB").size(), c.attempts);
   }
}

TEST_F(CdromToc, MissingOutputsSendNothing)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   attach("1=" + cue);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   char *text = nullptr;
   size_t len = 0;
   // Each call leaves out one of the four outputs. They are checked before anything is sent, and
   // the outputs that are given keep their initial values.
   EXPECT_EQ(cdrom_write_cue(drive.get(), nullptr, &len, '1', &toc().num_tracks, &toc()), 1);
   EXPECT_EQ(cdrom_write_cue(drive.get(), &text, nullptr, '1', &toc().num_tracks, &toc()), 1);
   EXPECT_EQ(cdrom_write_cue(drive.get(), &text, &len, '1', nullptr, &toc()), 1);
   EXPECT_EQ(cdrom_write_cue(drive.get(), &text, &len, '1', &toc().num_tracks, nullptr), 1);
   EXPECT_EQ(text, nullptr);
   EXPECT_EQ(len, 0u);
   EXPECT_TRUE(log().commands.empty());
}

TEST_F(CdromToc, SpeedAndSubchannelCommands)
{
   const std::string cue = make_disc("disc", {"audio:2:silence"});
   attach("1=" + cue);
   Handle drive = open_device(1);
   ASSERT_TRUE(drive);
   EXPECT_EQ(cdrom_set_read_speed(drive.get(), 0x02C202C2u), 0);
   std::vector<uint8_t> toc_reply(2352);
   EXPECT_EQ(cdrom_read_subq(drive.get(), toc_reply.data(), toc_reply.size()), 0);
   EXPECT_EQ(cdrom_read_subq(drive.get(), nullptr, 2352), 1);
   const DriveLog sent = log();
   ASSERT_EQ(sent.commands.size(), 2u);
   EXPECT_EQ(sent.commands[0].cdb, "BB0002C202C2000000000000");
   EXPECT_EQ(sent.commands[0].length, 0u);
   EXPECT_EQ(sent.commands[1].cdb, "43020200000001093000");
   EXPECT_EQ(sent.commands[1].length, 2352u);
   // A length of 2 would cover the session numbers alone, so more means that descriptors came
   // along.
   EXPECT_GT(toc_reply[1], 2) << "the drive's own table came back";
}

} // namespace
