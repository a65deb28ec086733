#ifndef KOVRA_VFS_CDROM_BACKEND_H
#define KOVRA_VFS_CDROM_BACKEND_H

// How the native file backend reaches the CD backend (C++ only). The native
// backend hands "cdrom://" handles to the operations of
// vfs_implementation_cdrom.h through this table, which the CD module
// installs as the program or library loads; the vfs module never names the
// CD module's functions, so it links without it.

#include "vfs_implementation_cdrom.h"

namespace kovra_vfs {

struct CdromBackend
{
   decltype(&kovra_vfs_file_open_cdrom) open;
   decltype(&kovra_vfs_file_seek_cdrom) seek;
   decltype(&kovra_vfs_file_tell_cdrom) tell;
   decltype(&kovra_vfs_file_read_cdrom) read;
   decltype(&kovra_vfs_file_close_cdrom) close;
   decltype(&kovra_vfs_file_error_cdrom) error;
};

// The table the native backend uses from now on; it must outlive every
// handle. Until one is installed, a "cdrom://" path fails to open with
// ENODEV.
void install_cdrom_backend(const CdromBackend &backend);

} // namespace kovra_vfs

#endif
