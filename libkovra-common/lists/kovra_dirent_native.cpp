// The native directory reader (declared with the rest of the native backend
// in vfs_implementation.h). It lives here, beside the directory entries
// that fall back on it when a host gave no file interface, so that the
// lists module needs no module above it.

#include "vfs_implementation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "file_path.h"

namespace {

// Room for a directory path joined with an entry name.
constexpr size_t kPathBufferSize = 4096;

} // namespace

extern "C" {

kovra_vfs_dir *kovra_vfs_opendir_impl(const char *dir, bool include_hidden)
{
   // Hidden entries are left to the caller to filter.
   (void)include_hidden;

   if (!dir || !*dir)
      return nullptr;

   auto *rdir = static_cast<kovra_vfs_dir *>(calloc(1, sizeof(kovra_vfs_dir)));
   if (!rdir)
      return nullptr;

   rdir->orig_path = strdup(dir);
   if (rdir->orig_path)
      rdir->directory = opendir(dir);
   if (!rdir->directory)
   {
      const int saved = errno;
      kovra_vfs_closedir_impl(rdir);
      errno = saved;
      return nullptr;
   }
   return rdir;
}

bool kovra_vfs_readdir_impl(kovra_vfs_dir *dirstream)
{
   if (!dirstream || !dirstream->directory)
      return false;
   dirstream->entry = readdir(dirstream->directory);
   return dirstream->entry != nullptr;
}

const char *kovra_vfs_dirent_get_name_impl(kovra_vfs_dir *dirstream)
{
   if (!dirstream || !dirstream->entry)
      return nullptr;
   return dirstream->entry->d_name;
}

bool kovra_vfs_dirent_is_dir_impl(kovra_vfs_dir *dirstream)
{
   if (!dirstream || !dirstream->entry)
      return false;

   const struct dirent *entry = dirstream->entry;
   if (entry->d_type == DT_DIR)
      return true;
   if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
      return false;

   // The file system does not say, or the entry is a link: ask about what
   // it names, so a link to a directory counts as a directory.
   char path[kPathBufferSize];
   path[0] = '\0';
   fill_pathname_join(path, dirstream->orig_path, entry->d_name, sizeof path);
   struct stat info;
   return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int kovra_vfs_closedir_impl(kovra_vfs_dir *dirstream)
{
   if (!dirstream)
      return -1;
   if (dirstream->directory)
      closedir(dirstream->directory);
   free(dirstream->orig_path);
   free(dirstream);
   return 0;
}

} // extern "C"
