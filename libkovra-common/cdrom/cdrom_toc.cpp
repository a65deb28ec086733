#include "cdrom.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "cd_units.h"
#include "cdrom_mmc.h"

namespace {

using namespace cdrom_mmc;

constexpr size_t kTocResponseSize = 2352;
constexpr size_t kTocHeaderSize = 4;
constexpr size_t kDescriptorSize = 11;
constexpr size_t kMaxDescriptors = (kTocResponseSize - kTocHeaderSize) / kDescriptorSize;
static_assert(kMaxDescriptors == 213);

constexpr size_t kTrackInfoSize = 384;
constexpr size_t kTimeoutPageSize = 20;

/* The longest FILE line (41 characters), TRACK line (22) and two INDEX lines
 * (22 each) of one track. */
constexpr size_t kCueBytesPerTrack = 107;

constexpr uint8_t kPointLastTrack = 0xA1;
constexpr uint8_t kMaxTrackNumber = 99;

/* One 11-byte descriptor of a full TOC reply. */
struct TocDescriptor
{
   std::span<const uint8_t> bytes;

   [[nodiscard]] uint8_t adr() const { return bytes[1] >> 4; }
   [[nodiscard]] uint8_t control() const { return bytes[1] & 0x0F; }
   [[nodiscard]] uint8_t tno() const { return bytes[2]; }
   [[nodiscard]] uint8_t point() const { return bytes[3]; }
   [[nodiscard]] uint8_t pmin() const { return bytes[8]; }
   [[nodiscard]] uint8_t psec() const { return bytes[9]; }
   [[nodiscard]] uint8_t pframe() const { return bytes[10]; }
   /* Mode-1 Q descriptors of the lead-in; the others (ADR 5 and beyond)
    * describe things this player has no use for. */
   [[nodiscard]] bool is_toc_entry() const { return adr() == 1 && tno() == 0; }
};

/* The descriptors of a full TOC reply, as many as its data length claims
 * but never more than the reply buffer holds. */
class TocDescriptors
{
public:
   explicit TocDescriptors(std::span<const uint8_t> reply) : reply_(reply)
   {
      const unsigned data_length = be16(reply, 0);
      count_ = data_length < 2 ? 0
                               : std::min<size_t>((data_length - 2) / kDescriptorSize,
                                                  (reply.size() - kTocHeaderSize) / kDescriptorSize);
   }

