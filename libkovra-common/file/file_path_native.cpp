// The native backend's stat and mkdir (declared with the rest of the native
// backend in vfs_implementation.h). They live here, beside the path queries
// that fall back on them when a host gave no file interface, so that the
// file module needs no module above it.

#include "vfs_implementation.h"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <sys/types.h>

extern "C" {

int kovra_vfs_stat_impl(const char *path, int32_t *size)
{
   if (!path || !*path)
      return 0;

   struct stat info;
   if (stat(path, &info) != 0)
      return 0;

   if (size)
   {
      // The slot is 32 bits wide; a larger file reports the largest size
      // that fits rather than a wrapped, possibly negative one.
      constexpr off_t largest = INT32_MAX;
      *size = static_cast<int32_t>(info.st_size > largest ? largest : info.st_size);
   }

   if (S_ISDIR(info.st_mode))
      return KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_DIRECTORY;
   if (S_ISCHR(info.st_mode))
      return KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_CHARACTER_SPECIAL;
   return KOVRA_VFS_STAT_IS_VALID;
}

int kovra_vfs_mkdir_impl(const char *dir)
{
   if (!dir)
      return -1;
   if (mkdir(dir, 0750) == 0)
      return 0;
   return errno == EEXIST ? -2 : -1;
}

} // extern "C"
