// The C library calls the virtual drive takes over: opening and closing
// /dev/sgN, the ioctls, reads and writes on its descriptors, listings of
// /dev and nanosleep.
// Everything else goes on to the next definition (the C library, or a
// sanitizer's interceptor in front of it).

#include "sg_driver.h"
#include "vdrive_state.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

// Keeps these symbols exported even in a build that hides symbols by default, so that callers
// elsewhere in the process bind to them.
#define VDRIVE_EXPORT __attribute__((visibility("default")))

// Declared by hand because the system headers offer these only in some build modes. C linkage
// keeps the names unmangled, so the definitions below match what fortified programs call.
extern "C" int __open_2(const char *path, int flags);
extern "C" int __open64_2(const char *path, int flags);
extern "C" ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size);
extern "C" [[noreturn]] void __chk_fail(void);

namespace {

// RTLD_NEXT starts the search after the object that holds this code. A plain lookup could find the
// function defined here, which would then call itself.
template <typename F>
F next_definition(const char *name)
{
   return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// Looks the symbol up on first use and keeps it in a function-local static, so no initialisation
// order is involved. Each use declares a variable named real in its scope.
#define VDRIVE_REAL(name, type) static const auto real = next_definition<type>(name)

// Descriptors that stand for a drive: a flag per descriptor, readable
// before any constructor has run, and the open file it belongs to.
constexpr int kTrackedFds = 65536;
// Zero-initialised static storage, so it reads false even when another library opens files during
// start-up. It lets ordinary descriptors skip the mutex; the map under the mutex has the final
// say.
std::atomic<bool> g_fd_tracked[kTrackedFds];

struct Descriptors
{
   std::mutex mutex;
   std::unordered_map<int, std::shared_ptr<vdrive::SgFile>> files;
};

// Built on first call, since an interposed function can run before this library's own static
// objects are constructed.
Descriptors &descriptors()
{
   static auto *d = new Descriptors; // used until the process ends
   return *d;
}

// Null means the descriptor is not a drive and the call belongs to the real function. The caller
// gets shared ownership, so a close() in another thread can't destroy the file in the middle of an
// ioctl or read.
std::shared_ptr<vdrive::SgFile> file_of(int fd)
{
   if (fd < 0 || fd >= kTrackedFds || !g_fd_tracked[fd].load(std::memory_order_relaxed))
      return nullptr;
   Descriptors &d = descriptors();
   std::lock_guard guard(d.mutex);
   const auto it = d.files.find(fd);
   return it == d.files.end() ? nullptr : it->second;
}

// Does nothing for descriptors that are not tracked, so close() and fclose() can call it for
// whatever they are given. It never closes the descriptor itself.
void untrack(int fd)
{
   if (fd < 0 || fd >= kTrackedFds || !g_fd_tracked[fd].load(std::memory_order_relaxed))
      return;
   Descriptors &d = descriptors();
   // Declared outside the locked block so that a last reference is destroyed after the mutex is
   // released. Destroying it under the lock would deadlock if that led back into close().
   std::shared_ptr<vdrive::SgFile> last;
   {
      std::lock_guard guard(d.mutex);
      g_fd_tracked[fd].store(false, std::memory_order_relaxed);
      if (const auto it = d.files.find(fd); it != d.files.end())
      {
         last = std::move(it->second);
         d.files.erase(it);
      }
   }
}

// The drive number of a path "/dev/sgN" whose drive is configured, else -1.
int device_number(const char *path)
{
   if (!path)
      return -1;
   const std::string_view p(path);
   // Exactly one digit is accepted: "/dev/sg3" has 8 characters and gives 3, while "/dev/sg12" has
   // 9 and goes to the real system. Other spellings such as "/dev//sg3" are not matched either.
   if (p.size() != 8 || !p.starts_with("/dev/sg") || p[7] < '0' || p[7] > '9')
      return -1;
   const int number = p[7] - '0';
   return vdrive::drive_present(number) ? number : -1;
}

// Takes over a fresh descriptor and returns it, or returns -1. A negative fd passes straight
// through with errno untouched, so callers can hand in the result of a failed call unchecked.
int track(int fd, std::shared_ptr<vdrive::SgFile> file)
{
   if (fd < 0)
      return fd;
   // The flag array can't represent this descriptor, so it is closed again rather than leaked. The
   // real close() is used because nothing was tracked yet.
   if (fd >= kTrackedFds)
   {
      VDRIVE_REAL("close", int (*)(int));
      real(fd);
      errno = EMFILE;
      return -1;
   }
   Descriptors &d = descriptors();
   std::lock_guard guard(d.mutex);
   // Entry and flag change under one lock, so a thread that already sees the flag waits here and
   // then finds the entry.
   d.files[fd] = std::move(file);
   g_fd_tracked[fd].store(true, std::memory_order_relaxed);
   return fd;
}

// The drive's side is opened first, so a refusal there leaves no descriptor to clean up.
int open_device(int number, int flags)
{
   std::shared_ptr<vdrive::SgFile> file = vdrive::open_sg_file(number, flags);
   if (!file)
      return -1;
   return track(vdrive::make_sg_descriptor(flags), std::move(file));
}

// Turns an fopen() mode into open() flags, or -1 when it is null or starts with another letter.
// "r+e" gives O_RDWR | O_CLOEXEC. Creation, truncation and append are not expressed, only access
// mode and close-on-exec.
int fopen_flags(const char *mode)
{
   int flags = 0;
   switch (mode ? mode[0] : '\0')
   {
   case 'r':
      flags = O_RDONLY;
      break;
   case 'w':
   case 'a':
      flags = O_WRONLY;
      break;
   default:
      return -1;
   }
   // Stops at a comma, because what follows is an option such as ",ccs=" whose letters are not
   // mode flags.
   for (const char *m = mode + 1; *m && *m != ','; ++m)
   {
      if (*m == '+')
         flags = (flags & ~O_ACCMODE) | O_RDWR;
      else if (*m == 'e')
         flags |= O_CLOEXEC;
   }
   return flags;
}

FILE *fopen_device(int number, const char *mode)
{
   const int flags = fopen_flags(mode);
   if (flags < 0)
   {
      errno = EINVAL;
      return nullptr;
   }
   const int fd = open_device(number, flags);
   if (fd < 0)
      return nullptr;
   FILE *fp = fdopen(fd, mode);
   if (!fp)
   {
      // The clean-up calls may overwrite errno, and the caller should see why fdopen() failed.
      const int error = errno;
      untrack(fd);
      VDRIVE_REAL("close", int (*)(int));
      real(fd);
      errno = error;
   }
   return fp;
}

// Listings of /dev go on, after the real entries, with one sgN entry for
// each configured drive.
struct DevListing
{
   // The drives configured when the directory was opened. Later changes don't show in a listing
   // that is under way.
   std::vector<int> numbers;
   std::size_t next = 0;
   // Storage for the entry handed to the caller, one per entry type. The next added entry of the
   // same stream overwrites it.
   dirent entry{};
   dirent64 entry64{};
};

std::mutex &listings_mutex()
{
   static std::mutex mutex;
   return mutex;
}
// Only streams opened on /dev have an entry. It is allocated once and not destroyed, so readdir()
// still works while the process exits.
std::unordered_map<DIR *, DevListing> &listings()
{
   static auto *map = new std::unordered_map<DIR *, DevListing>;
   return *map;
}

bool is_dev_directory(const char *path)
{
   if (!path)
      return false;
   std::string_view p(path);
   // The size check keeps "/" from shrinking to nothing. "/dev/./" loses its slash here and its
   // "/." below, which leaves "/dev".
   while (p.size() > 1 && p.back() == '/')
      p.remove_suffix(1);
   if (p.ends_with("/."))
      p.remove_suffix(2);
   return p == "/dev";
}

// Finds real sgN entries that a configured drive replaces. Real nodes with other numbers stay in
// the listing.
bool is_configured_sg_name(const char *name, const std::vector<int> &numbers)
{
   const std::string_view n(name);
   if (n.size() != 3 || !n.starts_with("sg") || n[2] < '0' || n[2] > '9')
      return false;
   for (int number : numbers)
      if (number == n[2] - '0')
         return true;
   return false;
}

template <typename Entry>
void fill_entry(Entry &e, int number, std::size_t index)
{
   // Clears padding and the tail of the name too, since the slot is reused for one entry after
   // another.
   std::memset(&e, 0, sizeof e);
   // Gives each drive number its own non-zero inode number: drive 3 gets 0x7D003.
   e.d_ino = 0x7D000 + static_cast<unsigned>(number);
   e.d_off = static_cast<decltype(e.d_off)>(index + 1);
   e.d_reclen = sizeof e;
   e.d_type = DT_CHR;
   std::snprintf(e.d_name, sizeof e.d_name, "sg%d", number);
}

// Serves both readdir() forms; Slot selects the matching buffer in DevListing. With drives 0 and
// 2, the call that meets the real end returns sg0, the next sg2, and the one after that null.
template <typename Entry, Entry DevListing::*Slot>
Entry *read_entry(DIR *dir, Entry *(*real)(DIR *))
{
   {
      std::lock_guard guard(listings_mutex());
      if (listings().find(dir) == listings().end())
         return real(dir);
   }
   for (;;)
   {
      Entry *e = real(dir);
      std::lock_guard guard(listings_mutex());
      DevListing &listing = listings().at(dir);
      // Real entries come first. Once they run out, real(dir) keeps returning null and each
      // further call moves on through the added entries.
      if (e)
      {
         if (is_configured_sg_name(e->d_name, listing.numbers))
            continue; // listed below instead
         return e;
      }
      if (listing.next >= listing.numbers.size())
         return nullptr;
      Entry &slot = listing.*Slot;
      fill_entry(slot, listing.numbers[listing.next], listing.next);
      ++listing.next;
      // The pointer outlives the lock. Elements of an unordered_map stay in place when others are
      // inserted, so opening another listing doesn't move it.
      return &slot;
   }
}

} // namespace

extern "C" {

VDRIVE_EXPORT FILE *fopen(const char *path, const char *mode)
{
   if (const int number = device_number(path); number >= 0)
      return fopen_device(number, mode);
   VDRIVE_REAL("fopen", FILE * (*)(const char *, const char *));
   return real(path, mode);
}

VDRIVE_EXPORT FILE *fopen64(const char *path, const char *mode)
{
   if (const int number = device_number(path); number >= 0)
      return fopen_device(number, mode);
   VDRIVE_REAL("fopen64", FILE * (*)(const char *, const char *));
   return real(path, mode);
}

VDRIVE_EXPORT int open(const char *path, int flags, ...)
{
   mode_t mode = 0;
   // The caller passes a mode only with these flags, and reading an argument that was not passed
   // is undefined. Otherwise 0 goes on to the real function, which ignores it.
   if (flags & (O_CREAT | O_TMPFILE))
   {
      va_list args;
      va_start(args, flags);
      mode = va_arg(args, mode_t);
      va_end(args);
   }
   if (const int number = device_number(path); number >= 0)
      return open_device(number, flags);
   VDRIVE_REAL("open", int (*)(const char *, int, ...));
   return real(path, flags, mode);
}

// A symbol of its own in the C library, called by programs built for 64-bit file offsets, so
// catching open() alone would miss them.
VDRIVE_EXPORT int open64(const char *path, int flags, ...)
{
   mode_t mode = 0;
   if (flags & (O_CREAT | O_TMPFILE))
   {
      va_list args;
      va_start(args, flags);
      mode = va_arg(args, mode_t);
      va_end(args);
   }
   if (const int number = device_number(path); number >= 0)
      return open_device(number, flags);
   VDRIVE_REAL("open64", int (*)(const char *, int, ...));
   return real(path, flags, mode);
}

// The fortified forms that open() becomes under _FORTIFY_SOURCE.
VDRIVE_EXPORT int __open_2(const char *path, int flags)
{
   if (const int number = device_number(path); number >= 0)
      return open_device(number, flags);
   VDRIVE_REAL("__open_2", int (*)(const char *, int));
   return real(path, flags);
}

VDRIVE_EXPORT int __open64_2(const char *path, int flags)
{
   if (const int number = device_number(path); number >= 0)
      return open_device(number, flags);
   VDRIVE_REAL("__open64_2", int (*)(const char *, int));
   return real(path, flags);
}

VDRIVE_EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
   mode_t mode = 0;
   if (flags & (O_CREAT | O_TMPFILE))
   {
      va_list args;
      va_start(args, flags);
      mode = va_arg(args, mode_t);
      va_end(args);
   }
   // "/dev/sgN" is absolute, so the directory descriptor does not matter.
   if (const int number = device_number(path); number >= 0)
      return open_device(number, flags);
   VDRIVE_REAL("openat", int (*)(int, const char *, int, ...));
   return real(dirfd, path, flags, mode);
}

VDRIVE_EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
   mode_t mode = 0;
   if (flags & (O_CREAT | O_TMPFILE))
   {
      va_list args;
      va_start(args, flags);
      mode = va_arg(args, mode_t);
      va_end(args);
   }
   if (const int number = device_number(path); number >= 0)
      return open_device(number, flags);
   VDRIVE_REAL("openat64", int (*)(int, const char *, int, ...));
   return real(dirfd, path, flags, mode);
}

