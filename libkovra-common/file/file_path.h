#ifndef KOVRA_FILE_PATH_H
#define KOVRA_FILE_PATH_H

/* Path names and path composition.
 *
 * A path is a NUL-terminated byte string with '/' as its only separator;
 * nothing here normalises ".", ".." or doubled separators. Output buffers
 * belong to the caller and come with their capacity `size` in bytes; a
 * result that does not fit is cut short and terminated the way
 * strlcpy_kovra__/strlcat_kovra__ cut, without any report. An output of
 * size 0 is neither read nor written.
 *
 * Results that are positions (last separator, archive delimiter, base name,
 * extension) point into the caller's string and live as long as it does. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kovra_vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Path names: pure string work, no allocation, no file system ---- */

/* The last '/' in str, or null when there is none. */
char *find_last_slash(const char *str);

/* The '#' that ends an archive name in the last component of path (the first
 * of ".zip#", ".apk#", ".7z#" found there, case-insensitively, in that
 * order), or null. A path without any '/' never has one. */
const char *path_get_archive_delim(const char *path);

/* The first byte of the base name inside path: behind the archive delimiter,
 * else behind the last '/', else path itself. Empty for a path ending in '/'.
 * Never null. */
const char *path_basename(const char *path);

/* The first byte behind the last '.' of the base name, or an empty string
 * (possibly a static one) when there is none. path may be null. Never null. */
const char *path_get_extension(const char *path);

/* Cuts path at the last '.' of its base name and returns path; returns null
 * and leaves path unchanged when there is no such dot. path may be null. */
char *path_remove_extension(char *path);

/* True when the extension contains "zip", "apk" or "7z", ignoring case. */
bool path_is_compressed_file(const char *path);

/* True when the first byte is '/'. */
bool path_is_absolute(const char *path);

/* Appends '/' to path unless it already ends with one ("" becomes "/"). */
void fill_pathname_slash(char *path, size_t size);

/* dir, a separator unless dir is empty or ends with one, then path.
 * out_path may be the same buffer as dir; no other overlap is allowed. */
void fill_pathname_join(char *out_path, const char *dir, const char *path, size_t size);

/* ---- Directory part and parent, in place ---- */

/* Cuts path right behind its last '/'; a path without one becomes "./".
 * Paths shorter than two bytes stay as they are. */
void path_basedir(char *path);
/* The same operation as path_basedir. */
void path_basedir_wrapper(char *path);
/* The directory that holds path: "/a/b/" and "/a/b" give "/a/", "/" gives "".
 * path may be null. */
void path_parent_dir(char *path);

/* ---- Composition into a caller's buffer (capacity last) ---- */

/* in_path with everything from the last '.' of its base name removed, then
 * replace. Works on a 4096-byte copy of in_path. */
void fill_pathname(char *out_path, const char *in_path, const char *replace, size_t size);
/* in_path followed by replace; nothing is removed. */
void fill_pathname_noext(char *out_path, const char *in_path, const char *replace, size_t size);
/* in_dir (changed in place) with a trailing '/', the base name of
 * in_basename, then replace. */
void fill_pathname_dir(char *in_dir, const char *in_basename, const char *replace, size_t size);
/* The base name of in_path. */
void fill_pathname_base(char *out_path, const char *in_path, size_t size);
/* The base name of in_path without its extension. */
void fill_pathname_base_noext(char *out_path, const char *in_path, size_t size);
/* The base name of in_path without its extension, then ext. */
void fill_pathname_base_ext(char *out_path, const char *in_path, const char *ext, size_t size);
/* path_basedir of in_path; out_dir may be the same buffer as in_path. */
void fill_pathname_basedir(char *out_dir, const char *in_path, size_t size);
/* fill_pathname_basedir, then path_remove_extension of the result. */
void fill_pathname_basedir_noext(char *out_dir, const char *in_path, size_t size);
/* path_parent_dir of in_dir; out_dir may be the same buffer as in_dir. */
void fill_pathname_parent_dir(char *out_dir, const char *in_dir, size_t size);
/* The name of the directory that holds the last component of in_dir
 * ("/a/b/c.txt" and "/a/b/c/" give "b"). Returns false and leaves out_dir
 * unchanged when there is none. */
