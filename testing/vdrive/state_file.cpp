/*
 * Shares one emulated drive's state between processes through a small text file, named by a hash
 * of the drive's setting. Callers take lock(), then read() and perhaps write(), then unlock();
 * read() and write() don't lock by themselves. A write puts a complete new file in place by rename
 * and then raises a counter mapped from the lock file. The descriptor of the last file read or
 * written stays open with the parsed state, so the two peeks can answer without parsing as long as
 * counter and file are unchanged. When the counter can't be mapped, nothing is cached and each
 * read() parses the file.
 */
#include "state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vdrive {
namespace {

constexpr const char *kMagic = "vdrive-state 1";
constexpr std::size_t kMaxFileSize = 4096;

// A folder of the drives' files, "vdrive" under the runtime or temporary
// folder, made on first use.
std::string state_directory()
{
   std::string base = "/tmp";
   for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"})
   {
      const char *dir = std::getenv(name);
      // The first absolute path wins, so XDG_RUNTIME_DIR goes before TMPDIR; an unset, empty or
      // relative value is skipped. With only TMPDIR=/var/tmp set, the folder is /var/tmp/vdrive.
      if (dir && *dir == '/')
      {
         base = dir;
         break;
      }
   }
   // The mkdir result is ignored because the folder usually exists already; a folder that can't be
   // used shows up when lock() opens its file there.
   const std::string folder = base + "/vdrive";
   ::mkdir(folder.c_str(), 0700);
   return folder;
}

// FNV-1a, 64 bits: a file name from the setting, which may hold any path.
std::uint64_t fnv1a(const std::string &text)
{
   std::uint64_t hash = 0xcbf29ce484222325ull;
   for (unsigned char c : text)
   {
      // The xor comes before the multiplication, which wraps modulo 2^64. Processes must agree on
      // this hash, or the same setting would lead them to different files. Two settings with one
      // hash are told apart by the "setting" line that parse() checks.
      hash ^= c;
      hash *= 0x100000001b3ull;
   }
   return hash;
}

void report(const std::string &message)
{
   const std::string line = "vdrive: " + message + "\n";
   [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// The order and spelling of the lines are the format: parse() takes them in this same sequence, so
// a change here needs one there and a new kMagic. An empty image identity is written as "-".
std::string serialize(const std::string &setting, const std::string &image, const SharedState &s)
{
   std::ostringstream out;
   out << kMagic << '\n'
       << "setting " << setting << '\n'
       << "image " << (image.empty() ? "-" : image) << '\n'
       << "tray " << (s.tray_open ? "open" : "closed") << '\n'
       << "medium " << (s.loaded ? "present" : "absent") << '\n'
       << "lock " << int{s.prevent} << ' ' << int{s.persistent} << '\n'
       << "generation " << s.generation << '\n'
       << "event " << int{static_cast<std::uint8_t>(s.media_event)} << '\n'
       << "audio " << int{static_cast<std::uint8_t>(s.audio)} << ' ' << s.position << ' ' << s.end << ' '
       << s.since << '\n';
   return out.str();
}

// Reads "KEY VALUE" where VALUE is the rest of the line.
bool take_line(std::istringstream &in, const char *key, std::string &value)
{
   std::string line;
   if (!std::getline(in, line))
      return false;
   const std::size_t n = std::strlen(key);
   // For key "tray" and line "tray open", n is 4, line[4] must be the space, and the value starts
   // at 5. A bare "tray" is refused, while "tray " gives an empty value.
   if (line.size() < n + 1 || line.compare(0, n, key) != 0 || line[n] != ' ')
      return false;
   value = line.substr(n + 1);
   return true;
}

// Any third word fails and leaves `out` untouched.
bool parse_flag(const std::string &text, const char *yes, const char *no, bool &out)
{
   if (text == yes)
      out = true;
   else if (text == no)
      out = false;
   else
      return false;
   return true;
}

} // namespace

// Device, inode, size and modification time stand for the image, so replacing or editing it makes
// a stored state count as another image's. Empty for no path or a failed stat.
std::string image_identity(const std::string &path)
{
   struct stat st
   {};
   if (path.empty() || ::stat(path.c_str(), &st) != 0)
      return {};
   std::ostringstream out;
   out << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.'
       << st.st_mtim.tv_nsec;
   return out.str();
}

StateFile::StateFile(const std::string &setting, std::string image)
   : setting_(setting), image_(std::move(image))
{
   char name[64];
   std::snprintf(name, sizeof name, "/vdrive-%016llx.state", static_cast<unsigned long long>(fnv1a(setting)));
   path_ = state_directory() + name;
}

StateFile::~StateFile()
{
   forget();
   if (write_count_)
      ::munmap(write_count_, sizeof *write_count_);
   if (lock_fd_ >= 0)
      ::close(lock_fd_);
}

bool StateFile::Version::operator==(const Version &other) const
{
   return writes == other.writes && size == other.size && changed.tv_sec == other.changed.tv_sec &&
          changed.tv_nsec == other.changed.tv_nsec;
}

// The acquire load pairs with the increment in write(). Without a mapping it gives 0, which is why
// current_version() tests the pointer itself.
std::uint64_t StateFile::writes() const
{
   return write_count_ ? __atomic_load_n(write_count_, __ATOMIC_ACQUIRE) : 0;
}

std::optional<StateFile::Version> StateFile::current_version() const
{
   struct stat st
   {};
   // A link count of 0 means that another file was renamed over the held one, or that it was
   // deleted, so its state is no longer current.
   if (!write_count_ || held_fd_ < 0 || ::fstat(held_fd_, &st) != 0 || st.st_nlink == 0)
      return std::nullopt;
   return Version{writes(), st.st_size, st.st_ctim};
}

// Takes ownership of `fd`. If no version can be had, the descriptor is kept but the peeks won't
// use the state.
void StateFile::hold(int fd, const SharedState &state)
{
   forget();
   held_fd_ = fd;
   cached_version_ = current_version();
   cached_ = state;
}

// `cached_` keeps its old value, which is harmless since both peeks look at `cached_version_`
// first.
void StateFile::forget()
{
   if (held_fd_ >= 0)
      ::close(held_fd_);
   held_fd_ = -1;
   cached_version_.reset();
}

std::optional<SharedState> StateFile::peek()
{
   // The file was the cached state while it was still linked and unchanged;
   // a write of any drive process renames a new file over it first.
   unchecked_reads_ = 0;
   if (cached_version_ && current_version() == cached_version_)
      return cached_;
   return std::nullopt;
}

// Compares only the mapped counter, which costs no system call. A file deleted or replaced without
// raising the counter goes unnoticed here, so after kRecheckEvery such answers peek() does the
// full check and restarts the count.
std::optional<SharedState> StateFile::peek_for_reads()
{
   if (cached_version_ && unchecked_reads_ < kRecheckEvery && writes() == cached_version_->writes)
   {
      ++unchecked_reads_;
      return cached_;
   }
   return peek();
}

// The lock is on a separate file because write() replaces the state file: a lock on that would
// stay with the old inode, and two processes could each hold one.
bool StateFile::lock()
{
   if (lock_fd_ < 0)
   {
      lock_fd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (lock_fd_ < 0)
      {
         if (!reported_)
            report("cannot use the state file " + path_ + ": " + std::strerror(errno) +
                   "; this drive's state stays in this process");
         reported_ = true;
         return false;
      }
      // The write count: eight bytes at the start of the lock file, shared
      // by every process that maps it. Without it every read parses the file.
      struct stat st
      {};
      // Only a file shorter than the counter is extended, with zero bytes, so a count already in
      // use by other processes survives.
      if (::fstat(lock_fd_, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof *write_count_) ||
                                          ::ftruncate(lock_fd_, sizeof *write_count_) == 0))
      {
         void *map = ::mmap(nullptr, sizeof *write_count_, PROT_READ | PROT_WRITE, MAP_SHARED, lock_fd_, 0);
         if (map != MAP_FAILED)
            write_count_ = static_cast<std::uint64_t *>(map);
      }
   }
   while (::flock(lock_fd_, LOCK_EX) != 0)
      if (errno != EINTR)
         return false;
   return true;
}

void StateFile::unlock()
{
   if (lock_fd_ >= 0)
      ::flock(lock_fd_, LOCK_UN);
}

std::optional<SharedState> StateFile::read()
{
   // Called with the lock held, so no drive process writes meanwhile.
   if (const auto state = peek())
      return state;
   forget();

   const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
   if (fd < 0)
      return std::nullopt;
   // The version before the text: a change made while it is read shows
   // as a newer version next time.
   struct stat before
   {};
   // Without the counter a later change couldn't be detected cheaply, so the state is then
   // returned but not cached.
   const bool known = write_count_ && ::fstat(fd, &before) == 0;
   // One byte more than allowed, so that an oversized file fills the buffer and parse() sees 4097
   // > 4096 and rejects it.
   std::array<char, kMaxFileSize + 1> buffer;
   std::size_t size = 0;
   for (;;)
   {
      const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
      if (n < 0 && errno == EINTR)
         continue;
      if (n <= 0)
         break;
      size += static_cast<std::size_t>(n);
      if (size == buffer.size())
         break;
   }

   auto state = parse(buffer.data(), size);
   if (state && known)
   {
      // The descriptor now belongs to the cache and is closed by forget().
      held_fd_ = fd;
      cached_version_ = Version{writes(), before.st_size, before.st_ctim};
      cached_ = *state;
   }
   else
   {
      ::close(fd);
   }
   return state;
}

std::optional<SharedState> StateFile::parse(const char *text, std::size_t size)
{
   const auto reject = [&](const std::string &why) -> std::optional<SharedState> {
      // `reported_` is shared with lock(), so an object prints at most one message in its life.
      if (!reported_)
         report("state file " + path_ + " " + why + "; drive " + setting_ +
                " starts from the image's defaults");
      reported_ = true;
      return std::nullopt;
   };
   if (size > kMaxFileSize)
      return reject("is corrupt");
   std::istringstream in(std::string(text, size));
   std::string line;
   SharedState s;
   std::string value;
   if (!std::getline(in, line) || line != kMagic)
      return reject("is corrupt");
   if (!take_line(in, "setting", value))
      return reject("is corrupt");
   if (value != setting_)
      return reject("belongs to another drive (" + value + ")");
   if (!take_line(in, "image", value))
      return reject("is corrupt");
   if (value != (image_.empty() ? "-" : image_))
      return reject("belongs to another image");
   if (!take_line(in, "tray", value) || !parse_flag(value, "open", "closed", s.tray_open))
      return reject("is corrupt");
   if (!take_line(in, "medium", value) || !parse_flag(value, "present", "absent", s.loaded))
      return reject("is corrupt");
   int prevent = 0, persistent = 0, event = 0, audio = 0;
   // A trailing %c catches leftovers: "1 0" converts two items and passes, "1 0 x" converts three
   // and is refused.
   char extra = 0;
   if (!take_line(in, "lock", value) ||
       std::sscanf(value.c_str(), "%d %d %c", &prevent, &persistent, &extra) != 2 || prevent < 0 ||
       prevent > 1 || persistent < 0 || persistent > 1)
      return reject("is corrupt");
   unsigned long generation = 0;
   if (!take_line(in, "generation", value) ||
       std::sscanf(value.c_str(), "%lu %c", &generation, &extra) != 1 || generation > 0xFFFFFFFFul)
      return reject("is corrupt");
   if (!take_line(in, "event", value) || std::sscanf(value.c_str(), "%d %c", &event, &extra) != 1 ||
       event < 0 || event > 3)
      return reject("is corrupt");
   long long position = 0, end = 0, since = 0;
   // Both positions are limited to 0x7FFFFFFF so that the casts to 32 bits below lose nothing.
   if (!take_line(in, "audio", value) ||
       std::sscanf(value.c_str(), "%d %lld %lld %lld %c", &audio, &position, &end, &since, &extra) != 4 ||
       audio < 0 || audio > 3 || position < 0 || end < 0 || position > 0x7FFFFFFF || end > 0x7FFFFFFF)
      return reject("is corrupt");
   // The newline after the audio line leaves nothing to read, so any further line means a damaged
   // file.
   if (std::getline(in, line))
      return reject("is corrupt");
   s.prevent = prevent;
   s.persistent = persistent;
   s.generation = static_cast<std::uint32_t>(generation);
   s.media_event = static_cast<MediaEvent>(event);
   s.audio = static_cast<AudioState>(audio);
   s.position = static_cast<std::int32_t>(position);
   s.end = static_cast<std::int32_t>(end);
   s.since = since;
   return s;
}

// Needs the lock held. Failure isn't returned: the previous file stays in place and the next
// read() parses it.
void StateFile::write(const SharedState &state)
{
   const std::string text = serialize(setting_, image_, state);
   // The temporary file lies in the same folder, since rename() replaces atomically only within
   // one file system.
   std::string temporary = path_ + ".XXXXXX";
   const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
   if (fd < 0)
      return;
   bool ok = true;
   std::size_t at = 0;
   while (ok && at < text.size())
   {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR)
         continue;
      ok = n > 0;
      at += ok ? static_cast<std::size_t>(n) : 0;
   }
   forget();
   if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0)
   {
      ::close(fd);
      ::unlink(temporary.c_str());
      return;
   }
   // Called with the lock held: the new count is this write's, and the
   // file under the name is the one just written, held open from now on.
   if (write_count_)
   {
      // The increment follows the rename, so whoever sees the new count finds the new file, and
      // precedes hold(), so the cached version includes it.
      __atomic_add_fetch(write_count_, 1, __ATOMIC_ACQ_REL);
      hold(fd, state);
   }
   else
   {
      ::close(fd);
   }
}

} // namespace vdrive
