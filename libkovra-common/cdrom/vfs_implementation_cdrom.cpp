#include "vfs_implementation_cdrom.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cd_units.h"
#include "cdrom.h"
#include "cdrom_mmc.h"
#include "file_path.h"
#include "vfs_cdrom_backend.h"
#include "vfs_implementation.h"

/* The player and the plug-in's callers read these records through the
 * exported accessors, compiled against the same header; pin the widths the
 * records promise. */
static_assert(sizeof(bool) == 1);
static_assert(sizeof(cdrom_group_timeouts) == 6);
static_assert(offsetof(cdrom_track, track_num) == 16 && sizeof(cdrom_track) == 24);
static_assert(offsetof(cdrom_toc, timeouts) == 2 && offsetof(cdrom_toc, track) == 8);
static_assert(sizeof(cdrom_position::last_frame) == CDROM_FRAME_SIZE);

namespace {

/* The one table of contents, filled by opening a cue sheet and never
 * cleared: tracks the current disc lacks keep an earlier disc's entries. */
cdrom_toc vfs_cdrom_toc;

constexpr unsigned kMaxTrack = sizeof(cdrom_toc::track) / sizeof(cdrom_track);

enum class Kind
{
   kOther,
   kCueSheet,
   kTrack,
};

[[nodiscard]] Kind kind_of(const char *path)
{
   const char *ext = path_get_extension(path);
   if (strcasecmp(ext, cd_units::kCueExtension.data()) == 0)
      return Kind::kCueSheet;
   if (strcasecmp(ext, cd_units::kTrackExtension.data()) == 0)
      return Kind::kTrack;
   return Kind::kOther;
}

[[nodiscard]] Kind kind_of(const kovra_vfs_file *stream)
{
   return stream->orig_path ? kind_of(stream->orig_path) : Kind::kOther;
}

/* The table entry of a track handle. Track numbers come from the path's two
 * digits, so they are 1 to 99 for every handle the open let through. */
[[nodiscard]] cdrom_track *track_entry(const kovra_vfs_file *stream)
{
   const uint8_t track = stream->cdrom.cur_track;
   if (track < 1 || track > kMaxTrack)
      return nullptr;
   return &vfs_cdrom_toc.track[track - 1];
}

[[nodiscard]] int64_t cue_size(const cdrom_position &pos)
{
   return pos.cue_len == 0 ? 0 : static_cast<int64_t>(pos.cue_len - 1);
}

/* Points the disc address at the frame that holds byte_pos. */
void sync_address(cdrom_position &pos, const cdrom_track &entry)
{
   pos.cur_lba = static_cast<uint32_t>(entry.lba + pos.byte_pos / cd_units::kFrameSize);
   cdrom_lba_to_msf(pos.cur_lba, &pos.cur_min, &pos.cur_sec, &pos.cur_frame);
}

[[nodiscard]] int64_t seek_cue(cdrom_position &pos, int64_t offset, int whence)
{
   int64_t base = 0;
   switch (whence)
   {
   case KOVRA_VFS_SEEK_POSITION_START:
      base = 0;
      break;
   case KOVRA_VFS_SEEK_POSITION_CURRENT:
      base = pos.byte_pos;
      break;
   case KOVRA_VFS_SEEK_POSITION_END:
      base = cue_size(pos);
      break;
   default:
      return 0;
   }
   int64_t target = 0;
   if (__builtin_add_overflow(base, offset, &target))
      return -1;
   pos.byte_pos = target;
   return 0;
}

/* A track file seeks without the drive: only the position moves. Any
 * whence other than current or end counts from the start. */
[[nodiscard]] int64_t seek_track(kovra_vfs_file *stream, int64_t offset, int whence)
{
   cdrom_position &pos = stream->cdrom;
   const cdrom_track *entry = track_entry(stream);
   if (!entry)
      return -1;
   int64_t base = 0;
   if (whence == KOVRA_VFS_SEEK_POSITION_CURRENT)
      base = pos.byte_pos;
   else if (whence == KOVRA_VFS_SEEK_POSITION_END)
      base = entry->track_bytes;
   int64_t target = 0;
   if (__builtin_add_overflow(base, offset, &target))
      return -1;
   pos.byte_pos = target;
   sync_address(pos, *entry);
   return 0;
}

/* All or nothing: the whole file is read at once by its one reader. */
[[nodiscard]] int64_t read_cue(cdrom_position &pos, void *s, uint64_t len)
{
   const int64_t size = cue_size(pos);
   if (pos.byte_pos < 0 || pos.byte_pos > size || len > static_cast<uint64_t>(size - pos.byte_pos))
      return 0;
   if (len == 0)
      return 0;
   std::memcpy(s, pos.cue_buf + pos.byte_pos, len);
   pos.byte_pos += static_cast<int64_t>(len);
   return static_cast<int64_t>(len);
}

[[nodiscard]] int64_t read_track(kovra_vfs_file *stream, void *s, uint64_t len)
{
   cdrom_position &pos = stream->cdrom;
   const cdrom_track *entry = track_entry(stream);
   if (!entry)
      return 0;
   const int64_t end = entry->track_bytes;
   if (pos.byte_pos < 0 || pos.byte_pos >= end)
      return 0;
   if (len > static_cast<uint64_t>(end - pos.byte_pos))
      len = static_cast<uint64_t>(end - pos.byte_pos);

   uint8_t min = 0, sec = 0, frame = 0;
   cdrom_lba_to_msf(pos.cur_lba, &min, &sec, &frame);
   const auto skip = static_cast<size_t>(pos.byte_pos % cd_units::kFrameSize);
   if (cdrom_read(stream, &vfs_cdrom_toc.timeouts, min, sec, frame, s, len, skip))
      return 0;

   pos.byte_pos += static_cast<int64_t>(len);
   sync_address(pos, *entry);
   return static_cast<int64_t>(len);
}

} // namespace

