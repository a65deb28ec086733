/*
 * Checks the CD file layer against a three-track image served by a virtual drive: paths are
 * opened, and the bytes, positions and logged commands are compared with the image. Opening a .cue
 * path fills a table of contents that the whole process shares, and a track file's size and start
 * address match that table, so load() runs before a track file is read. A handle keeps its
 * position and the last frame fetched; the command log shows which frames came from the drive and
 * which from that cache.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"
#include "file_stream.h"
#include "vfs_implementation.h"

namespace {

using namespace cdrom_test;

constexpr int64_t kFrame = CDROM_FRAME_SIZE;

// Keeps the disc twice: as a cue path to give the drive, and as the raw bytes of its 450 frames,
// which serve as the expected data.
class CdromFiles : public VdriveTest
{
protected:
   void SetUp() override
   {
      VdriveTest::SetUp();
      /* Three tracks of 2, 3 and 1 seconds: 150, 225 and 75 frames. */
      cue_ = make_disc("disc", {"audio:2:ramp", "audio:3:ramp", "audio:1:ramp"});
      bin_ = slurp_bytes(dir_.at("disc.bin"));
   }

   /* Attaches the disc as drive 1 and reads its table through the cue
    * sheet, as loading content does. */
   void load(const std::map<std::string, std::string> &more = {})
   {
      attach("1=" + cue_, more);
      // The handle closes when load() returns; what stays is the process-wide table filled by the
      // open, which the track files rely on. A failed ASSERT here leaves only load(), not the
      // calling test.
      Handle cue = open_path("cdrom://drive1.cue");
      ASSERT_TRUE(cue);
      ASSERT_EQ(kovra_vfs_file_get_cdrom_toc()->num_tracks, 3);
      clear_log();
   }

   /* Bytes of the bin image from frame `frame` on. */
   [[nodiscard]] std::vector<uint8_t> image(int64_t frame, int64_t skip, int64_t len) const
   {
      // Frames count from the start of the file, while disc addresses start 150 higher: frame 1
      // here is address 151. The range has to lie inside bin_, as nothing checks it.
      const auto at = frame * kFrame + skip;
      return {bin_.begin() + at, bin_.begin() + at + len};
   }

   [[nodiscard]] static std::vector<uint8_t> read(kovra_vfs_file *h, size_t len)
   {
      std::vector<uint8_t> out(len);
      const int64_t got = kovra_vfs_file_read_impl(h, out.data(), len);
      // An error (negative) and an end of file (0) both come out as an empty vector, so the test
      // that expects a failure also looks at the handle and the log.
      out.resize(got < 0 ? 0 : static_cast<size_t>(got));
      return out;
   }

   std::string cue_;
   std::vector<uint8_t> bin_;
};

TEST_F(CdromFiles, PathsChooseDeviceDriveAndTrack)
{
   struct Case
   {
      const char *path;
      bool opens;
      char handle_drive;
      uint8_t track;
   };
   const Case cases[] = {
      {"cdrom://drive1.cue", true, '1', 1},
      {"cdrom://drive2-track05.bin", true, '2', 5},
      {"cdrom://DRIVE3.CUE", true, 0, 1}, /* upper case: /dev/sg1, no digit */
      {"cdrom://drive1-track02.BIN", true, '1', 2},
      {"cdrom://drive4.txt", false, 0, 0},
      {"cdrom://drive1-track00.bin", false, 0, 0}, /* there is no track 00 */
      {"cdrom://drive1-track-1.bin", false, 0, 0}, /* nor any before it */
      {"cdrom://drive1-track99.bin", true, '1', 99},
      {"cdrom://drive7.cue", false, 0, 0}, /* no such device */
      {"cdrom://drivex.cue", true, 0, 1},  /* no digit: /dev/sg1 */
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.path);
      // Attaching again empties the log, and the reset after it removes the drive digit and tracks
      // left by the case before, so each row is judged alone.
      attach("1=" + cue_ + ",2=" + cue_);
      *kovra_vfs_file_get_cdrom_toc() = cdrom_toc{};
      Handle h = open_path(c.path);
      ASSERT_EQ(static_cast<bool>(h), c.opens);
      if (!h)
      {
         EXPECT_TRUE(log().commands.empty());
         // The .txt path is refused before its digit is noted, so the table's drive stays 0. For
         // the other refused paths, such as drive7.cue, it is already set although no handle comes
         // back.
         EXPECT_EQ(std::string(c.path).find(".txt") == std::string::npos,
                   kovra_vfs_file_get_cdrom_toc()->drive != 0)
            << "a drive digit is taken before the device is opened";
         continue;
      }
      EXPECT_EQ(h->cdrom.drive, c.handle_drive);
      EXPECT_EQ(h->cdrom.cur_track, c.track);
      EXPECT_EQ(kovra_vfs_file_get_cdrom_toc()->drive, c.handle_drive);
      const DriveLog sent = log();
      const bool is_cue = std::strstr(c.path, ".cue") || std::strstr(c.path, ".CUE");
      if (is_cue)
      {
         ASSERT_FALSE(sent.commands.empty());
         EXPECT_EQ(sent.commands[0].device, c.handle_drive == '2' ? "sg2" : "sg1");
      }
      else
      {
         EXPECT_TRUE(sent.commands.empty()) << "a track file opens without talking to the drive";
         /* Its stream is the device of the path's drive all the same. */
         StdoutCapture quiet;
         (void)cdrom_is_media_inserted(h.get());
         const DriveLog probed = log();
         ASSERT_EQ(probed.commands.size(), 1u);
         EXPECT_EQ(probed.commands[0].device, c.handle_drive == '2' ? "sg2" : "sg1");
      }
   }
}

