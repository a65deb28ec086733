#include "dir_list.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <strings.h>
#include <utility>

#include <sys/stat.h>

#include "file_path.h"
#include "kovra_dirent.h"

namespace {

// Room for a directory path joined with an entry name.
constexpr size_t kPathBufferSize = 4096;

struct CloseDir
{
   void operator()(kovra_vfs_dir *dir) const { kovra_closedir(dir); }
};
using DirHandle = std::unique_ptr<kovra_vfs_dir, CloseDir>;

struct FreeList
{
   void operator()(string_list *list) const { string_list_free(list); }
};

// One call of dir_list_append: where entries go, what to keep, and the
// directories already read. Links may lead back to a directory on the way
// down (a link to "." or to a parent); remembering each directory by
// device and inode makes every one of them read once, so such a cycle ends.
struct Listing
{
   string_list *list;
   const string_list *filter; // null: no extension filter
   bool include_dirs;
   bool include_hidden;
   bool include_compressed;
   bool recursive;
   std::set<std::pair<dev_t, ino_t>> visited;
};

// Records dir as read. False when it was read before in this listing, or
// when it cannot be told apart from the others (it is then not entered).
[[nodiscard]] bool first_visit(Listing &run, const char *dir)
{
   struct stat info;
   if (!dir || stat(dir, &info) != 0)
      return false;
   try
   {
      return run.visited.emplace(info.st_dev, info.st_ino).second;
   }
   catch (...)
   {
      return false;
   }
}

[[nodiscard]] bool is_skipped_name(const char *name, bool include_hidden)
{
   if (include_hidden)
      return (name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0');
   return name[0] == '.';
}

// The kind a file is listed with, or -1 when the filters leave it out.
[[nodiscard]] int classify_file(const Listing &run, const char *name, const char *path)
{
   const char *extension = path_get_extension(name);
   if (run.filter && string_list_find_elem_prefix(run.filter, ".", extension))
      return DIR_ENTRY_MATCHING_FILE;
   if (path_is_compressed_file(path))
      return (!run.filter || run.include_compressed) ? DIR_ENTRY_ARCHIVE : -1;
   return run.filter ? -1 : DIR_ENTRY_UNCLASSIFIED;
}

// Appends the entries of dir, depth first. 0, or -1 when dir cannot be
// opened or an append runs out of memory.
[[nodiscard]] int read_directory(Listing &run, const char *dir)
{
   DirHandle handle(kovra_opendir_include_hidden(dir, run.include_hidden));
   if (!handle || kovra_dirent_error(handle.get()))
      return -1;

   while (kovra_readdir(handle.get()))
   {
      const char *name = kovra_dirent_get_name(handle.get());
      if (!name || is_skipped_name(name, run.include_hidden))
         continue;

      char path[kPathBufferSize];
      path[0] = '\0';
      fill_pathname_join(path, dir, name, sizeof path);

      int kind = DIR_ENTRY_DIRECTORY;
      if (kovra_dirent_is_dir(handle.get(), nullptr))
      {
         // A subdirectory that cannot be read is passed over.
         if (run.recursive && first_visit(run, path))
            (void)read_directory(run, path);
         if (!run.include_dirs)
            continue;
      }
      else
      {
         kind = classify_file(run, name, path);
         if (kind < 0)
            continue;
      }

      if (!string_list_append(run.list, path, kind))
         return -1;
   }
   return 0;
}

int compare_text(const string_list_item &a, const string_list_item &b)
{
   return strcasecmp(a.text ? a.text : "", b.text ? b.text : "");
}

int qstrcmp_plain(const void *a_, const void *b_)
{
   return compare_text(*static_cast<const string_list_item *>(a_),
                       *static_cast<const string_list_item *>(b_));
}

// Larger kinds first (directories, archives, matching files, the rest),
// then by name.
int qstrcmp_dir(const void *a_, const void *b_)
{
   const auto &a = *static_cast<const string_list_item *>(a_);
   const auto &b = *static_cast<const string_list_item *>(b_);
   if (a.attribute != b.attribute)
      return (b.attribute > a.attribute) - (b.attribute < a.attribute);
   return compare_text(a, b);
}

} // namespace

extern "C" {

bool dir_list_append(string_list *list, const char *dir, const char *ext, bool include_dirs,
                     bool include_hidden, bool include_compressed, bool recursive)
{
   // Without memory for the split the listing goes on unfiltered.
   std::unique_ptr<string_list, FreeList> filter(ext ? string_split(ext, "|") : nullptr);

   try
   {
      Listing run{list, filter.get(), include_dirs, include_hidden, include_compressed, recursive, {}};
      // The top directory counts as read, so links back to it end there.
      if (recursive)
         (void)first_visit(run, dir);
      return read_directory(run, dir) != -1;
   }
   catch (...)
   {
      // Only the visited set allocates; nothing may leave through C.
      return false;
   }
}

string_list *dir_list_new(const char *dir, const char *ext, bool include_dirs, bool include_hidden,
                          bool include_compressed, bool recursive)
{
   string_list *list = string_list_new();
   if (!list)
      return nullptr;
   if (!dir_list_append(list, dir, ext, include_dirs, include_hidden, include_compressed, recursive))
   {
      string_list_free(list);
      return nullptr;
   }
   return list;
}

void dir_list_sort(string_list *list, bool dir_first)
{
   if (!list || list->count == 0)
      return;
   qsort(list->items, list->count, sizeof *list->items, dir_first ? qstrcmp_dir : qstrcmp_plain);
}

void dir_list_free(string_list *list)
{
   string_list_free(list);
}

} // extern "C"
