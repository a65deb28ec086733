#ifndef DISCARA_TESTS_CDROM_FIXTURE_H
#define DISCARA_TESTS_CDROM_FIXTURE_H

/* Shared by the CD-ROM suites: every case runs against the in-process
 * virtual drive, configured afresh per case, and reads the drive's command
 * log to see what was sent. */

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive_log.h"
#include "drive_session.h"
#include "files.h"
#include "hex.h"
#include "mkdisc.h"
#include "temp_dir.h"
#include "vfs_implementation.h"

namespace cdrom_test {

using discara_test::DriveCommand;
using discara_test::DriveLog;
using discara_test::hex;
using discara_test::slurp;
using discara_test::slurp_bytes;

/* Redirects standard output (the stdio stream and descriptor 1) into a file
 * until text() is called or the object goes away. */
class StdoutCapture
{
public:
   StdoutCapture();
   ~StdoutCapture();
   StdoutCapture(const StdoutCapture &) = delete;
   StdoutCapture &operator=(const StdoutCapture &) = delete;

   /* Stops capturing and gives what was printed. */
   std::string text();

private:
   void stop();
   std::filesystem::path path_;
   int saved_ = -1;
};

struct HandleClose
{
   void operator()(kovra_vfs_file *handle) const;
};
using Handle = std::unique_ptr<kovra_vfs_file, HandleClose>;

class VdriveTest : public ::testing::Test
{
protected:
   void SetUp() override;

   /* Sets VDRIVE and the given further settings (VDRIVE_FAULTS,
    * VDRIVE_REPLY, VDRIVE_INQUIRY; anything not named is cleared), with
    * logging into a fresh file and sleeping off, and reloads the drive. */
   void attach(const std::string &drives, const std::map<std::string, std::string> &more = {});

   /* Everything logged since attach() or the last clear_log(). */
   [[nodiscard]] DriveLog log() const;
   void clear_log() const;

   /* Writes dir/name.cue and .bin with mkdisc; returns the cue path. */
   std::string make_disc(const std::string &name, const std::vector<std::string> &tracks,
                         const std::vector<std::string> &options = {}) const
   {
      return discara_test::make_disc(dir_.path(), name, tracks, options);
   }

   /* A native handle whose fp is /dev/sgN opened as the CD backend opens
    * it; for commands that need no table of contents. */
   [[nodiscard]] Handle open_device(int n) const;

   /* The native backend's open of a full path such as cdrom://drive1.cue. */
   [[nodiscard]] Handle open_path(const std::string &path) const;

   discara_test::TempDir dir_{"cdrom_test"};
   std::filesystem::path log_path_;
   // Detached, and the environment as it was, before dir_ goes.
   discara_test::DriveSession drive_;
};

/* A full TOC reply (READ TOC format 2) holding the given 11-byte
 * descriptors, with a data length that covers them. */
struct TocEntry
{
   uint8_t session;
   uint8_t adr_control; /* ADR in the high nibble */
   uint8_t point;
   uint8_t pmin, psec, pframe;
};
[[nodiscard]] std::vector<uint8_t> full_toc(const std::vector<TocEntry> &entries);

} // namespace cdrom_test

#endif
