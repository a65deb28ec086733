// Questions about paths on the file system, and recursive directory
// creation. Stat and mkdir go to a host file interface when one was
// installed with path_vfs_init, and to the native backend otherwise.

#include "file_path.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "vfs_host_interface.h"
#include "vfs_implementation.h"

namespace {

// The host's stat and mkdir; a null slot means the native one.
kovra_vfs_interface host{};

// The stat and mkdir slots arrived with version 3 of the host interface.
constexpr uint32_t kStatInterfaceVersion = 3;

// What kovra_vfs_mkdir_impl and a host's mkdir give for an existing path.
constexpr int kMkdirExists = -2;

int stat_path(const char *path, int32_t *size)
{
   return host.stat ? host.stat(path, size) : kovra_vfs_stat_impl(path, size);
}

int make_directory(const char *dir)
{
   return host.mkdir ? host.mkdir(dir) : kovra_vfs_mkdir_impl(dir);
}

struct FreeDeleter
{
   void operator()(char *p) const { std::free(p); }
};

} // namespace

extern "C" void path_vfs_init(const kovra_vfs_interface_request *vfs_info)
{
   host = kovra_vfs::host_interface(vfs_info, kStatInterfaceVersion);
}

extern "C" int path_stat(const char *path)
{
   return stat_path(path, nullptr);
}

extern "C" bool path_is_valid(const char *path)
{
   return (path_stat(path) & KOVRA_VFS_STAT_IS_VALID) != 0;
}

extern "C" bool path_is_directory(const char *path)
{
   return (path_stat(path) & KOVRA_VFS_STAT_IS_DIRECTORY) != 0;
}

extern "C" bool path_is_character_special(const char *path)
{
   return (path_stat(path) & KOVRA_VFS_STAT_IS_CHARACTER_SPECIAL) != 0;
}

extern "C" int32_t path_get_size(const char *path)
{
   int32_t size = 0;
   if (stat_path(path, &size) != 0)
      return size;
   return -1;
}

extern "C" bool path_mkdir(const char *dir)
{
   if (!dir || !*dir)
      return false;

   // A name without any separator lies in the working directory, which
   // exists; path_parent_dir would keep a one-byte name such as "a" as it
   // is and make it look like a root.
   if (std::strchr(dir, '/'))
   {
      std::unique_ptr<char, FreeDeleter> parent(strdup(dir));
      if (!parent)
         return false;
      path_parent_dir(parent.get());
      // The parent of "/" is empty; a parent equal to dir cannot be made
      // before dir itself.
      if (!*parent || std::strcmp(parent.get(), dir) == 0)
         return false;
      if (!path_is_directory(parent.get()) && !path_mkdir(parent.get()))
         return false;
   }

   const int result = make_directory(dir);
   if (result == 0)
      return true;
   return result == kMkdirExists && path_is_directory(dir);
}

extern "C" bool is_path_accessible_using_standard_io(const char *path)
{
   (void)path;
   return true;
}