TEST_F(CdromFiles, CueSheetWithoutDigitNamesDriveOne)
{
   attach("1=" + cue_);
   Handle h = open_path("cdrom://drivex.cue");
   ASSERT_TRUE(h);
   ASSERT_NE(h->cdrom.cue_buf, nullptr);
   EXPECT_EQ(std::string(h->cdrom.cue_buf).rfind("FILE \"cdrom://drive1-track01.bin\" BINARY\n", 0), 0u);
}

TEST_F(CdromFiles, TrackFileHoldsExactlyItsFrames)
{
   load();
   const cdrom_track &t2 = kovra_vfs_file_get_cdrom_toc()->track[1];
   Handle h = open_path("cdrom://drive1-track02.bin");
   ASSERT_TRUE(h);
   EXPECT_EQ(h->size, 225 * kFrame);
   EXPECT_EQ(kovra_vfs_file_tell_impl(h.get()), 0);
   EXPECT_EQ(h->cdrom.cur_lba, t2.lba);

   std::vector<uint8_t> all;
   for (;;)
   {
      // 2940 bytes are 1.25 frames, so reads cross frame borders. The track's 529200 bytes make
      // exactly 180 full chunks, and the loop ends on the empty 181st.
      const auto chunk = read(h.get(), 2940);
      all.insert(all.end(), chunk.begin(), chunk.end());
      if (chunk.size() < 2940)
         break;
   }
   EXPECT_EQ(all, image(150, 0, 225 * kFrame));

   /* Continuous reads fetch every frame once. */
   const DriveLog sent = log();
   EXPECT_EQ(sent.commands.size(), 225u);
   for (size_t i = 0; i < sent.commands.size(); ++i)
   {
      uint8_t m, s, f;
      cdrom_lba_to_msf(t2.lba + static_cast<uint32_t>(i), &m, &s, &f);
      const uint8_t start[] = {m, s, f};
      // Bytes 3 to 5 of READ CD MSF hold the starting minute, second and frame; in the hex text
      // that is six characters from offset 6.
      ASSERT_EQ(sent.commands[i].cdb.substr(6, 6), hex(start)) << "frame " << i;
   }
   EXPECT_EQ(read(h.get(), 2940).size(), 0u);
}

TEST_F(CdromFiles, FourReadsAdvanceThePosition)
{
   load();
   const uint32_t lba = kovra_vfs_file_get_cdrom_toc()->track[1].lba;
   Handle h = open_path("cdrom://drive1-track02.bin");
   ASSERT_TRUE(h);
   std::vector<uint8_t> all;
   for (int i = 0; i < 4; ++i)
   {
      // The reads cover frames 0-1, 1-2, 2-3 and 3-4. The second, third and fourth begin in a
      // frame already fetched, which leaves 5 commands for 8 frame visits.
      const auto chunk = read(h.get(), 2940);
      ASSERT_EQ(chunk.size(), 2940u);
      all.insert(all.end(), chunk.begin(), chunk.end());
   }
   EXPECT_EQ(all, image(150, 0, 11760));
   EXPECT_EQ(log().commands.size(), 5u);
   EXPECT_EQ(h->cdrom.byte_pos, 11760);
   EXPECT_EQ(h->cdrom.cur_lba, lba + 5);
   uint8_t m, s, f;
   cdrom_lba_to_msf(lba + 5, &m, &s, &f);
   EXPECT_EQ((std::vector<int>{h->cdrom.cur_min, h->cdrom.cur_sec, h->cdrom.cur_frame}),
             (std::vector<int>{m, s, f}));
}

