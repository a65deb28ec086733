#include "user_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace vdrive {
namespace {

// Plain system calls throughout, past any interposer or sanitizer
// interceptor: the kernel checks the caller's addresses and answers EFAULT
// for a bad one.
long sys_write(int fd, const void *from, std::size_t n)
{
   return ::syscall(SYS_write, fd, from, n);
}
long sys_read(int fd, void *to, std::size_t n)
{
   return ::syscall(SYS_read, fd, to, n);
}

// The first way: the process reads or writes its own memory as another
// process's (process_vm_readv/writev), where a seccomp policy allows it.
std::atomic<bool> g_vm_calls_refused{false};

enum class VmCopy
{
   kDone,
   kFault,
   kRefused
};

VmCopy vm_copy(void *to, const void *from, std::size_t n, bool to_user)
{
   if (g_vm_calls_refused.load(std::memory_order_relaxed))
      return VmCopy::kRefused;
   const pid_t self = static_cast<pid_t>(::syscall(SYS_getpid));
   iovec local{to_user ? const_cast<void *>(from) : to, n};
   iovec remote{to_user ? to : const_cast<void *>(from), n};
   const long done =
      ::syscall(to_user ? SYS_process_vm_writev : SYS_process_vm_readv, self, &local, 1, &remote, 1, 0);
   if (done == static_cast<long>(n))
      return VmCopy::kDone;
   if (done < 0 && (errno == ENOSYS || errno == EPERM))
   {
      g_vm_calls_refused = true;
      return VmCopy::kRefused;
   }
   return VmCopy::kFault;
}

// The second way: through a pipe of this process, writing checks the
// source and reading the destination. The pipe is made again after a fork
// and when its descriptors were closed or reused behind its back.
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
   bool still_ours() const
   {
      struct stat in
      {
      }, out{};
      return owner_ == static_cast<pid_t>(::syscall(SYS_getpid)) && ::syscall(SYS_fstat, fds_[0], &in) == 0 &&
             ::syscall(SYS_fstat, fds_[1], &out) == 0 && in.st_ino == inode_ && out.st_ino == inode_ &&
             S_ISFIFO(in.st_mode);
   }

   bool ready()
   {
      if (owner_ != 0 && still_ours())
         return true;
      // A pipe inherited from the parent is closed; descriptors that are no
      // longer the pipe belong to someone else now and are left alone.
      if (owner_ != 0 && owner_ != static_cast<pid_t>(::syscall(SYS_getpid)))
      {
         ::syscall(SYS_close, fds_[0]);
         ::syscall(SYS_close, fds_[1]);
      }
      owner_ = 0;
      if (::syscall(SYS_pipe2, fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0)
         return false;
      struct stat st
      {};
      ::syscall(SYS_fstat, fds_[0], &st);
      inode_ = st.st_ino;
      const long size = ::syscall(SYS_fcntl, fds_[0], F_GETPIPE_SZ);
      capacity_ = size > 0 ? static_cast<std::size_t>(size) : 4096;
      owner_ = static_cast<pid_t>(::syscall(SYS_getpid));
      return true;
   }

   std::mutex mutex_;
   std::array<int, 2> fds_{-1, -1};
   ino_t inode_ = 0;
   std::size_t capacity_ = 0;
   pid_t owner_ = 0;
};

Channel &channel()
{
   static auto *c = new Channel; // used until the process ends
   return *c;
}

void drain(int fd)
{
   std::array<char, 4096> scratch;
   while (sys_read(fd, scratch.data(), scratch.size()) > 0)
   {}
}

bool pipe_copy(void *to, const void *from, std::size_t n)
{
   return channel().run([&](int in, int out, std::size_t capacity) {
      auto *dest = static_cast<char *>(to);
      const auto *src = static_cast<const char *>(from);
      while (n > 0)
      {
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

bool checked_copy(void *to, const void *from, std::size_t n, bool to_user)
{
   if (n == 0)
      return true;
   if (!to || !from)
      return false;
   switch (vm_copy(to, from, n, to_user))
   {
   case VmCopy::kDone:
      return true;
   case VmCopy::kFault:
      return false;
   case VmCopy::kRefused:
      break;
   }
   return pipe_copy(to, from, n);
}

} // namespace

bool copy_from_user(void *to, const void *from, std::size_t n)
{
   return checked_copy(to, from, n, false);
}

bool copy_to_user(void *to, const void *from, std::size_t n)
{
   return checked_copy(to, from, n, true);
}

} // namespace vdrive
