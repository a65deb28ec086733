// The C library calls the virtual drive takes over on descriptors: the
// opens of /dev/sgN and /dev/srN become descriptors of their open files,
// and dup, close and fclose, the ioctls, mmap, reads, writes and seeks on
// those descriptors go to the sg driver or the CD-ROM layer. Also here, the
// two process-wide calls the drive watches: the installing of signal
// handlers (it copies the callers' memory under a handler of its own) and
// nanosleep (logged, and skipped on request). Everything else goes on to
// the next definition (the C library, or a sanitizer's interceptor in front
// of it).
#include "cdrom_layer.h"
#include "descriptor_table.h"
#include "device_node.h"
#include "interpose.h"
#include "sg_driver.h"
#include "user_memory.h"
#include "vdrive_state.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

extern "C" ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size);
extern "C" ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t size);
extern "C" ssize_t __pread64_chk(int fd, void *buffer, size_t count, off64_t offset, size_t size);
extern "C" int __sigaction(int sig, const struct sigaction *act, struct sigaction *old) __THROW;

namespace {

using SgFiles = vdrive::DescriptorTable<vdrive::SgFile>;

std::shared_ptr<vdrive::SgFile> file_of(int fd)
{
   return SgFiles::find(fd);
}

// Forgets a descriptor that is closed or replaced, whichever drive's it was.
void untrack(int fd)
{
   vdrive::cdrom_untrack(fd);
   SgFiles::untrack(fd);
}

using vdrive::DeviceNode;
using vdrive::NodeKind;

int track(int fd, std::shared_ptr<vdrive::SgFile> file)
{
   return SgFiles::track(fd, std::move(file));
}

// The open file of a descriptor, of either driver, held while dup makes
// its copy.
struct OpenFile
{
   std::shared_ptr<vdrive::SgFile> sg;
   std::shared_ptr<vdrive::CdromFile> block;
};

OpenFile open_file_of(int fd)
{
   return {file_of(fd), vdrive::cdrom_file(fd)};
}

// Makes `copy`, what dup returned (-1 when it failed), a descriptor of
// `file` too.
int track_copy(int copy, OpenFile file)
{
   if (file.block)
      return vdrive::cdrom_track(copy, std::move(file.block));
   return file.sg ? track(copy, std::move(file.sg)) : copy;
}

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
   for (const char *m = mode + 1; *m && *m != ','; ++m)
   {
      if (*m == '+')
         flags = (flags & ~O_ACCMODE) | O_RDWR;
      else if (*m == 'e')
         flags |= O_CLOEXEC;
   }
   return flags;
}

} // namespace