// A duplicate of a device descriptor is the same open file.
VDRIVE_EXPORT int dup(int fd) __THROW
{
   VDRIVE_REAL("dup", int (*)(int));
   // Looked up before duplicating, since another thread may close fd as soon as the real call
   // returns.
   std::shared_ptr<vdrive::SgFile> file = file_of(fd);
   const int copy = real(fd);
   return file ? track(copy, std::move(file)) : copy;
}

VDRIVE_EXPORT int dup2(int fd, int target) __THROW
{
   VDRIVE_REAL("dup2", int (*)(int, int));
   std::shared_ptr<vdrive::SgFile> file = file_of(fd);
   const int copy = real(fd, target);
   // The kernel closes the old target without passing through close() above, so its entry is
   // dropped here. For dup2(5, 5) nothing was closed and the entry has to stay.
   if (copy >= 0 && copy != fd)
      untrack(copy);
   return file ? track(copy, std::move(file)) : copy;
}

VDRIVE_EXPORT int dup3(int fd, int target, int flags) __THROW
{
   VDRIVE_REAL("dup3", int (*)(int, int, int));
   std::shared_ptr<vdrive::SgFile> file = file_of(fd);
   const int copy = real(fd, target, flags);
   // Needs no test for equal descriptors, because dup3() fails with EINVAL for them.
   if (copy >= 0)
      untrack(copy);
   return file ? track(copy, std::move(file)) : copy;
}

