// "cdrom://" handles of the native backend against the in-process virtual
// drive, with a disc image written by mkdisc for each case.

#include "file_stream.h"
#include "vfs_implementation.h"

#include "drive_log.h"
#include "drive_session.h"
#include "files.h"
#include "mkdisc.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CloseHandle
{
   void operator()(kovra_vfs_file *file) const { kovra_vfs_file_close_impl(file); }
};
using HandlePtr = std::unique_ptr<kovra_vfs_file, CloseHandle>;

using discara_test::slurp;

class VfsCdromTest : public ::testing::Test
{
protected:
   // One audio track of 2 seconds (150 frames) and one of 1 second.
   void SetUp() override
   {
      const std::string cue = discara_test::make_disc(root.path(), "disc", {"audio:2:ramp", "audio:1:ramp"});
      ASSERT_FALSE(::testing::Test::HasFailure());
      image = slurp(root.at("disc.bin"));

      drive.attach({{"VDRIVE", "1=" + cue}, {"VDRIVE_LOG", root.at("drive.log")}, {"VDRIVE_NOSLEEP", "1"}});

      // Reading the cue sheet fills the table of contents the tracks use.
      *kovra_vfs_file_get_cdrom_toc() = cdrom_toc{};
      HandlePtr sheet(kovra_vfs_file_open_impl("cdrom://drive1.cue", KOVRA_VFS_FILE_ACCESS_READ, 0));
      ASSERT_NE(sheet, nullptr);
      ASSERT_EQ(kovra_vfs_file_get_cdrom_toc()->num_tracks, 2);
   }

   size_t logged_commands() const { return discara_test::read_drive_log(root.at("drive.log")).lines.size(); }

   discara_test::TempDir root{"discara-vfs-cd"};
   std::string image;
   discara_test::DriveSession drive;
};

TEST_F(VfsCdromTest, CueSheetHandleKeepsThePathWithoutThePrefix)
{
   HandlePtr sheet(kovra_vfs_file_open_impl("cdrom://drive1.cue", KOVRA_VFS_FILE_ACCESS_READ, 0));
   ASSERT_NE(sheet, nullptr);
   EXPECT_EQ(sheet->scheme, KOVRA_VFS_SCHEME_CDROM);
   EXPECT_STREQ(kovra_vfs_file_get_path_impl(sheet.get()), "drive1.cue");
   EXPECT_GT(kovra_vfs_file_size_impl(sheet.get()), 0);
   EXPECT_EQ(kovra_vfs_file_tell_impl(sheet.get()), 0);
   EXPECT_EQ(kovra_vfs_file_error_impl(sheet.get()), 0);
}

TEST_F(VfsCdromTest, TrackStreamReadsTheDiscFrames)
{
   const int64_t track_bytes = 150 * 2352;
   for (unsigned hints : {0u, unsigned{KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED}})
   {
      // The unbuffered hint is dropped: the CD backend reads the drive itself.
      SCOPED_TRACE(hints ? "unbuffered" : "buffered");
      filestream *track = filestream_open("cdrom://drive1-track01.bin", KOVRA_VFS_FILE_ACCESS_READ, hints);
      ASSERT_NE(track, nullptr);
      kovra_vfs_file *handle = filestream_get_vfs_handle(track);
      EXPECT_EQ(handle->scheme, KOVRA_VFS_SCHEME_CDROM);
      EXPECT_EQ(handle->fd, 0);
      EXPECT_EQ(filestream_get_size(track), track_bytes);
      EXPECT_EQ(filestream_tell(track), 0);

      std::string frame(2940, '\0');
      ASSERT_EQ(filestream_read(track, frame.data(), 2940), 2940);
      EXPECT_TRUE(frame == image.substr(0, 2940));
      EXPECT_EQ(filestream_tell(track), 2940);

      ASSERT_EQ(filestream_seek(track, -1000, KOVRA_VFS_SEEK_POSITION_END), 0);
      EXPECT_EQ(filestream_read(track, frame.data(), 2940), 1000);
      EXPECT_TRUE(frame.substr(0, 1000) == image.substr(track_bytes - 1000, 1000));
      EXPECT_TRUE(filestream_eof(track));
      EXPECT_FALSE(filestream_error(track));
      EXPECT_EQ(filestream_close(track), 0);
   }
}

// Anything written to a SCSI generic device is taken as a command.
TEST_F(VfsCdromTest, WriteAndTruncateNeverReachTheDrive)
{
   HandlePtr track(
      kovra_vfs_file_open_impl("cdrom://drive1-track02.bin",
                               KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING, 0));
   ASSERT_NE(track, nullptr);
   const size_t before = logged_commands();
   const std::string command(16, '\xB9');
   EXPECT_EQ(kovra_vfs_file_write_impl(track.get(), command.data(), command.size()), -1);
   EXPECT_EQ(kovra_vfs_file_truncate_impl(track.get(), 0), -1);
   EXPECT_EQ(kovra_vfs_file_flush_impl(track.get()), 0);
   EXPECT_EQ(logged_commands(), before);

   // The track still reads as before.
   std::string frame(2352, '\0');
   EXPECT_EQ(kovra_vfs_file_read_impl(track.get(), frame.data(), frame.size()), 2352);
   EXPECT_TRUE(frame == image.substr(150 * 2352, 2352));
}

TEST_F(VfsCdromTest, MissingDriveOpensNothing)
{
   EXPECT_EQ(kovra_vfs_file_open_impl("cdrom://drive7.cue", KOVRA_VFS_FILE_ACCESS_READ, 0), nullptr);
   EXPECT_EQ(filestream_open("cdrom://drive7-track01.bin", KOVRA_VFS_FILE_ACCESS_READ, 0), nullptr);
}

} // namespace
