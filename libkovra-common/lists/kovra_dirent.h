#ifndef KOVRA_DIRENT_H
#define KOVRA_DIRENT_H

/* Directory reading through a host file interface when one was installed
 * with dirent_vfs_init, and through the native reader otherwise. A handle
 * is whatever the serving reader returns; it is valid until
 * kovra_closedir. */

#include <stdbool.h>

#include "kovra_vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the host's directory slots (interface version 3 or later), or the
 * native reader again when the request carries no interface. */
void dirent_vfs_init(const kovra_vfs_interface_request *vfs_info);

/* A new handle, or null. The native reader lists hidden entries whatever
 * include_hidden says. */
kovra_vfs_dir *kovra_opendir_include_hidden(const char *name, bool include_hidden);
kovra_vfs_dir *kovra_opendir(const char *name);
/* Always false: failures show as a null handle or an end of entries. */
bool kovra_dirent_error(kovra_vfs_dir *rdir);
/* True when an entry was read. */
bool kovra_readdir(kovra_vfs_dir *rdir);
/* The name of the entry just read, owned by the reader until the next read
 * or the close. */
const char *kovra_dirent_get_name(kovra_vfs_dir *rdir);
/* Whether the entry just read is a directory; a link to one counts. path is
 * not consulted by the native reader. */
bool kovra_dirent_is_dir(kovra_vfs_dir *rdir, const char *path);
/* 0, or -1 for a null handle. */
int kovra_closedir(kovra_vfs_dir *rdir);

#ifdef __cplusplus
}
#endif

#endif
