#ifndef KOVRA_VFS_IMPLEMENTATION_H
#define KOVRA_VFS_IMPLEMENTATION_H

/* The native file backend: one file per handle, through a buffered stdio
 * stream or an unbuffered POSIX descriptor; "cdrom://" paths are handed to
 * the CD backend. Also stat, directory creation and a directory reader,
 * which the file and lists modules provide: their path queries and
 * directory entries fall back on them. */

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
   int fd;          /* descriptor of an unbuffered handle, 0 otherwise */
   uint32_t hints;  /* open hints without HINT_FREQUENT_ACCESS */
   int64_t size;    /* measured at open, not updated by writes */
   char *buf;       /* owned stdio buffer of a buffered native file */
   FILE *fp;        /* stdio stream, or the device stream of a CD handle */
   char *orig_path; /* owned copy of the path, without "cdrom://" */
   int scheme;      /* KOVRA_VFS_SCHEME_NATIVE or KOVRA_VFS_SCHEME_CDROM */
   cdrom_position cdrom;
};

struct kovra_vfs_dir
{
   char *orig_path; /* owned copy of the directory path */
   DIR *directory;
   const struct dirent *entry; /* most recent entry, owned by the C library */
};

/* Opens path with a KOVRA_VFS_FILE_ACCESS_* mode (1, 2, 3, 6 or 7; others
 * are refused with EINVAL) and KOVRA_VFS_FILE_ACCESS_HINT_* bits. A path
 * beginning "cdrom://" and longer than that is a CD handle, served by the
 * CD backend. Returns a handle owned by the caller until close, or null with
 * errno as the failing call left it. */
kovra_vfs_file *kovra_vfs_file_open_impl(const char *path, unsigned mode, unsigned hints);
/* Releases the handle and all it owns: 0, or -1 for a null handle. */
int kovra_vfs_file_close_impl(kovra_vfs_file *stream);
/* Non-zero when the stdio stream's error indicator is set; 0 for a CD or an
 * unbuffered handle. */
int kovra_vfs_file_error_impl(kovra_vfs_file *stream);
/* Size in bytes measured at open (writes do not change it); 0 for null. */
int64_t kovra_vfs_file_size_impl(kovra_vfs_file *stream);
/* Cuts or extends a buffered native file to length bytes: 0, or -1 (also
 * for CD and unbuffered handles). */
int64_t kovra_vfs_file_truncate_impl(kovra_vfs_file *stream, int64_t length);
/* Byte position, or -1. */
int64_t kovra_vfs_file_tell_impl(kovra_vfs_file *stream);
/* seek_position is a KOVRA_VFS_SEEK_POSITION_* value: 0, or -1. */
int64_t kovra_vfs_file_seek_impl(kovra_vfs_file *stream, int64_t offset, int seek_position);
/* whence is SEEK_SET, SEEK_CUR or SEEK_END: 0, or -1. */
int64_t kovra_vfs_file_seek_internal(kovra_vfs_file *stream, int64_t offset, int whence);
/* Bytes read into s, 0 at the end of the file, -1 for a null handle or
 * buffer or a failed unbuffered read. */
int64_t kovra_vfs_file_read_impl(kovra_vfs_file *stream, void *s, uint64_t len);
/* Bytes written, or -1; a CD handle never writes to its device. */
int64_t kovra_vfs_file_write_impl(kovra_vfs_file *stream, const void *s, uint64_t len);
/* 0, or -1; nothing to do for an unbuffered handle. */
int kovra_vfs_file_flush_impl(kovra_vfs_file *stream);
/* 0, or -1. */
int kovra_vfs_file_remove_impl(const char *path);
/* 0, or -1; null or empty paths are refused without touching anything. */
int kovra_vfs_file_rename_impl(const char *old_path, const char *new_path);
/* The path given to open (without "cdrom://"), owned by the handle. A null
 * handle aborts the process. */
const char *kovra_vfs_file_get_path_impl(kovra_vfs_file *stream);

/* Stat flags for path, 0 when it does not exist; size may be null. */
int kovra_vfs_stat_impl(const char *path, int32_t *size);
/* 0 created, -2 already exists, -1 other failure. */
int kovra_vfs_mkdir_impl(const char *dir);

/* A directory handle owned by the caller until closedir, or null with errno
 * set. Hidden entries are listed whatever include_hidden says. */
kovra_vfs_dir *kovra_vfs_opendir_impl(const char *dir, bool include_hidden);
/* True when another entry was read. */
bool kovra_vfs_readdir_impl(kovra_vfs_dir *dirstream);
/* Name of the entry just read, valid until the next read or the close. */
const char *kovra_vfs_dirent_get_name_impl(kovra_vfs_dir *dirstream);
/* Whether the entry just read is a directory; a link to one counts. */
bool kovra_vfs_dirent_is_dir_impl(kovra_vfs_dir *dirstream);
/* 0, or -1 for a null handle. */
int kovra_vfs_closedir_impl(kovra_vfs_dir *dirstream);

#ifdef __cplusplus
}
#endif

#endif