VDRIVE_EXPORT int close(int fd)
{
   // Must come before the real close. Once the number is free, another thread may get it for a
   // newly opened drive, and a late untrack() would drop that one.
   untrack(fd);
   VDRIVE_REAL("close", int (*)(int));
   return real(fd);
}

VDRIVE_EXPORT int fclose(FILE *fp)
{
   // fclose closes its descriptor inside the C library, past close() above.
   if (fp)
      untrack(fileno(fp));
   VDRIVE_REAL("fclose", int (*)(FILE *));
   return real(fp);
}

VDRIVE_EXPORT int ioctl(int fd, unsigned long request, ...) __THROW
{
   va_list args;
   va_start(args, request);
   // Fetched as a pointer whatever the request is, and handed on unchanged.
   void *arg = va_arg(args, void *);
   va_end(args);
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return vdrive::sg_ioctl(*file, request, arg);
   VDRIVE_REAL("ioctl", int (*)(int, unsigned long, ...));
   return real(fd, request, arg);
}

// write() queues a request on a device descriptor, read() takes its reply.
VDRIVE_EXPORT ssize_t write(int fd, const void *buffer, size_t count)
{
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return vdrive::sg_write(*file, fd, buffer, count);
   VDRIVE_REAL("write", ssize_t(*)(int, const void *, size_t));
   return real(fd, buffer, count);
}

