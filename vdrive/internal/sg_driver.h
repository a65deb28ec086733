// The SCSI generic driver in front of the emulated drives, per open file as
// the kernel keeps it: SG_IO, the asynchronous write()/read() interface of
// sg_io_hdr and of the older sg_header, and the driver's other ioctls.
#ifndef DISCARA_VDRIVE_SG_DRIVER_H
#define DISCARA_VDRIVE_SG_DRIVER_H

#include <sys/types.h>

#include <memory>

namespace vdrive {

// One open of /dev/sgN, shared by the descriptors dup() makes of it. Its
// descriptor is an eventfd in semaphore mode that counts the completed
// requests waiting to be read, so that poll, select and epoll, blocking and
// O_NONBLOCK reads all behave as on the driver's own descriptor.
class SgFile;

// `flags` are those of the open call. Null with errno when it fails.
std::shared_ptr<SgFile> open_sg_file(int number, int flags);
// The descriptor to hand out for a new open file, -1 with errno.
int make_sg_descriptor(int flags);

int sg_number(const SgFile &file);
int sg_ioctl(SgFile &file, unsigned long request, void *arg);
// mmap() of the descriptor: the reserved buffer, which SG_FLAG_MMAP_IO
// requests read from and write to.
void *sg_mmap(SgFile &file, void *address, size_t length, int protection, int flags, off_t offset,
              void *(*real_mmap)(void *, size_t, int, int, int, off_t));
ssize_t sg_write(SgFile &file, int fd, const void *buffer, size_t count);
ssize_t sg_read(SgFile &file, int fd, void *buffer, size_t count);

} // namespace vdrive

#endif
