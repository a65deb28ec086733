// The kernel's CD-ROM layer in front of the emulated drives, as the sr
// driver and cdrom.c make it: the block device /dev/srN, its open and
// release (tray closing and door locking), its ioctls and its reads in
// 2048-byte blocks. Every drive access is an MMC command through
// run_command, as the layer sends its packets through the SCSI midlayer.
#ifndef DISCARA_VDRIVE_CDROM_LAYER_H
#define DISCARA_VDRIVE_CDROM_LAYER_H

#include <sys/types.h>

#include <memory>
#include <string>

namespace vdrive {

// One open of /dev/srN, shared by the descriptors dup() makes of it.
class CdromFile;

// Opens drive `number`'s block device with the open call's `flags` and
// returns its descriptor (one of /dev/null's, for poll and the like), or
// -1 with errno as cdrom_open fails.
int cdrom_open(int number, int flags);
// The open file of a descriptor cdrom_open returned (or a duplicate of
// it), else null.
std::shared_ptr<CdromFile> cdrom_file(int fd);
// Makes `copy` a descriptor of `file` too (dup); -1 with errno when it is
// out of range, the descriptor then closed.
int cdrom_track(int copy, std::shared_ptr<CdromFile> file);
// Forgets descriptor `fd`; the last descriptor of an open file releases it.
void cdrom_untrack(int fd);

int cdrom_number(const CdromFile &file);
int cdrom_ioctl(CdromFile &file, unsigned long request, void *arg);
ssize_t cdrom_read(CdromFile &file, void *buffer, size_t count);
ssize_t cdrom_pread(CdromFile &file, void *buffer, size_t count, off_t offset);
off_t cdrom_lseek(CdromFile &file, off_t offset, int whence);

// /proc/sys/dev/cdrom/info as cdrom_sysctl_info writes it, for every CD
// drive configured.
std::string cdrom_info_text();

} // namespace vdrive

#endif