VDRIVE_EXPORT ssize_t read(int fd, void *buffer, size_t count)
{
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return vdrive::sg_read(*file, fd, buffer, count);
   VDRIVE_REAL("read", ssize_t(*)(int, void *, size_t));
   return real(fd, buffer, count);
}

// The fortified form of read() under _FORTIFY_SOURCE.
VDRIVE_EXPORT ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size)
{
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
   {
      if (count > size)
         __chk_fail(); // the C library's answer to a buffer overflow
      return vdrive::sg_read(*file, fd, buffer, count);
   }
   // For other descriptors the C library's own version compares count with size.
   VDRIVE_REAL("__read_chk", ssize_t(*)(int, void *, size_t, size_t));
   return real(fd, buffer, count, size);
}

VDRIVE_EXPORT DIR *opendir(const char *path)
{
   VDRIVE_REAL("opendir", DIR * (*)(const char *));
   DIR *dir = real(path);
   if (dir && is_dev_directory(path))
   {
      // Reached only after the real opendir() succeeded. The numbers are collected before the lock
      // is taken, which keeps that call outside the mutex.
      std::vector<int> numbers = vdrive::drive_numbers();
      std::lock_guard guard(listings_mutex());
      listings()[dir].numbers = std::move(numbers);
   }
   return dir;
}

