// Path composition: directory parts and parents, paths built from a
// directory, a name, a replacement extension or a suffix, dated file names
// and relative paths. Every result is bounded by the caller's size.
//
// An output of size 0 has no byte even for a terminator, so it holds no
// string to append to or cut: those operations return before they touch it.

#include "file_path.h"

#include <cstring>
#include <ctime>
#include <string_view>

#include "compat_strl.h"

namespace {

// Inputs of fill_pathname and the short representation are copied into a
// scratch buffer of this size first, so at most 4095 bytes of them count.
constexpr size_t kScratchPathSize = 4096;
// Formatted local times are at most this long, terminator included.
constexpr size_t kTimeTextSize = 256;

// Copies text into out like strlcpy_kovra__ but from a view, which need not
// be terminated, and may overlap out.
void copy_view(char *out, std::string_view text, size_t size)
{
   if (size == 0)
      return;
   const size_t copied = text.size() < size - 1 ? text.size() : size - 1;
   std::memmove(out, text.data(), copied);
   out[copied] = '\0';
}

// Formats the present local time; an empty text if the clock cannot be read.
void format_local_time(char (&text)[kTimeTextSize], const char *format)
{
   text[0] = '\0';
   const std::time_t now = std::time(nullptr);
   std::tm local{};
   if (localtime_r(&now, &local) && std::strftime(text, sizeof text, format, &local) == 0)
      text[0] = '\0';
}

} // namespace

extern "C" void path_basedir(char *path)
{
   if (std::strlen(path) < 2)
      return;
   if (char *last_slash = find_last_slash(path))
      last_slash[1] = '\0';
   else
      std::memcpy(path, "./", 3); // fits: the path held two bytes and a terminator
}

extern "C" void path_basedir_wrapper(char *path)
{
   path_basedir(path);
}

extern "C" void path_parent_dir(char *path)
{
   if (!path)
      return;
   const size_t length = std::strlen(path);
   if (length > 0 && path[length - 1] == '/')
   {
      const bool absolute = path_is_absolute(path);
      path[length - 1] = '\0';
      if (absolute && !find_last_slash(path))
      {
         path[0] = '\0'; // the parent of "/" is nothing
         return;
      }
   }
   path_basedir(path);
}

extern "C" void fill_pathname_basedir(char *out_dir, const char *in_path, size_t size)
{
   if (size == 0)
      return;
   if (out_dir != in_path)
      strlcpy_kovra__(out_dir, in_path, size);
   path_basedir(out_dir);
}

extern "C" void fill_pathname_parent_dir(char *out_dir, const char *in_dir, size_t size)
{
   if (size == 0)
      return;
   if (out_dir != in_dir)
      strlcpy_kovra__(out_dir, in_dir, size);
   path_parent_dir(out_dir);
}

extern "C" bool fill_pathname_parent_dir_name(char *out_dir, const char *in_dir, size_t size)
{
   // Cutting is done on a view of in_dir instead of a heap copy, so there is
   // no allocation to fail.
   std::string_view rest(in_dir);
   const size_t last = rest.rfind('/');
   if (last != std::string_view::npos)
   {
      const bool trailing = last + 1 == rest.size();
      rest = rest.substr(0, last);
      if (trailing)
      {
         const size_t before = rest.rfind('/');
         if (before != std::string_view::npos)
            rest = rest.substr(0, before);
      }
   }
   const size_t name_slash = rest.rfind('/');
   if (name_slash == std::string_view::npos || name_slash + 1 == rest.size())
      return false;
   copy_view(out_dir, rest.substr(name_slash + 1), size);
   return true;
}

extern "C" void fill_pathname(char *out_path, const char *in_path, const char *replace, size_t size)
{
   if (size == 0)
      return;
   char scratch[kScratchPathSize];
   strlcpy_kovra__(scratch, in_path, sizeof scratch);
   path_remove_extension(scratch);
   strlcpy_kovra__(out_path, scratch, size);
   strlcat_kovra__(out_path, replace, size);
}

extern "C" void fill_pathname_noext(char *out_path, const char *in_path, const char *replace, size_t size)
{
   if (size == 0)
      return;
   strlcpy_kovra__(out_path, in_path, size);
   strlcat_kovra__(out_path, replace, size);
}

extern "C" void fill_pathname_dir(char *in_dir, const char *in_basename, const char *replace, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_slash(in_dir, size);
   strlcat_kovra__(in_dir, path_basename(in_basename), size);
   strlcat_kovra__(in_dir, replace, size);
}

extern "C" void fill_pathname_base(char *out_path, const char *in_path, size_t size)
{
   strlcpy_kovra__(out_path, path_basename(in_path), size);
}

extern "C" void fill_pathname_base_noext(char *out_path, const char *in_path, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_base(out_path, in_path, size);
   path_remove_extension(out_path);
}

