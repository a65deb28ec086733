#include "user_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>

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

// The process's id for the memory calls, asked once and kept in a page
// the kernel clears in the child of a fork (MADV_WIPEONFORK): a child,
// however it was made, asks again, and never reaches its parent's memory.
// Without such a page every copy asks.
class OwnPid
{
public:
   OwnPid()
   {
      const long page_size = ::sysconf(_SC_PAGESIZE);
      size_ = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
      void *page = reinterpret_cast<void *>(
         ::syscall(SYS_mmap, nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      if (page == MAP_FAILED)
         return;
      if (::syscall(SYS_madvise, page, size_, MADV_WIPEONFORK) != 0)
      {
         ::syscall(SYS_munmap, page, size_);
         return;
      }
      slot_ = new (page) std::atomic<pid_t>(0); // zero, as the page is after a fork
   }
   OwnPid(const OwnPid &) = delete;
   OwnPid &operator=(const OwnPid &) = delete;

   pid_t get()
   {
      if (!slot_)
         return static_cast<pid_t>(::syscall(SYS_getpid));
      pid_t pid = slot_->load(std::memory_order_relaxed);
      if (pid == 0)
      {
         pid = static_cast<pid_t>(::syscall(SYS_getpid));
         slot_->store(pid, std::memory_order_relaxed);
      }
      return pid;
   }

private:
   std::size_t size_ = 0;
   std::atomic<pid_t> *slot_ = nullptr; // in the page, which stays for the life of the process
};

pid_t own_pid()
{
   static OwnPid pid;
   return pid.get();
}

// The first way: a plain copy under the drive's own SIGSEGV and SIGBUS
// handler, which turns a fault inside the copy into a failed copy, as the
// kernel's exception tables turn one inside copy_from_user into EFAULT;
// every other fault goes on to the handler that was there before. It costs
// no system call but the look at the thread's signal mask, once a request,
// where each of the other ways costs one or two a copy. It is used while
// the drive's handler is the process's: once the program installs one of
// its own for either signal (fault_guard_note), copies take the next way;
// so do those of a thread that blocks either signal.
enum class Guard
{
   kUntried,
   kInstalled,
   kUnusable,
};
std::atomic<Guard> g_guard{Guard::kUntried};
std::once_flag g_guard_once;
struct sigaction g_before_segv;
struct sigaction g_before_bus;
// Where a fault inside this thread's copy lands; null outside one. Static
// TLS, which a signal handler may touch.
thread_local sigjmp_buf *t_landing __attribute__((tls_model("initial-exec"))) = nullptr;

void on_fault(int sig, siginfo_t *info, void *context)
{
   // si_code above 0: the kernel's, for this instruction, not a kill().
   if (sigjmp_buf *landing = t_landing; landing && info && info->si_code > 0)
   {
      t_landing = nullptr;
      siglongjmp(*landing, 1);
   }
   const struct sigaction &before = sig == SIGBUS ? g_before_bus : g_before_segv;
   if (before.sa_flags & SA_SIGINFO)
   {
      if (before.sa_sigaction)
         return before.sa_sigaction(sig, info, context);
   }
   else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
   {
      return before.sa_handler(sig);
   }
   // The default action: a fault then happens again at the instruction and
   // ends the process as it would have; a signal sent is sent again.
   struct sigaction fallback
   {};
   fallback.sa_handler = SIG_DFL;
   sigemptyset(&fallback.sa_mask);
   ::sigaction(sig, &fallback, nullptr);
   if (!info || info->si_code <= 0)
      ::raise(sig);
}

void install_guard()
{
   struct sigaction ours
   {};
   ours.sa_sigaction = on_fault;
   // SA_NODEFER: leaving the handler by siglongjmp leaves the signal
   // unblocked. SA_ONSTACK: a stack overflow still reaches a handler
   // before ours that asked for the alternate stack.
   ours.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
   sigemptyset(&ours.sa_mask);
   // The handlers before are known before ours can be asked for them.
   if (::sigaction(SIGSEGV, nullptr, &g_before_segv) != 0 ||
       ::sigaction(SIGBUS, nullptr, &g_before_bus) != 0 || ::sigaction(SIGSEGV, &ours, nullptr) != 0)
   {
      g_guard = Guard::kUnusable;
      return;
   }
   if (::sigaction(SIGBUS, &ours, nullptr) != 0)
   {
      ::sigaction(SIGSEGV, &g_before_segv, nullptr);
      g_guard = Guard::kUnusable;
      return;
   }
   g_guard = Guard::kInstalled;
}

bool guard_installed()
{
   if (g_guard.load(std::memory_order_acquire) == Guard::kUntried)
      std::call_once(g_guard_once, install_guard);
   return g_guard.load(std::memory_order_acquire) == Guard::kInstalled;
}

// A fault while the thread blocks SIGSEGV or SIGBUS ends the process
// whatever handler is installed: the kernel unblocks the signal and puts
// the default action back before it delivers it. Such a thread copies the
// next way. The mask is asked of the kernel, as no interposer sees every
// change of it (the mask of a running handler, sigsuspend, swapcontext, a
// plain system call).
enum class Mask : unsigned char
{
   kAskEachCopy, // outside a request
   kAskOnce,     // in a request, not asked yet
   kOpen,
   kBlocked,
};
thread_local Mask t_mask __attribute__((tls_model("initial-exec"))) = Mask::kAskEachCopy;

bool faults_reach_the_guard()
{
   const Mask known = t_mask;
   if (known == Mask::kOpen || known == Mask::kBlocked)
      return known == Mask::kOpen;
   sigset_t now;
   sigemptyset(&now);
   if (::pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0)
      return false;
   const bool open = !sigismember(&now, SIGSEGV) && !sigismember(&now, SIGBUS);
   if (known == Mask::kAskOnce)
      t_mask = open ? Mask::kOpen : Mask::kBlocked;
   return open;
}

// The bytes moved by an instruction the sanitizers do not see: a fault
// must happen here, not in an interceptor that reports it first.
__attribute__((always_inline)) inline void move_bytes(void *to, const void *from, std::size_t n)
{
#if defined(__x86_64__)
   std::size_t words = n / 8;
   std::size_t rest = n % 8;
   asm volatile("rep movsq" : "+D"(to), "+S"(from), "+c"(words) : : "memory");
   asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(rest) : : "memory");
#else
   auto *d = static_cast<volatile unsigned char *>(to);
   auto *s = static_cast<const volatile unsigned char *>(from);
   for (std::size_t i = 0; i < n; ++i)
      d[i] = s[i];
#endif
}

__attribute__((noinline, no_sanitize("address", "undefined"))) bool guarded_move(void *to, const void *from,
                                                                                 std::size_t n)
{
   sigjmp_buf landing;
   if (sigsetjmp(landing, 0) != 0)
      return false; // the handler has cleared t_landing
   t_landing = &landing;
   move_bytes(to, from, n);
   t_landing = nullptr;
   return true;
}

// Copies the pieces from `done` on under the guard; `done` ends as the
// number of pieces copied whole.
bool guarded_copy(std::span<const UserPiece> pieces, bool to_user, std::size_t &done)
{
   for (; done < pieces.size(); ++done)
   {
      const UserPiece &p = pieces[done];
      if (p.n == 0)
         continue;
      if (!p.user || !p.ours)
         return false;
      if (!(to_user ? guarded_move(p.user, p.ours, p.n) : guarded_move(p.ours, p.user, p.n)))
         return false;
   }
   return true;
}

// The second way: the process reads or writes its own memory as another
// process's (process_vm_readv/writev), where a seccomp policy allows it.
std::atomic<bool> g_vm_calls_refused{false};

enum class VmCopy
{
   kDone,
   kFault,
   kRefused
};

// The iovecs one memory call takes from the stack; more pieces take more calls.
constexpr std::size_t kBatch = 16;

// Copies the pieces from `done` on; `done` ends as the number of pieces
// copied whole.
VmCopy vm_copy(std::span<const UserPiece> pieces, bool to_user, std::size_t &done)
{
   if (g_vm_calls_refused.load(std::memory_order_relaxed))
      return VmCopy::kRefused;
   const pid_t self = own_pid();
   while (done < pieces.size())
   {
      std::array<iovec, kBatch> local;
      std::array<iovec, kBatch> remote;
      std::size_t count = 0;
      std::size_t bytes = 0;
      std::size_t end = done;
      bool bad = false;
      for (; end < pieces.size() && count < kBatch; ++end)
      {
         const UserPiece &p = pieces[end];
         if (p.n == 0)
            continue;
         if (!p.user || !p.ours)
         {
            bad = true;
            break;
         }
         local[count] = {p.ours, p.n};
         remote[count] = {p.user, p.n};
         ++count;
         bytes += p.n;
      }
      if (count > 0)
      {
         const long moved = ::syscall(to_user ? SYS_process_vm_writev : SYS_process_vm_readv, self,
                                      local.data(), count, remote.data(), count, 0);
         if (moved < 0 && (errno == ENOSYS || errno == EPERM))
         {
            g_vm_calls_refused = true;
            return VmCopy::kRefused;
         }
         if (moved != static_cast<long>(bytes))
         {
            // The calls stop at the first address that is not there.
            std::size_t left = moved > 0 ? static_cast<std::size_t>(moved) : 0;
            while (done < end && pieces[done].n <= left)
               left -= pieces[done++].n;
            return VmCopy::kFault;
         }
      }
      done = end;
      if (bad)
         return VmCopy::kFault;
   }
   return VmCopy::kDone;
}

// The third way: through a pipe of this process, writing checks the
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

bool pipe_piece(const UserPiece &p, bool to_user)
{
   if (p.n == 0)
      return true;
   if (!p.user || !p.ours)
      return false;
   return to_user ? pipe_copy(p.user, p.ours, p.n) : pipe_copy(p.ours, p.user, p.n);
}

std::size_t checked_copy(std::span<const UserPiece> pieces, bool to_user)
{
   std::size_t done = 0;
   if (guard_installed() && faults_reach_the_guard())
   {
      guarded_copy(pieces, to_user, done);
      return done;
   }
   if (vm_copy(pieces, to_user, done) != VmCopy::kRefused)
      return done;
   while (done < pieces.size() && pipe_piece(pieces[done], to_user))
      ++done;
   return done;
}

} // namespace