extern "C" {

cdrom_toc *kovra_vfs_file_get_cdrom_toc(void)
{
   return &vfs_cdrom_toc;
}

cdrom_position *kovra_vfs_file_get_cdrom_position(kovra_vfs_file *stream)
{
   return &stream->cdrom;
}

void cdrom_lba_to_msf(uint32_t lba, uint8_t *min, uint8_t *sec, uint8_t *frame)
{
   if (!min || !sec || !frame)
      return;
   const cd_units::Msf msf = cd_units::frames_to_msf(lba);
   *min = msf.min;
   *sec = msf.sec;
   *frame = msf.frame;
}

uint32_t cdrom_msf_to_lba(uint8_t min, uint8_t sec, uint8_t frame)
{
   return cd_units::msf_to_frames({min, sec, frame});
}

void kovra_vfs_file_open_cdrom(kovra_vfs_file *stream, const char *path, unsigned mode, unsigned hints)
{
   (void)mode;
   (void)hints;
   if (!stream || !path)
      return;
   cdrom_position &pos = stream->cdrom;
   pos.cur_track = 1;

   const Kind kind = kind_of(path);
   if (kind == Kind::kOther)
      return;

   const cd_units::CdPath parsed = cd_units::parse_cd_path(path);
   unsigned track = pos.cur_track;
   if (parsed.has_track)
      track = parsed.track;
   char device[] = "/dev/sg1";
   if (parsed.drive)
   {
      device[sizeof(device) - 2] = parsed.drive;
      pos.drive = parsed.drive;
      vfs_cdrom_toc.drive = parsed.drive;
   }
   /* There is no track 00 and no table entry in front of track 1; "%02u"
    * also takes a sign, so "-1" would name a track far behind the table. */
   if (track < 1 || track > kMaxTrack)
      return;
   pos.cur_track = static_cast<uint8_t>(track);

   /* The SCSI generic driver takes commands through a descriptor opened
    * for writing, whatever the caller means to do with the file. */
   stream->fp = fopen(device, "r+b");
   if (!stream->fp)
      return;

   if (kind == Kind::kCueSheet)
   {
      std::free(pos.cue_buf);
      pos.cue_buf = nullptr;
      pos.cue_len = 0;
      /* Without a digit in the path the device is /dev/sg1; name its track
       * files after that drive. */
      const char cue_drive = pos.drive ? pos.drive : '1';
      (void)cdrom_write_cue(stream, &pos.cue_buf, &pos.cue_len, cue_drive, &vfs_cdrom_toc.num_tracks,
                            &vfs_cdrom_toc);
      (void)cdrom_get_timeouts(stream, &vfs_cdrom_toc.timeouts);
   }

   const cdrom_track &first =
      vfs_cdrom_toc.num_tracks > 1 ? vfs_cdrom_toc.track[pos.cur_track - 1] : vfs_cdrom_toc.track[0];
   pos.cur_min = first.min;
   pos.cur_sec = first.sec;
   pos.cur_frame = first.frame;
   pos.cur_lba = cdrom_msf_to_lba(pos.cur_min, pos.cur_sec, pos.cur_frame);
}

int64_t kovra_vfs_file_seek_cdrom(kovra_vfs_file *stream, int64_t offset, int whence)
{
   if (!stream)
      return -1;
   switch (kind_of(stream))
   {
   case Kind::kCueSheet:
      return seek_cue(stream->cdrom, offset, whence);
   case Kind::kTrack:
      return seek_track(stream, offset, whence);
   default:
      return -1;
   }
}

int64_t kovra_vfs_file_tell_cdrom(kovra_vfs_file *stream)
{
   if (!stream || kind_of(stream) == Kind::kOther)
      return -1;
   return stream->cdrom.byte_pos;
}

int64_t kovra_vfs_file_read_cdrom(kovra_vfs_file *stream, void *s, uint64_t len)
{
   if (!stream || !s)
      return 0;
   switch (kind_of(stream))
   {
   case Kind::kCueSheet:
      return read_cue(stream->cdrom, s, len);
   case Kind::kTrack:
      return read_track(stream, s, len);
   default:
      return 0;
   }
}

int kovra_vfs_file_close_cdrom(kovra_vfs_file *stream)
{
   if (!stream || !stream->fp)
      return -1;
   const int rv = fclose(stream->fp);
   stream->fp = nullptr;
   return rv == 0 ? 0 : -1;
}

int kovra_vfs_file_error_cdrom(kovra_vfs_file *stream)
{
   (void)stream;
   return 0;
}

int cdrom_read(kovra_vfs_file *stream, cdrom_group_timeouts *timeouts, uint8_t min, uint8_t sec,
               uint8_t frame, void *s, size_t len, size_t skip)
{
   (void)timeouts;
   if (!stream)
      return 1;
   /* Start address of the frame that holds byte skip; the transport fills
    * in the end address frame by frame. */
   cdrom_mmc::Cdb<12> cmd = {cdrom_mmc::kReadCdMsf,        0, 0, min, sec, frame, 0, 0, 0,
                             cdrom_mmc::kReadCdWholeFrame, 0, 0};
   if (cdrom_send_command(stream, CDROM_DIR_IN, s, len, cmd.data(), cmd.size(), skip))
   {
      stream->cdrom.last_frame_valid = false;
      return 1;
   }
   return 0;
}

} // extern "C"

namespace {

/* The native backend reaches the operations above only through this table,
 * installed while the program or library loads (before main). */
constexpr kovra_vfs::CdromBackend kCdromBackend = {
   kovra_vfs_file_open_cdrom, kovra_vfs_file_seek_cdrom,  kovra_vfs_file_tell_cdrom,
   kovra_vfs_file_read_cdrom, kovra_vfs_file_close_cdrom, kovra_vfs_file_error_cdrom,
};

[[maybe_unused]] const bool cdrom_backend_installed = (kovra_vfs::install_cdrom_backend(kCdromBackend), true);

} // namespace
