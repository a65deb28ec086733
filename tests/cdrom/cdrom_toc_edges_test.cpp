/* The table of contents at its edges: the fewest and the most tracks a disc
 * can have, data tracks, the last track up to the lead-out, and a reply
 * whose TOC Data Length is exact or one off. What the table should hold is
 * taken from the disc as mkdisc lays it out and from READ TOC format 0010b
 * of MMC: a 4-byte header whose first two bytes count the bytes that follow
 * them, then 11-byte track descriptors; POINT A0h gives the first track
 * number in PMIN, A1h the last, A2h the lead-out's address; addresses are
 * absolute MSF, 00:02:00 being where the first track starts. */

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cdrom_fixture.h"
#include "vfs_implementation.h"

namespace {

using namespace cdrom_test;

constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kFrameBytes = 2352;
constexpr uint32_t kFirstTrackStart = 150; /* 00:02:00 */

cdrom_toc &toc()
{
   return *kovra_vfs_file_get_cdrom_toc();
}

/* A track as the disc image has it: its kind and length in frames. */
struct Track
{
   bool audio;
   uint32_t frames;
};

std::string mkdisc_track(const Track &t)
{
   char text[32];
   std::snprintf(text, sizeof text, "%s:%.6f%s", t.audio ? "audio" : "data",
                 double(t.frames) / kFramesPerSecond, t.audio ? ":ramp" : ":mode1");
   return text;
}

/* The track numbers READ TRACK INFORMATION was sent for (CDB byte 5). */
std::set<unsigned> tracks_asked_about(const DriveLog &log)
{
   std::set<unsigned> tracks;
   for (const DriveCommand &c : log.with_opcode("52"))
      tracks.insert(unsigned(std::stoul(c.cdb.substr(10, 2), nullptr, 16)));
   return tracks;
}

class CdromTocEdges : public VdriveTest
{
protected:
   /* Opens drive 1's cue sheet and gives its text. */
   std::string open_cue(Handle &handle)
   {
      handle = open_path("cdrom://drive1.cue");
      if (!handle || !handle->cdrom.cue_buf)
         return {};
      return std::string(handle->cdrom.cue_buf, handle->cdrom.cue_len).c_str();
   }
};

TEST_F(CdromTocEdges, DiscsOfTheFewestAndTheMostTracks)
{
   struct Case
   {
      const char *name;
      std::vector<Track> tracks;
   };
   const Case cases[] = {
      {"one audio track", {{true, 75}}},
      {"two audio tracks", {{true, 75}, {true, 80}}},
      {"99 audio tracks", std::vector<Track>(99, Track{true, 10})},
      {"98 audio tracks", std::vector<Track>(98, Track{true, 10})},
      {"a data track, then audio", {{false, 300}, {true, 75}}},
      {"audio, then a data track", {{true, 75}, {false, 300}}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::vector<std::string> tracks;
      for (const Track &t : c.tracks)
         tracks.push_back(mkdisc_track(t));
      const std::string cue = make_disc("disc", tracks);
      attach("1=" + cue);
      Handle handle;
      StdoutCapture quiet;
      const std::string text = open_cue(handle);
      ASSERT_TRUE(handle);
      ASSERT_EQ(toc().num_tracks, c.tracks.size());

      /* The drive's table was asked for whole: the TOC Data Length and the
       * two bytes before it fit the allocation length sent. */
      const std::vector<DriveCommand> reads = log().with_opcode("43");
      ASSERT_EQ(reads.size(), 1u);
      const unsigned allocation = unsigned(std::stoul(reads[0].cdb.substr(14, 4), nullptr, 16));
      EXPECT_GE(allocation, 4 + 11 * (c.tracks.size() + 3));

      uint32_t start = kFirstTrackStart;
      std::string sheet;
      for (size_t i = 0; i < c.tracks.size(); i++)
      {
         const Track &t = c.tracks[i];
         const unsigned number = unsigned(i + 1);
         SCOPED_TRACE("track " + std::to_string(number));
         const cdrom_track &entry = toc().track[i];
         EXPECT_EQ(entry.track_num, number);
         EXPECT_EQ(entry.audio, t.audio);
         EXPECT_EQ(entry.lba, start);
         EXPECT_EQ((std::vector<unsigned>{entry.min, entry.sec, entry.frame}),
                   (std::vector<unsigned>{start / (60 * kFramesPerSecond), start / kFramesPerSecond % 60,
                                          start % kFramesPerSecond}));
         /* READ TRACK INFORMATION's track size; the last track's ends at
          * the lead-out. */
         EXPECT_EQ(entry.track_size, t.frames);
         if (t.audio)
         {
            EXPECT_EQ(entry.track_bytes, t.frames * kFrameBytes);
         }
         char lines[96];
         std::snprintf(lines, sizeof lines, "FILE \"cdrom://drive1-track%02u.bin\" BINARY\n  TRACK %02u %s\n",
                       number, number, t.audio ? "AUDIO" : "MODE1/2352");
         sheet += lines;
         start += t.frames;
      }
      EXPECT_EQ(tracks_asked_about(log()).size(), c.tracks.size());
      /* Every track's FILE and TRACK lines, in order, whatever INDEX
       * lines follow them. */
      std::string listed;
      for (size_t at = 0; (at = text.find("FILE ", at)) != std::string::npos; at++)
      {
         const size_t track_line_end = text.find('\n', text.find('\n', at) + 1);
         listed += text.substr(at, track_line_end + 1 - at);
      }
      EXPECT_EQ(listed, sheet);
   }
}

/* The last frame of the last track is read up to the lead-out, and not a
 * byte past it. */
TEST_F(CdromTocEdges, TheLastTrackReadsUpToTheLeadOut)
{
   struct Case
   {
      const char *name;
      unsigned tracks;
   };
   const Case cases[] = {{"one track", 1}, {"99 tracks", 99}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string cue = make_disc("disc", std::vector<std::string>(c.tracks, "audio:0.2:ramp"));
      attach("1=" + cue);
      Handle sheet;
      (void)open_cue(sheet);
      ASSERT_EQ(toc().num_tracks, c.tracks);
      char path[48];
      std::snprintf(path, sizeof path, "cdrom://drive1-track%02u.bin", c.tracks);
      Handle track = open_path(path);
      ASSERT_TRUE(track);
      constexpr uint32_t kFrames = 15; /* 0.2 s */
      ASSERT_EQ(kovra_vfs_file_size_impl(track.get()), int64_t{kFrames} * kFrameBytes);
      ASSERT_EQ(kovra_vfs_file_seek_impl(track.get(), -int64_t{kFrameBytes}, KOVRA_VFS_SEEK_POSITION_END), 0);
      std::vector<uint8_t> frame(kFrameBytes + 1);
      EXPECT_EQ(kovra_vfs_file_read_impl(track.get(), frame.data(), frame.size()), int64_t{kFrameBytes});
      /* The ramp: left word = the frame's index in the bin, right word =
       * track number << 10 | sample. */
      const uint32_t last = c.tracks * kFrames - 1;
      EXPECT_EQ(frame[0] | frame[1] << 8, int(last & 0xFFFF));
      EXPECT_EQ(frame[2] | frame[3] << 8, int((c.tracks & 0x3F) << 10));
      EXPECT_EQ(kovra_vfs_file_read_impl(track.get(), frame.data(), 1), 0);
      for (const DriveCommand &command : log().with_opcode("B9"))
         EXPECT_TRUE(command.ok()) << command.cdb << ": " << command.result;
   }
}

/* The TOC Data Length counts the bytes after itself: the two session bytes
 * and the descriptors. A descriptor it does not cover whole is no entry of
 * the table, whatever bytes follow in the reply. */
TEST_F(CdromTocEdges, TheDataLengthDecidesWhichDescriptorsCount)
{
   const std::string cue =
      make_disc("disc", {"audio:1:ramp", "audio:1:ramp", "audio:1:ramp", "audio:1:ramp"});
   /* The disc's own points, then tracks 1 to 3 and, behind them, track 4's
    * descriptor. */
   const std::vector<TocEntry> entries = {
      {1, 0x10, 0xA0, 1, 0, 0}, {1, 0x10, 0xA1, 3, 0, 0}, {1, 0x10, 0xA2, 0, 6, 0}, {1, 0x10, 1, 0, 2, 0},
      {1, 0x10, 2, 0, 3, 0},    {1, 0x10, 3, 0, 4, 0},    {1, 0x10, 4, 0, 5, 0},
   };
   const unsigned six = 2 + 11 * 6; /* up to track 3 */
   struct Case
   {
      const char *name;
      unsigned data_length;
      std::set<unsigned> tracks;
   };
   const Case cases[] = {
      {"exact", six, {1, 2, 3}},
      {"one short", six - 1, {1, 2}},
      {"one over", six + 1, {1, 2, 3}},
      {"counting itself too", six + 2, {1, 2, 3}},
      {"one short of the next descriptor", six + 10, {1, 2, 3}},
      {"covering the next descriptor", six + 11, {1, 2, 3, 4}},
      {"the session bytes only", 2, {}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      auto reply = full_toc(entries);
      reply[0] = uint8_t(c.data_length >> 8);
      reply[1] = uint8_t(c.data_length);
      attach("1=" + cue, {{"VDRIVE_REPLY", "43/02:" + hex(reply)}});
      *kovra_vfs_file_get_cdrom_toc() = cdrom_toc{};
      Handle handle;
      StdoutCapture quiet;
      const std::string text = open_cue(handle);
      EXPECT_EQ(tracks_asked_about(log()), c.tracks);
      for (unsigned k = 1; k <= 4; k++)
      {
         SCOPED_TRACE("track " + std::to_string(k));
         EXPECT_EQ(toc().track[k - 1].track_num, c.tracks.count(k) ? k : 0u);
      }
      if (!c.tracks.empty())
      {
         EXPECT_EQ(toc().num_tracks, 3);
         EXPECT_EQ(text.find("TRACK 03") != std::string::npos, c.tracks.count(3) == 1) << text;
      }
   }
}

} // namespace
