#include "vfs_implementation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "vfs_cdrom_backend.h"

namespace {

constexpr std::string_view kCdromPrefix = "cdrom://";

// Size of the buffer installed in the stdio stream of a buffered file.
constexpr size_t kStdioBufferSize = 0x4000;

struct OpenMode
{
   const char *stdio; // null: the mode is refused
   int flags;
};

// Indexed by access mode. The update-existing flag (4) only makes sense on
// top of a write mode, so 4 and 5 are refused like 0.
constexpr OpenMode kModeTable[] = {
   {nullptr, 0},
   {"rb", O_RDONLY},
   {"wb", O_WRONLY | O_CREAT | O_TRUNC},
   {"w+b", O_RDWR | O_CREAT | O_TRUNC},
   {nullptr, 0},
   {nullptr, 0},
   {"r+b", O_RDWR},
   {"r+b", O_RDWR},
};

constexpr int kSeekWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};

// Stands in for the CD backend in a program without the CD module: nothing
// opens, so no other operation ever sees a CD handle.
constexpr kovra_vfs::CdromBackend kWithoutCdrom = {
   [](kovra_vfs_file *, const char *, unsigned, unsigned) { errno = ENODEV; },
   [](kovra_vfs_file *, int64_t, int) -> int64_t { return -1; },
   [](kovra_vfs_file *) -> int64_t { return -1; },
   [](kovra_vfs_file *, void *, uint64_t) -> int64_t { return 0; },
   [](kovra_vfs_file *) { return -1; },
   [](kovra_vfs_file *) { return 0; },
};

// Constant-initialized, so it holds before any installation runs.
constinit const kovra_vfs::CdromBackend *cdrom_backend = &kWithoutCdrom;

// A path the CD backend serves: the prefix with something behind it.
[[nodiscard]] bool is_cdrom_path(std::string_view path)
{
   return path.size() > kCdromPrefix.size() && path.starts_with(kCdromPrefix);
}

[[nodiscard]] bool is_unbuffered(const kovra_vfs_file *stream)
{
   return (stream->hints & KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED) != 0;
}

[[nodiscard]] bool is_cdrom(const kovra_vfs_file *stream)
{
   return stream->scheme == KOVRA_VFS_SCHEME_CDROM;
}

// Keeps errno as the failing call left it while a handle is torn down.
kovra_vfs_file *fail_open(kovra_vfs_file *stream)
{
   const int saved = errno;
   kovra_vfs_file_close_impl(stream);
   errno = saved;
   return nullptr;
}

// A handle uses fd 0 to mean "no descriptor", so a descriptor that lands on
// 0 (standard input was closed) is moved up; 0 is left closed as it was.
[[nodiscard]] int open_descriptor(const char *path, int flags)
{
   int fd = open(path, flags, 0600);
   if (fd != 0)
      return fd;
   const int moved = fcntl(fd, F_DUPFD, 1);
   const int saved = errno;
   close(fd);
   errno = saved;
   return moved;
}