extern "C" void fill_pathname_base_ext(char *out_path, const char *in_path, const char *ext, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_base_noext(out_path, in_path, size);
   strlcat_kovra__(out_path, ext, size);
}

extern "C" void fill_pathname_basedir_noext(char *out_dir, const char *in_path, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_basedir(out_dir, in_path, size);
   path_remove_extension(out_dir);
}

extern "C" void fill_pathname_resolve_relative(char *out_path, const char *in_refpath, const char *in_path,
                                               size_t size)
{
   if (size == 0)
      return;
   if (path_is_absolute(in_path))
   {
      strlcpy_kovra__(out_path, in_path, size);
      return;
   }
   fill_pathname_basedir(out_path, in_refpath, size);
   strlcat_kovra__(out_path, in_path, size);
}

extern "C" void fill_pathname_join_special_ext(char *out_path, const char *dir, const char *path,
                                               const char *last, const char *ext, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_join(out_path, dir, path, size);
   if (*out_path)
      fill_pathname_slash(out_path, size);
   strlcat_kovra__(out_path, last, size);
   strlcat_kovra__(out_path, ext, size);
}

extern "C" void fill_pathname_join_concat(char *out_path, const char *dir, const char *path,
                                          const char *concat, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_join(out_path, dir, path, size);
   strlcat_kovra__(out_path, concat, size);
}

extern "C" void fill_pathname_join_concat_noext(char *out_path, const char *dir, const char *path,
                                                const char *concat, size_t size)
{
   if (size == 0)
      return;
   if (out_path != dir)
      strlcpy_kovra__(out_path, dir, size);
   strlcat_kovra__(out_path, path, size);
   strlcat_kovra__(out_path, concat, size);
}

extern "C" void fill_pathname_join_noext(char *out_path, const char *dir, const char *path, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_join(out_path, dir, path, size);
   path_remove_extension(out_path);
}

extern "C" void fill_pathname_join_delim(char *out_path, const char *dir, const char *path, const char delim,
                                         size_t size)
{
   if (size == 0)
      return;
   if (out_path != dir)
      strlcpy_kovra__(out_path, dir, size);
   const size_t length = std::strlen(out_path);
   // The delimiter needs its own byte and the terminator's; without room for
   // both the directory already fills the buffer and stays as it is.
   if (length + 1 < size)
   {
      out_path[length] = delim;
      out_path[length + 1] = '\0';
   }
   if (path)
      strlcat_kovra__(out_path, path, size);
}

extern "C" void fill_pathname_join_delim_concat(char *out_path, const char *dir, const char *path,
                                                const char delim, const char *concat, size_t size)
{
   if (size == 0)
      return;
   fill_pathname_join_delim(out_path, dir, path, delim, size);
   strlcat_kovra__(out_path, concat, size);
}

extern "C" void fill_short_pathname_representation(char *out_rep, const char *in_path, size_t size)
{
   char scratch[kScratchPathSize];
   fill_pathname(scratch, path_basename(in_path), "", sizeof scratch);
   strlcpy_kovra__(out_rep, scratch, size);
}

extern "C" void fill_short_pathname_representation_noext(char *out_rep, const char *in_path, size_t size)
{
   if (size == 0)
      return;
   fill_short_pathname_representation(out_rep, in_path, size);
   path_remove_extension(out_rep);
}

extern "C" void fill_dated_filename(char *out_filename, const char *ext, size_t size)
{
   if (size == 0)
      return;
   // Formatting into the scratch buffer first means a name that does not fit
   // into size is cut short like every other result, instead of leaving the
   // buffer undefined as strftime would.
   char time_text[kTimeTextSize];
   format_local_time(time_text, "Zantik-%m%d-%H%M%S");
   strlcpy_kovra__(out_filename, time_text, size);
   strlcat_kovra__(out_filename, ext, size);
}

extern "C" void fill_str_dated_filename(char *out_filename, const char *in_str, const char *ext, size_t size)
{
   if (size == 0)
      return;
   const bool has_ext = ext && *ext;
   char time_text[kTimeTextSize];
   format_local_time(time_text, has_ext ? "-%y%m%d-%H%M%S." : "-%y%m%d-%H%M%S");
   strlcpy_kovra__(out_filename, in_str, size);
   strlcat_kovra__(out_filename, time_text, size);
   if (has_ext)
      strlcat_kovra__(out_filename, ext, size);
}

extern "C" void path_relative_to(char *out, const char *path, const char *base, size_t size)
{
   // Only whole directories of the common beginning are shared: keep it up
   // to its last separator.
   size_t common = 0;
   size_t kept = 0;
   while (path[common] && path[common] == base[common])
   {
      if (path[common] == '/')
         kept = common + 1;
      common++;
   }

   if (size == 0)
      return;
   out[0] = '\0';
   for (const char *rest = base + kept; *rest; rest++)
   {
      if (*rest == '/')
         strlcat_kovra__(out, "../", size);
   }
   strlcat_kovra__(out, path + kept, size);
}