   [[nodiscard]] size_t size() const { return count_; }
   [[nodiscard]] TocDescriptor operator[](size_t i) const
   {
      return {reply_.subspan(kTocHeaderSize + i * kDescriptorSize, kDescriptorSize)};
   }

private:
   std::span<const uint8_t> reply_;
   size_t count_ = 0;
};

/* Appends formatted lines to a fixed, zero-filled buffer; a line that does
 * not fit is cut so that the text stays terminated, later ones are dropped. */
class CueWriter
{
public:
   CueWriter(char *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

   [[gnu::format(printf, 2, 3)]] void line(const char *format, ...)
   {
      if (used_ + 1 >= capacity_)
         return;
      va_list args;
      va_start(args, format);
      const int written = vsnprintf(buffer_ + used_, capacity_ - used_, format, args);
      va_end(args);
      if (written > 0)
         used_ += std::min(static_cast<size_t>(written), capacity_ - used_ - 1);
   }

private:
   char *buffer_;
   size_t capacity_;
   size_t used_ = 0;
};

[[nodiscard]] char *alloc_cue(size_t tracks)
{
   return static_cast<char *>(std::calloc(tracks, kCueBytesPerTrack));
}

/* Track file size in bytes: whole frames from the TOC start to the track's
 * end. A data track's pregap (between the drive's track start and the TOC
 * start) is not part of the file. The drive's numbers are not trusted to be
 * consistent: the size stays between 0 and the largest frame count that
 * fits the 32-bit byte size. */
[[nodiscard]] uint32_t track_file_bytes(const cdrom_track &entry)
{
   const int64_t pregap = entry.audio ? 0 : int64_t{entry.lba} - entry.lba_start;
   constexpr int64_t kMaxFrames = UINT32_MAX / CDROM_FRAME_SIZE;
   const int64_t frames = std::clamp<int64_t>(entry.track_size - pregap, 0, kMaxFrames);
   return static_cast<uint32_t>(frames * CDROM_FRAME_SIZE);
}

/* READ TRACK INFORMATION for track number k; the entry keeps its earlier
 * drive-reported fields when the command fails. */
void read_track_information(kovra_vfs_file *stream, uint8_t k, cdrom_track &entry)
{
   std::array<uint8_t, kTrackInfoSize> info{};
   Cdb<10> cdb = {kReadTrackInformation, 0x01, 0, 0, 0, k, 0, kTrackInfoSize >> 8, kTrackInfoSize & 0xFF, 0};
   if (cdrom_send_command(stream, CDROM_DIR_IN, info.data(), info.size(), cdb.data(), cdb.size(), 0))
      return;
   entry.lba_start = be32(info, 8);
   entry.track_size = be32(info, 24);
   entry.mode = info[6] & 0x0F;
   entry.track_bytes = track_file_bytes(entry);
}

void write_track_lines(CueWriter &cue, char drive, const cdrom_track &entry)
{
   const unsigned k = entry.track_num;
   std::array<char, 32> path{};
   (void)cd_units::format_track_path(path, drive, k);
   cue.line("FILE \"%s\" BINARY\n", path.data());
   cue.line("  TRACK %02u %s\n", k, entry.audio ? "AUDIO" : entry.mode == 2 ? "MODE2/2352" : "MODE1/2352");
   if (entry.audio && entry.lba != entry.lba_start)
   {
      uint8_t min = 0, sec = 0, frame = 0;
      cdrom_lba_to_msf(entry.lba - entry.lba_start, &min, &sec, &frame);
      cue.line("    INDEX 00 00:00:00\n");
      cue.line("    INDEX 01 %02u:%02u:%02u\n", min, sec, frame);
   }
   else
      cue.line("    INDEX 01 00:00:00\n");
}

} // namespace

extern "C" {

int cdrom_write_cue(kovra_vfs_file *stream, char **out_text, size_t *out_len, char drive, uint8_t *num_tracks,
                    cdrom_toc *toc)
{
   std::array<uint8_t, kTocResponseSize> reply{};
   if (!out_text || !out_len || !num_tracks || !toc)
      return 1;

   cdrom_set_read_speed(stream, 0xFFFFFFFFu);

   if (cdrom_read_subq(stream, reply.data(), reply.size()))
      return 1;
   const TocDescriptors descriptors(reply);

   /* A table without descriptors says nothing new about the disc: keep the
    * track count already known and give an empty cue text for it. */
   if (descriptors.size() == 0)
   {
      if (toc->num_tracks < 1 || toc->num_tracks > kMaxTrackNumber)
         return 1;
      char *text = alloc_cue(toc->num_tracks);
      if (!text)
         return 1;
      *out_text = text;
      *out_len = toc->num_tracks * kCueBytesPerTrack;
      return 0;
   }

   uint8_t count = toc->num_tracks;
   for (size_t i = 0; i < descriptors.size(); ++i)
   {
      const TocDescriptor d = descriptors[i];
      if (d.is_toc_entry() && d.point() == kPointLastTrack)
      {
         count = d.pmin();
         break;
      }
   }
   if (count < 1 || count > kMaxTrackNumber)
      return 1;

   *num_tracks = count;
   toc->num_tracks = count;
   char *text = alloc_cue(count);
   if (!text)
   {
      *out_text = nullptr;
      *out_len = 0;
      return 1;
   }
   *out_text = text;
   *out_len = count * kCueBytesPerTrack;

   /* Every track descriptor is listed, also those of later sessions beyond
    * the first session's last track; the writer keeps them to the buffer. */
   CueWriter cue(text, *out_len);
   for (size_t i = 0; i < descriptors.size(); ++i)
   {
      const TocDescriptor d = descriptors[i];
      const uint8_t k = d.point();
      if (!d.is_toc_entry() || k < 1 || k > kMaxTrackNumber)
         continue;

      cdrom_track &entry = toc->track[k - 1];
      entry.track_num = k;
      entry.min = d.pmin();
      entry.sec = d.psec();
      entry.frame = d.pframe();
      entry.lba = cdrom_msf_to_lba(d.pmin(), d.psec(), d.pframe());
      /* Bit 2 marks a data track; bit 0 (pre-emphasis on audio, incremental
       * recording on data) is treated as data too. */
      entry.audio = (d.control() & 0x05) == 0;

      read_track_information(stream, k, entry);
      write_track_lines(cue, drive, entry);
   }
   return 0;
}

int cdrom_read_subq(kovra_vfs_file *stream, unsigned char *buf, size_t len)
{
   if (!buf)
      return 1;
   /* The allocation length field is 16 bits wide. */
   const size_t alloc = std::min<size_t>(len, 0xFFFF);
   Cdb<10> cdb = {kReadTocPmaAtip,
                  0x02,
                  kTocFormatFull,
                  0,
                  0,
                  0,
                  0x01,
                  static_cast<uint8_t>(alloc >> 8),
                  static_cast<uint8_t>(alloc & 0xFF),
                  0};
   return cdrom_send_command(stream, CDROM_DIR_IN, buf, len, cdb.data(), cdb.size(), 0);
}

int cdrom_set_read_speed(kovra_vfs_file *stream, uint32_t speed)
{
   Cdb<12> cdb = {kSetCdSpeed,
                  0,
                  static_cast<uint8_t>(speed >> 24),
                  static_cast<uint8_t>(speed >> 16),
                  static_cast<uint8_t>(speed >> 8),
                  static_cast<uint8_t>(speed),
                  0,
                  0,
                  0,
                  0,
                  0,
                  0};
   return cdrom_send_command(stream, CDROM_DIR_NONE, nullptr, 0, cdb.data(), cdb.size(), 0);
}

int cdrom_get_timeouts(kovra_vfs_file *stream, cdrom_group_timeouts *timeouts)
{
   if (!timeouts)
      return 0;
   std::array<uint8_t, kTimeoutPageSize> page{};
   Cdb<10> cdb = {kModeSense10, 0, 0x1D, 0, 0, 0, 0, 0, kTimeoutPageSize, 0};
   if (cdrom_send_command(stream, CDROM_DIR_IN, page.data(), page.size(), cdb.data(), cdb.size(), 0))
      return 0;
   timeouts->g1_timeout = be16(page, 14);
   timeouts->g2_timeout = be16(page, 16);
   timeouts->g3_timeout = be16(page, 18);
   return 1;
}

} // extern "C"