// A directory opens for reading like a file, but no byte can be read from
// it, and what a seek to its end reports depends on the file system (ext4
// says INT64_MAX). Its size is 0, so that nobody sizes a buffer by it.
[[nodiscard]] bool names_directory(const kovra_vfs_file *stream)
{
   const int fd = stream->fp ? fileno(stream->fp) : stream->fd;
   struct stat info;
   return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void kovra_vfs::install_cdrom_backend(const CdromBackend &backend)
{
   cdrom_backend = &backend;
}

extern "C" {

kovra_vfs_file *kovra_vfs_file_open_impl(const char *path, unsigned mode, unsigned hints)
{
   if (!path)
   {
      errno = EINVAL;
      return nullptr;
   }

   auto *stream = static_cast<kovra_vfs_file *>(calloc(1, sizeof(kovra_vfs_file)));
   if (!stream)
      return nullptr;

   if (is_cdrom_path(path))
   {
      stream->scheme = KOVRA_VFS_SCHEME_CDROM;
      path += kCdromPrefix.size();
      // The CD backend reads the drive frame by frame itself; a descriptor
      // on the bare remainder of the path would name an unrelated file.
      hints &= ~static_cast<unsigned>(KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED);
   }

   stream->hints = hints & ~static_cast<unsigned>(KOVRA_VFS_FILE_ACCESS_HINT_FREQUENT_ACCESS);
   stream->orig_path = strdup(path);
   if (!stream->orig_path)
      return fail_open(stream);

   if (mode >= std::size(kModeTable) || !kModeTable[mode].stdio)
   {
      errno = EINVAL;
      return fail_open(stream);
   }
   const OpenMode &how = kModeTable[mode];

   if (is_unbuffered(stream))
   {
      stream->fd = open_descriptor(path, how.flags);
      if (stream->fd == -1)
         return fail_open(stream);
   }
   else if (is_cdrom(stream))
   {
      cdrom_backend->open(stream, path, mode, hints);
      if (!stream->fp)
         return fail_open(stream);
   }
   else
   {
      stream->fp = fopen(path, how.stdio);
      if (!stream->fp)
         return fail_open(stream);
      stream->buf = static_cast<char *>(calloc(1, kStdioBufferSize));
      if (!stream->buf || setvbuf(stream->fp, stream->buf, _IOFBF, kStdioBufferSize) != 0)
         return fail_open(stream);
   }

   // The size is measured once; writes through the handle do not update it.
   if (is_cdrom(stream))
   {
      cdrom_backend->seek(stream, 0, SEEK_SET);
      cdrom_backend->seek(stream, 0, SEEK_END);
   }
   else
   {
      kovra_vfs_file_seek_internal(stream, 0, SEEK_SET);
      kovra_vfs_file_seek_internal(stream, 0, SEEK_END);
   }
   stream->size = kovra_vfs_file_tell_impl(stream);
   if (!is_cdrom(stream) && names_directory(stream))
      stream->size = 0;
   if (is_cdrom(stream))
      cdrom_backend->seek(stream, 0, SEEK_SET);
   else
      kovra_vfs_file_seek_internal(stream, 0, SEEK_SET);

   return stream;
}

int kovra_vfs_file_close_impl(kovra_vfs_file *stream)
{
   if (!stream)
      return -1;

   if (is_cdrom(stream))
      cdrom_backend->close(stream);
   else
   {
      if (stream->fp)
         fclose(stream->fp);
      if (stream->fd > 0)
         close(stream->fd);
   }

   free(stream->cdrom.cue_buf);
   free(stream->buf);
   free(stream->orig_path);
   free(stream);
   return 0;
}

int kovra_vfs_file_error_impl(kovra_vfs_file *stream)
{
   if (!stream)
      return 0;
   if (is_cdrom(stream))
      return cdrom_backend->error(stream);
   // A descriptor has no sticky error indicator.
   if (!stream->fp)
      return 0;
   return ferror(stream->fp);
}

int64_t kovra_vfs_file_size_impl(kovra_vfs_file *stream)
{
   return stream ? stream->size : 0;
}

int64_t kovra_vfs_file_truncate_impl(kovra_vfs_file *stream, int64_t length)
{
   // A CD handle's stream is the drive's SCSI generic device: anything
   // written there is a command, so it is never truncated or written.
   if (!stream || is_cdrom(stream) || !stream->fp)
      return -1;
   // Pending output beyond the new end would grow the file again later.
   if (fflush(stream->fp) != 0)
      return -1;
   return ftruncate(fileno(stream->fp), static_cast<off_t>(length)) == 0 ? 0 : -1;
}

int64_t kovra_vfs_file_tell_impl(kovra_vfs_file *stream)
{
   if (!stream)
      return -1;
   if (is_unbuffered(stream))
      return lseek(stream->fd, 0, SEEK_CUR);
   if (is_cdrom(stream))
      return cdrom_backend->tell(stream);
   return ftello(stream->fp);
}

int64_t kovra_vfs_file_seek_impl(kovra_vfs_file *stream, int64_t offset, int seek_position)
{
   const bool known = seek_position >= 0 && static_cast<size_t>(seek_position) < std::size(kSeekWhence);
   return kovra_vfs_file_seek_internal(stream, offset, known ? kSeekWhence[seek_position] : -1);
}

int64_t kovra_vfs_file_seek_internal(kovra_vfs_file *stream, int64_t offset, int whence)
{
   if (!stream)
      return -1;
   if (is_unbuffered(stream))
      return lseek(stream->fd, static_cast<off_t>(offset), whence) == -1 ? -1 : 0;
   if (is_cdrom(stream))
      return cdrom_backend->seek(stream, offset, whence);
   return fseeko(stream->fp, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t kovra_vfs_file_read_impl(kovra_vfs_file *stream, void *s, uint64_t len)
{
   if (!stream || !s)
      return -1;
   if (is_unbuffered(stream))
      return read(stream->fd, s, static_cast<size_t>(len));
   if (is_cdrom(stream))
      return cdrom_backend->read(stream, s, len);
   return static_cast<int64_t>(fread(s, 1, static_cast<size_t>(len), stream->fp));
}

int64_t kovra_vfs_file_write_impl(kovra_vfs_file *stream, const void *s, uint64_t len)
{
   if (!stream)
      return -1;
   if (is_unbuffered(stream))
      return write(stream->fd, s, static_cast<size_t>(len));
   if (is_cdrom(stream))
      return -1;
   // Nothing to write may come without data at all; fwrite must not see
   // that null pointer.
   if (len == 0)
      return 0;
   return static_cast<int64_t>(fwrite(s, 1, static_cast<size_t>(len), stream->fp));
}

int kovra_vfs_file_flush_impl(kovra_vfs_file *stream)
{
   if (!stream)
      return -1;
   // Nothing is held back on a descriptor. fflush(NULL) would instead flush
   // every stream of the process.
   if (!stream->fp)
      return 0;
   return fflush(stream->fp) == 0 ? 0 : -1;
}

int kovra_vfs_file_remove_impl(const char *path)
{
   if (!path)
   {
      errno = EINVAL;
      return -1;
   }
   // The files of a disc cannot be removed; handed to the C library, the
   // path would name the local file "cdrom:/..." instead.
   if (is_cdrom_path(path))
   {
      errno = EROFS;
      return -1;
   }
   return remove(path) == 0 ? 0 : -1;
}

int kovra_vfs_file_rename_impl(const char *old_path, const char *new_path)
{
   if (!old_path || !*old_path || !new_path || !*new_path)
      return -1;
   if (is_cdrom_path(old_path) || is_cdrom_path(new_path))
   {
      errno = EROFS;
      return -1;
   }
   return rename(old_path, new_path) == 0 ? 0 : -1;
}

const char *kovra_vfs_file_get_path_impl(kovra_vfs_file *stream)
{
   // Callers hold a handle they opened; a null one is a programming error.
   if (!stream)
      abort();
   return stream->orig_path;
}

} // extern "C"
