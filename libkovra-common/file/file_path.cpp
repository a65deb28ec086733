// Path names: separators, archive members, base names and extensions, and
// joining a directory with a name. Pure string work on the caller's buffers.

#include "file_path.h"

#include <assert.h>
#include <cstring>

#include "compat_strcasestr.h"
#include "compat_strl.h"

namespace {

// Archive markers in the order they are tried, each with the offset of its
// '#'.
struct ArchiveMarker
{
   const char *text;
   size_t delim_offset;
};
constexpr ArchiveMarker kArchiveMarkers[] = {
   {".zip#", 4},
   {".apk#", 4},
   {".7z#", 3},
};

constexpr const char *kCompressedExtensions[] = {"zip", "apk", "7z"};

// The last '.' of the base name: a dot in a directory part never starts an
// extension.
char *find_extension_dot(char *path)
{
   return std::strrchr(const_cast<char *>(path_basename(path)), '.');
}

// The special-path copies treat an input that does not fit as the caller's
// programming error. The copy itself always happens; only the check goes
// away in release builds.
void copy_special(char *out_path, const char *in_path, size_t size, [[maybe_unused]] const char *function)
{
   [[maybe_unused]] const size_t length = strlcpy_kovra__(out_path, in_path, size);
#ifndef NDEBUG
   if (length >= size)
      __assert_fail("strlcpy_kovra__(out_path, in_path, size) < size", "libkovra-common/file/file_path.cpp",
                    __LINE__, function);
#endif
}

} // namespace

extern "C" char *find_last_slash(const char *str)
{
   return const_cast<char *>(std::strrchr(str, '/'));
}

extern "C" const char *path_get_archive_delim(const char *path)
{
   const char *last_slash = find_last_slash(path);
   if (!last_slash)
      return nullptr;
   for (const auto &marker : kArchiveMarkers)
   {
      if (const char *found = strcasestr_kovra__(last_slash, marker.text))
         return found + marker.delim_offset;
   }
   return nullptr;
}

extern "C" const char *path_basename(const char *path)
{
   if (const char *delim = path_get_archive_delim(path))
      return delim + 1;
   if (const char *last_slash = find_last_slash(path))
      return last_slash + 1;
   return path;
}

extern "C" const char *path_get_extension(const char *path)
{
   if (!path || !*path)
      return "";
   const char *dot = std::strrchr(path_basename(path), '.');
   return dot ? dot + 1 : "";
}

extern "C" char *path_remove_extension(char *path)
{
   if (!path || !*path)
      return nullptr;
   char *dot = find_extension_dot(path);
   if (!dot)
      return nullptr;
   *dot = '\0';
   return path;
}

extern "C" bool path_is_compressed_file(const char *path)
{
   const char *extension = path_get_extension(path);
   for (const char *name : kCompressedExtensions)
   {
      if (strcasestr_kovra__(extension, name))
         return true;
   }
   return false;
}

extern "C" bool path_is_absolute(const char *path)
{
   return path[0] == '/';
}

extern "C" void fill_pathname_slash(char *path, size_t size)
{
   // A buffer of size 0 holds no string to look at.
   if (size == 0)
      return;
   const char *last_slash = find_last_slash(path);
   if (last_slash && last_slash[1] == '\0')
      return;
   strlcat_kovra__(path, "/", size);
}

extern "C" void fill_pathname_join(char *out_path, const char *dir, const char *path, size_t size)
{
   // Without a single byte of room there is no string in out_path to extend.
   if (size == 0)
      return;
   if (out_path != dir)
      strlcpy_kovra__(out_path, dir, size);
   if (*out_path)
      fill_pathname_slash(out_path, size);
   strlcat_kovra__(out_path, path, size);
}

extern "C" void fill_pathname_expand_special(char *out_path, const char *in_path, size_t size)
{
   copy_special(out_path, in_path, size, __func__);
}

extern "C" void fill_pathname_abbreviate_special(char *out_path, const char *in_path, size_t size)
{
   copy_special(out_path, in_path, size, __func__);
}
