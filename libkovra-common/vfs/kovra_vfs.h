#ifndef KOVRA_VFS_H
#define KOVRA_VFS_H

/* Constants and records shared by the file streams, the native file backend
 * and a host file interface: access modes, hints, seek positions, stat flags
 * and the host's table of file operations. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KOVRA_VFS_FILE_ACCESS_READ       1
#define KOVRA_VFS_FILE_ACCESS_WRITE      2
#define KOVRA_VFS_FILE_ACCESS_READ_WRITE 3
/* Added to a write mode: keep the content of an existing file. */
#define KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING 4

#define KOVRA_VFS_FILE_ACCESS_HINT_NONE 0
/* Accepted and dropped. */
#define KOVRA_VFS_FILE_ACCESS_HINT_FREQUENT_ACCESS 0x1
/* Use a POSIX descriptor instead of a stdio stream. */
#define KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED 0x100

#define KOVRA_VFS_SEEK_POSITION_START   0
#define KOVRA_VFS_SEEK_POSITION_CURRENT 1
#define KOVRA_VFS_SEEK_POSITION_END     2

#define KOVRA_VFS_STAT_IS_VALID             1
#define KOVRA_VFS_STAT_IS_DIRECTORY         2
#define KOVRA_VFS_STAT_IS_CHARACTER_SPECIAL 4

#define KOVRA_VFS_SCHEME_NATIVE 0
#define KOVRA_VFS_SCHEME_CDROM  1

typedef struct kovra_vfs_file kovra_vfs_file;
typedef struct kovra_vfs_dir kovra_vfs_dir;

/* The host's file operations, one slot per native operation of the same
 * name and signature. Slots 0-10 exist from interface version 1, slot 11
 * from version 2, slots 12-18 from version 3. */
typedef const char *(*kovra_vfs_get_path_t)(kovra_vfs_file *stream);
typedef kovra_vfs_file *(*kovra_vfs_open_t)(const char *path, unsigned mode, unsigned hints);
typedef int (*kovra_vfs_close_t)(kovra_vfs_file *stream);
typedef int64_t (*kovra_vfs_size_t)(kovra_vfs_file *stream);
typedef int64_t (*kovra_vfs_tell_t)(kovra_vfs_file *stream);
typedef int64_t (*kovra_vfs_seek_t)(kovra_vfs_file *stream, int64_t offset, int seek_position);
typedef int64_t (*kovra_vfs_read_t)(kovra_vfs_file *stream, void *s, uint64_t len);
typedef int64_t (*kovra_vfs_write_t)(kovra_vfs_file *stream, const void *s, uint64_t len);
typedef int (*kovra_vfs_flush_t)(kovra_vfs_file *stream);
typedef int (*kovra_vfs_remove_t)(const char *path);
typedef int (*kovra_vfs_rename_t)(const char *old_path, const char *new_path);
typedef int64_t (*kovra_vfs_truncate_t)(kovra_vfs_file *stream, int64_t length);
typedef int (*kovra_vfs_stat_t)(const char *path, int32_t *size);
typedef int (*kovra_vfs_mkdir_t)(const char *dir);
typedef kovra_vfs_dir *(*kovra_vfs_opendir_t)(const char *dir, bool include_hidden);
typedef bool (*kovra_vfs_readdir_t)(kovra_vfs_dir *dirstream);
typedef const char *(*kovra_vfs_dirent_get_name_t)(kovra_vfs_dir *dirstream);
typedef bool (*kovra_vfs_dirent_is_dir_t)(kovra_vfs_dir *dirstream);
typedef int (*kovra_vfs_closedir_t)(kovra_vfs_dir *dirstream);

typedef struct kovra_vfs_interface
{
   kovra_vfs_get_path_t get_path;
   kovra_vfs_open_t open;
   kovra_vfs_close_t close;
   kovra_vfs_size_t size;
   kovra_vfs_tell_t tell;
   kovra_vfs_seek_t seek;
   kovra_vfs_read_t read;
   kovra_vfs_write_t write;
   kovra_vfs_flush_t flush;
   kovra_vfs_remove_t remove;
   kovra_vfs_rename_t rename;
   kovra_vfs_truncate_t truncate;
   kovra_vfs_stat_t stat;
   kovra_vfs_mkdir_t mkdir;
   kovra_vfs_opendir_t opendir;
   kovra_vfs_readdir_t readdir;
   kovra_vfs_dirent_get_name_t dirent_get_name;
   kovra_vfs_dirent_is_dir_t dirent_is_dir;
   kovra_vfs_closedir_t closedir;
} kovra_vfs_interface;

typedef struct kovra_vfs_interface_request
{
   uint32_t min_version;
   kovra_vfs_interface *interface;
} kovra_vfs_interface_request;

/* A host fills these records, so their layout is fixed: 19 pointer slots in
 * the order above, and the request's version word before its pointer. */
#ifdef __cplusplus
#define KOVRA_VFS_STATIC_ASSERT static_assert
#else
#define KOVRA_VFS_STATIC_ASSERT _Static_assert
#endif
KOVRA_VFS_STATIC_ASSERT(sizeof(kovra_vfs_interface) == 19 * sizeof(kovra_vfs_open_t),
                        "kovra_vfs_interface holds 19 slots");
KOVRA_VFS_STATIC_ASSERT(offsetof(kovra_vfs_interface, truncate) == 11 * sizeof(kovra_vfs_open_t),
                        "truncate is slot 11");
KOVRA_VFS_STATIC_ASSERT(offsetof(kovra_vfs_interface, opendir) == 14 * sizeof(kovra_vfs_open_t),
                        "opendir is slot 14");
KOVRA_VFS_STATIC_ASSERT(offsetof(kovra_vfs_interface_request, interface) == sizeof(void *),
                        "the interface pointer follows the version word");
#undef KOVRA_VFS_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
