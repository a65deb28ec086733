#include "cdrom_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vdrive.h"
#include "vfs_implementation.h"

extern char **environ;

namespace cdrom_test {

namespace fs = std::filesystem;

std::vector<Command> DriveLog::with_opcode(const std::string &opcode) const
{
   std::vector<Command> found;
   for (const Command &c : commands)
      if (c.cdb.rfind(opcode, 0) == 0)
         found.push_back(c);
   return found;
}

std::vector<std::string> DriveLog::cdbs() const
{
   std::vector<std::string> out;
   for (const Command &c : commands)
      out.push_back(c.cdb);
   return out;
}

StdoutCapture::StdoutCapture()
{
   char name[] = "/tmp/cdrom_stdout_XXXXXX";
   const int fd = mkstemp(name);
   if (fd < 0)
      return;
   path_ = name;
   fflush(stdout);
   saved_ = dup(STDOUT_FILENO);
   dup2(fd, STDOUT_FILENO);
   close(fd);
}

void StdoutCapture::stop()
{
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
   std::ifstream in(path_, std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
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

void VdriveTest::TearDown()
{
   unsetenv("VDRIVE");
   vdrive_reload();
}

void VdriveTest::attach(const std::string &drives, const std::map<std::string, std::string> &more)
{
   for (const char *name : {"VDRIVE_FAULTS", "VDRIVE_REPLY", "VDRIVE_INQUIRY"})
      unsetenv(name);
   setenv("VDRIVE", drives.c_str(), 1);
   setenv("VDRIVE_LOG", log_path_.c_str(), 1);
   setenv("VDRIVE_NOSLEEP", "1", 1);
   for (const auto &[name, value] : more)
      setenv(name.c_str(), value.c_str(), 1);
   clear_log();
   vdrive_reload();
}

DriveLog VdriveTest::log() const
{
   DriveLog log;
   std::ifstream in(log_path_);
   std::string line;
   while (std::getline(in, line))
   {
      log.lines.push_back(line);
      std::istringstream fields(line);
      std::string first;
      std::getline(fields, first, '\t');
      if (first == "sleep")
      {
         std::string seconds;
         std::getline(fields, seconds);
         log.sleeps.push_back(seconds);
         continue;
      }
      Command c;
      c.device = first;
      std::string length;
      std::getline(fields, c.cdb, '\t');
      std::getline(fields, length, '\t');
      std::getline(fields, c.result);
      c.length = static_cast<unsigned>(std::strtoul(length.c_str(), nullptr, 10));
      log.commands.push_back(c);
   }
   return log;
}

void VdriveTest::clear_log() const
{
   std::ofstream(log_path_, std::ios::trunc);
}

std::string VdriveTest::make_disc(const std::string &name, const std::vector<std::string> &tracks,
                                  const std::vector<std::string> &options) const
{
   return mkdisc(dir_.path(), name, tracks, options);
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

std::vector<uint8_t> VdriveTest::read_all(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string mkdisc(const fs::path &dir, const std::string &name, const std::vector<std::string> &tracks,
                   const std::vector<std::string> &options)
{
   /* mkdisc sits in bin/ of the build, beside this program. */
   const char *build = std::getenv("DISCARA_BUILD_DIR");
   const std::string tool = build ? std::string(build) + "/bin/mkdisc"
                                  : (fs::read_symlink("/proc/self/exe").parent_path() / "mkdisc").string();
   const std::string cue = (dir / (name + ".cue")).string();

   std::vector<std::string> words = {tool};
   words.insert(words.end(), options.begin(), options.end());
   words.push_back(cue);
   words.insert(words.end(), tracks.begin(), tracks.end());
   std::vector<char *> argv;
   for (std::string &w : words)
      argv.push_back(w.data());
   argv.push_back(nullptr);

   pid_t pid = 0;
   int status = -1;
   if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
      waitpid(pid, &status, 0);
   EXPECT_EQ(status, 0) << "mkdisc failed for " << cue;
   return cue;
}

std::string hex(const std::vector<uint8_t> &bytes)
{
   std::string out;
   char digits[3];
   for (uint8_t b : bytes)
   {
      std::snprintf(digits, sizeof(digits), "%02X", b);
      out += digits;
   }
   return out;
}

std::vector<uint8_t> full_toc(const std::vector<TocEntry> &entries)
{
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