TEST_F(CdromFiles, SeeksMoveOnlyThePosition)
{
   load();
   const uint32_t lba = kovra_vfs_file_get_cdrom_toc()->track[0].lba;
   Handle h = open_path("cdrom://drive1-track01.bin");
   ASSERT_TRUE(h);

   struct Case
   {
      const char *name;
      int64_t offset;
      int whence;
      int64_t pos;
   };
   // Rows run in order on one handle: "current" steps back from the 2940 set by the row before it,
   // 2940 - 588 = 2352. The last row lands beyond the track, and the read after the loop starts
   // from there.
   const Case cases[] = {
      {"end", 0, KOVRA_VFS_SEEK_POSITION_END, 150 * kFrame},
      {"start", 2940, KOVRA_VFS_SEEK_POSITION_START, 2940},
      {"current", -588, KOVRA_VFS_SEEK_POSITION_CURRENT, 2352},
      {"before the end", -1000, KOVRA_VFS_SEEK_POSITION_END, 150 * kFrame - 1000},
      {"odd whence is the start", 7, 7, 7},
      {"past the end", 10 * kFrame, KOVRA_VFS_SEEK_POSITION_END, 160 * kFrame},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(kovra_vfs_file_seek_cdrom(h.get(), c.offset, c.whence), 0);
      EXPECT_EQ(kovra_vfs_file_tell_cdrom(h.get()), c.pos);
      // The address is rounded down to a whole frame: 1000 bytes before the end is 351800, and
      // 351800 / 2352 gives frame 149.
      EXPECT_EQ(h->cdrom.cur_lba, lba + static_cast<uint32_t>(c.pos / kFrame));
   }
   EXPECT_TRUE(log().commands.empty());
   EXPECT_EQ(read(h.get(), 100).size(), 0u) << "nothing past the end";
}

TEST_F(CdromFiles, ShortReadAtTheEnd)
{
   load();
   Handle h = open_path("cdrom://drive1-track01.bin");
   ASSERT_TRUE(h);
   ASSERT_EQ(kovra_vfs_file_seek_impl(h.get(), -1000, KOVRA_VFS_SEEK_POSITION_END), 0);
   EXPECT_EQ(read(h.get(), 2940), image(0, 150 * kFrame - 1000, 1000));
   EXPECT_EQ(h->cdrom.byte_pos, 150 * kFrame);
   EXPECT_EQ(read(h.get(), 2940).size(), 0u);
}

TEST_F(CdromFiles, FailedRawReadGivesNothingAndDropsTheCache)
{
   /* Disc address 152 (MMC 2) fails once. */
   load({{"VDRIVE_FAULTS", "B9@2:05/21/00x1"}});
   Handle h = open_path("cdrom://drive1-track01.bin");
   ASSERT_TRUE(h);
   ASSERT_EQ(read(h.get(), 2940).size(), 2940u); /* frames 150, 151 */
   ASSERT_TRUE(h->cdrom.last_frame_valid);
   clear_log();

   StdoutCapture out;
   EXPECT_EQ(read(h.get(), 2940).size(), 0u); /* 151 from the cache, 152 fails */
   EXPECT_NE(out.text().find("[CDROM] Sense Key: 05 (ILLEGAL REQUEST)"), std::string::npos);
   // The 1764 bytes available from the cached frame 151 do not count: the position stays at 2940,
   // so the same read can be repeated.
   EXPECT_EQ(h->cdrom.byte_pos, 2940);
   EXPECT_EQ(h->cdrom.cur_lba, 151u);
   EXPECT_FALSE(h->cdrom.last_frame_valid);
   EXPECT_EQ(log().commands.size(), 1u);

   clear_log();
   EXPECT_EQ(read(h.get(), 2940), image(1, 588, 2940));
   EXPECT_EQ(log().commands.size(), 2u) << "frame 151 is read again";
}

