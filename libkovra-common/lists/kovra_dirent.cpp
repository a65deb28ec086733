#include "kovra_dirent.h"

#include "vfs_host_interface.h"
#include "vfs_implementation.h"

namespace {

// The host's directory operations; a null slot means the native reader.
kovra_vfs_interface host{};

// The directory slots arrived with version 3 of the host interface.
constexpr uint32_t kDirentInterfaceVersion = 3;

} // namespace

extern "C" {

void dirent_vfs_init(const kovra_vfs_interface_request *vfs_info)
{
   host = kovra_vfs::host_interface(vfs_info, kDirentInterfaceVersion);
}

kovra_vfs_dir *kovra_opendir_include_hidden(const char *name, bool include_hidden)
{
   if (host.opendir)
      return host.opendir(name, include_hidden);
   return kovra_vfs_opendir_impl(name, include_hidden);
}

kovra_vfs_dir *kovra_opendir(const char *name)
{
   return kovra_opendir_include_hidden(name, false);
}

bool kovra_dirent_error(kovra_vfs_dir *rdir)
{
   (void)rdir;
   return false;
}

bool kovra_readdir(kovra_vfs_dir *rdir)
{
   if (host.readdir)
      return host.readdir(rdir);
   return kovra_vfs_readdir_impl(rdir);
}

const char *kovra_dirent_get_name(kovra_vfs_dir *rdir)
{
   if (host.dirent_get_name)
      return host.dirent_get_name(rdir);
   return kovra_vfs_dirent_get_name_impl(rdir);
}

bool kovra_dirent_is_dir(kovra_vfs_dir *rdir, const char *path)
{
   // The host's slot and the native reader both judge the entry just read.
   (void)path;
   if (host.dirent_is_dir)
      return host.dirent_is_dir(rdir);
   return kovra_vfs_dirent_is_dir_impl(rdir);
}

int kovra_closedir(kovra_vfs_dir *rdir)
{
   if (host.closedir)
      return host.closedir(rdir);
   return kovra_vfs_closedir_impl(rdir);
}

} // extern "C"