void fault_guard_note(int sig, const struct sigaction *act)
{
   if ((sig != SIGSEGV && sig != SIGBUS) || !act)
      return;
   const bool ours = (act->sa_flags & SA_SIGINFO) && act->sa_sigaction == on_fault;
   if (!ours && g_guard.load(std::memory_order_acquire) == Guard::kInstalled)
      g_guard = Guard::kUnusable;
   // Before the guard is tried, a handler of the program's stays: the
   // guard then finds it and hands on what it does not take itself.
}

RequestCopies::RequestCopies()
{
   t_mask = Mask::kAskOnce;
}

RequestCopies::~RequestCopies()
{
   t_mask = Mask::kAskEachCopy;
}

bool copy_from_user(void *to, const void *from, std::size_t n)
{
   const UserPiece piece{const_cast<void *>(from), to, n};
   return checked_copy(std::span(&piece, 1), false) == 1;
}

bool copy_to_user(void *to, const void *from, std::size_t n)
{
   const UserPiece piece{to, const_cast<void *>(from), n};
   return checked_copy(std::span(&piece, 1), true) == 1;
}

std::size_t copy_from_user(std::span<const UserPiece> pieces)
{
   return checked_copy(pieces, false);
}

std::size_t copy_to_user(std::span<const UserPiece> pieces)
{
   return checked_copy(pieces, true);
}

} // namespace vdrive
