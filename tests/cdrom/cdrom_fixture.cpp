/*
 * Supplies the CD-ROM cases with output capture, a configured drive, self-closing handles and
 * table-of-contents replies. SetUp() fixes the log path, which attach() then hands to the drive
 * and log() reads back. A case therefore calls attach() before it opens a device or judges the
 * log.
 */
#include "cdrom_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "vfs_implementation.h"

namespace cdrom_test {

namespace fs = std::filesystem;

StdoutCapture::StdoutCapture()
{
   char name[] = "/tmp/cdrom_stdout_XXXXXX";
   const int fd = mkstemp(name);
   if (fd < 0)
      return;
   path_ = name;
   // Text buffered before the capture must reach the old output first, or it would land in the
   // file.
   fflush(stdout);
   saved_ = dup(STDOUT_FILENO);
   dup2(fd, STDOUT_FILENO);
   close(fd);
}

void StdoutCapture::stop()
{
   // Makes a second stop() harmless, and also covers a capture whose file could not be created.
   if (saved_ < 0)
      return;
   fflush(stdout);
   dup2(saved_, STDOUT_FILENO);
   close(saved_);
   saved_ = -1;
}

std::string StdoutCapture::text()
{
   stop();
   return discara_test::slurp(path_);
}

StdoutCapture::~StdoutCapture()
{
   stop();
   if (!path_.empty())
      fs::remove(path_);
}

void HandleClose::operator()(kovra_vfs_file *handle) const
{
   kovra_vfs_file_close_impl(handle);
}

void VdriveTest::SetUp()
{
   log_path_ = dir_.path() / "drive.log";
   /* The table of contents is shared by every handle of the process; each
    * case starts from a fresh one, as a fresh process would. */
   *kovra_vfs_file_get_cdrom_toc() = cdrom_toc{};
}

void VdriveTest::attach(const std::string &drives, const std::map<std::string, std::string> &more)
{
   discara_test::DriveSettings settings = more;
   // Set after copying `more`, so these three entries override any given there.
   settings["VDRIVE"] = drives;
   settings["VDRIVE_LOG"] = log_path_.string();
   settings["VDRIVE_NOSLEEP"] = "1";
   clear_log();
   drive_.attach(settings);
}

DriveLog VdriveTest::log() const
{
   return discara_test::read_drive_log(log_path_);
}

void VdriveTest::clear_log() const
{
   // The drive opens its log with O_APPEND, so its next line starts at the new beginning of the
   // file.
   std::ofstream(log_path_, std::ios::trunc);
}

Handle VdriveTest::open_device(int n) const
{
   auto *handle = static_cast<kovra_vfs_file *>(std::calloc(1, sizeof(kovra_vfs_file)));
   const std::string device = "/dev/sg" + std::to_string(n);
   handle->scheme = KOVRA_VFS_SCHEME_CDROM;
   handle->fp = std::fopen(device.c_str(), "r+b");
   if (!handle->fp)
   {
      std::free(handle);
      return nullptr;
   }
   return Handle(handle);
}

Handle VdriveTest::open_path(const std::string &path) const
{
   return Handle(
      kovra_vfs_file_open_impl(path.c_str(), KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE));
}

std::vector<uint8_t> full_toc(const std::vector<TocEntry> &entries)
{
   // Counts the two session bytes and 11 per descriptor, not itself: 7 entries give 79, in a reply
   // of 81 bytes.
   const size_t data_length = 2 + 11 * entries.size();
   uint8_t last_session = 1;
   for (const TocEntry &e : entries)
      last_session = std::max(last_session, e.session);
   std::vector<uint8_t> reply = {static_cast<uint8_t>(data_length >> 8), static_cast<uint8_t>(data_length), 1,
                                 last_session};
   for (const TocEntry &e : entries)
   {
      const std::vector<uint8_t> d = {e.session, e.adr_control, 0,      e.point, 0, 0, 0,
                                      0,         e.pmin,        e.psec, e.pframe};
      reply.insert(reply.end(), d.begin(), d.end());
   }
   return reply;
}

} // namespace cdrom_test