bool fill_pathname_parent_dir_name(char *out_dir, const char *in_dir, size_t size);
/* in_path when it is absolute, otherwise the directory part of in_refpath
 * followed by in_path (no "." or ".." is resolved). */
void fill_pathname_resolve_relative(char *out_path, const char *in_refpath, const char *in_path, size_t size);
/* fill_pathname_join of dir and path, a trailing '/' unless the result is
 * empty, then last and ext. */
void fill_pathname_join_special_ext(char *out_path, const char *dir, const char *path, const char *last,
                                    const char *ext, size_t size);
/* fill_pathname_join of dir and path, then concat. */
void fill_pathname_join_concat(char *out_path, const char *dir, const char *path, const char *concat,
                               size_t size);
/* dir, path and concat concatenated with no separator added. */
void fill_pathname_join_concat_noext(char *out_path, const char *dir, const char *path, const char *concat,
                                     size_t size);
/* fill_pathname_join, then path_remove_extension of the result. */
void fill_pathname_join_noext(char *out_path, const char *dir, const char *path, size_t size);
/* dir, the character delim, then path unless it is null. out_path may be
 * the same buffer as dir. When dir leaves no room for the delimiter, the
 * delimiter is dropped: the result is always the start of the full text. */
void fill_pathname_join_delim(char *out_path, const char *dir, const char *path, const char delim,
                              size_t size);
/* fill_pathname_join_delim, then concat. */
void fill_pathname_join_delim_concat(char *out_path, const char *dir, const char *path, const char delim,
                                     const char *concat, size_t size);
/* The base name of in_path without its (last) extension. */
void fill_short_pathname_representation(char *out_rep, const char *in_path, size_t size);
/* As fill_short_pathname_representation, then one more extension removed. */
void fill_short_pathname_representation_noext(char *out_rep, const char *in_path, size_t size);

/* "Zantik-MMDD-HHMMSS" in local time, then ext. */
void fill_dated_filename(char *out_filename, const char *ext, size_t size);
/* in_str, "-YYMMDD-HHMMSS" in local time, then "." and ext when ext is set
 * and not empty. ext may be null. */
void fill_str_dated_filename(char *out_filename, const char *in_str, const char *ext, size_t size);

/* path written relative to the directory base (which ends with '/'): one
 * "../" per directory of base behind their common directory, then the rest
 * of path. */
void path_relative_to(char *out, const char *path, const char *base, size_t size);

/* Nothing is special in this system: both copy in_path into out_path.
 * in_path must be shorter than size; a longer one is a programming error
 * (assertion in debug builds, cut short otherwise). */
void fill_pathname_expand_special(char *out_path, const char *in_path, size_t size);
void fill_pathname_abbreviate_special(char *out_path, const char *in_path, size_t size);

/* ---- File-system queries and directory creation ---- */

/* Takes the stat and mkdir operations of a host file interface of version 3
 * or later; otherwise, and before any call, the native backend serves. */
void path_vfs_init(const kovra_vfs_interface_request *vfs_info);

/* KOVRA_VFS_STAT_* flags of path; 0 when it does not exist. */
int path_stat(const char *path);
bool path_is_valid(const char *path);
bool path_is_directory(const char *path);
bool path_is_character_special(const char *path);
/* Size in bytes as the stat operation reports it, or -1 when path does not
 * exist. */
int32_t path_get_size(const char *path);

/* Creates dir and any missing parents. True when dir is a directory
 * afterwards, whether created now or before; false for null, "", "/" and
 * every failure (parents made before a failure stay). */
bool path_mkdir(const char *dir);

/* Every path can be opened with standard I/O here. */
bool is_path_accessible_using_standard_io(const char *path);

#ifdef __cplusplus
}
#endif

#endif
