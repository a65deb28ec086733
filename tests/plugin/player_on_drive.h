#ifndef DISCARA_TESTS_PLAYER_ON_DRIVE_H
#define DISCARA_TESTS_PLAYER_ON_DRIVE_H

// A fresh copy of the player in the in-process host, on the virtual drive
// linked into the test program and loaded afresh with one disc in drive 0,
// every command it is sent logged; and the tray worked from a descriptor of
// the test's own, as another program works it.
//
// Header-only: the programs that include it link the drive's static
// library, which the test host library does not.

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive_log.h"
#include "drive_session.h"
#include "log_tail.h"
#include "temp_dir.h"
#include "test_host.h"

namespace discara_test {

class PlayerOnDrive
{
public:
   // The disc is the image at `cue`; the drive logs into dir/drive.log,
   // never sleeps and fails as `faults` says (VDRIVE_FAULTS).
   PlayerOnDrive(const TempDir &dir, const std::string &cue, const std::string &faults)
      : log_(dir.at("drive.log"))
   {
      drive_.attach({{"VDRIVE", "0=" + cue},
                     {"VDRIVE_LOG", dir.at("drive.log")},
                     {"VDRIVE_NOSLEEP", "1"},
                     {"VDRIVE_FAULTS", faults}});
      loaded_ = host.load();
      if (!loaded_)
         return;
      host.start();
      EXPECT_TRUE(host.load_content("cdrom://drive0.cue"));
      log_.take(); // the load's commands
      load_logs_ = host.logs.size();
   }

   ~PlayerOnDrive()
   {
      if (loaded_)
         host.stop();
   }

   PlayerOnDrive(const PlayerOnDrive &) = delete;
   PlayerOnDrive &operator=(const PlayerOnDrive &) = delete;

   bool loaded() const { return loaded_; }

   // What the player logged since the content was loaded.
   std::vector<std::string> frame_logs() const
   {
      return std::vector<std::string>(host.logs.begin() + long(load_logs_), host.logs.end());
   }

   // What the drive logged since the last call (or the load).
   DriveLog take_drive_log() { return parse_drive_log(log_.take()); }

   TestHost host;

private:
   LogTail log_;
   bool loaded_ = false;
   // Detached first, once the host has stopped.
   DriveSession drive_;
   size_t load_logs_ = 0;
};

// START STOP UNIT to drive 0 from a descriptor of the test's own: 02h opens
// the tray, 03h closes it.
inline void start_stop(unsigned char action)
{
   const int fd = open("/dev/sg0", O_RDWR);
   ASSERT_GE(fd, 0);
   unsigned char cdb[6] = {0x1B, 0, 0, 0, action, 0};
   unsigned char sense[16] = {};
   sg_io_hdr_t io{};
   io.interface_id = 'S';
   io.dxfer_direction = SG_DXFER_NONE;
   io.cmd_len = sizeof(cdb);
   io.cmdp = cdb;
   io.mx_sb_len = sizeof(sense);
   io.sbp = sense;
   io.timeout = 5000;
   EXPECT_EQ(ioctl(fd, SG_IO, &io), 0);
   EXPECT_EQ(io.info & SG_INFO_CHECK, 0u);
   close(fd);
}

} // namespace discara_test

#endif
