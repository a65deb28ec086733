#include "state_file.h"

#include "user_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string_view>

namespace vdrive {
namespace {

constexpr const char *kMagic = "vdrive-state 1";
constexpr std::size_t kMaxFileSize = 4096;
// A temporary file lives from the start of a write to its rename, which
// takes microseconds: one older than this was left by a killed writer.
constexpr std::time_t kStaleAfter = 60; // seconds
constexpr std::size_t kHashDigits = 16;
constexpr std::size_t kSuffixLength = 6; // of a temporary file's name, as mkstemp makes it
constexpr std::string_view kNamePrefix = "vdrive-";
constexpr std::string_view kTemporaryInfix = ".state.";

// "vdrive" under the runtime folder, else the temporary one, else /tmp.
std::string state_folder()
{
   std::string base = "/tmp";
   for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"})
   {
      const char *dir = std::getenv(name);
      if (dir && *dir == '/')
      {
         base = dir;
         break;
      }
   }
   return base + "/vdrive";
}

// Opens the folder of the drives' files at `path`, made first when it is
// missing. It is the user's own or none: another user who may write in it
// could put a link where the drive opens its files, and the drive would
// write the link's target as its own. -1 with `why` set for one that
// belongs to someone else, that others may write to or that is a link;
// -1 with `why` empty and errno set when it cannot be opened at all.
int open_own_folder(const std::string &path, std::string &why)
{
   ::mkdir(path.c_str(), 0700);
   const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
   struct stat st
   {};
   if (fd < 0)
   {
      const int error = errno;
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
         why = "is a symbolic link";
      else if ((error == ENOTDIR || error == ELOOP) && ::lstat(path.c_str(), &st) == 0)
         why = "is not a folder";
      errno = error;
      return -1;
   }
   if (::fstat(fd, &st) != 0)
      why = std::strerror(errno);
   else if (st.st_uid != ::geteuid())
      why = "is not yours (its owner is uid " + std::to_string(st.st_uid) + ")";
   else if (st.st_mode & (S_IWGRP | S_IWOTH))
   {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      why = std::string("can be written by others (mode ") + mode + ")";
   }
   if (why.empty())
      return fd;
   ::close(fd);
   return -1;
}

// A regular file of this user's. Nobody else puts anything into the
// user's own folder, but a name may still hold a FIFO, a folder or a
// device node made by hand.
bool regular_file_of_ours(int fd)
{
   struct stat st
   {};
   return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool is_hex_digit(char c)
{
   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_suffix_char(char c)
{
   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "vdrive-<hash>.state.XXXXXX": a state file being written.
bool is_temporary_name(std::string_view name)
{
   if (name.size() != kNamePrefix.size() + kHashDigits + kTemporaryInfix.size() + kSuffixLength ||
       !name.starts_with(kNamePrefix))
      return false;
   const std::string_view hash = name.substr(kNamePrefix.size(), kHashDigits);
   const std::string_view infix = name.substr(kNamePrefix.size() + kHashDigits, kTemporaryInfix.size());
   const std::string_view suffix = name.substr(name.size() - kSuffixLength);
   return std::all_of(hash.begin(), hash.end(), is_hex_digit) && infix == kTemporaryInfix &&
          std::all_of(suffix.begin(), suffix.end(), is_suffix_char);
}

// Removes the temporary files that writers killed between the start of a
// write and its rename left behind: by age, so that it holds for every
// drive's files, whoever holds which lock. Only regular files of this
// user's, by name relative to the folder.
void remove_stale_temporaries(int folder_fd)
{
   const int scan_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
   DIR *dir = scan_fd >= 0 ? ::fdopendir(scan_fd) : nullptr;
   if (!dir)
   {
      if (scan_fd >= 0)
         ::close(scan_fd);
      return;
   }
   const std::time_t now = std::time(nullptr);
   while (const dirent *entry = ::readdir(dir))
   {
      struct stat st
      {};
      if (is_temporary_name(entry->d_name) &&
          ::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid() && now - st.st_mtime > kStaleAfter)
         ::unlinkat(folder_fd, entry->d_name, 0);
   }
   ::closedir(dir);
}

// Six characters for a temporary file's name; the name is taken with
// O_EXCL, so they need to differ, not to be unpredictable.
std::string temporary_suffix()
{
   static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
   static std::atomic<std::uint64_t> serial{0};
   timespec now{};
   ::clock_gettime(CLOCK_REALTIME, &now);
   // splitmix64 of the time, the process and a serial number.
   std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                        (static_cast<std::uint64_t>(::getpid()) << 42) ^
                        (serial.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
   bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
   bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
   bits ^= bits >> 31;
   std::string suffix;
   for (std::size_t i = 0; i < kSuffixLength; ++i, bits /= sizeof kChars - 1)
      suffix += kChars[bits % (sizeof kChars - 1)];
   return suffix;
}

// Where a lock file without a whole count (new, or cut short) starts
// again: the clock's nanoseconds, past any count that one write at a time
// raised from an earlier start, so that no process that read the state at
// an old count takes a new one for it.
std::uint64_t fresh_count()
{
   timespec now{};
   ::clock_gettime(CLOCK_REALTIME, &now);
   return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

enum class Wait
{
   kTaken,
   kHeld, // by another open file for kLockWait
   kFailed,
};

// flock without blocking, again and again until it is taken or the wait
// is over: a blocking flock waits for ever for a stopped holder. The
// pauses are clock_nanosleep's, past the drive's own nanosleep, which logs
// a program's sleeps and may skip them.
Wait take_lock(int fd)
{
   const auto give_up = std::chrono::steady_clock::now() + StateFile::kLockWait;
   long pause = 1000000; // nanoseconds, doubled up to 64 ms
   for (;;)
   {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
         return Wait::kTaken;
      if (errno == EINTR)
         continue;
      if (errno != EWOULDBLOCK)
         return Wait::kFailed;
      if (std::chrono::steady_clock::now() >= give_up)
         return Wait::kHeld;
      const timespec interval{0, pause};
      ::clock_nanosleep(CLOCK_MONOTONIC, 0, &interval, nullptr);
      pause = std::min(pause * 2, 64000000L);
   }
}

// FNV-1a, 64 bits: a file name from the setting, which may hold any path.
std::uint64_t fnv1a(const std::string &text)
{
   std::uint64_t hash = 0xcbf29ce484222325ull;
   for (unsigned char c : text)
   {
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
   // Only for another disc than the setting's, so that the files of a drive
   // whose disc was never changed read as ever.
   if (!s.disc.empty())
      out << "disc " << s.disc << '\n';
   return out.str();
}

// Reads "KEY VALUE" where VALUE is the rest of the line.
bool take_line(std::istringstream &in, const char *key, std::string &value)
{
   std::string line;
   if (!std::getline(in, line))
      return false;
   const std::size_t n = std::strlen(key);
   if (line.size() < n + 1 || line.compare(0, n, key) != 0 || line[n] != ' ')
      return false;
   value = line.substr(n + 1);
   return true;
}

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
   : folder_(state_folder()), setting_(setting), image_(std::move(image))
{
   char name[64];
   std::snprintf(name, sizeof name, "vdrive-%016llx.state", static_cast<unsigned long long>(fnv1a(setting)));
   name_ = name;
   path_ = folder_ + "/" + name_;
}

StateFile::~StateFile()
{
   forget();
   if (write_count_)
      ::munmap(const_cast<std::uint64_t *>(write_count_), sizeof *write_count_);
   if (lock_fd_ >= 0)
      ::close(lock_fd_);
   if (folder_fd_ >= 0)
      ::close(folder_fd_);
}

bool StateFile::Version::operator==(const Version &other) const
{
   return writes == other.writes && size == other.size && changed.tv_sec == other.changed.tv_sec &&
          changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<std::uint64_t> StateFile::stored_writes() const
{
   std::uint64_t count = 0;
   if (lock_fd_ < 0 || ::pread(lock_fd_, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count))
      return std::nullopt;
   return count;
}

// Anyone who may write the lock file may cut it short under the mapping
// at any moment, and a load from a page past the end of a file is a
// SIGBUS: the count is loaded as the caller's memory is copied, under the
// drive's fault handler (or by a system call that answers EFAULT, once the
// program has a handler of its own). A cut file is then a count that
// cannot be told, and the state is read under the lock, never a dead
// process. A look at the file's size first would not do: the file may be
// cut between the look and the load. The reads of the disc keep their
// fast path: no system call while the fault handler is the drive's.
std::optional<std::uint64_t> StateFile::mapped_writes() const
{
   std::uint64_t count = 0;
   if (!write_count_ || !copy_from_user(&count, write_count_, sizeof count))
      return std::nullopt;
   std::atomic_thread_fence(std::memory_order_acquire); // what the count tells of comes after it
   return count;
}

std::optional<StateFile::Version> StateFile::current_version(std::optional<std::uint64_t> writes) const
{
   struct stat st
   {};
   if (!writes || held_fd_ < 0 || ::fstat(held_fd_, &st) != 0 || st.st_nlink == 0)
      return std::nullopt;
   return Version{*writes, st.st_size, st.st_ctim};
}

void StateFile::hold(int fd, const SharedState &state, std::uint64_t writes)
{
   forget();
   held_fd_ = fd;
   cached_version_ = current_version(writes);
   cached_ = state;
}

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
   if (cached_version_ && current_version(mapped_writes()) == cached_version_)
      return cached_;
   return std::nullopt;
}

std::optional<SharedState> StateFile::peek_for_reads()
{
   if (cached_version_ && unchecked_reads_ < kRecheckEvery && mapped_writes() == cached_version_->writes)
   {
      ++unchecked_reads_;
      return cached_;
   }
   return peek();
}

void StateFile::report_unusable(const std::string &problem, const std::string &hint)
{
   if (!reported_)
      report(problem + "; this drive's state stays in this process" + hint);
   reported_ = true;
}

bool StateFile::open_files()
{
   if (folder_fd_ < 0)
   {
      std::string why;
      folder_fd_ = open_own_folder(folder_, why);
      if (folder_fd_ < 0)
      {
         const int error = errno;
         if (why.empty())
            report_unusable("cannot use the state file " + path_ + ": " + std::strerror(error));
         else
            report_unusable("state folder " + folder_ + " " + why,
                            " (XDG_RUNTIME_DIR or TMPDIR may name a folder of one's own)");
         return false;
      }
   }
   // O_NONBLOCK: nothing in the file's place holds up the open; fstat then
   // refuses what is not a regular file.
   const std::string lock_name = name_ + ".lock";
   lock_fd_ =
      ::openat(folder_fd_, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
   if (lock_fd_ < 0)
   {
      const int error = errno;
      report_unusable("cannot use the state file " + path_ + ": " + lock_name + ": " + std::strerror(error));
      return false;
   }
   if (!regular_file_of_ours(lock_fd_))
   {
      ::close(lock_fd_);
      lock_fd_ = -1;
      report_unusable("cannot use the state file " + path_ + ": " + lock_name +
                      " is not a regular file of yours");
      return false;
   }
   return true;
}

std::optional<std::uint64_t> StateFile::count_writes()
{
   if (const auto count = stored_writes())
      return count;
   const std::uint64_t count = fresh_count();
   if (::pwrite(lock_fd_, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count))
      return std::nullopt;
   return count;
}

void StateFile::prepare()
{
   prepared_ = true;
   static_cast<void>(count_writes());
   // The write count: eight bytes at the start of the lock file, shared by
   // every process that maps it, raised by each write under the lock.
   // Without it every command reads the file.
   void *map = ::mmap(nullptr, sizeof *write_count_, PROT_READ, MAP_SHARED, lock_fd_, 0);
   if (map != MAP_FAILED)
      write_count_ = static_cast<const std::uint64_t *>(map);
   remove_stale_temporaries(folder_fd_);
}

bool StateFile::lock()
{
   if (lock_fd_ < 0 && !open_files())
      return false;
   switch (take_lock(lock_fd_))
   {
   case Wait::kTaken:
      break;
   case Wait::kHeld:
      report_unusable("the state file's lock " + path_ + ".lock has been held by another process for " +
                      std::to_string(kLockWait.count()) + " s");
      return false;
   case Wait::kFailed:
   {
      const int error = errno;
      report_unusable("cannot lock the state file " + path_ + ".lock: " + std::strerror(error));
      return false;
   }
   }
   if (!prepared_)
      prepare();
   return true;
}

void StateFile::unlock()
{
   if (lock_fd_ >= 0)
      ::flock(lock_fd_, LOCK_UN);
}

std::optional<SharedState> StateFile::reject(const std::string &why)
{
   if (!reported_)
      report("state file " + path_ + " " + why + "; drive " + setting_ + " starts from the image's defaults");
   reported_ = true;
   return std::nullopt;
}

std::optional<SharedState> StateFile::read()
{
   // Called with the lock held, so no drive process writes meanwhile.
   unchecked_reads_ = 0;
   const std::optional<std::uint64_t> writes = count_writes();
   if (cached_version_ && current_version(writes) == cached_version_)
      return cached_;
   forget();

   const int fd = ::openat(folder_fd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
   if (fd < 0)
      return errno == ELOOP ? reject("is a symbolic link") : std::nullopt;
   // The version before the text: a change made while it is read shows
   // as a newer version next time.
   struct stat before
   {};
   if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
   {
      ::close(fd);
      return reject("is not a regular file");
   }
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
   if (state && writes)
   {
      held_fd_ = fd;
      cached_version_ = Version{*writes, before.st_size, before.st_ctim};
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
   if (!take_line(in, "audio", value) ||
       std::sscanf(value.c_str(), "%d %lld %lld %lld %c", &audio, &position, &end, &since, &extra) != 4 ||
       audio < 0 || audio > 3 || position < 0 || end < 0 || position > 0x7FFFFFFF || end > 0x7FFFFFFF)
      return reject("is corrupt");
   if (std::getline(in, line))
   {
      // A path holds no line break (the front panel refuses one), so the
      // rest of the line is the disc.
      if (!line.starts_with("disc ") || line.size() == 5 ||
          (line.substr(5) != SharedState::kNoDisc && line[5] != '/'))
         return reject("is corrupt");
      s.disc = line.substr(5);
   }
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

int StateFile::create_temporary(std::string &name) const
{
   for (int attempt = 0; attempt < 100; ++attempt)
   {
      name = name_ + "." + temporary_suffix();
      const int fd =
         ::openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0 || errno != EEXIST)
         return fd;
   }
   return -1;
}

bool StateFile::write(const SharedState &state)
{
   if (folder_fd_ < 0 || lock_fd_ < 0)
      return false;
   const std::string text = serialize(setting_, image_, state);
   forget();
   std::string temporary;
   const int fd = create_temporary(temporary);
   int error = fd < 0 ? errno : 0;
   std::size_t at = 0;
   while (!error && at < text.size())
   {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n > 0)
         at += static_cast<std::size_t>(n);
      else if (n == 0)
         error = EIO;
      else if (errno != EINTR)
         error = errno;
   }
   if (!error && ::renameat(folder_fd_, temporary.c_str(), folder_fd_, name_.c_str()) != 0)
      error = errno;
   if (error)
   {
      if (fd >= 0)
      {
         ::close(fd);
         ::unlinkat(folder_fd_, temporary.c_str(), 0);
      }
      if (!write_reported_)
         report("cannot write the state file " + path_ + ": " + std::strerror(error) + "; drive " + setting_ +
                " fails the commands that change its state");
      write_reported_ = true;
      return false;
   }
   // Called with the lock held: the new count is this write's, and the
   // file under the name is the one just written, held open from now on.
   // Should the count not be stored, the new file is in place all the
   // same: the other processes find it replaced at their next command
   // (their reads of the disc within kRecheckEvery), and this one reads it.
   const std::uint64_t writes = stored_writes().value_or(fresh_count()) + 1;
   if (::pwrite(lock_fd_, &writes, sizeof writes, 0) == static_cast<ssize_t>(sizeof writes))
      hold(fd, state, writes);
   else
      ::close(fd);
   return true;
}

} // namespace vdrive
