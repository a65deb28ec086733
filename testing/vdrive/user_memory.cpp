#include "user_memory.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

namespace vdrive {
namespace {

// The bytes go through a pipe of this process: the kernel checks the
// caller's addresses on the way in or out and answers EFAULT for a bad one.
// Plain system calls, past any interposer or sanitizer interceptor.
class Channel
{
public:
   template <typename Copy>
   bool run(Copy copy)
   {
      std::lock_guard guard(mutex_);
      if (!ready())
         return false;
      return copy(fds_[0], fds_[1], capacity_);
   }

private:
   bool ready()
   {
      const pid_t pid = static_cast<pid_t>(::syscall(SYS_getpid));
      if (pid == owner_)
         return true;
      // A child of fork shares its parent's pipe: it makes its own.
      if (owner_ != 0)
      {
         ::syscall(SYS_close, fds_[0]);
         ::syscall(SYS_close, fds_[1]);
      }
      owner_ = 0;
      if (::syscall(SYS_pipe2, fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0)
         return false;
      const long size = ::syscall(SYS_fcntl, fds_[0], F_GETPIPE_SZ);
      capacity_ = size > 0 ? static_cast<std::size_t>(size) : 4096;
      owner_ = pid;
      return true;
   }

   std::mutex mutex_;
   std::array<int, 2> fds_{-1, -1};
   std::size_t capacity_ = 0;
   pid_t owner_ = 0;
};

Channel &channel()
{
   static auto *c = new Channel; // used until the process ends
   return *c;
}

long sys_write(int fd, const void *from, std::size_t n)
{
   return ::syscall(SYS_write, fd, from, n);
}
long sys_read(int fd, void *to, std::size_t n)
{
   return ::syscall(SYS_read, fd, to, n);
}

void drain(int fd)
{
   std::array<char, 4096> scratch;
   while (sys_read(fd, scratch.data(), scratch.size()) > 0)
   {}
}

bool checked_copy(void *to, const void *from, std::size_t n)
{
   if (n == 0)
      return true;
   if (!to || !from)
      return false;
   return channel().run([&](int in, int out, std::size_t capacity) {
      auto *dest = static_cast<char *>(to);
      const auto *src = static_cast<const char *>(from);
      while (n > 0)
      {
         // Writing checks the source, reading the destination.
         const long put = sys_write(out, src, std::min(n, capacity));
         if (put <= 0)
            return false;
         if (sys_read(in, dest, static_cast<std::size_t>(put)) != put)
         {
            drain(in);
            return false;
         }
         src += put;
         dest += put;
         n -= static_cast<std::size_t>(put);
      }
      return true;
   });
}

} // namespace

bool copy_from_user(void *to, const void *from, std::size_t n)
{
   return checked_copy(to, from, n);
}

bool copy_to_user(void *to, const void *from, std::size_t n)
{
   return checked_copy(to, from, n);
}

} // namespace vdrive
