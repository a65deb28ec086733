/*
 * Routes directory listing calls to one of two readers through five file-wide function pointers.
 * dirent_vfs_init sets the pointers, and each wrapper tests its own at call time, falling back to
 * the native kovra_vfs_*_impl function when it is null. Handles carry no record of which reader
 * made them, so close open directories before calling dirent_vfs_init again.
 */
#include "kovra_dirent.h"

#include "vfs_implementation.h"

namespace {

// Each slot falls back separately, so a host table that fills only some of them would mix host
// handles with native functions.
kovra_vfs_opendir_t dirent_opendir_cb = nullptr;
kovra_vfs_readdir_t dirent_readdir_cb = nullptr;
kovra_vfs_dirent_get_name_t dirent_dirent_get_name_cb = nullptr;
kovra_vfs_dirent_is_dir_t dirent_dirent_is_dir_cb = nullptr;
kovra_vfs_closedir_t dirent_closedir_cb = nullptr;

// The directory slots arrived with version 3 of the host interface.
constexpr uint32_t kDirentInterfaceVersion = 3;

} // namespace

extern "C" {

void dirent_vfs_init(const kovra_vfs_interface_request *vfs_info)
{
   // Clearing first means the early return below leaves the native reader in force, not an earlier
   // host's functions.
   dirent_opendir_cb = nullptr;
   dirent_readdir_cb = nullptr;
   dirent_dirent_get_name_cb = nullptr;
   dirent_dirent_is_dir_cb = nullptr;
   dirent_closedir_cb = nullptr;

   // A version 2 request stops here with directories native, though filestream_vfs_init accepts it
   // for streams.
   if (!vfs_info || !vfs_info->interface || vfs_info->min_version < kDirentInterfaceVersion)
      return;

   const kovra_vfs_interface &vfs = *vfs_info->interface;
   dirent_opendir_cb = vfs.opendir;
   dirent_readdir_cb = vfs.readdir;
   dirent_dirent_get_name_cb = vfs.dirent_get_name;
   dirent_dirent_is_dir_cb = vfs.dirent_is_dir;
   dirent_closedir_cb = vfs.closedir;
}

kovra_vfs_dir *kovra_opendir_include_hidden(const char *name, bool include_hidden)
{
   if (dirent_opendir_cb)
      return dirent_opendir_cb(name, include_hidden);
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
   if (dirent_readdir_cb)
      return dirent_readdir_cb(rdir);
   return kovra_vfs_readdir_impl(rdir);
}

const char *kovra_dirent_get_name(kovra_vfs_dir *rdir)
{
   if (dirent_dirent_get_name_cb)
      return dirent_dirent_get_name_cb(rdir);
   return kovra_vfs_dirent_get_name_impl(rdir);
}

bool kovra_dirent_is_dir(kovra_vfs_dir *rdir, const char *path)
{
   // The host's slot and the native reader both judge the entry just read.
   (void)path;
   if (dirent_dirent_is_dir_cb)
      return dirent_dirent_is_dir_cb(rdir);
   return kovra_vfs_dirent_is_dir_impl(rdir);
}

int kovra_closedir(kovra_vfs_dir *rdir)
{
   // Must reach the reader that opened rdir, as the slot is looked up only now.
   if (dirent_closedir_cb)
      return dirent_closedir_cb(rdir);
   return kovra_vfs_closedir_impl(rdir);
}

} // extern "C"
