// Copies between the caller's memory and the drive's, as the kernel's
// copy_from_user and copy_to_user do: memory that is not there is an
// answer (EFAULT), never a crash.
#ifndef DISCARA_VDRIVE_USER_MEMORY_H
#define DISCARA_VDRIVE_USER_MEMORY_H

#include <cerrno>
#include <cstddef>
#include <span>

#include <signal.h>

namespace vdrive {

// False when any of the `n` bytes at `from` cannot be read.
[[nodiscard]] bool copy_from_user(void *to, const void *from, std::size_t n);
// False when any of the `n` bytes at `to` cannot be written; the bytes
// before the first bad page may have been written, as with the kernel.
[[nodiscard]] bool copy_to_user(void *to, const void *from, std::size_t n);

// One value of the caller's, as the kernel's get_user reads it: false when
// it cannot be read.
template <typename T>
[[nodiscard]] bool get_user(const void *from, T &value)
{
   return copy_from_user(&value, from, sizeof value);
}
// One value into the caller's memory, as an ioctl's put_user answers: 0,
// else -1 with EFAULT.
template <typename T>
int put_user(void *to, const T &value)
{
   if (copy_to_user(to, &value, sizeof value))
      return 0;
   errno = EFAULT;
   return -1;
}

// One piece of a gathered copy: `n` bytes between the caller's memory at
// `user` and the drive's at `ours`.
struct UserPiece
{
   void *user;
   void *ours;
   std::size_t n;
};

// Copies the pieces in order, as few system calls as they take, and stops
// at the first that cannot be copied whole: the number of pieces copied
// (pieces.size() when all were). Pieces after a failed one are untouched;
// of the failed one, copied to the caller, the bytes before the bad page
// may have been written.
[[nodiscard]] std::size_t copy_from_user(std::span<const UserPiece> pieces);
[[nodiscard]] std::size_t copy_to_user(std::span<const UserPiece> pieces);

// Told of every handler the program installs for a signal (the
// interposers of sigaction, signal and its older forms): one of its own for
// SIGSEGV or SIGBUS ends the copies under the drive's fault handler.
void fault_guard_note(int sig, const struct sigaction *act);

// The copies of one request to the drive, made by this thread while it
// lives: the thread's signal mask, which decides how they are checked, is
// asked once for all of them instead of once a copy; the mask cannot change
// in between but in a signal handler. Requests do not nest: one made by a
// handler in the middle of another leaves the rest of the other asking at
// each copy. (One that a handler leaves by longjmp keeps its answer for the
// thread's copies outside requests until the next request.)
class RequestCopies
{
public:
   RequestCopies();
   ~RequestCopies();
   RequestCopies(const RequestCopies &) = delete;
   RequestCopies &operator=(const RequestCopies &) = delete;
};

} // namespace vdrive

#endif