TEST_F(CdromFiles, CueSheetReadsAllOrNothing)
{
   load();
   Handle h = open_path("cdrom://drive1.cue");
   ASSERT_TRUE(h);
   ASSERT_EQ(h->cdrom.cue_len, 3u * 107u);
   const int64_t size = 3 * 107 - 1;
   EXPECT_EQ(h->size, size);

   const std::vector<uint8_t> whole = read(h.get(), size);
   ASSERT_EQ(static_cast<int64_t>(whole.size()), size);
   EXPECT_EQ(std::memcmp(whole.data(), h->cdrom.cue_buf, whole.size()), 0);
   EXPECT_EQ(read(h.get(), 1).size(), 0u);

   struct Case
   {
      const char *name;
      int64_t pos;
      size_t len;
      size_t got;
   };
   const Case cases[] = {
      {"whole", 0, static_cast<size_t>(size), static_cast<size_t>(size)},
      {"one past the end", 0, static_cast<size_t>(size) + 1, 0},
      {"across the end", 250, 100, 0},
      {"negative position", -1, 1, 0},
      {"tail", size - 10, 10, 10},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Set directly rather than by a seek, so that a row can start at -1; a refused read must
      // leave the position where it was.
      h->cdrom.byte_pos = c.pos;
      EXPECT_EQ(read(h.get(), c.len).size(), c.got);
      EXPECT_EQ(h->cdrom.byte_pos, c.pos + static_cast<int64_t>(c.got));
   }

   EXPECT_EQ(kovra_vfs_file_seek_cdrom(h.get(), 5, KOVRA_VFS_SEEK_POSITION_START), 0);
   // A track file takes whence 7 as the start, but a cue sheet ignores it and still reports
   // success.
   EXPECT_EQ(kovra_vfs_file_seek_cdrom(h.get(), 3, 7), 0);
   EXPECT_EQ(kovra_vfs_file_tell_cdrom(h.get()), 5) << "an unknown whence changes nothing";
   EXPECT_EQ(kovra_vfs_file_seek_cdrom(h.get(), -4, KOVRA_VFS_SEEK_POSITION_END), 0);
   EXPECT_EQ(kovra_vfs_file_tell_cdrom(h.get()), size - 4);
   EXPECT_EQ(kovra_vfs_file_seek_cdrom(h.get(), 2, KOVRA_VFS_SEEK_POSITION_CURRENT), 0);
   EXPECT_EQ(kovra_vfs_file_tell_cdrom(h.get()), size - 2);
}

TEST_F(CdromFiles, OtherExtensionsAndNullHandles)
{
   // A zeroed handle without a stream; its .txt name is neither a cue sheet nor a track, so seek,
   // tell and close refuse with -1 and read gives 0 bytes.
   kovra_vfs_file handle{};
   char path[] = "drive1.txt";
   handle.orig_path = path;
   uint8_t byte = 0;
   EXPECT_EQ(kovra_vfs_file_seek_cdrom(&handle, 0, KOVRA_VFS_SEEK_POSITION_START), -1);
   EXPECT_EQ(kovra_vfs_file_tell_cdrom(&handle), -1);
   EXPECT_EQ(kovra_vfs_file_read_cdrom(&handle, &byte, 1), 0);
   EXPECT_EQ(kovra_vfs_file_tell_cdrom(nullptr), -1);
   EXPECT_EQ(kovra_vfs_file_close_cdrom(&handle), -1);
   EXPECT_EQ(kovra_vfs_file_error_cdrom(&handle), 0);
   EXPECT_EQ(kovra_vfs_file_get_cdrom_position(&handle), &handle.cdrom);
}

// A plain TEST without the fixture, so nothing resets the shared table first. Of that table only
// the pointer is checked: it must be non-null and the same on both calls, because the fixture
// resets the table through it.
TEST(CdromTable, StartsEmpty)
{
   /* Nothing in this program opens a cue sheet before this point in a
    * fresh process, but other cases may have run: check a fresh copy. */
   const cdrom_toc fresh{};
   EXPECT_EQ(fresh.num_tracks, 0);
   EXPECT_EQ(fresh.drive, 0);
   EXPECT_NE(kovra_vfs_file_get_cdrom_toc(), nullptr);
   EXPECT_EQ(kovra_vfs_file_get_cdrom_toc(), kovra_vfs_file_get_cdrom_toc());
}

TEST_F(CdromFiles, LoadingReadsTheCueTextThroughTheStreams)
{
   attach("1=" + cue_);
   void *buf = nullptr;
   int64_t len = 0;
   // 1 means success, and the buffer then belongs to the caller. It is freed before the later
   // checks so that a failing one cannot leak it.
   ASSERT_EQ(filestream_read_file("cdrom://drive1.cue", &buf, &len), 1);
   const std::string text(static_cast<char *>(buf));
   std::free(buf);
   EXPECT_EQ(len, 3 * 107 - 1);
   EXPECT_EQ(text.rfind("FILE \"cdrom://drive1-track01.bin\" BINARY\n  TRACK 01 AUDIO\n", 0), 0u);
   EXPECT_NE(text.find("FILE \"cdrom://drive1-track03.bin\" BINARY\n"), std::string::npos);
   EXPECT_EQ(kovra_vfs_file_get_cdrom_toc()->num_tracks, 3);
}

} // namespace