namespace vdrive::interpose {

int open_device(DeviceNode node, int flags)
{
   node = vdrive::follow_link(node);
   if (node.kind == NodeKind::kBlock)
      return vdrive::cdrom_open(node.number, flags);
   std::shared_ptr<vdrive::SgFile> file = vdrive::open_sg_file(node.number, flags);
   if (!file)
      return -1;
   return track(vdrive::make_sg_descriptor(flags), std::move(file));
}

FILE *fopen_device(DeviceNode node, const char *mode)
{
   const int flags = fopen_flags(mode);
   if (flags < 0)
   {
      errno = EINVAL;
      return nullptr;
   }
   const int fd = open_device(node, flags);
   if (fd < 0)
      return nullptr;
   FILE *fp = fdopen(fd, mode);
   if (!fp)
   {
      const int error = errno;
      untrack(fd);
      VDRIVE_REAL("close", int (*)(int));
      real(fd);
      errno = error;
   }
   return fp;
}

// The node an open descriptor of a drive is, else empty.
NodeOf node_of_fd(int fd)
{
   if (const std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return DeviceNode{vdrive::sg_number(*file), NodeKind::kGeneric};
   if (const std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return DeviceNode{vdrive::cdrom_number(*file), NodeKind::kBlock};
   return std::nullopt;
}

} // namespace vdrive::interpose

extern "C" {

// A duplicate of a device descriptor is the same open file.
VDRIVE_EXPORT int dup(int fd) __THROW
{
   VDRIVE_REAL("dup", int (*)(int));
   OpenFile file = open_file_of(fd);
   return track_copy(real(fd), std::move(file));
}

VDRIVE_EXPORT int dup2(int fd, int target) __THROW
{
   VDRIVE_REAL("dup2", int (*)(int, int));
   OpenFile file = open_file_of(fd);
   const int copy = real(fd, target);
   if (copy >= 0 && copy != fd)
      untrack(copy);
   return track_copy(copy, std::move(file));
}

VDRIVE_EXPORT int dup3(int fd, int target, int flags) __THROW
{
   VDRIVE_REAL("dup3", int (*)(int, int, int));
   OpenFile file = open_file_of(fd);
   const int copy = real(fd, target, flags);
   if (copy >= 0)
      untrack(copy);
   return track_copy(copy, std::move(file));
}

VDRIVE_EXPORT int close(int fd)
{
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
   void *arg = va_arg(args, void *);
   va_end(args);
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return vdrive::sg_ioctl(*file, request, arg);
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return vdrive::cdrom_ioctl(*file, request, arg);
   VDRIVE_REAL("ioctl", int (*)(int, unsigned long, ...));
   return real(fd, request, arg);
}

VDRIVE_EXPORT void *mmap(void *address, size_t length, int protection, int flags, int fd,
                         off_t offset) __THROW
{
   VDRIVE_REAL("mmap", void *(*)(void *, size_t, int, int, int, off_t));
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return vdrive::sg_mmap(*file, address, length, protection, flags, offset, real);
   return real(address, length, protection, flags, fd, offset);
}

VDRIVE_EXPORT void *mmap64(void *address, size_t length, int protection, int flags, int fd,
                           off64_t offset) __THROW
{
   VDRIVE_REAL("mmap64", void *(*)(void *, size_t, int, int, int, off64_t));
   if (std::shared_ptr<vdrive::SgFile> file = file_of(fd))
      return vdrive::sg_mmap(*file, address, length, protection, flags, offset, real);
   return real(address, length, protection, flags, fd, offset);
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
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return vdrive::cdrom_read(*file, buffer, count);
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
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
   {
      if (count > size)
         __chk_fail();
      return vdrive::cdrom_read(*file, buffer, count);
   }
   VDRIVE_REAL("__read_chk", ssize_t(*)(int, void *, size_t, size_t));
   return real(fd, buffer, count, size);
}

// The block device reads at an offset of its own, in 2048-byte blocks.
VDRIVE_EXPORT ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return vdrive::cdrom_pread(*file, buffer, count, offset);
   VDRIVE_REAL("pread", ssize_t(*)(int, void *, size_t, off_t));
   return real(fd, buffer, count, offset);
}

VDRIVE_EXPORT ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return vdrive::cdrom_pread(*file, buffer, count, offset);
   VDRIVE_REAL("pread64", ssize_t(*)(int, void *, size_t, off64_t));
   return real(fd, buffer, count, offset);
}

// Their fortified forms under _FORTIFY_SOURCE.
VDRIVE_EXPORT ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t size)
{
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
   {
      if (count > size)
         __chk_fail();
      return vdrive::cdrom_pread(*file, buffer, count, offset);
   }
   VDRIVE_REAL("__pread_chk", ssize_t(*)(int, void *, size_t, off_t, size_t));
   return real(fd, buffer, count, offset, size);
}

VDRIVE_EXPORT ssize_t __pread64_chk(int fd, void *buffer, size_t count, off64_t offset, size_t size)
{
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
   {
      if (count > size)
         __chk_fail();
      return vdrive::cdrom_pread(*file, buffer, count, offset);
   }
   VDRIVE_REAL("__pread64_chk", ssize_t(*)(int, void *, size_t, off64_t, size_t));
   return real(fd, buffer, count, offset, size);
}