VDRIVE_EXPORT dirent *readdir(DIR *dir)
{
   VDRIVE_REAL("readdir", dirent * (*)(DIR *));
   return read_entry<dirent, &DevListing::entry>(dir, real);
}

VDRIVE_EXPORT dirent64 *readdir64(DIR *dir)
{
   VDRIVE_REAL("readdir64", dirent64 * (*)(DIR *));
   return read_entry<dirent64, &DevListing::entry64>(dir, real);
}

VDRIVE_EXPORT void rewinddir(DIR *dir) __THROW
{
   {
      std::lock_guard guard(listings_mutex());
      // Starts the added entries over with the same drive numbers; only a new opendir() collects
      // them again.
      if (auto it = listings().find(dir); it != listings().end())
         it->second.next = 0;
   }
   VDRIVE_REAL("rewinddir", void (*)(DIR *));
   real(dir);
}

VDRIVE_EXPORT int closedir(DIR *dir)
{
   {
      std::lock_guard guard(listings_mutex());
      // Erased before the real call frees the stream, because a concurrent opendir() may get the
      // same address and its new listing would be lost.
      listings().erase(dir);
   }
   VDRIVE_REAL("closedir", int (*)(DIR *));
   return real(dir);
}

VDRIVE_EXPORT int nanosleep(const timespec *request, timespec *remaining)
{
   VDRIVE_REAL("nanosleep", int (*)(const timespec *, timespec *));
   if (!request)
      return real(request, remaining);
   // When note_sleep() returns true, the call returns at once without sleeping. It needs a valid
   // pointer, so a null request has gone to the real function above.
   if (vdrive::note_sleep(*request))
   {
      // Keeps the real call's range check for skipped sleeps: 999999999 nanoseconds pass,
      // 1000000000 fail.
      if (request->tv_nsec < 0 || request->tv_nsec >= 1000000000L || request->tv_sec < 0)
      {
         errno = EINVAL;
         return -1;
      }
      return 0;
   }
   return real(request, remaining);
}

} // extern "C"
