#include "file_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/sysinfo.h>

#include "vfs_host_interface.h"
#include "vfs_implementation.h"

namespace {

// The host's operations; a null slot means the native one.
kovra_vfs_interface host{};

// The host's table must offer truncate (slot 11) to serve streams.
constexpr uint32_t kStreamInterfaceVersion = 2;

// The slot when the host filled it, else the native operation.
template <typename Fn>
[[nodiscard]] Fn backend(Fn slot, Fn native)
{
   return slot ? slot : native;
}

// Records a backend failure in the stream's sticky error flag.
template <typename Result>
Result checked(filestream *stream, Result result)
{
   if (result == -1)
      stream->error_flag = true;
   return result;
}

int64_t refuse_length(filestream *stream)
{
   errno = EINVAL;
   stream->error_flag = true;
   return -1;
}

// Whether a buffer of size bytes can be had at all. No object may be
// larger than PTRDIFF_MAX, and the kernel refuses a single mapping larger
// than the machine's memory and swap together. Asking anyway is not
// harmless: a sanitizer's allocator ends the process instead of failing.
[[nodiscard]] bool can_allocate(uint64_t size)
{
   if (size >= static_cast<uint64_t>(PTRDIFF_MAX))
      return false;
   struct sysinfo machine;
   if (sysinfo(&machine) != 0)
      return true;
   uint64_t memory = 0;
   if (__builtin_add_overflow(static_cast<uint64_t>(machine.totalram), machine.totalswap, &memory) ||
       __builtin_mul_overflow(memory, machine.mem_unit, &memory))
      return true;
   return size < memory;
}

} // namespace

extern "C" {

void filestream_vfs_init(const kovra_vfs_interface_request *vfs_info)
{
   host = kovra_vfs::host_interface(vfs_info, kStreamInterfaceVersion);
}

filestream *filestream_open(const char *path, unsigned mode, unsigned hints)
{
   kovra_vfs_file *handle = backend(host.open, kovra_vfs_file_open_impl)(path, mode, hints);
   if (!handle)
      return nullptr;

   auto *stream = static_cast<filestream *>(malloc(sizeof(filestream)));
   if (!stream)
   {
      // Without a record nobody could ever close the handle.
      backend(host.close, kovra_vfs_file_close_impl)(handle);
      errno = ENOMEM;
      return nullptr;
   }
   stream->handle = handle;
   stream->error_flag = false;
   stream->eof_flag = false;
   return stream;
}

int filestream_close(filestream *stream)
{
   const int result = backend(host.close, kovra_vfs_file_close_impl)(stream->handle);
   if (result == 0)
      free(stream);
   return result;
}

int64_t filestream_read(filestream *stream, void *s, int64_t len)
{
   // The backend takes an unsigned count: a negative one would be huge.
   if (len < 0)
      return refuse_length(stream);
   const int64_t result = checked(
      stream, backend(host.read, kovra_vfs_file_read_impl)(stream->handle, s, static_cast<uint64_t>(len)));
   if (result < len)
      stream->eof_flag = true;
   return result;
}

int64_t filestream_write(filestream *stream, const void *s, int64_t len)
{
   if (len < 0)
      return refuse_length(stream);
   return checked(
      stream, backend(host.write, kovra_vfs_file_write_impl)(stream->handle, s, static_cast<uint64_t>(len)));
}

int64_t filestream_seek(filestream *stream, int64_t offset, int seek_position)
{
   const int64_t result =
      checked(stream, backend(host.seek, kovra_vfs_file_seek_impl)(stream->handle, offset, seek_position));
   stream->eof_flag = false;
   return result;
}

int64_t filestream_tell(filestream *stream)
{
   return checked(stream, backend(host.tell, kovra_vfs_file_tell_impl)(stream->handle));
}

int64_t filestream_get_size(filestream *stream)
{
   return checked(stream, backend(host.size, kovra_vfs_file_size_impl)(stream->handle));
}

int64_t filestream_truncate(filestream *stream, int64_t length)
{
   return checked(stream, backend(host.truncate, kovra_vfs_file_truncate_impl)(stream->handle, length));
}

int filestream_flush(filestream *stream)
{
   return checked(stream, backend(host.flush, kovra_vfs_file_flush_impl)(stream->handle));
}

int filestream_eof(filestream *stream)
{
   return stream->eof_flag;
}

int filestream_error(filestream *stream)
{
   return stream ? stream->error_flag : 0;
}

void filestream_rewind(filestream *stream)
{
   if (!stream)
      return;
   filestream_seek(stream, 0, KOVRA_VFS_SEEK_POSITION_START);
   stream->error_flag = false;
   stream->eof_flag = false;
}

int filestream_delete(const char *path)
{
   return backend(host.remove, kovra_vfs_file_remove_impl)(path);
}

int filestream_rename(const char *old_path, const char *new_path)
{
   return backend(host.rename, kovra_vfs_file_rename_impl)(old_path, new_path);
}

const char *filestream_get_path(filestream *stream)
{
   return backend(host.get_path, kovra_vfs_file_get_path_impl)(stream->handle);
}

kovra_vfs_file *filestream_get_vfs_handle(filestream *stream)
{
   return stream->handle;
}

bool filestream_exists(const char *path)
{
   if (!path || !*path)
      return false;
   filestream *stream = filestream_open(path, KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE);
   if (!stream)
      return false;
   filestream_close(stream);
   return true;
}

int64_t filestream_read_file(const char *path, void **buf, int64_t *len)
{
   auto fail = [&]() -> int64_t {
      if (len)
         *len = -1;
      *buf = nullptr;
      return 0;
   };

   filestream *stream = filestream_open(path, KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE);
   if (!stream)
   {
      fprintf(stderr, "Failed to open %s: %s\n", path ? path : "(null)", strerror(errno));
      return fail();
   }

   const int64_t size = filestream_get_size(stream);
   if (size < 0)
   {
      filestream_close(stream);
      return fail();
   }

   // One byte more for the terminator, so text can be used in place. A
   // size no allocation can meet (a sparse file, a bogus track length)
   // fails like a refused allocation.
   auto *content = can_allocate(static_cast<uint64_t>(size) + 1)
                      ? static_cast<char *>(malloc(static_cast<size_t>(size) + 1))
                      : nullptr;
   if (!content)
   {
      errno = ENOMEM;
      filestream_close(stream);
      return fail();
   }

   const int64_t count = filestream_read(stream, content, size);
   if (count < 0)
   {
      fprintf(stderr, "Failed to read %s: %s\n", path, strerror(errno));
      filestream_close(stream);
      free(content);
      return fail();
   }

   filestream_close(stream);
   content[count] = '\0';
   *buf = content;
   if (len)
      *len = count;
   return 1;
}

bool filestream_write_file(const char *path, const void *data, int64_t size)
{
   filestream *stream = filestream_open(path, KOVRA_VFS_FILE_ACCESS_WRITE, KOVRA_VFS_FILE_ACCESS_HINT_NONE);
   if (!stream)
      return false;
   const int64_t written = filestream_write(stream, data, size);
   // Buffered bytes only meet the disk here; a full disk shows up now or
   // never, since the native close does not report it.
   const int flushed = filestream_flush(stream);
   filestream_close(stream);
   return written == size && flushed == 0;
}

} // extern "C"
