#ifndef KOVRA_VFS_IMPLEMENTATION_CDROM_H
#define KOVRA_VFS_IMPLEMENTATION_CDROM_H

/* The disc's table of contents, the play position of a CD virtual file and
 * the CD backend behind "cdrom://" paths of the native file layer. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kovra_vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes in one raw CD frame (sector). */
#define CDROM_FRAME_SIZE 2352

/* Command time-outs from the drive's Timeout and Protect mode page, stored
 * as the drive reports them. */
typedef struct cdrom_group_timeouts
{
   uint16_t g1_timeout;
   uint16_t g2_timeout;
   uint16_t g3_timeout;
} cdrom_group_timeouts;

typedef struct cdrom_track
{
   uint32_t lba_start;   /* Logical Track Start Address (READ TRACK INFORMATION) */
   uint32_t lba;         /* start from the table of contents, as a frame count */
   uint32_t track_size;  /* Logical Track Size, in frames */
   uint32_t track_bytes; /* size of the track file in bytes */
   uint8_t track_num;
   uint8_t min;
   uint8_t sec;
   uint8_t frame;
   uint8_t mode; /* data mode nibble of the track information */
   bool audio;
} cdrom_track;

typedef struct cdrom_toc
{
   char drive; /* '0'..'9' of the last CD path that named a drive */
   uint8_t num_tracks;
   cdrom_group_timeouts timeouts;
   cdrom_track track[99]; /* entry k is track k + 1 */
} cdrom_toc;

typedef struct cdrom_position
{
   char *cue_buf;  /* owned cue sheet text of a .cue handle, or null */
   size_t cue_len; /* size of the cue_buf buffer, not of its text */
   int64_t byte_pos;
   char drive; /* '0'..'9', or 0 when the path names none */
   uint8_t cur_min;
   uint8_t cur_sec;
   uint8_t cur_frame;
   uint8_t cur_track;
   uint32_t cur_lba;
   uint32_t last_frame_lba;
   unsigned char last_frame[CDROM_FRAME_SIZE];
   bool last_frame_valid;
} cdrom_position;

/* The one table of contents shared by every CD handle; never null. */
cdrom_toc *kovra_vfs_file_get_cdrom_toc(void);

/* The play position embedded in a native file handle; never null for a
 * handle. */
cdrom_position *kovra_vfs_file_get_cdrom_position(kovra_vfs_file *stream);

/* Frame count to minute:second:frame, 75 frames a second, no offset. Writes
 * nothing when any output pointer is null. */
void cdrom_lba_to_msf(uint32_t lba, uint8_t *min, uint8_t *sec, uint8_t *frame);
uint32_t cdrom_msf_to_lba(uint8_t min, uint8_t sec, uint8_t frame);

/* The CD backend of the native file layer; path is the part after
 * "cdrom://": "driveN.cue", the cue sheet of drive N, or
 * "driveN-trackTT.bin", the raw 2352-byte frames of track TT. Open succeeds
 * when it leaves a non-null fp (the /dev/sgN device stream) in the handle;
 * it fails for other extensions, for track 00 and for a missing device.
 * Opening a cue sheet reads the disc into the shared table; opening a track
 * file sends nothing to the drive. Seek and tell fail (-1) only for another
 * extension; read gives the bytes delivered, 0 at the end or on an error,
 * and a cue sheet is read all or nothing. */
void kovra_vfs_file_open_cdrom(kovra_vfs_file *stream, const char *path, unsigned mode, unsigned hints);
int64_t kovra_vfs_file_seek_cdrom(kovra_vfs_file *stream, int64_t offset, int whence);
int64_t kovra_vfs_file_tell_cdrom(kovra_vfs_file *stream);
int64_t kovra_vfs_file_read_cdrom(kovra_vfs_file *stream, void *s, uint64_t len);
int kovra_vfs_file_close_cdrom(kovra_vfs_file *stream);
int kovra_vfs_file_error_cdrom(kovra_vfs_file *stream);

/* Reads len bytes starting skip bytes into the frame at min:sec:frame with
 * READ CD MSF, frame by frame through the handle's one-frame cache; on a
 * failure the cache is dropped. timeouts is not consulted. Returns 0 on
 * success, 1 on failure. */
int cdrom_read(kovra_vfs_file *stream, cdrom_group_timeouts *timeouts, uint8_t min, uint8_t sec,
               uint8_t frame, void *s, size_t len, size_t skip);

#ifdef __cplusplus
}
#endif

#endif
