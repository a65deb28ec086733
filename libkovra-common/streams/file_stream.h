#ifndef KOVRA_FILE_STREAM_H
#define KOVRA_FILE_STREAM_H

/* Buffered file streams: a backend handle plus sticky error and end-of-file
 * flags. Every operation goes to a host file interface when one has been
 * installed with filestream_vfs_init, and to the native backend otherwise
 * (which also serves "cdrom://" paths). Lengths, sizes, offsets and
 * positions are bytes, signed 64-bit; -1 reports failure. A stream
 * argument must not be null unless its function says otherwise. */

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kovra_vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct filestream
{
   kovra_vfs_file *handle; /* backend handle (native, or the host's) */
   bool error_flag;        /* a backend call failed; cleared by rewind only */
   bool eof_flag;          /* a read came up short; cleared by seek and rewind */
} filestream;

/* Installs the host's operations (interface version 2 or later), or the
 * native backend again when the request carries no interface. Streams do
 * not remember their backend: one opened before the change keeps a handle
 * of the old backend, which the new operations then receive. */
void filestream_vfs_init(const kovra_vfs_interface_request *vfs_info);

/* A new stream owned by the caller until a successful filestream_close, or
 * null with errno set. mode is a KOVRA_VFS_FILE_ACCESS_* value, hints a set
 * of KOVRA_VFS_FILE_ACCESS_HINT_* bits. */
filestream *filestream_open(const char *path, unsigned mode, unsigned hints);
/* The backend's close result; on non-zero the stream stays valid. */
int filestream_close(filestream *stream);

int64_t filestream_read(filestream *stream, void *s, int64_t len);
int64_t filestream_write(filestream *stream, const void *s, int64_t len);
/* seek_position is a KOVRA_VFS_SEEK_POSITION_* value; 0 or -1. */
int64_t filestream_seek(filestream *stream, int64_t offset, int seek_position);
int64_t filestream_tell(filestream *stream);
int64_t filestream_get_size(filestream *stream);
int64_t filestream_truncate(filestream *stream, int64_t length);
int filestream_flush(filestream *stream);
int filestream_eof(filestream *stream);
/* 0 for a null stream. */
int filestream_error(filestream *stream);
/* Back to the start with both flags cleared; nothing for a null stream. */
void filestream_rewind(filestream *stream);

int filestream_delete(const char *path);
int filestream_rename(const char *old_path, const char *new_path);
/* The path stored by the backend, owned by the stream. */
const char *filestream_get_path(filestream *stream);
kovra_vfs_file *filestream_get_vfs_handle(filestream *stream);

/* Character, line and formatted text. stream may be null for getc, putc,
 * gets and getline, which then fail. */
int filestream_getc(filestream *stream);
int filestream_putc(filestream *stream, int c);
/* Up to len - 1 bytes, stopping after a newline, always terminated; null
 * when nothing could be read. */
char *filestream_gets(filestream *stream, char *s, size_t len);
/* The next line without its newline, empty at the end of the file; the
 * caller frees it. Null when memory runs out. */
char *filestream_getline(filestream *stream);

/* Formats into one static 8192-byte buffer (not reentrant). Returns the
 * bytes written, 0 for empty output, -1 when formatting fails or the
 * output would not fit the buffer (then nothing is written). */
int filestream_vprintf(filestream *stream, const char *format, va_list args);
int filestream_printf(filestream *stream, const char *format, ...)
#if defined(__GNUC__)
   __attribute__((format(printf, 2, 3)))
#endif
   ;
/* Parses at most the next 4095 bytes, leaves the stream behind what was
 * consumed and returns the number of conversions, -1 at the end of the
 * file. */
int filestream_scanf(filestream *stream, const char *format, ...)
#if defined(__GNUC__)
   __attribute__((format(scanf, 2, 3)))
#endif
   ;

/* Whether path can be opened for reading; false for null or "". */
bool filestream_exists(const char *path);
/* Reads the whole file into a new buffer with a zero byte behind the
 * content; the caller frees *buf. Returns 1, or 0 with *buf null and *len
 * -1. len may be null. */
int64_t filestream_read_file(const char *path, void **buf, int64_t *len);
/* Creates or empties path and writes size bytes; true when all of them
 * reached the file. */
bool filestream_write_file(const char *path, const void *data, int64_t size);

#ifdef __cplusplus
}
#endif

#endif
