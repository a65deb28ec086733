/*
 * Holds the one table of contents that CD handles share, hands out each handle's own play
 * position, and converts frame counts to and from minute:second:frame. Seek, tell, read and raw
 * frame reads return fixed results without touching a device; only close acts on the handle's
 * stream.
 */
#include "vfs_implementation_cdrom.h"

#include "vfs_implementation.h"

namespace {

cdrom_toc vfs_cdrom_toc;

} // namespace

extern "C" {

cdrom_toc *kovra_vfs_file_get_cdrom_toc(void)
{
   return &vfs_cdrom_toc;
}

cdrom_position *kovra_vfs_file_get_cdrom_position(kovra_vfs_file *stream)
{
   // Points into the handle itself, so it is valid only until the handle is released.
   return &stream->cdrom;
}

void cdrom_lba_to_msf(uint32_t lba, uint8_t *min, uint8_t *sec, uint8_t *frame)
{
   // 75 frames a second make 4500 a minute: 4810 gives 1:04:10, and cdrom_msf_to_lba turns that
   // back into 4810.
   if (!min || !sec || !frame)
      return;
   *min = static_cast<uint8_t>(lba / 4500);
   *sec = static_cast<uint8_t>((lba / 75) % 60);
   *frame = static_cast<uint8_t>(lba % 75);
}

uint32_t cdrom_msf_to_lba(uint8_t min, uint8_t sec, uint8_t frame)
{
   return (static_cast<uint32_t>(min) * 60 + sec) * 75 + frame;
}

/* No drive access yet: every CD path fails to open as if no drive were
 * present. */
void kovra_vfs_file_open_cdrom(kovra_vfs_file *stream, const char *, unsigned, unsigned)
{
   stream->cdrom.cur_track = 1;
}

int64_t kovra_vfs_file_seek_cdrom(kovra_vfs_file *, int64_t, int)
{
   return -1;
}

int64_t kovra_vfs_file_tell_cdrom(kovra_vfs_file *)
{
   return -1;
}

int64_t kovra_vfs_file_read_cdrom(kovra_vfs_file *, void *, uint64_t)
{
   // Callers see 0 as the end of the data, not as an error.
   return 0;
}

int kovra_vfs_file_close_cdrom(kovra_vfs_file *stream)
{
   // A null fp means no device stream was opened, so there is nothing to close.
   if (!stream->fp)
      return -1;
   return fclose(stream->fp) == 0 ? 0 : -1;
}

int kovra_vfs_file_error_cdrom(kovra_vfs_file *)
{
   return 0;
}

int cdrom_read(kovra_vfs_file *stream, cdrom_group_timeouts *, uint8_t, uint8_t, uint8_t,
      void *, size_t, size_t)
{
   // Drops the cached frame so that no later read takes it as current.
   stream->cdrom.last_frame_valid = false;
   return 1;
}

} // extern "C"
