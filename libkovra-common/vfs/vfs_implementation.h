#ifndef KOVRA_VFS_IMPLEMENTATION_H
#define KOVRA_VFS_IMPLEMENTATION_H

/* The native file backend: one file per handle, through a buffered stdio
 * stream or an unbuffered POSIX descriptor; "cdrom://" paths are handed to
 * the CD backend. Also stat, directory creation and a directory reader. */

#include <dirent.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "kovra_vfs.h"
#include "vfs_implementation_cdrom.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kovra_vfs_file
{
   int fd;              /* descriptor of an unbuffered handle, 0 otherwise */
   uint32_t hints;      /* open hints without HINT_FREQUENT_ACCESS */
   int64_t size;        /* measured at open, not updated by writes */
   char *buf;           /* owned stdio buffer of a buffered native file */
   FILE *fp;            /* stdio stream, or the device stream of a CD handle */
   char *orig_path;     /* owned copy of the path, without "cdrom://" */
   int scheme;          /* KOVRA_VFS_SCHEME_NATIVE or KOVRA_VFS_SCHEME_CDROM */
   cdrom_position cdrom;
};

struct kovra_vfs_dir
{
   char *orig_path;     /* owned copy of the directory path */
   DIR *directory;
   const struct dirent *entry; /* most recent entry, owned by the C library */
};

kovra_vfs_file *kovra_vfs_file_open_impl(const char *path, unsigned mode, unsigned hints);
int kovra_vfs_file_close_impl(kovra_vfs_file *stream);
int kovra_vfs_file_error_impl(kovra_vfs_file *stream);
int64_t kovra_vfs_file_size_impl(kovra_vfs_file *stream);
int64_t kovra_vfs_file_truncate_impl(kovra_vfs_file *stream, int64_t length);
int64_t kovra_vfs_file_tell_impl(kovra_vfs_file *stream);
int64_t kovra_vfs_file_seek_impl(kovra_vfs_file *stream, int64_t offset, int seek_position);
int64_t kovra_vfs_file_seek_internal(kovra_vfs_file *stream, int64_t offset, int whence);
int64_t kovra_vfs_file_read_impl(kovra_vfs_file *stream, void *s, uint64_t len);
int64_t kovra_vfs_file_write_impl(kovra_vfs_file *stream, const void *s, uint64_t len);
int kovra_vfs_file_flush_impl(kovra_vfs_file *stream);
int kovra_vfs_file_remove_impl(const char *path);
int kovra_vfs_file_rename_impl(const char *old_path, const char *new_path);
const char *kovra_vfs_file_get_path_impl(kovra_vfs_file *stream);

/* Stat flags for path, 0 when it does not exist; size may be null. */
int kovra_vfs_stat_impl(const char *path, int32_t *size);
/* 0 created, -2 already exists, -1 other failure. */
int kovra_vfs_mkdir_impl(const char *dir);

kovra_vfs_dir *kovra_vfs_opendir_impl(const char *dir, bool include_hidden);
bool kovra_vfs_readdir_impl(kovra_vfs_dir *dirstream);
const char *kovra_vfs_dirent_get_name_impl(kovra_vfs_dir *dirstream);
bool kovra_vfs_dirent_is_dir_impl(kovra_vfs_dir *dirstream);
int kovra_vfs_closedir_impl(kovra_vfs_dir *dirstream);

#ifdef __cplusplus
}
#endif

#endif
