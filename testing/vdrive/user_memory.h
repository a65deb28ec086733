// Copies between the caller's memory and the drive's, as the kernel's
// copy_from_user and copy_to_user do: memory that is not there is an
// answer (EFAULT), never a crash.
#ifndef DISCARA_VDRIVE_USER_MEMORY_H
#define DISCARA_VDRIVE_USER_MEMORY_H

#include <cstddef>

namespace vdrive {

// False when any of the `n` bytes at `from` cannot be read.
[[nodiscard]] bool copy_from_user(void *to, const void *from, std::size_t n);
// False when any of the `n` bytes at `to` cannot be written; the bytes
// before the first bad page may have been written, as with the kernel.
[[nodiscard]] bool copy_to_user(void *to, const void *from, std::size_t n);

} // namespace vdrive

#endif