VDRIVE_EXPORT off_t lseek(int fd, off_t offset, int whence) __THROW
{
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return vdrive::cdrom_lseek(*file, offset, whence);
   VDRIVE_REAL("lseek", off_t(*)(int, off_t, int));
   return real(fd, offset, whence);
}

VDRIVE_EXPORT off64_t lseek64(int fd, off64_t offset, int whence) __THROW
{
   if (std::shared_ptr<vdrive::CdromFile> file = vdrive::cdrom_file(fd))
      return vdrive::cdrom_lseek(*file, offset, whence);
   VDRIVE_REAL("lseek64", off64_t(*)(int, off64_t, int));
   return real(fd, offset, whence);
}

// Signal handlers: the drive copies the caller's memory under a SIGSEGV
// and SIGBUS handler of its own, and hears of any other put in its place.
// The C library's older ways of installing one reach the kernel without
// calling sigaction, so each is watched too: signal (BSD semantics, also
// as bsd_signal and ssignal), sysv_signal (what signal is in a program
// built for strict ISO C), sigset and sigignore.
namespace {

void note_handler(int sig, sighandler_t handler)
{
   struct sigaction act
   {};
   act.sa_handler = handler;
   vdrive::fault_guard_note(sig, &act);
}

} // namespace

VDRIVE_EXPORT int sigaction(int sig, const struct sigaction *act, struct sigaction *old) __THROW
{
   VDRIVE_REAL("sigaction", int (*)(int, const struct sigaction *, struct sigaction *));
   vdrive::fault_guard_note(sig, act);
   return real(sig, act, old);
}

VDRIVE_EXPORT int __sigaction(int sig, const struct sigaction *act, struct sigaction *old) __THROW
{
   VDRIVE_REAL("__sigaction", int (*)(int, const struct sigaction *, struct sigaction *));
   vdrive::fault_guard_note(sig, act);
   return real(sig, act, old);
}

VDRIVE_EXPORT sighandler_t signal(int sig, sighandler_t handler) __THROW
{
   VDRIVE_REAL("signal", sighandler_t(*)(int, sighandler_t));
   note_handler(sig, handler);
   return real(sig, handler);
}

VDRIVE_EXPORT sighandler_t bsd_signal(int sig, sighandler_t handler) __THROW
{
   VDRIVE_REAL("bsd_signal", sighandler_t(*)(int, sighandler_t));
   note_handler(sig, handler);
   return real(sig, handler);
}

VDRIVE_EXPORT sighandler_t ssignal(int sig, sighandler_t handler) __THROW
{
   VDRIVE_REAL("ssignal", sighandler_t(*)(int, sighandler_t));
   note_handler(sig, handler);
   return real(sig, handler);
}

VDRIVE_EXPORT sighandler_t sysv_signal(int sig, sighandler_t handler) __THROW
{
   VDRIVE_REAL("sysv_signal", sighandler_t(*)(int, sighandler_t));
   note_handler(sig, handler);
   return real(sig, handler);
}

VDRIVE_EXPORT sighandler_t __sysv_signal(int sig, sighandler_t handler) __THROW
{
   VDRIVE_REAL("__sysv_signal", sighandler_t(*)(int, sighandler_t));
   note_handler(sig, handler);
   return real(sig, handler);
}

// SIG_HOLD blocks the signal and leaves its handler as it is.
VDRIVE_EXPORT sighandler_t sigset(int sig, sighandler_t disposition) __THROW
{
   VDRIVE_REAL("sigset", sighandler_t(*)(int, sighandler_t));
   if (disposition != SIG_HOLD)
      note_handler(sig, disposition);
   return real(sig, disposition);
}

VDRIVE_EXPORT int sigignore(int sig) __THROW
{
   VDRIVE_REAL("sigignore", int (*)(int));
   note_handler(sig, SIG_IGN);
   return real(sig);
}

VDRIVE_EXPORT int nanosleep(const timespec *request, timespec *remaining)
{
   VDRIVE_REAL("nanosleep", int (*)(const timespec *, timespec *));
   if (!request)
      return real(request, remaining);
   if (vdrive::note_sleep(*request))
   {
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
